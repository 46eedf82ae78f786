/*
 * NAME
 *      statrecords - announcing a statistics table and posting its records
 *
 * DESCRIPTION
 *      An announce waits in the wait loop with two handlers whose cookie is its
 *      STAT_ANNOUNCE_TASK_RETURN_CONTEXT: the task return of its own task id (1003) and the
 *      answer of the statistics manager (4401), taken only from process 9 of the local
 *      machine, since any process could otherwise end the wait with an answer of its own.
 *      A post refills the one envelope of the plug-in data area and empties it again after
 *      the send, so the envelope never keeps a record or a borrowed name.
 */
#include "stats/statrecords.h"

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plgdata.h"
#include "stats/statconnect.h"

HV_TRACE_MODULE("STATSREC")

namespace {

PlgDataT* data() {
    return static_cast<PlgDataT*>(ContextGetPluginData());
}

bool connected() {
    return data() != nullptr && data()->statsAddress != nullptr;
}

const char* shown(const char* text) {
    return text != nullptr ? text : "(null)";
}

int32_t onTaskReturn(MsgMessageO* message, void* cookie) {
    auto* c = static_cast<StatAnnounceTaskReturnContextO*>(cookie);
    auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(message != nullptr ? message->body : nullptr);
    if (!ObjCheckType(answer, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC)) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "Bad object attached to task return msg");
        return eMsgWaitResultNotHandled;
    }
    if (answer->taskId != c->taskId) {
        ModuleTrace(
            2, 0, TRACE_NORMAL,
            "StatAnnounceTaskReturnHandler - Seen task return msg that is not for me (want %ld, was %ld)",
            long(c->taskId), long(answer->taskId));
        return eMsgWaitResultNotHandled;
    }
    ModuleTrace(3, 0, TRACE_VERBOSE, "StatAnnounceTaskReturnHandler - Got task return msg with ID %ld",
                long(answer->taskId));
    if (!answer->success) {
        c->done = 1;
        c->errorCode = 2;
        ModuleTrace(4, 1, TRACE_ALWAYS, "Give task to Stats Manager failed - '%s'",
                    shown(ProcErrorString(answer->errorCode)));
    }
    return eMsgWaitResultHandled;
}

/* fromLocalManager - the message comes from process 9 of this machine */
bool fromLocalManager(MsgMessageO* message) {
    return message != nullptr && message->source != nullptr &&
           message->source->processId == STAT_MANAGER_PROCESS_ID && MsgIsLocalMachine(message->source) == 1;
}

int32_t onReply(MsgMessageO* message, void* cookie) {
    auto* c = static_cast<StatAnnounceTaskReturnContextO*>(cookie);
    if (!fromLocalManager(message)) {
        ModuleTrace(5, 1, TRACE_NORMAL,
                    "Ignore announce records reply from a process other than the local stats mngr");
        return eMsgWaitResultNotHandled;
    }
    c->done = 1;
    auto* reply = static_cast<StatAnnounceRecordsReplyO*>(message->body);
    if (!ObjCheckType(reply, STAT_ANNOUNCE_RECORDS_REPLY_MAGIC)) {
        ModuleTrace(6, 1, TRACE_ALWAYS, "Bad object attached to announce records reply msg");
        return eMsgWaitResultHandled;
    }
    if (reply->accepted == 1) {
        c->accepted = 1;
        c->announceId = reply->announceId;
    } else {
        ModuleTrace(7, 1, TRACE_ALWAYS, "Stats Manager has refused our announce records request");
        c->errorCode = 3;
    }
    return eMsgWaitResultHandled;
}

int32_t announceDone(int32_t* result, void* cookie) {
    if (!static_cast<StatAnnounceTaskReturnContextO*>(cookie)->done)
        return 0;
    *result = eMsgWaitResultSuccess;
    return 1;
}

} // namespace

extern "C" {

int32_t StatAnnounceRecords(int32_t* announceId, ListO* fields, const char* table, const char* server,
                            int32_t cacheSize) {
    if (!connected()) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "StatAnnounceRecords - Cannot announce, not connected");
        return 4;
    }
    ProcAddressO* address = nullptr;
    if (!ProcCreateAddress(&address, SysLocalMachineName(), STAT_MANAGER_SERVICE,
                           PROC_INTERFACE_ANNOUNCE_RECORDS)) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "Cannot create stats mgr address");
        return 2;
    }
    int32_t result = 2;
    StatAnnounceRecordsO* body = nullptr;
    if (ObjCreate(&body, StatAnnounceRecordsO, STAT_ANNOUNCE_RECORDS_MAGIC, STAT_ANNOUNCE_RECORDS_FORMAT,
                  MemGetDefaultPoolId())) {
        body->table = table != nullptr ? StrDuplicateIntoPool(table, MemGetDefaultPoolId()) : nullptr;
        body->server = server != nullptr ? StrDuplicateIntoPool(server, MemGetDefaultPoolId()) : nullptr;
        if (fields != nullptr)
            ObjIncRefCount(fields);
        body->fields = fields;
        body->cacheSize = cacheSize;
        int32_t taskId = 0;
        StatAnnounceTaskReturnContextO* context = nullptr;
        if (!ProcGiveServiceATaskWithID(&taskId, address, nullptr, nullptr, 0, body)) {
            ModuleTrace(12, 1, TRACE_ALWAYS, "Failed to give task to stats mngr");
        } else if (ObjCreate(&context, StatAnnounceTaskReturnContextO,
                             STAT_ANNOUNCE_TASK_RETURN_CONTEXT_MAGIC,
                             STAT_ANNOUNCE_TASK_RETURN_CONTEXT_FORMAT, MemGetDefaultPoolId())) {
            context->taskId = taskId;
            MsgWaitAddHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, onTaskReturn, context);
            MsgWaitAddHandler(STAT_ANNOUNCE_RECORDS_REPLY_MSG, onReply, context);
            MsgWaitOnCallbackWithTimeout(announceDone, context, nullptr);
            MsgWaitRemoveHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, onTaskReturn, context);
            MsgWaitRemoveHandler(STAT_ANNOUNCE_RECORDS_REPLY_MSG, onReply, context);
            if (context->accepted == 1) {
                ModuleTrace(13, 0, TRACE_NORMAL,
                            "Stats mgr will accept records fortable '%s'. Announce-id was %ld", shown(table),
                            long(context->announceId));
                if (announceId != nullptr)
                    *announceId = context->announceId;
                result = 1;
            } else {
                ModuleTrace(14, 1, TRACE_ALWAYS, "Failed to announce records to Stats Manager");
                result = context->errorCode;
            }
            ObjRelease(&context);
        }
    }
    ObjRelease(&body);
    ObjRelease(&address);
    return result;
}

int32_t StatPostRecord(int32_t announceId, void* record, const char* table, const char* server) {
    if (!connected()) {
        ModuleTrace(20, 1, TRACE_ALWAYS, "StatPostRecord - Cannot post, not connected");
        return 4;
    }
    auto* envelope = static_cast<StatPostRecordO*>(data()->statsEnvelope);
    if (record != nullptr)
        ObjIncRefCount(record);
    envelope->record = record;
    envelope->table = const_cast<char*>(table);
    envelope->server = const_cast<char*>(server);
    envelope->announceId = announceId;
    MsgSendObject(static_cast<MsgAddressO*>(data()->statsAddress), STAT_POST_RECORD_MSG, envelope);
    ModuleTrace(21, 0, TRACE_LIBVERBOSE, "Posted stats mngr a record for table '%s', server '%s'",
                shown(table), shown(server));
    envelope->table = nullptr;
    envelope->server = nullptr;
    ObjRelease(&envelope->record);
    return 1;
}

} // extern "C"
