// hvsvdlchgmgr and hvsvdldevmgr started by the process manager of a test machine, under sgsim's
// shim, for a client that plays the media manager: the changer reports the library online with
// every slot and drive, loads medium 3 into drive 2 and refuses a second load into it, and the
// drive's device manager labels the medium and reads the label back.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "chgmgr.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "devmgr.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "svdlaccess.h"
#include "svdltest.h"

namespace {

using namespace std::chrono_literals;

// Set from the machine's home before either client runs. The notes are written and read back
// through this path, so it must not change in between.
std::string gHome;

// The notes are compared as one ordered list at the end of the test, so a call added anywhere
// needs its line at the same place in the expected vector.
void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/notes", line);
}

void* library() {
    auto* device = static_cast<DevMgrDevFdO*>(hvtest::NullDrive({}, CHG_LIBRARY_DISK));
    ChgFdO* chg = nullptr;
    ObjCreate(&chg, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId());
    chg->pszPath = StrDuplicateIntoPool("/dev/raw/raw1", MemGetDefaultPoolId());
    device->oDeviceFd = chg;
    return device;
}

// The name NullDrive gave is freed before it is replaced, or that string would leak.
void* drive(const char* name) {
    auto* device = static_cast<DevMgrDevFdO*>(hvtest::NullDrive({}, 6));
    MemFree(&device->pszName);
    device->pszName = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    return device;
}

// Both places are element addresses as the changer reports them, not medium or drive numbers. With
// four slots at 0 to 3 and the drives following at 4 and 5, medium 3 is address 2 and drive 2 is
// address 5.
void* move(int32_t from, int32_t to, const UniqueT& inventory) {
    DevMgrMoveMediaO* m = nullptr;
    ObjCreate(&m, DevMgrMoveMediaO, DEVMGR_MOVE_MEDIA_MAGIC, DEVMGR_MOVE_MEDIA_FORMAT, MemGetDefaultPoolId());
    m->lSource = from;
    m->lDestination = to;
    m->inventory = inventory;
    return m;
}

// Runs in a fixed order: wrappers written, machine started, disk formatted by a child, medium
// loaded by the first client, drive labelled by the second. The second client depends on the load
// the first one made, and the last step reads the disk itself instead of asking the programs.
TEST(SvdlProcess, TheChangerLoadsAndTheDriveLabelsThroughTheirPrograms) {
    hvtest::MachineOptions options;
    options.programs = hvtest::ProgramStanza("Library Manager", "bin/hvsvdlchgmgr-shim.sh") +
                       hvtest::ProgramStanza("Device Manager", "bin/hvsvdldevmgr-shim.sh");
    hvtest::Machine machine(options);
    ASSERT_TRUE(machine.IpcReady());
    gHome = machine.home.path();
    /* Made after the machine, so that sgsim and the loop device are gone before the machine
     * reaps what is left; the machine's home stays this process's HVHOME. */
    svdltest::Rig rig({64 * (1LL << 20)});
    ASSERT_TRUE(rig.ok());
    setenv("HVHOME", gHome.c_str(), 1);
    // Both wrappers have to exist before machine.Start, because the stanzas in options.programs
    // already name them.
    ASSERT_TRUE(
        rig.sim().WriteWrapper(gHome + "/bin/hvsvdlchgmgr-shim.sh", hvtest::BuiltProgram("hvsvdlchgmgr")));
    ASSERT_TRUE(
        rig.sim().WriteWrapper(gHome + "/bin/hvsvdldevmgr-shim.sh", hvtest::BuiltProgram("hvsvdldevmgr")));
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    /* The format runs in a child under the shim (the access layer's calls must be preloaded). */
    std::string self(4096, '\0');
    // readlink adds no terminator, so its return value gives the length. Without the resize the
    // path would keep the zero bytes that fill the buffer.
    self.resize(size_t(readlink("/proc/self/exe", self.data(), self.size() - 1)));
    auto env = rig.sim().env();
    // Without this variable the helper test skips itself, and a skipped test still exits with 0,
    // so the status check below would pass on an unformatted disk.
    env["HVSVDL_FORMAT"] = "1";
    env["HVHOME"] = rig.home();
    hvtest::RunResult made = hvtest::RunProgram(self, {"--gtest_filter=SvdlFormatHelper.*"}, env);
    ASSERT_EQ(made.status, 0) << made.out << made.err;

    int status = hvtest::RunDevMgrClient(
        [](hvtest::DevMgrClient& c) {
            ChgMgrRegisterKinds();
            note("task " + std::to_string(c.GiveDrive(library(), 5, 30s, "Library Manager")));
            MsgMessageO* online = c.Await(DEVMGR_CHG_STATUS_RESULT_MSG, 60s);
            auto* result = online != nullptr ? static_cast<DevMgrChgStatusResultO*>(online->body) : nullptr;
            if (!ObjCheckType(result, DEVMGR_CHG_STATUS_RESULT_MAGIC)) {
                note("no status");
                ObjRelease(&online);
                return;
            }
            note("status " + std::to_string(result->lStatus) + " drives " + std::to_string(result->lDrives) +
                 " slots " + std::to_string(result->lSlots) + " ports " + std::to_string(result->lPorts));
            std::string elements;
            // Each element becomes type:address:barcode and a space. Slot 2 gives "2:2:TSTABCD003
            // " and an empty drive gives "4:4: ", which is why the expected line ends in a space.
            for (ListNodeO* n = result->oElements != nullptr ? result->oElements->first : nullptr;
                 n != nullptr; n = n->next) {
                auto* e = static_cast<ChgElementStatusResultO*>(n->item);
                elements += std::to_string(e->lType) + ":" + std::to_string(e->lAddress) + ":" +
                            (e->pszBarcode != nullptr ? e->pszBarcode : "") + " ";
            }
            note("elements " + elements);
            // Copied out first, because result points into the message that the next line
            // releases, and both moves still need the value.
            const UniqueT inventory = result->inventory;
            ObjRelease(&online);
            hvtest::DevMgrReply loaded =
                c.Request(DEVMGR_MOVE_MEDIA_MSG, 7, move(2, 5, inventory), DEVMGR_MOVE_MEDIA_RETURN_MSG, 60s);
            note("load " + std::to_string(loaded.status));
            // The source is slot 3, which still holds medium 4, so the occupied drive at address 5
            // is what the refusal is about.
            hvtest::DevMgrReply again =
                c.Request(DEVMGR_MOVE_MEDIA_MSG, 8, move(3, 5, inventory), DEVMGR_MOVE_MEDIA_RETURN_MSG, 60s);
            note("again " + std::to_string(again.status) + " '" + again.text + "'");
        },
        120s);
    EXPECT_EQ(status, 0);
    status = hvtest::RunDevMgrClient(
        [](hvtest::DevMgrClient& c) {
            // The suffix is the drive's number, not its element address: ":2" is the drive the
            // changer knows as address 5.
            note("drive " + std::to_string(c.GiveDrive(drive("/dev/raw/raw1:2"), 6)));
            note("open " + std::to_string(c.Request(DEVMGR_OPEN_DEVICE_MSG, 11, nullptr).status));
            // Asked before a header has been written to the new medium; the expected answer here
            // is 265, not 0.
            note("check " + std::to_string(c.Request(DEVMGR_CHECK_MEDIA_MSG, 12, nullptr).status));
            std::string label = "HVLABEL";
            // Pads the seven letters with zero bytes to a 4096-byte header; the check on the
            // dumped segment compares just those seven.
            label.resize(4096, '\0');
            note("label " +
                 std::to_string(c.Request(DEVMGR_WRITE_HEADER_MSG, 13, hvtest::HeaderWith(label)).status));
            note("close " + std::to_string(c.Request(DEVMGR_CLOSE_DEVICE_MSG, 14, nullptr).status));
        },
        120s);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(
        hvtest::LinesStartingWith(gHome + "/notes", ""),
        (std::vector<std::string>{"task 0", "status 2 drives 2 slots 4 ports 0",
                                  "elements 2:0:TSTABCD001 2:1:TSTABCD002 2:2:TSTABCD003 2:3:TSTABCD004 "
                                  "4:4: 4:5: ",
                                  "load 0", "again 257 'Drive contains something, cannot load'", "drive 0",
                                  "open 0", "check 265", "label 0", "close 0"}))
        << hvtest::TraceTextIn(gHome, "hvsvdlchgmgr") << hvtest::TraceTextIn(gHome, "hvsvdldevmgr");
    /* The label is segment 0 of medium 3 on the disk. */
    const std::string out = rig.home() + "/dump";
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    // Reads through the loop device, so the label is confirmed on the disk and not merely by the
    // device manager's reply.
    hvtest::RunResult w = svdltest::Walk(rig.loop(0), {"dump", "3", out});
    EXPECT_EQ(w.out, "0\n") << w.err;
    EXPECT_EQ(hvtest::ReadFile(out + "/seg0").substr(0, 7), "HVLABEL");
}

class SvdlFormatHelper : public scsitest::ScsiTest {};

/* Run only as the child above: formats raw1 with 2 drives and 4 media of 4 MiB. */
TEST_F(SvdlFormatHelper, Format) {
    if (getenv("HVSVDL_FORMAT") == nullptr)
        GTEST_SKIP();
    RawLibHandleT* h = RawLibOpenDevice("/dev/raw/raw1");
    ASSERT_NE(h, nullptr);
    // The four media take 16 MiB of the 64 MiB disk. The last argument is the barcode prefix,
    // which the changer later reports with a three-digit number, TSTABCD001 to TSTABCD004.
    EXPECT_EQ(RawLibFormat(h, 0, 0, 0, 2, 4, 4LL << 20, "TSTLIB", "TSTABCD"), 1);
    RawLibCloseDevice(h);
}

} // namespace
