/* A clients panel on a basic screen frame against the real core plug-in of the GUI bench
   (hvguipanelcheck started by the foreman in the GUI's place, logged on as admin with the saved
   logon): it fills with the lab's machines from the view's default method; button 3 on a node
   pops up the methods of the cached plug-in table, "Close" first for an open node with children
   and "Open" once the GUI has closed it; a method that asks for confirmation sends nothing when
   cancelled and one action on OK; two nodes asked together make one multiple action; a node
   without methods shows no menu. With a client refresh rate of 1000 ms the default method is
   performed again once a period, leaving the window's busy word as it was. */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/objwrappers.h"
#include "avptest.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/strbase.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "benchpit.h"
#include "hv/scoped.h"
#include "plugin/plgpit.h"

namespace {

using namespace std::chrono_literals;

const char kAdminPassword[] = "abcd";
constexpr int32_t kClientsView = 1000009;

const bool gSeedAdmin = hvtest::SeedAdminAtStart("HVTEST_PANELBENCH_SEED");

/* The clients view's methods: the default lists the clients as this server's (so that their
   methods are this server's too); on a client (node type 2) the
   plug-ins, a confirmed open that adds no children, and one that serves several clients. */
const std::vector<benchpit::Rule> kRules = {
    {kClientsView, -1, "Default", "Core Plugin", 5, 0},
    {kClientsView, 2, "List Plugins", "Core Plugin", 6, 0},
    {kClientsView, 2, "Verify Client", "Core Plugin", 10, 1},
    {kClientsView, 2, "Check Selected", "Core Plugin", 19, 2},
};

/* SeedTable - the server's plug-in information table with the rules above */
bool SeedTable(const std::string& home) {
    return benchpit::Seed(home, kRules);
}

/* Options - the bench of a check in a mode: testhost the only server, logged on with the saved
   logon, with the clients alpha and beta beside itself */
hvtest::GuiBenchOptions Options(const std::string& mode, const std::string& more = "") {
    hvtest::GuiBenchOptions options;
    hvtest::SavedAdminLogon(options, kAdminPassword, "\n[Config]\n" + more);
    options.program = {hvtest::BuiltProgram("hvguipanelcheck"), mode, "testhost"};
    options.files["config/clientlist.txt"] = "testhost\nalpha\nbeta\n";
    return options;
}

bool Prepared(hvtest::GuiBench& bench) {
    return avptest::SeedHome(bench.machine().home.path(), "HVTEST_PANELBENCH_SEED", kAdminPassword) &&
           SeedTable(bench.machine().home.path());
}

/* Find - the dump line whose path ends so, or none */
std::vector<std::string> Find(const hvtest::GuiDump& dump, const std::string& suffix) {
    for (const auto& [path, fields] : dump)
        if (path.size() >= suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return fields;
    return {};
}

using Node = hvtest::TreeNode;

/* Nodes - the tree's nodes in the dump, in order */
std::vector<Node> Nodes(const std::vector<std::string>& area) {
    return hvtest::TreeNodes(area);
}

std::string Paths(const std::vector<Node>& nodes) {
    std::string out;
    for (const Node& n : nodes)
        out += (out.empty() ? "" : " ") + n.path + (n.open ? "+" : "");
    return out;
}

class PanelBench : public ::testing::Test {
protected:
    void Launch(const std::string& mode, const std::string& more = "") {
        bench = std::make_unique<hvtest::GuiBench>(Options(mode, more));
        ASSERT_TRUE(Prepared(*bench));
        ASSERT_TRUE(bench->Start()) << Said();
    }

    std::string Said() const {
        std::string all;
        for (const std::string& line : bench->Foreman(""))
            all += line + "\n";
        return all;
    }

    std::string Core() const { return hvtest::TraceTextIn(bench->machine().home.path(), "hvcoreplg"); }

    size_t CoreCount(const std::string& text) const {
        std::string all = Core();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            n++;
        return n;
    }

    std::string Gui() const {
        std::istringstream in(hvtest::TraceTextIn(bench->machine().home.path(), "hvguipanelcheck"));
        std::string all;
        for (std::string line; std::getline(in, line);)
            if (std::regex_search(line, std::regex("TREEPANEL|GUIUTIL|GUICOMS|GUIPIT|METHOD")))
                all += line + "\n";
        return all.size() > 8000 ? all.substr(all.size() - 8000) : all;
    }

    std::string Popups() const {
        std::string out;
        for (const auto& [path, fields] : bench->Take())
            if (path.find("ethod") != std::string::npos || fields[1].find("Shell") != std::string::npos)
                out += path + " " + fields[1] + " " + fields[3] + " " + fields[4] + "\n";
        return out;
    }

    std::vector<std::string> Area() const { return Find(bench->Take(), ".TreePanelDa"); }

    /* Shown - waits until the tree shows these paths ("+" open) */
    bool Shown(const std::string& paths) {
        return hvtest::WaitFor([&] { return Paths(Nodes(Area())) == paths; }, 60s);
    }

    bool Xdo(const std::vector<std::string>& args) { return bench->x().Tool("xdotool", args).status == 0; }

    /* ClickAt - a click of a button at a root position; button 3 is only pressed, the methods
       menu then being chosen from with the button held (Choose releases it) */
    bool ClickAt(int x, int y, int button) {
        /* Away first: a synced move to where the pointer already is would wait for nothing. */
        return Xdo({"mousemove", "0", "0"}) &&
               Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)}) &&
               Xdo({button == 3 ? "mousedown" : "click", std::to_string(button)});
    }

    /* ClickNode - a press of a button on the name of a shown node */
    bool ClickNode(const std::string& path, int button) {
        int x = 0, y = 0;
        return hvtest::TreeNodePoint(Area(), path, &x, &y) && ClickAt(x, y, button);
    }

    /* Menu - the labels of the shown methods menu, in order ("" while none shows) */
    std::string Menu() { return hvtest::MethodsMenu(*bench); }

    bool MenuShows(const std::string& labels) {
        return hvtest::WaitFor([&] { return Menu() == labels; }, 30s);
    }

    /* Choose - the item of the shown menu: released on with button 3 held, or clicked */
    bool Choose(const std::string& label, bool held = true) { return hvtest::ChooseMethod(*bench, label, held); }

    bool Said(const std::string& line) {
        return hvtest::WaitFor(
            [&] {
                for (const std::string& l : bench->Foreman(line))
                    if (l == line)
                        return true;
                return false;
            },
            30s);
    }

    /* Busy - the window's busy word as the check last said it */
    std::string Busy() const {
        std::vector<std::string> said = bench->Foreman("busy ");
        return said.empty() ? "(none)" : said.back();
    }

    bool BusyBecomes(const std::string& word) {
        return hvtest::WaitFor([&] { return Busy() == word; }, 30s);
    }

    void Refresh(const std::string& mode, bool busyLinesStay);

    std::unique_ptr<hvtest::GuiBench> bench;
};

} // namespace

TEST_F(PanelBench, AClientsPanelFillsFromTheCorePluginAndOffersTheCachedMethods) {
    ASSERT_NO_FATAL_FAILURE(Launch("menus"));
    ASSERT_TRUE(Shown("/testhost /alpha /beta")) << Paths(Nodes(Area())) << "\n" << Said() << Core();
    EXPECT_EQ(CoreCount("Got request to DO_ACTION 5"), 1u) << "one fill, no timer";
    ASSERT_TRUE(BusyBecomes("busy 0"));
    bench->x().Screenshot("panel-clients");

    /* A client without children: the table's methods for one client, no Open or Close. */
    ASSERT_TRUE(ClickNode("/alpha", 3));
    ASSERT_TRUE(Said("selected alpha"));
    ASSERT_TRUE(MenuShows("List Plugins,Verify Client,Check Selected")) << Menu() << Popups() << Gui();
    bench->x().Screenshot("panel-methods");
    ASSERT_TRUE(Choose("List Plugins"));
    /* The new branch keeps the node's open state: closed, now with a child. */
    ASSERT_TRUE(Shown("/testhost /alpha /alpha/Files /beta")) << Paths(Nodes(Area())) << Core();

    /* Closed with children: Open first, which the GUI does itself; open: Close first. */
    ASSERT_TRUE(ClickNode("/alpha", 3));
    ASSERT_TRUE(MenuShows("Open,List Plugins,Verify Client,Check Selected")) << Menu();
    bench->x().Screenshot("panel-open-first");
    ASSERT_TRUE(Choose("Open"));
    ASSERT_TRUE(Said("gui method 30"));
    ASSERT_TRUE(Shown("/testhost /alpha+ /alpha/Files /beta")) << Paths(Nodes(Area()));
    ASSERT_TRUE(ClickNode("/alpha", 3));
    ASSERT_TRUE(MenuShows("Close,List Plugins,Verify Client,Check Selected")) << Menu();
    ASSERT_TRUE(Choose("Close"));
    ASSERT_TRUE(Shown("/testhost /alpha /alpha/Files /beta")) << Paths(Nodes(Area()));
    EXPECT_EQ(bench->Foreman("gui method 30").size(), 2u);
    ASSERT_TRUE(ClickNode("/alpha", 3));
    ASSERT_TRUE(MenuShows("Open,List Plugins,Verify Client,Check Selected")) << Menu() << Popups();
    ASSERT_TRUE(Choose("Open"));
    ASSERT_TRUE(Shown("/testhost /alpha+ /alpha/Files /beta")) << Paths(Nodes(Area()));
    const size_t actions = CoreCount("Got request to DO_ACTION");

    /* A node the table has no methods for: its empty reply shows no menu. */
    ASSERT_TRUE(ClickNode("/alpha/Files", 3));
    ASSERT_TRUE(Said("selected Files"));
    EXPECT_EQ(Menu(), "");
    ASSERT_TRUE(Xdo({"mouseup", "3"}));

    /* The confirmed method asks first: Cancel sends nothing, OK one action. */
    const char kBox[] = ".okCancelBox";
    for (const char* answer : {"Cancel", "OK"}) {
        ASSERT_TRUE(ClickNode("/beta", 3));
        ASSERT_TRUE(MenuShows("List Plugins,Verify Client,Check Selected")) << Menu();
        ASSERT_TRUE(Choose("Verify Client"));
        std::vector<std::string> box;
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return (box = Find(bench->Take(), kBox)).size() > 3 && box[3] == "viewable"; }, 30s));
        EXPECT_NE(
            std::find(box.begin(), box.end(),
                      "label=Are you sure you wish to perform the method \"verify client\" on the selected "
                      "item(s)?"),
            box.end());
        if (std::string(answer) == "OK")
            bench->x().Screenshot("panel-confirm");
        std::vector<std::string> button = Find(bench->Take(), std::string(kBox) + "." + answer);
        ASSERT_GT(button.size(), 8u) << answer;
        ASSERT_TRUE(ClickAt(std::stoi(button[5]) + std::stoi(button[7]) / 2,
                            std::stoi(button[6]) + std::stoi(button[8]) / 2, 1));
        ASSERT_TRUE(hvtest::WaitFor([&] { return Find(bench->Take(), kBox).empty(); }, 30s)) << answer;
        ASSERT_TRUE(BusyBecomes("busy 0"));
    }
    ASSERT_TRUE(hvtest::WaitFor([&] { return CoreCount("Got request to DO_ACTION 10") >= 1; }, 30s))
        << Core();
    ASSERT_TRUE(BusyBecomes("busy 0"));
    EXPECT_EQ(CoreCount("Got request to DO_ACTION 10"), 1u) << "Cancel sent nothing, OK one action";
    EXPECT_EQ(CoreCount("Got request to DO_ACTION"), actions + 1);

    /* Two nodes asked together: the method for several, sent as one multiple action. */
    ASSERT_EQ(kill(bench->guiPid(), SIGUSR2), 0);
    ASSERT_TRUE(MenuShows("Check Selected")) << Menu();
    ASSERT_TRUE(Choose("Check Selected", false));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return CoreCount("Got message type PLUGIN_DO_MULTIPLE_ACTION_MSG") >= 1; }, 30s))
        << Core();
    EXPECT_EQ(CoreCount("Got message type PLUGIN_DO_MULTIPLE_ACTION_MSG"), 1u) << Core();
    EXPECT_EQ(CoreCount("Got request to DO_ACTION"), actions + 1) << "no single action with it";
}

/* Refresh - the refreshes of a mode counted over four periods while the check holds the
   window busy once: the window stays busy, never given back by a refresh's final reply */
void PanelBench::Refresh(const std::string& mode, bool busyLinesStay) {
    SCOPED_TRACE(mode);
    ASSERT_NO_FATAL_FAILURE(Launch(mode, "Client Refresh Rate In Milliseconds=1000\n"));
    ASSERT_TRUE(Said("refresh 1000"));
    ASSERT_TRUE(Shown("/testhost /alpha /beta")) << Paths(Nodes(Area())) << "\n" << Said() << Core();
    ASSERT_TRUE(Said("held"));
    ASSERT_TRUE(BusyBecomes("busy 1"));
    const size_t busyLines = bench->Foreman("busy ").size();
    const size_t before = CoreCount("Got request to DO_ACTION 5");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(hvtest::WaitFor([&] { return CoreCount("Got request to DO_ACTION 5") >= before + 4; }, 60s))
        << Core();
    const auto took = std::chrono::steady_clock::now() - start;
    /* Four more at one a period take at least three periods, however loaded the machine. */
    EXPECT_GE(took, 3000ms) << CoreCount("Got request to DO_ACTION 5") - before << " refreshes";
    std::vector<std::string> said = bench->Foreman("busy ");
    if (busyLinesStay) {
        EXPECT_EQ(said.size(), busyLines) << "a refresh busied or unbusied the window";
    }
    for (size_t i = busyLines; i < said.size(); i++) {
        EXPECT_NE(said[i], "busy 0") << "a refresh gave the window back";
    }
    ASSERT_TRUE(BusyBecomes("busy 1"));
    EXPECT_TRUE(Shown("/testhost /alpha /beta"));
    bench.reset();
}

/* A clients screen's quiet refresh sends the tree alone; without the qualifier the plug-in's
   progress text comes before it, its progress window busying the window while it shows. */
TEST_F(PanelBench, TheRefreshPerformsTheDefaultMethodOncePerPeriodAndNeverGivesTheWindowBack) {
    Refresh("refresh", true);
    Refresh("loud", false);
}
