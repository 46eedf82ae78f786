/*
 * standins - a home in which test processes exchange messages.
 *
 * StandIns writes the configuration of machine "testhost" (a free comms port, the process
 * manager's program entry) into a fresh home and starts the communications-manager and
 * process-manager stand-ins there; it stops both by pid however the test ends.
 * ServeMessages is the body of a forked child that registers under a system process id
 * (for example 3, the network manager, or 7, the log daemon) and answers messages with the
 * given handlers for up to a minute; StandIns::StartChild starts such children (or any
 * other) so that they, too, are stopped when the test ends. LinesStartingWith reads the lines of a notes or
 * report file that begin with a prefix.
 */
#ifndef HV_TESTS_STANDINS_H
#define HV_TESTS_STANDINS_H

#include <signal.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hvtest.h"

namespace hvtest {

inline std::vector<std::string> LinesStartingWith(const std::string& file, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream in(ReadFile(file));
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}

class StandIns {
public:
    StandIns() = default;
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;
    ~StandIns() {
        for (int& pid : children_)
            stop(pid);
        stop(pmgr_);
        stop(cmgr_);
    }

    /* Starts body in a forked child that is stopped, like the stand-ins, when the test ends;
     * Wait collects its exit status within a minute. */
    int StartChild(int (*body)()) { return children_.emplace_back(hvtest::StartChild(body)); }
    int Wait(int pid) {
        int status = WaitExit(pid, std::chrono::seconds(60));
        for (int& child : children_)
            if (child == pid)
                child = -1;
        return status;
    }

    /* configureExtra is appended to configure.cfg; false when a stand-in did not get ready */
    bool start(const std::string& configureExtra = "", const std::vector<std::string>& pmgrOptions = {}) {
        int port = FreeTcpPort();
        home.write("config/configure.cfg", "[Machine]\nName=testhost\nComms TcpPort=" + std::to_string(port) +
                                               "\n\n" + configureExtra);
        home.write("config/programs.cfg", "[Process Manager]\nunix=bin/hvpmgr\n");
        home.write("bin/hvpmgr", "");
        cmgr_ = StartProgram(BuiltProgram("hvstandin_cmgr"), {std::to_string(port)}, home.file("cmgr.out"));
        if (!WaitFor([&] { return ReadFile(home.file("cmgr.out")).find("ready") == 0; }))
            return false;
        std::vector<std::string> args{report()};
        args.insert(args.end(), pmgrOptions.begin(), pmgrOptions.end());
        pmgr_ = StartProgram(BuiltProgram("hvstandin_pmgr"), args, home.file("pmgr.out"));
        return WaitFor([&] { return !reportLines("ready ").empty(); });
    }

    /* the process-manager stand-in's report file, and its lines that begin with prefix */
    std::string report() const { return home.file("pmgr.report"); }
    std::vector<std::string> reportLines(const std::string& prefix) const {
        return LinesStartingWith(report(), prefix);
    }

    TempHome home;

private:
    static void stop(int& pid) {
        if (pid > 0) {
            kill(pid, SIGTERM);
            WaitExit(pid, std::chrono::seconds(10));
        }
        pid = -1;
    }

    int cmgr_ = -1;
    int pmgr_ = -1;
    std::vector<int> children_;
};

struct ServedType {
    int32_t type;
    MsgWaitHandlerT handler;
};

/* The body of a responder child: exits 0 through ProcCleanup, or returns 10 when it cannot
 * register. */
inline int ServeMessages(const char* id, const char* title, const std::vector<ServedType>& served,
                         const std::function<void()>& ready) {
    if (!ProcInitializeTags(-2, 7, id, 3, 1, 9, title, -1))
        return 10;
    /* A stand-in ends at once: its connection needs no orderly close. */
    ProcAddCleanupRoutine([](void*, int32_t) { MsgQuickExit(1); }, nullptr);
    for (const ServedType& s : served)
        MsgWaitAddHandler(s.type, s.handler, nullptr);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    ready();
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, limit);
    ObjRelease(&limit);
    ProcCleanup(0);
    return 0;
}

} // namespace hvtest

#endif
