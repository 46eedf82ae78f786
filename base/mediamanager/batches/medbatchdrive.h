/*
 * NAME
 *      medbatchdrive - the drive steps of batches: relocate, open, close, initialise, load,
 *      unload and position, and the bad-device rule
 *
 * SYNOPSIS
 *      int32_t MedBatchAddOpenDevice(MedBatchO* batch, TreeNodeO* drive, DevMgrPositionO* position);
 *      int32_t MedBatchAddPositionMedia(MedBatchO* batch, TreeNodeO* drive, int32_t segment);
 *      void    CheckForBadDevice(TreeNodeO* drive, const UniqueT* session);
 *      ...
 *
 * DESCRIPTION
 *      Each step's Do sends one request to the drive's device manager (the drive item's
 *      oAddress) and waits, or finishes at once when the bay's flags say the work is done;
 *      its Return reads the DEVMGR_RETURN. Step data is a MEDMGR_BATCH_DATA:
 *
 *      STEP            SLOT 1      SLOT 2                      SLOT 3
 *      Relocate Media  drive node  media node                  -
 *      Open Device     drive node  DEVMGR_POSITION or null     -
 *      Close Device    drive node  DEVMGR_POSITION or null     OBJ_BOOLEAN log flag or null
 *      Init Media      drive node  media node                  -
 *      Load Media      drive node  media node                  OBJ_BOOLEAN cleaning flag
 *      Unload Media    drive node  OBJ_BOOLEAN unload flag     -
 *      Position Media  drive node  OBJ_INTEGER segment number  -
 *
 *      A close step and a later open step of one batch may share one DEVMGR_POSITION: the
 *      close fills it with where the device stopped and the open reopens there.
 *
 * DIAGNOSTICS
 *      A node that has left the device tree gives its "Lost ... node from internal tree"
 *      record and aborts the step; a device manager that cannot be reached gives the step's
 *      "Device unavailable" record and aborts. Failed opens, closes, loads and unloads take
 *      the drive (or its whole bay) offline; a failed position feeds the bad-device rule.
 */
#ifndef HV_MEDIAMANAGER_MEDBATCHDRIVE_H
#define HV_MEDIAMANAGER_MEDBATCHDRIVE_H

#include <stdint.h>

#include "core/tree.h"
#include "core/unique.h"
#include "medbatch.h"
#include "messages/msgdevmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t MedBatchAddRelocateMedia(MedBatchO* batch, TreeNodeO* drive, TreeNodeO* media);
int32_t MedBatchAddOpenDevice(MedBatchO* batch, TreeNodeO* drive, DevMgrPositionO* position);
int32_t MedBatchAddCloseDevice(MedBatchO* batch, TreeNodeO* drive, DevMgrPositionO* position, void* logFlag);
int32_t MedBatchAddInitMedia(MedBatchO* batch, TreeNodeO* media, TreeNodeO* drive);
int32_t MedBatchAddLoadMedia(MedBatchO* batch, TreeNodeO* drive, TreeNodeO* media, int32_t cleaning);
int32_t MedBatchAddUnloadMedia(MedBatchO* batch, TreeNodeO* drive);
int32_t MedBatchAddPositionMedia(MedBatchO* batch, TreeNodeO* drive, int32_t segment);

int32_t MedBatchDoRelocateMedia(MedBatchO* batch, void* argument);
int32_t MedBatchDoOpenDevice(MedBatchO* batch, void* argument);
int32_t MedBatchDoRtOpenDevice(MedBatchO* batch, void* argument, MsgMessageO* reply);
int32_t MedBatchDoCloseDevice(MedBatchO* batch, void* argument);
int32_t MedBatchDoRtCloseDevice(MedBatchO* batch, void* argument, MsgMessageO* reply);
int32_t MedBatchDoInitMedia(MedBatchO* batch, void* argument);
int32_t MedBatchDoRtInitMedia(MedBatchO* batch, void* argument, MsgMessageO* reply);
int32_t MedBatchDoLoadMedia(MedBatchO* batch, void* argument);
int32_t MedBatchDoRtLoadMedia(MedBatchO* batch, void* argument, MsgMessageO* reply);
int32_t MedBatchDoUnloadMedia(MedBatchO* batch, void* argument);
int32_t MedBatchDoRtUnloadMedia(MedBatchO* batch, void* argument, MsgMessageO* reply);
int32_t MedBatchDoPositionMedia(MedBatchO* batch, void* argument);
int32_t MedBatchDoRtPositionMedia(MedBatchO* batch, void* argument, MsgMessageO* reply);

void CheckForBadDevice(TreeNodeO* drive, const UniqueT* session);
int32_t MedBatchClearMediaSuspect(void* driveNumber, TreeNodeO* media);

#ifdef __cplusplus
}
#endif

#endif
