// The device report tables of the media lab (its disk-file library of 2 drives, 20 slots,
// 2 ports and 5 media, and a standalone disk-file drive) fetched from the running hvmedmgr
// through the reports library: the standalone drive is no library drive and has no bay or
// library; an empty drive has no medium or barcode; a drive never used was never read or
// written; the library counts its blank media only; a slot of blank media has its barcode
// but no medium id; a slot holding cleaning media reads as an empty slot does (held as its
// medium's home: "Reserved", without medium id or barcode); every slot and port that find
// shows in the library directory has its row.
#include <gtest/gtest.h>

#include <stdio.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "medialab.h"

namespace {

TEST(MediaLabTables, DrivesLibrariesSlotsAndPortsReadAsTheLibraryHoldsThem) {
    medialab::Layout layout = medialab::Standard();
    layout.standaloneDrive = true;
    medialab::Lab lab(layout);
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();
    ASSERT_TRUE(
        lab.Fetch("D", "Drives",
                  {"drivename", "libdrive", "bay", "libraryname", "mediaid", "barcode", "systimelastwritten",
                   "systimelastread", "datelastwritten", "datelastread", "timelastwritten", "timelastread"}));
    ASSERT_TRUE(lab.Fetch("L", "Libraries", {"libraryname", "numblanks"}));
    ASSERT_TRUE(lab.Fetch("S", "LibrarySlots", {"logicalslotposition", "slotstatus", "mediaid", "barcode"}));
    ASSERT_TRUE(lab.Fetch("P", "EntryExitPorts", {"portnumber", "portstatus", "mediaid"}));
    ASSERT_TRUE(lab.Fetch("M", "Media", {"barcode", "mediaid"}));
    std::map<std::string, std::string> mids; /* barcode to media id, of the labelled media */
    for (const std::string& row : lab.Noted("M", "row"))
        mids[row.substr(0, row.find('|'))] = row.substr(row.find('|') + 1);
    ASSERT_EQ(mids.size(), 2u) << hvtest::ReadFile(lab.notes);
    const std::string lib = lab.Library();
    const std::string drives = "|<3>|<3>|<3>|<3>|<3>|<3>"; /* never written or read */
    EXPECT_EQ(lab.Noted("D", "result"), std::vector<std::string>{"0"});
    EXPECT_EQ(lab.Noted("D", "row"), (std::vector<std::string>{
                                         lab.Standalone() + "|false|<1>|<1>|<1>|<1>" + drives,
                                         lib + "/drives/1|true|DRIVE 1|LIB|<1>|<1>" + drives,
                                         lib + "/drives/2|true|DRIVE 2|LIB|<1>|<1>" + drives,
                                     }));

    // Two blank media of five: the labelled ones and the cleaning one do not count.
    EXPECT_EQ(lab.Noted("L", "row"), std::vector<std::string>{"LIB|2"});

    // One row per slot find shows, with what its directory holds: a labelled medium its id
    // and barcode, a blank one its barcode only, cleaning media none (its slot held as its
    // home, as an empty slot whose medium is out); the ports empty.
    std::map<int, std::string> held;
    std::set<int> slots;
    for (const std::string& f : lab.Find()) {
        int slot = 0;
        char name[64] = "";
        if (sscanf(f.c_str(), "slots/%d/%63s", &slot, name) == 2)
            held[slot] = name;
        else if (sscanf(f.c_str(), "slots/%d", &slot) == 1)
            slots.insert(slot);
    }
    std::vector<std::string> want;
    for (int slot : slots) {
        std::string row = std::to_string(slot) + "|";
        auto it = held.find(slot);
        if (it == held.end())
            row += "Empty|<1>|<1>";
        else if (it->second.rfind("CLN", 0) == 0)
            row += "Reserved|<1>|<1>";
        else if (mids.count(it->second) == 0)
            row += "Has Blank Media|<1>|" + it->second;
        else
            row += "Has Media|" + mids[it->second] + "|" + it->second;
        want.push_back(row);
    }
    ASSERT_EQ(slots.size(), 20u);
    EXPECT_EQ(lab.Noted("S", "row"), want);
    EXPECT_EQ(lab.Noted("P", "row"), (std::vector<std::string>{"1|Empty|<1>", "2|Empty|<1>"}));
}

} // namespace
