/*
 * NAME
 *      datachannel - data channels: the channel object, blocks, creation, connection, release
 *
 * SUMMARY
 *      The common half of the data channels. The creator makes its end with
 *      DataChannelCreateTyped and announces it with DataChannelConnect; the acceptor turns
 *      the announcement into its own end with DataChannelAcceptConnection. Everything that
 *      depends on the transport goes through the transport's table of operations
 *      (datachannelint.h); the transfer calls here only check their arguments and pick it.
 *
 * DESCRIPTION
 *      A channel is a DATA_CHANNEL object owned by whoever created or accepted it; its
 *      qualifier object holds the transport's state. A block lives in a buffer of block
 *      size + 592 bytes: the data area starts at the largest multiple of 512 not above the
 *      buffer's start + 592, and the 80-byte header area lies just before it. Callers are
 *      given the header address and find their data 80 bytes further on.
 *
 *      Every transfer call starts with the heartbeat check: once per interval it gives
 *      DC_RETRY without doing anything, and every blocking wait inside a transfer ends at
 *      the next heartbeat, so a caller's message loop keeps running during long transfers.
 *
 *      The registry (the data-channel group of the process context) holds a reference to
 *      every channel that leaves something behind the process (shared memory), so that
 *      DataChannelCleanup can remove it however the process ends.
 *
 * CONNECT MESSAGE (DATA_CHANNEL_CONNECT_MSG 55809, body DATA_CHANNEL_CONNECT "u;i;b;i;b;o;b;")
 *      FIELD           DESCRIPTION
 *      channel id      the creator's id (all zero when none)
 *      type            0 TCP, 1 shared memory, 5 NDMP
 *      sends           the acceptor's direction, the inverse of the creator's
 *      block size      1 to 0xFFFFFF; anything else is refused by the acceptor
 *      compressed      the creator's compression flag
 *      qualifier       DATA_CONNECT_SOCKET_QUALIFIER "i;i;" (port, token),
 *                      DATA_CONNECT_SHMEM_QUALIFIER, DATA_CONNECT_NDMP_QUALIFIER
 *      statistics      1 when the creator keeps statistics
 *
 * STATISTICS RECORD (80 bytes, twenty signed 32-bit words, in memory only)
 *      WORD    DESCRIPTION
 *      0       buffer requests or started transfers
 *      1       calls that had to wait
 *      2       total milliseconds waited
 *      3       waits under 1 ms
 *      3+k     waits of 2^(k-1) to 2^k - 1 ms, k = 1 to 15
 *      19      waits over 32767 ms
 *
 * DIAGNOSTICS
 *      Bad arguments are traced and refused. Operator log records carry the channel id as
 *      their session id. A failed creation always sends the peer a connect message with
 *      port 0, so that its accept fails at once instead of waiting.
 */
#include <errno.h>
#include <stdarg.h>
#include <signal.h>
#include <string.h>
#include <time.h>

#include <algorithm>

#include "hv/bytes.h"
#include "core/datachannel.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/net.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "datachannelint.h"
#include "messages/msgtypes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

// Builds channel objects for both ends of a data transfer and hands transport work to the
// operations table found by the channel's type. A creating call settles the options, makes the
// object, lets a transport set it up and can fall back to sockets; an accepting call checks the
// peer's message before the transport sees it. Transfer calls then pass through to the table, and
// the transports call back into the helpers here for heartbeat, block layout, statistics and
// connect messages. The shared state is the registry list in the process context, which is walked
// for cleanup before its references are dropped.
HV_TRACE_MODULE("DATA")

namespace {

// Null gives false, so callers can pass an argument straight in without a test of their own.
bool isChannel(const void* channel) {
    return channel != nullptr && ObjCheckType(channel, DATA_CHANNEL_MAGIC);
}

bool isAddress(const void* address) {
    return address != nullptr && ObjCheckType(address, MSG_ADDRESS_MAGIC);
}

const char* yesNo(int32_t flag) {
    return flag ? "TRUE" : "FALSE";
}

/* The common kinds, registered once so that received bodies rebuild; each transport registers
 * its own qualifier (with its release hook) and message kinds. */
struct Kind {
    int32_t size;
    uint32_t magic;
    const char* format;
};
const Kind kKinds[] = {
    {int32_t(sizeof(DataChannelO)), DATA_CHANNEL_MAGIC, DATA_CHANNEL_FORMAT},
    {int32_t(sizeof(DataChannelConnectO)), DATA_CHANNEL_CONNECT_MAGIC, DATA_CHANNEL_CONNECT_FORMAT},
    {int32_t(sizeof(DataConnectSocketQualifierO)), DATA_CONNECT_SOCKET_QUALIFIER_MAGIC,
     DATA_CONNECT_SOCKET_QUALIFIER_FORMAT},
    {int32_t(sizeof(DataConnectShmemQualifierO)), DATA_CONNECT_SHMEM_QUALIFIER_MAGIC,
     DATA_CONNECT_SHMEM_QUALIFIER_FORMAT},
    {int32_t(sizeof(DataConnectNdmpQualifierO)), DATA_CONNECT_NDMP_QUALIFIER_MAGIC,
     DATA_CONNECT_NDMP_QUALIFIER_FORMAT},
};

// Looked up by type, so the position here does not matter for finding a transport; it sets only
// the order in which DataChannelInitialize starts them.
const DataChannelOpsT* const kTransports[] = {&gDataChannelTcpOps, &gDataChannelShmOps, &gDataChannelNdmpOps};

// Null before DataChannelInitializeThread has run and again after DataChannelReleaseThread, so
// callers test the result before using the list.
ListO* registry() {
    return static_cast<ListO*>(gtHvContext.dataChannels.channels);
}

/* ---- Options ---- */

/* optionIsString - the option's "Type" key says "String" (its value is in kilobytes) */
bool optionIsString(ListO* options, const char* category, const char* name) {
    // The first stanza whose category and title both match, without regard to case, decides the
    // answer; later stanzas of the same name are not looked at. Nodes without an item, a stanza, a
    // category or a title are passed over.
    for (ListNodeO* node = options->first; node != nullptr; node = node->next) {
        StnzT* stanza = node->item != nullptr ? ObjGetStanza(node->item) : nullptr;
        if (stanza == nullptr || stanza->category == nullptr || stanza->title == nullptr ||
            StrCompareNoCase(stanza->category, category) != 0 || StrCompareNoCase(stanza->title, name) != 0)
            continue;
        // A missing "Type" key reads as the empty default, which does not equal "String", so the
        // value is then taken as plain bytes.
        hv::PoolString type;
        StnzGetString(stanza, "Type", "", &type.p);
        return type.p != nullptr && StrCompareNoCase(type.p, "String") == 0;
    }
    return false;
}

// Room for four blocks with their overhead, plus 24 bytes. For a block size of 65536 that is
// (65536 + 592) * 4 + 24 = 264536. The sum is done in 64 bits so that a large block size cannot
// overflow it.
int64_t defaultTotal(int32_t blockSize) {
    return (int64_t(blockSize) + DATA_BLOCK_OVERHEAD) * 4 + 24;
}

// Fills the settings from the option list where there is one and from defaults otherwise. The
// block size is not judged here: the caller must run validBlockSize on the result, since both the
// argument and the option can hold anything.
void readOptions(DataChannelOptionsT* out, ListO* options, int32_t blockSize) {
    out->blockSize = blockSize;
    out->totalBuffer = 0;
    out->lockMemory = 1;
    out->statistics = 0;
    bool usable = options != nullptr && ObjCheckType(options, LIST_MAGIC);
    // A block size given by the caller wins over the option; only 0 lets the "Block Size" option,
    // or the default when there is no list, decide.
    if (blockSize == 0) {
        out->blockSize = DATA_CHANNEL_DEFAULT_BLOCK_SIZE;
        if (usable)
            StnzOptionGetInteger(&out->blockSize, options, "Device", "Block Size",
                                 DATA_CHANNEL_DEFAULT_BLOCK_SIZE);
    }
    if (usable) {
        // The number is read first and scaled afterwards: a value of 256 whose option has the type
        // "String" becomes 256 * 1024 = 262144 bytes, any other type leaves it at 256 bytes.
        StnzOptionGetInt64(&out->totalBuffer, options, "Device", "Total Buffer Size", 0, 0);
        if (optionIsString(options, "Device", "Total Buffer Size"))
            out->totalBuffer *= 1024;
        StnzOptionGetBoolean(&out->lockMemory, options, "Device", "Lock Memory", 1);
        StnzOptionGetBoolean(&out->statistics, options, "Statistics", "Data Channel", 0);
    }
    // Must come after the block size is settled, because the default total is computed from it. A
    // missing, zero or negative total ends up here.
    if (out->totalBuffer <= 0)
        out->totalBuffer = defaultTotal(out->blockSize);
}

// Applied on the creating end, on the accepting end and before a block is allocated. Zero fails,
// so the "take it from the options" value must have been replaced by then.
bool validBlockSize(int32_t blockSize) {
    return blockSize >= 1 && blockSize <= DATA_CHANNEL_MAX_BLOCK_SIZE;
}

// Does nothing when the channel already has a record, so existing counts are kept. The size is set
// only once the memory is there, which keeps statsWords from accepting a half-made record.
int32_t allocateStatistics(DataChannelO* channel) {
    if (channel->statistics.data != nullptr)
        return 1;
    channel->statistics.data = MemAllocateFromPool(DATA_CHANNEL_STATS_SIZE, MemGetDefaultPoolId());
    if (channel->statistics.data == nullptr)
        return 0;
    channel->statistics.size = DATA_CHANNEL_STATS_SIZE;
    return 1;
}

// Null means that this channel keeps no statistics. The presence of a full-sized record is the
// only switch: the counting calls test it here, and the connect message reports it to the peer.
int32_t* statsWords(DataChannelO* channel) {
    if (channel->statistics.data == nullptr || channel->statistics.size < DATA_CHANNEL_STATS_SIZE)
        return nullptr;
    return static_cast<int32_t*>(channel->statistics.data);
}

/* sendConnectBody - builds and sends a connect message; takes over the qualifier */
int32_t sendConnectBody(MsgAddressO* peer, const UniqueT* id, int32_t type, int32_t sends, int32_t blockSize,
                        int32_t compressed, int32_t statistics, void** qualifier) {
    // Ownership moves here at once and the caller's variable is cleared, so a failure to create
    // the body still releases the qualifier and the caller has nothing left to free.
    hv::ScopedObject<void> held;
    held.p = *qualifier;
    *qualifier = nullptr;
    hv::ScopedObject<DataChannelConnectO> body;
    if (!ObjCreate(&body.p, DataChannelConnectO, DATA_CHANNEL_CONNECT_MAGIC, DATA_CHANNEL_CONNECT_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    // A null id leaves the body's id as it was created.
    if (id != nullptr)
        body.p->channelId = *id;
    body.p->type = type;
    // Inverted because the message states the direction of the receiving end: a creator that sends
    // (1) tells its peer 0, so the peer receives.
    body.p->sends = sends ? 0 : 1;
    body.p->blockSize = blockSize;
    body.p->compressed = compressed ? 1 : 0;
    body.p->statistics = statistics ? 1 : 0;
    // The body now owns the qualifier. Clearing the first holder keeps it from being released
    // twice when both go out of scope.
    body.p->qualifier = held.p;
    held.p = nullptr;
    return MsgSendObject(peer, DATA_CHANNEL_CONNECT_MSG, body.p);
}

/* refusePeer - the port-0 connect message that makes the peer's accept fail at once */
void refusePeer(MsgAddressO* peer, const UniqueT* id, int32_t sends, int32_t blockSize) {
    // The refusal goes out as a TCP connect message whatever type was asked for, with the socket
    // qualifier just as created and no port filled in. The block size is passed on even when it is
    // the invalid value that caused the refusal; the acceptor's own size check then turns the
    // message down.
    void* qualifier = nullptr;
    if (!ObjCreate(&qualifier, DataConnectSocketQualifierO, DATA_CONNECT_SOCKET_QUALIFIER_MAGIC,
                   DATA_CONNECT_SOCKET_QUALIFIER_FORMAT, MemGetDefaultPoolId()))
        return;
    if (!sendConnectBody(peer, id, DATA_CHANNEL_TCP, sends, blockSize, 0, 0, &qualifier))
        ModuleTrace(1, 1, TRACE_LIBNORMAL, "Failed to tell the peer that the data channel failed");
}

// Callback for the registry walks. It gives the transport the chance to remove what outlives the
// process, and leaves the node and its reference alone; the caller drops those with ListReleaseAll
// after the walk.
int32_t cleanupOne(void* /*cookie*/, ListNodeO* node) {
    auto* channel = static_cast<DataChannelO*>(node->item);
    if (isChannel(channel)) {
        const DataChannelOpsT* ops = DataChannelOpsFor(channel->type);
        if (ops != nullptr && ops->cleanup != nullptr)
            ops->cleanup(channel);
    }
    return 1;
}

/* opsWith - the channel's transport when it has the operation; else traced, null */
template <typename Member>
const DataChannelOpsT* opsWith(const DataChannelO* channel, Member member, int32_t id) {
    // The member pointer names the operation the caller is about to use, so one test covers both
    // an unknown type and a known transport without that operation. The id is the caller's own
    // trace number, which tells the calls apart in a trace.
    const DataChannelOpsT* ops = DataChannelOpsFor(channel->type);
    if (ops != nullptr && ops->*member != nullptr)
        return ops;
    ModuleTrace(id, 1, TRACE_ALWAYS, "Unknown channel type %ld", long(channel->type));
    return nullptr;
}

int32_t getField(const void* header, int32_t at, int32_t* out) {
    if (header == nullptr || out == nullptr)
        return 0;
    // The value is stored even when it is out of range; only the result tells. A stored word of
    // 0xFFFFFFFF gives -1 in the output and 0 as result, since the test is made on the unsigned
    // value.
    uint32_t v = DataGet32(static_cast<const uint8_t*>(header) + at);
    *out = int32_t(v);
    return v <= DATA_BLOCK_MAX_FIELD;
}

int32_t setField(void* header, int32_t at, int32_t value) {
    if (header == nullptr)
        return 0;
    // Written before it is judged: a result of 0 means the header now holds an out-of-range value,
    // not that it was left unchanged. The null header is the one case where nothing is written.
    DataPut32(static_cast<uint8_t*>(header) + at, uint32_t(value));
    return value >= 0 && value <= DATA_BLOCK_MAX_FIELD;
}

} // namespace

/* ======================= Helpers for the transports ======================= */

const DataChannelOpsT* DataChannelOpsFor(int32_t type) {
    // An unknown type gives null, which callers have to test. The type can come straight from a
    // peer's connect message.
    for (const DataChannelOpsT* ops : kTransports)
        if (ops->type == type)
            return ops;
    return nullptr;
}

// The words of a block header have a fixed little-endian layout, independent of the byte order of
// the machine.
uint32_t DataGet32(const uint8_t* at) {
    return hv::GetLe32(at);
}

void DataPut32(uint8_t* at, uint32_t value) {
    hv::PutLe32(at, value);
}

// The low word comes first, matching DataPut64: the value 0x0000000100000002 is held as the bytes
// 02 00 00 00 01 00 00 00.
uint64_t DataGet64(const uint8_t* at) {
    return uint64_t(DataGet32(at)) | (uint64_t(DataGet32(at + 4)) << 32);
}

void DataPut64(uint8_t* at, uint64_t value) {
    DataPut32(at, uint32_t(value));
    DataPut32(at + 4, uint32_t(value >> 32));
}

int32_t DataChannelNew(DataChannelO** out, int32_t type, const UniqueT* id, int32_t sends, int32_t blockSize,
                       int32_t compressed, MsgAddressO* peer) {
    *out = nullptr;
    // The holder owns the new channel until the last step, so each early return gives it up
    // together with whatever was already attached to it.
    hv::ScopedObject<DataChannelO> channel;
    if (!ObjCreate(&channel.p, DataChannelO, DATA_CHANNEL_MAGIC, DATA_CHANNEL_FORMAT, MemGetDefaultPoolId()))
        return 0;
    // With the timeout already expired and nextHeartbeat at 0 below, the first heartbeat check on
    // a new channel reports a beat instead of waiting a full interval.
    if (!TimeCreateTimeout(&channel.p->heartbeatTimeout) ||
        !TimeSetTimeoutImmediate(channel.p->heartbeatTimeout))
        return 0;
    if (id != nullptr)
        channel.p->channelId = *id;
    channel.p->type = type;
    channel.p->state = DATA_CHANNEL_STATE_NEW;
    channel.p->sends = sends ? 1 : 0;
    channel.p->blockSize = blockSize;
    channel.p->compressed = compressed ? 1 : 0;
    channel.p->heartbeatInterval = DATA_CHANNEL_DEFAULT_HEARTBEAT;
    channel.p->nextHeartbeat = 0;
    if (peer != nullptr) {
        // The channel keeps its own reference to the address, because connecting and refusing use
        // it later, when the caller may have released its own.
        ObjIncRefCount(peer);
        channel.p->peer = peer;
    }
    *out = channel.p;
    channel.p = nullptr;
    return 1;
}

// Gives DC_OK between beats, DC_RETRY on a beat and DC_FAILED when the peer process is gone. With
// an interval of 10 and a beat at second 1000, calls during 1000 to 1009 give DC_OK and the first
// one from 1010 on gives DC_RETRY. DC_RETRY is no error: the caller repeats its call.
int32_t DataChannelHeartbeat(DataChannelO* channel, int32_t peerPid) {
    int32_t now = int32_t(time(nullptr));
    if (now < channel->nextHeartbeat)
        return DC_OK;
    // The number and the timeout object describe the same moment and have to change together: this
    // function compares the number, while blocking waits end on the timeout.
    channel->nextHeartbeat = now + channel->heartbeatInterval;
    TimeSetTimeout(channel->heartbeatTimeout, channel->nextHeartbeat);
    // Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH counts as
    // death; a refusal for lack of permission proves that the process is there. A pid of 0 or less
    // is skipped, since kill would take it as a group of processes.
    if (peerPid > 0 && kill(pid_t(peerPid), 0) == -1 && errno == ESRCH) {
        ModuleTrace(2, 0, TRACE_LIBNORMAL, "Other process has died unexpectedly");
        return DC_FAILED;
    }
    ModuleTrace(3, 0, TRACE_LIBVERBOSE, "Heartbeat");
    return DC_RETRY;
}

// Starts a full interval from now without reporting a beat or looking at the peer process.
void DataChannelPushHeartbeat(DataChannelO* channel) {
    channel->nextHeartbeat = int32_t(time(nullptr)) + channel->heartbeatInterval;
    TimeSetTimeout(channel->heartbeatTimeout, channel->nextHeartbeat);
}

uint8_t* DataChannelBlockInBuffer(void* buffer) {
    // The overhead of 592 is 512 + 80, so rounding down by at most 511 still leaves the 80 header
    // bytes inside the buffer, and the data never starts beyond start + 592. For a buffer at 4096,
    // 4688 rounds down to 4608, which puts the header at 4528.
    uintptr_t data =
        (reinterpret_cast<uintptr_t>(buffer) + DATA_BLOCK_OVERHEAD) & ~uintptr_t(DATA_BLOCK_ALIGN - 1);
    return reinterpret_cast<uint8_t*>(data - DATA_BLOCK_HEADER_AREA);
}

// Two pointers come back: the result is the header address to work with, and the allocation is
// what has to be freed. They differ because the header is placed inside the buffer by alignment.
// On failure both are null.
uint8_t* DataChannelAllocateBlock(void** allocation, int32_t blockSize) {
    *allocation = nullptr;
    if (!validBlockSize(blockSize))
        return nullptr;
    *allocation = MemTryAllocateFromPool(int64_t(blockSize) + DATA_BLOCK_OVERHEAD, MemGetDefaultPoolId());
    if (*allocation == nullptr)
        return nullptr;
    return DataChannelBlockInBuffer(*allocation);
}

// Clears the header before numbering it, so nothing from an earlier use of the buffer remains in
// it. Each stamp uses up one sequence number, so a block should be stamped once per use.
void DataChannelStampBlock(DataChannelO* channel, void* header) {
    auto* h = static_cast<uint8_t*>(header);
    memset(h, 0, DATA_BLOCK_HEADER_SIZE);
    DataPut32(h + DATA_BLOCK_SEQUENCE_AT, uint32_t(channel->sequence));
    channel->sequence++;
}

int32_t DataChannelSetBlockFlag(void* header, int32_t index, int32_t value) {
    if (header == nullptr)
        return 0;
    // Wraps any index into the flag area, negative ones included: the remainder of a negative
    // number is negative or zero in C++, so the count is added before the second remainder. Index
    // -1 thus reaches the last flag and an index equal to the count reaches the first.
    int32_t at = ((index % DATA_BLOCK_FLAG_COUNT) + DATA_BLOCK_FLAG_COUNT) % DATA_BLOCK_FLAG_COUNT;
    // One byte is kept per flag, so only the low eight bits of the value survive: 256 is stored as
    // 0.
    static_cast<uint8_t*>(header)[DATA_BLOCK_FLAGS_AT + at] = uint8_t(value);
    return 1;
}

void DataChannelStatsRequest(DataChannelO* channel) {
    if (int32_t* words = statsWords(channel))
        words[DATA_STATS_REQUESTS]++;
}

void DataChannelStatsWait(DataChannelO* channel, int64_t milliseconds) {
    int32_t* words = statsWords(channel);
    if (words == nullptr)
        return;
    // A negative span, as a clock set back can produce, counts as a wait of no length, so it
    // cannot lower the total.
    if (milliseconds < 0)
        milliseconds = 0;
    words[DATA_STATS_BLOCKED]++;
    // A single wait is capped at INT32_MAX before it is narrowed to the 32-bit word.
    words[DATA_STATS_BLOCKED_MS] += int32_t(std::min<int64_t>(milliseconds, INT32_MAX));
    if (milliseconds < 1) {
        words[DATA_STATS_UNDER_1MS]++;
    } else if (milliseconds > 32767) {
        words[DATA_STATS_OVER_32767MS]++;
    } else {
        // Counts the bits of the wait. For 5 ms the loop passes 1, 2 and 4 and stops with k = 3,
        // the word for 4 to 7 ms; 1 ms gives k = 1, and 32767 ms gives k = 15, the last word
        // before the one for longer waits.
        int32_t k = 0; // 2^(k-1) <= ms < 2^k
        while ((int64_t(1) << k) <= milliseconds)
            k++;
        words[DATA_STATS_UNDER_1MS + k]++;
    }
}

int64_t DataChannelClockMs(void) {
    return TimeNowAsInt64();
}

int32_t DataChannelLog(DataChannelO* channel, int32_t logId, int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // A null or foreign pointer still gets its message logged, just without a session id, so
    // callers can log before a channel exists.
    const UniqueT* session = isChannel(channel) ? &channel->channelId : nullptr;
    int32_t r = LogMessageVa(logId, level | DATA_LOG_OPERATOR, session, nullptr, format, args);
    va_end(args);
    return r;
}

// The qualifier is consumed whether or not the message can be sent. The channel's own direction is
// passed on as it is; sendConnectBody does the inversion, so callers must not invert it first.
int32_t DataChannelSendConnect(DataChannelO* channel, int32_t type, void** qualifier) {
    return sendConnectBody(channel->peer, &channel->channelId, type, channel->sends, channel->blockSize,
                           channel->compressed, statsWords(channel) != nullptr, qualifier);
}

int32_t DataChannelRegister(DataChannelO* channel) {
    // The list is made here when it is absent, so registering does not depend on the thread state
    // having been built.
    if (registry() == nullptr) {
        ModuleTrace(4, 0, TRACE_LIBVERBOSE, "Creating connection list");
        ListO* list = nullptr;
        if (!ListCreateFromPool(&list, DATA_CHANNEL_MAGIC, MemGetDefaultPoolId()))
            return 0;
        gtHvContext.dataChannels.channels = list;
    }
    ListNodeO* node = nullptr;
    // A channel already in the list counts as success and is not added again. It therefore has at
    // most one entry, and a single DataChannelUnregister removes it.
    if (ListFindNode(&node, registry(), channel) && node != nullptr)
        return 1;
    return ListAddLastItem(registry(), channel);
}

// A result of 0 also covers a channel that was not registered, which is ordinary:
// DataChannelRelease calls this for channels of each type and ignores the result.
int32_t DataChannelUnregister(DataChannelO* channel) {
    if (registry() == nullptr)
        return 0;
    ListNodeO* node = nullptr;
    if (!ListFindNode(&node, registry(), channel) || node == nullptr)
        return 0;
    return ListRemoveItem(node);
}

/* ======================= Module ======================= */

int32_t DataChannelInitialize(void) {
    // The common kinds are registered before the transports start. The first refusal ends the
    // start-up, and later transports are then not initialised.
    for (const Kind& kind : kKinds) {
        ObjTemplateT* t = nullptr;
        if (!ObjTemplateCreateInternal(&t, kind.size, kind.magic, kind.format, nullptr))
            return 0;
    }
    for (const DataChannelOpsT* ops : kTransports)
        if (ops->initialize != nullptr && !ops->initialize())
            return 0;
    return 1;
}

int32_t DataChannelInitializeThread(HvContextT* context) {
    if (context == nullptr)
        return 0;
    // An existing list is kept, so a repeated call does not lose the channels registered in it.
    if (context->dataChannels.channels != nullptr)
        return 1;
    ListO* list = nullptr;
    if (!ListCreateFromPool(&list, DATA_CHANNEL_MAGIC, MemGetDefaultPoolId()))
        return 0;
    context->dataChannels.channels = list;
    return 1;
}

int32_t DataChannelCleanup(void) {
    ListO* list = registry();
    if (list == nullptr)
        return 1;
    // The transports must clean up while the channels still exist; dropping the references first
    // could free them. The emptied list stays in place, so channels can be registered again
    // afterwards.
    ListWalk(list, cleanupOne, nullptr);
    ListReleaseAll(list);
    return 1;
}

// Does the work of DataChannelCleanup and then gives up the list too. The pointer is cleared so
// that a second call does nothing and no later lookup finds a released list. The context record
// lists this module last in its thread order, so this runs first on release, while the modules it
// relies on are still up.
void DataChannelReleaseThread(HvContextT* context) {
    if (context == nullptr || context->dataChannels.channels == nullptr)
        return;
    auto* list = static_cast<ListO*>(context->dataChannels.channels);
    ListWalk(list, cleanupOne, nullptr);
    ListReleaseAll(list);
    ObjRelease(&list);
    context->dataChannels.channels = nullptr;
}

/* ======================= Creation and connection ======================= */

int32_t DataChannelCreateTyped(DataChannelO** out, MsgAddressO* peer, int32_t type, int32_t sends,
                               int32_t compressed, int32_t blockSize, const UniqueT* id, ListO* options) {
    if (out == nullptr || !isAddress(peer)) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "NULL argument(s) to Create");
        return 0;
    }
    *out = nullptr;
    ModuleTrace(11, 0, TRACE_LIBNORMAL, "Target machine is %s", hv::orNull(peer->machineName));
    DataChannelOptionsT settings{};
    // Set from the type that was asked for, before the type can change below, so a channel that
    // merely falls back to sockets is not marked as forced.
    settings.forced = type == DATA_CHANNEL_TCP;
    bool local = MsgIsLocalMachine(peer) == 1;
    if (settings.forced && local)
        compressed = 0; // nothing to gain from compressing loopback traffic
    // Shared memory needs both ends on one machine, so a remote peer gets sockets instead. The
    // compression flag is left as requested in this case.
    if (type == DATA_CHANNEL_SHMEM && !local)
        type = DATA_CHANNEL_TCP;
    readOptions(&settings, options, blockSize);
    ModuleTrace(12, 0, TRACE_LIBNORMAL, "Reserving %ld bytes total buffer size", long(settings.totalBuffer));
    ModuleTrace(13, 0, TRACE_LIBNORMAL, "Datachannel statistics = %s", yesNo(settings.statistics));
    // Checked after the options are read, because the size may have come from them. The peer is
    // told of this failure as of the later ones, so that it does not go on waiting for a
    // connection.
    if (!validBlockSize(settings.blockSize)) {
        ModuleTrace(14, 1, TRACE_ALWAYS, "Invalid block size %ld", long(settings.blockSize));
        refusePeer(peer, id, sends, settings.blockSize);
        return 0;
    }

    hv::ScopedObject<DataChannelO> channel;
    if (!DataChannelNew(&channel.p, type, id, sends, settings.blockSize, compressed, peer)) {
        refusePeer(peer, id, sends, settings.blockSize);
        return 0;
    }
    ModuleTrace(15, 0, TRACE_LIBNORMAL, "Forcing socket connection = %s", yesNo(settings.forced));
    // Allocated before the transport is set up, so the record is already there when the connect
    // message is built and its statistics flag is derived from it.
    if (settings.statistics && !allocateStatistics(channel.p)) {
        refusePeer(peer, id, sends, settings.blockSize);
        return 0;
    }

    int32_t ok = 0;
    const DataChannelOpsT* ops = DataChannelOpsFor(type);
    // Shared memory and NDMP try their own transport first. A failed shared-memory set-up goes on
    // to sockets below, while a failed NDMP one does not; a type without a transport skips both
    // attempts and ends in the refusal.
    if (type == DATA_CHANNEL_NDMP || type == DATA_CHANNEL_SHMEM)
        ok = ops->create != nullptr && ops->create(channel.p, &settings);
    if (!ok && (type == DATA_CHANNEL_TCP || type == DATA_CHANNEL_SHMEM)) {
        // The type has to change before the socket transport runs, since later calls find their
        // operations through it; with the old value they would use shared-memory operations on a
        // socket channel.
        channel.p->type = DATA_CHANNEL_TCP;
        ok = gDataChannelTcpOps.create(channel.p, &settings);
    }
    if (!ok) {
        if (ops == nullptr)
            ModuleTrace(16, 1, TRACE_ALWAYS, "Create not implemented for type %d", int(type));
        refusePeer(peer, id, sends, settings.blockSize);
        return 0;
    }
    *out = channel.p;
    // Hands the only reference to the caller; without this the holder would release the channel on
    // return.
    channel.p = nullptr;
    return 1;
}

int32_t DataChannelCreate(DataChannelO** out, MsgAddressO* peer, int32_t sends, int32_t forceSocket,
                          int32_t compressed, int32_t blockSize, const UniqueT* id, ListO* options) {
    // Only the value 1 forces sockets. Anything else asks for shared memory, which still ends in
    // sockets when the peer is remote or the set-up fails.
    return DataChannelCreateTyped(out, peer, forceSocket == 1 ? DATA_CHANNEL_TCP : DATA_CHANNEL_SHMEM, sends,
                                  compressed, blockSize, id, options);
}

// Answers with a DC_ code from the transport, unlike the creating and accepting calls, which
// answer 0 or 1.
int32_t DataChannelConnect(DataChannelO* channel) {
    if (!isChannel(channel)) {
        ModuleTrace(20, 1, TRACE_ALWAYS, "No channel to connect");
        return DC_FAILED;
    }
    const DataChannelOpsT* ops = DataChannelOpsFor(channel->type);
    if (ops == nullptr || ops->connect == nullptr) {
        ModuleTrace(21, 2, TRACE_ALWAYS, "Connect not fully implemented");
        return DC_FAILED;
    }
    return ops->connect(channel);
}

int32_t DataChannelAcceptConnection(DataChannelO** out, MsgMessageO* message) {
    if (out == nullptr || message == nullptr) {
        ModuleTrace(30, 1, TRACE_ALWAYS, "NULL arguments passed to AcceptConnection");
        return 0;
    }
    *out = nullptr;
    if (MsgType(message) != DATA_CHANNEL_CONNECT_MSG) {
        ModuleTrace(31, 1, TRACE_ALWAYS, "Invalid message type for AcceptConnection");
        return 0;
    }
    hv::ScopedObject<DataChannelConnectO> body;
    if (!MsgGetObject(&body.p, message, DATA_CHANNEL_CONNECT_MAGIC) || body.p == nullptr) {
        ModuleTrace(32, 1, TRACE_ALWAYS, "Bad connect object");
        return 0;
    }
    // The size arrives from the peer, so it is checked before a transport can use it for its
    // buffers.
    if (!validBlockSize(body.p->blockSize)) {
        ModuleTrace(33, 1, TRACE_ALWAYS, "Invalid block size %ld in connect message",
                    long(body.p->blockSize));
        return 0;
    }
    const DataChannelOpsT* ops = DataChannelOpsFor(body.p->type);
    if (body.p->type == DATA_CHANNEL_SHMEM)
        ModuleTrace(34, 0, TRACE_LIBNORMAL, "Unix SHM connection");
    if (ops == nullptr || ops->accept == nullptr) {
        ModuleTrace(35, 2, TRACE_ALWAYS, "Accept not implemented for given type");
        return 0;
    }
    int32_t result = ops->accept(out, message, body.p);
    // Each end keeps its own record; the peer's flag only asks for one. If it cannot be allocated,
    // the accepted channel is given up through DataChannelRelease, which lets the transport close
    // its side and clears the caller's variable.
    if (result == 1 && body.p->statistics && !allocateStatistics(*out)) {
        DataChannelRelease(out);
        return 0;
    }
    return result;
}

// The transport goes first, while its state is still attached; then the registry's reference is
// dropped and last the caller's. An object that is not a channel only loses the caller's
// reference. The result is 0 on every path, so it says nothing about success.
int32_t DataChannelRelease(DataChannelO** variable) {
    if (variable == nullptr || *variable == nullptr)
        return 0;
    DataChannelO* channel = *variable;
    if (isChannel(channel)) {
        const DataChannelOpsT* ops = DataChannelOpsFor(channel->type);
        if (ops != nullptr && ops->release != nullptr)
            ops->release(channel);
        else
            ModuleTrace(40, 2, TRACE_ALWAYS, "Release not implemented for type %d", int(channel->type));
        DataChannelUnregister(channel);
    }
    ObjRelease(variable);
    return 0;
}

/* ======================= Transfers ======================= */

int32_t DataChannelGetSendBuffer(void** block, DataChannelO* channel) {
    if (block == nullptr || !isChannel(channel)) {
        ModuleTrace(50, 1, TRACE_ALWAYS, "NULL argument to DataChannelGetSendBuffer");
        return DC_FAILED;
    }
    *block = nullptr;
    const DataChannelOpsT* ops = opsWith(channel, &DataChannelOpsT::getSendBuffer, 51);
    if (ops == nullptr)
        return DC_FAILED;
    // The result goes back unchanged, DC_RETRY included, and the block was cleared beforehand, so
    // a caller that gets no buffer does not see an old pointer.
    int32_t result = ops->getSendBuffer(block, channel);
    ModuleTrace(52, 0, TRACE_LIBVERBOSE, "%d = DataChannelGetSendBuffer(%p, %p) %p", int(result),
                static_cast<void*>(block), static_cast<void*>(channel), *block);
    return result;
}

// Takes the address of the block variable, so the transport can change it; callers should go by
// what the variable holds after the call rather than by a copy of the pointer.
int32_t DataChannelSendBuffer(void** block, DataChannelO* channel) {
    if (block == nullptr || !isChannel(channel)) {
        ModuleTrace(53, 1, TRACE_ALWAYS, "No channel?");
        return DC_FAILED;
    }
    if (*block == nullptr) {
        ModuleTrace(54, 1, TRACE_ALWAYS, "No block to send");
        return DC_FAILED;
    }
    const DataChannelOpsT* ops = opsWith(channel, &DataChannelOpsT::sendBuffer, 55);
    if (ops == nullptr)
        return DC_FAILED;
    return ops->sendBuffer(block, channel);
}

int32_t DataChannelGetReceiveBuffer(void** block, DataChannelO* channel) {
    if (block == nullptr || !isChannel(channel)) {
        ModuleTrace(56, 1, TRACE_ALWAYS, "Invalid argument(s) ppBlockHeader %p oChannel %p",
                    static_cast<void*>(block), static_cast<void*>(channel));
        return DC_FAILED;
    }
    *block = nullptr;
    const DataChannelOpsT* ops = opsWith(channel, &DataChannelOpsT::getReceiveBuffer, 57);
    if (ops == nullptr)
        return DC_FAILED;
    return ops->getReceiveBuffer(block, channel);
}

// A null block is not refused here but passed on; only the channel is checked.
int32_t DataChannelReleaseBuffer(void* block, DataChannelO* channel) {
    if (!isChannel(channel)) {
        ModuleTrace(58, 1, TRACE_ALWAYS, "Invalid argument(s) ppBlockHeader %p oChannel %p", block,
                    static_cast<void*>(channel));
        return DC_FAILED;
    }
    const DataChannelOpsT* ops = opsWith(channel, &DataChannelOpsT::releaseBuffer, 59);
    if (ops == nullptr)
        return DC_FAILED;
    return ops->releaseBuffer(block, channel);
}

/* ======================= Accessors ======================= */

int32_t DataChannelType(DataChannelO* channel) {
    // The answer for a non-channel is -1 because 0 is a real type, TCP.
    return isChannel(channel) ? channel->type : -1;
}

int32_t DataChannelBlockSize(DataChannelO* channel) {
    return isChannel(channel) ? channel->blockSize : 0;
}

int32_t DataChannelSetHeartBeat(DataChannelO* channel, int32_t seconds) {
    // An interval of 0 would make each next beat equal to the current second, so every heartbeat
    // check would answer DC_RETRY and no transfer would get any further.
    if (!isChannel(channel) || seconds < 1)
        return 0;
    channel->heartbeatInterval = seconds;
    // Makes the next check a beat, so the new interval counts from then on instead of after the
    // rest of the old one.
    channel->nextHeartbeat = 0;
    TimeSetTimeoutImmediate(channel->heartbeatTimeout);
    return 1;
}

int32_t DataChannelGetHeartBeat(DataChannelO* channel) {
    return isChannel(channel) ? channel->heartbeatInterval : DATA_CHANNEL_DEFAULT_HEARTBEAT;
}

double DataChannelGetCompressionRatio(DataChannelO* channel) {
    // Without compression, or before anything has gone over the wire, the ratio is 1.0; this also
    // keeps the division from having a zero divisor. Otherwise 3000 bytes transferred as 1000 on
    // the wire give 3.0.
    if (!isChannel(channel) || !channel->compressed || channel->bytesOnWire <= 0)
        return 1.0;
    return double(channel->bytesTransferred) / double(channel->bytesOnWire);
}

int32_t DataChannelGetReadAhead(int64_t* out, DataChannelO* channel) {
    // Only a receiving channel has a read-ahead; a sending one is refused like a bad argument, and
    // the output is then left untouched.
    if (out == nullptr || !isChannel(channel) || channel->sends) {
        ModuleTrace(60, 1, TRACE_ALWAYS, "Bad arguments to DataChannelGetReadAhead");
        return 0;
    }
    *out = 0;
    const DataChannelOpsT* ops = DataChannelOpsFor(channel->type);
    // A transport without the operation and one whose operation fails both count as no read-ahead,
    // with result 1. The output is cleared again because the failed operation may have written to
    // it.
    if (ops != nullptr && ops->readAhead != nullptr && !ops->readAhead(out, channel))
        *out = 0;
    ModuleTrace(61, 0, TRACE_LIBNORMAL, "DataChannelGetReadAhead = %lld", static_cast<long long>(*out));
    return 1;
}

// Reports the size that DataChannelSetTcpBufferSize read back; 0 stands for a channel of another
// type or one whose socket qualifier is not attached.
int32_t DataChannelGetTcpBufferSize(DataChannelO* channel) {
    if (!isChannel(channel) || channel->type != DATA_CHANNEL_TCP ||
        !ObjCheckType(channel->qualifier, DATA_CHANNEL_SOCKET_QUALIFIER_MAGIC))
        return 0;
    return static_cast<DataChannelSocketQualifierO*>(channel->qualifier)->kernelBuffer;
}

void DataChannelSetTcpBufferSize(DataChannelO* channel, int32_t socket) {
    if (!isChannel(channel))
        return;
    // Asks for four blocks and 128 bytes: a block size of 65536 gives 262272. It is computed in 64
    // bits and capped, so the product cannot wrap into a negative request.
    int64_t wanted = int64_t(channel->blockSize) * 4 + 128;
    auto requested = int32_t(std::min<int64_t>(wanted, INT32_MAX));
    int32_t direction = channel->sends ? NET_BUFFER_SEND : NET_BUFFER_RECEIVE;
    NetTcpSetDataTransferBufferSize(socket, requested, direction);
    // The system may grant a different size from the one requested, so the real one is read back,
    // and it is this value that is traced and kept.
    int32_t size = 0;
    if (channel->sends)
        NetGetSendBufferSize(&size, socket);
    else
        NetGetReceiveBufferSize(&size, socket);
    if (channel->type == DATA_CHANNEL_TCP) {
        ModuleTrace(62, 0, TRACE_LIBNORMAL,
                    channel->sends ? "Send Buffer set to %ld bytes" : "Receive Buffer set to %ld bytes",
                    long(size));
        // The size is kept only if the socket qualifier is already attached, so the transport has
        // to attach it before calling this. For NDMP the size is traced and not stored.
        if (ObjCheckType(channel->qualifier, DATA_CHANNEL_SOCKET_QUALIFIER_MAGIC))
            static_cast<DataChannelSocketQualifierO*>(channel->qualifier)->kernelBuffer = size;
    } else if (channel->type == DATA_CHANNEL_NDMP) {
        ModuleTrace(63, 0, TRACE_LIBNORMAL,
                    channel->sends ? "NDMP Send Buffer set to %ld bytes"
                                   : "NDMP Receive Buffer set to %ld bytes",
                    long(size));
    }
}

int32_t DataChannelSetFlag(DataChannelO* channel, void* block, int32_t index, int32_t value) {
    if (!isChannel(channel))
        return 0;
    // A transport without this operation simply gives 0. Nothing is traced, unlike in the transfer
    // calls that go through opsWith.
    const DataChannelOpsT* ops = DataChannelOpsFor(channel->type);
    if (ops == nullptr || ops->setFlag == nullptr)
        return 0;
    return ops->setFlag(channel, block, index, value);
}

/* ======================= Block header ======================= */

int32_t DataBlockGetBytesUsed(const void* header, int32_t* out) {
    // Takes the header address that the buffer calls hand out, not the address of the data behind
    // it.
    return getField(header, DATA_BLOCK_BYTES_USED_AT, out);
}

int32_t DataBlockGetOffset(const void* header, int32_t* out) {
    return getField(header, DATA_BLOCK_OFFSET_AT, out);
}

int32_t DataBlockSetBytesUsed(void* header, int32_t value) {
    return setField(header, DATA_BLOCK_BYTES_USED_AT, value);
}

int32_t DataBlockSetOffset(void* header, int32_t value) {
    return setField(header, DATA_BLOCK_OFFSET_AT, value);
}

int32_t DataBlockIncBytesUsed(void* header, int32_t amount) {
    if (header == nullptr)
        return 0;
    auto* at = static_cast<uint8_t*>(header) + DATA_BLOCK_BYTES_USED_AT;
    // The addition is unsigned, so a negative amount subtracts: 100 with -40 gives 60. Going below
    // zero wraps to a huge value, for example 100 with -200, and the result is then 0. The sum is
    // stored in either case.
    uint32_t sum = DataGet32(at) + uint32_t(amount);
    DataPut32(at, sum);
    return sum <= DATA_BLOCK_MAX_FIELD;
}
