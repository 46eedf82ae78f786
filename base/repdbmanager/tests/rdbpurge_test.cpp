// Date purges in-process: a purge seven days back deletes the storage file last written
// eight days ago and keeps the one of six days ago, with the index, the oldest file time and
// the bytes used following; a purge due while a report reads the table waits as a
// transaction and runs when the read lock goes. The purge settings of tables.cfg choose each
// table's method and limit, the method words in any case, the same after a new start; the
// date check of the tables purged by date deletes by each table's own limit, and waits as a
// transaction for a table being read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/path.h"
#include "coretest.h"
#include "hvtest.h"
#include "rdbtestkit.h"
#include "repdbmanager/rdblocks.h"
#include "repdbmanager/rdbpurge.h"
#include "repdbmanager/rdbstore.h"
#include "repdbmanager/rdbtrans.h"

namespace {

using rdbtest::StoreHome;

class RdbPurge : public hvtest::CoreTest {
protected:
    RdbPurge() { checkBlocks_ = false; } // the templates of the kinds stay for the process
    ~RdbPurge() override {
        RDBSetTransactionApplier(nullptr);
        RDBSetDatePurger(nullptr);
    }
};

constexpr int32_t kNow = 1700000000;
constexpr int32_t kDay = 86400;

int32_t eightDaysAgo(int32_t* out) {
    *out = kNow - 8 * kDay;
    return 1;
}

int32_t sixDaysAgo(int32_t* out) {
    *out = kNow - 6 * kDay;
    return 1;
}

/* files 0 (eight days old) and 1 (six days old) of the table, one record each */
void twoAges(const char* table) {
    RDBSetTimeSource(eightDaysAgo);
    ASSERT_EQ(rdbtest::StoreRun(table, true, {1}), 1);
    RDBSetTimeSource(sixDaysAgo);
    ASSERT_EQ(rdbtest::StoreRun(table, true, {2}), 1);
    RDBSetTimeSource(rdbtest::FixedClock);
}

std::vector<std::string> entryNames(const StoreHome& store, const char* table) {
    std::vector<std::string> out;
    for (const rdbtest::Entry& e : rdbtest::IndexEntries(store.Table(table)))
        out.push_back(e.name);
    return out;
}

TEST_F(RdbPurge, ADatePurgeDeletesOnlyTheFilesWrittenBeforeItsDate) {
    StoreHome store(1);
    ASSERT_TRUE(store.started);
    twoAges("Aged");
    ASSERT_EQ(entryNames(store, "Aged"), (std::vector<std::string>{"0", "1"}));
    RdbTableInfoO* table = nullptr;
    ASSERT_TRUE(RDBFindTable(&table, "Aged"));
    EXPECT_EQ(RDBDatePurge(table, kNow - 7 * kDay), 1);
    EXPECT_EQ(entryNames(store, "Aged"), std::vector<std::string>{"1"});
    struct stat st;
    EXPECT_NE(stat((store.Table("Aged") + "/0").c_str(), &st), 0);
    ASSERT_EQ(stat((store.Table("Aged") + "/1").c_str(), &st), 0);
    EXPECT_EQ(table->info->oldestTime, kNow - 6 * kDay);
    EXPECT_EQ(table->info->bytesUsed, st.st_size);
    // a purge after every file leaves an empty table
    EXPECT_EQ(RDBDatePurge(table, kNow), 1);
    EXPECT_TRUE(entryNames(store, "Aged").empty());
    EXPECT_EQ(table->info->oldestTime, 0);
    EXPECT_EQ(table->info->bytesUsed, 0);
    ObjRelease(&table);
}

TEST_F(RdbPurge, APurgeDueWhileATableIsReadRunsWhenTheReadLockGoes) {
    StoreHome store(1);
    ASSERT_TRUE(store.started);
    twoAges("Read");
    RDBTransactionsInit();
    RDBSetDatePurger(RDBDatePurge);
    RdbTableInfoO* table = nullptr;
    ASSERT_TRUE(RDBFindTable(&table, "Read"));
    RdbLockO* read = nullptr;
    ASSERT_EQ(RDBReadLockTable(&read, table), RDB_LOCK_GRANTED);
    EXPECT_EQ(RDBDatePurge(table, kNow - 7 * kDay), 0); // no write lock while it is read
    ASSERT_EQ(RDBAddDatePurgeTransaction("Read", kNow - 7 * kDay), 1);
    EXPECT_EQ(entryNames(store, "Read"), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(table->info->transactions->count, 1);
    RDBReleaseLock(&read);
    EXPECT_EQ(entryNames(store, "Read"), std::vector<std::string>{"1"});
    EXPECT_EQ(table->info->transactions->count, 0);
    EXPECT_EQ(table->info->applying, nullptr);
    ObjRelease(&table);
}

struct Settings {
    int32_t method;
    int32_t limit;
    bool operator==(const Settings&) const = default;
};

Settings settingsOf(const char* name) {
    RdbTableInfoO* table = nullptr;
    if (!RDBFindTable(&table, name))
        return {-1, -1};
    Settings out{table->purgeMethod, table->purgeLimit};
    ObjRelease(&table);
    return out;
}

TEST_F(RdbPurge, TheSettingsOfTablesCfgChooseEachTablesMethodAndLimit) {
    struct Case {
        const char* globalMethod; /* null: not written */
        std::vector<std::pair<const char*, Settings>> tables;
    } cases[] = {
        {"By space used",
         {{"Own", {1, 3000}}, {"Dated", {0, 7}}, {"Plain", {2, 0}}, {"Unsure", {2, 0}}, {"Bare", {1, 15}}}},
        {nullptr,
         {{"Own", {1, 3000}}, {"Dated", {0, 7}}, {"Plain", {0, 20}}, {"Unsure", {0, 20}}, {"Bare", {1, 15}}}},
    };
    for (const Case& c : cases) {
        StoreHome store(1);
        ASSERT_TRUE(store.started);
        std::string cfg =
            "[Tables]\nOwnPurgeMethod=by SPACE used\nOwnPurgeSpace=3000\n"
            "DatedPurgeMethod=BY DATE\nDatedPurgePurgeTime=99\nDatedPurgeTime=7\n"
            "UnsurePurgeMethod=By the moon\nBarePurgeMethod=By space used\nGlobalPurgeTime=20\n";
        if (c.globalMethod != nullptr)
            cfg += std::string("GlobalPurgeMethod=") + c.globalMethod + "\n";
        store.home.write("config/tables.cfg", cfg);
        PathInitialize(); // the home of this store, for its tables.cfg
        for (const auto& [name, wanted] : c.tables)
            ASSERT_EQ(rdbtest::StoreRun(name, true, {1}), 1) << name;
        for (int round = 0; round < 2; round++) {
            for (const auto& [name, wanted] : c.tables)
                EXPECT_EQ(settingsOf(name), wanted)
                    << name << " " << (c.globalMethod ? c.globalMethod : "-") << " round " << round;
            ASSERT_TRUE(store.Restart()); // found again by the scan of a new start
        }
    }
}

TEST_F(RdbPurge, TheDateCheckPurgesEachTableByItsOwnLimitAndWaitsForAReader) {
    StoreHome store(1);
    ASSERT_TRUE(store.started);
    store.home.write("config/tables.cfg", "[Tables]\nWeekPurgeMethod=By date\nWeekPurgeTime=7\n"
                                          "FortnightPurgeMethod=By date\nFortnightPurgeTime=14\n"
                                          "ReadPurgeMethod=By date\nReadPurgeTime=7\n"
                                          "SpacePurgeMethod=By space used\nSpacePurgeSpace=1\n");
    PathInitialize();
    for (const char* name : {"Week", "Fortnight", "Read", "Space"})
        twoAges(name);
    RDBTransactionsInit();
    RDBSetDatePurger(RDBDatePurge);
    RdbTableInfoO* read = nullptr;
    ASSERT_TRUE(RDBFindTable(&read, "Read"));
    RdbLockO* lock = nullptr;
    ASSERT_EQ(RDBReadLockTable(&lock, read), RDB_LOCK_GRANTED);

    RDBPurgeTablesByDate(kNow);
    EXPECT_EQ(entryNames(store, "Week"), std::vector<std::string>{"1"});
    EXPECT_EQ(entryNames(store, "Fortnight"), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(entryNames(store, "Space"), (std::vector<std::string>{"0", "1"})); // not purged by date
    EXPECT_EQ(entryNames(store, "Read"), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(read->info->transactions->count, 1);
    RDBReleaseLock(&lock);
    EXPECT_EQ(entryNames(store, "Read"), std::vector<std::string>{"1"});
    EXPECT_EQ(read->info->transactions->count, 0);

    // nothing older than the limits is left: a second pass changes nothing
    RDBPurgeTablesByDate(kNow);
    EXPECT_EQ(entryNames(store, "Week"), std::vector<std::string>{"1"});
    EXPECT_EQ(entryNames(store, "Fortnight"), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(read->info->transactions->count, 0);
    ObjRelease(&read);
}

} // namespace
