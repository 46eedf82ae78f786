// The media manager's side of a library (a probe in the machine) against the built changer
// manager on a disk library: a door close that reaches it, its inventory of the library's
// directories (20 slots, a port, two drives, the second full with slot 3's media) reported
// as 2577 with its instance id and worked into the tree, and the entry/exit port's contents
// after it closed the port with cleaning media. With "Unload Drives to Open Door" two idle
// loaded drives, each of a built device manager, get a home batch each, and the door is
// asked for (2565) only once both have ended and their media are back in slots.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <sstream>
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
#include "devmgr.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "batchnotes.h"
#include "medbatch.h"
#include "meddoor.h"
#include "medinventory.h"
#include "medmgr.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "realpeers.h"

namespace {

using namespace std::chrono_literals;

std::string gHome;
std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* The robot library "lib" served by the changer manager, with two bays of one drive each;
 * drive N is served by the device manager drives[N - 1] when given. */
TreeNodeO* library(MsgAddressO* peer, ListO* options = nullptr,
                   const std::vector<MsgAddressO*>& drives = {}) {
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
        if (size_t(n) <= drives.size()) {
            MedMgrItemO* d = MedDevTreeItem(MedDevTreeBayDriveNode(bay));
            d->lStatus = MEDMGR_STATUS_ONLINE;
            ObjIncRefCount(drives[n - 1]);
            d->oAddress = drives[n - 1];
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

/* join - the probe adopted by the machine, with the kinds of the media and device managers */
bool join(const char* title) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, title, PROC_TAG_END))
        return false;
    DevMgrRegisterKinds();
    return MedMgrRegisterKinds() == 1 && MedDatabaseInitialize() == 1;
}

/* giveLibrary - the library at HOME/library given to a changer manager with the option rows;
 * its first inventory report, or null */
MsgMessageO* giveLibrary(hvtest::DevMgrClient& changer,
                         const std::vector<std::array<const char*, 3>>& options) {
    if (changer.GiveDrive(realpeers::DiskLibrary(gHome + "/library", options), 1, 30s, "Changer Manager") !=
        0)
        return nullptr;
    MsgMessageO* report = changer.Await(DEVMGR_CHG_STATUS_RESULT_MSG, 60s);
    if (report != nullptr && !ObjCheckType(report->body, DEVMGR_CHG_STATUS_RESULT_MAGIC))
        ObjRelease(&report);
    return report;
}

int probe() {
    if (!join("Library probe"))
        return 90;
    hvtest::DevMgrClient changerManager;
    MsgMessageO* report = giveLibrary(changerManager, {{"Library", "Clean Barcode", "CLN"}});
    if (report == nullptr)
        return 20;
    MsgAddressO* peer = changerManager.Address();
    TreeNodeO* lib = library(peer);
    MedMgrItemO* changer = MedDevTreeItem(lib);

    /* The close goes out and is answered. */
    changer->lDoorState = 4;
    char* text = nullptr;
    int32_t sent = MedBatchCloseDoor(&text, changer);
    note("close " + std::to_string(sent) + " " + std::to_string(changer->lDoorState));
    MsgMessageO* closed = reply(DEVMGR_CLOSE_DOOR_RETURN_MSG);
    auto* status = closed != nullptr ? static_cast<DevMgrStatusO*>(closed->body) : nullptr;
    note("closed " + std::to_string(ObjCheckType(status, DEVMGR_STATUS_MAGIC) ? status->bSuccess : -1));
    ObjRelease(&closed);

    /* The inventory the changer manager took of the directories when it got the library. */
    auto* result = static_cast<DevMgrChgStatusResultO*>(report->body);
    note("report " + std::to_string(result->lStatus) + " " + UniqueToString(&result->inventory));
    MedMgrDispatchMessage(report); /* the library's status handling, as the daemon's loop runs it */
    ObjRelease(&report);
    note("online " + std::to_string(changer->lStatus) + " door " + std::to_string(changer->lDoorState) +
         " id " + UniqueToString(&changer->uChangerInstance));

    /* disk library addresses: slot N at N - 1 */
    TreeNodeO* slot = nullptr;
    MedUtilFindStorageByElementAddress(&slot, lib, 6);
    TreeNodeO* slot3 = nullptr;
    MedUtilFindStorageByElementAddress(&slot3, lib, 2);
    TreeNodeO* bay2 = nullptr;
    MedUtilFindBayByElementAddress(&bay2, lib, 2);
    note("slots " + std::to_string(TreeNodeChildCount(MedDevTreeGroupNode(lib, MEDMGR_GROUP_SLOTS))) + " '" +
         (slot != nullptr ? MedUtilGetItemName(MedDevTreeItem(slot)) : "none") + "' type " +
         std::to_string(changer->lChangerType));
    note("bays " + std::to_string(MedDevTreeCountChangerBays(lib)) + " unload 0x" +
         std::to_string(bay2 != nullptr ? MedBatchGetBayFlag(bay2, 0xf000) >> 12 : -1) + "000 home " +
         std::to_string(bay2 != nullptr ? MedDevTreeItem(bay2)->lHome : -2) + " slot 3 lock " +
         std::to_string(slot3 != nullptr ? MedDevTreeItem(slot3)->lLock : -2));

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
    if (!join("Door probe"))
        return 90;
    hvtest::DevMgrClient changerManager;
    MsgMessageO* report = giveLibrary(changerManager, {});
    if (report == nullptr)
        return 20;
    /* Each drive of the library has its own device manager, and is open, as the media
     * manager leaves an idle loaded drive. */
    hvtest::DevMgrClient deviceManagers[2];
    std::vector<MsgAddressO*> drives;
    for (int32_t n = 1; n <= 2; n++) {
        hvtest::DevMgrClient& d = deviceManagers[n - 1];
        if (d.GiveDrive(
                hvtest::DiskDeviceFd(gHome + "/library/drives/" + std::to_string(n), "Device Manager", 6),
                n + 1) != 0 ||
            d.Request(DEVMGR_OPEN_DEVICE_MSG, n, nullptr).status != 0)
            return 21;
        drives.push_back(d.Address());
    }
    MsgAddressO* chg = changerManager.Address();
    TreeNodeO* lib = library(chg, unloadToOpen(), drives);
    MedMgrItemO* changer = MedDevTreeItem(lib);
    MedMgrDispatchMessage(report); /* the slots and the inventory's id */
    ObjRelease(&report);
    note("online " + std::to_string(changer->lStatus) + " door " + std::to_string(changer->lDoorState));
    /* the media the drives hold, as the media manager knows them after loading them */
    for (int32_t n = 1; n <= 2; n++) {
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
    MedBatchListRelease();
    MedDevTreeRelease();
    MedDatabaseRelease();
    ProcCleanup(0);
    return 0;
}

/* machineOptions - a machine whose device and changer managers are the built ones */
hvtest::MachineOptions machineOptions() {
    hvtest::MachineOptions options;
    options.programs = hvtest::DevMgrProgramStanza() +
                       hvtest::ProgramStanza("Changer Manager", hvtest::BuiltProgram("hvchgmgr"));
    return options;
}

/* The lines of the changer manager's trace that hold one of the texts, in order. */
std::vector<std::string> changerTrace(const std::vector<std::string>& texts) {
    std::vector<std::string> lines;
    std::istringstream in(hvtest::TraceTextIn(gHome, "hvchgmgr"));
    for (std::string line; std::getline(in, line);)
        for (const std::string& t : texts)
            if (line.find(t) != std::string::npos)
                lines.push_back(t);
    return lines;
}

TEST(DoorPeer, TwoIdleLoadedDrivesGoHomeBeforeTheDoorIsAskedFor) {
    hvtest::Machine machine(machineOptions());
    gHome = machine.home.path();
    gNotes = machine.home.file("probe.notes");
    mkdir(machine.home.file("db").c_str(), 0700);
    ASSERT_TRUE(realpeers::LayOut(gHome + "/library",
                                  {"slots/1", "slots/2", "drives/1/BC0001", "drives/2/BC0002", "ports/1"}));
    ASSERT_TRUE(machine.Start()) << machine.TraceText();

    int pid = hvtest::StartChild(homeProbe);
    EXPECT_EQ(hvtest::WaitExit(pid, 120s), 0);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, ""),
              (std::vector<std::string>{"online 2 door 1", "open 1 2 batches 2",
                                        "locked while homing 1 batches 0", "door state 4", "port state 9"}));
    std::vector<std::string> moves = changerTrace({"Move media from", "Reply 2566"});
    EXPECT_EQ(moves, (std::vector<std::string>{"Move media from", "Move media from", "Reply 2566"}))
        << "the door is asked for after every move";
    /* find judges where the media files are: both back in slots */
    hvtest::RunResult found = hvtest::RunProgram(
        "/bin/sh",
        {"-c", "cd '" + gHome + "/library' && find . -type f | sed 's|^./||;s|/[0-9]*/| |' | sort"});
    EXPECT_EQ(found.out, "slots BC0001\nslots BC0002\n");
    ASSERT_TRUE(machine.Shutdown());
}

TEST(DoorPeer, TheChangerManagerAnswersDoorsAndReportsItsInventory) {
    hvtest::Machine machine(machineOptions());
    gHome = machine.home.path();
    gNotes = machine.home.file("probe.notes");
    mkdir(machine.home.file("db").c_str(), 0700);
    std::vector<std::string> layout = {"drives/1", "drives/2/BC0003", "ports/1/CLN001", "slots/3"};
    for (int n = 1; n <= 20; n++)
        if (n != 3)
            layout.push_back("slots/" + std::to_string(n) + "/" + (n < 10 ? "BC000" : "BC00") +
                             std::to_string(n));
    ASSERT_TRUE(realpeers::LayOut(gHome + "/library", layout));
    ASSERT_TRUE(machine.Start()) << machine.TraceText();

    int pid = hvtest::StartChild(probe);
    EXPECT_EQ(hvtest::WaitExit(pid, 120s), 0);
    std::vector<std::string> notes = hvtest::LinesStartingWith(gNotes, "");
    std::vector<std::string> reported = hvtest::LinesStartingWith(gNotes, "report 2 ");
    ASSERT_EQ(reported.size(), 1u);
    std::string instance = reported[0].substr(std::string("report 2 ").size());
    EXPECT_EQ(notes, (std::vector<std::string>{"close 1 5", "closed 1", "report 2 " + instance,
                                               "online 2 door 1 id " + instance, "slots 20 'SLOT  7' type 3",
                                               /* a disk library does not know where the
                                                * media in a drive came from: no home is kept
                                                * (inventory_test shows a SCSI changer's) */
                                               "bays 2 unload 0x1000 home -1 slot 3 lock 0", "port state 8",
                                               "port Cleaning Media door 1"}));
    EXPECT_EQ(changerTrace({"Reply 2566", "Reply 2568", "Reply 2570", "Reply 2572"}),
              (std::vector<std::string>{"Reply 2568", "Reply 2570", "Reply 2572"}));
    ASSERT_TRUE(machine.Shutdown());
}

} // namespace
