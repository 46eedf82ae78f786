/*
 * NAME
 *      logonchannel - a channel of this process that carries a logon
 *      Test tooling, a fixture.
 *
 * DESCRIPTION
 *      Frames are made and taken apart by channels of the core library over scratch socket
 *      pairs, so the test never depends on the frame's layout: a writer channel frames the
 *      logon for this end, a reader channel takes apart what this end sent.
 */
#include "logonchannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/msgpacket.h"
#include "messages/msgtypes.h"
#include "core/objbase.h"

namespace hvtest {
namespace {

/* Everything readable on the descriptor within the wait. */
std::string readAvailable(int fd, int waitMs) {
    std::string got;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, waitMs) == 1) {
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, size_t(n));
        waitMs = 100;
    }
    return got;
}

void closeChannel(MsgChannelO** channel) {
    MsgAddressO* address = nullptr;
    if (*channel != nullptr && MsgChannelAddress(&address, *channel))
        MsgChannelClose(&address);
    ObjRelease(channel);
}

/* packetsOf - the packets a channel reads from the bytes */
std::vector<MsgPacketO*> packetsOf(const std::string& bytes) {
    std::vector<MsgPacketO*> out;
    int pair[2];
    if (bytes.empty() || socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return out;
    MsgChannelO* reader = nullptr;
    if (MsgChannelCreateInternal(&reader, pair[0], nullptr, 0, 0, 1, 0, 0) &&
        write(pair[1], bytes.data(), bytes.size()) == ssize_t(bytes.size())) {
        for (int idle = 0; idle < 5;) {
            pollfd p{reader->socket, POLLIN, 0};
            MsgPacketO* packet = nullptr;
            /* A read may bring several packets: the channel holds the rest, not the socket. */
            if ((MsgChannelReadAhead() || poll(&p, 1, 50) == 1) && MsgChannelReceiveData(&packet, reader) &&
                packet != nullptr) {
                out.push_back(packet);
                idle = 0;
            } else {
                ObjRelease(&packet);
                ++idle;
            }
        }
    }
    closeChannel(&reader);
    close(pair[1]);
    return out;
}

} // namespace

ChannelReply::~ChannelReply() {
    ObjRelease(&body);
}

LogonChannel::LogonChannel() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return;
    peer_ = fds[1];
    if (!MsgChannelCreateInternal(&channel_, fds[0], MsgAuditorAddress(), 0, 0, 1, 0, 0))
        channel_ = nullptr;
}

LogonChannel::~LogonChannel() {
    closeChannel(&channel_);
    if (peer_ >= 0)
        close(peer_);
}

bool LogonChannel::RecordLogon(void* cookie) {
    if (channel_ == nullptr)
        return false;
    int scratch[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, scratch) != 0)
        return false;
    MsgChannelO* writer = nullptr;
    std::string frame;
    if (MsgChannelCreateInternal(&writer, scratch[0], nullptr, 0, 0, 1, 0, 0)) {
        MsgPacketO* packet = nullptr;
        if (MsgCreatePacket(&packet, writer->channelAddress, MsgLocalAddress(), MSG_CHANNEL_AUTH_MSG, cookie))
            MsgChannelDispatch(writer, &packet);
        frame = readAvailable(scratch[1], 2000);
        closeChannel(&writer);
    }
    close(scratch[1]);
    if (frame.empty() || write(peer_, frame.data(), frame.size()) != ssize_t(frame.size()))
        return false;
    for (int k = 0; k < 50; ++k) {
        pollfd p{channel_->socket, POLLIN, 0};
        if (poll(&p, 1, 100) == 1) {
            MsgPacketO* got = nullptr;
            MsgChannelReceiveData(&got, channel_);
            ObjRelease(&got);
        }
        if (MsgChannelGetAuth(nullptr, channel_->channelAddress))
            return true;
    }
    return false;
}

MsgMessageO* LogonChannel::Request(int32_t type, void* body) {
    MsgMessageO* message = nullptr;
    if (channel_ == nullptr || !MsgCreate(&message, MsgLocalAddress(), type, body))
        return nullptr;
    ObjRelease(&message->source);
    MsgChannelAddress(&message->source, channel_);
    return message;
}

std::vector<ChannelReply> LogonChannel::Replies(size_t wanted, int waitMs) {
    std::vector<ChannelReply> out;
    for (int waited = 0; out.size() < wanted && waited <= waitMs; waited += 100) {
        pending_ += readAvailable(peer_, 100);
        for (MsgPacketO* packet : packetsOf(pending_)) {
            void* body = nullptr;
            MsgObjectFromPacketInternal(&body, packet, 0);
            out.emplace_back(MsgPacketMsgType(packet), body);
            ObjRelease(&packet);
        }
        if (!out.empty())
            pending_.clear();
    }
    return out;
}

} // namespace hvtest
