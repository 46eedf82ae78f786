/*
 * NAME
 *      notify.h - the global notification profile, the methods of an event and the
 *      variables of a method
 *
 * SYNOPSIS
 *      int32_t AudLoadGlobalNotification(void);
 *      int32_t AudSaveGlobalNotification(void);
 *      int32_t AudStringToEnvList(ListO** out, const char* text);
 *      void    AudGetEnvListForUserNot(ListO** out, const char* eventClass, const char* name,
 *                                      const char* script, ListO* notifications);
 *      int32_t GetGlobalNotifysInfo(ListO** out);
 *
 * DESCRIPTION
 *      KIND                                  FORMAT       FIELDS
 *      AUD_GET_GLOBAL_NOTIFICATION_REQUEST   i;o;         unused, extensions
 *      AUD_GET_GLOBAL_NOTIFICATION_RESPONSE  b;s;o;o;     success, error text, the list, extensions
 *      AUD_SET_GLOBAL_NOTIFICATION_REQUEST   o;b;o;       LIST of AUD_EVENT_NOTIFICATION, add, ext
 *      AUD_SET_GLOBAL_NOTIFICATION_RESPONSE  b;s;o;       success, error text, extensions
 *      NOT_METHOD_LIST_QUERY                 s;o;o;       directory, context, extensions
 *      NOT_METHOD_LIST_RESULTS               o;b;o;o;     context, success, LIST of NOT_METHOD_INFO, ext
 *      AUD_GET_NOTIFY_METHODS_CONTEXT        o;o;o;i;     GUI message, action, user's list, task id
 *      AUD_GET_EVENT_ENV_HANDLER_CONTEXT     o;o;         action, GUI message
 *      REP_NOTIFY_INFO                       b;i;s;s;s;o; global, UID, class, name, method, variables
 */
#ifndef HV_AUDITOR_NOTIFY_H
#define HV_AUDITOR_NOTIFY_H

#include <stdint.h>

#include "core/list.h"
#include "messages/msgaud.h"
#include "core/msgbase.h"

#include "auditor.h"

extern "C" {

typedef struct AudGetGlobalNotificationRequestO {
    int32_t unused;   /* i */
    void* extensions; /* o */
} AudGetGlobalNotificationRequestO;

typedef struct AudGetGlobalNotificationResponseO {
    int32_t success;  /* b */
    char* errorText;  /* s */
    void* list;       /* o */
    void* extensions; /* o */
} AudGetGlobalNotificationResponseO;

/* AUD_SET_GLOBAL_NOTIFICATION_REQUEST and its response are in messages/msgaud.h. */

typedef struct NotMethodListQueryO {
    char* directory;  /* s: "global" or "users" */
    void* context;    /* o */
    void* extensions; /* o */
} NotMethodListQueryO;

typedef struct NotMethodListResultsO {
    void* context;    /* o */
    int32_t success;  /* b */
    void* methods;    /* o: LIST of NOT_METHOD_INFO */
    void* extensions; /* o */
} NotMethodListResultsO;

typedef struct AudGetNotifyMethodsContextO {
    void* message;       /* o: the GUI's PLUGIN_DO_ACTION_MSG */
    void* action;        /* o: its PLUGIN_DO_ACTION */
    void* notifications; /* o: the user's list, or null for the global profile */
    int32_t taskId;      /* i */
} AudGetNotifyMethodsContextO;

typedef struct AudGetEventEnvHandlerContextO {
    void* action;  /* o */
    void* message; /* o */
} AudGetEventEnvHandlerContextO;

typedef struct RepNotifyInfoO {
    int32_t global;   /* b */
    int32_t uid;      /* i */
    char* eventClass; /* s */
    char* name;       /* s */
    char* method;     /* s: the method's display name */
    void* variables;  /* o */
} RepNotifyInfoO;

int32_t AudLoadGlobalNotification(void);
int32_t AudSaveGlobalNotification(void);
void AudNotifyCleanup(void);
/* AudGlobalNotifications - the global list (borrowed), descending by class, then name */
ListO* AudGlobalNotifications(void);
int32_t AudRemoveGlobalNotificationsForEvent(const char* eventClass, const char* name);
int32_t GetGlobalNotifysInfo(ListO** out);
int32_t AudStringToEnvList(ListO** out, const char* text);
void AudGetEnvListForUserNot(ListO** out, const char* eventClass, const char* name, const char* script,
                             ListO* notifications);
/* AudNotificationListIsSafe - every entry's script is relative and free of ".." */
int32_t AudNotificationListIsSafe(ListO* notifications);

int32_t AudHandleGetGlobalNotificationRequest(MsgMessageO* message, void* cookie);
int32_t AudHandleSetGlobalNotificationRequest(MsgMessageO* message, void* cookie);
int32_t AudHandleMethodListResults(MsgMessageO* message, void* cookie);
int32_t AudNotifyMethodsTaskReturnHandler(MsgMessageO* message, void* cookie);
int32_t AudMethodEnvScreenCallback(MsgMessageO* message, AudScreenCallbackO* record);

void AudCloseNotificationNode(AudDoActionO* action, MsgMessageO* message);
void AudListNotificationMethods(AudDoActionO* action, MsgMessageO* message);
void AudShowMethodEnvScreen(AudDoActionO* action, MsgMessageO* message);

} /* extern "C" */

#endif
