/*
 * NAME
 *      msgconnect - opening direct channels between two processes
 *
 * SYNOPSIS
 *      int32_t MsgChannelOpenInternal(MsgAddressO** out, MsgAddressO* peer, void* object, void* cookie,
 *                                     int32_t blocking, int32_t synchronous, int32_t waitForOk);
 *      int32_t MsgChannelCompleteInternal(MsgAddressO** out, MsgMessageO* message, int32_t blocking,
 *                                         int32_t synchronous, int32_t sendOk);
 *      int32_t MsgCompleteTcpConnectionTyped(MsgAddressO** out, MsgAddressO* peer, void* cookie,
 *                                            uint32_t ipAddress, int32_t port, int32_t blocking,
 *                                            int32_t synchronous, int32_t reportDown, int32_t sendOk,
 *                                            int32_t tunnelled);
 *      void MsgCheckConnectingChannels(const NetSelectMask* ready);
 *
 * DESCRIPTION
 *      The opener listens on a fresh TCP port and sends MSG_CONNECT_MSG with that port to
 *      the peer; the completer connects back and both ends hold a channel. Either side may
 *      work synchronously (the call returns with the channel address) or asynchronously
 *      (the call returns at once; the outcome arrives later as MSG_CONNECTED_MSG in the
 *      caller's own receive queue, exactly once per call). Between machines the listener
 *      binds through the firewall ranges of "MsgChannel", or, where both ends allow it,
 *      on 127.0.0.1 behind the tunnel service (process 11), which forwards the machine's
 *      "Tunnel Port" to it.
 *
 *      Every MSG_CONNECT carries a fresh random token. The completer writes it as the first
 *      bytes of the new connection (behind MSG_TUNNEL_CONNECT_MSG when tunnelled, which the
 *      tunnel service consumes). The listener hands the channel over only to a connection
 *      that comes from the peer's machine and sends that token; any other is closed, and
 *      the listener keeps waiting until its time-out. MsgCompleteTcpConnectionTyped and
 *      MsgCompleteTcpConnection send no token, so such listeners refuse what they make.
 *
 *      Connections in progress live on the connecting list of the process context (MSG_CONNECTING
 *      entries). The receive path calls MsgCheckConnectingChannels after every select step
 *      and lowers its time-out with MsgConnectingLowerTimeout, so that time-outs are seen.
 *      MsgConnectingReleaseThread closes every entry without notice when the message layer
 *      is released.
 *
 *      Results are 1 for success and 0 for failure; "out" arguments receive a new reference.
 *
 *      KIND                       MAGIC       FORMAT                   BODY (ours, 64-bit)
 *      MSG_CONNECT                0xc90cf834  b;i;o;i;o;n16;           MsgConnectO       48
 *      MSG_CONNECT_INET           0xc91693b5  i;i;                     MsgConnectInetO    8
 *      MSG_CONNECTED              0xca0b44ea  b;i;o;o;                 MsgConnectedO     24
 *      MSG_CONNECTING             0xca08f0ab  o;i;o;i;i;i;i;i;o;i;     MsgConnectingO    64
 *      MSG_TUNNEL_LISTEN_REQUEST  0xc923000c  i;o;o;                   MsgTunnelListenRequestO 24
 *
 * WIRE
 *      MSG_CONNECT after its object head, in format order: ready 4, error 4, object (a
 *      reference), family 4, internet part (a reference: port 4, tunnelled 4), token 16.
 *
 *      The first bytes the listener reads on an accepted connection:
 *      OFFSET  SIZE  DESCRIPTION
 *      0       16    the token of the MSG_CONNECT body
 *      16      ...   channel framing (msgchannel.h)
 *      On a tunnelled connection the completer first sends MSG_TUNNEL_CONNECT_MSG in the
 *      channel framing; the tunnel service reads it and forwards everything behind it.
 *
 * DIAGNOSTICS
 *      No free port: log messages 100087 ("No available ports for message channel listen
 *      sockets") and 100086 ("No available ports to connect to message channel"), the
 *      same texts at ALWAYS. A connection refused by the listener is traced "Refused a
 *      connection that is not from the channel's peer" at ALWAYS.
 */
#ifndef HV_CORE_MSGCONNECT_H
#define HV_CORE_MSGCONNECT_H

#include <stdint.h>

#include "core/context.h"
#include "core/msgbase.h"
#include "core/net.h"
#include "core/timeout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fixed time-out of a connection in progress, in seconds. */
#define MSG_CONNECT_TIMEOUT_SECONDS 300
/* Bytes of the token in MSG_CONNECT and at the start of the connection. */
#define MSG_CONNECT_TOKEN_SIZE 16
/* How long the listener waits for the token of one accepted connection, in seconds. */
#define MSG_CONNECT_TOKEN_WAIT_SECONDS 10

/* Errors of MSG_CONNECT. */
#define MSG_CONNECT_ERROR_LISTEN 1  /* listen failed */
#define MSG_CONNECT_ERROR_NO_PORT 2 /* no port could be bound */
#define MSG_CONNECT_ERROR_SOCKET 3  /* no socket could be opened */

/* Errors of MSG_CONNECTED. */
#define MSG_CONNECTED_OK 0
#define MSG_CONNECTED_ACCEPT_FAILED 1
#define MSG_CONNECTED_TIMEOUT 2
#define MSG_CONNECTED_CONNECT_FAILED 3

/* Log ids. */
#define MSG_LOG_NO_CONNECT_PORT 100086
#define MSG_LOG_NO_LISTEN_PORT 100087

/* MSG_CONNECT_INET, format "i;i;". */
typedef struct MsgConnectInetO {
    int32_t port;      /* i: the listen port */
    int32_t tunnelled; /* i: 1 when the tunnel service forwards to the port */
} MsgConnectInetO;

/* MSG_CONNECT, format "b;i;o;i;o;n16;": the body of MSG_CONNECT_MSG. */
typedef struct MsgConnectO {
    int32_t ready;                      /* b: the opener's listen socket exists */
    int32_t error;                      /* i: MSG_CONNECT_ERROR_* when not ready */
    void* object;                       /* o: handed to the completer, or null */
    int32_t family;                     /* i: address family of the listen address */
    MsgConnectInetO* inet;              /* o: port and tunnelled flag */
    char token[MSG_CONNECT_TOKEN_SIZE]; /* n16: what the completer sends first */
} MsgConnectO;

/* MSG_CONNECTED, format "b;i;o;o;": the body of MSG_CONNECTED_MSG. */
typedef struct MsgConnectedO {
    int32_t success;             /* b: the channel exists */
    int32_t error;               /* i: MSG_CONNECTED_* */
    MsgAddressO* channelAddress; /* o: the new channel's address (success only) */
    void* cookie;                /* o: what the caller asked to have back */
} MsgConnectedO;

/* MSG_CONNECTING, format "o;i;o;i;i;i;i;i;o;i;": one connection in progress. */
typedef struct MsgConnectingO {
    MsgAddressO* peer;     /* o: the other process */
    int32_t socket;        /* i: the listening or the connecting socket */
    TimeTimeoutO* timeout; /* o: 300 seconds from the start */
    int32_t ipc;           /* i: always 0 here */
    int32_t blocking;      /* i: the channel's blocking flag */
    int32_t reportDown;    /* i: the channel's report-down flag */
    int32_t held;          /* i: listening only: hold output until CONNECTED_OK */
    int32_t sendOk;        /* i: connecting only: send MSG_CONNECTED_OK_MSG once connected */
    void* cookie;          /* o: returned in MSG_CONNECTED_MSG */
    int32_t tunnelled;     /* i: connecting only: send MSG_TUNNEL_CONNECT_MSG once connected */
} MsgConnectingO;

/* MSG_TUNNEL_LISTEN_REQUEST, format "i;o;o;": sent to the tunnel service. */
typedef struct MsgTunnelListenRequestO {
    int32_t port;      /* i: the local port to forward to */
    MsgAddressO* peer; /* o: the process that will connect */
    void* spare;       /* o: null */
} MsgTunnelListenRequestO;

/* ---- Opening and completing ---- */
int32_t MsgChannelOpenInternal(MsgAddressO** out, MsgAddressO* peer, void* object, void* cookie,
                               int32_t blocking, int32_t synchronous, int32_t waitForOk);
int32_t MsgChannelCompleteInternal(MsgAddressO** out, MsgMessageO* message, int32_t blocking,
                                   int32_t synchronous, int32_t sendOk);
int32_t MsgCompleteTcpConnectionTyped(MsgAddressO** out, MsgAddressO* peer, void* cookie, uint32_t ipAddress,
                                      int32_t port, int32_t blocking, int32_t synchronous, int32_t reportDown,
                                      int32_t sendOk, int32_t tunnelled);
int32_t MsgCompleteTcpConnection(MsgAddressO** out, MsgAddressO* peer, void* cookie, uint32_t ipAddress,
                                 int32_t port, int32_t blocking, int32_t synchronous, int32_t reportDown,
                                 int32_t sendOk);

/* ---- Internal to the message layer ---- */
/* Records a listening entry (takes over the listen socket) and adds it to the read mask;
 * token is what a connection must send first. */
int32_t MsgAddPendingConnection(int32_t socket, MsgAddressO* peer, int32_t blocking, int32_t held,
                                void* cookie, const char* token);
int32_t MsgCanTunnel(MsgAddressO* address);
int32_t MsgTunnelPort(MsgAddressO* address);

/* ---- For the receive path (msgsend) ---- */
/* After every select step (ready: the result masks, null after a time-out or interrupt):
 * accepts, completes, times out the connections in progress and queues MSG_CONNECTED_MSG. */
void MsgCheckConnectingChannels(const NetSelectMask* ready);
/* Lowers timeout to the earliest time-out of the connections in progress. */
void MsgConnectingLowerTimeout(TimeTimeoutO* timeout);
/* The number of connections in progress. */
int32_t MsgConnectingCount(void);
/* Closes every connection in progress without notice and releases the connecting list. */
void MsgConnectingReleaseThread(HvContextT* context);

#ifdef __cplusplus
}
#endif

#endif
