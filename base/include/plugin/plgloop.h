/*
 * NAME
 *      plgloop - plug-in process start-up, the state-table message loop, the default
 *      message handler and thin wrappers over the core wait loop
 *
 * SYNOPSIS
 *      int32_t PlgInitialize(int32_t argc, char** argv, int32_t progressSize);
 *      void    PlgSetState(int32_t state);
 *      int32_t PlgGetState(void);
 *      void    PlgGenericLoop(PlgStateTable* table, PlgMsgHandlerTable* independent, int32_t terminal);
 *      int32_t PlgDefaultMessageHandler(MsgMessageO* message);
 *      int32_t PlgConnectToGuiInternal(MsgAddressO** out, void* task, int32_t blocking, int32_t wait);
 *      int32_t PlgMsgAddHandler(int32_t type, MsgWaitHandlerT routine, void* cookie);
 *      int32_t PlgMsgRemoveHandler(int32_t type, MsgWaitHandlerT routine, void* cookie);
 *      int32_t PlgMsgRemoveHandlerByCookie(void* cookie);
 *      int32_t PlgMsgWait(MsgMessageO** out, MsgAddressO* source, int32_t type);
 *      int32_t PlgMsgWaitWithTimeout(MsgMessageO** out, MsgAddressO* source, int32_t type,
 *                                    TimeTimeoutO* timeout);
 *      int32_t PlgMsgPoll(void);
 *      int32_t PlgMsgInterchangeInternal(void** out, MsgAddressO* address, int32_t type, void* body,
 *                                        int32_t replyType, uint32_t replyKind);
 *
 * DESCRIPTION
 *      A plug-in is started by the process manager with its process id as the only
 *      argument. Its main routine calls PlgInitialize, does its own set-up, sets its first
 *      state, hands control to PlgGenericLoop and finally calls ProcCleanup.
 *
 *      The state table is an array indexed by state number of pointers to state details
 *      {number, name, idle routine or null, handler table or null}; every state below the
 *      terminal one has an entry whose number is its index. A state with an idle routine
 *      never blocks: the loop polls and calls the routine when nothing came. A handler
 *      table is a run of {type, handler} pairs ended by the first pair with a null handler;
 *      the first pair of the message's type wins and a result of 0 passes the message on:
 *      state table, then the state-independent table, then PlgDefaultMessageHandler.
 *      Handlers never own the message.
 *
 *      PlgDefaultMessageHandler knows what any process may be sent. Kill, trace-to-file
 *      and timer messages act only from the senders the core wait loop entitles to them
 *      (the local process manager or the process itself; a timer runs only an alarm this
 *      process fired); from anyone else they are traced and dropped.
 *
 * DIAGNOSTICS
 *      Not started by the process manager: "<program>: Should be invoked by Process
 *      Manager" on standard error and PlgInitialize returns 0. A faulty state table is
 *      traced fault by fault at ALWAYS and the loop returns without receiving. A message
 *      nothing handles is traced at ALWAYS and dropped, never answered.
 */
#ifndef HV_PLUGIN_PLGLOOP_H
#define HV_PLUGIN_PLGLOOP_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/timeout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A state-table handler: non-zero when it handled the message. */
typedef int32_t (*PlgMsgHandlerT)(MsgMessageO* message);
typedef void (*PlgIdleRoutineT)(void);

/* One pair of a handler table; a table ends at the first pair whose handler is null. */
typedef struct PlgMsgHandlerTable {
    int32_t type;           /* message type */
    PlgMsgHandlerT handler; /* null ends the table */
} PlgMsgHandlerTable;

typedef struct PlgStateDetailsT {
    int32_t state;                /* must equal the index of the entry that points here */
    const char* name;             /* for traces; may be null */
    PlgIdleRoutineT idle;         /* or null: the state blocks in the receive */
    PlgMsgHandlerTable* handlers; /* or null */
} PlgStateDetailsT;

/* One entry of a state table: the details of the state of that number. */
typedef PlgStateDetailsT* PlgStateTable;

/* Interface types on which a GUI channel is opened. */
#define PROC_INTERFACE_BROWSE 1
#define PROC_INTERFACE_HELLO 5
#define PROC_INTERFACE_PROGRESS 9
#define PROC_INTERFACE_AGENT 17

int32_t PlgInitialize(int32_t argc, char** argv, int32_t progressSize);
void PlgSetState(int32_t state);
int32_t PlgGetState(void);
void PlgGenericLoop(PlgStateTable* table, PlgMsgHandlerTable* independent, int32_t terminal);
int32_t PlgDefaultMessageHandler(MsgMessageO* message);
int32_t PlgConnectToGuiInternal(MsgAddressO** out, void* task, int32_t blocking, int32_t wait);

int32_t PlgMsgAddHandler(int32_t type, MsgWaitHandlerT routine, void* cookie);
int32_t PlgMsgRemoveHandler(int32_t type, MsgWaitHandlerT routine, void* cookie);
int32_t PlgMsgRemoveHandlerByCookie(void* cookie);
int32_t PlgMsgWait(MsgMessageO** out, MsgAddressO* source, int32_t type);
int32_t PlgMsgWaitWithTimeout(MsgMessageO** out, MsgAddressO* source, int32_t type, TimeTimeoutO* timeout);
int32_t PlgMsgPoll(void);
int32_t PlgMsgInterchangeInternal(void** out, MsgAddressO* address, int32_t type, void* body,
                                  int32_t replyType, uint32_t replyKind);

#ifdef __cplusplus
}
#endif

#endif
