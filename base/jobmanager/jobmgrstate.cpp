/*
 * NAME
 *      jobmgrstate - the job manager's process-wide job state and its keep-alive alarm
 *
 * SYNOPSIS
 *      void JobMgrArmKeepAlive(void);
 *      void JobMgrJobKeepAliveAction(void* cookie);
 *      void JobMgrCancelKeepAlive(void);
 *
 * DESCRIPTION
 *      The go*, gl*, gs* and gb* items of jobmgr.h are defined here, with their starting
 *      values. The keep-alive alarm runs every jobmgr.cfg [Timeouts] "Job Keep Alive"
 *      seconds (when above 0): each channel a plug-in spoke on is flushed, so that idle
 *      plug-in channels are not dropped, and the alarm is set again.
 */
#include "core/list.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/objbase.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "hv/tracemodule.h"

#include "jobmgr.h"

HV_TRACE_MODULE("JOBMGR")

extern "C" {
MsgAddressO* goRequester = nullptr;
MsgAddressO* goMediaManager = nullptr;
MsgAddressO* goSchedulerAddress = nullptr;
SchedJobInstanceO* goJobInstance = nullptr;
JobOwnerO* goJobOwner = nullptr;
void* goExtraInstructions = nullptr;
JobRecordO* goJobRecord = nullptr;
JobDescriptionO* goJobDescription = nullptr;
PhaseDescriptionO* goCurrentPhase = nullptr;
ListNodeO* goCurrentPlugin = nullptr;
ListO* goChildren = nullptr;
ListO* goChannels = nullptr;
ListO* goDeviceManagers = nullptr;
ListO* goBackupsWritten = nullptr;
ListO* goSegmentList = nullptr;
void* goSessionId = nullptr;
uint32_t glExitStatus = 0;
uint32_t glExitFlags = 0;
int32_t gbDiagnoseExitStatus = 0;
int32_t gbAborting = 0;
int32_t gbSchedulerGone = 0;
int32_t glJobPriority = 0;
int32_t glNextTaskId = 314159;
int32_t glKeepAliveSeconds = 0;
char* gsJobTypeText = nullptr;
char* gsPluginState = nullptr;
char* gsFinalError = nullptr;
int32_t gbAllMediaGroups = 0;
ListO* goMediaGroups = nullptr;
int32_t gbUnlimitedQuota = 0;
int32_t glMediaQuotaGb = 0;
}

namespace {

TimeTimeoutO* gKeepAliveTimeout = nullptr;

void arm() {
    /* A time-out is a time of day: a new one for each arming. */
    ObjRelease(&gKeepAliveTimeout);
    if (!TimeCreateAndSetTimeout(&gKeepAliveTimeout, glKeepAliveSeconds, 0))
        return;
    TimrSetAlarm(JobMgrJobKeepAliveAction, nullptr, gKeepAliveTimeout);
}

} // namespace

extern "C" {

void JobMgrArmKeepAlive(void) {
    arm();
}

/* JobMgrJobKeepAliveAction - flushes every plug-in channel and re-arms itself */
void JobMgrJobKeepAliveAction(void*) {
    ModuleTrace(9, 0, TRACE_NORMAL, "JobMgrJobKeepAliveAction");
    TimrResetAlarm(JobMgrJobKeepAliveAction, nullptr);
    for (ListNodeO* n = goChannels != nullptr ? goChannels->first : nullptr; n != nullptr; n = n->next) {
        auto* channel = static_cast<MsgAddressO*>(n->item);
        unsigned id = unsigned(MsgGetChannelId(channel));
        if (MsgChannelFlush(channel))
            ModuleTrace(10, 0, TRACE_NORMAL, "JobMgrJobKeepAliveAction: MsgChannelFlush succeeded (0x%x)",
                        id);
        else
            ModuleTrace(11, 0, TRACE_NORMAL, "JobMgrJobKeepAliveAction: MsgChannelFlush failed (0x%x)", id);
    }
    arm();
}

void JobMgrCancelKeepAlive(void) {
    if (glKeepAliveSeconds > 0)
        TimrResetAlarm(JobMgrJobKeepAliveAction, nullptr);
}

} // extern "C"
