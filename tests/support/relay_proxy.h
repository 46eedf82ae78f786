/*
 * NAME
 *      relay_proxy - a relay that stands in for a server's session proxy in GUI tests
 *
 * SYNOPSIS
 *      int pid = machine.Spawn([] { return hvtest::RunLogonRelay(notes, deadline); });
 *
 * DESCRIPTION
 *      Run inside a process of the server (a spawned role of the lab), the relay joins the
 *      machine, writes "relay <id>" to the notes file and waits for requests from tools on
 *      other machines. For each tool it opens one channel to the auditor of its machine,
 *      names the tool behind it with MSG_PROXY_SOURCE_MSG, and from then on relays what the
 *      tool sends (logons 4007, privilege checks 4029, and a GUI's tree actions 1701, screen
 *      answers 1711 and new client groups 4017) over that channel and what comes back over
 *      the channel (4008, 4030, 1706, 1707, 1709, 1710, 1715, 1726, 4018) to the tool. A copy the auditor sends to the relay
 *      itself rather than over the channel is not relayed. It ends when the deadline is
 *      over or the file "<notes>.stop" exists; its exit status is 0 when it joined.
 *
 *      Only the GUI stand-in's tests use it, until the GUI proxy exists; a command-line
 *      tool's session goes through the real command-line proxy (clitool.h).
 */
#ifndef HV_TESTS_RELAY_PROXY_H
#define HV_TESTS_RELAY_PROXY_H

#include <chrono>
#include <string>

namespace hvtest {

int RunLogonRelay(const std::string& notes, std::chrono::seconds deadline);

} // namespace hvtest

#endif
