// What a backup leaves on the medium after its data: the drive writes every block whole, and
// the plug-in's blocks come from shared-memory sections that held earlier blocks of the
// stream. A tree whose first file is full of a marker string and whose last entries are small
// ends in a short block: GNU cpio finds the archive in the segment cut from the medium, and
// every byte after the archive's blocks up to the segment's end is zero. A second backup of a
// tree without the marker then holds no byte of the marker anywhere in its segment.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2emachine.h"
#include "hvmachine.h"
#include "hvtest.h"

namespace {

namespace fs = std::filesystem;

struct RoleHook {
    RoleHook() { e2etest::SeedDriveRole(); }
};
RoleHook gRoleHook;

const std::string kMarker = "<<MARKER-5b1e-of-the-first-tree>>";

TEST(BlockTail, TheBytesAfterABackupsDataOnTheMediumAreZeroAndHoldNothingOfAnEarlierTree) {
    e2etest::Server server;
    ASSERT_TRUE(server.Seeded());
    const std::string marked = server.home().file("marked"), other = server.home().file("other");
    fs::create_directories(other);
    e2etest::WriteMarkedTree(marked, kMarker);
    hvtest::WriteFile(other + "/a-plain", e2etest::Pattern(300000, 3));
    hvtest::WriteFile(other + "/b-small", "other bytes\n");
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();

    for (const auto& [title, tree] : {std::pair{"Marked", marked}, std::pair{"Other", other}}) {
        hvtest::RunResult backup = server.Drive({"backup", title, tree});
        ASSERT_EQ(backup.status, 0) << title << backup.out << backup.err << server.Traces();
    }
    std::vector<std::string> segments = e2etest::SegmentsOnMedium(server.medium());
    ASSERT_EQ(segments.size(), 2u);
    for (size_t i = 0; i < segments.size(); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i + 1));
        EXPECT_EQ(e2etest::TailFault(server.home().file("segment.cpio"), segments[i]), "");
    }
    EXPECT_NE(segments[0].find(kMarker), std::string::npos);
    EXPECT_EQ(segments[1].find(kMarker.substr(0, 12)), std::string::npos);
}

} // namespace
