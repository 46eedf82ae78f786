/*
 * NAME
 *      medbatch - batches, steps and locks of the media manager: records, the interpreter
 *      and the routing of replies
 *
 * SYNOPSIS
 *      MedBatchO* MedMgrBatchNew(const UniqueT* session);
 *      void    MedBatchAddStep(MedBatchO* batch, void** argument, MedBatchDoT doStep,
 *                              MedBatchReturnT returnStep, const char* name);
 *      int32_t MedBatchStart(MedBatchO** batch, int32_t runNow);
 *      void    MedBatchRun(int32_t id, int32_t mode, MsgMessageO* message);
 *      void    MedBatchProcessReturnMessage(MsgMessageO* message);
 *      void    MedBatchAbortForDeadProcess(MsgAddressO* address);
 *      int32_t MedBatchRemoveBatch(ListNodeO* node, int32_t dropSessionLocks);
 *      void    MedBatchOrderEndNotices(void* const* origins, int32_t count);
 *      ...
 *
 * DESCRIPTION
 *      A batch is a program of steps; each step's Do either finishes at once or sends one
 *      request to a device or changer manager (MedBatchSendDeviceRequest) and answers 1
 *      (wait); the reply, routed by the batch id it carries, resumes the batch at the same
 *      step through the step's Return. Step results: 1 wait, 2 next, 3 abort (jump to
 *      "ABORT"), 4 again, 5 end, 6 jump to the batch's JumpLabel.
 *
 *      The batch list owns the live batches in start order. Ids are positive and never
 *      held by two live batches. Every device-tree node a batch locks joins its LockedNodes
 *      and is given back when the batch is removed; a special (negative) lock stays on the
 *      node, except a soft session lock the removal is asked to drop or that has no session.
 *
 *      medbatch.cpp holds the records, steps, locks, requests and replies, bay flags and
 *      taking devices offline; medbatchrun.cpp the start and the interpreter;
 *      medbatchreply.cpp the routing of replies and the aborts for a dead process;
 *      medbatchcontrol.cpp the control steps that send nothing (ASF lock, request lock and
 *      unlock, release changer, inform operator); medbatchdrive.cpp the drive steps.
 *
 *      Bay flag word (lBayFlags of a bay item), four 4-bit fields, 0 unknown:
 *
 *      MASK    FIELD           VALUES
 *      0x000F  bay content     1 holds media, 2 empty
 *      0x00F0  load state      0x10 loaded, 0x20 unloaded
 *      0x0F00  open state      0x100 open, 0x200 closed
 *      0xF000  unload demand   0x1000 unload before use
 *
 * DIAGNOSTICS
 *      A reply for a batch that is gone traces "Can't find batch %ld" and changes nothing.
 *      A reply whose sender is not the process the batch waits for is traced and dropped.
 *      Unlocking a node another batch holds, or a bay flag on a node outside any bay, is an
 *      internal error reported to the crash facility without demand.
 */
#ifndef HV_MEDIAMANAGER_MEDBATCH_H
#define HV_MEDIAMANAGER_MEDBATCH_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/trace.h"
#include "core/tree.h"
#include "core/unique.h"
#include "mediamanager/mediamgr.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Step results. */
enum {
    MEDMGR_BATCH_WAIT = 1,
    MEDMGR_BATCH_NEXT = 2,
    MEDMGR_BATCH_ABORT = 3,
    MEDMGR_BATCH_AGAIN = 4,
    MEDMGR_BATCH_END = 5,
    MEDMGR_BATCH_JUMP = 6
};

/* Interpreter modes and run states. */
enum { MEDMGR_BATCH_DO = 1, MEDMGR_BATCH_RETURN = 2, MEDMGR_BATCH_ABORT_MODE = 3 };
enum { MEDMGR_BATCH_RUNNING = 1, MEDMGR_BATCH_WAITING = 2, MEDMGR_BATCH_JUMPING = 3 };

/* The status a reply of the wrong type, or without a DEVMGR_RETURN, reads as. */
#define MEDMGR_BATCH_BAD_REPLY 267

typedef struct MedBatchO MedBatchO;
typedef int32_t (*MedBatchDoT)(MedBatchO* batch, void* argument);
typedef int32_t (*MedBatchReturnT)(MedBatchO* batch, void* argument, MsgMessageO* reply);

/* MEDMGR_BATCH "i;s;o;u;u;o;p;i;s;o;o;o;" */
struct MedBatchO {
    int32_t Id;                  /* i: positive once started, unique among live batches */
    char* Description;           /* s: the batch's name for operators */
    void* Request;               /* o: the MEDMGR_REQUEST served, or null */
    UniqueT SessionId;           /* u: session of every request and lock; invalid for none */
    UniqueT ChangerInstance;     /* u: the changer manager worked with; invalid for none */
    ListO* Steps;                /* o: MEDMGR_BATCH_ENTRY in program order */
    ListNodeO* CurrentStep;      /* p: the list node of the step in hand */
    int32_t RunState;            /* i: 1 running, 2 waiting, 3 jumping */
    char* JumpLabel;             /* s: label a jump searches for */
    void* EndNotify;             /* o: MEDMGR_NOTIFY_ORIGIN sent at removal, or null */
    ListO* LockedNodes;          /* o: TREENODEs locked, in locking order */
    MsgAddressO* RequestAddress; /* o: where the pending request went, or null */
};

/* MEDMGR_BATCH_ENTRY "s;s;p;p;o;" */
typedef struct MedBatchStepO {
    char* Name;             /* s: activity text, or null */
    char* Label;            /* s: jump label of a label step, or null */
    MedBatchDoT Do;         /* p: runs the step */
    MedBatchReturnT Return; /* p: handles the reply; null for steps that never wait */
    void* Argument;         /* o: MEDMGR_BATCH_DATA, MEDMGR_BATCH_JUMP_POINT or null */
} MedBatchStepO;

/* MEDMGR_BATCH_DATA "o;o;o;o;o;o;": slots 1 to 6 are Slot[0] to Slot[5]. */
typedef struct MedBatchDataO {
    void* Slot[6];
} MedBatchDataO;

/* MEDMGR_BATCH_JUMP_POINT "s;" */
typedef struct MedBatchJumpPointO {
    char* Label;
} MedBatchJumpPointO;

/* MEDMGR_NOTIFY_ORIGIN "o;o;i;" */
typedef struct MedMgrNotifyOriginO {
    MsgAddressO* address; /* o */
    void* object;         /* o */
    int32_t type;         /* i: message type */
} MedMgrNotifyOriginO;

/* ---- The batch list and the records ---- */
int32_t MedBatchListInit(void);
ListO* MedBatchList(void); /* borrowed */
void MedBatchListRelease(void);
MedBatchO* MedMgrBatchNew(const UniqueT* session);
void MedBatchAddStep(MedBatchO* batch, void** argument, MedBatchDoT doStep, MedBatchReturnT returnStep,
                     const char* name);
MedBatchDataO* MedBatchDataNew(void);
void MedBatchAppendBatches(MedBatchO* batch, MedBatchO** first, MedBatchO** second);
void MedBatchSetChangerInstance(MedBatchO* batch, TreeNodeO* node);
void MedBatchSetJumpLabel(MedBatchO* batch, const char* label);
int32_t MedBatchLabelMatches(const char* label, MedBatchStepO* step);
int32_t MedBatchFind(ListNodeO** out, int32_t id);
int32_t MedBatchIdInUse(int32_t id);
int32_t MedBatchGetLockOwner(MedBatchO** out, int32_t lock);
int32_t MedBatchRemoveBatch(ListNodeO* node, int32_t dropSessionLocks);
/* MedBatchOrderEndNotices - the end notices of one command's batches (MEDMGR_NOTIFY_ORIGINs of
 * CLI_REPLY objects, in the order the command prepared them) go out in that order however their
 * batches end: the n-th batch to end sends its own success or failure with the n-th prepared
 * reply's more-to-follow flag, and the n-th prepared text when it succeeded */
void MedBatchOrderEndNotices(void* const* origins, int32_t count);
int32_t MedBatchUnlockNode(void* context, ListNodeO* node);
int32_t MedBatchDataBadArgument(void* data, int32_t slot, uint32_t expected);
int32_t MedBatchNodeInTree(TreeNodeO* node);

/* ---- Requests and replies ---- */
int32_t MedBatchSendDeviceRequest(MsgAddressO* address, int32_t type, int32_t id, const UniqueT* session,
                                  void* body);
int32_t MedBatchReturnValue(MsgMessageO* reply, int32_t expected);
int32_t MedBatchGetReturn(void** result, MsgMessageO* reply, int32_t expected);
/* the same reading under the device manager's name for it */
int32_t MedBatchReturnValueAndBody(void** result, MsgMessageO* reply, int32_t expected);
void* MedBatchLastDeviceTrace(void); /* borrowed */

typedef int32_t (*MedBatchReturnHandlerT)(MedBatchO* batch, void* argument, void* result, int32_t status);
typedef struct MedBatchReturnEntryT {
    int32_t type;                   /* message type; 0 ends the table */
    uint32_t kind;                  /* 0 any result, (uint32_t)-1 none, else the result's magic */
    MedBatchReturnHandlerT handler; /* gives the step result */
} MedBatchReturnEntryT;
int32_t MedBatchReturnDispatch(int32_t* out, MedBatchO* batch, void* argument, MsgMessageO* reply,
                               const MedBatchReturnEntryT* table);

/* ---- Bay flags and devices ---- */
void MedBatchSetBayFlag(TreeNodeO* node, int32_t mask, int32_t value);
int32_t MedBatchGetBayFlag(TreeNodeO* node, int32_t mask);
void MedBatchSetDeviceOffline(TreeNodeO* node, int32_t mode, int32_t lock);
void MedBatchMakeBayAvailable(TreeNodeO* drive);
void MedBatchForgetLibraryMedia(TreeNodeO** media);
void MedBatchSoftLockExpired(void* node);
int32_t MedBatchDriveOnlineToAvailable(void* context, TreeNodeO* drive);
int32_t MedBatchDriveIsOffline(void* context, TreeNodeO* drive);
int32_t MedBatchDriveTakeOffline(void* context, TreeNodeO* drive);
int32_t MedBatchChangerIsLocked(MedMgrItemO* changer);

/* ---- Control steps: each builder returns 0 ---- */
int32_t MedBatchAddLock(MedBatchO* batch, TreeNodeO* node);
int32_t MedBatchAddUnlock(MedBatchO* batch, TreeNodeO* node);
int32_t MedBatchAddLabel(MedBatchO* batch, const char* label);
int32_t MedBatchAddJump(MedBatchO* batch, const char* label);
int32_t MedBatchAddEnd(MedBatchO* batch);
int32_t MedBatchNodeMatches(void* node, void* item);
int32_t MedBatchAddAsfLock(MedBatchO* batch, TreeNodeO* drive, MedMgrRequestO* request);
int32_t MedBatchAddRequestLock(MedBatchO* batch, MedMgrRequestO* request);
int32_t MedBatchAddRequestUnlock(MedBatchO* batch, MedMgrRequestO* request);
int32_t MedBatchAddReleaseChanger(MedBatchO* batch);
int32_t MedBatchAddInformOperator(MedBatchO* batch, TreeNodeO* drive);
int32_t MedBatchDoAsfLock(MedBatchO* batch, void* argument);
int32_t MedBatchDoRequestLock(MedBatchO* batch, void* argument);
int32_t MedBatchDoRequestUnlock(MedBatchO* batch, void* argument);
int32_t MedBatchDoReleaseChanger(MedBatchO* batch, void* argument);
int32_t MedBatchDoInformOperator(MedBatchO* batch, void* argument);

/* ---- The interpreter ---- */
int32_t MedBatchStart(MedBatchO** batch, int32_t runNow);
void MedBatchRun(int32_t id, int32_t mode, MsgMessageO* message);
void MedBatchTrace(int32_t line, int32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void MedBatchSetNextId(int32_t counter); /* the counter the next start adds 1 to */

/* ---- Reply routing ---- */
void MedBatchProcessReturnMessage(MsgMessageO* message);
void MedBatchAbortForDeadProcess(MsgAddressO* address);
int32_t MedBatchReplyIsFromAwaited(MedBatchO* batch, MsgMessageO* message);

#ifdef __cplusplus
}
#endif

#endif
