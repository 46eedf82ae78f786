/*
 * NAME
 *      datachannelint - the interface between the common data-channel code and its transports
 *
 * SYNOPSIS
 *      extern const DataChannelOpsT gDataChannelTcpOps;   datachanneltcp.cpp
 *      extern const DataChannelOpsT gDataChannelShmOps;   datachannelshm.cpp
 *      extern const DataChannelOpsT gDataChannelNdmpOps;  datachannelndmp.cpp
 *      const DataChannelOpsT* DataChannelOpsFor(int32_t type);
 *
 * DESCRIPTION
 *      datachannel.cpp owns the channel object, the block geometry, the connect message,
 *      creation, acceptance, release, heartbeat, statistics and the registry, and calls one
 *      table of operations per transport for everything that depends on the type. Each
 *      transport lives in its own source file: datachanneltcp.cpp (type 0),
 *      datachannelshm.cpp (type 1) and datachannelndmp.cpp (type 5). The shared-memory and
 *      NDMP files, and a datachannelndmp.h if NDMP needs more public declarations, belong
 *      to their own developer; the public functions that only concern one transport
 *      (DataSemaphore*, DataChannelSetEOM, the section calls, the NDMP mover calls) are
 *      declared in datachannel.h and defined in that transport's file.
 *
 *      All three files trace with the module tag "DATA"; trace point numbers stay unique
 *      within the module by range: datachannel.cpp 1-199, datachanneltcp.cpp 200-399,
 *      datachannelshm.cpp 400-599, datachannelndmp.cpp 600-799.
 *
 *      Every operation gets a channel whose kind and type the caller has checked. A null
 *      member means the operation does not exist for that transport; the common code then
 *      gives the result the interface documents for it.
 *
 *      Creation: the common code reads the options, makes the channel object (state 0,
 *      statistics record when asked) and calls the type's create. A shared-memory create
 *      that fails leaves the channel as it found it and the common code makes a TCP end
 *      (which writes log 100067); the shared-memory code writes only its own records
 *      (100064, 100065). Every failed creation sends the peer the port-0 connect message.
 *      DataChannelInitialize registers DATA_CHANNEL, DATA_CHANNEL_CONNECT and the three
 *      DATA_CONNECT_*_QUALIFIER kinds, then calls each transport's initialize.
 */
#ifndef HV_CORE_DATACHANNELINT_H
#define HV_CORE_DATACHANNELINT_H

#include <stdint.h>

#include "core/datachannel.h"
#include "core/list.h"
#include "core/msgbase.h"

/* The creator's options as read from its option list (or the defaults). */
typedef struct DataChannelOptionsT {
    int32_t blockSize;   /* "Device" "Block Size", or the caller's when not 0 */
    int64_t totalBuffer; /* "Device" "Total Buffer Size" in bytes; 0 is resolved to 4 blocks */
    int32_t lockMemory;  /* "Device" "Lock Memory" */
    int32_t statistics;  /* "Statistics" "Data Channel" */
    int32_t forced;      /* the caller asked for a socket (type 0) */
} DataChannelOptionsT;

typedef struct DataChannelOpsT {
    int32_t type;     /* DATA_CHANNEL_TCP, _SHMEM or _NDMP */
    const char* name; /* for traces */
    /* Creator: builds the transport of a channel in state 0 whose common fields are set
     * (type, peer, block size, direction, compression, id, heartbeat, statistics). Sets
     * the qualifier, the type and state 1 and gives 1; 0 on failure (for shared memory:
     * the common code then falls back to TCP; anything it allocated is undone). */
    int32_t (*create)(DataChannelO* channel, const DataChannelOptionsT* options);
    /* Creator: DataChannelConnect for this type; a transfer result. */
    int32_t (*connect)(DataChannelO* channel);
    /* Acceptor: the type-specific part of DataChannelAcceptConnection. The message and body
     * are checked (DATA_CHANNEL_CONNECT_MSG, DATA_CHANNEL_CONNECT body of this type). Gives
     * 1 with a new channel in out, 2 when interrupted, 0 on failure. The common code then
     * adds the statistics record when the body asks for one. */
    int32_t (*accept)(DataChannelO** out, MsgMessageO* message, DataChannelConnectO* body);
    /* Transfers, as DataChannelGetSendBuffer and friends (arguments not null). */
    int32_t (*getSendBuffer)(void** block, DataChannelO* channel);
    int32_t (*sendBuffer)(void** block, DataChannelO* channel);
    int32_t (*getReceiveBuffer)(void** block, DataChannelO* channel);
    int32_t (*releaseBuffer)(void* block, DataChannelO* channel);
    /* DataChannelSetFlag for this type (block may be null). */
    int32_t (*setFlag)(DataChannelO* channel, void* block, int32_t index, int32_t value);
    /* Receiving end: bytes that can be buffered ahead; 1, or 0 when it cannot be read. */
    int32_t (*readAhead)(int64_t* out, DataChannelO* channel);
    /* DataChannelRelease: closes the transport and frees what the qualifier does not own.
     * The common code then takes the channel out of the registry and releases the object
     * (and with it the qualifier). */
    void (*release)(DataChannelO* channel);
    /* DataChannelCleanup / DataChannelReleaseThread on a registered channel: removes what
     * would outlive the process (semaphores, segments) and closes sockets. */
    void (*cleanup)(DataChannelO* channel);
    /* DataChannelInitialize: registers the templates of the kinds only this transport
     * creates or receives: its channel qualifier (with the release hook that frees what the
     * qualifier's p fields hold, if it has one) and its message bodies; 1 or 0. May be
     * null. The first registration of a kind fixes its hook, so register before use. */
    int32_t (*initialize)(void);
} DataChannelOpsT;

extern const DataChannelOpsT gDataChannelTcpOps;
extern const DataChannelOpsT gDataChannelShmOps;
extern const DataChannelOpsT gDataChannelNdmpOps;

/* The operations of a type, or null for a type that does not exist. */
const DataChannelOpsT* DataChannelOpsFor(int32_t type);

/* DATA_CHANNEL_SOCKET_QUALIFIER, format "I;i;i;p;i;b;b;b;o;p;p;i;p;i;b;". */
typedef struct DataChannelSocketQualifierO {
    int64_t transferStart;   /* I: millisecond clock at the start of the current block's transfer */
    int32_t listenSocket;    /* i: the creator's listening socket until connected; else -1 */
    int32_t dataSocket;      /* i: the connected socket; -1 until connected */
    uint8_t* cursor;         /* p: where the current transfer step continues */
    int32_t left;            /* i: bytes left in the current step */
    int32_t inTransfer;      /* b: a block's transfer has started and not ended */
    int32_t readingHeader;   /* b: the receiver's current step reads a block header */
    int32_t compressedBlock; /* b: the current block travels compressed */
    void* compressor;        /* o: buffer compression state (squeeze.h), compressed channels */
    uint8_t* block;          /* p: the channel's one block (header address) */
    uint8_t* compression;    /* p: compression buffer: SqueezeBuffer(block size) + 32 bytes */
    int32_t kernelBuffer;    /* i: socket buffer size read back by DataChannelSetTcpBufferSize */
    void* allocation;        /* p: the block's raw buffer of block size + 592 bytes */
    int32_t headerArea;      /* i: 80 */
    int32_t waited;          /* b: the current block's transfer had to wait */
} DataChannelSocketQualifierO;

/* DATA_CHANNEL_NDMP_QUALIFIER, format
 * "I;I;I;i;p;i;i;b;b;b;b;p;p;i;o;o;p;o;p;b;i;i;i;b;i;". */
typedef struct DataChannelNdmpQualifierO {
    int64_t startPosition;                     /* I: where a read starts (DataChannelSetReadLength) */
    int64_t leftToRead;                        /* I: bytes of the read still to come */
    int64_t transferStart;                     /* I: millisecond clock at the start of the block's transfer */
    int32_t socket;                            /* i: the connection to the mover; -1 when not connected */
    uint8_t* cursor;                           /* p: where the current block's transfer continues */
    int32_t blockLength;                       /* i: bytes of the block being read */
    int32_t left;                              /* i: bytes left of the block being moved */
    int32_t inTransfer;                        /* b: a block's transfer has started and not ended */
    int32_t disconnectAtEnd;                   /* b: the end of data was reported */
    int32_t moverSide;                         /* b: 1 on the creator (device manager) */
    int32_t finished;                          /* b: no more data on this connection */
    uint8_t* block;                            /* p: the channel's one block (header address) */
    void* allocation;                          /* p: the block's raw buffer (block size + 592) */
    int32_t headerArea;                        /* i: 80 */
    MsgAddressO* peer;                         /* o: the other end's address */
    void* listenerCookie;                      /* o: handed to the listener */
    DataChannelListenerT listener;             /* p: mover side: answers the connect requests */
    void* releaseCookie;                       /* o: handed to the release routine */
    DataChannelReleaseRoutineT releaseRoutine; /* p: mover side: called on release */
    int32_t direct;                            /* b: the direct flag */
    int32_t endMarker;                         /* i: value for flag 1 of the block that ends a read */
    int32_t leading;                           /* i: bytes before the wanted data in the next block */
    int32_t trailing;                          /* i: bytes after the wanted data in the last block */
    int32_t waited;                            /* b: the current transfer had to wait */
    int32_t reserved;                          /* i: not used */
} DataChannelNdmpQualifierO;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Helpers of datachannel.cpp for the transports ---- */

/* A new zero-filled channel object in state 0 with the common fields set: the id (all
 * zero when null), type, direction, block size, compression, a reference to peer (may be
 * null), a heartbeat time-out that expires at once and interval 5. 1 or 0. */
int32_t DataChannelNew(DataChannelO** out, int32_t type, const UniqueT* id, int32_t sends, int32_t blockSize,
                       int32_t compressed, MsgAddressO* peer);

/* The heartbeat check at the start of a transfer: DC_RETRY when the heartbeat is due (the
 * next one is then scheduled and the time-out set to it), else DC_OK. When peerPid is not 0
 * and the heartbeat is due, the process is probed with signal 0 and DC_FAILED given (with
 * the trace "Other process has died unexpectedly") when it no longer exists. */
int32_t DataChannelHeartbeat(DataChannelO* channel, int32_t peerPid);

/* Moves the next heartbeat to now + interval (transports that waited in a transfer). */
void DataChannelPushHeartbeat(DataChannelO* channel);

/* The header address of the block in a buffer of block size + 592 bytes that starts at
 * buffer: the largest multiple of 512 not above buffer + 592, less 80. */
uint8_t* DataChannelBlockInBuffer(void* buffer);

/* Allocates a zero-filled block buffer of block size + 592 bytes into *allocation and gives
 * the header address, or null. Free it with MemFree(allocation). */
uint8_t* DataChannelAllocateBlock(void** allocation, int32_t blockSize);

/* A sending end hands out a block: clears the 32-byte header and stamps the channel's next
 * sequence number into it. */
void DataChannelStampBlock(DataChannelO* channel, void* header);

/* Sets flag byte (index mod 8) of a block header; 1, or 0 for a null block. */
int32_t DataChannelSetBlockFlag(void* header, int32_t index, int32_t value);

/* Statistics (no-ops when the channel keeps none): one buffer request or started
 * transfer; one wait of the given milliseconds. */
void DataChannelStatsRequest(DataChannelO* channel);
void DataChannelStatsWait(DataChannelO* channel, int64_t milliseconds);
/* The 64-bit millisecond clock. */
int64_t DataChannelClockMs(void);

/* Bit 7 of a log record's level marks an operator message. */
#define DATA_LOG_OPERATOR 0x80

/* Writes an operator log record with the channel id as its session id. */
int32_t DataChannelLog(DataChannelO* channel, int32_t logId, int32_t level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

/* Sends the peer DATA_CHANNEL_CONNECT_MSG for this channel: its id, the given type, the
 * inverse direction, block size, compression and statistics flags, and the qualifier
 * object, which the call takes over (the variable is cleared, whatever the result). */
int32_t DataChannelSendConnect(DataChannelO* channel, int32_t type, void** qualifier);

/* The registry of the process context: Add takes a reference; Remove gives 1 when the
 * channel was there. */
int32_t DataChannelRegister(DataChannelO* channel);
int32_t DataChannelUnregister(DataChannelO* channel);

/* Little-endian fields of the block header. */
uint32_t DataGet32(const uint8_t* at);
void DataPut32(uint8_t* at, uint32_t value);
uint64_t DataGet64(const uint8_t* at);
void DataPut64(uint8_t* at, uint64_t value);

#ifdef __cplusplus
}
#endif

#endif
