/*
 * restoreroad - the steps of the restore screen's road on the GUI bench, as a user takes them,
 * after a backup made as backuproad.h makes it: the screen opened from the main window, the
 * selection tree (1000001) opened by the media manager and the index browse down to what was
 * backed up, a row ticked, its context menu's method chosen, the rename dialog's "Relocate to"
 * filled, a tab chosen and the job submitted.
 *
 *      restoreroad::Open(bench, main)                     key r, and the screen on show
 *      restoreroad::ToPlugin(bench, main)                 that, on "Plugin", the client open
 *      restoreroad::Under(dump, ".RS_toolSubmitButton")   a widget of the restore shell by its end
 *      backuproad::OpenUntil(bench, row, depth, node, restoreroad::kSelections) / TickUntil(...)
 *      restoreroad::Method(bench, row, depth, kSelections, "Rename")   the row's context menu
 *      restoreroad::Relocate(bench, "/where")             the rename dialog's "Relocate to", OK
 *      restoreroad::Tab(bench, 3)                         the Target Client tab
 *      restoreroad::Press(bench, ".RS_toolSubmitButton"); backuproad::Box(bench, restoreroad::kNotice)
 *      restoreroad::Relocated(bench, main, "Nightly", {"src", "sub"}, "/where", "shots", &job)
 *                                                         all of them, from the key to the notice
 *
 * The restore screen's road and the operator's road share them.
 */
#ifndef HV_GUI_MOTIF_TESTS_RESTOREROAD_H
#define HV_GUI_MOTIF_TESTS_RESTOREROAD_H

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "backuproad.h"
#include "guibench.h"
#include "guibenchsteps.h"

namespace restoreroad {

/* The tree views of the restore screen's holders */
inline constexpr char kSelections[] = "1000001";
inline constexpr char kTargets[] = "1000017";

/* The restore screen's notice and failure boxes */
inline constexpr char kNotice[] = ".RS_restoreShell.informationBox_popup.informationBox";
inline constexpr char kFailure[] = ".RS_restoreShell.failureBox_popup.failureBox";

/* Under - the first path of the dump below the restore shell that ends so, "" when none */
inline std::string Under(const hvtest::GuiDump& dump, const std::string& end) {
    for (const auto& [path, fields] : dump)
        if (path.rfind(".RS_restoreShell.", 0) == 0 && path.size() >= end.size() &&
            path.compare(path.size() - end.size(), end.size(), end) == 0)
            return path;
    return "";
}

/* Windows - the restore screens on show, found by title as a user would */
inline size_t Windows(hvtest::GuiBench& bench) {
    return hvtest::TextLines(
               hvtest::XdoOut(bench, {"search", "--onlyvisible", "--name", "^Halvoren Restore$"}))
        .size();
}

/* Open - key r on the main window, and one more restore screen on show */
inline bool Open(hvtest::GuiBench& bench, const std::string& main) {
    size_t before = Windows(bench);
    return hvtest::Xdo(bench, {"key", "--window", main, "r"}) &&
           hvtest::WaitFor([&] { return Windows(bench) == before + 1; }, std::chrono::seconds(30));
}

/* Press - a press in the middle of the widget of the restore shell ending so, once it takes input */
inline bool Press(hvtest::GuiBench& bench, const std::string& end) {
    std::string path;
    return hvtest::WaitFor(
               [&] {
                   hvtest::GuiDump dump = bench.Take();
                   path = Under(dump, end);
                   return !path.empty() && dump[path].size() >= 9 &&
                          (dump[path][3] == "viewable" ||
                           dump[path][1].find("Gadget") != std::string::npos) &&
                          dump[path][4] == "1";
               },
               std::chrono::seconds(30)) &&
           backuproad::ClickOn(bench, path.c_str());
}

/* Tab - the screen's tab of the number chosen */
inline bool Tab(hvtest::GuiBench& bench, int number) {
    return Press(bench, ".tabBar.tab" + std::to_string(number));
}

/* Method - the row's context menu (button 3 held on its name) and its method of the label,
   released on; false when the menu does not offer it */
inline bool Method(hvtest::GuiBench& bench, int row, int depth, const std::string& view,
                   const std::string& label) {
    int x = 0, y = 0;
    if (!backuproad::RowPoint(bench, row, depth, 40, view, &x, &y) ||
        !hvtest::Xdo(bench, {"mousemove", "--sync", std::to_string(x), std::to_string(y)}) ||
        !hvtest::Xdo(bench, {"mousedown", "3"}))
        return false;
    std::vector<std::string> item;
    hvtest::WaitFor(
        [&] {
            for (const auto& [path, fields] : bench.Take())
                if (path.find("methodsMenu.method") != std::string::npos && fields.size() > 8 &&
                    fields[3] == "viewable" && hvtest::DumpField(bench.Take(), path, "label") == label)
                    item = fields;
            return !item.empty();
        },
        std::chrono::seconds(30));
    const bool chosen =
        !item.empty() && hvtest::Xdo(bench, {"mousemove", "--sync",
                                             std::to_string(std::stoi(item[5]) + std::stoi(item[7]) / 2),
                                             std::to_string(std::stoi(item[6]) + std::stoi(item[8]) / 2)});
    return hvtest::Xdo(bench, {"mouseup", "3"}) && chosen;
}

/* Relocate - the rename dialog on show: "Relocate to" ticked, the location typed, OK, and the
   dialog gone */
inline bool Relocate(hvtest::GuiBench& bench, const std::string& location) {
    const std::string input = ".RS_newLocationInput";
    if (!Press(bench, ".RS_relocateChk") || !hvtest::WaitFor([&] {
            hvtest::GuiDump dump = bench.Take();
            return !Under(dump, input).empty() && dump[Under(dump, input)][4] == "1";
        }))
        return false;
    return Press(bench, input) && hvtest::Xdo(bench, {"key", "End"}) &&
           hvtest::Xdo(bench, {"type", "--delay", "30", location}) && hvtest::WaitFor([&] {
               hvtest::GuiDump dump = bench.Take();
               return hvtest::DumpField(dump, Under(dump, input), "value") == location;
           }) &&
           Press(bench, ".RS_renameOkBut") && hvtest::WaitFor([&] {
               hvtest::GuiDump dump = bench.Take();
               std::string shell = Under(dump, ".RS_renameShell");
               return shell.empty() || dump[shell][3] != "viewable";
           });
}

/* Quoted - the text as a regular expression that matches it alone */
inline std::string Quoted(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

/* RowOf - the row of the tree's node of the path (a directory's, ending in "/", or the start of
   a name), -1 while the tree shows none */
inline int RowOf(const std::string& nodes, const std::string& path) {
    const std::regex node("node=" + Quoted(path) + (path.back() == '/' ? "" : "[^/]*/") + "tick=.*");
    const std::vector<std::string> rows = hvtest::TextLines(nodes);
    for (size_t row = 0; row < rows.size(); row++)
        if (std::regex_match(rows[row], node))
            return int(row);
    return -1;
}

/* ToPlugin - a new restore screen on "Plugin", its client opened to the plug-in */
inline ::testing::AssertionResult ToPlugin(hvtest::GuiBench& bench, const std::string& main) {
    const std::string home = bench.machine().home.path();
    auto failed = [&](const std::string& step) {
        return ::testing::AssertionFailure()
               << step << "\n" << backuproad::Nodes(bench.Take(), kSelections)
               << hvtest::TraceTextIn(home, "hvguidisplay").substr(0, 6000);
    };
    if (!Open(bench, main))
        return failed("no restore screen");
    if (!hvtest::WaitFor(
            [&] {
                hvtest::GuiDump dump = bench.Take();
                return hvtest::DumpField(dump, Under(dump, ".RST_methodSelectionInput"), "value") == "Plugin";
            },
            std::chrono::seconds(30)))
        return failed("the view is not \"Plugin\"");
    if (!hvtest::WaitFor([&] { return backuproad::Nodes(bench.Take(), kSelections).find("node=/testhost/") == 0; },
                         std::chrono::seconds(30)) ||
        !backuproad::OpenUntil(bench, 0, 0, "node=/testhost/Data Plugin/", kSelections))
        return failed("the client does not open");
    return ::testing::AssertionSuccess();
}

/* Relocated - the whole road of a restore after the backup of the title on the server
   testhost: the screen opened from the main window on its "Plugin" view; the client, its
   plug-in and the backup opened one level at a time, the backup through the index browse and
   then each directory of the path but the last; the last ticked, renamed with "Relocate to"
   the location; the one client ticked on the Target Client tab (exclusive, not disabled); the
   job submitted and its notice answered. The job's id in *job; screenshots named shots-browsed,
   -opened, -relocated and -target. */
inline ::testing::AssertionResult Relocated(hvtest::GuiBench& bench, const std::string& main,
                                            const std::string& title, const std::vector<std::string>& path,
                                            const std::string& location, const std::string& shots,
                                            std::string* job) {
    const std::string home = bench.machine().home.path();
    auto failed = [&](const std::string& step) {
        return ::testing::AssertionFailure()
               << step << "\n" << backuproad::Nodes(bench.Take(), kSelections)
               << hvtest::TraceTextIn(home, "hvguidisplay").substr(0, 6000);
    };
    if (::testing::AssertionResult opened = ToPlugin(bench, main); !opened)
        return opened;
    /* the backup's node is named by its job and its plug-in */
    const std::string backup = "/testhost/Data Plugin/" + title + " - Data Plugin (Saveset 1) ";
    if (!backuproad::OpenUntil(bench, 1, 1, "node=" + backup, kSelections))
        return failed("no backup of '" + title + "'");
    bench.x().Screenshot(shots + "-browsed");

    /* the backup's node opens through the index browse, and what was backed up is under it */
    std::string below;
    int row = RowOf(backuproad::Nodes(bench.Take(), kSelections), backup);
    for (size_t depth = 0; depth < path.size(); depth++) {
        if (!backuproad::OpenRow(bench, row, int(depth) + 2, kSelections))
            return failed("the row does not open");
        const std::regex under("node=(" + (below.empty() ? Quoted(backup) + "[^/]*/" : Quoted(below)) +
                               Quoted(path[depth]) + "/)tick=");
        std::smatch found;
        std::string nodes;
        if (!hvtest::WaitFor(
                [&] { return std::regex_search(nodes = backuproad::Nodes(bench.Take(), kSelections), found, under); },
                std::chrono::seconds(30)))
            return failed("no " + path[depth] + " under the opened row");
        below = found[1].str();
        row = RowOf(nodes, below);
        /* the plug-in's restore options screen (1716) that comes with the backup's node goes
           to the Restore Options tab: no box asks anything */
        if (depth == 0)
            bench.x().Screenshot(shots + "-opened");
    }
    /* the directory ticked and relocated */
    const int depth = int(path.size()) + 2;
    if (!backuproad::TickUntil(bench, row, depth, "node=" + below, kSelections))
        return failed("the directory is not ticked");
    if (!Method(bench, row, depth, kSelections, "Rename"))
        return failed("no Rename on the directory's menu");
    if (!Relocate(bench, location))
        return failed("not relocated");
    bench.x().Screenshot(shots + "-relocated");

    /* the core plug-in's clients of the target tree are exclusive, not disabled: one is ticked */
    if (!Tab(bench, 3) ||
        !hvtest::WaitFor([&] { return backuproad::Nodes(bench.Take(), kTargets).find("node=/testhost/") == 0; },
                         std::chrono::seconds(30)))
        return failed("no target client");
    if (backuproad::Nodes(bench.Take(), kTargets).find("node=/testhost/tick=1/open=0/selected=0/grey=0") ==
        std::string::npos)
        return failed("the target client is not one to tick: " + backuproad::Nodes(bench.Take(), kTargets));
    if (!backuproad::TickUntil(bench, 0, 0, "node=/testhost/", kTargets))
        return failed("the target client is not ticked: " + backuproad::Nodes(bench.Take(), kTargets));
    bench.x().Screenshot(shots + "-target");

    if (!Press(bench, ".RS_toolSubmitButton"))
        return failed("no Submit");
    const std::string notice = backuproad::Box(bench, kNotice);
    std::smatch submitted;
    if (!std::regex_match(notice, submitted, std::regex("Job ([0-9]+) Submitted Successfully")))
        return failed("submitted: '" + notice + "' " + backuproad::Box(bench, kFailure));
    *job = submitted[1];
    if (!backuproad::Answer(bench, kNotice, "OK"))
        return failed("the notice stays");
    return ::testing::AssertionSuccess();
}

} // namespace restoreroad

#endif
