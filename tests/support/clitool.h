/*
 * NAME
 *      clitool - the tool's side of a command-line session, for tests of the proxy
 *
 * SYNOPSIS
 *      hvtest::CliSession s = hvtest::CliOpenSession("alpha", 4, "admin", "secret");
 *      if (s.ok) MsgSendObject(s.channel, type, body);      then relayed to the target
 *      hvtest::CliCloseSession(s);
 *
 * DESCRIPTION
 *      From a process already joined to its machine, CliOpenSession does what a tool's
 *      session start does: AUD_START_CLI_SESSION_REQUEST_MSG (4077) with the session type to
 *      the auditor of the server, a wait of up to 60 seconds for CLI_PROXY_START_FAILED_MSG
 *      (2207) or the proxy's MSG_CONNECT_MSG (2704), the channel completed, then
 *      CLI_PROXY_LOGON_REQUEST_MSG (2201) with the account and password (an empty text for
 *      none) and the wait for CLI_PROXY_LOGON_REPLY_MSG (2202) on that channel. Before the
 *      logon, the callback (when given) runs with the session so far (its channel and the
 *      proxy's address), so that a test can send what a tool sends too early.
 *
 *      The result says how far it came: "refused <reason>" for a 2207, "no proxy" when
 *      nothing came, "no reply" when no 2202 came, else "logon 1" or "logon 0 <reason or
 *      none>". The channel (one reference) stays open for the caller after a logon reply;
 *      proxy is the address the proxy's MSG_CONNECT came from.
 */
#ifndef HV_TESTS_CLITOOL_H
#define HV_TESTS_CLITOOL_H

#include <stdint.h>

#include <chrono>
#include <functional>
#include <string>

#include "core/msgbase.h"

namespace hvtest {

struct CliSession {
    bool ok = false;                /* logon 1 */
    std::string outcome;            /* see above */
    MsgAddressO* channel = nullptr; /* the channel to the proxy, one reference */
    MsgAddressO* proxy = nullptr;   /* the proxy's process address, one reference */
};

CliSession CliOpenSession(const char* server, int32_t sessionType, const char* account, const char* password,
                          const std::function<void(const CliSession& session)>& beforeLogon = nullptr);
/* The logon alone on an open channel: the same outcome texts. */
std::string CliLogon(MsgAddressO* channel, const char* account, const char* password);
void CliCloseSession(CliSession& session);

} // namespace hvtest

#endif
