/*
 * NAME
 *      medheader - the media header inside a media label: what the first block of a media
 *      says it is, and the label block that names a media being labelled
 *
 * SYNOPSIS
 *      int32_t MedBatchAnalysePhysicalHeader(uint8_t* body, int32_t* blockSize, int32_t* labelFormat,
 *                                            void* header);
 *      int32_t MedBatchCreatePhysicalHeader(void** header, MedBatchO* batch, MedMgrItemO* media,
 *                                           MedMgrItemO* drive, void* label);
 *      int32_t MedHeaderRead(MedMgrMediaHeaderT* out, const uint8_t* body);
 *
 * DESCRIPTION
 *      MEDIA HEADER (MEDMGR_MEDIA_HEADER_SIZE bytes, little-endian; the body of a cpio or
 *      MTF label)
 *      OFFSET  SIZE  FIELD
 *      0       4     magic 0xC93513B2
 *      4       4     block size (signed)
 *      8       128   logical id, NUL-terminated, rest zero
 *      136     128   group, NUL-terminated, rest zero
 *      264     32    media id
 *
 *      MedBatchAnalysePhysicalHeader gives a media status: 2 own media (block size and body
 *      given), 3 blank, 4 bad, 5 other, 9 and 10 the earlier release's labels, 11 ANSI.
 *      MedBatchCreatePhysicalHeader builds the label block first and only then retires the
 *      media's backups and stores its new Media record; it gives 1 with a DEVMGR_HEADER, or 0
 *      with nothing retired or stored when the label cannot be built or the media is in use
 *      (locked by another batch, or holding a running backup's segments).
 *
 *      MEDMGR_LABEL "i;s;s;s;u;o;" is MedMgrLabelO.
 */
#ifndef HV_MEDIAMANAGER_MEDHEADER_H
#define HV_MEDIAMANAGER_MEDHEADER_H

#include <stdint.h>

#include "core/unique.h"
#include "medbatch.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MEDMGR_MEDIA_HEADER_SIZE 296
#define MEDMGR_MEDIA_HEADER_TEXT 128

/* MEDMGR_LABEL "i;s;s;s;u;o;" */
typedef struct MedMgrLabelO {
    int32_t tapeFormat;    /* i: 1 cpio, 2 MTF */
    char* logicalId;       /* s: the label text */
    char* group;           /* s */
    char* offsiteLocation; /* s */
    UniqueT mediaId;       /* u: the media id to write */
    void* statistics;      /* o: MEDMGR_MEDIA_STATS to carry over, or null */
} MedMgrLabelO;

/* The fields of a media header, texts NUL-terminated. */
typedef struct MedMgrMediaHeaderT {
    int32_t blockSize;
    char logicalId[MEDMGR_MEDIA_HEADER_TEXT];
    char group[MEDMGR_MEDIA_HEADER_TEXT];
    UniqueT mediaId;
} MedMgrMediaHeaderT;

int32_t MedBatchAnalysePhysicalHeader(uint8_t* body, int32_t* blockSize, int32_t* labelFormat, void* header);
int32_t MedBatchCreatePhysicalHeader(void** header, MedBatchO* batch, MedMgrItemO* media, MedMgrItemO* drive,
                                     void* label);
/* The fields of a body that begins with the magic; 0 otherwise. */
int32_t MedHeaderRead(MedMgrMediaHeaderT* out, const uint8_t* body);

#ifdef __cplusplus
}
#endif

#endif
