/*
 * NAME
 *      audevent - event types, inform and launch requests, raising and acknowledging events
 *
 * SYNOPSIS
 *      int32_t AudRegisterEventType(const char* name, int32_t nameValue, const char* eventClass,
 *                                   int32_t classValue, const char* description, int32_t descriptionValue);
 *      int32_t AudUnRegisterEventType(const char* name, const char* eventClass);
 *      int32_t AudInformOnEvent(const char* name, const char* eventClass);
 *      int32_t AudCancelInformOnEvent(const char* name, const char* eventClass);
 *      int32_t AudLaunchOnEvent(const char* name, const char* eventClass, const char* text1, const char*
 * text2); int32_t AudCancelLaunchOnEvent(const char* name, const char* eventClass, const char* text1, const
 * char* text2); int32_t AudCheckRegisteredForLaunch(const char* name, const char* eventClass, const char*
 * text1, const char* text2); int32_t AudRaiseEventVa(const char* name, const char* eventClass, int32_t
 * broadcast, int32_t flag, void* context, ...); int32_t AudRaiseEventWithMsg(const char* name, const char*
 * eventClass, const char* text); int32_t AudRaiseEventWithFile(const char* name, const char* eventClass,
 * const char* path); int32_t AudRaiseEventWithMsgAndFile(const char* name, const char* eventClass, const
 * char* path, const char* text); int32_t AudRaiseInformEventWithMsgAndFile(const char* name, const char*
 * eventClass, const char* path, const char* text, void* context); int32_t AudCreateEventMsg(AudEventMsgO**
 * out, const char* text); int32_t AudAcknowledgeEvent(void* eventRaised); int32_t
 * AudEventInfoGetIsStatic(void* eventInfo); void    AudEventInfoSetIsStatic(void* eventInfo, int32_t flag);
 *
 * DESCRIPTION
 *      Every request goes to the connected auditor, and only its answer counts. Result
 *      codes of the requests: AUD_RESULT_BAD_ARGS (4) for a missing text,
 *      AUD_RESULT_NOT_CONNECTED (2) without a connection, AUD_RESULT_NO_ANSWER (5, register
 *      only: no answer within 30 seconds), 0 when the exchange failed, otherwise the
 *      answer's 32-bit result field (its third field; the fifth for the launch check). The other requests
 *      wait for their answer without a time limit, the caller's handlers running meanwhile.
 *
 *      AudRaiseEventVa sends AUD_RAISE_EVENT_REQUEST_MSG (4045) with the objects that follow
 *      the context, up to the first null, in a new LIST (none when there are none). With
 *      the broadcast flag it goes to process 8 of every server of servers.cfg
 *      [ostrale servers] "all servers", connected or not, and the result is 0 whatever the
 *      sends gave; otherwise to the connected auditor: 1 when sent. The wrappers attach an
 *      AUD_EVENT_MSG and/or an AUD_EVENT_FILE (the message first);
 *      AudRaiseInformEventWithMsgAndFile sets the flag and passes the context.
 *
 *      AudAcknowledgeEvent answers an AUD_EVENT_RAISED whose acknowledgement the auditor
 *      asked for with AUD_PROCESSED_EVENT_MSG (4068) and the event id; for one without the
 *      request it sends nothing and returns 1.
 *
 *      The static flag of an AUD_EVENT_INFO is an AUD_STATIC_EVENT_FLAG {1} in its
 *      extension list (fourth field).
 *
 *      KIND                                      FORMAT           FIELDS
 *      AUD_REGISTER_EVENT_REQUEST                s;i;s;i;s;i;o;   name, value, class, value, description,
 * value, spare AUD_UNREGISTER_EVENT_REQUEST (and inform) s;s;o;           name, class, spare AUD_*_RESPONSE
 * s;s;i;o;         name, class, result, spare AUD_LAUNCH_ON_EVENT_REQUEST (and cancel)  s;s;s;s;o; name,
 * class, text, text, spare AUD_CHECK_REGISTERED_FOR_LAUNCH_RESPONSE  s;s;s;s;i;o;     name, class, text,
 * text, result, spare AUD_RAISE_EVENT_REQUEST                   s;s;b;o;o;o;     name, class, flag, context,
 * LIST or null, spare AUD_EVENT_MSG, AUD_EVENT_FILE             s;o;             message text / file path,
 * spare AUD_EVENT_RAISED                          s;s;o;b;i;o;     name, class, objects, ack requested, id,
 * spare AUD_PROCESSED_EVENT                       i;o;             event id, spare AUD_EVENT_INFO s;s;s;o;
 * name, class, description, extension list AUD_STATIC_EVENT_FLAG                     b;               1
 *
 * DIAGNOSTICS
 *      Every failure is traced at ALWAYS under "AUDEVENT"; nothing is retried.
 */
#ifndef HV_AUDITOR_AUDEVENT_H
#define HV_AUDITOR_AUDEVENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    AUD_RESULT_FAILED = 0,
    AUD_RESULT_NOT_CONNECTED = 2,
    AUD_RESULT_BAD_ARGS = 4,
    AUD_RESULT_NO_ANSWER = 5
};

typedef struct AudRegisterEventRequestO {
    char* name;               /* s */
    int32_t nameValue;        /* i */
    char* eventClass;         /* s */
    int32_t classValue;       /* i */
    char* description;        /* s */
    int32_t descriptionValue; /* i */
    void* spare;              /* o */
} AudRegisterEventRequestO;

/* AUD_UNREGISTER_EVENT_REQUEST, AUD_INFORM_ON_EVENT_REQUEST, AUD_CANCEL_EVENT_INFORM_REQUEST */
typedef struct AudEventRequestO {
    char* name;       /* s */
    char* eventClass; /* s */
    void* spare;      /* o */
} AudEventRequestO;

/* The answers of every request but the launch check. */
typedef struct AudEventResponseO {
    char* name;       /* s */
    char* eventClass; /* s */
    int32_t result;   /* i */
    void* spare;      /* o */
} AudEventResponseO;

/* AUD_LAUNCH_ON_EVENT_REQUEST, AUD_CANCEL_EVENT_LAUNCH_REQUEST,
 * AUD_CHECK_REGISTERED_FOR_LAUNCH_REQUEST */
typedef struct AudLaunchRequestO {
    char* name;       /* s */
    char* eventClass; /* s */
    char* text1;      /* s */
    char* text2;      /* s */
    void* spare;      /* o */
} AudLaunchRequestO;

typedef struct AudCheckLaunchResponseO {
    char* name;       /* s */
    char* eventClass; /* s */
    char* text1;      /* s */
    char* text2;      /* s */
    int32_t result;   /* i */
    void* spare;      /* o */
} AudCheckLaunchResponseO;

typedef struct AudRaiseEventRequestO {
    char* name;       /* s */
    char* eventClass; /* s */
    int32_t flag;     /* b: 1 asks to be told when the processing is over */
    void* context;    /* o: the caller's, or null */
    void* attached;   /* o: LIST of AUD_EVENT_MSG / AUD_EVENT_FILE, or null */
    void* spare;      /* o */
} AudRaiseEventRequestO;

/* AUD_EVENT_MSG and AUD_EVENT_FILE */
typedef struct AudEventMsgO {
    char* text;  /* s: the message text, or the file path */
    void* spare; /* o */
} AudEventMsgO;

typedef struct AudEventRaisedO {
    char* name;          /* s */
    char* eventClass;    /* s */
    void* objects;       /* o: the raise's attached objects */
    int32_t acknowledge; /* b: the auditor wants AUD_PROCESSED_EVENT_MSG */
    int32_t eventId;     /* i */
    void* spare;         /* o */
} AudEventRaisedO;

typedef struct AudProcessedEventO {
    int32_t eventId; /* i */
    void* spare;     /* o */
} AudProcessedEventO;

typedef struct AudEventInfoO {
    char* name;        /* s */
    char* eventClass;  /* s */
    char* description; /* s */
    void* extensions;  /* o: extension LIST, or null */
} AudEventInfoO;

typedef struct AudStaticEventFlagO {
    int32_t isStatic; /* b */
} AudStaticEventFlagO;

int32_t AudRegisterEventType(const char* name, int32_t nameValue, const char* eventClass, int32_t classValue,
                             const char* description, int32_t descriptionValue);
int32_t AudUnRegisterEventType(const char* name, const char* eventClass);
int32_t AudInformOnEvent(const char* name, const char* eventClass);
int32_t AudCancelInformOnEvent(const char* name, const char* eventClass);
int32_t AudLaunchOnEvent(const char* name, const char* eventClass, const char* text1, const char* text2);
int32_t AudCancelLaunchOnEvent(const char* name, const char* eventClass, const char* text1,
                               const char* text2);
int32_t AudCheckRegisteredForLaunch(const char* name, const char* eventClass, const char* text1,
                                    const char* text2);

int32_t AudRaiseEventVa(const char* name, const char* eventClass, int32_t broadcast, int32_t flag,
                        void* context, ...);
int32_t AudRaiseEventWithMsg(const char* name, const char* eventClass, const char* text);
int32_t AudRaiseEventWithFile(const char* name, const char* eventClass, const char* path);
int32_t AudRaiseEventWithMsgAndFile(const char* name, const char* eventClass, const char* path,
                                    const char* text);
int32_t AudRaiseInformEventWithMsgAndFile(const char* name, const char* eventClass, const char* path,
                                          const char* text, void* context);
int32_t AudCreateEventMsg(AudEventMsgO** out, const char* text);
int32_t AudAcknowledgeEvent(void* eventRaised);

int32_t AudEventInfoGetIsStatic(void* eventInfo);
void AudEventInfoSetIsStatic(void* eventInfo, int32_t flag);

#ifdef __cplusplus
}
#endif

#endif
