// The operator's look inside through the running hvmedmgr and the real auditor, played by the
// GUI script client as the administrator and as "ops" (VIEW_SETS only): the empty request
// queue, a media opened in the media tree (its node, then its status page in the window), a
// request that is no longer queued, and the refusals that "ops" gets, each still answered.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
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
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "privseed.h"
#include "livegui.h"
#include "guiscript.h"
#include "../../../tests/daemonlab.h"
#include "../../../tests/medfixture.h"

namespace {

std::string gNotes;

/* seedLibrary - a library with T1 in slot 1 and its Media record, in the home's media
 * database, in a child */
int seedLibrary(const std::string& home, const UniqueT& mid) {
    int pid = hvtest::StartChild([home, mid] {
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
        media->uMediaId = mid;
        media->lMediaStatus = MEDMGR_MEDIA_VALID;
        MedUtilSetItemOwnName(media, "T1");
        MedMgrMediaO* record = medtest::Media(mid, "T1");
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

GuiTreeDataO* treeData(int32_t type, const char* text, void* item) {
    GuiTreeDataO* data = nullptr;
    ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    data->view.value = type;
    data->view.text = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
    data->object2 = item;
    return data;
}

void* action(int32_t number, GuiTreeDataO* node = nullptr) {
    MedMgrDoActionO* body = nullptr;
    ObjCreate(&body, MedMgrDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    body->action = number;
    body->cookie = ObjIntegerNew(-1);
    body->node = node;
    return body;
}

/* note - "WHO TYPE" and what the reply shows: a screen's title, its tab titles and labels
 * outside them; a tree's action and node texts with their states */
void note(const std::string& who, int32_t type, void* body) {
    std::string line = who + " " + std::to_string(type);
    if (ObjCheckType(body, PLG_SCREEN_MAGIC)) {
        auto* screen = static_cast<PlgScreenO*>(body);
        line += std::string(" '") + hv::orNull(screen->title) + "'";
        std::function<void(TreeNodeO*)> walk = [&](TreeNodeO* n) {
            for (; n != nullptr; n = n->next) {
                auto* item = static_cast<ScreenItemO*>(n->object);
                if (item->type == PLG_ITEM_LABEL)
                    line += std::string(" '") + hv::orNull(static_cast<LabelO*>(item->typePart)->text) + "'";
                else if (item->type == PLG_ITEM_TAB_PAGE)
                    line +=
                        std::string(" [") + hv::orNull(static_cast<TabPageO*>(item->typePart)->label) + "]";
                else
                    walk(n->firstChild);
            }
        };
        walk(screen->tree != nullptr ? screen->tree->first : nullptr);
    } else if (ObjCheckType(body, PLUGIN_UPDATE_TREE_MAGIC)) {
        auto* update = static_cast<PluginUpdateTreeO*>(body);
        line += " action " + std::to_string(update->action);
        std::function<void(TreeNodeO*, std::string)> walk = [&](TreeNodeO* n, std::string indent) {
            for (; n != nullptr; n = n->next) {
                auto* d = static_cast<GuiTreeDataO*>(n->object);
                line += " |" + indent + hv::orNull(d->view.text) + " s" + std::to_string(d->integer);
                walk(n->firstChild, indent + ">");
            }
        };
        walk(update->tree != nullptr ? update->tree->first : nullptr, "");
    }
    hvtest::AppendLine(gNotes, line);
}

TEST(MedInfoLive, TheQueueAndTheMediaTreeAnswerTheOperatorAndRefuseWhoMayNotLook) {
    hvtest::MachineOptions options;
    options.configureExtra = "[Details]\nServer=TRUE\n";
    options.programs = daemonlab::Programs() + hvtest::GuiProxyStanza();
    options.procmgr = daemonlab::StartOfDay();
    hvtest::Machine machine(options);
    gNotes = machine.home.file("probe.notes");
    mkdir(machine.home.file("db").c_str(), 0700);
    ASSERT_TRUE(hvtest::seed(machine.home.path()));
    const UniqueT mid = medtest::newId();
    ASSERT_EQ(seedLibrary(machine.home.path(), mid), 0);
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    ASSERT_TRUE(medtest::MediaManagerStarted(machine.home.path()));

    auto step = [](const std::string& who, std::function<void*(void*)> body, int replies = 1) {
        hvtest::GuiScriptStep s(PLUGIN_DO_ACTION_MSG, std::move(body), replies);
        s.seen = [who](int32_t type, void* b, int64_t) { note(who, type, b); };
        return s;
    };
    auto media = [mid] { return treeData(MEDMGR_CLASS_TAPE_MEDIA, "T1", ObjUniqueNewInternal(&mid)); };
    auto request = [] { return treeData(1005300, "request", ObjIntegerNew(99)); };
    struct Account {
        const char* name;
        const char* password;
        std::vector<hvtest::GuiScriptStep> steps;
    };
    std::vector<hvtest::GuiScriptStep> admin = {
        step("admin", [](void*) { return action(21); }),
        step(
            "admin", [media](void*) { return action(55, media()); }, 2),
        step("admin", [request](void*) { return action(70, request()); }),
        step("admin", [request](void*) { return action(72, request()); }),
        /* an action without its node is not answered (the media lab's reply rules hold that) */
    };
    std::vector<hvtest::GuiScriptStep> ops = {
        step("ops", [request](void*) { return action(70, request()); }),
        step("ops", [media](void*) { return action(51, media()); }),
    };
    for (Account a :
         {Account{"admin", hvtest::kAdminPassword, admin}, Account{"ops", hvtest::kOpsPassword, ops}}) {
        EXPECT_EQ(livegui::RunAs(machine.home.path(), gNotes, a.name, a.password, a.steps), 0)
            << hvtest::ReadFile(gNotes);
    }
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "admin "),
              (std::vector<std::string>{
                  "admin 1706 action 2",
                  /* the library's changer manager is not there: its slots are cleared, so T1 is
                   * not in the device tree and has no library page */
                  "admin 1719 action 2 |T1 s0",
                  "admin 1718 'T1' [Details] [Statistics] [History]",
                  "admin 1717 'Media Request Status' 'Media request nolonger present'",
                  "admin 1717 'Put Media Request On Hold' 'Media request no longer present'",
              }))
        << hvtest::ReadFile(gNotes) << hvtest::TraceTextIn(machine.home.path(), "hvmedmgr");
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "ops "),
              (std::vector<std::string>{"ops 1717 'Media Request Status' 'Permission denied'",
                                        "ops 1718 'T1' 'Permission denied'"}))
        << hvtest::ReadFile(gNotes);
    EXPECT_TRUE(machine.Shutdown());
}

} // namespace
