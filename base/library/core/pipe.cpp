/*
 * NAME
 *      pipe - named pipes (FIFOs) with non-blocking opens and time-limited reads and writes
 *
 * DESCRIPTION
 *      Offered to data plug-ins that talk to a program of their own through a FIFO. Every
 *      descriptor is non-blocking, so only the explicit waits block, and each wait is bounded
 *      by the caller's time-out (null or never: without limit). The waits use poll, which has
 *      no limit on the descriptor number (a select set holds only FD_SETSIZE descriptors).
 *
 *      Results: 0 done, 1 end of data (the other side closed), 2 nobody at the other end or
 *      the time-out passed, 3 error or invalid arguments, 4 the pipe does not exist.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <climits>

#include "core/pipe.h"

#include "core/memory.h"
#include "core/strbase.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("PIPE")

namespace {

enum WaitResult { kReady, kTimedOut, kWaitFailed };

bool unlimited(const TimeTimeoutO* timeout) {
    return timeout == nullptr || (timeout->seconds == -1 && timeout->milliseconds == -1);
}

/* Waits until the descriptor is ready for events or the time-out passes. An interrupted
   wait is repeated with the time then left. */
WaitResult waitFor(int fd, short events, const TimeTimeoutO* timeout) {
    for (;;) {
        int milliseconds = -1;
        if (!unlimited(timeout)) {
            struct timeval left {};
            TimeSetTimeval(&left, timeout);
            int64_t ms = int64_t(left.tv_sec) * 1000 + (int64_t(left.tv_usec) + 999) / 1000;
            if (ms < 0)
                ms = 0;
            milliseconds = ms > INT_MAX ? INT_MAX : int(ms);
        }
        struct pollfd entry {};
        entry.fd = fd;
        entry.events = events;
        int n = poll(&entry, 1, milliseconds);
        if (n > 0)
            return kReady;
        if (n == 0) {
            if (milliseconds == INT_MAX)
                continue;
            return kTimedOut;
        }
        if (errno != EINTR)
            return kWaitFailed;
    }
}

} // namespace

/* PipeOpen - open an existing FIFO for reading (0) or writing (1) without blocking */
int32_t PipeOpen(PipeHandleT** out, const char* path, int32_t mode) {
    if (out == nullptr || path == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Invalid argument(s)");
        return PIPE_ERROR;
    }
    if (mode != PIPE_MODE_READ && mode != PIPE_MODE_WRITE)
        return PIPE_ERROR;
    int flags = (mode == PIPE_MODE_READ ? O_RDONLY : O_WRONLY) | O_NONBLOCK | O_CLOEXEC;
    int fd;
    do {
        fd = open(path, flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int error = errno;
        if (error == ENOENT) {
            if (mode == PIPE_MODE_WRITE)
                ModuleTrace(2, 0, TRACE_VERBOSE, "No-one has created '%s', again!", path);
            return PIPE_NOT_FOUND;
        }
        if (error == ENXIO && mode == PIPE_MODE_WRITE) {
            ModuleTrace(3, 0, TRACE_VERBOSE, "No-one reading '%s', again!", path);
            return PIPE_NOBODY;
        }
        ModuleTrace(4, error, TRACE_ALWAYS, "Fatal error opening '%s': %s", path, strerror(error));
        return PIPE_ERROR;
    }
    ModuleTrace(5, 0, TRACE_VERBOSE, "Opened Unix pipe '%s' ok", path);
    auto* handle =
        static_cast<PipeHandleT*>(MemAllocateFromPool(int64_t(sizeof(PipeHandleT)), MemGetDefaultPoolId()));
    handle->path = StrDuplicateIntoPool(path, MemGetDefaultPoolId());
    handle->descriptor = fd;
    handle->mode = mode;
    *out = handle;
    return PIPE_DONE;
}

/* PipeCreate - make a FIFO at path (mode 0666) and open it */
int32_t PipeCreate(PipeHandleT** out, const char* path, int32_t mode) {
    if (out == nullptr || path == nullptr) {
        ModuleTrace(6, 0, TRACE_ALWAYS, "Invalid argument(s)");
        return PIPE_ERROR;
    }
    int rc;
    do {
        rc = mkfifo(path, 0666);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int error = errno;
        ModuleTrace(7, error, TRACE_ALWAYS, "Failed to create pipe %s: %s", path, strerror(error));
        return PIPE_ERROR;
    }
    return PipeOpen(out, path, mode);
}

/* PipeAccept - a FIFO needs no accept; only traced */
int32_t PipeAccept(PipeHandleT* handle) {
    if (handle == nullptr) {
        ModuleTrace(8, 0, TRACE_ALWAYS, "Invalid argument");
        return PIPE_ERROR;
    }
    ModuleTrace(9, 0, TRACE_VERBOSE, "Waiting for a process to connect on pipe'%s'", handle->path);
    return PIPE_DONE;
}

/* PipeClose - close the descriptor, free the handle and clear the caller's pointer */
void PipeClose(PipeHandleT** handle, const char* note) {
    if (handle == nullptr || *handle == nullptr)
        return;
    PipeHandleT* h = *handle;
    ModuleTrace(10, 0, TRACE_VERBOSE, "Closing pipe '%s' (%s)", h->path ? h->path : "", note ? note : "");
    /* On Linux close releases the descriptor even when interrupted; repeating it could close
       a descriptor another part of the process has just been given. */
    close(h->descriptor);
    MemFree(&h->path);
    MemFree(handle);
}

/* PipeRead - read up to size bytes, waiting until the time-out for data */
int32_t PipeRead(int32_t* count, PipeHandleT* handle, void* buffer, int32_t size,
                 const TimeTimeoutO* timeout) {
    if (count == nullptr || handle == nullptr || buffer == nullptr || size < 0) {
        ModuleTrace(11, 0, TRACE_ALWAYS, "Invalid argument(s)");
        return PIPE_ERROR;
    }
    for (;;) {
        ssize_t n = read(handle->descriptor, buffer, size_t(size));
        if (n > 0) {
            *count = int32_t(n);
            return PIPE_DONE;
        }
        if (n == 0)
            return PIPE_END;
        int error = errno;
        if (error == EINTR)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            WaitResult w = waitFor(handle->descriptor, POLLIN, timeout);
            if (w == kTimedOut)
                return PIPE_NOBODY;
            if (w == kWaitFailed) {
                int werror = errno;
                ModuleTrace(12, werror, TRACE_ALWAYS, "Select on pipe '%s' failed: %s", handle->path,
                            strerror(werror));
                return PIPE_ERROR;
            }
            continue;
        }
        ModuleTrace(13, error, TRACE_ALWAYS, "PipeRead error %s", strerror(error));
        return PIPE_ERROR;
    }
}

/* PipeWrite - write once (possibly short), waiting until the time-out for room */
int32_t PipeWrite(int32_t* count, PipeHandleT* handle, const void* buffer, int32_t size,
                  const TimeTimeoutO* timeout) {
    if (count == nullptr || handle == nullptr || buffer == nullptr || size < 0) {
        ModuleTrace(14, 0, TRACE_ALWAYS, "Invalid argument(s)");
        return PIPE_ERROR;
    }
    for (;;) {
        ssize_t n = write(handle->descriptor, buffer, size_t(size));
        if (n > 0) {
            *count = int32_t(n);
            return PIPE_DONE;
        }
        if (n == 0) {
            ModuleTrace(15, 0, TRACE_ALWAYS, "PipeWrite pipe '%s' closed unexpectedly", handle->path);
            return PIPE_END;
        }
        int error = errno;
        if (error == EINTR)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            WaitResult w = waitFor(handle->descriptor, POLLOUT, timeout);
            if (w == kTimedOut)
                return PIPE_NOBODY;
            if (w == kWaitFailed) {
                int werror = errno;
                ModuleTrace(16, werror, TRACE_ALWAYS, "Select on pipe '%s' failed: %s", handle->path,
                            strerror(werror));
                return PIPE_ERROR;
            }
            continue;
        }
        ModuleTrace(17, error, TRACE_ALWAYS, "PipeWrite error on %s: %s", handle->path, strerror(error));
        return PIPE_ERROR;
    }
}

/* PipeGetBufferSize - FIFOs have no buffer size to report */
int32_t PipeGetBufferSize(void) {
    return 0;
}
