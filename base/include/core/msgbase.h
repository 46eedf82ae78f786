/*
 * NAME
 *      msgbase - addresses, messages and the reply helpers of the message layer
 *
 * SYNOPSIS
 *      int32_t MsgCreateAddress(MsgAddressO** out, const char* machineName, int32_t processId);
 *      int32_t MsgCreate(MsgMessageO** out, MsgAddressO* destination, int32_t type, void* body);
 *      int32_t MsgAddressEqual(const MsgAddressO* a, const MsgAddressO* b);
 *      int32_t MsgGetObjectInternal(void** out, const MsgMessageO* message, uint32_t wantedMagic);
 *      int32_t MsgSendReply(MsgMessageO* message, int32_t type, void* body);
 *      int32_t MsgInitialize(void);
 *
 * DESCRIPTION
 *      Every process names its peers with addresses (MSG_ADDRESS: a machine name and a
 *      system process id on that machine) and talks to them with messages (MSG_MESSAGE:
 *      destination, source, type and body). An address whose machine name is null is a
 *      channel address; its process id is then the id of a direct channel of this process.
 *      A process id of 0 names a process whose system id is not assigned yet.
 *
 *      The well-known processes have the same id on every machine; the fixed addresses of
 *      this module name them on the local machine and live as long as the process.
 *
 *      A message holds one reference to each of its destination, source and body. Whoever
 *      receives a message owns one reference to it; a body taken out with
 *      MsgGetObjectInternal is a new reference. Accessors handed an object of the wrong kind
 *      return 0 (-1 for the ids, null for the name) without side effects.
 *
 *      Results are 1 for success and 0 for failure unless stated; "out" arguments receive a
 *      new reference.
 *
 *      KIND        MAGIC       FORMAT        BODY (ours, 64-bit)
 *      MSG_ADDRESS 0xc8cd2676  s;i;          MsgAddressO   16
 *      MSG_MESSAGE 0xc8c71546  o;o;i;i;o;    MsgMessageO   32
 *      MSG_ERROR   0xca10b0b8  i;s;o;        MsgErrorO     24
 *      MSG_UNKNOWN 0xc9b0fa00  s;i;o;        MsgUnknownO   24
 *      MSG_PING    0xcf000018  i;i;          MsgPingO      8
 *      MSG_CHANNEL 0xc912bd30  (see below)   MsgChannelO
 */
#ifndef HV_CORE_MSGBASE_H
#define HV_CORE_MSGBASE_H

#include <stdint.h>

#include "core/context.h"
#include "core/list.h"
#include "core/objbase.h"
#include "core/timeout.h"

#ifdef __cplusplus
extern "C" {
#endif

struct MsgPacketO;

/* Well-known system process ids, the same on every machine. */
#define MSG_PROCMGR_PROCESS_ID 1         /* process manager */
#define MSG_COMMMGR_PROCESS_ID 2         /* communications manager */
#define MSG_NETMGR_PROCESS_ID 3          /* network manager */
#define MSG_LOGDAEMON_PROCESS_ID 7       /* log daemon */
#define MSG_AUDITOR_PROCESS_ID 8         /* auditor */
#define MSG_TUNNEL_SERVICE_PROCESS_ID 11 /* receiver of tunnel listen requests */

/* MSG_ADDRESS, format "s;i;". */
typedef struct MsgAddressO {
    char* machineName; /* s: machine that runs the process, owned; null for a channel address */
    int32_t processId; /* i: system process id there; for a channel address the channel id */
} MsgAddressO;

/* MSG_MESSAGE, format "o;o;i;i;o;". */
typedef struct MsgMessageO {
    MsgAddressO* destination; /* o: where the message goes */
    MsgAddressO* source;      /* o: who sent it; over a channel, the local end's channel address */
    int32_t spare;            /* i: always 0 */
    int32_t type;             /* i: message type number */
    void* body;               /* o: payload of any registered kind, or null */
} MsgMessageO;

/* MSG_ERROR, format "i;s;o;": the body of MSG_ERROR_MSG. */
typedef struct MsgErrorO {
    int32_t code; /* i: error code */
    char* text;   /* s: owned copy of the text */
    void* object; /* o: related object, or null */
} MsgErrorO;

/* MSG_UNKNOWN, format "s;i;o;": the answer to a message its receiver did not expect. */
typedef struct MsgUnknownO {
    char* reason; /* s: owned copy of the reason */
    int32_t type; /* i: type of the unexpected message */
    void* body;   /* o: body of the unexpected message, or null */
} MsgUnknownO;

/* MSG_PING, format "i;i;": the body of MSG_PING_MSG and MSG_PONG_MSG. */
typedef struct MsgPingO {
    int32_t cookie; /* i: chosen by the pinger, echoed unchanged */
    int32_t time;   /* i: the responder's clock in seconds (TimeNow) */
} MsgPingO;

/* MSG_CHANNEL, format "i;i;o;o;o;o;b;b;b;b;b;b;o;o;i;d;i;n512;b;": one connection of the
 * message layer, kept in the channel map of the process context (keyed by channel id).
 * The address functions here only read it; the channel functions own it. */
typedef struct MsgChannelO {
    int32_t channelId;           /* i: key in the channel map, 1 or more */
    int32_t socket;              /* i: the connection's descriptor */
    MsgAddressO* peerAddress;    /* o: the process at the other end, or null */
    MsgAddressO* channelAddress; /* o: (null machine name, channel id) */
    void* proxyPeer;             /* o: the process behind a proxy at the other end, or null */
    ListO* outputList;           /* o: MSG_PACKETs waiting to be written, oldest first */
    int32_t down;                /* b: lost or closed */
    int32_t blocking;            /* b: the socket is blocking */
    int32_t reportDown;          /* b: queue MSG_CHANNEL_DOWN_MSG on loss */
    int32_t lingering;           /* b: closing, a disconnect request was sent */
    int32_t ipc;                 /* b: full-packet framing */
    int32_t held;                /* b: output only queued until released */
    void* authorisation;         /* o: logon authorisation of the channel's user, or null */
    void* cookie;                /* o: the opener's cookie, kept while held */
    int32_t outputOffset;        /* i: bytes of the first queued packet already written */
    ObjDataT receiveBuffer;      /* d: the packet being read */
    int32_t received;            /* i: bytes of it read so far */
    char headBuffer[512];        /* n512: where the head is read first */
    int32_t ndmp;                /* b: an NDMP channel (an id and an address, no connection) */
} MsgChannelO;

/* Templates of the message layer, registered by MsgInitialize (the first three also by
 * MsgCreateTemplates). */
extern ObjTemplateT* gtObjTemplateAddress;
extern ObjTemplateT* gtObjTemplateMessage;
extern ObjTemplateT* gtObjTemplatePacket;
extern ObjTemplateT* gtObjTemplateChannel;
extern ObjTemplateT* gtObjTemplateConnectInet;
extern ObjTemplateT* gtObjTemplateConnect;
extern ObjTemplateT* gtObjTemplateConnected;
extern ObjTemplateT* gtObjTemplateConnecting;
extern ObjTemplateT* gtObjTemplateTunnelListenRequest;

/* Module state shared with the rest of the message layer: the receive time-out that never
 * expires, the immediate one, and hvnmgr.cfg [Network] "Tunnel Port". */
extern TimeTimeoutO* gtMsgDefaultReceiveTimeout;
extern TimeTimeoutO* gtMsgImmediateTimeout;
extern int32_t giMsgTunnelPort;

/* ---- Construction and the process's own address ---- */
int32_t MsgCreateAddress(MsgAddressO** out, const char* machineName, int32_t processId);
int32_t MsgCreate(MsgMessageO** out, MsgAddressO* destination, int32_t type, void* body);
int32_t MsgCreateLocalAddress(void);
MsgAddressO* MsgLocalAddress(void);
MsgAddressO* MsgProcMgrAddress(void);
MsgAddressO* MsgCommMgrAddress(void);
MsgAddressO* MsgNetMgrAddress(void);
MsgAddressO* MsgLogDaemonAddress(void);
MsgAddressO* MsgAuditorAddress(void);
MsgAddressO* MsgChannelDummyAddress(void);
int32_t MsgCreateTemplates(void);

/* ---- Taking a message apart ---- */
int32_t MsgType(const MsgMessageO* message);
int32_t MsgGetSource(MsgAddressO** out, const MsgMessageO* message);
int32_t MsgGetDestination(MsgAddressO** out, const MsgMessageO* message);
int32_t MsgGetSender(MsgAddressO** out, const MsgMessageO* message);
int32_t MsgSenderAddressFromSourceAddress(MsgAddressO** out, MsgAddressO* source);
int32_t MsgGetSenderFromSource(MsgAddressO** out, MsgAddressO* source);
int32_t MsgGetObjectInternal(void** out, const MsgMessageO* message, uint32_t wantedMagic);
int32_t MsgGetProcessId(const MsgAddressO* address);
int32_t MsgGetChannelId(const MsgAddressO* address);
const char* MsgGetMachineName(const MsgAddressO* address);
int32_t MsgIsAChannel(const MsgAddressO* address);
int32_t MsgIsFromAChannel(const MsgMessageO* message);

/* ---- Comparisons ---- */
int32_t MsgAddressEqual(const MsgAddressO* a, const MsgAddressO* b);
int32_t MsgAddressMachinesEqual(const MsgAddressO* a, const MsgAddressO* b);
int32_t MsgAddressIsFrom(const MsgAddressO* address, MsgAddressO* source);
int32_t MsgIsFrom(const MsgMessageO* message, const MsgAddressO* address);
int32_t MsgIsLocalMachine(const MsgAddressO* address);
int32_t MsgIsFromLocalMachine(const MsgMessageO* message);

/* ---- Replies and helpers ---- */
int32_t MsgSendReply(const MsgMessageO* message, int32_t type, void* body);
int32_t MsgError(MsgAddressO* address, int32_t code, const char* text, void* object);
int32_t MsgReturnUnknown(const MsgMessageO* message, const char* reason);
int32_t MsgPong(const MsgMessageO* message);
void MsgQuickExit(int32_t flag);
int32_t MsgErrorCode(void);

/* ---- The send path (the connection to the communications manager owns it) ---- */
int32_t MsgSendObject(MsgAddressO* address, int32_t type, void* body);
int32_t MsgDispatch(struct MsgPacketO** packet); /* MsgPacketO: the packet record of msgpacket.h */

/* ---- Module ---- */
int32_t MsgInitialize(void);
int32_t MsgInitializeThread(HvContextT* context);
void MsgReleaseThread(HvContextT* context);

#ifdef __cplusplus
}
#endif

/* Typed convenience: the body of a message when it is of the wanted kind. */
#define MsgGetObject(out, message, wantedMagic) MsgGetObjectInternal((void**)(out), (message), (wantedMagic))

#endif
