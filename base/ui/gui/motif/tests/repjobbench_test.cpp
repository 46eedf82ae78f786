/* The report job editor on the GUI bench with the real reports plug-in and scheduler: key F3
   on the main window opens a "Reporting Job Editor" logged on to the default server, which
   asks the plug-in for its output types and job options and then shows its three permanent
   tabs and an option tab for each option screen the plug-in offers; F5 opens the "Reports"
   management screen on its Status tab; F4 opens the "Historic reports view", whose tabs are
   built once the plug-in has sent its output types. */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <sys/stat.h>

#include "core/objkinds.h"
#include "core/objwrappers.h" /* before avptest.h, which uses it */
#include "avptest.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "hvmachine.h"
#include "reportshome.h"

namespace {

const char kAdminPassword[] = "abcd";
const bool gSeedAdmin = hvtest::SeedAdminAtStart("HVTEST_REPJOBBENCH_SEED");

/* The component "Six" as the plug-in's template save stores a template. */
const char kSix[] = "%CLASS \"Templates\"\n%CONDITIONHITS \"1\"\n%FORMAT \"%name,%classname\"\n"
                    "%NICENAME \"Six\"\n%OUTPUTTYPE 1\n";

hvtest::GuiBenchOptions Options() {
    hvtest::GuiBenchOptions options;
    options.servers = {"testhost"};
    options.scheduler = true;
    options.programs = hvtest::ProgramStanza("Reports Producer", "bin/reports.sh");
    options.files = {
        {"config/privileges.cfg", hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg")},
        {"etc/machines.dat", "[testhost]\nHVVersion=7010\n"}};
    return options;
}

class RepJobBench : public ::testing::Test {
protected:
    void SetUp() override {
        bench_ = std::make_unique<hvtest::GuiBench>(Options());
        const hvtest::TempHome& home = bench_->machine().home;
        hvtest::PrepareReportsHome(home, "hvplgreport");
        home.write("reports/templates/six", kSix);
        mkdir(home.file("reports/output").c_str(), 0755);
        ASSERT_TRUE(avptest::SeedHome(home.path(), "HVTEST_REPJOBBENCH_SEED", kAdminPassword));
        ASSERT_TRUE(bench_->Start());
        ASSERT_TRUE(hvtest::LogOnThroughDialog(*bench_, "admin", kAdminPassword))
            << hvtest::TraceTextIn(home.path(), "hvguidisplay");
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return !(main_ = hvtest::MainWindowId(*bench_, "Reporting Job Editor")).empty(); }));
    }
    void TearDown() override {
        if (bench_ && HasFailure())
            bench_->x().Screenshot(std::string("repjobbench-failed-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    /* TabTitles - the titles of the editor's tab bar in the widget dump, or "" */
    std::string TabTitles() {
        for (const auto& [path, fields] : bench_->Take()) {
            if (path.find("Reporting Job Editor") == std::string::npos &&
                path.find("tabBar") == std::string::npos)
                continue;
            for (const std::string& field : fields)
                if (field.rfind("tab_titles=Components|", 0) == 0)
                    return field.substr(std::string("tab_titles=").size());
        }
        return "";
    }

    std::unique_ptr<hvtest::GuiBench> bench_;
    std::string main_;
};

TEST_F(RepJobBench, F3OpensAReportingJobEditorFilledFromTheReportsPlugin) {
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"key", "--window", main_, "F3"}));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::Xdo(*bench_, {"search", "--onlyvisible", "--name", "^Reporting Job Editor$"});
        },
        std::chrono::seconds(30)))
        << hvtest::TraceTextIn(bench_->machine().home.path(), "hvguidisplay");
    std::string titles;
    EXPECT_TRUE(hvtest::WaitFor([&] { return !(titles = TabTitles()).empty(); }, std::chrono::seconds(30)))
        << "the tabs are built once the plug-in gave its output types and job options";
    EXPECT_EQ(titles.rfind("Components|Header/footer|Schedule", 0), 0u) << titles;
    bench_->x().Screenshot("repjob-editor-open");
}

TEST_F(RepJobBench, F5OpensTheReportsScreenOnItsStatusTab) {
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"key", "--window", main_, "F5"}));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::Xdo(*bench_, {"search", "--onlyvisible", "--name", "^Reports$"});
        },
        std::chrono::seconds(30)))
        << hvtest::TraceTextIn(bench_->machine().home.path(), "hvguidisplay");
    EXPECT_TRUE(hvtest::WaitFor([&] {
        for (const auto& [path, fields] : bench_->Take())
            for (const std::string& field : fields)
                if (field == "tab_current=1" && path.find("tabBar") != std::string::npos) {
                    for (const std::string& other : fields)
                        if (other == "tab_titles=Status|Jobs")
                            return true;
                }
        return false;
    })) << "the Status tab is selected";
    bench_->x().Screenshot("repman-open");
}

TEST_F(RepJobBench, F4OpensTheHistoricReportsScreenBuiltFromThePluginsOutputTypes) {
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"key", "--window", main_, "F4"}));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::Xdo(*bench_, {"search", "--onlyvisible", "--name", "^Historic reports view$"});
        },
        std::chrono::seconds(30)))
        << hvtest::TraceTextIn(bench_->machine().home.path(), "hvguidisplay");
    EXPECT_TRUE(hvtest::WaitFor([&] {
        for (const auto& [path, fields] : bench_->Take())
            for (const std::string& field : fields)
                if (field == "tab_titles=Components|Header/footer")
                    return true;
        return false;
    })) << hvtest::TraceTextIn(bench_->machine().home.path(), "hvguidisplay");
    bench_->x().Screenshot("rephist-open");
}

} // namespace
