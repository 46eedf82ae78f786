/*
 * NAME
 *      cmgrregistry - the process map, the adopt list and the registration of processes
 *
 * SYNOPSIS
 *      int32_t CmgrRegister(MsgPacketO* packet, bool adoptOk, bool startOfDay);
 *      void CmgrAdopt(MsgPacketO* packet);
 *      bool CmgrChannelDown(int32_t channelId);
 *      CmgrProcessT* CmgrFind(int32_t processId);
 *
 * DESCRIPTION
 *      A process registers with MSG_IPC_CONNECT_MSG {connection kind, process id, real pid
 *      or thread id} on the connection it opened; the core rewrites the destination of that
 *      packet to the channel it came on, which is how the registration finds its channel.
 *      A non-zero id goes into the process map and replaces an earlier registration of the
 *      id; id 0 waits in the adopt list until the process manager names the id with
 *      PMGR_REGISTER_PROCESS_MSG {b, process id, real pid, thread context}.
 *
 *      A well-known id (1 to 99) names a single daemon that others trust with their
 *      messages and, for the network manager (3), with relaying the packets of other
 *      machines. The process manager started the newcomer ("vouched") when its handle table
 *      records that real pid under that id (or, while the spawn has not yet recorded it, the
 *      pid is the process manager's child) and the pid really holds the socket of the new
 *      connection. A vouched registration always takes the id. An unvouched one is refused,
 *      and its connection closed, when the id is the process manager's to give: its handle
 *      table holds the id, or a vouched process held it before in this communications
 *      manager's life (so a stray cannot take a dead daemon's id before its restart comes
 *      in); and also while a live connection (not down, its process still there) holds it.
 *      An id the process manager never gave is otherwise free to a local process of the
 *      daemons' user, until the process manager starts its own daemon under it.
 *
 *      When a registered connection goes down, the process manager is told with
 *      CMGR_DROPPED_CHANNEL_MSG from the lost process's address, queued into this process's
 *      own receive queue and so routed like any other packet. Losing the process manager's
 *      own connection ends the communications manager (the caller's decision).
 *
 * DIAGNOSTICS
 *      Malformed registrations and refused take-overs are traced at ALWAYS and close the
 *      connection.
 */
#include <errno.h>
#include <signal.h>

#include <algorithm>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "messages/msgtypes.h"
#include "cmgr.h"
#include "hv/tracemodule.h"
#include "messages/pmgr.h"

HV_TRACE_MODULE("CMGR")

namespace {

std::map<int32_t, CmgrProcessT> gMap; /* process id -> registered connection */
std::list<CmgrProcessT> gAdopt;       /* connections awaiting their id, oldest first */
std::set<int32_t> gGiven;             /* well-known ids the process manager gave, for good */

void release(CmgrProcessT& record) {
    ObjRelease(&record.channel);
}

int32_t channelIdOf(const CmgrProcessT& record) {
    return record.channel != nullptr ? record.channel->channelId : 0;
}

/* live - the registration still stands for a running process */
bool live(const CmgrProcessT& record) {
    if (record.channel == nullptr || MsgChannelIsDown(record.channel))
        return false;
    return record.realPid <= 0 || kill(pid_t(record.realPid), 0) == 0 || errno == EPERM;
}

/* vouched - the process manager started the process behind this connection under this id */
bool vouched(int32_t processId, int32_t realPid, int32_t channelId) {
    CmgrPeerT peer{};
    const CmgrProcessT* manager = CmgrFind(MSG_PROCMGR_PROCESS_ID);
    int32_t managerPid = manager != nullptr ? manager->realPid : 0;
    return CmgrPeerOfChannel(channelId, &peer) &&
           CmgrStartedByProcessManager(processId, realPid, managerPid) &&
           CmgrPidHoldsSocket(realPid, peer.inode);
}

/* given - the well-known id is the process manager's to give */
bool given(int32_t processId) {
    return gGiven.count(processId) != 0 || CmgrIdInProcessTable(processId);
}

/* refuse - the registration is traced and its connection closed */
int32_t refuse(MsgChannelO* channel) {
    CmgrCloseChannel(channel);
    ObjRelease(&channel);
    return 0;
}

/* forgetChannel - a channel that carries no registration any more leaves map and list */
void forgetChannel(int32_t channelId) {
    for (auto it = gMap.begin(); it != gMap.end();)
        if (channelIdOf(it->second) == channelId) {
            release(it->second);
            it = gMap.erase(it);
        } else {
            ++it;
        }
    for (auto it = gAdopt.begin(); it != gAdopt.end();)
        if (channelIdOf(*it) == channelId) {
            release(*it);
            it = gAdopt.erase(it);
        } else {
            ++it;
        }
}

/* toMap - a record under its id, replacing an earlier one */
void toMap(CmgrProcessT record) {
    auto found = gMap.find(record.processId);
    if (found != gMap.end()) {
        release(found->second);
        found->second = record;
    } else {
        gMap.emplace(record.processId, record);
    }
}

/* queueDropped - CMGR_DROPPED_CHANNEL_MSG from the lost process to the process manager */
void queueDropped(int32_t processId) {
    MsgAddressO* from = nullptr;
    MsgPacketO* packet = nullptr;
    if (MsgCreateAddress(&from, MsgGetMachineName(MsgLocalAddress()), processId) &&
        MsgCreatePacket(&packet, MsgProcMgrAddress(), from, CMGR_DROPPED_CHANNEL_MSG, nullptr))
        MsgReceivePushPacket(&packet);
    ObjRelease(&packet);
    ObjRelease(&from);
}

} // namespace

bool CmgrRegistryCreate() {
    gMap.clear();
    gAdopt.clear();
    gGiven.clear();
    return true;
}

void CmgrRegistryRelease() {
    for (auto& [id, record] : gMap)
        release(record);
    for (auto& record : gAdopt)
        release(record);
    gMap.clear();
    gAdopt.clear();
}

CmgrProcessT* CmgrFind(int32_t processId) {
    auto found = gMap.find(processId);
    return found != gMap.end() ? &found->second : nullptr;
}

int32_t CmgrRegisteredCount() {
    return int32_t(gMap.size());
}

bool CmgrIdOfChannel(int32_t channelId, int32_t* processId) {
    for (auto& [id, record] : gMap)
        if (channelIdOf(record) == channelId) {
            *processId = id;
            return true;
        }
    for (auto& record : gAdopt)
        if (channelIdOf(record) == channelId) {
            *processId = 0;
            return true;
        }
    return false;
}

void CmgrAllRegistered(void (*visit)(CmgrProcessT* process, void* argument), void* argument) {
    std::vector<int32_t> ids;
    for (auto& [id, record] : gMap)
        ids.push_back(id);
    for (int32_t id : ids)
        if (CmgrProcessT* record = CmgrFind(id))
            visit(record, argument);
}

/* CmgrChannelFromPacket - the channel named by the rewritten destination of the packet */
MsgChannelO* CmgrChannelFromPacket(MsgPacketO* packet) {
    if (CmgrWord(packet, MSG_PACKET_DESTINATION_OFFSET) != MSG_MACHINE_ID_CHANNEL)
        return nullptr;
    MsgAddressO* address = nullptr;
    MsgChannelO* channel = nullptr;
    if (MsgAddressFromPacketAddress(&address, static_cast<const unsigned char*>(packet->data.data) +
                                                  MSG_PACKET_DESTINATION_OFFSET))
        MsgGetChannel(&channel, address);
    ObjRelease(&address);
    return channel;
}

/* CmgrCloseChannel - brings the connection down at once and takes it out of the core's map */
void CmgrCloseChannel(MsgChannelO* channel) {
    if (channel == nullptr)
        return;
    int32_t id = channel->channelId;
    MsgAddressO* address = nullptr;
    MsgChannelAddress(&address, channel);
    MsgChannelDown(channel);
    if (address != nullptr)
        MsgChannelClose(&address);
    forgetChannel(id);
    CmgrForgetPeer(id);
}

/* CmgrRegister - MSG_IPC_CONNECT_MSG */
int32_t CmgrRegister(MsgPacketO* packet, bool adoptOk, bool startOfDay) {
    MsgChannelO* channel = CmgrChannelFromPacket(packet);
    if (channel == nullptr) {
        ModuleTrace(30, 0, TRACE_ALWAYS, "Registration without its channel, dropped");
        return 0;
    }
    MsgIpcConnectO* body = nullptr;
    bool valid = MsgObjectFromPacket(&body, packet, MSG_IPC_CONNECT_MAGIC) && body != nullptr &&
                 (body->kind == MSG_IPC_CONNECT_PROCESS || body->kind == MSG_IPC_CONNECT_THREAD) &&
                 body->processId >= 0;
    if (!valid) {
        if (startOfDay)
            ModuleTrace(31, 0, TRACE_ALWAYS, "Invalid IPC_CONNECT object");
        else
            ModuleTrace(32, 0, TRACE_ALWAYS, "Got malformed MSG_IPC_CONNECT_MSG, closing");
        ObjRelease(&body);
        CmgrCloseChannel(channel);
        ObjRelease(&channel);
        return 0;
    }
    CmgrProcessT record{body->kind, body->processId, body->osId, channel};
    ObjRelease(&body);
    if (startOfDay)
        ModuleTrace(33, 0, TRACE_NORMAL, "Id %ld read %ld from %ld:%ld", long(record.processId),
                    long(record.realPid), long(CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET)),
                    long(CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET + 4)));
    if (record.processId == 0) {
        if (!adoptOk) {
            ModuleTrace(34, 0, TRACE_ALWAYS, "Refuse adopted connection until start of day process started");
            CmgrCloseChannel(channel);
            ObjRelease(&channel);
            return 0;
        }
        ModuleTrace(35, 0, TRACE_NORMAL, "Add %ld %ld to adopt list", long(record.kind),
                    long(record.realPid));
        forgetChannel(channel->channelId);
        gAdopt.push_back(record);
        return 1;
    }
    if (record.processId == MSG_COMMMGR_PROCESS_ID) {
        /* Its own id: packets from it would pass as this process's own. */
        ModuleTrace(43, 0, TRACE_ALWAYS,
                    "Refuse registration of process %ld from pid %ld: the id is the communications manager's",
                    long(record.processId), long(record.realPid));
        CmgrCloseChannel(channel);
        ObjRelease(&channel);
        return 0;
    }
    CmgrProcessT* existing = CmgrFind(record.processId);
    bool again = existing != nullptr && existing->channel == channel;
    if (record.processId <= CMGR_LAST_WELL_KNOWN_ID && !again) {
        if (vouched(record.processId, record.realPid, channel->channelId)) {
            gGiven.insert(record.processId);
        } else if (given(record.processId)) {
            ModuleTrace(
                44, 0, TRACE_ALWAYS,
                "Refuse registration of process %ld from pid %ld: the process manager did not start it",
                long(record.processId), long(record.realPid));
            return refuse(channel);
        } else if (existing != nullptr && live(*existing)) {
            ModuleTrace(36, 0, TRACE_ALWAYS,
                        "Refuse registration of process %ld from pid %ld: the id is held by pid %ld",
                        long(record.processId), long(record.realPid), long(existing->realPid));
            return refuse(channel);
        }
    }
    forgetChannel(channel->channelId);
    toMap(record);
    return 1;
}

/* CmgrAdopt - PMGR_REGISTER_PROCESS_MSG: an adopted connection gets its id */
void CmgrAdopt(MsgPacketO* packet) {
    /* Only the process manager names ids. */
    if (CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET) != MSG_MACHINE_ID_LOCAL ||
        CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET + 4) != MSG_PROCMGR_PROCESS_ID) {
        ModuleTrace(37, 0, TRACE_ALWAYS, "PMGR_REGISTER_PROCESS_MSG not from the process manager, dropped");
        return;
    }
    auto* body = static_cast<PmgrRegisterProcessO*>(CmgrBodyOfFormat(packet, PMGR_REGISTER_PROCESS_FORMAT));
    if (body == nullptr)
        return;
    ModuleTrace(38, 0, TRACE_NORMAL, "Register %ld %ld, %ld", long(body->processId), long(body->realPid),
                long(body->threadContext));
    int32_t kind = body->threadContext ? MSG_IPC_CONNECT_THREAD : MSG_IPC_CONNECT_PROCESS;
    for (auto it = gAdopt.begin(); it != gAdopt.end(); ++it) {
        ModuleTrace(39, 0, TRACE_VERBOSE, "compare with %ld %ld", long(it->realPid), long(it->kind));
        if (it->realPid == body->realPid && it->kind == kind && body->processId > 0) {
            ModuleTrace(40, 0, TRACE_NORMAL, "Found adopted process add to map");
            CmgrProcessT record = *it;
            record.processId = body->processId;
            if (record.processId <= CMGR_LAST_WELL_KNOWN_ID)
                gGiven.insert(record.processId);
            gAdopt.erase(it);
            toMap(record);
            break;
        }
    }
    ObjRelease(&body);
}

/* CmgrChannelDown - MSG_CHANNEL_DOWN_MSG: the source names the lost channel */
bool CmgrChannelDown(MsgPacketO* packet) {
    if (CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET) != MSG_MACHINE_ID_CHANNEL)
        return true;
    int32_t channelId = CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET + 4);
    for (auto& [id, record] : gMap) {
        if (channelIdOf(record) != channelId)
            continue;
        if (id == MSG_PROCMGR_PROCESS_ID) {
            ModuleTrace(41, 0, TRACE_ALWAYS, "Lost the connection of the process manager");
            return false;
        }
        ModuleTrace(42, 0, TRACE_NORMAL, "Connection of process %ld dropped", long(id));
        queueDropped(id);
        break;
    }
    MsgAddressO* address = nullptr;
    MsgChannelO* channel = nullptr;
    if (MsgAddressFromPacketAddress(&address, static_cast<const unsigned char*>(packet->data.data) +
                                                  MSG_PACKET_SOURCE_OFFSET))
        MsgGetChannel(&channel, address);
    ObjRelease(&address);
    if (channel != nullptr)
        CmgrCloseChannel(channel);
    forgetChannel(channelId);
    CmgrForgetPeer(channelId);
    ObjRelease(&channel);
    return true;
}
