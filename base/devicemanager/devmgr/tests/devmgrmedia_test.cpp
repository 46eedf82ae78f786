// The media request handlers in process, over a scripted driver table: the open's three
// tries and its serial check, init on WORM media, the position rules of the end-of-media
// flag, the header buffer size, the length of media that cannot be read, headers refused
// during a transfer, and the log-page options. Replies are read from the "Manager Msg"
// trace of each answer (no media manager listens here).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/trace.h"
#include "coretest.h"
#include "devmgr.h"
#include "devmgrclient.h"
#include "scripteddriver.h"

namespace {

// The two-way channel between a test and the fake driver below: a test sets the results to be
// returned, and the driver functions count their calls in the lower fields. The defaults describe
// a drive where each call succeeds at once and no serial number is reported.
struct Script {
    int openFailures = 0;
    std::string reportedSerial;
    int32_t mediaKind = 0; /* 0: no IsWorm */
    int32_t positionResult = DEV_SUCCESS;
    int32_t currentSegment = 0;
    int32_t lengthResult = DEV_SUCCESS;
    int opens = 0, closes = 0, inits = 0, headers = 0, writes = 0;
    int32_t headerBuffer = 0;
};
// Global because the driver functions are plain function pointers that receive no pointer to the
// test. The fixture resets it for each test, so counts start at 0.
Script gScript;

// The call is counted before the comparison, so openFailures = 2 fails calls 1 and 2 and lets call
// 3 succeed. The serial number is handed over only by an open that succeeds.
int32_t sOpen(DevMgrDevFdO*, ListO* identification) {
    ++gScript.opens;
    if (gScript.opens <= gScript.openFailures)
        return DEV_OPEN_FAILED;
    if (identification != nullptr && !gScript.reportedSerial.empty()) {
        ListO* rows = hvtest::DriveOptions({{"Device", "Serial Number", gScript.reportedSerial.c_str()}});
        ListAppend(identification, rows);
        ObjRelease(&rows);
    }
    return DEV_SUCCESS;
}
int32_t sClose(DevMgrDevFdO*) {
    ++gScript.closes;
    return DEV_SUCCESS;
}
int32_t sInit(DevMgrDevFdO*, void*) {
    ++gScript.inits;
    return DEV_SUCCESS;
}
int32_t sIsWorm(DevMgrDevFdO*) {
    return gScript.mediaKind;
}
// Returns the scripted result without looking at the target or moving currentSegment, so a test
// that needs a certain current position has to set it itself.
int32_t sPosition(DevMgrDevFdO*, int32_t) {
    return gScript.positionResult;
}
int32_t sGetPosition(DevMgrDevFdO*, int32_t* segment, int32_t* block) {
    if (segment != nullptr)
        *segment = gScript.currentSegment;
    if (block != nullptr)
        *block = 0;
    return DEV_SUCCESS;
}
int32_t sSpace(DevMgrDevFdO*, int64_t* bytes) {
    *bytes = 1000;
    return DEV_SUCCESS;
}
// The length is filled in even when the scripted result is a failure. A handler that ignored the
// result would therefore compute with 5000, which the unknown-length test would notice.
int32_t sLength(DevMgrDevFdO*, int64_t* bytes) {
    *bytes = 5000;
    return gScript.lengthResult;
}
int32_t sReserve(DevMgrDevFdO*, int64_t* bytes) {
    *bytes = 100;
    return DEV_SUCCESS;
}
// Keeps the size of the buffer the handler offers, which is what the buffer test checks, and
// reports that whole size as read. The bytes themselves are left untouched.
int32_t sReadHeader(DevMgrDevFdO*, uint8_t*, int32_t size, int32_t* length) {
    ++gScript.headers;
    gScript.headerBuffer = size;
    *length = size;
    return DEV_SUCCESS;
}
int32_t sWriteHeader(DevMgrDevFdO*, const uint8_t*, int32_t) {
    ++gScript.writes;
    return DEV_SUCCESS;
}
int32_t sOk(DevMgrDevFdO*) {
    return DEV_SUCCESS;
}
int32_t sSetBlockSize(DevMgrDevFdO*, int32_t) {
    return DEV_SUCCESS;
}

class MediaHandlers : public hvtest::ScriptedDriverTest {
protected:
    // Installs the table in the idle state. IsWorm stays null because ops is zero-initialised; the
    // WORM test adds it by itself, so the other tests run with a driver that cannot tell the media
    // kind.
    void SetUp() override {
        hvtest::ScriptedDriverTest::SetUp();
        gScript = Script{};
        DevDriverOps ops{};
        ops.name = "Scripted";
        ops.OpenDevice = sOpen;
        ops.CloseDevice = sClose;
        ops.InitMedia = sInit;
        ops.PositionSegment = sPosition;
        ops.GetPosition = sGetPosition;
        ops.GetSpaceLeft = sSpace;
        ops.GetLengthOfMedia = sLength;
        ops.GetMediaReserve = sReserve;
        ops.ReadHeader = sReadHeader;
        ops.WriteHeader = sWriteHeader;
        ops.CloseWriteSegment = sOk;
        ops.SetBlockSize = sSetBlockSize;
        install(ops, DEVMGR_STATE_IDLE);
    }
};

// Two failures before the success mean two pauses of two seconds, about 4000 ms in all; the bound
// of 3900 leaves a little room for timer rounding. The single answer shows that failed tries are
// not reported one by one.
TEST_F(MediaHandlers, OpenTriesThreeTimesTwoSecondsApart) {
    drive({});
    gScript.openFailures = 2;
    auto start = std::chrono::steady_clock::now();
    DevMgrProcessOpen(nullptr);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(gScript.opens, 3);
    EXPECT_GE(took, std::chrono::milliseconds(3900));
    EXPECT_EQ(answers(), (std::vector<std::string>{"2552 status=0 text=''"}));
    EXPECT_EQ(gtDevMgr.state, DEVMGR_STATE_OPEN_IDLE);
}

// Only a check that is switched on, with a configured number that differs from the reported one,
// refuses the drive. That case also closes the device once, since the driver's open had already
// succeeded. Without a configured number there is nothing to compare, and with "false" a mismatch
// is ignored.
TEST_F(MediaHandlers, SerialNumberCheck) {
    struct Case {
        const char* check;
        const char* configured;
        const char* reported;
        const char* answer;
        int closes;
    } cases[] = {
        {"true", "SER-1", "SER-2", "2552 status=290 text='Failed to open'", 1},
        {"true", "SER-1", "SER-1", "2552 status=0 text=''", 0},
        {"true", nullptr, "SER-2", "2552 status=0 text=''", 0},
        {"false", "SER-1", "SER-2", "2552 status=0 text=''", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.check) + " " + (c.configured != nullptr ? c.configured : "-"));
        std::vector<std::array<const char*, 3>> options = {{"Scsi Tape", "Check Serial Number", c.check}};
        if (c.configured != nullptr)
            options.push_back({"Device", "Serial Number", c.configured});
        drive(options);
        gScript = Script{};
        gScript.reportedSerial = c.reported;
        // An open that succeeds leaves the state at open idle, so each case has to go back to
        // idle. The traced lines are cleared as well, because answers() would otherwise still hold
        // the reply of the case before.
        gtDevMgr.state = DEVMGR_STATE_IDLE;
        hvtest::TracedLines().clear();
        DevMgrProcessOpen(nullptr);
        EXPECT_EQ(answers(), (std::vector<std::string>{c.answer}));
        EXPECT_EQ(gScript.opens, 1) << "the serial check is never retried";
        EXPECT_EQ(gScript.closes, c.closes);
    }
}

// Three calls, one driver init: WORM tape gives 286, ordinary tape goes through, and a running
// transfer gives 257. The media kind is still ordinary tape in the third call, so that refusal can
// come only from the state.
TEST_F(MediaHandlers, InitRefusesWormMediaWithoutCallingTheDriver) {
    drive({});
    gtDevMgr.driver.IsWorm = sIsWorm;
    gScript.mediaKind = DEV_MEDIA_KIND_WORM_TAPE;
    DevMgrProcessInit(nullptr);
    gScript.mediaKind = DEV_MEDIA_KIND_TAPE;
    DevMgrProcessInit(nullptr);
    gtDevMgr.state = DEVMGR_STATE_DATA_TRANSFER;
    DevMgrProcessInit(nullptr);
    EXPECT_EQ(answers(), (std::vector<std::string>{"2548 status=286 text=''", "2548 status=0 text=''",
                                                   "2548 status=257 text=''"}));
    EXPECT_EQ(gScript.inits, 1);
}

// The flag survives a failed move from segment 2 to 5 and is cleared by a successful move to
// segment 0. It is set once, before both calls, so the second half depends on the first leaving it
// alone.
TEST_F(MediaHandlers, PositionToSegmentZeroClearsTheEndOfMediaFlag) {
    drive({});
    gtDevMgr.state = DEVMGR_STATE_OPEN_IDLE;
    gtTransferContext.bAtEndOfMedia = 1;
    gScript.currentSegment = 2;
    gScript.positionResult = DEV_END_OF_DATA;
    ObjIntegerO* five = ObjIntegerNew(5);
    DevMgrProcessPosition(five);
    ObjRelease(&five);
    EXPECT_EQ(gtTransferContext.bAtEndOfMedia, 1) << "forward and failed: the flag stays";
    gScript.positionResult = DEV_SUCCESS;
    gScript.currentSegment = 2;
    ObjIntegerO* zero = ObjIntegerNew(0);
    DevMgrProcessPosition(zero);
    ObjRelease(&zero);
    EXPECT_EQ(gtTransferContext.bAtEndOfMedia, 0);
    EXPECT_EQ(answers(),
              (std::vector<std::string>{"2542 status=258 text='Position failed'", "2542 status=0 text=''"}));
}

// A block size of 1024 is raised to 4096, 65536 is used as it is, and without the option the
// buffer is 32768. The size is taken from what the driver was offered, not from the answer.
TEST_F(MediaHandlers, ReadHeaderBufferIsAtLeastFourKilobytes) {
    struct Case {
        const char* blockSize;
        int32_t buffer;
    } cases[] = {{"1024", 4096}, {"65536", 65536}, {nullptr, 32768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockSize != nullptr ? c.blockSize : "default");
        if (c.blockSize != nullptr)
            drive({{"Device", "Block Size", c.blockSize}});
        else
            drive({});
        DevMgrProcessReadHeader(nullptr);
        EXPECT_EQ(gScript.headerBuffer, c.buffer);
    }
    // The fixture starts in idle and nothing here calls DevMgrProcessOpen, yet the device must
    // count as open after the header reads.
    EXPECT_EQ(gtDevMgr.state, DEVMGR_STATE_OPEN_IDLE);
}

TEST_F(MediaHandlers, UnknownLengthOfMediaNeverReadsAsFull) {
    drive({});
    gScript.lengthResult = DEV_UNSUPPORTED;
    void* header = hvtest::HeaderWith("");
    DevMgrProcessWriteHeader(header);
    EXPECT_EQ(gtTransferContext.llMediaLength, INT64_MAX - 100);
    EXPECT_EQ(gtTransferContext.llSegmentLengthLeft, INT64_MAX - 100);
    gScript.lengthResult = DEV_SUCCESS;
    DevMgrProcessWriteHeader(header);
    EXPECT_EQ(gtTransferContext.llMediaLength, 4900);
    ObjRelease(&header);
    EXPECT_EQ(answers(), (std::vector<std::string>{"2560 status=0 text=''", "2560 status=0 text=''"}));
}

// Both the running and the pending transfer must block header access. The driver counters staying
// at 0 show that the refusal comes before any tape access, which would disturb the position of the
// transfer, and the state must be the same afterwards.
TEST_F(MediaHandlers, HeadersAreRefusedWhileATransferRuns) {
    drive({});
    void* header = hvtest::HeaderWith("");
    for (int32_t state : {DEVMGR_STATE_DATA_TRANSFER, DEVMGR_STATE_DATA_TRANSFER_PENDING}) {
        gtDevMgr.state = state;
        DevMgrProcessReadHeader(nullptr);
        DevMgrProcessWriteHeader(header);
        EXPECT_EQ(gtDevMgr.state, state);
    }
    ObjRelease(&header);
    EXPECT_EQ(gScript.headers + gScript.writes, 0);
    const std::string read = "2558 status=257 text='Device is busy'";
    const std::string write = "2560 status=257 text='Device is busy'";
    EXPECT_EQ(answers(), (std::vector<std::string>{read, write, read, write}));
}

// "Writes" is the prefix of the option names that are looked up. The first list lacks
// WritesLogPage itself, and the divisor still being 0 from the initialiser shows how early the
// call gives up.
TEST_F(MediaHandlers, LogPageOptions) {
    DevMgrLogPageValueT value{};
    ListO* none =
        hvtest::DriveOptions({{"Drive", "WritesLogPageSize", "64"}, {"Drive", "WritesLogPageCode", "5"}});
    EXPECT_EQ(DevMgrReadLogPageValue(&value, none, "Writes", nullptr), DEV_FAILED);
    EXPECT_EQ(value.divisor, 0) << "refused before the scaling is read";
    ObjRelease(&none);
    ListO* zero = hvtest::DriveOptions({{"Drive", "WritesLogPage", "50"},
                                        {"Drive", "WritesLogPageSize", "64"},
                                        {"Drive", "WritesLogPageCode", "5"},
                                        {"Drive", "WritesLogPageValueMultiplier", "4"},
                                        {"Drive", "WritesLogPageValueDivisor", "0"}});
    // A configured divisor of 0 makes the call fail, but the field is left at 1 and not 0, so a
    // division by it stays defined. The multiplier of 4 has already been stored by then. As value
    // is reused from the first call, the 1 must have been written by this one.
    EXPECT_EQ(DevMgrReadLogPageValue(&value, zero, "Writes", nullptr), DEV_FAILED);
    EXPECT_EQ(value.multiplier, 4);
    EXPECT_EQ(value.divisor, 1);
    ObjRelease(&zero);
}

} // namespace
