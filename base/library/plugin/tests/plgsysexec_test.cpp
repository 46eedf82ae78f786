// Programs run through the real process manager by the real system-exec plug-in: each request
// ends in exactly one result message to the requester, whether the program ran, the plug-in
// was killed by pid while its program ran or the process manager refused the task; requests
// at once stay apart.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "plgtest.h"
#include "plugin/plgsysexec.h"

namespace {

std::string gNotes;
bool gSawDeath = false;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

int32_t sawDeath(MsgMessageO* message, void*) {
    if (ObjCheckType(message->body, PMGR_PROCESS_DIED_MAGIC))
        gSawDeath = true;
    return eMsgWaitResultNotHandled;
}

struct Result {
    int32_t cookie = -1, kind = -1, value = -1;
    std::string text() const {
        return std::to_string(cookie) + " " + std::to_string(kind) + " " + std::to_string(value);
    }
};

/* The next result, within the seconds; cookie -1 when none came. */
Result nextResult(int seconds) {
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, seconds, 0);
    MsgMessageO* message = nullptr;
    Result r;
    if (MsgWaitMessageWithTimeout(&message, nullptr, PLG_SYSEXEC_RETURN_MSG, limit) && message != nullptr) {
        auto* body = static_cast<PlgSysExecResultO*>(message->body);
        if (ObjCheckType(body, PLG_SYSEXEC_RESULT_MAGIC)) {
            r.cookie = ObjCheckType(body->cookie, OBJ_INTEGER_MAGIC) ? ObjGetInteger(body->cookie) : -2;
            r.kind = body->kind;
            r.value = body->value;
        }
    }
    ObjRelease(&message);
    ObjRelease(&limit);
    return r;
}

/* After a result: once the stand-in's end is seen, no second result came for the request. */
std::string settle() {
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 30, 0);
    while (!gSawDeath && !TimeTimeoutHasExpired(limit))
        MsgWaitPollWithTimeout(limit);
    ObjRelease(&limit);
    Result extra = nextResult(0);
    return std::string(gSawDeath ? "ended" : "still running") + (extra.cookie == -1 ? " alone" : " twice");
}

ListO* args(std::initializer_list<const char*> words) {
    ListO* list = nullptr;
    ListCreateFromPool(&list, OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const char* w : words) {
        ObjStringO* s = ObjStringNew(w);
        ListAddLastItem(list, s);
        ObjRelease(&s);
    }
    return list;
}

int32_t exec(const std::string& program, std::initializer_list<const char*> words, int32_t cookie,
             const char* client = nullptr) {
    ListO* a = args(words);
    ObjIntegerO* c = ObjIntegerNew(cookie);
    int32_t sent =
        client != nullptr
            ? PlgSysExecRemote(client, program.c_str(), a, nullptr, nullptr, 0, nullptr, nullptr, c)
            : PlgSysExec(program.c_str(), a, nullptr, nullptr, 0, nullptr, nullptr, c);
    ObjRelease(&c);
    ObjRelease(&a);
    return sent;
}

int requester(const std::string& home) {
    MsgWaitAddHandler(PMGR_PROCESS_DIED_MSG, sawDeath, nullptr);
    const std::string code = home + "/bin/code.sh";
    note("no variables " + std::to_string(PlgSysExecGetParentDetails(nullptr, nullptr, nullptr)));

    gSawDeath = false;
    note("sent " + std::to_string(exec(code, {"3"}, 11)));
    std::string ended = nextResult(60).text(); /* before settle(), which would take what comes */
    note("ended " + ended + " " + settle());

    /* The plug-in is killed by pid while its program runs: the request ends as a death. */
    gSawDeath = false;
    const std::string pidFile = home + "/plugin.pid";
    note("sent " + std::to_string(exec(home + "/bin/linger.sh", {pidFile.c_str()}, 12)));
    int plugin = 0;
    hvtest::WaitFor([&] { return (plugin = atoi(hvtest::ReadFile(pidFile).c_str())) > 0; },
                    std::chrono::seconds(60));
    if (plugin > 0)
        kill(plugin, SIGKILL);
    std::string died = nextResult(60).text();
    note("died " + died + " " + settle());

    exec(code, {"5"}, 21);
    exec(code, {"6"}, 22);
    std::map<int32_t, std::string> both;
    for (int i = 0; i < 2; i++) {
        Result r = nextResult(60);
        both[r.cookie] = r.text();
    }
    note("both " + both[21] + ", " + both[22]);

    /* A requester that polls at the top level until its program has ended, and only then
     * waits, still gets the result. */
    gSawDeath = false;
    int32_t polledSent = exec(code, {"4"}, 25);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    while (!gSawDeath && !TimeTimeoutHasExpired(limit))
        MsgWaitPollWithTimeout(limit);
    ObjRelease(&limit);
    TimeCreateAndSetTimeout(&limit, 2, 0);
    while (!TimeTimeoutHasExpired(limit))
        MsgWaitPollWithTimeout(limit);
    ObjRelease(&limit);
    note("polled " + std::to_string(polledSent) + " " + nextResult(5).text());

    const std::string env = home + "/env.txt";
    note("sent " + std::to_string(exec(home + "/bin/details.sh", {env.c_str()}, 31)));
    note("details " + nextResult(60).text());

    /* The program's file is gone: the process manager refuses the task. */
    rename((home + "/bin/hvsysexec").c_str(), (home + "/bin/hvsysexec.off").c_str());
    note("sent " + std::to_string(exec(code, {"3"}, 41)));
    note("refused " + nextResult(60).text());
    rename((home + "/bin/hvsysexec.off").c_str(), (home + "/bin/hvsysexec").c_str());
    return 0;
}

/* The program started by the plug-in: what it sees of its parents. */
int details(const std::vector<std::string>& words) {
    if (words.empty() || ContextInitialize() != 1)
        return 40;
    std::string seen;
    for (const char* name :
         {"HV_JOBID", "HV_PARENT_MACHINE", "HV_PARENT_PROCID", "HV_LOGGING_MACHINE", "HV_LOGGING_PROCID"})
        seen += std::string(name) + "=" + (getenv(name) != nullptr ? getenv(name) : "(unset)") + "\n";
    MsgAddressO* parent = nullptr;
    MsgAddressO* logging = nullptr;
    int32_t job = -1;
    int32_t got = PlgSysExecGetParentDetails(&parent, &logging, &job);
    seen += "details " + std::to_string(got) + " " + std::to_string(job) + " " +
            (parent != nullptr ? std::string(parent->machineName) + ":" + std::to_string(parent->processId)
                               : "-") +
            " " +
            (logging != nullptr ? std::string(logging->machineName) + ":" + std::to_string(logging->processId)
                                : "-") +
            "\n";
    ObjRelease(&parent);
    ObjRelease(&logging);
    hvtest::WriteFile(words[0], seen);
    return 0;
}

struct RoleHook {
    RoleHook() {
        std::vector<std::string> words;
        std::string role = hvtest::TestRole(&words);
        if (role == "details")
            _exit(details(words));
    }
};
RoleHook gRoleHook;

TEST(PlgSysExec, EveryRequestEndsInExactlyOneResultOfItsOwn) {
    hvtest::MachineOptions options;
    /* The home's own link to the built plug-in, so that the test can take it away. */
    options.programs = hvtest::ProgramStanza("SysExec Plugin", "bin/hvsysexec");
    auto machine = std::make_unique<hvtest::Machine>(options);
    const hvtest::TempHome& home = machine->home;
    ASSERT_EQ(symlink(hvtest::BuiltProgram("hvsysexec").c_str(), home.file("bin/hvsysexec").c_str()), 0);
    hvtest::RoleScript(home, "details", "details");
    home.write("bin/code.sh", "#!/bin/sh\nexit \"$1\"\n");
    chmod(home.file("bin/code.sh").c_str(), 0755);
    home.write("bin/linger.sh", "#!/bin/sh\necho $PPID > \"$1.new\"\nmv \"$1.new\" \"$1\"\nwhile kill -0 "
                                "$PPID 2>/dev/null; do sleep 0.2; done\n");
    chmod(home.file("bin/linger.sh").c_str(), 0755);
    gNotes = home.file("notes.log");
    ASSERT_TRUE(machine->Start()) << machine->TraceText();
    std::string dir = home.path();
    int child = plgtest::Requester("Sysexec requester", [dir] { return requester(dir); });
    EXPECT_EQ(hvtest::WaitExit(child, std::chrono::seconds(240)), 0) << plgtest::HomeTraces(home);
    auto noted = [&](const std::string& prefix) { return hvtest::LinesStartingWith(gNotes, prefix); };
    EXPECT_EQ(noted("no variables "), std::vector<std::string>{"no variables 0"});
    EXPECT_EQ(noted("ended "), std::vector<std::string>{"ended 11 1 3 ended alone"});
    EXPECT_EQ(noted("died "), std::vector<std::string>{"died 12 4 0 ended alone"});
    EXPECT_EQ(noted("both "), std::vector<std::string>{"both 21 1 5, 22 1 6"});
    EXPECT_EQ(noted("polled "), std::vector<std::string>{"polled 1 25 1 4"});
    EXPECT_EQ(noted("details "), std::vector<std::string>{"details 31 1 0"});
    std::string seen = hvtest::ReadFile(home.file("env.txt"));
    EXPECT_NE(seen.find("HV_JOBID=0\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("HV_PARENT_MACHINE=testhost\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("(unset)"), std::string::npos) << seen;
    EXPECT_NE(seen.find("details 1 0 testhost:"), std::string::npos) << seen;
    ASSERT_EQ(noted("refused ").size(), 1u);
    EXPECT_EQ(noted("refused ")[0].substr(0, 13), "refused 41 2 ") << noted("refused ")[0];
    EXPECT_NE(noted("refused ")[0], "refused 41 2 0");
    EXPECT_EQ(noted("sent "), std::vector<std::string>(4, "sent 1"));
}

} // namespace
