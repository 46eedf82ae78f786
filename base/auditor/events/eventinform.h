/*
 * NAME
 *      eventinform.h - informs and launches on events
 *
 * SYNOPSIS
 *      int32_t AudAddInform(const AudEventKeyT* key, MsgAddressO* address);
 *      int32_t AudLoadLaunches(void);
 *      void    AudEventsProcessDied(MsgAddressO* dead);
 *
 * DESCRIPTION
 *      The inform map lives in memory only; the launch map is kept in launches.bin.
 *
 *      KIND                  FORMAT      FIELDS
 *      AUD_INFORM_ON_EVENT   s;s;o;o;    class, name, LIST of MSG_ADDRESS, extensions
 *      AUD_LAUNCH_ON_EVENT   s;s;o;o;    class, name, LIST of PROC_ADDRESS, extensions
 */
#ifndef HV_AUDITOR_EVENTINFORM_H
#define HV_AUDITOR_EVENTINFORM_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"

#include "events.h"

extern "C" {

/* AUD_INFORM_ON_EVENT and AUD_LAUNCH_ON_EVENT */
typedef struct AudInformOnEventO {
    char* eventClass; /* s */
    char* name;       /* s */
    ListO* entries;   /* o: MSG_ADDRESS (informs) or PROC_ADDRESS (launches), in registration order */
    void* extensions; /* o */
} AudInformOnEventO;

int32_t AudAddInform(const AudEventKeyT* key, MsgAddressO* address);
int32_t AudLoadLaunches(void);
int32_t AudSaveLaunches(void);
void AudEventsProcessDied(MsgAddressO* dead);
void AudInformCleanup(void);
/* AudFindInform, AudFindLaunch - the entry of the event (borrowed), or null */
AudInformOnEventO* AudFindInform(const AudEventKeyT* key);
AudInformOnEventO* AudFindLaunch(const AudEventKeyT* key);

int32_t AudHandleInformOnEventRequest(MsgMessageO* message, void* cookie);
int32_t AudHandleCancelEventInformRequest(MsgMessageO* message, void* cookie);
int32_t AudHandleLaunchOnEventRequest(MsgMessageO* message, void* cookie);
int32_t AudHandleCancelEventLaunchRequest(MsgMessageO* message, void* cookie);
int32_t AudHandleCheckRegisteredForLaunchRequest(MsgMessageO* message, void* cookie);
int32_t AudProcessDiedHandler(MsgMessageO* message, void* cookie);

} /* extern "C" */

#endif
