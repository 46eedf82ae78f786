// Drive and library configuration over channels judged by the real auditor: the answers'
// codes and texts for a sender without "LIBRARY_ADD", a drive whose bay name exists, a
// library busy or missing when modified, a library reusing a configured device path (the
// machine in other case), the additions that succeed and survive a reload of the saved
// tree, and the configuration trees read back for a library and a standalone bay.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "../../../../devicemanager/changers/chgmgr.h"
#include "auditor/audconnect.h"
#include "auditor/audlogon.h"
#include "candidate.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/sys.h"
#include "database.h"
#include "devtree.h"
#include "hvmachine.h"
#include "logonchannel.h"
#include "medconfig.h"
#include "medmgr.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"
#include "privseed.h"
#include "../../../tests/medfixture.h"

namespace {

// The probe's lambda has no captures, so the path is kept here and set before the probe is run.
std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

// Gives a fresh copy in the default pool, so that a literal can be put in a field whose object
// later frees its text.
char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

/* A device description whose kind part (DRIVE_FD or CHG_FD) names the path. */
DevMgrDevFdO* device(int32_t type, const char* machine, const char* path, bool changer) {
    if (!changer)
        return medtest::DriveDevFd(machine, path, type);
    // The two fixture builders take their arguments in different orders: DevFd wants the path
    // first, DriveDevFd the machine first.
    DevMgrDevFdO* d = medtest::DevFd(path, machine, "Changer Manager", type);
    ChgFdO* c = nullptr;
    ObjCreate(&c, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId());
    c->pszPath = dup(path);
    // Vendor and product come back in the library's entry when it is read, as "/dev/sg5 (ACME
    // Robot 9)".
    c->pszVendor = dup("ACME");
    c->pszProduct = dup("Robot 9");
    d->oDeviceFd = c;
    return d;
}

// One line of a tree written out depth-first. An entry belongs to the nearest earlier entry whose
// depth is one less, and the first entry must have depth 0.
struct Entry {
    int depth;
    int32_t itemClass;
    const char* name;
    void* payload; // taken
};

// Turns the depth-first list into a tree. The payloads pass to the tree, so a list of entries can
// be used for one tree only.
TreeO* configuration(std::vector<Entry> entries) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    std::vector<TreeNodeO*> at;
    for (Entry& e : entries) {
        GuiTreeDataO* data = nullptr;
        ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
        data->view.value = e.itemClass;
        data->view.text = dup(e.name);
        data->object2 = e.payload;
        // Cuts the chain of open ancestors back to this entry's parent. With depths 0,1,2,1,2 the
        // fourth entry shrinks the chain from three nodes to the root alone, then hangs below
        // at[0]. A depth that skips a level would leave a null parent, so depths may grow by at
        // most one.
        at.resize(size_t(e.depth));
        at.push_back(e.depth == 0 ? TreePushRootItem(reinterpret_cast<void**>(&data), tree)
                                  : TreePushItem(reinterpret_cast<void**>(&data), at[size_t(e.depth) - 1],
                                                 TREE_LAST_CHILD));
    }
    return tree;
}

// The payload of a bay entry. Library bays are numbered from 1 here, while the standalone bay of
// seedTree gets -1.
MedDummyDriveBayO* bayNumber(int32_t n) {
    MedDummyDriveBayO* d = nullptr;
    ObjCreate(&d, MedDummyDriveBayO, MED_DUMMY_DRIVE_BAY_MAGIC, MED_DUMMY_DRIVE_BAY_FORMAT,
              MemGetDefaultPoolId());
    d->lNumber = n;
    return d;
}

/* A library named name at path with bay 1 holding a drive at drivePath on machine, and bay 2
 * one at secondPath when given. */
TreeO* libraryTree(const char* name, const char* path, const char* machine, const char* drivePath,
                   const char* secondPath = nullptr) {
    // The machine argument applies to the drives only; the changer itself is always placed on this
    // machine. That lets a test vary the case of the drive's host alone.
    std::vector<Entry> entries = {
        {0, MEDMGR_CLASS_ROBOT_CHANGER, name, device(5, SysLocalMachineName(), path, true)},
        {1, MEDMGR_CLASS_BAY, "DRIVE 1", bayNumber(1)},
        {2, MEDMGR_CLASS_TAPE_LIBRARY, "tape", device(1, machine, drivePath, false)}};
    // The second bay and its drive follow the whole of the first bay's branch, as the depth-first
    // order demands.
    if (secondPath != nullptr) {
        entries.push_back({1, MEDMGR_CLASS_BAY, "DRIVE 2", bayNumber(2)});
        entries.push_back({2, MEDMGR_CLASS_TAPE_LIBRARY, "tape", device(1, machine, secondPath, false)});
    }
    return configuration(entries);
}

// The body takes the tree over, so releasing the body is enough. The flag chooses between changing
// the library of that name and adding a new one.
MedMgrLibraryConfigO* libraryBody(TreeO* tree, bool modify) {
    MedMgrLibraryConfigO* b = nullptr;
    ObjCreate(&b, MedMgrLibraryConfigO, MEDMGR_LIBRARY_CONFIG_MAGIC, MEDMGR_LIBRARY_CONFIG_FORMAT,
              MemGetDefaultPoolId());
    b->oTree = tree;
    b->bModify = modify;
    return b;
}

/* ask - one request on the channel to the handler; "code text" of its answer */
std::string ask(hvtest::LogonChannel& channel, int32_t type, void* body, void (*handler)(MsgMessageO*)) {
    // Unlike the message, the body comes from the caller, yet it is released here too. Every call
    // therefore needs a newly built body, and the caller must not touch it afterwards.
    MsgMessageO* message = channel.Request(type, body);
    handler(message);
    ObjRelease(&message);
    ObjRelease(&body);
    std::vector<hvtest::ChannelReply> replies = channel.Replies(1, 5000);
    if (replies.empty() || !ObjCheckType(replies[0].body, MEDMGR_CONFIG_REPLY_MAGIC))
        return "no answer";
    // The answer's message type comes first, then its code and text, as in "6208 1 Permission
    // denied". A null text leaves the blank after the code, which is why the expected success
    // lines end in one: "6209 0 ".
    auto* r = static_cast<MedMgrConfigReplyO*>(replies[0].body);
    return std::to_string(replies[0].type) + " " + std::to_string(r->lCode) + " " +
           (r->pszText ? r->pszText : "");
}

// A missing changer gives -1, so it can't be mistaken in the notes for one without bays.
int32_t countBays(TreeNodeO* changer) {
    return changer != nullptr ? MedDevTreeCountChangerBays(changer) : -1;
}

// The node starts as null, so a name that isn't found comes back as null and the result serves as
// a test of existence.
TreeNodeO* libraryNamed(const char* name) {
    TreeNodeO* node = nullptr;
    MedUtilGetLibraryNodeFromLibraryName(&node, name);
    return node;
}

/* describe - "class name [status]" of each entry of a configuration answer, depth-first */
void describe(TreeNodeO* node, int depth, std::string& out) {
    // Siblings are walked by the loop and children by recursion, with one dash for each level: a
    // drive in a bay of a changer starts with "--".
    for (; node != nullptr; node = node->next) {
        auto* e = static_cast<GuiTreeDataO*>(node->object);
        out += std::string(size_t(depth), '-') + std::to_string(e->view.value) + " " + e->view.text + " [" +
               std::to_string(e->integer) + "]\n";
        describe(node->firstChild, depth + 1, out);
    }
}

// Asks for a configuration the way a client does, by item id and not by name. Without a tree in
// the answer the result is empty, and the comparison at the end of the test then fails.
std::string readBack(hvtest::LogonChannel& channel, TreeNodeO* node) {
    ListO* path = ListNewFromPool(0, MemGetDefaultPoolId());
    // The path has a single element, the unique id of the node's device item.
    ObjUniqueO* id = ObjUniqueNewInternal(&MedDevTreeItem(node)->uItemId);
    ListPushLastItemInternal(path, reinterpret_cast<void**>(&id));
    MsgMessageO* message = channel.Request(MMGR_GET_DEVICE_CONFIG_MSG, path);
    MedMgrHandleGetDeviceConfigMsg(message);
    ObjRelease(&message);
    ObjRelease(&path);
    std::vector<hvtest::ChannelReply> replies = channel.Replies(1, 5000);
    std::string out;
    if (!replies.empty() && ObjCheckType(replies[0].body, TREE_MAGIC))
        describe(static_cast<TreeO*>(replies[0].body)->first, 0, out);
    return out;
}

/* The probe's device tree: library "L1" with a drive at /dev/nst0 and the standalone bay
 * "Tape A" with a drive at /dev/nst1, both on this machine. */
void seedTree() {
    // The answer to this addition isn't checked here. A library that failed to appear would show
    // up in the later notes about L1.
    TreeO* l1 = libraryTree("L1", "/dev/sg5", SysLocalMachineName(), "/dev/nst0");
    int32_t code = -1;
    char* text = nullptr;
    MedMgrAddChanger(&code, &text, l1->first, nullptr);
    MemFree(&text);
    ObjRelease(&l1);
    // Devices are added from a three-level tree: changer, bay, drive. The "Manual" root has no
    // payload, and the bay is put below the node that MedDevTreeAddSimpleDrive returns.
    TreeO* drive = configuration(
        {{0, MEDMGR_CLASS_MANUAL_CHANGER, "Manual", nullptr},
         {1, MEDMGR_CLASS_BAY, "Tape A", bayNumber(-1)},
         {2, MEDMGR_CLASS_TAPE_STANDALONE, "tape", device(1, SysLocalMachineName(), "/dev/nst1", false)}});
    MedMgrAddDevicesFromTree(drive->first, MedDevTreeAddSimpleDrive());
    ObjRelease(&drive);
}

// The steps build on one another: each works on the device tree left by those before it, so moving
// one changes the later answers. The notes are compared only after the probe has ended.
TEST(MedConfig, AnswersOverAChannelFollowRightsConflictsAndLocks) {
    hvtest::Machine machine(hvtest::AuditorMachine());
    gNotes = machine.home.file("probe.notes");
    mkdir(machine.home.file("db").c_str(), 0755);
    ASSERT_TRUE(hvtest::seed(machine.home.path()));
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    ASSERT_TRUE(hvtest::AuditorStarted(machine.home.path()));

    ASSERT_EQ(
        hvtest::runProbe(
            "Media configuration probe",
            [] {
                if (!AudConnect(SysLocalMachineName()) || MedMgrRegisterKinds() != 1 ||
                    MedDatabaseInitialize() != 1)
                    return 30;
                // Two logons are needed, because "ops" lacks the right to add libraries and
                // "admin" has it. Each gets a channel of its own.
                void* ops = nullptr;
                void* admin = nullptr;
                if (!AudValidateLogon("ops", hvtest::kOpsPassword, &ops) ||
                    !AudValidateLogon("admin", hvtest::kAdminPassword, &admin))
                    return 31;
                hvtest::LogonChannel opsChannel;
                hvtest::LogonChannel adminChannel;
                if (!opsChannel.RecordLogon(ops) || !adminChannel.RecordLogon(admin))
                    return 32;
                // The logons are recorded on the channels by now, so the cookies are no longer
                // needed.
                ObjRelease(&ops);
                ObjRelease(&admin);
                // Must come before the first request: the conflicts below are all judged against
                // L1 and "Tape A".
                seedTree();
                // The machine's name in capitals, "TESTHOST" for "testhost", used to show that
                // hosts are matched without regard to case. The cast is needed because toupper is
                // undefined for negative char values.
                std::string upper = SysLocalMachineName();
                for (char& c : upper)
                    c = char(toupper(static_cast<unsigned char>(c)));
                auto library = MedMgrHandleLibraryConfigMsg;
                auto drive = MedMgrHandleSimpleDriveConfigMsg;

                // Name and device paths are all unused, so only the missing right can refuse this.
                // The same library is accepted from "admin" further down.
                note("ops " +
                     ask(opsChannel, MMGR_LIBRARY_CONFIG_MSG,
                         libraryBody(libraryTree("L2", "/dev/sg6", upper.c_str(), "/dev/nst2"), false),
                         library));
                // A standalone drive is sent as a bare tree with the drive at its root, under the
                // name its bay shall have. The device path is new, so the conflict is over the
                // name alone.
                void* standalone = configuration({{0, MEDMGR_CLASS_TAPE_STANDALONE, "Tape A",
                                                   device(1, SysLocalMachineName(), "/dev/nst3", false)}});
                note("bay exists " + ask(adminChannel, MMGR_SIMPLE_DRIVE_CONFIG_MSG, standalone, drive));
                // Still 1: the refused addition left no second bay behind.
                note("standalone bays " + std::to_string(countBays(MedDevTreeAddSimpleDrive())));
                /* The same request marked as a change replaces the bay's drive. */
                auto* changed = static_cast<TreeO*>(
                    configuration({{0, MEDMGR_CLASS_TAPE_STANDALONE, "Tape A",
                                    device(1, SysLocalMachineName(), "/dev/nst3", false)}}));
                // A bare tree has no field for a change flag, so the flag travels as the tree's
                // cookie.
                MedMgrModifySimpleDeviceO* flag = nullptr;
                ObjCreate(&flag, MedMgrModifySimpleDeviceO, MEDMGR_MODIFY_SIMPLE_DEVICE_MAGIC,
                          MEDMGR_MODIFY_SIMPLE_DEVICE_FORMAT, MemGetDefaultPoolId());
                flag->bModify = 1;
                TreeSetCookie(changed, flag);
                ObjRelease(&flag);
                note("changed " + ask(adminChannel, MMGR_SIMPLE_DRIVE_CONFIG_MSG, changed, drive));
                // Again 1, because the change replaced the drive inside the existing bay. The tree
                // read back later shows /dev/nst3 there in place of /dev/nst1.
                note("standalone bays " + std::to_string(countBays(MedDevTreeAddSimpleDrive())));

                // This pointer serves to set and clear the lock and isn't used after L1 has been
                // modified; from then on the library is looked up by name again.
                TreeNodeO* l1 = libraryNamed("L1");
                // A lock on the drive in the first bay is enough to make the whole library busy.
                // It stays set until just before the modification that should succeed.
                MedDevTreeItem(MedDevTreeBayDriveNode(MedDevTreeGroupNode(l1, MEDMGR_GROUP_BAYS)->firstChild))
                    ->lLock = 5;
                note("locked " + ask(adminChannel, MMGR_LIBRARY_CONFIG_MSG,
                                     libraryBody(libraryTree("L1", "/dev/sg5", "x", "/dev/nst9"), true),
                                     library));
                // A change never creates a library: an unknown name is refused, with code 1.
                note("missing " + ask(adminChannel, MMGR_LIBRARY_CONFIG_MSG,
                                      libraryBody(libraryTree("Nope", "/dev/sg7", "x", "/dev/nst8"), true),
                                      library));
                // /dev/nst0 already belongs to L1, whose drive was entered under the machine's
                // name as it stands. The refusal with code 3 shows that the capitals don't make it
                // another device.
                note("in use " +
                     ask(adminChannel, MMGR_LIBRARY_CONFIG_MSG,
                         libraryBody(libraryTree("L2", "/dev/sg6", upper.c_str(), "/dev/nst0"), false),
                         library));
                // An integer object in place of the configuration body. It is answered with an
                // error and not left without a reply.
                note("bad body " + ask(adminChannel, MMGR_LIBRARY_CONFIG_MSG, ObjIntegerNew(1), library));
                // Writes 1 when L2 is absent, the opposite sense of the "reloaded" line. Neither
                // the denied request nor the conflicting one may have added it.
                note("libraries " + std::to_string(libraryNamed("L2") == nullptr));

                // The request "ops" was refused, now from "admin". The lock on L1 is still set and
                // doesn't hinder adding another library.
                note("added " +
                     ask(adminChannel, MMGR_LIBRARY_CONFIG_MSG,
                         libraryBody(libraryTree("L2", "/dev/sg6", upper.c_str(), "/dev/nst2"), false),
                         library));
                // Without this the modification would be answered "Device busy", as before.
                MedDevTreeItem(MedDevTreeBayDriveNode(MedDevTreeGroupNode(l1, MEDMGR_GROUP_BAYS)->firstChild))
                    ->lLock = 0;
                // L1 grows from one bay to two, and its former drive /dev/nst0 gives way to
                // /dev/nst4 and /dev/nst5.
                TreeO* wider = libraryTree("L1", "/dev/sg5", SysLocalMachineName(), "/dev/nst4", "/dev/nst5");
                note("modified " +
                     ask(adminChannel, MMGR_LIBRARY_CONFIG_MSG, libraryBody(wider, true), library));
                note("L1 bays " + std::to_string(countBays(libraryNamed("L1"))) + " L2 bays " +
                     std::to_string(countBays(libraryNamed("L2"))));
                // The list of drive hosts is searched with the name in capitals, and the expected
                // 1 means it is found.
                note("hosts " +
                     std::to_string(MedCandidateNameInList(MedCandidateDriveHostList(), upper.c_str())));

                // The bay is found by comparing names through a callback. The cast only fits the
                // string to the callback's argument type.
                TreeNodeO* bayA = nullptr;
                MedDevTreeFindBay(&bayA, MedDevTreeAddSimpleDrive(), MedMgrBayNameMatches,
                                  const_cast<char*>("Tape A"));
                // Asked for the bay, the answer still starts at the changer above it, so
                // "Standalone Drives" is the first line. The text already ends in a newline, which
                // accounts for the empty line expected after each tree.
                hvtest::AppendLine(gNotes, "standalone\n" + readBack(adminChannel, bayA));
                hvtest::AppendLine(gNotes, "library\n" + readBack(adminChannel, libraryNamed("L1")));

                // Dropping the tree and loading it again proves that the additions were saved and
                // not just held in memory. Node pointers taken earlier, such as l1 and bayA, must
                // not be used past this point.
                MedDevTreeRelease();
                MedDevTreeLoadSystemState();
                // "11 2" means that L1 and L2 both came back, and L1 with both of its bays.
                note("reloaded " + std::to_string(libraryNamed("L1") != nullptr) +
                     std::to_string(libraryNamed("L2") != nullptr) + " " +
                     std::to_string(countBays(libraryNamed("L1"))));
                MedDevTreeRelease();
                MedDatabaseRelease();
                return 0;
            }),
        0);
    std::vector<std::string> lines = hvtest::LinesStartingWith(gNotes, "");
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    const std::string host = "testhost"; // the machine's name
    // One comparison covers the order of the answers as well as their content. Code 1 stands for a
    // denied sender, a missing library and a bad body alike, so the text is needed to tell these
    // apart.
    EXPECT_EQ(all, "ops 6208 1 Permission denied\n"
                   "bay exists 6209 3 Device not added - A device with this name already exists\n"
                   "standalone bays 1\n"
                   "changed 6209 0 \n"
                   "standalone bays 1\n"
                   "locked 6208 2 Device not modified - Device busy\n"
                   "missing 6208 1 Device not modified - Device could not be found\n"
                   "in use 6208 3 Library attempting to use one or more devices that are already in use\n"
                   "bad body 6208 1 Invalid message body\n"
                   "libraries 1\n"
                   "added 6208 0 \n"
                   "modified 6208 0 \n"
                   "L1 bays 2 L2 bays 1\n"
                   "hosts 1\n"
                   "standalone\n"
                   "1005010 " +
                       host +
                       ":Standalone Drives [2]\n"
                       "-1005171 Tape A [0]\n"
                       "--1005110 " +
                       host +
                       ": /dev/nst3 [0]\n"
                       "\n"
                       "library\n"
                       "1005020 " +
                       host +
                       ": /dev/sg5 (ACME Robot 9) [0]\n"
                       "-1005171 DRIVE 1 [0]\n"
                       "--1005110 " +
                       host +
                       ": /dev/nst4 [0]\n"
                       "-1005171 DRIVE 2 [0]\n"
                       "--1005110 " +
                       host +
                       ": /dev/nst5 [0]\n"
                       "\n"
                       "reloaded 11 2\n");
    ASSERT_TRUE(machine.Shutdown());
}

} // namespace
