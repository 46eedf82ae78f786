/*
 * scsitest - running a library test again under the generic-driver stand-in.
 *
 * A test that needs devices starts sgsim in its own process and then runs itself again, as a
 * child under the shim (the library's system calls must go through the preload, so the
 * process that makes them must start with it); InShimChild() tells the two apart. The child
 * gets HVHOME and HV_SCSI_CASE (a word the parent passes) in its environment.
 * ScsiTest is the fixture of both halves: core context, trace recorded at library level.
 */
#ifndef HV_SCSI_TESTS_SCSITEST_H
#define HV_SCSI_TESTS_SCSITEST_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "coretest.h"
#include "hvtest.h"
#include "sgsimrun.h"

namespace scsitest {

inline bool InShimChild() {
    return getenv("HV_SCSI_CHILD") != nullptr && getenv("HV_SGSIM_SOCKET") != nullptr;
}

inline std::string Case() {
    const char* c = getenv("HV_SCSI_CASE");
    return c != nullptr ? c : "";
}

/* RunSelf - this very test again, under the shim of sim; status and output */
inline hvtest::RunResult RunSelf(const hvsg::SgSim& sim, const std::string& home,
                                 const std::string& word = "") {
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return {};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    auto env = sim.env();
    env["HVHOME"] = home;
    env["HV_SCSI_CHILD"] = "1";
    env["HV_SCSI_CASE"] = word;
    return hvtest::RunProgram(self, {"--gtest_filter=" + filter}, env);
}

/* Passed - the child's run ended with its one test passed */
inline bool Passed(const hvtest::RunResult& r) {
    return r.status == 0 && r.out.find("[  PASSED  ] 1 test") != std::string::npos;
}

class ScsiTest : public hvtest::CoreTest {
protected:
    ScsiTest() { traceLevel_ = 3; }
};

} // namespace scsitest

#endif
