/*
 * NAME
 *      tracefile - rotating trace files with their banner, ring-buffer dumps and dump strings
 *
 * SYNOPSIS
 *      int32_t TraceEnabled(void);
 *      int32_t TraceToFile(const char* name);
 *      int32_t TraceToFileNoConfig(const char* name);
 *      int32_t TraceGetHomeDir(char** out);
 *      int32_t TraceSynchronous(void);
 *      char*   TraceDump(TracePositionT* position, char* fileName, const char* title);
 *      char*   TraceDumpBuffer(TraceBufferT* buffer, char* fileName, const char* title,
 *                              int32_t processId);
 *      int32_t TraceDumpToString(ObjStringO** out, TracePositionT* position);
 *
 * DESCRIPTION
 *      TraceToFile starts writing every trace line to files in the trace directory when
 *      configure.cfg [Trace] "Trace To File" is true; TraceToFileNoConfig does so whatever
 *      the setting. Both raise the trace level to LIBVERBOSE. The name is a file name inside
 *      the trace directory (configure.cfg [Directories] "Trace", default <home>/trace): a
 *      name holding "/", or "." or "..", is refused. With [Trace] "Lines per File" set, the
 *      number of the file ("-%03lu" from 000) goes before the name's last '.' (or at its
 *      end), a new file is begun after that many lines (1 to 999 count as 1000) and only
 *      the newest "Files to Keep" files remain (0 keeps all). Each file opens with a banner
 *      traced at ALWAYS that names the release, the build, the host and the process.
 *      Trace files are never opened through a symbolic link, and a trace directory made
 *      here is not world-writable (0755).
 *
 *      TraceDump writes the active ring buffer (from the entry of the given position, or
 *      from the oldest entry) into the named file or, with no name, into a new dump file
 *      <home>/dump/PPPPPNNNNNNNNNN.dmp (process id, per-process counter from 1; names that
 *      exist are skipped). It returns the name used: the caller's own pointer when a name
 *      was given, else a new string (MemFree); 0 when the buffer is not consistent or the
 *      position belongs to another buffer. TraceDumpBuffer does the same for any buffer,
 *      whole, with the given process id in the name. TraceDumpToString gives the entries
 *      as text lines in a new OBJ_STRING.
 *
 * DUMP FILE LAYOUT
 *      "-*- Halvoren Trace Dump -*-\n"
 *      "Title: <title>\n"
 *      "Using buffer at 0x<address in hex>\n"
 *      "(size <capacity>, position <newest offset>)\n"
 *      then the entries, newest first, each exactly as it lies in the ring buffer:
 *      OFFSET  SIZE        DESCRIPTION
 *      0       4           sequence
 *      4       4           previous entry's offset, -1 for the first
 *      8       4           length of the entry: 40 + text size, rounded up to 8
 *      12      8           module tag, no terminator
 *      20      4           trace point id
 *      24      4           code
 *      28      4           time, seconds since 1970 UTC
 *      32      4           level
 *      36      4           pad
 *      40      length-40   text, NUL, padding
 *
 * DUMP STRING
 *      "Module     Id    Code Time Message\n", then per entry, oldest first,
 *      "%-8.8s %4d %7d %6ld %.400s\n" (tag, id, code, hhmmss in UTC, text).
 *
 * DIAGNOSTICS
 *      A trace file that cannot be opened makes TraceToFileNoConfig return 0 and says
 *      nothing; a refused name is traced at ALWAYS. A dump file that cannot be opened gets
 *      nothing written and its name is still returned.
 */
#ifndef HV_CORE_TRACEFILE_H
#define HV_CORE_TRACEFILE_H

#include <stdint.h>

#include "core/objwrappers.h"
#include "core/trace.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t TraceEnabled(void);
int32_t TraceToFile(const char* name);
int32_t TraceToFileNoConfig(const char* name);
int32_t TraceGetHomeDir(char** out);
int32_t TraceSynchronous(void);

char* TraceDump(TracePositionT* position, char* fileName, const char* title);
char* TraceDumpBuffer(TraceBufferT* buffer, char* fileName, const char* title, int32_t processId);
int32_t TraceDumpToString(ObjStringO** out, TracePositionT* position);

/* The trace callback that writes lines to the open trace file and rotates it. */
int32_t TraceFileWriter(const TraceEntryT* entry, int32_t length, int32_t arg);

/* For the trace module: closes the open trace file (the series stays configured), and
   frees the file state at thread release. */
void TraceCloseFile(void);
void TraceReleaseFileState(void);

#ifdef __cplusplus
}
#endif

#endif
