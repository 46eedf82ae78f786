/*
 * NAME
 *      schedguiact - the GUI's actions on one job row
 *
 * DESCRIPTION
 *      See schedguiact.h. The checks of channel, logon and privilege come first and are
 *      table driven, one row per action with its trace and reply texts.
 */
#include "scheduler/schedguiact.h"

#include <stdio.h>

#include <string>

#include "auditor/audusers.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "scheduler/schedcalc.h"
#include "scheduler/schedcomplete.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedpolicy.h"

#include "schedguiuser.h"
#include "schedobj.h"
#include "schedtext.h"

HV_TRACE_MODULE("SCHEDGUI")

namespace {

using sched::create;

using sched::locale;

char* poolString(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

/* What an action needs and the texts of its refusals (trace / reply, catalogue id). */
struct Guard {
    int32_t action;
    const char* privilege;
    const char *channelTrace, *channelReply;
    int32_t channelId;
    const char *authTrace, *authReply;
    int32_t authId;
    const char *deniedTrace, *deniedReply;
    int32_t deniedId;
};
const Guard kGuards[] = {
    {4, "DELETE_JOB", "Delete job only allowed via channel", "Delete job is only allowed via a channel", 3151,
     "Failed to get channel authorisation", "Failed to get channel auth", 3150, nullptr,
     "Permission denied - 'Delete job' privilege required", 3149},
    {5, "ABORT_JOB", "Abort job only allowed from a channel", "Abort job only allowed on a channel", 3148,
     "Failed to get channel auth", "Failed to get channel authorisation", 3147,
     "Permission denied, Abort Jobs privilege required", "Permission denied, 'Abort jobs' privilege required",
     3146},
    {6, "DELETE_SCHEDULED_PHASE", "Delete sccheduled phase only allowed from a channel",
     "Delete scheduled phase only allowed on a channel", 3160, "Failed to get channel auth",
     "Failed to get channel authorisation", 3159,
     "Permission denied, Delete Scheduled Phase privilege required",
     "Permission denied, 'Delete schdeuled phase' privilege required", 3158},
    {9, "RUN_JOB_NOW", "Run Now only allowed from a channel", "Run now only allowed on a channel", 3154,
     "Failed to get channel auth", "Failed to get channel authorisation", 3153,
     "Permission denied, 'Run predefined jobs instantly' privilege required",
     "Permission denied, 'Run predefined jobs instantly' privilege required", 3152},
};

/* guardOf - the guard of the action; hold and release go with 6, resume with 9 */
const Guard& guardOf(int32_t action) {
    int32_t as = action == 7 || action == 8 ? 6 : action == 10 ? 9 : action;
    for (const Guard& g : kGuards)
        if (g.action == as)
            return g;
    return kGuards[0];
}

} // namespace

extern "C" int32_t SchedGuiCheckAction(MsgMessageO* message, int32_t action, void** authorisation) {
    const Guard& g = guardOf(action);
    *authorisation = nullptr;
    if (!ObjCheckType(message->source, MSG_ADDRESS_MAGIC) || message->source->machineName != nullptr) {
        ModuleTrace(60, 0, TRACE_NORMAL, "%s", g.channelTrace);
        PlgSendErrorReply(message, locale(g.channelReply, g.channelId).c_str());
        return 0;
    }
    if (SchedGetMsgChannelAuth(authorisation, message) != 1) {
        ModuleTrace(61, 0, TRACE_NORMAL, "%s", g.authTrace);
        PlgSendErrorReply(message, locale(g.authReply, g.authId).c_str());
        return 0;
    }
    if (SchedCheckPrivilege(*authorisation, g.privilege) != 1) {
        if (g.deniedTrace != nullptr)
            ModuleTrace(62, 0, TRACE_NORMAL, "%s", g.deniedTrace);
        PlgSendErrorReply(message, locale(g.deniedReply, g.deniedId).c_str());
        ObjRelease(authorisation);
        return 0;
    }
    return 1;
}

namespace {

using sched::userOf;

GuiSchedRowO* rowOf(SchedDoActionO* request) {
    return SchedGuiRowOf(request->node);
}

/* contextOf - the status row's context, or null; the row comes from a request's body (a
 * command-line abort hands its object straight over), so its kind is checked first */
SchedGuiRowContextO* contextOf(const void* row) {
    auto* r = static_cast<const GuiSchedRowO*>(row);
    return ObjCheckType(r, GUI_SCHED_ROW_MAGIC) && ObjCheckType(r->context, SCHED_GUI_ROW_CONTEXT_MAGIC) &&
                   ObjCheckType(static_cast<SchedGuiRowContextO*>(r->context)->instance, JOB_INSTANCE_MAGIC)
               ? static_cast<SchedGuiRowContextO*>(r->context)
               : nullptr;
}

void done(MsgMessageO* message) {
    SchedGuiSendViewUpdate(message, 0, nullptr, nullptr);
}

void emptied(MsgMessageO* message) {
    TreeO* empty = TreeNewFromPool(MemGetDefaultPoolId());
    PlgUpdateTree(message, 2, empty, nullptr);
    ObjRelease(&empty);
}

/* policyOf - the name of the existing policy the job belongs to, or empty */
std::string policyOf(int32_t jobId) {
    JobRecordO* record = nullptr;
    std::string name;
    if (SchedDbGetJob(&record, jobId) == 1 && record != nullptr && record->extensions != nullptr)
        for (ListNodeO* n = record->extensions->first; n != nullptr; n = n->next)
            if (ObjCheckType(n->item, POLICY_NAME_EXTENSION_MAGIC)) {
                const char* policy = static_cast<PolicyNameExtensionO*>(n->item)->text1;
                void* found = nullptr;
                if (policy != nullptr && *policy != '\0' && SchedDbGetPolicy(&found, policy) == 1 &&
                    found != nullptr)
                    name = policy;
                ObjRelease(&found);
            }
    ObjRelease(&record);
    return name;
}

std::string titleOf(int32_t jobId) {
    JobRecordO* record = SchedFindJobInList(jobId);
    return record != nullptr && record->title != nullptr ? record->title : "";
}

/* A log class held for the length of an action. The log keeps the pointer it is given, so
 * only texts that live as long as the process are handed to it. */
struct LogClass {
    const char* previous;
    explicit LogClass(const char* name) : previous(LogSetClass(name)) {}
    ~LogClass() { LogSetClass(previous != nullptr ? previous : "Schedule"); }
    LogClass(const LogClass&) = delete;
    LogClass& operator=(const LogClass&) = delete;
};

void deleteJob(MsgMessageO* message, SchedDoActionO* request, void* authorisation) {
    GuiSchedRowO* row = rowOf(request);
    char* text = nullptr;
    if (row != nullptr && SchedDeleteJob(&text, row->jobId, userOf(authorisation).c_str()) == 1) {
        if (request->method == SCHED_VIEW_JOBS)
            done(message);
        else
            emptied(message);
    } else {
        PlgSendErrorReply(message, text != nullptr ? text : locale("Corrupted request", 3157).c_str());
    }
    MemFree(&text);
}

void abortJob(MsgMessageO* message, SchedDoActionO* request, void* authorisation) {
    char* text = nullptr;
    if (SchedGuiAbortJob(&text, message, authorisation, rowOf(request)) > 0)
        PlgSendInfoReply(message, text);
    else
        PlgSendErrorReply(message, text);
    MemFree(&text);
}

void deleteScheduledPhase(MsgMessageO* message, SchedDoActionO* request, void* authorisation) {
    GuiSchedRowO* row = rowOf(request);
    SchedGuiRowContextO* context = contextOf(row);
    if (context == nullptr) {
        PlgSendErrorReply(message, locale("Corrupted request", 3157).c_str());
        return;
    }
    SchedJobInstanceO* instance = context->instance;
    std::string policy = policyOf(instance->jobId);
    if (!policy.empty()) {
        ModuleTrace(63, 0, TRACE_NORMAL, "Cannot delete jobs that are part of policies");
        char text[256];
        snprintf(text, sizeof text,
                 locale("Failed to delete schedule for job %ld. Job is member of policy '%s'", 3155).c_str(),
                 long(instance->jobId), policy.c_str());
        PlgSendErrorReply(message, text);
        return;
    }
    std::string title = titleOf(instance->jobId);
    if (SchedUnschedulePhase(instance) != 1) {
        PlgSendErrorReply(message, locale("Job is running", 3156).c_str());
        return;
    }
    std::string user = userOf(authorisation);
    SchedGuiRemoveRowById(row->rowId);
    char text[1024];
    snprintf(text, sizeof text, "Job '%s' id %ld phase '%ld' instance '%ld' deleted by user '%s'",
             title.c_str(), long(instance->jobId), long(SCHED_PHASE_NUMBER(instance->phase)),
             long(instance->instance), user.c_str());
    SchedRaiseJobEvent("Scheduled Phase Deleted", text);
    emptied(message);
    SchedGuiUpdateJobNextRun(instance->jobId, SCHED_ROW_COMPLETED, 0);
}

void holdOrRelease(MsgMessageO* message, SchedDoActionO* request, bool hold) {
    SchedGuiRowContextO* context = contextOf(rowOf(request));
    SchedJobInstanceO* instance = context->instance;
    SchedPhaseInfoO* phase = SchedFindScheduledPhase(instance->jobId, instance->phase);
    bool held = phase != nullptr && phase->onHold == 1;
    if (hold != held) {
        long job = long(instance->jobId), number = long(SCHED_PHASE_NUMBER(instance->phase));
        {
            LogClass gui("GUI");
            if (hold)
                LogMessage(100508, 32, nullptr, "Job id %ld phase %ld put on hold", job, number);
            else
                LogMessage(100509, 32, nullptr, "Job id %ld phase %ld removed from list of held jobs", job,
                           number);
        }
        std::string text = "Job Id " + std::to_string(job) + " Phase " + std::to_string(number) +
                           (hold ? " has been placed on the list of held jobs"
                                 : " has been removed from the list of held jobs");
        SchedRaiseJobEvent(hold ? "Job Hold" : "Job Resume", text.c_str());
        if (hold)
            SchedHoldPhase(instance);
        else
            SchedReleasePhase(instance);
    }
    done(message);
}

void runNow(MsgMessageO* message, SchedDoActionO* request, void* authorisation) {
    char* text = nullptr;
    if (SchedGuiRunJobNow(&text, message, authorisation, rowOf(request), nullptr) == 1 || text == nullptr)
        done(message);
    else
        PlgSendErrorReply(message, text);
    MemFree(&text);
}

void resume(MsgMessageO* message, SchedDoActionO* request) {
    SchedJobInstanceO* instance = contextOf(rowOf(request))->instance;
    ModuleTrace(64, 0, TRACE_NORMAL, "Will resume: Job '%ld' Phase '%ld' Instance '%ld'",
                long(instance->jobId), long(SCHED_PHASE_NUMBER(instance->phase)), long(instance->instance));
    {
        LogClass gui("GUI");
        LogMessage(100510, 32, nullptr, "Job id %ld, Phase %ld, Instance '%ld' resumed",
                   long(instance->jobId), long(SCHED_PHASE_NUMBER(instance->phase)),
                   long(instance->instance));
    }
    SchedCreateScheduledPhase(nullptr, instance->jobId, instance->instance, instance->phase,
                              SchedServerTime(), -1, 0, 1, instance->sessionId, nullptr, nullptr, nullptr);
    done(message);
}

} // namespace

extern "C" {

int32_t SchedDeleteJob(char** text, int32_t jobId, const char* user) {
    auto refuse = [text](const std::string& said) {
        if (text != nullptr)
            *text = poolString(said);
        return 0;
    };
    if (SchedJobIsActiveOrQueued(jobId) == 1) {
        ModuleTrace(65, 0, TRACE_NORMAL, "Cannot delete active jobs");
        return refuse(locale("Job is active", 3378));
    }
    std::string policy = policyOf(jobId);
    if (!policy.empty()) {
        ModuleTrace(66, 0, TRACE_NORMAL, "Cannot delete jobs that are part of policies");
        char said[256];
        snprintf(said, sizeof said,
                 locale("Failed to delete job %ld. Job is member of policy '%s'", 3379).c_str(), long(jobId),
                 policy.c_str());
        return refuse(said);
    }
    std::string title = titleOf(jobId);
    if (SchedDbDeleteJob(jobId) != 1) {
        ModuleTrace(67, 0, TRACE_NORMAL, "Failed to delete job database");
        return refuse(locale("Failed to delete job", 3380));
    }
    {
        LogClass gui("GUI");
        LogMessage(100507, 32, nullptr, "Deleted job id %ld", long(jobId));
    }
    std::string event = "Job '" + title + "' Deleted (job id " + std::to_string(jobId) +
                        ") from database by user '" + (user != nullptr ? user : "Unknown") + "'";
    SchedRaiseJobEvent("Job Deleted", event.substr(0, 4095).c_str());
    SchedRemoveJobFromList(jobId);
    return 1;
}

int32_t SchedGuiAbortJob(char** text, MsgMessageO*, void*, void* row) {
    ModuleTrace(68, 0, TRACE_NORMAL, "Abort job");
    auto said = [text](const char* dflt, int32_t id, int32_t result) {
        if (text != nullptr)
            *text = LocaleGetString(dflt, id);
        return result;
    };
    SchedGuiRowContextO* context = contextOf(row);
    if (context == nullptr) {
        ModuleTrace(69, 0, TRACE_NORMAL, "No row info!");
        return said("Corrupted request", 3208, 0);
    }
    SchedJobInstanceO* instance = context->instance;
    ModuleTrace(70, 0, TRACE_NORMAL, "Job id to abort is %ld", long(instance->jobId));
    SchedPhaseInfoO* entry = nullptr;
    for (int32_t n = 0; SchedActivePhaseAt(n) != nullptr && entry == nullptr; ++n)
        if (SchedActivePhaseAt(n)->instance->jobId == instance->jobId &&
            SchedActivePhaseAt(n)->instance->instance == instance->instance)
            entry = SchedActivePhaseAt(n);
    if (entry == nullptr)
        return said("No such active job", 3207, 0);
    if (entry->jobManager != nullptr) {
        entry->completionStatus = SCHED_COMPLETION_ABORTED;
        MsgSendObject(static_cast<MsgAddressO*>(entry->jobManager), JMGR_ABORT_JOB_MSG, nullptr);
        return said("Aborted Job", 3203, 1);
    }
    ObjIncRefCount(entry);
    bool queued = SchedRemovePendingPhase(entry) == 1;
    if (queued) {
        SchedRemoveActivePhase(entry);
        entry->completionStatus = SCHED_COMPLETION_ABORTED;
        std::string aborted = locale("Aborted by user", 3204);
        SchedRecordPhaseResult(entry, aborted.c_str());
    }
    ObjRelease(&entry);
    return queued ? said("Aborted Job", 3205, 1) : said("Job is not running", 3206, 0);
}

int32_t SchedGuiRunJobNow(char** text, MsgMessageO*, void* authorisation, void* row, void* origin) {
    auto* r = static_cast<GuiSchedRowO*>(row);
    if (!ObjCheckType(r, GUI_SCHED_ROW_MAGIC)) {
        ModuleTrace(71, 0, TRACE_NORMAL, "Row info was invalid !");
        return 0;
    }
    LogClass gui("GUI");
    std::string user = userOf(authorisation);
    int32_t now = SchedServerTime();
    JobRecordO* record = SchedFindJobInList(r->jobId);
    if (record == nullptr) {
        if (text != nullptr)
            *text = LocaleGetString(
                "Failed to find job. It has been either been deleted or was a\npolicy job that "
                "has been made inactive or removed from the policy",
                3202);
        return 0;
    }
    SchedGuiRowContextO* context = contextOf(r);
    int32_t phase = context != nullptr ? SCHED_PHASE_NUMBER(context->instance->phase) : 1;
    /* The run names the instance it runs again: the original one of that instance when it
     * had one. */
    void* named = nullptr;
    if (context != nullptr) {
        SchedInstanceDataO* data = nullptr;
        if (SchedDbGetInstanceData(&data, context->instance) == 1 && data != nullptr)
            ListGetExtensionItem(&named, data->extension, SCHED_ORIGINAL_INSTANCE_MAGIC);
        ObjRelease(&data);
        if (named == nullptr) {
            auto* original =
                create<SchedOriginalInstanceO>(SCHED_ORIGINAL_INSTANCE_MAGIC, SCHED_ORIGINAL_INSTANCE_FORMAT);
            if (original != nullptr) {
                ObjIncRefCount(context->instance);
                original->instance = context->instance;
            }
            named = original;
        }
    }
    int32_t scheduled = SchedCreateScheduledPhase(nullptr, r->jobId, -1, phase, now, -1, 0, 0, nullptr,
                                                  nullptr, origin, named);
    ObjRelease(&named);
    if (scheduled != 1) {
        if (text != nullptr)
            *text = LocaleGetString("Failed to schedule job for immediate execution", 3201);
        return 0;
    }
    const char* client =
        ObjCheckType(record->description, JOB_DESCRIPTION_MAGIC) && record->description->client != nullptr
            ? record->description->client
            : "";
    LogMessage(100511, 32, nullptr, "Job id %ld on %s rescheduled for immediate execution", long(r->jobId),
               client);
    char event[1024];
    snprintf(event, sizeof event, "Job id %ld on client %s rescheduled for immediate execution by user '%s'",
             long(r->jobId), client, user.c_str());
    SchedRaiseJobEvent("Job Run Now", event);
    return 1;
}

void SchedGuiDoRowAction(MsgMessageO* message, SchedDoActionO* request) {
    int32_t action = request->action;
    void* authorisation = nullptr;
    if (SchedGuiCheckAction(message, action, &authorisation) != 1)
        return;
    bool needsPhase = action == 5 || action == 7 || action == 8 || action == 10;
    if (needsPhase && contextOf(rowOf(request)) == nullptr) {
        PlgSendErrorReply(message, "Select a job phase in the status view");
    } else {
        switch (action) {
        case 4:
            deleteJob(message, request, authorisation);
            break;
        case 5:
            abortJob(message, request, authorisation);
            break;
        case 6:
            deleteScheduledPhase(message, request, authorisation);
            break;
        case 7:
        case 8:
            holdOrRelease(message, request, action == 7);
            break;
        case 9:
            runNow(message, request, authorisation);
            break;
        default:
            resume(message, request);
        }
    }
    ObjRelease(&authorisation);
}

} // extern "C"
