/*
 * NAME
 *      nmgrrequest - the NMGR requests that processes send to their network manager
 *
 * SYNOPSIS
 *      int32_t NmgrMachineStatusRequest(MsgPacketO* packet);      1306 -> 1307
 *      int32_t NmgrMachineNameRequest(MsgPacketO* packet);        1309 -> 1310 (later)
 *      int32_t NmgrServeNameRequests(void);
 *      int32_t NmgrCheckNameRequestTimeouts(void);
 *      int32_t NmgrGetDetailsMachine(MsgPacketO* packet);         1311 -> 1312
 *      int32_t NmgrGetDetailsAllMachines(MsgPacketO* packet);     1313 -> 1314
 *      int32_t NmgrSetMachineSecurity(MsgPacketO* packet);        1315, no answer
 *      int32_t NmgrMachineRemoveRequest(MsgPacketO* packet);      1316 -> 1317
 *      int32_t NmgrGetCurrentMachineDetails(MsgPacketO* packet);  1318 -> 1319 (maybe later)
 *      int32_t NmgrAnswerPendingDetails(NmgrMachineT* machine, int32_t success, int32_t status);
 *
 * DESCRIPTION
 *      Every answer goes from the network manager's address (1:3) to the request's source
 *      through NmgrSendObjectTo. A body of the wrong kind is ignored without answer.
 *
 *      Requests that change the machine table or make this machine open connections on a
 *      peer's behalf (1309 name requests, 1315 security access, 1316 removal) are served
 *      for processes of this machine only; another machine asking is answered with a
 *      failure (1309, 1316) or not at all (1315). A remote request for the details of all
 *      machines is answered with success false, 1 and no list.
 *
 *      A name request holds its own TCP connection, which sends REQUEST INFO to the address
 *      asked about; the INFO that comes back is taken in as machine information.
 */
#include <string.h>
#include <strings.h>

#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/stnz.h"
#include "messages/msgtypes.h"

#include "nmgr.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("NMGR")

using hv::ScopedObject;

namespace {

MemPoolId pool() {
    return MemGetDefaultPoolId();
}

/* bodyOf - the packet's body when it is an object of the kind (new reference) */
template <typename T> T* bodyOf(MsgPacketO* packet, uint32_t magic) {
    T* body = nullptr;
    if (packet == nullptr || !MsgObjectFromPacket(&body, packet, magic))
        return nullptr;
    return body;
}

StnzT* stanzaCopy(const NmgrMachineT* machine) {
    StnzT* copy = nullptr;
    if (machine->info != nullptr && machine->info->stanza != nullptr)
        StnzCopy(&copy, machine->info->stanza);
    return copy;
}

NmgrMachineDetailsO* newDetails(const NmgrMachineT* machine, bool withAccess) {
    NmgrMachineDetailsO* details = nullptr;
    if (!ObjCreate(&details, NmgrMachineDetailsO, NMGR_MACHINE_DETAILS_MAGIC, NMGR_MACHINE_DETAILS_FORMAT,
                   pool()))
        return nullptr;
    if (machine == nullptr) {
        details->status = NMGR_STATUS_NOT_KNOWN;
        return details;
    }
    details->status = machine->status;
    details->server = NmgrMachineIsServer(machine) ? 1 : 0;
    details->securityAccess = withAccess && machine->securityAccess ? 1 : 0;
    details->stanza = stanzaCopy(machine);
    return details;
}

bool answer(MsgPacketO* packet, int32_t messageType, void* body) {
    ScopedObject<MsgAddressO> source;
    source.p = NmgrPacketSource(packet);
    return source.p != nullptr && body != nullptr && NmgrSendObjectTo(source.p, messageType, body);
}

bool sendNameResult(const MsgAddressO* requester, const NetAddressT& address, const char* name) {
    NmgrMachineNameResultO* result = nullptr;
    if (requester == nullptr || !ObjCreate(&result, NmgrMachineNameResultO, NMGR_MACHINE_NAME_RESULT_MAGIC,
                                           NMGR_MACHINE_NAME_RESULT_FORMAT, pool()))
        return false;
    ScopedObject<NmgrMachineNameResultO> held;
    held.p = result;
    result->success = name != nullptr ? 1 : 0;
    result->reserved = 0;
    if (name != nullptr)
        result->name = StrDuplicateIntoPool(name, pool());
    result->address = address;
    return NmgrSendObjectTo(requester, NMGR_MACHINE_NAME_RESULT_MSG, result);
}

bool sendCurrentDetails(const MsgAddressO* requester, const char* machine, int32_t success, int32_t status) {
    NmgrGetCurrentMachineDetailsResponseO* response = nullptr;
    if (requester == nullptr || !ObjCreate(&response, NmgrGetCurrentMachineDetailsResponseO,
                                           NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MAGIC,
                                           NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_FORMAT, pool()))
        return false;
    ScopedObject<NmgrGetCurrentMachineDetailsResponseO> held;
    held.p = response;
    response->found = success ? 1 : 0;
    response->machineName = StrDuplicateIntoPool(machine != nullptr ? machine : "", pool());
    response->details = status;
    return NmgrSendObjectTo(requester, NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MSG, response);
}

bool nextEventPassed() {
    return gNmgr.nextEvent != nullptr && TimeTimeoutHasExpired(gNmgr.nextEvent);
}

/* takeNameAnswer - the machine named by an INFO on a name request's connection, or "" */
std::string takeNameAnswer(NmgrMessageT* record, NmgrNameRequestT* request) {
    ScopedObject<void> body;
    body.p = NmgrMessageBody(record);
    if (body.p == nullptr || !ObjCheckType(body.p, NMGR_MACHINE_INFO_MAGIC))
        return {};
    auto* info = static_cast<NmgrMachineInfoO*>(body.p);
    if (info->stanza == nullptr || info->stanza->title == nullptr)
        return {};
    std::string name = info->stanza->title;
    NetAddressT peer;
    memset(&peer, 0, sizeof peer);
    if (request->connection->socket < 0 || !NetGetRemoteAddress(&peer, request->connection->socket))
        peer = request->address;
    NetSetIpPort(&peer, gNmgr.udpPort);
    if (!NmgrUpdateMachineData(info, &peer, 1))
        return {};
    return name;
}

} // namespace

NmgrPendingDetailsT::~NmgrPendingDetailsT() {
    ObjRelease(&requester);
}

NmgrNameRequestT::~NmgrNameRequestT() {
    connection.reset(); /* it points at our time-out */
    ObjRelease(&timeout);
    ObjRelease(&requester);
}

extern "C" {

/* NmgrMachineStatusRequest - 1306: the listed machines' status, server flag and access */
int32_t NmgrMachineStatusRequest(MsgPacketO* packet) {
    ScopedObject<NmgrMachineStatusRequestO> request;
    request.p = bodyOf<NmgrMachineStatusRequestO>(packet, NMGR_MACHINE_STATUS_REQUEST_MAGIC);
    if (request.p == nullptr)
        return 0;
    ListO* list = request.p->machines;
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next) {
        if (node->item == nullptr || !ObjCheckType(node->item, NMGR_MACHINE_STATUS_MAGIC))
            continue;
        auto* item = static_cast<NmgrMachineStatusO*>(node->item);
        NmgrMachineT* machine = NmgrFindByName(item->name);
        if (machine == nullptr) {
            item->status = NMGR_STATUS_NOT_KNOWN;
            continue;
        }
        item->server = NmgrMachineIsServer(machine) ? 1 : 0;
        /* a virtual client counts as up and trusted whatever its last ping said */
        item->status = machine->clusterClient ? NMGR_STATUS_UP : machine->status;
        item->securityAccess = machine->clusterClient || machine->securityAccess ? 1 : 0;
    }
    return answer(packet, NMGR_MACHINE_STATUS_RESULTS_MSG, request.p) ? 1 : 0;
}

/* NmgrMachineNameRequest - 1309: asks the network manager at an address for its name */
int32_t NmgrMachineNameRequest(MsgPacketO* packet) {
    ScopedObject<NmgrMachineNameRequestO> body;
    body.p = bodyOf<NmgrMachineNameRequestO>(packet, NMGR_MACHINE_NAME_REQUEST_MAGIC);
    if (body.p == nullptr)
        return 0;
    auto request = std::make_unique<NmgrNameRequestT>();
    request->requester = NmgrPacketSource(packet);
    request->address = body.p->address;
    if (request->requester == nullptr)
        return 0;
    if (!NmgrPacketIsLocal(packet)) {
        /* Opening connections on another machine's behalf is for local processes only. */
        ModuleTrace(601, 0, TRACE_NORMAL, "Machine name request from another machine refused");
        sendNameResult(request->requester, request->address, nullptr);
        return 0;
    }
    request->connection = TimeCreateTimeout(&request->timeout) ? NmgrNewSocket(-1) : nullptr;
    bool started = false;
    if (request->connection != nullptr) {
        request->connection->addresses.assign(1, request->address);
        request->connection->connectTimeout = request->timeout;
        started = NmgrConnectToMachine(request->connection.get()) != 0;
    }
    NmgrMessageT ask;
    if (started && NmgrCreateMessage(&ask, nullptr, NMGR_PACKET_REQUEST_INFO, 0, nullptr) &&
        NmgrQueueTcp(request->connection.get(), &ask)) {
        gNmgr.nameRequests.push_back(std::move(request));
        return 1;
    }
    request->connection.reset();
    sendNameResult(request->requester, request->address, nullptr);
    return 0;
}

/* NmgrServeNameRequests - sends and receives on each name request's connection */
int32_t NmgrServeNameRequests(void) {
    int32_t work = 0;
    for (auto it = gNmgr.nameRequests.begin(); it != gNmgr.nameRequests.end();) {
        if (it != gNmgr.nameRequests.begin() && nextEventPassed())
            break;
        NmgrNameRequestT* request = it->get();
        NmgrSocketT* connection = request->connection.get();
        if (connection == nullptr) {
            it = gNmgr.nameRequests.erase(it);
            continue;
        }
        if (NmgrSendTcpData(connection))
            work = 1;
        NmgrMessageT record;
        if (!connection->down && NmgrReceiveTcpMessage(&record, connection)) {
            work = 1;
            std::string name = takeNameAnswer(&record, request);
            if (!name.empty())
                ModuleTrace(602, 0, TRACE_NORMAL, "Processing name request for %s", name.c_str());
            sendNameResult(request->requester, request->address, name.empty() ? nullptr : name.c_str());
            it = gNmgr.nameRequests.erase(it);
            continue;
        }
        if (connection->down) {
            ModuleTrace(603, 0, TRACE_NORMAL, "Connection lost requesting name");
            sendNameResult(request->requester, request->address, nullptr);
            it = gNmgr.nameRequests.erase(it);
            continue;
        }
        ++it;
    }
    return work;
}

/* NmgrCheckNameRequestTimeouts - name requests whose time-out passed with no address left fail */
int32_t NmgrCheckNameRequestTimeouts(void) {
    for (auto it = gNmgr.nameRequests.begin(); it != gNmgr.nameRequests.end();) {
        NmgrNameRequestT* request = it->get();
        if (NmgrExpired(request->timeout) &&
            (request->connection == nullptr || !NmgrConnectToMachine(request->connection.get()))) {
            sendNameResult(request->requester, request->address, nullptr);
            it = gNmgr.nameRequests.erase(it);
            continue;
        }
        if (gNmgr.nextEvent != nullptr)
            TimeSetTimeoutIfLower(gNmgr.nextEvent, request->timeout);
        ++it;
    }
    return 1;
}

/* NmgrGetDetailsMachine - 1311: one machine's status, server flag and stanza */
int32_t NmgrGetDetailsMachine(MsgPacketO* packet) {
    ScopedObject<NmgrGetDetailsMachineO> request;
    request.p = bodyOf<NmgrGetDetailsMachineO>(packet, NMGR_GET_DETAILS_MACHINE_MAGIC);
    if (request.p == nullptr)
        return 0;
    ScopedObject<NmgrMachineDetailsO> details;
    details.p = newDetails(NmgrFindByName(request.p->name), false);
    return answer(packet, NMGR_GET_DETAILS_MACHINE_RESULT_MSG, details.p) ? 1 : 0;
}

/* NmgrGetDetailsAllMachines - 1313: every machine's details, for local requesters */
int32_t NmgrGetDetailsAllMachines(MsgPacketO* packet) {
    ScopedObject<MsgAddressO> source;
    source.p = NmgrPacketSource(packet);
    ScopedObject<NmgrDetailsAllMachinesO> all;
    if (source.p == nullptr || !ObjCreate(&all.p, NmgrDetailsAllMachinesO, NMGR_DETAILS_ALL_MACHINES_MAGIC,
                                          NMGR_DETAILS_ALL_MACHINES_FORMAT, pool()))
        return 0;
    if (!NmgrPacketIsLocal(packet)) {
        all.p->success = 0;
        all.p->remote = 1;
        ScopedObject<MsgPacketO> out;
        if (!MsgCreatePacket(&out.p, source.p, MsgNetMgrAddress(), NMGR_GET_DETAILS_ALL_MACHINES_RESULT_MSG,
                             all.p)) {
            ModuleTrace(604, 0, TRACE_NORMAL, "Failed to create packet!");
            return 0;
        }
        return NmgrSendMessage(out.p);
    }
    all.p->success = 1;
    all.p->remote = 0;
    if (!ListCreateFromPool(&all.p->machines, NMGR_MACHINE_DETAILS_MAGIC, pool()))
        return 0;
    for (const auto& [id, machine] : gNmgr.idMap) {
        NmgrMachineDetailsO* details = newDetails(machine, true);
        if (details == nullptr || !ListPushLastItem(all.p->machines, &details)) {
            ObjRelease(&details);
            return 0;
        }
    }
    return NmgrSendObjectTo(source.p, NMGR_GET_DETAILS_ALL_MACHINES_RESULT_MSG, all.p);
}

/* NmgrSetMachineSecurity - 1315: a local process sets a machine's security access */
int32_t NmgrSetMachineSecurity(MsgPacketO* packet) {
    ScopedObject<NmgrSetMachineSecurityO> request;
    request.p = bodyOf<NmgrSetMachineSecurityO>(packet, NMGR_SET_MACHINE_SECURITY_MAGIC);
    if (request.p == nullptr || !NmgrPacketIsLocal(packet))
        return 0;
    NmgrMachineT* machine = NmgrFindByName(request.p->name);
    if (machine == nullptr)
        return 0;
    machine->securityAccess = request.p->securityAccess != 0;
    ModuleTrace(605, 0, TRACE_NORMAL, "NmgrSetMachineSecurity : Security Access %s for machine %s",
                machine->securityAccess ? "TRUE" : "FALSE", machine->name.c_str());
    return 1;
}

/* NmgrMachineRemoveRequest - 1316: a machine out of the table and machines.dat */
int32_t NmgrMachineRemoveRequest(MsgPacketO* packet) {
    ScopedObject<ObjStringO> name;
    name.p = bodyOf<ObjStringO>(packet, OBJ_STRING_MAGIC);
    if (name.p == nullptr)
        return 0;
    const char* text = ObjGetString(name.p) != nullptr ? ObjGetString(name.p) : "";
    ModuleTrace(606, 0, TRACE_NORMAL, "Removing '%s' from machine list", text);
    int32_t removed = 0;
    NmgrMachineT* machine = NmgrFindByName(text);
    if (!NmgrPacketIsLocal(packet))
        ModuleTrace(607, 0, TRACE_NORMAL, "Remove request from another machine refused");
    else if (machine == nullptr)
        ModuleTrace(608, 0, TRACE_NORMAL, "Machine not in name map - cannot remove");
    else if (machine != gNmgr.local)
        removed = NmgrRemoveMachine(machine) ? 1 : 0;
    ScopedObject<ObjBooleanO> result;
    result.p = ObjBooleanNew(removed);
    answer(packet, NMGR_MACHINE_REMOVE_RESULT_MSG, result.p);
    return removed;
}

/* NmgrGetCurrentMachineDetails - 1318: a machine's status, connecting to it first when it
 * has never been heard from */
int32_t NmgrGetCurrentMachineDetails(MsgPacketO* packet) {
    ModuleTrace(609, 0, TRACE_VERBOSE, "Get current machine details...");
    ScopedObject<NmgrGetCurrentMachineDetailsRequestO> request;
    request.p =
        bodyOf<NmgrGetCurrentMachineDetailsRequestO>(packet, NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MAGIC);
    if (request.p == nullptr)
        return 0;
    ScopedObject<MsgAddressO> source;
    source.p = NmgrPacketSource(packet);
    const char* name = request.p->machineName != nullptr ? request.p->machineName : "";
    ModuleTrace(610, 0, TRACE_VERBOSE, "Get details for machine '%s'", name);
    NmgrMachineT* machine = NmgrFindByName(name);
    if (machine == nullptr) {
        ModuleTrace(611, 0, TRACE_NORMAL, "Don't know about this machine!");
        return sendCurrentDetails(source.p, name, 0, NMGR_STATUS_UNKNOWN) ? 1 : 0;
    }
    if (machine->status != NMGR_STATUS_UNKNOWN) {
        ModuleTrace(612, 0, TRACE_VERBOSE, "Already have details");
        return sendCurrentDetails(source.p, name, 1, machine->status) ? 1 : 0;
    }
    ModuleTrace(613, 0, TRACE_NORMAL, "Try to connect to machine %s which is in state %ld",
                machine->name.c_str(), long(machine->state));
    if (source.p != nullptr && (machine->state != NMGR_STATE_DISCONNECTED || NmgrOpenConnection(machine))) {
        auto pending = std::make_unique<NmgrPendingDetailsT>();
        pending->requester = source.p;
        source.p = nullptr;
        pending->machine = machine->name;
        gNmgr.pendingDetails.push_back(std::move(pending));
        return 1;
    }
    return sendCurrentDetails(source.p, name, 0, machine->status) ? 1 : 0;
}

/* NmgrAnswerPendingDetails - the waiting current-details requests for the machine */
int32_t NmgrAnswerPendingDetails(NmgrMachineT* machine, int32_t success, int32_t status) {
    if (machine == nullptr)
        return 0;
    for (auto it = gNmgr.pendingDetails.begin(); it != gNmgr.pendingDetails.end();) {
        ModuleTrace(614, 0, TRACE_VERBOSE, "In Inform on connect, comparing %s to %s", (*it)->machine.c_str(),
                    machine->name.c_str());
        if (strcasecmp((*it)->machine.c_str(), machine->name.c_str()) != 0) {
            ++it;
            continue;
        }
        sendCurrentDetails((*it)->requester, machine->name.c_str(), success, status);
        it = gNmgr.pendingDetails.erase(it);
    }
    return 1;
}

} /* extern "C" */
