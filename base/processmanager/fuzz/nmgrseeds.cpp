/*
 * NAME
 *      nmgrseeds - writes the seed corpora of the process management daemons' fuzz targets
 *
 * SYNOPSIS
 *      hv_pm_fuzz_seeds nmgrframe|nmgrtcp|cmgrregister DIR
 *
 * DESCRIPTION
 *      The seeds are committed in the tree (seeds/<target>/); this program made them with the
 *      network manager's own frame writer, as peer "beta" (peer instance 0x1234) writes them
 *      to "alpha" (instance 0x5678):
 *
 *      nmgrframe   state byte, then length-prefixed datagrams: a whole DATA packet and its
 *                  acknowledgement; a message split in three fragments sent out of order;
 *                  a gap with a NAK; OPEN, CLOSE, PING and REQUEST INFO on a fresh state
 *      nmgrtcp     state byte, then the TCP stream: length-framed REQUEST INFO, OPEN, PING,
 *                  a frame in two writes' worth of bytes, and two frames back to back
 *      cmgrregister  records of cmgrregister_fuzz.cpp: registrations of an ordinary id, of
 *                  id 0 then its adoption, a take-over of the process manager's id, a
 *                  registration cut in two writes, and a ping between two processes
 *
 * DIAGNOSTICS
 *      Exit status 0 when the seeds were written, 2 for wrong arguments or a write failure.
 */
#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "messages/msgtypes.h"
#include "core/strbase.h"
#include "nmgrfuzz.h"

namespace {

using Bytes = std::vector<uint8_t>;

/* packet - a carried MSG_PACKET of about `total` bytes from beta:10 to alpha:20 */
MsgPacketO* packet(int32_t total, char fill) {
    std::string text(size_t(total > 240 ? total - 240 : 1), fill);
    ObjStringO* body = ObjStringNew(text.c_str());
    int32_t stream = ObjSerializedSize(body);
    MsgPacketO* p = nullptr;
    FuzzCheck(ObjCreate(&p, MsgPacketO, MSG_PACKET_MAGIC, MSG_PACKET_FORMAT, MemGetDefaultPoolId()) == 1);
    p->data.size = MSG_PACKET_BODY_OFFSET + stream;
    p->data.data = MemAllocateFromPool(p->data.size, MemGetDefaultPoolId());
    auto* at = static_cast<uint8_t*>(p->data.data);
    hv::PutLe32(at + MSG_PACKET_ROUTING_OFFSET, 3);
    hv::PutLe32(at + MSG_PACKET_LENGTH_OFFSET, uint32_t(p->data.size));
    hv::PutLe32(at + MSG_PACKET_SOURCE_OFFSET, 2);
    hv::PutLe32(at + MSG_PACKET_SOURCE_OFFSET + 4, 10);
    hv::PutLe32(at + MSG_PACKET_DESTINATION_OFFSET, 1);
    hv::PutLe32(at + MSG_PACKET_DESTINATION_OFFSET + 4, 20);
    hv::PutLe32(at + MSG_PACKET_TYPE_OFFSET, 4242);
    hv::PutLe32(at + MSG_PACKET_HEAD_SIZE, uint32_t(p->data.size - MSG_PACKET_HEAD_SIZE));
    hv::PutLe32(at + MSG_PACKET_HEAD_SIZE + 4, 4242);
    ObjSerializeToMemorySized(body, at + MSG_PACKET_BODY_OFFSET, stream);
    ObjRelease(&body);
    return p;
}

std::vector<Bytes> dataFrames(int32_t total, int32_t first, char fill) {
    MsgPacketO* p = packet(total, fill);
    std::vector<NmgrMessageT> pieces;
    FuzzCheck(NmgrSplitPacket(&pieces, p, 1400) == 1);
    ObjRelease(&p);
    std::vector<Bytes> frames;
    for (NmgrMessageT& piece : pieces) {
        piece.instance = kNmgrFuzzPeerInstance;
        piece.sequence = first++;
        frames.push_back(NmgrFuzzFrame(piece));
    }
    return frames;
}

Bytes control(int32_t type, int32_t instance, int32_t sequence, int32_t ack, int32_t count,
              void* body = nullptr) {
    NmgrMessageT record;
    FuzzCheck(NmgrCreateMessage(&record, nullptr, type, 0, body) == 1);
    record.instance = instance;
    record.sequence = sequence;
    record.acknowledgement = ack;
    record.count = count;
    return NmgrFuzzFrame(record);
}

NmgrOpenO* openBody() {
    NmgrOpenO* open = nullptr;
    FuzzCheck(ObjCreate(&open, NmgrOpenO, NMGR_OPEN_MAGIC, NMGR_OPEN_FORMAT, MemGetDefaultPoolId()) == 1);
    open->receiverName = StrDuplicateIntoPool("alpha", MemGetDefaultPoolId());
    NmgrMachineInfoO* info = nullptr;
    FuzzCheck(ObjCreate(&info, NmgrMachineInfoO, NMGR_MACHINE_INFO_MAGIC, NMGR_MACHINE_INFO_FORMAT,
                        MemGetDefaultPoolId()) == 1);
    info->version = 7;
    ListCreateFromPool(&info->networks, NET_ADDRESS_MAGIC, MemGetDefaultPoolId());
    NetAddressT* address = nullptr;
    ObjCreate(&address, NetAddressT, NET_ADDRESS_MAGIC, NET_ADDRESS_FORMAT, MemGetDefaultPoolId());
    NetInitializeIpAddress(address, 0x7f000001u, 5000);
    ListPushLastItem(info->networks, &address);
    StnzCreate(&info->stanza, nullptr, "beta", 4);
    StnzSetKeywordFromString(&info->stanza, "Type", "unix", 1);
    open->info = info;
    return open;
}

/* localPacket - a packet a local process writes on its connection */
Bytes localPacket(int32_t to, int32_t from, int32_t type, void* body) {
    MsgAddressO* destination = nullptr;
    MsgAddressO* source = nullptr;
    FuzzCheck(MsgCreateAddress(&destination, "alpha", to) == 1);
    FuzzCheck(MsgCreateAddress(&source, "alpha", from) == 1);
    MsgPacketO* p = nullptr;
    FuzzCheck(MsgCreatePacket(&p, destination, source, type, body) == 1);
    const auto* at = static_cast<const uint8_t*>(p->data.data);
    Bytes out(at, at + p->data.size);
    ObjRelease(&p);
    ObjRelease(&source);
    ObjRelease(&destination);
    return out;
}

Bytes registration(int32_t processId, int32_t osId) {
    MsgIpcConnectO* body = nullptr;
    FuzzCheck(ObjCreate(&body, MsgIpcConnectO, MSG_IPC_CONNECT_MAGIC, MSG_IPC_CONNECT_FORMAT,
                        MemGetDefaultPoolId()) == 1);
    body->kind = MSG_IPC_CONNECT_PROCESS;
    body->processId = processId;
    body->osId = osId;
    Bytes out = localPacket(MSG_COMMMGR_PROCESS_ID, processId, MSG_IPC_CONNECT_MSG, body);
    ObjRelease(&body);
    return out;
}

/* records - connection, length, bytes, as cmgrregister_fuzz.cpp reads them */
Bytes records(const std::vector<std::pair<uint8_t, Bytes>>& writes) {
    Bytes out;
    for (const auto& [connection, bytes] : writes) {
        out.push_back(connection);
        out.push_back(uint8_t(bytes.size()));
        out.push_back(uint8_t(bytes.size() >> 8));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

std::vector<Bytes> cmgrSeeds() {
    std::vector<Bytes> out;
    out.push_back(records({{0, registration(40, 4000)}, {1, registration(41, 4001)}}));
    Bytes adopt = registration(0, 4002);
    out.push_back(records({{0, adopt},
                           {1, localPacket(MSG_COMMMGR_PROCESS_ID, MSG_PROCMGR_PROCESS_ID,
                                           PMGR_REGISTER_PROCESS_MSG, nullptr)}}));
    out.push_back(records({{2, registration(MSG_PROCMGR_PROCESS_ID, 4003)}, {1, registration(10, 4004)}}));
    Bytes whole = registration(42, 4005);
    out.push_back(records(
        {{0, Bytes(whole.begin(), whole.begin() + 100)}, {0, Bytes(whole.begin() + 100, whole.end())}}));
    out.push_back(records({{0, registration(40, 4000)},
                           {1, registration(41, 4001)},
                           {0, localPacket(41, 40, MSG_PING_MSG, nullptr)},
                           {2, localPacket(MSG_COMMMGR_PROCESS_ID, 43, MSG_PING_MSG, nullptr)}}));
    return out;
}

/* datagrams - a state byte and length-prefixed frames */
Bytes datagrams(uint8_t state, const std::vector<Bytes>& frames) {
    Bytes out = {state};
    for (const Bytes& f : frames) {
        out.push_back(uint8_t(f.size()));
        out.push_back(uint8_t(f.size() >> 8));
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

/* stream - a state byte and frames as they follow each other on a TCP connection */
Bytes stream(uint8_t state, const std::vector<Bytes>& frames) {
    Bytes out = {state};
    for (const Bytes& f : frames)
        out.insert(out.end(), f.begin(), f.end());
    return out;
}

std::vector<Bytes> frameSeeds() {
    std::vector<Bytes> out;
    std::vector<Bytes> one = dataFrames(300, 0, 'a');
    out.push_back(datagrams(0, {one[0], control(NMGR_PACKET_DATA_ACK, kNmgrFuzzPeerInstance, 0, 0, 0)}));
    std::vector<Bytes> split = dataFrames(3500, 0, 'b');
    out.push_back(datagrams(0, {split[2], split[0], split[1]}));
    std::vector<Bytes> gap = dataFrames(400, 2, 'c');
    std::vector<Bytes> first = dataFrames(500, 0, 'd');
    out.push_back(
        datagrams(0, {gap[0], control(NMGR_PACKET_DATA_NAK, kNmgrFuzzPeerInstance, 0, 0, 1), first[0]}));
    NmgrOpenO* open = openBody();
    out.push_back(datagrams(1, {control(NMGR_PACKET_OPEN, kNmgrFuzzPeerInstance, 0, 0, 0, open)}));
    ObjRelease(&open);
    out.push_back(datagrams(0, {control(NMGR_PACKET_CLOSE, kNmgrFuzzPeerInstance, 0, 0, 0),
                                control(NMGR_PACKET_PING, kNmgrFuzzPeerInstance, 0, 0, 0)}));
    out.push_back(datagrams(2, {control(NMGR_PACKET_OPEN_ACK, kNmgrFuzzPeerInstance, 0, kNmgrFuzzInstance, 0),
                                control(NMGR_PACKET_REQUEST_INFO, 0, 0, 0, 0)}));
    return out;
}

std::vector<Bytes> tcpSeeds() {
    std::vector<Bytes> out;
    out.push_back(stream(1, {control(NMGR_PACKET_REQUEST_INFO, 0, 0, 0, 0)}));
    NmgrOpenO* open = openBody();
    out.push_back(stream(1, {control(NMGR_PACKET_OPEN, kNmgrFuzzPeerInstance, 0, 0, 0, open)}));
    ObjRelease(&open);
    out.push_back(stream(0, {control(NMGR_PACKET_PING, kNmgrFuzzPeerInstance, 0, 0, 0),
                             control(NMGR_PACKET_CLOSE, kNmgrFuzzPeerInstance, 0, 0, 0)}));
    out.push_back(stream(0, dataFrames(2000, 0, 'e')));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s nmgrframe|nmgrtcp|cmgrregister DIR\n", argv[0]);
        return 2;
    }
    FuzzStart("[alpha]\nId=1\n\n[beta]\nId=2\n\n", "[Machine]\nName=alpha\n");
    FuzzCheck(NmgrInitializeState() == 1);
    std::string target = argv[1];
    std::vector<Bytes> seeds;
    if (target == "nmgrframe")
        seeds = frameSeeds();
    else if (target == "nmgrtcp")
        seeds = tcpSeeds();
    else if (target == "cmgrregister")
        seeds = cmgrSeeds();
    else
        return 2;
    if (!FuzzWriteSeeds(argv[2], seeds))
        return 2;
    NmgrReleaseState();
    return 0;
}
