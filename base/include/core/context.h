/*
 * NAME
 *      context - per-process context record and module start-up
 *
 * SYNOPSIS
 *      int32_t ContextInitialize(void);
 *      int32_t ContextInitializeThread(void);
 *      void    ContextReleaseThread(void);
 *      void    ContextResetThread(void);
 *
 * DESCRIPTION
 *      Every process calls ContextInitialize before anything else of the core library.
 *      It brings the 27 core modules up in their fixed order (printing the step code of
 *      the first that refuses) and then builds the thread state of every module in the
 *      context record gtHvContext. ContextReleaseThread tears the thread state down in the
 *      exact reverse order, tracing last.
 *
 *      The record is grouped by owning module; no module touches another module's group
 *      except through that module's functions. The record is ours in memory (pointers are
 *      8 bytes); nothing copies it to disk or onto the wire.
 *
 *      The process is single-threaded: the record and the flags are plain words.
 */
#ifndef HV_CORE_CONTEXT_H
#define HV_CORE_CONTEXT_H

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct TraceBufferT;
struct TraceEntryT;

/* Size of the plug-in data area, zero-filled, owned by the libraries above the core. */
#define CONTEXT_PLUGIN_DATA_SIZE 416

typedef int32_t (*TraceCallbackT)(const struct TraceEntryT* entry, int32_t length, int32_t arg);

typedef struct ContextDataChannelsT {
    void* channels; /* list of the process's open data channels */
} ContextDataChannelsT;

typedef struct ContextLocaleT {
    char* locale;           /* current locale name, owned; null when none */
    struct MapO* catalogue; /* catalogue cache (locale.h), owned; null when none is loaded */
    int32_t leadByteState;  /* double-byte lead-byte handling on (1) or off (0) */
} ContextLocaleT;

typedef struct ContextLoggingT {
    char* logClass;      /* class set by LogSetClass */
    void* logLocale;     /* locale of log texts */
    void* daemonAddress; /* address of the log daemon */
    int32_t logLocally;  /* write to the direct-log file */
    int32_t logToSelf;
    void* formatMap; /* cached message formats */
    void* sendCallback;
} ContextLoggingT;

typedef struct ContextMemoryT {
    int32_t inUse;           /* blocks in use */
    int32_t peak;            /* peak of blocks in use */
    int32_t allocations;     /* allocations made, never decreases */
    int32_t logCapacity;     /* slots in the allocation log */
    struct MemLogSlotT* log; /* allocation log: (address, size), address 0 = empty */
} ContextMemoryT;

typedef struct ContextNetT {
    int32_t handOverSequence; /* sequence counter of socket hand-overs */
} ContextNetT;

typedef struct ContextObjectsT {
    int32_t inUse;                      /* objects in use */
    int32_t peak;                       /* peak of objects in use */
    int32_t created;                    /* objects created, never decreases */
    int32_t logCapacity;                /* slots in the object log */
    struct ObjLogSlotT* log;            /* object log: (object, magic), object 0 = empty */
    int32_t monitorOn;                  /* object monitor switched on */
    int32_t monitorInterval;            /* seconds between reports */
    int64_t monitorNext;                /* time (seconds) the next report is due */
    struct ObjCountsT* monitorBaseline; /* counts the reports compare against */
    int32_t monitorLevel;               /* trace level of the reports */
} ContextObjectsT;

typedef struct ContextSetFromTagsT {
    void* stepper; /* object that ObjSetFromTagsStepperInternal sets (not owned here) */
} ContextSetFromTagsT;

typedef struct ContextStringsT {
    char* tokenPosition;    /* tokeniser position; null when no tokenisation is in progress */
    int32_t tokenDelimiter; /* the delimiter character the tokeniser cut (may be double-byte) */
    char numberBuffer[20];  /* integers formatted in place */
} ContextStringsT;

typedef struct ContextSystemT {
    char* ownedString; /* freed when the thread is released */
} ContextSystemT;

typedef struct ContextTimeT {
    struct tm localTime; /* the system library's local breakdown that TimeLocalTime last made */
} ContextTimeT;

typedef struct ContextTimersT {
    void* alarms;  /* alarm list */
    void* timeout; /* time-out record */
} ContextTimersT;

typedef struct ContextTracingT {
    TraceCallbackT callback;
    int32_t suppressed;          /* tracing suppressed */
    struct TraceBufferT* buffer; /* active buffer */
    char* entries;               /* its entry area */
    int32_t nextSequence;        /* 1 after a buffer is set, -1 with none */
    struct TraceBufferT* privateBuffer;
    uint32_t dumpCounter;   /* number of the last dump file name tried; the first is 1 */
    int32_t linesWritten;   /* lines written to the current trace file */
    int32_t linesPerFile;   /* 0 = no rotation */
    int32_t filesToKeep;    /* 0 = keep all */
    int32_t fileCounter;    /* number of the next file */
    char* filePattern;      /* owned (malloc): trace directory, "/" and the caller's name */
    int32_t numberAt;       /* where the file number goes into the pattern, -1 = not numbered */
    char* fileName;         /* owned (malloc), pattern size + 11 bytes */
    int32_t useServerTime;  /* stamp entries with the server-synchronised time */
    int32_t fileDescriptor; /* -1 = none */
} ContextTracingT;

typedef struct ContextUniqueT {
    char text[80]; /* text of the last id formatted */
} ContextUniqueT;

typedef struct ContextProcessT {
    int32_t processId;               /* system process id; 0 = none given yet */
    void* progressBuffer;            /* this process's progress buffer in shared memory, or null */
    int32_t startedOutside;          /* not started by the process manager */
    void* cleanupRoutines;           /* LIST of PROC_CLEANUP, newest first */
    char* titleAddress;              /* where the displayed title is written (the slot), or null */
    char* name;                      /* pool string, or null */
    void* processTable;              /* the process table, attached read-only (viewers), or null */
    struct ObjCountsT* objectCounts; /* object counts at the end of start-up, owned */
    struct ShmSlotT* slot;           /* details address: where memory and object counters go */
    void* shmAddress;                /* base of the process manager's block, or null */
    int32_t cleanupCount;            /* calls of ProcCleanup so far */
    void* serverTimeArea;            /* the time area in shared memory, or null */
    int32_t newStyleTasks;           /* the process expects new-style tasks */
    int32_t proxy;                   /* proxy flag (start-up tag 12) */
    char* traceBaseName;             /* pool string, or null */
    char title[80];                  /* the title as set, without extension */
    void* titleExtension;            /* PROC_TITLE_EXTENSION, one reference, or null */
    void* taskContext;
    void* contextObjects; /* list of context objects, one per kind */
} ContextProcessT;

typedef struct ContextMessagesT {
    void* connection;  /* MSG_CHANNEL of the connection to the communications manager, or null */
    void* receiveList; /* LIST of MSG_PACKET: the receive queue, oldest first */
    int32_t lastError;
    void* localAddress; /* MSG_ADDRESS of this process */
    void* channels;     /* OBJ_MAP of MSG_CHANNEL keyed by channel id */
    void* masterMask;   /* NetSelectMask of all the process's sockets (read, write, exception) */
    void* resultMask;   /* NetSelectMask that the last select filled */
    void* nameMap;
    char unknownTypeName[80]; /* "Unknown message type %ld" as MsgNameWithBuffer last made it */
    int32_t quickExit;
    void* handlers; /* LIST of MSG_HANDLER_ENTRY, called after each select in list order */
    int32_t severalNdmpChannels;
    int32_t ipcConnected;    /* 1 once MsgIpcConnect succeeded */
    void* notifyOnDeathList; /* LIST of MSG_ADDRESS on other machines whose death we must learn */
    void* pendingTasks;      /* LIST of PMGR_GIVE_SERVICE_A_TASK_RETURN prepared for lost machines */
    void* connectingList;    /* LIST of channel connections in progress */
    void* lingerList;        /* LIST of MSG_CHANNEL closing down */
    int32_t channelCounter;  /* last channel id given out */
} ContextMessagesT;

typedef struct ContextSharedMemoryT {
    void* segments; /* segments that the process created */
} ContextSharedMemoryT;

typedef struct ContextWaitT {
    void* handlers;         /* LIST of MSG_WAIT_HANDLER, newest first */
    int32_t removalPending; /* some registration carries the removed mark */
    int32_t depth;          /* handler dispatches in progress */
    int32_t defaultsDisabled;
    int32_t keepUnhandled;
    void* firedAlarms; /* LIST of TIMER_CALLBACK queued by the timer and not yet run, oldest first */
} ContextWaitT;

typedef struct HvContextT {
    ContextDataChannelsT dataChannels;
    ContextLocaleT locale;
    ContextLoggingT logging;
    ContextMemoryT memory;
    ContextNetT net;
    ContextObjectsT objects;
    ContextSetFromTagsT setFromTags;
    ContextStringsT strings;
    ContextSystemT system;
    ContextTimeT time;
    ContextTimersT timers;
    ContextTracingT tracing;
    ContextUniqueT unique;
    ContextProcessT process;
    ContextMessagesT messages;
    ContextSharedMemoryT sharedMemory;
    void* pluginData;
    ContextWaitT wait;
    intptr_t threadData;
} HvContextT;

extern HvContextT gtHvContext;

int32_t ContextInitialize(void);
int32_t ContextInitializeThread(void);
void ContextReleaseThread(void);
void ContextResetThread(void);

HvContextT* ContextGet(void);
void ContextSet(HvContextT* context);

int32_t ContextIsInitialized(void);
int32_t ContextThreadIsInitialized(void);
int32_t ContextValid(void);
int32_t ContextMultipleContextsAllowed(void);
int32_t ContextIsThreaded(void);
int32_t ContextHasMultipleContexts(void);
int32_t ContextHasMultipleThreads(void);
int32_t ContextIsMultiThreaded(void);
int32_t ContextAllowMultipleContexts(void);
int32_t ContextAllowThreading(void);

void* ContextGetPluginData(void);
int32_t ContextSetThreadData(intptr_t value);
intptr_t ContextGetThreadData(void);

/* Context objects: at most one object of each kind. */
int32_t ContextSetContextObject(void* object);
int32_t ContextGetContextObject(void** out, uint32_t kind);

#ifdef __cplusplus
}
#endif

#endif
