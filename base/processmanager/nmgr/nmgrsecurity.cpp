/*
 * NAME
 *      nmgrsecurity - the network manager's security cookie exchange, virtual clients and
 *      the pings that find the real machine behind a virtual client
 *
 * SYNOPSIS
 *      int32_t NmgrSendSecurity(void);
 *      int32_t NmgrProcessSecurity(NmgrMessageT* record, NmgrMachineT* machine);
 *      int32_t NmgrAddVApp(VAppO* vapp);
 *      int32_t NmgrAddClusteredApplication(MsgPacketO* packet);
 *      int32_t NmgrPingRequest(MsgPacketO* packet);
 *      int32_t NmgrPingMachine(NmgrMachineT* machine, std::unique_ptr<NmgrPingWaitT> request);
 *      int32_t NmgrProcessPong(NmgrMessageT* record, NmgrMachineT* machine);
 *      int32_t NmgrSendPingResponse(const MsgAddressO* requester, int32_t success,
 *                                   const char* realMachine, const char* reason, void* request);
 *      int32_t NmgrInformFailedPing(NmgrMachineT* machine);
 *
 * DESCRIPTION
 *      Every security period each peer that is up is sent this machine's cookie for it
 *      (security.cfg "Client In Cookies"; 0 with security off, -1 when there is none); a
 *      peer's security access is whether the cookie it sent matches what this machine holds
 *      for it ("Client Out Cookies"). Cookies are secrets: traces name the machine, never
 *      the value.
 *
 *      A virtual client is a machine record with ClusterClient set and a fixed entry whose
 *      one address is the virtual address. A ping (PING over TCP to that address, answered
 *      by PONG with the answering machine's information) tells which real machine carries
 *      it; requests that arrive while one ping runs wait for its outcome.
 *
 * WIRE FORMAT
 *      SECURITY (UDP) body NMGR_SECURITY "i;": the 32-bit cookie.
 *      PING (TCP) no body; PONG (TCP) body NMGR_PONG_RESPONSE "o;o;o;".
 */
#include <string.h>

#include "core/locale.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/stnz.h"
#include "core/timeconv.h"
#include "messages/msgtypes.h"

#include "nmgr.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("NMGR")

using hv::ScopedObject;
using hv::ScopedStanza;

namespace {

/* The service under which security.cfg keeps the cookies of machines (any name but the
 * GUI proxy's selects the client stanzas). */
constexpr const char kCookieService[] = "Network Manager";
constexpr int32_t kVirtualClientVersion = 7010;

MemPoolId pool() {
    return MemGetDefaultPoolId();
}

const char* text(const char* t) {
    return t != nullptr ? t : "";
}

/* answerAll - every pending ping of the machine gets the outcome; the list is emptied */
void answerAll(NmgrMachineT* machine, int32_t success, const char* reason) {
    auto pending = std::move(machine->pings);
    machine->pings.clear();
    for (auto& wait : pending) {
        const MsgAddressO* to = wait->requester;
        ModuleTrace(501, 0, TRACE_VERBOSE, "Sending NMGR_MACHINE_PING_RESPONSE_MSG to %s id %ld",
                    to != nullptr ? text(to->machineName) : "", long(to != nullptr ? to->processId : 0));
        if (!NmgrSendPingResponse(to, success, machine->realMachine.c_str(), reason, wait->request))
            ModuleTrace(502, 0, TRACE_NORMAL, "Failed to send Ping response to %s:%ld",
                        to != nullptr ? text(to->machineName) : "", long(to != nullptr ? to->processId : 0));
    }
}

bool resolve(NetAddressT* out, const char* value) {
    return value != nullptr && value[0] != '\0' && NetGetHostAddress(out, value) != 0;
}

} // namespace

NmgrPingWaitT::~NmgrPingWaitT() {
    ObjRelease(&request);
    ObjRelease(&requester);
}

extern "C" {

/* NmgrSendSecurity - this machine's cookie to every peer that is up */
int32_t NmgrSendSecurity(void) {
    bool localServer = NmgrMachineIsServer(gNmgr.local) != 0;
    for (const auto& machine : gNmgr.machines) {
        NmgrMachineT* m = machine.get();
        NmgrMarkBusy(m);
        if (m == gNmgr.local || m->status != NMGR_STATUS_UP || !m->hasContact)
            continue;
        if (!localServer && !NmgrMachineIsServer(m))
            continue;
        NmgrSecurityO* body = nullptr;
        if (!ObjCreate(&body, NmgrSecurityO, NMGR_SECURITY_MAGIC, NMGR_SECURITY_FORMAT, pool()))
            continue;
        ScopedObject<NmgrSecurityO> held;
        held.p = body;
        /* 0 with security off here, else the stored cookie, -1 when there is none */
        int32_t cookie = SECURITY_NO_COOKIE;
        SecurityGetCookie(&cookie, m->name.c_str(), kCookieService, 0);
        body->cookie = cookie;
        ModuleTrace(503, 0, TRACE_VERBOSE, "Machine %s cookie <hidden>", m->name.c_str());
        NmgrMessageT record;
        if (NmgrCreateMessage(&record, m, NMGR_PACKET_SECURITY, 0, body) && NmgrWriteHeader(&record))
            NmgrSendUdpPacket(&record, &m->contact);
    }
    if (gNmgr.securityTimeout != nullptr && gNmgr.securityOffset != nullptr)
        NmgrSetFromNow(gNmgr.securityTimeout, gNmgr.securityOffset);
    return 1;
}

/* NmgrProcessSecurity - a peer's cookie sets its security access */
int32_t NmgrProcessSecurity(NmgrMessageT* record, NmgrMachineT* machine) {
    if (record == nullptr || machine == nullptr)
        return 0;
    ScopedObject<void> body;
    body.p = NmgrMessageBody(record);
    if (body.p == nullptr || !ObjCheckType(body.p, NMGR_SECURITY_MAGIC))
        return 0;
    int32_t cookie = static_cast<NmgrSecurityO*>(body.p)->cookie;
    ModuleTrace(504, 0, TRACE_VERBOSE, "Incomming cookie is <hidden> (from %s)", machine->name.c_str());
    if (cookie == SECURITY_NO_COOKIE) {
        machine->securityAccess = false;
    } else if (cookie == 0) {
        machine->securityAccess = true;
    } else {
        int32_t mine = SECURITY_NO_COOKIE;
        SecurityGetCookie(&mine, machine->name.c_str(), kCookieService, 1);
        ModuleTrace(505, 0, TRACE_VERBOSE, "My cookie is <hidden> (for %s)", machine->name.c_str());
        machine->securityAccess = mine != SECURITY_NO_COOKIE && mine == cookie;
    }
    ModuleTrace(506, 0, TRACE_VERBOSE, "NmgrProcessUdpMessage : %s security %s", machine->name.c_str(),
                machine->securityAccess ? "TRUE" : "FALSE");
    return 1;
}

/* NmgrAddVApp - a virtual client for a virtual application */
int32_t NmgrAddVApp(VAppO* vapp) {
    if (vapp == nullptr || !ObjCheckType(vapp, VAPP_MAGIC) || vapp->name == nullptr) {
        ModuleTrace(507, 0, TRACE_ALWAYS, "Invalid virtual application object");
        return 0;
    }
    const char* address = text(vapp->networkAddress);
    ModuleTrace(508, 0, TRACE_NORMAL, "Adding VApp %s", vapp->name);
    ModuleTrace(509, 0, TRACE_VERBOSE, "Setting VApp network address %s", address);
    ScopedStanza stanza;
    bool built = StnzCreate(&stanza.p, nullptr, vapp->name, 10) &&
                 StnzSetKeywordFromString(&stanza.p, "Type", "unix", 1) &&
                 StnzSetKeywordFromInteger(&stanza.p, "UDP Fragment Size", gNmgr.fragmentSize, 1) &&
                 StnzSetKeywordFromBoolean(&stanza.p, "Server", 1, 1) &&
                 StnzSetKeywordFromInteger(&stanza.p, "HVVersion", kVirtualClientVersion, 1) &&
                 StnzSetKeywordFromBoolean(&stanza.p, "ClusterClient", 1, 1) &&
                 StnzSetKeywordFromString(&stanza.p, "Networks", address, 1) &&
                 StnzSetKeywordFromString(&stanza.p, "Preferred Address", address, 1) &&
                 StnzSetKeywordFromString(&stanza.p, "Contact Address", address, 1) &&
                 StnzSetKeywordFromBoolean(&stanza.p, "Fixed entry", 1, 1);
    if (!built) {
        ModuleTrace(510, 0, TRACE_ALWAYS, "Failed to create stanza for virtual app %s", vapp->name);
        return 0;
    }
    NmgrMachineT* machine = NmgrNewMachine(stanza.p, gNmgr.nextMachineId);
    if (machine == nullptr)
        return 0;
    gNmgr.nextMachineId++;
    NmgrMachineInfoO* info = machine->info;
    info->fixedEntry = 1;
    NetAddressT resolved;
    if (resolve(&resolved, address)) {
        NetSetIpPort(&resolved, 0); /* no port: packets for it get the TCP port */
        NetAddressT* preferred = nullptr;
        if (ObjCreate(&preferred, NetAddressT, NET_ADDRESS_MAGIC, NET_ADDRESS_FORMAT, pool())) {
            *preferred = resolved;
            ObjRelease(&info->preferred);
            info->preferred = preferred;
        }
        machine->contact = resolved;
        machine->hasContact = true;
    }
    int32_t version = 0;
    if (MachInfoGetHVVersion(&version, gNmgr.localName.c_str()))
        info->version = version;
    return 1;
}

/* NmgrAddClusteredApplication - 1324: a virtual client on request, answered with 1325 */
int32_t NmgrAddClusteredApplication(MsgPacketO* packet) {
    ScopedObject<MsgAddressO> source;
    source.p = NmgrPacketSource(packet);
    int32_t result = 0;
    if (!NmgrPacketIsLocal(packet)) {
        /* Only processes of this machine may add to its machine table. */
        ModuleTrace(511, 0, TRACE_NORMAL,
                    "NmgrAddClusteredApplication refused: request from another machine");
    } else {
        ScopedObject<VAppO> vapp;
        if (!MsgObjectFromPacket(&vapp.p, packet, VAPP_MAGIC) || vapp.p == nullptr)
            ModuleTrace(512, 0, TRACE_NORMAL,
                        "Failed to get Virtual App Object, NmgrAddClusteredApplication failed");
        else
            result = NmgrAddVApp(vapp.p);
    }
    if (source.p == nullptr) {
        ModuleTrace(513, 0, TRACE_NORMAL, "NmgrAddClusteredApplication, failed to get source address");
        return result;
    }
    ScopedObject<ObjBooleanO> answer;
    answer.p = ObjBooleanNew(result);
    if (answer.p != nullptr)
        NmgrSendObjectTo(source.p, NMGR_CREATE_CLUSTERED_MACHINE_RESPONSE_MSG, answer.p);
    return result;
}

/* NmgrPingRequest - 1322: where does a virtual client run now? */
int32_t NmgrPingRequest(MsgPacketO* packet) {
    ScopedObject<NmgrPingRequestO> request;
    if (!MsgObjectFromPacket(&request.p, packet, NMGR_PING_REQUEST_MAGIC) || request.p == nullptr) {
        ModuleTrace(514, 0, TRACE_NORMAL, "Failed to get virtual machine name object when pinging machine");
        return 0;
    }
    const char* name = request.p->virtualName != nullptr ? ObjGetString(request.p->virtualName) : nullptr;
    if (name == nullptr || name[0] == '\0') {
        ModuleTrace(515, 0, TRACE_NORMAL, "Passed bad virtual machine name");
        return 0;
    }
    NmgrMachineT* machine = NmgrFindByName(name);
    if (machine == nullptr) {
        ModuleTrace(516, 0, TRACE_NORMAL, "Unable to find machine entry for virtual machine %s", name);
        return 0;
    }
    ScopedObject<MsgAddressO> source;
    source.p = NmgrPacketSource(packet);
    if (!machine->clusterClient) {
        ModuleTrace(517, 0, TRACE_VERBOSE, "%s is not clustered client, no Ping sent", name);
        return NmgrSendPingResponse(source.p, 1, machine->name.c_str(), nullptr, request.p);
    }
    if (source.p == nullptr) {
        ModuleTrace(518, 0, TRACE_NORMAL, "Failed to get source address");
        return 0;
    }
    /* The request carries its requester's address back in the answer. */
    ObjRelease(&request.p->reserved1);
    ObjIncRefCount(source.p);
    request.p->reserved1 = source.p;
    ModuleTrace(519, 0, TRACE_NORMAL, "Network manager Pinging %s", name);
    auto wait = std::make_unique<NmgrPingWaitT>();
    wait->request = request.p;
    request.p = nullptr;
    wait->requester = source.p;
    source.p = nullptr;
    return NmgrPingMachine(machine, std::move(wait));
}

/* NmgrPingMachine - joins a running ping or starts one over TCP */
int32_t NmgrPingMachine(NmgrMachineT* machine, std::unique_ptr<NmgrPingWaitT> request) {
    if (machine == nullptr || request == nullptr)
        return 0;
    ModuleTrace(520, 0, TRACE_VERBOSE, "NmgrPingMachine for %s", machine->name.c_str());
    if (machine->connection != nullptr && machine->state == NMGR_STATE_PINGING && !machine->pings.empty()) {
        machine->pings.push_back(std::move(request));
        ModuleTrace(
            521, 0, TRACE_NORMAL,
            "Ping allready in progress for '%s'. Add to pending ping list. Now have %ld pending pings.",
            machine->name.c_str(), long(machine->pings.size()));
        return 1;
    }
    if (machine->connection == nullptr &&
        (machine->state == NMGR_STATE_DISCONNECTED || machine->state == NMGR_STATE_CONNECTED) &&
        machine->pings.empty()) {
        ModuleTrace(522, 0, TRACE_NORMAL, "No ping in progress. Initiate a ping to '%s' now.",
                    machine->name.c_str());
        NmgrSocketP connection = NmgrNewSocket(-1);
        if (connection != nullptr) {
            connection->addresses = NmgrMachineAddresses(machine);
            connection->connectTimeout = machine->connectionTimeout;
        }
        machine->pings.push_back(std::move(request));
        NmgrMessageT ping;
        if (connection != nullptr && NmgrConnectToMachine(connection.get())) {
            connection->inProgress = true;
            machine->connection = connection;
            machine->instance = int32_t(TimeNow());
            machine->nextSend = 0;
            machine->nextExpected = 0;
            TimeSetTimeoutNever(machine->retryTimeout);
            if (NmgrCreateMessage(&ping, machine, NMGR_PACKET_PING, 0, nullptr))
                NmgrQueueTcp(connection.get(), &ping);
            machine->state = NMGR_STATE_PINGING;
            return 1;
        }
        ModuleTrace(523, 0, TRACE_NORMAL, "Failed to ping machine for virtual client/app %s",
                    machine->name.c_str());
        connection.reset();
        answerAll(machine, 0, LocaleGetStaticString("Cluster client Ping failed", 3066));
        return 0;
    }
    ModuleTrace(524, 0, TRACE_ALWAYS, "Machine '%s' in unexpected state (%p, %ld, %p, %ld)",
                machine->name.c_str(), static_cast<void*>(machine->connection.get()), long(machine->state),
                static_cast<void*>(machine->pings.empty() ? nullptr : machine->pings.front().get()),
                long(machine->pings.size()));
    ProcCrash(0);
    NmgrSendPingResponse(request->requester, 0, nullptr,
                         LocaleGetStaticString("Cluster client in unexpected state", 3067), request->request);
    return 0;
}

/* NmgrProcessPong - the answer of the machine behind a virtual client's address */
int32_t NmgrProcessPong(NmgrMessageT* record, NmgrMachineT* machine) {
    if (machine == nullptr)
        return 0;
    ModuleTrace(525, 0, TRACE_NORMAL, "Got pong packet for clustered client %s", machine->name.c_str());
    machine->connection.reset();
    TimeSetTimeoutNever(machine->connectionTimeout);
    machine->realMachine.clear();

    bool good = false;
    ScopedObject<void> body;
    body.p = record != nullptr ? NmgrMessageBody(record) : nullptr;
    const NmgrMachineInfoO* info = nullptr;
    if (body.p == nullptr)
        ModuleTrace(526, 0, TRACE_NORMAL, "unable to extract pong response object");
    else if (!ObjCheckType(body.p, NMGR_PONG_RESPONSE_MAGIC))
        ModuleTrace(527, 0, TRACE_NORMAL, "unexpected object in pong");
    else if ((info = static_cast<NmgrPongResponseO*>(body.p)->info) == nullptr ||
             !ObjCheckType(info, NMGR_MACHINE_INFO_MAGIC) || info->stanza == nullptr)
        ModuleTrace(528, 0, TRACE_NORMAL, "Invalid object in pong");
    else if (info->stanza->title == nullptr || info->stanza->title[0] == '\0')
        ModuleTrace(529, 0, TRACE_NORMAL, "Failed to get name of real machine");
    else {
        const char* real = info->stanza->title;
        ModuleTrace(530, 0, TRACE_NORMAL, "clustered app client %s is running on real machine %s today",
                    machine->name.c_str(), real);
        good = NmgrFindByName(real) != nullptr;
        if (!good) {
            ModuleTrace(531, 0, TRACE_NORMAL, "Failed to find %s in machine map, adding as new", real);
            good = NmgrNewMachine(info->stanza, gNmgr.nextMachineId) != nullptr;
            if (good) {
                gNmgr.nextMachineId++;
            } else {
                ModuleTrace(532, 0, TRACE_ALWAYS, "Failed to add machine %s", real);
                ProcCrash(0);
            }
        }
        if (good)
            machine->realMachine = real;
    }
    const char* reason = nullptr;
    if (good) {
        machine->state = NMGR_STATE_CONNECTED;
        NmgrMachineUp(machine);
    } else {
        reason = LocaleGetStaticString("Bad pong response received", 3071);
        machine->state = NMGR_STATE_DISCONNECTED;
    }
    answerAll(machine, good ? 1 : 0, reason);
    return good ? 1 : 0;
}

/* NmgrSendPingResponse - 1323 to the requester */
int32_t NmgrSendPingResponse(const MsgAddressO* requester, int32_t success, const char* realMachine,
                             const char* reason, void* request) {
    if (requester == nullptr) {
        ModuleTrace(533, 0, TRACE_NORMAL, "Failed to send Ping response to unknown source");
        return 0;
    }
    NmgrPingResponseO* response = nullptr;
    if (!ObjCreate(&response, NmgrPingResponseO, NMGR_PING_RESPONSE_MAGIC, NMGR_PING_RESPONSE_FORMAT, pool()))
        return 0;
    ScopedObject<NmgrPingResponseO> held;
    held.p = response;
    response->success = success ? 1 : 0;
    if (success && realMachine != nullptr)
        response->realMachine = ObjStringNew(realMachine);
    if (!success && reason != nullptr)
        response->reason = ObjStringNew(reason);
    if (request != nullptr) {
        ObjIncRefCount(request);
        response->reserved1 = request;
    }
    return NmgrSendObjectTo(requester, NMGR_MACHINE_PING_RESPONSE_MSG, response);
}

/* NmgrInformFailedPing - every pending ping of the machine fails, without reason */
int32_t NmgrInformFailedPing(NmgrMachineT* machine) {
    if (machine == nullptr)
        return 0;
    auto pending = std::move(machine->pings);
    machine->pings.clear();
    for (auto& wait : pending) {
        const MsgAddressO* to = wait->requester;
        ModuleTrace(534, 0, TRACE_NORMAL,
                    "NmgrInformFailedPing, sending NMGR_MACHINE_PING_RESPONSE_MSG to %s id %ld, for VC %s",
                    to != nullptr ? text(to->machineName) : "", long(to != nullptr ? to->processId : 0),
                    machine->name.c_str());
        if (!NmgrSendPingResponse(to, 0, nullptr, nullptr, wait->request))
            ModuleTrace(535, 0, TRACE_NORMAL, "Failed to send 'Ping Failed'response");
    }
    return 1;
}

} /* extern "C" */
