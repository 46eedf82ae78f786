/*
 * NAME
 *      net - IPv4 sockets, address records, select masks, name and interface look-ups
 *
 * SYNOPSIS
 *      int32_t NetOpen(int32_t* out, int32_t kind);
 *      int32_t NetConnect(int32_t socket, const NetAddressT* address);
 *      int32_t NetTcpSendBlocking(int32_t* count, int32_t socket, const void* buffer, int32_t length,
 *                                 struct TimeTimeoutO* timeout, int32_t* elapsed, int32_t* waited);
 *      int32_t NetSelectRelative(int32_t* ready, NetSelectMask* mask, int32_t milliseconds);
 *      int32_t NetGetHostName(char** out, const NetAddressT* address);
 *      int32_t NetGetInterfaces(ListO** out, int32_t socket, int32_t port, ListO* excluded);
 *
 * DESCRIPTION
 *      Every program touches sockets through this module. Sockets are plain descriptors;
 *      -1 means no socket. Connect, accept, select and the transfers give one of the
 *      NET_ERROR_* status codes, which are fixed because callers everywhere compare
 *      against them; the other operations give 1 for success and 0 for failure. No
 *      operation ends the process on a network failure.
 *
 *      A select mask is a plain pool block (not an object) holding a read, a write and an
 *      exception descriptor set of 1024 bits each, then the highest descriptor ever added
 *      plus one. A descriptor that does not fit the sets is refused (traced, nothing
 *      written); NetSelect selects in place, so afterwards the sets hold only the ready
 *      descriptors.
 *
 * ADDRESS RECORD (NET_ADDRESS, format "n32;"; these bytes are what a message carries)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       1     length: 16 (4 when filled by NetGetLocalHostAddress)
 *      1       1     family: 2 (IPv4), the only family handled
 *      2       2     port, network byte order
 *      4       4     IPv4 address, network byte order
 *      8       8     zero
 *      16      16    reserved, zero
 *
 * INTERFACE RECORD (NET_INTERFACE, format "n32;n32;")
 *      OFFSET  SIZE  DESCRIPTION
 *      0       32    the interface's address record
 *      32      32    its broadcast address record (all zero when it has none)
 */
#ifndef HV_CORE_NET_H
#define HV_CORE_NET_H

#include <stdint.h>
#include <sys/select.h>

#include "core/context.h"
#include "core/list.h"
#include "core/objbase.h"

#ifdef __cplusplus
extern "C" {
#endif

struct TimeTimeoutO;

/* Status codes of connect, accept, select and the transfers. */
#define NET_ERROR_NONE 0
#define NET_ERROR_WOULD_BLOCK 1
#define NET_ERROR_INTERRUPTED 2
#define NET_ERROR_TIMED_OUT 3
#define NET_ERROR_CLOSED 4
#define NET_ERROR_REFUSED 5
#define NET_ERROR_UNREACHABLE 6
#define NET_ERROR_BAD_LENGTH 7
#define NET_ERROR_NOT_CONNECTED 8
#define NET_ERROR_BAD_SOCKET 9
#define NET_ERROR_PROTOCOL 10
#define NET_ERROR_CONNECTION_DOWN 12
#define NET_ERROR_ACCEPT_FAILED 13
#define NET_ERROR_FATAL (-1)

/* Socket kinds of NetOpen. */
#define NET_SOCKET_UDP 1
#define NET_SOCKET_TCP 2

/* Directions of NetShutdown. */
#define NET_SHUTDOWN_SEND 1
#define NET_SHUTDOWN_RECEIVE 2
#define NET_SHUTDOWN_BOTH 3

/* Compare kinds of NetAddressEqual. */
#define NET_COMPARE_ADDRESS 1      /* addresses only */
#define NET_COMPARE_ADDRESS_PORT 2 /* any other value: addresses and ports */

/* Directions of NetTcpSetDataTransferBufferSize. */
#define NET_BUFFER_SEND 1
#define NET_BUFFER_RECEIVE 2

#define NET_ADDRESS_FAMILY_IPV4 2
#define NET_ADDRESS_LENGTH 16

/* NET_ADDRESS: byte-exact, see ADDRESS RECORD above. */
typedef struct NetAddressT {
    uint8_t length;       /* 16 */
    uint8_t family;       /* 2 */
    uint8_t port[2];      /* network byte order */
    uint8_t address[4];   /* network byte order */
    uint8_t zero[8];      /* zero */
    uint8_t reserved[16]; /* zero */
} NetAddressT;

/* NET_INTERFACE: an interface and its broadcast address. */
typedef struct NetInterfaceT {
    NetAddressT address;   /* n32 */
    NetAddressT broadcast; /* n32: zero when the interface has no broadcast address */
} NetInterfaceT;

/* Select mask: a plain pool block; in memory only. */
typedef struct NetSelectMask {
    fd_set read;      /* descriptors to watch for reading */
    fd_set write;     /* descriptors to watch for writing */
    fd_set exception; /* descriptors to watch for exceptions */
    int32_t count;    /* highest descriptor ever added + 1; never lowered */
} NetSelectMask;

/* Descriptors at or above this do not fit a select mask and are refused. */
#define NET_SELECT_MASK_SIZE 1024

/* ---- Module ---- */
int32_t NetInitialize(void);
int32_t NetInitializeThread(HvContextT* context);
void NetReleaseThread(HvContextT* context);
int32_t NetClearCaches(void);

/* ---- Sockets ---- */
int32_t NetOpen(int32_t* out, int32_t kind);
int32_t NetClose(int32_t* socket);
int32_t NetBind(int32_t socket, const NetAddressT* address);
int32_t NetListen(int32_t socket, int32_t backlog);
int32_t NetAccept(int32_t* out, int32_t socket, NetAddressT* address);
int32_t NetConnect(int32_t socket, const NetAddressT* address);
int32_t NetIsConnected(int32_t socket);
int32_t NetSocketError(int32_t socket);
int32_t NetShutdown(int32_t socket, int32_t how);
int32_t NetSetNonBlocking(int32_t socket);
int32_t NetSetBlocking(int32_t socket);

/* ---- Socket options ---- */
int32_t NetSetReuseAddress(int32_t socket);
int32_t NetGetReuseAddress(int32_t* out, int32_t socket);
int32_t NetSetKeepAlive(int32_t socket);
int32_t NetSetNoLinger(int32_t socket);
int32_t NetSetLingerOff(int32_t socket);
int32_t NetSetSendBufferSize(int32_t socket, int32_t bytes);
int32_t NetSetReceiveBufferSize(int32_t socket, int32_t bytes);
int32_t NetGetSendBufferSize(int32_t* out, int32_t socket);
int32_t NetGetReceiveBufferSize(int32_t* out, int32_t socket);
int32_t NetTcpSetNoDelay(int32_t socket);
/* NetTcpSendAtOnce - small writes go out at once instead of waiting for the acknowledgement
 * of what went before (TCP_NODELAY); 1, or 0 for a socket that is not TCP or -1. The message
 * channels set it on every socket they take over; NetTcpSetNoDelay stays the no-op it is. */
int32_t NetTcpSendAtOnce(int32_t socket);
int32_t NetGetMaximumMessageSize(int32_t socket);
int32_t NetTcpSetDataTransferBufferSize(int32_t socket, int32_t requested, int32_t direction);

/* ---- Transfers ---- */
int32_t NetTcpSend(int32_t* count, int32_t socket, const void* buffer, int32_t length);
int32_t NetTcpReceive(int32_t* count, int32_t socket, void* buffer, int32_t length);
int32_t NetTcpSendBlocking(int32_t* count, int32_t socket, const void* buffer, int32_t length,
                           struct TimeTimeoutO* timeout, int32_t* elapsed, int32_t* waited);
int32_t NetTcpReceiveBlocking(int32_t* count, int32_t socket, void* buffer, int32_t length,
                              struct TimeTimeoutO* timeout, int32_t* elapsed, int32_t* waited);
int32_t NetUdpSend(int32_t socket, const void* buffer, int32_t length, const NetAddressT* address);
int32_t NetUdpReceive(int32_t* count, int32_t socket, void* buffer, int32_t length, NetAddressT* address);
int32_t NetTcpReceiveTwo(int32_t* count, int32_t socket, void* first, int32_t firstLength, void* second,
                         int32_t secondLength);

/* ---- Select masks ---- */
int32_t NetInitializeSelectMask(NetSelectMask** out);
int32_t NetDuplicateSelectMask(NetSelectMask** out, const NetSelectMask* mask);
int32_t NetCopySelectMask(NetSelectMask* destination, const NetSelectMask* source);
int32_t NetReleaseSelectMask(NetSelectMask** mask);
int32_t NetAddReadSelect(NetSelectMask* mask, int32_t socket);
int32_t NetAddWriteSelect(NetSelectMask* mask, int32_t socket);
int32_t NetAddExceptionSelect(NetSelectMask* mask, int32_t socket);
int32_t NetRemoveReadSelect(NetSelectMask* mask, int32_t socket);
int32_t NetRemoveWriteSelect(NetSelectMask* mask, int32_t socket);
int32_t NetRemoveExceptionSelect(NetSelectMask* mask, int32_t socket);
int32_t NetIsReadSelectSet(const NetSelectMask* mask, int32_t socket);
int32_t NetIsWriteSelectSet(const NetSelectMask* mask, int32_t socket);
int32_t NetIsExceptionSelectSet(const NetSelectMask* mask, int32_t socket);
int32_t NetSelect(int32_t* ready, NetSelectMask* mask, struct TimeTimeoutO* timeout);
int32_t NetSelectRelative(int32_t* ready, NetSelectMask* mask, int32_t milliseconds);
int32_t NetCheckSelect(NetSelectMask* mask);

/* ---- Address records ---- */
int32_t NetInitializeIpAddress(NetAddressT* address, uint32_t ipAddress, int32_t port);
int32_t NetSetIpPort(NetAddressT* address, int32_t port);
int32_t NetGetIpPort(const NetAddressT* address);
uint32_t NetGetIpAddress(const NetAddressT* address);
int32_t NetGetFamily(const NetAddressT* address);
int32_t NetGetAddressLength(const NetAddressT* address);
int32_t NetAddressEqual(const NetAddressT* a, const NetAddressT* b, int32_t compareKind);
int32_t NetGetLocalAddress(NetAddressT* out, int32_t socket);
int32_t NetGetRemoteAddress(NetAddressT* out, int32_t socket);

/* ---- Names and interfaces ---- */
int32_t NetGetHostName(char** out, const NetAddressT* address);
int32_t NetGetHostAddress(NetAddressT* out, const char* name);
int32_t NetGetLocalHostName(char* buffer, int32_t size);
int32_t NetGetLocalHostAddress(NetAddressT* out);
int32_t NetGetServicePort(int32_t* port, const char* service, const char* protocol);
int32_t NetGetHostDetails(ListO** names, ListO** addresses, const char* host);
int32_t NetGetInterfaces(ListO** out, int32_t socket, int32_t port, ListO* excluded);

#ifdef __cplusplus
}
#endif

#endif
