/*
 * NAME
 *      hvschedquillonupgrade - rewrites the legacy tables of the schedule database in the
 *      current record layouts before the services of an upgraded server start
 *
 * SYNOPSIS
 *      hvschedquillonupgrade INSTANCE      (started by the process manager as the
 *                                           start-of-day entry "Quillon Scheduler Upgrade")
 *
 * DESCRIPTION
 *      Jobs, RestoreAdOptsSets, BackupAdOptsSets and Changes of "ScheduleDatabase" that
 *      still carry the legacy version (none) are copied record by record into
 *      "ScheduleDatabaseTemp" as version 1 tables: jobs lose their legacy restore
 *      arguments and gain the owner "default" (a qualifying restore job also keeps its
 *      view type in its selection tree), sets get their data in the current shape and
 *      Changes gains an index on Date. Then the upgraded files replace the originals
 *      (uputils), the start-of-day entry is removed and readiness 2 lets the process
 *      manager go on. Operator texts begin with "Scheduler upgrade: " and are logged as
 *      log message 100060.
 *
 * DIAGNOSTICS
 *      Exit status 0 after an upgrade, 1 after a failure, which is reported not ready so
 *      that the services do not start and the entry runs again at the next start.
 */
#include <stdio.h>

#include "core/context.h"
#include "core/log.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"

#include "schedqlup.h"
#include "uputils.h"

HV_TRACE_MODULE("SCHDQLUP")

namespace {

/* awaitKill - wait for the process manager's kill */
void awaitKill() {
    for (;;) {
        hv::ScopedObject<MsgMessageO> message;
        int32_t got = MsgWaitMessageWithTimeout(message.out(), nullptr, PMGR_KILL_YOURSELF_MSG, nullptr);
        if (got != 1 || (message.p != nullptr && MsgWaitSenderIsEntitled(message.p)))
            return;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        SchedQuillonSay(1, "Must be started by the Halvoren process manager");
        SchedQuillonSay(1, "Upgrade failed - Halvoren services will not start");
        return 1;
    }
    ContextInitialize();
    if (!UpgradeCommsListening()) {
        SchedQuillonSay(1, "No Halvoren communications manager - is the process manager running?");
        SchedQuillonSay(1, "ProcInitialize failed");
        SchedQuillonSay(1, "Upgrade failed - Halvoren services will not start");
        return 1;
    }
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TRACE_FILE, "hvschedquillonupgrade.log",
                            PROC_TAG_TRACE_BASE_NAME, 1, PROC_TAG_ID_TEXT, argv[1], PROC_TAG_TITLE,
                            "Scheduler Quillon upgrade tool", PROC_TAG_END)) {
        SchedQuillonSay(1, "ProcInitialize failed");
        SchedQuillonSay(1, "Upgrade failed - Halvoren services will not start");
        return 1;
    }
    LogLocally();
    SchedQuillonSetLogging(1);
    if (SchedQuillonUpgrade()) {
        ProcSendSODReady(2);
        SchedQuillonSay(0, "Upgrade of Scheduler database succeeded");
        awaitKill();
        ProcCleanup(0);
        return 0;
    }
    SchedQuillonSay(1, "Upgrade of Scheduler database failed");
    ProcSendSODReady(0);
    SchedQuillonSay(1, "Upgrade failed - Halvoren services will not start");
    ProcCleanup(1);
    return 1;
}
