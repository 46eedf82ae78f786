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

#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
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
#include "backupqueries.h"
#include "storedbackups.h"
#include "database.h"
#include "dbcheck.h"
#include "plugin/backindxmap.h"
#include "devtree.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "medconfig.h"
#include "medmgr.h"
#include "plugin/plgpath.h"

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

inline char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

/* DRIVE_FD "o;s;s;s;i;ol;" as a drive's device manager fills it. */
struct DriveFd {
    ListO* options;
    char* path;
    char* vendor;
    char* product;
    int32_t reserved;
    void* local;
};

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
    DriveFd* drive = nullptr;
    ObjCreate(&drive, DriveFd, DRIVE_FD_MAGIC, DRIVE_FD_FORMAT, MemGetDefaultPoolId());
    drive->path = dup(path);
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
}

struct ServerOptions {
    bool library = false; /* a disk-file library of three slots, as a new server gets it */
    bool plain = false;   /* its drive writes uncompressed, so that segments can be cut out */
    int slots = 3;
    /* When not 0, <home>/drive is a tmpfs of this size in a mount namespace of the test
     * process's own, which every program of the machine inherits: the disk of the media. */
    int64_t mediaDiskBytes = 0;
    int64_t mediumBytes = int64_t(512) << 20; /* sparse; the drive keeps 50 MiB in reserve */
    /* config/mediamgr.cfg: a bay kept for its session 2 s after a job, a lost drive started
     * again after 2 s, so that the jobs of a test follow each other quickly */
    std::string mediamgrCfg = "[Drives]\nSession Release Timeout=2\n\n[Defaults]\nDrive Retry Interval=2\n";
    /* config/procmgr.cfg when not empty; else the start of day of the auditor, log daemon,
     * media manager and schedule manager, in that order */
    std::string procmgr;
};

class Server {
public:
    explicit Server(const ServerOptions& options = {}) : machine_(machineOptions(options)) {
        const hvtest::TempHome& home = machine_.home;
        hvtest::PrepareLogDaemonHome(home.path());
        mkdir(home.file("dataplugin").c_str(), 0700);
        mkdir(drive().c_str(), 0700);
        if (options.mediaDiskBytes > 0 && !mountMediaDisk(options.mediaDiskBytes))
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
        /* lazily: a program of the machine may still hold a medium open */
        if (mounted_)
            umount2(drive().c_str(), MNT_DETACH);
    }

    bool Seeded() const { return seeded_; }
    /* ResizeMediaDisk - the tmpfs of the media grown (or shrunk) to the size */
    bool ResizeMediaDisk(int64_t bytes) const {
        return mounted_ && mount(nullptr, drive().c_str(), nullptr, MS_REMOUNT,
                                 ("size=" + std::to_string(bytes)).c_str()) == 0;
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
     * the size at <home>/drive; it goes with the process however the test ends */
    bool mountMediaDisk(int64_t bytes) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        mounted_ = mount("hvmedia", drive().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                         ("size=" + std::to_string(bytes) + ",mode=0700").c_str()) == 0;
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
        o.programs = hvtest::LogDaemonPrograms() +
                     hvtest::ProgramStanza("Schedule Manager", hvtest::BuiltProgram("hvsched")) +
                     hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                     hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr")) +
                     hvtest::ProgramStanza("Device Manager", hvtest::BuiltProgram("hvdevmgr")) +
                     hvtest::ProgramStanza("Changer Manager", hvtest::BuiltProgram("hvchgmgr")) +
                     hvtest::ProgramStanza("Data Plugin", hvtest::BuiltProgram("hvdataplugin"));
        o.procmgr = hvtest::LogDaemonStartOfDay(1) + hvtest::StartOfDayStanza("Media Manager", 3, true) +
                    hvtest::StartOfDayStanza("Schedule Manager", 4, true);
        if (!options.procmgr.empty())
            o.procmgr = options.procmgr;
        return o;
    }

    hvtest::Machine machine_;
    bool seeded_ = false;
    bool mounted_ = false;
};

} // namespace e2etest

#endif
