// The real auditor in a server's start of day: it comes up before the start of day goes on,
// answers hellos, gives unknown GUI actions the do-nothing reply, leaves tasks it does not
// serve to the default handling, and clears only its own left-over companions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plggui.h"

#include "auditor.h"
#include "avptest.h"

namespace {

std::string gNotes;

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* A machine whose start of day brings up the built hvavp and then a marker program. */
class AuditorStartOfDay : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp"));
        options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        machine_ = std::make_unique<hvtest::Machine>(options);
        gNotes = machine_->home.file("client.notes");
        /* Left-overs of an interrupted backup, and another daemon's temporary file. */
        machine_->home.write("db/audit.tmp", "old copy");
        machine_->home.write("db/users.tmp", "old copy");
        machine_->home.write("db/x.tmp", "not the auditor's");
        machine_->home.write("db/audit.tmp.keep", "not a companion");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return traces().find("Auditor started OK. Waiting for msgs...") != std::string::npos; },
            std::chrono::seconds(30)))
            << traces();
    }

    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvavp"); }

    std::unique_ptr<hvtest::Machine> machine_;
};

/* runClient - the work in a child adopted by the machine; its exit status */
int runClient(const std::function<int()>& work) {
    int pid = hvtest::StartChild([work] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Auditor probe", PROC_TAG_END))
            return 90;
        int result = work();
        if (result == 0)
            ProcCleanup(0);
        return result;
    });
    return hvtest::WaitExit(pid, std::chrono::seconds(120));
}

void* doAction(int32_t number) {
    AudDoActionO* action = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&action), int32_t(sizeof(AudDoActionO)),
                      PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, nullptr, MemGetDefaultPoolId());
    if (action != nullptr)
        action->action = number;
    return action;
}

/* ask - sends the body to the auditor and notes what the do-nothing reply held */
void ask(const std::string& label, int32_t type, void* body) {
    MsgSendObject(MsgAuditorAddress(), type, body);
    ObjRelease(&body);
    MsgMessageO* reply = hvtest::AwaitMessage(PLUGIN_UPDATE_TREE_MSG, std::chrono::seconds(20));
    if (reply == nullptr) {
        note(label + " no reply");
        return;
    }
    auto* update = static_cast<PluginUpdateTreeO*>(reply->body);
    bool ok = ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC);
    note(label + " action " + (ok ? std::to_string(update->action) : "?") + " tree " +
         (ok && update->tree == nullptr ? "none" : "some"));
    ObjRelease(&reply);
}

TEST_F(AuditorStartOfDay, AnswersHellosAndGivesUnknownActionsTheDoNothingReply) {
    ASSERT_EQ(runClient([] {
                  note("connect " + std::to_string(AudConnect("testhost")));
                  ask("20", PLUGIN_DO_ACTION_MSG, doAction(20));
                  ask("29", PLUGIN_DO_ACTION_MSG, doAction(29));
                  ask("-1", PLUGIN_DO_ACTION_MSG, doAction(-1));
                  ask("no body", PLUGIN_DO_ACTION_MSG, nullptr);
                  /* A task the auditor does not serve goes to the default handling; the
                   * auditor carries on answering. */
                  PmgrTaskExtO* task = nullptr;
                  ObjCreate(&task, PmgrTaskExtO, PMGR_TASK_EXT_MAGIC, PMGR_TASK_EXT_FORMAT,
                            MemGetDefaultPoolId());
                  task->interfaceType = 7;
                  MsgSendObject(MsgAuditorAddress(), PMGR_TASK_MSG, task);
                  ObjRelease(&task);
                  note("again " + std::to_string(AudConnect("testhost")));
                  return 0;
              }),
              0);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, ""),
              (std::vector<std::string>{"connect 1", "20 action 0 tree none", "29 action 0 tree none",
                                        "-1 action 0 tree none", "no body action 0 tree none", "again 1"}));
    std::string t = traces();
    EXPECT_NE(t.find("Unrecognised action type in PLUGIN_DO_ACTION message. Sending do nothing reply."),
              std::string::npos);
    EXPECT_NE(t.find("No valid PluginDoActionO attached to DoAction message. Sending do nothing reply."),
              std::string::npos);
    EXPECT_NE(t.find("Unknown interface type!"), std::string::npos);
    EXPECT_NE(t.find("Hello! ("), std::string::npos);
}

TEST_F(AuditorStartOfDay, AFreshHomeGetsDefaultThenAdminAndTheHighestUidOne) {
    int cookie = 0;
    std::vector<avptest::StoredUser> users =
        avptest::StoredUsers(machine_->home.file("db/users.bin"), &cookie);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].account, "default");
    EXPECT_EQ(users[0].uid, 0);
    EXPECT_EQ(users[1].account, "admin");
    EXPECT_EQ(users[1].uid, 1);
    EXPECT_EQ(cookie, 1);
    EXPECT_NE(traces().find("Creating new users list - none currently found"), std::string::npos);
}

TEST_F(AuditorStartOfDay, RemovesOnlyItsOwnCompanionsAndStopsOnItsMachinesWord) {
    EXPECT_FALSE(exists(machine_->home.file("db/audit.tmp")));
    EXPECT_FALSE(exists(machine_->home.file("db/users.tmp")));
    EXPECT_TRUE(exists(machine_->home.file("db/x.tmp")));
    EXPECT_TRUE(exists(machine_->home.file("db/audit.tmp.keep")));
    EXPECT_NE(traces().find("Removing temp file found 'audit.tmp' at start of day"), std::string::npos);
    ASSERT_TRUE(machine_->Shutdown());
    EXPECT_NE(traces().find("Auditor exiting..."), std::string::npos);
}

} // namespace
