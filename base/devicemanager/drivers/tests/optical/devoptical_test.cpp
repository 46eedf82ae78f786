// The optical drivers on sgsim's MMC drives: the waits of loading and checking (no disc,
// becoming ready, a tray that cannot load, unit attentions, other senses), the write cache
// and write-verify pages set with at most one MODE SELECT each, capacity, blank areas, the
// disk format written and read back through READ(10) and WRITE(10), write protection, the
// system driver's load answering the positioning, the error counters read from the
// drive's log pages as the "Media Errors" options name them, and the scan's claim of DVD-RAM
// drives only. Every test runs in two halves: the parent starts sgsim and reads the drives' CDB logs
// afterwards; the child, run again under the shim, drives the discs through the drivers.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "../../../../library/scsi/tests/scsitest.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "devdisk.h"
#include "devmgrclient.h"
#include "devoptical.h"
#include "scsi/scsicdb.h"
#include "scsi/scsilut.h"
#include "scsi/scsiopen.h"
#include "sgmodes.h"

namespace {

using hvsg::SgSim;
using scsitest::InShimChild;
using scsitest::Passed;
using scsitest::RunSelf;

using Rows = std::vector<std::array<const char*, 3>>;

constexpr int32_t kHead = DEVMGR_BLOCK_HEADROOM;
constexpr int32_t kBlock = 32768;
const char kLoad[] = "CDB 1b 00 00 00 03 00";
const char kModeSelect[] = "CDB 15 10 00 00 10 00";

class Optical : public scsitest::ScsiTest {
protected:
    void TearDown() override {
        for (auto& [device, ops] : open_) {
            ops->CloseDevice(device);
            ObjRelease(&device);
        }
        scsitest::ScsiTest::TearDown();
    }

    /* The parent's half: one MMC drive per entry (sgN, its table keys), 2 MiB discs. */
    void startSim(const std::vector<std::string>& drives, const std::string& more = "") {
        std::string table;
        for (size_t n = 0; n < drives.size(); ++n)
            table += "mmc dvd" + std::to_string(n) + " sg=" + std::to_string(n) +
                     " btl=0:0:" + std::to_string(n + 1) + ":0 serial=DVD0000" + std::to_string(n) +
                     " image=" + home_.file("dvd" + std::to_string(n) + ".img") + " size=2M " + drives[n] +
                     "\n";
        sim_ = std::make_unique<SgSim>(home_.path(), table + more);
        ASSERT_TRUE(sim_->ok()) << sim_->error();
    }
    void runChild() {
        auto r = RunSelf(*sim_, home_.path());
        EXPECT_TRUE(Passed(r)) << r.out << r.err;
    }
    /* How many CDBs the child sent to a node that are exactly this one. */
    long sent(const std::string& node, const std::string& cdb) const {
        auto lines = sim_->log(node);
        return std::count(lines.begin(), lines.end(), cdb);
    }

    /* The child's half: a drive of interface type 3 or 4 on /dev/sgN with the device's option
     * rows; opened through the driver unless asked not to. */
    DevMgrDevFdO* drive(int sg, const DevDriverOps& ops, const Rows& rows = {}, bool open = true) {
        ScsiInitLookupTables(nullptr);
        DevNullRegisterKinds();
        DevDiskRegisterKinds();
        auto* device = static_cast<DevMgrDevFdO*>(hvtest::NullDrive(rows, &ops == &gtDevOptSysOps ? 4 : 3));
        DevDriveFdO* d = nullptr;
        EXPECT_EQ(ObjCreate(&d, DevDriveFdO, DRIVE_FD_MAGIC, DRIVE_FD_FORMAT, MemGetDefaultPoolId()), 1);
        d->name = StrDuplicateIntoPool(("/dev/sg" + std::to_string(sg)).c_str(), MemGetDefaultPoolId());
        d->options = hvtest::DriveOptions({});
        device->oDeviceFd = d;
        open_.push_back({device, &ops});
        if (open) {
            EXPECT_EQ(ops.OpenDevice(device, nullptr), DEV_SUCCESS);
        }
        return device;
    }
    static DevDiskContextO* context(DevMgrDevFdO* device) { return DevDiskContextOf(device); }
    /* Byte 6 of a page's 16 bytes of mode data, as the drive holds it now. */
    static int pageByte(DevMgrDevFdO* device, int page) {
        ScsiFdO* handle = devopt::HandleOf(context(device));
        uint8_t d[16] = {};
        ScsiCmdO* c = hvscsi::Prepare(handle, 6, handle->shortTimeout);
        c->cdb[0] = 0x1A;
        c->cdb[1] = 0x08;
        c->cdb[2] = uint8_t(page);
        c->cdb[4] = sizeof d;
        hvscsi::SetData(c, d, sizeof d, SCSI_DIR_IN);
        return ScsiCmd(handle, 0) == 0 ? d[6] : -1;
    }
    /* Labels the disc in the drive: volume label, segment 0 with its media label block. */
    static void label(DevMgrDevFdO* device, const DevDriverOps& ops) {
        ASSERT_EQ(ops.InitMedia(device, nullptr), DEV_SUCCESS);
        ASSERT_EQ(ops.SetBlockSize(device, kBlock), DEV_SUCCESS);
        std::string text = "LABEL";
        text.resize(kBlock, '\0');
        ASSERT_EQ(ops.WriteHeader(device, reinterpret_cast<const uint8_t*>(text.data()), kBlock),
                  DEV_SUCCESS);
        ASSERT_EQ(ops.CloseWriteSegment(device), DEV_SUCCESS);
    }
    static std::vector<uint8_t> buffer(int32_t size, char fill = 0) {
        std::vector<uint8_t> b(size_t(size + kHead), 0);
        std::fill(b.begin() + kHead, b.end(), uint8_t(fill));
        return b;
    }

    scsitest::Home home_;
    std::unique_ptr<SgSim> sim_;
    std::vector<std::pair<DevMgrDevFdO*, const DevDriverOps*>> open_;
};

/* One drive state, what loading or checking it answers, what it traced and how many loads
 * (START STOP UNIT with LoEj and Start) it took. */
struct WaitCase {
    const char* keys;
    const char* fault; /* a fault line for the node, or "" */
    bool check;
    Rows rows;
    int32_t result;
    const char* trace;
    long loads;
};

const std::vector<WaitCase>& waitCases() {
    static const std::vector<WaitCase> cases = {
        /* No disc: retried once a second for "No Media Timeout", then given up. */
        {"disc=0",
         "",
         false,
         {{"SCSI Optical", "No Media Timeout", "2"}},
         DEV_FAILED,
         "No Media in device",
         3},
        {"disc=0",
         "",
         true,
         {{"SCSI Optical", "No Media Timeout", "1"}},
         DEV_NO_MEDIA,
         "No Media in device",
         2},
        /* A tray that cannot load counts as no disc while loading. */
        {"loadfail=1",
         "",
         false,
         {{"SCSI Optical", "No Media Timeout", "1"}},
         DEV_FAILED,
         "No Media in device",
         2},
        /* Becoming ready: the check gives up at once, a load waits. */
        {"spinup=5", "", true, {}, DEV_NO_MEDIA, "Drive may contain media", 1},
        {"spinup=2", "", false, {}, DEV_SUCCESS, "Media is Loading", 3},
        {"spinup=100",
         "",
         false,
         {{"SCSI Optical", "Not Ready Timeout", "1"}},
         DEV_FAILED,
         "Taking too long to load media",
         2},
        /* A unit attention repeats the command; other senses end the wait. */
        {"",
         "op=1b status=02 key=06 asc=28 count=1",
         false,
         {},
         DEV_SUCCESS,
         "Unit attention, ASC 0x2800",
         2},
        {"",
         "op=00 status=02 key=02 asc=04 ascq=03 count=1",
         false,
         {},
         DEV_FAILED,
         "Not ready, unexpected ASC 0x0403",
         1},
        {"", "op=1b status=02 key=03 asc=11 count=1", true, {}, DEV_NO_MEDIA, "Unexpected sense", 1},
        {"", "", true, {}, DEV_MEDIA_PRESENT, "Check Media (END)", 1},
        /* Ready, but READ CAPACITY fails: its status is the load's. */
        {"", "op=25 status=02 key=03 asc=11 count=1", false, {}, 2, "Load Media", 1},
    };
    return cases;
}

TEST_F(Optical, LoadingAndCheckingWaitForTheDiscAsItsSenseSays) {
    const auto& cases = waitCases();
    if (InShimChild()) {
        for (size_t n = 0; n < cases.size(); ++n) {
            const WaitCase& c = cases[n];
            hvtest::TracedLines().clear();
            auto started = std::chrono::steady_clock::now();
            DevMgrDevFdO* device = drive(int(n), gtDevOptScsiOps, c.rows, !c.check);
            int32_t result =
                c.check ? gtDevOptScsiOps.CheckMedia(device) : gtDevOptScsiOps.LoadMedia(device, nullptr);
            EXPECT_EQ(result, c.result) << c.keys << " " << c.fault;
            EXPECT_TRUE(hvtest::TracedStartingWith(c.trace)) << c.keys << " " << c.fault;
            if (strcmp(c.keys, "disc=0") == 0 && !c.check) {
                EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
            }
            /* A check of a closed drive leaves no context behind. */
            if (c.check) {
                EXPECT_EQ(context(device), nullptr);
            }
        }
        return;
    }
    std::vector<std::string> drives;
    std::string faults;
    for (size_t n = 0; n < cases.size(); ++n) {
        drives.push_back(cases[n].keys);
        if (cases[n].fault[0] != '\0')
            faults += "fault sg" + std::to_string(n) + " " + cases[n].fault + "\n";
    }
    startSim(drives, faults);
    runChild();
    for (size_t n = 0; n < cases.size(); ++n)
        EXPECT_EQ(sent("sg" + std::to_string(n), kLoad), cases[n].loads)
            << cases[n].keys << " " << cases[n].fault;
}

/* The drive's bits before, the options, and the MODE SELECTs a load sends. */
struct PageCase {
    const char* keys;
    Rows rows;
    long selects;
    bool wce, frcvfy; /* as the drive holds them after the load */
};

TEST_F(Optical, LoadSetsTheWriteCacheAndWriteVerifyBitsWithOneModeSelectEach) {
    const std::vector<PageCase> cases = {
        {"wce=0 frcvfy=1", {}, 1, true, true},
        {"wce=1 frcvfy=1", {}, 0, true, true},
        {"wce=1 frcvfy=1", {{"SCSI Optical", "Disable Write Cache", "TRUE"}}, 1, false, true},
        {"wce=1 frcvfy=0", {}, 1, true, true},
        {"wce=1 frcvfy=1", {{"SCSI Optical", "Force Write Verify", "FALSE"}}, 1, true, false},
        {"wce=0 frcvfy=0", {{"SCSI Optical", "Disable Write Cache", "TRUE"}}, 1, false, true},
    };
    if (InShimChild()) {
        for (size_t n = 0; n < cases.size(); ++n) {
            DevMgrDevFdO* device = drive(int(n), gtDevOptScsiOps, cases[n].rows);
            ASSERT_EQ(gtDevOptScsiOps.LoadMedia(device, nullptr), DEV_SUCCESS) << cases[n].keys;
            EXPECT_EQ((pageByte(device, 0x08) & 0x04) != 0, cases[n].wce) << n;
            EXPECT_EQ((pageByte(device, 0x20) & 0x01) != 0, cases[n].frcvfy) << n;
        }
        EXPECT_TRUE(hvtest::Traced("Page 8, WCE = FALSE"));
        EXPECT_TRUE(hvtest::Traced("Page 20, FrcVfy = TRUE"));
        return;
    }
    std::vector<std::string> drives;
    for (const auto& c : cases)
        drives.push_back(c.keys);
    startSim(drives);
    runChild();
    for (size_t n = 0; n < cases.size(); ++n)
        EXPECT_EQ(sent("sg" + std::to_string(n), kModeSelect), cases[n].selects) << n;
}

TEST_F(Optical, CapacityBlankAreasAndTheDiskFormatThroughReadAndWriteTen) {
    if (InShimChild()) {
        /* A 2 MiB disc warns 64 KiB before its end. */
        DevMgrDevFdO* device = drive(0, gtDevOptScsiOps, {{"Device", "End of Media Warning", "64"}});
        /* A blank disc loads (0) and stands unpositioned. */
        ASSERT_EQ(gtDevOptScsiOps.LoadMedia(device, nullptr), DEV_SUCCESS);
        int64_t capacity = 0;
        ASSERT_EQ(gtDevOptScsiOps.GetLengthOfMedia(device, &capacity), DEV_SUCCESS);
        EXPECT_EQ(capacity, 2097152); /* last LBA 1023, 2048-byte blocks */
        EXPECT_EQ(context(device)->physicalBlockSize, 2048);
        EXPECT_EQ(gtDevOptScsiOps.GetLengthOfMedia(device, nullptr), DEV_FAILED);
        auto raw = buffer(4096);
        EXPECT_EQ(DevOptScsiRead(device, 8192, raw.data() + kHead, 4096, 1), DEV_BLANK_MEDIA);
        EXPECT_EQ(DevOptScsiRead(device, 0, raw.data() + kHead, 1000, 1), DEV_FAILED);
        EXPECT_TRUE(hvtest::Traced("Attempted to read non-multipule of physical block size"));
        EXPECT_EQ(DevOptScsiRead(device, 0, raw.data() + kHead, 0, 1), DEV_FAILED);

        /* Label, one segment of three blocks, and back. */
        ASSERT_NO_FATAL_FAILURE(label(device, gtDevOptScsiOps));
        ASSERT_EQ(gtDevOptScsiOps.PositionSegment(device, 1), DEV_SUCCESS);
        for (char fill : {'a', 'b', 'c'}) {
            auto block = buffer(kBlock, fill);
            ASSERT_EQ(gtDevOptScsiOps.WriteData(device, block.data(), kBlock), DEV_SUCCESS) << fill;
        }
        ASSERT_EQ(gtDevOptScsiOps.CloseWriteSegment(device), DEV_SUCCESS);
        EXPECT_EQ(gtDevOptScsiOps.PositionSegment(device, 3), DEV_BLANK_MEDIA);
        ASSERT_EQ(gtDevOptScsiOps.PositionSegment(device, 1), DEV_SUCCESS);
        for (char fill : {'a', 'b', 'c'}) {
            auto block = buffer(kBlock);
            ASSERT_EQ(gtDevOptScsiOps.ReadData(device, block.data(), kBlock), DEV_SUCCESS) << fill;
            EXPECT_EQ(block, buffer(kBlock, fill)) << fill;
        }
        /* The disc ends where the drive says: a read there loses the position. */
        EXPECT_EQ(DevOptScsiRead(device, capacity, raw.data() + kHead, 2048, 1), DEV_FAILED);
        EXPECT_TRUE(hvtest::Traced("Unexpected error reading media"));
        EXPECT_EQ(context(device)->header, nullptr);
        int32_t on = 1;
        EXPECT_EQ(gtDevOptScsiOps.IsWriteProtected(device, &on), DEV_SUCCESS);
        EXPECT_EQ(on, 0);

        /* A new load of the labelled disc stands at segment 0. */
        ASSERT_EQ(gtDevOptScsiOps.UnloadMedia(device, 0), DEV_SUCCESS);
        EXPECT_EQ(context(device)->physicalBlockSize, 0);
        EXPECT_EQ(DevOptScsiRead(device, 0, raw.data() + kHead, 2048, 1), DEV_FAILED);
        EXPECT_TRUE(hvtest::Traced("Attempted to read with no block size set"));
        ASSERT_EQ(gtDevOptScsiOps.LoadMedia(device, nullptr), DEV_SUCCESS);
        int32_t segment = -1, block = -1;
        ASSERT_EQ(gtDevOptScsiOps.GetPosition(device, &segment, &block), DEV_SUCCESS);
        EXPECT_EQ(segment, 0);
        /* A check of the open drive goes through its handle and leaves it usable. */
        EXPECT_EQ(gtDevOptScsiOps.CheckMedia(device), DEV_MEDIA_PRESENT);
        ASSERT_EQ(gtDevOptScsiOps.PositionSegment(device, 1), DEV_SUCCESS);
        auto again = buffer(kBlock);
        ASSERT_EQ(gtDevOptScsiOps.ReadData(device, again.data(), kBlock), DEV_SUCCESS);
        EXPECT_EQ(again, buffer(kBlock, 'a'));

        /* A write-protected disc says so and refuses writes. */
        DevMgrDevFdO* locked = drive(1, gtDevOptScsiOps);
        ASSERT_EQ(gtDevOptScsiOps.LoadMedia(locked, nullptr), DEV_SUCCESS);
        EXPECT_EQ(gtDevOptScsiOps.IsWriteProtected(locked, &on), DEV_SUCCESS);
        EXPECT_EQ(on, 1);
        EXPECT_EQ(DevOptScsiWrite(locked, 0, raw.data() + kHead, 2048, 0), DEV_FAILED);
        EXPECT_TRUE(hvtest::Traced("Unexpected error writing media"));
        char* text = nullptr;
        EXPECT_EQ(gtDevOptScsiOps.GetMediaString(locked, &text), DEV_SUCCESS);
        EXPECT_STREQ(text, "Optical");
        MemFree(&text);
        EXPECT_EQ(gtDevOptScsiOps.IsWorm(locked), DEV_MEDIA_KIND_OPTICAL);
        return;
    }
    startSim({"", "wp=1"});
    runChild();
    /* Loading locks the disc in; an unload without eject lets it go and leaves it there. */
    EXPECT_EQ(sent("sg0", "CDB 1e 00 00 00 01 00"), 2);
    EXPECT_EQ(sent("sg0", "CDB 1e 00 00 00 00 00"), 2); /* unload, close */
    EXPECT_EQ(sent("sg0", "CDB 1b 00 00 00 02 00"), 0);
}

TEST_F(Optical, TheWriteCacheIsFlushedAtEachSegmentEndAndBeforeTheDriveIsLetGo) {
    if (InShimChild()) {
        /* The system driver labels its disc; the SCSI driver also writes a segment of data. */
        for (const DevDriverOps* ops : {&gtDevOptSysOps, &gtDevOptScsiOps}) {
            SCOPED_TRACE(ops->name);
            DevMgrDevFdO* device =
                drive(ops == &gtDevOptSysOps ? 0 : 1, *ops, {{"Device", "End of Media Warning", "64"}});
            ops->LoadMedia(device, nullptr);
            ASSERT_NO_FATAL_FAILURE(label(device, *ops));
            if (ops == &gtDevOptScsiOps) {
                ASSERT_EQ(ops->PositionSegment(device, 1), DEV_SUCCESS);
                auto block = buffer(kBlock, 'x');
                ASSERT_EQ(ops->WriteData(device, block.data(), kBlock), DEV_SUCCESS);
                ASSERT_EQ(ops->CloseWriteSegment(device), DEV_SUCCESS);
            }
            EXPECT_EQ(ops->CloseDevice(device), DEV_SUCCESS);
        }
        return;
    }
    startSim({"", ""});
    runChild();
    for (auto [node, flushes] : {std::pair<const char*, long>{"sg0", 2}, {"sg1", 3}}) {
        SCOPED_TRACE(node);
        /* Each segment end is followed by a flush before anything else is written, and the last
         * one comes after the last write and before the disc is let go. */
        std::vector<std::string> order;
        for (const auto& line : sim_->log(node))
            if (line.rfind("CDB 2a ", 0) == 0 || line.rfind("CDB 35 ", 0) == 0 ||
                line == "CDB 1e 00 00 00 00 00")
                order.push_back(line.substr(4, 2));
        ASSERT_GE(order.size(), 3u);
        EXPECT_EQ(std::count(order.begin(), order.end(), "35"), flushes); /* segment ends, the close */
        EXPECT_EQ(order.back(), "1e");
        EXPECT_EQ(order[order.size() - 2], "35");
        auto lastWrite = std::find(order.rbegin(), order.rend(), "2a");
        ASSERT_NE(lastWrite, order.rend());
        EXPECT_EQ(*(lastWrite - 1), "35");
    }
}

TEST_F(Optical, SystemDriverLoadAnswersThePositioningOfSegmentZero) {
    if (InShimChild()) {
        /* Blank: 269 from the system driver, 0 from the SCSI driver; both lock and measure. */
        DevMgrDevFdO* sys = drive(0, gtDevOptSysOps);
        EXPECT_EQ(gtDevOptSysOps.LoadMedia(sys, nullptr), DEV_BLANK_MEDIA);
        EXPECT_EQ(context(sys)->capacity, 2097152);
        DevMgrDevFdO* scsi = drive(1, gtDevOptScsiOps);
        EXPECT_EQ(gtDevOptScsiOps.LoadMedia(scsi, nullptr), DEV_SUCCESS);
        EXPECT_EQ(context(scsi)->capacity, 2097152);
        /* Labelled: 0, positioned at segment 0. */
        ASSERT_NO_FATAL_FAILURE(label(sys, gtDevOptSysOps));
        ASSERT_EQ(gtDevOptSysOps.UnloadMedia(sys, 1), DEV_SUCCESS);
        EXPECT_EQ(gtDevOptSysOps.LoadMedia(sys, nullptr), DEV_SUCCESS);
        int32_t segment = -1, block = -1;
        EXPECT_EQ(gtDevOptSysOps.GetPosition(sys, &segment, &block), DEV_SUCCESS);
        EXPECT_EQ(segment, 0);
        /* No disc: the wait's failure, not a positioning status. */
        DevMgrDevFdO* empty = drive(2, gtDevOptSysOps, {{"SCSI Optical", "No Media Timeout", "0"}});
        EXPECT_EQ(gtDevOptSysOps.LoadMedia(empty, nullptr), DEV_FAILED);
        EXPECT_EQ(gtDevOptSysOps.IdentifyScsiDevice(devopt::HandleOf(context(sys)), nullptr, nullptr), 0);
        return;
    }
    startSim({"", "", "disc=0"});
    runChild();
    EXPECT_EQ(sent("sg0", "CDB 1e 00 00 00 01 00"), 2);
    EXPECT_EQ(sent("sg1", "CDB 1e 00 00 00 01 00"), 1);
    EXPECT_EQ(sent("sg0", "CDB 1b 00 00 00 02 00"), 1); /* the eject */
}

/* The "Media Errors" rows of one reading of both counters, and what the driver gives. */
struct CounterCase {
    const char* what;
    Rows rows;
    int32_t read, write;
};

/* The value sg_logs prints for a parameter of a page ("NAME = VALUE"), or -1. */
long long sgLogsValue(const std::string& out, const std::string& name) {
    std::smatch m;
    std::regex line("\\s*" + name + "\\s*=\\s*([0-9]+)");
    return std::regex_search(out, m, line) ? std::stoll(m[1].str()) : -1;
}

TEST_F(Optical, ErrorCountersComeFromTheLogPagesTheMediaErrorsOptionsName) {
    const std::vector<CounterCase> cases = {
        {"no Media Errors group: nothing asked", {}, 0, 0},
        {"uncorrected errors of the read and write pages",
         {{"Media Errors", "ReadLogPage", "3"},
          {"Media Errors", "ReadLogPageSize", "100"},
          {"Media Errors", "ReadLogPageCode", "6"},
          {"Media Errors", "WriteLogPage", "2"},
          {"Media Errors", "WriteLogPageSize", "100"},
          {"Media Errors", "WriteLogPageCode", "6"}},
         7,
         3},
        {"another parameter, a multiplier and a divisor",
         {{"Media Errors", "ReadLogPage", "3"},
          {"Media Errors", "ReadLogPageSize", "100"},
          {"Media Errors", "ReadLogPageCode", "1"},
          {"Media Errors", "WriteLogPage", "2"},
          {"Media Errors", "WriteLogPageSize", "100"},
          {"Media Errors", "WriteLogPageCode", "6"},
          {"Media Errors", "WriteLogPageValueMultiplier", "10"},
          {"Media Errors", "WriteLogPageValueDivisor", "4"}},
         40,
         7},
        /* A page cut before the parameter, a parameter the page lacks, a page the drive does
         * not keep, a page key below 1: each counts 0. */
        {"short, missing, refused, unset",
         {{"Media Errors", "ReadLogPage", "3"},
          {"Media Errors", "ReadLogPageSize", "40"},
          {"Media Errors", "ReadLogPageCode", "6"},
          {"Media Errors", "WriteLogPage", "2"},
          {"Media Errors", "WriteLogPageSize", "100"},
          {"Media Errors", "WriteLogPageCode", "9"}},
         0,
         0},
        {"refused page, unset page",
         {{"Media Errors", "ReadLogPage", "48"},
          {"Media Errors", "ReadLogPageSize", "100"},
          {"Media Errors", "ReadLogPageCode", "6"},
          {"Media Errors", "WriteLogPage", "0"},
          {"Media Errors", "WriteLogPageSize", "100"},
          {"Media Errors", "WriteLogPageCode", "6"}},
         0,
         0},
    };
    const Rows bytes = {
        {"Media Errors", "ReadLogPage", "3"},        {"Media Errors", "ReadLogPageSize", "100"},
        {"Media Errors", "ReadLogPageCode", "5"},    {"Media Errors", "WriteLogPage", "2"},
        {"Media Errors", "WriteLogPageSize", "100"}, {"Media Errors", "WriteLogPageCode", "5"}};
    if (InShimChild()) {
        DevMgrDevFdO* device = drive(0, gtDevOptScsiOps);
        ASSERT_EQ(gtDevOptScsiOps.LoadMedia(device, nullptr), DEV_SUCCESS);
        for (const CounterCase& c : cases) {
            ObjRelease(&device->oOptions);
            device->oOptions = hvtest::DriveOptions(c.rows);
            int32_t read = -1, write = -1;
            EXPECT_EQ(gtDevOptScsiOps.GetReadErrors(device, &read), DEV_SUCCESS) << c.what;
            EXPECT_EQ(gtDevOptScsiOps.GetWriteErrors(device, &write), DEV_SUCCESS) << c.what;
            EXPECT_EQ(read, c.read) << c.what;
            EXPECT_EQ(write, c.write) << c.what;
        }
        /* The bytes-processed counters move with the disc's traffic: the parent compares what
         * the driver read with what sg_logs reads afterwards. */
        ASSERT_NO_FATAL_FAILURE(label(device, gtDevOptScsiOps));
        ASSERT_EQ(gtDevOptScsiOps.PositionSegment(device, 0), DEV_SUCCESS);
        ObjRelease(&device->oOptions);
        device->oOptions = hvtest::DriveOptions(bytes);
        int32_t read = -1, write = -1;
        EXPECT_EQ(gtDevOptScsiOps.GetReadErrors(device, &read), DEV_SUCCESS);
        EXPECT_EQ(gtDevOptScsiOps.GetWriteErrors(device, &write), DEV_SUCCESS);
        EXPECT_GT(read, 0);
        EXPECT_GT(write, 0);
        hvtest::AppendLine(home_.file("counters"), std::to_string(read) + " " + std::to_string(write));

        /* Without a context the read counter is left as it was, the write counter is 0. */
        DevMgrDevFdO* closed = drive(1, gtDevOptScsiOps, cases[1].rows, false);
        read = 99, write = 99;
        EXPECT_EQ(gtDevOptScsiOps.GetReadErrors(closed, &read), DEV_SUCCESS);
        EXPECT_EQ(gtDevOptScsiOps.GetWriteErrors(closed, &write), DEV_SUCCESS);
        EXPECT_EQ(read, 99);
        EXPECT_EQ(write, 0);
        /* The system driver reads the same counters. */
        DevMgrDevFdO* sys = drive(2, gtDevOptSysOps, cases[1].rows);
        EXPECT_EQ(gtDevOptSysOps.LoadMedia(sys, nullptr), DEV_BLANK_MEDIA);
        EXPECT_EQ(gtDevOptSysOps.GetReadErrors(sys, &read), DEV_SUCCESS);
        EXPECT_EQ(gtDevOptSysOps.GetWriteErrors(sys, &write), DEV_SUCCESS);
        EXPECT_EQ(read, 11);
        EXPECT_EQ(write, 5);
        return;
    }
    startSim({"writeerrors=3 readerrors=7", "writeerrors=1 readerrors=1", "writeerrors=5 readerrors=11"});
    /* The control line sets any counter; bad lines are refused and change nothing. */
    EXPECT_EQ(sim_->control("counter dvd0 3 1 40"), 0);
    for (const char* bad : {"counter dvd9 3 1 1", "counter dvd0 4 1 1", "counter dvd0 3 7 1",
                            "counter dvd0 3 1", "counter dvd0 3 1 x"})
        EXPECT_NE(sim_->control(bad), 0) << bad;
    runChild();
    /* Only readings with a page option sent LOG SENSE, each with the page, cumulative values
     * and the size the options give. */
    EXPECT_EQ(sent("sg0", "CDB 4d 00 43 00 00 00 00 00 64 00"), 3);
    EXPECT_EQ(sent("sg0", "CDB 4d 00 42 00 00 00 00 00 64 00"), 4);
    EXPECT_EQ(sent("sg0", "CDB 4d 00 43 00 00 00 00 00 28 00"), 1);
    EXPECT_EQ(sent("sg0", "CDB 4d 00 70 00 00 00 00 00 64 00"), 1);
    EXPECT_EQ(sent("sg1", "CDB 4d 00 43 00 00 00 00 00 64 00"), 0);

    /* sg_logs reads the same pages and names their parameters. */
    auto supported = sim_->run("sg_logs", {"/dev/sg0"});
    ASSERT_EQ(supported.status, 0) << supported.out << supported.err;
    EXPECT_NE(supported.out.find("Write error"), std::string::npos) << supported.out;
    EXPECT_NE(supported.out.find("Read error"), std::string::npos) << supported.out;
    auto readPage = sim_->run("sg_logs", {"--page=0x3", "/dev/sg0"});
    ASSERT_EQ(readPage.status, 0) << readPage.out << readPage.err;
    auto writePage = sim_->run("sg_logs", {"--page=0x2", "/dev/sg0"});
    ASSERT_EQ(writePage.status, 0) << writePage.out << writePage.err;
    EXPECT_EQ(sgLogsValue(readPage.out, "Total uncorrected errors"), 7) << readPage.out;
    EXPECT_EQ(sgLogsValue(readPage.out, "Errors corrected with possible delays"), 40) << readPage.out;
    EXPECT_EQ(sgLogsValue(writePage.out, "Total uncorrected errors"), 3) << writePage.out;
    std::vector<std::string> counted = hvtest::LinesStartingWith(home_.file("counters"), "");
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted[0], std::to_string(sgLogsValue(readPage.out, "Total bytes processed")) + " " +
                              std::to_string(sgLogsValue(writePage.out, "Total bytes processed")))
        << readPage.out << writePage.out;
}

/* What one scan reported: each claimed device's name, type and service. */
struct Scanned {
    std::vector<std::string> names;
};

int32_t record(DevMgrDevFdO* device, void* cookie, const char* driver) {
    auto* scanned = static_cast<Scanned*>(cookie);
    auto* drive = static_cast<DevDriveFdO*>(device->oDeviceFd);
    scanned->names.push_back(std::string(driver) + ": " + device->pszName + " type " +
                             std::to_string(device->lType) + " " + device->pszService + " drive " +
                             drive->name);
    return 1;
}

void identify(ScsiFdO* handle, void* cookie) {
    for (const DevDriverOps* ops : {&gtDevOptSysOps, &gtDevOptScsiOps})
        if (ops->IdentifyScsiDevice(handle, record, cookie) != 0)
            return;
}

TEST_F(Optical, TheScanClaimsDvdRamDrivesOnly) {
    if (InShimChild()) {
        ScsiInitLookupTables(nullptr);
        DevNullRegisterKinds();
        Scanned scanned;
        ScsiScanDevices(identify, &scanned);
        EXPECT_EQ(scanned.names,
                  (std::vector<std::string>{"Scsi Optical: SL_DVD00000 (HVSIM SIMDVDRAM) type 3 "
                                            "Device Manager drive SL_DVD00000"}));
        EXPECT_TRUE(hvtest::Traced("Unit attention, ASC 0x2900"));
        return;
    }
    startSim({"", "rom=1"}, "tape drv0 sg=2 nst=0 btl=0:0:4:0 serial=DRV00001\n"
                            "fault sg0 op=1a status=02 key=06 asc=29 count=1\n");
    runChild();
    EXPECT_EQ(sent("sg0", "CDB 1a 08 2a 00 32 00"), 2); /* the unit attention, again */
    EXPECT_EQ(sent("sg1", "CDB 1a 08 2a 00 32 00"), 1);
    EXPECT_EQ(sent("sg2", "CDB 1a 08 2a 00 32 00"), 0); /* a tape is not asked */
    /* sg_modes reads the same capabilities from the two drives. */
    for (const auto& [node, ram] :
         std::vector<std::pair<std::string, bool>>{{"/dev/sg0", true}, {"/dev/sg1", false}}) {
        auto modes = sim_->run("sg_modes", {"-6", "--page=0x2a", node});
        ASSERT_EQ(modes.status, 0) << modes.out << modes.err;
        std::vector<int> page = sgmodes::PageBytes(modes.out);
        EXPECT_EQ(sgmodes::DvdRam(page), ram) << modes.out;
        EXPECT_TRUE(page.size() >= 4 && (page[2] & 0x08) != 0) << "DVD-ROM read\n" << modes.out;
    }
}

} // namespace
