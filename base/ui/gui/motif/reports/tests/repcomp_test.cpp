/* The report component editor in the GUI on the bench, against the real reports plug-in: a
   component built from New (class, fields, sort order and two clauses made on the server's
   expression screen) is saved as the template those screens show, and the report made from it
   is HTML that tidy accepts; a
   header's Add image copies a readable file to the header's images and refuses, sending
   nothing, one that cannot be read; a
   template loaded by Load and saved under its own title replaces its file, under a new title
   adds one, and the file is read back by the template scanner; a fifth editor is refused and
   four stay; a template without a class cannot be loaded; an empty title and one holding a
   double quote are refused. */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "avptest.h"
#include "benchpit.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "core/procbase.h"
#include "hv/scoped.h"
#include "reports/repcontrol.h"
#include "reports/repoutput.h"
#include "reports/repparams.h"
#include "reports/repprod.h"
#include "reports/reptemplate.h"
#include "reportshome.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char kAdminPassword[] = "abcd";
const char kLogonLabel[] = ".form.MN_botForm.MN_logonNameFrame.MN_logonNameLabel";
const char kTitle[] = "^Report component editor$";

const bool gSeedAdmin = hvtest::SeedAdminAtStart("HVTEST_REPCOMP_SEED");

/* The header and footer trees are the reports plug-in's lists of headers and of footers. */
const std::vector<benchpit::Rule> kRules = {
    {1000034, -1, "Default", "Reports Producer", 19, 0},
    {1000035, -1, "Default", "Reports Producer", 20, 0},
    {1000034, -1, "Add image", "GUI", 53, 0}, /* performed by the GUI itself */
};

/* A PNG of one red pixel. */
const unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                              0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                              0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
                              0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00,
                              0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00,
                              0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

const char kSix[] = "%CLASS \"Jobs\"\n"
                    "%INCLUDE \"%JOBDEFINITIONID = 6 AND %RUNTIME < 000010\"\n"
                    "%SORT \"%JOBDEFINITIONID- \"\n"
                    "%FORMAT \"%JOBDEFINITIONID %RUNTIME\"\n"
                    "%NICENAME \"Six\"\n"
                    "%OUTPUTTYPE 1\n";

class RepComp : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::GuiBenchOptions options;
        hvtest::SavedAdminLogon(options, kAdminPassword);
        options.programs = hvtest::ProgramStanza("Reports Producer", "bin/reports.sh");
        options.scheduler = true; /* serves the JobHistory table the class reads */
        bench = std::make_unique<hvtest::GuiBench>(options);
        const hvtest::TempHome& home = bench->machine().home;
        hvtest::PrepareReportsHome(home, "hvplgreport");
        home.write("reports/classes/jobs", "%NICENAME = \"Jobs\"\nSELECT * FROM JobHistory\n");
        home.write("config/reptables.cfg", "[reporttemplates]\nProcess=Reports Producer\nMachine=testhost\n\n"
                                           "[jobhistory]\nProcess=Schedule Manager\nMachine=testhost\n");
        ASSERT_TRUE(avptest::SeedHome(home.path(), "HVTEST_REPCOMP_SEED", kAdminPassword));
        ASSERT_TRUE(benchpit::Seed(home.path(), kRules));
        ASSERT_TRUE(bench->Start());
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return bench->Has(bench->Take(), kLogonLabel, "label=Logon : admin"); }, 60s))
            << Gui();
        ASSERT_TRUE(hvtest::MainWindowUnbusied(*bench, 60s));
        main = bench->Take()[""][9];
    }

    void TearDown() override {
        if (bench == nullptr)
            return;
        const std::string errors = hvtest::ReadFile(bench->machine().home.file("reports.err"));
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    }

    /* Crash - the sanitizer's report in the foreman's output, for a failure's message */
    std::string Crash() const {
        std::string out;
        bool in = false;
        for (const std::string& line : bench->Foreman(""))
            if ((in = in || line.find("Sanitizer") != std::string::npos))
                out += line + "\n";
        return out;
    }
    std::string Gui() const { return hvtest::TraceTextIn(bench->machine().home.path(), "hvguidisplay"); }
    /* Producer - the reports plug-in's lines that name a class, for a failure's message */
    std::string Producer() const {
        std::istringstream in(hvtest::TraceTextIn(bench->machine().home.path(), "rptplg") +
                              hvtest::TraceTextIn(bench->machine().home.path(), "hvguidisplay") +
                              hvtest::ReadFile(bench->machine().home.file("reports.err")));
        std::string out;
        for (std::string line; std::getline(in, line);)
            if (line.find("lass") != std::string::npos || line.find("CLASS") != std::string::npos ||
                line.find("REPEDIT") != std::string::npos)
                out += line + "\n";
        return out.size() > 6000 ? out.substr(out.size() - 6000) : out;
    }
    /* Lines - the GUI's and the plug-in's trace lines that match, for a failure's message */
    std::string Lines(const std::string& pattern) const {
        std::istringstream in(hvtest::TraceTextIn(bench->machine().home.path(), "rptplg") +
                              hvtest::TraceTextIn(bench->machine().home.path(), "hvguidisplay"));
        std::string out;
        std::regex wanted(pattern, std::regex::extended);
        for (std::string line; std::getline(in, line);)
            if (std::regex_search(line, wanted) && line.find("OBJECT") == std::string::npos)
                out += line + "\n";
        return out.size() > 8000 ? out.substr(out.size() - 8000) : out;
    }
    std::string Templates() const { return bench->machine().home.file("reports/templates"); }
    void WriteTemplate(const std::string& leaf, const std::string& text) const {
        bench->machine().home.write("reports/templates/" + leaf, text);
    }

    bool Xdo(const std::vector<std::string>& args) { return hvtest::Xdo(*bench, args); }

    size_t Windows(const std::string& title) {
        return hvtest::TextLines(hvtest::XdoOut(*bench, {"search", "--onlyvisible", "--name", title})).size();
    }

    bool OpenEditor() {
        return Xdo({"key", "--window", main, "F2"}) && hvtest::WaitFor([&] { return EditorReady(); }, 60s);
    }

    /* EditorReady - an editor shows, its general information has come and every request it
       sent on opening (its panels' trees among them) has had its answer: until then the editor
       is busy and takes no press */
    bool EditorReady() {
        return Windows(kTitle) >= 1 &&
               Gui().find("for general reports system information") != std::string::npos && Unbusy() &&
               Answered();
    }

    /* Answered - no request of the GUI's is waiting for its answer: every job it listed is
       removed as finished */
    bool Answered() {
        const std::string trace = Gui();
        std::set<std::string> waiting;
        static const std::regex added("Add job ([0-9]+) to list"), removed("Remove finished job ([0-9]+) ");
        for (std::sregex_iterator it(trace.begin(), trace.end(), added), end; it != end; ++it)
            waiting.insert((*it)[1].str());
        for (std::sregex_iterator it(trace.begin(), trace.end(), removed), end; it != end; ++it)
            waiting.erase((*it)[1].str());
        return waiting.empty();
    }

    /* Unbusy - the editor's toolbar takes presses */
    bool Unbusy() {
        hvtest::GuiDump dump = bench->Take();
        std::string path = Path(".DEF_toolLoadButton");
        return !path.empty() && dump[path].size() > 4 && dump[path][3] == "viewable";
    }

    /* Path - the dump's path of a viewable widget whose path ends so, "" when none */
    std::string Path(const std::string& tail) {
        for (const auto& [path, fields] : bench->Take())
            if (path.size() >= tail.size() &&
                path.compare(path.size() - tail.size(), tail.size(), tail) == 0 && fields.size() > 3 &&
                fields[3] == "viewable")
                return path;
        return "";
    }

    bool Click(const std::string& tail) {
        return hvtest::WaitFor([&] { return !Path(tail).empty(); }, 30s) &&
               hvtest::ClickWidget(*bench, Path(tail));
    }

    /* ChooseRow - the row of the string chooser that reads so, then OK (the chooser can show
       before its rows are laid out, so the row is looked for until it has its place) */
    bool ChooseRow(const std::string& text) {
        int x = 0, y = 0;
        if (!hvtest::WaitFor(
                [&] {
                    std::string list = Path(".stringChooseDialog.inputSW.input");
                    if (list.empty())
                        list = Path(".input");
                    if (list.empty())
                        return false;
                    hvtest::GuiDump dump = bench->Take();
                    const auto& w = dump[list];
                    if (w.size() < 7)
                        return false;
                    std::vector<std::string> rows =
                        hvtest::TextLines(Unescape(hvtest::DumpField(dump, list, "items")));
                    std::string bounds = hvtest::DumpField(dump, list, "rows");
                    for (size_t i = 0; i < rows.size(); i++) {
                        if (rows[i] != text)
                            continue;
                        std::smatch m;
                        std::string key = std::to_string(i + 1) + ":(-?\\d+),(-?\\d+),(\\d+),(\\d+)";
                        if (!std::regex_search(bounds, m, std::regex(key)))
                            return false;
                        x = std::stoi(w[5]) + std::stoi(m[1]) + 10;
                        y = std::stoi(w[6]) + std::stoi(m[2]) + std::stoi(m[4]) / 2;
                        return true;
                    }
                    return false;
                },
                30s))
            return false;
        return Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)}) && Xdo({"click", "1"}) &&
               Click(".stringChooseDialog.OK");
    }

    /* ClickRow - a click on the row of the viewable list below the tab whose first column reads so */
    bool ClickRow(const std::string& below, const std::string& text) {
        hvtest::GuiDump dump = bench->Take();
        std::string list;
        for (const auto& [path, fields] : dump)
            if (path.find(below) != std::string::npos && hvtest::EndsWith(path, ".wizzyList") &&
                fields.size() > 8 && fields[3] == "viewable")
                list = path;
        if (list.empty())
            return false;
        const std::string wizzy = list.substr(0, list.size() - std::string(".wizzyListSW.wizzyList").size());
        const int rows = std::atoi(hvtest::DumpField(dump, wizzy, "rows").c_str());
        for (int i = 0; i < rows; i++) {
            const std::string row = hvtest::DumpField(dump, wizzy, "row" + std::to_string(i));
            if (row.compare(0, text.size() + 1, text + "|") != 0)
                continue;
            std::smatch m;
            const std::string bounds = hvtest::FieldEndingIn(dump, list, "rows");
            if (!std::regex_search(
                    bounds, m,
                    std::regex("(^|;)" + std::to_string(i + 1) + ":(-?\\d+),(-?\\d+),(\\d+),(\\d+)")))
                return false;
            const auto& w = dump[list];
            return hvtest::PointAndClick(*bench, std::stoi(w[5]) + std::stoi(m[2]) + 20,
                                         std::stoi(w[6]) + std::stoi(m[3]) + std::stoi(m[5]) / 2);
        }
        return false;
    }

    /* ClickNear - a click near the top left of the part of a widget that its scrolled window shows */
    bool ClickNear(const std::string& path) {
        hvtest::GuiDump dump = bench->Take();
        const std::vector<std::string>& w = dump[path];
        const std::vector<std::string>& clip =
            dump[path.substr(0, path.find(".ClipWindow.")) + ".ClipWindow"];
        if (w.size() < 9 || clip.size() < 9)
            return false;
        const int left = std::max(std::stoi(w[5]), std::stoi(clip[5])),
                  top = std::max(std::stoi(w[6]), std::stoi(clip[6]));
        return hvtest::PointAndClick(*bench, left + 20, top + 6);
    }

    /* ScreenPath - the path of the viewable widget of the plug-in's screen whose path ends so and
       one of whose fields starts so, "" when none */
    std::string ScreenPath(const std::string& tail, const std::string& field) {
        for (const auto& [path, fields] : bench->Take())
            if (path.find(".plgScreen.") != std::string::npos && hvtest::EndsWith(path, tail) &&
                fields.size() > 3 && fields[3] == "viewable")
                for (const std::string& f : fields)
                    if (f.rfind(field, 0) == 0)
                        return path;
        return "";
    }

    /* Reveal - the screen's scrolled window paged right until the widget lies inside its clip */
    bool Reveal(const std::string& path) {
        const std::string window = path.substr(0, path.find(".ClipWindow."));
        for (int page = 0; page < 6; page++) {
            hvtest::GuiDump dump = bench->Take();
            const std::vector<std::string>& w = dump[path];
            const std::vector<std::string>& clip = dump[window + ".ClipWindow"];
            const std::vector<std::string>& bar = dump[window + ".HorScrollBar"];
            if (w.size() < 9 || clip.size() < 9)
                return false;
            if (std::stoi(w[5]) + std::stoi(w[7]) <= std::stoi(clip[5]) + std::stoi(clip[7]))
                return true;
            if (bar.size() < 9 || bar[3] != "viewable" ||
                !hvtest::PointAndClick(*bench, std::stoi(bar[5]) + std::stoi(bar[7]) - 40,
                                       std::stoi(bar[6]) + std::stoi(bar[8]) / 2))
                return false;
            const std::string before = w[5];
            hvtest::WaitFor(
                [&] { return bench->Take()[path].size() > 5 && bench->Take()[path][5] != before; }, 10s);
        }
        return false;
    }

    /* Choose - the entry of the plug-in screen's combo whose entries start so */
    bool Choose(const std::string& entries, const std::string& entry) {
        std::string arrow;
        if (!hvtest::WaitFor(
                [&] { return !(arrow = ScreenPath(".comboArrow", "combo_items=" + entries)).empty(); }, 30s))
            return false;
        const std::string list = arrow.substr(0, arrow.size() - 11) + ".comboPopup.comboList";
        return Reveal(arrow) && hvtest::ClickWidget(*bench, arrow) &&
               hvtest::WaitFor([&] { return !Path(list).empty(); }, 30s) &&
               hvtest::ClickListText(*bench, list, entry) &&
               hvtest::WaitFor(
                   [&] {
                       return hvtest::DumpField(bench->Take(),
                                                arrow.substr(0, arrow.size() - 11) + ".comboText",
                                                "value") == entry;
                   },
                   30s);
    }

    /* Clause - a clause made on the server's expression screen from the filter tab's New */
    bool Clause(const std::string& field, const std::string& op, const std::string& value, size_t rows) {
        const std::string fields = "End (system) (System time)|";
        /* The screen of a clause before is gone first, so that its combos are not taken for these. */
        if (!hvtest::WaitFor([&] { return ScreenPath("", "plg_screen=Edit filter expression").empty(); },
                             30s))
            return (why = "screen before"), false;
        if (!Click(".SimpleView.SimpleButtonRowCol.Newbutton"))
            return (why = "New"), false;
        if (!Choose(fields, field))
            return (why = "field"), false;
        if (!Choose("=|!=|", op))
            return (why = "operator"), false;
        std::string text;
        for (const auto& [path, f] : bench->Take())
            if (path.find(".plgScreen.") != std::string::npos && f.size() > 3 && f[1] == "XmTextField" &&
                f[3] == "viewable" && !hvtest::EndsWith(path, ".comboText"))
                text = path;
        if (text.empty() || !ClickNear(text))
            return (why = "value " + text), false;
        if (!Xdo({"type", "--delay", "30", value}))
            return (why = "typed " + text), false;
        const std::string ok = ScreenPath("", "label=  OK  ");
        why = "OK " + ok;
        return !ok.empty() && hvtest::ClickWidget(*bench, ok) &&
               hvtest::WaitFor(
                   [&] {
                       return hvtest::DumpField(bench->Take(), Path(".SimpleViewWizzyForm.wizzy"), "rows") ==
                              std::to_string(rows);
                   },
                   60s);
    }

    /* Pick - a field of a panel's available list moved by the button */
    bool Pick(const std::string& tab, const std::string& field, const std::string& button) {
        const std::string top = tab + ".baseForm.topFrame";
        return hvtest::WaitFor([&] { return ClickRow(top, field); }, 30s) &&
               Click(top + ".topFrameForm.topButtonRowCol." + button);
    }

    /* Selected - the first column of the rows of a panel's lower list */
    std::string Selected(const std::string& tab) {
        hvtest::GuiDump dump = bench->Take();
        std::string out;
        for (const auto& [path, fields] : dump)
            if (path.find(tab + ".baseForm.bottomFrame") != std::string::npos &&
                hvtest::EndsWith(path, ".wizzy") && fields.size() > 3 && fields[3] == "viewable")
                for (int i = 0; i < std::atoi(hvtest::DumpField(dump, path, "rows").c_str()); i++)
                    out += hvtest::DumpField(dump, path, "row" + std::to_string(i)) + ";";
        return out;
    }

    /* Menu - the labels of the methods menu on show, in order, "" while none shows */
    std::string Menu(std::vector<std::string>* item = nullptr, const std::string& label = "") {
        std::map<int, std::vector<std::string>> shown;
        std::smatch m;
        for (const auto& [path, fields] : bench->Take())
            if (std::regex_search(path, m, std::regex("methodsMenu\\.method(\\d+)$")) &&
                fields[3] == "viewable")
                shown[std::stoi(m[1])] = fields;
        std::string labels;
        for (const auto& [n, fields] : shown) {
            const std::string text = hvtest::DumpField({{"", fields}}, "", "label");
            labels += (labels.empty() ? "" : ",") + text;
            if (item != nullptr && text == label)
                *item = fields;
        }
        return labels;
    }

    /* MethodOn - a tree node's methods menu opened with button 3 and the method chosen */
    bool MethodOn(const std::string& below, const std::string& node, const std::string& label) {
        std::vector<std::string> area;
        for (const auto& [path, fields] : bench->Take())
            if (path.find(below) != std::string::npos && hvtest::EndsWith(path, ".TreePanelDa"))
                area = fields;
        int x = 0, y = 0;
        std::vector<std::string> item;
        return hvtest::TreeNodePoint(area, node, &x, &y) && Xdo({"mousemove", "0", "0"}) &&
               Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)}) &&
               Xdo({"mousedown", "3"}) &&
               hvtest::WaitFor([&] { return (Menu(&item, label), !item.empty()); }, 30s) &&
               Xdo({"mousemove", "--sync", std::to_string(std::stoi(item[5]) + std::stoi(item[7]) / 2),
                    std::to_string(std::stoi(item[6]) + std::stoi(item[8]) / 2)}) &&
               Xdo({"mouseup", "3"});
    }

    static std::string Unescape(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); i++)
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n')
                out += '\n', i++;
            else
                out += text[i];
        return out;
    }

    /* IsBox - a message box's own widget: the child of its popup shell */
    static bool IsBox(const std::string& path) {
        return std::regex_search(path, std::regex("Box_popup\\.[A-Za-z]*Box$"));
    }

    /* Boxed - whether a box whose label starts so shows */
    bool Boxed(const std::string& label) {
        return hvtest::WaitFor(
            [&] {
                for (const auto& [path, fields] : bench->Take())
                    if (IsBox(path) && fields.size() > 3 && fields[3] == "viewable")
                        for (const std::string& f : fields)
                            if (f.rfind("label=" + label, 0) == 0)
                                return true;
                return false;
            },
            30s);
    }

    /* Shown - the labels of the boxes that show, for a failure's message */
    std::string Shown() {
        std::string out;
        for (const auto& [path, fields] : bench->Take())
            if (IsBox(path) && fields.size() > 3 && fields[3] == "viewable")
                for (const std::string& f : fields)
                    if (f.rfind("label=", 0) == 0)
                        out += path + ": " + f + "\n";
        return out;
    }

    /* Dismiss - OK of the box that shows */
    bool Dismiss() {
        for (const auto& [path, fields] : bench->Take())
            if (IsBox(path) && fields.size() > 3 && fields[3] == "viewable")
                return hvtest::ClickWidget(*bench, path + ".OK") &&
                       hvtest::WaitFor([&] { return Shown().find(path + ":") == std::string::npos; }, 30s);
        return false;
    }

    /* Nodes - the paths of the nodes the drawing area below a widget shows, in order */
    std::string Nodes(const std::string& below) {
        std::string out;
        std::smatch m;
        for (const auto& [path, fields] : bench->Take())
            if (path.find(below) != std::string::npos && path.find("DrawingArea") == std::string::npos)
                for (const std::string& f : fields)
                    if (std::regex_match(f, m, std::regex("node=(.*)")))
                        out += (out.empty() ? "" : " ") + m[1].str();
        return out;
    }

    /* Retitle - the component title field emptied and the text typed */
    bool Retitle(const std::string& text) {
        std::vector<std::string> ids =
            hvtest::TextLines(hvtest::XdoOut(*bench, {"search", "--onlyvisible", "--name", kTitle}));
        return !ids.empty() && Xdo({"windowfocus", "--sync", ids.front()}) && Click(".DEF_jobTitleEdit") &&
               Xdo({"key", "End"}) && Xdo({"key", "--repeat", "30", "BackSpace"}) &&
               (text.empty() || Xdo({"type", "--delay", "30", text}));
    }

    /* Load - Load pressed and the template of the nice name chosen; its title shows */
    bool Load(const std::string& nice) {
        return Click(".DEF_toolLoadButton") && ChooseRow(nice) &&
               hvtest::WaitFor(
                   [&] {
                       return hvtest::DumpField(bench->Take(), Path(".DEF_jobTitleEdit"), "value") == nice;
                   },
                   60s);
    }

    std::vector<std::string> Files() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(Templates()))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    /* Param - a parameter of a template file as the template scanner reads it */
    static std::string Param(const std::string& path, const char* name) {
        hv::ScopedObject<RepTemplateO> tmpl;
        if (!ObjCreate(tmpl.out(), RepTemplateO, REP_TEMPLATE_MAGIC, REP_TEMPLATE_FORMAT,
                       MemGetDefaultPoolId()))
            return "(unreadable)";
        tmpl.p->text = ObjStringNew(hvtest::ReadFile(path).c_str());
        hv::ScopedObject<ObjStringO> value;
        if (RepTemplateGetParam(value.out(), tmpl.p, name, 0, 0) != 1 || value.p == nullptr)
            return "(none)";
        return hv::orNull(ObjGetString(value.p));
    }

    /* Produce - the report of a template file made by a process of the machine, as a report job's
       production and output make it; the output file, or "" with the failed step in why */
    std::string Produce(const std::string& file) {
        const std::string home = bench->machine().home.path(), said = home + "/produce.said";
        const int pid = hvtest::StartChild([&] {
            setenv("HVHOME", home.c_str(), 1);
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Report producer", PROC_TAG_END))
                return 20;
            const auto end = [&](const std::string& text, int status) {
                hvtest::WriteFile(said, text);
                ProcCleanup(0);
                return status;
            };
            hv::ScopedObject<RepTemplateO> tmpl;
            ObjCreate(tmpl.out(), RepTemplateO, REP_TEMPLATE_MAGIC, REP_TEMPLATE_FORMAT,
                      MemGetDefaultPoolId());
            tmpl.p->text = ObjStringNew(hvtest::ReadFile(file).c_str());
            hv::ScopedObject<RepParamsO> params;
            if (RepMakeParamsFromTemplate(params.out(), tmpl.p) != 1)
                return end("params", 21);
            hv::ScopedObject<RepControlO> control(RepControlAlloc(params.p));
            hv::PoolString error, directory, leaf;
            if (control.p == nullptr ||
                RepControlProduceReport(error.out(), control.p, 0, nullptr, nullptr) != 1)
                return end(std::string("production ") + hv::orNull(error.p), 22);
            hv::ScopedObject<ListO> options;
            RepParamsGetOutputOptions(control.p->params, options.out());
            if (RepInitOutputDir(directory.out(), leaf.out(), 1, "six", 1) != 1 ||
                RepOutputReport(error.out(), directory.p, control.p,
                                RepParamsGetOutputType(control.p->params), 1, options.p, nullptr, nullptr,
                                nullptr, nullptr, nullptr) != 1)
                return end(std::string("output ") + hv::orNull(error.p), 23);
            return end(std::string(directory.p) + "/" + leaf.p, 0);
        });
        const int status = hvtest::WaitExit(pid, 120s);
        if (status != 0)
            return (why = "producer " + std::to_string(status) + " " + hvtest::ReadFile(said)), "";
        return hvtest::ReadFile(said);
    }

    std::unique_ptr<hvtest::GuiBench> bench;
    std::string main;
    std::string why; /* the step of a road that failed */
};

TEST_F(RepComp, ALoadedTemplateSavedUnderItsTitleReplacesItAndUnderANewTitleAddsOne) {
    WriteTemplate("six", kSix);
    ASSERT_TRUE(OpenEditor()) << Gui();
    ASSERT_TRUE(Load("Six")) << Producer();
    bench->x().Screenshot("repcomp-loaded");
    ASSERT_TRUE(Click(".DEF_toolSaveButton"));
    ASSERT_TRUE(Boxed("Six saved successfully")) << Shown() << Producer();
    ASSERT_EQ(Files(), std::vector<std::string>{"six"});
    const std::string six = Templates() + "/six";
    const std::string text = hvtest::ReadFile(six);
    for (const char* line : {"%CLASS \"Jobs\"", "%INCLUDE \"%JOBDEFINITIONID = 6 AND %RUNTIME < 000010\"",
                             "%SORT \"%JOBDEFINITIONID- \"", "%OUTPUTTYPE 1", "%NICENAME \"Six\""})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(Param(six, "class"), "Jobs");
    EXPECT_EQ(Param(six, "include"), "%JOBDEFINITIONID = 6 AND %RUNTIME < 000010");
    EXPECT_EQ(Param(six, "sort"), "%JOBDEFINITIONID- ");
    ASSERT_TRUE(Dismiss());
    ASSERT_TRUE(Retitle("Seven"));
    ASSERT_TRUE(Click(".DEF_toolSaveButton"));
    ASSERT_TRUE(Boxed("Seven saved successfully"))
        << Shown() << hvtest::DumpField(bench->Take(), Path(".DEF_jobTitleEdit"), "value") << Producer();
    std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(hvtest::ReadFile(six), text) << "the first template is left as it was";
    const std::string seven = Templates() + "/" + (files[0] == "six" ? files[1] : files[0]);
    EXPECT_EQ(Param(seven, "nicename"), "Seven");
    EXPECT_EQ(Param(seven, "include"), "%JOBDEFINITIONID = 6 AND %RUNTIME < 000010");
    bench->x().Screenshot("repcomp-saved");
}

TEST_F(RepComp, TitlesThatAreEmptyOrHoldADoubleQuoteAreRefused) {
    WriteTemplate("six", kSix);
    ASSERT_TRUE(OpenEditor()) << Gui();
    ASSERT_TRUE(Load("Six")) << Producer();
    const struct {
        const char* title;
        const char* box;
    } cases[] = {{"", "Job title is empty"},
                 {"Six \"and\" seven", "Please make sure the job title does not contain"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Retitle(c.title));
        ASSERT_TRUE(Click(".DEF_toolSaveButton"));
        EXPECT_TRUE(Boxed(c.box)) << c.title << "\n" << Gui();
        ASSERT_TRUE(Dismiss());
    }
    EXPECT_EQ(Files(), std::vector<std::string>{"six"});
    EXPECT_EQ(hvtest::ReadFile(Templates() + "/six"), kSix);
}

TEST_F(RepComp, ATemplateWithoutAClassNameCannotBeLoaded) {
    /* The plug-in lists only templates that have a class line, so this one names none in it. */
    WriteTemplate("classless", "%CLASS \"\"\n%NICENAME \"Classless\"\n%OUTPUTTYPE 1\n");
    ASSERT_TRUE(OpenEditor()) << Gui();
    ASSERT_TRUE(Click(".DEF_toolLoadButton"));
    ASSERT_TRUE(ChooseRow("Classless")) << Gui();
    EXPECT_TRUE(Boxed("Failed to load component - no class name")) << Gui();
    bench->x().Screenshot("repcomp-noclass");
}

TEST_F(RepComp, TheHeaderTreeListsTheServersHeadersAndNewAsksThePlugInForOne) {
    ASSERT_TRUE(OpenEditor()) << Gui();
    WriteTemplate("six", kSix);
    ASSERT_TRUE(Load("Six")) << Producer();
    ASSERT_TRUE(Click(".DEF_contentForm.tabBar.tab2"));
    const std::string tree = ".headerFrame.treeForm";
    EXPECT_TRUE(hvtest::WaitFor([&] { return Nodes(tree).find("HTMLDefault") != std::string::npos; }, 60s))
        << Nodes(tree) << "\n"
        << Lines("eader|TREEPANE|1706|1715");
    bench->x().Screenshot("repcomp-headers");
    ASSERT_TRUE(Click(".panelForm.New"));
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(bench->machine().home.path(), "rptplg")
                       .find("REPP_NEW_HEADER_FOOTER_REQUEST_MSG") != std::string::npos;
        },
        60s))
        << Producer();
}

TEST_F(RepComp, AComponentBuiltFromNewIsSavedAsTheTemplateItsScreensShow) {
    fs::create_directories(Templates()); /* as an installation has it */
    ASSERT_TRUE(OpenEditor()) << Gui();
    ASSERT_TRUE(Click(".DEF_toolNewButton"));
    ASSERT_TRUE(ChooseRow("Jobs")) << Gui();
    ASSERT_TRUE(Click(".DEF_contentForm.tabBar.tab4"));
    ASSERT_TRUE(Pick(".tabForm4", "Job ID", "Add"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Selected(".tabForm4").find("Job ID|") == 0; }, 30s))
        << Selected(".tabForm4");
    ASSERT_TRUE(Pick(".tabForm4", "Run time", "Add"));
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return Selected(".tabForm4").find(";Run time|") != std::string::npos; }, 30s))
        << Selected(".tabForm4");
    ASSERT_TRUE(Click(".DEF_contentForm.tabBar.tab3"));
    ASSERT_TRUE(Pick(".tabForm3", "Job ID", "Add as descending"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Selected(".tabForm3").find("Descending|") == 0; }, 30s))
        << Selected(".tabForm3");
    ASSERT_TRUE(Click(".DEF_contentForm.tabBar.tab1"));
    ASSERT_TRUE(Clause("Job ID (Integer)", "=", "6", 1)) << why << Crash();
    ASSERT_TRUE(Clause("Run time (Integer)", "<", "000010", 2)) << why << Crash();
    bench->x().Screenshot("repcomp-new-clauses");
    ASSERT_TRUE(Retitle("Six"));
    ASSERT_TRUE(Click(".DEF_toolSaveButton"));
    ASSERT_TRUE(Boxed("Six saved successfully"))
        << Shown() << Lines("REPEDIT|Cannot get|output options|Failed to|Saved template|no name");
    std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1u);
    const std::string six = Templates() + "/" + files[0];
    const std::string text = hvtest::ReadFile(six);
    /* The clauses come back from the server's expression screen with its field names and quoted
       constants. */
    for (const char* line : {"%CLASS \"Jobs\"", "%INCLUDE \"%jobdefinitionid = '6' AND %runtime < '000010'\"",
                             "%SORT \"%jobdefinitionid- \"", "%OUTPUTTYPE 1", "%NICENAME \"Six\""})
        EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(Param(six, "class"), "Jobs") << text;
    EXPECT_EQ(Param(six, "include"), "%jobdefinitionid = '6' AND %runtime < '000010'") << text;
    EXPECT_EQ(Param(six, "sort"), "%jobdefinitionid- ") << text;
    EXPECT_EQ(Param(six, "outputtype"), "1") << text;
    const std::string format = Param(six, "format");
    EXPECT_LT(format.find("%JOBDEFINITIONID"), format.find("%RUNTIME")) << format;
    /* The report made from it is HTML that tidy accepts. */
    const std::string report = Produce(six);
    ASSERT_NE(report, "") << why;
    const hvtest::RunResult tidy = hvtest::RunProgram("/usr/bin/tidy", {"-q", "-e", report});
    EXPECT_EQ(tidy.status, 0) << tidy.out << tidy.err << hvtest::ReadFile(report);
    bench->x().Screenshot("repcomp-new-saved");
}

TEST_F(RepComp, AnImageIsAddedToAHeaderOnlyFromAFileThatCanBeRead) {
    const std::string png = bench->machine().home.file("logo.png");
    hvtest::WriteFile(png, std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
    ASSERT_TRUE(OpenEditor()) << Gui();
    WriteTemplate("six", kSix);
    ASSERT_TRUE(Load("Six")) << Producer();
    ASSERT_TRUE(Click(".DEF_contentForm.tabBar.tab2"));
    const std::string tree = ".headerFrame.treeForm";
    ASSERT_TRUE(hvtest::WaitFor([&] { return Nodes(tree).find("HTMLDefault") != std::string::npos; }, 60s))
        << Nodes(tree);
    const auto addImage = [&](const std::string& file) {
        if (!MethodOn(tree, "/Default/HTMLDefault", "Add image"))
            return (why = "menu " + Menu()), false;
        std::string text;
        if (!hvtest::WaitFor([&] { return !(text = Path(".imageFileDialog.Text")).empty(); }, 30s))
            return (why = "dialog"), false;
        /* OK is a gadget, without a window of its own: Return in the field is its activation. */
        return hvtest::ClickWidget(*bench, text) && Xdo({"key", "End"}) &&
               Xdo({"key", "--delay", "5", "--repeat", "160", "BackSpace"}) &&
               Xdo({"type", "--delay", "20", file}) && Xdo({"key", "Return"});
    };
    ASSERT_TRUE(addImage(bench->machine().home.file("no-such.png"))) << why;
    EXPECT_TRUE(Boxed("Failed to read file")) << Shown() << Lines("HEADFOOT");
    ASSERT_TRUE(Dismiss());
    const auto asked = [&] {
        return hvtest::TraceTextIn(bench->machine().home.path(), "rptplg")
                   .find("REPP_ADD_IMAGE_REQUEST_MSG") != std::string::npos;
    };
    EXPECT_FALSE(asked()) << "nothing is sent for a file that cannot be read";
    ASSERT_TRUE(addImage(png)) << why;
    EXPECT_TRUE(Boxed("Image added successfully")) << Shown() << Lines("HEADFOOT|eader footer image");
    EXPECT_TRUE(asked());
    std::string stored;
    for (const auto& entry : fs::recursive_directory_iterator(bench->machine().home.file("reports")))
        if (entry.path().filename() == "logo.png" && entry.path().parent_path().filename() == "images")
            stored = entry.path().string();
    ASSERT_NE(stored, "") << "no images/logo.png under the reports";
    EXPECT_NE(stored.find("/HTMLDefault/images/"), std::string::npos) << stored;
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {png, stored}).status, 0) << stored;
    bench->x().Screenshot("repcomp-image");
}

TEST_F(RepComp, AFifthEditorIsRefusedAndFourStay) {
    for (int i = 1; i <= 4; i++) {
        ASSERT_TRUE(Xdo({"key", "--window", main, "F2"}));
        ASSERT_TRUE(hvtest::WaitFor([&] { return Windows(kTitle) == static_cast<size_t>(i); }, 60s))
            << i << Gui();
    }
    ASSERT_TRUE(Xdo({"key", "--window", main, "F2"}));
    EXPECT_TRUE(Boxed("Too many report component screens open")) << Gui();
    EXPECT_EQ(Windows(kTitle), 4u);
    bench->x().Screenshot("repcomp-fifth");
}

} // namespace
