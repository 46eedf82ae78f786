/*
 * NAME
 *      cfg - the configuration front end and the machine's client list
 *
 * DESCRIPTION
 *      Every routed call first asks CfgUtilDoRemote whether the file belongs on a server
 *      (a task for a virtual client, and a map file for the configuration file). Such a
 *      call goes to the server through the remote configuration protocol (cfgsvr); every
 *      other call goes straight to the local layer. A remote call that fails (no answer in
 *      time, a refusal) fails like a missing local setting.
 *
 *      Getters apply the typed rule of cfgutil to the key the chosen layer gives, so a
 *      missing file, stanza or key and a value that does not convert all give the caller's
 *      default.
 *
 *      The client list is <home>/config/clientlist.txt, a plain text file (not a stanza
 *      file) with one client name and a line feed per line. A line gives a name when, after
 *      blanks and tabs are trimmed from both ends, it is not empty and holds no blank or tab.
 *      The legacy list, configure.cfg [machine] "clients", is moved into the file the first
 *      time the file is missing; the key then reads "<DEPRECATED - DO NOT USE>". The file is
 *      rewritten through the file stream's safe rewrite (".new" file, rename, ".lck" lock),
 *      so a reader never sees a half-written list.
 *
 * DIAGNOSTICS
 *      Failures are traces and 0 results; a missing setting is not an error.
 */
#include <string.h>

#include <string>

#include "core/cfg.h"
#include "core/cfglocal.h"
#include "core/cfgsvr.h"
#include "core/cfgutil.h"
#include "core/filestream.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/strfile.h"
#include "core/trace.h"
#include "core/vapp.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("CONFIG")

namespace {

constexpr const char kClientListFile[] = "clientlist.txt";
constexpr const char kDeprecated[] = "<DEPRECATED - DO NOT USE>";
constexpr int32_t kClientLineSize = 256;
constexpr int32_t kFileModeTextRead = 0x201;   /* 513 */
constexpr int32_t kFileModeTextUpdate = 0x204; /* 516: update, rewritten through a ".new" file */

/* Remote - where one call goes: the client and server names when the file belongs on a
   server (a task for a virtual client and a map file), nothing for a local call */
class Remote {
public:
    explicit Remote(const char* file) {
        if (!CfgUtilDoRemote(&client_, &server_, file, nullptr))
            client_ = server_ = nullptr;
    }
    ~Remote() {
        MemFree(&client_);
        MemFree(&server_);
    }
    Remote(const Remote&) = delete;
    Remote& operator=(const Remote&) = delete;
    explicit operator bool() const { return client_ != nullptr && server_ != nullptr; }
    const char* client() const { return client_; }
    const char* server() const { return server_; }

private:
    char* client_ = nullptr;
    char* server_ = nullptr;
};

/* entered / failed - the entry and failure traces of the routed stanza operations */
void entered(int32_t id, const char* function) {
    ModuleTrace(id, 0, TRACE_LIBVERBOSE, "%s", function);
}

int32_t failed(int32_t id, const char* function, int32_t result) {
    if (!result)
        ModuleTrace(id, 1, TRACE_ALWAYS, "%s returned FALSE", function);
    return result;
}

/* Key - a key fetched for a typed getter, released when it goes out of scope */
struct Key {
    StnzKeyT* k = nullptr;
    ~Key() {
        if (k != nullptr)
            StnzReleaseKey(&k);
    }
};

bool isKind(const void* object, uint32_t kind) {
    uint32_t magic = 0;
    return object != nullptr && ObjGetMagic(object, &magic) == 1 && magic == kind;
}

} // namespace

extern "C" {

char* CfgBuildPath(const char* file) {
    if (file == nullptr)
        return nullptr;
    return PathHomeBuild("config", file, nullptr);
}

/* ---- Stanzas ---- */

int32_t CfgGetStanza(StnzT** out, const char* file, const char* title) {
    entered(2, "CfgGetStanza");
    Remote remote(file);
    return failed(3, "CfgGetStanza",
                  remote ? CfgSvrGetStanza(out, remote.client(), remote.server(), file, title, nullptr)
                         : CfgLocalGetStanza(out, file, title, nullptr));
}

int32_t CfgGetStanzaList(ListO** out, const char* file) {
    entered(4, "CfgGetStanzaList");
    Remote remote(file);
    return failed(5, "CfgGetStanzaList",
                  remote ? CfgSvrGetStanzaList(out, remote.client(), remote.server(), file, nullptr)
                         : CfgLocalGetStanzaList(out, file, nullptr));
}

int32_t CfgReplaceStanzaList(const char* file, ListO* stanzaList) {
    entered(6, "CfgReplaceStanzaList");
    Remote remote(file);
    return failed(7, "CfgReplaceStanzaList",
                  remote
                      ? CfgSvrReplaceStanzaList(remote.client(), remote.server(), file, nullptr, stanzaList)
                      : CfgLocalReplaceStanzaList(file, stanzaList, nullptr));
}

int32_t CfgAddStanza(StnzT* stanza, const char* file) {
    entered(8, "CfgAddStanza");
    Remote remote(file);
    return failed(9, "CfgAddStanza",
                  remote ? CfgSvrAddStanza(remote.client(), remote.server(), file, nullptr, stanza)
                         : CfgLocalAddStanza(stanza, file, nullptr));
}

int32_t CfgReplaceStanza(StnzT* stanza, const char* file) {
    entered(10, "CfgReplaceStanza");
    Remote remote(file);
    return failed(11, "CfgReplaceStanza",
                  remote ? CfgSvrReplaceStanza(remote.client(), remote.server(), file, nullptr, stanza)
                         : CfgLocalReplaceStanza(stanza, file, nullptr));
}

int32_t CfgRemoveStanza(const char* category, const char* title, const char* file) {
    Remote remote(file);
    if (remote)
        return CfgSvrRemoveStanza(remote.client(), remote.server(), category, title, file, nullptr);
    return CfgLocalRemoveStanza(category, file, title, nullptr);
}

/* ---- Settings ---- */

int32_t CfgGetKey(const char* file, const char* title, const char* keyword, StnzKeyT** out) {
    Remote remote(file);
    if (remote)
        return CfgSvrGetKey(out, remote.client(), remote.server(), file, title, keyword, nullptr);
    return CfgLocalGetKey(out, file, title, keyword, nullptr);
}

int32_t CfgGetBoolean(int32_t* out, const char* file, const char* title, const char* keyword, int32_t dflt) {
    if (out == nullptr)
        return 0;
    Key key;
    CfgGetKey(file, title, keyword, &key.k);
    return hv::cfg::KeyToBoolean(key.k, out, dflt);
}

int32_t CfgGetInteger(int32_t* out, const char* file, const char* title, const char* keyword, int32_t dflt) {
    if (out == nullptr)
        return 0;
    Key key;
    CfgGetKey(file, title, keyword, &key.k);
    return hv::cfg::KeyToInteger(key.k, out, dflt);
}

int32_t CfgGetInt64(int64_t* out, const char* file, const char* title, const char* keyword, int64_t dflt) {
    if (out == nullptr)
        return 0;
    Key key;
    CfgGetKey(file, title, keyword, &key.k);
    return hv::cfg::KeyToInt64(key.k, out, dflt);
}

int32_t CfgGetString(char** out, const char* file, const char* title, const char* keyword, const char* dflt) {
    if (out == nullptr)
        return 0;
    Key key;
    CfgGetKey(file, title, keyword, &key.k);
    return hv::cfg::KeyToString(key.k, out, dflt);
}

int32_t CfgGetValueList(ListO** out, const char* file, const char* title, const char* keyword) {
    Remote remote(file);
    if (remote)
        return CfgSvrGetValueList(out, remote.client(), remote.server(), file, title, keyword, nullptr);
    return CfgLocalGetValueList(out, file, title, keyword, nullptr);
}

int32_t CfgSetBoolean(const char* file, const char* title, const char* keyword, int32_t value) {
    Remote remote(file);
    if (remote)
        return CfgSvrSetBoolean(remote.client(), remote.server(), file, title, keyword, nullptr, value);
    return CfgLocalSetBoolean(file, title, keyword, value, nullptr);
}

int32_t CfgSetInteger(const char* file, const char* title, const char* keyword, int32_t value) {
    Remote remote(file);
    if (remote)
        return CfgSvrSetInteger(remote.client(), remote.server(), file, title, keyword, nullptr, value);
    return CfgLocalSetInteger(file, title, keyword, value, nullptr);
}

int32_t CfgSetInt64(const char* file, const char* title, const char* keyword, int64_t value) {
    Remote remote(file);
    if (remote)
        return CfgSvrSetInt64(remote.client(), remote.server(), file, title, keyword, nullptr, value);
    return CfgLocalSetInt64(file, title, keyword, value, nullptr);
}

int32_t CfgSetString(const char* file, const char* title, const char* keyword, const char* value) {
    entered(12, "CfgSetString");
    Remote remote(file);
    if (remote)
        return CfgSvrSetString(remote.client(), remote.server(), file, title, keyword, nullptr, value);
    return CfgLocalSetString(file, title, keyword, value, nullptr);
}

int32_t CfgSetValueList(const char* file, const char* title, const char* keyword, ListO* value) {
    Remote remote(file);
    if (remote)
        return CfgSvrSetValueList(remote.client(), remote.server(), file, title, keyword, nullptr, value);
    return CfgLocalSetValueList(file, title, keyword, value, nullptr);
}

int32_t CfgRemoveKey(const char* file, const char* title, const char* keyword) {
    /* Never routed: removal always acts on this machine's file. */
    return CfgLocalRemoveKey(file, title, keyword, nullptr);
}

int32_t CfgAddValueToKey(const char* file, const char* title, const char* keyword, const char* value) {
    Remote remote(file);
    if (remote)
        return CfgSvrAddValueToKey(remote.client(), remote.server(), file, title, keyword, value, nullptr);
    return CfgLocalAddValueToKey(file, title, keyword, value, nullptr);
}

int32_t CfgRemoveValueFromKey(const char* file, const char* title, const char* keyword, const char* value) {
    Remote remote(file);
    if (remote)
        return CfgSvrRemoveValueFromKey(remote.client(), remote.server(), file, title, keyword, value,
                                        nullptr);
    return CfgLocalRemoveValueFromKey(file, title, keyword, value, nullptr);
}

int32_t CfgAddEntryToValueList(ListO** out, const char* file, const char* category, const char* title,
                               const char* value, int32_t noDuplicates, int32_t ignoreCase) {
    Remote remote(file);
    if (remote)
        return CfgSvrAddEntryToValueList(out, remote.client(), remote.server(), file, category, title, value,
                                         noDuplicates, ignoreCase, nullptr);
    return CfgLocalAddEntryToValueList(out, file, category, title, value, noDuplicates, ignoreCase, nullptr);
}

int32_t CfgRemoveEntryFromValueList(ListO** out, const char* file, const char* category, const char* title,
                                    const char* value, int32_t ignoreCase) {
    Remote remote(file);
    if (remote)
        return CfgSvrRemoveEntryFromValueList(out, remote.client(), remote.server(), file, category, title,
                                              value, ignoreCase, nullptr);
    return CfgLocalRemoveEntryFromValueList(out, file, category, title, value, ignoreCase, nullptr);
}

/* ---- Settings in a loaded stanza list ---- */

int32_t CfgGetKeyFromList(ListO* list, const char* title, const char* keyword, StnzKeyT** out) {
    return CfgUtilGetKeyFromList(list, title, keyword, out);
}

int32_t CfgGetBooleanFromList(int32_t* out, ListO* list, const char* title, const char* keyword,
                              int32_t dflt) {
    return CfgUtilGetBooleanFromList(out, list, title, keyword, dflt);
}

int32_t CfgGetIntegerFromList(int32_t* out, ListO* list, const char* title, const char* keyword,
                              int32_t dflt) {
    return CfgUtilGetIntegerFromList(out, list, title, keyword, dflt);
}

int32_t CfgGetInt64FromList(int64_t* out, ListO* list, const char* title, const char* keyword, int64_t dflt) {
    return CfgUtilGetInt64FromList(out, list, title, keyword, dflt);
}

int32_t CfgGetStringFromList(char** out, ListO* list, const char* title, const char* keyword,
                             const char* dflt) {
    return CfgUtilGetStringFromList(out, list, title, keyword, dflt);
}

int32_t CfgGetValueListFromList(ListO** out, ListO* list, const char* title, const char* keyword) {
    return CfgUtilGetValueListFromList(out, list, title, keyword);
}

int32_t CfgParseValueList(ListO** out, ListO* list) {
    return CfgUtilParseValueList(out, list);
}

} // extern "C"

/* ---- Client list ---- */

namespace {

/* clientName - the name a line of the client list gives, or an empty string for none */
std::string clientName(const char* line) {
    ModuleTrace(13, 0, TRACE_NORMAL, "GetClientName: Given '%s'", line);
    std::string text(line);
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return std::string();
    size_t end = text.find_last_not_of(" \t");
    std::string name = text.substr(start, end - start + 1);
    if (name.find_first_of(" \t") != std::string::npos)
        return std::string();
    ModuleTrace(14, 0, TRACE_NORMAL, "Found client name '%s'", name.c_str());
    return name;
}

bool appendName(ListO* list, const std::string& name) {
    ObjStringO* item = ObjStringNew(name.c_str());
    if (item == nullptr)
        return false;
    if (!ListPushLastItem(list, &item)) {
        ObjRelease(&item);
        return false;
    }
    return true;
}

/* readClientFile - the names of clientlist.txt; false when the file cannot be opened */
bool readClientFile(ListO* names, const char* path) {
    FileStreamO* stream = nullptr;
    if (!FileStreamOpen(&stream, path, kFileModeTextRead))
        return false;
    ModuleTrace(15, 0, TRACE_NORMAL, "Opened client list file");
    char line[kClientLineSize];
    while (StrFileReadLine(stream, line, kClientLineSize) >= 0) {
        std::string name = clientName(line);
        if (!name.empty())
            appendName(names, name);
    }
    FileStreamClose(&stream);
    return true;
}

/* legacyNames - moves configure.cfg [machine] "clients" into clientlist.txt. The values go
   through the same name rule as the lines of the file, so the deprecation marker left in
   the key by an earlier move is never taken for a client. */
void legacyNames(ListO* names) {
    ListO* legacy = nullptr;
    if (!CfgGetValueList(&legacy, "configure.cfg", "machine", "clients"))
        return;
    for (ListNodeO* node = legacy->first; node != nullptr; node = node->next) {
        const char* text = ObjGetString(node->item);
        std::string name = clientName(text != nullptr ? text : "");
        if (!name.empty())
            appendName(names, name);
    }
    ObjRelease(&legacy);
    if (names->count == 0)
        return;
    ModuleTrace(16, 0, TRACE_NORMAL, "Got '%ld' clients from legacy stanza", long(names->count));
    CfgSaveClientList(names);
    CfgSetString("configure.cfg", "machine", "clients", kDeprecated);
}

} // namespace

extern "C" {

int32_t CfgGetClientList(ListO** out) {
    if (out == nullptr)
        return 0;
    ListO* names = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    if (names == nullptr)
        return 0;
    char* path = CfgBuildPath(kClientListFile);
    if (path != nullptr && !readClientFile(names, path)) {
        ModuleTrace(17, 1, TRACE_ALWAYS, "Failed to open '%s' for reading", path);
        legacyNames(names);
    }
    MemFree(&path);
    if (names->count == 0) {
        ObjRelease(&names);
        return 0;
    }
    *out = names;
    return 1;
}

int32_t CfgSaveClientList(ListO* list) {
    if (!isKind(list, LIST_MAGIC))
        return 0;
    char* path = CfgBuildPath(kClientListFile);
    if (path == nullptr)
        return 0;
    FileStreamO* stream = nullptr;
    if (!FileStreamOpen(&stream, path, kFileModeTextUpdate) || !FileStreamStartRewrite(stream)) {
        ModuleTrace(18, 1, TRACE_ALWAYS, "Failed to open '%s' for writing", path);
        FileStreamClose(&stream);
        MemFree(&path);
        return 0;
    }
    MemFree(&path);
    ModuleTrace(19, 0, TRACE_NORMAL, "Opened client list file");
    bool written = true;
    for (ListNodeO* node = list->first; node != nullptr && written; node = node->next) {
        const char* name = ObjGetString(node->item);
        if (name == nullptr)
            continue; /* not a string item: no name to write */
        std::string line = std::string(name) + "\n";
        if (!FileStreamWrite(stream, line.data(), int32_t(line.size()))) {
            ModuleTrace(20, 1, TRACE_ALWAYS, "Failed to write client list");
            written = false;
        }
    }
    /* A list that could not be written whole leaves the old file in place. */
    if (!written) {
        FileStreamCancelRewrite(stream);
        FileStreamClose(&stream);
        return 0;
    }
    bool committed = FileStreamCloseOutput(stream) == 1;
    bool closed = FileStreamClose(&stream) == 1;
    return committed && closed ? 1 : 0;
}

int32_t CfgGetRealClientList(ListO** out) {
    if (out == nullptr)
        return 0;
    ListO* all = nullptr;
    ListO* real = nullptr;
    if (CfgGetClientList(&all)) {
        real = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        for (ListNodeO* node = all->first; real != nullptr && node != nullptr; node = node->next)
            if (!VAppExists(ObjGetString(node->item)))
                ListAddLastItem(real, node->item);
        ObjRelease(&all);
    }
    if (real == nullptr || real->count == 0) {
        ModuleTrace(21, 0, TRACE_LIBVERBOSE, "Attempt to get Real client list, no clients found");
        ObjRelease(&real);
        return 0;
    }
    *out = real;
    return 1;
}

} // extern "C"
