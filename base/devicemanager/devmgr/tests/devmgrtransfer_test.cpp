// A transfer's assignment, estimates and completion in process, over a scripted driver table:
// the answers of DEVMGR_DATA_TRANSFER_MSG (refused before the wait, or answered and then
// waiting for the plug-in), the block size, the re-estimate threshold and the infinite
// estimate, the blocked-time buckets, and the completion record's flags and space left.
// Answers are read from the "Manager Msg" trace of each reply (no media manager listens).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/datachannel.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/trace.h"
#include "coretest.h"
#include "devmgr.h"
#include "devmgrclient.h"
#include "messages/msgtypes.h"
#include "plugin/backstream.h"
#include "scripteddriver.h"

namespace {

// The scripted driver's answers and its record of calls. The s... functions below take results and
// sizes from gScript and append to it what they were asked to do. Assigning Script{} brings back
// these defaults and empties the records, so calls made for one case cannot satisfy the checks of
// the next.
struct Script {
    int32_t headerResult = DEV_BLANK_MEDIA;
    int32_t writeProtected = 0;
    int32_t spaceResult = DEV_SUCCESS;
    int64_t space = 1000000;
    int64_t reserve = 0;
    int64_t warning = 0;
    int64_t discard = -1; /* no threshold */
    int32_t blockSize = -1;
    // Sizes in call order, so that a test sees a temporary size as well as the one set after it.
    std::vector<int32_t> blockSizes;
    int32_t writeResult = DEV_SUCCESS;
    std::vector<int32_t> writes;
    int closes = 0;
};
Script gScript;

int32_t sPosition(DevMgrDevFdO*, int32_t) {
    return DEV_SUCCESS;
}
// The fixed segment number 2 is the value that the completion test expects in info->third.
int32_t sGetPosition(DevMgrDevFdO*, int32_t* segment, int32_t* block) {
    *segment = 2;
    *block = 0;
    return DEV_SUCCESS;
}
// The byte count is filled in even when spaceResult is a failure. A caller has to go by the
// result: in the fallback test the count still says 1000 while the expected space comes from the
// media length.
int32_t sSpace(DevMgrDevFdO*, int64_t* bytes) {
    *bytes = gScript.space;
    return gScript.spaceResult;
}
int32_t sReserve(DevMgrDevFdO*, int64_t* bytes) {
    *bytes = gScript.reserve;
    return DEV_SUCCESS;
}
int32_t sWarning(DevMgrDevFdO*, int64_t* bytes) {
    *bytes = gScript.warning;
    return DEV_SUCCESS;
}
// A negative threshold is answered with DEV_FAILED, which stands for a drive without one. The
// completion record then shows the plain space left.
int32_t sDiscard(DevMgrDevFdO*, int64_t* bytes) {
    *bytes = gScript.discard;
    return gScript.discard < 0 ? DEV_FAILED : DEV_SUCCESS;
}
int32_t sReadHeader(DevMgrDevFdO*, uint8_t*, int32_t, int32_t* length) {
    *length = 0;
    return gScript.headerResult;
}
int32_t sWriteProtected(DevMgrDevFdO*, int32_t* on) {
    *on = gScript.writeProtected;
    return DEV_SUCCESS;
}
// The size is recorded but not applied; sGetBlockSize() goes on answering 4096.
int32_t sSetBlockSize(DevMgrDevFdO*, int32_t size) {
    gScript.blockSizes.push_back(size);
    return DEV_SUCCESS;
}
// A write is recorded before its result is chosen, so failing writes count too and an empty list
// proves that the driver was not called.
int32_t sWrite(DevMgrDevFdO*, uint8_t*, int32_t size) {
    gScript.writes.push_back(size);
    return gScript.writeResult;
}
int32_t sCloseSegment(DevMgrDevFdO*) {
    ++gScript.closes;
    return DEV_SUCCESS;
}
// 4096 differs from the sizes that the requests and the device option use, so a 4096 in blockSizes
// can be told to be the old size put back.
int32_t sGetBlockSize(DevMgrDevFdO*, int32_t* size) {
    *size = 4096;
    return DEV_SUCCESS;
}

class Transfer : public hvtest::ScriptedDriverTest {
protected:
    void SetUp() override {
        hvtest::ScriptedDriverTest::SetUp();
        // The script is a global and would otherwise carry the last test's answers into this one.
        gScript = Script{};
        // Value initialisation leaves the functions not named below null. The fallback test
        // depends on this for GetPhysicalDataWritten.
        DevDriverOps ops{};
        ops.name = "Scripted";
        ops.PositionSegment = sPosition;
        ops.GetPosition = sGetPosition;
        ops.GetSpaceLeft = sSpace;
        ops.GetMediaReserve = sReserve;
        ops.GetSegmentWarning = sWarning;
        ops.GetMediaDiscardThreshold = sDiscard;
        ops.ReadHeader = sReadHeader;
        ops.IsWriteProtected = sWriteProtected;
        ops.SetBlockSize = sSetBlockSize;
        ops.GetBlockSize = sGetBlockSize;
        ops.WriteData = sWrite;
        ops.CloseWriteSegment = sCloseSegment;
        // OPEN_IDLE is the state in which an assignment is taken; the busy case sets another one
        // itself.
        install(ops, DEVMGR_STATE_OPEN_IDLE);
        // The blocked-time counters are global as well and would add up over the tests.
        DevMgrBlockedReset();
        DevMgrRegisterKinds();
        // Handlers belong to the process and not to the fixture, so whichever test runs first
        // registers them and the others find them in place.
        static bool registered = false;
        if (!registered) {
            registered = true;
            MsgWaitAddHandler(DEVMGR_DATA_CONNECTION_CLOSE_MSG, DevMgrConnectionClose, nullptr);
            /* no process manager here: the death watch's send is lost, and that is no reason to end */
            MsgWaitAddHandler(MSG_LOST_SEND_QUEUE_MSG, DevMgrIgnoreHandler, nullptr);
            objects_ = ObjCount(); /* the registrations live as long as the process */
        }
    }
    /* a request for segment 3 from this process, as the plug-in */
    static DevMgrDataTransferO* request(int32_t blockSize, int32_t checkEnd) {
        DevMgrDataTransferO* r = nullptr;
        ObjCreate(&r, DevMgrDataTransferO, DEVMGR_DATA_TRANSFER_MAGIC, DEVMGR_DATA_TRANSFER_FORMAT,
                  MemGetDefaultPoolId());
        r->segmentLength = 500000;
        r->streamOffset = 1000000;
        r->blockSize = blockSize;
        r->segmentNumber = 3;
        r->checkLogicalEnd = checkEnd;
        // The request holds this address as its own reference. The refusal test releases it
        // through the same field to get a request without a plug-in.
        MsgCreateAddress(&r->plugin, MsgGetMachineName(MsgLocalAddress()), 4242);
        return r;
    }
    /* runs an assignment; one that is to wait has its wait ended by a plug-in's close
     * already queued (a refused one would leave it queued and is not given one) */
    static void assign(DevMgrDataTransferO* r, bool waits) {
        // The close has to be in the queue before the call, because DevMgrProcessDataTransfer()
        // does the waiting itself and this thread can send nothing until it returns.
        if (waits)
            MsgSendObjectToSelf(DEVMGR_DATA_CONNECTION_CLOSE_MSG, nullptr);
        DevMgrProcessDataTransfer(r);
        // The request passed in is used up here: callers write assign(request(...)) and keep no
        // reference.
        ObjRelease(&r);
        MsgPacketO* left = nullptr; /* the lost-send notice of the death watch's cancel */
        // The queue is emptied so that a leftover cannot end the wait of the next case. A pop that
        // does not return 1 ends the loop too.
        while (MsgReceiveCount() > 0 && MsgReceivePopPacket(&left) == 1)
            ObjRelease(&left);
    }
};

// Each row is one assignment against a fresh script. The header result counts when checkEnd is 1;
// the write-protected row has checkEnd 0 and data at the start and is still not refused with 276.
// Write protection (279) and a full medium (285) are reported but the assignment still waits, and
// with both present, as in the last row, the answer is 285.
TEST_F(Transfer, AssignmentAnswers) {
    struct Case {
        const char* name;
        int32_t checkEnd, header, protect;
        int64_t space;
        int32_t state; /* of the process */
        const char* answer;
        // Serves as input and as expectation: it decides whether assign() queues a close, and
        // whether the trace must show the wait.
        bool waited;
    } cases[] = {
        {"data at the segment start", 1, DEV_SUCCESS, 0, 1000000, DEVMGR_STATE_OPEN_IDLE,
         "2579 status=276 text='Not at logical end of media'", false},
        {"end of data at the start", 1, DEV_END_OF_DATA, 0, 1000000, DEVMGR_STATE_OPEN_IDLE,
         "2579 status=276 text='Not at logical end of media'", false},
        {"read error at the start", 1, DEV_FAILED, 0, 1000000, DEVMGR_STATE_OPEN_IDLE,
         "2579 status=257 text='Error checking LEOM'", false},
        {"busy", 0, DEV_BLANK_MEDIA, 0, 1000000, DEVMGR_STATE_IDLE, "2579 status=257 text='Device is busy'",
         false},
        {"blank at the start", 1, DEV_BLANK_MEDIA, 0, 1000000, DEVMGR_STATE_OPEN_IDLE,
         "2579 status=0 text=''", true},
        {"write protected", 0, DEV_SUCCESS, 1, 1000000, DEVMGR_STATE_OPEN_IDLE, "2579 status=279 text=''",
         true},
        {"full", 0, DEV_SUCCESS, 1, 0, DEVMGR_STATE_OPEN_IDLE, "2579 status=285 text=''", true},
    };
    drive({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gScript = Script{};
        gScript.headerResult = c.header;
        gScript.writeProtected = c.protect;
        gScript.space = c.space;
        gtDevMgr.state = c.state;
        // answers() reads the collected trace, so the lines of the previous case have to go first.
        hvtest::TracedLines().clear();
        assign(request(65536, c.checkEnd), c.waited);
        // The whole list is compared, so a second reply would fail the case as well as a wrong
        // one.
        EXPECT_EQ(answers(), (std::vector<std::string>{c.answer}));
        EXPECT_EQ(hvtest::TracedContaining("Ready to do data transfer"), c.waited);
        EXPECT_EQ(
            hvtest::TracedContaining("Got DEVMGR_DATA_CONNECTION_CLOSE_MSG in state 'DataTransferPending'"),
            c.waited);
        EXPECT_EQ(gtDevMgr.state, c.state) << "the state is back where it was";
        EXPECT_EQ(gtDevMgr.plugin, nullptr);
        if (c.checkEnd) { /* the logical-end check reads with block size 0 and restores the old one */
            // The size is asserted first because the range below would run past the end of a
            // shorter vector. Only the first two entries are compared, since an accepted request
            // sets its own block size after the check.
            ASSERT_GE(gScript.blockSizes.size(), 2u);
            EXPECT_EQ(std::vector<int32_t>(gScript.blockSizes.begin(), gScript.blockSizes.begin() + 2),
                      (std::vector<int32_t>{0, 4096}));
        }
    }
}

TEST_F(Transfer, RefusedRequestsAreAnsweredWithoutTouchingTheDrive) {
    drive({});
    // A valid object of another kind: the request has to be refused by its kind before a field of
    // it is read.
    ObjStringO* wrong = ObjStringNew("not a request");
    DevMgrProcessDataTransfer(wrong);
    ObjRelease(&wrong);
    // Block size 0 is allowed, so the absent plug-in is the one thing wrong with this request and
    // the answer is 281 and not 257.
    DevMgrDataTransferO* noPlugin = request(0, 0);
    ObjRelease(&noPlugin->plugin);
    DevMgrProcessDataTransfer(noPlugin);
    ObjRelease(&noPlugin);
    // Zero asks for the device's size, but a negative size is refused with the same answer as a
    // wrong object.
    assign(request(-5, 0), false);
    EXPECT_EQ(answers(), (std::vector<std::string>{"2579 status=257 text='Invalid data request object'",
                                                   "2579 status=281 text='Unable to contact plugin'",
                                                   "2579 status=257 text='Invalid data request object'"}));
    EXPECT_TRUE(gScript.blockSizes.empty());
    EXPECT_EQ(gtDevMgr.state, DEVMGR_STATE_OPEN_IDLE);
}

// A request with size 0 gets the drive's Block Size option, here 262144, or 32768 when the drive
// has no such option.
TEST_F(Transfer, BlockSizeZeroTakesTheDeviceOption) {
    struct Case {
        const char* option;
        int32_t expected;
    } cases[] = {{nullptr, 32768}, {"262144", 262144}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Without an option the drive gets no entry at all, rather than an entry with a null
        // string.
        if (c.option != nullptr)
            drive({{"Device", "Block Size", c.option}});
        else
            drive({});
        gScript = Script{};
        assign(request(0, 0), true);
        // back() on an empty vector is undefined, so the test has to stop here if no size was set.
        ASSERT_FALSE(gScript.blockSizes.empty());
        // The last size set is the one left in force for the transfer.
        EXPECT_EQ(gScript.blockSizes.back(), c.expected);
        EXPECT_TRUE(hvtest::Traced("Use the default device block size of " + std::to_string(c.expected)));
    }
}

TEST_F(Transfer, ReestimateRoundsToWholeBlocksAndSetsTheThreshold) {
    drive({});
    gScript.space = 100000;
    // The calculation reads the block size and the bytes already written from the context, so both
    // are set before the call.
    gtTransferContext.lBlockSize = 32768;
    gtTransferContext.llSegmentDataWritten = 40000;
    int64_t left = DevMgrEndOfSegmentCalc(0);
    // The estimate counts from the start of the segment: 131072 is four blocks of 32768. The
    // return value leaves out the 40000 bytes already written and is 91072.
    EXPECT_EQ(gtTransferContext.llSpaceLeftEstimate, 131072);
    EXPECT_EQ(left, 131072 - 40000);
    /* remaining 91072 -> 65536 in whole blocks; 75 % of it is 49152; threshold 89152 -> 65536 */
    EXPECT_EQ(gtTransferContext.llReestimateThreshold, 65536);
    EXPECT_EQ(gtTransferContext.bNoMoreEstimates, 0);

    gScript.warning = 1 << 20; /* a step below the warning size ends the estimates */
    // The warning size is 1048576, so a step taken within 90000 bytes has to be below it.
    gScript.space = 90000;
    DevMgrEndOfSegmentCalc(0);
    EXPECT_EQ(gtTransferContext.bNoMoreEstimates, 1);
    EXPECT_TRUE(
        hvtest::Traced("Getting too close to the end of the segment to do re-estimates - Dont Reestimate"));

    // The new context clears the bNoMoreEstimates set above; the check at the end then shows that
    // zero space alone sets it.
    gtTransferContext = DevMgrTransferContextT{};
    gtTransferContext.lBlockSize = 32768;
    gScript.space = 0;
    EXPECT_EQ(DevMgrEndOfSegmentCalc(0), 0);
    EXPECT_EQ(gtTransferContext.bNoMoreEstimates, 1);
}

// The space is the driver's figure less the media reserve, here 1000 - 300 = 700, and stops at 0.
// When the driver fails, the media length is used: whole with a second argument of 1, less the
// data written with 0, that is 9000 - 2000 = 7000.
TEST_F(Transfer, SpaceLeftFallsBackOnTheMediaLength) {
    drive({});
    gScript.space = 1000;
    gScript.reserve = 300;
    int64_t space = -1;
    EXPECT_EQ(DevMgrGetSpaceLeft(&space, 0), 1);
    EXPECT_EQ(space, 700);
    gScript.reserve = 5000;
    DevMgrGetSpaceLeft(&space, 0);
    EXPECT_EQ(space, 0) << "never negative";
    gScript.spaceResult = DEV_FAILED; /* no GetPhysicalDataWritten either */
    gtTransferContext.llMediaLength = 9000;
    gtTransferContext.llTotalDataWritten = 2000;
    DevMgrGetSpaceLeft(&space, 1);
    EXPECT_EQ(space, 9000);
    DevMgrGetSpaceLeft(&space, 0);
    EXPECT_EQ(space, 7000);
    // The end of media outranks the media length: the same call gave 9000 above.
    gtTransferContext.bAtEndOfMedia = 1;
    DevMgrGetSpaceLeft(&space, 1);
    EXPECT_EQ(space, 0);
}

// Bucket 0 takes 0 ms and bucket n takes 2^(n-1) up to 2^n - 1 ms. So 3 falls in bucket 2 (2 to
// 3), 4 in bucket 3 (4 to 7), and bucket 15 ends at 32767. From 32768 on a time is counted in
// overRange, though still in the transfer count and the total.
TEST_F(Transfer, BlockedTimesLandInTheirBuckets) {
    struct Case {
        int32_t ms;
        int32_t bucket; /* -1: over range */
    } cases[] = {{0, 0}, {1, 1}, {3, 2}, {4, 3}, {16384, 15}, {32767, 15}, {32768, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        DevMgrBlockedReset();
        DevMgrBlockedAdd(c.ms);
        EXPECT_EQ(gtDevMgrBlocked.transfers, 1);
        EXPECT_EQ(gtDevMgrBlocked.blockedTotal, c.ms);
        // All sixteen are looked at, so a time counted in two buckets is noticed.
        for (int32_t b = 0; b < 16; ++b)
            EXPECT_EQ(gtDevMgrBlocked.buckets[b], b == c.bucket ? 1 : 0) << "bucket " << b;
        EXPECT_EQ(gtDevMgrBlocked.overRange, c.bucket == -1 ? 1 : 0);
    }
    DevMgrBlockedReset();
    DevMgrBlockedStart(); /* statistics off: nothing is counted */
    DevMgrBlockedStop();
    EXPECT_EQ(gtDevMgrBlocked.transfers, 0);
}

TEST_F(Transfer, CompletionRecordFlagsAndSpaceLeft) {
    drive({});
    // The two counts differ so that the record shows which one it took: 777 for a write, 555 for a
    // read.
    gtTransferContext.llTotalDataWritten = 777;
    gtTransferContext.llTotalDataRead = 555;
    // The order matters. The errors stop the transfer first, so the abort that follows leaves
    // neither its flag nor its trace line.
    DevMgrMediaError();
    DevMgrChannelError();
    DevMgrTransferAborted(); /* does nothing once stopped */
    DevMgrDataTransferCompleteO* info = nullptr;
    ASSERT_EQ(DevMgrGenerateTransferInfo(&info, DEVMGR_XFER_WRITE), 1);
    EXPECT_EQ(info->flag1, 1) << "hardware error";
    EXPECT_EQ(info->flag2, 0) << "not aborted";
    EXPECT_EQ(info->bytes, 777);
    EXPECT_EQ(info->third, 2);
    EXPECT_EQ(info->first, 1000000);
    ObjRelease(&info);
    EXPECT_TRUE(hvtest::TracedContaining(": had media error"));
    EXPECT_TRUE(hvtest::TracedContaining(": had channel error"));
    EXPECT_FALSE(hvtest::TracedContaining(": had transfer aborted"));

    gtTransferContext = DevMgrTransferContextT{};
    gtTransferContext.llTotalDataRead = 555;
    // On a fresh context, which is not stopped, the same call does set the abort flag.
    DevMgrTransferAborted();
    // The script still reports 1000000 bytes left. That is below the threshold of 2000000, so the
    // record gives the space as 0.
    gScript.discard = 2000000; /* above the space left */
    ASSERT_EQ(DevMgrGenerateTransferInfo(&info, DEVMGR_XFER_READ), 1);
    EXPECT_EQ(info->flag1, 0);
    EXPECT_EQ(info->flag2, 1);
    EXPECT_EQ(info->first, 0);
    EXPECT_EQ(info->bytes, 555);
    ObjRelease(&info);
}

// An unstopped transfer ends with status 0 and returns 0; a stopped one returns -1 with 257, or
// with 273 when a filemark is due as well.
TEST_F(Transfer, TheEndReportsOnceWithTheStatusOfTheMarkers) {
    struct Case {
        const char* name;
        bool stop, resetFilemark, statistics;
        int32_t result;
        const char* answer;
    } cases[] = {
        {"clean", false, false, false, 0, "2556 status=0 text=''"},
        {"clean with statistics", false, false, true, 0, "2556 status=0 text=''"},
        {"stopped", true, false, false, -1, "2556 status=257 text=''"},
        {"filemark due", true, true, false, -1, "2556 status=273 text=''"},
    };
    drive({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gtTransferContext = DevMgrTransferContextT{};
        DevMgrBlockedReset();
        // Set after the reset, so that the row's value holds whatever the reset does to the
        // structure.
        gtDevMgrBlocked.gbGetStatistics = c.statistics;
        // Each row gets one blocked time, so that the switch alone decides whether the statistics
        // are traced.
        DevMgrBlockedAdd(5);
        if (c.stop)
            DevMgrTransferAborted();
        gtTransferContext.bResetFilemark = c.resetFilemark;
        hvtest::TracedLines().clear();
        EXPECT_EQ(DevMgrEndTransfer(DEVMGR_XFER_WRITE), c.result);
        EXPECT_EQ(answers(), (std::vector<std::string>{c.answer}));
        // A stopped transfer is reported but not marked finished.
        EXPECT_EQ(gtTransferContext.bTransferFinished, c.stop ? 0 : 1);
        EXPECT_EQ(hvtest::TracedContaining("Device transfer statistics"), c.statistics);
    }
}

TEST_F(Transfer, WritingOneBufferAndClosingTheSegment) {
    drive({});
    // A reference to the global: the assignments of a fresh context to t further down reset what
    // the device manager itself uses.
    DevMgrTransferContextT& t = gtTransferContext;
    t.lBlockSize = 32768;
    // Two blocks of 32768 make the buffer of 65536, so one write adds 2 to lBlocksInSegment.
    t.lTransferMultiplier = 2;
    t.lBufferSize = 65536;
    t.llSpaceLeftEstimate = 5000000;
    // The data begin after the headroom, so the array has to be larger than lBufferSize by that
    // much.
    uint8_t buffer[DEVMGR_BLOCK_HEADROOM + 65536] = {};

    EXPECT_EQ(DevMgrWriteDataOut(buffer), DEV_SUCCESS);
    EXPECT_EQ(gScript.writes, (std::vector<int32_t>{65536})) << "always the whole buffer";
    EXPECT_EQ(t.lBlocksInSegment, 2);

    /* early warning without a shared-memory channel: the plug-in hears that nothing is left */
    gScript.writeResult = DEV_EOM_WARNING;
    t.llSegmentDataWritten = 65536;
    EXPECT_EQ(DevMgrWriteDataOut(buffer), DEV_EOM_WARNING);
    EXPECT_EQ(t.llSpaceLeftEstimate, 0);
    EXPECT_EQ(t.bWaitForSync, 0);
    EXPECT_TRUE(hvtest::TracedContaining("Space estimate: segment remaining 0"));
    hvtest::TracedLines().clear();
    t.bGotLastBlock = 1; /* on the segment's last block nothing is sent */
    DevMgrWriteDataOut(buffer);
    EXPECT_FALSE(hvtest::TracedContaining("Space estimate"));
    EXPECT_EQ(t.bStop, 0) << "an early warning is no error";

    // Unlike the early warning, an end of data on a write counts as a media error and stops the
    // transfer.
    gScript.writeResult = DEV_END_OF_DATA;
    DevMgrWriteDataOut(buffer);
    EXPECT_EQ(t.bStop, 1);
    EXPECT_EQ(t.bMediaError, 1);

    /* a requested write error never reaches the driver */
    t = DevMgrTransferContextT{};
    t.lBufferSize = 65536;
    gScript.writes.clear();
    // This flag is global and outside the context, so a fresh context does not clear it; it is set
    // back by hand below.
    gtDevMgr.generateWriteError = 1;
    EXPECT_EQ(DevMgrWriteDataOut(buffer), DEV_FAILED);
    EXPECT_TRUE(gScript.writes.empty());
    EXPECT_EQ(t.bMediaError, 1);
    gtDevMgr.generateWriteError = 0;

    /* an empty segment is not closed on the media; one with data is */
    t = DevMgrTransferContextT{};
    DevMgrCloseWriteDataOut();
    EXPECT_EQ(gScript.closes, 0);
    // Bytes and blocks are both set to describe a segment with data. The close then takes the
    // block count back to 0.
    t.llSegmentDataWritten = 100;
    t.lBlocksInSegment = 2;
    DevMgrCloseWriteDataOut();
    EXPECT_EQ(gScript.closes, 1);
    EXPECT_EQ(t.lBlocksInSegment, 0);
}

} // namespace
