// The data-channel model: block geometry and header fields, creation with its options and
// adjustments, the accessors, heartbeat and statistics, and the acceptor's refusals of
// connect messages it cannot use.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../datachannelint.h"
#include "core/datachannel.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/trace.h"
#include "coretest.h"
#include "datachanneltest.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

class DataChannelModel : public dctest::ChannelTest {
protected:
    DataChannelModel() : ChannelTest("[hosta]\nId=1\n\n[farhost]\nId=4\nContact Address=127.0.0.1\n\n") {}
    void TearDown() override {
        ObjRelease(&peer_);
        ObjRelease(&far_);
        ChannelTest::TearDown();
    }
    MsgAddressO* peer() {
        if (peer_ == nullptr) {
            EXPECT_EQ(MsgCreateAddress(&peer_, "hosta", 51), 1);
        }
        return peer_;
    }
    MsgAddressO* far() {
        if (far_ == nullptr) {
            EXPECT_EQ(MsgCreateAddress(&far_, "farhost", 51), 1);
        }
        return far_;
    }
    MsgAddressO* peer_ = nullptr;
    MsgAddressO* far_ = nullptr;
};

TEST(DataBlockGeometry, TheDataAreaIsThe512AlignedPlaceWithinTheFirst592Bytes) {
    // Every start address modulo 512 gives a data area on a 512 boundary, not past
    // buffer + 592 and with the whole block inside the buffer of block size + 592.
    alignas(512) static uint8_t arena[4096 + 2 * 1024];
    const int32_t blockSize = 1024;
    for (uintptr_t shift : {uintptr_t(0), uintptr_t(1), uintptr_t(79), uintptr_t(80), uintptr_t(81),
                            uintptr_t(432), uintptr_t(433), uintptr_t(511)}) {
        uint8_t* buffer = arena + shift;
        uint8_t* header = DataChannelBlockInBuffer(buffer);
        uint8_t* data = header + DATA_BLOCK_HEADER_AREA;
        SCOPED_TRACE(shift);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 512, 0u);
        EXPECT_LE(data, buffer + 592);
        EXPECT_GT(data + 512, buffer + 592);
        EXPECT_GE(header, buffer);
        EXPECT_LE(data + blockSize, buffer + blockSize + 592);
    }
}

TEST(DataBlockHeader, FieldsAreLittleEndianAndBoundedBy0xFFFFFF) {
    struct Case {
        int32_t value;
        int32_t setResult;
        int32_t getResult;
    };
    const Case cases[] = {{0, 1, 1},        {1, 1, 1},         {0x123456, 1, 1},
                          {0xFFFFFF, 1, 1}, {0x1000000, 0, 0}, {-1, 0, 0}};
    for (const Case& c : cases) {
        uint8_t header[DATA_BLOCK_HEADER_AREA] = {};
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DataBlockSetBytesUsed(header, c.value), c.setResult);
        EXPECT_EQ(DataBlockSetOffset(header, c.value), c.setResult);
        EXPECT_EQ(dctest::Get32(header + 0), uint32_t(c.value)); // written in any case
        EXPECT_EQ(dctest::Get32(header + 4), uint32_t(c.value));
        EXPECT_EQ(header[0], uint8_t(c.value)); // low byte first
        int32_t used = 0, offset = 0;
        EXPECT_EQ(DataBlockGetBytesUsed(header, &used), c.getResult);
        EXPECT_EQ(DataBlockGetOffset(header, &offset), c.getResult);
        EXPECT_EQ(used, c.value);
        EXPECT_EQ(offset, c.value);
    }
    uint8_t header[DATA_BLOCK_HEADER_AREA] = {};
    int32_t out = 0;
    EXPECT_EQ(DataBlockGetBytesUsed(nullptr, &out), 0);
    EXPECT_EQ(DataBlockGetOffset(header, nullptr), 0);
    EXPECT_EQ(DataBlockIncBytesUsed(nullptr, 1), 0);
    EXPECT_EQ(DataBlockSetBytesUsed(header, 0xFFFFF0), 1);
    EXPECT_EQ(DataBlockIncBytesUsed(header, 15), 1);
    EXPECT_EQ(DataBlockIncBytesUsed(header, 1), 0);
    EXPECT_EQ(dctest::Get32(header), 0x1000000u);
}

TEST(DataBlockHeader, StampingClearsTheTravellingHeaderAndNumbersBlocksInTurn) {
    DataChannelO channel{};
    uint8_t header[DATA_BLOCK_HEADER_AREA];
    memset(header, 0xee, sizeof header);
    DataChannelStampBlock(&channel, header);
    std::vector<uint8_t> first(header, header + 32);
    std::vector<uint8_t> want(32, 0);
    EXPECT_EQ(first, want);
    EXPECT_EQ(header[32], 0xee); // the position and the working area are the user's
    DataChannelStampBlock(&channel, header);
    EXPECT_EQ(dctest::Get32(header + 12), 1u);
    EXPECT_EQ(channel.sequence, 2);
    for (int32_t index : {0, 1, 7, 8, 9}) {
        EXPECT_EQ(DataChannelSetBlockFlag(header, index, 1), 1);
        EXPECT_EQ(header[16 + index % 8], 1);
    }
    EXPECT_EQ(DataChannelSetBlockFlag(nullptr, 0, 1), 0);
}

TEST(DataChannelStatistics, WaitsFallIntoPowerOfTwoMillisecondBuckets) {
    struct Case {
        int64_t ms;
        int word;
    };
    const Case cases[] = {{0, 3},     {1, 4},     {2, 5},      {3, 5},      {4, 6},
                          {1023, 13}, {1024, 14}, {16384, 18}, {32767, 18}, {32768, 19}};
    for (const Case& c : cases) {
        int32_t words[DATA_CHANNEL_STATS_WORDS] = {};
        DataChannelO channel{};
        channel.statistics.size = DATA_CHANNEL_STATS_SIZE;
        channel.statistics.data = words;
        DataChannelStatsRequest(&channel);
        DataChannelStatsWait(&channel, c.ms);
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(words[0], 1);
        EXPECT_EQ(words[1], 1);
        EXPECT_EQ(words[2], int32_t(c.ms));
        for (int w = 3; w < DATA_CHANNEL_STATS_WORDS; w++)
            EXPECT_EQ(words[w], w == c.word ? 1 : 0) << "word " << w;
    }
    DataChannelO none{};
    DataChannelStatsWait(&none, 5); // no record: nothing to count, nothing touched
}

TEST_F(DataChannelModel, DefaultsGiveA32KBlockAndFourBlocksOfBuffer) {
    DataChannelO* channel = nullptr;
    ASSERT_EQ(DataChannelCreateTyped(&channel, peer(), DATA_CHANNEL_TCP, 1, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(DataChannelType(channel), DATA_CHANNEL_TCP);
    EXPECT_EQ(DataChannelBlockSize(channel), 32768);
    EXPECT_EQ(channel->state, DATA_CHANNEL_STATE_CREATED);
    EXPECT_TRUE(hvtest::TracedContaining("Reserving 133464 bytes total buffer size"));
    EXPECT_TRUE(hvtest::TracedContaining("Forcing socket connection = TRUE"));
    EXPECT_TRUE(dctest::WasLogged(DATA_LOG_FORCED_SOCKET));
    EXPECT_FALSE(dctest::WasLogged(DATA_LOG_USING_SOCKET));
    for (const dctest::LoggedRecord& r : dctest::Logged())
        EXPECT_TRUE(r.operatorMessage);
    EXPECT_EQ(DataChannelRelease(&channel), 0);
    EXPECT_EQ(channel, nullptr);
}

TEST_F(DataChannelModel, TotalBufferSizeOfTypeStringIsInKilobytes) {
    ListO* options = dctest::DeviceOptions("Total Buffer Size", "2048", "String");
    DataChannelO* channel = nullptr;
    ASSERT_EQ(DataChannelCreateTyped(&channel, peer(), DATA_CHANNEL_TCP, 1, 0, 65536, nullptr, options), 1);
    EXPECT_TRUE(hvtest::TracedContaining("Reserving 2097152 bytes total buffer size"));
    EXPECT_EQ(DataChannelBlockSize(channel), 65536);
    DataChannelRelease(&channel);
    ObjRelease(&options);

    options = dctest::DeviceOptions("Block Size", "4096", nullptr);
    ASSERT_EQ(DataChannelCreateTyped(&channel, peer(), DATA_CHANNEL_TCP, 1, 0, 0, nullptr, options), 1);
    EXPECT_EQ(DataChannelBlockSize(channel), 4096);
    DataChannelRelease(&channel);
    ObjRelease(&options);
}

TEST_F(DataChannelModel, TypeAndCompressionAreAdjustedToWhereThePeerIs) {
    struct Case {
        const char* name;
        bool local;
        int32_t type;
        int32_t compressed;
        int32_t wantCompressed;
        int32_t wantLog;
    };
    // A forced socket to a local peer drops compression; shared memory to another machine
    // becomes an ordinary (not forced) socket and keeps it.
    const Case cases[] = {
        {"forced, local", true, DATA_CHANNEL_TCP, 1, 0, DATA_LOG_FORCED_SOCKET},
        {"forced, remote", false, DATA_CHANNEL_TCP, 1, 1, DATA_LOG_FORCED_SOCKET},
        {"shared memory, remote", false, DATA_CHANNEL_SHMEM, 1, 1, DATA_LOG_USING_SOCKET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dctest::Logged().clear();
        DataChannelO* channel = nullptr;
        ASSERT_EQ(DataChannelCreateTyped(&channel, c.local ? peer() : far(), c.type, 1, c.compressed, 1024,
                                         nullptr, nullptr),
                  1);
        EXPECT_EQ(channel->type, DATA_CHANNEL_TCP);
        EXPECT_EQ(channel->compressed, c.wantCompressed);
        EXPECT_TRUE(dctest::WasLogged(c.wantLog));
        auto* q = static_cast<DataChannelSocketQualifierO*>(channel->qualifier);
        EXPECT_EQ(q->compressor != nullptr, c.wantCompressed == 1);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(q->block + DATA_BLOCK_HEADER_AREA) % 512, 0u);
        EXPECT_GE(q->listenSocket, 0);
        EXPECT_EQ(q->dataSocket, -1);
        DataChannelRelease(&channel);
    }
}

TEST_F(DataChannelModel, CreationRefusesWhatItCannotBuild) {
    DataChannelO* channel = nullptr;
    EXPECT_EQ(DataChannelCreateTyped(nullptr, peer(), DATA_CHANNEL_TCP, 1, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(DataChannelCreateTyped(&channel, nullptr, DATA_CHANNEL_TCP, 1, 0, 0, nullptr, nullptr), 0);
    EXPECT_TRUE(hvtest::TracedContaining("NULL argument(s) to Create"));
    EXPECT_EQ(DataChannelCreateTyped(&channel, peer(), 3, 1, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(DataChannelCreateTyped(&channel, peer(), DATA_CHANNEL_TCP, 1, 0, -5, nullptr, nullptr), 0);
    EXPECT_EQ(DataChannelCreateTyped(&channel, peer(), DATA_CHANNEL_TCP, 1, 0, 0x1000000, nullptr, nullptr),
              0);
    EXPECT_EQ(channel, nullptr);
}

TEST_F(DataChannelModel, AccessorsAndHeartbeat) {
    UniqueT id{};
    memset(id.bytes, 7, sizeof id.bytes);
    DataChannelO* channel = nullptr;
    ASSERT_EQ(DataChannelCreate(&channel, peer(), 0, 1, 0, 2048, &id, nullptr), 1);
    EXPECT_EQ(memcmp(channel->channelId.bytes, id.bytes, sizeof id.bytes), 0);
    EXPECT_EQ(DataChannelGetHeartBeat(channel), 5);
    EXPECT_EQ(DataChannelSetHeartBeat(channel, 0), 0);
    EXPECT_EQ(DataChannelGetHeartBeat(channel), 5);
    EXPECT_EQ(DataChannelSetHeartBeat(channel, 9), 1);
    EXPECT_EQ(DataChannelGetHeartBeat(channel), 9);
    EXPECT_EQ(channel->nextHeartbeat, 0);
    EXPECT_EQ(TimeTimeoutHasExpired(channel->heartbeatTimeout), 1);
    // Due at once: the first check says "try again" and schedules the next one.
    EXPECT_EQ(DataChannelHeartbeat(channel, 0), DC_RETRY);
    EXPECT_EQ(DataChannelHeartbeat(channel, 0), DC_OK);
    EXPECT_EQ(DataChannelGetCompressionRatio(channel), 1.0);
    int64_t ahead = -1;
    EXPECT_EQ(DataChannelGetReadAhead(&ahead, channel), 1); // a receiving end
    EXPECT_EQ(ahead, 0);                                    // not connected: no socket to ask
    uint8_t header[DATA_BLOCK_HEADER_AREA] = {};
    EXPECT_EQ(DataChannelSetFlag(channel, header, 9, 3), 1);
    EXPECT_EQ(header[17], 3);
    EXPECT_EQ(DataChannelSetFlag(channel, nullptr, 1, 3), 0);
    DataChannelRelease(&channel);

    EXPECT_EQ(DataChannelType(nullptr), -1);
    EXPECT_EQ(DataChannelBlockSize(nullptr), 0);
    EXPECT_EQ(DataChannelGetHeartBeat(nullptr), 5);
    EXPECT_EQ(DataChannelSetFlag(nullptr, header, 0, 1), 0);
    EXPECT_EQ(DataChannelGetReadAhead(&ahead, nullptr), 0);
    EXPECT_EQ(DataChannelConnect(nullptr), DC_FAILED);
    EXPECT_TRUE(hvtest::TracedContaining("No channel to connect"));
    EXPECT_EQ(DataChannelRelease(&channel), 0);
    EXPECT_EQ(DataChannelRelease(nullptr), 0);
}

TEST_F(DataChannelModel, ADeadPeerIsFoundAtTheHeartbeat) {
    DataChannelO* channel = nullptr;
    ASSERT_EQ(DataChannelCreateTyped(&channel, peer(), DATA_CHANNEL_TCP, 1, 0, 1024, nullptr, nullptr), 1);
    int child = hvtest::StartChild([] { return 0; });
    ASSERT_EQ(hvtest::WaitExit(child), 0);
    EXPECT_EQ(DataChannelHeartbeat(channel, child), DC_FAILED);
    EXPECT_TRUE(hvtest::TracedContaining("Other process has died unexpectedly"));
    DataChannelRelease(&channel);
}

TEST_F(DataChannelModel, CleanupClosesWhatTheRegistryHoldsAndEmptiesIt) {
    DataChannelO* channel = nullptr;
    ASSERT_EQ(DataChannelCreateTyped(&channel, peer(), DATA_CHANNEL_TCP, 1, 0, 1024, nullptr, nullptr), 1);
    ASSERT_EQ(DataChannelRegister(channel), 1);
    ASSERT_EQ(DataChannelRegister(channel), 1); // once only
    auto* registry = static_cast<ListO*>(gtHvContext.dataChannels.channels);
    int32_t count = 0;
    ListGetItemCount(registry, &count);
    EXPECT_EQ(count, 1);
    auto* q = static_cast<DataChannelSocketQualifierO*>(channel->qualifier);
    int listening = q->listenSocket;
    EXPECT_EQ(DataChannelCleanup(), 1);
    EXPECT_EQ(q->listenSocket, -1);
    EXPECT_EQ(fcntl(listening, F_GETFD), -1); // closed
    ListGetItemCount(registry, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(DataChannelUnregister(channel), 0);
    DataChannelRelease(&channel); // still the caller's, and releasable after the clean-up
}

TEST_F(DataChannelModel, TransferCallsRefuseBadArguments) {
    void* block = nullptr;
    EXPECT_EQ(DataChannelGetSendBuffer(nullptr, nullptr), DC_FAILED);
    EXPECT_TRUE(hvtest::TracedContaining("NULL argument to DataChannelGetSendBuffer"));
    EXPECT_EQ(DataChannelSendBuffer(nullptr, nullptr), DC_FAILED);
    EXPECT_TRUE(hvtest::TracedContaining("No channel?"));
    EXPECT_EQ(DataChannelGetReceiveBuffer(&block, nullptr), DC_FAILED);
    EXPECT_TRUE(hvtest::TracedContaining("Invalid argument(s) ppBlockHeader"));
    DataChannelO* channel = nullptr;
    ASSERT_EQ(DataChannelCreateTyped(&channel, peer(), DATA_CHANNEL_TCP, 1, 0, 1024, nullptr, nullptr), 1);
    EXPECT_EQ(DataChannelSendBuffer(&block, channel), DC_FAILED);
    EXPECT_TRUE(hvtest::TracedContaining("No block to send"));
    EXPECT_EQ(DataChannelReleaseBuffer(nullptr, channel), 1);
    DataChannelRelease(&channel);
}

TEST_F(DataChannelModel, AcceptRefusesMessagesItCannotUse) {
    DataChannelO* channel = nullptr;
    EXPECT_EQ(DataChannelAcceptConnection(nullptr, nullptr), 0);
    EXPECT_TRUE(hvtest::TracedContaining("NULL arguments passed to AcceptConnection"));

    MsgMessageO* m = nullptr;
    ASSERT_EQ(MsgCreate(&m, MsgLocalAddress(), DATA_CHANNEL_CONNECTED_MSG, nullptr), 1);
    EXPECT_EQ(DataChannelAcceptConnection(&channel, m), 0);
    EXPECT_TRUE(hvtest::TracedContaining("Invalid message type for AcceptConnection"));
    ObjRelease(&m);
    ASSERT_EQ(MsgCreate(&m, MsgLocalAddress(), DATA_CHANNEL_CONNECT_MSG, nullptr), 1);
    EXPECT_EQ(DataChannelAcceptConnection(&channel, m), 0);
    EXPECT_TRUE(hvtest::TracedContaining("Bad connect object"));
    ObjRelease(&m);

    struct Case {
        const char* name;
        int32_t type;
        int32_t blockSize;
        int32_t port;
        const char* trace;
    };
    // Port 0 is the creator saying it failed; a block size from the message that no block
    // could hold is refused before anything is allocated.
    const Case cases[] = {
        {"port 0", DATA_CHANNEL_TCP, 1024, 0, "The creator could not make the data channel"},
        {"negative block", DATA_CHANNEL_TCP, -1, 1, "Invalid block size -1 in connect message"},
        {"huge block", DATA_CHANNEL_TCP, 0x1000000, 1, "Invalid block size 16777216 in connect message"},
        {"type 3", 3, 1024, 1, "Accept not implemented for given type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m = dctest::ConnectMessage(c.type, 1, c.blockSize, 0, dctest::SocketQualifier(c.port, 0));
        EXPECT_EQ(DataChannelAcceptConnection(&channel, m), 0);
        EXPECT_EQ(channel, nullptr);
        EXPECT_TRUE(hvtest::TracedContaining(c.trace));
        ObjRelease(&m);
    }
}

TEST_F(DataChannelModel, AcceptWithStatisticsKeepsARecordOfTwentyWords) {
    int32_t port = 0;
    int listener = dctest::RawListen(&port);
    ASSERT_GE(listener, 0);
    MsgMessageO* m =
        dctest::ConnectMessage(DATA_CHANNEL_TCP, 0, 4096, 0, dctest::SocketQualifier(port, 0), 1);
    DataChannelO* channel = nullptr;
    ASSERT_EQ(DataChannelAcceptConnection(&channel, m), 1);
    EXPECT_EQ(channel->statistics.size, DATA_CHANNEL_STATS_SIZE);
    EXPECT_NE(channel->statistics.data, nullptr);
    EXPECT_EQ(channel->state, DATA_CHANNEL_STATE_NEW);
    EXPECT_EQ(channel->sends, 0);
    EXPECT_EQ(channel->blockSize, 4096);
    EXPECT_EQ(channel->channelId.bytes[0], 0x5a);
    for (int32_t id : {DATA_LOG_REQUESTED_CONNECTION, DATA_LOG_CONNECTED_TO, DATA_LOG_CONNECTED_FROM})
        EXPECT_TRUE(dctest::WasLogged(id)) << id;
    for (const dctest::LoggedRecord& r : dctest::Logged())
        EXPECT_EQ(r.session.bytes[0], 0x5a); // the channel id is the session of its records
    int64_t ahead = 0;
    EXPECT_EQ(DataChannelGetReadAhead(&ahead, channel), 1);
    EXPECT_GT(ahead, 0);
    DataChannelRelease(&channel);
    ObjRelease(&m);
    close(listener);
}

} // namespace
