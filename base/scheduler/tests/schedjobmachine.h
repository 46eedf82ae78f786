/*
 * NAME
 *      schedjobmachine - the machine of the scheduler's tests that start job managers
 *
 * SYNOPSIS
 *      #include "schedjobmachine.h"
 *      hvtest::MachineOptions options = schedtest::JobMachineOptions();
 *
 * DESCRIPTION
 *      A server with the built logging daemon, auditor and job manager, plug-in plugA
 *      (bin/plugA.sh) and the media manager's stand-in (process 4, as the job manager
 *      expects); the roles "medmgr" and "plugA" are played by the test's own program.
 */
#ifndef HV_SCHEDULER_TESTS_SCHEDJOBMACHINE_H
#define HV_SCHEDULER_TESTS_SCHEDJOBMACHINE_H

#include "hvmachine.h"
#include "standin_medmgr.h"

namespace schedtest {

inline hvtest::MachineOptions JobMachineOptions() {
    hvtest::MachineOptions options;
    options.configureExtra = "[Details]\nServer=TRUE\n";
    options.programs = hvtest::ProgramStanza("Logging Daemon", hvtest::BuiltProgram("hvlogdaemon")) +
                       hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                       hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                       hvtest::ProgramStanza("plugA", "bin/plugA.sh") + hvtest::StandinMediaManagerProgram();
    options.procmgr = hvtest::LogDaemonStartOfDay(1) + hvtest::StandinMediaManagerStartOfDay(3);
    options.roles = {"medmgr", "plugA"};
    return options;
}

} // namespace schedtest

#endif
