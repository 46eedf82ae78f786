/*
 * NAME
 *      medbatchdevice - the device start-up and state steps of batches: start a device's
 *      manager by task, await its confirmation, ask a drive what it holds, set a device
 *      online, offline or available, and take a batch's request off the queue
 *
 * SYNOPSIS
 *      int32_t MedBatchAddDriverStartup(MedBatchO* batch, TreeNodeO* node, void* logFlag);
 *      int32_t MedBatchAddDriverConfirmation(MedBatchO* batch, TreeNodeO* node, void* logFlag);
 *      int32_t MedBatchAddMediaCheck(MedBatchO* batch, TreeNodeO* drive, void* logFlag);
 *      int32_t MedBatchAddDriverOnline(MedBatchO* batch, TreeNodeO* node, void* logFlag);
 *      int32_t MedBatchAddDriverOffline(MedBatchO* batch, TreeNodeO* node, void* logFlag);
 *      int32_t MedBatchAddDriverAvailable(MedBatchO* batch, TreeNodeO* node, void* logFlag);
 *      int32_t MedBatchAddDeleteRequest(MedBatchO* batch, MedMgrRequestO* request);
 *
 * DESCRIPTION
 *      Slot 1 is the device node (the request entry for the delete step), slot 2 the log
 *      flag, an OBJ_BOOLEAN: FALSE keeps a step's ordinary records out of the log (the
 *      routine scan retrying a device that failed to start), records of lost nodes and of a
 *      successful start are written in any case.
 *
 *      The start-up step gives the service of the device's description a task of interface
 *      25 with the batch id as reference; the started process's address, from the process
 *      manager's answer, becomes the item's oAddress. The confirmation step then waits for
 *      DEVMGR_HAVE_TASK_MSG (2555) from that address only. A failed start sets the item's
 *      bCleanRequested, a successful one clears it.
 *
 * DIAGNOSTICS
 *      A start that fails, a confirmation other than status 0 (or an NDMP manager of version
 *      5 or lower) and a media check answered other than 264, 265 or 283 abort the batch; the
 *      last also takes the drive offline. The status steps and the delete step never abort.
 */
#ifndef HV_MEDIAMANAGER_MEDBATCHDEVICE_H
#define HV_MEDIAMANAGER_MEDBATCHDEVICE_H

#include <stdint.h>

#include "core/tree.h"
#include "medbatch.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t MedBatchAddDriverStartup(MedBatchO* batch, TreeNodeO* node, void* logFlag);
int32_t MedBatchAddDriverConfirmation(MedBatchO* batch, TreeNodeO* node, void* logFlag);
int32_t MedBatchAddMediaCheck(MedBatchO* batch, TreeNodeO* drive, void* logFlag);
int32_t MedBatchAddDriverOnline(MedBatchO* batch, TreeNodeO* node, void* logFlag);
int32_t MedBatchAddDriverOffline(MedBatchO* batch, TreeNodeO* node, void* logFlag);
int32_t MedBatchAddDriverAvailable(MedBatchO* batch, TreeNodeO* node, void* logFlag);
int32_t MedBatchAddDeleteRequest(MedBatchO* batch, MedMgrRequestO* request);

int32_t MedBatchDoDriverStartup(MedBatchO* batch, void* argument);
int32_t MedBatchDoRtDriverStartup(MedBatchO* batch, void* argument, MsgMessageO* reply);
int32_t MedBatchDoDriverConfirmation(MedBatchO* batch, void* argument);
int32_t MedBatchDoRtDriverConfirmation(MedBatchO* batch, void* argument, MsgMessageO* reply);
int32_t MedBatchDoMediaCheck(MedBatchO* batch, void* argument);
int32_t MedBatchDoRtMediaCheck(MedBatchO* batch, void* argument, MsgMessageO* reply);
int32_t MedBatchDoDriverOnline(MedBatchO* batch, void* argument);
int32_t MedBatchDoDriverOffline(MedBatchO* batch, void* argument);
int32_t MedBatchDoDriverAvailable(MedBatchO* batch, void* argument);
int32_t MedBatchDoDeleteRequest(MedBatchO* batch, void* argument);

/* Tree walkers of the steps; each returns 1 to go on. */
int32_t MedBatchSetNdmpDriveAddress(void* master, TreeNodeO* drive);
int32_t MedBatchSetNdmpDriveVersion(void* master, TreeNodeO* drive);
int32_t MedBatchDriveSetAvailable(void* context, TreeNodeO* drive);
int32_t MedBatchResetBayDrive(void* context, TreeNodeO* drive);
int32_t MedBatchDropDriveMedia(void* context, TreeNodeO* media);
void MedBatchAcslsDropVolume(TreeNodeO* library, const char* barcode);
int32_t MedBatchPendingVolumeMatches(const char* barcode, void* pending);

#ifdef __cplusplus
}
#endif

#endif
