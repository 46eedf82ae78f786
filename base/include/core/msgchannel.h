/*
 * NAME
 *      msgchannel - channels of the message layer: framing, control messages, loss, linger
 *
 * SYNOPSIS
 *      int32_t MsgChannelCreate(MsgChannelO** out, int32_t socket);
 *      int32_t MsgChannelCreateIpc(int32_t socket);
 *      int32_t MsgChannelDispatch(MsgChannelO* channel, MsgPacketO** packet);
 *      int32_t MsgChannelOutputData(MsgChannelO* channel);
 *      int32_t MsgChannelReceiveData(MsgPacketO** out, MsgChannelO* channel);
 *      int32_t MsgChannelClose(MsgAddressO** address);
 *      void MsgChannelDown(MsgChannelO* channel);
 *
 * DESCRIPTION
 *      A channel is a TCP connection owned by the message layer of this process: the IPC
 *      connection to the communications manager, or a direct connection to another
 *      process. Every channel is a MSG_CHANNEL record (msgbase.h) in the channel map of the
 *      process context, keyed by its id, and the rest of the process names it by its
 *      channel address (null machine name, channel id).
 *
 *      An IPC channel carries whole packets, head included. Any other channel carries only
 *      the bytes from offset 192 of each packet (serialisation head and body); the reader
 *      rebuilds the head with its own channel address as source and destination, so a
 *      message received over a channel names the local channel end, and MsgGetSender
 *      finds the peer through the map.
 *
 *      Reading handles the channel control messages (disconnect, flush, authorisation,
 *      proxy source, process context, connected-ok) inside the channel; everything else is
 *      handed to the caller, which queues it. A channel that goes down stays in the map,
 *      marked down, until MsgChannelClose takes it out; closing sends a disconnect request
 *      and keeps the channel on the linger list until the peer closes.
 *
 *      A read between packets takes up to the size of the record's head buffer, so one
 *      read usually brings a small packet whole, and may bring the start of the next
 *      ones; MsgChannelReceiveData still hands out one packet per call, and the wait loop
 *      asks MsgChannelReadAhead before it sleeps in select.
 *
 *      Packets handed to MsgChannelDispatch and MsgChannelAddPacket belong to the channel
 *      whatever the result; the caller's variable is cleared.
 *
 * DIAGNOSTICS
 *      Write and read failures, a closed peer, a length beyond MSG_CHANNEL_MAX_PACKET (or
 *      configure.cfg [Message Channels] "Maximum Packet Size") and failed allocations bring
 *      the channel down; the process then receives MSG_CHANNEL_DOWN_MSG (or, for the IPC
 *      connection, MSG_LOST_RECEIVE_QUEUE_MSG). Control messages from a peer that is not
 *      entitled to them are traced and dropped.
 *
 * WIRE FRAMING
 *      IPC channel: OFFSET 0 SIZE 192 the packet head (msgpacket.h), then length-192 bytes.
 *      Other channel:
 *      OFFSET  SIZE    DESCRIPTION
 *      0       4       serialised length n: the bytes from here to the end of this message
 *      4       4       message type
 *      8       n-8     the body in the object serialisation format (one byte 0 for none)
 */
#ifndef HV_CORE_MSGCHANNEL_H
#define HV_CORE_MSGCHANNEL_H

#include <stdint.h>

#include "core/context.h"
#include "core/list.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/net.h"
#include "core/objmap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The largest packet a channel accepts from its peer unless configure.cfg [Message Channels]
 * "Maximum Packet Size" says otherwise; a head announcing more brings the channel down. */
#define MSG_CHANNEL_MAX_PACKET (256 * 1024 * 1024)

/* How long MsgReleaseThread lets closing channels finish, in seconds. */
#define MSG_CHANNEL_LINGER_SECONDS 300

/* MSG_PROXY_SOURCE, format "o;o;": the body of MSG_PROXY_SOURCE_MSG. */
typedef struct MsgProxySourceO {
    void* process; /* o: the process behind the proxy */
    void* spare;   /* o: null */
} MsgProxySourceO;

/* A filter that the receive path lays over packets read on the IPC connection (outside
 * the communications manager). It gets the packet variable; it returns 1 and leaves the
 * packet when the packet is to be queued, 0 when it consumed it (it then releases it and
 * clears the variable). */
typedef int32_t (*MsgChannelPacketFilterT)(MsgChannelO* channel, MsgPacketO** packet);

/* ---- Creation ---- */
int32_t MsgChannelCreate(MsgChannelO** out, int32_t socket);
int32_t MsgChannelCreateIpc(int32_t socket);
int32_t MsgChannelCreateGui(MsgChannelO** out, int32_t socket, int32_t inMap);
int32_t MsgChannelCreateNdmp(MsgAddressO** out);
void MsgAllowMultipleNdmpChannels(void);
/* The one creator behind all of them. out may be null (no record returned). peer may be
 * null; it gets a new reference. detached: not in the map, no id, no masks. */
int32_t MsgChannelCreateInternal(MsgChannelO** out, int32_t socket, MsgAddressO* peer, int32_t ipc,
                                 int32_t blocking, int32_t reportDown, int32_t held, int32_t detached);

/* ---- Addresses and look-up ---- */
int32_t MsgChannelAddress(MsgAddressO** out, MsgChannelO* channel);
int32_t MsgChannelCreateAddress(MsgAddressO** out, MsgChannelO* channel);
int32_t MsgGetChannel(MsgChannelO** out, MsgAddressO* address);
int32_t MsgChannelSocket(MsgChannelO* channel);
int32_t MsgChannelIsDown(MsgChannelO* channel);
int32_t MsgChannelOutputCount(MsgChannelO* channel);

/* ---- Output ---- */
int32_t MsgChannelDispatch(MsgChannelO* channel, MsgPacketO** packet);
int32_t MsgChannelAddPacket(MsgChannelO* channel, MsgPacketO** packet);
int32_t MsgChannelOutputData(MsgChannelO* channel);
int32_t MsgChannelFlush(MsgAddressO* address);

/* ---- Input ---- */
int32_t MsgChannelReceiveData(MsgPacketO** out, MsgChannelO* channel);

/* ---- Closing and state ---- */
int32_t MsgChannelClose(MsgAddressO** address);
int32_t MsgChannelForceDown(void* argument, ListNodeO* node);
void MsgChannelDown(MsgChannelO* channel);
/* The peer has ended (its death or its machine's loss is known): the packets it sent before
 * and that have arrived, in the read-ahead or the socket, are read (without waiting) and
 * appended to the receive queue in order, then the channel goes down as MsgChannelDown. */
void MsgChannelDownAfterInput(MsgChannelO* channel);

/* ---- Authorisation and proxies ---- */
int32_t MsgChannelGetAuth(void** out, MsgAddressO* address);
int32_t MsgChannelSetAuth(MsgAddressO* address, void* authorisation);
int32_t MsgGetProxyPeer(void** out, MsgMessageO* message);
int32_t MsgIsFromAProxy(MsgMessageO* message);
/* Records the proxy peer on this process's end of the channel (the send path calls it
 * after a successful MSG_PROXY_SOURCE_MSG); 0 when no channel has that address. */
int32_t MsgChannelSetProxyPeer(MsgAddressO* address, void* peer);

/* ---- For the receive path of the message layer ---- */
/* The channel map of the process (created on first use). */
ObjMapO* MsgChannelMap(void);
/* The linger list of the process (created on first use). */
ListO* MsgChannelLingerList(void);
/* Installs the IPC filter (null: none). */
void MsgChannelSetIpcFilter(MsgChannelPacketFilterT filter);
/* Installs the communications manager's filter (null: none): it sees every packet read on
 * the connections of the processes, knowing the channel it came on, before it is queued. */
void MsgChannelSetCommsFilter(MsgChannelPacketFilterT filter);
/* After a select: every channel of the map, then every lingering one, writes when its
 * socket is in ready's write set and reads when it is in the read set or its read-ahead
 * holds a packet; a complete packet (at most one per channel) is appended to the receive
 * queue when queue is non-zero, else dropped; lingering channels that went down leave the
 * linger list. */
void MsgChannelService(const NetSelectMask* ready, int32_t queue);
/* 1 when a read left bytes of a further packet (at least its length) in a channel's
 * read-ahead: no select will report them, so the wait must service the channels without
 * sleeping. After MsgChannelService it says whether a serviced channel still holds one. */
int32_t MsgChannelReadAhead(void);
/* The release of the channels for MsgReleaseThread: lingering (unless quick exit), then
 * the map, the linger list and the connecting list. */
void MsgChannelReleaseThread(HvContextT* context);

#ifdef __cplusplus
}
#endif

#endif
