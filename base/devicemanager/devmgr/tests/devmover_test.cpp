// The local data mover and the mover coordination in process, over a scripted drive that keeps
// its media in memory and over the disk-file drive on a medium file. socat is the data server:
// it sends a file to the mover's port for a backup and receives the mover's bytes into a file
// for a restore; cmp judges the media and the restored bytes (on the medium file, the bytes of
// the segment that the python walker finds). The mover's pause and halt notifications are
// handled by the device manager's own handlers, wrapped so that the test can see each reason.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/net.h"
#include "core/timeout.h"
#include "messages/datachannel.h"
#include "devdisk.h"
#include "devdiskfile.h"
#include "devmgr.h"
#include "devmover.h"
#include "../../drivers/tests/diskwalk.h"
#include "hv/scoped.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "plugin/backstream.h"
#include "scripteddriver.h"

namespace {

using namespace std::chrono_literals;

// The size of a mover record and of a drive block in these tests, so block n of a segment begins
// at byte n * kRecord.
constexpr int32_t kRecord = 65536;

// A tape in memory. Writes append to bytes and move the head on by one; reads find their place
// from the head alone. The counters are also used by the disk-file fixture, whose wrappers count
// in here.
struct Media {
    std::string bytes;  /* what the drive holds, record after record */
    int32_t block = 0;  /* where the head is */
    int32_t reads = 0;  /* ReadData calls */
    int32_t moves = 0;  /* PositionBlock calls that moved */
    int32_t eomAt = -1; /* the write that reports early warning (counted from 1) */
    int32_t writes = 0;
    std::vector<int32_t> duringWrite; /* what a stop request got while a write ran */
};
Media gMedia;

// The data follow DEVMGR_BLOCK_HEADROOM bytes in the buffer. The record goes to the end of bytes
// whatever the head says, so the head has to stand at the end of the media when a backup begins.
int32_t mWrite(DevMgrDevFdO*, uint8_t* buffer, int32_t size) {
    gMedia.bytes.append(reinterpret_cast<const char*>(buffer) + DEVMGR_BLOCK_HEADROOM, size_t(size));
    ++gMedia.block;
    ++gMedia.writes;
    // The warning comes after the record is stored: with eomAt 2 the second record is on the media
    // and counted.
    return gMedia.writes == gMedia.eomAt ? DEV_EOM_WARNING : DEV_SUCCESS;
}
int32_t mRead(DevMgrDevFdO*, uint8_t* buffer, int32_t size) {
    ++gMedia.reads;
    size_t at = size_t(gMedia.block) * kRecord;
    // A record that is not there in full is the end of data. With four records the head at block 4
    // gives 262144 + 65536 > 262144, and the head then stays where it is.
    if (at + size_t(size) > gMedia.bytes.size())
        return DEV_END_OF_DATA;
    memcpy(buffer + DEVMGR_BLOCK_HEADROOM, gMedia.bytes.data() + at, size_t(size));
    ++gMedia.block;
    return DEV_SUCCESS;
}
// The distance is relative and may be negative. Moving before block 0 fails.
int32_t mPositionBlock(DevMgrDevFdO*, int32_t blocks) {
    gMedia.block += blocks;
    ++gMedia.moves;
    return gMedia.block < 0 ? DEV_FAILED : DEV_SUCCESS;
}
int32_t mGetPosition(DevMgrDevFdO*, int32_t* segment, int32_t* block) {
    *segment = 0;
    *block = gMedia.block;
    return DEV_SUCCESS;
}
// The answer stays at eight records however much was written. 40 % of 524288 is 209715, which
// holds three whole records, so the windows end after records 3, 6 and 9.
int32_t mSpace(DevMgrDevFdO*, int64_t* bytes) {
    *bytes = 8 * kRecord; /* with 40 % re-estimates every window is three records */
    return DEV_SUCCESS;
}
// Serves for both the media reserve and the segment warning: nothing is taken off the space, and
// no warning size ends the re-estimates.
int32_t mZero(DevMgrDevFdO*, int64_t* bytes) {
    *bytes = 0;
    return DEV_SUCCESS;
}
int32_t mClose(DevMgrDevFdO*) {
    return DEV_SUCCESS;
}

// Queues a continue to this process, which plays the plug-in. It has no effect until a wait takes
// it from the queue.
void sendContinue(int32_t type, int64_t position) {
    DevMgrNdmpTransferContinueRequestO* cont = nullptr;
    ObjCreate(&cont, DevMgrNdmpTransferContinueRequestO, DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST_MAGIC,
              DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST_FORMAT, MemGetDefaultPoolId());
    cont->position = position;
    cont->type = type;
    MsgSendObjectToSelf(DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST_MSG, cont);
    // Gives up the reference made here.
    ObjRelease(&cont);
}

// What the wrapped handlers saw, in order of arrival. Reasons are noted before the device
// manager's handler runs and results after it, so an entry in results means that the handler has
// returned.
struct Seen {
    bool continueAtEom = false; /* the plug-in answers an end of media with continue type 1 */
    std::vector<int32_t> pauses;
    // The byte count as it stood when the pause arrived, before the handler could change it.
    std::vector<int64_t> writtenAtPause;
    std::vector<int32_t> halts;
    std::vector<int32_t> results;
};
Seen gSeen;

// Unwraps two layers, the message and the NDMP message in its body. It fits just the paused and
// halted posts, since it reads the first 32 bits of the inner body as the reason.
int32_t reasonOf(MsgMessageO* message) {
    auto* ndmp = static_cast<NdmpMessageO*>(message->body);
    return *static_cast<int32_t*>(ndmp->body); /* both posts begin with the reason */
}
int32_t pausedSeen(MsgMessageO* message, void*) {
    gSeen.pauses.push_back(reasonOf(message));
    gSeen.writtenAtPause.push_back(gtTransferContext.llSegmentDataWritten);
    // The continue has to be queued before the handler is called: at an end of media the handler
    // waits for the plug-in's answer within the call, and nothing else here would send one.
    if (gSeen.continueAtEom && gSeen.pauses.back() == DEVMGR_PAUSE_EOM)
        sendContinue(1, 0);
    int32_t result = DevMgrNdmpMoverPausedPost(message, nullptr);
    gSeen.results.push_back(result);
    return result;
}
int32_t haltedSeen(MsgMessageO* message, void*) {
    gSeen.halts.push_back(reasonOf(message));
    int32_t result = DevMgrNdmpMoverHaltedPost(message, nullptr);
    gSeen.results.push_back(result);
    return result;
}

// The wait's callback: 0 keeps waiting, 1 ends the wait with the result set. The cookie points to
// the condition in serve(), which outlives the wait.
int32_t untilTest(int32_t* result, void* cookie) {
    auto* condition = static_cast<std::function<bool()>*>(cookie);
    if (!(*condition)())
        return 0;
    *result = eMsgWaitResultSuccess;
    return 1;
}

/* serve - runs the message loop until the condition holds or 20 s have passed */
bool serve(std::function<bool()> condition) {
    // A steady clock, so that setting the system time cannot shorten or stretch the limit.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Each pass has its own short timeout. Without it a wait in which no message arrives would
        // keep the loop from looking at the deadline again.
        hv::ScopedObject<TimeTimeoutO> limit;
        TimeCreateAndSetTimeout(limit.out(), 1, 0);
        MsgWaitOnCallbackWithTimeout(untilTest, &condition, limit.p);
    }
    return true;
}

// Returns a copy by value because the reply itself is released on return. The address pointer is
// cleared in the copy, as it would point into the released reply; the plain fields stay usable.
NdmpMoverGetStateReplyO moverState() {
    hv::ScopedObject<NdmpMoverGetStateReplyO> s;
    EXPECT_EQ(CommonMoverState(s.out()), 1);
    NdmpMoverGetStateReplyO copy = *s.p;
    copy.dataConnectionAddr = nullptr;
    return copy;
}

// Reads the first address of the list, so the list must not be empty; listen() checks that before
// it calls.
int32_t portOf(ListO* addresses) {
    auto* a = static_cast<NdmpAddressV2O*>(addresses->first->item);
    return int32_t(static_cast<NdmpTcpAddressV2O*>(a->addr)->port);
}

// Repeatable bytes: the same seed gives the same string, so the expected file can be made from it
// again. The unsigned arithmetic wraps by definition, and bits 16 to 23 are taken because the low
// bits of such a generator repeat after a short period.
std::string pattern(size_t length, unsigned seed) {
    std::string s(length, '\0');
    for (size_t k = 0; k < length; ++k) {
        seed = seed * 1103515245u + 12345u;
        s[k] = char(seed >> 16);
    }
    return s;
}

/* drainQueue - what the handlers sent to this process (the plug-in's copies) */
void drainQueue() {
    MsgPacketO* left = nullptr;
    // The loop also ends when a pop fails, so it cannot spin on a queue that still reports a
    // message.
    while (MsgReceiveCount() > 0 && MsgReceivePopPacket(&left) == 1)
        ObjRelease(&left);
}

/* hasInterface - whether the machine has an IPv4 interface besides loopback, which the mover
 * offers as its address (the tests themselves connect through loopback) */
bool hasInterface() {
    int32_t socket = -1;
    hv::ScopedObject<ListO> found;
    if (!NetOpen(&socket, NET_SOCKET_TCP))
        return false;
    // The result is worked out before the socket is closed, and the socket is closed whether or
    // not an interface was found.
    bool any =
        NetGetInterfaces(found.out(), socket, 0, nullptr) && found.p != nullptr && found.p->first != nullptr;
    NetClose(&socket);
    return any;
}

// The fixture for the mover on the scripted drive. The three shared cases are member functions and
// reach the drive through media() and preload(), so a derived fixture can run them on another
// drive by overriding these two.
class LocalMover : public hvtest::ScriptedDriverTest {
protected:
    void SetUp() override {
        hvtest::ScriptedDriverTest::SetUp();
        // The skip returns from this function at once, but googletest still calls TearDown(),
        // which then meets a fixture with neither a drive nor a directory.
        if (!hasInterface())
            GTEST_SKIP() << "the mover offers only addresses of interfaces other than loopback";
        gMedia = Media{};
        gSeen = Seen{};
        DevDriverOps ops{};
        ops.name = "Scripted";
        ops.WriteData = mWrite;
        ops.ReadData = mRead;
        ops.PositionBlock = mPositionBlock;
        ops.GetPosition = mGetPosition;
        ops.GetSpaceLeft = mSpace;
        ops.GetMediaReserve = mZero;
        ops.GetSegmentWarning = mZero;
        ops.CloseWriteSegment = mClose;
        // The coordination serves the plug-in's start in this state; in OPEN_IDLE it refuses it.
        install(ops, DEVMGR_STATE_DATA_TRANSFER);
        // Together with the eight records that mSpace() reports, 40 % makes each window three
        // records long.
        drive({{"Capacity", "Reestimate Percentage", "40"}});
        gtTransferContext.lBlockSize = kRecord;
        gtDevMgrMover = DevMgrMoverContextT{};
        /* this process is the plug-in: what the coordination sends it comes back here */
        ObjIncRefCount(MsgLocalAddress());
        gtDevMgr.plugin = MsgLocalAddress();
        DevMgrRegisterKinds();
        static bool registered = false;
        if (!registered) {
            // The count is taken before the registrations so that just the objects made by them
            // are added to objects_.
            int32_t before = ObjCount();
            registered = true;
            MsgWaitAddHandler(NDMP_NOTIFY_MOVER_PAUSED_POST_MSG, pausedSeen, nullptr);
            MsgWaitAddHandler(NDMP_NOTIFY_MOVER_HALTED_POST_MSG, haltedSeen, nullptr);
            MsgWaitAddHandler(MSG_LOST_SEND_QUEUE_MSG, DevMgrIgnoreHandler, nullptr);
            CommonMoverSetIdle();
            objects_ += ObjCount() - before; /* the registrations live as long as the process */
        }
        // An array and not a string literal, because mkdtemp() writes the name it chose into it.
        char made[] = "/tmp/devmover.XXXXXX";
        ASSERT_NE(mkdtemp(made), nullptr);
        dir_ = made;
    }
    void TearDown() override {
        /* whatever state a test left, the mover is IDLE again for the next */
        CommonMoverAbort();
        // The abort's notices are thrown away here; left in the queue they would be handled in the
        // next test and show up in its gSeen.
        drainQueue();
        CommonMoverStop();
        // Released before the context is overwritten, since the assignment would lose the pointer
        // and with it the reference to a start still kept.
        ObjRelease(&gtDevMgrMover.keptStart);
        gtDevMgrMover = DevMgrMoverContextT{};
        // This lies outside the mover context, so the line above does not reset it.
        gtDevMgr.ndmpTransferActive = 0;
        std::filesystem::remove_all(dir_);
        hvtest::ScriptedDriverTest::TearDown();
    }
    /* listens in the given mode; the port */
    int32_t listen(int32_t mode, int64_t streamOffset) {
        gtDevMgrMover.mode = mode;
        hv::ScopedObject<ListO> addresses;
        EXPECT_EQ(CommonMoverListen(addresses.out(), DEVMGR_MOVER_TCP_MASK, nullptr, streamOffset, nullptr),
                  1);
        EXPECT_EQ(moverState().state, DEVMGR_MOVER_LISTEN);
        // A list without an address gives -1, which the backup case catches before it starts
        // socat.
        return addresses.p != nullptr && addresses.p->first != nullptr ? portOf(addresses.p) : -1;
    }
    /* what the drive holds after a backup, record after record */
    virtual std::string media() { return gMedia.bytes; }
    /* the drive holds the bytes, positioned at their first record */
    virtual void preload(const std::string& bytes) { gMedia.bytes = bytes; }

    /* the cases run on both drives */
    void backupPausesAtEveryWindowAndPadsTheLastRecord();
    void restoreSendsExactlyTheRequestedBytes();
    void operationsOutsideTheirStatesChangeNothing();
    std::string dir_;
};

// Sends nine records and 100 bytes, 589924 in all. The mover pauses after records 3, 6 and 9, and
// the device manager's handler opens the next window each time. The 100 bytes are short of a
// window, so they are written as a padded tenth record when the sender closes the connection, and
// the mover halts.
void LocalMover::backupPausesAtEveryWindowAndPadsTheLastRecord() {
    gtDevMgr.ndmpTransferActive = 1;
    const std::string source = pattern(9 * size_t(kRecord) + 100, 7);
    hvtest::WriteFile(dir_ + "/source", source);
    int32_t port = listen(DEVMGR_MOVER_MODE_BACKUP, 0);
    ASSERT_GT(port, 0);
    EXPECT_EQ(moverState().windowLength, uint64_t(3 * kRecord));
    // Started after the listen, which yields the port, and not waited for here: the mover takes
    // the bytes in the message loop that serve() runs. With -u socat copies one way, from the
    // first address to the second.
    int pid = hvtest::StartProgram(
        "socat", {"-u", "OPEN:" + dir_ + "/source", "TCP:127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(serve([] { return !gSeen.halts.empty(); }));
    EXPECT_EQ(hvtest::WaitExit(pid, 10s), 0);

    EXPECT_EQ(gSeen.pauses, (std::vector<int32_t>{DEVMGR_PAUSE_EOW, DEVMGR_PAUSE_EOW, DEVMGR_PAUSE_EOW}));
    EXPECT_EQ(gSeen.writtenAtPause, (std::vector<int64_t>{3 * kRecord, 6 * kRecord, 9 * kRecord}))
        << "each window's bytes are added to llSegmentDataWritten";
    EXPECT_EQ(gSeen.halts, (std::vector<int32_t>{DEVMGR_HALT_CONNECT_CLOSED}));
    // Three pauses and one halt, each handled with 0, so the transfer was not ended by any of
    // them.
    EXPECT_EQ(gSeen.results, (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_TRUE(hvtest::Traced("Mover has halted as all data has been transferred"));
    // The count includes the padding: 655360 bytes and not the 589924 that were sent.
    EXPECT_EQ(gtTransferContext.llSegmentDataWritten, 10 * kRecord);
    EXPECT_FALSE(gtTransferContext.bStop);
    EXPECT_EQ(moverState().state, DEVMGR_MOVER_IDLE) << "the halt's handler stops the mover";

    /* ten records: the nine sent and one of the last 100 bytes followed by zeros */
    const std::string written = media();
    // The size is checked before the comparison, so that a missing or extra record is reported as
    // such.
    ASSERT_EQ(written.size(), 10 * size_t(kRecord));
    hvtest::WriteFile(dir_ + "/media", written);
    hvtest::WriteFile(dir_ + "/expected", source + std::string(size_t(kRecord) - 100, '\0'));
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {dir_ + "/media", dir_ + "/expected"}).status, 0);
}

// The second of five records gets the early warning, one record before the window of three would
// end. The pause is therefore for the end of the media, and the count stops at 2 * 65536 = 131072.
TEST_F(LocalMover, EarlyWarningPausesForEndOfMedia) {
    gtDevMgr.ndmpTransferActive = 1;
    gMedia.eomAt = 2;
    gtTransferContext.bSendSegmentData = 1;
    hvtest::WriteFile(dir_ + "/source", pattern(5 * size_t(kRecord), 3));
    int32_t port = listen(DEVMGR_MOVER_MODE_BACKUP, 0);
    int pid = hvtest::StartProgram(
        "socat", {"-u", "OPEN:" + dir_ + "/source", "TCP:127.0.0.1:" + std::to_string(port)});
    // Setting this after socat has started is early enough, because the handlers run inside
    // serve() alone.
    gSeen.continueAtEom = true;
    // Waits for a result and not for a pause: the pause is noted before the handler runs, and the
    // checks below need what the handler did.
    ASSERT_TRUE(serve([] { return !gSeen.results.empty(); }));
    EXPECT_EQ(gSeen.pauses, (std::vector<int32_t>{DEVMGR_PAUSE_EOM}));
    EXPECT_EQ(gSeen.results, (std::vector<int32_t>{0}));
    NdmpMoverGetStateReplyO s = moverState();
    EXPECT_EQ(s.state, DEVMGR_MOVER_PAUSED) << "the mover waits, paused, for new media";
    EXPECT_TRUE(hvtest::Traced("Continue type 1"));
    EXPECT_TRUE(hvtest::TracedContaining("Manager Msg 2589")) << "the ended segment is reported";
    EXPECT_EQ(gtDevMgrMover.bNdmpInactive, 1);

    /* the transfer ends while the mover waits for new media: 282, and the channel stays */
    hvtest::TracedLines().clear();
    // The return value is 0 as for a clean end; the waiting mover shows in the status alone.
    EXPECT_EQ(DevMgrEndTransfer(DEVMGR_XFER_WRITE), 0);
    EXPECT_EQ(answers(), (std::vector<std::string>{"2556 status=282 text=''"}));
    EXPECT_TRUE(gtTransferContext.bTransferFinished);
    EXPECT_FALSE(hvtest::TracedContaining("Data Channel Close (BEGIN)"));
    EXPECT_EQ(gMedia.writes, 2) << "no record is taken after the warning";
    EXPECT_TRUE(gtTransferContext.bAtEndOfMedia);
    EXPECT_EQ(gSeen.writtenAtPause, (std::vector<int64_t>{2 * kRecord}));
    EXPECT_EQ(gtTransferContext.llTotalDataWritten, 2 * kRecord) << "the segment ended with the media";
    EXPECT_EQ(DevMgrSpaceLeft(0), 0) << "at the end of media no space is reported";
    // socat may still have records to send to the paused mover. The abort ends the connection so
    // that it can exit, and as it was cut off its exit status is not checked.
    CommonMoverAbort();
    hvtest::WaitExit(pid, 10s);
}

// Reads parts of a segment of four records. The bytes sent must be the requested ones, without the
// rest of their records, and must reach the receiver in the order of the reads.
void LocalMover::restoreSendsExactlyTheRequestedBytes() {
    const std::string m = pattern(4 * size_t(kRecord), 11);
    // A failed assertion inside preload() leaves just that function, so this macro is needed to
    // end the test as well.
    ASSERT_NO_FATAL_FAILURE(preload(m));
    gtTransferContext.llSegmentOffset = 0;
    // The last byte is inclusive: 262143 gives a window of 262144 bytes.
    gtTransferContext.llSegmentLastByte = 4 * kRecord - 1;
    int32_t port = listen(DEVMGR_MOVER_MODE_RESTORE, 0);
    EXPECT_EQ(moverState().windowLength, uint64_t(4 * kRecord)) << "the window ends with the segment";
    int pid = hvtest::StartProgram(
        "socat", {"-u", "TCP:127.0.0.1:" + std::to_string(port), "CREATE:" + dir_ + "/restored"});
    // The receiver has to be connected before a read is requested; the mover is LISTEN until then.
    ASSERT_TRUE(serve([] { return moverState().state == DEVMGR_MOVER_ACTIVE; }));

    /* a read inside record 1, then the bytes just after it in the same record */
    ASSERT_EQ(DevMgrMoverRead(70000, 1000), 1);
    ASSERT_TRUE(serve([] { return moverState().bytesLeftToRead == 0; }));
    EXPECT_EQ(gMedia.reads, 1);
    // The positioning for the first read may have moved the media, so the check below compares
    // with this count and not with zero.
    int32_t movesBefore = gMedia.moves;
    ASSERT_EQ(DevMgrMoverRead(71000, 500), 1);
    ASSERT_TRUE(serve([] { return moverState().bytesLeftToRead == 0; }));
    EXPECT_EQ(gMedia.reads, 1) << "the record just read is not read again";
    EXPECT_EQ(gMedia.moves, movesBefore) << "nor is the media moved";
    EXPECT_EQ(moverState().state, DEVMGR_MOVER_ACTIVE) << "the mover waits for the next read";

    /* a read across records 2 and 3 */
    ASSERT_EQ(DevMgrMoverRead(2 * kRecord + 65000, 2000), 1);
    ASSERT_TRUE(serve([] { return moverState().bytesLeftToRead == 0; }));

    // Set before the abort, because the halt's handler looks at it: with the flag the abort is
    // expected and the handler returns 0, without it the transfer ends with -1.
    gtDevMgrMover.bMoverAbortRequested = 1;
    CommonMoverAbort();
    ASSERT_TRUE(serve([] { return !gSeen.halts.empty(); }));
    // The file is compared once socat has exited, so it has then written what it received.
    EXPECT_EQ(hvtest::WaitExit(pid, 10s), 0);
    EXPECT_TRUE(hvtest::Traced("Expected Abort has arrived"));
    EXPECT_EQ(gSeen.results, (std::vector<int32_t>{0})) << "our own abort ends nothing";
    EXPECT_FALSE(gtTransferContext.bStop);

    // The first two reads meet at 71000, so they are one piece of 1500 bytes here.
    hvtest::WriteFile(dir_ + "/expected", m.substr(70000, 1500) + m.substr(2 * kRecord + 65000, 2000));
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {dir_ + "/restored", dir_ + "/expected"}).status, 0);
}

// Calls each operation in a state that does not allow it. A refusal returns 0, traces the state's
// number and leaves the state, window and record size as they were.
void LocalMover::operationsOutsideTheirStatesChangeNothing() {
    hv::ScopedObject<ListO> addresses;
    EXPECT_EQ(CommonMoverListen(addresses.out(), 1 /* no TCP */, nullptr, 0, nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("Cannot do transfers to a NDMP server that does not support TCP addresses"));
    EXPECT_FALSE(hvtest::TracedContaining("Will listen on port")) << "no socket is made";

    // These four take no argument and share one signature, so they can run from a table; the read
    // takes two and is tried on its own below.
    struct Case {
        const char* name;
        int32_t (*op)();
        const char* refusal;
    } idle[] = {
        {"stop", CommonMoverStop, "In incorrect state 0 to do mover stop"},
        {"abort", CommonMoverAbort, "In incorrect state 0 to do mover abort"},
        {"continue", CommonMoverContinue, "In incorrect state 0 to do mover continue"},
        {"close", CommonMoverClose, "In incorrect state 0 to do mover close"},
    };
    for (const Case& c : idle) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.op(), 0);
        EXPECT_TRUE(hvtest::Traced(c.refusal));
        EXPECT_EQ(moverState().state, DEVMGR_MOVER_IDLE);
    }
    EXPECT_EQ(CommonMoverRead(0, 10), 0);
    EXPECT_TRUE(hvtest::Traced("In incorrect state 0 to set mover read"));

    // Set before the listen, since a restore's window is worked out from the end of the segment.
    gtTransferContext.llSegmentLastByte = kRecord - 1;
    listen(DEVMGR_MOVER_MODE_RESTORE, 0);
    // The window and record size are taken before the refused calls, to be compared with the
    // values after them.
    NdmpMoverGetStateReplyO before = moverState();
    EXPECT_EQ(CommonMoverStop(), 0) << "stop outside HALTED fails";
    EXPECT_TRUE(hvtest::Traced("In incorrect state 1 to do mover stop"));
    // Neither the window nor the record size can be changed once the mover listens.
    EXPECT_EQ(CommonMoverSetWindow(0, 5), 0);
    EXPECT_EQ(CommonMoverSetRecordSize(512), 0);
    NdmpMoverGetStateReplyO after = moverState();
    EXPECT_EQ(after.state, DEVMGR_MOVER_LISTEN);
    EXPECT_EQ(after.windowLength, before.windowLength);
    EXPECT_EQ(after.recordSize, before.recordSize);
}

/* ---- The same cases on the disk-file drive ---- */

/* the disk-file driver's reads and block moves, counted as the scripted drive counts them */
int32_t countedRead(DevMgrDevFdO* device, uint8_t* buffer, int32_t size) {
    ++gMedia.reads;
    return gtDevDiskFileOps.ReadData(device, buffer, size);
}
int32_t countedPositionBlock(DevMgrDevFdO* device, int32_t blocks) {
    ++gMedia.moves;
    return gtDevDiskFileOps.PositionBlock(device, blocks);
}

/* Sparse, and sized so that with 1 % re-estimates every window is three records: the space
 * left beyond the media reserve is some 360 records. */
constexpr int64_t kDiskMedium = 52428800 + 4 * int64_t(kRecord) + 362 * int64_t(kRecord);

// The same fixture over the disk-file driver and a real medium file. SetUp() swaps the scripted
// drive for it after the base has prepared everything else.
class DiskFileMover : public LocalMover {
protected:
    void SetUp() override {
        LocalMover::SetUp();
        // A skip or a failed assertion in the base returns from the base's function alone; without
        // this check the set-up would go on with an incomplete fixture.
        if (IsSkipped() || HasFatalFailure())
            return;
        int32_t before = ObjCount();
        DevDiskFileRegisterKinds();
        objects_ += ObjCount() - before; /* the kinds stay registered */
        const std::string drive = dir_ + "/drive";
        medium_ = drive + "/medium1";
        ASSERT_EQ(mkdir(drive.c_str(), 0755), 0);
        // truncate gives the file its full length without writing data, and it has to exist before
        // the device is opened.
        ASSERT_EQ(
            hvtest::RunProgram("/usr/bin/truncate", {"-s", std::to_string(kDiskMedium), medium_}).status, 0);
        // The device made by the base is released before its pointer is replaced.
        ObjRelease(&gtDevMgr.device);
        gtDevMgr.device =
            static_cast<DevMgrDevFdO*>(hvtest::ScsiTapeDrive(drive,
                                                             {{"Capacity", "Reestimate Percentage", "1"},
                                                              {"Disk", "Compress Data", "FALSE"},
                                                              {nullptr, "Device Segment Warning", "0"}},
                                                             {}));
        gtDevMgr.device->lType = 6;
        // The table is copied, so the two replacements below leave gtDevDiskFileOps as it is for
        // the wrappers to call.
        gtDevMgr.driver = gtDevDiskFileOps;
        gtDevMgr.driver.ReadData = countedRead;
        gtDevMgr.driver.PositionBlock = countedPositionBlock;
        DevMgrDevFdO* device = gtDevMgr.device;
        // The sequence matters: open, initialise, set the block size, write the label and close
        // its segment. After that the head stands where segment 1 begins, which is the segment
        // that media() looks for.
        ASSERT_EQ(gtDevDiskFileOps.OpenDevice(device, nullptr), DEV_SUCCESS);
        /* labelled, the head after the label where the next segment begins */
        ASSERT_EQ(gtDevDiskFileOps.InitMedia(device, nullptr), DEV_SUCCESS);
        ASSERT_EQ(gtDevDiskFileOps.SetBlockSize(device, kRecord), DEV_SUCCESS);
        std::string label = "LABEL";
        // The label is filled up with zeros to one record, because WriteHeader() is given kRecord
        // as its length and would otherwise be pointed past the end of the string.
        label.resize(size_t(kRecord), '\0');
        ASSERT_EQ(
            gtDevDiskFileOps.WriteHeader(device, reinterpret_cast<const uint8_t*>(label.data()), kRecord),
            DEV_SUCCESS);
        ASSERT_EQ(gtDevDiskFileOps.CloseWriteSegment(device), DEV_SUCCESS);
    }
    void TearDown() override {
        // After a skip or a failed set-up there may be no device or no open context. An open
        // device is closed before the base removes the directory with the medium file.
        if (gtDevMgr.device != nullptr && DevDiskContextOf(gtDevMgr.device) != nullptr)
            gtDevDiskFileOps.CloseDevice(gtDevMgr.device);
        LocalMover::TearDown();
    }
    /* the bytes of segment 1 as the walker finds them in the medium file */
    std::string media() override {
        // The walker reads the file and not the driver, so the segment has to be closed on the
        // medium first.
        EXPECT_EQ(gtDevDiskFileOps.CloseWriteSegment(gtDevMgr.device), DEV_SUCCESS);
        std::vector<std::string> walk = disktest::Walk(medium_);
        std::string segment = disktest::Line(walk, "segment 1 ");
        EXPECT_NE(segment, "") << walk.back();
        EXPECT_EQ(disktest::Line(walk, "segment 2 "), "") << "one segment was written";
        // The expectation above does not end the function, and the searches below need a line to
        // search in.
        if (segment.empty())
            return "";
        // 7 and 8 are the lengths of "length=" and "trailer=", so the number after each is parsed.
        int64_t length = std::stoll(segment.substr(segment.find("length=") + 7));
        // The data end where the trailer begins, so they occupy the bytes from trailer - length up
        // to trailer. This gives the written bytes just because the segment is not compressed.
        int64_t trailer = std::stoll(segment.substr(segment.find("trailer=") + 8));
        EXPECT_EQ(segment.find("compressed=0") != std::string::npos, true) << segment;
        std::string file = hvtest::ReadFile(medium_);
        // A range outside the file gives an empty string, which fails the size check in the case,
        // instead of an exception from substr().
        return trailer - length >= 0 && size_t(trailer) <= file.size()
                   ? file.substr(size_t(trailer - length), size_t(length))
                   : "";
    }
    // Writes the bytes as segment 1 and goes back to its first record. The length has to be a
    // whole number of records, because each pass copies a full one.
    void preload(const std::string& bytes) override {
        DevMgrDevFdO* device = gtDevMgr.device;
        // One buffer serves for all the records; its headroom in front is left as zeros.
        std::vector<uint8_t> block(size_t(kRecord) + DEVMGR_BLOCK_HEADROOM);
        for (size_t at = 0; at < bytes.size(); at += size_t(kRecord)) {
            memcpy(block.data() + DEVMGR_BLOCK_HEADROOM, bytes.data() + at, size_t(kRecord));
            ASSERT_EQ(gtDevDiskFileOps.WriteData(device, block.data(), kRecord), DEV_SUCCESS);
        }
        // The segment is closed before the head is moved back to it, so that the reads find it
        // complete.
        ASSERT_EQ(gtDevDiskFileOps.CloseWriteSegment(device), DEV_SUCCESS);
        ASSERT_EQ(gtDevDiskFileOps.PositionSegment(device, 1), DEV_SUCCESS);
    }
    std::string medium_;
};

TEST_F(LocalMover, BackupPausesAtEveryWindowAndPadsTheLastRecord) {
    backupPausesAtEveryWindowAndPadsTheLastRecord();
}
// The body is the same as for the scripted drive; the fixture alone decides which driver and which
// media() are used. The early-warning test has no such twin, as it needs the scripted eomAt.
TEST_F(DiskFileMover, BackupPausesAtEveryWindowAndPadsTheLastRecord) {
    backupPausesAtEveryWindowAndPadsTheLastRecord();
}
TEST_F(LocalMover, RestoreSendsExactlyTheRequestedBytes) {
    restoreSendsExactlyTheRequestedBytes();
}
TEST_F(DiskFileMover, RestoreSendsExactlyTheRequestedBytes) {
    restoreSendsExactlyTheRequestedBytes();
}
TEST_F(LocalMover, OperationsOutsideTheirStatesChangeNothing) {
    operationsOutsideTheirStatesChangeNothing();
}
TEST_F(DiskFileMover, OperationsOutsideTheirStatesChangeNothing) {
    operationsOutsideTheirStatesChangeNothing();
}

/* ---- The coordination's handlers on messages made here ---- */

class Coordination : public LocalMover {
protected:
    void SetUp() override {
        LocalMover::SetUp();
        // Same machine, but another number than the process's own address, which stands for the
        // plug-in. The handlers have to tell the two apart.
        MsgCreateAddress(&stranger_, MsgGetMachineName(MsgLocalAddress()), 4343);
    }
    void TearDown() override {
        ObjRelease(&stranger_);
        LocalMover::TearDown();
    }
    /* a message of the type from the address, with the body (taken) */
    static MsgMessageO* message(int32_t type, MsgAddressO* from, void* body) {
        MsgMessageO* m = nullptr;
        ObjCreate(&m, MsgMessageO, MSG_MESSAGE_MAGIC, MSG_MESSAGE_FORMAT, MemGetDefaultPoolId());
        m->type = type;
        // The message gets its own reference to the sender, since its release must not take away
        // the caller's. The body is not counted: the message takes over the reference that the
        // caller made.
        ObjIncRefCount(from);
        m->source = from;
        m->body = body;
        return m;
    }
    static void* startBody() {
        auto* s = static_cast<DevMgrNdmpTransferStartO*>(nullptr);
        ObjCreate(&s, DevMgrNdmpTransferStartO, DEVMGR_NDMP_TRANSFER_START_MAGIC,
                  DEVMGR_NDMP_TRANSFER_START_FORMAT, MemGetDefaultPoolId());
        s->addressTypes = DEVMGR_MOVER_TCP_MASK;
        return s;
    }
    // Calls the handler directly, without the message loop, and then releases the message. What a
    // handler wants to keep, such as the start in keptStart, has to outlive this release.
    int32_t run(int32_t (*handler)(MsgMessageO*, void*), MsgMessageO* m) {
        int32_t result = handler(m, nullptr);
        ObjRelease(&m);
        return result;
    }
    MsgAddressO* stranger_ = nullptr;
};

/* an NDMP post as a server or the local mover sends it */
void* pausedPost(int32_t reason, uint64_t seek) {
    NdmpMessageO* m = nullptr;
    ObjCreate(&m, NdmpMessageO, NDMP_MESSAGE_MAGIC, NDMP_MESSAGE_FORMAT, MemGetDefaultPoolId());
    NdmpNotifyMoverPausedPostO* p = nullptr;
    ObjCreate(&p, NdmpNotifyMoverPausedPostO, NDMP_NOTIFY_MOVER_PAUSED_POST_MAGIC,
              NDMP_NOTIFY_MOVER_PAUSED_POST_FORMAT, MemGetDefaultPoolId());
    p->reason = reason;
    p->seekPosition = seek;
    m->body = p;
    return m;
}
void* haltedPost(int32_t reason) {
    NdmpMessageO* m = nullptr;
    ObjCreate(&m, NdmpMessageO, NDMP_MESSAGE_MAGIC, NDMP_MESSAGE_FORMAT, MemGetDefaultPoolId());
    NdmpNotifyMoverHaltedPostO* p = nullptr;
    ObjCreate(&p, NdmpNotifyMoverHaltedPostO, NDMP_NOTIFY_MOVER_HALTED_POST_MAGIC,
              NDMP_NOTIFY_MOVER_HALTED_POST_FORMAT, MemGetDefaultPoolId());
    p->reason = reason;
    m->body = p;
    return m;
}

// The same start meets three fates: -1 in the wrong state, 0 but dropped from a stranger, 0 and
// kept from the plug-in.
TEST_F(Coordination, StartActsOnlyForThePluginInATransfer) {
    gtDevMgr.state = DEVMGR_STATE_OPEN_IDLE;
    EXPECT_EQ(run(DevMgrNdmpTransferStartRequest,
                  message(DEVMGR_NDMP_TRANSFER_START_REQUEST_MSG, gtDevMgr.plugin, startBody())),
              -1);
    EXPECT_TRUE(hvtest::Traced("In wrong state to do 3rd party NDMP tranfer"));
    EXPECT_EQ(gtDevMgrMover.keptStart, nullptr) << "a start in OpenIdle is not answered";

    gtDevMgr.state = DEVMGR_STATE_DATA_TRANSFER;
    // Being dropped and being accepted both return 0, so keptStart has to tell which it was.
    EXPECT_EQ(run(DevMgrNdmpTransferStartRequest,
                  message(DEVMGR_NDMP_TRANSFER_START_REQUEST_MSG, stranger_, startBody())),
              0);
    EXPECT_EQ(gtDevMgrMover.keptStart, nullptr) << "a third process's start is dropped";
    EXPECT_EQ(run(DevMgrNdmpTransferContinueRequest,
                  message(DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST_MSG, stranger_, nullptr)),
              0);
    EXPECT_FALSE(hvtest::TracedContaining("Set Mover Window")) << "nor does its continue move the mover";

    // The same call as the stranger's with just the sender changed, so the sender alone makes the
    // difference. The kept start is released in TearDown().
    EXPECT_EQ(run(DevMgrNdmpTransferStartRequest,
                  message(DEVMGR_NDMP_TRANSFER_START_REQUEST_MSG, gtDevMgr.plugin, startBody())),
              0);
    EXPECT_TRUE(hvtest::Traced("Need to wait for data channel to complete connecting"));
    ASSERT_NE(gtDevMgrMover.keptStart, nullptr) << "the plug-in's start waits for the data channel";
    EXPECT_EQ(moverState().state, DEVMGR_MOVER_IDLE);
}

// Halts and pauses number their reasons separately: 1 is all data sent for a halt but the end of
// media for a pause, and 5 is a media error or the end of the window. Among the halts, an abort of
// our own and the end of the data return 0; the pauses listed here all end the transfer with -1.
TEST_F(Coordination, NotificationsByReason) {
    struct Case {
        const char* name;
        int32_t mode;
        bool paused;
        int32_t reason;
        uint64_t seek;
        // The first two rows differ in this alone: the same halt reason 2 is harmless when the
        // abort was asked for here and ends the transfer when it was not.
        int32_t abortRequested;
        int32_t result;
        bool channelError, mediaError;
        const char* text;
    } cases[] = {
        {"halted, our own abort", DEVMGR_MOVER_MODE_BACKUP, false, 2, 0, 1, 0, false, false,
         "Expected Abort has arrived"},
        {"halted, abort by another", DEVMGR_MOVER_MODE_BACKUP, false, 2, 0, 0, -1, false, false,
         "Mover has halted due to an abort request"},
        {"halted, all data", DEVMGR_MOVER_MODE_BACKUP, false, 1, 0, 0, 0, false, false,
         "Mover has halted as all data has been transferred"},
        {"halted, media error", DEVMGR_MOVER_MODE_BACKUP, false, 5, 0, 0, -1, false, true,
         "Mover has halted due to a media error"},
        {"halted, unknown", DEVMGR_MOVER_MODE_BACKUP, false, 9, 0, 0, -1, true, false,
         "Mover has halted for a unknown reason (9)"},
        {"paused, seek inside the segment", DEVMGR_MOVER_MODE_RESTORE, true, 3, 1000, 0, -1, true, false,
         "Unexpected  Pause Seek to a position in the current segment"},
        {"paused, end of window on a restore", DEVMGR_MOVER_MODE_RESTORE, true, 5, 0, 0, -1, false, false,
         "Unexpected Pause End of Window while reading from media"},
        {"paused, end of media on a restore", DEVMGR_MOVER_MODE_RESTORE, true, 1, 0, 0, -1, true, false,
         "Mover has paused due to reaching end of media"},
        {"paused, no reason", DEVMGR_MOVER_MODE_BACKUP, true, 0, 0, 0, -1, true, false,
         "Mover has paused for no reason"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh context for each row, because the error flags set by one row would stay for the
        // next.
        gtTransferContext = DevMgrTransferContextT{};
        gtTransferContext.lBlockSize = kRecord;
        // The segment covers stream bytes 1000000 to 1999999. The seek position 1000 counts from
        // the stream offset set below, so it means 1001000 and lies inside.
        gtTransferContext.llSegmentOffset = 1000000;
        gtTransferContext.llSegmentLastByte = 1999999;
        gtDevMgrMover.mode = c.mode;
        gtDevMgrMover.llNdmpStreamOffset = 1000000;
        gtDevMgrMover.bMoverAbortRequested = c.abortRequested;
        // Set to 1 so that the check at the end can see the handler clear it.
        gtDevMgrMover.bMoverNotifyPending = 1;
        hvtest::TracedLines().clear();
        void* body = c.paused ? pausedPost(c.reason, c.seek) : haltedPost(c.reason);
        int32_t type = c.paused ? NDMP_NOTIFY_MOVER_PAUSED_POST_MSG : NDMP_NOTIFY_MOVER_HALTED_POST_MSG;
        // These are the device manager's own handlers and not the wrappers, so gSeen takes no part
        // here.
        EXPECT_EQ(run(c.paused ? DevMgrNdmpMoverPausedPost : DevMgrNdmpMoverHaltedPost,
                      message(type, MsgLocalAddress(), body)),
                  c.result);
        EXPECT_TRUE(hvtest::Traced(c.text));
        EXPECT_EQ(gtTransferContext.bChannelError != 0, c.channelError);
        EXPECT_EQ(gtTransferContext.bMediaError != 0, c.mediaError);
        EXPECT_EQ(gtDevMgrMover.bMoverNotifyPending, 0);
    }
}

// The plug-in continues at 9000 while the segment began at 5000. The handler must then not go on
// writing but take the segment's end and leave bOffsetMismatch for the next transfer.
TEST_F(Coordination, ContinueAtAnotherOffsetEndsTheNextSegmentFirst) {
    gtDevMgrMover.mode = DEVMGR_MOVER_MODE_BACKUP;
    gtTransferContext.llSegmentOffset = 5000;
    /* what the plug-in sends after the end of media: continue type 2 elsewhere, its segment end
     * and the end of its data */
    sendContinue(2, 9000);
    MsgSendObjectToSelf(DEVMGR_SEGMENT_END_MSG, nullptr);
    DataNdmpTransferEodO* eod = nullptr;
    ObjCreate(&eod, DataNdmpTransferEodO, DATA_CHANNEL_NDMP_TRANSFER_EOD_MAGIC,
              DATA_CHANNEL_NDMP_TRANSFER_EOD_FORMAT, MemGetDefaultPoolId());
    eod->value = 2;
    MsgSendObjectToSelf(DATA_CHANNEL_NDMP_TRANSFER_EOD_MSG, eod);
    ObjRelease(&eod);

    EXPECT_EQ(run(DevMgrNdmpMoverPausedPost, message(NDMP_NOTIFY_MOVER_PAUSED_POST_MSG, MsgLocalAddress(),
                                                     pausedPost(DEVMGR_PAUSE_EOM, 0))),
              0);
    EXPECT_TRUE(hvtest::Traced("Continue type 2"));
    EXPECT_TRUE(hvtest::Traced("At end of segment"));
    EXPECT_EQ(gtDevMgrMover.bOffsetMismatch, 1) << "the next transfer starts with its segment ended";
    // The mover is idle here, and a continue of an idle mover traces a refusal with these words.
    // Their absence shows that no continue was tried.
    EXPECT_FALSE(hvtest::TracedContaining("to do mover continue")) << "the mover is not continued";
    EXPECT_EQ(gtDevMgrMover.bNdmpInactive, 1) << "media are changed";
    EXPECT_FALSE(gtTransferContext.bStop);
}

int32_t writeWithStopRequest(DevMgrDevFdO* device, uint8_t* buffer, int32_t size) {
    /* the plug-in's stop arrives while the mover executes its write */
    MsgMessageO* stop = nullptr;
    ObjCreate(&stop, MsgMessageO, MSG_MESSAGE_MAGIC, MSG_MESSAGE_FORMAT, MemGetDefaultPoolId());
    stop->type = DEVMGR_NDMP_TRANSFER_STOP_REQUEST_MSG;
    ObjIncRefCount(gtDevMgr.plugin);
    stop->source = gtDevMgr.plugin;
    // Calling the handler from inside the driver's write puts the request in the middle of the
    // mover's command. Its return value is kept for the test to check.
    gMedia.duringWrite.push_back(DevMgrNdmpTransferStopRequest(stop, nullptr));
    ObjRelease(&stop);
    // The write itself goes on as usual, so the deferred request costs no record.
    return mWrite(device, buffer, size);
}

// The stop must not be served in the middle of a write. The handler says that it did not handle
// it, so the message can be offered again, and the second offer after the command is served.
TEST_F(Coordination, StopDuringAMoverCommandIsAnsweredAfterIt) {
    gtDevMgr.ndmpDrive = 1; /* the variant whose driver calls mark the mover active */
    gtDevMgr.driver.WriteData = writeWithStopRequest;
    gtDevMgr.ndmpTransferActive = 1;
    // Exactly one record, so there is one write and one entry in duringWrite.
    hvtest::WriteFile(dir_ + "/source", pattern(size_t(kRecord), 5));
    int32_t port = listen(DEVMGR_MOVER_MODE_BACKUP, 0);
    int pid = hvtest::StartProgram(
        "socat", {"-u", "OPEN:" + dir_ + "/source", "TCP:127.0.0.1:" + std::to_string(port)});
    // Once the mover has halted the write is over, which the second offer below needs.
    ASSERT_TRUE(serve([] { return !gSeen.halts.empty(); }));
    hvtest::WaitExit(pid, 10s);
    EXPECT_EQ(gMedia.duringWrite, (std::vector<int32_t>{eMsgWaitResultNotHandled}));
    EXPECT_TRUE(hvtest::Traced(
        "Defer 'DEVMGR_NDMP_TRANSFER_STOP_REQUEST_MSG' until mover has completed its command"));
    EXPECT_FALSE(hvtest::TracedContaining("Process NDMP Transfer Stop Message (BEGIN)"));

    /* offered again after the command, it is served and answered */
    MsgMessageO* stop = message(DEVMGR_NDMP_TRANSFER_STOP_REQUEST_MSG, gtDevMgr.plugin, nullptr);
    EXPECT_EQ(run(DevMgrNdmpTransferStopRequest, stop), 0);
    EXPECT_TRUE(hvtest::TracedContaining("Process NDMP Transfer Stop Message (BEGIN)"));
    // The one record that the interrupted write stored is counted in full.
    EXPECT_TRUE(hvtest::TracedContaining("gtTransferContext.llSegmentDataWritten = 65536"));
    // A global that the fixture does not reset, so it is set back here for the tests that follow.
    gtDevMgr.ndmpDrive = 0;
}

} // namespace

namespace {

// The target block is the distance from the segment's start in whole blocks. For 1000000 + 3 *
// 65536 + 10 it is 196618 / 65536 = 3, the 10 bytes being left over. From block 5 this takes a
// single move back by two; a head already in place is not moved at all.
TEST_F(LocalMover, MoveToRestoreStart) {
    struct Case {
        const char* name;
        int32_t head;
        int64_t streamOffset; /* of the restore; the segment starts at 1000000 */
        int32_t positionError;
        int32_t status, block, moves;
    } cases[] = {
        {"at the segment start", 0, 1000000, 0, 0, 0, 0},
        {"back to the segment start", 5, 1000000, 0, 0, 0, 1},
        {"three blocks into the segment", 5, 1000000 + 3 * kRecord + 10, 0, 0, 3, 1},
        {"a position error is generated", 5, 1000000, 1, DEV_FAILED, -1, 0},
        {"a restore from before the segment starts at its first block", 0, 900000, 0, 0, 0, 0},
    };
    gtTransferContext.llSegmentOffset = 1000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gMedia.block = c.head;
        gMedia.moves = 0;
        // The generated error comes before the driver is called: the row expects no move and the
        // block left at -1.
        gtDevMgr.generatePositionError = c.positionError;
        gtDevMgrMover.llNdmpStreamOffset = c.streamOffset;
        // Starts at -1, which is no block number, so a block that was not filled in can be told
        // from block 0.
        int32_t block = -1;
        EXPECT_EQ(DevMgrMoveToRestoreStart(&block), c.status);
        EXPECT_EQ(block, c.block);
        EXPECT_EQ(gMedia.moves, c.moves);
    }
    // The last row already sets it to 0; this keeps later tests clear of it should the order of
    // the rows change.
    gtDevMgr.generatePositionError = 0;
}

} // namespace
