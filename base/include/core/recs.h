/*
 * NAME
 *      recs - record files: flat files of variable-length binary records, and their sort
 *
 * SYNOPSIS
 *      int32_t RecsOpen(RecsO** out, const char* path, int32_t mode, int32_t bufferSize,
 *                       int32_t maximumBuffer);
 *      int32_t RecsWrite(RecsO* file, const void* record);
 *      int32_t RecsRead(void** record, RecsO* file);
 *      int32_t RecsSeek(RecsO* file, int32_t position);
 *      int32_t RecsPosition(RecsO* file);
 *      int32_t RecsRewind(RecsO* file);
 *      int32_t RecsFlush(RecsO* file);
 *      int32_t RecsEntryCount(int32_t* count, RecsO* file);
 *      const char* RecsPath(RecsO* file);
 *      int32_t RecsDeleteOnRelease(RecsO* file, int32_t flag);
 *      int32_t RecsClose(RecsO** variable);
 *      int32_t RecsSort(RecsO* file, RecsCompareT compare, void* cookie);
 *
 * DESCRIPTION
 *      A record starts with a signed 32-bit little-endian length that counts the whole
 *      record, its own four bytes included; records are padded to a multiple of 8 and the
 *      file ends with a 32-bit 0. Every operation returns one of the RECS_* codes below,
 *      except RecsPosition (the position or -1), RecsPath, RecsDeleteOnRelease (1 or 0) and
 *      RecsClose (1 when no error occurred, else 0).
 *
 *      RecsRead hands out a pointer into the file's buffer, at the record's length word,
 *      valid until the next read, seek, rewind or close of that file.
 *
 *      RecsSort orders the records ascending by compare(cookie, a, b) (not stable): in
 *      memory when the whole file fits its buffer (RecsFlush then makes it permanent),
 *      otherwise through numbered merge files in the temporary directory, which it removes.
 */
#ifndef HV_CORE_RECS_H
#define HV_CORE_RECS_H

#include <stdint.h>

#include "core/objbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Open modes. */
#define RECS_MODE_READ 1
#define RECS_MODE_WRITE 2
#define RECS_MODE_MEMORY_WRITE 3
#define RECS_MODE_WRITE_AT 4

/* Result codes. */
#define RECS_OK 0
#define RECS_END_OF_FILE 1
#define RECS_READ_FAILED 2
#define RECS_INVALID_LENGTH 3
#define RECS_INVALID_ARGUMENT 4
#define RECS_WRITE_FAILED 5
#define RECS_SEEK_FAILED 6
#define RECS_SHORT_LENGTH_WORD 7
#define RECS_TOO_LONG 8
#define RECS_SIZE_UNKNOWN 9
#define RECS_OPEN_FAILED 10
#define RECS_FAILED_STATE 11
#define RECS_WRONG_MODE 12
#define RECS_CLOSE_FAILED 13

/* RECS ("s;pl;b;b;b;b;b;b;i;d;i;i;i;i;i;i;") */
typedef struct RecsO {
    char* path;              /* the file's path */
    intptr_t handle;         /* pl: the open descriptor, -1 when none (never serialised) */
    int32_t atStart;         /* the buffer holds the file's start, nothing written to disk since */
    int32_t atEnd;           /* the end mark has been read */
    int32_t failed;          /* an error occurred; all but close answer RECS_FAILED_STATE */
    int32_t allInMemory;     /* read mode: the whole file is in the buffer, the disk file closed */
    int32_t deleteOnRelease; /* delete the file when it is closed */
    int32_t repositioned;    /* a write file was sought back */
    int32_t maximumBuffer;   /* upper bound of the buffer (read mode: its size for large files) */
    ObjDataT buffer;         /* the buffer */
    int32_t free;            /* write modes: bytes free in the buffer; read mode: unread bytes */
    int32_t offset;          /* write modes: bytes used; read mode: offset of the next record */
    int32_t mode;            /* RECS_MODE_* */
    int32_t recordsRead;     /* counted by RecsRead, reset by RecsRewind */
    int32_t position;        /* file offset of the next record to read or write */
    int32_t recordsWritten;  /* counted by RecsWrite */
} RecsO;

/* Negative, 0 or positive as record a sorts before, equal to or after record b. */
typedef int32_t (*RecsCompareT)(void* cookie, const void* a, const void* b);

int32_t RecsOpen(RecsO** out, const char* path, int32_t mode, int32_t bufferSize, int32_t maximumBuffer);
int32_t RecsWrite(RecsO* file, const void* record);
int32_t RecsRead(void** record, RecsO* file);
int32_t RecsSeek(RecsO* file, int32_t position);
int32_t RecsPosition(RecsO* file);
int32_t RecsRewind(RecsO* file);
int32_t RecsFlush(RecsO* file);
int32_t RecsEntryCount(int32_t* count, RecsO* file);
const char* RecsPath(RecsO* file);
int32_t RecsDeleteOnRelease(RecsO* file, int32_t flag);
int32_t RecsClose(RecsO** variable);
int32_t RecsSort(RecsO* file, RecsCompareT compare, void* cookie);

#ifdef __cplusplus
}
#endif

#endif
