// The statistics manager's data blocks in-process: numbering at start-up, the flush of the
// lowest third of an indexed cache, an older record that starts a new block, reference counts
// down to the block's deletion, and a failed flush that keeps its records for the next one.
// The block files are judged by an s-record decoder that reads only their byte layout.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "coretest.h"
#include "hvtest.h"
#include "reports/repfields.h"
#include "reports/repvalues.h"
#include "statblocks.h"
#include "statservers.h"
#include "statsmgrlab.h"
#include "stattables.h"

namespace {

namespace fs = std::filesystem;

/* fields - SEQ (integer, the primary index when indexed) and NAME */
ListO* fields(bool indexed) {
    // SEQ goes in first because a table takes its index mark from the first field, and stored()
    // writes its number into the first value.
    ListO* list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    for (auto [name, type] : {std::pair{"SEQ", REP_TYPE_INTEGER}, std::pair{"NAME", REP_TYPE_STRING}}) {
        RepFieldO* f = nullptr;
        ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId());
        f->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        f->type = type;
        f->characters = 8;
        f->primaryIndex = indexed && type == REP_TYPE_INTEGER;
        ListPushLastItem(list, &f);
    }
    return list;
}

std::string decode(const std::string& path, bool indexed = true) {
    std::vector<std::string> args = {std::string(HV_SOURCE_DIR) + "/base/statsmanager/tests/srecords.py"};
    if (indexed)
        args.push_back("--indexed");
    args.push_back(path);
    hvtest::RunResult r = hvtest::RunProgram("/usr/bin/python3", args);
    // Drops the first word of the decoder's output and keeps the rest of that line. With no space
    // in the output find gives npos, npos + 1 wraps to 0, and the text is kept from its start.
    std::string out = r.out.substr(r.out.find(' ') + 1);
    return out.substr(0, out.find('\n'));
}

std::string indexesOf(const std::string& decoded) {
    // "records 2 indexes 5,6" gives "5,6". Without the marker the whole text comes back, so a
    // failed comparison shows what the decoder said.
    size_t at = decoded.find("indexes ");
    return at == std::string::npos ? decoded : decoded.substr(at + 8);
}

std::string readText(const std::string& path) {
    return hvtest::ReadFile(path);
}

int32_t refCount(const std::string& dir) {
    std::string bytes = hvtest::ReadFile(dir + "/refcount");
    if (bytes.size() != 4)
        return -1;
    // The four bytes are stored lowest first: 2, 0, 0, 0 is a count of 2. The step through uint8_t
    // keeps a byte of 0x80 or more from being sign-extended over the higher ones.
    return int32_t(uint32_t(uint8_t(bytes[0])) | uint32_t(uint8_t(bytes[1])) << 8 |
                   uint32_t(uint8_t(bytes[2])) << 16 | uint32_t(uint8_t(bytes[3])) << 24);
}

// Gives each test a statistics directory of its own. Tables, servers and blocks live outside the
// fixture and would carry over into the next test, so TearDown releases all three.
class StatBlocks : public hvtest::CoreTest {
protected:
    StatBlocks() { checkBlocks_ = false; }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        dir_ = home_.file("stats");
        fs::create_directories(dir_);
        StatSetDirectory(dir_);
    }
    void TearDown() override {
        StatTablesRelease();
        StatServersRelease();
        StatBlocksRelease();
        hvtest::CoreTest::TearDown();
    }
    /* start - servers loaded, blocks initialised, the servers registered, one table announced;
     * a block that no server needs would go at once */
    bool start(bool indexed = true, int32_t cache = 30, std::vector<const char*> servers = {"serverA"}) {
        if (!StatLoadServers() || !StatBlocksInitialize())
            return false;
        // A registered server gives block 0 a reference count above zero, which keeps its files on
        // disk for the decoder after the block is retired. A test that passes no servers has to
        // add them itself.
        for (const char* name : servers)
            if (!StatAddServerToCurrentBlock(StatAppendServer(name)))
                return false;
        StatTablesInitialize(30);
        // The list can go at the end of this function because the table works on its own copy. The
        // null sender below counts as process 0, and no death notice is asked for.
        ScopedList format(fields(indexed));
        int32_t id = 0;
        return StatPrepareForRecords(&id, "drives", "", format.p, cache, nullptr);
    }
    StatTabReceiving& table() { return *StatAllTables().front(); }
    /* add - one record with the first value; false when it was not stored or not flushed */
    bool stored(int32_t seq) {
        ScopedList format(fields(table().indexed));
        // Only SEQ is filled in; NAME stays blank and is read back as an empty string.
        RepRecordO* record = RepMakeBlankRecord(format.p, 0);
        static_cast<ObjIntegerO*>(static_cast<RepRecordFieldO*>(record->values->first->item)->value)->value =
            seq;
        return StatAddRecordToBlock(table(), record);
    }
    // ASSERT_TRUE needs a function returning void and leaves only that function, so the test
    // itself runs on after a failed add.
    void add(int32_t seq) { ASSERT_TRUE(stored(seq)) << seq; }
    // The table is announced with an empty server, so its file is named after the table alone.
    std::string file(int32_t block) const { return dir_ + "/" + std::to_string(block) + "/drives"; }
    struct ScopedList {
        explicit ScopedList(ListO* list) : p(list) {}
        ~ScopedList() { ObjRelease(&p); }
        ListO* p;
    };
    hvtest::TempHome home_;
    std::string dir_;
};

TEST_F(StatBlocks, StartUpNumbersTheNextBlockFromWhatIsOnDisk) {
    // With blocks 3 and 7 on disk, currentblock decides. Naming 12, which does not exist, it is
    // passed over and the highest block gives 7 + 1 = 8; naming 3, which exists, it gives 3 + 1 =
    // 4. In the last case 9z must not be read as 9, which would give 10.
    struct Case {
        const char* name;
        std::vector<std::string> dirs;
        std::string currentblock; /* written when not empty */
        std::vector<std::string> files;
        int32_t expected;
    } cases[] = {
        {"an empty directory", {}, "", {}, 0},
        {"currentblock names a missing block", {"3", "7"}, "12\n", {}, 8},
        {"currentblock names a block that exists", {"3", "7"}, "3\n", {}, 4},
        {"a file stands where the next block goes", {"3"}, "", {"4"}, 5},
        {"names that are not numbers are ignored", {"x2", "9z"}, "junk\n", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the block made by the case before would count towards the next number.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (const std::string& d : c.dirs)
            fs::create_directories(dir_ + "/" + d);
        for (const std::string& f : c.files)
            hvtest::WriteFile(dir_ + "/" + f, "not a block");
        if (!c.currentblock.empty())
            hvtest::WriteFile(dir_ + "/currentblock", c.currentblock);
        ASSERT_TRUE(StatLoadServers());
        ASSERT_TRUE(StatBlocksInitialize());
        EXPECT_EQ(StatCurrentBlock(), c.expected);
        EXPECT_EQ(readText(dir_ + "/currentblock"), std::to_string(c.expected) + "\n");
        EXPECT_EQ(refCount(dir_ + "/" + std::to_string(c.expected)), 0);
        StatServersRelease();
    }
}

TEST_F(StatBlocks, TheThirtiethRecordWritesTheTenLowestInOrder) {
    ASSERT_TRUE(start(true, 30));
    /* 29 records, shuffled: nothing is written yet. */
    for (int32_t seq : {5, 3, 9, 1, 0, 2, 8, 7, 6, 4})
        add(seq + 100);
    // Adds 129 down to 111, 19 records on top of the 10 above. 110 is held back to be the
    // thirtieth; it lies above the ten lowest, so it sets off the flush but stays in the cache
    // itself.
    for (int32_t seq = 29; seq >= 10; seq--)
        if (seq != 10)
            add(seq + 100);
    EXPECT_FALSE(fs::exists(file(0)));
    add(110);
    EXPECT_EQ(indexesOf(decode(file(0))), "100,101,102,103,104,105,106,107,108,109");
    EXPECT_EQ(table().cache.size(), 20u);
    /* A new block flushes the rest behind them, still in order. */
    ASSERT_TRUE(StatNewBlock());
    std::string all;
    for (int32_t seq = 100; seq < 130; seq++)
        all += (all.empty() ? "" : ",") + std::to_string(seq);
    EXPECT_EQ(indexesOf(decode(file(0))), all);
}

TEST_F(StatBlocks, ARecordOlderThanOneOnDiskStartsANewBlockWithItsOwnHeader) {
    ASSERT_TRUE(start(true, 30));
    for (int32_t seq = 0; seq < 30; seq++)
        add(seq);
    ASSERT_EQ(indexesOf(decode(file(0))), "0,1,2,3,4,5,6,7,8,9");
    add(5);
    EXPECT_TRUE(
        hvtest::TracedContaining("received record with index before record already written to disk for "
                                 "table 'drives'. ENLARGE CACHE."));
    EXPECT_EQ(StatCurrentBlock(), 1);
    /* The old block has every record it had cached; the new one starts with the late record. */
    std::string first;
    for (int32_t seq = 0; seq < 30; seq++)
        first += (first.empty() ? "" : ",") + std::to_string(seq);
    EXPECT_EQ(indexesOf(decode(file(0))), first);
    // 6 is above 5, the first record of block 1, so it joins that block although block 0 holds
    // higher ones. The StatNewBlock below is what writes both out.
    add(6);
    ASSERT_TRUE(StatNewBlock());
    EXPECT_EQ(decode(file(1)).rfind("header ", 0), 0u) << decode(file(1));
    EXPECT_EQ(indexesOf(decode(file(1))), "5,6");
}

TEST_F(StatBlocks, ABlockGoesWhenEveryServerHasHadIt) {
    ASSERT_TRUE(start(false, 30, {}));
    for (const char* name : {"serverA", "serverB"})
        ASSERT_TRUE(StatAddServerToCurrentBlock(StatAppendServer(name)));
    EXPECT_EQ(refCount(dir_ + "/0"), 2);
    // Block 0 needs a record, since an empty block would be deleted on being retired.
    add(1);
    ASSERT_TRUE(StatNewBlock());
    EXPECT_EQ(refCount(dir_ + "/1"), 2);
    /* Both servers list both blocks, and regservers.bin says so after a reload. */
    ASSERT_TRUE(StatLoadServers());
    ASSERT_EQ(StatServers()->count, 2);
    for (ListNodeO* n = StatServers()->first; n != nullptr; n = n->next)
        EXPECT_EQ(static_cast<StatRegServerO*>(n->item)->unsent->count, 2);
    // The stored count goes from 2 to 1 to 0, and at 0 the retired block is deleted. The release
    // leaves the servers' unsent lists alone, which is why 0 and 1 are still counted at the end.
    ASSERT_TRUE(StatReleaseBlock(0));
    EXPECT_EQ(refCount(dir_ + "/0"), 1);
    ASSERT_TRUE(StatReleaseBlock(0));
    EXPECT_FALSE(fs::exists(dir_ + "/0"));
    /* The current block at zero stays until it is retired; an empty one leaves the lists. */
    ASSERT_TRUE(StatReleaseBlock(1));
    ASSERT_TRUE(StatReleaseBlock(1));
    EXPECT_TRUE(fs::exists(dir_ + "/1"));
    ASSERT_TRUE(StatNewBlock());
    EXPECT_FALSE(fs::exists(dir_ + "/1"));
    // Both servers still await block 2, but it holds no records, so retiring it deletes it and
    // takes its number off their lists.
    ASSERT_TRUE(StatNewBlock());
    EXPECT_FALSE(fs::exists(dir_ + "/2")) << "an empty block of this run is deleted";
    for (ListNodeO* n = StatServers()->first; n != nullptr; n = n->next) {
        ListO* unsent = static_cast<StatRegServerO*>(n->item)->unsent;
        ASSERT_EQ(unsent->count, 3) << "blocks 0, 1 (not yet released in memory) and 3";
        EXPECT_EQ(ObjGetInteger(unsent->last->item), 3);
    }
}

TEST_F(StatBlocks, ARestartKeepsTheRecordsFlushedAtShutdown) {
    ASSERT_TRUE(start(false, 30));
    add(1);
    add(2);
    // Two records are far below the flush count of 30, so this explicit flush is what brings them
    // to disk.
    for (StatTabReceiving* t : StatAllTables())
        ASSERT_TRUE(StatFlushTableCache(*t, true));
    StatTablesRelease();
    StatServersRelease();
    // serverA comes back from regservers.bin with block 0 still unsent, and the new start adds
    // block 1 to its list, hence the count of 2 below.
    ASSERT_TRUE(StatLoadServers());
    ASSERT_TRUE(StatBlocksInitialize());
    EXPECT_EQ(StatCurrentBlock(), 1);
    EXPECT_EQ(decode(file(0), false).substr(decode(file(0), false).find("records")), "records 2 indexes ");
    EXPECT_EQ(statsmgrlab::BlockRecords(dir_, "drives"),
              (std::vector<std::vector<std::string>>{{"1", ""}, {"2", ""}}));
    ListO* unsent = StatFindServer("SERVERA")->unsent;
    ASSERT_EQ(unsent->count, 2);
    EXPECT_EQ(ObjGetInteger(unsent->first->item), 0);
}

TEST_F(StatBlocks, RecordsOfAFailedFlushAreWrittenByTheNext) {
    ASSERT_TRUE(start(false, 30));
    /* A directory where the table file goes makes the write fail. */
    fs::create_directories(file(0));
    for (int32_t seq = 0; seq < 29; seq++)
        add(seq);
    // An unindexed table is flushed at 30 records. The thirtieth is already in the cache when the
    // write fails, so the call gives false and all 30 stay.
    EXPECT_FALSE(stored(29)) << "the flush of a full cache failed";
    EXPECT_EQ(table().cache.size(), 30u);
    EXPECT_TRUE(hvtest::TracedContaining("Failed to open table file in current block"));
    fs::remove(file(0));
    // The 31st record sets off the flush again: 30 go to disk, and one is left in the cache.
    add(30);
    std::string all;
    for (int32_t seq = 0; seq < 30; seq++)
        all += (all.empty() ? "" : ",") + std::to_string(seq);
    std::string decoded = decode(file(0), false);
    EXPECT_EQ(decoded.substr(decoded.find("records")), "records 30 indexes ") << decoded;
    EXPECT_EQ(table().cache.size(), 1u);
}

TEST_F(StatBlocks, ABlockSendsAServerItsOwnFilesAndThoseOfNoServer) {
    fs::create_directories(dir_ + "/4");
    for (const char* name :
         {"refcount", "drives_serverA", "drives_serverB", "events", "refcount.lck", "x.new"})
        hvtest::WriteFile(dir_ + "/4/" + name, "");
    // The server name is given in another case than on disk and must still match. The result is
    // sorted below, so its order is not part of the check.
    std::vector<std::string> got = StatBlockFilesForServer(4, "SERVERA");
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"drives_serverA", "events"}));
}

TEST_F(StatBlocks, AServerNotHeardOfPastTheThresholdIsDeregisteredAndReleasesItsBlocks) {
    ASSERT_TRUE(start(false, 30, {"gone", "here"}));
    add(1);
    ASSERT_TRUE(StatNewBlock());
    ASSERT_EQ(refCount(dir_ + "/0"), 2);
    // Fits in int32_t, so the casts below lose nothing. The two servers lie one hour on either
    // side of the threshold of 72.
    const int64_t now = 2000000000;
    StatFindServer("gone")->lastHeard = int32_t(now - 73 * 3600);
    StatFindServer("here")->lastHeard = int32_t(now - 71 * 3600);
    StatDeregisterVanishedServers(72, now);
    EXPECT_EQ(StatFindServer("gone"), nullptr);
    ASSERT_NE(StatFindServer("here"), nullptr);
    // The server "gone" had both blocks unsent, so each count falls from 2 to 1.
    EXPECT_EQ(refCount(dir_ + "/0"), 1);
    EXPECT_EQ(refCount(dir_ + "/1"), 1);
    EXPECT_TRUE(hvtest::TracedContaining("De-registered server 'gone'"));
    /* regservers.bin says so too. */
    ASSERT_TRUE(StatLoadServers());
    EXPECT_EQ(StatServers()->count, 1);
    /* The last server going takes the finished block with it. */
    StatDeregisterVanishedServers(0, now);
    EXPECT_FALSE(fs::exists(dir_ + "/0"));
    EXPECT_EQ(refCount(dir_ + "/1"), 0) << "the current block stays until it is retired";
}

} // namespace
