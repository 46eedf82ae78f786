// Every report table of a new server as the defaults make it, through the command-line report
// tool as a script reads it: after one backup, each table's class (SELECT * FROM the table, the
// class and its default template written as the README tells a user) gives CSV that python's
// csv module reads as one header row and then one row per record, each as wide as the header,
// and HTML with the shipped default header and footer that tidy accepts, its rows in one table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hvmachine.h"
#include "hvtest.h"
#include "operatorroad.h"
#include "pyjudge.h"

namespace {

enum class Rows {
    Some,    /* the records the table holds, the same on every asking */
    None,    /* a new server has none: no policy, no operator message, no port, no saved set */
    Growing, /* records go on coming (each logon of the tool itself is audited, the daemons go on
                logging), so a later asking may have more */
};
struct Table {
    const char* name;
    const char* niceName;
    Rows rows = Rows::Some;
};
/* The tables the server's providers offer, each by the name a class selects from, and the
   class's nice name the user gives it. The statistics records ("events", "driveevents",
   "driveperformance", "mediarequests", "mediatransfers", "mediacapacities") have fields files
   too, but they are tables the statistics manager keeps, announced to it by their makers; no
   report provider offers them, so no class selects from them. */
const Table kTables[] = {
    /* the schedule manager's */
    {"BackupTargets", "Backup targets"},
    {"Schedules", "Schedules"},
    {"JobDefinitions", "Job Definitions"},
    {"JobHistory", "Job History"},
    {"AdvancedOptions", "Advanced Options"},
    {"Selections", "Selection Sets", Rows::None},
    {"SelOptions", "Selection Options", Rows::None},
    {"PolicyJobs", "PolicyJobs", Rows::None},
    {"PolicyClients", "PolicyClients", Rows::None},
    {"Policies", "Policies", Rows::None},
    /* the auditor's */
    {"Users", "User Accounts"},
    {"Groups", "Client Groups"},
    {"Audit", "Audit Trail", Rows::Growing},
    {"OpMsgs", "Operator Messages", Rows::None},
    {"Notifications", "Event Notifications"},
    {"EventTypes", "Defined Event Types"},
    {"Privileges", "Assigned Privileges"},
    /* the media manager's */
    {"Drives", "Drives"},
    {"Media", "Media"},
    {"EntryExitPorts", "Entry exit ports", Rows::None},
    {"Libraries", "Libraries"},
    {"LibrarySlots", "Library Slots"},
    {"Segments", "Segments"},
    {"BackupRecords", "Backup Records"},
    /* the log daemon's */
    {"Logs", "System Logs", Rows::Growing},
    /* the core administration plug-in's */
    {"Clients", "Client Machines"},
    /* the reports plug-in's */
    {"ReportTemplates", "Report Templates"},
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

/* split - the fields of a row as the CSV reader below joins them */
std::vector<std::string> split(const std::string& row) {
    std::vector<std::string> out(1);
    for (char c : row)
        if (c == '\x1f')
            out.emplace_back();
        else
            out.back() += c;
    return out;
}

/* The CSV as a script reads it: each row's width, a blank, and its fields joined by a unit
   separator (a new line within a field shown as a blank). */
const char kCsvReader[] = "import csv, io, os\n"
                          "for r in csv.reader(io.StringIO(os.environ['HVTEST_INPUT'], newline='')):\n"
                          "    print(len(r), '\\x1f'.join(f.replace('\\n', ' ') for f in r))\n";

using operatorroad::FreshServer;

TEST_F(FreshServer, ItsReportTablesGiveAScriptWellFormedCsvAndHtml) {
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();

    /* One backup, so that the job history, the media and the logs hold something of it. */
    hvtest::TempHome source;
    source.write("a.txt", "the job's one file\n");
    hvtest::RunResult backup = tool("hvbackupdriver", {"backup", "Nightly", source.path()});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err;
    std::string jobId, status;
    for (const std::string& line : lines(backup.out)) {
        if (line.rfind("job ", 0) == 0)
            jobId = line.substr(4);
        if (line.rfind("status ", 0) == 0)
            status = line.substr(7);
    }
    ASSERT_NE(jobId, "") << backup.out;
    ASSERT_NE(status.find("Completed"), std::string::npos) << backup.out;

    /* Each table's class, as the README tells a user to write it; the server lists them. */
    for (const Table& t : kTables)
        machine_->home.write("reports/classes/" + lower(t.name), std::string("%NICENAME = \"") + t.niceName +
                                                                     "\"\nSELECT * FROM " + t.name + "\n");
    hvtest::RunResult classes = tool("hvreport", {"-help", "class"});
    for (const Table& t : kTables)
        EXPECT_NE(("\n" + classes.out).find(std::string("\n") + t.niceName + "\n"), std::string::npos)
            << t.niceName << "\n"
            << classes.out << classes.err;

    /* each table on its own: a table's failed assertion ends its own checks only; the records
       of each, by field, for the checks across tables after them */
    std::map<std::string, std::vector<std::map<std::string, std::string>>> seen;
    auto judge = [&](const Table& t) {
        /* The class's fields as its field table shows them (the real name first on each row
           after the heading), and its default template with a format of every one of them. */
        hvtest::RunResult help = tool("hvreport", {"-help", "fields", t.niceName});
        std::vector<std::string> fields;
        bool table = false;
        for (const std::string& line : lines(help.out)) {
            if (line.rfind("Real Name ", 0) == 0)
                table = true;
            else if (table && !line.empty())
                fields.push_back(line.substr(0, line.find(' ')));
        }
        ASSERT_FALSE(fields.empty()) << help.out << help.err;
        std::string format;
        for (const std::string& field : fields)
            format += (format.empty() ? "%" : ",%") + field;
        machine_->home.write("reports/templates/" + lower(t.name) + "clidefault",
                             std::string("%NICENAME \"") + t.niceName + " default\"\n%CLASS \"" + t.niceName +
                                 "\"\n%OUTPUTTYPE 2\n%FORMAT \"" + format + "\"\n");

        /* CSV without the overall header and footer: what a script parses. */
        hvtest::RunResult csv = tool("hvreport", {"-class", t.niceName, "-outputtype", "2",
                                                  "-overallheadertext", "", "-overallfootertext", ""});
        EXPECT_EQ(csv.status, 0) << csv.out << csv.err;
        EXPECT_EQ(csv.err.find("Failed"), std::string::npos) << csv.err;
        std::vector<std::string> rows = lines(hvtest::Python(kCsvReader, {}, csv.out));
        if (t.rows == Rows::None) {
            /* a report of no records is only its empty-report text, which for CSV is none: the
               tool's closing line feed alone, a blank line that holds no field */
            EXPECT_EQ(csv.out, "\n");
            EXPECT_EQ(rows, std::vector<std::string>{"0 "}) << csv.out;
            rows.clear();
        } else {
            ASSERT_FALSE(rows.empty()) << "no header row\n" << csv.out;
            const std::string width = rows[0].substr(0, rows[0].find(' '));
            EXPECT_EQ(width, std::to_string(fields.size())) << "the header row: " << rows[0] << "\n"
                                                            << csv.out;
            for (size_t i = 1; i < rows.size(); i++)
                EXPECT_EQ(rows[i].substr(0, rows[i].find(' ')), width) << "row " << i << " of\n" << csv.out;
            EXPECT_GT(rows.size(), 1u) << "no record\n" << csv.out;
        }
        /* the header names the fields; the rows after it are the records, each a list of fields */
        const std::string header = rows.empty() ? "" : rows[0].substr(rows[0].find(' ') + 1);
        std::vector<std::vector<std::string>> records;
        for (size_t i = 1; i < rows.size(); i++) {
            EXPECT_NE(rows[i].substr(rows[i].find(' ') + 1), header) << "a second header row in\n" << csv.out;
            records.push_back(split(rows[i].substr(rows[i].find(' ') + 1)));
        }
        for (const auto& r : records) {
            std::map<std::string, std::string>& byField = seen[t.name].emplace_back();
            for (size_t i = 0; i < fields.size() && i < r.size(); i++)
                byField[fields[i]] = r[i];
        }
        const auto holds = [&](const std::vector<std::string>& record, const std::string& field,
                               const std::string& value) {
            for (size_t i = 0; i < fields.size() && i < record.size(); i++)
                if (fields[i] == field)
                    return record[i] == value;
            return false;
        };

        if (std::string(t.name) == "JobHistory") {
            /* the job just run, ended with the status its log gave */
            EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                                    [&](const auto& r) {
                                        return holds(r, "jobdefinitionid", jobId) &&
                                               holds(r, "exitstatus", status);
                                    }))
                << "job " << jobId << " " << status << "\n"
                << csv.out;
        }
        if (std::string(t.name) == "Clients") {
            EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const auto& r) {
                return holds(r, "Name", "testhost");
            })) << csv.out;
        }

        /* HTML with the shipped default header and footer, into an output directory. */
        const std::string dir = "html-" + lower(t.name);
        hvtest::RunResult html =
            tool("hvreport", {"-class", t.niceName, "-outputtype", "1", "-outputdir", dir});
        EXPECT_EQ(html.status, 0) << html.out << html.err;
        const std::string page = machine_->home.file("reports/output/" + dir + "/output.html");
        ASSERT_EQ(access(page.c_str(), R_OK), 0) << html.out << html.err;
        hvtest::RunResult tidy = hvtest::RunProgram("/usr/bin/tidy", {"-errors", "-q", page});
        EXPECT_EQ(tidy.status, 0) << tidy.out << tidy.err << hvtest::ReadFile(page);
        /* one document, one table: a header row and a row per record, none outside it */
        const std::string shape = hvtest::Python(hvtest::kHtmlShape, {page});
        if (t.rows == Rows::Growing) {
            unsigned documents = 0, tables = 0, trs = 0, outside = 1;
            EXPECT_EQ(sscanf(shape.c_str(), "%u %u %u %u", &documents, &tables, &trs, &outside), 4) << shape;
            EXPECT_EQ(documents, 1u);
            EXPECT_EQ(tables, 1u);
            EXPECT_GE(trs, 1 + records.size());
            EXPECT_EQ(outside, 0u) << hvtest::ReadFile(page);
        } else {
            EXPECT_EQ(shape, "1 1 " + std::to_string(1 + records.size()) + " 0\n") << hvtest::ReadFile(page);
        }
        if (t.rows == Rows::None) {
            EXPECT_NE(hvtest::ReadFile(page).find("There are no records in this report."), std::string::npos)
                << hvtest::ReadFile(page);
        }
    };
    for (const Table& t : kTables) {
        SCOPED_TRACE(t.name);
        judge(t);
    }

    /* The job's backup is among the media manager's backup records, of this machine under the
       job's title, and its data among the segments, under the same backup and job. (The job's
       transfer size stays Unknown: the job manager sums the segment list a plug-in asks for,
       which a backup of the data plug-in never does.) */
    std::string backupId;
    for (auto& record : seen["BackupRecords"])
        if (record["jobdefinitionid"] == jobId && record["title"] == "Nightly" &&
            record["clientname"] == "testhost")
            backupId = record["backupid"];
    EXPECT_NE(backupId, "") << "no backup record of job " << jobId;
    EXPECT_TRUE(std::any_of(seen["Segments"].begin(), seen["Segments"].end(),
                            [&](auto& segment) {
                                return segment["BackupId"] == backupId &&
                                       segment["JobDefinitionId"] == jobId &&
                                       std::stoll(segment["Length"]) > 0;
                            }))
        << "no segment of backup " << backupId;
}

} // namespace
