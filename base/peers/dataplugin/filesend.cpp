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

#include <stdio.h>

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
std::vector<uint8_t> gBuffer(1 << 16);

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
    FILE* in = fopen(path.c_str(), "rb");
    if (in == nullptr)
        return false;
    int64_t left = size;
    bool ok = true;
    while (ok && left > 0) {
        size_t want = size_t(std::min<int64_t>(left, int64_t(gBuffer.size())));
        size_t got = fread(gBuffer.data(), 1, want, in);
        if (got == 0)
            break;
        ok = send(stream, gBuffer.data(), got);
        left -= int64_t(got);
    }
    bool failed = ferror(in) != 0;
    bool grew = ok && !failed && left == 0 && fgetc(in) != EOF;
    fclose(in);
    if (!ok || failed)
        return false;
    if (left > 0) {
        std::fill(gBuffer.begin(), gBuffer.end(), 0);
        changed(path, size, "it became shorter, the rest is zeros");
        for (; ok && left > 0; left -= int64_t(std::min<int64_t>(left, int64_t(gBuffer.size()))))
            ok = send(stream, gBuffer.data(), size_t(std::min<int64_t>(left, int64_t(gBuffer.size()))));
        return ok;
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
