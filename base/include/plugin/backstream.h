/*
 * NAME
 *      backstream - the backup stream: bytes of a data plug-in into data blocks, sent to the
 *      device manager that holds the drive, across segments and pieces of media
 *
 * SYNOPSIS
 *      int32_t BackupStreamCreate(BackupStreamO** out, BackupIndexO* index, int32_t* localId);
 *      int32_t BackupStreamSendData(BackupStreamO* stream, const void* bytes, int32_t count);
 *      int32_t BackupStreamGetSpace(BackupStreamO* stream, uint8_t** pointer, int32_t* free);
 *      int32_t BackupStreamSpaceUsed(BackupStreamO* stream, int32_t count);
 *      int32_t BackupStreamFlushBuffer(BackupStreamO* stream);
 *      int32_t BackupStreamEndSegment(BackupStreamO* stream);
 *      int32_t BackupStreamTruncate(BackupStreamO* stream, int64_t position);
 *      void    BackupStreamClose(BackupStreamO** stream);
 *      void    BackupStreamAbort(BackupStreamO* stream);
 *      ... settings, duplicates, the trailer and the NDMP transfer below.
 *
 * DESCRIPTION
 *      Position counts the bytes of the stream sent to the device, from the first byte the
 *      plug-in ever wrote to it, across all pieces of media. The stream asks the job manager
 *      for media (1505, answered 1506) whenever it has no device, connects for writing,
 *      learns the segment's space from the device manager (2515) and fills blocks of the
 *      channel's block size; a block goes out when full, flushed or closing a segment.
 *
 *      At the end of the media the device manager warns (2444, always answered 2445) with the
 *      position up to which the media holds the stream. The bytes sent beyond it are read back
 *      from the shared-memory channel's sections into the overflow buffer and sent first on
 *      the next piece of media. Read-back bytes count once: those that a replay leaves at the
 *      head of the current block stay out of Position and, being ciphertext already when the
 *      stream encrypts, are never enciphered again.
 *
 *      Every failure marks the stream Down; every later operation then fails at once.
 *      Failures are traced under "PLGLIB", never logged.
 *
 *      KIND                                   FORMAT
 *      BACKUP_STREAM                          see BackupStreamO
 *      DEVMGR_SEGMENT_SPACE_LEFT              I;I;I;   (2515)
 *      DEVMGR_EOM_WARNING_REQUEST             I;o;i;   (2444)
 *      DEVMGR_NDMP_TRANSFER_RESULTS           I;I;I;i;i;i;b;b;o;  (2403, 2591)
 *      DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST  I;i;o;   (2409)
 *      MEDMGR_CONTINUATION_MEDIA              i;o;     media request extension items
 *      MEDMGR_DEVICE_CLIENTS                  o;o;o;
 *      MEDMGR_DISABLE_RESCHEDULE              b;
 *      MEDMGR_FORCE_RESCHEDULE                b;
 *      MEDMGR_EXCLUDED_STREAMS                o;
 *      MED_SELECT_BLOCK_SIZE                  i;i;i;o; plug-in extension items
 *      MED_NDMP_MEDIA                         i;o;
 */
#ifndef HV_PLUGIN_BACKSTREAM_H
#define HV_PLUGIN_BACKSTREAM_H

#include <stdint.h>

#include "core/datachannel.h"
#include "core/list.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/unique.h"
#include "crypt/hvcrypt.h"
#include "plugin/backindx.h"
#include "plugin/backindxmap.h"
#include "plugin/plgcrypt.h"
#include "plugin/plgprogress.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Request flag values (flag 1 of a block head). */
#define BACKUP_STREAM_FLAG_DATA 0
#define BACKUP_STREAM_FLAG_END_OF_SEGMENT 2
#define BACKUP_STREAM_FLAG_END_OF_REQUEST 3
#define BACKUP_STREAM_FLAG_RESET_POSITION 5
#define BACKUP_STREAM_FLAG_NDMP_START 6
#define BACKUP_STREAM_FLAG_DISCARD 8

/* Offsets of the progress record in the job's progress memory. */
#define STREAM_PROGRESS_MAGIC_AT 0
#define STREAM_PROGRESS_START_AT 4
#define STREAM_PROGRESS_WAIT_TOTAL_AT 12
#define STREAM_PROGRESS_WAIT_START_AT 20
#define STREAM_PROGRESS_BYTES_AT 28
#define STREAM_PROGRESS_ENDED_AT 36
#define STREAM_PROGRESS_SIZE 40

/* Device versions above this cancel the death report before letting go of the device. */
#define STREAM_CANCEL_INFORM_VERSION 7000007

/* BACKUP_STREAM "u;u;I;I;I;I;I;I;o;i;o;i;i;i;p;i;p;p;b;b;b;b;b;o;b;o;b;o;i;d;i;b;o;b;p;i;b;b;b;". */
struct BackupStreamO {
    UniqueT backupId;             /* u: the backup (index) this stream belongs to */
    UniqueT streamId;             /* u: unique across the domain */
    int64_t position;             /* I: bytes of the stream sent to the device so far */
    int64_t freeSpace;            /* I: space left in the segment after the current block */
    int64_t reallocationOverhead; /* I: from the media allocation */
    int64_t spaceRequired;        /* I: least free space for the next media request */
    int64_t startOfSegment;       /* I: stream position where the current segment began */
    int64_t inTransit;            /* I: NDMP bytes that did not reach the media */
    MsgAddressO* devMgr;          /* o: the current device manager, or null */
    int32_t deviceVersion;        /* i: its machine's version * 1000 + build, 0 unknown */
    DataChannelO* channel;        /* o: to the device manager, or null */
    int32_t filePosition;         /* i: segment number on the current media */
    int32_t format;               /* i: media format code */
    int32_t blockSize;            /* i: data bytes per block of the channel */
    uint8_t* block;               /* p: head of the block being filled, or null */
    int32_t bytesFreeInBlock;     /* i */
    uint8_t* writePointer;        /* p: where the next byte goes */
    uint8_t* progress;            /* p: the record in the job's progress memory, or null */
    int32_t newSegment;           /* b: nothing written to the current segment yet */
    int32_t ignoreFreeSpace;      /* b */
    int32_t down;                 /* b */
    int32_t discardSegment;       /* b */
    int32_t forceLocalDrive;      /* b */
    void* excludedStreams;        /* o: or null */
    int32_t disableReschedule;    /* b */
    void* deviceClients;          /* o: MEDMGR_DEVICE_CLIENTS, or null */
    int32_t availableClientsOnly; /* b */
    ListO* extensions;            /* o: items handed to every media request */
    int32_t piece;                /* i: media requests made so far */
    ObjDataT overflow;            /* d: bytes to send again on new media */
    int32_t overflowConsumed;     /* i: of them, already sent again */
    int32_t endingSegment;        /* b: the segment-end exchange runs */
    void* pendingWarning;         /* o: DEVMGR_EOM_WARNING_REQUEST not yet answered, or null */
    int32_t encrypting;           /* b */
    tCryptHandle* cipher;         /* p: owned, or null */
    int32_t segmentEnds;          /* i: written by BackupStreamEndSegment */
    int32_t segmentEndLimit;      /* b: at most two ends of segment */
    int32_t writeFullBlock;       /* b */
    int32_t replaying;            /* b */
};

/* DEVMGR_SEGMENT_SPACE_LEFT "I;I;I;" (2515). */
typedef struct DevMgrSegmentSpaceLeftO {
    int64_t value;     /* I: not read */
    int64_t position;  /* I: the device manager's stream position */
    int64_t remaining; /* I: bytes remaining in the segment */
} DevMgrSegmentSpaceLeftO;

/* DEVMGR_EOM_WARNING_REQUEST "I;o;i;" (2444). */
typedef struct DevMgrEomWarningRequestO {
    int64_t position; /* I: the media holds the stream up to here */
    void* object;     /* o: not read */
    int32_t value;    /* i: not read */
} DevMgrEomWarningRequestO;

/* DEVMGR_NDMP_TRANSFER_RESULTS "I;I;I;i;i;i;b;b;o;". */
typedef struct DevMgrNdmpTransferResultsO {
    int64_t written;        /* I: llWritten */
    int64_t freeSpace;      /* I: llFreeSpace */
    int64_t startOfSegment; /* I: llStartOfSegment */
    int32_t position;       /* i: lPosition */
    int32_t unused;         /* i */
    int32_t blockSize;      /* i: lBlockSize */
    int32_t newSegment;     /* b: bNewSegment */
    int32_t success;        /* b: bSuccess */
    void* object;           /* o: not read */
} DevMgrNdmpTransferResultsO;

/* DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST "I;i;o;" (2409). */
typedef struct DevMgrNdmpTransferContinueRequestO {
    int64_t position; /* I */
    int32_t type;     /* i: 1 after a change of media, 2 at the end of a segment */
    void* object;     /* o: null */
} DevMgrNdmpTransferContinueRequestO;

typedef struct MedMgrContinuationMediaO {
    int32_t piece; /* i */
    void* object;  /* o: null */
} MedMgrContinuationMediaO;

typedef struct MedMgrDeviceClientsO {
    ListO* acceptable;   /* o: OBJ_STRING machine names, or null */
    ListO* unacceptable; /* o: or null */
    void* object;        /* o: null */
} MedMgrDeviceClientsO;

typedef struct MedMgrFlagO { /* MEDMGR_DISABLE_RESCHEDULE, MEDMGR_FORCE_RESCHEDULE */
    int32_t value;           /* b: 1 */
} MedMgrFlagO;

typedef struct MedMgrExcludedStreamsO {
    void* streams; /* o */
} MedMgrExcludedStreamsO;

typedef struct MedSelectBlockSizeO {
    int32_t size;    /* i */
    int32_t minimum; /* i */
    int32_t maximum; /* i */
    void* object;    /* o */
} MedSelectBlockSizeO;

typedef struct MedNdmpMediaO {
    int32_t value; /* i */
    void* object;  /* o */
} MedNdmpMediaO;

/* ---- Object, creation and media ---- */
int32_t BackupStreamCreate(BackupStreamO** out, BackupIndexO* index, int32_t* localId);
int32_t BackupStreamCreateDuplicate(BackupStreamO** out, const UniqueT* streamId, const UniqueT* backupId,
                                    void* excludedStreams, int32_t format);
int32_t BackupStreamCreateDuplicateStream(BackupStreamO** out, MedMgrBackupRecordO* record,
                                          void* excludedStreams, BackupIndexStreamMapEntryO* entry,
                                          int32_t keepId);
int32_t BackupStreamAppend(BackupStreamO** out, const UniqueT* streamId, const UniqueT* backupId,
                           int32_t format, int64_t position);
int32_t BackupStreamAddToIndex(BackupStreamO* stream, BackupIndexO* index, int32_t* localId);
int32_t BackupStreamSetId(BackupStreamO* stream, UniqueT backupId);
UniqueT BackupStreamGetId(BackupStreamO* stream);
UniqueT BackupStreamGetBackupId(BackupStreamO* stream);
void BackupStreamSetStreamDetails(BackupStreamO* stream, BackupIndexO* index);
int32_t BackupStreamProgressTo(BackupStreamO* stream, PlgMonitorO* monitor);
int32_t BackupStreamGetMediaDetails(BackupStreamO* stream, int32_t* format, int32_t* filePosition);
MsgAddressO* BackupStreamGetDeviceAddress(BackupStreamO* stream);
int32_t BackupStreamSegmentSpace(BackupStreamO* stream, int64_t* out);
int32_t BackupStreamCurrentPosition(BackupStreamO* stream, int64_t* out);
int32_t BackupStreamAcceptableDeviceClients(BackupStreamO* stream, ListO* machines);
int32_t BackupStreamDeviceReuse(BackupStreamO* stream, int32_t allow);
int32_t BackupStreamForceLocalDrives(BackupStreamO* stream, int32_t flag);
int32_t BackupStreamSetPluginExtension(BackupStreamO* stream, void* item);
void BackupStreamSetMinimumMediaSize(BackupStreamO* stream, int64_t size);
int32_t BackupStreamSetCryptHandle(BackupStreamO* stream, tCryptHandle* handle);
void BackupStreamSetWriteFullBlock(BackupStreamO* stream, int32_t flag);

/* ---- Writing, end of media and segments ---- */
int32_t BackupStreamSendData(BackupStreamO* stream, const void* bytes, int32_t count);
int32_t BackupStreamGetSpace(BackupStreamO* stream, uint8_t** pointer, int32_t* free);
int32_t BackupStreamSpaceUsed(BackupStreamO* stream, int32_t count);
int32_t BackupStreamFlushBuffer(BackupStreamO* stream);
int32_t BackupStreamEndSegment(BackupStreamO* stream);
int32_t BackupStreamTruncate(BackupStreamO* stream, int64_t position);
void BackupStreamClose(BackupStreamO** stream);
void BackupStreamAbort(BackupStreamO* stream);
/* Lets go of the device (the end-of-request block first), so that the next block asks for
 * media again with SpaceRequired; the stream stays usable. */
void BackupStreamDisconnect(BackupStreamO* stream);

/* ---- Trailer and the NDMP transfer ---- */
int32_t BackupStreamWriteTrailer(BackupStreamO* stream, ObjDataT* trailer);
int32_t BackupStreamNdmpTransferStart(void** addresses, BackupStreamO* stream, const UniqueT* id,
                                      const char* server, int32_t addressTypes, int32_t flag, void* object);
int32_t BackupStreamNdmpTransferStop(BackupStreamO* stream);
int32_t BackupStreamNdmpTransferAbort(BackupStreamO* stream);
int32_t BackupStreamNdmpTransferReset(BackupStreamO* stream);

#ifdef __cplusplus
}
#endif

#endif
