/*
 * NAME
 *      logdevents - log events (an auditor event tied to a log id), the "Set Log Event"
 *      screen, and the copy of severe records to the system log
 *
 * SYNOPSIS
 *      int32_t LogdLoadLogEventTypes(void);
 *      int32_t LogdSaveLogEventTypes(void);
 *      void    LogdRaiseForRecord(void* record);
 *      void    LogdSetLogEventsBackupState(int32_t state);
 *      int32_t LogdHandleSetEventScreen(MsgMessageO* message, void* cookie);
 *      int32_t LogdHandleScreenCallback(MsgMessageO* message, void* cookie);
 *      void    LogdSyslogStart(int32_t level);
 *      void    LogdSyslogForward(void* record);
 *
 * DESCRIPTION
 *      The event map holds one LOG_EVENT per log id; it is kept in logevents.bin of the
 *      database home directory as the serialised list of its entries, rewritten whole
 *      through the safe rewrite on every save. While the log events are being backed up
 *      (state 1) nothing is written; the map still changes and the next save after the
 *      backup writes it.
 *
 *      Every stored record is offered to LogdRaiseForRecord: when its log id has an entry,
 *      the entry's event is raised in the class "Log Daemon" with a text naming the client,
 *      the message and the time; a record carrying an object raises it with that object in
 *      the file "LogEvent.obj" of the tmp directory, deleted two seconds later.
 *
 *      The "Set Log Event" screen edits the entry of one log id. Each screen sent is known
 *      by its number (kept as the screen's user data) in the list of screen contexts; the
 *      answer of the screen finds its context by that number, and an unknown number is
 *      ignored. OK registers the event type with the auditor (renaming unregisters the old
 *      name), Remove unregisters it and drops the entry.
 *
 *      LogdSyslogForward writes "Halvoren: Client: '...' Class: '...' Job: '...'
 *      Warnlevel: '...' Msg: '...'" with priority LOG_NOTICE to the system log opened by
 *      LogdSyslogStart (identity "Halvoren", LOG_PID | LOG_CONS, facility LOG_DAEMON).
 *
 *      KIND                        FORMAT              FIELDS
 *      LOG_EVENT                   s;s;i;o;            event name, description, log id, unused
 *      LOGD_SCREEN_CALLBACK        p;o;i;              handler, context, screen number
 *      LOGD_EVENT_SCREEN_CONTEXT   i;i;i;              Remove id, OK id, log id
 *      LOG_MESSAGE_DETAILS         i;i;i;i;s;s;s;o;    -, log id, -, -, message text, -, -, -
 *
 * DIAGNOSTICS
 *      Traced under LOGEVENTS. Failures to raise, register or unregister are traced; the
 *      record is stored regardless.
 */
#ifndef HV_LOGDAEMON_LOGDEVENTS_H
#define HV_LOGDAEMON_LOGDEVENTS_H

#include <stdint.h>

#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LOGD_EVENT_CLASS "Log Daemon"

/* LOG_EVENT "s;s;i;o;" */
typedef struct LogEventO {
    char* name;        /* s: the auditor event's name; may be empty */
    char* description; /* s */
    int32_t logId;     /* i */
    void* context;     /* o: not used */
} LogEventO;

/* The handler of a screen's answer: 1 when the screen is done with. */
typedef int32_t (*LogdScreenHandlerT)(MsgMessageO* message, void* context);

/* LOGD_SCREEN_CALLBACK "p;o;i;" */
typedef struct LogdScreenCallbackO {
    LogdScreenHandlerT handler; /* p */
    void* context;              /* o */
    int32_t screen;             /* i: the screen number, from 1 */
} LogdScreenCallbackO;

/* LOGD_EVENT_SCREEN_CONTEXT "i;i;i;" */
typedef struct LogdEventScreenContextO {
    int32_t removeId; /* i */
    int32_t okId;     /* i */
    int32_t logId;    /* i */
} LogdEventScreenContextO;

/* LOG_MESSAGE_DETAILS "i;i;i;i;s;s;s;o;": only the log id and the text are read. */
typedef struct LogMessageDetailsO {
    int32_t first;  /* i */
    int32_t logId;  /* i */
    int32_t third;  /* i */
    int32_t fourth; /* i */
    char* text;     /* s: the message text */
    char* sixth;    /* s */
    char* seventh;  /* s */
    void* eighth;   /* o */
} LogMessageDetailsO;

int32_t LogdEventsRegisterTemplates(void);

/* logevents.bin in the database home directory; a pool string. */
char* logdGetLogEventTypesFileName(void);
int32_t LogdLoadLogEventTypes(void);
int32_t LogdSaveLogEventTypes(void);
/* The entry of the log id, or null (borrowed). */
const LogEventO* LogdFindLogEvent(int32_t logId);
void LogdRaiseForRecord(void* record);
/* 0 normal, 1 being backed up. */
void LogdSetLogEventsBackupState(int32_t state);

int32_t LogdHandleSetEventScreen(MsgMessageO* message, void* cookie);
int32_t LogdHandleScreenCallback(MsgMessageO* message, void* cookie);

void LogdSyslogStart(int32_t level);
/* The text written for a record (without the leading "Halvoren: "); a pool string. */
char* LogdSyslogText(void* record);
void LogdSyslogForward(void* record);

#ifdef __cplusplus
}
#endif

#endif
