/*
 * NAME
 *      reputil - the reports directory, time and date values, option-text escapes and
 *      configuration defaults
 *
 * DESCRIPTION
 *      Small services that the rest of the reports library shares. Nothing here keeps
 *      state or changes a file: the reports directory is read from configure.cfg on every
 *      call, so a changed configuration is seen at once.
 */
#include "reports/reputil.h"

#include <stdarg.h>
#include <string.h>

#include <string>

#include "core/cfg.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/path.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hv/names.h"
#include "hv/scoped.h"
#include "jobs/jobstanza.h"
#include "messages/msgtypes.h"
#include "reports/reptemplate.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("REPUTIL")

namespace {

char* copyOut(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

/* breakdown - the local breakdown of a time, tracing when the time cannot be broken down */
bool breakdown(TimeBreakdownT* out, TimeT time) {
    if (TimeToBreakdownStruct(out, time) == 1)
        return true;
    ModuleTrace(1, 1, TRACE_NORMAL, "Could not translate a TimeT value");
    return false;
}

constexpr const char* kProducer = "Reports Producer";
constexpr int32_t kProducerNodeType = 1050000;

template <typename T> bool make(hv::ScopedObject<T>& out, uint32_t magic, const char* format) {
    return ObjCreate(out.out(), T, magic, format, MemGetDefaultPoolId()) == 1;
}

/* scheduleArgs - immediate schedule arguments stamped with the creation moment */
bool scheduleArgs(hv::ScopedObject<ScheduleArgsO>& args) {
    int32_t now = 0;
    if (TarnTime(&now) != 1) {
        ModuleTrace(10, 1, TRACE_NORMAL,
                    "Warning - falling back to system time when creating a new job record");
        now = TimeNow();
    }
    TimeBreakdownT moment{};
    if (!make(args, SCHEDULE_ARGS_MAGIC, SCHEDULE_ARGS_FORMAT) || !breakdown(&moment, now))
        return false;
    args.p->type = 0;
    args.p->hour = moment.timeOfDay.hour;
    args.p->minute = moment.timeOfDay.minute;
    args.p->day = moment.date.day;
    args.p->month = moment.date.month;
    args.p->year = moment.date.year;
    args.p->count = 1;
    return true;
}

/* fillFromTemplate - the nice name and class of a component from its template file */
void fillFromTemplate(ReppTemplateInfoO* info, const char* name) {
    hv::PoolString path;
    if (!hv::IsLeafName(name) || RepPathBuild(&path.p, "templates", name, nullptr) != 1) {
        ModuleTrace(13, 1, TRACE_NORMAL,
                    "Warning - cannot build path to component '%s' - wont fill out nice name and class",
                    name);
        return;
    }
    hv::ScopedObject<RepTemplateO> loaded;
    if (RepTemplateAlloc(path.p, loaded.out()) != 1) {
        ModuleTrace(
            14, 1, TRACE_NORMAL,
            "Warning - cannot load template '%s' when converting to job component - wont set class and "
            "nice name",
            name);
        return;
    }
    void* value = nullptr;
    if (RepTemplateGetParamValue(&value, loaded.p, "class", 1, REP_TYPE_STRING) == 1) {
        info->className = copyOut(orEmpty(ObjGetString(value)));
        ObjRelease(&value);
    } else {
        ModuleTrace(15, 1, TRACE_NORMAL,
                    "Warning - cannot derive class of component '%s' when converting to job component", name);
    }
    info->niceName = RepGetTemplateNiceName(loaded.p, nullptr);
}

} // namespace

extern "C" {

/* RepGetReportsDir - the reports directory of the local machine */
int32_t RepGetReportsDir(char** path) {
    if (path == nullptr)
        return 0;
    *path = nullptr;
    char* directory = nullptr;
    CfgGetString(&directory, "configure.cfg", "Directories", "Reports", nullptr);
    if (directory == nullptr || *directory == '\0') {
        MemFree(&directory);
        ModuleTrace(2, 1, TRACE_NORMAL, "Could not work out location of reports dir on local machine");
        return 0;
    }
    *path = directory;
    return 1;
}

/* RepPathBuild - the reports directory followed by the components */
int32_t RepPathBuild(char** path, const char* component, ...) {
    if (path == nullptr)
        return 0;
    *path = nullptr;
    hv::PoolString directory;
    if (!RepGetReportsDir(&directory.p))
        return 0;
    if (component == nullptr) {
        *path = directory.take();
        return 1;
    }
    va_list arguments;
    va_start(arguments, component);
    hv::PoolString tail(PathBuildVAList(component, arguments));
    va_end(arguments);
    if (tail.p == nullptr)
        return 0;
    return PathAddDir(path, directory.p, tail.p);
}

/* RepTimeFromTimeT - hour, minute and second of a time in local time */
int32_t RepTimeFromTimeT(RepTimeO* value, TimeT time) {
    TimeBreakdownT parts;
    if (value == nullptr || !breakdown(&parts, time))
        return 0;
    value->hour = parts.timeOfDay.hour;
    value->minute = parts.timeOfDay.minute;
    value->second = parts.timeOfDay.second;
    value->reserved = 0;
    return 1;
}

/* RepDateFromTimeT - year, month and day of a time in local time */
int32_t RepDateFromTimeT(RepDateO* value, TimeT time) {
    TimeBreakdownT parts;
    if (value == nullptr || !breakdown(&parts, time))
        return 0;
    value->year = parts.date.year;
    value->month = parts.date.month;
    value->day = parts.date.day;
    return 1;
}

/* RepReplaceControlChars - an option text with its "%" escapes replaced */
int32_t RepReplaceControlChars(char** out, const char* text) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (text == nullptr) {
        ModuleTrace(3, 1, TRACE_NORMAL, "RepReplaceControlChars() - NULL source string!");
        return 0;
    }
    std::string result;
    for (const char* at = text; *at != '\0';) {
        if (*at != '%') {
            result.push_back(*at++);
            continue;
        }
        const char next = at[1];
        if (next == '\0') {
            ModuleTrace(4, 0, TRACE_LIBNORMAL, "Warning - prematire end of string after control char marker");
            break;
        }
        if (next == '%' || next == '"' || next == '\'') {
            result.push_back(next);
            at += 2;
        } else if (next == '\\') {
            const char letter = at[2];
            if (letter == 'n') {
                result.push_back('\n');
            } else {
                ModuleTrace(5, 0, TRACE_LIBNORMAL, "Ignoring bad back-slashified conttrol character %ld",
                            long(static_cast<unsigned char>(letter)));
            }
            /* A "%\" at the very end drops only the two characters there are. */
            at += letter != '\0' ? 3 : 2;
        } else {
            result.push_back('%');
            result.push_back(next);
            at += 2;
        }
    }
    *out = copyOut(result);
    return *out != nullptr ? 1 : 0;
}

/* RepExtractQuotedCfgValue - the configuration value a "file,stanza,key" text names */
int32_t RepExtractQuotedCfgValue(char** value, const char* specification) {
    if (value == nullptr || specification == nullptr)
        return 0;
    *value = nullptr;
    const char* first = strchr(specification, ',');
    if (first == nullptr) {
        ModuleTrace(6, 1, TRACE_NORMAL, "No first comma in default stanza spec for param '%s'",
                    specification);
        return 0;
    }
    const char* second = strchr(first + 1, ',');
    if (second == nullptr) {
        ModuleTrace(7, 1, TRACE_NORMAL, "No second comma in default stanza spec for param '%s'",
                    specification);
        return 0;
    }
    const std::string file(specification, size_t(first - specification));
    const std::string stanza(first + 1, size_t(second - first - 1));
    CfgGetString(value, file.c_str(), stanza.c_str(), second + 1, "");
    if (*value == nullptr)
        *value = copyOut("");
    return *value != nullptr ? 1 : 0;
}

/* RepMakeNewJobRecord - the job record of a new report (flag 0) or condition-check (flag 1) job */
int32_t RepMakeNewJobRecord(JobRecordO** record, const char* machine, int32_t conditionCheck) {
    if (record == nullptr)
        return 0;
    *record = nullptr;
    const bool check = conditionCheck == 1;
    hv::ScopedObject<JobRecordO> job;
    hv::ScopedObject<JobDescriptionO> description;
    hv::ScopedObject<PhaseDescriptionO> phase;
    hv::ScopedObject<PluginDescriptionO> plugin;
    hv::ScopedObject<ReportJobExtensionO> extension;
    hv::ScopedObject<ScheduleArgsO> args;
    if (!make(job, JOB_RECORD_MAGIC, JOB_RECORD_FORMAT) ||
        !make(description, JOB_DESCRIPTION_MAGIC, JOB_DESCRIPTION_FORMAT) ||
        !make(phase, PHASE_DESCRIPTION_MAGIC, PHASE_DESCRIPTION_FORMAT) ||
        !make(plugin, PLUGIN_DESCRIPTION_MAGIC, PLUGIN_DESCRIPTION_FORMAT) ||
        !make(extension, REPORT_JOB_EXTENSION_MAGIC, REPORT_JOB_EXTENSION_FORMAT) || !scheduleArgs(args))
        return 0;
    plugin.p->name = copyOut(kProducer);
    plugin.p->type = kProducerNodeType;
    plugin.p->main = 1;
    if (JobCreateImmediateScheduleStanza(&phase.p->schedule) != 1 ||
        ListCreateFromPool(&phase.p->plugins, PLUGIN_DESCRIPTION_MAGIC, MemGetDefaultPoolId()) != 1 ||
        ListPushLastItem(phase.p->plugins, &plugin.p) != 1)
        return 0;
    phase.p->kind = check ? 9 : 8;
    description.p->kind = check ? 1007006 : 1007005;
    description.p->flag = 1;
    description.p->client = copyOut(orEmpty(machine));
    description.p->plugin = copyOut(kProducer);
    description.p->pluginType = kProducerNodeType;
    if (ListCreateFromPool(&description.p->phases, PHASE_DESCRIPTION_MAGIC, MemGetDefaultPoolId()) != 1 ||
        ListPushLastItem(description.p->phases, &phase.p) != 1)
        return 0;
    ListO* components = nullptr;
    if (ListCreateFromPool(&components, REPP_JOB_COMPONENT_MAGIC, MemGetDefaultPoolId()) != 1)
        return 0;
    extension.p->components = components;
    extension.p->scheduleArgs = args.take();
    job.p->jobId = -1;
    job.p->type = check ? 4 : 3;
    job.p->reserved = TimeNow();
    job.p->description = description.take();
    if (ListSetExtensionItem(&job.p->extensions, extension.p) != 1)
        return 0;
    *record = job.take();
    return 1;
}

/* RepComponentListFromStrings - one report-job component per template name, in order */
int32_t RepComponentListFromStrings(ListO** components, ListO* names) {
    if (components == nullptr)
        return 0;
    *components = nullptr;
    if (!ObjCheckType(names, LIST_MAGIC) || names->count == 0) {
        ModuleTrace(11, 1, TRACE_NORMAL, "Empty source template names list");
        return 0;
    }
    hv::ScopedObject<ListO> out;
    if (ListCreateFromPool(out.out(), REPP_JOB_COMPONENT_MAGIC, MemGetDefaultPoolId()) != 1)
        return 0;
    for (ListNodeO* node = names->first; node != nullptr; node = node->next) {
        const char* name = ObjGetString(node->item);
        ModuleTrace(12, 0, TRACE_LIBVERBOSE, "Convert named component '%s' to job component",
                    hv::orNull(name));
        /* A name becomes a file name below the templates directory: only leaf names do. */
        if (!hv::IsLeafName(name)) {
            ModuleTrace(16, 1, TRACE_NORMAL, "Template name '%s' is not a leaf name - refused",
                        hv::orNull(name));
            return 0;
        }
        hv::ScopedObject<ReppJobComponentO> component;
        hv::ScopedObject<ReppTemplateInfoO> info;
        if (!make(component, REPP_JOB_COMPONENT_MAGIC, REPP_JOB_COMPONENT_FORMAT) ||
            !make(info, REPP_TEMPLATE_INFO_MAGIC, REPP_TEMPLATE_INFO_FORMAT))
            return 0;
        info.p->name = copyOut(name);
        fillFromTemplate(info.p, name);
        component.p->info = info.take();
        if (ListPushLastItem(out.p, &component.p) != 1)
            return 0;
    }
    *components = out.take();
    return 1;
}

} // extern "C"

/* ======================= Agent-mode reports plug-in ======================= */

namespace {

constexpr int32_t kAgentStartSeconds = 30;

struct AgentStart {
    int32_t taskId = 0;
    bool done = false;
    PmgrGiveServiceATaskReturnO* answer = nullptr; /* one reference */
};
AgentStart* gAgentStart = nullptr;

/* onAgentTaskReturn - only the return of the start's own task ends the wait */
int32_t onAgentTaskReturn(MsgMessageO* message, void*) {
    auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(message != nullptr ? message->body : nullptr);
    if (gAgentStart == nullptr || gAgentStart->done)
        return eMsgWaitResultNotHandled;
    if (!ObjCheckType(answer, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC)) {
        gAgentStart->done = true;
        return eMsgWaitResultHandled;
    }
    if (answer->taskId != gAgentStart->taskId)
        return eMsgWaitResultNotHandled;
    ObjIncRefCount(answer);
    gAgentStart->answer = answer;
    gAgentStart->done = true;
    return eMsgWaitResultHandled;
}

int32_t agentAnswered(int32_t* result, void*) {
    if (gAgentStart == nullptr || !gAgentStart->done)
        return 0;
    *result = eMsgWaitResultSuccess;
    return 1;
}

const char* machineShown(const MsgAddressO* address) {
    return address != nullptr && address->machineName != nullptr ? address->machineName : "(null)";
}

} // namespace

extern "C" int32_t RepStartPluginOnMachine(MsgAddressO** agent, const char* machine, int32_t interfaceType,
                                           void* taskData) {
    if (agent == nullptr)
        return 0;
    *agent = nullptr;
    const char* shown = machine != nullptr ? machine : "(null)";
    hv::ScopedObject<ProcAddressO> address;
    if (!ProcCreateAddress(address.out(), machine, kProducer, interfaceType)) {
        ModuleTrace(40, 1, TRACE_ALWAYS, "Failed to create address of reports plugin on machine '%s'", shown);
        return 0;
    }
    AgentStart start;
    if (!ProcGiveServiceATaskWithID(&start.taskId, address.p, nullptr, nullptr, 0, taskData)) {
        ModuleTrace(41, 1, TRACE_ALWAYS, "GiveServiceATask failed for reports plugin on machine '%s'.",
                    shown);
        return 0;
    }
    hv::ScopedObject<TimeTimeoutO> limit;
    TimeCreateAndSetTimeout(limit.out(), kAgentStartSeconds, 0);
    AgentStart* outer = gAgentStart;
    gAgentStart = &start;
    MsgWaitAddHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, onAgentTaskReturn, nullptr);
    MsgWaitOnCallbackWithTimeout(agentAnswered, nullptr, limit.p);
    MsgWaitRemoveHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, onAgentTaskReturn, nullptr);
    gAgentStart = outer;
    hv::ScopedObject<PmgrGiveServiceATaskReturnO> answer(start.answer);
    int32_t result = 0;
    if (!start.done) {
        ModuleTrace(42, 1, TRACE_ALWAYS,
                    "Failed / timed out getting give service a task return. Was trying to start reports "
                    "plugin on '%s'.",
                    shown);
    } else if (answer.p == nullptr) {
        ModuleTrace(
            43, 1, TRACE_ALWAYS,
            "Failed to get give service a task return object. Was trying to start reports plugin on '%s'.",
            shown);
    } else if (!answer.p->success || answer.p->started == nullptr) {
        ModuleTrace(44, 1, TRACE_ALWAYS, "Failed to start reports plugin on '%s'.Error code was %ld.", shown,
                    long(answer.p->errorCode));
    } else {
        hv::ScopedObject<MsgMessageO> ready;
        if (MsgWaitMessageWithTimeout(ready.out(), answer.p->started, REPP_READY_MSG, limit.p) != 1 ||
            ready.p == nullptr) {
            ModuleTrace(45, 1, TRACE_ALWAYS,
                        "Failed to receive ready msg from agent more reports plugin on '%s'", shown);
        } else {
            ModuleTrace(46, 0, TRACE_NORMAL, "Started reports plugin on '%s' OK.", shown);
            ObjIncRefCount(answer.p->started);
            *agent = answer.p->started;
            result = 1;
        }
    }
    return result;
}

extern "C" void RepHaltAgent(MsgAddressO* agent) {
    if (MsgSendObject(agent, REPP_SHOOT_AGENT_MSG, nullptr) == 1)
        ModuleTrace(47, 0, TRACE_NORMAL, "Sent die msg to agent mode reports plugin on '%s'.",
                    machineShown(agent));
    else
        ModuleTrace(48, 1, TRACE_ALWAYS, "Failed to send halt msg to agent mode reports plugin on '%s'.",
                    machineShown(agent));
}
