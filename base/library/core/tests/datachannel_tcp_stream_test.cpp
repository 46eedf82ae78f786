// Data channels over TCP between two processes that meet through the communications manager
// of a running machine: the connect message and the acceptor's connection, strangers turned away while
// the real acceptor still gets through, a failed creation that tells the peer at once, and
// 1 GiB streams (plain and compressed) whose sha256sum is the same on both sides.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/datachannel.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "datachanneltest.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

// The test process registers as 50 and the child it starts as 51. Each builds the other's address
// from these ids, so they have to stay different.
constexpr int32_t kCreator = 50;
constexpr int32_t kAcceptor = 51;
// 1,073,741,824 bytes, which is exactly 4096 blocks of the 256 KiB that streamGiB() asks for. It
// is 64 bits wide because it is compared with the 64-bit byte counts.
constexpr int64_t kGiB = int64_t(1) << 30;

// The caller owns the returned address and has to pass it to ObjRelease().
MsgAddressO* address(int32_t id) {
    MsgAddressO* a = nullptr;
    EXPECT_EQ(MsgCreateAddress(&a, "hosta", id), 1);
    return a;
}

/* Drops whatever messages are waiting (a transfer call said DC_RETRY because of them). */
void serviceMessages() {
    // A zero timeout makes this a poll: the loop ends as soon as the queue is empty instead of
    // waiting for more.
    TimeTimeoutO* now = nullptr;
    TimeCreateAndSetTimeout(&now, 0, 0);
    MsgMessageO* m = nullptr;
    while (MsgReceive(&m, now)) {
        // Pings are answered even while streaming. Any other type is lost here, a connect message
        // included, so an acceptor must have taken that one with awaitConnect() before it calls
        // this.
        if (MsgType(m) == MSG_PING_MSG)
            MsgPong(m);
        ObjRelease(&m);
    }
    ObjRelease(&now);
}

/* The acceptor's wait for the connect message, answering the creator's pings meanwhile. */
MsgMessageO* awaitConnect() {
    // The limit counts rounds, not only empty ones: a ping or an unrelated message uses up one of
    // the 300 as well. When they run out the result is null, which callers have to turn into a
    // failure.
    for (int i = 0; i < 300; i++) {
        TimeTimeoutO* wait = nullptr;
        TimeCreateAndSetTimeout(&wait, 0, 100);
        MsgMessageO* m = nullptr;
        int32_t got = MsgReceive(&m, wait);
        // Released before the result is looked at, so that the continue below does not leave one
        // timeout behind per empty round.
        ObjRelease(&wait);
        if (!got)
            continue;
        // The message goes to the caller unreleased, because DataChannelAcceptConnection() still
        // needs it.
        if (MsgType(m) == DATA_CHANNEL_CONNECT_MSG)
            return m;
        if (MsgType(m) == MSG_PING_MSG)
            MsgPong(m);
        ObjRelease(&m);
    }
    return nullptr;
}

/* sha256sum fed through a pipe; the digest line goes to a file. */
class Digest {
public:
    // The path sits between single quotes in a shell command, so it must not contain one itself.
    // If popen() fails, pipe_ is null, add() returns false and finish() returns -1.
    explicit Digest(const std::string& file) : pipe_(popen(("sha256sum > '" + file + "'").c_str(), "w")) {}
    ~Digest() { finish(); }
    bool add(const void* data, size_t n) { return pipe_ != nullptr && fwrite(data, 1, n, pipe_) == n; }
    // pclose() waits for sha256sum to exit, so the digest file is complete only once this has
    // returned; 0 means the command succeeded. Clearing pipe_ lets the destructor call it again
    // without closing twice, but a second call returns -1, so the status has to be taken from the
    // first.
    int finish() {
        int status = pipe_ != nullptr ? pclose(pipe_) : -1;
        pipe_ = nullptr;
        return status;
    }

private:
    FILE* pipe_;
};

/* Deterministic stream contents: random bytes, or text that compresses. */
class Source {
public:
    // Appends randomly chosen words until the pool holds at least 1 MiB; the longest word has 8
    // characters, so it ends at 1,048,576 to 1,048,583 bytes. It is built for random sources too,
    // where only its draws from next() matter. state_ already has its seed when this body runs.
    explicit Source(bool text) : text_(text) {
        static const char* words[] = {"backup ", "restore ", "block ", "channel ", "media ", "job ", "\n"};
        while (pool_.size() < (1u << 20)) {
            const char* w = words[next() % 7];
            pool_.insert(pool_.end(), w, w + strlen(w));
        }
    }
    void fill(uint8_t* out, size_t n) {
        if (text_) {
            // Picks a start from which n bytes still fit in the pool. For a 262,144 byte block,
            // starts lie between 0 and roughly 786,432. n must be at least 1, as out[0] is
            // written, and smaller than the pool, or the subtraction gives zero or wraps round.
            size_t at = next() % (pool_.size() - n);
            memcpy(out, pool_.data() + at, n);
            out[0] = uint8_t(next()); // no two blocks alike
            return;
        }
        // Whole 8-byte words first, then single bytes: n = 20 takes two words and four more draws,
        // each giving its low byte. memcpy() avoids relying on the alignment of out.
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t v = next();
            memcpy(out + i, &v, 8);
        }
        for (; i < n; i++)
            out[i] = uint8_t(next());
    }

private:
    // A xorshift generator. The state must never be zero, since every step would then give zero
    // again. The fixed seed makes each Source of the same kind produce the same sequence on every
    // run.
    uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    bool text_;
    uint64_t state_ = 0x9e3779b97f4a7c15ull;
    std::vector<uint8_t> pool_;
};

// Runs each test on a machine of its own. The order is startAcceptor(), then creating and
// connecting the channel, then the transfer, then DataChannelRelease(), and last acceptorExit(),
// which reports what the child found. Checks made in the child reach the test only as its exit
// code or through files.
class DataChannelTcpStream : public ::testing::Test {
protected:
    std::unique_ptr<hvtest::Machine> machine;
    // -1 while there is no child to wait for. acceptorExit() sets it back so that TearDown() does
    // not wait for the same process twice.
    int child = -1;

    void SetUp() override {
        hvtest::MachineOptions options;
        // The name has to match the one address() uses.
        options.name = "hosta"; /* the only machine: the local one needs no stanza */
        machine = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine->IpcReady()) << "no IPC namespace of the test's own";
        ASSERT_TRUE(machine->Start()) << machine->TraceText();
        ASSERT_EQ(ContextInitialize(), 1);
    }

    void TearDown() override {
        // Reached with a child only when a test stopped before acceptorExit(). The child gets up
        // to 5 seconds to end before the machine it talks to is taken down.
        if (child > 0)
            hvtest::WaitExit(child, std::chrono::seconds(5));
        machine.reset();
    }

    /* Starts the acceptor process, registers as the creator and waits until the acceptor
     * answers a ping (the communications manager drops what it cannot route yet). */
    void startAcceptor(const std::function<int()>& body) {
        // Exit code 90 means the child could not register; the bodies use 10 to 18, so the code
        // alone shows which step failed.
        child = hvtest::StartChild([body] {
            if (!ProcSetId(kAcceptor) || !MsgIpcConnect(MSG_IPC_CONNECT_PROCESS))
                return 90;
            return body();
        });
        ASSERT_GT(child, 0);
        // The creator registers only after the child has been started, so the child does not begin
        // with the creator's id and connection.
        ASSERT_EQ(ProcSetId(kCreator), 1);
        ASSERT_EQ(MsgIpcConnect(MSG_IPC_CONNECT_PROCESS), 1);
        MsgAddressO* peer = address(kAcceptor);
        // The answer comes from awaitConnect() in the child. A body therefore has to begin with
        // that call, or this wait fails.
        bool answered = hvtest::PingUntilAnswered(peer);
        ObjRelease(&peer);
        ASSERT_TRUE(answered) << "the acceptor did not register";
    }

    // sends is seen from the creator: 1 when it sends, 0 when the acceptor does. The caller
    // releases the channel, and has to check it for null because a failed EXPECT does not stop the
    // test.
    DataChannelO* create(int32_t type, int32_t sends, int32_t compressed, int32_t blockSize, ListO* options) {
        MsgAddressO* peer = address(kAcceptor);
        DataChannelO* channel = nullptr;
        EXPECT_EQ(
            DataChannelCreateTyped(&channel, peer, type, sends, compressed, blockSize, nullptr, options), 1);
        ObjRelease(&peer);
        return channel;
    }

    int acceptorExit() {
        // The time allowed covers what the acceptor still has to do after the creator released its
        // channel, such as finishing the digest.
        int status = hvtest::WaitExit(child, std::chrono::seconds(100));
        child = -1;
        return status;
    }

    /* Sends total bytes of the source over the channel in full blocks, hashing them. */
    static bool sendStream(DataChannelO* channel, Source& source, int64_t total, Digest& digest) {
        const int32_t size = DataChannelBlockSize(channel);
        for (int64_t sent = 0; sent < total;) {
            void* block = nullptr;
            int32_t r = DC_RETRY;
            // The waiting messages have to be taken off the queue before the next try; otherwise
            // the same ones would cause DC_RETRY again and the loop would spin.
            while ((r = DataChannelGetSendBuffer(&block, channel)) == DC_RETRY)
                serviceMessages();
            if (r != DC_OK)
                return false;
            // Only the last block can be shorter: with a size of 4096 and a total of 10,000 the
            // blocks hold 4096, 4096 and 1808 bytes.
            auto n = int32_t(std::min<int64_t>(size, total - sent));
            auto* data = static_cast<uint8_t*>(block) + DATA_BLOCK_HEADER_AREA;
            source.fill(data, size_t(n));
            DataBlockSetBytesUsed(block, n);
            // Hashed before the send, while the block still belongs to this function.
            if (!digest.add(data, size_t(n)))
                return false;
            // A retry offers the same block again, so it is neither refilled nor hashed a second
            // time.
            while ((r = DataChannelSendBuffer(&block, channel)) == DC_RETRY)
                serviceMessages();
            if (r != DC_OK)
                return false;
            sent += n;
        }
        return true;
    }

    /* Receives blocks until the sender closes, hashing what they hold; the byte count. */
    static int64_t receiveStream(DataChannelO* channel, Digest& digest) {
        int64_t total = 0;
        for (;;) {
            void* block = nullptr;
            int32_t r = DataChannelGetReceiveBuffer(&block, channel);
            if (r == DC_RETRY) {
                serviceMessages();
                continue;
            }
            // The normal end. A sender that closes too early also ends here, and only the caller's
            // comparison with the expected total reveals it. Errors give -1, which no byte count
            // can equal.
            if (r == DC_CLOSED)
                return total;
            if (r != DC_OK)
                return -1;
            int32_t used = 0, offset = 0;
            if (!DataBlockGetBytesUsed(block, &used) || !DataBlockGetOffset(block, &offset))
                return -1;
            // The data need not begin right behind the header area, so the block's own offset is
            // added.
            if (!digest.add(static_cast<uint8_t*>(block) + DATA_BLOCK_HEADER_AREA + offset, size_t(used)))
                return -1;
            total += used;
            // Given back only after hashing, because the channel may then reuse the buffer.
            DataChannelReleaseBuffer(block, channel);
        }
    }

    void streamGiB(bool compressed) {
        const std::string sent = machine->home.file("sent.sha256"),
                          received = machine->home.file("received.sha256");
        const std::string count = machine->home.file("received.count");
        // The child has its own memory, so its results travel through files whose paths are
        // captured by copy.
        startAcceptor([received, count] {
            MsgMessageO* m = awaitConnect();
            DataChannelO* channel = nullptr;
            int32_t accepted = m != nullptr ? DataChannelAcceptConnection(&channel, m) : 0;
            ObjRelease(&m);
            if (accepted != 1)
                return 10;
            Digest digest(received);
            int64_t total = receiveStream(channel, digest);
            DataChannelRelease(&channel);
            // The digest is finished before the child exits, so the file is complete when the test
            // reads it after acceptorExit().
            if (digest.finish() != 0)
                return 11;
            // Written before the total is judged, so that after a short transfer the test shows
            // how many bytes did arrive.
            hvtest::WriteFile(count, std::to_string(total));
            return total == kGiB ? 0 : 12;
        });
        // A total buffer too small for two sections keeps a local channel on TCP (with
        // compression, which a forced socket to a local peer would drop).
        ListO* options = dctest::DeviceOptions("Total Buffer Size", "1000", nullptr);
        DataChannelO* channel = create(DATA_CHANNEL_SHMEM, 1, compressed ? 1 : 0, 256 * 1024, options);
        ObjRelease(&options);
        ASSERT_NE(channel, nullptr);
        // Shared memory was requested; without this check the stream could pass without ever
        // touching TCP.
        ASSERT_EQ(channel->type, DATA_CHANNEL_TCP);
        ASSERT_EQ(channel->compressed, compressed ? 1 : 0);
        ASSERT_EQ(dctest::UntilSettled([&] { return DataChannelConnect(channel); }), DC_OK);
        {
            Digest digest(sent);
            // Text for the compressed run, so that a ratio above 2.0 can be reached, and random
            // bytes for the plain one.
            Source source(compressed);
            EXPECT_TRUE(sendStream(channel, source, kGiB, digest));
            EXPECT_EQ(digest.finish(), 0);
        }
        EXPECT_EQ(channel->bytesTransferred, kGiB);
        // For a plain channel bytesOnWire must equal the payload exactly, so block headers are not
        // part of that count.
        if (compressed)
            EXPECT_GT(DataChannelGetCompressionRatio(channel), 2.0);
        else
            EXPECT_EQ(channel->bytesOnWire, kGiB);
        // This has to come before acceptorExit(): the acceptor's receiveStream() returns only when
        // the channel closes, so waiting first would leave both processes waiting for each other.
        DataChannelRelease(&channel); // the acceptor sees the close after the last block
        EXPECT_EQ(acceptorExit(), 0);
        EXPECT_EQ(hvtest::ReadFile(count), std::to_string(kGiB));
        std::string a = hvtest::ReadFile(sent), b = hvtest::ReadFile(received);
        // A SHA-256 digest is 64 hex digits; the rest of the line is sha256sum's name for its
        // input. The length check keeps two empty files from passing as equal.
        ASSERT_GE(a.size(), 64u);
        EXPECT_EQ(a.substr(0, 64), b.substr(0, 64));
    }
};

// Here the acceptor sends and the creator receives. Block size, direction and statistics setting
// are chosen by the creator alone, and the child checks that they arrived with the connect
// message.
TEST_F(DataChannelTcpStream, TheCreatorsConnectMessageBringsTheAcceptorToItsListeningPort) {
    startAcceptor([] {
        MsgMessageO* m = awaitConnect();
        DataChannelO* channel = nullptr;
        int32_t accepted = m != nullptr ? DataChannelAcceptConnection(&channel, m) : 0;
        ObjRelease(&m);
        if (accepted != 1 || DataChannelType(channel) != DATA_CHANNEL_TCP || channel->sends != 1 ||
            DataChannelBlockSize(channel) != 8192 || channel->statistics.size != DATA_CHANNEL_STATS_SIZE)
            return 10;
        const char* texts[] = {"first", "second", "third"};
        for (const char* text : texts) {
            void* block = nullptr;
            if (DataChannelGetSendBuffer(&block, channel) != DC_OK)
                return 11;
            memcpy(static_cast<char*>(block) + DATA_BLOCK_HEADER_AREA, text, strlen(text));
            DataBlockSetBytesUsed(block, int32_t(strlen(text)));
            DataChannelSetFlag(channel, block, 1, 3);
            if (dctest::UntilSettled([&] { return DataChannelSendBuffer(&block, channel); }) != DC_OK)
                return 12;
        }
        // The statistics the creator asked for: one started transfer per block.
        int32_t started = static_cast<int32_t*>(channel->statistics.data)[DATA_STATS_REQUESTS];
        DataChannelRelease(&channel);
        return started == 3 ? 0 : 13;
    });
    UniqueT id{};
    memset(id.bytes, 0x11, sizeof id.bytes);
    MsgAddressO* peer = address(kAcceptor);
    DataChannelO* channel = nullptr;
    ListO* options = dctest::Options("Statistics", "Data Channel", "TRUE");
    ASSERT_EQ(DataChannelCreate(&channel, peer, 0, 1, 0, 8192, &id, options), 1);
    ObjRelease(&options);
    ObjRelease(&peer);
    ASSERT_EQ(dctest::UntilSettled([&] { return DataChannelConnect(channel); }), DC_OK);
    EXPECT_EQ(channel->state, DATA_CHANNEL_STATE_CONNECTED);
    EXPECT_NE(channel->token, 0);
    for (const char* want : {"first", "second", "third"}) {
        void* block = nullptr;
        ASSERT_EQ(dctest::UntilSettled([&] { return DataChannelGetReceiveBuffer(&block, channel); }), DC_OK);
        int32_t used = 0;
        DataBlockGetBytesUsed(block, &used);
        EXPECT_EQ(std::string(static_cast<char*>(block) + DATA_BLOCK_HEADER_AREA, size_t(used)), want);
        // The value 3 that the acceptor set with DataChannelSetFlag() arrives in byte 17 of the
        // block, inside the header area.
        EXPECT_EQ(static_cast<uint8_t*>(block)[17], 3);
    }
    void* block = nullptr;
    EXPECT_EQ(dctest::UntilSettled([&] { return DataChannelGetReceiveBuffer(&block, channel); }), DC_CLOSED);
    EXPECT_EQ(static_cast<int32_t*>(channel->statistics.data)[DATA_STATS_REQUESTS],
              4); // 3 blocks and the end
    DataChannelRelease(&channel);
    EXPECT_EQ(acceptorExit(), 0);
}

// Does nothing, but having a handler replaces the default action of SIGUSR1, which would end the
// process, and lets the signal interrupt a system call.
extern "C" void noteSignal(int) {}

/* blockedWaiting - the process sits in a system call that waits for a socket */
bool blockedWaiting(pid_t pid) {
    // The file begins with the number of the system call the process is blocked in: a line
    // starting with "7 " gives 7, poll, and so true. For a running process it holds the word
    // "running", which strtol() turns into 0, a number not in the list.
    std::string call = hvtest::ReadFile("/proc/" + std::to_string(pid) + "/syscall");
    if (call.empty()) {
        /* Not ours to read (another user's process): asleep is the best there is to see. */
        std::string stat = hvtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
        // The command name stands in parentheses and may itself contain ") ", so the last one is
        // searched: in "12 (a) b) S 1" the state letter found is S.
        size_t end = stat.rfind(") ");
        return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
    }
    long number = strtol(call.c_str(), nullptr, 10);
    /* poll, select, accept, epoll_wait, accept4, pselect6, ppoll on x86_64 */
    for (long waiting : {7L, 23L, 43L, 232L, 288L, 270L, 271L})
        if (number == waiting)
            return true;
    return false;
}

/* signalPending - the signal is still waiting for the process to take it */
bool signalPending(pid_t pid, int signal) {
    // SigPnd holds the signals pending for the thread, ShdPnd those for the whole process, where
    // kill() puts them. Each is a hex mask in which signal n is bit n - 1: SIGUSR1 is 10, so a
    // mask of 200 shifted right by 9 leaves 1. The leading newline ties the match to the start of
    // a line.
    std::string status = hvtest::ReadFile("/proc/" + std::to_string(pid) + "/status");
    for (const char* field : {"\nSigPnd:", "\nShdPnd:"}) {
        size_t at = status.find(field);
        if (at != std::string::npos &&
            (strtoull(status.c_str() + at + strlen(field), nullptr, 16) >> (signal - 1) & 1) != 0)
            return true;
    }
    return false;
}

// The child holds back its connection until it has interrupted the creator's wait. The creator
// must then report DC_RETRY, keep its state, and complete on a later call.
TEST_F(DataChannelTcpStream, AnInterruptedConnectIsResumedWithoutASecondConnectMessage) {
    startAcceptor([] {
        MsgMessageO* m = awaitConnect();
        if (m == nullptr)
            return 10;
        // Once the creator waits for the connection, interrupt that wait; connect once it has
        // taken the signal and waits again.
        pid_t creatorPid = getppid();
        // A signal sent before the creator waits would interrupt nothing, and DataChannelConnect()
        // would not return the DC_RETRY the test expects.
        if (!hvtest::WaitFor([&] { return blockedWaiting(creatorPid); }, std::chrono::seconds(20)))
            return 14;
        if (kill(creatorPid, SIGUSR1) != 0)
            return 13;
        // Both conditions are needed: right after kill() the creator can still look blocked in its
        // first wait. Only when the signal is no longer pending does being blocked mean that it
        // waits again.
        if (!hvtest::WaitFor(
                [&] { return !signalPending(creatorPid, SIGUSR1) && blockedWaiting(creatorPid); },
                std::chrono::seconds(20)))
            return 15;
        DataChannelO* channel = nullptr;
        int32_t accepted = DataChannelAcceptConnection(&channel, m);
        ObjRelease(&m);
        if (accepted != 1)
            return 11;
        // No second announcement follows.
        MsgMessageO* again = nullptr;
        TimeTimeoutO* wait = nullptr;
        TimeCreateAndSetTimeout(&wait, 1, 0);
        MsgAddressO* creator = address(kCreator);
        // Only a connect message from the creator counts; receiving one means that the resumed
        // call announced the channel twice, and gives exit code 12.
        int32_t got = MsgReceiveMsgTypeFromAddress(&again, DATA_CHANNEL_CONNECT_MSG, creator, wait);
        ObjRelease(&creator);
        ObjRelease(&wait);
        ObjRelease(&again);
        DataChannelRelease(&channel);
        return got ? 12 : 0;
    });
    DataChannelO* channel = create(DATA_CHANNEL_TCP, 1, 0, 4096, nullptr);
    ASSERT_NE(channel, nullptr);
    struct sigaction quiet {
    }, old{};
    // Installed before DataChannelConnect(), as the child sends the signal while that call is
    // waiting.
    quiet.sa_handler = noteSignal; // no SA_RESTART: the select is interrupted
    sigemptyset(&quiet.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &quiet, &old), 0);
    // Called directly, because UntilSettled() would carry on past the DC_RETRY that is to be seen
    // here.
    EXPECT_EQ(DataChannelConnect(channel), DC_RETRY);
    EXPECT_EQ(channel->state, DATA_CHANNEL_STATE_CONNECT_SENT);
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(dctest::UntilSettled([&] { return DataChannelConnect(channel); }), DC_OK);
    DataChannelRelease(&channel);
    EXPECT_EQ(acceptorExit(), 0);
}

// The child reads port and token out of the connect message but accepts it only after both
// strangers are gone. The creator has to keep its port open through all of that within the same
// connection attempt.
TEST_F(DataChannelTcpStream, StrangersAreTurnedAwayAndTheRealAcceptorStillGetsThrough) {
    startAcceptor([] {
        MsgMessageO* m = awaitConnect();
        int32_t type = -1, port = -1, token = 0;
        if (!dctest::ConnectPort(m, &type, &port, &token) || token == 0)
            return 10;
        // A stranger with the wrong token, then one that says nothing: both are closed
        // without a byte of data.
        int wrong = hvtest::ConnectLoopback(port);
        uint8_t bytes[4];
        // Flipping the lowest bit gives a token that is certain to differ, by as little as
        // possible: 6 becomes 7.
        dctest::Put32(bytes, uint32_t(token) ^ 1u);
        if (wrong < 0 || !dctest::WriteAll(wrong, bytes, 4))
            return 13;
        uint8_t c = 0;
        // recv() returning 0 is an orderly close. A byte of data would give 1 and a reset -1, and
        // both fail the test.
        if (!dctest::Readable(wrong, 10000) || recv(wrong, &c, 1, 0) != 0)
            return 14;
        close(wrong);
        int silent = hvtest::ConnectLoopback(port);
        // Allowed longer than the wrong token, because the creator can turn this one away only
        // after waiting for bytes that never come.
        if (silent < 0 || !dctest::Readable(silent, 15000) || recv(silent, &c, 1, 0) != 0)
            return 15;
        close(silent);
        DataChannelO* channel = nullptr;
        int32_t accepted = DataChannelAcceptConnection(&channel, m);
        ObjRelease(&m);
        if (accepted != 1)
            return 16;
        void* block = nullptr;
        if (DataChannelGetSendBuffer(&block, channel) != DC_OK)
            return 17;
        memcpy(static_cast<char*>(block) + DATA_BLOCK_HEADER_AREA, "real", 4);
        DataBlockSetBytesUsed(block, 4);
        if (dctest::UntilSettled([&] { return DataChannelSendBuffer(&block, channel); }) != DC_OK)
            return 18;
        DataChannelRelease(&channel);
        return 0;
    });
    DataChannelO* channel = create(DATA_CHANNEL_TCP, 0, 0, 4096, nullptr);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(dctest::UntilSettled([&] { return DataChannelConnect(channel); }), DC_OK);
    void* block = nullptr;
    ASSERT_EQ(dctest::UntilSettled([&] { return DataChannelGetReceiveBuffer(&block, channel); }), DC_OK);
    EXPECT_EQ(std::string(static_cast<char*>(block) + DATA_BLOCK_HEADER_AREA, 4), "real");
    DataChannelRelease(&channel);
    EXPECT_EQ(acceptorExit(), 0);
}

// The creation fails in the creator, yet the child must still receive a connect message, one whose
// port 0 says that there is nothing to connect to.
TEST_F(DataChannelTcpStream, AFailedCreationTellsThePeerAtOnce) {
    startAcceptor([] {
        MsgMessageO* m = awaitConnect();
        int32_t type = -1, port = -1, token = 0, sends = -1;
        if (!dctest::ConnectPort(m, &type, &port, &token, &sends))
            return 10;
        // The message gives the direction as the acceptor sees it: the creator asked with sends =
        // 1, so 0 arrives here.
        bool portZero = type == DATA_CHANNEL_TCP && port == 0 && sends == 0; // the creator would send
        DataChannelO* channel = nullptr;
        // Accepting such a message has to fail and leave the channel null, so the acceptor is not
        // left waiting for a peer.
        int32_t accepted = DataChannelAcceptConnection(&channel, m);
        ObjRelease(&m);
        return portZero && accepted == 0 && channel == nullptr ? 0 : 12;
    });
    MsgAddressO* peer = address(kAcceptor);
    DataChannelO* channel = nullptr;
    // Type 3 is what makes the creation fail; the other arguments are ordinary ones.
    EXPECT_EQ(DataChannelCreateTyped(&channel, peer, 3, 1, 0, 4096, nullptr, nullptr), 0);
    ObjRelease(&peer);
    EXPECT_EQ(acceptorExit(), 0);
}

TEST_F(DataChannelTcpStream, AGibibyteArrivesWithTheSameSha256) {
    streamGiB(false);
}

TEST_F(DataChannelTcpStream, ACompressedGibibyteArrivesWithTheSameSha256) {
    streamGiB(true);
}

} // namespace
