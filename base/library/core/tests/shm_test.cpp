// Shared memory: segments made under the process's key indexes in turn, as ipcs -m shows them
// (keys judged by python3 from stat of the program file, and by ftok; modes that let no other user
// write), removal by ShmFree and by the release of the context, attach and detach, the
// guarded copy from a vanished segment, clearing of left-over segments in the process
// manager, and the memory and object counters mirrored into the process's slot.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/sig.h"
#include "core/shm.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"

namespace {

using hvtest::Traced;

/* Removes, however the test ends, every segment it made. */
struct SegmentGuard {
    std::vector<int> ids;
    ~SegmentGuard() {
        for (int id : ids)
            shmctl(id, IPC_RMID, nullptr);
    }
};

bool exists(int id) {
    struct shmid_ds status {};
    return shmctl(id, IPC_STAT, &status) == 0;
}

/* ruleKey - as "0x%08x", the key python3 makes by the rule from stat of the file; the
 * script fails when the system library's ftok disagrees */
std::string ruleKey(const std::string& path, int index) {
    const char* script = "import ctypes, os, sys\n"
                         "path, index = sys.argv[1], int(sys.argv[2])\n"
                         "s = os.stat(path)\n"
                         "key = index << 24 | (s.st_dev & 0xff) << 16 | (s.st_ino & 0xffff)\n"
                         "assert key == ctypes.CDLL(None).ftok(path.encode(), index) & 0xffffffff\n"
                         "print('0x%08x' % key, end='')\n";
    hvtest::RunResult r =
        hvtest::RunProgram("/usr/bin/env", {"python3", "-c", script, path, std::to_string(index)});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

/* The ipcs -m row of the id: key, shmid, owner, perms, bytes, nattch. */
std::vector<std::string> ipcsRow(int id) {
    hvtest::RunResult r = hvtest::RunProgram("/usr/bin/ipcs", {"-m"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string w; words >> w;)
            row.push_back(w);
        if (row.size() >= 6 && row[1] == std::to_string(id))
            return row;
    }
    return {};
}

int32_t counterAt(const void* slot, int offset) {
    const auto* p = static_cast<const unsigned char*>(slot) + offset;
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

class Shm : public hvtest::CoreTest {
protected:
    Shm() { traceLevel_ = TRACE_LIBVERBOSE; }
    void SetUp() override {
        home.write("config/programs.cfg", "[Process Manager]\nunix=bin/hvpmgr\n");
        home.write("bin/hvpmgr", "program");
        hvtest::CoreTest::SetUp();
    }
    void TearDown() override {
        gtHvContext.process.slot = nullptr;
        gtHvContext.process.processId = 0;
        for (int id : guard.ids) {
            int32_t freed = id;
            ShmFree(&freed); /* the records go with the segments */
        }
        hvtest::CoreTest::TearDown();
    }
    /* allocate - ShmAllocate, the id kept for removal */
    int32_t allocate(int32_t size) {
        int32_t id = -1;
        EXPECT_EQ(ShmAllocate(&id, size), 1);
        guard.ids.push_back(id);
        return id;
    }
    std::string program() const { return home.file("bin/hvpmgr"); }

    hvtest::TempHome home;
    SegmentGuard guard;
};

TEST_F(Shm, SegmentsTakeTheKeyIndexesInTurnAsIpcsShows) {
    int32_t first = allocate(4096);
    int32_t second = allocate(10000);
    gtHvContext.process.processId = 1; /* the process manager: its segments are read by viewers */
    int32_t third = allocate(512000);

    struct Expected {
        int32_t id;
        int index;
        const char* perms;
        const char* bytes;
    } table[] = {{first, 0, "600", "4096"}, {second, 1, "600", "10000"}, {third, 2, "644", "512000"}};
    for (const Expected& e : table) {
        SCOPED_TRACE(e.index);
        std::vector<std::string> row = ipcsRow(e.id);
        ASSERT_FALSE(row.empty());
        EXPECT_EQ(row[0], ruleKey(program(), e.index));
        EXPECT_EQ(row[3], e.perms);
        EXPECT_EQ(row[4], e.bytes);
        EXPECT_EQ(row[5], "0") << "a new segment is not attached";
    }
}

TEST_F(Shm, AllocationFailuresAreRefusedAndTraced) {
    int32_t id = 5;
    EXPECT_EQ(ShmAllocate(nullptr, 4096), 0);
    EXPECT_EQ(ShmAllocate(&id, 0), 0);
    EXPECT_EQ(id, 5);

    /* Someone else holds the key of index 0. */
    key_t key = ftok(program().c_str(), 0);
    int foreign = shmget(key, 4096, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_NE(foreign, -1);
    guard.ids.push_back(foreign);
    EXPECT_EQ(ShmAllocate(&id, 4096), 0);
    EXPECT_TRUE(Traced("failed to get 4096 byes of shared memory: (17) File exists"));
    EXPECT_EQ(id, 5);

    /* The index was used up; the next call takes index 1. */
    int32_t next = allocate(4096);
    EXPECT_EQ(ipcsRow(next).at(0), ruleKey(program(), 1));
}

TEST_F(Shm, FreeRemovesTheSegmentAndClearsTheId) {
    int32_t id = allocate(4096);
    int32_t kept = id;
    ShmFree(&id);
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(exists(kept));
    ShmFree(&id); /* nothing left to free */
    ShmFree(nullptr);
    EXPECT_EQ(static_cast<ListO*>(gtHvContext.sharedMemory.segments)->count, 0);
}

TEST_F(Shm, AttachDetachAndTheGuardedCopy) {
    int32_t id = allocate(8192);
    void* writable = SHM_NO_ADDRESS;
    void* readable = SHM_NO_ADDRESS;
    ASSERT_EQ(ShmAttach(&writable, id), 1);
    ASSERT_EQ(ShmAttachReadOnly(&readable, id), 1);
    EXPECT_EQ(ipcsRow(id).at(5), "2");
    memcpy(writable, "slot text", 10);

    char copy[10] = {};
    ASSERT_EQ(ShmCopy(copy, readable, sizeof copy), 1);
    EXPECT_STREQ(copy, "slot text");

    void* gone = readable;
    EXPECT_EQ(ShmDetach(&readable), 1);
    EXPECT_EQ(readable, SHM_NO_ADDRESS);
    EXPECT_EQ(ShmDetach(&readable), 0) << "detached twice";

    SigHandlerT before = SigGet(SIGSEGV);
    char after[10] = {};
    EXPECT_EQ(ShmCopy(after, gone, sizeof after), 0) << "the source vanished";
    EXPECT_EQ(SigGet(SIGSEGV), before) << "the former binding is back";
    EXPECT_EQ(ShmCopy(after, writable, sizeof after), 1) << "the process goes on";

    EXPECT_EQ(ShmDetach(&writable), 1);
    void* none = SHM_NO_ADDRESS;
    EXPECT_EQ(ShmAttach(&none, -1), 0);
    EXPECT_EQ(ShmAttach(nullptr, id), 0);
    EXPECT_EQ(ShmAttachReadOnly(&none, -1), 0);
    EXPECT_EQ(ShmDetach(nullptr), 0);
    EXPECT_EQ(none, SHM_NO_ADDRESS);

    int32_t field = 0;
    ShmSetId(&field, id);
    EXPECT_EQ(field, id);
}

TEST_F(Shm, TheProcessManagerClearsLeftOverSegments) {
    key_t key0 = ftok(program().c_str(), 0);
    key_t key7 = ftok(program().c_str(), 7);
    int unused = shmget(key0, 4096, IPC_CREAT | IPC_EXCL | 0600);
    int busy = shmget(key7, 4096, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_NE(unused, -1);
    ASSERT_NE(busy, -1);
    guard.ids = {unused, busy};

    /* Any other process leaves them alone. */
    EXPECT_EQ(ShmInitialize(), 1);
    EXPECT_TRUE(exists(unused));

    /* The process manager removes the unused one and stops at the one still attached. */
    void* address = shmat(busy, nullptr, SHM_RDONLY);
    ASSERT_NE(address, SHM_NO_ADDRESS);
    gtHvContext.process.processId = 1;
    EXPECT_EQ(ShmInitialize(), 0);
    EXPECT_FALSE(exists(unused));
    EXPECT_TRUE(exists(busy));
    char text[128];
    snprintf(text, sizeof text, "ShmInitialize: Removing unused shared memory with key 0x%x", unsigned(key0));
    EXPECT_TRUE(Traced(text));
    snprintf(text, sizeof text, "ShmInitialize: Halvoren shared memory key 0x%x is in use", unsigned(key7));
    EXPECT_TRUE(Traced(text));

    shmdt(address);
    EXPECT_EQ(ShmInitialize(), 1);
    EXPECT_FALSE(exists(busy));
}

TEST_F(Shm, CountersAreMirroredIntoTheSlot) {
    int32_t id = allocate(SHM_SLOT_SIZE(SHM_DEFAULT_TRACE_BUFFER_SIZE));
    void* slot = SHM_NO_ADDRESS;
    ASSERT_EQ(ShmAttach(&slot, id), 1);
    gtHvContext.process.slot = static_cast<ShmSlotT*>(slot);

    void* block = MemAllocateFromPool(100, MemGetDefaultPoolId());
    EXPECT_EQ(counterAt(slot, 80), MemUsedCount());
    EXPECT_EQ(counterAt(slot, 84), MemMax());
    EXPECT_EQ(counterAt(slot, 88), MemAllocations());
    MemFree(&block);
    EXPECT_EQ(counterAt(slot, 80), MemUsedCount()) << "the free updates the count in use";
    EXPECT_EQ(counterAt(slot, 88), MemAllocations());

    ObjIntegerO* number = ObjIntegerNew(12);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(counterAt(slot, 92), ObjCount());
    EXPECT_EQ(counterAt(slot, 96), ObjMax());
    EXPECT_EQ(counterAt(slot, 100), ObjAllocations());
    int32_t inUse = ObjCount();
    ObjRelease(&number);
    EXPECT_EQ(counterAt(slot, 92), inUse - 1);

    gtHvContext.process.slot = nullptr;
    EXPECT_EQ(ShmDetach(&slot), 1);
}

// Without the fixture: the test releases the context itself, as a process does at its end.
TEST(ShmRelease, ReleasingTheContextRemovesEverySegmentLeft) {
    hvtest::TempHome home;
    home.write("config/programs.cfg", "[Process Manager]\nunix=bin/hvpmgr\n");
    home.write("bin/hvpmgr", "program");
    ASSERT_EQ(ContextInitialize(), 1);
    SegmentGuard guard;
    for (int i = 0; i < 3; i++) {
        int32_t id = -1;
        ASSERT_EQ(ShmAllocate(&id, 4096), 1);
        guard.ids.push_back(id);
    }
    int32_t freed = guard.ids[1];
    ShmFree(&freed);
    ContextReleaseThread();
    for (int id : guard.ids)
        EXPECT_FALSE(exists(id)) << id;
    EXPECT_EQ(gtHvContext.sharedMemory.segments, nullptr);
}

} // namespace
