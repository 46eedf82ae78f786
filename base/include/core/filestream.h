/*
 * NAME
 *      filestream - file streams under a ".lck" lock, and the safe rewrite of shared files
 *
 * SYNOPSIS
 *      int32_t FileStreamOpen(FileStreamO** out, const char* path, int32_t mode);
 *      int32_t FileStreamOpenTags(FileStreamO** out, ...);   -2, (tag, value)..., -1
 *      int32_t FileStreamStartRewrite(FileStreamO* stream);
 *      int32_t FileStreamCloseOutput(FileStreamO* stream);   commits a pending rewrite
 *      int32_t FileStreamCancelRewrite(FileStreamO* stream);
 *      int32_t FileStreamClose(FileStreamO** variable);
 *
 * DESCRIPTION
 *      A stream reads its file through one standard stream (the input: every read and
 *      every positioning) and writes through another (the output, null when none), under
 *      a lock on the companion file named like the file followed by ".lck" (permissions
 *      0666, never deleted). Mode codes are those of filesys.h. With the lock flag set:
 *
 *      MODE (low four bits)   LOCK ON "x.lck"   LOCK ON THE FILE   OUTPUT
 *      4, 5 (update)          exclusive         none               only while appending
 *                                                                  or rewriting
 *      2, 3 (write, append)   shared            exclusive          the same code
 *      1 (read), others       shared            none               none
 *
 *      Every lock waits for as long as another process holds a conflicting one and is held
 *      until the stream is closed.
 *
 *      The safe rewrite (update mode only): FileStreamStartRewrite makes "x.new" and points
 *      the output at it; the old content stays readable through the input. The commit
 *      (FileStreamCloseOutput, or FileStreamClose with the rewrite still pending) flushes
 *      "x.new" to disk, renames it over the file and flushes the directory, so a crash at
 *      any point leaves the complete old file or the complete new one.
 *      FileStreamCancelRewrite deletes "x.new" and leaves the file untouched.
 *
 *      FileStreamReadThroughLineFeed copies the bytes up to and including the next line
 *      feed, or up to the end of the file, or as many as fill the buffer, in one call
 *      through the input's buffer, for readers that take text a line at a time. It gives 0
 *      when not one byte could be read.
 *
 *      "x.new" is created exclusively and never through a symbolic link, with the mode and
 *      (where the process may set it) the owner and group of the file it replaces. A stale
 *      "x.new" left by a process that died while rewriting is removed first: the exclusive
 *      ".lck" lock of the update mode proves that nobody else is writing it.
 *
 *      Open tags: FILE_STREAM_TAG_PATH (text), FILE_STREAM_TAG_MODE (mode code),
 *      FILE_STREAM_TAG_LOCK (boolean, default 1).
 *
 *      KIND                    FORMAT          BODY (ours, 64-bit)
 *      FILE_STREAM             s;p;p;i;pl;s;   FileStreamO           48
 *      FILE_STREAM_OPEN_ARGS   s;i;b;          FileStreamOpenArgsO   16
 */
#ifndef HV_CORE_FILESTREAM_H
#define HV_CORE_FILESTREAM_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Tags of FileStreamOpenTags. */
#define FILE_STREAM_TAG_PATH 0
#define FILE_STREAM_TAG_MODE 1
#define FILE_STREAM_TAG_LOCK 2

/* Suffixes of the companion files. */
#define FILE_STREAM_LOCK_SUFFIX ".lck"
#define FILE_STREAM_NEW_SUFFIX ".new"

/* FILE_STREAM, format "s;p;p;i;pl;s;". */
typedef struct FileStreamO {
    char* path;              /* s: the file */
    FILE* input;             /* p: every read and positioning */
    FILE* output;            /* p: every write; null when none */
    int32_t mode;            /* i: mode code (filesys.h) */
    intptr_t lockDescriptor; /* pl: descriptor of the ".lck" file, -1 when none (never serialised) */
    char* rewritePath;       /* s: the ".new" path while a rewrite is pending, else null */
} FileStreamO;

/* FILE_STREAM_OPEN_ARGS, format "s;i;b;". */
typedef struct FileStreamOpenArgsO {
    char* path;   /* s */
    int32_t mode; /* i */
    int32_t lock; /* b */
} FileStreamOpenArgsO;

/* The standard library's opaque stream position. */
typedef fpos_t FileStreamPositionT;

int32_t FileStreamOpenTags(FileStreamO** out, ...);
int32_t FileStreamOpen(FileStreamO** out, const char* path, int32_t mode);
int32_t FileStreamClose(FileStreamO** variable);
int32_t FileStreamGetPath(const char** out, const FileStreamO* stream);

int32_t FileStreamStartAppend(FileStreamO* stream);
int32_t FileStreamStartRewrite(FileStreamO* stream);
int32_t FileStreamCloseOutput(FileStreamO* stream);
int32_t FileStreamCancelRewrite(FileStreamO* stream);

int32_t FileStreamReadByte(FileStreamO* stream, uint8_t* out);
int32_t FileStreamReadThroughLineFeed(FileStreamO* stream, char* buffer, size_t capacity, size_t* count);
int32_t FileStreamRead(FileStreamO* stream, void* buffer, int32_t count, int32_t* countRead);
int32_t FileStreamWriteByte(FileStreamO* stream, uint8_t byte);
int32_t FileStreamWrite(FileStreamO* stream, const void* buffer, int32_t count);
int32_t FileStreamPrintF(FileStreamO* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

int32_t FileStreamGetOffset(FileStreamPositionT* out, FileStreamO* stream);
int32_t FileStreamSetOffset(FileStreamO* stream, const FileStreamPositionT* position);
int32_t FileStreamSeek(FileStreamO* stream, FileStreamPositionT position);
int32_t FileStreamGetOffsetLong(int32_t* out, FileStreamO* stream);
int32_t FileStreamSeekFromLong(FileStreamO* stream, int32_t offset);
int32_t FileStreamSeekRelative(FileStreamO* stream, int32_t offset);
int32_t FileStreamSeekStart(FileStreamO* stream);
int32_t FileStreamSeekEnd(FileStreamO* stream);

#ifdef __cplusplus
}
#endif

#endif
