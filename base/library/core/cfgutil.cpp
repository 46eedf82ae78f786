/*
 * NAME
 *      cfgutil - routing of configuration calls, the typed rule, and settings read from a
 *      loaded stanza list
 *
 * DESCRIPTION
 *      The routing decision is made anew for every call. It goes to a server only when the
 *      process's current task context carries a CFG_UTIL_REMOTE_CONFIG_DETAILS object with
 *      a non-empty server and client, and the file has a map file. Everything else is local.
 *
 *      The current task context is the TASK_CONTEXT object in the process group of the
 *      context record; this unit only looks the details object up in it by kind, through
 *      the task module.
 *
 *      The typed rule is kept here once, for the local layer, the front end and the list
 *      getters alike: a key whose first value converts gives it and 1 (no values give 0); a
 *      value that does not convert or a missing key gives the default and 0.
 *
 * DIAGNOSTICS
 *      CfgUtilBuildPath traces a null file at ALWAYS. The decision is traced at LIBVERBOSE.
 */
#include <string.h>

#include <string>

#include "core/cfglocal.h"
#include "core/cfgutil.h"
#include "core/context.h"
#include "core/file.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/stnz.h"
#include "core/stnzlist.h"
#include "core/strbase.h"
#include "core/task.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("CFGUTIL")

namespace {

bool isKind(const void* object, uint32_t kind) {
    uint32_t magic = 0;
    return object != nullptr && ObjGetMagic(object, &magic) == 1 && magic == kind;
}

bool present(const char* text) {
    return text != nullptr && text[0] != '\0';
}

using hv::orNull;

/* firstValue - the first value of a key that has one */
const char* firstValue(const StnzKeyT* key) {
    return key->valueCount > 0 ? key->values[0] : nullptr;
}

/* remoteDetails - a new reference to the details object of the current task context */
CfgUtilRemoteConfigDetailsO* remoteDetails() {
    void* context = gtHvContext.process.taskContext;
    if (!isKind(context, TASK_CONTEXT_MAGIC))
        return nullptr;
    void* details = nullptr;
    if (!TaskGetContextObject(&details, static_cast<TaskContextO*>(context),
                              CFG_UTIL_REMOTE_CONFIG_DETAILS_MAGIC))
        return nullptr;
    return static_cast<CfgUtilRemoteConfigDetailsO*>(details);
}

} // namespace

extern "C" {

/* ---- Routing ---- */

int32_t CfgUtilDoRemoteFromProcContext(char** client, char** server) {
    if (client == nullptr || server == nullptr)
        return 0;
    CfgUtilRemoteConfigDetailsO* details = remoteDetails();
    if (details == nullptr)
        return 0;
    int32_t result = 0;
    if (present(details->client) && present(details->server)) {
        char* clientCopy = StrDuplicateIntoPool(details->client, MemGetDefaultPoolId());
        char* serverCopy = StrDuplicateIntoPool(details->server, MemGetDefaultPoolId());
        if (clientCopy != nullptr && serverCopy != nullptr) {
            *client = clientCopy;
            *server = serverCopy;
            result = 1;
        } else {
            MemFree(&clientCopy);
            MemFree(&serverCopy);
        }
    }
    ObjRelease(&details);
    return result;
}

int32_t CfgUtilMapFileExists(const char* file, const char* altDir) {
    if (file == nullptr)
        return 0;
    std::string leaf = std::string(file) + ".map";
    char* path = nullptr;
    if (altDir != nullptr) {
        /* The alternative directory is used as it stands, not placed under the home. */
        std::string joined = std::string(altDir) + "/" + leaf;
        path = StrDuplicateIntoPool(joined.c_str(), MemGetDefaultPoolId());
    } else {
        path = PathHomeBuild("config", "map", leaf.c_str(), nullptr);
    }
    int32_t exists = path != nullptr && FileExists(path) == 1 ? 1 : 0;
    MemFree(&path);
    return exists;
}

int32_t CfgUtilDoRemoteFromMapFile(const char* file, const char* altDir) {
    return CfgUtilMapFileExists(file, altDir);
}

int32_t CfgUtilDoRemote(char** client, char** server, const char* file, const char* altDir) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "CfgUtilDoRemote, configfile: %s, alt path : %s.", orNull(file),
                orNull(altDir));
    int32_t result = 0;
    char* c = nullptr;
    char* s = nullptr;
    if (client != nullptr && server != nullptr && CfgUtilDoRemoteFromProcContext(&c, &s)) {
        if (CfgUtilMapFileExists(file, altDir)) {
            *client = c;
            *server = s;
            result = 1;
        } else {
            MemFree(&c);
            MemFree(&s);
        }
    }
    ModuleTrace(2, 0, TRACE_LIBVERBOSE, "CfgUtilDoRemote returns %s, with client %s and server %s",
                result ? "TRUE" : "FALSE", result ? *client : "(null)", result ? *server : "(null)");
    return result;
}

char* CfgUtilBuildPath(const char* file, const char* altDir) {
    if (file == nullptr) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "CfgUtilBuildPath passed null stanza file");
        return nullptr;
    }
    if (altDir == nullptr)
        return CfgLocalBuildPath(file);
    return PathHomeBuild(altDir, file, nullptr);
}

} // extern "C"

/* ---- Typed rule ---- */

namespace hv::cfg {

int32_t KeyToBoolean(const StnzKeyT* key, int32_t* out, int32_t dflt) {
    if (out == nullptr)
        return 0;
    *out = dflt;
    if (key == nullptr)
        return 0;
    const char* value = firstValue(key);
    if (value == nullptr) {
        *out = 0;
        return 1;
    }
    int32_t converted = 0;
    if (!StrToBoolean(value, &converted))
        return 0;
    *out = converted;
    return 1;
}

int32_t KeyToInteger(const StnzKeyT* key, int32_t* out, int32_t dflt) {
    if (out == nullptr)
        return 0;
    *out = dflt;
    if (key == nullptr)
        return 0;
    int32_t converted = 0;
    if (!StrToInteger(firstValue(key), &converted))
        return 0;
    *out = converted;
    return 1;
}

int32_t KeyToInt64(const StnzKeyT* key, int64_t* out, int64_t dflt) {
    if (out == nullptr)
        return 0;
    *out = dflt;
    if (key == nullptr)
        return 0;
    int64_t converted = 0;
    if (!StrToInt64(firstValue(key), &converted))
        return 0;
    *out = converted;
    return 1;
}

int32_t KeyToString(const StnzKeyT* key, char** out, const char* dflt) {
    if (out == nullptr)
        return 0;
    *out = StrDuplicateIntoPool(key != nullptr ? firstValue(key) : dflt, MemGetDefaultPoolId());
    return key != nullptr ? 1 : 0;
}

int32_t KeyToValueList(const StnzKeyT* key, ListO** out) {
    if (key == nullptr || out == nullptr)
        return 0;
    return StnzKeyGetValueList(key, out);
}

} // namespace hv::cfg

extern "C" {

/* ---- Settings in a loaded stanza list ---- */

int32_t CfgUtilGetKeyFromList(ListO* list, const char* title, const char* keyword, StnzKeyT** out) {
    if (StnzListGetKey(out, list, title, keyword, "value"))
        return 1;
    ModuleTrace(4, 0, TRACE_LIBNORMAL, "Trying to load key '%s' from stanza '%s'", orNull(keyword),
                orNull(title));
    return StnzListGetKey(out, list, nullptr, title, keyword);
}

} // extern "C"

namespace {

/* keyFromList - the setting's key in the list, or null */
StnzKeyT* keyFromList(ListO* list, const char* title, const char* keyword) {
    StnzKeyT* key = nullptr;
    return CfgUtilGetKeyFromList(list, title, keyword, &key) ? key : nullptr;
}

/* appendItem - appends a new OBJ_STRING of the text; false when it cannot be made */
bool appendItem(ListO* list, const std::string& text) {
    ObjStringO* item = ObjStringNew(text.c_str());
    if (item == nullptr)
        return false;
    if (!ListPushLastItem(list, &item)) {
        ObjRelease(&item);
        return false;
    }
    return true;
}

/* trimmed - the item with blanks and tabs removed from both ends */
std::string trimmed(const std::string& raw) {
    size_t start = raw.find_first_not_of(" \t");
    if (start == std::string::npos)
        return std::string();
    size_t end = raw.find_last_not_of(" \t");
    return raw.substr(start, end - start + 1);
}

/* unescaped - the text with each "!" escape replaced by the character it escapes */
std::string unescaped(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '!') {
            if (i + 1 < text.size())
                result.push_back(text[++i]);
        } else {
            result.push_back(text[i]);
        }
    }
    return result;
}

} // namespace

extern "C" {

int32_t CfgUtilGetBooleanFromList(int32_t* out, ListO* list, const char* title, const char* keyword,
                                  int32_t dflt) {
    return hv::cfg::KeyToBoolean(keyFromList(list, title, keyword), out, dflt);
}

int32_t CfgUtilGetIntegerFromList(int32_t* out, ListO* list, const char* title, const char* keyword,
                                  int32_t dflt) {
    return hv::cfg::KeyToInteger(keyFromList(list, title, keyword), out, dflt);
}

int32_t CfgUtilGetInt64FromList(int64_t* out, ListO* list, const char* title, const char* keyword,
                                int64_t dflt) {
    return hv::cfg::KeyToInt64(keyFromList(list, title, keyword), out, dflt);
}

int32_t CfgUtilGetStringFromList(char** out, ListO* list, const char* title, const char* keyword,
                                 const char* dflt) {
    return hv::cfg::KeyToString(keyFromList(list, title, keyword), out, dflt);
}

int32_t CfgUtilGetValueListFromList(ListO** out, ListO* list, const char* title, const char* keyword) {
    return hv::cfg::KeyToValueList(keyFromList(list, title, keyword), out);
}

int32_t CfgUtilParseValueList(ListO** out, ListO* list) {
    if (out == nullptr || !isKind(list, LIST_MAGIC) || list->first == nullptr)
        return 0;
    const char* text = ObjGetString(list->first->item);
    ListO* result = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    if (result == nullptr)
        return 0;
    /* Items are separated by "!,"; any other "!" escapes the character after it, which
       is kept with its "!" until the item is complete so that trimming sees it escaped. */
    std::string raw;
    bool ok = true;
    auto flush = [&]() {
        std::string item = unescaped(trimmed(raw));
        raw.clear();
        if (item.empty())
            return;
        ModuleTrace(5, 0, TRACE_NORMAL, "Add item '%s' to exclude list", item.c_str());
        ok = ok && appendItem(result, item);
    };
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; p++) {
        if (p[0] == '!' && p[1] == ',') {
            flush();
            p++;
        } else if (p[0] == '!' && p[1] != '\0') {
            raw.push_back(p[0]);
            raw.push_back(*++p);
        } else {
            raw.push_back(p[0]);
        }
    }
    flush();
    if (!ok) {
        ObjRelease(&result);
        return 0;
    }
    *out = result;
    return 1;
}

} // extern "C"
