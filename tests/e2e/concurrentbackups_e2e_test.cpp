// Twenty backups of twenty trees submitted at once through the backup driver, on the real
// programs of a one-machine server. The schedule manager runs a backup while no other active
// job holds the index it needs (the same client and selection set) and fails the others at
// once with the index conflict in their own job log; every driver ends, saying which. Each
// driver's run of the data plug-in is kept apart from the others', so that each completed
// backup holds its own tree and restores equal to it under `diff -r`.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2emachine.h"
#include "hvtest.h"

namespace {

namespace fs = std::filesystem;

struct RoleHook {
    RoleHook() { e2etest::SeedDriveRole(); }
};
RoleHook gRoleHook;

using e2etest::Lines;

constexpr int kBackups = 20;
const std::string kConflict = "Index conflict: An index needed for this job is in use by another active job";

/* A small tree of its own: the number in its names and in its bytes. */
void makeTree(const std::string& root, int n) {
    fs::create_directories(root + "/sub " + std::to_string(n));
    std::string bytes;
    for (int i = 0; i < 400 + 50 * n; ++i)
        bytes += "tree " + std::to_string(n) + " line " + std::to_string(i) + "\n";
    hvtest::WriteFile(root + "/file", bytes);
    hvtest::WriteFile(root + "/sub " + std::to_string(n) + "/only in " + std::to_string(n),
                      std::to_string(n));
}

std::string lineWith(const std::string& out, const std::string& prefix) {
    for (const std::string& l : Lines(out))
        if (l.compare(0, prefix.size(), prefix) == 0)
            return l;
    return "";
}

TEST(ConcurrentBackups, AllEndEachInItsOwnLogAndEachCompletedOneRestoresItsOwnTree) {
    e2etest::Server server;
    ASSERT_TRUE(server.Seeded());
    std::vector<std::string> trees, outs;
    for (int n = 0; n < kBackups; ++n) {
        trees.push_back(server.home().file("tree " + std::to_string(n)));
        outs.push_back(server.home().file("load " + std::to_string(n) + ".out"));
        makeTree(trees.back(), n);
    }
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();

    setenv("HV_DRIVER_SECONDS", "150", 1);
    e2etest::Children drivers; /* stopped by pid however the test ends */
    auto start = [&](int n) {
        drivers.pids.push_back(hvtest::StartProgram(hvtest::BuiltProgram("hvbackupdriver"),
                                                    {"backup", "Load " + std::to_string(n), trees[n]},
                                                    outs[n]));
    };
    /* The first one submitted a moment ahead, so that the others are set up while its
     * plug-in is on its way: a plug-in given the steps of another driver would show in the
     * restore of the first backup. */
    start(0);
    ASSERT_TRUE(hvtest::WaitFor([&] { return !lineWith(hvtest::ReadFile(outs[0]), "job ").empty(); },
                                std::chrono::seconds(60)))
        << hvtest::ReadFile(outs[0]) << server.Traces();
    for (int n = 1; n < kBackups; ++n)
        start(n);
    unsetenv("HV_DRIVER_SECONDS");
    std::vector<int> status;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    for (int pid : drivers.pids)
        status.push_back(hvtest::WaitExit(pid, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   deadline - std::chrono::steady_clock::now())));
    drivers.pids.clear();

    std::vector<int> completed;
    for (int n = 0; n < kBackups; ++n) {
        const std::string said = hvtest::ReadFile(outs[n]);
        const std::string ended = lineWith(said, "status ");
        if (ended == "status Backup Completed") {
            EXPECT_EQ(status[n], 0) << said;
            completed.push_back(n);
            continue;
        }
        /* the reason, as the schedule manager logged it in the job's own session */
        EXPECT_EQ(ended, "status " + kConflict) << "Load " << n << ":\n" << said << server.Traces();
        EXPECT_EQ(lineWith(said, "log 100564 "), "log 100564 " + kConflict) << said;
        EXPECT_EQ(status[n], 1) << said;
    }
    ASSERT_FALSE(completed.empty()) << server.Traces();

    for (int n : completed) {
        const std::string restored = server.home().file("restored " + std::to_string(n));
        hvtest::RunResult restore =
            server.Drive({"restore", "Restore " + std::to_string(n), "Load " + std::to_string(n), restored});
        ASSERT_EQ(restore.status, 0) << restore.out << restore.err << server.Traces();
        hvtest::RunResult diff = hvtest::RunProgram("/usr/bin/diff", {"-r", trees[n], restored});
        EXPECT_EQ(diff.status, 0) << "Load " << n << ": " << diff.out << diff.err;
        fs::remove_all(restored);
    }
}

} // namespace
