/*
 * NAME
 *      standin_guiproxy - a stand-in for the GUI proxy ("GUI Proxy") of a server
 *
 * SYNOPSIS
 *      options.programs += hvtest::ProgramStanza("GUI Proxy", "bin/guiproxy.sh");
 *      options.roles = {"guiproxy"};
 *      if (role.name == "guiproxy") _exit(hvtest::RunStandinGuiProxy(role.id));
 *      hvtest::WriteFile(home + "/guiproxy.cue", "refuse Backups are running\n");
 *      hvtest::StandinGuiProxyLines(home);   what it did, one line per event
 *
 * DESCRIPTION
 *      Started by the process manager for the foreman's task (interface 1). It notes in
 *      $HVHOME/guiproxy.rec, one line each:
 *
 *      task <interface> <requester machine>:<id> pid <pid>   its task (the requester is
 *                                                            the foreman)
 *      ready                                     MSG_READY_FOR_PROXY_MSG: answered with
 *                                                MSG_PROXY_STARTED_MSG, OK to run unless
 *                                                guiproxy.cue holds "refuse <reason>"
 *      request <id> <service> <interface>        FMAN_REQUEST_PLUGIN_MSG: the service gets
 *                                                a task (task id the request id, data the
 *                                                request, with its password and flag)
 *      password <id> <length>                    the length of the request's password
 *                                                (the password itself is not written); for
 *                                                the service "No Listener" no task is given
 *                                                but the foreman gets at once the
 *                                                MSG_CONNECT_MSG of a plug-in that could not
 *                                                listen (error 3)
 *      started <task id> <success> <error>       the task's result
 *      connect <request id>                      a plug-in's MSG_CONNECT_MSG, passed on to
 *                                                the foreman unchanged, so the GUI connects
 *                                                to the plug-in itself
 *      kill <1|none>                             FMAN_PROXY_KILL_YOURSELF_MSG (its body); it
 *                                                ends
 *
 *      It relays no channel traffic and starts no virtual-machine lookups: it is the least
 *      proxy that lets the foreman's side run against the real process manager. It ends
 *      after two minutes at the latest. Retired once the real GUI proxy exists.
 */
#ifndef HV_TESTS_STANDIN_GUIPROXY_H
#define HV_TESTS_STANDIN_GUIPROXY_H

#include <string>
#include <vector>

namespace hvtest {

int RunStandinGuiProxy(const std::string& id);
std::vector<std::string> StandinGuiProxyLines(const std::string& home);

} // namespace hvtest

#endif
