/*
 * NAME
 *      repphist - the job history of the reports plug-in and its purge
 *
 * DESCRIPTION
 *      The byte layout is in repphist.h. Every length word comes from a file, so a record
 *      is decoded only when all its L bytes are in the buffer and L covers its own header;
 *      a length word below 8 can never be stepped over and fails the scan at once.
 *
 *      The purge holds jobhistory.bin.lck exclusively (a descriptor of its own, under the
 *      record locks of the core's file streams) from the start of its scan to the rename,
 *      and reads through a stream that takes no lock of its own, since closing a second
 *      locked stream of this process on the same file would drop the lock it holds.
 *      Records are kept by the time they carry, not by where they stand: when a record to
 *      keep was met before the first purged one, a second pass over the (locked, so
 *      unchanged) file rewrites every record to keep into a fresh jobhistory.tmp.
 */
#include "repphist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/file.h"
#include "core/filestream.h"
#include "core/filesys.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "hv/bytes.h"
#include "hv/tracemodule.h"
#include "reports/reputil.h"

HV_TRACE_MODULE("REPPPRGE")

namespace {

constexpr int32_t kHeadBytes = 8;

std::string historyPath(const char* leaf) {
    char* path = nullptr;
    std::string out;
    if (RepPathBuild(&path, leaf, (char*)nullptr) == 1 && path != nullptr)
        out = path;
    MemFree(&path);
    return out;
}

/* serialiseRecord - the record's bytes as the writer lays them out, or empty */
std::string serialiseRecord(ReppHistoricReportJobInfoO* record, const char** failure) {
    ObjBufferDescriptorT* descriptor = nullptr;
    if (ObjBufferDescriptorCreate(&descriptor, nullptr, 0, 0) != 1) {
        *failure = "Failed to create buffer descriptor";
        return "";
    }
    unsigned char head[4];
    hv::PutLe32(head, uint32_t(record->time));
    std::string out;
    void* buffer = nullptr;
    int32_t used = 0;
    if (ObjSerializeToBufferCustomHead(record, descriptor, 4, head, 1) != 1)
        *failure = "Failed to serialize job info object to memory buffer";
    else if (ObjBufferDescriptorGetBuffer(&buffer, &used, descriptor) != 1 || buffer == nullptr)
        *failure = "Failed to get information from buffer descriptor";
    else
        out.assign(static_cast<const char*>(buffer), size_t(used));
    ObjBufferDescriptorFree(&descriptor);
    return out;
}

FileStreamO* openStream(const std::string& path, int32_t mode, bool lock) {
    FileStreamO* stream = nullptr;
    if (FileStreamOpenTags(&stream, -2, FILE_STREAM_TAG_PATH, path.c_str(), FILE_STREAM_TAG_MODE, mode,
                           FILE_STREAM_TAG_LOCK, lock ? 1 : 0, -1) != 1)
        return nullptr;
    return stream;
}

/* scanHistory - RepPScanJobHistory, the stream's own lock taken or not */
int32_t scanHistory(bool lock, const char* title, int32_t start, int32_t end, RepPHistoryCallbackT callback,
                    void* context) {
    const std::string path = historyPath("jobhistory.bin");
    FileStreamO* stream = path.empty() ? nullptr : openStream(path, FILE_MODE_READ | FILE_MODE_BINARY, lock);
    if (stream == nullptr) {
        ModuleTrace(1, 0, TRACE_NORMAL, "Cannot open jobhistory file '%s'", path.c_str());
        return 0;
    }
    /* The size in full: the core's 32-bit size of a history past 2 GiB would end the scan early
       or, past 4 GiB, have it read a part and report the whole. */
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || status.st_size < 0) {
        ModuleTrace(2, 0, TRACE_NORMAL, "Failed to get size of job history file");
        FileStreamClose(&stream);
        return 0;
    }
    std::vector<char> buffer(REPP_HISTORY_BUFFER_SIZE);
    int64_t unread = int64_t(status.st_size);
    int32_t held = 0, processed = 0, result = 0;
    for (;;) {
        int32_t rest = held - processed;
        if (rest > 0 && processed > 0) {
            ModuleTrace(3, 0, TRACE_VERBOSE, "Move %ld unprocessed bytes to start of buffer", long(rest));
            std::memmove(buffer.data(), buffer.data() + processed, size_t(rest));
        }
        held = rest;
        processed = 0;
        const int32_t room = REPP_HISTORY_BUFFER_SIZE - rest;
        const int32_t amount = int64_t(room) < unread ? room : int32_t(unread);
        if (amount == 0) {
            if (rest > 0)
                ModuleTrace(4, 0, TRACE_NORMAL,
                            "Warning: Job history file appears corrupt - had %ld unprocessed bytes",
                            long(rest));
            else {
                ModuleTrace(
                    5, 0, TRACE_VERBOSE,
                    "Read everything from file. No unprocessed bytes. Job history file scan success.");
                result = 1;
            }
            break;
        }
        ModuleTrace(6, 0, TRACE_VERBOSE, "Will read %ld bytes to offset %ld", long(amount), long(rest));
        int32_t got = 0;
        if (FileStreamRead(stream, buffer.data() + rest, amount, &got) != 1 || got != amount) {
            ModuleTrace(7, 0, TRACE_NORMAL, "Failed to read %ld bytes from job history file", long(amount));
            break;
        }
        held += got;
        unread -= got;
        if (RepPProcessJobHistoryBuffer(&processed, buffer.data(), held, title, start, end, callback,
                                        context) != 1) {
            ModuleTrace(8, 0, TRACE_NORMAL, "Failed to process job history buffer");
            break;
        }
        ModuleTrace(9, 0, TRACE_VERBOSE, "Processed buffer OK");
    }
    FileStreamClose(&stream);
    return result;
}

/* ---- the purge ---- */

struct PurgeContext {
    int32_t cutoff = 0;           /* records whose time is earlier are purged */
    FileStreamO* temp = nullptr;  /* jobhistory.tmp, once a record was purged */
    std::string tempPath;         /* its path */
    int32_t purged = 0;           /* records purged */
    int32_t copied = 0;           /* records copied to jobhistory.tmp */
    bool keptBeforePurge = false; /* a record to keep came before any purged one */
    bool rewrite = false;         /* ...and one was purged after it: jobhistory.tmp misses it */
    bool copyOnly = false;        /* the second pass: copy what stays, delete nothing */
    std::string lastDir;          /* the produced/<date> directory touched last */
};

/* RepPCompDirDel - removes the previous date directory when the directory changes */
void RepPCompDirDel(PurgeContext* context, const char* next) {
    if (!context->lastDir.empty() && (next == nullptr || context->lastDir != next)) {
        for (const std::string& dir :
             {context->lastDir + "/control", context->lastDir + "/records", context->lastDir}) {
            if (FileDirDestroy(dir.c_str()) != 1)
                ModuleTrace(20, 0, TRACE_VERBOSE, "RepPCompDirDel(): failed to delete %s", dir.c_str());
        }
    }
    context->lastDir = next != nullptr ? next : "";
}

/* PurgeOldJobComponents - deletes the produced reports of one record */
int32_t PurgeOldJobComponents(PurgeContext* context, ReppHistoricReportJobInfoO* record) {
    ListO* list = ObjCheckType(record->components, LIST_MAGIC) ? record->components : nullptr;
    ModuleTrace(21, 0, TRACE_VERBOSE, "PurgeOldJobComponents - have %ld components",
                long(list != nullptr ? list->count : 0));
    char* reports = nullptr;
    if (RepGetReportsDir(&reports) != 1)
        return 0;
    const std::string base = reports;
    MemFree(&reports);
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next) {
        auto* component = static_cast<ReppHistoricComponentInfoO*>(node->item);
        const char* name =
            ObjCheckType(component, REPP_HISTORIC_COMPONENT_INFO_MAGIC) ? component->name : nullptr;
        const char* mark = name != nullptr ? std::strchr(name, '%') : nullptr;
        if (mark == nullptr || std::strlen(mark + 1) < 8 || std::strchr(name, '/') != nullptr) {
            ModuleTrace(22, 0, TRACE_NORMAL, "purgeOldJobComponents(): delimiter problem in %s",
                        name != nullptr ? name : "(null)");
            continue;
        }
        const std::string date(mark + 1, 8);
        if (date.find_first_not_of("0123456789") != std::string::npos) {
            ModuleTrace(22, 0, TRACE_NORMAL, "purgeOldJobComponents(): delimiter problem in %s", name);
            continue;
        }
        const std::string dir = base + "/produced/" + date;
        for (const std::string& file : {dir + "/control/" + name, dir + "/records/" + name}) {
            if (FileDelete(file.c_str()) == 1)
                ModuleTrace(23, 0, TRACE_VERBOSE, "PurgeOldJobComponents(): deleted %s", file.c_str());
            else
                ModuleTrace(24, 0, TRACE_VERBOSE, "PurgeOldJobComponents(): failed to delete %s",
                            file.c_str());
        }
        RepPCompDirDel(context, dir.c_str());
    }
    return 1;
}

bool openTemp(PurgeContext* context) {
    context->tempPath = historyPath("jobhistory.tmp");
    /* Write mode empties what an earlier, failed purge left behind. */
    context->temp = context->tempPath.empty()
                        ? nullptr
                        : openStream(context->tempPath, FILE_MODE_WRITE | FILE_MODE_BINARY, true);
    if (context->temp == nullptr) {
        ModuleTrace(25, 0, TRACE_NORMAL, "PurgeOldProdJobsCB(): failed to open %s to write",
                    context->tempPath.c_str());
        return false;
    }
    return true;
}

int32_t copyRecord(PurgeContext* context, ReppHistoricReportJobInfoO* record) {
    const char* failure = nullptr;
    const std::string bytes = serialiseRecord(record, &failure);
    if (bytes.empty()) {
        ModuleTrace(26, 0, TRACE_NORMAL, "PurgeOldProdJobsCB(): failed to create serialisation buffer");
        return 0;
    }
    if (FileStreamWrite(context->temp, bytes.data(), int32_t(bytes.size())) != 1) {
        ModuleTrace(27, 0, TRACE_NORMAL, "PurgeOldProdJobsCB(): failed to write %d bytes to temp file",
                    int(bytes.size()));
        return 0;
    }
    context->copied++;
    return 1;
}

/* PurgeOldProdJobsCB - the per-record callback of the purge scan */
int32_t PurgeOldProdJobsCB(ReppHistoricReportJobInfoO* record, void* cookie) {
    auto* context = static_cast<PurgeContext*>(cookie);
    ModuleTrace(28, 0, TRACE_VERBOSE, "Consider purge of '%s' from %ld (purge time %ld)",
                record->title != nullptr ? record->title : "(null)", long(record->time),
                long(context->cutoff));
    if (record->time >= context->cutoff) {
        if (context->temp != nullptr)
            return copyRecord(context, record);
        context->keptBeforePurge = true;
        return 1;
    }
    if (context->copyOnly)
        return 1;
    if (PurgeOldJobComponents(context, record) != 1) {
        ModuleTrace(29, 0, TRACE_NORMAL, "PurgeOldProdJobsCB(): failed to purge components");
        return 0;
    }
    context->purged++;
    if (context->temp == nullptr) {
        if (!openTemp(context))
            return 0;
        context->rewrite = context->keptBeforePurge;
    }
    return 1;
}

/* syncPath - a file's or a directory's data flushed to disk */
bool syncPath(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

/* lockHistory - the exclusive lock of jobhistory.bin.lck, or -1 */
int lockHistory(const std::string& path) {
    int32_t descriptor = -1;
    if (FileSysOpen(&descriptor, (path + FILE_STREAM_LOCK_SUFFIX).c_str(), FILE_MODE_LOCKFILE) != 1)
        return -1;
    if (FileLockSet(descriptor, FILE_LOCK_EXCLUSIVE) != 1) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

int32_t purgeLocked(PurgeContext& context, const std::string& history) {
    const int32_t scanned = scanHistory(false, nullptr, 0, 0, PurgeOldProdJobsCB, &context);
    RepPCompDirDel(&context, nullptr);
    if (scanned == 1 && context.rewrite) {
        /* A record to keep stood before the first purged one: copy every record to keep
         * again, into an emptied jobhistory.tmp, the deletions being done. */
        FileStreamClose(&context.temp);
        context.copied = 0;
        context.copyOnly = true;
        if (!openTemp(&context))
            return 0;
        if (scanHistory(false, nullptr, 0, 0, PurgeOldProdJobsCB, &context) != 1) {
            FileStreamClose(&context.temp);
            ModuleTrace(30, 0, TRACE_NORMAL, "PurgeOldProdJobs(): failed job scan");
            LogMessage(100425, 96, nullptr, "Failed to purge historic reports jobs");
            return 0;
        }
    }
    if (scanned == 1 || (context.keptBeforePurge && context.temp == nullptr)) {
        if (context.temp == nullptr) {
            ModuleTrace(31, 0, TRACE_NORMAL, "PurgeOldProdJobs(): Nothing was purged");
            return 1;
        }
        if (FileStreamClose(&context.temp) != 1) {
            ModuleTrace(32, 0, TRACE_NORMAL, "PurgeOldProdJobs: failed to close temp file");
            return 0;
        }
        /* a crash leaves the old history or the whole new one, never a torn one */
        if (!syncPath(context.tempPath) || FileRenameAndMove(context.tempPath.c_str(), history.c_str()) != 1)
            return 0;
        syncPath(history.substr(0, history.rfind('/')));
        ModuleTrace(33, 0, TRACE_NORMAL, "PurgeOldProdJobs(): Purged %d items, preserved %d items",
                    int(context.purged), int(context.copied));
        return 1;
    }
    /* A scan that failed part way never replaces the history: jobhistory.tmp would miss
     * every record behind the failure. */
    FileStreamClose(&context.temp);
    if (access(history.c_str(), F_OK) != 0) {
        ModuleTrace(34, 0, TRACE_NORMAL, "No %s so no purge.", history.c_str());
    } else {
        ModuleTrace(30, 0, TRACE_NORMAL, "PurgeOldProdJobs(): failed job scan");
        LogMessage(100425, 96, nullptr, "Failed to purge historic reports jobs");
    }
    return 0;
}

} // namespace

extern "C" {

/* RepPNewHistoricComponent - a component record naming a produced report */
ReppHistoricComponentInfoO* RepPNewHistoricComponent(const char* name) {
    ReppHistoricComponentInfoO* component = nullptr;
    if (ObjCreate(&component, ReppHistoricComponentInfoO, REPP_HISTORIC_COMPONENT_INFO_MAGIC,
                  REPP_HISTORIC_COMPONENT_INFO_FORMAT, MemGetDefaultPoolId()) != 1)
        return nullptr;
    component->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    return component;
}

/* RepPAddJobHistoryEntry - appends one record to jobhistory.bin */
void RepPAddJobHistoryEntry(const char* title, ListO* components, const char* header, const char* footer,
                            int32_t jobId, int32_t instance, int32_t phase, int32_t conditionCheck) {
    int32_t now = 0;
    if (TarnTime(&now) != 1) {
        ModuleTrace(40, 0, TRACE_NORMAL, "Cannot get tarn time for storing report job info");
        return;
    }
    ReppHistoricReportJobInfoO* record = nullptr;
    if (ObjCreate(&record, ReppHistoricReportJobInfoO, REPP_HISTORIC_REPORT_JOB_INFO_MAGIC,
                  REPP_HISTORIC_REPORT_JOB_INFO_FORMAT, MemGetDefaultPoolId()) != 1)
        return;
    const MemPoolId pool = MemGetDefaultPoolId();
    record->title = title != nullptr ? StrDuplicateIntoPool(title, pool) : nullptr;
    record->header = header != nullptr ? StrDuplicateIntoPool(header, pool) : nullptr;
    record->footer = footer != nullptr ? StrDuplicateIntoPool(footer, pool) : nullptr;
    record->time = now;
    record->jobId = jobId;
    record->instance = instance;
    record->phase = phase;
    if (components != nullptr) {
        ObjIncRefCount(components);
        record->components = components;
    }
    record->conditionCheck = conditionCheck != 0 ? 1 : 0;
    const char* failure = nullptr;
    const std::string bytes = serialiseRecord(record, &failure);
    ObjRelease(&record);
    if (bytes.empty()) {
        ModuleTrace(41, 0, TRACE_NORMAL, "%s", failure != nullptr ? failure : "Failed to serialize job info");
        return;
    }
    const std::string path = historyPath("jobhistory.bin");
    FileStreamO* stream =
        path.empty() ? nullptr : openStream(path, FILE_MODE_APPEND | FILE_MODE_BINARY, true);
    if (stream == nullptr) {
        ModuleTrace(42, 0, TRACE_NORMAL, "Failed to open job history file '%s'", path.c_str());
        return;
    }
    if (FileStreamWrite(stream, bytes.data(), int32_t(bytes.size())) == 1)
        ModuleTrace(43, 0, TRACE_NORMAL, "Wrote job history entry to file");
    else
        ModuleTrace(44, 0, TRACE_NORMAL, "Failed to write to job history file");
    FileStreamClose(&stream);
}

/* RepPProcessJobHistoryBuffer - walks the whole records held in a buffer */
int32_t RepPProcessJobHistoryBuffer(int32_t* processed, const char* buffer, int32_t count, const char* title,
                                    int32_t start, int32_t end, RepPHistoryCallbackT callback,
                                    void* context) {
    int32_t offset = 0;
    *processed = 0;
    for (;;) {
        const int32_t left = count - offset;
        if (left < 4) {
            ModuleTrace(50, 0, TRACE_VERBOSE, "Only %ld bytes left in buffer. Not enough for header",
                        long(left));
            *processed = offset;
            return 1;
        }
        const uint32_t length = hv::GetLe32(buffer + offset);
        if (length < uint32_t(kHeadBytes)) {
            ModuleTrace(51, 0, TRACE_NORMAL, "Record length %lu is shorter than its header",
                        (unsigned long)length);
            *processed = offset;
            return 0;
        }
        if (length > uint32_t(left)) {
            ModuleTrace(52, 0, TRACE_VERBOSE, "Record is %ld bytes, have %ld bytes left. Need new buffer.",
                        long(length), long(left));
            *processed = offset;
            return 1;
        }
        const int32_t stamp = int32_t(hv::GetLe32(buffer + offset + 4));
        if (start != 0 && (stamp < start || stamp > end)) {
            offset += int32_t(length);
            continue;
        }
        void* object = nullptr;
        /* the result is the count of bytes the object took, or below 1 */
        if (ObjReconstructFromMemorySized(&object, buffer + offset + kHeadBytes,
                                          int32_t(length) - kHeadBytes) < 1 ||
            !ObjCheckType(object, REPP_HISTORIC_REPORT_JOB_INFO_MAGIC)) {
            ModuleTrace(53, 0, TRACE_NORMAL, "Failed to reconstruct job info object");
            ObjRelease(&object);
            *processed = offset;
            return 0;
        }
        auto* record = static_cast<ReppHistoricReportJobInfoO*>(object);
        offset += int32_t(length);
        if (title != nullptr && *title != '\0' &&
            (record->title == nullptr || strcasecmp(record->title, title) != 0)) {
            ModuleTrace(54, 0, TRACE_VERBOSE,
                        "Filter out job instance of title '%s' - not of required title '%s'",
                        record->title != nullptr ? record->title : "(null)", title);
            ObjRelease(&record);
            continue;
        }
        const int32_t verdict = callback(record, context);
        ObjRelease(&record);
        if (verdict != 1) {
            ModuleTrace(55, 0, TRACE_NORMAL, "Asked to abort by callback");
            *processed = offset;
            return 0;
        }
    }
}

/* RepPScanJobHistory - hands every record of jobhistory.bin that passes the filters on */
int32_t RepPScanJobHistory(const char* title, int32_t start, int32_t end, RepPHistoryCallbackT callback,
                           void* context) {
    return scanHistory(true, title, start, end, callback, context);
}

/* PurgeOldProdJobs - removes the jobs older than ReportsKeepDuration days */
int32_t PurgeOldProdJobs(void) {
    int32_t days = 999;
    CfgGetInteger(&days, "reports.cfg", "Reports", "ReportsKeepDuration", 999);
    PurgeContext context;
    context.cutoff = int32_t(int64_t(TimeNow()) - int64_t(days) * 86400);
    ModuleTrace(60, 0, TRACE_NORMAL, "PurgeOldProdJobs(): purging items over %d days old", int(days));
    const std::string history = historyPath("jobhistory.bin");
    if (history.empty())
        return 0;
    if (access(history.c_str(), F_OK) != 0) {
        ModuleTrace(34, 0, TRACE_NORMAL, "No %s so no purge.", history.c_str());
        return 0;
    }
    const int lock = lockHistory(history);
    if (lock < 0) {
        ModuleTrace(61, 0, TRACE_NORMAL, "PurgeOldProdJobs(): cannot lock %s", history.c_str());
        return 0;
    }
    const int32_t result = purgeLocked(context, history);
    close(lock);
    return result;
}

} // extern "C"
