/*
 * restoreroad - the steps of the restore screen's road on the GUI bench, as a user takes them,
 * after a backup made as backuproad.h makes it: the screen opened from the main window, the
 * selection tree (1000001) opened by the media manager and the index browse down to what was
 * backed up, a row ticked, its context menu's method chosen, the rename dialog's "Relocate to"
 * filled, a tab chosen and the job submitted.
 *
 *      restoreroad::Open(bench, main)                     key r, and the screen on show
 *      restoreroad::Under(dump, ".RS_toolSubmitButton")   a widget of the restore shell by its end
 *      backuproad::OpenUntil(bench, row, depth, node, restoreroad::kSelections) / TickUntil(...)
 *      restoreroad::Method(bench, row, depth, kSelections, "Rename")   the row's context menu
 *      restoreroad::Relocate(bench, "/where")             the rename dialog's "Relocate to", OK
 *      restoreroad::Tab(bench, 3)                         the Target Client tab
 *      restoreroad::Press(bench, ".RS_toolSubmitButton"); backuproad::Box(bench, restoreroad::kNotice)
 *
 * The restore screen's road and the operator's road share them.
 */
#ifndef HV_GUI_MOTIF_TESTS_RESTOREROAD_H
#define HV_GUI_MOTIF_TESTS_RESTOREROAD_H

#include <string>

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

} // namespace restoreroad

#endif
