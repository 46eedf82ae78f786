/*
 * NAME
 *      hvjobmgr - the job manager: one process per running job phase
 *
 * SYNOPSIS
 *      hvjobmgr INSTANCE
 *
 * DESCRIPTION
 *      Started by the process manager for a task the scheduler gives the service "Job
 *      Manager"; the instance argument names the log file "hvjobmgr<INSTANCE>.log". Start-up
 *      order: the process family, the empty lists, configure.cfg [Jobs] "Diagnose Exit
 *      Status", the handler table, jobmgr.cfg [Timeouts] "Job Keep Alive", the local
 *      auditor. Then one wait for SCHED_JOB_FINISHED_MSG (1408), during which every other
 *      message goes to the handlers: the task arrives, the phase runs, its final status
 *      is reported and the scheduler's acknowledgement ends the wait. PMGR_KILL_YOURSELF_MSG
 *      ends it too. The process never reports start-of-day readiness.
 *
 *      Keep-alive (JobMgrJobKeepAliveAction): every "Job Keep Alive" seconds each channel
 *      a plug-in spoke on is flushed, so that idle plug-in channels are not dropped.
 *
 * DIAGNOSTICS
 *      "Must be started by the Process Manager" on standard error and exit 1 for any
 *      argument count but one; "Failed to get adopted by Halvoren." and exit 1 when the
 *      process cannot join its machine. Otherwise the exit status is 0 (-2 when the
 *      scheduler died: the job was failed and shut down, and its end logged).
 */
#include <stdio.h>

#include <string>

#include "auditor/audconnect.h"
#include "core/cfg.h"
#include "core/context.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "core/trace.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"

#include "jobmgr.h"

HV_TRACE_MODULE("JOBMGR")

namespace {

struct HandlerRow {
    int32_t type;
    MsgWaitHandlerT handler;
};

int32_t killYourself(MsgMessageO* message, void*) {
    if (MsgWaitSenderIsEntitled(message) != 1)
        return eMsgWaitResultHandled; /* only the process manager or the process itself */
    ModuleTrace(1, 0, TRACE_ALWAYS, "Received PMGR_KILL_YOURSELF_MSG");
    return eMsgWaitResultError;
}

int32_t channelFlushed(MsgMessageO* message, void*) {
    if (MsgIsAChannel(message->source))
        ModuleTrace(2, 0, TRACE_NORMAL, "MSG_CHANNEL_FLUSHED_MSG received for Channel 0x%x",
                    unsigned(MsgGetChannelId(message->source)));
    return eMsgWaitResultHandled;
}

/* The table installed at start-up, ended by -1. The requests plug-ins make for job data,
 * media, indexes and backup records, and the monitor screen, join it with their units. */
const HandlerRow kHandlers[] = {
    {PMGR_TASK_MSG, JobMgrTaskHandler},
    {PMGR_PROCESS_DIED_MSG, JobMgrProcessDied},
    {PMGR_KILL_YOURSELF_MSG, killYourself},
    {MSG_CHANNEL_FLUSHED_MSG, channelFlushed},
    {JMGR_ABORT_JOB_MSG, JobMgrAbortJob},
    {JMGR_RETURN_EXIT_STATUS_MSG, JobMgrHarvestChild},
    {JMGR_RUN_SCRIPT_MSG, JobMgrRunScript},
    {JMGR_DISCONNECT_MSG, JobMgrDisconnect},
    {JMGR_STOP_JOB_MSG, JobMgrStopJob},
    {NMGR_MACHINE_UNREACHABLE_MSG, JobMgrMachineUnreachable},
    {JMGR_MEDIA_REQUEST_MSG, JobMgrMediaRequest},
    {MMGR_MEDIA_ALLOCATION_MSG, JobMgrMediaAllocation},
    {JMGR_BACKUP_ID_REQUEST_MSG, JobMgrBackupIdRequest},
    {MMGR_BACKUP_ID_RESPONSE_MSG, JobMgrBackupIdResponse},
    {JMGR_TRUNCATE_STREAM_MSG, JobMgrTruncateStream},
    {MMGR_TRUNCATED_STREAM_MSG, JobMgrStreamTruncated},
    {JMGR_REQUEST_SEGMENT_LIST_MSG, JobMgrReturnSegmentList},
    {MMGR_SEGMENT_LIST_MSG, JobMgrSegmentList},
    {JMGR_INDEX_WRITTEN_MSG, JobMgrIndexWritten},
    {JMGR_REGISTER_INDEX_MSG, JobMgrRegisterIndex},
    {JMGR_RELEASE_INDEX_MSG, JobMgrReleaseIndex},
    {JMGR_INCREMENT_MEDIA_ALLOCATION_MSG, JobMgrIncrementMediaAllocation},
    {JMGR_INFORM_ON_SEGMENT_MSG, JobMgrInformOnSegment},
    {MMGR_SEGMENT_INFO_MSG, JobMgrSegmentInfo},
    {MMGR_STREAM_FAILED_MSG, JobMgrStreamFailed},
    {JMGR_STORE_INDEX_MSG, JobMgrStoreIndex},
    {JMGR_REPLACE_INDEX_MSG, JobMgrReplaceIndex},
    {JMGR_ADD_BACKUP_RECORD_REQUEST_MSG, JobMgrAddBackupRecord},
    {MMGR_ADD_BACKUP_RECORD_RETURN_MSG, JobMgrGetIndexFromPlugin},
    {JMGR_REQUEST_INDEX_DETAILS_MSG, JobMgrIndexDetails},
    {JMGR_REQUEST_SET_BACKUP_TIME_MSG, JobMgrSetBackupTime},
    {JMGR_RESTORE_OPTIONS_MSG, JobMgrRestoreOptions},
    {JMGR_IGNORE_BAD_SEGMENTS_MSG, JobMgrIgnoreBadSegments},
    {JMGR_STATE_CHANGE_MSG, JobMgrSetPluginState},
    {JMGR_REQUEST_SELECTION_TREE_MSG, JobMgrSelectionTree},
    {JMGR_REQUEST_PLUGIN_OPTIONS_MSG, JobMgrPluginOptions},
    {JMGR_TARGET_CLIENT_REQUEST_MSG, JobMgrTargetClient},
    {JMGR_POLICY_NAME_REQUEST_MSG, JobMgrPolicyName},
    {JMGR_REQUEST_TITLE_MSG, JobMgrTitle},
    {JMGR_REQUEST_SESSION_ID_MSG, JobMgrSessionId},
    {JMGR_GET_INSTRUCTIONS_REQUEST_MSG, JobMgrInstructions},
    {JMGR_CHANGE_PLUGIN_MSG, JobMgrChangePlugin},
    {JMGR_FAIL_STOPPED_JOBS_MSG, JobMgrFailStoppedJobs},
    {JMGR_REQUEST_INSTANCE_DATA_MSG, JobMgrRequestInstanceData},
    {SCHED_INSTANCE_DATA_MSG, JobMgrInstanceData},
    {JMGR_ADD_BACKUP_ID_MSG, JobMgrAddBackupId},
    {JMGR_REQUEST_BACKUP_LIST_MSG, JobMgrBackupList},
    {JMGR_GET_STREAMS_FOR_BACKUP_MSG, JobMgrStreamsForBackup},
    {MMGR_BACKUP_RECORD_MSG, JobMgrBackupRecordReply},
    {JMGR_INDEX_XFER_REQUEST_MSG, JobMgrIndexXferRequest},
    {MMGR_BACKUP_FILE_RETURN_MSG, JobMgrBackupFileReturn},
    {JMGR_INCR_INDEX_REQUEST_MSG, JobMgrIncrIndexRequest},
    {JMGR_INCR_INFO_REQUEST_MSG, JobMgrIncrInfoRequest},
    {MMGR_INCR_INDEX_INFO_MSG, JobMgrIncrIndexInfo},
    {JMGR_REQUEST_BACKUP_RECORD_MSG, JobMgrReturnBackupRecord},
    {JMGR_UPDATE_BACKUP_RECORD_MSG, JobMgrUpdateBackupRecord},
    {MMGR_BACKUP_RECORD_UPDATED_MSG, JobMgrBackupRecordUpdated},
    {JMGR_RETIRE_SESSION_MSG, JobMgrRetireSession},
    {MMGR_SESSION_RETIRED_MSG, JobMgrSessionRetired},
    {JMGR_RETIRE_BACKUP_MSG, JobMgrRetireBackup},
    {MMGR_BACKUP_RETIRE_REPLY_MSG, JobMgrBackupRetired},
    {JMGR_REQUEST_RETIRE_TIME_MSG, JobMgrRetireTime},
    {JMGR_REQUEST_GENERATIONS_MSG, JobMgrGenerations},
    {JMGR_REQUEST_IS_ARCHIVE_MSG, JobMgrIsArchive},
    {JMGR_REQUEST_SET_ARCHIVE_MSG, JobMgrSetArchive},
    {JMGR_GET_JOB_PROGRESS_MSG, JobMgrGetJobProgress},
    {JMGR_JOB_PROGRESS_SCREEN_MSG, JobMgrProgressScreen},
    {JMGR_JOB_PROGRESS_UPDATE_MSG, JobMgrProgressUpdate},
    {PLUGIN_SCREEN_CALLBACK_MSG, JobMgrScreenCallback},
    {-1, nullptr},
};

void readDiagnoseFlag() {
    CfgGetBoolean(&gbDiagnoseExitStatus, "configure.cfg", "Jobs", "Diagnose Exit Status", 0);
    ModuleTrace(3, 0, TRACE_ALWAYS, "Diagnose Exit Status = '%s'", gbDiagnoseExitStatus ? "TRUE" : "FALSE");
    if (gbDiagnoseExitStatus)
        TraceSetLevelInternal(3);
}

/* endOfJob - the end log and the last traces, after the wait ended */
void endOfJob() {
    ModuleTrace(4, 0, TRACE_ALWAYS, "Message loop completed");
    JobMgrSendFinalUpdates();
    const UniqueT* session = goSessionId != nullptr ? ObjGetUnique(goSessionId) : nullptr;
    if (goJobInstance != nullptr)
        LogMessage(100033, 48, session, "Finished job %ld, phase %ld (instance %ld)",
                   long(goJobInstance->jobId), long(goJobInstance->phase & 0xffffff),
                   long(goJobInstance->instance));
    else
        LogMessage(100034, 96, session, "Job manager exited for unknown reason");
    ModuleTrace(5, 0, TRACE_ALWAYS, "Terminal plugin status: '%s'",
                gsPluginState != nullptr ? gsPluginState : "");
}

int run(const char* instance) {
    std::string logName = std::string("hvjobmgr") + instance + ".log";
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TRACE_FILE, logName.c_str(), PROC_TAG_ID_TEXT, instance,
                            PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1, PROC_TAG_END)) {
        fputs("Failed to get adopted by Halvoren.\n", stderr);
        return 1;
    }
    ProcSetTitle("Job Manager");
    LogSetClass("Jobs");
    LogSetAddress(MsgLocalAddress());
    goChildren = ListNewFromPool(JOBMGR_CHILD_PROCESS_MAGIC, MemGetDefaultPoolId());
    goDeviceManagers = ListNewFromPool(JOBMGR_DEVICE_INFO_MAGIC, MemGetDefaultPoolId());
    goChannels = ListNewFromPool(0, MemGetDefaultPoolId());
    goBackupsWritten = ListNewFromPool(0, MemGetDefaultPoolId());
    readDiagnoseFlag();
    ModuleTrace(6, 0, TRACE_NORMAL, "Installing message handlers");
    JobMgrInstallHandlers();
    CfgGetInteger(&glKeepAliveSeconds, "jobmgr.cfg", "Timeouts", "Job Keep Alive", 0);
    if (glKeepAliveSeconds > 0)
        JobMgrArmKeepAlive();
    if (AudConnect(SysLocalMachineName()) == 1) {
        ModuleTrace(7, 0, TRACE_NORMAL, "Entering message loop");
        MsgMessageO* finished = nullptr;
        MsgWaitMessageWithTimeout(&finished, nullptr, SCHED_JOB_FINISHED_MSG, nullptr);
        ObjRelease(&finished);
        endOfJob();
    } else {
        ModuleTrace(8, 1, TRACE_ALWAYS, "Failed to connect to the local auditor");
    }
    return 0;
}

} // namespace

extern "C" {

int32_t JobMgrInstallHandlers(void) {
    for (const HandlerRow* row = kHandlers; row->type != -1; ++row)
        if (!MsgWaitAddHandler(row->type, row->handler, nullptr))
            return 0;
    return 1;
}

} // extern "C"

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("Must be started by the Process Manager\n", stderr);
        return 1;
    }
    ContextInitialize();
    int status = run(argv[1]);
    if (status != 0)
        return status;
    ProcCleanup(gbSchedulerGone ? -2 : 0);
    return 0;
}
