/*
 * NAME
 *      hvrepdbmngr - the reports database manager: start-up, tasks and the quit sequence
 *
 * SYNOPSIS
 *      hvrepdbmngr ID
 *
 * DESCRIPTION
 *      Process 10 ("Reports DB Manager") of a server, started by the process manager with
 *      its process id as argument; its log and trace name is hvrepdbmgr. It keeps report
 *      tables in the table store below {reports directory}/dbmgr ("tables" is made when
 *      missing) and serves the store's requests from its message loop.
 *
 *      A kill from the process manager does not end it in the middle of work that spans
 *      messages: the quitting flag is set, further kills are ignored, and the process ends
 *      once every client contact and every transaction-file application in progress has
 *      told it, by a message to itself, that it is over. Tasks are served in every state.
 *
 *      Transaction files are applied through rdbtrans, set up before the ones an earlier
 *      run left are applied, and date and global space purges through rdbpurge. The
 *      client list of rdbclients is kept, with the auditor's client events, from the
 *      start on, and its clients' statistics are gathered through it. A get-table task is
 *      served by rdbserve, as is a request for the table names; the database plug-in's
 *      backup and restore requests by rdbbackup. A field-list task is
 *      answered with the stored table's fields (found without regard to case), derived
 *      fields expanded, or with success 0 for a table not stored.
 *
 * DIAGNOSTICS
 *      "Rep DB mngr: Could not connect to HV process manager." on standard error when the
 *      process cannot join its machine. Every later start-up failure is traced, reported
 *      to the process manager as readiness 0, and ends the process.
 */
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "core/cfg.h"
#include "core/context.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "auditor/audconnect.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "reports/repfields.h"
#include "reports/reptabprov.h"
#include "reports/reputil.h"
#include "repdbmanager/rdbbackup.h"
#include "repdbmanager/rdbclients.h"
#include "repdbmanager/rdbpurge.h"
#include "repdbmanager/rdbserve.h"
#include "repdbmanager/rdbstore.h"
#include "repdbmanager/rdbtrans.h"
#include "repdbmanager/repdbmngr.h"

HV_TRACE_MODULE("REPDBMGR")

using hv::ScopedObject;

namespace {

MemPoolId pool() {
    return MemGetDefaultPoolId();
}

/* traceFileName - "hvrepdbmgr", the start's date and time, ".log" */
std::string traceFileName() {
    char digits[32] = "";
    TimeToDateAndTimeNumericString(digits, int32_t(sizeof digits), TimeNow());
    return std::string("hvrepdbmgr") + digits + ".log";
}

/* serveFields - the field-list answer: the stored table's fields, derived ones expanded */
void serveFields(MsgAddressO* requester, void* data) {
    auto* get = static_cast<LibRepGetTableFieldsO*>(data);
    ScopedObject<LibRepSendTableFieldsO> reply;
    if (ObjCreate(reply.out(), LibRepSendTableFieldsO, LIB_REP_SEND_TABLE_FIELDS_MAGIC,
                  LIB_REP_SEND_TABLE_FIELDS_FORMAT, pool()) != 1)
        return;
    const char* name = ObjCheckType(get, LIB_REP_GET_TABLE_FIELDS_MAGIC) ? get->table : nullptr;
    if (name != nullptr) {
        reply.p->table = StrDuplicateIntoPool(name, pool());
        ScopedObject<RdbTableInfoO> table;
        if (RDBFindTable(table.out(), name) && table.p->info->fields != nullptr &&
            RepExpandDerivedFields(&reply.p->fields, table.p->info->fields) == 1)
            reply.p->success = 1;
    }
    ModuleTrace(6, 0, TRACE_NORMAL, "Replying to get table fields task for table '%s' - success = '%s'",
                name != nullptr ? name : "(null)", reply.p->success ? "TRUE" : "FALSE");
    MsgSendObject(requester, LIB_REP_SEND_TABLE_FIELDS_MSG, reply.p);
}

/* onTask - PMGR_TASK_MSG: the table-serving tasks */
int32_t onTask(MsgMessageO* message, void*) {
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC) && !ObjCheckType(task, PMGR_TASK_MAGIC)) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "Bad task object");
        return eMsgWaitResultHandled;
    }
    if (task->interfaceType == PROC_INTERFACE_GET_TABLE) {
        ModuleTrace(2, 0, TRACE_NORMAL, "Received get table task");
        if (task->requester != nullptr)
            RDBServeGetTable(task);
    } else if (task->interfaceType == PROC_INTERFACE_GET_TABLE_FIELDS) {
        ModuleTrace(3, 0, TRACE_NORMAL, "Received get table fields task");
        if (task->requester != nullptr)
            serveFields(task->requester, task->taskData);
    } else {
        ModuleTrace(4, 1, TRACE_ALWAYS, "Unexpected task interface %ld. Ignore.", long(task->interfaceType));
    }
    return eMsgWaitResultHandled;
}

/* onLaterKill - PMGR_KILL_YOURSELF_MSG once the quit sequence runs */
int32_t onLaterKill(MsgMessageO*, void*) {
    ModuleTrace(
        5, 0, TRACE_NORMAL,
        "Got PMGR_KILL_YOURSELF_MSG while allready in quit process. Shall prolong my life and ignore it.");
    return eMsgWaitResultHandled;
}

/* fromSelf - whether the message was sent by this process */
bool fromSelf(MsgMessageO* message) {
    return message->source != nullptr && MsgIsLocalMachine(message->source) == 1 &&
           message->source->processId == ProcGetId();
}

/* awaitSelfMessage - the next message of the type that this process sent itself */
void awaitSelfMessage(int32_t type) {
    for (;;) {
        ScopedObject<MsgMessageO> message;
        const int32_t result = MsgWaitMessageWithTimeout(message.out(), nullptr, type, nullptr);
        if (message.p != nullptr && fromSelf(message.p))
            return;
        if (message.p == nullptr && result != eMsgWaitResultSuccess && result != eMsgWaitResultHandled &&
            result != eMsgWaitResultTimeout)
            return;
    }
}

/* databaseDir - {reports}/dbmgr, with its tables directory made when missing */
bool databaseDir() {
    hv::PoolString reports;
    if (RepGetReportsDir(reports.out()) != 1 || reports.p == nullptr) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Cannot get reports dir");
        return false;
    }
    std::string dir = std::string(reports.p) + "/dbmgr";
    mkdir(reports.p, 0755);
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/tables").c_str(), 0755);
    RDBSetDatabaseDir(dir.c_str());
    return true;
}

/* quit - the quit sequence: waits for work in progress, then stops every unit */
void quit() {
    ModuleTrace(20, 0, TRACE_NORMAL, "Been asked to die...");
    RDBSetQuitting(1);
    MsgWaitAddHandler(PMGR_KILL_YOURSELF_MSG, onLaterKill, nullptr);
    while (RDBContactInProgress()) {
        ModuleTrace(24, 0, TRACE_NORMAL, "Trying to quit. Finish the client contact first.");
        awaitSelfMessage(RDB_CLIENT_CONTACT_OVER_MSG);
        ModuleTrace(25, 0, TRACE_NORMAL, "Client contact is over. See if we can now quit...");
    }
    while (RDBTransactionsApplying() > 0) {
        ModuleTrace(21, 0, TRACE_NORMAL, "Trying to quit. Finish applying trans files first.");
        awaitSelfMessage(RDB_APPLY_TRANS_FILE_OVER_MSG);
        ModuleTrace(22, 0, TRACE_NORMAL, "One trans file apply is over. See if we can now quit...");
    }
    MsgWaitRemoveHandler(PMGR_TASK_MSG, onTask, nullptr);
    MsgWaitRemoveHandler(RDB_GET_TABLE_NAMES_REQUEST_MSG, RDBServeTableNames, nullptr);
    MsgWaitRemoveHandler(RDB_GLOBAL_SPACE_PURGE_MSG, RDBGlobalSpacePurgeHandler, nullptr);
    RDBBackupStop();
    RDBCancelPurgeAlarm();
    RDBClientsStop();
    RDBStorageShutdown();
    ModuleTrace(23, 0, TRACE_NORMAL, "DB manager exiting...");
    MsgWaitRemoveHandler(PMGR_KILL_YOURSELF_MSG, onLaterKill, nullptr);
}

/* awaitKill - the message loop until an entitled kill arrives */
void awaitKill() {
    for (;;) {
        ScopedObject<MsgMessageO> message;
        MsgWaitMessageWithTimeout(message.out(), nullptr, PMGR_KILL_YOURSELF_MSG, nullptr);
        if (message.p != nullptr && MsgWaitSenderIsEntitled(message.p))
            return;
    }
}

/* failStart - readiness 0 and the end of the process */
int failStart(const char* text, bool storeStarted) {
    ModuleTrace(30, 1, TRACE_ALWAYS, "%s", text);
    if (storeStarted)
        RDBStorageShutdown();
    ProcSendSODReady(0);
    ProcCleanup(0);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    ContextInitialize();
    const std::string trace = traceFileName();
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TRACE_FILE, trace.c_str(), PROC_TAG_ID_TEXT,
                            argc > 1 ? argv[1] : "10", PROC_TAG_END)) {
        fputs("Rep DB mngr: Could not connect to HV process manager.\n", stderr);
        return 1;
    }
    ProcSetTitle("Reports DB Manager");
    LogSetClass("System");
    LogSetAddress(MsgLocalAddress());
    int32_t diagnostic = 0;
    CfgGetBoolean(&diagnostic, "tables.cfg", "Tables", "DiagnosticTracing", 0);
    RDBSetDiagnosticTracing(diagnostic);
    if (AudConnect(SysLocalMachineName()) != 1)
        return failStart("Cannot connect to local Auditor.", false);
    if (!databaseDir())
        return failStart("Cannot get reports dir", false);
    if (RDBStorageInit() != 1)
        return failStart("Fail to init storage. Cannot startup.", false);
    MsgWaitAddHandler(PMGR_TASK_MSG, onTask, nullptr);
    MsgWaitAddHandler(RDB_GET_TABLE_NAMES_REQUEST_MSG, RDBServeTableNames, nullptr);
    MsgWaitAddHandler(RDB_GLOBAL_SPACE_PURGE_MSG, RDBGlobalSpacePurgeHandler, nullptr);
    RDBBackupStart();
    RDBTransactionsInit();
    RDBSetDatePurger(RDBDatePurge);
    RDBApplyAllTransactions();
    RDBSetPurgeAlarm();
    if (RDBClientsStart() != 1)
        return failStart("Fatal startup error - cannot initclients", true);
    ProcSendSODReady(1);
    awaitKill();
    quit();
    ProcCleanup(0);
    return 0;
}
