// Several stored reports output together on the local machine: one HTML output for a
// plain-text and an HTML report that xmllint reads, each report filtered and sorted again for
// its own parameters and given its own cookie, the output kept, and the failures of the body
// that leave the header and no footer. Copies to another machine are in lab/.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "reports/repoutput.h"
#include "reports/repouttypes.h"
#include "reports/repoutwrap.h"
#include "reports/repparams.h"
#include "reports/repproduced.h"
#include "replang.h"
#include "repstore.h"
#include "reptest.h"

namespace {

namespace fs = std::filesystem;

/* The local machine's name with the case of every letter turned over. */
std::string otherCase(const char* name) {
    // Digits and dashes pass through toupper unchanged, so "Node-7" becomes "nODE-7", which is the
    // same name to a comparison that ignores case.
    std::string out = name;
    for (char& c : out)
        c = std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : char(std::toupper(c));
    return out;
}

// The members hold the arguments of one output call. A test fills reports_ through addReport and
// cookies_ through setCookies, then outputTo passes both on together with the field lists made in
// SetUp. The number of cookies has to match the number of reports.
class MultiOutputTest : public reptest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        installOutputConfig();
        addClass("backups", "Backups");
        writeReportsFile("classes/backups", "%NICENAME = \"Backups\"\nselect x\n");
        writeReportsFile("headers/Overall/content",
                         "<!DOCTYPE html>\n<html><head><title>%jobtitle</title></head><body>\n");
        // The length is given so that exactly these eight bytes are written. They include a
        // carriage return and a byte outside ASCII, so a copy that altered line ends or characters
        // would show up when the test compares logo.png in the output directory.
        writeReportsFile("headers/Overall/images/logo.png", std::string("\x89PNG\r\n\x1a\n", 8));
        writeReportsFile("footers/Overall/content", "<p>end of %jobtitle</p></body></html>\n");
        // A fixed time puts the stored reports under the day 20070303, a directory that the test
        // of failing reports names when it deletes a records file.
        setDomainTime(reptest::LocalMoment(2007, 3, 3, 14, 5, 9));
        reports_ = ListNewFromPool(REP_REPORT_TO_OUTPUT_MAGIC, MemGetDefaultPoolId());
        fields_ = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
        reportFields_ = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
        // The field pointer is used again for the second list. The fixture does not release the
        // fields themselves, they go with the lists in TearDown.
        RepFieldO* field = replang::NewField("jobtitle", REP_TYPE_STRING);
        ListPushLastItem(fields_, &field);
        field = replang::NewField("reporttitle", REP_TYPE_STRING);
        ListPushLastItem(reportFields_, &field);
        jobTitle_ = ObjStringNew("Nightly set");
    }
    void TearDown() override {
        // cookies_ is still null in a test that never calls setCookies, so the release has to work
        // on a null pointer as well.
        for (ListO** list : {&reports_, &fields_, &reportFields_, &cookies_})
            ObjRelease(list);
        ObjRelease(&jobTitle_);
        StoreTest::TearDown();
    }

    /* Stores a report of the given type and format; then adds it to the list as the
     * plug-in does: read back without records, with the output type's default options. */
    RepControlO* addReport(int32_t type, const char* format, const std::vector<int>& numbers,
                           const std::vector<int>& filtered = {}) {
        RepControlO* control = makeControl(numbers, filtered);
        RepParamsSetOutputType(control->params, type);
        RepParamsSetFormat(control->params, format);
        // The stored filter fits the data the tests pass: positive numbers as records and, where
        // given, a negative one as filtered out. A test that later widens the filter can so expect
        // the negative record back.
        RepParamsSetInclude(control->params, "%N > 0");
        RepParamsSetHeaderName(control->params, "");
        RepParamsSetFooterName(control->params, "");
        // %reporttitle is filled from the cookie of the report, so with the cookie "second" the
        // line comes out as "Report second". The tests look for that line to see which cookie went
        // to which report.
        RepParamsSetHeaderText(control->params, "Report %reporttitle\n");
        const std::string name = store("Weekly", control);
        // The control that was stored is dropped here. The entry below is built from the stored
        // files under the name, so what the test gets is a different object.
        ObjRelease(&control);
        RepReportToOutputO* entry = reptest::ReportToOutput(name);
        EXPECT_NE(entry, nullptr) << name;
        if (entry == nullptr)
            return nullptr;
        // The pointer is borrowed: the control belongs to the entry and lives as long as reports_
        // does. Tests change its parameters to ask for another filter or sort than the stored one,
        // and must not release it.
        RepControlO* added = entry->control;
        ListPushLastItem(reports_, &entry);
        return added;
    }
    void setCookies(const std::vector<std::string>& titles) {
        // Dropping the old list first lets a test call this once per case in a loop. The titles
        // must be in the order of the reports, as the first cookie goes to the first report.
        ObjRelease(&cookies_);
        cookies_ = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        for (const std::string& title : titles) {
            ObjStringO* cookie = ObjStringNew(title.c_str());
            ListPushLastItem(cookies_, &cookie);
        }
    }
    /* Outputs the list with the overall header and footer; the output name, or "" on failure. */
    std::string outputTo(const std::string& machine, int32_t expect = 1,
                         const char* header = "headers/Overall", const char* footer = "footers/Overall") {
        // A null header or footer turns into an empty string, which stands for having none. The
        // plain-text test leaves out the footer this way.
        const std::string headerDir = header != nullptr ? reportsDir() + "/" + header : "";
        const std::string footerDir = footer != nullptr ? reportsDir() + "/" + footer : "";
        char* name = nullptr;
        // FillTitle is passed twice. The first use, with fields_ and jobTitle_, fills %jobtitle in
        // the overall header and footer; the second, with reportFields_ and cookies_, fills
        // %reporttitle for each report. On a mismatch the collected traces are printed.
        EXPECT_EQ(RepOutputReportsToMachine(&name, reports_, machine.c_str(), headerDir.c_str(),
                                            footerDir.c_str(), 0, reptest::FillTitle, fields_, jobTitle_,
                                            reptest::FillTitle, reportFields_, cookies_),
                  expect)
            << storeTraces();
        std::string out = name != nullptr ? name : "";
        // A failed output must leave the name null, although its directory may already exist. The
        // failure test therefore finds that directory by comparing listings.
        if (expect != 1) {
            EXPECT_EQ(name, nullptr);
        }
        MemFree(&name);
        return out;
    }
    /* The output directories below the reports directory's "output". */
    std::set<std::string> outputs() const {
        std::set<std::string> names;
        // Before the first output the directory may not exist, and a directory_iterator on it
        // would throw. The answer is then an empty set.
        if (fs::is_directory(reportsDir() + "/output"))
            for (const auto& entry : fs::directory_iterator(reportsDir() + "/output"))
                names.insert(entry.path().filename());
        return names;
    }
    std::string outputFile(const std::string& name, const char* file = "output.html") const {
        return reportsDir() + "/output/" + name + "/" + file;
    }

    // Owns the entries and, through them, the controls that addReport returns. Releasing it makes
    // those pointers invalid.
    ListO* reports_ = nullptr;
    ListO* fields_ = nullptr;
    ListO* reportFields_ = nullptr;
    // Stays null until setCookies is called. The case without cookies releases it again and
    // expects the output to count 0 of them.
    ListO* cookies_ = nullptr;
    ObjStringO* jobTitle_ = nullptr;
};

TEST_F(MultiOutputTest, APlainAndAnHtmlReportBecomeOneHtmlOutputKeptOnTheLocalMachine) {
    // The widths 3 and 4 pad the columns: "N" takes three places, then comes the space of the
    // format, then "T" takes four, which gives the "N   T   " expected below. The -5 is stored as
    // a filtered-out record, since it fails "%N > 0".
    RepControlO* plain = addReport(0, "%N::3 %T::4", {3, 1, 2}, {-5});
    addReport(1, "<tr><td>%N</td><td>%T</td></tr>", {7, 8});
    /* The first is output with other parameters than it was stored with. */
    RepParamsSetSort(plain->params, "%N-");
    // -5 passes "%N > -9", so it has to come back from the filtered-out records, and with the sort
    // "%N-" it belongs at the end.
    RepParamsSetInclude(plain->params, "%N > -9");
    // The ampersand has a meaning of its own in HTML. xmllint must accept the page without a
    // message and read the text back as "first & one".
    setCookies({"first & one", "second"});
    ASSERT_EQ(RepReportsToOutputNeedHTML(reports_), 1);
    // The turned-over case shows that the machine name is compared without regard to case: the
    // output still has to be handled as local, as the trace below confirms.
    const std::string name = outputTo(otherCase(SysLocalMachineName()));
    // This must hold before the next check, which skips the 12 characters of "multireports" and
    // would run past the end of a shorter name. What follows the prefix has to be hexadecimal
    // digits.
    ASSERT_EQ(name.rfind("multireports", 0), 0u) << name;
    EXPECT_TRUE(std::all_of(name.begin() + 12, name.end(), [](char c) { return std::isxdigit(c); })) << name;
    EXPECT_EQ(outputs(), std::set<std::string>{name});
    EXPECT_TRUE(hvtest::Traced("Output report to output directory '" + reportsDir() + "/output/" + name +
                               "' on local machine."));
    EXPECT_FALSE(fs::exists(outputFile(name, "output.txt")));
    EXPECT_EQ(hvtest::ReadFile(outputFile(name, "logo.png")), std::string("\x89PNG\r\n\x1a\n", 8));

    const std::string file = outputFile(name);
    // With --noout xmllint prints nothing but its messages, so an empty error stream means that it
    // found nothing to complain about in the page.
    hvtest::RunResult lint = hvtest::RunProgram("/usr/bin/xmllint", {"--html", "--noout", file}, {});
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.err, "") << hvtest::ReadFile(file);
    auto xpath = [&](const std::string& expression) {
        std::string out = reptest::RunTool("/usr/bin/xmllint", {"--html", "--xpath", expression, file});
        // xmllint ends its answer with a newline of its own. Just one is cut off, because the text
        // of the pre element itself ends in a newline that the comparison below expects.
        return out.empty() || out.back() != '\n' ? out : out.substr(0, out.size() - 1);
    };
    EXPECT_EQ(xpath("string(//title)"), "Nightly set");
    EXPECT_EQ(xpath("string(//body/p[last()])"), "end of Nightly set");
    EXPECT_EQ(xpath("count(//pre)"), "1"); /* the plain-text report, and only it */
    /* re-processed: the filtered-out record is back and the order is the new one */
    EXPECT_EQ(xpath("string(//pre)"),
              "Report first & one\nN   T   \n\n3   t3  \n2   t2  \n1   t1  \n-5  t-5 \n");
    // The condition [td] leaves out heading rows, which are made of th cells. What remains are the
    // rows for 7 and 8.
    EXPECT_EQ(xpath("count(//tr[td])"), "2");
    EXPECT_EQ(xpath("string(//tr[td][2]/td[2])"), "t8");
    const std::string text = hvtest::ReadFile(file);
    const size_t second = text.find("Report second");
    EXPECT_NE(second, std::string::npos);
    // If the closing tag were missing, find would give npos, the greatest value, and the
    // comparison would fail. The second report must start after the preformatted block is closed.
    EXPECT_LT(text.find("</PRE>"), second);
    EXPECT_LT(second, text.find("<tr><td>7</td>"));
    // The footer line with the title filled in is 40 characters long, newline included, so this
    // demands that nothing follows it.
    EXPECT_EQ(text.rfind("<p>end of Nightly set</p></body></html>\n"), text.size() - 40);
    /* The controls of the list now hold the records they were output with. */
    EXPECT_EQ(column(plain->classTable->records), (std::vector<std::string>{"3", "2", "1", "-5"}));
    for (ListNodeO* node = reports_->first; node != nullptr; node = node->next)
        EXPECT_TRUE(hvtest::Traced("Succesfully produced report '" +
                                   std::string(static_cast<RepReportToOutputO*>(node->item)->name) + "'"));
}

TEST_F(MultiOutputTest, HtmlIsNeededWhenOneReportIsHtml) {
    const struct {
        std::vector<int32_t> types;
        int32_t html;
    } cases[] = {{{}, 0}, {{0}, 0}, {{0, 2}, 0}, {{2, 1}, 1}, {{1, 0}, 1}};
    for (const auto& c : cases) {
        // A new list for each case, so that the answer depends on the types of that case alone.
        ObjRelease(&reports_);
        reports_ = ListNewFromPool(REP_REPORT_TO_OUTPUT_MAGIC, MemGetDefaultPoolId());
        for (int32_t type : c.types)
            addReport(type, "%N", {1});
        EXPECT_EQ(RepReportsToOutputNeedHTML(reports_), c.html) << c.types.size();
    }
    // A null list counts like an empty one and needs no HTML.
    EXPECT_EQ(RepReportsToOutputNeedHTML(nullptr), 0);
}

TEST_F(MultiOutputTest, PlainReportsOnlyGiveAPlainTextOutput) {
    // Types 0 and 2 both go into output.txt; type 1 is the one that turns the whole output into
    // HTML.
    addReport(0, "%N %T", {2, 1});
    addReport(2, "%N,%T", {4});
    setCookies({"a", "b"});
    writeReportsFile("headers/Plain/content", "Plain header %jobtitle\n");
    const std::string name = outputTo(SysLocalMachineName(), 1, "headers/Plain", nullptr);
    EXPECT_FALSE(fs::exists(outputFile(name, "output.html")));
    const std::string text = hvtest::ReadFile(outputFile(name, "output.txt"));
    // The first report must follow the overall header directly, with nothing in between, and carry
    // the first cookie.
    EXPECT_EQ(text.rfind("Plain header Nightly set\nReport a\n", 0), 0u) << text;
    EXPECT_NE(text.find("Report b\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("<PRE>"), std::string::npos);
}

TEST_F(MultiOutputTest, AFailingReportStopsTheBodyAndLeavesTheHeaderWithoutFooter) {
    const std::string header = "<!DOCTYPE html>\n<html><head><title>Nightly set</title></head><body>\n";
    const struct {
        const char* what;
        int cookies; /* cookies given, -1 none */
        const char* trace;
        // The cookie count is checked before the first report is output, so both count cases leave
        // the header alone. The other three go wrong at the second report, when the first is
        // already in the file.
        bool firstWritten; /* the first report is written before the failure */
    } cases[] = {
        {"one cookie short", 1, "Wrong number of header/footer cookies. Given 1, want 2", false},
        {"no cookies", -1, "Wrong number of header/footer cookies. Given 0, want 2", false},
        {"records gone", 2, "Could not re-construct produced report records from file '", true},
        {"bad sort", 2, "Cannout output report - failed to re-process it. Bad filter/sort?", true},
        {"no control", 2, "Report control object of incorrect type", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ObjRelease(&reports_);
        reports_ = ListNewFromPool(REP_REPORT_TO_OUTPUT_MAGIC, MemGetDefaultPoolId());
        addReport(1, "<tr><td>%N</td></tr>", {1});
        RepControlO* second = addReport(1, "<tr><td>%N</td></tr>", {2});
        // Borrowed from the list. It is the second report, the one that the cases below damage.
        auto* entry = static_cast<RepReportToOutputO*>(reports_->last->item);
        // The control was already read by addReport, so the loss of the records file shows only
        // when the output asks for the records. Names that are taken move on by a second, which
        // keeps these few reports within 3 March and the day directory fixed.
        if (std::string(c.what) == "records gone")
            fs::remove(reportsDir() + "/produced/20070303/records/" + entry->name);
        else if (std::string(c.what) == "bad sort")
            RepParamsSetSort(second->params, "%NOPE");
        else if (std::string(c.what) == "no control")
            ObjRelease(&entry->control);
        if (c.cookies < 0)
            ObjRelease(&cookies_);
        else
            setCookies(std::vector<std::string>(size_t(c.cookies), "t"));
        // Without this a trace left by an earlier case, such as the shared message about the body,
        // could satisfy the checks of this one.
        hvtest::TracedLines().clear();
        // The directories of earlier cases are still there. The one that is new after the call
        // belongs to this case, and outputTo cannot name it since a failure gives no name.
        const std::set<std::string> before = outputs();
        outputTo(SysLocalMachineName(), 0);
        EXPECT_TRUE(hvtest::TracedStartingWith(c.trace));
        EXPECT_TRUE(hvtest::Traced("Failed to output produced reports as body of report output"));
        std::set<std::string> made = outputs();
        for (const std::string& old : before)
            made.erase(old);
        ASSERT_EQ(made.size(), 1u); /* the directory stays for inspection */
        const std::string text = hvtest::ReadFile(outputFile(*made.begin()));
        // The complete table of the first report, with its cookie "t", and then nothing: no start
        // of the second report and no footer.
        if (c.firstWritten)
            EXPECT_EQ(text, header + "Report t\n<table border=\"1\">\n<tr><th>N</th></tr>\n"
                                      "<tr><td>1</td></tr>\n</table>\n");
        else
            EXPECT_EQ(text, header);
    }
}

TEST_F(MultiOutputTest, AHeaderWithoutItsContentFailsBeforeAnyReport) {
    addReport(1, "%N", {1});
    setCookies({"x"});
    // The directory exists but has no file named content, so it is the reading of the header that
    // fails, not the lookup of the directory.
    fs::create_directories(reportsDir() + "/headers/Empty");
    outputTo(SysLocalMachineName(), 0, "headers/Empty");
    EXPECT_TRUE(hvtest::Traced("Failed to read header file '" + reportsDir() + "/headers/Empty/content'"));
    // No report may be produced once the header has failed.
    EXPECT_FALSE(hvtest::TracedStartingWith("Succesfully produced report"));
}

TEST_F(MultiOutputTest, UniqueOutputDirectoriesMadeAtOnceAreAllNew) {
    std::set<std::string> made;
    // Thirty calls in quick succession are likely to fall within the same second, so the clock
    // alone would not keep the names apart.
    for (int i = 0; i < 30; i++) {
        char *directory = nullptr, *file = nullptr;
        ASSERT_EQ(RepInitOutputDir(&directory, &file, 1, "multireports", 1), 1);
        made.insert(directory);
        EXPECT_TRUE(fs::is_empty(directory)) << directory;
        // The file is left in place so that a directory handed out twice would fail the check for
        // emptiness. The set gives a second proof, as a repeated name would leave it with fewer
        // than 30 entries.
        hvtest::WriteFile(std::string(directory) + "/" + file, "taken");
        MemFree(&directory);
        MemFree(&file);
    }
    EXPECT_EQ(made.size(), 30u);
}

} // namespace
