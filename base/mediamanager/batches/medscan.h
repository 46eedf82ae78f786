/*
 * NAME
 *      medscan - the scan media step: a media read segment by segment, the on-tape indexes
 *      found on it imported, and its Media record set right at the end of its data
 *
 * SYNOPSIS
 *      int32_t MedBatchAddScanMedia(MedBatchO* batch, TreeNodeO* media, TreeNodeO* drive,
 *                                   int32_t blockSize, int32_t firstSegment, int32_t tapeFormat);
 *      void    MedBatchScanDataRelease(void* scan);
 *
 * DESCRIPTION
 *      Slots: 1 media node, 2 drive node, 3 the scan state. Each answer of the drive's
 *      manager leads to the next request: position to a segment (2541), read its blocks
 *      (2585) until a filemark (258), an unreadable block (262) or the end of the recorded
 *      data (269), and write a terminator (2594) when the last segment was left open and the
 *      media may be written. A segment that starts with an on-tape index is copied into a
 *      temporary file and imported at its filemark, with the segment as position and index
 *      life 0. The header buffer is emptied at the start of every segment, since an index
 *      never spans segments.
 *
 *      MEDMGR_SCAN_DATA "I;d;i;s;i;b;i;o;b;i;" is MedScanDataO; its release routine closes and
 *      deletes an index file still being collected.
 *
 * DIAGNOSTICS
 *      A device failure or a request that cannot be sent ends the step (result 3) and leaves
 *      the Media record as it was, apart from indexes already imported.
 */
#ifndef HV_MEDIAMANAGER_MEDSCAN_H
#define HV_MEDIAMANAGER_MEDSCAN_H

#include <stdint.h>

#include "core/tree.h"
#include "medbatch.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MEDMGR_SCAN_DATA "I;d;i;s;i;b;i;o;b;i;" */
typedef struct MedScanDataO {
    int64_t spaceLeft;  /* I: as the drive reported it at the last position */
    ObjDataT header;    /* d: the first blocks of the current segment */
    int32_t segment;    /* i: the segment being read */
    char* indexPath;    /* s: the temporary file receiving an index */
    int32_t indexFile;  /* i: its descriptor; -1 when none */
    int32_t collecting; /* b: the index file is open and being written */
    int32_t tapeFormat; /* i */
    void* blockSize;    /* o: OBJ_INTEGER, the body of every read-block request */
    int32_t dataRead;   /* b: a block was read since the last position or filemark */
    int32_t unused;     /* i */
} MedScanDataO;

int32_t MedBatchAddScanMedia(MedBatchO* batch, TreeNodeO* media, TreeNodeO* drive, int32_t blockSize,
                             int32_t firstSegment, int32_t tapeFormat);
int32_t MedBatchDoScanMedia(MedBatchO* batch, void* argument);
int32_t MedBatchDoRtScanMedia(MedBatchO* batch, void* argument, MsgMessageO* reply);
void MedBatchScanDataRelease(void* scan);

#ifdef __cplusplus
}

/* What the scan and the load-index steps share of the working data. */
namespace medscan {
void emptyHeader(MedScanDataO* scan);
/* appendHeader - the bytes join the header buffer; false when it would grow past 64 MiB */
bool appendHeader(MedScanDataO* scan, const void* bytes, int32_t size);
/* openIndex - a new temporary index file, open for writing: 0, 1 no name, 2 not created */
int32_t openIndex(MedScanDataO* scan);
/* closeIndex - closes the index file and, unless it is to be imported, deletes it */
void closeIndex(MedScanDataO* scan, bool remove);
} // namespace medscan
#endif

#endif
