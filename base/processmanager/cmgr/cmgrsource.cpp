/*
 * NAME
 *      cmgrsource - who a packet read on a process's connection is from
 *
 * SYNOPSIS
 *      int32_t CmgrFilterPacket(MsgChannelO* channel, MsgPacketO** packet);
 *
 * DESCRIPTION
 *      Every "only from the local process manager" check of the system reads the source of
 *      the packet head, and the head is written by the sender. CmgrFilterPacket sees each
 *      packet as it is read on a connection, knowing the connection, before it is queued; it
 *      leaves the head, mends it, or drops the packet:
 *
 *      CASE                                              OUTCOME
 *      registration (MSG_IPC_CONNECT_MSG), unregistered  kept: the registration itself
 *      registration on the network manager's connection  dropped unless its own (1:3)
 *      a message-layer failure notice (types 3 to 6)     dropped: only this process's own
 *                                                        message layer makes them
 *      channel traffic (negative routing word)           dropped: a channel carries it
 *                                                        directly, never a connection
 *      any other packet of an unregistered connection    dropped
 *      the network manager's connection (id 3)           kept as it is: it hands in the
 *                                                        packets of other machines' processes
 *      source 1:<registered id>                          kept as it is
 *      source 1:0 on a connection registered under N     the source becomes 1:N (a process
 *                                                        adopted a moment ago)
 *      any other source                                  dropped
 *
 *      The connection's identity is read from the registry when the packet is read. That
 *      is the identity the packet is routed under: the core reads a connection again only
 *      when the receive queue is empty, so every packet that came before on the same
 *      connection, its registration among them, has been acted on by then.
 *
 * DIAGNOSTICS
 *      Every dropped packet is traced at ALWAYS with its type, the connection's process id
 *      and the source it named.
 */
#include "core/msgchannel.h"
#include "core/msgpacket.h"
#include "messages/msgtypes.h"
#include "hv/bytes.h"
#include "cmgr.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("CMGR")

namespace {

bool failureType(int32_t type) {
    return type >= MSG_LOST_RECEIVE_QUEUE_MSG && type <= MSG_UNEXPECTED_SEND_ERROR_MSG;
}

/* drop - the packet goes no further; 0 for the core, which queues nothing */
int32_t drop(MsgPacketO** packet, const char* why, int32_t processId) {
    char name[80];
    ModuleTrace(110, 0, TRACE_ALWAYS,
                "%s from the connection of process %ld names %ld:%ld as its source, dropped: %s",
                MsgNameWithBuffer(CmgrWord(*packet, MSG_PACKET_TYPE_OFFSET), name, int32_t(sizeof name)),
                long(processId), long(CmgrWord(*packet, MSG_PACKET_SOURCE_OFFSET)),
                long(CmgrWord(*packet, MSG_PACKET_SOURCE_OFFSET + 4)), why);
    ObjRelease(packet);
    return 0;
}

} // namespace

/* CmgrFilterPacket - the sender of a packet is the process registered on its connection */
int32_t CmgrFilterPacket(MsgChannelO* channel, MsgPacketO** packet) {
    if (channel == nullptr || packet == nullptr || *packet == nullptr)
        return 1;
    const int32_t type = CmgrWord(*packet, MSG_PACKET_TYPE_OFFSET);
    const int32_t machine = CmgrWord(*packet, MSG_PACKET_SOURCE_OFFSET);
    const int32_t process = CmgrWord(*packet, MSG_PACKET_SOURCE_OFFSET + 4);
    int32_t id = -1;
    const bool registered = CmgrIdOfChannel(channel->channelId, &id);
    if (type == MSG_IPC_CONNECT_MSG && !registered)
        return 1;
    if (type == MSG_IPC_CONNECT_MSG && id == MSG_NETMGR_PROCESS_ID &&
        !(machine == MSG_MACHINE_ID_LOCAL && process == MSG_NETMGR_PROCESS_ID))
        return drop(packet, "a registration is never relayed", id);
    if (failureType(type))
        return drop(packet, "a failure notice of the message layer comes only from within", id);
    if (CmgrWord(*packet, MSG_PACKET_ROUTING_OFFSET) < 0)
        return drop(packet, "channel traffic never passes through a connection", id);
    if (!registered)
        return drop(packet, "the connection has not registered", id);
    if (id == MSG_NETMGR_PROCESS_ID)
        return 1;
    if (machine == MSG_MACHINE_ID_LOCAL && process == id)
        return 1;
    if (machine == MSG_MACHINE_ID_LOCAL && process == 0) {
        hv::PutLe32(static_cast<unsigned char*>((*packet)->data.data) + MSG_PACKET_SOURCE_OFFSET + 4,
                    uint32_t(id));
        return 1;
    }
    return drop(packet, "a process speaks only for itself", id);
}
