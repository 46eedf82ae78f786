// The restore browse tree's clients through the running hvmedmgr, asked by the GUI script client
// logged on to the real auditor: through the real GUI foreman and GUI proxy it asks for the
// media manager's browse interface, the proxy passes the logon on, and the script client
// expands the top of the tree. The administrator is shown every client with backups in the auditor's order;
// "desk", a member of the client group "Servers" only, is shown that group's clients, the
// other one missing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "clientgroupseed.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "database.h"
#include "database/records.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "medbrowse.h"
#include "medmgr.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "privseed.h"
#include "../../../tests/daemonlab.h"
#include "livegui.h"
#include "guiscript.h"
#include "../../../tests/catalogfixture.h"

namespace {

std::string gNotes;

/* The catalogue fixture's record builders. */
struct Records : cattest::CatalogTest {
    using CatalogTest::record;
    using CatalogTest::session;
};

/* seedBackups - one backup of each client in the home's media database, in a child */
int seedBackups(const std::string& home, const std::vector<std::string>& clients) {
    int pid = hvtest::StartChild([home, clients] {
        setenv("HVHOME", home.c_str(), 1);
        ContextInitialize();
        if (MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
            return 80;
        uint32_t job = 1;
        for (const std::string& client : clients) {
            /* Kept a year: the media manager's retirement check at start leaves it. */
            MedMgrBackupRecordO* b = Records::record(medtest::newId(), Records::session(job++, 1), {}, -1,
                                                     int32_t(time(nullptr)) + 365 * 86400);
            MemFree(&b->client);
            b->client = StrDuplicateIntoPool(client.c_str(), MemGetDefaultPoolId());
            b->pluginName = StrDuplicateIntoPool("Files", MemGetDefaultPoolId());
            b->date = int32_t(time(nullptr));
            int32_t record = 0;
            bool added = IndxAddObjectToTable(&record, MedDbTable(MEDDB_TABLE_BACKUP), b) == 1;
            ObjRelease(&b);
            if (!added)
                return 81;
        }
        MedDatabaseRelease();
        return 0;
    });
    return hvtest::WaitExit(pid, std::chrono::seconds(60));
}

/* topOfTree - the GUI's expansion of the tree's top: action 30 with an empty path */
void* topOfTree() {
    MedMgrDoActionO* body = nullptr;
    ObjCreate(&body, MedMgrDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    body->action = 30;
    body->path = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    GuiTreeDataO* node = MedMgrRestoreNewTreeData(0);
    node->view.value = MEDMGR_NODE_CLIENT;
    node->view.text = StrDuplicateIntoPool("Restore", MemGetDefaultPoolId());
    body->node = node;
    return body;
}

/* noteClients - "ACCOUNT clients A,B,..." of the tree answered, or the type of another answer */
void noteClients(const std::string& account, int32_t type, void* body) {
    auto* update = static_cast<PluginUpdateTreeO*>(body);
    if (type != PLUGIN_UPDATE_TREE_MSG || !ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC)) {
        hvtest::AppendLine(gNotes, account + " answered " + std::to_string(type));
        return;
    }
    std::string names;
    for (TreeNodeO* n = update->tree != nullptr ? update->tree->first : nullptr; n != nullptr; n = n->next) {
        auto* data = static_cast<GuiTreeDataO*>(n->object);
        names +=
            (names.empty() ? "" : ",") + std::string(data != nullptr ? hv::orNull(data->view.text) : "?");
    }
    hvtest::AppendLine(gNotes, account + " clients " + names);
}

TEST(MedBrowseLive, TheGuisLoggedOnChannelListsTheClientsTheAuditorLetsItsUserSeeInTheAuditorsOrder) {
    hvtest::MachineOptions options;
    options.configureExtra = "[Details]\nServer=TRUE\n";
    options.programs = daemonlab::Programs() + hvtest::GuiProxyStanza();
    options.procmgr = daemonlab::StartOfDay();
    hvtest::Machine machine(options);
    gNotes = machine.home.file("probe.notes");
    mkdir(machine.home.file("db").c_str(), 0700);
    ASSERT_TRUE(hvtest::seed(machine.home.path()));
    ASSERT_TRUE(hvtest::SeedClientGroup(machine.home.path()));
    ASSERT_EQ(seedBackups(machine.home.path(), {"gamma", "Beta", "alpha"}), 0);
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    ASSERT_TRUE(medtest::MediaManagerStarted(machine.home.path()));
    ASSERT_EQ(hvtest::runProbe("Client group probe",
                               [] {
                                   return hvtest::AssignClientToGroup("alpha", 1) &&
                                                  hvtest::AssignClientToGroup("gamma", 1)
                                              ? 0
                                              : 1;
                               }),
              0);
    for (auto [account, password] :
         {std::pair{"admin", hvtest::kAdminPassword}, std::pair{"desk", hvtest::kDeskPassword}}) {
        hvtest::GuiScriptStep step(PLUGIN_DO_ACTION_MSG, [](void*) { return topOfTree(); });
        step.seen = [who = std::string(account)](int32_t type, void* body, int64_t) {
            noteClients(who, type, body);
        };
        EXPECT_EQ(livegui::RunAs(machine.home.path(), gNotes, account, password, {step}), 0)
            << hvtest::ReadFile(gNotes);
    }
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "logon "), (std::vector<std::string>{"logon 1", "logon 1"}));
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "channel ").size(), 2u);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "admin clients "),
              (std::vector<std::string>{"admin clients alpha,Beta,gamma"}))
        << hvtest::ReadFile(gNotes) << hvtest::TraceTextIn(machine.home.path(), "hvmedmgr");
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "desk clients "),
              (std::vector<std::string>{"desk clients alpha,gamma"}));
    EXPECT_TRUE(machine.Shutdown());
}

} // namespace
