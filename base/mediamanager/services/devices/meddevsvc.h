/*
 * NAME
 *      meddevsvc - the operator's services that keep devices in service: drive statistics
 *      reset and the drive and bay offline toggles
 *
 * SYNOPSIS
 *      void MedMethodResetDriveStatisticsAction(MsgMessageO* message, MedMgrDoActionO* action);   111
 *      void DoActionBayToggleOffline(MsgMessageO* message, MedMgrDoActionO* action);       112, 113
 *      void DoActionDriveToggleOffline(MsgMessageO* message, MedMgrDoActionO* action);     114, 115
 *      int32_t MedMethodResetDriveStatistics(char** text, MsgMessageO* message, TreeNodeO* node);
 *      int32_t MedMethodResetDriveStatisticsOne(void* text, TreeNodeO* drive);
 *      int32_t MedMethodForceDriveOnline(void* unused, TreeNodeO* drive);
 *      MedDevSvcPrivilegeT MedDevSvcSetPrivilegeCheck(MedDevSvcPrivilegeT check);
 *
 * DESCRIPTION
 *      Each action needs "MANAGE_DEVICES" and answers with the message screen (a title and
 *      one text line). The reset writes a zeroed DriveStatistics record for every unlocked
 *      drive below the node that has a device record and a record to reset; a drive that
 *      was never used has nothing to reset. A failed rewrite is named on its own line and
 *      does not stop the others.
 *
 *      The drive toggle takes an ONLINE drive out of service (FORCED OFFLINE) or, when it
 *      is the last usable drive of its bay, the whole bay; it brings an OFFLINE or FORCED
 *      OFFLINE drive back as FORCED ONLINE with its restart time 0. The bay toggle takes a
 *      bay out of service, or brings it back with every drive UNAVAILABLE and restart time
 *      0, so that the batch engine probes them again. Every change is saved with the device
 *      tree, so it outlives a restart of the media manager.
 *
 *      MedDevSvcSetPrivilegeCheck replaces the auditor's verdict (a test without an
 *      auditor); null puts the auditor back. It gives the previous check.
 *
 * DIAGNOSTICS
 *      None; every refusal is answered to the GUI and changes nothing.
 */
#ifndef HV_MEDIAMANAGER_MEDDEVSVC_H
#define HV_MEDIAMANAGER_MEDDEVSVC_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/tree.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*MedDevSvcPrivilegeT)(MsgMessageO* message, const char* privilege);
MedDevSvcPrivilegeT MedDevSvcSetPrivilegeCheck(MedDevSvcPrivilegeT check);
int32_t MedDevSvcCheckPrivilege(MsgMessageO* message, const char* privilege);

void MedMethodResetDriveStatisticsAction(MsgMessageO* message, MedMgrDoActionO* action);
void DoActionBayToggleOffline(MsgMessageO* message, MedMgrDoActionO* action);
void DoActionDriveToggleOffline(MsgMessageO* message, MedMgrDoActionO* action);
int32_t MedMethodResetDriveStatistics(char** text, MsgMessageO* message, TreeNodeO* node);
int32_t MedMethodResetDriveStatisticsOne(void* text, TreeNodeO* drive);
int32_t MedMethodForceDriveOnline(void* unused, TreeNodeO* drive);

#ifdef __cplusplus
}
#endif

#endif
