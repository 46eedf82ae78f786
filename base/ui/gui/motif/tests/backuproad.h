/*
 * backuproad - the steps of the backup screen's road on the GUI bench, as a user takes them:
 * the selection tree's rows read from the widget dump, a row opened by a double press on its
 * name or ticked by a press on its box (pressed again while the screen, busy with its server,
 * drops a press), and a server home made ready with our data plug-in's package installed as
 * run.sh installs it, its directory to back up, a seeded disk-file drive and the job manager
 * to run it.
 *
 *      backuproad::Nodes(dump, "1000000")           the holder's node fields, one a line
 *      backuproad::OpenUntil(bench, row, depth, node) / TickUntil(...)
 *      backuproad::AddRoad(options); backuproad::SeedRoad(machine)   before the bench starts
 *      backuproad::InstallPlugins(home)             run.sh's install of our plug-ins' packages
 *      backuproad::ClickOn(bench, backuproad::kSubmit); Box(bench, kNotice); Answer(...); Retitle(...)
 *      backuproad::Browsed(home, title, out) == backuproad::Found(home, "src")   the backup against find
 *
 * The backup screen's tests, the operator's road and the Save benchmark share them.
 */
#ifndef HV_GUI_MOTIF_TESTS_BACKUPROAD_H
#define HV_GUI_MOTIF_TESTS_BACKUPROAD_H

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "guibench.h"
#include "guibenchsteps.h"
#include "hvmachine.h"
#include "pitseed.h"
#include "realmedmgr.h"

namespace backuproad {

/* The data plug-in's id, as its package installs it. */
constexpr int kDataPlugin = 1050000;

/* Holder - the dump's path of the tree holder of the view, "" when none shows it */
inline std::string Holder(const hvtest::GuiDump& dump, const std::string& view) {
    for (const auto& [path, fields] : dump)
        if (std::find(fields.begin(), fields.end(), "tree_view=" + view) != fields.end())
            return path;
    return "";
}

/* Nodes - the node fields of the dump's tree holder of the view, "" when none shows it */
inline std::string Nodes(const hvtest::GuiDump& dump, const std::string& view) {
    for (const auto& [path, fields] : dump)
        if (std::find(fields.begin(), fields.end(), "tree_view=" + view) != fields.end()) {
            std::string nodes;
            for (const std::string& f : fields)
                if (f.rfind("node=", 0) == 0)
                    nodes += f + "\n";
            return nodes;
        }
    return "";
}

/* RowPoint - where a tree holder's row lies on the screen, dx to the right of the row's
   indent; false while the holder or its rows are not in the dump */
inline bool RowPoint(hvtest::GuiBench& bench, int row, int depth, int dx, const std::string& view, int* x,
                     int* y) {
    hvtest::GuiDump dump = bench.Take();
    std::string holder = Holder(dump, view);
    if (holder.empty() || dump[holder].size() < 9)
        return false;
    std::string rows = hvtest::DumpField(dump, holder, "tree_row");
    size_t comma = rows.find(',');
    if (comma == std::string::npos)
        return false;
    int height = std::stoi(rows.substr(0, comma)), top = std::stoi(rows.substr(comma + 1));
    const auto& w = dump[holder];
    *x = std::stoi(w[5]) + depth * 18 + 4 + dx;
    *y = std::stoi(w[6]) + row * height + height / 2 - top;
    return true;
}

/* PressRow - presses on the selection tree's row, dx to the right of the row's indent: the
   name (40) opened by a double press, the tick box (19) by one; button 3 pops the node's menu */
inline bool PressRow(hvtest::GuiBench& bench, int row, int depth, int dx, int presses,
                     const std::string& view = "1000000", const std::string& button = "1") {
    int x = 0, y = 0;
    return RowPoint(bench, row, depth, dx, view, &x, &y) &&
           hvtest::Xdo(bench, {"mousemove", "--sync", std::to_string(x), std::to_string(y)}) &&
           hvtest::Xdo(bench, {"click", "--repeat", std::to_string(presses), "--delay", "80", button});
}

inline bool OpenRow(hvtest::GuiBench& bench, int row, int depth, const std::string& view = "1000000") {
    return PressRow(bench, row, depth, 40, 2, view);
}

/* Until - the press repeated until the tree of the view shows the text, at most six times */
template <typename Press>
bool Until(hvtest::GuiBench& bench, const std::string& text, Press press, const std::string& view = "1000000") {
    for (int attempt = 0; attempt < 6; attempt++) {
        press();
        if (hvtest::WaitFor([&] { return Nodes(bench.Take(), view).find(text) != std::string::npos; },
                            std::chrono::seconds(5)))
            return true;
    }
    return false;
}

/* OpenUntil - the row opened until the tree shows the node */
inline bool OpenUntil(hvtest::GuiBench& bench, int row, int depth, const std::string& node,
                      const std::string& view = "1000000") {
    return Until(bench, node, [&] { OpenRow(bench, row, depth, view); }, view);
}

/* TickUntil - the row's box pressed until the tree shows the node ticked */
inline bool TickUntil(hvtest::GuiBench& bench, int row, int depth, const std::string& node,
                      const std::string& view = "1000000") {
    return Until(bench, node + "tick=2/", [&] { PressRow(bench, row, depth, 19, 1, view); }, view);
}

/* The backup screen's title field, its Submit button and its notice box */
inline constexpr char kTitle[] = ".BK_backupShell.BK_mainform.BK_comboForm.BK_jobTitleInput";
inline constexpr char kSubmit[] = ".BK_backupShell.BK_mainform.BK_toolbarFrame.BK_toolbarform.BK_toolSubmitButton";
inline constexpr char kNotice[] = ".BK_backupShell.informationBox_popup.informationBox";

/* ClickOn - a press at the centre of a widget, once it takes input: a screen waiting for its
   server's answers is insensitive, as a user sees by its watch cursor */
inline bool ClickOn(hvtest::GuiBench& bench, const char* path) {
    hvtest::GuiDump dump;
    if (!hvtest::WaitFor(
            [&] {
                dump = bench.Take();
                return dump.count(path) != 0 && dump[path].size() >= 9 && dump[path][4] == "1";
            },
            std::chrono::seconds(30)))
        return false;
    const auto& w = dump[path];
    int x = std::stoi(w[5]) + std::stoi(w[7]) / 2, y = std::stoi(w[6]) + std::stoi(w[8]) / 2;
    return hvtest::Xdo(bench, {"mousemove", "0", "0"}) &&
           hvtest::Xdo(bench, {"mousemove", "--sync", std::to_string(x), std::to_string(y)}) &&
           hvtest::Xdo(bench, {"click", "1"});
}

/* Box - the label of a box of the path once it is on show, "" when none comes */
inline std::string Box(hvtest::GuiBench& bench, const char* path) {
    std::string label;
    hvtest::WaitFor(
        [&] {
            hvtest::GuiDump dump = bench.Take();
            if (dump.count(path) == 0 || dump[path][3] != "viewable")
                return false;
            label = hvtest::DumpField(dump, path, "label");
            return true;
        },
        std::chrono::seconds(30));
    return label;
}

/* Answer - a box's button pressed, and the box gone */
inline bool Answer(hvtest::GuiBench& bench, const char* path, const std::string& button) {
    std::string full = std::string(path) + "." + button;
    return ClickOn(bench, full.c_str()) && hvtest::WaitFor([&] {
               hvtest::GuiDump dump = bench.Take();
               return dump.count(path) == 0 || dump[path][3] != "viewable";
           });
}

/* Retitle - the title field emptied and the text typed */
inline bool Retitle(hvtest::GuiBench& bench, const std::string& text) {
    return ClickOn(bench, kTitle) && hvtest::Xdo(bench, {"key", "End"}) &&
           hvtest::Xdo(bench, {"key", "--repeat", "20", "BackSpace"}) &&
           hvtest::Xdo(bench, {"type", "--delay", "30", text}) &&
           hvtest::WaitFor([&] { return hvtest::DumpField(bench.Take(), kTitle, "value") == text; });
}

/* Browsed - the paths the restore browse of the title lists from the backup's stored index,
   as bin/hvbackupdriver browse prints them, sorted; the driver's output in out, and empty when
   it failed */
inline std::vector<std::string> Browsed(const std::string& home, const std::string& title, std::string& out) {
    hvtest::RunResult browse = hvtest::RunProgram(hvtest::BuiltProgram("hvbackupdriver"), {"browse", title},
                                                  {{"HVHOME", home}, {"HV_DRIVER_SECONDS", "120"}});
    out = browse.out + browse.err;
    std::vector<std::string> listed;
    if (browse.status != 0)
        return listed;
    for (const std::string& line : hvtest::TextLines(browse.out))
        if (line.rfind("path ", 0) == 0)
            listed.push_back(line.substr(5));
    std::sort(listed.begin(), listed.end());
    return listed;
}

/* Found - what GNU find lists of the directory below the plug-in's data/, named as the
   plug-in names them (relative to data/), sorted */
inline std::vector<std::string> Found(const std::string& home, const std::string& dir) {
    const std::string data = home + "/data";
    hvtest::RunResult find = hvtest::RunProgram("/usr/bin/find", {data + "/" + dir});
    std::vector<std::string> found;
    if (find.status != 0)
        return found;
    for (const std::string& line : hvtest::TextLines(find.out))
        found.push_back(line.substr(data.size() + 1));
    std::sort(found.begin(), found.end());
    return found;
}

/* AddRoad - the data plug-in, the job manager and the index browse among the server's programs, and a media
   manager that lets a drive go soon after a job */
inline void AddRoad(hvtest::GuiBenchOptions& options) {
    options.scheduler = true;
    options.mediaManager = true;
    options.programs += hvtest::ProgramStanza("Data Plugin", hvtest::BuiltProgram("hvdataplugin")) +
                        hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                        hvtest::ProgramStanza("Database Browser", hvtest::BuiltProgram("hvbrowsedb"));
    options.files["config/mediamgr.cfg"] = realmedmgr::kMediaConfig;
}

/* InstallPlugins - our plug-ins' packages installed into the home as run.sh installs them on a
   new server: scripts/install-plugins.sh with the build's packages, through the home's
   bin/addmodule (linked from the build when the home has none, as run.sh installs it). Its
   output in out; whether it succeeded. */
inline bool InstallPlugins(const std::string& home, std::string* out = nullptr) {
    for (const char* tool : {"addmodule", "dropmodule"}) {
        const std::string link = home + "/bin/" + tool;
        if (access(link.c_str(), X_OK) != 0) {
            mkdir((home + "/bin").c_str(), 0755);
            unlink(link.c_str());
            if (symlink(hvtest::BuiltProgram(tool).c_str(), link.c_str()) != 0)
                return false;
        }
    }
    hvtest::RunResult r =
        hvtest::RunProgram("/bin/bash", {std::string(HV_SOURCE_DIR) + "/scripts/install-plugins.sh", home,
                                         std::string(HV_BUILD_DIR) + "/packages"});
    if (out != nullptr)
        *out = r.out + r.err;
    return r.status == 0;
}

/* SeedData - the directory the data plug-in shows, data/ with src/ holding a file and sub/
   with another, named as its top */
inline void SeedData(hvtest::Machine& m) {
    m.home.write("data/src/a.txt", "alpha\n");
    m.home.write("data/src/sub/b.txt", "beta\n");
    m.home.write("dataplugin/top", m.home.file("data") + "\n");
}

/* SeedPlugin - a bench's home given the data plug-in as run.sh gives it to a new server (its
   package installed: its record, an icon rule, the Open method of its node and of its
   directories, and the methods of its nodes in the restore browse, its search among them) and
   the directory it shows */
inline bool SeedPlugin(hvtest::Machine& m) {
    SeedData(m);
    return InstallPlugins(m.home.path());
}

/* SeedRoad - the plug-in seeded and a blank medium in a standalone disk-file drive */
inline bool SeedRoad(hvtest::Machine& m) {
    return SeedPlugin(m) && realmedmgr::SeedDiskDrive(m.home);
}

} // namespace backuproad

#endif
