// The load index step against the real device manager that the process manager starts for a
// disk-file drive: a probe adopted by the machine plays the media manager, labels the medium
// file of the drive (blocks of 4096 bytes), lays segments out after the label as a backup
// leaves them and reads an on-tape index back through hvdevmgr.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "../../../tests/medfixture.h"
#include "auditor/audconnect.h"
#include "core/log.h"
#include "core/procbase.h"
#include "coretest.h"
#include "devmgrclient.h"
#include "diskmedium.h"
#include "hvmachine.h"
#include "logread.h"
#include "medbatch.h"
#include "medbatchdevice.h"
#include "medbatchdrive.h"
#include "medbatchheader.h"
#include "medloadindex.h"
#include "medmgr.h"
#include "plugin/tapefmt.h"
#include "scanmedium.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using hv::ScopedObject;

std::string gHome;

std::string driveDir() {
    return gHome + "/tape0";
}

void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/probe.notes", line);
}

size_t tmpFiles() {
    size_t n = 0;
    std::error_code error; /* none while the directory is away */
    for (auto& entry : fs::directory_iterator(gHome + "/tmp", error))
        n += entry.is_regular_file() ? 1 : 0;
    return n;
}

/* The positions of the media's imported indexes, "-" when none. */
std::string indexes(const UniqueT& mid) {
    std::string positions;
    ListO* copies = nullptr;
    if (MedDbGetMediaBackupIndexes(&copies, &mid) && copies != nullptr)
        for (ListNodeO* n = copies->first; n != nullptr; n = n->next)
            positions += (positions.empty() ? "" : " ") +
                         std::to_string(static_cast<MedMgrBackupIndexO*>(n->item)->Position);
    ObjRelease(&copies);
    return positions.empty() ? "-" : positions;
}

/* media - the medium of tape0, labelled and verified */
TreeNodeO* media(TreeNodeO* drive, const UniqueT& mid) {
    ScopedObject<ObjBooleanO> on;
    ObjCreate(on.out(), ObjBooleanO, OBJ_BOOLEAN_MAGIC, OBJ_BOOLEAN_FORMAT, MemGetDefaultPoolId());
    on.p->value = 1;
    std::string started = scanmedium::run([&](MedBatchO* b) {
        MedBatchAddDriverStartup(b, drive, on.p);
        MedBatchAddDriverConfirmation(b, drive, on.p);
        MedBatchAddMediaCheck(b, drive, on.p);
    });
    TreeNodeO* found = nullptr;
    if (started != "done" || !MedDevTreeMediaNode(&found, drive, MEDMGR_KIND_MEDIA)) {
        note("start " + started);
        return nullptr;
    }
    ScopedObject<MedMgrLabelO> label;
    label.p = scanmedium::label("Indexed", mid);
    std::string labelled = scanmedium::run([&](MedBatchO* b) {
        MedBatchAddOpenDevice(b, drive, nullptr);
        MedBatchAddLoadMedia(b, drive, found, 0);
        MedBatchWriteMediaHeader(b, found, drive, label.p);
        MedBatchAddPositionMedia(b, drive, 0);
        MedBatchAddVerifyMediaHeader(b, found, drive);
    });
    if (labelled != "done")
        note("label " + labelled);
    return labelled == "done" ? found : nullptr;
}

int probe() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Load index probe", PROC_TAG_END))
        return 90;
    DevMgrRegisterKinds(); /* the disk-file driver's, for the segments this probe writes */
    if (MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
        return 91;
    MedMgrReadConfig();
    LogSetAddress(MsgLocalAddress());
    AudConnect(SysLocalMachineName());
    const char* here = MsgGetMachineName(MsgLocalAddress());
    TreeNodeO* lib = scanmedium::library(here);
    /* blocks of 4096 bytes, the smallest a disk medium takes */
    TreeNodeO* drive = scanmedium::addDrive(lib, 1, driveDir().c_str(), "Device Manager", here,
                                            medtest::Options({{"Device", "Block Size", "4096"}}), 6);
    UniqueT mid = medtest::newId();
    TreeNodeO* tape = media(drive, mid);
    if (tape == nullptr)
        return 92;
    /* load - the index of the segment read in blocks of the size; outcome, imports, files left */
    auto load = [&](const std::string& key, int32_t segment, int32_t block) {
        size_t before = tmpFiles();
        std::string outcome = scanmedium::run([&](MedBatchO* b) {
            MedBatchLoadIndexFromMediaInDrive(b, tape, drive, block, segment, TAPE_FORMAT_CPIO, 0);
        });
        note(key + ": " + outcome + " indexes " + indexes(mid) + " files " +
             std::to_string(tmpFiles() - before));
    };

    /* Blocks of a disk medium are 4096 bytes at least: the index's saveset header always lies
     * in its first block, a header cut short is read as a padded block, and the record after
     * the saveset, made long by the backup's job name, runs over two blocks. */
    std::string index =
        scanmedium::indexSegment(mid, 1, std::string(3000, 'i'), 4096, std::string(6000, 'n'));
    std::string large = scanmedium::indexSegment(mid, 3, std::string(100000, 'j'), 4096);
    std::string fifth = scanmedium::indexSegment(mid, 4, std::string(500, 'k'), 4096);
    int32_t written = diskmedium::writeSegments(
        driveDir(), {std::string(5000, 'd'), index, index.substr(0, 100), large, fifth});
    if (written != DEV_SUCCESS) {
        note("segments written " + std::to_string(written));
        return 93;
    }
    load("record over two blocks", 2, 4096);
    load("header cut short", 3, 4096);
    load("no index", 1, 4096);

    /* The index file cannot be written past 16 KiB. */
    signal(SIGXFSZ, SIG_IGN);
    rlimit was{};
    getrlimit(RLIMIT_FSIZE, &was);
    rlimit small = was;
    small.rlim_cur = 16384;
    setrlimit(RLIMIT_FSIZE, &small);
    load("write fails", 4, 4096);
    setrlimit(RLIMIT_FSIZE, &was);

    /* No temporary file can be made: the directory is a file. */
    fs::rename(gHome + "/tmp", gHome + "/tmp.away");
    hvtest::WriteFile(gHome + "/tmp", "");
    load("no temporary file", 4, 4096);
    fs::remove(gHome + "/tmp");
    fs::rename(gHome + "/tmp.away", gHome + "/tmp");

    /* The whole batch: the media is in the drive already; locks are given back at its end. */
    MedBatchLoadIndex(tape, drive, nullptr, 5, 4096, TAPE_FORMAT_CPIO, 0);
    bool ended = batchtest::pump([] { return MedBatchList()->first == nullptr; }, 60s);
    note("batch: " + std::string(ended ? "ended" : "running") + " indexes " + indexes(mid) + " locks " +
         std::to_string(MedDevTreeItem(drive)->lLock) + " " + std::to_string(MedDevTreeItem(tape)->lLock));
    return 0;
}

TEST(LoadIndex, ReadsTheOnTapeIndexOfASegmentBack) {
    hvtest::MachineOptions options;
    options.programs = hvtest::LogDaemonPrograms() + hvtest::DevMgrProgramStanza();
    options.procmgr = hvtest::LogDaemonStartOfDay(1);
    hvtest::Machine machine(options);
    hvtest::PrepareLogDaemonHome(machine.home.path());
    mkdir(machine.home.file("db").c_str(), 0700);
    mkdir(machine.home.file("tmp").c_str(), 0700);
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    gHome = machine.home.path();
    ASSERT_TRUE(diskmedium::newMedium(driveDir()));

    int pid = hvtest::StartChild([] { return probe(); });
    EXPECT_EQ(hvtest::WaitExit(pid, 120s), 0);
    std::vector<std::string> notes = hvtest::LinesStartingWith(gHome + "/probe.notes", "");
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "record over two blocks: done indexes 2 files 0",
                         "header cut short: aborted indexes 2 files 0",
                         "no index: aborted indexes 2 files 0",
                         "write fails: aborted indexes 2 files 0",
                         "no temporary file: aborted indexes 2 files 0",
                         "batch: ended indexes 2 5 locks 0 0",
                     }));

    auto logged = [&](int32_t id) {
        size_t n = 0;
        for (const hvtest::LoggedRecord& r : hvtest::ReadSentRecords(gHome))
            n += r.logId == id ? 1 : 0;
        return n;
    };
    /* the loads after the first finished one keep logging: their records are waited for too */
    EXPECT_TRUE(hvtest::WaitFor([&] { return logged(100280) >= 1; }, 30s)) << "Finished loading index";
    hvtest::WaitFor(
        [&] {
            return logged(100272) >= 6 && logged(100284) >= 1 && logged(100676) >= 2 && logged(100279) >= 1 &&
                   logged(100674) >= 1;
        },
        30s);
    EXPECT_EQ(logged(100272), 6u) << "Starting to load index";
    EXPECT_EQ(logged(100284), 1u) << "Load index from";
    EXPECT_EQ(logged(100676), 2u) << "Failed to find index: the header cut short, and no index";
    EXPECT_EQ(logged(100279), 1u) << "Error writing index to file";
    EXPECT_EQ(logged(100674), 1u) << "error creating temporary file";
    EXPECT_TRUE(machine.Shutdown());
}

} // namespace
