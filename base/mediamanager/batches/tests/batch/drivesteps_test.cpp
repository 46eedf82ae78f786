// The drive steps between real processes: a probe adopted by a test machine runs batches of
// drive steps against the built hvdevmgr, each given a null drive or a disk-file drive laid
// out for its case (a missing directory, an empty one, a blank medium, cleaning media); the
// device managers' traces show what each was asked. Shown as a table of batches: open
// states, positions kept by a close for the next open, position replies that count as
// success, which drives a failed open or load takes offline, cleaning loads, and the
// bad-device rule with "Retry Count" 3. What no built device manager shows (the unload flag
// of "Do Not Unload Drives", which the drivers ignore, and the NDMP open, which needs a
// filer) a recording peer of this test notes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../../../tests/medfixture.h"
#include "batchnotes.h"
#include "core/msgsend.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "devmgr.h"
#include "devmgrclient.h"
#include "disklibraryseed.h"
#include "hvmachine.h"
#include "medbatch.h"
#include "medbatchdrive.h"
#include "medmgr.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "realpeers.h"

namespace {

using namespace std::chrono_literals;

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
    TreeNodeO* ndmpBay = nullptr; /* bay 3: an NDMP drive (the recording peer) */
    TreeNodeO* ndmp = nullptr;
    TreeNodeO* blankBay = nullptr; /* bay 4: drive e (peer d5) */
    TreeNodeO* e = nullptr;
    TreeNodeO* cleanBay = nullptr; /* bay 5: drive f (peer d6) */
    TreeNodeO* f = nullptr;
    TreeNodeO* unloadBay = nullptr; /* bay 6: drive g (the recording peer) */
    TreeNodeO* g = nullptr;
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
    r.ndmp = addDrive(r.ndmpBay, "rec", "filer1");
    MedDevTreeBayNew(&r.blankBay, r.library, 4, nullptr, MEDMGR_CLASS_BAY);
    r.e = addDrive(r.blankBay, "d5");
    MedDevTreeBayNew(&r.cleanBay, r.library, 5, nullptr, MEDMGR_CLASS_BAY);
    r.f = addDrive(r.cleanBay, "d6");
    MedDevTreeBayNew(&r.unloadBay, r.library, 6, nullptr, MEDMGR_CLASS_BAY);
    r.g = addDrive(r.unloadBay, "rec");
    return r;
}

std::map<std::string, int32_t> gIds; /* the device managers' process ids */

/* requests - the requests a device manager took, in order, as its trace names them
 * ("Open", "Close", "Open With Position", ...), and the positions it reopened at */
std::vector<std::string> requests(const std::string& peer) {
    std::vector<std::string> names;
    std::istringstream in(hvtest::TraceTextIn(gHome, "hvdevmgr" + std::to_string(gIds[peer])));
    const std::string begin = "Process ", end = " Request (BEGIN)";
    for (std::string line; std::getline(in, line);) {
        size_t e = line.find(end), b = line.rfind(begin, e);
        if (e != std::string::npos && b != std::string::npos)
            names.push_back(line.substr(b + begin.size(), e - b - begin.size()));
        size_t at = line.find("oPosition bValid ");
        if (at != std::string::npos)
            names.push_back(line.substr(at));
    }
    return names;
}

/* The recording peer: what an NDMP open and an unload carried, noted "TYPE BODY" in
 * HOME/rec.bodies ("bool B", or the body's kind), each answered with success. */
int32_t record(MsgMessageO* message, void*) {
    auto* request = static_cast<DevMgrRequestHeaderO*>(message->body);
    if (!ObjCheckType(request, DEVMGR_REQUEST_HEADER_MAGIC))
        return eMsgWaitResultHandled;
    void* body = request->body;
    std::string text = ObjCheckType(body, OBJ_BOOLEAN_MAGIC)
                           ? "bool " + std::to_string(static_cast<ObjBooleanO*>(body)->value)
                           : (body != nullptr ? ObjNameFromObject(body) : "none");
    hvtest::AppendLine(gHome + "/rec.bodies", std::to_string(message->type) + " " + text);
    realpeers::ReplyReturn(message, request->batchId);
    return eMsgWaitResultHandled;
}

int recordingPeer() {
    return hvtest::ServeMessages(
        nullptr, "Recording device manager",
        {{DEVMGR_OPEN_DEVICE_NDMP_MSG, record}, {DEVMGR_UNLOAD_MEDIA_MSG, record}}, [] {
            hvtest::AppendLine(gHome + "/rec.notes",
                               "id " + std::to_string(MsgGetProcessId(MsgLocalAddress())));
        });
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

/* requestsNow - how many requests the device manager has taken so far */
size_t requestsNow(const std::string& peer) {
    size_t n = 0;
    for (const std::string& r : requests(peer))
        n += r.rfind("oPosition", 0) != 0;
    return n;
}

/* The probe: every case notes "NAME: outcome and state" in probe.notes. */
int probe() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Drive step probe", PROC_TAG_END))
        return 90;
    DevMgrRegisterKinds();
    if (MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
        return 91;
    /* d1's directory is missing, d2's empty; d3 is a null drive; d5 holds a blank medium and
     * d6 cleaning media */
    std::map<std::string, hvtest::DevMgrClient> clients;
    std::map<std::string, std::function<void*()>> drives = {
        {"d1", [] { return hvtest::DiskDeviceFd(gHome + "/drives/missing", "Device Manager", 6); }},
        {"d2", [] { return hvtest::DiskDeviceFd(gHome + "/drives/empty", "Device Manager", 6); }},
        {"d3", [] { return hvtest::NullDrive(); }},
        {"d5", [] { return hvtest::DiskDeviceFd(gHome + "/drives/blank", "Device Manager", 6); }},
        {"d6", [] { return hvtest::DiskDeviceFd(gHome + "/drives/clean", "Device Manager", 6); }}};
    int32_t task = 0;
    for (auto& [name, drive] : drives) {
        if (clients[name].GiveDrive(drive(), ++task) != 0)
            return 92;
        gPeers[name] = clients[name].Address();
        ObjIncRefCount(gPeers[name]);
        gIds[name] = MsgGetProcessId(gPeers[name]);
        hvtest::AppendLine(gHome + "/ids", name + " " + std::to_string(gIds[name]));
    }
    if (!hvtest::WaitFor([] { return hvtest::NotedNumber(gHome + "/rec.notes", "id ") > 0; }, 60s))
        return 93;
    gPeers["rec"] = hvtest::LocalProcess(hvtest::NotedNumber(gHome + "/rec.notes", "id "));
    /* The drives the media manager has open: c, b (which has no media to load), e with its
     * blank medium loaded, and f (whose cleaning media the batches load). */
    for (const char* p : {"d2", "d3", "d5", "d6"})
        if (clients[p].Request(DEVMGR_OPEN_DEVICE_MSG, 1, nullptr).status != 0)
            return 94;
    if (clients["d5"].Request(DEVMGR_LOAD_MEDIA_MSG, 2, ObjBooleanNew(1)).status != 0)
        return 95;
    std::string notes = gHome + "/probe.notes";
    auto out = [&](const std::string& line) { hvtest::AppendLine(notes, line); };
    Rig r = build();

    /* an open of an open bay sends nothing */
    MedBatchSetBayFlag(r.single, 0x0F00, 0x100);
    size_t before = requestsNow("d3");
    std::string o = run([&](MedBatchO* b) { MedBatchAddOpenDevice(b, r.c, nullptr); });
    out("open of open bay: " + o + " " + std::to_string(requestsNow("d3") - before));

    /* a close fills the position record, the next open reopens there */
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

    /* position replies 258 (the null drive: past its last segment) and 269 (a blank disk
     * medium) are success */
    media(r.c, "AAA001");
    media(r.e, "AAA004");
    out("position 258: " + run([&](MedBatchO* b) { MedBatchAddPositionMedia(b, r.c, 2); }));
    out("position 269: " + run([&](MedBatchO* b) { MedBatchAddPositionMedia(b, r.e, 2); }));

    /* a failed open takes one drive of the shared bay offline, a failed load all of them */
    o = run([&](MedBatchO* b) { MedBatchAddOpenDevice(b, r.a, nullptr); });
    out("failed open: " + o + " " + status(r.a) + " " + status(r.b));
    MedDevTreeItem(r.a)->lStatus = MEDMGR_STATUS_ONLINE;
    MedDevTreeItem(r.shared)->lStatus = MEDMGR_STATUS_ONLINE;
    MedBatchSetBayFlag(r.shared, 0x00FF, 0);
    TreeNodeO* loadedMedia = media(r.b, "AAA002");
    o = run([&](MedBatchO* b) { MedBatchAddLoadMedia(b, r.b, loadedMedia, 0); });
    out("failed load: " + o + " " + status(r.a) + " " + status(r.b));

    /* "Do Not Unload Drives" TRUE: the unload flag is FALSE */
    media(r.g, "AAA005");
    MedBatchSetBayFlag(r.unloadBay, 0x00F0, 0x10);
    out("unload: " + run([&](MedBatchO* b) { MedBatchAddUnloadMedia(b, r.g); }));

    /* cleaning loads */
    TreeNodeO* cleaning = nullptr;
    MedDevTreeMediaCleanNodeCreate(&cleaning, r.f, MEDMGR_CLASS_TAPE_MEDIA, -1, -1, 6, "CLN001");
    MedDevTreeItem(cleaning)->lCapacity = 5;
    MedBatchSetBayFlag(r.cleanBay, 0x00F0, 0);
    o = run([&](MedBatchO* b) { MedBatchAddLoadMedia(b, r.f, cleaning, 1); });
    out("cleaning load: " + o + " " + std::to_string(MedDevTreeItem(cleaning)->lCapacity));
    int32_t lives = -1;
    MedMgrCleaningLivesFindByName(&lives, "CLN001");
    out("remembered lives: " + std::to_string(lives));
    TreeNodeO* remaining = nullptr;
    MedDevTreeMediaNode(&remaining, r.f, MEDMGR_MASK_MEDIA);
    if (remaining != nullptr)
        MedDevTreeRemoveMediaNode(&remaining);
    TreeNodeO* data = media(r.f, "AAA003");
    MedBatchSetBayFlag(r.cleanBay, 0x00F0, 0);
    TreeNodeO* now = nullptr;
    std::string outcome = run([&](MedBatchO* b) { MedBatchAddLoadMedia(b, r.f, data, 0); });
    MedDevTreeMediaNode(&now, r.f, MEDMGR_MASK_MEDIA);
    out("data load finds cleaning media: " + outcome + " " +
        std::to_string(now != nullptr ? MedDevTreeItem(now)->lKindBit : 0));

    /* "Retry Count" 3: suspect, unusable, then the drive is BAD and its suspicions cleared;
     * the position fails as the device manager has its drive closed */
    if (clients["d3"].Request(DEVMGR_CLOSE_DEVICE_MSG, 3, nullptr).status != 0)
        return 96;
    TreeNodeO* m = nullptr;
    MedDevTreeMediaNode(&m, r.c, MEDMGR_KIND_MEDIA);
    TreeNodeO* other = nullptr;
    MedDevTreeSlotNodeCreate(&other, r.library, 1, 4096, MEDMGR_CLASS_TAPE_MEDIA, 1, -1, 2, 6, "AAA009", 0,
                             0);
    TreeNodeO* otherMedia = nullptr;
    MedDevTreeMediaNode(&otherMedia, other, MEDMGR_KIND_MEDIA);
    if (otherMedia != nullptr)
        MedDevTreeItem(otherMedia)->lSuspectBy = MedDevTreeItem(r.c)->lNumber;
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

TEST(DriveSteps, AgainstBuiltDeviceManagers) {
    hvtest::MachineOptions options;
    options.programs = hvtest::DevMgrProgramStanza();
    hvtest::Machine machine(options);
    gHome = machine.home.path();
    mkdir(machine.home.file("db").c_str(), 0700);
    ASSERT_TRUE(realpeers::LayOut(gHome + "/drives", {"empty/", "blank/BLANK1", "clean/.cleanCLN001"}));
    ASSERT_EQ(hvtest::RunProgram("/usr/bin/truncate", {"-s", "8M", gHome + "/drives/blank/BLANK1"}).status,
              0);
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    int recorder = hvtest::StartChild(recordingPeer);

    int pid = hvtest::StartChild(probe);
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

    for (const char* p : {"d1", "d2", "d3", "d5", "d6"})
        gIds[p] = hvtest::NotedNumber(gHome + "/ids", std::string(p) + " ");
    std::vector<std::string> d3 = requests("d3");
    auto at = [&](const std::string& line, size_t from = 0) {
        return std::find(d3.begin() + std::min(from, d3.size()), d3.end(), line) - d3.begin();
    };
    size_t reopen = at("Open With Position");
    ASSERT_LT(reopen, d3.size()) << "the close's position reopens the device";
    EXPECT_EQ(d3[reopen - 1], "Close");
    EXPECT_EQ(d3[reopen + 1], "oPosition bValid TRUE Segment 0 block 0 size 0")
        << "at the position the close reported";
    EXPECT_LT(at("Open", reopen), d3.size()) << "no valid position: a plain open";
    std::vector<std::string> d2 = requests("d2");
    EXPECT_NE(std::find(d2.begin(), d2.end(), "Load"), d2.end()) << "the load failed in the device manager";
    std::vector<std::string> rec = bodies("rec");
    EXPECT_NE(std::find(rec.begin(), rec.end(), "2545 bool 0"), rec.end())
        << "Do Not Unload Drives sends FALSE";
    EXPECT_NE(std::find(rec.begin(), rec.end(), "2524 DEVMGR_DEVFD"), rec.end())
        << "an NDMP drive opens by 2524";
    kill(recorder, SIGTERM);
    hvtest::WaitExit(recorder, 30s);
}

} // namespace
