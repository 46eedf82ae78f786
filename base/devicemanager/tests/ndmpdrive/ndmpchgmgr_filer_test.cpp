// hvndmpchgmgr with the SCSI changer driver on sgsim's changer behind ndmpfiler: started by
// the process manager of a test machine for a client that plays the media manager, it
// reports the library online (status 2) with its counts, and a move quoting that inventory
// loads the cartridge into the drive. mtx, run on sgsim's changer afterwards, agrees; the
// server's notes show that every command went through NDMP_SCSI_EXECUTE_CDB.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../ndmpfilerrun.h"
#include "chgmgr.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/strbase.h"
#include "core/unique.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "sgsimrun.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t kSlot = 0x1000, kDrive = 0x100;

std::string gHome;

void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/notes", line);
}

void* library() {
    auto* device = static_cast<DevMgrDevFdO*>(hvtest::NullDrive({}, CHG_LIBRARY_SCSI));
    ChgFdO* chg = nullptr;
    ObjCreate(&chg, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId());
    chg->pszPath = StrDuplicateIntoPool("Device filer1:mc0", MemGetDefaultPoolId());
    device->oDeviceFd = chg;
    return device;
}

/* A machine whose process manager starts hvndmpchgmgr, sgsim's one-drive changer with a
 * cartridge in slot 1 (and the extra sgsim lines given) behind ndmpfiler, and the NDMP
 * configuration naming the server. */
class NdmpChangerOnFiler : public ::testing::Test {
protected:
    void bringUp(const std::string& extraSim = "") {
        ASSERT_FALSE(hvsg::FindProgram("mtx").empty()) << "mtx is not installed (scripts/setup.sh installs it)";
        const std::string key = ndmpfilerrun::SafeKey("chgkey");
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Library Manager", hvtest::BuiltProgram("hvndmpchgmgr"));
        options.configureExtra = "[NDMP]\nPassword Key=" + key + "\n";
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->IpcReady());
        gHome = machine_->home.path();
        hvtest::WriteFile(gHome + "/t.img", std::string("HVSGTAPE\xff\xff\xff\xff", 12));
        sim_ = std::make_unique<hvsg::SgSim>(gHome, "tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00001\n"
                                                    "changer lib0 sg=1 btl=0:0:5:0 serial=LIB00001 slots=4 "
                                                    "ports=1 drives=drv0\n"
                                                    "medium HVT001L5 image=" +
                                                        gHome + "/t.img slot=lib0:1\n" + extraSim);
        ASSERT_TRUE(sim_->ok()) << sim_->error();
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        int port = hvtest::FreeTcpPort();
        ASSERT_TRUE(ndmpfilerrun::StartFiler(*sim_, filer_, port, gHome + "/filer.notes", gHome + "/filer.log"))
            << hvtest::ReadFile(gHome + "/filer.log");
        ASSERT_TRUE(ndmpfilerrun::WriteNdmpConfig(gHome, {"filer1"}, port, "NDMPFILER", key.c_str()));
    }
    /* mtx's status of the changer, once the server has gone */
    std::string mtxStatus() {
        filer_.stopByClosingInput();
        auto mtx = sim_->run("mtx", {"-f", "/dev/sg1", "status"});
        EXPECT_EQ(mtx.status, 0) << mtx.out << mtx.err;
        return mtx.out;
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::unique_ptr<hvsg::SgSim> sim_;
    hvtest::Started filer_;
};

/* online - the changer manager given the library, and its first status: the inventory it
 * quotes, or false (noted) when none came */
bool online(hvtest::DevMgrClient& c, UniqueT* inventory, std::string* counts = nullptr) {
    ChgMgrRegisterKinds();
    note("task " + std::to_string(c.GiveDrive(library(), 5, 30s, "Library Manager")));
    MsgMessageO* message = c.Await(DEVMGR_CHG_STATUS_RESULT_MSG, 60s);
    auto* result = message != nullptr ? static_cast<DevMgrChgStatusResultO*>(message->body) : nullptr;
    if (!ObjCheckType(result, DEVMGR_CHG_STATUS_RESULT_MAGIC)) {
        note("no status");
        ObjRelease(&message);
        return false;
    }
    *inventory = result->inventory;
    if (counts != nullptr)
        *counts = "status " + std::to_string(result->lStatus) + " drives " + std::to_string(result->lDrives) +
                  " slots " + std::to_string(result->lSlots) + " ports " + std::to_string(result->lPorts);
    ObjRelease(&message);
    return true;
}

TEST_F(NdmpChangerOnFiler, ReportsOnlineAndMovesACartridgeThatMtxSeesLoaded) {
    ASSERT_NO_FATAL_FAILURE(bringUp());
    int status = hvtest::RunDevMgrClient(
        [](hvtest::DevMgrClient& c) {
            UniqueT inventory{};
            std::string counts;
            if (!online(c, &inventory, &counts))
                return;
            note(counts);
            DevMgrMoveMediaO* move = nullptr;
            ObjCreate(&move, DevMgrMoveMediaO, DEVMGR_MOVE_MEDIA_MAGIC, DEVMGR_MOVE_MEDIA_FORMAT,
                      MemGetDefaultPoolId());
            move->lSource = kSlot;
            move->lDestination = kDrive;
            move->inventory = inventory;
            hvtest::DevMgrReply moved =
                c.Request(DEVMGR_MOVE_MEDIA_MSG, 7, move, DEVMGR_MOVE_MEDIA_RETURN_MSG, 60s);
            note("move " + (moved.got ? std::to_string(moved.status) + " '" + moved.text + "'" : "none"));
        },
        120s);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(hvtest::LinesStartingWith(gHome + "/notes", ""),
              (std::vector<std::string>{"task 0", "status 2 drives 1 slots 4 ports 1", "move 0 ''"}))
        << hvtest::TraceTextIn(gHome, "hvndmpchgmgr") << hvtest::ReadFile(gHome + "/filer.notes");
    std::string filerNotes = hvtest::ReadFile(gHome + "/filer.notes");
    EXPECT_NE(filerNotes.find("SCSI_OPEN mc0"), std::string::npos);
    EXPECT_NE(filerNotes.find("CDB a5"), std::string::npos) << "the MOVE MEDIUM went through NDMP";
    EXPECT_NE(hvtest::TraceTextIn(gHome, "hvndmpchgmgr").find(": NDMP Library Manager ("), std::string::npos);
    std::string mtx = mtxStatus();
    EXPECT_TRUE(std::regex_search(mtx, std::regex("Data Transfer Element 0:Full.*VolumeTag *= *HVT001L5"))) << mtx;
}

bool logged(const hvsg::SgSim& sim, const std::string& node, const std::string& prefix, size_t count) {
    size_t n = 0;
    for (const std::string& line : sim.log(node))
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n >= count;
}

/* A second move that comes while the first one's MOVE MEDIUM waits on the server (sgsim holds
 * it back for three seconds) is kept and served after the first, and both are answered in
 * the order they were asked: the cartridge goes into the drive and back to its slot. */
TEST_F(NdmpChangerOnFiler, AMoveThatArrivesDuringAnNdmpExchangeIsServedAfterIt) {
    ASSERT_NO_FATAL_FAILURE(bringUp("fault sg1 op=a5 delay=3000 count=1\n"));
    hvsg::SgSim& sim = *sim_;
    int status = hvtest::RunDevMgrClient(
        [&sim](hvtest::DevMgrClient& c) {
            UniqueT inventory{};
            if (!online(c, &inventory))
                return;
            auto request = [&](int32_t id, int32_t from, int32_t to) {
                DevMgrMoveMediaO* move = nullptr;
                ObjCreate(&move, DevMgrMoveMediaO, DEVMGR_MOVE_MEDIA_MAGIC, DEVMGR_MOVE_MEDIA_FORMAT,
                          MemGetDefaultPoolId());
                move->lSource = from;
                move->lDestination = to;
                move->inventory = inventory;
                DevMgrRequestHeaderO* header = nullptr;
                ObjCreate(&header, DevMgrRequestHeaderO, DEVMGR_REQUEST_HEADER_MAGIC,
                          DEVMGR_REQUEST_HEADER_FORMAT, MemGetDefaultPoolId());
                header->batchId = id;
                UniqueCreateSessionId(&header->sessionId, 4242, 3, 1);
                header->body = move;
                c.Send(DEVMGR_MOVE_MEDIA_MSG, header);
            };
            sim.clearLog("sg1");
            request(7, kSlot, kDrive);
            /* the first MOVE MEDIUM has reached the changer, which holds it back */
            note(std::string("first move at the changer ") +
                 (hvtest::WaitFor([&] { return logged(sim, "sg1", "CDB a5", 1); }, 30s) ? "yes" : "no"));
            request(8, kDrive, kSlot);
            for (int n = 0; n < 2; ++n) {
                MsgMessageO* answer = c.Await(DEVMGR_MOVE_MEDIA_RETURN_MSG, 60s);
                auto* r = answer != nullptr && ObjCheckType(answer->body, DEVMGR_RETURN_MAGIC)
                              ? static_cast<DevMgrReturnO*>(answer->body)
                              : nullptr;
                note(r != nullptr ? "answer " + std::to_string(r->batchId) + " " + std::to_string(r->status)
                                  : std::string("no answer"));
                ObjRelease(&answer);
            }
        },
        120s);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(
        hvtest::LinesStartingWith(gHome + "/notes", ""),
        (std::vector<std::string>{"task 0", "first move at the changer yes", "answer 7 0", "answer 8 0"}))
        << hvtest::TraceTextIn(gHome, "hvndmpchgmgr");
    EXPECT_TRUE(logged(sim, "sg1", "CDB a5", 2)) << "both moves reached the changer";
    std::string mtx = mtxStatus();
    EXPECT_TRUE(std::regex_search(mtx, std::regex("Data Transfer Element 0:Empty"))) << mtx;
    EXPECT_TRUE(std::regex_search(mtx, std::regex("Storage Element 1:Full *:VolumeTag *= *HVT001L5"))) << mtx;
}

} // namespace
