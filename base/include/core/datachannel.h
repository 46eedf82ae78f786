/*
 * NAME
 *      datachannel - data channels: bulk data in fixed-size blocks between two processes
 *
 * SYNOPSIS
 *      int32_t DataChannelCreateTyped(DataChannelO** out, MsgAddressO* peer, int32_t type,
 *                                     int32_t sends, int32_t compressed, int32_t blockSize,
 *                                     const UniqueT* id, ListO* options);
 *      int32_t DataChannelConnect(DataChannelO* channel);
 *      int32_t DataChannelAcceptConnection(DataChannelO** out, MsgMessageO* message);
 *      int32_t DataChannelGetSendBuffer(void** block, DataChannelO* channel);
 *      int32_t DataChannelSendBuffer(void** block, DataChannelO* channel);
 *      int32_t DataChannelGetReceiveBuffer(void** block, DataChannelO* channel);
 *      int32_t DataChannelReleaseBuffer(void* block, DataChannelO* channel);
 *      int32_t DataChannelRelease(DataChannelO** channel);
 *
 * DESCRIPTION
 *      The creator makes the channel and calls DataChannelConnect, which sends the acceptor
 *      DATA_CHANNEL_CONNECT_MSG; the acceptor hands that message to
 *      DataChannelAcceptConnection. Then the sending end asks for a free block, fills it
 *      and sends it; the receiving end asks for the next full block and releases it.
 *      Transports: TCP (type 0), a ring of System V shared-memory sections (type 1) and
 *      raw TCP to an NDMP data mover (type 5).
 *
 *      A block is named by the address of its 80-byte header area; the data area of
 *      block-size bytes follows it and is aligned to 512 bytes. Blocks belong to the
 *      channel: callers never free them.
 *
 *      Transfer results: DC_FAILED (the channel is no longer usable), DC_OK, DC_RETRY
 *      (handle messages and call again), DC_CLOSED (the peer closed), DC_EOM (shared
 *      memory: a block is given and the peer raised the end-of-media flag).
 *
 * BLOCK HEADER AREA (the first 32 bytes travel with the block; little-endian)
 *      OFFSET  SIZE    DESCRIPTION
 *      0       4       bytes used: data bytes in the block, 0 to 0xFFFFFF
 *      4       4       offset: bytes at the start of the data area before the data
 *      8       4       wire length (TCP): payload bytes that follow the header on the wire
 *      12      4       sequence, counted from 0 per channel and direction
 *      16      8       eight one-byte flags (0: sender closes; 1: end markers; others: users')
 *      24      8       zero
 *      32      8       NDMP end-of-data position, 64-bit
 *      40      40      working area of the sender
 */
#ifndef HV_CORE_DATACHANNEL_H
#define HV_CORE_DATACHANNEL_H

#include <stdint.h>

#include "core/context.h"
#include "core/list.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/timeout.h"
#include "core/unique.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Channel types; the numbers travel in messages. */
#define DATA_CHANNEL_TCP 0
#define DATA_CHANNEL_SHMEM 1
#define DATA_CHANNEL_NDMP 5

/* Transfer results. */
#define DC_FAILED 0
#define DC_OK 1
#define DC_RETRY 2
#define DC_CLOSED 3
#define DC_EOM 4

/* Channel states. */
#define DATA_CHANNEL_STATE_NEW 0
#define DATA_CHANNEL_STATE_CREATED 1
#define DATA_CHANNEL_STATE_CONNECT_SENT 2
#define DATA_CHANNEL_STATE_CONNECTED 3
#define DATA_CHANNEL_STATE_PEER_CLOSED 4

/* Block geometry. */
#define DATA_BLOCK_OVERHEAD 592       /* a block's buffer is block size + this */
#define DATA_BLOCK_HEADER_AREA 80     /* bytes of the header area before the data area */
#define DATA_BLOCK_HEADER_SIZE 32     /* bytes of the header that travel with the block */
#define DATA_BLOCK_ALIGN 512          /* the data area starts on a multiple of this */
#define DATA_BLOCK_MAX_FIELD 0xFFFFFF /* largest valid bytes used and offset */

/* Byte offsets inside the header area. */
#define DATA_BLOCK_BYTES_USED_AT 0
#define DATA_BLOCK_OFFSET_AT 4
#define DATA_BLOCK_WIRE_LENGTH_AT 8
#define DATA_BLOCK_SEQUENCE_AT 12
#define DATA_BLOCK_FLAGS_AT 16
#define DATA_BLOCK_FLAG_COUNT 8
#define DATA_BLOCK_ZERO_AT 24
#define DATA_BLOCK_POSITION_AT 32
#define DATA_BLOCK_WORK_AT 40
#define DATA_BLOCK_WORK_COPY_AT 48 /* where the TCP sender puts its header copy */

#define DATA_BLOCK_FLAG_CLOSE 0 /* flag 0: the sender closes the channel */
#define DATA_BLOCK_FLAG_END 1   /* flag 1: end markers */

/* Statistics record: twenty signed 32-bit words. */
#define DATA_CHANNEL_STATS_WORDS 20
#define DATA_CHANNEL_STATS_SIZE 80
#define DATA_STATS_REQUESTS 0
#define DATA_STATS_BLOCKED 1
#define DATA_STATS_BLOCKED_MS 2
#define DATA_STATS_UNDER_1MS 3
#define DATA_STATS_OVER_32767MS 19

#define DATA_CHANNEL_DEFAULT_BLOCK_SIZE 32768
#define DATA_CHANNEL_MAX_BLOCK_SIZE DATA_BLOCK_MAX_FIELD /* a larger block could not say how full it is */
#define DATA_CHANNEL_DEFAULT_HEARTBEAT 5
#define DATA_CHANNEL_CONNECT_TIMEOUT 30 /* seconds the creator waits for the acceptor */

/* Log ids of the module's operator records. */
#define DATA_LOG_LOCK_FAILED 100064
#define DATA_LOG_SHM_ALLOCATE_FAILED 100065
#define DATA_LOG_FORCED_SOCKET 100066
#define DATA_LOG_USING_SOCKET 100067
#define DATA_LOG_NO_LISTEN_PORTS 100068
#define DATA_LOG_USING_NDMP 100069
#define DATA_LOG_REQUESTED_CONNECTION 100070
#define DATA_LOG_CONNECTED_TO 100071
#define DATA_LOG_CONNECTED_FROM 100072
#define DATA_LOG_NO_CONNECT_PORTS 100073
#define DATA_LOG_NO_CONTACT_ADDRESS 100074
#define DATA_LOG_INVALID_LENGTH 100075
#define DATA_LOG_LOST_SYNC 100076
#define DATA_LOG_INVALID_NDMP_LENGTH 100077

/* DATA_CHANNEL, format "I;I;u;i;i;o;i;b;b;b;o;d;i;p;i;i;o;i;". */
typedef struct DataChannelO {
    int64_t bytesTransferred;       /* I: payload bytes moved so far */
    int64_t bytesOnWire;            /* I: bytes sent or received after compression */
    UniqueT channelId;              /* u: the creator's id, all zero when none; the log session id */
    int32_t type;                   /* i: DATA_CHANNEL_TCP, _SHMEM or _NDMP */
    int32_t state;                  /* i: DATA_CHANNEL_STATE_* */
    MsgAddressO* peer;              /* o: the other end's address (creator) */
    int32_t blockSize;              /* i: usable data bytes per block */
    int32_t sends;                  /* b: 1 when this end sends blocks */
    int32_t compressed;             /* b: blocks are compressed on the wire (TCP only) */
    int32_t reserved1;              /* b: not used */
    void* qualifier;                /* o: the transport's state object */
    ObjDataT statistics;            /* d: the 80-byte statistics record, or size 0 */
    int32_t sequence;               /* i: next block number to send / expected to receive */
    void* reserved2;                /* p: not used */
    int32_t nextHeartbeat;          /* i: system seconds when the next heartbeat is due */
    int32_t heartbeatInterval;      /* i: seconds, 5 unless set */
    TimeTimeoutO* heartbeatTimeout; /* o: bounds every blocking wait of a transfer */
    int32_t token;                  /* i: TCP creator: the one-time token its acceptor must present */
} DataChannelO;

/* DATA_CHANNEL_CONNECT, format "u;i;b;i;b;o;b;": the body of DATA_CHANNEL_CONNECT_MSG. */
typedef struct DataChannelConnectO {
    UniqueT channelId;  /* u: the creator's channel id */
    int32_t type;       /* i: 0, 1 or 5 */
    int32_t sends;      /* b: the acceptor's direction */
    int32_t blockSize;  /* i: the creator's block size */
    int32_t compressed; /* b: the creator's compression flag */
    void* qualifier;    /* o: DATA_CONNECT_{SOCKET,SHMEM,NDMP}_QUALIFIER */
    int32_t statistics; /* b: 1 when the creator keeps statistics */
} DataChannelConnectO;

/* DATA_CONNECT_SOCKET_QUALIFIER, format "i;i;". */
typedef struct DataConnectSocketQualifierO {
    int32_t port;  /* i: the creator's listening port; 0 when creation failed */
    int32_t token; /* i: the creator's one-time token, which the acceptor presents on the
                    * new connection; 0 from a creator that sets none */
} DataConnectSocketQualifierO;

/* DATA_CONNECT_SHMEM_QUALIFIER, format "i;i;i;i;". */
typedef struct DataConnectShmemQualifierO {
    int32_t segmentId;   /* i: shared-memory id */
    int32_t semaphoreId; /* i: semaphore set id */
    int32_t sections;    /* i: number of sections */
    int32_t reserved;    /* i: 0 */
} DataConnectShmemQualifierO;

/* DATA_CONNECT_NDMP_QUALIFIER, format "o;b;". */
typedef struct DataConnectNdmpQualifierO {
    MsgAddressO* address; /* o: the mover side's own address */
    int32_t direct;       /* b: the direct flag */
} DataConnectNdmpQualifierO;

/* Mover side of an NDMP channel: answers DATA_CHANNEL_NDMP_CONNECT_REQUEST_MSG; gives a wait
 * handler result. */
typedef int32_t (*DataChannelListenerT)(MsgMessageO* message, void* cookie);
/* Mover side of an NDMP channel: called with its cookie when the channel is released. */
typedef int32_t (*DataChannelReleaseRoutineT)(void* cookie);

/* ---- Module ---- */
int32_t DataChannelInitialize(void);
int32_t DataChannelInitializeThread(HvContextT* context);
void DataChannelReleaseThread(HvContextT* context);
int32_t DataChannelCleanup(void);

/* ---- Creation and connection ---- */
int32_t DataChannelCreateTyped(DataChannelO** out, MsgAddressO* peer, int32_t type, int32_t sends,
                               int32_t compressed, int32_t blockSize, const UniqueT* id, ListO* options);
int32_t DataChannelCreate(DataChannelO** out, MsgAddressO* peer, int32_t sends, int32_t forceSocket,
                          int32_t compressed, int32_t blockSize, const UniqueT* id, ListO* options);
int32_t DataChannelConnect(DataChannelO* channel);
int32_t DataChannelAcceptConnection(DataChannelO** out, MsgMessageO* message);
int32_t DataChannelRelease(DataChannelO** channel);

/* ---- Transfer ---- */
int32_t DataChannelGetSendBuffer(void** block, DataChannelO* channel);
int32_t DataChannelSendBuffer(void** block, DataChannelO* channel);
int32_t DataChannelGetReceiveBuffer(void** block, DataChannelO* channel);
int32_t DataChannelReleaseBuffer(void* block, DataChannelO* channel);

/* ---- Accessors ---- */
int32_t DataChannelType(DataChannelO* channel);
int32_t DataChannelBlockSize(DataChannelO* channel);
int32_t DataChannelSetHeartBeat(DataChannelO* channel, int32_t seconds);
int32_t DataChannelGetHeartBeat(DataChannelO* channel);
double DataChannelGetCompressionRatio(DataChannelO* channel);
int32_t DataChannelGetReadAhead(int64_t* out, DataChannelO* channel);
void DataChannelSetTcpBufferSize(DataChannelO* channel, int32_t socket);
/* The socket buffer size read back for a TCP channel; 0 when never set or another type. */
int32_t DataChannelGetTcpBufferSize(DataChannelO* channel);
int32_t DataChannelSetFlag(DataChannelO* channel, void* block, int32_t index, int32_t value);

/* ---- Block header ---- */
int32_t DataBlockGetBytesUsed(const void* header, int32_t* out);
int32_t DataBlockGetOffset(const void* header, int32_t* out);
int32_t DataBlockSetBytesUsed(void* header, int32_t value);
int32_t DataBlockSetOffset(void* header, int32_t value);
int32_t DataBlockIncBytesUsed(void* header, int32_t amount);

/* ---- Shared memory (datachannelshm.cpp) ---- */
/* DATA_CHANNEL_SHMEM_QUALIFIER, format "i;i;p;i;i;i;i;i;p;". */
typedef struct DataChannelShmemQualifierO {
    int32_t segmentId;   /* i: shared-memory id; -1 once marked for removal */
    int32_t semaphoreId; /* i: semaphore set id; -1 once removed */
    uint8_t* address;    /* p: where this process attached the segment; null until attached */
    int32_t current;     /* i: next section to use, 0 to sections - 1 */
    int32_t sections;    /* i: n */
    int32_t peerPid;     /* i: creator: the acceptor's process id; 0 on the acceptor */
    int32_t headerArea;  /* i: 80 */
    int32_t sectionSize; /* i: block size + 592 */
    uint8_t* eomFlag;    /* p: the end-of-media flag in the control area */
} DataChannelShmemQualifierO;

int32_t DataSemaphoreRaise(struct DataChannelShmemQualifierO* qualifier, int32_t semaphore);
int32_t DataSemaphoreWait(struct DataChannelShmemQualifierO* qualifier, int32_t semaphore, int32_t* waited,
                          int64_t* elapsed);
int32_t DataChannelSetEOM(DataChannelO* channel, int32_t value);
int32_t DataChannelGetSectionNumber(DataChannelO* channel);
int32_t DataChannelSetSectionNumber(DataChannelO* channel, int32_t index);
void* DataChannelGetLastSection(DataChannelO* channel);

/* ---- NDMP (datachannelndmp.cpp) ---- */
int32_t DataChannelSetListener(DataChannelO* channel, DataChannelListenerT routine, void* cookie);
int32_t DataChannelSetRelease(DataChannelO* channel, DataChannelReleaseRoutineT routine, void* cookie);
int32_t DataChannelSetDirect(DataChannelO* channel, int32_t flag);
int32_t DataChannelIsDirect(DataChannelO* channel);
int32_t DataChannelConnectToMover(DataChannelO* channel);
int32_t DataChannelSetReadLength(DataChannelO* channel, int64_t start, int64_t length);
int32_t DataChannelNdmpFixup(int64_t* offset, int64_t* length, DataChannelO* channel, int64_t base);
int32_t DataChannelMoverIsConnected(DataChannelO* channel);
int32_t DataChannelDisconnectFromMover(DataChannelO* channel);

#ifdef __cplusplus
}
#endif

#endif
