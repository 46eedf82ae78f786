// Scans asked from the GUI script client on the media lab (a disk-file library whose slot 5 is a
// cleaning slot): a slot's medium is marked and answered with the empty tree update, and its
// scan batch brings it back to its slot; an empty port, a cleaning slot and a user without
// SCAN_MEDIA are refused with their texts; a library scan marks the media whose headers were
// never read and raises "Library scan completed" once the last has been scanned; a media id
// request without its tree data is refused as invalid.
#include <gtest/gtest.h>

#include "labgui.h"

namespace {

using namespace std::chrono_literals;
using labgui::On;

medialab::Layout scanLayout() {
    medialab::Layout layout = medialab::Standard();
    layout.libraryOptions = {{"Library", "Cleaning Slots", "5"}};
    return layout;
}

TEST(MediaLabScan, MediaAndLibraryScans) {
    medialab::Lab lab(scanLayout());
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();

    labgui::Replies r =
        labgui::Play(lab, "admin", hvtest::kAdminPassword,
                     {labgui::Tree("tree"), On("slot", 54, "SLOT  3"), On("port", 54, "PORT   1"),
                      On("cleaning", 54, "CLEANING SLOT"), On("bymid", 107, "")},
                     "1");
    const std::string d = labgui::Dump(r);
    ASSERT_EQ(r["slot"].size(), 1u) << d;
    EXPECT_EQ(r["slot"][0].type, PLUGIN_UPDATE_TREE_MSG) << d;
    EXPECT_EQ(r["slot"][0].treeAction, 0) << d;
    ASSERT_EQ(r["port"].size(), 1u) << d;
    EXPECT_EQ(r["port"][0].title, "Scan Media") << d;
    EXPECT_EQ(r["port"][0].Text(), "Failed to find media for scan") << d;
    ASSERT_EQ(r["cleaning"].size(), 1u) << d;
    EXPECT_EQ(r["cleaning"][0].Text(), "Cannot mark media in cleaning slots for scan") << d;
    ASSERT_EQ(r["bymid"].size(), 1u) << d;
    EXPECT_EQ(r["bymid"][0].Text(), "Invalid arguments") << d;
    EXPECT_NE(hvtest::TraceTextIn(lab.home, "hvavp").find("Will raise event 'Scan request'"),
              std::string::npos);

    labgui::Replies ops =
        labgui::Play(lab, "ops", hvtest::kOpsPassword, {On("slot", 54, ""), On("lib", 54, "")}, "ops");
    ASSERT_EQ(ops["slot"].size(), 1u) << labgui::Dump(ops);
    EXPECT_EQ(ops["slot"][0].Text(), "Permission denied");

    // The library scan: the labelled media were never read; the event follows the last scan.
    r = labgui::Play(lab, "admin", hvtest::kAdminPassword, {labgui::Tree("tree"), On("lib", 54, "LIB")}, "2");
    ASSERT_EQ(r["lib"].size(), 1u) << labgui::Dump(r);
    EXPECT_EQ(r["lib"][0].type, PLUGIN_UPDATE_TREE_MSG) << labgui::Dump(r);
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(lab.home, "hvavp").find("Will raise event 'Library scan completed'") !=
                   std::string::npos;
        },
        120s))
        << lab.Trace();
    const std::string trace = lab.Trace();
    EXPECT_NE(trace.find("library context media count now 2"), std::string::npos);
    EXPECT_NE(trace.find("Scan of library"), std::string::npos);
}

} // namespace
