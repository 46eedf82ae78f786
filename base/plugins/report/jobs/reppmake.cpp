/*
 * NAME
 *      reppmake - the report job
 *
 * DESCRIPTION
 *      The status level only rises. Every stop of the component loop fails the job (2) and
 *      deletes the produced reports made so far; a report that cannot be stored only warns
 *      (1) and stays out of the history record. A completion event that cannot be raised, or
 *      whose processing cannot be waited for, makes the job unsuccessful (so its output goes
 *      and its failure event is raised) while its status shows only warnings.
 *
 *      The abort handler runs from any wait of the job and from the reports library's poll;
 *      it never returns to the job.
 */
#include "reppmake.h"

#include <strings.h>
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
#include "repphist.h"
#include "reppshared.h"

// Runs one report job from start to finish. RepPMakeReportJob fills a context on its stack,
// publishes it through gJob and installs the abort handlers, then settles the completion event,
// whose presence decides whether an output directory is needed at all. RepPProduceJobReports
// writes the header, hands the components to RepPRunComponents, records the history and writes the
// footer. RepPRaiseCompletionEvent then passes the output on, and only after it returns may the
// directory go. Return values of 1 mean success and steer the flow, while the job's visible result
// gathers separately in the shared status pointer.
HV_TRACE_MODULE("REPPMAKE")

namespace {

using PoolText = hv::PoolString;

// Falls back to the built-in text when the lookup gives null, and returns a std::string so that
// callers can append names and error texts to it directly.
std::string locale(int32_t id, const char* fallback) {
    const char* text = LocaleGetStaticString(fallback, id);
    return text != nullptr ? text : fallback;
}

// Needed wherever a text that may be null goes into a std::string or a %s, since neither accepts a
// null pointer.
const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// The extension is an untyped pointer, so its type is checked before use. Null means absent or of
// another type, and callers must handle it.
ReportJobExtensionO* extensionOf(ReppMakeReportArgsO* instructions) {
    auto* extension = static_cast<ReportJobExtensionO*>(instructions->extension);
    return ObjCheckType(extension, REPORT_JOB_EXTENSION_MAGIC) ? extension : nullptr;
}

// Null for a job that carries no run-now arguments; callers then use the job's own options.
ReppRunJobArgsO* runArgsOf(ReppMakeReportArgsO* instructions) {
    auto* run = static_cast<ReppRunJobArgsO*>(instructions->runArgs);
    return ObjCheckType(run, REPP_RUN_JOB_ARGS_MAGIC) ? run : nullptr;
}

// Null when the extension or its list is missing. RepPRunComponents treats a null list as empty:
// its loop makes no rounds.
ListO* componentsOf(ReppMakeReportArgsO* instructions) {
    ReportJobExtensionO* extension = extensionOf(instructions);
    auto* list = extension != nullptr ? static_cast<ListO*>(extension->components) : nullptr;
    return ObjCheckType(list, LIST_MAGIC) ? list : nullptr;
}

/* logWithText - a log message whose context object is a text */
void logWithText(int32_t id, int32_t level, const UniqueT* session, const char* text, const char* message) {
    // The context object has to live until the log call below has used it; the scoped holder keeps
    // it for the rest of the function.
    hv::ScopedObject<ObjStringO> context(ObjStringNew(orEmpty(text)));
    LogMessageWithContext(id, level, session, context.p, "%s", message);
}

// Points at a local variable of RepPMakeReportJob and owns nothing. It is valid only between the
// two assignments there, so this process can run one such job at a time.
ReppMakeReportContextT* gJob = nullptr; /* the running job, for the abort handler */

} // namespace

extern "C" {

/* RepPJobSession - the session id of a job instance, the context of its log messages */
const UniqueT* RepPJobSession(JobInstanceO* task) {
    // A null result is passed on as the session of the log calls, so a job without a usable
    // session id still runs.
    if (!ObjCheckType(task, JOB_INSTANCE_MAGIC) || !ObjCheckType(task->sessionId, OBJ_UNIQUE_MAGIC))
        return nullptr;
    // This is not a copy: the pointer leads into data of the job instance, which must outlive its
    // use.
    return reinterpret_cast<const UniqueT*>(static_cast<ObjUniqueO*>(task->sessionId)->id);
}

/* RepPOptionString - a string option of the job's screens */
char* RepPOptionString(ReppMakeReportArgsO* instructions, int32_t tag, int32_t* found) {
    // Callers can tell three outcomes apart. A missing tag gives found 0 and null; a tag that
    // holds an empty text or something other than a string gives found 1 and null; a tag with text
    // gives found 1 and a new pool string. RepPMakeReportJob warns only about the first.
    ReportJobExtensionO* extension = extensionOf(instructions);
    hv::ScopedObject<void> value;
    *found = 0;
    if (extension == nullptr || !ObjCheckType(extension->optionScreens, LIST_MAGIC) ||
        PlgGetValueByTagFromList(value.out(), static_cast<ListO*>(extension->optionScreens), tag) != 1)
        return nullptr;
    *found = 1;
    // The text is read out of value, whose scope ends with this function, so the caller gets a
    // copy of its own.
    const char* text = ObjCheckType(value.p, OBJ_STRING_MAGIC) ? ObjGetString(value.p) : nullptr;
    return text != nullptr && *text != '\0' ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

/* RepPApplyComponentOptions - keep-filtered (tag 39) and the run-now filter overrides */
void RepPApplyComponentOptions(void* params, int32_t* status, ReppMakeReportArgsO* instructions,
                               void* alternative, const UniqueT* session) {
    auto* set = static_cast<RepParamsO*>(params);
    ReportJobExtensionO* extension = extensionOf(instructions);
    hv::ScopedObject<void> value;
    // Stays 0 if the option cannot be read, so such a job still runs, without keeping filtered
    // records and with a warning status.
    int32_t keep = 0;
    if (extension == nullptr || !ObjCheckType(extension->optionScreens, LIST_MAGIC) ||
        PlgGetValueByTagFromList(value.out(), static_cast<ListO*>(extension->optionScreens), 39) != 1 ||
        !ObjCheckType(value.p, OBJ_BOOLEAN_MAGIC)) {
        LogMessage(100433, 80, session, "Failed to get keep-filtered-records option");
        PlgJobMgrSetStatusLevel(status, 1);
    } else {
        keep = static_cast<ObjBooleanO*>(value.p)->value != 0 ? 1 : 0;
    }
    // Set on both paths, so the parameters hold a definite 0 or 1 whatever the template said.
    RepParamsSetKeepFiltered(set, keep);
    // The item is null when the run-now request gave no filters for this component; the template's
    // own filters then stay as they are.
    auto* filters = static_cast<ReppAlternativeFiltersO*>(alternative);
    if (!ObjCheckType(filters, REPP_ALTERNATIVE_FILTERS_MAGIC))
        return;
    // The three overrides work independently, and an empty text counts as no override. With
    // include "A", exclude "" and a null condition, only the include filter changes; a request
    // therefore cannot clear a template's filter this way.
    if (filters->include != nullptr && *filters->include != '\0')
        RepParamsSetInclude(set, filters->include);
    if (filters->exclude != nullptr && *filters->exclude != '\0')
        RepParamsSetExclude(set, filters->exclude);
    if (filters->condition != nullptr && *filters->condition != '\0')
        RepParamsSetCondition(set, filters->condition);
}

/* RepPPoll - lets an abort or kill that arrived during a long report run its handler */
void RepPPoll(void*, int32_t) {
    // Both callback arguments are ignored. If an abort or kill message is waiting, control does
    // not come back here, because the handler ends the process; otherwise the report carries on.
    MsgWaitPoll();
}

/* RepPMakeReportAbortHandler - JMGR_ABORT_JOB_MSG and PMGR_KILL_YOURSELF_MSG end the job */
int32_t RepPMakeReportAbortHandler(MsgMessageO* message, void* cookie) {
    /* the wait loop takes only objects as cookies: the job is the one running */
    auto* context = cookie != nullptr ? static_cast<ReppMakeReportContextT*>(cookie) : gJob;
    // Without a cookie or a running job there is nothing to clean up or report on, so the message
    // is left to others.
    if (context == nullptr)
        return eMsgWaitResultNotHandled;
    ModuleTrace(1, 0, TRACE_ALWAYS, "Entering make-report abort handler");
    // Must happen here, because the process exits below and the normal cleanup in
    // RepPMakeReportJob is never reached. The field is null while no directory exists.
    if (context->outputDir != nullptr)
        RepDeleteOutputReport(context->outputDir);
    // The handler is installed for two message types, so anything that is not an abort is taken as
    // a kill.
    if (message->type == JMGR_ABORT_JOB_MSG) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "Got JMGR_ABORT_JOB_MSG");
        LogMessage(100469, 96, context->session, "Report Aborted");
        PlgJobMgrSetStatusLevel(context->status, 3);
    } else {
        ModuleTrace(3, 0, TRACE_ALWAYS, "Got PMGR_KILL_YOURSELF_MSG");
        LogMessage(100470, 96, context->session, "Report Killed");
        PlgJobMgrSetStatusLevel(context->status, 2);
    }
    // The status is read only now, after it was raised above, and has to be sent before the
    // connection to the job manager is closed.
    PlgJobMgrCompleted(*context->status, 5);
    PlgJobMgrDisconnect();
    // The process ends through _exit, which runs no destructors and no atexit handlers, so any
    // cleanup that matters must be done by this point.
    ProcCleanup(0);
    _exit(0);
}

/* RepPPreComponentLoopOutput - the output directory and the job header */
int32_t RepPPreComponentLoopOutput(char** directory, char** name, int32_t html, const char* title,
                                   const char* header, const char* reportsDir, ListO* fields, void* headFoot,
                                   int32_t* status, const UniqueT* session) {
    // Scoped copies: the early returns below leave the caller's directory and name untouched.
    PoolText dir, file;
    if (RepInitOutputDir(dir.out(), file.out(), html, orEmpty(title), 1) != 1 || dir.p == nullptr) {
        LogMessage(100451, 96, session, "Failed to initialise output directory");
        PlgJobMgrSetStatusLevel(status, 2);
        return 0;
    }
    /* Until the caller has it, the abort handler must still find the directory. */
    if (gJob != nullptr)
        gJob->outputDir = StrDuplicateIntoPool(dir.p, MemGetDefaultPoolId());
    // An absent or empty header name is no error, the step is just skipped. If writing fails, the
    // directory is already recorded in gJob, so RepPMakeReportJob removes it although this
    // function hands nothing back.
    if (header != nullptr && *header != '\0' &&
        RepPHeadFootToOutputDir(dir.p, header, reportsDir, 0, html, 1, 0, RepPFillTitleField, fields,
                                headFoot) != 1) {
        LogMessage(100471, 96, session, "Failed to output report header");
        PlgJobMgrSetStatusLevel(status, 2);
        return 0;
    }
    *directory = StrDuplicateIntoPool(dir.p, MemGetDefaultPoolId());
    *name = StrDuplicateIntoPool(orEmpty(file.p), MemGetDefaultPoolId());
    return 1;
}

/* RepPRunComponents - produces, outputs and stores every component */
int32_t RepPRunComponents(ListO** produced, int32_t* status, ListO* components, const char* directory,
                          const UniqueT* session, int32_t html, ReppMakeReportArgsO* instructions,
                          ListO* fields, int32_t runAsCondition, int32_t outputNeeded) {
    // Collects the stored reports. It keeps ownership until the end, so a failed run still knows
    // what to delete and the caller gets a list only on success.
    hv::ScopedObject<ListO> list;
    if (ListCreateFromPool(list.out(), REPP_HISTORIC_COMPONENT_INFO_MAGIC, MemGetDefaultPoolId()) != 1) {
        PlgJobMgrSetStatusLevel(status, 2);
        return 0;
    }
    PoolText reports;
    hv::ScopedObject<ListO> classes;
    // Failures set this flag instead of returning, so that they share the one exit below the loop
    // that raises the status and deletes the stored reports.
    bool stopped = false;
    // The two lookups signal success differently: 1 for the directory, 0 for the classes.
    if (RepGetReportsDir(reports.out()) != 1) {
        LogMessage(100441, 96, session, "Failed to find reports directory");
        stopped = true;
    } else if (RepGetAvailClasses(classes.out()) != 0) {
        LogMessage(100468, 96, session, "Cannot get available reports classes");
        stopped = true;
    }
    // Filters are matched to components by position, not by name. With three components and two
    // filter entries, the first two components get entries one and two and the third gets null, so
    // it keeps its template's filters.
    ReppRunJobArgsO* run = runArgsOf(instructions);
    ListNodeO* alternative =
        run != nullptr && ObjCheckType(run->filters, LIST_MAGIC) ? run->filters->first : nullptr;
    // Both lists advance together in the loop header. If a lookup above failed, stopped is already
    // true and no component is tried.
    for (ListNodeO* node = components != nullptr ? components->first : nullptr; node != nullptr && !stopped;
         node = node->next, alternative = alternative != nullptr ? alternative->next : nullptr) {
        auto* component = static_cast<ReppJobComponentO*>(node->item);
        // A component of the wrong type, or without template info, ends up with a null file name
        // and so fails the template check below instead of being skipped.
        ReppTemplateInfoO* info = ObjCheckType(component, REPP_JOB_COMPONENT_MAGIC) &&
                                          ObjCheckType(component->info, REPP_TEMPLATE_INFO_MAGIC)
                                      ? component->info
                                      : nullptr;
        const char* nice = info != nullptr ? orEmpty(info->niceName) : "";
        const char* file = info != nullptr ? info->name : nullptr;
        ModuleTrace(10, 0, TRACE_NORMAL, "Time to run component '%s' (disk name '%s')", nice, orEmpty(file));
        logWithText(100462, 48, session, nice, "Start a new job component");
        // Still null when the name is rejected before a path is built, which is why the trace
        // below goes through orEmpty.
        PoolText path;
        hv::ScopedObject<RepTemplateO> tmpl;
        /* A template name comes from a job record: a leaf name only, inside templates. */
        if (file == nullptr || *file == '\0' || std::strchr(file, '/') != nullptr ||
            std::strcmp(file, "..") == 0 ||
            RepPathBuild(path.out(), "templates", file, (char*)nullptr) != 1 ||
            RepTemplateAlloc(path.p, tmpl.out()) != 1) {
            ModuleTrace(11, 0, TRACE_NORMAL, "Failed to load template '%s'", orEmpty(path.p));
            LogMessage(100466, 96, session, "Failed to load template");
            stopped = true;
            break;
        }
        hv::ScopedObject<RepParamsO> params;
        if (RepMakeParamsFromTemplate(params.out(), tmpl.p) != 1 || params.p == nullptr) {
            LogMessage(100465, 96, session, "Failed to make report parameters");
            stopped = true;
            break;
        }
        // Has to come before the control object is made from these parameters, so that the option
        // and the filters are in place. A failure in here only raises a warning.
        RepPApplyComponentOptions(params.p, status, instructions,
                                  alternative != nullptr ? alternative->item : nullptr, session);
        hv::ScopedObject<RepControlO> control(RepControlAlloc(params.p));
        if (control.p == nullptr) {
            ModuleTrace(12, 0, TRACE_NORMAL, "Failed to make report control object");
            LogMessage(100435, 96, session, "Failed to initialise reports system from parameters");
            stopped = true;
            break;
        }
        PoolText error;
        // A long production calls RepPPoll, so the process may end inside this call. Code after it
        // cannot count on being reached.
        if (RepControlProduceReport(error.out(), control.p, runAsCondition, RepPPoll, nullptr) != 1) {
            LogMessage(100060, 112, session, "%s",
                       (locale(3000, "Failed when producing report: ") + orEmpty(error.p)).c_str());
            ModuleTrace(13, 0, TRACE_NORMAL, "Report production failed");
            stopped = true;
            break;
        }
        ModuleTrace(14, 0, TRACE_NORMAL, "Have produced report OK.");
        // Without output the directory is null, so it must not be used outside this branch.
        if (outputNeeded == 1) {
            PoolText niceName(RepGetTemplateNiceName(tmpl.p, file));
            // Borrows the pointer of niceName, which therefore has to stay in scope until the
            // report has been written.
            ReppHeadFootContextT head{niceName.p, nullptr};
            hv::ScopedObject<ListO> options;
            RepParamsGetOutputOptions(params.p, options.out());
            PoolText outputError;
            if (RepOutputReport(outputError.out(), directory, control.p, RepParamsGetOutputType(params.p),
                                html, options.p, RepPFillTitleField, fields, &head, RepPPoll, nullptr) != 1) {
                ModuleTrace(15, 0, TRACE_NORMAL, "Failed to output produced component '%s' to disk", nice);
                LogMessage(100060, 96, session, "%s",
                           (locale(2999, "Failed to output component: ") + orEmpty(outputError.p)).c_str());
                stopped = true;
                break;
            }
            LogMessage(100463, 32, session, "Output component succesfully");
        } else {
            LogMessage(100464, 32, session, "Produced component succesfully (output not required)");
        }
        PoolText stored;
        // Storing comes after the output, so a component whose output failed is never stored.
        // Unlike the failures above, one here does not stop the loop: the next component still
        // runs.
        if (RepSerialiseProducedReport(stored.out(), file, control.p, classes.p, runAsCondition) == 1 &&
            stored.p != nullptr) {
            LogMessage(100452, 32, session, "Stored component successfully on disk");
            // The list takes the entry over when the push succeeds; if it fails, the entry still
            // belongs to this code and is released.
            ReppHistoricComponentInfoO* entry = RepPNewHistoricComponent(stored.p);
            if (entry != nullptr && ListPushLastItem(list.p, &entry) != 1)
                ObjRelease(&entry);
        } else {
            LogMessage(100453, 80, session, "Failed to store component on disk");
            ModuleTrace(16, 0, TRACE_NORMAL, "Failed to serialise produced component control '%s' to disk",
                        nice);
            PlgJobMgrSetStatusLevel(status, 1);
        }
    }
    if (stopped) {
        PlgJobMgrSetStatusLevel(status, 2);
        // The list holds only reports stored by earlier rounds. If the third of three components
        // fails to load and the first two were stored, the count is 2 and both are deleted.
        ModuleTrace(17, 0, TRACE_NORMAL, "Deleting %ld reports produced by job as job has failed",
                    long(list.p->count));
        RepPDeleteProducedReports(list.p);
        return 0;
    }
    LogMessage(100467, 48, session, "All report components in the job are now processed");
    ModuleTrace(18, 0, TRACE_NORMAL, "Have run all components in job.");
    *produced = list.take();
    return 1;
}

/* RepPProduceJobReports - every component, with header and footer when output is needed */
int32_t RepPProduceJobReports(int32_t* html, ReppMakeReportContextT* context) {
    int32_t* status = context->status;
    const UniqueT* session = context->session;
    ReppMakeReportArgsO* instructions = context->instructions;
    ReportJobExtensionO* extension = extensionOf(instructions);
    PoolText reports;
    if (RepGetReportsDir(reports.out()) != 1) {
        ModuleTrace(20, 0, TRACE_NORMAL, "Cannot get reports dir");
        LogMessage(100429, 96, session, "Cannot get configured reportsdirectory");
        PlgJobMgrSetStatusLevel(status, 2);
        return 0;
    }
    // May be null when the job has no usable extension; the call below gets it unchecked.
    ListO* components = componentsOf(instructions);
    // Settled once for the whole job before anything is written, since header, components and
    // footer share one output and must use the same format.
    if (RepPComponentsNeedHTML(html, components) != 1) {
        LogMessage(100461, 96, session, "Cannot work out if components require HTML output");
        PlgJobMgrSetStatusLevel(status, 2);
        return 0;
    }
    hv::ScopedObject<ListO> jobFields, reportFields;
    // The order matters: both lists must exist before the fields are loaded into them, and the
    // chain stops at the first failure. The job fields serve header and footer, the report fields
    // serve the components.
    if (ListCreateFromPool(jobFields.out(), REP_FIELD_MAGIC, MemGetDefaultPoolId()) != 1 ||
        ListCreateFromPool(reportFields.out(), REP_FIELD_MAGIC, MemGetDefaultPoolId()) != 1 ||
        RepLoadTableFields("reppextrajob", jobFields.p, 0) != 1 ||
        RepLoadTableFields("reppextrareport", reportFields.p, 0) != 1) {
        LogMessage(100460, 96, session, "Failed to read header/ footer fields file");
        PlgJobMgrSetStatusLevel(status, 2);
        return 0;
    }
    // Shared by the job header and footer, so both show the job's title; the components use a
    // context of their own with the template's name.
    ReppHeadFootContextT head{instructions->title, nullptr};
    // Stays null when no output is needed. The copy that is used for cleanup is the separate one
    // in context->outputDir.
    PoolText directory, name;
    if (context->outputNeeded == 1) {
        if (RepPPreComponentLoopOutput(directory.out(), name.out(), *html, instructions->title,
                                       extension != nullptr ? extension->headerName : nullptr, reports.p,
                                       jobFields.p, &head, status, session) != 1) {
            LogMessage(100459, 96, session, "Failed to do pre-component-loop output");
            PlgJobMgrSetStatusLevel(status, 2);
            return 0;
        }
    }
    hv::ScopedObject<ListO> produced;
    // On failure the stored reports are already gone and the function returns before the history
    // call, so a failed component leaves no record.
    if (RepPRunComponents(produced.out(), status, components, directory.p, session, *html, instructions,
                          reportFields.p, context->runAsCondition, context->outputNeeded) != 1) {
        LogMessage(100458, 96, session, "Failed when processing report components");
        PlgJobMgrSetStatusLevel(status, 2);
        return 0;
    }
    ModuleTrace(21, 0, TRACE_NORMAL, "Produced and output all components OK");
    JobInstanceO* task = context->task;
    // Written before the footer, so a footer failure fails the job but leaves the record and the
    // stored reports in place. Only the low 24 bits of the phase are kept: 0x01000005 is recorded
    // as 5.
    RepPAddJobHistoryEntry(instructions->title, produced.p,
                           extension != nullptr ? extension->headerName : nullptr,
                           extension != nullptr ? extension->footerName : nullptr, task->jobId,
                           task->instance, task->phase & 0xffffff, context->runAsCondition);
    const char* footer = extension != nullptr ? extension->footerName : nullptr;
    // Runs only after the components are written. The fourth argument is 1 here and 0 for the
    // header.
    if (context->outputNeeded == 1 && footer != nullptr && *footer != '\0' &&
        RepPHeadFootToOutputDir(directory.p, footer, reports.p, 1, *html, 1, 0, RepPFillTitleField,
                                jobFields.p, &head) != 1) {
        LogMessage(100457, 96, session, "Failed to output footer");
        PlgJobMgrSetStatusLevel(status, 2);
        return 0;
    }
    ModuleTrace(22, 0, TRACE_NORMAL, "Report made succesfully!");
    return 1;
}

/* RepPRaiseCompletionEvent - raises the completion event and waits for its processing */
int32_t RepPRaiseCompletionEvent(int32_t* status, ReppMakeReportArgsO* instructions, const UniqueT* session,
                                 const char* directory, int32_t html, const char* name,
                                 const char* eventClass) {
    // A job without a completion event counts as successful once its reports are produced, so no
    // failure event follows.
    if (name == nullptr || *name == '\0')
        return 1;
    // For the directory "/a/b/rep7" the leaf is "rep7", and the attached file is
    // "/a/b/rep7/output.html" or "/a/b/rep7/output.txt". A path without a slash is its own leaf.
    const std::string dir = orEmpty(directory);
    const std::string leaf = dir.find('/') != std::string::npos ? dir.substr(dir.rfind('/') + 1) : dir;
    hv::ScopedObject<AudEventMsgO> file, text;
    hv::ScopedObject<RepProducedReportEventO> event;
    const std::string message = locale(2993, "Reporting job '") + orEmpty(instructions->title) +
                                locale(2994, "' completed successfully");
    // Stays false if any of the three objects cannot be created, so that case and a refused event
    // share the failure path below.
    bool raised = false;
    if (ObjCreate(file.out(), AudEventMsgO, AUD_EVENT_FILE_MAGIC, AUD_EVENT_FILE_FORMAT,
                  MemGetDefaultPoolId()) == 1 &&
        ObjCreate(event.out(), RepProducedReportEventO, REP_PRODUCED_REPORT_EVENT_MAGIC,
                  REP_PRODUCED_REPORT_EVENT_FORMAT, MemGetDefaultPoolId()) == 1 &&
        AudCreateEventMsg(text.out(), message.c_str()) == 1) {
        file.p->text = StrDuplicateIntoPool((dir + (html == 1 ? "/output.html" : "/output.txt")).c_str(),
                                            MemGetDefaultPoolId());
        event.p->leaf = StrDuplicateIntoPool(leaf.c_str(), MemGetDefaultPoolId());
        event.p->html = html == 1 ? 1 : 0;
        raised = AudRaiseEventVa(name, eventClass, 0, 1, nullptr, text.p, file.p, event.p, nullptr) == 1;
    }
    const std::string what = std::string("' of class '") + orEmpty(eventClass) + "'";
    if (!raised) {
        ModuleTrace(30, 0, TRACE_NORMAL, "Failed to raise success event '%s' of class '%s'", name,
                    orEmpty(eventClass));
        LogMessage(100060, 80, session, "%s",
                   (locale(2997, "Failed to raise completion event '") + name + locale(2998, "' of class '") +
                    orEmpty(eventClass) + "'")
                       .c_str());
        PlgJobMgrSetStatusLevel(status, 1);
        return 0;
    }
    LogMessage(100060, 48, session, "%s",
               (locale(2995, "Raised completion event '") + name + locale(2996, "' of class '") +
                orEmpty(eventClass) + "'")
                   .c_str());
    /* the auditor's death must end the wait, which has no time limit of its own */
    ProcInformOnDeath(MsgAuditorAddress());
    // The output directory must still exist during this wait, as the event names a file in it; the
    // caller deletes it only after this function returns. An abort can arrive here too and end the
    // process.
    hv::ScopedObject<MsgMessageO> over;
    if (MsgWaitMessageWithTimeout(over.out(), MsgAuditorAddress(), AUD_EVENT_PROCESSING_OVER_MSG, nullptr) !=
            1 ||
        over.p == nullptr) {
        LogMessage(100447, 80, session, "Failed to get event processed message.");
        PlgJobMgrSetStatusLevel(status, 1);
        return 0;
    }
    LogMessage(100550, 48, session, "Report output has been processed OK");
    (void)what;
    return 1;
}

/* RepPRaiseFailureEvent - the failure event of a job that did not succeed */
void RepPRaiseFailureEvent(ReppMakeReportContextT* context) {
    // Not looked at afterwards: a missing tag and an empty name both mean that no failure event is
    // wanted, and neither raises the status.
    int32_t found = 0;
    PoolText name(RepPOptionString(context->instructions, 37, &found));
    if (name.p == nullptr) {
        ModuleTrace(40, 0, TRACE_NORMAL, "No failure event - wont raise one");
        return;
    }
    if (context->noFailureEvents == 1) {
        ModuleTrace(41, 0, TRACE_NORMAL, "Failure events surpressed - wont raise one");
        return;
    }
    // The event class below is fixed, even if a run-now request named another class for its
    // completion event.
    const std::string text = locale(2990, "Failed when running reporting job '") +
                             orEmpty(context->instructions->title) + locale(2991, "'");
    if (AudRaiseEventWithMsg(name.p, "Report Job", text.c_str()) == 1) {
        ModuleTrace(42, 0, TRACE_NORMAL, "Raised failure event '%s'", name.p);
        logWithText(100430, 80, context->session, name.p, "Raised failure event");
    } else {
        ModuleTrace(43, 0, TRACE_NORMAL, "Failed to raise failure event '%s'", name.p);
        LogMessage(100431, 80, context->session, "Failed to raise failure event");
        // The job has failed already, so this matters only where the status is still below a
        // warning; a level of 2 stays.
        PlgJobMgrSetStatusLevel(context->status, 1);
    }
}

/* RepPMakeReportJob - runs one report job */
void RepPMakeReportJob(MsgAddressO* jobManager, JobInstanceO* task, int32_t* status,
                       ReppMakeReportArgsO* instructions, int32_t runAsCondition) {
    // Zeroed, so outputDir is null until RepPPreComponentLoopOutput sets it, and an abort before
    // then tries no deletion.
    ReppMakeReportContextT context{};
    context.jobManager = jobManager;
    context.task = task;
    context.status = status;
    context.instructions = instructions;
    context.runAsCondition = runAsCondition;
    context.session = RepPJobSession(task);
    ReppRunJobArgsO* run = runArgsOf(instructions);
    context.noFailureEvents = run != nullptr && run->noFailureEvent == 1 ? 1 : 0;
    // Must be set before the handlers are added: they get a null cookie and find the job only
    // through this pointer.
    gJob = &context;
    MsgWaitAddHandler(JMGR_ABORT_JOB_MSG, RepPMakeReportAbortHandler, nullptr);
    MsgWaitAddHandler(PMGR_KILL_YOURSELF_MSG, RepPMakeReportAbortHandler, nullptr);

    PoolText eventName;
    std::string eventClass;
    // A non-empty event name in the run-now arguments wins over the job's option, and its class
    // comes with it; a missing class then becomes an empty text, not "Report Job".
    if (run != nullptr && run->eventName != nullptr && *run->eventName != '\0') {
        eventName.p = StrDuplicateIntoPool(run->eventName, MemGetDefaultPoolId());
        eventClass = orEmpty(run->eventClass);
    } else {
        int32_t found = 0;
        eventName.p = RepPOptionString(instructions, 36, &found);
        eventClass = "Report Job";
        // Only a missing option is a warning. An option that is there but empty means that the job
        // wants no completion event, and the status stays as it was.
        if (found != 1) {
            LogMessage(100456, 80, context.session, "Failed to get completion event name");
            PlgJobMgrSetStatusLevel(status, 1);
        }
    }
    // Output is written only for the sake of the event. Without a name the reports are still
    // produced and stored, but no directory is made.
    context.outputNeeded = eventName.p != nullptr ? 1 : 0;
    ModuleTrace(50, 0, TRACE_NORMAL, "Report needs outputing = '%s'",
                context.outputNeeded == 1 ? "TRUE" : "FALSE");

    int32_t html = 0;
    bool success = false;
    // The event is tried only if production succeeded, so success means that both steps worked.
    // The directory comes from the context, because the strings inside RepPProduceJobReports are
    // gone by now.
    if (RepPProduceJobReports(&html, &context) == 1)
        success = RepPRaiseCompletionEvent(status, instructions, context.session, context.outputDir, html,
                                           eventName.p, eventClass.c_str()) == 1;
    if (context.outputDir != nullptr) {
        // The request to keep the output counts only after success. With keepOutput 1 and a failed
        // event the directory is still deleted.
        if (success && run != nullptr && run->keepOutput == 1) {
            ModuleTrace(51, 0, TRACE_NORMAL, "Have been asked not to delete the output dir");
        } else if (RepDeleteOutputReport(context.outputDir) == 1) {
            ModuleTrace(52, 0, TRACE_NORMAL, "Removed output dir");
        } else {
            ModuleTrace(53, 0, TRACE_NORMAL, "Failed to remove output dir");
            LogMessage(100426, 80, context.session, "Failed to cleanup report output directory");
            // A failed cleanup only warns; it does not change success, so it triggers no failure
            // event.
            PlgJobMgrSetStatusLevel(status, 1);
        }
    }
    if (!success)
        RepPRaiseFailureEvent(&context);
    // The handlers go first and the pointer is cleared after them, because the context dies with
    // this function and a later message must not reach it.
    MsgWaitRemoveHandler(JMGR_ABORT_JOB_MSG, RepPMakeReportAbortHandler, nullptr);
    MsgWaitRemoveHandler(PMGR_KILL_YOURSELF_MSG, RepPMakeReportAbortHandler, nullptr);
    gJob = nullptr;
    // Freed last, when no handler can read the field any more.
    MemFree(&context.outputDir);
}

} // extern "C"
