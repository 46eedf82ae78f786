/* The job management screen on the GUI bench with the real scheduler: key j opens "Halvoren
   Job Management", logged on to the default server, whose machines.dat stanza decides whether
   the filter button shows and View Filters can be chosen. */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/objwrappers.h" /* before avptest.h, which uses it */
#include "avptest.h"
#include "guibench.h"
#include "guibenchsteps.h"

namespace {

const char kAdminPassword[] = "abcd";
const char kLogon[] = ".JB_jobShell.form.JB_botForm.JB_logonNameFrame.JB_logonNameLabel";
const char kFilterButton[] = ".JB_jobShell.form.toolbarFrame.form1.JB_toolFilter";
const char kFilterItem[] = ".JB_jobShell.form.JB_menuBar.popup_menu.menu.JB_menuFilterButton";

/* Started with HVTEST_JOBBENCH_SEED naming a password, this program gives the admin of
   $HVHOME's users.bin that password and ends. */
struct SeedAdmin {
    SeedAdmin() {
        const char* password = getenv("HVTEST_JOBBENCH_SEED");
        if (password == nullptr)
            return;
        if (!ContextInitialize() || !AudLoadUsers())
            _exit(20);
        std::string form = avptest::BoxForm(password, "admin");
        _exit(AudSetUserPassword(nullptr, 1, nullptr, form.c_str(), form.c_str()) ? 0 : 21);
    }
};
SeedAdmin gSeedAdmin;

/* Options - the bench with the scheduler, the server's stanza naming its version */
hvtest::GuiBenchOptions Options(int32_t version) {
    hvtest::GuiBenchOptions options;
    options.servers = {"testhost"};
    options.scheduler = true;
    options.files = {
        {"config/privileges.cfg", hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg")},
        {"etc/machines.dat", "[testhost]\nHVVersion=" + std::to_string(version) + "\n"}};
    return options;
}

template <int32_t Version> class JobBench : public ::testing::Test {
protected:
    void SetUp() override {
        bench_ = std::make_unique<hvtest::GuiBench>(Options(Version));
        ASSERT_TRUE(avptest::SeedHome(bench_->machine().home.path(), "HVTEST_JOBBENCH_SEED", kAdminPassword));
        ASSERT_TRUE(bench_->Start());
        ASSERT_TRUE(hvtest::LogOnThroughDialog(*bench_, "admin", kAdminPassword))
            << hvtest::TraceTextIn(bench_->machine().home.path(), "hvguidisplay");
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return !(main_ = hvtest::MainWindowId(*bench_, "Halvoren Job Management")).empty(); }));
    }
    void TearDown() override {
        if (bench_ && HasFailure())
            bench_->x().Screenshot(std::string("jobbench-failed-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::unique_ptr<hvtest::GuiBench> bench_;
    std::string main_;
};
using JobBench6049 = JobBench<6049>;
using JobBench6050 = JobBench<6050>;

/* FiltersOffered - key j, the screen logged on, its filter controls as the version says */
void FiltersOffered(hvtest::GuiBench& bench, const std::string& main, bool offered) {
    ASSERT_TRUE(hvtest::Xdo(bench, {"key", "--window", main, "j"}));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::Xdo(bench, {"search", "--onlyvisible", "--name", "^Halvoren Job Management$"});
        },
        std::chrono::seconds(20)));
    ASSERT_TRUE(hvtest::WaitFor([&] { return bench.Has(bench.Take(), kLogon, "label=Logon : admin"); }))
        << "the screen logs on to the default server";
    /* Dump fields: 3 the map state, 4 the sensitivity. */
    EXPECT_TRUE(hvtest::WaitFor([&] {
        hvtest::GuiDump dump = bench.Take();
        return dump.count(kFilterButton) == 1 && dump.count(kFilterItem) == 1 &&
               dump[kFilterButton][3] == (offered ? "viewable" : "unmapped") &&
               dump[kFilterItem][4] == (offered ? "1" : "0");
    })) << (offered ? "shown" : "hidden");
    bench.x().Screenshot(offered ? "jobmgmt-filters-6050" : "jobmgmt-filters-6049");
}

TEST_F(JobBench6049, AServerOfVersion6049HidesTheFilterButtonAndGreysViewFilters) {
    FiltersOffered(*bench_, main_, false);
}

TEST_F(JobBench6050, AServerOfVersion6050ShowsTheFilterButtonAndViewFilters) {
    FiltersOffered(*bench_, main_, true);
}

} // namespace
