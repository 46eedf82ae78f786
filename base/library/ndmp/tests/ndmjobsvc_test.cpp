// The TAPE, MOVER, SCSI and DATA client modules against a real NDMP server, ndmjob's test
// daemon, in a network namespace of the test's own. Its tapes are files of the test's home
// (a file mark is written on close after writing, reads stop at marks), its robot a
// directory (two ports at 0, the arm at 16, two drives at 128, ten slots at 1024, a tape in
// a slot being a file "slotN"). Data reaches the mover from socat; tshark's NDMP dissector
// judges what went out on the wire and cmp what came back from the tape.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "ndmp/ndmp.h"
#include "ndmptest.h"

namespace {

constexpr char kNdmjob[] = "/usr/lib/amanda/ndmjob";
constexpr char kKey[] = "svckeyabcd";
constexpr int32_t kRecord = 64 * 1024;

class NdmjobServiceTest : public hvtest::CoreTest {
protected:
    NdmjobServiceTest() {
        checkBlocks_ = false;
        traceLevel_ = TRACE_LIBVERBOSE;
    }
    void SetUp() override {
        // scripts/setup.sh installs them: a machine without them must fail, not skip.
        ASSERT_EQ(access(kNdmjob, X_OK), 0) << "ndmjob (amanda-common) is not installed";
        ASSERT_EQ(access("/usr/bin/socat", X_OK), 0) << "socat is not installed";
        ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "needs root for a network namespace";
        ASSERT_EQ(hvtest::RunProgram("/usr/sbin/ip", {"link", "set", "lo", "up"}).status, 0);
        hvtest::CoreTest::SetUp();
        hvtest::StartRecordingTrace();
        NdmpSetPasswordKey(kKey);
        port_ = NDMP_DEFAULT_PORT; // the namespace is ours: the port tshark knows by itself
        ASSERT_EQ(NdmpInitialize(&session_, nullptr), 1);
        tape_ = home_.file("tape1");
        robot_ = home_.file("robot");
        home_.write("tape1", "");
        ASSERT_EQ(mkdir(robot_.c_str(), 0700), 0);
    }
    void TearDown() override {
        if (HasFailure()) {
            for (const auto& line : hvtest::TracedLines())
                fprintf(stderr, "trace: %s\n", line.c_str());
            fprintf(stderr, "ndmjob: %s\n", hvtest::ReadFile(home_.file("ndmjob.log")).c_str());
        }
        for (auto* m : kept_)
            ObjRelease(&m);
        if (channel_ != nullptr) {
            NdmpConnectClose(channel_);
            NdmpChannelDisconnect(&channel_);
        }
        source_.stopBySignal(SIGTERM);
        capture_.stopBySignal(SIGINT);
        daemon_.stopByClosingInput();
        MsgPacketO* packet = nullptr;
        while (MsgReceivePopPacket(&packet))
            ObjRelease(&packet);
        if (session_ != nullptr) {
            MsgHandlerRemove(NdmpSessionPoll, session_);
            ObjRelease(&session_);
        }
        hvtest::CoreTest::TearDown();
    }

    /* login - start the daemon (with extra options) and log in at a version (0: highest) */
    void login(int32_t version = 0, const std::vector<std::string>& extra = {},
               const std::string& moverSettings = "") {
        home_.write("ndmjob.conf", "[password]\npassword ndmp ndmp\n[tape tape1]\ndevice " + tape_ +
                                       "\n[scsi robot1]\ndevice " + robot_ + "\n");
        std::vector<std::string> argv = {kNdmjob,
                                         "-o",
                                         "test-daemon",
                                         "-o",
                                         "config-file=" + home_.file("ndmjob.conf"),
                                         "-p",
                                         std::to_string(port_)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        daemon_.start(argv, home_.file("ndmjob.log"));
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::Listening(port_); }, std::chrono::seconds(20)));
        char* encrypted = nullptr;
        ASSERT_EQ(SecurityEncryptPassword(&encrypted, "ndmp", kKey), 1);
        home_.write("config/ndmp.cfg", std::string("[ndmjob]\nAccount=ndmp\nPassword=") + encrypted +
                                           "\nAddresses=127.0.0.1\nPort=" + std::to_string(port_) +
                                           "\nServer Type=NDMJOB\n\n");
        MemFree(&encrypted);
        home_.write("config/ndmpversions.cfg",
                    "[Version 4]\n\n" + (moverSettings.empty()
                                             ? std::string()
                                             : "[NDMJOB:Mover Server]\n" + moverSettings + "\n"));
        ASSERT_EQ(NdmpConnectLogin(&channel_, session_, "ndmjob", 0, version, "ndmpversions.cfg", "ndmp.cfg"),
                  1);
        if (version != 0) {
            ASSERT_EQ(NdmpVersion(channel_), version);
        }
    }
    void logout() {
        NdmpConnectClose(channel_);
        NdmpChannelDisconnect(&channel_);
        daemon_.stopByClosingInput();
    }

    void startCapture() {
        capture_.start({"/usr/bin/dumpcap", "-q", "-i", "lo", "-w", home_.file("cap.pcapng")},
                       home_.file("dumpcap.log"));
        ASSERT_TRUE(hvtest::WaitFor(
            [&] {
                return hvtest::ReadFile(home_.file("dumpcap.log")).find("Capturing on") != std::string::npos;
            },
            std::chrono::seconds(20)));
        ASSERT_TRUE(captureGrows()) << hvtest::ReadFile(home_.file("dumpcap.log"));
    }
    bool captureGrows() { return hvtest::CaptureHolds(home_.file("cap.pcapng")); }
    /* dissect - tshark's reading of the NDMP frames of the capture, fields tab-separated */
    std::vector<std::string> dissect(const std::vector<std::string>& fields) {
        EXPECT_TRUE(captureGrows());
        capture_.stopBySignal(SIGINT);
        std::vector<std::string> args = {"-r", home_.file("cap.pcapng"),
                                         "-d", "tcp.port==" + std::to_string(port_) + ",ndmp",
                                         "-Y", "ndmp",
                                         "-T", "fields",
                                         "-E", "separator=/t",
                                         "-e", "ndmp.msg"};
        for (const auto& f : fields) {
            args.push_back("-e");
            args.push_back(f);
        }
        auto run = hvtest::RunProgram("/usr/bin/tshark", args);
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> lines;
        std::istringstream in(run.out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    /* next - the next message of a type from the connection, within 20 seconds; messages
     * of other types that arrive meanwhile are kept */
    MsgMessageO* next(int32_t type) {
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if ((*it)->type == type) {
                MsgMessageO* m = *it;
                kept_.erase(it);
                return m;
            }
        TimeTimeoutO* timeout = nullptr;
        TimeCreateAndSetTimeout(&timeout, 20, 0);
        MsgMessageO* message = nullptr;
        MsgWaitMessageWithTimeout(&message, channel_->address, type, timeout);
        ObjRelease(&timeout);
        return message;
    }
    template <typename Post> Post* body(MsgMessageO* message) {
        return message != nullptr ? static_cast<Post*>(static_cast<NdmpMessageO*>(message->body)->body)
                                  : nullptr;
    }

    /* data - a file of n records, each filled with its own byte */
    std::string data(const std::string& name, int records) {
        std::string bytes;
        for (int i = 0; i < records; ++i)
            bytes.append(size_t(kRecord), char('A' + i));
        home_.write(name, bytes);
        return home_.file(name);
    }
    /* send - socat from a file to a mover's TCP address */
    void send(const std::string& file, NdmpAddressO* address) {
        ASSERT_EQ(address->addrType, NDMP_ADDR_TCP);
        auto* list = static_cast<ListO*>(address->addr);
        ASSERT_GE(list->count, 1);
        auto* tcp = static_cast<NdmpTcpAddressO*>(list->first->item);
        in_addr ip{htonl(tcp->ipAddr)};
        source_.start({"/usr/bin/socat", "-u", "FILE:" + file,
                       std::string("TCP:") + inet_ntoa(ip) + ":" + std::to_string(tcp->port)},
                      home_.file("socat.log"));
    }

    NdmpMoverGetStateReplyO* moverState() {
        NdmpMoverGetStateReplyO* state = nullptr;
        EXPECT_EQ(NdmpMoverState(&state, channel_), 1);
        return state;
    }

    hvtest::TempHome home_;
    std::string tape_, robot_;
    int port_ = 0;
    hvtest::Started daemon_, capture_, source_;
    NdmpO* session_ = nullptr;
    NdmpChannelO* channel_ = nullptr;
    std::vector<MsgMessageO*> kept_;
};

TEST_F(NdmjobServiceTest, RecordsWrittenComeBackEqualAndTheMarkReadsAsEndOfFile) {
    login();
    startCapture();
    ASSERT_EQ(NdmpTapeOpen(channel_, tape_.c_str(), NDMP_TAPE_WRITE_MODE), 1);
    std::string written = hvtest::ReadFile(data("records", 3));
    for (int i = 0; i < 3; ++i) {
        int32_t count = 0;
        ASSERT_EQ(NdmpTapeWrite(&count, channel_, written.data() + size_t(i) * kRecord, kRecord), 1);
        EXPECT_EQ(count, kRecord);
    }
    ASSERT_EQ(NdmpTapeWriteFileMarks(channel_, 1), 1);
    ASSERT_EQ(NdmpTapeRewind(channel_), 1);
    std::string back;
    std::vector<char> buffer(kRecord);
    for (int i = 0; i < 3; ++i) {
        int32_t count = 0;
        ASSERT_EQ(NdmpTapeRead(&count, channel_, buffer.data(), kRecord), 1);
        ASSERT_EQ(count, kRecord);
        back.append(buffer.data(), size_t(count));
    }
    int32_t count = 0;
    EXPECT_EQ(NdmpTapeRead(&count, channel_, buffer.data(), kRecord), 1);
    EXPECT_EQ(count, NDMP_TAPE_READ_EOF_COUNT);
    home_.write("back", back);
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {home_.file("records"), home_.file("back")}).status, 0);

    // The read at the mark leaves the tape before it: three records back is the first.
    ASSERT_EQ(NdmpTapeSpaceBlocks(channel_, -3), 1);
    EXPECT_EQ(NdmpTapeResidue(channel_), 0);
    ASSERT_EQ(NdmpTapeRead(&count, channel_, buffer.data(), kRecord), 1);
    EXPECT_EQ(buffer[0], 'A');
    NdmpTapeGetStateReplyO* state = nullptr;
    ASSERT_EQ(NdmpTapeState(&state, channel_), 1);
    EXPECT_EQ(state->error, 0);
    ObjRelease(&state);
    EXPECT_EQ(NdmpTapeClose(channel_), 1);

    bool backward = false;
    for (const auto& frame : dissect({"ndmp.tape.mtio.op", "ndmp.count"}))
        backward = backward || frame == "0x00000303\t3\t3"; // TAPE_MTIO, BSR, count 3
    EXPECT_TRUE(backward);
}

TEST_F(NdmjobServiceTest, ABusyDriveIsTriedAsOftenAsTheSettingsSayASecondApart) {
    // The daemon's tapes are locked through "<tape>.lck"; the test holds it.
    int lock = open((tape_ + ".lck").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    struct Case {
        const char* settings;
        size_t requests;
    };
    const Case cases[] = {{"Open Busy Attempts=3", 3}, {"", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        login(0, {}, c.settings);
        hvtest::StartRecordingTrace();
        timespec start{}, end{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        EXPECT_EQ(NdmpTapeOpen(channel_, tape_.c_str(), NDMP_TAPE_WRITE_MODE), 0);
        clock_gettime(CLOCK_MONOTONIC, &end);
        EXPECT_EQ(NdmpTapeLastError(channel_), NDMP_DEVICE_BUSY_ERR);
        EXPECT_TRUE(hvtest::Traced("TapeOpen: body error: NDMP_DEVICE_BUSY_ERR"));
        size_t requests = 0;
        for (const auto& line : hvtest::TracedLines())
            requests += line.rfind("Open '" + tape_ + "' for 'WRITE'", 0) == 0;
        EXPECT_EQ(requests, c.requests);
        // One pause of a second follows every busy answer.
        double seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
        EXPECT_GE(seconds, double(c.requests) - 0.1);
        logout();
    }
    close(lock);
}

TEST_F(NdmjobServiceTest, TestUnitReadyExistsFromVersionFourAndBadHandlesSayIllegalArguments) {
    login(3);
    int32_t sequence = channel_->sequence;
    EXPECT_EQ(NdmpTapeReady(channel_), 0);
    EXPECT_EQ(NdmpTapeLastError(channel_), NDMP_NOT_SUPPORTED_ERR);
    EXPECT_EQ(channel_->sequence, sequence); // nothing was sent
    logout();
    login(4);
    ASSERT_EQ(NdmpTapeOpen(channel_, tape_.c_str(), NDMP_TAPE_READ_MODE), 1);
    // Version 4 sends it; this server does not know the operation and says so.
    sequence = channel_->sequence;
    EXPECT_EQ(NdmpTapeReady(channel_), 0);
    EXPECT_GT(channel_->sequence, sequence);
    EXPECT_TRUE(hvtest::Traced("Op NDMP_MTIO_TUR (0) Count 0"));
    EXPECT_EQ(NdmpTapeLastError(channel_), NDMP_ILLEGAL_ARGS_ERR);
    EXPECT_EQ(NdmpTapeClose(channel_), 1);
    EXPECT_EQ(NdmpTapeLastError(nullptr), NDMP_ILLEGAL_ARGS_ERR);
    EXPECT_EQ(NdmpTapeResidue(nullptr), 0);
}

/* During a tape read a handler of the program runs inside the wait; these are its findings
 * (a handler's cookie is an object, so they are kept here). */
struct DuringRead {
    NdmpChannelO* channel = nullptr;
    int32_t active = -1, mover = -1, scsi = -1;
} gSeen;

int32_t duringRead(MsgMessageO*, void*) {
    DuringRead* seen = &gSeen;
    seen->active = NdmpMoverActive(seen->channel);
    NdmpMoverGetStateReplyO* state = nullptr;
    seen->mover = NdmpMoverState(&state, seen->channel);
    seen->scsi = NdmpScsiOpen(seen->channel, "robot");
    ObjRelease(&state);
    return eMsgWaitResultHandled;
}

TEST_F(NdmjobServiceTest, NoMoverOrScsiRequestGoesOutWhileATapeRequestWaits) {
    login();
    ASSERT_EQ(NdmpTapeOpen(channel_, tape_.c_str(), NDMP_TAPE_WRITE_MODE), 1);
    std::vector<char> buffer(kRecord, 'r');
    ASSERT_EQ(NdmpTapeWrite(nullptr, channel_, buffer.data(), kRecord), 1);
    ASSERT_EQ(NdmpTapeRewind(channel_), 1);
    gSeen.channel = channel_;
    DuringRead& seen = gSeen;
    MsgWaitAddHandler(NDMP_MOVER_GET_STATE_REQUEST_MSG, duringRead, nullptr);
    ASSERT_EQ(MsgSendObjectToSelf(NDMP_MOVER_GET_STATE_REQUEST_MSG, nullptr), 1);
    int32_t count = 0;
    EXPECT_EQ(NdmpTapeRead(&count, channel_, buffer.data(), kRecord), 1);
    EXPECT_EQ(count, kRecord);
    MsgWaitRemoveHandler(NDMP_MOVER_GET_STATE_REQUEST_MSG, duringRead, nullptr);
    EXPECT_EQ(seen.active, 1);
    EXPECT_EQ(seen.mover, 0);
    EXPECT_EQ(seen.scsi, 0);
    EXPECT_TRUE(hvtest::Traced("Overlapped Mover Commands are not allowed"));
    EXPECT_EQ(NdmpMoverActive(channel_), 0);
    NdmpMoverGetStateReplyO* state = moverState(); // and afterwards they go out again
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->state, 0); // IDLE
    ObjRelease(&state);
}

TEST_F(NdmjobServiceTest, AMoverFillsItsWindowPausesAndHaltsWhenTheConnectionCloses) {
    login();
    startCapture();
    ASSERT_EQ(NdmpTapeOpen(channel_, tape_.c_str(), NDMP_TAPE_WRITE_MODE), 1);
    ASSERT_EQ(NdmpMoverSetRecordSize(channel_, kRecord), 1);
    ASSERT_EQ(NdmpMoverSetWindow(channel_, 0, 3 * uint64_t(kRecord)), 1);
    EXPECT_EQ(NdmpMoverListen(nullptr, channel_, NDMP_ADDR_TCP, NDMP_MOVER_MODE_READ), 0);
    NdmpAddressO* address = nullptr;
    ASSERT_EQ(NdmpMoverListen(&address, channel_, NDMP_ADDR_TCP, NDMP_MOVER_MODE_READ), 1);
    send(data("records", 5), address);
    ObjRelease(&address);

    MsgMessageO* paused = next(NDMP_NOTIFY_MOVER_PAUSED_POST_MSG);
    ASSERT_NE(paused, nullptr);
    EXPECT_EQ(paused->type, 3075);
    // The window's end: this server reports it as a seek (3), not as end of window (5).
    EXPECT_EQ(body<NdmpNotifyMoverPausedPostO>(paused)->reason, 3);
    ObjRelease(&paused);
    NdmpMoverGetStateReplyO* state = moverState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->state, 3); // PAUSED
    EXPECT_EQ(state->bytesMoved, 3 * uint64_t(kRecord));
    ObjRelease(&state);

    ASSERT_EQ(
        NdmpMoverSetWindow(channel_, 3 * uint64_t(kRecord), 0xFFFFFFFFFFFFFFFFull - 3 * uint64_t(kRecord)),
        1);
    ASSERT_EQ(NdmpMoverContinue(channel_), 1);
    MsgMessageO* halted = next(NDMP_NOTIFY_MOVER_HALTED_POST_MSG);
    ASSERT_NE(halted, nullptr);
    EXPECT_EQ(halted->type, 3073);
    EXPECT_EQ(body<NdmpNotifyMoverHaltedPostO>(halted)->reason, 1); // the connection closed
    ObjRelease(&halted);
    state = moverState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->bytesMoved, 5 * uint64_t(kRecord));
    ObjRelease(&state);
    EXPECT_EQ(NdmpMoverStop(channel_), 1);
    // What the mover wrote reads back equal.
    ASSERT_EQ(NdmpTapeRewind(channel_), 1);
    std::string back;
    std::vector<char> buffer(kRecord);
    int32_t count = 0;
    while (NdmpTapeRead(&count, channel_, buffer.data(), kRecord) == 1 && count > 0)
        back.append(buffer.data(), size_t(count));
    EXPECT_EQ(count, NDMP_TAPE_READ_EOF_COUNT);
    home_.write("back", back);
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {home_.file("records"), home_.file("back")}).status, 0);
    EXPECT_EQ(NdmpTapeClose(channel_), 1);

    // Both windows went out whole as 64-bit values.
    std::vector<std::string> windows;
    for (const auto& frame : dissect({"ndmp.window.offset", "ndmp.window.length"}))
        if (frame.rfind("0x00000a05\t", 0) == 0 && frame.size() > 12)
            windows.push_back(frame.substr(11));
    EXPECT_EQ(windows, (std::vector<std::string>{"0\t196608", "196608\t18446744073709355007"}));
}

TEST_F(NdmjobServiceTest, TheEndOfTheTapePausesTheMoverForMedia) {
    // The help text calls it tape-size; the daemon takes tape-limit.
    login(0, {"-o", "tape-limit=" + std::to_string(2 * kRecord)});
    ASSERT_EQ(NdmpTapeOpen(channel_, tape_.c_str(), NDMP_TAPE_WRITE_MODE), 1);
    ASSERT_EQ(NdmpMoverSetRecordSize(channel_, kRecord), 1);
    ASSERT_EQ(NdmpMoverSetWindow(channel_, 0, 0xFFFFFFFFFFFFFFFFull), 1);
    NdmpAddressO* address = nullptr;
    ASSERT_EQ(NdmpMoverListen(&address, channel_, NDMP_ADDR_TCP, NDMP_MOVER_MODE_READ), 1);
    send(data("records", 8), address);
    ObjRelease(&address);
    MsgMessageO* paused = next(NDMP_NOTIFY_MOVER_PAUSED_POST_MSG);
    ASSERT_NE(paused, nullptr);
    EXPECT_EQ(body<NdmpNotifyMoverPausedPostO>(paused)->reason, 1); // end of medium
    ObjRelease(&paused);
    // Closing the paused mover ends it as a closed connection.
    EXPECT_EQ(NdmpMoverClose(channel_), 1);
    MsgMessageO* halted = next(NDMP_NOTIFY_MOVER_HALTED_POST_MSG);
    ASSERT_NE(halted, nullptr);
    EXPECT_EQ(halted->type, 3073);
    EXPECT_EQ(body<NdmpNotifyMoverHaltedPostO>(halted)->reason, 1);
    ObjRelease(&halted);
}

TEST_F(NdmjobServiceTest, ALocalListenWaitsForTheDataServiceUntilAborted) {
    login();
    ASSERT_EQ(NdmpTapeOpen(channel_, tape_.c_str(), NDMP_TAPE_WRITE_MODE), 1);
    NdmpAddressO* address = nullptr;
    ASSERT_EQ(NdmpMoverListen(&address, channel_, NDMP_ADDR_LOCAL, NDMP_MOVER_MODE_READ), 1);
    EXPECT_EQ(address->addrType, NDMP_ADDR_LOCAL);
    ObjRelease(&address);
    NdmpMoverGetStateReplyO* state = moverState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->state, 1); // LISTEN
    EXPECT_EQ(state->mode, NDMP_MOVER_MODE_READ);
    ObjRelease(&state);
    EXPECT_EQ(NdmpMoverAbort(channel_), 1);
    MsgMessageO* halted = next(NDMP_NOTIFY_MOVER_HALTED_POST_MSG);
    ASSERT_NE(halted, nullptr);
    EXPECT_EQ(body<NdmpNotifyMoverHaltedPostO>(halted)->reason, 2); // aborted
    ObjRelease(&halted);
    EXPECT_EQ(NdmpMoverStop(channel_), 1);
    EXPECT_EQ(NdmpTapeClose(channel_), 1);
}

/* cdb - an execute-CDB request of the given bytes */
NdmpExecuteCdbRequestO* cdb(const std::vector<uint8_t>& bytes, uint32_t dataIn, uint32_t flags = 1) {
    auto* request = ObjNew(NdmpExecuteCdbRequestO, NDMP_EXECUTE_CDB_REQUEST_MAGIC,
                           NDMP_EXECUTE_CDB_REQUEST_FORMAT, MemGetDefaultPoolId());
    request->flags = dataIn > 0 ? flags : 0; // NDMP_SCSI_DATA_IN
    request->timeout = 30000;
    request->datainLen = dataIn;
    request->cdb.size = int32_t(bytes.size());
    request->cdb.data = MemAllocateFromPool(int32_t(bytes.size()), MemGetDefaultPoolId());
    memcpy(request->cdb.data, bytes.data(), bytes.size());
    return request;
}

uint32_t be16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}

TEST_F(NdmjobServiceTest, TheRobotAnswersInventoryAndMovesATapeFromSlotToDrive) {
    login();
    int32_t sequence = channel_->sequence;
    EXPECT_EQ(NdmpScsiOpen(channel_, nullptr), 0);
    EXPECT_EQ(channel_->sequence, sequence);
    ASSERT_EQ(NdmpScsiOpen(channel_, robot_.c_str()), 1);
    home_.write("robot/slot0", "the tape of slot 0");
    auto run = [&](const std::vector<uint8_t>& bytes, uint32_t dataIn) {
        NdmpExecuteCdbRequestO* request = cdb(bytes, dataIn);
        NdmpExecuteCdbReplyO* reply = nullptr;
        EXPECT_EQ(NdmpScsiExecuteCdb(&reply, channel_, request), 1);
        ObjRelease(&request);
        return reply;
    };
    NdmpExecuteCdbReplyO* reply = run({0x00, 0, 0, 0, 0, 0}, 0); // TEST UNIT READY
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->error, 0);
    EXPECT_EQ(reply->status, 0u);
    ObjRelease(&reply);

    // MODE SENSE (6), element address assignment page: the robot's layout.
    reply = run({0x1A, 0x08, 0x1D, 0x00, 0xFF, 0x00}, 0xFF);
    ASSERT_NE(reply, nullptr);
    ASSERT_EQ(reply->status, 0u);
    ASSERT_GE(reply->datain.size, 4 + 20);
    const auto* page = static_cast<const uint8_t*>(reply->datain.data) + 4 +
                       static_cast<const uint8_t*>(reply->datain.data)[3];
    EXPECT_EQ(page[0] & 0x3F, 0x1D);
    const uint32_t layout[] = {be16(page + 2),  be16(page + 4),  be16(page + 6),  be16(page + 8),
                               be16(page + 10), be16(page + 12), be16(page + 14), be16(page + 16)};
    // transport 16 (one), slots 1024 (ten), ports 0 (two), drives 128 (two)
    EXPECT_EQ(std::vector<uint32_t>(layout, layout + 8),
              (std::vector<uint32_t>{16, 1, 1024, 10, 0, 2, 128, 2}));
    ObjRelease(&reply);

    // READ ELEMENT STATUS of the whole inventory with the volume tags.
    reply = run({0xB8, 0x10, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00}, 0x4000);
    ASSERT_NE(reply, nullptr);
    ASSERT_EQ(reply->status, 0u);
    std::string inventory(static_cast<const char*>(reply->datain.data), size_t(reply->datain.size));
    for (int slot = 0; slot < 10; ++slot) {
        char tag[16];
        snprintf(tag, sizeof tag, "PTAG%02dXX", slot);
        EXPECT_NE(inventory.find(tag), std::string::npos) << tag;
    }
    ObjRelease(&reply);

    // MOVE MEDIUM, arm 16, slot 1024 to drive 128: the slot's file becomes the drive's.
    reply = run({0xA5, 0, 0x00, 0x10, 0x04, 0x00, 0x00, 0x80, 0, 0, 0, 0}, 0);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->status, 0u);
    ObjRelease(&reply);
    EXPECT_EQ(hvtest::ReadFile(robot_ + "/drive0"), "the tape of slot 0");
    EXPECT_NE(access((robot_ + "/slot0").c_str(), F_OK), 0);

    // The same move again finds the slot empty: a check condition, which is the caller's
    // to judge.
    reply = run({0xA5, 0, 0x00, 0x10, 0x04, 0x00, 0x00, 0x80, 0, 0, 0, 0}, 0);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->status, 2u); // CHECK CONDITION
    EXPECT_GT(reply->extSense.size, 0);
    ObjRelease(&reply);
    EXPECT_EQ(NdmpScsiClose(channel_), 1);
}

TEST_F(NdmjobServiceTest, TheDataServiceAnswersStateAbortAndStopInEveryVersion) {
    for (int32_t version : {4, 3, 2}) {
        SCOPED_TRACE(version);
        login(version);
        NdmpDataGetStateReplyO* state = nullptr;
        ASSERT_EQ(NdmpDataState(&state, channel_), 1);
        ASSERT_TRUE(ObjCheckType(state, NDMP_DATA_GET_STATE_REPLY_MAGIC));
        EXPECT_EQ(state->state, 0); // IDLE
        EXPECT_EQ(state->operation, 0);
        ObjRelease(&state);
        // An idle data service has nothing to abort or stop: the server's refusal, not a lost
        // exchange, is what the connection keeps.
        channel_->dataLastError = 0;
        EXPECT_EQ(NdmpDataAbort(channel_), 0);
        EXPECT_EQ(NdmpDataLastError(channel_), 19); // NDMP_ILLEGAL_STATE_ERR
        channel_->dataLastError = 0;
        EXPECT_EQ(NdmpDataStop(channel_), 0);
        EXPECT_EQ(NdmpDataLastError(channel_), 19);
        EXPECT_TRUE(hvtest::Traced("NdmpDataStop error: 'NDMP_ILLEGAL_STATE_ERR'"));
        EXPECT_EQ(NdmpDataActive(channel_), 0);
        logout();
    }
}

TEST_F(NdmjobServiceTest, TheDataServiceConnectsToTheMoverThoughItCannotRunABackupHere) {
    // Version 4: one DATA_CONNECT with the mover's own address. This server joins its data
    // service to a mover of the same session only over LOCAL.
    login();
    ASSERT_EQ(NdmpTapeOpen(channel_, tape_.c_str(), NDMP_TAPE_WRITE_MODE), 1);
    NdmpAddressO* address = nullptr;
    ASSERT_EQ(NdmpMoverListen(&address, channel_, NDMP_ADDR_LOCAL, NDMP_MOVER_MODE_READ), 1);
    // The daemon has no backup formatter: the connect is accepted, the start refused.
    EXPECT_EQ(NdmpDataStartBackup(channel_, address, "tar", nullptr), 0);
    ObjRelease(&address);
    EXPECT_FALSE(hvtest::TracedStartingWith("NdmpDataConnect"));
    EXPECT_TRUE(hvtest::TracedStartingWith("NdmpDataStartBackup error: '"));
    EXPECT_GT(NdmpDataLastError(channel_), 0);
    EXPECT_EQ(NdmpDataActive(channel_), 0);
    NdmpMoverGetStateReplyO* state = moverState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->state, 2); // ACTIVE: the data service reached it
    ObjRelease(&state);
    EXPECT_EQ(NdmpMoverAbort(channel_), 1);
}

} // namespace
