/*
 * guibenchsteps - what a user does on the GUI bench, for the screens' bench tests: xdotool
 * runs, a click on a widget of the widget dump, a field of a dump line, a box's label once it
 * shows, the admin's logon through the dialog the start-up shows or by the saved logon, the
 * main window once the logon unbusied it, the admin's password seeded by the bench's own
 * program run again at start-up, the nodes of a tree holder's dump line with where a shown
 * node's name lies on the screen, a node's methods menu popped up with button 3 held and
 * an item chosen from it, and a window manager of the case's own.
 * Test tooling, a scripted client that drives the real GUI (xdotool).
 */
#ifndef HV_TESTS_GUIBENCHSTEPS_H
#define HV_TESTS_GUIBENCHSTEPS_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <csignal>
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

/* PressOnNode - the pointer to the name of a shown node of a tree holder's dump line, and
   button 3 pressed and held: the methods menu the GUI then pops up is chosen from with
   ChooseMethod, which lets the button go */
inline bool PressOnNode(GuiBench& bench, const std::vector<std::string>& area, const std::string& path) {
    int x = 0, y = 0;
    return TreeNodePoint(area, path, &x, &y) && Xdo(bench, {"mousemove", "0", "0"}) &&
           Xdo(bench, {"mousemove", "--sync", std::to_string(x), std::to_string(y)}) &&
           Xdo(bench, {"mousedown", "3"});
}

/* MethodsMenu - the labels of the shown methods menu, in order ("" while none shows), and
   each item's dump line by its label */
inline std::string MethodsMenu(GuiBench& bench, std::map<std::string, std::vector<std::string>>* items = nullptr) {
    std::map<int, std::vector<std::string>> found;
    for (const auto& [path, fields] : bench.Take()) {
        std::smatch m;
        if (std::regex_search(path, m, std::regex("methodsMenu\\.method(\\d+)$")) && fields.size() > 8 &&
            fields[3] == "viewable")
            found[std::stoi(m[1])] = fields;
    }
    std::string labels;
    for (const auto& [n, fields] : found)
        for (const std::string& f : fields)
            if (f.rfind("label=", 0) == 0) {
                labels += (labels.empty() ? "" : ",") + f.substr(6);
                if (items != nullptr)
                    (*items)[f.substr(6)] = fields;
            }
    return labels;
}

/* ChooseMethod - the item of the shown methods menu: button 3, held since PressOnNode, let go
   on it (or, not held, button 1 clicked on it); true once the menu has gone */
inline bool ChooseMethod(GuiBench& bench, const std::string& label, bool held = true,
                         std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    std::map<std::string, std::vector<std::string>> items;
    MethodsMenu(bench, &items);
    if (items.count(label) == 0)
        return false;
    const std::vector<std::string>& w = items[label];
    return Xdo(bench, {"mousemove", "--sync", std::to_string(std::stoi(w[5]) + std::stoi(w[7]) / 2),
                       std::to_string(std::stoi(w[6]) + std::stoi(w[8]) / 2)}) &&
           Xdo(bench, {held ? "mouseup" : "click", held ? "3" : "1"}) &&
           WaitFor([&] { return MethodsMenu(bench).empty(); }, deadline);
}

/* WindowManager - a window manager of the case's own (openbox), stopped by its pid however
   the case ends */
struct WindowManager {
    int pid = -1;
    explicit WindowManager(GuiBench& bench) {
        pid = StartProgram("openbox", {"--sm-disable"}, bench.machine().home.file("openbox.out"));
    }
    ~WindowManager() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            WaitExit(pid, std::chrono::seconds(10));
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
};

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

/* ---- Widgets found by the end of their dump path, for screens whose paths vary ---- */

/* EndsWith - a dump path ends with the tail */
inline bool EndsWith(const std::string& path, const std::string& tail) {
    return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
}

/* ViewableEndingIn - the fields of the first viewable widget whose path ends so, empty when none */
inline std::vector<std::string> ViewableEndingIn(const GuiDump& dump, const std::string& tail) {
    for (const auto& [path, fields] : dump)
        if (EndsWith(path, tail) && fields.size() > 8 && fields[3] == "viewable")
            return fields;
    return {};
}

/* FieldEndingIn - a named field of the first viewable widget whose path ends so, "" when none */
inline std::string FieldEndingIn(const GuiDump& dump, const std::string& tail, const std::string& name) {
    for (const std::string& f : ViewableEndingIn(dump, tail))
        if (f.rfind(name + "=", 0) == 0)
            return f.substr(name.size() + 1);
    return "";
}

/* PointAndClick - the pointer to a place of the screen, and button 1 */
inline bool PointAndClick(GuiBench& bench, int x, int y) {
    return Xdo(bench, {"mousemove", "0", "0"}) &&
           Xdo(bench, {"mousemove", "--sync", std::to_string(x), std::to_string(y)}) &&
           Xdo(bench, {"click", "1"});
}

/* ClickViewable - a click in the middle of the viewable widget whose path ends so */
inline bool ClickViewable(GuiBench& bench, const std::string& tail) {
    std::vector<std::string> w = ViewableEndingIn(bench.Take(), tail);
    return !w.empty() &&
           PointAndClick(bench, std::stoi(w[5]) + std::stoi(w[7]) / 2, std::stoi(w[6]) + std::stoi(w[8]) / 2);
}

/* ClickListText - a click on the row of a viewable list that shows the text */
inline bool ClickListText(GuiBench& bench, const std::string& tail, const std::string& text) {
    GuiDump dump = bench.Take();
    std::vector<std::string> list = ViewableEndingIn(dump, tail);
    std::string items = FieldEndingIn(dump, tail, "items"), rows = FieldEndingIn(dump, tail, "rows");
    if (list.empty())
        return false;
    int row = 1;
    for (size_t from = 0;; row++) {
        size_t to = items.find("\\n", from);
        if (items.substr(from, to == std::string::npos ? std::string::npos : to - from) == text)
            break;
        if (to == std::string::npos)
            return false;
        from = to + 2;
    }
    const std::string key = std::to_string(row) + ":";
    for (size_t at = 0; at < rows.size();) {
        size_t end = rows.find(';', at);
        std::string one = rows.substr(at, end == std::string::npos ? std::string::npos : end - at);
        int x = 0, y = 0, w = 0, h = 0;
        if (one.rfind(key, 0) == 0 && sscanf(one.c_str() + key.size(), "%d,%d,%d,%d", &x, &y, &w, &h) == 4)
            return PointAndClick(bench, std::stoi(list[5]) + x + w / 2, std::stoi(list[6]) + y + h / 2);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return false;
}

} // namespace hvtest

#endif
