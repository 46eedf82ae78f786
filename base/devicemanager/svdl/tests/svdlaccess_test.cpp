// The virtual disk library's format and access layer on sgsim raw nodes over loop devices: the
// layout of a format read back by an independent struct walker (reserve by device size, 512-byte
// blocks), entries with a bad magic, a format cut short, segments that span and exactly fill free
// chunks, deletes that merge, seeks to the end, change stamps, and the raw scan that leaves out a
// device mounted in the test's own mount namespace.
//
// Every test runs in two halves: the parent makes the loop devices and sgsim and checks the disk
// afterwards; the child, run again under the shim, calls the access layer.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "svdlaccess.h"
#include "svdltest.h"

namespace {

using scsitest::InShimChild;
using scsitest::Passed;
using svdltest::RawDevice;
using svdltest::Rig;
using svdltest::Walk;

constexpr long long kMiB = 1 << 20;

class SvdlAccess : public scsitest::ScsiTest {};

/* The child's library: formatted on raw1, opened with its media, medium `medium` in drive 1. */
struct Opened {
    RawLibT* lib = nullptr;
    RawLibDriveT* drive = nullptr;
    RawLibMediaT* media = nullptr;
    ~Opened() { RawLibClose(lib); }
};

bool formatRaw(int node, int drives, int media, long long mediumSize) {
    RawLibHandleT* h = RawLibOpenDevice(RawDevice(node).c_str());
    if (h == nullptr)
        return false;
    bool ok = RawLibFormat(h, 0, 0, 0, drives, media, mediumSize, "TSTLIB", "TSTABCD") == 1;
    RawLibCloseDevice(h);
    return ok;
}

void openWithMedium(Opened& o, int medium) {
    o.lib = RawLibOpen(RawDevice(1).c_str(), 1);
    ASSERT_NE(o.lib, nullptr);
    o.drive = RawLibFindDrive(o.lib, 1);
    ASSERT_NE(o.drive, nullptr);
    o.media = o.lib->mediaList[size_t(medium - 1)].get();
    ASSERT_EQ(RawLibDriveLoadMedia(o.drive, o.media), 1);
}

std::string pattern(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char(seed + i * 7 + i / 511);
    return s;
}

bool writeSegment(RawLibDriveT* drive, const std::string& data) {
    RawLibSegHandleT* h = RawLibCreateSegment(drive, -1);
    if (h == nullptr)
        return false;
    bool ok = RawLibWriteToSegment(h, data.data(), int64_t(data.size())) == 1;
    return RawLibCloseSegment(h) == 1 && ok;
}

std::string readSegment(RawLibDriveT* drive, int32_t segment, size_t n, int32_t* rc) {
    RawLibSegHandleT* h = RawLibOpenSegment(drive, segment);
    std::string out(n, '\0');
    *rc = h != nullptr ? RawLibReadFromSegment(h, out.data(), int64_t(n)) : -1;
    RawLibCloseSegment(h);
    return out;
}

/* parentHalf - the child's run must pass; then the walker looks at disk 0 */
#define RUN_CHILD(rig, ...)                                                                                  \
    do {                                                                                                     \
        ASSERT_TRUE((rig).ok());                                                                             \
        hvtest::RunResult child = (rig).run(__VA_ARGS__);                                                    \
        ASSERT_TRUE(Passed(child)) << child.out << child.err;                                                \
    } while (0)

TEST_F(SvdlAccess, FormatLaysOutTheLibraryAsTheWalkerReadsIt) {
    if (!InShimChild()) {
        Rig rig({256 * kMiB});
        RUN_CHILD(rig);
        hvtest::RunResult w = Walk(rig.loop(0), {"check", "2", "10", std::to_string(16 * kMiB), "TSTABCD"});
        EXPECT_EQ(w.status, 0) << w.out << w.err;
        /* B = 512: the header, and every stride the walker checked, take one block. */
        EXPECT_EQ(w.out, "OK R=10485760 B=512 H=512\n");
        return;
    }
    int32_t block = 0;
    int64_t size = 0;
    char* description = nullptr;
    ASSERT_EQ(RawLibGetDevInfo(RawDevice(1).c_str(), &block, &size, &description), 1);
    EXPECT_EQ(block, 512);
    EXPECT_EQ(size, 256 * kMiB);
    EXPECT_STREQ(description, "HVSIM RAWDISK, rev=0001");
    free(description);
    ASSERT_TRUE(formatRaw(1, 2, 10, 16 * kMiB));
    RawLibT* lib = RawLibOpen(RawDevice(1).c_str(), 1);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->name, "TSTLIB");
    ASSERT_EQ(lib->driveList.size(), 2u);
    EXPECT_EQ(lib->driveList[1]->name, "TSTABCD-2");
    EXPECT_EQ(lib->driveList[1]->address, 11);
    ASSERT_EQ(lib->mediaList.size(), 10u);
    EXPECT_EQ(lib->mediaList[2]->barcode, "TSTABCD003");
    EXPECT_EQ(lib->mediaList[2]->drive, -1);
    RawLibClose(lib);
}

TEST_F(SvdlAccess, TheReserveFollowsTheDeviceSize) {
    struct Case {
        long long bytes;
        const char* reserve;
    };
    const Case cases[] = {{137438953472LL, "R=104857600"}, {137438953471LL, "R=10485760"}};
    if (!InShimChild()) {
        for (const Case& c : cases) {
            Rig rig({c.bytes});
            RUN_CHILD(rig);
            hvtest::RunResult w =
                Walk(rig.loop(0), {"check", "2", "10", std::to_string(16 * kMiB), "TSTABCD"});
            EXPECT_EQ(w.status, 0) << w.out;
            EXPECT_NE(w.out.find(c.reserve), std::string::npos) << c.bytes << ": " << w.out;
        }
        EXPECT_EQ(RawLibReservedSize(137438953472LL), 104857600);
        EXPECT_EQ(RawLibReservedSize(137438953471LL), 10485760);
        return;
    }
    ASSERT_TRUE(formatRaw(1, 2, 10, 16 * kMiB));
}

TEST_F(SvdlAccess, SizeChecksRefuseTablesAndTotalsThatDoNotFit) {
    RawLibFormatSizesT sz{};
    EXPECT_EQ(RawLibCheckFormatParams(256 * kMiB, 512, 10 * kMiB, 0, 0, 0, 2, 10, 16 * kMiB, &sz), 1);
    EXPECT_EQ(sz.header, 512);
    EXPECT_EQ(sz.driveTable, 1024);
    EXPECT_EQ(sz.mediaTable, 5120);
    EXPECT_EQ(sz.total, 20 * kMiB + 512 + 1024 + 5120 + 160 * kMiB);
    struct Case {
        int64_t header, drives, media;
        int32_t nDrives, nMedia;
        int64_t mediumSize;
    };
    const Case refused[] = {
        {100, 0, 0, 2, 10, 16 * kMiB},  /* header below up(176) */
        {0, 512, 0, 2, 10, 16 * kMiB},  /* two drive entries need 1024 */
        {0, 0, 4096, 2, 10, 16 * kMiB}, /* ten media entries need 5120 */
        {0, 0, 0, 0, 10, 16 * kMiB},    /* no drive */
        {0, 0, 0, 2, 10, 0},            /* no medium size */
        {0, 0, 0, 2, 15, 16 * kMiB},    /* 15 x 16 MiB and both reserves exceed 256 MiB */
    };
    for (const Case& c : refused)
        EXPECT_EQ(RawLibCheckFormatParams(256 * kMiB, 512, 10 * kMiB, c.header, c.drives, c.media, c.nDrives,
                                          c.nMedia, c.mediumSize, &sz),
                  0)
            << c.header << " " << c.drives << " " << c.media << " " << c.nMedia;
}

TEST_F(SvdlAccess, AnEntryWithABadMagicIsNotOpened) {
    /* Offsets on the 64 MiB disk: header at R, drive entry 1 and media entry 2 after it. */
    const long long r = 10 * kMiB;
    struct Case {
        const char* word;
        long long offset;
    };
    const Case cases[] = {
        {"drive", r + 512 + 512}, {"media", r + 512 + 2 * 512 + 2 * 512}, {"header", r + 31}};
    if (!InShimChild()) {
        for (const Case& c : cases) {
            Rig rig({64 * kMiB});
            ASSERT_TRUE(rig.ok());
            hvtest::RunResult formatted = rig.run("format");
            ASSERT_TRUE(Passed(formatted)) << formatted.out;
            /* One byte of the magic flipped, straight on the loop device. */
            int fd = open(rig.loop(0).c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            unsigned char b = 0;
            ASSERT_EQ(pread(fd, &b, 1, off_t(c.offset)), 1);
            b ^= 0x40;
            ASSERT_EQ(pwrite(fd, &b, 1, off_t(c.offset)), 1);
            fsync(fd);
            close(fd);
            hvtest::RunResult opened = rig.run("open");
            EXPECT_TRUE(Passed(opened)) << c.word << opened.out;
        }
        return;
    }
    if (scsitest::Case() == "format") {
        ASSERT_TRUE(formatRaw(1, 2, 4, 4 * kMiB));
        RawLibT* lib = RawLibOpen(RawDevice(1).c_str(), 1);
        EXPECT_NE(lib, nullptr);
        RawLibClose(lib);
        return;
    }
    EXPECT_EQ(RawLibOpen(RawDevice(1).c_str(), 1), nullptr);
}

TEST_F(SvdlAccess, AFormatCutShortLeavesNoLibrary) {
    /* Writes of a 2-drive, 10-medium format: the old header cleared, 2 drive entries, a chunk
     * header and an entry per medium, the header. */
    struct Case {
        bool formattedBefore;
        int passing; /* writes let through before the device fails */
    };
    const Case cases[] = {{false, 23}, {true, 23}, {true, 5}};
    if (!InShimChild()) {
        for (const Case& c : cases) {
            Rig rig({64 * kMiB});
            ASSERT_TRUE(rig.ok());
            if (c.formattedBefore) {
                hvtest::RunResult r = rig.run("format");
                ASSERT_TRUE(Passed(r)) << r.out;
            }
            ASSERT_EQ(rig.sim().control("fault raw/raw1 op=2a eio=1 after=" + std::to_string(c.passing)), 0);
            hvtest::RunResult cut = rig.run("cut");
            EXPECT_TRUE(Passed(cut)) << c.passing << cut.out;
            ASSERT_EQ(rig.sim().control("clearfaults raw/raw1"), 0);
            hvtest::RunResult opened = rig.run("open");
            EXPECT_TRUE(Passed(opened)) << c.formattedBefore << " " << c.passing << opened.out;
        }
        return;
    }
    if (scsitest::Case() == "format") {
        ASSERT_TRUE(formatRaw(1, 1, 3, 4 * kMiB));
    } else if (scsitest::Case() == "cut") {
        EXPECT_FALSE(formatRaw(1, 2, 10, 4 * kMiB));
    } else {
        EXPECT_EQ(RawLibOpen(RawDevice(1).c_str(), 1), nullptr);
        EXPECT_EQ(RawLibOpen(RawDevice(1).c_str(), 0), nullptr);
    }
}

TEST_F(SvdlAccess, SegmentsFillSpanAndFreeChunksAsTheChainsSay) {
    const long long medium = 1 * kMiB;
    if (!InShimChild()) {
        Rig rig({32 * kMiB});
        RUN_CHILD(rig);
        /* Medium 2 ends with its segments 0, 2 and 3 as the child left them. */
        const std::string out = rig.home() + "/dump";
        ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
        hvtest::RunResult w = Walk(rig.loop(0), {"dump", "2", out});
        ASSERT_EQ(w.status, 0) << w.out;
        EXPECT_EQ(w.out, "0 2 3\n");
        for (const char* s : {"seg0", "seg2", "seg3"}) {
            hvtest::RunResult same =
                hvtest::RunProgram(svdltest::Tool("cmp"), {out + "/" + s, rig.home() + "/want-" + s});
            EXPECT_EQ(same.status, 0) << s << same.out;
        }
        hvtest::RunResult free2 = Walk(rig.loop(0), {"free", "2"});
        hvtest::RunResult want = hvtest::RunProgram(svdltest::Tool("cat"), {rig.home() + "/want-free2"});
        EXPECT_EQ(free2.out, want.out);
        /* Medium 1 was filled exactly: no free chunk at all. */
        EXPECT_EQ(Walk(rig.loop(0), {"free", "1"}).out, "");
        return;
    }
    ASSERT_TRUE(formatRaw(1, 1, 2, medium));
    const std::string home = getenv("HVHOME");
    {
        /* Exactly the last free chunk's room: success, and nothing is left. */
        Opened o;
        openWithMedium(o, 1);
        ASSERT_FALSE(HasFatalFailure());
        const int64_t room = o.media->capacity - 512;
        EXPECT_TRUE(writeSegment(o.drive, pattern(size_t(room), 'a')));
        EXPECT_EQ(o.media->freeSpace, 0);
        EXPECT_TRUE(o.media->freeChunks.empty());
        EXPECT_EQ(RawLibCreateSegment(o.drive, -1), nullptr);
        int32_t rc = 0;
        EXPECT_EQ(readSegment(o.drive, 0, size_t(room), &rc), pattern(size_t(room), 'a'));
        EXPECT_EQ(rc, 0);
        ASSERT_EQ(RawLibDriveUnloadMedia(o.drive), 1);
    }
    Opened o;
    openWithMedium(o, 2);
    ASSERT_FALSE(HasFatalFailure());
    const int64_t start = o.media->dataStart, end = start + o.media->capacity;
    /* Odd lengths: the data ends inside a block and is written in two unaligned steps. */
    const std::string a = pattern(100000, 'A'), b = pattern(50001, 'B'), c = pattern(30000, 'C');
    RawLibSegHandleT* h = RawLibCreateSegment(o.drive, -1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(RawLibWriteToSegment(h, a.data(), 1000), 1);
    EXPECT_EQ(RawLibWriteToSegment(h, a.data() + 1000, int64_t(a.size()) - 1000), 1);
    ASSERT_EQ(RawLibCloseSegment(h), 1);
    ASSERT_TRUE(writeSegment(o.drive, b));
    ASSERT_TRUE(writeSegment(o.drive, c));
    /* The next chunk starts on a block boundary after the partly used block. */
    ASSERT_EQ(o.media->segments.size(), 3u);
    EXPECT_EQ(o.media->segments[1].chunks[0].offset, start + svdl::Up(512 + 100000, 512));
    /* Deleting segment 1 leaves a hole; segment 3 fills it and spans into the tail. */
    const int32_t one[] = {1};
    ASSERT_EQ(RawLibDeleteSegments(o.media, one, 1), 1);
    ASSERT_EQ(o.media->freeChunks.size(), 2u);
    const int64_t hole = o.media->freeChunks[0].size;
    const std::string d = pattern(size_t(hole - 512 + 70000), 'D');
    ASSERT_TRUE(writeSegment(o.drive, d));
    ASSERT_EQ(o.media->segments.back().number, 3);
    ASSERT_EQ(o.media->segments.back().chunks.size(), 2u);
    ASSERT_EQ(o.media->freeChunks.size(), 1u);
    EXPECT_EQ(o.media->freeChunks[0].offset + o.media->freeChunks[0].size, end);
    /* A second handle on the disk sees the same chains. */
    {
        Opened other;
        other.lib = RawLibOpen(RawDevice(1).c_str(), 1);
        ASSERT_NE(other.lib, nullptr);
        RawLibMediaT* m = other.lib->mediaList[1].get();
        ASSERT_EQ(RawLibMediaRefresh(m), 1);
        EXPECT_EQ(m->segments.size(), 3u);
        EXPECT_EQ(m->freeSpace, o.media->freeSpace);
    }
    int32_t rc = 0;
    EXPECT_EQ(readSegment(o.drive, 3, d.size(), &rc), d);
    EXPECT_EQ(rc, 0);
    /* Seeking to the data length positions at the end: the read there is end of data. */
    RawLibSegHandleT* r = RawLibOpenSegment(o.drive, 2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(RawLibSeekInSegment(r, 30000), 0); /* not a multiple of B */
    EXPECT_EQ(RawLibSeekInSegment(r, 29696), 1);
    char tail[304];
    EXPECT_EQ(RawLibReadFromSegment(r, tail, sizeof tail), 0);
    EXPECT_EQ(memcmp(tail, c.data() + 29696, sizeof tail), 0);
    EXPECT_EQ(RawLibReadFromSegment(r, tail, 1), 258);
    RawLibCloseSegment(r);
    /* A medium whose stamp did not change is not scanned again. */
    hvtest::TracedLines().clear();
    ASSERT_EQ(RawLibMediaRefresh(o.media), 1);
    EXPECT_EQ(scsitest::Count("RawLibMediaRefresh: media TSTABCD002: free space unchanged at " +
                              std::to_string(o.media->freeSpace)),
              1);
    hvtest::WriteFile(home + "/want-seg0", a);
    hvtest::WriteFile(home + "/want-seg2", c);
    hvtest::WriteFile(home + "/want-seg3", d);
    std::string chain;
    for (const auto& f : o.media->freeChunks)
        chain += std::to_string(f.offset) + " " + std::to_string(f.size) + "\n";
    hvtest::WriteFile(home + "/want-free2", chain);
    /* Deleting two neighbouring segments leaves one free chunk where both were. */
    ASSERT_EQ(RawLibBlankMedia(o.media), 1);
    ASSERT_TRUE(writeSegment(o.drive, a));
    ASSERT_TRUE(writeSegment(o.drive, b));
    ASSERT_TRUE(writeSegment(o.drive, c));
    const int32_t both[] = {0, 1};
    ASSERT_EQ(RawLibDeleteSegments(o.media, both, 2), 1);
    ASSERT_EQ(o.media->freeChunks.size(), 2u);
    ASSERT_EQ(o.media->segments.size(), 1u);
    EXPECT_EQ(o.media->freeChunks[0].offset, start);
    EXPECT_EQ(o.media->freeChunks[0].size, o.media->segments[0].chunks[0].offset - start);
    /* Put the medium back as the parent expects it (segments 0, 2, 3). */
    ASSERT_EQ(RawLibBlankMedia(o.media), 1);
    ASSERT_TRUE(writeSegment(o.drive, a));
    RawLibSegHandleT* two = RawLibCreateSegment(o.drive, 2);
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(RawLibWriteToSegment(two, c.data(), int64_t(c.size())), 1);
    ASSERT_EQ(RawLibCloseSegment(two), 1);
    ASSERT_TRUE(writeSegment(o.drive, d));
    chain.clear();
    for (const auto& f : o.media->freeChunks)
        chain += std::to_string(f.offset) + " " + std::to_string(f.size) + "\n";
    hvtest::WriteFile(home + "/want-free2", chain);
}

TEST_F(SvdlAccess, TheRawScanLeavesOutAMountedDevice) {
    if (!InShimChild()) {
        Rig rig({32 * kMiB, 32 * kMiB});
        ASSERT_TRUE(rig.ok());
        hvtest::RunResult mk = hvtest::RunProgram(svdltest::Tool("mkfs.ext4"), {"-q", "-F", rig.loop(1)});
        ASSERT_EQ(mk.status, 0) << mk.err;
        const std::string point = rig.home() + "/mnt";
        ASSERT_EQ(mkdir(point.c_str(), 0700), 0);
        char self[4096] = {};
        ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        auto env = rig.sim().env();
        env["HVHOME"] = rig.home();
        env["HV_SCSI_CHILD"] = "1";
        /* The mount lives only in the child's own mount namespace and ends with it. */
        hvtest::RunResult r = hvtest::RunProgram(
            svdltest::Tool("unshare"),
            {"-m", "--propagation", "private", svdltest::Tool("sh"), "-c",
             "\"$0\" \"$1\" \"$2\" && exec \"$3\" \"$4\"", svdltest::Tool("mount"), rig.loop(1), point, self,
             std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
            env);
        EXPECT_TRUE(Passed(r)) << r.status << r.out << r.err;
        return;
    }
    ASSERT_TRUE(formatRaw(1, 1, 2, 4 * kMiB));
    int32_t count = 0;
    RawLibDeviceInfoT** all = RawLibScanRawDevices(1, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(all[0]->path, RawDevice(1));
    EXPECT_TRUE(all[0]->formatted);
    EXPECT_EQ(all[0]->deviceSize, 32 * kMiB);
    RawLibFreeDeviceInfo(all, count);
    EXPECT_GE(scsitest::Count("DiskCB(): /dev/raw/raw2 contains a mounted partition, skipping"), 1);
    /* Nor does a format take the mounted device. */
    EXPECT_FALSE(formatRaw(2, 1, 2, 4 * kMiB));
}

} // namespace
