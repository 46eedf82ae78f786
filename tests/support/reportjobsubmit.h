/*
 * reportjobsubmit - a report job of named templates submitted to this machine's schedule
 * manager, as the tests of report jobs, run now and gathered tables submit theirs.
 * Test tooling, a fixture.
 */
#ifndef HV_TESTS_SUPPORT_REPORTJOBSUBMIT_H
#define HV_TESTS_SUPPORT_REPORTJOBSUBMIT_H

#include <chrono>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "messages/msgtypes.h"
#include "reports/reputil.h"
#include "scheduler/schedsubmit.h"

namespace hvtest {

/* SubmitReportJob - the report job (a condition job when asked) of the templates, titled, with
 * the option screens given (taken; null leaves the record's own), sent to the schedule manager;
 * the job's id, or 0 when the record cannot be made or the submission is refused */
inline int32_t SubmitReportJob(const std::string& title, const std::vector<std::string>& templates,
                               bool condition = false, ListO* optionScreens = nullptr) {
    JobRecordO* record = nullptr;
    if (RepMakeNewJobRecord(&record, SysLocalMachineName(), condition ? 1 : 0) != 1) {
        ObjRelease(&optionScreens);
        return 0;
    }
    record->title = StrDuplicateIntoPool(title.c_str(), MemGetDefaultPoolId());
    record->description->title = StrDuplicateIntoPool(title.c_str(), MemGetDefaultPoolId());
    ReportJobExtensionO* extension = nullptr;
    ListGetExtensionItem(reinterpret_cast<void**>(&extension), record->extensions,
                         REPORT_JOB_EXTENSION_MAGIC);
    ListO* names = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const std::string& t : templates) {
        ObjStringO* name = ObjStringNew(t.c_str());
        ListAddLastItem(names, name);
        ObjRelease(&name);
    }
    ListO* components = nullptr;
    RepComponentListFromStrings(&components, names);
    ObjRelease(&names);
    ObjRelease(&extension->components);
    extension->components = components;
    if (optionScreens != nullptr) {
        ObjRelease(&extension->optionScreens);
        extension->optionScreens = optionScreens;
    }
    ObjRelease(&extension);
    SchedJobSubmissionExtO* submission = nullptr;
    ObjCreate(&submission, SchedJobSubmissionExtO, SCHED_JOB_SUBMISSION_EXT_MAGIC,
              SCHED_JOB_SUBMISSION_EXT_FORMAT, MemGetDefaultPoolId());
    submission->jobRecord = record;
    MsgAddressO* scheduler = nullptr;
    MsgCreateAddress(&scheduler, SysLocalMachineName(), 5);
    MsgSendObject(scheduler, SCHED_SUBMIT_JOB_MSG, submission);
    ObjRelease(&submission);
    ObjRelease(&scheduler);
    MsgMessageO* m = AwaitMessage(SCHED_SUBMIT_JOB_REPLY_MSG, std::chrono::seconds(120));
    auto* reply = m != nullptr ? static_cast<SchedSubmitJobReplyO*>(m->body) : nullptr;
    const int32_t id = ObjCheckType(reply, SCHED_SUBMIT_JOB_REPLY_MAGIC) && reply->success ? reply->jobId : 0;
    ObjRelease(&m);
    return id;
}

} // namespace hvtest

#endif
