// The offline toggle and the statistics reset on the media lab (a disk-file library of two
// one-drive bays on the real changer and device managers), asked by the GUI script client
// through the real auditor: taking the only drive of bay 1 offline takes the bay out of
// service, and it stays so after the machine is restarted while the drive of bay 2 comes
// back online (and a check of it is refused: it is in service); a reset over the library zeroes the
// statistics the Drives table shows; "ops", without "MANAGE_DEVICES", is refused and changes nothing.
// An accepted edit of drive 2's options has its device manager started again. Unmapping bay 2 after the
// operator's OK names it "DRIVE 2" again and its device manager exits, as the machine's processes show.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "medialab.h"
#include "medmethod.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "guiscript.h"

namespace {

using namespace std::chrono_literals;

UniqueT idOf(const std::string& hex) {
    UniqueT id{};
    for (size_t i = 0; i < sizeof id.bytes && 2 * i + 1 < hex.size(); ++i)
        id.bytes[i] = uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return id;
}

/* the action on the item: its path is the item's id, as the GUI's tree gives it */
void* action(int32_t number, const UniqueT& item) {
    MedMgrDoActionO* body = nullptr;
    ObjCreate(&body, MedMgrDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    body->action = number;
    body->cookie = ObjIntegerNew(-1);
    ListO* path = ListNewFromPool(0, MemGetDefaultPoolId());
    ObjUniqueO* u = ObjUniqueNewInternal(&item);
    ListPushLastItemInternal(path, reinterpret_cast<void**>(&u));
    body->path = path;
    return body;
}

/* noteScreen - "<tag> screen TITLE|TEXT" for a message screen, else "<tag> screen none" */
void noteScreen(const std::string& notes, const std::string& tag, void* body) {
    std::string line = "none";
    if (ObjCheckType(body, PLG_SCREEN_MAGIC)) {
        auto* screen = static_cast<PlgScreenO*>(body);
        auto* first = screen->tree != nullptr && screen->tree->first != nullptr
                          ? static_cast<ScreenItemO*>(screen->tree->first->object)
                          : nullptr;
        line = std::string(hv::orNull(screen->title)) + "|" +
               (first != nullptr && first->type == PLG_ITEM_LABEL
                    ? hv::orNull(static_cast<LabelO*>(first->typePart)->text)
                    : "");
    }
    hvtest::AppendLine(notes, tag + " screen " + line);
}

/* ask - the actions as the account; the message screen each was answered with, by tag */
std::map<std::string, std::string>
ask(medialab::Lab& lab, const char* account, const char* password,
    const std::vector<std::pair<std::string, std::function<void*()>>>& steps) {
    hvtest::GuiScript script = hvtest::GuiScriptFor("Media Manager", lab.notes, lab.home, account, password);
    for (const auto& [tag, body] : steps) {
        auto make = body;
        hvtest::GuiScriptStep s(PLUGIN_DO_ACTION_MSG, [make](void*) { return make(); });
        const std::string notes = lab.notes, t = tag;
        s.seen = [notes, t](int32_t, void* b, int64_t) { noteScreen(notes, t, b); };
        script.steps.push_back(s);
    }
    EXPECT_EQ(hvtest::PlayGuiScript(script), 0) << hvtest::ReadFile(lab.notes);
    std::map<std::string, std::string> out;
    for (const auto& [tag, body] : steps) {
        std::vector<std::string> seen = lab.Noted(tag, "screen");
        out[tag] = seen.empty() ? "no reply" : seen.back();
    }
    return out;
}

struct Drive {
    std::string id, bay, status, writeErrors, readErrors;
};

/* drives - the Drives table, by bay name */
std::map<std::string, Drive> drives(medialab::Lab& lab, const std::string& tag) {
    std::map<std::string, Drive> out;
    if (!lab.Fetch(tag, "Drives", {"DriveId", "bay", "status", "drivewriteerrors", "drivereaderrors"}))
        return out;
    for (const std::string& row : lab.Noted(tag, "row")) {
        std::vector<std::string> f;
        for (size_t at = 0, bar;; at = bar + 1) {
            bar = row.find('|', at);
            f.push_back(row.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
            if (bar == std::string::npos)
                break;
        }
        if (f.size() == 5)
            out[f[1]] = {f[0], f[1], f[2], f[3], f[4]};
    }
    return out;
}

/* seedStatistics - a used drive's statistics for every drive of the seeded tree */
void seedStatistics() {
    MedDevTreeWalkDrives(
        nullptr,
        [](void*, TreeNodeO* node) -> int32_t {
            auto* devFd = static_cast<DevMgrDevFdO*>(MedDevTreeItem(node)->oDevFd);
            MedMgrDriveStatsO* s = nullptr;
            ObjCreate(&s, MedMgrDriveStatsO, MEDMGR_DRIVE_STATS_MAGIC, MEDMGR_DRIVE_STATS_FORMAT,
                      MemGetDefaultPoolId());
            s->DriveName = medtest::dup(("testhost:" + std::string(devFd->pszName)).c_str());
            s->TotalDataWritten = 1 << 20;
            s->WriteErrors = 3;
            s->ReadErrors = 2;
            s->DateLastWritten = 1700000000;
            MediaDbAddDriveStatistics(s);
            ObjRelease(&s);
            return 1;
        },
        nullptr, MEDMGR_MASK_DRIVES);
}

TEST(MediaLabDeviceService, TheOnlyDriveOfABayTakesTheBayOfflineForGoodAndAResetZeroesStatistics) {
    medialab::Layout layout = medialab::Standard();
    layout.seedMore = seedStatistics;
    medialab::Lab lab(layout);
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();

    std::map<std::string, Drive> before;
    int round = 0;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            before = drives(lab, "B" + std::to_string(round++));
            return before.size() == 2 && before["DRIVE 1"].status == "Online" &&
                   before["DRIVE 2"].status == "Online";
        },
        90s))
        << hvtest::ReadFile(lab.notes);
    EXPECT_EQ(before["DRIVE 1"].writeErrors, "3");
    const UniqueT drive1 = idOf(before["DRIVE 1"].id), drive2 = idOf(before["DRIVE 2"].id);

    std::map<std::string, std::string> ops = ask(lab, "ops", hvtest::kOpsPassword,
                                                 {{"opsoff", [drive2] { return action(114, drive2); }},
                                                  {"opsreset", [drive2] { return action(111, drive2); }}});
    EXPECT_EQ(ops["opsoff"], "Online/Offline drive|Insufficient Privileges to online/offline drive");
    EXPECT_EQ(ops["opsreset"], "Reset drive statistics|User needs MANAGE_DEVICE privilege");

    std::map<std::string, std::string> admin = ask(lab, "admin", hvtest::kAdminPassword,
                                                   {{"off", [drive1] { return action(114, drive1); }},
                                                    {"reset", [drive2] { return action(111, drive2); }}});
    EXPECT_EQ(admin["off"], "Offline Drive|Offline single drive promoted to Offlining bay.");
    EXPECT_EQ(admin["reset"], "Reset drive statistics|Drive statistics reset.");

    std::map<std::string, Drive> after = drives(lab, "A");
    EXPECT_EQ(after["DRIVE 1"].status, "Offline") << hvtest::ReadFile(lab.notes);
    EXPECT_EQ(after["DRIVE 2"].status, "Online");
    EXPECT_EQ(after["DRIVE 1"].writeErrors, "3") << "the reset was asked for drive 2 only";
    EXPECT_EQ(after["DRIVE 2"].writeErrors, "0");
    EXPECT_EQ(after["DRIVE 2"].readErrors, "0");

    // Restarted, the media manager probes bay 2 again but leaves bay 1 out of service.
    ASSERT_TRUE(lab.machine->Shutdown());
    ASSERT_TRUE(lab.machine->Start());
    std::map<std::string, Drive> restarted;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            restarted = drives(lab, "R" + std::to_string(round++));
            return restarted["DRIVE 2"].status == "Online";
        },
        90s))
        << hvtest::ReadFile(lab.notes);
    EXPECT_EQ(restarted["DRIVE 1"].status, "Offline");

    // A drive in service needs no check.
    std::map<std::string, std::string> check =
        ask(lab, "admin", hvtest::kAdminPassword, {{"check", [drive2] { return action(40, drive2); }}});
    EXPECT_EQ(check["check"], "Check Device|Failed to check device");
    EXPECT_TRUE(lab.Trace().find("Offlining single drive, promoted to offlining bay") != std::string::npos);
}

/* bayId - the item id of the node of the visible tree whose text starts with the name */
bool bayId(void* tree, const std::string& name, UniqueT* out) {
    if (!ObjCheckType(tree, PLUGIN_UPDATE_TREE_MAGIC))
        return false;
    std::function<bool(TreeNodeO*)> walk = [&](TreeNodeO* n) {
        for (; n != nullptr; n = n->next) {
            auto* data = static_cast<GuiTreeDataO*>(n->object);
            if (std::string(hv::orNull(data->view.text)).rfind(name, 0) == 0 &&
                ObjCheckType(data->object2, OBJ_UNIQUE_MAGIC)) {
                memcpy(out->bytes, static_cast<ObjUniqueO*>(data->object2)->id, sizeof out->bytes);
                return true;
            }
            if (walk(n->firstChild))
                return true;
        }
        return false;
    };
    return walk(static_cast<PluginUpdateTreeO*>(tree)->tree->first);
}

/* startsAndStops - the media manager's trace lines on handler starts and unmaps, for a failure */
std::string startsAndStops(medialab::Lab& lab) {
    std::string out, line;
    std::istringstream trace(lab.Trace());
    while (std::getline(trace, line))
        if (line.find("nmap") != std::string::npos || line.find("GIVE_SERVICE") != std::string::npos ||
            line.find("Starting up device") != std::string::npos)
            out += line + "\n";
    return out;
}

/* devMgrs - the device managers of the machine that run (this process is their subreaper) */
size_t devMgrs(medialab::Lab&) {
    return hvtest::DescendantPids(hvtest::BuiltProgram("hvdevmgr")).size();
}

TEST(MediaLabDeviceService, UnmappingABayStopsItsDeviceManager) {
    medialab::Lab lab(medialab::Standard());
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return devMgrs(lab) == 2; }, 90s)) << lab.Trace().size();

    hvtest::GuiScript script =
        hvtest::GuiScriptFor("Media Manager", lab.notes, lab.home, "admin", hvtest::kAdminPassword);
    const std::string notes = lab.notes;
    hvtest::GuiScriptStep tree(PLUGIN_DO_ACTION_MSG, [](void*) {
        MedMgrDoActionO* body = nullptr;
        ObjCreate(&body, MedMgrDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
                  MemGetDefaultPoolId());
        body->action = 1;
        body->cookie = ObjIntegerNew(-1);
        return static_cast<void*>(body);
    });
    hvtest::GuiScriptStep unmap(PLUGIN_DO_ACTION_MSG, [notes](void* last) -> void* {
        UniqueT id{};
        if (!bayId(last, "DRIVE 2", &id))
            hvtest::AppendLine(notes, "unmap no bay");
        return action(104, id);
    });
    unmap.seen = [notes](int32_t type, void* b, int64_t) {
        hvtest::AppendLine(notes, "confirm type: " + std::to_string(type));
        (void)b;
    };
    hvtest::GuiScriptStep ok(
        PLUGIN_SCREEN_CALLBACK_MSG,
        [](void* last) {
            hvtest::GuiAnswer answer;
            answer.pressed = MEDMETHOD_TAG_OK;
            return hvtest::GuiScreenAnswer(last, answer);
        },
        2);
    ok.seen = [notes](int32_t, void* b, int64_t) { noteScreen(notes, "ok", b); };
    script.steps = {tree, unmap, ok};
    ASSERT_EQ(hvtest::PlayGuiScript(script), 0) << hvtest::ReadFile(lab.notes);
    EXPECT_EQ(hvtest::NotedOnce(lab.notes, "confirm type"), std::to_string(PLUGIN_DISPLAY_SCREEN_MSG));
    std::vector<std::string> screens = lab.Noted("ok", "screen");
    ASSERT_FALSE(screens.empty()) << hvtest::ReadFile(lab.notes);
    EXPECT_EQ(screens.back(), "Unmap Device|Drive successfully unmapped");

    EXPECT_TRUE(hvtest::WaitFor([&] { return devMgrs(lab) == 1; }, 60s)) << startsAndStops(lab);
    std::map<std::string, Drive> after = drives(lab, "U");
    EXPECT_EQ(after.count("DRIVE 2"), 1u) << hvtest::ReadFile(lab.notes);
    EXPECT_EQ(after["DRIVE 1"].status, "Online");
}

TEST(MediaLabDeviceService, AnAcceptedEditRestartsTheDrivesDeviceManager) {
    medialab::Lab lab(medialab::Standard());
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();
    std::map<std::string, Drive> before;
    int round = 0;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            before = drives(lab, "B" + std::to_string(round++));
            return before["DRIVE 1"].status == "Online" && before["DRIVE 2"].status == "Online" &&
                   devMgrs(lab) == 2;
        },
        90s));
    const std::vector<int> pids = hvtest::DescendantPids(hvtest::BuiltProgram("hvdevmgr"));
    const UniqueT drive2 = idOf(before["DRIVE 2"].id);

    hvtest::GuiScript script =
        hvtest::GuiScriptFor("Media Manager", lab.notes, lab.home, "admin", hvtest::kAdminPassword);
    const std::string notes = lab.notes;
    hvtest::GuiScriptStep edit(PLUGIN_DO_ACTION_MSG, [drive2](void*) { return action(60, drive2); });
    edit.seen = [notes](int32_t type, void*, int64_t) {
        hvtest::AppendLine(notes, "edit type: " + std::to_string(type));
    };
    hvtest::GuiScriptStep apply(
        PLUGIN_STANZA_SCREEN_CALLBACK_MSG,
        [](void* last) -> void* {
            PluginStanzaScreenCallbackO* body = nullptr;
            ObjCreate(&body, PluginStanzaScreenCallbackO, PLUGIN_STANZA_SCREEN_CALLBACK_MAGIC,
                      PLUGIN_STANZA_SCREEN_CALLBACK_FORMAT, MemGetDefaultPoolId());
            auto* screen = static_cast<PluginStanzaScreenO*>(last);
            body->stanzas = ObjCheckType(last, PLUGIN_STANZA_SCREEN_MAGIC) && screen->stanzas != nullptr
                                ? screen->stanzas
                                : ListNewFromPool(0, MemGetDefaultPoolId());
            if (body->stanzas == screen->stanzas)
                ObjIncRefCount(body->stanzas);
            StnzT* s = nullptr;
            StnzCreate(&s, "Drive", "Poll Empty Drive", 4);
            StnzSetKeywordFromString(&s, "Value", "30", 1);
            ObjStanzaO* o = ObjStanzaNew(s);
            ListPushLastItemInternal(body->stanzas, reinterpret_cast<void**>(&o));
            return body;
        },
        0);
    script.steps = {edit, apply};
    ASSERT_EQ(hvtest::PlayGuiScript(script), 0) << hvtest::ReadFile(lab.notes);
    EXPECT_EQ(hvtest::NotedOnce(lab.notes, "edit type"), std::to_string(PLUGIN_STANZA_SCREEN_MSG));

    // One of the two device managers ends and another takes its drive.
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            std::vector<int> now = hvtest::DescendantPids(hvtest::BuiltProgram("hvdevmgr"));
            size_t kept = 0;
            for (int p : now)
                kept += std::count(pids.begin(), pids.end(), p);
            return now.size() == 2 && kept == 1;
        },
        90s))
        << lab.Trace().size();
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return drives(lab, "A" + std::to_string(round++))["DRIVE 2"].status == "Online"; }, 90s));
}

} // namespace
