// The operator's media moves on the media lab (a disk-file library of 2 drives, 20 slots and
// 2 entry/exit ports on the real changer and device managers), asked by the GUI script client
// through the real auditor and judged by what find shows in the library directory: export
// puts the medium of slot 3 into the first port and a later export skips that port now that
// it holds a medium; import brings a port's medium into the first free slot without a
// screen; load puts a slot's medium into a drive and unload brings it home; move names its
// destination by logical or physical number. An open door refuses the library's moves and
// the port, once open, is closed at once without a type screen; a user without the
// privileges has nothing queued. In a mixed-media library import asks for the
// type and puts the medium into a slot of that type, and cancelling the "Close Entry/Exit
// Port" screen leaves the port open.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>

#include "labgui.h"
#include "logread.h"

namespace {

using namespace std::chrono_literals;
using labgui::Answer;
using labgui::On;
using labgui::Pressed;
using labgui::Typed;

bool shows(medialab::Lab& lab, const std::string& path) {
    const std::vector<std::string> found = lab.Find();
    return std::find(found.begin(), found.end(), path) != found.end();
}

std::string listing(medialab::Lab& lab) {
    std::string s;
    for (const std::string& f : lab.Find())
        s += f + "\n";
    return s;
}

/* waitFound - find shows the path within the deadline */
bool waitFound(medialab::Lab& lab, const std::string& path) {
    return hvtest::WaitFor([&] { return shows(lab, path); }, 60s);
}

/* the drive directory holding the barcode, "" for none */
std::string driveHolding(medialab::Lab& lab, const std::string& barcode) {
    for (const std::string& f : lab.Find())
        if (f.rfind("drives/", 0) == 0 && f.size() > barcode.size() &&
            f.compare(f.size() - barcode.size() - 1, std::string::npos, "/" + barcode) == 0)
            return f.substr(7, f.find('/', 7) - 7);
    return "";
}

/* waitLibrary - the library's node shows the state within the deadline; the last tree seen
 * goes to the failure's text */
::testing::AssertionResult waitLibrary(medialab::Lab& lab, const std::string& state) {
    int run = 0;
    std::string last;
    bool seen = hvtest::WaitFor(
        [&] {
            labgui::Replies r = labgui::Play(lab, "admin", hvtest::kAdminPassword, {labgui::Tree("t")},
                                             "w" + state.substr(0, 4) + std::to_string(run++));
            last = labgui::Dump(r);
            if (r["t"].empty())
                return false;
            /* the library's state as the tree shows it, compared ignoring case */
            for (const std::string& n : r["t"][0].nodes)
                if (strcasecmp(n.c_str(), ("LIB (" + state + ")").c_str()) == 0)
                    return true;
            return false;
        },
        60s);
    if (seen)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no 'LIB (" << state << ")' in " << last;
}

Typed slotNumber(const std::string& typed, int32_t radio) {
    Typed t = Pressed(7);
    t.answer.texts = {{53, typed}};
    t.radio = radio;
    return t;
}

medialab::Layout logged() {
    medialab::Layout layout = medialab::Standard();
    layout.logDaemon = true;
    return layout;
}

TEST(MediaLabMoves, ExportImportLoadUnloadAndMoveAsFindShowsThem) {
    medialab::Lab lab(logged());
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();
    const char* admin = "admin";
    const std::string password = hvtest::kAdminPassword;

    // A user without the privileges: refused, nothing queued.
    const std::vector<std::string> before = lab.Find();
    labgui::Replies ops =
        labgui::Play(lab, "ops", hvtest::kOpsPassword,
                     {On("unload", 8, ""), On("export", 16, ""), On("import", 19, "")}, "ops");
    for (const char* tag : {"unload", "export", "import"}) {
        ASSERT_EQ(ops[tag].size(), 1u) << labgui::Dump(ops);
        EXPECT_EQ(ops[tag][0].Text(), "Permission denied") << tag;
    }
    EXPECT_EQ(lab.Find(), before);

    // Export: slot 3's medium to the first port; the empty tree update answers.
    labgui::Replies r =
        labgui::Play(lab, admin, password.c_str(), {labgui::Tree("tree"), On("export", 16, "SLOT  3")}, "1");
    ASSERT_EQ(r["export"].size(), 1u) << labgui::Dump(r);
    EXPECT_EQ(r["export"][0].type, PLUGIN_UPDATE_TREE_MSG) << labgui::Dump(r);
    EXPECT_EQ(r["export"][0].treeAction, 0);
    ASSERT_TRUE(waitFound(lab, "ports/1/B3")) << listing(lab) << lab.Trace();
    EXPECT_FALSE(shows(lab, "slots/3/B3"));
    EXPECT_TRUE(hvtest::WaitForLoggedId(lab.home, 100322));
    EXPECT_NE(hvtest::TraceTextIn(lab.home, "hvavp").find("Will raise event 'Export'"), std::string::npos);

    // A port that holds a medium is not chosen again.
    r = labgui::Play(lab, admin, password.c_str(), {labgui::Tree("tree"), On("export", 16, "SLOT  4")}, "2");
    ASSERT_TRUE(waitFound(lab, "ports/2/B4")) << listing(lab) << lab.Trace();
    EXPECT_TRUE(shows(lab, "ports/1/B3"));

    // Import: the first port with a medium into the first free slot (3), no screen.
    r = labgui::Play(lab, admin, password.c_str(), {labgui::Tree("tree"), On("import", 19, "LIB")}, "3");
    ASSERT_EQ(r["import"].size(), 1u) << labgui::Dump(r);
    EXPECT_EQ(r["import"][0].type, PLUGIN_UPDATE_TREE_MSG) << labgui::Dump(r);
    ASSERT_TRUE(waitFound(lab, "slots/3/B3")) << listing(lab) << lab.Trace();
    EXPECT_TRUE(hvtest::WaitForLoggedId(lab.home, 100314));

    // Load: slot 1's medium into a drive the media manager picks; unload brings it home.
    r = labgui::Play(lab, admin, password.c_str(), {labgui::Tree("tree"), On("load", 41, "SLOT  1")}, "4");
    ASSERT_EQ(r["load"].size(), 1u) << labgui::Dump(r);
    EXPECT_EQ(r["load"][0].type, PLUGIN_UPDATE_TREE_MSG) << labgui::Dump(r);
    ASSERT_TRUE(hvtest::WaitFor([&] { return !driveHolding(lab, "B1").empty(); }, 60s)) << listing(lab);
    const std::string drive = driveHolding(lab, "B1");
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            labgui::Replies t = labgui::Play(lab, admin, password.c_str(), {labgui::Tree("t")}, "idle");
            return !t["t"].empty() && labgui::Has(t["t"][0], "DRIVE " + drive + " (Idle)");
        },
        60s));
    r = labgui::Play(lab, admin, password.c_str(), {labgui::Tree("tree"), On("unload", 8, "DRIVE " + drive)},
                     "5");
    ASSERT_EQ(r["unload"].size(), 1u) << labgui::Dump(r);
    EXPECT_EQ(r["unload"][0].type, PLUGIN_UPDATE_TREE_MSG) << labgui::Dump(r);
    ASSERT_TRUE(waitFound(lab, "slots/1/B1")) << listing(lab) << lab.Trace();

    // Move: its own slot is full; physical number 9 is slot 10 (a disk-file slot n sits at
    // element n - 1).
    r = labgui::Play(lab, admin, password.c_str(),
                     {labgui::Tree("tree"), On("move", 42, "SLOT  2"), Answer("own", slotNumber("2", 51), 2),
                      On("move2", 42, "SLOT  2"), Answer("physical", slotNumber("9", 52))},
                     "6");
    const std::string d = labgui::Dump(r);
    ASSERT_EQ(r["move"].size(), 1u) << d;
    EXPECT_EQ(r["move"][0].type, PLUGIN_DISPLAY_SCREEN_MSG) << d;
    ASSERT_NE(r["move"][0].ByTag(51), nullptr) << d;
    EXPECT_EQ(r["move"][0].ByTag(51)->value, "Logical Slot=1") << d;
    EXPECT_EQ(r["move"][0].ByTag(52)->value, "Physical Slot=0") << d;
    ASSERT_EQ(r["own"].size(), 2u) << d;
    EXPECT_EQ(r["own"][1].title, "Move Media") << d;
    EXPECT_EQ(r["own"][1].Text(), "Destination is full") << d;
    ASSERT_TRUE(waitFound(lab, "slots/10/T2")) << listing(lab) << lab.Trace();
    EXPECT_FALSE(shows(lab, "slots/2/T2"));
}

TEST(MediaLabMoves, AnOpenDoorRefusesMovesAndThePortClosesAtOnceWithoutTypes) {
    medialab::Lab lab(logged());
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();
    const std::string password = hvtest::kAdminPassword;

    labgui::Replies r =
        labgui::Play(lab, "admin", password.c_str(),
                     {labgui::Tree("tree"), On("closed", 15, "LIB"), On("open", 12, "LIB")}, "1");
    ASSERT_EQ(r["closed"].size(), 1u) << labgui::Dump(r);
    EXPECT_EQ(r["closed"][0].title, "Close Entry/Exit Port") << labgui::Dump(r);
    EXPECT_EQ(r["closed"][0].Text(), "Entry/Exit Port already closed") << labgui::Dump(r);
    EXPECT_EQ(r["open"][0].type, PLUGIN_UPDATE_TREE_MSG) << labgui::Dump(r);
    ASSERT_TRUE(waitLibrary(lab, "Door Open")) << lab.Trace();
    EXPECT_TRUE(hvtest::WaitForLoggedId(lab.home, 100315));

    // The open door took the library's slots out of the tree until its next inventory: the
    // library itself refuses the import, and nothing moves.
    const std::vector<std::string> before = lab.Find();
    r = labgui::Play(lab, "admin", password.c_str(), {labgui::Tree("tree"), On("import", 19, "LIB")}, "2");
    ASSERT_EQ(r["import"].size(), 1u) << labgui::Dump(r);
    EXPECT_EQ(r["import"][0].Text(), "Library busy, cannot move media") << labgui::Dump(r);
    EXPECT_EQ(lab.Find(), before);

    r = labgui::Play(lab, "admin", password.c_str(), {labgui::Tree("tree"), On("close", 13, "LIB")}, "3");
    ASSERT_TRUE(waitLibrary(lab, "Online")) << lab.Trace();

    // The port: open, then closed at once (no mixed-media list) with the close request sent.
    r = labgui::Play(lab, "admin", password.c_str(), {labgui::Tree("tree"), On("openport", 14, "LIB")}, "4");
    EXPECT_EQ(r["openport"][0].type, PLUGIN_UPDATE_TREE_MSG) << labgui::Dump(r);
    ASSERT_TRUE(waitLibrary(lab, "Entry/Exit Port Open")) << lab.Trace();
    r = labgui::Play(lab, "admin", password.c_str(), {labgui::Tree("tree"), On("closeport", 15, "LIB")}, "5");
    ASSERT_EQ(r["closeport"].size(), 1u) << labgui::Dump(r);
    EXPECT_EQ(r["closeport"][0].type, PLUGIN_UPDATE_TREE_MSG) << labgui::Dump(r);
    EXPECT_TRUE(hvtest::WaitForLoggedId(lab.home, 100319));
    EXPECT_TRUE(hvtest::WaitForLoggedId(lab.home, 100320));
    ASSERT_TRUE(waitLibrary(lab, "Online")) << lab.Trace();
}

medialab::Layout mixedLayout() {
    medialab::Layout layout = logged();
    layout.libraryOptions = {{"Mixed Media", "DriveTypes", "dx = alpha, beta"},
                             {"Mixed Media", "Slots", "alpha = 1-10; beta = 11-20"},
                             {"Mixed Media", "Drives", "dx = 1-2"}};
    return layout;
}

TEST(MediaLabMoves, AMixedMediaLibraryAsksForTheTypeOfTheMediaInItsPort) {
    medialab::Lab lab(mixedLayout());
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();
    const std::string password = hvtest::kAdminPassword;

    labgui::Replies r = labgui::Play(lab, "admin", password.c_str(),
                                     {labgui::Tree("tree"), On("export", 16, "SLOT  3")}, "1");
    ASSERT_TRUE(waitFound(lab, "ports/1/B3")) << listing(lab) << lab.Trace();

    // Import: the "Media Type" screen lists the library's types; no type chosen is refused
    // and ends the wait; "beta" puts the medium into the first free beta slot, 11.
    Typed none = Pressed(7);
    none.combos = {{54, ""}};
    Typed beta = Pressed(7);
    beta.combos = {{54, "beta"}};
    r = labgui::Play(lab, "admin", password.c_str(),
                     {labgui::Tree("tree"), On("import", 19, "LIB", 2), Answer("none", none, 2),
                      On("import2", 19, "LIB", 2), Answer("beta", beta)},
                     "2");
    const std::string d = labgui::Dump(r);
    ASSERT_EQ(r["import"].size(), 2u) << d;
    EXPECT_EQ(r["import"][0].type, PLUGIN_DISPLAY_SCREEN_MSG) << d;
    EXPECT_EQ(r["import"][0].title, "Import Media") << d;
    std::vector<std::string> entries;
    for (const labgui::Item& i : r["import"][0].items)
        if (i.type == PLG_ITEM_COMBO_ITEM)
            entries.push_back(i.value);
    EXPECT_EQ(entries, (std::vector<std::string>{"alpha", "beta"})) << d;
    EXPECT_EQ(r["import"][1].type, PLUGIN_UPDATE_TREE_MSG) << d;
    ASSERT_EQ(r["none"].size(), 2u) << d;
    EXPECT_EQ(r["none"][1].Text(), "No media type selected") << d;
    ASSERT_TRUE(waitFound(lab, "slots/11/B3")) << listing(lab) << lab.Trace();

    // The port opened and its close asked: the type screen; Cancel leaves it open and sends
    // nothing.
    r = labgui::Play(lab, "admin", password.c_str(), {labgui::Tree("tree"), On("openport", 14, "LIB")}, "3");
    ASSERT_TRUE(waitLibrary(lab, "Entry/Exit Port Open")) << lab.Trace();
    r = labgui::Play(lab, "admin", password.c_str(),
                     {labgui::Tree("tree"), On("closeport", 15, "LIB"), Answer("cancel", Pressed(8))}, "4");
    ASSERT_EQ(r["closeport"].size(), 1u) << labgui::Dump(r);
    EXPECT_EQ(r["closeport"][0].title, "Close Entry/Exit Port") << labgui::Dump(r);
    EXPECT_EQ(r["closeport"][0].type, PLUGIN_DISPLAY_SCREEN_MSG) << labgui::Dump(r);
    ASSERT_EQ(r["cancel"].size(), 1u) << labgui::Dump(r);
    EXPECT_EQ(r["cancel"][0].type, PLUGIN_CLOSE_SCREEN_MSG) << labgui::Dump(r);
    EXPECT_FALSE(hvtest::WaitForLoggedId(lab.home, 100319, "", 0ms));
    EXPECT_TRUE(waitLibrary(lab, "Entry/Exit Port Open"));
}

} // namespace
