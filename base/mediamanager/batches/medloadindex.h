/*
 * NAME
 *      medloadindex - the load index batch: a backup's on-tape index read back from its
 *      segment and imported into the media database
 *
 * SYNOPSIS
 *      int32_t MedBatchLoadIndex(TreeNodeO* media, TreeNodeO* drive, MedMgrRequestO* request,
 *                                int32_t segment, int32_t blockSize, int32_t tapeFormat,
 *                                int32_t indexKind);
 *      int32_t MedBatchLoadIndexFromMediaInDrive(MedBatchO* batch, TreeNodeO* media, TreeNodeO* drive,
 *                                                int32_t blockSize, int32_t segment,
 *                                                int32_t tapeFormat, int32_t indexKind);
 *
 * DESCRIPTION
 *      The step "Loading index" (slots: 1 media node, 2 drive node, 3 MEDMGR_SCAN_DATA, 4
 *      OBJ_INTEGER index kind) positions the drive at the segment and reads blocks into the
 *      header buffer until OnTapeIndexParse recognises the on-tape index header; the blocks
 *      after it go to a temporary file up to the segment's filemark, and the file is imported
 *      with MedDbImportIndex under the segment asked for, the index kind as index life and the
 *      block size. Every read that asks for more answers 1 (wait) and the step stays where it
 *      is until the filemark (2, next) or an error (3, abort).
 *
 *      MedBatchLoadIndex locks bay, drive and media, brings the media into the drive (verify
 *      on, no load-only), takes the request off the queue, logs 100284 and runs the step;
 *      "Load Index" is its description. It answers the started batch's id (0 when none).
 *
 * DIAGNOSTICS
 *      A filemark before any header, an unreadable block, the end of the recorded data, a
 *      temporary file that cannot be named, created or written, or a request that cannot be
 *      sent ends the step with 3 and imports nothing; the temporary file is deleted then, or
 *      at the latest when the working data is released with the batch.
 */
#ifndef HV_MEDIAMANAGER_MEDLOADINDEX_H
#define HV_MEDIAMANAGER_MEDLOADINDEX_H

#include <stdint.h>

#include "core/tree.h"
#include "medbatch.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t MedBatchLoadIndex(TreeNodeO* media, TreeNodeO* drive, MedMgrRequestO* request, int32_t segment,
                          int32_t blockSize, int32_t tapeFormat, int32_t indexKind);
int32_t MedBatchLoadIndexFromMediaInDrive(MedBatchO* batch, TreeNodeO* media, TreeNodeO* drive,
                                          int32_t blockSize, int32_t segment, int32_t tapeFormat,
                                          int32_t indexKind);
int32_t MedBatchDoLoadIndexFromMedia(MedBatchO* batch, void* argument);
int32_t MedBatchDoLoadIndexFromMediaReturn(MedBatchO* batch, void* argument, MsgMessageO* reply);

#ifdef __cplusplus
}
#endif

#endif
