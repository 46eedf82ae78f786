/*
 * NAME
 *      e2emachine - a one-machine server running the whole backup road, for the end-to-end
 *      tests
 *
 * SYNOPSIS
 *      e2etest::Server server;                       configured home, a blank medium
 *      server.Start();                               the start of day
 *      hvtest::RunResult r = server.Drive({"backup", "Nightly", dir});
 *
 * DESCRIPTION
 *      The start of day brings up the built auditor, log daemon, media manager (process 4)
 *      and schedule manager (process 5); the job manager, the device manager and our data
 *      plug-in ("Data Plugin") are started by the process manager when they are asked for.
 *      Before the start the media database gets one standalone disk-file drive, the
 *      directory <home>/drive holding a blank medium file of the size given, so that the
 *      media manager's routine scan starts its device manager and finds it; or, as a new
 *      server's defaults make it, a disk-file library of three slots with blank media and its
 *      drive at <home>/drive, written by the backup driver. hookplugs.cfg
 *      (0600) lets local submissions of "Data Plugin" jobs act as the administrator, which a
 *      fresh auditor keeps without a password.
 *
 *      Drive runs the backup driver (hvbackupdriver) on the machine. The seeding of the
 *      drive runs in a child of the test program started with HVTEST_E2E_DRIVE set: the
 *      test's role hook calls SeedDriveRole first thing.
 */
#ifndef HV_TESTS_E2E_E2EMACHINE_H
#define HV_TESTS_E2E_E2EMACHINE_H

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/list.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tree.h"
#include "../../base/devicemanager/drivers/tests/diskwalk.h"
#include "backupqueries.h"
#include "storedbackups.h"
#include "database.h"
#include "dbcheck.h"
#include "plugin/backindxmap.h"
#include "devtree.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "statsmgrlab.h"
#include "medconfig.h"
#include "medmgr.h"
#include "plugin/plgpath.h"
#include "messages/msgdevmgr.h"

namespace e2etest {

/* Lines - the lines of a text (what the backup driver printed), a last one without its
 * newline included */
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(text.substr(at, nl - at));
    if (at < text.size())
        out.push_back(text.substr(at));
    return out;
}

/* Pattern - bytes that differ along a file, so that a shifted or cut copy never compares
 * equal; none of them is zero, so that no block of it can be taken for a hole */
inline std::string Pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24 | 1);
    }
    return bytes;
}

/* Children - processes a test started, stopped by pid however the test ends */
struct Children {
    std::vector<int> pids;
    ~Children() {
        for (int pid : pids)
            if (pid > 0)
                hvtest::WaitExit(pid, std::chrono::seconds(0));
    }
};

/* WithPrefix - the lines that begin with the prefix, in their order */
inline std::vector<std::string> WithPrefix(const std::vector<std::string>& all, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : all)
        if (l.compare(0, prefix.size(), prefix) == 0)
            out.push_back(l);
    return out;
}
inline std::vector<std::string> WithPrefix(const std::string& text, const std::string& prefix) {
    return WithPrefix(Lines(text), prefix);
}

/* HeldFile - a file of a tree under a write lease of the test: a plug-in that opens it waits
 * there, mid-backup with its data on the way, until Release (or until the kernel breaks the
 * lease after its lease-break-time). The lease's break is told by SIGIO, which is ignored
 * while the file is held. The file is removed with the object. */
class HeldFile {
public:
    explicit HeldFile(const std::string& path) : path_(path) {
        hvtest::WriteFile(path_, "held by the test\n");
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGIO, &ignore, &before_);
        fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ >= 0 && fcntl(fd_, F_SETLEASE, F_WRLCK) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() {
        Release();
        sigaction(SIGIO, &before_, nullptr);
        unlink(path_.c_str());
    }
    /* Held - whether the lease was taken */
    bool Held() const { return fd_ >= 0; }
    /* Waited - whether a plug-in waits in its open of the file: the lease is being broken, and
     * the kernel then reports the type it is to be broken to instead of the write lease */
    bool Waited() const { return fd_ >= 0 && fcntl(fd_, F_GETLEASE) != F_WRLCK; }
    /* Release - a plug-in waiting in its open goes on */
    void Release() {
        if (fd_ < 0)
            return;
        fcntl(fd_, F_SETLEASE, F_UNLCK);
        close(fd_);
        fd_ = -1;
    }

private:
    std::string path_;
    int fd_ = -1;
    struct sigaction before_ {};
};

/* WriteNoise - a file of the size, of bytes that do not compress (the same for the same
 * seed), written a MiB at a time; false when it could not be written whole */
inline bool WriteNoise(const std::string& path, int64_t size, uint64_t seed) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    std::vector<uint64_t> block(size_t(1) << 17);
    uint64_t x = seed * 0x9e3779b97f4a7c15ull + 1;
    bool whole = true;
    for (int64_t left = size; left > 0 && whole;) {
        for (uint64_t& word : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        size_t n = size_t(std::min<int64_t>(left, int64_t(block.size() * sizeof(uint64_t))));
        whole = fwrite(block.data(), 1, n, f) == n;
        left -= int64_t(n);
    }
    return fclose(f) == 0 && whole;
}

inline char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

inline void addConfigItem(TreeO* tree, std::vector<TreeNodeO*>& at, int depth, int32_t itemClass,
                          const char* name, void* payload) {
    GuiTreeDataO* data = nullptr;
    ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    data->view.value = itemClass;
    data->view.text = dup(name);
    data->object2 = payload;
    at.resize(size_t(depth));
    at.push_back(depth == 0 ? TreePushRootItem(reinterpret_cast<void**>(&data), tree)
                            : TreePushItem(reinterpret_cast<void**>(&data), at.back(), TREE_LAST_CHILD));
}

/* SeedDrive - the standalone disk-file drive at path into the media database of $HVHOME */
inline int SeedDrive(const char* path) {
    if (!ContextInitialize() || MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
        return 20;
    DevMgrDevFdO* device = nullptr;
    ObjCreate(&device, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
    device->pszName = dup(path);
    device->pszMachine = dup(SysLocalMachineName());
    device->pszService = dup("Device Manager");
    device->lType = 6; /* the disk-file driver */
    /* Segments are written as they come, so that a test can cut them from the medium. */
    device->oOptions = ListNewFromPool(0, MemGetDefaultPoolId());
    StnzT* option = nullptr;
    StnzCreate(&option, "Disk", "Compress Data", 4);
    StnzSetKeywordFromString(&option, "Value", "FALSE", 1);
    ObjStanzaO* item = ObjStanzaNew(option);
    ListPushLastItemInternal(device->oOptions, reinterpret_cast<void**>(&item));
    DevDriveFdO* drive = nullptr;
    ObjCreate(&drive, DevDriveFdO, DRIVE_FD_MAGIC, DRIVE_FD_FORMAT, MemGetDefaultPoolId());
    drive->name = dup(path);
    drive->vendor = dup("Halvoren");
    drive->product = dup("Disk File");
    device->oDeviceFd = drive;
    MedDummyDriveBayO* bay = nullptr;
    ObjCreate(&bay, MedDummyDriveBayO, MED_DUMMY_DRIVE_BAY_MAGIC, MED_DUMMY_DRIVE_BAY_FORMAT,
              MemGetDefaultPoolId());
    bay->lNumber = -1;
    TreeO* config = TreeNewFromPool(MemGetDefaultPoolId());
    std::vector<TreeNodeO*> at;
    addConfigItem(config, at, 0, MEDMGR_CLASS_MANUAL_CHANGER, "Manual", nullptr);
    addConfigItem(config, at, 1, MEDMGR_CLASS_BAY, "Disk A", bay);
    addConfigItem(config, at, 2, MEDMGR_CLASS_DISK_STANDALONE, "disk", device);
    TreeNodeO* added = MedMgrAddDevicesFromTree(config->first, MedDevTreeAddSimpleDrive());
    ObjRelease(&config);
    int status = added != nullptr && MedDevTreeSaveSystemState() == 1 ? 0 : 21;
    MedDevTreeRelease();
    /* What the media manager will load: the manual changer with the one bay. */
    if (status == 0 && (MedDevTreeLoadSystemState() != 1 || MedDevTreeGetTree()->first == nullptr ||
                        MedDevTreeCountChangerBays(MedDevTreeGetTree()->first) != 1))
        status = 22;
    MedDevTreeRelease();
    MedDatabaseRelease();
    return status;
}

/* PrintBackups - for each backup record of the media database of $HVHOME (the machine down),
 * "backup JOB STREAMS" and then "segment POSITION OFFSET LENGTH MEDIUM" for each segment of
 * its streams, as the media database holds them (MEDIUM the medium's id) */
inline int PrintBackups() {
    if (!ContextInitialize() || MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
        return 20;
    hvtest::ForEachBackup([](MedMgrBackupRecordO* record) {
        ListO* segments = hvtest::BackupSegments(record);
        printf("backup %s %d\n", record->jobName != nullptr ? record->jobName : "",
               int(record->streamMap != nullptr ? record->streamMap->count : 0));
        for (ListNodeO* m = segments->first; m != nullptr; m = m->next) {
            auto* segment = static_cast<MedMgrSegmentInfoO*>(m->item);
            printf("segment %d %lld %lld %s\n", int(segment->Position), (long long)segment->Offset,
                   (long long)segment->Length, UniqueToString(&segment->MidId));
        }
        ObjRelease(&segments);
    });
    fflush(stdout);
    MedDatabaseRelease();
    return 0;
}

/* PrintBackupOwners - for each backup record of the media database of $HVHOME (the machine
 * down), "backup JOB CLIENT SERVER PLUGIN" as the record holds them */
inline int PrintBackupOwners() {
    if (!ContextInitialize() || MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
        return 20;
    auto text = [](const char* s) { return s != nullptr ? s : ""; };
    hvtest::ForEachBackup([&](MedMgrBackupRecordO* record) {
        printf("backup %s %s %s %s\n", text(record->jobName), text(record->client), text(record->server),
               text(record->pluginName));
    });
    fflush(stdout);
    MedDatabaseRelease();
    return 0;
}

/* CheckDatabase - "check R FAULTS": the media database of $HVHOME (the machine down) checked
 * (R 1 when every check ran) and its indexes walked (FAULTS found) */
inline int CheckDatabase() {
    if (!ContextInitialize() || MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
        return 20;
    int32_t checked = MedDbCheck(MEDDB_CHECK_ONLY, nullptr, nullptr);
    printf("check %d %d\n", int(checked), int(MedDbCheckIndexes()));
    fflush(stdout);
    MedDatabaseRelease();
    return 0;
}

/* SeedDriveRole - in a child started for seeding or for reading the media database, does
 * that and ends the process */
inline void SeedDriveRole() {
    const char* path = getenv("HVTEST_E2E_DRIVE");
    if (path != nullptr)
        _exit(SeedDrive(path));
    if (getenv("HVTEST_E2E_BACKUPS") != nullptr)
        _exit(PrintBackups());
    if (getenv("HVTEST_E2E_CHECK") != nullptr)
        _exit(CheckDatabase());
    if (getenv("HVTEST_E2E_OWNERS") != nullptr)
        _exit(PrintBackupOwners());
}

/* SegmentsOnMedium - the data of each uncompressed data segment on the medium, cut out at the
 * places the disk-format walker finds: the block after the segment's header, for its length */
inline std::vector<std::string> SegmentsOnMedium(const std::string& medium) {
    std::vector<std::string> cut;
    std::string bytes = hvtest::ReadFile(medium);
    int64_t block = 0;
    for (const std::string& line : disktest::Walk(medium)) {
        long long b = 0, number = 0, slot = 0, length = 0, compressed = 0;
        if (sscanf(line.c_str(), "label B=%lld", &b) == 1)
            block = b;
        /* segment 0 holds the media header */
        if (sscanf(line.c_str(), "segment %lld slot=%lld length=%lld trailer=%*d compressed=%lld", &number,
                   &slot, &length, &compressed) == 4 &&
            number > 0 && compressed == 0 && size_t(slot + block + length) <= bytes.size())
            cut.push_back(bytes.substr(size_t(slot + block), size_t(length)));
    }
    return cut;
}

/* CpioArchiveBytes - how many bytes of the segment GNU cpio reads as the archive (its count
 * of 512-byte blocks), the segment written to the file at path for it; -1 when cpio cannot
 * list it */
inline long long CpioArchiveBytes(const std::string& path, const std::string& segment) {
    hvtest::WriteFile(path, segment);
    hvtest::RunResult listed = hvtest::RunProgram("/bin/sh", {"-c", "exec cpio -it < \"$0\"", path});
    long long blocks = -1;
    if (listed.status != 0 || sscanf(listed.err.c_str(), "%lld block", &blocks) != 1)
        return -1;
    return blocks * 512;
}

/* WriteMarkedTree - at root, a file of a MiB of the marker (the channel's buffers go round
 * many times), then an entry small enough that the backup's last block is mostly unwritten */
inline void WriteMarkedTree(const std::string& root, const std::string& marker) {
    std::filesystem::create_directories(root);
    std::string text;
    while (text.size() < (size_t(1) << 20))
        text += marker;
    hvtest::WriteFile(root + "/a-marked", text);
    hvtest::WriteFile(root + "/b-small", "a few bytes\n");
}

/* TailFault - what is wrong with the bytes of the segment after the archive that GNU cpio
 * reads in it (the segment written to the file at path for cpio): "" when the segment ends
 * in a block only partly written (more than 4 KiB after the archive) whose rest is zero */
inline std::string TailFault(const std::string& path, const std::string& segment) {
    long long archive = CpioArchiveBytes(path, segment);
    if (archive <= 0 || archive > (long long)segment.size())
        return "cpio finds no archive in the segment of " + std::to_string(segment.size()) + " bytes";
    if ((long long)segment.size() - archive <= 4096)
        return "only " + std::to_string(segment.size() - archive) + " bytes after the archive";
    size_t first = segment.find_first_not_of('\0', size_t(archive));
    return first == std::string::npos
               ? ""
               : "a byte after the archive is not zero, the first at " + std::to_string(first);
}

/* ServerPrograms - the programs.cfg stanzas of a server of the road: the auditor and log
 * daemon, the schedule, job, media, device and changer managers, the reports database
 * manager (which the default start of day names), our data plug-in and the statistics
 * manager (whose directory every Server's configure.cfg names) */
inline std::string ServerPrograms() {
    return hvtest::LogDaemonPrograms() + statsmgrlab::Program() +
           hvtest::ProgramStanza("Schedule Manager", hvtest::BuiltProgram("hvsched")) +
           hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
           hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr")) +
           hvtest::ProgramStanza("Device Manager", hvtest::BuiltProgram("hvdevmgr")) +
           hvtest::ProgramStanza("Changer Manager", hvtest::BuiltProgram("hvchgmgr")) +
           hvtest::ProgramStanza("Reports DB Manager", hvtest::BuiltProgram("hvrepdbmngr")) +
           hvtest::ProgramStanza("Data Plugin", hvtest::BuiltProgram("hvdataplugin"));
}

/* ServerStartOfDay - its procmgr.cfg: the auditor, log daemon, media manager and schedule
 * manager, in that order */
inline std::string ServerStartOfDay() {
    return hvtest::LogDaemonStartOfDay(1) + hvtest::StartOfDayStanza("Media Manager", 3, true) +
           hvtest::StartOfDayStanza("Schedule Manager", 4, true);
}

struct ServerOptions {
    bool library = false; /* a disk-file library of three slots, as a new server gets it */
    bool plain = false;   /* its drive writes uncompressed, so that segments can be cut out */
    int slots = 3;
    /* When not 0, <home>/drive is a tmpfs of this size in a mount namespace of the test
     * process's own, which every program of the machine inherits: the disk of the media. */
    int64_t mediaDiskBytes = 0;
    /* With mediaDiskBytes: the disk of the media is an ext4 file system in an image file under
     * the home, on a loop device, instead of the tmpfs; ShutdownMediaDisk makes it fail. */
    bool mediaDiskExt4 = false;
    int64_t mediumBytes = int64_t(512) << 20; /* sparse; the drive keeps 50 MiB in reserve */
    /* config/mediamgr.cfg: a bay kept for its session 2 s after a job, a lost drive started
     * again after 2 s, so that the jobs of a test follow each other quickly */
    std::string mediamgrCfg = "[Drives]\nSession Release Timeout=2\n\n[Defaults]\nDrive Retry Interval=2\n";
    /* config/procmgr.cfg when not empty; else the start of day of the auditor, log daemon,
     * media manager and schedule manager, in that order */
    std::string procmgr;
    /* more programs.cfg stanzas, and bin/<role>.sh scripts for roles of the test program */
    std::string morePrograms;
    std::vector<std::string> roles;
};

class Server {
public:
    explicit Server(const ServerOptions& options = {}) : machine_(machineOptions(options)) {
        const hvtest::TempHome& home = machine_.home;
        hvtest::PrepareLogDaemonHome(home.path());
        statsmgrlab::SetDirectory(home);
        mkdir(home.file("dataplugin").c_str(), 0700);
        mkdir(drive().c_str(), 0700);
        if (options.mediaDiskBytes > 0 && !mountMediaDisk(options.mediaDiskBytes, options.mediaDiskExt4))
            return;
        home.write("config/hookplugs.cfg", "[testhost]\nPlugins=Data Plugin\nAccount=ADMIN\n");
        chmod(home.file("config/hookplugs.cfg").c_str(), 0600);
        if (!options.mediamgrCfg.empty())
            home.write("config/mediamgr.cfg", options.mediamgrCfg);
        if (options.library) {
            std::vector<std::string> args{"library", drive(), std::to_string(options.slots),
                                          std::to_string(options.mediumBytes >> 20)};
            if (options.plain)
                args.push_back("plain");
            seeded_ = Drive(args).status == 0;
            return;
        }
        hvtest::RunProgram("/usr/bin/truncate",
                           {"-s", std::to_string(options.mediumBytes), drive() + "/VOL001"});
        seeded_ = hvtest::RunProgram("/usr/bin/env", {"HVHOME=" + home.path(), "HVTEST_E2E_DRIVE=" + drive(),
                                                      hvtest::SelfPath(), "--gtest_list_tests"})
                      .status == 0;
    }

    ~Server() {
        /* lazily: a program of the machine may still hold a medium open; a loop device goes
         * by itself once its file system has gone */
        if (mounted_)
            umount2(drive().c_str(), MNT_DETACH);
    }

    bool Seeded() const { return seeded_; }
    /* ResizeMediaDisk - the tmpfs of the media grown (or shrunk) to the size */
    bool ResizeMediaDisk(int64_t bytes) const {
        return mounted_ && mount(nullptr, drive().c_str(), nullptr, MS_REMOUNT,
                                 ("size=" + std::to_string(bytes)).c_str()) == 0;
    }
    /* ShutdownMediaDisk - the ext4 media disk shut down as a failing disk does: nothing more
     * reaches it, and every later write or sync on it fails */
    bool ShutdownMediaDisk() const {
        constexpr unsigned long kShutdown = _IOR('X', 125, uint32_t); /* EXT4_IOC_SHUTDOWN */
        uint32_t noLogFlush = 2;                                      /* EXT4_GOING_FLAGS_NOLOGFLUSH */
        int fd = open(drive().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool done = fd >= 0 && ioctl(fd, kShutdown, &noLogFlush) == 0;
        if (fd >= 0)
            close(fd);
        return done;
    }
    /* RemountMediaDisk - the shut-down ext4 media disk taken off <home>/drive and mounted there
     * again as the failure left it. A program of the machine may still hold a file of the
     * shut-down file system, which writes its superblock when it finally goes: the disk comes
     * back as a copy of the image, so that nothing of the old mount can reach the new one. */
    bool RemountMediaDisk() {
        if (!mounted_ || umount2(drive().c_str(), MNT_DETACH) != 0)
            return false;
        mounted_ = false;
        const std::string again = image_ + ".again";
        if (hvtest::RunProgram("/bin/cp", {"--sparse=always", image_, again}).status != 0)
            return false;
        image_ = again;
        return mountImage();
    }
    bool Start() { return machine_.Start(); }
    const hvtest::TempHome& home() const { return machine_.home; }
    hvtest::Machine& machine() { return machine_; }
    std::string drive() const { return machine_.home.file("drive"); }
    /* The media files, wherever the library moved them, by name. */
    std::vector<std::string> Media() const {
        std::vector<std::string> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(drive(), error))
            if (entry.is_regular_file() && entry.path().filename().string().rfind("VOL", 0) == 0)
                found.push_back(entry.path().string());
        std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
            return std::filesystem::path(a).filename() < std::filesystem::path(b).filename();
        });
        return found;
    }
    std::string medium() const { return drive() + "/VOL001"; }

    /* Drive - the backup driver with the arguments, on this machine */
    hvtest::RunResult Drive(const std::vector<std::string>& args, int seconds = 120) const {
        return hvtest::RunProgram(
            hvtest::BuiltProgram("hvbackupdriver"), args,
            {{"HVHOME", machine_.home.path()}, {"HV_DRIVER_SECONDS", std::to_string(seconds)}});
    }

    /* The traces of every program of the home, for a failure's message. */
    std::string Traces() const {
        std::string out = machine_.TraceText();
        for (const char* p : {"hvsched", "hvjobmgr", "hvmedmgr", "hvdevmgr", "hvdataplugin"})
            out += std::string("\n===== ") + p + "\n" + hvtest::TraceTextIn(machine_.home.path(), p);
        out += "\n===== plug-in notes\n" + hvtest::ReadFile(machine_.home.file("dataplugin/notes"));
        /* each run of the backup driver keeps its notes in its own directory */
        std::error_code error;
        for (const auto& run :
             std::filesystem::directory_iterator(machine_.home.file("dataplugin/runs"), error))
            if (!run.is_symlink(error) && std::filesystem::exists(run.path() / "notes", error))
                out += "\n===== plug-in notes of " + run.path().filename().string() + "\n" +
                       hvtest::ReadFile((run.path() / "notes").string());
        return out;
    }

    /* Backups - what PrintBackups says of the media database; the machine must be down */
    std::string Backups() const { return role("HVTEST_E2E_BACKUPS=1"); }
    /* Check - what CheckDatabase says of the media database; the machine must be down */
    std::string Check() const { return role("HVTEST_E2E_CHECK=1"); }

    std::vector<hvtest::LoggedRecord> Logged() const {
        return hvtest::ReadLoggedRecords(machine_.home.path());
    }

private:
    /* mountMediaDisk - a mount namespace of this process's own, private to it, and a tmpfs of
     * the size at <home>/drive, or an ext4 image of the size; it goes with the process however
     * the test ends */
    bool mountMediaDisk(int64_t bytes, bool ext4) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        if (ext4) {
            image_ = machine_.home.file("media.img");
            if (hvtest::RunProgram("/usr/bin/truncate", {"-s", std::to_string(bytes), image_}).status != 0 ||
                hvtest::RunProgram("/sbin/mkfs.ext4", {"-q", "-F", "-m", "0", image_}).status != 0)
                return false;
            return mountImage();
        }
        mounted_ = mount("hvmedia", drive().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                         ("size=" + std::to_string(bytes) + ",mode=0700").c_str()) == 0;
        return mounted_;
    }

    /* mountImage - the ext4 image on a free loop device that clears itself when its file
     * system goes, mounted at <home>/drive */
    bool mountImage() {
        int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        int backing = open(image_.c_str(), O_RDWR | O_CLOEXEC);
        int device = -1;
        std::string loop;
        /* another test may take the same free device first */
        for (int attempt = 0; attempt < 20 && control >= 0 && backing >= 0 && device < 0; ++attempt) {
            int number = ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0)
                break;
            loop = "/dev/loop" + std::to_string(number);
            device = open(loop.c_str(), O_RDWR | O_CLOEXEC);
            loop_config config{};
            config.fd = uint32_t(backing);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (device >= 0 && ioctl(device, LOOP_CONFIGURE, &config) != 0) {
                close(device);
                device = -1;
            }
        }
        /* the device stays open until the mount holds it: its last close would clear it */
        mounted_ =
            device >= 0 && mount(loop.c_str(), drive().c_str(), "ext4", MS_NOSUID | MS_NODEV, nullptr) == 0;
        if (mounted_)
            chmod(drive().c_str(), 0700);
        for (int fd : {device, backing, control})
            if (fd >= 0)
                close(fd);
        return mounted_;
    }

    std::string role(const std::string& setting) const {
        return hvtest::RunProgram("/usr/bin/env", {"HVHOME=" + machine_.home.path(), setting,
                                                   hvtest::SelfPath(), "--gtest_list_tests"})
            .out;
    }

    static hvtest::MachineOptions machineOptions(const ServerOptions& options) {
        hvtest::MachineOptions o;
        o.configureExtra = "[Details]\nServer=TRUE\n";
        o.programs = ServerPrograms();
        o.procmgr = ServerStartOfDay();
        if (!options.procmgr.empty())
            o.procmgr = options.procmgr;
        o.programs += options.morePrograms;
        o.roles = options.roles;
        return o;
    }

    hvtest::Machine machine_;
    bool seeded_ = false;
    bool mounted_ = false;
    std::string image_; /* the ext4 media disk's image */
};

} // namespace e2etest

#endif
