/*
 * NAME
 *      jobmgrdbaccess - the task, the owner's media rights and the loading of the job
 *
 * SYNOPSIS
 *      int32_t JobMgrTaskHandler(MsgMessageO* message, void* cookie);   PMGR_TASK_MSG
 *      int32_t JobMgrLoadJob(void);
 *
 * DESCRIPTION
 *      The task (interface 7, 14 in resume mode) carries a SCHED_JOB_INTERFACE_ARGS: the
 *      JOB_INSTANCE, the JOB_OWNER and the phase's extra instructions. The owner's media
 *      rights come from the auditor (4084); the job record and its sets from the scheduler
 *      that gave the task (1428, 1418), each request answered by the scheduler before the
 *      next is sent. The sets are merged into the job description: advanced options
 *      (verify, scripts, options stanza, duplication), the selection set into the primary
 *      plug-in, the selection options set into its options screen, the schedule set's
 *      priority and the target set's media requirements. Then the phase's first plug-in
 *      starts.
 *
 *      Every failure after the task was read ends the job through JobMgrFatalError, so
 *      that the scheduler always gets a final report; the task is refused as well
 *      (MSG_CONNECT_MSG with the error code to the requester).
 */
#include <string>

#include "auditor/audconnect.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgconnect.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "hv/tracemodule.h"
#include "jobs/jobstanza.h"
#include "messages/jobfetch.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plgloop.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedpolicy.h"

#include "jobmgr.h"
#include "messages/msgaud.h"

// Takes a task message, gathers what the job needs and starts the plug-in at the head of the
// phase. JobMgrTaskHandler dispatches on the interface type; a phase task goes through runPhase,
// which takes over the task data, fetches media rights unless resuming, calls JobMgrLoadJob and
// ends in startPhase. Steps hand their results on through the job manager's globals, so their
// order matters: takeTaskData sets goRequester, to which ask sends, and loadPhaseAndSelections
// sets goCurrentPhase, which loadSchedule and loadTarget dereference. The load steps behind
// JobMgrLoadJob report their own failure through fatal, and the handler turns a nonzero code into
// a refusal.
HV_TRACE_MODULE("JOBMGR")

namespace {

/* AUD_GET_USER_MEDIA_INFO_REQUEST "i;o;o;" and its response "b;b;o;b;i;o;", as the auditor
 * reads and writes them. */
/* How long one answer of the scheduler may take before the load counts as failed. */
constexpr int32_t kSchedulerAnswerSeconds = 60;

// Set by the first phase task, before it runs, and not cleared in this code. A phase task that
// fails therefore blocks a later one just as a running phase does.
bool gTaskTaken = false;

const char* text(const char* dflt, int32_t id) {
    return LocaleGetStaticString(dflt, id);
}

// The id selects the localized text and dflt goes along as its default. Callers return their own
// failure value right after this call.
void fatal(const char* dflt, int32_t id) {
    JobMgrFatalError(text(dflt, id));
}

/* ask - sends the body (taken) to the scheduler and waits for the reply type from it; the
 * reply (one reference) or null */
MsgMessageO* ask(int32_t type, void* body, int32_t replyType) {
    bool sent = MsgSendObject(goRequester, type, body) != 0;
    // The body is released whether or not it was sent, so a caller must not touch its request
    // after ask. Only the local pointer is passed here; the caller's variable still holds the old
    // address.
    ObjRelease(&body);
    if (!sent)
        return nullptr;
    // The limit is made anew for each request. A load that fetches the job record and all five
    // sets can thus spend close to 6 * 60 = 360 seconds waiting without a single answer counting
    // as late.
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, kSchedulerAnswerSeconds, 0);
    MsgMessageO* reply = nullptr;
    MsgWaitMessageWithTimeout(&reply, goRequester, replyType, limit);
    ObjRelease(&limit);
    return reply;
}

// Failed means there was no usable answer: no request object, nothing sent, no reply, or a body of
// the wrong type. NoSuccess is a well-formed reply that says no. Got is a well-formed success, but
// the record can still be null if its type was not the expected one, so callers test the record as
// well.
enum class SetResult { Failed, NoSuccess, Got };

/* requestSet - one set record from the scheduler's table; record gets a reference */
SetResult requestSet(JobGuiSetRecordO** record, const char* table, const char* name) {
    *record = nullptr;
    ModuleTrace(100, 0, TRACE_NORMAL, "Request set '%s' from table '%s'", name, table);
    auto* request =
        jobMgrMake<SchedGetSetRequestO>(SCHED_GET_SET_REQUEST_MAGIC, SCHED_GET_SET_REQUEST_FORMAT);
    if (request == nullptr)
        return SetResult::Failed;
    // The request gets its own copies because ask releases it, while both strings stay the
    // property of the caller.
    request->table = StrDuplicateIntoPool(table, MemGetDefaultPoolId());
    request->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    MsgMessageO* reply = ask(SCHED_GET_SET_REQUEST_MSG, request, SCHED_GET_SET_REPLY_MSG);
    if (reply == nullptr)
        return SetResult::Failed;
    auto* body = static_cast<SchedGetSetReplyO*>(reply->body);
    SetResult result = SetResult::NoSuccess;
    if (ObjCheckType(body, SCHED_GET_SET_REPLY_MAGIC) && body->success) {
        result = SetResult::Got;
        if (ObjCheckType(body->record, JOB_GUI_SET_RECORD_MAGIC)) {
            // The record belongs to the reply body. Without this extra reference, releasing the
            // reply below could free the record that the caller is about to use.
            ObjIncRefCount(body->record);
            *record = static_cast<JobGuiSetRecordO*>(body->record);
        }
    } else if (!ObjCheckType(body, SCHED_GET_SET_REPLY_MAGIC)) {
        result = SetResult::Failed;
    }
    ObjRelease(&reply);
    return result;
}

// Sets are optional in a job. A null name and an empty one both mean that no set is referred to,
// and the loaders then send no request.
bool named(const char* name) {
    return name != nullptr && name[0] != '\0';
}

// Chooses between the backup and restore tables. It is false while goJobRecord is null and for
// every type other than backup, so it gives a meaningful answer only after JobMgrLoadJob has
// stored the record.
bool isBackupJob() {
    return goJobRecord != nullptr && goJobRecord->type == JOB_TYPE_BACKUP;
}

// Takes the head of the phase list, whatever phase number the instance carries. The item's type is
// not checked, and an empty or null list gives null.
PhaseDescriptionO* firstPhase() {
    ListO* phases = goJobDescription->phases;
    return phases != nullptr && phases->first != nullptr
               ? static_cast<PhaseDescriptionO*>(phases->first->item)
               : nullptr;
}

// Walks the list by position, as phases are numbered by their order from 1. Zero, a number past
// the end, or an item of another type gives null. The result is borrowed from the job description.
PhaseDescriptionO* findPhase() {
    // Only the low 24 bits hold the phase number. A value of 0x01000002 is masked to 2 and so
    // selects the second node of the list.
    int32_t number = goJobInstance->phase & 0xffffff, at = 1;
    ListO* phases = goJobDescription->phases;
    for (ListNodeO* n = phases != nullptr ? phases->first : nullptr; n != nullptr; n = n->next, ++at)
        if (at == number)
            return ObjCheckType(n->item, PHASE_DESCRIPTION_MAGIC) ? static_cast<PhaseDescriptionO*>(n->item)
                                                                  : nullptr;
    return nullptr;
}

// Returns the first plug-in whose main field equals 1, passing over items of other types. The
// pointer is borrowed from the list, so changes made through it change the job description itself.
PluginDescriptionO* primaryPlugin(PhaseDescriptionO* phase) {
    for (ListNodeO* n = phase->plugins != nullptr ? phase->plugins->first : nullptr; n != nullptr;
         n = n->next) {
        auto* p = static_cast<PluginDescriptionO*>(n->item);
        if (ObjCheckType(p, PLUGIN_DESCRIPTION_MAGIC) && p->main == 1)
            return p;
    }
    return nullptr;
}

// The new object is referenced before the old one is released. That order keeps the object alive
// when it is the one already stored, or when only the old object was holding it. Passing null just
// clears the variable.
void replaceObject(void** variable, void* object) {
    if (object != nullptr)
        ObjIncRefCount(object);
    ObjRelease(variable);
    *variable = object;
}

// Runs before the phase is looked up, so that plug-ins and a phase added here are already in the
// lists. If a stored job has one phase and duplication adds another, phase 2 can be found only
// after this step.
bool loadAdvancedOptions() {
    if (!named(goJobDescription->optionsSet))
        return true;
    JobGuiSetRecordO* record = nullptr;
    SetResult got = requestSet(&record, isBackupJob() ? "BackupAdOptsSets" : "RestoreAdOptsSets",
                               goJobDescription->optionsSet);
    if (got == SetResult::Failed) {
        fatal("Advanced Options Set not found", 481);
        return false;
    }
    if (got == SetResult::NoSuccess) {
        fatal("Failed to get Advanced Options Set", 480);
        return false;
    }
    auto* options = record != nullptr ? static_cast<AdvOptionsO*>(record->object) : nullptr;
    // This check also has to turn away null, which options is when no record came, because its
    // fields are read from here on.
    if (!ObjCheckType(options, ADVOPTIONS_MAGIC)) {
        ModuleTrace(101, 1, TRACE_ALWAYS, "Corrupted advanced options (bad magic)");
        ObjRelease(&record);
        fatal("Corrupt Advanced Options Set", 479);
        return false;
    }
    ModuleTrace(102, 0, TRACE_NORMAL, "Received advanced options set from Database");
    ModuleTrace(103, 0, TRACE_NORMAL, "Merging advanced options");
    PhaseDescriptionO* first = firstPhase();
    // Verify and script plug-ins go into the first phase only, even when this instance runs a
    // later one.
    if (first != nullptr && first->plugins != nullptr) {
        if (options->verify)
            JobAddVerifyPlugin(first->plugins);
        JobAddScriptPlugins(first->plugins, options);
    }
    StnzT* stanza = nullptr;
    // The stored options give way only once a new stanza exists; if none could be made, the job
    // keeps those it has. The description takes over the new stanza without a copy.
    if (JobCreateOptionsStanza(&stanza, options) && stanza != nullptr) {
        StnzRelease(&goJobDescription->options);
        goJobDescription->options = stanza;
    }
    if (options->duplicate && goJobDescription->phases != nullptr) {
        JobAddDuplicationPhase(goJobDescription->phases, options);
        // The last node is taken to be the phase just added. Its target set name is replaced so
        // that loadTarget asks for the duplication target when that phase runs. A missing name
        // becomes an empty string, which named treats as no set.
        ListNodeO* last = goJobDescription->phases->last;
        if (last != nullptr && ObjCheckType(last->item, PHASE_DESCRIPTION_MAGIC)) {
            auto* phase = static_cast<PhaseDescriptionO*>(last->item);
            MemFree(&phase->targetSet);
            phase->targetSet = StrDuplicateIntoPool(
                options->dupTargetSet != nullptr ? options->dupTargetSet : "", MemGetDefaultPoolId());
        }
    }
    // options points into the record, so the record can be released only after its last use above.
    ObjRelease(&record);
    return true;
}

/* mergeSelections - the selection set's tree into the primary plug-in; false on a failure */
bool mergeSelections(JobGuiSetRecordO* record, PluginDescriptionO* primary) {
    if (record == nullptr) {
        ModuleTrace(104, 1, TRACE_ALWAYS, "Record was not a JobGuiSetRecordO");
        return false;
    }
    if (primary == nullptr) {
        ModuleTrace(105, 1, TRACE_ALWAYS, "Could not position primary plugin");
        return false;
    }
    // The type of the stored object, not the job type, decides how the set is merged. Anything but
    // the two selection types is a failure.
    void* set = record->object;
    if (ObjCheckType(set, BACKUP_SELECTIONS_MAGIC)) {
        auto* selections = static_cast<BackupSelectionsO*>(set);
        char* name = nullptr;
        int32_t id = 0;
        // Name and id are fetched before the plug-in is changed, so a failure here leaves it as it
        // was.
        if (!JobGetPrimaryPlugin(&name, &id, selections))
            return false;
        MemFree(&primary->name);
        // The plug-in takes over this string as it is. In the restore branch the text belongs to
        // the tree, so a copy is made there instead.
        primary->name = name;
        primary->type = id;
        // The caller releases the record after the merge, so the plug-in needs its own reference
        // to the tree.
        replaceObject(reinterpret_cast<void**>(&primary->tree), selections->tree);
        return true;
    }
    if (ObjCheckType(set, RESTORE_SELECTIONS_MAGIC)) {
        auto* selections = static_cast<RestoreSelectionsO*>(set);
        TreeNodeO* node = nullptr;
        // For a restore the plug-in name comes from the backup node of the tree. Without such a
        // node or its text the old name stays. The type is not set in this branch; it can still
        // come from the options screen in loadPhaseAndSelections.
        if (PlgFindBackupNode(&node, selections->tree) && node != nullptr) {
            auto* item = static_cast<GuiTreeDataO*>(node->object);
            if (item != nullptr && item->view.text != nullptr) {
                MemFree(&primary->name);
                primary->name = StrDuplicateIntoPool(item->view.text, MemGetDefaultPoolId());
            }
        }
        replaceObject(reinterpret_cast<void**>(&primary->tree), selections->tree);
        // A restore set carries the plug-in options along with the tree. If it has none, the
        // plug-in's options are cleared.
        replaceObject(&primary->options, selections->pluginOptions);
        return true;
    }
    ModuleTrace(106, 1, TRACE_ALWAYS, "Unexpected set");
    return false;
}

SelectionOptionsSetO* selectionOptionsSet(PhaseDescriptionO* phase) {
    // The extensions hang on the cookie of the plug-in list, not on the phase. The cookie is
    // untyped, so it is checked to be a list before it is walked; the first matching item is used.
    auto* extensions = phase->plugins != nullptr ? static_cast<ListO*>(phase->plugins->cookie) : nullptr;
    for (ListNodeO* n = extensions != nullptr && ObjCheckType(extensions, LIST_MAGIC) ? extensions->first
                                                                                      : nullptr;
         n != nullptr; n = n->next)
        if (ObjCheckType(n->item, SELECTION_OPTIONS_SET_MAGIC))
            return static_cast<SelectionOptionsSetO*>(n->item);
    return nullptr;
}

// Having no such set is a success and leaves the plug-in's options as they are.
bool loadSelectionOptions(PhaseDescriptionO* phase, PluginDescriptionO* primary) {
    SelectionOptionsSetO* set = selectionOptionsSet(phase);
    if (set == nullptr || !named(set->name))
        return true;
    JobGuiSetRecordO* record = nullptr;
    SetResult got = requestSet(&record, "BackupSelOptionsSets", set->name);
    if (got == SetResult::Failed) {
        fatal("Selection Options Set not found", 486);
        return false;
    }
    // The checks only record their outcome, so that the record is released in one place on every
    // path and a single fatal report follows the specific trace.
    bool ok = false;
    if (got == SetResult::NoSuccess)
        ModuleTrace(107, 1, TRACE_ALWAYS, "Failed to get options set");
    else if (record == nullptr || !ObjCheckType(record->object, PLG_SCREEN_MAGIC))
        ModuleTrace(108, 1, TRACE_ALWAYS, "Unexpected contents of options set");
    else if (primary == nullptr)
        ModuleTrace(109, 1, TRACE_ALWAYS, "Unexpected contents of job phase");
    else
        ok = true;
    if (ok)
        replaceObject(&primary->options, record->object);
    ObjRelease(&record);
    if (!ok)
        fatal("Failed to process Options Set", 485);
    return ok;
}

bool loadPhaseAndSelections() {
    ModuleTrace(110, 0, TRACE_NORMAL, "Search for phase %ld", long(goJobInstance->phase & 0xffffff));
    goCurrentPhase = findPhase();
    if (goCurrentPhase == nullptr) {
        fatal("No such phase", 487);
        return false;
    }
    // A missing primary plug-in is not yet an error. It becomes one only when a selection set or a
    // selection options set has to be merged into it.
    PluginDescriptionO* primary = primaryPlugin(goCurrentPhase);
    if (named(goCurrentPhase->selectionSet)) {
        JobGuiSetRecordO* record = nullptr;
        SetResult got = requestSet(&record, isBackupJob() ? "BackupSelectionSets" : "RestoreSelectionSets",
                                   goCurrentPhase->selectionSet);
        if (got == SetResult::Failed) {
            fatal("Selection Set not found", 484);
            return false;
        }
        if (got == SetResult::NoSuccess) {
            ModuleTrace(111, 1, TRACE_ALWAYS, "Failed to get selection set");
            fatal("Failed to get Selection Set", 483);
            return false;
        }
        ModuleTrace(112, 0, TRACE_NORMAL, "Loaded selection set");
        bool merged = mergeSelections(record, primary);
        // Released before the result is tested so that both outcomes free it; what the plug-in
        // took from the record it holds by reference or as its own string.
        ObjRelease(&record);
        if (!merged) {
            fatal("Failed to process Selection Set", 482);
            return false;
        }
    }
    // An integer kept as the screen's user data overrides the type that mergeSelections may have
    // set, and is copied to the job description too. This has to precede loadSelectionOptions,
    // which can put another screen in place of the one read here.
    if (primary != nullptr && ObjCheckType(primary->options, PLG_SCREEN_MAGIC)) {
        auto* data = static_cast<ObjIntegerO*>(PlgGetUserData(static_cast<PlgScreenO*>(primary->options)));
        if (ObjCheckType(data, OBJ_INTEGER_MAGIC)) {
            goJobDescription->pluginType = ObjGetInteger(data);
            primary->type = ObjGetInteger(data);
        }
    }
    return loadSelectionOptions(goCurrentPhase, primary);
}

bool loadSchedule() {
    if (!named(goCurrentPhase->scheduleSet)) {
        // Zeroed first, so a phase with neither a schedule set nor a schedule of its own runs at
        // priority 0.
        glJobPriority = 0;
        if (goCurrentPhase->schedule != nullptr)
            StnzGetInteger(goCurrentPhase->schedule, "Job Priority", 0, &glJobPriority);
    } else {
        JobGuiSetRecordO* record = nullptr;
        // Unlike the other loaders, this one reports an unanswered request and a refused one with
        // the same text.
        if (requestSet(&record, "ScheduleSets", goCurrentPhase->scheduleSet) != SetResult::Got) {
            ObjRelease(&record);
            fatal("Could not load job", 493);
            return false;
        }
        ModuleTrace(113, 0, TRACE_NORMAL, "Loaded schedule set");
        auto* args = record != nullptr ? static_cast<ScheduleArgsO*>(record->object) : nullptr;
        // The loop does not stop at a match, so the last priority extension wins: with 10 followed
        // by 30, the job gets 30.
        if (ObjCheckType(args, SCHEDULE_ARGS_MAGIC) && args->extensions != nullptr)
            for (ListNodeO* n = args->extensions->first; n != nullptr; n = n->next)
                if (ObjCheckType(n->item, SCHEDULE_PRIORITY_EXT_MAGIC))
                    glJobPriority = static_cast<SchedulePriorityExtO*>(n->item)->priority;
        ObjRelease(&record);
    }
    ModuleTrace(114, 0, TRACE_NORMAL, "Job priority: %ld", long(glJobPriority));
    return true;
}

// Without a named set, the phase keeps the media requirements it already carries.
bool loadTarget() {
    if (!named(goCurrentPhase->targetSet)) {
        ModuleTrace(115, 0, TRACE_NORMAL, "Already have target set");
        return true;
    }
    ModuleTrace(116, 0, TRACE_NORMAL, "Load target set");
    JobGuiSetRecordO* record = nullptr;
    SetResult got = requestSet(&record, isBackupJob() ? "BackupTargetSets" : "RestoreTargetClientSets",
                               goCurrentPhase->targetSet);
    if (got == SetResult::Failed) {
        fatal("Target Set not found", 490);
        return false;
    }
    if (got == SetResult::NoSuccess) {
        ModuleTrace(117, 1, TRACE_ALWAYS, "Failed to load target set");
        fatal("Failed to get Target Set", 489);
        return false;
    }
    if (record == nullptr) {
        ModuleTrace(118, 1, TRACE_ALWAYS, "Corrupted database record");
        fatal("Target Set corrupt", 488);
        return false;
    }
    ModuleTrace(119, 0, TRACE_NORMAL, "Loaded target set");
    MedMgrWriteMediaReqInfoO* media = nullptr;
    // Only a backup target yields media requirements. Another kind of object, or a failed
    // conversion, is accepted and leaves the phase's media unchanged.
    if (ObjCheckType(record->object, BACKUP_TARGET_MAGIC) &&
        JobMediaInfoCreate(&media, static_cast<BackupTargetO*>(record->object)) && media != nullptr) {
        ObjRelease(&goCurrentPhase->media);
        goCurrentPhase->media = media;
    }
    ObjRelease(&record);
    return true;
}

/* fetchMediaRights - the owner's media groups and quota from the auditor */
bool fetchMediaRights() {
    ModuleTrace(120, 0, TRACE_NORMAL, "Requesting user media info from AVP");
    auto* request = jobMgrMake<AudGetUserMediaInfoRequestO>(AUD_GET_USER_MEDIA_INFO_REQUEST_MAGIC,
                                                            AUD_GET_USER_MEDIA_INFO_REQUEST_FORMAT);
    if (request == nullptr)
        return false;
    request->uid = goJobOwner != nullptr ? goJobOwner->uid : 0;
    MsgAddressO* auditor = MsgAuditorAddress();
    bool sent = MsgSendObject(auditor, AUD_GET_USER_MEDIA_INFO_REQUEST_MSG, request) != 0;
    ObjRelease(&request);
    // Stays null when the request could not be sent, so an unsent request and a missing answer
    // take the same failure path below.
    MsgMessageO* reply = nullptr;
    if (sent)
        MsgWaitMessageWithTimeout(&reply, auditor, AUD_GET_USER_MEDIA_INFO_RESPONSE_MSG, nullptr);
    if (reply == nullptr) {
        ModuleTrace(121, 1, TRACE_ALWAYS, "Failed to get response from AVP");
        return false;
    }
    ModuleTrace(122, 0, TRACE_NORMAL, "Got response from auditor");
    auto* body = static_cast<AudGetUserMediaInfoResponseO*>(reply->body);
    bool ok = false;
    if (!ObjCheckType(body, AUD_GET_USER_MEDIA_INFO_RESPONSE_MAGIC)) {
        ModuleTrace(123, 1, TRACE_ALWAYS, "Malformed response");
    } else if (!body->success) {
        ModuleTrace(124, 1, TRACE_ALWAYS, "Failed to user media info");
    } else {
        ok = true;
        // The two flags are independent. A user may belong to all groups and still have a quota,
        // or the reverse. Where a flag is set, the matching list or quota global is left alone.
        if (body->allMediaGroups) {
            ModuleTrace(125, 0, TRACE_NORMAL, "User belongs to all media groups");
            gbAllMediaGroups = 1;
        } else {
            // The list lives in the reply, which is released at the end, so the global takes its
            // own reference.
            replaceObject(reinterpret_cast<void**>(&goMediaGroups), body->mediaGroups);
            ModuleTrace(126, 0, TRACE_NORMAL, "User belongs to '%ld' media groups",
                        long(goMediaGroups != nullptr ? goMediaGroups->count : 0));
        }
        if (body->infiniteMedia) {
            ModuleTrace(127, 0, TRACE_NORMAL, "User has infinite media quota");
            gbUnlimitedQuota = 1;
        } else {
            glMediaQuotaGb = body->mediaQuota;
            ModuleTrace(128, 0, TRACE_NORMAL, "Use media quota = %ldgb", long(glMediaQuotaGb));
        }
    }
    ObjRelease(&reply);
    return ok;
}

/* startPhase - the phase's first plug-in */
bool startPhase() {
    // Repeats the lookup made during the load and finds the same object, so a kind changed by
    // runPhase for a resume is still in effect.
    goCurrentPhase = findPhase();
    if (goCurrentPhase == nullptr) {
        fatal("Malformed job record; missing phase", 496);
        return false;
    }
    ModuleTrace(130, 0, TRACE_NORMAL, "Found phase okay");
    ListO* plugins = goCurrentPhase->plugins;
    if (plugins == nullptr || plugins->first == nullptr) {
        fatal("Malformed job record; no plugins for phase", 495);
        return false;
    }
    ModuleTrace(131, 0, TRACE_NORMAL, "%ld plugin(s) in this phase", long(plugins->count));
    // This is the list node, not the plug-in description, so the node after it can be reached
    // through next.
    goCurrentPlugin = plugins->first;
    JobMgrRunCurrentPlugin(1);
    return true;
}

/* takeTaskData - the instance, owner and instructions; false when the data is not a job's */
bool takeTaskData(PmgrTaskExtO* task) {
    // Needs goMediaManager, which JobMgrTaskHandler creates before it calls runPhase.
    ProcInformOnDeath(goMediaManager);
    // The requester is referenced and stored before the task data is checked, so goRequester is
    // already set when runPhase reports malformed data.
    ObjIncRefCount(task->requester);
    goRequester = task->requester;
    ProcInformOnDeath(goRequester);
    auto* args = static_cast<SchedJobInterfaceArgsO*>(task->taskData);
    if (!ObjCheckType(args, SCHED_JOB_INTERFACE_ARGS_MAGIC) ||
        !ObjCheckType(args->instance, JOB_INSTANCE_MAGIC))
        return false;
    replaceObject(reinterpret_cast<void**>(&goJobInstance), args->instance);
    replaceObject(&goExtraInstructions, args->instructions);
    // Reads the instance stored two steps earlier, so it must stay behind that assignment.
    replaceObject(&goSessionId, goJobInstance->sessionId);
    // The owner is optional. Without a valid one the task is still taken, and if no owner is
    // stored the trace shows -1.
    if (ObjCheckType(args->owner, JOB_OWNER_MAGIC))
        replaceObject(reinterpret_cast<void**>(&goJobOwner), args->owner);
    ModuleTrace(149, 0, TRACE_ALWAYS,
                "Task %ld on interface %ld: job %ld phase %ld instance %ld owner %ld '%s'",
                long(task->taskId), long(task->interfaceType), long(goJobInstance->jobId),
                long(goJobInstance->phase & 0xffffff), long(goJobInstance->instance),
                long(goJobOwner != nullptr ? goJobOwner->uid : -1),
                goJobOwner != nullptr && goJobOwner->name != nullptr ? goJobOwner->name : "");
    return true;
}

// Does nothing when the task names no requester or the reply cannot be created.
void refuse(PmgrTaskExtO* task, int32_t code) {
    MsgConnectO* body = nullptr;
    if (task->requester == nullptr ||
        !ObjCreate(&body, MsgConnectO, MSG_CONNECT_MAGIC, MSG_CONNECT_FORMAT, MemGetDefaultPoolId()))
        return;
    body->ready = 0;
    body->error = code;
    if (task->taskData != nullptr) {
        // The task data is now held by both the task and the reply body. The extra reference keeps
        // the task's hold intact when the body is released below.
        ObjIncRefCount(task->taskData);
        body->object = task->taskData;
    }
    MsgSendObject(task->requester, MSG_CONNECT_MSG, body);
    ModuleTrace(132, 0, TRACE_ALWAYS, "Send MSG_CONNECT error reply");
    ObjRelease(&body);
}

// Gives an empty string instead of null, because runPhase joins the result into a std::string.
const char* titleOf() {
    return goJobRecord != nullptr && goJobRecord->title != nullptr ? goJobRecord->title : "";
}

/* runPhase - interfaces 7 and 14; the error code of a refusal, or 0 */
int32_t runPhase(PmgrTaskExtO* task, bool resume) {
    if (resume)
        ModuleTrace(133, 0, TRACE_ALWAYS, "Job manager in RESUME mode");
    // Malformed data is refused with 7; the later failures in this function use -1.
    if (!takeTaskData(task)) {
        ModuleTrace(134, 1, TRACE_ALWAYS, "Malformed task message");
        JobMgrFatalError(text("Could not load job", 493));
        return 7;
    }
    // A resumed phase does not ask the auditor and leaves the media right globals as they are.
    if (!resume && !fetchMediaRights()) {
        ModuleTrace(135, 1, TRACE_ALWAYS, "Failed to get user media info");
        JobMgrFatalError(text("Failed to get user media info", 0));
        return -1;
    }
    // No fatal report is made here, since JobMgrLoadJob has already made one for each of its
    // failures.
    if (!JobMgrLoadJob()) {
        ModuleTrace(136, 1, TRACE_ALWAYS, "Failed to get job description");
        return -1;
    }
    int32_t uid = goJobOwner != nullptr ? goJobOwner->uid : 0;
    std::string title = std::string("'") + titleOf() + "'";
    const UniqueT* session = goSessionId != nullptr ? ObjGetUnique(goSessionId) : nullptr;
    long job = long(goJobInstance->jobId), phase = long(goJobInstance->phase & 0xffffff),
         instance = long(goJobInstance->instance);
    if (!resume) {
        LogMessage(100057, 48, session, "Starting job %ld %s (Phase %ld , Instance %ld) for UID %ld", job,
                   title.c_str(), phase, instance, long(uid));
    } else {
        LogMessage(100058, 48, session, "Starting job %ld %s (Phase %ld , Instance %ld)", job, title.c_str(),
                   phase, instance);
        // The kind is changed after the load, which brings in the stored one, and before
        // startPhase runs the plug-in. Kind 1 becomes 6 and kind 2 becomes 7; any other kind is
        // only traced and is started unchanged.
        PhaseDescriptionO* p = findPhase();
        if (p != nullptr && p->kind == 1) {
            ModuleTrace(137, 0, TRACE_ALWAYS, "Changing phase type to BACKUP RESUME");
            p->kind = 6;
        } else if (p != nullptr && p->kind == 2) {
            ModuleTrace(138, 0, TRACE_ALWAYS, "Changing phase type to RESTORE RESUME");
            p->kind = 7;
        } else {
            ModuleTrace(139, 0, TRACE_ALWAYS, "Non resumable phase type");
        }
    }
    return startPhase() ? 0 : -1;
}

} // namespace

extern "C" {

// Returns 1 when the job is fully loaded and 0 after a reported failure. goJobInstance must be
// set, because its job id is read without a check.
int32_t JobMgrLoadJob(void) {
    auto* request =
        jobMgrMake<SchedGetJobRequestO>(SCHED_GET_JOB_REQUEST_MAGIC, SCHED_GET_JOB_REQUEST_FORMAT);
    if (goRequester == nullptr || request == nullptr) {
        // The request never reached ask, which would have released it, so it is released here.
        ObjRelease(&request);
        fatal("Could not connect to scheduler to load job", 494);
        return 0;
    }
    request->jobId = goJobInstance->jobId;
    MsgMessageO* reply = ask(SCHED_GET_JOB_REQUEST_MSG, request, SCHED_GET_JOB_REPLY_MSG);
    auto* body = reply != nullptr ? static_cast<SchedGetJobReplyO*>(reply->body) : nullptr;
    if (!ObjCheckType(body, SCHED_GET_JOB_REPLY_MAGIC)) {
        ObjRelease(&reply);
        fatal("Could not load job", 493);
        return 0;
    }
    if (!body->success) {
        ModuleTrace(140, 1, TRACE_ALWAYS, "Failed to get job description from database");
        ObjRelease(&reply);
        fatal("Could not load job", 492);
        return 0;
    }
    auto* record = static_cast<JobRecordO*>(body->record);
    if (!ObjCheckType(record, JOB_RECORD_MAGIC) ||
        !ObjCheckType(record->description, JOB_DESCRIPTION_MAGIC)) {
        ObjRelease(&reply);
        fatal("Malformed job record in database", 491);
        return 0;
    }
    // The record gets its own reference before the reply goes. goJobDescription is only borrowed
    // from it and is valid as long as goJobRecord keeps this record.
    replaceObject(reinterpret_cast<void**>(&goJobRecord), record);
    goJobDescription = record->description;
    ObjRelease(&reply);
    ModuleTrace(141, 0, TRACE_NORMAL, "Extracted job description from database");
    ModuleTrace(142, 0, TRACE_NORMAL, "Title : '%s'",
                goJobDescription->title != nullptr ? goJobDescription->title : "");
    ModuleTrace(143, 0, TRACE_NORMAL, "Client: '%s'",
                goJobDescription->client != nullptr ? goJobDescription->client : "");
    ModuleTrace(144, 0, TRACE_NORMAL, "Plugin: '%s'",
                goJobDescription->plugin != nullptr ? goJobDescription->plugin : "");
    // The chain stops at the first step that fails, so one fatal report is made. The order is
    // fixed: the options may add phases, the second step finds the current phase, and the last two
    // read it.
    return loadAdvancedOptions() && loadPhaseAndSelections() && loadSchedule() && loadTarget() ? 1 : 0;
}

int32_t JobMgrTaskHandler(MsgMessageO* message, void*) {
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC)) {
        ModuleTrace(145, 1, TRACE_ALWAYS, "Malformed task message");
        return eMsgWaitResultNotHandled;
    }
    /* A progress task (a GUI's monitor request, passed on by the scheduler) comes while the
     * phase runs; only the phase itself is taken once. */
    const bool phaseTask = task->interfaceType == 7 || task->interfaceType == 14;
    // A repeated phase task counts as handled and gets no refusal message; the phase already taken
    // is not disturbed.
    if (phaseTask && gTaskTaken) {
        ModuleTrace(146, 1, TRACE_ALWAYS, "A second task is not taken");
        return eMsgWaitResultHandled;
    }
    // Created at the first task of any interface and kept for later ones, so a progress task does
    // not replace the address.
    if (goMediaManager == nullptr)
        MsgCreateAddress(&goMediaManager, SysLocalMachineName(), 4);
    int32_t code = 0;
    if (phaseTask) {
        gTaskTaken = true;
        code = runPhase(task, task->interfaceType == 14);
    } else if (task->interfaceType == 9) {
        ModuleTrace(147, 0, TRACE_ALWAYS, "Connect back to GUI for PROGRESS Interface");
        /* Asynchronous: the job goes on being served while the GUI connects (or never does);
         * the GUI then asks for the screen on the channel. */
        if (!PlgConnectToGuiInternal(nullptr, task, 1, 0))
            code = 10;
    } else {
        ModuleTrace(148, 1, TRACE_ALWAYS, "Unsupported interface");
        code = 11;
    }
    // Zero means that the phase was started or the GUI connection was begun. Any other code (-1,
    // 7, 10 or 11) goes to the requester in the error field of the refusal.
    if (code == 0)
        return eMsgWaitResultHandled;
    refuse(task, code);
    return eMsgWaitResultNotHandled;
}

} // extern "C"
