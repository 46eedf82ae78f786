/*
 * NAME
 *      logdpurge - purges, dumps, the dump list and the disk check of the log daemon
 *      (see logdpurge.h)
 *
 * DESCRIPTION
 *      Purges act on whole pages from the oldest and on the start of data of the first page
 *      kept. Dumps go to the dumps directory of the log directory, "text" or "binary"; the
 *      daemon never changes its working directory, every file is opened by full path.
 *
 * BINARY DUMP (the page format of logdpages.cpp)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     "R5GT"
 *      4       4     end of data = the file's size
 *      8       4     start of data = 20
 *      12      4     time of the first record dumped
 *      16      4     time of the last record (the closing record)
 *      20      var   the dumped records as stored, then the closing record
 *
 * TEXT DUMP
 *      a banner line and an empty line, then per record
 *      level TAB time TAB job id TAB class TAB client TAB message NEWLINE (at most 4095 chars)
 */
#include "logdaemon/logdpurge.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "auditor/audevent.h"
#include "core/cfg.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/pathwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "logdaemon/logdhandlers.h"
#include "logdaemon/logdpages.h"
#include "messages/msgtypes.h"
#include "plugin/plgdata.h"

// Deletes old log records, exports the log to dump files and watches how full the disks are.
// PurgeLogs, reached from a purge message or the age alarm, closes the writer's page, removes
// whole pages, cuts into the first one kept and opens the writer again; LogdPageCountPurge goes by
// page number instead. A dump takes two messages: LogdHandleDumpEntries checks the request, logs a
// banner and parks the request under a ticket, and LogdHandleDumpProceed fetches it and runs
// DumpLogs. The disk check sets its own alarm again after each run.
HV_TRACE_MODULE("LOGPURGE")

namespace {

constexpr size_t kMaxLine = 4095;

// Off while the logs are being backed up. The age alarm and the purge message test it before they
// call PurgeLogs, which does not test it itself, so a new caller has to do the same.
bool gPurgeAllowed = true;
bool gPageCountMode = false;
// True while an alarm for LogdAgePurge is set. It keeps repeated calls of LogdReadAutoPurgeType
// from setting a second one.
bool gAgeAlarmPending = false;
int64_t gLowestPage = -1; /* no page below it exists; -1 unknown */

/* Dumps waiting for their proceed message, by ticket. */
struct PendingDump {
    // Both members own a reference, so address and request outlive the message they came with.
    // LogdHandleDumpProceed takes them out again before it erases the entry.
    hv::ScopedObject<MsgAddressO> requester;
    hv::ScopedObject<LogdDumpRequestO> request;
};
std::map<int32_t, PendingDump> gPendingDumps;
int32_t gNextTicket = 1;

std::string take(char* text) {
    std::string out = text != nullptr ? text : "";
    if (text != nullptr)
        MemFree(&text);
    return out;
}

char* poolCopy(const std::string& s) {
    return StrDuplicateIntoPool(s.c_str(), MemGetDefaultPoolId());
}

std::string configured(const char* key, const char* leaf) {
    // The fallback is the leaf below the home directory, so the key "database" without a setting
    // gives the home's "db".
    std::string dflt = take(PathHomeBuild(leaf, static_cast<const char*>(nullptr)));
    return take([&] {
        char* v = nullptr;
        CfgGetString(&v, "configure.cfg", "Directories", key, dflt.c_str());
        return v;
    }());
}

std::string breakdown(int32_t t) {
    char buffer[128] = "";
    TimeToBreakdownString(buffer, int32_t(sizeof buffer), TimeT(t));
    return buffer;
}

std::string pathOf(void* entry) {
    const char* p = ObjGetString(static_cast<LogdLogFileO*>(entry)->path);
    return p != nullptr ? p : "";
}

bool validPage(const std::string& path) {
    return LogdReadPageHeader(path.c_str(), nullptr) == 1;
}

/* The reserve anew, unless page n + 1 already holds records. */
void freshReserve() {
    // Creating the reserve truncates it, so a page n + 1 that has a first time is left alone. One
    // without records is written again even when it is valid.
    hv::PoolString reserve(logdLogFileName(LogdCurrentPageNumber() + 1));
    LogdPageHeaderT h{};
    if (LogdReadPageHeader(reserve.p, &h) == 1 && h.firstTime != LOGD_NO_TIME)
        return;
    if (!LogdCreateReservePage())
        ModuleTrace(1, 1, TRACE_ALWAYS, "Couldn't create reserve space");
}

/* partialPurge - moves the page's start of data to its first record at or after t */
void partialPurge(const std::string& path, int32_t t, int32_t* entries) {
    ModuleTrace(2, 0, TRACE_NORMAL, "Scanning logfile '%s' for partial purge", path.c_str());
    LogdReaderT* reader = LogdReaderNew();
    // Write access is needed for the header alone. The purged records stay in the file in front of
    // the new start of data, so a partial purge frees no disk space.
    if (!LogdOpenPageForReading(reader, path.c_str(), LOGD_READ_WRITE)) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "Failed to open '%s'", path.c_str());
        LogdReaderFree(&reader);
        return;
    }
    LogdRecordT record{};
    for (;;) {
        int64_t at = LogdReadNextRecord(reader, &record);
        if (at < 0) {
            ModuleTrace(4, 0, TRACE_NORMAL, "Can read no more entries");
            break;
        }
        ModuleTrace(5, 0, TRACE_LIBVERBOSE, "Entry: '%ld'", long(record.time));
        // With records at 20, 80 and 150 stamped 100, 200 and 300, a limit of 250 counts two
        // entries and stops at 150. The scan ends at the first record that is new enough, so an
        // older one behind it, stored after the clock was set back, is kept.
        if (record.time < t) {
            (*entries)++;
            continue;
        }
        ModuleTrace(6, 0, TRACE_NORMAL, "Reached record later than purge time (pos %ld)", long(at));
        ModuleTrace(7, 0, TRACE_NORMAL, "First record after purge date: '%ld'", long(record.time));
        // Works on a copy of the whole header so that end of data and last time stay as they are.
        // Start and first time have to change together, because the page list and the next purge
        // judge the page by its first time.
        LogdPageHeaderT h = *LogdReaderHeader(reader);
        h.startOfData = uint32_t(at);
        h.firstTime = record.time;
        LogdReaderWriteHeader(reader, &h);
        ModuleTrace(8, 0, TRACE_NORMAL, "Set read pos to: '%ld'", long(at));
        break;
    }
    ModuleTrace(9, 0, TRACE_NORMAL, "Entries purged: '%ld'", long(*entries));
    LogdReaderFree(&reader);
}

/* The pages of the directory numbered at most k, by number. */
std::vector<int64_t> pagesUpTo(int64_t k) {
    // Goes by file name alone, so empty and damaged pages are included, unlike in LogdListPages.
    // The numbers come in the order of the directory, which is enough for deleting.
    std::vector<int64_t> out;
    if (DIR* d = opendir(LogdLogDirectory())) {
        while (dirent* e = readdir(d)) {
            if (strncmp(e->d_name, "log-", 4) != 0 || e->d_name[4] == '\0')
                continue;
            char* end = nullptr;
            long long v = strtoll(e->d_name + 4, &end, 10);
            if (*end == '\0' && v >= 0 && v <= k)
                out.push_back(v);
        }
        closedir(d);
    }
    return out;
}

/* ---- The local auditor's word on a privilege ---- */

void replyText(MsgMessageO* message, int32_t type, const char* text) {
    ObjStringO* body = ObjStringNew(text);
    MsgSendReply(message, type, body);
    ObjRelease(&body);
}

// Sends to a stored address instead of replying to a message: when a dump has run, the message
// being handled is the proceed and not the request.
void replyDump(MsgAddressO* to, int32_t success, const char* text) {
    LogdDumpReturnO* answer = nullptr;
    if (!ObjCreate(&answer, LogdDumpReturnO, LOGD_DUMP_RETURN_MAGIC, LOGD_DUMP_RETURN_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    answer->success = success;
    answer->text = StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
    MsgSendObject(to, LOGD_DUMP_RETURN_MSG, answer);
    ObjRelease(&answer);
}

/* ---- Dumps ---- */

bool ensureDirectory(const std::string& path, const char* created, const char* failed) {
    struct stat st {};
    // lstat does not follow links, so a link is not accepted here even when it points to a
    // directory. It is deleted below and a real directory takes its place.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    if (lstat(path.c_str(), &st) == 0) {
        ModuleTrace(13, 0, TRACE_NORMAL, "File '%s' exists, deleting...", path.c_str());
        unlink(path.c_str());
    }
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        // failed serves as the format and must hold one %s for the path, while created is printed
        // as plain text.
        ModuleTrace(14, 1, TRACE_ALWAYS, failed, path.c_str());
        return false;
    }
    ModuleTrace(15, 0, TRACE_NORMAL, "%s", created);
    return true;
}

// Writes at the descriptor's own position, so successive calls append without an offset. A short
// write goes on with the rest, EINTR is retried and a result of 0 counts as failure.
bool writeAll(int fd, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t w = write(fd, p, size);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w, size -= size_t(w);
    }
    return true;
}

std::string textLine(const LogdRecordT& r) {
    // The readable text comes from a message object built out of the raw record. If none can be
    // built, the line is still written, with an empty text.
    hv::ScopedObject<void> message(LogdMessageFromRaw(r.raw, r.size));
    std::string text = message.p != nullptr ? take(LogGetLogString(message.p, nullptr)) : "";
    std::string line = std::string(LogGetWarningLevelString(r.level)) + "\t" + breakdown(r.time) + "\t" +
                       std::to_string(r.hasSession ? long(r.jobId) : 0L) + "\t" + r.recordClass + "\t" +
                       r.client + "\t" + text;
    // Leaves room for the newline: a longer line is cut to 4094 characters and the newline makes
    // it 4095.
    if (line.size() > kMaxLine - 1)
        line.resize(kMaxLine - 1);
    return line + "\n";
}

std::string niceDate(int32_t t) {
    // -1 stands for a bound that is not set; DumpLogs also passes it when there is no filter.
    if (t == -1)
        return "-";
    char buffer[128] = "";
    TimeToNiceDateString(buffer, int32_t(sizeof buffer), TimeT(t));
    return buffer;
}

} // namespace

extern "C" {

int32_t LogdPurgeRegisterTemplates(void) {
    ObjTemplateT* t = nullptr;
    return ObjTemplateCreateInternal(&t, int32_t(sizeof(LogdDumpRequestO)), LOGD_DUMP_REQUEST_MAGIC,
                                     LOGD_DUMP_REQUEST_FORMAT, nullptr) &&
           ObjTemplateCreateInternal(&t, int32_t(sizeof(LogdDumpReturnO)), LOGD_DUMP_RETURN_MAGIC,
                                     LOGD_DUMP_RETURN_FORMAT, nullptr);
}

void LogdSetPurgeAllowed(int32_t allowed) {
    gPurgeAllowed = allowed != 0;
}

int32_t LogdPurgeAllowed(void) {
    return gPurgeAllowed ? 1 : 0;
}

int32_t LogdPurgeLimit(int32_t purgeTime, int32_t days, int32_t now) {
    // Without an override period the requested time counts unchanged.
    if (days <= 0)
        return purgeTime;
    // Goes back one day more than asked and then to local midnight, so the last full days are
    // kept. In UTC, now 1000000 and 7 days give 1000000 - 691200 = 308800, cut to 259200. A purge
    // time of 900000 then becomes 259200, while one of 100000 stays, since the override only ever
    // moves the limit back.
    time_t limit = time_t(now) - time_t(days + 1) * 86400;
    struct tm tm {};
    localtime_r(&limit, &tm);
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    // -1 lets mktime find out whether daylight saving applies at midnight; the flag left by
    // localtime_r belongs to the time of day before the change.
    tm.tm_isdst = -1;
    time_t start = mktime(&tm);
    int32_t limited = start < purgeTime ? int32_t(start) : purgeTime;
    ModuleTrace(16, 0, TRACE_NORMAL, "Purge override for %ld days applied to purge time %ld", long(days),
                long(limited));
    return limited;
}

int32_t PurgeLogs(int32_t t, int32_t* filesOut, int64_t* bytesOut, int32_t* entriesOut) {
    int32_t files = 0, entries = 0;
    int64_t bytes = 0;
    ModuleTrace(17, 0, TRACE_NORMAL, "Purging entries from before %ld", long(t));
    ModuleTrace(18, 0, TRACE_NORMAL, "%s", breakdown(t).c_str());
    // The writer has to let go of its page first. The page may be deleted or get a new start of
    // data below, and a writer left open would go on with its old header and write it back.
    LogdCloseCurrentPage();
    ModuleTrace(19, 0, TRACE_NORMAL, "Searching for logfiles...");
    hv::ScopedObject<ListO> pages;
    LogdListPages(pages.out(), LogdLogDirectory());
    ModuleTrace(20, 0, TRACE_NORMAL, "Found %ld active log files",
                long(pages.p != nullptr ? pages.p->count : 0));
    hv::PoolString current(logdLogFileName(LogdCurrentPageNumber()));
    bool currentDeleted = false;
    ListNodeO* node = pages.p != nullptr ? pages.p->first : nullptr;
    // Relies on the list being sorted by first time. The first page whose last time reaches t ends
    // the deleting and is the only one considered for a partial purge.
    for (; node != nullptr; node = node->next) {
        auto* page = static_cast<LogdLogFileO*>(node->item);
        std::string path = pathOf(page);
        ModuleTrace(21, 0, TRACE_VERBOSE, "%s Start %ld end %ld, purge %ld", path.c_str(),
                    long(page->firstTime), long(page->lastTime), long(t));
        if (page->lastTime >= t) {
            ModuleTrace(22, 0, TRACE_NORMAL, "File '%s' to be checked for partial purge", path.c_str());
            break;
        }
        ModuleTrace(23, 0, TRACE_NORMAL, "File '%s' is to be purged recovering %ld bytes", path.c_str(),
                    long(page->size));
        if (unlink(path.c_str()) != 0) {
            ModuleTrace(24, 1, TRACE_ALWAYS, "Failed to delete '%s'", path.c_str());
            // A page that cannot be deleted is not counted, and the purge goes on with the next
            // one.
            continue;
        }
        files++;
        bytes += page->size;
        // Noted because a deleted current page is created again below and the totals then need a
        // correction.
        currentDeleted = currentDeleted || path == current.p;
    }
    if (node == nullptr) {
        ModuleTrace(25, 0, TRACE_NORMAL, "I seem to have deleted ALL my logfiles.");
    } else {
        auto* page = static_cast<LogdLogFileO*>(node->item);
        // When the first time is at or after t, the page needs no scan.
        if (page->firstTime < t)
            partialPurge(pathOf(page), t, &entries);
    }
    // Opening reads the header from the file and so picks up a start moved by partialPurge. Only
    // when the page is gone or invalid is a new one made, under the same number.
    if (validPage(current.p) && LogdOpenCurrentPage()) {
        /* reopened as it is */
    } else {
        ModuleTrace(26, 0, TRACE_NORMAL, "After purge, creating current file...");
        if (LogdCreateCurrentPage() && LogdOpenCurrentPage() && currentDeleted) {
            // The deleted page is back with its full size, so it does not count as recovered:
            // three deleted files including the current one are reported as two.
            files--;
            bytes -= LogdPageSize();
        }
    }
    freshReserve();
    // Makes the next LogdPageCountPurge look into the directory again instead of relying on what
    // it knew before this purge.
    gLowestPage = -1;
    ModuleTrace(27, 0, TRACE_NORMAL, "Purged '%ld' files - '%ld' bytes and '%ld' entries", long(files),
                long(bytes), long(entries));
    if (filesOut != nullptr)
        *filesOut = files;
    if (bytesOut != nullptr)
        *bytesOut = bytes;
    if (entriesOut != nullptr)
        *entriesOut = entries;
    return 1;
}

/* ---- Auto purge ---- */

static void setAgeAlarm() {
    int32_t hours = 1;
    CfgGetInteger(&hours, "logdaemon.cfg", "Logdaemon", "Auto purge check time", 1);
    // A negative setting is treated as 0.
    if (hours < 0)
        hours = 0;
    hv::ScopedObject<TimeOffsetO> offset;
    // The flag is set only when the alarm really is, so after a failure the next
    // LogdReadAutoPurgeType tries again.
    if (TimeCreateOffset(offset.out(), hours * 3600, 0) &&
        TimrSetAlarmRelative(LogdAgePurge, nullptr, offset.p))
        gAgeAlarmPending = true;
    ModuleTrace(28, 0, TRACE_NORMAL, "Auto-purge in '%ld' hours time", long(hours));
}

void LogdReadAutoPurgeType(void) {
    // May be called repeatedly to take over a changed setting. The names are compared without
    // regard to case, and a name that matches none of the three changes nothing, so the earlier
    // mode stays.
    std::string type = take([] {
        char* v = nullptr;
        CfgGetString(&v, "logdaemon.cfg", "Logdaemon", "Select auto purge type", "None");
        return v;
    }());
    if (strcasecmp(type.c_str(), "None") == 0) {
        if (gPageCountMode || gAgeAlarmPending)
            ModuleTrace(29, 0, TRACE_NORMAL, "Auto-purge disabled");
        gPageCountMode = false;
        if (gAgeAlarmPending)
            TimrResetAlarm(LogdAgePurge, nullptr);
        gAgeAlarmPending = false;
    } else if (strcasecmp(type.c_str(), "Exceeds log age") == 0) {
        gPageCountMode = false;
        // An alarm that is already pending keeps its time, so reading the setting again does not
        // put the purge off.
        if (!gAgeAlarmPending) {
            ModuleTrace(30, 0, TRACE_NORMAL, "Auto-purge if page entries age exceeds threshold");
            setAgeAlarm();
        }
    } else if (strcasecmp(type.c_str(), "Exceeds number of pages") == 0) {
        if (!gPageCountMode)
            ModuleTrace(31, 0, TRACE_NORMAL, "Auto-purge if the number of pages exceeds page threshold");
        gPageCountMode = true;
        // The two modes exclude each other, so a pending age alarm is taken back here.
        if (gAgeAlarmPending)
            TimrResetAlarm(LogdAgePurge, nullptr);
        gAgeAlarmPending = false;
    }
}

int32_t LogdPageCountMode(void) {
    return gPageCountMode ? 1 : 0;
}

void LogdPageCountPurge(void) {
    int32_t threshold = 0;
    CfgGetInteger(&threshold, "logdaemon.cfg", "Logdaemon", "Auto purge when log page size exceed pages", 0);
    int64_t n = LogdCurrentPageNumber();
    // The reserve n + 1 counts as a page too. With n = 10 and a threshold of 5, k is 6: pages up
    // to 6 go, and 7 to 11 remain, which are five files.
    int64_t k = n + 1 - threshold;
    /* Below 2 the current page itself would go: such a threshold purges nothing. */
    if (threshold < 2 || k < 0 || (gLowestPage >= 0 && k < gLowestPage))
        return;
    ModuleTrace(32, 0, TRACE_VERBOSE,
                "Current log page count '%ld', Current thresholdValue '%ld', while '%ld'", long(n),
                long(threshold), long(k));
    for (int64_t page : pagesUpTo(k)) {
        hv::PoolString path(logdLogFileName(page));
        if (unlink(path.p) == 0)
            ModuleTrace(33, 0, TRACE_NORMAL, "Deleted log page '%s'", path.p);
    }
    // Lets further calls return without reading the directory until k has moved on. After k = 6
    // this is 7, and with the same threshold the next scan comes when n reaches 11.
    gLowestPage = k + 1;
}

void LogdAgePurge(void*) {
    // The alarm has fired, so none is pending any more. If the flag stayed set,
    // LogdReadAutoPurgeType at the end would not set the next one.
    gAgeAlarmPending = false;
    if (!gPurgeAllowed) {
        ModuleTrace(34, 0, TRACE_NORMAL, "Allowed to purge logs=='%s'", "FALSE");
        ModuleTrace(35, 0, TRACE_NORMAL, "Not allowed ro purge logs while being backed up");
        return;
    }
    ModuleTrace(36, 0, TRACE_NORMAL, "Auto-Purge callback recieved");
    int32_t days = 0;
    CfgGetInteger(&days, "logdaemon.cfg", "Logdaemon", "Auto purge pages older than", 0);
    time_t now = time_t(LogdNow());
    ModuleTrace(37, 0, TRACE_NORMAL, "The current date and timeis '%s'", breakdown(int32_t(now)).c_str());
    struct tm tm {};
    localtime_r(&now, &tm);
    // mktime brings a day below 1 into range: 3 March minus 5 is day -2, which becomes 26 February
    // in a common year. Counting calendar days keeps the time of day across a daylight saving
    // change. A setting of 0 or less leaves the limit at the current time.
    tm.tm_mday -= days > 0 ? days : 0;
    tm.tm_isdst = -1;
    int32_t t = int32_t(mktime(&tm));
    ModuleTrace(38, 0, TRACE_NORMAL, "purging if page log entry date preceds '%s'", breakdown(t).c_str());
    int32_t files = 0, entries = 0;
    int64_t bytes = 0;
    PurgeLogs(t, &files, &bytes, &entries);
    ModuleTrace(39, 0, TRACE_NORMAL, "Purged '%ld' Entries, from '%ld' Files, size '%ld'Bytes,",
                long(entries), long(files), long(bytes));
    // Reads the type again, so a setting changed in the meantime takes effect; if it is still the
    // log age, the next alarm is set.
    LogdReadAutoPurgeType();
}

/* ---- Dumps ---- */

int32_t LogdIsBareName(const char* name) {
    // The name is joined to the type directory as it stands, so a slash, "." and ".." are refused
    // to keep the dump in that directory. "jan.hlg" passes, "../jan.hlg" does not.
    return name != nullptr && *name != '\0' && strchr(name, '/') == nullptr && strcmp(name, ".") != 0 &&
                   strcmp(name, "..") != 0
               ? 1
               : 0;
}

int32_t DumpLogs(const char* name, int32_t type, LogFilterO* filter, char** text) {
    std::string answer;
    auto finish = [&](bool ok) {
        // The returns of DumpLogs go through here, so *text is set on failure as well. It is a
        // pool copy that the caller has to free.
        if (text != nullptr)
            *text = poolCopy(answer);
        return ok ? 1 : 0;
    };
    if (!LogdIsBareName(name)) {
        answer = LocaleGetStaticString("Failed to export logs to file.", 1107);
        ModuleTrace(40, 1, TRACE_ALWAYS, "Failed to create dumpfile: '%s'", name != nullptr ? name : "");
        return finish(false);
    }
    bool textDump = type == LOGD_DUMP_TEXT;
    std::string dumps = std::string(LogdLogDirectory()) + "/dumps";
    ModuleTrace(41, 0, TRACE_NORMAL, "Log dump directory: '%s'", dumps.c_str());
    std::string typeDir = dumps + (textDump ? "/text" : "/binary");
    if (!ensureDirectory(dumps, "Created dump directory", "Failed to create dump directory '%s'!") ||
        !ensureDirectory(typeDir, "Created type directory", "Failed to create type dir '%s'!")) {
        answer = LocaleGetStaticString("Failed to export logs to file.", 1107);
        return finish(false);
    }
    std::string file = name;
    if (!textDump) {
        const char* dot = strrchr(name, '.');
        if (dot != nullptr)
            ModuleTrace(42, 0, TRACE_VERBOSE, "Checking existing extension '%s'", dot);
        // The comparison ignores case: "jan.HLG" stays as it is, while "jan" becomes "jan.hlg" and
        // "jan.txt" becomes "jan.txt.hlg".
        if (dot == nullptr || strcasecmp(dot, ".HLG") != 0)
            file += ".hlg";
    }
    std::string path = typeDir + "/" + file;
    // O_NONBLOCK matters when a named pipe has this name, since the open would otherwise wait for
    // a reader; the fstat below then turns away what is not a regular file. O_TRUNC replaces an
    // earlier dump of the same name.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        answer = LocaleGetStaticString("Failed to export logs to file.", 1107);
        ModuleTrace(43, 1, TRACE_ALWAYS, "Failed to create dumpfile: '%s'", path.c_str());
        return finish(false);
    }
    bool ok = true;
    int64_t written = 0;
    auto put = [&](const void* data, size_t size) {
        // After a failed write, later calls do nothing, so a broken file is not written on.
        if (!ok)
            return;
        ok = writeAll(fd, data, size);
        written += int64_t(size);
        if (!ok)
            answer = LocaleGetStaticString("Dump failed (couldn't write to file)", 1108);
    };
    LogdPageHeaderT header{};
    LogdFreshHeader(&header);
    if (textDump) {
        int32_t now = 0;
        if (!TarnTime(&now)) {
            ModuleTrace(44, 0, TRACE_NORMAL, "Can't get TarnTime - fall back to TimeNow");
            now = int32_t(TimeNow());
        }
        const char* machine = SysLocalMachineName();
        std::string banner = std::string("**** ") +
                             LocaleGetStaticString("Textual log dump from Halvoren host", 1103) + " '" +
                             (machine != nullptr ? machine : "") + "' " +
                             LocaleGetStaticString("at date", 1104) + " '" + breakdown(now) + "'. ****\n\n";
        put(banner.data(), banner.size());
        ModuleTrace(45, 0, TRACE_VERBOSE, "Wrote textdump banner (size=%ld)", long(banner.size()));
    } else {
        // Holds the place of the header, since the times and the end are known only after the
        // records. Until it is replaced it describes an empty page, so a binary dump that was
        // interrupted reads as one without records.
        uint8_t bytes[LOGD_PAGE_HEADER_SIZE];
        LogdEncodeHeader(bytes, &header);
        put(bytes, sizeof bytes);
    }
    ModuleTrace(46, 0, TRACE_NORMAL, "Building list of files to process for dump");
    hv::ScopedObject<ListO> pages;
    LogdListPages(pages.out(), LogdLogDirectory());
    // Having no pages is not a failure: ok stays true and the file remains, with the banner or, in
    // a binary dump, the closing record. This answer also survives the success text below, which
    // is set only when answer is empty.
    if (pages.p == nullptr || pages.p->count == 0) {
        answer = LocaleGetStaticString("No appropriate logfiles.", 1106);
        ModuleTrace(47, 0, TRACE_NORMAL, "No appropriate logfiles found.");
    } else {
        // One reader serves all pages, as each open closes the page before. It has its own
        // descriptor, so the writer's page can stay open during the dump.
        LogdReaderT* reader = LogdReaderNew();
        for (ListNodeO* node = pages.p->first; ok && node != nullptr; node = node->next) {
            std::string page = pathOf(node->item);
            if (!LogdOpenPageForReading(reader, page.c_str(), LOGD_READ_ONLY)) {
                ModuleTrace(48, 1, TRACE_ALWAYS, "Failed to open '%s'", page.c_str());
                ok = false;
                break;
            }
            LogdRecordT record{};
            while (ok && LogdReadNextRecord(reader, &record) >= 0) {
                if (!LogdFilterPasses(filter, &record))
                    continue;
                if (textDump) {
                    std::string line = textLine(record);
                    put(line.data(), line.size());
                } else {
                    ModuleTrace(49, 0, TRACE_LIBVERBOSE, "DUMPING RAW record of size '%ld'",
                                long(record.size));
                    // Pages come oldest first, so the first record that passes the filter gives
                    // the first time, and each later one replaces the last time.
                    if (header.firstTime == LOGD_NO_TIME)
                        header.firstTime = record.time;
                    header.lastTime = record.time;
                    // raw points into the reader's buffer, so the bytes have to be written before
                    // the next record is read.
                    put(record.raw, size_t(record.size));
                }
            }
        }
        LogdReaderFree(&reader);
    }
    if (!textDump && ok) {
        hv::ScopedObject<void> info;
        LogdServerInformation(info.out());
        std::string from = niceDate(filter != nullptr ? filter->startTime : -1);
        std::string to = niceDate(filter != nullptr ? filter->endTime : -1);
        void* closing = nullptr;
        // The closing record goes into the dump file alone and not into the log. It names the
        // period asked for, with "-" for an open end.
        if (LogMessageWithContextObject(&closing, 100753, 64, nullptr, info.p,
                                        "=========== LOG DUMP.  From %s To %s ===========", from.c_str(),
                                        to.c_str())) {
            int32_t stamp = LogdNow();
            LogSetTimeStamp(closing, stamp);
            // When no record passed the filter, the closing record is the first one in the file,
            // so its stamp becomes the first time as well.
            if (header.firstTime == LOGD_NO_TIME)
                header.firstTime = stamp;
            header.lastTime = stamp;
            put(LogGetRawImage(closing), size_t(LogGetRecordSize(closing)));
            ObjRelease(&closing);
        }
        if (answer.empty())
            answer = LocaleGetStaticString("Exported logs to file successfully", 1105);
        // written includes the 20 bytes of the header, so it equals the file's size: records of
        // 100 and 60 bytes and a closing record of 90 give 270.
        header.endOfData = uint32_t(written);
        ModuleTrace(50, 0, TRACE_VERBOSE, "Setting dump file end pos to '%ld'", long(written));
        uint8_t bytes[LOGD_PAGE_HEADER_SIZE];
        LogdEncodeHeader(bytes, &header);
        ModuleTrace(51, 0, TRACE_VERBOSE, "Writing header at offset: '%lld'", 0LL);
        ok = pwrite(fd, bytes, sizeof bytes, 0) == ssize_t(sizeof bytes);
        if (!ok)
            answer = LocaleGetStaticString("Dump failed (couldn't write to file)", 1108);
        else
            ModuleTrace(52, 0, TRACE_VERBOSE, "Wrote '%ld' bytes of header", long(sizeof bytes));
    } else if (textDump && ok && answer.empty()) {
        answer = LocaleGetStaticString("Exported logs to file successfully", 1105);
    }
    close(fd);
    ModuleTrace(53, 0, TRACE_NORMAL, "Closed dumpfile");
    return finish(ok);
}

int32_t LogdListDumps(ListO** out) {
    if (out == nullptr)
        return 0;
    *out = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    if (*out == nullptr)
        return 0;
    std::string dir = std::string(LogdLogDirectory()) + "/dumps/binary";
    // A directory that does not exist yet, as before the first binary dump, gives an empty list
    // and still counts as success.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string path = dir + "/" + e->d_name;
            struct stat st {};
            // The list holds bare names of regular files that begin with a valid page header;
            // other files in the directory are passed over.
            if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !validPage(path))
                continue;
            ObjStringO* name = ObjStringNew(e->d_name);
            ListAddLastItem(*out, name);
            ObjRelease(&name);
        }
        closedir(d);
    }
    return 1;
}

/* ---- Disks ---- */

int32_t GetDiskFullness(const char* path) {
    struct statvfs vfs {};
    if (path == nullptr || statvfs(path, &vfs) != 0) {
        ModuleTrace(54, 1, TRACE_ALWAYS, "GetDiskFullness(): failed to statvfs %s",
                    path != nullptr ? path : "");
        return -1;
    }
    // f_bfree includes the blocks reserved for the superuser, so these count as free here.
    uint64_t total = vfs.f_blocks, used = vfs.f_blocks - vfs.f_bfree;
    if (total == 0)
        return -1;
    // With fewer than 100 blocks total / 100 would be 0, so the multiplication comes first. Larger
    // totals divide first, which keeps used * 100 from overflowing: 960000 of 1000000 blocks give
    // 960000 / 10000 = 96.
    if (total < 100)
        return int32_t(used * 100 / total);
    return int32_t(used / (total / 100));
}

void LogdCheckDisks(void*) {
    ModuleTrace(55, 0, TRACE_NORMAL, "Watchdog timer called back");
    int32_t threshold = 95;
    CfgGetInteger(&threshold, "logdaemon.cfg", "Logdaemon", "Disk Space Warning Threshold", 95);
    std::string home = take([] {
        char* h = nullptr;
        PathGetHomeDir(&h);
        return h;
    }());
    // The home directory comes first, so when several directories share a device it is the one the
    // warning names.
    std::vector<std::string> dirs = {home, configured("database", "db"), configured("logs", "logs"),
                                     configured("reports", "reports")};
    ModuleTrace(56, 0, TRACE_NORMAL, "Homedrive: '%s', DatabaseDrive: '%s'", dirs[0].c_str(),
                dirs[1].c_str());
    std::set<dev_t> seen;
    for (const std::string& dir : dirs) {
        struct stat st {};
        // insert tells whether the device is new, so each file system is measured and reported
        // once. An empty or unreachable directory is skipped.
        if (dir.empty() || stat(dir.c_str(), &st) != 0 || !seen.insert(st.st_dev).second)
            continue;
        int32_t percent = GetDiskFullness(dir.c_str());
        // Only a value above the threshold warns: with the default of 95 that starts at 96. A
        // negative value means the fullness is unknown.
        if (percent < 0 || percent <= threshold)
            continue;
        std::string text = "Warning, drive '" + dir + "' is '" + std::to_string(percent) + "%' full";
        LogdLogToSelf(100060, 80 | 0x80, 0, "%s", text.c_str());
        AudRaiseEventWithMsg("Home drive becoming full", "Log Daemon", text.c_str());
        ModuleTrace(57, 1, TRACE_ALWAYS, "Warning, drive '%s' is %ld percent full", dir.c_str(),
                    long(percent));
    }
    // Without this call the check would not come round again, so it runs whether or not a disk was
    // too full.
    LogdStartDiskCheck();
    ModuleTrace(58, 0, TRACE_NORMAL, "Reset alarm");
}

int32_t LogdStartDiskCheck(void) {
    hv::ScopedObject<TimeOffsetO> offset;
    return TimeCreateOffset(offset.out(), LOGD_DISK_CHECK_SECONDS, 0) &&
                   TimrSetAlarmRelative(LogdCheckDisks, nullptr, offset.p)
               ? 1
               : 0;
}

/* ---- Requests ---- */

int32_t LogdRequestAllowed(MsgMessageO* message, const char* privilege) {
    hv::ScopedObject<MsgAddressO> source;
    if (!MsgGetSource(source.out(), message))
        return 0;
    // Without a channel there is no authorisation to ask about, so the origin decides: the local
    // machine, and not by way of a proxy. privilege plays no part in this case.
    if (!MsgIsAChannel(source.p))
        return MsgIsLocalMachine(source.p) && !MsgIsFromAProxy(message) ? 1 : 0;
    hv::ScopedObject<void> auth;
    // A channel whose authorisation cannot be fetched is refused instead of being judged by its
    // origin.
    if (MsgChannelGetAuth(auth.out(), source.p) != 1 || auth.p == nullptr) {
        ModuleTrace(59, 1, TRACE_ALWAYS, "Failed to get channel authorisation");
        return 0;
    }
    return LogdAskPrivilege(auth.p, privilege);
}

int32_t LogdHandlePurgeEntries(MsgMessageO* message, void*) {
    ModuleTrace(60, 0, TRACE_NORMAL, "Received request to purge log entries");
    // Tested before the body and the privilege, so during a backup a requester gets this answer
    // whatever the message holds.
    if (!gPurgeAllowed) {
        replyText(message, LOGD_PURGE_ENTRIES_REPLY_MSG,
                  LocaleGetStaticString("Unable to purge logs while logs are being backed up", 1111));
        ModuleTrace(61, 0, TRACE_NORMAL, "Allowed to purge logs=='%s'", "FALSE");
        return eMsgWaitResultHandled;
    }
    auto* body = static_cast<ObjIntegerO*>(message->body);
    if (!ObjCheckType(body, OBJ_INTEGER_MAGIC)) {
        ModuleTrace(62, 1, TRACE_ALWAYS, "Bad object in message");
        replyText(message, LOGD_PURGE_ENTRIES_REPLY_MSG, "Failed to purge log entries");
        return eMsgWaitResultHandled;
    }
    if (!LogdRequestAllowed(message, "PURGE_LOGS")) {
        replyText(message, LOGD_PURGE_ENTRIES_REPLY_MSG,
                  "Permission Denied - 'Purge logs' privilege required");
        return eMsgWaitResultHandled;
    }
    int32_t days = 0;
    CfgGetInteger(&days, "logdaemon.cfg", "Logdaemon", "Purge Override Period", 0);
    // 0 counts as not set, so a period in purgelogs.cfg still applies. If both are 0,
    // LogdPurgeLimit returns the requested time.
    if (days == 0)
        CfgGetInteger(&days, "purgelogs.cfg", "Logdaemon", "Purge Override Period", 0);
    int32_t t = LogdPurgeLimit(body->value, days, LogdNow());
    int32_t files = 0, entries = 0;
    int64_t bytes = 0;
    if (!PurgeLogs(t, &files, &bytes, &entries))
        ModuleTrace(63, 1, TRACE_ALWAYS, "Failed to purge log entries");
    replyText(message, LOGD_PURGE_ENTRIES_REPLY_MSG, LocaleGetStaticString("Purged logs", 1112));
    return eMsgWaitResultHandled;
}

int32_t LogdHandleDumpEntries(MsgMessageO* message, void*) {
    ModuleTrace(64, 0, TRACE_NORMAL, "Received request for log entries to be dumped to disk!");
    auto* request = static_cast<LogdDumpRequestO*>(message->body);
    hv::ScopedObject<MsgAddressO> source;
    if (!ObjCheckType(request, LOGD_DUMP_REQUEST_MAGIC) || !MsgGetSource(source.out(), message)) {
        ModuleTrace(65, 1, TRACE_ALWAYS, "Bad object in message");
        return eMsgWaitResultHandled;
    }
    if (!LogdRequestAllowed(message, "DUMP_LOGS")) {
        replyDump(source.p, 0, "Permission Denied - 'Dump logs' privilege required");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(66, 0, TRACE_NORMAL, "Got dump request, logging startup info");
    LogdLogToSelf(
        1102, 64, 1, "%s",
        LocaleGetStaticString("=========================== LOG DUMP COMMENCING ====================", 1102));
    int32_t ticket = gNextTicket++;
    PendingDump& pending = gPendingDumps[ticket];
    // take moves the address out of source, which would otherwise release it at the end of this
    // function. The request belongs to the message, so it gets a reference of its own instead.
    pending.requester.p = source.take();
    ObjIncRefCount(request);
    pending.request.p = request;
    /* The banner is stored before the dump reads: the proceed queues behind it. */
    ObjIntegerO* proceed = ObjIntegerNew(ticket);
    if (MsgSendObjectToSelf(LOGD_DUMP_PROCEED_MSG, proceed)) {
        ModuleTrace(67, 0, TRACE_VERBOSE, "Send DUMP_PROCEED to self");
    } else {
        ModuleTrace(68, 1, TRACE_ALWAYS, "Failed to send DUMP_PROCEED to self");
        // Without a proceed message the ticket would never be fetched, so the entry has to go
        // here.
        gPendingDumps.erase(ticket);
    }
    ObjRelease(&proceed);
    return eMsgWaitResultHandled;
}

int32_t LogdHandleDumpProceed(MsgMessageO* message, void*) {
    ModuleTrace(69, 0, TRACE_NORMAL, "Received dump proceed request");
    auto* ticket = static_cast<ObjIntegerO*>(message->body);
    // Only a proceed that this process sent to itself starts a dump. The privilege was checked
    // when the ticket was given out and is not checked again here.
    if (!MsgIsFrom(message, MsgLocalAddress()) || !ObjCheckType(ticket, OBJ_INTEGER_MAGIC)) {
        ModuleTrace(70, 1, TRACE_ALWAYS, "Dump proceed not from this process, ignored");
        return eMsgWaitResultHandled;
    }
    auto found = gPendingDumps.find(ticket->value);
    if (found == gPendingDumps.end())
        return eMsgWaitResultHandled;
    // Both objects are taken out and the entry is erased before the dump starts, so a ticket works
    // once, while address and request live until this function returns.
    hv::ScopedObject<MsgAddressO> requester(found->second.requester.take());
    hv::ScopedObject<LogdDumpRequestO> held(found->second.request.take());
    gPendingDumps.erase(found);
    LogdDumpRequestO* request = held.p;
    LogFilterO* filter = request->request != nullptr ? request->request->filter : nullptr;
    // Dumps are not limited by level: a minimum set in the request is cleared, and the other
    // conditions of the filter still apply.
    if (filter != nullptr)
        filter->minimumLevel = 0;
    hv::PoolString text;
    int32_t ok = DumpLogs(request->name, request->type, filter, &text.p);
    replyDump(requester.p, ok, text.p);
    return eMsgWaitResultHandled;
}

int32_t LogdHandleListDumps(MsgMessageO* message, void*) {
    ModuleTrace(71, 0, TRACE_NORMAL, "Received request for dump directory listing");
    hv::ScopedObject<ListO> names;
    // When nothing has been dumped yet, the requester gets an empty list and not an error.
    LogdListDumps(names.out());
    MsgSendReply(message, LOGD_LIST_OF_DUMPS_MSG, names.p);
    return eMsgWaitResultHandled;
}

} // extern "C"
