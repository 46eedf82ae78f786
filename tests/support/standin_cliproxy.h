/*
 * NAME
 *      standin_cliproxy - a stand-in for the command-line proxy ("Cli Proxy")
 *
 * SYNOPSIS
 *      options.programs += hvtest::ProgramStanza("Cli Proxy", "bin/cliproxy.sh");
 *      options.roles = {"cliproxy"};
 *      if (role.name == "cliproxy") _exit(hvtest::RunStandinCliProxy(role.id));
 *      hvtest::StandinCliProxyTasks(home);     what it was given, one line per task
 *
 * DESCRIPTION
 *      Started by the process manager for one task. A task of interface type 34 whose data
 *      is a CLI_PROXY_TASK_ARGS is recorded in $HVHOME/cliproxy.rec as
 *      "34 <number> <machine>:<process id>" (the tool's number and address); any other task
 *      as "unknown task <interface type>". It opens no channel: the tool's side of the
 *      session is not its business. Retired once the real command-line proxy exists.
 */
#ifndef HV_TESTS_STANDIN_CLIPROXY_H
#define HV_TESTS_STANDIN_CLIPROXY_H

#include <string>
#include <vector>

namespace hvtest {

int RunStandinCliProxy(const std::string& id);
std::vector<std::string> StandinCliProxyTasks(const std::string& home);

} // namespace hvtest

#endif
