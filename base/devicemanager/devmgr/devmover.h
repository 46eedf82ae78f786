/*
 * NAME
 *      devmover - the data mover of a drive: the local mover inside the device manager, the
 *      wrappers that reach it or an NDMP server's mover, and the handlers that coordinate
 *      a mover with the plug-in's NDMP transfer messages
 *
 * SYNOPSIS
 *      int32_t DevMgrMoverState(NdmpMoverGetStateReplyO** out);
 *      int32_t CommonMoverListen(ListO** out, int32_t addressTypes, void* unused,
 *                                int64_t streamOffset, ListO* extensions);
 *      int32_t DevMgrNdmpTransferStartRequest(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      Every mover operation goes to the NDMP library when the drive has a mover connection
 *      (gtDevMgrMover.connection) and to the local mover otherwise. The local mover keeps
 *      the state record of an NDMP mover (IDLE, LISTEN, ACTIVE, PAUSED, HALTED), moves data
 *      between one TCP connection and the drive from the message loop's select events, and
 *      posts NDMP_NOTIFY_MOVER_PAUSED_POST_MSG and NDMP_NOTIFY_MOVER_HALTED_POST_MSG to this
 *      process as an NDMP server would, so that one set of handlers serves both movers.
 *
 *      Handlers return 0 handled, 1 to have the message held until the mover has finished
 *      its command, anything else to end the wait that delivered the message.
 */
#ifndef HV_DEVICEMANAGER_DEVMOVER_H
#define HV_DEVICEMANAGER_DEVMOVER_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/net.h"
#include "ndmp/ndmp.h"
#include "ndmp/ndmprecs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Mover states, pause reasons and halt reasons, as an NDMP mover reports them. */
enum {
    DEVMGR_MOVER_IDLE = 0,
    DEVMGR_MOVER_LISTEN = 1,
    DEVMGR_MOVER_ACTIVE = 2,
    DEVMGR_MOVER_PAUSED = 3,
    DEVMGR_MOVER_HALTED = 4
};
enum {
    DEVMGR_PAUSE_NA = 0,
    DEVMGR_PAUSE_EOM = 1,
    DEVMGR_PAUSE_EOF = 2,
    DEVMGR_PAUSE_SEEK = 3,
    DEVMGR_PAUSE_MEDIA_ERROR = 4,
    DEVMGR_PAUSE_EOW = 5
};
enum {
    DEVMGR_HALT_NA = 0,
    DEVMGR_HALT_CONNECT_CLOSED = 1,
    DEVMGR_HALT_ABORTED = 2,
    DEVMGR_HALT_INTERNAL_ERROR = 3,
    DEVMGR_HALT_CONNECT_ERROR = 4,
    DEVMGR_HALT_MEDIA_ERROR = 5
};

/* Mover modes. */
#define DEVMGR_MOVER_MODE_BACKUP 0
#define DEVMGR_MOVER_MODE_RESTORE 1

/* Mover address types and the bit of TCP in an address-type mask. */
#define DEVMGR_MOVER_ADDRESS_LOCAL 0
#define DEVMGR_MOVER_ADDRESS_TCP 1
#define DEVMGR_MOVER_ADDRESS_IPC 3
#define DEVMGR_MOVER_TCP_MASK 2

/* DEVMGR_NDMP_WINDOW_OVERRIDE "i;i;i;": an extension of a listen; a set flag turns the
 * window off for that address type. */
typedef struct DevMgrNdmpWindowOverrideO {
    int32_t local;
    int32_t tcp;
    int32_t ipc;
} DevMgrNdmpWindowOverrideO;

/* DEVMGR_MOVER_TCP_ADDRESS "i;i;i;": one mover address as a data channel's data side reads
 * it from DATA_CHANNEL_NDMP_CONNECT_REPLY (type 1, IPv4 address in host order, port). */
typedef struct DevMgrMoverTcpAddressO {
    int32_t type;
    int32_t ip;
    int32_t port;
} DevMgrMoverTcpAddressO;

/* The coordination's own record beside gtTransferContext; it outlives a transfer set-up. */
typedef struct DevMgrMoverContextT {
    NdmpChannelO* connection;    /* the mover's NDMP connection; none: the local mover */
    int32_t mode;                /* DEVMGR_MOVER_MODE_* */
    int32_t addressType;         /* DEVMGR_MOVER_ADDRESS_* of the data connection */
    int32_t windowOverride[3];   /* local, TCP, IPC: the backup or restore window is not used */
    int64_t llNdmpStreamOffset;  /* the stream offset at which the mover's window starts */
    int32_t bMoverNotifyPending; /* a halted or paused notification is still to come */
    int32_t bMoverAbortRequested;
    int32_t bNdmpInactive;   /* the mover went inactive after an end of data */
    int32_t bOffsetMismatch; /* the next transfer begins with its segment ended */
    int32_t bFilemarkOnReset;
    MsgMessageO* keptStart; /* the plug-in's start request waiting for the data channel */
    int32_t bGoAheadOwed;   /* the start mark waits behind data bound for new media: the
                               plug-in's go-ahead (2404) goes when the mover halts */
} DevMgrMoverContextT;
extern DevMgrMoverContextT gtDevMgrMover;

/* ---- The local mover (devmover.cpp) ---- */
int32_t CommonMoverListen(ListO** out, int32_t addressTypes, void* unused, int64_t streamOffset,
                          ListO* extensions);
int32_t CommonMoverSetRecordSize(uint32_t size);
int32_t CommonMoverSetWindow(uint64_t offset, uint64_t length);
int32_t CommonMoverRead(int64_t offset, int64_t length);
int32_t CommonMoverContinue(void);
int32_t CommonMoverStop(void);
int32_t CommonMoverAbort(void);
int32_t CommonMoverClose(void);
int32_t CommonMoverState(NdmpMoverGetStateReplyO** out);
void CommonMoverSetIdle(void);
int32_t CommonRelease(void* cookie);
/* The select handler the loop calls after every select. */
void CommonMoverSelect(NetSelectMask* masks, void* cookie);
/* While set (inside a driver call of the NDMP variant) other handlers defer. */
int32_t CommonMoverActive(void);
/* Forgets the record in the buffer (the media has been moved under it). */
void CommonMoverClearRecordValid(void);

/* ---- The mover wrappers and the coordination (devmgrmover.cpp) ---- */
int32_t DevMgrMoverState(NdmpMoverGetStateReplyO** out);
int32_t DevMgrMoverAbort(void);
int32_t DevMgrMoverContinue(void);
int32_t DevMgrMoverClose(void);
int32_t DevMgrMoverStop(void);
int32_t DevMgrMoverSetWindow(uint64_t offset, uint64_t length);
int32_t DevMgrMoverRead(int64_t offset, int64_t length);
int32_t DevMgrMoverActive(void);
int32_t DevMgrTraceMoverState(NdmpMoverGetStateReplyO** out, const char* label);
int32_t DevMgrTraceNdmpTapeState(NdmpTapeGetStateReplyO** out, const char* label);
int32_t DevMgrWaitMoverInactive(const char* label);
/* 1 when the message is to be held because the mover executes a command (traced). */
int32_t DevMgrDeferForMover(const MsgMessageO* message);
int32_t DevMgrNdmpTransferStart(void);
int32_t DevMgrNdmpChangeMedia(int32_t mode);
int32_t DevMgrNdmpEndOfMedia(void);
int32_t DevMgrNdmpEndOfWindow(int64_t offset);
void DevMgrNdmpAbortIfMoving(const char* label);
/* A [Mover Server] option of the mover's NDMP server (the default without a connection). */
int32_t DevMgrMoverServerOption(const char* name, int32_t dflt);

int32_t DevMgrNdmpTransferStartRequest(MsgMessageO* message, void* cookie);
int32_t DevMgrNdmpTransferStopRequest(MsgMessageO* message, void* cookie);
int32_t DevMgrNdmpTransferAbortRequest(MsgMessageO* message, void* cookie);
int32_t DevMgrNdmpTransferResetRequest(MsgMessageO* message, void* cookie);
int32_t DevMgrNdmpTransferContinueRequest(MsgMessageO* message, void* cookie);
int32_t DevMgrNdmpGoActive(MsgMessageO* message, void* cookie);
int32_t DevMgrNdmpMoverHaltedPost(MsgMessageO* message, void* cookie);
int32_t DevMgrNdmpMoverPausedPost(MsgMessageO* message, void* cookie);
int32_t DevMgrNdmpConnectListener(MsgMessageO* message, void* cookie);

/* ---- The data paths' mover parts (devmgrwrite.cpp, devmgrread.cpp) ---- */
int32_t DevMgrNdmpMoverSetWriteWindow(NdmpChannelO* connection);
int32_t DevMgrNdmpMoverSetReadWindow(NdmpChannelO* connection);
int32_t DevMgrMoveToRestoreStart(int32_t* block);
int32_t DevMgrWriteNdmpData(void);
int32_t DevMgrNdmpTransferEod(MsgMessageO* message, void* cookie);
/* The NDMP transfers of the write and read paths run after the mover has gone on. */
int32_t DevMgrWriteNdmpTransfer(void);
int32_t DevMgrReadNdmpTransfer(void);

/* ---- The local program's mover hooks (devmgrvariant.cpp) ---- */
int32_t DevMgrVariantMoverListen(ListO** out, int32_t addressTypes, const char* server, int64_t streamOffset,
                                 ListO* extensions);
int32_t DevMgrVariantCheckTape(void);
int32_t DevMgrVariantTraceTapeState(const char* label);
int32_t DevMgrVariantUpdateTapeState(void);
int32_t DevMgrNdmpRelease(void* cookie);

#ifdef __cplusplus
}
#endif

#endif
