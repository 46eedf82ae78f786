/*
 * NAME
 *      nmgrpacket - the frame between network managers, the NMGR_MESSAGE record, and UDP
 *
 * SYNOPSIS
 *      const char* NmgrPacketTypeName(int32_t type, char buffer[16]);
 *      int32_t NmgrCreateMessage(NmgrMessageT* out, const NmgrMachineT* machine, int32_t packetType,
 *                                int32_t typeWord, void* body);
 *      int32_t NmgrWriteHeader(NmgrMessageT* record);
 *      int32_t NmgrMessageFromPacket(NmgrMessageT* out, const uint8_t* frame, int32_t length,
 *                                    int32_t sizeCheck);
 *      void*   NmgrMessageBody(const NmgrMessageT* record);
 *      int32_t NmgrSendUdpPacket(NmgrMessageT* record, const NetAddressT* address);
 *      int32_t NmgrReceiveUdpPacket(void);
 *      int32_t NmgrReceiveUdpPackets(void);
 *      int32_t NmgrSplitPacket(std::vector<NmgrMessageT>* out, const MsgPacketO* packet,
 *                              int32_t fragmentSize);
 *      int32_t NmgrDeliverRecord(NmgrMessageT* record, NmgrMachineT* machine);
 *      int32_t NmgrSimulateError(void);
 *      int32_t NmgrSendControl(NmgrMachineT* machine, int32_t packetType, const NetAddressT* address);
 *
 * DESCRIPTION
 *      Every packet between two network managers is one frame, the same bytes whether it
 *      travels as a UDP datagram or on a TCP connection. A record being sent holds its whole
 *      frame in its block; a received record holds 192 bytes of room (where a packet head
 *      is written when a DATA payload is turned back into a MSG_PACKET) followed by the
 *      payload.
 *
 *      A received frame is trusted for nothing: the header must rebuild as a network header
 *      of our shape, name a valid machine, and point its data offset inside the frame; the
 *      body is read only within the payload's own length word.
 *
 * FRAME LAYOUT (integers little-endian)
 *      OFFSET  SIZE          DESCRIPTION
 *      0       4             total frame length, these 4 bytes included
 *      4       up to 188     NMGR_NETWORK_HEADER, serialised (no buffer head):
 *                            h0 0, h1 data offset (192), h2 instance, h3 sequence,
 *                            h4 acknowledgement, h5 count, h6 packet type, h7 source
 *                            process, h8 destination process, h9 message type,
 *                            h10 sender's machine name
 *      ...     rest of 188   filler, cleared, never read
 *      192     length - 192  payload: for DATA bytes 192.. of the carried MSG_PACKET (or a
 *                            fragment of them); for DATA NAK nothing; otherwise a
 *                            serialised buffer: word length (8 + stream), word type (0),
 *                            the body object's stream (the null reference when none)
 *
 * CARRIED PACKET HEAD (written over bytes 0..31 of a delivered record)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     routing word: the destination process
 *      4       4     total length
 *      8       4     source machine id: the sender's id in the local table
 *      12      4     source process (h7)
 *      16      4     destination machine id: 1
 *      20      4     destination process (h8)
 *      24      4     message type (h9)
 *      28      4     0; bytes 32..191 are cleared
 */
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/net.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/procbase.h"
#include "core/sys.h"

#include "nmgr.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("NMGR")

namespace {

constexpr int32_t kWord = 4;               /* a length or type word */
constexpr int32_t kBufferHead = 2 * kWord; /* length word and type word before a body's stream */

/* copyToHeader - the header words of a record, as they go into h2..h9 */
void copyToHeader(NmgrNetworkHeaderO* header, const NmgrMessageT* record) {
    header->dataOffset = NMGR_FRAME_HEAD;
    header->instance = record->instance;
    header->sequence = record->sequence;
    header->acknowledgement = record->acknowledgement;
    header->count = record->count;
    header->packetType = record->packetType;
    header->sourceProcess = record->sourceProcess;
    header->destinationProcess = record->destinationProcess;
    header->messageType = record->messageType;
}

/* newPacket - a MSG_PACKET holding a copy of the bytes */
MsgPacketO* newPacket(const uint8_t* bytes, int32_t length) {
    MsgPacketO* packet = nullptr;
    if (!ObjCreate(&packet, MsgPacketO, MSG_PACKET_MAGIC, MSG_PACKET_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    packet->data.data = MemTryAllocateFromPool(length, MemGetDefaultPoolId());
    if (packet->data.data == nullptr) {
        ObjRelease(&packet);
        return nullptr;
    }
    packet->data.size = length;
    memcpy(packet->data.data, bytes, size_t(length));
    return packet;
}

} // namespace

/* NmgrPayloadLength - the payload bytes a record carries (none for the 8-byte empty block) */
int32_t NmgrPayloadLength(const NmgrMessageT* record) {
    return record->block.size() > NMGR_FRAME_HEAD ? int32_t(record->block.size()) - NMGR_FRAME_HEAD : 0;
}

/* NmgrIsKind - the object's kind and its field format are the ones we read it by */
int32_t NmgrIsKind(const void* object, uint32_t magic, const char* format) {
    uint32_t got = 0;
    if (object == nullptr || !ObjGetMagic(object, &got) || got != magic)
        return 0;
    const char* shape = ObjGetFormat(ObjGetTemplateFromObject(object));
    return shape != nullptr && strcmp(shape, format) == 0;
}

/* NmgrPacketTypeName - the 12-character trace name of a packet type */
const char* NmgrPacketTypeName(int32_t type, char buffer[16]) {
    static const char* const kNames[] = {"OPEN        ", "OPEN ACK    ", "OPEN NAK    ", "DATA        ",
                                         "DATA ACK    ", "DATA NAK    ", "CLOSE       ", "REQUEST INFO",
                                         "INFO        ", "WAKEUP      ", "SECURITY    ", "CLOSED      ",
                                         "BARRED      "};
    if (type >= NMGR_PACKET_OPEN && type <= NMGR_PACKET_BARRED)
        snprintf(buffer, 16, "%s", kNames[type - 1]);
    else
        snprintf(buffer, 16, "<%10d>", int(type));
    return buffer;
}

/* NmgrCreateMessage - a record for a packet to the machine (or to nobody), body serialised */
int32_t NmgrCreateMessage(NmgrMessageT* out, const NmgrMachineT* machine, int32_t packetType,
                          int32_t typeWord, void* body) {
    if (out == nullptr)
        return 0;
    *out = NmgrMessageT{};
    if (machine != nullptr) {
        out->instance = machine->instance;
        out->sequence = machine->nextSend;
        out->acknowledgement = machine->nextExpected;
    }
    out->packetType = packetType;
    out->messageType = typeWord;
    int32_t size = ObjSerializedSize(body);
    if (size < 1 || size > NMGR_MAX_MESSAGE) {
        ModuleTrace(801, 1, TRACE_ALWAYS, "Failed to serialize object");
        return 0;
    }
    out->block.assign(size_t(NMGR_FRAME_HEAD + kBufferHead + size), 0);
    uint8_t* payload = out->block.data() + NMGR_FRAME_HEAD;
    hv::PutLe32(payload, uint32_t(kBufferHead + size));
    hv::PutLe32(payload + kWord, uint32_t(typeWord));
    if (ObjSerializeToMemorySized(body, payload + kBufferHead, size) != size) {
        ModuleTrace(801, 1, TRACE_ALWAYS, "Failed to serialize object");
        out->block.clear();
        return 0;
    }
    return 1;
}

/* NmgrWriteHeader - the record's words and the local name into bytes 0..191 */
int32_t NmgrWriteHeader(NmgrMessageT* record) {
    NmgrNetworkHeaderO* header = gNmgr.header;
    if (record == nullptr || header == nullptr)
        return 0;
    copyToHeader(header, record);
    if (record->block.size() < size_t(NMGR_FRAME_HEAD))
        record->block.resize(NMGR_FRAME_HEAD, 0);
    uint8_t* frame = record->block.data();
    memset(frame + NMGR_HEADER_AT, 0, NMGR_HEADER_ROOM);
    if (ObjSerializeToMemorySized(header, frame + NMGR_HEADER_AT, NMGR_HEADER_ROOM) < 0) {
        ModuleTrace(802, 1, TRACE_ALWAYS, "Failed to serialize network Header into %ld byte buffer",
                    long(NMGR_HEADER_ROOM));
        ProcCleanup(1);
        return 0;
    }
    hv::PutLe32(frame, uint32_t(record->block.size()));
    return 1;
}

/* NmgrMessageFromPacket - parses a received frame into a record; nothing is kept on refusal */
int32_t NmgrMessageFromPacket(NmgrMessageT* out, const uint8_t* frame, int32_t length, int32_t sizeCheck) {
    if (out == nullptr || frame == nullptr || length <= NMGR_HEADER_AT) {
        ModuleTrace(803, 1, TRACE_NORMAL, "Failed to reconstruct network header");
        return 0;
    }
    void* object = nullptr;
    int32_t used = ObjReconstructFromMemorySized(&object, frame + NMGR_HEADER_AT, length - NMGR_HEADER_AT);
    if (used < 0) {
        ModuleTrace(803, 1, TRACE_NORMAL, "Failed to reconstruct network header");
        return 0;
    }
    hv::ScopedObject<void> held{object};
    if (!NmgrIsKind(object, NMGR_NETWORK_HEADER_MAGIC, NMGR_NETWORK_HEADER_FORMAT)) {
        ModuleTrace(804, 1, TRACE_NORMAL, "Not a message object");
        return 0;
    }
    const auto* header = static_cast<const NmgrNetworkHeaderO*>(object);
    if (header->sourceName == nullptr || !SysValidMachineName(header->sourceName)) {
        ModuleTrace(805, 1, TRACE_NORMAL, "Invalid source name");
        return 0;
    }
    int32_t offset = header->dataOffset;
    if (offset < NMGR_HEADER_AT + used) {
        ModuleTrace(806, 1, TRACE_NORMAL, "Invalid data offset, too small");
        return 0;
    }
    /* An offset past the end would make the payload length negative. */
    if (offset > length) {
        ModuleTrace(807, 1, TRACE_NORMAL, "Invalid data offset, beyond the frame (%ld > %ld)", long(offset),
                    long(length));
        return 0;
    }
    int32_t payload = length - offset;
    if (payload == 0) {
        ModuleTrace(808, 0, TRACE_VERBOSE, "Message has no object");
    } else if (sizeCheck) {
        /* The buffer's length word may not announce more than the payload and a frame head. */
        if (payload < kWord || int64_t(int32_t(hv::GetLe32(frame + offset))) - kBufferHead >
                                   int64_t(payload) + (NMGR_FRAME_HEAD - kBufferHead)) {
            ModuleTrace(809, 1, TRACE_NORMAL, "Invalid data offset, too large");
            return 0;
        }
    }
    NmgrMessageT record;
    record.instance = header->instance;
    record.sequence = header->sequence;
    record.acknowledgement = header->acknowledgement;
    record.count = header->count;
    record.packetType = header->packetType;
    record.sourceProcess = header->sourceProcess;
    record.destinationProcess = header->destinationProcess;
    record.messageType = header->messageType;
    record.sourceName = header->sourceName;
    if (payload == 0) {
        record.block.assign(kBufferHead, 0);
    } else {
        record.block.assign(size_t(NMGR_FRAME_HEAD), 0);
        record.block.insert(record.block.end(), frame + offset, frame + length);
    }
    *out = std::move(record);
    return 1;
}

/* NmgrMessageBody - the body object of a received record, read within its own length */
void* NmgrMessageBody(const NmgrMessageT* record) {
    if (record == nullptr)
        return nullptr;
    int32_t payload = NmgrPayloadLength(record);
    if (payload <= kBufferHead)
        return nullptr;
    const uint8_t* at = record->block.data() + NMGR_FRAME_HEAD;
    int32_t length = int32_t(hv::GetLe32(at));
    if (length <= kBufferHead || length > payload)
        return nullptr;
    void* object = nullptr;
    if (ObjReconstructFromMemorySized(&object, at + kBufferHead, length - kBufferHead) < 0)
        return nullptr;
    return object;
}

/* NmgrSimulateError - the configured share of sends and receives is lost on purpose */
int32_t NmgrSimulateError(void) {
    return gNmgr.errorRate > 0 && ((random() >> 8) & 127) < gNmgr.errorRate;
}

/* NmgrSendUdpPacket - the record's frame in one datagram; true only when it all went */
int32_t NmgrSendUdpPacket(NmgrMessageT* record, const NetAddressT* address) {
    if (address == nullptr) {
        ModuleTrace(810, 1, TRACE_NORMAL, "No address to send packet to");
        return 0;
    }
    if (record == nullptr || record->block.empty())
        return 0;
    NetAddressT to = *address;
    if (NetGetIpPort(&to) == 0)
        NetSetIpPort(&to, gNmgr.tcpPort);
    if (NmgrSimulateError()) {
        ModuleTrace(811, 0, TRACE_VERBOSE, "Simulate transmit error");
        return 1;
    }
    int32_t rc;
    do
        rc = NetUdpSend(gNmgr.udpSocket, record->block.data(), int32_t(record->block.size()), &to);
    while (rc == NET_ERROR_INTERRUPTED);
    if (rc != NET_ERROR_NONE) {
        gNmgr.udpWriteWanted = true;
        return 0;
    }
    return 1;
}

/* NmgrReceiveUdpPacket - takes in at most one datagram and hands it on */
int32_t NmgrReceiveUdpPacket(void) {
    static std::vector<uint8_t> buffer(NMGR_MAX_FRAME);
    NetAddressT sender{};
    int32_t count = 0;
    int32_t rc;
    do
        rc = NetUdpReceive(&count, gNmgr.udpSocket, buffer.data(), NMGR_MAX_FRAME, &sender);
    while (rc == NET_ERROR_INTERRUPTED);
    if (rc != NET_ERROR_NONE)
        return 0;
    ModuleTrace(812, 0, TRACE_VERBOSE, "Message from net address %ld:0x%08lx:%ld",
                long(NetGetFamily(&sender)), static_cast<unsigned long>(NetGetIpAddress(&sender)),
                long(NetGetIpPort(&sender)));
    for (const NetAddressT& barred : gNmgr.barred)
        if (NetAddressEqual(&barred, &sender, NET_COMPARE_ADDRESS)) {
            ModuleTrace(813, 0, TRACE_NORMAL, "Rejected message on barred interface");
            return 1;
        }
    NmgrMessageT record;
    if (!NmgrMessageFromPacket(&record, buffer.data(), count, 0)) {
        ModuleTrace(814, 1, TRACE_NORMAL, "Reject invalid packet");
        return 1;
    }
    if (NmgrSimulateError()) {
        ModuleTrace(815, 0, TRACE_VERBOSE, "Simulate a receive error");
        return 1;
    }
    NmgrProcessUdpMessage(&record, &sender);
    return 1;
}

/* NmgrReceiveUdpPackets - what is waiting on the datagram socket, a batch at most, so that
 * one wake-up takes in a whole burst without a pass of the other sockets per datagram */
int32_t NmgrReceiveUdpPackets(void) {
    int32_t taken = 0;
    while (taken < NMGR_RECEIVE_BATCH && NmgrReceiveUdpPacket())
        taken++;
    return taken;
}

/* NmgrSplitPacket - the DATA packets of a carried MSG_PACKET, headers written (sequence 0) */
int32_t NmgrSplitPacket(std::vector<NmgrMessageT>* out, const MsgPacketO* packet, int32_t fragmentSize) {
    if (out == nullptr || packet == nullptr || packet->data.data == nullptr ||
        packet->data.size < MSG_PACKET_MIN_SIZE)
        return 0;
    out->clear();
    /* A fragment must carry payload and fit a datagram we take in. */
    int32_t f =
        fragmentSize <= NMGR_FRAME_HEAD ? NMGR_DEFAULT_FRAGMENT : std::min(fragmentSize, NMGR_MAX_FRAME);
    const auto* bytes = static_cast<const uint8_t*>(packet->data.data);
    int32_t total = packet->data.size;
    int32_t bodyLength = total - NMGR_FRAME_HEAD;
    int32_t perFragment = f - NMGR_FRAME_HEAD;
    /* fragments needed for the body, rounded up */
    int64_t n = (int64_t(f) + total - (2 * NMGR_FRAME_HEAD + 1)) / perFragment;
    NmgrMessageT first;
    first.packetType = NMGR_PACKET_DATA;
    first.sourceProcess = int32_t(hv::GetLe32(bytes + NMGR_SOURCE_PROCESS_AT));
    first.destinationProcess = int32_t(hv::GetLe32(bytes + NMGR_DESTINATION_PROCESS_AT));
    first.messageType = int32_t(hv::GetLe32(bytes + MSG_PACKET_TYPE_OFFSET));
    if (n <= 1) {
        first.block.assign(bytes, bytes + total);
        out->push_back(std::move(first));
    } else {
        first.count = bodyLength;
        first.fragment = 1;
        first.block.assign(bytes, bytes + f);
        int32_t done = perFragment;
        NmgrMessageT pattern = first;
        pattern.block.clear();
        pattern.count = 0;
        out->push_back(std::move(first));
        while (done < bodyLength) {
            int32_t chunk = std::min(perFragment, bodyLength - done);
            NmgrMessageT next = pattern;
            next.block.assign(size_t(NMGR_FRAME_HEAD), 0);
            const uint8_t* from = bytes + NMGR_FRAME_HEAD + done;
            next.block.insert(next.block.end(), from, from + chunk);
            out->push_back(std::move(next));
            done += chunk;
        }
    }
    for (NmgrMessageT& record : *out)
        if (!NmgrWriteHeader(&record))
            return 0;
    return 1;
}

/* NmgrDeliverRecord - the record's block becomes a MSG_PACKET for the comms manager */
int32_t NmgrDeliverRecord(NmgrMessageT* record, NmgrMachineT* machine) {
    if (record == nullptr || machine == nullptr)
        return 0;
    if (record->block.size() < size_t(MSG_PACKET_MIN_SIZE)) {
        ModuleTrace(816, 1, TRACE_NORMAL, "Dropped a %ld byte message from %s: too short for a packet",
                    long(record->block.size()), machine->name.c_str());
        return 0;
    }
    uint8_t* head = record->block.data();
    int32_t length = int32_t(record->block.size());
    memset(head, 0, NMGR_FRAME_HEAD);
    hv::PutLe32(head + MSG_PACKET_ROUTING_OFFSET, uint32_t(record->destinationProcess));
    hv::PutLe32(head + MSG_PACKET_LENGTH_OFFSET, uint32_t(length));
    hv::PutLe32(head + MSG_PACKET_SOURCE_OFFSET, uint32_t(machine->id));
    hv::PutLe32(head + NMGR_SOURCE_PROCESS_AT, uint32_t(record->sourceProcess));
    hv::PutLe32(head + MSG_PACKET_DESTINATION_OFFSET, MSG_MACHINE_ID_LOCAL);
    hv::PutLe32(head + NMGR_DESTINATION_PROCESS_AT, uint32_t(record->destinationProcess));
    hv::PutLe32(head + MSG_PACKET_TYPE_OFFSET, uint32_t(record->messageType));
    MsgPacketO* packet = newPacket(head, length);
    if (packet == nullptr)
        return 0;
    ModuleTrace(817, 0, TRACE_VERBOSE, "Created a message %ld for %ld:%ld from %ld:%ld",
                long(record->messageType), long(MSG_MACHINE_ID_LOCAL), long(record->destinationProcess),
                long(machine->id), long(record->sourceProcess));
    return NmgrSendToCmgr(&packet);
}

/* NmgrSendControl - a packet without body for the machine (or for nobody), by UDP */
int32_t NmgrSendControl(NmgrMachineT* machine, int32_t packetType, const NetAddressT* address) {
    NmgrMessageT record;
    return NmgrCreateMessage(&record, machine, packetType, 0, nullptr) && NmgrWriteHeader(&record) &&
           NmgrSendUdpPacket(&record, address);
}
