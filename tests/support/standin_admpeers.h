/*
 * NAME
 *      standin_admpeers - a stand-in for the scheduler (process 5) in the tests of the
 *      auditor's user administration
 *
 * SYNOPSIS
 *      options.programs += hvtest::StandinSchedulerProgram();      programs.cfg "Schedule Manager"
 *      options.procmgr  += hvtest::StandinPeerStartOfDay("Schedule Manager");
 *      if (role.name == "scheduler") _exit(hvtest::RunStandinScheduler(role.id));
 *      hvtest::StandinPeersReceived(home, "reassign ");
 *
 * DESCRIPTION
 *      A test program started by the process manager as the configured program, so that it
 *      has its fixed id; it lives up to five minutes.
 *
 *      The scheduler records every SCHED_REASSIGN_JOB_OWNERS_MSG (1478) as "reassign
 *      <removed UID> <new owner's UID> <new owner's account>" and answers nothing.
 *
 *      Records go to $HVHOME/standin-peers.rec, one line each, flushed at once.
 */
#ifndef HV_TESTS_STANDIN_ADMPEERS_H
#define HV_TESTS_STANDIN_ADMPEERS_H

#include <string>
#include <vector>

namespace hvtest {

std::string StandinSchedulerProgram(const std::string& script = "bin/scheduler.sh");
std::string StandinPeerStartOfDay(const std::string& program);
std::vector<std::string> StandinPeersReceived(const std::string& home, const std::string& prefix);
int RunStandinScheduler(const std::string& id);

} // namespace hvtest

#endif
