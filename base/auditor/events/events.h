/*
 * NAME
 *      events.h - the event unit of the auditor: event types, their catalogue and start-up
 *
 * SYNOPSIS
 *      int32_t AudEventsInit(void);
 *      int32_t AudAddEventType(AudEventTypeO* type);
 *      int32_t AudRemoveEventType(const AudEventKeyT* key);
 *      AudEventTypeO* AudFindEventType(const AudEventKeyT* key);
 *      int32_t GetAllEventTypes(ListO** out);
 *      int32_t AudSetEventsBackupState(int32_t* errorCode, int32_t state);
 *      char* AudGetEventTypesFileName(void);
 *      char* AudGetLaunchOnEventsFileName(void);
 *      char* AudGetGlobalNotificationFileName(void);
 *
 * DESCRIPTION
 *      An event is named by {class, name}, compared without regard to case. The file-name
 *      functions hand out a path the module keeps (the caller does not free it), built
 *      afresh from the database directory on each call.
 *
 *      KIND                      FORMAT            FIELDS
 *      AUD_EVENT_TYPE            s;i;s;i;s;i;o;    name, id, class, id, description, id, extensions
 *      AUD_GET_EVENT_LIST_REQUEST s;o;             class filter, extensions
 *      AUD_GET_EVENT_LIST_RESPONSE b;o;o;          success, LIST of AUD_EVENT_INFO, extensions
 */
#ifndef HV_AUDITOR_EVENTS_H
#define HV_AUDITOR_EVENTS_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"

#include "auditor.h"
#include "messages/msgaud.h"

extern "C" {

/* The key of an event in every map of the unit. */
typedef struct AudEventKeyT {
    const char* eventClass;
    const char* name;
} AudEventKeyT;

typedef struct AudEventTypeO {
    char* name;            /* s */
    int32_t nameId;        /* i */
    char* eventClass;      /* s */
    int32_t classId;       /* i */
    char* description;     /* s */
    int32_t descriptionId; /* i */
    void* extensions;      /* o: holds AUD_STATIC_EVENT_FLAG {1} for a static type */
} AudEventTypeO;

/* Result codes of the event requests. */
enum {
    AUD_EVENT_FAILED = 0,
    AUD_EVENT_DONE = 1,
    AUD_EVENT_EXISTS = 3,
    AUD_EVENT_NOT_REGISTERED = 6,
    AUD_EVENT_NOT_INFORMED = 8,
    AUD_EVENT_NOT_LAUNCHED = 9,
    AUD_EVENT_LAUNCHED = 10
};

int32_t AudEventsInit(void);
void AudEventsCleanup(void);
int32_t AudAddEventType(AudEventTypeO* type);
int32_t AudRemoveEventType(const AudEventKeyT* key);
/* AudFindEventType - the stored type (borrowed), or null */
AudEventTypeO* AudFindEventType(const AudEventKeyT* key);
int32_t AudLoadEventTypes(void);
int32_t AudRegisterStaticEvents(void);
int32_t GetAllEventTypes(ListO** out);
/* AudEventClasses - the class list (borrowed) */
ListO* AudEventClasses(void);
int32_t AudSetEventsBackupState(int32_t* errorCode, int32_t state);
char* AudGetEventTypesFileName(void);
char* AudGetLaunchOnEventsFileName(void);
char* AudGetGlobalNotificationFileName(void);
/* AudEventHistoryFields - the fields of the "events" table loaded at start-up (borrowed) */
ListO* AudEventHistoryFields(void);

int32_t AudHandleRegisterEventRequest(MsgMessageO* message, void* cookie);
int32_t AudHandleUnregisterEventRequest(MsgMessageO* message, void* cookie);
int32_t AudHandleGetEventListRequest(MsgMessageO* message, void* cookie);

void AudBrowseEventClasses(AudDoActionO* action, MsgMessageO* message);
void AudBrowseEventsInClass(AudDoActionO* action, MsgMessageO* message);
void AudShowEventTypeScreen(AudDoActionO* action, MsgMessageO* message);

/* AudEventRequestAllowed - a register, inform or launch request the auditor serves: from
 * a local process, or over a proxied channel whose user holds EDIT_GLOBAL_NOTIFICATION */
int32_t AudEventRequestAllowed(MsgMessageO* message, const char* what);
/* AudSameText - equal without regard to case; null equals only null */
int32_t AudSameText(const char* a, const char* b);

} /* extern "C" */

#endif
