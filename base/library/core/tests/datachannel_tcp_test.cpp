// Data channels over TCP against a raw peer on loopback that writes and reads the block
// format byte by byte: what goes on the wire, what a receiver makes of it, compression,
// the order check, resumed transfers and the refusal of lengths that do not fit a block.
#include <gtest/gtest.h>
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/datachannel.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/squeeze.h"
#include "core/trace.h"
#include "coretest.h"
#include "datachanneltest.h"
#include "hvtest.h"

namespace {

using dctest::WireHeader;

constexpr int32_t kBlock = 4096;

std::vector<uint8_t> textLike(size_t n) {
    static const char* words[] = {"data ", "channel ", "block ", "backup ", "restore ", "media ", "\n"};
    std::vector<uint8_t> out;
    std::mt19937 random(7);
    while (out.size() < n) {
        const char* w = words[random() % 7];
        out.insert(out.end(), w, w + strlen(w));
    }
    out.resize(n);
    return out;
}

std::vector<uint8_t> noise(size_t n, unsigned seed = 3) {
    std::vector<uint8_t> out(n);
    std::mt19937 random(seed);
    for (uint8_t& b : out)
        b = uint8_t(random());
    return out;
}

std::vector<uint8_t> squeezed(const std::vector<uint8_t>& data) {
    SqueezeO* squeeze = nullptr;
    EXPECT_EQ(SqueezeCreate(&squeeze), 1);
    std::vector<uint8_t> out(size_t(SqueezeBuffer(int32_t(data.size()))));
    int32_t n = SqueezeCompressBuffer(squeeze, data.data(), int32_t(data.size()), out.data());
    ObjRelease(&squeeze);
    EXPECT_GT(n, 0);
    EXPECT_LT(size_t(n), data.size());
    out.resize(size_t(n));
    return out;
}

class DataChannelTcpWire : public dctest::ChannelTest {
protected:
    DataChannelO* channel = nullptr;
    int raw = -1;
    int listener = -1;

    void TearDown() override {
        DataChannelRelease(&channel);
        if (raw >= 0)
            close(raw);
        if (listener >= 0)
            close(listener);
        ChannelTest::TearDown();
    }

    /* The acceptor's end, connected to the raw peer. */
    void accept(int32_t sends, int32_t compressed, int32_t token = 0) {
        int32_t port = 0;
        listener = dctest::RawListen(&port);
        ASSERT_GE(listener, 0);
        MsgMessageO* m = dctest::ConnectMessage(DATA_CHANNEL_TCP, sends, kBlock, compressed,
                                                dctest::SocketQualifier(port, token));
        ASSERT_EQ(DataChannelAcceptConnection(&channel, m), 1);
        ObjRelease(&m);
        raw = dctest::RawAccept(listener);
        ASSERT_GE(raw, 0);
    }

    void rawSend(const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(dctest::WriteAll(raw, bytes.data(), bytes.size()));
    }

    void rawBlock(uint32_t used, uint32_t offset, uint32_t sequence, const std::vector<uint8_t>& payload) {
        rawSend(WireHeader(used, offset, uint32_t(payload.size()), sequence));
        rawSend(payload);
    }

    int32_t receive(uint8_t** block) {
        void* got = nullptr;
        int32_t r = dctest::UntilSettled([&] { return DataChannelGetReceiveBuffer(&got, channel); });
        *block = static_cast<uint8_t*>(got);
        return r;
    }

    /* Gets the send block, lets fill lay out its data, and sends it. */
    template <typename F> int32_t send(F fill) {
        void* block = nullptr;
        EXPECT_EQ(DataChannelGetSendBuffer(&block, channel), DC_OK);
        fill(static_cast<uint8_t*>(block));
        int32_t r = dctest::UntilSettled([&] { return DataChannelSendBuffer(&block, channel); });
        if (r == DC_OK) {
            EXPECT_EQ(block, nullptr);
        }
        return r;
    }

    std::vector<uint8_t> rawRead(size_t n) {
        std::vector<uint8_t> out(n);
        EXPECT_TRUE(dctest::ReadAll(raw, out.data(), n));
        return out;
    }
};

TEST_F(DataChannelTcpWire, BlocksArriveAsSentAndACloseBetweenBlocksEndsTheStream) {
    accept(0, 0);
    std::vector<uint8_t> payload = noise(1100);
    rawBlock(0, 0, 0, {});           // header alone
    rawBlock(1000, 100, 1, payload); // the offset bytes travel too
    shutdown(raw, SHUT_WR);

    uint8_t* block = nullptr;
    ASSERT_EQ(receive(&block), DC_OK);
    int32_t used = -1, offset = -1;
    DataBlockGetBytesUsed(block, &used);
    EXPECT_EQ(used, 0);
    ASSERT_EQ(receive(&block), DC_OK);
    DataBlockGetBytesUsed(block, &used);
    DataBlockGetOffset(block, &offset);
    EXPECT_EQ(used, 1000);
    EXPECT_EQ(offset, 100);
    EXPECT_EQ(std::vector<uint8_t>(block + 80, block + 80 + 1100), payload);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block + 80) % 512, 0u);
    EXPECT_EQ(channel->bytesTransferred, 1000);
    EXPECT_EQ(channel->bytesOnWire, 1100);
    EXPECT_EQ(DataChannelReleaseBuffer(block, channel), 1);
    EXPECT_EQ(receive(&block), DC_CLOSED);
}

TEST_F(DataChannelTcpWire, ACompressedBlockArrivesExpandedAtOffsetZero) {
    accept(0, 1);
    std::vector<uint8_t> data = textLike(1000);
    std::vector<uint8_t> packed = squeezed(data);
    rawBlock(1000, 100, 0, packed);
    std::vector<uint8_t> plain = noise(1000);
    rawBlock(1000, 0, 1, plain); // not shorter than bytes used: taken as it is

    uint8_t* block = nullptr;
    ASSERT_EQ(receive(&block), DC_OK);
    int32_t used = -1, offset = -1;
    DataBlockGetBytesUsed(block, &used);
    DataBlockGetOffset(block, &offset);
    EXPECT_EQ(used, 1000);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(std::vector<uint8_t>(block + 80, block + 80 + 1000), data);
    ASSERT_EQ(receive(&block), DC_OK);
    EXPECT_EQ(std::vector<uint8_t>(block + 80, block + 80 + 1000), plain);
    EXPECT_EQ(channel->bytesTransferred, 2000);
    EXPECT_EQ(channel->bytesOnWire, int64_t(packed.size() + 1000));
    EXPECT_GT(DataChannelGetCompressionRatio(channel), 1.0);
}

TEST_F(DataChannelTcpWire, ABlockOutOfOrderFailsWithLostSynchronisation) {
    accept(0, 0);
    rawBlock(4, 0, 0, {1, 2, 3, 4});
    rawBlock(4, 0, 5, {1, 2, 3, 4});
    uint8_t* block = nullptr;
    ASSERT_EQ(receive(&block), DC_OK);
    EXPECT_EQ(receive(&block), DC_FAILED);
    EXPECT_TRUE(hvtest::TracedContaining("Data channel has lost synchronization"));
    ASSERT_TRUE(dctest::WasLogged(DATA_LOG_LOST_SYNC));
    for (const dctest::LoggedRecord& r : dctest::Logged())
        if (r.id == DATA_LOG_LOST_SYNC) {
            EXPECT_EQ(r.level, 96);
            EXPECT_TRUE(r.operatorMessage);
            EXPECT_EQ(r.session.bytes[0], 0x5a);
        }
}

TEST_F(DataChannelTcpWire, LengthsThatDoNotFitTheBlockAreRefusedBeforeAnythingIsRead) {
    struct Case {
        const char* name;
        int32_t compressed;
        uint32_t used, offset, wire;
    };
    const Case cases[] = {
        {"bytes used beyond the block", 0, kBlock + 1, 0, kBlock + 1},
        {"offset and bytes used beyond the block", 0, 100, kBlock - 99, kBlock + 1},
        {"huge offset that wraps", 0, 16, 0xFFFFFFF8u, 8},
        {"wire length other than offset + bytes used", 0, 100, 0, 200},
        {"compressed, bytes used beyond the block", 1, kBlock + 10, 0, 10},
        {"garbage that will not expand", 1, 1000, 0, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dctest::Logged().clear();
        accept(0, c.compressed);
        rawSend(WireHeader(c.used, c.offset, c.wire, 0));
        rawSend(noise(std::min<uint32_t>(c.wire, 64 * 1024)));
        shutdown(raw, SHUT_WR);
        uint8_t* block = nullptr;
        EXPECT_EQ(receive(&block), DC_FAILED);
        EXPECT_TRUE(dctest::WasLogged(DATA_LOG_INVALID_LENGTH));
        DataChannelRelease(&channel);
        close(raw);
        close(listener);
        raw = listener = -1;
    }
}

TEST_F(DataChannelTcpWire, AConnectionCutInsideABlockIsAFailureNotAnEnd) {
    struct Case {
        const char* name;
        size_t bytes; // of the block (header + 100 payload bytes) that arrive
    };
    for (const Case& c : {Case{"inside the header", 10}, Case{"inside the payload", 32 + 60}}) {
        SCOPED_TRACE(c.name);
        accept(0, 0);
        std::vector<uint8_t> all = WireHeader(100, 0, 100, 0);
        std::vector<uint8_t> payload = noise(100);
        all.insert(all.end(), payload.begin(), payload.end());
        all.resize(c.bytes);
        rawSend(all);
        shutdown(raw, SHUT_WR);
        uint8_t* block = nullptr;
        EXPECT_EQ(receive(&block), DC_FAILED);
        DataChannelRelease(&channel);
        close(raw);
        close(listener);
        raw = listener = -1;
    }
}

TEST_F(DataChannelTcpWire, AnInterruptedHeaderIsResumedWhereItStopped) {
    accept(0, 0);
    ASSERT_EQ(DataChannelSetHeartBeat(channel, 1), 1);
    void* got = nullptr;
    EXPECT_EQ(DataChannelGetReceiveBuffer(&got, channel), DC_RETRY); // the heartbeat is due at once
    std::vector<uint8_t> all = WireHeader(8, 0, 8, 0);
    for (uint8_t b : {9, 8, 7, 6, 5, 4, 3, 2})
        all.push_back(b);
    rawSend(std::vector<uint8_t>(all.begin(), all.begin() + 10));
    // The wait for the rest ends at the next heartbeat with the 10 bytes kept.
    EXPECT_EQ(DataChannelGetReceiveBuffer(&got, channel), DC_RETRY);
    EXPECT_EQ(got, nullptr);
    rawSend(std::vector<uint8_t>(all.begin() + 10, all.end()));
    uint8_t* block = nullptr;
    ASSERT_EQ(receive(&block), DC_OK);
    EXPECT_EQ(std::vector<uint8_t>(block + 80, block + 88),
              std::vector<uint8_t>(all.begin() + 32, all.end()));
}

TEST_F(DataChannelTcpWire, ASentBlockIsItsHeaderThenOffsetPlusBytesUsed) {
    accept(1, 0);
    std::vector<uint8_t> data = noise(1100);
    ASSERT_EQ(send([&](uint8_t* block) {
                  DataBlockSetOffset(block, 100);
                  DataBlockSetBytesUsed(block, 1000);
                  DataChannelSetFlag(channel, block, 2, 0x44);
                  memcpy(block + 80, data.data(), data.size());
              }),
              DC_OK);
    ASSERT_EQ(send([](uint8_t*) {}), DC_OK); // an empty block is its header alone
    std::vector<uint8_t> header = rawRead(32);
    EXPECT_EQ(dctest::Get32(&header[0]), 1000u);
    EXPECT_EQ(dctest::Get32(&header[4]), 100u);
    EXPECT_EQ(dctest::Get32(&header[8]), 1100u);
    EXPECT_EQ(dctest::Get32(&header[12]), 0u);
    EXPECT_EQ(header[18], 0x44);
    EXPECT_EQ(rawRead(1100), data);
    std::vector<uint8_t> empty = rawRead(32);
    EXPECT_EQ(empty, WireHeader(0, 0, 0, 1));
    EXPECT_FALSE(dctest::Readable(raw, 50));
    EXPECT_EQ(channel->bytesTransferred, 1000);
}

TEST_F(DataChannelTcpWire, ACompressedChannelSendsOnlyWhatShrinks) {
    accept(1, 1);
    std::vector<uint8_t> text = textLike(3000);
    std::vector<uint8_t> random = noise(3000);
    for (const std::vector<uint8_t>* data : {&text, &random})
        ASSERT_EQ(send([&](uint8_t* block) {
                      DataBlockSetOffset(block, 16);
                      DataBlockSetBytesUsed(block, 3000);
                      memcpy(block + 80 + 16, data->data(), 3000);
                  }),
                  DC_OK);
    std::vector<uint8_t> header = rawRead(32);
    uint32_t wire = dctest::Get32(&header[8]);
    ASSERT_LT(wire, 3000u);
    std::vector<uint8_t> packed = rawRead(wire);
    std::vector<uint8_t> back(3000);
    SqueezeO* squeeze = nullptr;
    ASSERT_EQ(SqueezeCreate(&squeeze), 1);
    EXPECT_EQ(SqueezeExpandBufferBounded(squeeze, back.data(), 3000, packed.data(), int32_t(wire)), 3000);
    ObjRelease(&squeeze);
    EXPECT_EQ(back, text);
    header = rawRead(32);
    EXPECT_EQ(dctest::Get32(&header[8]), 3016u); // random data travels as it is, offset included
    std::vector<uint8_t> plain = rawRead(3016);
    EXPECT_EQ(std::vector<uint8_t>(plain.begin() + 16, plain.end()), random);
    EXPECT_EQ(channel->bytesOnWire, int64_t(wire) + 3016);
}

TEST_F(DataChannelTcpWire, EachSendBufferRequestTakesTheNextSequenceNumber) {
    accept(1, 0);
    void* block = nullptr;
    ASSERT_EQ(DataChannelGetSendBuffer(&block, channel), DC_OK);
    ASSERT_EQ(DataChannelGetSendBuffer(&block, channel), DC_OK);
    EXPECT_EQ(dctest::Get32(static_cast<uint8_t*>(block) + 12), 1u);
}

TEST_F(DataChannelTcpWire, ASenderRefusesABlockThatSaysMoreThanItHolds) {
    accept(1, 0);
    EXPECT_EQ(send([](uint8_t* block) {
                  DataBlockSetOffset(block, 10);
                  DataBlockSetBytesUsed(block, kBlock);
              }),
              DC_FAILED);
    EXPECT_TRUE(dctest::WasLogged(DATA_LOG_INVALID_LENGTH));
    EXPECT_FALSE(dctest::Readable(raw, 50));
}

TEST_F(DataChannelTcpWire, TheAcceptorPresentsTheCreatorsTokenFirst) {
    accept(1, 0, 0x1234abcd);
    EXPECT_EQ(dctest::Get32(rawRead(4).data()), 0x1234abcdu);
    ASSERT_EQ(send([](uint8_t* block) { DataBlockSetBytesUsed(block, 0); }), DC_OK);
    EXPECT_EQ(rawRead(32), WireHeader(0, 0, 0, 0));
}

// A sender that sends its last block and exits at once, without releasing the channel: the
// block reaches the receiver whole and the stream ends in order behind it. The block is
// larger than the receiver's window and the receiver reads only after the exit, so most of
// it is still queued in the dead sender's kernel when its socket is closed.
TEST_F(DataChannelTcpWire, TheLastBlockOfASenderThatExitsAtOnceArrivesWhole) {
    constexpr int32_t kLarge = 256 * 1024;
    const std::vector<uint8_t> data = noise(size_t(kLarge));
    int32_t port = 0;
    listener = dctest::RawListen(&port);
    ASSERT_GE(listener, 0);
    for (int round = 0; round < 200; round++) {
        SCOPED_TRACE(round);
        int child = hvtest::StartChild([&] {
            MsgMessageO* m =
                dctest::ConnectMessage(DATA_CHANNEL_TCP, 1, kLarge, 0, dctest::SocketQualifier(port, 0));
            DataChannelO* sender = nullptr;
            void* block = nullptr;
            if (DataChannelAcceptConnection(&sender, m) != 1 ||
                DataChannelGetSendBuffer(&block, sender) != DC_OK)
                return 1;
            DataBlockSetBytesUsed(block, kLarge);
            memcpy(static_cast<uint8_t*>(block) + 80, data.data(), data.size());
            return dctest::UntilSettled([&] { return DataChannelSendBuffer(&block, sender); }) == DC_OK ? 0
                                                                                                        : 2;
        });
        raw = dctest::RawAccept(listener);
        ASSERT_GE(raw, 0);
        ASSERT_EQ(hvtest::WaitExit(child, std::chrono::seconds(20)), 0);
        EXPECT_EQ(rawRead(32), WireHeader(uint32_t(kLarge), 0, uint32_t(kLarge), 0));
        EXPECT_TRUE(rawRead(size_t(kLarge)) == data);
        char after = 0;
        ASSERT_TRUE(dctest::Readable(raw, 5000));
        EXPECT_EQ(read(raw, &after, 1), 0) << "not an orderly end: " << strerror(errno);
        close(raw);
        raw = -1;
    }
}

} // namespace
