/*
 * Tests of the shared-memory block as a process started by the process manager finds
 * it: the block's size (ipcs), the offsets of the time area and the progress buffer, the
 * room of the progress buffer and of the slot's trace ring, and the process table a
 * viewer attaches (its count and the process manager's own handle), for the default
 * sizes and for procmgr.cfg [process table] settings.
 */
#include <stdio.h>
#include <sys/sem.h>

#include <gtest/gtest.h>

#include "pmgr_machine.h"

namespace {

using pmtest::Machine;

TEST(PmgrTable, LayoutSeenByAProcessForEachConfiguration) {
    if (!Machine::haveComms())
        GTEST_SKIP() << "hvcmgr is not built";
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
        Machine m("[process table]\n" + c.table + "\n" + pmtest::sodStanza("P", 1, true),
                  pmtest::program("P", "probe"));
        ASSERT_TRUE(m.ipcReady());
        ASSERT_TRUE(m.startUp("P ready")) << c.table << hvtest::ReadFile(m.rolesLog());
        EXPECT_EQ(m.segments(), (std::vector<long>{c.blockSize, 4 + 16 * c.slots})) << c.table;
        std::ostringstream expected;
        expected << "P layout " << c.timeArea << " " << c.progressOffset << " " << c.progressRoom << " "
                 << c.ringCapacity << " " << c.slots << " 1 3 0 " << m.pmgrPid();
        EXPECT_TRUE(m.hasFact(expected.str())) << "expected " << expected.str() << "\n"
                                               << hvtest::ReadFile(m.rolesLog());
    }
}

TEST(PmgrTable, RegisteredSemaphoreSetsGoWithTheirProcess) {
    Machine m(pmtest::sodStanza("S", 1, true), pmtest::program("S", "sem"));
    REQUIRE_MACHINE(m);
    ASSERT_TRUE(m.startUp("S ready"));
    int kept = -1, dropped = -1, pid = -1;
    for (const std::string& line : pmtest::lines(m.rolesLog()))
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

} // namespace
