/*
 * NAME
 *      msgpacket - packets, the routing word, machine ids and the message-type names
 *
 * SYNOPSIS
 *      int32_t MsgCreatePacket(MsgPacketO** out, MsgAddressO* destination, MsgAddressO* source,
 *                              int32_t type, void* body);
 *      int32_t MsgMessageToPacket(MsgPacketO** out, MsgMessageO* message);
 *      int32_t MsgMessageFromPacket(MsgMessageO** out, MsgPacketO* packet);
 *      int32_t MsgObjectFromPacketInternal(void** out, MsgPacketO* packet, uint32_t wanted);
 *      int32_t MsgMachineNameToId(int32_t* out, const char* machineName);
 *      int32_t MsgPreferredNet(MsgAddressO* address, NetAddressT* out);
 *      int32_t MsgNets(ListO** out, MsgAddressO* address);
 *      const char* MsgNameWithBuffer(int32_t type, char* buffer, int32_t size);
 *      int32_t MsgTypeFromName(int32_t* out, const char* name);
 *
 * DESCRIPTION
 *      A message crosses a process boundary as a packet (MSG_PACKET, format "d;"): one
 *      block of bytes whose fixed head the communications manager routes without reading
 *      the body. The head names both ends by machine id and process id: -1 is a channel
 *      address (no machine name; the process id is then the channel id), 1 the local
 *      machine, and any other machine has the positive "Id" of its stanza in
 *      <home>/etc/machines.dat. The file is read afresh at every look-up of another
 *      machine (the network manager may rewrite it at any time); local and channel traffic
 *      never touches it.
 *
 *      A packet is valid when it has bytes and at least MSG_PACKET_MIN_SIZE of them; every
 *      reader refuses anything else, and the length it trusts is the packet's own byte
 *      count, never a word of the head.
 *
 *      The names of the message types come from messages/msgtypes.def, the table that
 *      also makes the numbers; the process keeps them in a map that the thread initialiser
 *      of the message layer builds (MsgNameMapCreate) and releases (MsgNameMapRelease).
 *      The name functions build the map themselves when it is missing.
 *
 *      Results are 1 for success and 0 for failure unless stated; "out" arguments receive
 *      a new reference.
 *
 * PACKET LAYOUT (all words 32-bit little-endian)
 *      OFFSET  SIZE      DESCRIPTION
 *      0       4         routing word (signed): -channel id for a channel address, the
 *                        process id for the local machine, 3 (network manager) otherwise
 *      4       4         total length of the packet, head included
 *      8       4         source machine id (signed)
 *      12      4         source process id
 *      16      4         destination machine id (signed)
 *      20      4         destination process id
 *      24      4         message type
 *      28      4         0
 *      32      160       reserved: written as zero, never read
 *      192     4         serialised length: bytes from offset 192 to the end
 *      196     4         message type again (the serialisation head's type word)
 *      200     length-200  the body in the object serialisation format; a null body is
 *                        the one byte 0, so a packet without body has 201 bytes (200 is
 *                        read as a message without body too)
 *
 * MEMORY LAYOUT (ours, 64-bit)
 *      MSG_PACKET   "d;"   MsgPacketO   16 bytes
 *      name map entry      MsgNameEntryT 16 bytes {name, type, owned}
 */
#ifndef HV_CORE_MSGPACKET_H
#define HV_CORE_MSGPACKET_H

#include <stdint.h>

#include "core/context.h"
#include "core/list.h"
#include "core/msgbase.h"
#include "core/net.h"
#include "core/objbase.h"
#include "core/stnz.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Offsets and sizes of the packet layout. */
#define MSG_PACKET_ROUTING_OFFSET 0
#define MSG_PACKET_LENGTH_OFFSET 4
#define MSG_PACKET_SOURCE_OFFSET 8       /* machine id, then process id */
#define MSG_PACKET_DESTINATION_OFFSET 16 /* machine id, then process id */
#define MSG_PACKET_TYPE_OFFSET 24
#define MSG_PACKET_HEAD_SIZE 192
#define MSG_PACKET_BODY_OFFSET 200
#define MSG_PACKET_MIN_SIZE 200

/* Machine ids as they stand in packets. */
#define MSG_MACHINE_ID_CHANNEL (-1) /* a channel address: no machine */
#define MSG_MACHINE_ID_LOCAL 1      /* the local machine */

/* Routing word of a packet for another machine: hand it to the network manager. */
#define MSG_ROUTE_NETWORK_MANAGER MSG_NETMGR_PROCESS_ID

/* The number of built-in message-type names, and the growth step of the name map. */
#define MSG_NAME_COUNT 1281
#define MSG_NAME_MAP_GROWTH 1293

/* MsgObjectFromPacketInternal: a wanted kind that accepts only a packet without body. */
#define MSG_WANT_NO_BODY 0xffffffffu

/* MSG_PACKET, format "d;". */
typedef struct MsgPacketO {
    ObjDataT data; /* d: the packet bytes, owned; data.size is the packet's length */
} MsgPacketO;

/* One entry of the message-name map. */
typedef struct MsgNameEntryT {
    const char* name; /* the type's name: the built-in text, or an owned copy */
    int32_t type;     /* message type number: the map's key */
    int32_t owned;    /* 1 when name is a copy made by MsgSetMsgName */
} MsgNameEntryT;

/* ---- Packets ---- */
int32_t MsgCreatePacket(MsgPacketO** out, MsgAddressO* destination, MsgAddressO* source, int32_t type,
                        void* body);
int32_t MsgRedirectPacket(MsgAddressO* address, MsgPacketO* packet);
int32_t MsgMessageToPacket(MsgPacketO** out, MsgMessageO* message);
int32_t MsgMessageFromPacket(MsgMessageO** out, MsgPacketO* packet);
int32_t MsgObjectFromPacketInternal(void** out, MsgPacketO* packet, uint32_t wanted);
int32_t MsgPacketMsgType(MsgPacketO* packet);       /* 0 for anything but a valid packet */
int32_t MsgPacketIsFromChannel(MsgPacketO* packet); /* 1 when the destination machine id is -1 */
/* packetAddress: the 8 head bytes of one end, machine id then process id (little-endian). */
int32_t MsgAddressFromPacketAddress(MsgAddressO** out, const void* packetAddress);

/* ---- Machines ---- */
int32_t MsgMachineNameToId(int32_t* out, const char* machineName);
int32_t MsgMachineIsServer(const char* machineName);
int32_t MsgPreferredNet(MsgAddressO* address, NetAddressT* out);
int32_t MsgPreferredNetFromStanza(StnzT* stanza, NetAddressT* out);
int32_t MsgNets(ListO** out, MsgAddressO* address);

/* ---- Message-type names ---- */
const char* MsgNameWithBuffer(int32_t type, char* buffer, int32_t size);
int32_t MsgTypeFromName(int32_t* out, const char* name);
int32_t MsgSetMsgName(int32_t type, const char* name);
int32_t MsgNameMapCreate(HvContextT* context);
void MsgNameMapRelease(HvContextT* context);

#ifdef __cplusplus
}
#endif

/* Typed convenience: the body of a packet when it is of the wanted kind. */
#define MsgObjectFromPacket(out, packet, wanted)                                                             \
    MsgObjectFromPacketInternal((void**)(out), (packet), (wanted))

#endif
