/*
 * NAME
 *      standin_admpeers - stand-ins for the scheduler (process 5) and the media manager
 *      (process 4) in the tests of the auditor's user administration and media groups
 *
 * SYNOPSIS
 *      options.programs += hvtest::StandinSchedulerProgram();      programs.cfg "Schedule Manager"
 *      options.programs += hvtest::StandinMediaManagerProgram();   programs.cfg "Media Manager"
 *      options.procmgr  += hvtest::StandinPeerStartOfDay("Schedule Manager");
 *      if (role.name == "scheduler") _exit(hvtest::RunStandinScheduler(role.id));
 *      if (role.name == "mediamgr") _exit(hvtest::RunStandinMediaManager(role.id));
 *      hvtest::SetStandinMediaKnobs(home, "groups Pool-A Pool-B\n");
 *      hvtest::StandinPeersReceived(home, "reassign ");
 *
 * DESCRIPTION
 *      Test programs started by the process manager as the configured programs, so that
 *      they have their fixed ids; each lives up to five minutes.
 *
 *      The scheduler records every SCHED_REASSIGN_JOB_OWNERS_MSG (1478) as "reassign
 *      <removed UID> <new owner's UID> <new owner's account>" and answers nothing.
 *
 *      The media manager answers MMGR_GET_MEDIA_GROUPS_MSG (6290) with
 *      MMGR_GET_MEDIA_GROUPS_RETURN_MSG (6291) as the knobs of $HVHOME/standin-media.knobs
 *      say, read at every request:
 *          groups NAME...   a LIST of the names as OBJ_STRING (no names: an empty list)
 *          bad-body         an OBJ_STRING instead of a list
 *          silent           no answer
 *          batch N          hold the answers until N requests have come, then answer each
 *      Each request is recorded as "groups-request".
 *
 *      It answers MMGR_MEDIA_USAGE_REQUEST_MSG (6296) with MMGR_MEDIA_USAGE_REPLY_MSG (6297):
 *      a LIST of MEDMGR_USER_SPACE_USED, in request order, for the UIDs that the knob
 *          usage UID=BYTES...
 *      names (others get no item); the knob usage-silent makes it not answer. Each request
 *      is recorded as "usage-request UID...".
 *      Records go to $HVHOME/standin-peers.rec, one line each, flushed at once.
 */
#ifndef HV_TESTS_STANDIN_ADMPEERS_H
#define HV_TESTS_STANDIN_ADMPEERS_H

#include <string>
#include <vector>

namespace hvtest {

std::string StandinSchedulerProgram(const std::string& script = "bin/scheduler.sh");
std::string StandinMediaManagerProgram(const std::string& script = "bin/mediamgr.sh");
std::string StandinPeerStartOfDay(const std::string& program);
void SetStandinMediaKnobs(const std::string& home, const std::string& knobs);
std::vector<std::string> StandinPeersReceived(const std::string& home, const std::string& prefix);
int RunStandinScheduler(const std::string& id);
int RunStandinMediaManager(const std::string& id);

} // namespace hvtest

#endif
