/*
 * NAME
 *      sig - signal handlers, held signals and alarm-free critical sections
 *
 * DESCRIPTION
 *      Process-wide state: the held set ({SIGALRM}, made by SigInitialize), the
 *      initialised flag and the nesting counter of critical sections. The process runs
 *      one thread, so these are plain words and the mask changes are the process's.
 *
 *      SigNotifyStop blocks the held set and counts; SigNotifyStart counts down and
 *      unblocks only when the count reaches 0, so a section entered inside another keeps
 *      the alarm held until the outer one ends. Before SigInitialize both do nothing: the
 *      modules that start earlier must not change the mask on their own.
 *
 * DIAGNOSTICS
 *      None; a refused system call is reported through the result.
 */
#include <errno.h>
#include <signal.h>
#include <string.h>

#include "core/context.h"
#include "core/sig.h"
#include "modules.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("SIGNAL")

namespace {

sigset_t gHeldSet;            /* signals held during handlers and critical sections */
int32_t gInitialised = 0;     /* SigInitialize has run */
int32_t gNesting = 0;         /* depth of critical sections */
const int32_t gErrorCode = 0; /* nothing sets it */

/* changeMask - one sigprocmask call as a boolean result */
int32_t changeMask(int how, const sigset_t* set) {
    if (set == nullptr)
        return 0;
    return sigprocmask(how, set, nullptr) == 0 ? 1 : 0;
}

/* singleSet - the set that holds one signal; false for a signal the platform lacks */
bool singleSet(int32_t signal, sigset_t* set) {
    sigemptyset(set);
    return sigaddset(set, signal) == 0;
}

} // namespace

extern "C" {

int32_t SigInitialize(void) {
    sigemptyset(&gHeldSet);
    sigaddset(&gHeldSet, SIGALRM);
    gInitialised = 1;
    return 1;
}

int32_t SigInitializeThread(HvContextT*) {
    return 1;
}

void SigReleaseThread(HvContextT*) {}

void SigCleanup(void) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "SigCleanup");
}

SigHandlerT SigSet(int32_t signal, SigHandlerT handler) {
    struct sigaction action;
    struct sigaction previous;
    memset(&action, 0, sizeof action);
    memset(&previous, 0, sizeof previous);
    action.sa_handler = handler;
    action.sa_mask = gHeldSet;
    action.sa_flags = 0;
    if (sigaction(signal, &action, &previous) != 0)
        return SIG_ERR;
    return previous.sa_handler;
}

SigHandlerT SigGet(int32_t signal) {
    struct sigaction current;
    memset(&current, 0, sizeof current);
    if (sigaction(signal, nullptr, &current) != 0)
        return SIG_ERR;
    return current.sa_handler;
}

SigHandlerT SigIgnore(int32_t signal) {
    return SigSet(signal, SIG_IGN);
}

int32_t SigIgnoreAll(void) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    if (sigprocmask(SIG_BLOCK, &all, &previous) != 0)
        return 0;
    /* Signals that cannot be ignored (SIGKILL, SIGSTOP, those the C library reserves)
       simply refuse; that is no failure of the whole. */
    for (int32_t signal = 1; signal <= 32; ++signal)
        SigIgnore(signal);
    return sigprocmask(SIG_SETMASK, &previous, nullptr) == 0 ? 1 : 0;
}

int32_t SigHold(int32_t signal) {
    sigset_t set;
    if (!singleSet(signal, &set))
        return 0;
    return changeMask(SIG_BLOCK, &set);
}

int32_t SigRelease(int32_t signal) {
    sigset_t set;
    if (!singleSet(signal, &set))
        return 0;
    return changeMask(SIG_UNBLOCK, &set);
}

int32_t SigHoldAll(void) {
    sigset_t all;
    sigfillset(&all);
    return changeMask(SIG_BLOCK, &all);
}

int32_t SigHoldSet(const sigset_t* set) {
    return changeMask(SIG_BLOCK, set);
}

int32_t SigReleaseSet(const sigset_t* set) {
    return changeMask(SIG_UNBLOCK, set);
}

int32_t SigPause(int32_t signal) {
    sigset_t waitMask;
    if (!singleSet(signal, &waitMask))
        return 0;
    /* sigsuspend always returns -1 with EINTR once a handler has run. */
    sigsuspend(&waitMask);
    return SigRelease(signal);
}

int32_t SigNotifyStop(void) {
    if (!gInitialised)
        return 0;
    int32_t result = changeMask(SIG_BLOCK, &gHeldSet);
    ++gNesting;
    return result;
}

int32_t SigNotifyStart(void) {
    if (!gInitialised)
        return 0;
    if (--gNesting == 0)
        return changeMask(SIG_UNBLOCK, &gHeldSet);
    return 1;
}

int32_t SigEnteringHandler(void) {
    ++gNesting;
    return 1;
}

int32_t SigLeavingHandler(void) {
    --gNesting;
    return 1;
}

int32_t SigErrorCode(void) {
    return gErrorCode;
}

} // extern "C"
