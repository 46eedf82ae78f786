/*
 * NAME
 *      hvlogdaemon - the log daemon: start-up, the main loop and the end
 *
 * SYNOPSIS
 *      hvlogdaemon ID
 *
 * DESCRIPTION
 *      Process 7 ("Logging Daemon") of every server, started by the process manager at
 *      start of day after the auditor, with its process id as argument. It reports
 *      readiness only once the local auditor has answered and the page store is open;
 *      without an auditor it reports 0 and ends.
 *
 * DIAGNOSTICS
 *      "ProcInitialize failed!" on standard error when the process cannot join its
 *      machine. Page store failures at start end the process with status 1.
 */
#include <stdio.h>

#include <string>

#include "core/context.h"
#include "core/procbase.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "hv/tracemodule.h"
#include "logdaemon/logdhandlers.h"

HV_TRACE_MODULE("LOGDMAIN")

namespace {

/* traceFileName - "hvlogdaemon" + ten digits of the start's date and time + ".log" */
std::string traceFileName() {
    char digits[32] = "";
    TimeToDateAndTimeNumericString(digits, int32_t(sizeof digits), TimeNow());
    return std::string("hvlogdaemon") + std::string(digits).substr(0, 10) + ".log";
}

} // namespace

int main(int argc, char** argv) {
    ContextInitialize();
    std::string trace = traceFileName();
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TRACE_FILE, trace.c_str(), PROC_TAG_ID_TEXT,
                            argc > 1 ? argv[1] : "7", PROC_TAG_END)) {
        fputs("ProcInitialize failed!\n", stderr);
        return 1;
    }
    ProcSetTitle("Logging Daemon");
    if (LogdStart()) {
        LogdMainLoop();
        ModuleTrace(99, 0, TRACE_NORMAL, "Logdaemon terminated");
    }
    ProcCleanup(0);
    return 0;
}
