// The report tool's output directories stay below the reports directory's "output": an
// operator's name of more than one path component, and a "Reports Producer" whose reply names
// a directory outside it, remove and write nothing (find agrees before and after), and an
// existing link in "output" is removed as a link, never followed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hvreportkit.h"
#include "privseed.h"

namespace {

namespace fs = std::filesystem;

const char kRefused[] = "Internal error deriving path of output directory\n";

std::string find(const std::string& directory) {
    return hvtest::RunProgram("/bin/sh", {"-c", "find '" + directory + "' | sort"}).out;
}

class ForgedProducer : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<hvreportkit::Server>("hvreport_forgedproducer");
        ASSERT_TRUE(hvtest::seed(server_->home().path()));
        ASSERT_TRUE(server_->machine->Start()) << server_->machine->TraceText();
        ASSERT_TRUE(hvtest::AuditorStarted(server_->home().path()));
        const hvtest::TempHome& home = server_->home();
        home.write("mine", "%CLASS \"Templates\"\n%OUTPUTTYPE 0\n%FORMAT \"%name\"\n");
        /* what a name climbing out of "output" would reach */
        home.write("reports/x/output.txt", "not the report\n");
        home.write("reports/outside/keep", "kept\n");
    }
    void TearDown() override {
        if (server_ != nullptr)
            server_->machine->Shutdown();
    }
    hvtest::RunResult run(const std::string& command) const {
        return server_->run(command, "admin", hvtest::kAdminPassword);
    }

    std::unique_ptr<hvreportkit::Server> server_;
};

TEST_F(ForgedProducer, NamesOutsideTheOutputDirectoryRemoveAndWriteNothing) {
    struct Case {
        std::string command;
        std::string replyDirectory; /* what the producer names */
    };
    const std::vector<Case> cases = {
        {"hvreport -templatefile mine -outputdir ../x", "t1"},
        {"hvreport -templatefile mine -outputdir a/b", "t1"},
        {"hvreport -templatefile mine -outputdir ..", "t1"},
        {"hvreport -templatefile mine", "../x"},
        {"hvreport -templatefile mine", ".."},
        {"hvreport -templatefile mine", "x/../../x"},
    };
    const std::string reports = server_->file("reports");
    const std::string before = find(reports);
    for (const Case& c : cases) {
        hvtest::WriteFile(server_->file("forged.dir"), c.replyDirectory + "\n");
        hvtest::RunResult r = run(c.command);
        EXPECT_EQ(r.err, kRefused) << c.command << " / " << c.replyDirectory;
        EXPECT_EQ(r.out, "") << c.command << " / " << c.replyDirectory;
        EXPECT_EQ(r.status, 1) << c.command << " / " << c.replyDirectory;
        EXPECT_EQ(find(reports), before) << c.command << " / " << c.replyDirectory;
    }
    EXPECT_EQ(hvtest::ReadFile(server_->file("reports/x/output.txt")), "not the report\n");
}

TEST_F(ForgedProducer, AnExistingLinkIsRemovedWithoutFollowingIt) {
    const std::string link = server_->output() + "/lnk";
    ASSERT_EQ(symlink("../outside", link.c_str()), 0);
    hvtest::WriteFile(server_->file("forged.dir"), "../outside\n");
    hvtest::RunResult r = run("hvreport -templatefile mine -outputdir lnk");
    EXPECT_EQ(r.err, kRefused);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_EQ(hvtest::ReadFile(server_->file("reports/outside/keep")), "kept\n");
}

} // namespace
