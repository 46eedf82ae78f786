/*
 * repprunnowkit - what the run-now tests share: a report job of named templates submitted to the
 * schedule manager, the run-now request of a job, and a reply written as one line.
 */
#ifndef HV_PLUGINS_REPORT_TESTS_REPPRUNNOWKIT_H
#define HV_PLUGINS_REPORT_TESTS_REPPRUNNOWKIT_H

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
#include "reportjobsubmit.h"
#include "jobs/jobrecord.h"
#include "messages/msgtypes.h"
#include "repprunnow.h"
#include "reports/reputil.h"
#include "scheduler/schedsubmit.h"

namespace runnowkit {

using namespace std::chrono_literals;

inline char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

/* submit - a report job of the templates to the schedule manager; its id, or 0 */
inline int32_t submit(const std::string& title, const std::vector<std::string>& templates) {
    return hvtest::SubmitReportJob(title, templates);
}

/* runRequest - REPP_RUN_JOB_REQUEST of the job, from the GUI on the machine */
inline void* runRequest(int32_t jobId, const char* machine, int32_t outputWanted) {
    ReppRunJobRequestO* body = nullptr;
    ObjCreate(&body, ReppRunJobRequestO, REPP_RUN_JOB_REQUEST_MAGIC, REPP_RUN_JOB_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    body->jobId = jobId;
    body->machine = dup(machine);
    body->outputWanted = outputWanted;
    return body;
}

/* describe - a reply as a line: the run-job reply's fields, or the type and any text */
inline std::string describe(int32_t type, void* body) {
    if (type == REPP_RUN_JOB_REPLY_MSG && ObjCheckType(body, REPP_RUN_JOB_REPLY_MAGIC)) {
        auto* r = static_cast<ReppRunJobReplyO*>(body);
        auto shown = [](const char* t) { return std::string(t != nullptr ? t : ""); };
        return "reply " + std::to_string(r->success) + " " + std::to_string(r->cancelled) + " [" +
               shown(r->error) + "] " + std::to_string(r->html) + " [" + shown(r->directory) + "] [" +
               shown(r->title) + "]";
    }
    const char* text =
        ObjCheckType(body, OBJ_STRING_MAGIC) ? ObjGetString(static_cast<ObjStringO*>(body)) : nullptr;
    return std::to_string(type) + (text != nullptr ? std::string(" ") + text : "");
}

} // namespace runnowkit

#endif
