/*
 * NAME
 *      trace - trace lines into the process's ring buffer
 *
 * SYNOPSIS
 *      void TraceMessageVa(TracePositionT* out, const char* tag, int32_t id, int32_t code,
 *                          int32_t level, const char* format, va_list args);
 *      int32_t TraceWouldTrace(int32_t level);
 *      TraceBufferT* TraceSetBuffer(TraceBufferT* buffer);
 *      int32_t TraceWalkBuffer(TraceBufferT* buffer, TraceVisitorT visitor, void* arg);
 *
 * DESCRIPTION
 *      A trace call names its module tag, a trace point id, a code (0 ordinary, 1 failure,
 *      2 not implemented, or an errno), a level and a printf format. When the active
 *      buffer's level admits the line it is appended to the ring buffer and handed to the
 *      callback, if one is set. Tracing never fails its caller.
 *
 * BUFFER LAYOUT (private memory and shared memory alike, 32-bit little-endian words)
 *      OFFSET  SIZE      DESCRIPTION
 *      0       4         capacity: bytes in the entry area
 *      4       4         newest: offset of the newest entry, -1 when empty
 *      8       4         reserved
 *      12      4         level governing writes
 *      16      capacity  entry area; entries start at multiples of 8
 *
 * ENTRY LAYOUT
 *      0       4         sequence, 0 .. 2^30 then 0 again
 *      4       4         previous: offset of the entry written before, -1 for the first
 *      8       4         length of the whole entry: 40 + text size, rounded up to 8
 *      12      8         first eight characters of the module tag, no terminator
 *      20      4         trace point id
 *      24      4         code
 *      28      4         time, seconds since 1970 UTC
 *      32      4         level
 *      36      4         (pad; text begins at 40 so that every field is word-aligned)
 *      40      ...       text with its NUL, then padding
 */
#ifndef HV_CORE_TRACE_H
#define HV_CORE_TRACE_H

#include <stdarg.h>
#include <stdint.h>

#include "core/context.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TRACE_ALWAYS = -1,
    TRACE_NORMAL = 0,
    TRACE_VERBOSE = 1,
    TRACE_LIBNORMAL = 2,
    TRACE_LIBVERBOSE = 3,
    TRACE_LEVEL_QUERY = -2 /* passed to TraceSetLevelInternal: only read the level */
};

#define TRACE_SEQUENCE_MAX 1073741824 /* 2^30: the sequence number after it is 0 */
#define TRACE_ENTRY_HEAD 40
#define TRACE_BUFFER_HEAD 16
#define TRACE_PRIVATE_SIZE 32768
#define TRACE_TAG_LENGTH 8

typedef struct TraceBufferT {
    int32_t capacity; /* bytes in the entry area behind this header */
    int32_t newest;   /* offset of the newest entry, -1 when empty */
    int32_t reserved; /* neither read nor written by tracing */
    int32_t level;    /* level governing writes */
} TraceBufferT;

typedef struct TraceEntryT {
    int32_t sequence;
    int32_t previous;
    int32_t length;
    char module[TRACE_TAG_LENGTH];
    int32_t id;
    int32_t code;
    int32_t time;
    int32_t level;
    int32_t pad;
} TraceEntryT;

typedef struct TracePositionT {
    int32_t offset;
    int32_t sequence;
    TraceBufferT* buffer;
} TracePositionT;

/* A walk visitor returns 0 to stop the walk. */
typedef int32_t (*TraceVisitorT)(const TraceEntryT* entry, int32_t length, void* arg);

void TraceMessageVa(TracePositionT* out, const char* tag, int32_t id, int32_t code, int32_t level,
                    const char* format, va_list args);
int32_t TraceWouldTrace(int32_t level);

int32_t TraceSetLevelInternal(int32_t level);
int32_t TraceSetLevelInternalString(const char* name);
int32_t TraceSetLevel(void);
int32_t TraceGetTraceLevelOverride(char** out, const char* processName);

/* Level names: "ALWAYS" .. "LIBVERBOSE", "UNKNOWN" for anything else. */
const char* TraceLevelName(int32_t level);
/* Parses a level name without regard to case; 1 and the level in *level, or 0. */
int32_t TraceParseLevel(const char* name, int32_t* level);

TraceBufferT* TraceSetBuffer(TraceBufferT* buffer);
TraceBufferT* TraceGetBuffer(void);
#define TRACE_PRIVATE_BUFFER ((TraceBufferT*)(intptr_t)-1)

void TraceSetCallback(TraceCallbackT callback);
int32_t TraceToStdOut(const TraceEntryT* entry, int32_t length, int32_t arg);
int32_t TraceToStdErr(const TraceEntryT* entry, int32_t length, int32_t arg);
int32_t TraceTracingToFile(void);

/* The file line of an entry: level digit, blank, then the formatted line. Returns its
   length (without NUL), cut to fit size. */
int32_t TraceFormatLine(const TraceEntryT* entry, char* out, int32_t size);

int32_t TraceGetPosition(TracePositionT* out);
int32_t TraceWalkBuffer(TraceBufferT* buffer, TraceVisitorT visitor, void* arg);
/* The oldest entry reached by the back links; stops early at stopSequence (-1: none).
   Returns 1 and the position, or 0 for an inconsistent buffer. */
int32_t TraceFindOldest(TraceBufferT* buffer, int32_t stopSequence, TracePositionT* out);
TracePositionT TraceOldestMessage(TraceBufferT* buffer);
TraceEntryT* TraceCurrentMessage(TraceBufferT* buffer);
int32_t TraceCurrentSequenceNumber(TraceBufferT* buffer);
int32_t TraceBufferIsConsistent(const TraceBufferT* buffer);

/* Suppression is used while tracing would recurse (file rotation, dumps). Returns the
   previous state. */
int32_t TraceSuppress(int32_t on);

int32_t TraceInitialize(void);
int32_t TraceInitializeThread(HvContextT* context);
void TraceReleaseThread(HvContextT* context);

#ifdef __cplusplus
}
#endif

#endif
