/*
 * NAME
 *      hvguiproxy - the GUI proxy: one per GUI foreman on a server, joining each GUI channel
 *      to the channel of the service it asked for
 *
 * SYNOPSIS
 *      hvguiproxy <instance>        started by the process manager ("GUI Proxy", interface 1)
 *
 * DESCRIPTION
 *      The foreman that asked for the proxy is named by the first field of its task. Once
 *      the foreman's MSG_READY_FOR_PROXY_MSG comes, the proxy answers MSG_PROXY_STARTED_MSG:
 *      it refuses to run when proxies.cfg [Do not run] "Reason" is set, or when the
 *      foreman's product version differs from its own in more than the last digit. A
 *      refusing proxy waits for the foreman's FMAN_PROXY_KILL_YOURSELF_MSG and ends.
 *
 *      A running proxy gives each FMAN_REQUEST_PLUGIN_MSG's plug-in a task whose data is a
 *      list carrying a PROXY_VM_WRAPPER and the request; the plug-in offers that list back
 *      as the cookie of its channel. The proxy completes that channel, opens a listener
 *      for the GUI through the foreman (which tells the GUI the port and token), and from
 *      then on passes the raw packets of the two channels to each other, only changing
 *      their destination. Packets of a plug-in that arrive before the GUI connects are held
 *      and passed on in order. When the GUI's MSG_CONNECTED_OK_MSG reaches the plug-in, the
 *      proxy also tells the plug-in the user's logon authorisation (MSG_CHANNEL_AUTH_MSG,
 *      when one is held) and the foreman behind the proxy (MSG_PROXY_SOURCE_MSG).
 *
 *      Only the foreman's own FMAN_REQUEST_PLUGIN_MSG and FMAN_PROXY_KILL_YOURSELF_MSG act;
 *      a logon response outside a channel counts only from this machine's auditor, and so
 *      does one over a joined channel, taken as it passes to the GUI (before the GUI can ask
 *      for the next service, whatever the order the two responses arrive in); a task
 *      return stores a cookie only when it comes from the process manager of the machine
 *      it returns, for a request this proxy gave. Authorisations go only to the service
 *      side of a pair: a GUI would read one as the reply of its running request.
 *
 *      A plug-in asked for on a virtual machine name (vmachines.cfg) runs on the real machine
 *      that the local network manager finds holding the name, with the virtual machine's
 *      configuration; each later packet towards it first asks again, and when the name has
 *      moved the plug-in is started on the new machine and the GUI's channel is joined to it,
 *      the packets meanwhile held. The replaced plug-in's death is not reported.
 *
 *      The proxy ends with its foreman (its death, its machine going down, its kill), and
 *      on the process manager's kill or a fatal select error, always with status 0. A dead
 *      plug-in's pair is dropped and its death reported to the foreman once; an
 *      undelivered task request reaches the foreman as a failed task return (error 1).
 *
 * FILES
 *      hvguiproxy<instance>.log  trace (module tag "PROXY")
 *      config/proxies.cfg        [Do not run] "Reason"
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <set>
#include <string>

#include "core/cfg.h"
#include "core/cfgutil.h"
#include "core/context.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/machinfo.h"
#include "core/map.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "core/vapp.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/cmgr.h"
#include "messages/fman.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"

HV_TRACE_MODULE("PROXY")

namespace {

using hv::ScopedObject;

/* PROXY_CHANNEL "i;o;o;o;o;b;s;o;i;": one end of a joined pair, keyed by its own channel. */
struct ProxyChannelO {
    int32_t request;                 /* i: the request id that started the plug-in */
    MsgAddressO* oPluginAddress;     /* o: the plug-in process */
    MsgAddressO* oToAddress;         /* o: where this channel's packets go (id -1: not yet) */
    MsgAddressO* oFromAddress;       /* o: this record's own channel */
    ListO* pending;                  /* o: MSG_PACKETs held until they can go on */
    int32_t isVirtual;               /* b: the plug-in runs under a virtual machine name */
    char* virtualName;               /* s */
    FmanRequestPluginO* fmanRequest; /* o: the request that started the plug-in */
    int32_t resetChannelId;          /* i: the own channel id of a record a reset replaced */
};
constexpr const char* kProxyChannelFormat = "i;o;o;o;o;b;s;o;i;";

/* PROXY_VM_WRAPPER "s;b;b;i;o;": travels with each plug-in task and comes back with its
 * channel. */
struct ProxyVmWrapperO {
    char* virtualName;         /* s */
    int32_t isVirtual;         /* b */
    int32_t reset;             /* b */
    int32_t replacedChannelId; /* i */
    void* spare;               /* o: null */
};
constexpr const char* kProxyVmWrapperFormat = "s;b;b;i;o;";

/* MSG_CHANNEL_DOWN etc. keep their numbers in msgtypes; the error codes are ProcErrorString's. */
constexpr int32_t kErrorStarting = 1;
constexpr int32_t kErrorInvalidArguments = 7;
constexpr int32_t kErrorUnknownMachine = 18;
constexpr int32_t kMapGrowth = 64;
constexpr int32_t kStartWaitSeconds = 30;

struct Entry {
    int32_t id;
    ProxyChannelO* record;
};

MsgAddressO* gForeman = nullptr;
void* gAuthorisation = nullptr; /* the channel authorisation: the last good logon's object */
MapO* gMap = nullptr;
std::set<int32_t> gSentTasks; /* the request ids of the tasks this proxy gave */

const char* text(const char* s) {
    return s != nullptr ? s : "";
}

/* ---- The map ---- */

int32_t compareEntries(const void* a, const void* b) {
    int32_t x = static_cast<const Entry*>(a)->id, y = static_cast<const Entry*>(b)->id;
    return x < y ? -1 : x > y ? 1 : 0;
}

int32_t compareKey(const void* key, const void* entry) {
    int32_t x = *static_cast<const int32_t*>(key), y = static_cast<const Entry*>(entry)->id;
    return x < y ? -1 : x > y ? 1 : 0;
}

void releaseEntry(void* entry) {
    ObjRelease(&static_cast<Entry*>(entry)->record);
}

Entry* findEntry(int32_t id) {
    void* found = nullptr;
    if (gMap == nullptr || !MapFindEntry(&found, gMap, &id))
        return nullptr;
    return static_cast<Entry*>(found);
}

/* insertRecord - the map takes over the caller's reference, replacing any entry of the id */
bool insertRecord(int32_t id, ProxyChannelO* record) {
    if (findEntry(id) != nullptr)
        MapDeleteEntry(gMap, &id);
    Entry entry{id, record};
    if (MapInsertEntry(gMap, &entry))
        return true;
    ObjRelease(&record);
    return false;
}

void deleteEntry(int32_t id) {
    if (findEntry(id) != nullptr)
        MapDeleteEntry(gMap, &id);
}

bool noAddress(const MsgAddressO* address) {
    return !ObjCheckType(address, MSG_ADDRESS_MAGIC) || MsgGetProcessId(address) == -1;
}

bool newRecord(ProxyChannelO** out) {
    return ObjCreate(out, ProxyChannelO, PROXY_CHANNEL_MAGIC, kProxyChannelFormat, MemGetDefaultPoolId()) &&
           *out != nullptr;
}

void setAddress(MsgAddressO** field, MsgAddressO* value) {
    if (value != nullptr)
        ObjIncRefCount(value);
    ObjRelease(field);
    *field = value;
}

/* ProxyDropChannel - close both channels of the record's pair and forget both entries */
void ProxyDropChannel(ProxyChannelO* record) {
    if (record == nullptr)
        return;
    ObjIncRefCount(record); /* the map's references go below */
    int32_t from = MsgGetProcessId(record->oFromAddress);
    int32_t to = noAddress(record->oToAddress) ? -1 : MsgGetProcessId(record->oToAddress);
    MsgAddressO* fromAddress = record->oFromAddress;
    MsgAddressO* toAddress = record->oToAddress;
    if (fromAddress != nullptr) {
        ObjIncRefCount(fromAddress);
        MsgChannelClose(&fromAddress);
        ObjRelease(&fromAddress);
    }
    if (!noAddress(toAddress)) {
        ObjIncRefCount(toAddress);
        MsgChannelClose(&toAddress);
        ObjRelease(&toAddress);
    }
    deleteEntry(from);
    if (to != -1)
        deleteEntry(to);
    ObjRelease(&record);
}

/* ---- Sending ---- */

/* ProxyHandleChannelMessage - pass a packet on; after the GUI's MSG_CONNECTED_OK_MSG the
 * service learns the logon and who is behind the proxy */
void ProxyHandleChannelMessage(Entry* entry, MsgPacketO* packet, int32_t redirect) {
    if (entry == nullptr || packet == nullptr)
        return;
    ProxyChannelO* record = entry->record;
    MsgAddressO* to = record->oToAddress;
    ObjIncRefCount(to);
    if (redirect)
        MsgRedirectPacket(to, packet);
    bool connectedOk = MsgPacketMsgType(packet) == MSG_CONNECTED_OK_MSG;
    ObjIncRefCount(packet);
    MsgDispatch(&packet);
    /* Only a service side learns the logon and the proxy's peer: a GUI would take either for
     * the reply of its running request. */
    Entry* destination = connectedOk ? findEntry(MsgGetProcessId(to)) : nullptr;
    if (destination != nullptr && destination->record->fmanRequest != nullptr) {
        if (gAuthorisation != nullptr)
            MsgSendObject(to, MSG_CHANNEL_AUTH_MSG, gAuthorisation);
        ScopedObject<MsgProxySourceO> source;
        if (ObjCreate(source.out(), MsgProxySourceO, MSG_PROXY_SOURCE_MAGIC, "o;o;", MemGetDefaultPoolId())) {
            ObjIncRefCount(gForeman);
            source.p->process = gForeman;
            MsgSendObject(to, MSG_PROXY_SOURCE_MSG, source.p);
        }
    }
    ObjRelease(&to);
}

/* ProxySendTaskError - a failed task return for the request, to the address */
void ProxySendTaskError(FmanRequestPluginO* request, MsgAddressO* address, int32_t error) {
    ScopedObject<PmgrGiveServiceATaskReturnO> result;
    if (!ObjCreate(result.out(), PmgrGiveServiceATaskReturnO, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC,
                   "b;i;o;i;b;i;o;", MemGetDefaultPoolId()))
        return;
    result.p->success = 0;
    result.p->errorCode = error;
    result.p->taskId = ObjCheckType(request, FMAN_REQUEST_PLUGIN_MAGIC) ? request->request : 0;
    if (ObjCheckType(request, FMAN_REQUEST_PLUGIN_MAGIC) &&
        ObjCheckType(request->plugin, PROC_ADDRESS_MAGIC)) {
        ObjIncRefCount(request->plugin);
        result.p->serviceAddress = static_cast<ProcAddressO*>(request->plugin);
    }
    MsgSendObject(address, PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, result.p);
}

void noteSentTask(int32_t request) {
    gSentTasks.insert(request);
}

bool sentTask(int32_t request) {
    return gSentTasks.count(request) != 0;
}

/* giveTask - the plug-in's task: data [wrapper, request], task id the request id */
bool giveTask(FmanRequestPluginO* request, ProxyVmWrapperO* wrapper, void* context) {
    ListO* data = nullptr;
    if (!ListSetExtensionItem(&data, wrapper) || !ListSetExtensionItem(&data, request)) {
        ObjRelease(&data);
        return false;
    }
    char* locale = nullptr;
    LocaleGetLocale(&locale);
    noteSentTask(request->request);
    bool ok = ProcGiveServiceATaskExt(static_cast<ProcAddressO*>(request->plugin), locale, request->password,
                                      request->flag, data, request->request, context) == 1;
    MemFree(&locale);
    ObjRelease(&data);
    return ok;
}

/* ProxySendPingRequest - ask the local network manager which real machine holds the
 * virtual machine; the context comes back with the answer */
int32_t ProxySendPingRequest(const char* virtualName, MsgAddressO* address, void* context) {
    if (virtualName == nullptr || virtualName[0] == '\0' || context == nullptr) {
        ModuleTrace(120, 0, TRACE_ALWAYS, "ProxySendPingRequest: invalid args");
        return 0;
    }
    ScopedObject<MsgAddressO> manager;
    if (!MsgCreateAddress(manager.out(), SysLocalMachineName(), MSG_NETMGR_PROCESS_ID) ||
        manager.p == nullptr) {
        ModuleTrace(121, 0, TRACE_ALWAYS, "Failed to create local network manager address");
        return 0;
    }
    ScopedObject<NmgrPingRequestO> ping;
    if (!ObjCreate(ping.out(), NmgrPingRequestO, NMGR_PING_REQUEST_MAGIC, "o;o;o;o;",
                   MemGetDefaultPoolId())) {
        ModuleTrace(122, 0, TRACE_ALWAYS, "Failed to send Ping request to network mgr");
        return 0;
    }
    ping.p->virtualName = ObjStringNew(virtualName);
    if (address != nullptr)
        ObjIncRefCount(address);
    ping.p->reserved1 = address;
    ObjIncRefCount(context);
    ping.p->reserved2 = context;
    if (MsgSendObject(manager.p, NMGR_MACHINE_PING_REQUEST_MSG, ping.p) != 1) {
        ModuleTrace(122, 0, TRACE_ALWAYS, "Failed to send Ping request to network mgr");
        return 0;
    }
    return 1;
}

/* remoteDetails - the task context by which a plug-in reads its configuration as the
 * virtual machine's, from the server */
bool remoteDetails(CfgUtilRemoteConfigDetailsO** out, const char* server, const char* virtualName) {
    if (!ObjCreate(out, CfgUtilRemoteConfigDetailsO, CFG_UTIL_REMOTE_CONFIG_DETAILS_MAGIC, "s;s;o;",
                   MemGetDefaultPoolId()) ||
        *out == nullptr)
        return false;
    (*out)->server = StrDuplicateIntoPool(text(server), MemGetDefaultPoolId());
    (*out)->client = StrDuplicateIntoPool(text(virtualName), MemGetDefaultPoolId());
    return true;
}

bool newWrapper(ProxyVmWrapperO** out, const char* virtualName, int32_t reset, int32_t replaced) {
    if (!ObjCreate(out, ProxyVmWrapperO, PROXY_VM_WRAPPER_MAGIC, kProxyVmWrapperFormat,
                   MemGetDefaultPoolId()) ||
        *out == nullptr)
        return false;
    (*out)->virtualName = StrDuplicateIntoPool(text(virtualName), MemGetDefaultPoolId());
    (*out)->isVirtual = 1;
    (*out)->reset = reset;
    (*out)->replacedChannelId = replaced;
    return true;
}

void setPluginMachine(FmanRequestPluginO* request, const char* machine) {
    auto* plugin = static_cast<ProcAddressO*>(request->plugin);
    MemFree(&plugin->machineName);
    plugin->machineName = StrDuplicateIntoPool(machine, MemGetDefaultPoolId());
}

/* packetChannel - the channel id a packet is addressed to (its destination process id) */
int32_t packetChannel(const MsgPacketO* packet) {
    const uint8_t* head = static_cast<const uint8_t*>(packet->data.data);
    return int32_t(uint32_t(head[20]) | uint32_t(head[21]) << 8 | uint32_t(head[22]) << 16 |
                   uint32_t(head[23]) << 24);
}

/* ---- Messages outside channels ---- */

void ProxyRequestPlugin(MsgMessageO* message) {
    auto* request = static_cast<FmanRequestPluginO*>(message->body);
    if (!ObjCheckType(request, FMAN_REQUEST_PLUGIN_MAGIC))
        return;
    auto* plugin = static_cast<ProcAddressO*>(request->plugin);
    ModuleTrace(10, 0, TRACE_NORMAL, "Sending to machine name %s, process name %s",
                ObjCheckType(plugin, PROC_ADDRESS_MAGIC) ? text(plugin->machineName) : "",
                ObjCheckType(plugin, PROC_ADDRESS_MAGIC) ? text(plugin->serviceName) : "");
    if (!ObjCheckType(plugin, PROC_ADDRESS_MAGIC)) {
        ProxySendTaskError(request, message->source, kErrorInvalidArguments);
        return;
    }
    if (VAppExists(plugin->machineName) == 1) {
        if (!ProxySendPingRequest(plugin->machineName, message->source, request))
            ProxySendTaskError(request, message->source, kErrorInvalidArguments);
        return;
    }
    ScopedObject<ProxyVmWrapperO> wrapper;
    if (!ObjCreate(wrapper.out(), ProxyVmWrapperO, PROXY_VM_WRAPPER_MAGIC, kProxyVmWrapperFormat,
                   MemGetDefaultPoolId())) {
        ProxySendTaskError(request, message->source, kErrorInvalidArguments);
        return;
    }
    ModuleTrace(11, 0, TRACE_NORMAL, "Marking channel non virtual, in req plg");
    if (!giveTask(request, wrapper.p, nullptr))
        ProxySendTaskError(request, message->source, kErrorInvalidArguments);
}

/* machineOf - the machine an address names, the local one by its name */
const char* machineOf(const MsgAddressO* address) {
    if (!ObjCheckType(address, MSG_ADDRESS_MAGIC))
        return "";
    return MsgIsLocalMachine(address) ? SysLocalMachineName() : text(MsgGetMachineName(address));
}

bool holding(const ProxyChannelO* record) {
    return record->pending != nullptr && record->pending->first != nullptr;
}

void hold(ProxyChannelO* record, MsgPacketO* packet) {
    if (record->pending == nullptr)
        ListCreateFromPool(&record->pending, MSG_PACKET_MAGIC, MemGetDefaultPoolId());
    ListAddLastItem(record->pending, packet);
}

/* restartPlugin - the virtual machine of the record's plug-in has moved: the plug-in starts
 * again on the real machine, and the packet waits in the GUI side for its channel */
void restartPlugin(ProxyChannelO* record, ProxyChannelO* gui, MsgPacketO* packet, const char* real) {
    ScopedObject<ProxyVmWrapperO> wrapper;
    ScopedObject<CfgUtilRemoteConfigDetailsO> details;
    FmanRequestPluginO* request = record->fmanRequest;
    if (!ObjCheckType(request, FMAN_REQUEST_PLUGIN_MAGIC) ||
        !ObjCheckType(request->plugin, PROC_ADDRESS_MAGIC) ||
        !newWrapper(wrapper.out(), record->virtualName, 1, MsgGetProcessId(record->oFromAddress)) ||
        !remoteDetails(details.out(), request->server, record->virtualName))
        return;
    hold(gui, packet);
    setPluginMachine(request, real);
    ModuleTrace(131, 0, TRACE_NORMAL, "Virtual machine %s has moved to %s: restarting the plug-in",
                text(record->virtualName), real);
    if (!giveTask(request, wrapper.p, details.p))
        ModuleTrace(132, 0, TRACE_ALWAYS, "Failed to restart the plug-in of request %ld",
                    long(request->request));
}

/* guiSideOf - the GUI-side entry of the request's pair: the record that no request started */
Entry* guiSideOf(int32_t request) {
    int32_t size = MapSize(gMap);
    for (int32_t i = 0; i < size; i++) {
        auto* entry = reinterpret_cast<Entry*>(static_cast<char*>(gMap->entries.data) + i * sizeof(Entry));
        if (entry->record->request == request && entry->record->fmanRequest == nullptr &&
            !noAddress(entry->record->oToAddress))
            return entry;
    }
    return nullptr;
}

void ProxyHandlePingResponse(MsgMessageO* message) {
    ModuleTrace(130, 0, TRACE_NORMAL, "Got ping response.");
    auto* response = static_cast<NmgrPingResponseO*>(message->body);
    auto* ping = ObjCheckType(response, NMGR_PING_RESPONSE_MAGIC)
                     ? static_cast<NmgrPingRequestO*>(response->reserved1)
                     : nullptr;
    if (!ObjCheckType(ping, NMGR_PING_REQUEST_MAGIC) ||
        (!ObjCheckType(ping->reserved2, FMAN_REQUEST_PLUGIN_MAGIC) &&
         !ObjCheckType(ping->reserved2, MSG_PACKET_MAGIC))) {
        ModuleTrace(133, 0, TRACE_ALWAYS, "Unexpected context object in ping response");
        return;
    }
    const char* real =
        response->success && response->realMachine != nullptr ? ObjGetString(response->realMachine) : nullptr;
    if (real != nullptr && real[0] == '\0')
        real = nullptr;
    if (ObjCheckType(ping->reserved2, FMAN_REQUEST_PLUGIN_MAGIC)) {
        /* A new request on a virtual name. The network manager puts its requester in the
         * request's second field: failures go to the foreman, the only one that asks. */
        auto* request = static_cast<FmanRequestPluginO*>(ping->reserved2);
        auto* plugin = static_cast<ProcAddressO*>(request->plugin);
        if (real == nullptr || !ObjCheckType(plugin, PROC_ADDRESS_MAGIC)) {
            ProxySendTaskError(request, gForeman, kErrorUnknownMachine);
            return;
        }
        std::string virtualName = text(plugin->machineName);
        ScopedObject<ProxyVmWrapperO> wrapper;
        ScopedObject<CfgUtilRemoteConfigDetailsO> details;
        if (!newWrapper(wrapper.out(), virtualName.c_str(), 0, 0) ||
            !remoteDetails(details.out(), request->server, virtualName.c_str())) {
            ProxySendTaskError(request, gForeman, kErrorInvalidArguments);
            return;
        }
        setPluginMachine(request, real);
        ModuleTrace(134, 0, TRACE_NORMAL, "Marked channel virtual, vm: %s, request plugin",
                    virtualName.c_str());
        if (!giveTask(request, wrapper.p, details.p))
            ProxySendTaskError(request, gForeman, kErrorInvalidArguments);
        return;
    }
    /* A packet held for a virtual destination: it is addressed to that destination's channel. */
    auto* packet = static_cast<MsgPacketO*>(ping->reserved2);
    Entry* destination = packet->data.size >= 24 ? findEntry(packetChannel(packet)) : nullptr;
    if (destination == nullptr) {
        ModuleTrace(135, 0, TRACE_NORMAL, "Held packet's channel has gone: dropped");
        return;
    }
    ProxyChannelO* record = destination->record;
    if (record->resetChannelId > 0) {
        /* Asked about before a restart that has since joined the GUI to the new plug-in: the
         * packet follows the GUI's channel there, after any still held. */
        Entry* gui = guiSideOf(record->request);
        if (gui == nullptr) {
            ModuleTrace(135, 0, TRACE_NORMAL, "Held packet's channel has gone: dropped");
        } else if (holding(gui->record)) {
            hold(gui->record, packet);
        } else {
            ProxyHandleChannelMessage(gui, packet, 1);
        }
        return;
    }
    Entry* gui = noAddress(record->oToAddress) ? nullptr : findEntry(MsgGetProcessId(record->oToAddress));
    if (gui == nullptr) {
        ModuleTrace(135, 0, TRACE_NORMAL, "Held packet's channel has gone: dropped");
        return;
    }
    if (real == nullptr) {
        /* Nobody holds the virtual machine: its GUI request cannot be answered. */
        ModuleTrace(136, 0, TRACE_ALWAYS, "Ping for virtual machine %s failed: dropping its channel",
                    text(record->virtualName));
        ProxyDropChannel(record);
        return;
    }
    if (holding(gui->record)) {
        /* A restart is under way: the packet goes after those already waiting for it. */
        hold(gui->record, packet);
        return;
    }
    if (strcasecmp(real, machineOf(record->oPluginAddress)) == 0) {
        ModuleTrace(137, 0, TRACE_NORMAL, "Channel dest has not changed");
        ProxyHandleChannelMessage(gui, packet, 0);
        return;
    }
    restartPlugin(record, gui->record, packet, real);
}

/* tellForeman - a plug-in's connect that came to nothing, passed to the foreman: it names its
 * request by the request itself, not by the task list the plug-in offered back */
void tellForeman(MsgConnectO* connect) {
    void* request = nullptr;
    if (ObjCheckType(connect->object, LIST_MAGIC) &&
        ListGetExtensionItem(&request, static_cast<ListO*>(connect->object), FMAN_REQUEST_PLUGIN_MAGIC) &&
        request != nullptr) {
        ObjRelease(&connect->object);
        connect->object = request;
    }
    MsgSendObject(gForeman, MSG_CONNECT_MSG, connect);
}

void ProxyHandleConnect(MsgMessageO* message) {
    auto* connect = static_cast<MsgConnectO*>(message->body);
    if (!ObjCheckType(connect, MSG_CONNECT_MAGIC))
        return;
    if (!connect->ready) {
        tellForeman(connect);
        return;
    }
    /* Asynchronous and without our own CONNECTED_OK: the GUI's is relayed to the plug-in. */
    if (MsgChannelCompleteInternal(nullptr, message, 1, 0, 0))
        return;
    ScopedObject<MsgConnectO> failed;
    if (!ObjCreate(failed.out(), MsgConnectO, MSG_CONNECT_MAGIC, "b;i;o;i;o;n16;", MemGetDefaultPoolId()))
        return;
    failed.p->ready = 0;
    failed.p->error = 1;
    if (connect->object != nullptr)
        ObjIncRefCount(connect->object);
    failed.p->object = connect->object;
    tellForeman(failed.p);
}

void ProxyPlgConnected(MsgMessageO* message, MsgConnectedO* connected, int32_t openGui, int32_t reset) {
    if (!connected->success) {
        if (!reset)
            MsgSendObject(gForeman, MSG_CONNECTED_MSG, connected);
        return;
    }
    auto* list = static_cast<ListO*>(connected->cookie);
    ScopedObject<ProxyVmWrapperO> wrapper;
    ScopedObject<FmanRequestPluginO> request;
    if (!ListGetExtensionItem(reinterpret_cast<void**>(wrapper.out()), list, PROXY_VM_WRAPPER_MAGIC) ||
        wrapper.p == nullptr) {
        ModuleTrace(20, 0, TRACE_ALWAYS, "Failed to get wrapper object");
        return;
    }
    if (!ListGetExtensionItem(reinterpret_cast<void**>(request.out()), list, FMAN_REQUEST_PLUGIN_MAGIC) ||
        request.p == nullptr) {
        ModuleTrace(21, 0, TRACE_ALWAYS, "Failed to get FmanRequestPluginO object");
        return;
    }
    ProxyChannelO* record = nullptr;
    if (!newRecord(&record))
        return;
    record->request = request.p->request;
    /* The runtime's MSG_CONNECTED comes from the proxy itself: the plug-in is the channel's peer. */
    ScopedObject<MsgAddressO> plugin;
    if (!MsgGetSenderFromSource(plugin.out(), connected->channelAddress) || plugin.p == nullptr)
        setAddress(plugin.out(), message->source);
    setAddress(&record->oPluginAddress, plugin.p);
    ProcInformOnDeath(plugin.p);
    record->oToAddress = nullptr; /* none until the GUI connects */
    setAddress(&record->oFromAddress, connected->channelAddress);
    ListCreateFromPool(&record->pending, MSG_PACKET_MAGIC, MemGetDefaultPoolId());
    record->isVirtual = wrapper.p->isVirtual;
    if (wrapper.p->virtualName != nullptr)
        record->virtualName = StrDuplicateIntoPool(wrapper.p->virtualName, MemGetDefaultPoolId());
    ObjIncRefCount(request.p);
    record->fmanRequest = request.p;
    int32_t id = MsgGetProcessId(connected->channelAddress);
    ObjIncRefCount(record); /* kept for the listener's context below */
    if (!insertRecord(id, record)) {
        ObjRelease(&record);
        return;
    }
    if (reset) {
        ModuleTrace(23, 0, TRACE_NORMAL, "channel connection reset");
        Entry* old = findEntry(wrapper.p->replacedChannelId);
        Entry* gui = old != nullptr && !noAddress(old->record->oToAddress)
                         ? findEntry(MsgGetProcessId(old->record->oToAddress))
                         : nullptr;
        if (old != nullptr && gui != nullptr) {
            ProxyChannelO* replaced = old->record;
            ProxyChannelO* g = gui->record;
            setAddress(&g->oToAddress, record->oFromAddress);
            setAddress(&g->oPluginAddress, record->oPluginAddress);
            setAddress(&record->oToAddress, g->oFromAddress);
            /* The restarted plug-in hears the GUI's connect as the first did, with the logon
             * and the peer behind it. */
            MsgPacketO* ok = nullptr;
            if (MsgCreatePacket(&ok, record->oFromAddress, g->oFromAddress, MSG_CONNECTED_OK_MSG, nullptr) &&
                ok != nullptr)
                ProxyHandleChannelMessage(gui, ok, 1);
            ObjRelease(&ok);
            MsgPacketO* held = nullptr;
            while (g->pending != nullptr &&
                   ListPopFirstItemInternal(g->pending, reinterpret_cast<void**>(&held)) && held != nullptr) {
                ProxyHandleChannelMessage(gui, held, 1);
                ObjRelease(&held);
            }
            /* The old pair's entry stays, pointing nowhere, until its plug-in's death: its
             * channel's end then cannot drop the live pair. */
            replaced->resetChannelId = MsgGetProcessId(replaced->oFromAddress);
            ModuleTrace(24, 0, TRACE_NORMAL, "Closing oFromAddress %ld, oPluginAddress %ld.",
                        long(replaced->resetChannelId), long(MsgGetProcessId(replaced->oPluginAddress)));
            setAddress(&replaced->oToAddress, nullptr);
            MsgAddressO* channel = replaced->oFromAddress;
            ObjIncRefCount(channel);
            MsgChannelClose(&channel);
            ObjRelease(&channel);
        }
    } else if (openGui) {
        /* The foreman tells the GUI where to connect; the GUI's connection comes back with
         * the record as its context. The GUI's CONNECTED_OK is a packet to relay, so the
         * listener does not wait for one. */
        if (!MsgChannelOpenInternal(nullptr, gForeman, request.p, record, 1, 0, 0))
            ModuleTrace(22, 0, TRACE_ALWAYS, "Failed to open the GUI's channel for request %ld",
                        long(record->request));
    }
    ObjRelease(&record);
}

void ProxyGuiConnected(MsgMessageO*, MsgConnectedO* connected) {
    auto* cookie = static_cast<ProxyChannelO*>(connected->cookie);
    int32_t pluginId = MsgGetProcessId(cookie->oFromAddress);
    Entry* plugin = findEntry(pluginId);
    if (!connected->success) {
        if (plugin != nullptr)
            ProxyDropChannel(plugin->record);
        return;
    }
    if (plugin == nullptr) {
        MsgAddressO* gui = connected->channelAddress;
        ObjIncRefCount(gui);
        MsgChannelClose(&gui);
        ObjRelease(&gui);
        ModuleTrace(30, 0, TRACE_ALWAYS, "Could not locate channel");
        return;
    }
    ProxyChannelO* p = plugin->record;
    ObjIncRefCount(p);
    setAddress(&p->oToAddress, connected->channelAddress);
    ProxyChannelO* g = nullptr;
    if (newRecord(&g)) {
        g->request = p->request;
        setAddress(&g->oPluginAddress, p->oPluginAddress);
        setAddress(&g->oToAddress, p->oFromAddress);
        setAddress(&g->oFromAddress, connected->channelAddress);
        g->isVirtual = 0;
        insertRecord(MsgGetProcessId(connected->channelAddress), g);
    }
    /* What the plug-in sent before the GUI came, in order, before anything newer. */
    Entry* again = findEntry(pluginId);
    MsgPacketO* held = nullptr;
    while (p->pending != nullptr && ListPopFirstItemInternal(p->pending, reinterpret_cast<void**>(&held)) &&
           held != nullptr) {
        if (again != nullptr)
            ProxyHandleChannelMessage(again, held, 1);
        ObjRelease(&held);
    }
    ObjRelease(&p);
}

void ProxyHandleConnected(MsgMessageO* message) {
    auto* connected = static_cast<MsgConnectedO*>(message->body);
    if (!ObjCheckType(connected, MSG_CONNECTED_MAGIC))
        return;
    void* wrapper = nullptr;
    if (ObjCheckType(connected->cookie, LIST_MAGIC) &&
        ListGetExtensionItem(&wrapper, static_cast<ListO*>(connected->cookie), PROXY_VM_WRAPPER_MAGIC) &&
        wrapper != nullptr) {
        int32_t reset = static_cast<ProxyVmWrapperO*>(wrapper)->reset ? 1 : 0;
        ObjRelease(&wrapper);
        if (reset)
            ModuleTrace(40, 0, TRACE_NORMAL, "Resetting channel");
        ProxyPlgConnected(message, connected, 1, reset);
        return;
    }
    if (ObjCheckType(connected->cookie, PROXY_CHANNEL_MAGIC)) {
        ProxyGuiConnected(message, connected);
        return;
    }
    ModuleTrace(41, 0, TRACE_ALWAYS, "MSG_CONNECTED_MSG with bad/invalid cookie");
}

/* fromProcMgrOf - the message comes from the process manager of the machine */
bool fromProcMgrOf(MsgMessageO* message, const char* machine) {
    const MsgAddressO* source = message->source;
    if (!ObjCheckType(source, MSG_ADDRESS_MAGIC) || MsgIsAChannel(source) ||
        MsgGetProcessId(source) != MSG_PROCMGR_PROCESS_ID || machine == nullptr)
        return false;
    if (MsgIsLocalMachine(source))
        return strcasecmp(machine, SysLocalMachineName()) == 0;
    return strcasecmp(text(MsgGetMachineName(source)), machine) == 0;
}

void ProxyHandleTaskReturn(MsgMessageO* message) {
    auto* result = static_cast<PmgrGiveServiceATaskReturnO*>(message->body);
    if (!ObjCheckType(result, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC))
        return;
    ProcAddressO* service = result->serviceAddress;
    if (result->success && result->flag && result->cookie != 0 && ObjCheckType(service, PROC_ADDRESS_MAGIC)) {
        /* A cookie is a key to the machine: only its own process manager, answering us, gives one. */
        if (fromProcMgrOf(message, service->machineName) && sentTask(result->taskId)) {
            SecurityStoreCookie(service->machineName, service->serviceName, result->cookie, 1);
            struct SetSecurity {
                char* machine;
                int32_t on;
            };
            SetSecurity* body = nullptr;
            if (ObjCreate(&body, SetSecurity, NMGR_SET_MACHINE_SECURITY_MAGIC, "s;b;",
                          MemGetDefaultPoolId())) {
                body->machine = StrDuplicateIntoPool(service->machineName, MemGetDefaultPoolId());
                body->on = 1;
                MsgSendObject(MsgNetMgrAddress(), NMGR_SET_MACHINE_SECURITY_MSG, body);
                ObjRelease(&body);
            }
        } else {
            ModuleTrace(50, 0, TRACE_ALWAYS,
                        "Cookie for %s from a sender not entitled to give it: not stored",
                        text(service->machineName));
        }
    }
    MsgSendObject(gForeman, PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, result);
}

/* machineDownQueued - walks the receive list for a machine-down notice of the machine: the
 * message layer puts the deaths it derives from a lost machine ahead of the notice itself */
struct DownSearch {
    const char* machine;
    bool found;
};

int32_t machineDownQueued(void* cookie, ListNodeO* node) {
    auto* search = static_cast<DownSearch*>(cookie);
    auto* packet = static_cast<MsgPacketO*>(node->item);
    if (!ObjCheckType(packet, MSG_PACKET_MAGIC) || packet->data.size < 24 ||
        MsgPacketMsgType(packet) != CMGR_MACHINE_DOWN_MSG)
        return 1;
    ScopedObject<MsgMessageO> m;
    if (!MsgMessageFromPacket(m.out(), packet) || m.p == nullptr)
        return 1;
    auto* down = static_cast<CmgrMachineNameO*>(m.p->body);
    search->found = ObjCheckType(down, CMGR_MACHINE_DOWN_MAGIC) && down->machineName != nullptr &&
                    strcasecmp(down->machineName, search->machine) == 0;
    return search->found ? 0 : 1;
}

/* ProxyPmgrNotifyOnDeathReturn - 1 when the foreman died */
int32_t ProxyPmgrNotifyOnDeathReturn(MsgMessageO* message) {
    auto* died = static_cast<PmgrProcessDiedO*>(message->body);
    if (!ObjCheckType(died, PMGR_PROCESS_DIED_MAGIC) || !ObjCheckType(died->address, MSG_ADDRESS_MAGIC))
        return 0;
    if (MsgAddressEqual(died->address, gForeman)) {
        /* The foreman's machine went down: that notice, next in the list, says so and ends
         * the proxy. */
        DownSearch search{text(MsgGetMachineName(gForeman)), false};
        if (!MsgIsLocalMachine(gForeman)) {
            MsgWalkReceiveList(machineDownQueued, &search);
            if (search.found)
                return 0;
        }
        ModuleTrace(60, 0, TRACE_ALWAYS, "Gui has died, shutdown proxy");
        return 1;
    }
    int32_t size = MapSize(gMap);
    for (int32_t i = 0; i < size; i++) {
        auto* entry = reinterpret_cast<Entry*>(static_cast<char*>(gMap->entries.data) + i * sizeof(Entry));
        ProxyChannelO* record = entry->record;
        if (!MsgAddressEqual(record->oPluginAddress, died->address))
            continue;
        if (record->resetChannelId > 0) {
            ModuleTrace(
                61, 0, TRACE_NORMAL,
                "Removing channel entry, following reset : oToAddress:   process id %ld, oPluginAddress: "
                "machine name %s, process id %ld. ",
                long(MsgGetProcessId(record->oToAddress)), text(MsgGetMachineName(record->oPluginAddress)),
                long(MsgGetProcessId(record->oPluginAddress)));
            deleteEntry(record->resetChannelId);
            ModuleTrace(62, 0, TRACE_NORMAL,
                        "No PMGR_PROCESS_DIED_MSG sent to foreman, must be a channel reset.");
            return 0;
        }
        ProxyDropChannel(record);
        break;
    }
    MsgSendObject(gForeman, PMGR_PROCESS_DIED_MSG, died);
    return 0;
}

/* ProxyHandleMachineDown - 1 when the foreman's machine went down */
int32_t ProxyHandleMachineDown(MsgMessageO* message) {
    auto* down = static_cast<CmgrMachineNameO*>(message->body);
    if (!ObjCheckType(down, CMGR_MACHINE_DOWN_MAGIC) || down->machineName == nullptr)
        return 0;
    ModuleTrace(70, 0, TRACE_ALWAYS, "Machine '%s' has gone down", down->machineName);
    if (strcasecmp(down->machineName, text(MsgGetMachineName(gForeman))) == 0) {
        ModuleTrace(71, 0, TRACE_ALWAYS, "Machine with foreman has gone down, exiting");
        return 1;
    }
    ModuleTrace(72, 0, TRACE_NORMAL, "Looking for any channels to this machine");
    for (bool found = true; found;) {
        found = false;
        int32_t size = MapSize(gMap);
        for (int32_t i = 0; i < size; i++) {
            auto* entry =
                reinterpret_cast<Entry*>(static_cast<char*>(gMap->entries.data) + i * sizeof(Entry));
            if (strcasecmp(text(MsgGetMachineName(entry->record->oPluginAddress)), down->machineName) == 0) {
                ModuleTrace(73, 0, TRACE_NORMAL, "Found channel - dropping");
                ProxyDropChannel(entry->record);
                found = true;
                break;
            }
        }
    }
    return 0;
}

void ProxyHandleChannelDown(MsgMessageO* message) {
    Entry* entry = findEntry(MsgGetProcessId(message->source));
    if (entry != nullptr && entry->record->resetChannelId <= 0)
        ProxyDropChannel(entry->record);
}

void ProxyHandleUnreachable(MsgMessageO* message) {
    auto* unreachable = static_cast<NmgrMachineUnreachableO*>(message->body);
    if (!ObjCheckType(unreachable, NMGR_MACHINE_UNREACHABLE_MAGIC))
        return;
    ModuleTrace(80, 0, TRACE_ALWAYS, "Message %ld for %s:%ld returned", long(unreachable->messageType),
                text(MsgGetMachineName(unreachable->destination)),
                long(MsgGetProcessId(unreachable->destination)));
    if (unreachable->messageType != PMGR_GIVE_SERVICE_A_TASK_MSG)
        return;
    auto* task = static_cast<PmgrGiveServiceATaskExtO*>(unreachable->body);
    if (!ObjCheckType(task, PMGR_GIVE_SERVICE_A_TASK_EXT_MAGIC))
        return;
    ScopedObject<PmgrGiveServiceATaskReturnO> result;
    if (!ObjCreate(result.out(), PmgrGiveServiceATaskReturnO, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC,
                   "b;i;o;i;b;i;o;", MemGetDefaultPoolId()))
        return;
    result.p->success = 0;
    result.p->errorCode = kErrorStarting;
    result.p->taskId = task->taskId;
    if (ObjCheckType(task->processAddress, PROC_ADDRESS_MAGIC)) {
        ObjIncRefCount(task->processAddress);
        result.p->serviceAddress = task->processAddress;
    }
    MsgSendObject(gForeman, PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, result.p);
}

/* isLocalAuditor - the address names this machine's auditor process */
bool isLocalAuditor(const MsgAddressO* address) {
    return ObjCheckType(address, MSG_ADDRESS_MAGIC) && !MsgIsAChannel(address) &&
           MsgIsLocalMachine(address) && MsgGetProcessId(address) == MSG_AUDITOR_PROCESS_ID;
}

/* takeLogon - a good logon's authorisation becomes the one given to services, and each service
 * side joined so far learns it */
void takeLogon(void* body) {
    struct LogonResponse {
        int32_t success;
        void* result;
        void* spare;
    };
    auto* response = static_cast<LogonResponse*>(body);
    if (!ObjCheckType(response, AUD_LOGON_RESPONSE_MAGIC) || !response->success ||
        response->result == nullptr)
        return;
    ObjIncRefCount(response->result);
    ObjRelease(&gAuthorisation);
    gAuthorisation = response->result;
    ModuleTrace(91, 0, TRACE_NORMAL, "Sending auth to existing connection....");
    int32_t size = MapSize(gMap);
    for (int32_t i = 0; i < size; i++) {
        auto* entry = reinterpret_cast<Entry*>(static_cast<char*>(gMap->entries.data) + i * sizeof(Entry));
        ProxyChannelO* record = entry->record;
        /* Service sides only: a record whose own channel is the plug-in's. */
        bool serviceSide = !noAddress(record->oToAddress) && findEntry(MsgGetProcessId(record->oToAddress)) &&
                           record->fmanRequest == nullptr;
        if (serviceSide)
            MsgSendObject(record->oToAddress, MSG_CHANNEL_AUTH_MSG, gAuthorisation);
    }
}

void logonResponse(MsgMessageO* message) {
    /* Only this machine's auditor speaks for a user's logon. */
    if (!isLocalAuditor(message->source)) {
        ModuleTrace(90, 0, TRACE_ALWAYS, "Logon response from a sender not entitled to it: ignored");
        return;
    }
    takeLogon(message->body);
}

/* channelLogon - the answer of this machine's auditor to a logon made over a channel this
 * proxy joins, read before it goes on to the GUI. The auditor also tells the proxy outside
 * the channel, but that word can come later than the GUI's next request: a service the GUI
 * asks for once its logon is answered must hear the logon with the GUI's connect. */
void channelLogon(const ProxyChannelO* record, MsgPacketO* packet) {
    if (MsgPacketMsgType(packet) != AUD_LOGON_RESPONSE_MSG || record->fmanRequest == nullptr ||
        !isLocalAuditor(record->oPluginAddress))
        return;
    ScopedObject<MsgMessageO> m;
    if (MsgMessageFromPacket(m.out(), packet) && m.p != nullptr)
        takeLogon(m.p->body);
}

/* ---- The loop ---- */

/* channelPacket - relay one packet that came over a channel */
void channelPacket(MsgPacketO* packet) {
    /* A packet that came over a channel names that channel as its destination. */
    const uint8_t* head = static_cast<const uint8_t*>(packet->data.data);
    int32_t id = int32_t(uint32_t(head[20]) | uint32_t(head[21]) << 8 | uint32_t(head[22]) << 16 |
                         uint32_t(head[23]) << 24);
    Entry* entry = findEntry(id);
    if (entry == nullptr)
        return;
    ProxyChannelO* record = entry->record;
    if (MsgPacketMsgType(packet) == MSG_CHANNEL_DOWN_MSG) {
        ModuleTrace(100, 0, TRACE_NORMAL, "Message channel has gone down close link");
        if (record->resetChannelId <= 0)
            ProxyDropChannel(record);
        return;
    }
    if (noAddress(record->oToAddress)) {
        if (record->resetChannelId <= 0)
            hold(record, packet);
        return;
    }
    channelLogon(record, packet);
    MsgRedirectPacket(record->oToAddress, packet);
    Entry* destination = findEntry(MsgGetProcessId(record->oToAddress));
    if (destination != nullptr && destination->record->isVirtual &&
        MsgPacketMsgType(packet) != MSG_CONNECTED_OK_MSG) {
        if (holding(record)) {
            hold(record, packet);
            return;
        }
        /* Where does the virtual machine run now? The packet waits for the answer. */
        if (ProxySendPingRequest(destination->record->virtualName, destination->record->oPluginAddress,
                                 packet))
            return;
        entry = findEntry(id);
    }
    ProxyHandleChannelMessage(entry, packet, 0);
}

/* message - handle one message from outside the channels; 1 ends the loop */
int32_t message(MsgPacketO* packet) {
    ScopedObject<MsgMessageO> m;
    if (!MsgMessageFromPacket(m.out(), packet) || m.p == nullptr) {
        ModuleTrace(110, 0, TRACE_ALWAYS, "Failed to translate internal message to external formant");
        return 0;
    }
    /* The life-cycle messages act only from their entitled senders. */
    if (MsgWaitDropsOnArrival(m.p->type) && !MsgWaitSenderIsEntitled(m.p))
        return 0;
    switch (m.p->type) {
    case PMGR_KILL_YOURSELF_MSG:
        if (!MsgWaitSenderIsEntitled(m.p))
            return 0;
        ModuleTrace(111, 0, TRACE_ALWAYS, "Been asked to die by process manager");
        return 1;
    case MSG_FATAL_SELECT_ERROR_MSG:
        return 1;
    case FMAN_PROXY_KILL_YOURSELF_MSG:
    case FMAN_REQUEST_PLUGIN_MSG:
        if (!MsgIsFrom(m.p, gForeman)) {
            ModuleTrace(112, 0, TRACE_ALWAYS, "Message %ld from %s:%ld, not the foreman: ignored",
                        long(m.p->type), text(MsgGetMachineName(m.p->source)),
                        long(MsgGetProcessId(m.p->source)));
            return 0;
        }
        if (m.p->type == FMAN_PROXY_KILL_YOURSELF_MSG) {
            ModuleTrace(113, 0, TRACE_ALWAYS, "Proxy got kill yourself message");
            return 1;
        }
        ProxyRequestPlugin(m.p);
        return 0;
    case PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG:
        ProxyHandleTaskReturn(m.p);
        return 0;
    case PMGR_PROCESS_DIED_MSG:
        return ProxyPmgrNotifyOnDeathReturn(m.p);
    case CMGR_MACHINE_DOWN_MSG:
        return ProxyHandleMachineDown(m.p);
    case NMGR_MACHINE_PING_RESPONSE_MSG:
        ProxyHandlePingResponse(m.p);
        return 0;
    case NMGR_MACHINE_UNREACHABLE_MSG:
        ProxyHandleUnreachable(m.p);
        return 0;
    case MSG_CONNECT_MSG:
        ProxyHandleConnect(m.p);
        return 0;
    case MSG_CHANNEL_DOWN_MSG:
        ProxyHandleChannelDown(m.p);
        return 0;
    case MSG_CONNECTED_MSG:
        ProxyHandleConnected(m.p);
        return 0;
    case AUD_LOGON_RESPONSE_MSG:
        logonResponse(m.p);
        return 0;
    default:
        ModuleTrace(114, 0, TRACE_NORMAL, "Unhandled non-channel message");
        return 0;
    }
}

void ProxyMainLoop() {
    for (;;) {
        MsgPacketO* packet = nullptr;
        if (!MsgReceivePacket(&packet, nullptr) || packet == nullptr)
            continue;
        int32_t end = 0;
        if (MsgPacketIsFromChannel(packet))
            channelPacket(packet);
        else
            end = message(packet);
        ObjRelease(&packet);
        if (end)
            return;
    }
}

/* versionText - the version as the reason shows it (the formatter answers in one buffer) */
std::string versionText(int32_t version) {
    return text(MachInfoHVVersionStringFromHVVersion(version));
}

} // namespace

/* ProxyCheckOKToRun - 1 when the proxy may serve the foreman, else 0 and why */
extern "C" int32_t ProxyCheckOKToRun(char** reason, MsgAddressO* foreman) {
    *reason = nullptr;
    char* configured = nullptr;
    if (CfgGetString(&configured, "proxies.cfg", "Do not run", "Reason", nullptr) && configured != nullptr &&
        configured[0] != '\0') {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Wont run - stanza present with reason '%s'", configured);
        *reason = configured;
        return 0;
    }
    MemFree(&configured);
    const char* machine = text(MsgGetMachineName(foreman));
    std::string foremanMachine = MsgIsLocalMachine(foreman) ? SysLocalMachineName() : machine;
    int32_t local = 0, theirs = 0;
    bool found = MachInfoFind(foremanMachine.c_str()) == 1;
    if (!found)
        ModuleTrace(2, 0, TRACE_ALWAYS, "Wont run - cannot find details for fman machine '%s'",
                    foremanMachine.c_str());
    bool gotLocal = found && MachInfoGetHVVersion(&local, SysLocalMachineName()) == 1;
    if (found && !gotLocal)
        ModuleTrace(3, 0, TRACE_ALWAYS, "Wont run - failed to get local version");
    bool gotTheirs = gotLocal && MachInfoGetHVVersion(&theirs, foremanMachine.c_str()) == 1;
    if (gotLocal && !gotTheirs)
        ModuleTrace(4, 0, TRACE_ALWAYS, "Wont run - failed to get fman version");
    if (!gotTheirs) {
        *reason = StrDuplicateIntoPool(LocaleGetStaticString("Internal error finding machine versions", 3088),
                                       MemGetDefaultPoolId());
        return 0;
    }
    if (local / 10 == theirs / 10) {
        ModuleTrace(5, 0, TRACE_ALWAYS, "It's OK to run");
        return 1;
    }
    ModuleTrace(6, 0, TRACE_ALWAYS, "Wont run - I am version %ld, gui is version %ld", long(local),
                long(theirs));
    std::string localText = versionText(local);
    std::string theirText = versionText(theirs);
    std::string why =
        std::string(text(LocaleGetStaticString(
            "This server may only be controlled by a GUI of the same version. (Server version ", 3089))) +
        localText + text(LocaleGetStaticString(", GUI version", 3090)) + theirText + ")";
    *reason = StrDuplicateIntoPool(why.c_str(), MemGetDefaultPoolId());
    return 0;
}

int main(int argc, char** argv) {
    setvbuf(stderr, nullptr, _IONBF, 0);
    const char* instance = argc == 2 ? argv[1] : "";
    char logName[256];
    snprintf(logName, sizeof logName, "hvguiproxy%s.log", instance);
    ContextInitialize();
    if (argc != 2 || !ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK,
                                         1, PROC_TAG_TRACE_FILE, logName, PROC_TAG_ID_TEXT, instance,
                                         PROC_TAG_TITLE, "GUI Proxy", PROC_TAG_END)) {
        fprintf(stderr, "Failed to initialize GUIforeman proxy\n");
        return 1;
    }
    ScopedObject<MsgMessageO> task;
    if (MsgWaitExclusiveWithTimeout(task.out(), MsgProcMgrAddress(), PMGR_TASK_MSG, nullptr) !=
            eMsgWaitResultSuccess ||
        task.p == nullptr) {
        ModuleTrace(200, 0, TRACE_ALWAYS, "Failed to get task msg");
        ProcCleanup(0);
        return 0;
    }
    auto* ext = static_cast<PmgrTaskExtO*>(task.p->body);
    if (!ObjCheckType(ext, PMGR_TASK_EXT_MAGIC) || !ObjCheckType(ext->requester, MSG_ADDRESS_MAGIC)) {
        ModuleTrace(201, 0, TRACE_ALWAYS, "Failed to get task object");
        ProcCleanup(0);
        return 0;
    }
    ObjIncRefCount(ext->requester);
    gForeman = ext->requester;
    ModuleTrace(202, 0, TRACE_ALWAYS, "Foreman machine '%s' PID '%ld'", text(MsgGetMachineName(gForeman)),
                long(MsgGetProcessId(gForeman)));
    ProcInformOnDeath(gForeman);

    ScopedObject<TimeTimeoutO> limit;
    TimeCreateAndSetTimeout(limit.out(), kStartWaitSeconds, 0);
    ScopedObject<MsgMessageO> ready;
    if (!MsgWaitMessageWithTimeout(ready.out(), gForeman, MSG_READY_FOR_PROXY_MSG, limit.p) ||
        ready.p == nullptr) {
        ModuleTrace(203, 0, TRACE_ALWAYS, "Failed to get ready for proxy msg");
        ProcCleanup(0);
        return 0;
    }
    char* reason = nullptr;
    int32_t okToRun = ProxyCheckOKToRun(&reason, gForeman);
    ScopedObject<MsgProxyStartedO> started;
    bool sent = ObjCreate(started.out(), MsgProxyStartedO, MSG_PROXY_STARTED_MAGIC, MSG_PROXY_STARTED_FORMAT,
                          MemGetDefaultPoolId());
    if (sent) {
        started.p->okToRun = okToRun;
        started.p->reason = okToRun ? nullptr : reason;
        reason = nullptr;
        sent = MsgSendObject(gForeman, MSG_PROXY_STARTED_MSG, started.p) == 1;
    }
    MemFree(&reason);
    if (!sent) {
        ModuleTrace(204, 0, TRACE_ALWAYS, "Failed to send started msg");
        ProcCleanup(0);
        return 0;
    }
    if (okToRun) {
        MsgWaitKeepUnhandledMessages();
        MsgWaitDisableDefaultHandlers();
        MapCreate(&gMap, sizeof(Entry), kMapGrowth, compareEntries, compareKey, releaseEntry);
        ProxyMainLoop();
    } else {
        ModuleTrace(205, 0, TRACE_ALWAYS, "Wait for please-die confirmation from GUI");
        TimeCreateAndSetTimeout(limit.fresh(), kStartWaitSeconds, 0);
        ScopedObject<MsgMessageO> die;
        if (MsgWaitMessageWithTimeout(die.out(), gForeman, FMAN_PROXY_KILL_YOURSELF_MSG, limit.p) &&
            die.p != nullptr)
            ModuleTrace(206, 0, TRACE_ALWAYS, "Got please-die confirmation from GUI. Exiting...");
        else
            ModuleTrace(207, 0, TRACE_ALWAYS,
                        "Failed to get please-die msg within timeout. Exiting anyway...");
    }
    ProcCleanup(0);
    return 0;
}
