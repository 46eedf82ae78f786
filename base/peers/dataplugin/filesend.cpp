/*
 * NAME
 *      filesend - a file's bytes into a backup stream, as many as its header announced
 *
 * DESCRIPTION
 *      See filesend.h. The entry's header is written from the file's status before its bytes
 *      are read: a reader of the archive takes that size to find the entry's end, so the bytes
 *      sent must match it exactly. A file still growing is cut at that size (its later bytes
 *      belong to the next backup); one that shrank is filled with zeros, which the log line
 *      tells the operator about.
 */
#include "filesend.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "core/log.h"

namespace {

constexpr int32_t kChangedLogId = 100900;  /* the data plug-in's "changed while it was read" */
constexpr int32_t kSkippedLogId = 100901;  /* an entry the archive cannot hold */
constexpr int32_t kFailedLogId = 100902;   /* an entry the run failed on */
constexpr int32_t kAdjustedLogId = 100903; /* an entry stored with an attribute changed to fit */
constexpr int32_t kWarning = 80;
constexpr int32_t kError = 96;

UniqueT gSession{};
bool gSessionKnown = false;
bool gChanged = false;
std::vector<uint8_t> gZeros(1 << 16); /* what a file that became shorter is filled with */

/* changed - the file's change noted for the run and logged in the job's log */
void changed(const std::string& path, int64_t size, const char* how) {
    gChanged = true;
    LogMessage(kChangedLogId, kWarning, gSessionKnown ? &gSession : nullptr,
               "File '%s' changed while it was backed up: %s; stored as its %lld bytes", path.c_str(), how,
               (long long)size);
}

/* send - bytes into the stream; none is no call */
bool send(BackupStreamO* stream, const uint8_t* bytes, size_t count) {
    return count == 0 || BackupStreamSendData(stream, bytes, int32_t(count)) == 1;
}

} // namespace

/* FileSendSetSession - the job's session, for the log lines of a change */
void FileSendSetSession(const UniqueT* session) {
    gSessionKnown = session != nullptr;
    if (session != nullptr)
        gSession = *session;
}

/* FileSendBytes - the file's first SIZE bytes, cut or filled with zeros to that size */
bool FileSendBytes(BackupStreamO* stream, const std::string& path, int64_t size) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = FileSendFrom(stream, fd, path, size);
    close(fd);
    return ok;
}

/* FileSendFrom - as FileSendBytes, from a descriptor open at the file's start. The bytes are
 * read straight into the stream's block, never through a buffer of their own; each read asks
 * for one byte more than the entry still wants when the block has room for it, so that a
 * short answer tells the file's end and a whole one that it grew, and no read of its own is
 * spent on finding out (the byte past the entry stays in the block's free room, which the
 * next bytes or the stream's zeros cover). */
bool FileSendFrom(BackupStreamO* stream, int fd, const std::string& path, int64_t size) {
    int64_t left = size;
    bool ended = false; /* the last read came back short: nothing lay past what it read */
    bool grew = false;
    while (left > 0) {
        uint8_t* at = nullptr;
        int32_t free = 0;
        if (BackupStreamGetSpace(stream, &at, &free) != 1)
            return false;
        if (free <= 0) /* a block handed over full: the next call sends it and takes another */
            continue;
        const size_t want = size_t(std::min<int64_t>(left + 1, free));
        ssize_t got = read(fd, at, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0) {
            ended = true;
            break;
        }
        grew = got > left;
        ended = size_t(got) < want;
        if (grew)
            got = ssize_t(left);
        if (BackupStreamSpaceUsed(stream, int32_t(got)) != 1)
            return false;
        left -= int64_t(got);
    }
    if (left > 0) {
        changed(path, size, "it became shorter, the rest is zeros");
        bool ok = true;
        for (; ok && left > 0; left -= int64_t(std::min<int64_t>(left, int64_t(gZeros.size()))))
            ok = send(stream, gZeros.data(), size_t(std::min<int64_t>(left, int64_t(gZeros.size()))));
        return ok;
    }
    if (!grew && !ended) {
        uint8_t past = 0;
        ssize_t got = 0;
        do
            got = read(fd, &past, 1);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return false;
        grew = got > 0;
    }
    if (grew)
        changed(path, size, "it grew, the bytes past its size are left out");
    return true;
}

/* FileSendSkipped - an entry left out of the backup, logged by name; the run ends with warnings */
void FileSendSkipped(const std::string& path, const char* why) {
    gChanged = true;
    LogMessage(kSkippedLogId, kWarning, gSessionKnown ? &gSession : nullptr, "File '%s' was skipped: %s",
               path.c_str(), why);
}

/* FileSendAdjusted - an entry stored with an attribute the archive could not hold as it was,
 * logged by name; the run ends with warnings */
void FileSendAdjusted(const std::string& path, const char* how) {
    gChanged = true;
    LogMessage(kAdjustedLogId, kWarning, gSessionKnown ? &gSession : nullptr,
               "File '%s' was stored adjusted: %s", path.c_str(), how);
}

/* FileSendFailed - the entry a run failed on, logged by name */
void FileSendFailed(const std::string& path, const char* why) {
    LogMessage(kFailedLogId, kError, gSessionKnown ? &gSession : nullptr, "File '%s' failed: %s",
               path.c_str(), why);
}

/* FileSendChanged - whether a file of the run changed while it was read */
bool FileSendChanged() {
    return gChanged;
}
