/*
 * jobmachine - the server of the tests that watch a job run by the real programs: the
 * logging daemon, the auditor and the scheduler (schedtaskprobe.h), the built hvjobmgr as
 * "Job Manager", the test plug-in plugA started by bin/plugA.sh, and the real media manager
 * with its standalone disk-file drive seeded (schedmedia.h). The probe's notes go to the
 * home's probe.notes; at the end the test plug-in is released and the machine shut down.
 *
 *      class MyTest : public schedtest::JobMachineTest { ... };   machine_ made, not started
 */
#ifndef HV_SCHEDULER_TESTS_JOBMACHINE_H
#define HV_SCHEDULER_TESTS_JOBMACHINE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h" /* before schedtaskprobe.h, which uses the message numbers */
#include "schedmedia.h"
#include "schedtaskprobe.h"

namespace schedtest {

class JobMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = schedtaskprobe::serverPrograms() +
                           hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                           hvtest::ProgramStanza("plugA", "bin/plugA.sh") + MediaManagerPrograms();
        options.procmgr = hvtest::LogDaemonStartOfDay(1) + MediaManagerStartOfDay(3) +
                          hvtest::StartOfDayStanza("Schedule Manager", 4, true);
        options.roles = {"plugA"};
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(SeedMediaHome(machine_->home.path()));
        schedtaskprobe::gNotes = machine_->home.file("probe.notes");
    }
    void TearDown() override {
        hvtest::WriteFile(machine_->home.file("testplugin.release"), "");
        machine_->Shutdown();
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

} // namespace schedtest

#endif
