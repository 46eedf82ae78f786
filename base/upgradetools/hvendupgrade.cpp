/*
 * NAME
 *      hvendupgrade - marks the end of an upgrade so that command-line and GUI proxies run
 *      again
 *
 * SYNOPSIS
 *      hvendupgrade INSTANCE      (started by the process manager as the start-of-day
 *                                  entry "End Upgrade")
 *
 * DESCRIPTION
 *      While proxies.cfg holds the stanza "Do not run" with a "Reason", the auditor starts
 *      no command-line proxy and GUI proxies refuse to run. The tool removes that stanza,
 *      then its own start-of-day entry, logs 100546 and reports ready (2), so the process
 *      manager goes on with the services and stops the tool.
 *
 * DIAGNOSTICS
 *      Without the stanza the end of the upgrade cannot be recorded: log 100547 and
 *      readiness 0, which keeps the services from starting. A start-of-day entry that
 *      cannot be removed is a warning (100545). Exit status 0, or 1 when the tool was not
 *      started by the process manager.
 */
#include <stdio.h>

#include "core/cfg.h"
#include "core/context.h"
#include "core/log.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"

#include "uputils.h"

HV_TRACE_MODULE("ENDUPGRD")

namespace {

enum { kClassStartup = 64, kClassWarning = 80, kClassError = 96 };

/* awaitKill - wait for the process manager's kill */
void awaitKill() {
    for (;;) {
        hv::ScopedObject<MsgMessageO> message;
        int32_t got = MsgWaitMessageWithTimeout(message.out(), nullptr, PMGR_KILL_YOURSELF_MSG, nullptr);
        if (got != 1 || (message.p != nullptr && MsgWaitSenderIsEntitled(message.p)))
            return;
    }
}

/* removeDoNotRun - remove proxies.cfg [Do not run]; false when there is none to remove */
bool removeDoNotRun() {
    hv::ScopedStanza stanza;
    if (CfgGetStanza(&stanza.p, "proxies.cfg", "Do not run") != 1 || stanza.p == nullptr) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "No stanza 'Do not run' in proxies.cfg");
        return false;
    }
    return CfgRemoveStanza(nullptr, "Do not run", "proxies.cfg") == 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("Must be started by the Halvoren Process Manager\n", stderr);
        return 1;
    }
    ContextInitialize();
    if (!UpgradeCommsListening()) {
        fprintf(stderr, "No Halvoren communications manager on port %ld - is the process manager running?\n",
                long(MsgGetCommsPort()));
        fputs("ProcInitialize failed\n", stderr);
        return 1;
    }
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TRACE_FILE, "hvendupgrade.log", PROC_TAG_TRACE_BASE_NAME,
                            1, PROC_TAG_ID_TEXT, argv[1], PROC_TAG_TITLE, "End of Upgrade Tool",
                            PROC_TAG_END)) {
        fputs("ProcInitialize failed\n", stderr);
        return 1;
    }
    LogLocally();
    if (removeDoNotRun()) {
        if (!UpgradeRemoveSODEntry("End Upgrade"))
            LogMessage(100545, kClassWarning, nullptr, "Failed to removed end-upgrade SOD entry");
        LogMessage(100546, kClassStartup, nullptr, "Upgrade procedure completed successfully");
        ModuleTrace(1, 0, TRACE_ALWAYS, "Upgrade procedure completed successfully");
        ProcSendSODReady(2);
        awaitKill();
    } else {
        LogMessage(100547, kClassError, nullptr, "Failed to record end of upgrade - services will not start");
        ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to record end of upgrade - services will not start");
        ProcSendSODReady(0);
    }
    ProcCleanup(0);
    return 0;
}
