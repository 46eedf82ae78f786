/*
 * NAME
 *      audconnect - the connection of a process to the auditor of a server
 *
 * SYNOPSIS
 *      int32_t AudConnect(const char* serverName);
 *
 * DESCRIPTION
 *      The auditor is process 8 of every server. AudConnect says hello to the auditor of
 *      the named server and waits up to 2 seconds for its hello back, three times at most,
 *      saying hello again before each new attempt. Only a hello from that very address
 *      counts. On success the address is kept in the process's plug-in data area and every
 *      later call of this library talks to it; a later successful AudConnect replaces it,
 *      a failed one leaves it as it was. There is no disconnect.
 *
 * DIAGNOSTICS
 *      1 when the auditor answered; 0 for a missing server name, a failed send or no
 *      answer after three attempts. Traced at ALWAYS under "AUDCONCT".
 */
#ifndef HV_AUDITOR_AUDCONNECT_H
#define HV_AUDITOR_AUDCONNECT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The auditor's fixed process id on every server. */
#define AUD_AUDITOR_PROCESS_ID 8

int32_t AudConnect(const char* serverName);

#ifdef __cplusplus
}
#endif

#endif
