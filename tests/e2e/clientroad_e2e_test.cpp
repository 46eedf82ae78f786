// The client management screen on a server set up as ./run.sh sets one up: the home holds only
// what scripts/machine-defaults.sh writes for a new server named testhost, whose client list
// names the server itself. The real GUI logs on as the admin a new auditor makes; the screen's
// clients view comes from its default method on the server's core plug-in, the available
// machines from the network manager (here only the server, already a client, so none is left
// available). Return in the Find field sends the find the Find button sends, and the screen
// opened again reads the clients back from config/clientlist.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "guibench.h"
#include "guibenchsteps.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "operatorroad.h"

namespace {

using namespace std::chrono_literals;

const char kTitle[] = "^Halvoren Client Management$";
const char kClients[] = ".CL_clientForm.frame1.form2.da";
const char kMachines[] = ".CL_clientForm.frame2.form3.da";
const char kFindField[] = ".CL_clientForm.frame3.form4.CL_findNameInput";

class ClientRoad : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::GuiBenchOptions options;
        options.servers = {"testhost"};
        bench = std::make_unique<hvtest::GuiBench>(options);
        defaults = operatorroad::ServerDefaults(bench->machine());
        ASSERT_NE(defaults, "") << "scripts/machine-defaults.sh failed";
        ASSERT_TRUE(bench->Start()) << defaults;
        ASSERT_TRUE(hvtest::LogOnThroughDialog(*bench, "admin", "")) << Gui();
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return !(main = hvtest::MainWindowId(*bench, "Halvoren Client")).empty(); }));
        ASSERT_TRUE(hvtest::MainWindowUnbusied(*bench, 60s)) << Gui();
    }
    void TearDown() override {
        if (bench && HasFailure())
            bench->x().Screenshot(std::string("client-road-failed-") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    std::string Home() const { return bench->machine().home.path(); }
    std::string Gui() const { return hvtest::TraceTextIn(Home(), "hvguidisplay"); }

    /* Screen - the screen's own trace lines and the boxes on show, for a failure's message */
    std::string Screen() const {
        std::string out;
        for (const std::string& line : hvtest::TextLines(Gui()))
            if (std::regex_search(line, std::regex("CLIENTMG|GUICOMS.*(default method|methods|212)")))
                out += line + "\n";
        for (const auto& [path, fields] : bench->Take())
            if (path.find("Box") != std::string::npos && fields.size() > 3 && fields[3] == "viewable") {
                out += path;
                for (const std::string& f : fields)
                    out += "|" + f;
                out += "\n";
            }
        return out.size() > 8000 ? out.substr(out.size() - 8000) : out;
    }

    /* Nodes - the names of the top nodes a drawing area of the screen shows, in order */
    std::string Nodes(const std::string& area) const {
        std::string out;
        for (const hvtest::TreeNode& n : hvtest::TreeNodes(Area(area)))
            out += (out.empty() ? "" : " ") + n.path.substr(n.path.find_first_not_of('/'));
        return out;
    }

    std::vector<std::string> Area(const std::string& tail) const {
        for (const auto& [path, fields] : bench->Take())
            if (hvtest::EndsWith(path, tail) && path.find("CL_clientMgmntShell") != std::string::npos)
                return fields;
        for (const auto& [path, fields] : bench->Take())
            if (hvtest::EndsWith(path, tail))
                return fields;
        return {};
    }

    /* Open - key c on the main window, and the screen on show */
    bool Open() {
        return hvtest::Xdo(*bench, {"key", "--window", main, "c"}) &&
               hvtest::WaitFor(
                   [&] {
                       return !hvtest::XdoOut(*bench, {"search", "--onlyvisible", "--name", kTitle}).empty();
                   },
                   30s);
    }

    /* Close - the screen's File / Close */
    bool Close() {
        return hvtest::ClickViewable(*bench, ".CL_fileCascade") &&
               hvtest::WaitFor([&] { return hvtest::ClickViewable(*bench, ".CL_menuCloseButton"); }, 10s) &&
               hvtest::WaitFor(
                   [&] {
                       return hvtest::XdoOut(*bench, {"search", "--onlyvisible", "--name", kTitle}).empty();
                   },
                   30s);
    }

    /* Boxed - the label of the box on show whose label starts so, "" when none shows */
    std::string Boxed(const std::string& start) const {
        for (const auto& [path, fields] : bench->Take())
            if (path.find("Box") != std::string::npos && fields.size() > 3 && fields[3] == "viewable")
                for (const std::string& f : fields)
                    if (f.rfind("label=" + start, 0) == 0)
                        return f.substr(6);
        return "";
    }

    /* Dismiss - the OK of the box on show pressed (a gadget: it has no window of its own), and
       the box gone */
    bool Dismiss() {
        std::string box;
        for (const auto& [path, fields] : bench->Take())
            if (path.find("Box") != std::string::npos && fields.size() > 3 && fields[3] == "viewable")
                box = path;
        return !box.empty() && hvtest::ClickWidget(*bench, box + ".OK") &&
               hvtest::WaitFor([&] { return Boxed("").empty(); }, 30s);
    }

    /* Method - button 3 held on a shown node of a tree, and the method of the label chosen */
    bool Method(const std::string& area, const std::string& node, const std::string& label) {
        int x = 0, y = 0;
        if (!hvtest::WaitFor([&] { return hvtest::TreeNodePoint(Area(area), node, &x, &y); }, 60s) ||
            !hvtest::PressOnNode(*bench, Area(area), node))
            return false;
        if (!hvtest::WaitFor([&] { return hvtest::MethodsMenu(*bench).find(label) != std::string::npos; },
                             30s)) {
            hvtest::Xdo(*bench, {"mouseup", "3"});
            return false;
        }
        return hvtest::ChooseMethod(*bench, label);
    }

    std::unique_ptr<hvtest::GuiBench> bench;
    std::string defaults;
    std::string main;
};

TEST_F(ClientRoad, TheServerIsListedAsItsOwnClientReturnFindsAndAReopeningReadsTheListBack) {
    const std::string list = Home() + "/config/clientlist.txt";
    ASSERT_EQ(hvtest::ReadFile(list), "testhost\n") << defaults;
    ASSERT_TRUE(Open()) << Gui();
    /* The clients come from the view's default method on the server's core plug-in; the one
       machine the network manager knows is a client, so none is left available. */
    ASSERT_TRUE(hvtest::WaitFor([&] { return Nodes(kClients) == "testhost"; }, 60s))
        << Nodes(kClients) << " / " << Nodes(kMachines) << "\n"
        << Screen();
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(Home(), "hvcoreplg").find("CORE_PLG_AVAILABLE_MACHINES_MSG") !=
                   std::string::npos;
        },
        60s))
        << Screen();
    EXPECT_EQ(Nodes(kMachines), "");
    EXPECT_EQ(Boxed(""), "") << Screen();
    bench->x().Screenshot("client-road-opened");

    /* Return in the Find field asks the server's core plug-in, as the button does: its network
       manager knows no Halvoren machine at the loopback address. */
    ASSERT_TRUE(hvtest::ClickViewable(*bench, kFindField));
    ASSERT_TRUE(hvtest::Xdo(*bench, {"type", "--delay", "30", "127.0.0.1"}));
    ASSERT_TRUE(hvtest::Xdo(*bench, {"key", "Return"}));
    EXPECT_TRUE(
        hvtest::WaitFor([&] { return !Boxed("Unable to contact Halvoren on machine \"").empty(); }, 60s))
        << Screen();
    bench->x().Screenshot("client-road-found");
    ASSERT_TRUE(Dismiss()) << Screen();

    /* The screen opened again reads the clients back from the list. */
    ASSERT_TRUE(Close()) << Screen();
    ASSERT_TRUE(Open()) << Gui();
    EXPECT_TRUE(hvtest::WaitFor([&] { return Nodes(kClients) == "testhost"; }, 60s))
        << Nodes(kClients) << " / " << Nodes(kMachines) << "\n"
        << Screen();
    EXPECT_EQ(hvtest::ReadFile(list), "testhost\n");
}

} // namespace
