/*
 * NAME
 *      datachannelndmp - data channels between a data plug-in and an NDMP data mover
 *
 * SYNOPSIS
 *      int32_t DataChannelSetListener(DataChannelO* channel, DataChannelListenerT routine, void* cookie);
 *      int32_t DataChannelSetRelease(DataChannelO* channel, DataChannelReleaseRoutineT routine,
 *                                    void* cookie);
 *      int32_t DataChannelSetDirect(DataChannelO* channel, int32_t flag);
 *      int32_t DataChannelIsDirect(DataChannelO* channel);
 *      int32_t DataChannelConnectToMover(DataChannelO* channel);
 *      int32_t DataChannelSetReadLength(DataChannelO* channel, int64_t start, int64_t length);
 *      int32_t DataChannelNdmpFixup(int64_t* offset, int64_t* length, DataChannelO* channel, int64_t base);
 *      int32_t DataChannelMoverIsConnected(DataChannelO* channel);
 *      int32_t DataChannelDisconnectFromMover(DataChannelO* channel);
 *
 * DESCRIPTION
 *      A type 5 channel has a mover side (the creator, a device manager) and a data side
 *      (the acceptor, a plug-in). The mover side never moves data: it answers the data
 *      side's DATA_CHANNEL_NDMP_CONNECT_REQUEST_MSG through the listener its owner gave,
 *      which makes the mover listen and replies with its addresses. The data side connects
 *      to the first address that takes the connection and moves raw data: no block headers
 *      cross the mover connection, each block's bytes-used data bytes from the start of
 *      its data area.
 *
 *      A read is given as a start and a length (DataChannelSetReadLength) and widened to
 *      whole blocks counted from a base (DataChannelNdmpFixup); the caller positions the
 *      mover with the widened values and the receive path cuts the extra bytes off again:
 *      the first block carries the wanted data at offset "leading", the last one ends the
 *      wanted data and carries the end marker 3 in flag 1.
 *
 *      The connect-request handler acts only for messages from the channel's peer.
 *
 * DIAGNOSTICS
 *      Errors on the mover connection set "finished" and disconnect; a negative length on
 *      the mover connection logs 100077 and fails.
 *
 *      KIND                         MAGIC       FORMAT                                             BODY
 *      DATA_CHANNEL_NDMP_QUALIFIER  0xcf000004  I;I;I;i;p;i;i;b;b;b;b;p;p;i;o;o;p;o;p;b;i;i;i;b;i;  152
 */
#include <string.h>

#include <algorithm>

#include "core/datachannel.h"
#include "core/firewall.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/net.h"
#include "core/objbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "datachannelint.h"
#include "messages/datachannel.h"
#include "messages/msgtypes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

// Carries data channel blocks over a TCP connection to an NDMP data mover, keeping all per-channel
// state in one qualifier: a socket, a single block and the progress of the current transfer.
// Control runs over messages: ndmpConnect announces the channel, ndmpAccept confirms it and builds
// the data side, and connectToMover later asks for addresses and opens the socket. Data runs
// through move, which ndmpSendBuffer and ndmpGetReceiveBuffer resume after DC_RETRY until the
// block is through. A widened read needs DataChannelSetReadLength first, then
// DataChannelNdmpFixup, then the receive calls.
HV_TRACE_MODULE("DATA")

namespace {

// Written by finishBlock and endOfRead into the block flag that tells the consumer no more data
// belongs to this read.
constexpr int32_t kEndOfRead = 3;
// The one flag value for which ndmpSetFlag reports the block's position field instead of its bytes
// used.
constexpr int32_t kEodPosition = 5;
constexpr int32_t kConnectSeconds = DATA_CHANNEL_CONNECT_TIMEOUT;

bool isChannel(const DataChannelO* channel) {
    return channel != nullptr && ObjCheckType(channel, DATA_CHANNEL_MAGIC);
}

/* ndmpQualifier - the qualifier of an NDMP channel, or null (tracing why) */
DataChannelNdmpQualifierO* ndmpQualifier(DataChannelO* channel) {
    if (!isChannel(channel)) {
        ModuleTrace(600, 1, TRACE_ALWAYS, "Not a DataChannelO");
        return nullptr;
    }
    auto* q = static_cast<DataChannelNdmpQualifierO*>(channel->qualifier);
    // The channel type is tested as well as the qualifier's magic, because the qualifier field is
    // untyped and another channel kind keeps a different structure there.
    if (channel->type != DATA_CHANNEL_NDMP || q == nullptr ||
        !ObjCheckType(q, DATA_CHANNEL_NDMP_QUALIFIER_MAGIC)) {
        ModuleTrace(601, 1, TRACE_LIBNORMAL, "Not a NDMP Data Channel");
        return nullptr;
    }
    return q;
}

/* dataSide - the qualifier of a data-side channel; null (traced) on the mover side */
DataChannelNdmpQualifierO* dataSide(DataChannelO* channel) {
    DataChannelNdmpQualifierO* q = ndmpQualifier(channel);
    if (q != nullptr && q->moverSide) {
        ModuleTrace(602, 1, TRACE_ALWAYS, "Not a valid call for NDMP mover side");
        return nullptr;
    }
    return q;
}

/* The block's p fields are ours; the object fields go with the qualifier itself. The socket
 * is closed by the channel's release, never here: a copy of a qualifier does not own it. */
void releaseQualifier(void* object) {
    auto* q = static_cast<DataChannelNdmpQualifierO*>(object);
    if (q->allocation != nullptr)
        MemFree(&q->allocation);
    q->block = nullptr;
}

// Builds the state for either side. Until the last step the scoped pointer owns the object, so a
// failed block allocation releases it on return; the caller owns *out only when the result is 1.
int32_t newQualifier(DataChannelNdmpQualifierO** out, DataChannelO* channel, int32_t moverSide,
                     MsgAddressO* peer) {
    hv::ScopedObject<DataChannelNdmpQualifierO> q;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&q.p), int32_t(sizeof(DataChannelNdmpQualifierO)),
                           DATA_CHANNEL_NDMP_QUALIFIER_MAGIC, DATA_CHANNEL_NDMP_QUALIFIER_FORMAT,
                           releaseQualifier, MemGetDefaultPoolId()))
        return 0;
    // -1 stands for "not connected" throughout, since 0 is a valid descriptor.
    q.p->socket = -1;
    q.p->moverSide = moverSide;
    q.p->headerArea = DATA_BLOCK_HEADER_AREA;
    q.p->block = DataChannelAllocateBlock(&q.p->allocation, channel->blockSize);
    if (q.p->block == nullptr)
        return 0;
    if (peer != nullptr) {
        // The qualifier holds its own reference, so the peer address outlives the connect message
        // or channel field it was taken from.
        ObjIncRefCount(peer);
        q.p->peer = peer;
    }
    *out = q.p;
    // Ownership has moved to *out; without this the scope's end would release the object just
    // handed over.
    q.p = nullptr;
    return 1;
}

/* replaceCookie - keeps a reference to the new cookie object, letting go of the old one */
void replaceCookie(void** field, void* cookie) {
    // The new reference is taken before the old one is dropped. When the same cookie is set again
    // with a count of 1, it goes to 2 and back to 1; the other order could destroy it in between.
    if (cookie != nullptr)
        ObjIncRefCount(cookie);
    if (*field != nullptr)
        ObjRelease(field);
    *field = cookie;
}

/* ---- Mover side ---- */

int32_t ndmpCreate(DataChannelO* channel, const DataChannelOptionsT* /*options*/) {
    DataChannelLog(channel, DATA_LOG_USING_NDMP, 32, "Using NDMP for data transfer");
    DataChannelNdmpQualifierO* q = nullptr;
    if (!newQualifier(&q, channel, 1, channel->peer))
        return 0;
    // The channel is changed only after the qualifier exists, so a failed creation leaves its type
    // and state as they were. ndmpQualifier accepts the channel, and the DataChannelSet... calls
    // work, only once type is set too.
    channel->qualifier = q;
    channel->compressed = 0;
    channel->type = DATA_CHANNEL_NDMP;
    channel->state = DATA_CHANNEL_STATE_CREATED;
    return 1;
}

/* onConnectRequest - the peer asks for the mover's addresses: the owner's listener answers */
int32_t onConnectRequest(MsgMessageO* message, void* cookie) {
    auto* channel = static_cast<DataChannelO*>(cookie);
    // The handler is registered by message type with the channel as cookie, so it can be offered
    // requests meant for another channel. Answering "not handled" declines those, as it does a
    // request that comes before a listener is set.
    if (!isChannel(channel) || channel->type != DATA_CHANNEL_NDMP)
        return eMsgWaitResultNotHandled;
    auto* q = static_cast<DataChannelNdmpQualifierO*>(channel->qualifier);
    if (q == nullptr || q->listener == nullptr || !MsgIsFrom(message, q->peer))
        return eMsgWaitResultNotHandled;
    return q->listener(message, q->listenerCookie);
}

// Runs the mover side's handshake and blocks until the peer confirms or kConnectSeconds pass. A
// listener must be set beforehand. A timeout leaves the state at CONNECT_SENT, so a second call on
// the same channel fails at once instead of sending another connect message.
int32_t ndmpConnect(DataChannelO* channel) {
    DataChannelNdmpQualifierO* q = ndmpQualifier(channel);
    if (q == nullptr)
        return DC_FAILED;
    if (!q->moverSide) {
        ModuleTrace(610, 1, TRACE_ALWAYS, "Connect is for the NDMP mover side");
        return DC_FAILED;
    }
    if (q->listener == nullptr) {
        ModuleTrace(611, 1, TRACE_ALWAYS, "No NDMP listener provided");
        return DC_FAILED;
    }
    if (channel->state == DATA_CHANNEL_STATE_CONNECT_SENT)
        return DC_FAILED;
    void* keys = nullptr;
    if (!ObjCreate(&keys, DataConnectNdmpQualifierO, DATA_CONNECT_NDMP_QUALIFIER_MAGIC,
                   DATA_CONNECT_NDMP_QUALIFIER_FORMAT, MemGetDefaultPoolId()))
        return DC_FAILED;
    auto* k = static_cast<DataConnectNdmpQualifierO*>(keys);
    // The data side confirms to this address and later sends its requests there. ndmpAccept
    // refuses a connect message without it.
    if (MsgAddressO* self = MsgLocalAddress()) {
        ObjIncRefCount(self);
        k->address = self;
    }
    // The flag travels in the connect message and ndmpAccept copies it, so DataChannelSetDirect
    // must come before the connect for the data side to see the value.
    k->direct = q->direct;
    if (!DataChannelSendConnect(channel, DATA_CHANNEL_NDMP, &keys))
        ModuleTrace(612, 1, TRACE_LIBNORMAL, "Failed to send the NDMP connect message");
    channel->state = DATA_CHANNEL_STATE_CONNECT_SENT;
    // After a successful connect the handler stays registered, because the data side asks for the
    // mover's addresses only later, when it first needs the socket. ndmpRelease takes it away.
    MsgWaitAddHandler(DATA_CHANNEL_NDMP_CONNECT_REQUEST_MSG, onConnectRequest, channel);
    hv::ScopedObject<TimeTimeoutO> limit;
    hv::ScopedObject<MsgMessageO> confirmed;
    if (TimeCreateAndSetTimeout(&limit.p, kConnectSeconds, 0) &&
        MsgWaitMessageWithTimeout(&confirmed.p, q->peer, DATA_CHANNEL_CONNECTED_MSG, limit.p) &&
        confirmed.p != nullptr) {
        channel->state = DATA_CHANNEL_STATE_CONNECTED;
        return DC_OK;
    }
    ModuleTrace(613, 1, TRACE_ALWAYS, "Failed to connect to peer");
    // The handler holds a bare channel pointer, so it must not stay registered for a handshake
    // that came to nothing.
    MsgWaitRemoveHandler(DATA_CHANNEL_NDMP_CONNECT_REQUEST_MSG, onConnectRequest, channel);
    return DC_FAILED;
}

/* ---- Data side ---- */

int32_t ndmpAccept(DataChannelO** out, MsgMessageO* /*message*/, DataChannelConnectO* body) {
    // The qualifier comes out of a received message, so its kind and the kind of the address in it
    // are checked before either is used. No mover connection is opened here; that waits for
    // connectToMover.
    auto* keys = static_cast<DataConnectNdmpQualifierO*>(body->qualifier);
    if (keys == nullptr || !ObjCheckType(keys, DATA_CONNECT_NDMP_QUALIFIER_MAGIC) ||
        keys->address == nullptr || !ObjCheckType(keys->address, MSG_ADDRESS_MAGIC)) {
        ModuleTrace(620, 1, TRACE_ALWAYS, "No mover side address in the NDMP connect message");
        return 0;
    }
    if (!MsgSendObject(keys->address, DATA_CHANNEL_CONNECTED_MSG, nullptr)) {
        ModuleTrace(621, 1, TRACE_ALWAYS, "Failed to confirm the NDMP connection");
        return 0;
    }
    hv::ScopedObject<DataChannelO> channel;
    if (!DataChannelNew(&channel.p, DATA_CHANNEL_NDMP, &body->channelId, body->sends, body->blockSize,
                        body->compressed, nullptr))
        return 0;
    DataChannelNdmpQualifierO* q = nullptr;
    // The mover side's address from the message becomes this channel's peer: address requests and
    // end-of-data messages go to it.
    if (!newQualifier(&q, channel.p, 0, keys->address))
        return 0;
    q->direct = keys->direct;
    channel.p->qualifier = q;
    *out = channel.p;
    // The caller owns the channel now; clearing the scoped pointer keeps it from being released on
    // return.
    channel.p = nullptr;
    return 1;
}

/* MoverAddress - one TCP address of a reply: an item whose fields begin type, IPv4 (host order), port */
struct MoverAddress {
    int32_t type = 0;
    uint32_t ip = 0;
    int32_t port = 0;
};

// Reads an address item without knowing its exact kind. The format must begin with three 32-bit
// integers, which makes the reads of fields[0] to fields[2] valid; further fields may follow and
// are ignored.
bool readMoverAddress(MoverAddress* out, void* item) {
    ObjTemplateT* t = item != nullptr ? ObjGetTemplateFromObject(item) : nullptr;
    const char* format = t != nullptr ? ObjGetFormat(t) : nullptr;
    if (format == nullptr || strncmp(format, "i;i;i;", 6) != 0)
        return false;
    const auto* fields = static_cast<const int32_t*>(item);
    out->type = fields[0];
    // An IPv4 address whose first byte is 128 or more is negative as int32_t; the conversion keeps
    // its bits.
    out->ip = uint32_t(fields[1]);
    out->port = fields[2];
    return true;
}

/* connectTo - a socket connected to the address through the "Devices" out ports, or -1 */
int32_t connectTo(const MoverAddress& a) {
    // The port comes from a reply message as a full 32-bit integer, so it is held to the TCP range
    // before use.
    if (a.port < 1 || a.port > 65535)
        return -1;
    int32_t socket = -1;
    if (!NetBindTcpSocketThroughFirewall(&socket, 0, "Devices", NET_FIREWALL_CONNECT))
        return -1;
    NetAddressT address{};
    NetInitializeIpAddress(&address, a.ip, a.port);
    if (NetConnect(socket, &address) != NET_ERROR_NONE) {
        // The caller tries one address after another, so each refused connection must give its
        // socket back.
        NetClose(&socket);
        return -1;
    }
    return socket;
}

// Sends the request that onConnectRequest answers on the mover side, and waits for a reply of the
// expected message type and magic. The caller owns the reply.
int32_t askForAddresses(DataNdmpConnectReplyO** reply, DataChannelO* channel, DataChannelNdmpQualifierO* q) {
    hv::ScopedObject<DataNdmpConnectRequestO> request;
    if (!ObjCreate(&request.p, DataNdmpConnectRequestO, DATA_CHANNEL_NDMP_CONNECT_REQUEST_MAGIC,
                   DATA_CHANNEL_NDMP_CONNECT_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return 0;
    // The start position is read here, so DataChannelSetReadLength has to store it before it
    // connects.
    request.p->startPosition = q->startPosition;
    request.p->kind = DATA_NDMP_REQUEST_KIND;
    const char* machine = MsgGetMachineName(MsgLocalAddress());
    // With no machine name known, an empty string is sent, not a null field.
    request.p->machineName = StrDuplicateIntoPool(machine != nullptr ? machine : "", MemGetDefaultPoolId());
    (void)channel;
    return MsgWaitInterchangeInternal(
        reinterpret_cast<void**>(reply), q->peer, DATA_CHANNEL_NDMP_CONNECT_REQUEST_MSG, request.p,
        DATA_CHANNEL_NDMP_CONNECT_REPLY_MSG, DATA_CHANNEL_NDMP_CONNECT_REPLY_MAGIC);
}

// Opens the mover connection on first need and returns 1 at once when it is already open, in which
// case no request goes out. Returns 0 when the interchange fails or no listed address accepts.
int32_t connectToMover(DataChannelO* channel, DataChannelNdmpQualifierO* q) {
    if (q->socket != -1)
        return 1;
    hv::ScopedObject<DataNdmpConnectReplyO> reply;
    if (!askForAddresses(&reply.p, channel, q) || reply.p == nullptr) {
        ModuleTrace(630, 1, TRACE_ALWAYS, "Failed to do DATA_CHANNEL_NDMP_CONNECT interchange");
        return 0;
    }
    int32_t count = 0;
    // The count stays 0 unless the reply really holds a list, and with a count of 0 the loop below
    // never touches the field.
    if (reply.p->addresses != nullptr && ObjCheckType(reply.p->addresses, LIST_MAGIC))
        ListGetItemCount(reply.p->addresses, &count);
    ModuleTrace(631, 0, TRACE_LIBNORMAL, "Have been given %ld addresses", long(count));
    for (ListNodeO* node = count > 0 ? reply.p->addresses->first : nullptr; node != nullptr;
         node = node->next) {
        MoverAddress a;
        // An unreadable item or another address type is passed over, not treated as an error, so
        // one odd entry doesn't spoil the rest of the list.
        if (!readMoverAddress(&a, node->item) || a.type != DATA_NDMP_ADDRESS_TCP)
            continue;
        int32_t socket = connectTo(a);
        if (socket == -1)
            continue;
        q->socket = socket;
        // A new connection starts with no block under way. leftToRead is left alone, because
        // DataChannelSetReadLength sets it just before connecting.
        q->finished = 0;
        q->inTransfer = 0;
        DataChannelSetTcpBufferSize(channel, socket);
        // Done only after the connect has succeeded, so NetConnect itself runs on the socket in
        // its original mode.
        NetSetNonBlocking(socket);
        if (!channel->sends)
            NetSetLingerOff(socket);
        return 1;
    }
    return 0;
}

// Forgets the outstanding read along with the connection, and clears finished so that the channel
// can connect again. leading and trailing are not touched; DataChannelSetReadLength resets them.
// Returns 1 when there was no socket to close.
int32_t disconnect(DataChannelNdmpQualifierO* q) {
    q->leftToRead = 0;
    q->inTransfer = 0;
    q->disconnectAtEnd = 0;
    q->finished = 0;
    q->endMarker = 0;
    return q->socket != -1 ? NetClose(&q->socket) : 1;
}

// Hands out the qualifier's only block, the same one at each call, so a caller must see the
// previous block through ndmpSendBuffer before filling the next. The mover connection is made here
// if it isn't open yet.
int32_t ndmpGetSendBuffer(void** block, DataChannelO* channel) {
    DataChannelNdmpQualifierO* q = dataSide(channel);
    if (q == nullptr)
        return DC_FAILED;
    // Connecting may wait for a message reply, so messages already pending go first: the caller
    // handles them and calls again.
    if (MsgPending())
        return DC_RETRY;
    if (!connectToMover(channel, q)) {
        ModuleTrace(640, 1, TRACE_ALWAYS, "Failed to connect to data mover");
        return DC_FAILED;
    }
    DataChannelStampBlock(channel, q->block);
    *block = q->block;
    return DC_OK;
}

/* startTransfer - the statistics of a block whose transfer begins */
void startTransfer(DataChannelO* channel, DataChannelNdmpQualifierO* q, uint8_t* data, int32_t length) {
    // cursor and left survive a DC_RETRY and mark where the next call goes on within the block.
    q->cursor = data;
    q->left = length;
    q->inTransfer = 1;
    q->waited = 0;
    q->transferStart = DataChannelClockMs();
    DataChannelStatsRequest(channel);
}

// Books a wait only if some call for this block had to wait, and then counts the whole time since
// startTransfer: begun at 1000 ms and done at 1250 ms gives 250 ms.
void endTransfer(DataChannelO* channel, DataChannelNdmpQualifierO* q) {
    q->inTransfer = 0;
    if (q->waited)
        DataChannelStatsWait(channel, DataChannelClockMs() - q->transferStart);
}

/* move - sends or receives the rest of the current block; a NET_ERROR_* status */
int32_t move(DataChannelO* channel, DataChannelNdmpQualifierO* q, bool sending) {
    if (q->left < 0) {
        DataChannelLog(channel, DATA_LOG_INVALID_NDMP_LENGTH, 96,
                       "Invalid length (%ld) transferring NDMP data", long(q->left));
        return NET_ERROR_BAD_LENGTH;
    }
    // An empty block is complete at once and never reaches the socket. ndmpSetFlag counts on this
    // when it sets bytes used to 0.
    if (q->left == 0)
        return NET_ERROR_NONE;
    int32_t count = 0;
    int32_t waited = 0;
    int32_t status = sending ? NetTcpSendBlocking(&count, q->socket, q->cursor, q->left,
                                                  channel->heartbeatTimeout, nullptr, &waited)
                             : NetTcpReceiveBlocking(&count, q->socket, q->cursor, q->left,
                                                     channel->heartbeatTimeout, nullptr, &waited);
    // The clamp keeps cursor inside the block whatever count comes back. With 65536 bytes left and
    // 20000 moved, cursor advances by 20000 and 45536 remain for the next call.
    count = std::clamp(count, 0, q->left);
    q->cursor += count;
    q->left -= count;
    if (waited)
        q->waited = 1;
    // Neither status ends the transfer. The callers turn both into DC_RETRY, and inTransfer stays
    // set so that the block is resumed.
    if (status == NET_ERROR_INTERRUPTED || status == NET_ERROR_TIMED_OUT) {
        q->waited = 1;
        DataChannelPushHeartbeat(channel);
    }
    return status;
}

// Sends the block at *block, over several calls if need be. After DC_RETRY the caller calls again
// with *block unchanged; on DC_OK *block becomes null.
int32_t ndmpSendBuffer(void** block, DataChannelO* channel) {
    // The 0 means there is no local process id to probe; the shared-memory channel passes its
    // peer's id here.
    int32_t beat = DataChannelHeartbeat(channel, 0);
    if (beat != DC_OK)
        return beat;
    DataChannelNdmpQualifierO* q = dataSide(channel);
    if (q == nullptr || q->finished)
        return DC_FAILED;
    if (q->socket == -1) {
        ModuleTrace(650, 1, TRACE_ALWAYS, "Not connected to the data mover");
        return DC_FAILED;
    }
    // Only the first call for a block reads its header and counts its bytes. A resumed call skips
    // this, so nothing is counted twice and sending doesn't start over.
    if (!q->inTransfer) {
        auto* header = static_cast<uint8_t*>(*block);
        const uint32_t used = DataGet32(header + DATA_BLOCK_BYTES_USED_AT);
        // Compared as unsigned before the conversion to int32_t: a field of 0xffffffff is refused
        // here and never becomes a length of -1.
        if (used > uint32_t(channel->blockSize)) {
            DataChannelLog(channel, DATA_LOG_INVALID_NDMP_LENGTH, 96,
                           "Invalid length (%ld) transferring NDMP data", long(used));
            return DC_FAILED;
        }
        channel->bytesTransferred += used;
        channel->bytesOnWire += used;
        startTransfer(channel, q, header + DATA_BLOCK_HEADER_AREA, int32_t(used));
    }
    int32_t status = move(channel, q, true);
    int32_t result = DC_FAILED;
    if (status == NET_ERROR_NONE) {
        endTransfer(channel, q);
        *block = nullptr;
        result = DC_OK;
    } else if (status == NET_ERROR_INTERRUPTED || status == NET_ERROR_TIMED_OUT) {
        result = DC_RETRY;
    } else {
        ModuleTrace(651, status, TRACE_ALWAYS, "Network connection had error %d", int(status));
        q->finished = 1;
    }
    // With inTransfer still set after DC_RETRY the connection stays open, so a block flagged as
    // the last one is sent completely before the disconnect.
    if ((!q->inTransfer && q->disconnectAtEnd) || q->finished)
        disconnect(q);
    return result;
}

/* endOfRead - hands back the block when no read is outstanding: end marker, no new data */
int32_t endOfRead(void** block, DataChannelNdmpQualifierO* q) {
    // Makes the check at the end of ndmpGetReceiveBuffer disconnect; disconnect then clears it
    // again.
    q->finished = 1;
    memset(q->block, 0, DATA_BLOCK_HEADER_SIZE);
    DataPut32(q->block + DATA_BLOCK_BYTES_USED_AT, uint32_t(std::max(q->blockLength, 0)));
    DataChannelSetBlockFlag(q->block, DATA_BLOCK_FLAG_END, kEndOfRead);
    *block = q->block;
    return DC_OK;
}

/* finishBlock - cuts the widening off the block just read and marks the end of the read */
void finishBlock(DataChannelNdmpQualifierO* q) {
    // Example with 1000-byte blocks, leftToRead 2000, leading 500 and trailing 300: the first
    // block gives 500 bytes at offset 500 and leaves 1000. The second brings leftToRead to 0, is
    // cut to 700 bytes at offset 0 and gets the end marker. The consumer sees 1200 bytes.
    q->leftToRead -= q->blockLength;
    if (q->leftToRead <= 0) {
        q->leftToRead = 0;
        q->endMarker = kEndOfRead;
        q->blockLength = std::max(q->blockLength - q->trailing, 0);
        q->trailing = 0;
    }
    // Computed after the trailing cut, so that the wanted length below cannot turn negative. When
    // one block is both first and last, as with 1000 read, trailing 700 and leading 100, this
    // leaves 200 bytes at offset 100.
    const int32_t leading = std::clamp(q->leading, 0, q->blockLength);
    // The header is cleared before the flag and the two fields are written, or it would wipe them
    // out.
    memset(q->block, 0, DATA_BLOCK_HEADER_SIZE);
    if (q->endMarker != 0)
        DataChannelSetBlockFlag(q->block, DATA_BLOCK_FLAG_END, q->endMarker);
    DataPut32(q->block + DATA_BLOCK_BYTES_USED_AT, uint32_t(q->blockLength - leading));
    DataPut32(q->block + DATA_BLOCK_OFFSET_AT, uint32_t(leading));
    // Only the first block of a read has a leading part.
    q->leading = 0;
}

// Reads the next block of the outstanding read into the qualifier's block, or returns an
// end-marked block when nothing is left to read or no connection is open. A call after DC_RETRY
// continues the same block with the same blockLength.
int32_t ndmpGetReceiveBuffer(void** block, DataChannelO* channel) {
    int32_t beat = DataChannelHeartbeat(channel, 0);
    if (beat != DC_OK)
        return beat;
    DataChannelNdmpQualifierO* q = ndmpQualifier(channel);
    if (q == nullptr)
        return DC_FAILED;
    if (q->moverSide) {
        ModuleTrace(660, 1, TRACE_ALWAYS, "Not valid for NDMP on mover side");
        return DC_FAILED;
    }
    if (q->finished)
        return DC_FAILED;
    int32_t result = DC_FAILED;
    if (!q->inTransfer && (q->socket == -1 || q->leftToRead <= 0)) {
        result = endOfRead(block, q);
    } else {
        if (!q->inTransfer) {
            // The minimum is taken in 64 bits before narrowing: 5000000000 bytes left with a block
            // size of 65536 gives 65536. The last block is shorter when the read wasn't widened to
            // whole blocks.
            q->blockLength = int32_t(std::min<int64_t>(q->leftToRead, channel->blockSize));
            startTransfer(channel, q, q->block + DATA_BLOCK_HEADER_AREA, q->blockLength);
        }
        int32_t status = move(channel, q, false);
        if (status == NET_ERROR_NONE) {
            endTransfer(channel, q);
            // Counted before finishBlock shortens blockLength, so the totals include the leading
            // and trailing bytes that did cross the connection.
            channel->bytesTransferred += q->blockLength;
            channel->bytesOnWire += q->blockLength;
            finishBlock(q);
            *block = q->block;
            result = DC_OK;
        } else if (status == NET_ERROR_INTERRUPTED || status == NET_ERROR_TIMED_OUT) {
            result = DC_RETRY;
        } else if (status == NET_ERROR_CLOSED) {
            ModuleTrace(661, 0, TRACE_LIBNORMAL, "Network connection close unexpectedly");
            result = DC_CLOSED;
        } else {
            ModuleTrace(662, status, TRACE_ALWAYS, "Network connection had error %d", int(status));
            q->finished = 1;
        }
    }
    // Unlike sending, a read spans several blocks under one request, so disconnectAtEnd takes
    // effect only once leftToRead has reached 0.
    if ((!q->inTransfer && q->disconnectAtEnd && q->leftToRead == 0) || q->finished)
        disconnect(q);
    return result;
}

// There is no ring of buffers to give back to. The next receive call writes into the same block,
// so the consumer must be done with its data by then.
int32_t ndmpReleaseBuffer(void* /*block*/, DataChannelO* /*channel*/) {
    ModuleTrace(670, 0, TRACE_LIBVERBOSE, "Release is a no-op for this connection");
    return 1;
}

// Tells the mover side by message, not over the data socket, that data has ended; amount is a byte
// count or a position depending on value.
int32_t sendEndOfData(DataChannelNdmpQualifierO* q, int64_t amount, int32_t value) {
    hv::ScopedObject<DataNdmpTransferEodO> body;
    if (!ObjCreate(&body.p, DataNdmpTransferEodO, DATA_CHANNEL_NDMP_TRANSFER_EOD_MAGIC,
                   DATA_CHANNEL_NDMP_TRANSFER_EOD_FORMAT, MemGetDefaultPoolId()))
        return 0;
    body.p->amount = amount;
    body.p->value = value;
    return MsgSendObject(q->peer, DATA_CHANNEL_NDMP_TRANSFER_EOD_MSG, body.p);
}

// Turns a block flag into a message to the peer where the shared-memory channel writes it into the
// block. For an end of data it must be called before ndmpSendBuffer sends that block, which then
// closes the connection after it. Unknown values return 0.
int32_t ndmpSetFlag(DataChannelO* channel, void* block, int32_t /*index*/, int32_t value) {
    DataChannelNdmpQualifierO* q = ndmpQualifier(channel);
    auto* header = static_cast<uint8_t*>(block);
    if (q == nullptr)
        return 0;
    switch (value) {
    // Clearing a flag needs no message, so it succeeds without looking at the block.
    case 0:
        return 1;
    case 2:
    case 3:
    case 6:
        if (header == nullptr)
            return 0;
        q->disconnectAtEnd = 1;
        return sendEndOfData(q, DataGet32(header + DATA_BLOCK_BYTES_USED_AT) & DATA_BLOCK_MAX_FIELD, value);
    case kEodPosition: {
        if (header == nullptr)
            return 0;
        int32_t sent = sendEndOfData(q, int64_t(DataGet64(header + DATA_BLOCK_POSITION_AT)), kEodPosition);
        // The block stands for a position only: with bytes used at 0, a following ndmpSendBuffer
        // succeeds without sending data.
        DataPut32(header + DATA_BLOCK_BYTES_USED_AT, 0);
        return sent;
    }
    default:
        return 0;
    }
}

void ndmpRelease(DataChannelO* channel) {
    auto* q = static_cast<DataChannelNdmpQualifierO*>(channel->qualifier);
    ModuleTrace(680, 0, TRACE_LIBNORMAL, "Release NDMP connection");
    // Comes before the qualifier is checked, so that every path out of here leaves no handler
    // pointing at the released channel.
    MsgWaitRemoveHandler(DATA_CHANNEL_NDMP_CONNECT_REQUEST_MSG, onConnectRequest, channel);
    if (q == nullptr || !ObjCheckType(q, DATA_CHANNEL_NDMP_QUALIFIER_MAGIC))
        return;
    // The mover side opens no data socket, so its owner's release routine is all there is to run;
    // its block is freed by releaseQualifier.
    if (q->moverSide) {
        if (q->releaseRoutine != nullptr)
            q->releaseRoutine(q->releaseCookie);
        return;
    }
    if (q->socket != -1)
        NetClose(&q->socket);
    if (q->allocation != nullptr)
        MemFree(&q->allocation);
    q->block = nullptr;
}

// Closes the descriptor and nothing else: the release routine isn't called and the block isn't
// freed.
void ndmpCleanup(DataChannelO* channel) {
    auto* q = static_cast<DataChannelNdmpQualifierO*>(channel->qualifier);
    if (q != nullptr && ObjCheckType(q, DATA_CHANNEL_NDMP_QUALIFIER_MAGIC) && q->socket != -1)
        NetClose(&q->socket);
}

// Registers the object kinds of this channel, stopping at the first failure. The qualifier's size,
// magic, format and hook must stay the same as those newQualifier passes when it creates one.
int32_t ndmpInitialize(void) {
    struct Kind {
        int32_t size;
        uint32_t magic;
        const char* format;
        ObjReleaseHookT hook;
    };
    const Kind kinds[] = {
        {int32_t(sizeof(DataChannelNdmpQualifierO)), DATA_CHANNEL_NDMP_QUALIFIER_MAGIC,
         DATA_CHANNEL_NDMP_QUALIFIER_FORMAT, releaseQualifier},
        {int32_t(sizeof(DataNdmpConnectRequestO)), DATA_CHANNEL_NDMP_CONNECT_REQUEST_MAGIC,
         DATA_CHANNEL_NDMP_CONNECT_REQUEST_FORMAT, nullptr},
        {int32_t(sizeof(DataNdmpConnectReplyO)), DATA_CHANNEL_NDMP_CONNECT_REPLY_MAGIC,
         DATA_CHANNEL_NDMP_CONNECT_REPLY_FORMAT, nullptr},
        {int32_t(sizeof(DataNdmpTransferEodO)), DATA_CHANNEL_NDMP_TRANSFER_EOD_MAGIC,
         DATA_CHANNEL_NDMP_TRANSFER_EOD_FORMAT, nullptr},
    };
    for (const Kind& kind : kinds) {
        ObjTemplateT* t = nullptr;
        if (!ObjTemplateCreateInternal(&t, kind.size, kind.magic, kind.format, kind.hook))
            return 0;
    }
    return 1;
}

} // namespace

// The explicit extern is needed because a const object at namespace scope otherwise has internal
// linkage in C++, and other source files could not refer to the table. readAhead is null, so its
// users must test it before calling.
extern const DataChannelOpsT gDataChannelNdmpOps = {
    .type = DATA_CHANNEL_NDMP,
    .name = "ndmp",
    .create = ndmpCreate,
    .connect = ndmpConnect,
    .accept = ndmpAccept,
    .getSendBuffer = ndmpGetSendBuffer,
    .sendBuffer = ndmpSendBuffer,
    .getReceiveBuffer = ndmpGetReceiveBuffer,
    .releaseBuffer = ndmpReleaseBuffer,
    .setFlag = ndmpSetFlag,
    .readAhead = nullptr,
    .release = ndmpRelease,
    .cleanup = ndmpCleanup,
    .initialize = ndmpInitialize,
};

extern "C" {

// Required on the mover side before ndmpConnect. A listener can be replaced but not removed, as a
// null routine is refused. A non-null cookie must be a reference-counted object; the qualifier
// keeps its own reference to it.
int32_t DataChannelSetListener(DataChannelO* channel, DataChannelListenerT routine, void* cookie) {
    DataChannelNdmpQualifierO* q = ndmpQualifier(channel);
    if (q == nullptr || routine == nullptr)
        return 0;
    q->listener = routine;
    replaceCookie(&q->listenerCookie, cookie);
    return 1;
}

// The routine is run by ndmpRelease on the mover side only; on a data-side channel it is stored
// but not called.
int32_t DataChannelSetRelease(DataChannelO* channel, DataChannelReleaseRoutineT routine, void* cookie) {
    DataChannelNdmpQualifierO* q = ndmpQualifier(channel);
    if (q == nullptr || routine == nullptr)
        return 0;
    q->releaseRoutine = routine;
    replaceCookie(&q->releaseCookie, cookie);
    return 1;
}

int32_t DataChannelSetDirect(DataChannelO* channel, int32_t flag) {
    DataChannelNdmpQualifierO* q = ndmpQualifier(channel);
    if (q == nullptr)
        return 0;
    q->direct = flag;
    return 1;
}

// Also gives 0 for a channel that isn't an NDMP one, so 0 alone doesn't prove that the flag was
// cleared.
int32_t DataChannelIsDirect(DataChannelO* channel) {
    DataChannelNdmpQualifierO* q = ndmpQualifier(channel);
    return q != nullptr ? q->direct : 0;
}

// Lets the data side connect ahead of its first buffer; calling it on an open connection does no
// harm and returns 1.
int32_t DataChannelConnectToMover(DataChannelO* channel) {
    DataChannelNdmpQualifierO* q = dataSide(channel);
    return q != nullptr ? connectToMover(channel, q) : 0;
}

// Starts a new read and connects if necessary. It resets leading and trailing, so
// DataChannelNdmpFixup has to follow it, not precede it. On a connection that is already open the
// new start is stored but not sent. A length of 0 is accepted, and the next receive call then
// returns the end marker.
int32_t DataChannelSetReadLength(DataChannelO* channel, int64_t start, int64_t length) {
    DataChannelNdmpQualifierO* q = dataSide(channel);
    if (q == nullptr)
        return 0;
    if (length < 0) {
        ModuleTrace(690, 1, TRACE_ALWAYS, "Invalid read length %lld", static_cast<long long>(length));
        return 0;
    }
    q->startPosition = start;
    q->leftToRead = length;
    q->endMarker = 0;
    q->leading = 0;
    q->trailing = 0;
    DataChannelSetBlockFlag(q->block, DATA_BLOCK_FLAG_END, 0);
    return connectToMover(channel, q);
}

// Call it once after each DataChannelSetReadLength, with *length equal to the length given there.
// A second call with the widened offset would find a leading part of 0 and lose the first cut.
int32_t DataChannelNdmpFixup(int64_t* offset, int64_t* length, DataChannelO* channel, int64_t base) {
    DataChannelNdmpQualifierO* q = ndmpQualifier(channel);
    if (q == nullptr || offset == nullptr || length == nullptr)
        return 0;
    /* A read that starts before its base would give a negative leading part and with it a
     * block whose bytes used exceed what was read. */
    if (*offset < base) {
        ModuleTrace(691, 1, TRACE_ALWAYS, "Offset %lld is before base %lld", static_cast<long long>(*offset),
                    static_cast<long long>(base));
        return 0;
    }
    const int64_t size = channel->blockSize;
    // With 1000-byte blocks, base 0, offset 2500 and length 1200, leading is 500: the offset
    // becomes 2000 and the length 1700.
    const int64_t leading = (*offset - base) % size;
    q->leading = int32_t(leading);
    q->leftToRead += leading;
    *offset -= leading;
    *length += leading;
    int64_t trailing = 0;
    // Rounds up the length that the receive path will count down, already including leading. In
    // the same example 1700 % 1000 is 700, so trailing is 300 and both lengths become 2000. With
    // no remainder, trailing keeps the 0 that DataChannelSetReadLength gave it.
    if (const int64_t r = q->leftToRead % size; r != 0) {
        trailing = size - r;
        q->leftToRead += trailing;
        q->trailing = int32_t(trailing);
        *length += trailing;
    }
    ModuleTrace(692, 0, TRACE_LIBNORMAL, "Offset %lld gave leading %lld and trailing %lld",
                static_cast<long long>(*offset), static_cast<long long>(leading),
                static_cast<long long>(trailing));
    return 1;
}

// Answers from the local descriptor alone; a connection the mover has dropped still counts as
// connected until a transfer fails and disconnects.
int32_t DataChannelMoverIsConnected(DataChannelO* channel) {
    DataChannelNdmpQualifierO* q = ndmpQualifier(channel);
    return q != nullptr && q->socket != -1 ? 1 : 0;
}

// Drops any unread remainder too, so the next read needs a new DataChannelSetReadLength.
int32_t DataChannelDisconnectFromMover(DataChannelO* channel) {
    DataChannelNdmpQualifierO* q = ndmpQualifier(channel);
    return q != nullptr ? disconnect(q) : 0;
}

} // extern "C"
