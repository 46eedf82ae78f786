/*
 * plgtest - what the plug-in library's tests share: a test plug-in's argument vector, the
 * traces of every program of a machine's home, an adopted requester child and the start
 * of a configured service by task.
 */
#ifndef HV_PLUGIN_TESTS_PLGTEST_H
#define HV_PLUGIN_TESTS_PLGTEST_H

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace plgtest {

/* The program's own argument vector, as a plug-in's main routine gets it. */
struct Argv {
    std::vector<std::string> words;
    std::vector<char*> pointers;
    Argv() {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        for (std::string arg; std::getline(in, arg, '\0');)
            words.push_back(arg);
        for (std::string& w : words)
            pointers.push_back(w.data());
        pointers.push_back(nullptr);
    }
    int argc() const { return int(words.size()); }
    char** argv() { return pointers.data(); }
};

/* The trace files of every program of the home, one text. */
inline std::string HomeTraces(const hvtest::TempHome& home) {
    return hvtest::TraceTextIn(home.path(), "");
}
inline bool HomeTraced(const hvtest::TempHome& home, const std::string& wanted) {
    return HomeTraces(home).find(wanted) != std::string::npos;
}

/* A child adopted by the machine; work's result is its exit status (after ProcCleanup's
 * own exit, which gives 0, when work returns 0). */
inline int Requester(const char* title, const std::function<int()>& work) {
    return hvtest::StartChild([title, work] {
        if (!ProcInitializeTags(-2, 9, title, -1))
            return 20;
        int result = work();
        if (result == 0)
            ProcCleanup(0);
        return result;
    });
}

/* Pings the address and waits for the pong, within seconds. */
inline bool PingAnswered(MsgAddressO* peer, int seconds = 20) {
    MsgPingO* ping = nullptr;
    if (!ObjCreate(&ping, MsgPingO, MSG_PING_MAGIC, MSG_PING_FORMAT, MemGetDefaultPoolId()))
        return false;
    bool sent = MsgSendObject(peer, MSG_PING_MSG, ping) == 1;
    ObjRelease(&ping);
    if (!sent)
        return false;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, seconds, 0);
    MsgMessageO* pong = nullptr;
    bool got = MsgWaitMessageWithTimeout(&pong, peer, MSG_PONG_MSG, limit) == 1;
    ObjRelease(&pong);
    ObjRelease(&limit);
    return got;
}

} // namespace plgtest

#endif
