// The record writer: value texts by type and state, format escapes, block writes with
// progress, the two column header kinds and the escaping modes. GNU date judges the dates.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>

#include <string>
#include <vector>

#include "core/dstring.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/tree.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "reports/repfields.h"
#include "reports/reputil.h"
#include "reports/repvalues.h"
#include "reports/repwrite.h"
#include "replang.h"
#include "reptest.h"

namespace {

using reptest::ReportsTest;

// Drives the record writer from single cells up to whole files. valueText() sends one cell through
// RepFieldToTextDS, while write() takes the longer path: RepFieldsInString picks out the fields a
// format names, RepOutputRecords writes the records to a file, and the file is read back for
// comparison. Fields, records and cells come from the replang helpers, and the tests release the
// lists they build. The escaping mode is state shared by all later output rather than an argument,
// so it has to be put back after each test.
class WriterTest : public ReportsTest {
protected:
    void TearDown() override {
        // Resetting here also covers a test that a fatal assertion ends early; otherwise its mode
        // would carry over into the next test.
        RepSetOutputEscaping(REP_ESCAPE_NONE);
        ReportsTest::TearDown();
    }

    /* The text of one value in a field of the type and width. */
    std::string valueText(int32_t type, int32_t width, replang::Cell cell, int32_t variable = 0) {
        RepFieldO* field = replang::NewField("F", type);
        field->widthInUse = width;
        // The cell's value goes into the record and is not released separately; the record is
        // released once the text has been read.
        RepRecordO* record = replang::NewRecord({cell});
        ObjDStringO* text = ObjDStringNew("");
        ObjDStringO* scratch = ObjDStringNew("");
        int32_t result = RepFieldToTextDS(
            text, scratch, field, static_cast<RepRecordFieldO*>(record->values->first->item), variable);
        // The text is copied out of the dynamic string's own buffer, so this must happen before
        // the string is released.
        std::string out = result == 1 ? static_cast<const char*>(text->buffer.data) : "<failed>";
        ObjRelease(&text);
        ObjRelease(&scratch);
        ObjRelease(&record);
        ObjRelease(&field);
        return out;
    }

    /* Writes the records through the format; the file's text, or "<failed>". */
    std::string write(ListO* records, ListO* fields, const std::string& format, int32_t perWrite = 500,
                      int32_t variable = 1, RepProgressCallbackT progress = nullptr, void* cookie = nullptr) {
        ListO* formatFields = nullptr;
        // Every field named in the format has to be found first, because the writer works from
        // this list as well as from the format text.
        EXPECT_EQ(RepFieldsInString(&formatFields, format.c_str(), fields), REP_FIELD_FOUND) << format;
        const std::string path = home_.file("out.txt");
        // Binary mode keeps line ends exactly as the writer produced them, which the expected \r\n
        // texts depend on.
        FILE* file = fopen(path.c_str(), "wb");
        int32_t result = RepOutputRecords(records, fields, formatFields, format.c_str(), file, perWrite,
                                          variable, progress, cookie);
        // Closing flushes the buffered output. Reading the path any earlier could miss the end of
        // the file.
        fclose(file);
        ObjRelease(&formatFields);
        return result == 1 ? hvtest::ReadFile(path) : "<failed>";
    }

    ListO* records(const std::vector<RepRecordO*>& made) {
        ListO* list = ListNewFromPool(REP_RECORD_MAGIC, MemGetDefaultPoolId());
        for (RepRecordO* record : made) {
            // The push wants the address of a modifiable pointer, which an element of the const
            // vector cannot give, hence the local copy.
            RepRecordO* r = record;
            ListPushLastItem(list, &r);
        }
        return list;
    }
};

/* A value of one of the day and week kinds with the given bytes set. */
template <typename T> void* marked(uint32_t magic, const char* format, std::initializer_list<int> set) {
    // Treats the new object as plain bytes and sets the listed positions, which works because the
    // flags lie at the start of these types. The other bytes stay as ObjCreate left them, and the
    // expected texts need them to be zero.
    T* value = nullptr;
    EXPECT_EQ(ObjCreate(&value, T, magic, format, MemGetDefaultPoolId()), 1);
    for (int i : set)
        reinterpret_cast<uint8_t*>(value)[i] = 1;
    return value;
}

TEST_F(WriterTest, ValueTextsFollowTypeStateAndWidth) {
    using replang::Cell;
    using replang::Encoded;
    using replang::InState;
    RepHdwmyO* weeks = nullptr;
    ObjCreate(&weeks, RepHdwmyO, REP_HDWMY_MAGIC, REP_HDWMY_FORMAT, MemGetDefaultPoolId());
    weeks->unit = REP_HDWMY_WEEKS;
    weeks->count = 3;
    struct Case {
        int32_t type;
        int32_t width;
        Cell cell;
        int32_t variable;
        std::string text;
    };
    // The 64-bit type keeps products such as gb * 1024 * 3 from overflowing an int. Kilobytes are
    // shown whole, so 1536 is 1KB, while larger units get one decimal unless it is zero: 3 << 19
    // is 1.5MB. Decimals are cut, not rounded, and terabytes are the largest unit, so INT64_MAX,
    // just under 8388608TB, appears as 8388607.9TB.
    const int64_t gb = int64_t(1) << 30;
    // With variable 0 the width rules: a state's word is padded when it fits, as "Never" is in 8
    // columns, and otherwise replaced, by dashes for Never in 4 or by a padded question mark for
    // Unknown in 3. N/A turns into dashes even at width 3. With variable 1 the width is ignored.
    // Strings are cut and padded by character, not by byte: "äöüß" in 3 columns keeps three
    // letters, which are six bytes in UTF-8.
    std::vector<Case> cases = {
        {REP_TYPE_STRING, 3, InState(REP_STATE_UNKNOWN), 0, "?  "},
        {REP_TYPE_STRING, 3, InState(REP_STATE_NA), 0, "---"},
        {REP_TYPE_STRING, 7, InState(REP_STATE_UNKNOWN), 0, "Unknown"},
        {REP_TYPE_STRING, 8, InState(REP_STATE_NEVER), 0, "Never   "},
        {REP_TYPE_STRING, 4, InState(REP_STATE_NEVER), 0, "----"},
        {REP_TYPE_STRING, 4, InState(REP_STATE_UNLIMITED), 0, "----"},
        {REP_TYPE_STRING, 3, InState(REP_STATE_NA), 1, "N/A"},
        {REP_TYPE_STRING, 3, InState(REP_STATE_UNKNOWN), 1, "Unknown"},
        {REP_TYPE_SELECTION_TREE, 2, InState(REP_STATE_NA), 0, "N/A"},
        {REP_TYPE_STRING, 5, Encoded("abcdefgh", REP_TYPE_STRING), 0, "abcde"},
        {REP_TYPE_STRING, 5, Encoded("ab", REP_TYPE_STRING), 0, "ab   "},
        {REP_TYPE_STRING, 3, Encoded("äöüß", REP_TYPE_STRING), 0, "äöü"},
        {REP_TYPE_STRING, 5, Encoded("é", REP_TYPE_STRING), 0, "é    "},
        {REP_TYPE_STRING, 5, {REP_STATE_NORMAL, ObjStringNew("")}, 1, "None"},
        {REP_TYPE_INTEGER, 4, Encoded("-42", REP_TYPE_INTEGER), 1, "-42"},
        {REP_TYPE_INT64, 4, Encoded("9000000000", REP_TYPE_INT64), 1, "9000000000"},
        {REP_TYPE_BOOLEAN, 4, Encoded("TRUE", REP_TYPE_BOOLEAN), 1, "Yes"},
        {REP_TYPE_BOOLEAN, 4, Encoded("FALSE", REP_TYPE_BOOLEAN), 1, "No"},
        {REP_TYPE_TIME_PASSED, 4, {REP_STATE_NORMAL, ObjIntegerNew(90061)}, 1, "25:01:01"},
        {REP_TYPE_HDWMY, 4, {REP_STATE_NORMAL, weeks}, 1, "3 wks"},
        {REP_TYPE_DATA_COUNT, 9, {REP_STATE_NORMAL, ObjInt64New(0)}, 1, "0B"},
        {REP_TYPE_DATA_COUNT, 9, {REP_STATE_NORMAL, ObjInt64New(1023)}, 1, "1023B"},
        {REP_TYPE_DATA_COUNT, 9, {REP_STATE_NORMAL, ObjInt64New(1024)}, 1, "1KB"},
        {REP_TYPE_DATA_COUNT, 9, {REP_STATE_NORMAL, ObjInt64New(1536)}, 1, "1KB"},
        {REP_TYPE_DATA_COUNT, 9, {REP_STATE_NORMAL, ObjInt64New(1 << 20)}, 1, "1MB"},
        {REP_TYPE_DATA_COUNT, 9, {REP_STATE_NORMAL, ObjInt64New(3 << 19)}, 1, "1.5MB"},
        {REP_TYPE_DATA_COUNT, 9, {REP_STATE_NORMAL, ObjInt64New(gb + gb / 2)}, 1, "1.5GB"},
        {REP_TYPE_DATA_COUNT, 9, {REP_STATE_NORMAL, ObjInt64New(gb * 1024 * 3)}, 1, "3TB"},
        {REP_TYPE_DATA_COUNT, 9, {REP_STATE_NORMAL, ObjInt64New(INT64_MAX)}, 1, "8388607.9TB"},
        {REP_TYPE_DATA_COUNT, 9, {REP_STATE_NORMAL, ObjInt64New(-5)}, 1, "-5B"},
        {REP_TYPE_DAYS_IN_MONTH,
         20,
         {REP_STATE_NORMAL,
          marked<RepDaysInMonthO>(REP_DAYS_IN_MONTH_MAGIC, REP_DAYS_IN_MONTH_FORMAT, {0, 14, 31})},
         1,
         "1,15,last"},
        {REP_TYPE_DAYS_IN_WEEK,
         7,
         {REP_STATE_NORMAL,
          marked<RepDaysInWeekO>(REP_DAYS_IN_WEEK_MAGIC, REP_DAYS_IN_WEEK_FORMAT, {0, 3, 6})},
         0,
         "M--T--S"},
        {REP_TYPE_WEEKS_IN_MONTH,
         5,
         {REP_STATE_NORMAL,
          marked<RepWeeksInMonthO>(REP_WEEKS_IN_MONTH_MAGIC, REP_WEEKS_IN_MONTH_FORMAT, {1, 4})},
         0,
         "-2--L"},
    };
    // A time passed is a duration, so its hours do not wrap at 24: 90061 is 25 * 3600 + 60 + 1
    // seconds and gives 25:01:01.
    for (Case& c : cases)
        EXPECT_EQ(valueText(c.type, c.width, c.cell, c.variable), c.text)
            << "type " << c.type << " width " << c.width << " state " << c.cell.state;
    // A state number outside the known ones makes the whole conversion fail instead of producing a
    // substitute text.
    EXPECT_EQ(valueText(REP_TYPE_STRING, 3, InState(7)), "<failed>");
    ObjDStringO* buffer = ObjDStringNew("");
    const char* text = nullptr;
    // An unknown type has its own result, 3, and is refused even though no value is passed.
    EXPECT_EQ(RepTypedDataToText(&text, buffer, 16, nullptr), 3);
    EXPECT_TRUE(hvtest::Traced("Unrecognised data type in RepTypedDataToText"));
    ObjRelease(&buffer);
}

/* A GUI tree node named so, with its selection state and exclusion mark. */
GuiTreeDataO* treeNode(const char* name, int32_t selection, int32_t excluded) {
    GuiTreeDataO* data = nullptr;
    EXPECT_EQ(
        ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()), 1);
    // The name is copied into the same default pool that the node's data was created from.
    data->view.text = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    data->selection = selection;
    data->excluded = excluded;
    return data;
}

TEST_F(WriterTest, SelectionTreesAndScreensBecomeLines) {
    RepSelectionTreeO* holder = nullptr;
    ObjCreate(&holder, RepSelectionTreeO, REP_SELECTION_TREE_MAGIC, REP_SELECTION_TREE_FORMAT,
              MemGetDefaultPoolId());
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    holder->tree = tree;
    // One pointer variable is reused for all four nodes, each being pushed before the next is
    // made. Only marked nodes produce a line, written as the full path from the root: "host" has
    // no mark and shows up just as a prefix, "home" and "cache" give the two lines, and "etc"
    // gives none.
    GuiTreeDataO* data = treeNode("host", 0, 0);
    TreeNodeO* root = TreePushRootItem(reinterpret_cast<void**>(&data), tree);
    data = treeNode("home", 1, 1); /* include wins */
    TreeNodeO* home = TreePushItem(reinterpret_cast<void**>(&data), root, TREE_LAST_CHILD);
    data = treeNode("cache", 0, 1);
    TreePushItem(reinterpret_cast<void**>(&data), home, TREE_LAST_CHILD);
    data = treeNode("etc", 0, 0);
    TreePushItem(reinterpret_cast<void**>(&data), root, TREE_LAST_CHILD);
    /* neither cut nor padded in a fixed column */
    EXPECT_EQ(valueText(REP_TYPE_SELECTION_TREE, 4, {REP_STATE_NORMAL, holder}),
              "Include: host->home\nExclude: host->home->cache\n");

    PlgScreenO* screen = nullptr;
    ASSERT_EQ(PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY), 1);
    int32_t group = -1, list = -1, id = -1;
    // Sets the shared id back to -1 and returns its address, so each item starts from the same
    // value as group and list do. Only those two ids are kept, since later items name them as
    // their parent.
    auto fresh = [&id]() -> int32_t* { return &(id = -1); };
    PlgCreateGroupBox(screen, &group, 0, "Options");
    PlgCreateSelectionItem(screen, fresh(), group, "Verify", 1);
    PlgCreateSelectionItem(screen, fresh(), group, "Compress", 0);
    PlgCreateNumInputWithRange(screen, fresh(), group, 42, 100, 0, 4);
    PlgCreateListBox(screen, &list, group, 0);
    PlgCreateListItem(screen, fresh(), list, "skipped", 0);
    PlgCreateListItem(screen, fresh(), list, "chosen", 1);
    PlgCreatePushButton(screen, fresh(), 0, "ignored");
    PlgCreateLabel(screen, fresh(), 0, "Done");
    RepPlgScreenO* shown = nullptr;
    ObjCreate(&shown, RepPlgScreenO, REP_PLG_SCREEN_MAGIC, REP_PLG_SCREEN_FORMAT, MemGetDefaultPoolId());
    shown->screen = screen;
    // The group title follows an empty line and its selection items are indented below it with YES
    // or NO. The number input shows just its value, the list box just its chosen row, and the push
    // button leaves no trace. The label outside the group is written without indentation.
    EXPECT_EQ(valueText(REP_TYPE_PLUGIN_SCREEN, 3, {REP_STATE_NORMAL, shown}),
              "\nOptions\n Verify = YES\n Compress = NO\n42\n  chosen\nDone");
}

TEST_F(WriterTest, DatesAndTimesMatchGnuDate) {
    // The instants include the epoch, the leap day 2000-02-29, and a moment 647 seconds before the
    // largest signed 32-bit time.
    for (TimeT t : {TimeT(0), TimeT(951782400), TimeT(1700000000), TimeT(2147483000)}) {
        RepDateO* date = nullptr;
        RepTimeO* time = nullptr;
        ObjCreate(&date, RepDateO, REP_DATE_MAGIC, REP_DATE_FORMAT, MemGetDefaultPoolId());
        ObjCreate(&time, RepTimeO, REP_TIME_MAGIC, REP_TIME_FORMAT, MemGetDefaultPoolId());
        ASSERT_EQ(RepDateFromTimeT(date, t), 1);
        ASSERT_EQ(RepTimeFromTimeT(time, t), 1);
        const std::string at = "@" + std::to_string(t);
        // %b prints a month name in the current locale, so the C locale is forced to get the
        // English names the writer uses.
        std::string day = reptest::RunTool("/bin/date", {"-d", at, "+%d %b %Y"}, {{"LC_ALL", "C"}});
        std::string clock = reptest::RunTool("/bin/date", {"-d", at, "+%H:%M:%S"}, {{"LC_ALL", "C"}});
        // The tool's output ends in a newline that the value text does not have.
        day.pop_back();
        clock.pop_back();
        EXPECT_EQ(valueText(REP_TYPE_DATE, 11, {REP_STATE_NORMAL, date}), day) << t;
        EXPECT_EQ(valueText(REP_TYPE_TIME, 8, {REP_STATE_NORMAL, time}), clock) << t;
    }
}

TEST_F(WriterTest, RecordsGoThroughTheFormatOneLineEach) {
    ListO* fields = replang::FieldList({{"NAME", REP_TYPE_STRING}, {"SIZE", REP_TYPE_INTEGER}});
    ListO* list = records(
        {replang::NewRecord(
             {replang::Encoded("alpha", REP_TYPE_STRING), replang::Encoded("7", REP_TYPE_INTEGER)}),
         replang::NewRecord({replang::Encoded("beta", REP_TYPE_STRING), replang::InState(REP_STATE_NA)})});
    struct Case {
        std::string format;
        int32_t variable;
        std::string out;
    };
    // Each record ends with one line break, and a format that already ends in one gets no second:
    // the \r\n row yields a single \r\n per record. A field may appear more than once, each
    // reference with its own width after the double colon. The unknown escape before the
    // exclamation mark disappears from the output.
    const Case cases[] = {
        {"%NAME %SIZE", 1, "alpha 7\nbeta N/A\n"},
        {"%SIZE::4|%NAME::6|%SIZE::4", 0, "7   |alpha |7   \n----|beta  |----\n"},
        {"100%% %NAME%\\nx%\\q!", 1, "100% alpha\nx!\n100% beta\nx!\n"},
        {"%NAME:%SIZE\r\n", 1, "alpha:7\r\nbeta:N/A\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(write(list, fields, c.format, 500, c.variable), c.out) << c.format;

    /* a field that must start a line gets its own line, once */
    static_cast<RepFieldO*>(fields->last->item)->mustStartLine = 1;
    // The blank between the two references is still written, so it ends up before the inserted
    // line break.
    EXPECT_EQ(write(list, fields, "%NAME %SIZE"), "alpha \n7\nbeta \nN/A\n");
    // Here the format's own escape has already started a new line, so no further break is
    // inserted.
    EXPECT_EQ(write(list, fields, "%NAME%\\n%SIZE"), "alpha\n7\nbeta\nN/A\n");

    /* a format field the records lack fails and writes nothing */
    ListO* other = replang::FieldList({{"NAME", REP_TYPE_STRING}, {"GONE", REP_TYPE_STRING}});
    ListO* formatFields = nullptr;
    // The format is resolved against the other list, where GONE exists. The mismatch therefore
    // comes to light only when the writer looks for the format's fields among those of the
    // records.
    RepFieldsInString(&formatFields, "%NAME %GONE", other);
    FILE* file = fopen(home_.file("gone.txt").c_str(), "wb");
    EXPECT_EQ(RepOutputRecords(list, fields, formatFields, "%NAME %GONE", file, 500, 1, nullptr, nullptr), 0);
    fclose(file);
    EXPECT_EQ(hvtest::ReadFile(home_.file("gone.txt")), "");
    EXPECT_TRUE(hvtest::Traced("All format fields not in report records. Cannot output report records."));

    /* no records: the catalogue text, whatever the format */
    ListO* none = records({});
    // This text is written without a line break at its end, unlike record output.
    EXPECT_EQ(write(none, fields, "%NAME"), "Nothing to display");
    ObjRelease(&formatFields);
    ObjRelease(&other);
    ObjRelease(&none);
    ObjRelease(&list);
    ObjRelease(&fields);
}

TEST_F(WriterTest, ProgressComesEvery2500RecordsWhateverTheBlock) {
    ListO* fields = replang::FieldList({{"N", REP_TYPE_INTEGER}});
    std::vector<RepRecordO*> made;
    for (int i = 0; i < 7600; i++)
        made.push_back(replang::NewRecord({{REP_STATE_NORMAL, ObjIntegerNew(i)}}));
    ListO* list = records(made);
    // The count is looked at after each block, not after each record. Blocks of 500 or 1 reach
    // 2500 exactly, which gives calls at 2500, 5000 and 7500. Blocks of 3000 pass the mark at 3000
    // and again at 6000, and the remaining 1600 records are too few for a third call.
    for (int32_t block : {500, 1, 3000}) {
        int calls = 0;
        // A lambda without captures converts to the plain callback type, so the counter has to
        // travel through the cookie.
        std::string out = write(
            list, fields, "%N", block, 1, [](void* cookie, int32_t) { ++*static_cast<int*>(cookie); },
            &calls);
        EXPECT_EQ(calls, block == 3000 ? 2 : 3) << block; /* the count starts again at 0 after each call */
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7600);
        // The last line holds the last record's number, so together with the line count this shows
        // that the final, partly filled block was written too.
        EXPECT_EQ(out.substr(out.size() - 5), "7599\n");
    }
    ObjRelease(&list);
    ObjRelease(&fields);
}

TEST_F(WriterTest, FixedHeadersLineUpWithTheValues) {
    ListO* fields = replang::FieldList(
        {{"NAME", REP_TYPE_STRING}, {"SIZE", REP_TYPE_INTEGER}, {"WHEN", REP_TYPE_STRING}});
    const char* compact[] = {"Name", "Bytes", "Moment of it"};
    int i = 0;
    // Compact names are given in field order. The fixed header prints these names, not the field
    // names the format refers to.
    for (ListNodeO* node = fields->first; node != nullptr; node = node->next)
        static_cast<RepFieldO*>(node->item)->compactName =
            StrDuplicateIntoPool(compact[i++], MemGetDefaultPoolId());
    ListO* list = records({replang::NewRecord({replang::Encoded("a-long-name", REP_TYPE_STRING),
                                               replang::Encoded("12", REP_TYPE_INTEGER),
                                               replang::Encoded("now", REP_TYPE_STRING)})});
    const std::string format = "> %NAME::6 | %SIZE::5 # %WHEN::7 <";
    ListO* formatFields = nullptr;
    ASSERT_EQ(RepFieldsInString(&formatFields, format.c_str(), fields), REP_FIELD_FOUND);
    FILE* file = fopen(home_.file("h.txt").c_str(), "wb");
    // The row's opening and closing texts go through the same escapes as a format: the first
    // becomes a line break, which accounts for the empty first line, and the second a percent sign
    // and a line break.
    ASSERT_EQ(RepOutputColHeadersFixed(formatFields, format.c_str(), file, "%\\n", "%%%\\n"), 1);
    ASSERT_EQ(RepOutputRecords(list, fields, formatFields, format.c_str(), file, 500, 0, nullptr, nullptr),
              1);
    fclose(file);
    std::vector<std::string> lines = reptest::Lines(hvtest::ReadFile(home_.file("h.txt")));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "");
    // Literal text before and between the fields turns into blanks of equal length, so "> "
    // becomes two blanks and " | " three, while the text after the last field is kept. Names
    // follow the column widths: "Moment of it" in 7 columns is cut to "Moment" and one blank.
    EXPECT_EQ(lines[1], "  Name     Bytes   Moment  <%");
    EXPECT_EQ(lines[2], "> a-long | 12    # now     <");
    EXPECT_EQ(lines[1].find("Name"), lines[2].find("a-long"));
    EXPECT_EQ(lines[1].find("Bytes"), lines[2].find("12"));
    EXPECT_EQ(lines[1].find("Moment"), lines[2].find("now"));
    ObjRelease(&formatFields);
    ObjRelease(&list);
    ObjRelease(&fields);
}

TEST_F(WriterTest, FreeHeadersAndValuesAreEscapedForHtmlAndCsv) {
    ListO* fields = replang::FieldList({{"A", REP_TYPE_STRING}, {"B", REP_TYPE_STRING}});
    static_cast<RepFieldO*>(fields->first->item)->niceName =
        StrDuplicateIntoPool("Size, \"KB\"", MemGetDefaultPoolId());
    static_cast<RepFieldO*>(fields->last->item)->niceName =
        StrDuplicateIntoPool("<Owner>", MemGetDefaultPoolId());
    ListO* list = records({replang::NewRecord({replang::Encoded("<b>x</b> & 'y'", REP_TYPE_STRING),
                                               replang::Encoded("line\nbreak", REP_TYPE_STRING)})});
    struct Case {
        int32_t mode;
        std::string headers;
        std::string records;
    };
    // In CSV mode a text is quoted only if it needs it, as with the comma or the line break here,
    // and its inner quotes are doubled; "<Owner>" stays bare. The column separator follows each
    // header, the last one included, except in CSV mode, where the last has none. The format's
    // literal text, such as the comma between values, is written unescaped.
    const Case cases[] = {
        {REP_ESCAPE_NONE, "[Size, \"KB\";<Owner>;]\n", "<b>x</b> & 'y',line\nbreak\n"},
        {REP_ESCAPE_HTML, "[Size, &quot;KB&quot;;&lt;Owner&gt;;]\n",
         "&lt;b&gt;x&lt;/b&gt; &amp; &#39;y&#39;,line\nbreak\n"},
        {REP_ESCAPE_CSV, "[\"Size, \"\"KB\"\"\";<Owner>]\n", "<b>x</b> & 'y',\"line\nbreak\"\n"},
    };
    for (const Case& c : cases) {
        // The mode stays in force for both the headers and the records written in this round.
        RepSetOutputEscaping(c.mode);
        ListO* formatFields = nullptr;
        RepFieldsInString(&formatFields, "%A,%B", fields);
        FILE* file = fopen(home_.file("f.txt").c_str(), "wb");
        EXPECT_EQ(RepOutputColHeadersFree(formatFields, file, "[", "]%\\n", "", ";"), 1);
        fclose(file);
        EXPECT_EQ(hvtest::ReadFile(home_.file("f.txt")), c.headers) << c.mode;
        EXPECT_EQ(write(list, fields, "%A,%B"), c.records) << c.mode;
        ObjRelease(&formatFields);
    }
    RepSetOutputEscaping(REP_ESCAPE_NONE);
    FILE* file = fopen(home_.file("n.txt").c_str(), "wb");
    // A null closing text for the row is an error, whereas the empty texts passed beside it are
    // accepted.
    EXPECT_EQ(RepOutputColHeadersFree(fields, file, "", nullptr, "", ""), 0);
    fclose(file);
    EXPECT_TRUE(hvtest::Traced("Failed to process control chars in row post string"));
    ObjRelease(&list);
    ObjRelease(&fields);
}

TEST_F(WriterTest, IndicesOfOneFieldListInAnother) {
    ListO* a = replang::FieldList({{"X", 0}, {"y", 0}, {"Z", 0}, {"W", 0}});
    ListO* b = replang::FieldList({{"Z", 0}, {"Y", 0}, {"X", 0}});
    ListO* c = replang::FieldList({{"Z", 0}, {"Q", 0}});
    int32_t* indices = nullptr;
    ASSERT_EQ(RepFieldListIndicesInOtherList(&indices, a, b), 1);
    // There is one entry for each field of the first list, holding its position in the second: X
    // is at 2, "y" finds "Y" at 1 because case is ignored, and W is missing and gets -1. The
    // caller frees the array.
    EXPECT_EQ(std::vector<int32_t>(indices, indices + 4), (std::vector<int32_t>{2, 1, 0, -1}));
    MemFree(&indices);
    // Success requires that every field of the second list is found in the first. Q is not there,
    // so only one of the two needed matches exists and no array is returned, while the surplus W
    // in the call above did no harm.
    EXPECT_EQ(RepFieldListIndicesInOtherList(&indices, a, c), 0);
    EXPECT_EQ(indices, nullptr);
    EXPECT_TRUE(hvtest::TracedContaining("Only found indices for 1 fields; needed 2 indices."));
    ObjRelease(&a);
    ObjRelease(&b);
    ObjRelease(&c);
}

TEST_F(WriterTest, CopyToNextFieldProcessesEscapesAndStopsAfterTheReference) {
    ListO* fields = replang::FieldList({{"NAME", REP_TYPE_STRING}});
    ObjDStringO* text = ObjDStringNew("");
    const char* format = "a%%b%\\nc%zd%NAME::12 rest";
    // Literal text is copied up to the first reference to a listed field. "%zd" names no such
    // field, so only its percent sign is lost and copying goes on. The reference itself is not
    // copied, and the returned pointer stands behind its width, ready for the next stretch of the
    // format.
    const char* after = RepCopyTextToNextFieldDS(text, format, fields);
    EXPECT_STREQ(static_cast<const char*>(text->buffer.data), "a%b\nczd");
    EXPECT_STREQ(after, " rest");
    ObjRelease(&text);
    ObjRelease(&fields);
}

} // namespace
