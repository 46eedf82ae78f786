/*
 * NAME
 *      rdbserve - serving stored tables to reports
 *
 * DESCRIPTION
 *      A handler's cookie must be an object: each accepted task's start handler is bound to
 *      the task's LIB_REP_GET_TABLE request (held for it), and the serve itself is found by
 *      that request. A send's cookie is its retrieval, which ends with the send.
 */
#include "repdbmanager/rdbserve.h"

#include <map>
#include <string>

#include "core/cfg.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "reports/repfields.h"
#include "reports/repfilter.h"
#include "reports/repsrecs.h"
#include "reports/reptabfetch.h"
#include "reports/reptables.h"
#include "reports/reptabprov.h"
#include "reports/repvalues.h"
#include "repdbmanager/rdblocks.h"
#include "repdbmanager/rdbstore.h"

// Answers requests for a stored table and then streams its storage files to whoever asks for the
// transfer. RDBServeGetTable checks the request, registers a Serve in gServes and replies with the
// table's fields and a serve id. The receiver sends that id back in a start message, which onStart
// matches before it asks for a retrieval. onRetrieval then hands the retrieval to the record
// sender, which pulls paths through nextFile and finishes in sendOver. The Serve lives from the
// reply until the send is started or has failed to start; after that the retrieval alone carries
// the transfer. RDBServeTableNames stands apart and uses none of this state.
HV_TRACE_MODULE("RDBSERVE")

using hv::ScopedObject;

namespace {

// Goes up by one for each accepted table: the first serve gets 0, the second 1. Refused requests
// use no number.
int32_t gServeId = 0;

/* RDB_SERVE_CONTEXT: one accepted get-table task */
struct Serve {
    LibRepGetTableO* request = nullptr; /* one reference; the start handler's cookie */
    std::string table;
    int32_t id = 0;
    MsgAddressO* receiver = nullptr; /* one reference, once the transfer is asked for */
};

// Keyed by the request pointer, which is also the cookie of onStart and onRetrieval. A callback
// looks its cookie up here before touching a Serve, so one that comes after dropServe finds
// nothing and returns. The map owns its entries, and dropServe is the one place that deletes them.
std::map<void*, Serve*> gServes;

MemPoolId pool() {
    return MemGetDefaultPoolId();
}

// The entry is erased first because its key is read from s->request, which the next line releases.
// The caller's pointer is dead afterwards.
void dropServe(Serve* s) {
    gServes.erase(s->request);
    ObjRelease(&s->request);
    ObjRelease(&s->receiver);
    delete s;
}

// Sends the reply just as created: success and table are left unset here. If the reply cannot be
// created, the requester gets no answer from this function.
void refuse(MsgAddressO* requester) {
    ScopedObject<LibRepSendTableO> reply;
    if (ObjCreate(reply.out(), LibRepSendTableO, LIB_REP_SEND_TABLE_MAGIC, LIB_REP_SEND_TABLE_FORMAT,
                  pool()) == 1)
        MsgSendObject(requester, LIB_REP_SEND_TABLE_MSG, reply.p);
}

/* nextFile - the next storage file of the retrieval, whole */
int32_t nextFile(char** name, void* cookie) {
    auto* retrieval = static_cast<RdbRetrievalContextO*>(cookie);
    const char* path = nullptr;
    ObjIntegerO* lower = nullptr;
    ObjIntegerO* upper = nullptr;
    // The bounds that come back with the path are not passed on, since the sender takes only a
    // name. A missing path counts as the end, just like a result other than 1.
    if (RDBRecordRetrievalNextFile(&path, &lower, &upper, retrieval) != 1 || path == nullptr) {
        ModuleTrace(1, 0, TRACE_NORMAL, "Sent all srecords for table");
        return 4;
    }
    ModuleTrace(6, 0, TRACE_NORMAL, "Sending storage file '%s'", path);
    *name = StrDuplicateIntoPool(path, pool());
    return 1;
}

/* sendOver - the end of a send ends its retrieval and so its read lock */
void sendOver(int32_t success, void* cookie) {
    // Runs the same way for a successful and a failed send, so the retrieval is ended in both
    // cases.
    auto* retrieval = static_cast<RdbRetrievalContextO*>(cookie);
    ModuleTrace(2, 0, TRACE_NORMAL, "SRecord send for table over. Success = '%s'",
                success ? "TRUE" : "FALSE");
    RDBRecordRetrievalEnd(&retrieval);
}

/* onRetrieval - the table is read-locked for the transfer: the send starts */
void onRetrieval(int32_t result, RdbRetrievalContextO* retrieval, void* user) {
    auto found = gServes.find(user);
    if (found == gServes.end())
        return;
    Serve* s = found->second;
    if (result != RDB_RETRIEVAL_READY || retrieval == nullptr) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "Could not initialize record retrieval from table '%s'",
                    s->table.c_str());
        dropServe(s);
        return;
    }
    // Taken before the send is started, because the retrieval is the cookie of both nextFile and
    // sendOver. If the send does not start, the reference is ended right here instead.
    ObjIncRefCount(retrieval);
    if (RepInitSRecordsSend(s->receiver, nextFile, sendOver, retrieval) != 1) {
        ModuleTrace(4, 1, TRACE_ALWAYS, "Failed to init srecord send for table '%s'", s->table.c_str());
        RDBRecordRetrievalEnd(&retrieval);
    } else {
        /* the reference taken here is the one sendOver ends */
        ModuleTrace(5, 0, TRACE_NORMAL, "Started srecord send for table '%s' OK", s->table.c_str());
    }
    // Reached whether or not the send started: from here on nothing looks the serve up by its
    // request again.
    dropServe(s);
}

/* onStart - LIB_REP_START_SREC_SEND_MSG: the transfer of an accepted table */
int32_t onStart(MsgMessageO* message, void* cookie) {
    auto found = gServes.find(cookie);
    if (found == gServes.end())
        return eMsgWaitResultNotHandled;
    Serve* s = found->second;
    auto* start = static_cast<LibRepStartSRecSendO*>(message->body);
    if (!ObjCheckType(start, LIB_REP_START_SREC_SEND_MAGIC)) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Munged object attached to LIB_REP_START_SREC_SEND_MSG");
        return eMsgWaitResultNotHandled;
    }
    auto* id = static_cast<ObjIntegerO*>(start->description);
    // With serves 0 and 1 both waiting, a start message carrying 1 may reach the handler of serve
    // 0. The ids differ, so it answers not handled and stays registered, leaving the message to
    // the handler of serve 1.
    if (!ObjCheckType(id, OBJ_INTEGER_MAGIC) || id->value != s->id || message->source == nullptr) {
        ModuleTrace(11, 0, TRACE_VERBOSE, "LIB_REP_START_SREC_SEND_MSG msg not for this handler");
        return eMsgWaitResultNotHandled;
    }
    // Removed only after the id has matched, so a start message for another serve does not cost
    // this one its handler. One accepted start is all a serve takes.
    MsgWaitRemoveHandler(LIB_REP_START_SREC_SEND_MSG, onStart, cookie);
    ScopedObject<RdbTableInfoO> table;
    ObjIntegerO* lower = nullptr;
    ObjIntegerO* upper = nullptr;
    // Only an indexed table can narrow the retrieval, and only by a restriction on its first
    // field. Restrictions on other fields are not applied here. A bound that is absent or not an
    // integer object stays null.
    if (RDBFindTable(table.out(), s->table.c_str()) && table.p->info->indexed &&
        table.p->info->fields != nullptr && table.p->info->fields->first != nullptr &&
        s->request->restrictions != nullptr) {
        auto* first = static_cast<RepFieldO*>(table.p->info->fields->first->item);
        RepRestrictionO* restriction = nullptr;
        if (RepFindFieldRestriction(&restriction, first->name, s->request->restrictions) == 1 &&
            restriction != nullptr) {
            if (ObjCheckType(restriction->lower, OBJ_INTEGER_MAGIC))
                lower = static_cast<ObjIntegerO*>(restriction->lower);
            if (ObjCheckType(restriction->upper, OBJ_INTEGER_MAGIC))
                upper = static_cast<ObjIntegerO*>(restriction->upper);
            ModuleTrace(12, 0, TRACE_NORMAL, "Will apply restrictions for primary index %p lower, %p upper",
                        static_cast<void*>(lower), static_cast<void*>(upper));
        }
    }
    ObjRelease(&s->receiver);
    // The receiver is the sender of the start message, not the requester of the original task. It
    // is stored in the serve because onRetrieval needs it, and so must be set before the retrieval
    // is asked for.
    if (ObjDuplicate(reinterpret_cast<void**>(&s->receiver), message->source) != 1 ||
        s->receiver == nullptr ||
        RDBRecordRetrievalInit(s->table.c_str(), lower, upper, onRetrieval, s->request, 86400) != 1) {
        // onRetrieval may already have run inside the failed call and deleted the serve, so s may
        // be used only while the cookie is still in the map.
        if (gServes.count(cookie) != 0) {
            ModuleTrace(13, 1, TRACE_ALWAYS, "Could not initialize record retrieval from table '%s'",
                        s->table.c_str());
            dropServe(s);
        }
    }
    return eMsgWaitResultHandled;
}

} // namespace

extern "C" {

/* RDBServeGetTable - answers a get-table task and readies its transfer */
void RDBServeGetTable(PmgrTaskExtO* task) {
    MsgAddressO* requester = task->requester;
    auto* get = static_cast<LibRepGetTableO*>(task->taskData);
    int32_t remote = 0;
    CfgGetBoolean(&remote, "rdb.cfg", "RDB", "ServeToRemoteProcess", 0);
    // Another machine is served only when ServeToRemoteProcess is on; it defaults to off.
    if (MsgIsLocalMachine(requester) != 1 && !remote) {
        ModuleTrace(
            20, 1, TRACE_ALWAYS,
            "Wont serve table to %s:%ld. Request not from local machine and remote serving is not enabled",
            requester->machineName != nullptr ? requester->machineName : "?",
            long(MsgGetProcessId(requester)));
        refuse(requester);
        return;
    }
    ScopedObject<RdbTableInfoO> table;
    if (!ObjCheckType(get, LIB_REP_GET_TABLE_MAGIC) || get->table == nullptr ||
        !RDBFindTable(table.out(), get->table)) {
        ModuleTrace(21, 1, TRACE_ALWAYS, "Error - dont have table '%s'!",
                    ObjCheckType(get, LIB_REP_GET_TABLE_MAGIC) && get->table != nullptr ? get->table
                                                                                        : "(null)");
        refuse(requester);
        return;
    }
    ScopedObject<ListO> expanded;
    // The expanded list serves for the field check, the restriction conversion and the reply's
    // field list.
    if (RepExpandDerivedFields(expanded.out(), table.p->info->fields) != 1) {
        refuse(requester);
        return;
    }
    // Absent fields are only traced; the table is still served.
    if (get->fields != nullptr && RepCountAbsentFields(get->fields, expanded.p) != 0)
        ModuleTrace(22, 1, TRACE_NORMAL, "Some requested fields are not in table '%s'", table.p->info->name);
    int32_t now = 0;
    // Set before the conversion below, so text restrictions are converted with the current time in
    // place.
    if (TarnTime(&now) != 1 || RepSetTimeNow(now) != 1) {
        ModuleTrace(23, 1, TRACE_ALWAYS, "Cannot get tarn time. Wont supply table '%s'", table.p->info->name);
        refuse(requester);
        return;
    }
    if (get->restrictions != nullptr && RepConvTextRestrictions(get->restrictions, expanded.p) != 1) {
        ModuleTrace(24, 1, TRACE_ALWAYS, "Cannot convert textual restrictions. Wont supply table '%s'",
                    table.p->info->name);
        refuse(requester);
        return;
    }
    // Both objects are created before the serve is registered, so no later step has to return
    // early and undo the registration.
    ScopedObject<LibRepSendTableO> reply;
    ScopedObject<RepTableO> shown;
    if (ObjCreate(reply.out(), LibRepSendTableO, LIB_REP_SEND_TABLE_MAGIC, LIB_REP_SEND_TABLE_FORMAT,
                  pool()) != 1 ||
        ObjCreate(shown.out(), RepTableO, REP_TABLE_MAGIC, REP_TABLE_FORMAT, pool()) != 1) {
        refuse(requester);
        return;
    }
    auto* s = new Serve;
    ObjIncRefCount(get);
    s->request = get;
    s->table = table.p->info->name;
    s->id = gServeId++;
    gServes[get] = s;
    shown.p->name = StrDuplicateIntoPool(table.p->info->name, pool());
    shown.p->fields = expanded.take();
    shown.p->records = ListNewFromPool(REP_RECORD_MAGIC, pool());
    reply.p->success = 1;
    reply.p->table = shown.take();
    reply.p->description = ObjIntegerNew(s->id);
    // The derived member receives the table's own unexpanded list, while shown carries the
    // expanded one. The list is shared with the table information, hence the extra reference.
    ObjIncRefCount(table.p->info->fields);
    reply.p->derived = table.p->info->fields;
    // Registered before the reply goes out, so the handler is in place by the time the receiver
    // learns the id.
    MsgWaitAddHandler(LIB_REP_START_SREC_SEND_MSG, onStart, get);
    ModuleTrace(25, 0, TRACE_NORMAL, "Serving table '%s' as serve %ld", table.p->info->name, long(s->id));
    MsgSendObject(requester, LIB_REP_SEND_TABLE_MSG, reply.p);
}

/* RDBServeTableNames - RDB_GET_TABLE_NAMES_REQUEST_MSG: the names of the stored tables */
int32_t RDBServeTableNames(MsgMessageO* message, void*) {
    // Names go to this machine only; ServeToRemoteProcess is not consulted here. A turned-down
    // message is traced but gets no reply.
    if (message == nullptr || message->source == nullptr || MsgIsLocalMachine(message->source) != 1) {
        ModuleTrace(40, 1, TRACE_ALWAYS, "Wont give table names to %s. Request not from local machine",
                    message != nullptr && message->source != nullptr &&
                            message->source->machineName != nullptr
                        ? message->source->machineName
                        : "?");
        return eMsgWaitResultHandled;
    }
    ScopedObject<RdbTableNamesReplyO> reply;
    if (ObjCreate(reply.out(), RdbTableNamesReplyO, RDB_TABLE_NAMES_REPLY_MAGIC, RDB_TABLE_NAMES_REPLY_FORMAT,
                  MemGetDefaultPoolId()) != 1)
        return eMsgWaitResultHandled;
    reply.p->names = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    ListO* tables = RDBGetTableList();
    for (ListNodeO* node = tables != nullptr ? tables->first : nullptr; node != nullptr; node = node->next) {
        auto* table = static_cast<RdbTableInfoO*>(node->item);
        if (table->info == nullptr || table->info->name == nullptr || reply.p->names == nullptr)
            continue;
        ScopedObject<ObjStringO> name(ObjStringNew(table->info->name));
        if (name.p != nullptr)
            ListAddLastItem(reply.p->names, name.p);
    }
    // False when there are no named tables and also when the list could not be created; the reply
    // is sent either way.
    reply.p->any = reply.p->names != nullptr && reply.p->names->count > 0;
    if (MsgSendReply(message, RDB_GET_TABLE_NAMES_REPLY_MSG, reply.p) != 1)
        ModuleTrace(41, 1, TRACE_ALWAYS, "Failed to send RDB_GET_TABLE_NAMES_REPLY_MSG");
    return eMsgWaitResultHandled;
}

} // extern "C"
