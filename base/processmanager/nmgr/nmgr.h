/*
 * NAME
 *      nmgr.h - private interface between the files of the network manager (hvnmgr)
 *
 * SYNOPSIS
 *      nmgrmain.cpp      main(): process start-up, the initialisation, the loop, the exit
 *      nmgr.cpp          process-wide state, NmgrInitialize, the two sockets, the main loop,
 *                        request dispatch, the networking passes, the log send routine,
 *                        handing packets to the communications manager, clean-up
 *      nmgrpacket.cpp    the frame and the network header, NMGR_MESSAGE records, parsing,
 *                        splitting into DATA packets, rebuilding carried packets, UDP send
 *                        and receive
 *      nmgrconn.cpp      the connection state machine: opening and accepting, packets by
 *                        state, UDP packets by type, the time-out check, disconnecting,
 *                        returning messages as unreachable
 *      nmgrdata.cpp      NmgrSendMessage, queueing DATA, NmgrInsertMessage, collection and
 *                        in-order delivery, reassembly, the hole check, NAKs, probes
 *      nmgrtcp.cpp       TCP connection records, the firewall ports, connection attempts,
 *                        framing, accepting, goAcceptingList, NmgrProcessTcpPacket
 *      nmgrtable.cpp     machine records, the machine table, the local stanza, machines.dat,
 *                        taking in machine information, up and down, discovery
 *      nmgrsecurity.cpp  the security cookie exchange, virtual clients, pings and pongs
 *      nmgrrequest.cpp   the NMGR requests of local processes (status, names, details,
 *                        security, remove, current details)
 *
 * DESCRIPTION
 *      One process, one thread: every record below is touched only from the main loop, so
 *      nothing is locked. Machine records are owned by the machine list (gNmgr.machines);
 *      the name map and the id map point into it. A TCP connection record is shared
 *      (std::shared_ptr): the machine, goAcceptingList or a name request holds it, and the
 *      socket is closed (and taken out of the select sets first) when the last holder lets
 *      go. Objects that travel (the network header, machine information, bodies of requests
 *      and answers) are objects of the core object model with the kinds of
 *      core/objkinds.h; records that never leave the process (machine, message, socket,
 *      name request, pending request) are plain C++ structures of our own.
 *
 *      Every function answers 1 (true) for success and 0 for failure unless it says
 *      otherwise. Time-outs are TIME_TIMEOUT objects: a point in time, immediate or never.
 *      The 32-bit words of frames and packet heads are read and written through bytes.h.
 */
#ifndef HV_PROCESSMANAGER_NMGR_H
#define HV_PROCESSMANAGER_NMGR_H

#include <stdint.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/net.h"
#include "core/objbase.h"
#include "core/stnz.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "core/vapp.h"

#include "hv/bytes.h"
#include "messages/cmgr.h"
#include "messages/nmgr.h"

extern "C" {

/* ---- Constants ---- */

#define NMGR_PROCESS_ID 3
#define NMGR_LOCAL_MACHINE_ID 1
#define NMGR_DEFAULT_PORT 20031
#define NMGR_SERVICE_NAME "halvoren6"
#define NMGR_FRAME_HEAD 192                                 /* payload offset of every frame */
#define NMGR_HEADER_AT 4                                    /* the header follows the length word */
#define NMGR_HEADER_ROOM (NMGR_FRAME_HEAD - NMGR_HEADER_AT) /* bytes 4..191: the serialised header */
#define NMGR_MAX_FRAME 32768 /* largest frame taken in (UDP receive, TCP frame) */
#define NMGR_DEFAULT_FRAGMENT 1400
#define NMGR_FIRST_MACHINE_ID 2
#define NMGR_MAP_ROOM 64
#define NMGR_DEFAULT_UDP_BUFFER 65536 /* [Network] "Udp Buffer Size" */
#define NMGR_RECEIVE_BATCH 64         /* datagrams taken in per networking pass at most */
/* What a datagram costs a receive buffer beyond its bytes (the kernel's own record of it,
 * and its bytes rounded up to the allocation): the window counts it for every frame, so
 * that a window of small frames fits a buffer of that size as well as one of large. */
#define NMGR_DATAGRAM_OVERHEAD 768
/* Where a MSG_PACKET head keeps its process ids: each follows its machine id. */
#define NMGR_SOURCE_PROCESS_AT (MSG_PACKET_SOURCE_OFFSET + 4)
#define NMGR_DESTINATION_PROCESS_AT (MSG_PACKET_DESTINATION_OFFSET + 4)

/* Packet types (h6). */
#define NMGR_PACKET_OPEN 1
#define NMGR_PACKET_OPEN_ACK 2
#define NMGR_PACKET_OPEN_NAK 3
#define NMGR_PACKET_DATA 4
#define NMGR_PACKET_DATA_ACK 5
#define NMGR_PACKET_DATA_NAK 6
#define NMGR_PACKET_CLOSE 7
#define NMGR_PACKET_REQUEST_INFO 8
#define NMGR_PACKET_INFO 9
#define NMGR_PACKET_WAKEUP 10
#define NMGR_PACKET_SECURITY 11
#define NMGR_PACKET_CLOSED 12
#define NMGR_PACKET_BARRED 13
#define NMGR_PACKET_PING 14
#define NMGR_PACKET_PONG 15

/* Connection states of a machine record. */
#define NMGR_STATE_DISCONNECTED 0
#define NMGR_STATE_CONNECTING 1
#define NMGR_STATE_WAITING_ACK 2
#define NMGR_STATE_CONNECTED 3
#define NMGR_STATE_DISCONNECTING 4
#define NMGR_STATE_PINGING 5

/* Machine status (also the status values of answers; 3 = not in the table). */
#define NMGR_STATUS_UNKNOWN 0
#define NMGR_STATUS_UP 1
#define NMGR_STATUS_DOWN 2
#define NMGR_STATUS_NOT_KNOWN 3
#define NMGR_STATUS_REFUSED 4

/* ---- Objects that travel (kinds of core/objkinds.h) ---- */

/* NMGR_NETWORK_HEADER, "i;i;i;i;i;i;i;i;i;i;s;": bytes 4.. of every frame. */
typedef struct NmgrNetworkHeaderO {
    int32_t reserved;           /* h0: always 0 */
    int32_t dataOffset;         /* h1: where the payload starts; always 192 */
    int32_t instance;           /* h2: connection instance */
    int32_t sequence;           /* h3 */
    int32_t acknowledgement;    /* h4: next sequence the sender expects */
    int32_t count;              /* h5: message body length (first fragment) or NAK count */
    int32_t packetType;         /* h6 */
    int32_t sourceProcess;      /* h7 */
    int32_t destinationProcess; /* h8 */
    int32_t messageType;        /* h9 */
    char* sourceName;           /* h10: the sender's machine name, owned */
} NmgrNetworkHeaderO;

/* NMGR_MACHINE_INFO, "i;b;o;o;z;": what a machine publishes about itself. */
typedef struct NmgrMachineInfoO {
    int32_t version;        /* i: change mark (time in seconds of the last change) */
    int32_t fixedEntry;     /* b: addresses are not updated from the network */
    ListO* networks;        /* o: list of NET_ADDRESS objects, each with the UDP port */
    NetAddressT* preferred; /* o: a NET_ADDRESS object or null */
    StnzT* stanza;          /* z: the machine's own stanza, titled with its name */
} NmgrMachineInfoO;

/* NMGR_OPEN, "s;b;o;": body of OPEN. */
typedef struct NmgrOpenO {
    char* receiverName;     /* s: the name under which the sender knows the receiver */
    int32_t reserved;       /* b: always false */
    NmgrMachineInfoO* info; /* o: the sender's machine information */
} NmgrOpenO;

/* NMGR_SECURITY, "i;": body of SECURITY. */
typedef struct NmgrSecurityO {
    int32_t cookie; /* i: -1 none, 0 security off, else the cookie */
} NmgrSecurityO;

/* NMGR_PONG_RESPONSE, "o;o;o;": body of PONG. */
typedef struct NmgrPongResponseO {
    void* pingObject;       /* o: what the PING carried (always null) */
    NmgrMachineInfoO* info; /* o: the answering machine's information */
    void* reserved;         /* o: always null */
} NmgrPongResponseO;

/* NMGR_MACHINE_UP / NMGR_MACHINE_DOWN / NMGR_CONNECTION_DROPPED, "s;": CmgrMachineNameO of
 * messages/cmgr.h. */

/* NMGR_MACHINE_STATUS_REQUEST, NMGR_MACHINE_STATUS, NMGR_MACHINE_NAME_REQUEST and _RESULT,
 * NMGR_GET_DETAILS_MACHINE, NMGR_MACHINE_DETAILS, NMGR_DETAILS_ALL_MACHINES and
 * NMGR_SET_MACHINE_SECURITY: messages/nmgr.h. */

/* NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST/RESPONSE, NMGR_PING_REQUEST/RESPONSE and
 * NMGR_MACHINE_UNREACHABLE bodies are declared by the core (core/machinfo.h, msgsend). */

/* ---- Records that never leave the process ---- */

struct NmgrSocketT;
struct NmgrMachineT;

/* One packet in a queue (NMGR_MESSAGE). */
struct NmgrMessageT {
    int32_t instance = 0;        /* h2 */
    int32_t sequence = 0;        /* h3 */
    int32_t acknowledgement = 0; /* h4 */
    int32_t count = 0;           /* h5 */
    int32_t packetType = 0;      /* h6 */
    /* sending: the whole frame as it goes on the wire; received: 192 bytes of room for a
     * packet head, then the payload (8 bytes when the frame had none) */
    std::vector<uint8_t> block;
    int32_t sourceProcess = NMGR_PROCESS_ID;      /* h7 */
    int32_t destinationProcess = NMGR_PROCESS_ID; /* h8 */
    int32_t messageType = 0;                      /* h9 */
    std::string sourceName;                       /* h10, on reception only */
    int32_t fragment = 0; /* sending side: non-zero for every DATA packet of a split message */
};

/* One TCP connection (NMGR_SOCKET). */
struct NmgrSocketT {
    bool closeWhenSent = false; /* close once the output queue is empty */
    bool down = false;          /* failed or closed */
    bool inProgress = false;    /* carries a handshake or ping of its machine */
    bool connected = false;     /* an outgoing connect has completed */
    int32_t socket = -1;
    std::list<NmgrMessageT> output; /* frames to send, in order */
    int32_t sendLength = 0;         /* record being sent: length */
    int32_t sendDone = 0;           /* ... bytes already sent */
    int32_t expected = 4;           /* bytes expected for the frame being read */
    int32_t received = 0;           /* bytes of it read so far */
    std::vector<uint8_t> buffer = std::vector<uint8_t>(NMGR_MAX_FRAME);
    std::vector<NetAddressT> addresses;     /* still to try, first first */
    TimeTimeoutO* connectTimeout = nullptr; /* shared with the machine or name request; not owned */
    ~NmgrSocketT();                         /* closes the socket (out of the select sets first) */
};
using NmgrSocketP = std::shared_ptr<NmgrSocketT>;

/* A current-details request waiting for its machine (NMGR_PENDING_DETAILS_REQUEST). */
struct NmgrPendingDetailsT {
    MsgAddressO* requester = nullptr; /* owned */
    std::string machine;              /* the machine asked about */
    ~NmgrPendingDetailsT();
};

/* A ping request waiting for the ping of a virtual client: the NMGR_PING_REQUEST object
 * (one reference owned by the list) with its requester address already filled in. */
struct NmgrPingWaitT {
    void* request = nullptr;          /* NmgrPingRequestO, owned reference */
    MsgAddressO* requester = nullptr; /* owned */
    ~NmgrPingWaitT();
};

/* An outstanding machine-name request (NMGR_NAME_REQUEST). */
struct NmgrNameRequestT {
    MsgAddressO* requester = nullptr; /* owned */
    NetAddressT address{};            /* the address asked about */
    TimeTimeoutO* timeout = nullptr;  /* owned; the connection's connect time-out */
    NmgrSocketP connection;
    ~NmgrNameRequestT();
};

/* The record of one machine (NMGR_MACHINE_DATA). */
struct NmgrMachineT {
    std::string name;               /* 1: the title of its stanza */
    bool nakOutstanding = false;    /* 2 */
    bool done = false;              /* 3: done in this collection */
    bool ackOwed = false;           /* 4 */
    bool activity = false;          /* 5 */
    int32_t instance = 0;           /* 6: connection instance */
    int32_t peerInstance = 0;       /* 7 */
    int32_t nextSend = 0;           /* 8: next sequence number to send */
    int32_t nextExpected = 0;       /* 9 */
    int32_t lastMissing = 0;        /* 10 */
    int32_t highestSeen = 0;        /* 11 */
    std::list<NmgrMessageT> input;  /* 13: received DATA not yet delivered, in order */
    std::list<NmgrMessageT> output; /* 14: DATA packets until acknowledged, in order */
    std::list<NmgrMessageT>::iterator nextUnsent = output.end(); /* 12: end() = none */
    TimeTimeoutO* connectionTimeout = nullptr;                   /* 15, owned (never at creation) */
    TimeTimeoutO* retryTimeout = nullptr;                        /* 16, owned */
    TimeTimeoutO* nakTimeout = nullptr;                          /* 17, owned */
    TimeTimeoutO* keepAliveTimeout = nullptr;                    /* 18, owned */
    NmgrMachineInfoO* info = nullptr;                            /* 19, owned reference */
    bool hasContact = false;                                     /* 20: contact address set */
    NetAddressT contact{};                                       /* 20 */
    int32_t id = 0;                                              /* 21 */
    int32_t state = NMGR_STATE_DISCONNECTED;                     /* 22 */
    int32_t status = NMGR_STATUS_UNKNOWN;                        /* 24 */
    NmgrSocketP connection;                                      /* 25: TCP connection or none */
    size_t reassemblyAt = 0;                         /* 26: write position in the first fragment */
    int32_t reassemblyLeft = 0;                      /* 27: bytes still expected */
    std::unique_ptr<NmgrMessageT> reassembly;        /* 28: first fragment, its block growing */
    bool reassembling = false;                       /* 29 */
    bool securityAccess = false;                     /* 30 */
    int32_t fragmentSize = NMGR_DEFAULT_FRAGMENT;    /* 31 */
    bool clusterClient = false;                      /* 32 */
    std::string realMachine;                         /* 33: virtual client: last ping's answer */
    std::list<std::unique_ptr<NmgrPingWaitT>> pings; /* 34: pending ping requests */
    int32_t inFlight = 0;       /* frame bytes sent and not yet acknowledged (output up to 12) */
    int32_t unacknowledged = 0; /* frame bytes of DATA taken in since the last DATA ACK */
    uint64_t serial = 0;        /* order of creation: the order every walk of the machines takes */
    NmgrMachineT();
    ~NmgrMachineT();
    NmgrMachineT(const NmgrMachineT&) = delete;
    NmgrMachineT& operator=(const NmgrMachineT&) = delete;
};

/* Case-insensitive order of machine names. */
struct NmgrNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

/* The process-wide items (one instance: gNmgr, defined in nmgr.cpp). */
struct NmgrGlobalsT {
    NmgrMachineT* local = nullptr;                              /* goLocalMachineData, machine id 1 */
    std::list<std::unique_ptr<NmgrMachineT>> machines;          /* in order of creation */
    std::map<std::string, NmgrMachineT*, NmgrNameLess> nameMap; /* by name, any case */
    std::map<int32_t, NmgrMachineT*> idMap;                     /* by machine id */
    std::list<NmgrSocketP> accepting;                           /* goAcceptingList */
    std::list<std::unique_ptr<NmgrNameRequestT>> nameRequests;  /* goNameRequestList */
    std::list<std::unique_ptr<NmgrPendingDetailsT>> pendingDetails;
    std::vector<NetAddressT> barred;       /* barred-address list (addresses, port ignored) */
    std::vector<NetInterfaceT> interfaces; /* the interfaces known (discovery) */
    NmgrNetworkHeaderO* header = nullptr;  /* the one header object; sourceName = local name */
    std::string localName;
    int32_t udpSocket = -1;
    int32_t tcpListenSocket = -1;
    int32_t udpPort = NMGR_DEFAULT_PORT;
    int32_t tcpPort = NMGR_DEFAULT_PORT;
    int32_t fragmentSize = NMGR_DEFAULT_FRAGMENT; /* [Network] "Udp Fragment Size" */
    int32_t errorRate = 0;                        /* [Test] "Simulated Error Rate" */
    int32_t nextMachineId = NMGR_FIRST_MACHINE_ID;
    int32_t lastFirewallPort = 0; /* last port bound through the firewall ports */
    bool udpWriteWanted = false;  /* a UDP send failed or packets remain unsent this pass */
    bool exitFlag = false;
    /* offsets */
    TimeOffsetO* retryOffset = nullptr;      /* 200 ms */
    TimeOffsetO* connectOffset = nullptr;    /* [Timeouts] "Connect", 30 s */
    TimeOffsetO* nakOffset = nullptr;        /* 100 ms */
    TimeOffsetO* disconnectOffset = nullptr; /* [Timeouts] "Disconnect", 60 s */
    TimeOffsetO* keepAliveOffset = nullptr;  /* [Timeouts] "Keep Alive", 10 s */
    TimeOffsetO* broadcastOffset = nullptr;  /* [Timeouts] "Broadcast", 60 s, at least 5 */
    TimeOffsetO* securityOffset = nullptr;   /* [Timeouts] "Security", 900 s, at least 5 */
    /* time-outs */
    TimeTimeoutO* now = nullptr;              /* taken at the start of each time-out check */
    TimeTimeoutO* nextEvent = nullptr;        /* when the main loop must next wake up */
    TimeTimeoutO* broadcastTimeout = nullptr; /* when discovery next runs */
    TimeTimeoutO* securityTimeout = nullptr;  /* when the security exchange next runs */
    /* tests only: when set, takes every packet meant for the communications manager */
    int32_t (*cmgrSink)(MsgPacketO** packet) = nullptr;
    /* [Network] "Udp Buffer Size": what a peer's datagram socket holds, and so the most
     * frame bytes a connection keeps in flight (sent, not yet acknowledged) */
    int32_t sendWindow = NMGR_DEFAULT_UDP_BUFFER;
    bool listenChecked = false; /* the last wait selected, so its result mask is current */
    int32_t turnsUnchecked = 0; /* loop turns since the listen socket's readiness was known */
    /* The machines the per-turn walks visit, by serial: every machine that may have
     * something to do. A machine joins when it is created or looked up (nothing reaches a
     * record otherwise) and leaves when a walk finds it quiet (NmgrMachineQuiet), so an
     * idle table costs a turn nothing. The local machine never leaves. */
    std::map<uint64_t, NmgrMachineT*> busy;
    uint64_t nextSerial = 0;
    uint64_t serveFrom = 0; /* serial of the machine the next networking pass starts with */
};
extern NmgrGlobalsT gNmgr;

/* ---- nmgr.cpp: process, sockets, main loop ---- */
int32_t NmgrRegisterKinds(void); /* templates of every kind above, once */
/* Steps 1 to 7 of NmgrInitialize: kinds, header object, configuration, offsets and
 * time-outs, random seed, local name, ports, empty lists and maps. No socket, no file. */
int32_t NmgrInitializeState(void);
int32_t NmgrReadConfiguration(void); /* time-outs, fragment size, error rate, ports */
int32_t NmgrInitialize(void);        /* everything up to and including both sockets */
int32_t NmgrOpenUdpSocket(void);
int32_t NmgrOpenTcpListenSocket(void);
int32_t NmgrMainLoop(void);      /* initialises, then loops; 0 when init failed */
int32_t NmgrCheckMessages(void); /* false only for PMGR_OK_TO_DIE / PMGR_SHUTDOWN */
int32_t NmgrWaitForEvent(void);
int32_t NmgrDoNetworking(void);
void NmgrNetCleanup(void);
/* Hands a packet to the communications manager (consumes the reference). */
int32_t NmgrSendToCmgr(MsgPacketO** packet);
/* Sends a body object from the network manager's address (1:3) to a process address:
 * local destinations go to the communications manager, others through NmgrSendMessage.
 * The body reference stays the caller's. */
int32_t NmgrSendObjectTo(const MsgAddressO* destination, int32_t messageType, void* body);
/* The source address of a received packet (a new MsgAddressO), or null. */
MsgAddressO* NmgrPacketSource(const MsgPacketO* packet);
/* True when the packet came from a process of this machine (source machine id 1). */
int32_t NmgrPacketIsLocal(const MsgPacketO* packet);
/* True when the local stanza says "Server". */
int32_t NmgrLocalIsServer(void);
/* True when trace lines of that level are written: traces whose arguments cost more than
 * the level test (formatted names, addresses) are made only then. */
static inline int32_t NmgrTracing(int32_t level) {
    const TraceBufferT* active = gtHvContext.tracing.buffer;
    return active != nullptr && level <= active->level;
}
/* true when the time-out has expired relative to gNmgr.now */
int32_t NmgrExpired(const TimeTimeoutO* timeout);
/* timeout := gNmgr.now + offset */
int32_t NmgrSetFromNow(TimeTimeoutO* timeout, const TimeOffsetO* offset);
/* Formats an address as "%ld:0x%08lx:%ld" (family, host-order address, port) for traces. */
std::string NmgrAddressText(const NetAddressT* address);
/* The machine may have work: the per-turn walks visit it until they find it quiet. */
void NmgrMarkBusy(NmgrMachineT* machine);
/* True when no per-turn walk would do anything for the machine: no connection, nothing
 * queued, owed or missing, no activity to note and no time-out set. */
int32_t NmgrMachineQuiet(const NmgrMachineT* machine);
/* After a walk handled the machine: it leaves the walks when quiet, else stays in them. */
void NmgrSettleMachine(NmgrMachineT* machine);
/* The machines a per-turn walk visits, in order of creation: every machine when verbose
 * traces are written (they name machines that have nothing to do), else the busy ones. */
std::vector<NmgrMachineT*> NmgrWalkedMachines(void);
/* Undoes NmgrInitializeState and everything built on it: machine records, lists, both
 * sockets, the header, offsets and time-outs (tests call it before their leak check). */
void NmgrReleaseState(void);

/* ---- nmgrpacket.cpp: frames ---- */
/* The largest message body a peer may announce for reassembly (h5 of a first fragment). */
#define NMGR_MAX_MESSAGE (64 * 1024 * 1024)
/* NMGR_MACHINE_UNREACHABLE, "i;o;i;o;" (1308): NmgrMachineUnreachableO of messages/cmgr.h. */
/* True when the object is of that kind with exactly that field format (a rebuilt object
 * whose sender used another shape is refused before its fields are read). */
int32_t NmgrIsKind(const void* object, uint32_t magic, const char* format);
/* A connection instance from the kernel's random source, never 0. */
int32_t NmgrNewInstance(void);
/* The time-out in the slot, created (never) when the slot is empty. */
TimeTimeoutO* NmgrTimeout(TimeTimeoutO** slot);
const char* NmgrPacketTypeName(int32_t type, char buffer[16]); /* 12 characters */
int32_t NmgrCreateMessage(NmgrMessageT* out, const NmgrMachineT* machine, int32_t packetType,
                          int32_t typeWord, void* body);
int32_t NmgrWriteHeader(NmgrMessageT* record); /* header into bytes 0..191 of the block */
int32_t NmgrMessageFromPacket(NmgrMessageT* out, const uint8_t* frame, int32_t length, int32_t sizeCheck);
/* Reads the body object out of a received record's payload (new reference, or null). */
void* NmgrMessageBody(const NmgrMessageT* record);
/* NmgrPayloadLength - the payload bytes a record carries (none for the 8-byte empty block) */
int32_t NmgrPayloadLength(const NmgrMessageT* record);
int32_t NmgrSendUdpPacket(NmgrMessageT* record, const NetAddressT* address);
int32_t NmgrReceiveUdpPacket(void);
/* Every datagram waiting, up to NMGR_RECEIVE_BATCH; how many were taken in. */
int32_t NmgrReceiveUdpPackets(void);
/* Packets for a carried MSG_PACKET (whole frames, headers written), in order. */
int32_t NmgrSplitPacket(std::vector<NmgrMessageT>* out, const MsgPacketO* packet, int32_t fragmentSize);
/* Turns a delivered record back into a MSG_PACKET and hands it to the comms manager. */
int32_t NmgrDeliverRecord(NmgrMessageT* record, NmgrMachineT* machine);
/* Simulated loss: true when this send or receive is to be dropped. */
int32_t NmgrSimulateError(void);
/* Makes a DATA ACK (or other body-less packet) for the machine and sends it by UDP. */
int32_t NmgrSendControl(NmgrMachineT* machine, int32_t packetType, const NetAddressT* address);

/* ---- nmgrconn.cpp: connection state machine ---- */
const char* NmgrStateName(int32_t state, char buffer[16]); /* 13 characters */
int32_t NmgrOpenConnection(NmgrMachineT* machine);         /* initiator; false when none starts */
int32_t NmgrAcceptOpen(NmgrMachineT* machine, const NmgrSocketP& connection, const NmgrMessageT* open);
int32_t NmgrProcessUdpMessage(NmgrMessageT* record, const NetAddressT* sender);
int32_t NmgrProcessMachinePacket(NmgrMessageT* record, NmgrMachineT* machine);
int32_t NmgrCheckTimeouts(void);
int32_t NmgrDoDisconnect(NmgrMachineT* machine);
/* Returns one queued (whole) message to its sender as NMGR_MACHINE_UNREACHABLE_MSG. */
int32_t NmgrReturnUnreachable(const NmgrMessageT* record, NmgrMachineT* machine);
/* The same for a MSG_PACKET that never got queued. */
int32_t NmgrReturnPacketUnreachable(const MsgPacketO* packet);

/* ---- nmgrdata.cpp: reliable ordered transfer ---- */
int32_t NmgrSendMessage(MsgPacketO* packet); /* the packet reference stays the caller's */
int32_t NmgrInsertMessage(NmgrMessageT* record, NmgrMachineT* machine);
int32_t NmgrCollectUdpMessages(void);
int32_t NmgrCheckForHole(NmgrMachineT* machine, int32_t sequence);
int32_t NmgrRunProbes(NmgrMachineT* machine);      /* retry and keep-alive probes */
int32_t NmgrSendNextUnsent(NmgrMachineT* machine); /* true when another packet follows */
/* True when the packet at the next-unsent pointer may go now: the window has room for it
 * (a connection with nothing in flight may always send one). */
int32_t NmgrWindowOpen(const NmgrMachineT* machine);
/* True when some machine has taken in half a window since its last DATA ACK: the
 * collection should run now rather than at the end of the networking passes. */
int32_t NmgrAckDue(void);
/* Recounts the machine's frame bytes in flight from its output queue (a new connection). */
void NmgrRecountInFlight(NmgrMachineT* machine);

/* ---- nmgrtcp.cpp: TCP control connections ---- */
NmgrSocketP NmgrNewSocket(int32_t socket); /* a record for an accepted or new socket */
int32_t NmgrCloseSocket(NmgrSocketT* connection);
int32_t NmgrSocketDown(NmgrSocketT* connection);
/* The machine's address list: contact, preferred, then networks, each address once. */
std::vector<NetAddressT> NmgrMachineAddresses(const NmgrMachineT* machine);
int32_t NmgrBindTcpSocketThroughFirewall(int32_t* out, int32_t* lastPort);
int32_t NmgrConnectToMachine(NmgrSocketT* connection);
int32_t NmgrQueueTcp(NmgrSocketT* connection, NmgrMessageT* record); /* writes the header */
int32_t NmgrSendTcpData(NmgrSocketT* connection);
int32_t NmgrReceiveTcpMessage(NmgrMessageT* out, NmgrSocketT* connection);
int32_t NmgrAcceptConnection(void); /* step 1 of a networking pass; true when one came */
int32_t NmgrServeAccepting(void);   /* step 2 */
int32_t NmgrServeMachineConnection(NmgrMachineT* machine); /* step 5, TCP part; true = work */
int32_t NmgrProcessTcpPacket(NmgrMessageT* record, const NmgrSocketP& connection);

/* ---- nmgrtable.cpp: machine table, machines.dat, discovery ---- */
NmgrMachineT* NmgrFindByName(const char* name);
NmgrMachineT* NmgrFindById(int32_t id);
int32_t NmgrBuildLocalStanza(StnzT** out);
NmgrMachineT* NmgrNewMachine(const StnzT* stanza, int32_t machineId);
int32_t NmgrLoadMachineInfo(void);
int32_t NmgrUpdateMachineInfo(NmgrMachineT* machine);
int32_t NmgrUpdateMachineStanza(ListO* stanzas, NmgrMachineT* machine);
int32_t NmgrUpdateMachineData(NmgrMachineInfoO* info, const NetAddressT* sender, int32_t tcpExchange);
int32_t NmgrMachineUp(NmgrMachineT* machine);
int32_t NmgrMachineDown(NmgrMachineT* machine);
int32_t NmgrBroadcast(void);
int32_t NmgrRemoveMachine(NmgrMachineT* machine); /* out of the table and machines.dat */
/* A new NMGR_MACHINE_INFO object (a copy, one reference) of the local machine's. */
NmgrMachineInfoO* NmgrLocalInfo(void);
/* The "Server" key of a machine's stanza (false when absent). */
int32_t NmgrMachineIsServer(const NmgrMachineT* machine);
/* The "Loopback" key of a machine's stanza. */
int32_t NmgrMachineIsLoopback(const NmgrMachineT* machine);

/* ---- nmgrsecurity.cpp: security exchange, virtual clients ---- */
int32_t NmgrSendSecurity(void);
int32_t NmgrProcessSecurity(NmgrMessageT* record, NmgrMachineT* machine);
int32_t NmgrAddVApp(VAppO* vapp);
int32_t NmgrAddClusteredApplication(MsgPacketO* packet); /* 1324 */
int32_t NmgrPingRequest(MsgPacketO* packet);             /* 1322 */
int32_t NmgrPingMachine(NmgrMachineT* machine, std::unique_ptr<NmgrPingWaitT> request);
int32_t NmgrProcessPong(NmgrMessageT* record, NmgrMachineT* machine);
int32_t NmgrSendPingResponse(const MsgAddressO* requester, int32_t success, const char* realMachine,
                             const char* reason, void* request);
int32_t NmgrInformFailedPing(NmgrMachineT* machine); /* every pending ping fails, no reason */

/* ---- nmgrrequest.cpp: requests of local processes ---- */
int32_t NmgrMachineStatusRequest(MsgPacketO* packet);     /* 1306 */
int32_t NmgrMachineNameRequest(MsgPacketO* packet);       /* 1309 */
int32_t NmgrServeNameRequests(void);                      /* networking pass step 3 */
int32_t NmgrCheckNameRequestTimeouts(void);               /* time-out check step 4 */
int32_t NmgrGetDetailsMachine(MsgPacketO* packet);        /* 1311 */
int32_t NmgrGetDetailsAllMachines(MsgPacketO* packet);    /* 1313 */
int32_t NmgrSetMachineSecurity(MsgPacketO* packet);       /* 1315 */
int32_t NmgrMachineRemoveRequest(MsgPacketO* packet);     /* 1316 */
int32_t NmgrGetCurrentMachineDetails(MsgPacketO* packet); /* 1318 */
/* Answers the waiting current-details requests for a machine (on connect or disconnect). */
int32_t NmgrAnswerPendingDetails(NmgrMachineT* machine, int32_t success, int32_t status);

} /* extern "C" */

#endif
