// The real hvrepdbmngr in a server's start of day after the real auditor: it makes its
// tables directory, finds the tables a former run left, gives a stored table's fields (its
// name in any case) and its records as s-records, refuses both for a table it does not
// have, sends only the storage files that meet a range of the primary index, and on the
// process manager's shutdown writes every table's information and ends. A process of the
// machine that asks for the table names gets every stored table's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "messages/msgtypes.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "rdbtestkit.h"
#include "repdbmanager/rdbserve.h"
#include "reports/repfilter.h"
#include "reports/reptabfetch.h"
#include "reports/reptables.h"

namespace {

using namespace std::chrono_literals;

/* asks for a table's fields and records, and for an unknown table's; 0 when the fields
 * came (ID and NAME) and the three records, and the unknown table was refused both times */
int requester() {
    // The test learns the outcome from this function's exit code, and prints the trace file named
    // here when that code is not 0.
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Table requester", PROC_TAG_TRACE_FILE,
                            "requester.log", PROC_TAG_END))
        return 20;
    ListO* fields = nullptr;
    // The test stored this table as "Old"; asking for "oLD" shows that the lookup ignores case.
    int32_t fieldResult =
        RepGetTableFieldsFromProc(&fields, "Reports DB Manager", SysLocalMachineName(), "oLD");
    std::string names;
    // A null list gives an empty loop, so a failed request leaves names empty. Every name is
    // followed by a space, which is why the text compared below ends in one: ID and NAME give "ID
    // NAME ".
    for (ListNodeO* node = fields != nullptr ? fields->first : nullptr; node != nullptr; node = node->next)
        names += std::string(static_cast<RepFieldO*>(node->item)->name) + " ";
    ObjRelease(&fields);
    // The names are judged only after a successful call, so a failure code from the call itself is
    // kept and not replaced by 2.
    if (fieldResult == 0 && names != "ID NAME ")
        fieldResult = 2;
    ListO* none = nullptr;
    const int32_t unknownResult =
        RepGetTableFieldsFromProc(&none, "Reports DB Manager", SysLocalMachineName(), "Missing");
    ObjRelease(&none);
    // A refusal must be exactly 1. Any other answer sets 3, which overwrites whatever the request
    // for the known table left in fieldResult.
    if (unknownResult != 1 || none != nullptr)
        fieldResult = 3;
    // One description serves both record requests: it first names "Old", then has its name swapped
    // for "Missing" while process and machine stay the same.
    RepTableInfoO* info = nullptr;
    ObjCreate(&info, RepTableInfoO, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT, MemGetDefaultPoolId());
    info->name = StrDuplicateIntoPool("Old", MemGetDefaultPoolId());
    info->process = StrDuplicateIntoPool("Reports DB Manager", MemGetDefaultPoolId());
    info->machine = StrDuplicateIntoPool(SysLocalMachineName(), MemGetDefaultPoolId());
    info->serialised = 1;
    RepTableO* table = nullptr;
    int32_t tableResult = RepGetTableFromProc(&table, info, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The null checks run before the count is read, so a successful call without a table or record
    // list ends as 4 and not as a crash. Three records are expected because the test stored the
    // ids 1, 2 and 3.
    if (tableResult == 0 && (table == nullptr || table->records == nullptr || table->records->count != 3))
        tableResult = 4;
    ObjRelease(&table);
    // The name is a pool copy held by info, so the old one is freed before the pointer is
    // overwritten; otherwise it would leak.
    MemFree(&info->name);
    info->name = StrDuplicateIntoPool("Missing", MemGetDefaultPoolId());
    const int32_t missingResult =
        RepGetTableFromProc(&table, info, nullptr, nullptr, nullptr, nullptr, nullptr);
    ObjRelease(&table);
    // As with the fields, 1 is the one accepted answer for an unknown table, and 5 replaces an
    // earlier tableResult.
    if (missingResult != 1)
        tableResult = 5;
    ObjRelease(&info);
    ProcCleanup(0);
    // The tens carry the field result and the units the table result, both on top of 10. Correct
    // fields with a wrong record count give 10 + 0 + 4 = 14; wrong field names with correct
    // records give 10 + 20 + 0 = 30.
    return fieldResult == 0 && tableResult == 0 ? 0 : 10 + fieldResult * 10 + tableResult;
}

/* asks for the records of "Range" whose ID lies from 1500 to 1600; 0 when those 101 came */
int rangeRequester() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Range requester", PROC_TAG_TRACE_FILE,
                            "rangerequester.log", PROC_TAG_END))
        return 20;
    const MemPoolId pool = MemGetDefaultPoolId();
    RepTableInfoO* info = nullptr;
    ObjCreate(&info, RepTableInfoO, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT, pool);
    info->name = StrDuplicateIntoPool("Range", pool);
    info->process = StrDuplicateIntoPool("Reports DB Manager", pool);
    info->machine = StrDuplicateIntoPool(SysLocalMachineName(), pool);
    info->serialised = 1;
    // The table is stored with an index by the test, and the request says so here, next to the
    // restriction on its index field ID.
    info->indexed = 1;
    RepRestrictionO* restriction = nullptr;
    ObjCreate(&restriction, RepRestrictionO, REP_RESTRICTION_MAGIC, REP_RESTRICTION_FORMAT, pool);
    restriction->table = StrDuplicateIntoPool("Range", pool);
    restriction->field = StrDuplicateIntoPool("ID", pool);
    // The bounds are passed as text although ID holds numbers. Both ends belong to the range, so
    // 1600 - 1500 + 1 = 101 records are expected.
    restriction->lowerText = StrDuplicateIntoPool("1500", pool);
    restriction->upperText = StrDuplicateIntoPool("1600", pool);
    ListO* restrictions = ListNewFromPool(REP_RESTRICTION_MAGIC, pool);
    // The restriction is handed over by address and is not released on its own afterwards; this
    // function releases just the list.
    ListPushLastItem(restrictions, &restriction);
    RepTableO* table = nullptr;
    const int32_t result =
        RepGetTableFromProc(&table, info, nullptr, restrictions, nullptr, nullptr, nullptr);
    // The count is read before the table is released. -1 stands for no table or no record list,
    // which keeps that case apart from an empty list with count 0.
    const int32_t count = table != nullptr && table->records != nullptr ? table->records->count : -1;
    ObjRelease(&table);
    ObjRelease(&restrictions);
    ObjRelease(&info);
    ProcCleanup(0);
    // 11 means that records came but the result or their number was wrong, for example 1000 when a
    // whole storage file arrives unfiltered; 10 means that none came.
    return result == 0 && count == 101 ? 0 : 10 + (count > 0 ? 1 : 0);
}

/* asks process 10 of this machine for the table names; 0 when "Alpha Beta " came, in
 * either order, with the flag set */
int namesRequester() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Names requester", PROC_TAG_TRACE_FILE,
                            "namesrequester.log", PROC_TAG_END))
        return 20;
    MsgAddressO* manager = nullptr;
    MsgCreateAddress(&manager, SysLocalMachineName(), 10);
    ObjIntegerO* nothing = ObjIntegerNew(0);
    // From here on result keeps the first failure: every later step runs only while it is still 0,
    // and the releases at the end are reached on every path.
    int result = MsgSendObject(manager, RDB_GET_TABLE_NAMES_REQUEST_MSG, nothing) == 1 ? 0 : 21;
    ObjRelease(&nothing);
    MsgMessageO* reply = nullptr;
    TimeTimeoutO* timeout = nullptr;
    TimeCreateAndSetTimeout(&timeout, 30, 0);
    // The test of result comes first, so a failed send does not cost the 30 seconds of waiting for
    // a reply that cannot come.
    if (result == 0 && MsgWaitMessageWithTimeout(&reply, manager, RDB_GET_TABLE_NAMES_REPLY_MSG, timeout) !=
                           eMsgWaitResultSuccess)
        result = 22;
    // names points into the reply's body and is not a reference of its own, so the reply must stay
    // alive until the checks below are done.
    auto* names = reply != nullptr ? static_cast<RdbTableNamesReplyO*>(reply->body) : nullptr;
    // The type is checked before the cast pointer is used, since the cast itself proves nothing
    // about the body that arrived.
    if (result == 0 && (!ObjCheckType(names, RDB_TABLE_NAMES_REPLY_MAGIC) || names->names == nullptr))
        result = 23;
    if (result == 0) {
        std::string listed;
        for (ListNodeO* node = names->names->first; node != nullptr; node = node->next)
            listed += std::string(ObjGetString(node->item)) + " ";
        // The order of the tables is not part of the contract, so both orders pass. A missing,
        // repeated or extra name changes the joined text and gives 24.
        if ((listed != "Alpha Beta " && listed != "Beta Alpha ") || names->any != 1)
            result = 24;
    }
    ObjRelease(&reply);
    ObjRelease(&timeout);
    ObjRelease(&manager);
    ProcCleanup(0);
    return result;
}

// The trace name is spelled "hvrepdbmgr", unlike the program "hvrepdbmngr"; changing it to match
// the program would look for a different trace. The callers that poll call this again on each try
// to see new lines.
std::string repdbTrace(const std::string& home) {
    return hvtest::TraceTextIn(home, "hvrepdbmgr");
}

TEST(RepDbDaemon, StartsFindsItsTablesServesThemAndSavesAtShutdown) {
    hvtest::MachineOptions options;
    options.configureExtra = "[Details]\nServer=TRUE\n";
    options.programs = hvtest::RepDbManagerProgram();
    options.procmgr = hvtest::RepDbManagerStartOfDay(1);
    hvtest::Machine machine(options);
    ASSERT_TRUE(machine.IpcReady());
    const std::string home = machine.home.path();
    mkdir((home + "/db").c_str(), 0700); /* the auditor's database */
    machine.home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n"); // serving needs it

    // a table left by an earlier run, made by the store itself
    {
        // mkdir makes one level at a time, so the parents come first. The results are ignored
        // because a directory that already exists is fine, and a real failure shows up in the
        // store calls below.
        mkdir((home + "/reports").c_str(), 0755);
        mkdir((home + "/reports/dbmgr").c_str(), 0755);
        mkdir((home + "/reports/dbmgr/tables").c_str(), 0755);
        // The directory and the clock are set before RDBStorageInit, so the store opens in the
        // machine's home.
        RDBSetDatabaseDir((home + "/reports/dbmgr").c_str());
        RDBSetTimeSource(rdbtest::FixedClock);
        ASSERT_EQ(RDBStorageInit(), 1);
        ASSERT_EQ(rdbtest::StoreRun("Old", true, {1, 2, 3}), 3);
        // The store is closed before the stat below and before the machine starts, so that a later
        // change of tableinfo.bin comes from the daemon and not from this process.
        RDBStorageShutdown();
    }
    const std::string info = home + "/reports/dbmgr/tables/Old/tableinfo.bin";
    struct stat before;
    ASSERT_EQ(stat(info.c_str(), &before), 0);

    ASSERT_TRUE(machine.Start()) << machine.TraceText() << repdbTrace(home);
    // The requester starts after the scan has been traced as complete, so the daemon already knows
    // "Old" when the first request arrives.
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return repdbTrace(home).find("Completed tables scan") != std::string::npos; }, 30s));
    EXPECT_NE(repdbTrace(home).find("Found good table 'Old'. 2 fields. Indexed = TRUE"), std::string::npos)
        << repdbTrace(home);
    EXPECT_NE(repdbTrace(home).find("Completed tables scan. Found 1 good tables"), std::string::npos);

    // The requester sets up process-wide state with ProcInitializeTags, so it runs in a child and
    // leaves the test's own process untouched.
    EXPECT_EQ(hvtest::WaitExit(hvtest::StartChild(requester), 120s), 0)
        << hvtest::TraceTextIn(home, "requester");
    EXPECT_NE(repdbTrace(home).find("Received get table fields task"), std::string::npos);
    EXPECT_NE(repdbTrace(home).find("Received get table task"), std::string::npos);
    // The trace shows the name as it was asked for, 'oLD', not the stored spelling.
    EXPECT_NE(repdbTrace(home).find("Replying to get table fields task for table 'oLD' - success = 'TRUE'"),
              std::string::npos);
    EXPECT_NE(
        repdbTrace(home).find("Replying to get table fields task for table 'Missing' - success = 'FALSE'"),
        std::string::npos);

    ASSERT_TRUE(machine.Shutdown());
    const std::string trace = repdbTrace(home);
    // The position of the request to end is kept so that the exit line is searched for after it;
    // an exit line traced earlier would not count.
    const size_t asked = trace.find("Been asked to die...");
    ASSERT_NE(asked, std::string::npos) << trace;
    EXPECT_NE(trace.find("DB manager exiting...", asked), std::string::npos) << trace;
    struct stat after;
    ASSERT_EQ(stat(info.c_str(), &after), 0);
    // The save must be strictly later. Seconds are compared first and nanoseconds only when they
    // are equal: 100 s + 900 ns to 101 s + 5 ns is later although its nanoseconds are smaller.
    EXPECT_TRUE(
        after.st_mtim.tv_sec > before.st_mtim.tv_sec ||
        (after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec > before.st_mtim.tv_nsec));
}

TEST(RepDbDaemon, ARangeOfThePrimaryIndexSendsOnlyTheStorageFilesThatMeetIt) {
    hvtest::MachineOptions options;
    options.configureExtra = "[Details]\nServer=TRUE\n";
    options.programs = hvtest::RepDbManagerProgram();
    options.procmgr = hvtest::RepDbManagerStartOfDay(1);
    hvtest::Machine machine(options);
    ASSERT_TRUE(machine.IpcReady());
    const std::string home = machine.home.path();
    mkdir((home + "/db").c_str(), 0700); /* the auditor's database */
    machine.home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
    {
        mkdir((home + "/reports").c_str(), 0755);
        mkdir((home + "/reports/dbmgr").c_str(), 0755);
        mkdir((home + "/reports/dbmgr/tables").c_str(), 0755);
        RDBSetDatabaseDir((home + "/reports/dbmgr").c_str());
        RDBSetTimeSource(rdbtest::FixedClock);
        ASSERT_EQ(RDBStorageInit(), 1);
        std::vector<int32_t> ids;
        for (int32_t i = 1; i <= 3000; i++)
            ids.push_back(i);
        // The ids are stored in ascending order, so file 0 holds 1 to 1000, file 1 holds 1001 to
        // 2000 and file 2 holds 2001 to 3000. The range 1500 to 1600 lies wholly inside file 1.
        ASSERT_EQ(rdbtest::StoreRun("Range", true, ids), 3000); // files 0, 1, 2 of 1000 each
        RDBStorageShutdown();
    }
    ASSERT_TRUE(machine.Start()) << machine.TraceText() << repdbTrace(home);
    EXPECT_EQ(hvtest::WaitExit(hvtest::StartChild(rangeRequester), 120s), 0)
        << hvtest::TraceTextIn(home, "rangerequester");
    const std::string trace = repdbTrace(home);
    const std::string files = home + "/reports/dbmgr/tables/Range/";
    // The closing quote belongs to the searched text, so file 1 is not confused with a name such
    // as 10. This match also gives the two absence checks below their worth: if the wording of the
    // trace changed, they would pass on their own, but this one would fail.
    EXPECT_NE(trace.find("Sending storage file '" + files + "1'"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Sending storage file '" + files + "0'"), std::string::npos);
    EXPECT_EQ(trace.find("Sending storage file '" + files + "2'"), std::string::npos);
    ASSERT_TRUE(machine.Shutdown());
}

TEST(RepDbDaemon, GivesTheNamesOfItsTablesToAProcessOfItsMachine) {
    hvtest::MachineOptions options;
    options.configureExtra = "[Details]\nServer=TRUE\n";
    options.programs = hvtest::RepDbManagerProgram();
    options.procmgr = hvtest::RepDbManagerStartOfDay(1);
    hvtest::Machine machine(options);
    ASSERT_TRUE(machine.IpcReady());
    const std::string home = machine.home.path();
    mkdir((home + "/db").c_str(), 0700); /* the auditor's database */
    {
        mkdir((home + "/reports").c_str(), 0755);
        mkdir((home + "/reports/dbmgr").c_str(), 0755);
        mkdir((home + "/reports/dbmgr/tables").c_str(), 0755);
        RDBSetDatabaseDir((home + "/reports/dbmgr").c_str());
        RDBSetTimeSource(rdbtest::FixedClock);
        ASSERT_EQ(RDBStorageInit(), 1);
        ASSERT_EQ(rdbtest::StoreRun("Alpha", true, {1, 2}), 2);
        // Beta is stored without an index and Alpha with one, so the reply has to list both kinds.
        ASSERT_EQ(rdbtest::StoreRun("Beta", false, {3}), 1);
        RDBStorageShutdown();
    }
    ASSERT_TRUE(machine.Start()) << machine.TraceText() << repdbTrace(home);
    EXPECT_EQ(hvtest::WaitExit(hvtest::StartChild(namesRequester), 60s), 0)
        << hvtest::TraceTextIn(home, "namesrequester") << repdbTrace(home);
    ASSERT_TRUE(machine.Shutdown());
}

TEST(RepDbDaemon, MakesItsTablesDirectoryInAFreshHome) {
    hvtest::MachineOptions options;
    options.configureExtra = "[Details]\nServer=TRUE\n";
    options.programs = hvtest::RepDbManagerProgram();
    options.procmgr = hvtest::RepDbManagerStartOfDay(1);
    hvtest::Machine machine(options);
    ASSERT_TRUE(machine.IpcReady());
    const std::string home = machine.home.path();
    // Only the auditor's directory is made here. The reports directories are left out on purpose
    // of the test: the daemon has to create them itself.
    mkdir((home + "/db").c_str(), 0700); /* the auditor's database */
    ASSERT_TRUE(machine.Start()) << machine.TraceText() << repdbTrace(home);
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            // The count is part of the text, so a scan that finds a table in the fresh home does
            // not satisfy the wait.
            return repdbTrace(home).find("Completed tables scan. Found 0 good tables") != std::string::npos;
        },
        30s))
        << repdbTrace(home) << hvtest::RunProgram("/bin/ls", {home + "/trace"}).out << machine.TraceText();
    struct stat st;
    EXPECT_EQ(stat((home + "/reports/dbmgr/tables").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_TRUE(machine.Shutdown());
    EXPECT_NE(repdbTrace(home).find("DB manager exiting..."), std::string::npos);
}

TEST(RepDbDaemon, WithoutAnAuditorItReportsAFailedStartAndEnds) {
    hvtest::MachineOptions options;
    options.configureExtra = "[Details]\nServer=TRUE\n";
    // Only the manager's own stanza is configured, so no auditor is there for it to connect to.
    options.programs = hvtest::ProgramStanza("Reports DB Manager", hvtest::BuiltProgram("hvrepdbmngr"));
    options.procmgr = hvtest::StartOfDayStanza("Reports DB Manager", 1, true);
    hvtest::Machine machine(options);
    ASSERT_TRUE(machine.IpcReady());
    const std::string home = machine.home.path();
    // The result of Start is not asserted, because the start of day is expected to fail here; the
    // process manager's trace decides below.
    machine.Start(20s);
    ASSERT_TRUE(hvtest::WaitFor([&] { return machine.Traced("Process had an error starting up"); }, 30s))
        << machine.TraceText();
    EXPECT_NE(repdbTrace(home).find("Cannot connect to local Auditor."), std::string::npos)
        << repdbTrace(home);
    // The process may still be ending when the error is traced, so an empty list passes at once
    // and otherwise it is polled for up to 30 seconds.
    EXPECT_TRUE(hvtest::DescendantPids(hvtest::BuiltProgram("hvrepdbmngr")).empty() ||
                hvtest::WaitFor(
                    [] { return hvtest::DescendantPids(hvtest::BuiltProgram("hvrepdbmngr")).empty(); }, 30s));
}

} // namespace
