// The GUI's settings readers against a home of the test's own: defaults, values, the colour
// texts, the automatic device scan in English and in a catalogue's language, the server list
// and legacy servers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/strwrap.h"
#include "core/trace.h"
#include "coretest.h"
#include "gui/guicfg.h"
#include "hvtest.h"

namespace {

// Runs the GUI's settings readers against configuration files written into a temporary home. A
// test writes a whole file, calls a reader and checks both the result and the values it stored; a
// reader must see new text at its next call, so one test can rewrite the file many times. Both
// files are removed after each test, because the checks of defaults rely on starting without them.
class GuiCfg : public hvtest::CoreTest {
protected:
    GuiCfg() { traceLevel_ = TRACE_LIBVERBOSE; }
    void TearDown() override {
        unlink(home_->file("config/gui.cfg").c_str());
        unlink(home_->file("config/language.cfg").c_str());
        hvtest::CoreTest::TearDown();
    }
    void gui(const std::string& text) { home_->write("config/gui.cfg", text); }

    // GoogleTest calls this once per suite, and GuiCfgLocale inherits it, so each of the two
    // suites gets its own home before its first test.
    static void SetUpTestSuite() { home_ = new hvtest::TempHome; }
    static void TearDownTestSuite() {
        delete home_;
        home_ = nullptr;
    }
    static hvtest::TempHome* home_;
};

hvtest::TempHome* GuiCfg::home_ = nullptr;

using Reader = int32_t (*)(int32_t*);
// One row per reader: the section and key it reads, and the value it must give when the key is
// absent. The result tells the cases apart: 0 for the default, 1 for a value from the file.
struct IntegerCase {
    Reader reader;
    const char* title;
    const char* keyword;
    int32_t dflt;
};
const IntegerCase kIntegers[] = {
    {GuiGetJobsRefreshRate, "Config", "Job Refresh Rate In Milliseconds", 5000},
    {GuiGetPolicyTreeRefreshRate, "Config", "Policy Tree Refresh Rate In Milliseconds", 5000},
    {GuiGetDeviceRefreshRate, "Config", "Device Refresh Rate In Milliseconds", 5000},
    {GuiGetClientRefreshRate, "Config", "Client Refresh Rate In Milliseconds", 5000},
    {GuiGetMonitorRefreshRate, "Config", "Monitor Refresh Rate In Milliseconds", 500},
    {GuiGetOperatorMessagesRefreshRate, "Config", "Operator Messages Refresh Rate In Milliseconds", 1000},
    {GuiGetMaxDisplayLogMessage, "Logging", "Maximum log messages in log window", 5000},
    {GuiGetDeviceLogDays, "Devices", "Number Days Device Logs", 2},
};

TEST_F(GuiCfg, IntegerReadersGiveTheirDefaultThenTheFileAtTheNextCall) {
    for (const IntegerCase& c : kIntegers) {
        // Starting at -1, which is no row's default, proves that the reader stores a value even
        // when it returns 0.
        int32_t value = -1;
        EXPECT_EQ(c.reader(&value), 0) << c.keyword;
        EXPECT_EQ(value, c.dflt) << c.keyword;
    }
    std::string text;
    int32_t n = 100;
    // Values are numbered while the sections are written, giving 100 to 105 under Config, 106
    // under Logging and 107 under Devices. The check below counts in table order, so the rows of a
    // section must stay together and the sections must keep this order.
    for (const char* title : {"Config", "Logging", "Devices"}) {
        text += std::string("[") + title + "]\n";
        for (const IntegerCase& c : kIntegers)
            if (std::string(c.title) == title)
                text += std::string(c.keyword) + "=" + std::to_string(n++) + "\n";
    }
    gui(text);
    n = 100;
    for (const IntegerCase& c : kIntegers) {
        int32_t value = -1;
        EXPECT_EQ(c.reader(&value), 1) << c.keyword;
        EXPECT_EQ(value, n++) << c.keyword;
    }
    EXPECT_TRUE(hvtest::Traced("Getting Jobs refresh rate"));

    /* The font size lives in language.cfg, not in gui.cfg. */
    int32_t points = 0;
    // The key is put into the wrong file first: the reader must still return 0 and the default of
    // 8.
    gui("[Font]\nDefault GUI font point size=12\n");
    EXPECT_EQ(GuiGetDefaultGUIFontPointSize(&points), 0);
    EXPECT_EQ(points, 8);
    home_->write("config/language.cfg", "[Font]\nDefault GUI font point size=12\n");
    EXPECT_EQ(GuiGetDefaultGUIFontPointSize(&points), 1);
    EXPECT_EQ(points, 12);
}

TEST_F(GuiCfg, JobBackgroundsParseTheColourTextsOfTheirRowKinds) {
    struct Case {
        const char* text;
        int32_t result, red, green, blue;
    };
    // Letters count in either case, V is accepted for G, and blanks or tabs around the numbers are
    // optional. A text that does not parse gives 0 and white in all three components, not the part
    // read so far.
    const Case cases[] = {
        {"R10 G20 B30", 1, 10, 20, 30},
        {"r 10 v 20 b 30", 1, 10, 20, 30},
        {"R1G2B3", 1, 1, 2, 3},
        {"R10   g 20\tB 30", 1, 10, 20, 30},
        {"R10 G20", 0, 255, 255, 255},
        {"G20 R10 B30", 0, 255, 255, 255}, /* out of order */
        {"R10 X20 B30", 0, 255, 255, 255},
        {"Rx G20 B30", 0, 255, 255, 255},
        {"", 0, 255, 255, 255},
    };
    for (const Case& c : cases) {
        gui(std::string("[colors]\nRunning Jobs=") + c.text + "\n");
        int32_t r = -1, g = -1, b = -1;
        EXPECT_EQ(GuiGetJobBackground(GUI_JOB_ROW_RUNNING, &r, &g, &b), c.result) << c.text;
        EXPECT_EQ(std::vector<int32_t>({r, g, b}), std::vector<int32_t>({c.red, c.green, c.blue})) << c.text;
    }

    // Each key gets its own number, so the value that comes back tells which key a row kind was
    // read from.
    gui("[colors]\nScheduled Jobs=R1 G1 B1\nRunning Jobs=R2 G2 B2\nCompleted Jobs=R3 G3 B3\n");
    struct Row {
        int32_t kind, result, value;
    };
    // Kinds 1, 4 and 5 share the scheduled colour, 2 is running and 3 completed. The neighbours 0
    // and 6 lie outside the range and give 0 with white.
    for (const Row& row : {Row{1, 1, 1}, Row{4, 1, 1}, Row{5, 1, 1}, Row{2, 1, 2}, Row{3, 1, 3},
                           Row{0, 0, 255}, Row{6, 0, 255}}) {
        int32_t r = -1, g = -1, b = -1;
        EXPECT_EQ(GuiGetJobBackground(row.kind, &r, &g, &b), row.result) << row.kind;
        EXPECT_EQ(std::vector<int32_t>({r, g, b}), std::vector<int32_t>(3, row.value)) << row.kind;
    }

    /* A missing key is the default white, which parses. */
    unlink(home_->file("config/gui.cfg").c_str());
    int32_t r = 0, g = 0, b = 0;
    // The result is 1 here, unlike the 0 for an empty or malformed text, although both give white.
    EXPECT_EQ(GuiGetJobBackground(3, &r, &g, &b), 1);
    EXPECT_EQ(std::vector<int32_t>({r, g, b}), std::vector<int32_t>({255, 255, 255}));
}

/* The catalogue caches every text it was asked for, so pool blocks outlive the test. */
class GuiCfgLocale : public GuiCfg {
protected:
    GuiCfgLocale() { checkBlocks_ = false; }
};

TEST_F(GuiCfgLocale, AutoDeviceScanKnowsTheEnglishAndTheCataloguesWords) {
    struct Case {
        const char* setting; /* null: no key */
        int32_t scan, all;
    };
    // Only a known word changes the outcome: a missing key and an unknown text both scan without
    // scanning all. "Aucun" is such an unknown text until the catalogue is loaded.
    const Case english[] = {
        {nullptr, 1, 0},     {"Neither", 0, 0}, {"NEITHER", 0, 0}, {"libraries and drives", 1, 1},
        {"Libraries", 1, 0}, {"Aucun", 1, 0},
    };
    for (const Case& c : english) {
        gui(c.setting != nullptr ? std::string("[Devices]\nAuto Device Scan=") + c.setting + "\n"
                                 : "[Devices]\n");
        EXPECT_EQ(GuiGetDoAutoDeviceScan(), c.scan) << (c.setting ? c.setting : "(none)");
        EXPECT_EQ(GuiGetScanAll(), c.all) << (c.setting ? c.setting : "(none)");
    }

    // Entry 771 supplies the word that turns the scan off and 772 the one that scans all, as the
    // cases below show.
    home_->write("locale/Test/locale.ctl", "771 x \"Aucun\"\n772 x \"Bibliotheques et lecteurs\"\n");
    ASSERT_EQ(LocaleSetLocale("Test"), 1);
    const Case translated[] = {
        {"aucun", 0, 0},
        {"Neither", 0, 0}, /* the English word still counts */
        {"Bibliotheques et lecteurs", 1, 1},
        {"Libraries and Drives", 1, 1},
    };
    for (const Case& c : translated) {
        gui(std::string("[Devices]\nAuto Device Scan=") + c.setting + "\n");
        EXPECT_EQ(GuiGetDoAutoDeviceScan(), c.scan) << c.setting;
        EXPECT_EQ(GuiGetScanAll(), c.all) << c.setting;
    }
    // Switches back to English, so that the test's catalogue does not stay selected for whatever
    // runs next.
    EXPECT_EQ(LocaleSetLocale("English"), 1);
}

TEST_F(GuiCfg, ServerListFollowsTheKeysOrderAndIsEmptyWithoutNames) {
    // A pointer that is not null and a count of -1 show that the outputs are reset even when there
    // is no list.
    char** list = reinterpret_cast<char**>(1);
    int32_t count = -1;
    for (const char* text : {"", "[Servers]\n", "[Servers]\nNames=\n", "[Other]\nNames=a\n"}) {
        gui(text);
        EXPECT_EQ(GuiGetServerList(&list, &count), 0) << text;
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(count, 0);
    }
    // The blank before beta is there to be dropped; the names must come back without it.
    gui("[Servers]\nNames=alpha, beta,gamma\n");
    ASSERT_EQ(GuiGetServerList(&list, &count), 1);
    // Has to stop the test on a mismatch, since the entries are indexed next.
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(list[0], "alpha");
    EXPECT_STREQ(list[1], "beta");
    EXPECT_STREQ(list[2], "gamma");
    EXPECT_TRUE(hvtest::Traced("Building server list"));
    // Positions count from 0, so the third name is at 2.
    EXPECT_TRUE(hvtest::Traced("Adding gamma to server list, position 2"));
    GuiFreeServerList(list, count);
    // A null list with a count of 0 is accepted, so the empty result above could be passed on as
    // it is.
    GuiFreeServerList(nullptr, 0);
}

TEST_F(GuiCfg, LegacyServersAreMatchedWithoutCase) {
    // No file has been written yet, so no server is legacy.
    EXPECT_EQ(IsServerLegacy("old1"), 0);
    gui("[Servers]\nNames=old1,new1\nLegacy Servers=OLD1,old2\n");
    EXPECT_EQ(IsServerLegacy("old1"), 1);
    EXPECT_TRUE(hvtest::TracedContaining("Server old1 is a legacy server. will not log on"));
    // Old2 counts as legacy although it is missing from Names; the legacy list alone decides.
    EXPECT_EQ(IsServerLegacy("Old2"), 1);
    EXPECT_EQ(IsServerLegacy("new1"), 0);
    // The whole name must match: "old" is only the beginning of both legacy entries.
    EXPECT_EQ(IsServerLegacy("old"), 0);
    EXPECT_EQ(IsServerLegacy(nullptr), 0);

    // Replaces the whole file, server lists included. The mask is 1 when the key is true and 0
    // once the file is gone.
    gui("[Trees]\nNo Entry Sign on Disabled Items=true\n");
    EXPECT_EQ(GuiGetTreeDisabledItemMask(), 1);
    unlink(home_->file("config/gui.cfg").c_str());
    EXPECT_EQ(GuiGetTreeDisabledItemMask(), 0);
}

TEST_F(GuiCfg, SearchPredicatesFindTheServerInTheirLists) {
    ListO* list = nullptr;
    ASSERT_EQ(StrValueListFromString(&list, "one,Two,three"), 1);
    char name[] = "TWO";
    ListNodeO* found = nullptr;
    ASSERT_EQ(ListSearch(list, FindLegacyServer, name, &found), 1);
    // The node found holds the spelling from the list, not the one that was searched for.
    EXPECT_STREQ(static_cast<ObjStringO*>(found->item)->text, "Two");
    char other[] = "four";
    EXPECT_NE(ListSearch(list, FindLegacyServer, other, &found), 1);
    ObjRelease(&list);

    // The record reaches FindLogonCookie as an untyped pointer, so the order and types of these
    // fields must agree with what that function reads.
    struct Record {
        char* server;
        char* user;
        void* cookie;
    };
    char server[] = "MainSrv", user[] = "LEGACY";
    Record record{server, user, nullptr};
    char asked[] = "mainsrv", wrong[] = "mainsrv2";
    EXPECT_EQ(FindLogonCookie(asked, &record), 1);
    // One extra character is enough to fail, so the comparison ignores case but not length.
    EXPECT_EQ(FindLogonCookie(wrong, &record), 0);
    EXPECT_EQ(FindLogonCookie(asked, nullptr), 0);
}

} // namespace
