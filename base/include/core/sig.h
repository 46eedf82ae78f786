/*
 * NAME
 *      sig - signal handlers, held signals and alarm-free critical sections
 *
 * SYNOPSIS
 *      SigHandlerT SigSet(int32_t signal, SigHandlerT handler);
 *      SigHandlerT SigGet(int32_t signal);
 *      SigHandlerT SigIgnore(int32_t signal);
 *      int32_t     SigIgnoreAll(void);
 *      int32_t     SigHold(int32_t signal);
 *      int32_t     SigRelease(int32_t signal);
 *      int32_t     SigHoldAll(void);
 *      int32_t     SigHoldSet(const sigset_t* set);
 *      int32_t     SigReleaseSet(const sigset_t* set);
 *      int32_t     SigPause(int32_t signal);
 *      int32_t     SigNotifyStop(void);
 *      int32_t     SigNotifyStart(void);
 *      int32_t     SigEnteringHandler(void);
 *      int32_t     SigLeavingHandler(void);
 *      int32_t     SigErrorCode(void);
 *
 * DESCRIPTION
 *      Signal numbers are the platform's; "held" means blocked in the process signal mask.
 *      The held set holds SIGALRM only: every handler installed with SigSet runs with it
 *      held, and SigNotifyStop / SigNotifyStart bracket the critical sections in which the
 *      timer alarm must not fire. Sections nest; the alarm is released when the outermost
 *      one ends. A handler marks itself as inside a section with SigEnteringHandler and
 *      SigLeavingHandler, which count without touching the mask.
 *
 *      Functions returning int32_t give 1 on success and 0 on failure.
 */
#ifndef HV_CORE_SIG_H
#define HV_CORE_SIG_H

#include <signal.h>
#include <stdint.h>

#include "core/context.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*SigHandlerT)(int signal);

SigHandlerT SigSet(int32_t signal, SigHandlerT handler);
SigHandlerT SigGet(int32_t signal);
SigHandlerT SigIgnore(int32_t signal);
int32_t SigIgnoreAll(void);

int32_t SigHold(int32_t signal);
int32_t SigRelease(int32_t signal);
int32_t SigHoldAll(void);
int32_t SigHoldSet(const sigset_t* set);
int32_t SigReleaseSet(const sigset_t* set);
int32_t SigPause(int32_t signal);

int32_t SigNotifyStop(void);
int32_t SigNotifyStart(void);
int32_t SigEnteringHandler(void);
int32_t SigLeavingHandler(void);

int32_t SigErrorCode(void);
void SigCleanup(void);

int32_t SigInitialize(void);
int32_t SigInitializeThread(HvContextT* context);
void SigReleaseThread(HvContextT* context);

#ifdef __cplusplus
}
#endif

#endif
