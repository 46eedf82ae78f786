/*
 * NAME
 *      standin_medmgr - an idle stand-in media manager ("Media Manager", process 4)
 *
 * SYNOPSIS
 *      options.programs += hvtest::StandinMediaManagerProgram();   programs.cfg
 *      options.procmgr += hvtest::StandinMediaManagerStartOfDay(3); procmgr.cfg
 *      if (role.name == "medmgr") _exit(hvtest::RunStandinMediaManager(role.id));
 *
 * DESCRIPTION
 *      Joins its machine under the id the process manager gives the service "Media Manager"
 *      (4), reports start of day and then only waits: job managers watch its death, and a
 *      test that stops it by pid sees what a job manager does when the media manager dies.
 *      It ends on the process manager's PMGR_KILL_YOURSELF_MSG. Retired when the real media
 *      manager runs in these tests.
 */
#ifndef HV_TESTS_STANDIN_MEDMGR_H
#define HV_TESTS_STANDIN_MEDMGR_H

#include <string>

namespace hvtest {

/* The programs.cfg stanza for bin/medmgr.sh, and its start-of-day stanza (run order given). */
std::string StandinMediaManagerProgram();
std::string StandinMediaManagerStartOfDay(int runOrder);
int RunStandinMediaManager(const std::string& id);

} // namespace hvtest

#endif
