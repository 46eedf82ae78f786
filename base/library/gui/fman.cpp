/*
 * NAME
 *      fman - the GUI foreman's bookkeeping of GUI proxies and plug-in requests
 *
 * DESCRIPTION
 *      Two sorted maps, module globals of the foreman process (it is single-threaded):
 *
 *      server map   key: a pool copy of the server name, compared without case; value: an
 *                   FMAN_SERVER_INFO {proxy address or null, pending requests, running
 *                   requests}. An entry exists from the task request for the server's proxy
 *                   until its connection is aborted or every proxy is dropped.
 *      request map  key: the GUI's request id; value: an FMAN_REQUEST_INFO {plug-in address
 *                   or null, the request}. An entry lives until its request fails or the
 *                   foreman is told that the plug-in is done; a start-up agent (interface
 *                   17), which ends once it has served the GUI it was reached by, is done
 *                   when it ends after that.
 *
 *      A request sits in its server's pending list until the proxy is ready, then in its
 *      running list. Releasing a map entry releases its object and frees its key.
 *
 *      A MSG_CONNECT_MSG hands the GUI a host, a port and a token to connect to, so it is
 *      believed only from the plug-in recorded for its request or from the proxy of the
 *      request's server, who opens the channel for the plug-in; the request ids in its
 *      cookie are the GUI's own small numbers and prove nothing.
 */
#include "gui/fman.h"

#include <stdio.h>
#include <string.h>

#include <set>
#include <string>

#include "core/list.h"
#include "core/locale.h"
#include "core/machinfo.h"
#include "core/map.h"
#include "core/memory.h"
#include "core/msgconnect.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/net.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/cmgr.h"
#include "messages/msgtypes.h"
#include "plugin/plgloop.h"

HV_TRACE_MODULE("FMANUTIL")

namespace {

using hv::ScopedObject;

/* FMAN_SERVER_INFO "o;o;o;" */
struct FmanServerInfoO {
    MsgAddressO* proxy; /* o: the server's GUI proxy, null until its task result arrives */
    ListO* pending;     /* o: FMAN_REQUEST_PLUGIN waiting for the proxy to be ready */
    ListO* running;     /* o: FMAN_REQUEST_PLUGIN handed to the proxy */
};

/* FMAN_REQUEST_INFO "o;o;" */
struct FmanRequestInfoO {
    MsgAddressO* plugin;         /* o: the started plug-in, null until its task result arrives */
    FmanRequestPluginO* request; /* o: one reference */
};

struct ServerEntry {
    char* name; /* pool copy, owned */
    FmanServerInfoO* info;
};

struct RequestEntry {
    int32_t id;
    FmanRequestInfoO* info;
};

constexpr int32_t kMapGrowth = 64;
constexpr char kProxyService[] = "GUI Proxy";
constexpr int32_t kProxyInterface = 1;
constexpr int32_t kProxyTaskId = -1;

struct State {
    FmanListeningHandlerT listening = nullptr;
    FmanFailedHandlerT failed = nullptr;
    FmanProxyFailedHandlerT proxyFailed = nullptr;
    FmanGuiChannelTestT isGui = nullptr;
    MapO* servers = nullptr;
    MapO* requests = nullptr;
    MemPoolId pool = 0;
    std::set<int32_t> reached; /* requests whose plug-in the GUI was told to connect to */
};
State gState;

char gUnknownText[128];

const char* orNone(const char* text) {
    return text != nullptr ? text : "";
}

/* ---- the maps ---- */

int32_t serverKeyCompare(const void* key, const void* entry) {
    return StrCompareNoCase(static_cast<const char*>(key), static_cast<const ServerEntry*>(entry)->name);
}
int32_t serverEntryCompare(const void* a, const void* b) {
    return StrCompareNoCase(static_cast<const ServerEntry*>(a)->name,
                            static_cast<const ServerEntry*>(b)->name);
}
void serverEntryRelease(void* entry) {
    auto* e = static_cast<ServerEntry*>(entry);
    ObjRelease(&e->info);
    MemFree(&e->name);
}

/* order - the sign of a - b, without the overflow of the difference of extreme ids */
int32_t order(int32_t a, int32_t b) {
    return (a > b) - (a < b);
}
int32_t requestKeyCompare(const void* key, const void* entry) {
    return order(*static_cast<const int32_t*>(key), static_cast<const RequestEntry*>(entry)->id);
}
int32_t requestEntryCompare(const void* a, const void* b) {
    return order(static_cast<const RequestEntry*>(a)->id, static_cast<const RequestEntry*>(b)->id);
}
void requestEntryRelease(void* entry) {
    ObjRelease(&static_cast<RequestEntry*>(entry)->info);
}

ServerEntry* findServer(const char* name) {
    void* found = nullptr;
    if (gState.servers == nullptr || name == nullptr || !MapFindEntry(&found, gState.servers, name))
        return nullptr;
    return static_cast<ServerEntry*>(found);
}

RequestEntry* findRequest(int32_t id) {
    void* found = nullptr;
    if (gState.requests == nullptr || !MapFindEntry(&found, gState.requests, &id))
        return nullptr;
    return static_cast<RequestEntry*>(found);
}

/* removeServer - the entry goes; the map's release frees key and object */
void removeServer(const char* name) {
    std::string key = orNone(name); /* the name may be the entry's own key */
    MapDeleteEntry(gState.servers, key.c_str());
}

ProcAddressO* pluginOf(const FmanRequestPluginO* request) {
    return ObjCheckType(request->plugin, PROC_ADDRESS_MAGIC) ? static_cast<ProcAddressO*>(request->plugin)
                                                             : nullptr;
}

std::string addressText(const MsgAddressO* address) {
    if (!ObjCheckType(address, MSG_ADDRESS_MAGIC))
        return "(none)";
    return std::string(address->machineName != nullptr ? address->machineName : "(channel)") + " " +
           std::to_string(address->processId);
}

/* ---- common steps ---- */

/* FmanForgetRequest - the id leaves the request map and its server's running list */
void FmanForgetRequest(int32_t id, const char* server) {
    MapDeleteEntry(gState.requests, &id);
    gState.reached.erase(id);
    ServerEntry* entry = findServer(server);
    if (entry == nullptr)
        return;
    for (ListNodeO* node = entry->info->running->first; node != nullptr; node = node->next) {
        auto* request = static_cast<FmanRequestPluginO*>(node->item);
        if (request != nullptr && request->request == id) {
            ListRemoveItem(node);
            return;
        }
    }
}

/* FmanFailRequest - the plug-in failed handler hears of it, then the request is forgotten */
void FmanFailRequest(FmanRequestPluginO* request, int32_t code) {
    ScopedObject<FmanRequestPluginO> hold;
    ObjIncRefCount(request); /* forgetting may release the last other reference */
    hold.p = request;
    ScopedObject<FmanFailedToStartPluginO> failed;
    if (ObjCreate(failed.out(), FmanFailedToStartPluginO, FMAN_FAILED_TO_START_PLUGIN_MAGIC,
                  FMAN_FAILED_TO_START_PLUGIN_FORMAT, gState.pool)) {
        failed.p->code = code;
        ObjIncRefCount(request);
        failed.p->request = request;
        if (gState.failed != nullptr)
            gState.failed(failed.p);
    }
    std::string server = orNone(request->server);
    FmanForgetRequest(request->request, server.c_str());
}

/* FmanReportProxyFailure - the proxy failed handler hears of it, blaming the first running
 * request, else the first pending one; with none to blame nothing is reported */
void FmanReportProxyFailure(ServerEntry* entry, int32_t code, const char* text, int32_t retry) {
    if (gState.proxyFailed == nullptr)
        return;
    ListNodeO* blamed =
        entry->info->running->first != nullptr ? entry->info->running->first : entry->info->pending->first;
    if (blamed == nullptr)
        return;
    ScopedObject<FmanProxyFailedO> failed;
    if (!ObjCreate(failed.out(), FmanProxyFailedO, FMAN_PROXY_FAILED_MAGIC, FMAN_PROXY_FAILED_FORMAT,
                   gState.pool))
        return;
    failed.p->code = code;
    failed.p->server = StrDuplicateIntoPool(entry->name, gState.pool);
    ObjIncRefCount(blamed->item);
    failed.p->request = static_cast<FmanRequestPluginO*>(blamed->item);
    failed.p->retry = retry;
    failed.p->reason = text != nullptr ? StrDuplicateIntoPool(text, gState.pool) : nullptr;
    gState.proxyFailed(failed.p);
}

/* failAll - every request of the list fails with the code */
void failAll(ListO* list, int32_t code) {
    FmanRequestPluginO* request = nullptr;
    while (ListPopFirstItem(list, &request) && request != nullptr) {
        ModuleTrace(10, 0, TRACE_NORMAL, "Fail service %ld", long(request->request));
        FmanFailRequest(request, code);
        ObjRelease(&request);
    }
}

/* FmanAbortConnection - the server's requests all fail and its entry goes */
void FmanAbortConnection(ServerEntry* entry, int32_t code, const char* text) {
    std::string name = entry->name;
    ScopedObject<FmanServerInfoO> info;
    ObjIncRefCount(entry->info); /* failing requests changes the map under the entry */
    info.p = entry->info;
    ModuleTrace(11, 0, TRACE_NORMAL, "Aborting connection to server '%s'", name.c_str());
    int32_t count = 0;
    ListGetItemCount(info.p->running, &count);
    ModuleTrace(12, 0, TRACE_NORMAL, "Abort %ld running plugins", long(count));
    FmanReportProxyFailure(entry, code, text, 0);
    failAll(info.p->running, FMAN_ERR_CANCELLED);
    ListGetItemCount(info.p->pending, &count);
    ModuleTrace(13, 0, TRACE_NORMAL, "Abort %ld pending plugins", long(count));
    failAll(info.p->pending, FMAN_ERR_CANCELLED);
    removeServer(name.c_str());
    ModuleTrace(14, 0, TRACE_NORMAL, "Aborted connection");
}

/* FmanStartPendingPlugins - the pending requests go to the proxy; 0 when one could not be
 * sent (the connection is then aborted) */
int32_t FmanStartPendingPlugins(ServerEntry* entry, MsgAddressO* proxy) {
    ModuleTrace(15, 0, TRACE_NORMAL, "Proxy is happy to run for us");
    FmanServerInfoO* info = entry->info;
    while (info->pending->first != nullptr) {
        void* request = info->pending->first->item;
        if (!MsgSendObject(proxy, FMAN_REQUEST_PLUGIN_MSG, request)) {
            ModuleTrace(16, 0, TRACE_NORMAL, "Failed to send pending plugin request for newly ready proxy");
            break;
        }
        ListAddLastItem(info->running, request);
        ListRemoveFirstItem(info->pending);
    }
    if (info->pending->first != nullptr) {
        ModuleTrace(17, 0, TRACE_NORMAL, "Proxy has died");
        FmanAbortConnection(entry, FMAN_ERR_PROXY_DIED, nullptr);
        return 0;
    }
    ModuleTrace(18, 0, TRACE_NORMAL, "Started all pending plugins OK");
    return 1;
}

/* FmanTellProxyToExit - a proxy whose address is known is asked to end */
void FmanTellProxyToExit(ServerEntry* entry) {
    if (entry->info->proxy == nullptr)
        return;
    ScopedObject<ObjIntegerO> one(ObjIntegerNew(1));
    MsgSendObject(entry->info->proxy, FMAN_PROXY_KILL_YOURSELF_MSG, one.p);
}

/* giveProxyTask - the server's process manager is asked to start its GUI proxy */
int32_t giveProxyTask(const char* server, const char* password, int32_t flag) {
    ScopedObject<ProcAddressO> address;
    if (!ProcCreateAddress(address.out(), server, kProxyService, kProxyInterface))
        return 0;
    hv::PoolString locale;
    LocaleGetLocale(locale.out());
    return ProcGiveServiceATask(address.p, locale.p, password, flag, nullptr, kProxyTaskId);
}

/* ---- handlers ---- */

int32_t requestPlugin(MsgMessageO* message) {
    auto* request = static_cast<FmanRequestPluginO*>(message->body);
    if (!ObjCheckType(request, FMAN_REQUEST_PLUGIN_MAGIC))
        return 1;
    ProcAddressO* plugin = pluginOf(request);
    ModuleTrace(20, 0, TRACE_NORMAL, "Request to run plugin '%s':'%s':%ld from server '%s' request id %ld",
                plugin != nullptr ? orNone(plugin->machineName) : "",
                plugin != nullptr ? orNone(plugin->serviceName) : "",
                long(plugin != nullptr ? plugin->interfaceType : 0), orNone(request->server),
                long(request->request));
    FmanRequestInfoO* info = nullptr;
    if (!ObjCreate(&info, FmanRequestInfoO, FMAN_REQUEST_INFO_MAGIC, FMAN_REQUEST_INFO_FORMAT, gState.pool))
        return 1;
    ObjIncRefCount(request);
    info->request = request;
    RequestEntry row{request->request, info};
    if (!MapInsertEntry(gState.requests, &row)) {
        ModuleTrace(24, 0, TRACE_ALWAYS, "Request id %ld is already open: request ignored",
                    long(request->request));
        ObjRelease(&info);
        return 1;
    }
    ServerEntry* entry = findServer(request->server);
    if (entry != nullptr) {
        ModuleTrace(21, 0, TRACE_NORMAL, "Use existing connection");
        if (entry->info->proxy != nullptr) {
            MsgSendObject(entry->info->proxy, FMAN_REQUEST_PLUGIN_MSG, request);
            ListAddLastItem(entry->info->running, request);
        } else {
            ListAddLastItem(entry->info->pending, request);
        }
        return 1;
    }
    ModuleTrace(22, 0, TRACE_NORMAL, "Start new connection");
    if (!giveProxyTask(request->server, request->password, request->flag)) {
        FmanFailRequest(request, FMAN_ERR_INVALID_ARGUMENTS);
        return 1;
    }
    FmanServerInfoO* server = nullptr;
    if (!ObjCreate(&server, FmanServerInfoO, FMAN_SERVER_INFO_MAGIC, FMAN_SERVER_INFO_FORMAT, gState.pool) ||
        !ListCreateFromPool(&server->pending, FMAN_REQUEST_PLUGIN_MAGIC, gState.pool) ||
        !ListCreateFromPool(&server->running, FMAN_REQUEST_PLUGIN_MAGIC, gState.pool)) {
        ObjRelease(&server);
        return 1;
    }
    ServerEntry added{StrDuplicateIntoPool(request->server, gState.pool), server};
    ModuleTrace(23, 0, TRACE_NORMAL, "add server %s to server map", orNone(added.name));
    if (added.name == nullptr || !MapInsertEntry(gState.servers, &added)) {
        serverEntryRelease(&added);
        return 1;
    }
    ListAddLastItem(server->pending, request);
    return 1;
}

/* proxyTaskReturn - the task result of a server's GUI proxy */
void proxyTaskReturn(PmgrGiveServiceATaskReturnO* result) {
    const char* machine = result->serviceAddress != nullptr ? result->serviceAddress->machineName : nullptr;
    ServerEntry* entry = findServer(machine);
    if (entry == nullptr) {
        ModuleTrace(33, 0, TRACE_NORMAL, "Proxy started on unknown server %s", orNone(machine));
        return;
    }
    ModuleTrace(34, 0, TRACE_NORMAL, "Found proxy");
    if (!result->success || !ObjCheckType(result->started, MSG_ADDRESS_MAGIC)) {
        FmanReportProxyFailure(entry, result->errorCode, nullptr, 1);
        return;
    }
    if (result->flag && result->cookie != 0)
        SecurityStoreCookie(machine, result->serviceAddress->serviceName, result->cookie, 1);
    ObjRelease(&entry->info->proxy);
    ObjIncRefCount(result->started);
    entry->info->proxy = result->started;
    int32_t version = 0;
    MachInfoGetHVVersionAndBuild(&version, entry->name);
    if (version > FMAN_LEGACY_SERVER_VERSION) {
        ModuleTrace(35, 0, TRACE_NORMAL, "Not a legacy server, so send ready-for-proxy message");
        if (!MsgSendObject(entry->info->proxy, MSG_READY_FOR_PROXY_MSG, nullptr)) {
            ModuleTrace(36, 0, TRACE_NORMAL, "Failed to send ready-for-proxy msg to newly started proxy");
            FmanAbortConnection(entry, FMAN_ERR_PROXY_DIED, nullptr);
            return;
        }
        ModuleTrace(37, 0, TRACE_NORMAL, "Sent ready-for proxy msg to newly started proxy");
        return;
    }
    ModuleTrace(38, 0, TRACE_NORMAL,
                "Legacy server, so dont send ready-for-proxy msg. Start pending plugins now");
    FmanStartPendingPlugins(entry, entry->info->proxy);
}

int32_t taskReturn(MsgMessageO* message) {
    auto* result = static_cast<PmgrGiveServiceATaskReturnO*>(message->body);
    if (!ObjCheckType(result, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC))
        return 1;
    const char* machine = result->serviceAddress != nullptr ? result->serviceAddress->machineName : nullptr;
    ModuleTrace(30, 0, TRACE_NORMAL, "Got return for machine '%s'", orNone(machine));
    if (result->success)
        ModuleTrace(31, 0, TRACE_NORMAL, "Got Service %ld address %s", long(result->taskId),
                    addressText(result->started).c_str());
    else
        ModuleTrace(32, 0, TRACE_NORMAL, "Failed to get Service %ld error %ld (%s)", long(result->taskId),
                    long(result->errorCode), ProcErrorString(result->errorCode));
    if (result->taskId == kProxyTaskId) {
        proxyTaskReturn(result);
        return 1;
    }
    RequestEntry* entry = findRequest(result->taskId);
    if (entry == nullptr) {
        ModuleTrace(39, 0, TRACE_NORMAL, "PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG from unknown plugin");
        return 1;
    }
    ModuleTrace(40, 0, TRACE_NORMAL, "Matched plugin request in map");
    if (result->success && ObjCheckType(result->started, MSG_ADDRESS_MAGIC)) {
        ObjRelease(&entry->info->plugin);
        ObjIncRefCount(result->started);
        entry->info->plugin = result->started;
        return 1;
    }
    ModuleTrace(41, 0, TRACE_NORMAL, "Failed to start plugin on client");
    FmanFailRequest(entry->info->request, result->errorCode);
    return 1;
}

int32_t proxyStartedMessage(MsgMessageO* message) {
    ServerEntry* entry = findServer(MsgGetMachineName(message->source));
    if (entry == nullptr) {
        ModuleTrace(45, 0, TRACE_NORMAL, "Failed to find proxy for proxy-started msg");
        return 1;
    }
    auto* started = static_cast<MsgProxyStartedO*>(message->body);
    if (!ObjCheckType(started, MSG_PROXY_STARTED_MAGIC)) {
        ModuleTrace(46, 0, TRACE_NORMAL, "Munged object on proxy-started msg");
        FmanAbortConnection(entry, FMAN_ERR_UNKNOWN, nullptr);
        return 1;
    }
    if (started->okToRun == 1) {
        FmanStartPendingPlugins(entry, message->source);
        return 1;
    }
    ModuleTrace(47, 0, TRACE_NORMAL, "Proxy says its not willing to run");
    MsgSendObject(message->source, FMAN_PROXY_KILL_YOURSELF_MSG, nullptr);
    std::string reason = orNone(started->reason);
    FmanAbortConnection(entry, FMAN_ERR_PROXY_REFUSED, started->reason != nullptr ? reason.c_str() : nullptr);
    return 1;
}

/* connectFromItsSide - the connect came from the plug-in recorded for the request or from the
 * GUI proxy of the request's server */
bool connectFromItsSide(const MsgMessageO* message, const RequestEntry* entry) {
    if (entry->info->plugin != nullptr && MsgAddressEqual(message->source, entry->info->plugin))
        return true;
    ServerEntry* server = findServer(entry->info->request->server);
    return server != nullptr && server->info->proxy != nullptr &&
           MsgAddressEqual(message->source, server->info->proxy);
}

int32_t connectMessage(MsgMessageO* message) {
    ModuleTrace(50, 0, TRACE_NORMAL, "Got a connect message");
    auto* connect = static_cast<MsgConnectO*>(message->body);
    if (!ObjCheckType(connect, MSG_CONNECT_MAGIC)) {
        ModuleTrace(51, 0, TRACE_NORMAL, "Connect message has no/invalid object");
        return 1;
    }
    auto* cookie = static_cast<FmanRequestPluginO*>(connect->object);
    if (!ObjCheckType(cookie, FMAN_REQUEST_PLUGIN_MAGIC)) {
        ModuleTrace(52, 0, TRACE_NORMAL, "Connect message has invalid cookie");
        return 1;
    }
    RequestEntry* entry = findRequest(cookie->request);
    if (entry == nullptr) {
        ModuleTrace(53, 0, TRACE_NORMAL, "Cannot find the plugin that requested the connection");
        return 1;
    }
    if (!connectFromItsSide(message, entry)) {
        ModuleTrace(54, 0, TRACE_ALWAYS, "Connect message for request %ld from %s, not its plugin: ignored",
                    long(cookie->request), addressText(message->source).c_str());
        return 1;
    }
    ModuleTrace(55, 0, TRACE_NORMAL, "Found plugin");
    if (!connect->ready) {
        FmanFailRequest(entry->info->request, connect->error);
        return 1;
    }
    NetAddressT net;
    memset(&net, 0, sizeof net);
    MsgPreferredNet(message->source, &net);
    uint32_t host = NetGetIpAddress(&net);
    ModuleTrace(56, 0, TRACE_NORMAL, "got ip address of %lx", static_cast<unsigned long>(host));
    ScopedObject<FmanPluginListeningO> listening;
    if (!ObjCreate(listening.out(), FmanPluginListeningO, FMAN_PLUGIN_LISTENING_MAGIC,
                   FMAN_PLUGIN_LISTENING_FORMAT, gState.pool))
        return 1;
    ObjIncRefCount(entry->info->request);
    listening.p->request = entry->info->request;
    listening.p->host = static_cast<int32_t>(host);
    listening.p->port = connect->inet != nullptr ? connect->inet->port : 0;
    memcpy(listening.p->token, connect->token, sizeof listening.p->token);
    gState.reached.insert(cookie->request);
    if (gState.listening != nullptr)
        gState.listening(listening.p, message);
    return 1;
}

int32_t processDied(MsgMessageO* message) {
    auto* died = static_cast<PmgrProcessDiedO*>(message->body);
    if (!ObjCheckType(died, PMGR_PROCESS_DIED_MAGIC) || !ObjCheckType(died->address, MSG_ADDRESS_MAGIC)) {
        ModuleTrace(60, 0, TRACE_NORMAL, "Invalid PMGR_PROCESS_DIED object");
        return 1;
    }
    ModuleTrace(61, 0, TRACE_NORMAL, "Got a PMGR_PROCESS_DIED_MSG for %s:%ld",
                orNone(died->address->machineName), long(died->address->processId));
    /* Only a process manager that can know of the death may report it. */
    if (!MsgNoticeFromEntitledSender(PMGR_PROCESS_DIED_MSG, message->source, died)) {
        ModuleTrace(62, 0, TRACE_ALWAYS, "Ignoring PMGR_PROCESS_DIED_MSG from %s: sender not entitled to it",
                    addressText(message->source).c_str());
        return 1;
    }
    MsgAddressO* dead = died->address;
    void* found = nullptr;
    MapSearch(
        &found, gState.servers,
        [](void* entry, void* address) -> int32_t {
            MsgAddressO* proxy = static_cast<ServerEntry*>(entry)->info->proxy;
            return proxy != nullptr && MsgAddressEqual(proxy, static_cast<MsgAddressO*>(address));
        },
        dead);
    if (found != nullptr) {
        ModuleTrace(63, 0, TRACE_NORMAL, "Cleanup a dead proxy");
        FmanAbortConnection(static_cast<ServerEntry*>(found), FMAN_ERR_PROXY_DIED, nullptr);
        return 1;
    }
    MapSearch(
        &found, gState.requests,
        [](void* entry, void* address) -> int32_t {
            MsgAddressO* plugin = static_cast<RequestEntry*>(entry)->info->plugin;
            return plugin != nullptr && MsgAddressEqual(plugin, static_cast<MsgAddressO*>(address));
        },
        dead);
    if (found != nullptr) {
        FmanRequestPluginO* request = static_cast<RequestEntry*>(found)->info->request;
        /* A start-up agent serves its one request over the channel the GUI was given and then
           ends: that end is its work done, and the channel has told the GUI how it went. */
        ProcAddressO* plugin = pluginOf(request);
        if (plugin != nullptr && plugin->interfaceType == PROC_INTERFACE_AGENT &&
            gState.reached.count(request->request) != 0) {
            ModuleTrace(66, 0, TRACE_NORMAL, "Agent plugin of request %ld has ended after serving it",
                        long(request->request));
            std::string server = orNone(request->server);
            FmanForgetRequest(request->request, server.c_str());
            return 1;
        }
        ModuleTrace(64, 0, TRACE_NORMAL, "Cleanup a dead plugin of a proxy");
        FmanFailRequest(request, FMAN_ERR_PLUGIN_DIED);
        return 1;
    }
    ModuleTrace(65, 0, TRACE_NORMAL, "No record of dead process");
    return 1;
}

/* pluginOnMachine - the first request whose plug-in address names the machine */
RequestEntry* pluginOnMachine(const char* machine) {
    void* found = nullptr;
    MapSearch(
        &found, gState.requests,
        [](void* entry, void* name) -> int32_t {
            ProcAddressO* plugin = pluginOf(static_cast<RequestEntry*>(entry)->info->request);
            return plugin != nullptr && plugin->machineName != nullptr &&
                   StrCompareNoCase(plugin->machineName, static_cast<const char*>(name)) == 0;
        },
        const_cast<char*>(machine));
    return static_cast<RequestEntry*>(found);
}

int32_t machineDown(MsgMessageO* message) {
    auto* down = static_cast<CmgrMachineNameO*>(message->body);
    if (!ObjCheckType(down, CMGR_MACHINE_DOWN_MAGIC) || down->machineName == nullptr)
        return 1;
    std::string machine = down->machineName;
    ModuleTrace(70, 0, TRACE_NORMAL, "Got CMGR_MACHINE_DOWN_MSG for '%s'", machine.c_str());
    if (ServerEntry* entry = findServer(machine.c_str())) {
        ModuleTrace(71, 0, TRACE_NORMAL, "Server has dropped");
        FmanAbortConnection(entry, FMAN_ERR_MACHINE_UNAVAILABLE, nullptr);
    }
    while (RequestEntry* entry = pluginOnMachine(machine.c_str()))
        FmanFailRequest(entry->info->request, FMAN_ERR_MACHINE_UNAVAILABLE);
    return 1;
}

int32_t machineUnreachable(MsgMessageO* message) {
    auto* lost = static_cast<NmgrMachineUnreachableO*>(message->body);
    if (!ObjCheckType(lost, NMGR_MACHINE_UNREACHABLE_MAGIC))
        return 1;
    RequestEntry* entry = nullptr;
    if (lost->messageType == PMGR_GIVE_SERVICE_A_TASK_MSG) {
        int32_t taskId = 0;
        ProcAddressO* address = nullptr;
        if (ObjCheckType(lost->body, PMGR_GIVE_SERVICE_A_TASK_MAGIC)) {
            auto* task = static_cast<PmgrGiveServiceATaskO*>(lost->body);
            taskId = task->taskId;
            address = task->processAddress;
        } else if (ObjCheckType(lost->body, PMGR_GIVE_SERVICE_A_TASK_EXT_MAGIC)) {
            auto* task = static_cast<PmgrGiveServiceATaskExtO*>(lost->body);
            taskId = task->taskId;
            address = task->processAddress;
        } else {
            return 1;
        }
        if (taskId == kProxyTaskId) {
            ServerEntry* server = address != nullptr ? findServer(address->machineName) : nullptr;
            if (server != nullptr) {
                ModuleTrace(75, 0, TRACE_NORMAL, "Machine is unreachable");
                FmanAbortConnection(server, FMAN_ERR_MACHINE_UNAVAILABLE, nullptr);
            }
            return 1;
        }
        entry = findRequest(taskId);
    } else if (lost->messageType == FMAN_REQUEST_PLUGIN_MSG) {
        if (!ObjCheckType(lost->body, FMAN_REQUEST_PLUGIN_MAGIC))
            return 1;
        entry = findRequest(static_cast<FmanRequestPluginO*>(lost->body)->request);
    }
    if (entry != nullptr) {
        ModuleTrace(76, 0, TRACE_NORMAL, "Failed to send start plugin on client");
        FmanFailRequest(entry->info->request, FMAN_ERR_MACHINE_UNAVAILABLE);
    }
    return 1;
}

int32_t proxyPassword(MsgMessageO* message) {
    auto* password = static_cast<FmanProxyPasswordO*>(message->body);
    if (!ObjCheckType(password, FMAN_PROXY_PASSWORD_MAGIC))
        return 1;
    ServerEntry* entry = findServer(password->server);
    if (entry == nullptr) {
        ModuleTrace(80, 0, TRACE_NORMAL, "Can not find proxy for server %s - can't pass on password",
                    orNone(password->server));
        return 1;
    }
    giveProxyTask(entry->name, password->password, password->flag);
    for (ListNodeO* node = entry->info->pending->first; node != nullptr; node = node->next) {
        auto* request = static_cast<FmanRequestPluginO*>(node->item);
        MemFree(&request->password);
        request->password = StrDuplicateIntoPool(password->password, gState.pool);
    }
    return 1;
}

const char* serverNameOf(void* body) {
    return ObjCheckType(body, OBJ_STRING_MAGIC) ? static_cast<ObjStringO*>(body)->text : nullptr;
}

int32_t cancelProxy(MsgMessageO* message) {
    const char* server = serverNameOf(message->body);
    if (server == nullptr)
        return 1;
    ServerEntry* entry = findServer(server);
    if (entry == nullptr) {
        ModuleTrace(85, 0, TRACE_NORMAL, "Can not find proxy for server %s - can't cancel", server);
        return 1;
    }
    ModuleTrace(86, 0, TRACE_NORMAL, "Cancelling proxy");
    FmanAbortConnection(entry, FMAN_ERR_CANCELLED, nullptr);
    return 1;
}

int32_t killProxy(MsgMessageO* message) {
    if (ServerEntry* entry = findServer(serverNameOf(message->body)))
        FmanTellProxyToExit(entry);
    return 1;
}

int32_t pluginDone(MsgMessageO* message) {
    auto* request = static_cast<FmanRequestPluginO*>(message->body);
    if (ObjCheckType(request, FMAN_REQUEST_PLUGIN_MAGIC)) {
        std::string server = orNone(request->server);
        FmanForgetRequest(request->request, server.c_str());
    }
    return 1;
}

int32_t killAllProxies(MsgMessageO*) {
    MapWalk(
        gState.servers,
        [](void* entry, void*) -> int32_t {
            FmanTellProxyToExit(static_cast<ServerEntry*>(entry));
            return 1;
        },
        nullptr);
    MapReleaseEntries(gState.servers);
    return 1;
}

int32_t channelDown(MsgMessageO* message) {
    if (gState.isGui != nullptr && gState.isGui(message->source)) {
        ModuleTrace(90, 0, TRACE_NORMAL, "my channel to the GUI has died bye...");
        ProcCleanup(0);
    }
    return 1;
}

int32_t killYourself(MsgMessageO* message) {
    /* Only the local process manager (or the process itself) ends the foreman. */
    if (!MsgWaitSenderIsEntitled(message))
        return 1;
    ModuleTrace(91, 0, TRACE_NORMAL, "got a die please...");
    ProcCleanup(0);
    return 1;
}

struct Served {
    int32_t type;
    int32_t (*handle)(MsgMessageO* message);
};

const Served kServed[] = {
    {PMGR_KILL_YOURSELF_MSG, killYourself},
    {PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, taskReturn},
    {PMGR_PROCESS_DIED_MSG, processDied},
    {CMGR_MACHINE_DOWN_MSG, machineDown},
    {NMGR_MACHINE_UNREACHABLE_MSG, machineUnreachable},
    {FMAN_REQUEST_PLUGIN_MSG, requestPlugin},
    {FMAN_PROXY_PASSWORD_MSG, proxyPassword},
    {FMAN_CANCEL_PROXY_MSG, cancelProxy},
    {FMAN_KILL_ALL_PROXIES_MSG, killAllProxies},
    {FMAN_KILL_PROXY_MSG, killProxy},
    {FMAN_PLUGIN_DONE_MSG, pluginDone},
    {MSG_CONNECT_MSG, connectMessage},
    {MSG_CHANNEL_DOWN_MSG, channelDown},
    {MSG_PROXY_STARTED_MSG, proxyStartedMessage},
};

/* relayedByItsProxy - a task return that a GUI proxy passes on is believed only for an open
 * request of the proxy's own server, and only from that proxy */
int32_t relayedByItsProxy(const MsgAddressO* source, int32_t taskId) {
    RequestEntry* entry = findRequest(taskId);
    if (entry == nullptr || taskId == kProxyTaskId)
        return 0;
    ServerEntry* server = findServer(entry->info->request->server);
    return server != nullptr && server->info->proxy != nullptr && MsgAddressEqual(source, server->info->proxy)
               ? 1
               : 0;
}

/* relayedDeathByItsProxy - a plug-in's death that a GUI proxy passes on is believed only for
 * the plug-in of an open request of the proxy's own server, and only from that proxy */
int32_t relayedDeathByItsProxy(const MsgAddressO* source, const MsgAddressO* dead) {
    struct Match {
        const MsgAddressO* source;
        const MsgAddressO* dead;
    } match{source, dead};
    if (gState.requests == nullptr)
        return 0;
    void* found = nullptr;
    MapSearch(
        &found, gState.requests,
        [](void* entry, void* argument) -> int32_t {
            auto* m = static_cast<Match*>(argument);
            FmanRequestInfoO* info = static_cast<RequestEntry*>(entry)->info;
            if (info->plugin == nullptr || !MsgAddressEqual(info->plugin, m->dead))
                return 0;
            ServerEntry* server = findServer(info->request->server);
            return server != nullptr && server->info->proxy != nullptr &&
                           MsgAddressEqual(m->source, server->info->proxy)
                       ? 1
                       : 0;
        },
        &match);
    return found != nullptr ? 1 : 0;
}

} // namespace

extern "C" {

/* FmanSetupMessaging - the handlers are kept and both maps made; 1 */
int32_t FmanSetupMessaging(FmanListeningHandlerT listening, FmanFailedHandlerT failed,
                           FmanProxyFailedHandlerT proxyFailed, FmanGuiChannelTestT isGui) {
    gState.listening = listening;
    gState.failed = failed;
    gState.proxyFailed = proxyFailed;
    gState.isGui = isGui;
    gState.pool = MemGetDefaultPoolId();
    ObjRelease(&gState.servers);
    ObjRelease(&gState.requests);
    gState.reached.clear();
    MapCreate(&gState.servers, int32_t(sizeof(ServerEntry)), kMapGrowth, serverEntryCompare, serverKeyCompare,
              serverEntryRelease);
    MapCreate(&gState.requests, int32_t(sizeof(RequestEntry)), kMapGrowth, requestEntryCompare,
              requestKeyCompare, requestEntryRelease);
    MsgWaitSetRelayedTaskReturns(relayedByItsProxy);
    MsgWaitSetRelayedDeaths(relayedDeathByItsProxy);
    /* The foreman's messages are handed to FmanProcessMessage by its caller's loop, so one
     * that arrives while a call of ours waits (a task given to another machine's proxy) must
     * be kept for that loop, not dropped as nobody's. */
    MsgWaitKeepUnhandledMessages();
    return 1;
}

/* FmanProcessMessage - one message handled; 1 for the types served, 0 for any other */
int32_t FmanProcessMessage(MsgMessageO* message) {
    if (!ObjCheckType(message, MSG_MESSAGE_MAGIC))
        return 0;
    char name[80];
    ModuleTrace(1, 0, TRACE_NORMAL, "Got a %s message dest %s, source %s",
                MsgNameWithBuffer(message->type, name, sizeof name),
                addressText(message->destination).c_str(), addressText(message->source).c_str());
    for (const Served& served : kServed) {
        if (served.type != message->type)
            continue;
        if (gState.servers == nullptr || gState.requests == nullptr)
            return 1; /* not set up: nothing to keep the message in */
        return served.handle(message);
    }
    return 0;
}

/* ConnectErrorString - the text of a MSG_CONNECTED body's error code (not a copy) */
const char* ConnectErrorString(void* connected) {
    if (!ObjCheckType(connected, MSG_CONNECTED_MAGIC))
        return LocaleGetStaticString("Unexpected message type", 777);
    switch (static_cast<MsgConnectedO*>(connected)->error) {
    case 0:
        return LocaleGetStaticString("No Error", 773);
    case 1:
        return LocaleGetStaticString("Accept failed", 774);
    case 2:
        return LocaleGetStaticString("Connection timed out", 775);
    default:
        snprintf(gUnknownText, sizeof gUnknownText, "%s - %ld", LocaleGetStaticString("Unknown Error", 776),
                 long(static_cast<MsgConnectedO*>(connected)->error));
        return gUnknownText;
    }
}

/* FmanFailedErrorString - the process error text of a code */
const char* FmanFailedErrorString(int32_t code) {
    return ProcErrorString(code);
}

} // extern "C"
