// The installation step that gives the scheduler's job views their default methods, run from a
// shell on a home without a table, on one whose table already has a default method for one of
// the views and another plug-in's rules, and a second time: it adds what is missing, keeps what
// is there and never adds a rule twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/objbase.h"
#include "core/objkinds.h"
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
    EXPECT_EQ(run.out.find("view 1000006"), std::string::npos) << run.out;
    const std::vector<std::string> rules = Rules(home.path());
    for (const char* kept : {"1000008, Default, Schedule Manager, 1", "1000006, Default, Alpha, 7", "1, alpha, Alpha, 1"})
        EXPECT_NE(std::find(rules.begin(), rules.end(), kept), rules.end()) << kept;
    EXPECT_EQ(std::find(rules.begin(), rules.end(), "1000006, Default, Schedule Manager, 3"), rules.end());
    EXPECT_EQ(pitseed::PluginNames(home.file("pit")), std::vector<std::string>{"Alpha"});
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
