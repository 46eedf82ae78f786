/*
 * NAME
 *      reptabprov - serving a process's report tables: registration, field lists and
 *      record batches
 *
 * DESCRIPTION
 *      A record send lives in a LIB_REP_RECORD_SEND_CONTEXT from the requester's connect to
 *      the end of the send; the process-wide table of live sends maps each send's 32-bit
 *      handle to its context and holds one reference to it. The library's two wait handlers
 *      (channel down, acknowledgement) take the context as cookie and are removed when the
 *      send ends. A send ends once: ending removes it from the table first, so a late
 *      acknowledgement or a second channel-down finds nothing and is ignored.
 *
 * DIAGNOSTICS
 *      Every refusal before the table-is-available reply is answered with 3301 and the
 *      success flag 0; after it, a failure reaches the requester as an abort batch or the
 *      closing of the channel.
 */
#include "reports/reptabprov.h"

#include <map>
#include <vector>
#include <string>

#include "core/cfg.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "reports/repfields.h"

HV_TRACE_MODULE("REPTABP")

namespace {

using hv::ScopedObject;

bool gRefuseRemote = true;
std::map<int32_t, LibRepRecordSendContextO*> gSends; /* handle -> context, one reference each */
int32_t gNextHandle = 1;

template <typename T> T* ref(T* object) {
    if (object != nullptr)
        ObjIncRefCount(object);
    return object;
}

const char* shown(const char* text) {
    return text != nullptr ? text : "(null)";
}

const char* machineOf(const MsgAddressO* address) {
    return address != nullptr ? shown(address->machineName) : "(null)";
}

long idOf(const MsgAddressO* address) {
    return address != nullptr ? long(address->processId) : -1L;
}

template <typename T> bool make(ScopedObject<T>& out, uint32_t magic, const char* format) {
    return ObjCreate(out.out(), T, magic, format, MemGetDefaultPoolId()) == 1;
}

const RepDataGrabber* findGrabber(const RepDataGrabber* grabbers, const char* table) {
    if (grabbers == nullptr || table == nullptr)
        return nullptr;
    for (const RepDataGrabber* g = grabbers; g->name != nullptr; g++)
        if (StrCompareNoCase(g->name, table) == 0)
            return g;
    return nullptr;
}

bool remoteRefused(const MsgAddressO* requester) {
    return gRefuseRemote && (requester == nullptr || MsgIsLocalMachine(requester) != 1);
}

int32_t listLength(ListO* list) {
    int32_t n = 0;
    if (ObjCheckType(list, LIST_MAGIC))
        for (ListNodeO* node = list->first; node != nullptr; node = node->next)
            n++;
    return n;
}

int32_t connectTimeout() {
    int32_t seconds = 60;
    CfgGetInteger(&seconds, "reports.cfg", "Reports", "Provider Connect Timeout", 60);
    return seconds > 0 ? seconds : 60;
}

/* ======================= Ending a send ======================= */

int32_t onChannelDown(MsgMessageO* message, void* cookie);
int32_t onReceived(MsgMessageO* message, void* cookie);

int32_t handleOf(LibRepRecordSendContextO* c) {
    for (const auto& [handle, context] : gSends)
        if (context == c)
            return handle;
    return 0;
}

/* forget - takes the send out of the table; false when it had already ended */
bool forget(LibRepRecordSendContextO* c) {
    int32_t handle = handleOf(c);
    if (handle == 0)
        return false;
    gSends.erase(handle);
    return true;
}

void runExit(LibRepRecordSendContextO* c) {
    if (c->grabber != nullptr && c->grabber->Exit != nullptr)
        c->grabber->Exit(&c->grabberContext, c->params);
    c->grabber = nullptr; /* Exit runs once */
}

void removeHandlers(LibRepRecordSendContextO* c) {
    if (c->callerDispatches)
        return;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Removing record send handlers");
    MsgWaitRemoveHandler(MSG_CHANNEL_DOWN_MSG, onChannelDown, c);
    MsgWaitRemoveHandler(LIB_REP_RECEIVED_RECORDS_MSG, onReceived, c);
}

/* endSend - failure, abort or channel loss: Exit, close, handlers off, context released */
void endSend(LibRepRecordSendContextO* c) {
    if (!forget(c))
        return;
    runExit(c);
    if (c->channel != nullptr && !MsgChannelClose(&c->channel))
        ModuleTrace(2, 1, TRACE_NORMAL, "Warning - failed to close msg channel for report table '%s'.",
                    shown(c->table));
    removeHandlers(c);
    ObjRelease(&c);
}

/* completeSend - the last batch was acknowledged */
void completeSend(LibRepRecordSendContextO* c) {
    if (!forget(c))
        return;
    ModuleTrace(3, 0, TRACE_LIBNORMAL, "Sent all records for table '%s' succesfully.", shown(c->table));
    runExit(c);
    if (!MsgSendObject(c->channel, LIB_REP_END_OF_RECORDS_MSG, nullptr))
        ModuleTrace(4, 1, TRACE_ALWAYS, "Could not send 'end of records' message for table '%s'.",
                    shown(c->table));
    MsgChannelFlush(c->channel);
    if (!MsgChannelClose(&c->channel))
        ModuleTrace(5, 1, TRACE_NORMAL,
                    "Warning - failed to close comms channel used for sending records of table '%s'.",
                    shown(c->table));
    if (c->signalCompletion) {
        ScopedObject<MsgMessageO> done;
        MsgAddressO* self = nullptr;
        if (MsgCreateAddress(&self, SysLocalMachineName(), ProcGetId()) &&
            MsgCreate(done.out(), self, LIB_REP_TABLE_PROV_COMPLETED_MSG, nullptr) && done.p != nullptr) {
            ModuleTrace(6, 0, TRACE_LIBNORMAL, "Send LIB_REP_TABLE_PROV_COMPLETED_MSG message");
            if (!MsgRequeue(done.p))
                ModuleTrace(7, 1, TRACE_ALWAYS, "Failed to send LIB_REP_TABLE_PROV_COMPLETED_MSG message");
        } else {
            ModuleTrace(8, 1, TRACE_ALWAYS, "Failed to create LIB_REP_TABLE_PROV_COMPLETED_MSG message");
        }
        ObjRelease(&self);
    }
    removeHandlers(c);
    ObjRelease(&c);
}

/* ======================= Batches ======================= */

bool sendBatch(LibRepRecordSendContextO* c, int32_t abort, ListO* records) {
    ScopedObject<LibRepSendSomeRecordsO> batch;
    if (!make(batch, LIB_REP_SEND_SOME_RECORDS_MAGIC, LIB_REP_SEND_SOME_RECORDS_FORMAT))
        return false;
    batch.p->abort = abort;
    batch.p->records = ref(records);
    batch.p->handle = handleOf(c);
    return MsgSendObject(c->channel, LIB_REP_SEND_SOME_RECORDS_MSG, batch.p) == 1;
}

/* sendNextBatch - up to 100 calls of GiveRecord, the kept records as one batch */
void sendNextBatch(LibRepRecordSendContextO* c) {
    ScopedObject<ListO> records;
    if (!ListCreateFromPool(records.out(), REP_RECORD_MAGIC, MemGetDefaultPoolId())) {
        endSend(c);
        return;
    }
    int32_t calls = 0;
    int32_t kept = 0;
    while (calls < REP_MAX_BATCH_RECORDS && kept < REP_MAX_BATCH_RECORDS && !c->noMore) {
        ScopedObject<RepRecordO> record(RepMakeBlankRecord(c->fields, 0));
        int32_t given = record.p != nullptr && c->grabber != nullptr
                            ? c->grabber->GiveRecord(record.p, c->grabberContext, c->params)
                            : 0;
        if (given == eRDGRNoMoreRecords) {
            c->noMore = 1;
        } else if (given == 1) {
            if (c->filter == nullptr || RepFilterCatchesRecord(record.p, c->filter) == 1) {
                ListPushLastItem(records.p, &record.p);
                kept++;
            }
        } else {
            ModuleTrace(10, 1, TRACE_ALWAYS,
                        "Failed to get record from data grabber whilegetting records for table '%s'.",
                        shown(c->table));
            if (!sendBatch(c, 1, nullptr))
                ModuleTrace(11, 1, TRACE_ALWAYS, "Failed to send abort msg while record for table '%s'",
                            shown(c->table));
            endSend(c);
            return;
        }
        calls++;
    }
    if (!sendBatch(c, 0, records.p)) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "Failed to send records out for table '%s'. Aborting record send.",
                    shown(c->table));
        endSend(c);
        return;
    }
    ModuleTrace(13, 0, TRACE_LIBNORMAL, "Sent record packet of %ld records for table '%s'", long(kept),
                shown(c->table));
}

/* acknowledged - one acknowledgement of the send */
void acknowledged(LibRepRecordSendContextO* c, LibRepReceivedRecordsO* ack) {
    if (!ObjCheckType(ack, LIB_REP_RECEIVED_RECORDS_MAGIC)) {
        ModuleTrace(14, 1, TRACE_ALWAYS,
                    "Incorrect/null object attached to received records message. Aborting record send.");
        endSend(c);
        return;
    }
    if (ack->abort) {
        ModuleTrace(15, 0, TRACE_LIBNORMAL, "Asked to abort record send for table '%s'", shown(c->table));
        endSend(c);
        return;
    }
    if (!c->noMore) {
        sendNextBatch(c);
        return;
    }
    completeSend(c);
}

int32_t onReceived(MsgMessageO* message, void* cookie) {
    auto* c = static_cast<LibRepRecordSendContextO*>(cookie);
    if (message == nullptr || message->source == nullptr) {
        ModuleTrace(16, 1, TRACE_ALWAYS, "Failed to get source of message");
        return eMsgWaitResultNotHandled;
    }
    if (!ObjCheckType(c, LIB_REP_RECORD_SEND_CONTEXT_MAGIC) || c->channel == nullptr ||
        !MsgAddressEqual(message->source, c->channel))
        return eMsgWaitResultNotHandled;
    ObjIncRefCount(c);
    acknowledged(c, static_cast<LibRepReceivedRecordsO*>(message->body));
    ObjRelease(&c);
    return eMsgWaitResultHandled;
}

int32_t onChannelDown(MsgMessageO* message, void* cookie) {
    auto* c = static_cast<LibRepRecordSendContextO*>(cookie);
    if (message == nullptr || !ObjCheckType(c, LIB_REP_RECORD_SEND_CONTEXT_MAGIC) || c->channel == nullptr ||
        message->source == nullptr || !MsgAddressEqual(message->source, c->channel))
        return eMsgWaitResultNotHandled;
    ModuleTrace(17, 0, TRACE_LIBVERBOSE, "In channel down handler");
    ModuleTrace(18, 1, TRACE_ALWAYS,
                "Channel down unexpectedly for provision of records in '%s' table. Aborting record send.",
                shown(c->table));
    ObjIncRefCount(c);
    endSend(c);
    ObjRelease(&c);
    return eMsgWaitResultNotHandled; /* others may watch the channel too */
}

/* channelConnect - the requester's connect: complete the channel and send the first batch */
int32_t channelConnect(MsgMessageO* connect, LibRepRecordSendContextO* c) {
    if (!MsgAddressEqual(connect->source, c->requester)) {
        ModuleTrace(20, 0, TRACE_NORMAL,
                    "RepRecSendChannelConnectHandler - Ignore connect msg from %s:%ld (want msg from %s:%ld)",
                    machineOf(connect->source), idOf(connect->source), machineOf(c->requester),
                    idOf(c->requester));
        return eMsgWaitResultNotHandled;
    }
    ModuleTrace(
        21, 0, TRACE_LIBNORMAL,
        "Got channel connect msg for reports record send of '%s' from %s:%ld. Now try to complete channel...",
        shown(c->table), machineOf(c->requester), idOf(c->requester));
    if (!MsgChannelCompleteInternal(&c->channel, connect, 0, 1, 1) || c->channel == nullptr) {
        ModuleTrace(22, 1, TRACE_ALWAYS,
                    "Channel complete failed for channel to provide records for table '%s' to %s:%ld",
                    shown(c->table), machineOf(c->requester), idOf(c->requester));
        endSend(c);
        return eMsgWaitResultError;
    }
    ModuleTrace(23, 0, TRACE_LIBNORMAL, "Channel completed OK to provide records for table '%s' to %s:%ld",
                shown(c->table), machineOf(c->requester), idOf(c->requester));
    if (!c->callerDispatches) {
        MsgWaitAddHandler(MSG_CHANNEL_DOWN_MSG, onChannelDown, c);
        MsgWaitAddHandler(LIB_REP_RECEIVED_RECORDS_MSG, onReceived, c);
        ModuleTrace(24, 0, TRACE_LIBVERBOSE, "New style process - installing own message handlers.");
    } else {
        ModuleTrace(25, 0, TRACE_LIBVERBOSE, "Old style process - NOT installing own message handlers.");
    }
    sendNextBatch(c);
    return eMsgWaitResultHandled;
}

/* ======================= Get table ======================= */

struct Request {
    const RepDataGrabber* grabber = nullptr;
    ScopedObject<ListO> provided;
    ScopedObject<ListO> fields; /* requested, extended by the filter's fields */
    TreeO* filter = nullptr;    /* borrowed from the request's filter object */
};

/* fieldsAndFilter - the record layout and the compiled filter of the request */
bool fieldsAndFilter(Request& r, LibRepGetTableO* get, const char* table) {
    RepSqlFilterO* filter = ObjCheckType(get->filter, REP_SQL_FILTER_MAGIC) ? get->filter : nullptr;
    if (filter == nullptr || filter->text == nullptr || filter->text[0] == '\0') {
        r.fields.p = ref(get->fields);
        return true;
    }
    ScopedObject<ListO> named;
    if (!ListDuplicate(r.fields.out(), get->fields) || r.fields.p == nullptr ||
        RepGetFieldsInFilter(named.out(), r.provided.p, filter->text) != 1) {
        ModuleTrace(30, 1, TRACE_ALWAYS, "Failed to get list of fields in filter");
        ModuleTrace(31, 1, TRACE_ALWAYS, "Could not convert textual filter to filter object for table '%s'.",
                    table);
        return false;
    }
    for (ListNodeO* node = named.p != nullptr ? named.p->first : nullptr; node != nullptr;
         node = node->next) {
        auto* field = static_cast<RepFieldO*>(node->item);
        if (field != nullptr && RepFindFieldInList(nullptr, field->name, r.fields.p) != 1)
            ListAddLastItem(r.fields.p, field);
    }
    ObjRelease(&filter->tree);
    filter->tree = RepMakeFilterTree(filter->text, r.fields.p);
    if (filter->tree == nullptr) {
        ModuleTrace(31, 1, TRACE_ALWAYS, "Could not convert textual filter to filter object for table '%s'.",
                    table);
        return false;
    }
    r.filter = filter->tree;
    return true;
}

/* checkRequest - steps 2 to 9: false with the reason traced */
bool checkRequest(Request& r, const RepDataGrabber* grabbers, PmgrTaskExtO* task, LibRepGetTableO* get) {
    if (remoteRefused(task->requester)) {
        ModuleTrace(32, 1, TRACE_ALWAYS, "Refusing request for table %s from non-local machine (%s)",
                    get != nullptr ? shown(get->table) : "(null)", machineOf(task->requester));
        return false;
    }
    if (get == nullptr) {
        ModuleTrace(33, 1, TRACE_ALWAYS, "Incorrect user arguments for GET_TABLE task. Failing.");
        return false;
    }
    const char* table = shown(get->table);
    r.grabber = findGrabber(grabbers, get->table);
    ModuleTrace(34, 0, TRACE_LIBNORMAL, "Handle get table request for table '%s' for task %ld", table,
                idOf(task->requester));
    if (r.grabber == nullptr) {
        ModuleTrace(35, 1, TRACE_ALWAYS, "This process does not provide table '%s'. Sending failure.", table);
        return false;
    }
    if (r.grabber->GiveFields == nullptr || r.grabber->GiveFields(r.provided.out()) != 1 ||
        r.provided.p == nullptr) {
        ModuleTrace(36, 1, TRACE_ALWAYS, "Failed to get fields in table '%s'.", table);
        return false;
    }
    if (!ObjCheckType(get->fields, LIST_MAGIC) ||
        ListWalk(get->fields, RepCheckProvideFieldsCB, r.provided.p) != 1) {
        ModuleTrace(37, 1, TRACE_ALWAYS,
                    "Not providing table '%s' - cannot provide all the requested fields.", table);
        return false;
    }
    int32_t now = 0;
    if (TarnTime(&now) != 1) {
        ModuleTrace(38, 1, TRACE_ALWAYS, "Failed to get tarn time to set reports system time");
        return false;
    }
    if (RepSetTimeNow(now) != 1) {
        ModuleTrace(39, 1, TRACE_ALWAYS, "Failed to set current time for reporting system");
        return false;
    }
    if (RepConvTextRestrictions(get->restrictions, r.provided.p) != 1) {
        ModuleTrace(40, 1, TRACE_ALWAYS,
                    "Could not convert textual restrictions to data types for table '%s'.", table);
        return false;
    }
    return fieldsAndFilter(r, get, table);
}

void sendTableReply(PmgrTaskExtO* task, LibRepSendTableO* reply) {
    if (!MsgSendObject(task->requester, LIB_REP_SEND_TABLE_MSG, reply))
        ModuleTrace(41, 1, TRACE_ALWAYS, "Warning - could not send reply to GET_TABLE task");
}

/* awaitConnect - the requester's connect, no other message handled meanwhile (local) */
bool awaitConnect(ScopedObject<MsgMessageO>& connect, MsgAddressO* requester) {
    ScopedObject<TimeTimeoutO> limit;
    TimeCreateAndSetTimeout(limit.out(), connectTimeout(), 0);
    if (MsgIsLocalMachine(requester) == 1)
        MsgWaitExclusiveWithTimeout(connect.out(), requester, MSG_CONNECT_MSG, limit.p);
    else
        MsgWaitMessageWithTimeout(connect.out(), requester, MSG_CONNECT_MSG, limit.p);
    return connect.p != nullptr;
}

} // namespace

extern "C" {

void RepEnableRemoteRequests(void) {
    gRefuseRemote = false;
}

void RepDisableRemoteRequests(void) {
    gRefuseRemote = true;
}

int32_t RepCheckProvideFieldsCB(void* provided, ListNodeO* node) {
    auto* field = node != nullptr ? static_cast<RepFieldO*>(node->item) : nullptr;
    if (field == nullptr || field->name == nullptr ||
        RepFindFieldInList(nullptr, field->name, static_cast<ListO*>(provided)) != 1)
        return 0;
    ModuleTrace(50, 0, TRACE_LIBVERBOSE, "Do provide field '%s'", field->name);
    return 1;
}

int32_t RepHandleMyGetTableFieldsRequest(const RepDataGrabber* grabbers, PmgrTaskExtO* task) {
    ScopedObject<LibRepSendTableFieldsO> reply;
    if (task == nullptr || !make(reply, LIB_REP_SEND_TABLE_FIELDS_MAGIC, LIB_REP_SEND_TABLE_FIELDS_FORMAT))
        return 0;
    auto* get = static_cast<LibRepGetTableFieldsO*>(task->taskData);
    if (remoteRefused(task->requester)) {
        ModuleTrace(51, 1, TRACE_ALWAYS, "Refusing fields request for table %s from non-local machine (%s)",
                    ObjCheckType(get, LIB_REP_GET_TABLE_FIELDS_MAGIC) ? shown(get->table) : "(null)",
                    machineOf(task->requester));
    } else if (ObjCheckType(get, LIB_REP_GET_TABLE_FIELDS_MAGIC)) {
        reply.p->table = StrDuplicateIntoPool(shown(get->table), MemGetDefaultPoolId());
        const RepDataGrabber* grabber = findGrabber(grabbers, get->table);
        ListO* list = nullptr;
        if (grabber == nullptr) {
            ModuleTrace(52, 1, TRACE_ALWAYS, "Error: This process is not the provider of table '%s'",
                        shown(get->table));
        } else if (grabber->GiveFields != nullptr && grabber->GiveFields(&list) == 1 && list != nullptr) {
            reply.p->fields = list;
            reply.p->success = 1;
            ModuleTrace(53, 0, TRACE_LIBNORMAL,
                        "Data grabber has provided field list OK for table '%s'. %ld fields present.",
                        shown(get->table), long(listLength(list)));
        } else {
            ModuleTrace(54, 1, TRACE_ALWAYS, "Data grabber failed to provide field list for table '%s'",
                        shown(get->table));
        }
    }
    if (MsgSendObject(task->requester, LIB_REP_SEND_TABLE_FIELDS_MSG, reply.p))
        ModuleTrace(55, 0, TRACE_LIBVERBOSE, "Sent reply table fields request reply msg OK");
    else
        ModuleTrace(56, 1, TRACE_ALWAYS, "Failed to send table fields reply msg");
    return 0;
}

int32_t RepHandleMyGetTableRequest(const RepDataGrabber* grabbers, PmgrTaskExtO* task,
                                   int32_t callerDispatches, int32_t signalCompletion) {
    if (task == nullptr)
        return 0;
    ScopedObject<LibRepSendTableO> reply;
    if (!make(reply, LIB_REP_SEND_TABLE_MAGIC, LIB_REP_SEND_TABLE_FORMAT))
        return 0;
    auto* get = ObjCheckType(task->taskData, LIB_REP_GET_TABLE_MAGIC)
                    ? static_cast<LibRepGetTableO*>(task->taskData)
                    : nullptr;
    Request r;
    if (!checkRequest(r, grabbers, task, get)) {
        sendTableReply(task, reply.p);
        return 0;
    }
    ScopedObject<RepDGParamsO> params;
    ScopedObject<RepTableO> table;
    if (!make(params, REP_DG_PARAMS_MAGIC, REP_DG_PARAMS_FORMAT) ||
        !make(table, REP_TABLE_MAGIC, REP_TABLE_FORMAT) ||
        !ListCreateFromPool(&table.p->records, REP_RECORD_MAGIC, MemGetDefaultPoolId())) {
        sendTableReply(task, reply.p);
        return 0;
    }
    params.p->fields = ref(r.fields.p);
    params.p->restrictions = ref(get->restrictions);
    table.p->name = StrDuplicateIntoPool(r.grabber->name, MemGetDefaultPoolId());
    table.p->fields = ref(r.fields.p);
    void* grabberContext = nullptr;
    if (r.grabber->Init == nullptr || r.grabber->Init(&grabberContext, params.p) != 1) {
        ModuleTrace(60, 1, TRACE_ALWAYS, "Init of data grabber for table '%s' failed.", shown(get->table));
        sendTableReply(task, reply.p);
        return 0;
    }
    reply.p->table = table.take();
    reply.p->success = 1;
    if (!MsgSendObject(task->requester, LIB_REP_SEND_TABLE_MSG, reply.p)) {
        ModuleTrace(61, 1, TRACE_ALWAYS, "Failed when sending 'table is avail' reply");
        if (r.grabber->Exit != nullptr)
            r.grabber->Exit(&grabberContext, params.p);
        return 0;
    }
    ScopedObject<LibRepRecordSendContextO> c;
    if (!make(c, LIB_REP_RECORD_SEND_CONTEXT_MAGIC, LIB_REP_RECORD_SEND_CONTEXT_FORMAT)) {
        if (r.grabber->Exit != nullptr)
            r.grabber->Exit(&grabberContext, params.p);
        return 0;
    }
    c.p->requester = ref(task->requester);
    c.p->table = StrDuplicateIntoPool(shown(get->table), MemGetDefaultPoolId());
    c.p->grabberContext = grabberContext;
    c.p->params = params.take();
    c.p->grabber = r.grabber;
    c.p->callerDispatches = callerDispatches ? 1 : 0;
    c.p->signalCompletion = signalCompletion ? 1 : 0;
    c.p->fields = ref(r.fields.p);
    c.p->filter = ref(r.filter);
    int32_t handle = gNextHandle++;
    if (gNextHandle <= 0)
        gNextHandle = 1;
    gSends[handle] = ref(c.p);
    ModuleTrace(62, 0, TRACE_LIBNORMAL, "Wait for channel connect for sending records");
    ScopedObject<MsgMessageO> connect;
    if (!awaitConnect(connect, task->requester)) {
        ModuleTrace(63, 1, TRACE_ALWAYS, "Requester of table '%s' did not connect in time. Ending the send.",
                    shown(get->table));
        endSend(c.p);
        return 0;
    }
    return channelConnect(connect.p, c.p) == eMsgWaitResultHandled ? 1 : 0;
}

int32_t RepHandleMyRecReceivedMsg(void* body) {
    auto* ack = static_cast<LibRepReceivedRecordsO*>(body);
    if (!ObjCheckType(ack, LIB_REP_RECEIVED_RECORDS_MAGIC)) {
        ModuleTrace(70, 1, TRACE_ALWAYS, "Invalid received records object. Doing nothing.");
        return 0;
    }
    auto found = gSends.find(ack->handle);
    if (found == gSends.end()) {
        ModuleTrace(71, 0, TRACE_NORMAL, "Ignore received records for unknown send %ld", long(ack->handle));
        return 0;
    }
    LibRepRecordSendContextO* c = ref(found->second);
    acknowledged(c, ack);
    ObjRelease(&c);
    return 1;
}

int32_t RepDGIdArrayFromFieldList(ObjDataT* block, const RepDGIdPair* table, ListO* fields) {
    if (block == nullptr || table == nullptr || !ObjCheckType(fields, LIST_MAGIC)) {
        ModuleTrace(80, 1, TRACE_ALWAYS, "RepDGIdArrayFromFieldList(%p,%p,%p) - bad params",
                    static_cast<void*>(block), static_cast<const void*>(table), static_cast<void*>(fields));
        return 0;
    }
    std::vector<int32_t> ids;
    for (ListNodeO* node = fields->first; node != nullptr; node = node->next) {
        auto* field = static_cast<RepFieldO*>(node->item);
        const RepDGIdPair* pair = table;
        while (pair->name != nullptr &&
               (field == nullptr || field->name == nullptr || StrCompareNoCase(pair->name, field->name) != 0))
            pair++;
        if (pair->name == nullptr) {
            ModuleTrace(81, 1, TRACE_ALWAYS, "Failed to find a local field id for '%s'",
                        field != nullptr ? shown(field->name) : "(null)");
            ModuleTrace(82, 1, TRACE_ALWAYS, "Failed to find local field id's for all %ld fields",
                        long(listLength(fields)));
            return 0;
        }
        ids.push_back(pair->id);
    }
    ids.push_back(-1);
    auto* bytes = static_cast<int32_t*>(MemAllocateFromPool(int64_t(ids.size() * 4), MemGetDefaultPoolId()));
    if (bytes == nullptr)
        return 0;
    for (size_t i = 0; i < ids.size(); i++)
        bytes[i] = ids[i];
    MemFree(&block->data);
    block->data = bytes;
    block->size = int32_t(ids.size() * 4);
    ModuleTrace(83, 0, TRACE_LIBVERBOSE, "Succesfully found local field ids for %ld fields",
                long(ids.size() - 1));
    return 1;
}

/* ======================= Registration ======================= */

namespace {

struct RegisterWait {
    int32_t taskId = 0;
    bool done = false;
    int32_t result = 0;
    MsgAddressO* started = nullptr;
};
RegisterWait* gRegister = nullptr;

int32_t onRegisterReturn(MsgMessageO* message, void*) {
    auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(message != nullptr ? message->body : nullptr);
    if (gRegister == nullptr)
        return eMsgWaitResultNotHandled;
    if (!ObjCheckType(answer, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC)) {
        ModuleTrace(90, 1, TRACE_ALWAYS, "Got munged give service a task return object");
        return eMsgWaitResultNotHandled;
    }
    if (answer->taskId != gRegister->taskId)
        return eMsgWaitResultNotHandled;
    gRegister->done = true;
    /* The process manager marks a task that was taken by its success flag (its error code
     * is then not the "No Error" code in every path). */
    if (answer->success == 1 || answer->errorCode == 1) {
        gRegister->result = 1;
        gRegister->started = ref(answer->started);
    } else {
        ModuleTrace(91, 1, TRACE_ALWAYS, "Failed to launch process (%ld)", long(answer->taskId));
    }
    return eMsgWaitResultHandled;
}

int32_t registerDone(int32_t* result, void*) {
    if (gRegister == nullptr || !gRegister->done)
        return 0;
    *result = eMsgWaitResultSuccess;
    return 1;
}

int32_t onRegistrarDied(MsgMessageO* message, void* cookie) {
    auto* died = static_cast<PmgrProcessDiedO*>(message != nullptr ? message->body : nullptr);
    auto* registrar = static_cast<MsgAddressO*>(cookie);
    if (!ObjCheckType(died, PMGR_PROCESS_DIED_MAGIC) || !MsgAddressEqual(died->address, registrar))
        return eMsgWaitResultNotHandled;
    ModuleTrace(92, 0, TRACE_LIBNORMAL, "Reports plugin has completed table registering task.");
    MsgWaitRemoveHandler(PMGR_PROCESS_DIED_MSG, onRegistrarDied, registrar);
    return eMsgWaitResultHandled;
}

} // namespace

int32_t RepRegisterTablesFromInfos(ListO* infos, const char* machine) {
    ScopedObject<ProcAddressO> address;
    ScopedObject<ReppRegisterTablesArgsO> args;
    if (!ProcCreateAddress(address.out(), machine, "Reports Producer", PROC_INTERFACE_REGISTER_TABLES) ||
        !make(args, REPP_REGISTER_TABLES_ARGS_MAGIC, REPP_REGISTER_TABLES_ARGS_FORMAT))
        return 0;
    args.p->tables = ref(infos);
    RegisterWait wait;
    RegisterWait* outer = gRegister;
    gRegister = &wait;
    int32_t result = 0;
    if (!ProcGiveServiceATaskWithID(&wait.taskId, address.p, nullptr, nullptr, 0, args.p)) {
        ModuleTrace(93, 1, TRACE_ALWAYS, "Failed to give register tables task to reports plugin");
    } else {
        MsgWaitAddHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, onRegisterReturn, nullptr);
        MsgWaitOnCallbackWithTimeout(registerDone, nullptr, nullptr);
        MsgWaitRemoveHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, onRegisterReturn, nullptr);
        result = wait.result;
        if (result == 1 && wait.started != nullptr)
            MsgWaitAddHandler(PMGR_PROCESS_DIED_MSG, onRegistrarDied, wait.started);
    }
    ObjRelease(&wait.started);
    gRegister = outer;
    return result;
}

int32_t RepRegisterMyTables(const RepDataGrabber* grabbers, const char* process, const char* machine) {
    ScopedObject<ListO> infos;
    if (grabbers == nullptr || !ListCreateFromPool(infos.out(), REP_TABLE_INFO_MAGIC, MemGetDefaultPoolId()))
        return 0;
    for (const RepDataGrabber* g = grabbers; g->name != nullptr; g++) {
        ScopedObject<RepTableInfoO> info;
        if (!make(info, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT))
            return 0;
        std::string lower(g->name);
        for (char& ch : lower)
            if (ch >= 'A' && ch <= 'Z')
                ch = char(ch - 'A' + 'a');
        info.p->name = StrDuplicateIntoPool(lower.c_str(), MemGetDefaultPoolId());
        info.p->process = StrDuplicateIntoPool(shown(process), MemGetDefaultPoolId());
        info.p->machine = StrDuplicateIntoPool(SysLocalMachineName(), MemGetDefaultPoolId());
        ListPushLastItem(infos.p, &info.p);
    }
    return RepRegisterTablesFromInfos(infos.p, machine);
}

} // extern "C"
