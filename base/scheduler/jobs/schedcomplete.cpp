/*
 * NAME
 *      schedcomplete - from a job manager's start result to its death: reports, the result,
 *      completion states, the next phase or a retry, events and deletion on completion
 *
 * DESCRIPTION
 *      See schedcomplete.h. The scheduler is single-threaded: the messages of one job
 *      manager are handled in the order they came, and its finish report always comes
 *      before its death notice.
 */
#include "scheduler/schedcomplete.h"

#include <string>

#include "auditor/audevent.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "hv/tracemodule.h"
#include "jobs/jobstanza.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "scheduler/schedcalc.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedpolicy.h"

#include "schedobj.h"

// Carries a phase from the start of its job manager to what follows its death, with the phase info
// in the active list as the shared state. A start result ties a job manager's address to the
// phase, and later messages find the phase by that address. A finish report stores the mapped exit
// status and marks the phase harvested, but the phase stays active until the death notice removes
// it. Death and a failed start both lead to phaseEnded, which picks between the next phase, a
// retry and the end of the job. Below that sit the helpers that record results, work out a job's
// status, raise events and delete jobs.
HV_TRACE_MODULE("SCHEDCMP")

namespace {

using sched::create;

/* A loaded job record, released with the holder. */
struct Record {
    JobRecordO* record = nullptr;
    Record() = default;
    // Copying is barred because two holders of one pointer would both release the same record.
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ~Record() { ObjRelease(&record); }
    // Checks both the return code and the pointer, so after a true result the callers can use
    // record without a test of their own.
    bool load(int32_t jobId) { return SchedDbGetJob(&record, jobId) == 1 && record != nullptr; }
    JobDescriptionO* description() const {
        return record != nullptr && ObjCheckType(record->description, JOB_DESCRIPTION_MAGIC)
                   ? record->description
                   : nullptr;
    }
    // T and magic must name the same type: the cast is guarded by the magic alone, and the
    // compiler can't catch a mismatched pair. The first match wins. The pointer is borrowed from
    // the record, so it must not be released, nor used once the Record holder leaves scope.
    template <typename T> T* extension(uint32_t magic) const {
        if (record == nullptr || record->extensions == nullptr)
            return nullptr;
        for (ListNodeO* n = record->extensions->first; n != nullptr; n = n->next)
            if (ObjCheckType(n->item, magic))
                return static_cast<T*>(n->item);
        return nullptr;
    }
};

// Gives null when the instance has no session, and callers pass that straight to LogMessage. The
// pointer is borrowed from the session object of the instance.
const UniqueT* sessionOf(const SchedPhaseInfoO* phase) {
    return phase->instance != nullptr && phase->instance->sessionId != nullptr
               ? ObjGetUnique(phase->instance->sessionId)
               : nullptr;
}

// The number must be a plain phase number, already passed through SCHED_PHASE_NUMBER, because it
// is compared directly with e->phase. The first matching entry is returned, still owned by the
// list.
JobPhaseCompletionStatusO* entryOf(ListO* list, int32_t number, ListNodeO** node = nullptr) {
    if (list == nullptr)
        return nullptr;
    for (ListNodeO* n = list->first; n != nullptr; n = n->next) {
        auto* e = static_cast<JobPhaseCompletionStatusO*>(n->item);
        if (ObjCheckType(e, JOB_PHASE_COMPLETION_STATUS_MAGIC) && e->phase == number) {
            if (node != nullptr)
                *node = n;
            return e;
        }
    }
    return nullptr;
}

/* statesOf - the record's completion states, made (with two empty lists) when asked */
CompletionStatesExtensionO* statesOf(Record& job, bool make) {
    auto* states = job.extension<CompletionStatesExtensionO>(COMPLETION_STATES_EXTENSION_MAGIC);
    if (states != nullptr || !make)
        return states;
    states = create<CompletionStatesExtensionO>(COMPLETION_STATES_EXTENSION_MAGIC,
                                                COMPLETION_STATES_EXTENSION_FORMAT);
    if (states == nullptr)
        return nullptr;
    states->results = ListNewFromPool(0, MemGetDefaultPoolId());
    states->acknowledged = ListNewFromPool(0, MemGetDefaultPoolId());
    if (job.record->extensions == nullptr)
        job.record->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(job.record->extensions, states);
    // The list keeps its own reference, so this one is dropped and the object is looked up again.
    // The caller thus gets a borrowed pointer in every case and has nothing to release.
    ObjRelease(&states);
    return job.extension<CompletionStatesExtensionO>(COMPLETION_STATES_EXTENSION_MAGIC);
}

/* SCHED_NOTIFY_ORIGIN "o;o;i;": where a message goes when the phase ends */
struct SchedNotifyOriginO {
    // The members must stay in the order of the format string. Both pointers are untyped, so the
    // address is checked by its magic before it is used as one.
    void* address;
    void* object;
    int32_t messageType;
};

/* The texts of the completion statuses 0 to 5. */
struct Outcome {
    const char* event;
    const char* ending;
    const char* userKey;
};
// Indexed by the low byte of a status, so the rows must keep the order of the status values.
// SchedRaiseJobCompletionEvents bounds the index by SCHED_COMPLETION_DIED, so a status added after
// it needs a new row and a new bound. A null userKey, as for stopped, means that no user defined
// event is raised.
const Outcome kOutcomes[] = {
    {"Job failed", " failed", "Event Failure"},
    {"Job completed successfully", " completed successfully", "Event Success"},
    {"Job completed with warnings", " completed with warnings", "Event Warning"},
    {"Job aborted", " was aborted", "Event Failure"},
    {"Job stopped", " was stopped", nullptr},
    {"Job died", " died", "Event Failure"},
};

// An installed sink replaces the audit event rather than adding to it, and its return value
// becomes the result.
int32_t raise(const char* name, const char* eventClass, const char* text) {
    SchedJobEventSinkT sink = SchedGetJobEventSink();
    if (sink != nullptr)
        return sink(name, eventClass, text);
    return AudRaiseEventWithMsg(name, eventClass, text);
}

void sendNotifyOrigin(SchedPhaseInfoO* phase) {
    if (phase->extension == nullptr)
        return;
    for (ListNodeO* n = phase->extension->first; n != nullptr; n = n->next) {
        auto* origin = static_cast<SchedNotifyOriginO*>(n->item);
        if (!ObjCheckType(origin, SCHED_NOTIFY_ORIGIN_MAGIC))
            continue;
        ModuleTrace(20, 0, TRACE_NORMAL,
                    "Job had a notify with msg type '%ld' for address %p, with the object %p",
                    long(origin->messageType), origin->address, origin->object);
        // The send is skipped unless the stored address has the right magic, and the second trace
        // appears only when the send reports 1.
        if (ObjCheckType(origin->address, MSG_ADDRESS_MAGIC) &&
            MsgSendObject(static_cast<MsgAddressO*>(origin->address), origin->messageType, origin->object) ==
                1)
            ModuleTrace(21, 0, TRACE_NORMAL, "Sent batch end notification with message type '%ld'",
                        long(origin->messageType));
        // The first origin found ends the search, whether or not its message could be sent, so a
        // phase notifies one address at most.
        return;
    }
}

/* rowKindOf - the status row kind of a phase that ended with the completion */
int32_t rowKindOf(int32_t completion) {
    // The mask matters because the no-more-phases flag can be set above the low byte: a stopped
    // phase that carries the flag must still get the stopped row.
    return (completion & 0xff) == SCHED_COMPLETION_STOPPED ? SCHED_ROW_STOPPED : SCHED_ROW_COMPLETED;
}

/* fromProcessManager - start results and death notices count only from this machine's
 * process manager: anyone else could end a running phase or free its slot */
bool fromProcessManager(MsgMessageO* message) {
    return ObjCheckType(message->source, MSG_ADDRESS_MAGIC) && message->source->machineName != nullptr &&
           MsgAddressEqual(message->source, MsgProcMgrAddress()) == 1;
}

/* phaseEnded - what follows the death of a phase's job manager (the phase is out of the
 * active list; the caller holds a reference) */
void phaseEnded(SchedPhaseInfoO* phase) {
    // The low byte holds the outcome, while the full status is kept for the no-more-phases flag
    // tested below. Comparing the full value with an outcome would fail as soon as that flag is
    // set.
    int32_t status = phase->completionStatus, low = status & 0xff;
    int32_t jobId = phase->instance->jobId, word = phase->instance->phase;
    ModuleTrace(22, 0, TRACE_NORMAL, "Job exited with status 0x%lx", long(uint32_t(status)));
    SchedAnswerWaiters(phase, low);
    bool nextPhase = false, retry = false;
    if (low == SCHED_COMPLETION_SUCCESS || low == SCHED_COMPLETION_WARNINGS) {
        if ((uint32_t(status) & SCHED_COMPLETION_NO_MORE_PHASES) != 0) {
            ModuleTrace(23, 0, TRACE_NORMAL, "Plugin has requested no more phases to be run");
        } else if (SchedNextPhaseRunsAutomatically(jobId, SCHED_PHASE_NUMBER(word) + 1) == 1) {
            ModuleTrace(24, 0, TRACE_NORMAL, "Auto-running next phase");
            // Counts as a next phase only if scheduling succeeds. Otherwise nextPhase stays false
            // and the job is treated as ended, with completion events and possible deletion. The
            // new phase inherits the hold state and session of the one that ended.
            nextPhase = SchedSchedulePhase(jobId, phase->instance->instance, SCHED_PHASE_NUMBER(word) + 1, -1,
                                           phase->onHold, 0, phase->instance->sessionId) == 1;
        }
    } else if (low == SCHED_COMPLETION_ABORTED) {
        ModuleTrace(25, 0, TRACE_NORMAL, "Job %ld (phase %ld) aborted - not testing for retries", long(jobId),
                    long(SCHED_PHASE_NUMBER(word)));
    } else {
        // Reached for failed, stopped and died phases, and for an unknown low byte.
        // SchedRetryPhase decides whether another attempt is made.
        retry = SchedRetryPhase(phase) == 1;
    }
    // Completion events wait for the last phase that runs: if phase 1 succeeds and phase 2 is
    // scheduled, the events come when phase 2 ends. A retry doesn't hold them back, so each failed
    // attempt raises its own.
    if (!nextPhase)
        SchedRaiseJobCompletionEvents(status, jobId);
    // A retry keeps the origin waiting for the later attempt, whereas a scheduled next phase does
    // not: the origin hears of the end of this phase.
    if (!retry)
        sendNotifyOrigin(phase);
    // Deletion has to follow the events, which load the job record for its title and client. It is
    // skipped while a next phase or a retry still needs the record.
    if (!nextPhase && !retry)
        SchedDeleteJobOnCompletion(jobId);
    // Runs last, when the slot is already free and a next phase or retry has been scheduled, so
    // that waiting phases are looked at with both in place.
    SchedStartPendingPhases();
}

} // namespace

extern "C" {

int32_t SchedMapExitStatus(int32_t current, int32_t exitStatus) {
    // An abort is sticky: once the abort request has set this status, no exit code from the job
    // manager can turn it into a success or a failure that would be retried.
    if (current == SCHED_COMPLETION_ABORTED)
        return current;
    int32_t low = exitStatus & 0xff;
    static const int32_t kMap[] = {SCHED_COMPLETION_SUCCESS, SCHED_COMPLETION_WARNINGS,
                                   SCHED_COMPLETION_FAILED, SCHED_COMPLETION_ABORTED,
                                   SCHED_COMPLETION_STOPPED};
    // A low byte above 4 has no mapping and leaves the current status as it was. The mask makes
    // low non-negative even for a negative exit status, so the table index can't go below 0.
    int32_t mapped = low <= 4 ? kMap[low] : current;
    // The sign bit asks for no further phases. For example, 0x80000001 has low byte 1 and gives
    // warnings with the flag set, while plain 1 gives warnings alone.
    if (exitStatus < 0)
        mapped = int32_t(uint32_t(mapped) | SCHED_COMPLETION_NO_MORE_PHASES);
    return mapped;
}

int32_t SchedRecordPhaseChange(int32_t jobId, int32_t instance, int32_t phase, const char* text,
                               void* sessionId) {
    return SchedDbAddChange(jobId, instance, phase, text != nullptr ? text : "", sessionId);
}

// Reads phase->completionStatus as it stands at the call. The change log gets the text, the
// instance gets the outcome without flags, and the status view gets a row of the matching kind.
// The phase itself is not changed and stays where it is in the active list.
int32_t SchedRecordPhaseResult(SchedPhaseInfoO* phase, const char* text) {
    if (!ObjCheckType(phase, SCHED_PHASE_INFO_MAGIC) || phase->instance == nullptr)
        return 0;
    SchedJobInstanceO* i = phase->instance;
    SchedRecordPhaseChange(i->jobId, i->instance, i->phase, text, i->sessionId);
    SchedJobSetCompletionStatus(i, phase->completionStatus & 0xff);
    SchedGuiStatusChange(i, text, rowKindOf(phase->completionStatus));
    return 1;
}

// A bad item or a failed update turns the result to 0 but doesn't stop the loop, so the remaining
// items are still applied. A null or empty list returns 1.
int32_t SchedJobSetCompletionStatusList(ListO* items) {
    int32_t all = 1;
    /* The results of made jobs go to their policies in one call. */
    ListO* updates = ListNewFromPool(SCHED_POLICY_STATUS_UPDATE_MAGIC, MemGetDefaultPoolId());
    for (ListNodeO* n = items != nullptr ? items->first : nullptr; n != nullptr; n = n->next) {
        auto* item = static_cast<SchedJobPhaseStatusUpdateO*>(n->item);
        if (!ObjCheckType(item, SCHED_JOB_PHASE_STATUS_UPDATE_MAGIC) ||
            SchedJobSetCompletionStatusInto(item->instance, item->status & 0xff, updates) != 1)
            all = 0;
    }
    if (updates != nullptr && updates->count > 0)
        SchedPolicyUpdateJobStatusList(updates);
    ObjRelease(&updates);
    return all;
}

// The batch form of SchedRecordPhaseResult: changes are logged item by item, the status rows go
// out in one call, and the completion states follow at the end. An item of the wrong type is
// skipped here and makes the final call return 0.
int32_t SchedRecordPhaseResultList(ListO* items) {
    ListO* rows = ListNewFromPool(SCHED_GUI_STATUS_DETAILS_MAGIC, MemGetDefaultPoolId());
    for (ListNodeO* n = items != nullptr ? items->first : nullptr; n != nullptr; n = n->next) {
        auto* item = static_cast<SchedJobPhaseStatusUpdateO*>(n->item);
        if (!ObjCheckType(item, SCHED_JOB_PHASE_STATUS_UPDATE_MAGIC) ||
            !ObjCheckType(item->instance, JOB_INSTANCE_MAGIC))
            continue;
        SchedRecordPhaseChange(item->instance->jobId, item->instance->instance, item->instance->phase,
                               item->text, item->instance->sessionId);
        auto* row =
            create<SchedGuiStatusDetailsO>(SCHED_GUI_STATUS_DETAILS_MAGIC, SCHED_GUI_STATUS_DETAILS_FORMAT);
        if (row != nullptr && rows != nullptr) {
            // The row stores the instance pointer beside the item's own, so it needs its own
            // reference. Without it, releasing the row would drop the one that the item relies on.
            ObjIncRefCount(item->instance);
            row->instance = item->instance;
            row->text = StrDuplicateIntoPool(item->text != nullptr ? item->text : "", MemGetDefaultPoolId());
            row->rowKind = rowKindOf(item->status);
            ListAddLastItem(rows, row);
        }
        // The list holds its own reference to an added row, so this releases just the local one,
        // or the whole row if it was not added.
        ObjRelease(&row);
    }
    SchedGuiStatusChangeList(rows);
    ObjRelease(&rows);
    return SchedJobSetCompletionStatusList(items);
}

int32_t SchedJobGetCompletionStatus(int32_t* out, int32_t jobId, int32_t phase, int32_t includeAcknowledged) {
    Record job;
    if (!job.load(jobId))
        return 0;
    return SchedJobCompletionStatusOfRecord(out, job.record, phase, includeAcknowledged);
}

// Returns 0 and leaves out untouched when the record is invalid or has no completion states. The
// record stays the caller's, which lets code that has already loaded it avoid a second database
// read.
int32_t SchedJobCompletionStatusOfRecord(int32_t* out, JobRecordO* record, int32_t phase,
                                         int32_t includeAcknowledged) {
    if (!ObjCheckType(record, JOB_RECORD_MAGIC))
        return 0;
    CompletionStatesExtensionO* states = nullptr;
    for (ListNodeO* n = record->extensions != nullptr ? record->extensions->first : nullptr;
         n != nullptr && states == nullptr; n = n->next)
        if (ObjCheckType(n->item, COMPLETION_STATES_EXTENSION_MAGIC))
            states = static_cast<CompletionStatesExtensionO*>(n->item);
    if (states == nullptr)
        return 0;
    // Success is the starting value, so a phase without an entry reads as successful and the call
    // still returns 1. Phase number 0 asks for the job as a whole.
    int32_t number = SCHED_PHASE_NUMBER(phase), result = SCHED_COMPLETION_SUCCESS;
    if (number != 0) {
        JobPhaseCompletionStatusO* e = entryOf(states->results, number);
        // A current result takes precedence over an acknowledged one for the same phase.
        if (e == nullptr && includeAcknowledged == 1)
            e = entryOf(states->acknowledged, number);
        if (e != nullptr)
            result = e->status;
    } else {
        ListO* list = states->results;
        int32_t acknowledged = 0;
        ListGetItemCount(states->acknowledged, &acknowledged);
        // For the whole job, a non-empty acknowledged list is read in place of the current
        // results, not together with them.
        if (includeAcknowledged == 1 && acknowledged > 0)
            list = states->acknowledged;
        for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
            auto* e = static_cast<JobPhaseCompletionStatusO*>(n->item);
            if (!ObjCheckType(e, JOB_PHASE_COMPLETION_STATUS_MAGIC))
                continue;
            ModuleTrace(30, 0, TRACE_VERBOSE, "Job phase %ld completed %ld", long(e->phase), long(e->status));
            if (e->status == SCHED_COMPLETION_SUCCESS)
                continue;
            // Warnings raise a success but don't hide anything worse. Any other status replaces
            // the result, so the last such entry wins: success, failed, warnings gives failed, and
            // failed, aborted gives aborted.
            if (e->status == SCHED_COMPLETION_WARNINGS) {
                if (result == SCHED_COMPLETION_SUCCESS || result == SCHED_COMPLETION_WARNINGS)
                    result = SCHED_COMPLETION_WARNINGS;
            } else {
                result = e->status;
            }
        }
    }
    if (out != nullptr)
        *out = result;
    return 1;
}

// Moves every entry that isn't a success, warnings included, from results to acknowledged. With
// phase 1 successful and phase 2 failed, the job's status afterwards reads success, or failed when
// acknowledged entries are included. Returns 1 without a database write if there was nothing to
// move.
int32_t SchedJobAcknowledgeErrors(int32_t jobId) {
    Record job;
    if (!job.load(jobId))
        return 0;
    CompletionStatesExtensionO* states = statesOf(job, false);
    if (states == nullptr)
        return 0;
    if (states->acknowledged == nullptr)
        states->acknowledged = ListNewFromPool(0, MemGetDefaultPoolId());
    bool moved = false;
    for (ListNodeO* n = states->results != nullptr ? states->results->first : nullptr; n != nullptr;) {
        // Saved first because ListRemoveItem below takes n out of the list, and its next pointer
        // can't be relied on after that.
        ListNodeO* next = n->next;
        auto* e = static_cast<JobPhaseCompletionStatusO*>(n->item);
        if (ObjCheckType(e, JOB_PHASE_COMPLETION_STATUS_MAGIC) && e->status != SCHED_COMPLETION_SUCCESS) {
            // Added before it is removed, so the entry is held by at least one list throughout and
            // can't be freed between the two steps.
            ListAddLastItem(states->acknowledged, e);
            ListRemoveItem(n);
            moved = true;
        }
        n = next;
    }
    // The move has so far touched just the loaded copy, and it is lost with the holder unless this
    // write succeeds.
    if (moved && SchedDbModifyJob(job.record) != 1)
        return 0;
    return 1;
}

// An explicit phase description decides first. Without a usable one, phase 2 alone falls back to
// the duplicate option of the job's backup option set, and other phases don't run by themselves.
// So after phase 1 of a job with no second description and duplicate set, the answer for phase 2
// is 1. A record that can't be loaded gives 0.
int32_t SchedNextPhaseRunsAutomatically(int32_t jobId, int32_t phase) {
    Record job;
    if (!job.load(jobId)) {
        ModuleTrace(31, 0, TRACE_NORMAL, "Failed to obtain job record");
        return 0;
    }
    JobDescriptionO* d = job.description();
    if (d == nullptr)
        return 0;
    int32_t number = SCHED_PHASE_NUMBER(phase);
    void* item = nullptr;
    // The position counts from 1, so the phase number is used directly. The item comes back with a
    // reference that both paths below must release.
    if (number >= 1 && d->phases != nullptr && ListGetNthItem(&item, d->phases, number) == 1 &&
        ObjCheckType(item, PHASE_DESCRIPTION_MAGIC)) {
        // The flag is read before the release, since the item may not outlive it.
        int32_t automatic = static_cast<PhaseDescriptionO*>(item)->flag != 0 ? 1 : 0;
        ObjRelease(&item);
        return automatic;
    }
    ObjRelease(&item);
    if (number == 2 && d->optionsSet != nullptr) {
        JobGuiSetRecordO* set = nullptr;
        int32_t automatic = 0;
        if (SchedDbGetSet(&set, d->optionsSet, "BackupAdOptsSets") == 1 && set != nullptr &&
            ObjCheckType(set->object, ADVOPTIONS_MAGIC))
            automatic = static_cast<AdvOptionsO*>(set->object)->duplicate != 0 ? 1 : 0;
        ObjRelease(&set);
        return automatic;
    }
    return 0;
}

// Raises the event the job's owner named for this outcome, and returns 0 if no name is set. A
// backup job whose option set loads takes the name from that set, and an empty field there does
// not fall back to the job's own options. Other jobs, and backups whose set can't be read, look up
// the key in the options stanza.
int32_t SchedRaiseUserJobEvent(const char* key, const char* eventClass, const char* text, int32_t jobType,
                               JobDescriptionO* description) {
    if (!ObjCheckType(description, JOB_DESCRIPTION_MAGIC)) {
        ModuleTrace(32, 0, TRACE_NORMAL, "No job description - cannot raise user events");
        return 0;
    }
    std::string name;
    JobGuiSetRecordO* set = nullptr;
    if (jobType == JOB_TYPE_BACKUP && description->optionsSet != nullptr &&
        SchedDbGetSet(&set, description->optionsSet, "BackupAdOptsSets") == 1 && set != nullptr &&
        ObjCheckType(set->object, ADVOPTIONS_MAGIC)) {
        auto* options = static_cast<AdvOptionsO*>(set->object);
        std::string k = key;
        const char* field = nullptr;
        if (k == "Event Success")
            field = options->eventSuccess;
        else if (k == "Event Warning")
            field = options->eventWarning;
        else if (k == "Event Failure")
            field = options->eventFailure;
        else
            ModuleTrace(33, 0, TRACE_NORMAL, "Unexpected event type: '%s'", key);
        // Copied into name because the field belongs to the set, which is released before the
        // event is raised.
        if (field != nullptr && *field != '\0')
            name = field;
    } else {
        char* value = nullptr;
        if (description->options != nullptr &&
            StnzGetString(description->options, key, nullptr, &value) == 1 && value != nullptr &&
            *value != '\0')
            name = value;
        MemFree(&value);
    }
    ObjRelease(&set);
    if (name.empty())
        return 0;
    return raise(name.c_str(), eventClass, text);
}

// Raises up to three events: the one for the outcome, the user defined one and a general "Job
// finished". The return value is that of the last. A job that can't be loaded is still reported,
// with the title "Unknown" and the client "(null)".
int32_t SchedRaiseJobCompletionEvents(int32_t status, int32_t jobId) {
    ModuleTrace(34, 0, TRACE_NORMAL, "Raising completion events with status %ld for job %ld", long(status),
                long(jobId));
    std::string title = "Unknown", client = "(null)";
    int32_t type = 0;
    Record job;
    JobDescriptionO* d = nullptr;
    if (job.load(jobId)) {
        type = job.record->type;
        d = job.description();
        if (d != nullptr && d->title != nullptr)
            title = d->title;
        if (d != nullptr && d->client != nullptr)
            client = d->client;
    }
    int32_t low = status & 0xff;
    std::string text;
    // The mask has made low non-negative, so this one bound is enough for the table. With a higher
    // value the text stays empty and just "Job finished" is raised.
    if (low <= SCHED_COMPLETION_DIED) {
        const Outcome& o = kOutcomes[low];
        text = "Job '" + title + "' on client " + client + o.ending;
        raise(o.event, "Job", text.c_str());
        if (o.userKey != nullptr)
            SchedRaiseUserJobEvent(o.userKey, "Job - User defined", text.c_str(), type, d);
    } else {
        ModuleTrace(35, 0, TRACE_NORMAL, "Unknown job exit status");
    }
    // The sink is asked here directly because the audit path also carries a context object, which
    // raise has no parameter for.
    SchedJobEventSinkT sink = SchedGetJobEventSink();
    if (sink != nullptr)
        return sink("Job finished", "Job", text.c_str());
    AudEventMsgO* message = nullptr;
    auto* context = create<JobCompletedEventContextO>(JOB_COMPLETED_EVENT_CONTEXT_MAGIC,
                                                      JOB_COMPLETED_EVENT_CONTEXT_FORMAT);
    if (context != nullptr) {
        context->jobId = jobId;
        context->type = type;
        context->status = low;
    }
    AudCreateEventMsg(&message, text.c_str());
    int32_t raised = AudRaiseEventVa("Job finished", "Job", 0, 0, nullptr, message, context, nullptr);
    ObjRelease(&message);
    ObjRelease(&context);
    return raised;
}

// Returns 1 only if the job was really deleted. The delete options are weighed against the result
// of phase 1 alone, and membership of a policy overrides them all, "Delete Always" included.
int32_t SchedDeleteJobOnCompletion(int32_t jobId) {
    Record job;
    if (!job.load(jobId))
        return 0;
    JobDescriptionO* d = job.description();
    if (d == nullptr)
        return 0;
    int32_t always = 0, noErrors = 0, onSuccess = 0;
    if (d->options != nullptr) {
        StnzGetBoolean(d->options, "Delete Always", 0, &always);
        StnzGetBoolean(d->options, "Delete If No Errors", 0, &noErrors);
        StnzGetBoolean(d->options, "Delete On Success", 0, &onSuccess);
    }
    // Stays -1 when phase 1 has no entry among the current results, and then only "Delete Always"
    // can remove the job.
    int32_t first = -1;
    if (CompletionStatesExtensionO* states = statesOf(job, false))
        if (JobPhaseCompletionStatusO* e = entryOf(states->results, 1))
            first = e->status;
    // "Delete If No Errors" accepts warnings while "Delete On Success" does not: a phase 1 with
    // warnings is deleted under the first and kept under the second.
    bool remove = always != 0 || (first == SCHED_COMPLETION_SUCCESS && (onSuccess != 0 || noErrors != 0)) ||
                  (first == SCHED_COMPLETION_WARNINGS && noErrors != 0);
    if (!remove)
        return 0;
    if (auto* policy = job.extension<PolicyNameExtensionO>(POLICY_NAME_EXTENSION_MAGIC))
        if (policy->text1 != nullptr && *policy->text1 != '\0') {
            ModuleTrace(36, 0, TRACE_NORMAL, "Cannot delete jobs that are part of policies");
            LogMessage(100714, 96, nullptr, "Cannot delete job id %ld, it is a member of policy '%s'",
                       long(jobId), policy->text1);
            return 0;
        }
    if (SchedDbDeleteJob(jobId) != 1) {
        ModuleTrace(37, 0, TRACE_NORMAL, "Failed to delete job database");
        LogMessage(100715, 96, nullptr, "Failed to delete job id %ld on completion", long(jobId));
        return 0;
    }
    ModuleTrace(38, 0, TRACE_NORMAL, "Deleted job id %ld from database", long(jobId));
    LogMessage(100716, 32, nullptr, "Deleted job id %ld on completion", long(jobId));
    // Follows the database so that a failed delete leaves the job in the list as well, and the two
    // stay in step.
    SchedRemoveJobFromList(jobId);
    return 1;
}

// The address is answered before the lookup, so the sender gets its finished message even if no
// active phase matches.
int32_t SchedJobManagerFinished(MsgAddressO* address, int32_t exitStatus, const char* text) {
    MsgSendObject(address, SCHED_JOB_FINISHED_MSG, nullptr);
    SchedPhaseInfoO* phase = SchedFindActivePhaseByManager(address);
    if (phase == nullptr) {
        ModuleTrace(40, 0, TRACE_NORMAL, "Could not locate job in list of active phases");
        return 0;
    }
    // Tells SchedProcessDiedHandler that the coming death is expected and that the result is
    // already recorded. The phase stays in the active list, and its slot stays taken, until then.
    phase->harvested = 1;
    // Must come before SchedRecordPhaseResult, which takes the outcome from this field.
    phase->completionStatus = SchedMapExitStatus(phase->completionStatus, exitStatus);
    SchedRecordPhaseResult(phase, text);
    return 1;
}

// Matches the process manager's answer to a waiting phase by task cookie. On success the phase
// gets its job manager's address, by which later reports and the death notice are matched.
int32_t SchedTaskReturnHandler(MsgMessageO* message, void*) {
    auto* r = static_cast<PmgrGiveServiceATaskReturnO*>(message->body);
    if (!fromProcessManager(message)) {
        ModuleTrace(56, 0, TRACE_NORMAL, "Task result not from the process manager - ignored");
        return eMsgWaitResultHandled;
    }
    if (!ObjCheckType(r, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC)) {
        ModuleTrace(41, 0, TRACE_NORMAL, "Got malformed GIVE_SERVICE_A_TASK return object");
        return eMsgWaitResultHandled;
    }
    SchedPhaseInfoO* phase = nullptr;
    // The test for a null jobManager leaves out phases that have already started, so a repeated
    // result can't replace the address of a running job manager.
    for (int32_t n = 0; SchedActivePhaseAt(n) != nullptr; ++n)
        if (SchedActivePhaseAt(n)->taskCookie == r->taskId && SchedActivePhaseAt(n)->jobManager == nullptr)
            phase = SchedActivePhaseAt(n);
    if (phase == nullptr) {
        ModuleTrace(42, 0, TRACE_NORMAL, "Alien Job Manager started");
        return eMsgWaitResultHandled;
    }
    if (r->success == 0 || !ObjCheckType(r->started, MSG_ADDRESS_MAGIC)) {
        /* A job manager that never ran sends no finish report and no death notice: the
         * phase ends here as failed, so that its slot is freed. */
        ModuleTrace(43, 0, TRACE_ALWAYS, "Failed to start job manager");
        LogMessage(100529, 0, sessionOf(phase), "Failed to start Job Manager");
        // SchedRemoveActivePhase may drop the last other reference, and the phase is still needed
        // for recording and in phaseEnded.
        ObjIncRefCount(phase);
        phase->completionStatus = SCHED_COMPLETION_FAILED;
        SchedRemoveActivePhase(phase);
        SchedRecordPhaseResult(phase, "Failed to start Job Manager");
        phaseEnded(phase);
        ObjRelease(&phase);
        return eMsgWaitResultHandled;
    }
    // The address came with the message, while the phase keeps it for as long as the job manager
    // lives, so it needs a reference of its own.
    ObjIncRefCount(r->started);
    phase->jobManager = r->started;
    char* running = LocaleGetString("Running", 3321);
    SchedGuiStatusChange(phase->instance, running, SCHED_ROW_ACTIVE);
    MemFree(&running);
    /* Its death notice ends the phase and frees the slot. */
    ProcInformOnDeath(r->started);
    ModuleTrace(44, 0, TRACE_NORMAL, "Job Manager started ok (cookie %ld)", long(r->taskId));
    return eMsgWaitResultHandled;
}

// Handles both progress and finish reports. Progress just updates the run text and the status row,
// while a finish goes on to SchedJobManagerFinished and then clears the run text.
int32_t SchedReportJobStatusHandler(MsgMessageO* message, void*) {
    ModuleTrace(45, 0, TRACE_NORMAL, "Processing job status report");
    auto* report = static_cast<SchedReportJobStatusO*>(message->body);
    if (!ObjCheckType(report, SCHED_REPORT_JOB_STATUS_MAGIC)) {
        ModuleTrace(46, 0, TRACE_NORMAL, "Malformed job status report received");
        return eMsgWaitResultHandled;
    }
    SchedPhaseInfoO* phase = SchedSenderActivePhase(message);
    if (phase == nullptr) {
        /* Only the job manager of an active phase reports; a finish report from another
         * process is still answered, so that a lost job manager can end. */
        ModuleTrace(47, 0, TRACE_NORMAL, "Could not locate job in list of active phases");
        if (report->finished != 0)
            MsgSendObject(message->source, SCHED_JOB_FINISHED_MSG, nullptr);
        return eMsgWaitResultHandled;
    }
    const char* text = report->text != nullptr ? report->text : "";
    if (report->finished == 0) {
        ModuleTrace(48, 0, TRACE_NORMAL, "Job still running (%s)", text);
        std::string running = std::string("Running: ") + text;
        SchedSetJobRunStatusText(phase->instance, running.c_str());
        SchedGuiStatusChange(phase->instance, running.c_str(), SCHED_ROW_ACTIVE);
        return eMsgWaitResultHandled;
    }
    ModuleTrace(49, 0, TRACE_NORMAL, "Job has finished - %s", text);
    SchedJobInstanceO* instance = phase->instance;
    // Keeps the instance usable for the last call below, whatever SchedJobManagerFinished does
    // with the phase.
    ObjIncRefCount(instance);
    SchedJobManagerFinished(message->source, report->exitStatus, text);
    SchedSetJobRunStatusText(instance, nullptr);
    ObjRelease(&instance);
    return eMsgWaitResultHandled;
}

// The death notice is what takes a started phase out of the active list, whether or not a finish
// report came first. A dead process that ran no phase may be a waiter and is then dropped from the
// waiters.
int32_t SchedProcessDiedHandler(MsgMessageO* message, void*) {
    auto* died = static_cast<PmgrProcessDiedO*>(message->body);
    if (!fromProcessManager(message)) {
        ModuleTrace(57, 0, TRACE_NORMAL, "Death notice not from the process manager - ignored");
        return eMsgWaitResultHandled;
    }
    if (!ObjCheckType(died, PMGR_PROCESS_DIED_MAGIC) || !ObjCheckType(died->address, MSG_ADDRESS_MAGIC)) {
        ModuleTrace(50, 0, TRACE_NORMAL, "Malformed death notification message");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(51, 0, TRACE_NORMAL, "Heard that a process has exited");
    auto* dead = static_cast<MsgAddressO*>(died->address);
    SchedPhaseInfoO* phase = SchedFindActivePhaseByManager(dead);
    if (phase == nullptr) {
        if (SchedRemoveWaiter(dead) != 1)
            ModuleTrace(52, 0, TRACE_NORMAL, "Alien process has died");
        return eMsgWaitResultHandled;
    }
    // Held across the removal, since the active list may own the last reference and the phase is
    // used down to the end of the handler.
    ObjIncRefCount(phase);
    SchedRemoveActivePhase(phase);
    // A harvested phase has its result from the finish report, so recording again would put a
    // second entry in the change log. Otherwise the job manager died without reporting, and its
    // end is logged and recorded here.
    if (phase->harvested != 0) {
        ModuleTrace(53, 0, TRACE_NORMAL, "Job Manager exited as expected");
    } else {
        LogMessage(100530, 96, sessionOf(phase), "Job Manager died");
        SchedRecordPhaseResult(phase, "Died");
        SchedSetJobRunStatusText(phase->instance, nullptr);
        phase->completionStatus = SCHED_COMPLETION_DIED;
    }
    phaseEnded(phase);
    ObjRelease(&phase);
    return eMsgWaitResultHandled;
}

// Serves both stop and abort requests, which differ in the status set below and in the message
// passed on. A sender with no active phase is told that its job is finished.
int32_t SchedJobManagerRequestHandler(MsgMessageO* message, void*) {
    bool abort = message->type == JMGR_ABORT_JOB_MSG;
    ModuleTrace(54, 0, TRACE_NORMAL, abort ? "Received abort job message" : "Received stop job message");
    SchedPhaseInfoO* phase = SchedSenderActivePhase(message);
    if (phase == nullptr) {
        ModuleTrace(55, 0, TRACE_NORMAL,
                    abort ? "Could not find job requesting abort in list of active phases"
                          : "Could not find job requesting stop in list of active phases");
        MsgSendObject(message->source, SCHED_JOB_FINISHED_MSG, nullptr);
        return eMsgWaitResultHandled;
    }
    // Set before the job manager reports back, so that SchedMapExitStatus keeps it and phaseEnded
    // makes no retry. A stop leaves the status alone, and the later exit code decides it: low byte
    // 4 maps to stopped.
    if (abort)
        phase->completionStatus = SCHED_COMPLETION_ABORTED;
    MsgSendObject(static_cast<MsgAddressO*>(phase->jobManager), message->type, nullptr);
    return eMsgWaitResultHandled;
}

} // extern "C"
