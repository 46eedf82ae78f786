// The disk-file driver's own slots, in process: what a drive directory's entries make of a
// load and a check (medium files, references and what they may point at, cleaning media,
// simulated failures), capacity and the write refused at its end, write protection, and the
// device scan of diskdevices.cfg with a drive's ".serial".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/path.h"
#include "core/objbase.h"
#include "core/stnzlist.h"
#include "coretest.h"
#include "devdisk.h"
#include "devdiskfile.h"
#include "devmgrclient.h"
#include "diskwalk.h"
#include "hvtest.h"

namespace {

// Each test gets a temporary home with an empty "drive" directory and then calls the driver
// through its operation table. `drive()` makes a device record for a path, the test opens it, and
// `file()` reaches the open file's state behind the device context. The record lives in `device_`,
// so there is one drive at a time, and it is closed and released before the base class tears down.
class DiskFileDriver : public hvtest::CoreTest {
protected:
    DiskFileDriver() { checkBlocks_ = false; }
    // The object count is taken after the kinds are registered and before any drive exists, so
    // that only what the test itself leaves behind counts against it.
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        PathInitialize();      /* the home of this test, not of the one before */
        DevMgrRegisterKinds(); /* the device records a scan makes */
        objects_ = ObjCount();
        drive_ = home_.file("drive");
        mkdir(drive_.c_str(), 0755);
    }
    void TearDown() override {
        closeDrive();
        hvtest::CoreTest::TearDown();
    }
    // Works for a device whose open failed or was never tried as well as for an open one. The
    // close comes first because it still needs the record that the release gives up.
    void closeDrive() {
        if (device_ != nullptr) {
            ops.CloseDevice(device_);
            ObjRelease(&device_);
        }
    }
    // Gives up the previous drive before making the next, so a loop may call it once per case. The
    // new record is not open yet. Type 6 is also the type the scan test expects in the records the
    // driver makes itself.
    DevMgrDevFdO* drive(const std::string& path) {
        closeDrive();
        device_ = static_cast<DevMgrDevFdO*>(hvtest::ScsiTapeDrive(path, {}, {}));
        device_->lType = 6;
        return device_;
    }
    // Null before an open and after a failed one, because the state hangs on the context that the
    // open makes. The pointer belongs to that context, so fetch it again after each `drive()`.
    DiskFileFdO* file() {
        DevDiskContextO* context = DevDiskContextOf(device_);
        return context != nullptr ? static_cast<DiskFileFdO*>(context->deviceHandle) : nullptr;
    }
    // truncate creates a missing file and extends it as a hole, so large media cost little disk
    // space. A failing assertion here leaves only this helper; the calling test goes on.
    void sized(const std::string& path, int64_t size) {
        ASSERT_EQ(hvtest::RunProgram("/usr/bin/truncate", {"-s", std::to_string(size), path}).status, 0);
    }
    hvtest::TempHome home_;
    std::string drive_;
    const DevDriverOps& ops = gtDevDiskFileOps;
    DevMgrDevFdO* device_ = nullptr;
};

// Each case fills the drive directory afresh and asks for the check before the open, for three
// loads, and for the check again. The check looks only at the drive's entries, while the load goes
// on to open the medium: a `.media` file naming a missing path still checks as present, but
// loading it answers DEV_NO_MEDIA.
TEST_F(DiskFileDriver, DirectoryEntriesDecideLoadAndCheck) {
    const std::string elsewhere = home_.file("elsewhere");
    mkdir(elsewhere.c_str(), 0755);
    sized(elsewhere + "/tape9", 1 << 20);
    // The link leads to a regular file that loads well when named directly, so the refusal of
    // "reference to a link" is due to the link itself and not to its target.
    symlink((elsewhere + "/tape9").c_str(), (elsewhere + "/link9").c_str());
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries; /* name, text ("" sized 1 MiB) */
        int32_t load;
        int32_t check;
        std::string opened; /* medium path of the open file */
    } cases[] = {
        {"one medium and a serial",
         {{"tape1", ""}, {".serial", "SER1\n"}},
         DEV_SUCCESS,
         DEV_MEDIA_PRESENT,
         drive_ + "/tape1"},
        {"two media", {{"tape1", ""}, {"tape2", ""}}, DEV_FAILED, DEV_NO_MEDIA, ""},
        {"empty", {{".serial", "SER1\n"}, {".bad.lck", "x"}}, DEV_FAILED, DEV_NO_MEDIA, ""},
        {"cleaning", {{".clean", ""}}, DEV_CLEANING_MEDIA, DEV_MEDIA_PRESENT, ""},
        {"cleaning by prefix", {{".CLEANING-1", ""}}, DEV_CLEANING_MEDIA, DEV_MEDIA_PRESENT, ""},
        {"reference",
         {{".media", elsewhere + "/tape9\r\n"}},
         DEV_SUCCESS,
         DEV_MEDIA_PRESENT,
         elsewhere + "/tape9"},
        {"reference to a missing file",
         {{".media", elsewhere + "/gone\n"}},
         DEV_NO_MEDIA,
         DEV_MEDIA_PRESENT,
         ""},
        {"reference to a link", {{".media", elsewhere + "/link9\n"}}, DEV_FAILED, DEV_MEDIA_PRESENT, ""},
        {"reference to a device", {{".media", "/dev/null"}}, DEV_FAILED, DEV_MEDIA_PRESENT, ""},
        {"reference to a directory", {{".media", elsewhere}}, DEV_FAILED, DEV_MEDIA_PRESENT, ""},
        {"always failing",
         {{"tape1", ""}, {".bad", "[Fail Rates]\nMedia = 128\n"}},
         DEV_FAILED,
         DEV_MEDIA_PRESENT,
         ""},
        {"never failing",
         {{"tape1", ""}, {".bad", "[Fail Rates]\nMedia = 0\nRead = 7\n"}},
         DEV_SUCCESS,
         DEV_MEDIA_PRESENT,
         drive_ + "/tape1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record of the case before still exists here, but its medium was unloaded at the end
        // of the loop body; `drive()` closes it once the new entries are in place.
        ASSERT_EQ(hvtest::RunProgram("/bin/rm", {"-rf", drive_}).status, 0);
        mkdir(drive_.c_str(), 0755);
        for (const auto& [name, text] : c.entries) {
            if (text.empty())
                sized(drive_ + "/" + name, 1 << 20);
            else
                hvtest::WriteFile(drive_ + "/" + name, text);
        }
        drive(drive_);
        EXPECT_EQ(ops.CheckMedia(device_), c.check) << "usable before the open";
        ASSERT_EQ(ops.OpenDevice(device_, nullptr), DEV_SUCCESS);
        // Repeated because a fail rate is involved: 128 has to fail each time and 0 has to succeed
        // each time. Loading again without an unload in between must also give the same answer.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ops.LoadMedia(device_, nullptr), c.load) << "load " << i;
        EXPECT_EQ(ops.CheckMedia(device_), c.check);
        DiskFileFdO* f = file();
        ASSERT_NE(f, nullptr);
        if (!c.opened.empty()) {
            EXPECT_GE(f->fileHandle, 0);
            EXPECT_STREQ(f->mediumPath, c.opened.c_str());
            // With a reference the two paths differ: `mediumPath` is the target with its line end
            // stripped, `referencePath` the `.media` file in the drive. For a medium lying
            // directly in the drive both are the same path.
            bool reference = c.entries[0].first == ".media";
            EXPECT_STREQ(f->referencePath, (reference ? drive_ + "/.media" : c.opened).c_str());
            int64_t capacity = 0;
            EXPECT_EQ(ops.GetLengthOfMedia(device_, &capacity), DEV_SUCCESS);
            // 1 MiB is 256 blocks of 4096 bytes, so nothing is lost to rounding here.
            EXPECT_EQ(capacity, 1 << 20);
        } else if (c.load != DEV_FAILED || c.entries.size() != 2 || c.entries[1].first != ".bad") {
            // The condition leaves out just the "always failing" case, where a real medium is
            // present and the failure is simulated; nothing is asserted about its handle. "empty"
            // also has two entries, but its second is `.bad.lck`, so it is checked.
            EXPECT_LT(f->fileHandle, 0) << "no file open";
        }
        // Shows that the `.bad` file was really read: a load that succeeds with rate 0 would look
        // the same if the file had been ignored.
        if (std::string(c.name) == "never failing") {
            EXPECT_EQ(f->readRate, 7);
        }
        // Also expected to succeed where no load did, and to leave no descriptor behind in either
        // case.
        EXPECT_EQ(ops.UnloadMedia(device_, 1), DEV_SUCCESS);
        EXPECT_LT(f->fileHandle, 0);
    }
    /* A drive path that is no directory. */
    hvtest::WriteFile(home_.file("plain"), "x");
    drive(home_.file("plain"));
    EXPECT_EQ(ops.CheckMedia(device_), DEV_FAILED);
    EXPECT_EQ(ops.OpenDevice(device_, nullptr), DEV_FAILED);
    // The failed open leaves no context, and the load and unload below have to answer DEV_FAILED
    // without one.
    EXPECT_EQ(DevDiskContextOf(device_), nullptr);
    EXPECT_EQ(ops.LoadMedia(device_, nullptr), DEV_FAILED);
    EXPECT_EQ(ops.UnloadMedia(device_, 0), DEV_FAILED);
}

// 10000000 bytes hold 2441 whole blocks of 4096, which gives 9998336; the remaining 1664 bytes do
// not count. A write is refused as soon as its end reaches the capacity, not only when it passes
// it: 9994240 + 4096 = 9998336 fails, while 9990144 + 4096 = 9994240 succeeds. Reads may go right
// up to the capacity.
TEST_F(DiskFileDriver, CapacityRoundsDownAndTheLastBlockIsRefused) {
    sized(drive_ + "/tape1", 10000000);
    drive(drive_);
    ASSERT_EQ(ops.OpenDevice(device_, nullptr), DEV_SUCCESS);
    EXPECT_EQ(ops.OpenDevice(device_, nullptr), DEV_FAILED) << "already open";
    int64_t capacity = 0;
    ASSERT_EQ(ops.GetLengthOfMedia(device_, &capacity), DEV_SUCCESS);
    EXPECT_EQ(capacity, 9998336);
    // As large as the longest transfer in the table. The reads go into the same buffer and
    // overwrite the pattern, which does no harm because only the return codes are compared.
    std::vector<uint8_t> block(8192, 0x5a);
    struct Case {
        int64_t position;
        int32_t length;
        int32_t write;
        int32_t read;
    } cases[] = {
        {9998336 - 4096, 4096, DEV_FAILED, DEV_SUCCESS}, /* ends at the capacity */
        {9998336 - 8192, 4096, DEV_SUCCESS, DEV_SUCCESS},
        {9998336 - 8192, 8192, DEV_FAILED, DEV_SUCCESS},
        {9998336, 4096, DEV_FAILED, DEV_FAILED}, /* the file's short tail: a short read */
        {0, 100, DEV_FAILED, DEV_FAILED},        /* no whole physical block */
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // The write comes first, yet the read does not depend on it: the file already has its full
        // size, so a block whose write was refused still reads as a hole.
        EXPECT_EQ(DevDiskFileWrite(device_, c.position, block.data(), c.length, 1), c.write);
        EXPECT_EQ(DevDiskFileRead(device_, c.position, block.data(), c.length, 1), c.read);
    }
    char* media = nullptr;
    EXPECT_EQ(ops.GetMediaString(device_, &media), DEV_SUCCESS);
    EXPECT_STREQ(media, "Disk File");
    // The string is handed over to the caller, who has to free it.
    MemFree(&media);
    EXPECT_EQ(ops.IsWorm(device_), 1005220);
    EXPECT_STREQ(ops.name, "Disk");
    EXPECT_EQ(ops.classCode, 1005120);
}

/* A positioning works on the file the medium's path names now: a medium file put back in its
 * place by another file (its disk mounted again) is opened again, where the old descriptor
 * would go on with the file that is gone; a path that names nothing keeps what is open. */
TEST_F(DiskFileDriver, APositioningOpensAReplacedMediumAgain) {
    const std::string medium = drive_ + "/tape1";
    sized(medium, 64 << 20); /* sparse: the early warning far off */
    drive(drive_);
    ASSERT_EQ(ops.OpenDevice(device_, nullptr), DEV_SUCCESS);
    ASSERT_EQ(ops.InitMedia(device_, nullptr), DEV_SUCCESS);
    ASSERT_EQ(ops.SetBlockSize(device_, 32768), DEV_SUCCESS);
    std::string text = "LABEL";
    // The header is written as one full block of the size just set, so the label is padded with
    // zeros to 32768 bytes.
    text.resize(32768, '\0');
    ASSERT_EQ(ops.WriteHeader(device_, reinterpret_cast<const uint8_t*>(text.data()), 32768), DEV_SUCCESS);
    ASSERT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);
    // Tells files apart by inode number, which stays with the open file whatever happens to its
    // name.
    auto inode = [](int fd) {
        struct stat s {};
        fstat(fd, &s);
        return s.st_ino;
    };
    /* the same bytes in another file, renamed over the medium */
    const std::string copy = home_.file("copy");
    // The copy is a new inode with the same content, and the rename puts it under the medium's
    // name in one step. The old inode lives on, nameless, for as long as the driver's descriptor
    // is open.
    ASSERT_EQ(hvtest::RunProgram("/bin/cp", {"--sparse=always", medium, copy}).status, 0);
    ASSERT_EQ(rename(copy.c_str(), medium.c_str()), 0);
    struct stat named {};
    ASSERT_EQ(stat(medium.c_str(), &named), 0);
    // The precondition of the test: the driver must still hold the old file here, or the
    // positioning below would prove nothing.
    ASSERT_NE(inode(file()->fileHandle), named.st_ino);
    EXPECT_EQ(ops.PositionSegment(device_, 1), DEV_SUCCESS);
    EXPECT_EQ(inode(file()->fileHandle), named.st_ino);
    /* what is written now lands in the file the path names */
    std::vector<uint8_t> block(32768 + DEVMGR_BLOCK_HEADROOM, 'x');
    ASSERT_EQ(ops.WriteData(device_, block.data(), 32768), DEV_SUCCESS);
    ASSERT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);
    // The walk is given the path and not the driver's descriptor, so finding segment 1 shows that
    // the data reached the replacement file.
    EXPECT_NE(disktest::Line(disktest::Walk(medium), "segment 1 "), "");

    ino_t open = inode(file()->fileHandle);
    // Removes only the name. The descriptor keeps the inode in existence, so its number cannot
    // pass to another file and the comparison below stays meaningful.
    ASSERT_EQ(unlink(medium.c_str()), 0);
    EXPECT_EQ(ops.PositionSegment(device_, 1), DEV_SUCCESS) << "the open file, which has the segment";
    EXPECT_EQ(inode(file()->fileHandle), open);
}

TEST_F(DiskFileDriver, ReadOnlyMediumIsWriteProtected) {
    for (mode_t mode : {0644, 0444}) {
        SCOPED_TRACE(mode);
        // Starts each mode with a new file; in the first round there is nothing to remove. The
        // mode is set after the sizing, since truncate needs write permission.
        unlink((drive_ + "/tape1").c_str());
        sized(drive_ + "/tape1", 1 << 20);
        chmod((drive_ + "/tape1").c_str(), mode);
        drive(drive_);
        ASSERT_EQ(ops.OpenDevice(device_, nullptr), DEV_SUCCESS);
        // Starts at a value that is neither answer, so 0 must have come from the driver.
        int32_t on = -1;
        EXPECT_EQ(ops.IsWriteProtected(device_, &on), DEV_SUCCESS);
        EXPECT_EQ(on, mode == 0444 ? 1 : 0);
    }
}

struct Found {
    std::vector<std::string> lines;
};

// Callback for `ScanDevices`, which passes the `Found` through as `context`. It turns a record
// into one line of the form name|service|type|driver|drive name|vendor/product|serial, copying the
// texts so that nothing refers to the record afterwards. The scan goes on after a return of 1, as
// the three reported drives show.
int32_t addDevice(DevMgrDevFdO* device, void* context, const char* driver) {
    auto* drive = static_cast<DevDriveFdO*>(device->oDeviceFd);
    char* serial = nullptr;
    StnzListGetString(&serial, device->oOptions, "Device", "Serial Number", "Value", "");
    static_cast<Found*>(context)->lines.push_back(std::string(device->pszName) + "|" + device->pszService +
                                                  "|" + std::to_string(device->lType) + "|" + driver + "|" +
                                                  drive->name + "|" + drive->vendor + "/" + drive->product +
                                                  "|" + (serial != nullptr ? serial : ""));
    MemFree(&serial);
    return 1;
}

// The order is that of the lines in the file, not of the names: "second" comes before "drive". The
// key matches in either case, `Other` is passed over, and the line with two comma-separated paths
// yields no device. A directory that does not exist is still reported, with an empty serial.
TEST_F(DiskFileDriver, ScanReportsEachLocationInKeyOrder) {
    const std::string second = home_.file("second");
    mkdir(second.c_str(), 0755);
    hvtest::WriteFile(second + "/.serial", "SN-0042\nsecond line\n");
    hvtest::WriteFile(drive_ + "/.serial", "\n"); /* too short: ignored */
    home_.write("config/diskdevices.cfg",
                "[Drives]\nLocation = " + second + "\nOther = /nowhere\nlocation = " + drive_ +
                    "\nLocation = /a, /b\nLocation = " + home_.file("missing") + "\n");
    Found found;
    EXPECT_EQ(ops.ScanDevices(addDevice, &found), DEV_SUCCESS);
    ASSERT_EQ(found.lines.size(), 3u);
    // Only the first line of `.serial` is used, and it keeps its newline.
    EXPECT_EQ(found.lines[0],
              second + "|Device Manager|6|Disk|" + second + "|Ostrale/Virtual Drive|SN-0042\n");
    EXPECT_EQ(found.lines[1], drive_ + "|Device Manager|6|Disk|" + drive_ + "|Ostrale/Virtual Drive|");
    EXPECT_EQ(found.lines[2], home_.file("missing") + "|Device Manager|6|Disk|" + home_.file("missing") +
                                  "|Ostrale/Virtual Drive|");
    Found none;
    // The configuration still names drives, so the scan has devices to report and must cope with
    // having no callback.
    EXPECT_EQ(ops.ScanDevices(nullptr, &none), DEV_SUCCESS);
}

} // namespace
