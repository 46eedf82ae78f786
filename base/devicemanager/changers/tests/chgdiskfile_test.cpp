// The disk-file library's changer operations, in process, on a library directory made by the
// test: element addresses with gaps, element states, moves as renames (and their refusals),
// references moved as ".media", ports, the device scan of diskdevices.cfg, and a medium
// moved into a drive directory then labelled and written by the disk-file drive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "chgmgr.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/path.h"
#include "core/stnzlist.h"
#include "core/strbase.h"
#include "coretest.h"
#include "devdisk.h"
#include "devdiskfile.h"
#include "devmgr.h"
#include "devtemplates.h"
#include "devmgrclient.h"
#include "../../drivers/tests/diskwalk.h"
#include "hvtest.h"

// Runs the disk-file changer against real directories, where a slot, drive or port is a numbered
// directory and a medium is a file in it. Each test lays out its directories first, then builds
// the device with library(), and calls the operations through the ops table. Results are compared
// as one-line descriptions from move(), as files on disk, or as trace lines. The fixture closes
// and releases the device before the base class finishes.
extern "C" const ChgOps gtChgDiskOps;

namespace {

// Starts at -1, so a count that was never written cannot pass for an empty list.
int32_t count(ListO* list) {
    int32_t n = -1;
    ListGetItemCount(list, &n);
    return n;
}

class DiskLibrary : public hvtest::CoreTest {
protected:
    DiskLibrary() { checkBlocks_ = false; }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        PathInitialize();
        DevMgrRegisterKinds();
        ChgMgrRegisterKinds();
        DevTemplatesGetList(CHG_LIBRARY_DISK); /* kept for the process */
        // Taken after the kinds are registered and the templates loaded, so objects that stay for
        // the whole process are part of the baseline.
        objects_ = ObjCount();
        library_ = home_.file("library");
    }
    void TearDown() override {
        // The device must be gone before the base class's TearDown. A test that stops early at a
        // failed assertion still gets its device closed here.
        if (device_ != nullptr) {
            ops.Close(device_);
            ObjRelease(&device_);
        }
        hvtest::CoreTest::TearDown();
    }
    // A failed ASSERT returns from this helper only, not from the test that called it; the same
    // holds for medium().
    void dir(const std::string& relative) {
        ASSERT_EQ(hvtest::RunProgram("/bin/mkdir", {"-p", library_ + "/" + relative}).status, 0);
    }
    // Creates a file of the given length without writing data, 1 MiB (1 << 20 bytes) by default.
    // The file name is what the changer reports as barcode.
    void medium(const std::string& relative, int64_t size = 1 << 20) {
        ASSERT_EQ(
            hvtest::RunProgram("/usr/bin/truncate", {"-s", std::to_string(size), library_ + "/" + relative})
                .status,
            0);
    }
    // Builds the device by hand but does not open it. The fixture keeps one device for TearDown,
    // so call this once per test. A clean value becomes the prefix that marks cleaning media.
    DevMgrDevFdO* library(const char* clean = nullptr) {
        std::vector<std::array<const char*, 3>> options;
        if (clean != nullptr)
            options.push_back({"Library", "Clean Barcode", clean});
        device_ = static_cast<DevMgrDevFdO*>(hvtest::NullDrive(options, CHG_LIBRARY_DISK));
        ChgFdO* chg = nullptr;
        ObjCreate(&chg, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId());
        chg->pszPath = StrDuplicateIntoPool(library_.c_str(), MemGetDefaultPoolId());
        device_->oDeviceFd = chg;
        return device_;
    }
    ChgFdO* chg() { return static_cast<ChgFdO*>(device_->oDeviceFd); }
    /* Moves and describes "STATUS 'TEXT' src STATE ADDRESS 'BARCODE' dst STATE ADDRESS 'BARCODE'". */
    std::string move(int32_t from, int32_t to) {
        // The result records and the text start as null and are released here, so callers deal
        // with a plain string. In the expected strings 0 is success and 257 failure; state 1 is
        // empty, 2 is full and -1 means no such element.
        DevMgrMoveMediaO request{from, to, {}};
        DevMgrMoveMediaResultO result{nullptr, nullptr};
        char* text = nullptr;
        int32_t status = ops.MoveMedia(device_, &request, &result, &text);
        auto describe = [](ChgElementStatusResultO* e) {
            return e == nullptr ? std::string("none")
                                : std::to_string(e->lState) + " " + std::to_string(e->lAddress) + " '" +
                                      (e->pszBarcode != nullptr ? e->pszBarcode : "") + "'";
        };
        std::string line = std::to_string(status) + " '" + (text != nullptr ? text : "") + "' src " +
                           describe(result.oSource) + " dst " + describe(result.oDestination);
        MemFree(&text);
        ObjRelease(&result.oSource);
        ObjRelease(&result.oDestination);
        return line;
    }
    hvtest::TempHome home_;
    std::string library_;
    const ChgOps& ops = gtChgDiskOps;
    DevMgrDevFdO* device_ = nullptr;
};

TEST_F(DiskLibrary, AddressesFollowTheHighestNumbersAndMovesAreRenames) {
    dir("slots/1");
    dir("slots/3");
    // Not a number, so it must not count as a slot: the highest slot stays 3. Addresses then run 0
    // to 2 for slots, 3 and 4 for drives, and 5 for the port.
    dir("slots/x7");
    dir("drives/1");
    dir("drives/2");
    dir("ports/1");
    medium("slots/1/VOL001");
    medium("slots/3/VOL003");
    // A dot file beside the medium must not count as a second one; slot 3 is still expected as
    // full with VOL003.
    hvtest::WriteFile(library_ + "/slots/3/.serial", "not a medium\n");
    medium("drives/2/A");
    medium("drives/2/B");
    // A reference holds the path of a medium kept elsewhere. The barcode comes from the last part
    // of that path, and the target itself is never created in this test.
    hvtest::WriteFile(library_ + "/ports/1/.media", home_.file("elsewhere/CLN001") + "\n");
    library("cln");
    ASSERT_EQ(ops.Open(device_), CHG_SUCCESS);
    EXPECT_EQ(ops.IsReady(device_), CHG_FAILED) << "not online before a check";
    EXPECT_EQ(ops.Check(device_), CHG_SUCCESS);
    EXPECT_EQ(ops.IsReady(device_), CHG_SUCCESS);
    EXPECT_EQ(chg()->lSlots, 3);
    EXPECT_EQ(chg()->lDrives, 2);
    EXPECT_EQ(chg()->lPorts, 1);

    // The cases run in order on one library, so each starts from what the last one left. The final
    // two carry VOL001 to drive 1 and back, which restores the start.
    struct Case {
        int32_t from, to;
        std::string expected;
    } cases[] = {
        /* slot 2 is missing: address 1 has no element */
        {0, 1, "257 'Invalid destination address' src 2 0 'VOL001' dst -1 1 ''"},
        {1, 0, "257 'Invalid source address' src -1 1 '' dst 2 0 'VOL001'"},
        {1, 9, "257 'Invalid source and destination addresses' src -1 1 '' dst -1 9 ''"},
        {4, 3, "257 'Source address is empty' src 5 4 '"}, /* two media: either name */
        {0, 2, "257 'Destination address is not empty' src 2 0 'VOL001' dst 2 2 'VOL003'"},
        {2, 2, "0 '' src 2 2 'VOL003' dst 2 2 'VOL003'"},
        {0, 3, "0 '' src 1 0 '' dst 2 3 'VOL001'"}, /* slots/1 -> drives/1 */
        {3, 0, "0 '' src 1 3 '' dst 2 0 'VOL001'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        std::string got = move(c.from, c.to);
        // Only the beginning is compared, because drive 2 holds both A and B and either name may
        // be reported. For that case the next line checks the destination part separately.
        EXPECT_EQ(got.substr(0, c.expected.size()), c.expected);
        EXPECT_TRUE(c.from != 4 || got.find("dst 1 3 ''") != std::string::npos) << got;
    }
    struct stat s;
    EXPECT_EQ(stat((library_ + "/slots/1/VOL001").c_str(), &s), 0) << "moved there and back";
    EXPECT_NE(stat((library_ + "/drives/1/VOL001").c_str(), &s), 0);

    /* A medium of the same name put into the drive directory behind the inventory's back. */
    medium("drives/1/VOL001");
    // The inventory still believes the drive is empty, so the refusal comes from the file already
    // there and not from the address checks. That is why no text is expected and the destination
    // shows state 1.
    EXPECT_EQ(move(0, 3), "257 '' src 2 0 'VOL001' dst 1 3 ''");
    // Removed so that the port's medium can move into this drive further down.
    hvtest::RunProgram("/bin/rm", {"-f", library_ + "/drives/1/VOL001"});

    /* The port's reference: a cleaning medium by its barcode, moved as ".media". */
    ListO* ports = ListNewFromPool(0, MemGetDefaultPoolId());
    EXPECT_EQ(ops.PreventEntryExit(device_, ports), CHG_SUCCESS);
    ASSERT_EQ(count(ports), 1);
    void* item = nullptr;
    ListGetNthItem(&item, ports, 1);
    auto* port = static_cast<ChgElementStatusResultO*>(item);
    // 3 slots and 2 drives come before the only port, which makes its address 3 + 2 = 5. The
    // prefix was given as "cln", so the match with CLN001 ignores case.
    EXPECT_EQ(port->lAddress, 5);
    EXPECT_STREQ(port->pszBarcode, "CLN001");
    EXPECT_EQ(port->lBarcodeState, CHG_BARCODE_CLEANING);
    ObjRelease(&item);
    ObjRelease(&ports);
    EXPECT_EQ(move(5, 3), "0 '' src 1 5 '' dst 2 3 'CLN001'");
    // The content still names the old path: the move renamed the reference and did not touch what
    // it points to.
    EXPECT_EQ(hvtest::ReadFile(library_ + "/drives/1/.media"), home_.file("elsewhere/CLN001") + "\n");
    char* text = nullptr;
    EXPECT_EQ(ops.AlignElements(device_, nullptr, nullptr, &text), CHG_FAILED);
    EXPECT_STREQ(text, "Unsupported function");
    MemFree(&text);
    EXPECT_EQ(ops.StatusChanged(device_), CHG_FAILED);
    EXPECT_EQ(ops.AllowEntryExit(device_), CHG_SUCCESS);

    /* The library directory gone: offline at every check until it is back. */
    ASSERT_EQ(hvtest::RunProgram("/bin/mv", {library_, library_ + ".away"}).status, 0);
    // Checked twice to show that the failure lasts and that a failed check does not bring the
    // library back by itself.
    EXPECT_EQ(ops.Check(device_), CHG_FAILED);
    EXPECT_EQ(ops.Check(device_), CHG_FAILED);
    EXPECT_EQ(chg()->bOnline, 0);
    ASSERT_EQ(hvtest::RunProgram("/bin/mv", {library_ + ".away", library_}).status, 0);
    EXPECT_EQ(ops.Check(device_), CHG_SUCCESS);
    EXPECT_EQ(chg()->bOnline, 1);
}

TEST_F(DiskLibrary, WithoutPortsPreventingEntryExitListsNothing) {
    dir("slots/1");
    library();
    ASSERT_EQ(ops.Check(device_), CHG_SUCCESS);
    ListO* ports = ListNewFromPool(0, MemGetDefaultPoolId());
    // Having no ports is not an error: the call succeeds and leaves the list empty.
    EXPECT_EQ(ops.PreventEntryExit(device_, ports), CHG_SUCCESS);
    EXPECT_EQ(count(ports), 0);
    ObjRelease(&ports);
    EXPECT_EQ(chg()->lPorts, 0);
}

TEST_F(DiskLibrary, ScanReportsLibrariesWithTheirDriveSerials) {
    dir("slots/1");
    dir("drives/1");
    dir("drives/2");
    hvtest::WriteFile(library_ + "/drives/2/.serial", "SER-2\n");
    home_.write("config/diskdevices.cfg", "[Libraries]\nLocation = " + library_ + "\nLocation = a, b\n");
    // Both pointers are null, so the scan has nowhere to deliver its findings, and the trace lines
    // are what the test can look at.
    ChgSearchContextT search{nullptr, nullptr, 1};
    EXPECT_EQ(ops.ScanDevices(&search), CHG_SUCCESS);
    EXPECT_TRUE(hvtest::Traced("Build the scan entry for library with 2 drives (" + library_ + ")"));
    EXPECT_TRUE(hvtest::Traced("Add " + library_ + " to tree"));
}

TEST_F(DiskLibrary, MediumMovedIntoADriveIsLabelledAndWrittenThere) {
    dir("slots/1");
    dir("drives/1");
    medium("slots/1/VOL001", 64 * 1024 * 1024);
    library();
    ASSERT_EQ(ops.Check(device_), CHG_SUCCESS);
    // With a single slot at address 0, drive 1 has address 1. The drive below finds the medium
    // because the move put the file into its directory.
    ASSERT_EQ(move(0, 1), "0 '' src 1 0 '' dst 2 1 'VOL001'");
    auto* drive = static_cast<DevMgrDevFdO*>(hvtest::ScsiTapeDrive(library_ + "/drives/1", {}, {}));
    drive->lType = 6;
    const DevDriverOps& disk = gtDevDiskFileOps;
    ASSERT_EQ(disk.OpenDevice(drive, nullptr), DEV_SUCCESS);
    ASSERT_EQ(disk.SetBlockSize(drive, 32768), DEV_SUCCESS);
    std::string label(32768, '\0');
    ASSERT_EQ(disk.WriteHeader(drive, reinterpret_cast<const uint8_t*>(label.data()), 32768), DEV_SUCCESS);
    ASSERT_EQ(disk.CloseWriteSegment(drive), DEV_SUCCESS);
    // The buffer is larger than the block by DEVMGR_BLOCK_HEADROOM, while the length passed to
    // WriteData stays 32768.
    std::vector<uint8_t> block(32768 + DEVMGR_BLOCK_HEADROOM, 'z');
    for (int32_t segment = 1; segment <= 2; ++segment) {
        ASSERT_EQ(disk.PositionSegment(drive, segment), DEV_SUCCESS);
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(disk.WriteData(drive, block.data(), 32768), DEV_SUCCESS);
        ASSERT_EQ(disk.CloseWriteSegment(drive), DEV_SUCCESS);
    }
    disk.CloseDevice(drive);
    ObjRelease(&drive);
    std::vector<std::string> walk = disktest::Walk(library_ + "/drives/1/VOL001");
    // Ten blocks of 32768 bytes make 327680, the length expected for segment 1. The file is walked
    // only after the device is closed.
    EXPECT_NE(disktest::Line(walk, "segment 1 ").find("length=327680 "), std::string::npos);
    EXPECT_NE(disktest::Line(walk, "segment 1 ").find("compressed=1"), std::string::npos);
    EXPECT_NE(disktest::Line(walk, "segment 2 ").find("compressed=1"), std::string::npos);
}

} // namespace
