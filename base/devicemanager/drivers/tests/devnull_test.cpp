// The null and system-tape drivers called through their operation tables, in process: the
// segment rules of the null device, its header copy, what it answers without an open, its
// device scan under nulldevice.cfg, and the system tape's 266 for everything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "coretest.h"
#include "devmgr.h"
#include "devmgrclient.h"
#include "hvtest.h"

namespace {

// Each test calls the null driver through its operation table on one device record made in
// `SetUp`. The record is not opened there, because what the driver answers without an open is
// itself under test; tests that need an open device open it themselves.
class NullDriver : public hvtest::CoreTest {
protected:
    /* The first traces and configuration reads of a process keep pool blocks of their own;
     * objects are still counted. */
    NullDriver() { checkBlocks_ = false; }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        DevNullRegisterKinds();
        objects_ = ObjCount(); /* the templates stay for the process */
        device_ = static_cast<DevMgrDevFdO*>(hvtest::NullDrive());
    }
    // The close also runs for tests that never opened the device or have closed it already; the
    // driver answers DEV_SUCCESS to that. Device and context must be gone before the base class
    // finishes.
    void TearDown() override {
        ops.CloseDevice(device_);
        ObjRelease(&device_);
        hvtest::CoreTest::TearDown();
    }
    hvtest::TempHome home_; /* made before the context, which takes its home at start */
    const DevDriverOps& ops = gtDevNullOps;
    DevMgrDevFdO* device_ = nullptr;
};

// Opens are not counted: the second is refused and a single close is enough to end the first. The
// last open shows that a closed device can be used again, and `TearDown` closes it.
TEST_F(NullDriver, SecondOpenFailsUntilClosedAndTheContextGoesWithTheClose) {
    EXPECT_EQ(ops.OpenDevice(device_, nullptr), DEV_SUCCESS);
    EXPECT_EQ(ops.OpenDevice(device_, nullptr), DEV_FAILED);
    EXPECT_EQ(ops.CloseDevice(device_), DEV_SUCCESS);
    EXPECT_EQ(ops.PositionSegment(device_, 0), DEV_FAILED) << "no context after close";
    EXPECT_EQ(ops.OpenDevice(device_, nullptr), DEV_SUCCESS);
}

// Closing a segment counts it even when nothing was written to it, so one write and two closes
// leave segments 0 and 1. Positioning is allowed up to and including the number of closed
// segments: 2 is accepted as the place after the last one, where a read finds blank media, and 3
// is past the end of data.
TEST_F(NullDriver, SegmentsClosedBoundPositionsAndReads) {
    ASSERT_EQ(ops.OpenDevice(device_, nullptr), DEV_SUCCESS);
    uint8_t block[64];
    EXPECT_EQ(ops.WriteData(device_, block, 64), DEV_SUCCESS);
    EXPECT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);
    EXPECT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);
    struct Case {
        int32_t segment;
        int32_t position;
        int32_t read;
    } cases[] = {{0, DEV_SUCCESS, DEV_SUCCESS},
                 {1, DEV_SUCCESS, DEV_SUCCESS},
                 {2, DEV_SUCCESS, DEV_BLANK_MEDIA},
                 {3, DEV_END_OF_DATA, DEV_BLANK_MEDIA}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segment);
        EXPECT_EQ(ops.PositionSegment(device_, c.segment), c.position);
        // Filled with a non-zero pattern in each round, so that zeros found afterwards were put
        // there by the read. Half of the buffer is asked for, which leaves byte 32 as a guard.
        memset(block, 0xa5, sizeof block);
        EXPECT_EQ(ops.ReadData(device_, block, 32), c.read);
        if (c.read == DEV_SUCCESS) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 32), std::string(32, '\0'));
            EXPECT_EQ(block[32], 0xa5) << "only the length asked for is zeroed";
        }
    }
    /* A new open forgets the segments: what was written reads as blank. */
    ops.CloseDevice(device_);
    ASSERT_EQ(ops.OpenDevice(device_, nullptr), DEV_SUCCESS);
    // With no closed segments, 0 is itself the place after the last one, so the positioning
    // succeeds and only the read reports blank media.
    EXPECT_EQ(ops.PositionSegment(device_, 0), DEV_SUCCESS);
    EXPECT_EQ(ops.ReadData(device_, block, 32), DEV_BLANK_MEDIA);
}

// Two things must be in place before a header can be read: a written header and a block size. With
// either one missing the answer is DEV_BLANK_MEDIA, which is why the same read is tried after each
// step.
TEST_F(NullDriver, ReadHeaderNeedsABlockSizeAndCopiesAtMostTheMaximum) {
    ASSERT_EQ(ops.OpenDevice(device_, nullptr), DEV_SUCCESS);
    const std::string label = "HVLABEL-0123456789";
    int32_t length = -1;
    uint8_t buffer[64] = {};
    EXPECT_EQ(ops.ReadHeader(device_, buffer, 64, &length), DEV_BLANK_MEDIA) << "nothing written yet";
    ASSERT_EQ(ops.WriteHeader(device_, reinterpret_cast<const uint8_t*>(label.data()), int32_t(label.size())),
              DEV_SUCCESS);
    EXPECT_EQ(ops.ReadHeader(device_, buffer, 64, &length), DEV_BLANK_MEDIA) << "before SetBlockSize";
    ASSERT_EQ(ops.SetBlockSize(device_, 1024), DEV_SUCCESS);
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(ops.ReadHeader(device_, buffer, 7, &length), DEV_SUCCESS);
    // Seven bytes were allowed, so the copy ends after "HVLABEL" and the eighth byte is still the
    // filler: no terminator is added.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), "HVLABEL#");
    // The reported length is neither the 7 bytes copied, nor the 18 of the label, nor the block
    // size of 1024.
    EXPECT_EQ(length, 32768);
    int32_t size = 0;
    EXPECT_EQ(ops.GetBlockSize(device_, &size), DEV_SUCCESS);
    EXPECT_EQ(size, 1024);
}

// The answers fall into three groups: positioning, data transfer and writing a header fail; the
// block size calls and reading a header report blank media; both closes succeed, having nothing to
// do. Callers that tell these codes apart depend on the grouping.
TEST_F(NullDriver, WithoutAnOpenTheOperationsAnswerAsTheTableSays) {
    uint8_t block[16];
    int32_t size = 0;
    EXPECT_EQ(ops.PositionSegment(device_, 0), DEV_FAILED);
    EXPECT_EQ(ops.ReadData(device_, block, 16), DEV_FAILED);
    EXPECT_EQ(ops.WriteData(device_, block, 16), DEV_FAILED);
    EXPECT_EQ(ops.WriteHeader(device_, block, 16), DEV_FAILED);
    EXPECT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);
    EXPECT_EQ(ops.SetBlockSize(device_, 512), DEV_BLANK_MEDIA);
    EXPECT_EQ(ops.GetBlockSize(device_, &size), DEV_BLANK_MEDIA);
    // The null length pointer is accepted here; the answer comes without anything being stored
    // through it.
    EXPECT_EQ(ops.ReadHeader(device_, block, 16, nullptr), DEV_BLANK_MEDIA);
    EXPECT_EQ(ops.CloseDevice(device_), DEV_SUCCESS);
}

// None of these needs an open. Capacity and space left are the same constant, 250 GiB (250 *
// 1073741824 = 268435456000), and the segment warning is 10 MiB.
TEST_F(NullDriver, FixedValues) {
    int64_t bytes = -1;
    EXPECT_EQ(ops.GetSpaceLeft(device_, &bytes), DEV_SUCCESS);
    EXPECT_EQ(bytes, 268435456000LL);
    EXPECT_EQ(ops.GetLengthOfMedia(device_, &bytes), DEV_SUCCESS);
    EXPECT_EQ(bytes, 268435456000LL);
    // The out pointer may be null, in which case only the status is returned.
    EXPECT_EQ(ops.GetLengthOfMedia(device_, nullptr), DEV_SUCCESS);
    EXPECT_EQ(ops.GetSegmentWarning(device_, &bytes), DEV_SUCCESS);
    EXPECT_EQ(bytes, 10485760LL);
    // The three operations share one signature, so they fit in one list. The reset to -1 in each
    // round makes sure that the 0 was stored by the operation being called.
    for (auto op : {ops.GetMediaReserve, ops.GetMediaDiscardThreshold, ops.GetPhysicalDataWritten}) {
        bytes = -1;
        EXPECT_EQ(op(device_, &bytes), DEV_SUCCESS);
        EXPECT_EQ(bytes, 0);
    }
    char* media = nullptr;
    EXPECT_EQ(ops.GetMediaString(device_, &media), DEV_SUCCESS);
    EXPECT_STREQ(media, "Null Device");
    MemFree(&media);
    double ratio = 0;
    EXPECT_EQ(ops.GetCompression(device_, &ratio), DEV_SUCCESS);
    EXPECT_EQ(ratio, 1.0);
    EXPECT_EQ(ops.CheckMedia(device_), DEV_MEDIA_PRESENT);
    EXPECT_STREQ(ops.name, "Null Devices");
    EXPECT_EQ(ops.classCode, 1005100);
    // Some entries of an operation table are null, so code that works on drivers in general has to
    // test such an entry before calling through it.
    EXPECT_EQ(ops.IsWorm, nullptr);
    EXPECT_EQ(ops.IdentifyScsiDevice, nullptr);
}

struct Found {
    std::vector<std::string> lines;
};

// Callback for `ScanDevices`; `context` is the `Found` to fill. The type of the drive object is
// checked before its vendor and product are read, so a record with another object or none shows up
// as "?" in the compared line and not as a bad read.
int32_t addDevice(DevMgrDevFdO* device, void* context, const char* driver) {
    auto* found = static_cast<Found*>(context);
    auto* drive = static_cast<DevDriveFdO*>(device->oDeviceFd);
    found->lines.push_back(
        std::string(device->pszName) + "|" + device->pszService + "|" + std::to_string(device->lType) + "|" +
        driver + "|" +
        (ObjCheckType(drive, DRIVE_FD_MAGIC) ? std::string(drive->vendor) + "/" + drive->product : "?"));
    return 1;
}

// Without a configuration file the device counts as not present, the same as with an explicit
// false. The case without a file has to come first, since a file once written stays in the home
// for the rest of the test and later cases overwrite it.
TEST_F(NullDriver, ScanReportsOneDeviceOnlyWhenPresent) {
    struct Case {
        const char* config;
        size_t found;
    } cases[] = {{nullptr, 0}, {"[Device]\nPresent=false\n", 0}, {"[Device]\nPresent=true\n", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config != nullptr ? c.config : "absent");
        if (c.config != nullptr)
            home_.write("config/nulldevice.cfg", c.config);
        Found found;
        EXPECT_EQ(ops.ScanDevices(addDevice, &found), DEV_SUCCESS);
        ASSERT_EQ(found.lines.size(), c.found);
        if (c.found == 1) {
            EXPECT_EQ(found.lines[0], "Null device|Device Manager|0|Null Devices|Ostrale/Null device");
        }
    }
    Found none;
    // `Present=true` from the last case is still in force, so there is a device to report and the
    // missing callback must be tolerated.
    EXPECT_EQ(ops.ScanDevices(nullptr, &none), DEV_SUCCESS);
}

// Borrows the fixture's device record, which the null driver made, and passes it to the other
// driver's table. That is enough because each operation is expected to refuse without using the
// record or its arguments.
TEST_F(NullDriver, SystemTapeAnswersUnsupportedAndTouchesNothing) {
    const DevDriverOps& tape = gtDevTapeSysOps;
    EXPECT_STREQ(tape.name, "System Tape");
    EXPECT_EQ(tape.classCode, 1005110);
    EXPECT_EQ(tape.OpenDevice(device_, nullptr), DEV_UNSUPPORTED);
    EXPECT_EQ(static_cast<DevDriveFdO*>(device_->oDeviceFd), nullptr) << "no context was made";
    // Recognisable starting values for the out parameters. They are compared after all the calls,
    // so a store by any one of the operations would show.
    int64_t bytes = 77;
    int32_t value = 77, block = 78;
    char* text = nullptr;
    uint8_t buffer[8] = {};
    // The elements of a braced list are evaluated from left to right, so the index in a failure
    // message is the position of the call in this list.
    std::vector<int32_t> results = {tape.GetSpaceLeft(device_, &bytes),
                                    tape.GetPhysicalDataWritten(device_, &bytes),
                                    tape.GetMediaReserve(device_, &bytes),
                                    tape.GetSegmentWarning(device_, &bytes),
                                    tape.PositionBlock(device_, 1),
                                    tape.PositionSegment(device_, 0),
                                    tape.ReadData(device_, buffer, 8),
                                    tape.WriteData(device_, buffer, 8),
                                    tape.CloseWriteSegment(device_),
                                    tape.CloseDevice(device_),
                                    tape.InitMedia(device_, nullptr),
                                    tape.LoadMedia(device_, nullptr),
                                    tape.UnloadMedia(device_, 1),
                                    tape.CheckMedia(device_),
                                    tape.ReadHeader(device_, buffer, 8, &value),
                                    tape.WriteHeader(device_, buffer, 8),
                                    tape.GetReadErrors(device_, &value),
                                    tape.GetWriteErrors(device_, &value),
                                    tape.GetMediaString(device_, &text),
                                    tape.GetLengthOfMedia(device_, &bytes),
                                    tape.GetMediaDiscardThreshold(device_, &bytes),
                                    tape.IsWriteProtected(device_, &value),
                                    tape.SetBlockSize(device_, 512),
                                    tape.GetPosition(device_, &value, &block),
                                    tape.SetPosition(device_, 1, 2, 1),
                                    tape.GetBlockSize(device_, &value)};
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], DEV_UNSUPPORTED) << "operation " << i;
    EXPECT_EQ(bytes, 77);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(block, 78);
    EXPECT_EQ(text, nullptr);
    Found found;
    // The status of the scan is not looked at, only that the callback never ran.
    tape.ScanDevices(addDevice, &found);
    EXPECT_TRUE(found.lines.empty());
    // The one entry checked here that is absent from the table, where the others are present and
    // answer DEV_UNSUPPORTED.
    EXPECT_EQ(tape.IsWorm, nullptr);
}

} // namespace
