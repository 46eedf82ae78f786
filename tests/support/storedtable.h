/*
 * NAME
 *      storedtable - the table "Stored" put into the real reports database manager's store
 *      Test tooling, a fixture.
 *
 * SYNOPSIS
 *      options.programs = hvtest::RepDbManagerProgram();        (hvmachine.h) auditor and manager
 *      options.procmgr  = hvtest::RepDbManagerStartOfDay(1);    on a server's start of day
 *      hvtest::SeedStoredTable(home, {count, seed, perFile});   before the machine starts
 *      hvtest::RegisterStoredTable();                           once it runs; 1 registered
 *      hvtest::StoredRow(seed, i);                              the i-th row, "TIME|NAME|SIZE"
 *      hvtest::StoredTime(i);                                   its TIME
 *      hvtest::StoredFields();                                  LIST of the three REP_FIELD
 *
 * DESCRIPTION
 *      SeedStoredTable opens the store below {home}/reports/dbmgr in a child process, as the
 *      manager will find it, and stores the table "Stored" in one storage run: count rows
 *      in index order, TIME the primary index (every value occurs twice), perFile records to
 *      a storage file. With damage set, the records whose TIME lies outside [low, high] keep
 *      their length and index but carry a body that cannot be rebuilt, so a requester that
 *      rebuilds one says so in its trace. With pending, the next rows are left as a ready
 *      transaction file of the table, which the manager applies (in a storage run holding
 *      the table's write lock) as soon as it starts. It also makes {home}/db, the auditor's
 *      database.
 *
 *      The manager registers a table with the reports plug-in when it creates it; a seeded
 *      table was created before it ran, so RegisterStoredTable, in a child process of the
 *      running machine, enters "Stored" in reptables.cfg as the manager would (process
 *      "Reports DB Manager", serialised, indexed by system time).
 */
#ifndef HV_TESTS_STOREDTABLE_H
#define HV_TESTS_STOREDTABLE_H

#include <stdint.h>

#include <string>

struct ListO;

namespace hvtest {

struct StoredTableSpec {
    int32_t count = 300;
    int32_t seed = 5;
    int32_t perFile = 1000; /* records to a storage file */
    bool damage = false;
    int32_t low = 0, high = 0; /* with damage: the TIME range whose records stay sound */
    int32_t pending = 0;       /* rows after count, left as a ready transaction file */
};

bool SeedStoredTable(const std::string& home, const StoredTableSpec& spec);
int RegisterStoredTable();
std::string StoredRow(int32_t seed, int32_t i);
int32_t StoredTime(int32_t i);
ListO* StoredFields();

} // namespace hvtest

#endif
