// Process context start-up: module order, failure codes, partial start-up and reset.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>

#include "core/context.h"
#include "core/trace.h"
#include "hvtest.h"

// Stand-ins that wrap the library's own initialisers (the executable's definitions take
// precedence over the shared library's), so a test can make one step refuse or count calls.
namespace {
// The tests take ContextInitialize through success, a refused process step, a refused thread step
// and a reset, and judge it by return values, printed output, gtHvContext and these counters.
// Between them, the wrappers count calls or refuse them, and otherwise pass them on through
// next(). The counters and the context are process-wide and are not put back between tests, so
// exact counts such as one timer call hold only if each test starts in a fresh process.
bool gFailLocale = false;
bool gFailTimerThread = false;
int gTimerInitCalls = 0;
int gTimerThreadCalls = 0;
int gTraceReleaseCalls = 0;

template <typename F> F next(const char* name) {
    // RTLD_NEXT searches after the executable, so it finds the library's definition; an ordinary
    // lookup could return the wrapper itself and recurse.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" int32_t LocaleInitialize(void) {
    if (gFailLocale)
        return 0;
    return next<int32_t (*)(void)>("LocaleInitialize")();
}

extern "C" int32_t TimerInitialize(void) {
    ++gTimerInitCalls;
    return next<int32_t (*)(void)>("TimerInitialize")();
}

extern "C" int32_t TimerInitializeThread(HvContextT* context) {
    // Counted before the refusal, so a refused call shows in the counter as well.
    ++gTimerThreadCalls;
    if (gFailTimerThread)
        return 0;
    return next<int32_t (*)(HvContextT*)>("TimerInitializeThread")(context);
}

extern "C" void TraceReleaseThread(HvContextT* context) {
    ++gTraceReleaseCalls;
    next<void (*)(HvContextT*)>("TraceReleaseThread")(context);
}

TEST(Context, FirstCallStartsEverythingAndSecondChangesNothing) {
    EXPECT_EQ(ContextGetPluginData(), nullptr);
    EXPECT_EQ(ContextGetThreadData(), 0);
    // Refused before start-up; the same call returns 1 once the context is up.
    EXPECT_EQ(ContextSetThreadData(7), 0);
    EXPECT_FALSE(ContextIsInitialized());

    ASSERT_EQ(ContextInitialize(), 1);
    EXPECT_TRUE(ContextIsInitialized());
    EXPECT_TRUE(ContextValid());
    EXPECT_EQ(gTimerInitCalls, 1);
    EXPECT_EQ(gTimerThreadCalls, 1);
    TraceBufferT* buffer = TraceGetBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer, gtHvContext.tracing.privateBuffer);
    // The buffer's head lies inside the private block, so the room for text is the block size less
    // the head.
    EXPECT_EQ(buffer->capacity, TRACE_PRIVATE_SIZE - TRACE_BUFFER_HEAD);
    EXPECT_EQ(TraceSetLevel(), TRACE_NORMAL);

    auto* area = static_cast<unsigned char*>(ContextGetPluginData());
    ASSERT_NE(area, nullptr);
    for (int i = 0; i < CONTEXT_PLUGIN_DATA_SIZE; ++i)
        ASSERT_EQ(area[i], 0) << i;

    EXPECT_EQ(ContextInitialize(), 1);
    EXPECT_EQ(gTimerInitCalls, 1);
    EXPECT_EQ(gTimerThreadCalls, 1);
    EXPECT_EQ(ContextGetPluginData(), area);
    EXPECT_EQ(TraceGetBuffer(), buffer);

    EXPECT_EQ(ContextSetThreadData(42), 1);
    EXPECT_EQ(ContextGetThreadData(), 42);
}

TEST(Context, FailingInitialiserPrintsItsStepCodeOnly) {
    gFailLocale = true;
    std::string out = hvtest::CaptureStdout([] { EXPECT_EQ(ContextInitialize(), 0); });
    EXPECT_EQ(out, "652\n");
    EXPECT_FALSE(ContextIsInitialized());
    EXPECT_EQ(gTimerInitCalls, 0); // steps after the failing one did not run

    // A later call starts again from the first initialiser and succeeds.
    gFailLocale = false;
    std::string again = hvtest::CaptureStdout([] { EXPECT_EQ(ContextInitialize(), 1); });
    EXPECT_EQ(again, "");
    EXPECT_TRUE(ContextIsInitialized());
    EXPECT_EQ(gTimerInitCalls, 1);
}

TEST(Context, FailingThreadInitialiserReleasesTheThreadState) {
    gFailTimerThread = true;
    // A result of 0 does not mean that nothing was started: the process-wide part stays
    // initialised.
    EXPECT_EQ(ContextInitialize(), 0);
    EXPECT_TRUE(ContextIsInitialized()); // process-wide steps all passed
    EXPECT_EQ(gTraceReleaseCalls, 1);    // every module's release ran, tracing last
    EXPECT_EQ(TraceGetBuffer(), nullptr);
    EXPECT_EQ(gtHvContext.tracing.privateBuffer, nullptr);
}

TEST(Context, ResetRerunsProcessInitialisersButNotThreadOnes) {
    ASSERT_EQ(ContextInitialize(), 1);
    void* area = ContextGetPluginData();
    ContextResetThread();
    EXPECT_FALSE(ContextIsInitialized());
    EXPECT_EQ(ContextGetPluginData(), nullptr);

    ASSERT_EQ(ContextInitialize(), 1);
    // The second start-up raises the process counter from 1 to 2 while the thread counter stays at
    // 1.
    EXPECT_EQ(gTimerInitCalls, 2);
    EXPECT_EQ(gTimerThreadCalls, 1);
    // The reset only hid the plug-in area; the same address is handed out again afterwards.
    EXPECT_EQ(ContextGetPluginData(), area);
}

TEST(Context, MultipleContextsAreNeverAllowed) {
    // Asked both before and after start-up, since the answer must not depend on it.
    EXPECT_EQ(ContextAllowMultipleContexts(), 0);
    EXPECT_EQ(ContextAllowThreading(), 0);
    ASSERT_EQ(ContextInitialize(), 1);
    EXPECT_EQ(ContextMultipleContextsAllowed(), 0);
    EXPECT_EQ(ContextHasMultipleContexts(), 0);
    EXPECT_EQ(ContextIsMultiThreaded(), 0);
    EXPECT_EQ(ContextThreadIsInitialized(), 1);
    EXPECT_EQ(ContextGet(), &gtHvContext);
}
