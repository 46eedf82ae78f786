// The job-manager conversation against the stand-in job manager of tests/support: the
// stand-in starts a test plug-in (this program in a role) through the process manager,
// opens the command channel and answers or cues from its script; what the plug-in sent
// is read back from the notes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/memory.h"
#include "fakejobmgr.h"
#include "plgtest.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgloop.h"

namespace {

std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

void cleanupNote(void*, int32_t) {
    note("cleanup ran");
}

int32_t otherChannelDown(MsgMessageO*, void*) {
    PlgJobMgrSetState("other channel down");
    return eMsgWaitResultNotHandled;
}

/* The plug-in that is given its job manager's address (here: the id it noted) and connects. */
int connectingPlugin() {
    int id = -1;
    if (!hvtest::WaitFor([&] { return (id = hvtest::NotedNumber(gNotes, "jobmgr ")) > 0; },
                         std::chrono::seconds(30)))
        return 6;
    MsgAddressO* jobMgr = nullptr;
    MsgCreateAddress(&jobMgr, "testhost", id);
    note("connected " + std::to_string(PlgJobMgrConnect(jobMgr)));
    ObjRelease(&jobMgr);
    void* instructions = nullptr;
    int32_t got = PlgJobMgrGetInstructions(&instructions);
    note("instructions " + std::to_string(got) + " " +
         (ObjCheckType(instructions, OBJ_STRING_MAGIC) ? ObjGetString(instructions) : "-"));
    ObjRelease(&instructions);
    PlgJobMgrDisconnect();
    note("disconnected");
    /* With no channel left, a request is refused at once. */
    note("after disconnect " + std::to_string(PlgJobMgrGetInstructions(&instructions)));
    ProcCleanup(0);
    return 5;
}

int jobPlugin(const std::string& scenario) {
    plgtest::Argv args;
    if (!PlgInitialize(args.argc(), args.argv(), 0))
        return 3;
    ProcAddCleanupRoutine(cleanupNote, nullptr);
    if (scenario == "connect")
        return connectingPlugin();
    UniqueT session{};
    if (!PlgJobMgrAccept(&session))
        return 4;
    note("accepted " + std::string(UniqueIsInvalid(&session) ? "no session" : "session"));
    if (scenario == "failed") {
        PlgJobMgrCompleted(0x102, 7);
    } else if (scenario == "unknown") {
        PlgJobMgrCompleted(9, 1);
    } else {
        if (scenario == "other")
            MsgWaitAddHandler(MSG_CHANNEL_DOWN_MSG, otherChannelDown, nullptr);
        void* instructions = nullptr;
        int32_t got = PlgJobMgrGetInstructions(&instructions);
        note("instructions " + std::to_string(got) + " " +
             (ObjCheckType(instructions, OBJ_STRING_MAGIC) ? ObjGetString(instructions) : "-"));
        ObjRelease(&instructions);
        PlgJobMgrCompleted(0, 1);
    }
    ProcCleanup(0);
    return 5;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name.empty())
            return;
        gNotes = role.home + "/notes.log";
        _exit(jobPlugin(role.name));
    }
};
RoleHook gRoleHook;

void* instructionsReply() {
    JmgrGetInstructionsReplyO* reply = nullptr;
    ObjCreate(&reply, JmgrGetInstructionsReplyO, JMGR_GET_INSTRUCTIONS_REPLY_MAGIC,
              JMGR_GET_INSTRUCTIONS_REPLY_FORMAT, MemGetDefaultPoolId());
    reply->success = 1;
    reply->instructions = ObjStringNew("back up /etc");
    return reply;
}

class PlgJobMgr : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        for (const char* s : {"failed", "unknown", "abort", "other", "connect"})
            options.programs +=
                hvtest::ProgramStanza(std::string("Job Plugin ") + s, std::string("bin/") + s + ".sh");
        machine_ = std::make_unique<hvtest::Machine>(options);
        for (const char* s : {"failed", "unknown", "abort", "other", "connect"})
            hvtest::RoleScript(machine_->home, s, s);
        gNotes = machine_->home.file("notes.log");
        ASSERT_TRUE(machine_->Start());
    }

    /* Runs the stand-in for the scenario; its exit status. */
    int run(const std::string& scenario, int32_t cueOn = 0,
            hvtest::FakeJobMgrCue cue = hvtest::FakeJobMgrCue::None) {
        hvtest::FakeJobMgrScript script;
        script.pluginConnects = scenario == "connect";
        script.service = "Job Plugin " + scenario;
        script.notes = gNotes;
        script.answers = {
            {JMGR_GET_INSTRUCTIONS_REQUEST_MSG, JMGR_GET_INSTRUCTIONS_REPLY_MSG, instructionsReply}};
        script.cueOn = cueOn;
        script.cue = cue;
        int child = hvtest::StartChild([script] { return hvtest::RunFakeJobMgr(script); });
        return hvtest::WaitExit(child, std::chrono::seconds(90));
    }

    bool noted(const std::string& line) { return !hvtest::LinesStartingWith(gNotes, line).empty(); }

    bool exitedWithZero() {
        int id = hvtest::NotedNumber(gNotes, "plugin ");
        return id > 0 &&
               hvtest::WaitFor(
                   [&] {
                       return machine_->Traced("Process " + std::to_string(id) + " exited with status 0");
                   },
                   std::chrono::seconds(30));
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(PlgJobMgr, CompletionTextsAndTheWholeStatusWord) {
    struct Case {
        const char* scenario;
        const char* state;
        const char* exit;
    };
    for (const Case& c : {Case{"failed", "state Job Failed", "exit 258 Plugin failed"},
                          Case{"unknown", "state Job Unknown State", "exit 9 Backup completed"}}) {
        SCOPED_TRACE(c.scenario);
        hvtest::WriteFile(gNotes, "");
        EXPECT_EQ(run(c.scenario), 0);
        EXPECT_TRUE(noted("accepted session"));
        EXPECT_TRUE(noted(c.state));
        EXPECT_TRUE(noted(c.exit));
    }
}

TEST_F(PlgJobMgr, AbortDuringAWaitEndsThePluginAfterItsCleanUp) {
    EXPECT_EQ(run("abort", JMGR_GET_INSTRUCTIONS_REQUEST_MSG, hvtest::FakeJobMgrCue::Abort), 0);
    EXPECT_TRUE(noted("cleanup ran"));
    EXPECT_FALSE(noted("instructions"));
    EXPECT_FALSE(noted("exit "));
    EXPECT_TRUE(exitedWithZero());
    EXPECT_TRUE(plgtest::HomeTraced(machine_->home, "Job Manager is aborting job"));
}

TEST_F(PlgJobMgr, LossOfTheCommandChannelEndsThePlugin) {
    EXPECT_EQ(run("abort", JMGR_GET_INSTRUCTIONS_REQUEST_MSG, hvtest::FakeJobMgrCue::DropChannel), 0);
    EXPECT_TRUE(noted("cleanup ran"));
    EXPECT_FALSE(noted("instructions"));
    EXPECT_TRUE(exitedWithZero());
}

TEST_F(PlgJobMgr, ChannelDownOfAnotherChannelLeavesTheWaitGoing) {
    EXPECT_EQ(run("other", JMGR_GET_INSTRUCTIONS_REQUEST_MSG, hvtest::FakeJobMgrCue::OtherChannelDown), 0);
    std::string text = hvtest::ReadFile(gNotes);
    size_t down = text.find("state other channel down");
    size_t got = text.find("instructions 1 back up /etc");
    ASSERT_NE(down, std::string::npos);
    ASSERT_NE(got, std::string::npos);
    EXPECT_LT(down, got);
    EXPECT_TRUE(noted("exit 0 Backup completed"));
}

TEST_F(PlgJobMgr, ConnectToAGivenJobManagerAndSayGoodbye) {
    EXPECT_EQ(run("connect"), 0);
    EXPECT_TRUE(noted("connected 1"));
    EXPECT_TRUE(noted("instructions 1 back up /etc"));
    EXPECT_TRUE(noted("got " + std::to_string(JMGR_DISCONNECT_MSG)));
    EXPECT_TRUE(noted("disconnected"));
    EXPECT_TRUE(noted("after disconnect 0"));
    EXPECT_TRUE(exitedWithZero());
}

/* A kill request that comes during the goodbye is swallowed when the job manager sent it,
 * and ends the plug-in as ever when the process manager did. */
TEST_F(PlgJobMgr, KillDuringDisconnectIsSwallowedOnlyFromTheJobManager) {
    EXPECT_EQ(run("connect", JMGR_DISCONNECT_MSG, hvtest::FakeJobMgrCue::KillFromJobMgr), 0);
    EXPECT_TRUE(noted("disconnected"));
    EXPECT_TRUE(noted("after disconnect 0"));
    EXPECT_TRUE(exitedWithZero());
    std::string traces = plgtest::HomeTraces(machine_->home);
    EXPECT_NE(traces.find("Ignore Message 'PMGR_KILL_YOURSELF_MSG'"), std::string::npos);
    EXPECT_EQ(traces.find("Been asked to die"), std::string::npos);

    hvtest::WriteFile(gNotes, "");
    EXPECT_EQ(run("connect", JMGR_DISCONNECT_MSG, hvtest::FakeJobMgrCue::KillFromProcMgr), 0);
    EXPECT_TRUE(noted("instructions 1 back up /etc"));
    EXPECT_FALSE(noted("disconnected"));
    EXPECT_TRUE(noted("cleanup ran"));
    EXPECT_TRUE(exitedWithZero());
    EXPECT_TRUE(plgtest::HomeTraced(machine_->home, "Been asked to die"));
}

TEST(PlgJobMgrStatus, StatusLevelOnlyRises) {
    struct Case {
        int32_t word, level, expected;
    };
    for (const Case& c : {Case{2, 1, 2}, Case{1, 3, 3}, Case{0x102, 0x3, 0x3}, Case{0x003, 0x102, 0x003}}) {
        int32_t word = c.word;
        EXPECT_EQ(PlgJobMgrSetStatusLevel(&word, c.level), 1);
        EXPECT_EQ(word, c.expected) << c.word << " " << c.level;
    }
    EXPECT_EQ(PlgJobMgrSetStatusLevel(nullptr, 1), 0);
}

} // namespace
