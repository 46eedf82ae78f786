/*
 * NAME
 *      cmgr.h - private interface between the files of the communications manager (hvcmgr)
 *
 * SYNOPSIS
 *      cmgr.cpp          command line, start-up phase, main loop
 *      cmgrlisten.cpp    the listen socket and the acceptance of connections
 *      cmgrpeer.cpp      who is at the other end of a connection, and whether the process
 *                        manager started it
 *      cmgrregistry.cpp  the process map, the adopt list, registration and dropped channels
 *      cmgrroute.cpp     routing by the routing word, the handler table of the messages
 *                        addressed to the communications manager, notices it sends
 *      cmgrsource.cpp    the sender of every packet read on a connection is the process
 *                        registered on it
 *
 * DESCRIPTION
 *      One process, one thread. Every process of the machine keeps one connection to the
 *      communications manager (an IPC channel of the core, whole packets with their
 *      192-byte head) and registers its system process id on it. Every packet is routed
 *      by its routing word alone: the body is only decoded for the messages addressed to
 *      the communications manager itself and for the notices it sends back.
 *
 *      The registry records one CmgrProcessT per registered connection: in the process
 *      map when its id is known, in the adopt list while the process awaits the id the
 *      process manager gives it. The record holds one reference to its channel.
 *
 *      Peers are checked twice: at accept (loopback only, the daemons' own user) and at
 *      registration (a well-known id that the process manager gives, or that a live
 *      connection holds, is taken only by a process the process manager started under it).
 *      From then on the source of every packet read on a connection is that connection's
 *      registered process, except on the network manager's, which hands in the packets of
 *      other machines' processes.
 */
#ifndef HV_PROCESSMANAGER_CMGR_H
#define HV_PROCESSMANAGER_CMGR_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/msgpacket.h"

extern "C" {

/* CmgrMainLoop - start-up phase and routing until done; 0 when the start-up failed */
int32_t CmgrMainLoop(void);
/* CmgrProcessMessage - a packet addressed to the communications manager; 1 when done */
int32_t CmgrProcessMessage(MsgPacketO* packet);

} /* extern "C" */

/* ---- Constants ---- */

#define CMGR_STARTUP_SECONDS 60  /* wait for the process manager's connection */
#define CMGR_LISTEN_BACKLOG 1024 /* pending connections on the comms port */
#define CMGR_LAST_WELL_KNOWN_ID 99
#define CMGR_FIRST_PROCESS_ID 4 /* machine-down notices go to ids from here on */

/* ---- A registered connection (the CMGR_PROCESS record, in private memory) ---- */

struct CmgrProcessT {
    int32_t kind;         /* MSG_IPC_CONNECT_PROCESS or MSG_IPC_CONNECT_THREAD */
    int32_t processId;    /* system process id, 0 while awaiting adoption */
    int32_t realPid;      /* operating-system pid or thread id from the registration */
    MsgChannelO* channel; /* one reference */
};

/* ---- cmgrlisten.cpp ---- */
/* CmgrListenOpen - the listen socket on 127.0.0.1 and the comms port, in the read set;
 * false after the trace of the step that failed */
bool CmgrListenOpen();
/* CmgrListenClose - out of the read set and closed (also the clean-up routine's work) */
void CmgrListenClose();
/* CmgrAcceptConnections - accepts until none is pending; refused ones are closed */
void CmgrAcceptConnections();

/* ---- cmgrpeer.cpp ---- */
struct CmgrPeerT {
    uint32_t uid;   /* owner of the peer's socket */
    uint64_t inode; /* the peer's socket, as /proc/<pid>/fd names it */
};
/* CmgrPeerOf - the owner of the socket at the other end of an accepted loopback connection;
 * false when the kernel does not know it (the peer is gone) */
bool CmgrPeerOf(int32_t socket, CmgrPeerT* out);
/* CmgrRememberPeer / CmgrForgetPeer / CmgrPeerOfChannel - the peer found at accept, per
 * channel id */
void CmgrRememberPeer(int32_t channelId, const CmgrPeerT& peer);
void CmgrForgetPeer(int32_t channelId);
bool CmgrPeerOfChannel(int32_t channelId, CmgrPeerT* out);
/* CmgrPidHoldsSocket - the process (or thread) has the socket among its descriptors */
bool CmgrPidHoldsSocket(int32_t pid, uint64_t inode);
/* CmgrNoteProcessTable - the handle table named by a PMGR_ATTACH_TO_SHM_MSG packet, once
 * the core has attached it read-only */
void CmgrNoteProcessTable(MsgPacketO* packet);
/* CmgrStartedByProcessManager - the process manager's handle table records this pid under
 * this process id, or holds the id with no pid yet while the pid is a child of managerPid
 * (the process manager's own pid, 0 unknown) */
bool CmgrStartedByProcessManager(int32_t processId, int32_t realPid, int32_t managerPid);
/* CmgrIdInProcessTable - some handle of the process manager's table holds this process id */
bool CmgrIdInProcessTable(int32_t processId);

/* ---- cmgrregistry.cpp ---- */
bool CmgrRegistryCreate();
void CmgrRegistryRelease();
/* CmgrFind - the registered process with this id, or null */
CmgrProcessT* CmgrFind(int32_t processId);
/* CmgrRegisteredCount - processes in the map */
int32_t CmgrRegisteredCount();
/* CmgrRegister - MSG_IPC_CONNECT_MSG: 1 registered, 0 refused (the channel is closed);
 * adoptOk: an id 0 may wait in the adopt list */
int32_t CmgrRegister(MsgPacketO* packet, bool adoptOk, bool startOfDay);
/* CmgrAdopt - PMGR_REGISTER_PROCESS_MSG */
void CmgrAdopt(MsgPacketO* packet);
/* CmgrChannelDown - MSG_CHANNEL_DOWN_MSG (its source names the channel); false when the
 * process manager's connection went down */
bool CmgrChannelDown(MsgPacketO* packet);
/* CmgrCloseChannel - removes the channel from the core's map and closes it */
void CmgrCloseChannel(MsgChannelO* channel);
/* CmgrChannelFromPacket - the channel a MSG_IPC_CONNECT_MSG came on (a new reference) */
MsgChannelO* CmgrChannelFromPacket(MsgPacketO* packet);
/* CmgrIdOfChannel - the process id registered on the channel (0 while it awaits adoption);
 * false when nothing is registered on it */
bool CmgrIdOfChannel(int32_t channelId, int32_t* processId);
/* CmgrAllRegistered - a snapshot of the map in id order (records stay owned by the map) */
void CmgrAllRegistered(void (*visit)(CmgrProcessT* process, void* argument), void* argument);

/* ---- cmgrsource.cpp ---- */
/* CmgrFilterPacket - the core's filter of packets read on the connections: 1 kept (the
 * source may have been set to the connection's registered id), 0 dropped and released */
int32_t CmgrFilterPacket(MsgChannelO* channel, MsgPacketO** packet);

/* ---- cmgrroute.cpp ---- */
/* CmgrRoute - one packet of the main loop; the reference passes on; true when done */
bool CmgrRoute(MsgPacketO** packet);
/* CmgrSendOn - a message from the communications manager, directly on a channel */
bool CmgrSendOn(MsgChannelO* channel, MsgAddressO* destination, int32_t type, void* body);
/* CmgrPassOn - a packet on a channel; the reference passes on */
bool CmgrPassOn(MsgChannelO* channel, MsgPacketO** packet);
/* CmgrBodyOfFormat - the packet's body when its kind has this field format (kinds read by
 * shape); a new reference, or null */
void* CmgrBodyOfFormat(MsgPacketO* packet, const char* format);
/* CmgrWord - a 32-bit little-endian word of a packet */
int32_t CmgrWord(const MsgPacketO* packet, int32_t offset);

#endif
