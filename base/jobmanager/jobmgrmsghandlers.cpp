/*
 * NAME
 *      jobmgrmsghandlers - plug-in results, deaths, abort and stop, and the final job status
 *
 * SYNOPSIS
 *      int32_t RunNextPlugin(JobMgrChildProcessO* child, int32_t succeeded);
 *      void    JobMgrFatalError(const char* text);
 *      void    JobMgrReportStatus(const char* text, int32_t status, int32_t final);
 *      int32_t JobMgrHarvestChild(MsgMessageO* message, void* cookie);      1512
 *      int32_t JobMgrDisconnect(MsgMessageO* message, void* cookie);        1545
 *      int32_t JobMgrProcessDied(MsgMessageO* message, void* cookie);       1006
 *      int32_t JobMgrChannelDown(MsgMessageO* message, void* cookie);       2705, per child
 *      int32_t JobMgrAbortJob(MsgMessageO* message, void* cookie);          1518
 *      int32_t JobMgrStopJob(MsgMessageO* message, void* cookie);           1558
 *
 * DESCRIPTION
 *      A plug-in's exit code carries the job status in its low 8 bits (0 completed, 1 with
 *      warnings, 2 failed, 3 aborted, 4 stopped) and flags above; the worst status seen is
 *      glExitStatus, the flags of the last code that had any are glExitFlags and are OR-ed
 *      into every report. Once no plug-in is left the job either succeeded (instance data
 *      stored, final report) or ends through JobMgrFatalError: the running plug-ins are
 *      asked to abort, and the final shutdown (kill what is left, tell the device managers,
 *      final report) runs when the last of them died or 30 seconds passed, whichever comes
 *      first. It runs once; the final report is sent once.
 *
 *      The death of the scheduler that gave the task fails the job the same way, except that
 *      nothing more is reported to a scheduler: once the final status is logged the process
 *      ends its own wait (SCHED_JOB_FINISHED_MSG to itself) and exits with -2.
 *
 *      A plug-in lost without its exit status (its death told by its machine's process
 *      manager, its machine given up by the network manager, its message channel closed) gets,
 *      beside the job's record of the loss, one line of the job's log that names the client it
 *      ran on and what the job manager learnt (100754, 100755, 100756).
 *
 *      Plug-in messages are taken only from the children in goChildren (by process address
 *      or by a channel to one); abort and stop only from the scheduler that gave the task.
 *      Anything else is traced and dropped.
 */
#include <string>

#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "core/tracefile.h"
#include "devices/medmgrdatabase.h"
#include "hv/tracemodule.h"
#include "messages/jobstatus.h"
#include "messages/msgtypes.h"
#include "plugin/plgjobmgr.h"

#include "jobmgr.h"

HV_TRACE_MODULE("JOBMGR")

namespace {

SchedReportJobStatusO* gReport = nullptr; /* made on first use */
bool gFinalReportSent = false;
bool gFinalShutdownDone = false;
bool gFinalStatusLogged = false;
TimeTimeoutO* gShutdownTimeout = nullptr;
constexpr int32_t kShutdownSeconds = 30;

struct StatusWord {
    const char* text;
    int32_t id;
    int32_t level; /* log class of "Job Status: %s" */
};
const StatusWord kWords[] = {
    {" Completed", 562, 48}, {" Completed with warnings", 563, 80},
    {" Failed", 564, 96},    {" Aborted", 565, 96},
    {" Stopped", 566, 96},
};
const StatusWord kUnknownWord = {" Unknown exit status", 561, 48};

const UniqueT* session() {
    return goSessionId != nullptr ? ObjGetUnique(goSessionId) : nullptr;
}

std::string jobTypeText() {
    return gsJobTypeText != nullptr ? gsJobTypeText : "";
}

const char* word(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

void finalShutdown();

/* endWithoutScheduler - no acknowledgement will come from a dead scheduler: the main wait
 * is given its end by the process itself, so that the job's end is logged as usual */
void endWithoutScheduler() {
    ModuleTrace(68, 0, TRACE_ALWAYS, "No schedule manager to acknowledge the job's end");
    MsgSendObjectToSelf(SCHED_JOB_FINISHED_MSG, nullptr);
}

void shutdownAlarm(void*) {
    finalShutdown();
}

void sendToChild(JobMgrChildProcessO* child, int32_t type) {
    if (child->address != nullptr)
        MsgSendObject(child->address, type, nullptr);
}

/* finalReport - "Job Status: %s" and the final report with the status */
void finalReport(uint32_t status) {
    const StatusWord& w = status < sizeof kWords / sizeof kWords[0] ? kWords[status] : kUnknownWord;
    std::string text = jobTypeText() + word(w.text, w.id);
    LogMessage(100062, w.level, session(), "Job Status: %s", text.c_str());
    JobMgrReportStatus(text.c_str(), int32_t(status), 1);
    gFinalStatusLogged = true;
    if (gbSchedulerGone) {
        endWithoutScheduler();
        return;
    }
    ModuleTrace(20, 0, TRACE_NORMAL, "Waiting for ack from schedule manager");
}

/* transferStats - the sums of the last segment list, or null when it is empty */
void* transferStats() {
    if (goSegmentList == nullptr || goSegmentList->first == nullptr)
        return nullptr;
    JobTransferStatsO* stats = nullptr;
    if (!ObjCreate(&stats, JobTransferStatsO, JOB_TRANSFER_STATS_MAGIC, JOB_TRANSFER_STATS_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    for (ListNodeO* n = goSegmentList->first; n != nullptr; n = n->next) {
        auto* s = static_cast<MedMgrSegmentInfoO*>(n->item);
        if (!ObjCheckType(s, MEDMGR_SEGMENT_INFO_MAGIC))
            continue;
        ModuleTrace(21, 0, TRACE_NORMAL, "Add %lldbyte Segment (%ld,%ld)", static_cast<long long>(s->Length),
                    long(s->TransferTime), long(s->TotalTime));
        stats->bytes += s->Length;
        stats->transferTime += s->TransferTime;
        stats->totalTime += s->TotalTime;
    }
    ModuleTrace(22, 0, TRACE_NORMAL, "Trasferred %lldbytes (%ld,%ld)", static_cast<long long>(stats->bytes),
                long(stats->transferTime), long(stats->totalTime));
    return stats;
}

void storeInstanceData() {
    ModuleTrace(23, 0, TRACE_NORMAL, "Wrote %ld backups",
                long(goBackupsWritten != nullptr ? goBackupsWritten->count : 0));
    SchedInstanceDataO* data = nullptr;
    if (goJobInstance == nullptr || !ObjCreate(&data, SchedInstanceDataO, JOB_INSTANCE_DATA_MAGIC,
                                               JOB_INSTANCE_DATA_FORMAT, MemGetDefaultPoolId()))
        return;
    data->jobId = goJobInstance->jobId;
    data->instance = goJobInstance->instance;
    if (goBackupsWritten != nullptr) {
        ObjIncRefCount(goBackupsWritten);
        data->backups = goBackupsWritten;
    }
    data->extension = ListNewFromPool(0, MemGetDefaultPoolId());
    void* stats = transferStats();
    if (stats != nullptr) {
        ListAddLastItem(data->extension, stats);
        ObjRelease(&stats);
    }
    if (goSchedulerAddress == nullptr)
        MsgCreateAddress(&goSchedulerAddress, SysLocalMachineName(), 5);
    ModuleTrace(24, 0, TRACE_NORMAL, "Storing job instance data");
    if (!MsgSendObject(goSchedulerAddress, SCHED_STORE_INSTANCE_DATA_MSG, data))
        ModuleTrace(25, 1, TRACE_ALWAYS, "Failed to send instance data");
    ObjRelease(&data);
}

/* jobSucceeded - the phase ends well: instance data, then the final report */
void jobSucceeded(const char* text, uint32_t status) {
    JobMgrSetText(&gsFinalError, text);
    ModuleTrace(26, 0, TRACE_ALWAYS, "Job succeeded - storing instance data and exiting");
    storeInstanceData();
    finalReport(status);
}

/* finalShutdown - kills what is left, tells the device managers, reports; once */
void finalShutdown() {
    if (gFinalShutdownDone) {
        ModuleTrace(27, 0, TRACE_NORMAL, "Final shutdown already done");
        return;
    }
    gFinalShutdownDone = true;
    ModuleTrace(28, 0, TRACE_ALWAYS, "Send PMGR_KILL_YOURSELF_MSG to all 'children'");
    for (ListNodeO* n = goChildren != nullptr ? goChildren->first : nullptr; n != nullptr; n = n->next) {
        auto* child = static_cast<JobMgrChildProcessO*>(n->item);
        sendToChild(child, PMGR_KILL_YOURSELF_MSG);
        child->finished = 1;
    }
    for (ListNodeO* n = goDeviceManagers != nullptr ? goDeviceManagers->first : nullptr; n != nullptr;
         n = n->next) {
        ObjUniqueO* id = goSessionId != nullptr ? ObjUniqueNewInternal(ObjGetUnique(goSessionId)) : nullptr;
        MsgSendObject(static_cast<JobMgrDeviceInfoO*>(n->item)->address, DEVMGR_JOBMGR_EXITING_MSG, id);
        ObjRelease(&id);
    }
    JobMgrCancelKeepAlive();
    finalReport(glExitStatus);
}

/* startShutdown - asks the running plug-ins to abort and waits for them, up to 30 s */
void startShutdown() {
    ModuleTrace(29, 0, TRACE_ALWAYS, "Starting shutdown");
    if (gbAborting) {
        ModuleTrace(30, 0, TRACE_ALWAYS, "Job already aborting");
        return;
    }
    for (ListNodeO* n = goChildren->first; n != nullptr;) {
        ListNodeO* next = n->next;
        if (static_cast<JobMgrChildProcessO*>(n->item)->finished) {
            ModuleTrace(31, 0, TRACE_NORMAL, "Removing harvested child");
            ListRemoveItem(n);
        }
        n = next;
    }
    if (goChildren->first == nullptr) {
        ModuleTrace(32, 0, TRACE_ALWAYS, "No active plugins, aborting immediately");
        finalShutdown();
        return;
    }
    ModuleTrace(33, 0, TRACE_ALWAYS, "%ld active plugins", long(goChildren->count));
    for (ListNodeO* n = goChildren->first; n != nullptr; n = n->next) {
        auto* child = static_cast<JobMgrChildProcessO*>(n->item);
        sendToChild(child, JMGR_ABORT_JOB_MSG);
        child->finished = 1;
    }
    ModuleTrace(34, 0, TRACE_ALWAYS, "Plugins were asked to abort");
    ObjRelease(&gShutdownTimeout);
    TimeCreateAndSetTimeout(&gShutdownTimeout, kShutdownSeconds, 0);
    TimrSetAlarm(shutdownAlarm, nullptr, gShutdownTimeout);
    ModuleTrace(35, 0, TRACE_ALWAYS, "Waiting %ld seconds", long(kShutdownSeconds));
    gbAborting = 1;
}

std::string addressText(const MsgAddressO* address) {
    if (address == nullptr)
        return "(null)";
    return std::string(address->machineName != nullptr ? address->machineName : "") + ":" +
           std::to_string(address->processId);
}

/* Why a plug-in ended without its exit status, as the job manager learnt of it. */
enum class Lost {
    Ended,       /* its machine's process manager told of its death */
    MachineDown, /* the network manager gave its machine up (down, or no longer answering) */
    Channel,     /* its message channel closed under it */
};

/* clientOf - the machine a plug-in ran on: a plug-in reached on a channel of its own names no
 * machine in its address, and runs on the job's client */
const char* clientOf(const JobMgrChildProcessO* child) {
    if (child->address != nullptr && child->address->machineName != nullptr && child->address->machineName[0])
        return child->address->machineName;
    if (goJobDescription != nullptr && goJobDescription->client != nullptr)
        return goJobDescription->client;
    return SysLocalMachineName();
}

/* logLost - the line of the job's log that names the client a plug-in ran on and the cause:
 * the job's own records of a lost plug-in say neither */
void logLost(const JobMgrChildProcessO* child, Lost cause) {
    const char* client = clientOf(child);
    const auto* plugin =
        goCurrentPlugin != nullptr && ObjCheckType(goCurrentPlugin->item, PLUGIN_DESCRIPTION_MAGIC)
            ? static_cast<const PluginDescriptionO*>(goCurrentPlugin->item)
            : nullptr;
    const char* name = plugin != nullptr && plugin->name != nullptr ? plugin->name : "";
    switch (cause) {
    case Lost::Ended:
        LogMessage(100754, 96, session(),
                   "Client '%s': the plug-in '%s' ended without an exit status (the client's process manager "
                   "reported its end)",
                   client, name);
        break;
    case Lost::MachineDown:
        LogMessage(100755, 96, session(),
                   "Client '%s': the plug-in '%s' was lost, the machine went down or stopped answering (the "
                   "network manager gave it up)",
                   client, name);
        break;
    case Lost::Channel:
        LogMessage(
            100756, 96, session(),
            "Client '%s': the plug-in '%s' closed its message channel without an exit status (the plug-in "
            "ended, or the client lost its link to this server)",
            client, name);
        break;
    }
}

/* fromScheduler - abort and stop come only from the scheduler that gave the task */
bool fromScheduler(MsgMessageO* message) {
    if (goRequester != nullptr && MsgAddressEqual(message->source, goRequester))
        return true;
    ModuleTrace(36, 1, TRACE_ALWAYS, "Ignored message %ld from %s: not the job's scheduler",
                long(message->type), addressText(message->source).c_str());
    return false;
}

/* unexpectedEnd - a child ended without an exit status: the next plug-in, or the job fails */
void unexpectedEnd(JobMgrChildProcessO* child, int32_t startedLogId, int32_t failedLogId,
                   const char* failedText, const char* what, int32_t whatId) {
    if (RunNextPlugin(child, 0)) {
        ModuleTrace(37, 0, TRACE_ALWAYS, "Set overall exit status to %d, but run next plugin", 2);
        JobMgrSetExitStatus(2, startedLogId, "Setting exit status to failed (1)");
        return;
    }
    ModuleTrace(38, 0, TRACE_ALWAYS, "Set exit status to %d", 2);
    JobMgrSetExitStatus(2, failedLogId, failedText);
    std::string text = jobTypeText() + " " + word(what, whatId);
    JobMgrFatalError(text.c_str());
}

} // namespace

extern "C" {

void JobMgrSetText(char** variable, const char* text) {
    MemFree(variable);
    *variable = StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

void JobMgrSetExitStatus(uint32_t status, int32_t logId, const char* text) {
    if (gbDiagnoseExitStatus) {
        ObjStringO* dump = nullptr;
        TraceDumpToString(&dump, nullptr);
        LogMessageWithContext(logId, 96, session(), dump, "%s", text);
        ObjRelease(&dump);
    }
    glExitStatus = status;
}

int32_t RunNextPlugin(JobMgrChildProcessO* child, int32_t succeeded) {
    if (child == nullptr || child->finished)
        return 0;
    goCurrentPlugin = goCurrentPlugin != nullptr ? goCurrentPlugin->next : nullptr;
    if (!succeeded)
        while (goCurrentPlugin != nullptr &&
               !(ObjCheckType(goCurrentPlugin->item, PLUGIN_DESCRIPTION_MAGIC) &&
                 static_cast<PluginDescriptionO*>(goCurrentPlugin->item)->runsAfter))
            goCurrentPlugin = goCurrentPlugin->next;
    child->finished = 1;
    MsgWaitRemoveHandler(MSG_CHANNEL_DOWN_MSG, JobMgrChannelDown, child);
    if (goCurrentPlugin == nullptr)
        return 0;
    ModuleTrace(40, 0, TRACE_ALWAYS, "Run next plugin");
    JobMgrRunCurrentPlugin(succeeded);
    return 1;
}

void JobMgrFatalError(const char* text) {
    if (glExitStatus < 2)
        glExitStatus = 2;
    JobMgrSetText(&gsFinalError, text);
    if (text != nullptr && text[0] != '\0') {
        ModuleTrace(41, 1, TRACE_ALWAYS, "Fatal error: %s", text);
        LogMessage(100063, 96, session(), "Fatal error: %s", text);
    }
    startShutdown();
}

void JobMgrReportStatus(const char* text, int32_t status, int32_t final) {
    /* The scheduler that gave the task is gone; a new one knows nothing of this job. */
    if (gFinalReportSent || gbSchedulerGone || goRequester == nullptr || goJobInstance == nullptr)
        return;
    if (gReport == nullptr) {
        ModuleTrace(42, 0, TRACE_NORMAL, "Setting up job report object");
        if (!ObjCreate(&gReport, SchedReportJobStatusO, SCHED_REPORT_JOB_STATUS_MAGIC,
                       SCHED_REPORT_JOB_STATUS_FORMAT, MemGetDefaultPoolId()))
            return;
        ObjIncRefCount(goJobInstance);
        gReport->instance = goJobInstance;
    }
    if (final) {
        gFinalReportSent = true;
        ModuleTrace(43, 0, TRACE_ALWAYS, "Job has finished");
    }
    JobMgrSetText(&gReport->text, text);
    gReport->exitStatus = int32_t(uint32_t(status) | glExitFlags);
    gReport->finished = final ? 1 : 0;
    ModuleTrace(44, 0, TRACE_ALWAYS, "Report job status to schedule manager");
    ModuleTrace(45, 0, TRACE_ALWAYS, "Status '%s' value 0x%lx final %ld", gReport->text,
                static_cast<unsigned long>(uint32_t(gReport->exitStatus)), long(gReport->finished));
    MsgSendObject(goRequester, SCHED_REPORT_JOB_STATUS_MSG, gReport);
}

int32_t JobMgrHarvestChild(MsgMessageO* message, void*) {
    auto* body = static_cast<JmgrReturnExitStatusO*>(message->body);
    if (!ObjCheckType(body, JMGR_RETURN_EXIT_STATUS_MAGIC))
        return eMsgWaitResultHandled;
    for (ListNodeO* n = goChannels->first; n != nullptr; n = n->next)
        if (MsgAddressEqual(static_cast<MsgAddressO*>(n->item), message->source)) {
            ModuleTrace(46, 0, TRACE_NORMAL, "JobMgrHarvestChild: Removed a channel (0x%x)",
                        unsigned(MsgGetChannelId(message->source)));
            ListRemoveItem(n);
            break;
        }
    JobMgrChildProcessO* child = JobMgrFindChild(message->source);
    if (child == nullptr) {
        MsgAddressO* sender = nullptr;
        MsgSenderAddressFromSourceAddress(&sender, message->source);
        const MsgAddressO* who = sender != nullptr ? sender : message->source;
        ModuleTrace(47, 0, TRACE_ALWAYS, "Exit status received from an alien %s:%ld",
                    who->machineName != nullptr ? who->machineName : "", long(who->processId));
        ObjRelease(&sender);
        return eMsgWaitResultHandled;
    }
    if (child->monitor) {
        ModuleTrace(48, 0, TRACE_NORMAL, "Monitor process is exiting");
        MsgWaitRemoveHandler(MSG_CHANNEL_DOWN_MSG, JobMgrChannelDown, child);
        child->finished = 1;
    } else if (!child->finished) {
        uint32_t code = uint32_t(body->status), status = code & 0xff, flags = code & ~0xffu;
        auto* current =
            goCurrentPlugin != nullptr ? static_cast<PluginDescriptionO*>(goCurrentPlugin->item) : nullptr;
        bool first = goCurrentPhase != nullptr && goCurrentPhase->plugins != nullptr &&
                     goCurrentPlugin == goCurrentPhase->plugins->first;
        if (current != nullptr && !current->main && status == 2 && !first)
            status = 1;
        if (status > glExitStatus) {
            if (gbDiagnoseExitStatus) {
                ObjStringO* dump = nullptr;
                TraceDumpToString(&dump, nullptr);
                LogMessageWithContext(100037, 96, session(), dump,
                                      "Increasing exit status from '%ld' to '%ld' (0)", long(glExitStatus),
                                      long(status));
                ObjRelease(&dump);
            }
            glExitStatus = status;
        }
        if (flags != 0) {
            ModuleTrace(49, 0, TRACE_NORMAL, "set glExitFlags to 0x%lx", static_cast<unsigned long>(flags));
            glExitFlags = flags;
        }
        const char* text = body->text != nullptr ? body->text : "";
        ModuleTrace(50, 0, TRACE_ALWAYS, "Plugin exited: \"%s\" status %ld flags 0x%lx", text,
                    long(glExitStatus), static_cast<unsigned long>(glExitFlags));
        ModuleTrace(51, 0, TRACE_NORMAL, "HAVE EXIT STATUS");
        JobMgrSendStatusUpdate();
        if (!RunNextPlugin(child, status <= 1)) {
            if (glExitStatus <= 1) {
                jobSucceeded(text, glExitStatus);
            } else {
                /* A status no word describes fails the job rather than leave it unreported. */
                if (glExitStatus > 4)
                    glExitStatus = 2;
                JobMgrFatalError(text);
            }
        }
    }
    ModuleTrace(52, 0, TRACE_NORMAL, "We're finished with this plugin");
    return eMsgWaitResultHandled;
}

int32_t JobMgrDisconnect(MsgMessageO* message, void*) {
    JobMgrChildProcessO* child = JobMgrFindChild(message->source);
    if (child == nullptr) {
        ModuleTrace(53, 0, TRACE_ALWAYS, "Disconnect from a process that is not a child: ignored");
        return eMsgWaitResultHandled;
    }
    if (child->monitor) {
        ModuleTrace(54, 0, TRACE_NORMAL, "Monitor process disconnecting");
        child->finished = 1;
        MsgWaitRemoveHandler(MSG_CHANNEL_DOWN_MSG, JobMgrChannelDown, child);
    } else if (!child->finished) {
        ModuleTrace(55, 0, TRACE_ALWAYS, "Plugin exited (no exit status)");
        LogMessage(100051, 96, session(), "Child Process exited unexpectedly");
        unexpectedEnd(child, 100728, 100052, "Setting exit status to failed (1)", "Exited Unexpectedly", 533);
    }
    MsgSendReply(message, JMGR_DISCONNECTED_MSG, nullptr);
    return eMsgWaitResultHandled;
}

int32_t JobMgrProcessDied(MsgMessageO* message, void*) {
    auto* died = static_cast<PmgrProcessDiedO*>(message->body);
    if (!ObjCheckType(died, PMGR_PROCESS_DIED_MAGIC) || !ObjCheckType(died->address, MSG_ADDRESS_MAGIC))
        return eMsgWaitResultHandled;
    if (!MsgNoticeFromEntitledSender(PMGR_PROCESS_DIED_MSG, message->source, died)) {
        ModuleTrace(56, 1, TRACE_ALWAYS, "Death notice not from its process manager: ignored");
        return eMsgWaitResultHandled;
    }
    MsgAddressO* dead = died->address;
    if (goRequester != nullptr && MsgAddressEqual(dead, goRequester)) {
        ModuleTrace(57, 1, TRACE_ALWAYS, "Scheduler has exited bail");
        LogMessage(100053, 96, session(), "Scheduler exited unexpectedly, abandoning job");
        /* Ending here at once would leave the plug-ins running and the device managers
         * holding the job's drives: the job is failed and shut down as any fatal error,
         * and the process ends once that is done, without a report. */
        if (gbSchedulerGone)
            return eMsgWaitResultHandled;
        gbSchedulerGone = 1;
        if (gFinalStatusLogged)
            endWithoutScheduler();
        else
            JobMgrFatalError("");
        return eMsgWaitResultHandled;
    }
    if (goMediaManager != nullptr && MsgAddressEqual(dead, goMediaManager)) {
        ModuleTrace(58, 1, TRACE_ALWAYS, "Media Manager has died");
        JobMgrFatalError(word("Media Manager died", 534));
        return eMsgWaitResultHandled;
    }
    JobMgrChildProcessO* child = JobMgrFindChild(dead);
    if (child == nullptr) {
        ModuleTrace(59, 0, TRACE_NORMAL, "Alien process died");
        return eMsgWaitResultHandled;
    }
    ObjIncRefCount(child);
    JobMgrRemoveChild(child);
    if (child->finished) {
        ModuleTrace(60, 0, TRACE_NORMAL, "Plugin exited (as expected)");
        if (gbAborting && goChildren->first == nullptr)
            finalShutdown();
    } else {
        ModuleTrace(61, 1, TRACE_ALWAYS, "Plugin exited (not expected)");
        LogMessage(100054, 96, session(), "Child Process died unexpectedly");
        /* The communications layer of this process tells the death of every process of a
         * machine given up as a notice from itself; a real death comes from the machine's
         * process manager. */
        const MsgAddressO* self = MsgLocalAddress();
        logLost(child,
                self != nullptr && MsgAddressEqual(message->source, self) ? Lost::MachineDown : Lost::Ended);
        unexpectedEnd(child, 100055, 100055, "Setting exit status to failed (2)", "Died Unexpectedly", 535);
    }
    ObjRelease(&child);
    return eMsgWaitResultHandled;
}

int32_t JobMgrChannelDown(MsgMessageO* message, void* cookie) {
    auto* child = static_cast<JobMgrChildProcessO*>(cookie);
    if (JobMgrFindChild(message->source) != child)
        return eMsgWaitResultNotHandled;
    MsgWaitRemoveHandler(MSG_CHANNEL_DOWN_MSG, JobMgrChannelDown, child);
    for (ListNodeO* n = goChannels->first; n != nullptr; n = n->next)
        if (MsgAddressEqual(static_cast<MsgAddressO*>(n->item), message->source)) {
            ModuleTrace(62, 0, TRACE_NORMAL, "JobMgrChannelDown: Removed a channel (0x%x)",
                        unsigned(MsgGetChannelId(message->source)));
            ListRemoveItem(n);
            break;
        }
    if (child->monitor) {
        ModuleTrace(63, 0, TRACE_NORMAL, "Monitor process lost message channel");
    } else if (!child->finished) {
        ModuleTrace(64, 1, TRACE_ALWAYS, "Plugin lost message channel unexpectedly");
        LogMessage(100729, 96, session(), "Job manager lost message channel unexpectedly");
        logLost(child, Lost::Channel);
        unexpectedEnd(child, 100731, 100730, "Setting exit status to failed (3)",
                      "Lost Message Channel Unexpectedly", 6277);
    }
    return eMsgWaitResultHandled;
}

int32_t JobMgrAbortJob(MsgMessageO* message, void*) {
    if (!fromScheduler(message))
        return eMsgWaitResultHandled;
    JobMgrReportStatus(word("Aborting", 536), 2, 0);
    ModuleTrace(65, 0, TRACE_ALWAYS, "Set exit status to %d", 3);
    JobMgrSetExitStatus(3, 100056, "Setting exit status to aborted (3)");
    JobMgrFatalError(word("Aborted by user", 537));
    return eMsgWaitResultHandled;
}

int32_t JobMgrStopJob(MsgMessageO* message, void*) {
    if (!fromScheduler(message))
        return eMsgWaitResultHandled;
    JobMgrReportStatus(word("Stopping", 538), 4, 0);
    ModuleTrace(66, 0, TRACE_ALWAYS, "Sending JMGR_STOP_JOB_MSG to all active processes");
    for (ListNodeO* n = goChildren->first; n != nullptr; n = n->next) {
        sendToChild(static_cast<JobMgrChildProcessO*>(n->item), JMGR_STOP_JOB_MSG);
        ModuleTrace(67, 0, TRACE_NORMAL, "Sent...");
    }
    return eMsgWaitResultHandled;
}

} // extern "C"
