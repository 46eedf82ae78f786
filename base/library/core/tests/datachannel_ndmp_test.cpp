// NDMP data channels in one process: the mover side's setters and guards, and how a read is
// widened to whole blocks.
#include <gtest/gtest.h>

#include <vector>

#include "../datachannelint.h"
#include "core/datachannel.h"
#include "core/log.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/trace.h"
#include "coretest.h"
#include "datachanneltest.h"
#include "hvtest.h"

namespace {

// Counts calls of noteRelease. A test that uses it zeroes it first, because a global keeps its
// value from one test to the next.
int32_t gReleased = 0;

// Release routine handed to the channel. It counts the call and returns 1 when the cookie is still
// a string object, 0 for null or another type. The null test comes first, so ObjCheckType is not
// reached with a null pointer.
int32_t noteRelease(void* cookie) {
    gReleased++;
    auto* text = static_cast<ObjStringO*>(cookie);
    return text != nullptr && ObjCheckType(text, OBJ_STRING_MAGIC) ? 1 : 0;
}

int32_t listener(MsgMessageO*, void*) {
    return 0;
}

class NdmpChannel : public dctest::ChannelTest {
protected:
    void SetUp() override {
        ChannelTest::SetUp();
        ASSERT_EQ(1, MsgCreateAddress(&peer_, "hosta", 4242));
        ASSERT_EQ(1,
                  DataChannelCreateTyped(&mover_, peer_, DATA_CHANNEL_NDMP, 1, 1, 65536, nullptr, nullptr));
    }
    // Runs even when an ASSERT in SetUp failed, so either pointer may still be null here.
    void TearDown() override {
        DataChannelRelease(&mover_);
        ObjRelease(&peer_);
        ChannelTest::TearDown();
    }
    // The cast is unchecked: it holds because SetUp creates mover_ as DATA_CHANNEL_NDMP. The
    // result belongs to the channel and must not be used after mover_ is released.
    DataChannelNdmpQualifierO* qualifier() {
        return static_cast<DataChannelNdmpQualifierO*>(mover_->qualifier);
    }

    MsgAddressO* peer_ = nullptr;
    DataChannelO* mover_ = nullptr;
};

TEST_F(NdmpChannel, MoverSideIsCreatedUncompressedAndLogged) {
    EXPECT_EQ(DATA_CHANNEL_NDMP, DataChannelType(mover_));
    EXPECT_EQ(DATA_CHANNEL_STATE_CREATED, mover_->state);
    EXPECT_EQ(0, mover_->compressed);
    ASSERT_EQ(1u, dctest::Logged().size());
    EXPECT_EQ(DATA_LOG_USING_NDMP, dctest::Logged()[0].id);
    EXPECT_TRUE(dctest::Logged()[0].operatorMessage);
    DataChannelNdmpQualifierO* q = qualifier();
    EXPECT_EQ(1, q->moverSide);
    EXPECT_EQ(-1, q->socket);
    // The data starts 80 bytes into the block, after the header, and it is the data that lies on a
    // 512-byte boundary. The block's own address is therefore 432 modulo 512.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(q->block + 80) % 512);
    EXPECT_TRUE(MsgAddressEqual(peer_, q->peer));
}

TEST_F(NdmpChannel, MoverSideRefusesDataSideCalls) {
    // Taken before the connect, so that a packet it created and kept alive would show as a
    // difference.
    int32_t packets = ObjGetInstanceCount(MSG_PACKET_MAGIC);
    EXPECT_EQ(DC_FAILED, DataChannelConnect(mover_)) << "no listener yet";
    EXPECT_EQ(DATA_CHANNEL_STATE_CREATED, mover_->state);
    EXPECT_EQ(packets, ObjGetInstanceCount(MSG_PACKET_MAGIC)) << "nothing was sent";
    EXPECT_TRUE(hvtest::TracedContaining("No NDMP listener provided"));
    EXPECT_EQ(0, DataChannelSetReadLength(mover_, 0, 100));
    EXPECT_TRUE(hvtest::TracedContaining("Not a valid call for NDMP mover side"));
    EXPECT_EQ(0, DataChannelConnectToMover(mover_));
    void* block = nullptr;
    EXPECT_EQ(DC_RETRY, DataChannelGetReceiveBuffer(&block, mover_)) << "the first call is a heartbeat";
    // The refusal shows on the second call, because the first one returns for the heartbeat before
    // it gets as far as the mover-side check.
    EXPECT_EQ(DC_FAILED, DataChannelGetReceiveBuffer(&block, mover_));
    EXPECT_TRUE(hvtest::TracedContaining("Not valid for NDMP on mover side"));
    EXPECT_EQ(0, DataChannelMoverIsConnected(mover_));
    EXPECT_EQ(1, DataChannelDisconnectFromMover(mover_)) << "no socket to close";
}

TEST_F(NdmpChannel, SettersTakeTheirCookiesAndRefuseOtherTypes) {
    EXPECT_EQ(0, DataChannelSetListener(mover_, nullptr, nullptr));
    ObjStringO* cookie = ObjStringNew("release me");
    EXPECT_EQ(1, DataChannelSetListener(mover_, listener, cookie));
    EXPECT_EQ(1, DataChannelSetRelease(mover_, noteRelease, cookie));
    ObjRelease(&cookie); /* the channel holds its own references */
    EXPECT_EQ(0, DataChannelIsDirect(mover_));
    EXPECT_EQ(1, DataChannelSetDirect(mover_, 1));
    EXPECT_EQ(1, DataChannelIsDirect(mover_));

    // A channel of another type to the same peer: the NDMP setters must return 0 for it, and the
    // queries too. A null channel is traced with a different text from a wrong type.
    DataChannelO* tcp = nullptr;
    ASSERT_EQ(1, DataChannelCreateTyped(&tcp, peer_, DATA_CHANNEL_TCP, 1, 0, 4096, nullptr, nullptr));
    EXPECT_EQ(0, DataChannelSetListener(tcp, listener, nullptr));
    EXPECT_EQ(0, DataChannelSetDirect(tcp, 1));
    EXPECT_EQ(0, DataChannelIsDirect(tcp));
    EXPECT_EQ(0, DataChannelMoverIsConnected(tcp));
    EXPECT_TRUE(hvtest::TracedContaining("Not a NDMP Data Channel"));
    EXPECT_EQ(0, DataChannelMoverIsConnected(nullptr));
    EXPECT_TRUE(hvtest::TracedContaining("Not a DataChannelO"));
    DataChannelRelease(&tcp);

    // Zeroed right before the release, so the count of 1 below means one call made by this
    // release. The channel is released here and not left to TearDown, since the effect must be
    // checked inside the test.
    gReleased = 0;
    DataChannelRelease(&mover_);
    EXPECT_EQ(1, gReleased) << "the mover side's release routine runs with its cookie";
}

// The rows share one channel and disconnectAtEnd is not reset between them, so their order
// matters: the rows that expect 0 come before the first one that sets it.
TEST_F(NdmpChannel, EndOfDataFlags) {
    uint8_t* block = qualifier()->block;
    const struct {
        int32_t value;
        void* block;
        int32_t result; /* sending fails here: no communications manager */
        int32_t bytesUsedAfter;
        int32_t disconnectAtEnd;
    } cases[] = {
        {0, block, 1, 700, 0},   /* nothing to tell */
        {7, block, 0, 700, 0},   /* not an end-of-data value */
        {3, nullptr, 0, 700, 0}, /* nothing to report */
        {3, block, 0, 700, 1},   /* the last block: its bytes used go to the mover side */
        {5, block, 0, 0, 1},     /* the position goes instead; the block carries no data */
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Restored for each row, because the row with value 5 leaves 0 in the header.
        DataBlockSetBytesUsed(block, 700);
        EXPECT_EQ(c.result, DataChannelSetFlag(mover_, c.block, 1, c.value));
        // Starts at -1 so that a getter that wrote nothing cannot pass for a count of 0.
        int32_t used = -1;
        DataBlockGetBytesUsed(block, &used);
        EXPECT_EQ(c.bytesUsedAfter, used);
        EXPECT_EQ(c.disconnectAtEnd, qualifier()->disconnectAtEnd);
    }
}

TEST_F(NdmpChannel, ReadsAreWidenedToWholeBlocks) {
    // Block size is 65536. First row: bytes 100000 to 150000 lie in the blocks from 65536 to
    // 196608, so 100000 - 65536 = 34464 lead and 196608 - 150000 = 46608 trail. Last row: two
    // bytes across a boundary cost two whole blocks.
    const struct {
        // Block boundaries are counted from base, not from zero: with base 1000 the third row
        // starts at 1000 + 131072 = 132072.
        int64_t base, offset, length;
        // In every row leading + length + trailing equals wantLength.
        int64_t wantOffset, wantLength, leading, trailing;
    } cases[] = {
        {0, 100000, 50000, 65536, 131072, 34464, 46608},
        {0, 131072, 65536, 131072, 65536, 0, 0},
        {1000, 1000 + 2 * 65536 + 10, 10, 1000 + 2 * 65536, 65536, 10, 65516},
        {0, 65535, 2, 0, 131072, 65535, 65535},
    };
    DataChannelNdmpQualifierO* q = qualifier();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        q->leftToRead = c.length; /* what DataChannelSetReadLength sets on the data side */
        // Cleared so that the aligned row, which expects 0 for both, does not see the values of
        // the row before it.
        q->leading = q->trailing = 0;
        // Copies, because the fixup writes the widened values back through these pointers.
        int64_t offset = c.offset;
        int64_t length = c.length;
        EXPECT_EQ(1, DataChannelNdmpFixup(&offset, &length, mover_, c.base));
        EXPECT_EQ(c.wantOffset, offset);
        EXPECT_EQ(c.wantLength, length);
        EXPECT_EQ(c.wantLength, q->leftToRead);
        EXPECT_EQ(c.leading, q->leading);
        EXPECT_EQ(c.trailing, q->trailing);
    }
    /* A read before its base would give a negative leading part: refused, nothing changed. */
    int64_t offset = 10;
    int64_t length = 5;
    EXPECT_EQ(0, DataChannelNdmpFixup(&offset, &length, mover_, 100));
    EXPECT_EQ(10, offset);
    EXPECT_EQ(5, length);
}

} // namespace
