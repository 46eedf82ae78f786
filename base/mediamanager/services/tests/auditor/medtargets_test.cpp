// The media a user may write to, asked of the real auditor over logged-on channels: a user
// with every media group gets every group and label; one whose group list is empty gets no
// group and only the labels of media in no group; one in "Red" gets Red and the labels of
// Red and of no group. The media manager asks on its channel to the auditor, as the daemon
// does.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "auditor.h"
#include "auditor/audconnect.h"
#include "auditor/audlogon.h"
#include "core/context.h"
#include "core/msgbase.h"
#include "core/msgconnect.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "database.h"
#include "hvmachine.h"
#include "logonchannel.h"
#include "medmgr.h"
#include "medqueries.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "privseed.h"
#include "../../../tests/medfixture.h"

namespace {

// The program has two roles that share these constants: the seeding run stores the passwords and
// the probe logs on with them, so both must use the same text.
const char kVaultPassword[] = "Vault-User-3";
const char kRedPassword[] = "Red-User-5";

/* Started with HVTEST_MEDTARGETS_SEED set, this program adds to $HVHOME's users "vault", who
 * may use no media group, and "red", who may use "Red", and ends. */
struct TargetsSeedRole {
    // Runs while static objects are constructed, before main. Without the variable it returns at
    // once and the tests run as usual; with it, every path ends in _exit, so no test starts. Exit
    // status 20 means the user database could not be loaded, 21 that a user could not be added or
    // given a password.
    TargetsSeedRole() {
        if (getenv("HVTEST_MEDTARGETS_SEED") == nullptr)
            return;
        if (!ContextInitialize() || !AudLoadUsers())
            _exit(20);
        const std::pair<const char*, const char*> users[] = {{"vault", kVaultPassword},
                                                             {"red", kRedPassword}};
        for (auto [account, password] : users) {
            void* user = nullptr;
            AudNewUser(&user);
            auto* u = static_cast<AudUserO*>(user);
            // The string already in the new record is freed before its pointer is overwritten, as
            // the group list is released below before it is replaced.
            MemFree(&u->account);
            u->account = StrDuplicateIntoPool(account, MemGetDefaultPoolId());
            // With this flag at 0 the answer depends on the mediaGroups list: "vault" keeps an
            // empty one and "red" gets the single entry "Red".
            u->allMediaGroups = 0;
            ObjRelease(&u->mediaGroups);
            ListO* groups = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
            if (strcmp(account, "red") == 0) {
                ObjStringO* red = ObjStringNew("Red");
                ListPushLastItemInternal(groups, reinterpret_cast<void**>(&red));
            }
            u->mediaGroups = groups;
            std::string form = hvtest::boxForm(password, account);
            // The user is added before the password is set, because the password call finds its
            // user by uid.
            if (!AudAddUser(nullptr, user) ||
                !AudSetUserPassword(nullptr, u->uid, nullptr, form.c_str(), form.c_str()))
                _exit(21);
            ObjRelease(&user);
        }
        _exit(0);
    }
};
// Constructing this object is what runs the seeding role; nothing else refers to it.
TargetsSeedRole gTargetsSeedRole;

// Set by the test before the probe runs, because note() appends to this path and the test reads
// the results back from it.
std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

// An empty list gives an empty string, which is why the expected "vault" line has two spaces after
// "groups".
std::string joined(ListO* list) {
    std::string out;
    for (const std::string& s : medtest::Strings(list))
        out += (out.empty() ? "" : ",") + s;
    return out;
}

/* targets - "groups G,.. labels L,.." of the user's answer, or what went wrong */
std::string targets(const char* account, const char* password) {
    void* cookie = nullptr;
    if (!AudValidateLogon(account, password, &cookie))
        return "no logon";
    hvtest::LogonChannel channel;
    // The result is kept so that the cookie can be released on both paths before the failure is
    // reported.
    bool recorded = channel.RecordLogon(cookie);
    ObjRelease(&cookie);
    if (!recorded)
        return "logon not recorded";
    // The handler is called directly on a request made over the logged-on channel, so the user is
    // known only by the logon recorded there. The answer is then read back from the same channel.
    MsgMessageO* message = channel.Request(MMGR_MEDIA_TARGETS_MSG, nullptr);
    MedMgrHandleMediaTargetsMsg(message);
    ObjRelease(&message);
    std::vector<hvtest::ChannelReply> replies = channel.Replies(1, 10000);
    if (replies.empty() || !ObjCheckType(replies[0].body, MEDMGR_MEDIA_TARGETS_MAGIC))
        return "no answer";
    auto* t = static_cast<MedMgrMediaTargetsO*>(replies[0].body);
    // A refusal is told apart from a successful answer with empty lists, which "vault"
    // legitimately gets for its groups.
    if (!t->success)
        return "failed";
    return "groups " + joined(t->groups) + " labels " + joined(t->labels);
}

// Four media decide the result: R1 in Red, B1 in Blue, N1 and N2 in no group. For "red", R1
// matches its group and N1 and N2 are open to everyone, while B1 is left out, giving "groups Red
// labels N1,N2,R1".
TEST(MedTargets, TheAuditorsGroupsOfTheUserChooseTheMedia) {
    hvtest::Machine machine(hvtest::AuditorMachine());
    gNotes = machine.home.file("probe.notes");
    mkdir(machine.home.file("db").c_str(), 0755);
    ASSERT_TRUE(hvtest::seed(machine.home.path()));
    // This program is started again in its seeding role, after seed() because it loads and extends
    // the existing users, and before the machine starts so that the auditor comes up with all of
    // them.
    ASSERT_EQ(hvtest::RunProgram("/usr/bin/env", {"HVHOME=" + machine.home.path(), "HVTEST_MEDTARGETS_SEED=1",
                                                  hvtest::SelfPath(), "--gtest_list_tests"})
                  .status,
              0);
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    ASSERT_TRUE(hvtest::AuditorStarted(machine.home.path()));

    ASSERT_EQ(hvtest::runProbe("Media targets probe",
                               [] {
                                   // The media manager's own auditor channel must be open before
                                   // targets() calls the handler. Status 30 marks a failed setup,
                                   // 31 a medium that could not be stored.
                                   if (!AudConnect(SysLocalMachineName()) || MedMgrRegisterKinds() != 1 ||
                                       MedDatabaseInitialize() != 1 ||
                                       !MsgChannelOpenInternal(&goMedMgrAuditor, MsgAuditorAddress(), nullptr,
                                                               nullptr, 1, 1, 1))
                                       return 30;
                                   for (auto [label, group] :
                                        {std::pair{"R1", "Red"}, std::pair{"B1", "Blue"}, std::pair{"N1", ""},
                                         std::pair{"N2", ""}}) {
                                       MedMgrMediaO* m = medtest::Media(medtest::newId(), label, group);
                                       if (MedDbNewMedia(m) != 1)
                                           return 31;
                                       ObjRelease(&m);
                                   }
                                   note("admin " + targets("admin", hvtest::kAdminPassword));
                                   note("vault " + targets("vault", kVaultPassword));
                                   note("red " + targets("red", kRedPassword));
                                   MedDatabaseRelease();
                                   return 0;
                               }),
              0)
        << hvtest::TraceTextIn(machine.home.path(), "medprobe");
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, ""),
              (std::vector<std::string>{"admin groups Blue,Red labels B1,N1,N2,R1",
                                        "vault groups  labels N1,N2", "red groups Red labels N1,N2,R1"}))
        << hvtest::TraceTextIn(machine.home.path(), "medprobe");
    EXPECT_TRUE(machine.Shutdown());
}

} // namespace
