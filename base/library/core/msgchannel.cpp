/*
 * NAME
 *      msgchannel - channels of the message layer
 *
 * SYNOPSIS
 *      int32_t MsgChannelCreateInternal(MsgChannelO** out, int32_t socket, MsgAddressO* peer,
 *                                       int32_t ipc, int32_t blocking, int32_t reportDown,
 *                                       int32_t held, int32_t detached);
 *      int32_t MsgChannelDispatch(MsgChannelO* channel, MsgPacketO** packet);
 *      int32_t MsgChannelOutputData(MsgChannelO* channel);
 *      int32_t MsgChannelReceiveData(MsgPacketO** out, MsgChannelO* channel);
 *      int32_t MsgChannelClose(MsgAddressO** address);
 *      void MsgChannelDown(MsgChannelO* channel);
 *      void MsgChannelReleaseThread(HvContextT* context);
 *
 * DESCRIPTION
 *      Every channel record lives in the channel map of the process context, keyed by its
 *      id; the map holds one reference, the IPC connection field and the linger list hold
 *      their own. Output waits in the record's list of packets and is written as far as
 *      the socket takes it; a non-blocking channel is in the write mask only while output
 *      is queued. Input is read into the record between calls, so a partial packet waits
 *      there until the rest arrives; at most one complete packet is taken per call.
 *      Between packets a read fills the head buffer (512 bytes) as far as the socket has
 *      bytes, so a small packet costs one read; what follows it stays there as the
 *      read-ahead. Within a packet the read takes its rest into its own buffer and, in the
 *      same call, what follows it into the empty head buffer as the read-ahead. A packet's
 *      buffer starts at 64 KiB (its length, when smaller) and doubles as its bytes fill it,
 *      up to the length its head announces, so that an announcement alone commits no
 *      memory; a buffer that cannot be had refuses the packet and closes its channel, and
 *      the process goes on. The read-ahead waits until the buffer has its full length.
 *      While the head buffer holds a read-ahead, `received` counts its bytes; once a
 *      packet's buffer exists, the read-ahead is empty and `received` counts that
 *      packet's bytes. The service takes one packet per channel and turn, as it did when
 *      every packet was read on its own; MsgChannelReadAhead makes the wait loop come back
 *      at once for the next one.
 *
 *      A direct channel sends only the bytes from offset 192 of each packet, so the reader
 *      rebuilds the head with its own channel address on both ends. The channel control
 *      messages are acted on inside the reading and never reach the process.
 *
 *      Control messages that change what the process trusts are taken only from the peer
 *      entitled to send them: a channel's authorisation only from the auditor, a process
 *      context object only from the process that gave this process its task, and only of
 *      the kinds that path carries. Others are traced and dropped.
 *
 * REBUILT HEAD OF A PACKET READ FROM A DIRECT CHANNEL (little-endian words)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     routing word 0
 *      4       4     total length: object size + 200
 *      8       4     source machine id -1
 *      12      4     source process id: this end's channel id
 *      16      4     destination machine id -1
 *      20      4     destination process id: this end's channel id
 *      24      4     message type (from the serialisation head)
 *      28      4     0
 *      32      160   zero
 *      192     8     the serialisation head as received (length, type)
 *      200     n     the body as received
 *
 * DIAGNOSTICS
 *      Every failure of the connection brings the channel down; nothing here ends the
 *      process. A write that fails while the peer's last messages are still unread (a
 *      peer that exits with input of its own unread resets the connection, which leaves
 *      what it sent before readable) drops the output instead, and the channel goes down
 *      once the reading has reached the end.
 */
#include "core/msgchannel.h"

#include <errno.h>
#include <string.h>
#include <sys/ioctl.h>

#include <vector>

#include "core/cfg.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/net.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objmap.h"
#include "core/objserial.h"
#include "core/procbase.h"
#include "core/task.h"
#include "core/timeout.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("MESSAGE")

namespace {

constexpr int32_t kHeadSize = MSG_PACKET_HEAD_SIZE; /* 192 */
constexpr int32_t kSerialHeadSize = 8;              /* length and type */
constexpr int32_t kRebuiltHeadSize = kHeadSize + kSerialHeadSize;
constexpr int32_t kChannelMapGrowth = 64;
constexpr int32_t kFirstCapacity = 64 * 1024; /* a packet buffer's first size */
constexpr int32_t kDrainTurns = 4096;         /* reads of a dead peer's last packets, at most */

/* Body of MSG_CONNECTED_MSG, format "b;i;o;o;". */
struct ConnectedBody {
    int32_t success;
    int32_t error;
    MsgAddressO* channelAddress;
    void* cookie;
};

/* Body of MSG_SET_PROCESS_CONTEXT_REQUEST_MSG, format "o;o;". */
struct SetProcessContextBody {
    void* object;
    void* spare;
};

MsgChannelPacketFilterT gIpcFilter = nullptr;
/* The communications manager's filter of what its processes' connections carry. */
MsgChannelPacketFilterT gCommsFilter = nullptr;
int32_t gMaxPacket = 0; /* read once from configuration */

/* The kinds a task giver may put among this process's context objects. */
const uint32_t kContextKinds[] = {
    CFG_UTIL_REMOTE_CONFIG_DETAILS_MAGIC,
    PROC_TITLE_EXTENSION_MAGIC,
};

/* A reference released at scope end. */
const char* yesNo(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

HvContextT* context() {
    return ContextGet();
}

bool isChannel(const void* object) {
    return object != nullptr && ObjCheckTypeInternal(object, MSG_CHANNEL_MAGIC);
}

bool isPacket(const void* object) {
    return object != nullptr && ObjCheckTypeInternal(object, MSG_PACKET_MAGIC);
}

bool isAddress(const void* object) {
    return object != nullptr && ObjCheckTypeInternal(object, MSG_ADDRESS_MAGIC);
}

bool isChannelAddress(const MsgAddressO* address) {
    return isAddress(address) && address->machineName == nullptr;
}

int32_t ownId() {
    return ProcGetId();
}

NetSelectMask* masterMask() {
    return static_cast<NetSelectMask*>(context()->messages.masterMask);
}

MsgAddressO* ownAddress() {
    return static_cast<MsgAddressO*>(context()->messages.localAddress);
}

/* A detached record (no id) never enters the select masks. */
void addWrite(MsgChannelO* channel) {
    if (channel->channelId > 0 && masterMask() != nullptr && channel->socket >= 0)
        NetAddWriteSelect(masterMask(), channel->socket);
}

void removeWrite(MsgChannelO* channel) {
    if (masterMask() != nullptr && channel->socket >= 0)
        NetRemoveWriteSelect(masterMask(), channel->socket);
}

int32_t outputCount(const MsgChannelO* channel) {
    const auto* list = static_cast<const ListO*>(channel->outputList);
    return list == nullptr ? 0 : list->count;
}

int32_t maxPacket() {
    if (gMaxPacket <= 0) {
        int32_t value = MSG_CHANNEL_MAX_PACKET;
        CfgGetInteger(&value, "configure.cfg", "Message Channels", "Maximum Packet Size",
                      MSG_CHANNEL_MAX_PACKET);
        gMaxPacket = value >= kRebuiltHeadSize + 1 ? value : MSG_CHANNEL_MAX_PACKET;
    }
    return gMaxPacket;
}

/* newChannelAddress - (null machine name, id); MsgCreateAddress wants a machine name */
int32_t newChannelAddress(MsgAddressO** out, int32_t id) {
    if (!ObjCreate(out, MsgAddressO, MSG_ADDRESS_MAGIC, MSG_ADDRESS_FORMAT, MemGetDefaultPoolId()))
        return 0;
    (*out)->processId = id;
    return 1;
}

/* ---- The channel map ---- */

int32_t compareChannels(const void* object, const void* arrayObject) {
    int32_t a = static_cast<const MsgChannelO*>(object)->channelId;
    int32_t b = static_cast<const MsgChannelO*>(arrayObject)->channelId;
    return a < b ? -1 : a > b ? 1 : 0;
}

int32_t compareKey(const void* key, const void* arrayObject) {
    int32_t a = *static_cast<const int32_t*>(key);
    int32_t b = static_cast<const MsgChannelO*>(arrayObject)->channelId;
    return a < b ? -1 : a > b ? 1 : 0;
}

/* findChannel - the record with this id (a new reference), or null */
MsgChannelO* findChannel(int32_t id) {
    ObjMapO* map = MsgChannelMap();
    void* found = nullptr;
    if (map == nullptr || !ObjMapFind(&found, map, &id))
        return nullptr;
    return static_cast<MsgChannelO*>(found);
}

/* nextChannelId - counter plus one, 1 below 1, skipping ids still in the map */
int32_t nextChannelId() {
    int32_t& counter = context()->messages.channelCounter;
    for (;;) {
        int64_t next = int64_t(counter) + 1;
        if (next < 1 || next > INT32_MAX)
            next = 1;
        counter = int32_t(next);
        hv::ScopedObject<MsgChannelO> used(findChannel(counter));
        if (used.p == nullptr)
            return counter;
    }
}

/* ---- Packets the channel makes itself ---- */

/* queueForProcess - append a packet without body to the receive queue */
void queueForProcess(int32_t type, MsgAddressO* destination, MsgAddressO* source, void* body) {
    auto* queue = static_cast<ListO*>(context()->messages.receiveList);
    MsgPacketO* packet = nullptr;
    if (queue == nullptr || !MsgCreatePacket(&packet, destination, source, type, body)) {
        ModuleTrace(201, 0, TRACE_LIBNORMAL, "No receive queue for message %ld", long(type));
        return;
    }
    if (!ListPushLastItemInternal(queue, reinterpret_cast<void**>(&packet)))
        ObjRelease(&packet);
}

/* appendOutput - put a packet without body at the end of the channel's output */
void appendOutput(MsgChannelO* channel, int32_t type, MsgAddressO* destination) {
    MsgPacketO* packet = nullptr;
    if (channel->outputList == nullptr || !MsgCreatePacket(&packet, destination, ownAddress(), type, nullptr))
        return;
    if (!ListPushLastItemInternal(static_cast<ListO*>(channel->outputList),
                                  reinterpret_cast<void**>(&packet)))
        ObjRelease(&packet);
}

/* ---- Reading ---- */

void resetReceive(MsgChannelO* channel) {
    MemFree(&channel->receiveBuffer.data);
    channel->receiveBuffer.size = 0;
    channel->received = 0;
}

/* headNeeded - the bytes that tell a packet's length: the whole head on the IPC connection,
 * the serialisation head on a direct channel */
int32_t headNeeded(const MsgChannelO* channel) {
    return channel->ipc ? kHeadSize : kSerialHeadSize;
}

/* firstCapacity - what a packet's buffer starts with: the announced length is only a claim,
 * so memory is committed as its bytes arrive, never for the announcement alone */
int32_t firstCapacity(int32_t length) {
    return length < kFirstCapacity ? length : kFirstCapacity;
}

/* packetLength - the whole length of the packet under way, from its head in the buffer (the
 * IPC head as received, or the rebuilt one of a direct channel) */
int32_t packetLength(const MsgChannelO* channel) {
    return int32_t(hv::GetLe32(static_cast<const unsigned char*>(channel->receiveBuffer.data) +
                               MSG_PACKET_LENGTH_OFFSET));
}

/* growReceive - the buffer is full and the packet is not: double it, up to the packet's
 * length. A buffer that cannot be had refuses the packet and closes its channel; the
 * process goes on. */
bool growReceive(MsgChannelO* channel) {
    int32_t length = packetLength(channel);
    int32_t size = channel->receiveBuffer.size;
    int32_t capacity = size > length / 2 ? length : size * 2;
    void* bigger = MemTryAllocateFromPool(capacity, MemGetDefaultPoolId());
    if (bigger == nullptr) {
        ModuleTrace(245, 0, TRACE_ALWAYS, "Failed to allocate %ld byte buffer for a %ld byte packet",
                    long(capacity), long(length));
        resetReceive(channel);
        MsgChannelDown(channel);
        return false;
    }
    memcpy(bigger, channel->receiveBuffer.data, size_t(channel->received));
    MemFree(&channel->receiveBuffer.data);
    channel->receiveBuffer.data = bigger;
    channel->receiveBuffer.size = capacity;
    return true;
}

/* startIpcPacket - the 192-byte head is in: check its length and make the buffer */
bool startIpcPacket(MsgChannelO* channel) {
    const auto* head = reinterpret_cast<const unsigned char*>(channel->headBuffer);
    int32_t length = int32_t(hv::GetLe32(head + MSG_PACKET_LENGTH_OFFSET));
    int32_t type = int32_t(hv::GetLe32(head + MSG_PACKET_TYPE_OFFSET));
    if (TraceWouldTrace(TRACE_LIBVERBOSE)) {
        char name[80];
        ModuleTrace(202, 0, TRACE_LIBVERBOSE, "Got a message %s for %ld:%ld with a %ld bytes of data",
                    MsgNameWithBuffer(type, name, int32_t(sizeof name)),
                    long(int32_t(hv::GetLe32(head + MSG_PACKET_DESTINATION_OFFSET))),
                    long(int32_t(hv::GetLe32(head + MSG_PACKET_DESTINATION_OFFSET + 4))), long(length));
    }
    if (length < kHeadSize) {
        ModuleTrace(203, 0, TRACE_ALWAYS, "Invalid packet size %ld", long(length));
        MsgChannelDown(channel);
        return false;
    }
    if (length > maxPacket()) {
        ModuleTrace(204, 0, TRACE_ALWAYS, "Packet size %ld beyond the maximum of %ld", long(length),
                    long(maxPacket()));
        MsgChannelDown(channel);
        return false;
    }
    int32_t capacity = firstCapacity(length);
    void* buffer = MemTryAllocateFromPool(capacity, MemGetDefaultPoolId());
    if (buffer == nullptr) {
        ModuleTrace(205, 0, TRACE_ALWAYS, "Failed to allocate %ld byte buffer for IPC message buffer",
                    long(capacity));
        MsgChannelDown(channel);
        return false;
    }
    /* The head goes in at once: the packet's length is read from the buffer from now on. */
    memcpy(buffer, head, size_t(kHeadSize));
    channel->receiveBuffer.data = buffer;
    channel->receiveBuffer.size = capacity;
    return true;
}

/* startChannelPacket - the 8-byte serialisation head is in: make the rebuilt packet */
bool startChannelPacket(MsgChannelO* channel) {
    /* The head's length word counts itself and the type word; taken as a signed word and
     * reduced in 64 bits, so that no word from the peer can overflow the arithmetic. */
    const auto* head = reinterpret_cast<const unsigned char*>(channel->headBuffer);
    int64_t size = int64_t(int32_t(hv::GetLe32(head))) - OBJ_BUFFER_HEAD_SIZE;
    int32_t type = int32_t(hv::GetLe32(head + 4));
    ModuleTrace(206, 0, TRACE_LIBVERBOSE, "Got a message %ld with a %ld byte serialized object", long(type),
                long(size));
    if (size < 0) {
        ModuleTrace(207, 0, TRACE_ALWAYS, "Invalid message channel object size %ld", long(size));
        MsgChannelDown(channel);
        return false;
    }
    if (size > maxPacket() - kRebuiltHeadSize) {
        ModuleTrace(208, 0, TRACE_ALWAYS, "Message channel object size %ld beyond the maximum of %ld",
                    long(size), long(maxPacket() - kRebuiltHeadSize));
        MsgChannelDown(channel);
        return false;
    }
    int32_t length = int32_t(size) + kRebuiltHeadSize;
    int32_t capacity = firstCapacity(length);
    auto* buffer = static_cast<unsigned char*>(MemTryAllocateFromPool(capacity, MemGetDefaultPoolId()));
    if (buffer == nullptr) {
        ModuleTrace(209, 0, TRACE_ALWAYS, "Failed to allocate %ld byte buffer for message channel buffer",
                    long(capacity));
        MsgChannelDown(channel);
        return false;
    }
    /* The pool block is zero-filled: only the non-zero words of the head are written. */
    hv::PutLe32(buffer + MSG_PACKET_LENGTH_OFFSET, uint32_t(length));
    hv::PutLe32(buffer + MSG_PACKET_SOURCE_OFFSET, uint32_t(MSG_MACHINE_ID_CHANNEL));
    hv::PutLe32(buffer + MSG_PACKET_SOURCE_OFFSET + 4, uint32_t(channel->channelId));
    hv::PutLe32(buffer + MSG_PACKET_DESTINATION_OFFSET, uint32_t(MSG_MACHINE_ID_CHANNEL));
    hv::PutLe32(buffer + MSG_PACKET_DESTINATION_OFFSET + 4, uint32_t(channel->channelId));
    hv::PutLe32(buffer + MSG_PACKET_TYPE_OFFSET, uint32_t(type));
    channel->receiveBuffer.data = buffer;
    channel->receiveBuffer.size = capacity;
    return true;
}

/* takePacket - the complete buffer as a packet; the channel's buffer is reset */
MsgPacketO* takePacket(MsgChannelO* channel) {
    MsgPacketO* packet = nullptr;
    if (!ObjCreate(&packet, MsgPacketO, MSG_PACKET_MAGIC, MSG_PACKET_FORMAT, MemGetDefaultPoolId())) {
        resetReceive(channel);
        return nullptr;
    }
    packet->data = channel->receiveBuffer;
    channel->receiveBuffer.data = nullptr;
    channel->receiveBuffer.size = 0;
    channel->received = 0;
    return packet;
}

/* startFromReadAhead - the read-ahead holds a packet's length: make its buffer and move into
 * it what the read-ahead holds of it. Returns the complete packet when all of it was there
 * (what follows it stays in the read-ahead), else null with the packet under way (or the
 * channel down). */
MsgPacketO* startFromReadAhead(MsgChannelO* channel) {
    int32_t buffered = channel->received;
    if (!(channel->ipc ? startIpcPacket(channel) : startChannelPacket(channel)))
        return nullptr;
    int32_t offset = channel->ipc ? 0 : kHeadSize; /* where the wire bytes start in the packet */
    int32_t wanted = packetLength(channel) - offset;
    int32_t taken = buffered < wanted ? buffered : wanted;
    /* The first capacity is never below the read-ahead, so what it holds of the packet fits. */
    memcpy(static_cast<char*>(channel->receiveBuffer.data) + offset, channel->headBuffer, size_t(taken));
    if (taken < wanted) {
        channel->received = offset + taken;
        return nullptr;
    }
    MsgPacketO* packet = takePacket(channel);
    memmove(channel->headBuffer, channel->headBuffer + taken, size_t(buffered - taken));
    channel->received = buffered - taken;
    return packet;
}

/* readAhead - the read-ahead holds at least the next packet's length */
bool readAhead(const MsgChannelO* channel) {
    return channel->receiveBuffer.data == nullptr && channel->received >= headNeeded(channel);
}

/* Set when a read left the next packet's length in a channel's read-ahead: the socket will
 * not become readable for bytes already read, so the wait loop must not sleep on it. */
thread_local bool gReadAhead = false;

int32_t packetWord(const MsgPacketO* packet, int32_t offset) {
    return int32_t(hv::GetLe32(static_cast<const unsigned char*>(packet->data.data) + offset));
}

void setPacketWord(MsgPacketO* packet, int32_t offset, int32_t value) {
    hv::PutLe32(static_cast<unsigned char*>(packet->data.data) + offset, uint32_t(value));
}

/* sourceAddress - the packet's source as an address (a new reference), or null */
MsgAddressO* sourceAddress(const MsgPacketO* packet) {
    MsgAddressO* source = nullptr;
    MsgAddressFromPacketAddress(&source, static_cast<const unsigned char*>(packet->data.data) +
                                             MSG_PACKET_SOURCE_OFFSET);
    return source;
}

/* senderOf - who sent a packet read on this channel (a new reference), or null: on the
 * IPC connection the head names the sender; on a direct channel it is the peer, unless a
 * proxy stands in between, in which case nobody can vouch for it */
MsgAddressO* senderOf(const MsgChannelO* channel, const MsgPacketO* packet) {
    if (channel->ipc)
        return sourceAddress(packet);
    if (channel->proxyPeer != nullptr || !isAddress(channel->peerAddress))
        return nullptr;
    ObjIncRefCount(channel->peerAddress);
    return channel->peerAddress;
}

/* The process that gave this process its task: the requester named in the last task. */
MsgAddressO* gTaskGiver = nullptr;

/* noteTaskGiver - remember the requester of a PMGR_TASK_MSG (plain or new-style body) */
void noteTaskGiver(MsgPacketO* packet) {
    hv::ScopedObject<void> body;
    if (!MsgObjectFromPacketInternal(body.out(), packet, 0) || body.p == nullptr)
        return;
    if (!ObjCheckTypeInternal(body.p, PMGR_TASK_MAGIC) && !ObjCheckTypeInternal(body.p, PMGR_TASK_EXT_MAGIC))
        return;
    void* requester = nullptr;
    memcpy(&requester, body.p, sizeof requester); /* first field of both forms */
    if (!isAddress(requester))
        return;
    ObjIncRefCount(requester);
    ObjRelease(&gTaskGiver);
    gTaskGiver = static_cast<MsgAddressO*>(requester);
}

bool fromTaskGiver(const MsgChannelO* channel, const MsgPacketO* packet) {
    hv::ScopedObject<MsgAddressO> sender(senderOf(channel, packet));
    return gTaskGiver != nullptr && sender.p != nullptr && MsgAddressEqual(sender.p, gTaskGiver);
}

/* mayAuthorise - who may set a channel's logon: the auditor, which records a logon on the
 * channel it came over; a process of this machine on the far end of a direct channel (a
 * proxy passing its user's logon on to the service behind it); or, on a direct channel, the
 * process that gave this one its task, wherever it runs (the GUI proxy of a server that had a
 * client's process manager start this plug-in, passing on the logon of the GUI it serves).
 * The logon is a cookie that the auditor finds again by its whole random id at every check,
 * so it grants only what the auditor issued; any other peer on another machine, or one behind
 * a proxy, sets nothing. */
bool mayAuthorise(const MsgChannelO* channel, const MsgPacketO* packet) {
    hv::ScopedObject<MsgAddressO> sender(senderOf(channel, packet));
    if (sender.p == nullptr)
        return false;
    if (sender.p->processId == MSG_AUDITOR_PROCESS_ID)
        return true;
    if (channel->ipc)
        return false;
    if (sender.p->machineName != nullptr && MsgIsLocalMachine(sender.p) == 1)
        return true;
    return fromTaskGiver(channel, packet);
}

bool allowedContextKind(const void* object) {
    uint32_t magic = 0;
    if (!ObjGetMagic(object, &magic))
        return false;
    for (uint32_t kind : kContextKinds)
        if (kind == magic)
            return true;
    return false;
}

void handleAuth(MsgChannelO* channel, MsgPacketO* packet) {
    if (!mayAuthorise(channel, packet)) {
        ModuleTrace(210, 0, TRACE_ALWAYS,
                    "Authorisation on channel %ld not from the auditor or this machine, dropped",
                    long(channel->channelId));
        return;
    }
    void* body = nullptr;
    if (!MsgObjectFromPacketInternal(&body, packet, 0))
        return;
    ObjRelease(&channel->authorisation);
    channel->authorisation = body;
}

void handleProxySource(MsgChannelO* channel, MsgPacketO* packet) {
    ObjRelease(&channel->proxyPeer);
    hv::ScopedObject<MsgProxySourceO> body;
    if (MsgObjectFromPacketInternal(reinterpret_cast<void**>(body.out()), packet, MSG_PROXY_SOURCE_MAGIC) &&
        body.p->process != nullptr) {
        ObjIncRefCount(body.p->process);
        channel->proxyPeer = body.p->process;
    }
}

void handleSetProcessContext(MsgChannelO* channel, MsgPacketO* packet) {
    hv::ScopedObject<void> body;
    MsgObjectFromPacketInternal(body.out(), packet, 0);
    if (!fromTaskGiver(channel, packet)) {
        ModuleTrace(211, 0, TRACE_ALWAYS,
                    "SET_PROCESS_CONTEXT_REQUEST on channel %ld not from the task giver, "
                    "dropped",
                    long(channel->channelId));
    } else if (body.p == nullptr || !ObjCheckTypeInternal(body.p, SET_PROCESS_CONTEXT_REQUEST_MAGIC)) {
        ModuleTrace(212, 0, TRACE_ALWAYS, "Bad SET_PROCESS_CONTEXT_REQUEST object");
    } else {
        auto* request = static_cast<SetProcessContextBody*>(body.p);
        if (request->object == nullptr) {
            ModuleTrace(213, 0, TRACE_ALWAYS, "NULL object in SET_PROCESS_CONTEXT_REQUEST message");
        } else if (!allowedContextKind(request->object)) {
            ModuleTrace(214, 0, TRACE_ALWAYS, "SET_PROCESS_CONTEXT_REQUEST kind '%s' not accepted",
                        ObjNameFromObject(request->object));
        } else {
            ModuleTrace(215, 0, TRACE_VERBOSE, "Setting new process context extension item of type '%s'",
                        ObjNameFromObject(request->object));
            auto** list = reinterpret_cast<ListO**>(&context()->process.contextObjects);
            ListSetExtensionItem(list, request->object);
        }
    }
    hv::ScopedObject<MsgAddressO> source(sourceAddress(packet));
    if (outputCount(channel) == 0)
        addWrite(channel);
    appendOutput(channel, MSG_SET_PROCESS_CONTEXT_REPLY_MSG, source.p);
}

void handleConnectedOk(MsgChannelO* channel) {
    ModuleTrace(216, 0, TRACE_LIBNORMAL, "Received CONNECTED_OK on channel %ld socket %ld Cookie %p",
                long(channel->channelId), long(channel->socket), channel->cookie);
    channel->held = 0;
    hv::ScopedObject<ConnectedBody> body;
    if (ObjCreate(body.out(), ConnectedBody, MSG_CONNECTED_MAGIC, MSG_CONNECTED_FORMAT,
                  MemGetDefaultPoolId())) {
        body.p->success = 1;
        MsgChannelCreateAddress(&body.p->channelAddress, channel);
        body.p->cookie = channel->cookie; /* the kept reference passes to the body */
        channel->cookie = nullptr;
        queueForProcess(MSG_CONNECTED_MSG, ownAddress(), channel->peerAddress, body.p);
    }
    ObjRelease(&channel->cookie);
    if (!channel->blocking && outputCount(channel) > 0)
        addWrite(channel);
    MsgChannelOutputData(channel);
}

/* convertTask - a new-style task for a process that expects the old form; false when the
 * packet is to be dropped */
bool convertTask(MsgPacketO** packet) {
    hv::ScopedObject<void> body;
    if (!MsgObjectFromPacketInternal(body.out(), *packet, 0))
        return false;
    if (body.p == nullptr || !ObjCheckTypeInternal(body.p, PMGR_TASK_EXT_MAGIC)) {
        ModuleTrace(217, 0, TRACE_ALWAYS, "Munged object encountered converting new task to old style");
        return true;
    }
    auto* ext = static_cast<PmgrTaskExtO*>(body.p);
    hv::ScopedObject<PmgrTaskO> task;
    if (!ObjCreate(task.out(), PmgrTaskO, PMGR_TASK_MAGIC, PMGR_TASK_FORMAT, MemGetDefaultPoolId()))
        return false;
    task.p->requester = ext->requester;
    ext->requester = nullptr;
    task.p->interfaceType = ext->interfaceType;
    task.p->taskData = ext->taskData;
    ext->taskData = nullptr;
    task.p->taskId = ext->taskId;
    HvContextT* ctx = context();
    ObjRelease(&ctx->process.taskContext);
    ctx->process.taskContext = ext->taskContext;
    ext->taskContext = nullptr;
    ModuleTrace(218, 0, TRACE_LIBNORMAL,
                "Converted new style task to old style for legacy app. Have also set task context object");
    /* The title extension travels in the task context's extension list. */
    void* current = ctx->process.taskContext;
    void* extension = nullptr;
    if (current != nullptr && ObjCheckTypeInternal(current, TASK_CONTEXT_MAGIC) &&
        TaskGetContextObject(&extension, static_cast<TaskContextO*>(current), PROC_TITLE_EXTENSION_MAGIC)) {
        ProcSetTitleExtension(extension);
        ObjRelease(&extension);
    }
    hv::ScopedObject<MsgAddressO> source(sourceAddress(*packet));
    MsgAddressO* destination = nullptr;
    MsgAddressFromPacketAddress(&destination, static_cast<const unsigned char*>((*packet)->data.data) +
                                                  MSG_PACKET_DESTINATION_OFFSET);
    hv::ScopedObject<MsgAddressO> heldDestination(destination);
    MsgPacketO* rebuilt = nullptr;
    if (!MsgCreatePacket(&rebuilt, destination, source.p, PMGR_TASK_MSG, task.p))
        return false;
    ObjRelease(packet);
    *packet = rebuilt;
    return true;
}

/* processPacket - act on a complete packet; 1 with the packet handed to out */
int32_t processPacket(MsgPacketO** out, MsgChannelO* channel, MsgPacketO* complete) {
    hv::ScopedObject<MsgPacketO> packet(complete);
    int32_t type = packetWord(packet.p, MSG_PACKET_TYPE_OFFSET);
    char name[80];
    ModuleTrace(219, 0, TRACE_LIBVERBOSE, "Got a %s", MsgNameWithBuffer(type, name, int32_t(sizeof name)));
    HvContextT* ctx = context();
    bool commsManager = ownId() == MSG_COMMMGR_PROCESS_ID;

    if (type == MSG_DISCONNECT_MSG && !(channel->proxyPeer != nullptr && ctx->process.proxy)) {
        ModuleTrace(220, 0, TRACE_LIBNORMAL, "Received Disconnect request on channel %ld socket %ld",
                    long(channel->channelId), long(channel->socket));
        MsgChannelDown(channel);
        return 0;
    }
    if (type == MSG_FLUSH_CHANNEL_MSG) {
        ModuleTrace(221, 0, TRACE_LIBNORMAL, "Received FLUSH request on channel %ld socket %ld",
                    long(channel->channelId), long(channel->socket));
        channel->held = 0;
        appendOutput(channel, MSG_CHANNEL_FLUSHED_MSG, channel->channelAddress);
        /* Output held until now was never in the write mask: the answer and everything
         * before it must be written when the socket takes them. */
        addWrite(channel);
        return 0;
    }
    if (type == MSG_CHANNEL_AUTH_MSG) {
        handleAuth(channel, packet.p);
        return 0;
    }
    if (type == MSG_PROXY_SOURCE_MSG) {
        handleProxySource(channel, packet.p);
        return 0;
    }
    if (type == MSG_SET_PROCESS_CONTEXT_REQUEST_MSG && !commsManager) {
        handleSetProcessContext(channel, packet.p);
        return 0;
    }
    if (type == MSG_CONNECTED_OK_MSG && channel->held) {
        handleConnectedOk(channel);
        return 0;
    }
    if (channel->lingering) {
        ModuleTrace(222, 0, TRACE_ALWAYS, "Closing, discard message");
        return 0;
    }
    if (type == MSG_IPC_CONNECT_MSG) {
        setPacketWord(packet.p, MSG_PACKET_DESTINATION_OFFSET, MSG_MACHINE_ID_CHANNEL);
        setPacketWord(packet.p, MSG_PACKET_DESTINATION_OFFSET + 4, channel->channelId);
    }
    if (type == PMGR_TASK_MSG && !commsManager)
        noteTaskGiver(packet.p);
    if (type == PMGR_TASK_MSG && !ctx->process.newStyleTasks && !commsManager) {
        if (!convertTask(packet.out()))
            return 0;
    } else if (channel->ipc && !commsManager && gIpcFilter != nullptr) {
        if (!gIpcFilter(channel, packet.out()) || packet.p == nullptr)
            return 0;
    } else if (channel->ipc && commsManager && gCommsFilter != nullptr) {
        if (!gCommsFilter(channel, packet.out()) || packet.p == nullptr)
            return 0;
    }
    if (out == nullptr)
        return 0;
    *out = packet.take();
    return 1;
}

/* ---- A peer that went away ---- */

/* inputLeft - what the peer sent is not all read yet: bytes in the channel's own buffers,
 * or in the socket (a reset leaves what arrived before it readable) */
bool inputLeft(const MsgChannelO* channel) {
    int pending = 0;
    return channel->received > 0 || (ioctl(channel->socket, FIONREAD, &pending) == 0 && pending > 0);
}

/* dropOutput - a write failed while the peer's last messages are still to be read: the
 * output goes (nobody will take it), the channel stays up until the reading reaches the end
 * of the connection, and only then goes down */
void dropOutput(MsgChannelO* channel) {
    auto* list = static_cast<ListO*>(channel->outputList);
    while (list != nullptr && list->count > 0)
        ListRemoveFirstItem(list);
    channel->outputOffset = channel->ipc ? 0 : kHeadSize;
    removeWrite(channel);
}

/* ---- Lingering ---- */

void linger(MsgChannelO* channel) {
    ModuleTrace(223, 0, TRACE_LIBNORMAL, "Linger channel %ld", long(channel->channelId));
    if (channel->down || channel->lingering || channel->ndmp)
        return;
    channel->lingering = 1;
    if (!channel->held && outputCount(channel) == 0)
        addWrite(channel);
    appendOutput(channel, MSG_DISCONNECT_MSG, channel->channelAddress);
    MsgChannelOutputData(channel);
    if (!channel->down && outputCount(channel) > 0)
        addWrite(channel); /* held output, or what the socket did not take yet */
    if (channel->down) {
        ModuleTrace(224, 0, TRACE_ALWAYS, "Failed write on channel, will not linger this one");
        return;
    }
    ListAddLastItem(MsgChannelLingerList(), channel);
}

/* serviceChannel - write when writable; read when readable or when the read-ahead holds a
 * packet. One packet per channel and turn: the process acts on it before the next is read,
 * as a filter that checks a packet against what the earlier ones set up relies on; the
 * next turn comes at once while a read-ahead holds more (MsgChannelReadAhead). */
void serviceChannel(MsgChannelO* channel, const NetSelectMask* ready, int32_t queue) {
    if (channel->down || channel->socket < 0)
        return;
    if (NetIsWriteSelectSet(ready, channel->socket))
        MsgChannelOutputData(channel);
    if (!channel->down && (NetIsReadSelectSet(ready, channel->socket) || readAhead(channel))) {
        MsgPacketO* packet = nullptr;
        if (MsgChannelReceiveData(&packet, channel) && packet != nullptr) {
            auto* receive = static_cast<ListO*>(context()->messages.receiveList);
            if (!queue || receive == nullptr ||
                !ListPushLastItemInternal(receive, reinterpret_cast<void**>(&packet)))
                ObjRelease(&packet);
        }
    }
}

/* pending - the select found the channel's socket ready, or its read-ahead holds a packet */
bool pending(const MsgChannelO* channel, const NetSelectMask* ready) {
    return channel->socket >= 0 && !channel->down &&
           (NetIsReadSelectSet(ready, channel->socket) || NetIsWriteSelectSet(ready, channel->socket) ||
            readAhead(channel));
}

/* dropDownLingering - channels that went down leave the linger list */
void dropDownLingering() {
    ListO* list = MsgChannelLingerList();
    if (list == nullptr)
        return;
    ListNodeO* node = list->first;
    while (node != nullptr) {
        ListNodeO* next = node->next;
        if (!isChannel(node->item) || static_cast<MsgChannelO*>(node->item)->down)
            ListRemoveItem(node);
        node = next;
    }
}

/* mapSnapshot - a snapshot of the map's records (each a new reference), so that reading may
 * change the map while it is walked; with a mask, only the records that have work in it */
std::vector<MsgChannelO*> mapSnapshot(const NetSelectMask* ready = nullptr) {
    struct Walk {
        std::vector<MsgChannelO*> channels;
        const NetSelectMask* ready;
    } walk{{}, ready};
    ObjMapO* map = static_cast<ObjMapO*>(context()->messages.channels);
    if (map == nullptr)
        return {};
    ObjMapWalk(
        map,
        [](void* item, void* argument) -> int32_t {
            auto* w = static_cast<Walk*>(argument);
            auto* channel = static_cast<MsgChannelO*>(item);
            if (w->ready == nullptr || pending(channel, w->ready)) {
                ObjIncRefCount(item);
                w->channels.push_back(channel);
            }
            return 1;
        },
        &walk);
    return std::move(walk.channels);
}

std::vector<MsgChannelO*> lingerSnapshot() {
    std::vector<MsgChannelO*> channels;
    auto* list = static_cast<ListO*>(context()->messages.lingerList);
    if (list == nullptr)
        return channels;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        if (isChannel(node->item)) {
            ObjIncRefCount(node->item);
            channels.push_back(static_cast<MsgChannelO*>(node->item));
        }
    return channels;
}

void releaseAll(std::vector<MsgChannelO*>& channels) {
    for (MsgChannelO*& channel : channels)
        ObjRelease(&channel);
}

void releaseField(void** field, int32_t id, const char* trace) {
    if (*field == nullptr)
        return;
    if (trace != nullptr)
        ModuleTrace(id, 0, TRACE_LIBVERBOSE, "%s", trace);
    ObjRelease(field);
}

/* closeConnecting - connections in progress end without MSG_CONNECTED_MSG */
void closeConnecting(HvContextT* ctx) {
    auto* list = static_cast<ListO*>(ctx->messages.connectingList);
    if (list == nullptr)
        return;
    /* MSG_CONNECTING "o;i;...": the socket is its second field. */
    struct ConnectingHead {
        void* first;
        int32_t socket;
    };
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        if (node->item == nullptr || !ObjCheckTypeInternal(node->item, MSG_CONNECTING_MAGIC))
            continue;
        auto* entry = static_cast<ConnectingHead*>(node->item);
        if (entry->socket < 0)
            continue;
        if (masterMask() != nullptr) {
            NetRemoveReadSelect(masterMask(), entry->socket);
            NetRemoveWriteSelect(masterMask(), entry->socket);
            NetRemoveExceptionSelect(masterMask(), entry->socket);
        }
        NetClose(&entry->socket);
    }
}

/* lingerHoldsPacket - a lingering channel's read-ahead already holds the next packet (the
 * peer's disconnect, often): its socket will not report those bytes again */
bool lingerHoldsPacket() {
    std::vector<MsgChannelO*> closing = lingerSnapshot();
    bool held = false;
    for (MsgChannelO* channel : closing)
        held = held || (!channel->down && channel->socket >= 0 && readAhead(channel));
    releaseAll(closing);
    return held;
}

/* lingerAtExit - close every channel and give the peers up to 300 seconds to take the
 * disconnect requests */
void lingerAtExit(HvContextT* ctx) {
    std::vector<MsgChannelO*> channels = mapSnapshot();
    for (MsgChannelO* channel : channels)
        linger(channel);
    releaseAll(channels);
    TimeTimeoutO* timeout = nullptr;
    TimeCreateAndSetTimeout(&timeout, MSG_CHANNEL_LINGER_SECONDS, 0);
    ListO* lingering = MsgChannelLingerList();
    ModuleTrace(225, 0, TRACE_LIBNORMAL, "Lingering %ld data channels",
                long(lingering ? lingering->count : 0));
    NetSelectMask* result = nullptr;
    if (masterMask() != nullptr)
        NetDuplicateSelectMask(&result, masterMask());
    while (result != nullptr && lingering != nullptr && lingering->count > 0 &&
           !TimeTimeoutHasExpired(timeout)) {
        ModuleTrace(226, 0, TRACE_LIBNORMAL, "Still have '%ld' channels lingered", long(lingering->count));
        NetCopySelectMask(result, masterMask());
        int32_t ready = 0;
        /* A packet already read ahead is served at once: sleeping on the sockets would wait
         * out the time-out while the peer waits for this end to act on its disconnect. */
        const bool held = lingerHoldsPacket();
        int32_t status = held ? NetSelectRelative(&ready, result, 0) : NetSelect(&ready, result, timeout);
        NetCheckSelect(result);
        ModuleTrace(227, 0, TRACE_LIBNORMAL, "Linger select returned '%ld'", long(status));
        if (held && status == NET_ERROR_TIMED_OUT)
            status = NET_ERROR_NONE; /* nothing new on the sockets; the read-ahead is served */
        if (status != NET_ERROR_NONE)
            break;
        std::vector<MsgChannelO*> closing = lingerSnapshot();
        for (MsgChannelO* channel : closing)
            serviceChannel(channel, result, ctx->messages.ipcConnected);
        releaseAll(closing);
        dropDownLingering();
    }
    NetReleaseSelectMask(&result);
    ObjRelease(&timeout);
    ModuleTrace(228, 0, TRACE_LIBVERBOSE, "Release oTimeout");
}

} // namespace

/* ===== Creation ===== */

int32_t MsgChannelCreateInternal(MsgChannelO** out, int32_t socket, MsgAddressO* peer, int32_t ipc,
                                 int32_t blocking, int32_t reportDown, int32_t held, int32_t detached) {
    ModuleTrace(229, 0, TRACE_LIBVERBOSE, "MsgChannelCreateInternal(%p, %ld, %p, %s, %s, %s, %s, %s)",
                static_cast<void*>(out), long(socket), static_cast<void*>(peer), yesNo(ipc), yesNo(blocking),
                yesNo(reportDown), yesNo(held), yesNo(!detached));
    if (out != nullptr)
        *out = nullptr;
    if (socket < 0 || (peer != nullptr && !isAddress(peer)))
        return 0;
    hv::ScopedObject<MsgChannelO> channel;
    if (!ObjCreate(channel.out(), MsgChannelO, MSG_CHANNEL_MAGIC, MSG_CHANNEL_FORMAT, MemGetDefaultPoolId()))
        return 0;
    NetSetLingerOff(socket);
    /* each packet is written whole: out at once, never held back for the acknowledgement of
     * the one before it (a socket that is not TCP refuses and nothing changes) */
    NetTcpSendAtOnce(socket);
    channel.p->socket = socket;
    if (!ListCreateFromPool(&channel.p->outputList, MSG_PACKET_MAGIC, MemGetDefaultPoolId())) {
        channel.p->socket = -1;
        return 0;
    }
    channel.p->ipc = ipc ? 1 : 0;
    channel.p->outputOffset = ipc ? 0 : kHeadSize;
    channel.p->blocking = blocking ? 1 : 0;
    if (blocking)
        NetSetBlocking(socket);
    else
        NetSetNonBlocking(socket);
    channel.p->reportDown = reportDown ? 1 : 0;
    channel.p->held = held ? 1 : 0;
    if (!detached) {
        ObjMapO* map = MsgChannelMap();
        if (map == nullptr) {
            channel.p->socket = -1;
            return 0;
        }
        if (peer != nullptr) {
            ObjIncRefCount(peer);
            channel.p->peerAddress = peer;
        }
        channel.p->channelId = nextChannelId();
        ModuleTrace(230, 0, TRACE_LIBNORMAL, "Insert channel %p Socket %ld Id %ld (Ipc = %s) into map",
                    static_cast<void*>(channel.p), long(socket), long(channel.p->channelId), yesNo(ipc));
        if (!newChannelAddress(&channel.p->channelAddress, channel.p->channelId) ||
            !ObjMapInsert(map, channel.p)) {
            channel.p->socket = -1; /* the caller still owns the socket */
            return 0;
        }
        if (masterMask() != nullptr)
            NetAddReadSelect(masterMask(), socket);
    }
    if (out != nullptr)
        *out = channel.take();
    return 1;
}

int32_t MsgChannelCreate(MsgChannelO** out, int32_t socket) {
    if (out == nullptr)
        return 0;
    return MsgChannelCreateInternal(out, socket, nullptr, 0, 0, 1, 0, 0);
}

int32_t MsgChannelCreateIpc(int32_t socket) {
    return MsgChannelCreateInternal(nullptr, socket, nullptr, 1, 0, 1, 0, 0);
}

int32_t MsgChannelCreateGui(MsgChannelO** out, int32_t socket, int32_t inMap) {
    if (out == nullptr)
        return 0;
    return inMap ? MsgChannelCreateInternal(out, socket, nullptr, 0, 0, 1, 0, 0)
                 : MsgChannelCreateInternal(out, socket, nullptr, 0, 0, 0, 0, 1);
}

void MsgAllowMultipleNdmpChannels(void) {
    context()->messages.severalNdmpChannels = 1;
}

int32_t MsgChannelCreateNdmp(MsgAddressO** out) {
    ModuleTrace(231, 0, TRACE_LIBVERBOSE, "MsgChannelCreateNdmp(%p)", static_cast<void*>(out));
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!context()->messages.severalNdmpChannels) {
        MsgAddressO* own = ownAddress();
        if (own == nullptr)
            return 0;
        ObjIncRefCount(own);
        *out = own;
        return 1;
    }
    ObjMapO* map = MsgChannelMap();
    hv::ScopedObject<MsgChannelO> channel;
    if (map == nullptr ||
        !ObjCreate(channel.out(), MsgChannelO, MSG_CHANNEL_MAGIC, MSG_CHANNEL_FORMAT, MemGetDefaultPoolId()))
        return 0;
    channel.p->socket = -1;
    channel.p->ndmp = 1;
    channel.p->channelId = nextChannelId();
    ModuleTrace(232, 0, TRACE_LIBNORMAL, "Insert NDMP channel %p Socket %ld Id %ld into map",
                static_cast<void*>(channel.p), long(channel.p->socket), long(channel.p->channelId));
    if (!newChannelAddress(&channel.p->channelAddress, channel.p->channelId) || !ObjMapInsert(map, channel.p))
        return 0;
    ObjIncRefCount(channel.p->channelAddress);
    *out = channel.p->channelAddress;
    return 1;
}

/* ===== Addresses and look-up ===== */

int32_t MsgChannelAddress(MsgAddressO** out, MsgChannelO* channel) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!isChannel(channel) || channel->channelAddress == nullptr)
        return 0;
    ObjIncRefCount(channel->channelAddress);
    *out = channel->channelAddress;
    return 1;
}

int32_t MsgChannelCreateAddress(MsgAddressO** out, MsgChannelO* channel) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!isChannel(channel))
        return 0;
    return newChannelAddress(out, channel->channelId);
}

int32_t MsgGetChannel(MsgChannelO** out, MsgAddressO* address) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!isChannelAddress(address))
        return 0;
    *out = findChannel(address->processId);
    if (*out == nullptr) {
        ModuleTrace(233, errno, TRACE_LIBNORMAL, "Could not find channel");
        return 0;
    }
    return 1;
}

int32_t MsgChannelSocket(MsgChannelO* channel) {
    return isChannel(channel) ? channel->socket : -1;
}

int32_t MsgChannelIsDown(MsgChannelO* channel) {
    return isChannel(channel) ? channel->down : 1;
}

int32_t MsgChannelOutputCount(MsgChannelO* channel) {
    return isChannel(channel) ? outputCount(channel) : 0;
}

/* ===== Output ===== */

int32_t MsgChannelAddPacket(MsgChannelO* channel, MsgPacketO** packet) {
    if (packet == nullptr)
        return 0;
    hv::ScopedObject<MsgPacketO> held(*packet);
    *packet = nullptr;
    if (!isChannel(channel) || channel->outputList == nullptr || !isPacket(held.p))
        return 0;
    return ListPushLastItemInternal(static_cast<ListO*>(channel->outputList),
                                    reinterpret_cast<void**>(held.out()));
}

int32_t MsgChannelDispatch(MsgChannelO* channel, MsgPacketO** packet) {
    if (packet == nullptr)
        return 0;
    hv::ScopedObject<MsgPacketO> held(*packet);
    *packet = nullptr;
    if (!isChannel(channel) || channel->down || channel->ndmp || channel->outputList == nullptr ||
        !isPacket(held.p) || held.p->data.data == nullptr || held.p->data.size < MSG_PACKET_MIN_SIZE)
        return 0;
    auto* list = static_cast<ListO*>(channel->outputList);
    if (channel->held)
        return ListPushLastItemInternal(list, reinterpret_cast<void**>(held.out()));
    if (!channel->blocking && list->count == 0)
        addWrite(channel);
    if (!ListPushLastItemInternal(list, reinterpret_cast<void**>(held.out())))
        return 0;
    return MsgChannelOutputData(channel);
}

int32_t MsgChannelOutputData(MsgChannelO* channel) {
    if (!isChannel(channel))
        return 0;
    long total = 0;
    bool stop = channel->down != 0;
    bool failed = false;
    while (!stop && channel->outputList != nullptr && static_cast<ListO*>(channel->outputList)->count > 0) {
        auto* packet = static_cast<MsgPacketO*>(static_cast<ListO*>(channel->outputList)->first->item);
        const auto* bytes = static_cast<const unsigned char*>(packet->data.data);
        int32_t size = packet->data.size;
        while (channel->outputOffset < size) {
            int32_t count = 0;
            int32_t status = NetTcpSend(&count, channel->socket, bytes + channel->outputOffset,
                                        size - channel->outputOffset);
            if (status == NET_ERROR_NONE && count > 0) {
                channel->outputOffset += count;
                total += count;
            } else if (status == NET_ERROR_WOULD_BLOCK || (status == NET_ERROR_NONE && count <= 0)) {
                stop = true;
            } else if (status == NET_ERROR_INTERRUPTED) {
                stop = !channel->blocking;
            } else {
                ModuleTrace(234, status, TRACE_ALWAYS, "Failed to send data");
                if (inputLeft(channel))
                    dropOutput(channel);
                else
                    MsgChannelDown(channel);
                stop = true;
                failed = true;
            }
            if (stop)
                break;
        }
        if (!stop) {
            ListRemoveFirstItem(static_cast<ListO*>(channel->outputList));
            channel->outputOffset = channel->ipc ? 0 : kHeadSize;
        }
    }
    if (outputCount(channel) == 0)
        removeWrite(channel);
    int32_t up = channel->down || failed ? 0 : 1;
    ModuleTrace(235, 0, TRACE_LIBVERBOSE, "%s = MsgChannelOutputData(%p) output %ld bytes", yesNo(up),
                static_cast<void*>(channel), total);
    return up;
}

int32_t MsgChannelFlush(MsgAddressO* address) {
    hv::ScopedObject<MsgChannelO> channel;
    if (!isChannelAddress(address) || !MsgGetChannel(channel.out(), address))
        return 0;
    MsgPacketO* packet = nullptr;
    if (!MsgCreatePacket(&packet, address, ownAddress(), MSG_FLUSH_CHANNEL_MSG, nullptr))
        return 0;
    return MsgChannelDispatch(channel.p, &packet);
}

/* ===== Input ===== */

int32_t MsgChannelReceiveData(MsgPacketO** out, MsgChannelO* channel) {
    if (out != nullptr)
        *out = nullptr;
    if (!isChannel(channel) || channel->down || channel->socket < 0)
        return 0;
    ModuleTrace(236, 0, TRACE_LIBVERBOSE, "MsgChannelReceiveData");
    hv::ScopedObject<MsgChannelO> keep; /* the channel may leave the map while it is read */
    ObjIncRefCount(channel);
    keep.p = channel;
    bool drained = false; /* a read came back short: the socket holds nothing more for now */
    for (;;) {
        ModuleTrace(237, 0, TRACE_LIBVERBOSE, "MsgChannelReceiveData loop... %ld %ld %ld (Ipc = %s)",
                    long(channel->socket), long(channel->received), long(channel->receiveBuffer.size),
                    yesNo(channel->ipc));
        if (readAhead(channel)) {
            MsgPacketO* packet = startFromReadAhead(channel);
            if (packet != nullptr) {
                if (readAhead(channel))
                    gReadAhead = true;
                return processPacket(out, channel, packet);
            }
            if (channel->down || drained)
                return 0;
            continue;
        }
        /* Between packets the read takes what the read-ahead holds; within one, its rest
         * into its own buffer and, in the same call, what follows into the (then empty)
         * read-ahead, so that a burst of large packets costs one read each. */
        int32_t count = 0;
        int32_t want = 0;
        int32_t status = NET_ERROR_NONE;
        if (channel->receiveBuffer.data == nullptr) {
            want = int32_t(sizeof channel->headBuffer) - channel->received;
            status = NetTcpReceive(&count, channel->socket, channel->headBuffer + channel->received, want);
        } else if (channel->receiveBuffer.size < packetLength(channel)) {
            /* Only the packet's own bytes until its buffer has grown to its length. */
            if (channel->received == channel->receiveBuffer.size && !growReceive(channel))
                return 0;
            want = channel->receiveBuffer.size - channel->received;
            status = NetTcpReceive(&count, channel->socket,
                                   static_cast<char*>(channel->receiveBuffer.data) + channel->received, want);
        } else {
            int32_t rest = channel->receiveBuffer.size - channel->received;
            want = rest + int32_t(sizeof channel->headBuffer);
            status = NetTcpReceiveTwo(&count, channel->socket,
                                      static_cast<char*>(channel->receiveBuffer.data) + channel->received,
                                      rest, channel->headBuffer, int32_t(sizeof channel->headBuffer));
        }
        if (status == NET_ERROR_WOULD_BLOCK)
            return 0;
        if (status == NET_ERROR_INTERRUPTED) {
            if (channel->ipc)
                continue;
            return 0;
        }
        if (status == NET_ERROR_CLOSED || (status == NET_ERROR_NONE && count <= 0)) {
            ModuleTrace(238, 0, TRACE_LIBNORMAL, "NetTcpReceive returned NET_ERROR_CLOSED");
            MsgChannelDown(channel);
            return 0;
        }
        if (status != NET_ERROR_NONE) {
            ModuleTrace(239, status, TRACE_LIBNORMAL, "NetTcpReceive returned unknown error");
            MsgChannelDown(channel);
            return 0;
        }
        ModuleTrace(240, 0, TRACE_LIBVERBOSE, "NET_ERROR_NONE");
        channel->received += count;
        if (channel->receiveBuffer.data != nullptr && channel->received >= channel->receiveBuffer.size &&
            channel->receiveBuffer.size == packetLength(channel)) {
            int32_t ahead = channel->received - channel->receiveBuffer.size;
            MsgPacketO* packet = takePacket(channel);
            channel->received = ahead; /* the read-ahead now holds what came after the packet */
            if (packet == nullptr)
                return 0;
            if (readAhead(channel))
                gReadAhead = true;
            return processPacket(out, channel, packet);
        }
        /* After a short read, asking again would only be told that nothing is there (or, on a
         * blocking socket, wait for it); the read-ahead may still hold a whole packet. */
        drained = count < want;
        if (drained && !readAhead(channel))
            return 0;
    }
}

int32_t MsgChannelReadAhead(void) {
    return gReadAhead ? 1 : 0;
}

/* ===== Closing and state ===== */

void MsgChannelDown(MsgChannelO* channel) {
    if (!isChannel(channel) || channel->down)
        return;
    ModuleTrace(241, 0, TRACE_LIBNORMAL, "MsgChannelDown(%p) %ld", static_cast<void*>(channel),
                long(channel->channelId));
    hv::ScopedObject<MsgChannelO> keep; /* releasing the IPC connection must not free the record under us */
    ObjIncRefCount(channel);
    keep.p = channel;
    channel->down = 1;
    ObjRelease(&channel->outputList);
    resetReceive(channel);
    if (channel->socket >= 0) {
        if (masterMask() != nullptr) {
            NetRemoveReadSelect(masterMask(), channel->socket);
            NetRemoveWriteSelect(masterMask(), channel->socket);
            NetRemoveExceptionSelect(masterMask(), channel->socket);
        }
        NetClose(&channel->socket);
    }
    HvContextT* ctx = context();
    if (ctx->messages.connection == channel) {
        queueForProcess(MSG_LOST_RECEIVE_QUEUE_MSG, ownAddress(), ownAddress(), nullptr);
        ObjRelease(&ctx->messages.connection);
    } else if (channel->reportDown && !channel->lingering && channel->channelAddress != nullptr) {
        queueForProcess(MSG_CHANNEL_DOWN_MSG, channel->channelAddress, channel->channelAddress, nullptr);
    }
}

/* socketHolds - bytes the socket has for reading now */
static int32_t socketHolds(const MsgChannelO* channel) {
    int pending = 0;
    return channel->socket >= 0 && ioctl(channel->socket, FIONREAD, &pending) == 0 ? int32_t(pending) : 0;
}

void MsgChannelDownAfterInput(MsgChannelO* channel) {
    if (!isChannel(channel) || channel->down)
        return;
    hv::ScopedObject<MsgChannelO> keep; /* reading may take the channel out of the map */
    ObjIncRefCount(channel);
    keep.p = channel;
    if (channel->socket >= 0 && !channel->ipc) {
        /* The peer sends nothing more: what has come is read without waiting for more. */
        NetSetNonBlocking(channel->socket);
        auto* receive = static_cast<ListO*>(context()->messages.receiveList);
        for (int32_t turn = 0; turn < kDrainTurns && !channel->down; turn++) {
            const int32_t received = channel->received;
            const int32_t holds = socketHolds(channel);
            if (holds == 0 && !readAhead(channel))
                break;
            MsgPacketO* packet = nullptr;
            if (MsgChannelReceiveData(&packet, channel) && packet != nullptr) {
                if (receive == nullptr ||
                    !ListPushLastItemInternal(receive, reinterpret_cast<void**>(&packet)))
                    ObjRelease(&packet);
                continue;
            }
            /* a packet that has not come whole stays unread: it goes with the channel */
            if (channel->received == received && socketHolds(channel) == holds)
                break;
        }
    }
    MsgChannelDown(channel);
}

int32_t MsgChannelClose(MsgAddressO** address) {
    if (address == nullptr)
        return 0;
    hv::ScopedObject<MsgAddressO> held(*address);
    *address = nullptr;
    if (!isAddress(held.p))
        return 0;
    if (held.p->machineName != nullptr && ownId() != MSG_COMMMGR_PROCESS_ID)
        return 0;
    hv::ScopedObject<MsgChannelO> channel(findChannel(held.p->processId));
    if (channel.p == nullptr)
        return 0;
    ObjMapRemove(MsgChannelMap(), channel.p);
    linger(channel.p);
    return 1;
}

int32_t MsgChannelForceDown(void* argument, ListNodeO* node) {
    (void)argument;
    if (node != nullptr && isChannel(node->item))
        MsgChannelDown(static_cast<MsgChannelO*>(node->item));
    return 0;
}

/* ===== Authorisation and proxies ===== */

int32_t MsgChannelGetAuth(void** out, MsgAddressO* address) {
    if (out != nullptr)
        *out = nullptr;
    hv::ScopedObject<MsgChannelO> channel;
    if (!isChannelAddress(address) || !MsgGetChannel(channel.out(), address) ||
        channel.p->authorisation == nullptr)
        return 0;
    if (out != nullptr) {
        ObjIncRefCount(channel.p->authorisation);
        *out = channel.p->authorisation;
    }
    return 1;
}

int32_t MsgChannelSetAuth(MsgAddressO* address, void* authorisation) {
    if (ownId() != MSG_AUDITOR_PROCESS_ID)
        return 0;
    hv::ScopedObject<MsgChannelO> channel;
    if (!isChannelAddress(address) || !MsgGetChannel(channel.out(), address))
        return 0;
    if (authorisation != nullptr && !ObjCheck(authorisation))
        return 0;
    if (authorisation != nullptr)
        ObjIncRefCount(authorisation);
    ObjRelease(&channel.p->authorisation);
    channel.p->authorisation = authorisation;
    return 1;
}

int32_t MsgGetProxyPeer(void** out, MsgMessageO* message) {
    if (out != nullptr)
        *out = nullptr;
    int32_t found = 0;
    if (MsgIsFromAChannel(message)) {
        hv::ScopedObject<MsgChannelO> channel(findChannel(message->source->processId));
        if (channel.p != nullptr && channel.p->proxyPeer != nullptr) {
            found = 1;
            if (out != nullptr) {
                ObjIncRefCount(channel.p->proxyPeer);
                *out = channel.p->proxyPeer;
            }
        }
    }
    ModuleTrace(242, 0, TRACE_LIBVERBOSE, "MsgGetProxyPeer = '%s'", yesNo(found));
    return found;
}

int32_t MsgIsFromAProxy(MsgMessageO* message) {
    int32_t found = MsgGetProxyPeer(nullptr, message);
    ModuleTrace(243, 0, TRACE_LIBVERBOSE, "MsgIsFromAProxy = '%s'", yesNo(found));
    return found;
}

int32_t MsgChannelSetProxyPeer(MsgAddressO* address, void* peer) {
    hv::ScopedObject<MsgChannelO> channel;
    if (!isChannelAddress(address) || (channel.p = findChannel(address->processId)) == nullptr)
        return 0;
    if (peer != nullptr)
        ObjIncRefCount(peer);
    ObjRelease(&channel.p->proxyPeer);
    channel.p->proxyPeer = peer;
    return 1;
}

/* ===== For the receive path ===== */

ObjMapO* MsgChannelMap(void) {
    HvContextT* ctx = context();
    if (ctx->messages.channels == nullptr) {
        ObjMapO* map = nullptr;
        if (!ObjMapCreate(&map, MSG_CHANNEL_MAGIC, kChannelMapGrowth, compareChannels, compareKey, nullptr))
            return nullptr;
        ctx->messages.channels = map;
    }
    return static_cast<ObjMapO*>(ctx->messages.channels);
}

ListO* MsgChannelLingerList(void) {
    HvContextT* ctx = context();
    if (ctx->messages.lingerList == nullptr) {
        ListO* list = nullptr;
        if (!ListCreateFromPool(&list, MSG_CHANNEL_MAGIC, MemGetDefaultPoolId()))
            return nullptr;
        ctx->messages.lingerList = list;
    }
    return static_cast<ListO*>(ctx->messages.lingerList);
}

void MsgChannelSetIpcFilter(MsgChannelPacketFilterT filter) {
    gIpcFilter = filter;
}

void MsgChannelSetCommsFilter(MsgChannelPacketFilterT filter) {
    gCommsFilter = filter;
}

void MsgChannelService(const NetSelectMask* ready, int32_t queue) {
    if (ready == nullptr)
        return;
    /* Every channel read here is in the snapshots, so what they leave is the whole answer. */
    bool left = false; /* a read-ahead still holds a packet after this turn */
    std::vector<MsgChannelO*> channels = mapSnapshot(ready);
    for (MsgChannelO* channel : channels) {
        serviceChannel(channel, ready, queue);
        left = left || (!channel->down && readAhead(channel));
    }
    releaseAll(channels);
    std::vector<MsgChannelO*> closing = lingerSnapshot();
    for (MsgChannelO* channel : closing) {
        serviceChannel(channel, ready, queue);
        left = left || (!channel->down && readAhead(channel));
    }
    releaseAll(closing);
    dropDownLingering();
    gReadAhead = left;
}

void MsgChannelReleaseThread(HvContextT* ctx) {
    if (ctx == nullptr)
        return;
    ModuleTrace(244, 0, TRACE_LIBVERBOSE, "MsgReleaseThread()");
    releaseField(&ctx->messages.receiveList, 45, nullptr);
    closeConnecting(ctx);
    if (!ctx->messages.quickExit)
        lingerAtExit(ctx);
    std::vector<MsgChannelO*> closing = lingerSnapshot();
    for (MsgChannelO* channel : closing)
        MsgChannelDown(channel);
    releaseAll(closing);
    /* Channels left in the map (quick exit) close their sockets without a disconnect. */
    std::vector<MsgChannelO*> channels = mapSnapshot();
    for (MsgChannelO* channel : channels) {
        channel->reportDown = 0;
        MsgChannelDown(channel);
    }
    releaseAll(channels);
    releaseField(&ctx->messages.channels, 46, "Release oChannels");
    releaseField(&ctx->messages.connectingList, 47, "Release oConnectingList");
    releaseField(&ctx->messages.lingerList, 48, "Release oLingerList");
    ObjRelease(&gTaskGiver);
}
