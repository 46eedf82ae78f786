// hvchgmgr with the SCSI changer driver on tgt's SMC LUN, reached through sgsim's iSCSI
// back-end: started by the process manager of a test machine for a client that plays the
// media manager, it reports the library online with its counts and elements, and a move
// quoting that inventory id loads the cartridge. mtx and sg_turs, run under the same shim,
// judge the library and the drive afterwards.
//
// tgt leaves the ACCESS bit of its element descriptors clear, so every element reads as not
// accessible (state 6, barcode not reported), as the driver reports any such library.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "chgmgr.h"
#include "chgscsi.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/strbase.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "sgsimrun.h"
#include "shimlibrary.h"

namespace {

using namespace std::chrono_literals;
using hvsg::FindProgram;
using hvsg::SgSim;
using hvsg::Tgt;

const char kTarget[] = "iqn.2026-12.org.halvoren.test:changer";
constexpr int32_t kSlot = 1000, kDrive = 500;

std::string gHome;

void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/notes", line);
}

/* The library as the media manager hands it over: tgt has no INITIALIZE ELEMENT STATUS and
 * no PREVENT/ALLOW on its changer. */
void* library() {
    auto* device =
        static_cast<DevMgrDevFdO*>(hvtest::NullDrive({{"SCSI Library", "Does Auto Initialize", "TRUE"},
                                                      {"SCSI Library", "Prevent Media Removal", "FALSE"}},
                                                     CHG_LIBRARY_SCSI));
    ChgFdO* chg = nullptr;
    ObjCreate(&chg, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId());
    chg->pszPath = StrDuplicateIntoPool("/dev/sg1", MemGetDefaultPoolId());
    device->oDeviceFd = chg;
    return device;
}

TEST(ScsiChangerTgt, HvchgmgrReportsTheInventoryAndLoadsADriveOnTgt) {
    for (const char* tool : {"tgtd", "tgtadm", "tgtimg", "mtx", "sg_turs"})
        if (FindProgram(tool).empty())
            FAIL() << tool << " is not installed (scripts/setup.sh installs it)";
    hvtest::Machine machine(shimlibrary::Options());
    ASSERT_TRUE(machine.IpcReady());
    gHome = machine.home.path();
    Tgt tgt(gHome);
    ASSERT_TRUE(tgt.up()) << tgt.log();
    ASSERT_EQ(tgt.AddTapeAndChanger(kTarget, gHome + "/tape.img", gHome + "/smc"), "");
    ASSERT_EQ(tgt.AddCartridge(gHome + "/media", "HVT002L5", kSlot), "");
    SgSim sim(gHome, hvsg::IscsiTable(kTarget));
    ASSERT_TRUE(sim.ok()) << sim.error();
    ASSERT_TRUE(shimlibrary::WriteShim(sim, gHome));
    ASSERT_TRUE(machine.Start()) << machine.TraceText();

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
            for (ListNodeO* n = result->oElements != nullptr ? result->oElements->first : nullptr;
                 n != nullptr; n = n->next) {
                auto* e = static_cast<ChgElementStatusResultO*>(n->item);
                note("element " + std::to_string(e->lType) + " " + std::to_string(e->lAddress) + " " +
                     std::to_string(e->lState) + " " + std::to_string(e->lBarcodeState) + " " +
                     (e->pszBarcode != nullptr ? e->pszBarcode : ""));
            }
            DevMgrMoveMediaO* move = nullptr;
            ObjCreate(&move, DevMgrMoveMediaO, DEVMGR_MOVE_MEDIA_MAGIC, DEVMGR_MOVE_MEDIA_FORMAT,
                      MemGetDefaultPoolId());
            move->lSource = kSlot;
            move->lDestination = kDrive;
            move->inventory = result->inventory;
            ObjRelease(&online);
            hvtest::DevMgrReply moved =
                c.Request(DEVMGR_MOVE_MEDIA_MSG, 7, move, DEVMGR_MOVE_MEDIA_RETURN_MSG, 60s);
            note("move " + (moved.got ? std::to_string(moved.status) + " '" + moved.text + "'" : "none"));
        },
        120s);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(hvtest::LinesStartingWith(gHome + "/notes", ""),
              (std::vector<std::string>{"task 0", "status 2 drives 1 slots 4 ports 0", "element 2 1000 6 4 ",
                                        "element 2 1001 6 4 ", "element 2 1002 6 4 ", "element 2 1003 6 4 ",
                                        "element 4 500 6 4 ", "move 0 ''"}))
        << hvtest::TraceTextIn(gHome, "hvchgmgr");

    /* An independent look at the library and the drive. */
    auto mtx = sim.run("mtx", {"-f", "/dev/sg1", "status"});
    ASSERT_EQ(mtx.status, 0) << mtx.out << mtx.err;
    EXPECT_TRUE(
        std::regex_search(mtx.out, std::regex("Data Transfer Element 0:Full.*VolumeTag *= *HVT002L5")))
        << mtx.out;
    auto turs = sim.run("sg_turs", {"/dev/sg0"});
    EXPECT_EQ(turs.status, 0) << turs.out << turs.err;
}

} // namespace
