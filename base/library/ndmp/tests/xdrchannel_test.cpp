// The record channel over a real loopback TCP connection: record marks as sent, fragments and
// marks reassembled however they arrive, close and reset, an oversized mark refused before any
// allocation, records kept in order, and the hex debug files (owner-only, password masked).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "core/net.h"
#include "core/objkinds.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"
#include "ndmp/ndmp.h"
#include "ndmp/xdr.h"

namespace {

using Bytes = std::vector<uint8_t>;

/* A connected loopback TCP pair: ours (non-blocking, the channel's side) and the peer's. */
struct TcpPair {
    int ours = -1, peer = -1;
    TcpPair() {
        // The address is zero-filled, so the port is 0 and bind lets the kernel pick a free one.
        // getsockname reads that port back for connect to use, and tests running at the same time
        // cannot collide.
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        // A blocking connect completes before accept is called, because the kernel finishes the
        // handshake in the listener's backlog. That is what lets one thread set up both ends.
        ours = socket(AF_INET, SOCK_STREAM, 0);
        connect(ours, reinterpret_cast<sockaddr*>(&address), sizeof address);
        peer = accept(listener, nullptr, nullptr);
        close(listener);
        // Set after connect, which therefore finishes synchronously. The peer's descriptor stays
        // blocking, so its reads and writes wait.
        NetSetNonBlocking(ours);
    }
    ~TcpPair() {
        // A test that closes a descriptor itself sets it to -1, so it is not closed a second time
        // here.
        if (ours >= 0)
            close(ours);
        if (peer >= 0)
            close(peer);
    }
    void send(const Bytes& bytes) const {
        // The blocking write returns once the kernel has taken all the bytes. A payload larger
        // than the socket buffers needs somebody reading at the same time, or this call waits.
        ASSERT_EQ(write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    /* readable - wait until our side has something to read (or sees the close) */
    void readable() const {
        pollfd p{ours, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1);
    }
    Bytes receive(size_t count) const {
        Bytes out(count);
        size_t got = 0;
        // TCP may hand over the bytes in any number of pieces, so one read is not enough. On close
        // or error the loop ends early and the result is cut to what came, which makes a
        // comparison fail on its length.
        while (got < count) {
            ssize_t n = read(peer, out.data() + got, count - got);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        out.resize(got);
        return out;
    }
};

// Each test gets a fresh context, send buffer and receive buffer, all joined to one TCP pair.
// Tests that need a second, unspoiled channel side create another pair and buffer locally.
class XdrChannelTest : public hvtest::CoreTest {
protected:
    XdrChannelTest() { checkBlocks_ = false; }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        // Compiles the whole NDMP definition table, so a template that does not fit its declared
        // size fails here, before a test body runs.
        ASSERT_EQ(XdrInitialize(&xdr_, gNdmpXdrDefinitions), 1);
        XdrSendBufferInitialize(&send_);
        XdrReceiveBufferInitialize(&receive_);
    }
    void TearDown() override {
        ObjRelease(&send_);
        ObjRelease(&receive_);
        ObjRelease(&xdr_);
        hvtest::CoreTest::TearDown();
    }
    int32_t check() { return XdrReceiveRecord(pair_.ours, receive_, nullptr); }
    // The bytes from cursor to end are those a decoder would read next; after a complete record
    // they should be its body without any marks.
    Bytes window() const { return Bytes(receive_->cursor, receive_->end); }

    TcpPair pair_;
    XdrO* xdr_ = nullptr;
    XdrSendBufferO* send_ = nullptr;
    XdrReceiveBufferO* receive_ = nullptr;
};

NdmpHeaderO* header(uint32_t sequence) {
    auto* h = ObjNew(NdmpHeaderO, NDMP_HEADER_MAGIC, NDMP_HEADER_FORMAT, MemGetDefaultPoolId());
    h->sequence = sequence;
    // Four different bytes make a wrong byte order visible on the wire; the fields not set here
    // are expected as zeros.
    h->timeStamp = 0x01020304u;
    h->message = 0x900;
    return h;
}

TEST_F(XdrChannelTest, ARecordGoesOutAsOneMarkedFragment) {
    NdmpHeaderO* h = header(1);
    ASSERT_EQ(XdrSendBufferStart(send_), 1);
    ASSERT_EQ(XdrObjectSend(xdr_, send_, h), 1);
    ASSERT_EQ(XdrRecordSend(pair_.ours, send_), 1);
    // The finished record has left the buffer, and the 4 bytes still counted are the room for the
    // next record's mark.
    EXPECT_EQ(send_->used, 4);
    EXPECT_EQ(XdrSendRecord(pair_.ours, send_, nullptr), XDR_CHECK_RECORD);
    // The mark is 0x80000018: the top bit says last fragment, and 0x18 = 24 is the body length,
    // six words of 4 bytes. With the 4 bytes of the mark that makes 28.
    EXPECT_EQ(pair_.receive(28), Bytes({0x80, 0, 0, 0x18, 0,    0, 0, 1, 1, 2, 3, 4, 0, 0,
                                        0,    0, 0, 0,    0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ObjRelease(&h);
}

TEST_F(XdrChannelTest, RecordsQueuedTogetherGoOutInOrder) {
    for (uint32_t sequence : {1u, 2u}) {
        NdmpHeaderO* h = header(sequence);
        XdrSendBufferStart(send_);
        XdrObjectSend(xdr_, send_, h);
        XdrRecordSend(pair_.ours, send_);
        ObjRelease(&h);
    }
    // XdrRecordSend leaves both records waiting in the queue; the single XdrSendRecord below
    // empties it.
    EXPECT_EQ(send_->queue->count, 2);
    EXPECT_EQ(XdrSendRecord(pair_.ours, send_, nullptr), XDR_CHECK_RECORD);
    EXPECT_EQ(send_->queue->count, 0);
    Bytes both = pair_.receive(56);
    ASSERT_EQ(both.size(), 56u);
    // Byte 7 is the low byte of the sequence: 4 bytes of mark, then the big-endian word at 4 to 7.
    // The second record begins at 28.
    EXPECT_EQ(both[7], 1);
    EXPECT_EQ(both[28 + 7], 2);
}

TEST_F(XdrChannelTest, FragmentsAndASplitMarkAreAssembledIntoOneRecord) {
    Bytes body;
    for (int i = 0; i < 24; ++i)
        body.push_back(uint8_t(i));
    // A first fragment of 10 bytes (bit 31 clear), then the last one of 14.
    pair_.send({0, 0, 0, 10});
    pair_.send(Bytes(body.begin(), body.begin() + 10));
    pair_.readable();
    // All 10 bytes are there, but their mark lacked the last-fragment bit, so the record is still
    // open.
    EXPECT_EQ(check(), XDR_CHECK_NOTHING);
    // The second mark arrives one byte at a time, each byte checked on its own.
    for (uint8_t b : {0x80, 0x00, 0x00}) {
        pair_.send({b});
        pair_.readable();
        EXPECT_EQ(check(), XDR_CHECK_NOTHING);
    }
    // This byte completes the mark 0x8000000e, the last fragment with 14 bytes.
    pair_.send({14});
    pair_.send(Bytes(body.begin() + 10, body.end()));
    pair_.readable();
    EXPECT_EQ(check(), XDR_CHECK_RECORD);
    EXPECT_EQ(window(), body);
    // The next record starts afresh.
    pair_.send({0x80, 0, 0, 4, 9, 8, 7, 6});
    pair_.readable();
    EXPECT_EQ(check(), XDR_CHECK_RECORD);
    EXPECT_EQ(window(), Bytes({9, 8, 7, 6}));
}

TEST_F(XdrChannelTest, ALargeFragmentGrowsTheBufferAsItIsRead) {
    Bytes big(5000, 0x5a);
    // 0x1388 is 5000, and 0x80 in the first byte marks the last fragment.
    Bytes mark = {0x80, 0, 0x13, 0x88};
    pair_.send(mark);
    pair_.send(big);
    int32_t code = XDR_CHECK_NOTHING;
    // The bytes may need several calls to arrive, so the check is repeated until it gives
    // something other than nothing yet.
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return (code = check()) != XDR_CHECK_NOTHING; }, std::chrono::seconds(10)));
    EXPECT_EQ(code, XDR_CHECK_RECORD);
    // Growth goes in steps, so the capacity may exceed the record; the window must still match it
    // exactly.
    EXPECT_GE(receive_->buffer.size, 5000);
    EXPECT_EQ(window(), big);
}

/* A mark may announce up to the largest record: memory follows the bytes that come, and a
 * record longer than several growths of the buffer still arrives whole. */
TEST_F(XdrChannelTest, AnAnnouncedFragmentTakesMemoryOnlyAsItsBytesArrive) {
    // Just under the bound, so the mark itself is accepted. In the bytes below the shift binds
    // tighter than the or, so 0x80 is joined to the top byte of the length.
    const uint32_t announced = XDR_RECORD_MAX - 4;
    pair_.send({uint8_t(0x80 | announced >> 24), uint8_t(announced >> 16), uint8_t(announced >> 8),
                uint8_t(announced)});
    pair_.send(Bytes(1024, 0x11));
    pair_.readable();
    EXPECT_EQ(check(), XDR_CHECK_NOTHING);
    // Only 1024 bytes came, so the buffer must stay near that size, whatever the mark announced.
    EXPECT_LE(receive_->buffer.size, 4096);
    EXPECT_EQ(receive_->accumulated, 1024);

    TcpPair other;
    XdrReceiveBufferO* second = nullptr;
    ASSERT_EQ(XdrReceiveBufferInitialize(&second), 1);
    // The length is not a multiple of 4. The term i / 4096 makes neighbouring 4096-byte blocks
    // differ, since i * 7 alone repeats every 256 bytes and would hide a block copied to the wrong
    // place.
    Bytes big(300001);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7 + i / 4096);
    const uint32_t length = uint32_t(big.size());
    // The writes need their own thread: 300001 bytes may not fit in the socket buffers, and the
    // reader runs in this one.
    std::thread peer([&] {
        other.send(
            {uint8_t(0x80 | length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)});
        for (size_t at = 0; at < big.size(); at += 70000)
            other.send(Bytes(big.begin() + long(at), big.begin() + long(std::min(big.size(), at + 70000))));
    });
    int32_t code = XDR_CHECK_NOTHING;
    // An EXPECT and not an ASSERT, because returning from here with the thread unjoined would end
    // the whole program.
    EXPECT_TRUE(hvtest::WaitFor([&] { return (code = XdrReceiveRecord(other.ours, second, nullptr)) != 1; },
                                std::chrono::seconds(20)));
    peer.join();
    EXPECT_EQ(code, XDR_CHECK_RECORD);
    EXPECT_EQ(Bytes(second->cursor, second->end), big);
    ObjRelease(&second);
}

TEST_F(XdrChannelTest, CloseGivesThreeAndResetGivesTwoAndBothStay) {
    close(pair_.peer);
    pair_.peer = -1;
    pair_.readable();
    EXPECT_EQ(check(), XDR_CHECK_CLOSED);
    EXPECT_EQ(check(), XDR_CHECK_ERROR); // a failed buffer receives nothing more

    TcpPair other;
    XdrReceiveBufferO* second = nullptr;
    XdrReceiveBufferInitialize(&second);
    // Lingering on with a time of 0 makes close send a reset instead of an orderly end, which our
    // side sees as an error and not as a close.
    linger hard{1, 0};
    setsockopt(other.peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(other.peer);
    other.peer = -1;
    other.readable();
    EXPECT_EQ(XdrReceiveRecord(other.ours, second, nullptr), XDR_CHECK_ERROR);
    EXPECT_EQ(second->failed, 1);
    ObjRelease(&second);
}

TEST_F(XdrChannelTest, AnOversizedMarkFailsTheChannelWithoutAllocatingIt) {
    hvtest::StartRecordingTrace();
    // The low 31 bits are all set, so the mark announces 2147483647 bytes, the number the trace
    // line must name.
    pair_.send({0xff, 0xff, 0xff, 0xff});
    pair_.readable();
    EXPECT_EQ(check(), XDR_CHECK_ERROR);
    EXPECT_EQ(receive_->buffer.size, 0);
    EXPECT_EQ(receive_->buffer.data, nullptr);
    EXPECT_TRUE(hvtest::TracedStartingWith("Received record of 2147483647 bytes is larger than"));
    // Fragments that add up past the bound are refused the same way.
    TcpPair other;
    XdrReceiveBufferO* second = nullptr;
    XdrReceiveBufferInitialize(&second);
    Bytes chunk(1024, 1);
    // 1024 bytes in a fragment that is not the last, followed by a mark for 0x00fffc01 more.
    // Together they come to 0x01000001, so the check has to be on the sum.
    other.send({0, 0, 4, 0});
    other.send(chunk);
    other.send({0x80, 0xff, 0xfc, 0x01});
    int32_t code = XDR_CHECK_NOTHING;
    ASSERT_TRUE(hvtest::WaitFor([&] { return (code = XdrReceiveRecord(other.ours, second, nullptr)) != 1; },
                                std::chrono::seconds(10)));
    EXPECT_EQ(code, XDR_CHECK_ERROR);
    // The second fragment's size must not have been allocated before the refusal.
    EXPECT_LT(second->buffer.size, 1 << 20);
    ObjRelease(&second);
}

TEST_F(XdrChannelTest, DebugFilesAreOwnerOnlyAndMaskThePassword) {
    hvtest::TempHome home;
    std::string sent = home.file("sent.dbg"), received = home.file("received.dbg");
    // The file exists already and is readable by others, so opening it must both drop the old
    // contents and tighten the mode; a mode given at creation would not change it.
    hvtest::WriteFile(sent, "old contents\n");
    chmod(sent.c_str(), 0644);

    auto* channel = ObjNew(XdrChannelO, XDR_CHANNEL_MAGIC, XDR_CHANNEL_FORMAT, MemGetDefaultPoolId());
    // The channel only carries the debug files here; the calls below are given the socket
    // separately.
    channel->socket = -1;
    ASSERT_EQ(XdrDebugSend(channel, sent.c_str()), 1);
    ASSERT_EQ(XdrDebugReceive(channel, received.c_str()), 1);

    auto* request = ObjNew(NdmpConnectClientAuthRequestO, NDMP_CONNECT_CLIENT_AUTH_REQUEST_MAGIC,
                           NDMP_CONNECT_CLIENT_AUTH_REQUEST_FORMAT, MemGetDefaultPoolId());
    auto* text = ObjNew(NdmpAuthTextO, NDMP_AUTH_TEXT_MAGIC, NDMP_AUTH_TEXT_FORMAT, MemGetDefaultPoolId());
    // One byte more than is copied: the terminating zero comes from the pool block being
    // zero-filled.
    text->authId = static_cast<char*>(MemAllocateFromPool(5, MemGetDefaultPoolId()));
    memcpy(text->authId, "ndmp", 4);
    text->authPassword = static_cast<char*>(MemAllocateFromPool(9, MemGetDefaultPoolId()));
    memcpy(text->authPassword, "secretpw", 8);
    request->authType = 1;
    request->auth = text;
    XdrSendBufferStart(send_);
    ASSERT_EQ(XdrObjectSend(xdr_, send_, request), 1);
    XdrRecordSend(pair_.ours, send_);
    EXPECT_EQ(XdrSendRecord(pair_.ours, send_, channel->sendDebug), XDR_CHECK_RECORD);
    ObjRelease(&request);

    pair_.send({0x80, 0, 0, 4, 0xca, 0xfe, 0xba, 0xbe});
    pair_.readable();
    EXPECT_EQ(XdrReceiveRecord(pair_.ours, receive_, channel->receiveDebug), XDR_CHECK_RECORD);
    XdrDebugSend(channel, nullptr);
    XdrDebugReceive(channel, nullptr);
    ObjRelease(&channel);

    struct stat st {};
    for (const std::string& file : {sent, received}) {
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
    std::string sentText = hvtest::ReadFile(sent), receivedText = hvtest::ReadFile(received);
    EXPECT_EQ(sentText.find("old contents"), std::string::npos);
    // The first line is 16 bytes in hex: the mark for 24 bytes, type 1, length 4 and "ndmp". The
    // second keeps the password's length word, 8, and shows two asterisks for each of its bytes.
    EXPECT_NE(
        sentText.find(
            ": Sent 28 byte message\n    8000001800000001000000046e646d70\n    00000008****************\n\n"),
        std::string::npos)
        << sentText;
    EXPECT_NE(sentText.find("6e646d70"), std::string::npos);                 // the account stays readable
    EXPECT_EQ(sentText.find("736563726574"), std::string::npos) << sentText; // "secret" never appears
    EXPECT_NE(sentText.find("00000008****************"), std::string::npos) << sentText;
    // The count and the dump cover the 4 bytes of the body; the mark is left out on this side.
    EXPECT_NE(receivedText.find(": Received 4 byte message\n    cafebabe\n\n"), std::string::npos)
        << receivedText;
}

} // namespace
