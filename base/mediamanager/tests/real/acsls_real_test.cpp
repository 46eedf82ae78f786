// An ACSLS library in the running media manager (hvmedmgr_acsls, process 4), its silo served
// by the silo peer hvacslspeer as the library's changer manager and its drive, a disk-file
// drive, by the real hvdevmgr. The tree and the library's allocated volumes are seeded before
// the start; the routine scan starts the silo's manager and the inventory of its report puts
// the allocated volumes in slots. Then, each move cued in the silo file just before the
// operator's order that makes it: a mount answered 289 loses the volume; a mount that works
// puts the volume in the drive; a dismount that reports another volume loses the expected one
// and puts the reported one, unknown to the tree, in a new full slot (barcode state 2) with a
// routine scan "Found a lost piece of media"; a mount answered 288 backs the bay off for 300
// seconds, and the drive search of the library says why. A blank request queued by an
// operator mounts its volume through the silo once and takes itself off the queue. Volumes
// allocated and deallocated from the GUI's screen (the GUI script client): one by label, a range by
// last label leaving the volume in the drive's bay where it is, and nothing left to deallocate. A
// library whose allocated volumes are behind the silo's (volumes come and gone) synchronised from
// the command line: its AllocatedMedia table then lists the silo's volumes, no more and no fewer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../acslsid.h"
#include "../../services/tests/lab/labgui.h"
#include "core/objwrappers.h"
#include "hvtest.h"
#include "medutil.h"
#include "realdrive.h"

namespace {

using namespace std::chrono_literals;

/* acslsLibrary - the library "acs" served by "ACSLS Silo", one bay mapped to the silo's drive
 * 1 with a disk-file drive in the directory, and its allocated volumes */
void acslsLibrary(const std::string& directory, const std::vector<std::string>& allocated) {
    DevMgrDevFdO* fd = realdrive::diskDrive("acs");
    MemFree(&fd->pszService);
    fd->pszService = StrDuplicateIntoPool("ACSLS Silo", MemGetDefaultPoolId());
    fd->lType = 8;
    /* the silo is asked for volumes of unknown place once an hour, not while the test runs;
     * volumes new to the tree count as blank, so that no routine scan mounts them to read
     * their headers between the test's moves */
    fd->oOptions = hvtest::DriveOptions(
        {{"Library", "Check Offline Media", "3600"}, {"Library", "Mark Unknown Media Blank", "TRUE"}});
    TreeNodeO* lib = nullptr;
    MedDevTreeChangerNew(&lib, fd, "acs", MEDMGR_CLASS_TAPE_MEDIA);
    ObjRelease(&fd);
    MedDevTreeBaysGroupNew(lib);
    MedDevTreeSlotsGroupNew(lib);
    TreeNodeO* bay = nullptr;
    MedDevTreeBayNew(&bay, lib, 1, nullptr, MEDMGR_CLASS_BAY);
    MedDevTreeItem(bay)->oDeviceAddress = acslstest::driveId(1);
    DevMgrDevFdO* drive = realdrive::diskDrive(directory);
    drive->lType = 0; /* the null drive: every volume the silo mounts reads as blank */
    MedDevTreeAddDrive(bay, drive, 0);
    ObjRelease(&drive);
    for (const std::string& barcode : allocated)
        MedUtilAllocateMedia(lib, barcode.c_str());
}

class AcslsLibrary : public realdrive::RealDriveTest {
protected:
    void SetUp() override {
        setUpMachine("hvmedmgr_acsls", hvtest::ProgramStanza("ACSLS Silo", "bin/silo.sh"));
        ASSERT_FALSE(HasFatalFailure());
        mkdir(drive().c_str(), 0755);
        hvtest::TempHome& home = machine_->home;
        home.write("silo.cfg", "cells 6\ndrives 1\ndrivetype 5\nvolume VOL001 5 1\nvolume VOL002 5 2\n"
                               "volume VOL003 5 3\nvolume VOL004 5 4\n");
        home.write("bin/silo.sh", "#!/bin/sh\nexec '" + hvtest::BuiltProgram("hvacslspeer") + "' \"$1\" '" +
                                      home.file("silo.cfg") + "' >> '" + home.file("silo.out") + "' 2>&1\n");
        chmod(home.file("bin/silo.sh").c_str(), 0755);
        std::string dir = drive();
        ASSERT_TRUE(hvtest::seed(home_)); /* the GUI's users */
        const std::vector<std::string> allocated = allocated_;
        start([dir, allocated] { acslsLibrary(dir, allocated); });
    }

    /* the library's allocated volumes at the start */
    std::vector<std::string> allocated_ = {"VOL001", "VOL002", "VOL003"};

    std::string drive() const { return home_ + "/acsdrive"; }

    /* order - a cue for the silo's next move (when given), then the operator's order */
    void order(const std::string& line, const std::string& cue = "") {
        if (!cue.empty())
            hvtest::AppendLine(home_ + "/silo.cfg", "cue " + cue);
        RealDriveTest::order(line);
    }

    bool has(const std::string& prefix) const { return stateHas({prefix}); }

    /* waitState - until every prefix is in the state, none of the absent ones, no batch left */
    bool waitState(const std::vector<std::string>& present, const std::vector<std::string>& absent = {},
                   std::chrono::seconds deadline = 90s) {
        return hvtest::WaitFor(
            [&] {
                for (const std::string& p : present)
                    if (!has(p))
                        return false;
                for (const std::string& p : absent)
                    if (has(p))
                        return false;
                return has("batches 0");
            },
            deadline);
    }

    /* what the silo and the media manager said, for a failure's message */
    std::string told() const {
        std::string t = medmgrTrace();
        return stateText() + "--- silo\n" + hvtest::ReadFile(home_ + "/silo.out") + "--- medmgr\n" +
               (t.size() > 12000 ? t.substr(t.size() - 12000) : t);
    }
};

TEST_F(AcslsLibrary, InventoryMountsAndDismountsAsTheSiloAnswers) {
    /* the inventory: the silo's manager started and on line, the allocated volumes in slots,
     * the silo's volume of no allocation not shown */
    ASSERT_TRUE(waitState(
        {"changer acs status 2", "slot VOL001 ", "slot VOL002 ", "slot VOL003 ", "bay 1 ", "pending 0"},
        {"slot VOL004 "}))
        << told();
    EXPECT_EQ(hvtest::DescendantPids(hvtest::BuiltProgram("hvacslspeer")).size(), 1u);
    EXPECT_TRUE(has("drive DRIVE 1: status 8 media -")) << "started, available, empty\n" << told();
    EXPECT_EQ(hvtest::LinesStartingWith(home_ + "/silo.out", "online "),
              std::vector<std::string>{"online 5 elements"})
        << "four volumes in cells and the drive";

    /* 289: the volume is not available, the tree loses it and the library holds it pending */
    order("load VOL002", "289");
    ASSERT_TRUE(waitState({"pending 1", "drive DRIVE 1: status 8 media -"}, {"slot VOL002 "})) << told();
    EXPECT_NE(medmgrTrace().find("media not available, marked lost"), std::string::npos) << told();

    /* a mount that works: the volume in the drive, the bay knows its barcode */
    order("load VOL001");
    ASSERT_TRUE(waitState({"bay 1 barcode VOL001 state 2 "}, {"slot VOL001 "})) << told();

    /* the dismount reports VOL002: the expected VOL001 is lost, VOL002, which the tree did not
     * show, gets a new full slot with barcode state 2, and a routine scan is asked for */
    order("unload", "other VOL002");
    ASSERT_TRUE(waitState(
        {"slot VOL002 state 2 ", "bay 1 barcode - state 4 ", "pending 1", "drive DRIVE 1: status 8 media -"},
        {"slot VOL001 "}))
        << "VOL002 off the pending list, VOL001 on it\n"
        << told();
    std::string t = medmgrTrace();
    EXPECT_NE(t.find("Unexpected media 'VOL002' in"), std::string::npos) << told();
    EXPECT_NE(t.find("Found a lost piece of media"), std::string::npos) << told();

    /* 288: no resources for the drive; the bay is not probed again for 300 seconds, and the
     * drive search of the library says so */
    order("load VOL003", "288");
    /* while the mount's batch runs the drive is locked by it and a search says so: the
     * reason that counts is the one given once the batch is over */
    ASSERT_TRUE(waitState({"diagnosis "}, {"slot VOL003 state 2 lock 6 "})) << told();
    std::vector<std::string> lines = state();
    int probe = -1;
    std::vector<std::string> diagnosis;
    for (const std::string& l : lines) {
        if (l.rfind("bay 1 ", 0) == 0)
            probe = std::stoi(l.substr(l.rfind(' ') + 1));
        if (l.rfind("diagnosis ", 0) == 0)
            diagnosis.push_back(l.substr(10));
    }
    EXPECT_GT(probe, 280) << told();
    EXPECT_LE(probe, 300) << told();
    ASSERT_EQ(diagnosis.size(), 1u) << told();
    EXPECT_NE(diagnosis[0].find(": ACSLS/SN6000 has no available drives"), std::string::npos) << told();
    EXPECT_TRUE(has("slot VOL003 ")) << "a volume that did not move keeps its slot\n" << told();
    /* the silo saw these moves and no others */
    std::vector<std::string> moves;
    for (const std::string& l : hvtest::LinesStartingWith(home_ + "/silo.out", ""))
        if (l.rfind("mount ", 0) == 0 || l.rfind("dismount ", 0) == 0)
            moves.push_back(l);
    EXPECT_EQ(moves, (std::vector<std::string>{
                         "mount VOL002 drive 1 status 289", "mount VOL001 drive 1 status 0",
                         "dismount VOL002 drive 1 status 0", "mount VOL003 drive 1 status 288"}))
        << told();
    EXPECT_TRUE(hvtest::ReadFile(home_ + "/orders.refused").empty())
        << hvtest::ReadFile(home_ + "/orders.refused");
    EXPECT_TRUE(machine_->Shutdown());
}

TEST_F(AcslsLibrary, ABlankRequestMountsItsVolumeOnceAndLeavesTheQueue) {
    ASSERT_TRUE(waitState({"changer acs status 2", "slot VOL001 ", "slot VOL002 ", "bay 1 ", "pending 0"}))
        << told();
    order("blank VOL001");
    /* the batch takes the request off the queue itself once it holds the drive and the media
     * (a request left queued would be served again): the volume is mounted through the silo
     * once, blanked and checked, and nothing is left queued, running or locked */
    ASSERT_TRUE(waitState(
        {"requests 0", "bay 1 barcode VOL001 state 2 lock 0 ", "drive DRIVE 1: status 2 media VOL001"},
        {"slot VOL001 "}))
        << told();
    std::vector<std::string> moves;
    for (const std::string& l : hvtest::LinesStartingWith(home_ + "/silo.out", ""))
        if (l.rfind("mount ", 0) == 0 || l.rfind("dismount ", 0) == 0)
            moves.push_back(l);
    EXPECT_EQ(moves, std::vector<std::string>{"mount VOL001 drive 1 status 0"}) << told();
    EXPECT_TRUE(hvtest::ReadFile(home_ + "/orders.refused").empty())
        << hvtest::ReadFile(home_ + "/orders.refused");
    EXPECT_TRUE(machine_->Shutdown());
}

/* volumes - the allocate or deallocate screen of the library answered with the mode's radio
 * button, the first label and the second text; the replies of the answer */
std::vector<labgui::Reply> volumes(const std::string& home, int32_t action, int32_t mode,
                                   const std::string& first, const std::string& second,
                                   const std::string& run) {
    labgui::Typed t;
    t.answer.pressed = 7;
    t.answer.texts = {{44, first}, {47, second}};
    t.radio = mode;
    labgui::Replies r = labgui::PlayIn(
        home, "admin", hvtest::kAdminPassword,
        {labgui::Tree("tree"), labgui::On("ask", action, "acs"), labgui::Answer("answer", t)}, run);
    EXPECT_EQ(r["ask"].size(), 1u) << labgui::Dump(r);
    return r["answer"];
}

/* seen - what the script client of the run received, and the media manager's trace of the
 * screens' handlers and of the privilege check that gives the tree */
std::string seen(const std::string& home, const std::string& run, const std::string& trace) {
    std::string lines;
    std::string line;
    for (char c : trace) {
        if (c != '\n') {
            line += c;
            continue;
        }
        for (const char* mark : {"llocate Media", "privilege", "auth cookie", "Visible tree",
                                 "MANAGE_DEVICES", "Message not from a channel"})
            if (line.find(mark) != std::string::npos) {
                lines += line + "\n";
                break;
            }
        line.clear();
    }
    return "script client:\n" + hvtest::ReadFile(home + "/gui" + run + ".notes") + "media manager:\n" + lines;
}

TEST_F(AcslsLibrary, VolumesAllocatedAndDeallocatedFromTheGui) {
    ASSERT_TRUE(
        waitState({"changer acs status 2", "slot VOL001 ", "slot VOL002 ", "slot VOL003 ", "pending 0"},
                  {"slot VOL004 "}))
        << told();
    std::vector<labgui::Reply> r = volumes(home_, 105, 48, "VOL004", "", "1");
    ASSERT_EQ(r.size(), 1u) << seen(home_, "1", medmgrTrace());
    EXPECT_EQ(r[0].type, PLUGIN_CLOSE_SCREEN_MSG) << seen(home_, "1", medmgrTrace());
    ASSERT_TRUE(waitState({"slot VOL004 "})) << told();

    order("load VOL002");
    ASSERT_TRUE(waitState({"bay 1 barcode VOL002 state 2 "}, {"slot VOL002 "})) << told();
    r = volumes(home_, 106, 45, "VOL004", "VOL001", "2");
    ASSERT_EQ(r.size(), 1u) << seen(home_, "2", medmgrTrace());
    EXPECT_EQ(r[0].type, PLUGIN_CLOSE_SCREEN_MSG) << seen(home_, "2", medmgrTrace());
    ASSERT_TRUE(
        waitState({"bay 1 barcode VOL002 state 2 "}, {"slot VOL001 ", "slot VOL003 ", "slot VOL004 "}))
        << told();
    EXPECT_NE(medmgrTrace().find("Media VOL002 is in bay"), std::string::npos) << told();

    labgui::Replies none = labgui::PlayIn(home_, "admin", hvtest::kAdminPassword,
                                          {labgui::Tree("tree"), labgui::On("ask", 106, "acs")}, "3");
    ASSERT_EQ(none["ask"].size(), 1u) << labgui::Dump(none);
    EXPECT_EQ(none["ask"][0].Text(), "No Allocated media available") << labgui::Dump(none);
    EXPECT_TRUE(machine_->Shutdown());
}

/* The library's list is behind the silo's: VOL002 and VOL004 came into the silo since, GONE01 left it. */
class AcslsBehindTheSilo : public AcslsLibrary {
protected:
    AcslsBehindTheSilo() { allocated_ = {"VOL001", "VOL003", "GONE01"}; }
};

/* allocatedMedia - the barcodes of the home's AllocatedMedia table, sorted (the machine stopped) */
std::vector<std::string> allocatedMedia(const std::string& home) {
    const std::string out = home + "/allocated.list";
    int pid = hvtest::StartChild([out] {
        if (!ContextInitialize() || PathInitialize() != 1 || MedMgrRegisterKinds() != 1 ||
            MedDatabaseInitialize() != 1)
            return 80;
        auto note = [](void* record, void* file) -> int32_t {
            auto* a = static_cast<MedMgrAllocatedMediaO*>(record);
            hvtest::AppendLine(*static_cast<const std::string*>(file),
                               std::string(a->Barcode, strnlen(a->Barcode, sizeof a->Barcode)));
            return 1;
        };
        std::string file = out;
        int32_t scanned = ScanAllocatedMediaTable(note, &file);
        return MedDatabaseRelease() == 1 && scanned == 1 ? 0 : 81;
    });
    EXPECT_EQ(hvtest::WaitExit(pid, 60s), 0);
    std::vector<std::string> barcodes = hvtest::LinesStartingWith(out, "");
    std::sort(barcodes.begin(), barcodes.end());
    return barcodes;
}

TEST_F(AcslsBehindTheSilo, ASyncFromTheCommandLineLeavesTheSilosVolumesAllocated) {
    ASSERT_TRUE(waitState({"changer acs status 2", "slot VOL001 ", "slot VOL003 "}, {"slot VOL004 "}))
        << told();
    labgui::Step sync{"sync", MEDMGR_CLI_REQUEST_MSG, [](const labgui::Nodes&, void*) -> void* {
                          CliRequestO* r = nullptr;
                          ObjCreate(&r, CliRequestO, CLI_REQUEST_MAGIC, CLI_REQUEST_FORMAT,
                                    MemGetDefaultPoolId());
                          r->request = ObjStringNew("acs");
                          r->specifier = CLI_MEDIA_TARGET_SPECIFIER_DEVICE_CHANGER_ID;
                          r->code = CLI_SYNC_SILO_MEDIA;
                          return r;
                      }};
    labgui::Replies r = labgui::PlayIn(home_, "admin", hvtest::kAdminPassword, {sync}, "1");
    ASSERT_EQ(r["sync"].size(), 1u) << labgui::Dump(r);
    EXPECT_EQ(r["sync"][0].cliSuccess, 1) << labgui::Dump(r);
    EXPECT_EQ(r["sync"][0].cliKind, CLI_SYNC_SILO_MEDIA) << labgui::Dump(r);
    /* the silo was asked for its volumes, and the tree shows every one of them in a slot */
    ASSERT_TRUE(waitState({"slot VOL001 ", "slot VOL002 ", "slot VOL003 ", "slot VOL004 "}, {"slot GONE01 "}))
        << told();
    EXPECT_NE(medmgrTrace().find("Do Syncronize Silo Media Return"), std::string::npos) << told();
    ASSERT_TRUE(machine_->Shutdown());
    EXPECT_EQ(allocatedMedia(home_), (std::vector<std::string>{"VOL001", "VOL002", "VOL003", "VOL004"}));
}

} // namespace
