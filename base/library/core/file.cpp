/*
 * NAME
 *      file - whole-file operations by name and advisory locks
 *
 * DESCRIPTION
 *      Operations on a file named by its path (exists, status, access, mode, owner, times,
 *      delete, copy, move) and the advisory locks that shared files are guarded with.
 *
 *      FileStat fills the SYS_STAT body (sys.h) field by field from the system's status
 *      record: 32-bit fields keep the low 32 bits of wider system values, the block size
 *      is always 512 and the last word 0.
 *
 *      Copies run in blocks of FILE_COPY_BLOCK bytes until a read returns less than a full
 *      block. A copy onto the very file it reads is refused before anything is opened for
 *      writing: truncating the destination would have destroyed the source.
 *
 *      Locks are fcntl record locks over the whole file (offset 0, length 0: to the end
 *      however the file grows), shared (123) or exclusive (666). They belong to the process
 *      and the file: closing any descriptor of the file in the process releases them.
 *
 * DIAGNOSTICS
 *      Nothing here ends the process; a null path given to FileStat goes to ProcCrash(0)
 *      after its trace. Failures keep errno as the failing call left it.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <vector>

#include "core/file.h"
#include "core/filesys.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("FILE")

#define TRACE_KEEP_ERRNO(id, code, level, ...)                                                               \
    do {                                                                                                     \
        int savedErrno_ = errno;                                                                             \
        ModuleTrace((id), (code), (level), __VA_ARGS__);                                                     \
        errno = savedErrno_;                                                                                 \
    } while (0)

namespace {

const char* truth(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

template <typename Call> auto retry(Call call) {
    decltype(call()) result;
    do
        result = call();
    while (result == -1 && errno == EINTR);
    return result;
}

/* statusOf - stat or lstat of a path, repeated on EINTR */
bool statusOf(const char* path, struct stat* status, bool follow = true) {
    if (path == nullptr) {
        errno = EINVAL;
        return false;
    }
    return retry([&] { return follow ? stat(path, status) : lstat(path, status); }) == 0;
}

/* fillRecord - the SYS_STAT body from a system status record */
void fillRecord(SysStatT* out, const struct stat& s) {
    out->size = int64_t(s.st_size);
    out->blocks = int64_t(s.st_blocks); /* st_blocks counts 512-byte units */
    out->mode = int32_t(s.st_mode);
    out->inode = int32_t(uint32_t(s.st_ino));
    out->device = int32_t(uint32_t(s.st_dev));
    out->specialDevice = int32_t(uint32_t(s.st_rdev));
    out->links = int32_t(s.st_nlink);
    out->owner = int32_t(s.st_uid);
    out->group = int32_t(s.st_gid);
    out->blockSize = SYS_STAT_BLOCK_SIZE;
    out->accessTime = int32_t(s.st_atime);
    out->modifyTime = int32_t(s.st_mtime);
    out->changeTime = int32_t(s.st_ctime);
    out->attributes = 0;
}

/* lockType - the fcntl lock type of a lock code; false for a refused code */
bool lockType(int32_t type, short* out) {
    if (type == FILE_LOCK_SHARED)
        *out = F_RDLCK;
    else if (type == FILE_LOCK_EXCLUSIVE)
        *out = F_WRLCK;
    else
        return false;
    return true;
}

int32_t setLock(int32_t descriptor, int32_t type, int command) {
    struct flock lock;
    memset(&lock, 0, sizeof lock);
    if (!lockType(type, &lock.l_type)) {
        errno = EINVAL;
        return 0;
    }
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (retry([&] { return fcntl(descriptor, command, &lock); }) == -1) {
        TRACE_KEEP_ERRNO(1, errno, TRACE_LIBNORMAL, "fcntl failed to set lock");
        return 0;
    }
    return 1;
}

/* sameFile - true when both paths name one existing file */
bool sameFile(const char* a, const char* b) {
    struct stat sa, sb;
    return statusOf(a, &sa) && statusOf(b, &sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

/* copyBlocks - copies from one descriptor to another until a short read */
bool copyBlocks(int32_t from, int32_t to) {
    std::vector<char> block(FILE_COPY_BLOCK);
    for (;;) {
        int32_t got = 0;
        if (!FileSysRead(&got, from, block.data(), FILE_COPY_BLOCK))
            return false;
        if (got > 0) {
            int32_t put = 0;
            if (!FileSysWrite(&put, to, block.data(), got))
                return false;
            if (put != got) {
                errno = EIO;
                return false;
            }
        }
        if (got < FILE_COPY_BLOCK)
            return true;
    }
}

} // namespace

extern "C" {

int32_t FileExists(const char* path) {
    struct stat status;
    return statusOf(path, &status) && !S_ISDIR(status.st_mode) ? 1 : 0;
}

int32_t FileIsDir(const char* path) {
    struct stat status;
    return statusOf(path, &status) && S_ISDIR(status.st_mode) ? 1 : 0;
}

int32_t FileIsReadOnly(const char* path) {
    struct stat status;
    return statusOf(path, &status) && (status.st_mode & S_IWUSR) == 0 ? 1 : 0;
}

int32_t FileHandleIsReadOnly(int32_t descriptor) {
    struct stat status;
    return retry([&] { return fstat(descriptor, &status); }) == 0 && (status.st_mode & S_IWUSR) == 0 ? 1 : 0;
}

int32_t FileStat(SysStatT* out, const char* path, int32_t follow) {
    if (path == nullptr) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "FileStat passed NULL file name");
        ProcCrash(0);
        errno = EINVAL;
        return 0;
    }
    struct stat status;
    if (!statusOf(path, &status, follow == 1)) {
        TRACE_KEEP_ERRNO(3, errno, TRACE_LIBNORMAL, "Failed to stat '%s': %s", path, strerror(errno));
        return 0;
    }
    if (out != nullptr)
        fillRecord(out, status);
    return 1;
}

int32_t FileStatHandle(SysStatT* out, int32_t descriptor) {
    struct stat status;
    if (descriptor == -1) {
        errno = EBADF;
        return 0;
    }
    if (retry([&] { return fstat(descriptor, &status); }) != 0) {
        TRACE_KEEP_ERRNO(4, errno, TRACE_LIBNORMAL, "Failed to fstat handle: %s", strerror(errno));
        return 0;
    }
    if (out != nullptr)
        fillRecord(out, status);
    return 1;
}

int32_t FileSize(int32_t* out, const char* path) {
    int32_t result = 0;
    int64_t size = 0;
    struct stat status;
    if (path == nullptr || path[0] == '\0') {
        errno = EINVAL;
    } else if (!statusOf(path, &status)) {
        TRACE_KEEP_ERRNO(5, errno, TRACE_LIBNORMAL, "Stat failed: %s", strerror(errno));
    } else {
        size = int64_t(status.st_size);
        if (out != nullptr)
            *out = int32_t(uint32_t(uint64_t(size)));
        result = 1;
    }
    TRACE_KEEP_ERRNO(6, 0, TRACE_LIBVERBOSE, " %s = FileSize(%p, %s) size %ld", truth(result),
                     static_cast<void*>(out), hv::orNull(path), long(size));
    return result;
}

int32_t FileHaveAccess(const char* path, int32_t kind) {
    if (path == nullptr)
        return 0;
    int how = F_OK;
    if (kind == FILE_ACCESS_READ)
        how = R_OK;
    else if (kind == FILE_ACCESS_WRITE)
        how = W_OK;
    else if (kind == FILE_ACCESS_EXECUTE)
        how = X_OK;
    return retry([&] { return access(path, how); }) == 0 ? 1 : 0;
}

int32_t FileChangeMode(const char* path, int32_t mode) {
    if (path == nullptr)
        return 0;
    return retry([&] { return chmod(path, mode_t(mode)); }) == 0 ? 1 : 0;
}

int32_t FileChangeOwner(const char* path, int32_t owner, int32_t group) {
    if (path == nullptr)
        return 0;
    return retry([&] { return chown(path, uid_t(owner), gid_t(group)); }) == 0 ? 1 : 0;
}

int32_t FileChangeTimes(const char* path, int64_t accessTime, int64_t modifyTime) {
    if (path == nullptr)
        return 0;
    struct utimbuf times;
    times.actime = time_t(accessTime);
    times.modtime = time_t(modifyTime);
    return retry([&] { return utime(path, &times); }) == 0 ? 1 : 0;
}

int32_t FileDelete(const char* path) {
    ModuleTrace(7, 0, TRACE_LIBVERBOSE, "FileDelete(\"%s\")", hv::orNull(path));
    if (path == nullptr)
        return 0;
    if (retry([&] { return unlink(path); }) != 0) {
        TRACE_KEEP_ERRNO(8, errno, TRACE_LIBNORMAL, "FileDelete failed to delete file '%s'", path);
        return 0;
    }
    return 1;
}

int32_t FileDestroy(const char* path) {
    if (path == nullptr) {
        ModuleTrace(9, 0, TRACE_LIBNORMAL, "NULL string passed to FileDestroy");
        return 0;
    }
    return retry([&] { return unlink(path); }) == 0 ? 1 : 0;
}

int32_t FileDirDelete(const char* path) {
    ModuleTrace(10, 0, TRACE_LIBVERBOSE, "FileDirDelete(\"%s\")", hv::orNull(path));
    if (path == nullptr)
        return 0;
    return retry([&] { return rmdir(path); }) == 0 ? 1 : 0;
}

int32_t FileDirDestroy(const char* path) {
    if (path == nullptr) {
        ModuleTrace(11, 0, TRACE_LIBNORMAL, "NULL string passed to FileDirDestroy");
        return 0;
    }
    return retry([&] { return rmdir(path); }) == 0 ? 1 : 0;
}

int32_t FileCopyMoveAppendInternal(const char* destination, const char* source, int32_t append,
                                   int32_t deleteSource) {
    if (destination == nullptr || source == nullptr) {
        errno = EINVAL;
        return 0;
    }
    if (sameFile(source, destination)) {
        ModuleTrace(12, EINVAL, TRACE_LIBNORMAL, "Cannot copy '%s' onto itself", source);
        errno = EINVAL;
        return 0;
    }
    int32_t from = -1;
    int32_t to = -1;
    if (!FileSysOpen(&from, source, FILE_MODE_READ))
        return 0;
    if (!FileSysOpen(&to, destination, append == 1 ? FILE_MODE_APPEND : FILE_MODE_WRITE)) {
        int saved = errno;
        FileSysClose(&from);
        errno = saved;
        return 0;
    }
    bool copied = copyBlocks(from, to);
    int saved = errno;
    FileSysClose(&from);
    /* A failed close of the destination can mean its last writes never reached the disk. */
    if (!FileSysClose(&to) && copied) {
        copied = false;
        saved = errno;
    }
    errno = saved;
    if (!copied)
        return 0;
    if (deleteSource == 1)
        return FileDelete(source);
    return 1;
}

int32_t FileCopy(const char* source, const char* destination) {
    return FileCopyMoveAppendInternal(destination, source, 0, 0);
}

int32_t FileRenameAndMove(const char* oldPath, const char* newPath) {
    int32_t result = 0;
    if (oldPath == nullptr || newPath == nullptr) {
        errno = EINVAL;
    } else if (retry([&] { return rename(oldPath, newPath); }) == 0) {
        result = 1;
    } else {
        ModuleTrace(13, errno, TRACE_LIBNORMAL, "Try copy+delete instead of simple move");
        if (FileCopyMoveAppendInternal(newPath, oldPath, 0, 0)) {
            if (FileDelete(oldPath)) {
                result = 1;
            } else {
                TRACE_KEEP_ERRNO(14, errno, TRACE_LIBNORMAL, "Delete of original file failed");
                int saved = errno;
                FileDestroy(newPath);
                errno = saved;
            }
        }
    }
    TRACE_KEEP_ERRNO(15, 0, TRACE_LIBVERBOSE, "%s = FileRenameAndMove(%s, %s)", truth(result),
                     hv::orNull(oldPath), hv::orNull(newPath));
    return result;
}

int32_t FileLockSet(int32_t descriptor, int32_t type) {
    int32_t result = setLock(descriptor, type, F_SETLKW);
    TRACE_KEEP_ERRNO(16, 0, TRACE_LIBVERBOSE, "%s = FileLockSet(%p, 0x%lx)", truth(result),
                     reinterpret_cast<void*>(intptr_t(descriptor)), long(type));
    return result;
}

int32_t FileLockSetNoWait(int32_t descriptor, int32_t type) {
    int32_t result = setLock(descriptor, type, F_SETLK);
    TRACE_KEEP_ERRNO(17, 0, TRACE_LIBVERBOSE, "%s = FileLockSetNoWait(%p, 0x%lx)", truth(result),
                     reinterpret_cast<void*>(intptr_t(descriptor)), long(type));
    return result;
}

} // extern "C"
