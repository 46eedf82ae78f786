/*
 * NAME
 *      medbatchcomposite - moving media, handing a drive to a plug-in, planning media moves and
 *      the composite batches built from the steps
 *
 * SYNOPSIS
 *      int32_t MedBatchAddMoveMedia(MedBatchO* batch, TreeNodeO* changer, TreeNodeO* source,
 *                                   TreeNodeO* destination, int32_t mediaType, int32_t unknownMedia);
 *      int32_t MedBatchAddAssignPluginToDevice(MedBatchO* batch, TreeNodeO* drive, MedMgrRequestO* entry,
 *                                              DevMgrDataTransferO* transfer);
 *      void    MedBatchSmartMoveMediaToDevice(MedBatchO* lock, MedBatchO* main, MedBatchO* tail,
 *                                             TreeNodeO* media, TreeNodeO* drive, int32_t verify,
 *                                             int32_t load);
 *      int32_t MedBatchAssignMediaToPlugin(TreeNodeO* media, TreeNodeO* drive, MedMgrRequestO* entry,
 *                                          void* readParameter);
 *      ...
 *
 * DESCRIPTION
 *      medbatchmove.cpp: the move step (2563, or 2442 once a VLS library is prepared, answered
 *      by 2564), the VLS prepare (2440/2441) and prepared steps, and the robot result that
 *      brings the device tree in line with the changer's element records.
 *
 *      STEP            SLOT 1      SLOT 2        SLOT 3            SLOT 4      SLOT 5        SLOT 6
 *      Move Media      source      destination   prepared flag     changer     media type    unknown flag
 *      VLS Prepare     source      destination   -                 -           -             -
 *      VLS Prepared    source      destination   move flag         changer     -             -
 *
 *      medbatchtransfer.cpp: Assign Plugin to Device (2578/2579) and Assign Device to Plugin
 *      (6202, then 2589 per segment and 2556 at the end), the transfer screen and "Media Full".
 *      MedBatchTransferDeviceDied logs the drive of a transfer whose device manager died and
 *      tells a backup's job manager that its stream failed (6238), since that transfer's end
 *      (2556) will never come.
 *
 *      STEP                    SLOT 1          SLOT 2      SLOT 3          SLOT 4          SLOT 5
 *      Assign Plugin/Device    transfer        drive node  queue entry     -               -
 *      Assign Device/Plugin    queue entry     drive node  media node      transfer        rate info
 *
 *      medplan.cpp: the move planner that fills a composite batch's lock, main and tail batches,
 *      and the home and export batches. medbatchcomposite.cpp: the builders.
 *
 * DIAGNOSTICS
 *      Steps give the results of the batch engine: 1 wait, 2 next, 3 abort. Builders never
 *      fail; a missing node is logged and the step that needs it aborts the batch.
 */
#ifndef HV_MEDIAMANAGER_MEDBATCHCOMPOSITE_H
#define HV_MEDIAMANAGER_MEDBATCHCOMPOSITE_H

#include <stdint.h>

#include "core/tree.h"
#include "database.h"
#include "medbatch.h"
#include "medmgr.h"
#include "messages/msgdevmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MEDMGR_TRANSFER_RATE_INFO "I;I;i;i;": summed over the segments of one transfer. */
typedef struct MedMgrTransferRateInfoO {
    int64_t bytesMoved;   /* I */
    int64_t bytesOnMedia; /* I */
    int32_t transferTime; /* i: seconds */
    int32_t totalTime;    /* i: seconds */
} MedMgrTransferRateInfoO;

/* DEVMGR_CLIENT_INFO "o;", a transfer's extension, is DevMgrClientInfoO of messages/msgdevmgr.h. */

/* MEDMGR_SCAN_REQUEST "o;o;": the details of a queued scan; the first field is the media node. */
typedef struct MedMgrScanRequestO {
    void* media;  /* o */
    void* notify; /* o: MEDMGR_NOTIFY_ORIGIN or null */
} MedMgrScanRequestO;

/* Registers the kinds above and the move records with the object layer; 1 on success. */
int32_t MedBatchCompositeRegisterKinds(void);

/* ---- Moving media ---- */
int32_t MedBatchAddMoveMedia(MedBatchO* batch, TreeNodeO* changer, TreeNodeO* source, TreeNodeO* destination,
                             int32_t mediaType, int32_t unknownMedia);
int32_t MedBatchAddVlsPrepare(MedBatchO* batch, TreeNodeO* source, TreeNodeO* destination);
int32_t MedBatchAddVlsPrepared(MedBatchO* batch, TreeNodeO* changer, TreeNodeO* source,
                               TreeNodeO* destination, int32_t move);
int32_t MedBatchDoMoveMedia(MedBatchO* batch, void* argument);
int32_t MedBatchDoRtMoveMedia(MedBatchO* batch, void* argument, MsgMessageO* reply);
int32_t MedBatchDoVlsPrepare(MedBatchO* batch, void* argument);
int32_t MedBatchDoRtVlsPrepare(MedBatchO* batch, void* argument, MsgMessageO* reply);
int32_t MedBatchDoVlsPrepared(MedBatchO* batch, void* argument);
int32_t MedBatchMoveMediaResult(MedBatchO* batch, TreeNodeO* source, TreeNodeO* destination,
                                DevMgrMoveMediaResultO* result, int32_t status);

/* ---- Assigning drives to plug-ins and finishing transfers ---- */
int32_t MedBatchAddAssignPluginToDevice(MedBatchO* batch, TreeNodeO* drive, MedMgrRequestO* entry,
                                        DevMgrDataTransferO* transfer);
int32_t MedBatchAddAssignDeviceToPlugin(MedBatchO* batch, TreeNodeO* drive, TreeNodeO* media,
                                        MedMgrRequestO* entry, DevMgrDataTransferO* transfer);
int32_t MedBatchDoAssignPluginToDevice(MedBatchO* batch, void* argument);
int32_t MedBatchDoRtAssignPluginToDevice(MedBatchO* batch, void* argument, MsgMessageO* reply);
int32_t MedBatchDoAssignDeviceToPlugin(MedBatchO* batch, void* argument);
int32_t MedBatchDoRtAssignDeviceToPlugin(MedBatchO* batch, void* argument, MsgMessageO* reply);
int32_t MedBatchSegmentData(MedBatchO* batch, void* argument, void* segment, int32_t status);
int32_t MedBatchTransferComplete(MedBatchO* batch, void* argument, void* complete, int32_t status);
int32_t MedBatchTransferDeviceDied(MedBatchO* batch, MsgAddressO* dead);
int32_t MedBatchTransferInfoScreen(void** screen, MedBatchO* batch, MedMgrItemO* drive, MedMgrMediaO* record,
                                   MedMgrTransferRateInfoO* rate);
void MedBatchMediaFullEvent(MedMgrMediaO* record, const char* barcode);

/* ---- Movement planning ---- */
void MedBatchSmartMoveMediaToDevice(MedBatchO* lockBatch, MedBatchO* mainBatch, MedBatchO* tailBatch,
                                    TreeNodeO* media, TreeNodeO* drive, int32_t verify, int32_t load);
int32_t MedBatchSmartMediaToHome(char** error, TreeNodeO* node, void* notify);
int32_t MedBatchExportMedia(TreeNodeO* changer, TreeNodeO* source, TreeNodeO* media, TreeNodeO* port,
                            TreeNodeO* drive, void* notify);

/* ---- Composite batches ---- */
int32_t MedBatchInitChanger(TreeNodeO* changer, int32_t start);
int32_t MedBatchInitDrive(TreeNodeO* drive, int32_t start);
int32_t MedBatchCheckDrive(TreeNodeO* drive, int32_t flag);
int32_t MedBatchCheckHeader(TreeNodeO* media, TreeNodeO* drive);
int32_t MedBatchLoadDrive(TreeNodeO* media, TreeNodeO* drive);
int32_t MedBatchMoveMediaToSlot(TreeNodeO* source, TreeNodeO* slot, const char* description, int32_t home);
int32_t MedBatchForceUnload(TreeNodeO* drive);
int32_t MedBatchCleanDrive(TreeNodeO* cleaning, TreeNodeO* drive);
int32_t MedBatchAsfLockDrive(TreeNodeO* media, TreeNodeO* drive, MedMgrRequestO* entry);
int32_t MedBatchScanMedia(TreeNodeO* media, TreeNodeO* drive, void* notify, MedMgrRequestO* entry);
int32_t MedBatchBlankMedia(TreeNodeO* media, TreeNodeO* drive, MedMgrRequestO* entry);
int32_t MedBatchLabelMedia(TreeNodeO* media, TreeNodeO* drive, MedMgrRequestO* entry);
int32_t MedBatchAssignMediaToPlugin(TreeNodeO* media, TreeNodeO* drive, MedMgrRequestO* entry,
                                    void* readParameter);

#ifdef __cplusplus
}
#endif

#endif
