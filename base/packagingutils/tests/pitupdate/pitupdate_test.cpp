// The table update tool run from a shell without a process manager: the usage text, the
// client form that finds no processes to join, an old table merged into the home's table (its
// plug-in and rules come across and the version moves on), and directories that hold no table,
// which leave the home's table byte for byte as it was.
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "hvtest.h"
#include "pitseed.h"

namespace {

const char kUsage[] = "Usage: hvpitupdate [<directory containing old pit> | -client clientname]\n";

hvpack::Package table(std::vector<hvpack::Plugin> plugins, std::vector<hvpack::Rule> rules) {
    hvpack::Package package;
    package.plugins = std::move(plugins);
    package.rules = std::move(rules);
    return package;
}

long versionOf(const std::string& dir) {
    return atol(hvtest::ReadFile(dir + "/version").c_str());
}

TEST(PitUpdate, WithoutADirectoryOrAClientNameThePlainUsageIsAllThereIs) {
    hvtest::TempHome home;
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-client"}, {"-client", ""}}) {
        hvtest::RunResult run = pitseed::Shell(home.path(), args);
        EXPECT_EQ(run.status, 255) << args.size();
        EXPECT_EQ(run.err, kUsage) << args.size();
        EXPECT_EQ(run.out, "") << args.size();
    }
}

TEST(PitUpdate, TheClientFormWithoutRunningProcessesSaysSo) {
    hvtest::TempHome home;
    hvtest::RunResult run = pitseed::Shell(home.path(), {"-client", "c"});
    EXPECT_EQ(run.err, "Failed to connect to Halvoren processes\n");
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "");
}

TEST(PitUpdate, AnOldTablesPluginAndItsRulesAreMergedIntoTheNewTable) {
    hvtest::TempHome home;
    hvtest::TempHome old;
    home.write("config/configure.cfg", "[Trace]\nTrace To File=true\n");
    ASSERT_TRUE(
        pitseed::SeedTable(old.path(), table({{100, "Alpha"}, {300, "Gamma"}},
                                             {{1, -1, "alpha", "Alpha", 1}, {4, -1, "gamma", "Gamma", 2}})));
    ASSERT_TRUE(pitseed::SeedTable(home.path(), table({{100, "Alpha"}}, {{1, -1, "alpha", "Alpha", 1}})));
    const std::string pit = home.file("pit");
    ASSERT_EQ(pitseed::PluginNames(pit), (std::vector<std::string>{"Alpha"}));
    const long before = versionOf(pit);
    ASSERT_GT(before, 0);
    /* the version is a time in seconds: let the clock pass it, so a new one shows */
    ASSERT_TRUE(hvtest::WaitFor([&] { return long(time(nullptr)) > before; }, std::chrono::seconds(5)));

    hvtest::RunResult run = pitseed::Shell(home.path(), {old.file("pit")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(pitseed::PluginNames(pit), (std::vector<std::string>{"Alpha", "Gamma"}));
    EXPECT_GT(versionOf(pit), before);
    EXPECT_NE(hvtest::ReadFile(home.file("trace/hvpitupdate.log")).find("PitAddInstalledPluginsAndMethods"),
              std::string::npos);
}

TEST(PitUpdate, ADirectoryWithoutATableFailsAndLeavesTheTableAsItWas) {
    hvtest::TempHome home;
    ASSERT_TRUE(pitseed::SeedTable(home.path(), table({{100, "Alpha"}}, {{1, -1, "alpha", "Alpha", 1}})));
    const std::string copy = home.file("before");
    ASSERT_EQ(hvtest::RunProgram("/bin/cp", {"-a", home.file("pit"), copy}).status, 0);
    home.write("empty/readme", "no table here\n");
    home.write("partial/version", "12345\n");
    EXPECT_EQ(pitseed::Shell(home.path(), {home.file("missing")}).err,
              "Cannot read directory '" + home.file("missing") + "': No such file or directory\n"
              "Failed to merge the plug-in information table in '" + home.file("missing") + "'\n");
    for (const std::string& dir : {home.file("missing"), home.file("empty"), home.file("partial")}) {
        hvtest::RunResult run = pitseed::Shell(home.path(), {dir});
        EXPECT_EQ(run.status, 255) << dir;
        EXPECT_EQ(run.out, "") << dir;
        /* a script learns which directory was refused */
        EXPECT_NE(run.err.find("Failed to merge the plug-in information table in '" + dir + "'\n"),
                  std::string::npos)
            << run.err;
        for (const char* file : {"IconsAndMethods", "InstalledPlugins", "version"})
            EXPECT_EQ(
                hvtest::RunProgram("/usr/bin/cmp", {copy + "/" + file, home.file("pit/") + file}).status, 0)
                << dir << " " << file;
    }
}

} // namespace
