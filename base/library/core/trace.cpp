/*
 * NAME
 *      trace - the trace ring buffer: writing entries, levels, walks and checks
 *
 * DESCRIPTION
 *      One entry point, TraceMessageVa, writes every trace line. The level test comes
 *      first so that an excluded line costs one comparison; an admitted line is formatted
 *      into a local area and copied once into the ring buffer, with no heap allocation.
 *
 *      Entries are stamped with the local clock, or with the server-synchronised time
 *      (TarnTime) once file tracing has switched that on and while an offset is known.
 *      The trace files themselves (the file writer, rotation, the banner) and the dumps
 *      are in tracefile.cpp; this module only closes the file when the callback changes
 *      and frees the file state at thread release.
 *
 *      The buffer is private memory until the process attaches to the process manager's
 *      shared memory, then its slot there. Readers in other processes read without locks,
 *      so every read first checks the buffer's consistency and every step back along the
 *      previous links is checked before it is taken (see TraceFindOldest).
 *
 * DIAGNOSTICS
 *      None: tracing never fails its caller. A bad HVTRACELEVEL is reported on standard
 *      output and NORMAL is used.
 */
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "core/cfg.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("TRACE")

namespace {

constexpr int32_t kMaxText = 8151; /* largest text, NUL included */

struct LevelName {
    int32_t level;
    const char* name;
};
constexpr LevelName kLevels[] = {{TRACE_ALWAYS, "ALWAYS"},
                                 {TRACE_NORMAL, "NORMAL"},
                                 {TRACE_VERBOSE, "VERBOSE"},
                                 {TRACE_LIBNORMAL, "LIBNORMAL"},
                                 {TRACE_LIBVERBOSE, "LIBVERBOSE"}};

/* The process id of every line, asked of the kernel once per process rather than per line
 * (0: not asked yet). The fork handler clears it in every child made by fork, so a child
 * that traces without exec asks for its own; an exec starts with 0 anyway. Children of
 * vfork and posix_spawn run no fork handlers, but they exec before anything traces. */
std::atomic<pid_t> gPid{0};

void forgetPid() {
    gPid.store(0, std::memory_order_relaxed);
}

[[maybe_unused]] const int gPidHandler = pthread_atfork(nullptr, nullptr, forgetPid);

pid_t tracePid() {
    pid_t pid = gPid.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = getpid();
        gPid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

ContextTracingT& state() {
    return gtHvContext.tracing;
}

char* entryArea(TraceBufferT* buffer) {
    return reinterpret_cast<char*>(buffer) + TRACE_BUFFER_HEAD;
}

TraceEntryT* entryAt(TraceBufferT* buffer, int32_t offset) {
    return reinterpret_cast<TraceEntryT*>(entryArea(buffer) + offset);
}

int32_t roundUp8(int32_t n) {
    return (n + 7) & ~7;
}

int32_t previousSequence(int32_t sequence) {
    return sequence == 0 ? TRACE_SEQUENCE_MAX : sequence - 1;
}

/* One step back from current along its previous link, when the link is sound. */
bool stepBack(TraceBufferT* buffer, int32_t current, int32_t* previous) {
    const TraceEntryT* here = entryAt(buffer, current);
    int32_t prev = here->previous;
    if (prev < 0 || prev >= buffer->capacity - 16 || prev == current)
        return false;
    const TraceEntryT* there = entryAt(buffer, prev);
    if (there->sequence < 0 || there->sequence > TRACE_SEQUENCE_MAX)
        return false;
    if (there->length < TRACE_ENTRY_HEAD)
        return false;
    int64_t end = int64_t(prev) + there->length;
    if (prev < current) {
        if (end != current)
            return false;
    } else if (end > buffer->capacity) {
        return false;
    }
    if (there->sequence != previousSequence(here->sequence))
        return false;
    *previous = prev;
    return true;
}

/* entryTime - the time stamp of a new entry; the one place that picks the clock */
int32_t entryTime(const ContextTracingT& t) {
    /* Should reading the server time ever trace, its own line takes the local clock. */
    static bool readingServerTime = false;
    int32_t now;
    if (t.useServerTime && !readingServerTime) {
        readingServerTime = true;
        bool known = TarnTime(&now) != 0;
        readingServerTime = false;
        if (known)
            return now;
    }
    return int32_t(::time(nullptr));
}

int32_t writeLine(int fd, const TraceEntryT* entry) {
    char line[512];
    int32_t n = TraceFormatLine(entry, line, sizeof line);
    ssize_t written;
    do {
        written = write(fd, line, size_t(n));
    } while (written < 0 && errno == EINTR);
    return written == n ? 1 : 0;
}

} // namespace

extern "C" {

const char* TraceLevelName(int32_t level) {
    for (const auto& l : kLevels)
        if (l.level == level)
            return l.name;
    return "UNKNOWN";
}

int32_t TraceParseLevel(const char* name, int32_t* level) {
    if (name == nullptr)
        return 0;
    for (const auto& l : kLevels) {
        if (strcasecmp(name, l.name) == 0) {
            if (level)
                *level = l.level;
            return 1;
        }
    }
    return 0;
}

int32_t TraceBufferIsConsistent(const TraceBufferT* buffer) {
    if (buffer == nullptr)
        return 0;
    if (buffer->newest < 0 || buffer->newest >= buffer->capacity - 16)
        return 0;
    auto* b = const_cast<TraceBufferT*>(buffer);
    const TraceEntryT* newest = entryAt(b, buffer->newest);
    if (newest->sequence < 0 || newest->sequence > TRACE_SEQUENCE_MAX)
        return 0;
    if (newest->length < TRACE_ENTRY_HEAD || int64_t(buffer->newest) + newest->length > buffer->capacity)
        return 0;
    return 1;
}

int32_t TraceWouldTrace(int32_t level) {
    const ContextTracingT& t = state();
    return (t.buffer != nullptr && !t.suppressed && level <= t.buffer->level && ContextValid()) ? 1 : 0;
}

void TraceMessageVa(TracePositionT* out, const char* tag, int32_t id, int32_t code, int32_t level,
                    const char* format, va_list args) {
    ContextTracingT& t = state();
    TraceBufferT* buffer = t.buffer;
    if (out)
        *out = TracePositionT{-1, -1, nullptr};
    if (buffer == nullptr || level > buffer->level || t.suppressed || format == nullptr || !ContextValid())
        return;

    int32_t limit = buffer->capacity < 8193 ? buffer->capacity - 41 : kMaxText;
    if (limit <= 0)
        return;
    char text[kMaxText];
    int n = vsnprintf(text, size_t(limit), format, args);
    if (n < 0)
        n = 0;
    int32_t textSize = std::min<int32_t>(n, limit - 1) + 1;
    int32_t length = roundUp8(TRACE_ENTRY_HEAD + textSize);

    int32_t offset = 0;
    int32_t previous = -1;
    if (buffer->newest >= 0 && buffer->newest < buffer->capacity) {
        previous = buffer->newest;
        offset = roundUp8(previous + entryAt(buffer, previous)->length);
        if (offset < 0 || int64_t(offset) + length > buffer->capacity)
            offset = 0;
    }

    TraceEntryT* entry = entryAt(buffer, offset);
    entry->previous = previous;
    size_t tagLength = strnlen(tag ? tag : "", TRACE_TAG_LENGTH);
    memset(entry->module, ' ', TRACE_TAG_LENGTH);
    if (tag)
        memcpy(entry->module, tag, tagLength);
    entry->id = id;
    entry->code = code;
    /* The server-synchronised clock replaces the local one once file tracing asks for it. */
    entry->time = entryTime(t);
    entry->level = level;
    entry->pad = 0;
    entry->sequence = t.nextSequence;
    entry->length = length;
    char* body = reinterpret_cast<char*>(entry) + TRACE_ENTRY_HEAD;
    memcpy(body, text, size_t(textSize - 1));
    memset(body + textSize - 1, 0, size_t(length - TRACE_ENTRY_HEAD - (textSize - 1)));

    buffer->newest = offset;
    int32_t written = t.nextSequence;
    t.nextSequence = t.nextSequence >= TRACE_SEQUENCE_MAX ? 0 : t.nextSequence + 1;

    if (t.callback)
        t.callback(entry, length, 0);
    if (out)
        *out = TracePositionT{offset, written, buffer};
}

int32_t TraceSetLevelInternal(int32_t level) {
    TraceBufferT* buffer = state().buffer;
    if (buffer == nullptr)
        return 0;
    int32_t old = buffer->level;
    if (level != TRACE_LEVEL_QUERY)
        buffer->level = level;
    return old;
}

int32_t TraceSetLevelInternalString(const char* name) {
    int32_t level;
    if (!TraceParseLevel(name, &level))
        return 0;
    return TraceSetLevelInternal(level);
}

int32_t TraceSetLevel(void) {
    TraceBufferT* buffer = state().buffer;
    return buffer ? buffer->level : 0;
}

} // extern "C"

namespace {

TraceBufferT* installBuffer(TraceBufferT* buffer) {
    ContextTracingT& t = state();
    if (buffer == TRACE_PRIVATE_BUFFER)
        buffer = t.privateBuffer;
    if (buffer == nullptr) {
        t.buffer = nullptr;
        t.entries = nullptr;
        t.nextSequence = -1;
        return nullptr;
    }
    int32_t level = t.buffer ? t.buffer->level : buffer->level;
    buffer->newest = -1;
    buffer->level = level;
    t.buffer = buffer;
    t.entries = entryArea(buffer);
    t.nextSequence = 1;
    return buffer;
}

} // namespace

extern "C" {

TraceBufferT* TraceSetBuffer(TraceBufferT* buffer) {
    ContextInitialize();
    return installBuffer(buffer);
}

TraceBufferT* TraceGetBuffer(void) {
    return state().buffer;
}

void TraceSetCallback(TraceCallbackT callback) {
    TraceCloseFile();
    state().callback = callback;
}

int32_t TraceFormatLine(const TraceEntryT* entry, char* out, int32_t size) {
    time_t when = entry->time;
    struct tm tm;
    gmtime_r(&when, &tm);
    long hhmmss = long(tm.tm_hour) * 10000 + tm.tm_min * 100 + tm.tm_sec;
    int digit = (entry->level >= TRACE_ALWAYS && entry->level <= TRACE_LIBVERBOSE) ? entry->level + 1 : 0;
    /* The text is never read past its entry, whatever the entry holds. */
    const char* text = reinterpret_cast<const char*>(entry) + TRACE_ENTRY_HEAD;
    int textRoom = std::clamp(entry->length - TRACE_ENTRY_HEAD, 0, 400);
    int textLength = int(strnlen(text, size_t(textRoom)));
    int n = snprintf(out, size_t(size), "%d %-8.8s:%04ld %4d %3d %06ld %.*s\n", digit, entry->module,
                     long(tracePid()), entry->id, entry->code, hhmmss, textLength, text);
    if (n < 0)
        return 0;
    return std::min<int32_t>(n, size - 1);
}

int32_t TraceToStdOut(const TraceEntryT* entry, int32_t, int32_t) {
    return writeLine(STDOUT_FILENO, entry);
}

int32_t TraceToStdErr(const TraceEntryT* entry, int32_t, int32_t) {
    return writeLine(STDERR_FILENO, entry);
}

int32_t TraceTracingToFile(void) {
    return state().callback ? 1 : 0;
}

int32_t TraceSuppress(int32_t on) {
    int32_t old = state().suppressed;
    state().suppressed = on;
    return old;
}

int32_t TraceGetPosition(TracePositionT* out) {
    ContextTracingT& t = state();
    if (out == nullptr || !TraceBufferIsConsistent(t.buffer))
        return 0;
    *out = TracePositionT{t.buffer->newest, t.nextSequence == 0 ? TRACE_SEQUENCE_MAX : t.nextSequence - 1,
                          t.buffer};
    return 1;
}

int32_t TraceFindOldest(TraceBufferT* buffer, int32_t stopSequence, TracePositionT* out) {
    if (!TraceBufferIsConsistent(buffer))
        return 0;
    int32_t current = buffer->newest;
    int32_t previous;
    while (entryAt(buffer, current)->sequence != stopSequence && stepBack(buffer, current, &previous))
        current = previous;
    if (out)
        *out = TracePositionT{current, entryAt(buffer, current)->sequence, buffer};
    return 1;
}

TracePositionT TraceOldestMessage(TraceBufferT* buffer) {
    TracePositionT position{-1, -1, nullptr};
    TraceFindOldest(buffer, -1, &position);
    return position;
}

int32_t TraceWalkBuffer(TraceBufferT* buffer, TraceVisitorT visitor, void* arg) {
    if (!TraceBufferIsConsistent(buffer) || visitor == nullptr)
        return 0;
    int32_t current = buffer->newest;
    for (;;) {
        TraceEntryT* entry = entryAt(buffer, current);
        if (!visitor(entry, entry->length, arg))
            return 0;
        int32_t previous;
        if (!stepBack(buffer, current, &previous))
            return 1;
        current = previous;
    }
}

TraceEntryT* TraceCurrentMessage(TraceBufferT* buffer) {
    return TraceBufferIsConsistent(buffer) ? entryAt(buffer, buffer->newest) : nullptr;
}

int32_t TraceCurrentSequenceNumber(TraceBufferT* buffer) {
    TraceEntryT* entry = TraceCurrentMessage(buffer);
    return entry ? entry->sequence : -1;
}

int32_t TraceGetTraceLevelOverride(char** out, const char* processName) {
    /* The "Trace Level" key of the process's stanza in programs.cfg; a missing key (or
       process name) is no override and says nothing. */
    if (out)
        *out = nullptr;
    if (processName == nullptr)
        return 0;
    char* value = nullptr;
    if (!CfgGetString(&value, "programs.cfg", processName, "Trace Level", nullptr))
        return 0;
    int32_t level;
    if (value != nullptr && TraceParseLevel(value, &level)) {
        ModuleTrace(11, 0, TRACE_NORMAL, "Process '%s': Trace Level '%s'", processName, value);
        if (out) {
            *out = value;
            value = nullptr;
        }
        MemFree(&value);
        return 1;
    }
    if (value != nullptr && strcasecmp(value, "DEFAULT") == 0)
        ModuleTrace(12, 0, TRACE_NORMAL, "Process '%s': DEFAULT Trace Level", processName);
    else
        ModuleTrace(13, 1, TRACE_ALWAYS, "Process '%s': Illegal Trace Level '%s'", processName,
                    value != nullptr ? value : "(null)");
    MemFree(&value);
    return 0;
}

int32_t TraceInitialize(void) {
    return 1;
}

int32_t TraceInitializeThread(HvContextT* context) {
    ContextTracingT& t = context->tracing;
    t.fileDescriptor = -1;
    t.numberAt = -1;
    t.useServerTime = 0;
    if (t.privateBuffer == nullptr) {
        t.privateBuffer = static_cast<TraceBufferT*>(calloc(1, TRACE_PRIVATE_SIZE));
        if (t.privateBuffer == nullptr)
            return 0;
    }
    t.privateBuffer->capacity = TRACE_PRIVATE_SIZE - TRACE_BUFFER_HEAD;
    t.privateBuffer->newest = -1;
    t.privateBuffer->level = TRACE_NORMAL;
    t.buffer = nullptr;
    installBuffer(t.privateBuffer);

    const char* env = getenv("HVTRACELEVEL");
    if (env != nullptr && *env != '\0') {
        int32_t level;
        if (TraceParseLevel(env, &level)) {
            TraceSetLevelInternal(level);
        } else {
            printf("Halvoren: Bad value for HVTRACELEVEL (%s)!\n", env);
            fflush(stdout);
            TraceSetLevelInternal(TRACE_NORMAL);
        }
    }
    return 1;
}

void TraceReleaseThread(HvContextT* context) {
    ContextTracingT& t = context->tracing;
    TraceReleaseFileState();
    free(t.privateBuffer);
    t.privateBuffer = nullptr;
    t.buffer = nullptr;
    t.entries = nullptr;
    t.callback = nullptr;
    t.nextSequence = -1;
}

} // extern "C"
