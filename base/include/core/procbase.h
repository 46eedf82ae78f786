/*
 * NAME
 *      procbase - process identity, status, titles, clean-up and the crash switch
 *
 * SYNOPSIS
 *      int32_t ProcInitializeTags(int32_t first, ...);
 *      int32_t ProcInitialize(const char* idText, int32_t waitsForTask);
 *      int32_t ProcGetId(void);
 *      int32_t ProcSendStatus(int32_t state);
 *      void    ProcSetTitle(const char* title);
 *      int32_t ProcAddCleanupRoutine(ProcCleanupRoutineT routine, void* argument);
 *      void    ProcCleanup(int32_t exitCode);
 *      void    ProcCrash(int32_t force);
 *
 * DESCRIPTION
 *      ProcInitializeTags makes the caller a member of its machine's process family: it
 *      brings the context up, learns the system process id from the id text (the process
 *      manager passes it as the program's one argument), connects to the communications
 *      manager, sends its initial status (PMGR_PROCESS_INITIAL_STATUS_MSG) to the process
 *      manager and waits for PMGR_ATTACH_TO_SHM_MSG, which names its slot in the process
 *      manager's shared-memory block. Messages that arrive before the attach message are
 *      held back and received first, in order, once the start-up is over. The tag list
 *      opens with -2 and ends with -1 (PROC_TAG_* below); an unknown tag fails at once.
 *
 *      The title is written into the slot, where process viewers read it. Clean-up
 *      routines run newest first as routine(argument, exit code) when the process
 *      releases. ProcCleanup is the one way out: it runs once (a second call returns at
 *      once), reports "Exiting" (or "Restart Service" for -1), releases every module and,
 *      in a single-context process, exits with status 0 for code 0 and 1 otherwise.
 *
 *      SIGTERM in a process started by the process manager only marks the termination as
 *      pending (ProcTerminationPending); the wait loop then calls ProcCleanup, so no
 *      clean-up ever runs inside a signal handler.
 *
 *      ProcCrash is called on states that must not occur. It does nothing unless force is
 *      set or crashing is switched on ([Trace] "Do Crash" in configure.cfg); then it traces
 *      "Crash program" and sends SIGSEGV to its own process.
 *
 *      KIND                         MAGIC       FORMAT            BODY (ours, 64-bit)
 *      PMGR_PROCESS_STATUS          0xcf000026  I;i;i;i;b;b;i;    PmgrProcessStatusO  32
 *      PMGR_PROCESS_INITIAL_STATUS  0xcf000025  o;i;o;            PmgrProcessInitialStatusO 24
 *      PMGR_ATTACH_TO_UNIX_SHM      0xcf00001f  i;i;i;i;i;        PmgrAttachToUnixShmO 20
 *      PMGR_START_OF_DAY_READY      0xcf000029  i;o;              PmgrStartOfDayReadyO 16
 *      PMGR_SET_LOCALE              0xcf000028  s;o;              PmgrSetLocaleO      16
 *      PROC_CLEANUP                 0xcf00002c  p;p;              ProcCleanupO        16
 *      PROC_TITLE_EXTENSION         0xcf00002e  s;s;              ProcTitleExtensionO 16
 *      MSG_CHILD_INITIALIZED        0xcf000017  i;i;              MsgChildInitializedO 8
 *
 * DIAGNOSTICS
 *      Start-up failures are traced at ALWAYS and release the process (code 1) before
 *      ProcInitializeTags returns 0.
 */
#ifndef HV_CORE_PROCBASE_H
#define HV_CORE_PROCBASE_H

#include <stdint.h>

#include "core/context.h"

#ifdef __cplusplus
extern "C" {
#endif

struct MsgPacketO;

/* Tags of ProcInitializeTags; the list opens with PROC_TAG_START and ends with PROC_TAG_END. */
#define PROC_TAG_START (-2)
#define PROC_TAG_END (-1)
#define PROC_TAG_TRACE_VALUE 0        /* integer, shown in the start-up trace only */
#define PROC_TAG_NEW_STYLE_TASKS 2    /* boolean */
#define PROC_TAG_WAITS_FOR_TASK 3     /* boolean: "Waiting for task" rather than "Busy" */
#define PROC_TAG_PROGRESS_BUFFER 4    /* boolean */
#define PROC_TAG_VIEWER 5             /* boolean: attach the process table read-only */
#define PROC_TAG_TRACE_FILE 6         /* text */
#define PROC_TAG_ID_TEXT 7            /* text: the system process id in decimal */
#define PROC_TAG_TITLE 9              /* text */
#define PROC_TAG_NAME 10              /* text */
#define PROC_TAG_TRACE_BASE_NAME 11   /* boolean: tag 6 is a base name */
#define PROC_TAG_PROXY 12             /* boolean */
#define PROC_TAG_FAIL 13              /* boolean: 1 makes the call fail */
#define PROC_TAG_PROCESS_TABLE_OUT 14 /* void**: the read-only process table */
#define PROC_TAG_SHM_BASE_OUT 15      /* void**: the shared-memory base */

/* Process states. */
#define PROC_STATE_UNKNOWN (-1)
#define PROC_STATE_CREATING 0
#define PROC_STATE_INITIALIZING 1
#define PROC_STATE_WAITING_FOR_TASK 2
#define PROC_STATE_BUSY 3
#define PROC_STATE_EXITING 4
#define PROC_STATE_ZOMBIE 5
#define PROC_STATE_RESTART_SERVICE 6

/* Start modes of the initial status. */
#define PROC_START_BY_PROCESS_MANAGER 0
#define PROC_START_OUTSIDE 1
#define PROC_START_OUTSIDE_MULTIPLE_CONTEXTS 7

/* Bit 0 of the initial status flags: the process expects new-style tasks. */
#define PROC_INITIAL_STATUS_NEW_STYLE_TASKS 0x1

/* ProcCleanup code for a quick exit. */
#define PROC_EXIT_QUICK (-2)
/* ProcRelease / ProcCleanup code that reports "Restart Service". */
#define PROC_EXIT_RESTART (-1)

#define PROC_TITLE_SIZE 80 /* the title buffer: 79 characters and the zero */

typedef void (*ProcCleanupRoutineT)(void* argument, int32_t exitCode);

/* PMGR_PROCESS_STATUS, format "I;i;i;i;b;b;i;". */
typedef struct PmgrProcessStatusO {
    int64_t reserved; /* I: not set here (0) */
    int32_t state;    /* i: process state, or the start mode in an initial status */
    int32_t osPid;    /* i: operating-system pid, initial status of an outside start only */
    int32_t threadId; /* i: ProcGetThreadId, start mode 7 only */
    int32_t progress; /* b: a progress buffer is wanted */
    int32_t viewer;   /* b: the process table is wanted as well */
    int32_t spare;    /* i: not set (0) */
} PmgrProcessStatusO;

/* PMGR_PROCESS_INITIAL_STATUS, format "o;i;o;". */
typedef struct PmgrProcessInitialStatusO {
    PmgrProcessStatusO* status; /* o: the status record */
    int32_t flags;              /* i: PROC_INITIAL_STATUS_* bits */
    void* spare;                /* o: null */
} PmgrProcessInitialStatusO;

/* PMGR_ATTACH_TO_UNIX_SHM, format "i;i;i;i;i;": the process manager's answer. */
typedef struct PmgrAttachToUnixShmO {
    int32_t shmId;          /* i: the block */
    int32_t tableShmId;     /* i: the process table (viewers) */
    int32_t slotOffset;     /* i: byte offset of this process's slot in the block */
    int32_t progressOffset; /* i: byte offset of its progress buffer, 0 = none */
    int32_t timeAreaOffset; /* i: byte offset of the time area */
} PmgrAttachToUnixShmO;

/* PMGR_START_OF_DAY_READY, format "i;o;". */
typedef struct PmgrStartOfDayReadyO {
    int32_t status; /* i */
    void* spare;    /* o: null */
} PmgrStartOfDayReadyO;

/* PMGR_SET_LOCALE, format "s;o;". */
typedef struct PmgrSetLocaleO {
    char* locale; /* s: locale name, owned */
    void* spare;  /* o: null */
} PmgrSetLocaleO;

/* PROC_CLEANUP, format "p;p;": a registered clean-up routine. */
typedef struct ProcCleanupO {
    ProcCleanupRoutineT routine; /* p */
    void* argument;              /* p */
} ProcCleanupO;

/* PROC_TITLE_EXTENSION, format "s;s;": texts put around the title. */
typedef struct ProcTitleExtensionO {
    char* prefix; /* s: owned, may be null or empty */
    char* suffix; /* s: owned, may be null or empty */
} ProcTitleExtensionO;

/* MSG_CHILD_INITIALIZED, format "i;i;": a child's word to the parent that waits for it. */
typedef struct MsgChildInitializedO {
    int32_t systemId; /* i: the child's system process id */
    int32_t osPid;    /* i: the child's operating-system pid */
} MsgChildInitializedO;

/* ---- Start-up ---- */
int32_t ProcInitializeTags(int32_t first, ...);
int32_t ProcInitialize(const char* idText, int32_t waitsForTask);
int32_t ProcInitializeWithTrace(const char* idText, int32_t waitsForTask, const char* traceFile,
                                int32_t value);
int32_t ProcInitializeWithProgress(const char* idText, int32_t waitsForTask, const char* traceFile,
                                   int32_t value);
int32_t ProcInitializeViewer(void** processTable, void** shmBase, const char* traceFile, int32_t value);
int32_t ProcInitializeThread(const char* traceFile, int32_t value);
int32_t ProcInitializeThreadWithProgress(const char* traceFile, int32_t value);

/* ---- Identity ---- */
int32_t ProcGetId(void);
int32_t ProcSetId(int32_t id);
int32_t ProcGetRealId(void);
int32_t ProcGetThreadId(void);
int32_t ProcSetName(const char* name);
const char* ProcName(void);
void ProcSetTitle(const char* title);
char* ProcTitle(void);
int32_t ProcSetTitleExtension(void* extension);
void ProcSetDetails(void* address);
int32_t ProcIsThreadedGui(void);

/* ---- Status ---- */
int32_t ProcSendStatus(int32_t state);
int32_t ProcSendSODReady(int32_t status);
const char* ProcProcessStateDescription(int32_t state);

/* ---- Clean-up and exit ---- */
int32_t ProcAddCleanupRoutine(ProcCleanupRoutineT routine, void* argument);
int32_t ProcRemoveCleanupRoutine(ProcCleanupRoutineT routine, void* argument);
void ProcRelease(int32_t exitCode);
void ProcCleanup(int32_t exitCode);
void ProcMemoryUsage(void);
/* 1 once SIGTERM arrived in a process whose SIGTERM means "clean up and exit"; the wait
 * loop checks it and calls ProcCleanup(0). */
int32_t ProcTerminationPending(void);

/* ---- Crash switch ---- */
void ProcCrash(int32_t force);
void ProcSetCrash(void);

/* ---- Operating-system helpers ---- */
int32_t ProcKill(int32_t pid);
int32_t ProcTerminate(int32_t pid);
int32_t ProcAlive(int32_t* pid, const char* what);

/* ---- Shared memory of the process manager ---- */
int32_t ProcAttachSharedMemory(struct MsgPacketO* packet, int32_t tableFlag);
void* ProcGetProgressBuffer(void);
void* ProcGetTarnTimeArea(void);
void* ProcShmAddress(int32_t offset);
/* Bytes of the attached block (0 when none): bounds for offsets read from it or about it. */
int64_t ProcShmSize(void);

/* ---- Module ---- */
int32_t ProcessInitialize(void);
int32_t ProcessInitializeThread(HvContextT* context);
void ProcessReleaseThread(HvContextT* context);

#ifdef __cplusplus
}
#endif

#endif
