// The block and record callbacks of an s-record receive in-process: a block for an idle
// table goes straight into it; a block for a table a report is reading becomes the table's
// next transaction file, not ready while it is written and ready at the end of the block
// or of the receive; a block that cannot be stored anywhere is skipped record by record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "coretest.h"
#include "hvtest.h"
#include "rdbtestkit.h"
#include "repdbmanager/rdblocks.h"
#include "repdbmanager/rdbstore.h"
#include "repdbmanager/rdbtrans.h"

namespace {

using rdbtest::StoreHome;

class RdbTrans : public hvtest::CoreTest {
protected:
    RdbTrans() { checkBlocks_ = false; } // the templates of the kinds stay for the process
};

RepSRecordsInfoO* header(const char* table, ListO* fields) {
    RepSRecordsInfoO* info = nullptr;
    ObjCreate(&info, RepSRecordsInfoO, REP_SRECORDS_INFO_MAGIC, REP_SRECORDS_INFO_FORMAT,
              MemGetDefaultPoolId());
    info->table = StrDuplicateIntoPool(table, MemGetDefaultPoolId());
    ObjIncRefCount(fields);
    info->fields = fields;
    return info;
}

std::vector<bool> readyFlags(const char* table) {
    std::vector<bool> out;
    RdbTableInfoO* t = nullptr;
    if (RDBFindTable(&t, table)) {
        for (ListNodeO* node = t->info->transactions->first; node != nullptr; node = node->next)
            out.push_back(static_cast<RdbTransactionO*>(node->item)->ready != 0);
        ObjRelease(&t);
    }
    return out;
}

TEST_F(RdbTrans, BlocksGoIntoIdleTablesAndAreDumpedForBusyOnes) {
    StoreHome store(1000);
    ASSERT_TRUE(store.started);
    RDBSetTransactionApplier(nullptr);
    ASSERT_EQ(rdbtest::StoreRun("Busy", true, {1}), 1);
    ListO* fields = rdbtest::Fields(true);
    RdbSRecReceive receive{};

    // an idle table: stored as the records come, the run ended by the next block
    RepSRecordsInfoO* idle = header("Idle", fields);
    char* dump = nullptr;
    EXPECT_EQ(RDBSRecNewBlock(idle, &receive, &dump), 1);
    EXPECT_EQ(dump, nullptr);
    for (int32_t id : {5, 6}) {
        const std::string image = rdbtest::Image(fields, id, true);
        EXPECT_EQ(RDBSRecRecord(image.data(), int32_t(image.size()), &receive), 1);
    }

    // a table being read: the block goes to writetransfiles/0, not ready until it ends
    RdbTableInfoO* busy = nullptr;
    ASSERT_TRUE(RDBFindTable(&busy, "busy"));
    RdbLockO* read = nullptr;
    ASSERT_EQ(RDBReadLockTable(&read, busy), RDB_LOCK_GRANTED);
    RepSRecordsInfoO* second = header("Busy", fields);
    EXPECT_EQ(RDBSRecNewBlock(second, &receive, &dump), 5);
    ASSERT_NE(dump, nullptr);
    EXPECT_EQ(std::string(dump), store.Table("Busy") + "/writetransfiles/0");
    EXPECT_EQ(rdbtest::IndexEntries(store.Table("Idle")).at(0).records, 2); // the idle run has ended
    EXPECT_EQ(readyFlags("Busy"), std::vector<bool>{false});
    MemFree(&dump);

    // a second busy block makes the first ready and opens the next file; the end of the
    // receive makes that one ready too
    RepSRecordsInfoO* third = header("Busy", fields);
    EXPECT_EQ(RDBSRecNewBlock(third, &receive, &dump), 5);
    EXPECT_EQ(std::string(dump), store.Table("Busy") + "/writetransfiles/1");
    EXPECT_EQ(readyFlags("Busy"), (std::vector<bool>{true, false}));
    MemFree(&dump);
    RDBSRecEnd(1, &receive);
    EXPECT_EQ(readyFlags("Busy"), (std::vector<bool>{true, true}));
    EXPECT_EQ(receive.run, nullptr);
    EXPECT_EQ(receive.transaction, nullptr);

    // records of a block whose table refuses them are not stored
    ListO* otherIndex = rdbtest::Fields(true, {}, "KEY");
    RepSRecordsInfoO* refused = header("Idle", otherIndex);
    EXPECT_EQ(RDBSRecNewBlock(refused, &receive, &dump), 1);
    const std::string image = rdbtest::Image(otherIndex, 9, true);
    EXPECT_EQ(RDBSRecRecord(image.data(), int32_t(image.size()), &receive), 0);
    RDBSRecEnd(1, &receive);
    EXPECT_EQ(rdbtest::IndexEntries(store.Table("Idle")).at(0).records, 2);

    RDBReleaseLock(&read);
    ObjRelease(&busy);
    for (RepSRecordsInfoO* info : {idle, second, third, refused})
        ObjRelease(&info);
    ObjRelease(&fields);
    ObjRelease(&otherIndex);
}

} // namespace
