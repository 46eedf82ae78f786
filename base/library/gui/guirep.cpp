/*
 * NAME
 *      guirep - report component and report job editing contexts, template text, sort
 *      items, the format view test, the reports manager's filter and policy helpers
 *
 * DESCRIPTION
 *      The template text is read back by the report languages' template scanner, which
 *      ends a quoted value at the first quote of its kind not preceded by "%" and returns
 *      what lies between unchanged. The format language reads %" as a quote, so the
 *      format's quotes are escaped; a filter refuses any "%", so a value other than the
 *      format that holds double quotes is put between single quotes, which the scanner
 *      reads back exactly. Written raw, the first inner quote ended the value and the rest
 *      of the filter was lost.
 *
 *      A context replaced by a load is released only once the new one is complete, so a
 *      failed load leaves the caller's context as it was.
 */
#include "gui/guicfg.h"
#include "gui/guirep.h"

#include <string.h>

#include <string>
#include <unordered_set>

#include "core/cfg.h"
#include "core/locale.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "jobs/jobform.h"
#include "jobs/jobstanza.h"
#include "plugin/plgpath.h"
#include "reports/repfields.h"
#include "reports/repformat.h"
#include "reports/repouttypes.h"
#include "reports/repparams.h"
#include "reports/reptemplate.h"
#include "reports/reputil.h"
#include "scheduler/schedfilters.h"
#include "scheduler/schedpolicy.h"

HV_TRACE_MODULE("GUIRPRTS")

namespace {

using hv::PoolString;
using hv::ScopedObject;

/* REPP_UPDATE_JOB_OPTIONS_REQUEST, "o;o;": the job's option screens for the reports plug-in to
 * bring up to date; only the GUI builds it here. */
struct UpdateJobOptionsRequestO {
    ListO* options; /* o */
    void* reserved; /* o */
};

/* The version a legacy server's sets are converted for when its own cannot be had. */
constexpr int32_t kLegacyVersion = 6000000;

const char* safe(const char* text) {
    return text != nullptr ? text : "";
}

bool empty(const char* text) {
    return text == nullptr || *text == '\0';
}

/* setString - replaces a pool string field by a copy of the text (null stays null) */
void setString(char** field, const char* text) {
    char* copy = text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
    if (*field != nullptr)
        MemFree(field);
    *field = copy;
}

/* setObject - replaces an object field by a new reference to the object */
template <typename T, typename U> void setObject(T** field, U* object) {
    if (object != nullptr)
        ObjIncRefCount(object);
    if (*field != nullptr)
        ObjRelease(field);
    *field = reinterpret_cast<T*>(object);
}

/* escapeFormat - every double quote not already escaped by an odd run of "%" gets one */
std::string escapeFormat(const char* format) {
    std::string out;
    size_t run = 0;
    for (const char* p = format; *p != '\0'; p++) {
        if (*p == '"' && run % 2 == 0)
            out.push_back('%');
        out.push_back(*p);
        run = *p == '%' ? run + 1 : 0;
    }
    return out;
}

/* quoted - the value between quotes that the template scanner reads back as it stands */
std::string quoted(const char* value) {
    if (strchr(value, '"') == nullptr)
        return std::string("\"") + value + "\"";
    if (strchr(value, '\'') == nullptr)
        return std::string("'") + value + "'";
    ModuleTrace(1, 1, TRACE_NORMAL, "Value '%s' holds both kinds of quote, its double quotes are escaped",
                value);
    return "\"" + escapeFormat(value) + "\"";
}

void addLine(std::string& text, const char* keyword, const char* value, bool always) {
    if (!always && empty(value))
        return;
    text.append(keyword).append(" ").append(quoted(safe(value))).append("\n");
}

/* templateText - the lines of a component's template, in their fixed order */
std::string templateText(const GuiReportComponentContextO* c) {
    std::string text;
    addLine(text, "%CLASS", c->className, true);
    addLine(text, "%INCLUDE", c->include, false);
    addLine(text, "%EXCLUDE", c->exclude, false);
    addLine(text, "%CONDITION", c->condition, false);
    addLine(text, "%CONDITIONHITS", std::to_string(c->conditionHits).c_str(), true);
    addLine(text, "%SORT", c->sort, false);
    if (!empty(c->format))
        text.append("%FORMAT \"").append(escapeFormat(c->format)).append("\"\n");
    addLine(text, "%HEADERNAME", c->headerName, false);
    addLine(text, "%FOOTERNAME", c->footerName, false);
    addLine(text, "%NICENAME", c->niceName, false);
    text.append("%OUTPUTTYPE ").append(std::to_string(c->outputType)).append("\n");
    return text;
}

/* param - a template parameter as a new pool string, or null */
char* param(RepTemplateO* tmpl, const RepParamDefT* table, const char* name) {
    ScopedObject<ObjStringO> value;
    if (RepTemplateGetParamUsingArray(value.out(), tmpl, table, name) != 1 || value.p == nullptr)
        return nullptr;
    return StrDuplicateIntoPool(safe(ObjGetString(value.p)), MemGetDefaultPoolId());
}

/* integerParam - a decimal template parameter, or the fallback when missing or no number */
int32_t integerParam(RepTemplateO* tmpl, const RepParamDefT* table, const char* name, int32_t fallback) {
    PoolString text(param(tmpl, table, name));
    if (empty(text.p))
        return fallback;
    char* end = nullptr;
    const long value = strtol(text.p, &end, 10);
    return end != nullptr && *end == '\0' ? int32_t(value) : fallback;
}

const char* outputTypeName(const ReppOutputTypeInfoO* entry) {
    return entry != nullptr && ObjCheckType(entry->info, REP_OUTPUT_TYPE_INFO_MAGIC)
               ? safe(entry->info->displayName)
               : "";
}

ReportJobExtensionO* extensionOf(JobRecordO* record) {
    if (!ObjCheckType(record, JOB_RECORD_MAGIC) || !ObjCheckType(record->extensions, LIST_MAGIC))
        return nullptr;
    for (ListNodeO* node = record->extensions->first; node != nullptr; node = node->next)
        if (ObjCheckType(node->item, REPORT_JOB_EXTENSION_MAGIC))
            return static_cast<ReportJobExtensionO*>(node->item);
    return nullptr;
}

PhaseDescriptionO* firstPhase(JobRecordO* record) {
    if (!ObjCheckType(record->description, JOB_DESCRIPTION_MAGIC) ||
        !ObjCheckType(record->description->phases, LIST_MAGIC) ||
        record->description->phases->first == nullptr)
        return nullptr;
    void* item = record->description->phases->first->item;
    return ObjCheckType(item, PHASE_DESCRIPTION_MAGIC) ? static_cast<PhaseDescriptionO*>(item) : nullptr;
}

/* copyOf - a deep copy of an object, or null for none */
void* copyOf(void* object) {
    void* copy = nullptr;
    if (object != nullptr && ObjDuplicate(&copy, object) != 1)
        return nullptr;
    return copy;
}

/* newSchedule - an empty SCHEDULE_ARGS */
void* newSchedule() {
    return ObjNew(ScheduleArgsO, SCHEDULE_ARGS_MAGIC, SCHEDULE_ARGS_FORMAT, MemGetDefaultPoolId());
}

ObjStringO* localeString(const char* text, int32_t id) {
    PoolString translated(LocaleGetString(text, id));
    return ObjStringNew(translated.p != nullptr ? translated.p : text);
}

} // namespace

extern "C" {

/* GuiReportsNewComponentContextObject - an empty component context with its defaults */
int32_t GuiReportsNewComponentContextObject(GuiReportComponentContextO** out) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    ScopedObject<GuiReportComponentContextO> context;
    if (!ObjCreate(context.out(), GuiReportComponentContextO, GUI_REPORT_COMPONENT_CONTEXT_MAGIC,
                   GUI_REPORT_COMPONENT_CONTEXT_FORMAT, MemGetDefaultPoolId()))
        return 0;
    setString(&context.p->headerName, "Default");
    setString(&context.p->footerName, "Default");
    context.p->outputType = 1;
    context.p->conditionHits = 1;
    *out = context.take();
    return 1;
}

/* GuiFindRepPOutputTypeInList - the output type entry of an id, with a new reference */
int32_t GuiFindRepPOutputTypeInList(ReppOutputTypeInfoO** out, int32_t id, ListO* list) {
    if (out == nullptr || !ObjCheckType(list, LIST_MAGIC))
        return 0;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* entry = static_cast<ReppOutputTypeInfoO*>(node->item);
        if (ObjCheckType(entry, REPP_OUTPUT_TYPE_INFO_MAGIC) &&
            ObjCheckType(entry->info, REP_OUTPUT_TYPE_INFO_MAGIC) && entry->info->id == id) {
            ObjIncRefCount(entry);
            *out = entry;
            return 1;
        }
    }
    return 0;
}

/* GuiReportsComponentLoadGotFields - a new context from a loaded template replaces the caller's */
int32_t GuiReportsComponentLoadGotFields(GuiReportComponentContextO** context, ReppTemplateDetailsO* details,
                                         ListO* fields, ListO* outputTypes) {
    if (context == nullptr || !ObjCheckType(details, REPP_TEMPLATE_DETAILS_MAGIC) ||
        !ObjCheckType(details->tmpl, REP_TEMPLATE_MAGIC))
        return 0;
    const RepParamDefT* table = RepGetStdParamInformation();
    ScopedObject<GuiReportComponentContextO> made;
    if (GuiReportsNewComponentContextObject(made.out()) != 1)
        return 0;
    ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Loading component, got fields");
    GuiReportComponentContextO* c = made.p;
    setObject(&c->details, details);
    setObject(&c->fields, fields);
    RepTemplateO* tmpl = details->tmpl;
    struct {
        const char* name;
        char** field;
    } const texts[] = {{"class", &c->className},
                       {"include", &c->include},
                       {"exclude", &c->exclude},
                       {"condition", &c->condition},
                       {"sort", &c->sort},
                       {"format", &c->format},
                       {"headername", &c->headerName},
                       {"footername", &c->footerName}};
    for (const auto& text : texts) {
        char* value = param(tmpl, table, text.name);
        if (*text.field != nullptr)
            MemFree(text.field);
        *text.field = value;
    }
    /* The nice name is no standard parameter: it is read by name, as many words. */
    ScopedObject<ObjStringO> nice;
    const char* previous = *context != nullptr && ObjCheckType(*context, GUI_REPORT_COMPONENT_CONTEXT_MAGIC)
                               ? (*context)->fileName
                               : nullptr;
    const char* niceName = RepTemplateGetParam(nice.out(), tmpl, "nicename", 1, 0) == 1 &&
                                   nice.p != nullptr && !empty(ObjGetString(nice.p))
                               ? ObjGetString(nice.p)
                               : previous;
    setString(&c->niceName, niceName);
    setString(&c->loadedNiceName, niceName);
    c->conditionHits = integerParam(tmpl, table, "conditionhits", 1);
    setString(&c->fileName, tmpl->fileName != nullptr ? ObjGetString(tmpl->fileName) : nullptr);
    const int32_t wanted = integerParam(tmpl, table, "outputtype", 1);
    ScopedObject<ReppOutputTypeInfoO> type;
    if (GuiFindRepPOutputTypeInList(type.out(), wanted, outputTypes) == 1) {
        c->outputType = wanted;
        setObject(&c->screens, details->screens);
    } else {
        ModuleTrace(3, 1, TRACE_NORMAL, "Warning - loaded template had bad output type %ld", long(wanted));
        GuiFindRepPOutputTypeInList(type.fresh(), 1, outputTypes);
        c->outputType = 1;
    }
    setObject(&c->outputInfo, type.p);
    ModuleTrace(4, 0, TRACE_LIBVERBOSE, "Loaded component has ouput type '%s'", outputTypeName(type.p));
    /* The caller hands its reference to the details over: the new context holds its own. */
    ObjRelease(&details);
    if (*context != nullptr)
        ObjRelease(context);
    *context = made.take();
    return 1;
}

/* GuiReportsComponentEditorTemplateFromComponents - the context's template text into its template */
int32_t GuiReportsComponentEditorTemplateFromComponents(GuiReportComponentContextO* context) {
    if (!ObjCheckType(context, GUI_REPORT_COMPONENT_CONTEXT_MAGIC)) {
        ModuleTrace(5, 1, TRACE_NORMAL, "Failed to build template from null context");
        return 0;
    }
    const std::string text = templateText(context);
    ReppTemplateDetailsO* details = context->details;
    if (!ObjCheckType(details, REPP_TEMPLATE_DETAILS_MAGIC) ||
        !ObjCheckType(details->tmpl, REP_TEMPLATE_MAGIC))
        return 1;
    RepTemplateO* tmpl = details->tmpl;
    ObjStringO* body = ObjStringNew(text.c_str());
    if (body == nullptr)
        return 0;
    if (tmpl->text != nullptr)
        ObjRelease(&tmpl->text);
    tmpl->text = body;
    /* A renamed component is saved under a new name, never over the template it came from. */
    if (StrCompare(safe(context->niceName), safe(context->loadedNiceName)) != 0)
        setString(&context->fileName, "");
    ObjStringO* name = ObjStringNew(safe(context->fileName));
    if (name == nullptr)
        return 0;
    if (tmpl->fileName != nullptr)
        ObjRelease(&tmpl->fileName);
    tmpl->fileName = name;
    setObject(&details->screens, context->screens);
    return 1;
}

/* CreateSortOrderList - the sort items of the sort tab's text, appended to the list */
int32_t CreateSortOrderList(void* context, ListO* list) {
    if (context == nullptr) {
        ModuleTrace(6, 3, TRACE_NORMAL, "Gui reports sort tab has no context object. About to explode...");
        ProcCrash(1);
        return 0;
    }
    const char* shape = ObjGetDescriptor(context);
    if (shape == nullptr || strncmp(shape, "o;s;", 4) != 0 || !ObjCheckType(list, LIST_MAGIC))
        return 0;
    struct SortTabView {
        ListO* fields;
        char* sort;
    };
    const auto* tab = static_cast<const SortTabView*>(context);
    const char* at = tab->sort;
    while (at != nullptr && *at != '\0') {
        const char* name = nullptr;
        int32_t length = 0;
        ScopedObject<RepFieldO> known;
        const int32_t result = RepFindField(known.out(), at, &name, &length, tab->fields);
        if (result == REP_FIELD_BAD && name != nullptr) {
            at = name + 1;
            continue;
        }
        if (result != REP_FIELD_FOUND || name == nullptr)
            break;
        const std::string written(name, size_t(length));
        ScopedObject<RepFieldO> field;
        if (RepFindFieldInList(field.out(), written.c_str(), tab->fields) == 1 && field.p != nullptr) {
            ScopedObject<GuiRepSortItemO> item;
            if (!ObjCreate(item.out(), GuiRepSortItemO, GUI_REP_SORT_ITEM_MAGIC, GUI_REP_SORT_ITEM_FORMAT,
                           MemGetDefaultPoolId()))
                return 0;
            setString(&item.p->name, written.c_str());
            setString(&item.p->niceName, field.p->niceName);
            setString(&item.p->description, field.p->description);
            item.p->ascending = name[length] == '-' ? 0 : 1;
            if (ListPushLastItem(list, &item.p) != 1)
                return 0;
        }
        at = name + length;
    }
    return 1;
}

/* GuiRepSortItemsAlphabetically - sort items by nice name, ignoring case */
int32_t GuiRepSortItemsAlphabetically(void* a, void* b) {
    const char* x =
        ObjCheckType(a, GUI_REP_SORT_ITEM_MAGIC) ? static_cast<GuiRepSortItemO*>(a)->niceName : nullptr;
    const char* y =
        ObjCheckType(b, GUI_REP_SORT_ITEM_MAGIC) ? static_cast<GuiRepSortItemO*>(b)->niceName : nullptr;
    return StrCompareNoCase(safe(x), safe(y));
}

/* RepFieldsRemoveDuplicates - the list holds each field once, by nice name, in first-seen order */
int32_t RepFieldsRemoveDuplicates(ListO** list) {
    if (list == nullptr || !ObjCheckType(*list, LIST_MAGIC))
        return 0;
    ScopedObject<ListO> unique;
    if (!ListCreateFromPool(unique.out(), REP_FIELD_MAGIC, MemGetDefaultPoolId()))
        return 0;
    /* StrCompare finds two texts equal exactly when their bytes are */
    std::unordered_set<std::string> kept;
    for (ListNodeO* node = (*list)->first; node != nullptr; node = node->next) {
        if (!ObjCheckType(node->item, REP_FIELD_MAGIC)) {
            ModuleTrace(7, 1, TRACE_NORMAL, "Unexpected object when searching for duplicate fields");
            continue;
        }
        const bool seen = !kept.insert(safe(static_cast<RepFieldO*>(node->item)->niceName)).second;
        if (!seen && ListAddLastItem(unique.p, node->item) != 1)
            return 0;
    }
    ObjRelease(list);
    *list = unique.take();
    return 0;
}

/* IsFormatAdvanced - the format cannot be shown in the simple format view */
int32_t IsFormatAdvanced(const char* format, const char* prefix, const char* suffix, const char* head,
                         const char* tail, ListO* fields) {
    if (empty(format))
        return 0;
    ScopedObject<ListO> used;
    if (RepFieldsInString(used.out(), format, fields) != REP_FIELD_FOUND || used.p == nullptr) {
        ModuleTrace(8, 0, TRACE_LIBVERBOSE, "Empty format string. Use simple view");
        return 0;
    }
    std::unordered_set<std::string> niceNames;
    for (ListNodeO* a = used.p->first; a != nullptr; a = a->next)
        if (!niceNames.insert(safe(static_cast<RepFieldO*>(a->item)->niceName)).second)
            return 1;
    PoolString simple;
    if (RepGenFormatString(&simple.p, safe(head), safe(tail), safe(prefix), safe(suffix), used.p) != 1) {
        ModuleTrace(9, 1, TRACE_NORMAL,
                    "Failed to generate format string from fields in format. Assume is simple format.");
        return 0;
    }
    if (strcmp(simple.p, format) != 0) {
        ModuleTrace(10, 0, TRACE_LIBVERBOSE, "Format is advanced");
        return 1;
    }
    ModuleTrace(11, 0, TRACE_LIBVERBOSE, "Format is simple");
    return 0;
}

/* GuiReportsNewContextObject - a report job context with a new job record */
int32_t GuiReportsNewContextObject(GuiReportsJobContextO** out, int32_t kind, ListO* defaults,
                                   const char* machine) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    ScopedObject<GuiReportsJobContextO> context;
    if (!ObjCreate(context.out(), GuiReportsJobContextO, GUI_REPORTS_JOB_CONTEXT_MAGIC,
                   GUI_REPORTS_JOB_CONTEXT_FORMAT, MemGetDefaultPoolId()) ||
        !ListCreateFromPool(&context.p->components, REPP_JOB_COMPONENT_MAGIC, MemGetDefaultPoolId()))
        return 0;
    context.p->options = static_cast<ListO*>(copyOf(defaults));
    if ((defaults != nullptr && context.p->options == nullptr) ||
        RepMakeNewJobRecord(&context.p->record, machine, kind == 1 ? 1 : 0) != 1)
        return 0;
    context.p->schedule = newSchedule();
    if (context.p->schedule == nullptr)
        return 0;
    *out = context.take();
    return 1;
}

/* GuiReportsLoadJobRecordToCurrentContext - a loaded job becomes the current context */
int32_t GuiReportsLoadJobRecordToCurrentContext(void** request, JobRecordO* record,
                                                GuiReportsJobContextO** context, int32_t kind,
                                                ListO* defaults, const char* machine) {
    if (!ObjCheckType(record, JOB_RECORD_MAGIC)) {
        ModuleTrace(12, 1, TRACE_NORMAL, "Not given a valid job record to load to context");
        return 0;
    }
    ReportJobExtensionO* extension = extensionOf(record);
    if (extension == nullptr) {
        ModuleTrace(13, 1, TRACE_NORMAL, "Failed to get reports extension object - cannot load job");
        return 0;
    }
    if (context == nullptr || request == nullptr)
        return 0;
    ScopedObject<GuiReportsJobContextO> made;
    if (GuiReportsNewContextObject(made.out(), kind, defaults, machine) != 1)
        return 0;
    GuiReportsJobContextO* c = made.p;
    setObject(&c->record, record);
    setObject(&c->components, static_cast<ListO*>(extension->components));
    /* A job stored without options keeps the fresh context's copy of the defaults. */
    if (extension->optionScreens != nullptr)
        setObject(&c->options, static_cast<ListO*>(extension->optionScreens));
    setString(&c->headerName, extension->headerName);
    setString(&c->footerName, extension->footerName);
    if (PhaseDescriptionO* phase = firstPhase(record)) {
        if (!empty(phase->scheduleSet))
            setString(&c->scheduleSet, phase->scheduleSet);
        else if (JobReadScheduleStanza(static_cast<ScheduleArgsO*>(c->schedule), phase->schedule,
                                       record->description) != 1)
            ModuleTrace(14, 1, TRACE_NORMAL, "Cannot read the schedule of job '%s'", safe(record->title));
    }
    ModuleTrace(15, 0, TRACE_LIBVERBOSE, "User has decided to load job '%s'.  Get job options updated.",
                safe(record->title));
    if (extension->optionScreens == nullptr) {
        ModuleTrace(16, 0, TRACE_LIBVERBOSE, "No option in job, inherit defaults");
        extension->optionScreens = copyOf(defaults);
    }
    ScopedObject<UpdateJobOptionsRequestO> ask;
    if (!ObjCreate(ask.out(), UpdateJobOptionsRequestO, REPP_UPDATE_JOB_OPTIONS_REQUEST_MAGIC,
                   REPP_UPDATE_JOB_OPTIONS_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return 0;
    setObject(&ask.p->options, c->options);
    if (*context != nullptr)
        ObjRelease(context);
    *context = made.take();
    *request = ask.take();
    return 1;
}

/* GuiReportsUpdateJobRecord - the context's edits into its job record, for the server */
int32_t GuiReportsUpdateJobRecord(GuiReportsJobContextO* context, const char* title, const char* server) {
    if (!ObjCheckType(context, GUI_REPORTS_JOB_CONTEXT_MAGIC)) {
        ModuleTrace(17, 1, TRACE_NORMAL, "Updating null current context");
        return 0;
    }
    if (title == nullptr) {
        ModuleTrace(18, 1, TRACE_NORMAL, "Updating job reccord with invalid job title");
        return 0;
    }
    JobRecordO* record = context->record;
    if (!ObjCheckType(record, JOB_RECORD_MAGIC)) {
        ModuleTrace(19, 1, TRACE_NORMAL, "Updating null job record");
        return 0;
    }
    int32_t now = 0;
    if (TarnTime(&now) == 1)
        record->reserved = now;
    setString(&record->title, title);
    if (ObjCheckType(record->description, JOB_DESCRIPTION_MAGIC))
        setString(&record->description->title, title);
    ReportJobExtensionO* extension = extensionOf(record);
    if (extension == nullptr)
        return 1;
    setObject(&extension->components, context->components);
    setString(&extension->headerName, context->headerName);
    setString(&extension->footerName, context->footerName);
    auto* schedule = ObjCheckType(context->schedule, SCHEDULE_ARGS_MAGIC)
                         ? static_cast<ScheduleArgsO*>(context->schedule)
                         : nullptr;
    if (schedule != nullptr && ObjCheckType(record->description, JOB_DESCRIPTION_MAGIC))
        setString(&record->description->scheduleText, schedule->text);
    PhaseDescriptionO* phase = firstPhase(record);
    if (phase != nullptr) {
        setString(&phase->scheduleSet, nullptr);
        StnzRelease(&phase->schedule);
    }
    setObject(&extension->scheduleArgs, static_cast<void*>(nullptr));
    if (!empty(context->scheduleSet)) {
        if (phase != nullptr)
            setString(&phase->scheduleSet, context->scheduleSet);
    } else if (schedule != nullptr) {
        if (phase != nullptr && JobCreateScheduleStanza(&phase->schedule, schedule) != 1)
            ModuleTrace(20, 1, TRACE_NORMAL, "Cannot write the schedule of job '%s'", title);
        int32_t version = 0;
        if (MachInfoGetHVVersionAndBuild(&version, server) != 1)
            version = IsServerLegacy(server) == 1 ? kLegacyVersion : 0;
        /* The conversion hands back one reference, the schedule itself when nothing changes. */
        extension->scheduleArgs = JobConvertSetData(schedule, version);
    }
    extension->canned = 0;
    setObject(&extension->optionScreens, context->options);
    return 1;
}

/* GuiReportsManCreateFilter - the reports manager's job list filter on the job type */
void* GuiReportsManCreateFilter(int32_t first, int32_t second) {
    ScopedObject<SchedFilterContextO> context;
    if (!ObjCreate(context.out(), SchedFilterContextO, FILTERCONTEXT_MAGIC, FILTERCONTEXT_FORMAT,
                   MemGetDefaultPoolId()) ||
        !ListCreateFromPool(&context.p->components, FILTERCOMPCOLUMN_MAGIC, MemGetDefaultPoolId())) {
        ModuleTrace(21, 1, TRACE_NORMAL, "Failed to create filter context object");
        return nullptr;
    }
    context.p->view = first;
    context.p->screen = second;
    context.p->isDefault = 1;
    ScopedObject<SchedFilterComponentO> component;
    ScopedObject<SchedFilterCompColumnO> column;
    ScopedObject<ObjStringO> report(ObjStringNew("Report"));
    ScopedObject<ObjStringO> check(ObjStringNew("Condition check"));
    if (!ObjCreate(component.out(), SchedFilterComponentO, FILTERCOMPONENT_MAGIC, FILTERCOMPONENT_FORMAT,
                   MemGetDefaultPoolId()) ||
        !ListCreateFromPool(&component.p->texts, OBJ_STRING_MAGIC, MemGetDefaultPoolId()) ||
        ListPushLastItem(component.p->texts, &report.p) != 1 ||
        ListPushLastItem(component.p->texts, &check.p) != 1 ||
        !ObjCreate(column.out(), SchedFilterCompColumnO, FILTERCOMPCOLUMN_MAGIC, FILTERCOMPCOLUMN_FORMAT,
                   MemGetDefaultPoolId())) {
        ModuleTrace(22, 1, TRACE_NORMAL, "Failed to create filter component object");
        return nullptr;
    }
    component.p->type = 1;
    component.p->active = 1;
    column.p->component = component.take();
    column.p->name = localeString("Type", 807);
    if (column.p->name == nullptr || ListPushLastItem(context.p->components, &column.p) != 1) {
        ModuleTrace(22, 1, TRACE_NORMAL, "Failed to create filter component object");
        return nullptr;
    }
    return context.take();
}

/* GuiFindPoliciesRealJob - a policy job row names the client (its fourth field) */
int32_t GuiFindPoliciesRealJob(const char* name, void* item) {
    return name != nullptr && ObjCheckType(item, SCHED_POLICY_JOB_MAGIC) &&
                   StrCompare(safe(static_cast<SchedPolicyJobO*>(item)->client), name) == 0
               ? 1
               : 0;
}

/* GuiFindComponent - a path component is of the kind given as the search value */
int32_t GuiFindComponent(void* value, void* item) {
    return ObjCheckType(item, PATH_COMPONENT_MAGIC) &&
                   static_cast<PathComponentO*>(item)->type == int32_t(reinterpret_cast<intptr_t>(value))
               ? 1
               : 0;
}

/* GuiFindPolicyInList - the item's first field (a text) equals the name, ignoring case */
int32_t GuiFindPolicyInList(const char* name, void* item) {
    const char* shape = ObjGetDescriptor(item);
    if (name == nullptr || shape == nullptr || *shape != 's')
        return 0;
    return StrCompareNoCase(safe(*static_cast<char**>(item)), name) == 0 ? 1 : 0;
}

/* GuiFindClient - a policy client or a string names the client */
int32_t GuiFindClient(const char* name, void* item) {
    if (name == nullptr)
        return 0;
    if (ObjCheckType(item, SCHED_POLICY_CLIENT_MAGIC))
        return StrCompare(safe(static_cast<SchedPolicyClientO*>(item)->name), name) == 0 ? 1 : 0;
    if (ObjCheckType(item, OBJ_STRING_MAGIC))
        return StrCompare(safe(ObjGetString(item)), name) == 0 ? 1 : 0;
    return 0;
}

/* GuiCustomPropertyMessage - the warning shown before a policy overwrites its custom jobs */
int32_t GuiCustomPropertyMessage(char** out, const char* policy, ListO* jobs) {
    if (out == nullptr || policy == nullptr || !ObjCheckType(jobs, LIST_MAGIC))
        return 0;
    PoolString first(LocaleGetString("Policy '%s' contains the following custom jobs", 803));
    char line[256];
    snprintf(line, sizeof line,
             first.p != nullptr ? first.p : "Policy '%s' contains the following custom jobs", policy);
    PoolString job(LocaleGetString("Job: '", 804));
    PoolString client(LocaleGetString("Client: '", 805));
    PoolString last(LocaleGetString(
        "If you press OK to continue saving this policy these jobs will be overwritten", 806));
    std::string text = std::string(line) + "\r\n";
    for (ListNodeO* node = jobs->first; node != nullptr && ObjCheckType(node->item, SCHED_POLICY_JOB_MAGIC);
         node = node->next) {
        const auto* entry = static_cast<SchedPolicyJobO*>(node->item);
        text.append("      ").append(safe(job.p)).append(safe(entry->job)).append("' ");
        text.append(safe(client.p)).append(safe(entry->client)).append("'\r\n");
    }
    text.append("\r\n").append(safe(last.p));
    *out = StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
    return *out != nullptr ? 1 : 0;
}

} // extern "C"
