/*
 * NAME
 *      filestream - file streams under a ".lck" lock, and the safe rewrite of shared files
 *
 * DESCRIPTION
 *      Every change of a shared file rests on the rewrite here: the new content goes to
 *      "x.new" while "x" stays readable and unchanged, and one rename replaces it. The
 *      order of the commit is what makes a crash harmless:
 *
 *          1. fflush + fsync "x.new", close it (a write error found here, such as a full
 *             disk, abandons the rewrite: "x.new" is deleted and "x" is kept);
 *          2. rename "x.new" over "x";
 *          3. fsync the directory, so that the rename itself survives a crash.
 *
 *      "x.new" is opened with O_CREAT | O_EXCL | O_NOFOLLOW, so it can never be a link
 *      planted to redirect the write, and gets the permission bits and (where allowed)
 *      the owner and group of "x". An update stream holds the ".lck" lock exclusively, so
 *      an "x.new" it finds is a leftover of a writer that died, and is removed first;
 *      without the lock it is refused instead.
 *
 *      A write-mode open empties the file only after it holds the exclusive lock on it, so
 *      one writer never truncates the file under another that is still writing.
 *
 *      POSIX record locks belong to the process: two streams of one process on one file
 *      never wait for each other, and closing any descriptor of a file releases the
 *      process's locks on it. Between processes the table in filestream.h holds.
 *
 *      The open arguments object lives in the context's set-from-tags word from one open
 *      to the next: each open releases the previous one.
 *
 * FILES
 *      x        the file
 *      x.lck    its lock file: empty, permissions 0666, never deleted
 *      x.new    the new content while a rewrite is pending
 */
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/context.h"
#include "core/file.h"
#include "core/filestream.h"
#include "core/filesys.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/strbase.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("FILE")

namespace {

constexpr int32_t kAccessBits = 0xf;

/* The open arguments this layer placed in the set-from-tags word, owned here. */
FileStreamOpenArgsO* gOpenArgs = nullptr;

const char* truth(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

const char* shown(const char* text) {
    return text != nullptr ? text : "(null)";
}

int32_t accessBits(const FileStreamO* stream) {
    return stream->mode & kAccessBits;
}

bool isUpdate(const FileStreamO* stream) {
    return accessBits(stream) == FILE_MODE_UPDATE || accessBits(stream) == FILE_MODE_UPDATE_CREATE;
}

bool isText(const FileStreamO* stream) {
    return (stream->mode & FILE_MODE_TEXT) != 0;
}

bool isStream(const void* object) {
    uint32_t magic = 0;
    return object != nullptr && ObjHasValidGlobalMagic(object) && ObjGetMagic(object, &magic) &&
           magic == FILE_STREAM_MAGIC;
}

bool hasInput(const FileStreamO* stream) {
    return isStream(stream) && stream->input != nullptr;
}

bool hasOutput(const FileStreamO* stream) {
    return isStream(stream) && stream->output != nullptr;
}

char* poolCopy(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

template <typename Call> auto retry(Call call) {
    decltype(call()) result;
    do
        result = call();
    while (result == -1 && errno == EINTR);
    return result;
}

/* syncDirectory - flushes the directory that holds path, so a rename in it is durable */
bool syncDirectory(const char* path) {
    const char* slash = strrchr(path, '/');
    const std::string directory = slash == nullptr ? std::string(".")
                                  : slash == path  ? std::string("/")
                                                   : std::string(path, size_t(slash - path));
    int fd = retry([&] { return open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd == -1)
        return false;
    bool synced = retry([&] { return fsync(fd); }) == 0;
    close(fd);
    return synced;
}

/* finishOutput - flushes the output to disk (when asked) and closes it; false on any error */
bool finishOutput(FileStreamO* stream, bool durable) {
    bool ok = fflush(stream->output) == 0;
    if (ok && durable)
        ok = retry([&] { return fsync(fileno(stream->output)); }) == 0;
    ok = FileSysFClose(&stream->output) && ok;
    return ok;
}

/* reopenInput - the input on the file's current content for reading, at its start */
bool reopenInput(FileStreamO* stream) {
    if (stream->input != nullptr)
        FileSysFClose(&stream->input);
    int32_t code = isText(stream) ? (FILE_MODE_TEXT | FILE_MODE_READ) : (FILE_MODE_BINARY | FILE_MODE_READ);
    return FileSysFOpen(&stream->input, stream->path, code) != 0;
}

void forgetRewrite(FileStreamO* stream) {
    MemFree(&stream->rewritePath);
}

/* abandonRewrite - the ".new" file goes, the file stays as it was */
void abandonRewrite(FileStreamO* stream) {
    if (stream->output != nullptr)
        FileSysFClose(&stream->output);
    if (stream->rewritePath != nullptr)
        FileDelete(stream->rewritePath);
    forgetRewrite(stream);
}

/* renameNew - the output has been closed durably: rename and flush the directory */
bool renameNew(FileStreamO* stream) {
    if (retry([&] { return rename(stream->rewritePath, stream->path); }) != 0) {
        int saved = errno;
        ModuleTrace(101, saved, TRACE_LIBNORMAL, "Failed to rename '%s' to '%s': %s", stream->rewritePath,
                    stream->path, strerror(saved));
        return false;
    }
    if (!syncDirectory(stream->path))
        ModuleTrace(102, errno, TRACE_LIBNORMAL, "Failed to flush the directory of '%s'", stream->path);
    forgetRewrite(stream);
    return true;
}

/* createNewFile - "x.new", exclusively, never through a link, with the mode and owner of x */
FILE* createNewFile(FileStreamO* stream) {
    struct stat original;
    bool known =
        stream->input != nullptr && retry([&] { return fstat(fileno(stream->input), &original); }) == 0;
    mode_t permissions = known ? (original.st_mode & 07777) : 0644;

    /* Holding the exclusive lock, any x.new is a dead writer's leftover (or a planted
     * link, which unlink removes without following). */
    if (stream->lockDescriptor != -1)
        retry([&] { return unlink(stream->rewritePath); });

    int fd = retry([&] {
        return open(stream->rewritePath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC,
                    permissions);
    });
    if (fd == -1) {
        int saved = errno;
        ModuleTrace(103, saved, TRACE_LIBNORMAL, "Failed to create '%s': %s", stream->rewritePath,
                    strerror(saved));
        return nullptr;
    }
    /* The creation mask may have cut the bits; set them exactly. */
    retry([&] { return fchmod(fd, permissions); });
    if (known && (original.st_uid != geteuid() || original.st_gid != getegid()) &&
        retry([&] { return fchown(fd, original.st_uid, original.st_gid); }) != 0)
        ModuleTrace(104, errno, TRACE_LIBVERBOSE, "Could not give '%s' the owner of '%s'",
                    stream->rewritePath, stream->path);
    FILE* output = fdopen(fd, isText(stream) ? "a" : "ab");
    if (output == nullptr) {
        close(fd);
        unlink(stream->rewritePath);
    }
    return output;
}

/* takeLock - the ".lck" file opened and locked as the mode demands */
bool takeLock(FileStreamO* stream) {
    std::string lockPath = std::string(stream->path) + FILE_STREAM_LOCK_SUFFIX;
    int32_t descriptor = -1;
    if (!FileSysOpen(&descriptor, lockPath.c_str(), FILE_MODE_LOCKFILE)) {
        ModuleTrace(105, errno, TRACE_LIBNORMAL, "FileStreamOpenTags - Failed to open lock file");
        return false;
    }
    stream->lockDescriptor = descriptor;
    int32_t type = isUpdate(stream) ? FILE_LOCK_EXCLUSIVE : FILE_LOCK_SHARED;
    if (!FileLockSet(descriptor, type)) {
        ModuleTrace(106, errno, TRACE_LIBNORMAL, "FileStreamOpenTags - Failed to set lock");
        return false;
    }
    return true;
}

/* openStreams - input and output by mode */
bool openStreams(FileStreamO* stream, bool lock) {
    int32_t bits = accessBits(stream);
    if (bits == FILE_MODE_WRITE || bits == FILE_MODE_APPEND) {
        /* The output first, without truncating, so the file is emptied only under its lock. */
        int32_t outputCode =
            bits == FILE_MODE_WRITE ? ((stream->mode & ~kAccessBits) | FILE_MODE_UPDATE) : stream->mode;
        if (!FileSysFOpen(&stream->output, stream->path, outputCode))
            return false;
        if (lock && !FileLockSet(FileHandleFromFILE(stream->output), FILE_LOCK_EXCLUSIVE))
            return false;
    }
    return FileSysFOpen(&stream->input, stream->path, stream->mode) != 0;
}

/* closeAll - closes what is open, commits a pending rewrite, releases the locks */
bool closeAll(FileStreamO* stream) {
    bool ok = true;
    bool commit = stream->rewritePath != nullptr;
    if (stream->output != nullptr) {
        bool written = finishOutput(stream, commit);
        if (commit && !written) {
            abandonRewrite(stream);
            commit = false;
        }
        ok = written && ok;
    }
    if (stream->input != nullptr)
        ok = FileSysFClose(&stream->input) && ok;
    if (commit) {
        if (!renameNew(stream)) {
            abandonRewrite(stream);
            ok = false;
        }
    }
    if (stream->lockDescriptor != -1) {
        int32_t descriptor = int32_t(stream->lockDescriptor);
        FileSysClose(&descriptor);
        stream->lockDescriptor = -1;
    }
    return ok;
}

/* newOpenArgs - a fresh arguments object in the set-from-tags word, the previous released */
FileStreamOpenArgsO* newOpenArgs() {
    FileStreamOpenArgsO* args = nullptr;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&args), int32_t(sizeof(FileStreamOpenArgsO)),
                           FILE_STREAM_OPEN_ARGS_MAGIC, FILE_STREAM_OPEN_ARGS_FORMAT, nullptr,
                           MemGetDefaultPoolId()))
        return nullptr;
    if (gtHvContext.setFromTags.stepper == gOpenArgs)
        gtHvContext.setFromTags.stepper = nullptr;
    ObjRelease(&gOpenArgs);
    gOpenArgs = args;
    gtHvContext.setFromTags.stepper = args;
    ObjSetFromTagsStepperInternal(-2, FILE_STREAM_TAG_LOCK, 1, -1);
    return args;
}

int32_t openWithArgs(FileStreamO** out, const FileStreamOpenArgsO* args) {
    const char* path = args->path;
    if (out == nullptr || path == nullptr || path[0] == '\0') {
        ModuleTrace(107, 0, TRACE_LIBNORMAL, "FileStreamOpenTags - bad args (%p, '%s')",
                    static_cast<void*>(out), shown(path));
        return 0;
    }
    FileStreamO* stream = nullptr;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&stream), int32_t(sizeof(FileStreamO)), FILE_STREAM_MAGIC,
                           FILE_STREAM_FORMAT, nullptr, MemGetDefaultPoolId()))
        return 0;
    stream->lockDescriptor = -1;
    stream->mode = args->mode;
    stream->path = StrDuplicateIntoPool(path, MemGetDefaultPoolId());
    bool lock = args->lock != 0;
    bool ok = stream->path != nullptr && (!lock || takeLock(stream)) && openStreams(stream, lock);
    if (!ok) {
        int saved = errno;
        ModuleTrace(108, saved, TRACE_LIBNORMAL, "Failed to open file stream '%s'", path);
        closeAll(stream);
        ObjRelease(&stream);
        errno = saved;
        return 0;
    }
    *out = stream;
    return 1;
}

/* seekInput - positions the input; false without one */
bool seekInput(FileStreamO* stream, long offset, int whence) {
    return hasInput(stream) && fseek(stream->input, offset, whence) == 0;
}

} // namespace

extern "C" {

int32_t FileStreamOpenTags(FileStreamO** out, ...) {
    FileStreamOpenArgsO* args = newOpenArgs();
    if (args == nullptr)
        return 0;
    va_list tags;
    va_start(tags, out);
    int32_t first = va_arg(tags, int32_t);
    if (first == -2)
        ObjSetFromTagsVAListInternal(args, tags);
    va_end(tags);
    return openWithArgs(out, args);
}

int32_t FileStreamOpen(FileStreamO** out, const char* path, int32_t mode) {
    ModuleTrace(109, 0, TRACE_LIBVERBOSE, "FileStreamOpen(%p, %s, 0x%lx)", static_cast<void*>(out),
                shown(path), long(mode));
    return FileStreamOpenTags(out, -2, FILE_STREAM_TAG_PATH, path, FILE_STREAM_TAG_MODE, mode,
                              FILE_STREAM_TAG_LOCK, 1, -1);
}

int32_t FileStreamClose(FileStreamO** variable) {
    if (variable == nullptr || !isStream(*variable))
        return 0;
    FileStreamO* stream = *variable;
    int32_t result = closeAll(stream) ? 1 : 0;
    ModuleTrace(110, 0, TRACE_LIBVERBOSE, "%s = FileStreamClose(%#x)", truth(result),
                unsigned(uintptr_t(stream)));
    ObjRelease(variable);
    return result;
}

int32_t FileStreamGetPath(const char** out, const FileStreamO* stream) {
    if (out == nullptr || !isStream(stream))
        return 0;
    *out = stream->path;
    return 1;
}

int32_t FileStreamStartAppend(FileStreamO* stream) {
    if (!isStream(stream) || !isUpdate(stream))
        return 0;
    if (stream->output != nullptr && !FileStreamCloseOutput(stream))
        return 0;
    return FileSysFOpen(&stream->output, stream->path, FILE_MODE_TEXT | FILE_MODE_APPEND);
}

int32_t FileStreamStartRewrite(FileStreamO* stream) {
    int32_t result = 0;
    if (isStream(stream) && isUpdate(stream) &&
        (stream->output == nullptr || FileStreamCloseOutput(stream))) {
        /* A rewrite whose commit failed is still pending: its ".new" is replaced. */
        forgetRewrite(stream);
        stream->rewritePath = poolCopy(std::string(stream->path) + FILE_STREAM_NEW_SUFFIX);
        if (stream->rewritePath != nullptr) {
            stream->output = createNewFile(stream);
            if (stream->output != nullptr)
                result = 1;
            else
                forgetRewrite(stream);
        }
    }
    ModuleTrace(111, 0, TRACE_LIBVERBOSE, "%s = FileStreamStartRewrite(%p)", truth(result),
                static_cast<void*>(stream));
    return result;
}

int32_t FileStreamCloseOutput(FileStreamO* stream) {
    if (!hasOutput(stream))
        return 0;
    if (stream->rewritePath == nullptr) {
        bool closed = FileSysFClose(&stream->output) != 0;
        return seekInput(stream, 0, SEEK_SET) && closed ? 1 : 0;
    }
    /* The commit. An incomplete ".new" (a write or flush error) must never replace the file. */
    if (!finishOutput(stream, true)) {
        ModuleTrace(112, errno, TRACE_LIBNORMAL,
                    "Rewrite of '%s' abandoned: the new content could not be written", stream->path);
        abandonRewrite(stream);
        seekInput(stream, 0, SEEK_SET);
        return 0;
    }
    if (stream->input != nullptr)
        FileSysFClose(&stream->input);
    bool renamed = renameNew(stream);
    /* Renamed or not, the input reads what the file now holds; a failed rename stays
     * pending so that a cancel removes the ".new" file. */
    bool reopened = reopenInput(stream);
    return renamed && reopened ? 1 : 0;
}

int32_t FileStreamCancelRewrite(FileStreamO* stream) {
    if (!isStream(stream) || stream->rewritePath == nullptr)
        return 0;
    abandonRewrite(stream);
    seekInput(stream, 0, SEEK_SET);
    return 1;
}

int32_t FileStreamReadByte(FileStreamO* stream, uint8_t* out) {
    if (out != nullptr)
        *out = 0;
    if (out == nullptr || !hasInput(stream))
        return 0;
    int c = fgetc(stream->input);
    if (c == EOF)
        return 0;
    *out = uint8_t(c);
    return 1;
}

/* FileStreamReadThroughLineFeed - a piece of a line in one call: the stream is checked and
   locked once, not once a byte, and the bytes come straight from the standard stream's
   buffer. The caller's buffer bounds the piece, so no line, however long, needs more. */
int32_t FileStreamReadThroughLineFeed(FileStreamO* stream, char* buffer, size_t capacity, size_t* count) {
    if (count != nullptr)
        *count = 0;
    if (buffer == nullptr || capacity == 0 || count == nullptr || !hasInput(stream))
        return 0;
    FILE* input = stream->input;
    size_t taken = 0;
    flockfile(input);
    while (taken < capacity) {
        int c = getc_unlocked(input);
        if (c == EOF)
            break;
        buffer[taken++] = char(c);
        if (c == '\n')
            break;
    }
    funlockfile(input);
    *count = taken;
    return taken > 0 ? 1 : 0;
}

int32_t FileStreamRead(FileStreamO* stream, void* buffer, int32_t count, int32_t* countRead) {
    if (buffer == nullptr || count < 0 || !hasInput(stream))
        return 0;
    size_t got = fread(buffer, 1, size_t(count), stream->input);
    if (countRead != nullptr)
        *countRead = int32_t(got);
    return ferror(stream->input) ? 0 : 1;
}

int32_t FileStreamWriteByte(FileStreamO* stream, uint8_t byte) {
    int32_t result = hasOutput(stream) && fputc(byte, stream->output) != EOF ? 1 : 0;
    ModuleTrace(113, 0, TRACE_LIBVERBOSE, "%s = FileStreamWriteByte(%p, 0x%x)", truth(result),
                static_cast<void*>(stream), unsigned(byte));
    return result;
}

int32_t FileStreamWrite(FileStreamO* stream, const void* buffer, int32_t count) {
    int32_t result = 0;
    if (hasOutput(stream) && count >= 0 && (buffer != nullptr || count == 0))
        result = fwrite(buffer, 1, size_t(count), stream->output) == size_t(count) ? 1 : 0;
    ModuleTrace(114, 0, TRACE_LIBVERBOSE, "%s = FileStreamWrite(%p, %p, %ld)", truth(result),
                static_cast<void*>(stream), buffer, long(count));
    return result;
}

int32_t FileStreamPrintF(FileStreamO* stream, const char* format, ...) {
    if (!hasOutput(stream) || format == nullptr)
        return 0;
    va_list arguments;
    va_start(arguments, format);
    int written = vfprintf(stream->output, format, arguments);
    va_end(arguments);
    return written >= 0 && !ferror(stream->output) ? 1 : 0;
}

int32_t FileStreamGetOffset(FileStreamPositionT* out, FileStreamO* stream) {
    return out != nullptr && hasInput(stream) && fgetpos(stream->input, out) == 0 ? 1 : 0;
}

int32_t FileStreamSetOffset(FileStreamO* stream, const FileStreamPositionT* position) {
    return position != nullptr && hasInput(stream) && fsetpos(stream->input, position) == 0 ? 1 : 0;
}

int32_t FileStreamSeek(FileStreamO* stream, FileStreamPositionT position) {
    return FileStreamSetOffset(stream, &position);
}

int32_t FileStreamGetOffsetLong(int32_t* out, FileStreamO* stream) {
    if (out == nullptr || !hasInput(stream))
        return 0;
    long offset = ftell(stream->input);
    if (offset < 0 || offset > INT32_MAX)
        return 0;
    *out = int32_t(offset);
    return 1;
}

int32_t FileStreamSeekFromLong(FileStreamO* stream, int32_t offset) {
    return seekInput(stream, offset, SEEK_SET) ? 1 : 0;
}

int32_t FileStreamSeekRelative(FileStreamO* stream, int32_t offset) {
    return seekInput(stream, offset, SEEK_CUR) ? 1 : 0;
}

int32_t FileStreamSeekStart(FileStreamO* stream) {
    return seekInput(stream, 0, SEEK_SET) ? 1 : 0;
}

int32_t FileStreamSeekEnd(FileStreamO* stream) {
    return seekInput(stream, 0, SEEK_END) ? 1 : 0;
}

} // extern "C"
