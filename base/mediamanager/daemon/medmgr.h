/*
 * NAME
 *      medmgr - the media manager daemon: start-up, mediamgr.cfg, the main loop, the task
 *      handler, the dispatcher and the loss of peers
 *
 * SYNOPSIS
 *      int     MedMgrMain(int argc, char** argv);
 *      void    MedMgrReadConfig(void);
 *      int32_t MedMgrInitialize(void);
 *      int32_t MedMgrLoadSystemState(void);
 *      int32_t MedMgrHandleTaskMsg(MsgMessageO* message);
 *      void    MedMgrSetNextEvent(TimeTimeoutO* timeout, const char* reason);
 *      void    MedMgrMainLoopPass(void);
 *      void    MedMgrDispatchMessage(MsgMessageO* message);
 *      ...
 *
 * DESCRIPTION
 *      One process per server, process 4. medmgr.cpp holds the program entry, the reading
 *      of mediamgr.cfg, the start-up, the main loop, the task handler and the remembered
 *      lives of cleaning media; medmgrdispatch.cpp the dispatcher and the handlers of lost
 *      channels, dead processes and machines. The daemon-wide state below is created at
 *      start-up and lives until the process ends; message handlers never process the
 *      request queue themselves, they set the state-change flag or lower the next event.
 *
 *      mediamgr.cfg is reloaded when its modification time moves on; while it is missing
 *      the defaults are applied once, and again only when the file appears, so that an
 *      idle loop sleeps until its next event.
 *
 * DIAGNOSTICS
 *      Started with other than one argument the program writes "hvmedmgr: should only be
 *      started by Halvoren" to standard error and ends with 1.
 */
#ifndef HV_MEDIAMANAGER_MEDMGR_H
#define HV_MEDIAMANAGER_MEDMGR_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/objmap.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "core/unique.h"
#include "mediamanager/mediamgr.h"
#include "messages/coreplg.h"
#include "messages/plgaction.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Label formats of the "Label Format" key. */
enum { MEDMGR_LABEL_FORMAT_CPIO = 0, MEDMGR_LABEL_FORMAT_MTF = 1 };

/* The settings of mediamgr.cfg (and monitor.cfg "Memory Usage"). */
typedef struct MedMgrConfigT {
    int32_t sessionReleaseTimeout;    /* Drives: seconds */
    int32_t checkForEod;              /* Drives */
    int32_t noPreventAllow;           /* Drives: "Do not issue Prevent/Allow commands" */
    int32_t checkSerialNumbers;       /* Drives */
    int32_t compressIndexes;          /* Defaults: days */
    int32_t compressIndexesScan;      /* Defaults: hours */
    int32_t labelWithBarcode;         /* Defaults */
    int32_t reasonsLimit;             /* Defaults */
    int32_t driveRetryInterval;       /* Defaults: seconds */
    int32_t labelFormat;              /* Defaults: MEDMGR_LABEL_FORMAT_* */
    int32_t readPriority;             /* Defaults */
    int32_t readPriorityBoost;        /* Defaults */
    int32_t writePriority;            /* Defaults */
    int32_t writePriorityBoost;       /* Defaults */
    int32_t labelPriority;            /* Defaults */
    int32_t blankPriority;            /* Defaults */
    int32_t scanPriority;             /* Defaults */
    int32_t expiredReadOnlyWritable;  /* Defaults: "Mark expired RO media as writable" */
    int32_t vdlPriorityOnRestore;     /* Defaults */
    int32_t nonVdlPriorityOnRestore;  /* Defaults */
    int32_t bulkBlankTimeout;         /* Default */
    int32_t bulkLabelTimeout;         /* Default */
    int32_t compressScanInMinutes;    /* Testing */
    int32_t compressInMinutes;        /* Testing */
    int32_t minimumLife;              /* Scanning: seconds */
    int32_t retireInterval;           /* Scanning: held in seconds */
    int32_t availableDrivesOnly;      /* Media Requests */
    int32_t availableMediaOnly;       /* Media Requests */
    int32_t fallbackScanPeriod;       /* Timeout: seconds */
    int32_t cacheMediaData;           /* Performance */
    int32_t disableGuiStrings;        /* Performance */
    int32_t doNotShowAvailableDrives; /* Performance */
    int32_t displayCandidateTree;     /* Debug */
    int32_t displayDeviceTree;        /* Debug */
    int32_t memoryUsage;              /* monitor.cfg "Memory Usage" */
} MedMgrConfigT;

/* MEDMGR_CLEAN_LIVES "o;o;" and MEDMGR_CLEAN_SLOT_LIFE "u;i;s;i;o;" */
typedef struct MedMgrCleanLivesO {
    ListO* entries; /* o: MEDMGR_CLEAN_SLOT_LIFE */
    void* spare;    /* o: null */
} MedMgrCleanLivesO;

typedef struct MedMgrCleanSlotLifeO {
    UniqueT uItemId;  /* u: the library; zero for an entry by name */
    int32_t lNumber;  /* i: the slot; 0 for an entry by name */
    char* pszName;    /* s: the cleaning media's barcode; empty for an entry by slot */
    int32_t lLives;   /* i: lives left */
    void* oExtension; /* o: null */
} MedMgrCleanSlotLifeO;

/* MEDMGR_REQUEST: the entry of the request queue, as far as the batch engine reads it. */
typedef struct MedMgrRequestO {
    UniqueT session;        /* u */
    int32_t requestId;      /* i */
    int32_t batchId;        /* i: the batch working on it; 0 none */
    int32_t status;         /* i: 1 Queued, 2 In Progress, ... 11 on hold */
    MsgAddressO* requester; /* o */
    void* details;          /* o */
    int32_t logged;         /* b */
    int32_t abortPending;   /* b */
    void* drive;            /* o */
    int32_t word10;         /* i */
    int32_t kind;           /* i: 0 to 6 */
    void* barred;           /* o */
    int32_t priority;       /* i */
    int32_t userId;         /* i */
    void* statistics;       /* o */
    int32_t received;       /* i */
    int32_t word17;         /* i */
    int32_t word18;         /* i */
    int32_t expiry;         /* i */
    int32_t reschedule;     /* i */
} MedMgrRequestO;

/* PLUGIN_DO_ACTION as the dispatcher reads it. */
typedef PluginDoActionO MedMgrDoActionO;

/* CORE_COMPRESSOR_STARTED "b;i;o;": the core plug-in's answer, its task id the batch's */
typedef CoreCompressorStartedO MedMgrCompressorStartedO;

/* ---- Daemon-wide state ---- */
extern MedMgrConfigT gtMedMgrConfig;
extern int32_t gbMedMgrStateChange;   /* the next pass looks at the request queue */
extern int32_t gbMedMgrStop;          /* the loop ends after the pass */
extern int32_t glMedMgrRequestCookie; /* the media request cookie */
extern int32_t gbMedMgrDatabaseBusy;  /* a database restore or backup runs */
extern ListO* goMedMgrRequestQueue;   /* MEDMGR_REQUEST in priority order */
extern ObjMapO* goMedMgrCallbacks;    /* MEDMGR_CALLBACK waiting for a GUI answer, by channel id */
extern MsgAddressO* goMedMgrAuditor;  /* the channel to the auditor */

void MedMgrStateChange(const char* reason);
void MedMgrTreeChanged(void);     /* the tree refresh cookie moves on */
void MedMgrRequestsChanged(void); /* the media request cookie moves on */

/* ---- Start-up, configuration and the loop ---- */
int MedMgrMain(int argc, char** argv);
void MedMgrReadConfig(void);
void MedMgrResetConfigStamp(void);
int32_t MedMgrInitialize(void);
int32_t MedMgrLoadSystemState(void);
int32_t MedMgrRegisterKinds(void);
int32_t MedMgrHandleTaskMsg(MsgMessageO* message);
void MedMgrSetNextEvent(TimeTimeoutO* timeout, const char* reason);
TimeTimeoutO* MedMgrNextEvent(void); /* borrowed */
void MedMgrMainLoopPass(void);

/* ---- Remembered lives of cleaning media ---- */
void MedMgrCleaningLivesFindBySlot(int32_t* lives, const UniqueT* library, int32_t slot);
void MedMgrCleaningLivesFindByName(int32_t* lives, const char* name);
void MedMgrCleaningLivesSetBySlot(const UniqueT* library, int32_t slot, int32_t lives);
void MedMgrCleaningLivesSetByName(const char* name, int32_t lives);

/* ---- Dispatch and the loss of peers ---- */
void MedMgrDispatchMessage(MsgMessageO* message);
void MedMgrHandleChannelDownMsg(MsgMessageO* message);
void MedMgrHandleProcessDiedMsg(MsgMessageO* message);
void MedMgrHandleMachineDownMsg(MsgMessageO* message);
void MedMgrHandleTaskReturnMsg(MsgMessageO* message);
int32_t MedMgrReleaseBaySessionLock(void* address, TreeNodeO* bay);
int32_t MedMgrDeviceGoneDown(void* address, TreeNodeO* device);
int32_t MedMgrMachineDeviceGoneDown(void* machine, TreeNodeO* device);

#ifdef __cplusplus
}
#endif

#endif
