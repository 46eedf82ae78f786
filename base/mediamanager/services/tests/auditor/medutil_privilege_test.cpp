// The media manager's privilege check asked of the real auditor, started by the real process
// manager: a request over a channel is judged by the logon the auditor recorded on that
// channel; a message from no channel, or over a channel without a logon, is refused without
// asking; and without an auditor the check gives up and refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "auditor.h"
#include "auditor/audconnect.h"
#include "auditor/audlogon.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hvmachine.h"
#include "logonchannel.h"
#include "medutil.h"
#include "privseed.h"
#include "messages/msgtypes.h"

namespace {

using hvtest::kAdminPassword;
using hvtest::kOpsPassword;
using hvtest::seed;

std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

// Gives the privilege and the check's result, such as "VIEW_SETS 1". An empty privilege leaves
// only " 0", so the note for it reads "ops  0" with two spaces.
std::string verdict(MsgMessageO* message, const char* privilege) {
    return std::string(privilege) + " " + std::to_string(MedUtilCheckPrivilege(message, privilege));
}

int runProbe(const std::function<int()>& work) {
    return hvtest::runProbe("Media privilege probe", work);
}

// The empty prefix matches every line, so an unexpected extra note fails the comparison too.
std::vector<std::string> notes() {
    return hvtest::LinesStartingWith(gNotes, "");
}

TEST(MedUtilPrivilege, TheAuditorJudgesTheLogonOfTheMessagesChannel) {
    hvtest::Machine machine(hvtest::AuditorMachine());
    gNotes = machine.home.file("probe.notes");
    mkdir(machine.home.file("db").c_str(), 0755);
    ASSERT_TRUE(seed(machine.home.path()));
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    ASSERT_TRUE(hvtest::AuditorStarted(machine.home.path()));

    ASSERT_EQ(runProbe([] {
                  // Each setup failure has its own status from 30 to 33, so a failed assertion
                  // shows which step stopped the probe.
                  if (!AudConnect(SysLocalMachineName()))
                      return 30;
                  void* ops = nullptr;
                  void* admin = nullptr;
                  if (!AudValidateLogon("ops", kOpsPassword, &ops) ||
                      !AudValidateLogon("admin", kAdminPassword, &admin))
                      return 31;

                  MsgMessageO* local = nullptr;
                  // The message type does not matter: the message is only handed to the check and
                  // released, never dispatched. This one is made for the local address and so
                  // belongs to no channel.
                  MsgCreate(&local, MsgLocalAddress(), PMGR_KILL_YOURSELF_MSG, nullptr);
                  note("no channel " + verdict(local, "VIEW_SETS"));
                  ObjRelease(&local);

                  // No RecordLogon is called on this channel, so its request has a channel but no
                  // logon to be judged by.
                  hvtest::LogonChannel bare;
                  MsgMessageO* unauthorised = bare.Request(PMGR_KILL_YOURSELF_MSG, nullptr);
                  note("no logon " + verdict(unauthorised, "VIEW_SETS"));
                  ObjRelease(&unauthorised);

                  hvtest::LogonChannel opsChannel;
                  if (!opsChannel.RecordLogon(ops))
                      return 32;
                  MsgMessageO* fromOps = opsChannel.Request(PMGR_KILL_YOURSELF_MSG, nullptr);
                  // One message is judged four times, so only the privilege name varies: the one
                  // "ops" holds gives 1, while one it lacks, the held name in lower case and an
                  // empty name each give 0. Names are therefore matched by case.
                  note("ops " + verdict(fromOps, "VIEW_SETS"));
                  note("ops " + verdict(fromOps, "PURGE_LOGS"));
                  note("ops " + verdict(fromOps, "view_sets"));
                  note("ops " + verdict(fromOps, ""));
                  ObjRelease(&fromOps);

                  hvtest::LogonChannel adminChannel;
                  if (!adminChannel.RecordLogon(admin))
                      return 33;
                  MsgMessageO* fromAdmin = adminChannel.Request(PMGR_KILL_YOURSELF_MSG, nullptr);
                  // The same privilege that "ops" was refused is granted here, which shows that
                  // the verdict follows the logon of the channel and not the name asked for.
                  note("admin " + verdict(fromAdmin, "PURGE_LOGS"));
                  ObjRelease(&fromAdmin);
                  ObjRelease(&ops);
                  ObjRelease(&admin);
                  return 0;
              }),
              0);
    EXPECT_EQ(notes(), (std::vector<std::string>{"no channel VIEW_SETS 0", "no logon VIEW_SETS 0",
                                                 "ops VIEW_SETS 1", "ops PURGE_LOGS 0", "ops view_sets 0",
                                                 "ops  0", "admin PURGE_LOGS 1"}));
    // Both early refusals note the same 0, so only the trace shows that each came from its own
    // reason: one for the missing channel, the other for the missing logon.
    std::string probe = hvtest::TraceTextIn(machine.home.path(), "");
    EXPECT_NE(probe.find("Message not from a channel"), std::string::npos);
    EXPECT_NE(probe.find("Channel has no auth cookie"), std::string::npos);
    ASSERT_TRUE(machine.Shutdown());
}

TEST(MedUtilPrivilege, WithoutAnAuditorTheCheckGivesUpAndRefuses) {
    // Default options are used in place of AuditorMachine(), and no users are seeded, since no
    // logon is validated in this test.
    hvtest::Machine machine;
    gNotes = machine.home.file("probe.notes");
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    ASSERT_EQ(runProbe([] {
                  hvtest::LogonChannel channel;
                  // Without an auditor no real logon can be obtained, so a plain string is
                  // recorded instead. It gets the check past the refusal for a channel without a
                  // logon and on to the point where it asks the auditor.
                  ObjStringO* logon = ObjStringNew("a logon");
                  if (!channel.RecordLogon(logon))
                      return 32;
                  ObjRelease(&logon);
                  MsgMessageO* message = channel.Request(PMGR_KILL_YOURSELF_MSG, nullptr);
                  note("no auditor " + verdict(message, "VIEW_SETS"));
                  ObjRelease(&message);
                  return 0;
              }),
              0);
    EXPECT_EQ(notes(), std::vector<std::string>{"no auditor VIEW_SETS 0"});
    // The 0 alone would look like an ordinary refusal; this trace line proves that the check did
    // ask and got no response.
    EXPECT_NE(hvtest::TraceTextIn(machine.home.path(), "").find("Failed to get privilege check response"),
              std::string::npos);
    ASSERT_TRUE(machine.Shutdown());
}

} // namespace
