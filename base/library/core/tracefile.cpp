/*
 * NAME
 *      tracefile - rotating trace files, their banner, ring-buffer dumps and dump strings
 *
 * SYNOPSIS
 *      int32_t TraceToFileNoConfig(const char* name);
 *      int32_t TraceFileWriter(const TraceEntryT* entry, int32_t length, int32_t arg);
 *      char*   TraceDumpBuffer(TraceBufferT* buffer, char* fileName, const char* title,
 *                              int32_t processId);
 *      int32_t TraceDumpToString(ObjStringO** out, TracePositionT* position);
 *
 * DESCRIPTION
 *      File tracing is the trace callback TraceFileWriter: it writes the file line of every
 *      entry with one write call and, once the file holds "Lines per File" lines, closes it,
 *      deletes the file that falls out of "Files to Keep" and opens the next one of the
 *      series. The series' state (pattern, counter, descriptor) lives in the tracing group
 *      of the context record; pattern and name are malloc'd like the private buffer, since
 *      tracing comes up before the memory pools and must never trace while it allocates.
 *
 *      The writer runs inside whatever trace call produced the line, so a rotation may
 *      happen in the middle of any library operation. It therefore rotates with plain
 *      system calls only, and the banner it traces for the new file reuses the values
 *      gathered when the series began, in the top-level TraceToFileNoConfig call (release,
 *      configuration, machine information); only the time of day and the date are
 *      formatted anew.
 *
 *      A trace file that exists already is appended to, never truncated: the series of a
 *      process started again under the same name goes on after the earlier one's lines.
 *
 *      Dumps read a buffer that another process may be writing: every entry is reached
 *      through the checked back links of the trace module, and its length is bounded by
 *      the buffer's end before anything is copied.
 *
 *      Safe forms: the caller's name must be a name inside the trace directory (no "/",
 *      not "." or ".."); trace files are opened with O_NOFOLLOW; a trace directory created
 *      here gets 0755, never a world-writable mode; a dump file whose name is made here is
 *      created exclusively, so an existing file or link under that name is never written.
 *
 * BANNER (trace tag TRACE, level ALWAYS, ids 1 2 3 4 5 6 7 10 9)
 *      "** Halvoren Release: '%s' Built '%s' **"
 *      "** Core built on '%s' using tag '%s' **"
 *      "** Running on host '%s', Time now '%s' on '%s' **"
 *      "** Host OS '%s' version '%s' on '%s' hardware **"
 *      "** Server '%s' HVVersion %ld HVBuildLevel %ld Description '%s' **"
 *      "** HV Process Id '%ld' HV System Name '%s'"
 *      "** sizeof(long) = '%ld' **"
 *      "** Initial trace level '%s'"
 *      "**"
 *
 * DIAGNOSTICS
 *      None fatal. A trace file that cannot be opened ends file tracing silently.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/cfgpage.h"
#include "core/context.h"
#include "core/filesys.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/pathwrappers.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("TRACE")

namespace {

const char kConfigFile[] = "configure.cfg";
const char kTraceStanza[] = "Trace";

/* Shown when the release or the machine information cannot be read. */
const char kDefaultRelease[] = "DEVELOPMENT LAMER";
constexpr int32_t kDefaultHVVersion = 6003;
constexpr int32_t kDefaultHVBuildLevel = 0;

/* Fixed when the library is built; the build may pass its own machine and tag. */
const char kBuildStamp[] = __DATE__ " " __TIME__;
#ifdef HV_BUILD_MACHINE
const char kBuildMachine[] = HV_BUILD_MACHINE;
#else
const char kBuildMachine[] = "x86_64 Linux, g++ " __VERSION__;
#endif
#ifdef HV_SOURCE_TAG
const char kSourceTag[] = HV_SOURCE_TAG;
#else
const char kSourceTag[] = "untagged";
#endif

constexpr int32_t kMinLinesPerFile = 1000;
constexpr mode_t kTraceDirMode = 0755;
constexpr mode_t kTraceFileMode = 0644;
constexpr uint32_t kDumpNameAttempts = 100000;

const char kDumpStringHeader[] = "Module     Id    Code Time Message\n";

ContextTracingT& state() {
    return gtHvContext.tracing;
}

using hv::orNull;

/* Pool strings handed out by the configuration layer, freed on scope exit. */
struct PoolText {
    char* text = nullptr;
    ~PoolText() { MemFree(&text); }
    const char* get() const { return text; }
};

template <typename F> auto retry(F call) {
    decltype(call()) rc;
    do
        rc = call();
    while (rc == -1 && errno == EINTR);
    return rc;
}

/* ---- Banner ---- */

/* The banner's values that do not change while a series runs. */
struct BannerFacts {
    std::string release;
    std::string host;
    std::string osName, osVersion, hardware;
    std::string server, description;
    long version = kDefaultHVVersion;
    long buildLevel = kDefaultHVBuildLevel;
    long processId = 0;
    std::string machine;
    bool hasOs = false;
};

BannerFacts& facts() {
    /* Never destroyed: a rotation may still trace the banner while the process exits. */
    static BannerFacts* f = new BannerFacts;
    return *f;
}

std::string releaseText() {
    char* release = nullptr;
    std::string text = CfgGetRelease(&release) && release != nullptr ? release : kDefaultRelease;
    MemFree(&release);
    return text;
}

void gatherFacts() {
    BannerFacts& f = facts();
    f.release = releaseText();

    char host[256] = {};
    f.host = gethostname(host, sizeof host - 1) == 0 ? host : "(null)";

    struct utsname names {};
    f.hasOs = uname(&names) == 0;
    if (f.hasOs) {
        f.osName = names.sysname;
        f.osVersion = names.release;
        f.hardware = names.machine;
    }

    PoolText server, description;
    CfgGetString(&server.text, kConfigFile, "Details", "Server", "Unknown");
    CfgGetString(&description.text, kConfigFile, "Details", "Description", "<no description>");
    f.server = orNull(server.get());
    f.description = orNull(description.get());

    const char* machine = SysLocalMachineName();
    f.machine = orNull(machine);
    int32_t number = kDefaultHVVersion;
    if (!MachInfoGetHVVersion(&number, machine))
        number = kDefaultHVVersion;
    f.version = number;
    number = kDefaultHVBuildLevel;
    if (!MachInfoGetHVPatchLevel(&number, machine))
        number = kDefaultHVBuildLevel;
    f.buildLevel = number;
    f.processId = ProcGetId();
}

/* traceBanner - the banner lines, at NORMAL so that gathering them leaves no library lines */
void traceBanner(bool gather) {
    int32_t initial = TraceSetLevelInternal(TRACE_NORMAL);
    if (gather)
        gatherFacts();
    const BannerFacts& f = facts();

    TimeT now = TimeNow();
    char timeOfDay[16] = {};
    char longDate[64] = {};
    bool haveTime = TimeToTimeOfDayStringInternal(timeOfDay, sizeof timeOfDay, now, 0) != 0;
    bool haveDate = TimeToLongDateStringInternal(longDate, sizeof longDate, now, 0, 0) != 0;

    ModuleTrace(1, 0, TRACE_ALWAYS, "** Halvoren Release: '%s' Built '%s' **", f.release.c_str(),
                kBuildStamp);
    ModuleTrace(2, 0, TRACE_ALWAYS, "** Core built on '%s' using tag '%s' **", kBuildMachine, kSourceTag);
    ModuleTrace(3, 0, TRACE_ALWAYS, "** Running on host '%s', Time now '%s' on '%s' **", f.host.c_str(),
                haveTime ? timeOfDay : "(null)", haveDate ? longDate : "(null)");
    ModuleTrace(4, 0, TRACE_ALWAYS, "** Host OS '%s' version '%s' on '%s' hardware **",
                f.hasOs ? f.osName.c_str() : "(null)", f.hasOs ? f.osVersion.c_str() : "(null)",
                f.hasOs ? f.hardware.c_str() : "(null)");
    ModuleTrace(5, 0, TRACE_ALWAYS, "** Server '%s' HVVersion %ld HVBuildLevel %ld Description '%s' **",
                f.server.c_str(), f.version, f.buildLevel, f.description.c_str());
    ModuleTrace(6, 0, TRACE_ALWAYS, "** HV Process Id '%ld' HV System Name '%s'", f.processId,
                f.machine.c_str());
    /* The real width of this build's long, not the 4 of 32-bit builds. */
    ModuleTrace(7, 0, TRACE_ALWAYS, "** sizeof(long) = '%ld' **", long(sizeof(long)));
    ModuleTrace(10, 0, TRACE_ALWAYS, "** Initial trace level '%s'", TraceLevelName(initial));
    ModuleTrace(9, 0, TRACE_ALWAYS, "**");

    TraceSetLevelInternal(initial);
}

/* ---- Trace files ---- */

int32_t writeAll(int fd, const void* bytes, size_t size) {
    ssize_t written = retry([&] { return write(fd, bytes, size); });
    return written >= 0 && size_t(written) == size ? 1 : 0;
}

int32_t writeFileLine(int fd, const TraceEntryT* entry) {
    char line[512];
    int32_t n = TraceFormatLine(entry, line, sizeof line);
    return writeAll(fd, line, size_t(n));
}

void closeFile(ContextTracingT& t) {
    /* Before the thread state exists the descriptor word is 0, which is not ours. */
    if (t.privateBuffer == nullptr)
        return;
    if (t.fileDescriptor >= 0) {
        int fd = t.fileDescriptor;
        t.fileDescriptor = -1;
        /* close is not retried on EINTR: on Linux the descriptor is gone either way. */
        close(fd);
    }
}

void freeSeries(ContextTracingT& t) {
    free(t.filePattern);
    free(t.fileName);
    t.filePattern = nullptr;
    t.fileName = nullptr;
    t.numberAt = -1;
}

/* formName - the name of file number n of the series into the name buffer */
void formName(ContextTracingT& t, int32_t n) {
    size_t patternSize = strlen(t.filePattern) + 1;
    size_t size = patternSize + 11;
    if (t.numberAt < 0) {
        memcpy(t.fileName, t.filePattern, patternSize);
        return;
    }
    /* The number is the only substitution: the pattern itself is copied, never used as a
       format, so a '%' in the caller's name stays an ordinary character. */
    char number[16];
    int digits = snprintf(number, sizeof number, "-%03lu", static_cast<unsigned long>(uint32_t(n)));
    std::string name(t.filePattern, size_t(t.numberAt));
    name.append(number, size_t(digits));
    name.append(t.filePattern + t.numberAt);
    size_t copy = std::min(name.size(), size - 1);
    memcpy(t.fileName, name.data(), copy);
    t.fileName[copy] = '\0';
}

/* openNextFile - drops the file that falls out of the kept ones, opens the next; a file
 * of that name is appended to, since names go to the minute and a process started again
 * within it (the media manager after a database restore) must not wipe its earlier trace */
bool openNextFile(ContextTracingT& t) {
    if (t.filePattern == nullptr || t.fileName == nullptr)
        return false;
    if (t.numberAt >= 0 && t.filesToKeep > 0 && t.fileCounter >= t.filesToKeep) {
        formName(t, t.fileCounter - t.filesToKeep);
        retry([&] { return unlink(t.fileName); });
    }
    formName(t, t.fileCounter);
    ++t.fileCounter;
    umask(0);
    int fd = retry([&] {
        return open(t.fileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, kTraceFileMode);
    });
    if (fd < 0)
        return false;
    t.fileDescriptor = fd;
    t.linesWritten = 0;
    t.callback = TraceFileWriter;
    return true;
}

int32_t collectEntry(const TraceEntryT* entry, int32_t, void* arg) {
    static_cast<std::vector<const TraceEntryT*>*>(arg)->push_back(entry);
    return 1;
}

/* copyRingBuffer - the shared buffer's lines so far, oldest first, not counted */
void copyRingBuffer(ContextTracingT& t) {
    if (t.buffer == t.privateBuffer || !TraceBufferIsConsistent(t.buffer))
        return;
    std::vector<const TraceEntryT*> entries;
    TraceWalkBuffer(t.buffer, collectEntry, &entries);
    for (auto e = entries.rbegin(); e != entries.rend(); ++e)
        writeFileLine(t.fileDescriptor, *e);
}

/* validName - a name inside the trace directory, never a path out of it */
bool validName(const char* name) {
    return strchr(name, '/') == nullptr && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

bool isDirectory(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

/* makeTraceDirectory - the directory, created 0755 when missing */
void makeTraceDirectory(const char* directory) {
    if (isDirectory(directory))
        return;
    umask(0);
    retry([&] { return mkdir(directory, kTraceDirMode); });
}

/* startSeries - takes the new pattern over and opens its first file */
bool startSeries(ContextTracingT& t, std::string pattern, int32_t numberAt, int32_t linesPerFile,
                 int32_t filesToKeep, int32_t useServerTime) {
    closeFile(t);
    freeSeries(t);
    size_t patternSize = pattern.size() + 1;
    t.filePattern = static_cast<char*>(malloc(patternSize));
    t.fileName = static_cast<char*>(calloc(1, patternSize + 11));
    if (t.filePattern == nullptr || t.fileName == nullptr) {
        freeSeries(t);
        return false;
    }
    memcpy(t.filePattern, pattern.c_str(), patternSize);
    t.numberAt = numberAt;
    t.fileCounter = 0;
    t.linesWritten = 0;
    t.linesPerFile = linesPerFile;
    t.filesToKeep = filesToKeep;
    t.useServerTime = useServerTime ? 1 : 0;
    if (!openNextFile(t))
        return false;
    copyRingBuffer(t);
    return true;
}

/* ---- Dumps ---- */

struct Span {
    const TraceEntryT* entry;
    int32_t length; /* bounded by the end of the buffer */
};

struct Collector {
    const TraceBufferT* buffer;
    int32_t stopSequence;
    std::vector<Span> spans; /* newest first */
};

int32_t collectSpan(const TraceEntryT* entry, int32_t length, void* arg) {
    auto* c = static_cast<Collector*>(arg);
    int64_t offset =
        reinterpret_cast<const char*>(entry) - reinterpret_cast<const char*>(c->buffer) - TRACE_BUFFER_HEAD;
    int64_t room = int64_t(c->buffer->capacity) - offset;
    int64_t bounded = std::min<int64_t>(length, room);
    if (bounded < TRACE_ENTRY_HEAD)
        return 0;
    c->spans.push_back(Span{entry, int32_t(bounded)});
    return entry->sequence == c->stopSequence ? 0 : 1;
}

/* collectFrom - the entries from the newest back to the one with stopSequence (or the oldest) */
bool collectFrom(TraceBufferT* buffer, int32_t stopSequence, std::vector<Span>* out) {
    if (!TraceBufferIsConsistent(buffer))
        return false;
    Collector c{buffer, stopSequence, {}};
    TraceWalkBuffer(buffer, collectSpan, &c);
    *out = std::move(c.spans);
    return true;
}

/* startOf - the stop sequence of a position in the active buffer; false for another buffer */
bool startOf(const TracePositionT* position, TraceBufferT* buffer, int32_t* stopSequence) {
    *stopSequence = -1;
    if (position == nullptr)
        return true;
    if (position->buffer != buffer)
        return false;
    *stopSequence = position->sequence;
    return true;
}

/* newDumpFile - the first free dump name, created exclusively; fd -1 when none could be */
char* newDumpFile(long processId, int* fd) {
    *fd = -1;
    char* directory = PathHomeBuild("dump", nullptr);
    if (directory == nullptr)
        return nullptr;
    if (!isDirectory(directory))
        PathCreateDirectory(directory);
    ContextTracingT& t = state();
    std::string name;
    for (uint32_t attempt = 0; attempt < kDumpNameAttempts; ++attempt) {
        char leaf[40];
        snprintf(leaf, sizeof leaf, "%05ld%010lu.dmp", processId,
                 static_cast<unsigned long>(++t.dumpCounter));
        name = std::string(directory) + "/" + leaf;
        umask(0);
        *fd = retry([&] {
            return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kTraceFileMode);
        });
        if (*fd >= 0 || errno != EEXIST)
            break;
    }
    MemFree(&directory);
    size_t size = name.size() + 1;
    auto* copy = static_cast<char*>(MemAllocateFromPool(int64_t(size), MemGetDefaultPoolId()));
    if (copy != nullptr)
        memcpy(copy, name.c_str(), size);
    return copy;
}

void writeDump(int fd, const TraceBufferT* buffer, const char* title, const std::vector<Span>& spans) {
    char header[512];
    int n = snprintf(
        header, sizeof header,
        "-*- Halvoren Trace Dump -*-\nTitle: %.400s\nUsing buffer at 0x%lx\n(size %d, position %d)\n",
        orNull(title), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(buffer)), int(buffer->capacity),
        int(buffer->newest));
    writeAll(fd, header, size_t(std::min<int>(n, int(sizeof header) - 1)));
    for (const Span& s : spans)
        writeAll(fd, s.entry, size_t(s.length));
}

char* dumpToFile(TraceBufferT* buffer, int32_t stopSequence, char* fileName, const char* title,
                 long processId) {
    int32_t wasSuppressed = TraceSuppress(1);
    std::vector<Span> spans;
    char* result = nullptr;
    if (collectFrom(buffer, stopSequence, &spans)) {
        int fd = -1;
        if (fileName == nullptr) {
            result = newDumpFile(processId, &fd);
        } else {
            result = fileName;
            FileSysOpen(&fd, fileName, FILE_MODE_WRITE);
        }
        if (fd >= 0) {
            writeDump(fd, buffer, title, spans);
            close(fd);
        }
    }
    TraceSuppress(wasSuppressed);
    return result;
}

long hhmmss(int32_t time) {
    time_t when = time;
    struct tm tm {};
    gmtime_r(&when, &tm);
    return long(tm.tm_hour) * 10000 + tm.tm_min * 100 + tm.tm_sec;
}

/* dumpLine - one entry of the dump string; the text never read past the entry */
std::string dumpLine(const Span& s) {
    const char* text = reinterpret_cast<const char*>(s.entry) + TRACE_ENTRY_HEAD;
    int textLength = int(strnlen(text, size_t(std::min(400, s.length - TRACE_ENTRY_HEAD))));
    char line[512];
    int n = snprintf(line, sizeof line, "%-8.8s %4d %7d %6ld %.*s\n", s.entry->module, int(s.entry->id),
                     int(s.entry->code), hhmmss(s.entry->time), textLength, text);
    return std::string(line, size_t(std::clamp(n, 0, int(sizeof line) - 1)));
}

} // namespace

extern "C" {

int32_t TraceEnabled(void) {
    int32_t enabled = 0;
    CfgGetBoolean(&enabled, kConfigFile, kTraceStanza, "Trace To File", 0);
    return enabled ? 1 : 0;
}

int32_t TraceToFile(const char* name) {
    if (!TraceEnabled())
        return 1;
    return TraceToFileNoConfig(name);
}

int32_t TraceGetHomeDir(char** out) {
    if (out == nullptr)
        return 0;
    char* fallback = PathHomeBuild("trace", nullptr);
    CfgGetString(out, kConfigFile, "Directories", "Trace", fallback);
    MemFree(&fallback);
    return 1;
}

int32_t TraceToFileNoConfig(const char* name) {
    TraceSetLevelInternal(TRACE_LIBVERBOSE);
    int32_t linesPerFile = 0;
    int32_t useServerTime = 1;
    int32_t filesToKeep = 0;
    CfgGetInteger(&linesPerFile, kConfigFile, kTraceStanza, "Lines per File", 0);
    CfgGetBoolean(&useServerTime, kConfigFile, kTraceStanza, "Use Ostrale Time", 1);
    CfgGetInteger(&filesToKeep, kConfigFile, kTraceStanza, "Files to Keep", 0);

    if (name == nullptr || name[0] == '\0') {
        TraceSetCallback(nullptr);
        return 0;
    }
    if (!validName(name)) {
        ModuleTrace(14, 1, TRACE_ALWAYS, "Trace file name '%s' is not a name inside the trace directory",
                    name);
        return 0;
    }

    PoolText directory;
    TraceGetHomeDir(&directory.text);
    if (directory.get() == nullptr)
        return 0;
    makeTraceDirectory(directory.get());

    std::string pattern = std::string(directory.get()) + "/" + name;
    int32_t numberAt = -1;
    if (linesPerFile != 0) {
        const char* dot = strrchr(name, '.');
        size_t inName = dot != nullptr ? size_t(dot - name) : strlen(name);
        numberAt = int32_t(pattern.size() - strlen(name) + inName);
    }
    /* 1 to 999 would rotate too often to be read; a negative count means no rotation. */
    if (linesPerFile > 0 && linesPerFile < kMinLinesPerFile)
        linesPerFile = kMinLinesPerFile;
    if (linesPerFile < 0) {
        linesPerFile = 0;
        numberAt = -1;
    }
    filesToKeep = std::max(filesToKeep, 0);

    int32_t wasSuppressed = TraceSuppress(1);
    bool opened =
        startSeries(state(), std::move(pattern), numberAt, linesPerFile, filesToKeep, useServerTime);
    TraceSuppress(wasSuppressed);

    if (!opened)
        return 0;
    traceBanner(true);
    return 1;
}

int32_t TraceFileWriter(const TraceEntryT* entry, int32_t, int32_t) {
    ContextTracingT& t = state();
    if (t.fileDescriptor < 0 || entry == nullptr)
        return 0;
    if (!writeFileLine(t.fileDescriptor, entry))
        return 0;
    ++t.linesWritten;
    if (t.linesPerFile > 0 && t.linesWritten >= t.linesPerFile) {
        closeFile(t);
        if (!openNextFile(t))
            return 0;
        traceBanner(false);
    }
    return 1;
}

int32_t TraceSynchronous(void) {
    ContextTracingT& t = state();
    if (t.privateBuffer == nullptr || t.fileDescriptor < 0)
        return 0;
    return FileSysSynchronous(t.fileDescriptor);
}

char* TraceDump(TracePositionT* position, char* fileName, const char* title) {
    TraceBufferT* buffer = state().buffer;
    int32_t stopSequence;
    if (!TraceBufferIsConsistent(buffer) || !startOf(position, buffer, &stopSequence))
        return nullptr;
    return dumpToFile(buffer, stopSequence, fileName, title, long(getpid()));
}

char* TraceDumpBuffer(TraceBufferT* buffer, char* fileName, const char* title, int32_t processId) {
    if (!TraceBufferIsConsistent(buffer))
        return nullptr;
    return dumpToFile(buffer, -1, fileName, title, long(processId));
}

int32_t TraceDumpToString(ObjStringO** out, TracePositionT* position) {
    TraceBufferT* buffer = state().buffer;
    int32_t stopSequence;
    if (out == nullptr || !TraceBufferIsConsistent(buffer) || !startOf(position, buffer, &stopSequence))
        return 0;
    int32_t wasSuppressed = TraceSuppress(1);
    std::vector<Span> spans;
    collectFrom(buffer, stopSequence, &spans);
    std::vector<std::string> lines;
    size_t total = sizeof kDumpStringHeader - 1;
    for (auto s = spans.rbegin(); s != spans.rend(); ++s) {
        lines.push_back(dumpLine(*s));
        total += lines.back().size();
    }
    auto* text = static_cast<char*>(MemAllocateFromPool(int64_t(total) + 1, MemGetDefaultPoolId()));
    ObjStringO* string = text != nullptr ? ObjStringNew(nullptr) : nullptr;
    int32_t result = 0;
    if (string != nullptr) {
        char* at = text;
        memcpy(at, kDumpStringHeader, sizeof kDumpStringHeader - 1);
        at += sizeof kDumpStringHeader - 1;
        for (const std::string& line : lines) {
            memcpy(at, line.data(), line.size());
            at += line.size();
        }
        ObjSetStringNoCopy(string, text);
        *out = string;
        result = 1;
    } else {
        MemFree(&text);
    }
    TraceSuppress(wasSuppressed);
    return result;
}

void TraceCloseFile(void) {
    closeFile(state());
}

void TraceReleaseFileState(void) {
    ContextTracingT& t = state();
    closeFile(t);
    freeSeries(t);
    t.useServerTime = 0;
}

} // extern "C"
