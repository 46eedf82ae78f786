// The installation step that gives the backup screen's trees their default methods, run from a
// shell on a new home and on one whose table already holds a plug-in and a default method of
// one of those nodes: each rule is added once, beside what the table holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "pitseed.h"
#include "freshinstall.h"

namespace {

/* Rules - "tree, node, label, service, action" for each method rule of the home's table */
std::vector<std::string> Rules(const std::string& home) {
    // The child cannot hand a vector back across the process boundary, so it writes one line for
    // each rule to this file and the parent reads it after the child has exited. Every call
    // truncates the file, so a test can call Rules again after a second run.
    const std::string out = home + "/rules.txt";
    int pid = hvtest::StartChild([home, out] {
        // Set in the child before the context is initialized, so the objects are read under this
        // home while the test process keeps its own environment.
        setenv("HVHOME", home.c_str(), 1);
        if (!ContextInitialize())
            return 2;
        void* read = nullptr;
        if (!PlgInstallReadObjectFile(&read, (home + "/pit/IconsAndMethods").c_str(), PIT_ICONS_AND_METHODS_MAGIC,
                                      PIT_ICONS_AND_METHODS_FORMAT))
            return 3;
        auto* table = static_cast<PitIconsAndMethodsO*>(read);
        std::ofstream rules(out, std::ios::trunc);
        // The conversion comes before the loop because the loop casts every item to
        // PitMethodRuleExtO without checking its kind. A table with no method rules, or one whose
        // conversion fails, leaves the file empty: the result is then an empty vector, not
        // "unreadable".
        if (table->methodRules != nullptr && PitConvertMethodsToNewFormat(&table->methodRules))
            for (ListNodeO* n = table->methodRules->first; n != nullptr; n = n->next) {
                auto* r = static_cast<PitMethodRuleExtO*>(n->item);
                // A null label or service is written as an empty field, so each line keeps its
                // five fields. For example, node type 1000000 with qualifier 2 gives "1000000, 2,
                // Default, Core Plugin, 7".
                rules << r->nodeType << ", " << r->qualifier1 << ", " << (r->label ? r->label : "") << ", "
                      << (r->service ? r->service : "") << ", " << r->action << "\n";
            }
        ObjRelease(&table);
        return 0;
    });
    std::vector<std::string> result;
    // Exit codes 2 and 3 both end here. The single word matches no rule line, so a failed read
    // cannot pass for a table without rules.
    if (hvtest::WaitExit(pid) != 0)
        return {"unreadable"};
    std::istringstream in(hvtest::ReadFile(out));
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// The program path is passed as $0 and quoted, so a path with spaces stays one word. With exec the
// program replaces the shell, and the status is its own.
hvtest::RunResult Install(const std::string& home) {
    return hvtest::RunProgram("/bin/sh", {"-c", "exec \"$0\"", hvtest::BuiltProgram("hvaddviewmethods")},
                              {{"HVHOME", home}});
}

// The order counts, since whole vectors are compared. A tree and node may appear twice under
// different labels: 1000001 with node 2 has both a Default and a Search rule.
const std::vector<std::string> kServerRules{"1000006, -1, Default, Schedule Manager, 3",
                                          "1000008, -1, Default, Schedule Manager, 1",
                                          "1000000, 1, Default, Core Plugin, 3", "1000000, 2, Default, Core Plugin, 7",
                                          "1000004, 1, Default, Media Manager, 7",
                                          "1000022, 1, Default, Media Manager, 7",
                                          "1000005, 1, Default, Media Manager, 1",
                                          "1000013, 1, Default, Media Manager, 21",
                                          "1000020, 1, Default, Media Manager, 50",
                                          "1000036, -1, Default, Schedule Manager, 11",
                                          "1000037, -1, Default, Schedule Manager, 11",
                                          "1000038, -1, Default, Schedule Manager, 11",
                                          "1000051, -1, Default, Schedule Manager, 3",
                                          "1000001, 1, Default, Media Manager, 30",
                                          "1000001, 2, Default, Media Manager, 30",
                                          "1000001, 3, Default, Media Manager, 30",
                                          "1000001, 1008002, Default, Media Manager, 30",
                                          "1000001, 1008003, Default, Media Manager, 30",
                                          "1000001, 1008001, Default, Database Browser, 5",
                                          "1000001, 2, Search, GUI, 18",
                                          "1000001, 3, Search, GUI, 18",
                                          "1000001, 1008002, Search, GUI, 18",
                                          "1000001, 1008003, Search, GUI, 18",
                                          "1000001, 1008001, Search, GUI, 18",
                                          "1000017, 1, Default, Core Plugin, 3"};

/* TreeRules - the server's own rules, then the report screens', the rows' and nodes', the clients'
   and the administration screens' */
std::vector<std::string> TreeRules() {
    // A copy, so the shared list stays as it is; the groups are appended in the order the table
    // must hold them.
    std::vector<std::string> rules = kServerRules;
    rules.insert(rules.end(), kReportsRules.begin(), kReportsRules.end());
    rules.insert(rules.end(), kRowRules.begin(), kRowRules.end());
    rules.insert(rules.end(), kClientRules.begin(), kClientRules.end());
    rules.insert(rules.end(), kAdminViewRules.begin(), kAdminViewRules.end());
    return rules;
}

TEST(TreeMethods, ANewHomeGetsTheTreesRulesBesideTheViewsOnceAndASecondRunChangesNothing) {
    hvtest::TempHome home;
    hvtest::RunResult first = Install(home.path());
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, kFreshInstallOutput);
    EXPECT_EQ(Rules(home.path()), TreeRules());
    const std::string version = hvtest::ReadFile(home.file("pit/version"));
    hvtest::RunResult second = Install(home.path());
    EXPECT_EQ(second.status, 0) << second.err;
    // The step prints a line for what it adds, so empty output means the second run found nothing
    // missing.
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(Rules(home.path()), TreeRules());
    EXPECT_EQ(hvtest::ReadFile(home.file("pit/version")), version) << "the table is not rewritten";
}

TEST(TreeMethods, AnInstalledTableKeepsItsPluginItsRulesAndItsOwnDefaultOfANode) {
    hvtest::TempHome home;
    // The seeded rule for tree 1000000, node 2 collides with the step's own "Core Plugin, 7"; the
    // one for node 1050000 collides with none.
    hvpack::Package package;
    package.plugins = {{1050000, "Data Plugin"}};
    package.table = true;
    package.iconRules = {{1050000, -1, -1, -1, 1}};
    package.rules = {{1000000, 2, "Default", "Data Plugin", 9}, {1000000, 1050000, "Default", "Data Plugin", 1}};
    ASSERT_TRUE(pitseed::SeedTable(home.path(), package));
    hvtest::RunResult run = Install(home.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("tree 1000000 node 2"), std::string::npos) << run.out;
    const std::vector<std::string> rules = Rules(home.path());
    // Only presence is checked, not position. The first two lines come from the seeded table; the
    // last two are added by the step, which shows that one node already taken does not stop the
    // others.
    for (const char* kept :
         {"1000000, 2, Default, Data Plugin, 9", "1000000, 1050000, Default, Data Plugin, 1",
          "1000000, 1, Default, Core Plugin, 3", "1000004, 1, Default, Media Manager, 7"})
        EXPECT_NE(std::find(rules.begin(), rules.end(), kept), rules.end()) << kept;
    // Finding the plug-in's rule is not enough: a second default for the same node could stand
    // beside it, so the step's own must be absent.
    EXPECT_EQ(std::find(rules.begin(), rules.end(), "1000000, 2, Default, Core Plugin, 7"), rules.end());
    // The step adds method rules but registers no plug-in, so the list still has its one name.
    EXPECT_EQ(pitseed::PluginNames(home.file("pit")), std::vector<std::string>{"Data Plugin"});
}

} // namespace
