/*
 * NAME
 *      backindxpack - backup index compression, validation, repair and sending
 *
 * SYNOPSIS
 *      int32_t BackupIndexIsCompressed(const char* path, int32_t keepTimes);
 *      int32_t BackupIndexCompress(const char* path);
 *      int32_t BackupIndexValidateIndexFile(const char* path);
 *      int32_t BackupIndexRepair(const char* path);
 *      int32_t BackupIndexFileSend(MsgAddressO* peer, const char* destination, const char* path,
 *                                  BackupIndexSendCallbackT callback, void* argument,
 *                                  const UniqueT* session);
 *
 * DESCRIPTION
 *      A compressed index replaces the file in place (written as ".new", renamed over it).
 *      It is expanded, never in place, into a copy named after the index and the process
 *      id, which later openings in the same process reuse and which goes when the process
 *      ends unless BackupIndexReleaseFull installs it. Expansion is bounded: a block is
 *      never larger than 32,768 bytes and the blocks must add up to the stated length.
 *      Validation is the quick check made before an index is stored or sent; repair
 *      rebuilds an index whose writer could not obtain its header offsets.
 *
 * FILE FORMAT (compressed; integers little-endian)
 *      OFFSET  SIZE  CONTENT
 *      0       40    "Halvoren - Compressed Index - Halvoren L"
 *      40      4     length of the uncompressed file
 *      44      ...   blocks to the end of the file, each:
 *                    4 uncompressed length (at most 32,768), 4 stored length, then the data,
 *                    squeezed when the stored length is smaller, else as it is
 *
 * DIAGNOSTICS
 *      Decompression refused for lack of space is logged as 100112.
 */
#ifndef HV_PLUGIN_BACKINDXPACK_H
#define HV_PLUGIN_BACKINDXPACK_H

#include <stdint.h>

#include "core/msgbase.h"
#include "plugin/backindx.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BACKUP_INDEX_COMPRESSED_HEADER "Halvoren - Compressed Index - Halvoren L"
#define BACKUP_INDEX_COMPRESSED_HEADER_SIZE 40
#define BACKUP_INDEX_COMPRESS_BLOCK 32768

/* Validation codes. */
enum {
    BACKUP_INDEX_VALID_NOT_NEW = 0,
    BACKUP_INDEX_VALID_OK = 1,
    BACKUP_INDEX_VALID_OFFLINE = 2,
    BACKUP_INDEX_VALID_NO_ID = 3,
    BACKUP_INDEX_VALID_NO_HEADER = 4,
    BACKUP_INDEX_VALID_BAD_OFFSETS = 5,
    BACKUP_INDEX_VALID_TOO_LARGE = 6,
    BACKUP_INDEX_VALID_END_BEYOND_FILE = 7,
    BACKUP_INDEX_VALID_CANNOT_SEEK = 8
};

/* Called when a sent index has gone: the peer, the bytes sent (-1 when the transfer failed) and the
 * caller's argument. */
typedef void (*BackupIndexSendCallbackT)(MsgAddressO* peer, int32_t bytes, void* argument);

/* BACKUP_INDEX_XFER_HANDLE "s;o;p;o;" */
typedef struct BackupIndexXferHandleO {
    char* path;                        /* s */
    BackupIndexO* index;               /* o: open for the transfer */
    BackupIndexSendCallbackT callback; /* p */
    void* argument;                    /* o: one reference */
} BackupIndexXferHandleO;

int32_t BackupIndexIsCompressed(const char* path, int32_t keepTimes);
int32_t BackupIndexCompress(const char* path);
int32_t BackupIndexValidateIndexFile(const char* path);
int32_t BackupIndexRepair(const char* path);
int32_t BackupIndexFileSend(MsgAddressO* peer, const char* destination, const char* path,
                            BackupIndexSendCallbackT callback, void* argument, const UniqueT* session);

#ifdef __cplusplus
}
#endif

#endif
