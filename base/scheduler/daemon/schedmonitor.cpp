/*
 * schedmonitor - the job monitor: a GUI's progress task passed on to the job manager that
 * runs the phase of its status row (see schedtasks.h).
 */
#include "core/list.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedtasks.h"

HV_TRACE_MODULE("SCHEDMGR")

namespace {

/* managerOf - the job manager running the job's instance, or null (borrowed) */
MsgAddressO* managerOf(int32_t jobId, int32_t instance) {
    for (int32_t n = 0; SchedActivePhaseAt(n) != nullptr; ++n) {
        SchedPhaseInfoO* phase = SchedActivePhaseAt(n);
        if (phase->instance != nullptr && phase->instance->jobId == jobId &&
            phase->instance->instance == instance)
            return ObjCheckType(phase->jobManager, MSG_ADDRESS_MAGIC)
                       ? static_cast<MsgAddressO*>(phase->jobManager)
                       : nullptr;
    }
    return nullptr;
}

} // namespace

extern "C" int32_t SchedGuiMonitorJob(MsgMessageO* message) {
    ModuleTrace(60, 0, TRACE_NORMAL, "Monitor job progress");
    auto* task = message != nullptr ? static_cast<PmgrTaskExtO*>(message->body) : nullptr;
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC)) {
        ModuleTrace(61, 0, TRACE_ALWAYS, "Job progress contains no oTask");
        return 0;
    }
    void* found = nullptr;
    if (!ObjCheckType(task->taskData, LIST_MAGIC) ||
        ListGetExtensionItem(&found, static_cast<ListO*>(task->taskData), FMAN_REQUEST_PLUGIN_MAGIC) != 1 ||
        found == nullptr) {
        ModuleTrace(62, 0, TRACE_ALWAYS, "Job monitor contains invalid PluginRequest");
        return 0;
    }
    auto* request = static_cast<FmanRequestPluginO*>(found);
    auto* row = static_cast<GuiSchedRowO*>(request->object);
    int32_t passed = 0;
    if (!ObjCheckType(row, GUI_SCHED_ROW_MAGIC)) {
        ModuleTrace(63, 0, TRACE_ALWAYS, "Job progress contains invalid RowInfo");
    } else {
        ModuleTrace(64, 0, TRACE_NORMAL, "Job id to monitor is %ld", long(row->jobId));
        auto* context = static_cast<SchedGuiRowContextO*>(row->context);
        if (!ObjCheckType(context, SCHED_GUI_ROW_CONTEXT_MAGIC) ||
            !ObjCheckType(context->instance, JOB_INSTANCE_MAGIC)) {
            ModuleTrace(65, 0, TRACE_ALWAYS, "Job progress contains no oContext");
        } else if (MsgAddressO* manager = managerOf(row->jobId, context->instance->instance)) {
            passed = MsgSendObject(manager, PMGR_TASK_MSG, task) == 1 ? 1 : 0;
        } else {
            ModuleTrace(66, 0, TRACE_ALWAYS, "No PhaseDetails/JobManager for instance");
        }
    }
    ObjRelease(&found);
    return passed;
}
