/*
 * NAME
 *      seedtables - a report table provider whose tables are generated from a seed, with
 *      failure knobs: test tooling, a fixture (no daemon of the system serves such tables)
 *
 * SYNOPSIS
 *      options.programs += hvtest::SeededTablesProgram();        programs.cfg "Seeded Tables"
 *      hvtest::RoleScript(home, "seeded", "seeded");              bin/seeded.sh plays it
 *      if (role.name == "seeded") _exit(hvtest::RunSeededTables(role.id));
 *      hvtest::SeededRow(seed, i);                                the i-th row, "ID|NAME|SIZE"
 *      hvtest::SeededFields();                                    LIST of the three REP_FIELD
 *      hvtest::RecordText(record);                                a fetched record, "ID|NAME|SIZE"
 *      options.programs += hvtest::OwnerTablesProgram();          programs.cfg "Owner Tables", the same
 * program hvtest::OwnerRow(seed, i);                                 the i-th row of Owners,
 * "ITEM|OWNER|RANK" hvtest::OwnerFields();                                     LIST of its three REP_FIELD
 *
 * DESCRIPTION
 *      The process manager starts the program for each task of the service "Seeded Tables";
 *      it serves interface 22 (field lists) and 21 (tables) through the reports library's
 *      provider side and ends when its field list or its send is complete; after a refused or
 *      failed send it serves on until the machine stops it (two minutes at most). Tables:
 *          Seeded    "count" rows (default 250) of ID (integer), NAME (string), SIZE (integer)
 *          Failing   as Seeded, but GiveRecord fails at row "fail-at" (default 150)
 *          Owners    "owners" rows (default 120) of ITEM (integer, 0 to 299, repeating),
 *                    OWNER (string "o0" to "o6"), RANK (integer 0 to 9)
 *      Knobs, one a line in $HVHOME/seeded.knobs: "count N", "fail-at N", "seed N" (default 7),
 *      "owners N", "remote 1" (RepEnableRemoteRequests at start). Every Init and Exit is
 *      recorded as "init TABLE" / "exit TABLE" in $HVHOME/seeded.rec, and every task as
 *      "INTERFACE TABLE" (22 field list, 21 table) in $HVHOME/seeded.tasks.
 */
#ifndef HV_TESTS_SEEDTABLES_H
#define HV_TESTS_SEEDTABLES_H

#include <stdint.h>

#include <string>

struct ListO;
struct RepRecordO;

namespace hvtest {

std::string SeededTablesProgram(const std::string& script = "bin/seeded.sh");
std::string SeededRow(int32_t seed, int32_t i);
ListO* SeededFields();
std::string OwnerTablesProgram(const std::string& script = "bin/seeded.sh");
std::string OwnerRow(int32_t seed, int32_t i);
ListO* OwnerFields();
std::string RecordText(RepRecordO* record);
int RunSeededTables(const std::string& id);

} // namespace hvtest

#endif
