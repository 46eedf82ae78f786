/*
 * NAME
 *      eventraise.h - raising events: notifications, informs, launches and the tracking of
 *      events whose raiser wants to hear when all is done
 *
 * SYNOPSIS
 *      int32_t AudProcessRaisedEvent(const AudEventKeyT* key, ListO* messages, int32_t informWhenDone,
 *                                    void* context, MsgAddressO* originator);
 *      void    AudStartNotification(AudEventNotificationO* entry, const AudEventKeyT* event,
 *                                   ListO* messages, AudUserO* user, AudEventInProgressO* tracked);
 *
 * DESCRIPTION
 *      KIND                       FORMAT          FIELDS
 *      AUD_EVENT_IN_PROGRESS      i;o;o;o;b;      id, originator, context, LIST of processors, complete
 *      AUD_EVENT_PROCESSOR        i;o;            processor id, address (null until known)
 *      AUD_NOTIFY_TASK_COOKIE     i;o;o;          task id, processor, event in progress
 *      AUD_EVENT_PROCESSING_OVER  o;o;            the raiser's context, extensions
 *      NOT_NOTIFICATION           s;o;o;b;i;o;    script, LIST of NOT_ENV_VAR, messages, ack, id, ext
 *      NOT_ENV_VAR                s;s;i;b;o;      name, text, number, is-number, extensions
 *      NOT_SCRIPT_EXITED          b;i;o;          success, processor id, extensions
 */
#ifndef HV_AUDITOR_EVENTRAISE_H
#define HV_AUDITOR_EVENTRAISE_H

#include <stdint.h>

#include "auditor/audnottree.h"
#include "core/list.h"
#include "core/msgbase.h"

#include "events.h"
#include "messages/msgaud.h"

extern "C" {

typedef struct AudEventProcessorO {
    int32_t id;           /* i: from 1000 up */
    MsgAddressO* address; /* o */
} AudEventProcessorO;

typedef struct AudEventInProgressO {
    int32_t id;              /* i: from 0 up */
    MsgAddressO* originator; /* o */
    void* context;           /* o */
    ListO* processors;       /* o: LIST of AUD_EVENT_PROCESSOR */
    int32_t complete;        /* b: the raise pass is over */
} AudEventInProgressO;

typedef struct AudNotifyTaskCookieO {
    int32_t taskId;                /* i */
    AudEventProcessorO* processor; /* o */
    AudEventInProgressO* event;    /* o */
} AudNotifyTaskCookieO;

typedef struct NotNotificationO {
    char* script;        /* s: relative to the scripts directory */
    ListO* environment;  /* o: LIST of NOT_ENV_VAR */
    void* messages;      /* o */
    int32_t acknowledge; /* b */
    int32_t processorId; /* i */
    void* extensions;    /* o */
} NotNotificationO;

typedef struct NotEnvVarO {
    char* name;       /* s */
    char* text;       /* s */
    int32_t number;   /* i */
    int32_t isNumber; /* b */
    void* extensions; /* o */
} NotEnvVarO;

typedef struct NotScriptExitedO {
    int32_t success;     /* b */
    int32_t processorId; /* i */
    void* extensions;    /* o */
} NotScriptExitedO;

int32_t AudRaiseInit(void);
void AudRaiseCleanup(void);
int32_t AudProcessRaisedEvent(const AudEventKeyT* key, ListO* messages, int32_t informWhenDone, void* context,
                              MsgAddressO* originator);
void AudStartNotification(AudEventNotificationO* entry, const AudEventKeyT* event, ListO* messages,
                          AudUserO* user, AudEventInProgressO* tracked);
/* AudNotificationScriptIsSafe - a relative path without a ".." component */
int32_t AudNotificationScriptIsSafe(const char* script);
/* AudBuildNotificationEnv - the environment of one notification, in its documented order */
ListO* AudBuildNotificationEnv(AudEventNotificationO* entry, const AudEventKeyT* event, ListO* messages,
                               AudUserO* user);
void AudEventProcessorsDied(MsgAddressO* dead);
/* AudEventsInProgress - how many tracked events wait (for tests and traces) */
int32_t AudEventsInProgress(void);

int32_t AudHandleRaiseEventRequest(MsgMessageO* message, void* cookie);
int32_t AudHandleScriptExited(MsgMessageO* message, void* cookie);
int32_t AudHandleProcessedEvent(MsgMessageO* message, void* cookie);
int32_t AudNotifyTaskReturnHandler(MsgMessageO* message, void* cookie);
int32_t AudLaunchTaskReturnHandler(MsgMessageO* message, void* cookie);

} /* extern "C" */

#endif
