/*
 * NAME
 *      nmgrdata - reliable, ordered transfer of messages in DATA packets over UDP
 *
 * SYNOPSIS
 *      int32_t NmgrSendMessage(MsgPacketO* packet);
 *      int32_t NmgrInsertMessage(NmgrMessageT* record, NmgrMachineT* machine);
 *      int32_t NmgrCollectUdpMessages(void);
 *      int32_t NmgrCheckForHole(NmgrMachineT* machine, int32_t sequence);
 *      int32_t NmgrRunProbes(NmgrMachineT* machine);
 *      int32_t NmgrSendNextUnsent(NmgrMachineT* machine);
 *
 * DESCRIPTION
 *      Each connection numbers its DATA packets from 0. The receiver keeps what arrives in
 *      sequence order, delivers from the head while there is no gap, acknowledges
 *      cumulatively (h4 = the next sequence it expects) once its input is drained, and asks
 *      for a gap with one DATA NAK, repeated every NAK offset while the gap stays. The
 *      sender keeps every packet until it is acknowledged, and repairs losses from NAKs
 *      and from its retry probe. Sequence numbers are compared by signed 32-bit
 *      difference, so they may wrap.
 *
 *      What a connection puts in flight is bounded by what the peer's datagram socket can
 *      hold: frame bytes sent and not yet acknowledged, each frame counted with what a
 *      datagram costs a receive buffer beyond its bytes, stay within the send window ("Udp
 *      Buffer Size", which both ends configure alike), so a burst never overruns the
 *      peer's receive buffer and waits on the repair timers; a connection with nothing in
 *      flight may always send one frame. The receiver acknowledges without waiting for the
 *      end of the burst once half a window has come in since its last DATA ACK, so the
 *      sender's window reopens while the rest is still on its way. Neither changes a frame:
 *      only when frames go.
 *
 *      A message longer than one fragment arrives as a first fragment whose h5 announces
 *      the body length, then as many fragments as that length needs. Reassembly never
 *      trusts the announcement: a negative length, one above NMGR_MAX_MESSAGE, a first
 *      fragment longer than it announced, or a fragment carrying more than is still
 *      expected discards the message. A message refused for its announced size has its
 *      remaining fragments skipped by length, so no piece of it reaches a local process.
 *      The message's block grows as its fragments arrive, never for the announcement; one
 *      that cannot grow is refused the same way.
 */
#include <string.h>

#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/net.h"
#include "core/timeout.h"

#include "nmgr.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("NMGR")

namespace {

/* difference - how far a comes after b in sequence order (signed 32-bit difference) */
inline int32_t difference(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) - uint32_t(b));
}

void setFromNow(TimeTimeoutO** slot, const TimeOffsetO* offset) {
    NmgrSetFromNow(NmgrTimeout(slot), offset);
}

bool expired(TimeTimeoutO* timeout) {
    return timeout != nullptr && NmgrExpired(timeout);
}

void wantUdpWrite() {
    if (gNmgr.udpSocket >= 0)
        MsgAddWriteSelect(gNmgr.udpSocket);
    gNmgr.udpWriteWanted = true;
}

/* queueData - one DATA packet takes the machine's next sequence number and joins the queue */
void queueData(NmgrMachineT* machine, NmgrMessageT&& record) {
    record.instance = machine->instance;
    record.sequence = machine->nextSend;
    machine->nextSend = int32_t(uint32_t(machine->nextSend) + 1);
    record.acknowledgement = machine->nextExpected;
    record.packetType = NMGR_PACKET_DATA;
    NmgrWriteHeader(&record);
    bool connected = machine->state == NMGR_STATE_CONNECTED;
    if (machine->output.empty()) {
        setFromNow(&machine->connectionTimeout, gNmgr.connectOffset);
        if (connected)
            TimeSetTimeoutImmediate(NmgrTimeout(&machine->retryTimeout));
    }
    machine->output.push_back(std::move(record));
    if (machine->nextUnsent == machine->output.end()) {
        machine->nextUnsent = std::prev(machine->output.end());
        if (connected && NmgrWindowOpen(machine))
            wantUdpWrite();
    }
}

/* frameBytes - what a frame occupies of the window, and of the peer's receive buffer */
inline int32_t frameBytes(const NmgrMessageT& record) {
    return int32_t(record.block.size()) + NMGR_DATAGRAM_OVERHEAD;
}

/* sendAck - a DATA ACK for everything delivered; the count since the last one restarts */
bool sendAck(NmgrMachineT* machine) {
    if (!NmgrSendControl(machine, NMGR_PACKET_DATA_ACK, &machine->contact))
        return false;
    machine->unacknowledged = 0;
    return true;
}

/* sendNak - asks for n packets from the next expected one; a NAK has no payload at all */
int32_t sendNak(NmgrMachineT* machine, int32_t n) {
    if (!machine->hasContact) {
        ModuleTrace(201, 0, TRACE_VERBOSE, "No contact address for '%s'", machine->name.c_str());
        return 0;
    }
    NmgrMessageT nak;
    nak.instance = machine->instance;
    nak.sequence = machine->nextSend;
    nak.acknowledgement = machine->nextExpected;
    nak.count = n;
    nak.packetType = NMGR_PACKET_DATA_NAK;
    nak.block.assign(size_t(NMGR_FRAME_HEAD), 0);
    return NmgrWriteHeader(&nak) && NmgrSendUdpPacket(&nak, &machine->contact);
}

/* endReassembly - forgets the message being put together (and any skipping) */
void endReassembly(NmgrMachineT* machine) {
    machine->reassembling = false;
    machine->reassembly.reset();
    machine->reassemblyAt = 0;
    machine->reassemblyLeft = 0;
}

/* continueReassembly - the next fragment of the message being put together */
void continueReassembly(NmgrMachineT* machine, NmgrMessageT& record) {
    int32_t payload = NmgrPayloadLength(&record);
    if (payload > machine->reassemblyLeft) {
        ModuleTrace(202, 1, TRACE_NORMAL,
                    "Fragment of %ld bytes from %s overruns the message (%ld expected): dropped",
                    long(payload), machine->name.c_str(), long(machine->reassemblyLeft));
        endReassembly(machine);
        return;
    }
    if (machine->reassembly != nullptr) {
        std::vector<uint8_t>& block = machine->reassembly->block;
        const uint8_t* bytes = record.block.data() + NMGR_FRAME_HEAD;
        try {
            block.insert(block.end(), bytes, bytes + payload);
        } catch (const std::bad_alloc&) {
            /* Refused like a length beyond the maximum: the rest of it is skipped. */
            ModuleTrace(231, 1, TRACE_ALWAYS, "No memory for a %ld byte message from %s: dropped",
                        long(int64_t(block.size()) + machine->reassemblyLeft), machine->name.c_str());
            machine->reassembly.reset();
            machine->reassemblyAt = 0;
        }
        if (machine->reassembly != nullptr)
            machine->reassemblyAt = block.size();
    }
    machine->reassemblyLeft -= payload;
    if (machine->reassemblyLeft > 0)
        return;
    std::unique_ptr<NmgrMessageT> whole = std::move(machine->reassembly);
    endReassembly(machine);
    if (whole != nullptr)
        NmgrDeliverRecord(whole.get(), machine);
}

/* startReassembly - a first fragment: room for the whole message, checked before it is made */
void startReassembly(NmgrMachineT* machine, NmgrMessageT& record) {
    int64_t total = int64_t(record.count) + NMGR_FRAME_HEAD;
    int64_t have = int64_t(record.block.size());
    if (record.count < 0 || have > total) {
        ModuleTrace(203, 1, TRACE_NORMAL,
                    "Invalid message length %ld in a %ld byte first fragment from %s: dropped",
                    long(record.count), long(have), machine->name.c_str());
        return;
    }
    machine->reassembling = true;
    if (record.count > NMGR_MAX_MESSAGE) {
        /* Skip the rest of the message by its announced length, delivering none of it. */
        ModuleTrace(204, 1, TRACE_NORMAL, "Message of %ld bytes from %s exceeds %ld: dropped",
                    long(record.count), machine->name.c_str(), long(NMGR_MAX_MESSAGE));
        machine->reassemblyLeft = int32_t(std::min<int64_t>(total - have, INT32_MAX));
        if (machine->reassemblyLeft == 0)
            endReassembly(machine);
        return;
    }
    /* The block grows as fragments come: the announcement alone commits no memory. */
    auto first = std::make_unique<NmgrMessageT>(std::move(record));
    machine->reassemblyAt = size_t(have);
    machine->reassemblyLeft = int32_t(total - have);
    machine->reassembly = std::move(first);
    if (machine->reassemblyLeft == 0) {
        std::unique_ptr<NmgrMessageT> whole = std::move(machine->reassembly);
        endReassembly(machine);
        NmgrDeliverRecord(whole.get(), machine);
    }
}

/* deliver - one DATA packet in sequence order */
void deliver(NmgrMachineT* machine, NmgrMessageT& record) {
    if (machine->reassembling)
        continueReassembly(machine, record);
    else if (record.count != 0)
        startReassembly(machine, record);
    else
        NmgrDeliverRecord(&record, machine);
}

/* insertData - a DATA packet into the input queue in sequence order, duplicates dropped */
void insertData(NmgrMessageT* record, NmgrMachineT* machine) {
    machine->unacknowledged += frameBytes(*record);
    if (difference(record->sequence, machine->nextExpected) < 0) {
        machine->ackOwed = true;
        return;
    }
    auto& input = machine->input;
    if (input.empty()) {
        ModuleTrace(205, 0, TRACE_LIBVERBOSE, "Add Message to end of empty Input List");
        input.push_back(std::move(*record));
        return;
    }
    if (difference(record->sequence, input.back().sequence) > 0) {
        ModuleTrace(206, 0, TRACE_LIBVERBOSE, "Add Message to end of Input List");
        input.push_back(std::move(*record));
        return;
    }
    ModuleTrace(207, 0, TRACE_LIBVERBOSE, "Insert Message to into Input List");
    for (auto at = input.begin(); at != input.end(); ++at) {
        int32_t d = difference(record->sequence, at->sequence);
        if (d == 0) {
            ModuleTrace(208, 0, TRACE_VERBOSE, "Duplicate packet %lu drop it",
                        static_cast<unsigned long>(uint32_t(record->sequence)));
            machine->ackOwed = true;
            return;
        }
        if (d < 0) {
            ModuleTrace(209, 0, TRACE_VERBOSE, "Missing packet %lu insert it before %lu",
                        static_cast<unsigned long>(uint32_t(record->sequence)),
                        static_cast<unsigned long>(uint32_t(at->sequence)));
            input.insert(at, std::move(*record));
            return;
        }
    }
}

/* resend - the packets a NAK asks for, from the head of the output queue */
void resend(NmgrMessageT* nak, NmgrMachineT* machine) {
    ModuleTrace(210, 0, TRACE_VERBOSE, "%lu packets Naked", static_cast<unsigned long>(uint32_t(nak->count)));
    if (machine->output.empty()) {
        ModuleTrace(211, 0, TRACE_VERBOSE, "NAK request List was empty - about to fail");
        return;
    }
    if (!machine->hasContact) {
        ModuleTrace(212, 0, TRACE_VERBOSE, "No contact address for '%s'", machine->name.c_str());
        return;
    }
    if (nak->acknowledgement != machine->output.front().sequence || nak->count == 0) {
        ModuleTrace(213, 1, TRACE_NORMAL, "Unexpected sequence number error in NAK request");
        return;
    }
    int32_t left = nak->count;
    for (auto at = machine->output.begin(); at != machine->output.end() && left > 0; ++at, --left) {
        ModuleTrace(214, 0, TRACE_VERBOSE, "Resend missing packet %lu",
                    static_cast<unsigned long>(uint32_t(at->sequence)));
        if (!NmgrSendUdpPacket(&*at, &machine->contact))
            return;
    }
}

} // namespace

/* NmgrSendMessage - carries one MSG_PACKET to the machine its head names */
int32_t NmgrSendMessage(MsgPacketO* packet) {
    if (packet == nullptr || packet->data.data == nullptr || packet->data.size < MSG_PACKET_MIN_SIZE)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(packet->data.data);
    int32_t destination = int32_t(hv::GetLe32(bytes + MSG_PACKET_DESTINATION_OFFSET));
    NmgrMachineT* machine = NmgrFindById(destination);
    if (machine == nullptr) {
        ModuleTrace(215, 1, TRACE_NORMAL, "No machine with id %ld: message dropped", long(destination));
        return 0;
    }
    /* An alias of this machine, or this machine itself, is served here: the packet goes
     * back to the communications manager as a local one, routed to its process (with the
     * routing word left at 3 it would only come back here). */
    if (machine == gNmgr.local || NmgrMachineIsLoopback(machine)) {
        ModuleTrace(216, 0, TRACE_VERBOSE, "Local machine alias, sending as local message");
        MsgPacketO* local = nullptr;
        if (!ObjDuplicateObject(&local, packet, 0) || local == nullptr)
            return 0;
        auto* head = static_cast<uint8_t*>(local->data.data);
        hv::PutLe32(head + MSG_PACKET_DESTINATION_OFFSET, MSG_MACHINE_ID_LOCAL);
        hv::PutLe32(head + MSG_PACKET_ROUTING_OFFSET,
                    int32_t(hv::GetLe32(head + NMGR_DESTINATION_PROCESS_AT)));
        return NmgrSendToCmgr(&local);
    }
    if (machine->state == NMGR_STATE_DISCONNECTED)
        NmgrOpenConnection(machine);
    if (machine->state == NMGR_STATE_DISCONNECTED) {
        ModuleTrace(217, 0, TRACE_NORMAL, "Failed to connect to remote machine, return the message");
        NmgrReturnPacketUnreachable(packet);
        return 0;
    }
    std::vector<NmgrMessageT> pieces;
    if (!NmgrSplitPacket(&pieces, packet, machine->fragmentSize))
        return 0;
    if (NmgrTracing(TRACE_VERBOSE)) {
        char name[64];
        ModuleTrace(218, 0, TRACE_VERBOSE, "Send message %s from %ld:%ld to %ld:%ld in %ld fragments",
                    MsgNameWithBuffer(int32_t(hv::GetLe32(bytes + MSG_PACKET_TYPE_OFFSET)), name,
                                      int32_t(sizeof name)),
                    long(int32_t(hv::GetLe32(bytes + MSG_PACKET_SOURCE_OFFSET))),
                    long(int32_t(hv::GetLe32(bytes + NMGR_SOURCE_PROCESS_AT))), long(destination),
                    long(int32_t(hv::GetLe32(bytes + NMGR_DESTINATION_PROCESS_AT))), long(pieces.size()));
    }
    for (NmgrMessageT& piece : pieces)
        queueData(machine, std::move(piece));
    ModuleTrace(219, 0, TRACE_VERBOSE, "NmgrSendMessage: seq %ld, %ld messages waiting",
                long(machine->nextSend), long(machine->output.size()));
    return 1;
}

/* NmgrInsertMessage - a packet of the current connection: acknowledgement, NAK or DATA */
int32_t NmgrInsertMessage(NmgrMessageT* record, NmgrMachineT* machine) {
    if (record == nullptr || machine == nullptr)
        return 0;
    char type[16] = "";
    if (NmgrTracing(TRACE_VERBOSE))
        NmgrPacketTypeName(record->packetType, type);
    ModuleTrace(220, 0, TRACE_LIBVERBOSE, "In state connected got msg %s", type);
    if (record->instance != machine->peerInstance) {
        ModuleTrace(221, 0, TRACE_VERBOSE, "Ignored %s from '%s': instance %ld is not %ld", type,
                    machine->name.c_str(), long(record->instance), long(machine->peerInstance));
        return 0;
    }
    machine->activity = true;
    if (difference(record->sequence, machine->highestSeen) >= 1)
        machine->highestSeen = record->sequence;
    auto& output = machine->output;
    while (!output.empty() && difference(output.front().sequence, record->acknowledgement) < 0) {
        ModuleTrace(222, 0, TRACE_LIBVERBOSE, "Discard Seq %lu",
                    static_cast<unsigned long>(uint32_t(output.front().sequence)));
        if (machine->nextUnsent == output.begin()) {
            ModuleTrace(223, 0, TRACE_VERBOSE, "A packet that has not been sent has been ACKed");
            ++machine->nextUnsent;
        } else {
            machine->inFlight = std::max(0, machine->inFlight - frameBytes(output.front()));
        }
        output.pop_front();
    }
    if (output.empty())
        TimeSetTimeoutNever(NmgrTimeout(&machine->retryTimeout));
    switch (record->packetType) {
    case NMGR_PACKET_DATA_NAK:
        resend(record, machine);
        break;
    case NMGR_PACKET_DATA:
        insertData(record, machine);
        break;
    default:
        break;
    }
    return 1;
}

/* NmgrCollectUdpMessages - in-order delivery from every machine, then ACKs and NAKs */
int32_t NmgrCollectUdpMessages(void) {
    /* A machine the walks leave out has nothing received, owed or missing. */
    std::vector<NmgrMachineT*> walked = NmgrWalkedMachines();
    for (NmgrMachineT* machine : walked)
        machine->done = false;
    bool delivered = true;
    while (delivered) {
        delivered = false;
        for (NmgrMachineT* machine : walked) {
            if (machine->done)
                continue;
            if (!machine->input.empty()) {
                if (NmgrCheckForHole(machine, machine->input.front().sequence)) {
                    machine->done = true;
                    continue;
                }
                NmgrMessageT record = std::move(machine->input.front());
                machine->input.pop_front();
                deliver(machine, record);
                machine->nextExpected = int32_t(uint32_t(machine->nextExpected) + 1);
                machine->ackOwed = true;
                delivered = true;
                continue;
            }
            machine->done = true;
            if (NmgrCheckForHole(machine, machine->highestSeen) || !machine->ackOwed)
                continue;
            ModuleTrace(224, 0, TRACE_VERBOSE, "Send an Ack to %s", machine->name.c_str());
            if (!machine->hasContact)
                ModuleTrace(225, 0, TRACE_VERBOSE, "No contact address for '%s'", machine->name.c_str());
            else if (sendAck(machine))
                machine->ackOwed = false;
        }
    }
    for (NmgrMachineT* machine : walked)
        NmgrSettleMachine(machine);
    ModuleTrace(226, 0, TRACE_LIBVERBOSE, "Have read all available packets");
    return 1;
}

/* NmgrCheckForHole - whether the sequence lies beyond a gap; asks for the gap when due */
int32_t NmgrCheckForHole(NmgrMachineT* machine, int32_t sequence) {
    if (machine == nullptr)
        return 0;
    bool gap = difference(sequence, machine->nextExpected) > 0;
    if (!((!machine->nakOutstanding && gap) || expired(machine->nakTimeout)))
        return gap;
    if (difference(machine->lastMissing, sequence) < 0)
        machine->lastMissing = int32_t(uint32_t(sequence) - 1);
    int32_t n = difference(machine->lastMissing, machine->nextExpected) + 1;
    if (n <= 0) {
        ModuleTrace(227, 0, TRACE_VERBOSE, "Filled in hole");
        TimeSetTimeoutNever(NmgrTimeout(&machine->nakTimeout));
        machine->nakOutstanding = false;
        return gap;
    }
    ModuleTrace(228, 0, TRACE_VERBOSE, "Filling a %ld packet hole %lu - %lu", long(n),
                static_cast<unsigned long>(uint32_t(machine->nextExpected)),
                static_cast<unsigned long>(uint32_t(machine->lastMissing)));
    sendNak(machine, n);
    machine->nakOutstanding = true;
    setFromNow(&machine->nakTimeout, gNmgr.nakOffset);
    return gap;
}

/* NmgrRunProbes - the retry probe and the keep-alive, when their time has come */
int32_t NmgrRunProbes(NmgrMachineT* machine) {
    if (machine == nullptr || !machine->hasContact)
        return 0;
    if (expired(machine->retryTimeout)) {
        bool sent;
        if (machine->nextUnsent != machine->output.end())
            sent = NmgrSendUdpPacket(&*machine->nextUnsent, &machine->contact);
        else if (machine->output.empty())
            sent = sendAck(machine);
        else
            sent = NmgrSendUdpPacket(&machine->output.back(), &machine->contact);
        if (sent) {
            ModuleTrace(229, 0, TRACE_VERBOSE, "Reset RetryTimeout having sent an ACK");
            setFromNow(&machine->retryTimeout, gNmgr.retryOffset);
        }
    }
    if (expired(machine->keepAliveTimeout) && sendAck(machine)) {
        ModuleTrace(230, 0, TRACE_VERBOSE, "Reset KeepAliveTimeout having sent one");
        setFromNow(&machine->keepAliveTimeout, gNmgr.keepAliveOffset);
    }
    return 1;
}

/* NmgrSendNextUnsent - the packet at the next-unsent pointer, when the window has room for
 * it; true when another follows that may go too */
int32_t NmgrSendNextUnsent(NmgrMachineT* machine) {
    if (machine == nullptr || machine->state != NMGR_STATE_CONNECTED || !machine->hasContact ||
        !NmgrWindowOpen(machine))
        return 0;
    if (!NmgrSendUdpPacket(&*machine->nextUnsent, &machine->contact))
        return 0;
    machine->inFlight += frameBytes(*machine->nextUnsent);
    ++machine->nextUnsent;
    return NmgrWindowOpen(machine);
}

/* NmgrWindowOpen - the next unsent packet fits in what the peer can still hold */
int32_t NmgrWindowOpen(const NmgrMachineT* machine) {
    if (machine == nullptr || machine->nextUnsent == machine->output.end())
        return 0;
    return machine->inFlight <= 0 ||
           int64_t(machine->inFlight) + frameBytes(*machine->nextUnsent) <= int64_t(gNmgr.sendWindow);
}

/* NmgrAckDue - a machine's sender is half a window ahead of our last DATA ACK */
int32_t NmgrAckDue(void) {
    for (const auto& [serial, machine] : gNmgr.busy)
        if (int64_t(machine->unacknowledged) * 2 >= int64_t(gNmgr.sendWindow))
            return 1;
    return 0;
}

/* NmgrRecountInFlight - the bytes of the packets before the next-unsent pointer */
void NmgrRecountInFlight(NmgrMachineT* machine) {
    if (machine == nullptr)
        return;
    int64_t bytes = 0;
    for (auto at = machine->output.begin(); at != machine->nextUnsent && at != machine->output.end(); ++at)
        bytes += frameBytes(*at);
    machine->inFlight = int32_t(std::min<int64_t>(bytes, INT32_MAX));
}
