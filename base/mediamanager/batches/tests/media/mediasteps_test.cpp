// The header, device and scan steps of batches against the real device manager that the
// process manager starts for a task of interface 25. A probe adopted by the machine plays the
// media manager: it builds a library of three bays, runs batches made from the step builders
// and notes each outcome; the medium of the disk-file drive is a file made with truncate in
// its directory, whose media label the test reads back with od and python3 struct.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../../../tests/medfixture.h"
#include "auditor/audconnect.h"
#include "core/log.h"
#include "core/msgsend.h"
#include "core/objserial.h"
#include "core/procbase.h"
#include "coretest.h"
#include "devmgrclient.h"
#include "diskmedium.h"
#include "hv/bytes.h"
#include "hvmachine.h"
#include "logread.h"
#include "medbatch.h"
#include "medbatchdevice.h"
#include "medbatchdrive.h"
#include "medbatchheader.h"
#include "medheader.h"
#include "medmgr.h"
#include "medscan.h"
#include "plugin/ontapeindex.h"
#include "plugin/tapefmt.h"
#include "scanmedium.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using hv::ScopedObject;
using scanmedium::label;
using scanmedium::run;

// The block size in which the probe builds its index segments and scans. It has to agree with the
// medium's own: tape0 is added without options, and the label read back at the end of the test
// records 32768.
constexpr int32_t kBlock = 32768;
// Set by the test once the machine is up and before the child starts, since the paths below and
// Probe's notes file are built from it in the child.
std::string gHome;

// The caller owns the returned object; the probe keeps its two in ScopedObject for its whole run,
// as many batches share them.
ObjBooleanO* flag(bool value) {
    ObjBooleanO* f = nullptr;
    ObjCreate(&f, ObjBooleanO, OBJ_BOOLEAN_MAGIC, OBJ_BOOLEAN_FORMAT, MemGetDefaultPoolId());
    f->value = value;
    return f;
}

// This path is both the device name given to tape0 and the directory in which diskmedium makes and
// writes the medium, so the device manager and the probe work on the same file.
std::string driveDir() {
    return gHome + "/tape0";
}

// The name must stay the one that diskmedium::newMedium creates.
std::string medium() {
    return driveDir() + "/VOL001";
}

/* count - the requests of a type the drive's device manager has taken */
int count(const std::string& type) {
    // The count comes from the trace text of the other process and covers everything since it
    // began, so a caller interested in one batch takes the difference of two counts.
    std::string traced = hvtest::TraceTextIn(gHome, "hvdevmgr");
    std::string line = "Process message '" + type + "'";
    int n = 0;
    for (size_t at = traced.find(line); at != std::string::npos; at = traced.find(line, at + 1))
        ++n;
    return n;
}

/* verify - the header read from the start of the media and verified */
void verify(MedBatchO* batch, TreeNodeO* media, TreeNodeO* drive) {
    MedBatchAddPositionMedia(batch, drive, 0);
    MedBatchAddVerifyMediaHeader(batch, media, drive);
}

/* reload - the device closed, opened and loaded again and the header read: the medium file
 * is looked at afresh */
void reload(TreeNodeO* media, TreeNodeO* drive) {
    // The outcome is dropped here: a reload that fails shows up only in the next step that is
    // noted.
    scanmedium::run([&](MedBatchO* b) {
        MedBatchAddCloseDevice(b, drive, nullptr, nullptr);
        MedBatchAddOpenDevice(b, drive, nullptr);
        MedBatchAddLoadMedia(b, drive, media, 0);
        MedBatchAddPositionMedia(b, drive, 0);
        MedBatchAddReadMediaHeader(b, media, drive);
    });
}

// Notes go through a file because the probe runs in a child process; the test reads the lines
// after the child has exited.
struct Probe {
    std::string notes = gHome + "/probe.notes";
    void out(const std::string& line) const { hvtest::AppendLine(notes, line); }
};

MedMgrItemO* itemOf(TreeNodeO* node) {
    return MedDevTreeItem(node);
}

// Null when the database has no record of the media. Callers put the result in a ScopedObject,
// which releases it.
MedMgrMediaO* record(TreeNodeO* media) {
    MedMgrMediaO* r = nullptr;
    return MedDbFindMedia(&r, &itemOf(media)->uMediaId) ? r : nullptr;
}

// Joins two sources: status and name come from the item in the device tree, the rest from the
// database record. Without a record the text ends after the name, as in "status 3 name BLANK" for
// blank media.
std::string describe(TreeNodeO* media) {
    ScopedObject<MedMgrMediaO> r;
    r.p = record(media);
    MedMgrItemO* m = itemOf(media);
    std::string s = "status " + std::to_string(m->lMediaStatus) + " name " + MedUtilGetItemName(m);
    // Missing statistics are noted as inits -1, which keeps them apart from a real count.
    if (r.p != nullptr)
        s += " left " + std::to_string(r.p->SpaceLeft) + " used " + std::to_string(r.p->SpaceUsed) +
             " count " + std::to_string(r.p->SegmentCount) + " inits " +
             std::to_string(r.p->Statistics != nullptr ? r.p->Statistics->timesInitialised : -1) + " reuse " +
             std::to_string(r.p->Reuse) + " unavailable " + std::to_string(r.p->Unavailable);
    return s;
}

// Searches the trace recorded in the probe's own process, unlike count, which reads the device
// manager's. It looks at everything recorded so far, so the text searched for must not occur in an
// earlier step.
bool traced(const std::string& part) {
    for (const std::string& line : hvtest::TracedLines())
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// Returns 0 once all steps have run, whatever their outcomes; those are judged by the test from
// the notes. The codes from 90 up mark a set-up stage without which the later steps would mean
// nothing.
int probe() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Media step probe", PROC_TAG_END))
        return 90;
    DevMgrRegisterKinds(); /* the disk-file driver's, for the segments this probe writes */
    if (MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
        return 91;
    MedMgrReadConfig();
    LogSetAddress(MsgLocalAddress());
    AudConnect(SysLocalMachineName());
    // Level and recording are set before the first batch, since traced can find only events that
    // were raised while recording.
    TraceSetLevelInternal(TRACE_NORMAL);
    hvtest::StartRecordingTrace();
    Probe p;
    // The flag handed to the start-up steps also decides about logging: tape1 gets the false one,
    // and the test then expects no record of its failed start.
    ScopedObject<ObjBooleanO> on, off;
    on.p = flag(true);
    off.p = flag(false);

    const char* here = MsgGetMachineName(MsgLocalAddress());
    TreeNodeO* lib = scanmedium::library(here);
    TreeNodeO* tape0 = scanmedium::addDrive(lib, 1, driveDir().c_str(), "Device Manager", here, nullptr, 6);
    // The service does not exist, so the start of this drive has to fail.
    TreeNodeO* tape1 = scanmedium::addDrive(lib, 2, "tape1", "No Such Service", here, nullptr, 6);
    TreeNodeO* bay0 = tape0->parent;

    /* say - runs the batch, then notes "KEY: OUTCOME STATE" with the state after it */
    using Steps = std::function<void(MedBatchO*)>;
    // The state function is called after the batch has finished, also when it aborted, so it sees
    // what the steps left behind. The key and its colon are what the test looks a line up by, as
    // in "start tape0: done version 6".
    auto say = [&](const std::string& key, const Steps& steps,
                   const std::function<std::string()>& state = {}) {
        std::string outcome = run(steps);
        p.out(key + ": " + outcome + (state ? " " + state() : ""));
    };

    /* start-up and confirmation by the real process manager */
    say(
        "start tape0",
        [&](MedBatchO* b) {
            MedBatchAddDriverStartup(b, tape0, on.p);
            MedBatchAddDriverConfirmation(b, tape0, on.p);
        },
        [&] { return "version " + std::to_string(itemOf(tape0)->lVersion); });
    say(
        "start tape1",
        [&](MedBatchO* b) {
            MedBatchAddDriverStartup(b, tape1, off.p);
            MedBatchAddDriverConfirmation(b, tape1, off.p);
        },
        [&] { return "clean " + std::to_string(itemOf(tape1)->bCleanRequested); });
    {
        /* an NDMP master served here: its drives take the master's address */
        TreeNodeO* bay = nullptr;
        MedDevTreeBayNew(&bay, lib, 3, nullptr, MEDMGR_CLASS_BAY);
        DevMgrDevFdO* fd = medtest::DevFd("filer1", here, "Device Manager", 1,
                                          medtest::Options({{"NDMP", "Name", "filer1"}}));
        MedDevTreeAddDrive(bay, fd, 0);
        ObjRelease(&fd);
        // The drive just added is the bay's last child; it is taken from the tree because the
        // local reference to its description has been released.
        TreeNodeO* master = bay->lastChild;
        say(
            "ndmp master",
            [&](MedBatchO* b) {
                MedBatchAddDriverStartup(b, master, on.p);
                MedBatchAddDriverConfirmation(b, master, on.p);
            },
            [&] {
                return "drive has address " + std::to_string(itemOf(master->lastChild)->oAddress != nullptr);
            });
    }

    /* media checks of a FORCED ONLINE bay: empty, then holding media */
    itemOf(bay0)->lStatus = MEDMGR_STATUS_FORCED_ONLINE;
    say(
        "check empty", [&](MedBatchO* b) { MedBatchAddMediaCheck(b, tape0, on.p); },
        [&] { return "bay " + std::to_string(itemOf(bay0)->lStatus); });
    // Made only now, because the check before it needs a drive directory with no medium file in
    // it.
    if (!diskmedium::newMedium(driveDir(), "1G"))
        return 93;
    itemOf(bay0)->lStatus = MEDMGR_STATUS_FORCED_ONLINE;
    // Takes away any request left from earlier steps, so the reason noted below belongs to this
    // check.
    MedMgrTakeRoutineScanRequest(nullptr, 0);
    TreeNodeO* media = nullptr;
    say(
        "check media", [&](MedBatchO* b) { MedBatchAddMediaCheck(b, tape0, on.p); },
        [&] {
            // Starts empty, so that without a request the note ends in "scan " and does not match
            // the expected line.
            char reason[64] = "";
            MedMgrTakeRoutineScanRequest(reason, int32_t(sizeof reason));
            // Sets the outer variable that the remaining steps use: the media node is looked up
            // after the check has run.
            MedDevTreeMediaNode(&media, tape0, MEDMGR_KIND_MEDIA);
            return "bay " + std::to_string(itemOf(bay0)->lStatus) + " unload " +
                   std::to_string(MedBatchGetBayFlag(bay0, 0xF000)) + " media " +
                   std::to_string(media != nullptr ? itemOf(media)->lMediaStatus : -1) + " scan " + reason;
        });
    if (media == nullptr)
        return 92;
    // The medium stays open and loaded from here on; the following batches rely on it until reload
    // does the same afresh.
    run([&](MedBatchO* b) {
        MedBatchAddOpenDevice(b, tape0, nullptr);
        MedBatchAddLoadMedia(b, tape0, media, 0);
    });
    auto state = [&] { return describe(media); };

    /* blank media, then labelled twice */
    say(
        "read blank", [&](MedBatchO* b) { MedBatchAddReadMediaHeader(b, media, tape0); }, state);
    UniqueT first = medtest::newId(), second = medtest::newId();
    ScopedObject<MedMgrLabelO> l1;
    // Longer than the 128-byte field of the label on purpose: 200 characters are cut to 127 and a
    // terminating zero, and the test expects 127 both in the item's name and on the medium.
    l1.p = label(std::string(200, 'A'), first);
    say(
        "label", [&](MedBatchO* b) { MedBatchWriteMediaHeader(b, media, tape0, l1.p); }, state);
    /* the media label, the block at 2B */
    hvtest::RunProgram("/bin/dd",
                       {"if=" + medium(), "of=" + gHome + "/label1.bin", "bs=32768", "skip=2", "count=1"});
    // Eight letters are enough, as the search is for a part of the line and the name in the event
    // is longer.
    p.out("event without barcode: " +
          std::to_string(traced("Media item without barcode, labelled 'AAAAAAAA")));
    ScopedObject<MedMgrMediaO> kept;
    // The first label's statistics are passed on to the second label, so the count of
    // initialisations goes from 1 to 2 instead of starting again.
    kept.p = record(media);
    ScopedObject<MedMgrLabelO> l2;
    l2.p = label("Second", second, kept.p != nullptr ? kept.p->Statistics : nullptr);
    say(
        "relabel", [&](MedBatchO* b) { MedBatchWriteMediaHeader(b, media, tape0, l2.p); },
        [&] { return describe(media) + " old record " + std::to_string(MedDbFindMedia(nullptr, &first)); });
    say(
        "read labelled",
        [&](MedBatchO* b) {
            MedBatchAddPositionMedia(b, tape0, 0);
            MedBatchAddReadMediaHeader(b, media, tape0);
        },
        state);
    // Reading the header has left the media unavailable 1; it is verifying it that brings this to
    // 0, which is why the two steps are noted separately.
    say(
        "verify", [&](MedBatchO* b) { verify(b, media, tape0); }, state);

    /* a read-only medium file is write-protected media, not written */
    chmod(medium().c_str(), 0444);
    // The changed mode takes effect for the device manager only when it opens the file again, so
    // each chmod is followed by a reload.
    reload(media, tape0);
    ScopedObject<MedMgrLabelO> l3;
    // This id is used for two labels that must not succeed, here and in the last step, so the
    // final lookup of its record has to give 0.
    UniqueT third = medtest::newId();
    l3.p = label("Third", third);
    // Taken before the batch: a difference of 0 shows that the step stopped before sending a write
    // request, not that the drive turned one down.
    int writes = count("DEVMGR_WRITE_HEADER_MSG");
    say(
        "write protected", [&](MedBatchO* b) { MedBatchWriteMediaHeader(b, media, tape0, l3.p); },
        [&] { return "writes sent " + std::to_string(count("DEVMGR_WRITE_HEADER_MSG") - writes); });
    chmod(medium().c_str(), 0644);
    reload(media, tape0);

    /* a scan of two backups, each followed by the segment of its index */
    UniqueT scanned = medtest::newId();
    ScopedObject<MedMgrLabelO> l4;
    l4.p = label("Scanned", scanned);
    // Noted only on failure, and then the probe ends: the segments that follow need a good label
    // in front of them.
    std::string relabelled = run([&](MedBatchO* b) {
        MedBatchAddPositionMedia(b, tape0, 0);
        MedBatchWriteMediaHeader(b, media, tape0, l4.p);
        verify(b, media, tape0);
    });
    if (relabelled != "done") {
        p.out("label Scanned: " + relabelled + " " + describe(media));
        return 95;
    }
    // The segments become 1 to 4, so the indexes lie at 2 and 4, each naming the data segment
    // before it (1 and 3) and carrying the id of the label. In blocks of 32768, 70000 bytes take
    // three: two full ones and 4464 bytes padded with zeros.
    if (diskmedium::writeSegments(
            driveDir(),
            {std::string(70000, 'd'), scanmedium::indexSegment(scanned, 1, std::string(50000, 'i'), kBlock),
             std::string(40000, 'e'), scanmedium::indexSegment(scanned, 3, "second index", kBlock)}) !=
        DEV_SUCCESS)
        return 94;
    {
        ScopedObject<MedMgrMediaO> r;
        r.p = record(media);
        // Set so that there is something for the scan to clear; the test expects reuse 0
        // afterwards and one log record of the change.
        r.p->Reuse = 1;
        MedUtilUpdateMediaData(itemOf(media), r.p);
    }
    auto scan = [&](MedBatchO* b) { MedBatchAddScanMedia(b, media, tape0, kBlock, 1, TAPE_FORMAT_CPIO); };
    say("scan two backups", scan, [&] {
        // The positions are noted in the order of the list, and the test expects "indexes 2 4".
        // When the lookup fails the bare word remains.
        std::string positions = "indexes";
        ListO* copies = nullptr;
        if (MedDbGetMediaBackupIndexes(&copies, &scanned))
            for (ListNodeO* n = copies->first; n != nullptr; n = n->next)
                positions += " " + std::to_string(static_cast<MedMgrBackupIndexO*>(n->item)->Position);
        ObjRelease(&copies);
        return positions + " " + describe(media);
    });

    /* a blank media: nothing after a new label */
    ScopedObject<MedMgrLabelO> l5;
    // No statistics are given here, yet the test expects inits 4: the labels of A's, Second,
    // Scanned and Blank were written, and the refused Third does not count.
    l5.p = label("Blank", medtest::newId());
    run([&](MedBatchO* b) { MedBatchWriteMediaHeader(b, media, tape0, l5.p); });
    run([&](MedBatchO* b) { verify(b, media, tape0); });
    say("scan blank", scan, state);

    /* last, as it takes the medium away: a write that fails (a medium too small for a label)
     * marks the media bad */
    fs::remove(medium());
    diskmedium::newMedium(driveDir(), "64K");
    // Without this the device manager could go on using the removed file that it still has open.
    reload(media, tape0);
    say(
        "write fails", [&](MedBatchO* b) { MedBatchWriteMediaHeader(b, media, tape0, l3.p); },
        [&] {
            return "status " + std::to_string(itemOf(media)->lMediaStatus) + " record " +
                   std::to_string(MedDbFindMedia(nullptr, &third)) + " bad event " +
                   std::to_string(traced("Raise event 'Media Marked Bad'"));
        });
    return 0;
}

// The exit status is not looked at: a command that fails gives other output, and the comparison
// with the expected lines fails.
std::vector<std::string> shell(const std::string& command) {
    hvtest::RunResult r = hvtest::RunProgram("/bin/sh", {"-c", command});
    std::vector<std::string> lines;
    std::string line;
    for (char c : r.out) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Keeps a last line without a newline, which is what the dd of the 27 header bytes gives.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// The test process sets up the machine, lets the probe run in a child adopted by it, and then
// judges three things: the probe's notes, the bytes of the first label and the records sent to the
// log.
TEST(MediaSteps, AgainstTheDeviceManagerOfADiskFileDrive) {
    hvtest::MachineOptions options;
    options.programs = hvtest::LogDaemonPrograms() + hvtest::DevMgrProgramStanza();
    options.procmgr = hvtest::LogDaemonStartOfDay(1);
    hvtest::Machine machine(options);
    hvtest::PrepareLogDaemonHome(machine.home.path());
    mkdir(machine.home.file("db").c_str(), 0700);
    mkdir(machine.home.file("tmp").c_str(), 0700);
    machine.home.write("config/mediamgr.cfg", "[Drives]\nCheck Serial Numbers=TRUE\n");
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    gHome = machine.home.path();
    // Only the directory is made here; a medium file in it would spoil the check of an empty
    // drive.
    mkdir(driveDir().c_str(), 0755);

    int pid = hvtest::StartChild([] { return probe(); });
    EXPECT_EQ(hvtest::WaitExit(pid, 240s), 0) << hvtest::ReadFile(gHome + "/probe.notes");
    std::vector<std::string> notes = hvtest::LinesStartingWith(gHome + "/probe.notes", "");
    // The prefix includes the colon, so "label:" does not pick up a "label Scanned:" line. A step
    // that was never noted yields "(none)", which then shows in the failed comparison.
    auto noted = [&](const std::string& prefix) {
        for (const std::string& n : notes)
            if (n.rfind(prefix, 0) == 0)
                return n;
        return std::string("(none)");
    };
    /* the space left of the labelled medium, as its device manager reports it */
    std::string labelled = noted("label:");
    size_t at = labelled.find(" left ");
    // The number starts 6 characters after the match, the length of " left ", and runs to the next
    // space. It is taken from the first label and expected again for the later empty ones, instead
    // of being fixed here. A "?" converts to 0 and fails the check below.
    const std::string blankLeft =
        at != std::string::npos ? labelled.substr(at + 6, labelled.find(' ', at + 6) - at - 6) : "?";
    EXPECT_GT(std::atoll(blankLeft.c_str()), 0) << labelled;
    // The upper bound is the medium's size of 1G: the label must have taken some of it.
    EXPECT_LT(std::atoll(blankLeft.c_str()), int64_t(1) << 30) << labelled;
    struct Expect {
        const char* key;
        std::string line;
    } expected[] = {
        {"start tape0:", "start tape0: done version 6"},
        {"start tape1:", "start tape1: aborted clean 1"},
        {"ndmp master:", "ndmp master: done drive has address 1"},
        {"check empty:", "check empty: done bay 8"},
        {"check media:", "check media: done bay 12 unload 4096 media 1 scan Unknown media"},
        {"read blank:", "read blank: done status 3 name BLANK"},
        {"label:", "label: done status 2 name " + std::string(127, 'A') + " left " + blankLeft +
                       " used 0 count 1 inits 1 reuse 0 unavailable 1"},
        {"event without barcode:", "event without barcode: 1"},
        {"relabel:", "relabel: done status 2 name Second left " + blankLeft +
                         " used 0 count 1 inits 2 reuse 0 unavailable 1 old record 0"},
        {"read labelled:", "read labelled: done status 2 name Second left " + blankLeft +
                               " used 0 count 1 inits 2 reuse 0 unavailable 1"},
        {"verify:", "verify: done status 2 name Second left " + blankLeft +
                        " used 0 count 1 inits 2 reuse 0 unavailable 0"},
        {"write protected:", "write protected: aborted writes sent 0"},
        {"write fails:", "write fails: aborted status 4 record 0 bad event 1"},
    };
    for (const Expect& e : expected)
        EXPECT_EQ(noted(e.key), e.line);
    // Only the beginning is compared, because the space left and used after the scan are not known
    // beforehand.
    EXPECT_EQ(noted("scan two backups:").rfind("scan two backups: done indexes 2 4 status 2 name Scanned", 0),
              0u)
        << noted("scan two backups:");
    // Four segments follow the label, so the next is 5. The spaces around the text keep a count
    // such as 50 from matching.
    EXPECT_NE(noted("scan two backups:").find(" count 5 "), std::string::npos) << "the next segment to write";
    EXPECT_NE(noted("scan two backups:").find(" reuse 0 "), std::string::npos) << "a scan clears Reuse";
    EXPECT_EQ(noted("scan blank:"), "scan blank: done status 2 name Blank left " + blankLeft +
                                        " used 0 count 1 inits 4 reuse 0 unavailable 0")
        << "the statistics of the media's earlier labels are kept";
    /* the first label as the drive wrote it, judged by standard tools */
    std::string label0 = gHome + "/label1.bin";
    // The file is a copy made before relabelling, so it still holds the first label. The eight
    // bytes are two little-endian words: 0xc93513b2 and 0x8000, which is 32768, the block size.
    EXPECT_EQ(shell("od -An -tx1 -j75 -N8 " + label0), std::vector<std::string>{" b2 13 35 c9 00 80 00 00"});
    EXPECT_EQ(shell("dd if=" + label0 + " bs=1 skip=30 count=27 2>/dev/null"),
              std::vector<std::string>{"-**#( Halvoren Header )#**-"});
    // The two words at 75 take 8 bytes, so the first string starts at 83 and the second at 211,
    // each 128 bytes filled up with zeros. The four backslashes are halved by C++ and again by the
    // shell's double quotes, which leaves Python a zero byte to strip.
    EXPECT_EQ(shell("python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(); "
                    "m,b=struct.unpack_from('<Ii',d,75); l,g=struct.unpack_from('128s128s',d,83); "
                    "print(hex(m),b,l.rstrip(b'\\\\0').decode(),g.rstrip(b'\\\\0').decode())\" " +
                    label0),
              std::vector<std::string>{"0xc93513b2 32768 " + std::string(127, 'A') + " Weekly"});

    /* the log */
    auto logged = [&](int32_t id) {
        // The records are read anew at each call, so the waits below can poll this count.
        size_t n = 0;
        for (const hvtest::LoggedRecord& r : hvtest::ReadSentRecords(gHome))
            n += r.logId == id ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(hvtest::WaitFor([&] { return logged(100257) >= 3; }, 30s)) << "Wrote header successfully";
    // The result is ignored, since the checks below name the record that is missing. Waiting first
    // also gives a stray record of the failed start time to arrive before its count is expected to
    // be 0.
    hvtest::WaitFor([&] { return logged(100178) >= 1 && logged(100253) >= 1 && logged(100563) >= 1; }, 30s);
    EXPECT_GE(logged(100178), 1u) << "version 6 acknowledged";
    EXPECT_EQ(logged(100177), 0u) << "a failed start with the log flag FALSE logs nothing";
    EXPECT_EQ(logged(100253), 1u) << "write protected";
    EXPECT_EQ(logged(100563), 1u) << "the scan cleared Reuse";
    EXPECT_TRUE(machine.Shutdown());
}

} // namespace
