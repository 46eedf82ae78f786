/*
 * NAME
 *      eventstats - the event history: one record of the statistics table "events" per
 *      raised event
 *
 * SYNOPSIS
 *      See eventstats.h.
 *
 * DESCRIPTION
 *      States: waiting (from start-up until the announcement is answered: records are
 *      deferred, at most 50), accepted (posted at once with the table handle), finished
 *      without acceptance (dropped). A later "Stats Manager Ready" announces again; an
 *      acceptance once given is not withdrawn by a later failure.
 *
 *      The announcement is a task of interface 31 to the local "Stats Manager", answered by
 *      the process manager's task return and then by STAT_ANNOUNCE_RECORDS_REPLY_MSG from
 *      the statistics manager. Both answers travel different roads, so the reply's handler
 *      is registered with the task itself: a reply that overtakes the task return is not
 *      lost. Only a reply from process 9 of this machine is taken.
 *
 *      Field values: "SysTime" the domain time when the record is filled, "Class" and
 *      "Name" of the event, "Message" the text of the event's first AUD_EVENT_MSG (blank
 *      when there is none); any other field stays blank.
 *
 * DIAGNOSTICS
 *      Traced under "AUDEVSTAT". A set-up that fails leaves the auditor without event
 *      statistics; a failed post loses that one record.
 */
#include "eventstats.h"

#include <string>

#include "auditor/audevent.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "reports/repfields.h"
#include "reports/repvalues.h"
#include "stats/statconnect.h"
#include "stats/statrecords.h"

#include "avputil.h"

HV_TRACE_MODULE("AUDEVSTAT")

namespace {

using avp::copy;
using avp::make;
using hv::orNull;
using hv::ScopedObject;

constexpr char kTable[] = "events";

RepRecordO* gRecord = nullptr; /* the record refilled for every post */
ListO* gDeferred = nullptr;    /* REP_RECORD, while set-up waits */
bool gAccepted = false;
bool gSetupFinished = false;
bool gAwaitingReply = false;
int32_t gHandle = 0;

bool named(const RepFieldO* field, const char* name) {
    return field->name != nullptr && StrCompareNoCase(field->name, name) == 0;
}

/* firstMessage - the text of the first AUD_EVENT_MSG, or null */
const char* firstMessage(ListO* messages) {
    for (ListNodeO* node = messages != nullptr ? messages->first : nullptr; node != nullptr;
         node = node->next)
        if (ObjCheckType(node->item, AUD_EVENT_MSG_MAGIC))
            return static_cast<AudEventMsgO*>(node->item)->text;
    return nullptr;
}

void setValue(RepRecordFieldO* slot, void* value) {
    ObjRelease(&slot->value);
    slot->value = value;
    slot->state = REP_STATE_NORMAL;
}

/* AudFillOutEventHistoryRecord - the values of one event, by field name */
void AudFillOutEventHistoryRecord(RepRecordO* record, const AudEventKeyT* event, ListO* messages) {
    int32_t now = 0;
    if (!TarnTime(&now))
        now = int32_t(TimeNow());
    ListO* fields = AudEventHistoryFields();
    ListNodeO* f = fields != nullptr ? fields->first : nullptr;
    ListNodeO* v = record->values != nullptr ? record->values->first : nullptr;
    for (; f != nullptr && v != nullptr; f = f->next, v = v->next) {
        auto* field = static_cast<RepFieldO*>(f->item);
        auto* slot = static_cast<RepRecordFieldO*>(v->item);
        if (named(field, "SysTime")) {
            setValue(slot, ObjIntegerNew(now));
        } else if (named(field, "Class")) {
            setValue(slot, ObjStringNew(event->eventClass != nullptr ? event->eventClass : ""));
        } else if (named(field, "Name")) {
            setValue(slot, ObjStringNew(event->name != nullptr ? event->name : ""));
        } else {
            const char* text = named(field, "Message") ? firstMessage(messages) : nullptr;
            if (!named(field, "Message"))
                ModuleTrace(1, 0, TRACE_NORMAL, "AudFillOutEventHistoryRecord: unknown field '%s'",
                            orNull(field->name));
            void* blank = nullptr;
            if (text != nullptr)
                blank = ObjStringNew(text);
            else
                RepMakeBlankObject(&blank, field->type);
            setValue(slot, blank);
        }
    }
}

void post(RepRecordO* record) {
    int32_t sent = StatPostRecord(gHandle, record, kTable, SysLocalMachineName());
    if (sent == 1)
        ModuleTrace(2, 0, TRACE_VERBOSE, "AudTellStatsMgr() succeeded.");
    else if (sent == 4)
        ModuleTrace(3, 0, TRACE_NORMAL, "AudTellStatsMgr(): not connected.");
    else
        ModuleTrace(4, 0, TRACE_NORMAL, "AudTellStatsMgr(): failed.");
}

/* AudEventStatsInitDone - set-up over: the deferred records posted or dropped */
void AudEventStatsInitDone(bool success) {
    gSetupFinished = true;
    long count = gDeferred != nullptr ? long(gDeferred->count) : 0;
    if (success) {
        ModuleTrace(5, 0, TRACE_NORMAL,
                    "Stats manager init succesful. Post %ld deferred event history records to Stats Manager",
                    count);
        for (ListNodeO* node = gDeferred != nullptr ? gDeferred->first : nullptr; node != nullptr;
             node = node->next)
            post(static_cast<RepRecordO*>(node->item));
    } else {
        ModuleTrace(6, 0, TRACE_NORMAL,
                    "Stats manager init has failed. Ditch any deferred event history records");
    }
    ObjRelease(&gDeferred);
}

void stopAwaitingReply() {
    if (gAwaitingReply)
        MsgWaitRemoveHandler(STAT_ANNOUNCE_RECORDS_REPLY_MSG, AudAnnounceStatsReplyHandler, nullptr);
    gAwaitingReply = false;
}

/* fromStatsManager - sent by process 9 of this machine */
bool fromStatsManager(MsgMessageO* message) {
    return message->source != nullptr && MsgIsFromLocalMachine(message) &&
           MsgGetProcessId(message->source) == STAT_MANAGER_PROCESS_ID;
}

} // namespace

extern "C" {

void AudTellStatsMgr(const AudEventKeyT* event, ListO* messages) {
    if (event == nullptr)
        return;
    if (gAccepted) {
        ModuleTrace(7, 0, TRACE_VERBOSE, "AudTellStatsMgr(): New event to tell on");
        if (gRecord == nullptr)
            return;
        AudFillOutEventHistoryRecord(gRecord, event, messages);
        post(gRecord);
        return;
    }
    if (gSetupFinished) {
        ModuleTrace(8, 0, TRACE_VERBOSE, "Dont tell stats manager about event. Not doing stats");
        return;
    }
    if (gDeferred == nullptr)
        gDeferred = ListNewFromPool(REP_RECORD_MAGIC, MemGetDefaultPoolId());
    if (gDeferred == nullptr)
        return;
    if (gDeferred->count >= AUD_MAX_DEFERRED_EVENT_RECORDS) {
        ModuleTrace(
            9, 0, TRACE_VERBOSE,
            "Not storing deferred event history record as allready holding max deferred count of %ld events",
            long(AUD_MAX_DEFERRED_EVENT_RECORDS));
        return;
    }
    ScopedObject<RepRecordO> record(RepMakeBlankRecord(AudEventHistoryFields(), REP_STATE_NORMAL));
    if (record.p == nullptr)
        return;
    AudFillOutEventHistoryRecord(record.p, event, messages);
    ModuleTrace(10, 0, TRACE_VERBOSE, "Create deferred event list entry for event history record");
    ListAddLastItem(gDeferred, record.p);
}

void AudSetupEventStats(void) {
    if (!StatsConnect()) {
        ModuleTrace(11, 0, TRACE_ALWAYS, "AudSetupEventStats: failed to connect.");
        AudEventStatsInitDone(false);
        return;
    }
    ObjRelease(&gRecord);
    gRecord = RepMakeBlankRecord(AudEventHistoryFields(), REP_STATE_NORMAL);
    if (gRecord == nullptr) {
        ModuleTrace(12, 0, TRACE_ALWAYS, "AudSetupEventStats: failed to make reporting record.");
        AudEventStatsInitDone(false);
        return;
    }
    ScopedObject<StatAnnounceRecordsO> announce(
        make<StatAnnounceRecordsO>(STAT_ANNOUNCE_RECORDS_MAGIC, STAT_ANNOUNCE_RECORDS_FORMAT));
    ScopedObject<ProcAddressO> service;
    int32_t taskId = 0;
    bool given = false;
    if (announce.p != nullptr && ProcCreateAddress(service.out(), SysLocalMachineName(), STAT_MANAGER_SERVICE,
                                                   PROC_INTERFACE_ANNOUNCE_RECORDS)) {
        announce.p->table = copy(kTable);
        announce.p->server = copy(SysLocalMachineName());
        if (ListO* fields = AudEventHistoryFields(); fields != nullptr && ObjIncRefCount(fields))
            announce.p->fields = fields;
        announce.p->cacheSize = AUD_MAX_DEFERRED_EVENT_RECORDS;
        given = ProcGiveServiceATaskWithID(&taskId, service.p, nullptr, nullptr, 0, announce.p) == 1;
    }
    if (!given) {
        ModuleTrace(13, 0, TRACE_ALWAYS, "Failed to give announe stats task to stats manager");
        AudEventStatsInitDone(false);
        return;
    }
    ModuleTrace(14, 0, TRACE_NORMAL, "Gave give stats task to stats manager");
    ObjIntegerO* cookie = ObjIntegerNew(taskId);
    if (cookie == nullptr ||
        !MsgWaitAddHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, AudAnnounceStatsTaskReturnHandler, cookie)) {
        ObjRelease(&cookie);
        AudEventStatsInitDone(false);
        return;
    }
    if (!gAwaitingReply)
        gAwaitingReply =
            MsgWaitAddHandler(STAT_ANNOUNCE_RECORDS_REPLY_MSG, AudAnnounceStatsReplyHandler, nullptr) == 1;
}

int32_t AudAnnounceStatsTaskReturnHandler(MsgMessageO* message, void* cookie) {
    if (!ObjCheckType(cookie, OBJ_INTEGER_MAGIC)) {
        ModuleTrace(15, 0, TRACE_ALWAYS, "AudAnnounceStatsTaskReturnHandler() - munged context object");
        return eMsgWaitResultNotHandled;
    }
    auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(message->body);
    if (!ObjCheckType(answer, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC)) {
        ModuleTrace(16, 0, TRACE_ALWAYS, "AudAnnounceStatsTaskReturnHandler() - bad task return object");
        return eMsgWaitResultNotHandled;
    }
    int32_t want = ObjGetInteger(cookie);
    if (answer->taskId != want) {
        ModuleTrace(17, 0, TRACE_VERBOSE,
                    "Stats announce task return handler not handling msg with id %ld. Want %ld",
                    long(answer->taskId), long(want));
        return eMsgWaitResultNotHandled;
    }
    ModuleTrace(18, 0, TRACE_NORMAL,
                "Receievd task return msg for announce stats task id %ld. Success = '%s'", long(want),
                answer->success ? "TRUE" : "FALSE");
    if (!answer->success) {
        ModuleTrace(19, 0, TRACE_ALWAYS, "Stats announce records task failed. Wont do any stats");
        stopAwaitingReply();
        AudEventStatsInitDone(false);
    } else if (gAwaitingReply) {
        ModuleTrace(20, 0, TRACE_NORMAL, "Installing handler for announce records reply from stats manager");
    }
    MsgWaitRemoveHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, AudAnnounceStatsTaskReturnHandler, cookie);
    ObjRelease(&cookie);
    return eMsgWaitResultHandled;
}

int32_t AudAnnounceStatsReplyHandler(MsgMessageO* message, void*) {
    if (!fromStatsManager(message)) {
        ModuleTrace(21, 0, TRACE_ALWAYS,
                    "Announce stats reply from a process other than the stats manager ignored");
        return eMsgWaitResultNotHandled;
    }
    stopAwaitingReply();
    auto* reply = static_cast<StatAnnounceRecordsReplyO*>(message->body);
    if (!ObjCheckType(reply, STAT_ANNOUNCE_RECORDS_REPLY_MAGIC)) {
        ModuleTrace(22, 0, TRACE_ALWAYS, "Munged announce stats reply object");
        AudEventStatsInitDone(false);
        return eMsgWaitResultHandled;
    }
    if (reply->accepted) {
        gHandle = reply->announceId;
        gAccepted = true;
        ModuleTrace(23, 0, TRACE_NORMAL,
                    "Stats manager is happy to accept our stats. Will provide stats from now on.");
        AudEventStatsInitDone(true);
    } else {
        ModuleTrace(24, 0, TRACE_NORMAL, "Stats manager refused to accept stats. Wont try to provide any");
        AudEventStatsInitDone(false);
    }
    return eMsgWaitResultHandled;
}

void AudEventStatsCleanup(void) {
    stopAwaitingReply();
    ObjRelease(&gDeferred);
    ObjRelease(&gRecord);
}

} /* extern "C" */
