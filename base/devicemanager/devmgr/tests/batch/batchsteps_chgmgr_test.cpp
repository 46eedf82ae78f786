// The media manager's batch engine against the real changer manager: a probe adopted by the
// test machine runs the engine and the media manager's dispatcher and gives hvchgmgr, under
// the shim of sgsim, sgsim's changer (one drive, four slots, one port, a cartridge in slot
// 1). The library comes online with its inventory; a batch moves the cartridge from its slot
// into the drive quoting that inventory id, and a second batch unloads it back home, each
// moving on hvchgmgr's real 2564 replies. mtx and sg_turs, run under the same shim, judge
// the library and the drive after each batch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "../../../../mediamanager/batches/tests/batch/batchnotes.h"
#include "chgmgr.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "database.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "medbatch.h"
#include "medmgr.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "probenotes.h"
#include "sgsimrun.h"
#include "../../../changers/tests/scsichanger/shimlibrary.h"

namespace {

using namespace std::chrono_literals;

using probenotes::addNote;
using probenotes::gHome;
using probenotes::note;
using probenotes::noted;
MsgAddressO* gChanger = nullptr; /* the changer manager that serves the library */
UniqueT gInventory;              /* the id of its latest online inventory */

/* Step data: slot 0 the step's name, 1 the source element, 2 the destination. The move
 * quotes the inventory current when the step runs. */
int32_t moveDo(MedBatchO* batch, void* argument) {
    auto* data = static_cast<MedBatchDataO*>(argument);
    DevMgrMoveMediaO* move = nullptr;
    ObjCreate(&move, DevMgrMoveMediaO, DEVMGR_MOVE_MEDIA_MAGIC, DEVMGR_MOVE_MEDIA_FORMAT,
              MemGetDefaultPoolId());
    move->lSource = ObjGetInteger(data->Slot[1]);
    move->lDestination = ObjGetInteger(data->Slot[2]);
    move->inventory = gInventory;
    int32_t sent =
        MedBatchSendDeviceRequest(gChanger, DEVMGR_MOVE_MEDIA_MSG, batch->Id, &batch->SessionId, move);
    ObjRelease(&move);
    return sent == 1 ? MEDMGR_BATCH_WAIT : MEDMGR_BATCH_ABORT;
}

int32_t moveReturn(MedBatchO*, void* argument, MsgMessageO* reply) {
    auto* data = static_cast<MedBatchDataO*>(argument);
    int32_t status = MedBatchReturnValue(reply, DEVMGR_MOVE_MEDIA_RETURN_MSG);
    note(std::string(ObjGetString(data->Slot[0])) + " status " + std::to_string(status));
    return status == 0 ? MEDMGR_BATCH_NEXT : MEDMGR_BATCH_ABORT;
}

/* runMove - one batch that moves a cartridge and ends; true once it has gone */
bool runMove(const std::string& name, int32_t source, int32_t destination) {
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    MedBatchDataO* data = MedBatchDataNew();
    data->Slot[0] = ObjStringNew(name.c_str());
    data->Slot[1] = ObjIntegerNew(source);
    data->Slot[2] = ObjIntegerNew(destination);
    MedBatchAddStep(batch, reinterpret_cast<void**>(&data), moveDo, moveReturn, "Moving media");
    addNote(batch, name + " done");
    MedBatchAddEnd(batch);
    MedBatchAddLabel(batch, "ABORT");
    addNote(batch, name + " abort");
    MedBatchAddEnd(batch);
    int32_t id = MedBatchStart(&batch, 1);
    return batchtest::pump(
        [id] {
            ListNodeO* node = nullptr;
            return !MedBatchFind(&node, id);
        },
        60s,
        [](MsgMessageO* message) {
            /* the library's periodic checks may report a new inventory meanwhile */
            auto* result = static_cast<DevMgrChgStatusResultO*>(message->body);
            if (message->type == DEVMGR_CHG_STATUS_RESULT_MSG &&
                ObjCheckType(result, DEVMGR_CHG_STATUS_RESULT_MAGIC) && result->lStatus == 2)
                gInventory = result->inventory;
        });
}

/* The library as the media manager hands it to its changer manager. */
void* library() {
    auto* device = static_cast<DevMgrDevFdO*>(hvtest::NullDrive({}, CHG_LIBRARY_SCSI));
    ChgFdO* chg = nullptr;
    ObjCreate(&chg, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId());
    chg->pszPath = StrDuplicateIntoPool("/dev/sg1", MemGetDefaultPoolId());
    device->oDeviceFd = chg;
    return device;
}

int probe() {
    hvtest::DevMgrClient c;
    if (!c.Join("Library probe"))
        return 90;
    ChgMgrRegisterKinds();
    if (MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
        return 91;
    if (c.GiveDrive(library(), 5, 30s, "Library Manager") != 0)
        return 92;
    gChanger = c.Address();
    MsgMessageO* online = c.Await(DEVMGR_CHG_STATUS_RESULT_MSG, 60s);
    auto* result = online != nullptr ? static_cast<DevMgrChgStatusResultO*>(online->body) : nullptr;
    if (!ObjCheckType(result, DEVMGR_CHG_STATUS_RESULT_MAGIC))
        return 93;
    note("inventory status " + std::to_string(result->lStatus) + " drives " +
         std::to_string(result->lDrives) + " slots " + std::to_string(result->lSlots) + " ports " +
         std::to_string(result->lPorts));
    int32_t slot = -1, drive = -1;
    for (ListNodeO* n = result->oElements != nullptr ? result->oElements->first : nullptr; n != nullptr;
         n = n->next) {
        auto* e = static_cast<ChgElementStatusResultO*>(n->item);
        if (e->lType == CHG_ELEMENT_DRIVE && e->lNumber == 1)
            drive = e->lAddress;
        if (e->lType == CHG_ELEMENT_STORAGE && e->pszBarcode != nullptr && e->pszBarcode[0] != '\0') {
            slot = e->lAddress;
            note("full slot " + std::to_string(e->lNumber) + " " + e->pszBarcode);
        }
    }
    gInventory = result->inventory;
    ObjRelease(&online);
    if (slot < 0 || drive < 0)
        return 94;

    if (!runMove("load", slot, drive))
        return 20;
    hvtest::WriteFile(gHome + "/loaded", "yes\n");
    if (!hvtest::WaitFor([] { return noted("checked"); }, 60s))
        return 21;
    if (!runMove("unload", drive, slot))
        return 22;
    return 0;
}

TEST(BatchStepsOnChgMgr, MediaMoveIntoADriveAndBackHomeOnSgsimsChanger) {
    for (const char* tool : {"mtx", "sg_turs"})
        if (hvsg::FindProgram(tool).empty())
            FAIL() << tool << " is not installed (scripts/setup.sh installs it)";
    hvtest::Machine machine(shimlibrary::Options());
    ASSERT_TRUE(machine.IpcReady());
    gHome = machine.home.path();
    mkdir(machine.home.file("db").c_str(), 0700);
    hvsg::SgSim sim(gHome, shimlibrary::OneDriveLibrary(gHome));
    ASSERT_TRUE(sim.ok()) << sim.error();
    ASSERT_TRUE(shimlibrary::WriteShim(sim, gHome));
    ASSERT_TRUE(machine.Start()) << machine.TraceText();

    int pid = hvtest::StartChild(probe);
    ASSERT_TRUE(hvtest::WaitFor([] { return noted("loaded"); }, 120s))
        << hvtest::ReadFile(gHome + "/probe.notes") << hvtest::TraceTextIn(gHome, "hvchgmgr");
    auto loaded = sim.run("mtx", {"-f", "/dev/sg1", "status"});
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_TRUE(
        std::regex_search(loaded.out, std::regex("Data Transfer Element 0:Full.*VolumeTag *= *HVT001L5")))
        << loaded.out;
    EXPECT_TRUE(std::regex_search(loaded.out, std::regex("Storage Element 1:Empty"))) << loaded.out;
    /* sg_turs ends 0 when the drive is ready, 2 when it is not; a unit attention (6) that
     * reports the change of medium comes first and is cleared by being read */
    auto turs = [&sim](int status) {
        return hvtest::WaitFor([&] { return sim.run("sg_turs", {"/dev/sg0"}).status == status; }, 10s);
    };
    EXPECT_TRUE(turs(0)) << "the drive holds the cartridge";
    hvtest::WriteFile(gHome + "/checked", "yes\n");
    EXPECT_EQ(hvtest::WaitExit(pid, 120s), 0) << hvtest::TraceTextIn(gHome, "hvchgmgr");

    EXPECT_EQ(hvtest::LinesStartingWith(gHome + "/probe.notes", ""),
              (std::vector<std::string>{"inventory status 2 drives 1 slots 4 ports 1", "full slot 1 HVT001L5",
                                        "load status 0", "load done", "unload status 0", "unload done"}));
    auto home = sim.run("mtx", {"-f", "/dev/sg1", "status"});
    EXPECT_EQ(home.status, 0) << home.err;
    EXPECT_TRUE(std::regex_search(home.out, std::regex("Data Transfer Element 0:Empty"))) << home.out;
    EXPECT_TRUE(std::regex_search(home.out, std::regex("Storage Element 1:Full *:VolumeTag *= *HVT001L5")))
        << home.out;
    EXPECT_TRUE(turs(2)) << "the drive is empty again";
}

} // namespace
