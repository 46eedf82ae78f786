/*
 * NAME
 *      standin_statsmgr - a stand-in statistics manager (process 9) for the tests of the
 *      statistics client
 *
 * SYNOPSIS
 *      options.programs += hvtest::StandinStatsManagerProgram();   programs.cfg "Stats Manager"
 *      options.procmgr  += hvtest::StandinStatsManagerStartOfDay(); started at start of day
 *      hvtest::RoleScript(home, "statsmgr", "statsmgr");            bin/statsmgr.sh plays it
 *      if (role.name == "statsmgr") _exit(hvtest::RunStandinStatsManager(role.id));
 *      hvtest::SetStandinStatsKnobs(home, "answer accept 77\n");
 *      hvtest::StandinStatsReceived(home, "post ");                 what it got, one line each
 *
 * DESCRIPTION
 *      The test program, started by the process manager as the configured program "Stats
 *      Manager", so that it has the fixed id 9. An announce task (interface 31) is answered
 *      with STAT_ANNOUNCE_RECORDS_REPLY_MSG (4401) to the task's requester as the knobs of
 *      $HVHOME/standin-stats.knobs say, read at every task:
 *          answer accept N     accepted, announce id N (the default: accept 1)
 *          answer refuse       accepted flag 0
 *          answer bad-body     the reply carries an OBJ_STRING
 *          stray-return N      first a PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG for task id N
 *                              (success 1) goes to the requester
 *      Each announce is recorded as "announce <table> <server> <fields> <cache size>" and each
 *      post (4402) as "post <announce id> <table> <server> <first value>" (the first value
 *      an integer, or "-"), followed by "values <v1>|<v2>|..." (every value: an integer of 32
 *      or 64 bits as its digits, a string as it is, anything else "?"), in
 *      $HVHOME/standin-stats.rec.
 */
#ifndef HV_TESTS_STANDIN_STATSMGR_H
#define HV_TESTS_STANDIN_STATSMGR_H

#include <string>
#include <vector>

namespace hvtest {

std::string StandinStatsManagerProgram(const std::string& script = "bin/statsmgr.sh");
std::string StandinStatsManagerStartOfDay();
void SetStandinStatsKnobs(const std::string& home, const std::string& knobs);
std::vector<std::string> StandinStatsReceived(const std::string& home, const std::string& prefix);
int RunStandinStatsManager(const std::string& id);

} // namespace hvtest

#endif
