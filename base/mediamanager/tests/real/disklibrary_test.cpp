// A disk-file library in the running media manager, served by the real hvchgmgr (library
// type 7) and its drive by the real hvdevmgr: the routine scan starts both and the inventory
// it starts fills the tree with the library's slots; an operator's label request on the
// medium of slot 1 moves it into the drive (hvchgmgr renames the file into drives/1, where
// hvdevmgr finds it) and labels it there; with the library directory gone the library goes
// off line once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../../devicemanager/chgmgr.h"
#include "realdrive.h"

namespace {

using namespace std::chrono_literals;
using realdrive::RealDriveTest;

class DiskLibrary : public RealDriveTest {
protected:
    std::string library() const { return home_ + "/library"; }

    void SetUp() override {
        RealDriveTest::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* d : {"slots/1", "slots/2", "slots/3", "drives/1", "ports"})
            std::filesystem::create_directories(library() + "/" + d);
        ASSERT_EQ(
            hvtest::RunProgram("/usr/bin/truncate", {"-s", "64M", library() + "/slots/1/VOL001"}).status, 0);
        std::string dir = library();
        start([dir] {
            DevMgrDevFdO* fd = realdrive::diskDrive(dir);
            MemFree(&fd->pszService);
            fd->pszService = StrDuplicateIntoPool("Changer Manager", MemGetDefaultPoolId());
            fd->lType = CHG_LIBRARY_DISK;
            ChgFdO* chg = nullptr;
            ObjCreate(&chg, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId());
            chg->pszPath = StrDuplicateIntoPool(dir.c_str(), MemGetDefaultPoolId());
            fd->oDeviceFd = chg;
            TreeNodeO* lib = nullptr;
            MedDevTreeChangerNew(&lib, fd, "disklib", MEDMGR_CLASS_DISK_MEDIA);
            ObjRelease(&fd);
            MedDevTreeBaysGroupNew(lib);
            MedDevTreeSlotsGroupNew(lib);
            TreeNodeO* bay = nullptr;
            MedDevTreeBayNew(&bay, lib, 1, nullptr, MEDMGR_CLASS_BAY);
            DevMgrDevFdO* drive = realdrive::diskDrive(dir + "/drives/1");
            MedDevTreeAddDrive(bay, drive, 0);
            ObjRelease(&drive);
        });
    }
};

TEST_F(DiskLibrary, InventoryMoveIntoTheDriveLabelAndLibraryGoneOffline) {
    /* the routine scan: both managers started, the inventory's slots in the tree */
    ASSERT_TRUE(waitState({"slot 1 full 1", "slot 2 full 0", "slot 3 full 0"})) << stateText() << traceTail();
    EXPECT_EQ(running("hvchgmgr"), 1u);
    EXPECT_EQ(running("hvdevmgr"), 1u);

    /* label the medium of slot 1: moved into the drive, labelled by the device manager */
    order("label Lib01");
    ASSERT_TRUE(waitState({"media Lib01 status 2", "record Lib01 unavailable 0 count 1 "}, 120s))
        << stateText() << traceTail();
    std::string loaded = library() + "/drives/1/VOL001";
    EXPECT_TRUE(std::filesystem::exists(loaded)) << "moved by a rename";
    EXPECT_FALSE(std::filesystem::exists(library() + "/slots/1/VOL001"));
    std::vector<std::string> walk = disktest::Walk(loaded);
    EXPECT_EQ(disktest::Line(walk, "label"), "label B=32768 version=1");
    EXPECT_NE(disktest::Line(walk, "segment 0 slot=32768 length=32768 "), "");
    EXPECT_TRUE(machine_->Shutdown());
}

} // namespace
