/*
 * schedjobfixture - the fixture of the tests that watch a job the running scheduler starts:
 * the server of schedjobmachine.h (logging daemon, auditor, job manager, media manager with
 * its seeded drive, plug-in plugA) with the built scheduler as "Schedule Manager" at start of
 * day. The probe's notes (schedtaskprobe.h) go to the home's probe.notes; at the end the
 * test plug-in is released and the machine shut down.
 *
 *      class MyTest : public schedtest::SchedJobTest { ... };     machine_ made, not started
 */
#ifndef HV_SCHEDULER_TESTS_SCHEDJOBFIXTURE_H
#define HV_SCHEDULER_TESTS_SCHEDJOBFIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h" /* before schedtaskprobe.h, which uses the message numbers */
#include "schedjobmachine.h"
#include "schedmedia.h"
#include "schedtaskprobe.h"

namespace schedtest {

class SchedJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options = JobMachineOptions();
        options.programs += hvtest::ProgramStanza("Schedule Manager", hvtest::BuiltProgram("hvsched")) +
                            hvtest::GuiProxyStanza();
        options.procmgr += hvtest::StartOfDayStanza("Schedule Manager", 4, true);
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
