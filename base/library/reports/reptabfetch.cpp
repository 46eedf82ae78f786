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
 *      An s-record fetch ends when the receive reports its end (3308 to this process); the
 *      end is taken only once the fetch's own end callback has run, so a stray 3308 left by
 *      another fetch never ends this one early.
 */
#include "reports/reptabfetch.h"

#include <stdint.h>

#include <algorithm>
#include <vector>

#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objserial.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "reports/repfields.h"
#include "reports/repsrecs.h"
#include "reports/reptabprov.h"
#include "reports/repvalues.h"

// Fetches report tables and table field lists by giving a task to the process that provides them.
// Each fetch first waits for the task's return, which names the started process, and then for that
// process's reply describing the fields or the table. A table's records then follow by one of two
// routes: batches acknowledged one at a time over a message channel, or serialised records handed
// to callbacks that convert and filter them. The two routes report back as a bool, and the caller
// gets a table only if the whole transfer succeeded. State passes between the waits and the
// callbacks through reference-counted context objects, so a context must outlive the handler or
// receive that points to it.
HV_TRACE_MODULE("REPCLASS")

namespace {

using hv::ScopedObject;

// Limit for a field list fetch. One timeout object made from it goes to both waits, for the task's
// return and for the field list itself.
constexpr int32_t kFieldsSeconds = 60;
// Limit for the task's return in a table fetch. The later waits for the table reply and its
// records are passed no timeout, since a provider may need long to build a table.
constexpr int32_t kTaskReturnSeconds = 30;
// Records between two calls of the progress callback. Batches are counted whole, so there the step
// can be larger than this.
constexpr int32_t kProgressEvery = 500;

// Takes a further reference and hands the pointer back, so a pointer can be shared in one
// assignment. Null passes through, which lets optional members such as a missing upper bound be
// copied without a test.
template <typename T> T* ref(T* object) {
    if (object != nullptr)
        ObjIncRefCount(object);
    return object;
}

// Keeps null out of the %s arguments of the traces, where it would be undefined behaviour.
const char* shown(const char* text) {
    return text != nullptr ? text : "(null)";
}

// Condition for the wait in giveTask: 0 keeps waiting, 1 ends it. The flag it tests is set by
// RepClassGiveTaskMsgHandler while the wait is dispatching messages.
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
    // Both objects are released on return, so what the caller needs from them must carry its own
    // reference.
    ScopedObject<ProcAddressO> address;
    ScopedObject<RepClassGiveTaskContextO> context;
    if (!ProcCreateAddress(address.out(), machine, service, interfaceType)) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "COuld not create address of proc '%s' on mahcine '%s'",
                    shown(service), shown(machine));
        return nullptr;
    }
    // The id written into the context here is what the handler later compares with each task
    // return, so the context has to exist before the task is given.
    if (ObjCreate(context.out(), RepClassGiveTaskContextO, REP_CLASS_GIVE_TASK_CONTEXT_MAGIC,
                  REP_CLASS_GIVE_TASK_CONTEXT_FORMAT, MemGetDefaultPoolId()) != 1 ||
        !ProcGiveServiceATaskWithID(&context.p->taskId, address.p, nullptr, nullptr, 0, body))
        return nullptr;
    *given = true;
    // The handler gets a bare pointer to the context. It must be removed, with the same function
    // and context, before this function returns and the context is released.
    MsgWaitAddHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, RepClassGiveTaskMsgHandler, context.p);
    MsgWaitOnCallbackWithTimeout(taskDone, context.p, timeout);
    MsgWaitRemoveHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, RepClassGiveTaskMsgHandler, context.p);
    // The outcome is read from the flag and not from the wait's result. By now the caller's given
    // flag is true, so the caller adds no trace of its own and this one reports the failure.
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
    // The address belongs to the answer, which goes away with the context. The extra reference
    // keeps it alive for the caller, who must release it.
    return ref(context.p->answer->started);
}

/* bodgeItem - the LIB_REP_CONTEXT_POINTER_BODGE item of a batch's extension list, or null */
void* bodgeItem(void* extension) {
    // The item found is returned without a new reference, so it is good only while the batch holds
    // its extension list.
    if (!ObjCheckType(extension, LIST_MAGIC))
        return nullptr;
    for (ListNodeO* node = static_cast<ListO*>(extension)->first; node != nullptr; node = node->next)
        if (ObjCheckType(node->item, LIB_REP_CONTEXT_POINTER_BODGE_MAGIC))
            return node->item;
    return nullptr;
}

/* acknowledge - fills the acknowledgement of a batch: its handle, or the provider's bodge item */
bool acknowledge(LibRepReceivedRecordsO* ack, LibRepSendSomeRecordsO* batch) {
    void* bodge = bodgeItem(batch->extension);
    if (bodge == nullptr) {
        // Without a bodge item the handle is enough, and the extension is left unset.
        ack->handle = batch->handle;
        return true;
    }
    // The item travels back in a list of its own. The acknowledgement takes that list over only
    // once it is complete; on failure it is released here and the acknowledgement stays untouched.
    ListO* list = nullptr;
    if (!ListCreateFromPool(&list, LIB_REP_CONTEXT_POINTER_BODGE_MAGIC, MemGetDefaultPoolId()))
        return false;
    if (ListAddLastItem(list, bodge) != 1) {
        ObjRelease(&list);
        return false;
    }
    ack->extension = list;
    return true;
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
    // The types this loop takes, ended by -1. Process deaths are included so that a provider that
    // dies without closing its channel still ends the fetch.
    const int32_t types[] = {LIB_REP_SEND_SOME_RECORDS_MSG, LIB_REP_END_OF_RECORDS_MSG, MSG_CHANNEL_DOWN_MSG,
                             PMGR_PROCESS_DIED_MSG, -1};
    // Turns true only at the end-of-records message. Every other way out of the loop leaves it
    // false, and the caller then drops the table with whatever records it had gathered.
    bool ok = false;
    int32_t sinceProgress = 0;
    for (;;) {
        ScopedObject<MsgMessageO> message;
        if (MsgWaitMultipleMessagesWithTimeout(message.out(), nullptr, types, nullptr) != 1 ||
            message.p == nullptr)
            break;
        // Tested before the channel check below, because a death notice is matched by the address
        // in its body and not by its source. The death of some other process is ignored.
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
        // An abort is looked at before the records, so nothing from such a batch is added and no
        // acknowledgement is sent.
        if (batch->abort) {
            ModuleTrace(16, 1, TRACE_ALWAYS,
                        "Asked to abort records receive for table '%s' from process '%s' on machine '%s'",
                        shown(info->name), shown(info->process), shown(info->machine));
            break;
        }
        // A batch without a record list counts as 0 records and is still acknowledged.
        int32_t count = 0;
        if (ObjCheckType(batch->records, LIST_MAGIC)) {
            void* record = nullptr;
            // Records are moved, not copied: each one leaves the batch's list as it joins the
            // table's, so the order of arrival is kept and the batch ends up empty.
            while (ListPopFirstItemInternal(batch->records, &record) == 1 && record != nullptr) {
                ListPushLastItemInternal(table->records, &record);
                count++;
            }
        }
        ModuleTrace(17, 0, TRACE_LIBVERBOSE, "Received %ld records for table '%s'", long(count),
                    shown(info->name));
        // The count restarts from 0 and does not carry the excess over. With batches of 200 it
        // goes 200, 400, 600; the callback runs at 600, and the next call comes after another
        // three batches.
        sinceProgress += count;
        if (progress != nullptr && sinceProgress >= kProgressEvery) {
            progress(cookie, 0);
            sinceProgress = 0;
        }
        ScopedObject<LibRepReceivedRecordsO> ack;
        if (ObjCreate(ack.out(), LibRepReceivedRecordsO, LIB_REP_RECEIVED_RECORDS_MAGIC,
                      LIB_REP_RECEIVED_RECORDS_FORMAT, MemGetDefaultPoolId()) != 1)
            break;
        // The acknowledgement is built after the records have been moved but while the message is
        // still held, since the handle or bodge item comes from the batch.
        if (!acknowledge(ack.p, batch))
            break;
        if (!MsgSendReply(message.p, LIB_REP_RECEIVED_RECORDS_MSG, ack.p)) {
            ModuleTrace(18, 1, TRACE_ALWAYS,
                        "Failed to send records received acknowledgement re table '%s' to process '%s' on "
                        "machine '%s'. Aborting.",
                        shown(info->name), shown(info->process), shown(info->machine));
            break;
        }
    }
    // Reached from every exit of the loop. A failed close is only traced: records already received
    // in full remain a success.
    if (!MsgChannelClose(channel.out()))
        ModuleTrace(19, 1, TRACE_NORMAL, "Warning - failed to close msg channel");
    return ok;
}

/* ---- S-record fetch ---- */

/* Contexts whose receive has reported its end: the 3308 of the end callback carries no body,
 * so this is how a fetch knows the 3308 it takes is its own. */
std::vector<const void*>& endedReceives() {
    static std::vector<const void*> ended;
    return ended;
}

// Called at the start of each block. It prepares the plan by which onSRecord converts the block's
// records to the table's fields; 1 accepts the block and 3 aborts it.
int32_t onSRecordBlock(RepSRecordsInfoO* info, void* cookie, char**) {
    auto* c = static_cast<RepClassSRecordsContextO*>(cookie);
    long count = 0;
    if (info != nullptr && ObjCheckType(info->fields, LIST_MAGIC))
        for (ListNodeO* node = info->fields->first; node != nullptr; node = node->next)
            count++;
    // The plan fits one block's field list only, so the previous block's plan is dropped before a
    // new one is made. The count above is taken before derived fields are merged in, so the traces
    // show the number received.
    ObjRelease(&c->plan);
    bool ok = info != nullptr && ObjCheckType(info->fields, LIST_MAGIC);
    // Derived fields have to be in the block's list before the plan is computed from it, or the
    // plan would not cover them.
    if (ok && c->derived != nullptr)
        ok = RepMergeDerivedFields(info->fields, c->derived) == 1;
    if (ok)
        ok = RepRecordFromRecordPreCalc(&c->plan, c->table->fields, info->fields, 1) == 1 &&
             c->plan != nullptr;
    if (!ok) {
        ModuleTrace(60, 1, TRACE_ALWAYS,
                    "Failed to do precalc for new block of records with %ld fields - abort receive of block",
                    count);
        return 3;
    }
    ModuleTrace(61, 0, TRACE_LIBVERBOSE, "Begun receive of new block of records with %ld fields", count);
    return 1;
}

/* outsideRange - whether the index restriction skips the record; reads only its index */
bool outsideRange(RepClassSRecordsContextO* c, const uint8_t* bytes, int32_t length) {
    // No lower bound means that srecordContext did not set up the index test, so index is not used
    // either.
    if (c->lower == nullptr)
        return false;
    // Relies on records arriving in ascending index order: once one lies above the upper bound,
    // the rest are skipped without decoding their index.
    if (c->pastUpper)
        return true;
    if (length < c->headerSize)
        return false; /* too short to hold an index: the rebuild below refuses it */
    // The index starts at byte 4 and fills the header up to headerSize, which is why the length is
    // checked first. The same index object is reused for each record.
    RepEncodeRecordIndex(bytes + 4, c->index, c->indexType);
    // Both bounds are inclusive. With bounds 10 and 20 and indexes 5, 10, 20, 21, the 5 is
    // skipped, 10 compares equal and sets lowerReached, 20 is kept, and 21 sets pastUpper. After
    // 10 the lower bound is not compared again.
    if (!c->lowerReached) {
        if (RepCompareData(c->index, c->lower, c->indexType) < 0)
            return true;
        c->lowerReached = 1;
    }
    if (c->upper != nullptr && RepCompareData(c->index, c->upper, c->indexType) > 0) {
        c->pastUpper = 1;
        return true;
    }
    return false;
}

// Called for each record of a block. It returns 1 to go on, also for a record it leaves out, and 0
// when the record cannot be used.
int32_t onSRecord(const void* bytes, int32_t length, void* cookie) {
    auto* c = static_cast<RepClassSRecordsContextO*>(cookie);
    // Counts records as they arrive, including those skipped below, so progress still moves while
    // a long run lies outside the range.
    if (c->progress != nullptr && ++c->counter >= kProgressEvery) {
        c->progress(c->cookie, 0);
        c->counter = 0;
    }
    // Done first because it needs just the header: a skipped record costs no rebuild and no
    // conversion.
    if (outsideRange(c, static_cast<const uint8_t*>(bytes), length))
        return 1;
    ScopedObject<RepRecordO> record;
    // The serialised object follows the header and must have at least one byte. With an index of 8
    // bytes the header is 12, so a length of 12 is refused and 13 is tried with 1 byte of object.
    if (c->plan == nullptr || length <= c->headerSize ||
        ObjReconstructObjectFromMemory(reinterpret_cast<void**>(record.out()),
                                       static_cast<const uint8_t*>(bytes) + c->headerSize,
                                       length - c->headerSize, REP_RECORD_MAGIC) != 1 ||
        !ObjCheckType(record.p, REP_RECORD_MAGIC)) {
        ModuleTrace(62, 1, TRACE_ALWAYS, "Failed to reconstruct received srecord");
        return 0;
    }
    ScopedObject<RepRecordO> converted;
    if (RepRecordFromRecord(converted.out(), c->plan, record.p) != 1 || converted.p == nullptr) {
        ModuleTrace(63, 1, TRACE_ALWAYS, "Failed to convert reconstructed srecord");
        return 0;
    }
    // The filter was compiled against the table's fields, so it can run only on the converted
    // record and not on the one received. A result other than 1 leaves the record out.
    if (c->filter != nullptr && RepFilterCatchesRecord(converted.p, c->filter) != 1)
        return 1;
    if (ListAddLastItem(c->received, converted.p) != 1) {
        ModuleTrace(63, 1, TRACE_ALWAYS, "Failed to convert reconstructed srecord");
        return 0;
    }
    ModuleTrace(64, 0, TRACE_LIBVERBOSE, "Converted received srecord OK");
    return 1;
}

// Called when the receive is over. It stores the outcome in the context, then wakes the loop in
// srecordFetch with a message to this process.
void onSRecordsEnd(int32_t success, void* cookie) {
    auto* c = static_cast<RepClassSRecordsContextO*>(cookie);
    c->success = success ? 1 : 0;
    // Entered before the message is sent, so the entry is already there when the waiting fetch
    // looks for it.
    endedReceives().push_back(c);
    ModuleTrace(65, 0, TRACE_LIBNORMAL, "SRecords receive-end handler called. Success = %s",
                success ? "TRUE" : "FALSE");
    MsgSendObjectToSelf(LIB_REP_CLASS_END_SRECORDS_MSG, nullptr);
}

/* takeEnd - whether the receive of the context has ended; forgets it when so */
bool takeEnd(const RepClassSRecordsContextO* c) {
    auto& ended = endedReceives();
    auto at = std::find(ended.begin(), ended.end(), c);
    if (at == ended.end())
        return false;
    // The entry must go: the list compares bare addresses, and a later context allocated at the
    // same address would otherwise seem to have ended already.
    ended.erase(at);
    return true;
}

/* srecordContext - the state of one s-record fetch; false when the restriction or filter
 * cannot be used */
bool srecordContext(RepClassSRecordsContextO** out, RepTableO* table, LibRepSendTableO* sent,
                    RepTableInfoO* info, ListO* restrictions, RepSqlFilterO* filter,
                    RepProgressCallbackT progress, void* cookie) {
    ScopedObject<RepClassSRecordsContextO> c;
    if (ObjCreate(c.out(), RepClassSRecordsContextO, REP_CLASS_SRECORDS_CONTEXT_MAGIC,
                  REP_CLASS_SRECORDS_CONTEXT_FORMAT, MemGetDefaultPoolId()) != 1 ||
        !ListCreateFromPool(&c.p->received, REP_RECORD_MAGIC, MemGetDefaultPoolId()))
        return false;
    // The context holds its own references to the table and the derived fields, as the callbacks
    // use them while the receive runs.
    c.p->table = ref(table);
    c.p->progress = progress;
    c.p->cookie = cookie;
    c.p->derived =
        static_cast<ListO*>(ObjCheckType(sent->derived, LIST_MAGIC) ? ref(sent->derived) : nullptr);
    c.p->indexType = info->indexed ? info->indexType : 0;
    // Bytes before the serialised record: 4, plus the index size if the table is indexed. An index
    // of 8 bytes gives 12, and a table without an index gives 4.
    c.p->headerSize = 4 + (info->indexed ? RepGetSRecordsIndexSize(info->indexType) : 0);
    // The filter is compiled from its text against this table's fields with derived ones expanded.
    // Null or empty text means no filter, while text that does not compile fails the fetch instead
    // of letting unfiltered records through.
    if (filter != nullptr && filter->text != nullptr && filter->text[0] != '\0') {
        ScopedObject<ListO> expanded;
        if (RepExpandDerivedFields(expanded.out(), table->fields) != 1 ||
            (c.p->filter = RepMakeFilterTree(filter->text, expanded.p)) == nullptr) {
            ModuleTrace(66, 1, TRACE_ALWAYS, "Cannot compile filter '%s' for s-record table '%s'",
                        filter->text, shown(info->name));
            return false;
        }
    }
    // The index test is tied to the table's first field, so a restriction on another field does
    // not set it up. It also needs a lower bound; the upper one may be null, which leaves the
    // range open at the top.
    ListNodeO* first = ObjCheckType(table->fields, LIST_MAGIC) ? table->fields->first : nullptr;
    ScopedObject<RepRestrictionO> restriction;
    if (info->indexed && first != nullptr && restrictions != nullptr &&
        RepFindFieldRestriction(restriction.out(), static_cast<RepFieldO*>(first->item)->name,
                                restrictions) == 1 &&
        restriction.p->lower != nullptr) {
        // A header of 4 bytes or less would mean the index has no size, so there would be nothing
        // to compare and the fetch is refused.
        RepCreateIndexObject(&c.p->index, c.p->indexType);
        if (c.p->index == nullptr || c.p->headerSize <= 4)
            return false;
        c.p->lower = ref(restriction.p->lower);
        c.p->upper = ref(restriction.p->upper);
    }
    *out = c.take();
    return true;
}

/* srecordFetch - the records of a table of serialised records, as s-record blocks */
bool srecordFetch(RepTableO* table, LibRepSendTableO* sent, MsgAddressO* provider, RepTableInfoO* info,
                  ListO* restrictions, RepSqlFilterO* filter, RepProgressCallbackT progress, void* cookie) {
    // Has to come before srecordContext, which takes its bounds from these restrictions and
    // compares them with binary index values.
    if (RepConvTextRestrictions(restrictions, table->fields) != 1) {
        ModuleTrace(70, 1, TRACE_ALWAYS,
                    "Cannot convert restrictions from textual form - dont ask for s-record table");
        return false;
    }
    // Built before the provider is told to start, so an unusable filter or restriction ends the
    // fetch with nothing under way.
    ScopedObject<RepClassSRecordsContextO> c;
    if (!srecordContext(c.out(), table, sent, info, restrictions, filter, progress, cookie))
        return false;
    ScopedObject<LibRepStartSRecSendO> start;
    if (ObjCreate(start.out(), LibRepStartSRecSendO, LIB_REP_START_SREC_SEND_MAGIC,
                  LIB_REP_START_SREC_SEND_FORMAT, MemGetDefaultPoolId()) != 1)
        return false;
    start.p->description = ref(sent->description);
    ScopedObject<MsgMessageO> connect;
    // The provider answers the start message with a data channel connect message, which the
    // receive below is then started from.
    if (!MsgSendObject(provider, LIB_REP_START_SREC_SEND_MSG, start.p) ||
        MsgWaitMessageWithTimeout(connect.out(), provider, DATA_CHANNEL_CONNECT_MSG, nullptr) != 1 ||
        connect.p == nullptr) {
        ModuleTrace(71, 1, TRACE_ALWAYS,
                    "Failed to get data channel connect msg from srecords table provider");
        return false;
    }
    if (RepInitSRecordsReceive(onSRecordBlock, onSRecord, onSRecordsEnd, connect.p, c.p) != 1) {
        ModuleTrace(72, 1, TRACE_ALWAYS, "Failed to start srecords receive");
        // The end callback may have run before the start was reported as failed. Its entry is
        // removed here because the context is about to be released.
        takeEnd(c.p);
        return false;
    }
    ModuleTrace(73, 0, TRACE_LIBNORMAL, "Started srecords receive for table");
    bool ended = false;
    // The message is just a prompt to look. If it came from another fetch, takeEnd finds no entry
    // for this context and the wait goes on; if the wait itself fails, ended stays false and the
    // fetch fails.
    while (!ended) {
        ScopedObject<MsgMessageO> end;
        if (MsgWaitMessageWithTimeout(end.out(), nullptr, LIB_REP_CLASS_END_SRECORDS_MSG, nullptr) != 1)
            break;
        ended = takeEnd(c.p);
    }
    ObjRelease(&c.p->plan);
    ModuleTrace(74, 0, TRACE_LIBNORMAL, "Finished srecords receive for table. Success = %s",
                ended && c.p->success ? "TRUE" : "FALSE");
    if (!ended || !c.p->success)
        return false;
    // Records were gathered in a list apart from the table, so the table's own list is replaced
    // only after a complete receive.
    ObjRelease(&table->records);
    table->records = ref(c.p->received);
    ModuleTrace(75, 0, TRACE_LIBNORMAL, "Got srecords table from process OK");
    return true;
}

} // namespace

extern "C" {

// Runs inside the wait of giveTask and passes the task's return to it through the context.
int32_t RepClassGiveTaskMsgHandler(MsgMessageO* message, void* context) {
    auto* c = static_cast<RepClassGiveTaskContextO*>(context);
    auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(message != nullptr ? message->body : nullptr);
    if (!ObjCheckType(answer, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC) ||
        !ObjCheckType(c, REP_CLASS_GIVE_TASK_CONTEXT_MAGIC)) {
        ModuleTrace(30, 1, TRACE_ALWAYS, "RepClassGiveTaskMsgHandler - Bad task return object");
        return eMsgWaitResultNotHandled;
    }
    // Waits can nest, so several of these handlers may be registered at once. Another task's
    // return is reported as not handled and left for the handler that wants it.
    if (answer->taskId != c->taskId) {
        ModuleTrace(31, 0, TRACE_LIBVERBOSE,
                    "RepClassGiveTaskMsgHandler - Ignore task return with id %ld, I want id %ld",
                    long(answer->taskId), long(c->taskId));
        return eMsgWaitResultNotHandled;
    }
    // The answer belongs to the message, so the context takes its own reference, after dropping an
    // earlier answer if there was one. The done flag is set after the answer, as giveTask reads
    // the answer once it sees the flag.
    ObjRelease(&c->answer);
    c->answer = ref(answer);
    c->done = 1;
    ModuleTrace(32, 0, TRACE_LIBVERBOSE, "RepClassGiveTaskMsgHandler - Got task return msg with id %ld",
                long(answer->taskId));
    return eMsgWaitResultHandled;
}

// Returns 0 on success and 1 on failure. On success the caller owns a reference to the list; on
// failure the result is null, provided out itself was given.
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
    // Covers both a task that could not be given and one that was given but failed or went
    // unanswered; giveTask has traced the second kind.
    if (provider.p == nullptr)
        return 1;
    ModuleTrace(41, 0, TRACE_LIBNORMAL, "Gave GET_TABLE_FIELDS task to process '%s' on machine '%s'",
                shown(service), shown(machine));
    ScopedObject<MsgMessageO> reply;
    // Waits for a message from the started process itself, so a field list sent by another
    // provider is not taken for this one.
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

// Returns 0 with a reference the caller must release, or 1 with a null result if out was given. A
// partly received table is not handed out.
int32_t RepGetTableFromProc(RepTableO** out, RepTableInfoO* info, ListO* fields, ListO* restrictions,
                            RepSqlFilterO* filter, RepProgressCallbackT progress, void* cookie) {
    if (out == nullptr || info == nullptr)
        return 1;
    *out = nullptr;
    ScopedObject<LibRepGetTableO> body;
    ScopedObject<TimeTimeoutO> limit;
    if (ObjCreate(body.out(), LibRepGetTableO, LIB_REP_GET_TABLE_MAGIC, LIB_REP_GET_TABLE_FORMAT,
                  MemGetDefaultPoolId()) != 1 ||
        !TimeCreateAndSetTimeout(limit.out(), kTaskReturnSeconds, 0))
        return 1;
    body.p->table = StrDuplicateIntoPool(shown(info->name), MemGetDefaultPoolId());
    // The body shares the caller's fields, restrictions and filter by reference, so the caller
    // keeps its own references. Each of them may be null.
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
    // The sent object and its table belong to the reply, which stays in scope until the records
    // are in; the table then gets a further reference for the caller.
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
    // The table may arrive without a record list. One is made here because batchFetch appends
    // straight to it.
    if (sent->table->records == nullptr &&
        !ListCreateFromPool(&sent->table->records, REP_RECORD_MAGIC, MemGetDefaultPoolId()))
        return 1;
    // The table info chooses the route. Restrictions and filter are applied on this side only for
    // serialised records; on the batch route they go no further than the task body.
    bool fetched = info->serialised ? srecordFetch(sent->table, sent, provider.p, info, restrictions, filter,
                                                   progress, cookie)
                                    : batchFetch(sent->table, provider.p, info, progress, cookie);
    if (!fetched)
        return 1;
    *out = ref(sent->table);
    return 0;
}

} // extern "C"
