/*
 * NAME
 *      standin_reportsdb - a stand-in reports database manager (process 10) that serves one
 *      stored table as s-record blocks
 *
 * SYNOPSIS
 *      options.programs += hvtest::StandinReportsDbProgram();     programs.cfg "Reports DB Manager"
 *      options.procmgr  += hvtest::StandinReportsDbStartOfDay();  started at start of day
 *      hvtest::RoleScript(home, "repdb", "repdb");                 bin/repdb.sh plays it
 *      if (role.name == "repdb") _exit(hvtest::RunStandinReportsDb(role.id));
 *      hvtest::StoredRow(seed, i);                                 the i-th row, "TIME|NAME|SIZE"
 *      hvtest::StoredFields();                                     LIST of the three REP_FIELD
 *
 * DESCRIPTION
 *      The test program, started by the process manager as the configured program "Reports
 *      DB Manager", so that it has the fixed id 10. At start it writes the table "Stored"
 *      as s-record block files below $HVHOME/repdb/ and registers it with the "Reports
 *      Producer" service (serialised records, indexed by its first field, TIME, of index
 *      type 13). Rows come in index order; every TIME value occurs twice.
 *
 *      A get-table task (interface 21) for "Stored" is answered with 3301 to the task's
 *      requester: the table's name and fields, and an s-record description of its own
 *      (an OBJ_STRING); other tables, and requesters on other machines unless "remote 1",
 *      get success flag 0. On 3309 carrying that description it sends the block files to
 *      the message's sender with RepInitSRecordsSend; sends run side by side.
 *
 *      A field-list task (interface 22) for "Stored" is answered with 3300 carrying its
 *      fields, recorded as "fields TABLE"; for another table (or a refused requester) with
 *      success flag 0, recorded as "refused fields TABLE".
 *
 *      Knobs, one a line in $HVHOME/repdb.knobs, read at start: "count N" rows (default
 *      300), "seed N" (default 5), "blocks N" block files (default 2), "remote 1",
 *      "damage-outside L U": records whose TIME lies outside [L, U] carry a body that
 *      cannot be rebuilt (so a requester that rebuilds one of them says so in its trace).
 *      Recorded in $HVHOME/repdb.rec: "registered R", "refused TABLE", "fields TABLE", "start", and
 *      "sent S" when a send completes with success S.
 */
#ifndef HV_TESTS_STANDIN_REPORTSDB_H
#define HV_TESTS_STANDIN_REPORTSDB_H

#include <stdint.h>

#include <string>

struct ListO;

namespace hvtest {

std::string StandinReportsDbProgram(const std::string& script = "bin/repdb.sh");
std::string StandinReportsDbStartOfDay();
std::string StoredRow(int32_t seed, int32_t i);
int32_t StoredTime(int32_t i);
ListO* StoredFields();
int RunStandinReportsDb(const std::string& id);

} // namespace hvtest

#endif
