/*
 * NAME
 *      pmgr.h - private interface between the files of the process manager (hvpmgr)
 *
 * SYNOPSIS
 *      pmgr.cpp        command line, start-up, main loop, the handler table, shutdown
 *      pmgrtable.cpp   process map, process handles, the shared-memory block, process ids,
 *                      progress buffers, semaphore registry
 *      pmgrsod.cpp     start-of-day list, its message filter, application.cfg, end of day
 *      pmgrspawn.cpp   starting processes, status reports, deaths, single-process requests
 *      pmgrtask.cpp    giving services tasks, remote security
 *      pmgrclient.cpp  client association, description, trace and memory requests, logging
 *                      to the servers
 *
 * DESCRIPTION
 *      One process, one thread. Every process the process manager knows, except itself, has
 *      one PmgrProcControlT record in the process map (pmgrtable.cpp), keyed by its system
 *      process id; the record owns its strings, lists and objects and is freed only through
 *      PmgrReleaseProcess. Handles (slots of the shared block) are numbered from 1; handle 1
 *      is the process manager itself.
 *
 *      Handlers have the wait loop's shape (MsgWaitHandlerT): they answer 0 when the message
 *      was dealt with, 1 to pass it on, 2 to end the process. The handler table in pmgr.cpp
 *      registers them all.
 *
 *      This header only ever grows: fields and functions are added, never changed.
 */
#ifndef HV_PROCESSMANAGER_PMGR_H
#define HV_PROCESSMANAGER_PMGR_H

#include <stdint.h>

#include <vector>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/shm.h"
#include "messages/datachannel.h"
#include "messages/pmgr.h"

extern "C" {

/* ---- Constants ---- */

#define PMGR_PROCESS_ID 1          /* the process manager's own system process id */
#define PMGR_CMGR_PROCESS_ID 2     /* communications manager */
#define PMGR_NMGR_PROCESS_ID 3     /* network manager */
#define PMGR_LAST_WELL_KNOWN_ID 99 /* ids up to this one are well-known */
#define PMGR_FIRST_COUNTER_ID 100  /* ids drawn from nextpid.dat run 100 .. 9999 */
#define PMGR_LAST_COUNTER_ID 9999
#define PMGR_SLOT_HEADER_SIZE 120 /* title, counters and trace ring header of a slot */
#define PMGR_HANDLE_SIZE SHM_TABLE_ENTRY_SIZE /* one entry of the process-handle table */

/* Process status codes a process reports (PMGR_PROCESS_STATUS state field). */
#define PMGR_STATUS_ALIVE 0
#define PMGR_STATUS_ADOPT 1
#define PMGR_STATUS_TASK_REQUIRED 2
#define PMGR_STATUS_ACTIVE 3
#define PMGR_STATUS_EXITING 4
#define PMGR_STATUS_RESTART 6
#define PMGR_STATUS_ADOPT_THREAD 7
#define PMGR_STATUS_CORE_UP 8 /* counts as up only while a core process is awaited */

/* Result codes of a start and error codes of a task answer. */
#define PMGR_OK 0
#define PMGR_ERR_SHUTTING_DOWN 2
#define PMGR_ERR_COOKIE 3
#define PMGR_ERR_PASSWORD 4
#define PMGR_ERR_BAD_ARGUMENTS 7
#define PMGR_ERR_NO_SLOT 12
#define PMGR_ERR_WELL_KNOWN_ACTIVE 13
#define PMGR_ERR_SPAWN_FAILED 14
#define PMGR_ERR_NO_PROGRAM_PATH 15

/* Interface type of start-of-day, application and restart tasks. */
#define PMGR_INTERFACE_START_OF_DAY 4

/* ---- Process record (private memory; the map owns it) ---- */

typedef struct PmgrProcControlT {
    MsgAddressO* address;               /* {local machine name, process id}, owned */
    int32_t processId;                  /* system process id */
    int32_t realPid;                    /* operating-system pid, 0 until known */
    int32_t adopted;                    /* 1: not started by this process manager */
    int32_t failedExit;                 /* 1: its exit status was not 0 */
    int32_t handle;                     /* handle number of its slot, 0 for none */
    char* name;                         /* process or service name (programs.cfg title), pool string */
    char* locale;                       /* locale to send when alive, or null; pool string */
    void* pendingTask;                  /* PMGR_TASK_EXT handed over at TASK_REQUIRED, one reference */
    ListO* registeredFiles;             /* OBJ_STRING paths deleted at its death */
    ListO* notifyList;                  /* MSG_ADDRESS told of its death */
    ListO* attachList;                  /* MSG_ADDRESS whose progress buffers it reads */
    int32_t progressReferences;         /* see pmgrtable.cpp */
    MsgMessageO* pendingRequestMessage; /* the PMGR_GIVE_SERVICE_A_TASK_MSG that started it */
    void* pendingRequest;               /* its PMGR_GIVE_SERVICE_A_TASK_EXT */
    void* reserved1;                    /* o: reserved */
    void* reserved2;                    /* p: reserved */
    int32_t cookieToReturn;             /* cookie handed back in the task answer */
    int32_t progressSlot;               /* 1-based progress slot number, 0 for none */
    int32_t threadContext;              /* 1: a thread context of a process with several */
    int32_t reserved3;                  /* i: reserved */
    ListO* semaphoreSets;               /* PMGR_REGISTER_UNIX_SEM bodies, created on first use */
} PmgrProcControlT;

/* ---- Process-manager globals (pmgr.cpp) ---- */

extern int32_t gbShutdown; /* orderly shutdown under way; never cleared */
extern int32_t gbFatal;    /* messaging failed: shut down without waiting; never cleared */

/* ---- pmgr.cpp: command line, start-up, main loop ---- */
int32_t PmgrInitialize(void);
int32_t PmgrMainLoop(void);
int32_t PmgrStartCoreProcess(const char* name);
int32_t PmgrWaitForCoreProcess(PmgrProcControlT* record);
int32_t PmgrShutdownRunning(void);
/* PmgrSetShutdown - sets the shutdown flag (with the trace of the main loop) */
void PmgrSetShutdown(const char* why);
/* PmgrMachineName - the local machine's name (never null) */
const char* PmgrMachineName(void);
/* PmgrMakeTaskContext - TASK_CONTEXT {machine, version, patch level} on a server, empty
 * elsewhere; one reference for the caller, or null */
void* PmgrMakeTaskContext(void);
/* PmgrMakeTask - PMGR_TASK_EXT {requester (referenced, may be null), interface type, task
 * data (referenced, may be null), task id 0, PmgrMakeTaskContext()}; null on failure */
PmgrTaskExtO* PmgrMakeTask(MsgAddressO* requester, int32_t interfaceType, void* taskData);
/* PmgrIsLocalSender - the message came from a process of this machine, not over a channel */
int32_t PmgrIsLocalSender(const MsgMessageO* message);
/* PmgrPollOnce - reap, wait up to the seconds for one message (handled by the table),
 * reap, look for dead adopted processes */
void PmgrPollOnce(int32_t seconds);

/* ---- pmgrtable.cpp: shared memory, handles, ids, the process map ---- */
int32_t PmgrInitSharedMem(void);
/* PmgrReleaseSharedMem - detaches and removes the block and the shared handle table */
void PmgrReleaseSharedMem(void);
int32_t PmgrGetFreeProcessSlot(void);
int32_t PmgrGetProcessId(const char* name);
/* PmgrAssignSlot - takes a free handle for the id and sets up handle and slot (title =
 * name); the handle number, or 0 when none is free */
int32_t PmgrAssignSlot(int32_t processId, const char* name);
/* PmgrFreeSlot - the handle's process id and real pid back to 0 */
void PmgrFreeSlot(int32_t handle);
/* PmgrSetState / PmgrGetState - the state word of the record's handle (a change is traced) */
void PmgrSetState(PmgrProcControlT* record, int32_t state);
int32_t PmgrGetState(const PmgrProcControlT* record);
void PmgrSetHandleRealPid(int32_t handle, int32_t realPid);
/* PmgrSlotTraceBuffer - the slot's trace ring header (for TraceDumpBuffer), or null */
void* PmgrSlotTraceBuffer(int32_t handle);
/* PmgrAssignProgressSlot - a free progress buffer: slot number (1-based), 0 when none */
int32_t PmgrAssignProgressSlot(void);
int32_t PmgrProgressOffset(int32_t slot);
void PmgrReleaseProgressSlot(int32_t slot);
/* PmgrFillAttach - the PMGR_ATTACH_TO_SHM_MSG body for a record: block id, slot and time
 * area offsets; the handle table's id when table is set (making it shared on first use);
 * the record's progress offset when it has a slot. 1 on success. */
int32_t PmgrFillAttach(PmgrProcControlT* record, int32_t table, PmgrAttachToUnixShmO* out);
int32_t PmgrShmId(void);
int32_t PmgrTimeAreaOffset(void);
/* PmgrTimeArea - the block's time area (TIME_AREA_*), or null before the block exists */
void* PmgrTimeArea(void);
int32_t PmgrMaxProcesses(void);

/* The process map. */
/* PmgrNewRecord - a zeroed record with address {local machine, id}, id, name, locale and
 * empty file, notify and attach lists; not yet in the map; null on failure */
PmgrProcControlT* PmgrNewRecord(int32_t processId, const char* name, const char* locale);
/* PmgrDeleteRecord - frees a record that is not in the map (a failed start) */
void PmgrDeleteRecord(PmgrProcControlT* record);
/* PmgrMapInsert - puts the record into the map (not process 1); 1 on success */
int32_t PmgrMapInsert(PmgrProcControlT* record);
PmgrProcControlT* PmgrFindProcess(int32_t processId);
/* PmgrFindByAddress - the record of a local address, or null */
PmgrProcControlT* PmgrFindByAddress(const MsgAddressO* address);
int32_t PmgrProcessCount(void);
/* PmgrReleaseProcess - frees its progress slot, frees its handle, removes it from the map
 * and frees it */
void PmgrReleaseProcess(PmgrProcControlT* record);
/* PmgrReleaseAllProcesses - frees every record (at exit) */
void PmgrReleaseAllProcesses(void);

/* Requests of the shared block. */
int32_t PmgrAttachToProgress(MsgMessageO* message, void* cookie);
int32_t PmgrDetachFromProgress(MsgMessageO* message, void* cookie);
int32_t PmgrRegisterUnixSem(MsgMessageO* message, void* cookie);
int32_t PmgrUnregisterUnixSem(MsgMessageO* message, void* cookie);
/* PmgrRemoveSemaphores - removes every semaphore set recorded on the record */
void PmgrRemoveSemaphores(PmgrProcControlT* record);
/* PmgrDropProgressReference - decrements; at 0 or below releases the record (true) */
int32_t PmgrDropProgressReference(PmgrProcControlT* record);

/* ---- pmgrsod.cpp: start and end of day ---- */
int32_t PMgrCreateSODProcesses(void);
int32_t PmgrStartNextSODProcess(void);
int32_t PmgrSODFilter(MsgMessageO* message, void* cookie);
int32_t PmgrStartOfDayReady(MsgMessageO* message, void* cookie);
void PmgrRunApplicationProcesses(void);
ListO* PmgrGetEndOfDayList(void);
void PmgrRunEndOfDay(void);
/* PmgrSODActive - 1 while the start-of-day list is not empty */
int32_t PmgrSODActive(void);
/* PmgrSODProcessDied - death handling's step: the first entry awaits this record */
void PmgrSODProcessDied(PmgrProcControlT* record);
void PmgrReleaseSOD(void);

/* ---- pmgrspawn.cpp (9.103): spawning, status, death ---- */
int32_t PmgrStartLocalProcess(PmgrProcControlT** out, const char* name, const char* locale, void* task,
                              PmgrProcessStatusO* adoption);
int32_t PmgrSpawn(PmgrProcControlT* record);
void PmgrProcessStatus(PmgrProcControlT* record, PmgrProcessStatusO* status);
int32_t PmgrAddProcess(PmgrProcControlT* record);
int32_t PmgrRegisterProcess(PmgrProcControlT* record);
void PmgrCheckChildren(void);
void PmgrCheckAdoptedProcesses(void);
void PmgrProcessChildDeath(PmgrProcControlT* record);
void PmgrTerminateChildren(void);
int32_t PmgrHardKill(PmgrProcControlT* record);
/* Handlers. */
int32_t PmgrProcessInitialStatusMsg(MsgMessageO* message, void* cookie);
int32_t PmgrProcessStatusMsg(MsgMessageO* message, void* cookie);
int32_t PmgrChangeFromReady(MsgMessageO* message, void* cookie);
int32_t PmgrGetProcessState(MsgMessageO* message, void* cookie);
int32_t PmgrNotifyOnDeath(MsgMessageO* message, void* cookie);
int32_t PmgrCancelNotifyOnDeath(MsgMessageO* message, void* cookie);
int32_t PmgrRegisterFile(MsgMessageO* message, void* cookie);
int32_t PmgrDeleteFile(MsgMessageO* message, void* cookie);
int32_t PmgrKillProcess(MsgMessageO* message, void* cookie);
int32_t PmgrDroppedChannel(MsgMessageO* message, void* cookie);

/* ---- pmgrtask.cpp (9.104): tasks and security ---- */
int32_t PmgrProcessGiveServiceATask(MsgMessageO* message, void* cookie);
int32_t PmgrCheckSecurity(int32_t* errorCode, int32_t* cookie, PmgrGiveServiceATaskExtO* request,
                          const char* machineName);
void PmgrReturnServiceData(MsgMessageO* requestMessage, PmgrGiveServiceATaskExtO* request,
                           MsgAddressO* processAddress, int32_t errorCode, int32_t cookie);

/* ---- pmgrclient.cpp (9.107): client association and small requests ---- */
int32_t PmgrBecomeClient(MsgMessageO* message, void* cookie);
int32_t PmgrDisassociateClient(MsgMessageO* message, void* cookie);
int32_t PmgrSetMachineDescription(MsgMessageO* message, void* cookie);
int32_t PmgrSetTraceLevel(MsgMessageO* message, void* cookie);
int32_t PmgrSetTraceFile(MsgMessageO* message, void* cookie);
int32_t PmgrLogMemoryUsage(MsgMessageO* message, void* cookie);
int32_t IsOneOfMyServers(const char* name);
void PmgrLogToServer(const char* server, const char* text);

} /* extern "C" */

/* ---- C++ helpers (pmgrtable.cpp) ---- */

/* PmgrAllProcesses - a snapshot of the map in id order; records stay owned by the map */
std::vector<PmgrProcControlT*> PmgrAllProcesses();

#endif
