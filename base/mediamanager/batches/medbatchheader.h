/*
 * NAME
 *      medbatchheader - the header and transfer preparation steps of batches: read, verify
 *      and write the media header, identify the media in a drive, prepare a write or a read
 *
 * SYNOPSIS
 *      int32_t MedBatchAddReadMediaHeader(MedBatchO* batch, TreeNodeO* media, TreeNodeO* drive);
 *      int32_t MedBatchAddVerifyMediaHeader(MedBatchO* batch, TreeNodeO* media, TreeNodeO* drive);
 *      int32_t MedBatchAddPrepareWriteTransfer(MedBatchO* batch, TreeNodeO* media, MedMgrRequestO* request,
 *                                              TreeNodeO* drive, DevMgrDataTransferO* transfer);
 *      int32_t MedBatchAddPrepareReadTransfer(MedBatchO* batch, TreeNodeO* media, MedMgrRequestO* request,
 *                                             MedMgrSegmentInfoO* segment, DevMgrDataTransferO* transfer);
 *      int32_t MedBatchWriteMediaHeader(MedBatchO* batch, TreeNodeO* media, TreeNodeO* drive, MedMgrLabelO*
 * label); int32_t MedBatchIdentifyMedia(MedBatchO* batch, TreeNodeO* drive, TreeNodeO* media, int32_t status,
 *                                    void* header);
 *
 * DESCRIPTION
 *      STEP                SLOT 1          SLOT 2          SLOT 3      SLOT 4
 *      Read Media Header   media node      drive node      -           -
 *      Verify Header       media node      drive node      -           -
 *      Prepare Write       request entry   drive node      media node  DEVMGR_DATA_TRANSFER
 *      Prepare Read        request entry   segment         media node  DEVMGR_DATA_TRANSFER
 *      Write Media Header  MEDMGR_LABEL    drive node      media node  -
 *
 *      The read and verify steps send DEVMGR_READ_HEADER_MSG (2557) and apply the answer
 *      (2558); 258 and 269 mean blank media. The write step sends the label block made by
 *      MedBatchCreatePhysicalHeader with DEVMGR_WRITE_HEADER_MSG (2559) and records the new
 *      Media record from the answer (2560). The prepare steps send nothing.
 *
 *      glMedBatchReadStartTime is the time the last read transfer was prepared.
 *
 * DIAGNOSTICS
 *      Every failure gives step result 3. A failed read or write of a header, or media
 *      without a record that a backup would write, is marked bad ("Media Marked Bad").
 */
#ifndef HV_MEDIAMANAGER_MEDBATCHHEADER_H
#define HV_MEDIAMANAGER_MEDBATCHHEADER_H

#include <stdint.h>

#include "core/tree.h"
#include "database.h"
#include "medbatch.h"
#include "medheader.h"
#include "messages/msgdevmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t glMedBatchReadStartTime;

int32_t MedBatchAddReadMediaHeader(MedBatchO* batch, TreeNodeO* media, TreeNodeO* drive);
int32_t MedBatchAddVerifyMediaHeader(MedBatchO* batch, TreeNodeO* media, TreeNodeO* drive);
int32_t MedBatchAddPrepareWriteTransfer(MedBatchO* batch, TreeNodeO* media, MedMgrRequestO* request,
                                        TreeNodeO* drive, DevMgrDataTransferO* transfer);
int32_t MedBatchAddPrepareReadTransfer(MedBatchO* batch, TreeNodeO* media, MedMgrRequestO* request,
                                       MedMgrSegmentInfoO* segment, DevMgrDataTransferO* transfer);
int32_t MedBatchWriteMediaHeader(MedBatchO* batch, TreeNodeO* media, TreeNodeO* drive, MedMgrLabelO* label);

int32_t MedBatchDoReadMediaHeader(MedBatchO* batch, void* argument);
int32_t MedBatchDoRtReadMediaHeader(MedBatchO* batch, void* argument, MsgMessageO* reply);
int32_t MedBatchDoVerifyMediaHeader(MedBatchO* batch, void* argument);
int32_t MedBatchDoRtVerifyMediaHeader(MedBatchO* batch, void* argument, MsgMessageO* reply);
int32_t MedBatchDoPrepareWriteTransfer(MedBatchO* batch, void* argument);
int32_t MedBatchDoPrepareReadTransfer(MedBatchO* batch, void* argument);
int32_t MedBatchDoWriteMediaHeader(MedBatchO* batch, void* argument);
int32_t MedBatchDoWriteMediaHeaderReturn(MedBatchO* batch, void* argument, MsgMessageO* reply);

int32_t MedBatchIdentifyMedia(MedBatchO* batch, TreeNodeO* drive, TreeNodeO* media, int32_t status,
                              void* header);

#ifdef __cplusplus
}
#endif

#endif
