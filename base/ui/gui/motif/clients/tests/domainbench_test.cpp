/* The client management, domain management and status screens in the GUI on the bench,
   logged on with the saved logon to the real core plug-in: c shows the server's clients, F6
   this GUI's controlled servers from its own machine's core plug-in on the hello interface,
   with [Servers] "Legacy Servers" written from the available servers; a Find of an address no
   Halvoren machine answers at warns on both; s shows the status screen, whose Backup
   tool button opens "Halvoren Backup", and a sixth s is refused. Install Software on the
   server's own client sends the package file chosen in the file dialog. In the namespace lab,
   with client C and server T (version 6999) beside the GUI's machine: a Find of C says it is
   found but is not a server, and T is written into "Legacy Servers" and listed as available;
   T as a client refuses Configure, and C is added by its method; T as a controlled server is
   found as one and made the default, which the next backup screen selects. */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/objwrappers.h"
#include "avptest.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "netmachines.h"
#include "benchpit.h"
#include "hvpacker.h"
#include "privseed.h"

namespace {

using namespace std::chrono_literals;

const char kAdminPassword[] = "abcd";
const char kLogonLabel[] = ".form.MN_botForm.MN_logonNameFrame.MN_logonNameLabel";

const bool gSeedAdmin = hvtest::SeedAdminAtStart("HVTEST_DOMAINBENCH_SEED");

/* The clients view lists the clients as this server's; the controlled servers view lists the
   servers of this GUI's gui.cfg. The GUI's own methods on the nodes: a client is configured,
   checked and given software, an available machine added as client, a controlled server made
   the default. */
const std::vector<benchpit::Rule> kRules = {
    {1000009, -1, "Default", "Core Plugin", 5, 0},
    {1000010, -1, "Default", "Core Plugin", 1, 0},
    {1000040, -1, "Default", "Auditor", 22, 0}, /* the operator messages */
    {1000009, -1, "Configure", "GUI", 10, 0},
    {1000009, -1, "Check Access", "GUI", 17, 0},
    {1000009, -1, "Install Software", "GUI", 24, 0},
    {1000011, -1, "Add Client", "GUI", 1, 0},
    {1000010, -1, "Make Default", "GUI", 4, 0},
};

const char kClientsArea[] = ".CL_clientForm.frame1.form2.da";
const char kMachinesArea[] = ".CL_clientForm.frame2.form3.da";

class DomainBench : public ::testing::Test {
protected:
    /* Prepare - what a case adds to the bench before it is made; false stops the case */
    virtual bool Prepare(hvtest::GuiBenchOptions&) { return true; }
    /* Seed - what a case adds to the home before the start */
    virtual bool Seed(const std::string&) { return true; }

    void SetUp() override {
        hvtest::GuiBenchOptions options;
        hvtest::SavedAdminLogon(options, kAdminPassword);
        options.files["config/clientlist.txt"] = "testhost\nalpha\n";
        ASSERT_TRUE(Prepare(options));
        bench = std::make_unique<hvtest::GuiBench>(options);
        const std::string home = bench->machine().home.path();
        ASSERT_TRUE(avptest::SeedHome(home, "HVTEST_DOMAINBENCH_SEED", kAdminPassword));
        ASSERT_TRUE(benchpit::Seed(home, kRules));
        ASSERT_TRUE(Seed(home));
        ASSERT_TRUE(bench->Start());
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return bench->Has(bench->Take(), kLogonLabel, "label=Logon : " + account); }, 60s))
            << Gui();
        ASSERT_TRUE(hvtest::MainWindowUnbusied(*bench, 60s));
        main = bench->Take()[""][9];
    }

    std::string Gui() const { return hvtest::TraceTextIn(bench->machine().home.path(), "hvguidisplay"); }

    bool Xdo(const std::vector<std::string>& args) { return bench->x().Tool("xdotool", args).status == 0; }

    bool Key(const std::string& key) { return Xdo({"key", "--window", main, key}); }

    size_t Windows(const std::string& title) {
        std::istringstream in(bench->x().Tool("xdotool", {"search", "--onlyvisible", "--name", title}).out);
        size_t n = 0;
        for (std::string id; std::getline(in, id);)
            n += id.empty() ? 0 : 1;
        return n;
    }

    /* Path - the dump's path of a widget whose path ends so, "" when none */
    std::string Path(const std::string& tail) {
        for (const auto& [path, fields] : bench->Take())
            if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
                return path;
        return "";
    }

    bool Click(const std::string& tail) {
        hvtest::GuiDump dump = bench->Take();
        std::string path = Path(tail);
        if (path.empty() || dump[path].size() < 9)
            return false;
        const auto& w = dump[path];
        int x = std::stoi(w[5]) + std::stoi(w[7]) / 2, y = std::stoi(w[6]) + std::stoi(w[8]) / 2;
        return Xdo({"mousemove", "0", "0"}) &&
               Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)}) && Xdo({"click", "1"});
    }

    /* Nodes - the names of the nodes a drawing area shows, in order */
    std::string Nodes(const std::string& tail) {
        std::string out;
        std::smatch m;
        std::string path = Path(tail);
        if (path.empty())
            return out;
        hvtest::GuiDump dump = bench->Take();
        for (const std::string& f : dump[path])
            if (std::regex_match(f, m, std::regex("node=/?([^/]*).*")))
                out += (out.empty() ? "" : " ") + m[1].str();
        return out;
    }

    /* Boxed - whether a box whose label starts so shows */
    bool Boxed(const std::string& label, std::chrono::milliseconds deadline = 30s) {
        return hvtest::WaitFor(
            [&] {
                for (const auto& [path, fields] : bench->Take())
                    if (path.find("Box") != std::string::npos && fields.size() > 3 && fields[3] == "viewable")
                        for (const std::string& f : fields)
                            if (f.rfind("label=" + label, 0) == 0)
                                return true;
                return false;
            },
            deadline);
    }

    /* Screens - the screens' own trace lines and the requests' replies, for a failure's message */
    std::string Screens() const {
        std::istringstream in(Gui());
        std::string out;
        for (std::string line; std::getline(in, line);)
            if (std::regex_search(line, std::regex("CLIENTMG|SERVERMG|STATUSMG|GUICOMS.*(212|Reply)")))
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

    /* Find - a name typed into a find field and its Find button pressed, the window first made
       large enough to show the button */
    bool Find(const std::string& title, const std::string& field, const std::string& button,
              const std::string& name) {
        if (!Xdo({"search", "--onlyvisible", "--name", title, "windowsize", "--sync", "900", "700"}) ||
            !hvtest::WaitFor(
                [&] {
                    hvtest::GuiDump dump = bench->Take();
                    const auto& w = dump[Path(button)];
                    return w.size() > 8 && w[3] == "viewable" && std::stoi(w[5]) + std::stoi(w[7]) < 900 &&
                           std::stoi(w[6]) + std::stoi(w[8]) < 700;
                },
                30s))
            return false;
        return Click(field) && Xdo({"type", "--delay", "30", name}) && Click(button);
    }

    /* Method - button 3 held on a shown node of a tree holder, and the method of the label
       chosen from the menu the GUI pops up for it */
    bool Method(const std::string& area, const std::string& node, const std::string& label) {
        int x = 0, y = 0;
        if (!hvtest::WaitFor([&] { return hvtest::TreeNodePoint(bench->Take()[Path(area)], node, &x, &y); }, 60s) ||
            !hvtest::PressOnNode(*bench, bench->Take()[Path(area)], node))
            return false;
        if (!hvtest::WaitFor([&] { return hvtest::MethodsMenu(*bench).find(label) != std::string::npos; }, 30s)) {
            Xdo({"mouseup", "3"});
            return false;
        }
        return hvtest::ChooseMethod(*bench, label);
    }

    /* Shows - whether a viewable widget shows the label */
    bool Shows(const std::string& label) {
        return hvtest::WaitFor(
            [&] {
                for (const auto& [path, fields] : bench->Take())
                    if (fields.size() > 3 && fields[3] == "viewable" &&
                        std::find(fields.begin(), fields.end(), "label=" + label) != fields.end())
                        return true;
                return false;
            },
            60s);
    }

    /* PluginScreen - "title: label,label" of the plug-in screen on show (its OK left out), ""
       when none shows */
    std::string PluginScreen() {
        std::string title, labels;
        for (const auto& [path, fields] : bench->Take())
            if (path.find(".plgScreen") != std::string::npos)
                for (const std::string& f : fields) {
                    if (f.rfind("plg_screen=", 0) == 0)
                        title = f.substr(11);
                    else if (f.rfind("label=", 0) == 0 && f != "label=OK")
                        labels += (labels.empty() ? "" : ",") + f.substr(6);
                }
        return title.empty() && labels.empty() ? "" : title + ": " + labels;
    }

    /* ClosePluginScreen - the OK of the plug-in screen on show pressed, and the screen gone */
    bool ClosePluginScreen() {
        std::string ok;
        for (const auto& [path, fields] : bench->Take())
            if (path.find(".plgScreen.") != std::string::npos &&
                std::find(fields.begin(), fields.end(), "label=OK") != fields.end())
                ok = path;
        return !ok.empty() && hvtest::ClickWidget(*bench, ok) &&
               hvtest::WaitFor([&] { return PluginScreen().empty(); }, 30s);
    }

    /* Dismiss - the OK of the box that shows the label pressed (a gadget: it has no window of
       its own), and the box gone */
    bool Dismiss(const std::string& label) {
        std::string box;
        for (const auto& [path, fields] : bench->Take())
            if (path.find("Box") != std::string::npos && fields.size() > 3 && fields[3] == "viewable" &&
                std::find(fields.begin(), fields.end(), "label=" + label) != fields.end())
                box = path;
        return !box.empty() && hvtest::ClickWidget(*bench, box + ".OK") &&
               hvtest::WaitFor([&] { return !Boxed(label, 0s); }, 30s);
    }

    std::unique_ptr<hvtest::GuiBench> bench;
    std::string main;
    std::string account = "admin"; /* the saved logon's account */
};

TEST_F(DomainBench, ClientsShowTheServersClientsAndAFindOfAnUnknownAddressWarns) {
    ASSERT_TRUE(Key("c"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows("^Halvoren Client Management$") == 1; }, 30s)) << Gui();
    const std::string clients = ".CL_clientForm.frame1.form2.da";
    EXPECT_TRUE(hvtest::WaitFor([&] { return Nodes(clients).find("alpha") != std::string::npos; }, 60s))
        << Nodes(clients) << "\n"
        << Gui();
    bench->x().Screenshot("guiclients-bench");
    ASSERT_TRUE(Find("^Halvoren Client Management$", ".CL_clientForm.frame3.form4.CL_findNameInput",
                     ".CL_clientForm.frame3.form4.CL_findMachineBut", "127.0.0.1"))
        << Screens();
    /* The bench's network manager knows no Halvoren machine at the loopback address. */
    EXPECT_TRUE(Boxed("Unable to contact Halvoren on machine \"")) << Screens();
    bench->x().Screenshot("guiclients-bench-find");
}

/* "ops" holds VIEW_SETS only: the auditor refuses it a new client group, and the screen says
   so in the auditor's words. */
class DomainBenchAsOps : public DomainBench {
protected:
    DomainBenchAsOps() { account = "ops"; }
    bool Prepare(hvtest::GuiBenchOptions& options) override {
        options.files["gui/logon.cfg"] =
            "[Logon]\nSaved Account=ops\nSaved Password=" + avptest::WireForm(hvtest::kOpsPassword) + "\n";
        return true;
    }
    bool Seed(const std::string& home) override { return hvtest::seed(home, "ops"); }
};

TEST_F(DomainBenchAsOps, AddClientGroupWithoutThePrivilegeShowsTheAuditorsRefusal) {
    ASSERT_TRUE(Key("c"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows("^Halvoren Client Management$") == 1; }, 30s)) << Gui();
    /* The groups are the second tab of the screen. */
    std::string tab;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            for (const auto& [path, fields] : bench->Take())
                if (path.rfind(".CL_", 0) == 0 && path.size() > 12 &&
                    path.substr(path.size() - 12) == ".tabBar.tab2")
                    tab = path;
            return !tab.empty();
        },
        30s))
        << Screens();
    ASSERT_TRUE(Click(tab)) << tab;
    ASSERT_TRUE(hvtest::WaitFor([&] { return Click(".clientGroupForm.Add Client Group"); }, 30s))
        << Screens();
    EXPECT_TRUE(
        Boxed("Failed to add client group - 'Permission denied - 'Administer client groups' privilege "
              "required'"))
        << Screens() << Gui();
    bench->x().Screenshot("guiclients-group-refused");
}

TEST_F(DomainBench, DomainShowsTheControlledServersAndWritesTheLegacyList) {
    ASSERT_TRUE(Key("F6"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows("^Halvoren Domain Management$") == 1; }, 30s)) << Gui();
    EXPECT_TRUE(hvtest::WaitFor([&] { return Nodes(".SR_serverDa") == "testhost"; }, 60s))
        << Nodes(".SR_serverDa") << "\n"
        << Gui();
    const std::string cfg = bench->machine().home.file("config/gui.cfg");
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::ReadFile(cfg).find("Legacy Servers") != std::string::npos; }, 60s))
        << hvtest::ReadFile(cfg) << "\n"
        << Gui();
    bench->x().Screenshot("guidomain-bench");
    ASSERT_TRUE(Find("^Halvoren Domain Management$", ".SR_findNameInput", ".SR_findMachineBut", "127.0.0.1"))
        << Screens();
    EXPECT_TRUE(Boxed("Unable to contact Halvoren on machine \"")) << Screens();
}

/* Seconds - the stamps (seconds of the day) of a trace's lines that hold the text */
std::vector<int> Seconds(const std::string& trace, const std::string& text) {
    std::vector<int> out;
    std::smatch m;
    for (const std::string& line : hvtest::TextLines(trace))
        if (line.find(text) != std::string::npos &&
            std::regex_search(line, m, std::regex(" (\\d\\d)(\\d\\d)(\\d\\d) ")))
            out.push_back(std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]));
    return out;
}

/* The bench's server is of version 7: the status screen's operator messages are the auditor's
   view, asked for again one second after each answer, the auditor's trace showing one request
   a second at most and the GUI's each on the connection the answer before left. */
TEST_F(DomainBench, StatusRefreshesTheOperatorMessagesEverySecondOneRequestPerAnswer) {
    ASSERT_TRUE(Key("s"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows("^Halvoren Server Status$") == 1; }, 30s)) << Gui();
    const std::string received = "Got a message 1701 ";
    auto audit = [&] { return hvtest::TraceTextIn(bench->machine().home.path(), "hvavp"); };
    ASSERT_TRUE(hvtest::WaitFor([&] { return Seconds(audit(), received).size() >= 7; }, 60s)) << audit();
    const std::vector<int> at = Seconds(audit(), received);
    bench->x().Screenshot("guistatus-bench-opmsgs");
    /* The screen's first fill aside, each request comes a second or more after the one before. */
    for (size_t i = 3; i < at.size(); i++)
        EXPECT_GE((at[i] - at[i - 1] + 86400) % 86400, 1) << "request " << i << "\n" << audit();
    EXPECT_LE((at.back() - at[2] + 86400) % 86400, 3 * static_cast<int>(at.size() - 3))
        << "at the default rate";
    size_t sent = 0, reused = 0;
    for (const std::string& line : hvtest::TextLines(Gui()))
        if (line.find("testhost Auditor to do 1701") != std::string::npos) {
            sent++;
            reused += line.find("use a lingered connection") != std::string::npos ? 1 : 0;
        }
    EXPECT_GE(sent, 5u);
    /* the first request opens the connection that each later one finds free again */
    EXPECT_GE(reused + 1, sent) << Gui();
}

TEST_F(DomainBench, StatusLaunchesTheBackupScreenAndASixthIsRefused) {
    ASSERT_TRUE(Key("s"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows("^Halvoren Server Status$") == 1; }, 30s)) << Gui();
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return Gui().find("Logon as admin successful, continuing with status screen setup") !=
                   std::string::npos;
        },
        30s))
        << Gui();
    ASSERT_TRUE(Click(".ST_toolBackupButton"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Windows("^Halvoren Backup$") == 1; }, 30s)) << Gui();
    bench->x().Screenshot("guistatus-bench-backup");
    for (size_t shown = 2; shown <= 5; shown++) {
        ASSERT_TRUE(Key("s"));
        ASSERT_TRUE(hvtest::WaitFor([&] { return Windows("^Halvoren Server Status$") == shown; }, 30s))
            << shown;
    }
    /* Each new screen selected the default server and set itself up for it. */
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            std::string all = Gui();
            size_t n = 0;
            const std::string line = "Logon as admin successful, continuing with status screen setup";
            for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1))
                n++;
            return n == 5;
        },
        30s))
        << Screens();
    ASSERT_TRUE(Key("s"));
    EXPECT_TRUE(Boxed("Too many Status Management screens open")) << Gui();
    EXPECT_EQ(Windows("^Halvoren Server Status$"), 5u);
    bench->x().Screenshot("guistatus-bench-too-many");
}

/* hvpack's package of a name and identifier: one plug-in, one data file */
hvpack::Package Package(const std::string& name, const std::string& id) {
    hvpack::Package package;
    package.name = name;
    package.identifier = id;
    package.flag = true;
    package.plugins = {{7000 + id[1], name + " Plugin", 2, 1}};
    package.table = true;
    package.files = {{"lib/" + id + "/data.txt", "data of " + name + "\n"}};
    return package;
}

/* Install Software on the server's own client, through the file dialog: a package file of one
   object installs; one whose extensions ride as a second object carries them to the core
   plug-in, which applies them (a version no machine has refuses it); a file that is no
   distribution is refused by the screen and nothing is sent. */
TEST_F(DomainBench, InstallSoftwareSendsThePackageFileChosenAndRefusesAFileThatIsNone) {
    const std::string home = bench->machine().home.path();
    ASSERT_EQ(hvtest::RunProgram("/bin/mkdir", {"-p", home + "/packages"}).status, 0);
    ASSERT_TRUE(hvpack::Write(Package("Gamma Tools", "TG"), home + "/packages/gamma.hvp"));
    hvpack::Package late = Package("Late Tools", "TL");
    late.minVersion = 99000;
    ASSERT_TRUE(hvpack::Write(late, home + "/packages/late.hvp"));
    ASSERT_TRUE(Key("c"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows("^Halvoren Client Management$") == 1; }, 30s)) << Gui();
    auto core = [&] { return hvtest::TraceTextIn(home, "hvcoreplg"); };
    auto installs = [&] {
        size_t n = 0;
        const std::string all = core(), line = "Got message type CORE_PLG_INSTALL_SOFTWARE_MSG";
        for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1))
            n++;
        return n;
    };
    /* install - Install Software on testhost, the file typed into the dialog and OK pressed */
    auto install = [&](const std::string& file) {
        if (!Method(kClientsArea, "/testhost", "Install Software"))
            return false;
        std::string text;
        if (!hvtest::WaitFor(
                [&] {
                    for (const auto& [path, fields] : bench->Take())
                        if (hvtest::EndsWith(path, "filesb.Text") && fields.size() > 8 && fields[3] == "viewable")
                            text = path;
                    return !text.empty();
                },
                30s))
            return false;
        /* the dialog's field holds the file chosen last: emptied on both sides of the caret */
        return hvtest::ClickWidget(*bench, text) && Xdo({"key", "--delay", "5", "--repeat", "200", "BackSpace"}) &&
               Xdo({"key", "--delay", "5", "--repeat", "200", "Delete"}) &&
               Xdo({"type", "--delay", "20", file}) &&
               hvtest::ClickWidget(*bench, text.substr(0, text.size() - 4) + "OK") &&
               hvtest::WaitFor([&] { return hvtest::ViewableEndingIn(bench->Take(), "filesb").empty(); }, 30s);
    };
    ASSERT_TRUE(install(home + "/packages/gamma.hvp")) << Screens();
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return PluginScreen() == "Install Software: Gamma Tools"; }, 60s))
        << PluginScreen() << "\n"
        << core();
    EXPECT_EQ(hvtest::ReadFile(home + "/lib/TG/data.txt"), "data of Gamma Tools\n");
    bench->x().Screenshot("guiclients-installed");
    ASSERT_TRUE(ClosePluginScreen()) << PluginScreen();
    ASSERT_TRUE(install(home + "/packages/late.hvp")) << Screens();
    /* the core plug-in's refusal: a version no machine has */
    EXPECT_TRUE(hvtest::WaitFor([&] { return !PluginScreen().empty(); }, 60s)) << Screens() << core();
    EXPECT_EQ(PluginScreen().find("Late Tools"), std::string::npos) << PluginScreen();
    EXPECT_NE(core().find("Install software errors are"), std::string::npos) << core();
    bench->x().Screenshot("guiclients-install-carried");
    ASSERT_TRUE(ClosePluginScreen()) << PluginScreen();
    EXPECT_NE(access((home + "/lib/TL/data.txt").c_str(), F_OK), 0) << "the carried extensions were not applied";
    const size_t sent = installs();
    EXPECT_EQ(sent, 2u) << core();
    ASSERT_TRUE(install("/etc/hostname")) << Screens();
    EXPECT_TRUE(Boxed("Installation Error")) << Screens();
    EXPECT_NE(Screens().find("The selected file is not a valid module distribution file"), std::string::npos)
        << Screens();
    bench->x().Screenshot("guiclients-install-refused");
    EXPECT_EQ(installs(), sent) << "the refused file was sent";
}

/* The GUI's machine in namespace 0 of a lab, with client C (machine "clienta") and server T
   (machine "tee", version 6999) in namespaces of their own. */
class DomainLab : public DomainBench {
protected:
    bool Prepare(hvtest::GuiBenchOptions& options) override {
        lab = std::make_unique<nettest::NetLab>(3);
        if (!lab->Ok()) {
            ADD_FAILURE() << lab->Error();
            return false;
        }
        nettest::NetMachineOptions c("clienta");
        c.server = false;
        c.programs = hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg"));
        nettest::NetMachineOptions t("tee");
        t.programs = c.programs;
        client = std::make_unique<nettest::NetMachine>(*lab, 1, c);
        server = std::make_unique<nettest::NetMachine>(*lab, 2, t);
        if (!client->Ok() || !server->Ok())
            return false;
        hvtest::WriteFile(server->File("config/version.cfg"),
                          "[Details]\nHVVersion=6999\nHVBuildLevel=1\n\n");
        /* No cookies are exchanged in the lab: with security off C's process manager takes
           the server's request to become its client, and C's and T's the GUI's tasks for their
           core plug-ins. */
        for (nettest::NetMachine* m : {client.get(), server.get()})
            hvtest::WriteFile(m->File("config/security.cfg"),
                              "[Security]\nDisabled=true\nAllow addition as client=true\n");
        /* The methods of T's own nodes come from T's table. */
        if (!benchpit::Seed(server->Home(), kRules))
            return false;
        /* T, of the old version, is already a client of the GUI's server. */
        options.files["config/clientlist.txt"] = "testhost\ntee\n";
        if (controlsT)
            options.files["config/gui.cfg"] =
                "[Servers]\nNames=testhost,tee\n\n[Logon]\nUse Saved Logon=true\n\n";
        if (!client->Start() || !server->Start())
            return false;
        /* The bench's machine joins the lab: this process enters namespace 0 before the bench
           starts its daemons and its X server. */
        int fd = open(("/run/netns/" + lab->Namespace(0)).c_str(), O_RDONLY | O_CLOEXEC);
        bool entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            close(fd);
        options.ownNetwork = false;
        options.files["config/hvnmgr.cfg"] = nettest::DefaultNmgrConfig();
        return entered;
    }

    /* The lab's machines stop first: the bench's machine, going, reaps every child of this
       process, the machines' keepers among them. */
    void TearDown() override {
        server.reset();
        client.reset();
        bench.reset();
        lab.reset();
    }

    /* Known - whether the GUI machine's network manager has the machine in machines.dat */
    bool Known(const std::string& machine) {
        return hvtest::WaitFor(
            [&] {
                return nettest::ReadStanzas(bench->machine().home.file("etc/machines.dat")).count(machine) >
                       0;
            },
            90s);
    }

    std::unique_ptr<nettest::NetLab> lab;
    std::unique_ptr<nettest::NetMachine> client, server;
    bool controlsT = false; /* T is a controlled server of this GUI beside testhost */
};

TEST_F(DomainLab, AClientIsFoundButIsNotAServerAndAnOldServerIsALegacyOne) {
    ASSERT_TRUE(Known("clienta") && Known("tee"))
        << hvtest::ReadFile(bench->machine().home.file("etc/machines.dat"));
    ASSERT_TRUE(Key("F6"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows("^Halvoren Domain Management$") == 1; }, 30s)) << Gui();
    /* T's 6999 makes it a legacy server; the client is no server at all. */
    const std::string cfg = bench->machine().home.file("config/gui.cfg");
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return nettest::Values(nettest::ReadStanzas(cfg)["servers"]["legacy servers"]) ==
                   std::vector<std::string>{"tee"};
        },
        60s))
        << hvtest::ReadFile(cfg) << "\n"
        << Screens();
    EXPECT_TRUE(
        hvtest::WaitFor([&] { return Nodes(".SR_availableDa").find("tee") != std::string::npos; }, 60s))
        << Nodes(".SR_availableDa") << "\n"
        << Screens();
    /* The lab has no name service: C is found by its address. */
    ASSERT_TRUE(
        Find("^Halvoren Domain Management$", ".SR_findNameInput", ".SR_findMachineBut", lab->Address(1)))
        << Screens();
    EXPECT_TRUE(Boxed("Machine \"")) << Screens();
    EXPECT_NE(Screens().find("found but is not a server"), std::string::npos) << Screens();
    bench->x().Screenshot("guidomain-lab-not-a-server");
    EXPECT_EQ(Nodes(".SR_availableDa").find("clienta"), std::string::npos) << Nodes(".SR_availableDa");
}

/* On the clients screen, T (version 6999) refuses its configuration; C, available, is added by
   its method, moves across to the clients, is named in the server's client list, and the access
   check that follows the add reaches C's own core plug-in. */
TEST_F(DomainLab, AnAvailableMachineAddedBecomesAClientAndAnOldClientIsNotConfigured) {
    ASSERT_TRUE(Known("clienta") && Known("tee"))
        << hvtest::ReadFile(bench->machine().home.file("etc/machines.dat"));
    ASSERT_TRUE(Key("c"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows("^Halvoren Client Management$") == 1; }, 30s)) << Gui();
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return Nodes(kClientsArea) == "testhost tee" && Nodes(kMachinesArea).find("clienta") != std::string::npos;
        },
        60s))
        << Nodes(kClientsArea) << " / " << Nodes(kMachinesArea) << "\n"
        << Screens();
    bench->x().Screenshot("guiclients-lab-available");

    ASSERT_TRUE(Method(kClientsArea, "/tee", "Configure")) << hvtest::MethodsMenu(*bench) << Screens();
    EXPECT_TRUE(Boxed("The selected client does not support this feature.")) << Screens();
    bench->x().Screenshot("guiclients-lab-configure-refused");
    EXPECT_NE(Gui().find("Unable to configure client, version was 6"), std::string::npos) << Screens();
    ASSERT_TRUE(Dismiss("The selected client does not support this feature.")) << Screens();

    ASSERT_TRUE(Method(kMachinesArea, "/clienta", "Add Client")) << hvtest::MethodsMenu(*bench) << Screens();
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return Nodes(kClientsArea).find("clienta") != std::string::npos &&
                   Nodes(kMachinesArea).find("clienta") == std::string::npos;
        },
        60s))
        << Nodes(kClientsArea) << " / " << Nodes(kMachinesArea) << "\n"
        << Screens();
    const std::vector<std::string> clients =
        hvtest::TextLines(hvtest::ReadFile(bench->machine().home.file("config/clientlist.txt")));
    EXPECT_NE(std::find(clients.begin(), clients.end(), "clienta"), clients.end())
        << hvtest::ReadFile(bench->machine().home.file("config/clientlist.txt"));
    /* the new client's access check, answered by C's core plug-in */
    EXPECT_TRUE(Shows("System Access Passed")) << Screens();
    bench->x().Screenshot("guiclients-lab-added");
    EXPECT_NE(hvtest::TraceTextIn(client->Home(), "hvcoreplg").find("Check access"), std::string::npos);
}

/* T is controlled beside testhost: a Find of it says so, and Make Default puts it first in
   [Servers] "Names" and in the tree, so the backup screen opened next selects it. */
class DomainLabControllingT : public DomainLab {
protected:
    DomainLabControllingT() { controlsT = true; }
};

TEST_F(DomainLabControllingT, AControlledServerIsFoundAsOneAndMadeDefaultTheBackupScreenSelectsIt) {
    ASSERT_TRUE(Known("tee")) << hvtest::ReadFile(bench->machine().home.file("etc/machines.dat"));
    ASSERT_TRUE(Key("F6"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows("^Halvoren Domain Management$") == 1; }, 30s)) << Gui();
    ASSERT_TRUE(hvtest::WaitFor([&] { return Nodes(".SR_serverDa") == "testhost tee"; }, 60s))
        << Nodes(".SR_serverDa") << "\n"
        << Screens();
    ASSERT_TRUE(
        Find("^Halvoren Domain Management$", ".SR_findNameInput", ".SR_findMachineBut", lab->Address(2)))
        << Screens();
    EXPECT_TRUE(Boxed("Machine \"tee\" is already a controlled server")) << Screens();
    bench->x().Screenshot("guidomain-lab-already-controlled");
    ASSERT_TRUE(Dismiss("Machine \"tee\" is already a controlled server")) << Screens();

    const std::string cfg = bench->machine().home.file("config/gui.cfg");
    ASSERT_TRUE(Method(".SR_serverDa", "/tee", "Make Default")) << hvtest::MethodsMenu(*bench) << Screens() << Gui();
    EXPECT_TRUE(hvtest::WaitFor([&] { return Nodes(".SR_serverDa") == "tee testhost"; }, 60s))
        << Nodes(".SR_serverDa") << "\n"
        << Screens();
    EXPECT_EQ(nettest::Values(nettest::ReadStanzas(cfg)["servers"]["names"]),
              (std::vector<std::string>{"tee", "testhost"}))
        << hvtest::ReadFile(cfg);
    bench->x().Screenshot("guidomain-lab-default");

    ASSERT_TRUE(Key("b"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows("^Halvoren Backup$") == 1; }, 30s)) << Gui();
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::FieldEndingIn(bench->Take(), ".BK_serverSelectionInput", "value") == "tee"; }, 30s))
        << hvtest::FieldEndingIn(bench->Take(), ".BK_serverSelectionInput", "value");
    bench->x().Screenshot("guidomain-lab-backup-on-default");
}

} // namespace
