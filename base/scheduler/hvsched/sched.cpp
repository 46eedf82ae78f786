/*
 * NAME
 *      hvsched - the schedule manager: start-up, the main loop and the exit
 *
 * SYNOPSIS
 *      hvsched INSTANCE
 *
 * DESCRIPTION
 *      Process 5 of every server, started by the process manager at start of day (after
 *      the auditor) with its instance argument, which is passed on to ProcInitializeTags
 *      and not otherwise read. Start-up order: the process family, the translators of old
 *      object shapes, the hold on task messages, the log, the local auditor, the job
 *      lists, the schedule database (its load and the recovery of cut-off runs), the first
 *      run of the purge alarm, the object monitor, the handler table (the held tasks are served
 *      first), the domain-time check, the start-of-day report. Every failed step reports
 *      start of day 0 and ends the process; the database is never touched before the
 *      auditor has answered.
 *
 * DIAGNOSTICS
 *      "Failed to initialize scheduler process" on standard error when the process cannot
 *      join its machine. The program always ends with status 0.
 */
#include <stdio.h>

#include <string>

#include "auditor/audconnect.h"
#include "core/cfg.h"
#include "core/context.h"
#include "core/log.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "scheduler/schedcalc.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedpurge.h"
#include "scheduler/schedstart.h"

HV_TRACE_MODULE("SCHEDMGR")

namespace {

/* logFileName - "hvsched" + ten digits of the start's date and time + ".log" */
std::string logFileName() {
    char digits[32] = "";
    TimeToDateAndTimeNumericString(digits, int32_t(sizeof digits), TimeNow());
    return std::string("hvsched") + std::string(digits).substr(0, 10) + ".log";
}

/* startUp - steps 7 to 14; false after tracing the step that failed */
bool startUp() {
    LogSetClass("Schedule");
    LogSetAddress(MsgLocalAddress());
    LogMessage(100504, 32, nullptr, "Schedule Manager Starting");
    if (AudConnect(SysLocalMachineName()) != 1) {
        ModuleTrace(20, 1, TRACE_ALWAYS, "Failed to connect to local Auditor");
        return false;
    }
    SchedGuiInitialize();
    if (SchedJobListInitialize() != 1) {
        ModuleTrace(21, 1, TRACE_ALWAYS, "Failed to initialize job list");
        return false;
    }
    if (SchedDbInitialize() != 1) {
        ModuleTrace(22, 1, TRACE_ALWAYS, "Failed to initialize database module");
        return false;
    }
    /* The first purge run; it sets its own alarm for the next. */
    SchedPurgeAlarm(nullptr);
    /* The phases the load listed: the first alarm. */
    SchedUpdateNextJobAlarm();
    int32_t monitor = 0;
    CfgGetInteger(&monitor, "monitor.cfg", "Memory Usage", ProcName(), 0);
    ObjSetMonitor(monitor, 0);
    if (SchedInstallHandlers() != 1) {
        ModuleTrace(23, 1, TRACE_ALWAYS, "Failed to install handlers");
        return false;
    }
    return true;
}

int run(const char* instance) {
    std::string logName = logFileName();
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_TRACE_FILE, logName.c_str(), PROC_TAG_ID_TEXT, instance, PROC_TAG_END)) {
        fputs("Failed to initialize scheduler process\n", stderr);
        return 0;
    }
    ProcSetTitle("Schedule Manager");
    SchedRegisterTranslators();
    MsgWaitAddHandler(PMGR_TASK_MSG, SchedHoldTaskMessage, nullptr);
    if (!startUp()) {
        ProcSendSODReady(0);
        return 0;
    }
    /* Without a domain time this says so, once: traced, and logged as 100505. */
    SchedServerTime();
    ModuleTrace(25, 0, TRACE_ALWAYS, "Installed handlers - entering message loop");
    ProcSendSODReady(1);
    /* The stop handler ends the process; a kill that the wait hands back stops it here,
     * once it is known to come from the process manager. */
    for (bool stop = false; !stop;) {
        MsgMessageO* message = nullptr;
        if (MsgWaitMessageWithTimeout(&message, nullptr, PMGR_KILL_YOURSELF_MSG, nullptr) == 1 &&
            message != nullptr)
            stop = MsgWaitSenderIsEntitled(message) == 1;
        else
            stop = true;
        ObjRelease(&message);
    }
    SchedStop();
    SchedGuiTablesRelease();
    ModuleTrace(26, 0, TRACE_ALWAYS, "Got KILL_YOURSELF - scheduler exiting");
    SchedDbClose();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ContextInitialize();
    run(argc > 1 ? argv[1] : "");
    ProcCleanup(0);
    return 0;
}
