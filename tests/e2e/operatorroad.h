/* The operator's road shared by its end-to-end test and its benchmark: a GUI bench's home made
   the server ./run.sh sets up, and the job management screen's Status row of a job as its widget
   dump shows it, and the backup screen opened to a directory of the data plug-in. */
#ifndef HV_TESTS_E2E_OPERATORROAD_H
#define HV_TESTS_E2E_OPERATORROAD_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backuproad.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "hvmachine.h"
#include "hvtest.h"

namespace operatorroad {

/* The programs ./run.sh installs into the home's bin, as the defaults name them. */
inline const char* const kInstalled[] = {
    "hvpmgr",       "hvcmgr",      "hvnmgr",      "hvavp",          "hvsched",         "hvlogdaemon",
    "hvmedmgr",     "hvrepdbmngr", "hvjobmgr",    "hvdevmgr",       "hvchgmgr",        "hvdataplugin",
    "hvbackupdriver", "hvplgnotify", "hvplgscript", "hvsysexec",    "hvbrowsedb",      "hvcoreplg",
    "hvplgreport",  "hvstatsmngr", "cmdrelay",    "hvguiproxy",     "hvaddviewmethods", "hvsendmail",
    "hvreport",     "hvaddcannedreports", "hvaddcannednotifications", "hvadddefaultsets"};

/* ServerDefaults - the bench's home made a new server's: the programs linked into bin as
   run.sh installs them, the bench's own programs and start of day given up for the ones the
   defaults write, the machine a server, and scripts/machine-defaults.sh run on the home with
   testhost as the host's name. The defaults' output, "" when the script failed. */
inline std::string ServerDefaults(hvtest::Machine& m) {
    const std::string home = m.home.path();
    for (const char* program : kInstalled) {
        const std::string link = home + "/bin/" + program;
        unlink(link.c_str());
        if (symlink(hvtest::BuiltProgram(program).c_str(), link.c_str()) != 0)
            return "";
    }
    unlink(m.home.file("config/programs.cfg").c_str());
    unlink(m.home.file("config/procmgr.cfg").c_str());
    std::string configure = hvtest::ReadFile(m.home.file("config/configure.cfg"));
    configure = std::regex_replace(configure, std::regex("Server=false"), "Server=true");
    m.home.write("config/configure.cfg", configure);
    m.home.write("fakebin/hostname", "#!/bin/sh\necho testhost\n");
    chmod(m.home.file("fakebin/hostname").c_str(), 0755);
    const char* path = getenv("PATH");
    hvtest::RunResult r = hvtest::RunProgram(
        "/bin/bash", {std::string(HV_SOURCE_DIR) + "/scripts/machine-defaults.sh", home},
        {{"PATH", m.home.file("fakebin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")}});
    return r.status == 0 ? r.out + r.err : "";
}

/* StatusRow - the cells of the Status view's row of the job id (Time, Job Title, Policy, Type,
   Id, Instance, Phase, Client, Owner, the five sets, Run Status), as the job management screen's
   list shows them; empty while it shows none */
inline std::vector<std::string> StatusRow(const hvtest::GuiDump& dump, const std::string& id) {
    for (const auto& [path, fields] : dump) {
        if (path.rfind(".JB_jobShell.", 0) != 0 || path.find(".tabForm1.") == std::string::npos ||
            path.size() < 10 || path.compare(path.size() - 10, 10, ".wizzyList") != 0)
            continue;
        /* The dump parts its fields at spaces, which the cells may hold: a row's field runs
           on to the next field that names itself. */
        for (size_t i = 0; i < fields.size(); i++) {
            if (!std::regex_match(fields[i], std::regex("row[0-9]+=.*")))
                continue;
            std::string text = fields[i].substr(fields[i].find('=') + 1);
            for (size_t k = i + 1; k < fields.size() && !std::regex_match(fields[k], std::regex("[a-z_0-9]+=.*")); k++)
                text += " " + fields[k];
            /* the row's icon and state follow its last cell */
            for (int strip = 0; strip < 2 && text.rfind('/') != std::string::npos; strip++)
                text.erase(text.rfind('/'));
            std::vector<std::string> cells;
            for (size_t bar; (bar = text.find('|')) != std::string::npos; text = text.substr(bar + 1))
                cells.push_back(text.substr(0, bar));
            cells.push_back(text);
            if (cells.size() == 15 && cells[4] == id)
                return cells;
        }
    }
    return {};
}

/* ---- The policy road: reports of the server's command line, a time server of the lab ---- */

/* The report classes the operator keeps in the reports directory, the job history, the media
   and the logs of the server, each with the default template the command line starts from. */
struct ReportClass {
    const char* file;
    const char* nice;
    const char* table;
};
inline const ReportClass kClasses[] = {
    {"jobhistory", "Job History", "JobHistory"}, {"media", "Media", "Media"}, {"logs", "Logs", "Logs"}};

/* ReportClasses - the classes and their templates written into the home's reports directory */
inline void ReportClasses(hvtest::Machine& m) {
    for (const ReportClass& c : kClasses) {
        m.home.write(std::string("reports/classes/") + c.file,
                     std::string("%NICENAME = \"") + c.nice + "\"\nSELECT * FROM " + c.table + "\n");
        m.home.write(std::string("reports/templates/") + c.file + "clidefault",
                     std::string("%NICENAME \"") + c.nice + " default\"\n%CLASS \"" + c.nice +
                         "\"\n%OUTPUTTYPE 0\n%FORMAT \"*\"\n");
    }
}

/* Report - hvreport run from a shell in the home as the admin, through the command-line proxy */
inline hvtest::RunResult Report(const std::string& home, const std::string& args) {
    return hvtest::RunProgram("/bin/sh", {"-c", "cd '" + home + "' && bin/hvreport " + args},
                              {{"HVHOME", home},
                               {"HALVORENCLIACCOUNT", "admin"},
                               {"HALVORENCLIPASSWORD", ""},
                               {"PATH", home + "/bin:/usr/bin:/bin"}});
}

/* Csv - the rows of a CSV report as python's csv module reads them, each row's fields */
inline std::vector<std::vector<std::string>> Csv(const std::string& text) {
    hvtest::RunResult read =
        hvtest::RunProgram("/usr/bin/python3",
                           {"-c", "import csv, io, os\n"
                                  "for row in csv.reader(io.StringIO(os.environ['HVTEST_INPUT'])):\n"
                                  "    print('\\x1f'.join(row))\n"},
                           {{"HVTEST_INPUT", text}});
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : hvtest::TextLines(read.out)) {
        std::vector<std::string> cells;
        std::string rest = line;
        for (size_t at; (at = rest.find('\x1f')) != std::string::npos; rest = rest.substr(at + 1))
            cells.push_back(rest.substr(0, at));
        cells.push_back(rest);
        rows.push_back(cells);
    }
    return rows;
}

/* FakedClock - the environment that runs a machine's whole tree on a clock libfaketime reads
   from the file, so that a test moves that machine's time while it runs */
inline std::map<std::string, std::string> FakedClock(const std::string& file) {
    const char* asan = getenv("ASAN_OPTIONS");
    return {{"LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"},
            {"FAKETIME_TIMESTAMP_FILE", file},
            {"FAKETIME_NO_CACHE", "1"},
            {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
            {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}};
}

/* OffsetFrom - timeserver.cfg's measured offset of the home's machine (its clock minus the time
   server's, milliseconds) while it names the source, or false */
inline bool OffsetFrom(const std::string& home, const std::string& source, long long* offset) {
    const std::string text = hvtest::ReadFile(home + "/config/timeserver.cfg");
    std::smatch from, measured;
    if (!std::regex_search(text, from, std::regex("Source of offset=([^\n]*)")) || from[1] != source ||
        !std::regex_search(text, measured, std::regex("Offset From Server=(-?[0-9]+)")))
        return false;
    *offset = std::stoll(measured[1]);
    return true;
}

/* OpenToDir - key b on the main window, and the backup screen's tree open down to the data
 * plug-in's top directory dir (its rows then testhost, Data Plugin, the directories) */
inline ::testing::AssertionResult OpenToDir(hvtest::GuiBench& bench, const std::string& main,
                                            const std::string& dir) {
    const std::string home = bench.machine().home.path();
    const std::string node = "node=/testhost/Data Plugin/" + dir + "/";
    if (hvtest::Xdo(bench, {"key", "--window", main, "b"}) &&
        hvtest::WaitFor([&] { return backuproad::Nodes(bench.Take(), "1000000").find("node=/testhost/") == 0; },
                        std::chrono::seconds(30)) &&
        backuproad::OpenUntil(bench, 0, 0, "node=/testhost/Data Plugin/") && backuproad::OpenUntil(bench, 1, 1, node))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the backup screen did not open " << dir << "\n"
                                         << backuproad::Nodes(bench.Take(), "1000000")
                                         << hvtest::TraceTextIn(home, "hvdataplugin");
}

} // namespace operatorroad

#endif
