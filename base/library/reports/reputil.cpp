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
#include "core/memory.h"
#include "core/path.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("REPUTIL")

namespace {

char* copyOut(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

/* breakdown - the local breakdown of a time, tracing when the time cannot be broken down */
bool breakdown(TimeBreakdownT* out, TimeT time) {
    if (TimeToBreakdownStruct(out, time) == 1)
        return true;
    ModuleTrace(1, 1, TRACE_NORMAL, "Could not translate a TimeT value");
    return false;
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

} // extern "C"
