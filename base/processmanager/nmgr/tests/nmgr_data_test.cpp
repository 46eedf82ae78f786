// Reliable ordered transfer: in-order delivery, NAKs for gaps, cumulative ACKs, the retry
// probe and keep-alive, the send window and the early acknowledgement, and reassembly that
// never trusts a peer's announced length.
#include <gtest/gtest.h>

#include "messages/msgtypes.h"
#include "nmgr_link.h"

namespace {

// Plays the peer "beta" against the real transport: frames are written by hand, injected through
// the UDP socket, and the results read from three places: the packets handed to the communications
// manager, the frames sent back, and the fields of beta_ itself. Injecting takes a frame in;
// NmgrCollectUdpMessages then lets in-order packets through and sends the ACK or NAK that is due.
// Sending tests queue with NmgrSendMessage and drive the send, probe and window calls themselves,
// so nothing leaves behind their back. Timers are set to expired instead of waited for. Several
// tests run a table of steps over one connection, where each row starts from what the row before
// left.
constexpr int32_t kType = 4242;

// Sequences and instances come from the caller or from beta_, so Connect must run before frames
// are built: a frame carries the peerInstance that beta_ has at that moment.
class NmgrData : public nmgrlink::Link {
protected:
    /* The DATA frames beta sends for a packet of `total` bytes, from sequence `first` on. */
    std::vector<std::vector<uint8_t>> DataFrames(int32_t total, int32_t first, char fill = 'x') {
        MsgPacketO* packet = nmgrlink::MakePacket(total, 1, kType, fill);
        // Kept before the split, so that a reassembled packet can be compared with the original.
        // Each call adds one entry, whatever the number of frames it returns.
        sent_.push_back(nmgrlink::Bytes(packet));
        std::vector<NmgrMessageT> pieces;
        // The limit of 1400 counts the 192-byte head, which leaves 1208 body bytes a frame. A
        // total of 3192 has 3000 body bytes and so needs three frames.
        NmgrSplitPacket(&pieces, packet, 1400);
        ObjRelease(&packet);
        std::vector<std::vector<uint8_t>> frames;
        for (NmgrMessageT& piece : pieces) {
            // The pieces come out of the split without the link's words. The instance must be the
            // one beta is connected with, and the sequences must run on without a hole, or the
            // frames would not be taken as one stream.
            piece.instance = beta_->peerInstance;
            piece.sequence = first++;
            frames.push_back(FrameFrom(piece));
        }
        return frames;
    }

    /* One DATA frame with the given count and payload size (fragments of any shape). */
    std::vector<uint8_t> Fragment(int32_t sequence, int32_t count, int32_t payload) {
        NmgrMessageT record;
        record.instance = beta_->peerInstance;
        record.sequence = sequence;
        // In the first fragment of a message the count announces the length of the whole body; the
        // fragments after it carry 0. Nothing here ties it to the payload, which is what lets a
        // test announce a false length.
        record.count = count;
        record.packetType = NMGR_PACKET_DATA;
        record.sourceProcess = 10;
        record.destinationProcess = 20;
        record.messageType = kType;
        record.block.assign(size_t(NMGR_FRAME_HEAD + payload), 0x5a);
        return FrameFrom(record);
    }

    /* The packets of the test's type handed to the communications manager. */
    std::vector<std::vector<uint8_t>> DeliveredData() {
        std::vector<std::vector<uint8_t>> out;
        // Packets of other types, such as the notice that a machine is unreachable, are left out
        // here. A test that cares about those must walk Delivered() itself. The bytes are copied;
        // the packets stay owned by Delivered().
        for (MsgPacketO* packet : nmgrlink::Delivered())
            if (MsgPacketMsgType(packet) == kType)
                out.push_back(nmgrlink::Bytes(packet));
        return out;
    }

    /* n whole messages for beta, queued by the sending path (sequences from 0) */
    static bool QueueMessages(int n) {
        bool ok = true;
        for (int i = 0; i < n; ++i) {
            MsgPacketO* packet = nmgrlink::MakePacket(300 + i);
            // The send stands before "&& ok" so that it still runs after an earlier failure, which
            // keeps the number of attempts at n.
            ok = NmgrSendMessage(packet) == 1 && ok;
            ObjRelease(&packet);
        }
        return ok;
    }

    // Heads cannot be compared between the sent and the delivered packet: the receiver rewrites
    // the routing word (3 becomes 20) and the source machine (1 becomes 2). What follows the head
    // must be identical.
    static std::vector<uint8_t> Body(const std::vector<uint8_t>& packet) {
        return std::vector<uint8_t>(packet.begin() + NMGR_FRAME_HEAD, packet.end());
    }

    std::vector<std::vector<uint8_t>> sent_; /* the carried packets, as DataFrames made them */
};

TEST_F(NmgrData, GapIsAskedForOnceThenAgainAfterTheNakTimeoutThenDeliveredInOrder) {
    Connect();
    // Puts the receiver where it would be after packets 0 to 2 had arrived. The three fields
    // belong together: next expected is 3, and nothing up to 2 is missing.
    beta_->nextExpected = 3;
    beta_->highestSeen = 2;
    beta_->lastMissing = 2;
    std::vector<std::vector<uint8_t>> frames;
    for (int32_t s = 3; s <= 6; ++s)
        frames.push_back(DataFrames(300 + s, s, char('a' + s))[0]);
    // Index 2 is sequence 5 and index 3 is sequence 6, so 3 and 4 are the gap. The NAK therefore
    // names 3 as the first missing packet with a count of 2.
    ASSERT_TRUE(Inject(frames[2]));
    ASSERT_TRUE(Inject(frames[3]));
    NmgrCollectUdpMessages();
    EXPECT_TRUE(DeliveredData().empty());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first NAK" : "NAK again once its time-out passed");
        auto nak = Receive(1000);
        ASSERT_TRUE(nak.has_value());
        EXPECT_EQ(nak->size(), 192u) << "a DATA NAK has no payload at all";
        NmgrMessageT parsed;
        ASSERT_EQ(NmgrMessageFromPacket(&parsed, nak->data(), int32_t(nak->size()), 0), 1);
        EXPECT_EQ(parsed.packetType, NMGR_PACKET_DATA_NAK);
        EXPECT_EQ(parsed.acknowledgement, 3);
        EXPECT_EQ(parsed.count, 2);
        EXPECT_EQ(parsed.instance, beta_->instance);
        NmgrCollectUdpMessages();
        EXPECT_TRUE(ReceiveAll().empty()) << "no second NAK while the first is outstanding";
        // Expires the timer by hand, so the collect below sends the next NAK. The second round
        // does this too, which leaves a third NAK to be read after the loop.
        TimeSetTimeoutImmediate(beta_->nakTimeout);
        NmgrCollectUdpMessages();
    }
    ASSERT_TRUE(Receive(1000).has_value()); /* the NAK of the last round */
    ASSERT_TRUE(Inject(frames[0]));
    ASSERT_TRUE(Inject(frames[1]));
    NmgrCollectUdpMessages();
    auto delivered = DeliveredData();
    ASSERT_EQ(delivered.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(Body(delivered[i]), Body(sent_[i])) << "packet " << i + 3;
    auto acks = ReceiveAll();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].packetType, NMGR_PACKET_DATA_ACK);
    // The ACK is cumulative and names the next sequence expected: 3 to 6 are in, hence 7. One ACK
    // covers the whole batch.
    EXPECT_EQ(acks[0].acknowledgement, 7);
}

TEST_F(NmgrData, DuplicatesAndOldPacketsAreOnlyAcknowledged) {
    Connect();
    auto zero = DataFrames(400, 0, 'p')[0];
    auto one = DataFrames(500, 1, 'q')[0];
    // Sequence 1 arrives ahead of 0, so it has to be held, and its second copy meets the held one
    // and is dropped. Once 0 comes, both go up.
    ASSERT_TRUE(Inject(one));
    ASSERT_TRUE(Inject(one));
    ASSERT_TRUE(Inject(zero));
    NmgrCollectUdpMessages();
    EXPECT_TRUE(hvtest::TracedContaining("Duplicate packet 1 drop it"));
    ASSERT_EQ(DeliveredData().size(), 2u);
    // Empties the peer's socket of the replies to the first part, so that the ACK counted below
    // can only be the answer to the repeated packet.
    ReceiveAll();
    // Sequence 0 now lies below the next expected one. It must still be answered, since a peer
    // that missed the first ACK would otherwise go on sending it.
    ASSERT_TRUE(Inject(zero));
    NmgrCollectUdpMessages();
    EXPECT_EQ(DeliveredData().size(), 2u) << "a delivered sequence is not delivered again";
    auto acks = ReceiveAll();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].packetType, NMGR_PACKET_DATA_ACK);
    EXPECT_EQ(acks[0].acknowledgement, 2);
}

TEST_F(NmgrData, OrderHoldsAcrossTheSequenceWrap) {
    Connect();
    // Seen as unsigned, -1 is 0xffffffff, the last value before the counter returns to 0. A plain
    // unsigned comparison would take packet 0 for an old one and drop it; here it must be held
    // until -1 has come. The differing sizes, 310 and 300, show which packet was delivered first.
    beta_->nextExpected = -1;
    beta_->highestSeen = -2;
    beta_->lastMissing = -2;
    ASSERT_TRUE(Inject(DataFrames(300, 0, 'b')[0]));
    ASSERT_TRUE(Inject(DataFrames(310, -1, 'a')[0]));
    NmgrCollectUdpMessages();
    auto delivered = DeliveredData();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].size(), 310u);
    EXPECT_EQ(delivered[1].size(), 300u);
    EXPECT_EQ(beta_->nextExpected, 1);
}

TEST_F(NmgrData, AcknowledgementRemovesPacketsEvenBeforeTheyWereSent) {
    Connect();
    ASSERT_TRUE(QueueMessages(3));
    ASSERT_EQ(beta_->output.size(), 3u);
    ASSERT_EQ(beta_->nextUnsent->sequence, 0);
    const struct {
        const char* what;
        int32_t instance;
        int32_t ack;
        size_t left;
        int32_t nextUnsent; /* -1: none */
    } steps[] = {
        {"another connection's ACK is ignored", 0x999, 3, 3, 0},
        {"ACK of two unsent packets", 0x1234, 2, 1, 2},
        {"ACK of an older packet changes nothing", 0x1234, 1, 1, 2},
        {"ACK of everything", 0x1234, 3, 0, -1},
    };
    // The rows share one queue, so their order matters. ACK 2 removes sequences 0 and 1, leaving
    // one packet, and carries the next-unsent pointer along from 0 to 2; if it stayed behind it
    // would refer to a removed entry. ACK 1 is then below the head and does nothing. These ACKs
    // act as soon as they are received, without a collect.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(Inject(FrameFrom(Control(NMGR_PACKET_DATA_ACK, step.instance, 0, step.ack))));
        EXPECT_EQ(beta_->output.size(), step.left);
        // The end of the list must be tested before the entry is read; -1 stands for it in the
        // table.
        int32_t pointer = beta_->nextUnsent == beta_->output.end() ? -1 : beta_->nextUnsent->sequence;
        EXPECT_EQ(pointer, step.nextUnsent);
    }
    EXPECT_TRUE(hvtest::TracedContaining("A packet that has not been sent has been ACKed"));
    EXPECT_TRUE(TimeTimeoutIsNever(beta_->retryTimeout)) << "nothing left to retry";
}

TEST_F(NmgrData, NakResendsFromTheHeadOnlyWhenItNamesTheHead) {
    Connect();
    ASSERT_TRUE(QueueMessages(3));
    const struct {
        const char* what;
        int32_t ack;
        int32_t count;
        std::vector<int32_t> resent;
        size_t left;
        int32_t nextUnsent;
    } cases[] = {
        {"two from the head", 0, 2, {0, 1}, 3, 0},
        {"more than are queued", 0, 50, {0, 1, 2}, 3, 0},
        {"acknowledges one, then resends from the new head", 1, 2, {1, 2}, 2, 1},
        {"names a packet before the head", 0, 2, {}, 2, 1},
        {"count 0", 1, 0, {}, 2, 1},
    };
    // A NAK also acknowledges what lies before the packet it names. With 0, 1 and 2 queued, naming
    // 1 removes 0 and then resends 1 and 2, which is why two are left and next unsent becomes 1.
    // After that row a NAK naming 0 is out of date and must cause no resend. A count of 50 is cut
    // to the three packets there are.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Inject(FrameFrom(Control(NMGR_PACKET_DATA_NAK, 0x1234, 0, c.ack, c.count))));
        std::vector<int32_t> got;
        for (const NmgrMessageT& frame : ReceiveAll())
            got.push_back(frame.sequence);
        EXPECT_EQ(got, c.resent);
        EXPECT_EQ(beta_->output.size(), c.left);
        EXPECT_EQ(beta_->nextUnsent->sequence, c.nextUnsent)
            << "a resend does not move the next-unsent pointer";
    }
}

TEST_F(NmgrData, SplitMessageIsDeliveredWholeAfterItsLastFragment) {
    Connect();
    auto frames = DataFrames(3192, 0);
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_TRUE(Inject(frames[0]));
    ASSERT_TRUE(Inject(frames[1]));
    NmgrCollectUdpMessages();
    EXPECT_TRUE(DeliveredData().empty());
    ASSERT_TRUE(Inject(frames[2]));
    NmgrCollectUdpMessages();
    auto delivered = DeliveredData();
    ASSERT_EQ(delivered.size(), 1u);
    const std::vector<uint8_t>& packet = delivered[0];
    ASSERT_EQ(packet.size(), 3192u);
    EXPECT_EQ(Body(packet), Body(sent_[0]));
    /* The head the communications manager routes by. */
    const int32_t head[] = {20, 3192, 2, 10, 1, 20, kType, 0};
    // The source machine reads 2, this side's own id for beta, although the packet was built with
    // 1. The length word is that of the whole message, not of a fragment.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(int32_t(hv::GetLe32(packet.data() + 4 * i)), head[i]) << "head word " << i;
    EXPECT_FALSE(beta_->reassembling);
}

TEST_F(NmgrData, SplitMessageCutShortByADisconnectIsNeitherDeliveredNorReturned) {
    Connect();
    auto frames = DataFrames(3192, 0);
    ASSERT_TRUE(Inject(frames[0]));
    ASSERT_TRUE(Inject(frames[1]));
    NmgrCollectUdpMessages();
    // Two of three fragments are in by now. The disconnect has to drop the half-built message and
    // its block, so that nothing of it reaches the next connection.
    NmgrDoDisconnect(beta_);
    ASSERT_TRUE(Inject(frames[2])); /* too late: answered with CLOSED */
    NmgrCollectUdpMessages();
    EXPECT_TRUE(DeliveredData().empty());
    // Walks the unfiltered list, because DeliveredData would hide a notice of this type.
    for (MsgPacketO* packet : nmgrlink::Delivered())
        EXPECT_NE(MsgPacketMsgType(packet), NMGR_MACHINE_UNREACHABLE_MSG);
    EXPECT_FALSE(beta_->reassembling);
    EXPECT_EQ(beta_->reassembly, nullptr);
}

TEST_F(NmgrData, ReassemblyRefusesLengthsThePeerCannotBackUp) {
    struct Piece {
        int32_t count;
        int32_t payload;
    };
    const struct {
        const char* what;
        std::vector<Piece> pieces;
        std::vector<size_t> delivered; /* sizes of the packets handed on, the marker included */
    } cases[] = {
        {"exact fit (control)", {{1500, 1208}, {0, 292}}, {1692, 300}},
        {"negative count", {{-5, 1208}}, {300}},
        {"first fragment longer than its count", {{100, 1208}}, {300}},
        {"second fragment overruns", {{1500, 1208}, {0, 1208}}, {300}},
        {"count above the maximum message: the rest is skipped",
         {{NMGR_MAX_MESSAGE + 1, 1208}, {0, 1208}},
         {}},
    };
    // In the control row 1208 + 292 gives the announced 1500, and with the 192-byte head a packet
    // of 1692. In the overrun row 1208 + 1208 = 2416 passes 1500, so the message is dropped and
    // the marker of 300 still gets through. For a count above the maximum the following frames are
    // skipped, the marker among them, hence the empty list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Connect sets the state, the instances and the clock but no sequence fields, so numbering
        // each row from 0 relies on the disconnect having reset them. The delivered packets are
        // cleared after it, so that a row counts its own alone.
        NmgrDoDisconnect(beta_);
        for (MsgPacketO*& packet : nmgrlink::Delivered())
            ObjRelease(&packet);
        nmgrlink::Delivered().clear();
        Connect();
        int32_t sequence = 0;
        for (const Piece& piece : c.pieces)
            ASSERT_TRUE(Inject(Fragment(sequence++, piece.count, piece.payload)));
        /* A whole message after them: delivered unless the refused one is still skipped. */
        ASSERT_TRUE(Inject(DataFrames(300, sequence)[0]));
        NmgrCollectUdpMessages();
        std::vector<size_t> sizes;
        for (const auto& packet : DeliveredData())
            sizes.push_back(packet.size());
        EXPECT_EQ(sizes, c.delivered);
        EXPECT_TRUE(beta_->reassembly == nullptr || beta_->reassembly->block.size() <= 1692u)
            << "no room is made for an announced length that was refused";
    }
}

/* A first fragment may announce the largest message; its block grows with the fragments
 * that come, and the message is still delivered whole. */
TEST_F(NmgrData, AnnouncedLengthIsNotMadeRoomForBeforeItsFragmentsCome) {
    Connect();
    // One below the maximum, so the length is accepted and the message begins, with 1208 bytes of
    // it present. The capacity is checked rather than the size, since reserving memory early would
    // not show in the size.
    const int32_t count = NMGR_MAX_MESSAGE - 1;
    ASSERT_TRUE(Inject(Fragment(0, count, 1208)));
    NmgrCollectUdpMessages();
    ASSERT_TRUE(beta_->reassembling);
    ASSERT_NE(beta_->reassembly, nullptr);
    EXPECT_LT(beta_->reassembly->block.capacity(), size_t(64 * 1024));
    NmgrDoDisconnect(beta_);

    /* The growing block still carries every byte to the end. */
    Connect();
    const int32_t total = 200000;
    auto frames = DataFrames(total, 0);
    ASSERT_GT(frames.size(), 100u);
    for (size_t i = 0; i < frames.size(); i++) {
        ASSERT_TRUE(Inject(frames[i]));
        // At 1208 body bytes a frame, 199808 bytes make 166 frames. Collecting after each 16
        // leaves the last 6 for the collect below the loop.
        if (i % 16 == 15) /* within what the datagram socket holds */
            NmgrCollectUdpMessages();
    }
    NmgrCollectUdpMessages();
    auto delivered = DeliveredData();
    ASSERT_EQ(delivered.size(), 1u);
    ASSERT_EQ(delivered[0].size(), size_t(total));
    EXPECT_EQ(Body(delivered[0]), Body(sent_[0]));
}

TEST_F(NmgrData, FirstPacketGoesOutTwiceThenTheLastQueuedIsTheRetryProbe) {
    Connect();
    // Starts from a timer that cannot expire, so an expired one after queueing can only come from
    // the queueing itself.
    TimeSetTimeoutNever(beta_->retryTimeout);
    ASSERT_TRUE(QueueMessages(1));
    EXPECT_TRUE(NmgrExpired(beta_->retryTimeout)) << "the first packet makes the retry immediate";
    // The probe sends packet 0 but does not mark it as sent, so the normal path sends it again.
    // That gives 0, 0, 1 on the wire.
    NmgrRunProbes(beta_);
    ASSERT_TRUE(QueueMessages(1));
    EXPECT_EQ(NmgrSendNextUnsent(beta_), 1) << "another packet follows";
    EXPECT_EQ(NmgrSendNextUnsent(beta_), 0);
    std::vector<int32_t> got;
    for (const NmgrMessageT& frame : ReceiveAll())
        got.push_back(frame.sequence);
    EXPECT_EQ(got, (std::vector<int32_t>{0, 0, 1}));
    EXPECT_FALSE(NmgrExpired(beta_->retryTimeout));
    // Both timers are due in the same pass, and both must be set again by it, or the probe and the
    // keep-alive would repeat on each pass. Probing with the newest packet lets the receiver
    // notice whatever is missing before it and ask for that with a NAK.
    TimeSetTimeoutImmediate(beta_->retryTimeout);
    TimeSetTimeoutImmediate(beta_->keepAliveTimeout);
    NmgrRunProbes(beta_);
    auto probes = ReceiveAll();
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_EQ(probes[0].packetType, NMGR_PACKET_DATA);
    EXPECT_EQ(probes[0].sequence, 1) << "the last queued packet is the probe";
    EXPECT_EQ(probes[1].packetType, NMGR_PACKET_DATA_ACK) << "the keep-alive";
    EXPECT_FALSE(NmgrExpired(beta_->retryTimeout));
    EXPECT_FALSE(NmgrExpired(beta_->keepAliveTimeout));
}

/* n queued frames of `total` bytes each (whole messages) */
static bool QueueSized(int n, int32_t total) {
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        MsgPacketO* packet = nmgrlink::MakePacket(total);
        ok = NmgrSendMessage(packet) == 1 && ok;
        ObjRelease(&packet);
    }
    return ok;
}

/* Every DATA frame the sending path would put on the wire now: passes until none goes. */
static int SendWhileOpen(NmgrMachineT* machine) {
    int sent = 0;
    // The limit of 1000 ends the loop if the window never closes, so such a failure shows as a
    // wrong count and not as a hang.
    for (; sent < 1000 && NmgrWindowOpen(machine); ++sent)
        NmgrSendNextUnsent(machine);
    return sent;
}

TEST_F(NmgrData, WhatIsInFlightStaysWithinWhatThePeerHolds) {
    Connect();
    /* room for two 1400-byte frames, not three */
    gNmgr.sendWindow = 2 * (1400 + NMGR_DATAGRAM_OVERHEAD) + 100;
    ASSERT_TRUE(QueueSized(6, 1400));
    const struct {
        const char* what;
        int32_t ack;                 /* DATA ACK from the peer before the step; -1 none */
        std::vector<int32_t> onWire; /* sequences sent in the step */
    } steps[] = {
        {"a full window goes at once", -1, {0, 1}},
        {"nothing more before an acknowledgement", -1, {}},
        {"one acknowledged: one more", 1, {2}},
        {"an old acknowledgement opens nothing", 1, {}},
        {"all in flight acknowledged: a window again", 3, {3, 4}},
        {"the last", 5, {5}},
    };
    // ACK 1 frees one place, so 2 goes while 1 is still in flight. Repeating it frees nothing. ACK
    // 3 clears 1 and 2 and lets 3 and 4 go; ACK 5 frees both places again, but 5 is the last
    // packet queued.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.ack >= 0) {
            ASSERT_TRUE(Inject(FrameFrom(Control(NMGR_PACKET_DATA_ACK, 0x1234, 0, step.ack))));
        }
        SendWhileOpen(beta_);
        std::vector<int32_t> got;
        for (const NmgrMessageT& frame : ReceiveAll(50)) {
            EXPECT_EQ(frame.packetType, NMGR_PACKET_DATA);
            got.push_back(frame.sequence);
        }
        EXPECT_EQ(got, step.onWire);
        EXPECT_LE(beta_->inFlight, gNmgr.sendWindow);
    }
    ASSERT_TRUE(Inject(FrameFrom(Control(NMGR_PACKET_DATA_ACK, 0x1234, 0, 6))));
    EXPECT_EQ(beta_->inFlight, 0) << "nothing is left in flight once all is acknowledged";
    EXPECT_TRUE(beta_->output.empty());
}

TEST_F(NmgrData, AFrameLargerThanTheWindowStillGoesAloneAndADisconnectEmptiesTheWindow) {
    Connect();
    // Smaller than a single frame. Without the exception for an empty window the queue could never
    // move; with the first frame in flight, the second has to wait.
    gNmgr.sendWindow = 1000;
    ASSERT_TRUE(QueueSized(2, 1400));
    EXPECT_EQ(SendWhileOpen(beta_), 1) << "with nothing in flight one frame may always go";
    EXPECT_FALSE(NmgrWindowOpen(beta_));
    EXPECT_EQ(ReceiveAll(50).size(), 1u);
    // The first frame was never acknowledged, so its bytes are still counted here. If the
    // disconnect left them, the next connection would start with part of its window taken.
    NmgrDoDisconnect(beta_);
    EXPECT_EQ(beta_->inFlight, 0);
    EXPECT_EQ(beta_->unacknowledged, 0);
}

TEST_F(NmgrData, HalfAWindowTakenInIsAcknowledgedWithoutWaitingForTheRest) {
    Connect();
    // With room for five frames, half is two and a half: two received stay below it and the third
    // passes it. The count rises as frames are received, so NmgrAckDue is asked before any
    // collect.
    gNmgr.sendWindow = 5 * (1400 + NMGR_DATAGRAM_OVERHEAD);
    int32_t sequence = 0;
    /* Two 1400-byte frames are less than half the window; the third reaches it. */
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(Inject(DataFrames(1400, sequence++)[0]));
    EXPECT_FALSE(NmgrAckDue());
    ASSERT_TRUE(Inject(DataFrames(1400, sequence++)[0]));
    EXPECT_TRUE(NmgrAckDue());
    NmgrCollectUdpMessages();
    auto acks = ReceiveAll();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].packetType, NMGR_PACKET_DATA_ACK);
    EXPECT_EQ(acks[0].acknowledgement, 3);
    EXPECT_FALSE(NmgrAckDue()) << "the count starts again with the acknowledgement";
    EXPECT_EQ(DeliveredData().size(), 3u);
}

TEST_F(NmgrData, LoopbackAliasAndTheLocalMachineAreDeliveredLocally) {
    NmgrMachineT* alias = NewMachine("gamma", 3, true);
    ASSERT_NE(alias, nullptr);
    /* To the alias, and to this machine itself by its own id. */
    for (int32_t id : {3, 1}) {
        SCOPED_TRACE(id);
        for (MsgPacketO*& earlier : nmgrlink::Delivered())
            ObjRelease(&earlier);
        nmgrlink::Delivered().clear();
        MsgPacketO* packet = nmgrlink::MakePacket(300, id);
        /* As the communications manager hands it over: routed to the network manager. */
        hv::PutLe32(static_cast<uint8_t*>(packet->data.data) + MSG_PACKET_ROUTING_OFFSET, 3);
        ASSERT_EQ(NmgrSendMessage(packet), 1);
        auto delivered = DeliveredData();
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(int32_t(hv::GetLe32(delivered[0].data() + MSG_PACKET_DESTINATION_OFFSET)), 1);
        EXPECT_EQ(int32_t(hv::GetLe32(delivered[0].data() + MSG_PACKET_ROUTING_OFFSET)), 20)
            << "routed to the destination process, not back to the network manager";
        EXPECT_EQ(Body(delivered[0]), Body(nmgrlink::Bytes(packet)));
        // The destination is rewritten in the delivered packet, so that one must not share its
        // bytes with the caller's, which still has to name the id it was sent to.
        EXPECT_EQ(
            int32_t(hv::GetLe32(static_cast<uint8_t*>(packet->data.data) + MSG_PACKET_DESTINATION_OFFSET)),
            id)
            << "the caller's packet is left as it was";
        ObjRelease(&packet);
    }
    // Nothing was queued for the wire on either machine; a packet left here would wait for an ACK
    // from a peer that does not exist.
    EXPECT_TRUE(alias->output.empty());
    EXPECT_TRUE(gNmgr.local->output.empty());
}

} // namespace
