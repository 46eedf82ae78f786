// The disk media format through the disk-file driver's table, in process, on media files made
// with truncate: the layout that labelling leaves (checked by the python walker), positioning
// along the chain, block moves and reads across segment ends, early warning and space, read
// errors of the label and header slots, and block compression: unit and table geometry,
// stored-as-is blocks, continued blocks, tables between units, random access and damaged
// controls; the same media written by a pool of squeezing workers and by one core, and a
// failed write with blocks in flight. Data read back is compared with what was written.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "coretest.h"
#include "devdisk.h"
#include "devdiskfile.h"
#include "devmgrclient.h"
#include "diskwalk.h"
#include "hvtest.h"

namespace {

constexpr int32_t B = 32768;
/* Media files are sparse: large enough that the early warning (25 MiB by default) is far off. */
constexpr int64_t kMedium = 64 * 1024 * 1024;

/* A data block with the driver's headroom in front. */
struct Block {
    std::vector<uint8_t> bytes;
    explicit Block(int32_t size = B) : bytes(size_t(size) + DEVMGR_BLOCK_HEADROOM, 0) {}
    uint8_t* buffer() { return bytes.data(); }
    uint8_t* data() { return bytes.data() + DEVMGR_BLOCK_HEADROOM; }
    std::string text() const { return std::string(bytes.begin() + DEVMGR_BLOCK_HEADROOM, bytes.end()); }
};

/* Block i of a stream: text that squeezes well, or (random) bytes that do not. */
Block makeBlock(uint32_t i, bool random, int32_t size = B) {
    Block b(size);
    uint32_t x = i * 2654435761u + 12345u;
    for (int32_t k = 0; k < size; ++k) {
        if (random) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b.data()[k] = uint8_t(x);
        } else {
            b.data()[k] = uint8_t("block of the disk stream "[k % 25] + (k / 4096 == int32_t(i % 8) ? 1 : 0));
        }
    }
    b.data()[0] = uint8_t(i);
    b.data()[1] = uint8_t(i >> 8);
    return b;
}

/* Read errors made on purpose at one position of the medium. */
int64_t gFailAt = -1;
int32_t failingRead(DevMgrDevFdO* device, int64_t position, uint8_t* buffer, int32_t length, int32_t quiet) {
    if (position == gFailAt)
        return DEV_FAILED;
    return DevDiskFileRead(device, position, buffer, length, quiet);
}

/* The raw writes and syncs of the device in order ("w POSITION", "sync"), the sync numbered
 * gFailSync failing (0 none). */
std::vector<std::string> gDeviceCalls;
int gFailSync = 0;
int32_t recordingWrite(DevMgrDevFdO* device, int64_t position, uint8_t* buffer, int32_t length,
                       int32_t quiet) {
    gDeviceCalls.push_back("w " + std::to_string(position));
    return DevDiskFileWrite(device, position, buffer, length, quiet);
}
int32_t recordingSync(DevMgrDevFdO* device) {
    gDeviceCalls.push_back("sync");
    int syncs = int(std::count(gDeviceCalls.begin(), gDeviceCalls.end(), "sync"));
    if (syncs == gFailSync) {
        DevDiskLosePosition(DevDiskContextOf(device)); /* as the driver does on an I/O error */
        return DEV_FAILED;
    }
    return DevDiskFileSync(device);
}

class DiskMedia : public hvtest::CoreTest {
protected:
    DiskMedia() { checkBlocks_ = false; }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        DevDiskFileRegisterKinds();
        objects_ = ObjCount();
        drive_ = home_.file("drive");
        medium_ = drive_ + "/medium1";
        mkdir(drive_.c_str(), 0755);
        gFailAt = -1;
    }
    void TearDown() override {
        if (device_ != nullptr) {
            ops.CloseDevice(device_);
            ObjRelease(&device_);
        }
        hvtest::CoreTest::TearDown();
    }
    /* A medium file of size bytes in the drive, and the drive opened with the option rows. */
    void open(int64_t size, const std::vector<std::array<const char*, 3>>& options = {}) {
        ASSERT_EQ(hvtest::RunProgram("/usr/bin/truncate", {"-s", std::to_string(size), medium_}).status, 0);
        device_ = static_cast<DevMgrDevFdO*>(hvtest::ScsiTapeDrive(drive_, options, {}));
        device_->lType = 6;
        ASSERT_EQ(ops.OpenDevice(device_, nullptr), DEV_SUCCESS);
        context_ = DevDiskContextOf(device_);
        ASSERT_NE(context_, nullptr);
    }
    /* Labels the medium with a media label block of B bytes ("LABEL" then zeros). */
    void label() {
        ASSERT_EQ(ops.InitMedia(device_, nullptr), DEV_SUCCESS);
        ASSERT_EQ(ops.SetBlockSize(device_, B), DEV_SUCCESS);
        std::string text = "LABEL";
        text.resize(B, '\0');
        ASSERT_EQ(ops.WriteHeader(device_, reinterpret_cast<const uint8_t*>(text.data()), B), DEV_SUCCESS);
        ASSERT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);
    }
    /* Writes blocks [first, first + count) of the stream; random picks the incompressible ones. */
    void writeBlocks(uint32_t first, uint32_t count, bool (*random)(uint32_t)) {
        for (uint32_t i = first; i < first + count; ++i) {
            Block b = makeBlock(i, random(i));
            int32_t status = ops.WriteData(device_, b.buffer(), B);
            ASSERT_TRUE(status == DEV_SUCCESS || status == DEV_EOM_WARNING) << i << ": " << status;
        }
    }
    /* Reads blocks back and compares; the status of the read after the last. */
    int32_t readBack(uint32_t first, uint32_t count, bool (*random)(uint32_t)) {
        Block got;
        for (uint32_t i = first; i < first + count; ++i) {
            int32_t status = ops.ReadData(device_, got.buffer(), B);
            if (status != DEV_SUCCESS) {
                ADD_FAILURE() << "block " << i << ": " << status;
                return status;
            }
            if (got.text() != makeBlock(i, random(i)).text()) {
                ADD_FAILURE() << "block " << i << " differs";
                return -1;
            }
        }
        return ops.ReadData(device_, got.buffer(), B);
    }
    hvtest::TempHome home_;
    std::string drive_, medium_;
    const DevDriverOps& ops = gtDevDiskFileOps;
    DevMgrDevFdO* device_ = nullptr;
    DevDiskContextO* context_ = nullptr;
};

bool never(uint32_t) {
    return false;
}

bool sometimes(uint32_t i) {
    return i < 8 || i % 37 == 5;
}

const std::vector<std::array<const char*, 3>> kPlain = {{"Disk", "Compress Data", "FALSE"}};

TEST_F(DiskMedia, LabellingLeavesLabelHeaderMediaLabelTrailerAndZeroSlot) {
    ASSERT_NO_FATAL_FAILURE(open(kMedium, kPlain));
    ASSERT_NO_FATAL_FAILURE(label());
    EXPECT_EQ(context_->dataStart, 5 * B) << "appending segment 1";
    std::vector<std::string> walk = disktest::Walk(medium_);
    EXPECT_EQ(disktest::Line(walk, "label"), "label B=32768 version=1");
    EXPECT_EQ(disktest::Line(walk, "segment 0"),
              "segment 0 slot=32768 length=32768 trailer=98304 compressed=0 control=0 blocks=0 tslot=32768 "
              "tnumber=0 tlength=32768");
    EXPECT_EQ(disktest::Line(walk, "end"), "end slot=131072 zero=1");
    std::string bytes = hvtest::ReadFile(medium_);
    EXPECT_EQ(bytes.substr(2 * B, 6), std::string("LABEL\0", 6));

    /* Positioning along that chain. */
    struct Case {
        int32_t segment;
        int32_t status;
        int64_t dataStart;
        int32_t atEnd;
    } cases[] = {{1, DEV_SUCCESS, 5 * B, 1}, {2, DEV_BLANK_MEDIA, 0, 0}, {0, DEV_SUCCESS, 2 * B, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segment);
        hvtest::TracedLines().clear();
        EXPECT_EQ(ops.PositionSegment(device_, c.segment), c.status);
        EXPECT_EQ(context_->dataStart, c.dataStart);
        EXPECT_EQ(context_->atEndOfData, c.atEnd);
    }
    /* Segment 1's positioning read the label, the header at B, the trailer at 3B and the slot at 4B. */
    ASSERT_EQ(ops.PositionSegment(device_, 1), DEV_SUCCESS);
    for (const char* line : {"Read a 'DEV_DISK_VOLUME_LABEL' Media Object at 0",
                             "Read a 'DEV_DISK_SEGMENT_HEADER' Media Object at 32768",
                             "Read a 'DEV_DISK_SEGMENT_TRAILER' Media Object at 98304",
                             "Read a 'DEV_DISK_SEGMENT_HEADER' Media Object at 131072"})
        EXPECT_TRUE(hvtest::Traced(line)) << line;

    /* The media label comes back, also on a fresh load that has not been positioned. */
    ASSERT_EQ(ops.LoadMedia(device_, nullptr), DEV_SUCCESS);
    std::string got(B, 'x');
    int32_t size = 0;
    EXPECT_EQ(ops.ReadHeader(device_, reinterpret_cast<uint8_t*>(got.data()), B, &size), DEV_SUCCESS);
    EXPECT_EQ(size, B);
    EXPECT_EQ(got.substr(0, 6), std::string("LABEL\0", 6));

    /* Erased, the medium reads as blank. */
    ASSERT_EQ(ops.InitMedia(device_, nullptr), DEV_SUCCESS);
    EXPECT_EQ(ops.PositionSegment(device_, 0), DEV_BLANK_MEDIA);
    EXPECT_EQ(ops.ReadHeader(device_, reinterpret_cast<uint8_t*>(got.data()), B, &size), DEV_BLANK_MEDIA);
}

TEST_F(DiskMedia, ReadErrorsOfLabelOrHeaderSlotsLoseThePositionInsteadOfLookingBlank) {
    ASSERT_NO_FATAL_FAILURE(open(kMedium, kPlain));
    ASSERT_NO_FATAL_FAILURE(label());
    Block b = makeBlock(1, false);
    ASSERT_EQ(ops.WriteData(device_, b.buffer(), B), DEV_SUCCESS);
    ASSERT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS); /* segment 1: slot 4B, trailer 6B */
    context_->rawRead = failingRead;
    struct Case {
        int64_t failAt;
        int32_t segment;
        int32_t status;
    } cases[] = {
        {0, 0, DEV_FAILED},      /* the volume label */
        {B, 0, DEV_FAILED},      /* segment 0's header slot */
        {B, 2, DEV_FAILED},      /* the same on the way to the append point */
        {4 * B, 2, DEV_FAILED},  /* segment 1's header slot */
        {7 * B, 2, DEV_FAILED},  /* the slot behind the last trailer: no append point there */
        {-1, 2, DEV_SUCCESS},    /* without errors: the append point */
        {7 * B, 1, DEV_SUCCESS}, /* a slot the walk never reads */
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.failAt) + " " + std::to_string(c.segment));
        gFailAt = c.failAt;
        EXPECT_EQ(ops.PositionSegment(device_, c.segment), c.status);
        EXPECT_EQ(context_->atEndOfData, int32_t(c.status == DEV_SUCCESS && c.segment == 2));
        if (c.status != DEV_SUCCESS) {
            EXPECT_EQ(ops.WriteData(device_, b.buffer(), B), DEV_FAILED) << "nothing may be appended";
        }
    }
    /* Crossing into the next segment while reading: a read error of the slot is no end of data. */
    gFailAt = -1;
    ASSERT_EQ(ops.PositionSegment(device_, 0), DEV_SUCCESS);
    Block got;
    ASSERT_EQ(ops.ReadData(device_, got.buffer(), B), DEV_SUCCESS);
    gFailAt = 4 * B;
    EXPECT_EQ(ops.ReadData(device_, got.buffer(), B), DEV_FAILED);
    EXPECT_EQ(ops.ReadData(device_, got.buffer(), B), DEV_BLANK_MEDIA) << "position lost";
}

/* A close flushes the device after the data and trailer and again after the header and the
 * next zero slot; a failed flush fails the close, loses the position, and leaves no segment
 * that a positioning would find. */
TEST_F(DiskMedia, CloseSyncsBeforeAndAfterTheHeaderAndAFailedSyncFailsTheSegment) {
    struct Case {
        int failSync;
        int32_t close;
        bool recorded; /* segment 1 is in the chain afterwards */
    } cases[] = {{0, DEV_SUCCESS, true}, {1, DEV_FAILED, false}, {2, DEV_FAILED, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failSync);
        ASSERT_NO_FATAL_FAILURE(open(kMedium, kPlain));
        ASSERT_NO_FATAL_FAILURE(label());
        EXPECT_NE(context_->rawSync, nullptr) << "the disk-file driver flushes its medium";
        context_->rawWrite = recordingWrite;
        context_->rawSync = recordingSync;
        gDeviceCalls.clear();
        gFailSync = c.failSync;
        writeBlocks(0, 2, never); /* segment 1: slot 4B, data 5B and 6B, trailer 7B */
        EXPECT_EQ(ops.CloseWriteSegment(device_), c.close);
        auto w = [](int64_t blocks) { return "w " + std::to_string(blocks * B); };
        /* data, trailer, sync; then header, next zero slot, sync */
        std::vector<std::string> expected = {w(5), w(6), w(7), "sync"};
        if (c.failSync != 1)
            expected.insert(expected.end(), {w(4), w(8), "sync"});
        EXPECT_EQ(gDeviceCalls, expected);
        Block b = makeBlock(9, false);
        if (c.close != DEV_SUCCESS) {
            EXPECT_EQ(context_->header, nullptr) << "position lost";
            EXPECT_EQ(ops.WriteData(device_, b.buffer(), B), DEV_FAILED) << "nothing is appended behind it";
        }
        /* A header that is on the device names the segment; without one the chain ends before it. */
        EXPECT_EQ(ops.PositionSegment(device_, 2), c.recorded ? DEV_SUCCESS : DEV_BLANK_MEDIA);
        EXPECT_EQ(ops.PositionSegment(device_, 1), DEV_SUCCESS);
        EXPECT_EQ(context_->atEndOfData, int32_t(!c.recorded)) << "segment 1 is the append point";
        ops.CloseDevice(device_);
        ObjRelease(&device_);
        unlink(medium_.c_str());
    }
}

TEST_F(DiskMedia, SegmentsReadBackAcrossTheirEndsAndBlockMovesStayInside) {
    ASSERT_NO_FATAL_FAILURE(open(kMedium, kPlain));
    ASSERT_NO_FATAL_FAILURE(label());
    writeBlocks(0, 5, never);
    ASSERT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);
    writeBlocks(100, 3, never);
    ASSERT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);
    std::vector<std::string> walk = disktest::Walk(medium_);
    EXPECT_NE(disktest::Line(walk, "segment 1 slot=131072 length=163840 trailer=327680 compressed=0"), "");
    EXPECT_NE(disktest::Line(walk, "segment 2 slot=360448 length=98304 trailer=491520 compressed=0"), "");
    EXPECT_EQ(disktest::Line(walk, "end"), "end slot=524288 zero=1");

    ASSERT_EQ(ops.PositionSegment(device_, 1), DEV_SUCCESS);
    int32_t segment = -1, block = -1;
    EXPECT_EQ(ops.SetBlockSize(device_, 4096), DEV_SUCCESS) << "any size at a segment start";
    ASSERT_EQ(ops.SetBlockSize(device_, B), DEV_SUCCESS);
    EXPECT_EQ(readBack(0, 5, never), DEV_END_OF_DATA);
    EXPECT_EQ(readBack(100, 3, never), DEV_END_OF_DATA);
    Block got;
    EXPECT_EQ(ops.ReadData(device_, got.buffer(), B), DEV_BLANK_MEDIA) << "after the last segment";

    ASSERT_EQ(ops.PositionSegment(device_, 1), DEV_SUCCESS);
    EXPECT_EQ(ops.PositionBlock(device_, -1), DEV_BAD_BLOCK_SIZE);
    EXPECT_EQ(ops.PositionBlock(device_, 6), DEV_BAD_BLOCK_SIZE);
    ASSERT_EQ(ops.PositionBlock(device_, 3), DEV_SUCCESS);
    ASSERT_EQ(ops.GetPosition(device_, &segment, &block), DEV_SUCCESS);
    EXPECT_EQ(segment, 1);
    EXPECT_EQ(block, 3);
    EXPECT_EQ(readBack(3, 1, never), DEV_SUCCESS);
    EXPECT_EQ(ops.SetBlockSize(device_, 4096), DEV_BAD_BLOCK_SIZE) << "in mid-segment";
    ASSERT_EQ(ops.PositionBlock(device_, -1), DEV_SUCCESS);
    ASSERT_EQ(ops.PositionBlock(device_, 1), DEV_SUCCESS) << "exactly the segment's length";
    EXPECT_EQ(ops.ReadData(device_, got.buffer(), B), DEV_END_OF_DATA);
    EXPECT_EQ(ops.ReadData(device_, got.buffer(), 4096), DEV_BAD_BLOCK_SIZE);

    /* Appending after the last segment keeps the chain. */
    ASSERT_EQ(ops.PositionSegment(device_, 3), DEV_SUCCESS);
    EXPECT_EQ(ops.WriteData(device_, got.buffer(), 4096), DEV_BAD_BLOCK_SIZE);
    writeBlocks(200, 2, never);
    ASSERT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);
    EXPECT_EQ(ops.PositionSegment(device_, 5), DEV_BLANK_MEDIA);
    ASSERT_EQ(ops.PositionSegment(device_, 3), DEV_SUCCESS);
    EXPECT_EQ(readBack(200, 2, never), DEV_END_OF_DATA);
    ops.SetPosition(device_, 0, 0, 0);
    EXPECT_EQ(ops.ReadData(device_, got.buffer(), B), DEV_BLANK_MEDIA);
    EXPECT_EQ(ops.WriteData(device_, got.buffer(), B), DEV_FAILED);
}

// A transfer may set its own block size at the append point of a volume labelled in B. Its
// segment's data lies in blocks of that size, while the header and trailer slots stay label
// blocks: segment 0's trailer is untouched, the trailer of the new segment starts on the next
// label block boundary, and the chain goes on from there to a later segment in B. Each segment
// reads back in the size it was written in, also after the medium is loaded again.
TEST_F(DiskMedia, ASegmentInAnotherBlockSizeKeepsTheChainInLabelBlocks) {
    struct Case {
        int32_t size;
        uint32_t blocks;
    } cases[] = {{2 * B, 3}, {B + 4096, 3}, {B - 4096, 5}, {32 * B, 2}, {4096, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        unlink(medium_.c_str());
        ASSERT_NO_FATAL_FAILURE(open(kMedium, kPlain));
        ASSERT_NO_FATAL_FAILURE(label());
        ASSERT_EQ(ops.SetBlockSize(device_, c.size), DEV_SUCCESS);
        for (uint32_t i = 0; i < c.blocks; ++i) {
            Block b = makeBlock(i, true, c.size);
            ASSERT_EQ(ops.WriteData(device_, b.buffer(), c.size), DEV_SUCCESS) << i;
        }
        ASSERT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);
        ASSERT_EQ(ops.SetBlockSize(device_, B), DEV_SUCCESS);
        writeBlocks(100, 2, never);
        ASSERT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);

        const int64_t length = int64_t(c.size) * c.blocks;
        const int64_t trailer = 5 * B + (length + B - 1) / B * B;
        std::vector<std::string> walk = disktest::Walk(medium_);
        EXPECT_NE(disktest::Line(walk, "segment 0 slot=32768 length=32768 trailer=98304 "), "");
        EXPECT_NE(disktest::Line(walk, "segment 1 slot=131072 length=" + std::to_string(length) +
                                           " trailer=" + std::to_string(trailer) + " "),
                  "");
        EXPECT_NE(disktest::Line(walk, "segment 2 slot=" + std::to_string(trailer + B) + " length=65536 "),
                  "");

        ASSERT_EQ(ops.LoadMedia(device_, nullptr), DEV_SUCCESS);
        ASSERT_EQ(ops.PositionSegment(device_, 1), DEV_SUCCESS);
        ASSERT_EQ(ops.SetBlockSize(device_, c.size), DEV_SUCCESS);
        Block got(c.size);
        for (uint32_t i = 0; i < c.blocks; ++i) {
            ASSERT_EQ(ops.ReadData(device_, got.buffer(), c.size), DEV_SUCCESS) << i;
            EXPECT_TRUE(got.text() == makeBlock(i, true, c.size).text()) << i;
        }
        EXPECT_EQ(ops.ReadData(device_, got.buffer(), c.size), DEV_END_OF_DATA);
        ASSERT_EQ(ops.SetBlockSize(device_, B), DEV_SUCCESS);
        EXPECT_EQ(readBack(100, 2, never), DEV_END_OF_DATA);
        ASSERT_EQ(ops.PositionSegment(device_, 2), DEV_SUCCESS);
        EXPECT_EQ(readBack(100, 2, never), DEV_END_OF_DATA);
        EXPECT_EQ(ops.PositionSegment(device_, 3), DEV_SUCCESS) << "the append point behind segment 2";
        EXPECT_EQ(context_->atEndOfData, 1);

        std::string label(B, 'x');
        int32_t size = 0;
        ASSERT_EQ(ops.LoadMedia(device_, nullptr), DEV_SUCCESS);
        EXPECT_EQ(ops.ReadHeader(device_, reinterpret_cast<uint8_t*>(label.data()), B, &size), DEV_SUCCESS);
        EXPECT_EQ(size, B);
        EXPECT_EQ(label.substr(0, 6), std::string("LABEL\0", 6));
        ops.CloseDevice(device_);
        ObjRelease(&device_);
    }
}

TEST_F(DiskMedia, EarlyWarningComesOnceThenSpaceIsGone) {
    struct Case {
        const char* warning;
        int64_t distance;
    } cases[] = {{"1024", 1048576}, {"0", 25664 * 1024}, {nullptr, 25664 * 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning != nullptr ? c.warning : "default");
        std::vector<std::array<const char*, 3>> options = kPlain;
        if (c.warning != nullptr)
            options.push_back({"Device", "End of Media Warning", c.warning});
        const int64_t capacity = 60 * 1024 * 1024;
        ASSERT_NO_FATAL_FAILURE(open(capacity, options));
        ASSERT_NO_FATAL_FAILURE(label());
        ASSERT_EQ(ops.LoadMedia(device_, nullptr), DEV_SUCCESS) << "the capacity again, with B known";
        EXPECT_EQ(context_->earlyWarningPosition, capacity - c.distance);
        int64_t reserve = 0;
        ops.GetMediaReserve(device_, &reserve);
        EXPECT_EQ(reserve, 52428800 + 4 * B);
        if (c.distance == 1048576) {
            ASSERT_EQ(ops.PositionSegment(device_, 1), DEV_SUCCESS);
            int64_t written = 0;
            int32_t first = -1, status = 0, after = 0;
            for (int32_t i = 0; status != DEV_FAILED && i < 2000; ++i) {
                Block b = makeBlock(uint32_t(i), false);
                status = ops.WriteData(device_, b.buffer(), B);
                if (status == DEV_EOM_WARNING) {
                    EXPECT_EQ(first, -1) << "only once";
                    first = i;
                    EXPECT_GE(context_->header->position, capacity - c.distance);
                    EXPECT_LT(context_->header->position - B, capacity - c.distance);
                } else if (status == DEV_SUCCESS && first >= 0) {
                    ++after;
                }
                if (first >= 0 && after == 1) {
                    int64_t left = -1;
                    EXPECT_EQ(ops.GetSpaceLeft(device_, &left), DEV_SUCCESS);
                    EXPECT_EQ(left, 0);
                    EXPECT_EQ(ops.GetPhysicalDataWritten(device_, &written), DEV_AT_EOM);
                }
            }
            EXPECT_GE(first, 0);
            EXPECT_GT(after, 10) << "writing goes on until the medium is full";
            EXPECT_EQ(status, DEV_FAILED) << "the block ending at the capacity is refused";
        }
        ops.CloseDevice(device_);
        ObjRelease(&device_);
        unlink(medium_.c_str());
    }
}

TEST_F(DiskMedia, CompressionGeometryForTheDefaultBlockAndUnit) {
    ASSERT_NO_FATAL_FAILURE(open(kMedium));
    ASSERT_EQ(ops.SetBlockSize(device_, B), DEV_SUCCESS);
    DevDiskCompressO* state = DevDiskCompressInitialize(device_, 0);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->unitSize, 262144);
    EXPECT_EQ(state->entriesPerTable, 2048);
    EXPECT_EQ(state->unitBuffer.size, 294944);
    EXPECT_EQ(context_->minimumCompression, 100);
    EXPECT_EQ(context_->blocksPerUnit, 8);
    EXPECT_EQ(context_->compressData, 1);
    EXPECT_EQ(DevDiskCompressInitialize(device_, -3), nullptr) << "no unit of fewer than one block";
}

TEST_F(DiskMedia, CompressedSegmentKeepsTablesBetweenUnitsAndReadsBackAnyBlock) {
    ASSERT_NO_FATAL_FAILURE(open(96 * 1024 * 1024));
    ASSERT_NO_FATAL_FAILURE(label());
    /* The close right after labelling came before the options were read: segment 1 is plain
     * unless positioned again, which reads them. */
    ASSERT_EQ(ops.PositionSegment(device_, 1), DEV_SUCCESS);
    ASSERT_EQ(context_->header->compressed, 1);
    constexpr uint32_t kBlocks = 2060;
    writeBlocks(0, kBlocks, sometimes);
    ASSERT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);

    std::vector<std::string> walk = disktest::Walk(medium_);
    std::string segment = disktest::Line(walk, "segment 1 ");
    ASSERT_NE(segment, "") << walk.back();
    EXPECT_NE(segment.find("length=" + std::to_string(int64_t(kBlocks) * B) + " "), std::string::npos);
    EXPECT_NE(segment.find("compressed=1"), std::string::npos);
    std::string control = disktest::Line(walk, "control 1 ");
    EXPECT_NE(control.find("n=8 "), std::string::npos) << control;
    EXPECT_NE(control.find("version=1"), std::string::npos);
    /* Two tables: the first written when block 2048 arrived, on a unit boundary of the data. */
    size_t at = control.find("tables=");
    ASSERT_NE(at, std::string::npos);
    std::string tables = control.substr(at + 7);
    ASSERT_NE(tables.find(','), std::string::npos) << tables;
    int64_t table0 = std::stoll(tables.substr(0, tables.find(',')));
    const int64_t dataStart = 5 * B;
    EXPECT_EQ((table0 - dataStart) % 262144, 0) << "table 0 sits between units";
    EXPECT_GT(table0, dataStart);

    EXPECT_EQ(disktest::Line(walk, "entry 1 7 "), "entry 1 7 unit=0 offset=229376 compressed=0 continued=0")
        << "the eighth plain block ends the unit exactly";
    EXPECT_EQ(disktest::Line(walk, "entry 1 8 "), "entry 1 8 unit=1 offset=0 compressed=1 continued=0");
    int continued = 0;
    for (const std::string& line : walk)
        continued += line.rfind("entry", 0) == 0 && line.find("continued=1") != std::string::npos;
    EXPECT_GT(continued, 0) << "some plain block runs on into the next unit";
    EXPECT_NE(disktest::Line(walk, "entry 1 42 ").find("compressed=0"), std::string::npos);

    /* Sequentially, then at random blocks, including the first of table 1 and one that continues. */
    ASSERT_EQ(ops.PositionSegment(device_, 1), DEV_SUCCESS);
    EXPECT_EQ(readBack(0, kBlocks, sometimes), DEV_END_OF_DATA);
    for (uint32_t block : {2048u, 5u, 2059u, 1000u, 42u}) {
        SCOPED_TRACE(block);
        ASSERT_EQ(ops.PositionSegment(device_, 1), DEV_SUCCESS);
        ASSERT_EQ(ops.PositionBlock(device_, int32_t(block)), DEV_SUCCESS);
        EXPECT_EQ(readBack(block, 1, sometimes), block + 1 == kBlocks ? DEV_END_OF_DATA : DEV_SUCCESS);
    }

    /* A control of another version makes the segment unreadable. */
    std::string c = disktest::Line(walk, "segment 1 ");
    int64_t controlAt = std::stoll(c.substr(c.find("control=") + 8));
    int fd = ::open(medium_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const uint8_t two[4] = {2, 0, 0, 0};
    /* tag, magic, format string "I;i;i;i;d;o;", last unit: the version follows. */
    ASSERT_EQ(pwrite(fd, two, 4, off_t(controlAt + 1 + 4 + 4 + 13 + 8)), 4);
    close(fd);
    EXPECT_EQ(ops.PositionSegment(device_, 1), DEV_FAILED);
    EXPECT_TRUE(hvtest::Traced("Failed to reconstruct compress control object"));
}

TEST_F(DiskMedia, MinimumCompressionDecidesWhatIsStoredAsIs) {
    /* A block of 40% random bytes and zeros squeezes to somewhat above 40%. */
    struct Case {
        const char* minimum;
        const char* entry;
        const char* segment;
    } cases[] = {{"100", "compressed=1", "compressed=1"},
                 {"30", "compressed=0", "compressed=1"},
                 {"0", nullptr, "compressed=0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minimum);
        ASSERT_NO_FATAL_FAILURE(open(kMedium, {{"Disk", "Minimum Compression", c.minimum}}));
        ASSERT_NO_FATAL_FAILURE(label());
        ASSERT_EQ(ops.PositionSegment(device_, 1), DEV_SUCCESS);
        Block b = makeBlock(3, true);
        memset(b.data() + B * 4 / 10, 0, size_t(B - B * 4 / 10));
        ASSERT_EQ(ops.WriteData(device_, b.buffer(), B), DEV_SUCCESS);
        ASSERT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);
        std::vector<std::string> walk = disktest::Walk(medium_);
        EXPECT_NE(disktest::Line(walk, "segment 1 ").find(c.segment), std::string::npos);
        if (c.entry != nullptr) {
            EXPECT_NE(disktest::Line(walk, "entry 1 0 ").find(c.entry), std::string::npos);
        }
        ASSERT_EQ(ops.PositionSegment(device_, 1), DEV_SUCCESS);
        Block got;
        ASSERT_EQ(ops.ReadData(device_, got.buffer(), B), DEV_SUCCESS);
        EXPECT_EQ(got.text(), b.text());
        ops.CloseDevice(device_);
        ObjRelease(&device_);
        unlink(medium_.c_str());
    }
}

TEST_F(DiskMedia, EmptyCompressedSegmentAndTableWithoutLastUnit) {
    ASSERT_NO_FATAL_FAILURE(open(kMedium));
    ASSERT_NO_FATAL_FAILURE(label());
    ASSERT_EQ(ops.PositionSegment(device_, 1), DEV_SUCCESS);
    ASSERT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS) << "nothing written";
    /* Eight plain blocks fill unit 0 exactly: the close writes the table, no last unit, the control. */
    writeBlocks(0, 8, [](uint32_t) { return true; });
    ASSERT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);
    std::vector<std::string> walk = disktest::Walk(medium_);
    EXPECT_NE(disktest::Line(walk, "segment 1 ").find("length=0 "), std::string::npos);
    EXPECT_NE(disktest::Line(walk, "segment 1 ").find("compressed=0"), std::string::npos);
    EXPECT_NE(disktest::Line(walk, "control 2 ").find("last=1 n=8 l=0"), std::string::npos)
        << disktest::Line(walk, "control 2 ");
    ASSERT_EQ(ops.PositionSegment(device_, 2), DEV_SUCCESS);
    EXPECT_EQ(readBack(0, 8, [](uint32_t) { return true; }), DEV_END_OF_DATA);
}

} // namespace

namespace {

/* Block i of a mixed stream, each kind taking another road through the compressor and
 * leaving the hash table another way for the next: text, random bytes, few symbols (many
 * short matches and second probes), a pattern with scattered changes, zeros then random. */
Block mixedBlock(uint32_t i) {
    Block b;
    uint64_t x = 0x9e3779b97f4a7c15ull * (i + 1);
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    uint8_t* d = b.data();
    switch (i % 6) {
    case 0:
        for (int32_t k = 0; k < B; ++k)
            d[k] = uint8_t("the disk stream carries text that squeezes well, "[(k + i) % 50]);
        for (int k = 0; k < 64; ++k)
            d[next() % B] = uint8_t(next());
        break;
    case 1:
    case 4:
        for (int32_t k = 0; k < B; ++k)
            d[k] = uint8_t(next());
        break;
    case 2: {
        const uint32_t symbols = 2 + uint32_t(i % 5);
        for (int32_t k = 0; k < B; ++k)
            d[k] = uint8_t('a' + next() % symbols);
        break;
    }
    case 3: {
        const int32_t period = 1 + int32_t(next() % 9000);
        std::vector<uint8_t> pattern(static_cast<size_t>(period));
        for (auto& p : pattern)
            p = uint8_t(next());
        for (int32_t k = 0; k < B; ++k)
            d[k] = next() % 97 == 0 ? uint8_t(next()) : pattern[size_t(k % period)];
        break;
    }
    default:
        for (int32_t k = B / 2; k < B; ++k)
            d[k] = uint8_t(next());
        break;
    }
    return b;
}

/* fnv1a - a 64-bit FNV-1a digest of bytes */
uint64_t fnv1a(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes)
        h = (h ^ c) * 0x100000001b3ull;
    return h;
}

TEST_F(DiskMedia, CompressedSegmentsOfAMixedStreamKeepTheirBytes) {
    /* The data area of one compressed segment of 600 mixed blocks (units, tables and the
     * control), as this driver and squeeze first wrote it, at two minimum compressions: a
     * faster compressor or write path must leave every stored byte as it is. Each block is
     * squeezed on its own: its bytes do not depend on the blocks before it. */
    struct Case {
        const char* minimum;
        uint64_t digest;
    } cases[] = {{"100", 0xfc1d3ad9ce842d18ull}, {"60", 0xaf7b506b79f7ba3bull}};
    constexpr uint32_t kBlocks = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minimum);
        ASSERT_NO_FATAL_FAILURE(open(kMedium, {{"Disk", "Minimum Compression", c.minimum}}));
        ASSERT_NO_FATAL_FAILURE(label());
        ASSERT_EQ(ops.PositionSegment(device_, 1), DEV_SUCCESS);
        for (uint32_t i = 0; i < kBlocks; ++i) {
            Block b = mixedBlock(i);
            ASSERT_EQ(ops.WriteData(device_, b.buffer(), B), DEV_SUCCESS) << i;
        }
        ASSERT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);
        std::vector<std::string> walk = disktest::Walk(medium_);
        const std::string segment = disktest::Line(walk, "segment 1 ");
        ASSERT_NE(segment.find("compressed=1"), std::string::npos) << segment;
        const int64_t control = std::stoll(segment.substr(segment.find("control=") + 8));
        const int64_t blocks = std::stoll(segment.substr(segment.find("blocks=") + 7));
        const std::string area =
            hvtest::ReadFile(medium_).substr(size_t(5 * B), size_t(control + blocks * B - 5 * B));
        EXPECT_EQ(fnv1a(area), c.digest)
            << std::hex << "0x" << fnv1a(area) << " over " << std::dec << area.size();
        /* And every block reads back. */
        ASSERT_EQ(ops.PositionSegment(device_, 1), DEV_SUCCESS);
        Block got;
        for (uint32_t i = 0; i < kBlocks; ++i) {
            ASSERT_EQ(ops.ReadData(device_, got.buffer(), B), DEV_SUCCESS) << i;
            ASSERT_EQ(got.text(), mixedBlock(i).text()) << i;
        }
        ops.CloseDevice(device_);
        ObjRelease(&device_);
        unlink(medium_.c_str());
    }
}

/* Raw writes counted from the segment's start; the one numbered gFailWrite (1 first) fails. */
int gWrites = 0;
int gFailWrite = 0;
std::vector<int64_t> gWritten;
int32_t failingWrite(DevMgrDevFdO* device, int64_t position, uint8_t* buffer, int32_t length, int32_t quiet) {
    if (++gWrites == gFailWrite)
        return DEV_FAILED;
    gWritten.push_back(position);
    return DevDiskFileWrite(device, position, buffer, length, quiet);
}

/* The segments of a medium from its walk, each as its line without the slots' own objects,
 * and the bytes between its header slot and its trailer: all that its data made. */
std::vector<std::string> dataAreas(const std::string& medium) {
    std::vector<std::string> areas;
    const std::string bytes = hvtest::ReadFile(medium);
    for (const std::string& line : disktest::Walk(medium)) {
        if (line.rfind("segment ", 0) != 0 || line.rfind("segment 0 ", 0) == 0)
            continue;
        const int64_t slot = std::stoll(line.substr(line.find("slot=") + 5));
        const int64_t trailer = std::stoll(line.substr(line.find("trailer=") + 8));
        areas.push_back(line.substr(0, line.find(" tslot=")));
        areas.push_back(bytes.substr(size_t(slot + B), size_t(trailer - slot - B)));
    }
    return areas;
}

class SqueezeWorkers : public DiskMedia {
protected:
    void TearDown() override {
        DevDiskCompressSetWorkers(0);
        DiskMedia::TearDown();
    }
};

/* A pool of workers writes the medium the caller's thread alone writes, byte for byte, and
 * it reads back: streams of text, random and mixed blocks in several segments (file marks),
 * the last unit of each partly filled, one segment over a table of entries long, the
 * compressor's generation wrapping on the way. */
TEST_F(SqueezeWorkers, SeveralCoresWriteTheMediumOfOneCore) {
    struct Segment {
        uint32_t first, count;
        Block (*make)(uint32_t);
    };
    const Segment segments[] = {
        {0, 301, mixedBlock},
        {0, 45, [](uint32_t i) { return makeBlock(i, true); }},
        {0, 2100, [](uint32_t i) { return makeBlock(i, false); }},
        {7, 1, mixedBlock},
        {301, 333, mixedBlock},
    };
    std::vector<std::string> single;
    for (int32_t workers : {1, 4, 0}) {
        SCOPED_TRACE(workers);
        DevDiskCompressSetWorkers(workers);
        ASSERT_NO_FATAL_FAILURE(open(kMedium));
        ASSERT_NO_FATAL_FAILURE(label());
        for (const Segment& g : segments) {
            for (uint32_t i = g.first; i < g.first + g.count; ++i) {
                Block b = g.make(i);
                ASSERT_EQ(ops.WriteData(device_, b.buffer(), B), DEV_SUCCESS) << i;
            }
            ASSERT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);
        }
        std::vector<std::string> areas = dataAreas(medium_);
        ASSERT_EQ(areas.size(), 2 * std::size(segments));
        if (workers == 1)
            single = areas;
        for (size_t k = 0; k < areas.size(); k += 2) {
            EXPECT_EQ(areas[k], single[k]);
            EXPECT_TRUE(areas[k + 1] == single[k + 1]) << areas[k] << ": the data areas differ";
        }
        int32_t number = 1;
        Block got;
        for (const Segment& g : segments) {
            ASSERT_EQ(ops.PositionSegment(device_, number++), DEV_SUCCESS);
            for (uint32_t i = g.first; i < g.first + g.count; ++i) {
                ASSERT_EQ(ops.ReadData(device_, got.buffer(), B), DEV_SUCCESS) << i;
                ASSERT_TRUE(got.text() == g.make(i).text()) << "block " << i << " of segment " << number - 1;
            }
            EXPECT_EQ(ops.ReadData(device_, got.buffer(), B), DEV_END_OF_DATA);
        }
        ops.CloseDevice(device_);
        ObjRelease(&device_);
        unlink(medium_.c_str());
    }
}

/* The data areas of a medium written with one worker, and of ones written with three and with
 * the default pool, each put in a file of its own, are the same bytes for cmp: a stream of text,
 * random and mixed blocks whose segments end at every point of a batch of blocks handed out
 * together. */
TEST_F(SqueezeWorkers, CmpFindsTheDataAreasOfSeveralCoresAndOfOneTheSame) {
    const uint32_t lengths[] = {1, 2, 3, 4, 5, 7, 9, 1200, 13};
    std::vector<std::string> files;
    for (int32_t workers : {1, 3, 0}) {
        SCOPED_TRACE(workers);
        DevDiskCompressSetWorkers(workers);
        ASSERT_NO_FATAL_FAILURE(open(kMedium));
        ASSERT_NO_FATAL_FAILURE(label());
        uint32_t i = 0;
        for (uint32_t length : lengths) {
            for (uint32_t k = 0; k < length; ++k, ++i) {
                Block b = i % 5 == 4 ? makeBlock(i, i % 10 == 9) : mixedBlock(i);
                ASSERT_EQ(ops.WriteData(device_, b.buffer(), B), DEV_SUCCESS) << i;
            }
            ASSERT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);
        }
        ops.CloseDevice(device_);
        ObjRelease(&device_);
        std::string all;
        for (const std::string& area : dataAreas(medium_))
            all += area;
        files.push_back(home_.file("area-of-" + std::to_string(workers) + "-workers"));
        hvtest::WriteFile(files.back(), all);
        unlink(medium_.c_str());
    }
    for (size_t k = 1; k < files.size(); k++) {
        const hvtest::RunResult r = hvtest::RunProgram("/usr/bin/cmp", {files[0], files[k]});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    for (const std::string& f : files)
        unlink(f.c_str());
}

/* A raw write that fails while blocks are in flight fails the WriteData that packs it or the
 * close (where a failed write of a block in flight loses the position, and one of the close's
 * own fails it as before), and nothing is written behind it; the segment is not recorded. The
 * failure comes at the first unit's write, a later one, and the close's write of the last unit. */
TEST_F(SqueezeWorkers, AWriteThatFailsWithBlocksInFlightWritesNothingBehindIt) {
    /* 80 blocks write 5 units; the close then a table, the last unit, the control... */
    for (int failWrite : {1, 3, 7}) {
        SCOPED_TRACE(failWrite);
        DevDiskCompressSetWorkers(4);
        ASSERT_NO_FATAL_FAILURE(open(kMedium));
        ASSERT_NO_FATAL_FAILURE(label());
        ASSERT_EQ(ops.PositionSegment(device_, 1), DEV_SUCCESS);
        context_->rawWrite = failingWrite;
        gWrites = 0;
        gFailWrite = failWrite;
        gWritten.clear();
        int32_t firstFailure = -1;
        for (uint32_t i = 0; i < 80; ++i) {
            Block b = mixedBlock(i);
            const int32_t status = ops.WriteData(device_, b.buffer(), B);
            if (status != DEV_SUCCESS && firstFailure < 0)
                firstFailure = int32_t(i);
            if (firstFailure >= 0) {
                EXPECT_EQ(status, DEV_FAILED) << "block " << i << " after the failure at " << firstFailure;
            }
        }
        const size_t beforeClose = gWritten.size();
        const int32_t close = ops.CloseWriteSegment(device_);
        EXPECT_TRUE(firstFailure >= 0 || close != DEV_SUCCESS) << "the failure was answered";
        EXPECT_NE(close, DEV_SUCCESS);
        if (firstFailure >= 0) {
            EXPECT_EQ(context_->header, nullptr) << "position lost";
        }
        EXPECT_EQ(gWrites, failWrite) << "no write after the failed one";
        EXPECT_TRUE(std::is_sorted(gWritten.begin(), gWritten.begin() + int64_t(beforeClose)))
            << "units in their order";
        EXPECT_EQ(ops.PositionSegment(device_, 1), DEV_SUCCESS);
        EXPECT_EQ(context_->atEndOfData, 1) << "segment 1 is still the append point";
        ops.CloseDevice(device_);
        ObjRelease(&device_);
        unlink(medium_.c_str());
    }
}

} // namespace
