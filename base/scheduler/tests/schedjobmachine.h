/*
 * NAME
 *      schedjobmachine - the machine of the scheduler's tests that start job managers
 *
 * SYNOPSIS
 *      #include "schedjobmachine.h"
 *      hvtest::MachineOptions options = schedtest::JobMachineOptions();
 *      hvtest::Machine machine(options);
 *      ASSERT_TRUE(schedtest::SeedMediaHome(machine.home.path()));
 *
 * DESCRIPTION
 *      A server with the built logging daemon, auditor, job manager and media manager
 *      (process 4, as the job manager expects, with its standalone disk-file drive: see
 *      schedmedia.h) and plug-in plugA (bin/plugA.sh), the role "plugA" played by the test's
 *      own program.
 */
#ifndef HV_SCHEDULER_TESTS_SCHEDJOBMACHINE_H
#define HV_SCHEDULER_TESTS_SCHEDJOBMACHINE_H

#include "hvmachine.h"
#include "schedmedia.h"

namespace schedtest {

inline hvtest::MachineOptions JobMachineOptions() {
    hvtest::MachineOptions options;
    options.configureExtra = "[Details]\nServer=TRUE\n";
    options.programs = hvtest::ProgramStanza("Logging Daemon", hvtest::BuiltProgram("hvlogdaemon")) +
                       hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                       hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                       hvtest::ProgramStanza("plugA", "bin/plugA.sh") + MediaManagerPrograms();
    options.procmgr = hvtest::LogDaemonStartOfDay(1) + MediaManagerStartOfDay(3);
    options.roles = {"plugA"};
    return options;
}

} // namespace schedtest

#endif
