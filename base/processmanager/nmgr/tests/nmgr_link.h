/*
 * nmgr_link - the in-process fixture of the transport tests: this network manager ("alpha",
 * its UDP socket on 127.0.0.1) and one peer machine ("beta", id 2), whose frames the test
 * reads and writes itself on a socket of its own on 127.0.0.1. Packets the network manager
 * hands to the communications manager are caught in delivered().
 */
#ifndef HV_TESTS_NMGR_LINK_H
#define HV_TESTS_NMGR_LINK_H

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "coretest.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/net.h"
#include "core/objbase.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hvtest.h"
#include "nmgr.h"

namespace nmgrlink {

inline std::vector<MsgPacketO*>& Delivered() {
    static std::vector<MsgPacketO*> packets;
    return packets;
}

inline int32_t catchPacket(MsgPacketO** packet) {
    Delivered().push_back(*packet);
    *packet = nullptr;
    return 1;
}

inline std::vector<uint8_t> Bytes(const MsgPacketO* packet) {
    const auto* at = static_cast<const uint8_t*>(packet->data.data);
    return std::vector<uint8_t>(at, at + packet->data.size);
}

/* A carried MSG_PACKET of exactly `total` bytes from alpha:10 to machine `machineId`:20,
 * its body an OBJ_STRING of filler text (so that it can also be unpacked). */
inline MsgPacketO* MakePacket(int32_t total, int32_t machineId = 2, int32_t type = 4242, char fill = 'x') {
    ObjStringO* probe = ObjStringNew("");
    int32_t overhead = ObjSerializedSize(probe); /* the stream of an empty string */
    ObjRelease(&probe);
    int32_t textLength = total - MSG_PACKET_BODY_OFFSET - overhead;
    if (textLength < 0)
        return nullptr;
    std::string text(size_t(textLength), fill);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char('a' + (i * 7 + size_t(fill)) % 26); /* bytes that differ along the body */
    ObjStringO* body = ObjStringNew(text.c_str());
    int32_t stream = ObjSerializedSize(body);
    MsgPacketO* packet = nullptr;
    ObjCreate(&packet, MsgPacketO, MSG_PACKET_MAGIC, MSG_PACKET_FORMAT, MemGetDefaultPoolId());
    packet->data.size = MSG_PACKET_BODY_OFFSET + stream;
    packet->data.data = MemAllocateFromPool(packet->data.size, MemGetDefaultPoolId());
    auto* at = static_cast<uint8_t*>(packet->data.data);
    hv::PutLe32(at + MSG_PACKET_ROUTING_OFFSET, 3);
    hv::PutLe32(at + MSG_PACKET_LENGTH_OFFSET, uint32_t(packet->data.size));
    hv::PutLe32(at + MSG_PACKET_SOURCE_OFFSET, 1);
    hv::PutLe32(at + MSG_PACKET_SOURCE_OFFSET + 4, 10);
    hv::PutLe32(at + MSG_PACKET_DESTINATION_OFFSET, uint32_t(machineId));
    hv::PutLe32(at + MSG_PACKET_DESTINATION_OFFSET + 4, 20);
    hv::PutLe32(at + MSG_PACKET_TYPE_OFFSET, uint32_t(type));
    hv::PutLe32(at + MSG_PACKET_HEAD_SIZE, uint32_t(packet->data.size - MSG_PACKET_HEAD_SIZE));
    hv::PutLe32(at + MSG_PACKET_HEAD_SIZE + 4, uint32_t(type));
    ObjSerializeToMemorySized(body, at + MSG_PACKET_BODY_OFFSET, stream);
    ObjRelease(&body);
    return packet;
}

/* A UDP socket of the test's own on 127.0.0.x, any port. */
inline int BindLoopback(NetAddressT* address, uint8_t lastByte = 1) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(0x7f000000u | lastByte);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0)
        return -1;
    socklen_t length = sizeof in;
    getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length);
    NetInitializeIpAddress(address, ntohl(in.sin_addr.s_addr), ntohs(in.sin_port));
    return fd;
}

class Link : public hvtest::CoreTest {
protected:
    Link() {
        checkBlocks_ = false; /* templates and configuration caches stay */
        traceLevel_ = TRACE_VERBOSE;
        home_.write("config/configure.cfg", "[Machine]\nName=alpha\n");
    }

    void SetUp() override {
        CoreTest::SetUp();
        ASSERT_EQ(NmgrInitializeState(), 1);
        ASSERT_EQ(gNmgr.localName, "alpha");
        ASSERT_EQ(NetOpen(&gNmgr.udpSocket, NET_SOCKET_UDP), 1);
        NetSetNonBlocking(gNmgr.udpSocket);
        NetAddressT any{};
        NetInitializeIpAddress(&any, 0x7f000001u, 0);
        ASSERT_EQ(NetBind(gNmgr.udpSocket, &any), 1);
        ASSERT_EQ(NetGetLocalAddress(&nmgrAddress_, gNmgr.udpSocket), 1);
        gNmgr.udpPort = NetGetIpPort(&nmgrAddress_);
        gNmgr.cmgrSink = catchPacket;

        gNmgr.local = NewMachine("alpha", NMGR_LOCAL_MACHINE_ID);
        ASSERT_NE(gNmgr.local, nullptr);
        gNmgr.local->state = NMGR_STATE_CONNECTED;
        gNmgr.local->status = NMGR_STATUS_UP;

        peer_ = BindLoopback(&peerAddress_);
        ASSERT_GE(peer_, 0);
        beta_ = NewMachine("beta", 2);
        ASSERT_NE(beta_, nullptr);
        beta_->hasContact = true;
        beta_->contact = peerAddress_;
        gNmgr.nextMachineId = 10; /* machines the table adds itself come after the test's own */
    }

    void TearDown() override {
        for (MsgPacketO*& packet : Delivered())
            ObjRelease(&packet);
        Delivered().clear();
        if (peer_ >= 0)
            close(peer_);
        NmgrReleaseState();
        CoreTest::TearDown();
    }

    static NmgrMachineT* NewMachine(const char* name, int32_t id, bool loopback = false) {
        StnzT* stanza = nullptr;
        StnzCreate(&stanza, nullptr, name, 4);
        if (loopback)
            StnzSetKeywordFromBoolean(&stanza, "Loopback", 1, 1);
        NmgrMachineT* machine = NmgrNewMachine(stanza, id);
        StnzRelease(&stanza);
        return machine;
    }

    /* beta as a connected peer whose instance is `peerInstance` */
    void Connect(int32_t peerInstance = 0x1234) {
        beta_->state = NMGR_STATE_CONNECTED;
        beta_->instance = 0x5678;
        beta_->peerInstance = peerInstance;
        TimeSetTimeoutNow(gNmgr.now);
    }

    /* A frame as `from` writes it: the record's words, header written under that name. */
    static std::vector<uint8_t> FrameFrom(NmgrMessageT record, const char* from = "beta") {
        char* saved = gNmgr.header->sourceName;
        gNmgr.header->sourceName = const_cast<char*>(from);
        NmgrWriteHeader(&record);
        gNmgr.header->sourceName = saved;
        return record.block;
    }

    /* A body-less packet of the peer (DATA ACK, CLOSE, ...) with the given words. */
    static NmgrMessageT Control(int32_t type, int32_t instance, int32_t sequence = 0, int32_t ack = 0,
                                int32_t count = 0) {
        NmgrMessageT record;
        NmgrCreateMessage(&record, nullptr, type, 0, nullptr);
        record.instance = instance;
        record.sequence = sequence;
        record.acknowledgement = ack;
        record.count = count;
        return record;
    }

    /* Sends the frame from a socket of the test and lets the network manager take it in. */
    bool Inject(const std::vector<uint8_t>& frame, int from = -1) {
        int fd = from >= 0 ? from : peer_;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(0x7f000001u);
        to.sin_port = htons(uint16_t(NetGetIpPort(&nmgrAddress_)));
        if (sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
            ssize_t(frame.size()))
            return false;
        pollfd wait{gNmgr.udpSocket, POLLIN, 0};
        if (poll(&wait, 1, 2000) != 1)
            return false;
        return NmgrReceiveUdpPacket() == 1;
    }

    /* The next datagram the network manager sent to the peer, or none within the wait. */
    std::optional<std::vector<uint8_t>> Receive(int milliseconds = 200) {
        pollfd wait{peer_, POLLIN, 0};
        if (poll(&wait, 1, milliseconds) != 1)
            return std::nullopt;
        std::vector<uint8_t> frame(NMGR_MAX_FRAME + 1);
        ssize_t got = recv(peer_, frame.data(), frame.size(), 0);
        if (got < 0)
            return std::nullopt;
        frame.resize(size_t(got));
        return frame;
    }

    /* Every datagram that reaches the peer within a short wait, parsed. */
    std::vector<NmgrMessageT> ReceiveAll(int milliseconds = 100) {
        std::vector<NmgrMessageT> frames;
        while (auto frame = Receive(milliseconds)) {
            NmgrMessageT record;
            if (NmgrMessageFromPacket(&record, frame->data(), int32_t(frame->size()), 0))
                frames.push_back(std::move(record));
        }
        return frames;
    }

    hvtest::TempHome home_;
    NetAddressT nmgrAddress_{};
    NetAddressT peerAddress_{};
    int peer_ = -1;
    NmgrMachineT* beta_ = nullptr;
};

} // namespace nmgrlink

#endif
