/*
 * audtest - what the auditor client's tests share: a machine in a private home whose process 8
 * is the built auditor (hvavp) over a users.bin that this program, started with HVTEST_AUD_SEED,
 * writes first (the seed hook below): the account "operator" with kSeedPassword; its pid, so a
 * test can stop and resume it; a client child adopted by that machine, and its notes. A client
 * does its work and writes what it found, one line each, to $HVHOME/client.notes; its exit
 * status is its work's result. For the few faults the real auditor cannot give, a test file
 * plays a fake auditor (RunFakeAuditor) in the role "auditor" of a FakeAuditorMachine.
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
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>

#include "auditor.h"
#include "core/context.h"
#include "core/security.h"
#include "core/strbase.h"

namespace audtest {

/* The password of the seeded account "operator". */
inline constexpr char kSeedPassword[] = "Tq7-vorpal-Jabber";

/* The seed hook: started with HVTEST_AUD_SEED, this program writes $HVHOME's users.bin
 * (the built-in accounts and "operator" with kSeedPassword) and ends. */
struct SeedHook {
    SeedHook() {
        if (getenv("HVTEST_AUD_SEED") == nullptr)
            return;
        if (!ContextInitialize() || !AudLoadUsers())
            _exit(20);
        void* user = nullptr;
        AudNewUser(&user);
        auto* u = static_cast<AudUserO*>(user);
        MemFree(&u->account);
        u->account = StrDuplicateIntoPool("operator", MemGetDefaultPoolId());
        if (!AudAddUser(nullptr, user))
            _exit(21);
        char* box = nullptr;
        SecurityEncryptPassword(&box, kSeedPassword, "operator");
        int32_t set = AudSetUserPassword(nullptr, u->uid, nullptr, box, box);
        MemFree(&box);
        ObjRelease(&user);
        _exit(set ? 0 : 22);
    }
};
inline SeedHook gSeedHook;

/* Writes the home's users.bin through the seed hook; true when it did. */
inline bool SeedUsers(const std::string& home) {
    char self[PATH_MAX] = "";
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return false;
    self[n] = '\0';
    mkdir((home + "/db").c_str(), 0755);
    return hvtest::RunProgram("/usr/bin/env",
                              {"HVHOME=" + home, "HVTEST_AUD_SEED=1", self, "--gtest_list_tests"})
               .status == 0;
}

inline std::string gNotes;

/* how often the text occurs in the string */
inline size_t Count(const std::string& in, const std::string& text) {
    size_t n = 0;
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + text.size()))
        n++;
    return n;
}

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

/* StopUnlocked - stops a process (SIGSTOP) at a moment when it holds no file lock: one stopped
 * while it holds, say, the configuration's lock would stall every other process reading the
 * configuration, which no test here means to show. True once stopped so. */
inline bool StopUnlocked(int pid) {
    const std::string owner = " " + std::to_string(pid) + " ";
    for (int attempt = 0; attempt < 500; attempt++) {
        if (kill(pid, SIGSTOP) != 0)
            return false;
        hvtest::WaitFor(
            [&] {
                std::string stat = hvtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
                size_t close = stat.rfind(')');
                return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
            },
            std::chrono::seconds(2));
        if (hvtest::ReadFile("/proc/locks").find(owner) == std::string::npos)
            return true;
        kill(pid, SIGCONT);
        usleep(2000);
    }
    return false;
}

/* Runs the work in a child adopted by the machine; its exit status (0 when the work gave 0). */
/* StartClient - the work in a client process of the machine; its pid */
inline int StartClient(const std::function<int()>& work) {
    return hvtest::StartChild([work] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Auditor client", PROC_TAG_TRACE_FILE,
                                "audclient.log", PROC_TAG_END))
            return 90;
        int result = work();
        if (result == 0)
            ProcCleanup(0);
        return result;
    });
}

inline int RunClient(const std::function<int()>& work, int seconds = 180) {
    return hvtest::WaitExit(StartClient(work), std::chrono::seconds(seconds));
}

/* The handler a client registers for an answer type: it notes "other handler got <type>
 * from <id>" (and the result field of an event answer, or the success of a logon answer). */
inline int32_t NoteOtherAnswer(MsgMessageO* message, void*) {
    Note("other handler got " + std::to_string(message->type) + " from " +
         std::to_string(message->source != nullptr ? message->source->processId : -1));
    return eMsgWaitResultHandled;
}

/* Starts a local process that forges an answer: once the client has noted "waiting <id>",
 * it sends the client a message of the type with the body made (and then makes the file
 * "sent-<type>" in the home), and once the client's other handler has noted it, resumes the
 * auditor the client stopped (the pid resumePid, when one is given).
 * Its pid; it exits 0 when the message was sent. */
inline int StartForger(const std::string& home, int32_t type, const std::function<void*()>& body,
                       int resumePid = 0) {
    return hvtest::StartChild([home, type, body, resumePid] {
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
        hvtest::WriteFile(home + "/sent-" + std::to_string(type), "");
        std::string seen = "other handler got " + std::to_string(type);
        hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(gNotes, seen).empty(); },
                        std::chrono::seconds(30));
        if (resumePid > 0)
            kill(resumePid, SIGCONT);
        ProcCleanup(0);
        return sent ? 0 : 42;
    });
}

/* The answer a test's fake auditor gives to a request: false for none, else the type
 * and a new body. */
using FakeAnswer = std::function<bool(MsgMessageO* request, int32_t* type, void** body)>;

inline std::string FakeRecord(const std::string& home) {
    return home + "/fake-auditor.rec";
}

/* The body of a fake auditor, for the faults the real one cannot be made to give (an
 * answer of another kind, the reasons of a refusal): started by the process manager as
 * process 8 through bin/auditor.sh, it answers hellos, records the type of every other
 * message it gets, one line each, in $HVHOME/fake-auditor.rec, and answers as told. */
inline int RunFakeAuditor(const std::string& id, const std::vector<int32_t>& types,
                          const FakeAnswer& answer) {
    static std::string record;
    static const FakeAnswer* answers = nullptr;
    record = FakeRecord(getenv("HVHOME") != nullptr ? getenv("HVHOME") : ".");
    answers = &answer;
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "Fake auditor",
                            PROC_TAG_TRACE_FILE, "fake-auditor.log", PROC_TAG_END))
        return 10;
    MsgWaitHandlerT onRequest = [](MsgMessageO* message, void*) -> int32_t {
        int32_t type = AUD_HELLO_MSG;
        void* body = nullptr;
        if (message->type != AUD_HELLO_MSG) {
            hvtest::AppendLine(record, std::to_string(message->type));
            if (!(*answers)(message, &type, &body))
                return eMsgWaitResultHandled;
        }
        MsgSendReply(message, type, body);
        ObjRelease(&body);
        return eMsgWaitResultHandled;
    };
    MsgWaitAddHandler(AUD_HELLO_MSG, onRequest, nullptr);
    for (int32_t type : types)
        MsgWaitAddHandler(type, onRequest, nullptr);
    ProcSendSODReady(1);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 600, 0);
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, limit);
    ObjRelease(&limit);
    ProcCleanup(0);
    return 0;
}

/* An answer of another kind than the request's: a string. */
inline void* WrongKind() {
    ObjStringO* wrong = nullptr;
    ObjStringCreate(&wrong, "not the answer");
    return wrong;
}

/* A machine whose process 8 is the test program in the role "auditor", which the test file
 * plays with RunFakeAuditor. */
class FakeAuditorMachine : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Auditor", "bin/auditor.sh");
        options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        options.roles = {"auditor"};
        machine_ = std::make_unique<hvtest::Machine>(options);
        gNotes = machine_->home.file("client.notes");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }

    std::string home() const { return machine_->home.path(); }
    std::string traces() const { return hvtest::TraceTextIn(home(), ""); }
    /* how many messages of the type the fake auditor got */
    size_t received(int32_t type) const {
        return hvtest::LinesStartingWith(FakeRecord(home()), std::to_string(type)).size();
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

/* A machine whose process 8 is the built auditor, over a seeded users.bin. */
class RealAuditorMachine : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp"));
        options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        machine_ = std::make_unique<hvtest::Machine>(options);
        gNotes = machine_->home.file("client.notes");
        ASSERT_TRUE(SeedUsers(home()));
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return traces().find("Auditor started OK. Waiting for msgs...") != std::string::npos; },
            std::chrono::seconds(30)))
            << traces();
    }

    std::string home() const { return machine_->home.path(); }
    std::string traces() const { return hvtest::TraceTextIn(home(), ""); }
    /* the pid of the auditor this machine started, or -1 */
    int auditorPid() const {
        std::vector<int> pids = hvtest::DescendantPids(hvtest::BuiltProgram("hvavp"));
        return pids.size() == 1 ? pids[0] : -1;
    }
    /* how many hellos the auditor has traced */
    size_t hellos() const { return Count(traces(), "Hello! ("); }
    /* waits until the auditor has traced the hellos */
    bool waitHellos(size_t n) const {
        return hvtest::WaitFor([&] { return hellos() >= n; }, std::chrono::seconds(30));
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

} // namespace audtest

#endif
