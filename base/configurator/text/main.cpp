/*
 * hvtextsetup - the configurator for a terminal.
 *
 * Needs no display and no running daemon: it reads and writes the home's configuration
 * files and the installer's register directly, traces into "hvtextsetup.log" from a trace
 * buffer of its own (32768 bytes) and talks on standard input and output (textsetup.h).
 * Exit status 0 once "q" was accepted or the input ended, 1 when the menu could not be built.
 */
#include <stdio.h>

#include "core/context.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "textsetup.h"

namespace {

constexpr int32_t kTraceBufferSize = 32768;

} // namespace

int main() {
    if (!ContextInitialize()) {
        fprintf(stderr, "hvtextsetup: cannot initialise\n");
        return 1;
    }
    /* The buffer outlives every trace line, the context's release included. */
    alignas(8) static int32_t buffer[kTraceBufferSize / sizeof(int32_t)];
    buffer[0] = kTraceBufferSize - TRACE_BUFFER_HEAD;
    TraceSetBuffer(reinterpret_cast<TraceBufferT*>(buffer));
    TraceToFile("hvtextsetup.log");
    int status = TextSetupRun(stdin, stdout) ? 0 : 1;
    if (status != 0)
        fprintf(stderr, "hvtextsetup: cannot read the configuration\n");
    fflush(stdout);
    TraceCloseFile();
    ContextReleaseThread();
    return status;
}
