/*
 * NAME
 *      schedpurge - pause and resume of scheduling, and the purge alarm
 *
 * DESCRIPTION
 *      See schedpurge.h. The paused flag and the next-job alarm belong to the job lists
 *      (schedjobs), which defer a due phase while the flag is set; this module switches the
 *      flag on request and runs the timed purge. The purge reads its settings at every run,
 *      so a changed "Check Interval" counts from the run after the change.
 */
#include "scheduler/schedpurge.h"

#include <stdint.h>

#include <algorithm>

#include "core/cfg.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedpolicy.h"

HV_TRACE_MODULE("SCHEDMGR")

namespace {

/* mayPause - a process of this machine outside a proxy, or a channel user with USER_ADMIN */
bool mayPause(MsgMessageO* message) {
    if (SchedFromLocalProcess(message) == 1)
        return true;
    void* cookie = nullptr;
    bool allowed =
        SchedGetMsgChannelAuth(&cookie, message) == 1 && SchedCheckPrivilege(cookie, "USER_ADMIN") == 1;
    ObjRelease(&cookie);
    return allowed;
}

int32_t purgeSetting(const char* key, int32_t dflt) {
    int32_t value = dflt;
    if (CfgGetInteger(&value, "scheduler.cfg", "Purge", key, dflt) != 1)
        value = dflt;
    return value;
}

} // namespace

extern "C" {

int32_t PauseScheduling(MsgMessageO* message, void*) {
    ModuleTrace(40, 0, TRACE_NORMAL, "PauseScheduling");
    if (mayPause(message))
        SchedSetPaused(1);
    else
        ModuleTrace(41, 0, TRACE_ALWAYS, "Pause request refused: not a local process or an administrator");
    MsgSendReply(message, SCHED_PAUSE_SCHEDULING_REPLY_MSG, nullptr);
    return eMsgWaitResultHandled;
}

int32_t ResumeScheduling(MsgMessageO* message, void*) {
    ModuleTrace(42, 0, TRACE_NORMAL, "ResumeScheduling");
    bool allowed = mayPause(message);
    if (allowed)
        SchedSetPaused(0);
    else
        ModuleTrace(43, 0, TRACE_ALWAYS, "Resume request refused: not a local process or an administrator");
    MsgSendReply(message, SCHED_RESUME_SCHEDULING_REPLY_MSG, nullptr);
    if (allowed)
        SchedResumeDeferredPhases();
    return eMsgWaitResultHandled;
}

void SchedPurgeAlarm(void*) {
    int32_t interval = purgeSetting("Check Interval", 24), keepStatus = purgeSetting("Keep Status", 2),
            reports = purgeSetting("Reports in database", 2), others = purgeSetting("Others in database", 90),
            maxAge = purgeSetting("Max Job Age", 0);
    ModuleTrace(44, 0, TRACE_ALWAYS, "Time to purge history and status screen");
    if (maxAge > 0)
        SchedPurgeOldJobs(maxAge);
    SchedDbPurgeHistory(others, reports);
    SchedPurgeStatus(keepStatus);
    /* An interval below an hour would purge without pause: an hour is the least. */
    TimeTimeoutO* next = nullptr;
    if (TimeCreateAndSetTimeout(&next, std::max<int32_t>(1, interval) * 3600, 0) == 1)
        TimrSetAlarm(SchedPurgeAlarm, nullptr, next);
    ObjRelease(&next);
}

} // extern "C"
