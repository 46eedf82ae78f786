// The media manager's side of a library (a probe in the machine) against the fake changer
// manager: a door close that reaches the peer, a scripted full inventory (20 slots, a port,
// two drives, the second full with slot 3's media) reported as 2577 with its instance id and
// worked into the tree, and the entry/exit port's contents after the peer closed the port
// with cleaning media. With "Unload Drives to Open Door" two idle loaded drives get a home
// batch each, and the door is asked for (2565) only once both have ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "../../../../devicemanager/changers/chgmgr.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "database.h"
#include "devtree.h"
#include "fakebatchpeers.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "batchnotes.h"
#include "medbatch.h"
#include "meddoor.h"
#include "medinventory.h"
#include "medmgr.h"
#include "medutil.h"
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

/* The robot library "lib" served by the peer, with two bays of one drive each; the drives
 * are served by drivePeer when given. */
TreeNodeO* library(MsgAddressO* peer, ListO* options = nullptr, MsgAddressO* drivePeer = nullptr) {
    DevMgrDevFdO* d = nullptr;
    ObjCreate(&d, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
    d->pszName = StrDuplicateIntoPool("lib", MemGetDefaultPoolId());
    d->lType = 5;
    d->oOptions = options;
    TreeNodeO* node = nullptr;
    MedDevTreeChangerNew(&node, d, "lib", MEDMGR_CLASS_TAPE_MEDIA);
    ObjRelease(&d);
    MedDevTreeBaysGroupNew(node);
    MedDevTreeSlotsGroupNew(node);
    MedDevTreePortsGroupNew(node);
    for (int32_t n = 1; n <= 2; n++) {
        TreeNodeO* bay = nullptr;
        MedDevTreeBayNew(&bay, node, n, nullptr, MEDMGR_CLASS_BAY);
        DevMgrDevFdO* drive = nullptr;
        ObjCreate(&drive, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
        drive->pszName = StrDuplicateIntoPool("tape", MemGetDefaultPoolId());
        drive->lType = 1;
        MedDevTreeAddDrive(bay, drive, 0);
        ObjRelease(&drive);
        if (drivePeer != nullptr) {
            MedMgrItemO* d = MedDevTreeItem(MedDevTreeBayDriveNode(bay));
            d->lStatus = MEDMGR_STATUS_ONLINE;
            ObjIncRefCount(drivePeer);
            d->oAddress = drivePeer;
        }
    }
    ObjIncRefCount(peer);
    MedDevTreeItem(node)->oAddress = peer;
    return node;
}

/* reply - the next message of the type from the peer, or null */
MsgMessageO* reply(int32_t type) {
    return hvtest::AwaitMessage(type, 30s);
}

int probe() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Library probe", PROC_TAG_END))
        return 90;
    if (MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
        return 91;
    MsgAddressO* peer = hvtest::LocalProcess(hvtest::NotedNumber(gHome + "/chg.notes", "id "));
    TreeNodeO* lib = library(peer);
    MedMgrItemO* changer = MedDevTreeItem(lib);

    /* The close goes out; the peer's answer makes the manager its latest requester. */
    changer->lDoorState = 4;
    char* text = nullptr;
    int32_t sent = MedBatchCloseDoor(&text, changer);
    note("close " + std::to_string(sent) + " " + std::to_string(changer->lDoorState));
    MsgMessageO* closed = reply(DEVMGR_CLOSE_DOOR_RETURN_MSG);
    auto* status = closed != nullptr ? static_cast<DevMgrStatusO*>(closed->body) : nullptr;
    note("closed " + std::to_string(ObjCheckType(status, DEVMGR_STATUS_MAGIC) ? status->bSuccess : -1));
    ObjRelease(&closed);

    std::vector<hvtest::ChangerElement> elements = hvtest::ChangerSlots(20, 4096);
    elements[2].state = 1; // slot 3's media is in drive 2
    elements.push_back({3, 2, 16, 1, -1, 6, "CLN001"});
    elements.push_back({4, 1, 256, 1, -1, 4, ""});
    elements.push_back({4, 2, 257, 2, 4098, 2, "BC0003"});
    hvtest::ScriptChangerInventory(gHome, "chg", 2, 2, elements);
    MsgMessageO* report = reply(DEVMGR_CHG_STATUS_RESULT_MSG);
    auto* result = report != nullptr ? static_cast<DevMgrChgStatusResultO*>(report->body) : nullptr;
    if (!ObjCheckType(result, DEVMGR_CHG_STATUS_RESULT_MAGIC))
        return 20;
    note("report " + std::to_string(result->lStatus) + " " + UniqueToString(&result->inventory));
    MedMgrDispatchMessage(report); /* the library's status handling, as the daemon's loop runs it */
    ObjRelease(&report);
    note("online " + std::to_string(changer->lStatus) + " door " + std::to_string(changer->lDoorState) +
         " id " + UniqueToString(&changer->uChangerInstance));

    TreeNodeO* slot = nullptr;
    MedUtilFindStorageByElementAddress(&slot, lib, 4102);
    TreeNodeO* slot3 = nullptr;
    MedUtilFindStorageByElementAddress(&slot3, lib, 4098);
    TreeNodeO* bay2 = nullptr;
    MedUtilFindBayByElementAddress(&bay2, lib, 2);
    note("slots " + std::to_string(TreeNodeChildCount(MedDevTreeGroupNode(lib, MEDMGR_GROUP_SLOTS))) + " '" +
         MedUtilGetItemName(MedDevTreeItem(slot)) + "' type " + std::to_string(changer->lChangerType));
    note("bays " + std::to_string(MedDevTreeCountChangerBays(lib)) + " unload 0x" +
         std::to_string(MedBatchGetBayFlag(bay2, 0xf000) >> 12) + "000 home " +
         std::to_string(MedDevTreeItem(bay2)->lHome) + " slot 3 lock " +
         std::to_string(MedDevTreeItem(slot3)->lLock));

    /* The port opened without its locks arming, then closed with cleaning media: its contents
     * come back with the answer. */
    changer->lDoorState = 7;
    MsgSendObject(peer, DEVMGR_ALLOW_ENTRY_EXIT_MSG, nullptr);
    MsgMessageO* allowed = reply(DEVMGR_ALLOW_ENTRY_EXIT_RETURN_MSG);
    if (allowed != nullptr)
        MedMgrDispatchMessage(allowed);
    ObjRelease(&allowed);
    note("port state " + std::to_string(changer->lDoorState));
    changer->lDoorState = 11;
    MsgSendObject(peer, DEVMGR_PREVENT_ENTRY_EXIT_MSG, nullptr);
    MsgMessageO* prevented = reply(DEVMGR_PREVENT_ENTRY_EXIT_RETURN_MSG);
    if (!ObjCheckType(prevented != nullptr ? prevented->body : nullptr,
                      DEVMGR_PREVENT_ENTRY_EXIT_RETURN_MAGIC))
        return 21;
    MedMgrDispatchMessage(prevented);
    ObjRelease(&prevented);
    TreeNodeO* port = MedDevTreeGroupNode(lib, MEDMGR_GROUP_PORTS)->firstChild;
    note(std::string("port ") +
         (port != nullptr && port->firstChild != nullptr
              ? MedUtilItemKindName(MedDevTreeItem(port->firstChild)->lKind)
              : "empty") +
         " door " + std::to_string(changer->lDoorState));
    ObjRelease(&peer);
    MedDevTreeRelease();
    MedDatabaseRelease();
    ProcCleanup(0);
    return 0;
}

/* An option list holding "Library"/"Unload Drives to Open Door" and "Entry/Exit Port Locks
 * Arm" TRUE. */
ListO* unloadToOpen() {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const char* key : {"Unload Drives to Open Door", "Entry/Exit Port Locks Arm"}) {
        StnzT* s = nullptr;
        StnzCreate(&s, "Library", key, 4);
        StnzSetKeywordFromString(&s, "Value", "TRUE", 1);
        ObjStanzaO* o = ObjStanzaNew(s);
        ListPushLastItemInternal(list, reinterpret_cast<void**>(&o));
    }
    return list;
}

int batches() {
    int n = 0;
    for (ListNodeO* b = MedBatchList()->first; b != nullptr; b = b->next)
        n++;
    return n;
}

int homeProbe() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Door probe", PROC_TAG_END))
        return 90;
    if (MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
        return 91;
    MsgAddressO* chg = hvtest::LocalProcess(hvtest::NotedNumber(gHome + "/chg.notes", "id "));
    MsgAddressO* dev = hvtest::LocalProcess(hvtest::NotedNumber(gHome + "/dev.notes", "id "));
    TreeNodeO* lib = library(chg, unloadToOpen(), dev);
    MedMgrItemO* changer = MedDevTreeItem(lib);
    changer->lStatus = MEDMGR_STATUS_ONLINE;
    changer->lDoorState = 1;
    UniqueCreate(&changer->uChangerInstance);
    for (int32_t n = 1; n <= 2; n++) {
        MedDevTreeSlotNodeCreate(nullptr, lib, n, 4095 + n, MEDMGR_CLASS_TAPE_MEDIA, 0, -1, 2, 2, nullptr, 0,
                                 0);
        TreeNodeO* bay = nullptr;
        MedUtilFindBayByElementAddress(&bay, lib, n);
        MedDevTreeMediaNodeCreate(nullptr, MedDevTreeBayDriveNode(bay), MEDMGR_CLASS_TAPE_MEDIA, -1, -1, 2,
                                  n == 1 ? "BC0001" : "BC0002", 0);
    }
    char* text = nullptr;
    int32_t opened = MedBatchOpenDoor(&text, lib);
    note("open " + std::to_string(opened) + " " + std::to_string(changer->lDoorState) + " batches " +
         std::to_string(batches()) + (text != nullptr ? std::string(" ") + text : ""));
    /* The routine scan's test, asked until the library is free; then the door request. */
    bool lockedSeen = false;
    batchtest::pump(
        [&] {
            bool locked = MedBatchChangerIsLocked(changer) == 1;
            lockedSeen = lockedSeen || locked;
            return !locked && batches() == 0;
        },
        60s);
    note(std::string("locked while homing ") + (lockedSeen ? "1" : "0") + " batches " +
         std::to_string(batches()));
    changer->lDoorState = 3;
    MsgSendObject(chg, DEVMGR_OPEN_DOOR_MSG, nullptr);
    MsgMessageO* open = reply(DEVMGR_OPEN_DOOR_RETURN_MSG);
    if (open != nullptr)
        MedMgrDispatchMessage(open);
    ObjRelease(&open);
    note("door state " + std::to_string(changer->lDoorState));
    /* The port opened while its locks arm: extended. */
    MedDevTreeItem(lib)->lDoorState = 7;
    MsgSendObject(chg, DEVMGR_ALLOW_ENTRY_EXIT_MSG, nullptr);
    MsgMessageO* port = reply(DEVMGR_ALLOW_ENTRY_EXIT_RETURN_MSG);
    if (port != nullptr)
        MedMgrDispatchMessage(port);
    ObjRelease(&port);
    note("port state " + std::to_string(changer->lDoorState));
    ObjRelease(&chg);
    ObjRelease(&dev);
    MedBatchListRelease();
    MedDevTreeRelease();
    MedDatabaseRelease();
    ProcCleanup(0);
    return 0;
}

TEST(DoorPeer, TwoIdleLoadedDrivesGoHomeBeforeTheDoorIsAskedFor) {
    hvtest::MachineOptions options;
    options.roles = {"fakedev", "fakechg"};
    hvtest::Machine machine(options);
    mkdir(machine.home.file("db").c_str(), 0700);
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    gHome = machine.home.path();
    gNotes = machine.home.file("probe.notes");
    int chg = hvtest::StartProgram(machine.home.file("bin/fakechg.sh"), {"chg"});
    int dev = hvtest::StartProgram(machine.home.file("bin/fakedev.sh"), {"dev"});
    for (const char* peer : {"chg", "dev"})
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return hvtest::NotedNumber(gHome + "/" + peer + ".notes", "pid ") > 0; }, 60s));

    int pid = hvtest::StartChild(homeProbe);
    EXPECT_EQ(hvtest::WaitExit(pid, 120s), 0);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, ""),
              (std::vector<std::string>{"open 1 2 batches 2", "locked while homing 1 batches 0",
                                        "door state 4", "port state 9"}));
    std::vector<std::string> got = hvtest::BatchRequestsGot(gHome, "chg");
    ASSERT_FALSE(got.empty());
    auto door = std::find(got.begin(), got.end(), "2565 0");
    auto lastMove =
        std::find_if(got.rbegin(), got.rend(), [](const std::string& l) { return l.rfind("2563 ", 0) == 0; });
    ASSERT_NE(door, got.end());
    EXPECT_GT(door - got.begin(), got.rend() - lastMove - 1) << "the door is asked for after every move";
    EXPECT_EQ(
        std::count_if(got.begin(), got.end(), [](const std::string& l) { return l.rfind("2563 ", 0) == 0; }),
        2);
    for (int p : {chg, dev}) {
        kill(p, SIGTERM);
        hvtest::WaitExit(p, 30s);
    }
    ASSERT_TRUE(machine.Shutdown());
}

TEST(DoorPeer, TheFakeChangerManagerAnswersDoorsAndReportsItsInventory) {
    hvtest::MachineOptions options;
    options.roles = {"fakechg"};
    hvtest::Machine machine(options);
    mkdir(machine.home.file("db").c_str(), 0700);
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    gHome = machine.home.path();
    gNotes = machine.home.file("probe.notes");
    int peer = hvtest::StartProgram(machine.home.file("bin/fakechg.sh"), {"chg"});
    ASSERT_TRUE(hvtest::WaitFor([] { return hvtest::NotedNumber(gHome + "/chg.notes", "pid ") > 0; }, 60s));

    int pid = hvtest::StartChild(probe);
    EXPECT_EQ(hvtest::WaitExit(pid, 120s), 0);
    std::vector<std::string> notes = hvtest::LinesStartingWith(gNotes, "");
    std::vector<std::string> sent = hvtest::LinesStartingWith(gHome + "/chg.notes", "sent 2577 ");
    ASSERT_EQ(sent.size(), 1u);
    std::string instance = sent[0].substr(std::string("sent 2577 2 ").size());
    EXPECT_EQ(notes, (std::vector<std::string>{"close 1 5", "closed 1", "report 2 " + instance,
                                               "online 2 door 1 id " + instance, "slots 20 'SLOT  7' type 3",
                                               "bays 2 unload 0x1000 home 4098 slot 3 lock -1",
                                               "port state 8", "port Cleaning Media door 1"}));
    EXPECT_EQ(hvtest::BatchRequestsGot(gHome, "chg"),
              (std::vector<std::string>{"2567 0", "2569 0", "2571 0"}));
    kill(peer, SIGTERM);
    hvtest::WaitExit(peer, 30s);
    ASSERT_TRUE(machine.Shutdown());
}

} // namespace
