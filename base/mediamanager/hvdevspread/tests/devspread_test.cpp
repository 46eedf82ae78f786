// The device propagation tool run from a shell in a home where no process manager runs: it
// says it cannot reach one, on standard error, and still ends with status 0.
#include <gtest/gtest.h>

#include "hvtest.h"

namespace {

TEST(DevSpread, WithoutAProcessManagerItSaysSoAndEndsWithStatusZero) {
    hvtest::TempHome home;
    hvtest::RunResult run = hvtest::RunProgram(
        "/bin/sh", {"-c", "exec \"$0\"", hvtest::BuiltProgram("hvdevspread")}, {{"HVHOME", home.path()}});
    EXPECT_EQ(run.err, "Failed to connect to process manager\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 0);
}

} // namespace
