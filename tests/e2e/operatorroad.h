/* The operator's road shared by its end-to-end test and its benchmark: a GUI bench's home made
   the server ./run.sh sets up, and the job management screen's Status row of a job as its widget
   dump shows it, and the backup screen opened to a directory of the data plug-in. */
#ifndef HV_TESTS_E2E_OPERATORROAD_H
#define HV_TESTS_E2E_OPERATORROAD_H

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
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
    "hvreport",     "hvaddcannedreports", "hvaddcannednotifications", "hvadddefaultsets", "addmodule",
    "dropmodule",   "hvdevicescan"};

/* ServerDefaults - the bench's home made a new server's: the programs linked into bin as
   run.sh installs them, the bench's own programs and start of day given up for the ones the
   defaults write, the machine a server, scripts/machine-defaults.sh run on the home with
   testhost as the host's name, and then run.sh's install of our plug-ins' packages
   (scripts/install-plugins.sh). The output of both, "" when either failed. */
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
    std::string installed;
    if (r.status != 0 || !backuproad::InstallPlugins(home, &installed))
        return "";
    return r.out + r.err + installed;
}

/* Shell - the widgets of the dump whose path starts so, one a line */
inline std::string Shell(const hvtest::GuiDump& dump, const std::string& prefix) {
    std::string out;
    for (const auto& [path, fields] : dump)
        if (path.rfind(prefix, 0) == 0) {
            out += path;
            for (const std::string& f : fields)
                out += " " + f;
            out += "\n";
        }
    return out;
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

/* ---- A list's rows and the methods menu of one ---- */

/* Field - the value of a named field of a widget's dump line, "" when it has none */
inline std::string Field(const std::vector<std::string>& fields, const std::string& name) {
    for (const std::string& f : fields)
        if (f.rfind(name + "=", 0) == 0)
            return f.substr(name.size() + 1);
    return "";
}

/* RowHolding - the 1-based row of a list's dump line (XmList) that shows the text, 0 for none */
inline int RowHolding(const std::vector<std::string>& list, const std::string& text) {
    const std::string items = Field(list, "items");
    if (items.empty())
        return 0;
    int row = 1;
    for (size_t from = 0;; row++) {
        const size_t to = items.find("\\n", from);
        if (items.substr(from, to == std::string::npos ? std::string::npos : to - from).find(text) !=
            std::string::npos)
            return row;
        if (to == std::string::npos)
            return 0;
        from = to + 2;
    }
}

/* PressOnRow - button 3 pressed and held on the 1-based row of the list: the methods menu the
   GUI then pops up is chosen from with hvtest::ChooseMethod */
inline bool PressOnRow(hvtest::GuiBench& bench, const std::vector<std::string>& list, int row) {
    std::smatch m;
    const std::string rows = Field(list, "rows");
    if (row == 0 ||
        !std::regex_search(rows, m, std::regex("(^|;)" + std::to_string(row) + ":(-?\\d+),(-?\\d+),(\\d+),(\\d+)")))
        return false;
    const int x = std::stoi(list[5]) + std::stoi(m[2]) + 30,
              y = std::stoi(list[6]) + std::stoi(m[3]) + std::stoi(m[5]) / 2;
    return hvtest::Xdo(bench, {"mousemove", "0", "0"}) &&
           hvtest::Xdo(bench, {"mousemove", "--sync", std::to_string(x), std::to_string(y)}) &&
           hvtest::Xdo(bench, {"mousedown", "3"});
}

/* Items - the labels of hvtest::MethodsMenu's answer, in order */
inline std::vector<std::string> Items(const std::string& labels) {
    std::vector<std::string> items;
    std::string rest = labels;
    for (size_t comma; (comma = rest.find(',')) != std::string::npos; rest = rest.substr(comma + 1))
        items.push_back(rest.substr(0, comma));
    if (!rest.empty())
        items.push_back(rest);
    return items;
}

/* ---- The road from the data plug-in's top, "/", to the user's own files ---- */

/* ShownRow - the row of the tree holder's dump line on which the node of the path (as
   hvtest::TreeNodes names it) is drawn, its parents all open; -1 while it is not shown */
inline int ShownRow(const std::vector<std::string>& area, const std::string& path) {
    const std::vector<hvtest::TreeNode> nodes = hvtest::TreeNodes(area);
    int row = 0;
    for (const hvtest::TreeNode& n : nodes) {
        bool hidden = false;
        for (const hvtest::TreeNode& up : nodes)
            hidden = hidden || (!up.open && n.path.rfind(up.path + "/", 0) == 0);
        if (hidden)
            continue;
        if (n.path == path)
            return row;
        row++;
    }
    return -1;
}

/* ScrolledTo - the tree of the view scrolled, as a user drags its vertical bar's slider, until
   the row lies whole inside the holder; false when it never does */
inline bool ScrolledTo(hvtest::GuiBench& bench, const std::string& view, int row) {
    for (int attempt = 0; attempt < 12; attempt++) {
        hvtest::GuiDump dump = bench.Take();
        const std::string holder = backuproad::Holder(dump, view);
        if (holder.empty() || dump[holder].size() < 9)
            return false;
        const std::vector<std::string>& area = dump[holder];
        int rowHeight = 0, top = 0;
        const size_t rows = hvtest::TreeNodes(area, &rowHeight, &top).size();
        const int height = std::stoi(area[8]);
        if (rowHeight == 0)
            return false;
        if (row * rowHeight - top >= 0 && (row + 1) * rowHeight - top <= height)
            return true;
        /* the holder's bar: the vertical scroll bar beside its drawing area, in the same form */
        const std::string form = holder.substr(0, holder.rfind('.', holder.rfind('.') - 1));
        std::vector<std::string> bar;
        for (const auto& [path, fields] : dump)
            if (path.rfind(form + ".", 0) == 0 && fields.size() > 8 && fields[1].find("ScrollBar") != std::string::npos &&
                std::stoi(fields[8]) > std::stoi(fields[7]))
                bar = fields;
        if (bar.empty())
            return false;
        const int total = std::max<int>(int(rows) * rowHeight, 1);
        const int wanted = std::max(0, std::min(row * rowHeight - height / 2, total - height));
        const int barWidth = std::stoi(bar[7]), trough = std::stoi(bar[8]) - 2 * barWidth;
        const int slider = std::max(8, height * trough / total);
        const int x = std::stoi(bar[5]) + barWidth / 2;
        const int from = std::stoi(bar[6]) + barWidth + top * trough / total + slider / 2;
        const int to = from + (wanted - top) * trough / total;
        hvtest::Xdo(bench, {"mousemove", "--sync", std::to_string(x), std::to_string(from)});
        hvtest::Xdo(bench, {"mousedown", "1"});
        hvtest::Xdo(bench, {"mousemove", "--sync", std::to_string(x), std::to_string((from + to) / 2)});
        hvtest::Xdo(bench, {"mousemove", "--sync", std::to_string(x), std::to_string(to)});
        hvtest::Xdo(bench, {"mouseup", "1"});
        hvtest::WaitFor(
            [&] {
                int now = 0, h = 0;
                hvtest::GuiDump after = bench.Take();
                hvtest::TreeNodes(after[backuproad::Holder(after, view)], &h, &now);
                return now != top;
            },
            std::chrono::seconds(5));
    }
    return false;
}

/* ShownNode - the node of the path brought into sight in the tree of the view: its row, -1
   while the tree does not show it */
inline int ShownNode(hvtest::GuiBench& bench, const std::string& view, const std::string& path) {
    int row = -1;
    if (!hvtest::WaitFor(
            [&] {
                hvtest::GuiDump dump = bench.Take();
                return (row = ShownRow(dump[backuproad::Holder(dump, view)], path)) >= 0;
            },
            std::chrono::seconds(60)))
        return -1;
    return ScrolledTo(bench, view, row) ? row : -1;
}

/* Components - the names of an absolute path's directories, from "/" down */
inline std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> names;
    for (size_t from = 0, to; from < path.size(); from = to + 1) {
        to = path.find('/', from);
        if (to == std::string::npos)
            to = path.size();
        if (to > from)
            names.push_back(path.substr(from, to - from));
    }
    return names;
}

/* OpenFromTop - key b on the main window, and the backup screen's tree opened from the client
   and the data plug-in (whose top is "/") down to the absolute directory, one directory at a
   time, each row brought into sight first, until the tree shows the entry of the directory
   named held; the directory's node path in *node */
inline ::testing::AssertionResult OpenFromTop(hvtest::GuiBench& bench, const std::string& main,
                                              const std::string& dir, const std::string& held,
                                              std::string* node) {
    const std::string home = bench.machine().home.path();
    auto failed = [&](const std::string& step) {
        return ::testing::AssertionFailure() << step << "\n" << backuproad::Nodes(bench.Take(), "1000000")
                                             << hvtest::TraceTextIn(home, "hvdataplugin");
    };
    if (!hvtest::Xdo(bench, {"key", "--window", main, "b"}) ||
        !hvtest::WaitFor([&] { return backuproad::Nodes(bench.Take(), "1000000").find("node=/testhost/") == 0; },
                         std::chrono::seconds(30)))
        return failed("no backup screen");
    if (!backuproad::OpenUntil(bench, 0, 0, "node=/testhost/Data Plugin/"))
        return failed("the client does not open");
    std::string path = "/testhost/Data Plugin";
    int depth = 1;
    std::vector<std::string> names = Components(dir);
    names.insert(names.begin(), "");
    for (size_t i = 0; i < names.size(); i++, depth++) {
        if (i > 0)
            path += "/" + names[i];
        const int row = ShownNode(bench, "1000000", path);
        if (row < 0)
            return failed("no row of " + path);
        const std::string below = "node=" + path + "/" + (i + 1 < names.size() ? names[i + 1] : held) + "/";
        if (!backuproad::Until(bench, below, [&] {
                ScrolledTo(bench, "1000000", row);
                backuproad::OpenRow(bench, row, depth);
            }))
            return failed(path + " does not open");
    }
    *node = path;
    return ::testing::AssertionSuccess();
}

/* FreshGui - the fixture of a new server's screens: a GUI bench on a home the defaults made
   (ServerDefaults), logged on as the admin a new auditor makes (no password), its main window
   found and idle; a failed case leaves a screenshot named by its prefix and the case */
class FreshGui : public ::testing::Test {
protected:
    explicit FreshGui(std::string shots) : shots_(std::move(shots)) {}
    void SetUp() override {
        hvtest::GuiBenchOptions options;
        options.servers = {"testhost"};
        bench_ = std::make_unique<hvtest::GuiBench>(options);
        defaults_ = ServerDefaults(bench_->machine());
        ASSERT_NE(defaults_, "") << "scripts/machine-defaults.sh failed";
        ASSERT_TRUE(bench_->Start()) << defaults_;
        ASSERT_TRUE(hvtest::LogOnThroughDialog(*bench_, "admin", "")) << GuiTrace();
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return !(main_ = hvtest::MainWindowId(*bench_, "Halvoren Logon")).empty(); }));
        ASSERT_TRUE(hvtest::MainWindowUnbusied(*bench_, std::chrono::seconds(30))) << GuiTrace();
    }
    void TearDown() override {
        if (bench_ && HasFailure())
            bench_->x().Screenshot(shots_ + "-failed-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    /* Open - a key on the main window, and the screen of the title on show */
    ::testing::AssertionResult Open(const std::string& key, const std::string& title) {
        if (!hvtest::Xdo(*bench_, {"key", "--window", main_, key}))
            return ::testing::AssertionFailure() << "xdotool failed";
        if (!hvtest::WaitFor([&] { return hvtest::Xdo(*bench_, {"search", "--onlyvisible", "--name", title}); },
                             std::chrono::seconds(30)))
            return ::testing::AssertionFailure() << "no window " << title;
        return ::testing::AssertionSuccess();
    }

    std::string GuiTrace() const { return hvtest::TraceTextIn(bench_->machine().home.path(), "hvguidisplay"); }

    std::unique_ptr<hvtest::GuiBench> bench_;
    std::string defaults_, main_;

private:
    std::string shots_;
};

/* FreshServer - the fixture of a new server without a GUI: a machine whose home the defaults
   made (ServerDefaults), with nothing of its own added before the start but what a case adds as
   the user would; tool runs a program of the home's bin as a user of the machine runs it */
class FreshServer : public ::testing::Test {
protected:
    void SetUp() override {
        machine_ = std::make_unique<hvtest::Machine>(hvtest::MachineOptions{});
        defaults_ = ServerDefaults(*machine_);
        ASSERT_NE(defaults_, "") << "scripts/machine-defaults.sh failed";
    }

    std::string home() const { return machine_->home.path(); }

    hvtest::RunResult tool(const std::string& program, const std::vector<std::string>& args) const {
        return hvtest::RunProgram(home() + "/bin/" + program, args,
                                  {{"HVHOME", home()}, {"HALVORENCLIACCOUNT", "admin"}});
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string defaults_;
};

/* MailedWith - the message file (<home>/spool/ID.eml) of the first mail the test's SMTP peer
   noted in <home>/peer.notes whose text holds the given text, once one came within the
   deadline; "" when none did */
inline std::string MailedWith(const std::string& home, const std::string& text,
                              std::chrono::seconds deadline) {
    std::string message;
    hvtest::WaitFor(
        [&] {
            for (const std::string& line : hvtest::LinesStartingWith(home + "/peer.notes", "MAIL ")) {
                const std::string eml = home + "/spool/" + line.substr(5) + ".eml";
                if (hvtest::ReadFile(eml).find(text) != std::string::npos) {
                    message = eml;
                    return true;
                }
            }
            return false;
        },
        deadline);
    return message;
}

/* JudgedMail - a received message read by python's email package (mimejudge.py, beside
   hvsendmail's tests): its status and report, and the text of its parts, which it puts in
   <home>/mailparts */
struct JudgedMail {
    hvtest::RunResult judged;
    std::string body;
};
inline JudgedMail JudgeMail(const std::string& home, const std::string& message) {
    JudgedMail mail;
    std::filesystem::create_directories(home + "/mailparts");
    mail.judged = hvtest::RunProgram(
        "/usr/bin/python3", {std::string(HV_SOURCE_DIR) + "/base/ui/cli/hvsendmail/tests/mimejudge.py",
                             message, home + "/mailparts"});
    for (const auto& part : std::filesystem::directory_iterator(home + "/mailparts"))
        mail.body += hvtest::ReadFile(part.path().string());
    return mail;
}

} // namespace operatorroad

#endif
