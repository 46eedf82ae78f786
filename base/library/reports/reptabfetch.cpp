/*
 * NAME
 *      reptabfetch - fetching report tables and field lists from the processes that
 *      provide them
 *
 * DESCRIPTION
 *      A fetch keeps its state in objects released on every path; the task-return handler
 *      it registers is removed before the call returns. While it waits the process's other
 *      handlers keep working (the waits nest).
 *
 *      Tables of serialised records are not fetched here yet: such a request fails with
 *      "Serialised record tables are not fetched by this requester".
 */
#include "reports/reptabfetch.h"

#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "reports/reptabprov.h"

HV_TRACE_MODULE("REPCLASS")

namespace {

using hv::ScopedObject;

constexpr int32_t kFieldsSeconds = 60;
constexpr int32_t kTaskReturnSeconds = 30;
constexpr int32_t kProgressEvery = 500;

template <typename T> T* ref(T* object) {
    if (object != nullptr)
        ObjIncRefCount(object);
    return object;
}

const char* shown(const char* text) {
    return text != nullptr ? text : "(null)";
}

int32_t taskDone(int32_t* result, void* cookie) {
    if (!static_cast<RepClassGiveTaskContextO*>(cookie)->done)
        return 0;
    *result = eMsgWaitResultSuccess;
    return 1;
}

/* giveTask - gives the task and waits for its return: the process that took it, or null */
MsgAddressO* giveTask(const char* machine, const char* service, int32_t interfaceType, void* body,
                      TimeTimeoutO* timeout, bool* given) {
    *given = false;
    ScopedObject<ProcAddressO> address;
    ScopedObject<RepClassGiveTaskContextO> context;
    if (!ProcCreateAddress(address.out(), machine, service, interfaceType)) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "COuld not create address of proc '%s' on mahcine '%s'",
                    shown(service), shown(machine));
        return nullptr;
    }
    if (ObjCreate(context.out(), RepClassGiveTaskContextO, REP_CLASS_GIVE_TASK_CONTEXT_MAGIC,
                  REP_CLASS_GIVE_TASK_CONTEXT_FORMAT, MemGetDefaultPoolId()) != 1 ||
        !ProcGiveServiceATaskWithID(&context.p->taskId, address.p, nullptr, nullptr, 0, body))
        return nullptr;
    *given = true;
    MsgWaitAddHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, RepClassGiveTaskMsgHandler, context.p);
    MsgWaitOnCallbackWithTimeout(taskDone, context.p, timeout);
    MsgWaitRemoveHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, RepClassGiveTaskMsgHandler, context.p);
    if (!context.p->done) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to get task reply msg from proc '%s' on machine '%s'",
                    shown(service), shown(machine));
        return nullptr;
    }
    if (!context.p->answer->success || context.p->answer->started == nullptr) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "Failed to give task to proc '%s' on machine '%s'", shown(service),
                    shown(machine));
        return nullptr;
    }
    return ref(context.p->answer->started);
}

/* batchFetch - the records of the table as batches over a message channel */
bool batchFetch(RepTableO* table, MsgAddressO* provider, RepTableInfoO* info, RepProgressCallbackT progress,
                void* cookie) {
    ModuleTrace(10, 0, TRACE_LIBNORMAL,
                "Table '%s' is avail from proc '%s' on machine '%s'. Opening channel for tables.",
                shown(info->name), shown(info->process), shown(info->machine));
    ScopedObject<MsgAddressO> channel;
    if (!MsgChannelOpenInternal(channel.out(), provider, nullptr, nullptr, 1, 1, 1) || channel.p == nullptr) {
        ModuleTrace(
            11, 1, TRACE_ALWAYS,
            "Failed to open channel for receiving fields of table '%s' from proc '%s' on machine '%s'",
            shown(info->name), shown(info->process), shown(info->machine));
        return false;
    }
    ModuleTrace(12, 0, TRACE_LIBVERBOSE, "Msg channel open for stanard record fetch");
    const int32_t types[] = {LIB_REP_SEND_SOME_RECORDS_MSG, LIB_REP_END_OF_RECORDS_MSG, MSG_CHANNEL_DOWN_MSG,
                             PMGR_PROCESS_DIED_MSG, -1};
    bool ok = false;
    int32_t sinceProgress = 0;
    for (;;) {
        ScopedObject<MsgMessageO> message;
        if (MsgWaitMultipleMessagesWithTimeout(message.out(), nullptr, types, nullptr) != 1 ||
            message.p == nullptr)
            break;
        if (message.p->type == PMGR_PROCESS_DIED_MSG) {
            auto* died = static_cast<PmgrProcessDiedO*>(message.p->body);
            if (ObjCheckType(died, PMGR_PROCESS_DIED_MAGIC) && MsgAddressEqual(died->address, provider))
                break;
            continue;
        }
        if (message.p->source == nullptr || !MsgAddressEqual(message.p->source, channel.p))
            continue; /* not this fetch's channel */
        if (message.p->type == MSG_CHANNEL_DOWN_MSG)
            break;
        if (message.p->type == LIB_REP_END_OF_RECORDS_MSG) {
            ModuleTrace(13, 0, TRACE_LIBNORMAL,
                        "Received all records for for table '%s' from process '%s' on machine '%s'.",
                        shown(info->name), shown(info->process), shown(info->machine));
            ok = true;
            break;
        }
        ModuleTrace(14, 0, TRACE_LIBVERBOSE, "Received some records.");
        auto* batch = static_cast<LibRepSendSomeRecordsO*>(message.p->body);
        if (!ObjCheckType(batch, LIB_REP_SEND_SOME_RECORDS_MAGIC)) {
            ModuleTrace(15, 1, TRACE_ALWAYS,
                        "Bad/null object when receiving records of table '%s' from proc '%s' on machine '%s'",
                        shown(info->name), shown(info->process), shown(info->machine));
            break;
        }
        if (batch->abort) {
            ModuleTrace(16, 1, TRACE_ALWAYS,
                        "Asked to abort records receive for table '%s' from process '%s' on machine '%s'",
                        shown(info->name), shown(info->process), shown(info->machine));
            break;
        }
        int32_t count = 0;
        if (ObjCheckType(batch->records, LIST_MAGIC)) {
            void* record = nullptr;
            while (ListPopFirstItemInternal(batch->records, &record) == 1 && record != nullptr) {
                ListPushLastItemInternal(table->records, &record);
                count++;
            }
        }
        ModuleTrace(17, 0, TRACE_LIBVERBOSE, "Received %ld records for table '%s'", long(count),
                    shown(info->name));
        sinceProgress += count;
        if (progress != nullptr && sinceProgress >= kProgressEvery) {
            progress(cookie, 0);
            sinceProgress = 0;
        }
        ScopedObject<LibRepReceivedRecordsO> ack;
        if (ObjCreate(ack.out(), LibRepReceivedRecordsO, LIB_REP_RECEIVED_RECORDS_MAGIC,
                      LIB_REP_RECEIVED_RECORDS_FORMAT, MemGetDefaultPoolId()) != 1)
            break;
        ack.p->handle = batch->handle;
        if (!MsgSendReply(message.p, LIB_REP_RECEIVED_RECORDS_MSG, ack.p)) {
            ModuleTrace(18, 1, TRACE_ALWAYS,
                        "Failed to send records received acknowledgement re table '%s' to process '%s' on "
                        "machine '%s'. Aborting.",
                        shown(info->name), shown(info->process), shown(info->machine));
            break;
        }
    }
    if (!MsgChannelClose(channel.out()))
        ModuleTrace(19, 1, TRACE_NORMAL, "Warning - failed to close msg channel");
    return ok;
}

} // namespace

extern "C" {

int32_t RepClassGiveTaskMsgHandler(MsgMessageO* message, void* context) {
    auto* c = static_cast<RepClassGiveTaskContextO*>(context);
    auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(message != nullptr ? message->body : nullptr);
    if (!ObjCheckType(answer, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC) ||
        !ObjCheckType(c, REP_CLASS_GIVE_TASK_CONTEXT_MAGIC)) {
        ModuleTrace(30, 1, TRACE_ALWAYS, "RepClassGiveTaskMsgHandler - Bad task return object");
        return eMsgWaitResultNotHandled;
    }
    if (answer->taskId != c->taskId) {
        ModuleTrace(31, 0, TRACE_LIBVERBOSE,
                    "RepClassGiveTaskMsgHandler - Ignore task return with id %ld, I want id %ld",
                    long(answer->taskId), long(c->taskId));
        return eMsgWaitResultNotHandled;
    }
    ObjRelease(&c->answer);
    c->answer = ref(answer);
    c->done = 1;
    ModuleTrace(32, 0, TRACE_LIBVERBOSE, "RepClassGiveTaskMsgHandler - Got task return msg with id %ld",
                long(answer->taskId));
    return eMsgWaitResultHandled;
}

int32_t RepGetTableFieldsFromProc(ListO** out, const char* service, const char* machine, const char* table) {
    if (out == nullptr)
        return 1;
    *out = nullptr;
    ScopedObject<LibRepGetTableFieldsO> body;
    ScopedObject<TimeTimeoutO> limit;
    if (ObjCreate(body.out(), LibRepGetTableFieldsO, LIB_REP_GET_TABLE_FIELDS_MAGIC,
                  LIB_REP_GET_TABLE_FIELDS_FORMAT, MemGetDefaultPoolId()) != 1 ||
        !TimeCreateAndSetTimeout(limit.out(), kFieldsSeconds, 0))
        return 1;
    body.p->table = StrDuplicateIntoPool(shown(table), MemGetDefaultPoolId());
    bool given = false;
    ScopedObject<MsgAddressO> provider(
        giveTask(machine, service, PROC_INTERFACE_GET_TABLE_FIELDS, body.p, limit.p, &given));
    if (!given)
        ModuleTrace(40, 1, TRACE_ALWAYS,
                    "Failed to give GET_TABLE_FIELDS task to process '%s' on machine '%s'", shown(service),
                    shown(machine));
    if (provider.p == nullptr)
        return 1;
    ModuleTrace(41, 0, TRACE_LIBNORMAL, "Gave GET_TABLE_FIELDS task to process '%s' on machine '%s'",
                shown(service), shown(machine));
    ScopedObject<MsgMessageO> reply;
    if (MsgWaitMessageWithTimeout(reply.out(), provider.p, LIB_REP_SEND_TABLE_FIELDS_MSG, limit.p) != 1 ||
        reply.p == nullptr) {
        ModuleTrace(42, 1, TRACE_ALWAYS,
                    "Never received reply from task '%s' on machine '%s' about fields in table '%s'",
                    shown(service), shown(machine), shown(table));
        return 1;
    }
    auto* fields = static_cast<LibRepSendTableFieldsO*>(reply.p->body);
    if (!ObjCheckType(fields, LIB_REP_SEND_TABLE_FIELDS_MAGIC)) {
        ModuleTrace(43, 1, TRACE_ALWAYS, "Bad object attached to send table fields reply msg");
        return 1;
    }
    if (!fields->success || fields->fields == nullptr) {
        ModuleTrace(44, 1, TRACE_ALWAYS,
                    "Process '%s' on machine '%s' was unable to provide fields for table '%s'",
                    shown(service), shown(machine), shown(table));
        return 1;
    }
    *out = ref(fields->fields);
    ModuleTrace(45, 0, TRACE_LIBNORMAL, "Got fields back for table '%s'", shown(table));
    return 0;
}

int32_t RepGetTableFromProc(RepTableO** out, RepTableInfoO* info, ListO* fields, ListO* restrictions,
                            RepSqlFilterO* filter, RepProgressCallbackT progress, void* cookie) {
    if (out == nullptr || info == nullptr)
        return 1;
    *out = nullptr;
    if (info->serialised) {
        ModuleTrace(50, 1, TRACE_ALWAYS, "Serialised record tables are not fetched by this requester");
        return 1;
    }
    ScopedObject<LibRepGetTableO> body;
    ScopedObject<TimeTimeoutO> limit;
    if (ObjCreate(body.out(), LibRepGetTableO, LIB_REP_GET_TABLE_MAGIC, LIB_REP_GET_TABLE_FORMAT,
                  MemGetDefaultPoolId()) != 1 ||
        !TimeCreateAndSetTimeout(limit.out(), kTaskReturnSeconds, 0))
        return 1;
    body.p->table = StrDuplicateIntoPool(shown(info->name), MemGetDefaultPoolId());
    body.p->fields = ref(fields);
    body.p->restrictions = ref(restrictions);
    body.p->filter = ref(filter);
    bool given = false;
    ScopedObject<MsgAddressO> provider(
        giveTask(info->machine, info->process, PROC_INTERFACE_GET_TABLE, body.p, limit.p, &given));
    if (!given)
        ModuleTrace(51, 1, TRACE_ALWAYS, "Failed to give proc '%s' on machine '%s' a GIVE_TABLE task",
                    shown(info->process), shown(info->machine));
    if (provider.p == nullptr)
        return 1;
    ScopedObject<MsgMessageO> reply;
    if (MsgWaitMessageWithTimeout(reply.out(), provider.p, LIB_REP_SEND_TABLE_MSG, nullptr) != 1 ||
        reply.p == nullptr) {
        ModuleTrace(52, 1, TRACE_ALWAYS,
                    "Never receieved send table reply from process '%s' on machine '%s' re table '%s'",
                    shown(info->process), shown(info->machine), shown(info->name));
        return 1;
    }
    auto* sent = static_cast<LibRepSendTableO*>(reply.p->body);
    if (!ObjCheckType(sent, LIB_REP_SEND_TABLE_MAGIC)) {
        ModuleTrace(53, 1, TRACE_ALWAYS,
                    "Incorrect or no object attached to send table reply from proc '%s' on machine '%s' re "
                    "table '%s'",
                    shown(info->process), shown(info->machine), shown(info->name));
        return 1;
    }
    if (!sent->success || !ObjCheckType(sent->table, REP_TABLE_MAGIC)) {
        ModuleTrace(54, 1, TRACE_ALWAYS, "Table '%s' not available from proc '%s' on machine '%s'",
                    shown(info->name), shown(info->process), shown(info->machine));
        return 1;
    }
    if (sent->table->records == nullptr &&
        !ListCreateFromPool(&sent->table->records, REP_RECORD_MAGIC, MemGetDefaultPoolId()))
        return 1;
    if (!batchFetch(sent->table, provider.p, info, progress, cookie))
        return 1;
    *out = ref(sent->table);
    return 0;
}

} // extern "C"
