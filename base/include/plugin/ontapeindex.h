/*
 * NAME
 *      ontapeindex - the dummy saveset that frames a backup's index on its media, and finding
 *      the index again in the bytes of its segment
 *
 * SYNOPSIS
 *      int32_t OnTapeIndexBuild(TapeDataO** data, TapeDataO** endOfSet, int32_t format, int32_t segment);
 *      int32_t OnTapeIndexParse(const uint8_t* buffer, int32_t length, int32_t* headerLength,
 *                               int32_t format);
 *      int32_t OnTapeIndexLocate(OnTapeIndexPartsT* parts, const uint8_t* segment, int64_t length,
 *                                int32_t blockSize, int32_t format);
 *
 * DESCRIPTION
 *      ON-TAPE INDEX SEGMENT
 *      ORDER  CONTENT
 *      1      the dummy saveset "Halvoren Index" holding the empty file
 *             "$$hv6$on$tape$index$$", in the backup's format (cpio: its header, then the
 *             128-byte trailer block; MTF: SSET, VOLB, FILE, pads, ESPB)
 *      2      padding to the next block of the channel
 *      3      tag 0x00005050 (32-bit), size (32-bit), the serialised MEDMGR_BACKUP_RECORD
 *      4      tag 0x00006060 (32-bit), size (32-bit), the serialised LIST of segments
 *      5      the index file's size (64-bit), then its bytes
 *      The MTF end of set follows in a segment of its own. Numbers are little-endian, and
 *      nothing of it is ever enciphered.
 *
 *      OnTapeIndexBuild gives the saveset (what precedes the index data) and, for MTF only,
 *      the end of set (what follows it). OnTapeIndexParse recognises the saveset at the
 *      start of the buffer: 1 with its length in *headerLength, 1 with -1 when the buffer
 *      holds only its start, 0 when it is not an on-tape index. OnTapeIndexLocate finds the
 *      three parts after it in a whole segment; every size read there is checked against
 *      the bytes given before it is used, so a damaged segment is refused, never followed.
 *
 * DIAGNOSTICS
 *      Traced under "OTI"; failures are results of 0.
 */
#ifndef HV_PLUGIN_ONTAPEINDEX_H
#define HV_PLUGIN_ONTAPEINDEX_H

#include <stdint.h>

#include "plugin/mtf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ON_TAPE_INDEX_SAVESET "Halvoren Index"
#define ON_TAPE_INDEX_FILE "$$hv6$on$tape$index$$"
#define ON_TAPE_INDEX_RECORD_TAG 0x00005050u
#define ON_TAPE_INDEX_SEGMENTS_TAG 0x00006060u

/* Where the parts of an on-tape index lie in its segment, as offsets from its start. */
typedef struct OnTapeIndexPartsT {
    int64_t headerLength; /* the dummy saveset */
    int64_t recordAt;     /* the serialised backup record */
    int32_t recordSize;
    int64_t segmentsAt; /* the serialised segment list */
    int32_t segmentsSize;
    int64_t indexAt; /* the index file's bytes */
    int64_t indexSize;
} OnTapeIndexPartsT;

int32_t OnTapeIndexBuild(TapeDataO** data, TapeDataO** endOfSet, int32_t format, int32_t segment);
int32_t OnTapeIndexParse(const uint8_t* buffer, int32_t length, int32_t* headerLength, int32_t format);
int32_t OnTapeIndexLocate(OnTapeIndexPartsT* parts, const uint8_t* segment, int64_t length, int32_t blockSize,
                          int32_t format);

#ifdef __cplusplus
}
#endif

#endif
