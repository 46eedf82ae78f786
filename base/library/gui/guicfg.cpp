/*
 * NAME
 *      guicfg - the GUI's settings, server list, job-row colours and legacy servers
 *
 * DESCRIPTION
 *      Every reader asks the configuration layer afresh and keeps nothing, so that the GUI
 *      sees an edited gui.cfg without restarting. Readers never fail towards the GUI: what
 *      cannot be read is the default.
 *
 *      The legacy-server test traces under its own tag, GUILOGON, because it is read on
 *      the logon path and its line belongs with the logon's.
 */
#include "gui/guicfg.h"

#include <stdarg.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("GUISVRS")

namespace {

const char kGuiCfg[] = "gui.cfg";

/* logonTrace - a line under the logon path's tag */
__attribute__((format(printf, 2, 3))) void logonTrace(int32_t level, const char* format, ...) {
    const TraceBufferT* active = gtHvContext.tracing.buffer;
    if (active == nullptr || level > active->level)
        return;
    va_list args;
    va_start(args, format);
    TraceMessageVa(nullptr, "GUILOGON        ", 1, 0, level, format, args);
    va_end(args);
}

/* readInteger - one integer setting, traced as the GUI asks for it */
int32_t readInteger(int32_t* out, const char* what, const char* file, const char* title, const char* keyword,
                    int32_t dflt) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Getting %s", what);
    int32_t value = dflt;
    int32_t result = CfgGetInteger(&value, file, title, keyword, dflt);
    if (out != nullptr)
        *out = value;
    return result;
}

/* valueList - the non-empty values of a gui.cfg key, in order */
std::vector<std::string> valueList(const char* title, const char* keyword) {
    std::vector<std::string> values;
    ListO* list = nullptr;
    if (CfgGetValueList(&list, kGuiCfg, title, keyword) != 1 || list == nullptr) {
        ObjRelease(&list);
        return values;
    }
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        if (!ObjCheckType(node->item, OBJ_STRING_MAGIC))
            continue;
        const char* text = static_cast<ObjStringO*>(node->item)->text;
        if (text != nullptr && *text != '\0')
            values.emplace_back(text);
    }
    ObjRelease(&list);
    return values;
}

/* autoScanIs - "Auto Device Scan" equals the word or its translation, ignoring case */
bool autoScanIs(const char* english, int32_t textId) {
    char* value = nullptr;
    CfgGetString(&value, kGuiCfg, "Devices", "Auto Device Scan", nullptr);
    bool equal = false;
    if (value != nullptr)
        equal = StrCompareNoCase(value, english) == 0 ||
                StrCompareNoCase(value, LocaleGetStaticString(english, textId)) == 0;
    MemFree(&value);
    return equal;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

/* component - reads "<letter><blanks><number>" when the text is at one of the letters */
bool component(const char** at, const char* letters, int32_t* out) {
    const char* p = *at;
    while (isBlank(*p))
        ++p;
    bool known = false;
    for (const char* l = letters; *l != '\0'; ++l)
        known = known || *p == *l;
    if (!known)
        return false;
    ++p;
    while (isBlank(*p))
        ++p;
    char* end = nullptr;
    long value = strtol(p, &end, 10);
    if (end == p)
        return false;
    *out = static_cast<int32_t>(value);
    *at = end;
    return true;
}

/* parseColour - red, green and blue of a colour text; true only when all three were read */
bool parseColour(const char* text, int32_t* red, int32_t* green, int32_t* blue) {
    const char* at = text;
    /* Red must open the text: no blank may stand before it. */
    bool haveRed = (*at == 'R' || *at == 'r') && component(&at, "Rr", red);
    bool haveGreen = component(&at, "GgVv", green);
    bool haveBlue = component(&at, "Bb", blue);
    return haveRed && haveGreen && haveBlue;
}

const char* rowKey(int32_t kind) {
    switch (kind) {
    case 1:
    case 4:
    case 5:
        return "Scheduled Jobs";
    case 2:
        return "Running Jobs";
    case 3:
        return "Completed Jobs";
    default:
        return nullptr;
    }
}

} // namespace

extern "C" {

/* GuiGetJobsRefreshRate - milliseconds between refreshes of the job views */
int32_t GuiGetJobsRefreshRate(int32_t* out) {
    return readInteger(out, "Jobs refresh rate", kGuiCfg, "Config", "Job Refresh Rate In Milliseconds", 5000);
}

/* GuiGetPolicyTreeRefreshRate - milliseconds between refreshes of the policy tree */
int32_t GuiGetPolicyTreeRefreshRate(int32_t* out) {
    return readInteger(out, "Policy tree refresh rate", kGuiCfg, "Config",
                       "Policy Tree Refresh Rate In Milliseconds", 5000);
}

/* GuiGetDeviceRefreshRate - milliseconds between refreshes of the device views */
int32_t GuiGetDeviceRefreshRate(int32_t* out) {
    return readInteger(out, "Device refresh rate", kGuiCfg, "Config", "Device Refresh Rate In Milliseconds",
                       5000);
}

/* GuiGetClientRefreshRate - milliseconds between refreshes of the client views */
int32_t GuiGetClientRefreshRate(int32_t* out) {
    return readInteger(out, "Client refresh rate", kGuiCfg, "Config", "Client Refresh Rate In Milliseconds",
                       5000);
}

/* GuiGetMonitorRefreshRate - milliseconds between refreshes of the monitor */
int32_t GuiGetMonitorRefreshRate(int32_t* out) {
    return readInteger(out, "Monitor refresh rate", kGuiCfg, "Config", "Monitor Refresh Rate In Milliseconds",
                       500);
}

/* GuiGetOperatorMessagesRefreshRate - milliseconds between refreshes of the operator messages */
int32_t GuiGetOperatorMessagesRefreshRate(int32_t* out) {
    return readInteger(out, "Operator messages refresh rate", kGuiCfg, "Config",
                       "Operator Messages Refresh Rate In Milliseconds", 1000);
}

/* GuiGetMaxDisplayLogMessage - entries the log window keeps */
int32_t GuiGetMaxDisplayLogMessage(int32_t* out) {
    return readInteger(out, "Maximum log messages", kGuiCfg, "Logging", "Maximum log messages in log window",
                       5000);
}

/* GuiGetDefaultGUIFontPointSize - the GUI's font size, from the language settings */
int32_t GuiGetDefaultGUIFontPointSize(int32_t* out) {
    return readInteger(out, "Default GUI font point size", "language.cfg", "Font",
                       "Default GUI font point size", 8);
}

/* GuiGetDeviceLogDays - days of device logs the GUI shows */
int32_t GuiGetDeviceLogDays(int32_t* out) {
    return readInteger(out, "Number of days of device logs", kGuiCfg, "Devices", "Number Days Device Logs",
                       2);
}

/* GuiGetServerList - the servers the GUI offers, as a new array of pool copies */
int32_t GuiGetServerList(char*** out, int32_t* count) {
    if (out != nullptr)
        *out = nullptr;
    if (count != nullptr)
        *count = 0;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Building server list");
    std::vector<std::string> names = valueList("Servers", "Names");
    if (names.empty() || out == nullptr || count == nullptr)
        return 0;
    auto** array =
        static_cast<char**>(MemAllocateFromPool(names.size() * sizeof(char*), MemGetDefaultPoolId()));
    if (array == nullptr)
        return 0;
    for (size_t i = 0; i < names.size(); ++i) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Adding %s to server list, position %ld", names[i].c_str(),
                    static_cast<long>(i));
        array[i] = StrDuplicateIntoPool(names[i].c_str(), MemGetDefaultPoolId());
    }
    *out = array;
    *count = static_cast<int32_t>(names.size());
    return 1;
}

/* GuiFreeServerList - frees a list GuiGetServerList made */
void GuiFreeServerList(char** list, int32_t count) {
    if (list == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        MemFree(&list[i]);
    MemFree(&list);
}

/* GuiGetJobBackground - the background colour of a job row of the kind */
int32_t GuiGetJobBackground(int32_t kind, int32_t* red, int32_t* green, int32_t* blue) {
    int32_t r = 255, g = 255, b = 255;
    bool found = false;
    if (const char* key = rowKey(kind)) {
        char* text = nullptr;
        CfgGetString(&text, kGuiCfg, "colors", key, "R255 G255 B255");
        int32_t pr = 0, pg = 0, pb = 0;
        found = text != nullptr && parseColour(text, &pr, &pg, &pb);
        if (found) {
            r = pr;
            g = pg;
            b = pb;
        }
        MemFree(&text);
    }
    if (red != nullptr)
        *red = r;
    if (green != nullptr)
        *green = g;
    if (blue != nullptr)
        *blue = b;
    return found ? 1 : 0;
}

/* GuiGetTreeDisabledItemMask - whether disabled tree items show a no-entry sign */
int32_t GuiGetTreeDisabledItemMask(void) {
    int32_t value = 0;
    CfgGetBoolean(&value, kGuiCfg, "Trees", "No Entry Sign on Disabled Items", 0);
    return value != 0 ? 1 : 0;
}

/* GuiGetDoAutoDeviceScan - 0 when the automatic device scan is turned off */
int32_t GuiGetDoAutoDeviceScan(void) {
    return autoScanIs("Neither", 771) ? 0 : 1;
}

/* GuiGetScanAll - 1 when the automatic scan takes drives as well as libraries */
int32_t GuiGetScanAll(void) {
    return autoScanIs("Libraries and Drives", 772) ? 1 : 0;
}

/* IsServerLegacy - 1 when the GUI must not log on to the server */
int32_t IsServerLegacy(const char* server) {
    if (server == nullptr)
        return 0;
    for (const std::string& name : valueList("Servers", "Legacy Servers"))
        if (StrCompareNoCase(name.c_str(), server) == 0) {
            logonTrace(TRACE_LIBNORMAL, "Server %s is a legacy server. will not log on", server);
            return 1;
        }
    return 0;
}

/* FindLegacyServer - list search: the OBJ_STRING holds the server name */
int32_t FindLegacyServer(void* server, void* string) {
    if (server == nullptr || !ObjCheckType(string, OBJ_STRING_MAGIC))
        return 0;
    const char* text = static_cast<ObjStringO*>(string)->text;
    return text != nullptr && StrCompareNoCase(text, static_cast<const char*>(server)) == 0 ? 1 : 0;
}

/* FindLogonCookie - list search: the logon record is the server's */
int32_t FindLogonCookie(void* server, void* record) {
    if (server == nullptr || record == nullptr)
        return 0;
    /* Every logon record opens with the server's name. */
    const char* name = *static_cast<char**>(record);
    return name != nullptr && StrCompareNoCase(name, static_cast<const char*>(server)) == 0 ? 1 : 0;
}

} // extern "C"
