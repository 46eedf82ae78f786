/*
 * NAME
 *      util - what the process-management daemons share: notices to every server
 *
 * SYNOPSIS
 *      void UtilLogToAllServers(const char* text, int32_t level, void* context);
 *      void UtilLogToServer(const char* server, const char* text, int32_t level);
 *
 * DESCRIPTION
 *      Notices of the process, communications and network managers (access refused or
 *      granted, memory reports, address changes) go to the log daemon (process 7) of every
 *      server listed in servers.cfg [ostrale servers] "all servers", with log id 100060.
 *      The process's own log address is put back afterwards.
 */
#ifndef HV_PROCESSMANAGER_UTIL_H
#define HV_PROCESSMANAGER_UTIL_H

#include <stdint.h>

#define UTIL_LOG_ID 100060

#ifdef __cplusplus
extern "C" {
#endif

/* UtilLogToAllServers - the text, at the level and with the context object, to every server */
void UtilLogToAllServers(const char* text, int32_t level, void* context);
/* UtilLogToServer - the text, at the level, to one server's log daemon */
void UtilLogToServer(const char* server, const char* text, int32_t level);

#ifdef __cplusplus
}
#endif

#endif
