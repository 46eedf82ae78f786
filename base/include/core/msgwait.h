/*
 * NAME
 *      msgwait - the wait loop: handlers by message type, default handlers, nested waits
 *
 * SYNOPSIS
 *      int32_t MsgWaitAddHandler(int32_t type, MsgWaitHandlerT callback, void* cookie);
 *      int32_t MsgWaitMessageWithTimeout(MsgMessageO** out, MsgAddressO* source, int32_t type,
 *                                        TimeTimeoutO* timeout);
 *      int32_t MsgWaitOnCallbackWithTimeout(MsgWaitTestT test, void* cookie, TimeTimeoutO* timeout);
 *      int32_t MsgWaitPoll(void);
 *      int32_t MsgWaitInterchangeInternal(void** out, MsgAddressO* destination, int32_t type,
 *                                         void* body, int32_t replyType, uint32_t replyKind);
 *      int32_t MsgWaitExclusiveWithTimeout(MsgMessageO** out, MsgAddressO* source, int32_t type,
 *                                          TimeTimeoutO* timeout);
 *
 * DESCRIPTION
 *      A process spends its idle time in one of these waits. Each takes messages from the
 *      receive queue and offers them to the handlers registered for their type, newest
 *      first, then to the default handlers for system messages. Handler results: 0
 *      handled, 1 not handled (the next handler is tried), 2 exit (ProcCleanup(0)); any
 *      other value ends the enclosing wait. Waits nest: a message that an inner wait does
 *      not want is set aside and put back, in order, for the outer one.
 *
 *      Control messages act only from their entitled sender: PMGR_KILL_YOURSELF_MSG from
 *      the local process manager or the process itself, TRACE_TO_FILE_MSG from the local
 *      process manager (a file name in the trace directory, never a path),
 *      TIMER_CALLBACK_MSG from the process itself and only for an alarm that this process
 *      fired (MsgWaitNoteFiredAlarm), found by its identity; the routine and cookie that
 *      run are those of the alarm, never words of the received message. Others are traced
 *      and count as handled.
 *
 *      A SIGTERM noted by the process layer (ProcTerminationPending) makes the waits call
 *      ProcCleanup(0) from the loop, never from the signal handler.
 *
 *      At the top level a message that nobody takes is dropped (unless
 *      MsgWaitKeepUnhandledMessages), except one of the kinds named by MsgWaitKeepForLater
 *      (a list ended by -1, replacing the kinds named before): that one is held beside the
 *      receive queue, never put back into it, and the next MsgWaitMessageWithTimeout,
 *      MsgWaitMultipleMessagesWithTimeout or MsgWaitExclusiveWithTimeout that names its kind
 *      (and whose source sent it) takes it before anything newer. So a caller that polls
 *      and only later waits for a result it asked for does not lose it. At most
 *      MSG_WAIT_HELD_MAX are held, the oldest dropped first; polls, handlers and waits that
 *      do not name the kind never see a held message again; every drop is traced.
 *
 *      A message given out by a wait belongs to the caller (one reference).
 *
 *      KIND              MAGIC       FORMAT    BODY (ours, 64-bit)
 *      MSG_WAIT_HANDLER  0xcf00001a  i;o;p;b;  MsgWaitHandlerO  32
 */
#ifndef HV_CORE_MSGWAIT_H
#define HV_CORE_MSGWAIT_H

#include <stdint.h>

#include "core/context.h"
#include "core/msgbase.h"
#include "core/timeout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Wait results. */
enum {
    eMsgWaitResultError = -1,
    eMsgWaitResultHandled = 0,
    eMsgWaitResultNotHandled = 1,
    eMsgWaitResultExit = 2,
    eMsgWaitResultTimeout = 3,
    eMsgWaitResultKillRequest = 4,
    eMsgWaitResultPeerDied = 5,
    eMsgWaitResultIpcError = 6,
    eMsgWaitResultChannelError = 7,
    eMsgWaitResultInvalidArgument = 8,
    eMsgWaitResultDecodeError = 9,
    eMsgWaitResultSuccess = 10
};

/* Messages held for a later wait, at most. */
#define MSG_WAIT_HELD_MAX 64

/* A handler: (message, cookie) -> wait result. */
typedef int32_t (*MsgWaitHandlerT)(MsgMessageO* message, void* cookie);
/* Test routine of MsgWaitOnCallbackWithTimeout: 1 when the wait is over; may store the
 * wait's result through the first argument. */
typedef int32_t (*MsgWaitTestT)(int32_t* result, void* cookie);
/* Filter routine of the poll: a wait result; 1 passes the message on to the handlers. */
typedef int32_t (*MsgWaitFilterT)(MsgMessageO* message, void* cookie);

/* MSG_WAIT_HANDLER, format "i;o;p;b;". */
typedef struct MsgWaitHandlerO {
    int32_t type;             /* i: the message type served */
    void* cookie;             /* o: one reference, or null */
    MsgWaitHandlerT callback; /* p: the handler routine */
    int32_t removed;          /* b: removed during a dispatch; swept at depth 0 */
} MsgWaitHandlerO;

/* ---- Module ---- */
int32_t MsgWaitInitialize(void);
int32_t MsgWaitInitializeThread(HvContextT* context);
void MsgWaitReleaseThread(HvContextT* context);

/* ---- Handlers ---- */
int32_t MsgWaitAddHandler(int32_t type, MsgWaitHandlerT callback, void* cookie);
void MsgWaitRemoveHandler(int32_t type, MsgWaitHandlerT callback, void* cookie);
void MsgWaitRemoveHandlerByCookie(void* cookie);
int32_t MsgWaitDefaultHandlers(MsgMessageO* message);
void MsgWaitDisableDefaultHandlers(void);
void MsgWaitKeepUnhandledMessages(void);
/* MsgWaitKeepForLater - the kinds (ended by -1; null or empty for none) that a later wait of
 * this process will ask for; 1 */
int32_t MsgWaitKeepForLater(const int32_t* types);
int32_t MsgWaitDepth(void);

/* ---- Waits ---- */
int32_t MsgWaitMultipleMessagesWithTimeout(MsgMessageO** out, MsgAddressO* source, const int32_t* types,
                                           TimeTimeoutO* timeout);
int32_t MsgWaitMessageWithTimeout(MsgMessageO** out, MsgAddressO* source, int32_t type,
                                  TimeTimeoutO* timeout);
int32_t MsgWaitOnCallbackWithTimeout(MsgWaitTestT test, void* cookie, TimeTimeoutO* timeout);
int32_t MsgWaitPollWithTimeoutAndFilter(TimeTimeoutO* timeout, MsgWaitFilterT filter, void* cookie);
int32_t MsgWaitPollWithTimeout(TimeTimeoutO* timeout);
int32_t MsgWaitPoll(void);
int32_t MsgWaitInterchangeInternal(void** out, MsgAddressO* destination, int32_t type, void* body,
                                   int32_t replyType, uint32_t replyKind);
int32_t MsgWaitInterchangeTimeoutInternal(void** out, MsgAddressO* destination, int32_t type, void* body,
                                          int32_t replyType, uint32_t replyKind, int32_t seconds);
int32_t MsgWaitExclusiveWithTimeout(MsgMessageO** out, MsgAddressO* source, int32_t type,
                                    TimeTimeoutO* timeout);
const char* MsgWaitResultString(int32_t result);

/* ---- Alarms ---- */
/* MsgWaitNoteFiredAlarm: the timer hands over (a reference to) each TIMER_CALLBACK it queues
 * for the process, so that the wait loop can find it again by its identity when the
 * message arrives: the pointer words survive the queue only as their low 32 bits. 1 when
 * noted. */
int32_t MsgWaitNoteFiredAlarm(void* callback);

/* ---- The wait's rules, for loops of their own (a plug-in's state-table loop) ---- */
/* MsgWaitSenderIsEntitled: 1 when the message is no control message or comes from the
 * sender entitled to it; 0, traced at ALWAYS, when it must be dropped. The control messages
 * are those of a process's life cycle: the message layer's failures and its select error
 * (from the process itself), the adoption and subsystem failures, kill and
 * change-from-ready return (from the local process manager or the process itself; a kill
 * to the process manager from any local process, its shutdown command), task returns (from
 * a process manager of any machine or the process itself), trace-to-file (from the local
 * process manager) and timer callbacks (from the process itself). Every wait drops such a
 * message before any handler sees it, except a kill, which its handlers judge by this. */
int32_t MsgWaitSenderIsEntitled(MsgMessageO* message);
/* MsgWaitDropsOnArrival: 1 when the waits and the IPC filter drop the type on arrival from a
 * sender not entitled to it (every control message but the kill). */
int32_t MsgWaitDropsOnArrival(int32_t type);
/* MsgWaitSenderEntitledTo: the same rule for a type and its source, untraced: 1 entitled. */
int32_t MsgWaitSenderEntitledTo(int32_t type, const MsgAddressO* source);
/* MsgWaitSetRelayedTaskReturns: a process that has task returns relayed to it by a process
 * other than a process manager (the GUI foreman, by its GUI proxies) names a check that
 * believes one: it gets the return's sender and task id and answers 1 when that sender may
 * relay the return of that task. Null removes it. Without a check nobody else is believed. */
typedef int32_t (*MsgWaitRelayedTaskReturnT)(const MsgAddressO* source, int32_t taskId);
void MsgWaitSetRelayedTaskReturns(MsgWaitRelayedTaskReturnT check);
/* MsgWaitRelayedTaskReturn: 1 when the check believes the task return body from the source. */
int32_t MsgWaitRelayedTaskReturn(const MsgAddressO* source, const void* body);
/* MsgWaitSetRelayedDeaths: the same for PMGR_PROCESS_DIED_MSG: the check gets the notice's
 * sender and the dead process and answers 1 when that sender may report that death. */
typedef int32_t (*MsgWaitRelayedDeathT)(const MsgAddressO* source, const MsgAddressO* dead);
void MsgWaitSetRelayedDeaths(MsgWaitRelayedDeathT check);
/* MsgWaitRelayedDeath: 1 when the check believes the PMGR_PROCESS_DIED body from the source. */
int32_t MsgWaitRelayedDeath(const MsgAddressO* source, const void* body);
/* MsgWaitReceive: one message as the waits take it (termination check included); a timer
 * callback from the process itself carries the routine and cookie of the fired alarm it
 * names, any other none. 1 and the message (one reference); 0 when none came in time. */
int32_t MsgWaitReceive(MsgMessageO** out, TimeTimeoutO* timeout);
/* MsgWaitRunTimerCallback: the waits' own handling of a TIMER_CALLBACK_MSG that
 * MsgWaitReceive gave: runs only the noted alarm, never a routine from the message. */
int32_t MsgWaitRunTimerCallback(MsgMessageO* message);

#ifdef __cplusplus
}
#endif

#define MsgWaitInterchange(out, destination, type, body, replyType, replyKind)                               \
    MsgWaitInterchangeInternal((void**)(out), (destination), (type), (body), (replyType), (replyKind))

#endif
