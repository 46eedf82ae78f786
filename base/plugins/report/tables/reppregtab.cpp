/*
 * NAME
 *      reppregtab - table registration, the ReportTemplates table and the template list
 *
 * DESCRIPTION
 *      reptables.cfg is a stanza file whose titles are table names, so a name holding a
 *      bracket, an equals sign or a line break would forge or break stanzas, and one with a
 *      path separator could reach outside the table store of a provider that trusts it.
 *      A registration from another machine is refused as well: only providers of this
 *      machine announce their tables here.
 *
 *      The grabber takes its list of templates once, at Init; it holds the loaded
 *      templates until Exit.
 */
#include "reppregtab.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/dirscan.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "reports/repfields.h"
#include "reports/repouttypes.h"
#include "reports/repparams.h"
#include "reports/reptables.h"
#include "reports/reptemplate.h"
#include "reports/repvalues.h"

// Serves the report templates as a table to the reporting system, registers tables announced by
// local processes, and builds the sorted list of usable templates. Table requests reach the
// grabber functions through RepPTables: init loads the templates into a context, each record call
// takes the one at the cursor, and exit releases them, so init has to come first. The template
// list takes another path: a directory scan reads each file, drops those without a class or a
// known output type and those the filter excludes, and orders the rest by nice name. Both paths
// take the directory from templatesDir.
HV_TRACE_MODULE("REPPREGTAB")

namespace {

using PoolText = hv::PoolString;

/* One template of the grabber's list (REP_DG_TEMPLATE_INFO). */
struct TemplateEntry {
    // The file name as the scan gave it, not the nice name; it becomes the "name" field of the
    // record.
    std::string name;
    // An owned reference without a destructor of its own here: copying an entry when the vector
    // grows leaves the reference count alone, and the owner of the vector has to release it.
    RepTemplateO* tmpl = nullptr;
};

/* REP_REPORT_TEMPLATES_CONTEXT: the templates and the cursor of one table request. */
struct TemplatesContext {
    std::vector<TemplateEntry> entries;
    // Index of the next entry to give. It only moves forward, so one context serves a single pass
    // over the templates.
    size_t cursor = 0;
    // Runs after a failed scan too, because init deletes the context then, so templates loaded
    // before the failure are released as well.
    ~TemplatesContext() {
        for (TemplateEntry& entry : entries)
            ObjRelease(&entry.tmpl);
    }
};

// An empty result means that the reports directory could not be determined. Both callers that scan
// test for it before they start the scan.
std::string templatesDir() {
    char* reports = nullptr;
    if (RepGetReportsDir(&reports) != 1)
        return "";
    // The path is copied into the string first, because the text from the library has to be given
    // back with MemFree before the return.
    std::string out = std::string(reports) + "/templates";
    MemFree(&reports);
    return out;
}

// stat follows symbolic links, so a link to a directory counts as one. A path that cannot be
// examined gives false and goes on to the template load, which decides about it.
bool isDirectory(const std::string& path) {
    struct stat seen;
    return stat(path.c_str(), &seen) == 0 && S_ISDIR(seen.st_mode);
}

/* GetRepTempDetailsCB - one template of the directory scan */
int32_t GetRepTempDetailsCB(const char* directory, const char* name, void* cookie) {
    auto* list = static_cast<std::vector<TemplateEntry>*>(cookie);
    const std::string path = std::string(directory) + "/" + name;
    // A subdirectory is passed over with 1, the same result as for a loaded template, so it does
    // not make the scan fail.
    if (isDirectory(path))
        return 1;
    RepTemplateO* tmpl = nullptr;
    // The null test covers a load that reports success without giving an object; a null entry
    // would otherwise reach the parameter lookups later.
    if (RepTemplateAlloc(path.c_str(), &tmpl) != 1 || tmpl == nullptr) {
        ModuleTrace(1, 0, TRACE_NORMAL, "Skipping not-a-template file '%s'", name);
        return 1;
    }
    // The list takes over the reference from the load, which is why there is no release here.
    list->push_back({name, tmpl});
    return 1;
}

/* GetRempTempDetails - every template of the templates directory, in scan order */
bool GetRempTempDetails(std::vector<TemplateEntry>& list) {
    const std::string dir = templatesDir();
    // On failure the list may already hold templates loaded earlier in the scan. They stay with
    // the caller, which has to release them.
    if (dir.empty() || DirScan(dir.c_str(), GetRepTempDetailsCB, &list) != 1) {
        ModuleTrace(2, 0, TRACE_NORMAL, "GetRempTempDetails(): failed to scan dir '%s'", dir.c_str());
        return false;
    }
    return true;
}

// Puts text into a record value and marks it normal. The text must not be the value's own current
// text, since that is freed before the new one is copied.
void setText(RepRecordFieldO* value, const char* text) {
    auto* string = static_cast<ObjStringO*>(value->value);
    // A value that holds no string object, whether null or of another type, gets a new one. An
    // existing string object is kept and just its text is replaced, so other holders of that
    // object see the new text.
    if (!ObjCheckType(string, OBJ_STRING_MAGIC)) {
        ObjRelease(&value->value);
        value->value = ObjStringNew(text);
    } else {
        MemFree(&string->text);
        string->text = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
    }
    // Set on both paths, so a state left from before, such as N/A, does not hide the new text.
    value->state = REP_STATE_NORMAL;
}

/* RepReportTemplatesFillRecordNode - one value of a ReportTemplates record */
int32_t RepReportTemplatesFillRecordNode(RepFieldO*, RepRecordFieldO* value, TemplateEntry& entry,
                                         const char* field) {
    // Field names on the left, template parameter names on the right. They differ for two rows:
    // "classname" reads the parameter "class" and "reporttype" reads "reptype". The fields "name"
    // and "outputtype" are handled apart because they are not shown as the plain parameter text.
    static const struct {
        const char* field;
        const char* parameter;
    } kParameters[] = {{"classname", "class"}, {"reporttype", "reptype"}, {"sort", "sort"},
                       {"include", "include"}, {"exclude", "exclude"},    {"condition", "condition"}};
    if (strcasecmp(field, "name") == 0) {
        setText(value, entry.name.c_str());
        return 1;
    }
    for (const auto& row : kParameters) {
        if (strcasecmp(field, row.field) != 0)
            continue;
        hv::ScopedObject<ObjStringO> text;
        const RepParamDefT* known = nullptr;
        /* the standard parameters by their own table; any other as one word */
        const int32_t found = RepFindParamInfo(&known, RepGetStdParamInformation(), row.parameter) == 1
                                  ? RepTemplateGetParamUsingArray(text.out(), entry.tmpl,
                                                                  RepGetStdParamInformation(), row.parameter)
                                  : RepTemplateGetParam(text.out(), entry.tmpl, row.parameter, 0, 0);
        if (found == 1 && text.p != nullptr && ObjGetString(text.p) != nullptr) {
            // Copied so that the end can be trimmed. For "Jobs" and a line break the last kept
            // character is at index 3, so erase(4) leaves "Jobs". For a value of blanks only the
            // search gives npos, npos + 1 wraps to 0, and the whole text goes.
            std::string shown = ObjGetString(text.p);
            /* a value that runs to the next parameter carries the line break before it */
            shown.erase(shown.find_last_not_of(" \t\r\n") + 1);
            setText(value, shown.c_str());
        } else {
            // A parameter that is absent is a normal outcome: the state says so, the value object
            // stays as it was, and the result is still 1 so that the record goes on to its next
            // field.
            value->state = REP_STATE_NA;
        }
        return 1;
    }
    if (strcasecmp(field, "outputtype") == 0) {
        hv::ScopedObject<ObjStringO> text;
        // The parameter holds the number of an output type, while the record shows its display
        // name, so the text is converted and then looked up. A template with "%OUTPUTTYPE 1" shows
        // "HTML Text".
        if (RepTemplateGetParamUsingArray(text.out(), entry.tmpl, RepGetStdParamInformation(),
                                          "outputtype") != 1 ||
            text.p == nullptr || ObjGetString(text.p) == nullptr) {
            ModuleTrace(3, 0, TRACE_VERBOSE,
                        "RepReportTemplatesFillRecordNode(): no output type mentioned (not a problem).");
            // Unknown rather than N/A, which sets this field apart from the parameters of the
            // table above.
            value->state = REP_STATE_UNKNOWN;
            return 1;
        }
        int32_t id = -1;
        // The number is set back to -1 in case the failed conversion wrote something into it. The
        // lookup then runs with -1 instead of a partly read value.
        if (StrToInteger(ObjGetString(text.p), &id) != 1)
            id = -1;
        hv::ScopedObject<RepOutputTypeInfoO> info;
        // When the lookup finds nothing, the value keeps the text and state the blank record came
        // with, and the record still succeeds. Number 42, for instance, leaves an empty text in
        // state normal.
        if (RepOutputTypeInfoFromID(info.out(), id) == 1 && info.p != nullptr &&
            info.p->displayName != nullptr)
            setText(value, info.p->displayName);
        else
            ModuleTrace(4, 0, TRACE_NORMAL,
                        "RepReportTemplatesFillRecordNode(): could not convert output type %d", int(id));
        return 1;
    }
    // The 0 makes RepReportTemplatesGiveRecord fail the whole record, so a new field in the fields
    // file needs a matching case in this function.
    ModuleTrace(5, 0, TRACE_NORMAL, "Report Templates data grabber given unsupported field '%s'", field);
    return 0;
}

// The dot names are compared as whole strings, so ".hidden" and "a..b" pass while "." and ".." do
// not. The characters are refused wherever they stand: "a/b", "x=1" and "[jobs]" all fail. Null
// and empty names fail before any of the string functions sees them.
bool nameAllowed(const char* name) {
    if (name == nullptr || *name == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return std::strpbrk(name, "/\\[]=\r\n") == nullptr;
}

} // namespace

extern "C" {

// The array is handed to the library without a length, so the row of nulls has to stay last and
// new tables go before it.
const RepDataGrabber RepPTables[] = {
    {"ReportTemplates", "rt", "Report Templates", RepReportTemplatesInit, RepReportTemplatesGiveRecord,
     RepReportTemplatesExit, RepReportTemplatesGiveFields},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

/* RepPIsTableName - a table name that can stand as a registry stanza title */
int32_t RepPIsTableName(const char* name) {
    return nameAllowed(name) ? 1 : 0;
}

/* RepPRegisterTables - the REGISTER_TABLES task: a provider's tables into the registry */
void RepPRegisterTables(MsgAddressO* requester, void* taskData) {
    auto* args = static_cast<ReppRegisterTablesArgsO*>(taskData);
    // The type of the argument object is checked first, because the tables member may be read only
    // once that has passed.
    if (!ObjCheckType(args, REPP_REGISTER_TABLES_ARGS_MAGIC) || !ObjCheckType(args->tables, LIST_MAGIC)) {
        ModuleTrace(10, 0, TRACE_ALWAYS,
                    "Incorrect type of object sent with REGISTER_TABLES interface. Giving up.");
        return;
    }
    // A missing requester address counts as foreign and is refused too.
    if (requester == nullptr || MsgIsLocalMachine(requester) != 1) {
        ModuleTrace(11, 0, TRACE_ALWAYS, "Refuse to register tables for a process of another machine");
        return;
    }
    // The names are checked in a pass of their own before anything is registered. One bad entry at
    // the end of the list therefore refuses the good ones ahead of it as well, and a provider is
    // never half registered by a bad name.
    for (ListNodeO* node = args->tables->first; node != nullptr; node = node->next) {
        auto* info = static_cast<RepTableInfoO*>(node->item);
        // Process and machine may be null, and they may hold slashes or brackets, which table
        // names may not. Line breaks are refused in them because the registry is a file of lines.
        if (!ObjCheckType(info, REP_TABLE_INFO_MAGIC) || !nameAllowed(info->name) ||
            (info->process != nullptr && std::strpbrk(info->process, "\r\n") != nullptr) ||
            (info->machine != nullptr && std::strpbrk(info->machine, "\r\n") != nullptr)) {
            // The type is tested again here because the entry may have been refused for being
            // another kind of object, whose memory must not be read as a name.
            ModuleTrace(12, 0, TRACE_ALWAYS, "Refuse to register table '%s' - not a table name",
                        ObjCheckType(info, REP_TABLE_INFO_MAGIC) && info->name != nullptr ? info->name
                                                                                          : "(null)");
            return;
        }
    }
    if (RepRegisterProcessTables(args->tables) == 1)
        ModuleTrace(13, 0, TRACE_ALWAYS, "Registered tables successfully");
    else
        ModuleTrace(14, 0, TRACE_ALWAYS, "Failed to register tables");
}

/* RepPlgGiveTableFields - the GET_TABLE_FIELDS task */
void RepPlgGiveTableFields(PmgrTaskExtO* task) {
    ModuleTrace(20, 0, TRACE_NORMAL, "RepPlgGiveTableFields(): giving table fields.");
    RepHandleMyGetTableFieldsRequest(RepPTables, task);
}

/* RepPlgGiveTable - the GET_TABLE task; the process ends once the library says it is done */
void RepPlgGiveTable(PmgrTaskExtO* task) {
    ModuleTrace(21, 0, TRACE_NORMAL, "RepPlgGiveTable(): giving tables.");
    // The wait below is for a request that was taken on. With any other result there may be no
    // completion message to wait for, so the task ends at once.
    if (RepHandleMyGetTableRequest(RepPTables, task, 0, 1) != 1)
        return;
    hv::ScopedObject<MsgMessageO> done;
    // Just the arrival of the message matters; its content is not read, and the holder releases it
    // on return.
    MsgWaitMessageWithTimeout(done.out(), nullptr, LIB_REP_TABLE_PROV_COMPLETED_MSG, nullptr);
}

/* RepPRegisterOwnTables - ReportTemplates as a table of this machine's "Reports Producer" */
void RepPRegisterOwnTables(void) {
    // A failure is traced and also written to the log, but not reported to the caller, which goes
    // on without the table being announced.
    if (RepRegisterMyTables(RepPTables, "Reports Producer", SysLocalMachineName()) == 1) {
        ModuleTrace(22, 0, TRACE_NORMAL, "Registered core plugin tables with reporting system");
    } else {
        ModuleTrace(23, 0, TRACE_NORMAL, "Failed to register core plugin tables with reporting system");
        LogMessage(100475, 96, nullptr, "Failed to register core plugin tables with reporting system");
    }
}

/* RepReportTemplatesInit - the templates of this request */
int32_t RepReportTemplatesInit(void** context, RepDGParamsO*) {
    ModuleTrace(30, 0, TRACE_NORMAL, "RepReportTemplatesInit(): invoked.");
    // The context belongs to this function until the templates are loaded. On failure it is
    // deleted and the caller's pointer is not written.
    auto* templates = new TemplatesContext;
    if (!GetRempTempDetails(templates->entries)) {
        ModuleTrace(31, 0, TRACE_NORMAL, "RepReportTemplatesInit(): failed to obtain templates details");
        delete templates;
        return 0;
    }
    ModuleTrace(32, 0, TRACE_NORMAL, "RepReportTemplatesInit(): succeeded with %d items",
                int(templates->entries.size()));
    *context = templates;
    return 1;
}

/* RepReportTemplatesGiveRecord - the next template as a record */
int32_t RepReportTemplatesGiveRecord(RepRecordO* record, void* cookie, RepDGParamsO* params) {
    auto* templates = static_cast<TemplatesContext*>(cookie);
    // A null context is treated like a finished one, so the caller gets the normal end of the
    // table rather than an error.
    if (templates == nullptr || templates->cursor >= templates->entries.size()) {
        ModuleTrace(33, 0, TRACE_NORMAL, "RepReportTemplatesGiveRecord(): out of records.");
        return eRDGRNoMoreRecords;
    }
    // The cursor moves before the arguments are checked and the record is filled. A template whose
    // record fails is therefore used up, and the next call goes on with the one after it.
    TemplateEntry& entry = templates->entries[templates->cursor++];
    if (record == nullptr || params == nullptr || !ObjCheckType(params->fields, LIST_MAGIC) ||
        !ObjCheckType(record->values, LIST_MAGIC)) {
        ModuleTrace(34, 0, TRACE_NORMAL, "RepReportTemplatesGiveRecord(): bad object passed");
        return 0;
    }
    // Values are matched to fields by position, not by name, so the record has to be made from the
    // same field list. The loop ends with the shorter of the two lists.
    ListNodeO* value = record->values->first;
    for (ListNodeO* field = params->fields->first; field != nullptr && value != nullptr;
         field = field->next, value = value->next) {
        auto* definition = static_cast<RepFieldO*>(field->item);
        // The first field that cannot be filled ends the record; values set before it stay set, so
        // the caller should discard a record that comes back with 0.
        if (definition == nullptr || definition->name == nullptr ||
            RepReportTemplatesFillRecordNode(definition, static_cast<RepRecordFieldO*>(value->item), entry,
                                             definition->name) != 1) {
            ModuleTrace(35, 0, TRACE_NORMAL, "RepReportTemplatesGiveRecord(): failed to fill in record");
            return 0;
        }
    }
    ModuleTrace(36, 0, TRACE_VERBOSE, "RepReportTemplatesGiveRecord(): gave a record");
    return 1;
}

/* RepReportTemplatesExit - releases the request's templates */
void RepReportTemplatesExit(void** context, RepDGParamsO*) {
    ModuleTrace(37, 0, TRACE_NORMAL, "RepReportTemplatesExit(): invoked.");
    if (context != nullptr) {
        // Deleting a null context does nothing, and the pointer is cleared afterwards, so a second
        // call has no effect.
        delete static_cast<TemplatesContext*>(*context);
        *context = nullptr;
    }
}

/* RepReportTemplatesGiveFields - the fields of "reporttemplates" */
int32_t RepReportTemplatesGiveFields(ListO** list) {
    hv::ScopedObject<ListO> fields;
    // The holder releases the list if loading the fields fails; take() below hands the reference
    // to the caller on success.
    if (ListCreateFromPool(fields.out(), REP_FIELD_MAGIC, MemGetDefaultPoolId()) != 1 ||
        RepLoadTableFields("reporttemplates", fields.p, 0) != 1) {
        ModuleTrace(38, 0, TRACE_NORMAL, "Failed to load reporttemplates fields");
        return 0;
    }
    ModuleTrace(39, 0, TRACE_NORMAL, "Loaded reporttemplates fields OK");
    *list = fields.take();
    return 1;
}

/* RepPReadTemplateInfo - the information of one template */
int32_t RepPReadTemplateInfo(ReppTemplateInfoO** info, const char* name, ListO* outputTypes) {
    // The path is built before the name is checked, so a null name is replaced by an empty text
    // here; a string cannot be built from null.
    const std::string path = templatesDir() + "/" + (name != nullptr ? name : "");
    hv::ScopedObject<RepTemplateO> tmpl;
    // The checks run from left to right: a null name or one with a slash is refused before the
    // load is tried.
    if (name == nullptr || std::strchr(name, '/') != nullptr ||
        RepTemplateAlloc(path.c_str(), tmpl.out()) != 1) {
        ModuleTrace(40, 0, TRACE_NORMAL, "Failed to alloc template  '%s' ",
                    name != nullptr ? name : "(null)");
        return 0;
    }
    hv::ScopedObject<ObjStringO> className, typeText;
    if (RepTemplateGetParamUsingArray(className.out(), tmpl.p, RepGetStdParamInformation(), "class") != 1 ||
        ObjGetString(className.p) == nullptr) {
        ModuleTrace(41, 0, TRACE_NORMAL, "Bad template '%s' - no class string present", name);
        return 0;
    }
    if (RepTemplateGetParamUsingArray(typeText.out(), tmpl.p, RepGetStdParamInformation(), "outputtype") !=
            1 ||
        ObjGetString(typeText.p) == nullptr) {
        ModuleTrace(42, 0, TRACE_NORMAL, "Bad template '%s' - no output type param", name);
        return 0;
    }
    int32_t type = 0;
    // The whole template is refused if its output type is not a number, unlike in the table
    // record, where such a value is left blank.
    if (StrToInteger(ObjGetString(typeText.p), &type) != 1) {
        ModuleTrace(43, 0, TRACE_NORMAL,
                    "Bad template '%s' - could not convert output type string '%s' to integer", name,
                    ObjGetString(typeText.p));
        return 0;
    }
    hv::ScopedObject<RepOutputTypeInfoO> found; /* a find gives a reference of its own */
    // Just the presence of the type in the caller's list matters. With types 0, 1 and 2 in the
    // list, a template that names 7 is left out.
    if (RepFindOutputTypeInList(found.out(), type, outputTypes) != 1) {
        ModuleTrace(44, 0, TRACE_NORMAL, "Bad template '%s' - could not get info on output type ID %ld", name,
                    long(type));
        return 0;
    }
    // The template has passed its checks by now, so the object is created last and no earlier
    // failure has a half-filled one to release.
    ReppTemplateInfoO* out = nullptr;
    if (ObjCreate(&out, ReppTemplateInfoO, REPP_TEMPLATE_INFO_MAGIC, REPP_TEMPLATE_INFO_FORMAT,
                  MemGetDefaultPoolId()) != 1)
        return 0;
    out->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    out->niceName = RepGetTemplateNiceName(tmpl.p, name);
    // Trimmed because the text may carry the line break that follows it in the file. "Jobs" with a
    // line break would not compare equal to the class filter "Jobs".
    std::string shownClass = ObjGetString(className.p);
    shownClass.erase(shownClass.find_last_not_of(" \t\r\n") + 1);
    out->className = StrDuplicateIntoPool(shownClass.c_str(), MemGetDefaultPoolId());
    // The member called unused carries the output type number; the type filter of matchingTemplate
    // reads it from there.
    out->unused = type;
    *info = out;
    return 1;
}

} // extern "C"

namespace {

/* matchingTemplate - the information of a template the scan keeps (a reference), or null */
ReppTemplateInfoO* matchingTemplate(const char* directory, const char* name,
                                    ReppGetTemplateInfoContextT* context) {
    // Directory is used for this test alone. The reader below looks for the name under
    // templatesDir(), so the two have to be the same directory.
    if (isDirectory(std::string(directory) + "/" + name)) {
        ModuleTrace(50, 0, TRACE_VERBOSE, "Ignore template '%s' - not a file", name);
        return nullptr;
    }
    hv::ScopedObject<ReppTemplateInfoO> info;
    if (RepPReadTemplateInfo(info.out(), name, context->outputTypes) != 1) {
        ModuleTrace(51, 0, TRACE_NORMAL, "Failed to get info on template '%s'", name);
        return nullptr;
    }
    // A null class filter and a type filter of -2 each let everything through. With "jobs" and 1,
    // a template of class "Jobs" and type 1 is kept, while type 2 is dropped.
    if ((context->classFilter != nullptr &&
         (info.p->className == nullptr || strcasecmp(info.p->className, context->classFilter) != 0)) ||
        (context->typeFilter != -2 && context->typeFilter != info.p->unused)) {
        ModuleTrace(52, 0, TRACE_VERBOSE, "Filter out template '%s'.", name);
        return nullptr;
    }
    return info.take();
}

/* The templates a whole-directory scan keeps, in the order of the scan. */
struct Collected {
    ReppGetTemplateInfoContextT* context;
    // Owned references, which RepPScanTemplates releases after the sort.
    std::vector<ReppTemplateInfoO*> kept;
};

int32_t collectTemplate(const char* directory, const char* name, void* cookie) {
    auto* collected = static_cast<Collected*>(cookie);
    if (ReppTemplateInfoO* info = matchingTemplate(directory, name, collected->context))
        collected->kept.push_back(info);
    return 1;
}

} // namespace

extern "C" {

/* RepPScanTemplates - the templates of the directory that the context keeps, into its list
 * by nice name: what RepPAvailTemplateCB makes over the scan, sorted once, not per entry */
int32_t RepPScanTemplates(const char* directory, ReppGetTemplateInfoContextT* context) {
    Collected collected{context, {}};
    // The result is kept rather than acted on at once, because templates collected before a
    // failure still have to be released below.
    const int32_t scanned = DirScan(directory, collectTemplate, &collected);
    auto nice = [](const ReppTemplateInfoO* info) { return info->niceName != nullptr ? info->niceName : ""; };
    // The sort has to be stable: "Alpha" and "alpha" compare equal, and they keep the order of the
    // scan, as they do when RepPAvailTemplateCB inserts them.
    std::stable_sort(collected.kept.begin(), collected.kept.end(),
                     [&](const ReppTemplateInfoO* a, const ReppTemplateInfoO* b) {
                         return strcasecmp(nice(a), nice(b)) < 0;
                     });
    // Runs after a failed scan too, to release the references; the caller's list then gets
    // nothing. The loop variable refers to the slot itself because ObjRelease takes the address of
    // the pointer.
    for (ReppTemplateInfoO*& info : collected.kept) {
        if (scanned == 1)
            ListAddLastItem(context->result, info);
        ObjRelease(&info);
    }
    return scanned == 1 ? 1 : 0;
}

/* RepPAvailTemplateCB - adds one template to a scan's sorted result */
int32_t RepPAvailTemplateCB(const char* directory, const char* name, void* cookie) {
    auto* context = static_cast<ReppGetTemplateInfoContextT*>(cookie);
    hv::ScopedObject<ReppTemplateInfoO> info(matchingTemplate(directory, name, context));
    if (info.p == nullptr)
        return 1;
    const char* nice = info.p->niceName != nullptr ? info.p->niceName : "";
    ListNodeO* before = nullptr;
    // Stops at the first entry that sorts strictly after the new one, so equal names pass and the
    // newcomer lands behind them. Adding "alpha" to "Alpha", "Gamma" finds "Gamma" and gives
    // "Alpha", "alpha", "Gamma".
    for (ListNodeO* node = context->result->first; node != nullptr && before == nullptr; node = node->next) {
        auto* other = static_cast<ReppTemplateInfoO*>(node->item);
        if (strcasecmp(other->niceName != nullptr ? other->niceName : "", nice) > 0)
            before = node;
    }
    /* Add and insert take their own reference; the scope releases this one. */
    if ((before != nullptr ? ListInsertBefore(before, info.p) : ListAddLastItem(context->result, info.p)) ==
        1)
        ModuleTrace(53, 0, TRACE_VERBOSE, "Add template '%s' to avail template list", name);
    return 1;
}

/* RepPGetAvailTemplates - every template of every class and output type, by nice name */
int32_t RepPGetAvailTemplates(ListO** list) {
    hv::ScopedObject<ListO> types, result;
    // The known output types are needed before the scan, since a template is kept only if its type
    // is among them.
    if (RepGetAvailOutputTypes(types.out()) != 1) {
        ModuleTrace(60, 0, TRACE_NORMAL, "Failed to get avail output types. Cannot get avail template names");
        return 0;
    }
    if (ListCreateFromPool(result.out(), REPP_TEMPLATE_INFO_MAGIC, MemGetDefaultPoolId()) != 1)
        return 0;
    // Null and -2 switch both filters off. The context borrows the two lists, which their holders
    // release when the function returns early.
    ReppGetTemplateInfoContextT context{nullptr, -2, types.p, result.p};
    const std::string dir = templatesDir();
    if (dir.empty() || RepPScanTemplates(dir.c_str(), &context) != 1) {
        ModuleTrace(61, 0, TRACE_NORMAL, "Failed to scan report templates dir");
        return 0;
    }
    *list = result.take();
    return 1;
}

} // extern "C"
