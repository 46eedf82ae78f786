/*
 * NAME
 *      reptemplate - report template files and the parameters written in them
 *
 * DESCRIPTION
 *      Reading never fails on unexpected text: the scanner only looks for parameters and
 *      passes over everything else. Saving writes the whole text to "<name>.new", flushes
 *      it to disk and only then puts it in place, with link(2) when an existing file must
 *      not be replaced (the check and the write are one step, so no race can overwrite it)
 *      and with rename(2) otherwise; the directory is flushed after either.
 */
#include "reports/reptemplate.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/memory.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hv/names.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/repouttypes.h"
#include "reports/reputil.h"
#include "reports/repvalues.h"

// Loads report templates, looks up "%key value" parameters in their text, converts between that
// text and typed values or a whole report parameter set, and writes templates to disk. Lookups
// share one scanner that steps from one unquoted, unescaped "%" to the next, compares the key
// without regard to case and takes what follows as the value. The typed getters build on the
// string getter, and the array variants first take the multi-word flag and type from a definition
// table. Setting values changes only the text held in the template object, so a separate save is
// needed to reach the disk. Loading, saving and converting return 1 on success and 0 on failure;
// saving also has REP_TEMPLATE_EXISTS for a name already taken.
HV_TRACE_MODULE("REPTMPLT")

namespace {

using hv::PoolString;
using hv::ScopedObject;

// Plain ASCII ranges keep keys independent of the locale. The first other character ends a key, so
// "%sort-x" has the key "sort".
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Characters that, directly after a "%", make the pair ordinary text instead of the start of a
// key.
bool isEscape(char c) {
    return c == '%' || c == '\\' || c == '"' || c == '\'';
}

/* skipQuoted - past a quoted run starting at i; "%" followed by a quote or "%" is two characters */
size_t skipQuoted(const std::string& t, size_t i) {
    const char q = t[i];
    for (size_t j = i + 1; j < t.size(); j++) {
        // This test must come before the one for the closing quote, or an escaped quote would end
        // the run. For "a%"b" with its outer quotes, starting at 0, the "%" at 2 moves j past the
        // quote at 3, and the quote at 5 ends the run, giving 6.
        if (t[j] == '%' && j + 1 < t.size() && (t[j + 1] == '%' || t[j + 1] == '"' || t[j + 1] == '\''))
            j++;
        else if (t[j] == q)
            return j + 1;
    }
    // A quote that is never closed runs to the end of the text, so the scanner finds no parameter
    // after it.
    return t.size();
}

/* nextParameter - the position of the "%" of the next parameter at or after i, or npos */
size_t nextParameter(const std::string& t, size_t i) {
    // The start position must lie outside a quoted run; from inside one, the closing quote would
    // be taken for an opening one and the rest read the wrong way round. Callers pass 0, the end
    // of a key or the start of an unquoted value.
    while (i < t.size()) {
        const char c = t[i];
        if (c == '"' || c == '\'') {
            i = skipQuoted(t, i);
        } else if (c == '%') {
            if (i + 1 >= t.size())
                return std::string::npos; /* a final "%" begins nothing */
            if (isEscape(t[i + 1]))
                i += 2;
            else
                return i;
        } else {
            i++;
        }
    }
    return std::string::npos;
}

/* valueAt - the value of a parameter whose key ends at i; false when it has none */
bool valueAt(const std::string& t, size_t i, bool multiWord, std::string& value) {
    // Only blanks and tabs are skipped, not line breaks. A single-word key directly followed by a
    // line break therefore has an empty value and counts as found, while a key at the very end of
    // the text has no value at all.
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
        i++;
    if (i >= t.size())
        return false;
    const char c = t[i];
    if (c == '"' || c == '\'') {
        if (i + 1 >= t.size())
            return false;
        size_t j = i + 1;
        // A quote preceded by "%" does not close the value, and the "%" stays in the result:
        // "a%"b" in its outer quotes yields a%"b. Without a closing quote the value is the rest of
        // the text. Two quotes in a row give an empty value, which still counts as found.
        while (j < t.size() && !(t[j] == c && t[j - 1] != '%'))
            j++;
        value = t.substr(i + 1, j - i - 1);
        return true;
    }
    size_t end = i;
    if (multiWord) {
        // An unquoted multi-word value runs up to the next parameter, across line breaks, and
        // keeps its trailing white space. In "%sort name time" followed on the next line by
        // "%class x", the value of sort is "name time" plus the line break.
        end = nextParameter(t, i);
        if (end == std::string::npos)
            end = t.size();
    } else {
        while (end < t.size() && t[end] != ' ' && t[end] != '\t' && t[end] != '\r' && t[end] != '\n')
            end++;
    }
    value = t.substr(i, end - i);
    return true;
}

/* findParam - the value of the first occurrence of a key that has one */
bool findParam(const std::string& t, const char* name, bool multiWord, std::string& value) {
    const size_t length = strlen(name);
    for (size_t at = nextParameter(t, 0); at != std::string::npos; at = nextParameter(t, at)) {
        size_t end = at + 1;
        while (end < t.size() && isNameChar(t[end]))
            end++;
        // Comparing the lengths first keeps "sort" from matching "%sortorder". An empty name
        // matches nothing.
        if (end - at - 1 == length && length > 0 && strncasecmp(t.c_str() + at + 1, name, length) == 0) {
            if (valueAt(t, end, multiWord, value))
                return true;
            // A matching key without a value does not end the search; a later occurrence may still
            // supply one.
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Could not find value for param '%s'", name);
        }
        // The search resumes right after the key, not after its value; a quoted value is then
        // passed over by nextParameter. Since end is at least at + 1, a "%" with no key behind it,
        // as in "50% off", still moves the search forward.
        at = end > at + 1 ? end : at + 1;
    }
    return false;
}

// Common entry check for the functions that read a template: null stands for a wrong object type
// or a template without text, and callers turn it into a failure. The text comes from the
// template's own string object, so callers do not release it.
const char* textOf(RepTemplateO* tmpl) {
    if (!ObjCheckType(tmpl, REP_TEMPLATE_MAGIC) || tmpl->text == nullptr)
        return nullptr;
    return ObjGetString(tmpl->text);
}

/* valueText - a typed parameter value as template text */
bool valueText(std::string& out, int32_t type, const void* value) {
    out.clear();
    // A missing string is written as empty text, but a missing number or boolean has no text form
    // and counts as a failure.
    if (value == nullptr)
        return type == REP_TYPE_STRING;
    switch (type) {
    case REP_TYPE_STRING: {
        const char* text = ObjGetString(value);
        out = text != nullptr ? text : "";
        return true;
    }
    case REP_TYPE_INTEGER:
    case REP_TYPE_TIME_PASSED:
    // Both time types are read as plain integers and written as decimal numbers, not as formatted
    // times.
    case REP_TYPE_SYSTIME:
        out = std::to_string(ObjGetInteger(value));
        return true;
    case REP_TYPE_INT64:
    case REP_TYPE_DATA_COUNT:
        out = std::to_string(ObjGetInt64(value));
        return true;
    case REP_TYPE_BOOLEAN:
        out = ObjGetBoolean(value) ? "TRUE" : "FALSE";
        return true;
    // An unknown type makes RepTemplateSetParamsValues give up before it has changed the template.
    default:
        return false;
    }
}

// write(2) may take fewer bytes than offered, so the loop advances by what was accepted and
// repeats a call interrupted by a signal. A result of 0 counts as failure, which keeps the loop
// from spinning without progress.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Flushing a file does not by itself make its new directory entry durable, so the containing
// directory is flushed as well: "a/b" flushes "a", and a path without a slash flushes ".". Errors
// are not reported, because the file is already in place by then.
void syncDirectory(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

extern "C" {

int32_t RepTemplateAlloc(const char* path, RepTemplateO** out) {
    if (path == nullptr || out == nullptr)
        return 0;
    *out = nullptr;
    struct stat st {};
    if (stat(path, &st) != 0) {
        ModuleTrace(2, 1, TRACE_NORMAL, "Template file '%s' does not exist!", path);
        return 0;
    }
    std::string text;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    // A directory or other non-regular file skips the read loop and ends in the same "could not
    // read" failure as a failed open.
    bool ok = fd >= 0 && S_ISREG(st.st_mode);
    char buffer[8192];
    while (ok) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        // Zero means end of file and leaves ok true, so an empty file loads as a template with
        // empty text; a read error has already cleared ok.
        if (n <= 0)
            break;
        text.append(buffer, size_t(n));
    }
    if (fd >= 0)
        close(fd);
    if (!ok) {
        ModuleTrace(3, 1, TRACE_NORMAL, "Could not read template file '%s'", path);
        return 0;
    }
    // The caller receives the object only through take() at the end, once both strings exist. On
    // every earlier return *out stays null.
    ScopedObject<RepTemplateO> made;
    if (!ObjCreate(made.out(), RepTemplateO, REP_TEMPLATE_MAGIC, REP_TEMPLATE_FORMAT, MemGetDefaultPoolId()))
        return 0;
    made.p->fileName = ObjStringNew(path);
    made.p->text = ObjStringNew(text.c_str());
    if (made.p->fileName == nullptr || made.p->text == nullptr)
        return 0;
    ModuleTrace(4, 0, TRACE_LIBVERBOSE, "Loaed template file '%s' OK", path);
    *out = made.take();
    return 1;
}

int32_t RepTemplateSave(RepTemplateO* tmpl, const char* name, int32_t overwrite) {
    const char* text = textOf(tmpl);
    if (text == nullptr)
        return 0;
    /* The name becomes a file name in the templates directory: only a leaf name may. */
    if (!hv::IsLeafName(name)) {
        ModuleTrace(5, 1, TRACE_NORMAL, "Template name '%s' is not a leaf name - refused", hv::orNull(name));
        return 0;
    }
    PoolString path;
    if (RepPathBuild(&path.p, "templates", name, nullptr) != 1)
        return 0;
    struct stat st {};
    // This early check only saves writing a file that would be refused; the link() below makes the
    // binding decision. lstat() also counts a symbolic link with a missing target as existing. Any
    // overwrite value other than 1 means do not replace.
    if (overwrite != 1 && lstat(path.p, &st) == 0) {
        ModuleTrace(6, 1, TRACE_NORMAL, "Not going to save report template as file '%s' allready exists",
                    path.p);
        return REP_TEMPLATE_EXISTS;
    }
    const std::string target = path.p;
    const std::string fresh = target + ".new";
    // Removes what an interrupted save may have left behind, since O_EXCL would otherwise make the
    // open fail.
    unlink(fresh.c_str());
    int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        ModuleTrace(7, 1, TRACE_NORMAL, "Failed to open report template file '%s' for writing", path.p);
        return 0;
    }
    // The contents must reach the disk before the file gets its final name; otherwise a crash
    // could leave the target name on a file that is empty or cut short.
    const bool written = writeAll(fd, text, strlen(text)) && fsync(fd) == 0;
    close(fd);
    if (!written) {
        unlink(fresh.c_str());
        ModuleTrace(8, 1, TRACE_NORMAL, "Failed to write template contents to file '%s'", path.p);
        return 0;
    }
    if (overwrite != 1) {
        const int linked = link(fresh.c_str(), target.c_str());
        // errno has to be kept before unlink(), which may change it; the test for EEXIST below
        // depends on the value from link().
        const int error = errno;
        // The temporary name goes whether or not the link worked. After a successful link() the
        // target is a second name for the same file, so the contents stay.
        unlink(fresh.c_str());
        if (linked != 0) {
            // The target appeared after the lstat() check, so the caller gets the same answer as
            // if it had been there from the start.
            if (error == EEXIST) {
                ModuleTrace(6, 1, TRACE_NORMAL,
                            "Not going to save report template as file '%s' allready exists", path.p);
                return REP_TEMPLATE_EXISTS;
            }
            ModuleTrace(8, 1, TRACE_NORMAL, "Failed to write template contents to file '%s'", path.p);
            return 0;
        }
    } else if (rename(fresh.c_str(), target.c_str()) != 0) {
        unlink(fresh.c_str());
        ModuleTrace(8, 1, TRACE_NORMAL, "Failed to write template contents to file '%s'", path.p);
        return 0;
    }
    syncDirectory(target);
    ModuleTrace(9, 0, TRACE_LIBVERBOSE, "Wrote template file '%s' OK", path.p);
    return 1;
}

// Fetches a parameter as a new string object that the caller must release. Both flags count only
// when they are exactly 1. With quote set, name becomes "name" in double quotes, and quotes
// already inside the value are left as they are.
int32_t RepTemplateGetParam(ObjStringO** value, RepTemplateO* tmpl, const char* name, int32_t multiWord,
                            int32_t quote) {
    const char* text = textOf(tmpl);
    if (value == nullptr || text == nullptr || name == nullptr)
        return 0;
    std::string found;
    if (!findParam(text, name, multiWord == 1, found)) {
        ModuleTrace(10, 0, TRACE_LIBVERBOSE, "Failed finding param '%s'", name);
        return 0;
    }
    if (quote == 1)
        found = "\"" + found + "\"";
    *value = ObjStringNew(found.c_str());
    return *value != nullptr ? 1 : 0;
}

// The definition table decides whether the value may span several words, and a name it does not
// list fails before the template is searched. The type in the entry is not used here.
int32_t RepTemplateGetParamUsingArray(ObjStringO** value, RepTemplateO* tmpl, const RepParamDefT* definitions,
                                      const char* name) {
    const RepParamDefT* entry = nullptr;
    if (RepFindParamInfo(&entry, definitions, name) != 1) {
        ModuleTrace(11, 1, TRACE_NORMAL, "Failed to find info for parameter '%s'", hv::orNull(name));
        return 0;
    }
    return RepTemplateGetParam(value, tmpl, name, entry->multiWord, 0);
}

// Finds the value as text and lets RepEncodeData turn it into an object of the given type, so
// failure means either that the parameter is absent or that its text does not fit the type. The
// caller releases the result.
int32_t RepTemplateGetParamValue(void** value, RepTemplateO* tmpl, const char* name, int32_t multiWord,
                                 int32_t type) {
    if (value == nullptr)
        return 0;
    ScopedObject<ObjStringO> text;
    if (RepTemplateGetParam(text.out(), tmpl, name, multiWord, 0) != 1) {
        ModuleTrace(12, 0, TRACE_LIBVERBOSE, "Cannot get value string for parameter '%s'", hv::orNull(name));
        return 0;
    }
    if (RepEncodeData(value, ObjGetString(text.p), type) != 1) {
        ModuleTrace(13, 1, TRACE_NORMAL,
                    "Failed to encode value string of parameter '%s' (Value string was '%s')", name,
                    ObjGetString(text.p));
        return 0;
    }
    ModuleTrace(14, 0, TRACE_LIBVERBOSE,
                "Succesfully encoded value string of parameter '%s' (Value string was '%s')", name,
                ObjGetString(text.p));
    return 1;
}

int32_t RepTemplateGetParamValueUsingArray(void** value, RepTemplateO* tmpl, const RepParamDefT* definitions,
                                           const char* name) {
    const RepParamDefT* entry = nullptr;
    if (RepFindParamInfo(&entry, definitions, name) != 1) {
        ModuleTrace(15, 1, TRACE_NORMAL, "Cannot find info on param '%s'", hv::orNull(name));
        return 0;
    }
    return RepTemplateGetParamValue(value, tmpl, name, entry->multiWord, entry->type);
}

// Builds one instance for each entry of params, in the same order, from the template or else from
// the default. It is all or nothing: *instances stays null unless every entry succeeds.
int32_t RepTemplateGetParamsValues(ListO** instances, ListO* params, RepTemplateO* tmpl) {
    const char* text = textOf(tmpl);
    if (instances == nullptr || text == nullptr || !ObjCheckType(params, LIST_MAGIC))
        return 0;
    *instances = nullptr;
    ScopedObject<ListO> out;
    if (ListCreateFromPool(out.out(), REP_PARAM_INSTANCE_MAGIC, MemGetDefaultPoolId()) != 1)
        return 0;
    for (ListNodeO* node = params->first; node != nullptr; node = node->next) {
        auto* param = static_cast<RepParamO*>(node->item);
        if (!ObjCheckType(param, REP_PARAM_MAGIC) || param->name == nullptr)
            return 0;
        std::string found;
        RepParamInstanceO* instance = nullptr;
        if (findParam(text, param->name, param->multiWord == 1, found)) {
            // A value that is present but cannot be encoded fails the whole call; the default is
            // used only when the key has no value in the template.
            if (RepParamInstanceCreateString(&instance, param, found.c_str()) != 1) {
                ModuleTrace(16, 1, TRACE_NORMAL,
                            "Failed when encoding value of param '%s' (Value string was '%s')", param->name,
                            found.c_str());
                return 0;
            }
            ModuleTrace(17, 0, TRACE_LIBVERBOSE,
                        "Succesfully encoded value of param '%s' (Value string was '%s')", param->name,
                        found.c_str());
        } else {
            ModuleTrace(18, 0, TRACE_LIBVERBOSE, "Param '%s' not in template. Use default value",
                        param->name);
            if (RepParamInstanceCreate(&instance, param, param->defaultValue) != 1)
                return 0;
        }
        if (ListPushLastItem(out.p, &instance) != 1)
            return 0;
    }
    *instances = out.take();
    return 1;
}

int32_t RepTemplateSetParamsValues(RepTemplateO* tmpl, ListO* instances) {
    const char* text = textOf(tmpl);
    if (text == nullptr || !ObjCheckType(instances, LIST_MAGIC))
        return 0;
    // The added line break keeps the first new "%KEY" off the last existing line when that has no
    // line end. The work is done on a copy and stored only at the end, so a failure halfway leaves
    // the template text unchanged.
    std::string out = std::string(text) + "\n";
    for (ListNodeO* node = instances->first; node != nullptr; node = node->next) {
        auto* instance = static_cast<RepParamInstanceO*>(node->item);
        if (!ObjCheckType(instance, REP_PARAM_INSTANCE_MAGIC) || instance->param == nullptr)
            return 0;
        std::string value;
        if (!valueText(value, instance->param->type, instance->value)) {
            ModuleTrace(19, 1, TRACE_NORMAL, "Cannot convert param '%s' value to text",
                        hv::orNull(instance->param->name));
            return 0;
        }
        std::string key = instance->param->name != nullptr ? instance->param->name : "";
        // Upper case is only a matter of form, as lookups ignore case. A string parameter sort
        // with the value name is written as %SORT "name".
        for (char& c : key)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        out.append("%").append(key).append(" \"").append(value).append("\"\n");
        ModuleTrace(20, 0, TRACE_LIBVERBOSE, "Added value '%s' to template for param '%s'", value.c_str(),
                    key.c_str());
    }
    return ObjSetString(tmpl->text, out.c_str()) == 1 ? 1 : 0;
}

int32_t RepMakeParamsFromTemplate(RepParamsO** params, RepTemplateO* tmpl) {
    const char* text = textOf(tmpl);
    if (params == nullptr || text == nullptr)
        return 0;
    *params = nullptr;
    ScopedObject<RepParamsO> set(RepParamsAlloc());
    if (set.p == nullptr)
        return 0;
    const RepParamDefT* standard = RepGetStdParamInformation();
    struct {
        const char* name;
        int32_t (*setter)(RepParamsO*, const char*);
    } const texts[] = {
        {"format", RepParamsSetFormat},         {"sort", RepParamsSetSort},
        {"include", RepParamsSetInclude},       {"exclude", RepParamsSetExclude},
        {"condition", RepParamsSetCondition},   {"headername", RepParamsSetHeaderName},
        {"footername", RepParamsSetFooterName}, {"headertext", RepParamsSetHeaderText},
        {"footertext", RepParamsSetFooterText},
    };
    // These parameters are optional: when the template lacks one, its setter is not called.
    for (const auto& entry : texts) {
        ScopedObject<ObjStringO> value;
        if (RepTemplateGetParamUsingArray(value.out(), tmpl, standard, entry.name) == 1)
            entry.setter(set.p, ObjGetString(value.p));
    }
    void* hits = nullptr;
    // The type comes from the definition table, and the result must be one that ObjGetInteger can
    // read. The object is released once its number has been handed over.
    if (RepTemplateGetParamValueUsingArray(&hits, tmpl, standard, "conditionhits") == 1) {
        RepParamsSetConditionHits(set.p, ObjGetInteger(hits));
        ObjRelease(&hits);
    }
    ScopedObject<ObjStringO> typeText;
    // Fetched as text before conversion so that two cases stay apart: a missing output type is
    // accepted and leaves the output settings untouched, while one that is present but unusable
    // fails the whole conversion.
    if (RepTemplateGetParamUsingArray(typeText.out(), tmpl, standard, "outputtype") != 1) {
        ModuleTrace(21, 0, TRACE_LIBVERBOSE, "Output type not specified in template - set to dont output");
    } else {
        bool ok = false;
        void* number = nullptr;
        if (RepEncodeData(&number, ObjGetString(typeText.p), REP_TYPE_INTEGER) != 1) {
            ModuleTrace(22, 1, TRACE_NORMAL, "Cannot convert output type '%s' to integer",
                        ObjGetString(typeText.p));
        } else {
            const int32_t id = ObjGetInteger(number);
            ObjRelease(&number);
            ScopedObject<RepOutputTypeInfoO> info;
            ScopedObject<ListO> defaults, values;
            if (RepOutputTypeInfoFromID(info.out(), id) != 1) {
                ModuleTrace(23, 1, TRACE_NORMAL, "Failed to get info on output type %ld", long(id));
            } else if (RepTemplateGetParamsValues(values.out(), info.p->options, tmpl) != 1) {
                // The order matters: the output type and its default options are set first, then
                // the values from the template. The chain stops at the first failure and leaves ok
                // false.
                ModuleTrace(24, 1, TRACE_NORMAL, "Cannot get output options from template");
            } else if (RepCreateDefaultParamInstances(defaults.out(), info.p->options) == 1 &&
                       RepParamsSetOutputType(set.p, id) == 1 &&
                       RepParamsSetOutputOptions(set.p, defaults.p, 0) == 1 &&
                       RepParamsSetOutputOptions(set.p, values.p, 1) == 1) {
                ok = true;
            }
        }
        if (!ok) {
            ModuleTrace(25, 1, TRACE_NORMAL, "Failed when converting output info from template to params");
            return 0;
        }
    }
    // The server is the local machine, whatever the template says.
    RepParamsSetServer(set.p, SysLocalMachineName());
    ScopedObject<ObjStringO> className;
    // The class is the one parameter a template must have; without it the set built so far is not
    // handed out and *params stays null.
    if (RepTemplateGetParamUsingArray(className.out(), tmpl, standard, "class") != 1) {
        ModuleTrace(26, 1, TRACE_NORMAL, "Bad template file - no class specified");
        return 0;
    }
    RepParamsSetClass(set.p, ObjGetString(className.p));
    *params = set.take();
    return 1;
}

// Returns a copy made in the default pool, or null when there is neither a non-empty "nicename"
// nor a default. The lookup is single-word, so a name with blanks must be quoted: %nicename My
// report gives only "My".
char* RepGetTemplateNiceName(RepTemplateO* tmpl, const char* defaultName) {
    ScopedObject<ObjStringO> value;
    char* result = nullptr;
    if (RepTemplateGetParam(value.out(), tmpl, "nicename", 0, 0) == 1 && ObjGetString(value.p) != nullptr &&
        *ObjGetString(value.p) != '\0')
        result = StrDuplicateIntoPool(ObjGetString(value.p), MemGetDefaultPoolId());
    else if (defaultName != nullptr)
        result = StrDuplicateIntoPool(defaultName, MemGetDefaultPoolId());
    ModuleTrace(27, 0, TRACE_LIBVERBOSE, "RepGetTemplateNiceName returning '%s'", hv::orNull(result));
    return result;
}

int32_t RepGetDefaultTemplatePath(char** path, const char* prefix) {
    if (path == nullptr)
        return 0;
    // A null prefix counts as empty. The prefix is joined without a separator, so "job" gives
    // "jobclidefault" in the templates directory.
    const std::string name = std::string(prefix != nullptr ? prefix : "") + "clidefault";
    return RepPathBuild(path, "templates", name.c_str(), nullptr);
}

} // extern "C"
