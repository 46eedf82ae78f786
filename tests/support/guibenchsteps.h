/*
 * guibenchsteps - what a user does on the GUI bench, for the screens' bench tests: xdotool
 * runs, a click on a widget of the widget dump, a field of a dump line, a box's label once it
 * shows, the admin's logon through the dialog the start-up shows or by the saved logon, the
 * main window once the logon unbusied it, the admin's password seeded by the bench's own
 * program run again at start-up, and the nodes of a tree holder's dump line with where a
 * shown node's name lies on the screen.
 */
#ifndef HV_TESTS_GUIBENCHSTEPS_H
#define HV_TESTS_GUIBENCHSTEPS_H

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/objwrappers.h" /* before avptest.h, which uses it */
#include "avptest.h"
#include "guibench.h"

namespace hvtest {

inline bool Xdo(GuiBench& bench, const std::vector<std::string>& args) {
    return bench.x().Tool("xdotool", args).status == 0;
}

inline std::string XdoOut(GuiBench& bench, const std::vector<std::string>& args) {
    auto run = bench.x().Tool("xdotool", args);
    return run.status == 0 ? run.out : "";
}

/* TextLines - the non-empty lines of a text */
inline std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

/* DumpField - a field of a widget's dump line ("label", "value"), "" when there is none */
inline std::string DumpField(const GuiDump& dump, const std::string& path, const std::string& name) {
    auto it = dump.find(path);
    if (it == dump.end())
        return "";
    for (const std::string& f : it->second)
        if (f.rfind(name + "=", 0) == 0)
            return f.substr(name.size() + 1);
    return "";
}

/* ClickWidget - the pointer to the middle of a dumped widget, and button 1 */
inline bool ClickWidget(GuiBench& bench, const std::string& path) {
    GuiDump dump = bench.Take();
    if (dump.count(path) == 0 || dump[path].size() < 9)
        return false;
    const auto& w = dump[path];
    int x = std::stoi(w[5]) + std::stoi(w[7]) / 2, y = std::stoi(w[6]) + std::stoi(w[8]) / 2;
    return Xdo(bench, {"mousemove", "0", "0"}) &&
           Xdo(bench, {"mousemove", "--sync", std::to_string(x), std::to_string(y)}) &&
           Xdo(bench, {"click", "1"});
}

struct TreeNode {
    std::string path;
    bool open;
    bool selected;
};

/* TreeNodes - the nodes of a tree holder's dump line, in order, and its row height and scroll */
inline std::vector<TreeNode> TreeNodes(const std::vector<std::string>& area, int* rowHeight = nullptr,
                                       int* top = nullptr) {
    std::vector<TreeNode> nodes;
    std::smatch m;
    for (const std::string& f : area) {
        if (std::regex_match(f, m, std::regex("node=(.*)/tick=\\d+/open=(\\d)/selected=(\\d)/grey=\\d")))
            nodes.push_back({m[1], m[2] == "1", m[3] == "1"});
        else if (rowHeight != nullptr && top != nullptr &&
                 std::regex_match(f, m, std::regex("tree_row=(\\d+),(\\d+)"))) {
            *rowHeight = std::stoi(m[1]);
            *top = std::stoi(m[2]);
        }
    }
    return nodes;
}

/* TreeNodePoint - where the name of a shown node (one whose parents are all open) lies on the
   root window; false when the node is not shown */
inline bool TreeNodePoint(const std::vector<std::string>& area, const std::string& path, int* x, int* y) {
    int rowHeight = 0, top = 0, row = 0;
    const std::vector<TreeNode> nodes = TreeNodes(area, &rowHeight, &top);
    if (area.size() < 9 || rowHeight == 0)
        return false;
    for (const TreeNode& n : nodes) {
        bool hidden = false;
        for (const TreeNode& up : nodes)
            hidden = hidden || (!up.open && n.path.rfind(up.path + "/", 0) == 0);
        if (hidden)
            continue;
        if (n.path == path) {
            const int depth = static_cast<int>(std::count(path.begin(), path.end(), '/')) - 1;
            *x = std::stoi(area[5]) + depth * 18 + 50;
            *y = std::stoi(area[6]) + row * rowHeight + rowHeight / 2 - top;
            return true;
        }
        row++;
    }
    return false;
}

/* LogOnThroughDialog - a user and password typed into the start-up's logon dialog */
inline bool LogOnThroughDialog(GuiBench& bench, const std::string& user, const std::string& password) {
    const char field[] = ".LGN_logonShell.LGN_logonShellForm.LGN_userTxtField";
    return WaitFor(
               [&] {
                   return Xdo(bench, {"search", "--onlyvisible", "--name", "^Halvoren Logon$"});
               },
               std::chrono::seconds(30)) &&
           ClickWidget(bench, field) && Xdo(bench, {"key", "End"}) &&
           Xdo(bench, {"key", "--repeat", "20", "BackSpace"}) &&
           Xdo(bench, {"type", "--delay", "30", user}) && Xdo(bench, {"key", "Tab"}) &&
           Xdo(bench, {"type", "--delay", "30", password}) && Xdo(bench, {"key", "Return"}) && WaitFor([&] {
               return bench.Has(bench.Take(), ".form.MN_botForm.MN_logonNameFrame.MN_logonNameLabel",
                                "label=Logon : " + user);
           });
}

/* MainWindowId - the GUI's window on show that is neither a screen of the given title nor the logon */
inline std::string MainWindowId(GuiBench& bench, const std::string& screenTitle) {
    for (const std::string& id :
         TextLines(XdoOut(bench, {"search", "--onlyvisible", "--name", "^Halvoren"}))) {
        std::string name = XdoOut(bench, {"getwindowname", id});
        if (name.rfind(screenTitle, 0) != 0 && name.rfind("Halvoren Logon", 0) != 0)
            return id;
    }
    return "";
}

/* SavedAdminLogon - testhost the bench's one server, logged on to as the admin by the saved
   logon; guiCfgRest follows the [Logon] stanza in gui.cfg */
inline void SavedAdminLogon(GuiBenchOptions& options, const std::string& password,
                            const std::string& guiCfgRest = "\n") {
    options.servers = {"testhost"};
    options.files["config/gui.cfg"] = "[Servers]\nNames=testhost\n\n[Logon]\nUse Saved Logon=true\n" + guiCfgRest;
    options.files["gui/logon.cfg"] =
        "[Logon]\nSaved Account=admin\nSaved Password=" + avptest::WireForm(password) + "\n";
}

/* MainWindowUnbusied - whether the GUI's trace says the main window was given back after the
   logon, which is when it takes keys */
inline bool MainWindowUnbusied(GuiBench& bench, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    return WaitFor(
        [&] {
            return TraceTextIn(bench.machine().home.path(), "hvguidisplay")
                       .find("Unbusying main window after logon") != std::string::npos;
        },
        deadline);
}

/* SeedAdminAtStart - called by a static object: when the variable names a password, the admin
   of $HVHOME's users.bin is given that password and the program ends (0, or 20 and 21 for the
   failed steps); avptest::SeedHome runs the program so */
inline bool SeedAdminAtStart(const char* variable) {
    const char* password = getenv(variable);
    if (password == nullptr)
        return false;
    if (!ContextInitialize() || !AudLoadUsers())
        _exit(20);
    std::string form = avptest::BoxForm(password, "admin");
    _exit(AudSetUserPassword(nullptr, 1, nullptr, form.c_str(), form.c_str()) ? 0 : 21);
}

} // namespace hvtest

#endif
