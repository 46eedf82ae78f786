// Whole reports written to output directories: the CSV, HTML and plain-text bodies with their
// options, headers and footers with replacement fields and images, and the order of the parts.
// python3's csv, sqlite3, xmllint and cmp judge the files.
#include <gtest/gtest.h>

#include <strings.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/sys.h"
#include "reports/repcontrol.h"
#include "reports/repoutput.h"
#include "reports/repouttypes.h"
#include "reports/repparams.h"
#include "reports/reprender.h"
#include "reports/repwrite.h"
#include "replang.h"
#include "reptest.h"

namespace {

using replang::Encoded;
using reptest::ReportsTest;

// One report record; size is stored as an integer object and bytes as a 64-bit one. The member
// order is also the order of the cells that addRows builds.
struct Row {
    std::string name;
    int32_t size;
    int64_t bytes;
};

// Tests pick rows by index and the CSV test keeps a parallel list of texts, so append new rows
// rather than insert them. The sizes add up to 2147483700, which is 2147483647 plus 53, so their
// total no longer fits 32 bits. The names carry what the writers must quote or escape: commas,
// quotes, line ends, UTF-8 and tags.
const std::vector<Row> kRows = {
    {"plain", 1, 0},
    {"comma, inside", -2, 1536},
    {"quote \"in\" it", 2147483647, 1 << 20},
    {"two\nlines", 0, (int64_t(3) << 29)},
    {"crlf\r\nend", 42, 7},
    {"Grüße, 日本 'x'", 7, 1023},
    {"<b>x</b> & 'y'", 5, 1},
};

// SetUp leaves a control with three fields and no records. A test then calls addRows, defaults,
// set or drop, and finally output. defaults has to come before set and drop, because both walk
// options_, which is null until then.
class OutputTest : public ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        installOutputConfig();
        ObjCreate(&control_, RepControlO, REP_CONTROL_MAGIC, REP_CONTROL_FORMAT, MemGetDefaultPoolId());
        control_->params = RepParamsAlloc();
        RepParamsSetClass(control_->params, "Jobs");
        // Tests that want a header or footer replace these names, or set a text, before they call
        // output.
        RepParamsSetHeaderName(control_->params, "");
        RepParamsSetFooterName(control_->params, "");
        control_->productionTime = 1700000000;
        ObjCreate(&control_->classTable, RepTableO, REP_TABLE_MAGIC, REP_TABLE_FORMAT, MemGetDefaultPoolId());
        control_->classTable->fields = replang::FieldList(
            {{"NAME", REP_TYPE_STRING}, {"SIZE", REP_TYPE_INTEGER}, {"BYTES", REP_TYPE_DATA_COUNT}});
        // One entry for each field of the class table, in the same order. The comma in the second
        // name makes the CSV writer quote it, and its length makes a 12-character column cut it to
        // "Size, in uni".
        const char* nice[] = {"Name", "Size, in units", "Bytes"};
        int i = 0;
        // i moves in step with the node and has no bound of its own, so a field added to the table
        // needs an entry in nice as well.
        for (ListNodeO* node = control_->classTable->fields->first; node != nullptr; node = node->next, i++) {
            auto* field = static_cast<RepFieldO*>(node->item);
            field->niceName = StrDuplicateIntoPool(nice[i], MemGetDefaultPoolId());
            field->compactName = StrDuplicateIntoPool(nice[i], MemGetDefaultPoolId());
        }
        control_->classTable->records = ListNewFromPool(REP_RECORD_MAGIC, MemGetDefaultPoolId());
    }
    void TearDown() override {
        // options_ is still null in a test that never calls defaults, so this release has to cope
        // with a null pointer.
        ObjRelease(&options_);
        ObjRelease(&control_);
        ReportsTest::TearDown();
    }

    void addRows(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            // Cells are matched to fields by position: NAME, SIZE, BYTES. The new objects are
            // handed straight to the record, so nothing is released here.
            RepRecordO* record = replang::NewRecord({{REP_STATE_NORMAL, ObjStringNew(row.name.c_str())},
                                                     {REP_STATE_NORMAL, ObjIntegerNew(row.size)},
                                                     {REP_STATE_NORMAL, ObjInt64New(row.bytes)}});
            ListPushLastItem(control_->classTable->records, &record);
        }
    }

    /* The default options of the output type, from the installed reports.cfg. */
    void defaults(int32_t type) {
        // Drops the list of an earlier call, so a test may switch types or go back to untouched
        // defaults halfway through.
        ObjRelease(&options_);
        RepOutputTypeInfoO* info = nullptr;
        ASSERT_EQ(RepOutputTypeInfoFromID(&info, type), 1);
        ASSERT_EQ(RepCreateDefaultParamInstances(&options_, info->options), 1);
        ObjRelease(&info);
    }
    // Takes over the caller's reference to value and releases the one it replaces. Names match
    // without regard to case. An option that is not in the list fails the test, so a misspelt name
    // cannot go unnoticed.
    void set(const char* name, void* value) {
        for (ListNodeO* node = options_->first; node != nullptr; node = node->next) {
            auto* instance = static_cast<RepParamInstanceO*>(node->item);
            if (strcasecmp(instance->param->name, name) == 0) {
                ObjRelease(&instance->value);
                instance->value = value;
                return;
            }
        }
        ADD_FAILURE() << "no option " << name;
    }
    // Takes the option out of the list altogether, which differs from setting it to false. A name
    // that is not found is ignored, unlike in set.
    void drop(const char* name) {
        for (ListNodeO* node = options_->first; node != nullptr; node = node->next)
            if (strcasecmp(static_cast<RepParamInstanceO*>(node->item)->param->name, name) == 0) {
                // The walk has to stop here, since the loop would otherwise read next from a node
                // that was just removed.
                ListRemoveItem(node);
                return;
            }
    }

    /* A fresh output directory; its path. */
    std::string outputDir(const char* name, int32_t html) {
        char *directory = nullptr, *file = nullptr;
        // With 0 as the last argument the name is used as the directory's leaf, so tests can find
        // the files under reportsDir() + "/output/" + name. An EXPECT is needed because gtest's
        // ASSERT macros only work in functions returning void.
        EXPECT_EQ(RepInitOutputDir(&directory, &file, html, name, 0), 1);
        // Guards the failure case: building a std::string from a null pointer is undefined.
        std::string out = directory != nullptr ? directory : "";
        MemFree(&directory);
        MemFree(&file);
        return out;
    }
    /* Writes the report; the text of the output file (output.html when html). */
    std::string output(const char* name, int32_t type, int32_t plainInHtml, bool html, int32_t expect = 1,
                       std::string* error = nullptr) {
        // The html flag given here picks the file name that is read back at the end, so directory,
        // lead text and report must agree on it.
        const std::string directory = outputDir(name, html ? 1 : 0);
        RepParamsSetOutputType(control_->params, type);
        /* an overall header of the roads that write one ahead of the report */
        if (!lead_.empty()) {
            EXPECT_EQ(RepTextToOutputFile(directory.c_str(), lead_.c_str(), html ? 1 : 0, 0, nullptr, nullptr,
                                          nullptr, nullptr),
                      1);
        }
        char* text = nullptr;
        // The report is added after whatever the file already holds, which is how lead_ ends up in
        // front of it. On failure text carries the message that the error tests compare.
        EXPECT_EQ(RepOutputReport(&text, directory.c_str(), control_, type, plainInHtml, options_, nullptr,
                                  nullptr, nullptr, nullptr, nullptr),
                  expect);
        if (error != nullptr)
            *error = text != nullptr ? text : "";
        MemFree(&text);
        // Read even when the report failed, so that a test can see which parts had been written
        // before the failing step.
        return hvtest::ReadFile(directory + (html ? "/output.html" : "/output.txt"));
    }
    // Text put ahead of the report by output. It stays in force for later calls in the same test
    // until it is cleared.
    std::string lead_;
    std::string xpath(const std::string& file, const std::string& expression) {
        std::string out = reptest::RunTool("/usr/bin/xmllint", {"--html", "--xpath", expression, file});
        // Removes only the newline xmllint prints after its result; line ends inside a value such
        // as "two\nlines" remain.
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    void expectWellFormedHtml(const std::string& file) {
        // libxml2's HTML parser repairs bad markup and carries on, so the exit status alone says
        // little; stderr must be empty too.
        hvtest::RunResult run = hvtest::RunProgram("/usr/bin/xmllint", {"--html", "--noout", file}, {});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "") << hvtest::ReadFile(file);
    }

    // Both are owned by the fixture and released in TearDown.
    RepControlO* control_ = nullptr;
    ListO* options_ = nullptr;
};

// A path that cannot be examined, for instance because it does not exist, counts as no directory.
bool isDirectory(const std::string& path) {
    struct stat seen;
    return stat(path.c_str(), &seen) == 0 && S_ISDIR(seen.st_mode);
}

std::string json(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += '\\', out += char(c);
        else if (c < 0x20) {
            // An escape takes six characters and the terminating NUL, so eight bytes are enough.
            char hex[8];
            snprintf(hex, sizeof hex, "\\u%04x", c);
            out += hex;
        } else
            out += char(c);
    }
    return out + "\"";
}

/* An SQL string literal; line ends go in as char() so that the shell's line reading keeps them. */
std::string sqlQuoted(const std::string& text) {
    // A quote is doubled, and "two\nlines" becomes 'two' || char(10) || 'lines', an expression
    // that still stands on a single script line.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "''";
        else if (c == '\r' || c == '\n')
            out += "' || char(" + std::to_string(int(c)) + ") || '";
        else
            out += c;
    }
    return out + "'";
}

TEST_F(OutputTest, CsvReadsBackIntoNiceNamesAndValueTextsAndMatchesSqlite) {
    addRows(kRows);
    defaults(2);
    drop("autocolumnheaders"); /* a single-line format then gets its headers */
    RepParamsSetFormat(control_->params, "%NAME,%SIZE,%BYTES");
    output("csv", 2, 0, false);
    const std::string file = reportsDir() + "/output/csv/output.txt";
    // Texts of the BYTES column, index for index with kRows. 1536 gives "1KB" without a fraction,
    // while 3 << 29 is 1.5 times 2^30 and gives "1.5GB".
    const char* texts[] = {"0B", "1KB", "1MB", "1.5GB", "7B", "1023B", "1B"};
    std::string expected = "[[\"Name\",\"Size, in units\",\"Bytes\"]";
    std::string sql = "CREATE TABLE t(name TEXT, size INTEGER);\n";
    for (size_t i = 0; i < kRows.size(); i++) {
        // Numbers are written as JSON strings too, because Python's csv reader returns each cell
        // as a string.
        expected += ",[" + json(kRows[i].name) + "," + json(std::to_string(kRows[i].size)) + "," +
                    json(texts[i]) + "]";
        sql +=
            "INSERT INTO t VALUES(" + sqlQuoted(kRows[i].name) + "," + std::to_string(kRows[i].size) + ");\n";
    }
    hvtest::WriteFile(home_.file("expected.json"), expected + "]");
    // Ordering by rowid keeps the insertion order. Headers are off because the check script
    // compares sqlite's rows with the report's rows after the first, and only on the first two
    // columns.
    sql += ".mode csv\n.headers off\nSELECT name, size FROM t ORDER BY rowid;\n";
    hvtest::WriteFile(home_.file("t.sql"), sql);
    hvtest::WriteFile(home_.file("db.csv"),
                      reptest::RunTool("/usr/bin/sqlite3", {":memory:", ".read " + home_.file("t.sql")}));
    // Both files are parsed before they are compared, so different but equivalent quoting passes.
    // Opening them with newline='' stops Python from turning the CRLF inside a cell into a plain
    // newline.
    hvtest::WriteFile(home_.file("check.py"),
                      "import csv, json, sys\n"
                      "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
                      "want = json.load(open(sys.argv[2], encoding='utf-8'))\n"
                      "db = list(csv.reader(open(sys.argv[3], newline='', encoding='utf-8')))\n"
                      "print('cells', 'same' if rows == want else repr(rows))\n"
                      "print('sqlite', 'same' if [r[:2] for r in rows[1:]] == db else repr(db))\n");
    EXPECT_EQ(reptest::RunTool("/usr/bin/python3", {home_.file("check.py"), file, home_.file("expected.json"),
                                                    home_.file("db.csv")}),
              "cells same\nsqlite same\n");
}

TEST_F(OutputTest, HtmlIsWellFormedAndValuesComeBackAsTextNeverMarkup) {
    addRows(kRows);
    defaults(1);
    RepParamsSetHeaderName(control_->params, "Default");
    RepParamsSetFooterName(control_->params, "Default");
    RepParamsSetFormat(control_->params, "<tr><td>%NAME</td><td>%SIZE</td><td>%BYTES</td></tr>");
    set("outputtotalrecord", ObjBooleanNew(1));
    /* the report's own header is a section of the page that the overall header opens */
    lead_ = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>All</title></head><body>\n";
    const std::string html = output("html", 1, 0, true);
    const std::string file = reportsDir() + "/output/html/output.html";
    expectWellFormedHtml(file);
    EXPECT_EQ(html.find("<PRE>"), std::string::npos);
    EXPECT_NE(html.find("<h2>Jobs report</h2>"), std::string::npos) << html; /* HTMLDefault */
    EXPECT_EQ(xpath(file, "count(//table)"), "1");
    EXPECT_EQ(xpath(file, "count(//tr[th])"), "1");
    EXPECT_EQ(xpath(file, "string(//tr[th]/th[2])"), "Size, in units");
    // Seven records and the total row; the column header row has th cells and is not counted.
    EXPECT_EQ(xpath(file, "count(//tr[td])"), std::to_string(kRows.size() + 1));
    // Adding the sizes in 32 bits would overflow, since 2147483700 is 53 above the largest int32.
    EXPECT_EQ(xpath(file, "string(//tr[@class='total']/td[2])"), "2147483700"); /* beyond 2^31, exact */
    EXPECT_EQ(xpath(file, "string(//tr[@class='total']/td[1])"), "N/A");
    // One <b> in each of the total row's three cells. The name "<b>x</b> & 'y'" would add a fourth
    // if it were written unescaped.
    EXPECT_EQ(xpath(file, "count(//td/*)"),
              std::to_string(3)); /* only the total row's <b>: no value became markup */
    for (size_t i = 0; i < kRows.size(); i++) {
        // XPath positions start at 1, so kRows[0] is row 1. The [td] filter comes first and keeps
        // the header row from shifting the count.
        const std::string row = "//tr[td][" + std::to_string(i + 1) + "]";
        EXPECT_EQ(xpath(file, "string(" + row + "/td[1])"), kRows[i].name) << i;
        EXPECT_EQ(xpath(file, "string(" + row + "/td[2])"), std::to_string(kRows[i].size)) << i;
    }
}

TEST_F(OutputTest, PlainTextInHtmlIsEscapedBetweenPreAndParses) {
    addRows({kRows[6], kRows[0]});
    defaults(0);
    RepParamsSetHeaderName(control_->params, "Default");
    RepParamsSetFooterName(control_->params, "Default");
    RepParamsSetFormat(control_->params, "%NAME::20 %SIZE::6");
    const std::string html = output("pre", 0, 1, true);
    const std::string file = reportsDir() + "/output/pre/output.html";
    expectWellFormedHtml(file);
    // rfind with position 0 matches only at the very start, so this is a prefix test.
    ASSERT_EQ(html.rfind("<PRE>", 0), 0u) << html;
    ASSERT_EQ(html.substr(html.size() - 6), "</PRE>");
    /* TextDefault, not HTMLDefault, also when written into HTML */
    EXPECT_EQ(html.find("<title>"), std::string::npos);
    EXPECT_NE(html.find("Jobs report from " + std::string(SysLocalMachineName())), std::string::npos);
    EXPECT_NE(html.find("&lt;b&gt;x&lt;/b&gt; &amp; &#39;y&#39;"), std::string::npos);
    // string() yields the text with entities decoded. The first name has 14 characters, so 6
    // blanks fill it to 20 and the format's own blank makes 7. Its escaped form has 38 characters
    // and would be cut if the width were applied after escaping.
    const std::string text = xpath(file, "string(//pre)");
    /* cut and padded to 20 before escaping, so the columns line up in the browser */
    EXPECT_NE(text.find("<b>x</b> & 'y'" + std::string(6 + 1, ' ') + "5     "), std::string::npos) << text;
    EXPECT_NE(text.find("plain" + std::string(15 + 1, ' ') + "1     "), std::string::npos) << text;
}

TEST_F(OutputTest, CsvInHtmlIsQuotedAsCsvAndShowsAsTextInABrowser) {
    addRows({kRows[1], {"<script>alert(1)</script>", 3, 3}, kRows[6]});
    defaults(2);
    RepParamsSetFormat(control_->params, "%NAME,%SIZE");
    output("csvpre", 2, 1, true);
    const std::string file = reportsDir() + "/output/csvpre/output.html";
    /* A browser's parser: the tags it meets, and the text of the PRE read back as CSV. */
    hvtest::RunResult run = hvtest::RunProgram(
        "/usr/bin/python3",
        {"-c",
         "import csv, html.parser, io, json, sys\n"
         "class P(html.parser.HTMLParser):\n"
         "    tags = []; text = ''; inside = False\n"
         "    def handle_starttag(self, tag, attrs):\n"
         "        self.tags.append(tag); self.inside = self.inside or tag == 'pre'\n"
         "    def handle_endtag(self, tag):\n"
         "        self.inside = self.inside and tag != 'pre'\n"
         "    def handle_data(self, data):\n"
         "        self.text += data if self.inside else ''\n"
         "p = P(convert_charrefs=True); p.feed(open(sys.argv[1], encoding='utf-8').read())\n"
         "rows = [r for r in csv.reader(io.StringIO(p.text.strip('\\n'))) if r]\n"
         "print(json.dumps({'tags': p.tags, 'rows': rows}))\n",
         file},
        {});
    // Only the pre tag may turn up. An unescaped <script> would be listed as well, and its content
    // would no longer reach the CSV reader as part of the cell.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "{\"tags\": [\"pre\"], \"rows\": [[\"Name\", \"Size, in units\"], [\"comma, inside\", "
                       "\"-2\"], [\"<script>alert(1)</script>\", \"3\"], [\"<b>x</b> & 'y'\", \"5\"]]}\n")
        << hvtest::ReadFile(file);
}

TEST_F(OutputTest, DefaultHeadersResolveByTypeAndFillServerNameAndRecordCount) {
    addRows({kRows[0], kRows[1], kRows[2]});
    RepParamsSetFormat(control_->params, "%NAME,%SIZE");
    RepParamsSetHeaderName(control_->params, "Default");
    RepParamsSetFooterName(control_->params, "Default");
    const std::string host = SysLocalMachineName();
    // Types 0 and 2 must resolve "Default" to texts with the same wording, while the HTML test
    // finds a different one for type 1.
    for (int32_t type : {0, 2}) {
        defaults(type);
        const std::string text = output(type == 0 ? "dt" : "dc", type, 0, false);
        EXPECT_EQ(text.rfind("Jobs report from " + host + ", produced ", 0), 0u) << text;
        EXPECT_NE(text.find(": 3 records\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nWritten on " + host), std::string::npos) << text;
    }
    /* without a report numrecords is no field: the text is written as it stands */
    const std::string dir = outputDir("bare", 0);
    EXPECT_EQ(RepTextToOutputFile(dir.c_str(), "%servername has %numrecords", 0, 1, nullptr, nullptr, nullptr,
                                  nullptr),
              1);
    EXPECT_EQ(hvtest::ReadFile(dir + "/output.txt"), "%servername has %numrecords");
    /* a callback fills a field of the caller's own */
    ListO* extra = replang::FieldList({{"WHO", REP_TYPE_STRING}});
    // values and fields run in parallel, so both are advanced together and the field's name tells
    // which value to fill. Returning 1 accepts the values; returning 0, as refuse does below,
    // makes the whole call fail.
    auto fill = [](ListO* values, ListO* fields, void*) -> int32_t {
        ListNodeO* value = values->first;
        for (ListNodeO* node = fields->first; node != nullptr; node = node->next, value = value->next)
            if (strcmp(static_cast<RepFieldO*>(node->item)->name, "WHO") == 0) {
                ObjStringO* text =
                    static_cast<ObjStringO*>(static_cast<RepRecordFieldO*>(value->item)->value);
                // The string object stays and only its text is exchanged, so the old text is freed
                // first and the new one is allocated from the pool.
                MemFree(&text->text);
                text->text = StrDuplicateIntoPool("<me>", MemGetDefaultPoolId());
            }
        return 1;
    };
    EXPECT_EQ(
        RepTextToOutputFile(dir.c_str(), "<i>%WHO</i> on %servername", 1, 1, nullptr, fill, extra, nullptr),
        1);
    // The filled-in value is escaped while the markup of the text itself stays. Here a newline is
    // added at the end, unlike in the unresolved text above.
    EXPECT_EQ(hvtest::ReadFile(dir + "/output.html"), "<i>&lt;me&gt;</i> on " + host + "\n");
    auto refuse = [](ListO*, ListO*, void*) -> int32_t { return 0; };
    EXPECT_EQ(RepTextToOutputFile(dir.c_str(), "%WHO", 1, 1, nullptr, refuse, extra, nullptr), 0);
    ObjRelease(&extra);
}

TEST_F(OutputTest, AHeaderWithoutReferencesIsCopiedByteForByteWithItsImages) {
    addRows({kRows[0]});
    defaults(0);
    // Each part would show a change: the doubled percent sign would shrink if the text were
    // expanded, and the CRLF, the tab and the missing final newline would show any line-end
    // handling.
    const std::string raw = "Header 100%% plain\r\n\tno newline at the end";
    writeReportsFile("headers/Plain/content", raw);
    // The length is given because the data contains a NUL; without it the string would end after 8
    // of its 10 bytes.
    writeReportsFile("headers/Plain/images/logo.png", std::string("\x89PNG\r\n\x1a\n\0\1", 10));
    writeReportsFile("footers/Signed/content", "-- %servername");
    writeReportsFile("footers/Signed/images/sig.gif", "GIF89a");
    RepParamsSetHeaderName(control_->params, "Plain");
    RepParamsSetFooterName(control_->params, "Signed");
    RepParamsSetFormat(control_->params, "%NAME");
    drop("autocolumnheaders");
    const std::string text = output("copy", 0, 0, false);
    const std::string directory = reportsDir() + "/output/copy";
    hvtest::WriteFile(home_.file("head.txt"), text.substr(0, raw.size()));
    reptest::RunTool("/usr/bin/cmp", {home_.file("head.txt"), reportsDir() + "/headers/Plain/content"});
    reptest::RunTool("/usr/bin/cmp",
                     {directory + "/logo.png", reportsDir() + "/headers/Plain/images/logo.png"});
    reptest::RunTool("/usr/bin/cmp",
                     {directory + "/sig.gif", reportsDir() + "/footers/Signed/images/sig.gif"});
    // The column header starts directly after the raw text, as no newline is put between them.
    // Cells are padded to the field's 8 characters. The footer, which has a reference, gets a
    // final newline that its content file lacks.
    EXPECT_EQ(text.substr(raw.size()),
              "Name    \n\nplain   \n-- " + std::string(SysLocalMachineName()) + "\n");
    struct stat seen;
    ASSERT_EQ(stat(directory.c_str(), &seen), 0);
    EXPECT_EQ(seen.st_mode & 0777, 0755u);
}

TEST_F(OutputTest, EachFailedStepStopsTheOutputAndNamesItself) {
    addRows({kRows[0]});
    defaults(0);
    RepParamsSetHeaderText(control_->params, "HEAD\n");
    RepParamsSetFooterText(control_->params, "FOOT\n");
    // NOSUCH is not a field of the class table, so the body fails after the header has already
    // been written.
    RepParamsSetFormat(control_->params, "%NAME %NOSUCH");
    std::string error;
    EXPECT_EQ(output("broken", 0, 0, false, 0, &error), "HEAD\n"); /* the header stays, no footer */
    EXPECT_EQ(error, "Failed to output report busy");
    // Makes the body valid again, so that the failures below can only come from the header.
    RepParamsSetFormat(control_->params, "%NAME");
    RepParamsSetHeaderText(control_->params, "");
    // A missing header and names that contain a path are refused with the same message. The footer
    // text is still set, so the empty output also shows that no later step ran.
    for (const char* name : {"Missing", "../../escape", "a/b"}) {
        RepParamsSetHeaderName(control_->params, name);
        EXPECT_EQ(output("nohead", 0, 0, false, 0, &error), "");
        EXPECT_EQ(error, std::string("Failed to load header/pre-text from file '") + name + "'");
    }
    // Clears the last bad name; otherwise the header error would hide the one about the output
    // type.
    RepParamsSetHeaderName(control_->params, "");
    EXPECT_EQ(output("type", 7, 0, false, 0, &error), "");
    EXPECT_EQ(error, "Cannot get information for output type");
    EXPECT_EQ(RepIsValidOutputType(-1), 0);
}

TEST_F(OutputTest, OutputDirectoriesAreLeafNamesOrUniqueOnes) {
    char *directory = nullptr, *file = nullptr;
    // With 1 as the last argument the name is reduced to its letters and digits and a hexadecimal
    // suffix is added: "My report / 2026: v1.0!" gives "Myreport2026v10" and the suffix.
    ASSERT_EQ(RepInitOutputDir(&directory, &file, 1, "My report / 2026: v1.0!", 1), 1);
    EXPECT_STREQ(file, "output.html");
    const std::string made = directory;
    MemFree(&directory);
    MemFree(&file);
    std::smatch parts;
    const std::string leaf = made.substr(made.rfind('/') + 1);
    ASSERT_TRUE(std::regex_match(leaf, parts, std::regex("Myreport2026v10([0-9a-f]+)"))) << leaf;
    EXPECT_NE(parts[1].str()[0], '0');
    EXPECT_EQ(made, reportsDir() + "/output/" + leaf);
    EXPECT_TRUE(isDirectory(made));
    for (const char* bad : {"..", "a/../b", "", "."}) {
        EXPECT_EQ(RepInitOutputDir(&directory, &file, 0, bad, 0), 0) << bad;
        // A refused name hands back no directory, so there is none to free in this loop.
        EXPECT_EQ(directory, nullptr);
    }
    ASSERT_EQ(RepInitOutputDir(&directory, &file, 0, "kept", 0), 1);
    EXPECT_STREQ(file, "output.txt");
    // Puts a file into the directory, so the deletion below has to cope with one that is not
    // empty.
    hvtest::WriteFile(std::string(directory) + "/output.txt", "x");
    EXPECT_EQ(RepDeleteOutputReport(directory), 1);
    EXPECT_FALSE(isDirectory(directory));
    MemFree(&directory);
    MemFree(&file);
}

TEST_F(OutputTest, PlainBodiesFollowTheirOptions) {
    addRows({{"a", 2147483647, 0}, {"bb", 2147483647, 0}, {"c", -7, 0}});
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, void*>> options;
        std::string body;
    };
    // The sizes sum to 2 * 2147483647 - 7 = 4294967287, and a third of that is cut to 1431655762.
    // Columns are 8 and 12 wide, a column without a total shows dashes, and total rows end with an
    // extra blank. The option values are created once here and pass to options_ through set, so a
    // case can be run only once.
    const std::vector<Case> cases = {
        {"fixed with totals",
         {{"outputtotalrecord", ObjBooleanNew(1)}, {"outputaveragerecord", ObjBooleanNew(1)}},
         "Name     Size, in uni\n\n"
         "a        2147483647  \nbb       2147483647  \nc        -7          \n"
         "Total:\n-------- 4294967287   \nAverage:\n-------- 1431655762   \n"},
        {"variable records, fixed totals",
         {{"variablewidthoutput", ObjBooleanNew(1)}, {"outputtotalrecord", ObjBooleanNew(1)}},
         "Name Size, in units \n\n"
         "a 2147483647\nbb 2147483647\nc -7\n"
         "Total:\n-------- 4294967287   \n"},
        {"records hidden",
         {{"disablerecordoutput", ObjBooleanNew(1)}, {"autocolumnheaders", ObjBooleanNew(0)}},
         ""},
    };
    RepParamsSetFormat(control_->params, "%NAME %SIZE::12");
    int n = 0;
    for (const Case& c : cases) {
        // Starts each case from fresh defaults, so options of the previous case do not carry over.
        defaults(0);
        for (auto [name, value] : c.options)
            set(name, value);
        // Each case gets a directory of its own, p0, p1 and so on, so no body lands behind an
        // earlier one.
        EXPECT_EQ(output(("p" + std::to_string(n++)).c_str(), 0, 0, false), c.body) << c.what;
    }
    // The total starts out narrower and is widened on the way; the trace shows that this path was
    // taken.
    EXPECT_TRUE(hvtest::Traced("Promoting field 'SIZE' to int64"));
}

TEST_F(OutputTest, EmptyReportsAndColumnHeaderChoices) {
    // After C++ unescaping the format holds %\n, which the report turns into a line break, so each
    // record takes two lines.
    RepParamsSetFormat(control_->params, "%NAME%\\n%SIZE");
    defaults(0);
    set("emptyreporttext", ObjStringNew("none here%\\nat all"));
    // The break is expanded in this text as well, and no newline is added after it.
    EXPECT_EQ(output("e0", 0, 0, false), "none here\nat all");
    set("disablerecordoutput", ObjBooleanNew(1));
    // Hiding the records also suppresses the text for an empty report.
    EXPECT_EQ(output("e1", 0, 0, false), "");
    defaults(0);
    drop("emptyreporttext");
    // A missing option is an error here, not an empty text: the call returns 0 and the file stays
    // empty.
    EXPECT_EQ(output("e2", 0, 0, false, 0), "");
    EXPECT_TRUE(hvtest::Traced("Failed to get empty report text - output nothing"));

    addRows({{"a", 1, 0}});
    defaults(0);
    drop("autocolumnheaders"); /* a two-line format gets no headers */
    EXPECT_EQ(output("h0", 0, 0, false), "a       \n1       \n");
    defaults(1);
    set("outputtotalrecord", ObjBooleanNew(0));
    RepParamsSetFormat(control_->params, "<tr><td>%NAME</td></tr>%\\n<tr><td>%SIZE</td></tr>");
    /* after an overall header, as a job writes one: the report's own table follows it */
    lead_ = "<html><body>\n";
    // HTML writes its header row even though the format has two lines, unlike the plain output
    // above.
    EXPECT_EQ(output("h1", 1, 0, true), lead_ + "<table border=\"1\">\n"
                                                "<tr><th>Name</th><th>Size, in units</th></tr>\n"
                                                "<tr><td>a</td></tr>\n<tr><td>1</td></tr>\n</table>\n");
    // Without this the CSV output below would start with the HTML lead.
    lead_.clear();
    defaults(2);
    RepParamsSetFormat(control_->params, "%NAME,%SIZE");
    RepParamsSetOutputOptions(control_->params, nullptr, 0);
    RepParamInstanceO* extra = nullptr;
    RepParamO* param = nullptr;
    RepOutputTypeInfoO* plain = nullptr;
    ASSERT_EQ(RepOutputTypeInfoFromID(&plain, 0), 1);
    // set can only change options already in the list, so the total option is looked up among
    // those of type 0 and an instance of it is appended by hand.
    ASSERT_EQ(RepFindParamInList(&param, plain->options, "outputtotalrecord"), 1);
    ASSERT_EQ(RepParamInstanceCreate(&extra, param, nullptr), 1);
    // The instance comes with a value of its own, which is released before it is replaced.
    ObjRelease(&extra->value);
    extra->value = ObjBooleanNew(1);
    ListPushLastItem(options_, &extra); /* CSV has no total row, even when asked */
    EXPECT_EQ(output("c0", 2, 0, false), "Name,\"Size, in units\"\na,1\n");
    ObjRelease(&param);
    ObjRelease(&plain);
}

} // namespace
