// The restore browse tree's clients as the real auditor filters them for the GUI's logon: the
// administrator sees every client with backups, in the auditor's order; "desk", a member of
// the client group "Servers" only, sees the clients of that group and no other, and gets no
// answer for a client outside it. The media manager asks on its channel to the auditor, as
// the daemon does.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "auditor.h"
#include "auditor/audconnect.h"
#include "auditor/audlogon.h"
#include "clientgroups.h"
#include "core/context.h"
#include "core/msgbase.h"
#include "core/msgconnect.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "database.h"
#include "database/records.h"
#include "hvmachine.h"
#include "logonchannel.h"
#include "medbrowse.h"
#include "medmgr.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "clientgroupseed.h"
#include "privseed.h"
#include "../../../tests/medfixture.h"

namespace {

using hvtest::kDeskPassword;

// Set by the test before the probe starts. The probe's lambda captures nothing, so it reaches the
// path through this variable.
std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* expand - the names listed below the path for the logon, or "no answer" */
std::string expand(hvtest::LogonChannel& channel, const std::vector<std::string>& path) {
    MedMgrDoActionO* body = nullptr;
    ObjCreate(&body, MedMgrDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    // Action 30 is the GUI's expansion of a tree node. The path says which node, and an empty list
    // means the top.
    body->action = 30;
    ListO* names = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const std::string& name : path) {
        ObjStringO* s = ObjStringNew(name.c_str());
        ListPushLastItemInternal(names, reinterpret_cast<void**>(&s));
    }
    body->path = names;
    // The node always carries the client kind. Its text follows the path: "Restore" for the top,
    // otherwise the last name, so {"Beta"} gives a node called "Beta".
    GuiTreeDataO* node = MedMgrRestoreNewTreeData(0);
    node->view.value = MEDMGR_NODE_CLIENT;
    node->view.text =
        StrDuplicateIntoPool(path.empty() ? "Restore" : path.back().c_str(), MemGetDefaultPoolId());
    body->node = node;
    // Only an expansion below the top carries a filter. At the top the qualifier stays as
    // ObjCreate left it.
    if (!path.empty()) {
        RestoreFilterO* filter = nullptr;
        ObjCreate(&filter, RestoreFilterO, RESTORE_FILTER_MAGIC, RESTORE_FILTER_FORMAT,
                  MemGetDefaultPoolId());
        filter->lView = 1;
        filter->lFrom = -1;
        filter->lTo = -1;
        body->qualifier = filter;
    }
    MsgMessageO* message = channel.Request(PLUGIN_DO_ACTION_MSG, body);
    // The local reference goes before the handler runs, so from here on the body may be reached
    // only through message->body.
    ObjRelease(&body);
    MedMgrRestoreDoAction(static_cast<MedMgrDoActionO*>(message->body), message);
    ObjRelease(&message);
    // The handler is called directly, but its answer still travels over the channel and is
    // collected here. The expansion expected to stay unanswered has a path, so it gets the shorter
    // limit.
    std::vector<hvtest::ChannelReply> replies = channel.Replies(1, path.empty() ? 15000 : 3000);
    // Silence and a body of another type give the same text. An update without a tree is
    // different: it gives an empty list of names.
    if (replies.empty() || !ObjCheckType(replies[0].body, PLUGIN_UPDATE_TREE_MAGIC))
        return "no answer";
    auto* update = static_cast<PluginUpdateTreeO*>(replies[0].body);
    std::string out;
    TreeNodeO* first = update->tree != nullptr ? update->tree->first : nullptr;
    // For the top the names are the roots of the answered tree. For a path the first root stands
    // for the expanded node and the names are its children, so {"Beta"} yields "Files" and not
    // "Beta".
    for (TreeNodeO* n = path.empty() ? first : (first != nullptr ? first->firstChild : nullptr); n != nullptr;
         n = n->next)
        out += (out.empty() ? "" : ",") +
               std::string(hv::orNull(static_cast<GuiTreeDataO*>(n->object)->view.text));
    return out;
}

/* store - a backup of the client, stored in the probe's media database */
bool store(const char* client) {
    MedMgrBackupRecordO* b = medtest::Backup(medtest::newId(), {medtest::newId()});
    // The fixture has already filled in a client name, which must be freed before the pointer is
    // overwritten.
    MemFree(&b->client);
    b->client = StrDuplicateIntoPool(client, MemGetDefaultPoolId());
    // This is the name that the expansion of a client lists, hence the expected line "admin Beta
    // Files".
    b->pluginName = StrDuplicateIntoPool("Files", MemGetDefaultPoolId());
    b->date = int32_t(time(nullptr));
    int32_t record = 0;
    // Only a return of 1 counts as stored. The record is released either way, because the caller
    // needs just the outcome.
    bool added = IndxAddObjectToTable(&record, MedDbTable(MEDDB_TABLE_BACKUP), b) == 1;
    ObjRelease(&b);
    return added;
}

// Accounts and the client group are seeded before the machine starts, and the probe runs only once
// the auditor is up. The group's members and the backups are added inside the probe.
TEST(MedBrowseAuditor, TheClientsOfTheTreeAreThoseTheAuditorLetsTheLogonSee) {
    hvtest::Machine machine(hvtest::AuditorMachine());
    gNotes = machine.home.file("probe.notes");
    mkdir(machine.home.file("db").c_str(), 0755);
    ASSERT_TRUE(hvtest::seed(machine.home.path()));
    ASSERT_TRUE(hvtest::SeedClientGroup(machine.home.path()));
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    ASSERT_TRUE(hvtest::AuditorStarted(machine.home.path()));

    // Each group of steps in the probe has its own exit code from 30 to 34, so a failed comparison
    // with 0 tells which one stopped it.
    ASSERT_EQ(hvtest::runProbe("Restore browse probe",
                               [] {
                                   // The order matters: the record kinds are registered before the
                                   // database opens, and the auditor channel must be open before
                                   // the first expansion asks about a client.
                                   if (!AudConnect(SysLocalMachineName()) || MedMgrRegisterKinds() != 1 ||
                                       MedDatabaseInitialize() != 1 ||
                                       !MsgChannelOpenInternal(&goMedMgrAuditor, MsgAuditorAddress(), nullptr,
                                                               nullptr, 1, 1, 1))
                                       return 30;
                                   // Beta is left out of the group on purpose: it has a backup
                                   // like the others, so only the auditor's judgement can hide it
                                   // from "desk".
                                   if (!hvtest::AssignClientToGroup("alpha", 1) ||
                                       !hvtest::AssignClientToGroup("gamma", 1))
                                       return 31;
                                   // The mixed case shows the ordering: by byte value "Beta" would
                                   // come first ('B' is 66, 'a' is 97), while the expected list is
                                   // alpha,Beta,gamma.
                                   for (const char* client : {"alpha", "Beta", "gamma"})
                                       if (!store(client))
                                           return 32;
                                   for (auto [account, password] :
                                        {std::pair{"admin", hvtest::kAdminPassword},
                                         std::pair{"desk", kDeskPassword}}) {
                                       void* cookie = nullptr;
                                       if (!AudValidateLogon(account, password, &cookie))
                                           return 33;
                                       // A new channel for each account keeps the second account's
                                       // requests from being judged by the first one's logon.
                                       hvtest::LogonChannel channel;
                                       bool recorded = channel.RecordLogon(cookie);
                                       // Released before the result is looked at, so the failing
                                       // path gives the cookie up too.
                                       ObjRelease(&cookie);
                                       if (!recorded)
                                           return 34;
                                       note(std::string(account) + " clients " + expand(channel, {}));
                                       note(std::string(account) + " Beta " + expand(channel, {"Beta"}));
                                   }
                                   MedDatabaseRelease();
                                   return 0;
                               }),
              0)
        << hvtest::TraceTextIn(machine.home.path(), "medprobe");
    // Two lines for each account, in the order of the loop. For "desk" the list omits Beta, and
    // asking for Beta by name gets no answer either.
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, ""),
              (std::vector<std::string>{"admin clients alpha,Beta,gamma", "admin Beta Files",
                                        "desk clients alpha,gamma", "desk Beta no answer"}))
        << hvtest::TraceTextIn(machine.home.path(), "medprobe");
    EXPECT_TRUE(machine.Shutdown());
}

} // namespace
