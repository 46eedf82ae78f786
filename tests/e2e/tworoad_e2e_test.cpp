// The operator's road of two machines that share nothing but the network: a server and a
// client, each in a network namespace and a mount namespace of its own (its own /tmp, where its
// home and the user's files lie), joined by a veth pair, made as README.md's "A second machine"
// makes them (the namespaces and the link with its commands, each home as ./run.sh makes it from
// the build: the programs installed into bin, scripts/machine-defaults.sh with --name, and
// --client for the client, scripts/install-plugins.sh). The client's user has a tree of files
// (hard links, a sparse file, symbolic links, odd names, a FIFO and a device node, a date past
// 2038) in its /tmp. On the server, the real GUI in an Xvfb of the server's namespaces logs on as
// the admin a new auditor makes; the client management screen finds the client among the
// available machines and adds it, and its access check of the new client meets the refusal of a
// process manager that does not know the server yet: the GUI asks for the client machine's
// password, answered with root's password of the client machine (its own /etc/shadow), and both
// machines keep the cookie the client then makes; the backup screen opens the client without a
// password, the user's tree is ticked and submitted, and the job management screen shows the job
// completed; the restore screen relocates the tree's backup into another directory of the client. On the
// client, diff and find (type, mode, owner, size, modification time and link count of every entry) find the
// restored tree equal to the user's. Each step is kept as a screenshot under the build's
// Testing/artefacts/x11 (or $HV_X_ARTEFACTS), named tworoad-*.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "backuproad.h"
#include "clienttree.h"
#include "e2emachine.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "netmachines.h"
#include "operatorroad.h"
#include "restoreroad.h"
#include "twomachines.h"

namespace {

using namespace std::chrono_literals;
using operatorroad::StatusRow;

constexpr char kServer[] = "server";
constexpr char kClient[] = "client";
/* root's password on the client machine, in its own /etc/shadow */
constexpr char kRootPassword[] = "Two-road-r00t";
/* the user's tree on the client, and where its restore goes */
constexpr char kTree[] = "/tmp/tree";
constexpr char kElsewhere[] = "/tmp/restored";
constexpr char kTitle[] = "Client tree";

const char kJobTitle[] = "^Halvoren Job Management$";
const char kClientsTitle[] = "^Halvoren Client Management$";
const char kClients[] = ".CL_clientForm.frame1.form2.da";
const char kMachines[] = ".CL_clientForm.frame2.form3.da";

/* ServerHome - the bench's home made the server ./run.sh --name server makes: the programs
   installed into bin (linked from the build), the bench's own programs and start of day given
   up for the ones the defaults write, the machine a server, scripts/machine-defaults.sh HOME
   --name server and scripts/install-plugins.sh. Their output, "" when either failed. */
std::string ServerHome(hvtest::Machine& m) {
    const std::string home = m.home.path();
    for (const char* program : operatorroad::kInstalled) {
        const std::string link = home + "/bin/" + program;
        unlink(link.c_str());
        if (symlink(hvtest::BuiltProgram(program).c_str(), link.c_str()) != 0)
            return "";
    }
    unlink(m.home.file("config/programs.cfg").c_str());
    unlink(m.home.file("config/procmgr.cfg").c_str());
    std::string configure = hvtest::ReadFile(m.home.file("config/configure.cfg"));
    m.home.write("config/configure.cfg",
                 std::regex_replace(configure, std::regex("Server=false"), "Server=true"));
    hvtest::RunResult r = hvtest::RunProgram(
        "/bin/bash", {std::string(HV_SOURCE_DIR) + "/scripts/machine-defaults.sh", home, "--name", kServer});
    std::string installed;
    if (r.status != 0 || !backuproad::InstallPlugins(home, &installed))
        return "";
    return r.out + r.err + installed;
}

class TwoMachineRoad : public ::testing::Test {
protected:
    void SetUp() override {
        lab = std::make_unique<e2etest::TwoMachineLab>();
        ASSERT_TRUE(lab->Ok()) << lab->Error();
        e2etest::ClientSpec spec;
        spec.name = kClient;
        spec.server = kServer;
        spec.rootPassword = kRootPassword;
        spec.programs.assign(std::begin(operatorroad::kInstalled), std::end(operatorroad::kInstalled));
        spec.files = [] { return e2etest::MakeTree(kTree); };
        client = std::make_unique<e2etest::ClientMachine>(*lab, spec);
        ASSERT_TRUE(client->Ok()) << client->Error();

        /* This process becomes the server's machine: the bench's home, Xvfb and GUI are there. */
        ASSERT_EQ(lab->EnterServer(), "");
        hvtest::GuiBenchOptions options;
        options.servers = {kServer};
        options.name = kServer;
        options.ownNetwork = false;
        bench = std::make_unique<hvtest::GuiBench>(options);
        defaults = ServerHome(bench->machine());
        ASSERT_NE(defaults, "") << "scripts/machine-defaults.sh or scripts/install-plugins.sh failed";
        ASSERT_TRUE(bench->Start()) << defaults;
    }
    void TearDown() override {
        if (bench && HasFailure()) {
            Shot("failed");
            /* both homes, their traces with them, kept beside the screenshots */
            std::string kept = bench->x().ScreenshotPath("tworoad-homes");
            kept.erase(kept.rfind('.'));
            std::filesystem::remove_all(kept);
            std::filesystem::create_directories(kept);
            hvtest::RunProgram("/bin/cp", {"-a", Home(), kept + "/server"});
            if (client && client->Ok())
                hvtest::RunProgram("/bin/cp", {"-a", client->Path(client->Home()), kept + "/client"});
            printf("homes kept in %s\n", kept.c_str());
        }
        /* the client first: the server's machine, when it goes, reaps every child of this process */
        client.reset();
        bench.reset();
        lab.reset();
    }

    std::string Home() const { return bench->machine().home.path(); }
    std::string ClientFile(const std::string& relative) const {
        return client->Path(client->Home() + "/" + relative);
    }
    std::string Gui() const {
        const std::string text = hvtest::TraceTextIn(Home(), "hvguidisplay");
        return text.size() > 8000 ? text.substr(text.size() - 8000) : text;
    }
    /* Shot - the screen kept under the step's name, and the step said on the output */
    void Shot(const std::string& step) {
        bench->x().Screenshot("tworoad-" + step);
        printf("step %s\n", step.c_str());
        fflush(stdout);
    }

    /* Traces - the last of the traces of both machines' programs that take part in a job */
    std::string Traces() const {
        std::string out;
        auto tail = [](const std::string& text) {
            return text.size() > 6000 ? text.substr(text.size() - 6000) : text;
        };
        for (const char* p : {"hvjobmgr", "hvdevmgr", "hvmedmgr", "hvcoreplg", "hvguiproxy", "hvpmgr"})
            out += std::string("\n===== server ") + p + "\n" + tail(hvtest::TraceTextIn(Home(), p));
        for (const char* p : {"hvdataplugin", "hvcoreplg", "hvpmgr"})
            out += std::string("\n===== client ") + p + "\n" +
                   tail(hvtest::TraceTextIn(client->Path(client->Home()), p));
        hvtest::RunResult log =
            hvtest::RunProgram(hvtest::BuiltProgram("hvbackupdriver"), {"log"}, {{"HVHOME", Home()}});
        return out + "\n===== server log\n" + tail(log.out);
    }

    /* Open - a key on the main window, and the window of the title on show: its id */
    std::string Open(const char* key, const char* title) {
        std::string window;
        if (hvtest::Xdo(*bench, {"key", "--window", main, key}))
            hvtest::WaitFor(
                [&] {
                    return !(window = hvtest::XdoOut(*bench, {"search", "--onlyvisible", "--name", title}))
                                .empty();
                },
                30s);
        return window.empty() ? "" : hvtest::TextLines(window).front();
    }

    /* Area - the dump line of the client management screen's drawing area that ends so */
    std::vector<std::string> Area(const std::string& tail) const {
        for (const auto& [path, fields] : bench->Take())
            if (hvtest::EndsWith(path, tail) && path.find("CL_clientMgmntShell") != std::string::npos)
                return fields;
        return {};
    }

    /* Names - the top nodes of a tree holder's dump line, one a line */
    static std::string Names(const std::vector<std::string>& area) {
        std::string out;
        for (const hvtest::TreeNode& n : hvtest::TreeNodes(area))
            out += n.path + "\n";
        return out;
    }

    /* Prompted - the password prompt on show: its input's dump path, "" when none shows */
    std::string Prompted() const {
        for (const auto& [path, fields] : bench->Take())
            if (hvtest::EndsWith(path, ".PW_passwordInput") && fields.size() > 8 && fields[3] == "viewable")
                return path;
        return "";
    }

    /* Boxed - the label of a box on show (an information, warning or failure box), "" for none */
    std::string Boxed() const {
        for (const auto& [path, fields] : bench->Take())
            if (path.find("Box") != std::string::npos && fields.size() > 3 && fields[3] == "viewable")
                for (const std::string& f : fields)
                    if (f.rfind("label=", 0) == 0 && f.size() > 6)
                        return f.substr(6);
        return "";
    }

    /* AnswerPrompt - the password typed into the prompt on show and Return pressed in it, and
       the prompt gone */
    ::testing::AssertionResult AnswerPrompt(const std::string& password) {
        const std::string input = Prompted();
        if (input.empty())
            return ::testing::AssertionFailure() << "no password prompt";
        const std::string machine = hvtest::FieldEndingIn(bench->Take(), ".PW_machineNameLab", "label");
        if (!hvtest::ClickWidget(*bench, input) ||
            !hvtest::Xdo(*bench, {"type", "--delay", "30", password}) || !hvtest::WaitFor([&] {
                return hvtest::DumpField(bench->Take(), input, "value") == std::string(password.size(), '*');
            }))
            return ::testing::AssertionFailure()
                   << "the password is not typed in: " << hvtest::DumpField(bench->Take(), input, "value");
        if (!hvtest::Xdo(*bench, {"key", "Return"}) ||
            !hvtest::WaitFor([&] { return Prompted().empty(); }, 30s))
            return ::testing::AssertionFailure() << "the prompt stays";
        return ::testing::AssertionSuccess() << machine;
    }

    /* OpenDown - the backup screen's tree, the client's data plug-in open (its top "/"), opened
       one directory at a time down to the absolute directory, until the tree shows its entry
       named held; the directory's node path in *node (operatorroad::OpenFromTop on a client) */
    ::testing::AssertionResult OpenDown(const std::string& dir, const std::string& held, std::string* node) {
        std::string path = std::string("/") + kClient + "/Data Plugin";
        std::vector<std::string> names = operatorroad::Components(dir);
        names.insert(names.begin(), "");
        int depth = 1;
        for (size_t i = 0; i < names.size(); i++, depth++) {
            if (i > 0)
                path += "/" + names[i];
            const int row = operatorroad::ShownNode(*bench, "1000000", path);
            if (row < 0)
                return ::testing::AssertionFailure() << "no row of " << path << "\n"
                                                     << backuproad::Nodes(bench->Take(), "1000000");
            const std::string below =
                "node=" + path + "/" + (i + 1 < names.size() ? names[i + 1] : held) + "/";
            if (!backuproad::Until(*bench, below, [&] {
                    operatorroad::ScrolledTo(*bench, "1000000", row);
                    backuproad::OpenRow(*bench, row, depth);
                }))
                return ::testing::AssertionFailure()
                       << path << " does not open\n"
                       << backuproad::Nodes(bench->Take(), "1000000") << Traces();
        }
        *node = path;
        return ::testing::AssertionSuccess();
    }

    /* Restore - the restore screen on "Plugin": the client, its plug-in and the backup of the
       title opened one level at a time, the backup through the index browse and then each
       directory of the path but the last; the last ticked and renamed with "Relocate to" the
       location; the client ticked on the Target Client tab; the job submitted and its notice
       answered. The job's id in *job. (restoreroad::Relocated on a client of the server.) */
    ::testing::AssertionResult Restore(const std::string& title, const std::vector<std::string>& path,
                                       const std::string& location, std::string* job) {
        using restoreroad::kSelections;
        using restoreroad::kTargets;
        hvtest::GuiBench& b = *bench;
        auto failed = [&](const std::string& step) {
            return ::testing::AssertionFailure() << step << "\n"
                                                 << backuproad::Nodes(b.Take(), kSelections) << Gui();
        };
        if (!restoreroad::Open(b, main))
            return failed("no restore screen");
        if (!hvtest::WaitFor(
                [&] {
                    hvtest::GuiDump dump = b.Take();
                    return hvtest::DumpField(dump, restoreroad::Under(dump, ".RST_methodSelectionInput"),
                                             "value") == "Plugin";
                },
                30s))
            return failed("the view is not \"Plugin\"");
        const std::string client = std::string("/") + kClient + "/";
        int row = -1;
        if (!hvtest::WaitFor(
                [&] {
                    return (row = restoreroad::RowOf(backuproad::Nodes(b.Take(), kSelections), client)) >= 0;
                },
                30s) ||
            !backuproad::OpenUntil(b, row, 0, "node=" + client + "Data Plugin/", kSelections))
            return failed("the client does not open");
        const std::string backup = client + "Data Plugin/" + title + " - Data Plugin (Saveset 1) ";
        row = restoreroad::RowOf(backuproad::Nodes(b.Take(), kSelections), client + "Data Plugin/");
        if (!backuproad::OpenUntil(b, row, 1, "node=" + backup, kSelections))
            return failed("no backup of '" + title + "'");
        Shot("10-restore-browsed");
        std::string below;
        row = restoreroad::RowOf(backuproad::Nodes(b.Take(), kSelections), backup);
        for (size_t depth = 0; depth < path.size(); depth++) {
            if (!backuproad::OpenRow(b, row, int(depth) + 2, kSelections))
                return failed("the row does not open");
            const std::regex under(
                "node=(" +
                (below.empty() ? restoreroad::Quoted(backup) + "[^/]*/" : restoreroad::Quoted(below)) +
                restoreroad::Quoted(path[depth]) + "/)tick=");
            std::smatch found;
            std::string nodes;
            if (!hvtest::WaitFor(
                    [&] {
                        return std::regex_search(nodes = backuproad::Nodes(b.Take(), kSelections), found,
                                                 under);
                    },
                    30s))
                return failed("no " + path[depth] + " under the opened row");
            below = found[1].str();
            row = restoreroad::RowOf(nodes, below);
        }
        const int depth = int(path.size()) + 2;
        if (!backuproad::TickUntil(b, row, depth, "node=" + below, kSelections))
            return failed("the directory is not ticked");
        if (!restoreroad::Method(b, row, depth, kSelections, "Rename"))
            return failed("no Rename on the directory's menu");
        if (!restoreroad::Relocate(b, location))
            return failed("not relocated");
        Shot("11-restore-relocated");
        if (!restoreroad::Tab(b, 3) ||
            !hvtest::WaitFor(
                [&] {
                    return (row = restoreroad::RowOf(backuproad::Nodes(b.Take(), kTargets), client)) >= 0;
                },
                30s))
            return failed("no target client: " + backuproad::Nodes(b.Take(), kTargets));
        if (!backuproad::TickUntil(b, row, 0, "node=" + client, kTargets))
            return failed("the target client is not ticked: " + backuproad::Nodes(b.Take(), kTargets));
        Shot("12-restore-target");
        if (!restoreroad::Press(b, ".RS_toolSubmitButton"))
            return failed("no Submit");
        const std::string notice = backuproad::Box(b, restoreroad::kNotice);
        std::smatch submitted;
        if (!std::regex_match(notice, submitted, std::regex("Job ([0-9]+) Submitted Successfully")))
            return failed("submitted: '" + notice + "' " + backuproad::Box(b, restoreroad::kFailure));
        *job = submitted[1];
        if (!backuproad::Answer(b, restoreroad::kNotice, "OK"))
            return failed("the notice stays");
        return ::testing::AssertionSuccess();
    }

    /* Ended - the job management screen's Status row of the job once it shows the job ended */
    std::vector<std::string> Ended(const std::string& id) {
        std::vector<std::string> row;
        hvtest::WaitFor(
            [&] {
                row = StatusRow(bench->Take(), id);
                return row.size() == 15 && (row[14].find("Completed") != std::string::npos ||
                                            row[14].find("Failed") != std::string::npos);
            },
            300s);
        return row;
    }

    /* Listed - a listing of find (clienttree.h) of a directory of the client, run there */
    std::vector<std::string> Listed(const std::string& root) const {
        std::vector<std::string> command{"/usr/bin/find"};
        for (const std::string& arg : e2etest::ListingArgs(root))
            command.push_back(arg);
        return e2etest::Listing(client->Run(command).out);
    }

    /* the lab first, the client second, the server's bench last: destroyed in the reverse order */
    std::unique_ptr<e2etest::TwoMachineLab> lab;
    std::unique_ptr<hvtest::GuiBench> bench;
    std::unique_ptr<e2etest::ClientMachine> client;
    std::string defaults, main;
};

TEST_F(TwoMachineRoad, AClientAddedAndTrustedThroughTheGuiIsBackedUpAndRestoredElsewhereOnItEqual) {
    hvtest::GuiBench& b = *bench;
    const std::string home = Home();

    /* Nothing of either machine is in the other's files. */
    EXPECT_FALSE(std::filesystem::exists(client->Home())) << client->Home();
    EXPECT_FALSE(std::filesystem::exists(kTree));
    EXPECT_NE(client->Run({"/usr/bin/test", "-e", home}).status, 0) << home;

    /* ---- logon: the admin a new auditor makes, without a password ---- */
    ASSERT_TRUE(hvtest::LogOnThroughDialog(b, "admin", "")) << Gui();
    ASSERT_TRUE(hvtest::WaitFor([&] { return !(main = hvtest::MainWindowId(b, "Halvoren Job")).empty(); }));
    ASSERT_TRUE(hvtest::MainWindowUnbusied(b, 60s)) << Gui();
    Shot("1-logged-on");

    /* The server's network manager has found the client by its broadcast across the link. */
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return nettest::ReadStanzas(home + "/etc/machines.dat").count(kClient) != 0; }, 120s))
        << hvtest::ReadFile(home + "/etc/machines.dat")
        << hvtest::TraceTextIn(home, "hvnmgr").substr(0, 4000);

    /* ---- the client management screen: the client among the available machines, added ---- */
    ASSERT_NE(Open("c", kClientsTitle), "") << Gui();
    const std::string node = std::string("/") + kClient;
    int x = 0, y = 0;
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::TreeNodePoint(Area(kMachines), node, &x, &y); }, 60s))
        << Names(Area(kMachines)) << " / " << Names(Area(kClients)) << Gui();
    Shot("2-client-available");
    ASSERT_TRUE(hvtest::PressOnNode(b, Area(kMachines), node));
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return hvtest::MethodsMenu(b).find("Add Client") != std::string::npos; }, 30s))
        << hvtest::MethodsMenu(b) << Gui();
    ASSERT_TRUE(hvtest::ChooseMethod(b, "Add Client"));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            const std::vector<hvtest::TreeNode> clients = hvtest::TreeNodes(Area(kClients));
            return std::any_of(clients.begin(), clients.end(),
                               [&](const hvtest::TreeNode& n) { return n.path == node; });
        },
        60s))
        << Names(Area(kClients)) << Boxed() << "\n"
        << hvtest::ReadFile(ClientFile("config/security.cfg")) << Traces();
    /* The server lists it, and the client names the server as its own. */
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::ReadFile(home + "/config/clientlist.txt").find(std::string(kClient) + "\n") !=
                   std::string::npos;
        },
        30s))
        << hvtest::ReadFile(home + "/config/clientlist.txt");
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::ReadFile(ClientFile("config/servers.cfg")).find(kServer) != std::string::npos; },
        60s))
        << hvtest::ReadFile(ClientFile("config/servers.cfg")) << Traces();
    Shot("3-client-added");
    /* ---- the trust: the screen checks its access to the new client, which refuses the server
       it does not know yet; the GUI asks for the client machine's password, answered with
       root's password of the client machine ---- */
    ASSERT_TRUE(hvtest::WaitFor([&] { return !Prompted().empty(); }, 60s)) << Boxed() << Gui();
    EXPECT_EQ(hvtest::FieldEndingIn(b.Take(), ".PW_machineNameLab", "label"), kClient);
    Shot("3-password-asked");
    ASSERT_TRUE(AnswerPrompt(kRootPassword)) << Gui();
    Shot("3-password-answered");
    /* The client made a cookie for the server; the server keeps it and sends it from now on. */
    const std::regex clientCookie("\\[Client In Cookies\\][^\\[]*\\n" + std::string(kServer) + "=-?[0-9]+");
    const std::regex serverCookie("\\[Client Out Cookies\\][^\\[]*\\n" + std::string(kClient) + "=-?[0-9]+");
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return std::regex_search(hvtest::ReadFile(ClientFile("config/security.cfg")), clientCookie); },
        60s))
        << hvtest::ReadFile(ClientFile("config/security.cfg"));
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return std::regex_search(hvtest::ReadFile(home + "/config/security.cfg"), serverCookie); },
        60s))
        << hvtest::ReadFile(home + "/config/security.cfg");
    /* The client logs its refusal and then the password's acceptance to its server. */
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            const std::string log =
                hvtest::RunProgram(hvtest::BuiltProgram("hvbackupdriver"), {"log"}, {{"HVHOME", home}}).out;
            const size_t denied =
                log.find("Access Denied for machine " + std::string(kServer) + " to run 'Core Plugin'");
            return denied != std::string::npos &&
                   log.find("Access Granted for machine " + std::string(kServer) + " - password correct",
                            denied) != std::string::npos;
        },
        60s))
        << Traces();

    /* The job management screen stays open while the jobs run. */
    const std::string jobs = Open("j", kJobTitle);
    ASSERT_NE(jobs, "") << Gui();
    Shot("3-job-view");

    /* ---- the backup screen: the client opened (the GUI asks for its machine's password), the
       user's tree ticked and submitted ---- */
    ASSERT_TRUE(hvtest::Xdo(b, {"key", "--window", main, "b"}));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return backuproad::Nodes(b.Take(), "1000000").find("node=/" + std::string(kClient) + "/") !=
                   std::string::npos;
        },
        60s))
        << backuproad::Nodes(b.Take(), "1000000") << Gui();
    Shot("4-backup-screen");
    /* The client is trusted now: it opens without a password. */
    const int clientRow = operatorroad::ShownNode(b, "1000000", "/" + std::string(kClient));
    ASSERT_GE(clientRow, 0) << backuproad::Nodes(b.Take(), "1000000");
    ASSERT_TRUE(backuproad::OpenUntil(b, clientRow, 0, "node=/" + std::string(kClient) + "/Data Plugin/"))
        << backuproad::Nodes(b.Take(), "1000000") << Boxed() << Prompted() << Traces();
    EXPECT_EQ(Prompted(), "");
    std::string dir;
    ASSERT_TRUE(OpenDown("/tmp", "tree", &dir));
    Shot("5-backup-opened");
    const int row = operatorroad::ShownNode(b, "1000000", dir + "/tree");
    ASSERT_GE(row, 0) << backuproad::Nodes(b.Take(), "1000000");
    ASSERT_TRUE(backuproad::TickUntil(b, row, int(operatorroad::Components("/tmp").size()) + 2,
                                      "node=" + dir + "/tree/"))
        << backuproad::Nodes(b.Take(), "1000000");
    Shot("6-backup-ticked");
    ASSERT_TRUE(backuproad::Retitle(b, kTitle));
    ASSERT_TRUE(backuproad::ClickOn(b, backuproad::kSubmit));
    const std::string notice = backuproad::Box(b, backuproad::kNotice);
    std::smatch submitted;
    ASSERT_TRUE(std::regex_match(notice, submitted, std::regex("Job ([0-9]+) Submitted Successfully")))
        << notice;
    const std::string id = submitted[1];
    ASSERT_TRUE(backuproad::Answer(b, backuproad::kNotice, "OK"));

    /* ---- the job view: the client's backup completed ---- */
    ASSERT_TRUE(hvtest::Xdo(b, {"windowraise", jobs}));
    std::vector<std::string> status = Ended(id);
    ASSERT_EQ(status.size(), 15u) << operatorroad::Shell(b.Take(), ".JB_jobShell.") << Traces();
    EXPECT_EQ(status[1], kTitle);
    EXPECT_EQ(status[3], "Backup");
    EXPECT_EQ(status[7], kClient);
    ASSERT_EQ(status[14], "Backup Completed") << Traces();
    Shot("7-backup-completed");

    /* ---- the restore screen: the tree relocated into another directory of the client ---- */
    std::string restore;
    ASSERT_TRUE(Restore(kTitle, operatorroad::Components(kTree), kElsewhere, &restore));
    ASSERT_TRUE(hvtest::Xdo(b, {"windowraise", jobs}));
    status = Ended(restore);
    ASSERT_EQ(status.size(), 15u) << operatorroad::Shell(b.Take(), ".JB_jobShell.") << Traces();
    EXPECT_EQ(status[3], "Restore");
    EXPECT_EQ(status[7], kClient);
    ASSERT_EQ(status[14], "Restore Completed") << Traces();
    Shot("13-restore-completed");

    /* ---- on the client: the restored tree is the user's ---- */
    const std::string restored = std::string(kElsewhere) + "/tree";
    std::vector<std::string> diff{"/usr/bin/diff", "-r", "--no-dereference"};
    for (const char* special : e2etest::kSpecialNames)
        diff.insert(diff.end(), {"-x", special});
    diff.insert(diff.end(), {kTree, restored});
    hvtest::RunResult compared = client->Run(diff);
    EXPECT_EQ(compared.status, 0) << compared.out << compared.err;
    const std::vector<std::string> source = Listed(kTree), back = Listed(restored);
    /* the tree is the one made: one file of three names, a name with a newline, the device node */
    auto listed = [&](const std::string& pattern) {
        return std::any_of(source.begin(), source.end(), [&](const std::string& entry) {
            return std::regex_match(entry, std::regex(pattern));
        });
    };
    EXPECT_TRUE(listed("f 644 4321:5432 70000 [0-9]+ 3 links/first")) << e2etest::Printable(source);
    EXPECT_TRUE(listed("f 644 0:0 [0-9]+ [0-9]+ 1 odd/new\nline")) << e2etest::Printable(source);
    EXPECT_TRUE(listed("c 620 1234:2345 0 [0-9]+ 1 node")) << e2etest::Printable(source);
    EXPECT_TRUE(listed("f 644 0:0 16 " + std::to_string(e2etest::kLateTime) + " 1 top.txt"))
        << e2etest::Printable(source);
    EXPECT_EQ(e2etest::Printable(back), e2etest::Printable(source));
    /* the device node's numbers, which find does not print */
    auto numbers = [&](const std::string& root) {
        return client->Run({"/usr/bin/stat", "-c", "%F %t:%T", root + "/node", root + "/fifo"}).out;
    };
    EXPECT_EQ(numbers(restored), numbers(kTree));
    /* the sparse file's holes are kept: what it takes on the disk is no more than the source's */
    auto blocks = [&](const std::string& file) {
        return atoll(client->Run({"/usr/bin/stat", "-c", "%b", file}).out.c_str());
    };
    EXPECT_LE(blocks(restored + "/sparse"), blocks(std::string(kTree) + "/sparse"))
        << "blocks of the restored sparse file";
}

} // namespace
