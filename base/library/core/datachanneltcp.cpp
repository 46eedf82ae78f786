/*
 * NAME
 *      datachanneltcp - data channels over one TCP connection
 *
 * SUMMARY
 *      The creator listens on a port of firewall.cfg [Devices] "Ports" and announces it in
 *      the connect message; the acceptor connects from a port of "Out Ports". Each end has
 *      one block buffer; blocks travel as their 32-byte header followed by the payload, in
 *      the order of their sequence numbers, optionally compressed one by one.
 *
 * DESCRIPTION
 *      Transfers stop at any byte when the heartbeat time-out or a signal ends a wait and
 *      give DC_RETRY; the next call goes on where the last one stopped. A sender copies the
 *      header to bytes 48-79 of the header area, directly before the data, so that header
 *      and payload leave in one run without copying the data.
 *
 *      The creator hands its listening socket only to the acceptor it announced: the
 *      connect message's socket qualifier carries, besides the port, a one-time random
 *      token in its second word (documented as 0 and read by nobody else), and the acceptor
 *      sends that token as the first four bytes of the new connection, before any block.
 *      A connection from an address that is not one of the peer machine's, or without the
 *      token within a few seconds, is closed and the creator goes on waiting for the real
 *      acceptor until its 30-second time-out. A creator that sends token 0 asks for no
 *      token, and its acceptor then sends none.
 *
 *      The data socket runs with lingering switched off (NetSetLingerOff), so that the blocks
 *      still queued in the kernel reach the receiver however this end closes, even when the
 *      process exits at once, and the receiver sees an orderly end (DC_CLOSED), not a reset.
 *
 *      Nothing from the wire is trusted: bytes used, offset and wire length of a received
 *      header are checked against the block size before anything is read into the block,
 *      and compressed blocks expand only within the block's data area.
 *
 * WIRE FORMAT (per block, all fields little-endian)
 *      OFFSET  SIZE    DESCRIPTION
 *      0       4       bytes used, 0 to block size
 *      4       4       offset, bytes before the data in the data area
 *      8       4       wire length n: payload bytes that follow
 *      12      4       sequence, from 0 per direction
 *      16      8       flags, as the sender left them
 *      24      8       as the sender left them (zero)
 *      32      n       payload: uncompressed, the data area's first offset + bytes used
 *                      bytes (n = offset + bytes used); compressed (only on a compressed
 *                      channel and only when n < bytes used), the compressed form of the
 *                      bytes-used bytes at the offset; the receiver gets them at offset 0
 *      Before the first block, from acceptor to creator when the creator sent a token:
 *      0       4       the token of the connect message
 *
 * DIAGNOSTICS
 *      A sequence other than the expected one fails the channel with log 100076; a length
 *      that does not fit the block, or a compressed block that does not expand to its bytes
 *      used, fails it with log 100075. A connection that closes between blocks gives
 *      DC_CLOSED; one that closes inside a block gives DC_FAILED, because the data is cut.
 */
#include <arpa/inet.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <time.h>

#include <unistd.h>

#include <algorithm>
#include <string>

#include "core/datachannel.h"
#include "core/firewall.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/net.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/squeeze.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "datachannelint.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("DATA")

namespace {

constexpr const char kFirewallStanza[] = "Devices";
constexpr int32_t kLevelInformation = 32;
constexpr int32_t kLevelBackground = 16;
constexpr int32_t kLevelError = 96;
constexpr int32_t kTokenSeconds = 5; // how long a new connection has to present the token

using Qualifier = DataChannelSocketQualifierO;

Qualifier* qualifierOf(DataChannelO* channel) {
    return static_cast<Qualifier*>(channel->qualifier);
}

void closeSockets(Qualifier* q) {
    if (q->listenSocket != -1)
        NetClose(&q->listenSocket);
    if (q->dataSocket != -1)
        NetClose(&q->dataSocket);
    q->listenSocket = -1;
    q->dataSocket = -1;
}

void freeBuffers(Qualifier* q) {
    if (q->allocation != nullptr)
        MemFree(&q->allocation);
    if (q->compression != nullptr)
        MemFree(&q->compression);
    q->block = nullptr;
}

/* releaseQualifier - whatever path drops the qualifier, its sockets and buffers go with it */
void releaseQualifier(void* object) {
    auto* q = static_cast<Qualifier*>(object);
    closeSockets(q);
    freeBuffers(q);
}

int32_t registerQualifier() {
    ObjTemplateT* t = nullptr;
    return ObjTemplateCreateInternal(&t, int32_t(sizeof(Qualifier)), DATA_CHANNEL_SOCKET_QUALIFIER_MAGIC,
                                     DATA_CHANNEL_SOCKET_QUALIFIER_FORMAT, releaseQualifier);
}

/* newQualifier - the block buffer and, on compressed channels, the compressor and its buffer */
bool newQualifier(DataChannelO* channel) {
    hv::ScopedObject<Qualifier> q;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&q.p), int32_t(sizeof(Qualifier)),
                           DATA_CHANNEL_SOCKET_QUALIFIER_MAGIC, DATA_CHANNEL_SOCKET_QUALIFIER_FORMAT,
                           releaseQualifier, MemGetDefaultPoolId()))
        return false;
    q.p->listenSocket = -1;
    q.p->dataSocket = -1;
    q.p->headerArea = DATA_BLOCK_HEADER_AREA;
    q.p->block = DataChannelAllocateBlock(&q.p->allocation, channel->blockSize);
    if (q.p->block == nullptr)
        return false;
    if (channel->compressed) {
        SqueezeO* compressor = nullptr;
        if (!SqueezeCreate(&compressor))
            return false;
        q.p->compressor = compressor;
        int32_t room = SqueezeBuffer(channel->blockSize);
        if (room <= 0)
            return false;
        q.p->compression = static_cast<uint8_t*>(
            MemTryAllocateFromPool(int64_t(room) + DATA_BLOCK_HEADER_SIZE, MemGetDefaultPoolId()));
        if (q.p->compression == nullptr)
            return false;
    }
    ObjRelease(&channel->qualifier);
    channel->qualifier = q.p;
    q.p = nullptr;
    return true;
}

std::string dotted(const NetAddressT& address) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, address.address, text, sizeof text);
    return text;
}

std::string hostName(const NetAddressT& address) {
    hv::PoolString name;
    if (NetGetHostName(&name.p, &address) && name.p != nullptr)
        return name.p;
    return dotted(address);
}

void expireNow(DataChannelO* channel) {
    TimeSetTimeoutImmediate(channel->heartbeatTimeout);
}

int32_t randomToken() {
    uint32_t token = 0;
    while (token == 0) {
        if (getrandom(&token, sizeof token, 0) != ssize_t(sizeof token)) {
            // No entropy source: a token from the clock is still better than none.
            token = uint32_t(TimeNowAsInt64()) ^ uint32_t(getpid() << 16);
        }
    }
    return int32_t(token);
}

/* ---- The creator's check of an accepted connection ---- */

int32_t sameHost(void* cookie, void* item) {
    const auto* wanted = static_cast<const NetAddressT*>(cookie);
    return NetAddressEqual(wanted, static_cast<const NetAddressT*>(item), NET_COMPARE_ADDRESS);
}

/* fromPeer - the connection comes from one of the peer machine's addresses (for a local
 * peer: loopback, or the address the connection arrived on) */
bool fromPeer(DataChannelO* channel, int32_t socket, const NetAddressT& remote) {
    if (MsgIsLocalMachine(channel->peer) == 1) {
        NetAddressT local{};
        if (remote.address[0] == 127)
            return true;
        if (NetGetLocalAddress(&local, socket) && NetAddressEqual(&local, &remote, NET_COMPARE_ADDRESS))
            return true;
    }
    hv::ScopedObject<ListO> nets;
    if (!MsgNets(&nets.p, channel->peer) || nets.p == nullptr) {
        // A channel address names no machine, so only the token can tell its peer; a named
        // machine whose addresses are unknown cannot be recognised and is refused.
        return channel->peer == nullptr || channel->peer->machineName == nullptr;
    }
    NetAddressT wanted = remote;
    return ListSearch(nets.p, sameHost, &wanted, nullptr) == 1;
}

/* presentsToken - the first four bytes of the connection are the channel's token */
bool presentsToken(DataChannelO* channel, int32_t socket) {
    if (channel->token == 0)
        return true;
    hv::ScopedObject<TimeTimeoutO> limit;
    if (!TimeCreateAndSetTimeout(&limit.p, kTokenSeconds, 0))
        return false;
    TimeSetTimeoutIfLower(limit.p, channel->heartbeatTimeout);
    uint8_t bytes[4] = {0, 0, 0, 0};
    int32_t count = 0;
    if (NetTcpReceiveBlocking(&count, socket, bytes, 4, limit.p, nullptr, nullptr) != NET_ERROR_NONE)
        return false;
    return DataGet32(bytes) == uint32_t(channel->token);
}

/* acceptOne - takes one connection from the listening socket: 1 connected, 0 a stranger
 * (closed; keep waiting), -1 failure */
int32_t acceptOne(DataChannelO* channel, Qualifier* q) {
    ModuleTrace(200, 0, TRACE_LIBNORMAL, "Accepting socket connection");
    int32_t socket = -1;
    NetAddressT remote{};
    int32_t status = NetAccept(&socket, q->listenSocket, &remote);
    if (status == NET_ERROR_WOULD_BLOCK)
        return 0;
    if (status != NET_ERROR_NONE)
        return -1;
    ModuleTrace(201, 0, TRACE_LIBNORMAL, "Accepted ok (%d, %d)", int(q->listenSocket), int(socket));
    NetSetNonBlocking(socket);
    if (!fromPeer(channel, socket, remote) || !presentsToken(channel, socket)) {
        ModuleTrace(202, 0, TRACE_ALWAYS, "Refused data connection from %s: not the expected peer",
                    dotted(remote).c_str());
        NetClose(&socket);
        return 0;
    }
    NetSetLingerOff(socket);
    q->dataSocket = socket;
    channel->state = DATA_CHANNEL_STATE_CONNECTED;
    DataChannelSetTcpBufferSize(channel, socket);
    return 1;
}

/* announce - listen and send the connect message with the port and a fresh token */
int32_t announce(DataChannelO* channel, Qualifier* q) {
    NetAddressT local{};
    if (q->listenSocket == -1 || !NetListen(q->listenSocket, 1) ||
        !NetGetLocalAddress(&local, q->listenSocket)) {
        ModuleTrace(203, 1, TRACE_ALWAYS, "Cannot listen for the data connection");
        return 0;
    }
    hv::ScopedObject<DataConnectSocketQualifierO> message;
    if (!ObjCreate(&message.p, DataConnectSocketQualifierO, DATA_CONNECT_SOCKET_QUALIFIER_MAGIC,
                   DATA_CONNECT_SOCKET_QUALIFIER_FORMAT, MemGetDefaultPoolId()))
        return 0;
    channel->token = randomToken();
    message.p->port = NetGetIpPort(&local);
    message.p->token = channel->token;
    void* body = message.p;
    message.p = nullptr;
    if (!DataChannelSendConnect(channel, DATA_CHANNEL_TCP, &body)) {
        ModuleTrace(204, 1, TRACE_ALWAYS, "Failed to send the connect message");
        return 0;
    }
    hv::ScopedObject<TimeTimeoutO> limit;
    if (!TimeCreateAndSetTimeout(&limit.p, DATA_CHANNEL_CONNECT_TIMEOUT, 0))
        return 0;
    TimeTimeoutCopy(channel->heartbeatTimeout, limit.p);
    channel->state = DATA_CHANNEL_STATE_CONNECT_SENT;
    return 1;
}

/* ======================= Operations ======================= */

int32_t tcpCreate(DataChannelO* channel, const DataChannelOptionsT* options) {
    if (options->forced)
        DataChannelLog(channel, DATA_LOG_FORCED_SOCKET, kLevelInformation,
                       "Have been forced to use network socket for data transfer");
    else
        DataChannelLog(channel, DATA_LOG_USING_SOCKET, kLevelInformation,
                       "Using network socket for data transfer");
    int32_t listen = -1;
    if (!NetBindTcpSocketThroughFirewall(&listen, 0, kFirewallStanza, NET_FIREWALL_LISTEN)) {
        DataChannelLog(channel, DATA_LOG_NO_LISTEN_PORTS, kLevelError,
                       "No available ports for data channel listen sockets");
        ModuleTrace(210, 1, TRACE_ALWAYS, "No available ports for data channel listen sockets");
        return 0;
    }
    if (!newQualifier(channel)) {
        NetClose(&listen);
        return 0;
    }
    qualifierOf(channel)->listenSocket = listen;
    channel->type = DATA_CHANNEL_TCP;
    channel->state = DATA_CHANNEL_STATE_CREATED;
    return 1;
}

int32_t tcpConnect(DataChannelO* channel) {
    Qualifier* q = qualifierOf(channel);
    if (channel->state == DATA_CHANNEL_STATE_CONNECTED)
        return DC_OK;
    if (channel->state == DATA_CHANNEL_STATE_CONNECT_SENT && q->listenSocket == -1)
        return DC_FAILED; // the wait already ended
    if (channel->state != DATA_CHANNEL_STATE_CONNECT_SENT && !announce(channel, q)) {
        if (q->listenSocket != -1)
            NetClose(&q->listenSocket);
        expireNow(channel);
        return DC_FAILED;
    }
    for (;;) {
        NetSelectMask* mask = nullptr;
        if (!NetInitializeSelectMask(&mask))
            return DC_FAILED;
        NetAddReadSelect(mask, q->listenSocket);
        int32_t ready = 0;
        int32_t status = NetSelect(&ready, mask, channel->heartbeatTimeout);
        NetReleaseSelectMask(&mask);
        if (status == NET_ERROR_INTERRUPTED)
            return DC_RETRY;
        if (status == NET_ERROR_TIMED_OUT) {
            ModuleTrace(211, 0, TRACE_ALWAYS, "Timed out on socket connection");
            NetClose(&q->listenSocket);
            expireNow(channel);
            return DC_FAILED;
        }
        if (status != NET_ERROR_NONE) {
            NetClose(&q->listenSocket);
            expireNow(channel);
            return DC_FAILED;
        }
        int32_t accepted = acceptOne(channel, q);
        if (accepted == 0)
            continue; // a stranger was turned away; the time-out still bounds the wait
        NetClose(&q->listenSocket);
        expireNow(channel);
        return accepted == 1 ? DC_OK : DC_FAILED;
    }
}

int32_t tcpAccept(DataChannelO** out, MsgMessageO* message, DataChannelConnectO* body) {
    auto* wanted = static_cast<DataConnectSocketQualifierO*>(body->qualifier);
    if (wanted == nullptr || !ObjCheckType(wanted, DATA_CONNECT_SOCKET_QUALIFIER_MAGIC)) {
        ModuleTrace(220, 1, TRACE_ALWAYS, "Bad connect object");
        return 0;
    }
    ModuleTrace(221, 0, TRACE_LIBNORMAL, "Port number %ld", long(wanted->port));
    if (wanted->port < 1 || wanted->port > 65535) {
        ModuleTrace(222, 1, TRACE_ALWAYS, "The creator could not make the data channel");
        return 0;
    }
    hv::ScopedObject<MsgAddressO> sender;
    hv::ScopedObject<ListO> nets;
    if (!MsgGetSender(&sender.p, message) || !MsgNets(&nets.p, sender.p) || nets.p == nullptr) {
        const char* name = sender.p != nullptr ? hv::orNull(sender.p->machineName) : "(null)";
        ModuleTrace(223, 1, TRACE_ALWAYS, "Failed to get contact address for '%s'", name);
        LogMessage(DATA_LOG_NO_CONTACT_ADDRESS, kLevelError | DATA_LOG_OPERATOR, &body->channelId,
                   "Unable to get contact address for '%s'", name);
        return 0;
    }
    for (ListNodeO* node = nets.p->first; node != nullptr; node = node->next) {
        NetAddressT target = *static_cast<const NetAddressT*>(node->item);
        NetSetIpPort(&target, wanted->port);
        int32_t socket = -1;
        if (!NetBindTcpSocketThroughFirewall(&socket, 0, kFirewallStanza, NET_FIREWALL_CONNECT)) {
            LogMessage(DATA_LOG_NO_CONNECT_PORTS, kLevelError | DATA_LOG_OPERATOR, &body->channelId,
                       "No available ports for data channel connect sockets");
            ModuleTrace(224, 1, TRACE_ALWAYS, "No available ports for data channel connect sockets");
            continue;
        }
        NetSetLingerOff(socket);
        int32_t status = NetConnect(socket, &target);
        if (status == NET_ERROR_INTERRUPTED) {
            ModuleTrace(225, 0, TRACE_LIBNORMAL, "Interrupted during NetConnect");
            NetClose(&socket);
            return 2;
        }
        if (status != NET_ERROR_NONE) {
            ModuleTrace(226, 0, TRACE_LIBNORMAL, "Unexpected response from NetConnect");
            NetClose(&socket);
            continue;
        }
        ModuleTrace(227, 0, TRACE_LIBNORMAL, "NetConnect succeeded");
        if (wanted->token != 0) {
            uint8_t token[4];
            DataPut32(token, uint32_t(wanted->token));
            int32_t count = 0;
            if (NetTcpSendBlocking(&count, socket, token, 4, nullptr, nullptr, nullptr) != NET_ERROR_NONE) {
                ModuleTrace(228, 0, TRACE_LIBNORMAL, "Unexpected response from NetConnect");
                NetClose(&socket);
                continue;
            }
        }
        NetAddressT remote{}, local{};
        NetGetRemoteAddress(&remote, socket);
        NetGetLocalAddress(&local, socket);
        LogMessage(DATA_LOG_REQUESTED_CONNECTION, kLevelBackground | DATA_LOG_OPERATOR, &body->channelId,
                   "Data channel requested connection to '%s' (%s)", hostName(target).c_str(),
                   dotted(target).c_str());
        LogMessage(DATA_LOG_CONNECTED_TO, kLevelBackground | DATA_LOG_OPERATOR, &body->channelId,
                   "Data channel connected to '%s' (%s)", hostName(remote).c_str(), dotted(remote).c_str());
        LogMessage(DATA_LOG_CONNECTED_FROM, kLevelBackground | DATA_LOG_OPERATOR, &body->channelId,
                   "Data channel connected from '%s' (%s)", hostName(local).c_str(), dotted(local).c_str());
        hv::ScopedObject<DataChannelO> channel;
        if (!DataChannelNew(&channel.p, DATA_CHANNEL_TCP, &body->channelId, body->sends, body->blockSize,
                            body->compressed, nullptr) ||
            !newQualifier(channel.p)) {
            NetClose(&socket);
            return 0;
        }
        qualifierOf(channel.p)->dataSocket = socket;
        ModuleTrace(229, 0, TRACE_LIBNORMAL, "Connected ok");
        NetSetNonBlocking(socket);
        DataChannelSetTcpBufferSize(channel.p, socket);
        *out = channel.p;
        channel.p = nullptr;
        return 1;
    }
    return 0;
}

int32_t tcpGetSendBuffer(void** block, DataChannelO* channel) {
    if (MsgPending())
        return DC_RETRY;
    Qualifier* q = qualifierOf(channel);
    DataChannelStampBlock(channel, q->block);
    *block = q->block;
    return DC_OK;
}

/* The four numbers of a block header. */
struct Fields {
    uint32_t used, offset, wire, sequence;
};
Fields fieldsOf(const uint8_t* header) {
    return {DataGet32(header + DATA_BLOCK_BYTES_USED_AT), DataGet32(header + DATA_BLOCK_OFFSET_AT),
            DataGet32(header + DATA_BLOCK_WIRE_LENGTH_AT), DataGet32(header + DATA_BLOCK_SEQUENCE_AT)};
}

/* keepPosition - a wait ended early: the next call goes on after the bytes that moved */
int32_t keepPosition(Qualifier* q, int32_t moved) {
    q->cursor += moved;
    q->left -= moved;
    q->waited = 1;
    return DC_RETRY;
}

/* lengthFailure - a length that does not fit the block: the operator sees it, the channel ends */
int32_t lengthFailure(DataChannelO* channel, long length) {
    DataChannelLog(channel, DATA_LOG_INVALID_LENGTH, kLevelError, "Invalid length (%ld) transferring data",
                   length);
    qualifierOf(channel)->inTransfer = 0;
    return DC_FAILED;
}

/* startSend - lays out the step for the block: compressed into the compression buffer, or
 * the header copied in front of the data */
int32_t startSend(DataChannelO* channel, Qualifier* q) {
    uint8_t* header = q->block;
    const Fields given = fieldsOf(header);
    const uint32_t used = given.used, offset = given.offset, sequence = given.sequence;
    ModuleTrace(230, 0, TRACE_LIBVERBOSE, "Attempt to send %ld, with %ld data bytes at %ld", long(sequence),
                long(used), long(offset));
    if (used > uint32_t(channel->blockSize) || offset > uint32_t(channel->blockSize) - used) {
        ModuleTrace(231, 1, TRACE_ALWAYS, "Invalid transfer size %ld (%ld, %ld, %ld)",
                    long(int64_t(offset) + used), long(sequence), long(used), long(offset));
        return lengthFailure(channel, long(int64_t(offset) + used));
    }
    uint8_t* data = header + DATA_BLOCK_HEADER_AREA;
    uint8_t* step = nullptr;
    uint32_t wire = 0;
    q->compressedBlock = 0;
    if (channel->compressed && used > 0 && q->compression != nullptr) {
        int32_t packed = SqueezeCompressBuffer(static_cast<SqueezeO*>(q->compressor), data + offset,
                                               int32_t(used), q->compression + DATA_BLOCK_HEADER_SIZE);
        if (packed > 0 && uint32_t(packed) < used) {
            memcpy(q->compression, header, DATA_BLOCK_HEADER_SIZE);
            step = q->compression;
            wire = uint32_t(packed);
            q->compressedBlock = 1;
        }
    }
    if (!q->compressedBlock) {
        step = header + DATA_BLOCK_WORK_COPY_AT;
        memcpy(step, header, DATA_BLOCK_HEADER_SIZE);
        wire = offset + used;
    }
    DataPut32(step + DATA_BLOCK_WIRE_LENGTH_AT, wire);
    channel->bytesOnWire += wire;
    channel->bytesTransferred += used;
    q->cursor = step;
    q->left = int32_t(DATA_BLOCK_HEADER_SIZE + wire);
    q->inTransfer = 1;
    q->waited = 0;
    if (channel->statistics.data != nullptr) {
        q->transferStart = DataChannelClockMs();
        DataChannelStatsRequest(channel);
    }
    return DC_OK;
}

int32_t tcpSendBuffer(void** block, DataChannelO* channel) {
    int32_t beat = DataChannelHeartbeat(channel, 0);
    if (beat != DC_OK)
        return beat;
    Qualifier* q = qualifierOf(channel);
    if (!q->inTransfer) {
        if (*block != q->block) {
            ModuleTrace(232, 1, TRACE_ALWAYS, "Block %p is not this channel's", *block);
            return DC_FAILED;
        }
        if (startSend(channel, q) != DC_OK)
            return DC_FAILED;
    }
    int32_t count = 0;
    int32_t waited = 0;
    int32_t status = NetTcpSendBlocking(&count, q->dataSocket, q->cursor, q->left, channel->heartbeatTimeout,
                                        nullptr, &waited);
    if (waited)
        q->waited = 1;
    if (status == NET_ERROR_NONE) {
        if (q->waited)
            DataChannelStatsWait(channel, DataChannelClockMs() - q->transferStart);
        q->inTransfer = 0;
        q->left = 0;
        *block = nullptr;
        return DC_OK;
    }
    if (status == NET_ERROR_INTERRUPTED || status == NET_ERROR_TIMED_OUT)
        return keepPosition(q, count);
    ModuleTrace(233, 1, TRACE_LIBNORMAL, "Error sending buffer contents (%d)", int(status));
    q->inTransfer = 0;
    return DC_FAILED;
}

/* headerArrived - checks the header just read and sets up the payload step */
int32_t headerArrived(DataChannelO* channel, Qualifier* q) {
    uint8_t* header = q->block;
    auto [used, offset, wire, sequence] = fieldsOf(header);
    if (sequence != uint32_t(channel->sequence)) {
        ModuleTrace(240, 1, TRACE_ALWAYS, "Data channel has lost synchronization (%lu, expected %lu)",
                    static_cast<unsigned long>(sequence),
                    static_cast<unsigned long>(uint32_t(channel->sequence)));
        DataChannelLog(channel, DATA_LOG_LOST_SYNC, kLevelError, "Channel has lost syncronization");
        q->inTransfer = 0;
        return DC_FAILED;
    }
    const uint32_t size = uint32_t(channel->blockSize);
    bool packed = channel->compressed && wire < used;
    if (used > size || (!packed && (offset > size - used || wire != offset + used))) {
        ModuleTrace(241, 1, TRACE_ALWAYS, "Invalid transfer left %ld (%ld, %ld, %ld)", long(wire),
                    long(sequence), long(used), long(offset));
        return lengthFailure(channel, long(wire));
    }
    q->compressedBlock = packed ? 1 : 0;
    if (packed) {
        q->cursor = q->compression + DATA_BLOCK_HEADER_SIZE;
        DataPut32(header + DATA_BLOCK_OFFSET_AT, 0);
    } else {
        q->cursor = header + DATA_BLOCK_HEADER_AREA;
    }
    q->left = int32_t(wire);
    q->readingHeader = 0;
    channel->bytesOnWire += wire;
    channel->bytesTransferred += used;
    return DC_OK;
}

/* payloadArrived - the block is complete: expand it when it came compressed */
int32_t payloadArrived(void** block, DataChannelO* channel, Qualifier* q) {
    uint8_t* header = q->block;
    q->inTransfer = 0;
    if (q->waited)
        DataChannelStatsWait(channel, DataChannelClockMs() - q->transferStart);
    uint32_t used = DataGet32(header + DATA_BLOCK_BYTES_USED_AT);
    uint32_t wire = DataGet32(header + DATA_BLOCK_WIRE_LENGTH_AT);
    if (q->compressedBlock) {
        int32_t made =
            SqueezeExpandBufferBounded(static_cast<SqueezeO*>(q->compressor), header + DATA_BLOCK_HEADER_AREA,
                                       int32_t(used), q->compression + DATA_BLOCK_HEADER_SIZE, int32_t(wire));
        if (made != int32_t(used)) {
            ModuleTrace(242, 1, TRACE_ALWAYS, "Damaged compressed block %lu",
                        static_cast<unsigned long>(uint32_t(channel->sequence)));
            return lengthFailure(channel, long(wire));
        }
    }
    ModuleTrace(243, 0, TRACE_LIBVERBOSE, "Got receive buffer %lu (%lu), with %ld bytes at %ld",
                static_cast<unsigned long>(uint32_t(channel->sequence)), static_cast<unsigned long>(wire),
                long(used), long(DataGet32(header + DATA_BLOCK_OFFSET_AT)));
    channel->sequence++;
    *block = header;
    return DC_OK;
}

int32_t tcpGetReceiveBuffer(void** block, DataChannelO* channel) {
    int32_t beat = DataChannelHeartbeat(channel, 0);
    if (beat != DC_OK)
        return beat;
    Qualifier* q = qualifierOf(channel);
    if (!q->inTransfer) {
        q->cursor = q->block;
        q->left = DATA_BLOCK_HEADER_SIZE;
        q->readingHeader = 1;
        q->inTransfer = 1;
        q->waited = 0;
        if (channel->statistics.data != nullptr) {
            DataChannelStatsRequest(channel);
            q->transferStart = DataChannelClockMs();
        }
    }
    for (;;) {
        if (q->left < 0)
            return lengthFailure(channel, long(q->left));
        int32_t status = NET_ERROR_NONE;
        int32_t count = 0;
        int32_t waited = 0;
        if (q->left > 0)
            status = NetTcpReceiveBlocking(&count, q->dataSocket, q->cursor, q->left,
                                           channel->heartbeatTimeout, nullptr, &waited);
        if (waited)
            q->waited = 1;
        if (status == NET_ERROR_NONE) {
            if (!q->readingHeader)
                return payloadArrived(block, channel, q);
            if (headerArrived(channel, q) != DC_OK)
                return DC_FAILED;
            continue;
        }
        if (status == NET_ERROR_INTERRUPTED || status == NET_ERROR_TIMED_OUT)
            return keepPosition(q, count);
        bool betweenBlocks = q->readingHeader && q->cursor + count == q->block;
        q->inTransfer = 0;
        if (status == NET_ERROR_CLOSED && betweenBlocks)
            return DC_CLOSED;
        // A connection that ends inside a block has cut the data: never a clean end.
        ModuleTrace(244, 1, TRACE_ALWAYS, "Error reading buffer contents (%d)", int(status));
        return DC_FAILED;
    }
}

int32_t tcpReleaseBuffer(void* /*block*/, DataChannelO* /*channel*/) {
    ModuleTrace(250, 0, TRACE_LIBVERBOSE, "Release is a no-op for this connection");
    return 1;
}

int32_t tcpSetFlag(DataChannelO* /*channel*/, void* block, int32_t index, int32_t value) {
    return DataChannelSetBlockFlag(block, index, value);
}

int32_t tcpReadAhead(int64_t* out, DataChannelO* channel) {
    int32_t size = 0;
    if (!NetGetReceiveBufferSize(&size, qualifierOf(channel)->dataSocket)) {
        ModuleTrace(251, 1, TRACE_LIBNORMAL, "Failed to get network buffer size");
        return 0;
    }
    *out = size;
    return 1;
}

void tcpRelease(DataChannelO* channel) {
    ModuleTrace(252, 0, TRACE_LIBNORMAL, "Release socket connection");
    if (Qualifier* q = qualifierOf(channel)) {
        closeSockets(q);
        freeBuffers(q);
    }
}

void tcpCleanup(DataChannelO* channel) {
    if (Qualifier* q = qualifierOf(channel))
        closeSockets(q);
}

} // namespace

extern const DataChannelOpsT gDataChannelTcpOps = {
    .type = DATA_CHANNEL_TCP,
    .name = "tcp",
    .create = tcpCreate,
    .connect = tcpConnect,
    .accept = tcpAccept,
    .getSendBuffer = tcpGetSendBuffer,
    .sendBuffer = tcpSendBuffer,
    .getReceiveBuffer = tcpGetReceiveBuffer,
    .releaseBuffer = tcpReleaseBuffer,
    .setFlag = tcpSetFlag,
    .readAhead = tcpReadAhead,
    .release = tcpRelease,
    .cleanup = tcpCleanup,
    .initialize = registerQualifier,
};
