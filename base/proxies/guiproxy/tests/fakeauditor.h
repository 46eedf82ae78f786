/*
 * fakeauditor - the machine's auditor (process 8) of the GUI proxy's tests, as far as a logon
 * through the proxy goes: once $HVHOME/logon.to names the proxy ("<machine> <id>"), it tells
 * the proxy, outside any channel, that its user logged on as "user-1"; then it waits to be
 * killed. A kill that comes before the file ends it at once. A test's role hook runs it for the
 * role "fakeauditor" (bin/fakeauditor.sh). ProxyIdIn finds the proxy's process id in a
 * foreman's trace, for logon.to.
 */
#ifndef HV_PROXIES_GUIPROXY_TESTS_FAKEAUDITOR_H
#define HV_PROXIES_GUIPROXY_TESTS_FAKEAUDITOR_H

#include <stdlib.h>

#include <chrono>
#include <string>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"

namespace guiproxytest {

/* LogonResponse - the auditor's answer that the user logged on, as AUD_LOGON_RESPONSE_MSG
 * carries it; the caller releases it */
inline void* LogonResponse(const char* user) {
    struct Response {
        int32_t success;
        void* result;
        void* spare;
    };
    Response* response = nullptr;
    if (!ObjCreate(&response, Response, AUD_LOGON_RESPONSE_MAGIC, "b;o;o;", MemGetDefaultPoolId()))
        return nullptr;
    response->success = 1;
    response->result = ObjStringNew(user);
    return response;
}

/* RunFakeAuditor - the role's whole life; its exit status */
inline int RunFakeAuditor(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "Auditor", PROC_TAG_TRACE_FILE,
                            "fakeauditor.log", PROC_TAG_END))
        return 10;
    ProcSendSODReady(1);
    const char* h = getenv("HVHOME");
    const std::string file = std::string(h != nullptr ? h : ".") + "/logon.to";
    /* The wait for the file serves messages: a machine shut down before the test names the
     * proxy, or in a test that never does, asks this process to die meanwhile. */
    std::string to;
    bool killed = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!killed && (to = hvtest::ReadFile(file)).empty() && std::chrono::steady_clock::now() < end) {
        TimeTimeoutO* tick = nullptr;
        TimeCreateAndSetTimeout(&tick, 0, 100);
        MsgMessageO* message = nullptr;
        killed = MsgWaitMessageWithTimeout(&message, nullptr, PMGR_KILL_YOURSELF_MSG, tick) == 1 &&
                 message != nullptr;
        ObjRelease(&message);
        ObjRelease(&tick);
    }
    if (killed) {
        ProcCleanup(0);
        return 0;
    }
    size_t space = to.find(' ');
    if (space != std::string::npos) {
        MsgAddressO* proxy = nullptr;
        MsgCreateAddress(&proxy, to.substr(0, space).c_str(), std::stoi(to.substr(space + 1)));
        void* response = LogonResponse("user-1");
        if (response != nullptr)
            MsgSendObject(proxy, AUD_LOGON_RESPONSE_MSG, response);
        ObjRelease(&response);
        ObjRelease(&proxy);
    }
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 120, 0);
    MsgWaitMessageWithTimeout(nullptr, nullptr, PMGR_KILL_YOURSELF_MSG, limit);
    ObjRelease(&limit);
    ProcCleanup(0);
    return 0;
}

/* ProxyIdIn - the proxy's process id as a foreman's trace names it from its task return, or -1 */
inline int32_t ProxyIdIn(const std::string& trace) {
    const std::string key = "Got Service -1 address ";
    size_t at = trace.find(key);
    if (at == std::string::npos)
        return -1;
    std::string address = trace.substr(at + key.size(), trace.find('\n', at) - at - key.size());
    size_t space = address.rfind(' ');
    return space == std::string::npos ? -1 : std::stoi(address.substr(space + 1));
}

} // namespace guiproxytest

#endif
