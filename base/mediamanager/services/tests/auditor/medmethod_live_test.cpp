// The GUI's actions through the running hvmedmgr and the real auditor, played by the headless
// GUI script client logged on as the administrator and as "ops" (VIEW_SETS only): numbers without a
// handler and Search get their message screens, a screen answer that no wait expects is
// closed and explained, the visible device tree is built for the administrator (the seeded
// library, whose changer manager is not there, shows as unavailable and its slots are
// cleared) and is empty for "ops", and the media tree lists the media of no group, or, with
// the auditor stopped, is refused with its reason.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "database.h"
#include "devtree.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "medmgr.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "privseed.h"
#include "livegui.h"
#include "guiscript.h"
#include "../../../tests/daemonlab.h"
#include "../../../tests/medfixture.h"

namespace {

std::string gNotes;

/* seedLibrary - a library with T1 (barcode B1) in slot 1 and a Media record of no group for
 * it, in the home's media database, in a child */
int seedLibrary(const std::string& home) {
    int pid = hvtest::StartChild([home] {
        setenv("HVHOME", home.c_str(), 1);
        ContextInitialize();
        if (MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
            return 80;
        DevMgrDevFdO* fd = medtest::DevFd("LIB", "testhost", "Changer Manager", 5);
        TreeNodeO* lib = nullptr;
        if (MedDevTreeChangerNew(&lib, fd, "LIB", MEDMGR_CLASS_TAPE_MEDIA) != 1)
            return 81;
        ObjRelease(&fd);
        MedDevTreeBaysGroupNew(lib);
        MedDevTreeSlotsGroupNew(lib);
        MedDevTreePortsGroupNew(lib);
        TreeNodeO* slot = nullptr;
        if (MedDevTreeSlotNodeCreate(&slot, lib, 1, 1001, MEDMGR_CLASS_TAPE_MEDIA, 1, -1, 3,
                                     MEDMGR_BARCODE_NONE, nullptr, 0, 0) != 1)
            return 82;
        MedMgrItemO* media = MedDevTreeItem(slot->firstChild);
        media->uMediaId = medtest::newId();
        media->lMediaStatus = MEDMGR_MEDIA_VALID;
        MedUtilSetItemOwnName(media, "T1");
        MedUtilSetItemText(media, "B1");
        MedMgrMediaO* record = medtest::Media(media->uMediaId, "T1");
        if (MedDbNewMedia(record) != 1)
            return 83;
        ObjRelease(&record);
        if (MedDevTreeSaveSystemState() != 1)
            return 84;
        MedDatabaseRelease();
        return 0;
    });
    return hvtest::WaitExit(pid, std::chrono::seconds(60));
}

void* action(int32_t number, int32_t cookie = -1) {
    MedMgrDoActionO* body = nullptr;
    ObjCreate(&body, MedMgrDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    body->action = number;
    body->cookie = ObjIntegerNew(cookie);
    return body;
}

void* strayAnswer() {
    PluginScreenCallbackO* body = nullptr;
    ObjCreate(&body, PluginScreenCallbackO, PLUGIN_SCREEN_CALLBACK_MAGIC, PLUGIN_SCREEN_CALLBACK_FORMAT,
              MemGetDefaultPoolId());
    body->value = 7;
    return body;
}

/* note - "WHO TYPE" and what the reply shows: a screen's title and first label, a tree's
 * action and node texts */
void note(const std::string& who, int32_t type, void* body) {
    std::string line = who + " " + std::to_string(type);
    if (ObjCheckType(body, PLG_SCREEN_MAGIC)) {
        auto* screen = static_cast<PlgScreenO*>(body);
        line += std::string(" '") + hv::orNull(screen->title) + "'";
        for (TreeNodeO* n = screen->tree != nullptr ? screen->tree->first : nullptr; n != nullptr;
             n = n->next) {
            auto* item = static_cast<ScreenItemO*>(n->object);
            if (item->type == PLG_ITEM_LABEL) {
                line += std::string(" '") + hv::orNull(static_cast<LabelO*>(item->typePart)->text) + "'";
                break;
            }
        }
    } else if (ObjCheckType(body, OBJ_STRING_MAGIC)) {
        line += std::string(" '") + hv::orNull(ObjGetString(body)) + "'";
    } else if (ObjCheckType(body, PLUGIN_UPDATE_TREE_MAGIC)) {
        auto* update = static_cast<PluginUpdateTreeO*>(body);
        line += " action " + std::to_string(update->action);
        std::function<void(TreeNodeO*)> walk = [&](TreeNodeO* n) {
            for (; n != nullptr; n = n->next) {
                line += std::string(" |") + hv::orNull(static_cast<GuiTreeDataO*>(n->object)->view.text);
                walk(n->firstChild);
            }
        };
        walk(update->tree != nullptr ? update->tree->first : nullptr);
    }
    hvtest::AppendLine(gNotes, line);
}

TEST(MedMethodLive, TheGuisActionsAreAnsweredByTheirHandlersAndTheUsersPrivileges) {
    hvtest::MachineOptions options;
    options.configureExtra = "[Details]\nServer=TRUE\n";
    options.programs = daemonlab::Programs() + hvtest::GuiProxyStanza();
    options.procmgr = daemonlab::StartOfDay();
    hvtest::Machine machine(options);
    gNotes = machine.home.file("probe.notes");
    mkdir(machine.home.file("db").c_str(), 0700);
    ASSERT_TRUE(hvtest::seed(machine.home.path()));
    ASSERT_EQ(seedLibrary(machine.home.path()), 0);
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    ASSERT_TRUE(medtest::MediaManagerStarted(machine.home.path()));
    struct Account {
        const char* name;
        const char* password;
        std::vector<hvtest::GuiScriptStep> steps;
    };
    auto step = [](const std::string& who, std::function<void*(void*)> body, int replies = 1) {
        hvtest::GuiScriptStep s(PLUGIN_DO_ACTION_MSG, std::move(body), replies);
        s.seen = [who](int32_t type, void* b, int64_t) { note(who, type, b); };
        return s;
    };
    std::vector<hvtest::GuiScriptStep> admin = {
        step("admin", [](void*) { return action(118); }),
        step("admin", [](void*) { return action(82); }),
        step(
            "admin", [](void*) { return strayAnswer(); }, 2),
        step("admin", [](void*) { return action(1); }),
        step("admin", [](void*) { return action(50); }),
    };
    admin[2].type = PLUGIN_SCREEN_CALLBACK_MSG;
    for (Account a : {Account{"admin", hvtest::kAdminPassword, admin},
                      Account{"ops", hvtest::kOpsPassword, {step("ops", [](void*) { return action(1); })}}}) {
        EXPECT_EQ(livegui::RunAs(machine.home.path(), gNotes, a.name, a.password, a.steps), 0)
            << hvtest::ReadFile(gNotes);
    }
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "admin "),
              (std::vector<std::string>{
                  "admin 1717 'Media Manager' 'Unknown Method'",
                  "admin 1717 'Search' 'Index unavailable'",
                  "admin 1710",
                  "admin 1717 'Unknown Callback' 'Callback from unknown source'",
                  "admin 1706 action 2 |LIB (Unavailable)",
                  "admin 1706 action 2 |T1",
              }))
        << hvtest::ReadFile(gNotes) << hvtest::TraceTextIn(machine.home.path(), "hvmedmgr");
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "ops "), (std::vector<std::string>{"ops 1706 action 0"}));

    /* The auditor stops after the logon: the media tree is refused, and still answered. */
    hvtest::GuiScript late;
    late.service = "Media Manager";
    late.notes = gNotes;
    late.replies = machine.home.path();
    late.account = "admin";
    late.password = hvtest::kAdminPassword;
    hvtest::GuiScriptStep fifty = step("late", [](void*) { return action(50); });
    fifty.cue = "auditor stopped";
    late.steps = {fifty};
    int pid = hvtest::StartChild([late] { return hvtest::RunGuiScript(late); });
    /* the third run's logon done and its channel to the media manager up */
    ASSERT_TRUE(hvtest::WaitFor([] { return hvtest::LinesStartingWith(gNotes, "channel ").size() == 3; },
                                std::chrono::seconds(60)));
    std::vector<int> auditors = hvtest::DescendantPids(hvtest::BuiltProgram("hvavp"));
    ASSERT_EQ(auditors.size(), 1u);
    ASSERT_EQ(kill(auditors[0], SIGSTOP), 0);
    hvtest::AppendLine(gNotes, "auditor stopped");
    EXPECT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(90)), 0) << hvtest::ReadFile(gNotes);
    kill(auditors[0], SIGCONT);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "late "),
              (std::vector<std::string>{"late 1715 'Failed to get root nodes for media tree'"}));
    EXPECT_TRUE(machine.Shutdown());
}

} // namespace
