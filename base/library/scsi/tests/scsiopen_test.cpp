// Naming and opening devices on sgsim: BTL names, "SL_" names, node paths, the 48 slots, the
// identification stanzas an open adds, and the device scan (serial names, BTL naming, one
// report per address, and the old driver's changers-from-sg and tapes-from-nst).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzlist.h"
#include "hvtest.h"
#include "scsi/scsicmd.h"
#include "scsi/scsicmdset.h"
#include "scsi/scsilut.h"
#include "scsi/scsiopen.h"
#include "scsitest.h"

namespace {

using hvsg::SgSim;
using scsitest::InShimChild;
using scsitest::Passed;
using scsitest::RunSelf;

/* optionValue - the "Value" (or another key) of a stanza in an option list, "" when absent */
std::string stanzaKey(ListO* list, const char* category, const char* title, const char* key) {
    char* text = nullptr;
    // A missing key and an empty value both come back as "", so a comparison with "" cannot tell
    // them apart.
    if (StnzListGetString(&text, list, category, title, key, "") != 1 || text == nullptr)
        return "";
    // The text is copied before MemFree gives the buffer back, so callers have nothing to release.
    std::string s = text;
    MemFree(&text);
    return s;
}

// Built in both halves of a test, but only the parent calls startSim(). In the child sim_ stays
// null, so logged() belongs in the parent's half.
class ScsiOpenTest : public scsitest::ScsiTest {
protected:
    // Writes the images before the simulator starts on a configuration that names them. The disk
    // has two generic nodes, sg2 and sg7, which gives the scan a duplicate to recognise.
    void startSim(const std::string& extra = "") {
        scsitest::TapeImage(home_.file("t.img"), {{1024}});
        hvtest::WriteFile(home_.file("disk.img"), std::string(1 << 20, '\0'));
        sim_ = std::make_unique<SgSim>(home_.path(),
                                       "tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00001\n"
                                       "changer lib0 sg=1 btl=0:0:5:0 serial=LIB00001 slots=4 "
                                       "drives=drv0\n"
                                       "medium HV0001L5 image=" +
                                           home_.file("t.img") +
                                           " drive=drv0\n"
                                           "disk d0 sg=2 btl=1:2:6:3 serial=DISK0001 loop=0 image=" +
                                           home_.file("disk.img") + "\nnode /dev/sg7 d0\n" + extra);
        ASSERT_TRUE(sim_->ok()) << sim_->error();
    }
    // Compares whole log lines: a CDB line must be given with its full run of bytes, as a prefix
    // does not match.
    bool logged(const std::string& node, const std::string& line) {
        auto log = sim_->log(node);
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Declared before sim_ and so destroyed after it: the simulator goes away while the directory
    // holding its images still exists.
    scsitest::Home home_;
    std::unique_ptr<SgSim> sim_;
};

// The child checks results and trace; the parent then checks the simulator's log for the commands
// that really reached the nodes.
TEST_F(ScsiOpenTest, NamesFindTheirNodes) {
    if (InShimChild()) {
        ScsiInitLookupTables(nullptr);
        // A BTL name writes the four address numbers as a-b.c.d, so 0-0.4.0 is the tape configured
        // with btl=0:0:4:0.
        ScsiFdO* h = ScsiCreateFdObject("0-0.4.0", nullptr);
        ASSERT_EQ(ScsiOpen(h), 0);
        // The descriptor is the index of the library's own slot, not a system file descriptor; the
        // first open in a fresh process gets 0.
        EXPECT_EQ(h->descriptor, 0);
        EXPECT_STREQ(h->vendor, "HVSIM");
        EXPECT_STREQ(h->product, "SIMTAPE");
        EXPECT_EQ(h->deviceType, 1);
        EXPECT_EQ(stanzaKey(h->options, "Device", "Serial Number", "Value"), "DRV00001");
        EXPECT_EQ(stanzaKey(h->options, "Device", "Serial Number", "Label"), "Device Serial Number");
        /* sgsim's identification page: one T10 vendor id, one descriptor of another type. */
        EXPECT_EQ(stanzaKey(h->options, "Device", "Identification", "String"),
                  "HVSIM   SIMTAPE         DRV00001");
        EXPECT_TRUE(hvtest::Traced("Using version 3 SG CAM"));
        EXPECT_TRUE(hvtest::Traced("(LINUX) OPEN SUCCESS [0]"));
        EXPECT_EQ(ScsiClose(h), 0);
        // The first close gave the slot up, so a second close of the same handle reports 257.
        EXPECT_EQ(ScsiClose(h), 257);
        ObjRelease(&h);

        /* A trailing character makes it no BTL name: a tape node path that does not exist. */
        hvtest::TracedLines().clear();
        h = ScsiCreateFdObject("0-0.4.0x", nullptr);
        EXPECT_EQ(ScsiOpen(h), 257);
        // This looks for the absence of a line, which works only because the trace was cleared
        // after the successful open above.
        EXPECT_FALSE(hvtest::TracedStartingWith("(LINUX) OPEN device node"));
        ObjRelease(&h);

        /* A disk: a serial number but no identification page asked for. */
        hvtest::TracedLines().clear();
        h = ScsiCreateFdObject("SL_DISK0001", nullptr);
        ASSERT_EQ(ScsiOpen(h), 0);
        EXPECT_EQ(h->deviceType, 0);
        EXPECT_EQ(stanzaKey(h->options, "Device", "Serial Number", "Value"), "DISK0001");
        EXPECT_EQ(stanzaKey(h->options, "Device", "Identification", "String"), "");
        EXPECT_TRUE(hvtest::Traced("Secondary inquiry not attempted for the device"));
        ScsiClose(h);
        ObjRelease(&h);

        // No device has this serial number, so the search cannot stop early at a match. The parent
        // relies on that when it expects the serial number page, 0x80, to have been asked of sg0,
        // sg1, sg2 and sg7.
        h = ScsiCreateFdObject("SL_NOSUCH", nullptr);
        EXPECT_EQ(ScsiOpen(h), 257);
        ObjRelease(&h);

        /* The tape node, through the tape driver with command emulation. */
        hvtest::TracedLines().clear();
        h = ScsiCreateFdObject("/dev/nst0", nullptr);
        ASSERT_EQ(ScsiOpen(h), 0);
        EXPECT_GE(h->descriptor, 0);
        EXPECT_EQ(h->deviceType, 1);
        EXPECT_TRUE(hvtest::Traced("(LINUX) SET FLAGS SUCCESSFUL"));
        EXPECT_TRUE(hvtest::Traced("Unemulated command 0x12"));
        EXPECT_EQ(ScsiClose(h), 0);
        EXPECT_EQ(ScsiClose(h), 257);
        ObjRelease(&h);
        return;
    }
    startSim();
    auto r = RunSelf(*sim_, home_.path());
    EXPECT_TRUE(Passed(r)) << r.out << r.err;
    // An INQUIRY for 0x32 = 50 bytes. It shows up on nst0 as well, because the tape node passes
    // this command through instead of emulating it.
    EXPECT_TRUE(logged("sg0", "CDB 12 00 00 00 32 00"));
    EXPECT_TRUE(logged("nst0", "CDB 12 00 00 00 32 00"));
    /* The unknown serial number was asked of every generic node. */
    for (const char* node : {"sg0", "sg1", "sg2", "sg7"})
        EXPECT_TRUE(logged(node, "CDB 12 01 80 00 fc 00")) << node;
}

// Every handle opens the same changer node, so what runs out is the slot table and not the supply
// of devices.
TEST_F(ScsiOpenTest, FortyEightSlotsAndNoMore) {
    if (InShimChild()) {
        ScsiInitLookupTables(nullptr);
        std::vector<ScsiFdO*> handles;
        for (int i = 0; i < 48; ++i) {
            handles.push_back(ScsiCreateFdObject("/dev/sg1", nullptr));
            ASSERT_EQ(ScsiOpenWithIdentification(handles.back(), nullptr), 0) << i;
            // Slots are handed out from 0 upwards in a fresh process, so handle i sits in slot i.
            // The check on slot 17 below depends on this.
            EXPECT_EQ(handles.back()->descriptor, i);
        }
        // The 49th open fails but leaves the handle usable: the same one is opened again once a
        // slot is free.
        ScsiFdO* extra = ScsiCreateFdObject("/dev/sg1", nullptr);
        EXPECT_EQ(ScsiOpen(extra), 257);
        EXPECT_TRUE(hvtest::Traced("(LINUX) Run out of internal FDs"));
        /* A freed slot is taken again. */
        ASSERT_EQ(ScsiClose(handles[17]), 0);
        EXPECT_EQ(ScsiOpen(extra), 0);
        EXPECT_EQ(extra->descriptor, 17);
        ScsiClose(extra);
        ObjRelease(&extra);
        // Slot 17's old handle is already closed, so its second close fails harmlessly and the
        // result is not looked at. The loop variable is a reference because ObjRelease takes the
        // address of the stored pointer.
        for (ScsiFdO*& h : handles) {
            ScsiClose(h);
            ObjRelease(&h);
        }
        return;
    }
    startSim();
    auto r = RunSelf(*sim_, home_.path());
    EXPECT_TRUE(Passed(r)) << r.out << r.err;
}

/* What a scan reported: the name, and whether "Allow Resize" leads the options. */
struct Seen {
    std::vector<std::string> names;
};

// Scan callback; user is the Seen of the calling test. It turns a report into one comparable
// string, such as "/dev/nst0 resize=true type=1".
void collect(ScsiFdO* handle, void* user) {
    auto* seen = static_cast<Seen*>(user);
    std::string name = handle->path;
    ListO* options = handle->options;
    // Only the leading stanza is examined. An "Allow Resize" further back adds nothing to the
    // string, and the comparison for the old driver then fails, so its position is tested too.
    if (options->first != nullptr) {
        const StnzT* first = ObjGetStanza(options->first->item);
        if (first != nullptr && first->title != nullptr && strcmp(first->title, "Allow Resize") == 0)
            name += " resize=" + stanzaKey(options, "Configuration", "Allow Resize", "Value");
    }
    name += " type=" + std::to_string(handle->deviceType);
    seen->names.push_back(name);
}

// Three children scan the same simulator, told apart by the case word. The parent's changes add
// up: the BTL setting written for the second run is still in force in the third, which is why the
// old driver's changer is also named 0-0.5.0.
TEST_F(ScsiOpenTest, ScanReportsEachDeviceOnce) {
    if (InShimChild()) {
        ScsiInitLookupTables(nullptr);
        Seen seen;
        ScsiScanDevices(collect, &seen);
        // Sorting makes the result independent of scan order, so the expected lists must be in
        // sorted order too: "/dev/nst0" precedes "0-0.5.0" because '/' sorts before '0'.
        std::sort(seen.names.begin(), seen.names.end());
        std::vector<std::string> expected;
        if (scsitest::Case() == "serial")
            expected = {"SL_DISK0001 type=0", "SL_DRV00001 type=1", "SL_LIB00001 type=8"};
        else if (scsitest::Case() == "btl")
            expected = {"0-0.4.0 type=1", "0-0.5.0 type=8", "1-2.6.3 type=0"};
        else
            expected = {"/dev/nst0 resize=true type=1", "0-0.5.0 type=8"};
        EXPECT_EQ(seen.names, expected);
        // The disk is met through sg2 and again through sg7. In the old case no disk is expected
        // in the report, so the duplicate line is not asked for.
        if (scsitest::Case() != "old") {
            EXPECT_TRUE(hvtest::Traced("Duplicate device '/dev/sg7'"));
        }
        return;
    }
    startSim();
    auto r = RunSelf(*sim_, home_.path(), "serial");
    EXPECT_TRUE(Passed(r)) << r.out << r.err;
    // Written between runs: the next child is a new process and starts with this setting.
    home_.write("config/scsi.cfg", "[SCSI]\nUse BTL naming=true\n");
    r = RunSelf(*sim_, home_.path(), "btl");
    EXPECT_TRUE(Passed(r)) << r.out << r.err;
    // Switches the running simulator to the old driver version, so this case has to come last.
    ASSERT_EQ(sim_->control("version 20135"), 0);
    r = RunSelf(*sim_, home_.path(), "old");
    EXPECT_TRUE(Passed(r)) << r.out << r.err;
}

} // namespace
