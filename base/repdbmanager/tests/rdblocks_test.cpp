// Table locks and record retrieval in-process: retrievals queued behind a storage run's
// write lock run at its release (after a ready transaction has been applied, when one
// waits), a queued retrieval whose time runs out gets 2 once, queued ones are granted in
// order, read locks keep a write lock and a storage run out, a stale write-lock id
// releases nothing, and a bounded retrieval is handed the files and bounds that cut it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/msgwait.h"
#include "core/timeout.h"
#include "coretest.h"
#include "hvtest.h"
#include "rdbtestkit.h"
#include "repdbmanager/rdblocks.h"
#include "repdbmanager/rdbstore.h"

namespace {

using rdbtest::StoreHome;
using rdbtest::StoreRun;

class RdbLocks : public hvtest::CoreTest {
protected:
    RdbLocks() { checkBlocks_ = false; } // the templates of the kinds stay for the process
};

std::vector<std::string> gNotes;
RdbRetrievalContextO* gKept = nullptr;

/* the user data names the retrieval in the notes; a ready one is kept */
void onRetrieval(int32_t result, RdbRetrievalContextO* retrieval, void* user) {
    auto* name = static_cast<ObjStringO*>(user);
    gNotes.push_back(std::string(name != nullptr ? name->text : "-") + " " + std::to_string(result) +
                     (retrieval != nullptr ? " ctx" : ""));
    if (result == RDB_RETRIEVAL_READY && retrieval != nullptr && gKept == nullptr) {
        ObjIncRefCount(retrieval);
        gKept = retrieval;
    }
}

/* the transaction applier: takes the write lock, drops the ready transactions, releases */
int32_t applyReady(RdbTableInfoO* table) {
    RdbLockO* lock = nullptr;
    if (RDBWriteLockTable(&lock, table) != RDB_LOCK_GRANTED)
        return 1;
    ListO* list = table->info->transactions;
    for (ListNodeO* node = list->first; node != nullptr;) {
        ListNodeO* next = node->next;
        if (static_cast<RdbTransactionO*>(node->item)->ready)
            ListRemoveItem(node);
        node = next;
    }
    gNotes.push_back("applied");
    RDBReleaseLock(&lock);
    return 1;
}

struct Fixture {
    Fixture() : store(100) {
        gNotes.clear();
        EXPECT_TRUE(store.started);
        EXPECT_EQ(StoreRun("T", true,
                           [] {
                               std::vector<int32_t> ids;
                               for (int32_t i = 100; i < 400; i++)
                                   ids.push_back(i);
                               return ids;
                           }()),
                  300);
        EXPECT_EQ(RDBFindTable(&table, "T"), 1);
    }
    ~Fixture() {
        RDBRecordRetrievalEnd(&gKept);
        RDBSetTransactionApplier(nullptr);
        ObjRelease(&table);
    }
    StoreHome store;
    RdbTableInfoO* table = nullptr;
};

void retrieve(const char* name, const char* user, int32_t seconds = 60, ObjIntegerO* lower = nullptr,
              ObjIntegerO* upper = nullptr) {
    ObjStringO* data = ObjStringNew(user);
    RDBRecordRetrievalInit(name, lower, upper, onRetrieval, data, seconds);
    ObjRelease(&data);
}

TEST_F(RdbLocks, ARetrievalBehindAStorageRunRunsAtItsReleaseAfterAReadyTransaction) {
    for (bool transaction : {false, true}) {
        Fixture f;
        RDBSetTransactionApplier(applyReady);
        ListO* fields = rdbtest::Fields(true);
        RdbStoringContextO* run = nullptr;
        ASSERT_EQ(RDBBeginRecordStorage(&run, "T", fields), 1);
        retrieve("T", "first");
        retrieve("t", "second");
        if (transaction) { // applied only once the run's lock is released
            ASSERT_EQ(RDBAddDatePurgeTransaction("T", 1), 1);
        }
        EXPECT_TRUE(gNotes.empty());
        RDBEndRecordStorage(&run);
        ObjRelease(&fields);
        std::vector<std::string> want = {"first 1 ctx", "second 1 ctx"};
        if (transaction)
            want.insert(want.begin(), "applied");
        EXPECT_EQ(gNotes, want) << transaction;
        EXPECT_EQ(f.table->readLocks->count, 1); // the kept one; the other ended with its callback
    }
}

TEST_F(RdbLocks, AQueuedRetrievalWhoseTimeRunsOutGetsTwoOnce) {
    Fixture f;
    RdbLockO* lock = nullptr;
    ASSERT_EQ(RDBWriteLockTable(&lock, f.table), RDB_LOCK_GRANTED);
    retrieve("T", "late", 1);
    ASSERT_TRUE(hvtest::WaitFor(
        [] {
            TimeTimeoutO* pause = nullptr;
            TimeCreateAndSetTimeout(&pause, 0, 50);
            MsgWaitPollWithTimeout(pause);
            ObjRelease(&pause);
            return !gNotes.empty();
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(gNotes, (std::vector<std::string>{"late 2"}));
    EXPECT_EQ(RDBReleaseLock(&lock), 1);
    EXPECT_EQ(gNotes, (std::vector<std::string>{"late 2"}));
    EXPECT_EQ(f.table->pendingReadLocks->count, 0);
}

TEST_F(RdbLocks, ReadLocksKeepWritersOutUntilTheLastGoes) {
    Fixture f;
    RdbLockO* one = nullptr;
    RdbLockO* two = nullptr;
    RdbLockO* writer = nullptr;
    ASSERT_EQ(RDBReadLockTable(&one, f.table), RDB_LOCK_GRANTED);
    ASSERT_EQ(RDBReadLockTable(&two, f.table), RDB_LOCK_GRANTED);
    EXPECT_EQ(RDBWriteLockTable(&writer, f.table), RDB_LOCK_REFUSED_WRITE);
    int32_t begun = -1;
    EXPECT_EQ(StoreRun("T", true, {500}, &begun), -1);
    EXPECT_EQ(begun, RDB_STORAGE_TABLE_BUSY);
    EXPECT_EQ(rdbtest::IndexEntries(f.store.Table("T")).size(), 3u);
    EXPECT_EQ(RDBReleaseLock(&one), 1);
    EXPECT_EQ(RDBWriteLockTable(&writer, f.table), RDB_LOCK_REFUSED_WRITE);
    EXPECT_EQ(RDBReleaseLock(&two), 1);
    ASSERT_EQ(RDBWriteLockTable(&writer, f.table), RDB_LOCK_GRANTED);
    EXPECT_EQ(RDBTableIsIdle(f.table), 0);
    // a read lock and a second writer are refused while it holds
    RdbLockO* reader = nullptr;
    EXPECT_EQ(RDBReadLockTable(&reader, f.table), RDB_LOCK_REFUSED_READ);
    RdbLockO* again = nullptr;
    EXPECT_EQ(RDBWriteLockTable(&again, f.table), RDB_LOCK_REFUSED_WRITE);
    // a stale id releases nothing
    RdbLockO* stale = nullptr;
    ASSERT_EQ(ObjDuplicate(reinterpret_cast<void**>(&stale), writer), 1);
    stale->id = writer->id + 100;
    EXPECT_EQ(RDBReleaseLock(&stale), 0);
    ObjRelease(&stale);
    EXPECT_EQ(f.table->writeLock, writer);
    EXPECT_EQ(RDBReleaseLock(&writer), 1);
    EXPECT_EQ(RDBTableIsIdle(f.table), 1);
    EXPECT_EQ(RDBReleaseLock(&writer), 0);
}

TEST_F(RdbLocks, ABoundedRetrievalIsHandedTheFilesAndBoundsThatCutIt) {
    Fixture f;
    ObjIntegerO* lower = ObjIntegerNew(150);
    ObjIntegerO* upper = ObjIntegerNew(250);
    retrieve("T", "bounded", 60, lower, upper);
    ObjRelease(&lower);
    ObjRelease(&upper);
    ASSERT_EQ(gNotes, (std::vector<std::string>{"bounded 1 ctx"}));
    ASSERT_NE(gKept, nullptr);
    struct Step {
        int32_t result;
        std::string file;
        int32_t lower, upper; /* -1 none */
    } want[] = {{1, "0", 150, -1}, {1, "1", -1, 250}, {7, "", -1, -1}};
    for (const Step& s : want) {
        const char* path = nullptr;
        ObjIntegerO* lo = nullptr;
        ObjIntegerO* hi = nullptr;
        ASSERT_EQ(RDBRecordRetrievalNextFile(&path, &lo, &hi, gKept), s.result) << s.file;
        if (s.result == 1) {
            EXPECT_EQ(std::string(path), f.store.Table("T") + "/" + s.file);
        }
        EXPECT_EQ(lo != nullptr ? lo->value : -1, s.lower) << s.file;
        EXPECT_EQ(hi != nullptr ? hi->value : -1, s.upper) << s.file;
    }
    RDBRecordRetrievalEnd(&gKept);
    EXPECT_EQ(f.table->readLocks->count, 0);

    // the whole table: every file in order; an unknown table: 0 at once
    retrieve("T", "whole");
    ASSERT_NE(gKept, nullptr);
    std::vector<std::string> files;
    const char* path = nullptr;
    ObjIntegerO* lo = nullptr;
    ObjIntegerO* hi = nullptr;
    while (RDBRecordRetrievalNextFile(&path, &lo, &hi, gKept) == 1) {
        EXPECT_EQ(lo, nullptr);
        EXPECT_EQ(hi, nullptr);
        files.push_back(std::string(path).substr(std::string(path).rfind('/') + 1));
    }
    EXPECT_EQ(files, (std::vector<std::string>{"0", "1", "2"}));
    RDBRecordRetrievalEnd(&gKept);
    retrieve("Nope", "unknown");
    EXPECT_EQ(gNotes.back(), "unknown 0");
    // a table without files has none to give
    ASSERT_EQ(RDBCreateTable(nullptr, "Bare", nullptr, 1), 1);
    retrieve("Bare", "bare");
    ASSERT_NE(gKept, nullptr);
    EXPECT_EQ(RDBRecordRetrievalNextFile(&path, &lo, &hi, gKept), RDB_RETRIEVAL_NO_MORE_FILES);
}

} // namespace
