// The installation step that gives the scheduler's job views their default methods, run from a
// shell on a home without a table, on one whose table already has a default method for one of
// the views and another plug-in's rules, and a second time: it adds what is missing, keeps what
// is there and never adds a rule twice. The menus it gives the job rows, by their kind, and the
// media tree's nodes are those the GUI's table lookup then offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "gui/guipit.h"
#include "hvtest.h"
#include "pitseed.h"
#include "freshinstall.h"

namespace {

hvtest::RunResult AddViewMethods(const std::string& home) {
    return hvtest::RunProgram(hvtest::BuiltProgram("hvaddviewmethods"), {}, {{"HVHOME", home}});
}

/* Rules - "node type, label, service, action" of each method rule of the home's table, in
   order; "unreadable" when the table cannot be read */
std::vector<std::string> Rules(const std::string& home) {
    const std::string out = home + "/rules.txt";
    int pid = hvtest::StartChild([home, out] {
        if (!ContextInitialize())
            return 2;
        void* read = nullptr;
        std::ofstream lines(out, std::ios::trunc);
        if (!PlgInstallReadObjectFile(&read, (home + "/pit/IconsAndMethods").c_str(), PIT_ICONS_AND_METHODS_MAGIC,
                                      PIT_ICONS_AND_METHODS_FORMAT)) {
            lines << "unreadable\n";
            return 0;
        }
        auto* table = static_cast<PitIconsAndMethodsO*>(read);
        for (ListNodeO* n = table->methodRules != nullptr ? table->methodRules->first : nullptr; n != nullptr;
             n = n->next) {
            auto* r = static_cast<PitMethodRuleExtO*>(n->item);
            lines << r->nodeType << ", " << (r->label ? r->label : "") << ", " << (r->service ? r->service : "")
                  << ", " << r->action << "\n";
        }
        ObjRelease(&read);
        return 0;
    });
    std::vector<std::string> result;
    if (hvtest::WaitExit(pid, std::chrono::seconds(30)) != 0)
        return {"failed"};
    std::istringstream in(hvtest::ReadFile(out));
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

TEST(ViewMethods, ANewServerGetsBothViewsDefaultMethodsOnceHoweverOftenTheStepRuns) {
    hvtest::TempHome home;
    hvtest::RunResult first = AddViewMethods(home.path());
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, kFreshInstallOutput);
    std::vector<std::string> rules{"1000006, Default, Schedule Manager, 3",
                                         "1000008, Default, Schedule Manager, 1",
                                         "1000000, Default, Core Plugin, 3",
                                         "1000000, Default, Core Plugin, 7",
                                         "1000004, Default, Media Manager, 7",
                                         "1000022, Default, Media Manager, 7",
                                         "1000005, Default, Media Manager, 1",
                                         "1000013, Default, Media Manager, 21",
                                         "1000020, Default, Media Manager, 50",
                                         "1000036, Default, Schedule Manager, 11",
                                         "1000037, Default, Schedule Manager, 11",
                                         "1000038, Default, Schedule Manager, 11",
                                         "1000051, Default, Schedule Manager, 3",
                                         "1000001, Default, Media Manager, 30",
                                         "1000001, Default, Media Manager, 30",
                                         "1000001, Default, Media Manager, 30",
                                         "1000001, Default, Media Manager, 30",
                                         "1000001, Default, Media Manager, 30",
                                         "1000001, Default, Database Browser, 5",
                                         "1000001, Search, GUI, 18",
                                         "1000001, Search, GUI, 18",
                                         "1000001, Search, GUI, 18",
                                         "1000001, Search, GUI, 18",
                                         "1000001, Search, GUI, 18",
                                         "1000017, Default, Core Plugin, 3"};
    for (const std::string& rule : WithoutNode(kReportsRules))
        rules.push_back(rule);
    for (const std::string& rule : WithoutNode(kRowRules))
        rules.push_back(rule);
    for (const std::string& rule : WithoutNode(kClientRules))
        rules.push_back(rule);
    for (const std::string& rule : WithoutNode(kAdminViewRules))
        rules.push_back(rule);
    EXPECT_EQ(Rules(home.path()), rules);
    EXPECT_EQ(pitseed::PluginNames(home.file("pit")), std::vector<std::string>{});
    hvtest::RunResult again = AddViewMethods(home.path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(Rules(home.path()), rules);
}

TEST(ViewMethods, AnInstalledTableKeepsItsPluginsRulesAndAViewsOwnDefault) {
    hvtest::TempHome home;
    hvpack::Package package;
    package.plugins = {{100, "Alpha"}};
    package.rules = {{1000006, -1, "Default", "Alpha", 7}, {1, -1, "alpha", "Alpha", 1}};
    ASSERT_TRUE(pitseed::SeedTable(home.path(), package));
    hvtest::RunResult run = AddViewMethods(home.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
              "Added the default method of view 1000008 (Schedule Manager action 1)\n");
    EXPECT_EQ(run.out.find("default method of view 1000006"), std::string::npos) << run.out;
    const std::vector<std::string> rules = Rules(home.path());
    for (const char* kept : {"1000008, Default, Schedule Manager, 1", "1000006, Default, Alpha, 7", "1, alpha, Alpha, 1"})
        EXPECT_NE(std::find(rules.begin(), rules.end(), kept), rules.end()) << kept;
    EXPECT_EQ(std::find(rules.begin(), rules.end(), "1000006, Default, Schedule Manager, 3"), rules.end());
    EXPECT_EQ(pitseed::PluginNames(home.file("pit")), std::vector<std::string>{"Alpha"});
}

/* Offered - what the GUI's cached copy of the home's table offers one selected node of a view,
   as "name:method id", the default method first as "default:service:id"; computed in a child
   whose home is the given one, with the table cached as its server sends it */
std::vector<std::string> Offered(const std::string& home, int32_t view, int32_t type, int32_t status) {
    const std::string out = home + "/offered.txt";
    int pid = hvtest::StartChild([home, out, view, type, status] {
        setenv("HVHOME", home.c_str(), 1);
        if (!ContextInitialize())
            return 2;
        const std::string bytes = hvtest::ReadFile(home + "/pit/IconsAndMethods");
        RawPitFileO* raw = nullptr;
        GuiSelectedNodeInfoO* info = nullptr;
        ListO* selected = ListNewFromPool(GUI_SELECTED_NODE_INFO_MAGIC, MemGetDefaultPoolId());
        if (!ObjCreate(&raw, RawPitFileO, RAW_PIT_FILE_MAGIC, RAW_PIT_FILE_FORMAT, MemGetDefaultPoolId()) ||
            !ObjCreate(&info, GuiSelectedNodeInfoO, GUI_SELECTED_NODE_INFO_MAGIC, GUI_SELECTED_NODE_INFO_FORMAT,
                       MemGetDefaultPoolId()) ||
            !ObjCreate(&info->data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT,
                       MemGetDefaultPoolId()) ||
            selected == nullptr)
            return 3;
        raw->data.data = MemAllocateFromPool(static_cast<int32_t>(bytes.size()), MemGetDefaultPoolId());
        raw->data.size = static_cast<int32_t>(bytes.size());
        memcpy(raw->data.data, bytes.data(), bytes.size());
        if (PitUpdate("testhost", raw) != 1)
            return 4;
        info->data->view.value = type;
        info->data->integer = status;
        ListAddLastItem(selected, info);
        std::ofstream lines(out, std::ios::trunc);
        PitMethodO* fallback = nullptr;
        if (PitGetDefaultMethod(&fallback, "testhost", view, selected, 0, 1) == 0)
            lines << "default:" << static_cast<ProcAddressO*>(fallback->address)->serviceName << ":"
                  << fallback->methodId << "\n";
        ListO* methods = nullptr;
        if (PitGetMethods(&methods, "testhost", view, selected, 0, 1) != 0)
            return 5;
        for (ListNodeO* n = methods->first; n != nullptr; n = n->next) {
            auto* m = static_cast<PitMethodO*>(n->item);
            lines << m->name << ":" << m->methodId << "\n";
        }
        return 0;
    });
    if (hvtest::WaitExit(pid, std::chrono::seconds(30)) != 0)
        return {"failed"};
    std::vector<std::string> offered;
    std::istringstream in(hvtest::ReadFile(out));
    for (std::string line; std::getline(in, line);)
        offered.push_back(line);
    return offered;
}

TEST(ViewMethods, AJobRowOffersWhatItsKindAllowsAndAMediumItsOperations) {
    hvtest::TempHome home;
    ASSERT_EQ(AddViewMethods(home.path()).status, 0);
    const std::string status = "default:Schedule Manager:3", jobs = "default:Schedule Manager:1";
    struct Case {
        int32_t view, type, status;
        std::vector<std::string> offered;
    };
    const Case cases[] = {
        /* the status view's rows of a backup, by their kind */
        {1000006, 1007001, 1, {status, "Hold:7", "Run Now:9", "Delete Scheduled Phase:6", "Log:11", "Edit:8"}},
        {1000006, 1007001, 2, {status, "Abort:5", "Progress:16", "Run Now:9", "Log:20", "Edit:8"}},
        {1000006, 1007001, 3, {status, "Run Now:9", "Log:20", "Edit:8"}},
        {1000006, 1007001, 4, {status, "Release:8", "Run Now:9", "Delete Scheduled Phase:6", "Log:11", "Edit:8"}},
        {1000006, 1007001, 5, {status, "Resume:10", "Run Now:9", "Log:20", "Edit:8"}},
        /* a restore opens in the restore screen; a report job in neither */
        {1000006, 1007002, 3, {status, "Run Now:9", "Log:20", "Edit:9"}},
        {1000006, 1007005, 3, {status, "Run Now:9", "Log:20"}},
        /* the jobs view's rows */
        {1000008, 1007001, 0, {jobs, "Run Now:9", "Edit:8", "Log:11", "Delete:4"}},
        {1000008, 1007002, 0, {jobs, "Run Now:9", "Edit:9", "Log:11", "Delete:4"}},
        /* the media tree: each kind of medium, and a media group */
        {1000020, 1005210, 0, {"default:Media Manager:55", "Details:51", "Label:18", "Retire:53", "Scan:107",
                               "Blank:108", "Delete:52"}},
        {1000020, 1005220, 2, {"default:Media Manager:55", "Details:51", "Label:18", "Retire:53", "Scan:107",
                               "Blank:108", "Delete:52"}},
        {1000020, 1005401, 0, {"default:Media Manager:57", "Remove Group:59"}},
        /* a user of the access control screen: its properties, and the auditor's own actions */
        {1000028, 1051001, 0, {"default:GUI:31", "User Properties:31", "User Information:4", "Set Password:3",
                               "Reset Password:27", "Remove User:2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Offered(home.path(), c.view, c.type, c.status), c.offered)
            << "view " << c.view << " node " << c.type << " status " << c.status;
}

/* A client's table gets the one rule its own core plug-in serves, the backup screen's node of the
   client, once; none of the server's views; and an argument of another kind is refused. */
TEST(ViewMethods, AClientGetsOnlyTheBackupScreensClientNodeOnce) {
    hvtest::TempHome home;
    for (int run = 0; run < 2; run++) {
        hvtest::RunResult added = hvtest::RunProgram(hvtest::BuiltProgram("hvaddviewmethods"), {"--client"},
                                                     {{"HVHOME", home.path()}});
        EXPECT_EQ(added.status, 0) << added.err;
        EXPECT_EQ(added.out,
                  run == 0 ? "Added the default method of tree 1000000 node 2 (Core Plugin action 7)\n" : "");
        EXPECT_EQ(Rules(home.path()), std::vector<std::string>{"1000000, Default, Core Plugin, 7"});
    }
    hvtest::RunResult wrong =
        hvtest::RunProgram(hvtest::BuiltProgram("hvaddviewmethods"), {"--server"}, {{"HVHOME", home.path()}});
    EXPECT_EQ(wrong.status, 255);
    EXPECT_EQ(wrong.err, "Usage: hvaddviewmethods [--client]\n");
}

TEST(ViewMethods, AnUnreadableTableIsLeftAsItWas) {
    hvtest::TempHome home;
    home.write("pit/IconsAndMethods", "not a table");
    home.write("pit/InstalledPlugins", "not a list");
    hvtest::RunResult run = AddViewMethods(home.path());
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "hvaddviewmethods: the plug-in table could not be written\n");
    EXPECT_EQ(hvtest::ReadFile(home.file("pit/IconsAndMethods")), "not a table");
}

} // namespace
