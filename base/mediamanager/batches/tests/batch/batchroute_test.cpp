// Batch replies between real processes: a probe adopted by a test machine runs the batch
// engine and the media manager's dispatcher over batches of test steps, against stand-in
// device and changer managers started as processes of the machine. The death of a device
// manager two batches wait on runs both "ABORT" tails in list order while a batch waiting on
// the changer manager waits on; a reply of another type reads 267 and aborts; a wrong-kind
// body, batch id 0 and a reply from a third process move nothing; taking a bay offline after
// a failed step tells both of its device managers to end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "database.h"
#include "devtree.h"
#include "fakebatchpeers.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "batchnotes.h"
#include "medbatch.h"
#include "medmgr.h"
#include "medutil.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

namespace {

using namespace std::chrono_literals;

struct RoleHook {
    RoleHook() { hvtest::ServeBatchRoles(); }
};
RoleHook gRoleHook;

std::string gHome;
std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

std::map<std::string, MsgAddressO*> gPeers; /* the stand-ins by name */

/* Step data: slot 1 the note name (OBJ_STRING), slot 2 the address, slot 3 the type. */
int32_t sendDo(MedBatchO* batch, void* argument) {
    auto* data = static_cast<MedBatchDataO*>(argument);
    int32_t type = static_cast<ObjIntegerO*>(data->Slot[2])->value;
    return MedBatchSendDeviceRequest(static_cast<MsgAddressO*>(data->Slot[1]), type, batch->Id,
                                     &batch->SessionId, nullptr) == 1
               ? MEDMGR_BATCH_WAIT
               : MEDMGR_BATCH_ABORT;
}

int32_t sendReturn(MedBatchO*, void* argument, MsgMessageO* reply) {
    auto* data = static_cast<MedBatchDataO*>(argument);
    int32_t type = static_cast<ObjIntegerO*>(data->Slot[2])->value;
    int32_t status = MedBatchReturnValue(reply, type + 1);
    note(std::string(ObjGetString(data->Slot[0])) + " status " + std::to_string(status));
    return status == 0 ? MEDMGR_BATCH_NEXT : MEDMGR_BATCH_ABORT;
}

int32_t noteDo(MedBatchO*, void* argument) {
    note(ObjGetString(static_cast<MedBatchDataO*>(argument)->Slot[0]));
    return MEDMGR_BATCH_NEXT;
}

void addNote(MedBatchO* batch, const std::string& text) {
    MedBatchDataO* data = MedBatchDataNew();
    data->Slot[0] = ObjStringNew(text.c_str());
    MedBatchAddStep(batch, reinterpret_cast<void**>(&data), noteDo, nullptr, "Noting");
}

/* A batch that sends one request to the peer and ends, or notes its abort and ends. */
int32_t startBatch(const std::string& name, const std::string& peer, int32_t type) {
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    MedBatchDataO* data = MedBatchDataNew();
    data->Slot[0] = ObjStringNew(name.c_str());
    ObjIncRefCount(gPeers[peer]);
    data->Slot[1] = gPeers[peer];
    data->Slot[2] = ObjIntegerNew(type);
    MedBatchAddStep(batch, reinterpret_cast<void**>(&data), sendDo, sendReturn, "Sending");
    addNote(batch, name + " done");
    MedBatchAddEnd(batch);
    MedBatchAddLabel(batch, "ABORT");
    addNote(batch, name + " abort");
    MedBatchAddEnd(batch);
    return MedBatchStart(&batch, 1);
}

MedBatchO* live(int32_t id) {
    ListNodeO* node = nullptr;
    return MedBatchFind(&node, id) ? static_cast<MedBatchO*>(node->item) : nullptr;
}

bool waiting(int32_t id) {
    MedBatchO* batch = live(id);
    return batch != nullptr && batch->RunState == MEDMGR_BATCH_WAITING;
}

std::map<int32_t, int> gDispatched; /* messages dispatched, by type */

/* pump - dispatches what arrives until the condition holds or the time is up */
bool pump(const std::function<bool()>& condition, std::chrono::seconds deadline = 60s) {
    return batchtest::pump(condition, deadline, [](MsgMessageO* message) { gDispatched[message->type]++; });
}

size_t got(const std::string& peer) {
    return hvtest::BatchRequestsGot(gHome, peer).size();
}

int peerPid(const std::string& peer) {
    return hvtest::NotedNumber(gHome + "/" + peer + ".notes", "pid ");
}

/* The probe: the media manager's side, in a child adopted by the machine. */
int probe(const std::vector<std::string>& peers) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Batch probe", PROC_TAG_END))
        return 90;
    if (MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
        return 91;
    for (const std::string& p : peers) {
        int id = hvtest::NotedNumber(gHome + "/" + p + ".notes", "id ");
        gPeers[p] = hvtest::LocalProcess(id);
        ProcInformOnDeath(gPeers[p]);
    }

    /* Two batches wait on dev1, one on the changer manager; dev1 dies. */
    int32_t b1 = startBatch("B1", "dev1", DEVMGR_OPEN_DEVICE_MSG);
    int32_t b2 = startBatch("B2", "dev1", DEVMGR_OPEN_DEVICE_MSG);
    int32_t b3 = startBatch("B3", "chg", DEVMGR_MOVE_MEDIA_MSG);
    if (!pump([] { return got("dev1") == 2 && got("chg") == 1; }))
        return 20;
    if (!waiting(b1) || !waiting(b2) || !waiting(b3))
        return 21;
    kill(peerPid("dev1"), SIGKILL);
    if (!pump([&] { return live(b1) == nullptr && live(b2) == nullptr; }))
        return 22;
    note(waiting(b3) ? "B3 waits" : "B3 moved");

    /* A reply of another type reads 267 and aborts. */
    int32_t b4 = startBatch("B4", "dev2", DEVMGR_CHECK_MEDIA_MSG);
    if (!pump([&] { return live(b4) == nullptr; }))
        return 23;

    /* A wrong-kind body and batch id 0 move nothing. */
    int32_t b5 = startBatch("B5", "dev2", DEVMGR_CLOSE_DEVICE_MSG);
    int32_t b6 = startBatch("B6", "dev2", DEVMGR_READ_HEADER_MSG);
    if (!pump([] {
            return gDispatched[DEVMGR_CLOSE_DEVICE_RETURN_MSG] == 1 &&
                   gDispatched[DEVMGR_READ_HEADER_RETURN_MSG] == 1;
        }))
        return 24;
    note(waiting(b5) ? "B5 waits" : "B5 moved");
    note(waiting(b6) ? "B6 waits" : "B6 moved");

    /* A reply from a third process, for a batch that waits on dev2, moves nothing. */
    int32_t b7 = startBatch("B7", "dev2", DEVMGR_POSITION_MEDIA_MSG);
    if (!pump([] { return got("dev2") == 4; }))
        return 25;
    DevMgrRequestHeaderO* forged = nullptr;
    ObjCreate(&forged, DevMgrRequestHeaderO, DEVMGR_REQUEST_HEADER_MAGIC, DEVMGR_REQUEST_HEADER_FORMAT,
              MemGetDefaultPoolId());
    forged->batchId = b7;
    MsgSendObject(gPeers["dev3"], DEVMGR_POSITION_MEDIA_MSG, forged);
    ObjRelease(&forged);
    if (!pump([] { return gDispatched[DEVMGR_POSITION_MEDIA_RETURN_MSG] == 1; }))
        return 26;
    note(waiting(b7) ? "B7 waits" : "B7 moved");

    /* A failed open takes one drive of a two-drive bay offline; a later failure both. */
    TreeNodeO* library = nullptr;
    DevMgrDevFdO* fd = nullptr;
    ObjCreate(&fd, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
    fd->pszName = StrDuplicateIntoPool("lib", MemGetDefaultPoolId());
    fd->pszMachine = StrDuplicateIntoPool(MsgGetMachineName(MsgLocalAddress()), MemGetDefaultPoolId());
    fd->lType = 5;
    if (MedDevTreeChangerNew(&library, fd, "lib", MEDMGR_CLASS_TAPE_MEDIA) != 1)
        return 27;
    MedDevTreeBaysGroupNew(library);
    TreeNodeO* bay = nullptr;
    if (MedDevTreeBayNew(&bay, library, 1, nullptr, MEDMGR_CLASS_BAY) != 1)
        return 28;
    std::vector<TreeNodeO*> drives;
    for (const char* peer : {"dev4", "dev5"}) {
        fd->pszService = StrDuplicateIntoPool("Device Manager", MemGetDefaultPoolId());
        MedDevTreeAddDrive(bay, fd, 0);
        MemFree(&fd->pszService);
        TreeNodeO* drive = bay->lastChild;
        MedMgrItemO* item = MedDevTreeItem(drive);
        item->lStatus = MEDMGR_STATUS_ONLINE;
        ObjIncRefCount(gPeers[peer]);
        item->oAddress = gPeers[peer];
        drives.push_back(drive);
    }
    ObjRelease(&fd);
    MedBatchSetDeviceOffline(drives[0], 1, 0);
    note("mode 1 " + std::to_string(MedDevTreeItem(drives[0])->lStatus) + " " +
         std::to_string(MedDevTreeItem(drives[1])->lStatus));
    MedBatchSetDeviceOffline(drives[0], 0, 0);
    note("mode 0 " + std::to_string(MedDevTreeItem(drives[0])->lStatus) + " " +
         std::to_string(MedDevTreeItem(drives[1])->lStatus));
    pump([] { return false; }, 1s); /* lets the kills leave */
    return 0;
}

TEST(BatchRoute, RepliesAndDeathsBetweenRealProcesses) {
    hvtest::MachineOptions options;
    options.roles = {"fakedev", "fakechg"};
    hvtest::Machine machine(options);
    mkdir(machine.home.file("db").c_str(), 0700);
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    gHome = machine.home.path();
    gNotes = machine.home.file("probe.notes");

    hvtest::ScriptBatchReply(gHome, "dev1", DEVMGR_OPEN_DEVICE_MSG, 0, "silent");
    hvtest::ScriptBatchReply(gHome, "chg", DEVMGR_MOVE_MEDIA_MSG, 0, "silent");
    hvtest::ScriptBatchReply(gHome, "dev2", DEVMGR_CHECK_MEDIA_MSG, 0, "wrongtype");
    hvtest::ScriptBatchReply(gHome, "dev2", DEVMGR_CLOSE_DEVICE_MSG, 0, "badbody");
    hvtest::ScriptBatchReply(gHome, "dev2", DEVMGR_READ_HEADER_MSG, 0, "batch0");
    hvtest::ScriptBatchReply(gHome, "dev2", DEVMGR_POSITION_MEDIA_MSG, 0, "silent");
    std::vector<std::string> peers = {"dev1", "dev2", "dev3", "dev4", "dev5", "chg"};
    std::map<std::string, int> pids;
    for (const std::string& p : peers)
        pids[p] =
            hvtest::StartProgram(machine.home.file(p == "chg" ? "bin/fakechg.sh" : "bin/fakedev.sh"), {p});
    for (const std::string& p : peers)
        ASSERT_TRUE(hvtest::WaitFor([&] { return peerPid(p) > 0; }, 60s)) << p << " did not join";

    int pid = hvtest::StartChild([&] { return probe(peers); });
    EXPECT_EQ(hvtest::WaitExit(pid, 240s), 0);

    std::vector<std::string> notes = hvtest::LinesStartingWith(gNotes, "");
    auto position = [&](const std::string& line) {
        return std::find(notes.begin(), notes.end(), line) - notes.begin();
    };
    auto has = [&](const std::string& line) { return size_t(position(line)) < notes.size(); };
    EXPECT_TRUE(has("B1 abort") && has("B2 abort")) << "both batches waiting on the dead process abort";
    EXPECT_LT(position("B1 abort"), position("B2 abort")) << "in the order of the batch list";
    EXPECT_TRUE(has("B3 waits")) << "the batch waiting on the changer manager waits on";
    EXPECT_TRUE(has("B4 status 267") && has("B4 abort"));
    EXPECT_TRUE(has("B5 waits")) << "a body of the wrong kind moves nothing";
    EXPECT_TRUE(has("B6 waits")) << "batch id 0 moves nothing";
    EXPECT_TRUE(has("B7 waits")) << "a reply from a third process moves nothing";
    EXPECT_TRUE(has("mode 1 3 2")) << "a failed open takes only the failing drive offline";
    EXPECT_TRUE(has("mode 0 3 3"));
    for (const std::string& p : {std::string("dev4"), std::string("dev5")}) {
        EXPECT_EQ(hvtest::WaitExit(pids[p], 60s), 0) << p << " ends when told to";
        std::vector<std::string> lines = hvtest::BatchRequestsGot(gHome, p);
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), "1000") != lines.end()) << p << " got 1000";
    }
    EXPECT_EQ(hvtest::WaitExit(pids["dev1"], 60s), 128 + SIGKILL);
    for (const std::string& p : {std::string("dev2"), std::string("dev3"), std::string("chg")})
        kill(pids[p], SIGTERM);
}

} // namespace
