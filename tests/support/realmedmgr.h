/*
 * realmedmgr - the real media manager behind the tests of the job manager, the scheduler and the
 * plug-in library
 * Test tooling, a fixture.
 *
 * SYNOPSIS
 *      options.programs += realmedmgr::Programs();          hvmedmgr, hvdevmgr, hvchgmgr
 *      options.procmgr  += realmedmgr::StartOfDay(3);        hvmedmgr at start of day
 *      realmedmgr::PrepareHome(machine->home.path());       db, tmp, mediamgr.cfg
 *      realmedmgr::SeedDiskDrive(machine->home);            a standalone drive, blank medium
 *      realmedmgr::SeedDiskDrive(home, bytes);               the same for the home's path
 *      realmedmgr::WaitBlank(machine->home);                the routine scan found it
 *      realmedmgr::KillMediaManager();                      SIGKILL by pid
 *      realmedmgr::Catalogue(machine->home.path());         the backups stored (machine down)
 *
 * DESCRIPTION
 *      The built hvmedmgr is "Media Manager" (process 4, started at start of day, the
 *      process the job manager watches); the device manager and the changer manager it
 *      starts on demand are the built hvdevmgr and hvchgmgr. Without a seeded drive the
 *      media manager has an empty device tree: every media request stays queued, which is
 *      what a job that never gets media sees. SeedDiskDrive puts one standalone disk-file
 *      drive, <home>/drive with a blank medium file VOL001, into the DeviceTree record of
 *      the home's media database before the start (in a child, as the media manager's own
 *      tests on real drives do); the routine scan then starts its device manager and finds
 *      the medium blank, and the first backup request labels it.
 *
 *      mediamgr.cfg keeps a bay for its session 2 s after a transfer and restarts a lost
 *      drive after 2 s, so that the jobs of a test follow each other quickly.
 *
 *      MediaManagerTrace is the media manager's trace text; the job manager's requests and
 *      the catalogue's answers are read there and in what the plug-ins are answered.
 *      Catalogue reads the home's media database once the machine is down (in a child): one
 *      line "backup ID JOBNAME SEGMENTS INDEXPATH" per backup record, the segments those of
 *      its streams as the database holds them.
 */
#ifndef HV_TESTS_REALMEDMGR_H
#define HV_TESTS_REALMEDMGR_H

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "../../base/mediamanager/tests/real/drivetree.h"
#include "backupqueries.h"
#include "storedbackups.h"
#include "core/list.h"
#include "core/objwrappers.h"
#include "core/unique.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "plugin/backindxmap.h"
#include "realmedmgrprograms.h"

namespace realmedmgr {

inline const char kMediaConfig[] =
    "[Drives]\nSession Release Timeout=2\n\n[Defaults]\nDrive Retry Interval=2\n";

/* The directories the media manager and its catalogue write into, and mediamgr.cfg. */
inline void PrepareHome(const std::string& home, const std::string& config = kMediaConfig) {
    mkdir((home + "/db").c_str(), 0700);
    mkdir((home + "/tmp").c_str(), 0700);
    mkdir((home + "/config").c_str(), 0755);
    if (!config.empty())
        hvtest::WriteFile(home + "/config/mediamgr.cfg", config);
}

inline std::string DriveDirectory(const hvtest::TempHome& home) {
    return home.file("drive");
}
inline std::string Medium(const hvtest::TempHome& home) {
    return home.file("drive/VOL001");
}

/* SeedDiskDrive - the standalone disk-file drive <home>/drive with a blank sparse medium of
 * the size (the drive keeps 50 MiB of it in reserve), saved as the DeviceTree record before
 * the machine starts; true when saved */
inline bool SeedDiskDrive(const std::string& path, int64_t mediumBytes = int64_t(256) << 20) {
    const std::string dir = path + "/drive";
    mkdir(dir.c_str(), 0755);
    if (hvtest::RunProgram("/usr/bin/truncate", {"-s", std::to_string(mediumBytes), dir + "/VOL001"})
            .status != 0)
        return false;
    int pid = hvtest::StartChild([path, dir] {
        setenv("HVHOME", path.c_str(), 1);
        return realdrive::seedTree([dir] { realdrive::standaloneDrive(dir); });
    });
    return hvtest::WaitExit(pid, std::chrono::seconds(60)) == 0;
}
inline bool SeedDiskDrive(const hvtest::TempHome& home, int64_t mediumBytes = int64_t(256) << 20) {
    return SeedDiskDrive(home.path(), mediumBytes);
}

inline std::string MediaManagerTrace(const hvtest::TempHome& home) {
    return hvtest::TraceTextIn(home.path(), "hvmedmgr");
}

/* The pids of the running media manager (the built hvmedmgr this test's machine started). */
inline std::vector<int> MediaManagerPids() {
    return hvtest::DescendantPids(hvtest::BuiltProgram("hvmedmgr"));
}

/* KillMediaManager - SIGKILL to the one running media manager, by its pid; true when sent */
inline bool KillMediaManager() {
    std::vector<int> pids = MediaManagerPids();
    return pids.size() == 1 && kill(pids[0], SIGKILL) == 0;
}

/* WaitBlank - until the routine scan has started the drive's device manager and found the
 * medium blank */
inline bool WaitBlank(const hvtest::TempHome& home,
                      std::chrono::seconds deadline = std::chrono::seconds(60)) {
    return hvtest::WaitFor(
        [&] {
            return !hvtest::DescendantPids(hvtest::BuiltProgram("hvdevmgr")).empty() &&
                   MediaManagerTrace(home).find("BLANK") != std::string::npos;
        },
        deadline);
}

/* Catalogue - the backup records of the home's media database; the machine must be down */
inline std::vector<std::string> Catalogue(const std::string& home) {
    const std::string output = home + "/catalogue.txt";
    int pid = hvtest::StartChild([home, output] {
        setenv("HVHOME", home.c_str(), 1);
        if (!ContextInitialize() || PathInitialize() != 1 || MedMgrRegisterKinds() != 1 ||
            MedDatabaseInitialize() != 1)
            return 80;
        std::string text;
        hvtest::ForEachBackup([&text](MedMgrBackupRecordO* record) {
            ListO* segments = hvtest::BackupSegments(record);
            char* path = nullptr;
            MedDbGetIndexFilePath(&path, record->id);
            text += std::string("backup ") + UniqueToString(&record->backupId) + " " +
                    (record->jobName != nullptr ? record->jobName : "-") + " " +
                    std::to_string(segments->count) + " " + (path != nullptr ? path : "-") + "\n";
            if (path != nullptr)
                MemFree(&path);
            ObjRelease(&segments);
        });
        MedDatabaseRelease();
        hvtest::WriteFile(output, text);
        return 0;
    });
    if (hvtest::WaitExit(pid, std::chrono::seconds(60)) != 0)
        return {"(the catalogue could not be read)"};
    return hvtest::LinesStartingWith(output, "backup ");
}

} // namespace realmedmgr

#endif
