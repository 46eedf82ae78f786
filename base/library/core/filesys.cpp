/*
 * NAME
 *      filesys - descriptors and standard streams under one set of mode codes
 *
 * DESCRIPTION
 *      Every open in the system goes through FileSysOpen, so that the permissions of new
 *      files are exact (the file-creation mask is cleared first), descriptors never leak
 *      into programs started later (close-on-exec) and interrupted calls are repeated.
 *      Failures are traced with the system's error text, and errno is put back after the
 *      trace so that callers can still look at it.
 *
 *      FileSysOpenLocked gives the reader of a shared file a shared lock, and its writer
 *      a new empty file under the path, exclusively locked: the writer builds the
 *      ".new" file and renames it over the path, so that a reader always finds either the
 *      old content or the new.
 *
 *      Mode codes: see filesys.h.
 *
 * DIAGNOSTICS
 *      Nothing here ends the process. Failures trace at LIBNORMAL with errno as the code.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/file.h"
#include "core/filesys.h"
#include "core/memory.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("FILESYS")

/* A failure trace that leaves errno as the failed call set it. */
#define TRACE_FAILURE(id, format, ...)                                                                       \
    do {                                                                                                     \
        int savedErrno_ = errno;                                                                             \
        ModuleTrace((id), savedErrno_, TRACE_LIBNORMAL, format, __VA_ARGS__);                                \
        errno = savedErrno_;                                                                                 \
    } while (0)

#define TRACE_RESULT(id, format, ...)                                                                        \
    do {                                                                                                     \
        int savedErrno_ = errno;                                                                             \
        ModuleTrace((id), 0, TRACE_LIBVERBOSE, format, __VA_ARGS__);                                         \
        errno = savedErrno_;                                                                                 \
    } while (0)

namespace {

const char* truth(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

/* retry - repeats a system call while a signal interrupts it */
template <typename Call> auto retry(Call call) {
    decltype(call()) result;
    do
        result = call();
    while (result == -1 && errno == EINTR);
    return result;
}

struct StreamMode {
    int32_t code;
    const char* mode;
};
constexpr StreamMode kStreamModes[] = {{0x101, "rb"},  {0x102, "wb"}, {0x103, "ab"}, {0x104, "rb+"},
                                       {0x105, "rb+"}, {0x201, "r"},  {0x202, "w"},  {0x203, "a"},
                                       {0x204, "r+"},  {0x205, "r+"}};

const char* streamModeOf(int32_t code) {
    for (const auto& m : kStreamModes)
        if (m.code == code)
            return m.mode;
    return nullptr;
}

/* openFlags - the descriptor flags and permissions of a mode code's low four bits */
bool openFlags(int32_t mode, int* flags, mode_t* permissions) {
    *permissions = 0644;
    switch (mode & 0xf) {
    case FILE_MODE_READ:
        *flags = O_RDONLY;
        return true;
    case FILE_MODE_WRITE:
        *flags = O_WRONLY | O_CREAT | O_TRUNC;
        return true;
    case FILE_MODE_APPEND:
        *flags = O_WRONLY | O_CREAT | O_APPEND;
        return true;
    case FILE_MODE_UPDATE:
    case FILE_MODE_UPDATE_CREATE:
        *flags = O_RDWR | O_CREAT;
        return true;
    case FILE_MODE_LOCKFILE:
        *flags = O_RDWR | O_CREAT;
        *permissions = 0666;
        return true;
    default:
        *flags = O_RDONLY;
        return false;
    }
}

int openOnce(const char* path, int flags, mode_t permissions) {
    umask(0);
    return retry([&] { return open(path, flags | O_CLOEXEC, permissions); });
}

/* seekTo - one lseek with the documented failure trace */
int32_t seekTo(int32_t descriptor, off_t offset, int whence, int32_t id, const char* failure) {
    off_t result = retry([&] { return lseek(descriptor, offset, whence); });
    if (result == off_t(-1)) {
        TRACE_FAILURE(id, failure, strerror(errno));
        return 0;
    }
    return 1;
}

int32_t streamSeek(FILE* stream, off_t offset, int whence) {
    if (stream == nullptr) {
        errno = EINVAL;
        return 0;
    }
    return fseeko(stream, offset, whence) == 0 ? 1 : 0;
}

} // namespace

extern "C" {

int32_t FileSysOpen(int32_t* descriptor, const char* path, int32_t mode) {
    int flags = 0;
    mode_t permissions = 0644;
    if (!openFlags(mode, &flags, &permissions))
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Unknown File mode %d in FileSysOpen", int(mode));
    int fd = -1;
    if (descriptor != nullptr && path != nullptr) {
        fd = openOnce(path, flags, permissions);
        /* Some files can be written but not truncated (devices, sealed files): write
           them in place rather than not at all. */
        if (fd < 0 && (flags & O_TRUNC))
            fd = openOnce(path, flags & ~O_TRUNC, permissions);
    } else {
        errno = EINVAL;
    }
    int32_t result = fd >= 0 ? 1 : 0;
    if (!result)
        TRACE_FAILURE(2, "Failed to open %s error %s", path != nullptr ? path : "(null)", strerror(errno));
    if (descriptor != nullptr)
        *descriptor = fd;
    TRACE_RESULT(3, "%s = FileSysOpen(%p, %s, %lx)", truth(result), static_cast<void*>(descriptor),
                 path != nullptr ? path : "(null)", long(mode));
    return result;
}

int32_t FileSysOpenLocked(int32_t* descriptor, const char* path, int32_t mode) {
    int32_t result = 0;
    int32_t fd = -1;
    if (descriptor == nullptr || path == nullptr) {
        errno = EINVAL;
    } else if ((mode & 0xf) == FILE_MODE_READ) {
        if (FileSysOpen(&fd, path, FILE_MODE_READ))
            result = FileLockSet(fd, FILE_LOCK_SHARED);
        if (!result)
            TRACE_FAILURE(4, "Failed to open lock file '%s': %s", path, strerror(errno));
    } else if ((mode & 0xf) == FILE_MODE_WRITE) {
        std::string fresh = std::string(path) + ".new";
        /* Open without truncating and empty the file only once the lock is ours: another
           writer may be filling the same ".new" file right now. */
        if (FileSysOpen(&fd, fresh.c_str(), FILE_MODE_UPDATE)) {
            if (!FileLockSetNoWait(fd, FILE_LOCK_EXCLUSIVE)) {
                TRACE_FAILURE(5, "Failed to open lock file '%s': %s", fresh.c_str(), strerror(errno));
            } else if (retry([&] { return ftruncate(fd, 0); }) != 0 ||
                       retry([&] { return rename(fresh.c_str(), path); }) != 0) {
                TRACE_FAILURE(6, "Failed to open lock file '%s': %s", fresh.c_str(), strerror(errno));
                int saved = errno;
                unlink(fresh.c_str());
                errno = saved;
            } else {
                result = 1;
            }
        } else {
            TRACE_FAILURE(5, "Failed to open lock file '%s': %s", fresh.c_str(), strerror(errno));
        }
    } else {
        ModuleTrace(7, 0, TRACE_LIBNORMAL, "Unknown File mode %d in FileSysOpenLock", int(mode));
        errno = EINVAL;
    }
    if (!result && fd >= 0) {
        int saved = errno;
        FileSysClose(&fd);
        errno = saved;
    }
    if (descriptor != nullptr)
        *descriptor = result ? fd : -1;
    TRACE_RESULT(8, "%s = FileSysOpenLocked(%p, %s, %lx)", truth(result), static_cast<void*>(descriptor),
                 path != nullptr ? path : "(null)", long(mode));
    return result;
}

int32_t FileSysClose(int32_t* descriptor) {
    if (descriptor == nullptr || *descriptor == -1)
        return 0;
    /* Not repeated on EINTR: Linux has released the descriptor by then, and a second
       close could hit one opened meanwhile. */
    int result = close(*descriptor);
    *descriptor = -1;
    if (result != 0 && errno != EINTR) {
        TRACE_FAILURE(9, "Failed to close file: %s", strerror(errno));
        return 0;
    }
    return 1;
}

int32_t FileSysRead(int32_t* count, int32_t descriptor, void* buffer, int32_t length) {
    ssize_t n = -1;
    if (length < 0 || (buffer == nullptr && length > 0))
        errno = EINVAL;
    else
        n = retry([&] { return read(descriptor, buffer, size_t(length)); });
    if (n < 0) {
        TRACE_FAILURE(10, "Failed to read: %s", strerror(errno));
        return 0;
    }
    if (count != nullptr)
        *count = int32_t(n);
    return 1;
}

int32_t FileSysWrite(int32_t* count, int32_t descriptor, const void* buffer, int32_t length) {
    ssize_t n = -1;
    if (length < 0 || (buffer == nullptr && length > 0))
        errno = EINVAL;
    else
        n = retry([&] { return write(descriptor, buffer, size_t(length)); });
    if (n < 0) {
        TRACE_FAILURE(11, "Failed to write: %s", strerror(errno));
        return 0;
    }
    if (count != nullptr)
        *count = int32_t(n);
    return 1;
}

int32_t FileSysTruncate(int32_t descriptor) {
    off_t here = lseek(descriptor, 0, SEEK_CUR);
    if (here == off_t(-1) || retry([&] { return ftruncate(descriptor, here); }) != 0) {
        TRACE_FAILURE(12, "Failed to truncate file: %s", strerror(errno));
        return 0;
    }
    return 1;
}

int32_t FileSysSynchronous(int32_t descriptor) {
    int flags = retry([&] { return fcntl(descriptor, F_GETFL); });
    if (flags == -1) {
        TRACE_FAILURE(13, "Failed to file status flags: %s", strerror(errno));
        return 0;
    }
    if (retry([&] { return fcntl(descriptor, F_SETFL, flags | O_SYNC); }) == -1) {
        TRACE_FAILURE(14, "Failed to set synchronous I/O: %s", strerror(errno));
        return 0;
    }
    int now = fcntl(descriptor, F_GETFL);
    if (now != -1 && (now & O_SYNC) == O_SYNC)
        return 1;
    /* Linux accepts O_SYNC in F_SETFL and ignores it. Reopen the same file with O_SYNC
       and put the new description under the same number, at the same offset. Record
       locks the process holds on the file are released by the replacement (closing any
       descriptor of a file does that), so switch before locking. */
    off_t offset = lseek(descriptor, 0, SEEK_CUR);
    std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    int reopenFlags = (flags & (O_ACCMODE | O_APPEND | O_NONBLOCK | O_DIRECT | O_NOATIME)) | O_SYNC;
    int fd = retry([&] { return open(self.c_str(), reopenFlags | O_CLOEXEC); });
    if (fd < 0 || (offset != off_t(-1) && lseek(fd, offset, SEEK_SET) == off_t(-1)) ||
        retry([&] { return dup3(fd, descriptor, O_CLOEXEC); }) == -1) {
        TRACE_FAILURE(14, "Failed to set synchronous I/O: %s", strerror(errno));
        if (fd >= 0) {
            int saved = errno;
            close(fd);
            errno = saved;
        }
        return 0;
    }
    close(fd);
    return 1;
}

int32_t FileSysSeekStart(int32_t descriptor) {
    int32_t result = seekTo(descriptor, 0, SEEK_SET, 15, "Failed to seek to start of file: %s");
    TRACE_RESULT(16, "%s = FileSysSeekStart(%ld)", truth(result), long(descriptor));
    return result;
}

int32_t FileSysSeekEnd(int32_t descriptor) {
    int32_t result = seekTo(descriptor, 0, SEEK_END, 17, "Failed to seek to end of file: %s");
    TRACE_RESULT(18, "%s = FileSysSeekEnd(%ld)", truth(result), long(descriptor));
    return result;
}

int32_t FileSysSeek(int32_t descriptor, int64_t offset) {
    return seekTo(descriptor, off_t(offset), SEEK_SET, 19, "Failed to seek file absolute: %s");
}

int32_t FileSysSeekRelative(int32_t descriptor, int64_t offset) {
    return seekTo(descriptor, off_t(offset), SEEK_CUR, 20, "Failed to seek file relative: %s");
}

int32_t FileSysSkip(int32_t descriptor, int32_t offset) {
    return lseek(descriptor, off_t(offset), SEEK_CUR) == off_t(-1) ? 0 : 1;
}

int32_t FileSysGetOffset(int64_t* out, int32_t descriptor) {
    off_t here = lseek(descriptor, 0, SEEK_CUR);
    if (here == off_t(-1) || out == nullptr)
        return 0;
    *out = int64_t(here);
    return 1;
}

int32_t FileSysSize(int64_t* out, int32_t descriptor) {
    struct stat status;
    if (out == nullptr || retry([&] { return fstat(descriptor, &status); }) != 0)
        return 0;
    *out = int64_t(status.st_size);
    return 1;
}

void* FileSysDummy(void) {
    return MemAllocateFromPool(0, MemGetDefaultPoolId());
}

int32_t FileSysFOpen(FILE** stream, const char* path, int32_t mode) {
    const char* streamMode = streamModeOf(mode);
    if (streamMode == nullptr) {
        ModuleTrace(21, 0, TRACE_LIBNORMAL, "Unknown file mode in FileSysFOpen %d", int(mode));
        errno = EINVAL;
        return 0;
    }
    if (stream == nullptr) {
        errno = EINVAL;
        return 0;
    }
    int32_t fd = -1;
    if (!FileSysOpen(&fd, path, mode & 0xf)) {
        TRACE_FAILURE(22, "Failed to open file \"%s\"", path != nullptr ? path : "(null)");
        return 0;
    }
    FILE* built = fdopen(fd, streamMode);
    if (built == nullptr) {
        TRACE_FAILURE(23, "Failed to build stream on file '%s': %s", path, strerror(errno));
        int saved = errno;
        FileSysClose(&fd);
        errno = saved;
        return 0;
    }
    *stream = built;
    return 1;
}

int32_t FileSysFClose(FILE** stream) {
    if (stream == nullptr || *stream == nullptr)
        return 0;
    /* fclose releases the stream even when it fails, so it is never repeated. */
    int result = fclose(*stream);
    *stream = nullptr;
    return result == 0 ? 1 : 0;
}

int32_t FileHandleFromFILE(FILE* stream) {
    return stream != nullptr ? fileno(stream) : -1;
}

int32_t FileSysFGetString(FILE* stream, char* buffer, int32_t size) {
    if (stream == nullptr || buffer == nullptr || size < 1)
        return 0;
    return fgets(buffer, size, stream) != nullptr ? 1 : 0;
}

int32_t FileSysFPutString(FILE* stream, const char* text) {
    if (stream == nullptr || text == nullptr)
        return 0;
    return fputs(text, stream) >= 0 ? 1 : 0;
}

int32_t FileSysFRead(FILE* stream, void* buffer, int32_t count, int32_t* countRead) {
    size_t n = 0;
    if (stream != nullptr && buffer != nullptr && count > 0)
        n = fread(buffer, 1, size_t(count), stream);
    if (countRead != nullptr)
        *countRead = int32_t(n);
    int32_t result =
        stream != nullptr && count >= 0 && (count == 0 || buffer != nullptr) && n == size_t(count);
    if (!result)
        TRACE_RESULT(24, "%s = FileSysFRead(%p, %p, %ld, %ld)", truth(result), static_cast<void*>(stream),
                     buffer, long(count), long(n));
    return result;
}

int32_t FileSysFWrite(FILE* stream, const void* buffer, int32_t count) {
    size_t n = 0;
    if (stream != nullptr && buffer != nullptr && count > 0)
        n = fwrite(buffer, 1, size_t(count), stream);
    int32_t result =
        stream != nullptr && count >= 0 && (count == 0 || buffer != nullptr) && n == size_t(count);
    if (!result)
        TRACE_RESULT(25, "%s = FileSysFWrite(%p, %p, %ld, %ld)", truth(result), static_cast<void*>(stream),
                     buffer, long(count), long(n));
    return result;
}

int32_t FileSysFSetPosition(FILE* stream, int64_t offset) {
    if (offset < 0)
        errno = EINVAL;
    if (offset < 0 || !streamSeek(stream, off_t(offset), SEEK_SET)) {
        TRACE_FAILURE(26, "FileSysFSetPosition failed error: %s", strerror(errno));
        return 0;
    }
    return 1;
}

int32_t FileSysFGetPosition(FILE* stream, int64_t* out) {
    off_t here = -1;
    if (stream == nullptr || out == nullptr)
        errno = EINVAL;
    else
        here = ftello(stream);
    if (here < 0) {
        TRACE_FAILURE(27, "FileSysFGetPosition failed error: %s", strerror(errno));
        return 0;
    }
    *out = int64_t(here);
    return 1;
}

int32_t FileSysFSeekStart(FILE* stream) {
    return streamSeek(stream, 0, SEEK_SET);
}

int32_t FileSysFSeekRelative(FILE* stream, int32_t offset) {
    return streamSeek(stream, off_t(offset), SEEK_CUR);
}

int32_t FileSysFSeekShort(FILE* stream, int32_t offset) {
    return streamSeek(stream, off_t(offset), SEEK_SET);
}

int32_t FileSysFSeekFromEnd(FILE* stream, int32_t offset) {
    if (offset > 0) {
        ModuleTrace(28, 0, TRACE_LIBNORMAL, "FileSysFSeekFromEnd. Invalid offsetSupplied: %ld", long(offset));
        errno = EINVAL;
        return 0;
    }
    return streamSeek(stream, off_t(offset), SEEK_END);
}

} // extern "C"
