// Fields files (loading order, borrowing with prefixes, derived fields, faults, table names
// that are not leaf names, borrowing loops) and field references in report text.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string.h>
#include <strings.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "core/objwrappers.h"
#include "reports/repfields.h"
#include "reports/repformat.h"
#include "reptest.h"

namespace {

using reptest::ReportsTest;

// Gives one stanza with the keys the loader insists on, so a test names just what it varies. The
// keys in `extra` go last and bring their own line breaks. The fixed characters=10 is the width
// later tests count on, and "Nice " plus the name is what lookups and sorting by nice name work
// with.
std::string field(const std::string& name, const std::string& type = "string",
                  const std::string& extra = "") {
    return "[field:" + name + "]\nnicename=Nice " + name + "\nnicenameid=5000\ndescription=About " + name +
           "\ndescriptionid=5001\ncharacters=10\ntype=" + type + "\n" + extra + "\n";
}

// The "prepend" key is written even for an empty prefix, because the loader fails a borrow stanza
// that lacks the key. The test of that failure therefore writes its stanza by hand.
std::string borrow(const std::string& table, const std::string& prepend) {
    return "[borrow:" + table + "]\nprepend=" + prepend + "\n\n";
}

// A null list gives an empty vector, so the derived fields of a field that has none can be passed
// as they are. A field with a null name must not get here, as a std::string cannot be made from a
// null pointer.
std::vector<std::string> names(ListO* list) {
    std::vector<std::string> out;
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next)
        out.push_back(static_cast<RepFieldO*>(node->item)->name);
    return out;
}

// There is no bounds check: the index must be below the list's count, so check the count or the
// names first. The pointer is borrowed from the list and must not be released by the caller.
RepFieldO* at(ListO* list, int index) {
    ListNodeO* node = list->first;
    while (index-- > 0)
        node = node->next;
    return static_cast<RepFieldO*>(node->item);
}

// Gives each test an empty field list and a way to write fields files under the test's own reports
// directory. Loads append to the list they are given, so a test that loads twice into list_ sees
// both results.
class RepFields : public ReportsTest {
protected:
    // The table name gets "fields" appended: "jobs" is written to fields/jobsfields, the name the
    // loader opens. Tests write the same table again to put a new text in its place.
    void fields(const std::string& table, const std::string& text) {
        writeReportsFile("fields/" + table + "fields", text);
    }
    void SetUp() override {
        ReportsTest::SetUp();
        list_ = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    }
    // Releases whatever list_ holds at the end, which need not be the list made in SetUp: a test
    // may swap in another one. The list goes before the base class takes down its part.
    void TearDown() override {
        ObjRelease(&list_);
        ReportsTest::TearDown();
    }
    ListO* list_ = nullptr;
};

TEST_F(RepFields, BorrowingFilesLoadInTheDocumentedOrder) {
    // Two names are set up to collide here: TITLE stands twice in the file itself, and MNAME is
    // what the borrowed NAME turns into once the prefix M is added.
    fields("jobs", field("TITLE") + field("JOBID", "integer", "primaryindex=true\n") + borrow("Media", "M") +
                       field("TITLE", "integer") + field("SECOND", "integer", "primaryindex=true\n") +
                       field("MNAME"));
    // KEY is written last yet comes out ahead of WHEN, since a primary index leads the fields of
    // its own file. WHENDATE hangs below WHEN and so takes no place in the list.
    fields("media", field("NAME") + borrow("Slots", "I") + field("WHEN", "systime") +
                        field("WHENDATE", "date", "derivedfrom=WHEN\n") +
                        field("KEY", "unique", "primaryindex=true\n"));
    // LEAF becomes ILEAF in media and then MILEAF in jobs. KEY becomes IKEY, so it does not clash
    // with media's own KEY.
    fields("slots", field("LEAF", "integer") + field("KEY", "int64"));
    // The table is asked for as "Jobs" and borrowed as "Media" while the files have lower-case
    // names, so the case of a table name must not matter. The last argument 0 keeps derived fields
    // below their base field.
    ASSERT_EQ(RepLoadTableFields("Jobs", list_, 0), 1);
    // Primary index first, the file's own fields, then the borrowed ones with the prefixes
    // outer first; a repeated name is skipped, also one that a borrowed file repeats.
    EXPECT_EQ(names(list_), (std::vector<std::string>{"JOBID", "TITLE", "SECOND", "MNAME", "MKEY", "MWHEN",
                                                      "MILEAF", "MIKEY"}));
    EXPECT_TRUE(at(list_, 0)->primaryIndex);
    EXPECT_EQ(at(list_, 1)->type, REP_TYPE_STRING); /* the first TITLE, not the repeat */
    EXPECT_FALSE(at(list_, 2)->primaryIndex);       /* a second primary index is an ordinary field */
    EXPECT_EQ(at(list_, 3)->type, REP_TYPE_STRING); /* the file's own MNAME, not the borrowed one */
    EXPECT_TRUE(at(list_, 4)->primaryIndex);        /* the borrowed file's own primary index */
    EXPECT_TRUE(hvtest::Traced("Reject duplicate field 'TITLE'"));
    EXPECT_TRUE(hvtest::Traced("Reject duplicate field 'MNAME'"));
    EXPECT_TRUE(hvtest::Traced("Warning - field 'SECOND' cannot be primary index field. Allready have "
                               "primary index field 'JOBID' in file"));
    // The prefix goes before "derivedfrom" too, so the borrowed derived field stays derived.
    RepFieldO* when = at(list_, 5);
    ASSERT_NE(when->derivedFields, nullptr);
    EXPECT_EQ(names(when->derivedFields), std::vector<std::string>{"MWHENDATE"});
    EXPECT_EQ(at(list_, 0)->nameLength, 5);
    EXPECT_STREQ(at(list_, 0)->niceName, "Nice JOBID");
    // The stanza has no "compactname" key, so the nice name takes its place.
    EXPECT_STREQ(at(list_, 0)->compactName, "Nice JOBID");
    EXPECT_EQ(at(list_, 0)->characters, 10);

    // Flat: every field in the list itself; into a list that already holds a namesake.
    ListO* flat = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    ASSERT_EQ(RepLoadTableFields("media", flat, 1), 1);
    EXPECT_EQ(names(flat), (std::vector<std::string>{"KEY", "NAME", "WHEN", "WHENDATE", "ILEAF", "IKEY"}));
    // The six fields already there plus LEAF and KEY make eight. The second KEY is accepted
    // because repeats are rejected within one load, not against what the list held before it.
    ASSERT_EQ(RepLoadTableFieldsFromDir("slots", (reportsDir() + "/fields").c_str(), flat, 0), 1);
    EXPECT_EQ(flat->count, 8);
    EXPECT_EQ(names(flat).back(), "KEY");
    ObjRelease(&flat);
}

TEST_F(RepFields, ADerivedFieldNeedsABaseDefinedEarlierInItsFile) {
    // LATER comes before its base WHEN, so it is traced and kept as an ordinary field, and the
    // load still succeeds. DAY writes its base as "when" and is still attached, so the base is
    // matched ignoring case.
    fields("t", field("LATER", "date", "derivedfrom=WHEN\n") + field("WHEN", "systime") +
                    field("DAY", "date", "derivedfrom=when\n") + field("HOUR", "time", "derivedfrom=WHEN\n"));
    ASSERT_EQ(RepLoadTableFields("t", list_, 0), 1);
    EXPECT_EQ(names(list_), (std::vector<std::string>{"LATER", "WHEN"}));
    EXPECT_EQ(names(at(list_, 1)->derivedFields), (std::vector<std::string>{"DAY", "HOUR"}));
    EXPECT_TRUE(hvtest::Traced("Failed to find derived-from field 'WHEN' in list of allready loaded fields"));
}

TEST_F(RepFields, AFaultyFileFailsAndLeavesTheListAsItWas) {
    struct Case {
        std::string text;
        std::string trace;
    };
    // Holds the four text keys and no more, so a case built on it gets past those checks and fails
    // on what it adds or leaves out.
    const std::string bare = "[field:F]\nnicename=N\nnicenameid=1\ndescription=D\ndescriptionid=2\n";
    // The first cases stop one key further each time, so each reaches the next check. A count of 0
    // fails just like an absent one. The compact name and the group are optional, but giving one
    // without its id is a fault.
    const Case cases[] = {
        {"[field:F]\nnicenameid=1\n", "Missing nice name string for field 'F'"},
        {"[field:F]\nnicename=N\n", "Missing nice name id for field 'F'"},
        {"[field:F]\nnicename=N\nnicenameid=1\n", "Missing description string for field 'F'"},
        {"[field:F]\nnicename=N\nnicenameid=1\ndescription=D\n", "Missing description id for field 'F'"},
        {bare + "type=string\n", "Failed to get char count for field 'F'"},
        {bare + "characters=0\ntype=string\n", "Failed to get char count for field 'F'"},
        {bare + "characters=3\n", "Failed to get field type for 'F'"},
        {bare + "characters=3\ntype=colour\n", "Failed to convert type 'colour' for field 'F'"},
        {bare + "characters=3\ntype=string\ncompactname=C\n", "Compact name id missing for field 'F'"},
        {bare + "characters=3\ntype=string\ngroup=G\n", "Missing group ID for field 'F'"},
        {borrow("other", ""), "Failed to load/process poss fields list"}, /* no field of its own */
        {field("A") + "[borrow:other]\n\n", ""}, /* no "prepend": no message of its own */
        {field("A") + borrow("absent", "X"),
         "Could not open file 'absentfields' containing possible fields for table"},
    };
    fields("other", field("O"));
    // The list starts with one good field, so a count that is still 1 after a failed load shows
    // that nothing was added and nothing was lost.
    ListO* keep = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    ASSERT_EQ(RepLoadTableFields("other", keep, 0), 1);
    for (const Case& c : cases) {
        fields("bad", c.text);
        // Some cases expect the same message, such as the two about the char count. Without
        // clearing, the line traced by one case would satisfy the next.
        hvtest::TracedLines().clear();
        EXPECT_EQ(RepLoadTableFields("bad", keep, 0), 0) << c.text;
        if (!c.trace.empty()) {
            EXPECT_TRUE(hvtest::Traced(c.trace)) << c.trace;
        }
        // This matters most for the last two cases: their field A is valid and the fault comes
        // later, in the borrow stanza, yet A must not stay in the list.
        EXPECT_EQ(keep->count, 1) << c.text;
    }
    EXPECT_EQ(RepLoadTableFields("nothere", keep, 0), 0);
    EXPECT_TRUE(hvtest::Traced("Could not open file 'notherefields' containing possible fields for table"));
    // Other categories are ignored; optional keys are read.
    fields("good",
           "[comment:x]\nnicename=\n\n" + field("G", "DATACOUNT",
                                                "muststartline=true\ncompactname=Short\ncompactnameid=7\n"
                                                "group=Grp\ngroupid=8\n"));
    ASSERT_EQ(RepLoadTableFields("good", keep, 0), 1);
    // Index 0 is still the O loaded at the start. The type was written "DATACOUNT", so type names
    // are read ignoring case.
    RepFieldO* g = at(keep, 1);
    EXPECT_EQ(g->type, REP_TYPE_DATA_COUNT);
    EXPECT_TRUE(g->mustStartLine);
    EXPECT_STREQ(g->compactName, "Short");
    EXPECT_STREQ(g->group, "Grp");
    ObjRelease(&keep);
}

/* A fields file without one valid field (empty, random bytes, a copy of a real one cut
 * inside its first stanza) fails its load, also with the crash switch on: the process that
 * serves the table goes on; the real file then loads. */
TEST_F(RepFields, AFileWithoutAValidFieldFailsTheLoadAndTheProcessGoesOn) {
    const std::string real =
        hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/reports/fields/usersfields");
    // Without this check a file that lacks the text would make find() return npos, and the third
    // sample would be the whole file, which is meant to load.
    ASSERT_NE(real.find("type=integer"), std::string::npos);
    std::string random(4096, '\0');
    // The seed is fixed, so every run tests the same bytes and a failure can be repeated.
    std::mt19937 bytes(86);
    for (char& c : random)
        c = char(bytes() & 0xff);
    const std::string texts[] = {"", random, real.substr(0, real.find("type=integer"))};
    // Turns the crash switch on in the configuration; the child process below then calls
    // ProcSetCrash() before it loads anything.
    home_.write("config/configure.cfg",
                "[Directories]\nReports=" + home_.file("reports") + "\n\n[Trace]\nDo Crash=TRUE\n");
    // The statement runs in a child process, so a crash there shows up as a wrong exit status and
    // does not end the test program. It leaves through _exit, which skips exit handlers, and
    // reports its findings by the status alone: 0 when all three bad texts failed and the real
    // file then loaded.
    EXPECT_EXIT(
        {
            ProcSetCrash();
            int failed = 0;
            for (const std::string& text : texts) {
                fields("users", text);
                // The comparison covers both conditions: a text counts as failed when the load
                // returns 0 and the list is still empty. A load that fails but leaves fields
                // behind keeps the count below 3.
                failed += RepLoadTableFields("users", list_, 0) == 0 && list_->count == 0 ? 1 : 0;
            }
            fields("users", real);
            _exit(failed == 3 && RepLoadTableFields("users", list_, 0) == 1 && list_->count > 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RepFields, OnlyALeafNameBecomesAFileName) {
    // This file really exists where "../secret" would lead from the fields directory, and so does
    // sub/xfields below. A loader that simply joined the names would find them and succeed.
    writeReportsFile("secretfields", field("SECRET"));
    writeReportsFile("fields/sub/xfields", field("X"));
    for (const char* table : {"../secret", "sub/x", "sub\\x", ".", "..", ""}) {
        hvtest::TracedLines().clear();
        EXPECT_EQ(RepLoadTableFields(table, list_, 0), 0) << table;
        // A return of 0 alone would not tell a refused name from a file that was not found. The
        // absence of the open message together with the message about the name does.
        EXPECT_FALSE(hvtest::TracedContaining("Could not open file")) << table; /* refused before opening */
        EXPECT_TRUE(hvtest::TracedContaining("not a plain table name")) << table;
    }
    // The name in a borrow stanza comes from the file, not from the caller, and has to pass the
    // same check. The valid field A is dropped along with the failed load.
    fields("outer", field("A") + borrow("../secret", "S"));
    EXPECT_EQ(RepLoadTableFields("outer", list_, 0), 0);
    EXPECT_EQ(RepLoadTableFields(nullptr, list_, 0), 0);
    EXPECT_EQ(list_->count, 0);
}

TEST_F(RepFields, ABorrowingLoopFailsCleanly) {
    // The loop is a, b, C, A: it closes on a name in another case than the one it began with.
    // Comparing the names exactly would miss that and go round at least once more.
    fields("a", field("A") + borrow("b", "B"));
    fields("b", field("B") + borrow("C", "C"));
    fields("c", field("C") + borrow("A", "A"));
    fields("self", field("S") + borrow("Self", "S"));
    EXPECT_EQ(RepLoadTableFields("a", list_, 0), 0);
    EXPECT_TRUE(hvtest::Traced("Fields file 'afields' borrows from itself; not loaded again"));
    EXPECT_EQ(RepLoadTableFields("self", list_, 0), 0);
    EXPECT_EQ(list_->count, 0);
    // A file reached twice, but not in a loop, loads each time.
    fields("top", field("T") + borrow("left", "X") + borrow("right", "Y"));
    fields("left", field("L") + borrow("leaf", ""));
    fields("right", field("R") + borrow("leaf", ""));
    fields("leaf", field("F"));
    ASSERT_EQ(RepLoadTableFields("top", list_, 0), 1);
    EXPECT_EQ(names(list_), (std::vector<std::string>{"T", "XL", "XF", "YR", "YF"}));
}

TEST(RepFieldsStack, ABorrowingLoopFailsCleanlyOnA256KStack) {
    // The loop test again, in a process whose stack is limited to 256 KB.
    char self[4096] = {};
    // readlink() does not add a terminating zero. The buffer is zeroed and one byte is held back,
    // so the path is terminated even when it fills the rest.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The shell sets the limit and then replaces itself with this same test program, which
    // inherits it. The filter names the test in the other suite, so the child does not start this
    // one again. The quotes keep a path with spaces in one piece.
    hvtest::RunResult run =
        hvtest::RunProgram("/bin/sh",
                           {"-c", std::string("ulimit -s 256 && exec '") + self +
                                      "' --gtest_filter=RepFields.ABorrowingLoopFailsCleanly"},
                           {{"ASAN_OPTIONS", "detect_leaks=0"}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // A run whose filter matches no test can also end with status 0, so the output must show that
    // one test really ran.
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

// Loads one table whose order the tests use by index: 0 JOBID, 1 JOBIDEXT, 2 TITLE, 3 SIZE. JOBID
// is the beginning of JOBIDEXT on purpose, to show that whole names are matched. Adding or moving
// a field here changes the numbers used in the tests below.
class RepReferences : public RepFields {
protected:
    void SetUp() override {
        RepFields::SetUp();
        fields("t", field("JOBID", "integer") + field("JOBIDEXT") +
                        field("TITLE", "string", "muststartline=true\n") + field("SIZE", "datacount"));
        ASSERT_EQ(RepLoadTableFields("t", list_, 0), 1);
    }
};

TEST_F(RepReferences, FindsOnlyWholeNamesOfKnownFields) {
    struct Case {
        const char* text;
        int32_t result;
        const char* field; /* for 1 */
        int32_t offset;    /* of the position from the start of the text (1 and 4) */
    };
    // The offset points behind the percent sign of the reference. In the text with TITLE, %% takes
    // bytes 0 and 1, the %\n sequence 2 to 4 and %% again 5 and 6; the percent sign at 7 starts
    // the reference, so the name is at 8.
    const Case cases[] = {
        {"%%JOBID", REP_FIELD_NONE, nullptr, 0},
        {"%JOBID%%", REP_FIELD_FOUND, "JOBID", 1},
        {"x %jobid y", REP_FIELD_FOUND, "JOBID", 3},
        {"%JOBIDEXT", REP_FIELD_FOUND, "JOBIDEXT", 1},
        {"%JOB", REP_FIELD_BAD, nullptr, 1}, /* the beginning of a longer name */
        {"%JOBIDE", REP_FIELD_BAD, nullptr, 1},
        {"50% off", REP_FIELD_BAD, nullptr, 3},
        {"ends %", REP_FIELD_BAD, nullptr, 6},
        {"%\\nJOBID", REP_FIELD_NONE, nullptr, 0},
        {"%\"JOBID %'JOBID", REP_FIELD_NONE, nullptr, 0},
        {"%%%\\n%%%TITLE::5", REP_FIELD_FOUND, "TITLE", 8},
        {"", REP_FIELD_NONE, nullptr, 0},
    };
    for (const Case& c : cases) {
        RepFieldO* found = nullptr;
        const char* position = nullptr;
        int32_t length = -1;
        EXPECT_EQ(RepFindField(&found, c.text, &position, &length, list_), c.result) << c.text;
        // The position is checked for a good and for a bad reference, as both point into the text.
        // When nothing is found no value is expected of it.
        if (c.result != REP_FIELD_NONE) {
            EXPECT_EQ(position - c.text, c.offset) << c.text;
        }
        if (c.result == REP_FIELD_FOUND) {
            ASSERT_NE(found, nullptr);
            EXPECT_STREQ(found->name, c.field);
            EXPECT_EQ(length, int32_t(strlen(c.field)));
            // The field comes back with a reference that belongs to the caller.
            ObjRelease(&found);
        }
    }
}

TEST_F(RepReferences, WidthSuffixesAndTheFieldsOfAText) {
    struct Case {
        const char* position;
        int32_t chars;
        const char* after;
    };
    // The number must fit: 99999999999 is too large for 32 bits and counts as no width. Moving on
    // skips the name, the colons, the digits and at most one blank, which is why two blanks leave
    // " two".
    for (const Case& c :
         {Case{"JOBID::12 rest", 12, "rest"}, Case{"JOBID::0", 0, ""}, Case{"JOBID:x", 0, "x"},
          Case{"JOBID  two", 0, " two"}, Case{"JOBID::99999999999", 0, ""}, Case{"JOBID::", 0, ""}}) {
        EXPECT_EQ(RepGetFieldChars(c.position), c.chars) << c.position;
        EXPECT_STREQ(RepMoveAfterField(c.position), c.after) << c.position;
    }
    ListO* found = nullptr;
    ASSERT_EQ(RepFieldsInString(&found, "%JOBID::8 %TITLE, %SIZE::4 %JOBID::3%%", list_), REP_FIELD_FOUND);
    EXPECT_EQ(names(found), (std::vector<std::string>{"JOBID", "TITLE", "SIZE", "JOBID"}));
    EXPECT_EQ(at(found, 0), at(found, 3)); /* one object: the last width wins */
    EXPECT_EQ(at(found, 0)->widthInUse, 3);
    EXPECT_EQ(at(found, 1)->widthInUse, 10); /* no suffix: its characters */
    EXPECT_EQ(at(found, 2)->widthInUse, 4);
    ObjRelease(&found);
    ASSERT_EQ(RepFieldsInString(&found, "%SIZE::0", list_), REP_FIELD_FOUND);
    EXPECT_EQ(at(found, 0)->widthInUse, 10); /* ::0 counts as no suffix */
    ObjRelease(&found);
    // A null text is one without references: the call succeeds and gives an empty list, not a null
    // one.
    ASSERT_EQ(RepFieldsInString(&found, nullptr, list_), REP_FIELD_FOUND);
    EXPECT_EQ(found->count, 0);
    ObjRelease(&found);
    EXPECT_EQ(RepFieldsInString(&found, "%JOBID %NOPE", list_), REP_FIELD_BAD);
    // JOBID was found before %NOPE failed, but no partial list is handed out.
    EXPECT_EQ(found, nullptr);
    EXPECT_TRUE(hvtest::Traced("String contains bad field.  at '%NOPE'"));

    char* bad = nullptr;
    // The bad names come back in text order with an empty line between them. JOBID is known and
    // left out, and the %% after BAR is not taken as part of the name.
    EXPECT_EQ(RepCheckInvalidFields(&bad, "%FOO and %JOBID and %BAR%%", list_), 1);
    EXPECT_STREQ(bad, "FOO\n\nBAR");
    MemFree(&bad);
    EXPECT_EQ(RepCheckInvalidFields(&bad, "%JOBID only", list_), 0);
    EXPECT_EQ(bad, nullptr);
    // An empty text has no bad fields and returns 0 like a good one; the trace line is what tells
    // them apart.
    EXPECT_EQ(RepCheckInvalidFields(&bad, "", list_), 0);
    EXPECT_TRUE(hvtest::Traced("Selection string is NULL"));

    EXPECT_EQ(RepAtFieldName("%TITLE", list_), 1);
    EXPECT_EQ(RepAtFieldName("%%TITLE", list_), 0);
    EXPECT_EQ(RepAtFieldName("TITLE", list_), 0);
    // By index: %% is 0 and 1, x is 2, the %\n sequence is 3 to 5, y is 6, a lone percent sign is
    // 7 and z is 8. Skipping moves over two, three or one byte at a percent sign, and stays put at
    // an ordinary character.
    const char* text = "%%x%\\ny%z";
    EXPECT_EQ(RepSkipControlSequence(text), text + 2);
    EXPECT_EQ(RepSkipControlSequence(text + 3), text + 6);
    EXPECT_EQ(RepSkipControlSequence(text + 7), text + 8);
    EXPECT_EQ(RepSkipControlSequence(text + 2), text + 2);
    EXPECT_STREQ(RepGetNextFormatField(text), "z");
    EXPECT_EQ(RepGetNextFormatField("%%only"), nullptr);
}

TEST_F(RepReferences, SingleLineAndByteCountRules) {
    // This list holds JOBID alone, so the line breaks in the format decide the result. TITLE,
    // which must start a line, is tried separately after the loop.
    ListO* plain = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    ListAddLastItem(plain, at(list_, 0));
    struct Case {
        const char* format;
        int32_t single;
    };
    // Breaks at the end are tolerated up to a point: "a\n\n" still counts as a single line and
    // "a\n\n\n" does not. A break with text after it makes several lines, whether it is a real
    // newline or the %\n sequence.
    for (const Case& c : {Case{"%JOBID", 1}, Case{"%JOBID\n", 1}, Case{"%JOBID\r\n", 1},
                          Case{"%JOBID%\\n", 1}, Case{"a\nb", 0}, Case{"a%\\nb", 0}, Case{"a\n\n", 1},
                          Case{"a\n\n\n", 0}, Case{"\n", 1}, Case{"100%% done", 1}, Case{"", 1}}) {
        EXPECT_EQ(RepFormatIsSingleLine(c.format, plain), c.single) << c.format;
    }
    EXPECT_EQ(RepFormatIsSingleLine("%TITLE", list_), 0); /* TITLE must start a line */

    ListO* found = nullptr;
    // Both %JOBID references share one field object, so the last width, 2, serves for both and the
    // 8 is nowhere in the sum. The suffixes ::8 and ::2 are not taken off: 27 - 18 leaves 9 bytes,
    // and with the 15 added the result is 24.
    const char* format = "%JOBID::8|%TITLE|%JOBID::2\n";
    ASSERT_EQ(RepFieldsInString(&found, format, list_), REP_FIELD_FOUND);
    // 27 bytes, less 6 for each %JOBID and 6 for %TITLE, plus widths 2, 10, 2 and 1 for TITLE's line.
    EXPECT_EQ(RepCountOutputRecordBytes(format, found), 27 - 6 - 6 - 6 + 2 + 10 + 2 + 1);
    EXPECT_TRUE(hvtest::TracedStartingWith("Chars in format = '"));
    ObjRelease(&found);
    ObjRelease(&plain);

    char* made = nullptr;
    // The separator follows each field, the last one too, so a ";" stands before the closing ">".
    // A null fourth argument is accepted here.
    ASSERT_EQ(RepGenFormatString(&made, "<", ">", nullptr, ";", list_), 1);
    EXPECT_STREQ(made, "<%JOBID;%JOBIDEXT;%TITLE;%SIZE;>");
    MemFree(&made);
    EXPECT_EQ(RepGenFormatString(&made, "<", nullptr, "", ";", list_), 0);
    EXPECT_TRUE(hvtest::Traced("RepGenFormatString - bad params"));
}

TEST_F(RepReferences, LookupsAndListOperations) {
    int32_t index = -1, type = -1;
    // The percent sign, the letter case and the width suffix are all ignored, so "%size::3" finds
    // SIZE at index 3. The 3 in the suffix has nothing to do with the index.
    EXPECT_EQ(RepGetFieldIndexAndType(&index, &type, "%size::3", list_), 1);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(type, REP_TYPE_DATA_COUNT);
    EXPECT_EQ(RepGetFieldIndex(&index, "%", list_), 0);
    EXPECT_EQ(RepGetFieldIndex(&index, "JOBIDE", list_), 0);
    RepFieldO* found = nullptr;
    EXPECT_EQ(RepFindFieldInListFromNiceName(&found, "nice title", list_), 1);
    EXPECT_STREQ(found->name, "TITLE");
    ObjRelease(&found);
    char* all = RepGetAllFieldsString(list_);
    EXPECT_STREQ(all, "JOBID\nJOBIDEXT\nTITLE\nSIZE\n");
    MemFree(&all);

    ListO* sorted = nullptr;
    // The sorted fields come in a new list. list_ must keep its order, because the steps below
    // still pick from it by index.
    ASSERT_EQ(RepSortFieldsAlphabetically(&sorted, list_, 0), 1);
    EXPECT_EQ(names(sorted), (std::vector<std::string>{"JOBID", "JOBIDEXT", "SIZE", "TITLE"}));
    ObjRelease(&sorted);
    // This list is made without a fixed item type so that it can take a string object, which the
    // sort must notice and refuse.
    ListO* mixed = ListNewFromPool(0, MemGetDefaultPoolId());
    ObjStringO* stray = ObjStringNew("x");
    ListPushLastItem(mixed, &stray);
    EXPECT_EQ(RepSortFieldsAlphabetically(&sorted, mixed, 0), 0);
    EXPECT_TRUE(hvtest::Traced("Bad field object when sorting fields list. Obj is of type 'OBJ_STRING'"));
    ObjRelease(&mixed);

    // Comparing layouts: same, reordered, second longer, first longer, unrelated.
    auto listOf = [&](std::initializer_list<int> picks) {
        // The new list belongs to the caller, who has to release it. The picks are indexes into
        // list_, and their order is the order of the layout.
        ListO* l = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
        for (int i : picks)
            ListAddLastItem(l, at(list_, i));
        return l;
    };
    struct Case {
        std::initializer_list<int> a, b;
        int32_t result;
    };
    // Where one list is longer, the order plays no part: {0, 1, 2} against {2, 0} gives 11 since
    // the shorter one is wholly contained. {0, 3} against {0, 1} has equal lengths but SIZE is not
    // in the second, which gives 9.
    for (const Case& c :
         {Case{{0, 1}, {0, 1}, 6}, Case{{0, 1}, {1, 0}, 8}, Case{{0, 1}, {0, 1, 2}, 10},
          Case{{0, 1, 2}, {2, 0}, 11}, Case{{0, 3}, {0, 1}, 9}, Case{{2, 0}, {0, 2, 3}, 10}}) {
        ListO* a = listOf(c.a);
        ListO* b = listOf(c.b);
        EXPECT_EQ(RepCompareFormats(a, b), c.result);
        ObjRelease(&a);
        ObjRelease(&b);
    }
    EXPECT_EQ(RepFieldsAreSame(at(list_, 0), at(list_, 0)), REP_FORMATS_SAME);
    EXPECT_EQ(RepFieldsAreSame(at(list_, 0), at(list_, 1)), REP_FORMATS_DIFFERENT);

    ListO* have = listOf({0});
    ListO* result = listOf({1});
    EXPECT_EQ(RepCountAbsentFields(have, list_), 3);
    // A field is added when neither list has it yet: JOBID is in `have` and JOBIDEXT already in
    // `result`, so TITLE and SIZE are what is left to add.
    ASSERT_EQ(RepAddAnyNewFields(result, have, list_), 1);
    EXPECT_EQ(names(result), (std::vector<std::string>{"JOBIDEXT", "TITLE", "SIZE"}));
    EXPECT_NE(at(result, 1), at(list_, 2)); /* copies */
    ObjRelease(&have);
    ObjRelease(&result);

    ListO* byNice = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    // The returned number fits the place taken, counted from one: TITLE, SIZE and JOBID each go to
    // the front and give 1, then JOBIDEXT lands behind JOBID and gives 2.
    EXPECT_EQ(RepFieldInsertAlphabetically(byNice, at(list_, 2)), 1); /* Nice TITLE */
    EXPECT_EQ(RepFieldInsertAlphabetically(byNice, at(list_, 3)), 1); /* Nice SIZE goes before */
    EXPECT_EQ(RepFieldInsertAlphabetically(byNice, at(list_, 0)), 1);
    EXPECT_EQ(RepFieldInsertAlphabetically(byNice, at(list_, 1)), 2);
    EXPECT_EQ(names(byNice), (std::vector<std::string>{"JOBID", "JOBIDEXT", "SIZE", "TITLE"}));
    ObjRelease(&byNice);
}

TEST_F(RepFields, LookupsInALongListAnswerAsAWalkDownTheListDoes) {
    /* Names that differ only in case, a name inside another, empty and missing names, bytes
       outside ASCII, among many others: each lookup is judged by a walk down the list for the
       first field of the same length whose name matches ignoring ASCII case. */
    const char* tricky[] = {"Size", "SIZE",  "size2",     "SiZe",      "a",   "A",
                            "",     nullptr, "\xe9t\xe9", "\xc9t\xc9", "size"};
    // Ten blocks of 300 fields each begin with the eleven tricky names and go on with "f" and the
    // index. So f11 to f299 exist but f300 to f310 do not, and the last one is f2999.
    for (int i = 0; i < 3000; i++) {
        RepFieldO* f = nullptr;
        ASSERT_EQ(ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId()), 1);
        const char* name = i % 300 < 11 ? tricky[i % 300] : nullptr;
        const std::string other = "f" + std::to_string(i);
        if (i % 300 >= 11)
            name = other.c_str();
        // The fields are made by hand and nameLength is not set, so the lookups tested here have
        // to work without it.
        f->name = name != nullptr ? StrDuplicateIntoPool(name, MemGetDefaultPoolId()) : nullptr;
        f->characters = 5;
        ListPushLastItem(list_, &f);
    }
    // This plain walk is the yardstick for the library's answers. Lengths are compared before the
    // letters, because strncasecmp over the length of "size" would also accept "size2".
    auto walk = [this](const std::string& text) -> RepFieldO* {
        for (ListNodeO* n = list_->first; n != nullptr; n = n->next) {
            auto* f = static_cast<RepFieldO*>(n->item);
            if (f->name != nullptr && !text.empty() && strlen(f->name) == text.size() &&
                strncasecmp(f->name, text.c_str(), text.size()) == 0)
                return f;
        }
        return nullptr;
    };
    const std::vector<std::string> asked = {"size", "SIZE2", "A", "F2999", "f299", "Size"};
    std::string format;
    for (const std::string& name : asked)
        format += "%" + name + " ";
    ListO* found = nullptr;
    ASSERT_EQ(RepFieldsInString(&found, format.c_str(), list_), REP_FIELD_FOUND);
    // The count must be right before the loop, as at() would run off the end of a shorter list.
    ASSERT_EQ(found->count, int32_t(asked.size()));
    for (size_t i = 0; i < asked.size(); i++)
        EXPECT_EQ(at(found, int(i)), walk(asked[i])) << asked[i];
    ObjRelease(&found);
    char* bad = nullptr;
    // The indexes end at 2999, so f3000 is unknown, and F12x must not pass for the existing f12.
    // The two known names are written in another case than some of their namesakes.
    EXPECT_EQ(RepCheckInvalidFields(&bad, "%sizE %f3000 %A %F12x", list_), 1);
    EXPECT_STREQ(bad, "f3000\n\nF12x");
    MemFree(&bad);

    /* The new fields: the first of each name in list order; a field without a name is always new. */
    std::vector<std::string> expected;
    std::vector<std::string> kept;
    for (ListNodeO* n = list_->first; n != nullptr; n = n->next) {
        const char* name = static_cast<RepFieldO*>(n->item)->name;
        bool seen = false;
        for (const std::string& k : kept)
            seen = seen || (name != nullptr && name[0] != '\0' && k.size() == strlen(name) &&
                            strncasecmp(k.c_str(), name, k.size()) == 0);
        // Of the eleven names in the first block seven count as new: Size, size2, a, the empty
        // one, the null one and both names with bytes outside ASCII, which are not case variants
        // of each other. Later blocks add their empty and null names again.
        if (!seen) {
            expected.push_back(name != nullptr ? name : "(null)");
            kept.push_back(name != nullptr ? name : "");
        }
    }
    ListO* result = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    // A null list of fields already present is allowed and means there are none.
    ASSERT_EQ(RepAddAnyNewFields(result, nullptr, list_), 1);
    std::vector<std::string> got;
    for (ListNodeO* n = result->first; n != nullptr; n = n->next) {
        const char* name = static_cast<RepFieldO*>(n->item)->name;
        got.push_back(name != nullptr ? name : "(null)");
    }
    EXPECT_EQ(got, expected);
    // Each of the ten blocks has one empty and one null name. They match nothing, not even their
    // own copies in `result`, so all 20 still count as absent.
    EXPECT_EQ(RepCountAbsentFields(result, list_), 20); /* the nameless and empty-named ones */
    ObjRelease(&result);
}

TEST_F(RepFields, DerivedFieldsExpandAndMerge) {
    fields("t", field("WHEN", "systime") + field("DAY", "date", "derivedfrom=WHEN\n") + field("OTHER"));
    fields("u", field("WHEN", "systime") + field("HOUR", "time", "derivedfrom=WHEN\n") +
                    field("DAY", "date", "derivedfrom=WHEN\n"));
    ListO* u = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    ASSERT_EQ(RepLoadTableFields("t", list_, 0), 1);
    ASSERT_EQ(RepLoadTableFields("u", u, 0), 1);
    ListO* expanded = nullptr;
    // Each derived field is placed right behind its base in a new list. list_ itself keeps DAY
    // below WHEN, which the merge that follows relies on.
    ASSERT_EQ(RepExpandDerivedFields(&expanded, list_), 1);
    EXPECT_EQ(names(expanded), (std::vector<std::string>{"WHEN", "DAY", "OTHER"}));
    ObjRelease(&expanded);
    // WHEN is in both lists, so the derived fields are compared below it. DAY is there already and
    // is not repeated; HOUR is appended, so the order is DAY, HOUR although the second file has
    // them the other way round.
    ASSERT_EQ(RepMergeDerivedFields(list_, u), 1);
    EXPECT_EQ(names(at(list_, 0)->derivedFields), (std::vector<std::string>{"DAY", "HOUR"}));
    EXPECT_TRUE(hvtest::Traced("Add derived field 'HOUR' to field 'WHEN'"));
    ObjRelease(&u);
}

TEST_F(RepFields, TypeNamesAndInformation) {
    EXPECT_STREQ(RepGetFieldTypeString(REP_TYPE_SYSTIME), "System time");
    EXPECT_STREQ(RepGetFieldTypeString(REP_TYPE_UNIQUE), "Unique ID");
    EXPECT_STREQ(RepGetFieldTypeString(REP_TYPE_HDWMY), "Hour/day/week/month/year count");
    EXPECT_STREQ(RepGetFieldTypeString(16), "Unknown");
    ListO* infos = nullptr;
    ASSERT_EQ(RepGetFieldTypeInfo(&infos), 1);
    EXPECT_EQ(infos->count, 16);
    RepFieldTypeInfoO* info = nullptr;
    ASSERT_EQ(RepGetFieldTypeInfoFromList(&info, infos, REP_TYPE_UNIQUE), 1);
    EXPECT_STREQ(info->shortName, "Unique");
    // The entry found has its own reference, which is given back before the lookup of an unknown
    // type.
    ObjRelease(&info);
    EXPECT_EQ(RepGetFieldTypeInfoFromList(&info, infos, 99), 0);
    ObjRelease(&infos);
}

} // namespace

namespace {

/* The shipped fields files load whole: every description as its file writes it (an escaped
 * comma is part of the text, not a value separator) and every date field wide enough for the
 * widest date text. */
TEST_F(RepFields, TheShippedFieldsFilesKeepTheirTextsAndFitTheirDates) {
    namespace fs = std::filesystem;
    const std::string tree = std::string(HV_SOURCE_DIR) + "/config/reports/fields";
    // All files are copied before the first is loaded, because a fields file may borrow from
    // another one.
    for (const auto& entry : fs::directory_iterator(tree))
        writeReportsFile("fields/" + entry.path().filename().string(),
                         hvtest::ReadFile(entry.path().string()));
    TimeDateT widest{2026, 12, 31, 4};
    char date[128];
    ASSERT_EQ(TimeDateToDateString(date, sizeof date, &widest, 1, 0), 1);
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(tree)) {
        const std::string file = entry.path().filename().string();
        ASSERT_GT(file.size(), 6u);
        // Takes off the six letters of "fields": "usersfields" gives the table "users". The check
        // above makes sure that at least one letter is left.
        const std::string table = file.substr(0, file.size() - 6);
        // Each table needs a fresh list. Loads append, and the search by name below could
        // otherwise hit a field of the same name from an earlier table.
        ObjRelease(&list_);
        list_ = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
        // Loaded flat, so that derived fields stand in the list itself and the search below finds
        // them too.
        ASSERT_EQ(RepLoadTableFields(table.c_str(), list_, 1), 1) << file;
        /* the file's own texts, read line by line with the escapes undone */
        std::istringstream lines(hvtest::ReadFile(entry.path().string()));
        std::string name;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("[field:", 0) == 0)
                name = line.substr(7, line.find(']') - 7);
            // The equals sign belongs to the prefix, so "descriptionid=" lines do not match. The
            // prefix has 12 characters, which is where the value starts.
            if (line.rfind("description=", 0) != 0 || name.empty())
                continue;
            std::string wanted;
            // An exclamation mark is dropped and the character after it taken as it stands: "a!,
            // b" becomes "a, b" and "!!" becomes "!". One at the very end of the line has nothing
            // to escape and is kept.
            for (size_t i = 12; i < line.size(); i++)
                wanted += line[i] == '!' && i + 1 < line.size() ? line[++i] : line[i];
            RepFieldO* found = nullptr;
            for (ListNodeO* node = list_->first; node != nullptr; node = node->next)
                if (strcasecmp(static_cast<RepFieldO*>(node->item)->name, name.c_str()) == 0)
                    found = static_cast<RepFieldO*>(node->item);
            // Has to stop the test here, since the checks below read through the pointer.
            ASSERT_NE(found, nullptr) << file << " " << name;
            EXPECT_STREQ(found->description, wanted.c_str()) << file << " " << name;
            if (found->type == REP_TYPE_DATE) {
                EXPECT_GE(found->characters, int32_t(strlen(date)))
                    << file << " " << name << " '" << date << "'";
            }
            checked++;
        }
    }
    // Guards against passing for nothing: an empty directory or a changed stanza form would leave
    // the loops with no description to compare.
    EXPECT_GT(checked, 100);
}

} // namespace
