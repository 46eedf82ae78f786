/*
 * NAME
 *      msgsend - the connection to the communications manager, sending and the receive queue
 *
 * SYNOPSIS
 *      int32_t MsgGetCommsPort(void);
 *      int32_t MsgIpcConnect(int32_t kind);
 *      int32_t MsgSendObject(MsgAddressO* address, int32_t type, void* body);   (msgbase.h)
 *      int32_t MsgDispatch(MsgPacketO** packet);                                 (msgbase.h)
 *      int32_t MsgSendObjectToSelf(int32_t type, void* body);
 *      int32_t MsgSendToSelf(MsgMessageO* message);
 *      int32_t MsgReceive(MsgMessageO** out, TimeTimeoutO* timeout);
 *      int32_t MsgReceiveMsgTypeFromAddress(MsgMessageO** out, int32_t type, MsgAddressO* address,
 *                                           TimeTimeoutO* timeout);
 *      int32_t MsgHandlerAdd(MsgHandlerRoutineT routine, void* cookie);
 *
 * DESCRIPTION
 *      Every process but the communications manager keeps one TCP connection to the
 *      communications manager of its machine (127.0.0.1, MsgGetCommsPort) and registers on
 *      it with MSG_IPC_CONNECT_MSG. Messages for other processes go whole, head included,
 *      through that connection; messages for a channel address go on that channel.
 *
 *      Everything that arrives (on the connection, on channels, from alarms, from the
 *      process itself) is appended as a MSG_PACKET to one receive queue per process. The
 *      receive functions refill the queue with one select over the master masks of all the
 *      process's sockets, then take from its front. A select step writes and reads every
 *      channel that is ready, calls the low-level handlers with the result masks, checks
 *      the channel connections in progress and runs the due alarms.
 *
 *      A time-out argument of null means the default receive time-out (never) except for
 *      MsgUpdateReceiveList, where it means no limit as well.
 *
 *      Results are 1 for success and 0 for failure unless stated; "out" arguments receive
 *      a new reference; pointers to a packet reference pass that reference on and clear
 *      the caller's variable.
 *
 *      KIND               MAGIC       FORMAT   BODY (ours, 64-bit)
 *      MSG_IPC_CONNECT    0xc998b959  i;i;i;   MsgIpcConnectO       12
 *      MSG_HANDLER_ENTRY  0xc9babccd  p;o;     MsgHandlerEntryO     16
 *
 *      MSG_IPC_CONNECT on the wire (the body of MSG_IPC_CONNECT_MSG, 2716), after the
 *      object head of the serialisation format:
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     connection kind: 0 a process, 1 a thread
 *      4       4     system process id
 *      8       4     operating-system process id (kind 0) or thread id (kind 1)
 *
 *      For the channel module, which shares the per-process state:
 *      MsgIpcFilterPacket runs the bookkeeping of the notification messages on a packet
 *      read from the IPC connection, and drops those whose sender is not entitled to them
 *      (MsgNoticeFromEntitledSender, which the wait loop applies as well); MsgSelectStep is
 *      one select over the master masks.
 */
#ifndef HV_CORE_MSGSEND_H
#define HV_CORE_MSGSEND_H

#include <stdint.h>

#include "core/context.h"
#include "core/list.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/net.h"
#include "core/timeout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Connection kinds of MSG_IPC_CONNECT. */
#define MSG_IPC_CONNECT_PROCESS 0
#define MSG_IPC_CONNECT_THREAD 1

/* The port before configuration, and the registration time-out in seconds. */
#define MSG_DEFAULT_MACHINE_PORT 20031
#define MSG_IPC_CONNECT_TIMEOUT 60
#define MSG_ADOPTED_CONNECT_TIMEOUT 6

/* MSG_IPC_CONNECT, format "i;i;i;": the registration body. */
typedef struct MsgIpcConnectO {
    int32_t kind;      /* i: MSG_IPC_CONNECT_PROCESS or MSG_IPC_CONNECT_THREAD */
    int32_t processId; /* i: system process id */
    int32_t osId;      /* i: operating-system process id, or thread id */
} MsgIpcConnectO;

/* A low-level handler: called after every select with the result masks (null when the
 * select was interrupted by a signal) and the cookie it was added with. */
typedef void (*MsgHandlerRoutineT)(NetSelectMask* masks, void* cookie);

/* MSG_HANDLER_ENTRY, format "p;o;". */
typedef struct MsgHandlerEntryO {
    MsgHandlerRoutineT routine; /* p: called as routine(result masks, cookie) */
    void* cookie;               /* o: one reference, or null */
} MsgHandlerEntryO;

extern ObjTemplateT* gtObjTemplateIpcConnect;
extern ObjTemplateT* gtObjTemplateHandlerEntry;

/* ---- Connection ---- */
int32_t MsgGetCommsPort(void);
int32_t MsgIpcConnect(int32_t kind);
int32_t MsgIsIpcConnected(void);

/* ---- Sending (MsgSendObject and MsgDispatch are declared in msgbase.h) ---- */
int32_t MsgSendObjectToSelf(int32_t type, void* body);
int32_t MsgSendToSelf(MsgMessageO* message);

/* ---- Receive queue ---- */
int32_t MsgReceivePushPacket(MsgPacketO** packet);
int32_t MsgRequeuePacket(MsgPacketO* packet);
int32_t MsgRequeue(MsgMessageO* message);
int32_t MsgPushPackets(ListO* packets);
int32_t MsgPushMessages(ListO* messages);
int32_t MsgReceiveCount(void);
int32_t MsgReceivePopPacket(MsgPacketO** out);
int32_t MsgWalkReceiveList(ListWalkFunctionT routine, void* argument);
int32_t MsgUpdateReceiveList(TimeTimeoutO* timeout);
int32_t MsgReceive(MsgMessageO** out, TimeTimeoutO* timeout);
int32_t MsgPoll(MsgMessageO** out);
int32_t MsgWait(TimeTimeoutO* timeout);
int32_t MsgReceivePacket(MsgPacketO** out, TimeTimeoutO* timeout);
int32_t MsgReceiveObject(int32_t* type, void** body, TimeTimeoutO* timeout);
int32_t MsgReceiveMsgTypeFromAddress(MsgMessageO** out, int32_t type, MsgAddressO* address,
                                     TimeTimeoutO* timeout);
int32_t MsgPending(void);

/* ---- Select masks ---- */
int32_t MsgAddReadSelect(int32_t socket);
int32_t MsgAddWriteSelect(int32_t socket);
int32_t MsgAddExceptionSelect(int32_t socket);
int32_t MsgRemoveReadSelect(int32_t socket);
int32_t MsgRemoveWriteSelect(int32_t socket);
int32_t MsgRemoveExceptionSelect(int32_t socket);
int32_t MsgIsReadSelectSet(int32_t socket);
int32_t MsgIsWriteSelectSet(int32_t socket);
int32_t MsgIsExceptionSelectSet(int32_t socket);
NetSelectMask* MsgMasterMask(void); /* borrowed; null before MsgInitializeThread */
NetSelectMask* MsgResultMask(void); /* borrowed; what the last select filled */

/* ---- Handlers ---- */
int32_t MsgHandlerAdd(MsgHandlerRoutineT routine, void* cookie);
int32_t MsgHandlerRemove(MsgHandlerRoutineT routine, void* cookie);

/* ---- Shared with the channel module ---- */
/* MsgIpcFilterPacket: the IPC filter that this module installs with MsgChannelSetIpcFilter.
 * 1 when the packet is to be queued (it stays with the caller); 0 when the filter consumed
 * it (released, variable cleared). */
int32_t MsgIpcFilterPacket(MsgChannelO* channel, MsgPacketO** packet);
/* MsgNoticeFromEntitledSender: whether a notice of a peer's end comes from the daemon that
 * gives it: CMGR_MACHINE_DOWN_MSG from the local communications manager,
 * CMGR_PROCESS_UNREACHABLE_MSG from the local one or from that of the machine the
 * undelivered message was for, PMGR_PROCESS_DIED_MSG from the local process manager or
 * from that of the dead process's machine. What this process queued for itself counts as
 * entitled; every other type is 1. body is the notice's body (may be null). */
int32_t MsgNoticeFromEntitledSender(int32_t type, const MsgAddressO* source, const void* body);
/* MsgSelectStep: one select over the master masks, then channel I/O, handlers,
 * connections in progress and due alarms. Null waits without limit. */
int32_t MsgSelectStep(TimeTimeoutO* timeout);

/* ---- Diagnostics and module ---- */
int32_t MsgCheckSelect(void);
int32_t MsgChannelInitialize(void);
/* The parts of the per-process state that this module owns; called from
 * MsgInitializeThread and MsgReleaseThread. */
int32_t MsgSendInitializeThread(HvContextT* context);
void MsgSendReleaseThread(HvContextT* context);
int32_t MsgSendCreateTemplates(void);

#ifdef __cplusplus
}
#endif

#endif
