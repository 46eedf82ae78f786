/*
 * NAME
 *      datablock_fuzz - fuzz target of the block heads a data channel receives
 *
 * DESCRIPTION
 *      A receiving TCP data channel is accepted from a peer on loopback; the peer writes the
 *      input's wire bytes and closes. The channel takes blocks until it ends (closed, failed
 *      or no progress). Input layout:
 *
 *      OFFSET  SIZE  DESCRIPTION
 *      0       1     bit 0: compressed channel; bit 1: statistics kept; bits 2-3: block size
 *                    (512, 1000, 4096, 32768)
 *      1       n     what the peer writes: blocks as 32-byte heads and payloads
 *
 *      Every block the channel gives must say no more than the block holds: bytes used and
 *      offset within the block size, and the data at the offset is read through to its end
 *      (a sanitizer sees a read past the block). The sequence of the blocks given counts up
 *      from 0. A damaged head fails the channel; it never gives a block.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "core/datachannel.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "fuzzsupport.h"
#include "messages/msgtypes.h"

namespace {

constexpr int32_t kBlockSizes[] = {512, 1000, 4096, 32768};

int gListener = -1;
int32_t gPort = 0;

uint32_t word(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void ready() {
    if (gListener >= 0)
        return;
    FuzzStart();
    MsgAddressO* daemon = nullptr;
    FuzzCheck(MsgCreateAddress(&daemon, "hosta", MSG_LOGDAEMON_PROCESS_ID) == 1);
    LogSetAddress(daemon);
    ObjRelease(&daemon);
    LogSetSendCallback([](void*, int32_t, void*) -> int32_t { return 1; });
    gListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    FuzzCheck(gListener >= 0 && bind(gListener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              listen(gListener, 4) == 0 &&
              getsockname(gListener, reinterpret_cast<sockaddr*>(&a), &size) == 0);
    gPort = ntohs(a.sin_port);
}

MsgMessageO* connectMessage(int32_t blockSize, int32_t compressed, int32_t statistics) {
    DataConnectSocketQualifierO* q = nullptr;
    FuzzCheck(ObjCreate(&q, DataConnectSocketQualifierO, DATA_CONNECT_SOCKET_QUALIFIER_MAGIC,
                        DATA_CONNECT_SOCKET_QUALIFIER_FORMAT, MemGetDefaultPoolId()) == 1);
    q->port = gPort;
    DataChannelConnectO* body = nullptr;
    FuzzCheck(ObjCreate(&body, DataChannelConnectO, DATA_CHANNEL_CONNECT_MAGIC, DATA_CHANNEL_CONNECT_FORMAT,
                        MemGetDefaultPoolId()) == 1);
    memset(body->channelId.bytes, 0x5a, sizeof body->channelId.bytes);
    body->type = DATA_CHANNEL_TCP;
    body->sends = 0;
    body->blockSize = blockSize;
    body->compressed = compressed;
    body->qualifier = q;
    body->statistics = statistics;
    MsgMessageO* m = nullptr;
    FuzzCheck(MsgCreate(&m, MsgLocalAddress(), DATA_CHANNEL_CONNECT_MSG, body) == 1);
    ObjRelease(&body);
    return m;
}

/* checkBlock - what a given block says fits it, and its data can be read through */
void checkBlock(const uint8_t* header, int32_t blockSize, uint32_t expected) {
    uint32_t used = word(header + DATA_BLOCK_BYTES_USED_AT);
    uint32_t offset = word(header + DATA_BLOCK_OFFSET_AT);
    FuzzCheck(used <= uint32_t(blockSize) && offset <= uint32_t(blockSize) - used);
    FuzzCheck(word(header + DATA_BLOCK_SEQUENCE_AT) == expected);
    int32_t reportedUsed = -1, reportedOffset = -1;
    FuzzCheck(DataBlockGetBytesUsed(header, &reportedUsed) == 1 && reportedUsed == int32_t(used));
    FuzzCheck(DataBlockGetOffset(header, &reportedOffset) == 1 && reportedOffset == int32_t(offset));
    const volatile uint8_t* data = header + DATA_BLOCK_HEADER_AREA + offset;
    uint8_t sum = 0;
    for (uint32_t i = 0; i < used; i++)
        sum = uint8_t(sum + data[i]);
    (void)sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ready();
    if (size == 0 || size > (1u << 20))
        return 0;
    int32_t compressed = data[0] & 1;
    int32_t statistics = (data[0] >> 1) & 1;
    int32_t blockSize = kBlockSizes[(data[0] >> 2) & 3];
    DataChannelO* channel = nullptr;
    // A connect interrupted by libFuzzer's alarm is tried again (its half-open peer dropped).
    for (int attempt = 0; attempt < 5 && channel == nullptr; attempt++) {
        MsgMessageO* message = connectMessage(blockSize, compressed, statistics);
        DataChannelAcceptConnection(&channel, message);
        ObjRelease(&message);
        if (channel == nullptr && FuzzPollIn(gListener, 100)) {
            int stray = accept4(gListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (stray >= 0)
                close(stray);
        }
    }
    FuzzCheck(channel != nullptr);
    FuzzCheck(FuzzPollIn(gListener, 10000));
    int peer;
    do
        peer = accept4(gListener, nullptr, nullptr, SOCK_CLOEXEC);
    while (peer < 0 && errno == EINTR);
    FuzzCheck(peer >= 0);
    std::thread writer([&] {
        FuzzSendAll(peer, data + 1, size - 1);
        shutdown(peer, SHUT_WR);
    });
    uint32_t sequence = 0;
    int retries = 0;
    for (;;) {
        void* block = nullptr;
        int32_t result = DataChannelGetReceiveBuffer(&block, channel);
        if (result == DC_OK) {
            FuzzCheck(block != nullptr);
            checkBlock(static_cast<const uint8_t*>(block), blockSize, sequence++);
            FuzzCheck(DataChannelReleaseBuffer(block, channel) == 1);
            continue;
        }
        if (result == DC_RETRY && ++retries < 1000)
            continue;
        FuzzCheck(result == DC_CLOSED || result == DC_FAILED || result == DC_RETRY);
        break;
    }
    writer.join();
    DataChannelRelease(&channel);
    close(peer);
    MsgPacketO* queued = nullptr;
    while (MsgReceivePopPacket(&queued))
        ObjRelease(&queued);
    return 0;
}
