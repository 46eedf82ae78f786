// The reports directory and paths below it, option-text escapes and configuration defaults.
#include <gtest/gtest.h>

#include <string>

#include "core/memory.h"
#include "reports/reputil.h"
#include "reptest.h"

namespace {

using reptest::ReportsTest;

// Exercises the path, escape and configuration helpers inside the ReportsTest fixture, whose home_
// directory holds the config files a test may rewrite before its calls. Successful calls hand back
// an allocated text through a char* out parameter. take() copies that text, frees it with MemFree
// and gives the copy to the comparison, so one pointer can serve several calls in a row. A null
// result becomes "(null)", because a std::string cannot be built from a null pointer.
std::string take(char*& text) {
    std::string copy = text != nullptr ? text : "(null)";
    MemFree(&text);
    return copy;
}

TEST_F(ReportsTest, ReportsDirComesFromConfigureCfgAndPathsGoBelowIt) {
    char* path = nullptr;
    ASSERT_EQ(RepGetReportsDir(&path), 1);
    EXPECT_EQ(take(path), reportsDir());
    ASSERT_EQ(RepPathBuild(&path, "templates", "daily", nullptr), 1);
    EXPECT_EQ(take(path), reportsDir() + "/templates/daily");
    // With no part before the terminating null, the result is the reports directory itself, with
    // no trailing slash.
    ASSERT_EQ(RepPathBuild(&path, nullptr, nullptr), 1);
    EXPECT_EQ(take(path), reportsDir());
}

TEST_F(ReportsTest, WithoutTheKeyThereIsNoReportsDir) {
    home_.write("config/configure.cfg", "[Directories]\nOther=x\n");
    char* path = nullptr;
    EXPECT_EQ(RepGetReportsDir(&path), 0);
    EXPECT_EQ(path, nullptr);
    // The path builder depends on the same key, so the failed lookup makes it fail too.
    EXPECT_EQ(RepPathBuild(&path, "fields", nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("Could not work out location of reports dir on local machine"));
}

TEST_F(ReportsTest, EscapesOfOptionTexts) {
    struct Case {
        const char* text;
        const char* result;
    };
    // A percent sign before a quote or another percent sign is dropped and the second character
    // kept, while "50% off" stays whole. An unknown pair such as %\t vanishes entirely.
    for (const Case& c : {Case{"Line one%\\nLine two", "Line one\nLine two"}, Case{"100%%", "100%"},
                          Case{"50% off", "50% off"}, Case{"ends in %", "ends in "}, Case{"%\"q%'", "\"q'"},
                          Case{"a%\\tb", "ab"}, Case{"tail%\\", "tail"}, Case{"", ""}}) {
        char* out = nullptr;
        ASSERT_EQ(RepReplaceControlChars(&out, c.text), 1) << c.text;
        EXPECT_EQ(take(out), c.result) << c.text;
    }
    EXPECT_TRUE(hvtest::Traced("Warning - prematire end of string after control char marker"));
    EXPECT_TRUE(hvtest::TracedStartingWith("Ignoring bad back-slashified conttrol character"));
    char* out = nullptr;
    EXPECT_EQ(RepReplaceControlChars(&out, nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("RepReplaceControlChars() - NULL source string!"));
}

TEST_F(ReportsTest, DefaultsNamedAsFileStanzaKey) {
    home_.write("config/scheduler.cfg", "[Jobs]\nMaximum Active=12\n");
    char* value = nullptr;
    ASSERT_EQ(RepExtractQuotedCfgValue(&value, "scheduler.cfg,Jobs,Maximum Active"), 1);
    EXPECT_EQ(take(value), "12");
    // A missing key, stanza or file reads as empty.
    for (const char* spec :
         {"scheduler.cfg,Jobs,Nothing", "scheduler.cfg,None,Maximum Active", "absent.cfg,a,b"}) {
        // The call still returns 1, so a caller cannot tell a missing key from an empty one.
        ASSERT_EQ(RepExtractQuotedCfgValue(&value, spec), 1) << spec;
        EXPECT_EQ(take(value), "") << spec;
    }
    EXPECT_EQ(RepExtractQuotedCfgValue(&value, "scheduler.cfg,Jobs"), 0);
    EXPECT_TRUE(hvtest::Traced("No second comma in default stanza spec for param 'scheduler.cfg,Jobs'"));
    EXPECT_EQ(RepExtractQuotedCfgValue(&value, "scheduler.cfg"), 0);
    EXPECT_TRUE(hvtest::Traced("No first comma in default stanza spec for param 'scheduler.cfg'"));
}

} // namespace
