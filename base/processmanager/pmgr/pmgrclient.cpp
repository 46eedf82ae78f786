/*
 * NAME
 *      pmgrclient - client association with servers, the machine's description, the trace
 *      and memory requests, and logging to the servers' log daemons
 *
 * SYNOPSIS
 *      int32_t PmgrBecomeClient(MsgMessageO* message, void* cookie);
 *      int32_t PmgrDisassociateClient(MsgMessageO* message, void* cookie);
 *      int32_t PmgrSetMachineDescription(MsgMessageO* message, void* cookie);
 *      int32_t PmgrSetTraceLevel(MsgMessageO* message, void* cookie);
 *      int32_t PmgrSetTraceFile(MsgMessageO* message, void* cookie);
 *      int32_t PmgrLogMemoryUsage(MsgMessageO* message, void* cookie);
 *      int32_t IsOneOfMyServers(const char* name);
 *      void    PmgrLogToServer(const char* server, const char* text);
 *
 * DESCRIPTION
 *      A server takes this machine into its domain (1034) or lets it go (1036); the
 *      process manager then edits servers.cfg [ostrale servers] "all servers" and, on a
 *      client with a GUI, gui.cfg [servers] "names". A server joins a machine whose
 *      security.cfg [Security] "Allow addition as client" is true, vouched for or not: a
 *      new server holds no cookie of the machine yet, and gets one only once its operator
 *      gives the machine's password to a task of its (the GUI asks for it). Leaving (1036)
 *      and the description request (1042) pass the security check of a task from the same
 *      machine before anything changes: their trailing object field may carry a task
 *      request whose cookie and password are the credentials. The description is set only
 *      by one of this machine's servers.
 *
 *      Request bodies are recognised by their field format, whatever their magic: "o;"
 *      (1034, 1036; a task request in its place is taken as well) and "s;" or "s;o;..."
 *      (1042). The answers are PMGR_BECOME_CLIENT_RESPONSE and
 *      PMGR_DISASSOCIATE_CLIENT_RESPONSE {accepted, reserved} (1035, 1037) and
 *      PMGR_SET_MACHINE_DESCRIPTION_RESPONSE {success, error text, reserved} (1043).
 *
 *      A trace file named by MSG_SET_TRACE_FILE_MSG is taken only from a process of this
 *      machine and only as a leaf name inside the trace directory.
 *
 *      Log notices go to the log daemon (process 7) of every server in "all servers", with
 *      log id 100060; the process's own log address is put back afterwards.
 */
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

#include "pmgr.h"
#include "pmgrprocs.h"
#include "pmgrtime.h"
#include "util.h"

HV_TRACE_MODULE("PMGRCLNT")

namespace {

using hv::PoolString;
using hv::ScopedObject;

const char kServersFile[] = "servers.cfg";
const char kServersStanza[] = "ostrale servers";
const char kServersKey[] = "all servers";
const char kGuiFile[] = "gui.cfg";
const char kGuiPlaceholder[] = "<Put the local machine name here>";
const char kConfigure[] = "configure.cfg";

/* valueList - a configuration value list as strings (empty when missing) */
std::vector<std::string> valueList(const char* file, const char* title, const char* key) {
    std::vector<std::string> values;
    ScopedObject<ListO> list;
    if (!CfgGetValueList(&list.p, file, title, key) || list.p == nullptr)
        return values;
    for (ListNodeO* node = list.p->first; node != nullptr; node = node->next) {
        const char* text = ObjGetString(node->item);
        if (text != nullptr)
            values.emplace_back(text);
    }
    return values;
}

bool writeValueList(const char* file, const char* title, const char* key,
                    const std::vector<std::string>& values) {
    ScopedObject<ListO> list;
    list.p = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    if (list.p == nullptr)
        return false;
    for (const std::string& value : values) {
        ScopedObject<ObjStringO> item;
        item.p = ObjStringNew(value.c_str());
        if (item.p == nullptr || !ListAddLastItem(list.p, item.p))
            return false;
    }
    return CfgSetValueList(file, title, key, list.p) == 1;
}

bool containsNoCase(const std::vector<std::string>& values, const std::string& name) {
    for (const std::string& value : values)
        if (StrCompareNoCase(value.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

/* formatOf - the field format of an object's kind, or "" */
std::string formatOf(const void* object) {
    ObjTemplateT* kind = object != nullptr ? ObjGetTemplateFromObject(object) : nullptr;
    return kind != nullptr && kind->db.format != nullptr ? kind->db.format : "";
}

bool isTaskRequest(const void* object) {
    return object != nullptr && (ObjCheckTypeInternal(object, PMGR_GIVE_SERVICE_A_TASK_EXT_MAGIC) ||
                                 ObjCheckTypeInternal(object, PMGR_GIVE_SERVICE_A_TASK_MAGIC));
}

/* associationBody - the credentials of a 1034/1036 body; false for a malformed body */
bool associationBody(const MsgMessageO* message, void** credentials) {
    *credentials = nullptr;
    void* body = message != nullptr ? message->body : nullptr;
    if (body == nullptr)
        return false;
    if (isTaskRequest(body)) {
        *credentials = body;
        return true;
    }
    if (!PmgrBodyHasFormat(body, "o;"))
        return false;
    *credentials = static_cast<PmgrClientRequestO*>(body)->credentials;
    return true;
}

/* descriptionBody - the text and credentials of a 1042 body; false for a malformed body */
bool descriptionBody(const MsgMessageO* message, const char** text, void** credentials) {
    *text = nullptr;
    *credentials = nullptr;
    void* body = message != nullptr ? message->body : nullptr;
    if (PmgrBodyHasFormat(body, "s;")) {
        *text = static_cast<ObjStringO*>(body)->text;
        return *text != nullptr;
    }
    if (body == nullptr || formatOf(body).rfind("s;o;", 0) != 0)
        return false;
    /* Any "s;o;..." body starts as a description request does. */
    *text = static_cast<PmgrSetMachineDescriptionRequestO*>(body)->description;
    *credentials = static_cast<PmgrSetMachineDescriptionRequestO*>(body)->credentials;
    return *text != nullptr;
}

/* replyAccepted - the join or leave answer {accepted, reserved} */
void replyAccepted(MsgMessageO* message, int32_t type, uint32_t magic, int32_t value) {
    ScopedObject<PmgrClientResponseO> answer;
    if (ObjCreateInternal(reinterpret_cast<void**>(&answer.p), int32_t(sizeof(PmgrClientResponseO)), magic,
                          "b;o;", nullptr, MemGetDefaultPoolId())) {
        answer.p->accepted = value;
        MsgSendReply(message, type, answer.p);
    }
}

/* replyDescription - the description answer {success, error text, reserved} */
void replyDescription(MsgMessageO* message, const char* errorText) {
    char* text = errorText != nullptr ? StrDuplicateIntoPool(errorText, MemGetDefaultPoolId()) : nullptr;
    ScopedObject<PmgrSetMachineDescriptionResponseO> answer;
    if (!ObjCreateInternal(
            reinterpret_cast<void**>(&answer.p), int32_t(sizeof(PmgrSetMachineDescriptionResponseO)),
            PMGR_SET_MACHINE_DESCRIPTION_RESPONSE_MAGIC, "b;s;o;", nullptr, MemGetDefaultPoolId())) {
        if (text != nullptr)
            MemFree(&text);
        return;
    }
    answer.p->success = errorText == nullptr;
    answer.p->errorText = text;
    MsgSendReply(message, PMGR_SET_MACHINE_DESCRIPTION_RESPONSE_MSG, answer.p);
}

/* updateGui - a client's GUI learns of the new server; its placeholder goes */
void updateGui(const std::string& server) {
    int32_t isServer = 0;
    MachInfoIsHVServer(&isServer, PmgrMachineName());
    PoolString path;
    path.p = CfgBuildPath(kGuiFile);
    if (isServer || path.p == nullptr || access(path.p, F_OK) != 0)
        return;
    ModuleTrace(2, 0, TRACE_NORMAL, "This machine has a GUI config - will update");
    std::vector<std::string> names = valueList(kGuiFile, "servers", "names");
    std::string shown;
    for (const std::string& name : names)
        shown += (shown.empty() ? "" : ",") + name;
    ModuleTrace(3, 0, TRACE_NORMAL, "Gui knows about '%ld' servers (%s)", long(names.size()), shown.c_str());
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        if (name == kGuiPlaceholder)
            ModuleTrace(4, 0, TRACE_NORMAL, "Removing <Put the local..> entry");
        else
            kept.push_back(name);
    }
    if (containsNoCase(kept, server))
        ModuleTrace(5, 0, TRACE_NORMAL, "GUI already knows about this server");
    else
        kept.push_back(server);
    writeValueList(kGuiFile, "servers", "names", kept);
}

/* acknowledge - "System '%s' acknowledges his ..." to the server's log daemon */
void acknowledge(const std::string& server, const char* format) {
    char text[512];
    StrFormat(text, int32_t(sizeof text), format, PmgrMachineName());
    PmgrLogToServer(server.c_str(), text);
}

} // namespace

extern "C" {

/* IsOneOfMyServers - the local machine when it is a server; else one of "all servers" */
int32_t IsOneOfMyServers(const char* name) {
    int32_t result = 0;
    const char* local = PmgrMachineName();
    if (name != nullptr && local != nullptr && StrCompareNoCase(name, local) == 0)
        CfgGetBoolean(&result, kConfigure, "Details", "Server", 0);
    else if (name != nullptr && name[0] != '\0')
        result = containsNoCase(valueList(kServersFile, kServersStanza, kServersKey), name) ? 1 : 0;
    ModuleTrace(6, 0, TRACE_VERBOSE, "IsOneOfMyServers(%s) = %s", hv::orNull(name), PmgrYesNo(result));
    return result != 0;
}

/* PmgrLogLocaleToAllServers - a catalogue text, formatted, to every server */
void PmgrLogLocaleToAllServers(int32_t level, int32_t textId, const char* dflt, ...) {
    const char* format = LocaleGetStaticString(dflt, textId);
    char text[1024];
    va_list args;
    va_start(args, dflt);
    StrFormatVa(text, int32_t(sizeof text), format != nullptr ? format : dflt, args);
    va_end(args);
    UtilLogToAllServers(text, level, nullptr);
}

/* PmgrLogToServer - the text to one server's log daemon, level Information */
void PmgrLogToServer(const char* server, const char* text) {
    UtilLogToServer(server, text, PMGR_LEVEL_INFORMATION);
}

/* PmgrBecomeClient - a server takes this machine into its domain */
int32_t PmgrBecomeClient(MsgMessageO* message, void*) {
    ModuleTrace(7, 0, TRACE_NORMAL, "Got client add request from a server");
    void* credentials = nullptr;
    if (!associationBody(message, &credentials)) {
        ModuleTrace(8, 1, TRACE_NORMAL, "Malformed add client request");
        return 0;
    }
    std::string server = PmgrRequesterMachine(message);
    ModuleTrace(9, 0, TRACE_NORMAL, "Requesting server was '%s'", server.c_str());
    /* The machine's consent is "Allow addition as client": a server cannot vouch for itself
       before it is trusted, and it is trusted only as the machine's server. */
    if (server.empty()) {
        replyAccepted(message, PMGR_BECOME_CLIENT_RESPONSE_MSG, PMGR_BECOME_CLIENT_RESPONSE_MAGIC, 0);
        return 0;
    }
    int32_t allowed = 0;
    CfgGetBoolean(&allowed, SECURITY_FILE, "Security", "Allow addition as client", 0);
    if (!allowed) {
        const char text[] = "This machine does not allow itself to be added as a client";
        ModuleTrace(10, 1, TRACE_NORMAL, "%s", text);
        PmgrLogToServer(PmgrMachineName(), text);
        replyAccepted(message, PMGR_BECOME_CLIENT_RESPONSE_MSG, PMGR_BECOME_CLIENT_RESPONSE_MAGIC, 0);
        return 0;
    }
    std::vector<std::string> servers = valueList(kServersFile, kServersStanza, kServersKey);
    if (containsNoCase(servers, server)) {
        ModuleTrace(11, 0, TRACE_NORMAL, "Already a client of this server!?");
    } else {
        ModuleTrace(12, 0, TRACE_NORMAL, "Adding new server '%s' to config file", server.c_str());
        servers.push_back(server);
        writeValueList(kServersFile, kServersStanza, kServersKey, servers);
        updateGui(server);
        acknowledge(server, "System '%s' acknowledges his addition as a client");
    }
    TimeSyncSetSource(server.c_str(), 1);
    replyAccepted(message, PMGR_BECOME_CLIENT_RESPONSE_MSG, PMGR_BECOME_CLIENT_RESPONSE_MAGIC, 1);
    return 0;
}

/* PmgrDisassociateClient - a server lets this machine go */
int32_t PmgrDisassociateClient(MsgMessageO* message, void*) {
    ModuleTrace(13, 0, TRACE_NORMAL, "Got client disassociate request from a server");
    void* credentials = nullptr;
    if (!associationBody(message, &credentials)) {
        ModuleTrace(14, 1, TRACE_NORMAL, "Malformed client disassociate request");
        return 0;
    }
    std::string server = PmgrRequesterMachine(message);
    ModuleTrace(15, 0, TRACE_NORMAL, "Requesting server was '%s'", server.c_str());
    if (!PmgrCheckRemoteRequest(message, credentials, "PMGR_DISASSOCIATE_CLIENT_REQUEST") || server.empty()) {
        replyAccepted(message, PMGR_DISASSOCIATE_CLIENT_RESPONSE_MSG, PMGR_DISASSOCIATE_CLIENT_RESPONSE_MAGIC,
                      0);
        return 0;
    }
    SecurityRemoveClientInCookie(server.c_str());
    TimeSyncSetSource(server.c_str(), 0);
    std::vector<std::string> servers = valueList(kServersFile, kServersStanza, kServersKey);
    std::vector<std::string> kept;
    for (const std::string& name : servers)
        if (StrCompareNoCase(name.c_str(), server.c_str()) != 0)
            kept.push_back(name);
    if (kept.size() != servers.size()) {
        ModuleTrace(16, 0, TRACE_NORMAL, "Removing server '%s' from config file", server.c_str());
        writeValueList(kServersFile, kServersStanza, kServersKey, kept);
        acknowledge(server, "System '%s' acknowledges his removal as a client");
    }
    replyAccepted(message, PMGR_DISASSOCIATE_CLIENT_RESPONSE_MSG, PMGR_DISASSOCIATE_CLIENT_RESPONSE_MAGIC, 1);
    return 0;
}

/* PmgrSetMachineDescription - one of this machine's servers sets its description */
int32_t PmgrSetMachineDescription(MsgMessageO* message, void*) {
    std::string source = PmgrRequesterMachine(message);
    ModuleTrace(17, 0, TRACE_NORMAL, "Asked to set my description by '%s'", source.c_str());
    const char* text = nullptr;
    void* credentials = nullptr;
    bool wellFormed = descriptionBody(message, &text, &credentials);
    if (!IsOneOfMyServers(source.c_str()) ||
        !PmgrCheckRemoteRequest(message, credentials, "PMGR_SET_MACHINE_DESCRIPTION_REQUEST")) {
        ModuleTrace(18, 1, TRACE_NORMAL, "Request from unauthorised source");
        PoolString error;
        error.p = LocaleGetString("You are not my server!", 3085);
        replyDescription(message, error.p != nullptr ? error.p : "You are not my server!");
        return 0;
    }
    if (!wellFormed) {
        ModuleTrace(19, 1, TRACE_NORMAL, "Got bad request object");
        PoolString error;
        error.p = LocaleGetString("Malformed request", 3084);
        replyDescription(message, error.p != nullptr ? error.p : "Malformed request");
        return 0;
    }
    ModuleTrace(20, 0, TRACE_NORMAL, "Setting machine description to '%s'", text);
    if (!CfgSetString(kConfigure, "Details", "Description", text)) {
        ModuleTrace(21, 1, TRACE_NORMAL, "Failed to update configuration");
        PoolString error;
        error.p = LocaleGetString("Failed to update configuration", 3083);
        replyDescription(message, error.p != nullptr ? error.p : "Failed to update configuration");
        return 0;
    }
    ModuleTrace(22, 0, TRACE_NORMAL, "Set description ok");
    replyDescription(message, nullptr);
    return 0;
}

/* PmgrSetTraceLevel - MSG_SET_TRACE_LEVEL_MSG */
int32_t PmgrSetTraceLevel(MsgMessageO* message, void*) {
    ScopedObject<ObjIntegerO> level;
    if (MsgGetObject(&level.p, message, OBJ_INTEGER_MAGIC) && level.p != nullptr)
        TraceSetLevelInternal(level.p->value);
    return 0;
}

/* PmgrSetTraceFile - MSG_SET_TRACE_FILE_MSG, local senders and leaf names only */
int32_t PmgrSetTraceFile(MsgMessageO* message, void*) {
    ScopedObject<ObjStringO> name;
    if (!MsgGetObject(&name.p, message, OBJ_STRING_MAGIC) || name.p == nullptr)
        return 0;
    const char* text = name.p->text;
    bool leaf = text != nullptr && text[0] != '\0' && strchr(text, '/') == nullptr &&
                strcmp(text, ".") != 0 && strcmp(text, "..") != 0;
    if (!PmgrIsLocalSender(message) || !leaf) {
        ModuleTrace(23, 1, TRACE_ALWAYS, "Refusing trace file '%s'", hv::orNull(text));
        return 0;
    }
    TraceToFileNoConfig(text);
    return 0;
}

/* PmgrLogMemoryUsage - MSG_LOG_MEMORY_USAGE_MSG */
int32_t PmgrLogMemoryUsage(MsgMessageO*, void*) {
    ProcMemoryUsage();
    return 0;
}

} /* extern "C" */
