/*
 * NAME
 *      reppshared - helpers that the tasks of the reports plug-in share
 *
 * DESCRIPTION
 *      Header and footer names come from job records that any editor of jobs can write, so
 *      a name is used only when it is a leaf name; the name rule is the one the header and
 *      footer store applies when it saves one.
 */
#include "reppshared.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <unordered_map>

#include "core/filewrap.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/repfields.h"
#include "reports/repouttypes.h"
#include "reports/repparams.h"
#include "reports/reptemplate.h"
#include "reports/reputil.h"
#include "reports/repvalues.h"
#include "messages/msgtypes.h"
#include "messages/msgaud.h"

// Privilege questions, header and footer files, and the names of produced reports all pass through
// the functions here on behalf of several tasks. Writing a header or footer runs from the name
// check to a directory path, then to the text and last to the images. Reading a produced report's
// name leads to its template, whose nice name comes from templateName. That function and
// RepPTemplateNames share two file-level pointers without a lock, so listings must stay on one
// thread. Text and objects handed back through out parameters are pool copies that the caller
// owns.
HV_TRACE_MODULE("RPTPLG")

namespace {

/* PoolText - a pool string freed when the scope ends */
using PoolText = hv::PoolString;

// The copy comes from the default pool, so it outlives the std::string and the caller can free it
// with MemFree.
char* newText(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

// Looks the text up by id and falls back to the English text when the lookup gives null. The
// fallback must not be null, since a std::string is built from it.
std::string locale(int32_t id, const char* fallback) {
    const char* text = LocaleGetStaticString(fallback, id);
    return text != nullptr ? text : fallback;
}

/* What a read of one template gave: whether it loaded, and its nice name (none, or the base
 * name when it has none of its own, as RepGetTemplateNiceName gives it). */
struct TemplateName {
    // False when the template could not be loaded; the other two fields then keep their defaults.
    bool loaded = false;
    // Tells a missing nice name from an empty one, since niceName is an empty string in both
    // cases.
    bool named = false;
    std::string niceName;
};

/* The templates read while a RepPTemplateNames lives, by path; null while none does. */
std::unordered_map<std::string, TemplateName>* gTemplateNames = nullptr;
// The innermost live scope. Following outer_ from here leads to the outermost one, which created
// the map.
RepPTemplateNames* gTemplateNamesScope = nullptr;

TemplateName readTemplateName(const std::string& path, const char* baseName) {
    TemplateName out;
    hv::ScopedObject<RepTemplateO> tmpl;
    // A failed load returns with both flags false. That is a result too, and templateName stores
    // it like any other.
    if (RepTemplateAlloc(path.c_str(), tmpl.out()) != 1)
        return out;
    out.loaded = true;
    // The name comes back as an allocated string; it is copied into the std::string before MemFree
    // gives it up.
    char* nice = RepGetTemplateNiceName(tmpl.p, baseName);
    out.named = nice != nullptr;
    if (nice != nullptr)
        out.niceName = nice;
    MemFree(&nice);
    return out;
}

/* templateName - the template's read, from the listing's reads when one is going on; the
 * result stays valid until the next call */
const TemplateName* templateName(const std::string& path, const char* baseName) {
    // Static so that the returned pointer outlives the call when no map exists. The next such call
    // overwrites it, so a caller must copy what it needs first.
    static TemplateName single;
    if (gTemplateNames == nullptr) {
        single = readTemplateName(path, baseName);
        return &single;
    }
    // The path alone is the key. That is enough because the caller builds the path from the same
    // base name, so one path never comes with two base names. A template that failed to load is
    // found here as well and is not tried again.
    auto found = gTemplateNames->find(path);
    if (found == gTemplateNames->end())
        found = gTemplateNames->emplace(path, readTemplateName(path, baseName)).first;
    // Elements of an unordered_map keep their address when it grows, so this pointer holds until
    // the outermost scope deletes the map.
    return &found->second;
}

} // namespace

// Scopes may nest, and only the first creates the map. With A outside B, B finds A in
// gTemplateNamesScope and reuses its map; when B ends the map stays, and when A ends, its null
// outer_ tells it to delete the map.
RepPTemplateNames::RepPTemplateNames() : outer_(gTemplateNamesScope) {
    if (outer_ == nullptr)
        gTemplateNames = new std::unordered_map<std::string, TemplateName>();
    gTemplateNamesScope = this;
}

RepPTemplateNames::~RepPTemplateNames() {
    // Restoring the outer scope is right only when scopes end in the reverse order of their
    // creation, as local variables do.
    gTemplateNamesScope = outer_;
    if (outer_ == nullptr) {
        delete gTemplateNames;
        // The null pointer sends templateName back to reading the file on each call; otherwise it
        // would look into the deleted map.
        gTemplateNames = nullptr;
    }
}

extern "C" {

/* RepPCheckPrivilege - whether the user of the request's channel holds the privilege */
int32_t RepPCheckPrivilege(char** refusal, MsgMessageO* request, const char* privilege) {
    // The check goes from the message to its source address, from there to the channel's
    // authorisation, and then to the auditor. Each step that fails refuses the request. The
    // refusal text is written only when the result is 0, so a caller must start with a null
    // pointer if it means to free it either way.
    hv::ScopedObject<MsgAddressO> source;
    if (MsgGetSource(source.out(), request) != 1 || source.p == nullptr) {
        *refusal = newText(locale(3007, "Internal error deriving address of request message"));
        return 0;
    }
    hv::ScopedObject<void> auth;
    if (MsgChannelGetAuth(auth.out(), source.p) != 1 || auth.p == nullptr) {
        *refusal = newText(locale(3006, "Internal error getting auth cookie for privilege check"));
        return 0;
    }
    hv::ScopedObject<AudCheckPrivilegeRequestO> ask;
    // The auditor address is held in a plain pointer and is not released here, unlike the scoped
    // objects around it. Its null check shares the refusal of a failed ObjCreate below.
    MsgAddressO* auditor = MsgAuditorAddress();
    hv::ScopedObject<AudCheckPrivilegeResponseO> answer;
    if (ObjCreate(ask.out(), AudCheckPrivilegeRequestO, AUD_CHECK_PRIVILEGE_REQUEST_MAGIC,
                  AUD_CHECK_PRIVILEGE_REQUEST_FORMAT, MemGetDefaultPoolId()) != 1 ||
        auditor == nullptr) {
        *refusal = newText(locale(3005, "Internal error doing privilege check message interchange"));
        return 0;
    }
    // take() moves the cookie out of auth, so the request is its one owner and it is not released
    // twice.
    ask.p->cookie = auth.take();
    ask.p->privilege = StrDuplicateIntoPool(privilege, MemGetDefaultPoolId());
    if (MsgWaitInterchange(answer.out(), auditor, AUD_CHECK_PRIVILEGE_REQUEST_MSG, ask.p,
                           AUD_CHECK_PRIVILEGE_RESPONSE_MSG, AUD_CHECK_PRIVILEGE_RESPONSE_MAGIC) != 1 ||
        answer.p == nullptr) {
        *refusal = newText(locale(3005, "Internal error doing privilege check message interchange"));
        return 0;
    }
    // Nothing but exactly 1 grants the privilege; any other value in the answer falls through to
    // the refusal.
    if (answer.p->granted == 1) {
        ModuleTrace(1, 0, TRACE_NORMAL, "Privilege '%s' granted", privilege);
        return 1;
    }
    // The refusal joins two locale texts around the name, for example "Permission refused -
    // 'VIEW_RUN_REPORTS' privilege required".
    ModuleTrace(2, 0, TRACE_NORMAL, "Privilege '%s' not granted", privilege);
    *refusal =
        newText(locale(3003, "Permission refused - '") + privilege + locale(3004, "' privilege required"));
    return 0;
}

/* RepPCheckViewOrModifyPrivilege - VIEW_RUN_REPORTS or MODIFY_EDIT_REPORTS */
int32_t RepPCheckViewOrModifyPrivilege(char** refusal, MsgMessageO* request) {
    // Each attempt has its own refusal text, which is dropped when that attempt fails, so the
    // caller sees one message naming both privileges. An internal error in a check therefore also
    // ends in that message. The second question is put to the auditor only when the first is
    // refused.
    char* first = nullptr;
    if (RepPCheckPrivilege(&first, request, "VIEW_RUN_REPORTS") == 1)
        return 1;
    MemFree(&first);
    char* second = nullptr;
    if (RepPCheckPrivilege(&second, request, "MODIFY_EDIT_REPORTS") == 1)
        return 1;
    MemFree(&second);
    *refusal = newText(locale(3002, "Permission denied - 'View reports' or 'Submit/edit report jobs and "
                                    "components' privilege required"));
    return 0;
}

/* RepPComponentsNeedHTML - whether a component's template has an HTML output type */
int32_t RepPComponentsNeedHTML(int32_t* html, ListO* components) {
    *html = 0;
    // The return value is 1 on every path; the answer is in *html, which stays 0 when there is no
    // reports directory.
    char* reports = nullptr;
    if (RepGetReportsDir(&reports) != 1)
        return 1;
    // The loop ends at the first component with an HTML output type, because one is enough.
    // Anything that is not a list counts as having no components.
    for (ListNodeO* node = ObjCheckType(components, LIST_MAGIC) ? components->first : nullptr;
         node != nullptr && *html == 0; node = node->next) {
        auto* component = static_cast<ReppJobComponentO*>(node->item);
        // The component is checked before its info is read, and the info before its name. A
        // failure at either step leaves name null, which the next test treats as a template that
        // cannot be loaded.
        const char* name = ObjCheckType(component, REPP_JOB_COMPONENT_MAGIC) &&
                                   ObjCheckType(component->info, REPP_TEMPLATE_INFO_MAGIC)
                               ? component->info->name
                               : nullptr;
        // Declared inside the loop so that the path and the template are freed on each pass, also
        // when continue leaves it early.
        PoolText path;
        hv::ScopedObject<RepTemplateO> tmpl;
        if (name == nullptr || RepPathBuild(path.out(), "templates", name, (char*)nullptr) != 1 ||
            RepTemplateAlloc(path.p, tmpl.out()) != 1) {
            // A component that cannot be read is skipped and does not end the search, so a later
            // one can still set the flag.
            ModuleTrace(3, 0, TRACE_NORMAL, "Cannot load template '%s' to discover output type",
                        name != nullptr ? name : "(null)");
            continue;
        }
        // The value's type depends on the parameter, so it is held untyped and cast only after the
        // integer check.
        hv::ScopedObject<void> value;
        if (RepTemplateGetParamValueUsingArray(value.out(), tmpl.p, RepGetStdParamInformation(),
                                               "outputtype") != 1 ||
            !ObjCheckType(value.p, OBJ_INTEGER_MAGIC)) {
            ModuleTrace(4, 0, TRACE_NORMAL, "Failed to get output type value from template '%s'", name);
            continue;
        }
        const int32_t type = static_cast<ObjIntegerO*>(value.p)->value;
        hv::ScopedObject<RepOutputTypeInfoO> info;
        if (RepOutputTypeInfoFromID(info.out(), type) != 1 || info.p == nullptr) {
            ModuleTrace(5, 0, TRACE_NORMAL,
                        "Failed to get output type info for output type %ld in template '%s'", long(type),
                        name);
            continue;
        }
        *html = info.p->html != 0 ? 1 : 0;
    }
    // The loop has no return of its own, so each path that fetched the directory frees it here.
    MemFree(&reports);
    return 1;
}

/* RepPIsHeadFootName - a name that can stand as a header or footer directory */
int32_t RepPIsHeadFootName(const char* name) {
    // These characters are refused anywhere in the name. The slash matters most for paths: without
    // this test "a/b" would reach a directory one level further down.
    if (name == nullptr || *name == '\0' || std::strpbrk(name, "/\"'*?") != nullptr)
        return 0;
    // strspn counts the leading dots, and a count equal to the length means there is nothing else.
    // ".." gives 2 and 2 and is refused; ".a" gives 1 and 2 and is accepted.
    return std::strspn(name, ".") == std::strlen(name) ? 0 : 1;
}

/* RepPHeadFootPath - the directory of a named job header or footer, or none */
void RepPHeadFootPath(char** path, const char* name, const char* reportsDir, int32_t footer, int32_t html) {
    *path = nullptr;
    // The path is already null at this point, so a caller learns of a refused name by testing it.
    if (name == nullptr || reportsDir == nullptr || RepPIsHeadFootName(name) != 1)
        return;
    const char* used = name;
    // The name must pass the leaf rule before this mapping, so a locale text that breaks the rule
    // would never match. Any html value other than 1 selects the text default.
    if (strcasecmp(name, "Default") == 0 || strcasecmp(name, locale(3001, "Default").c_str()) == 0)
        used = html == 1 ? "HTMLJobDefault" : "TextJobDefault";
    // With reportsDir "/r", name "default", footer 1 and html 0 this gives
    // "/r/jobfooters/TextJobDefault".
    const std::string built =
        std::string(reportsDir) + (footer == 1 ? "/jobfooters/" : "/jobheaders/") + used;
    *path = StrDuplicateIntoPool(built.c_str(), MemGetDefaultPoolId());
}

/* RepPHeadFootToOutputDir - writes a named header or footer into an output directory */
int32_t RepPHeadFootToOutputDir(const char* outputDir, const char* name, const char* reportsDir,
                                int32_t footer, int32_t html, int32_t replace, RepControlO* perReport,
                                RepTextReplaceCallbackT callback, ListO* fields, void* context) {
    // RepPHeadFootPath tests reportsDir for null only; an empty one would give "/jobheaders/..."
    // at the root of the file system, so it is refused here.
    if (reportsDir == nullptr || *reportsDir == '\0' || name == nullptr || *name == '\0') {
        ModuleTrace(10, 0, TRACE_NORMAL, "RepPHeadFootToOutputDir - bad params");
        return 0;
    }
    PoolText dir;
    RepPHeadFootPath(dir.out(), name, reportsDir, footer, html);
    PoolText content;
    // The empty string serves the trace text only, since a null dir.p ends the test below before
    // LoadTextFile is called.
    const std::string file = dir.p != nullptr ? std::string(dir.p) + "/content" : "";
    if (dir.p == nullptr || LoadTextFile(content.out(), file.c_str()) != 1 || content.p == nullptr) {
        ModuleTrace(11, 0, TRACE_NORMAL, "Failed to load header/footer content file '%s'", file.c_str());
        return 0;
    }
    if (RepTextToOutputFile(outputDir, content.p, html, replace, perReport, callback, fields, context) != 1) {
        ModuleTrace(12, 0, TRACE_NORMAL, "Failed to write text to output directory");
        return 0;
    }
    // The images come after the text, so a failure here returns 0 although the text has already
    // been written to the output directory.
    if (RepXferHeadFootImages(dir.p, outputDir) != 1) {
        ModuleTrace(13, 0, TRACE_NORMAL, "Failed to xfer head/foot images to output dir");
        return 0;
    }
    ModuleTrace(14, 0, TRACE_NORMAL, "Wrote header/footer to output dir OK");
    return 1;
}

/* RepPFillTitleField - sets the "title" field of a header or footer */
int32_t RepPFillTitleField(ListO* values, ListO* fields, void* context) {
    auto* head = static_cast<ReppHeadFootContextT*>(context);
    // Values and fields are walked in step: the first value belongs to the first field, and so on.
    // The walk ends with the shorter list, and a value that is not "title" keeps what it had.
    ListNodeO* value = ObjCheckType(values, LIST_MAGIC) ? values->first : nullptr;
    for (ListNodeO* field = ObjCheckType(fields, LIST_MAGIC) ? fields->first : nullptr;
         field != nullptr && value != nullptr; field = field->next, value = value->next) {
        auto* definition = static_cast<RepFieldO*>(field->item);
        auto* item = static_cast<RepRecordFieldO*>(value->item);
        if (definition == nullptr || definition->name == nullptr ||
            strcasecmp(definition->name, "title") != 0 || item == nullptr || head == nullptr)
            continue;
        // The cast comes before the type check, but text is not read until the check has passed.
        auto* text = static_cast<ObjStringO*>(item->value);
        if (!ObjCheckType(text, OBJ_STRING_MAGIC))
            continue;
        // The old text is freed before the pointer is replaced, or it would leak. A null title
        // becomes an empty string, so the field never ends up with the text it had before.
        MemFree(&text->text);
        text->text = StrDuplicateIntoPool(head->title != nullptr ? head->title : "", MemGetDefaultPoolId());
        item->state = REP_STATE_NORMAL;
    }
    return 1;
}

/* RepPGetProducedReportInfo - what a produced report's file name says, with its template */
int32_t RepPGetProducedReportInfo(ReppProducedReportInfoO** info, const char* name, const char* reportsDir) {
    hv::ScopedObject<RepProducedReportInfoO> decoded;
    if (RepDecodeProducedFileName(decoded.out(), name, reportsDir) != 1 || decoded.p == nullptr) {
        ModuleTrace(20, 0, TRACE_NORMAL, "Failed to get base produced report file name info for file '%s'",
                    name != nullptr ? name : "(null)");
        return 0;
    }
    // With reportsDir "/r" and base name "daily" the path is "/r/templates/daily".
    const std::string path = std::string(reportsDir != nullptr ? reportsDir : "") + "/templates/" +
                             (decoded.p->baseName != nullptr ? decoded.p->baseName : "");
    // Stays null when a part of the path is absent or the base name holds a slash, which would
    // lead below or outside the templates directory. The test below then treats it like a template
    // that did not load.
    const TemplateName* known = nullptr;
    if (reportsDir != nullptr && decoded.p->baseName != nullptr &&
        std::strchr(decoded.p->baseName, '/') == nullptr)
        known = templateName(path, decoded.p->baseName);
    if (known == nullptr || !known->loaded) {
        ModuleTrace(21, 0, TRACE_NORMAL, "Failed to allocate template belong to produced file name '%s'",
                    name);
        return 0;
    }
    ReppProducedReportInfoO* out = nullptr;
    if (ObjCreate(&out, ReppProducedReportInfoO, REPP_PRODUCED_REPORT_INFO_MAGIC,
                  REPP_PRODUCED_REPORT_INFO_FORMAT, MemGetDefaultPoolId()) != 1)
        return 0;
    // Ownership moves to the new object, and the scoped pointer is cleared so that it does not
    // release the same object at the end. This comes after ObjCreate has succeeded; on the earlier
    // returns the scoped pointer still cleans up.
    out->decoded = decoded.p;
    decoded.p = nullptr;
    // The name is copied because known belongs to templateName and can be replaced or deleted
    // later. A template without a nice name gives null, not an empty string.
    out->niceName =
        known->named ? StrDuplicateIntoPool(known->niceName.c_str(), MemGetDefaultPoolId()) : nullptr;
    *info = out;
    return 1;
}

/* RepPDeleteProducedReports - deletes every produced report named by the list */
void RepPDeleteProducedReports(ListO* reports) {
    ModuleTrace(30, 0, TRACE_NORMAL, "Deleting %ld produced reports",
                long(ObjCheckType(reports, LIST_MAGIC) ? reports->count : 0));
    for (ListNodeO* node = ObjCheckType(reports, LIST_MAGIC) ? reports->first : nullptr; node != nullptr;
         node = node->next) {
        /* every kind listed here starts with its name */
        const char* name = node->item != nullptr ? *static_cast<char**>(node->item) : nullptr;
        // Items without a name are passed over, so RepDeleteProducedReport never gets a null or
        // empty name.
        if (name == nullptr || *name == '\0')
            continue;
        ModuleTrace(31, 0, TRACE_NORMAL, "Deleting produced report '%s'", name);
        // A failed deletion is traced and the loop goes on, so one bad report does not keep the
        // others from being deleted.
        if (RepDeleteProducedReport(name) != 1)
            ModuleTrace(32, 0, TRACE_NORMAL,
                        "Failed to delete produced report '%s' - report will never be purged away", name);
    }
}

} // extern "C"
