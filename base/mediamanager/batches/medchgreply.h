/*
 * NAME
 *      medchgreply - what the changer managers report outside a batch (library status,
 *      ACSLS query answers, door and port returns, status texts), the ASF client's mount
 *      and unmount, and the statistics of the bays of a library
 *
 * SYNOPSIS
 *      void    MedMgrHandleChangerStatusMsg(MsgMessageO* message);            2577
 *      void    MedMgrHandleAcslsQueryDriveReply(MsgMessageO* message);        2452
 *      void    MedMgrHandleAcslsQueryMediaReply(MsgMessageO* message);        2454
 *      void    MedMgrHandleOpenDoorReturn(MsgMessageO* message);              2566
 *      void    MedMgrHandleCloseDoorReturn(MsgMessageO* message);             2568
 *      void    MedMgrHandleAllowEntryExitReturn(MsgMessageO* message);        2570
 *      void    MedMgrHandlePreventEntryExitReturn(MsgMessageO* message);      2572
 *      void    MedMgrHandleChangerStatusChange(MsgMessageO* message);         2599
 *      void    MedMgrHandleAsf2MountRequestMsg(MsgMessageO* message);         6282
 *      void    MedMgrHandleAsf2UnmountRequestMsg(MsgMessageO* message);       6284
 *      int32_t MedMgrAsfUnmountDevice(MedMgrAsf2UnmountReplyO* reply, MsgMessageO* message,
 *                                     MedMgrAsf2UnmountRequestO* request);
 *      int32_t MedMgrCancelChangerCallbacks(void* entry, TreeNodeO* changer);
 *      int32_t MedMgrCreateBayStatistics(int32_t* changed, TreeNodeO* bay);
 *      int32_t MedMgrAddDriveToBayStatistics(void* bayItem, TreeNodeO* drive);
 *
 * DESCRIPTION
 *      A report is taken only from the changer manager of a known library (its oAddress);
 *      any other changes nothing and is not answered.
 *
 *      Library status 0, 1, 3, 4 or 5 takes the library off line: the batches waiting on
 *      its manager are aborted, the library node is emptied, 100357 is logged every time,
 *      the auditor's "Library gone offline" is raised only on the change to off line, and
 *      the library's screen callbacks are withdrawn. Status 2 takes it on line with door
 *      state 1, the new instance id and a full inventory; status 6 applies a partial one.
 *
 *      Door states written: 0 unknown, 1 online, 4 door open, 8 entry/exit port open, 9
 *      entry/exit port extended ("Entry/Exit Port Locks Arm" TRUE).
 *
 *      MedMgrCancelChangerCallbacks is a visitor of the callback map: 0 when the entry is
 *      finished (the caller removes it and walks again), 1 to go on.
 *      MedMgrCreateBayStatistics gives a bay without statistics its MEDMGR_BAY_STATS and
 *      MEDMGR_BAY_CLEAN_STATS, counted from the DriveStatistics records of its drives; the
 *      clean statistics start from those totals, cleaned now.
 *
 *      MedMgrAsfUnmountDevice codes: 0 unmounted, 1 no drive named, 2 no such drive, 6 the
 *      drive's bay does not hold the ASF lock. Unmounting only frees the bay.
 */
#ifndef HV_MEDIAMANAGER_MEDCHGREPLY_H
#define HV_MEDIAMANAGER_MEDCHGREPLY_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/tree.h"
#include "mediamanager/mediamgr.h"
#include "messages/msgmed.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The bay's lock word while an ASF client holds its drive. */
#define MEDMGR_ASF_LOCK (-6)

void MedMgrHandleChangerStatusMsg(MsgMessageO* message);
void MedMgrHandleAcslsQueryDriveReply(MsgMessageO* message);
void MedMgrHandleAcslsQueryMediaReply(MsgMessageO* message);
void MedMgrHandleOpenDoorReturn(MsgMessageO* message);
void MedMgrHandleCloseDoorReturn(MsgMessageO* message);
void MedMgrHandleAllowEntryExitReturn(MsgMessageO* message);
void MedMgrHandlePreventEntryExitReturn(MsgMessageO* message);
void MedMgrHandleChangerStatusChange(MsgMessageO* message);
void MedMgrHandleAsf2MountRequestMsg(MsgMessageO* message);
void MedMgrHandleAsf2UnmountRequestMsg(MsgMessageO* message);
int32_t MedMgrAsfUnmountDevice(MedMgrAsf2UnmountReplyO* reply, MsgMessageO* message,
                               MedMgrAsf2UnmountRequestO* request);
int32_t MedMgrCancelChangerCallbacks(void* entry, TreeNodeO* changer);
/* Walks the callback map with MedMgrCancelChangerCallbacks until a walk removes nothing. */
void MedMgrWithdrawChangerCallbacks(TreeNodeO* changer);
int32_t MedMgrCreateBayStatistics(int32_t* changed, TreeNodeO* bay);
int32_t MedMgrAddDriveToBayStatistics(void* bayItem, TreeNodeO* drive);

/* Served by the inventory and the operator services; a build without
 * them links the plain forms of medchgreply.cpp. */
int32_t MedMgrProcessElementStatus(TreeNodeO* changer, ListO* elements, DevMgrDevFdO* devFd, int32_t full);
int32_t MedMgrProcessPortElementStatus(TreeNodeO* changer, ListO* elements, int32_t doorState);

#ifdef __cplusplus
}
#endif

#endif
