/*
 * NAME
 *      standin_coreplugin - a stand-in for the core administration plug-in as the index
 *      compressor ("Core Plugin")
 *
 * SYNOPSIS
 *      options.programs += hvtest::ProgramStanza("Core Plugin", "bin/coreplugin.sh");
 *      options.roles = {"coreplugin"};
 *      if (role.name == "coreplugin") _exit(hvtest::RunStandinCorePlugin(role.id));
 *      hvtest::SetStandinCorePluginKnobs(home, "uncompress-result 2\n");
 *      hvtest::StandinCorePluginRecord(home);     what it did, one line each
 *      hvtest::RegisterCorePluginKinds();          before talking to it
 *
 * DESCRIPTION
 *      Started by the process manager for one task (the media manager's start-up batch gives
 *      it, with the batch id as the task id). It answers the task's requester with
 *      CORE_PLG_COMPRESSOR_STARTED_MSG (2166: ready, the task id, its own address), then
 *      serves CORE_PLG_COMPRESS_INDEXES_MSG (2162) and CORE_PLG_UNCOMPRESS_INDEXES_MSG (2164)
 *      from whoever sends them: every named index file is compressed (BackupIndexCompress)
 *      or expanded in place (opened and released with installation), and the sender gets
 *      2163 or 2165 with the request number and result 1, or 0 when a file failed. It ends
 *      on PMGR_KILL_YOURSELF_MSG (1000) or when nothing came for 10 minutes. The knobs of
 *      $HVHOME/standin-coreplugin.knobs, read at every request:
 *          compress-result N      answer compress requests with N, after doing the work
 *          uncompress-result N    answer uncompress requests with N (2: no disk space),
 *                                 without doing the work
 *          die-on-request         end at once, unanswered, at the next request
 *          not-ready              2166 says it is not ready (and it ends)
 *      Each step is recorded in $HVHOME/coreplugin.rec: "task <interface> <task id>",
 *      "compress <number> <result> <path>...", "uncompress <number> <result> <path>...",
 *      "died", "killed". Retired once the real core administration plug-in exists.
 */
#ifndef HV_TESTS_STANDIN_COREPLUGIN_H
#define HV_TESTS_STANDIN_COREPLUGIN_H

#include <string>
#include <vector>

namespace hvtest {

int RunStandinCorePlugin(const std::string& id);
/* The templates of the compressor's messages (2162 to 2166), for a process that talks to it. */
void RegisterCorePluginKinds();
void SetStandinCorePluginKnobs(const std::string& home, const std::string& knobs);
std::vector<std::string> StandinCorePluginRecord(const std::string& home);

} // namespace hvtest

#endif
