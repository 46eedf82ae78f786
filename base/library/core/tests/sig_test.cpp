// Signal helpers: handlers run with SIGALRM held, nested critical sections, held sets,
// ignoring everything, and the pause that keeps its signal held while it waits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <string>

#include "core/context.h"
#include "core/sig.h"

namespace {

bool blocked(int signal) {
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

volatile sig_atomic_t gAlarmHeldInHandler = -1;
volatile sig_atomic_t gOrder[4];
volatile sig_atomic_t gOrderCount = 0;

void recordAlarmMask(int) {
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    gAlarmHeldInHandler = sigismember(&mask, SIGALRM);
}

void recordOrder(int signal) {
    sig_atomic_t count = gOrderCount;
    if (count < 4) {
        gOrder[count] = signal;
        gOrderCount = count + 1;
    }
}

class Sig : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
    }
};

} // namespace

TEST_F(Sig, HandlersRunWithTheAlarmHeldAndSetReturnsThePrevious) {
    EXPECT_EQ(SigSet(SIGUSR1, recordAlarmMask), SIG_DFL);
    EXPECT_EQ(SigGet(SIGUSR1), recordAlarmMask);
    raise(SIGUSR1);
    EXPECT_EQ(gAlarmHeldInHandler, 1);
    EXPECT_FALSE(blocked(SIGALRM)); // the handler's mask ends with the handler
    struct sigaction current;
    sigaction(SIGUSR1, nullptr, &current);
    EXPECT_EQ(current.sa_flags & (SA_RESTART | SA_RESETHAND | SA_NODEFER), 0);
    EXPECT_EQ(SigIgnore(SIGUSR1), recordAlarmMask);
    EXPECT_EQ(SigGet(SIGUSR1), SIG_IGN);
    EXPECT_EQ(SigSet(SIGKILL, recordAlarmMask), SIG_ERR);
}

TEST_F(Sig, NestedSectionsReleaseTheAlarmOnlyAtTheOutermostEnd) {
    EXPECT_EQ(SigNotifyStop(), 1);
    EXPECT_TRUE(blocked(SIGALRM));
    EXPECT_FALSE(blocked(SIGUSR1)); // only the alarm is in the held set
    EXPECT_EQ(SigNotifyStop(), 1);
    EXPECT_EQ(SigNotifyStart(), 1);
    EXPECT_TRUE(blocked(SIGALRM));
    EXPECT_EQ(SigNotifyStart(), 1);
    EXPECT_FALSE(blocked(SIGALRM));

    // A handler marks itself inside a section: the section it opens does not release.
    SigEnteringHandler();
    SigNotifyStop();
    SigNotifyStart();
    EXPECT_TRUE(blocked(SIGALRM));
    SigLeavingHandler();
    EXPECT_EQ(SigErrorCode(), 0);
}

TEST_F(Sig, HoldAndReleaseSignalsAndSets) {
    EXPECT_EQ(SigHold(SIGUSR2), 1);
    EXPECT_TRUE(blocked(SIGUSR2));
    EXPECT_EQ(SigRelease(SIGUSR2), 1);
    EXPECT_FALSE(blocked(SIGUSR2));

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTERM);
    EXPECT_EQ(SigHoldSet(&set), 1);
    EXPECT_TRUE(blocked(SIGHUP));
    EXPECT_TRUE(blocked(SIGTERM));
    EXPECT_EQ(SigReleaseSet(&set), 1);
    EXPECT_FALSE(blocked(SIGHUP) || blocked(SIGTERM));
    EXPECT_EQ(SigHoldSet(nullptr), 0);

    EXPECT_EQ(SigHoldAll(), 1);
    EXPECT_TRUE(blocked(SIGINT) && blocked(SIGALRM) && blocked(SIGCHLD));
    EXPECT_EQ(SigHold(0), 0);
    EXPECT_EQ(SigHold(100000), 0);
}

TEST_F(Sig, IgnoreAllIgnoresTheClassicSignalsAndKeepsTheMask) {
    SigHold(SIGUSR2);
    EXPECT_EQ(SigIgnoreAll(), 1);
    for (int signal : {SIGHUP, SIGINT, SIGUSR1, SIGPIPE, SIGTERM, SIGALRM})
        EXPECT_EQ(SigGet(signal), SIG_IGN) << signal;
    EXPECT_EQ(SigGet(SIGKILL), SIG_DFL);
    EXPECT_TRUE(blocked(SIGUSR2));
    EXPECT_FALSE(blocked(SIGINT));
}

// SigPause waits with only its own signal held: a pending SIGUSR2 stays pending while
// the wait lasts, another signal (the timer's SIGALRM) ends it, and SIGUSR2 is then
// released and delivered.
TEST_F(Sig, PauseKeepsItsSignalHeldUntilTheWaitEnds) {
    SigSet(SIGALRM, recordOrder);
    SigSet(SIGUSR2, recordOrder);
    SigHold(SIGUSR2);
    SigHold(SIGALRM);
    raise(SIGUSR2);
    struct itimerval timer = {};
    timer.it_value.tv_usec = 20000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    EXPECT_EQ(SigPause(SIGUSR2), 1);
    ASSERT_EQ(gOrderCount, 2);
    EXPECT_EQ(gOrder[0], SIGALRM);
    EXPECT_EQ(gOrder[1], SIGUSR2);
    EXPECT_FALSE(blocked(SIGUSR2));
}
