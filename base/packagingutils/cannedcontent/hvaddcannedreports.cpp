/*
 * NAME
 *      hvaddcannedreports - turns the canned report definitions of a server into report and
 *      condition-check jobs of its scheduler
 *
 * SYNOPSIS
 *      hvaddcannedreports [INSTANCE]
 *
 * DESCRIPTION
 *      Listed in application.cfg as [AddCannedReports]. Each stanza of etc/cannedreports of
 *      the category "Report" or "Condition Check" with a title and the keys "header",
 *      "footer" and "components" becomes a REPP_CANNED_REPORT; the local "Reports Producer"
 *      makes their job records (a task of interface 24, answered by 2948), and each record
 *      is submitted to the scheduler through a command-line session (code 18). A submitted
 *      report's stanza leaves the source, so a later start submits only what is left; the
 *      application.cfg stanza goes once the source has no stanza.
 *
 * DIAGNOSTICS
 *      Log messages 100060 (submitted, refused) and 100409 to 100414; exit status 0.
 */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "cli/clisession.h"
#include "core/cfg.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/procapi.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "messages/msgcli.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "scheduler/schedstart.h"

#include "cannedcommon.h"

// One pass turns stanzas into canned reports, has another process make job records of them, and
// sends those records one at a time over a single channel. The source file is the shared state: a
// stored job has its stanza cut out, and the final reread counts what remains. That count, not the
// replies, decides whether main drops the application.cfg entry. Job making must come before the
// session is opened, because with no jobs the pass ends without one.
HV_TRACE_MODULE("ADDCNREP")

namespace {

enum { kClassBackground = 16, kClassWarning = 80, kClassError = 96 };
constexpr int32_t kSubmitJob = 18;
constexpr int32_t kMakeCannedJobs = 24;
// The job type that submit maps back to the stanza category "Report"; another type is taken as
// "Condition Check".
constexpr int32_t kReportJobType = 3;

// A path that cannot be built comes back as an empty string, so callers can use c_str() without a
// null check.
std::string sourcePath() {
    hv::PoolString path(PathHomeBuild("etc", "cannedreports", static_cast<const char*>(nullptr)));
    return path.p != nullptr ? path.p : "";
}

/* sourceStanzas - the stanzas of etc/cannedreports; false when it cannot be read */
bool sourceStanzas(ListO** out) {
    StnzFileO* cursor = nullptr;
    if (!StnzOpenFile(&cursor, sourcePath().c_str(), STNZ_FILE_MODE_READ))
        return false;
    // The result is kept until the cursor is closed, so the file is closed whether or not the list
    // loaded.
    bool ok = StnzFileLoadStanzaList(out, cursor) == 1;
    StnzCloseFile(&cursor);
    return ok;
}

// A missing key and a key with no text both come back empty, which lets cannedReport reject the
// two with one test.
std::string value(const StnzT* stanza, const char* key) {
    hv::PoolString text;
    StnzGetString(stanza, key, "", &text.p);
    return text.p != nullptr ? text.p : "";
}

// The object outlives the std::string locals it is filled from, so its fields need pool copies
// rather than pointers into them.
char* copy(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

/* cannedReport - the stanza as a REPP_CANNED_REPORT, or null when it is skipped */
ReppCannedReportO* cannedReport(const StnzT* stanza) {
    // Category matching ignores case, and a stanza without a category matches neither kind and is
    // skipped.
    const char* category = stanza->category != nullptr ? stanza->category : "";
    bool report = strcasecmp(category, "Report") == 0, check = strcasecmp(category, "Condition Check") == 0;
    const std::string header = value(stanza, "header"), footer = value(stanza, "footer");
    hv::ScopedObject<ListO> components;
    StnzGetValueList(stanza, "components", components.out());
    // Each part is required. [Report:Media Usage] with header=Default, footer=Default and
    // components=media passes; without its footer line it would be skipped and would stay in the
    // source.
    if ((!report && !check) || stanza->title == nullptr || *stanza->title == '\0' || header.empty() ||
        footer.empty() || components.p == nullptr || components.p->count == 0) {
        ModuleTrace(1, 0, TRACE_NORMAL, "Skipping canned report '%s'", stanza->title ? stanza->title : "");
        return nullptr;
    }
    ReppCannedReportO* canned = nullptr;
    if (!ObjCreate(&canned, ReppCannedReportO, REPP_CANNED_REPORT_MAGIC, REPP_CANNED_REPORT_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    canned->name = copy(stanza->title);
    canned->conditionCheck = check ? 1 : 0;
    canned->header = copy(header.c_str());
    canned->footer = copy(footer.c_str());
    canned->templates = components.p;
    // The list now belongs to the canned report. Clearing the wrapper's pointer keeps it from
    // releasing the same list when this function returns.
    components.p = nullptr;
    return canned;
}

/* makeJobs - the job records the reports plug-in makes of the canned reports; false on failure */
bool makeJobs(ListO* canned, ListO** jobs) {
    hv::ScopedObject<ProcAddressO> address;
    int32_t taskId = 0;
    // The call fills in taskId, which is later the means of telling this task's answer from
    // answers to other tasks.
    if (!ProcCreateAddress(address.out(), SysLocalMachineName(), "Reports Producer", kMakeCannedJobs) ||
        !ProcGiveServiceATaskWithID(&taskId, address.p, nullptr, nullptr, 0, canned)) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to give the Reports Producer its task");
        return false;
    }
    bool started = false;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    // Answers with another task id are read and passed over. The limit is set once before the
    // loop, so they do not start a new 60 seconds. A timeout, an empty reply or a refusal of this
    // task leaves started false.
    while (!started) {
        hv::ScopedObject<MsgMessageO> reply;
        if (MsgWaitMessageWithTimeout(reply.out(), nullptr, PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, limit) !=
                1 ||
            reply.p == nullptr)
            break;
        auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(reply.p->body);
        if (ObjCheckType(answer, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC) && answer->taskId == taskId) {
            if (!answer->success)
                break;
            started = true;
        }
    }
    ObjRelease(&limit);
    if (!started) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "The Reports Producer did not take its task");
        return false;
    }
    hv::ScopedObject<MsgMessageO> results;
    // The first answer says just that the task was taken. The job records arrive in a second
    // message, which gets its own wait of 300 seconds.
    if (!CannedAwaitReply(results.out(), nullptr, REPP_MAKE_CANNED_JOBS_RESULTS_MSG, 300)) {
        ModuleTrace(4, 1, TRACE_ALWAYS, "No canned jobs from the Reports Producer");
        return false;
    }
    auto* made = static_cast<ReppMakeCannedJobsResultsO*>(results.p->body);
    if (!ObjCheckType(made, REPP_MAKE_CANNED_JOBS_RESULTS_MAGIC) || !made->success) {
        ModuleTrace(5, 1, TRACE_ALWAYS, "The Reports Producer failed to make the canned jobs");
        return false;
    }
    *jobs = made->jobs;
    // The list is part of the reply, which is released on return, so the caller needs a reference
    // of its own. A null list still counts as success and means there are no jobs.
    if (*jobs != nullptr)
        ObjIncRefCount(*jobs);
    return true;
}

/* submitted - the outcome of one code-18 request; 1 stored, 0 refused, -1 the session failed */
int submit(MsgAddressO* channel, JobRecordO* job, bool interactive) {
    hv::ScopedObject<CliRequestO> request;
    SchedJobSubmissionExtO* submission = nullptr;
    if (!ObjCreate(request.out(), CliRequestO, CLI_REQUEST_MAGIC, CLI_REQUEST_FORMAT,
                   MemGetDefaultPoolId()) ||
        !ObjCreate(&submission, SchedJobSubmissionExtO, SCHED_JOB_SUBMISSION_EXT_MAGIC,
                   SCHED_JOB_SUBMISSION_EXT_FORMAT, MemGetDefaultPoolId()))
        return -1;
    submission->storeOnly = 1;
    // The caller's list goes on holding the job, so the submission takes a further reference
    // before it stores the pointer.
    ObjIncRefCount(job);
    submission->jobRecord = job;
    submission->flag = 1;
    // From here the request owns the submission, and releasing the request is enough to clean up
    // both.
    request.p->request = submission;
    request.p->code = kSubmitJob;
    hv::ScopedObject<MsgMessageO> reply;
    // A failed send and a missing reply within 600 seconds are treated alike: -1 tells submitAll
    // to stop, since the remaining jobs would use the same channel.
    if (!MsgSendObject(channel, SCHED_CLI_REQUEST_MSG, request.p) ||
        !CannedAwaitReply(reply.out(), channel, SCHED_CLI_REPLY_MSG, 600)) {
        fputs("Failed to complete initialization of CLI session\n", stderr);
        LogMessage(100411, kClassError, nullptr,
                   "Failed to initialize CLI session when adding canned reports");
        return -1;
    }
    auto* answer = static_cast<CliReplyO*>(reply.p->body);
    if (!ObjCheckType(answer, CLI_REPLY_MAGIC)) {
        fputs("Internal error - bad scheduler reply object\n", stderr);
        LogMessage(100410, kClassError, nullptr, "Bad Scheduler reply when adding canned reports");
        return -1;
    }
    const char* title = job->title != nullptr ? job->title : "";
    // A refusal concerns this job alone. The stanza is left in the source and 0 lets the loop go
    // on to the next job.
    if (!answer->success) {
        const char* text = answer->text != nullptr ? ObjGetString(answer->text) : nullptr;
        fprintf(stderr, "Failed to submit canned report '%s'\n", title);
        hv::PoolString failed(LocaleGetString("Failed to submit canned report '", 2485));
        hv::PoolString error(LocaleGetString("'. Error: '", 2486));
        // The text is joined from two translated pieces around the title. With the default
        // wording, Media Usage gives: Failed to submit canned report 'Media Usage'. Error: '...',
        // the last quote coming from the format.
        LogMessage(100060, kClassError, nullptr, "%s%s%s%s'", failed.p, title, error.p,
                   text != nullptr ? text : "");
        return 0;
    }
    if (interactive)
        printf("Submitted canned report '%s'\n", title);
    hv::PoolString done(LocaleGetString("Submitted canned report '", 2484));
    LogMessage(100060, kClassBackground, nullptr, "%s%s'", done.p, title);
    // The stanza is found again by category and title, so both must match the source. A job of
    // type 3 titled Media Usage removes [Report:Media Usage].
    const char* category = job->type == kReportJobType ? "Report" : "Condition Check";
    // The job is already stored, so a failed removal is a warning and the result stays 1. The
    // stanza left behind makes pass return false.
    if (StnzRemoveStanzaFromFile(category, title, sourcePath().c_str()) != 1) {
        fputs("Warning - failed ro remove succesfully added canned report from source file\n", stderr);
        LogMessage(100409, kClassWarning, nullptr,
                   "Failed to remove succesfully added canned report from source file");
    }
    return 1;
}

/* submitAll - every job through one session */
void submitAll(ListO* jobs, bool interactive) {
    if (interactive)
        printf("Found %ld canned reports\n", long(jobs->count));
    // Flushing here puts the count ahead of error lines written to stderr when both streams go to
    // one place.
    fflush(stdout);
    MsgAddressO* channel = nullptr;
    char* error = nullptr;
    if (CliInitSession(&channel, &error, SysLocalMachineName(), eCliSessionScheduler) != 1) {
        LogMessage(
            100412, kClassError, nullptr,
            "Failed to initialize CLI session with Scheduler when adding canned reports. Does user have "
            "the required privileges?");
        if (error != nullptr && *error != '\0')
            fprintf(stderr, "Failed to initialize CLI session with Scheduler - %s\n", error);
        else
            fputs("Failed to initialize CLI session with Scheduler\nDoes user have required privileges?\n",
                  stderr);
    } else {
        // List items that are not job records are passed over. A result of 0 continues the loop
        // and -1 ends it.
        for (ListNodeO* n = jobs->first; n != nullptr; n = n->next)
            if (ObjCheckType(n->item, JOB_RECORD_MAGIC) &&
                submit(channel, static_cast<JobRecordO*>(n->item), interactive) < 0)
                break;
    }
    fflush(stdout);
    // The channel and the error text are tested separately because a failed start of the session
    // also reaches this point.
    if (channel != nullptr)
        MsgChannelClose(&channel);
    if (error != nullptr)
        MemFree(&error);
}

/* pass - one run over the source; true when the application entry may go */
bool pass(bool interactive) {
    hv::ScopedObject<ListO> stanzas;
    if (!sourceStanzas(stanzas.out())) {
        ModuleTrace(6, 0, TRACE_NORMAL, "No canned reports source");
        return false;
    }
    hv::ScopedObject<ListO> canned(ListNewFromPool(REPP_CANNED_REPORT_MAGIC, MemGetDefaultPoolId()));
    if (canned.p == nullptr)
        return false;
    for (ListNodeO* n = stanzas.p != nullptr ? stanzas.p->first : nullptr; n != nullptr; n = n->next) {
        auto* item = static_cast<ObjStanzaO*>(n->item);
        hv::ScopedObject<ReppCannedReportO> report(
            item != nullptr && item->stanza != nullptr ? cannedReport(item->stanza) : nullptr);
        if (report.p != nullptr)
            ListAddLastItem(canned.p, report.p);
    }
    hv::ScopedObject<ListO> jobs;
    // With no usable stanza the producer is not asked at all; jobs stays null and the next test
    // ends the pass.
    if (canned.p->count > 0 && !makeJobs(canned.p, jobs.out()))
        return false;
    // This returns true without rereading the source, so the application entry goes even if
    // skipped stanzas are still there.
    if (jobs.p == nullptr || jobs.p->count == 0) {
        LogMessage(100414, kClassBackground, nullptr, "No canned reports to add");
        return true;
    }
    submitAll(jobs.p, interactive);
    hv::ScopedObject<ListO> left;
    // Rereading catches refused jobs, skipped stanzas and failed removals in one test. If one of
    // two reports is refused, one stanza is left and the entry stays for another run.
    if (!sourceStanzas(left.out())) {
        LogMessage(100413, kClassWarning, nullptr,
                   "Failed to read source file to check if all canned reports are added");
        return false;
    }
    return left.p == nullptr || left.p->count == 0;
}

} // namespace

int main(int argc, char** argv) {
    CannedTool tool;
    if (!CannedStart(&tool, argc, argv, "hvaddcannedreports", "hvaddcannedreports.log"))
        return 0;
    // The order of the condition matters: the entry is removed after the pass has returned true,
    // and a false result leaves application.cfg untouched.
    if (pass(tool.interactive) && !CfgRemoveStanza(nullptr, "AddCannedReports", "application.cfg"))
        ModuleTrace(7, 1, TRACE_ALWAYS, "Failed to remove application.cfg stanza 'AddCannedReports'");
    fflush(stdout);
    ProcCleanup(0);
    return 0;
}
