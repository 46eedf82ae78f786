/*
 * NAME
 *      reppcanned - canned report jobs made or updated as job records for the installer
 *
 * DESCRIPTION
 *      The records are only built here and returned: nothing reaches the scheduler but the
 *      questions which jobs of a name exist, so a failure part-way leaves every job as it
 *      was. The result message is sent on every path. Traces go under "REPPCAN".
 */
#include "reppcanned.h"

#include <string>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "reppjobopt.h"
#include "reports/reputil.h"
#include "scheduler/schedreq.h"

// Turns a list of canned report descriptions into complete job records and sends them back in one
// result message. RepPMakeCannedJobs checks the task's list and hands it to makeAll, which builds
// two sets of option screens and then takes the reports in order. For each one existingCanned
// looks for a record to update, a new record is made when there is none, and fill writes the
// canned content into it. The first failure ends the run, and the result gets its success flag and
// job list only when every report went through.
HV_TRACE_MODULE("REPPCAN")

namespace {

const int32_t kSchedulerProcess = 5;
// The limit applies to each question, not to the whole task. A scheduler that stays silent costs
// one wait of 30 seconds, because makeAll gives up at the first unanswered question.
const int32_t kSchedulerSeconds = 30;
const int32_t kReportJob = 3, kConditionJob = 4;

template <typename T> T* newBody(uint32_t magic, const char* format) {
    T* body = nullptr;
    // Null stands for a failed creation, so a caller that uses the body has to test it first.
    return ObjCreate(&body, T, magic, format, MemGetDefaultPoolId()) == 1 ? body : nullptr;
}

char* poolCopy(const char* text) {
    // Null stays null, so a canned report without a header or footer ends up with a null name in
    // the record.
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

void replaceText(char** field, const char* text) {
    // The old text is freed before the new one is copied, so text must not point into the field
    // being replaced.
    MemFree(field);
    *field = poolCopy(text);
}

/* extensionOf - the record's REPORT_JOB_EXTENSION (a reference), or null */
ReportJobExtensionO* extensionOf(JobRecordO* record) {
    // The caller owns the reference it gets back and has to release it; both callers here put it
    // in a ScopedObject.
    void* found = nullptr;
    if (record == nullptr ||
        ListGetExtensionItem(&found, record->extensions, REPORT_JOB_EXTENSION_MAGIC) != 1)
        return nullptr;
    return static_cast<ReportJobExtensionO*>(found);
}

/* existingCanned - the first canned job of the name and type the scheduler holds (a
 * reference), or null; false when the scheduler did not answer */
bool existingCanned(JobRecordO** out, const ReppCannedReportO* canned) {
    *out = nullptr;
    // Scheduler address, request and reply are all held in scoped objects, so each early return
    // below releases whatever was made by then.
    hv::ScopedObject<MsgAddressO> scheduler;
    hv::ScopedObject<SchedDoesNamedJobExistRequestO> request(newBody<SchedDoesNamedJobExistRequestO>(
        SCHED_DOES_NAMED_JOB_EXIST_REQUEST_MAGIC, SCHED_DOES_NAMED_JOB_EXIST_REQUEST_FORMAT));
    if (request.p == nullptr ||
        MsgCreateAddress(scheduler.out(), SysLocalMachineName(), kSchedulerProcess) != 1)
        return false;
    request.p->title = poolCopy(canned->name);
    // The type is part of the question, so a report job and a condition job may share a name
    // without one being updated as the other.
    request.p->type = canned->conditionCheck ? kConditionJob : kReportJob;
    hv::ScopedObject<SchedTaggedListReplyO> reply;
    if (MsgWaitInterchangeTimeoutInternal(reinterpret_cast<void**>(reply.out()), scheduler.p,
                                          SCHED_DOES_NAMED_JOB_EXIST_REQUEST_MSG, request.p,
                                          SCHED_DOES_NAMED_JOB_EXIST_REPLY_MSG,
                                          SCHED_DOES_NAMED_JOB_EXIST_REPLY_MAGIC, kSchedulerSeconds) != 1 ||
        reply.p == nullptr)
        return false;
    // An answer without success or without a list counts as "no such job": the function returns
    // true with *out null, and makeAll creates a new record. Only a failure to ask or to get a
    // reply returns false.
    if (reply.p->success != 1 || !ObjCheckType(reply.p->list, LIST_MAGIC))
        return true;
    for (ListNodeO* n = reply.p->list->first; n != nullptr; n = n->next) {
        auto* record = static_cast<JobRecordO*>(n->item);
        hv::ScopedObject<ReportJobExtensionO> extension(extensionOf(record));
        if (extension.p != nullptr && extension.p->canned == 1) {
            // The record belongs to the reply's list, which is released on return, so the caller
            // needs a reference of its own.
            ObjIncRefCount(record);
            *out = record;
            return true;
        }
    }
    return true;
}

/* fill - the canned report's title, components, options, header and footer in the record */
bool fill(JobRecordO* record, const ReppCannedReportO* canned, ListO* reportScreens,
          ListO* conditionScreens) {
    hv::ScopedObject<ReportJobExtensionO> extension(extensionOf(record));
    if (extension.p == nullptr)
        return false;
    // Components are converted before anything in the record is touched, so a bad template name
    // leaves the record as it was.
    ListO* components = nullptr;
    if (RepComponentListFromStrings(&components, canned->templates) != 1 || components == nullptr) {
        ModuleTrace(10, 0, TRACE_ALWAYS,
                    "Failed to convert template names to object list for canned report '%s'", canned->name);
        return false;
    }
    replaceText(&record->title, canned->name);
    if (record->description != nullptr)
        replaceText(&record->description->title, canned->name);
    ObjRelease(&extension.p->components);
    // Ownership of the new list passes to the extension here, which is why it is not held in a
    // scoped object.
    extension.p->components = components;
    ListO* screens = canned->conditionCheck ? conditionScreens : reportScreens;
    ObjRelease(&extension.p->optionScreens);
    // All records of one kind share a single screen list, and each takes its own reference. With
    // three plain reports and one condition check, the report list gains three references and the
    // condition list one.
    ObjIncRefCount(screens);
    extension.p->optionScreens = screens;
    // Schedule arguments that are already present stay, so updating an existing job does not reset
    // them.
    if (extension.p->scheduleArgs == nullptr)
        extension.p->scheduleArgs = newBody<ScheduleArgsO>(SCHEDULE_ARGS_MAGIC, SCHEDULE_ARGS_FORMAT);
    replaceText(&extension.p->headerName, canned->header);
    replaceText(&extension.p->footerName, canned->footer);
    // This mark is what existingCanned looks for, so a later run finds the job and updates it
    // instead of making a second one.
    extension.p->canned = 1;
    return true;
}

/* makeAll - one record per canned report, in order; false at the first failure */
bool makeAll(ListO* jobs, ListO* cannedReports) {
    // Both screen lists are built once, before the loop, even if the canned reports are all of one
    // kind. A failure in either ends the task before the scheduler is asked anything.
    hv::ScopedObject<ListO> reportScreens, conditionScreens;
    if (RepPMakeJobOptionsScreens(reportScreens.out(), 0) != 1) {
        ModuleTrace(20, 0, TRACE_ALWAYS, "Failed to created default opts for report job");
        return false;
    }
    if (RepPMakeJobOptionsScreens(conditionScreens.out(), 1) != 1) {
        ModuleTrace(21, 0, TRACE_ALWAYS, "Failed to created default opts for condition job");
        return false;
    }
    for (ListNodeO* n = cannedReports->first; n != nullptr; n = n->next) {
        auto* canned = static_cast<ReppCannedReportO*>(n->item);
        // The item's type is checked before its name or flags are read, and one wrong item fails
        // the whole list.
        if (!ObjCheckType(canned, REPP_CANNED_REPORT_MAGIC))
            return false;
        hv::ScopedObject<JobRecordO> record;
        // No answer must not be taken for "no job", since that would lead to a duplicate of a
        // canned job that does exist.
        if (!existingCanned(record.out(), canned)) {
            ModuleTrace(22, 0, TRACE_ALWAYS, "Cannot find out if named job exists from scheduler");
            return false;
        }
        if (record.p != nullptr) {
            ModuleTrace(23, 0, TRACE_NORMAL, "Found existing job for canned report '%s' - update this job",
                        canned->name);
        } else {
            ModuleTrace(24, 0, TRACE_NORMAL, "No existing canned job for canned report '%s' - create new job",
                        canned->name);
            if (RepMakeNewJobRecord(record.out(), SysLocalMachineName(), canned->conditionCheck ? 1 : 0) != 1)
                return false;
        }
        // New and existing records go through the same fill, so both end up with the same title,
        // components, options, header and footer.
        if (!fill(record.p, canned, reportScreens.p, conditionScreens.p))
            return false;
        if (ListAddLastItem(jobs, record.p) != 1)
            return false;
        ModuleTrace(25, 0, TRACE_NORMAL, "Succesfully created/edited job for canned report '%s'",
                    canned->name);
    }
    return true;
}

} // namespace

extern "C" {

/* RepPMakeCannedJobs - the MAKE_CANNED_JOBS task: the job records of the canned reports */
void RepPMakeCannedJobs(void* object) {
    auto* task = static_cast<PmgrTaskExtO*>(object);
    hv::ScopedObject<ReppMakeCannedJobsResultsO> result(newBody<ReppMakeCannedJobsResultsO>(
        REPP_MAKE_CANNED_JOBS_RESULTS_MAGIC, REPP_MAKE_CANNED_JOBS_RESULTS_FORMAT));
    if (result.p == nullptr)
        return;
    // A null task is tolerated up to the end: it gives a null list, is traced as bad arguments,
    // and the send is skipped.
    auto* cannedReports = task != nullptr ? static_cast<ListO*>(task->taskData) : nullptr;
    // Records are gathered in this separate list. If makeAll fails at the third of five reports,
    // the two finished records are released with it and never reach the result.
    hv::ScopedObject<ListO> jobs(ListNewFromPool(JOB_RECORD_MAGIC, MemGetDefaultPoolId()));
    if (!ObjCheckType(cannedReports, LIST_MAGIC)) {
        ModuleTrace(30, 0, TRACE_ALWAYS, "Munged user args with make canned jobs task");
    } else if (jobs.p != nullptr && makeAll(jobs.p, cannedReports)) {
        result.p->success = 1;
        // take() moves the list out of the scoped holder, so the result becomes its owner.
        result.p->jobs = jobs.take();
    }
    ModuleTrace(31, 0, TRACE_NORMAL, "Sending make canned jobs results. Success = '%s'",
                result.p->success ? "TRUE" : "FALSE");
    // The tests run left to right, so a missing task or requester is traced in the same way as a
    // failed send.
    if (task == nullptr || task->requester == nullptr ||
        MsgSendObject(task->requester, REPP_MAKE_CANNED_JOBS_RESULTS_MSG, result.p) != 1)
        ModuleTrace(32, 0, TRACE_ALWAYS, "Failed to send make canned jobs results");
}

} // extern "C"
