// Drive cleaning asked from the GUI script client on the media lab (a disk-file library whose
// slot 5 is a cleaning slot and which cleans its drives itself, and a standalone drive): a
// clean request for the standalone drive is refused; the cleaning medium's lives are set on
// its screen, and lives set to 0 read "Exhausted" and are logged at Warning level; a bay's
// first interval screen shows every value 1 with every criterion off and its inputs
// disabled, a criterion switched off keeps its value; resetting the counters of a node that
// is no drive or bay is an internal error; a clean request for drive 1 has the next pass load
// the cleaning medium into the drive (its file seen in the drive's directory).
#include <gtest/gtest.h>

#include "labgui.h"
#include "logread.h"

namespace {

using namespace std::chrono_literals;
using labgui::Answer;
using labgui::On;
using labgui::Pressed;
using labgui::Typed;

medialab::Layout cleaningLayout() {
    medialab::Layout layout = medialab::Standard();
    layout.standaloneDrive = true;
    layout.logDaemon = true;
    layout.libraryOptions = {{"Library", "Automatic Cleaning Supported", "TRUE"},
                             {"Library", "Cleaning Slots", "5"}};
    return layout;
}

Typed lives(int32_t n) {
    Typed t = Pressed(7);
    t.numbers = {{13, n}};
    return t;
}

bool foundFile(medialab::Lab& lab, const std::string& path) {
    for (const std::string& f : lab.Find())
        if (f == path)
            return true;
    return false;
}

TEST(MediaLabCleaning, CleanRequestsLivesAndIntervals) {
    medialab::Lab lab(cleaningLayout());
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();

    labgui::Typed daysOn = Pressed(7);
    daysOn.answer.flags = {{14, true}};
    daysOn.numbers = {{15, 7}};
    labgui::Typed daysOff = Pressed(7);
    daysOff.answer.flags = {{14, false}};
    daysOff.numbers = {{15, 9}};
    labgui::Replies r =
        labgui::Play(lab, "admin", hvtest::kAdminPassword,
                     {labgui::Tree("tree"), On("standalone", 90, "DRIVE 1"), On("lives", 91, "CLEANING SLOT"),
                      Answer("livesok", lives(5)), labgui::Tree("after"), On("interval", 94, "LIB>DRIVE 2"),
                      Answer("on", daysOn), On("interval2", 94, "LIB>DRIVE 2"), Answer("off", daysOff),
                      On("interval3", 94, "LIB>DRIVE 2"), Answer("cancel", Pressed(8)),
                      On("slot", 94, "SLOT  1"), On("resetlib", 117, "LIB"), On("reset", 117, "LIB>DRIVE 1"),
                      On("lives0", 91, "CLEANING SLOT"), Answer("zero", lives(0)), labgui::Tree("exhausted"),
                      On("lives4", 91, "CLEANING SLOT"), Answer("four", lives(4))},
                     "1");
    const std::string d = labgui::Dump(r);
    // A standalone drive's library does not clean it.
    ASSERT_EQ(r["standalone"].size(), 1u) << d;
    EXPECT_EQ(r["standalone"][0].title, "Clean Drive") << d;
    EXPECT_EQ(r["standalone"][0].Text(), "Library does not support automatic cleaning") << d;
    // The lives screen shows the medium's lives in tag 13; OK sets them.
    ASSERT_EQ(r["lives"].size(), 1u) << d;
    EXPECT_EQ(r["lives"][0].type, PLUGIN_DISPLAY_SCREEN_MSG) << d;
    EXPECT_EQ(r["lives"][0].title, "Cleaning Media Properties") << d;
    ASSERT_NE(r["lives"][0].ByTag(13), nullptr) << d;
    ASSERT_EQ(r["livesok"].size(), 1u) << d;
    EXPECT_EQ(r["livesok"][0].type, PLUGIN_CLOSE_SCREEN_MSG) << d;
    ASSERT_EQ(r["after"].size(), 1u) << d;
    EXPECT_TRUE(labgui::Has(r["after"][0], "CLEANING SLOT  5 : CLEANING MEDIA: 5 Lives Left")) << d;

    // The first interval screen: every value 1, every criterion off, every input disabled.
    ASSERT_EQ(r["interval"].size(), 1u) << d;
    const labgui::Reply& screen = r["interval"][0];
    EXPECT_EQ(screen.title, "Cleaning Interval") << d;
    const std::vector<std::pair<int32_t, std::string>> boxes = {{14, "Days=0"},
                                                                {16, "Data Transferred (Gb)=0"},
                                                                {18, "Hours of Use=0"},
                                                                {20, "Soft Read/Write Errors (x100)=0"}};
    for (const auto& [tag, shown] : boxes) {
        ASSERT_NE(screen.ByTag(tag), nullptr) << d;
        EXPECT_EQ(screen.ByTag(tag)->value, shown) << d;
        ASSERT_NE(screen.ByTag(tag + 1), nullptr) << d;
        EXPECT_EQ(screen.ByTag(tag + 1)->value, "1") << d;
        EXPECT_TRUE(screen.ByTag(tag + 1)->disabled) << d;
    }
    ASSERT_EQ(r["interval2"].size(), 1u) << d;
    ASSERT_NE(r["interval2"][0].ByTag(15), nullptr) << d;
    EXPECT_EQ(r["interval2"][0].ByTag(14)->value, "Days=1") << d;
    EXPECT_EQ(r["interval2"][0].ByTag(15)->value, "7") << d;
    EXPECT_FALSE(r["interval2"][0].ByTag(15)->disabled) << d;
    // Switched off: the value it had stays, not the one typed.
    ASSERT_EQ(r["interval3"].size(), 1u) << d;
    ASSERT_NE(r["interval3"][0].ByTag(15), nullptr) << d;
    EXPECT_EQ(r["interval3"][0].ByTag(14)->value, "Days=0") << d;
    EXPECT_EQ(r["interval3"][0].ByTag(15)->value, "7") << d;
    EXPECT_TRUE(r["interval3"][0].ByTag(15)->disabled) << d;

    ASSERT_EQ(r["slot"].size(), 1u) << d;
    EXPECT_EQ(r["slot"][0].Text(), "Not a bay") << d;
    ASSERT_EQ(r["resetlib"].size(), 1u) << d;
    EXPECT_EQ(r["resetlib"][0].title, "Error: Reset cleaning statistics") << d;
    EXPECT_EQ(r["resetlib"][0].Text(), "Internal Error, cannot find drive") << d;
    ASSERT_EQ(r["reset"].size(), 1u) << d;
    EXPECT_EQ(r["reset"][0].title, "Reset cleaning statistics") << d;
    EXPECT_EQ(r["reset"][0].Text(), "Cleaning statistics reset") << d;

    // Lives 0: exhausted, logged at Warning level.
    ASSERT_EQ(r["exhausted"].size(), 1u) << d;
    EXPECT_TRUE(labgui::Has(r["exhausted"][0], "CLEANING SLOT  5 : CLEANING MEDIA: Exhausted")) << d;
    EXPECT_TRUE(hvtest::WaitForLogged(lab.home, [](const std::vector<hvtest::LoggedRecord>& records) {
        for (const hvtest::LoggedRecord& record : records)
            if (record.logId == 100326 && record.level == 80 &&
                record.text.find("User set cleaning media life to 0") != std::string::npos)
                return true;
        return false;
    }));

    // A clean request: the next pass loads the cleaning medium into drive 1 of the library.
    labgui::Replies clean = labgui::Play(lab, "admin", hvtest::kAdminPassword,
                                         {labgui::Tree("tree"), On("clean", 90, "LIB>DRIVE 1")}, "2");
    ASSERT_EQ(clean["clean"].size(), 1u) << labgui::Dump(clean);
    EXPECT_EQ(clean["clean"][0].Text(), "Clean Drive request accepted") << labgui::Dump(clean);
    EXPECT_TRUE(hvtest::WaitFor([&] { return foundFile(lab, "drives/1/CLN1"); }, 60s)) << lab.Trace();

    // Without MANAGE_CLEANING or CLEAN_DRIVE: refused.
    labgui::Replies ops = labgui::Play(
        lab, "ops", hvtest::kOpsPassword,
        {labgui::Tree("tree"), On("clean", 90, "LIB>DRIVE 1"), On("lives", 91, "CLEANING SLOT")}, "ops");
    ASSERT_EQ(ops["clean"].size(), 1u) << labgui::Dump(ops);
    EXPECT_EQ(ops["clean"][0].Text(), "Permission denied");
    ASSERT_EQ(ops["lives"].size(), 1u) << labgui::Dump(ops);
    EXPECT_EQ(ops["lives"][0].Text(), "Permission denied");
}

} // namespace
