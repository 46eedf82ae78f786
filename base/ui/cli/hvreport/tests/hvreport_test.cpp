// The report tool run from a shell against a real server (the auditor, the command-line proxy
// and the reports plug-in over its templates table): the exact texts, streams and statuses of
// its command lines and help pages, reports on standard output (python3's csv reads them) and
// in output directories (xmllint judges the HTML, cmp the appended text), the wildcard format
// against the fields file's order and the field table's columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "hvreportkit.h"
#include "pyjudge.h"
#include "privseed.h"

namespace {

namespace fs = std::filesystem;

const std::string kBanner = "hvreport - Copyright (c) the Halvoren authors\n\n";

/* lines - the text's lines without their line feeds */
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        out.push_back(text.substr(at, end - at));
    if (at < text.size())
        out.push_back(text.substr(at));
    return out;
}

/* find - the paths below the directory, sorted, one a line (GNU find) */
std::string find(const std::string& directory) {
    return hvtest::RunProgram("/bin/sh", {"-c", "find '" + directory + "' | sort"}).out;
}

class Report : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<hvreportkit::Server>("hvplgreport");
        ASSERT_TRUE(hvtest::seed(server_->home().path(), "all", "USER_ALLOWED_CLI_TOOLS"));
        ASSERT_TRUE(server_->machine->Start()) << server_->machine->TraceText();
        ASSERT_TRUE(hvtest::AuditorStarted(server_->home().path()));
    }
    void TearDown() override {
        if (server_ == nullptr)
            return;
        server_->machine->Shutdown();
        const std::string errors = hvtest::ReadFile(server_->file("reports.err"));
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    }
    hvtest::RunResult run(const std::string& command) const {
        return server_->run(command, "admin", hvtest::kAdminPassword);
    }
    std::string out(const std::string& relative) const { return server_->output() + "/" + relative; }

    std::unique_ptr<hvreportkit::Server> server_;
};

TEST_F(Report, CommandLinesAndHelpPagesGiveTheirExactTextsAndEndOne) {
    struct Case {
        std::string command;
        std::string out;
        std::string err;
        const char* account = "admin";
        const char* password = hvtest::kAdminPassword;
    };
    const std::string shortPage = kBanner +
                                  "Syntax: hvreport [appendoutput] -param1 value1 -param2 value2 ...\n"
                                  "e.g. hvreport -class \"<classname>\"\n"
                                  "e.g. hvreport -templatename <name of template on server>\n"
                                  "e.g. hvreport -templatefile <path to local template file>\n\n"
                                  "Type hvreport -help for more information\n";
    const std::vector<Case> cases = {
        {"hvreport", shortPage, ""},
        {"hvreport -server testhost", "",
         "You must specify one of 'templatename', 'templatefile' or 'class'\n"},
        {"hvreport -templatefile /nonexist", "", "Cannot load local template file '/nonexist'\n"},
        {"hvreport -class Templates -outputtype 99", "", "Bad output type 99\n"},
        {"hvreport -help class",
         kBanner + "A class must be specified whenever hvreport is run. The selected server\n"
                   "has the following classes available:\n\nTemplates\n",
         ""},
        {"hvreport -help fields", kBanner, "No class name given to list fields for\n"},
        {"hvreport -class Templates", "",
         "Failed to initiate a CLI session on server 'testhost' - 'Failed to logon: 'Account or password "
         "refused by the auditor''\n",
         "admin", "not-the-password"},
        {"hvreport -class Templates", "",
         "Failed to get default template for class 'Templates' from server. The returned error was...\n"
         "Permission refused - 'VIEW_RUN_REPORTS' privilege required\n",
         "ops", hvtest::kOpsPassword},
        {"hvreport -class Templates -outputtype 0 -autocolumnheaders", "",
         "No value for output option 'autocolumnheaders'\n"
         "Failed when gathering parameters from the command line\n"},
        {"hvreport -class Templates -outputtype 0 -autocolumnheaders maybe", "",
         "Bad value 'maybe' for output option 'autocolumnheaders'\n"
         "Failed when gathering parameters from the command line\n"},
        {"hvreport -class Templates -outputtype abc", "",
         "No valid output type on command line or in template\n"},
        {"hvreport -class Templates -outputtype", "",
         "No valid output type on command line or in template\n"},
        {"hvreport -templatename Nothing", "",
         "Failed to get template file 'Nothing' from server. The returned error was...\n"
         "Cannot find template with name 'Nothing'\n"},
    };
    for (const Case& c : cases) {
        hvtest::RunResult r = server_->run(c.command, c.account, c.password);
        EXPECT_EQ(r.out, c.out) << c.command;
        EXPECT_EQ(r.err, c.err) << c.command;
        EXPECT_EQ(r.status, 1) << c.command;
    }
    /* an unknown topic shows the long page */
    hvtest::RunResult help = run("hvreport -help nosuch");
    EXPECT_EQ(
        help.out.rfind(kBanner + "Syntax: hvreport [-appendoutput] -param1 value1 -param2 value2 ...\n\n", 0),
        0u)
        << help.out;
    for (const char* group :
         {"Basic report parameters:", "Choosing a template file parameters:", "Report content parameters:",
          "Header and footer parameters:", "Output parameters:"})
        EXPECT_NE(help.out.find(std::string(group) + "\n"), std::string::npos) << group;
    EXPECT_EQ(help.status, 1);
    EXPECT_EQ(help.err, "");
    /* the pages that ask the server for its lists */
    struct Page {
        std::string topic;
        std::vector<std::string> holds;
    };
    const std::vector<Page> pages = {
        {"templates",
         {"The following templates are defined on the specified server\n\n", "Template name", " Class",
          " Output type", "Plain ", " Plain Text", "Template list ", " Comma Separated Values"}},
        {"outputtype",
         {"\n\nPlain Text (0)\n\nOutput options for type:\n\n", "\n\nHTML Text (1)\n\n",
          "\n\nComma Separated Values (2)\n\n", "emptyreporttext"}},
        {"headername",
         {"There are ", " fields...\n\n", "Real Name", " Field Name", " Data type", " Description"}},
        {"overallfootertext", {"There are ", " fields...\n\n", "\"Default\""}},
    };
    for (const Page& page : pages) {
        hvtest::RunResult r = run("hvreport -help " + page.topic);
        EXPECT_EQ(r.status, 1) << page.topic;
        EXPECT_EQ(r.err, "") << page.topic;
        EXPECT_EQ(r.out.rfind(kBanner, 0), 0u) << page.topic;
        for (const std::string& text : page.holds)
            EXPECT_NE(r.out.find(text), std::string::npos) << page.topic << ": " << text << "\n" << r.out;
    }
    /* nothing was produced by any of them */
    EXPECT_EQ(find(server_->output()), server_->output() + "\n");
    /* with the process manager down the tool cannot join its machine */
    ASSERT_TRUE(server_->machine->Shutdown());
    hvtest::RunResult down = run("hvreport -class Templates");
    EXPECT_EQ(down.out, "Could not connect to Halvoren process manager.\nHalvoren may not be running\n");
    EXPECT_EQ(down.status, 1);
}

TEST_F(Report, ReportsGoToStandardOutputOrStayInTheirOutputDirectory) {
    /* CSV on standard output: one row per stored template, and the reply's directory gone */
    hvtest::RunResult csv = run("hvreport -class Templates -outputtype 2");
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.err, "");
    const std::string rows =
        hvtest::Python("import csv, io, os\n"
                       "for row in csv.reader(io.StringIO(os.environ['HVTEST_INPUT'])):\n"
                       "    print('|'.join(row))\n",
                       {}, csv.out);
    std::vector<std::string> names;
    for (const std::string& row : lines(rows))
        if (row.find("|Templates|") != std::string::npos)
            names.push_back(row.substr(0, row.find('|')));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"listing", "other", "plain", "templatesclidefault"}))
        << csv.out;
    EXPECT_EQ(find(server_->output()), server_->output() + "\n");

    /* HTML into an output directory: the success line names the file, xmllint accepts it */
    hvtest::RunResult html = run("hvreport -class Templates -outputtype 1 -outputdir t1");
    ASSERT_EQ(html.status, 0) << html.err;
    EXPECT_EQ(html.out, "Report successfully output to '" + out("t1/output.html") + "'\n");
    hvtest::RunResult lint =
        hvtest::RunProgram("/usr/bin/xmllint", {"--html", "--noout", out("t1/output.html")});
    EXPECT_EQ(lint.status, 0) << lint.err;
    EXPECT_EQ(lint.err, "");

    /* a template file's class and type, the command line's format */
    server_->home().write("mine", "%CLASS \"Templates\"\n%OUTPUTTYPE 0\n%FORMAT \"%name%\\n\"\n");
    hvtest::RunResult own = run("hvreport -templatefile mine -format 'C=%classname%\\n'");
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(own.out.find("listing"), std::string::npos) << own.out;
    size_t classes = 0;
    for (size_t at = 0; (at = own.out.find("C=Templates", at)) != std::string::npos; at++)
        classes++;
    EXPECT_EQ(classes, hvreportkit::kTemplates.size()) << own.out;

    /* a stored template by name, a filter and an output option of the command line */
    hvtest::RunResult none =
        run("hvreport -templatename Plain -include '%name = \"zzz\"' -emptyreporttext NONE");
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_NE(none.out.find("NONE"), std::string::npos) << none.out;
    EXPECT_EQ(none.out.find("listing"), std::string::npos) << none.out;

    /* "-title" without a value leaves the title; the output directory is still taken */
    hvtest::RunResult titled =
        run("hvreport -class Templates -outputtype 0 -overallheadertext 'T=%TITLE%\\n' -title -outputdir d");
    ASSERT_EQ(titled.status, 0) << titled.err;
    EXPECT_EQ(titled.out, "Report successfully output to '" + out("d/output.txt") + "'\n");
    EXPECT_EQ(hvtest::ReadFile(out("d/output.txt")).rfind("T=CLI Report", 0), 0u)
        << hvtest::ReadFile(out("d/output.txt"));
}

TEST_F(Report, OutputIsAppendedToTextOrReplaced) {
    /* headers and footers of fixed texts, so that two runs give the same bytes */
    const std::string plain =
        "hvreport -class Templates -outputtype 0 -format '%name%\\n' -headertext 'R%\\n' "
        "-footertext 'E%\\n' -overallheadertext 'O%\\n' -overallfootertext 'P%\\n' -outputdir ";
    ASSERT_EQ(run(plain + "t2").status, 0);
    ASSERT_EQ(run(plain + "t3").status, 0);
    fs::copy_file(out("t2/output.txt"), server_->file("first.txt"));
    /* the existing plain text is sent as such and the second run's output joins it */
    hvtest::RunResult appended = run(plain + "t2 -appendoutput");
    ASSERT_EQ(appended.status, 0) << appended.err;
    EXPECT_EQ(appended.out, "Report successfully output to '" + out("t2/output.txt") + "'\n");
    hvtest::RunResult joined = hvtest::RunProgram(
        "/bin/sh", {"-c", "cat '" + server_->file("first.txt") + "' '" + out("t3/output.txt") +
                              "' | cmp - '" + out("t2/output.txt") + "'"});
    EXPECT_EQ(joined.status, 0) << joined.out << joined.err;

    /* a directory holding neither output file */
    fs::create_directories(out("t4"));
    hvtest::RunResult neither = run(plain + "t4 -appendoutput");
    EXPECT_EQ(neither.status, 1);
    EXPECT_EQ(neither.err, "Cannot derive type of existing output in directory '" + out("t4") + "'\n");
    EXPECT_EQ(find(out("t4")), out("t4") + "\n");

    /* without -appendoutput the directory is replaced, a stray file with it */
    server_->home().write("reports/output/t2/stray", "x");
    ASSERT_EQ(run(plain + "t2").status, 0);
    EXPECT_FALSE(fs::exists(out("t2/stray")));
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {out("t3/output.txt"), out("t2/output.txt")}).status, 0);
}

/* A script reads CSV through python3's csv module: with the overall header and footer given
 * empty it gets exactly the column headers and one row of three columns per record, whatever
 * separators the format was written with; the default overall texts stay around the rows. */
TEST_F(Report, CsvIsOnlyTheHeaderRowAndOneRowPerRecord) {
    const std::string reader = "import csv, io, os\n"
                               "for row in csv.reader(io.StringIO(os.environ['HVTEST_INPUT'])):\n"
                               "    print(len(row), '|'.join(row))\n";
    for (const std::string format : {"%name,%classname,%outputtype", "%name %classname %outputtype",
                                     "Name: %name%\\nClass: %classname (%outputtype)%\\n"}) {
        SCOPED_TRACE(format);
        hvtest::RunResult csv = run("hvreport -class Templates -outputtype 2 -format '" + format +
                                    "' -overallheadertext '' -overallfootertext ''");
        ASSERT_EQ(csv.status, 0) << csv.err;
        std::vector<std::string> rows = lines(hvtest::Python(reader, {}, csv.out));
        ASSERT_FALSE(rows.empty()) << csv.out;
        EXPECT_EQ(rows[0].rfind("3 ", 0), 0u) << "the header row: " << rows[0] << "\n" << csv.out;
        rows.erase(rows.begin());
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, (std::vector<std::string>{
                            "3 listing|Templates|Comma Separated Values", "3 other|Templates|HTML Text",
                            "3 plain|Templates|Plain Text",
                            "3 templatesclidefault|Templates|Comma Separated Values"}))
            << csv.out;
    }
    /* by default the overall header and footer of the tool stay, before and after the rows */
    hvtest::RunResult framed = run("hvreport -class Templates -outputtype 2");
    ASSERT_EQ(framed.status, 0) << framed.err;
    EXPECT_EQ(framed.out.rfind("CLI Report: produced", 0), 0u) << framed.out;
    EXPECT_NE(framed.out.find("End of CLI Report."), std::string::npos) << framed.out;
}

/* HTML with the shipped defaults is one document that tidy accepts, its rows in one table,
 * with the per-report header and footer named or not. */
TEST_F(Report, HtmlWithTheShippedDefaultsIsOneDocumentWithItsRowsInOneTable) {
    for (const std::string named : {"", " -headername Default -footername Default"}) {
        SCOPED_TRACE(named);
        hvtest::RunResult html = run("hvreport -class Templates -outputtype 1 -outputdir h" + named);
        ASSERT_EQ(html.status, 0) << html.err;
        const std::string file = out("h/output.html");
        hvtest::RunResult tidy = hvtest::RunProgram("/usr/bin/tidy", {"-errors", "-q", file});
        EXPECT_EQ(tidy.status, 0) << tidy.out << tidy.err << hvtest::ReadFile(file);
        /* one document, one table, a header row and one row per template, none outside it */
        EXPECT_EQ(hvtest::Python(hvtest::kHtmlShape, {file}), "1 1 5 0\n") << hvtest::ReadFile(file);
    }
}

TEST_F(Report, TheWildcardFormatListsEveryFieldAndTheFieldTableIsInColumns) {
    /* a field name holding a percent sign, shown once */
    const std::string fieldsFile = server_->file("reports/fields/reporttemplatesfields");
    std::string text = hvtest::ReadFile(fieldsFile);
    ASSERT_NE(text.find("nicename=Name\n"), std::string::npos);
    text.replace(text.find("nicename=Name\n"), 14, "nicename=Name %\n");
    hvtest::WriteFile(fieldsFile, text);
    /* the server's order of the class's fields is the fields file's */
    const std::string order = hvtest::Python("import configparser, sys\n"
                                             "c = configparser.RawConfigParser()\n"
                                             "c.read(sys.argv[1])\n"
                                             "for s in c.sections():\n"
                                             "    print(c.get(s, 'nicename'))\n",
                                             {fieldsFile});
    const std::vector<std::string> fields = lines(order);
    ASSERT_FALSE(fields.empty());
    hvtest::RunResult all = run("hvreport -class Templates -outputtype 0 -format '*'");
    ASSERT_EQ(all.status, 0) << all.err;
    std::vector<std::vector<std::string>> records;
    bool inside = false;
    for (const std::string& line : lines(all.out)) {
        if (line == "+++START+++") {
            records.emplace_back();
            inside = true;
        } else if (line == "---END---") {
            inside = false;
        } else if (inside) {
            records.back().push_back(line.substr(0, line.find(": ")));
        }
    }
    EXPECT_EQ(records.size(), hvreportkit::kTemplates.size()) << all.out;
    for (const auto& record : records)
        EXPECT_EQ(record, fields) << all.out;
    EXPECT_NE(all.out.find("+++START+++\nName %: listing "), std::string::npos) << all.out;

    /* the field table: every column as wide as its widest entry or heading */
    hvtest::RunResult table = run("hvreport -help fields Templates");
    EXPECT_EQ(table.status, 1);
    ASSERT_EQ(table.out.rfind(kBanner + "There are " + std::to_string(fields.size()) + " fields...\n\n", 0),
              0u)
        << table.out;
    const std::string judged = hvtest::Python(
        "import os\n"
        "rows = os.environ['HVTEST_INPUT'].split('\\n')[4:-1]\n"
        "head = rows[0]\n"
        "starts = [0] + [head.index(h) for h in (' Field Name', ' Data type', ' Description')] + "
        "[len(head)]\n"
        "assert head.startswith('Real Name')\n"
        "assert all(len(r) == len(head) for r in rows), 'ragged'\n"
        "for i in range(4):\n"
        "    cells = [r[starts[i]:starts[i + 1]] for r in rows]\n"
        "    assert max(len(c.rstrip(' ')) for c in cells) == starts[i + 1] - starts[i], i\n"
        "names = [r[:starts[1]].rstrip() for r in rows[1:]]\n"
        "assert names == sorted(names), names\n"
        "for r in rows[1:]:\n"
        "    print(r[starts[1]:starts[2]].strip())\n",
        {}, table.out);
    std::vector<std::string> shown = lines(judged);
    std::vector<std::string> expected = fields;
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
}

} // namespace
