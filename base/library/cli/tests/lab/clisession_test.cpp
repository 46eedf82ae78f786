// Command-line sessions with a real server (the auditor, the command-line proxy, the media,
// changer and device managers on a disk-file library), opened by a tool on that server as a
// user would run it: the logons of the environment's account, the refusals and their texts,
// the proxy kept from starting, and the device tree fetched through a session and searched.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "cli/clisession.h"
#include "cli/cliutils.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/timeout.h"
#include "messages/msgcli.h"
#include "messages/msgtypes.h"
#include "scheduler/schedgui.h"
#include "core/sys.h"
#include "medialab.h"

namespace {

using namespace std::chrono_literals;

std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* askScheduler - a command-line request on the session's channel; the type of the answer */
int32_t askScheduler(MsgAddressO* channel) {
    CliRequestO* request = nullptr;
    ObjCreate(&request, CliRequestO, CLI_REQUEST_MAGIC, CLI_REQUEST_FORMAT, MemGetDefaultPoolId());
    request->code = 15; /* abort the job of a row */
    GuiSchedRowO* row = nullptr;
    ObjCreate(&row, GuiSchedRowO, GUI_SCHED_ROW_MAGIC, GUI_SCHED_ROW_FORMAT, MemGetDefaultPoolId());
    row->jobId = 1;
    request->request = row;
    MsgSendObject(channel, SCHED_CLI_REQUEST_MSG, request);
    ObjRelease(&request);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 30, 0);
    MsgMessageO* reply = nullptr;
    int32_t result = MsgWaitMessageWithTimeout(&reply, channel, SCHED_CLI_REPLY_MSG, limit);
    int32_t type = result == 1 && reply != nullptr ? reply->type : -result;
    ObjRelease(&reply);
    ObjRelease(&limit);
    return type;
}

/* session - one CliInitSession of the type as the account (null: unset) with the password
 * (null: unset); "1" or "0 <text>" */
std::string session(int32_t type, const char* account, const char* password) {
    if (account != nullptr)
        setenv(CLI_ACCOUNT_VARIABLE, account, 1);
    else
        unsetenv(CLI_ACCOUNT_VARIABLE);
    if (password != nullptr)
        setenv(CLI_PASSWORD_VARIABLE, password, 1);
    else
        unsetenv(CLI_PASSWORD_VARIABLE);
    MsgAddressO* channel = nullptr;
    char* error = nullptr;
    int32_t ok = CliInitSession(&channel, &error, SysLocalMachineName(), type);
    std::string said = ok == 1 ? "1" : "0 " + std::string(error != nullptr ? error : "(none)");
    if (ok == 1 && channel == nullptr)
        said += " without a channel";
    if (ok == 1 && type == eCliSessionScheduler)
        said += " answered " + std::to_string(askScheduler(channel));
    if (channel != nullptr)
        MsgChannelClose(&channel);
    if (error != nullptr)
        MemFree(&error);
    return said;
}

/* dump - the tree's nodes as notes "node <depth> <type> <name>" */
void dump(TreeNodeO* node, int depth) {
    for (; node != nullptr; node = node->next) {
        auto* d = static_cast<GuiTreeDataO*>(node->object);
        note("node " + std::to_string(depth) + " " + std::to_string(d->view.value) + " " +
             (d->view.text != nullptr ? d->view.text : ""));
        dump(node->firstChild, depth + 1);
    }
}

class CliSessions : public ::testing::Test {
protected:
    void SetUp() override {
        medialab::Layout layout = medialab::Standard();
        layout.logDaemon = true;
        layout.morePrograms = hvtest::ProgramStanza("Cli Proxy", hvtest::BuiltProgram("cmdrelay")) +
                              hvtest::ProgramStanza("Schedule Manager", hvtest::BuiltProgram("hvsched"));
        layout.moreStartOfDay = hvtest::StartOfDayStanza("Schedule Manager", 4, true);
        lab_ = std::make_unique<medialab::Lab>(layout);
        lab_->machine->home.write("config/scheduler.cfg", "[Jobs]\nMaximum Active=0\n");
        gNotes = lab_->home + "/session.notes";
        ASSERT_TRUE(lab_->Start()) << lab_->machine->TraceText() << lab_->Trace();
    }

    /* tool - the work in a tool of the server; its exit status */
    int tool(const std::function<int()>& work) { return hvtest::runProbe("Cli tool", work, "clitool.log"); }

    std::vector<std::string> noted(const std::string& prefix) const {
        return hvtest::LinesStartingWith(gNotes, prefix);
    }

    std::unique_ptr<medialab::Lab> lab_;
};

TEST_F(CliSessions, TheEnvironmentsAccountLogsOnAndRefusalsCarryTheProxysReason) {
    struct Case {
        const char* label;
        int32_t type;
        const char* account;
        const char* password;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"scheduler", eCliSessionScheduler, "admin", hvtest::kAdminPassword, "1 answered 1461"},
        {"media manager", eCliSessionMediaManager, "admin", hvtest::kAdminPassword, "1"},
        {"auditor", eCliSessionAuditor, "admin", hvtest::kAdminPassword, "1"},
        {"unset", eCliSessionAuditor, nullptr, nullptr, "1"},
        {"wrong", eCliSessionAuditor, "admin", "not-the-password",
         "0 Failed to logon: 'Account or password refused by the auditor'"},
        {"stranger", eCliSessionAuditor, "nobody", "",
         "0 Failed to logon: 'Account or password refused by the auditor'"},
        {"type 8", 8, "admin", hvtest::kAdminPassword,
         "0 Failed to logon: 'Failed to start the service of the session'"},
    };
    ASSERT_EQ(tool([&] {
                  /* the scheduler answers once its start-up is over */
                  MsgAddressO* scheduler = hvtest::LocalProcess(5);
                  bool up = hvtest::WaitFor([&] { return hvtest::PingOnce(scheduler, 5s); }, 60s);
                  ObjRelease(&scheduler);
                  if (!up)
                      return 3;
                  for (const Case& c : cases)
                      note(std::string("case ") + c.label + " " + session(c.type, c.account, c.password));
                  return 0;
              }),
              0);
    std::vector<std::string> got = noted("case ");
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        EXPECT_EQ(got[i], std::string("case ") + cases[i].label + " " + cases[i].said);
    }
    /* No trace of the machine holds the password. */
    hvtest::RunResult grep =
        hvtest::RunProgram("/usr/bin/grep", {"-rlF", hvtest::kAdminPassword, lab_->home + "/trace"});
    EXPECT_EQ(grep.status, 1) << grep.out;
}

TEST_F(CliSessions, AProxyKeptFromRunningGivesItsReasonAndNoneStarts) {
    lab_->machine->home.write("config/proxies.cfg", "[Do not run]\nReason=Upgrading\n");
    ASSERT_EQ(tool([] {
                  note("refused " + session(eCliSessionAuditor, "admin", hvtest::kAdminPassword));
                  return 0;
              }),
              0);
    EXPECT_EQ(noted("refused "),
              std::vector<std::string>{"refused 0 Proxy on server wont start : Upgrading"});
    EXPECT_EQ(hvtest::TraceTextIn(lab_->home, "cmdrelay"), "");
}

TEST_F(CliSessions, TheDeviceTreeThroughASessionFindsTheLibrarysSlotAndMedium) {
    ASSERT_EQ(
        tool([] {
            setenv(CLI_ACCOUNT_VARIABLE, "admin", 1);
            setenv(CLI_PASSWORD_VARIABLE, hvtest::kAdminPassword, 1);
            TreeO* tree = nullptr;
            if (GetDeviceTree(&tree, SysLocalMachineName()) != 1 || tree == nullptr)
                return 1;
            TreeNodeO* library = nullptr;
            if (GetLibraryNode(&library, "", tree) != 1)
                return 2;
            const char* name = static_cast<GuiTreeDataO*>(library->object)->view.text;
            dump(tree->first, 0);
            GuiTreeDataO* slot = nullptr;
            int32_t found = GetSlotNode(&slot, "SLOT  2", name, tree);
            note("slot " + std::to_string(found) + " " + (slot != nullptr ? slot->view.text : "none"));
            GuiTreeDataO* medium = nullptr;
            found = GetMediaNode(&medium, "T2", tree);
            note("medium " + std::to_string(found) + " " + (medium != nullptr ? medium->view.text : "none"));
            GuiTreeDataO* barcode = nullptr;
            found = GetBarcodeNode(&barcode, "B1", tree);
            note("barcode " + std::to_string(found) + " " +
                 (barcode != nullptr ? barcode->view.text : "none"));
            GuiTreeDataO* unknown = nullptr;
            testing::internal::CaptureStderr();
            found = GetMediaNode(&unknown, "X", tree);
            note("unknown " + std::to_string(found) + " " + testing::internal::GetCapturedStderr());
            /* the media tree's root opened through a session of the caller's own */
            MsgAddressO* channel = nullptr;
            if (CliInitSession(&channel, nullptr, SysLocalMachineName(), eCliSessionMediaManager) == 1) {
                TreeO* media = nullptr;
                found = MediaTreeOpenNode(SysLocalMachineName(), &media, nullptr, channel);
                note("media tree " + std::to_string(found) + " " +
                     std::to_string(media != nullptr && media->first != nullptr ? 1 : 0));
                dump(media != nullptr ? media->first : nullptr, 0);
                ObjRelease(&media);
                MsgChannelClose(&channel);
            }
            ObjRelease(&slot);
            ObjRelease(&medium);
            ObjRelease(&barcode);
            ObjRelease(&library);
            ObjRelease(&tree);
            return 0;
        }),
        0)
        << hvtest::ReadFile(gNotes);
    /* The names as the media manager shows them: "SLOT  2 : T2", "SLOT  1 : T1 (B1)". */
    const std::string notes = hvtest::ReadFile(gNotes);
    EXPECT_EQ(noted("slot "), std::vector<std::string>{"slot 1 SLOT  2 : T2"}) << notes;
    EXPECT_EQ(noted("medium "), std::vector<std::string>{"medium 1 SLOT  2 : T2"}) << notes;
    EXPECT_EQ(noted("barcode "), std::vector<std::string>{"barcode 1 SLOT  1 : T1 (B1)"}) << notes;
    EXPECT_EQ(noted("media tree "), std::vector<std::string>{"media tree 1 1"}) << notes;
    EXPECT_EQ(noted("unknown "), std::vector<std::string>{"unknown 0 Media 'X' not found"});
}

} // namespace
