/*
 * NAME
 *      logdpages - the page store of the log daemon (see logdpages.h)
 *
 * DESCRIPTION
 *      The log directory holds "LogNum" (the current page number as "%ld\n", rewritten
 *      through ".new" + fsync + rename) and the pages "log-N". Page n is current and page
 *      n + 1 the reserve. Pages are written in full when created, so appends never extend
 *      a file; only a record that meets no reserve page grows the current one.
 *
 * PAGE FILE (little-endian)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     magic "R5GT"
 *      4       4     end of data: offset after the last record (the file size when full)
 *      8       4     start of data: offset of the first valid record
 *      12      4     time stamp of the first valid record (0x7FFFFFFF when none)
 *      16      4     time stamp of the last record (0x7FFFFFFF when none)
 *      20      var   records one after the other, then zeros to the page size
 *
 * RECORD (as the log system builds it; only these fields are read here)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       2     total size; 0 ends the data of a page
 *      2       4     time stamp
 *      6       4     log id
 *      10      1     level (bits 0-6), operator flag (bit 7)
 *      11      1     session length L counting itself: 1 none, 33 a session id follows
 *      11+L    var   client, class, message: each a length byte counting itself, then text
 */
#include "logdaemon/logdpages.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/pathwrappers.h"
#include "core/strbase.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

// Stores log records in numbered page files and reads them back one at a time. LogdPagesConfigure
// comes first because it sets the directory and the page size; LogdPagesStart then settles the
// page number, opens that page and prepares the reserve. LogdAppendRecord works on gWriter: it
// writes the record, then the page header, and goes through switchPage when the page is full.
// Readers keep a descriptor, buffer and position of their own, so they share with the writer only
// the files and the session start stamp.
HV_TRACE_MODULE("LOGPAGES")

struct LogdReaderT {
    int fd = -1;
    std::string path;
    LogdPageHeaderT header{};
    // Must hold a whole record, because LogdReadNextRecord hands out pointers into it. The size
    // field of a record has 16 bits, so LOGD_READ_BUFFER_SIZE has to be at least 65535 for the
    // largest record to fit.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(LOGD_READ_BUFFER_SIZE);
    int64_t left = 0;    /* bytes of the page's data not yet read into the buffer */
    size_t filled = 0;   /* bytes in the buffer */
    size_t cursor = 0;   /* where the next record starts in the buffer */
    int64_t filePos = 0; /* file position of the next record */
};

namespace {

constexpr char kMagic[4] = {'R', '5', 'G', 'T'};
// Pages are written in pieces of this size, so creating one needs a single small buffer whatever
// the page size is.
constexpr int32_t kChunk = 65536;

// State of the one page open for appending. header is the copy written back after each record,
// writePos is where the next record goes, and pageFileSize exceeds gPageSize once a record had to
// go into a full page.
struct Writer {
    int64_t n = 0;
    int fd = -1;
    LogdPageHeaderT header{};
    int64_t writePos = LOGD_PAGE_HEADER_SIZE;
    int64_t startOfData = LOGD_PAGE_HEADER_SIZE;
    int64_t pageFileSize = 0;
};

Writer gWriter;
int32_t gPageSize = LOGD_DEFAULT_PAGE_SIZE;
std::string gLogDirectory;
int32_t gSessionStart = 0;
LogdPageCreatedT gPageCreated = nullptr;

// Takes over an allocated string: the text is copied and the memory freed here, so the caller must
// not use the pointer again. Null gives an empty string.
std::string take(char* text) {
    std::string out = text != nullptr ? text : "";
    if (text != nullptr)
        MemFree(&text);
    return out;
}

char* poolCopy(const std::string& s) {
    return StrDuplicateIntoPool(s.c_str(), MemGetDefaultPoolId());
}

// Loops because pwrite may store less than asked; pointer, rest and offset move on together. EINTR
// is retried, and a result of 0 counts as failure so that the loop cannot spin.
bool writeAll(int fd, const void* data, size_t size, off_t at) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t w = pwrite(fd, p, size, at);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w, size -= size_t(w), at += w;
    }
    return true;
}

// Succeeds only when all bytes arrive. Reaching the end of the file first is a failure, which is
// how a file shorter than a page header is turned away.
bool readAll(int fd, void* data, size_t size, off_t at) {
    uint8_t* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        ssize_t r = pread(fd, p, size, at);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r, size -= size_t(r), at += r;
    }
    return true;
}

std::string pagePath(int64_t n) {
    return gLogDirectory + "/log-" + std::to_string(n);
}

bool writeHeader(int fd, const LogdPageHeaderT& header) {
    uint8_t bytes[LOGD_PAGE_HEADER_SIZE];
    LogdEncodeHeader(bytes, &header);
    return writeAll(fd, bytes, sizeof bytes, 0);
}

/* The page's header, when it is a valid page. */
bool headerOf(const std::string& path, LogdPageHeaderT* header) {
    // header may be null when only the validity matters; LogdDecodeHeader then checks the bytes
    // without storing them.
    return LogdReadPageHeader(path.c_str(), header) == 1;
}

// A fresh page has start and end both at 20 and no first time, so it fails here. An unreadable or
// invalid file counts as holding nothing too.
bool holdsRecords(const std::string& path) {
    LogdPageHeaderT h{};
    return headerOf(path, &h) && h.endOfData > h.startOfData && h.firstTime != LOGD_NO_TIME;
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

/* The page number without LogNum: the highest page present, one lower when that one is an
 * empty reserve behind a page of its own. */
int64_t pageNumberFromFiles() {
    int64_t highest = -1;
    if (DIR* d = opendir(gLogDirectory.c_str())) {
        while (dirent* e = readdir(d)) {
            const char* name = e->d_name;
            if (strncmp(name, "log-", 4) != 0 || name[4] == '\0')
                continue;
            char* end = nullptr;
            long long v = strtoll(name + 4, &end, 10);
            // The digits must run to the end of the name, so "log-7_temp" is passed over.
            if (end != nullptr && *end == '\0' && v >= 0 && v > highest)
                highest = v;
        }
        closedir(d);
    }
    if (highest < 0)
        return 0;
    // With records in log-4 and an empty log-5 the answer is 4. With records in log-5, or without
    // a log-4, it is 5.
    if (highest > 0 && !holdsRecords(pagePath(highest)) && exists(pagePath(highest - 1)))
        return highest - 1;
    return highest;
}

// A rename is durable only when the directory holding the name is synced as well; syncing the file
// alone does not cover it.
bool fsyncDirectory(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

/* The reserve n + 1 anew, unless it already holds records (a stale page number). */
bool makeReserve() {
    // Creating a page truncates the file, so records in page n + 1 would be lost. They can be
    // there when LogNum is behind the pages. A reserve without records is written again even when
    // it is valid.
    if (holdsRecords(pagePath(gWriter.n + 1))) {
        ModuleTrace(40, 0, TRACE_NORMAL, "Reserve file '%s' holds records, kept",
                    pagePath(gWriter.n + 1).c_str());
        return true;
    }
    return LogdCreateReservePage() == 1;
}

/* switchPage - the current page is full: move to the reserve; false when there is none */
bool switchPage(int32_t stamp) {
    // A missing or invalid reserve gets one more try here before the switch is given up.
    if (!headerOf(pagePath(gWriter.n + 1), nullptr) && LogdCreateReservePage() != 1) {
        /* No reserve to move to: the current page grows, and the next switch tries again. */
        ModuleTrace(41, 1, TRACE_ALWAYS, "No reserve page: the record goes into the current page");
        return false;
    }
    /* The page number first: a page number that cannot be written leaves the page open. */
    if (!LogdIncrementPageNumber())
        return false;
    // The end is moved to the file's size to mark the page as full. In a page of 1000 bytes whose
    // last record ends at 960 the header then says 1000; a reader still stops at 960, because the
    // zeros there read as a record of size 0.
    LogdPageHeaderT closing = gWriter.header;
    closing.endOfData = uint32_t(std::max(gWriter.pageFileSize, gWriter.writePos));
    if (gWriter.fd >= 0)
        writeHeader(gWriter.fd, closing);
    LogdCloseCurrentPage();
    // n has already moved on, so this makes the page after the former reserve. A failure does not
    // stop the switch, since the next switch tries again.
    if (LogdCreateReservePage() != 1)
        ModuleTrace(42, 1, TRACE_ALWAYS, "Out of space for new reserve file!");
    if (LogdOpenCurrentPage() != 1)
        return false;
    // Only a page without records takes the stamp. After a page number that was behind, the next
    // page may already hold records, and their first time must stay.
    if (gWriter.writePos == LOGD_PAGE_HEADER_SIZE)
        gWriter.header.firstTime = stamp;
    return true;
}

} // namespace

extern "C" {

int32_t LogdPagesRegisterTemplates(void) {
    ObjTemplateT* t = nullptr;
    return ObjTemplateCreateInternal(&t, int32_t(sizeof(LogdLogFileO)), LOGD_LOGFILE_MAGIC,
                                     LOGD_LOGFILE_FORMAT, nullptr);
}

int32_t LogdPagesConfigure(void) {
    CfgGetInteger(&gPageSize, "logdaemon.cfg", "Logdaemon", "Pagesize", LOGD_DEFAULT_PAGE_SIZE);
    // A page must at least hold its header, so a smaller setting falls back to the default.
    if (gPageSize < LOGD_PAGE_HEADER_SIZE) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "Pagesize %ld too small, using %ld", long(gPageSize),
                    long(LOGD_DEFAULT_PAGE_SIZE));
        gPageSize = LOGD_DEFAULT_PAGE_SIZE;
    }
    std::string home = take(PathHomeBuild("logs", static_cast<const char*>(nullptr)));
    char* dir = nullptr;
    CfgGetString(&dir, "configure.cfg", "Directories", "Logs", home.c_str());
    // An empty setting counts as none. Page names are the directory followed by "/log-N", so an
    // empty directory would put the pages into the root directory.
    gLogDirectory = dir != nullptr && *dir != '\0' ? dir : home;
    if (dir != nullptr)
        MemFree(&dir);
    // "/var/log/" becomes "/var/log", so that joined names have one slash; a lone "/" stays.
    while (gLogDirectory.size() > 1 && gLogDirectory.back() == '/')
        gLogDirectory.pop_back();
    return 1;
}

int32_t LogdPageSize(void) {
    return gPageSize;
}

const char* LogdLogDirectory(void) {
    return gLogDirectory.c_str();
}

void LogdSetSessionStart(int32_t stamp) {
    gSessionStart = stamp;
}

int32_t LogdSessionStart(void) {
    return gSessionStart;
}

void LogdSetPageCreatedHook(LogdPageCreatedT hook) {
    gPageCreated = hook;
}

// Only builds the name; the page need not exist. The string comes from the default pool and is the
// caller's to free.
char* logdLogFileName(int64_t n) {
    std::string path = pagePath(n);
    ModuleTrace(2, 0, TRACE_VERBOSE, "logdLogFileName number %ld returned '%s'", long(n), path.c_str());
    return poolCopy(path);
}

void LogdFreshHeader(LogdPageHeaderT* header) {
    header->endOfData = LOGD_PAGE_HEADER_SIZE;
    header->startOfData = LOGD_PAGE_HEADER_SIZE;
    header->firstTime = LOGD_NO_TIME;
    header->lastTime = LOGD_NO_TIME;
}

void LogdEncodeHeader(uint8_t out[LOGD_PAGE_HEADER_SIZE], const LogdPageHeaderT* header) {
    memcpy(out, kMagic, 4);
    hv::PutLe32(out + 4, header->endOfData);
    hv::PutLe32(out + 8, header->startOfData);
    hv::PutLe32(out + 12, uint32_t(header->firstTime));
    hv::PutLe32(out + 16, uint32_t(header->lastTime));
}

// Accepts a header only when its range makes sense: start at 20 or later and end not before start,
// where equal values mean an empty page. The end is not held against the file's size, which is
// unknown here. *header is set on success only.
int32_t LogdDecodeHeader(LogdPageHeaderT* header, const uint8_t* bytes, int32_t size) {
    if (bytes == nullptr || size < LOGD_PAGE_HEADER_SIZE || memcmp(bytes, kMagic, 4) != 0)
        return 0;
    LogdPageHeaderT h{};
    h.endOfData = hv::GetLe32(bytes + 4);
    h.startOfData = hv::GetLe32(bytes + 8);
    h.firstTime = int32_t(hv::GetLe32(bytes + 12));
    h.lastTime = int32_t(hv::GetLe32(bytes + 16));
    if (h.startOfData < LOGD_PAGE_HEADER_SIZE || h.endOfData < h.startOfData)
        return 0;
    if (header != nullptr)
        *header = h;
    return 1;
}

int32_t LogdReadPageHeader(const char* path, LogdPageHeaderT* header) {
    // O_NOFOLLOW makes the open fail on a symbolic link, so a link in place of a page counts as no
    // page.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    uint8_t bytes[LOGD_PAGE_HEADER_SIZE];
    bool ok = readAll(fd, bytes, sizeof bytes, 0) && LogdDecodeHeader(header, bytes, sizeof bytes);
    close(fd);
    return ok ? 1 : 0;
}

/* ---- Page number ---- */

int32_t LogdReadPageNumber(int64_t* out) {
    std::string path = gLogDirectory + "/LogNum";
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr)
        return 0;
    long n = -1;
    int got = fscanf(f, "%ld", &n);
    fclose(f);
    // A file without a number, or with a negative one, is treated like a missing file, and *out
    // stays as it was. LogdPagesStart then derives the number from the pages.
    if (got != 1 || n < 0)
        return 0;
    *out = n;
    return 1;
}

int32_t LogdWritePageNumber(int64_t n) {
    std::string path = gLogDirectory + "/LogNum";
    std::string fresh = path + ".new";
    int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "Unable to open file '%s'", fresh.c_str());
        return 0;
    }
    // The order matters: the text is synced under the second name before the rename, so a crash
    // leaves either the old number or the new one and not a cut-off file. On failure LogNum keeps
    // its old content.
    std::string text = std::to_string(n) + "\n";
    bool ok = writeAll(fd, text.data(), text.size(), 0) && fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is closed even when an earlier
    // step failed.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(fresh.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(fresh.c_str());
        ModuleTrace(4, 1, TRACE_ALWAYS, "Unable to write the page number to '%s'", path.c_str());
        return 0;
    }
    // The result is not used, because the rename has already taken effect and the new number is
    // what a reader of LogNum sees.
    fsyncDirectory(gLogDirectory);
    return 1;
}

int32_t LogdIncrementPageNumber(void) {
    // Disk before memory: when the write fails, n still names the page that LogNum names.
    if (!LogdWritePageNumber(gWriter.n + 1))
        return 0;
    gWriter.n++;
    return 1;
}

int64_t LogdCurrentPageNumber(void) {
    return gWriter.n;
}

/* ---- Pages of the writer ---- */

int32_t LogdCreatePage(const char* path) {
    // O_TRUNC empties an existing file, so a caller must know beforehand that the page holds no
    // records to keep.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        ModuleTrace(5, 1, TRACE_ALWAYS, "Unable to open file '%s'", path);
        return 0;
    }
    std::vector<uint8_t> chunk(kChunk, 0);
    LogdPageHeaderT h{};
    LogdFreshHeader(&h);
    LogdEncodeHeader(chunk.data(), &h);
    bool ok = true;
    // Real zeros are written instead of leaving a hole, so a full disk shows up here and not at a
    // later append. A page of 100000 bytes takes one piece of 65536 and one of 34464.
    for (int64_t at = 0; ok && at < gPageSize; at += kChunk) {
        size_t size = size_t(std::min<int64_t>(kChunk, gPageSize - at));
        ok = writeAll(fd, chunk.data(), size, off_t(at));
        // Only the first piece carries the header; the same buffer serves as plain zeros
        // afterwards.
        if (at == 0)
            memset(chunk.data(), 0, LOGD_PAGE_HEADER_SIZE);
    }
    ok = close(fd) == 0 && ok;
    if (!ok) {
        ModuleTrace(6, 1, TRACE_ALWAYS, "Unable to write page '%s'", path);
        // The header is written first, so a page cut short would still look valid and must not
        // stay behind.
        unlink(path);
    }
    return ok ? 1 : 0;
}

int32_t LogdCreateCurrentPage(void) {
    std::string path = pagePath(gWriter.n);
    if (!LogdCreatePage(path.c_str())) {
        ModuleTrace(7, 1, TRACE_ALWAYS, "Unable to create current file '%s'", path.c_str());
        return 0;
    }
    // The hook runs before the callers open the new page. A reserve that becomes current through
    // switchPage does not trigger it.
    if (gPageCreated != nullptr)
        gPageCreated();
    return 1;
}

int32_t LogdCreateReservePage(void) {
    std::string path = pagePath(gWriter.n + 1);
    if (!LogdCreatePage(path.c_str())) {
        ModuleTrace(8, 1, TRACE_ALWAYS, "Unable to open reserve file '%s'", path.c_str());
        return 0;
    }
    return 1;
}

void LogdCloseCurrentPage(void) {
    if (gWriter.fd >= 0)
        close(gWriter.fd);
    // With fd at -1 the next LogdAppendRecord opens the page again by itself.
    gWriter.fd = -1;
}

// Takes the writer's whole state from the file, so a header changed through a reader, as by a
// partial purge, counts from the next open. On failure fd stays -1 and the other fields keep their
// old values.
int32_t LogdOpenCurrentPage(void) {
    LogdCloseCurrentPage();
    std::string path = pagePath(gWriter.n);
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    uint8_t bytes[LOGD_PAGE_HEADER_SIZE];
    LogdPageHeaderT h{};
    struct stat st {};
    if (fd < 0 || !readAll(fd, bytes, sizeof bytes, 0) || !LogdDecodeHeader(&h, bytes, sizeof bytes) ||
        fstat(fd, &st) != 0) {
        if (fd >= 0)
            close(fd);
        ModuleTrace(9, 1, TRACE_ALWAYS, "Invalid current file '%s'", path.c_str());
        return 0;
    }
    gWriter.fd = fd;
    gWriter.header = h;
    gWriter.writePos = h.endOfData;
    gWriter.startOfData = h.startOfData;
    gWriter.pageFileSize = st.st_size;
    return 1;
}

int32_t LogdPagesStart(void) {
    const char* dir = gLogDirectory.c_str();
    ModuleTrace(10, 0, TRACE_NORMAL, "Log directory: '%s'", dir);
    struct stat st {};
    bool isDir = stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
    if (!isDir) {
        // stat follows links, so a link to a directory is accepted above. lstat also finds a
        // dangling link, which would otherwise make mkdir fail with EEXIST.
        if (lstat(dir, &st) == 0) {
            ModuleTrace(11, 0, TRACE_NORMAL, "File '%s' exists, deleting...", dir);
            unlink(dir);
        }
        if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
            ModuleTrace(12, 1, TRACE_ALWAYS, "Failed to create log directory '%s'!", dir);
            return 0;
        }
        ModuleTrace(13, 0, TRACE_NORMAL, "Created logging directory");
    }
    int64_t n = 0;
    if (!LogdReadPageNumber(&n)) {
        n = pageNumberFromFiles();
        ModuleTrace(14, 0, TRACE_NORMAL, "No page number: going on at page %ld", long(n));
        gWriter.n = n;
        // The number found is stored at once, so the next start no longer depends on the scan.
        if (!LogdWritePageNumber(n))
            return 0;
    }
    gWriter.n = n;
    std::string current = pagePath(n);
    bool present = headerOf(current, nullptr);
    ModuleTrace(15, 0, TRACE_VERBOSE, "Logfile '%s' exists = '%s'", current.c_str(),
                present ? "TRUE" : "FALSE");
    if (!present) {
        ModuleTrace(16, 0, TRACE_NORMAL, "Creating current file...");
        if (!LogdCreateCurrentPage()) {
            ModuleTrace(17, 1, TRACE_ALWAYS, "Couldn't create current logfile.");
            return 0;
        }
    }
    if (!LogdOpenCurrentPage())
        return 0;
    ModuleTrace(18, 0, TRACE_NORMAL, "Creating reserve file...");
    // Starting without a reserve is allowed: the first switch tries to make one, and failing that
    // the current page grows.
    if (!makeReserve())
        ModuleTrace(19, 1, TRACE_ALWAYS, "Couldn't create reserve space");
    return 1;
}

int32_t LogdPageFits(int32_t size) {
    // Measured against the configured size, not the file's size. With pages of 1000 bytes and
    // writePos 960, 40 bytes fit and 41 do not; in a page grown past 1000 the rest is negative and
    // no record fits.
    return int64_t(gPageSize) - gWriter.writePos >= size ? 1 : 0;
}

int32_t LogdAppendRecord(const uint8_t* raw, int32_t size) {
    // Readers find the next record by the size field alone, so it must match size. The 12 bytes
    // are the fixed fields up to and including the session length.
    if (raw == nullptr || size < 12 || hv::GetLe16(raw) != uint32_t(size))
        return 0;
    int32_t stamp = int32_t(hv::GetLe32(raw + 2));
    if (gWriter.fd < 0 && LogdOpenCurrentPage() != 1)
        return 0;
    /* A record larger than an empty page stays in it (the page grows): a switch would only
     * leave an empty page behind. */
    if (!LogdPageFits(size) && gWriter.writePos > LOGD_PAGE_HEADER_SIZE) {
        ModuleTrace(20, 0, TRACE_VERBOSE, "Write position: %ld (0x%lx)", long(gWriter.writePos),
                    long(gWriter.writePos));
        ModuleTrace(21, 0, TRACE_VERBOSE, "Log entry doesn't fit in current file!");
        // A failed switch loses the record only when no page is open any more. Otherwise the
        // record is written past the page size into the current file.
        if (!switchPage(stamp) && gWriter.fd < 0)
            return 0;
    }
    // Record first, header second: if the process stops in between, the header still ends before
    // this record and the next append overwrites it. When this write fails, writePos has not
    // moved.
    if (!writeAll(gWriter.fd, raw, size_t(size), off_t(gWriter.writePos)))
        return 0;
    // The first record of an empty page sets the start of data and the first time; on a fresh page
    // both positions are 20. Later records move only the end and the last time.
    if (gWriter.startOfData >= gWriter.writePos || gWriter.header.firstTime == LOGD_NO_TIME) {
        gWriter.header.firstTime = stamp;
        gWriter.startOfData = gWriter.writePos;
        gWriter.header.startOfData = uint32_t(gWriter.writePos);
    }
    gWriter.writePos += size;
    if (gWriter.writePos > gWriter.pageFileSize)
        gWriter.pageFileSize = gWriter.writePos;
    gWriter.header.endOfData = uint32_t(gWriter.writePos);
    gWriter.header.lastTime = stamp;
    return writeHeader(gWriter.fd, gWriter.header) ? 1 : 0;
}

/* ---- Readers ---- */

LogdReaderT* LogdReaderNew(void) {
    return new LogdReaderT();
}

void LogdReaderFree(LogdReaderT** reader) {
    if (reader == nullptr || *reader == nullptr)
        return;
    LogdCloseReader(*reader);
    delete *reader;
    *reader = nullptr;
}

// Only the descriptor goes; the header read at the open stays available through LogdReaderHeader.
void LogdCloseReader(LogdReaderT* reader) {
    if (reader != nullptr && reader->fd >= 0) {
        close(reader->fd);
        reader->fd = -1;
    }
}

const LogdPageHeaderT* LogdReaderHeader(LogdReaderT* reader) {
    return reader != nullptr ? &reader->header : nullptr;
}

// The page must have been opened with LOGD_READ_WRITE, or the write fails. The reader's copy
// changes only after the file has, and the reading position is not moved.
int32_t LogdReaderWriteHeader(LogdReaderT* reader, const LogdPageHeaderT* header) {
    if (reader == nullptr || reader->fd < 0 || header == nullptr || !writeHeader(reader->fd, *header))
        return 0;
    reader->header = *header;
    return 1;
}

int32_t LogdOpenPageForReading(LogdReaderT* reader, const char* path, int32_t mode) {
    if (reader == nullptr || path == nullptr)
        return 0;
    // One reader can go through page after page: the earlier descriptor is closed here and the
    // buffer is marked empty below.
    LogdCloseReader(reader);
    int flags = (mode == LOGD_READ_WRITE ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW;
    int fd = open(path, flags);
    uint8_t bytes[LOGD_PAGE_HEADER_SIZE];
    LogdPageHeaderT h{};
    struct stat st {};
    if (fd < 0 || !readAll(fd, bytes, sizeof bytes, 0) || !LogdDecodeHeader(&h, bytes, sizeof bytes) ||
        fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        return 0;
    }
    reader->fd = fd;
    reader->path = path;
    reader->header = h;
    /* Data past the file's end is not there: the end of data is believed only that far. */
    int64_t end = std::min<int64_t>(h.endOfData, st.st_size);
    // A header that says 20 to 1000 on a file of 600 bytes gives 580 bytes to read. A start beyond
    // the file's end gives 0, and the first read reports the end.
    reader->left = std::max<int64_t>(0, end - int64_t(h.startOfData));
    reader->filled = 0;
    reader->cursor = 0;
    reader->filePos = h.startOfData;
    ModuleTrace(22, 0, TRACE_VERBOSE, "Start reading from: '%ld'", long(h.startOfData));
    return 1;
}

int32_t LogdParseRecord(const uint8_t* raw, int32_t size, LogdRecordT* record) {
    if (raw == nullptr || size < 12 || hv::GetLe16(raw) != uint32_t(size))
        return 0;
    // Filled on the side and copied at the end, so a damaged record leaves *record untouched. raw
    // is not copied: it points into the caller's bytes and is valid only as long as they are.
    LogdRecordT r{};
    r.raw = raw;
    r.size = size;
    r.time = int32_t(hv::GetLe32(raw + 2));
    r.logId = int32_t(hv::GetLe32(raw + 6));
    r.level = raw[10] & 0x7f;
    r.op = (raw[10] & 0x80) != 0;
    uint32_t sessionLength = raw[11];
    // The length counts its own byte, so no other values can occur. The text fields start at 11
    // plus this length: at 12 without a session id, at 44 with one.
    if (sessionLength != 1 && sessionLength != 1 + UNIQUE_SIZE)
        return 0;
    size_t at = 11 + sessionLength;
    if (at > size_t(size))
        return 0;
    if (sessionLength != 1) {
        r.hasSession = 1;
        memcpy(r.session.bytes, raw + 12, UNIQUE_SIZE);
        r.jobId = UniqueGetSessionJobId(&r.session);
    }
    char* fields[2] = {r.client, r.recordClass};
    // Client and class are copied, the message is only checked for length. A length byte of 6
    // means 5 characters; 0 is refused because it cannot even count itself. At most 254 characters
    // and the closing NUL must fit into each target field.
    for (int i = 0; i < 3; i++) {
        if (at >= size_t(size) || raw[at] < 1 || at + raw[at] > size_t(size))
            return 0;
        size_t length = raw[at] - 1u;
        if (i < 2) {
            memcpy(fields[i], raw + at + 1, length);
            fields[i][length] = '\0';
        }
        at += raw[at];
    }
    r.currentSession = r.time >= gSessionStart;
    *record = r;
    return 1;
}

// Returns the record's file position, or -1 at the end of data, on a read error or on an
// impossible size; callers cannot tell these apart. need is 2 until the size field is buffered and
// then the size of the record. record->raw points into the reader's buffer and holds only until
// the next call.
int64_t LogdReadNextRecord(LogdReaderT* reader, LogdRecordT* record) {
    if (reader == nullptr || reader->fd < 0)
        return -1;
    size_t need = 2;
    for (;;) {
        size_t buffered = reader->filled - reader->cursor;
        if (buffered < need) {
            if (reader->cursor > 0) {
                // Moves the unread rest to the front to make room. With cursor at 0, filePos +
                // filled is the file position of the first byte not yet buffered, which the read
                // below relies on.
                memmove(reader->buffer.data(), reader->buffer.data() + reader->cursor, buffered);
                reader->filled = buffered;
                reader->cursor = 0;
            }
            if (reader->left <= 0) {
                ModuleTrace(23, 0, TRACE_VERBOSE, "No more valid data in file");
                return -1;
            }
            size_t more =
                size_t(std::min<int64_t>(int64_t(LOGD_READ_BUFFER_SIZE - reader->filled), reader->left));
            off_t at = off_t(reader->filePos + int64_t(reader->filled));
            ssize_t got = pread(reader->fd, reader->buffer.data() + reader->filled, more, at);
            if (got <= 0) {
                ModuleTrace(24, 1, TRACE_ALWAYS, "Read of '%s' failed", reader->path.c_str());
                // With nothing left, later calls end as well instead of repeating the failed read.
                reader->left = 0;
                return -1;
            }
            reader->filled += size_t(got);
            reader->left -= got;
            continue;
        }
        const uint8_t* p = reader->buffer.data() + reader->cursor;
        size_t size = hv::GetLe16(p);
        if (need == 2) {
            ModuleTrace(25, 0, TRACE_LIBVERBOSE, "Next record is %ld byte long", long(size));
            // The zeros behind the last record end up here. cursor does not move, so a further
            // call ends in the same way.
            if (size == 0)
                return -1;
            /* A record must hold its fixed fields and end within the page's data. */
            if (size < 12 || int64_t(size) > int64_t(buffered) + reader->left) {
                ModuleTrace(26, 1, TRACE_ALWAYS, "Damaged record of %ld bytes at %ld in '%s'", long(size),
                            long(reader->filePos), reader->path.c_str());
                reader->left = 0;
                return -1;
            }
            need = size;
            continue;
        }
        int64_t position = reader->filePos;
        // Moves past the record before parsing it, so that one with a plausible size but bad inner
        // lengths can be skipped and the next one tried.
        reader->cursor += size;
        reader->filePos += int64_t(size);
        need = 2;
        LogdRecordT parsed{};
        if (!LogdParseRecord(p, int32_t(size), &parsed)) {
            ModuleTrace(27, 1, TRACE_ALWAYS, "Skipping a damaged record at %ld in '%s'", long(position),
                        reader->path.c_str());
            continue;
        }
        if (record != nullptr)
            *record = parsed;
        return position;
    }
}

/* ---- Listing ---- */

int32_t LogdListPages(ListO** out, const char* directory) {
    return LogdScanPages(out, directory, 1);
}

int32_t LogdScanPages(ListO** out, const char* directory, int32_t sorted) {
    if (out == nullptr || directory == nullptr)
        return 0;
    *out = nullptr;
    DIR* d = opendir(directory);
    if (d == nullptr)
        return 0;
    *out = ListNewFromPool(LOGD_LOGFILE_MAGIC, MemGetDefaultPoolId());
    if (*out == nullptr) {
        closedir(d);
        return 0;
    }
    std::vector<LogdLogFileO*> found;
    {
        while (dirent* e = readdir(d)) {
            /* Pages only: "log-" and a number (a backup's "_temp" copy is no page of the store). */
            if (strncmp(e->d_name, "log-", 4) != 0 || e->d_name[4] == '\0' ||
                strspn(e->d_name + 4, "0123456789") != strlen(e->d_name + 4))
                continue;
            std::string path = std::string(directory) + "/" + e->d_name;
            ModuleTrace(28, 0, TRACE_VERBOSE, "Checking '%s'.", path.c_str());
            LogdPageHeaderT h{};
            struct stat st {};
            if (!headerOf(path, &h) || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                ModuleTrace(29, 0, TRACE_VERBOSE, "'%s' is not a logdaemon file.", path.c_str());
                continue;
            }
            // Pages without records, such as the reserve, are not listed.
            if (h.firstTime == LOGD_NO_TIME)
                continue;
            LogdLogFileO* entry = nullptr;
            if (!ObjCreate(&entry, LogdLogFileO, LOGD_LOGFILE_MAGIC, LOGD_LOGFILE_FORMAT,
                           MemGetDefaultPoolId()))
                continue;
            entry->firstTime = h.firstTime;
            entry->lastTime = h.lastTime;
            entry->size = int32_t(std::min<int64_t>(st.st_size, INT32_MAX));
            entry->path = ObjStringNew(path.c_str());
            ModuleTrace(30, 0, TRACE_VERBOSE, "Adding '%s' to logfile list.", path.c_str());
            ModuleTrace(31, 0, TRACE_LIBVERBOSE, "Date '%ld' -> '%ld'", long(h.firstTime), long(h.lastTime));
            ModuleTrace(32, 0, TRACE_LIBVERBOSE, "Size '%ld'", long(entry->size));
            // found keeps the reference from ObjCreate until one of the loops below has added the
            // entry to the list and releases it.
            found.push_back(entry);
        }
        closedir(d);
    }
    if (!sorted) {
        for (LogdLogFileO* e : found) {
            ListAddLastItem(*out, e);
            ObjRelease(&e);
        }
        return 1;
    }
    /* Equal first times keep the page order, so a page switch within one second stays in order. */
    auto number = [](LogdLogFileO* e) {
        // leaf points at the last slash and "/log-" has 5 characters, so "/var/log/log-12" gives
        // 12. Comparing as text would put log-10 before log-9.
        const char* p = ObjGetString(e->path);
        const char* leaf = p != nullptr ? strrchr(p, '/') : nullptr;
        return leaf != nullptr ? strtoll(leaf + 5, nullptr, 10) : 0LL;
    };
    std::stable_sort(found.begin(), found.end(), [&](LogdLogFileO* a, LogdLogFileO* b) {
        if (a->firstTime != b->firstTime)
            return a->firstTime < b->firstTime;
        return number(a) < number(b);
    });
    for (LogdLogFileO* e : found) {
        ListAddLastItem(*out, e);
        ObjRelease(&e);
    }
    return 1;
}

} // extern "C"
