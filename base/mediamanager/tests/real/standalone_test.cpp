// A standalone disk-file drive in the running media manager, served by the real hvdevmgr: the
// drive is seeded into the DeviceTree record before the start, its directory holds a blank
// medium file made with truncate. The routine scan starts the device manager and finds
// "BLANK"; an operator's label, scan (of two segments laid after the label) and blank
// requests go through the queue to their composite batches; the medium is judged by the python walker of the
// disk format, the media record by the media manager's database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../batches/tests/media/diskmedium.h"
#include "realdrive.h"

namespace {

using namespace std::chrono_literals;
using realdrive::RealDriveTest;

class StandaloneDiskDrive : public RealDriveTest {
protected:
    std::string drive() const { return home_ + "/drive0"; }
    std::string medium() const { return drive() + "/VOL001"; }

    void SetUp() override {
        RealDriveTest::SetUp();
        if (HasFatalFailure())
            return;
        mkdir(drive().c_str(), 0755);
        ASSERT_EQ(hvtest::RunProgram("/usr/bin/truncate", {"-s", "64M", medium()}).status, 0);
        std::string dir = drive();
        start([dir] { realdrive::standaloneDrive(dir); });
    }
};

TEST_F(StandaloneDiskDrive, RoutineScanFindsBlankThenLabelScanAndBlankGoThroughTheDeviceManager) {
    /* the routine scan: the device manager started, the medium found blank */
    ASSERT_TRUE(waitState({"media BLANK status 3"})) << stateText() << traceTail();
    EXPECT_EQ(running("hvdevmgr"), 1u);
    EXPECT_EQ(disktest::Line(disktest::Walk(medium()), "label"), "") << "nothing written yet";

    /* label: positioned, header written, verified */
    order("label Weekly01");
    ASSERT_TRUE(waitState({"media Weekly01 status 2", "record Weekly01 unavailable 0 count 1 "}))
        << stateText() << traceTail();
    std::vector<std::string> walk = disktest::Walk(medium());
    EXPECT_EQ(disktest::Line(walk, "label"), "label B=32768 version=1");
    EXPECT_NE(disktest::Line(walk, "segment 0 slot=32768 length=32768 trailer=98304 compressed=0"), "")
        << walk.size();
    EXPECT_EQ(disktest::Line(walk, "end"), "end slot=131072 zero=1");
    EXPECT_EQ(hvtest::RunProgram(
                  "/bin/sh",
                  {"-c", "dd if=" + medium() + " bs=32768 skip=2 count=1 2>/dev/null | grep -c Weekly01"})
                  .out,
              "1\n")
        << "the media label in segment 0 names the label text";

    /* scan: two segments of a backup after the label, as a plug-in leaves them; the scan
     * finds them and the next segment to write is 3 */
    ASSERT_EQ(
        hvtest::WaitExit(
            hvtest::StartChild([&] {
                ContextInitialize();
                DevMgrRegisterKinds();
                return diskmedium::writeSegments(drive(), {std::string(70000, 'd'), std::string(40000, 'e')});
            }),
            60s),
        0);
    order("scan");
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return medmgrTrace().find("Finished scanning 'Weekly01'") != std::string::npos; }, 60s))
        << stateText() << traceTail(300);
    ASSERT_TRUE(waitState({"media Weekly01 status 2", "record Weekly01 unavailable 0 count 3 "}))
        << stateText() << traceTail(300);
    walk = disktest::Walk(medium());
    EXPECT_NE(disktest::Line(walk, "segment 1 "), "");
    EXPECT_NE(disktest::Line(walk, "segment 2 "), "");

    /* blank: the label goes, the media is blank again and its record gone */
    order("blank");
    ASSERT_TRUE(waitState({"media BLANK status 3"})) << stateText() << traceTail();
    EXPECT_FALSE(stateHas({"record "})) << stateText();
    EXPECT_EQ(disktest::Line(disktest::Walk(medium()), "label"), "") << "no label after the blank";
    EXPECT_TRUE(machine_->Shutdown());
}

} // namespace
