// The real hvrepdbmngr applies the transaction files an earlier run left: in the order of
// their transactions, one buffer of 200000 bytes per message to itself, each file deleted
// once its records are stored; a file whose header is empty is deleted without touching the
// table, one whose records the table refuses is kept aside, and a transaction not yet ready
// holds back every later one. A quit in the middle of a large file ends the application
// after its current buffer, and the next start stores the rest without a duplicate; so does
// the start after a kill in the middle of a file whose records filled several storage files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "messages/msgtypes.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "rdbtestkit.h"
#include "reports/repsrecs.h"
#include "repdbmanager/rdbtrans.h"
#include "repdbmanager/repdbmngr.h"

namespace {

using namespace std::chrono_literals;

std::string repdbTrace(const std::string& home) {
    return hvtest::TraceTextIn(home, "hvrepdbmgr");
}

/* one transaction file's bytes: the header of the fields, then the records of the ids */
std::string blockBytes(ListO* fields, const std::vector<int32_t>& ids) {
    void* bytes = nullptr;
    int32_t size = 0;
    std::string out;
    if (RepSRecordsInfoBytes(&bytes, &size, "Busy", fields) == 1)
        out.assign(static_cast<char*>(bytes), size_t(size));
    MemFree(&bytes);
    for (int32_t id : ids)
        out += rdbtest::Image(fields, id, true);
    return out;
}

/* a transaction of the table with its file written; ready when asked */
std::string addTransaction(const std::string& content, bool ready) {
    RdbTransactionO* transaction = nullptr;
    if (RDBGetTransactionFile(&transaction, "Busy") != 1)
        return "";
    const std::string path = static_cast<RdbWriteTransactionFileO*>(transaction->payload)->path;
    hvtest::WriteFile(path, content);
    if (ready)
        RDBTransactionFileReady(&transaction, "Busy");
    else
        ObjRelease(&transaction);
    return path;
}

/* the record indexes of the table's storage files, sorted */
std::vector<int32_t> storedIds(const hvtest::TempHome& home, const std::string& tableDir) {
    std::vector<std::string> files;
    for (const rdbtest::Entry& e : rdbtest::IndexEntries(tableDir))
        files.push_back(tableDir + "/" + e.name);
    bool ok = false;
    std::vector<int32_t> all;
    for (const auto& ids : rdbtest::DecodeStorageFiles(home, files, true, &ok))
        all.insert(all.end(), ids.begin(), ids.end());
    EXPECT_TRUE(ok);
    std::sort(all.begin(), all.end());
    return all;
}

std::vector<int32_t> range(int32_t from, int32_t to) {
    std::vector<int32_t> ids;
    for (int32_t i = from; i <= to; i++)
        ids.push_back(i);
    return ids;
}

struct Daemon {
    Daemon() {
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::RepDbManagerProgram();
        options.procmgr = hvtest::RepDbManagerStartOfDay(1);
    }
    hvtest::MachineOptions options;
};

/* the store of the machine's home, opened in this process */
void openStore(const std::string& home) {
    mkdir((home + "/reports").c_str(), 0755);
    mkdir((home + "/reports/dbmgr").c_str(), 0755);
    mkdir((home + "/reports/dbmgr/tables").c_str(), 0755);
    RDBSetDatabaseDir((home + "/reports/dbmgr").c_str());
    RDBSetTimeSource(rdbtest::FixedClock);
    RDBSetTableRegistrar(rdbtest::RecordRegistration);
    RDBSetTransactionApplier(nullptr);
    ASSERT_EQ(RDBStorageInit(), 1);
}

TEST(RdbTransDaemon, LeftTransactionsAreAppliedInOrderAndBadOnesDeletedOrKept) {
    Daemon d;
    hvtest::Machine machine(d.options);
    ASSERT_TRUE(machine.IpcReady());
    const std::string home = machine.home.path();
    mkdir((home + "/db").c_str(), 0700);
    machine.home.write("config/timeserver.cfg",
                       "[Time Synch]\nAm Time Server=true\n"); // storage runs need it
    const std::string table = home + "/reports/dbmgr/tables/Busy";
    std::string big, empty, refused, small, waiting, behind;
    {
        openStore(home);
        ASSERT_EQ(rdbtest::StoreRun("Busy", true, {1, 2}), 2);
        ListO* fields = rdbtest::Fields(true);
        ListO* otherIndex = rdbtest::Fields(true, {}, "KEY");
        big = addTransaction(blockBytes(fields, range(100, 20099)), true); // several buffers
        empty = addTransaction(std::string(8, '\0') + "junk", true);
        refused = addTransaction(blockBytes(otherIndex, {7}), true);
        small = addTransaction(blockBytes(fields, {3, 4, 5}), true);
        waiting = addTransaction(blockBytes(fields, {6}), false);
        behind = addTransaction(blockBytes(fields, {8}), true);
        ObjRelease(&fields);
        ObjRelease(&otherIndex);
        RDBStorageShutdown();
    }
    ASSERT_GT(hvtest::ReadFile(big).size(), 400000u);
    ASSERT_TRUE(machine.Start()) << machine.TraceText() << repdbTrace(home);
    struct stat st;
    ASSERT_TRUE(hvtest::WaitFor([&] { return stat(small.c_str(), &st) != 0; }, 60s)) << repdbTrace(home);
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return repdbTrace(home).find("First transaction file for table 'Busy' not ready") !=
                   std::string::npos;
        },
        30s));
    ASSERT_TRUE(machine.Shutdown());
    EXPECT_NE(stat(big.c_str(), &st), 0);
    EXPECT_NE(stat(empty.c_str(), &st), 0);
    EXPECT_EQ(stat((refused + ".kept").c_str(), &st), 0) << repdbTrace(home);
    EXPECT_EQ(stat(waiting.c_str(), &st), 0);
    EXPECT_EQ(stat(behind.c_str(), &st), 0);
    std::vector<int32_t> want{1, 2, 3, 4, 5};
    std::vector<int32_t> bigIds = range(100, 20099);
    want.insert(want.end(), bigIds.begin(), bigIds.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(storedIds(machine.home, table), want);
    const std::string trace = repdbTrace(home);
    EXPECT_NE(trace.find("Got next buffer of trans file. Post msg to self to continue process"),
              std::string::npos);
    EXPECT_NE(trace.find("Delete halucinated transaction file"), std::string::npos);
}

int gSteps = 0;

/* newer than the applier's handler, so it sees each step first: the third sets quitting */
int32_t countSteps(MsgMessageO*, void*) {
    if (++gSteps == 3)
        RDBSetQuitting(1);
    return eMsgWaitResultNotHandled;
}

/* serves messages until no transaction file is applied any more, or the deadline */
bool awaitApplied(int seconds) {
    for (int i = 0; i < seconds * 10 && RDBTransactionsApplying() > 0; i++) {
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 0, 100);
        MsgMessageO* message = nullptr;
        MsgWaitMessageWithTimeout(&message, nullptr, RDB_APPLY_TRANS_FILE_OVER_MSG, limit);
        ObjRelease(&message);
        ObjRelease(&limit);
    }
    return RDBTransactionsApplying() == 0;
}

/* a process of the machine applies the store's transactions: quits after three buffers,
 * then starts again as a new process would and applies the rest */
int applier(const std::string& database) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Transaction applier", PROC_TAG_TRACE_FILE,
                            "applier.log", PROC_TAG_END))
        return 20;
    RDBSetDatabaseDir(database.c_str());
    RDBSetTimeSource(rdbtest::FixedClock);
    RDBSetTableRegistrar(rdbtest::RecordRegistration);
    if (RDBStorageInit() != 1)
        return 21;
    RDBTransactionsInit();
    RDBApplyAllTransactions();
    if (RDBTransactionsApplying() != 1)
        return 22;
    MsgWaitAddHandler(RDB_APPLY_TRANS_FILE_MSG, countSteps, nullptr);
    if (!awaitApplied(60) || gSteps != 3)
        return 23;
    MsgWaitRemoveHandler(RDB_APPLY_TRANS_FILE_MSG, countSteps, nullptr);
    RDBStorageShutdown();
    RDBSetQuitting(0);
    if (RDBStorageInit() != 1)
        return 24;
    RDBApplyAllTransactions();
    const bool done = awaitApplied(120);
    RDBStorageShutdown();
    ProcCleanup(0);
    return done ? 0 : 25;
}

TEST(RdbTransDaemon, AQuitDuringALargeFileStopsAfterItsBufferAndTheNextStartStoresTheRestOnce) {
    hvtest::MachineOptions options;
    options.configureExtra = "[Details]\nServer=TRUE\n";
    hvtest::Machine machine(options);
    ASSERT_TRUE(machine.IpcReady());
    const std::string home = machine.home.path();
    const std::string database = home + "/reports/dbmgr";
    std::string big;
    const std::vector<int32_t> ids = range(1, 30000); // about five buffers
    {
        openStore(home);
        ListO* fields = rdbtest::Fields(true);
        ASSERT_EQ(rdbtest::StoreRun("Busy", true, {0}), 1);
        big = addTransaction(blockBytes(fields, ids), true);
        ObjRelease(&fields);
        RDBStorageShutdown();
    }
    ASSERT_GT(hvtest::ReadFile(big).size(), 3u * 200000u);
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    EXPECT_EQ(hvtest::WaitExit(hvtest::StartChild([&] { return applier(database); }), 180s), 0)
        << hvtest::TraceTextIn(home, "applier");
    struct stat st;
    EXPECT_NE(stat(big.c_str(), &st), 0);
    std::vector<int32_t> want = ids;
    want.insert(want.begin(), 0);
    EXPECT_EQ(storedIds(machine.home, database + "/tables/Busy"), want);
    const std::string trace = hvtest::TraceTextIn(home, "applier");
    EXPECT_NE(trace.find("Currently quiting, so will not apply any more"), std::string::npos);
    EXPECT_NE(trace.find("Fast forward to recrod"), std::string::npos);
    ASSERT_TRUE(machine.Shutdown());
}

/* a process of the machine starts applying the store's transactions and is killed by its
 * own SIGKILL when the third buffer's step comes; with stale, the table information taken
 * at the second step is put back first, as a kill between an index commit and the save of
 * the table information leaves it */
int killedApplier(const std::string& database, bool stale) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Transaction applier", PROC_TAG_TRACE_FILE,
                            "applier.log", PROC_TAG_END))
        return 20;
    RDBSetDatabaseDir(database.c_str());
    RDBSetTimeSource(rdbtest::FixedClock);
    RDBSetTableRegistrar(rdbtest::RecordRegistration);
    if (RDBStorageInit() != 1)
        return 21;
    RDBTransactionsInit();
    RDBApplyAllTransactions();
    if (RDBTransactionsApplying() != 1)
        return 22;
    static std::string info, earlier;
    static bool putBack;
    info = database + "/tables/Busy/tableinfo.bin";
    putBack = stale;
    MsgWaitAddHandler(
        RDB_APPLY_TRANS_FILE_MSG,
        [](MsgMessageO*, void*) -> int32_t {
            if (++gSteps == 2)
                earlier = hvtest::ReadFile(info);
            if (gSteps == 3) {
                if (putBack)
                    hvtest::WriteFile(info, earlier);
                kill(getpid(), SIGKILL);
            }
            return eMsgWaitResultNotHandled;
        },
        nullptr);
    awaitApplied(60);
    return 23;
}

/* a new process applies what is left */
int restartedApplier(const std::string& database) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Transaction applier", PROC_TAG_TRACE_FILE,
                            "applier.log", PROC_TAG_END))
        return 20;
    RDBSetDatabaseDir(database.c_str());
    RDBSetTimeSource(rdbtest::FixedClock);
    RDBSetTableRegistrar(rdbtest::RecordRegistration);
    if (RDBStorageInit() != 1)
        return 21;
    RDBTransactionsInit();
    RDBApplyAllTransactions();
    const bool done = awaitApplied(120);
    RDBStorageShutdown();
    ProcCleanup(0);
    return done ? 0 : 25;
}

TEST(RdbTransDaemon, AKillAfterStorageFileSwitchesInALargeFileStoresEachRecordOnceAfterTheRestart) {
    struct Case {
        const char* name;
        bool staleInfo;
    };
    for (const Case& k :
         {Case{"killed between two buffers", false}, Case{"table information behind the index", true}}) {
        SCOPED_TRACE(k.name);
        gSteps = 0;
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        hvtest::Machine machine(options);
        ASSERT_TRUE(machine.IpcReady());
        const std::string home = machine.home.path();
        const std::string database = home + "/reports/dbmgr";
        const std::string tableDir = database + "/tables/Busy";
        std::string big;
        const std::vector<int32_t> ids = range(1, 30000); // five buffers, thirty storage files
        {
            openStore(home);
            ListO* fields = rdbtest::Fields(true);
            ASSERT_EQ(rdbtest::StoreRun("Busy", true, {0}), 1);
            big = addTransaction(blockBytes(fields, ids), true);
            ObjRelease(&fields);
            RDBStorageShutdown();
        }
        ASSERT_TRUE(machine.Start()) << machine.TraceText();
        ASSERT_EQ(
            hvtest::WaitExit(hvtest::StartChild([&] { return killedApplier(database, k.staleInfo); }), 120s),
            128 + SIGKILL)
            << hvtest::TraceTextIn(home, "applier");
        /* the kill came after storage files had been committed in the middle of the file */
        size_t committed = 0;
        for (const rdbtest::Entry& e : rdbtest::IndexEntries(tableDir))
            committed += size_t(e.records);
        EXPECT_GT(committed, 2000u);
        EXPECT_LT(committed, ids.size());
        EXPECT_EQ(hvtest::WaitExit(hvtest::StartChild([&] { return restartedApplier(database); }), 180s), 0)
            << hvtest::TraceTextIn(home, "applier");
        struct stat st;
        EXPECT_NE(stat(big.c_str(), &st), 0);
        EXPECT_NE(stat((big + ".applied").c_str(), &st), 0);
        std::vector<int32_t> want = ids;
        want.insert(want.begin(), 0);
        EXPECT_EQ(storedIds(machine.home, tableDir), want);
        const std::string trace = hvtest::TraceTextIn(home, "applier");
        EXPECT_EQ(trace.find("application was cut off") != std::string::npos, k.staleInfo) << trace;
        ASSERT_TRUE(machine.Shutdown());
    }
}

} // namespace
