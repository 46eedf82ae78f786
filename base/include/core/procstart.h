/*
 * NAME
 *      procstart - starting programs, the process manager's pid file, process queries and
 *      the start-of-day and end-of-day lists of procmgr.cfg
 * SYNOPSIS
 *      int32_t ProcStartProcess(int32_t* osPid, const char* path, int32_t instance);
 *      char*   ProcIdFileName(int32_t systemId);
 *      int32_t ProcPmgrIsRunning(int32_t claim);
 *      int32_t ProcIsProcessRunning(int32_t systemId, const char* machineName);
 *      int32_t ProcInsertSODProcess(name, server, client, waitForReady, optional, before, reference);
 *      int32_t ProcInsertEODProcess(name, server, client, wait, before, reference);
 * DESCRIPTION
 *      ProcStartProcess forks and runs the program with the argument vector {last path
 *      component, instance number}; the parent does not wait. ProcPmgrIsRunning locks
 *      <home>/etc/hvpmgr.pid; with claim set the own pid is written ("%12ld\n") and the
 *      file stays open and locked for the life of the process. The list editors replace an
 *      entry of the same name, place it before or after a reference and renumber the
 *      "Run order" of the entries of its category 1, 2, 3 ...
 */
#ifndef HV_CORE_PROCSTART_H
#define HV_CORE_PROCSTART_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t ProcStartProcess(int32_t* osPid, const char* path, int32_t instance);
char* ProcIdFileName(int32_t systemId);
int32_t ProcPmgrIsRunning(int32_t claim);
int32_t ProcIsProcessRunning(int32_t systemId, const char* machineName);

int32_t ProcInsertSODProcess(const char* name, int32_t runOnServer, int32_t runOnClient, int32_t waitForReady,
                             int32_t optional, int32_t before, const char* reference);
int32_t ProcAddSODProcessToEnd(const char* name, int32_t runOnServer, int32_t runOnClient,
                               int32_t waitForReady, int32_t optional);
int32_t ProcAddSODProcessToBegining(const char* name, int32_t runOnServer, int32_t runOnClient,
                                    int32_t waitForReady, int32_t optional);
int32_t ProcInsertEODProcess(const char* name, int32_t runOnServer, int32_t runOnClient, int32_t wait,
                             int32_t before, const char* reference);
int32_t ProcAddEODProcessToEnd(const char* name, int32_t runOnServer, int32_t runOnClient, int32_t wait);
int32_t ProcAddEODProcessToBegining(const char* name, int32_t runOnServer, int32_t runOnClient, int32_t wait);

#ifdef __cplusplus
}
#endif

#endif
