/*
 * NAME
 *      reppcond - the condition-check job
 *
 * DESCRIPTION
 *      The output directory is made lazily by the first component written and goes at the
 *      end of the job or in the abort handler. Unlike the report job, a condition-met event
 *      that cannot be raised or confirmed only warns, and a report that cannot be stored
 *      fails the job (every component must be in the history).
 */
#include "reppcond.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "auditor/audevent.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plgscreenvalue.h"
#include "reports/repclass.h"
#include "reports/repfields.h"
#include "reports/repoutput.h"
#include "reports/repparams.h"
#include "reports/repprod.h"
#include "reports/repproduced.h"
#include "reports/reptemplate.h"
#include "reports/reputil.h"
#include "reppmake.h"
#include "repphist.h"
#include "reppshared.h"

// Runs a job that produces each component's report, counts its records and treats enough of them
// as the condition being met. RepPConditionCheckJob fills one CondContext, installs the abort
// handlers and starts the component loop, which stores every report before weighing it. In an
// ordinary job a component that meets its condition is output at once; in an all-must-fail job
// output waits until every component has met its own. End-of-job processing then adds the footer,
// raises the event and waits for the auditor, and only after that is the output directory deleted.
// The stored reports go into the job history on success and are deleted on failure.
HV_TRACE_MODULE("REPPCCHK")

namespace {

using PoolText = hv::PoolString;

std::string locale(int32_t id, const char* fallback) {
    // The fallback text goes into the lookup and is also used when the lookup gives null, so
    // callers can join the result without a test.
    const char* text = LocaleGetStaticString(fallback, id);
    return text != nullptr ? text : fallback;
}

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

void logWithText(int32_t id, int32_t level, const UniqueT* session, const char* text, const char* message) {
    hv::ScopedObject<ObjStringO> context(ObjStringNew(orEmpty(text)));
    // The message is passed as an argument to "%s", so a percent sign in it is not read as a
    // format.
    LogMessageWithContext(id, level, session, context.p, "%s", message);
}

/* REPP_COND_CHECK_CONTEXT: one per job, the cookie of its abort handlers; private. */
struct CondContext {
    // "Fail" here means that a component has at least the needed number of records. When set, one
    // component below its number ends the job early, without output or event.
    bool allMustFail = false;
    // True once the directory exists, its field lists are loaded and the header, if there is one,
    // is written. The footer depends on it.
    bool outputStarted = false;
    // Set only together with eventName, so a job without a condition-met event produces no output.
    bool outputEnabled = false;
    bool conditionMet = false;
    // 1 selects HTML for the whole job; it also decides between output.html and output.txt in the
    // event.
    int32_t html = 0;
    std::string eventName;
    // Empty until the first component is output. Both the normal cleanup and the abort handler
    // take a non-empty value to mean there is a directory to delete.
    std::string outputDir;
    std::string reportsDir;
    std::string title;
    // One entry per stored report, in component order. It feeds the deferred output, the history
    // entry and the deletion after a failure.
    hv::ScopedObject<ListO> produced;
    // Title fields for the job's header and footer; reportFields serves the single components.
    // Both are filled at the first output.
    hv::ScopedObject<ListO> jobFields;
    hv::ScopedObject<ListO> reportFields;
    hv::ScopedObject<ListO> classes;
    // The pointers from here on are borrowed from the caller's arguments and are not released
    // here, so those arguments must outlive the context.
    JobInstanceO* task = nullptr;
    ReportJobExtensionO* extension = nullptr;
    // Matched to the components by position; null when the run arguments hold no filters.
    ListO* alternatives = nullptr;
    // The caller's status, kept here so that the abort handler can set and report it.
    int32_t* status = nullptr;
    const UniqueT* session = nullptr;
    ReppMakeReportArgsO* instructions = nullptr;
};

bool optionBoolean(ReportJobExtensionO* extension, int32_t tag) {
    hv::ScopedObject<void> value;
    // A missing extension, a missing option and a value of another type all read as false.
    if (extension == nullptr || !ObjCheckType(extension->optionScreens, LIST_MAGIC) ||
        PlgGetValueByTagFromList(value.out(), static_cast<ListO*>(extension->optionScreens), tag) != 1 ||
        !ObjCheckType(value.p, OBJ_BOOLEAN_MAGIC))
        return false;
    return static_cast<ObjBooleanO*>(value.p)->value != 0;
}

/* RepPOutputConditionComponent - one component's report into the output directory */
int32_t RepPOutputConditionComponent(int32_t* status, const UniqueT* session, RepControlO* control,
                                     CondContext* context, const char* nice) {
    ReppHeadFootContextT job{context->title.c_str(), nullptr};
    // Only the first component comes through here. Later ones add to the same directory, so the
    // header is written once per job.
    if (!context->outputStarted) {
        PoolText dir, file;
        if (RepInitOutputDir(dir.out(), file.out(), context->html, context->title.c_str(), 1) != 1 ||
            dir.p == nullptr) {
            ModuleTrace(1, 0, TRACE_NORMAL, "Cannot init output dir for condition checking output");
            LogMessage(100451, 96, session, "Failed to initialise output directory");
            PlgJobMgrSetStatusLevel(status, 2);
            return 0;
        }
        // Recorded before the field lists and header are tried, so a failure in those steps still
        // leaves the path for cleanup.
        context->outputDir = dir.p;
        if (ListCreateFromPool(context->jobFields.fresh(), REP_FIELD_MAGIC, MemGetDefaultPoolId()) != 1 ||
            ListCreateFromPool(context->reportFields.fresh(), REP_FIELD_MAGIC, MemGetDefaultPoolId()) != 1 ||
            RepLoadTableFields("reppextrajob", context->jobFields.p, 0) != 1 ||
            RepLoadTableFields("reppextrareport", context->reportFields.p, 0) != 1) {
            LogMessage(100450, 96, session, "Failed to load internal header/footer fields");
            PlgJobMgrSetStatusLevel(status, 2);
            return 0;
        }
        // A null or empty header name means no header and is not an error.
        const char* header = context->extension != nullptr ? context->extension->headerName : nullptr;
        if (header != nullptr && *header != '\0' &&
            RepPHeadFootToOutputDir(context->outputDir.c_str(), header, context->reportsDir.c_str(), 0,
                                    context->html, 1, 0, RepPFillTitleField, context->jobFields.p,
                                    &job) != 1) {
            ModuleTrace(2, 0, TRACE_NORMAL, "Cannot output header '%s'", header);
            LogMessage(100449, 96, session, "Failed to output job header");
            PlgJobMgrSetStatusLevel(status, 2);
            return 0;
        }
        context->outputStarted = true;
    }
    ReppHeadFootContextT report{nice, nullptr};
    // Parameters come from the control, not from the context, so this works both for a report just
    // produced and for one rebuilt from disk at the end of the job.
    RepParamsO* params = RepControlGetParams(control);
    hv::ScopedObject<ListO> options;
    RepParamsGetOutputOptions(params, options.out());
    PoolText error;
    // RepPConditionPoll is passed as the progress callback, so an abort can be handled while a
    // long report is written.
    if (RepOutputReport(error.out(), context->outputDir.c_str(), control, RepParamsGetOutputType(params),
                        context->html, options.p, RepPFillTitleField, context->reportFields.p, &report,
                        RepPConditionPoll, nullptr) != 1) {
        LogMessage(100060, 96, session, "%s",
                   (locale(2988, "Failed to output component: ") + orEmpty(error.p)).c_str());
        PlgJobMgrSetStatusLevel(status, 2);
        return 0;
    }
    LogMessage(100060, 48, session, "%s",
               (locale(2986, "Component '") + orEmpty(nice) + locale(2987, "' has been output")).c_str());
    return 1;
}

/* RepPStoreConditionComponent - the produced report stored and listed */
int32_t RepPStoreConditionComponent(RepControlO* control, const char* file, CondContext* context,
                                    const UniqueT* session, int32_t* status) {
    PoolText stored;
    if (RepSerialiseProducedReport(stored.out(), file, control, context->classes.p, 1) != 1 ||
        stored.p == nullptr) {
        LogMessage(100453, 96, session, "Failed to store component on disk");
        PlgJobMgrSetStatusLevel(status, 2);
        return 0;
    }
    LogMessage(100452, 32, session, "Stored component successfully on disk");
    ReppHistoricComponentInfoO* entry = RepPNewHistoricComponent(stored.p);
    // An entry that could not be added to the list is still owned here and has to be released.
    if (entry != nullptr && ListPushLastItem(context->produced.p, &entry) != 1)
        ObjRelease(&entry);
    return 1;
}

/* RepPEvaluateCondition - stores a component and weighs its hits against the needed ones */
int32_t RepPEvaluateCondition(int32_t* goOn, int32_t* status, const UniqueT* session, RepControlO* control,
                              const char* file, const char* nice, CondContext* context) {
    *goOn = 1;
    // Storing comes before weighing, so a component that misses its condition is stored as well.
    // An all-must-fail job also needs the stored copy for its output at the end.
    if (RepPStoreConditionComponent(control, file, context, session, status) != 1)
        return 0;
    int32_t needed = RepParamsGetConditionHits(RepControlGetParams(control));
    // A missing or negative number becomes 1. With 0 left as it is, a report without records would
    // meet its condition, since 0 < 0 is false.
    if (needed <= 0)
        needed = 1;
    const int32_t hits = RepGiveNumRecords(control);
    ModuleTrace(10, 0, TRACE_NORMAL, "Needed hits is %ld", long(needed));
    if (hits < needed) {
        *goOn = context->allMustFail ? 0 : 1;
        return 1;
    }
    LogMessage(100060, 48, session, "%s",
               (std::to_string(hits) + locale(2981, " records of component '") + orEmpty(nice) +
                locale(2982, "' meet the condition criteria"))
                   .c_str());
    ModuleTrace(11, 0, TRACE_NORMAL, "%ld records of component '%s' have failed condition check.", long(hits),
                orEmpty(nice));
    // A later component may still miss its condition, so nothing is output and conditionMet stays
    // false until RepPConditionEndOfJob.
    if (context->allMustFail)
        return 1;
    context->conditionMet = true;
    if (!context->outputEnabled) {
        ModuleTrace(12, 0, TRACE_NORMAL, "Not outputing component - output disabled");
        return 1;
    }
    return RepPOutputConditionComponent(status, session, control, context, nice);
}

/* RepPConditionEndOfJob - the deferred output of an all-must-fail job, the footer, the event */
int32_t RepPConditionEndOfJob(int32_t* status, const UniqueT* session, CondContext* context) {
    bool failed = false;
    // The component loop calls this only if no component ended it early, so in an all-must-fail
    // job every component has met its condition by now.
    if (context->allMustFail && context->outputEnabled) {
        ModuleTrace(20, 0, TRACE_NORMAL,
                    "All components have failed condition in all-must-fail job. Output components now.");
        // The controls of the loop are gone, so each report is rebuilt from its stored form. The
        // first one that fails ends the output and, through the return value, the job.
        for (ListNodeO* node = context->produced.p->first; node != nullptr && !failed; node = node->next) {
            const char* name = static_cast<ReppHistoricComponentInfoO*>(node->item)->name;
            hv::ScopedObject<ReppProducedReportInfoO> info;
            hv::ScopedObject<RepProducedReportO> report;
            if (RepPGetProducedReportInfo(info.out(), name, context->reportsDir.c_str()) != 1) {
                logWithText(100443, 96, session, name, "Failed to de-code serialised report filename");
                PlgJobMgrSetStatusLevel(status, 2);
                failed = true;
            } else if (RepReConstructProducedReport(report.out(), name, 1) != 1 || report.p == nullptr ||
                       report.p->control == nullptr) {
                LogMessage(100442, 96, session, "Failed to reconstruct serialised report");
                PlgJobMgrSetStatusLevel(status, 2);
                failed = true;
            } else if (RepPOutputConditionComponent(status, session, report.p->control, context,
                                                    info.p->niceName) != 1) {
                failed = true;
            }
        }
        // Also reached with no components at all: the loop does nothing, the output directory
        // stays empty, and the event is raised with its text alone.
        context->conditionMet = true;
    }
    const char* footer = context->extension != nullptr ? context->extension->footerName : nullptr;
    ReppHeadFootContextT job{context->title.c_str(), nullptr};
    // Without started output there is nothing to close. A failed footer sets level 1 and the job
    // goes on, whereas a failed header sets level 2 and fails it.
    if (context->outputStarted && footer != nullptr && *footer != '\0' &&
        RepPHeadFootToOutputDir(context->outputDir.c_str(), footer, context->reportsDir.c_str(), 1,
                                context->html, 1, 0, RepPFillTitleField, context->jobFields.p, &job) != 1) {
        ModuleTrace(21, 0, TRACE_NORMAL, "Failed to output footer '%s'", footer);
        LogMessage(100444, 80, session, "Failed to output job footer");
        PlgJobMgrSetStatusLevel(status, 1);
    }
    if (!failed && context->conditionMet && !context->eventName.empty()) {
        const std::string& dir = context->outputDir;
        // The last part of the path: "/a/b/rep7" gives "rep7". A path without a slash is used
        // whole.
        const std::string leaf = dir.find('/') != std::string::npos ? dir.substr(dir.rfind('/') + 1) : dir;
        hv::ScopedObject<AudEventMsgO> file, text;
        hv::ScopedObject<RepProducedReportEventO> event;
        const std::string message =
            locale(2983, "Condition checking job '") + context->title +
            locale(2984, "' has completed successfully and detected that a condition has been met");
        bool raised = false;
        // The && chain stops at the first object that cannot be made. raised then stays false, and
        // this is handled like an event that was not raised.
        if (ObjCreate(file.out(), AudEventMsgO, AUD_EVENT_FILE_MAGIC, AUD_EVENT_FILE_FORMAT,
                      MemGetDefaultPoolId()) == 1 &&
            ObjCreate(event.out(), RepProducedReportEventO, REP_PRODUCED_REPORT_EVENT_MAGIC,
                      REP_PRODUCED_REPORT_EVENT_FORMAT, MemGetDefaultPoolId()) == 1 &&
            AudCreateEventMsg(text.out(), message.c_str()) == 1) {
            file.p->text = StrDuplicateIntoPool(
                (dir + (context->html == 1 ? "/output.html" : "/output.txt")).c_str(), MemGetDefaultPoolId());
            event.p->leaf = StrDuplicateIntoPool(leaf.c_str(), MemGetDefaultPoolId());
            event.p->html = context->html == 1 ? 1 : 0;
            /* An all-must-fail job without components has no output to attach. */
            raised = (dir.empty() ? AudRaiseEventVa(context->eventName.c_str(), "Report Job", 0, 1, nullptr,
                                                    text.p, nullptr)
                                  : AudRaiseEventVa(context->eventName.c_str(), "Report Job", 0, 1, nullptr,
                                                    text.p, file.p, event.p, nullptr)) == 1;
        }
        if (raised) {
            ModuleTrace(22, 0, TRACE_NORMAL, "Raised condition-met event '%s'", context->eventName.c_str());
            logWithText(100445, 48, session, context->eventName.c_str(), "Raised condition-met event");
            /* the auditor's death must end the wait, which has no time limit of its own */
            ProcInformOnDeath(MsgAuditorAddress());
            hv::ScopedObject<MsgMessageO> over;
            // The event names a file in the output directory, and RepPConditionCheckJob deletes
            // that directory soon after this returns. Waiting here keeps the file in place while
            // the auditor works on it.
            if (MsgWaitMessageWithTimeout(over.out(), MsgAuditorAddress(), AUD_EVENT_PROCESSING_OVER_MSG,
                                          nullptr) == 1 &&
                over.p != nullptr) {
                LogMessage(100446, 48, session, "Event processing has completed OK");
            } else {
                LogMessage(100447, 80, session, "Failed to get event processed message.");
                PlgJobMgrSetStatusLevel(status, 1);
            }
        } else {
            ModuleTrace(23, 0, TRACE_NORMAL, "Failed to raise condition-met event '%s'",
                        context->eventName.c_str());
            logWithText(100448, 80, session, context->eventName.c_str(),
                        "Failed to raise condition-met event");
            PlgJobMgrSetStatusLevel(status, 1);
        }
    }
    // Only failed output counts. Trouble with the footer, the event or the wait has set level 1
    // above but still returns 1.
    return failed ? 0 : 1;
}

/* RepPRunConditionComponents - the component loop; 1 when the job succeeded */
int32_t RepPRunConditionComponents(int32_t* status, const UniqueT* session, CondContext* context) {
    ListO* components =
        context->extension != nullptr && ObjCheckType(context->extension->components, LIST_MAGIC)
            ? static_cast<ListO*>(context->extension->components)
            : nullptr;
    // Walks in step with the components. With three components and two alternatives, the third
    // component gets null; surplus alternatives are ignored.
    ListNodeO* alternative = context->alternatives != nullptr ? context->alternatives->first : nullptr;
    bool stopped = false, ended = false;
    for (ListNodeO* node = components != nullptr ? components->first : nullptr; node != nullptr && !stopped;
         node = node->next, alternative = alternative != nullptr ? alternative->next : nullptr) {
        auto* component = static_cast<ReppJobComponentO*>(node->item);
        // A wrong item leaves info null, which makes file null and ends in the "Failed to load
        // component" branch below.
        ReppTemplateInfoO* info = ObjCheckType(component, REPP_JOB_COMPONENT_MAGIC) &&
                                          ObjCheckType(component->info, REPP_TEMPLATE_INFO_MAGIC)
                                      ? component->info
                                      : nullptr;
        const char* nice = info != nullptr ? orEmpty(info->niceName) : "";
        const char* file = info != nullptr ? info->name : nullptr;
        ModuleTrace(30, 0, TRACE_NORMAL, "Time to run condition component '%s' (disk name '%s')", nice,
                    orEmpty(file));
        logWithText(100432, 48, session, nice, "Start a new condition job component");
        PoolText path;
        hv::ScopedObject<RepTemplateO> tmpl;
        // The name must be a single leaf: null, empty, "..", or anything with a slash is refused
        // before a path below "templates" is built from it.
        if (file == nullptr || *file == '\0' || std::strchr(file, '/') != nullptr ||
            std::strcmp(file, "..") == 0 ||
            RepPathBuild(path.out(), "templates", file, (char*)nullptr) != 1 ||
            RepTemplateAlloc(path.p, tmpl.out()) != 1) {
            LogMessage(100437, 96, session, "Failed to load component");
            stopped = true;
            break;
        }
        hv::ScopedObject<RepParamsO> params;
        if (RepMakeParamsFromTemplate(params.out(), tmpl.p) != 1 || params.p == nullptr) {
            LogMessage(100436, 96, session, "Failed to make condition check parameters");
            stopped = true;
            break;
        }
        // The options change the parameters, so they have to be applied before the control is made
        // from them.
        RepPApplyComponentOptions(params.p, status, context->instructions,
                                  alternative != nullptr ? alternative->item : nullptr, session);
        hv::ScopedObject<RepControlO> control(RepControlAlloc(params.p));
        if (control.p == nullptr) {
            LogMessage(100435, 96, session, "Failed to initialise reports system from parameters");
            stopped = true;
            break;
        }
        PoolText error;
        // This step can run long, and the poll callback is what lets an abort message be handled
        // during it.
        if (RepControlProduceReport(error.out(), control.p, 1, RepPConditionPoll, nullptr) != 1) {
            LogMessage(100060, 112, session, "%s",
                       (locale(2980, "Failed when producing report: ") + orEmpty(error.p)).c_str());
            stopped = true;
            break;
        }
        // The name taken from the template is preferred; the component's own name is used only if
        // this gives null.
        PoolText niceName(RepGetTemplateNiceName(tmpl.p, file));
        int32_t goOn = 1;
        if (RepPEvaluateCondition(&goOn, status, session, control.p, file,
                                  niceName.p != nullptr ? niceName.p : nice, context) != 1) {
            stopped = true;
            break;
        }
        // An early end is a success. It skips end-of-job processing, so there is no output and no
        // event, but the reports stored so far still go into the history.
        if (goOn == 0) {
            LogMessage(100434, 48, session,
                       "Component did not meet its condition. Can stop the job now as it is an "
                       "all-components-must-meet-condition job");
            ended = true;
            break;
        }
    }
    // stopped means an error and ended means an unmet condition; only a loop with neither goes on
    // to end-of-job processing.
    bool success = !stopped;
    if (success && !ended) {
        LogMessage(100438, 48, session,
                   "All components in the condition check are now processed. Doing end of job processing.");
        if (RepPConditionEndOfJob(status, session, context) == 1) {
            LogMessage(100439, 48, session, "End of job processing OK");
        } else {
            LogMessage(100440, 96, session, "Failed during end of job processing");
            success = false;
        }
    }
    if (!success) {
        PlgJobMgrSetStatusLevel(status, 2);
        ModuleTrace(31, 0, TRACE_NORMAL, "Job has failed - delete %ld serialized reports",
                    long(context->produced.p->count));
        // A failed job gets no history entry, so the reports it stored are removed here and not
        // left without one.
        RepPDeleteProducedReports(context->produced.p);
        return 0;
    }
    JobInstanceO* task = context->task;
    RepPAddJobHistoryEntry(context->title.c_str(), context->produced.p,
                           context->extension != nullptr ? context->extension->headerName : nullptr,
                           context->extension != nullptr ? context->extension->footerName : nullptr,
                           task->jobId, task->instance, task->phase & 0xffffff, 1);
    return 1;
}

// Points to the running job's context, which is a local of RepPConditionCheckJob. It is set only
// while the handlers are installed and must be cleared before that function returns.
CondContext* gCond = nullptr;

} // namespace

extern "C" {

/* RepPConditionPoll - lets an abort or kill run its handler during a long report */
void RepPConditionPoll(void*, int32_t) {
    // Handlers run inside this call, so a report in progress may not come back from it: the abort
    // handler ends the process.
    MsgWaitPoll();
}

/* RepPConditionAbortHandler - JMGR_ABORT_JOB_MSG and PMGR_KILL_YOURSELF_MSG end the check */
int32_t RepPConditionAbortHandler(MsgMessageO* message, void* cookie) {
    /* the wait loop takes only objects as cookies: the job is the one running */
    auto* context = cookie != nullptr ? static_cast<CondContext*>(cookie) : gCond;
    // With no job running the message is left to other handlers.
    if (context == nullptr)
        return eMsgWaitResultNotHandled;
    ModuleTrace(40, 0, TRACE_ALWAYS, "Entering condition check abort handler");
    // The process leaves through _exit, which runs no destructors and never returns to the cleanup
    // in RepPConditionCheckJob, so the directory has to be deleted here.
    if (!context->outputDir.empty())
        RepDeleteOutputReport(context->outputDir.c_str());
    // An abort gives level 3; the kill message, the only other type registered, gives level 2.
    if (message->type == JMGR_ABORT_JOB_MSG) {
        LogMessage(100454, 96, context->session, "Condition check aborted");
        PlgJobMgrSetStatusLevel(context->status, 3);
    } else {
        LogMessage(100455, 96, context->session, "Condition check killed");
        PlgJobMgrSetStatusLevel(context->status, 2);
    }
    // Completion is reported while the job manager is still connected, so this has to come before
    // the disconnect.
    PlgJobMgrCompleted(*context->status, 5);
    PlgJobMgrDisconnect();
    ProcCleanup(0);
    _exit(0);
}

/* RepPConditionCheckJob - runs one condition-check job */
void RepPConditionCheckJob(MsgAddressO*, JobInstanceO* task, int32_t* status,
                           ReppMakeReportArgsO* instructions) {
    // Lives on the stack for the whole job; the scoped lists in it are released on every return.
    CondContext context;
    context.task = task;
    context.status = status;
    context.instructions = instructions;
    context.session = RepPJobSession(task);
    context.title = orEmpty(instructions->title);
    auto* extension = static_cast<ReportJobExtensionO*>(instructions->extension);
    // An extension of the wrong type is treated as none, which leaves the job without components,
    // options, header or footer.
    context.extension = ObjCheckType(extension, REPORT_JOB_EXTENSION_MAGIC) ? extension : nullptr;
    bool success = false;
    PoolText reports;
    ListO* components =
        context.extension != nullptr && ObjCheckType(context.extension->components, LIST_MAGIC)
            ? static_cast<ListO*>(context.extension->components)
            : nullptr;
    if (RepGetReportsDir(reports.out()) != 1) {
        LogMessage(100429, 96, context.session, "Cannot get configured reportsdirectory");
        // Success is 0 here, unlike the calls around it, which return 1.
        PlgJobMgrSetStatusLevel(status, 2);
    } else if (RepGetAvailClasses(context.classes.out()) != 0) {
        LogMessage(100428, 96, context.session, "Failed to get list of available classes");
        PlgJobMgrSetStatusLevel(status, 2);
    } else if (RepPComponentsNeedHTML(&context.html, components) != 1) {
        LogMessage(100427, 96, context.session, "Cannot work out of components need HTML output");
        PlgJobMgrSetStatusLevel(status, 2);
    } else if (ListCreateFromPool(context.produced.out(), REPP_HISTORIC_COMPONENT_INFO_MAGIC,
                                  MemGetDefaultPoolId()) == 1) {
        context.reportsDir = reports.p;
        auto* run = static_cast<ReppRunJobArgsO*>(instructions->runArgs);
        if (ObjCheckType(run, REPP_RUN_JOB_ARGS_MAGIC) && ObjCheckType(run->filters, LIST_MAGIC))
            context.alternatives = run->filters;
        context.allMustFail = optionBoolean(context.extension, 40);
        int32_t found = 0;
        PoolText event(RepPOptionString(instructions, 38, &found));
        // Option 38 names the condition-met event. Its presence alone switches output on; without
        // it, conditions are still checked and reports stored.
        if (event.p != nullptr) {
            context.eventName = event.p;
            context.outputEnabled = true;
        }
        ModuleTrace(50, 0, TRACE_NORMAL, "Output from condition job enabled = %s, in HTML = %s",
                    context.outputEnabled ? "TRUE" : "FALSE", context.html == 1 ? "TRUE" : "FALSE");
        // Set before the handlers are added, since they are registered with a null cookie and find
        // the job only through this pointer.
        gCond = &context;
        MsgWaitAddHandler(JMGR_ABORT_JOB_MSG, RepPConditionAbortHandler, nullptr);
        MsgWaitAddHandler(PMGR_KILL_YOURSELF_MSG, RepPConditionAbortHandler, nullptr);
        success = RepPRunConditionComponents(status, context.session, &context) == 1;
        // Runs after success and failure alike, since the directory is only needed until the event
        // is processed. A failed deletion sets level 1 and leaves success as it was.
        if (!context.outputDir.empty() && RepDeleteOutputReport(context.outputDir.c_str()) != 1) {
            LogMessage(100426, 80, context.session, "Failed to cleanup report output directory");
            PlgJobMgrSetStatusLevel(status, 1);
        }
        // The handlers go before gCond is cleared and the context leaves scope, so no later
        // message reaches a finished job.
        MsgWaitRemoveHandler(JMGR_ABORT_JOB_MSG, RepPConditionAbortHandler, nullptr);
        MsgWaitRemoveHandler(PMGR_KILL_YOURSELF_MSG, RepPConditionAbortHandler, nullptr);
        gCond = nullptr;
    }
    // Everything below is for failed jobs, including those that failed in the setup steps before
    // any component ran.
    if (success)
        return;
    int32_t found = 0;
    // Option 37 names the failure event and is separate from the condition-met event in option 38,
    // so a job may have either, both or neither.
    PoolText name(RepPOptionString(instructions, 37, &found));
    if (name.p == nullptr) {
        ModuleTrace(51, 0, TRACE_NORMAL, "No failure event - wont raise one");
        return;
    }
    const std::string text =
        locale(2977, "Failed when running condition checking job '") + context.title + locale(2978, "'");
    // Unlike the condition-met event, this one carries only text and is not waited for, as no
    // output file goes with it.
    if (AudRaiseEventWithMsg(name.p, "Report Job", text.c_str()) == 1) {
        logWithText(100430, 80, context.session, name.p, "Raised failure event");
    } else {
        LogMessage(100431, 80, context.session, "Failed to raise failure event");
        PlgJobMgrSetStatusLevel(status, 1);
    }
}

} // extern "C"
