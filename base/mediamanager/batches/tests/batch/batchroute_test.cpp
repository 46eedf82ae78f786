// Batch replies between real processes: a probe playing the machine's media manager runs the
// batch engine and the media manager's dispatcher over batches of test steps, against the
// built hvdevmgr with null drives and hvchgmgr with a disk library, each given its device by
// the probe. The death of a device manager two batches wait on (stopped, then killed) runs
// both "ABORT" tails in list order while a batch waiting on the stopped changer manager waits
// on; a reply of another type reads 267 and aborts; a reply from a third process moves
// nothing; taking a bay offline after a failed step tells both of its device managers to
// end. A wrong-kind body and batch id 0 come from a faulty peer of this test's own, since no
// built program answers so.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "batchnotes.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "database.h"
#include "devmgr.h"
#include "devmgrclient.h"
#include "devtree.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "medbatch.h"
#include "medmgr.h"
#include "medutil.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "realpeers.h"

namespace {

using namespace std::chrono_literals;

std::string gHome;
std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

std::map<std::string, MsgAddressO*> gPeers; /* the device and changer managers by name */
std::map<std::string, int32_t> gIds;        /* their process ids */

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

/* The faulty peer: a close answered with a body of the wrong kind, a read of the header with
 * batch id 0. */
int32_t wrongKind(MsgMessageO* message, void*) {
    ObjIntegerO* wrong = ObjIntegerNew(static_cast<DevMgrRequestHeaderO*>(message->body)->batchId);
    MsgSendReply(message, message->type + 1, wrong);
    ObjRelease(&wrong);
    return eMsgWaitResultHandled;
}

int32_t batchZero(MsgMessageO* message, void*) {
    realpeers::ReplyReturn(message, 0);
    return eMsgWaitResultHandled;
}

int faultyPeer() {
    return hvtest::ServeMessages(
        nullptr, "Faulty device manager",
        {{DEVMGR_CLOSE_DEVICE_MSG, wrongKind}, {DEVMGR_READ_HEADER_MSG, batchZero}}, [] {
            hvtest::AppendLine(gHome + "/faulty.notes",
                               "id " + std::to_string(MsgGetProcessId(MsgLocalAddress())));
        });
}

bool signal(const std::string& peer, int signal) {
    return realpeers::Signal(gHome, peer == "chg" ? "hvchgmgr" : "hvdevmgr", gIds[peer], signal) > 0;
}

/* The probe: the media manager's side, the machine's process 4. */
int probe() {
    gHome = getenv("HVHOME");
    gNotes = gHome + "/probe.notes";
    if (MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
        return 91;
    DevMgrRegisterKinds();
    std::map<std::string, hvtest::DevMgrClient> clients;
    int32_t task = 0;
    for (const char* p : {"dev1", "dev2", "dev3", "dev4", "dev5"})
        if (clients[p].GiveDrive(hvtest::NullDrive(), ++task) != 0)
            return 92;
    if (clients["chg"].GiveDrive(realpeers::DiskLibrary(gHome + "/library"), ++task, 30s,
                                 "Changer Manager") != 0)
        return 93;
    MsgMessageO* online = clients["chg"].Await(DEVMGR_CHG_STATUS_RESULT_MSG, 60s);
    if (online == nullptr)
        return 94;
    ObjRelease(&online);
    for (auto& [name, client] : clients) {
        ObjIncRefCount(client.Address());
        gPeers[name] = client.Address();
        gIds[name] = MsgGetProcessId(client.Address());
        note("id " + name + " " + std::to_string(gIds[name]));
        ProcInformOnDeath(gPeers[name]);
    }
    if (!hvtest::WaitFor([] { return hvtest::NotedNumber(gHome + "/faulty.notes", "id ") > 0; }, 60s))
        return 95;
    gPeers["faulty"] = hvtest::LocalProcess(hvtest::NotedNumber(gHome + "/faulty.notes", "id "));

    /* Two batches wait on dev1, one on the changer manager, both stopped; dev1 dies. */
    if (!signal("dev1", SIGSTOP) || !signal("chg", SIGSTOP))
        return 19;
    int32_t b1 = startBatch("B1", "dev1", DEVMGR_OPEN_DEVICE_MSG);
    int32_t b2 = startBatch("B2", "dev1", DEVMGR_OPEN_DEVICE_MSG);
    int32_t b3 = startBatch("B3", "chg", DEVMGR_MOVE_MEDIA_MSG);
    pump([] { return false; }, 2s);
    if (!waiting(b1) || !waiting(b2) || !waiting(b3))
        return 21;
    if (!signal("dev1", SIGKILL))
        return 19;
    if (!pump([&] { return live(b1) == nullptr && live(b2) == nullptr; }))
        return 22;
    note(waiting(b3) ? "B3 waits" : "B3 moved");
    signal("chg", SIGCONT);

    /* A reply of another type reads 267 and aborts: an open at a position is answered as an
     * open. */
    int32_t b4 = startBatch("B4", "dev2", DEVMGR_OPEN_WITH_POSITION_MSG);
    if (!pump([&] { return live(b4) == nullptr; }))
        return 23;

    /* A wrong-kind body and batch id 0 move nothing. */
    int32_t b5 = startBatch("B5", "faulty", DEVMGR_CLOSE_DEVICE_MSG);
    int32_t b6 = startBatch("B6", "faulty", DEVMGR_READ_HEADER_MSG);
    if (!pump([] {
            return gDispatched[DEVMGR_CLOSE_DEVICE_RETURN_MSG] == 1 &&
                   gDispatched[DEVMGR_READ_HEADER_RETURN_MSG] == 1;
        }))
        return 24;
    note(waiting(b5) ? "B5 waits" : "B5 moved");
    note(waiting(b6) ? "B6 waits" : "B6 moved");

    /* A reply from a third process, for a batch that waits on the stopped dev2, moves
     * nothing. */
    if (!signal("dev2", SIGSTOP))
        return 19;
    int32_t b7 = startBatch("B7", "dev2", DEVMGR_POSITION_MEDIA_MSG);
    DevMgrRequestHeaderO* forged = nullptr;
    ObjCreate(&forged, DevMgrRequestHeaderO, DEVMGR_REQUEST_HEADER_MAGIC, DEVMGR_REQUEST_HEADER_FORMAT,
              MemGetDefaultPoolId());
    forged->batchId = b7;
    forged->body = ObjIntegerNew(1);
    MsgSendObject(gPeers["dev3"], DEVMGR_POSITION_MEDIA_MSG, forged);
    ObjRelease(&forged);
    if (!pump([] { return gDispatched[DEVMGR_POSITION_MEDIA_RETURN_MSG] == 1; }))
        return 26;
    note(waiting(b7) ? "B7 waits" : "B7 moved");
    signal("dev2", SIGCONT);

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
    options.programs = realpeers::Programs();
    options.procmgr = realpeers::StartOfDay();
    options.roles = {realpeers::kRole};
    hvtest::Machine machine(options);
    gHome = machine.home.path();
    gNotes = machine.home.file("probe.notes");
    std::error_code ec;
    for (const char* dir : {"db", "library/slots/1", "library/drives/1"})
        std::filesystem::create_directories(machine.home.file(dir), ec);
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    int faulty = hvtest::StartChild(faultyPeer);

    EXPECT_EQ(realpeers::AwaitProbe(gHome, 240s), 0) << hvtest::ReadFile(gNotes);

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
    /* the process manager's trace tells how each device manager ended */
    auto ended = [&](const std::string& peer, int status) {
        std::string id = std::to_string(hvtest::NotedNumber(gNotes, "id " + peer + " "));
        return hvtest::WaitFor(
            [&] {
                return machine.TraceText().find("Process " + id + " exited with status " +
                                                std::to_string(status)) != std::string::npos;
            },
            60s);
    };
    for (const std::string& p : {std::string("dev4"), std::string("dev5")}) {
        EXPECT_TRUE(ended(p, 0)) << p << " ends when told to";
        std::string id = std::to_string(hvtest::NotedNumber(gNotes, "id " + p + " "));
        EXPECT_NE(hvtest::TraceTextIn(gHome, "hvdevmgr" + id).find("Got a 'PMGR_KILL_YOURSELF_MSG'"),
                  std::string::npos)
            << p << " got 1000";
    }
    EXPECT_TRUE(ended("dev1", 128 + SIGKILL));
    kill(faulty, SIGTERM);
    hvtest::WaitExit(faulty, 30s);
}

realpeers::ProbeRole gProbeRole(probe);

} // namespace
