/*
 * NAME
 *      schedjobs - due phases, the active and pending lists, job-manager tasks, triggers
 *      and retries of the schedule manager
 *
 * DESCRIPTION
 *      See schedjobs.h. Every list holds one reference to each of its entries; a started
 *      phase is in the active list and, until it has a task, also in the pending list.
 */
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "auditor/audevent.h"
#include "core/cfg.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "core/tree.h"
#include "core/unique.h"
#include "hv/tracemodule.h"
#include "jobs/jobstanza.h"
#include "messages/msgaud.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"
#include "scheduler/schedcalc.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/schedpurge.h"

#include "schedbatch.h"
#include "schedobj.h"

// Turns job schedules into running phases. A phase gets a run time, an instance number and a
// session id, is stored in the database and waits in the scheduled list; a single alarm wakes for
// the earliest one. Each due phase is then tested and either refused or moved to the active and
// pending lists, from which tasks go to job managers up to a configured limit. Triggers, retries
// and changed schedule sets bring new entries into the same scheduled list. The lists, the pause
// flag and the alarm flag are file-wide state that these functions share without taking a lock.
HV_TRACE_MODULE("SCHEDLST")

namespace {

std::vector<SchedPhaseInfoO*> gActive;   /* one reference each */
std::vector<SchedPhaseInfoO*> gPending;  /* one reference each, also in gActive */
std::vector<SchedPhaseInfoO*> gDeferred; /* one reference each */
// Each entry ties a triggered phase to the address that waits for its result, and holds a
// reference to both. An entry leaves when the result is sent or when SchedRemoveWaiter drops it.
std::vector<SchedWaitingTriggerO*> gWaiting;
// The number for the next phase that starts. checkDue gives it out and counts it up, and it is
// later passed as the task id to the job manager service.
int32_t gTaskCookie = SCHED_FIRST_TASK_COOKIE;
bool gPaused = false;
// True while an alarm set here has not fired yet. It lets SchedUpdateNextJobAlarm cancel the old
// alarm before setting another, so that one alarm at a time is pending.
bool gAlarmSet = false;
/* How long one pass of the next-job alarm looks at due phases before it lets requests in. */
constexpr std::chrono::milliseconds kAlarmPassTime(100);
/* Run times are domain time, and the time server moves the domain time at any of its refreshes
 * while the alarm runs on this machine's clock: the alarm wakes at least this often to look at
 * the domain time again, so a phase that a moved domain time has made due starts within it. */
constexpr int32_t kDomainTimeWakeSeconds = 5;
size_t gLeftDue = 0; /* due phases the last pass did not look at */
// When set, events go to this function and not to the auditor.
SchedJobEventSinkT gEventSink = nullptr;
SchedUidPrivilegeT gUidPrivilege = nullptr;

// The longest time one privilege question waits for the auditor's answer. checkDue asks it for a
// due phase, so a silent auditor can hold up an alarm pass for this long.
constexpr int32_t kAuditorSeconds = 20;
// The retry counter is packed into the upper bits of the phase word, and 255 is the largest count
// that eight bits hold. SchedRetryPhase cuts a larger configured number down to this.
constexpr int32_t kMaxRetries = 255;

using sched::create;

// Holds a job record and its owner for the length of a scope and releases both at the end. Copying
// is deleted because two copies would release the same references twice. One object is meant for
// one load, since a second load would overwrite references still held.
struct OwnedRecord {
    JobRecordO* record = nullptr;
    JobOwnerO* owner = nullptr;
    OwnedRecord() = default;
    OwnedRecord(const OwnedRecord&) = delete;
    OwnedRecord& operator=(const OwnedRecord&) = delete;
    ~OwnedRecord() {
        ObjRelease(&owner);
        ObjRelease(&record);
    }
    // Returns true as soon as the record is there, even if it has no owner extension; callers that
    // need an owner must test owner for null themselves. The owner comes with a reference of its
    // own, apart from the record's.
    bool load(int32_t jobId) {
        if (SchedDbGetJob(&record, jobId) != 1 || record == nullptr)
            return false;
        void* item = nullptr;
        if (ListGetExtensionItem(&item, record->extensions, JOB_OWNER_MAGIC) == 1)
            owner = static_cast<JobOwnerO*>(item);
        return true;
    }
};

// The pointer leads into the phase's session object and is valid only while the phase keeps that
// object. Null means that there is no session, and callers pass that on to LogMessage as it is.
const UniqueT* sessionOf(const SchedPhaseInfoO* phase) {
    return phase != nullptr && phase->instance != nullptr && phase->instance->sessionId != nullptr
               ? ObjGetUnique(phase->instance->sessionId)
               : nullptr;
}

int32_t numberOf(const SchedPhaseInfoO* phase) {
    return SCHED_PHASE_NUMBER(phase->instance->phase);
}

// The cast to unsigned makes the shift bring in zeros, so a counter large enough to set the sign
// bit still reads as a plain non-zero count.
bool isRetry(const SchedPhaseInfoO* phase) {
    return (uint32_t(phase->instance->phase) >> SCHED_RETRY_SHIFT) != 0;
}

// Falls back to an empty text, because callers join the title into a std::string, which must not
// be built from a null pointer.
const char* titleOf(const JobRecordO* record) {
    return record != nullptr && record->title != nullptr ? record->title : "";
}

const char* clientOf(const JobRecordO* record) {
    return record != nullptr && ObjCheckType(record->description, JOB_DESCRIPTION_MAGIC) &&
                   record->description->client != nullptr
               ? record->description->client
               : "";
}

void add(std::vector<SchedPhaseInfoO*>& list, SchedPhaseInfoO* phase) {
    ObjIncRefCount(phase);
    list.push_back(phase);
}

// Looks for the pointer itself, not for an equal job or instance. The list's reference is released
// here, so a caller that goes on using the phase must hold one of its own. Returns false, with
// nothing changed, when the phase is not in the list.
bool take(std::vector<SchedPhaseInfoO*>& list, SchedPhaseInfoO* phase) {
    auto it = std::find(list.begin(), list.end(), phase);
    if (it == list.end())
        return false;
    SchedPhaseInfoO* held = *it;
    list.erase(it);
    ObjRelease(&held);
    return true;
}

void putExtension(SchedPhaseInfoO* phase, void* item) {
    // A null item is skipped, so that optional extensions can be passed without a test by the
    // caller.
    if (item == nullptr)
        return;
    if (phase->extension == nullptr)
        phase->extension = ListNewFromPool(0, MemGetDefaultPoolId());
    uint32_t magic = 0;
    // An earlier item of the same type is removed first, so the list keeps one item per magic and
    // a lookup by magic finds the newest. The list takes its own reference; the caller still
    // releases the one it has.
    if (ObjGetMagic(item, &magic))
        ListRemoveExtensionItem(phase->extension, magic);
    ListAddLastItem(phase->extension, item);
}

// The lookup adds a reference that is dropped again at once, so the result is borrowed. It stays
// valid while the phase keeps the item: don't release it, and don't use it after putExtension has
// replaced an item of the same type.
template <typename T> T* extension(const SchedPhaseInfoO* phase, uint32_t magic) {
    void* item = nullptr;
    if (phase == nullptr || ListGetExtensionItem(&item, phase->extension, magic) != 1)
        return nullptr;
    T* found = static_cast<T*>(item);
    ObjRelease(&item); /* the list keeps its own */
    return found;
}

// The present flag tells a missing key from one whose value happens to equal the default. A null
// stanza counts as a missing key, so callers need not have found a stanza.
int32_t integerKey(const StnzT* stanza, const char* key, int32_t dflt, bool* present = nullptr) {
    StnzKeyT* k = nullptr; /* the stanza's own */
    bool found = stanza != nullptr && StnzGetKey(&k, stanza, key) == 1 && k != nullptr;
    if (present != nullptr)
        *present = found;
    int32_t value = dflt;
    if (found)
        StnzGetInteger(stanza, key, dflt, &value);
    return value;
}

/* dress - the extensions of a new entry: its priority (the stanza's "Job Priority", else the
 * default of the job type), extra instructions, the two given extensions, the resume flag */
void dress(SchedPhaseInfoO* entry, const StnzT* stanza, int32_t jobType, void* instructions, void* extension1,
           void* extension2, int32_t resume) {
    // The flag matters here: a stanza that says 50 keeps 50, while a stanza without the key takes
    // the default configured for the job type, which may be another number.
    bool given = false;
    int32_t priority = integerKey(stanza, "Job Priority", 50, &given);
    if (given)
        ModuleTrace(31, 0, TRACE_NORMAL, "Job specifies priority %ld", long(priority));
    else
        priority = SchedGetDefaultJobPriority(jobType);
    ModuleTrace(32, 0, TRACE_NORMAL, "Job %ld Phase %ld priority %ld", long(entry->instance->jobId),
                long(SCHED_PHASE_NUMBER(entry->instance->phase)), long(priority));
    auto* ext = create<SchedulePriorityExtO>(SCHEDULE_PRIORITY_EXT_MAGIC, SCHEDULE_PRIORITY_EXT_FORMAT);
    if (ext != nullptr) {
        ext->priority = priority;
        putExtension(entry, ext);
        ObjRelease(&ext);
    }
    if (instructions != nullptr) {
        // The instructions can be an object of any type, so they are wrapped in one with a known
        // magic; that magic is what the extension lookups search by when the phase starts or is
        // retried.
        auto* extra = create<SchedExtraPhaseInstructionsO>(SCHED_EXTRA_PHASE_INSTRUCTIONS_MAGIC,
                                                           SCHED_EXTRA_PHASE_INSTRUCTIONS_FORMAT);
        if (extra != nullptr) {
            ModuleTrace(38, 0, TRACE_NORMAL, "Add extra instructions object of type '%s' to phase info",
                        ObjNameFromObject(instructions));
            // The wrapper gets its own reference to the instructions, and the caller keeps the one
            // it came with.
            ObjIncRefCount(instructions);
            extra->object = instructions;
            putExtension(entry, extra);
            ObjRelease(&extra);
        }
    }
    putExtension(entry, extension1);
    putExtension(entry, extension2);
    if (resume == 1) {
        auto* flag = create<SchedResumeO>(SCHED_RESUME_MAGIC, SCHED_RESUME_FORMAT);
        if (flag != nullptr) {
            flag->resume = 1;
            putExtension(entry, flag);
            ObjRelease(&flag);
        }
        ModuleTrace(39, 0, TRACE_NORMAL, "Set resume flag on SchedPhaseInfoO");
    }
}

// Tells the auditor which user a session id belongs to. The message is sent without waiting for an
// answer. Without an owner there is no user id to send, so the lack is logged under the session
// and nothing is registered.
void registerSession(const UniqueT* session, const JobOwnerO* owner) {
    if (owner == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Job seems to have no owner!");
        LogMessage(100515, 96, session, "Job has no owning user!");
        return;
    }
    ModuleTrace(2, 0, TRACE_NORMAL, "Will register session id '%s' to UID '%ld'", UniqueToString(session),
                long(owner->uid));
    auto* body = create<AudRegisterSessionIdO>(AUD_REGISTER_SESSION_ID_MAGIC, AUD_REGISTER_SESSION_ID_FORMAT);
    if (body == nullptr)
        return;
    body->id = *session;
    body->uid = owner->uid;
    MsgSendObject(MsgAuditorAddress(), AUD_REGISTER_SESSION_ID_MSG, body);
    ObjRelease(&body);
}

// True when a goes before b; at equal first keys the other key decides. Smaller priority numbers
// go first. Take a at time 100 with priority 60 and b at time 200 with priority 40: with timeFirst
// a is first, otherwise b is, because 40 is below 60.
bool laterOrLower(const SchedPhaseInfoO* a, const SchedPhaseInfoO* b, bool timeFirst) {
    int32_t pa = SchedPhasePriority(a), pb = SchedPhasePriority(b);
    if (timeFirst)
        return a->nextRunTime != b->nextRunTime ? a->nextRunTime < b->nextRunTime : pa < pb;
    return pa != pb ? pa < pb : a->nextRunTime < b->nextRunTime;
}

void sortByRunTime(std::vector<SchedPhaseInfoO*>& list) {
    std::stable_sort(list.begin(), list.end(), [](const SchedPhaseInfoO* a, const SchedPhaseInfoO* b) {
        return laterOrLower(a, b, true);
    });
}

/* scheduleNextRegular - the next regular run of a due phase, unless it is a retry or the job
 * and phase word already wait */
void scheduleNextRegular(SchedPhaseInfoO* phase, int32_t hold) {
    // The phase must already be out of the scheduled list, otherwise the search finds the phase
    // itself and no next run is made. A retry is left out because its regular successor was dealt
    // with when the regular phase fell due. Instance -1 asks for a new instance number, and the
    // old run time is the base from which the next is computed.
    int32_t jobId = phase->instance->jobId, word = phase->instance->phase;
    if (isRetry(phase) || SchedFindScheduledPhase(jobId, word) != nullptr)
        return;
    SchedSchedulePhase(jobId, -1, word, phase->nextRunTime, hold, 0, nullptr);
}

void raiseFinished(const char* text, int32_t jobId, int32_t type) {
    // One failure raises two events, "Job Failed" and "Job Finished". With a sink set, both go
    // there and the context object with job id, type and status is not built.
    SchedRaiseJobEvent("Job Failed", text);
    if (gEventSink != nullptr) {
        gEventSink("Job Finished", "Job", text);
        return;
    }
    ModuleTrace(3, 0, TRACE_NORMAL, "Event 'Job Finished': %s", text);
    AudEventMsgO* message = nullptr;
    auto* context = create<JobCompletedEventContextO>(JOB_COMPLETED_EVENT_CONTEXT_MAGIC,
                                                      JOB_COMPLETED_EVENT_CONTEXT_FORMAT);
    if (context != nullptr) {
        context->jobId = jobId;
        context->type = type;
        context->status = 0; /* failed */
    }
    AudCreateEventMsg(&message, text);
    AudRaiseEventVa("Job Finished", "Job", 0, 0, nullptr, message, context, nullptr);
    ObjRelease(&message);
    ObjRelease(&context);
}

/* answerWaiter - a trigger-and-wait whose phase ends before any job manager ran */
void answerWaiter(SchedPhaseInfoO* phase, int32_t completion) {
    for (auto it = gWaiting.begin(); it != gWaiting.end(); ++it) {
        if ((*it)->phase != phase)
            continue;
        // The loop ends after this entry: erasing it makes the iterator unusable, so the function
        // returns at once. SchedAnswerWaiters is the variant that goes on and answers each waiter
        // of a phase.
        ObjIntegerO* body = ObjIntegerNew(completion);
        MsgSendObject((*it)->waiter, SCHED_TRIGGER_AND_WAIT_RESULT_MSG, body);
        ObjRelease(&body);
        SchedWaitingTriggerO* held = *it;
        gWaiting.erase(it);
        ObjRelease(&held);
        return;
    }
}

/* showActive - the phase's status row, made again at the top, as a queued or running one */
void showActive(SchedPhaseInfoO* phase, const char* status, int32_t id) {
    // The record is borrowed from the job list. If the job or its description is not there, the
    // row is still added, with -1 as its kind.
    JobRecordO* record = SchedFindJobInList(phase->instance->jobId);
    SchedGuiAddScheduledJob(phase,
                            record != nullptr && ObjCheckType(record->description, JOB_DESCRIPTION_MAGIC)
                                ? record->description->kind
                                : -1);
    char* text = LocaleGetString(status, id);
    // If no localised text is available, the status word itself is shown.
    SchedGuiStatusChange(phase->instance, text != nullptr ? text : status, 2);
    MemFree(&text);
}

/* showHold - a waiting phase's row shows whether it is held */
void showHold(SchedPhaseInfoO* phase) {
    char* text = phase->onHold == 1 ? LocaleGetString("On Hold", 3174) : LocaleGetString("Scheduled", 3175);
    SchedGuiStatusChange(phase->instance, text, phase->onHold == 1 ? 4 : 1);
    MemFree(&text);
}

/* refuse - the common end of a due phase that does not run: out of list and table */
void refuse(SchedPhaseInfoO* phase) {
    // The caller must hold a reference, since the removal drops the list's one and the phase is
    // used again on the next line. The waiter gets completion 0, so a trigger-and-wait request is
    // not left waiting for a phase that won't run.
    SchedRemoveScheduledPhase(phase);
    answerWaiter(phase, 0);
}

void refuseWithHistory(SchedPhaseInfoO* phase, const char* history) {
    // The history entry is written before the phase is taken out; the row for the completed job
    // follows last, with the same text and the current server time.
    SchedDbAddChange(phase->instance->jobId, phase->instance->instance, phase->instance->phase, history,
                     phase->instance->sessionId);
    refuse(phase);
    SchedGuiAddCompletedJob(phase->instance->jobId, phase->instance->instance, phase->instance->phase,
                            history, SchedServerTime(), phase->instance->sessionId);
}

/* checkDue - one due phase (step 2 of SchedCheckScheduledJobs); true when it started */
bool checkDue(SchedPhaseInfoO* phase) {
    // The tests run in a fixed order and the first that fails decides: paused, on hold, still
    // active, no owner, no privilege, index in use. Each refusal takes a reference before the
    // phase leaves the list, because the phase is still needed afterwards for logging and for
    // scheduling its next run.
    int32_t jobId = phase->instance->jobId, word = phase->instance->phase, number = numberOf(phase);
    const UniqueT* session = sessionOf(phase);
    ModuleTrace(10, 0, TRACE_NORMAL, "Time to run phase %ld of job %ld", long(number), long(jobId));
    // A pause is no refusal: the phase moves to the deferred list, no history is written, and a
    // waiting trigger stays unanswered until the phase is looked at again.
    if (SchedSchedulingIsPaused() == 1) {
        SchedDeferPhase(phase);
        return false;
    }
    if (phase->onHold) {
        ObjIncRefCount(phase);
        refuse(phase);
        LogMessage(100520, 80, nullptr, "Job %ld phase %ld not run, job was on hold", long(jobId),
                   long(number));
        // The next run is computed from the server time, so without a time nothing can be
        // scheduled. Otherwise the phase is scheduled again with the same instance and session and
        // still on hold. A held retry is not scheduled again.
        if (SchedServerTime() <= 0) {
            LogMessage(100521, 112, nullptr, "Can not reschedule phase - do not have Ostrale Time");
            ModuleTrace(11, 0, TRACE_ALWAYS, "Cant get tarntime, cant reschedule!");
        } else if (!isRetry(phase)) {
            SchedSchedulePhase(jobId, phase->instance->instance, word, SchedServerTime(), 1, 0,
                               phase->instance->sessionId);
        }
        ObjRelease(&phase);
        return false;
    }
    // The whole phase word is compared, retry bits included, so this finds an active phase with
    // the same number and the same retry count.
    if (SchedFindActivePhase(jobId, word) != nullptr) {
        ObjIncRefCount(phase);
        refuse(phase);
        LogMessage(100522, 80, nullptr, "Job %ld phase %ld not run, A previous instance is still active",
                   long(jobId), long(number));
        scheduleNextRegular(phase, 0);
        ObjRelease(&phase);
        return false;
    }
    OwnedRecord job;
    bool loaded = job.load(jobId);
    int32_t type = loaded ? job.record->type : 0;
    // One test covers two cases: a job whose record could not be loaded and a loaded job without
    // an owner. After it, job.record is known to be present.
    if (job.owner == nullptr) {
        ModuleTrace(12, 0, TRACE_ALWAYS, "Job has no owner - no permission to run!");
        ObjIncRefCount(phase);
        refuseWithHistory(phase, "Permission denied");
        LogMessage(100527, 96, session, "Job has no owning user. Please edit and re-submit this job");
        LogMessage(100528, 96, nullptr, "Job %ld phase %ld not run, job has no owner", long(jobId),
                   long(number));
        scheduleNextRegular(phase, 0);
        ObjRelease(&phase);
        return false;
    }
    if (SchedCheckPrivilegeForUid(job.owner->uid, "EXECUTE_JOB") != 1) {
        ModuleTrace(13, 0, TRACE_ALWAYS, "No permission to execute this job!");
        ObjIncRefCount(phase);
        refuseWithHistory(phase, "Permission denied");
        LogMessage(100525, 96, session, "Owning user does not have EXECUTE_JOB permission");
        LogMessage(100526, 96, nullptr, "Job %ld phase %ld not run, permission denied for owner", long(jobId),
                   long(number));
        std::string text = std::string("Job ") + titleOf(job.record) +
                           " Failed - owning user does not have EXECUTE_JOB permission";
        raiseFinished(text.c_str(), jobId, type);
        scheduleNextRegular(phase, 0);
        ObjRelease(&phase);
        return false;
    }
    ModuleTrace(14, 0, TRACE_NORMAL, "This user may execute jobs at this time");
    // This has to be asked before the phase enters the active list, or the phase would be found
    // there as a user of its own index. Of the refusals here, this is the one that also asks for a
    // retry, in addition to the next regular run.
    if (SchedJobIndexInUse(phase->instance)) {
        ModuleTrace(15, 0, TRACE_ALWAYS, "The index for this job is in use");
        ObjIncRefCount(phase);
        refuseWithHistory(phase, "Backup Failed to run due to Index conflict");
        LogMessage(100564, 96, session,
                   "Index conflict: An index needed for this job is in use by another active job");
        LogMessage(100565, 96, nullptr,
                   "Job %ld phase %ld not run - index conflict: An index needed for this job is in use by "
                   "another active job",
                   long(jobId), long(number));
        std::string text = std::string("Job ") + titleOf(job.record) +
                           " Failed - an index needed for this job is in use by another active job";
        raiseFinished(text.c_str(), jobId, type);
        scheduleNextRegular(phase, 0);
        SchedRetryPhase(phase);
        ObjRelease(&phase);
        return false;
    }
    const char* client = clientOf(job.record);
    LogMessage(100524, 32, session, "Starting phase %ld on %s", long(number), client);
    std::string starting = "Starting Phase " + std::to_string(number) + " of Job '" + titleOf(job.record) +
                           "' id " + std::to_string(jobId) + " on client " + client;
    SchedRaiseJobEvent("Job Phase Starting", starting.c_str());
    SchedDbAddChange(jobId, phase->instance->instance, word, SCHED_JOB_STARTED, phase->instance->sessionId);
    // Set before the phase enters the lists, because SchedStartPendingPhases hands this number out
    // with the task.
    phase->taskCookie = gTaskCookie++;
    ObjIncRefCount(phase);
    // The reference taken above carries the phase over the gap between leaving the scheduled list
    // and entering the other two. It joins both: active, so that it counts as running for later
    // tests, and pending, until a task is given to a job manager.
    SchedRemoveScheduledPhase(phase);
    SchedAddActivePhase(phase);
    SchedAddPendingPhase(phase);
    showActive(phase, "Pending", 3322);
    // Comes after the removal, so that the search in scheduleNextRegular doesn't meet this same
    // phase. The hold flag is 0 here, since held phases left further up.
    scheduleNextRegular(phase, phase->onHold);
    ObjRelease(&phase);
    // True tells the caller to hand out tasks once the whole pass is done; no job manager is
    // started here.
    return true;
}

/* selectionSetOf - the set that names a job's backup index (see SchedJobIndexInUse) */
std::string selectionSetOf(const JobRecordO* record) {
    // Any missing part of the description gives an empty name. Only the job's first phase is
    // looked at.
    if (record == nullptr || !ObjCheckType(record->description, JOB_DESCRIPTION_MAGIC) ||
        record->description->phases == nullptr || record->description->phases->first == nullptr)
        return "";
    auto* first = static_cast<PhaseDescriptionO*>(record->description->phases->first->item);
    const char* plugin = record->description->plugin;
    if (plugin != nullptr && strstr(plugin, "Consolidate") != nullptr && first->plugins != nullptr) {
        for (ListNodeO* n = first->plugins->first; n != nullptr; n = n->next) {
            auto* p = static_cast<PluginDescriptionO*>(n->item);
            if (!ObjCheckType(p, PLUGIN_DESCRIPTION_MAGIC) || !p->main || p->tree == nullptr)
                continue;
            // For a job whose plugin name contains "Consolidate", the name comes from the plugin's
            // tree: the walk goes down by first children to a node without any, and that node's
            // text is the result. The first main plugin that has a tree decides.
            TreeNodeO* node = p->tree->first;
            while (node != nullptr && node->firstChild != nullptr)
                node = node->firstChild;
            auto* data = node != nullptr ? static_cast<GuiTreeDataO*>(node->object) : nullptr;
            return ObjCheckType(data, GUI_TREE_DATA_MAGIC) && data->view.text != nullptr ? data->view.text
                                                                                         : "";
        }
        return "";
    }
    return first->selectionSet != nullptr ? first->selectionSet : "";
}

} // namespace

extern "C" {

void SchedSetJobEventSink(SchedJobEventSinkT sink) {
    gEventSink = sink;
}

SchedJobEventSinkT SchedGetJobEventSink(void) {
    return gEventSink;
}

int32_t SchedRaiseJobEvent(const char* name, const char* text) {
    ModuleTrace(20, 0, TRACE_NORMAL, "Event '%s': %s", name, text != nullptr ? text : "");
    // The sink's own result is returned, so a caller sees 1 or 0 as the sink chooses. A null text
    // is passed on; only the trace replaces it with an empty one.
    if (gEventSink != nullptr)
        return gEventSink(name, "Job", text);
    return AudRaiseEventWithMsg(name, "Job", text);
}

void SchedSetUidPrivilegeSource(SchedUidPrivilegeT source) {
    gUidPrivilege = source;
}

// Returns what the installed source says, or asks the auditor and waits. On the auditor path a
// failed send, a timeout or an answer of the wrong type each give 0, so a user counts as
// privileged only on a clear yes.
int32_t SchedCheckPrivilegeForUid(int32_t uid, const char* privilege) {
    if (privilege == nullptr)
        return 0;
    if (gUidPrivilege != nullptr)
        return gUidPrivilege(uid, privilege);
    auto* request = create<AudCheckPrivilegeForUidRequestO>(AUD_CHECK_PRIVILEGE_FOR_UID_REQUEST_MAGIC,
                                                            AUD_CHECK_PRIVILEGE_FOR_UID_REQUEST_FORMAT);
    if (request == nullptr)
        return 0;
    request->uid = uid;
    request->privilege = StrDuplicateIntoPool(privilege, MemGetDefaultPoolId());
    MsgAddressO* auditor = MsgAuditorAddress();
    int32_t sent = MsgSendObject(auditor, AUD_CHECK_PRIVILEGE_FOR_UID_REQUEST_MSG, request);
    ObjRelease(&request);
    if (!sent)
        return 0;
    TimeTimeoutO* limit = nullptr;
    MsgMessageO* answer = nullptr;
    int32_t result = 0;
    // Only the answer type of this question is waited for, from the auditor's address. If the
    // timeout object can't be made, the wait is skipped and the result stays 0.
    if (TimeCreateAndSetTimeout(&limit, kAuditorSeconds, 0) &&
        MsgWaitExclusiveWithTimeout(&answer, auditor, AUD_CHECK_PRIVILEGE_FOR_UID_RESPONSE_MSG, limit) ==
            eMsgWaitResultSuccess &&
        answer != nullptr) {
        auto* response = static_cast<AudCheckPrivilegeResponseO*>(answer->body);
        if (ObjCheckType(response, AUD_CHECK_PRIVILEGE_FOR_UID_RESPONSE_MAGIC))
            result = response->granted ? 1 : 0;
        else
            ModuleTrace(21, 0, TRACE_ALWAYS, "Munged privilege check response");
    } else {
        ModuleTrace(22, 0, TRACE_ALWAYS, "Failed to get privilege check response");
    }
    ObjRelease(&answer);
    ObjRelease(&limit);
    return result;
}

int32_t SchedGetDefaultJobPriority(int32_t jobType) {
    const char* key = jobType == JOB_TYPE_BACKUP    ? "Backup"
                      : jobType == JOB_TYPE_RESTORE ? "Restore"
                      : jobType == 3                ? "Report"
                                                    : "Other";
    int32_t priority = 50;
    // The value is read from the configuration at each call, so a changed default applies to
    // entries made after it. Without a setting the priority is 50.
    CfgGetInteger(&priority, "scheduler.cfg", "Default Job Priorities", key, 50);
    ModuleTrace(23, 0, TRACE_NORMAL, "Using default priority of %ld for job type %s", long(priority), key);
    return priority;
}

int32_t SchedPhasePriority(const SchedPhaseInfoO* phase) {
    auto* p = extension<SchedulePriorityExtO>(phase, SCHEDULE_PRIORITY_EXT_MAGIC);
    // An entry without the extension counts as 50, which lets it be sorted among the others.
    return p != nullptr ? p->priority : 50;
}

int32_t SchedCreateScheduledPhase(SchedPhaseInfoO** out, int32_t jobId, int32_t instance, int32_t phase,
                                  int32_t nextRunTime, int32_t previous, int32_t hold, int32_t resume,
                                  void* sessionId, void* instructions, void* extension1, void* extension2) {
    if (out != nullptr)
        *out = nullptr;
    // No run time is a success with nothing made: 1 is returned and *out stays null. A caller that
    // needs the entry must therefore test both the result and the pointer, as the retry and
    // trigger code does.
    if (nextRunTime == SCHED_NO_RUN_TIME) {
        ModuleTrace(30, 0, TRACE_NORMAL, "Invalid run time - not scheduled");
        return 1;
    }
    OwnedRecord job;
    bool loaded = job.load(jobId);
    int32_t number = SCHED_PHASE_NUMBER(phase);
    SchedPhaseInfoO* entry = nullptr;
    if (!SchedPhaseInfoCreate(&entry, jobId, phase, instance, nextRunTime))
        return 0;
    StnzT* stanza = nullptr;
    // The result is not tested: without a stanza, dress falls back to the priority of the job
    // type.
    SchedDbGetPhaseScheduleStanza(&stanza, jobId, phase);
    dress(entry, stanza, loaded ? job.record->type : 0, instructions, extension1, extension2, resume);
    if (stanza != nullptr)
        StnzRelease(&stanza);
    ObjUniqueO* session = nullptr;
    // Three cases give the session id. A resume gets a new one. A known instance with a given
    // session gets a copy that differs in its phase number, so the phases of a run stay together;
    // without a given session a new id is made. Instance -1 first takes the next instance number
    // of the job, and a number of 0 or less ends the call.
    if (resume == 1) {
        ModuleTrace(33, 0, TRACE_NORMAL, "Created new session id for resume");
        session = ObjUniqueNewSessionId(jobId, instance, number);
    } else if (instance != -1) {
        if (ObjCheckType(sessionId, OBJ_UNIQUE_MAGIC)) {
            session = ObjUniqueNewInternal(ObjGetUnique(sessionId));
            if (session != nullptr)
                UniqueSetSessionPhase(ObjGetUnique(session), number);
        } else {
            session = ObjUniqueNewSessionId(jobId, instance, number);
        }
    } else {
        instance = SchedDbNextInstanceNumber(jobId);
        if (instance <= 0) {
            ObjRelease(&entry);
            return 0;
        }
        session = ObjUniqueNewSessionId(jobId, instance, number);
    }
    // The entry was created with the instance as passed in, which may be -1, so the final number
    // and session are filled in here, before the entry is stored.
    entry->instance->instance = instance;
    ObjRelease(&entry->instance->sessionId);
    entry->instance->sessionId = session;
    entry->lastRunTime = previous;
    entry->onHold = hold == 1 ? 1 : 0;
    if (SchedDbAddScheduledPhase(entry) != 1) {
        ObjRelease(&entry);
        return 0;
    }
    // Registered after the entry has been stored, so an entry the database did not take leaves no
    // session behind at the auditor.
    if (session != nullptr)
        registerSession(ObjGetUnique(session), job.owner);
    // The phase is already in the database at this point. A job missing from the list is logged
    // and the phase isn't listed, yet the call still returns 1 and hands the entry out.
    if (SchedFindJobInList(jobId) == nullptr) {
        LogMessage(100516, 96, nullptr, "Job %ld missing from database", long(jobId));
    } else if (SchedAddScheduledPhaseToList(entry) == 1) {
        SchedUpdateNextJobAlarm();
    }
    // The creation reference goes to the caller, who must release it; the scheduled list has its
    // own. When no out pointer was given, it is released here.
    if (out != nullptr)
        *out = entry;
    else
        ObjRelease(&entry);
    return 1;
}

int32_t SchedSchedulePhase(int32_t jobId, int32_t instance, int32_t phase, int32_t previous, int32_t hold,
                           int32_t resume, void* sessionId) {
    ModuleTrace(34, 0, TRACE_NORMAL, "Schedule Phase %ld of job %ld", long(SCHED_PHASE_NUMBER(phase)),
                long(jobId));
    StnzT* stanza = nullptr;
    // Without a stanza there is no rule to compute a time from, so the call fails. A stanza that
    // gives no further run is different: SchedCreateScheduledPhase then returns 1 without making
    // an entry.
    if (SchedDbGetPhaseScheduleStanza(&stanza, jobId, phase) != 1 || stanza == nullptr) {
        ModuleTrace(35, 0, TRACE_ALWAYS, "Unable to find schedule stanza for phase");
        return 0;
    }
    int32_t runTime = SCHED_NO_RUN_TIME;
    SchedComputeRunTime(&runTime, jobId, stanza, previous);
    StnzRelease(&stanza);
    ModuleTrace(36, 0, TRACE_NORMAL, "Time to run (UTC): %ld", long(runTime));
    return SchedCreateScheduledPhase(nullptr, jobId, instance, phase, runTime, previous, hold, resume,
                                     sessionId, nullptr, nullptr, nullptr);
}

int32_t SchedRemoveScheduledPhase(SchedPhaseInfoO* phase) {
    if (!ObjCheckType(phase, SCHED_PHASE_INFO_MAGIC))
        return 0;
    ModuleTrace(37, 0, TRACE_NORMAL, "Removing scheduled phase from list");
    // Only an entry with an id above 0 has a row to delete. The row goes first, then the list
    // entry with its reference, so the phase may be gone on return unless the caller holds a
    // reference.
    if (phase->id > 0)
        SchedDbDeleteScheduledPhase(phase->id);
    return SchedRemoveScheduledPhaseFromList(phase);
}

int32_t SchedUnschedulePhase(SchedJobInstanceO* key) {
    if (!ObjCheckType(key, JOB_INSTANCE_MAGIC))
        return 0;
    // The search goes by job and phase word, so the instance is compared afterwards. This keeps a
    // late request for an old run from removing the next run of the same phase. The alarm is set
    // again because the removed entry may have been the first one.
    SchedPhaseInfoO* found = SchedFindScheduledPhase(key->jobId, key->phase);
    if (found == nullptr || found->instance->instance != key->instance)
        return 0;
    int32_t removed = SchedRemoveScheduledPhase(found);
    SchedUpdateNextJobAlarm();
    return removed;
}

int32_t SchedUpdateNextJobAlarm(void) {
    // With nothing scheduled, an alarm that is still pending is left alone; when it fires, it
    // finds no due phase.
    if (SchedScheduledPhaseCount() == 0) {
        ModuleTrace(40, 0, TRACE_NORMAL, "Did not start job alarm. No scheduled phases");
        return 1;
    }
    if (gAlarmSet)
        TimrResetAlarm(SchedNextJobAlarm, nullptr);
    gAlarmSet = false;
    // The first entry has to be the earliest one, both for the wait computed here and for
    // SchedCheckScheduledJobs, which stops at the first entry that is not due.
    SchedSortScheduledPhases();
    SchedPhaseInfoO* first = SchedScheduledPhaseAt(0);
    if (first->nextRunTime == SCHED_NO_RUN_TIME) {
        ModuleTrace(41, 0, TRACE_NORMAL, "Did not restart job alarm. Next job is triggerred");
        return 0;
    }
    // The wait lies between 0 and 5 seconds. A first phase due in 3 seconds gives 3, one due in
    // 600 gives 5, and one that is 20 seconds late gives 0, so the alarm falls due at once.
    int32_t wait =
        std::min(kDomainTimeWakeSeconds, std::max<int32_t>(0, first->nextRunTime - SchedServerTime()));
    TimeOffsetO* offset = nullptr;
    int32_t result =
        TimeCreateOffset(&offset, wait, 0) && TimrSetAlarmRelative(SchedNextJobAlarm, nullptr, offset) ? 1
                                                                                                       : 0;
    ObjRelease(&offset);
    gAlarmSet = result == 1;
    ModuleTrace(42, 0, TRACE_NORMAL, "%s=SchedUpdateNextJobAlarm()", result ? "TRUE" : "FALSE");
    return result;
}

void SchedCheckScheduledJobs(void) {
    int32_t now = SchedServerTime();
    ModuleTrace(43, 0, TRACE_NORMAL, "SchedCheckScheduledJobs(): %ld entries",
                long(SchedScheduledPhaseCount()));
    // The due phases are collected first, each with a reference, because checkDue removes entries
    // from the scheduled list and adds new ones, which would upset a walk by index.
    std::vector<SchedPhaseInfoO*> due;
    for (int32_t n = 0;; ++n) {
        SchedPhaseInfoO* p = SchedScheduledPhaseAt(n);
        // Relies on the list being sorted by run time: the first entry that lies in the future
        // ends the search.
        if (p == nullptr || p->nextRunTime > now)
            break;
        if (!ObjCheckType(p, SCHED_PHASE_INFO_MAGIC)) {
            ModuleTrace(44, 0, TRACE_ALWAYS, "Invalid schedule phase object from list");
            abort();
        }
        ObjIncRefCount(p);
        due.push_back(p);
    }
    /* A pass ends after its time, leaving the phases not yet looked at due: the alarm set
     * after it falls due at once, and its message queues behind the requests that came
     * meanwhile, so a thousand phases due together never keep the requests waiting. */
    const auto end = std::chrono::steady_clock::now() + kAlarmPassTime;
    bool started = false;
    size_t looked = 0;
    for (SchedPhaseInfoO*& p : due) {
        // The first phase is looked at whatever the clock says, so each pass makes progress even
        // if it starts late.
        if (looked == 0 || std::chrono::steady_clock::now() < end) {
            // The call stands on the left so that it is made for each phase; the other way round,
            // the first started phase would keep the remaining ones from being checked.
            started = checkDue(p) || started;
            ++looked;
        }
        // Phases not looked at are released too. They are still in the scheduled list with the
        // list's own reference, and the next pass finds them there.
        ObjRelease(&p);
    }
    gLeftDue = due.size() - looked;
    if (looked < due.size())
        ModuleTrace(106, 0, TRACE_NORMAL, "Alarm pass leaves %ld due phases for the next one",
                    long(due.size() - looked));
    // Tasks are handed out after the loop, so the phases started in this pass compete by priority
    // and not by the order in which they were checked.
    if (started)
        SchedStartPendingPhases();
}

int32_t SchedAlarmPassLeftDue(void) {
    return int32_t(gLeftDue);
}

int32_t SchedAddActivePhase(SchedPhaseInfoO* phase) {
    if (!ObjCheckType(phase, SCHED_PHASE_INFO_MAGIC))
        return 0;
    ModuleTrace(50, 0, TRACE_NORMAL, "Adding active phase to list");
    add(gActive, phase);
    // The change count goes up with each change of the active list; the removal raises it even
    // when the phase was not found.
    SchedPolicyBumpChangeCount();
    return 1;
}

int32_t SchedRemoveActivePhase(SchedPhaseInfoO* phase) {
    ModuleTrace(51, 0, TRACE_NORMAL, "Removing active phase from list");
    bool removed = take(gActive, phase);
    ModuleTrace(52, 0, TRACE_NORMAL, removed ? "Phase removed from list" : "Phase not found in list");
    SchedPolicyBumpChangeCount();
    return removed ? 1 : 0;
}

SchedPhaseInfoO* SchedFindActivePhase(int32_t jobId, int32_t phase) {
    // Compares the full phase word, so a retry is found by its own word and not by the plain phase
    // number. The result is borrowed from the list.
    for (SchedPhaseInfoO* p : gActive)
        if (p->instance->jobId == jobId && p->instance->phase == phase)
            return p;
    return nullptr;
}

int32_t SchedJobIsActive(int32_t jobId) {
    return std::any_of(gActive.begin(), gActive.end(),
                       [&](const SchedPhaseInfoO* p) { return p->instance->jobId == jobId; })
               ? 1
               : 0;
}

// Looks at running, deferred and scheduled phases. SchedPurgeOldJobs depends on this to leave
// alone a job that still has something to run.
int32_t SchedJobIsActiveOrQueued(int32_t jobId) {
    if (SchedJobIsActive(jobId))
        return 1;
    if (std::any_of(gDeferred.begin(), gDeferred.end(),
                    [&](const SchedPhaseInfoO* p) { return p->instance->jobId == jobId; }))
        return 1;
    for (int32_t n = 0; SchedScheduledPhaseAt(n) != nullptr; ++n)
        if (SchedScheduledPhaseAt(n)->instance->jobId == jobId)
            return 1;
    return 0;
}

int32_t SchedAddPendingPhase(SchedPhaseInfoO* phase) {
    if (!ObjCheckType(phase, SCHED_PHASE_INFO_MAGIC))
        return 0;
    add(gPending, phase);
    // Sorted by priority first and run time second, so the front is the next to start. The stable
    // sort keeps the order of arrival among equals.
    std::stable_sort(
        gPending.begin(), gPending.end(),
        [](const SchedPhaseInfoO* a, const SchedPhaseInfoO* b) { return laterOrLower(a, b, false); });
    return 1;
}

// Matches by job, phase word and instance, not by pointer, so the caller may pass another object
// for the same run. The loop's iterators are not used after the entry is taken out, because the
// function returns at once.
int32_t SchedRemovePendingPhase(SchedPhaseInfoO* phase) {
    for (SchedPhaseInfoO* p : gPending)
        if (p->instance->jobId == phase->instance->jobId && p->instance->phase == phase->instance->phase &&
            p->instance->instance == phase->instance->instance) {
            ModuleTrace(53, 0, TRACE_NORMAL, "Removing job %ld, phase %ld, instance %ld from pending list",
                        long(p->instance->jobId), long(p->instance->phase), long(p->instance->instance));
            return take(gPending, p) ? 1 : 0;
        }
    return 0;
}

SchedPhaseInfoO* SchedActivePhaseAt(int32_t n) {
    return n >= 0 && size_t(n) < gActive.size() ? gActive[size_t(n)] : nullptr;
}

// Phases without a job manager address are passed over. This is how a message is traced back to
// the phase its sender works for.
SchedPhaseInfoO* SchedFindActivePhaseByManager(const MsgAddressO* address) {
    if (address == nullptr)
        return nullptr;
    for (SchedPhaseInfoO* p : gActive)
        if (p->jobManager != nullptr && MsgAddressEqual(static_cast<MsgAddressO*>(p->jobManager), address))
            return p;
    return nullptr;
}

int32_t SchedFromLocalProcess(MsgMessageO* message) {
    MsgAddressO* source = message != nullptr ? message->source : nullptr;
    // A local process has a source address with a machine name, that name is this machine, and the
    // message did not come through a proxy. If one of the three fails, the result is 0.
    return ObjCheckType(source, MSG_ADDRESS_MAGIC) && source->machineName != nullptr &&
                   MsgIsLocalMachine(source) == 1 && MsgIsFromAProxy(message) != 1
               ? 1
               : 0;
}

SchedPhaseInfoO* SchedSenderActivePhase(MsgMessageO* message) {
    return SchedFromLocalProcess(message) == 1 ? SchedFindActivePhaseByManager(message->source) : nullptr;
}

// Each waiter of the phase gets the completion value and is dropped; the return value is how many
// there were. The walk goes on from the iterator that erase returns, since the old one is no
// longer valid.
int32_t SchedAnswerWaiters(SchedPhaseInfoO* phase, int32_t completion) {
    int32_t answered = 0;
    for (auto it = gWaiting.begin(); it != gWaiting.end();) {
        if ((*it)->phase != phase) {
            ++it;
            continue;
        }
        ModuleTrace(80, 0, TRACE_NORMAL, "Return status %ld", long(completion));
        ObjIntegerO* body = ObjIntegerNew(completion);
        MsgSendObject((*it)->waiter, SCHED_TRIGGER_AND_WAIT_RESULT_MSG, body);
        ObjRelease(&body);
        SchedWaitingTriggerO* held = *it;
        it = gWaiting.erase(it);
        ObjRelease(&held);
        ++answered;
    }
    return answered;
}

// For a waiter that is gone: its first entry is dropped without a message. The phase it waited for
// is not touched and runs as before.
int32_t SchedRemoveWaiter(const MsgAddressO* waiter) {
    for (auto it = gWaiting.begin(); it != gWaiting.end(); ++it)
        if ((*it)->waiter != nullptr && MsgAddressEqual((*it)->waiter, waiter)) {
            SchedWaitingTriggerO* held = *it;
            gWaiting.erase(it);
            ObjRelease(&held);
            return 1;
        }
    return 0;
}

int32_t SchedActivePhaseCount(void) {
    return int32_t(gActive.size());
}

int32_t SchedPendingPhaseCount(void) {
    return int32_t(gPending.size());
}

SchedPhaseInfoO* SchedPendingPhaseAt(int32_t n) {
    return n >= 0 && size_t(n) < gPending.size() ? gPending[size_t(n)] : nullptr;
}

void SchedStartPendingPhases(void) {
    int32_t pending = int32_t(gPending.size());
    if (pending == 0)
        return;
    // Pending phases are in the active list as well, so they are subtracted to get those that
    // already have a task. With 35 entries active, 5 of them pending and a limit of 32, active is
    // 30: two phases start and three stay pending.
    int32_t active = int32_t(gActive.size()) - pending;
    int32_t limit = 32;
    CfgGetInteger(&limit, "scheduler.cfg", "Jobs", "Maximum Active", 32);
    ModuleTrace(54, 0, TRACE_NORMAL, "Active job count = %ld, Pending count = %ld, Max Count = %ld",
                long(active), long(pending), long(limit));
    // The list is tested on each round because SchedStartJobManager calls this function again when
    // a job record is missing, and that inner call may empty the list.
    while (active < limit && !gPending.empty()) {
        SchedPhaseInfoO* phase = gPending.front();
        // Taken out before the start, so that an inner call can't start the same phase a second
        // time.
        gPending.erase(gPending.begin()); /* the pending list's reference moves here */
        auto* resume = extension<SchedResumeO>(phase, SCHED_RESUME_MAGIC);
        bool resumed = resume != nullptr && resume->resume == 1;
        ModuleTrace(55, 0, TRACE_NORMAL,
                    resumed ? "Found resume extension tag" : "Didn't find resume extension tag");
        auto* extra = extension<SchedExtraPhaseInstructionsO>(phase, SCHED_EXTRA_PHASE_INSTRUCTIONS_MAGIC);
        SchedStartJobManager(phase->instance, phase->taskCookie, resumed ? 1 : 0,
                             extra != nullptr ? extra->object : nullptr);
        ObjRelease(&phase);
        ++active;
    }
}

int32_t SchedJobIndexInUse(SchedJobInstanceO* instance) {
    bool inUse = false;
    // Only a phase word of exactly 1 is tested, and only active phases with that same word are
    // compared. Two jobs conflict when both the client and the set from selectionSetOf are equal.
    // Each active job's record is read from the database, and one that can't be read is passed
    // over.
    if (ObjCheckType(instance, JOB_INSTANCE_MAGIC) && instance->phase == 1) {
        OwnedRecord job;
        if (job.load(instance->jobId)) {
            std::string client = clientOf(job.record), set = selectionSetOf(job.record);
            for (SchedPhaseInfoO* p : gActive) {
                if (p->instance->phase != 1)
                    continue;
                OwnedRecord other;
                if (!other.load(p->instance->jobId))
                    continue;
                std::string otherClient = clientOf(other.record), otherSet = selectionSetOf(other.record);
                ModuleTrace(
                    56, 0, TRACE_VERBOSE,
                    "PhaseUsingIndex:%s - PhaseId %ld, pstrClientName %s, Description->pstrClientName %s, "
                    "pstrSelectionSet %s, SelectionSetName %s",
                    "", long(p->instance->phase), client.c_str(), otherClient.c_str(), set.c_str(),
                    otherSet.c_str());
                if (client == otherClient && set == otherSet) {
                    inUse = true;
                    break;
                }
            }
        }
    }
    ModuleTrace(57, 0, TRACE_NORMAL, "SchedJobIndexInUse returns %s", inUse ? "TRUE" : "FALSE");
    return inUse ? 1 : 0;
}

void SchedActiveListRelease(void) {
    // Drops the references of all lists and puts the counter, the pause flag, the status texts and
    // the alarm back to their starting state. Waiters are released without being sent a result.
    // The event sink and the privilege source stay as they were set.
    for (auto* list : {&gActive, &gPending, &gDeferred}) {
        for (SchedPhaseInfoO*& p : *list)
            ObjRelease(&p);
        list->clear();
    }
    for (SchedWaitingTriggerO*& w : gWaiting)
        ObjRelease(&w);
    gWaiting.clear();
    gTaskCookie = SCHED_FIRST_TASK_COOKIE;
    gPaused = false;
    SchedClearRunStatusTexts();
    if (gAlarmSet)
        TimrResetAlarm(SchedNextJobAlarm, nullptr);
    gAlarmSet = false;
}

int32_t SchedAbortAllActiveJobs(void) {
    ModuleTrace(59, 0, TRACE_ALWAYS, "Killing all active jobs");
    int32_t asked = 0;
    for (SchedPhaseInfoO* p : gActive) {
        if (p->jobManager == nullptr)
            continue;
        // The status is set before the message goes out, so the phase is already marked as aborted
        // when its job manager reports back. The phase stays in the active list; this function
        // only asks. Phases without a job manager address are neither marked nor counted.
        p->completionStatus = 3; /* aborted */
        ModuleTrace(63, 0, TRACE_ALWAYS, "Killing job %ld", long(p->instance->jobId));
        MsgSendObject(static_cast<MsgAddressO*>(p->jobManager), JMGR_ABORT_JOB_MSG, nullptr);
        ++asked;
    }
    ModuleTrace(64, 0, TRACE_ALWAYS, "All jobs were asked to abort");
    return asked;
}

void SchedSetPaused(int32_t paused) {
    // Changes only the flag. Phases deferred so far stay deferred until SchedResumeDeferredPhases
    // is called.
    gPaused = paused != 0;
}

int32_t SchedSchedulingIsPaused(void) {
    return gPaused ? 1 : 0;
}

/* SchedNextJobAlarm - the next-job alarm: the due phases are checked, then the alarm is set
 * for the next one */
void SchedNextJobAlarm(void*) {
    // Cleared first, because the alarm has fired and there is none left to cancel. The new alarm
    // is set after the check, when the list shows both the new runs and the phases this pass did
    // not reach.
    gAlarmSet = false;
    SchedCheckScheduledJobs();
    SchedUpdateNextJobAlarm();
}

void SchedDeferPhase(SchedPhaseInfoO* phase) {
    ModuleTrace(58, 0, TRACE_NORMAL, "Deferring phase (scheduling is paused)");
    // The deferred list takes its reference before the scheduled list gives up its own, so the
    // phase can't vanish between the two steps.
    add(gDeferred, phase);
    SchedRemoveScheduledPhase(phase);
}

void SchedResumeDeferredPhases(void) {
    std::vector<SchedPhaseInfoO*> deferred;
    // The deferred list is emptied before the check below, because that check puts due phases back
    // into it when scheduling is still paused.
    deferred.swap(gDeferred);
    sortByRunTime(deferred);
    for (SchedPhaseInfoO*& p : deferred) {
        SchedAddScheduledPhaseToList(p);
        // The scheduled list has taken its own reference, so the one from the deferred list is
        // dropped here.
        ObjRelease(&p);
    }
    SchedCheckScheduledJobs();
}

void SchedStartJobManager(SchedJobInstanceO* instance, int32_t taskId, int32_t resume, void* instructions) {
    if (!ObjCheckType(instance, JOB_INSTANCE_MAGIC))
        return;
    OwnedRecord job;
    if (!job.load(instance->jobId)) {
        /* No task can be given: the phase ends failed here, so that its slot is freed. */
        ModuleTrace(60, 0, TRACE_ALWAYS, "Failed to get job record");
        SchedPhaseInfoO* phase = nullptr;
        // The phase is found by its instance pointer, which works because the callers pass the
        // phase's own instance object.
        for (SchedPhaseInfoO* p : gActive)
            if (p->instance == instance)
                phase = p;
        if (phase == nullptr)
            return;
        // Held while the phase leaves the active list, since it is still needed for the waiter and
        // for the retry.
        ObjIncRefCount(phase);
        phase->completionStatus = 0;
        SchedDbAddChange(instance->jobId, instance->instance, instance->phase,
                         "Job record missing, job not started", instance->sessionId);
        SchedRemoveActivePhase(phase);
        answerWaiter(phase, 0);
        SchedRetryPhase(phase);
        ObjRelease(&phase);
        // The freed place may let another pending phase start, and no job manager will report an
        // end for this one.
        SchedStartPendingPhases();
        return;
    }
    auto* args =
        create<SchedJobInterfaceArgsO>(SCHED_JOB_INTERFACE_ARGS_MAGIC, SCHED_JOB_INTERFACE_ARGS_FORMAT);
    if (args == nullptr)
        return;
    ObjIncRefCount(instance);
    args->instance = instance;
    args->owner = job.owner;
    // The owner's reference has moved to the arguments; setting the field to null keeps the
    // destructor from releasing it a second time.
    job.owner = nullptr;
    if (instructions != nullptr && ObjIncRefCount(instructions) == 1)
        args->instructions = instructions;
    const UniqueT* session = instance->sessionId != nullptr ? ObjGetUnique(instance->sessionId) : nullptr;
    ModuleTrace(
        61, 0, TRACE_NORMAL, "Start job manager for job %ld instance %ld phase %ld",
        long(session != nullptr ? UniqueGetSessionJobId(session) : instance->jobId),
        long(session != nullptr ? UniqueGetSessionInstance(session) : instance->instance),
        long(session != nullptr ? UniqueGetSessionPhase(session) : SCHED_PHASE_NUMBER(instance->phase)));
    // A resumed phase asks the same service by another interface type: 14 in place of 7.
    int32_t interfaceType = 7;
    if (resume == 1) {
        ModuleTrace(62, 0, TRACE_NORMAL, "Will start job manager in resume phase mode");
        interfaceType = 14;
    }
    ProcAddressO* address = nullptr;
    if (ProcCreateAddress(&address, SysLocalMachineName(), "Job Manager", interfaceType))
        ProcGiveServiceATask(address, nullptr, nullptr, 0, args, taskId);
    ObjRelease(&address);
    ObjRelease(&args);
}

int32_t SchedRetryRunTime(int32_t now, int32_t delay) {
    // Rounds up to a full minute: 1000 + 30 gives 1089 / 60 = 18, so 1080, while 960 + 60 is
    // already a full minute and stays 1020. The sum is made in 64 bits so that it can't overflow;
    // a result that doesn't fit 32 bits becomes no run time.
    int64_t t = (int64_t(now) + delay + 59) / 60 * 60;
    return t > INT32_MAX ? SCHED_NO_RUN_TIME : int32_t(t);
}

int32_t SchedRetryPhase(SchedPhaseInfoO* phase) {
    if (!ObjCheckType(phase, SCHED_PHASE_INFO_MAGIC) || phase->instance == nullptr)
        return 0;
    int32_t jobId = phase->instance->jobId, number = numberOf(phase);
    StnzT* stanza = nullptr;
    // The stanza is looked up by the plain phase number, so a retry uses the same settings as the
    // phase it repeats.
    if (SchedDbGetPhaseScheduleStanza(&stanza, jobId, number) != 1 || stanza == nullptr)
        return 0;
    int32_t retries = std::min(integerKey(stanza, "Job Retries", 0), kMaxRetries);
    int32_t delay = integerKey(stanza, "Retry Delay", 0);
    StnzRelease(&stanza);
    // The count of retries made so far travels in an extension; a phase without one has not been
    // retried yet.
    auto* held = extension<SchedPhaseRetryO>(phase, SCHED_PHASE_RETRY_MAGIC);
    int32_t counter = held != nullptr ? held->count : 0;
    if (retries <= 0)
        return 0;
    const UniqueT* session = sessionOf(phase);
    // With 3 retries configured, a failed regular run makes retry 1, and the failure of retry 3
    // comes here with a counter of 3 and ends the series with an event. A job with no retries
    // returned earlier, without an event.
    if (counter >= retries) {
        std::string text = "Job " + std::to_string(jobId) + " phase " + std::to_string(number) +
                           " failed all " + std::to_string(retries) + " retries";
        SchedRaiseJobEvent("All Job Retries Failed", text.c_str());
        LogMessage(100533, 48, session, "Job %ld phase %ld failed on all %ld retries", long(jobId),
                   long(number), long(retries));
        return 0;
    }
    ModuleTrace(70, 0, TRACE_NORMAL, "Phase failed - retry phase");
    ++counter;
    int32_t next = SchedRetryRunTime(SchedServerTime(), delay);
    // These three are borrowed from the failed phase, so the caller must keep that phase alive
    // during the call. checkDue and SchedStartJobManager hold a reference for this.
    auto* extra = extension<SchedExtraPhaseInstructionsO>(phase, SCHED_EXTRA_PHASE_INSTRUCTIONS_MAGIC);
    void* notify = extension<void>(phase, SCHED_NOTIFY_ORIGIN_MAGIC);
    void* original = extension<void>(phase, SCHED_ORIGINAL_INSTANCE_MAGIC);
    auto* count = create<SchedPhaseRetryO>(SCHED_PHASE_RETRY_MAGIC, SCHED_PHASE_RETRY_FORMAT);
    if (count == nullptr)
        return 0;
    count->count = counter;
    /* The counter goes in before the record is stored, so that a restart keeps it. */
    SchedPhaseInfoO* made = nullptr;
    // The counter sits above the phase number, so each retry has a phase word of its own and can
    // be told from the regular phase in the lists. The shift is done unsigned because a large
    // counter may reach the sign bit.
    int32_t word = number | int32_t(uint32_t(counter) << SCHED_RETRY_SHIFT);
    // The retry keeps the instance, and its session is copied from the failed one, so it belongs
    // to the same run.
    int32_t ok = SchedCreateScheduledPhase(&made, jobId, phase->instance->instance, word, next, -1,
                                           phase->onHold, 0, phase->instance->sessionId,
                                           extra != nullptr ? extra->object : nullptr, notify, count);
    ObjRelease(&count);
    // The second test catches a retry time that did not fit: the creation then returns 1 but makes
    // no entry.
    if (ok != 1 || made == nullptr) {
        LogMessage(100532, 48, session, "Failed to re-schedule job %ld phase %ld for retry after failure",
                   long(jobId), long(number));
        ObjRelease(&made);
        return 0;
    }
    // SchedCreateScheduledPhase takes two extensions, and the notify origin and the counter use
    // both. The original instance is therefore added afterwards, which makes a second write of the
    // record necessary.
    if (original != nullptr) {
        putExtension(made, original);
        SchedDbModifyScheduledPhase(made);
    }
    ObjRelease(&made);
    std::string text = "Re-scheduled job " + std::to_string(jobId) + " phase " + std::to_string(number) +
                       " for retry " + std::to_string(counter);
    SchedRaiseJobEvent("Job Retry Scheduled", text.c_str());
    LogMessage(100531, 48, session, "Re-schedule job %ld phase %ld for retry after failure", long(jobId),
               long(number));
    return 1;
}

// The first phase that names a schedule set decides: its trigger name if the set is a triggered
// one, else null, and later phases are not looked at. Only when no phase names a set does the
// job's own schedule text count.
const char* SchedJobTriggerName(JobRecordO* record) {
    if (record == nullptr || !ObjCheckType(record->description, JOB_DESCRIPTION_MAGIC))
        return nullptr;
    JobDescriptionO* d = record->description;
    if (d->phases != nullptr)
        for (ListNodeO* n = d->phases->first; n != nullptr; n = n->next) {
            auto* p = static_cast<PhaseDescriptionO*>(n->item);
            if (!ObjCheckType(p, PHASE_DESCRIPTION_MAGIC) || p->scheduleSet == nullptr ||
                *p->scheduleSet == '\0')
                continue;
            /* A phase governed by a set: the set's trigger name when it is a triggered one. */
            JobGuiSetRecordO* set = nullptr;
            const char* name = nullptr;
            // The set is released before the return, so the name is copied here first. The pointer
            // is good until a later call that finds a trigger name in a set; use it at once or
            // copy it.
            static std::string kept;
            if (SchedDbGetSet(&set, p->scheduleSet, "ScheduleSets") == 1 && set != nullptr) {
                auto* args = static_cast<ScheduleArgsO*>(set->object);
                if (ObjCheckType(args, SCHEDULE_ARGS_MAGIC) && args->type == JOB_SCHEDULE_TRIGGERED &&
                    args->text != nullptr) {
                    kept = args->text;
                    name = kept.c_str();
                }
            }
            ObjRelease(&set);
            return name;
        }
    return d->scheduleText;
}

} /* extern "C" */

namespace {

/* triggerChecks - tests 1 to 5 of both trigger requests; the name on success, else null
 * with the reply's text set */
const char* triggerChecks(MsgMessageO* message, SchedTriggerReplyO* reply, const int32_t ids[4]) {
    // ids holds the message numbers for the first four tests, in the order in which they are made.
    // The name returned belongs to the message body and must not outlive the message.
    if (!MsgIsFromAChannel(message)) {
        ModuleTrace(80, 0, TRACE_ALWAYS, "Trigger messages must come from a channel!");
        reply->error = LocaleGetString("Got TRIGGER message from a non-channel source", ids[0]);
        return nullptr;
    }
    void* auth = nullptr;
    if (SchedGetMsgChannelAuth(&auth, message) != 1) {
        ModuleTrace(81, 0, TRACE_ALWAYS, "Failed to get channel authorisation");
        reply->error = LocaleGetString("Failed to get channel authorisation to trigger job", ids[1]);
        return nullptr;
    }
    int32_t granted = SchedCheckPrivilege(auth, "RUN_JOB_NOW");
    // Released before the result is looked at, so that both outcomes share the one release.
    ObjRelease(&auth);
    if (granted != 1) {
        reply->error = LocaleGetString(
            "Permission denied - 'Jobs - Run predefined jobs instantly' privilege required", ids[2]);
        return nullptr;
    }
    auto* name = static_cast<ObjStringO*>(message->body);
    if (!ObjCheckType(name, OBJ_STRING_MAGIC)) {
        ModuleTrace(82, 0, TRACE_ALWAYS, "Invalid trigger message received");
        reply->error = LocaleGetString("Invalid trigger message", ids[3]);
        return nullptr;
    }
    // An empty name has to stop here: matchingJobs treats a job without a trigger as having an
    // empty name, so each of those jobs would match.
    if (name->text == nullptr || *name->text == '\0') {
        ModuleTrace(83, 0, TRACE_ALWAYS, "NULL trigger string received. No jobs will be started");
        return nullptr;
    }
    return name->text;
}

/* matchingJobs - the ids of the listed jobs whose trigger name is the name, ignoring case */
std::vector<int32_t> matchingJobs(const char* name) {
    // The ids are gathered before a job is activated, so callers can first see how many match. No
    // match and a failed id lookup both give an empty result.
    std::vector<int32_t> ids;
    ListO* jobs = nullptr;
    if (SchedGetJobIds(&jobs) != 1)
        return ids;
    for (ListNodeO* n = jobs->first; n != nullptr; n = n->next) {
        int32_t id = static_cast<ObjIntegerO*>(n->item)->value;
        const char* trigger = SchedJobTriggerName(SchedFindJobInList(id));
        if (strcasecmp(trigger != nullptr ? trigger : "", name) == 0)
            ids.push_back(id);
    }
    ObjRelease(&jobs);
    return ids;
}

int32_t activate(SchedPhaseInfoO** out, int32_t jobId, const char* name) {
    JobRecordO* record = SchedFindJobInList(jobId);
    LogMessage(100517, 48, nullptr, "Job %ld '%s' activated by trigger '%s'", long(jobId), titleOf(record),
               name);
    // Creates phase 1 with a new instance, due at the current server time. It isn't started here:
    // the alarm is set again with no wait, and the phase then passes the same tests as other due
    // phases.
    return SchedCreateScheduledPhase(out, jobId, -1, 1, SchedServerTime(), -1, 0, 0, nullptr, nullptr,
                                     nullptr, nullptr);
}

SchedTriggerReplyO* newReply() {
    return create<SchedTriggerReplyO>(SCHED_TRIGGER_REPLY_MAGIC, SCHED_TRIGGER_REPLY_FORMAT);
}

void sendReply(MsgMessageO* message, SchedTriggerReplyO** reply) {
    MsgSendReply(message, SCHED_ACTIVATE_TRIGGER_REPLY_MSG, *reply);
    // Releases through the caller's pointer, which ends the caller's ownership of the reply.
    ObjRelease(reply);
}

} // namespace

extern "C" {

int32_t SchedActivateTrigger(MsgMessageO* message, void*) {
    SchedTriggerReplyO* reply = newReply();
    if (reply == nullptr)
        return 0;
    static const int32_t kIds[4] = {3294, 3293, 3292, 3291};
    const char* name = triggerChecks(message, reply, kIds);
    if (name != nullptr) {
        ModuleTrace(84, 0, TRACE_NORMAL, "Activating trigger '%s'", name);
        ModuleTrace(85, 0, TRACE_NORMAL, "Jobs in list: %ld", long(SchedJobCount()));
        std::vector<int32_t> ids = matchingJobs(name);
        // Each matching job gets its own phase, and the reply says success as soon as at least one
        // job matched.
        for (int32_t id : ids)
            activate(nullptr, id, name);
        if (ids.empty()) {
            LogMessage(100518, 48, nullptr, "No jobs started by trigger '%s'", name);
            reply->error = LocaleGetString("No jobs started by trigger", 3290);
        } else {
            reply->success = 1;
        }
        ModuleTrace(86, 0, TRACE_NORMAL, "All relevant jobs have been activated");
    }
    sendReply(message, &reply);
    return 0;
}

int32_t SchedActivateTriggerAndWait(MsgMessageO* message, void*) {
    SchedTriggerReplyO* reply = newReply();
    if (reply == nullptr)
        return 0;
    static const int32_t kIds[4] = {3301, 3300, 3299, 3298};
    const char* name = triggerChecks(message, reply, kIds);
    if (name != nullptr) {
        ModuleTrace(87, 0, TRACE_NORMAL, "Activate trigger '%s' and wait", name);
        ModuleTrace(88, 0, TRACE_NORMAL, "Jobs in list: %ld", long(SchedJobCount()));
        std::vector<int32_t> ids = matchingJobs(name);
        if (ids.empty()) {
            LogMessage(100518, 48, nullptr, "No jobs started by trigger '%s'", name);
            reply->error = LocaleGetString("No jobs started by trigger", 3295);
        } else if (ids.size() > 1) {
            LogMessage(100519, 48, nullptr, "More than one job would be trigger by '%s', no jobs triggered",
                       name);
            reply->error =
                LocaleGetString("More than one job would be triggered, no jobs started by trigger", 3296);
        } else {
            auto* waiting =
                create<SchedWaitingTriggerO>(SCHED_WAITING_TRIGGER_MAGIC, SCHED_WAITING_TRIGGER_FORMAT);
            MsgAddressO* source = nullptr;
            SchedPhaseInfoO* made = nullptr;
            // The order matters: the waiting entry and the sender's address are obtained first, so
            // no phase is created when there would be nobody to report to.
            if (waiting != nullptr && MsgGetSource(&source, message) &&
                activate(&made, ids.front(), name) == 1 && made != nullptr) {
                // The references to the phase and the address move into the entry, and the entry
                // into gWaiting. Setting source and waiting to null keeps the releases below from
                // dropping them again.
                waiting->phase = made;
                waiting->waiter = source;
                source = nullptr;
                // Asks to be told if the waiting process dies, so that its entry can be dropped
                // from the list.
                ProcInformOnDeath(waiting->waiter);
                gWaiting.push_back(waiting);
                waiting = nullptr;
                reply->success = 1;
            } else {
                ModuleTrace(89, 0, TRACE_ALWAYS, "Failed to schedule triggered job");
                reply->error = LocaleGetString("Failed to start job", 3297);
                ObjRelease(&made);
            }
            ObjRelease(&source);
            ObjRelease(&waiting);
        }
    }
    // This reply only says whether the job was scheduled. Its outcome follows later in a
    // SCHED_TRIGGER_AND_WAIT_RESULT_MSG message.
    sendReply(message, &reply);
    return 0;
}

} /* extern "C" */

namespace {

// Works like the extension template, but on a request's list: the result is borrowed and lasts
// while the list keeps the item.
template <typename T> T* workItem(ListO* list, uint32_t magic) {
    void* item = nullptr;
    if (ListGetExtensionItem(&item, list, magic) != 1)
        return nullptr;
    T* found = static_cast<T*>(item);
    ObjRelease(&item); /* the request's list keeps its own */
    return found;
}

void addTo(ListO** list, void* item) {
    // The list is made with its first item, so a null list means that nothing was added.
    if (*list == nullptr)
        *list = ListNewFromPool(0, MemGetDefaultPoolId());
    if (*list != nullptr)
        ListAddLastItem(*list, item);
}

/* phaseSetName - the schedule set that governs the phase of a listed job, or "" */
std::string phaseSetName(JobRecordO* record, int32_t number) {
    if (record == nullptr || !ObjCheckType(record->description, JOB_DESCRIPTION_MAGIC))
        return "";
    ListO* phases = record->description->phases;
    int32_t count = 0;
    ListGetItemCount(phases, &count);
    // Phase numbers count from 1. Number 2 of a job that describes a single phase is a special
    // case: its set is the duplication schedule set from the database. Other numbers outside the
    // range give an empty name.
    if (number >= 1 && number <= count) {
        void* item = nullptr;
        ListGetNthItem(&item, phases, number);
        auto* p = static_cast<PhaseDescriptionO*>(item);
        std::string name =
            ObjCheckType(p, PHASE_DESCRIPTION_MAGIC) && p->scheduleSet != nullptr ? p->scheduleSet : "";
        ObjRelease(&item);
        return name;
    }
    if (number == 2 && count == 1) {
        char* name = nullptr;
        std::string out;
        if (SchedDbGetDuplicationScheduleSet(&name, record->jobId) == 1 && name != nullptr)
            out = name;
        MemFree(&name);
        return out;
    }
    return "";
}

std::string firstPhaseSet(JobRecordO* record) {
    return phaseSetName(record, 1);
}

/* setTrigger - the job's trigger name, stored */
void setTrigger(JobRecordO* record, const char* trigger) {
    // The old text is freed before the new one is copied, so the trigger must not point into this
    // record. The description has to be checked by the caller. The job is written to the database
    // and also put in the list, so that SchedJobTriggerName sees the new name there.
    MemFree(&record->description->scheduleText);
    record->description->scheduleText =
        trigger != nullptr ? StrDuplicateIntoPool(trigger, MemGetDefaultPoolId()) : nullptr;
    SchedDbModifyJob(record);
    SchedAddJobToList(record);
}

} // namespace

extern "C" {

int32_t SchedAddScheduledPhasesToList(ListO* phases) {
    if (!ObjCheckType(phases, LIST_MAGIC))
        return 0;
    {
        /* each phase finds its duplicate and its job's row without a walk of the list or view */
        sched::PhaseBatch batch;
        for (ListNodeO* n = phases->first; n != nullptr; n = n->next) {
            auto* p = static_cast<SchedPhaseInfoO*>(n->item);
            if (!ObjCheckType(p, SCHED_PHASE_INFO_MAGIC))
                continue;
            // A phase of an unknown job is logged and left out, and the rest go on.
            if (SchedFindJobInList(p->instance->jobId) == nullptr) {
                LogMessage(100720, 96, nullptr, "Job %ld missing from database", long(p->instance->jobId));
                continue;
            }
            SchedAddScheduledPhaseToList(p);
        }
    }
    // One alarm update serves the whole list, after the batch has ended with its block.
    SchedUpdateNextJobAlarm();
    return 1;
}

int32_t SchedScheduleMultiplePhases(ListO** failed, ListO* requests) {
    if (failed != nullptr)
        *failed = nullptr;
    if (!ObjCheckType(requests, LIST_MAGIC))
        return 0;
    // The work is done in bulk: requests without a run time are sorted out, job records, stanzas
    // and instance numbers are fetched for the whole list, then the entries are built, stored,
    // registered and listed. Requests that drop out on the way go to misses, and the call still
    // returns 1, so callers must look at the failed list.
    ListO* misses = nullptr;
    ListO* remaining = ListNewFromPool(SCHED_NEW_PHASE_CONTEXT_MAGIC, MemGetDefaultPoolId());
    ListO* ids = ListNewFromPool(0, MemGetDefaultPoolId());
    for (ListNodeO* n = requests->first; n != nullptr; n = n->next) {
        auto* r = static_cast<SchedNewPhaseContextO*>(n->item);
        if (!ObjCheckType(r, SCHED_NEW_PHASE_CONTEXT_MAGIC))
            continue;
        if (r->nextRunTime == SCHED_NO_RUN_TIME) {
            ModuleTrace(90, 0, TRACE_NORMAL,
                        "Job %ld Instance %ld Phase %ld has invalid run time - \t\t\t\tnot scheduled",
                        long(r->jobId), long(r->instance), long(r->phase));
            if (!r->hold)
                addTo(&misses, r); /* a held one only has no next run to show */
            continue;
        }
        ObjIntegerO* id = ObjIntegerNew(r->jobId);
        ListAddLastItem(ids, id);
        ObjRelease(&id);
        ListAddLastItem(remaining, r);
    }
    // One read of every job record, then each request matched with its job by id.
    ListO* records = nullptr;
    SchedDbGetJobs(&records, ids);
    std::map<int32_t, JobRecordO*> byId;
    // The map borrows the records, which is why the list they come from is kept until the end.
    for (ListNodeO* n = records != nullptr ? records->first : nullptr; n != nullptr; n = n->next)
        byId[static_cast<JobRecordO*>(n->item)->jobId] = static_cast<JobRecordO*>(n->item);
    for (ListNodeO *n = remaining->first, *next = nullptr; n != nullptr; n = next) {
        // Read ahead of time because ListRemoveItem may take the current node away.
        next = n->next;
        auto* r = static_cast<SchedNewPhaseContextO*>(n->item);
        auto found = byId.find(r->jobId);
        if (found == byId.end()) {
            addTo(&misses, r);
            ListRemoveItem(n);
            continue;
        }
        ObjIntegerO* type = ObjIntegerNew(found->second->type);
        // The job type and the owner are put in the request's own extension, where the later loops
        // pick them up by magic.
        ListSetExtensionItem(&r->extension, type);
        ObjRelease(&type);
        void* owner = nullptr;
        if (ListGetExtensionItem(&owner, found->second->extensions, JOB_OWNER_MAGIC) == 1 &&
            owner != nullptr) {
            ListSetExtensionItem(&r->extension, owner);
            ObjRelease(&owner);
        }
    }
    ListO* entries = ListNewFromPool(SCHED_PHASE_INFO_MAGIC, MemGetDefaultPoolId());
    if (remaining->count > 0) {
        SchedDbLoadScheduleStanzas(remaining);
        SchedDbAssignInstances(remaining);
    }
    std::map<SchedPhaseInfoO*, SchedNewPhaseContextO*> requestOf;
    for (ListNodeO* n = remaining->first; n != nullptr; n = n->next) {
        auto* r = static_cast<SchedNewPhaseContextO*>(n->item);
        SchedPhaseInfoO* entry = nullptr;
        // An instance that is still -1 after SchedDbAssignInstances means that no number could be
        // given to this request.
        if (r->instance == -1 ||
            !SchedPhaseInfoCreate(&entry, r->jobId, r->phase, r->instance, r->nextRunTime)) {
            addTo(&misses, r);
            continue;
        }
        auto* type = workItem<ObjIntegerO>(r->extension, OBJ_INTEGER_MAGIC);
        auto* stanza = workItem<ObjStanzaO>(r->extension, OBJ_STANZA_MAGIC);
        dress(entry, stanza != nullptr ? stanza->stanza : nullptr, type != nullptr ? type->value : 0,
              r->instructions, r->notifyOrigin, r->original, r->resume);
        // A resumed run gets a new session id, and a request that brings one gets a copy. In the
        // remaining case the session made with the entry is left in place.
        ObjUniqueO* session =
            r->resume == 1 ? ObjUniqueNewSessionId(r->jobId, r->instance, SCHED_PHASE_NUMBER(r->phase))
            : ObjCheckType(r->sessionId, OBJ_UNIQUE_MAGIC) ? ObjUniqueNewInternal(ObjGetUnique(r->sessionId))
                                                           : nullptr;
        if (session != nullptr) {
            ObjRelease(&entry->instance->sessionId);
            entry->instance->sessionId = session;
        }
        entry->lastRunTime = r->lastRunTime;
        entry->onHold = r->hold == 1 ? 1 : 0;
        ListAddLastItem(entries, entry);
        // Leads from an entry back to its request. The pointers stay valid because entries and
        // remaining hold their references until the end.
        requestOf[entry] = r;
        ObjRelease(&entry);
    }
    ListO* unstored = nullptr;
    SchedDbAddScheduledPhases(&unstored, entries);
    for (ListNodeO* n = unstored != nullptr ? unstored->first : nullptr; n != nullptr; n = n->next) {
        auto* e = static_cast<SchedPhaseInfoO*>(n->item);
        // What the database did not take is reported as a miss and removed from entries, so it is
        // neither registered nor listed. The inner loop stops after the removal, as its node is
        // gone.
        addTo(&misses, requestOf[e]);
        for (ListNodeO* m = entries->first; m != nullptr; m = m->next)
            if (m->item == e) {
                ListRemoveItem(m);
                break;
            }
    }
    // One registration message for every stored run with an owner.
    auto* registration = create<AudRegisterSessionIdsO>(AUD_REGISTER_MULTIPLE_SESSION_IDS_MAGIC,
                                                        AUD_REGISTER_MULTIPLE_SESSION_IDS_FORMAT);
    if (registration != nullptr)
        registration->sessions = ListNewFromPool(AUD_REGISTER_SESSION_ID_MAGIC, MemGetDefaultPoolId());
    for (ListNodeO* n = entries->first; n != nullptr; n = n->next) {
        auto* e = static_cast<SchedPhaseInfoO*>(n->item);
        SchedNewPhaseContextO* r = requestOf[e];
        // The slot is where the requester wants the entry put; it gets a reference of its own,
        // which the requester must release.
        if (r->slot != nullptr && ObjIncRefCount(e) == 1)
            *r->slot = e;
        auto* owner = workItem<JobOwnerO>(r->extension, JOB_OWNER_MAGIC);
        const UniqueT* session = sessionOf(e);
        if (owner == nullptr) {
            LogMessage(100719, 96, session, "Job has no owning user!");
            // A run without an owner is left out of the registration but stays in entries, so it
            // is still listed.
            continue;
        }
        auto* one =
            create<AudRegisterSessionIdO>(AUD_REGISTER_SESSION_ID_MAGIC, AUD_REGISTER_SESSION_ID_FORMAT);
        if (one != nullptr && session != nullptr && registration != nullptr) {
            one->id = *session;
            one->uid = owner->uid;
            ListAddLastItem(static_cast<ListO*>(registration->sessions), one);
        }
        ObjRelease(&one);
    }
    if (registration != nullptr)
        MsgSendObject(MsgAuditorAddress(), AUD_REGISTER_MULTIPLE_SESSION_IDS_MSG, registration);
    ObjRelease(&registration);
    SchedAddScheduledPhasesToList(entries);
    ObjRelease(&unstored);
    ObjRelease(&entries);
    ObjRelease(&records);
    ObjRelease(&ids);
    ObjRelease(&remaining);
    // The list of misses goes to the caller with its reference, and is null when there were none.
    if (failed != nullptr)
        *failed = misses;
    else
        ObjRelease(&misses);
    return 1;
}

int32_t SchedReScheduleJobsWithSet(const char* name, JobGuiSetRecordO* previous, const char* tableName) {
    ModuleTrace(91, 0, TRACE_NORMAL, "SchedReScheduleJobsWithSet");
    if (name == nullptr || tableName == nullptr)
        return 0;
    JobGuiSetRecordO* set = nullptr;
    bool found = SchedDbGetSet(&set, name, tableName) == 1 && set != nullptr;
    if (!found)
        ModuleTrace(92, 0, TRACE_ALWAYS, "SchedDbGetSet failed");
    bool scheduleTable = strcasecmp(tableName, "ScheduleSets") == 0;
    // Gives -1 for anything but the arguments of a schedule set, so a change in another table
    // can't be taken for a trigger.
    auto typeOf = [&](JobGuiSetRecordO* record) {
        auto* args = record != nullptr ? static_cast<ScheduleArgsO*>(record->object) : nullptr;
        return scheduleTable && ObjCheckType(args, SCHEDULE_ARGS_MAGIC) ? args->type : -1;
    };
    bool triggered = found && typeOf(set) == JOB_SCHEDULE_TRIGGERED;
    std::string trigger = triggered && static_cast<ScheduleArgsO*>(set->object)->text != nullptr
                              ? static_cast<ScheduleArgsO*>(set->object)->text
                              : "";
    // Pass 1: the waiting phases governed by the set get their run time again.
    std::vector<SchedPhaseInfoO*> waiting;
    // A copy of the list with references, because entries are removed from the scheduled list
    // during the pass.
    for (int32_t n = 0; SchedScheduledPhaseAt(n) != nullptr; ++n) {
        ObjIncRefCount(SchedScheduledPhaseAt(n));
        waiting.push_back(SchedScheduledPhaseAt(n));
    }
    for (SchedPhaseInfoO*& p : waiting) {
        int32_t jobId = p->instance->jobId;
        JobRecordO* listed = SchedFindJobInList(jobId);
        StnzT* stanza = nullptr;
        if (listed != nullptr && phaseSetName(listed, numberOf(p)) == name &&
            SchedDbGetPhaseScheduleStanza(&stanza, jobId, p->instance->phase) == 1 && stanza != nullptr) {
            int32_t t = SCHED_NO_RUN_TIME;
            // Computed with -1 as the previous run, so the new time doesn't depend on the old one.
            SchedComputeRunTime(&t, jobId, stanza, -1);
            if (t != p->nextRunTime) {
                p->nextRunTime = t;
                SchedDbModifyScheduledPhase(p);
                // No further run means that the phase leaves list and database. If the set is now
                // a triggered one and also governs the job's first phase, the job takes over the
                // trigger name.
                if (t == SCHED_NO_RUN_TIME) {
                    SchedRemoveScheduledPhase(p);
                    JobRecordO* record = nullptr;
                    if (triggered && SchedDbGetJob(&record, jobId) == 1 && record != nullptr &&
                        ObjCheckType(record->description, JOB_DESCRIPTION_MAGIC) &&
                        strcasecmp(firstPhaseSet(record).c_str(), name) == 0) {
                        ModuleTrace(93, 0, TRACE_NORMAL, "Regular schedule changed to triggered");
                        setTrigger(record, trigger.c_str());
                    }
                    ObjRelease(&record);
                }
            }
        }
        if (stanza != nullptr)
            StnzRelease(&stanza);
        ObjRelease(&p);
    }
    SchedUpdateNextJobAlarm();
    // Pass 2: a schedule set that became or stopped being a trigger passes that on to its jobs.
    if (previous != nullptr && scheduleTable && found &&
        (typeOf(previous) == JOB_SCHEDULE_TRIGGERED || triggered)) {
        ListO* ids = nullptr;
        SchedGetJobIds(&ids);
        for (ListNodeO* n = ids != nullptr ? ids->first : nullptr; n != nullptr; n = n->next) {
            int32_t jobId = static_cast<ObjIntegerO*>(n->item)->value;
            JobRecordO* record = nullptr;
            if (strcasecmp(firstPhaseSet(SchedFindJobInList(jobId)).c_str(), name) != 0 ||
                SchedDbGetJob(&record, jobId) != 1 || record == nullptr ||
                !ObjCheckType(record->description, JOB_DESCRIPTION_MAGIC)) {
                ObjRelease(&record);
                continue;
            }
            ModuleTrace(94, 0, TRACE_NORMAL, "Setting trigger of job %ld to '%s'", long(jobId),
                        triggered ? trigger.c_str() : "(null)");
            setTrigger(record, triggered ? trigger.c_str() : nullptr);
            ObjRelease(&record);
            if (!triggered) {
                ModuleTrace(95, 0, TRACE_NORMAL, "Schedule job %ld", long(jobId));
                int32_t instance = SchedDbNextInstanceNumber(jobId);
                if (instance > 0) {
                    // The session is made for the new instance; the creation further down copies
                    // it, so this one is released here.
                    ObjUniqueO* session = ObjUniqueNewSessionId(jobId, instance, 1);
                    SchedSchedulePhase(jobId, instance, 1, -1, 0, 0, session);
                    ObjRelease(&session);
                }
            }
        }
        ObjRelease(&ids);
    }
    ObjRelease(&set);
    return 1;
}

} /* extern "C" */

namespace {

/* The run-status texts of running phases, by {job id, phase word, instance}. */
std::map<std::tuple<int32_t, int32_t, int32_t>, std::string> gRunStatus;

std::tuple<int32_t, int32_t, int32_t> keyOf(const SchedJobInstanceO* key) {
    // The phase is the whole phase word, so a retry has a status text apart from that of the
    // regular phase.
    return {key->jobId, key->phase, key->instance};
}

/* hold - OnHold of the entry set or cleared and its record rewritten */
int32_t hold(SchedJobInstanceO* key, int32_t flag) {
    if (!ObjCheckType(key, JOB_INSTANCE_MAGIC))
        return 0;
    // Finds the entry by job and phase word; the instance in the key is not compared. The status
    // row and the log line follow only after the record has been stored.
    SchedPhaseInfoO* p = SchedFindScheduledPhase(key->jobId, key->phase);
    if (p == nullptr)
        return 0;
    p->onHold = flag;
    if (SchedDbModifyScheduledPhase(p) != 1)
        return 0;
    showHold(p);
    if (flag)
        LogMessage(100512, 32, nullptr, "Job %ld on hold", long(key->jobId));
    else
        LogMessage(100513, 32, nullptr, "Job %ld resumed", long(key->jobId));
    return 1;
}

// The text belongs to the listed job record and must not be freed. A job that isn't listed gives a
// placeholder in brackets, and a listed one without the text gives an empty string.
const char* descriptionText(int32_t jobId, bool plugin) {
    JobRecordO* record = SchedFindJobInList(jobId);
    if (record == nullptr || !ObjCheckType(record->description, JOB_DESCRIPTION_MAGIC)) {
        ModuleTrace(100, 0, TRACE_ALWAYS, "Unable to find job id %ld in list", long(jobId));
        return plugin ? "(Unknown plugin)" : "(Unknown title)";
    }
    const char* text = plugin ? record->description->plugin : record->description->title;
    return text != nullptr ? text : "";
}

} // namespace

extern "C" {

// Compares phase numbers without the retry bits, so a waiting retry is found as well. The entry
// handed out is borrowed from the list. With no out pointer the call is a plain test.
int32_t SchedFindScheduledPhaseIgnoreFlags(int32_t jobId, int32_t number, SchedPhaseInfoO** out) {
    for (int32_t n = 0; SchedScheduledPhaseAt(n) != nullptr; ++n) {
        SchedPhaseInfoO* p = SchedScheduledPhaseAt(n);
        if (p->instance->jobId == jobId &&
            SCHED_PHASE_NUMBER(p->instance->phase) == SCHED_PHASE_NUMBER(number)) {
            if (out != nullptr)
                *out = p;
            return 1;
        }
    }
    return 0;
}

int32_t SchedGetScheduledPhaseOfJob(int32_t* nextRunTime, int32_t* onHold, int32_t jobId) {
    // The first entry of the job in list order supplies both values; either pointer may be null if
    // that value isn't wanted.
    for (int32_t n = 0; SchedScheduledPhaseAt(n) != nullptr; ++n) {
        SchedPhaseInfoO* p = SchedScheduledPhaseAt(n);
        if (p->instance->jobId != jobId)
            continue;
        if (nextRunTime != nullptr)
            *nextRunTime = p->nextRunTime;
        if (onHold != nullptr)
            *onHold = p->onHold;
        return 1;
    }
    return 0;
}

int32_t SchedHoldPhase(SchedJobInstanceO* key) {
    return hold(key, 1);
}

int32_t SchedReleasePhase(SchedJobInstanceO* key) {
    return hold(key, 0);
}

int32_t SchedSetPhasesOnHold(ListO* phases, int32_t flag) {
    if (!ObjCheckType(phases, LIST_MAGIC))
        return 0;
    // The flags are set in all entries first, so that one database call can store them together;
    // the status rows are refreshed after it. The result is that of the database call.
    for (ListNodeO* n = phases->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, SCHED_PHASE_INFO_MAGIC))
            static_cast<SchedPhaseInfoO*>(n->item)->onHold = flag ? 1 : 0;
    ListO* failed = nullptr;
    int32_t ok = SchedDbModifyScheduledPhases(&failed, phases);
    ObjRelease(&failed);
    for (ListNodeO* n = phases->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, SCHED_PHASE_INFO_MAGIC))
            showHold(static_cast<SchedPhaseInfoO*>(n->item));
    return ok;
}

int32_t SchedFindJobInfo(JobRecordO** out, int32_t jobId) {
    // The record is borrowed from the job list without a new reference, so the caller must not
    // release it.
    JobRecordO* record = SchedFindJobInList(jobId);
    if (record == nullptr) {
        ModuleTrace(101, 0, TRACE_NORMAL, "Job id %ld not in global list", long(jobId));
        return 0;
    }
    ModuleTrace(102, 0, TRACE_NORMAL, "Found job \"%s\" (id %ld) in global list", titleOf(record),
                long(jobId));
    if (out != nullptr)
        *out = record;
    return 1;
}

const char* SchedGetJobTitle(int32_t jobId) {
    return descriptionText(jobId, false);
}

const char* SchedGetJobPluginName(int32_t jobId) {
    return descriptionText(jobId, true);
}

int32_t SchedGetJobInfos(ListO** out, ListO* ids) {
    if (out == nullptr || !ObjCheckType(ids, LIST_MAGIC))
        return 0;
    *out = ListNewFromPool(JOB_RECORD_MAGIC, MemGetDefaultPoolId());
    // The records come in the order of the ids. Items that are no integers and jobs that aren't
    // listed are left out, so the result can be shorter than the request, or empty.
    for (ListNodeO* n = ids->first; n != nullptr && *out != nullptr; n = n->next) {
        JobRecordO* record = ObjCheckType(n->item, OBJ_INTEGER_MAGIC)
                                 ? SchedFindJobInList(static_cast<ObjIntegerO*>(n->item)->value)
                                 : nullptr;
        if (record != nullptr)
            ListAddLastItem(*out, record);
    }
    return *out != nullptr ? 1 : 0;
}

int32_t SchedRemoveJobsFromList(ListO* ids) {
    if (!ObjCheckType(ids, LIST_MAGIC))
        return 0;
    int32_t removed = 0;
    for (ListNodeO* n = ids->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, OBJ_INTEGER_MAGIC))
            removed += SchedRemoveJobFromList(static_cast<ObjIntegerO*>(n->item)->value);
    return removed;
}

int32_t SchedSetJobRunStatusText(SchedJobInstanceO* key, const char* text) {
    if (!ObjCheckType(key, JOB_INSTANCE_MAGIC))
        return 0;
    auto found = gRunStatus.find(keyOf(key));
    // A null text removes the entry and returns 1 even if there was none. Any other text is copied
    // into the map, so the caller keeps its own.
    if (text == nullptr) {
        ModuleTrace(103, 0, TRACE_NORMAL, "Job %ld:%ld:%ld Removed", long(key->jobId), long(key->phase),
                    long(key->instance));
        if (found != gRunStatus.end())
            gRunStatus.erase(found);
        return 1;
    }
    ModuleTrace(104, 0, TRACE_NORMAL,
                found == gRunStatus.end() ? "Job %ld:%ld:%ld Added '%s'" : "Job %ld:%ld:%ld Going '%s'",
                long(key->jobId), long(key->phase), long(key->instance), text);
    gRunStatus[keyOf(key)] = text;
    return 1;
}

int32_t SchedGetJobRunStatusText(char** out, SchedJobInstanceO* key) {
    if (out == nullptr || !ObjCheckType(key, JOB_INSTANCE_MAGIC))
        return 0;
    auto found = gRunStatus.find(keyOf(key));
    if (found == gRunStatus.end())
        return 0;
    *out = StrDuplicateIntoPool(found->second.c_str(), MemGetDefaultPoolId());
    // The caller gets a copy from the default pool and has to free it; the stored text may change
    // or go at any time.
    return *out != nullptr ? 1 : 0;
}

int32_t SchedPurgeOldJobs(int32_t days) {
    if (days < 1)
        return 0;
    // With a server time of 10000000 and 30 days, the cut-off is 10000000 - 2592000 = 7408000: a
    // job last started at 7407999 is purged, one started at 7408000 is kept. The product is made
    // in 64 bits because about 25000 days of seconds no longer fit 32. A result below 0 becomes 0.
    const int32_t cutOff = int32_t(std::max<int64_t>(0, int64_t(SchedServerTime()) - int64_t(days) * 86400));
    ListO* ids = nullptr;
    int32_t purged = 0;
    SchedGetJobIds(&ids);
    for (ListNodeO* n = ids != nullptr ? ids->first : nullptr; n != nullptr; n = n->next) {
        int32_t jobId = static_cast<ObjIntegerO*>(n->item)->value, started = 0;
        /* A job that never started is kept, as is one with a run still to come. */
        if (SchedJobIsActiveOrQueued(jobId) || SchedDbGetLastStartTime(&started, jobId) != 1 ||
            started >= cutOff)
            continue;
        // The database comes first: if the deletion fails, the job stays listed, isn't counted,
        // and the loop goes on with the next one.
        if (SchedDbDeleteJob(jobId) != 1) {
            ModuleTrace(105, 0, TRACE_ALWAYS, "Failed to delete job %ld", long(jobId));
            continue;
        }
        SchedRemoveJobFromList(jobId);
        ++purged;
    }
    ObjRelease(&ids);
    return purged;
}

} /* extern "C" */

extern "C" void SchedClearRunStatusTexts(void) {
    // A function of its own because SchedActiveListRelease, which calls it, stands above the
    // declaration of the map.
    gRunStatus.clear();
}
