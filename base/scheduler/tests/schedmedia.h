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
 *      SeedMediaHome makes the home's db and tmp directories and seeds the standalone
 *      disk-file drive of realmedmgr.h (<home>/drive, a blank sparse medium VOL001 of 64 MiB)
 *      into the DeviceTree record of the home's media database: the media manager loads the
 *      tree at its start, and its routine scan starts the device manager and finds the medium
 *      blank, which MediaFoundBlank waits for (the log record reaches the home's log daemon).
 */
#ifndef HV_SCHEDULER_TESTS_SCHEDMEDIA_H
#define HV_SCHEDULER_TESTS_SCHEDMEDIA_H

#include <chrono>
#include <string>

#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "realmedmgr.h"

namespace schedtest {

inline std::string MediaManagerPrograms() {
    return realmedmgr::Programs();
}

inline std::string MediaManagerStartOfDay(int runOrder) {
    return realmedmgr::StartOfDay(runOrder);
}

/* SeedMediaHome - the drive and its blank medium for the home, before the machine starts (no
 * mediamgr.cfg: the media manager's defaults) */
inline bool SeedMediaHome(const std::string& home) {
    realmedmgr::PrepareHome(home, "");
    return realmedmgr::SeedDiskDrive(home, int64_t(64) << 20);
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
