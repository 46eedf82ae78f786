// Date purges in-process: a purge seven days back deletes the storage file last written
// eight days ago and keeps the one of six days ago, with the index, the oldest file time and
// the bytes used following; a purge due while a report reads the table waits as a
// transaction and runs when the read lock goes. The purge settings of tables.cfg choose each
// table's method and limit, the method words in any case, the same after a new start; the
// date check of the tables purged by date deletes by each table's own limit, and waits as a
// transaction for a table being read. The global space purge deletes, one file per step, the
// oldest file of the tables under the global policy until their use is below the limit, and
// waits for a table being read. A table over its own space limit loses its oldest files,
// those of one time together, until it is below the limit, and only from that limit on; the
// end of every storage run purges a table by its own space limit or by date. A new table gets
// the option stanzas of its purge settings in tables.cfg, with the defaults of a new table or
// the settings it already has, and reads its settings from them. The purge alarm runs the date
// checks at the system time, asks itself for the global space purge and is set again, and is gone once
// cancelled.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgsend.h"
#include "core/strbase.h"
#include "core/path.h"
#include "core/timeout.h"
#include "core/timer.h"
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
        // new tables start under the global policy, their space limit the one of tables.cfg
        // without it: the settings the store writes for a new table are read from then on
        std::string cfg =
            "[Tables]\nGroupingDefault=TRUE\nTableDefaultPurgeSpace=15\n"
            "OwnPurgeMethod=by SPACE used\nOwnPurgeSpace=3000\n"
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

/* the storage files of the tables and their sizes, oldest first: "table/file" */
struct StoredFile {
    std::string name;
    int32_t time;
    int64_t size;
};

std::vector<StoredFile> storedFiles(const StoreHome&, const std::vector<const char*>& tables) {
    std::vector<StoredFile> out;
    for (const char* table : tables) {
        ListO* index = nullptr;
        if (RDBReadFileIndex(&index, table) != 1 || index == nullptr)
            continue;
        for (ListNodeO* node = index->first; node != nullptr; node = node->next) {
            auto* e = static_cast<RdbIndexEntryO*>(node->item);
            out.push_back({std::string(table) + "/" + e->name, e->time, e->size});
        }
        ObjRelease(&index);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const StoredFile& a, const StoredFile& b) { return a.time < b.time; });
    return out;
}

int32_t agedClock = 0;
int32_t agedTime(int32_t* out) {
    *out = agedClock;
    return 1;
}

TEST_F(RdbPurge, TheGlobalSpacePurgeDeletesTheOldestFilesOneAStepUntilBelowTheLimit) {
    StoreHome store(6000);
    ASSERT_TRUE(store.started);
    store.home.write("config/tables.cfg",
                     "[Tables]\nGroupingDefault=TRUE\nGlobalPurgeMethod=By space used\nGlobalPurgeSpace=1\n"
                     "OwnPurgeMethod=By date\n");
    PathInitialize();
    ASSERT_TRUE(store.Restart()); // the limit is read at start
    RDBSetRecordsPerStorageFile(6000);
    // files of A 8 and 5 days old, of B 7 and 4 days old, of Own (not global) 9 days old
    const std::vector<std::pair<const char*, int32_t>> runs = {
        {"Own", 9}, {"A", 8}, {"B", 7}, {"A", 5}, {"B", 4}};
    int32_t next = 1;
    for (const auto& [table, days] : runs) {
        agedClock = kNow - days * kDay;
        RDBSetTimeSource(agedTime);
        std::vector<int32_t> ids;
        for (int i = 0; i < 6000; i++)
            ids.push_back(next++);
        ASSERT_EQ(rdbtest::StoreRun(table, true, ids), 6000);
    }
    RDBSetTimeSource(rdbtest::FixedClock);
    std::vector<StoredFile> global = storedFiles(store, {"A", "B"});
    ASSERT_EQ(global.size(), 4u);
    int64_t total = 0;
    for (const StoredFile& f : global)
        total += f.size;
    ASSERT_GE(total, 1048576) << "the fixture must exceed the limit";
    // what must go: the oldest, one at a time, until the rest is below 1 MB
    std::vector<std::string> expected;
    for (const StoredFile& f : global) {
        if (total < 1048576)
            break;
        expected.push_back(f.name);
        total -= f.size;
    }
    ASSERT_GE(expected.size(), 2u) << "the fixture must purge from both tables";

    // a reader of the table with the oldest file holds the purge back
    RdbTableInfoO* a = nullptr;
    ASSERT_TRUE(RDBFindTable(&a, "A"));
    RdbLockO* lock = nullptr;
    ASSERT_EQ(RDBReadLockTable(&lock, a), RDB_LOCK_GRANTED);
    EXPECT_EQ(RDBGlobalSpacePurgeStep(kNow), 0);
    EXPECT_EQ(a->globalPurgeWaiting, 1);
    EXPECT_EQ(storedFiles(store, {"A", "B"}).size(), 4u);
    const int32_t queued = MsgReceiveCount();
    RDBReleaseLock(&lock);
    EXPECT_EQ(a->globalPurgeWaiting, 0);
    ASSERT_EQ(MsgReceiveCount(), queued + 1); // the continuation, sent to itself
    MsgPacketO* packet = nullptr;
    ASSERT_EQ(MsgReceivePopPacket(&packet), 1);
    ObjRelease(&packet);
    ObjRelease(&a);

    std::vector<std::string> deleted;
    for (int step = 0; step < 10 && RDBGlobalSpacePurgeStep(kNow) == 1; step++) {
        std::vector<StoredFile> now = storedFiles(store, {"A", "B"});
        ASSERT_EQ(now.size() + deleted.size() + 1, 4u) << "one file per step";
        for (const StoredFile& f : global)
            if (std::find(deleted.begin(), deleted.end(), f.name) == deleted.end() &&
                std::none_of(now.begin(), now.end(), [&](const StoredFile& n) { return n.name == f.name; }))
                deleted.push_back(f.name);
    }
    EXPECT_EQ(deleted, expected);
    struct stat st;
    for (const std::string& name : deleted)
        EXPECT_NE(stat((store.Tables() + "/" + name).c_str(), &st), 0) << name;
    EXPECT_EQ(storedFiles(store, {"Own"}).size(), 1u); // not under the global policy
    int64_t used = 0;
    for (const char* name : {"A", "B"}) {
        RdbTableInfoO* table = nullptr;
        ASSERT_TRUE(RDBFindTable(&table, name));
        used += table->info->bytesUsed;
        ObjRelease(&table);
    }
    EXPECT_LT(used, 1048576);
}

TEST_F(RdbPurge, ThePurgeAlarmChecksTheDatesAsksForTheSpacePurgeAndIsSetAgain) {
    StoreHome store(1);
    ASSERT_TRUE(store.started);
    store.home.write("config/tables.cfg",
                     "[Tables]\nOldPurgeMethod=By date\nOldPurgeTime=7\nTimeCheckFrequency=2\n");
    PathInitialize();
    // files of 30 and 3 days before the alarm, at kNow
    agedClock = kNow - 30 * kDay;
    RDBSetTimeSource(agedTime);
    ASSERT_EQ(rdbtest::StoreRun("Old", true, {1}), 1);
    agedClock = kNow - 3 * kDay;
    ASSERT_EQ(rdbtest::StoreRun("Old", true, {2}), 1);
    agedClock = kNow;
    ASSERT_TRUE(TimeTimeoutIsNever(TimrNextEvent()));

    const int32_t queued = MsgReceiveCount();
    RDBPurgeAlarm(nullptr);
    RDBSetTimeSource(rdbtest::FixedClock);
    EXPECT_EQ(entryNames(store, "Old"), std::vector<std::string>{"1"});
    EXPECT_EQ(MsgReceiveCount(), queued + 1); // the global space purge, asked of itself
    MsgPacketO* packet = nullptr;
    ASSERT_EQ(MsgReceivePopPacket(&packet), 1);
    ObjRelease(&packet);
    EXPECT_FALSE(TimeTimeoutIsNever(TimrNextEvent())) << "the alarm is set again";
    RDBCancelPurgeAlarm();
    EXPECT_TRUE(TimeTimeoutIsNever(TimrNextEvent()));
}

constexpr int64_t kMB = 1048576;

/* indexOf - a file index of entries "name" with their times and sizes */
ListO* indexOf(const std::vector<StoredFile>& files) {
    ListO* index = ListNewFromPool(RDB_INDEX_ENTRY_MAGIC, MemGetDefaultPoolId());
    for (const StoredFile& f : files) {
        RdbIndexEntryO* e = nullptr;
        if (ObjCreate(&e, RdbIndexEntryO, RDB_INDEX_ENTRY_MAGIC, RDB_INDEX_ENTRY_FORMAT,
                      MemGetDefaultPoolId()) != 1)
            break;
        e->name = StrDuplicateIntoPool(f.name.c_str(), MemGetDefaultPoolId());
        e->time = f.time;
        e->size = int32_t(f.size);
        e->records = 1;
        ListAddLastItem(index, e);
        ObjRelease(&e);
    }
    return index;
}

TEST_F(RdbPurge, ASpacePurgeDeletesTheOldestFilesUntilTheTableIsBelowItsOwnLimit) {
    struct Case {
        const char* name;
        int32_t limit; /* MB */
        std::vector<StoredFile> files;
        std::vector<std::string> kept;
        int32_t oldest;
    } cases[] = {
        {"both files of the oldest time go, then the use is below",
         3,
         {{"a", 100, kMB}, {"b", 100, kMB}, {"c", 200, kMB}, {"d", 300, kMB}},
         {"c", "d"},
         200},
        {"one byte below the limit",
         3,
         {{"a", 100, kMB}, {"b", 200, kMB}, {"c", 300, kMB - 1}},
         {"a", "b", "c"},
         100},
        {"exactly 3000 MB",
         3000,
         {{"a", 100, 1000 * kMB}, {"b", 200, 1000 * kMB}, {"c", 300, 1000 * kMB}},
         {"b", "c"},
         200},
        {"one byte below 3000 MB",
         3000,
         {{"a", 100, 1000 * kMB}, {"b", 200, 1000 * kMB}, {"c", 300, 1000 * kMB - 1}},
         {"a", "b", "c"},
         100},
        {"the index out of time order", 2, {{"c", 300, kMB}, {"a", 100, kMB}, {"b", 200, kMB}}, {"c"}, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreHome store(1);
        ASSERT_TRUE(store.started);
        ASSERT_EQ(rdbtest::StoreRun("Own", true, {1}), 1);
        RdbTableInfoO* table = nullptr;
        ASSERT_TRUE(RDBFindTable(&table, "Own"));
        ListO* index = indexOf(c.files);
        table->purgeMethod = 1;
        table->purgeLimit = c.limit;
        table->info->bytesUsed = 0;
        table->info->oldestTime = c.files[0].time;
        for (const StoredFile& f : c.files) {
            table->info->bytesUsed += f.size;
            table->info->oldestTime = std::min(table->info->oldestTime, f.time);
        }
        const bool purges = c.kept.size() < c.files.size();
        if (purges)
            for (const StoredFile& f : c.files)
                store.home.write("reports/dbmgr/tables/Own/" + f.name, "x");
        EXPECT_EQ(RDBSingleSpacePurge(table, 400, index), 1);
        std::vector<std::string> kept;
        int64_t sum = 0;
        for (ListNodeO* node = index->first; node != nullptr; node = node->next) {
            kept.push_back(static_cast<RdbIndexEntryO*>(node->item)->name);
            sum += static_cast<RdbIndexEntryO*>(node->item)->size;
        }
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(table->info->bytesUsed, sum);
        EXPECT_EQ(table->info->oldestTime, c.oldest);
        if (purges) { // the index on disk is the one purged, and only its files are left
            std::vector<std::string> written = entryNames(store, "Own");
            std::sort(written.begin(), written.end());
            EXPECT_EQ(written, c.kept);
            struct stat st;
            for (const StoredFile& f : c.files)
                EXPECT_EQ(stat((store.Table("Own") + "/" + f.name).c_str(), &st) == 0,
                          std::count(c.kept.begin(), c.kept.end(), f.name) == 1)
                    << f.name;
        } else {
            EXPECT_EQ(entryNames(store, "Own"), std::vector<std::string>{"0"})
                << "the index is not rewritten";
        }
        ObjRelease(&index);
        ObjRelease(&table);
    }
}

TEST_F(RdbPurge, EveryStorageRunEndsWithTheTablesOwnSpaceOrDatePurge) {
    StoreHome store(6000);
    ASSERT_TRUE(store.started);
    store.home.write("config/tables.cfg", "[Tables]\nSpaceyPurgeMethod=By space used\nSpaceyPurgeSpace=1\n"
                                          "DatedPurgeMethod=By date\nDatedPurgeTime=7\n");
    PathInitialize();
    RDBTransactionsInit();
    RDBSetDatePurger(RDBDatePurge);
    int32_t next = 1;
    std::vector<std::string> written;
    for (int run = 0; run < 5; run++) {
        agedClock = kNow - (10 - run) * kDay;
        RDBSetTimeSource(agedTime);
        std::vector<int32_t> ids;
        for (int i = 0; i < 6000; i++)
            ids.push_back(next++);
        ASSERT_EQ(rdbtest::StoreRun("Spacey", true, ids), 6000);
        written.push_back(std::to_string(run));
        RdbTableInfoO* table = nullptr;
        ASSERT_TRUE(RDBFindTable(&table, "Spacey"));
        std::vector<StoredFile> files = storedFiles(store, {"Spacey"});
        int64_t sum = 0;
        struct stat st;
        for (const StoredFile& f : files) {
            sum += f.size;
            ASSERT_EQ(stat((store.Tables() + "/" + f.name).c_str(), &st), 0) << f.name;
            EXPECT_EQ(st.st_size, f.size);
        }
        EXPECT_LT(table->info->bytesUsed, kMB) << "run " << run;
        EXPECT_EQ(table->info->bytesUsed, sum);
        // the files left are the newest ones, the run's own among them
        ASSERT_FALSE(files.empty());
        EXPECT_EQ(files.back().name, "Spacey/" + written.back());
        for (size_t k = 0; k < files.size(); k++)
            EXPECT_EQ(files[k].name, "Spacey/" + written[written.size() - files.size() + k]);
        ObjRelease(&table);
    }
    EXPECT_LT(storedFiles(store, {"Spacey"}).size(), 5u) << "the fixture must exceed the limit";

    // by date: the run of today leaves the file of eight days ago behind it
    RDBSetRecordsPerStorageFile(1);
    agedClock = kNow - 8 * kDay;
    ASSERT_EQ(rdbtest::StoreRun("Dated", true, {1}), 1);
    agedClock = kNow - 6 * kDay;
    ASSERT_EQ(rdbtest::StoreRun("Dated", true, {2}), 1);
    EXPECT_EQ(entryNames(store, "Dated"), (std::vector<std::string>{"0", "1"}));
    agedClock = kNow;
    ASSERT_EQ(rdbtest::StoreRun("Dated", true, {3}), 1);
    RDBSetTimeSource(rdbtest::FixedClock);
    EXPECT_EQ(entryNames(store, "Dated"), (std::vector<std::string>{"1", "2"}));
    struct stat st;
    EXPECT_NE(stat((store.Table("Dated") + "/0").c_str(), &st), 0);
}

/* stanza - the lines of [title] in the text, up to the first empty line; "" when absent */
std::string stanza(const std::string& text, const std::string& title) {
    const std::string head = "[" + title + "]\n";
    size_t at = text.find(head);
    if (at == std::string::npos)
        return "";
    size_t end = text.find("\n\n", at);
    return text.substr(at + head.size(),
                       end == std::string::npos ? std::string::npos : end + 1 - at - head.size());
}

TEST_F(RdbPurge, ANewTableGetsTheOptionStanzasOfItsPurgeSettings) {
    struct Case {
        const char* name;
        const char* cfg;
        const char* method; /* the Value of each stanza */
        const char* space;
        const char* days;
        Settings settings; /* as the table then reads them */
    } cases[] = {
        {"the defaults of a new table", "[Tables]\n", "By date", "10", "10", {0, 10}},
        {"defaults of tables.cfg",
         "[Tables]\nTableDefaultPurgeMethod=By space "
         "used\nTableDefaultPurgeSpace=25\nTableDefaultPurgeTime=12\n",
         "By space used",
         "25",
         "12",
         {1, 25}},
        {"grouped by default",
         "[Tables]\nGroupingDefault=TRUE\nGlobalPurgeTime=40\n",
         "Use global policy",
         "10",
         "10",
         {0, 40}},
        {"a setting the table has is kept", "[Tables]\nFreshPurgeTime=3\n", "By date", "10", "3", {0, 3}},
        {"a stanza of the name is replaced, its value kept",
         "[Tables]\n\n[Tables:FreshPurgeMethod]\nWidth=99\nValue=By space used\n",
         "By space used",
         "10",
         "10",
         {1, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreHome store(1);
        ASSERT_TRUE(store.started);
        store.home.write("config/tables.cfg", c.cfg);
        PathInitialize();
        ASSERT_EQ(rdbtest::StoreRun("Fresh", true, {1}), 1);
        const std::string text = hvtest::ReadFile(store.home.file("config/tables.cfg"));
        EXPECT_EQ(stanza(text, "Tables:FreshPurgeMethod"),
                  std::string("Tab Name=Tables\nType=Combo\nRange=By space used,By date,Use global policy\n"
                              "Width=20\nValue=") +
                      c.method + "\nLabel=Table 'Fresh' purge method\n")
            << text;
        EXPECT_EQ(stanza(text, "Tables:FreshPurgeSpace"),
                  std::string("Tab Name=Tables\nType=Range\nRange=1,32000\nWidth=10\nValue=") + c.space +
                      "\nLabel=Table 'Fresh' purge space limit (MB)\n");
        EXPECT_EQ(stanza(text, "Tables:FreshPurgeTime"),
                  std::string("Tab Name=Tables\nType=Range\nRange=1,32000\nWidth=10\nValue=") + c.days +
                      "\nLabel=Table 'Fresh' purge time limit (days)\n");
        EXPECT_EQ(text.find("[Tables:FreshPurgeMethod]"), text.rfind("[Tables:FreshPurgeMethod]"));
        EXPECT_EQ(settingsOf("Fresh"), c.settings);
    }
}

} // namespace
