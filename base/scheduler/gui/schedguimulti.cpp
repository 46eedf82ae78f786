/*
 * NAME
 *      schedguimulti - the GUI's actions on several job rows
 *
 * DESCRIPTION
 *      See schedguimulti.h. The scheduler is single-threaded: while a request runs nothing
 *      else is served, and the progress messages are its only sign of life. The throttle is
 *      set when a request starts and lives as long as it.
 */
#include "scheduler/schedguimulti.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "auditor/audusers.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "scheduler/schedcalc.h"
#include "scheduler/schedcomplete.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedguiact.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedreq.h"

#include "schedguiuser.h"
#include "schedobj.h"
#include "schedtext.h"

HV_TRACE_MODULE("SCHEDGUI")

namespace {

using sched::create;
using Clock = std::chrono::steady_clock;

/* A selected item: its second field is what counts. */
struct SelectedO {
    void* first;
    void* second;
};

Clock::time_point gNextSend; /* the throttle of the request in progress */

using sched::locale;

using sched::userOf;

/* The selected rows of a request, in selection order. */
std::vector<GuiSchedRowO*> selectedRows(PluginDoActionExtO* request) {
    std::vector<GuiSchedRowO*> out;
    if (!ObjCheckType(request->selection, LIST_MAGIC))
        return out;
    for (ListNodeO* n = request->selection->first; n != nullptr; n = n->next) {
        const char* format = n->item != nullptr ? ObjGetDescriptor(n->item) : nullptr;
        /* The item's second field must be an object: "x;o;..." */
        if (format == nullptr || strlen(format) < 4 || format[2] != 'o')
            continue;
        if (GuiSchedRowO* row = SchedGuiRowOf(static_cast<SelectedO*>(n->item)->second))
            out.push_back(row);
    }
    return out;
}

SchedJobInstanceO* instanceOf(GuiSchedRowO* row) {
    auto* context = static_cast<SchedGuiRowContextO*>(row->context);
    return ObjCheckType(context, SCHED_GUI_ROW_CONTEXT_MAGIC) &&
                   ObjCheckType(context->instance, JOB_INSTANCE_MAGIC)
               ? context->instance
               : nullptr;
}

SchedMultiItemTextO* multiText(uint32_t magic, const char* format, const std::string& first,
                               const std::string& second) {
    auto* t = create<SchedMultiItemTextO>(magic, format);
    if (t != nullptr) {
        t->first = StrDuplicateIntoPool(first.c_str(), MemGetDefaultPoolId());
        t->second = StrDuplicateIntoPool(second.c_str(), MemGetDefaultPoolId());
    }
    return t;
}

void sendDetails(MsgMessageO* message, const std::string& summary, const std::string& report, int32_t keep) {
    SchedMultiItemTextO* details =
        multiText(PLG_MULTI_ITEM_ERROR_MAGIC, PLG_MULTI_ITEM_ERROR_FORMAT, summary, report);
    PlgSendErrorDetailsReply(message, details, keep);
    ObjRelease(&details);
}

void done(MsgMessageO* message) {
    SchedGuiSendViewUpdate(message, 0, nullptr, nullptr);
}

/* A progress context for the length of one action. */
struct Progress {
    SchedProgressContextO* context = nullptr;
    MsgAddressO* to;
    Progress(MsgAddressO* channel, const char* status, int32_t id) : to(channel) {
        SchedProgressCreate(&context);
        status_(locale(status, id).c_str());
    }
    ~Progress() { ObjRelease(&context); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void status_(const char* text) {
        SchedProgressSetStatus(context, text);
        SchedProgressSend(to, context);
    }
    void status(const char* text, int32_t id) { status_(locale(text, id).c_str()); }
    /* section - a header with the job ids, ended, appended to the report and sent */
    void section(const char* header, int32_t id, const std::vector<int32_t>& ids, std::string* report) {
        SchedProgressAddError(context, locale(header, id).c_str(), 1);
        for (int32_t job : ids)
            SchedProgressAddError(context, std::to_string(job).c_str(), 0);
        SchedProgressFlush(context);
        if (report != nullptr && context->progress->second != nullptr)
            *report += context->progress->second;
        SchedProgressSend(to, context);
    }
    bool listed() const { return context != nullptr && context->count > 0; }
};

std::string pendingUpToLastComma(SchedProgressContextO* c) {
    std::string pending = c->pending != nullptr ? c->pending : "";
    size_t comma = pending.rfind(',');
    return comma == std::string::npos ? pending : pending.substr(0, comma);
}

void setPending(SchedProgressContextO* c, const std::string& text) {
    MemFree(&c->pending);
    c->pending = StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

void appendError(SchedProgressContextO* c, const std::string& text) {
    std::string now = c->progress->second != nullptr ? c->progress->second : "";
    MemFree(&c->progress->second);
    c->progress->second = StrDuplicateIntoPool((now + text).c_str(), MemGetDefaultPoolId());
}

/* holdOrRelease - 7 and 8 on the selected phases */
void holdOrRelease(MsgMessageO* message, PluginDoActionExtO* request, bool hold) {
    Progress progress(message->source, "Processing request...", hold ? 6246 : 6251);
    progress.status("Checking the current status of jobs...", hold ? 6247 : 6252);
    std::vector<SchedPhaseInfoO*> phases;
    for (GuiSchedRowO* row : selectedRows(request))
        if (SchedJobInstanceO* i = instanceOf(row)) {
            SchedPhaseInfoO* p = SchedFindScheduledPhase(i->jobId, i->phase);
            if (p != nullptr && (p->onHold == 1) != hold &&
                std::find(phases.begin(), phases.end(), p) == phases.end())
                phases.push_back(p);
        }
    if (!phases.empty()) {
        std::string report = locale(hold ? "Following job phases have been put on hold:"
                                         : "Following job phases were resumed:",
                                    hold ? 6248 : 6253) +
                             "\n";
        progress.status(hold ? "Putting the jobs on hold..." : "Resuming the job...", hold ? 6249 : 6254);
        std::sort(phases.begin(), phases.end(), [](SchedPhaseInfoO* a, SchedPhaseInfoO* b) {
            return a->instance->jobId < b->instance->jobId;
        });
        for (SchedPhaseInfoO* p : phases) {
            char line[50];
            snprintf(line, sizeof line, " Job Id %ld Phase %ld\n", long(p->instance->jobId),
                     long(SCHED_PHASE_NUMBER(p->instance->phase)));
            report += line;
        }
        std::stable_sort(phases.begin(), phases.end(), [](SchedPhaseInfoO* a, SchedPhaseInfoO* b) {
            return a->nextRunTime < b->nextRunTime;
        });
        ListO* list = ListNewFromPool(SCHED_PHASE_INFO_MAGIC, MemGetDefaultPoolId());
        for (SchedPhaseInfoO* p : phases)
            ListAddLastItem(list, p);
        SchedSetPhasesOnHold(list, hold ? 1 : 0);
        ObjRelease(&list);
        LogMessage(hold ? 100722 : 100723, 32, nullptr,
                   hold ? "%ld job phases put on hold" : "%ld job phases removed from the list of held jobs",
                   long(phases.size()));
        SchedRaiseJobEvent(hold ? "Job Hold" : "Job Resume", report.c_str());
    }
    done(message);
}

void resumePhases(MsgMessageO* message, PluginDoActionExtO* request) {
    std::string report = locale("Following job phases resumed:", 6267) + "\n";
    int32_t now = SchedServerTime();
    std::vector<SchedJobInstanceO*> instances;
    for (GuiSchedRowO* row : selectedRows(request))
        if (SchedJobInstanceO* i = instanceOf(row))
            instances.push_back(i);
    std::stable_sort(instances.begin(), instances.end(),
                     [](SchedJobInstanceO* a, SchedJobInstanceO* b) { return a->jobId < b->jobId; });
    for (SchedJobInstanceO* i : instances) {
        char line[128];
        snprintf(line, sizeof line, "Job id '%ld', Phase '%ld', Instance '%ld'\n", long(i->jobId),
                 long(i->phase), long(i->instance));
        report += line;
    }
    if (!instances.empty()) {
        ModuleTrace(80, 0, TRACE_NORMAL, "Will resume %ld job phases", long(instances.size()));
        LogMessage(100727, 32, nullptr, "%ld job phases resumed", long(instances.size()));
        for (SchedJobInstanceO* i : instances)
            SchedCreateScheduledPhase(nullptr, i->jobId, i->instance, i->phase, now, -1, 0, 1, i->sessionId,
                                      nullptr, nullptr, nullptr);
    }
    done(message);
}

void abortJobs(MsgMessageO* message, PluginDoActionExtO*) {
    Progress progress(message->source, "Processing request...", 6222);
    char* text = nullptr;
    int32_t result = SchedGuiAbortJobs(&text, progress.context, message->source, message);
    std::string said = text != nullptr ? text : "";
    MemFree(&text);
    if (result == 1)
        PlgSendInfoReply(message, said.c_str());
    else if (progress.listed())
        sendDetails(message, locale("Failed to abort one or more jobs.", 6299), said, 0);
    else
        PlgSendErrorReply(message, said.c_str());
}

void runJobsNow(MsgMessageO* message, void* authorisation) {
    Progress progress(message->source, "Processing request...", 6263);
    char* report = nullptr;
    SchedGuiRunJobsNow(&report, progress.context, message->source, message, authorisation, nullptr);
    if (report != nullptr && *report != '\0') {
        if (progress.listed())
            sendDetails(message, locale("Failed to run one or more jobs.", 6303), report, 0);
        else
            PlgSendErrorReply(message, report);
    } else {
        done(message);
    }
    MemFree(&report);
}

void deleteJobs(MsgMessageO* message, PluginDoActionExtO* request, void* authorisation) {
    Progress progress(message->source, "Processing request...", 6242);
    std::string user = userOf(authorisation);
    ListO* ids = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
    for (GuiSchedRowO* row : selectedRows(request)) {
        ObjIntegerO* id = ObjIntegerNew(row->jobId);
        if (ids != nullptr && id != nullptr)
            ListAddLastItem(ids, id);
        ObjRelease(&id);
    }
    char* text = nullptr;
    int32_t deleted = SchedDeleteJobs(&text, progress.context, message->source, ids, user.c_str());
    ObjRelease(&ids);
    std::string report = text != nullptr ? text : "";
    MemFree(&text);
    if (deleted == 1) {
        if (progress.listed())
            sendDetails(message, locale("Failed to delete one or more jobs.", 6301), report, 1);
        done(message);
    } else if (progress.listed()) {
        sendDetails(message, locale("Failed to delete one or more jobs.", 6302), report, 0);
    } else {
        PlgSendErrorReply(message, report.c_str());
    }
}

void deleteScheduledPhases(MsgMessageO* message, PluginDoActionExtO* request, void* authorisation) {
    Progress progress(message->source, "Processing request...", 6226);
    std::vector<std::pair<GuiSchedRowO*, SchedJobInstanceO*>> chosen;
    bool corrupt = false;
    for (GuiSchedRowO* row : selectedRows(request)) {
        if (SchedJobInstanceO* i = instanceOf(row))
            chosen.emplace_back(row, i);
        else
            corrupt = true;
    }
    if (corrupt)
        PlgSendErrorReply(message, locale("Corrupted request", 6227).c_str());
    if (chosen.empty())
        return;
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const auto& a, const auto& b) { return a.second->jobId < b.second->jobId; });
    std::string report;
    progress.status("Deleting schedules...", 6233);
    std::vector<int32_t> active;
    std::vector<std::pair<GuiSchedRowO*, SchedJobInstanceO*>> gone;
    for (auto& [row, instance] : chosen) {
        std::string title = SchedGetJobTitle(instance->jobId);
        if (SchedUnschedulePhase(instance) == 1)
            gone.emplace_back(row, instance);
        else
            active.push_back(instance->jobId);
    }
    if (!active.empty())
        progress.section("Following jobs are active:", 6234, active, &report);
    if (gone.empty()) {
        PlgSendErrorReply(message, locale("Jobs are running", 6238).c_str());
        return;
    }
    progress.status("Updating GUI...", 6235);
    std::string user = userOf(authorisation);
    std::string event = locale("Following scheduled phases deleted by user", 6236) + " '" + user + "':\n";
    ListO* rows = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
    for (auto& [row, instance] : gone) {
        char line[512];
        snprintf(line, sizeof line, " Job '%s' id %ld phase '%ld' instance '%ld'\n",
                 SchedGetJobTitle(instance->jobId), long(instance->jobId),
                 long(SCHED_PHASE_NUMBER(instance->phase)), long(instance->instance));
        event += line;
        ObjIntegerO* id = ObjIntegerNew(row->rowId);
        ListAddLastItem(rows, id);
        ObjRelease(&id);
        SchedGuiUpdateJobNextRun(instance->jobId, SCHED_ROW_COMPLETED, 0);
    }
    SchedGuiRemoveRows(rows);
    ObjRelease(&rows);
    SchedRaiseJobEvent("Scheduled Phase Deleted", event.c_str());
    if (progress.listed())
        sendDetails(message, locale("Failed to delete one or more schedules.", 6300), report, 1);
    done(message);
}

} // namespace

extern "C" {

int32_t SchedProgressCreate(SchedProgressContextO** context) {
    if (context == nullptr)
        return 0;
    if (*context == nullptr)
        *context = create<SchedProgressContextO>(PLG_PROGRESS_CONTEXT_MAGIC, PLG_PROGRESS_CONTEXT_FORMAT);
    SchedProgressContextO* c = *context;
    if (c == nullptr)
        return 0;
    ObjRelease(&c->progress);
    c->progress = multiText(PLG_MULTI_ITEM_PROGRESS_MAGIC, PLG_MULTI_ITEM_PROGRESS_FORMAT, "", "");
    c->count = 0;
    setPending(c, "");
    c->suppressed = 0;
    c->initialised = c->progress != nullptr ? 1 : 0;
    return c->initialised;
}

void SchedProgressSetStatus(SchedProgressContextO* c, const char* text) {
    if (c == nullptr || c->initialised != 1) {
        ModuleTrace(81, 0, TRACE_NORMAL,
                    "Attempt to set overall progress status without initializing the progress context");
        return;
    }
    MemFree(&c->progress->first);
    c->progress->first = StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

void SchedProgressAddError(SchedProgressContextO* c, const char* text, int32_t header) {
    if (c == nullptr || c->initialised != 1) {
        ModuleTrace(82, 0, TRACE_NORMAL,
                    "Attempt to update progress status without initializing the progress context");
        return;
    }
    if (c->suppressed == 1) {
        ModuleTrace(83, 0, TRACE_VERBOSE, "Error not being reported to the user.");
        return;
    }
    std::string pending = c->pending != nullptr ? c->pending : "";
    if (header == 1) {
        if (!pending.empty()) {
            appendError(c, pendingUpToLastComma(c) + "\n\n");
            setPending(c, "");
        }
        appendError(c, std::string(text != nullptr ? text : "") + "\n");
        return;
    }
    if (pending.size() > 74) {
        appendError(c, pending + "\n");
        pending.clear();
    }
    char item[81];
    snprintf(item, sizeof item, " %s,", text != nullptr ? text : "");
    setPending(c, pending + item);
    if (++c->count == 100) {
        appendError(c,
                    pendingUpToLastComma(c) + "\n\n" + locale("Further errors will not be reported.", 6207));
        setPending(c, "");
        c->suppressed = 1;
    }
}

void SchedProgressFlush(SchedProgressContextO* c) {
    if (c == nullptr || c->initialised != 1)
        return;
    appendError(c, pendingUpToLastComma(c) + "\n\n");
    setPending(c, "");
}

void SchedProgressSend(MsgAddressO* address, SchedProgressContextO* c) {
    if (c == nullptr || c->initialised != 1)
        return;
    bool any = (c->progress->first != nullptr && *c->progress->first != '\0') ||
               (c->progress->second != nullptr && *c->progress->second != '\0');
    if (!any)
        return;
    if (Clock::now() >= gNextSend) {
        MsgSendObject(address, PLUGIN_PROGRESS_MSG, c->progress);
        gNextSend = Clock::now() + std::chrono::seconds(1);
    }
    setPending(c, "");
    MemFree(&c->progress->second);
    c->progress->second = StrDuplicateIntoPool("", MemGetDefaultPoolId());
}

int32_t SchedGuiAbortJobs(char** text, SchedProgressContextO* progress, MsgAddressO* channel,
                          MsgMessageO* message) {
    *text = nullptr;
    auto* request = static_cast<PluginDoActionExtO*>(message->body);
    std::vector<SchedJobInstanceO*> wanted;
    for (GuiSchedRowO* row : selectedRows(request))
        if (SchedJobInstanceO* i = instanceOf(row))
            wanted.push_back(i);
    ModuleTrace(84, 0, TRACE_NORMAL, "Got request to abort %ld jobs",
                long(ObjCheckType(request->selection, LIST_MAGIC) ? request->selection->count : 0));
    if (wanted.empty()) {
        ModuleTrace(85, 0, TRACE_NORMAL, "No row info!");
        *text = LocaleGetString("Corrupted request", 6215);
        return 0;
    }
    SchedProgressSetStatus(progress, locale("Checking if jobs are running...", 6214).c_str());
    SchedProgressSend(channel, progress);
    std::vector<SchedPhaseInfoO*> entries;
    std::vector<int32_t> notRunning;
    for (SchedJobInstanceO* i : wanted) {
        SchedPhaseInfoO* found = nullptr;
        for (int32_t n = 0; SchedActivePhaseAt(n) != nullptr && found == nullptr; ++n)
            if (SchedActivePhaseAt(n)->instance->jobId == i->jobId &&
                SchedActivePhaseAt(n)->instance->instance == i->instance)
                found = SchedActivePhaseAt(n);
        if (found == nullptr)
            notRunning.push_back(i->jobId);
        else if (std::find(entries.begin(), entries.end(), found) == entries.end())
            entries.push_back(found);
    }
    std::string said;
    if (!notRunning.empty()) {
        SchedProgressAddError(progress, locale("Following jobs are not running:", 6216).c_str(), 1);
        for (int32_t job : notRunning)
            SchedProgressAddError(progress, std::to_string(job).c_str(), 0);
        SchedProgressFlush(progress);
        said += progress->progress->second != nullptr ? progress->progress->second : "";
        SchedProgressSend(channel, progress);
    }
    if (entries.empty()) {
        *text = StrDuplicateIntoPool((locale("Only active jobs can be aborted", 6221) + "\n" + said).c_str(),
                                     MemGetDefaultPoolId());
        return 0;
    }
    SchedProgressSetStatus(progress, locale("Aborting jobs...", 6217).c_str());
    SchedProgressSend(channel, progress);
    ListO* results = ListNewFromPool(SCHED_JOB_PHASE_STATUS_UPDATE_MAGIC, MemGetDefaultPoolId());
    std::string aborted = locale("Aborted by user", 6218);
    for (SchedPhaseInfoO* e : entries) {
        if (e->jobManager != nullptr) {
            e->completionStatus = SCHED_COMPLETION_ABORTED;
            MsgSendObject(static_cast<MsgAddressO*>(e->jobManager), JMGR_ABORT_JOB_MSG, nullptr);
            continue;
        }
        ObjIncRefCount(e);
        if (SchedRemovePendingPhase(e) == 1) {
            SchedRemoveActivePhase(e);
            e->completionStatus = SCHED_COMPLETION_ABORTED;
            auto* r = create<SchedJobPhaseStatusUpdateO>(SCHED_JOB_PHASE_STATUS_UPDATE_MAGIC,
                                                         SCHED_JOB_PHASE_STATUS_UPDATE_FORMAT);
            if (r != nullptr) {
                ObjIncRefCount(e->instance);
                r->instance = e->instance;
                r->text = StrDuplicateIntoPool(aborted.c_str(), MemGetDefaultPoolId());
                r->status = SCHED_COMPLETION_ABORTED;
                ListAddLastItem(results, r);
                ObjRelease(&r);
            }
        }
        ObjRelease(&e);
    }
    SchedRecordPhaseResultList(results);
    ObjRelease(&results);
    *text = LocaleGetString("Aborted one or more jobs", 6220);
    return 1;
}

int32_t SchedGuiRunJobsNow(char** report, SchedProgressContextO* progress, MsgAddressO* channel,
                           MsgMessageO* message, void* authorisation, void* origin) {
    *report = nullptr;
    std::string user = userOf(authorisation), text;
    int32_t now = SchedServerTime();
    auto* request = static_cast<PluginDoActionExtO*>(message->body);
    /* One request per job and phase, in job-id order. */
    std::vector<std::pair<int32_t, int32_t>> wanted;
    std::vector<GuiSchedRowO*> rowsOf;
    std::set<std::pair<int32_t, int32_t>> seen;
    for (GuiSchedRowO* row : selectedRows(request)) {
        SchedJobInstanceO* i = instanceOf(row);
        std::pair<int32_t, int32_t> key{row->jobId, i != nullptr ? SCHED_PHASE_NUMBER(i->phase) : 1};
        if (!seen.insert(key).second)
            continue;
        wanted.push_back(key);
        rowsOf.push_back(row);
    }
    if (wanted.empty())
        return 0;
    std::vector<size_t> order(wanted.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return wanted[a].first < wanted[b].first; });
    SchedProgressSetStatus(progress,
                           locale("Retrieving information for the jobs from the database...", 6256).c_str());
    SchedProgressSend(channel, progress);
    std::vector<int32_t> missing;
    ListO* requests = ListNewFromPool(SCHED_NEW_PHASE_CONTEXT_MAGIC, MemGetDefaultPoolId());
    for (size_t k : order) {
        if (SchedFindJobInList(wanted[k].first) == nullptr) {
            ModuleTrace(86, 0, TRACE_NORMAL, "Failed to locate job %d in database", int(wanted[k].first));
            missing.push_back(wanted[k].first);
            continue;
        }
        auto* r =
            create<SchedNewPhaseContextO>(SCHED_NEW_PHASE_CONTEXT_MAGIC, SCHED_NEW_PHASE_CONTEXT_FORMAT);
        if (r == nullptr)
            continue;
        r->jobId = wanted[k].first;
        r->instance = -1;
        r->phase = wanted[k].second;
        r->nextRunTime = now;
        r->lastRunTime = -1;
        if (origin != nullptr && ObjIncRefCount(origin) == 1)
            r->notifyOrigin = origin;
        if (SchedJobInstanceO* i = instanceOf(rowsOf[k])) {
            auto* original =
                create<SchedOriginalInstanceO>(SCHED_ORIGINAL_INSTANCE_MAGIC, SCHED_ORIGINAL_INSTANCE_FORMAT);
            if (original != nullptr) {
                ObjIncRefCount(i);
                original->instance = i;
            }
            r->original = original;
        }
        ListAddLastItem(requests, r);
        ObjRelease(&r);
    }
    if (!missing.empty()) {
        SchedProgressAddError(progress, locale("Failed to locate following jobs in database:", 6257).c_str(),
                              1);
        for (int32_t job : missing)
            SchedProgressAddError(progress, std::to_string(job).c_str(), 0);
        SchedProgressFlush(progress);
        text += progress->progress->second != nullptr ? progress->progress->second : "";
        SchedProgressSend(channel, progress);
    }
    SchedProgressSetStatus(progress,
                           locale("Creating new schedule information for the jobs...", 6258).c_str());
    SchedProgressSend(channel, progress);
    ListO* failed = nullptr;
    if (requests->count > 0)
        SchedScheduleMultiplePhases(&failed, requests);
    std::vector<int32_t> failedIds;
    for (ListNodeO* n = failed != nullptr ? failed->first : nullptr; n != nullptr; n = n->next) {
        int32_t job = static_cast<SchedNewPhaseContextO*>(n->item)->jobId;
        ModuleTrace(87, 0, TRACE_NORMAL, "Failed to schedule job %ld", long(job));
        failedIds.push_back(job);
    }
    const std::set<int32_t> failedSet(failedIds.begin(), failedIds.end());
    ObjRelease(&failed);
    if (!failedIds.empty()) {
        SchedProgressAddError(
            progress, locale("Failed to schedule following jobs for immediate execution:", 6259).c_str(), 1);
        for (int32_t job : failedIds)
            SchedProgressAddError(progress, std::to_string(job).c_str(), 0);
        SchedProgressFlush(progress);
        text += progress->progress->second != nullptr ? progress->progress->second : "";
        SchedProgressSend(channel, progress);
    }
    int32_t scheduled = requests->count - int32_t(failedIds.size());
    std::string event =
        locale("Following jobs rescheduled for immediate execution by user", 6261) + " '" + user + "':\n";
    for (ListNodeO* n = requests->first; n != nullptr; n = n->next) {
        int32_t job = static_cast<SchedNewPhaseContextO*>(n->item)->jobId;
        if (failedSet.count(job) > 0)
            continue;
        JobRecordO* record = SchedFindJobInList(job);
        const char* client = record != nullptr && ObjCheckType(record->description, JOB_DESCRIPTION_MAGIC) &&
                                     record->description->client != nullptr
                                 ? record->description->client
                                 : "";
        event += " Job id " + std::to_string(job) + " on client " + client + "\n";
    }
    ObjRelease(&requests);
    if (!text.empty())
        *report = StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
    if (scheduled <= 0)
        return 0;
    LogMessage(100725, 32, nullptr, "%ld jobs rescheduled for immediate execution", long(scheduled));
    SchedRaiseJobEvent("Job Run Now", event.c_str());
    return 1;
}

int32_t SchedGuiHandleDoMultipleAction(MsgMessageO* message, void*) {
    auto* request = static_cast<PluginDoActionExtO*>(message->body);
    if (!ObjCheckType(request, PLUGIN_DO_ACTION_EXT_MAGIC)) {
        ModuleTrace(88, 0, TRACE_NORMAL, "Got munged multiple action object");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(89, 0, TRACE_NORMAL, "Rcvd PLUGIN_DO_MULTPLE_ACTION_MSG with %d", int(request->action));
    /* Nothing is shown in the request's first second. */
    gNextSend = Clock::now() + std::chrono::seconds(1);
    int32_t action = request->action;
    if (action < 4 || action > 10) {
        ModuleTrace(90, 0, TRACE_NORMAL, "Request for unknown action to be performed");
        SchedGuiSendViewUpdate(message, 0, nullptr, nullptr);
        return eMsgWaitResultHandled;
    }
    void* authorisation = nullptr;
    if (SchedGuiCheckAction(message, action, &authorisation) != 1)
        return eMsgWaitResultHandled;
    switch (action) {
    case 4:
        deleteJobs(message, request, authorisation);
        break;
    case 5:
        abortJobs(message, request);
        break;
    case 6:
        deleteScheduledPhases(message, request, authorisation);
        break;
    case 7:
    case 8:
        holdOrRelease(message, request, action == 7);
        break;
    case 9:
        runJobsNow(message, authorisation);
        break;
    default:
        resumePhases(message, request);
    }
    ObjRelease(&authorisation);
    return eMsgWaitResultHandled;
}

} // extern "C"
