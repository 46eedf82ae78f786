// A disk-file library in the running media manager, served by the real hvchgmgr (library
// type 7) and its drive by the real hvdevmgr: the routine scan starts both and the inventory
// it starts fills the tree with the library's slots; an operator's label request on the
// medium of slot 1 moves it into the drive (hvchgmgr renames the file into drives/1, where
// hvdevmgr finds it) and labels it there; with the library directory gone the library goes
// off line, and the auditor tells of it once.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "messages/msgtypes.h"
#include "core/sys.h"
#include "disklibraryseed.h"
#include "realdrive.h"

namespace {

using namespace std::chrono_literals;
using realdrive::RealDriveTest;

/* listen - asks the auditor to be told of "Library gone offline" and notes what it hears
 * ("heard NAME/CLASS") until the test leaves "stop" in the home */
int listen(const std::string& notes) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Event listener", PROC_TAG_END) ||
        !AudConnect(SysLocalMachineName()))
        return 90;
    AudRegisterEventType("Library gone offline", 0, "Device", 0, "A library went off line", 0);
    hvtest::AppendLine(notes, "inform " + std::to_string(AudInformOnEvent("Library gone offline", "Device")));
    std::string stop = std::string(getenv("HVHOME")) + "/stop";
    while (hvtest::ReadFile(stop).empty()) {
        MsgMessageO* message = hvtest::AwaitMessage(AUD_EVENT_RAISED_MSG, 500ms);
        auto* raised = message != nullptr ? static_cast<AudEventRaisedO*>(message->body) : nullptr;
        if (ObjCheckType(raised, AUD_EVENT_RAISED_MAGIC))
            hvtest::AppendLine(notes, std::string("heard ") + raised->name + "/" + raised->eventClass);
        ObjRelease(&message);
    }
    ProcCleanup(0);
    return 0;
}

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
        start([dir] { hvtest::AddDiskLibrary(dir, "disklib"); });
    }
};

TEST_F(DiskLibrary, InventoryHeaderScanThroughBothManagersLabelAndLibraryGoneOffline) {
    /* the routine scan: both managers started, the inventory's slots in the tree, the unknown
     * medium of slot 1 moved into the drive (hvchgmgr renames it into drives/1, where hvdevmgr
     * finds it) and found blank; its slot is its home, locked while it is out */
    const auto began = std::chrono::steady_clock::now();
    std::string loaded = library() + "/drives/1/VOL001";
    ASSERT_TRUE(waitState({"changer disklib status 2", "slot 1 full 0 lock -1", "slot 2 full 0 lock 0",
                           "slot 3 full 0 lock 0", "media BLANK status 3"}))
        << stateText() << traceTail();
    EXPECT_EQ(running("hvchgmgr"), 1u);
    EXPECT_EQ(running("hvdevmgr"), 1u);
    EXPECT_TRUE(std::filesystem::exists(loaded)) << "moved by a rename";
    EXPECT_FALSE(std::filesystem::exists(library() + "/slots/1/VOL001"));

    /* label it where it is */
    order("label Lib01");
    ASSERT_TRUE(waitState({"media Lib01 status 2", "record Lib01 unavailable 0 count 1 "}, 120s))
        << stateText() << traceTail();
    std::vector<std::string> walk = disktest::Walk(loaded);
    EXPECT_EQ(disktest::Line(walk, "label"), "label B=32768 version=1");
    EXPECT_NE(disktest::Line(walk, "segment 0 slot=32768 length=32768 "), "");

    /* the library directory goes: its changer manager finds it off line every check, the
     * auditor tells a process that asked for the event of it once */
    std::string heard = home_ + "/heard";
    int listener = hvtest::StartChild([&] { return listen(heard); });
    ASSERT_TRUE(hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(heard, "inform ").empty(); }, 60s));
    std::filesystem::rename(library(), home_ + "/library.away");
    auto offline = [&] {
        std::string t = medmgrTrace();
        size_t n = 0;
        for (size_t at = t.find("Mark library offline"); at != std::string::npos;
             at = t.find("Mark library offline", at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(hvtest::WaitFor([&] { return offline() >= 2; }, 60s)) << stateText() << traceTail();
    EXPECT_TRUE(stateHas({"changer disklib status 3"})) << stateText();
    ASSERT_TRUE(hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(heard, "heard ").empty(); }, 30s));
    hvtest::WriteFile(home_ + "/stop", "yes\n");
    EXPECT_EQ(hvtest::WaitExit(listener, 30s), 0);
    EXPECT_EQ(hvtest::LinesStartingWith(heard, ""),
              (std::vector<std::string>{"inform 1", "heard Library gone offline/Device"}));
    /* the changer manager checks its library every 10 seconds, not on every pass of its loop */
    const std::string changer = hvtest::TraceTextIn(home_, "hvchgmgr");
    size_t checks = 0;
    for (size_t at = changer.find("Door Open = "); at != std::string::npos;
         at = changer.find("Door Open = ", at + 1))
        ++checks;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
    EXPECT_GE(checks, 1u);
    EXPECT_LE(checks, size_t(seconds.count()) / 10 + 5) << seconds.count() << " s";
    EXPECT_TRUE(machine_->Shutdown());
}

} // namespace
