// The frame between network managers: exact sizes and bytes, splitting, and the checks on
// every received frame.
#include <gtest/gtest.h>

#include "nmgr_link.h"

namespace {

using nmgrlink::Link;

// These tests build frames by hand or through the sending functions, then check what splitting,
// sending and parsing make of them. A frame here is a 192-byte head, holding a little-endian
// length word and a serialised header object at offset 4, followed by the payload. Some tests work
// purely in memory with NmgrSplitPacket and NmgrMessageFromPacket, while others pass frames
// through the fixture's Receive and Inject and judge the outcome by the trace or the peer's state.
class NmgrPacket : public Link {};

/* A header object of our own making, serialised at offset 4 of a frame with the payload. */
std::vector<uint8_t> ForgeFrame(const char* name, int32_t dataOffset, const std::vector<uint8_t>& payload,
                                int32_t frameLength = -1) {
    // The header is built field by field so that a test can give it a name or data offset that the
    // parser must refuse. A null name stays null in the object, which is a different case from an
    // empty string.
    NmgrNetworkHeaderO* header = nullptr;
    ObjCreate(&header, NmgrNetworkHeaderO, NMGR_NETWORK_HEADER_MAGIC, NMGR_NETWORK_HEADER_FORMAT,
              MemGetDefaultPoolId());
    header->dataOffset = dataOffset;
    header->packetType = NMGR_PACKET_DATA_ACK;
    header->sourceName = name != nullptr ? StrDuplicateIntoPool(name, MemGetDefaultPoolId()) : nullptr;
    std::vector<uint8_t> frame(NMGR_FRAME_HEAD, 0);
    ObjSerializeToMemorySized(header, frame.data() + 4, NMGR_HEADER_ROOM);
    ObjRelease(&header);
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The length word goes in last because the default, any negative frameLength, stands for the
    // real size, known only once the payload is appended. With a 9-byte payload that is 192 + 9 =
    // 201.
    hv::PutLe32(frame.data(), uint32_t(frameLength >= 0 ? frameLength : int32_t(frame.size())));
    return frame;
}

// total and the frame sizes both include the 192-byte head. firstCount is the length of the whole
// body, expected in the first frame of a split message; it is 0 when one frame is enough.
struct SplitCase {
    const char* what;
    int32_t total;
    int32_t fragment;
    std::vector<size_t> frames;
    int32_t firstCount;
};

TEST_F(NmgrPacket, SplitGivesTheFrameSizesAndCarriesTheBodyExactly) {
    // A 1400-byte frame carries 1400 - 192 = 1208 body bytes. A total of 1401 has a body of 1209,
    // so one byte is left for a second frame of 193. A total of 3192 has a body of 3000, split as
    // 1208 + 1208 + 584, and the last frame is 584 + 192 = 776. A fragment size of 150 would not
    // even hold the head, hence the fallback.
    const SplitCase cases[] = {
        {"fits one frame", 1400, 1400, {1400}, 0},
        {"one byte over", 1401, 1400, {1400, 193}, 1209},
        {"body of 3000", 3192, 1400, {1400, 1400, 776}, 3000},
        {"unusable fragment size falls back to 1400", 1401, 150, {1400, 193}, 1209},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.what);
        MsgPacketO* packet = nmgrlink::MakePacket(c.total, 2, 4242);
        ASSERT_NE(packet, nullptr);
        ASSERT_EQ(packet->data.size, c.total);
        std::vector<NmgrMessageT> pieces;
        ASSERT_EQ(NmgrSplitPacket(&pieces, packet, c.fragment), 1);
        ASSERT_EQ(pieces.size(), c.frames.size());
        std::vector<uint8_t> body;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const NmgrMessageT& piece = pieces[i];
            EXPECT_EQ(piece.block.size(), c.frames[i]);
            EXPECT_EQ(hv::GetLe32(piece.block.data()), c.frames[i]) << "length word of frame " << i;
            EXPECT_EQ(piece.count, i == 0 ? c.firstCount : 0);
            // Every piece of a split message is marked as a fragment, the last one included; a
            // message that fits one frame is not.
            EXPECT_EQ(piece.fragment != 0, pieces.size() > 1);
            /* The receiver sees the carried message's ends and type in h7..h9. */
            NmgrMessageT parsed;
            // The size check is off (last argument 0) because it compares the payload's length
            // word with the frame, and pieces after the first start in the middle of the body,
            // where the leading bytes are no length word.
            ASSERT_EQ(NmgrMessageFromPacket(&parsed, piece.block.data(), int32_t(piece.block.size()), 0), 1);
            EXPECT_EQ(parsed.packetType, NMGR_PACKET_DATA);
            EXPECT_EQ(parsed.sourceProcess, 10);
            EXPECT_EQ(parsed.destinationProcess, 20);
            EXPECT_EQ(parsed.messageType, 4242);
            EXPECT_EQ(parsed.count, i == 0 ? c.firstCount : 0);
            EXPECT_EQ(parsed.sourceName, "alpha");
            body.insert(body.end(), piece.block.begin() + NMGR_FRAME_HEAD, piece.block.end());
        }
        // The pieces' payloads, joined in order without their heads, must equal the packet from
        // offset 192 on, so a lost, repeated or misplaced byte at a boundary shows up here.
        std::vector<uint8_t> original = nmgrlink::Bytes(packet);
        EXPECT_EQ(body, std::vector<uint8_t>(original.begin() + NMGR_FRAME_HEAD, original.end()));
        ObjRelease(&packet);
    }
}

TEST_F(NmgrPacket, BodylessPacketIsA201ByteFrameOnTheWire) {
    // With a null body the payload is still 9 bytes: a 4-byte length that counts itself, a 4-byte
    // type and one byte for the null reference. That gives 192 + 9 = 201.
    NmgrMessageT ack;
    ASSERT_EQ(NmgrCreateMessage(&ack, beta_, NMGR_PACKET_DATA_ACK, 0, nullptr), 1);
    ASSERT_EQ(NmgrWriteHeader(&ack), 1);
    ASSERT_EQ(NmgrSendUdpPacket(&ack, &peerAddress_), 1);
    auto frame = Receive(1000);
    ASSERT_TRUE(frame.has_value());
    // This has to be an ASSERT, since the comparisons below index up to offset 192 and would run
    // past a shorter frame.
    ASSERT_EQ(frame->size(), 201u);
    EXPECT_EQ(std::vector<uint8_t>(frame->begin(), frame->begin() + 4), (std::vector<uint8_t>{201, 0, 0, 0}));
    /* payload: length 9, type 0, the null reference */
    EXPECT_EQ(std::vector<uint8_t>(frame->begin() + 192, frame->end()),
              (std::vector<uint8_t>{9, 0, 0, 0, 0, 0, 0, 0, 0}));
    void* object = nullptr;
    ASSERT_GT(ObjReconstructFromMemorySized(&object, frame->data() + 4, NMGR_HEADER_ROOM), 0);
    // Reconstruction yields an untyped object, so its kind is confirmed before the cast.
    ASSERT_TRUE(NmgrIsKind(object, NMGR_NETWORK_HEADER_MAGIC, NMGR_NETWORK_HEADER_FORMAT));
    auto* header = static_cast<NmgrNetworkHeaderO*>(object);
    EXPECT_EQ(header->reserved, 0);
    EXPECT_EQ(header->dataOffset, 192);
    EXPECT_EQ(header->packetType, NMGR_PACKET_DATA_ACK);
    // A frame that carries no message names process 3 at both ends, whereas the split frames above
    // carry the process ids of their message.
    EXPECT_EQ(header->sourceProcess, 3);
    EXPECT_EQ(header->destinationProcess, 3);
    EXPECT_STREQ(header->sourceName, "alpha");
    ObjRelease(&object);
}

TEST_F(NmgrPacket, ReceivedFramesAreCheckedBeforeAnythingIsKept) {
    const std::vector<uint8_t> nullBody{9, 0, 0, 0, 0, 0, 0, 0, 0};
    // A well-formed object of the wrong kind: it reconstructs without error, so only the check of
    // the object's kind can refuse it. The garbage case below fails one step earlier, in the
    // reconstruction itself.
    std::vector<uint8_t> notAHeader(NMGR_FRAME_HEAD, 0);
    ObjStringO* text = ObjStringNew("beta");
    ObjSerializeToMemorySized(text, notAHeader.data() + 4, NMGR_HEADER_ROOM);
    ObjRelease(&text);
    hv::PutLe32(notAHeader.data(), NMGR_FRAME_HEAD);
    /* A payload whose length word claims more than the TCP size check allows. */
    std::vector<uint8_t> bigClaim{0xff, 0xff, 0, 0, 0, 0, 0, 0, 0};
    // Each row expects its own trace text because the return value is 0 for every refusal; the
    // text shows that the intended check refused the frame and not another one. The forged frames
    // are 201 bytes long, so offset 5000 lies beyond them and offset 8 falls inside the head.
    const struct {
        const char* what;
        std::vector<uint8_t> frame;
        int32_t sizeCheck;
        const char* trace;
    } cases[] = {
        {"empty source name", ForgeFrame("", 192, nullBody), 0, "Invalid source name"},
        {"no source name", ForgeFrame(nullptr, 192, nullBody), 0, "Invalid source name"},
        {"data offset inside the header", ForgeFrame("beta", 8, nullBody), 0,
         "Invalid data offset, too small"},
        {"data offset beyond the frame", ForgeFrame("beta", 5000, nullBody), 0,
         "Invalid data offset, beyond"},
        {"not a network header", notAHeader, 0, "Not a message object"},
        {"garbage", std::vector<uint8_t>(64, 0xee), 0, "Failed to reconstruct network header"},
        {"body length beyond the frame (TCP)", ForgeFrame("beta", 192, bigClaim), 1,
         "Invalid data offset, too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hvtest::StartRecordingTrace();
        NmgrMessageT record;
        // 77 is a marker: if parsing wrote to the record before all checks had passed, the value
        // would be overwritten.
        record.sequence = 77;
        EXPECT_EQ(NmgrMessageFromPacket(&record, c.frame.data(), int32_t(c.frame.size()), c.sizeCheck), 0);
        EXPECT_TRUE(hvtest::TracedContaining(c.trace));
        EXPECT_EQ(record.sequence, 77) << "a refused frame leaves the record alone";
    }
    /* The same oversized claim passes without the size check (UDP), and an empty
     * payload gives the 8-byte block. */
    NmgrMessageT record;
    std::vector<uint8_t> claim = ForgeFrame("beta", 192, bigClaim);
    EXPECT_EQ(NmgrMessageFromPacket(&record, claim.data(), int32_t(claim.size()), 0), 1);
    // Here the frame is exactly 192 bytes, so the data offset equals the frame's end. That is
    // still accepted, even with the size check on, and the message simply has no body.
    std::vector<uint8_t> empty = ForgeFrame("beta", 192, {});
    ASSERT_EQ(NmgrMessageFromPacket(&record, empty.data(), int32_t(empty.size()), 1), 1);
    EXPECT_EQ(record.block.size(), 8u);
    EXPECT_EQ(record.sourceName, "beta");
    EXPECT_EQ(NmgrMessageBody(&record), nullptr);
}

TEST_F(NmgrPacket, BodyIsReadOnlyWithinItsOwnLength) {
    ObjStringO* text = ObjStringNew("hello");
    NmgrMessageT sent;
    ASSERT_EQ(NmgrCreateMessage(&sent, beta_, NMGR_PACKET_INFO, 0, text), 1);
    ObjRelease(&text);
    // The string goes through a complete frame and back, so the body read below comes from
    // received bytes and not from the object that was sent, which is already released.
    std::vector<uint8_t> frame = FrameFrom(sent);
    NmgrMessageT received;
    ASSERT_EQ(NmgrMessageFromPacket(&received, frame.data(), int32_t(frame.size()), 1), 1);
    void* body = NmgrMessageBody(&received);
    ASSERT_TRUE(NmgrIsKind(body, OBJ_STRING_MAGIC, OBJ_STRING_FORMAT));
    EXPECT_STREQ(static_cast<ObjStringO*>(body)->text, "hello");
    // NmgrMessageBody hands out an object that the caller releases; the next call reads the block
    // afresh, which is why the altered length word takes effect.
    ObjRelease(&body);
    /* A length word past the payload gives no body rather than a read past the block. */
    hv::PutLe32(received.block.data() + NMGR_FRAME_HEAD, uint32_t(received.block.size()));
    EXPECT_EQ(NmgrMessageBody(&received), nullptr);
}

TEST_F(NmgrPacket, BarredSenderIsDroppedBeforeParsing) {
    // The 50 bytes of 0xee are no valid frame, so parsing them would leave "Reject invalid packet"
    // in the trace. Its absence proves that the barred list is consulted first. That check must
    // come before the second Inject, which sends the same bytes with the list cleared and does
    // produce the text.
    gNmgr.barred.push_back(peerAddress_);
    ASSERT_TRUE(Inject(std::vector<uint8_t>(50, 0xee)));
    EXPECT_TRUE(hvtest::TracedContaining("Rejected message on barred interface"));
    EXPECT_FALSE(hvtest::TracedContaining("Reject invalid packet"));
    gNmgr.barred.clear();
    ASSERT_TRUE(Inject(std::vector<uint8_t>(50, 0xee)));
    EXPECT_TRUE(hvtest::TracedContaining("Reject invalid packet"));
}

TEST_F(NmgrPacket, ErrorRate128LosesEverySendAndReceive) {
    gNmgr.errorRate = 128;
    NmgrMessageT ack;
    ASSERT_EQ(NmgrCreateMessage(&ack, beta_, NMGR_PACKET_DATA_ACK, 0, nullptr), 1);
    ASSERT_EQ(NmgrWriteHeader(&ack), 1);
    // Twenty sends make it very unlikely that a rate losing only some frames would pass the empty
    // Receive below.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(NmgrSendUdpPacket(&ack, &peerAddress_), 1) << "a simulated loss still counts as sent";
    EXPECT_FALSE(Receive(100).has_value());
    // The peer is connected first so that a CLOSED getting through would have a state to change.
    Connect();
    ASSERT_TRUE(Inject(FrameFrom(Control(NMGR_PACKET_CLOSED, 0))));
    EXPECT_TRUE(hvtest::TracedContaining("Simulate a receive error"));
    EXPECT_EQ(beta_->state, NMGR_STATE_CONNECTED) << "the lost CLOSED did nothing";
}

TEST_F(NmgrPacket, TypeNamesAreTwelveCharacters) {
    // Twelve characters and the terminator need 13 bytes, so 16 is enough for these cases. A type
    // without a name is shown as its number, right-aligned in ten columns between angle brackets,
    // which again makes twelve.
    char buffer[16];
    const std::pair<int32_t, const char*> names[] = {
        {NMGR_PACKET_OPEN, "OPEN        "},         {NMGR_PACKET_DATA_NAK, "DATA NAK    "},
        {NMGR_PACKET_REQUEST_INFO, "REQUEST INFO"}, {NMGR_PACKET_BARRED, "BARRED      "},
        {NMGR_PACKET_PING, "<        14>"},         {-1, "<        -1>"},
    };
    for (const auto& [type, name] : names)
        EXPECT_STREQ(NmgrPacketTypeName(type, buffer), name);
}

} // namespace
