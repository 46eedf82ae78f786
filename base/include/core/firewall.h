/*
 * NAME
 *      firewall - firewall ports, address filters and socket inheritance of the net module
 *
 * SYNOPSIS
 *      int32_t NetBindThroughFirewallTyped(int32_t socket, uint32_t address, const char* stanza,
 *                                          int32_t kind);
 *      int32_t NetBarredAddresses(ListO** out);
 *      int32_t NetCheckResolveAddress(const NetAddressT* address, ObjStringO* entry);
 *      int32_t NetInheritPhase1(NetInheritContextO** out, int32_t socket);
 *
 * DESCRIPTION
 *      Sockets that a firewall must let through bind to the ports that firewall.cfg lists
 *      for their kind of connection: key "Ports" for listening sockets (kind 1), "Out
 *      Ports" for connecting ones. A value is a port ("20100") or a range ("20100 - 20105",
 *      either order); anything else is skipped. A list without any port entry means any
 *      port; a list whose ports are all taken means failure, never a port outside it.
 *
 *      hvnmgr.cfg [Network] "Barred Addresses" and "Dontresolve Addresses" are value lists
 *      whose values may hold several comma-separated entries; "!" escapes the next
 *      character ("!n" is a line feed).
 *
 *      A socket is handed to a process that this process starts in four phases: the owner
 *      clears close-on-exec (1), starts the program, closes its own copy (2) and tells the
 *      receiver (3, MSG_INHERIT_SOCKET_MSG); the receiver takes it and answers (4,
 *      MSG_INHERITED_SOCKET_MSG); the owner pairs the answer with NetInheritMatch and ends
 *      with NetInheritDone.
 *
 *      Results are 1 for success and 0 for failure; "out" arguments receive new objects.
 *
 *      KIND                 MAGIC       FORMAT          BODY (ours, 64-bit)
 *      NET_INHERIT_CONTEXT  0xcf00001b  i;b;i;i;i;d;    NetInheritContextO  40
 */
#ifndef HV_CORE_FIREWALL_H
#define HV_CORE_FIREWALL_H

#include <stdint.h>

#include "core/list.h"
#include "core/net.h"
#include "core/objbase.h"
#include "core/objwrappers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of NetBindThroughFirewallTyped. */
#define NET_FIREWALL_LISTEN 1  /* "Ports" */
#define NET_FIREWALL_CONNECT 2 /* any other value: "Out Ports" */

/* NET_INHERIT_CONTEXT, format "i;b;i;i;i;d;": one hand-over of a socket. */
typedef struct NetInheritContextO {
    int32_t sequence;   /* i: number of the hand-over in the owner, from 1 */
    int32_t handedOver; /* b: the receiver took the socket */
    int32_t socket;     /* i: the descriptor handed over; -1 once taken */
    int32_t owner;      /* i: system process id of the owner */
    int32_t receiver;   /* i: system process id of the receiver */
    ObjDataT data;      /* d: not used by the hand-over */
} NetInheritContextO;

/* ---- Firewall ---- */
int32_t NetBindThroughFirewallTyped(int32_t socket, uint32_t address, const char* stanza, int32_t kind);
int32_t NetBindTcpSocketThroughFirewall(int32_t* out, uint32_t address, const char* stanza, int32_t kind);
int32_t NetBindThroughFirewall(int32_t socket);

/* ---- Address lists ---- */
int32_t NetBarredAddresses(ListO** out);
int32_t NetDontResolveAddresses(ListO** out);
int32_t NetParseDontResolveAddresses(ListO* target, ListNodeO* node);
int32_t NetCheckResolveAddress(const NetAddressT* address, ObjStringO* entry);
/* The splitting rule of the address lists: a new list of string objects. */
int32_t NetSplitValue(ListO** out, const char* text);

/* ---- Socket inheritance ---- */
int32_t NetInheritPhase1(NetInheritContextO** out, int32_t socket);
int32_t NetInheritPhase2(NetInheritContextO* context, int32_t receiver);
int32_t NetInheritPhase3(NetInheritContextO* context, int32_t receiver);
int32_t NetInheritPhase4(int32_t* out, NetInheritContextO* context);
int32_t NetInheritDone(NetInheritContextO** context);
int32_t NetInheritMatch(NetInheritContextO* a, NetInheritContextO* b);

#ifdef __cplusplus
}
#endif

#endif
