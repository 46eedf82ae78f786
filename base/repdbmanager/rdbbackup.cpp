/*
 * NAME
 *      rdbbackup - backup and restore of report tables for the database plug-in
 *
 * DESCRIPTION
 *      A backup's context is the cookie of its retrieval callback and of its s-record send,
 *      which references it while the transfer runs; the context holds the retrieval (and
 *      so the table's read lock) until the send's end callback ends it. Every backup that
 *      is asked for is answered exactly once: by the retrieval callback when the transfer
 *      cannot start, else by the send's end.
 *
 *      A restore's context is the cookie of its connection handler, which is removed when
 *      it takes its connection; the receive's cookie is an RDB_SREC_RECEIVE_CHANNEL without
 *      a contact, and rdbtrans's block state for it is kept here, found by that object.
 */
#include "repdbmanager/rdbbackup.h"

#include <map>
#include <set>
#include <string>

#include "core/locale.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "reports/repsrecs.h"
#include "repdbmanager/rdbclients.h"
#include "repdbmanager/rdblocks.h"
#include "repdbmanager/rdbstore.h"
#include "repdbmanager/rdbtrans.h"

HV_TRACE_MODULE("RDBBCKUP")

using hv::ScopedObject;

namespace {

std::set<RdbRestoreContextO*> gWaitingRestores; /* each holds one reference */
std::map<RdbSRecReceiveChannelO*, RdbSRecReceive> gReceives;
bool gStarted = false;

MemPoolId pool() {
    return MemGetDefaultPoolId();
}

const char* machineOf(const MsgMessageO* message) {
    const char* name = message->source != nullptr ? MsgGetMachineName(message->source) : nullptr;
    return name != nullptr ? name : "?";
}

/* localSender - the sender is a process of this machine; others are refused, traced */
bool localSender(MsgMessageO* message, const char* what) {
    if (message->source != nullptr && MsgIsFromLocalMachine(message) == 1)
        return true;
    ModuleTrace(1, 1, TRACE_ALWAYS, "Wont take %s from %s. Request not from local machine", what,
                machineOf(message));
    return false;
}

/* ---- Backup ---- */

/* backupReply - RDB_BACKUP_TABLE_REPLY to the requester; with the context on success */
void backupReply(MsgAddressO* requester, RdbBackupContextO* backup, int32_t success) {
    ScopedObject<RdbBackupTableReplyO> reply;
    if (ObjCreate(reply.out(), RdbBackupTableReplyO, RDB_BACKUP_TABLE_REPLY_MAGIC,
                  RDB_BACKUP_TABLE_REPLY_FORMAT, pool()) != 1)
        return;
    reply.p->success = success;
    if (success && backup != nullptr) {
        ObjIncRefCount(backup);
        reply.p->backup = backup;
        if (backup->context != nullptr) {
            ObjIncRefCount(backup->context);
            reply.p->context = backup->context;
        }
    }
    if (requester == nullptr || MsgSendObject(requester, RDB_BACKUP_GET_TABLE_REPLY_MSG, reply.p) != 1)
        ModuleTrace(10, 1, TRACE_ALWAYS, "Failed to send backup table reply to originator");
}

const char* tableOf(const RdbBackupContextO* backup) {
    const char* name = backup->table != nullptr ? ObjGetString(backup->table) : nullptr;
    return name != nullptr ? name : "(null)";
}

/* endRetrieval - the backup's read lock goes */
void endRetrieval(RdbBackupContextO* backup) {
    auto* retrieval = static_cast<RdbRetrievalContextO*>(backup->retrieval);
    backup->retrieval = nullptr;
    if (retrieval != nullptr)
        RDBRecordRetrievalEnd(&retrieval);
}

/* backupNextFile - the next storage file of the retrieval, whole */
int32_t backupNextFile(char** name, void* cookie) {
    auto* backup = static_cast<RdbBackupContextO*>(cookie);
    const char* path = nullptr;
    ObjIntegerO* lower = nullptr;
    ObjIntegerO* upper = nullptr;
    auto* retrieval = static_cast<RdbRetrievalContextO*>(backup->retrieval);
    if (retrieval == nullptr || RDBRecordRetrievalNextFile(&path, &lower, &upper, retrieval) != 1 ||
        path == nullptr) {
        ModuleTrace(11, 0, TRACE_NORMAL, "Sent all srecords for table");
        return 4;
    }
    *name = StrDuplicateIntoPool(path, pool());
    return 1;
}

/* backupSent - the end of the transfer: the read lock goes, the plug-in gets its reply */
void backupSent(int32_t success, void* cookie) {
    auto* backup = static_cast<RdbBackupContextO*>(cookie);
    endRetrieval(backup);
    ModuleTrace(12, success ? 0 : 1, success ? TRACE_NORMAL : TRACE_ALWAYS,
                "SRecord send for table '%s' over. Success = '%s'", tableOf(backup),
                success ? "TRUE" : "FALSE");
    backupReply(backup->requester, backup, success ? 1 : 0);
}

/* backupReady - the retrieval callback: the table is read-locked, or cannot be */
void backupReady(int32_t result, RdbRetrievalContextO* retrieval, void* user) {
    auto* backup = static_cast<RdbBackupContextO*>(user);
    if (result != RDB_RETRIEVAL_READY || retrieval == nullptr) {
        ModuleTrace(13, 1, TRACE_ALWAYS, "Could not initialize record retrieval from table '%s'",
                    tableOf(backup));
        backupReply(backup->requester, nullptr, 0);
        return;
    }
    ObjIncRefCount(retrieval);
    backup->retrieval = retrieval;
    if (RepInitSRecordsSend(backup->requester, backupNextFile, backupSent, backup) != 1) {
        ModuleTrace(14, 1, TRACE_ALWAYS, "Failed to init srecord send for table '%s'", tableOf(backup));
        endRetrieval(backup);
        backupReply(backup->requester, nullptr, 0);
        return;
    }
    ModuleTrace(15, 0, TRACE_NORMAL, "Started srecord send for table '%s'", tableOf(backup));
}

/* newBackup - the context of a backup of the table for the message's sender */
RdbBackupContextO* newBackup(MsgMessageO* message, RdbBackupTableRequestO* request, RdbTableInfoO* table) {
    RdbBackupContextO* backup = nullptr;
    if (ObjCreate(&backup, RdbBackupContextO, RDB_BACKUP_CONTEXT_MAGIC, RDB_BACKUP_CONTEXT_FORMAT, pool()) !=
        1)
        return nullptr;
    backup->table = ObjStringNew(table->info->name);
    if (ObjDuplicate(reinterpret_cast<void**>(&backup->requester), message->source) != 1 ||
        backup->requester == nullptr || backup->table == nullptr) {
        ObjRelease(&backup);
        return nullptr;
    }
    if (request->context != nullptr) {
        ObjIncRefCount(request->context);
        backup->context = request->context;
    }
    ObjIncRefCount(table);
    backup->info = table;
    return backup;
}

/* ---- Restore ---- */

int32_t onBlock(RepSRecordsInfoO* info, void* cookie, char** dumpName) {
    return RDBSRecNewBlock(info, &gReceives[static_cast<RdbSRecReceiveChannelO*>(cookie)], dumpName);
}

int32_t onRecord(const void* bytes, int32_t length, void* cookie) {
    return RDBSRecRecord(bytes, length, &gReceives[static_cast<RdbSRecReceiveChannelO*>(cookie)]);
}

/* restoreFinished - RDB_RESTORE_TABLE_FINISHED to the sender of the restored blocks */
void restoreFinished(MsgAddressO* sender, int32_t success) {
    ScopedObject<RdbRestoreTableFinishedO> finished;
    if (ObjCreate(finished.out(), RdbRestoreTableFinishedO, RDB_RESTORE_TABLE_FINISHED_MAGIC,
                  RDB_RESTORE_TABLE_FINISHED_FORMAT, pool()) != 1)
        return;
    finished.p->success = success;
    if (!success)
        finished.p->text =
            ObjStringNew(LocaleGetStaticString("Failed when receiving restore srecords", 3116));
    if (sender == nullptr || MsgSendObject(sender, RDB_RESTORE_TABLE_FINISHED_MSG, finished.p) != 1)
        ModuleTrace(20, 1, TRACE_ALWAYS, "Failed to send TABLE_RESTORE_FINISHED_MSG");
}

/* onReceiveEnd - the open storage run ends, the open transaction file becomes ready */
void onReceiveEnd(int32_t success, void* cookie) {
    auto* channel = static_cast<RdbSRecReceiveChannelO*>(cookie);
    auto found = gReceives.find(channel);
    if (found != gReceives.end()) {
        RDBSRecEnd(success, &found->second);
        gReceives.erase(found);
    }
    const char* machine = channel->sender != nullptr ? MsgGetMachineName(channel->sender) : nullptr;
    if (success)
        ModuleTrace(21, 0, TRACE_NORMAL, "Succesfully received restore srecords from client '%s'",
                    machine != nullptr ? machine : "?");
    else
        ModuleTrace(22, 1, TRACE_ALWAYS, "Failed when receiving restore srecords from client '%s'",
                    machine != nullptr ? machine : "?");
    restoreFinished(channel->sender, success ? 1 : 0);
}

/* onRestoreConnect - DATA_CHANNEL_CONNECT_MSG of a waiting restore: its one connection */
int32_t onRestoreConnect(MsgMessageO* message, void* cookie) {
    auto* restore = static_cast<RdbRestoreContextO*>(cookie);
    if (gWaitingRestores.count(restore) == 0 || message->source == nullptr ||
        MsgIsFrom(message, restore->requester) != 1) {
        ModuleTrace(23, 0, TRACE_VERBOSE, "Message is not from the HVDB plugin");
        return eMsgWaitResultNotHandled;
    }
    MsgWaitRemoveHandler(DATA_CHANNEL_CONNECT_MSG, onRestoreConnect, restore);
    gWaitingRestores.erase(restore);
    ScopedObject<RdbRestoreContextO> held(restore);
    ScopedObject<RdbSRecReceiveChannelO> channel;
    if (ObjCreate(channel.out(), RdbSRecReceiveChannelO, RDB_SREC_RECEIVE_CHANNEL_MAGIC,
                  RDB_SREC_RECEIVE_CHANNEL_FORMAT, pool()) != 1 ||
        ObjDuplicate(reinterpret_cast<void**>(&channel.p->sender), message->source) != 1) {
        ModuleTrace(24, 1, TRACE_ALWAYS, "Failed to start restore table s-restore receive");
        restoreFinished(restore->requester, 0);
        return eMsgWaitResultHandled;
    }
    gReceives[channel.p] = RdbSRecReceive{};
    if (RepInitSRecordsReceive(onBlock, onRecord, onReceiveEnd, message, channel.p) == 1) {
        ModuleTrace(25, 0, TRACE_NORMAL, "Started restore s-record receive OK");
    } else if (gReceives.erase(channel.p) != 0) {
        /* a receive that failed before it had an end callback */
        ModuleTrace(24, 1, TRACE_ALWAYS, "Failed to start restore table s-restore receive");
        restoreFinished(restore->requester, 0);
    }
    return eMsgWaitResultHandled;
}

/* restoreReply - RDB_RESTORE_TABLE_REPLY to the requester */
void restoreReply(MsgMessageO* message, int32_t success) {
    ScopedObject<RdbRestoreTableReplyO> reply;
    if (ObjCreate(reply.out(), RdbRestoreTableReplyO, RDB_RESTORE_TABLE_REPLY_MAGIC,
                  RDB_RESTORE_TABLE_REPLY_FORMAT, pool()) == 1) {
        reply.p->success = success;
        if (MsgSendObject(message->source, RDB_RESTORE_TABLE_REPLY_MSG, reply.p) == 1)
            return;
    }
    ModuleTrace(30, 1, TRACE_ALWAYS, "Failed to send restore reply object");
}

void dropWaitingRestores() {
    for (RdbRestoreContextO* restore : gWaitingRestores) {
        MsgWaitRemoveHandler(DATA_CHANNEL_CONNECT_MSG, onRestoreConnect, restore);
        RdbRestoreContextO* held = restore;
        ObjRelease(&held);
    }
    gWaitingRestores.clear();
}

} // namespace

extern "C" {

/* RDBBackupTableHandler - RDB_BACKUP_GET_TABLE_REQUEST_MSG: a whole table to the plug-in */
int32_t RDBBackupTableHandler(MsgMessageO* message, void*) {
    auto* request = static_cast<RdbBackupTableRequestO*>(message->body);
    if (!ObjCheckType(request, RDB_BACKUP_TABLE_REQUEST_MAGIC)) {
        ModuleTrace(40, 1, TRACE_ALWAYS, "Failed to get the backup table request object");
        return eMsgWaitResultHandled;
    }
    if (!localSender(message, "a backup table request")) {
        backupReply(message->source, nullptr, 0);
        return eMsgWaitResultHandled;
    }
    const char* name =
        ObjCheckType(request->table, OBJ_STRING_MAGIC) ? ObjGetString(request->table) : nullptr;
    ModuleTrace(41, 0, TRACE_NORMAL, "The table name is '%s'", name != nullptr ? name : "(null)");
    ScopedObject<RdbTableInfoO> table;
    if (name == nullptr || RDBTableNameIsUsable(name) != 1 || !RDBFindTable(table.out(), name)) {
        ModuleTrace(42, 1, TRACE_ALWAYS, "Error - dont have table '%s'!", name != nullptr ? name : "(null)");
        backupReply(message->source, nullptr, 0);
        return eMsgWaitResultHandled;
    }
    ScopedObject<RdbBackupContextO> backup(newBackup(message, request, table.p));
    if (backup.p == nullptr) {
        backupReply(message->source, nullptr, 0);
        return eMsgWaitResultHandled;
    }
    /* the callback answers on every path, and always comes */
    RDBRecordRetrievalInit(table.p->info->name, nullptr, nullptr, backupReady, backup.p, 120);
    return eMsgWaitResultHandled;
}

/* RDBRestoreTableHandler - RDB_RESTORE_TABLE_REQUEST_MSG: readies the restore's receive */
int32_t RDBRestoreTableHandler(MsgMessageO* message, void*) {
    auto* request = static_cast<RdbRestoreTableRequestO*>(message->body);
    if (!ObjCheckType(request, RDB_RESTORE_TABLE_REQUEST_MAGIC)) {
        ModuleTrace(50, 1, TRACE_ALWAYS, "Failed to get restore request object from the request message");
        return eMsgWaitResultNotHandled;
    }
    if (!localSender(message, "a restore table request")) {
        restoreReply(message, 0);
        return eMsgWaitResultHandled;
    }
    const bool blank = ObjCheckType(request->blank, OBJ_BOOLEAN_MAGIC) && request->blank->value != 0;
    const char* name =
        ObjCheckType(request->table, OBJ_STRING_MAGIC) ? ObjGetString(request->table) : nullptr;
    if (blank && (name == nullptr || RDBTableNameIsUsable(name) != 1)) {
        ModuleTrace(51, 1, TRACE_ALWAYS, "Restore Request asked to blank table '%s', which cannot be a table",
                    name != nullptr ? name : "(null)");
        restoreReply(message, 0);
        return eMsgWaitResultHandled;
    }
    ScopedObject<RdbRestoreContextO> restore;
    if (ObjCreate(restore.out(), RdbRestoreContextO, RDB_RESTORE_CONTEXT_MAGIC, RDB_RESTORE_CONTEXT_FORMAT,
                  pool()) != 1 ||
        ObjDuplicate(reinterpret_cast<void**>(&restore.p->requester), message->source) != 1 ||
        MsgWaitAddHandler(DATA_CHANNEL_CONNECT_MSG, onRestoreConnect, restore.p) != 1) {
        restoreReply(message, 0);
        return eMsgWaitResultHandled;
    }
    gWaitingRestores.insert(restore.take());
    if (blank) {
        ModuleTrace(52, 0, TRACE_NORMAL, "Restore Request asked to blank table '%s'", name);
        int32_t now = 0;
        if (RDBCurrentTime(&now) == 1)
            RDBAddDatePurgeTransaction(name, now);
    }
    restoreReply(message, 1);
    return eMsgWaitResultHandled;
}

/* RDBBackupStart - the handlers of both requests */
void RDBBackupStart(void) {
    if (gStarted)
        return;
    MsgWaitAddHandler(RDB_BACKUP_GET_TABLE_REQUEST_MSG, RDBBackupTableHandler, nullptr);
    MsgWaitAddHandler(RDB_RESTORE_TABLE_REQUEST_MSG, RDBRestoreTableHandler, nullptr);
    gStarted = true;
}

/* RDBBackupStop - the handlers go, and every restore still waiting for its connection */
void RDBBackupStop(void) {
    if (gStarted) {
        MsgWaitRemoveHandler(RDB_BACKUP_GET_TABLE_REQUEST_MSG, RDBBackupTableHandler, nullptr);
        MsgWaitRemoveHandler(RDB_RESTORE_TABLE_REQUEST_MSG, RDBRestoreTableHandler, nullptr);
        gStarted = false;
    }
    dropWaitingRestores();
}

} // extern "C"
