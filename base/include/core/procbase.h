/*
 * NAME
 *      procbase - the process unit: crash switch
 *
 * SYNOPSIS
 *      void ProcCrash(int32_t force);
 *      void ProcSetCrash(void);
 *
 * DESCRIPTION
 *      ProcCrash is called on states that must not occur. It does nothing unless force is
 *      set or crashing is switched on ([Trace] "Do Crash" in configure.cfg); then it traces
 *      "Crash program" and sends SIGSEGV to its own process.
 */
#ifndef HV_CORE_PROCBASE_H
#define HV_CORE_PROCBASE_H

#include <stdint.h>

#include "core/context.h"

#ifdef __cplusplus
extern "C" {
#endif

void ProcCrash(int32_t force);
void ProcSetCrash(void);

int32_t ProcessInitialize(void);
int32_t ProcessInitializeThread(HvContextT* context);
void ProcessReleaseThread(HvContextT* context);

#ifdef __cplusplus
}
#endif

#endif
