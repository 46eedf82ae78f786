/*
 * NAME
 *      msgjobmgr - bodies the job manager exchanges with its plug-ins and keeps for them
 *
 * DESCRIPTION
 *      The job manager's own records and the bodies its plug-ins send it that no other
 *      header defines. The job instance itself is SchedJobInstanceO (scheduler/scheddb.h),
 *      the exit status JmgrReturnExitStatusO (plugin/plgjobmgr.h), the status report and
 *      the job fetch jobstatus.h and jobfetch.h.
 *
 *      KIND                           FORMAT              BODY
 *      JOBMGR_CHILD_PROCESS           i;o;b;b;            JobMgrChildProcessO
 *      JOB_INSTANCE_V2                i;i;i;o;b;s;s;o;    JobInstanceV2O
 *      JMGR_RUN_SCRIPT                s;s;b;              JmgrRunScriptO
 *      JMGR_SCRIPT_INFO               o;o;o;              JmgrScriptInfoO
 *      JOB_SPAWN_ON_SELECTED_CLIENT   i;                  JobSpawnValueO (the screen item's tag)
 *      JOB_SPAWN_ON_SERVER            i;                  JobSpawnValueO (1: on the server)
 *      JOB_SPAWN_ALTERNATE_INTERFACE  i;                  JobSpawnValueO (the interface type)
 *      JOB_SPAWN_ALTERNATE_PROCESS    s;                  JobSpawnProcessO (the service name)
 *      JOBMGR_DEVICE_INFO             u;o;                JobMgrDeviceInfoO
 *      JOBMGR_BACKUP_CONTEXT          u;o;o;i;o;o;o;o;b;b;b;b;i;s;  JobMgrBackupContextO
 *      PLUGIN_MONITOR                 o;i;i;i;            JobMgrPluginMonitorO
 *      JMGR_GET_JOB_PROGRESS_REQUEST  i;                  JmgrGetJobProgressRequestO (a GUI's
 *                                                         JMGR_GET_JOB_PROGRESS_MSG)
 */
#ifndef HV_MESSAGES_MSGJOBMGR_H
#define HV_MESSAGES_MSGJOBMGR_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/unique.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One process the job manager started (a plug-in, a script or a progress monitor). */
typedef struct JobMgrChildProcessO {
    int32_t taskId;       /* i: the task id given with its task or connection */
    MsgAddressO* address; /* o: set by the task answer or the connection */
    int32_t finished;     /* b: its exit status was handled, or it was told to stop */
    int32_t monitor;      /* b: a progress-monitor plug-in */
} JobMgrChildProcessO;

/* The task data of the script plug-in: the JOB_INSTANCE fields, then the job's client and title. */
typedef struct JobInstanceV2O {
    int32_t jobId;    /* i */
    int32_t phase;    /* i: phase word */
    int32_t instance; /* i */
    void* sessionId;  /* o: OBJ_UNIQUE */
    int32_t flag;     /* b: the previous plug-in succeeded */
    char* client;     /* s */
    char* title;      /* s */
    void* reserved;   /* o: null */
} JobInstanceV2O;

/* JMGR_RUN_SCRIPT_MSG (1541): a running plug-in asks for a script. */
typedef struct JmgrRunScriptO {
    char* script;    /* s: the script's name */
    char* arguments; /* s */
    int32_t flag;    /* b: handed on as the job instance's flag */
} JmgrRunScriptO;

/* What the job manager keeps while a script runs for a plug-in. */
typedef struct JmgrScriptInfoO {
    MsgAddressO* requester;     /* o: the plug-in that asked */
    JobMgrChildProcessO* child; /* o: the script plug-in */
    JmgrRunScriptO* request;    /* o */
} JmgrScriptInfoO;

/* Extensions in the user data of a plug-in's options screen. */
typedef struct JobSpawnValueO {
    int32_t value; /* i */
} JobSpawnValueO;

typedef struct JobSpawnProcessO {
    char* service; /* s */
} JobSpawnProcessO;

/* DUPLICATION_TARGET_EXTENSION "b;b;s;o;", among the extensions of a phase's plug-in list. */
typedef struct DuplicationTargetExtensionO {
    int32_t onServer;         /* b */
    int32_t onOriginalClient; /* b */
    char* client;             /* s: the selected client */
    void* reserved;           /* o */
} DuplicationTargetExtensionO;

/* JOBMGR_DEVICE_INFO "u;o;": a device manager an allocation of this job named. */
typedef struct JobMgrDeviceInfoO {
    UniqueT mediaId;      /* u: the media's id in the device tree (the allocation's field 11) */
    MsgAddressO* address; /* o: the device manager */
} JobMgrDeviceInfoO;

/* JOBMGR_BACKUP_CONTEXT "u;o;o;i;o;o;o;o;b;b;b;b;i;s;": one backup being written. */
typedef struct JobMgrBackupContextO {
    UniqueT backupId;       /* u */
    MsgAddressO* plugin;    /* o: replies and file transfers go there */
    void* unused;           /* o */
    int32_t expected;       /* i: media allocations and segment waits announced */
    ListO* segments;        /* o: MEDMGR_SEGMENT_INFO confirmed and counted */
    ListO* pending;         /* o: MEDMGR_SEGMENT_INFO confirmed, not yet claimed */
    void* storeIndex;       /* o: the plug-in's JMGR_STORE_INDEX */
    void* record;           /* o: the MEDMGR_BACKUP_RECORD sent */
    int32_t isDefault;      /* b */
    int32_t counting;       /* b: set by the first JMGR_INCREMENT_MEDIA_ALLOCATION_MSG */
    int32_t deferred;       /* b: the record waits for the segment count */
    int32_t storeRequested; /* b */
    int32_t backupTime;     /* i: -1 when not set */
    char* serverIndexPath;  /* s: where the index is stored on the server */
} JobMgrBackupContextO;

/* INDEX_CONTEXT "o;s;s;o;i;o;": an index request on its way to the media manager and back,
 * carried there as a cookie. */
typedef struct JobMgrIndexContextO {
    MsgAddressO* plugin; /* o: the plug-in that asked */
    char* destination;   /* s: the file on the plug-in's side */
    char* setName;       /* s */
    ListO* streamMap;    /* o: of the backup found */
    int32_t mode;        /* i: JOBMGR_INDEX_MODE_* */
    void* echo;          /* o: the plug-in's, returned in the reply */
} JobMgrIndexContextO;

enum { JOBMGR_INDEX_MODE_INCREMENTAL = 0, JOBMGR_INDEX_MODE_RESTORE_LATEST = 1, JOBMGR_INDEX_MODE_INFO = 2 };

/* REPP_MAKE_REPORT_ARGS "o;s;o;o;": the instructions of a report or condition-check plug-in. */
typedef struct ReppMakeReportArgsO {
    void* extension; /* o: REPORT_JOB_EXTENSION */
    char* title;     /* s */
    void* runArgs;   /* o: the scheduler's extra instructions, or null */
    void* reserved;  /* o */
} ReppMakeReportArgsO;

/* The extension items of JMGR_CHANGE_PLUGIN's list. */
typedef struct JmgrNewSelectionSetNameO { /* JMGR_NEW_SELECTION_SET_NAME "s;o;" */
    char* name;
    void* reserved;
} JmgrNewSelectionSetNameO;

typedef struct JmgrNewJobIdO { /* JMGR_NEW_JOB_ID "i;o;" */
    int32_t jobId;
    void* reserved;
} JmgrNewJobIdO;

typedef struct JmgrNewClientNameO { /* JMGR_NEW_CLIENT_NAME "s;o;" */
    char* client;
    void* reserved;
} JmgrNewClientNameO;

/* PLUGIN_MONITOR "o;i;i;i;": the plug-in to monitor, the screen item ids the monitor may use
 * and its refresh */
/* JMGR_GET_JOB_PROGRESS_REQUEST "i;": a GUI asks for the monitor screen. */
typedef struct JmgrGetJobProgressRequestO {
    int32_t refresh; /* i: the refresh interval in ms */
} JmgrGetJobProgressRequestO;

typedef struct JobMgrPluginMonitorO {
    MsgAddressO* watched; /* o: the plug-in to watch */
    int32_t lowest;       /* i: the first screen item id to use */
    int32_t highest;      /* i: the last one */
    int32_t refresh;      /* i: milliseconds */
} JobMgrPluginMonitorO;

#ifdef __cplusplus
}
#endif

#endif
