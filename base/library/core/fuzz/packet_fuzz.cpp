/*
 * NAME
 *      packet_fuzz - fuzz target of packet and message decoding
 *
 * DESCRIPTION
 *      The input is taken three ways:
 *
 *      - as one packet: its type, its channel flag, both ends of its head, its body (any
 *        kind, each kind it might claim, none), and the message it carries. A message that
 *        is read is made into a packet again, and that packet must give the same message
 *        again: the same head words and the same body bytes;
 *      - as the bytes a local process writes on its connection (an IPC channel, whole
 *        packets with their head) and as those of a direct channel (the serialisation head
 *        and body only): every packet the channel takes from them is decoded as above.
 *
 *      Nothing may crash, read outside what was given, or leave an object behind (checked
 *      on a second run of the same input, once the kinds it meets have their templates).
 */
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objserial.h"
#include "fuzzsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kMachines = "[hosta]\nId=1\n\n[hostb]\nId=7\n\n[hostc]\nId=9\n\n";
constexpr size_t kChannelLimit = 65536; // what a socket pair takes without a reader
// A smaller largest packet than the default, so that a head claiming the most costs little.
constexpr const char* kConfigure =
    "[Machine]\nName=hosta\n\n[Message Channels]\nMaximum Packet Size=262144\n";

uint32_t word(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

MsgPacketO* packetOf(const uint8_t* data, size_t size) {
    MsgPacketO* packet = nullptr;
    FuzzCheck(ObjCreateInternal(reinterpret_cast<void**>(&packet), int32_t(sizeof(MsgPacketO)),
                                MSG_PACKET_MAGIC, MSG_PACKET_FORMAT, nullptr, MemGetDefaultPoolId()) == 1);
    if (size > 0) {
        packet->data.data = MemAllocateFromPool(int64_t(size), MemGetDefaultPoolId());
        FuzzCheck(packet->data.data != nullptr);
        memcpy(packet->data.data, data, size);
        packet->data.size = int32_t(size);
    }
    return packet;
}

Bytes bytesOf(const MsgPacketO* packet) {
    const auto* at = static_cast<const uint8_t*>(packet->data.data);
    return Bytes(at, at + packet->data.size);
}

void ends(MsgPacketO* packet) {
    if (packet->data.size < MSG_PACKET_MIN_SIZE)
        return;
    const auto* at = static_cast<const uint8_t*>(packet->data.data);
    for (int32_t offset : {MSG_PACKET_SOURCE_OFFSET, MSG_PACKET_DESTINATION_OFFSET}) {
        MsgAddressO* address = nullptr;
        MsgAddressFromPacketAddress(&address, at + offset);
        ObjRelease(&address);
    }
}

void bodies(MsgPacketO* packet) {
    std::vector<uint32_t> wanted = {0, MSG_WANT_NO_BODY};
    if (packet->data.size >= MSG_PACKET_BODY_OFFSET + 5)
        wanted.push_back(word(static_cast<const uint8_t*>(packet->data.data) + MSG_PACKET_BODY_OFFSET + 1));
    for (uint32_t kind : wanted) {
        void* body = nullptr;
        int32_t ok = MsgObjectFromPacketInternal(&body, packet, kind);
        FuzzCheck(ok == 1 || body == nullptr);
        ObjRelease(&body);
    }
}

/* again - a message made into a packet gives the same message back */
void again(MsgMessageO* message) {
    MsgPacketO* packet = nullptr;
    if (!MsgMessageToPacket(&packet, message))
        return; // an end that cannot be named, or a body that cannot be written
    MsgMessageO* back = nullptr;
    FuzzCheck(MsgMessageFromPacket(&back, packet) == 1);
    MsgPacketO* second = nullptr;
    FuzzCheck(MsgMessageToPacket(&second, back) == 1);
    FuzzCheck(bytesOf(packet) == bytesOf(second));
    FuzzCheck(back->type == message->type);
    ObjRelease(&second);
    ObjRelease(&back);
    ObjRelease(&packet);
}

void decode(MsgPacketO* packet) {
    MsgPacketMsgType(packet);
    MsgPacketIsFromChannel(packet);
    ends(packet);
    bodies(packet);
    MsgMessageO* message = nullptr;
    int32_t ok = MsgMessageFromPacket(&message, packet);
    FuzzCheck(ok == 1 || message == nullptr);
    if (ok == 1) {
        FuzzCheck(message->type == MsgPacketMsgType(packet));
        again(message);
    }
    ObjRelease(&message);
}

/* throughChannel - the bytes as they arrive on a connection, packet by packet */
void throughChannel(const uint8_t* data, size_t size, int32_t ipc) {
    int pair[2];
    FuzzCheck(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
    size_t n = size < kChannelLimit ? size : kChannelLimit;
    FuzzCheck(n == 0 || send(pair[1], data, n, MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(n));
    close(pair[1]);
    MsgChannelO* channel = nullptr;
    FuzzCheck(MsgChannelCreateInternal(&channel, pair[0], nullptr, ipc, 0, 0, 0, 0) == 1);
    for (int i = 0; i < 1000 && !MsgChannelIsDown(channel); i++) {
        MsgPacketO* packet = nullptr;
        if (MsgChannelReceiveData(&packet, channel) && packet != nullptr)
            decode(packet);
        ObjRelease(&packet);
    }
    MsgAddressO* address = nullptr;
    MsgChannelAddress(&address, channel);
    if (address != nullptr)
        MsgChannelClose(&address);
    ObjRelease(&address);
    ObjRelease(&channel);
    MsgPacketO* queued = nullptr;
    while (MsgReceivePopPacket(&queued))
        ObjRelease(&queued);
}

void once(const uint8_t* data, size_t size) {
    MsgPacketO* packet = packetOf(data, size);
    decode(packet);
    ObjRelease(&packet);
    throughChannel(data, size, 1);
    throughChannel(data, size, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStart(kMachines, kConfigure);
    if (size > (1u << 20))
        return 0;
    once(data, size);
    int32_t objects = ObjCount();
    once(data, size);
    FuzzCheck(ObjCount() == objects);
    return 0;
}
