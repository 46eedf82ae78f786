// Crash switch: ProcCrash(0) returns quietly while crashing is off, ProcCrash(1) ends the
// process by SIGSEGV with "Crash program" as the newest line of its trace buffer.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "core/context.h"
#include "core/procbase.h"
#include "core/trace.h"
#include "hvtest.h"

namespace {

class ProcCrashTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ContextInitialize(), 1); }
};

/* A caller with a failure path: ProcCrash, then the failure value. */
int32_t failingCaller() {
    ProcCrash(0);
    return 0;
}

// Runs in the dying child: writes the newest trace line's text to stderr, then lets the
// signal end the process as it would have.
void reportNewestEntry(int signal) {
    const char prefix[] = "newest=[";
    write(STDERR_FILENO, prefix, sizeof prefix - 1);
    TraceEntryT* newest = TraceCurrentMessage(TraceGetBuffer());
    if (newest != nullptr) {
        const char* text = reinterpret_cast<const char*>(newest) + TRACE_ENTRY_HEAD;
        write(STDERR_FILENO, text, strlen(text));
    }
    write(STDERR_FILENO, "]\n", 2);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void crashAfterOtherLines() {
    TraceSetLevelInternal(TRACE_LIBVERBOSE);
    ::signal(SIGSEGV, reportNewestEntry);
    ProcCrash(0); // the switch is off: no line, no signal
    ProcCrash(1);
    _exit(0); // not reached
}

} // namespace

TEST_F(ProcCrashTest, WithTheSwitchOffItReturnsWithoutATraceLine) {
    TraceSetLevelInternal(TRACE_LIBVERBOSE);
    ProcSetCrash(); // "Do Crash" absent: stays off (reading it may trace)
    TraceBufferT* buffer = TraceGetBuffer();
    ASSERT_NE(buffer, nullptr);
    int32_t newestBefore = buffer->newest;
    int32_t sequenceBefore = TraceCurrentSequenceNumber(buffer);
    EXPECT_EQ(failingCaller(), 0);
    EXPECT_EQ(buffer->newest, newestBefore);
    EXPECT_EQ(TraceCurrentSequenceNumber(buffer), sequenceBefore);
}

TEST_F(ProcCrashTest, ForcedCrashEndsTheProcessBySegvAfterItsTraceLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(crashAfterOtherLines(), ::testing::KilledBySignal(SIGSEGV), "newest=\\[Crash program\\]");
}

TEST_F(ProcCrashTest, ForcedCrashWithNoHandlerEndsTheProcessBySegv) {
    // With no handler of ours in the way the signal's default action ends the process.
    EXPECT_EXIT(ProcCrash(1), ::testing::KilledBySignal(SIGSEGV), "");
}

TEST(ProcCrashSwitch, DoCrashTrueMakesAnUnforcedCrashEndTheProcess) {
    hvtest::TempHome home;
    home.write("config/configure.cfg", "[Trace]\nDo Crash=TRUE\n");
    ASSERT_EQ(ContextInitialize(), 1);
    EXPECT_EXIT(
        {
            ProcSetCrash();
            ProcCrash(0);
            _exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

TEST(ProcCrashSwitch, DoCrashFalseKeepsTheProcessGoing) {
    hvtest::TempHome home;
    home.write("config/configure.cfg", "[Trace]\nDo Crash=false\n");
    ASSERT_EQ(ContextInitialize(), 1);
    ProcSetCrash();
    ProcCrash(0);
    SUCCEED();
}
