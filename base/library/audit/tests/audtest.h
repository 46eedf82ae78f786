/*
 * audtest - what the auditor client's tests share: the stand-in auditor as process 8 of a
 * machine in a private home, a client child adopted by that machine, and its notes.
 *
 * The stand-in is this test program started by the process manager through bin/auditor.sh
 * (the role hook below plays it). A client is a child of the test that joins the machine,
 * does its work and writes what it found, one line each, to $HVHOME/client.notes; its exit
 * status is its work's result.
 */
#ifndef HV_AUDIT_TESTS_AUDTEST_H
#define HV_AUDIT_TESTS_AUDTEST_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "standin_auditor.h"

namespace audtest {

/* The role hook: started as the stand-in auditor, this program plays it and ends. */
struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "auditor")
            _exit(hvtest::RunStandinAuditor(role.id));
    }
};
inline RoleHook gRoleHook;

inline std::string gNotes;

/* note - one line of the client's findings */
inline void Note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* The client's notes, in order. */
inline std::vector<std::string> Notes() {
    return hvtest::LinesStartingWith(gNotes, "");
}

/* Lets the wait loop run for up to the seconds, until the test routine says so. */
inline void RunLoopUntil(const std::function<bool()>& done, int seconds) {
    static const std::function<bool()>* current = nullptr;
    current = &done;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, seconds, 0);
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return (*current)() ? 1 : 0; }, nullptr,
                                 limit);
    ObjRelease(&limit);
    current = nullptr;
}

/* Runs the work in a child adopted by the machine; its exit status (0 when the work gave 0). */
inline int RunClient(const std::function<int()>& work, int seconds = 180) {
    int pid = hvtest::StartChild([work] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Auditor client", PROC_TAG_TRACE_FILE,
                                "audclient.log", PROC_TAG_END))
            return 90;
        int result = work();
        if (result == 0)
            ProcCleanup(0);
        return result;
    });
    return hvtest::WaitExit(pid, std::chrono::seconds(seconds));
}

/* A machine whose process 8 is the stand-in auditor. */
class AuditorMachine : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs = hvtest::StandinAuditorProgram();
        options.procmgr = hvtest::StandinAuditorStartOfDay();
        options.roles = {"auditor"};
        machine_ = std::make_unique<hvtest::Machine>(options);
        gNotes = machine_->home.file("client.notes");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }

    std::string home() const { return machine_->home.path(); }
    void knobs(const std::string& text) const { hvtest::SetStandinAuditorKnobs(home(), text); }
    /* the trace files of every program of the home, one text */
    std::string traces() const { return hvtest::TraceTextIn(home(), ""); }
    std::vector<std::string> received(int type) const { return hvtest::StandinAuditorReceived(home(), type); }

    std::unique_ptr<hvtest::Machine> machine_;
};

} // namespace audtest

#endif
