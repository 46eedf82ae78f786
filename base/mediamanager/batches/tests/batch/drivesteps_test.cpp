// The drive steps between real processes: a probe adopted by a test machine runs batches of
// drive steps against stand-in device managers, each scripted per request type and noting
// what every request carried. Shown as a table of batches: open states, positions kept by a
// close for the next open, NDMP opens, position replies that count as success, which drives
// a failed open or load takes offline, the unload flag of "Do Not Unload Drives", cleaning
// loads, and the bad-device rule with "Retry Count" 3.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../../../tests/medfixture.h"
#include "batchnotes.h"
#include "core/msgsend.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "fakebatchpeers.h"
#include "hvmachine.h"
#include "medbatch.h"
#include "medbatchdrive.h"
#include "medmgr.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

namespace {

using namespace std::chrono_literals;

struct RoleHook {
    RoleHook() { hvtest::ServeBatchRoles(); }
};
RoleHook gRoleHook;

std::string gHome;
std::map<std::string, MsgAddressO*> gPeers;
using batchtest::gRan;
using batchtest::note;

bool pump(const std::function<bool()>& condition, std::chrono::seconds deadline = 30s) {
    return batchtest::pump(condition, deadline);
}

/* run - starts the batch built with the steps, a "done" and an "ABORT" tail; its outcome */
std::string run(const std::function<void(MedBatchO*)>& steps) {
    gRan.clear();
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    steps(batch);
    note(batch, "done");
    MedBatchAddEnd(batch);
    MedBatchAddLabel(batch, "ABORT");
    note(batch, "aborted");
    MedBatchAddEnd(batch);
    int32_t id = MedBatchStart(&batch, 1);
    if (!pump([&] { return !MedBatchIdInUse(id); }))
        return "timed out";
    return gRan.empty() ? "nothing" : gRan.back();
}

struct Rig {
    TreeNodeO* library = nullptr;
    TreeNodeO* shared = nullptr; /* bay 1: drives a (peer d1) and b (peer d2) */
    TreeNodeO* a = nullptr;
    TreeNodeO* b = nullptr;
    TreeNodeO* single = nullptr; /* bay 2: drive c (peer d3) */
    TreeNodeO* c = nullptr;
    TreeNodeO* ndmpBay = nullptr; /* bay 3: an NDMP drive (peer d4) */
    TreeNodeO* ndmp = nullptr;
};

TreeNodeO* addDrive(TreeNodeO* bay, const std::string& peer, const char* ndmp = nullptr,
                    ListO* options = nullptr) {
    if (ndmp != nullptr)
        options = medtest::Options({{"NDMP", "Name", ndmp}});
    DevMgrDevFdO* fd = medtest::DevFd(ndmp != nullptr ? ndmp : "tape0", MsgGetMachineName(MsgLocalAddress()),
                                      "Device Manager", 1, options);
    MedDevTreeAddDrive(bay, fd, 0);
    ObjRelease(&fd);
    TreeNodeO* drive = bay->lastChild;
    if (MedDevTreeItem(drive)->lKindBit == MEDMGR_KIND_NDMP_MASTER)
        drive = drive->lastChild;
    MedMgrItemO* item = MedDevTreeItem(drive);
    item->lStatus = MEDMGR_STATUS_ONLINE;
    ObjIncRefCount(gPeers[peer]);
    item->oAddress = gPeers[peer];
    return drive;
}

Rig build() {
    Rig r;
    ListO* options = medtest::Options({{"Library", "Do Not Unload Drives", "TRUE"}});
    DevMgrDevFdO* fd =
        medtest::DevFd("lib", MsgGetMachineName(MsgLocalAddress()), "Changer Manager", 5, options);
    MedDevTreeChangerNew(&r.library, fd, "lib", MEDMGR_CLASS_TAPE_MEDIA);
    ObjRelease(&fd);
    MedDevTreeBaysGroupNew(r.library);
    MedDevTreeSlotsGroupNew(r.library);
    MedDevTreeBayNew(&r.shared, r.library, 1, nullptr, MEDMGR_CLASS_BAY);
    r.a = addDrive(r.shared, "d1");
    r.b = addDrive(r.shared, "d2");
    MedDevTreeBayNew(&r.single, r.library, 2, nullptr, MEDMGR_CLASS_BAY);
    r.c = addDrive(r.single, "d3");
    MedDevTreeBayNew(&r.ndmpBay, r.library, 3, nullptr, MEDMGR_CLASS_BAY);
    r.ndmp = addDrive(r.ndmpBay, "d4", "filer1");
    return r;
}

void script(const std::string& peer, int32_t type, int32_t status, const std::string& action = "reply") {
    hvtest::ScriptBatchReply(gHome, peer, type, status, action);
}

std::vector<std::string> bodies(const std::string& peer) {
    return hvtest::LinesStartingWith(gHome + "/" + peer + ".bodies", "");
}

std::string status(TreeNodeO* node) {
    return std::to_string(MedDevTreeItem(node)->lStatus);
}

TreeNodeO* media(TreeNodeO* drive, const char* barcode) {
    TreeNodeO* m = nullptr;
    MedDevTreeMediaNodeCreate(&m, drive, MEDMGR_CLASS_TAPE_MEDIA, -1, -1, 6, barcode, 0);
    return m;
}

/* The probe: every case notes "NAME: outcome and state" in probe.notes. */
int probe(const std::vector<std::string>& peers) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Drive step probe", PROC_TAG_END))
        return 90;
    if (MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
        return 91;
    for (const std::string& p : peers)
        gPeers[p] = hvtest::LocalProcess(hvtest::NotedNumber(gHome + "/" + p + ".notes", "id "));
    std::string notes = gHome + "/probe.notes";
    auto out = [&](const std::string& line) { hvtest::AppendLine(notes, line); };
    Rig r = build();

    /* an open of an open bay sends nothing */
    MedBatchSetBayFlag(r.single, 0x0F00, 0x100);
    std::string o = run([&](MedBatchO* b) { MedBatchAddOpenDevice(b, r.c, nullptr); });
    out("open of open bay: " + o + " " + std::to_string(bodies("d3").size()));

    /* a close fills the position record, the next open reopens there */
    script("d3", DEVMGR_CLOSE_DEVICE_MSG, 0, "position");
    DevMgrPositionO* kept = nullptr;
    ObjCreate(&kept, DevMgrPositionO, DEVMGR_POSITION_MAGIC, DEVMGR_POSITION_FORMAT, MemGetDefaultPoolId());
    out("close and reopen: " + run([&](MedBatchO* b) {
            MedBatchAddCloseDevice(b, r.c, kept, nullptr);
            MedBatchAddOpenDevice(b, r.c, kept);
        }));
    ObjRelease(&kept);
    out("open without position: " + run([&](MedBatchO* b) {
            MedBatchAddCloseDevice(b, r.c, nullptr, nullptr);
            MedBatchAddOpenDevice(b, r.c, nullptr);
        }));
    out("ndmp open: " + run([&](MedBatchO* b) { MedBatchAddOpenDevice(b, r.ndmp, nullptr); }));

    /* position replies 258 and 269 are success */
    media(r.c, "AAA001");
    for (int32_t s : {258, 269}) {
        script("d3", DEVMGR_POSITION_MEDIA_MSG, s);
        out("position " + std::to_string(s) + ": " +
            run([&](MedBatchO* b) { MedBatchAddPositionMedia(b, r.c, 2); }));
    }

    /* a failed open takes one drive of the shared bay offline, a failed load all of them */
    script("d1", DEVMGR_OPEN_DEVICE_MSG, DEV_OPEN_FAILED);
    o = run([&](MedBatchO* b) { MedBatchAddOpenDevice(b, r.a, nullptr); });
    out("failed open: " + o + " " + status(r.a) + " " + status(r.b));
    MedDevTreeItem(r.a)->lStatus = MEDMGR_STATUS_ONLINE;
    MedDevTreeItem(r.shared)->lStatus = MEDMGR_STATUS_ONLINE;
    MedBatchSetBayFlag(r.shared, 0x00FF, 0);
    TreeNodeO* loadedMedia = media(r.b, "AAA002");
    script("d2", DEVMGR_LOAD_MEDIA_MSG, 1);
    o = run([&](MedBatchO* b) { MedBatchAddLoadMedia(b, r.b, loadedMedia, 0); });
    out("failed load: " + o + " " + status(r.a) + " " + status(r.b));

    /* "Do Not Unload Drives" TRUE: the unload flag is FALSE */
    MedBatchSetBayFlag(r.single, 0x00F0, 0x10);
    out("unload: " + run([&](MedBatchO* b) { MedBatchAddUnloadMedia(b, r.c); }));

    /* cleaning loads */
    TreeNodeO* cleaning = nullptr;
    MedDevTreeMediaCleanNodeCreate(&cleaning, r.ndmp, MEDMGR_CLASS_TAPE_MEDIA, -1, -1, 6, "CLN001");
    MedDevTreeItem(cleaning)->lCapacity = 5;
    script("d4", DEVMGR_LOAD_MEDIA_MSG, DEV_CLEANING_MEDIA);
    MedBatchSetBayFlag(r.ndmpBay, 0x00F0, 0);
    o = run([&](MedBatchO* b) { MedBatchAddLoadMedia(b, r.ndmp, cleaning, 1); });
    out("cleaning load: " + o + " " + std::to_string(MedDevTreeItem(cleaning)->lCapacity));
    int32_t lives = -1;
    MedMgrCleaningLivesFindByName(&lives, "CLN001");
    out("remembered lives: " + std::to_string(lives));
    TreeNodeO* remaining = nullptr;
    MedDevTreeMediaNode(&remaining, r.ndmp, MEDMGR_MASK_MEDIA);
    if (remaining != nullptr)
        MedDevTreeRemoveMediaNode(&remaining);
    TreeNodeO* data = media(r.ndmp, "AAA003");
    MedBatchSetBayFlag(r.ndmpBay, 0x00F0, 0);
    TreeNodeO* now = nullptr;
    std::string outcome = run([&](MedBatchO* b) { MedBatchAddLoadMedia(b, r.ndmp, data, 0); });
    MedDevTreeMediaNode(&now, r.ndmp, MEDMGR_MASK_MEDIA);
    out("data load finds cleaning media: " + outcome + " " +
        std::to_string(now != nullptr ? MedDevTreeItem(now)->lKindBit : 0));

    /* "Retry Count" 3: suspect, unusable, then the drive is BAD and its suspicions cleared */
    TreeNodeO* m = nullptr;
    MedDevTreeMediaNode(&m, r.c, MEDMGR_KIND_MEDIA);
    TreeNodeO* other = nullptr;
    MedDevTreeSlotNodeCreate(&other, r.library, 1, 4096, MEDMGR_CLASS_TAPE_MEDIA, 1, -1, 2, 6, "AAA009", 0,
                             0);
    TreeNodeO* otherMedia = nullptr;
    MedDevTreeMediaNode(&otherMedia, other, MEDMGR_KIND_MEDIA);
    if (otherMedia != nullptr)
        MedDevTreeItem(otherMedia)->lSuspectBy = MedDevTreeItem(r.c)->lNumber;
    script("d3", DEVMGR_POSITION_MEDIA_MSG, 1);
    for (int failure = 1; failure <= 3; ++failure) {
        o = run([&](MedBatchO* b) { MedBatchAddPositionMedia(b, r.c, 3); });
        MedMgrItemO* mi = MedDevTreeItem(m);
        out("failure " + std::to_string(failure) + ": " + o + " suspect " +
            std::to_string(mi->lSuspectBy != 0) + " status " + std::to_string(mi->lMediaStatus) + " drive " +
            status(r.c) + " other " +
            std::to_string(otherMedia != nullptr ? MedDevTreeItem(otherMedia)->lSuspectBy : -1));
    }
    return 0;
}

TEST(DriveSteps, AgainstStandInDeviceManagers) {
    hvtest::MachineOptions options;
    options.roles = {"fakedev"};
    hvtest::Machine machine(options);
    mkdir(machine.home.file("db").c_str(), 0700);
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    gHome = machine.home.path();
    std::vector<std::string> peers = {"d1", "d2", "d3", "d4"};
    std::map<std::string, int> pids;
    for (const std::string& p : peers)
        pids[p] = hvtest::StartProgram(machine.home.file("bin/fakedev.sh"), {p});
    for (const std::string& p : peers)
        ASSERT_TRUE(
            hvtest::WaitFor([&] { return hvtest::NotedNumber(gHome + "/" + p + ".notes", "pid ") > 0; }, 60s))
            << p << " did not join";

    int pid = hvtest::StartChild([&] { return probe(peers); });
    EXPECT_EQ(hvtest::WaitExit(pid, 180s), 0);
    std::vector<std::string> notes = hvtest::LinesStartingWith(gHome + "/probe.notes", "");
    auto has = [&](const std::string& line) {
        return std::find(notes.begin(), notes.end(), line) != notes.end();
    };
    struct Expect {
        const char* line;
        const char* why;
    };
    /* drive statuses: 2 ONLINE, 3 OFFLINE, 5 BAD, 8 AVAILABLE (after a close of an online
     * drive); media status 1 unknown, 7 UNUSABLE; kind 512 cleaning media; "other" is the
     * suspicion (drive number) of a media in a slot that this drive had suspected */
    std::vector<Expect> expected = {
        {"open of open bay: done 0", "an open bay is not opened again"},
        {"close and reopen: done", "close then open at the position"},
        {"open without position: done", ""},
        {"ndmp open: done", ""},
        {"position 258: done", "258 counts as success"},
        {"position 269: done", "269 counts as success"},
        {"failed open: aborted 3 2", "only the failing drive goes offline"},
        {"failed load: aborted 3 3", "every drive of the bay goes offline"},
        {"unload: done", ""},
        {"cleaning load: done 4", "the cleaning media has one life fewer"},
        {"remembered lives: 4", "the new count is remembered by barcode"},
        {"data load finds cleaning media: aborted 512", "the drive now holds cleaning media"},
        {"failure 1: aborted suspect 1 status 1 drive 8 other 2", "the first failure suspects the media"},
        {"failure 2: aborted suspect 1 status 7 drive 8 other 2", "the second marks it unusable"},
        {"failure 3: aborted suspect 0 status 1 drive 5 other 0", "the third blames the drive"},
    };
    for (const Expect& e : expected)
        EXPECT_TRUE(has(e.line)) << e.line << " (" << e.why << ")";

    std::vector<std::string> d3 = bodies("d3");
    auto at = [&](const std::string& line) { return std::find(d3.begin(), d3.end(), line) - d3.begin(); };
    EXPECT_LT(at("2553 none"), at("2522 pos 1 4 9 65536")) << "the close's position reopens the device";
    EXPECT_NE(std::find(d3.begin(), d3.end(), "2551 none"), d3.end()) << "no valid position: a plain open";
    EXPECT_NE(std::find(d3.begin(), d3.end(), "2545 bool 0"), d3.end()) << "Do Not Unload Drives sends FALSE";
    std::vector<std::string> d4 = bodies("d4");
    EXPECT_NE(std::find(d4.begin(), d4.end(), "2524 DEVMGR_DEVFD"), d4.end())
        << "an NDMP drive opens by 2524";
    for (const std::string& p : peers)
        kill(pids[p], SIGTERM);
    for (const std::string& p : peers)
        hvtest::WaitExit(pids[p], 30s);
}

} // namespace
