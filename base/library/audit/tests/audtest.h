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
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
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

/* The handler a client registers for an answer type: it notes "other handler got <type>
 * from <id>" (and the result field of an event answer, or the success of a logon answer). */
inline int32_t NoteOtherAnswer(MsgMessageO* message, void*) {
    Note("other handler got " + std::to_string(message->type) + " from " +
         std::to_string(message->source != nullptr ? message->source->processId : -1));
    return eMsgWaitResultHandled;
}

/* Starts a local process that forges an answer: once the client has noted "waiting <id>",
 * it sends the client a message of the type with the body made, and once the client's
 * other handler has noted it, lets the stand-in answer the held request (release-<held>).
 * Its pid; it exits 0 when the message was sent. */
inline int StartForger(const std::string& home, int32_t type, const std::function<void*()>& body,
                       int32_t held) {
    return hvtest::StartChild([home, type, body, held] {
        if (!hvtest::WaitFor([] { return hvtest::NotedNumber(gNotes, "waiting ") > 0; },
                             std::chrono::seconds(90)))
            return 40;
        int client = hvtest::NotedNumber(gNotes, "waiting ");
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Answer forger", PROC_TAG_END))
            return 41;
        MsgAddressO* to = hvtest::LocalProcess(client);
        void* made = body();
        int sent = MsgSendObject(to, type, made);
        ObjRelease(&made);
        ObjRelease(&to);
        std::string seen = "other handler got " + std::to_string(type);
        hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(gNotes, seen).empty(); },
                        std::chrono::seconds(30));
        hvtest::WriteFile(home + "/release-" + std::to_string(held), "");
        ProcCleanup(0);
        return sent ? 0 : 42;
    });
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
