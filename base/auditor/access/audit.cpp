/*
 * NAME
 *      audit - the audit trail: who asked for what and whether it was granted
 *
 * SYNOPSIS
 *      int32_t AudAddAuditRecord(const char* operation, const char* user, int32_t uid,
 *                                const char* machine, int32_t granted, void* object);
 *      int32_t AudAuditStartOfDay(void);
 *      int32_t AudAuditSetBackupState(int32_t state);
 *      void    AudAuditPurgeCheck(void* cookie);
 *      char*   AudGetAuditFileName(void);
 *      int32_t AudAuditPurgeByAge(void);
 *      int32_t AudAuditPurgeBySize(void);
 *
 * DESCRIPTION
 *      Every logon and privilege check adds one AUDIT record to audit.bin in the database
 *      home directory. Nothing is held in memory: each append opens, writes and closes the
 *      file, each purge reads it afresh. The purge check runs at start of day and then on
 *      an alarm every audit.cfg [Audit] "Auto purge check time" hours, by age or by size.
 *
 *      audit.bin has no header; entries follow one another, oldest first:
 *
 *      OFFSET  SIZE  DESCRIPTION
 *      0       2     N, the length of the serialised record, unsigned, big-endian
 *      2       N     the AUDIT record, serialised (ObjSerializeToMemorySized)
 *
 *      A record must serialise to fewer than 65536 bytes; the file stays below 2 GiB.
 *
 *      A purge never copies the kept entries down inside audit.bin: they are written to
 *      audit.bin.new, flushed, and the new file is renamed over the old one, so that a
 *      purge killed at any point leaves the whole old file or the whole new one. The walks
 *      trust no length they read: the size purge stops at the end of the file whatever the
 *      lengths say, the age purge changes nothing in a file it cannot parse up to the first
 *      entry it keeps.
 *
 *      Start of day removes only the auditor's own backup companions, by exact name; the
 *      database home directory is shared with other daemons, whose ".tmp" files are theirs.
 *
 * DIAGNOSTICS
 *      A failed append raises "Failed to update Audit file" (class "Audit") and moves the
 *      file aside as "<path>-failed-<date>-<time>"; the next append starts a new one.
 *      Traced under "AUDIT".
 */
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "auditor/audevent.h"
#include "core/cfg.h"
#include "core/file.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/path.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "core/trace.h"
#include "database/dbconfig.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

#include "auditor.h"
#include "avputil.h"

HV_TRACE_MODULE("AUDIT")

namespace {

using hv::PoolString;
using hv::ScopedObject;

const char kConfig[] = "audit.cfg";
const char kFileName[] = "audit.bin";
constexpr int64_t kSlackBytes = 2097152; /* the file may grow 2 MiB past the threshold */
constexpr size_t kPiece = 32768;
constexpr int64_t kMaxRecord = 65535;

/* The auditor's backup companions in the database home directory. */
const char* const kCompanions[] = {
    "users.tmp",      "sessionmap.tmp", "privpresets.tmp",        "clientgroups.tmp",
    "eventtypes.tmp", "launches.tmp",   "globalnotification.tmp", "audit.tmp"};

std::string homeDir() {
    PoolString dir;
    if (!DbGetHomeDir(&dir.p) || dir.p == nullptr)
        return "";
    return dir.p;
}

std::string auditPath() {
    std::string dir = homeDir();
    return dir.empty() ? "" : dir + "/" + kFileName;
}

int32_t serverSeconds() {
    int32_t now = 0;
    if (TarnTime(&now))
        return now;
    ModuleTrace(1, 0, TRACE_NORMAL, "No server time: using the local clock");
    return int32_t(TimeNow());
}

bool readWhole(int fd, void* buffer, size_t size, off_t at) {
    return avp::readAt(fd, buffer, size, at) == ssize_t(size);
}

bool writeWhole(int fd, const void* buffer, size_t size) {
    const auto* p = static_cast<const char*>(buffer);
    while (size > 0) {
        ssize_t put = write(fd, p, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        size -= size_t(put);
    }
    return true;
}

void syncDirectory(const std::string& path) {
    std::string copy = path;
    int fd = open(dirname(copy.data()), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

/* keepFrom - audit.bin becomes its bytes from start to the end, through audit.bin.new */
bool keepFrom(const std::string& path, int in, off_t start, off_t size) {
    std::string fresh = path + ".new";
    struct stat st {};
    mode_t mode = fstat(in, &st) == 0 ? (st.st_mode & 07777) : 0600;
    int out = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (out < 0) {
        ModuleTrace(2, errno, TRACE_ALWAYS, "Failed to open audit file for write");
        return false;
    }
    fchmod(out, mode);
    std::vector<char> piece(kPiece);
    bool ok = true;
    for (off_t at = start; ok && at < size;) {
        size_t want = size_t(std::min<off_t>(off_t(kPiece), size - at));
        ok = readWhole(in, piece.data(), want, at) && writeWhole(out, piece.data(), want);
        at += off_t(want);
    }
    ok = ok && fsync(out) == 0;
    ok = close(out) == 0 && ok;
    if (!ok || rename(fresh.c_str(), path.c_str()) != 0) {
        ModuleTrace(3, errno, TRACE_ALWAYS, "Failed to write the purged audit trail file");
        unlink(fresh.c_str());
        return false;
    }
    syncDirectory(path);
    return true;
}

/* openForPurge - audit.bin read-only and its size; traced on failure */
int openForPurge(const std::string& path, off_t* size) {
    int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ModuleTrace(4, errno, TRACE_ALWAYS, "Failed to open audit file for read");
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        ModuleTrace(5, errno, TRACE_ALWAYS, "Failed to get size of audit trail file");
        close(fd);
        return -1;
    }
    *size = st.st_size;
    return fd;
}

void failedAppend(const std::string& path, int32_t when) {
    AudRaiseEventVa("Failed to update Audit file", "Audit", 0, 0, nullptr, nullptr);
    char date[64] = "";
    char time[64] = "";
    TimeToNumericDateString(date, int32_t(sizeof date), TimeT(when));
    TimeToShortTimeOfDayString(time, int32_t(sizeof time), TimeT(when));
    std::string aside = path + "-failed-" + date + "-" + time;
    FileRenameAndMove(path.c_str(), aside.c_str());
}

} // namespace

extern "C" {

/* AudGetAuditFileName - the path of audit.bin */
char* AudGetAuditFileName(void) {
    std::string path = auditPath();
    return path.empty() ? nullptr : StrDuplicateIntoPool(path.c_str(), MemGetDefaultPoolId());
}

/* AudAddAuditRecord - appends one record; true when it was written */
int32_t AudAddAuditRecord(const char* operation, const char* user, int32_t uid, const char* machine,
                          int32_t granted, void* object) {
    int32_t deniedOnly = 0;
    CfgGetBoolean(&deniedOnly, kConfig, "Audit", "Audit denied requests only", 0);
    if (deniedOnly && granted)
        return 0;
    ScopedObject<AuditO> record;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&record.p), int32_t(sizeof(AuditO)), AUDIT_MAGIC,
                           AUDIT_FORMAT, nullptr, MemGetDefaultPoolId()))
        return 0;
    MemPoolId pool = MemGetDefaultPoolId();
    record.p->time = serverSeconds();
    record.p->machine = StrDuplicateIntoPool(machine != nullptr ? machine : "", pool);
    record.p->user = StrDuplicateIntoPool(user != nullptr ? user : "", pool);
    record.p->uid = uid;
    record.p->operation = StrDuplicateIntoPool(operation != nullptr ? operation : "", pool);
    record.p->granted = granted ? 1 : 0;
    if (object != nullptr && ObjIncRefCount(object))
        record.p->object = object;
    std::string path = auditPath();
    if (path.empty())
        return 0;
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        ModuleTrace(6, errno, TRACE_ALWAYS, "Failed to open audit trail file");
        failedAppend(path, record.p->time);
        return 0;
    }
    int32_t size = ObjSerializedSize(record.p);
    bool ok = size > 0 && size <= kMaxRecord;
    std::vector<unsigned char> entry(ok ? size_t(size) + 2 : 0);
    if (ok) {
        entry[0] = static_cast<unsigned char>(size >> 8);
        entry[1] = static_cast<unsigned char>(size & 0xff);
        ok = ObjSerializeToMemorySized(record.p, entry.data() + 2, size) != 0;
    }
    /* One write of the whole entry, so that a reader never sees a length without its record. */
    ok = ok && write(fd, entry.data(), entry.size()) == ssize_t(entry.size());
    ok = close(fd) == 0 && ok;
    if (!ok) {
        ModuleTrace(7, errno, TRACE_ALWAYS, "Failed to write audit trail entry");
        failedAppend(path, record.p->time);
    }
    return ok;
}

/* AudAuditSetBackupState - audit.bin and its backup copy audit.tmp through one backup state; the
 * trail is read only when needed, so nothing is reloaded after a restore */
int32_t AudAuditSetBackupState(int32_t state) {
    std::string dir = homeDir();
    if (dir.empty())
        return 0;
    std::string file = dir + "/" + kFileName, copy = dir + "/audit.tmp";
    return AudBackupStateForFile(state, file.c_str(), copy.c_str());
}

/* AudAuditStartOfDay - the auditor's left-over companions go, then one purge check */
int32_t AudAuditStartOfDay(void) {
    std::string dir = homeDir();
    if (dir.empty()) {
        ModuleTrace(8, 1, TRACE_ALWAYS, "Failed to remove backup temp files");
    } else {
        for (const char* name : kCompanions) {
            std::string path = dir + "/" + name;
            if (access(path.c_str(), F_OK) != 0)
                continue;
            ModuleTrace(9, 0, TRACE_NORMAL, "Removing temp file found '%s' at start of day", name);
            if (unlink(path.c_str()) != 0)
                ModuleTrace(10, errno, TRACE_ALWAYS, "Failed to remove '%s'", path.c_str());
        }
    }
    AudAuditPurgeCheck(nullptr);
    return 1;
}

/* AudAuditPurgeCheck - one purge as audit.cfg says, then the next alarm */
void AudAuditPurgeCheck(void*) {
    PoolString type;
    CfgGetString(&type.p, kConfig, "Audit", "Purge type", "None");
    int32_t hours = 24;
    CfgGetInteger(&hours, kConfig, "Audit", "Auto purge check time", 24);
    if (type.p != nullptr && strcasecmp(type.p, "By Size") == 0)
        AudAuditPurgeBySize();
    else if (type.p != nullptr && strcasecmp(type.p, "By Age") == 0)
        AudAuditPurgeByAge();
    if (hours <= 0)
        hours = 24;
    TimeTimeoutO* next = nullptr;
    int64_t seconds = int64_t(hours) * 3600;
    if (TimeCreateAndSetTimeout(&next, int32_t(std::min<int64_t>(seconds, INT32_MAX)), 0) && next != nullptr)
        TimrSetAlarm(AudAuditPurgeCheck, nullptr, next);
    ObjRelease(&next);
}

/* AudAuditPurgeByAge - entries older than "Purge age threshold" days go */
int32_t AudAuditPurgeByAge(void) {
    int32_t days = 120;
    CfgGetInteger(&days, kConfig, "audit", "Purge age threshold", 120);
    std::string path = auditPath();
    off_t size = 0;
    int fd = openForPurge(path, &size);
    if (fd < 0)
        return 0;
    int64_t cutOff = int64_t(serverSeconds()) - int64_t(days) * 86400;
    off_t at = 0;
    off_t keep = -1;
    bool old = false;
    bool failed = false;
    std::vector<unsigned char> entry;
    while (keep < 0) {
        if (at >= size) {
            ModuleTrace(11, 0, TRACE_NORMAL, "Processed all bytes of audit trail file");
            keep = size;
            break;
        }
        unsigned char length[2];
        if (size - at < 2) {
            ModuleTrace(12, 1, TRACE_ALWAYS,
                        "Not enough bytes in audit file to read next entry size - file seems truncated");
            failed = true;
            break;
        }
        if (!readWhole(fd, length, 2, at)) {
            ModuleTrace(13, errno, TRACE_ALWAYS, "Failed to read size of next audit trail entry");
            failed = true;
            break;
        }
        off_t n = (off_t(length[0]) << 8) | length[1];
        if (n > size - at - 2) {
            ModuleTrace(14, 1, TRACE_ALWAYS,
                        "Not enough bytes in file for entry of %ld bytes - file seems truncated", long(n));
            failed = true;
            break;
        }
        entry.resize(size_t(n));
        if (n > 0 && !readWhole(fd, entry.data(), size_t(n), at + 2)) {
            ModuleTrace(15, errno, TRACE_ALWAYS, "Failed to read entire entry");
            failed = true;
            break;
        }
        ScopedObject<AuditO> record;
        if (n == 0 ||
            !ObjReconstructFromMemorySized(reinterpret_cast<void**>(&record.p), entry.data(), int32_t(n)) ||
            !ObjCheckType(record.p, AUDIT_MAGIC)) {
            ModuleTrace(16, 1, TRACE_ALWAYS, "Fatal error reconstructing entry");
            failed = true;
            break;
        }
        if (int64_t(record.p->time) > cutOff) {
            if (!old)
                ModuleTrace(17, 0, TRACE_NORMAL,
                            "Entry not requiring purging was first in file so nothing to do");
            keep = at;
            break;
        }
        old = true;
        at += 2 + n;
    }
    bool done = true;
    if (failed) {
        ModuleTrace(18, 1, TRACE_ALWAYS,
                    "Dont do any purging - failed when parsing file to decide whether to purge");
        done = false;
    } else if (!old) {
        ModuleTrace(19, 0, TRACE_NORMAL, "No audit trail purging required");
    } else {
        done = keepFrom(path, fd, keep, size);
    }
    close(fd);
    return done;
}

/* AudAuditPurgeBySize - past threshold + 2 MiB, the file is cut back to at most the
 * threshold: the newest whole entries */
int32_t AudAuditPurgeBySize(void) {
    int32_t mebibytes = 10;
    CfgGetInteger(&mebibytes, kConfig, "audit", "Purge size threshold", 10);
    std::string path = auditPath();
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return 0;
    int64_t threshold = int64_t(mebibytes < 0 ? 0 : mebibytes) << 20;
    if (int64_t(st.st_size) <= threshold + kSlackBytes)
        return 1;
    int64_t target = int64_t(st.st_size) - threshold;
    ModuleTrace(20, 0, TRACE_NORMAL, "Need to purge audit trail!");
    ModuleTrace(21, 0, TRACE_NORMAL, "Will move start to offset '%ld'", long(target));
    off_t size = 0;
    int fd = openForPurge(path, &size);
    if (fd < 0)
        return 0;
    off_t at = 0;
    /* Whatever a length says, the walk ends at the end of the file. */
    while (at < target && at < size) {
        unsigned char length[2];
        if (size - at < 2 || !readWhole(fd, length, 2, at)) {
            at = size;
            break;
        }
        at += 2 + ((off_t(length[0]) << 8) | length[1]);
    }
    if (at > size)
        at = size;
    bool done = keepFrom(path, fd, at, size);
    close(fd);
    return done;
}

} /* extern "C" */
