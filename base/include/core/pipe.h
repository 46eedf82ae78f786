/*
 * NAME
 *      pipe - named pipes with non-blocking opens and time-limited transfers
 *
 * SYNOPSIS
 *      int32_t PipeCreate(PipeHandleT** out, const char* path, int32_t mode);
 *      int32_t PipeOpen(PipeHandleT** out, const char* path, int32_t mode);
 *      int32_t PipeAccept(PipeHandleT* handle);
 *      void    PipeClose(PipeHandleT** handle, const char* note);
 *      int32_t PipeRead(int32_t* count, PipeHandleT* handle, void* buffer, int32_t size,
 *                       const TimeTimeoutO* timeout);
 *      int32_t PipeWrite(int32_t* count, PipeHandleT* handle, const void* buffer,
 *                        int32_t size, const TimeTimeoutO* timeout);
 *      int32_t PipeGetBufferSize(void);
 *
 * DESCRIPTION
 *      A pipe is a FIFO in the file system, opened for reading (mode 0) or writing (mode 1)
 *      without blocking; only the explicit waits of PipeRead and PipeWrite block, and only
 *      until their time-out (null: without limit). Results are the PIPE_* codes below.
 */
#ifndef HV_CORE_PIPE_H
#define HV_CORE_PIPE_H

#include <stdint.h>

#include "core/timeout.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PIPE_DONE 0      /* done */
#define PIPE_END 1       /* the other side closed */
#define PIPE_NOBODY 2    /* no reader when opening for writing, or the time-out passed */
#define PIPE_ERROR 3     /* error or invalid arguments */
#define PIPE_NOT_FOUND 4 /* the pipe does not exist */

#define PIPE_MODE_READ 0
#define PIPE_MODE_WRITE 1

/* Plain memory record from the default pool. */
typedef struct PipeHandleT {
    char* path;         /* pool copy of the pipe's path */
    int32_t descriptor; /* the open file descriptor */
    int32_t mode;       /* 0 read, 1 write */
} PipeHandleT;

int32_t PipeCreate(PipeHandleT** out, const char* path, int32_t mode);
int32_t PipeOpen(PipeHandleT** out, const char* path, int32_t mode);
int32_t PipeAccept(PipeHandleT* handle);
void PipeClose(PipeHandleT** handle, const char* note);
int32_t PipeRead(int32_t* count, PipeHandleT* handle, void* buffer, int32_t size,
                 const TimeTimeoutO* timeout);
int32_t PipeWrite(int32_t* count, PipeHandleT* handle, const void* buffer, int32_t size,
                  const TimeTimeoutO* timeout);
int32_t PipeGetBufferSize(void);

#ifdef __cplusplus
}
#endif

#endif
