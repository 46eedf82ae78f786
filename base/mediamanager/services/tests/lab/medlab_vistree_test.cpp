// The visible device tree of the media lab (a disk-file library of 2 drives, 20 slots, 2
// ports and 5 media on the real changer and device managers) asked for by the headless GUI
// script client through the real auditor: the tree holds the library once, each one-drive bay as
// one node and every slot and port that find shows in the library directory; labelled media
// show their label and a barcode that differs from it; the devices-only view shows no slot; a
// user without "MANAGE_DEVICES" gets action 0 and an empty tree; and a medium file moved by
// hand shows in its new slot after a rescan, under a higher change count.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "labgui.h"
#include "medialab.h"
#include "plugin/plggui.h"
#include "guiscript.h"

namespace {

using namespace std::chrono_literals;

/* A reply to an action, as the script client saw it. */
struct Tree {
    int32_t action = -1;
    int32_t count = -1;
    std::vector<std::string> nodes; /* "  " per level, then the node's text */
};

void* action(int32_t number, int32_t cookie = -1) {
    MedMgrDoActionO* body = nullptr;
    ObjCreate(&body, MedMgrDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    body->action = number;
    body->cookie = ObjIntegerNew(cookie);
    return body;
}

/* noteTree - "<tag> action A count C" and one "<tag> node TEXT" per node, indented by level */
void noteTree(const std::string& notes, const std::string& tag, void* body) {
    if (!ObjCheckType(body, PLUGIN_UPDATE_TREE_MAGIC)) {
        hvtest::AppendLine(notes, tag + " action none");
        return;
    }
    auto* update = static_cast<PluginUpdateTreeO*>(body);
    int32_t count = ObjCheckType(update->node, OBJ_INTEGER_MAGIC) ? ObjGetInteger(update->node) : -1;
    hvtest::AppendLine(notes,
                       tag + " action " + std::to_string(update->action) + " count " + std::to_string(count));
    std::function<void(TreeNodeO*, std::string)> walk = [&](TreeNodeO* n, std::string indent) {
        for (; n != nullptr; n = n->next) {
            hvtest::AppendLine(notes, tag + " node " + indent +
                                          hv::orNull(static_cast<GuiTreeDataO*>(n->object)->view.text));
            walk(n->firstChild, indent + "  ");
        }
    };
    walk(update->tree != nullptr ? update->tree->first : nullptr, "");
}

/* ask - the actions as the account, each reply noted under its tag; the second of a pair
 * of tags sends the change count the reply before it carried */
std::map<std::string, Tree>
ask(medialab::Lab& lab, const char* account, const char* password,
    const std::vector<std::pair<std::string, std::function<void*(void*)>>>& steps) {
    hvtest::GuiScript script;
    script.service = "Media Manager";
    script.notes = lab.notes;
    script.replies = lab.home;
    script.account = account;
    script.password = password;
    for (const auto& [tag, body] : steps) {
        hvtest::GuiScriptStep s(PLUGIN_DO_ACTION_MSG, body);
        const std::string notes = lab.notes, t = tag;
        s.seen = [notes, t](int32_t, void* b, int64_t) { noteTree(notes, t, b); };
        script.steps.push_back(s);
    }
    int pid = hvtest::StartChild([script] { return hvtest::RunGuiScript(script); });
    EXPECT_EQ(hvtest::WaitExit(pid, 90s), 0) << hvtest::ReadFile(lab.notes);
    std::map<std::string, Tree> out;
    for (const auto& [tag, body] : steps) {
        Tree t;
        for (const std::string& line : lab.Noted(tag, "action"))
            if (sscanf(line.c_str(), "%d count %d", &t.action, &t.count) != 2)
                t.action = -1;
        t.nodes = lab.Noted(tag, "node");
        out[tag] = t;
    }
    return out;
}

/* the cookie the last reply carried */
void* withCookieOf(void* last, int32_t number) {
    auto* update = static_cast<PluginUpdateTreeO*>(last);
    return action(number, ObjCheckType(last, PLUGIN_UPDATE_TREE_MAGIC) &&
                                  ObjCheckType(update->node, OBJ_INTEGER_MAGIC)
                              ? ObjGetInteger(update->node)
                              : -1);
}

/* the nodes whose text starts with the prefix, leading blanks dropped */
/* places - "slots/N" and "ports/N" for every slot and port node of the tree */
std::set<std::string> places(const Tree& t) {
    std::set<std::string> out;
    static const std::regex place("^ *(CLEANING )?(SLOT|PORT) +([0-9]+)");
    for (const std::string& n : t.nodes) {
        std::smatch m;
        if (std::regex_search(n, m, place))
            out.insert((m[2] == "SLOT" ? "slots/" : "ports/") + m[3].str());
    }
    return out;
}

/* the element directories find lists */
std::set<std::string> directories(const std::vector<std::string>& found) {
    std::set<std::string> out;
    for (const std::string& f : found)
        if (std::count(f.begin(), f.end(), '/') == 1 && f.rfind("drives/", 0) != 0)
            out.insert(f);
    return out;
}

std::string text(const Tree& t) {
    std::string s = "action " + std::to_string(t.action) + " count " + std::to_string(t.count) + "\n";
    for (const std::string& n : t.nodes)
        s += n + "\n";
    return s;
}

bool has(const Tree& t, const std::string& node) {
    return std::find(t.nodes.begin(), t.nodes.end(), node) != t.nodes.end();
}

TEST(MediaLabVisibleTree, TheTreeShowsWhatTheLibraryDirectoryHolds) {
    medialab::Lab lab(medialab::Standard());
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();
    ASSERT_TRUE(labgui::DrivesIdle(lab, 2)) << lab.Trace();

    std::map<std::string, Tree> admin = ask(lab, "admin", hvtest::kAdminPassword,
                                            {{"full", [](void*) { return action(1); }},
                                             {"again", [](void* last) { return withCookieOf(last, 1); }},
                                             {"devices", [](void*) { return action(10); }}});
    const Tree& full = admin["full"];
    ASSERT_EQ(full.action, 2) << hvtest::ReadFile(lab.notes);

    // One library node at the top, each one-drive bay one node under it without children.
    std::vector<std::string> top;
    for (const std::string& n : full.nodes)
        if (n[0] != ' ')
            top.push_back(n);
    EXPECT_EQ(top, std::vector<std::string>{"LIB (Online)"}) << text(full);
    EXPECT_EQ(std::vector<std::string>(full.nodes.begin() + 1, full.nodes.begin() + 3),
              (std::vector<std::string>{"  DRIVE 1 (Idle)", "  DRIVE 2 (Idle)"}))
        << text(full);

    // Every slot and port find shows, and no other.
    const std::vector<std::string> found = lab.Find();
    EXPECT_EQ(places(full), directories(found)) << text(full);
    EXPECT_EQ(directories(found).size(), 22u);

    // A label with a different barcode shows both; a barcode equal to the label adds nothing.
    EXPECT_TRUE(has(full, "  SLOT  1 : T1 (B1)")) << text(full);
    EXPECT_TRUE(has(full, "  SLOT  2 : T2")) << text(full);
    EXPECT_TRUE(has(full, "  SLOT  3 : BLANK (B3)")) << text(full);

    // The change count answers an unchanged tree; devices only shows no slot or port.
    EXPECT_EQ(admin["again"].action, 0);
    EXPECT_EQ(admin["again"].count, full.count);
    EXPECT_EQ(admin["again"].nodes, std::vector<std::string>{});
    EXPECT_EQ(admin["devices"].action, 2);
    EXPECT_EQ(admin["devices"].nodes, (std::vector<std::string>{"LIB", "  DRIVE 1", "  DRIVE 2"}));

    // Without "MANAGE_DEVICES": action 0 and an empty tree.
    std::map<std::string, Tree> ops =
        ask(lab, "ops", hvtest::kOpsPassword, {{"ops", [](void*) { return action(1); }}});
    EXPECT_EQ(ops["ops"].action, 0);
    EXPECT_EQ(ops["ops"].nodes, std::vector<std::string>{});

    // A medium file moved by hand: after the rescan the tree the GUI holds is out of date, and
    // the new one shows the medium where find does.
    ASSERT_TRUE(lab.MoveMedium("slots/3/B3", "slots/8"));
    ASSERT_TRUE(lab.Rescan()) << lab.Trace();
    const int32_t seen = full.count;
    std::map<std::string, Tree> after =
        ask(lab, "admin", hvtest::kAdminPassword, {{"after", [seen](void*) { return action(1, seen); }}});
    const Tree& moved = after["after"];
    EXPECT_EQ(moved.action, 2);
    EXPECT_GT(moved.count, full.count);
    EXPECT_TRUE(has(moved, "  SLOT  3")) << text(moved);
    EXPECT_TRUE(has(moved, "  SLOT  8 : BLANK (B3)")) << text(moved);
    EXPECT_EQ(places(moved), directories(lab.Find()));
}

} // namespace
