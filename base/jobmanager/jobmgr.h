/*
 * NAME
 *      jobmgr - the job manager's process-wide job state and the routines its units share
 *
 * SYNOPSIS
 *      int32_t RunNextPlugin(JobMgrChildProcessO* child, int32_t succeeded);
 *      void    JobMgrFatalError(const char* text);
 *      void    JobMgrReportStatus(const char* text, int32_t status, int32_t final);
 *      int32_t JobMgrHarvestChild(MsgMessageO* message, void* cookie);
 *      int32_t JobMgrChannelDown(MsgMessageO* message, void* cookie);
 *      void    JobMgrJobKeepAliveAction(void* cookie);
 *      void    JobMgrRunCurrentPlugin(int32_t succeeded);
 *      int32_t JobMgrLoadJob(void);
 *      int32_t JobMgrInstallHandlers(void);
 *
 * DESCRIPTION
 *      One job phase per process: every item below lives for the whole run and is read and
 *      written only from the one wait loop (handlers and alarm callbacks). Objects held in
 *      the go* variables are owned references; goCurrentPlugin points into the plug-in list
 *      of goCurrentPhase, which the job description owns.
 *
 *      The units: hvjobmgr (start-up, handler table, end), jobmgrstate (this state and the
 *      keep-alive), jobmgrdbaccess
 *      (the task and the loading of the job), jobmgrutil (starting plug-ins and scripts,
 *      machine choice), jobmgrmsghandlers (plug-in results, deaths, abort and stop, the
 *      final status), jobmgrmedia (media requests and allocations brokered with the media
 *      manager), jobmgrbackup (backup contexts, segments, backup records, the index pull),
 *      jobmgrrequests (job data, selections, instance data and indexes for the plug-ins),
 *      jobmgrrecords (backup record queries, updates, migration, retirement, retention) and
 *      jobmgrmonitor (the job monitor screen, its monitor plug-ins, Abort and Stop).
 */
#ifndef HV_JOBMANAGER_JOBMGR_H
#define HV_JOBMANAGER_JOBMGR_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/stnz.h"
#include "jobs/jobrecord.h"
#include "messages/msgjobmgr.h"
#include "scheduler/scheddb.h"

#ifdef __cplusplus
extern "C" {
#endif

extern MsgAddressO* goRequester;        /* the scheduler that gave the task */
extern MsgAddressO* goMediaManager;     /* process 4 of this machine */
extern MsgAddressO* goSchedulerAddress; /* process 5 of this machine, made on first use */
extern SchedJobInstanceO* goJobInstance;
extern JobOwnerO* goJobOwner;
extern void* goExtraInstructions;
extern JobRecordO* goJobRecord;
extern JobDescriptionO* goJobDescription; /* inside goJobRecord */
extern PhaseDescriptionO* goCurrentPhase; /* inside goJobDescription */
extern ListNodeO* goCurrentPlugin;        /* node of goCurrentPhase's plug-in list, or null */
extern ListO* goChildren;                 /* JOBMGR_CHILD_PROCESS */
extern ListO* goChannels;                 /* MSG_ADDRESS of channels plug-ins spoke on */
extern ListO* goDeviceManagers;           /* JOBMGR_DEVICE_INFO of device managers allocations named */
extern ListO* goBackupsWritten;           /* OBJ_UNIQUE backup ids */
extern ListO* goSegmentList;              /* the last segment list, or null */
extern void* goSessionId;                 /* OBJ_UNIQUE of the job instance */
extern uint32_t glExitStatus;
extern uint32_t glExitFlags;
extern int32_t gbDiagnoseExitStatus;
extern int32_t gbAborting;
extern int32_t gbSchedulerGone; /* the scheduler that gave the task died */
extern int32_t glJobPriority;
extern int32_t glNextTaskId;
extern int32_t glKeepAliveSeconds;
extern char* gsJobTypeText;
extern char* gsPluginState;
extern char* gsFinalError;

/* User media rights, kept for media requests. */
extern int32_t gbAllMediaGroups;
extern ListO* goMediaGroups;
extern int32_t gbUnlimitedQuota;
extern int32_t glMediaQuotaGb;

/* jobmgrmsghandlers */
int32_t RunNextPlugin(JobMgrChildProcessO* child, int32_t succeeded);
void JobMgrFatalError(const char* text);
void JobMgrReportStatus(const char* text, int32_t status, int32_t final);
int32_t JobMgrHarvestChild(MsgMessageO* message, void* cookie);
int32_t JobMgrChannelDown(MsgMessageO* message, void* cookie);
int32_t JobMgrDisconnect(MsgMessageO* message, void* cookie);
int32_t JobMgrProcessDied(MsgMessageO* message, void* cookie);
int32_t JobMgrAbortJob(MsgMessageO* message, void* cookie);
int32_t JobMgrStopJob(MsgMessageO* message, void* cookie);
/* Sets glExitStatus, with the diagnostic record when asked for. */
void JobMgrSetExitStatus(uint32_t status, int32_t logId, const char* text);

/* jobmgrdbaccess */
int32_t JobMgrTaskHandler(MsgMessageO* message, void* cookie);
int32_t JobMgrLoadJob(void);

/* jobmgrutil */
void JobMgrRunCurrentPlugin(int32_t succeeded);
int32_t JobMgrRunScript(MsgMessageO* message, void* cookie);
int32_t JobMgrMachineUnreachable(MsgMessageO* message, void* cookie);
/* The child whose address is the source (a process address, or a channel to it), or null. */
JobMgrChildProcessO* JobMgrFindChild(const MsgAddressO* source);
void JobMgrRemoveChild(JobMgrChildProcessO* child);
/* Whether the name matches an entry of a "Local Clients" list (entries split at ','). */
int32_t JobMgrLocalClientsMatch(ListO* entries, const char* machine);
/* The items of one "Local Clients" entry, as the splitting rule reads them. */
ListO* JobMgrSplitClientList(const char* text);
void JobMgrSetText(char** variable, const char* text);

/* hvjobmgr */
int32_t JobMgrInstallHandlers(void);

/* jobmgrstate */
void JobMgrArmKeepAlive(void);
void JobMgrJobKeepAliveAction(void* cookie);
void JobMgrCancelKeepAlive(void);

/* jobmgrmedia: the broker between plug-ins and the media manager */
extern ListO* goMediaUsed; /* OBJ_UNIQUE media ids of the job's backup allocations, newest first */
int32_t JobMgrMediaRequest(MsgMessageO* message, void* cookie);
int32_t JobMgrMediaAllocation(MsgMessageO* message, void* cookie);
int32_t JobMgrBackupIdRequest(MsgMessageO* message, void* cookie);
int32_t JobMgrBackupIdResponse(MsgMessageO* message, void* cookie);
int32_t JobMgrTruncateStream(MsgMessageO* message, void* cookie);
int32_t JobMgrStreamTruncated(MsgMessageO* message, void* cookie);
int32_t JobMgrReturnSegmentList(MsgMessageO* message, void* cookie);
int32_t JobMgrSegmentList(MsgMessageO* message, void* cookie);
int32_t JobMgrIndexWritten(MsgMessageO* message, void* cookie);

/* jobmgrbackup: backup contexts, segments, backup records, the index pull */
extern ListO* goBackupContexts;                      /* JOBMGR_BACKUP_CONTEXT, registered ones */
extern JobMgrBackupContextO* goDefaultBackupContext; /* made on first use */
extern void* goRestoreOptions;                       /* PLG_SCREEN from the plug-in, or null */
extern int32_t gbIgnoreBadSegments;
JobMgrBackupContextO* JobMgrGetBackupContext(MsgMessageO* message);
JobMgrBackupContextO* JobMgrGetBackupContextById(const UniqueT* backupId);
/* A time "NUMBER UNIT" from now (server time), or 0 when absent, unknown or too far. */
int32_t RetirementTimeFromKey(StnzKeyT* key);
/* Removes every entry of the id from goBackupsWritten; whether one was removed. */
int32_t JobMgrRemoveBackup(const UniqueT* backupId);
/* The job's retention values, as the job options give them now. */
int32_t JobMgrRetirementTime(void);
int32_t JobMgrGenerationsValue(void);
int32_t JobMgrArchive(void);
int32_t JobMgrRegisterIndex(MsgMessageO* message, void* cookie);
int32_t JobMgrReleaseIndex(MsgMessageO* message, void* cookie);
int32_t JobMgrIncrementMediaAllocation(MsgMessageO* message, void* cookie);
int32_t JobMgrInformOnSegment(MsgMessageO* message, void* cookie);
int32_t JobMgrSegmentInfo(MsgMessageO* message, void* cookie);
int32_t JobMgrStreamFailed(MsgMessageO* message, void* cookie);
int32_t JobMgrStoreIndex(MsgMessageO* message, void* cookie);
int32_t JobMgrReplaceIndex(MsgMessageO* message, void* cookie);
int32_t JobMgrAddBackupRecord(MsgMessageO* message, void* cookie);
int32_t JobMgrGetIndexFromPlugin(MsgMessageO* message, void* cookie);
int32_t JobMgrIndexDetails(MsgMessageO* message, void* cookie);
int32_t JobMgrSetBackupTime(MsgMessageO* message, void* cookie);
int32_t JobMgrRestoreOptions(MsgMessageO* message, void* cookie);
int32_t JobMgrIgnoreBadSegments(MsgMessageO* message, void* cookie);

/* jobmgrrequests: job data, selections, instance data and indexes for the plug-ins */
extern int32_t glChangedJobId; /* a plug-in's JMGR_NEW_JOB_ID for later backup records, or 0 */
/* The backup id of the first backup node of the current plug-in's selection tree, or null. */
const UniqueT* JobMgrSelectedBackupId(void);
int32_t JobMgrSetPluginState(MsgMessageO* message, void* cookie);
int32_t JobMgrSelectionTree(MsgMessageO* message, void* cookie);
int32_t JobMgrPluginOptions(MsgMessageO* message, void* cookie);
int32_t JobMgrTargetClient(MsgMessageO* message, void* cookie);
int32_t JobMgrPolicyName(MsgMessageO* message, void* cookie);
int32_t JobMgrTitle(MsgMessageO* message, void* cookie);
int32_t JobMgrSessionId(MsgMessageO* message, void* cookie);
int32_t JobMgrInstructions(MsgMessageO* message, void* cookie);
int32_t JobMgrChangePlugin(MsgMessageO* message, void* cookie);
int32_t JobMgrFailStoppedJobs(MsgMessageO* message, void* cookie);
int32_t JobMgrRequestInstanceData(MsgMessageO* message, void* cookie);
int32_t JobMgrInstanceData(MsgMessageO* message, void* cookie);
int32_t JobMgrAddBackupId(MsgMessageO* message, void* cookie);
int32_t JobMgrBackupList(MsgMessageO* message, void* cookie);
int32_t JobMgrStreamsForBackup(MsgMessageO* message, void* cookie);
int32_t JobMgrBackupRecordReply(MsgMessageO* message, void* cookie);
int32_t JobMgrIndexXferRequest(MsgMessageO* message, void* cookie);
int32_t JobMgrBackupFileReturn(MsgMessageO* message, void* cookie);
int32_t JobMgrIncrIndexRequest(MsgMessageO* message, void* cookie);
int32_t JobMgrIncrInfoRequest(MsgMessageO* message, void* cookie);
int32_t JobMgrIncrIndexInfo(MsgMessageO* message, void* cookie);

/* jobmgrrecords: backup record queries, updates, migration and retirement */
int32_t JobMgrReturnBackupRecord(MsgMessageO* message, void* cookie);
int32_t JobMgrUpdateBackupRecord(MsgMessageO* message, void* cookie);
int32_t JobMgrBackupRecordUpdated(MsgMessageO* message, void* cookie);
/* The scheduler's instance data for a migrating update: the update goes to the media manager. */
void JobMgrContinueMigration(struct MedMgrUpdateBackupRecordO* update, void* data);
int32_t JobMgrRetireSession(MsgMessageO* message, void* cookie);
int32_t JobMgrSessionRetired(MsgMessageO* message, void* cookie);
int32_t JobMgrRetireBackup(MsgMessageO* message, void* cookie);
int32_t JobMgrBackupRetired(MsgMessageO* message, void* cookie);
int32_t JobMgrRetireTime(MsgMessageO* message, void* cookie);
int32_t JobMgrGenerations(MsgMessageO* message, void* cookie);
int32_t JobMgrIsArchive(MsgMessageO* message, void* cookie);
int32_t JobMgrSetArchive(MsgMessageO* message, void* cookie);

/* jobmgrmonitor: the job monitor screen for GUIs */
#define JOB_IS_STOPPABLE 1558 /* user tag of a plug-in options item: 1 when the job may be stopped */
extern ListO* goMonitors;     /* MSG_ADDRESS of the GUIs watching, null before the first */
extern struct PlgScreenO* goProgressScreen;
extern int32_t glNextMonitorTaskId;
extern int32_t glMonitorRefreshRate;
int32_t JobMgrGetJobProgress(MsgMessageO* message, void* cookie);
int32_t JobMgrProgressScreen(MsgMessageO* message, void* cookie);
int32_t JobMgrProgressUpdate(MsgMessageO* message, void* cookie);
int32_t JobMgrScreenCallback(MsgMessageO* message, void* cookie);
/* Starts the monitor plug-in for the running child at the address. */
void JobMgrStartMonitor(MsgAddressO* watched);
/* The status label with gsPluginState, to every GUI watching. */
void JobMgrSendStatusUpdate(void);
/* At exit: the final status and a closing OK to every GUI; the screen is released. */
void JobMgrSendFinalUpdates(void);
int32_t JobMgrGuisMonitoring(void);

#ifdef __cplusplus
}

#include "core/memory.h"
#include "core/objbase.h"

/* jobMgrMake - a new object of the kind in the default pool, or null */
template <typename T> T* jobMgrMake(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}
#endif

#endif
