/*
 * Tests of the shared-memory block as a process started by the process manager finds
 * it: the block's size (ipcs), the offsets of the time area and the progress buffer, the
 * room of the progress buffer and of the slot's trace ring, and the process table a
 * viewer attaches (its count and the process manager's own handle), for the default
 * sizes and for procmgr.cfg [process table] settings; semaphore sets that go with their
 * process; progress buffers a viewer attaches, which keep a dead process's entry until the
 * viewer gives them back, and the death notice of such a process, answered at once.
 */
#include <stdio.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <utility>

#include <gtest/gtest.h>

#include "pmgr_roles.h"

namespace {

using hvtest::Machine;

TEST(PmgrTable, LayoutSeenByAProcessForEachConfiguration) {
    ASSERT_TRUE(pmroles::HaveComms()) << "hvcmgr is not built";
    struct Case {
        std::string table; /* [process table] keys */
        long blockSize;
        long timeArea, progressOffset, progressRoom, ringCapacity, slots;
    } cases[] = {
        /* Defaults: P 1024, D 7296, M 67. */
        {"", 512000, 488832, 488880, 1016, 7176, 67},
        /* A progress size of 1000 is rounded up to 1008. */
        {"progress buffer size=1000\n", 512000, 488832, 488880, 1000, 7176, 67},
        /* D = (3000 + 135) rounded down to 16 = 3120; M = (300000 - 20480 - 48) / 3120 = 89. */
        {"shared memory size=300000\ntrace buffer size=3000\n", 300000, 277680, 277728, 1016, 3000, 89},
    };
    for (const Case& c : cases) {
        Machine m(pmroles::Options("[process table]\n" + c.table + "\n" + pmroles::sodStanza("P", 1, true),
                                   pmroles::program("P", "probe")));
        ASSERT_TRUE(m.IpcReady());
        ASSERT_TRUE(pmroles::StartUp(m, "P ready")) << c.table << pmroles::RolesLog(m);
        EXPECT_EQ(pmroles::Segments(), (std::vector<long>{c.blockSize, 4 + 16 * c.slots})) << c.table;
        std::ostringstream expected;
        expected << "P layout " << c.timeArea << " " << c.progressOffset << " " << c.progressRoom << " "
                 << c.ringCapacity << " " << c.slots << " 1 3 0 " << m.PmgrPid();
        EXPECT_TRUE(pmroles::HasFact(m, expected.str())) << "expected " << expected.str() << "\n"
                                                         << pmroles::RolesLog(m);
    }
}

TEST(PmgrTable, RegisteredSemaphoreSetsGoWithTheirProcess) {
    Machine m(pmroles::Options(pmroles::sodStanza("S", 1, true), pmroles::program("S", "sem")));
    REQUIRE_MACHINE(m);
    ASSERT_TRUE(pmroles::StartUp(m, "S ready"));
    int kept = -1, dropped = -1, pid = -1;
    for (const std::string& line : pmroles::Facts(m.home.path()))
        sscanf(line.c_str(), "S sem %d %d %d", &kept, &dropped, &pid);
    ASSERT_GE(kept, 0);
    ASSERT_GE(dropped, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    struct semid_ds ds {};
    EXPECT_TRUE(hvtest::WaitFor([&] { return semctl(kept, 0, IPC_STAT, &ds) == -1; }))
        << "the registered set outlived its process";
    /* Registered twice, withdrawn once: no entry was left to remove it. */
    EXPECT_EQ(semctl(dropped, 0, IPC_STAT, &ds), 0);
}

/* handleOf - {state, real pid} of the handle holding the process id in the shared handle
 * table (the segment of 4 + 16 * 67 bytes), {-1, -1} when no handle holds it */
std::pair<int, int> handleOf(int32_t id) {
    hvtest::RunResult r =
        hvtest::RunProgram("/bin/sh", {"-c", "ipcs -m | awk '$1 ~ /^0x/ && $5 == 1076 {print $2}'"});
    std::pair<int, int> found{-1, -1};
    void* at = r.out.empty() ? reinterpret_cast<void*>(-1) : shmat(atoi(r.out.c_str()), nullptr, SHM_RDONLY);
    if (at == reinterpret_cast<void*>(-1))
        return found;
    const auto* table = static_cast<const char*>(at);
    for (int h = 0; h < int32_t(hv::GetLe32(table)) && h < 67; h++)
        if (int32_t(hv::GetLe32(table + 4 + 16 * h)) == id)
            found = {int32_t(hv::GetLe32(table + 8 + 16 * h)), int32_t(hv::GetLe32(table + 16 + 16 * h))};
    shmdt(at);
    return found;
}

TEST(PmgrTable, AViewerKeepsADeadProcessUntilItGivesItsProgressBack) {
    /* P (id 100) has a progress buffer; V (101) attaches to it, to an unknown process and
     * to itself, which has none. */
    Machine m(pmroles::Options(pmroles::sodStanza("P", 1, true) + pmroles::sodStanza("V", 2, true),
                               pmroles::program("P", "probe") + pmroles::program("V", "viewer")));
    REQUIRE_MACHINE(m);
    ASSERT_TRUE(pmroles::StartUp(m, "V ready")) << pmroles::RolesLog(m);
    long timeArea = 0, progress = 0;
    for (const std::string& line : pmroles::FactsStarting(m, "P layout "))
        sscanf(line.c_str(), "P layout %ld %ld", &timeArea, &progress);
    ASSERT_GT(progress, 0);
    EXPECT_EQ(pmroles::FactsStarting(m, "V attach"),
              (std::vector<std::string>{"V attach worker 1 " + std::to_string(progress),
                                        "V attach unknown 0 0", "V attach itself 0 0"}));
    auto [state, pid] = handleOf(100);
    ASSERT_GT(pid, 0) << "no handle for P";
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    /* Dead, but its viewer still reads its buffer: the entry stays as a Zombie. */
    EXPECT_TRUE(hvtest::WaitFor([&] { return handleOf(100).first == PROC_STATE_ZOMBIE; }))
        << "state " << handleOf(100).first;
    m.home.write("go-V", "");
    ASSERT_TRUE(hvtest::WaitFor([&] { return pmroles::HasFact(m, "V detached"); }, std::chrono::seconds(40)));
    /* its death notices went out when it died: one asked for later is answered at once */
    EXPECT_TRUE(pmroles::HasFact(m, "V told of the death")) << pmroles::RolesLog(m);
    EXPECT_EQ(handleOf(100), (std::pair<int, int>{-1, -1})) << "the handle outlived the last viewer";
}

} // namespace
