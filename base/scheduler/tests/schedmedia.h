/*
 * NAME
 *      schedmedia - the real media manager of the scheduler's machines, with one standalone
 *      disk-file drive holding a blank medium
 *
 * SYNOPSIS
 *      #include "schedmedia.h"
 *      options.programs += schedtest::MediaManagerPrograms();
 *      options.procmgr += schedtest::MediaManagerStartOfDay(3);
 *      hvtest::Machine machine(options);
 *      ASSERT_TRUE(schedtest::SeedMediaHome(machine.home.path()));      before the start
 *      EXPECT_TRUE(schedtest::MediaFoundBlank(machine.home.path()));
 *
 * DESCRIPTION
 *      Job managers watch the media manager, process 4, from their first task and end their
 *      job when it dies. The machines of these tests run the built hvmedmgr as that process,
 *      with hvdevmgr ("Device Manager") and hvchgmgr ("Changer Manager") for its routine
 *      scan to start.
 *
 *      SeedMediaHome makes the home's db and tmp directories and the drive directory
 *      <home>/drive with a blank sparse medium VOL001 of 64 MiB, and puts a manual changer
 *      with one bay and that disk-file drive into the DeviceTree record of the home's media
 *      database, in a child of the test: the media manager loads the tree at its start, and
 *      its routine scan starts the device manager and finds the medium blank, which
 *      MediaFoundBlank waits for (the log record reaches the home's log daemon).
 */
#ifndef HV_SCHEDULER_TESTS_SCHEDMEDIA_H
#define HV_SCHEDULER_TESTS_SCHEDMEDIA_H

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/path.h"
#include "core/strbase.h"
#include "database.h"
#include "devtree.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "medmgr.h"

namespace schedtest {

inline std::string MediaManagerPrograms() {
    return hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr")) +
           hvtest::ProgramStanza("Device Manager", hvtest::BuiltProgram("hvdevmgr")) +
           hvtest::ProgramStanza("Changer Manager", hvtest::BuiltProgram("hvchgmgr"));
}

inline std::string MediaManagerStartOfDay(int runOrder) {
    return hvtest::StartOfDayStanza("Media Manager", runOrder, true);
}

/* seedDriveTree - in the child: the manual changer, its bay and the disk-file drive in the
 * directory, saved as the DeviceTree record; 0 when saved */
inline int seedDriveTree(const std::string& home, const std::string& directory) {
    setenv("HVHOME", home.c_str(), 1);
    if (!ContextInitialize() || PathInitialize() != 1 || MedMgrRegisterKinds() != 1 ||
        MedDatabaseInitialize() != 1)
        return 80;
    TreeNodeO* manual = MedDevTreeAddSimpleDrive();
    TreeNodeO* bay = nullptr;
    if (manual != nullptr)
        MedDevTreeBayNew(&bay, manual, 1, nullptr, MEDMGR_CLASS_BAY);
    if (bay == nullptr)
        return 81;
    DevMgrDevFdO* fd = nullptr;
    ObjCreate(&fd, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
    fd->pszName = StrDuplicateIntoPool(directory.c_str(), MemGetDefaultPoolId());
    /* The stored form's empty machine: the "Device Manager" of the loading machine. */
    fd->pszMachine = StrDuplicateIntoPool("", MemGetDefaultPoolId());
    fd->pszService = StrDuplicateIntoPool("Device Manager", MemGetDefaultPoolId());
    fd->lType = 6; /* the disk-file driver */
    MedDevTreeAddDrive(bay, fd, 0);
    ObjRelease(&fd);
    if (bay->firstChild == nullptr)
        return 82;
    if (MedDevTreeSaveSystemState() != 1)
        return 83;
    return MedDatabaseRelease() == 1 ? 0 : 84;
}

/* SeedMediaHome - the drive and its blank medium for the home, before the machine starts */
inline bool SeedMediaHome(const std::string& home) {
    for (const char* dir : {"/db", "/tmp", "/drive"})
        mkdir((home + dir).c_str(), 0700);
    const std::string drive = home + "/drive";
    if (hvtest::RunProgram("/usr/bin/truncate", {"-s", "64M", drive + "/VOL001"}).status != 0)
        return false;
    int pid = hvtest::StartChild([&] { return seedDriveTree(home, drive); });
    return hvtest::WaitExit(pid, std::chrono::seconds(60)) == 0;
}

/* MediaFoundBlank - whether the media manager logs, within a minute, that the drive holds
 * blank media (100233): the routine scan reached the drive through its device manager */
inline bool MediaFoundBlank(const std::string& home) {
    return hvtest::WaitFor(
        [&] {
            for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(home))
                if (r.logId == 100233)
                    return true;
            return false;
        },
        std::chrono::seconds(60));
}

} // namespace schedtest

#endif
