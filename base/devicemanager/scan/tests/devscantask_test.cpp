// hvdevmgr started for device searches (task type 45) on a machine whose device manager runs
// under sgsim's shim with two tapes and a changer, a null device and a disk-file drive. Each
// search is a process of its own: it answers once over a command channel and ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "scantree.h"
#include "sgsimrun.h"

namespace {

using namespace std::chrono_literals;

// Gives the device manager single searches and compares the messages that come back. The search
// function does the client's side in a child process: it sends the search object, takes progress
// messages until the result arrives, and turns both into lines in a notes file under gHome. The
// tests read that file afterwards, so the order of its lines is the order in which the messages
// came. Each search starts with a "given" line, which is also how several searches in one file are
// told apart.
std::string gHome;

void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/notes", line);
}

/* search - gives "Device Manager" one search and notes the progress names, then the tree */
void search(int32_t type, bool autoScan, bool withStanza) {
    DevMgrDeviceSearchO* s = nullptr;
    ObjCreate(&s, DevMgrDeviceSearchO, DEVMGR_DEVICE_SEARCH_MAGIC, DEVMGR_DEVICE_SEARCH_FORMAT,
              MemGetDefaultPoolId());
    s->lSearchType = type;
    // The flag travels as an object in the extension list, not as a field of the search. Without
    // autoScan the list isn't made here, so the tests also cover a search that carries no such
    // flag.
    if (autoScan) {
        DevMgrAutoScanO* flag = nullptr;
        ObjCreate(&flag, DevMgrAutoScanO, DEVMGR_AUTO_SCAN_MAGIC, DEVMGR_AUTO_SCAN_FORMAT,
                  MemGetDefaultPoolId());
        flag->bAutoScan = 1;
        s->oExtensions = ListNewFromPool(0, MemGetDefaultPoolId());
        ListPushLastItem(s->oExtensions, &flag);
    }
    ProcAddressO* service = nullptr;
    ProcCreateAddress(&service, SysLocalMachineName(), "Device Manager", 45);
    // The note keeps the return value: 1 means that the task was accepted, and the tests expect it
    // before any other line of the search.
    note("given " + std::to_string(ProcGiveServiceATask(service, nullptr, nullptr, 0, s, 1)));
    ObjRelease(&service);
    ObjRelease(&s);
    // The wait takes just these two message types; -1 ends the array.
    const int32_t types[] = {DEVMGR_FOUND_DEVICE_MSG, DEVMGR_GET_LIST_RETURN_MSG, -1};
    // An unknown number of progress messages may precede the result, so the loop ends on the
    // result or on a failed wait.
    for (;;) {
        MsgMessageO* m = nullptr;
        TimeTimeoutO* limit = nullptr;
        // The limit is made anew for each message, so 60 seconds bounds the silence between two
        // messages and not the length of the whole search.
        TimeCreateAndSetTimeout(&limit, 60, 0);
        int32_t got = MsgWaitMultipleMessagesWithTimeout(&m, nullptr, types, limit);
        ObjRelease(&limit);
        // Anything but 1 leaves no message to look at, so the function returns before it touches
        // m.
        if (got != 1) {
            note("no answer");
            return;
        }
        if (m->type == DEVMGR_FOUND_DEVICE_MSG) {
            // A message without a string is noted as "?", since building a std::string from null
            // is undefined.
            note("found " + std::string(ObjGetString(m->body) != nullptr ? ObjGetString(m->body) : "?"));
            ObjRelease(&m);
            continue;
        }
        auto* answer = static_cast<DevMgrDeviceSearchO*>(m->body);
        // The answer is the search object itself with its result filled in, so both the object and
        // the tree inside it are checked before the casts are relied on.
        if (!ObjCheckType(answer, DEVMGR_DEVICE_SEARCH_MAGIC) || !ObjCheckType(answer->oResult, TREE_MAGIC)) {
            note("answer without a tree");
        } else {
            std::vector<std::string> lines =
                scantree::Lines(static_cast<TreeO*>(answer->oResult), withStanza);
            // An empty tree produces no lines, so it gets a note to set it apart from an answer
            // without a tree.
            if (lines.empty())
                note("empty tree");
            for (const std::string& line : lines)
                note(line);
        }
        ObjRelease(&m);
        return;
    }
}

// A machine with the device manager as its only configured program. The changer is simulated
// although no library manager runs, so that the searches meet a SCSI device which none of the
// drivers takes.
class DeviceSearch : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Device Manager", "bin/hvdevmgr-shim.sh");
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->IpcReady());
        // Must be set before the tests start their children, because note builds its path from it.
        gHome = machine_->home.path();
        std::string image = gHome + "/t.img";
        hvtest::WriteFile(image, std::string("HVSGTAPE\xff\xff\xff\xff", 12));
        sim_ = std::make_unique<hvsg::SgSim>(gHome, "tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00001\n"
                                                    "tape drv1 sg=1 nst=1 btl=0:0:5:0 serial=DRV00002\n"
                                                    "changer lib0 sg=2 btl=0:0:6:0 serial=LIB00001 slots=4 "
                                                    "ports=1 drives=drv0,drv1\n");
        ASSERT_TRUE(sim_->ok()) << sim_->error();
        ASSERT_TRUE(sim_->WriteWrapper(gHome + "/bin/hvdevmgr-shim.sh", hvtest::BuiltProgram("hvdevmgr")));
        hvtest::WriteFile(gHome + "/config/nulldevice.cfg", "[Device]\nPresent=true\n\n");
        disk_ = gHome + "/diskdrive";
        ASSERT_EQ(system(("mkdir -p " + disk_).c_str()), 0);
        // Only a drive location is configured; together with the null device and the two tapes
        // this gives each of the three driver kinds something to report.
        hvtest::WriteFile(gHome + "/config/diskdevices.cfg", "[Drives]\nLocation=" + disk_ + "\n\n");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }

    std::vector<std::string> notes() const { return hvtest::LinesStartingWith(gHome + "/notes", ""); }
    // A search process ends after its answer has been sent, so the client can be finished first.
    // Up to 20 seconds are allowed for it to go.
    bool searchersGone() const {
        return hvtest::WaitFor(
            [] { return hvtest::DescendantPids(hvtest::BuiltProgram("hvdevmgr")).empty(); }, 20s);
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::unique_ptr<hvsg::SgSim> sim_;
    std::string disk_;
};

const char kTape0[] = "SL_DRV00001 (HVSIM SIMTAPE)";
const char kTape1[] = "SL_DRV00002 (HVSIM SIMTAPE)";

// Uses a type on either side of the scanning ones, 1 and 7. The exact list of notes also shows
// that no "found" line came, meaning that no device was reported on the way.
TEST_F(DeviceSearch, OtherSearchTypesAnswerAnEmptyTreeAndEnd) {
    int status = hvtest::RunDevMgrClient(
        [](hvtest::DevMgrClient&) {
            search(1, false, false);
            search(7, false, false);
        },
        120s);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(notes(), (std::vector<std::string>{"given 1", "empty tree", "given 1", "empty tree"}))
        << hvtest::TraceTextIn(gHome, "hvdevmgr");
    EXPECT_TRUE(searchersGone());
}

TEST_F(DeviceSearch, EveryDriverKindGetsOneRootWithItsDrivesAndLocalStanzasComeFirst) {
    // Two stanzas in a known order: the one shown as first in each drive's options tells whether
    // the file order was kept and whether the local stanzas went ahead of the drive's own.
    machine_->home.write("devices/localdrive.tpl", "[Local:First]\nA=1\n\n[Local:Second]\nB=2\n\n");
    int status = hvtest::RunDevMgrClient([](hvtest::DevMgrClient&) { search(2, false, true); }, 120s);
    EXPECT_EQ(status, 0);
    const std::string local = " service Device Manager first [Local:First]";
    /* The SCSI devices are offered first, then each driver scans; the changer is nobody's. */
    EXPECT_EQ(notes(), (std::vector<std::string>{
                           "given 1",
                           std::string("found ") + kTape0,
                           std::string("found ") + kTape1,
                           "found Null device",
                           "found " + disk_,
                           "root 1005402 'Scsi Tape' open children 2",
                           std::string("  1005110 '") + kTape0 + "' state 2" + local,
                           std::string("  1005110 '") + kTape1 + "' state 2" + local,
                           "root 1005402 'Null Devices' open children 1",
                           "  1005100 'Null device' state 2" + local,
                           "root 1005402 'Disk' open children 1",
                           "  1005120 '" + disk_ + "' state 2" + local,
                       }))
        << hvtest::TraceTextIn(gHome, "hvdevmgr");
    EXPECT_TRUE(searchersGone());
}

TEST_F(DeviceSearch, AutoScanPutsTheMatchingTemplateFirst) {
    // The template says SIM where the drive reports SIMTAPE, so the match must not demand equal
    // product names. The vendor is given in full.
    machine_->home.write("devices/simtape.tpl", "[Device]\nType=SCSI Tape\nVendor=HVSIM\nProduct=SIM\n\n");
    int status = hvtest::RunDevMgrClient(
        [](hvtest::DevMgrClient&) {
            // The same search runs with and without the flag while the template stays in place, so
            // a difference in the stanzas can come only from the flag.
            search(2, true, true);
            search(2, false, true);
        },
        120s);
    EXPECT_EQ(status, 0);
    std::vector<std::string> lines = notes();
    // Collects the tape lines of one search, starting after its "given 1" line and stopping at
    // that of the next search or at the end.
    auto tapeLines = [&](size_t from) {
        std::vector<std::string> tapes;
        for (size_t i = from; i < lines.size() && lines[i] != "given 1"; ++i)
            if (lines[i].rfind("  1005110 ", 0) == 0)
                tapes.push_back(lines[i]);
        return tapes;
    };
    const std::string matched = "' state 2 service Device Manager first [Device:Auto Scan Template]";
    // Has to stop the test here, because the search for the second "given 1" begins at the second
    // element and needs a first one.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(tapeLines(1), (std::vector<std::string>{std::string("  1005110 '") + kTape0 + matched,
                                                      std::string("  1005110 '") + kTape1 + matched}))
        << hvtest::TraceTextIn(gHome, "hvdevmgr");
    size_t second = std::find(lines.begin() + 1, lines.end(), "given 1") - lines.begin();
    for (const std::string& tape : tapeLines(second + 1))
        EXPECT_EQ(tape.find("Auto Scan Template"), std::string::npos) << tape;
    // The trace shows the pair that was looked up, the vendor and product as the drive reports
    // them, not as the template writes them.
    EXPECT_NE(hvtest::TraceTextIn(gHome, "hvdevmgr").find("Got list of template, look for 'HVSIM':'SIMTAPE'"),
              std::string::npos);
}

} // namespace
