/*
 * NAME
 *      service - start, stop and query the system's service on the local machine
 *
 * SYNOPSIS
 *      int32_t ServiceStartHalvoren(void);
 *      int32_t ServiceStopHalvoren(void);
 *      int32_t ServiceQueryHalvoren(int32_t* state);
 *      int32_t ServiceIsHalvorenRunning(void);
 *      int32_t ServiceInstallHalvoren(void);
 *      int32_t ServiceRemoveHalvoren(void);
 *
 * DESCRIPTION
 *      The service functions run <home>/bin/hvpmgr (start: no arguments; stop: the single
 *      argument "shutdown") as a child process and wait for it; they return 1 when it ran
 *      and exited with status 0, and 0 otherwise. The service runs while another process
 *      holds the process manager's pid-file lock; ServiceQueryHalvoren gives SERVICE_RUNNING
 *      or SERVICE_STOPPED. Installing and removing have nothing to do on this system.
 */
#ifndef HV_CORE_SERVICE_H
#define HV_CORE_SERVICE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SERVICE_RUNNING 1
#define SERVICE_STOPPED 2

int32_t ServiceStartHalvoren(void);
int32_t ServiceStopHalvoren(void);
int32_t ServiceQueryHalvoren(int32_t* state);
int32_t ServiceIsHalvorenRunning(void);
int32_t ServiceInstallHalvoren(void);
int32_t ServiceRemoveHalvoren(void);

#ifdef __cplusplus
}
#endif

#endif
