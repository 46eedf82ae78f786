/*
 * NAME
 *      repptask - the one task of a reports plug-in process and the frame of its jobs
 *
 * DESCRIPTION
 *      The interface types form one table of handlers. A job's status level only rises
 *      (PlgJobMgrSetStatusLevel) and is reported once, whatever happened after the job
 *      manager connection was made; the abort and kill handlers of the jobs report it
 *      themselves and end the process.
 */
#include "repptask.h"

#include <stdio.h>

#include <string>

#include "auditor/audconnect.h"
#include "core/log.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgjobmgr.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plgjobmgr.h"
#include "reppagent.h"
#include "reppbrowse.h"
#include "reppcanned.h"
#include "reppcli.h"
#include "reppcond.h"
#include "reppmake.h"
#include "reppregtab.h"

// Takes one task message from arrival to process end. RepPMain waits for it, RepPHandleTask finds
// its interface type in kHandlers, and a small adapter passes it to the code that does the work.
// Both kinds of job go through RepPRunJobTask, which hands one status variable by pointer to each
// step that can raise it. Its order is fixed: the job manager is connected first, asked for
// instructions, told the status and only then disconnected.
HV_TRACE_MODULE("RPTPLG")

namespace {

/* REPP_RUN_JOB_ARGS field 3: run a condition-check job as a report job */
bool runAsReport(ReppMakeReportArgsO* args) {
    // The arguments are checked before the flag is read, so missing or differently typed ones give
    // false and the job stays a condition check.
    auto* run = static_cast<ReppRunJobArgsO*>(args->runArgs);
    return ObjCheckType(run, REPP_RUN_JOB_ARGS_MAGIC) && run->runConditionAsReport == 1;
}

// Serves two rows of kHandlers, so the interface type is passed on to let the frame tell a report
// job from a condition check.
void jobTask(PmgrTaskExtO* task) {
    RepPRunJobTask(task->requester, task->taskData, task->interfaceType);
}

// This and the adapters below give functions with different parameters the one signature that
// kHandlers stores.
void browseTask(PmgrTaskExtO* task) {
    RepPBrowse(task);
}

void cannedTask(PmgrTaskExtO* task) {
    RepPMakeCannedJobs(task);
}

void cliTask(PmgrTaskExtO* task) {
    RepPCliSession(task);
}

void agentTask(PmgrTaskExtO* task) {
    RepPAgent(task->requester, task->taskData);
}

void registerTask(PmgrTaskExtO* task) {
    RepPRegisterTables(task->requester, task->taskData);
}

void getTableTask(PmgrTaskExtO* task) {
    RepPlgGiveTable(task);
}

void getFieldsTask(PmgrTaskExtO* task) {
    RepPlgGiveTableFields(task);
}

// One row of the dispatch table. The name is used for the trace only; the type alone selects the
// handler.
struct TaskHandler {
    int32_t type;
    const char* name;
    void (*run)(PmgrTaskExtO* task);
};

// The types are all different, so the order of the rows has no effect. A new interface type needs
// a row here, or its tasks end in the "unrecognised" trace.
const TaskHandler kHandlers[] = {
    {REPP_INTERFACE_BROWSE, "BROWSE", browseTask},
    {REPP_INTERFACE_AGENT, "AGENT", agentTask},
    {REPP_INTERFACE_MAKE_REPORT, "MAKE_REPORT", jobTask},
    {REPP_INTERFACE_REGISTER_TABLES, "REGISTER_TABLES", registerTask},
    {REPP_INTERFACE_GET_TABLE, "GET_TABLE", getTableTask},
    {REPP_INTERFACE_GET_TABLE_FIELDS, "GET_TABLE_FIELDS", getFieldsTask},
    {REPP_INTERFACE_CONDITION_CHECK, "CONDITION_CHECK", jobTask},
    {REPP_INTERFACE_CLI_SESSION, "CLI_SESSION", cliTask},
    {REPP_INTERFACE_MAKE_CANNED_JOBS, "MAKE_CANNED_JOBS", cannedTask},
};

} // namespace

extern "C" {

/* RepPRunJobTask - the common frame of report and condition-check jobs */
void RepPRunJobTask(MsgAddressO* requester, void* task, int32_t interfaceType) {
    // This test has to stay ahead of PlgJobMgrConnect, so that a task from another machine causes
    // no contact with a job manager.
    if (requester == nullptr || MsgIsLocalMachine(requester) != 1) {
        ModuleTrace(10, 0, TRACE_ALWAYS, "Reject job - not started by local machine process");
        return;
    }
    // Without this connection there is nobody to report a status to, so the function just returns.
    // Below this point it has no other return, and failures fall through to PlgJobMgrCompleted.
    if (PlgJobMgrConnect(requester) != 1) {
        ModuleTrace(11, 0, TRACE_ALWAYS, "Failed to connect to job manager");
        return;
    }
    // The task data has no known type yet. The session id is read only when both the instance and
    // the id pass their checks; otherwise session is null and the log calls below get that null.
    auto* instance = static_cast<JobInstanceO*>(task);
    const UniqueT* session =
        ObjCheckType(instance, JOB_INSTANCE_MAGIC) && ObjCheckType(instance->sessionId, OBJ_UNIQUE_MAGIC)
            ? reinterpret_cast<const UniqueT*>(static_cast<ObjUniqueO*>(instance->sessionId)->id)
            : nullptr;
    // Starts at 0, the level reported if nothing raises it. Each setup failure below raises it to
    // 2.
    int32_t status = 0;
    if (AudConnect(SysLocalMachineName()) != 1) {
        LogMessage(100474, 96, session, "Failed to connect to Auditor");
        PlgJobMgrSetStatusLevel(&status, 2);
    } else {
        hv::ScopedObject<void> instructions;
        if (PlgJobMgrGetInstructions(instructions.out()) != 1) {
            LogMessage(100473, 96, session, "Failed to get instructions from job manager");
            // The instance is tested again in the next branch, because the checks above only left
            // session null, while the job functions need the instance itself.
            PlgJobMgrSetStatusLevel(&status, 2);
        } else if (!ObjCheckType(instructions.p, REPP_MAKE_REPORT_ARGS_MAGIC) ||
                   !ObjCheckType(instance, JOB_INSTANCE_MAGIC)) {
            LogMessage(100472, 96, session, "Incorrect instructions received from job manager");
            PlgJobMgrSetStatusLevel(&status, 2);
        } else {
            // args points into instructions, which stays alive until the end of this block and so
            // throughout the job.
            auto* args = static_cast<ReppMakeReportArgsO*>(instructions.p);
            if (interfaceType == REPP_INTERFACE_MAKE_REPORT) {
                RepPMakeReportJob(requester, instance, &status, args, 0);
            } else if (runAsReport(args)) {
                ModuleTrace(12, 0, TRACE_NORMAL, "Will run condition checking job as a reporting job");
                // The last argument is 1 only here, where a condition-check job runs as a report;
                // a plain report job passes 0.
                RepPMakeReportJob(requester, instance, &status, args, 1);
            } else {
                RepPConditionCheckJob(requester, instance, &status, args);
            }
        }
    }
    // Must come before PlgJobMgrDisconnect, since the status travels over that connection. A
    // failure is only traced, and the disconnect still follows.
    if (PlgJobMgrCompleted(status, REPP_JOB_KIND) != 1)
        ModuleTrace(13, 0, TRACE_ALWAYS, "Warning - could not set exit status");
    PlgJobMgrDisconnect();
}

/* RepPHandleTask - runs the handler of the task's interface type */
void RepPHandleTask(MsgMessageO* message) {
    // A null message leaves task null, so the type check has to stay ahead of the first use of
    // task->requester.
    auto* task = message != nullptr ? static_cast<PmgrTaskExtO*>(message->body) : nullptr;
    /* a plug-in may get the task in its old shape, whose first four fields are the new one's */
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC) && !ObjCheckType(task, PMGR_TASK_MAGIC)) {
        ModuleTrace(20, 0, TRACE_ALWAYS, "Bad/NULL object attached to task msg.");
        return;
    }
    // Done before the handler runs, so the address is in place for whatever the handler logs. A
    // task without a requester is still dispatched, and RepPRunJobTask makes its own null test.
    if (task->requester != nullptr)
        LogSetAddress(task->requester);
    // The first match runs and returns, so the trace after the loop is reached only when no row
    // fits.
    for (const TaskHandler& handler : kHandlers) {
        if (handler.type == task->interfaceType) {
            ModuleTrace(21, 0, TRACE_ALWAYS, "Received interface %s (%ld)", handler.name, long(handler.type));
            handler.run(task);
            return;
        }
    }
    ModuleTrace(22, 0, TRACE_ALWAYS, "Received unrecognised interface type %ld. Doing nothing.",
                long(task->interfaceType));
}

/* RepPMain - the program: one task, then the end */
int RepPMain(int argc, char** argv) {
    const char* instance = argc > 1 ? argv[1] : nullptr;
    char traceFile[80];
    // Instance "7" gives "rptplg7.log". The buffer holds 79 characters and a terminator, so an
    // instance longer than 69 characters is cut and loses part or all of ".log".
    snprintf(traceFile, sizeof traceFile, "rptplg%s.log", instance != nullptr ? instance : "(null)");
    // The arguments are pairs of a tag and its value, closed by PROC_TAG_END; a tag added without
    // its value would shift all that follow.
    if (ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, instance, PROC_TAG_WAITS_FOR_TASK, 1,
                           PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_TITLE, "Reports Producer",
                           PROC_TAG_TRACE_FILE, traceFile, PROC_TAG_END) != 1) {
        fprintf(stderr, "Reports plugin failed to initialise. Giving up.\n");
        return 0;
    }
    LogSetClass("System");
    LogLocally();
    hv::ScopedObject<TimeTimeoutO> limit;
    hv::ScopedObject<MsgMessageO> task;
    // The timeout must be set before the wait can use limit.p, which the left-to-right || ensures.
    // A wait that succeeds but yields no message counts as a failure too.
    if (TimeCreateAndSetTimeout(limit.out(), 30, 0) != 1 ||
        MsgWaitMessageWithTimeout(task.out(), nullptr, PMGR_TASK_MSG, limit.p) != 1 || task.p == nullptr)
        ModuleTrace(30, 0, TRACE_ALWAYS,
                    "Failed to get task msg within 30 second timeout period. Giving up.");
    else
        RepPHandleTask(task.p);
    ModuleTrace(31, 0, TRACE_ALWAYS, "Reports plugin exiting.");
    // Reached both after a handled task and after a failed wait; only a failed initialisation
    // returns without it.
    ProcCleanup(0);
    return 0;
}

} // extern "C"
