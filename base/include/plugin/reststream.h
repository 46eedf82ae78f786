/*
 * NAME
 *      reststream - the restore stream: extents of a backed-up stream read back from media,
 *      deciphered when the backup was encrypted
 *
 * SYNOPSIS
 *      int32_t RestoreStreamCreate(RestoreStreamO** out, const UniqueT* streamId,
 *                                  const UniqueT* sessionId, int32_t format);
 *      int32_t RestoreStreamSeek(RestoreStreamO* stream, int64_t first, int64_t last);
 *      int32_t RestoreStreamReadData(RestoreStreamO* stream, void* buffer, int32_t count);
 *      void    RestoreStreamClose(RestoreStreamO** stream);
 *      ... settings, in-place reads, spacing and the NDMP windows below.
 *
 * DESCRIPTION
 *      Positions are byte offsets of the backed-up stream as its backup stream counted them.
 *      The plug-in names an extent with a seek and reads it; the stream asks the job manager
 *      for the media holding the read position (1505, answered 1506), connects for reading,
 *      positions the device manager (2514) and hands out the bytes of the blocks it sends.
 *      The device manager marks the first block of each positioning with flag 2 and the last
 *      with request flag 2 (end of segment) or 3 (end of request).
 *
 *      When decrypting, positionings start and end on multiples of the cipher's block size:
 *      the leading bytes before the wanted start are dropped after deciphering, and the
 *      bytes after the extent's end are cut off.
 *
 *      RestoreStreamCreate fetches the backup record to learn whether the stream is
 *      enciphered; a record that cannot be fetched or a decryption set-up that fails makes
 *      the creation fail (log 100114): ciphertext is never handed out as plain data.
 *
 *      Every failure marks the stream Down; reads then give 0. Traced under "PLGLIB".
 *
 *      KIND                                        FORMAT
 *      RESTORE_STREAM                              see RestoreStreamO
 *      MEDMGR_MINIMUM_DEVICE_VERSION               i;o;
 *      DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_REQUEST  I;o;i;   (2405)
 *      DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_REPLY    b;o;     (2416)
 */
#ifndef HV_PLUGIN_RESTSTREAM_H
#define HV_PLUGIN_RESTSTREAM_H

#include <stdint.h>

#include "core/datachannel.h"
#include "core/list.h"
#include "core/msgbase.h"
#include "core/unique.h"
#include "crypt/hvcrypt.h"
#include "plugin/plgcrypt.h"
#include "plugin/plgprogress.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Log id of a restore stream whose decryption cannot be set up. */
#define RESTORE_STREAM_LOG_NO_DECRYPTION 100114

/* RESTORE_STREAM "u;u;I;I;I;I;I;I;I;I;o;i;o;i;i;i;p;b;b;p;i;p;b;b;o;i;b;p;i;i;b;b;b;i;". */
struct RestoreStreamO {
    UniqueT streamId;        /* u: the backed-up stream */
    UniqueT sessionId;       /* u: sent with every positioning */
    int64_t readPosition;    /* I: tReadPosition, just past the bytes received; -1 at first */
    int64_t devicePosition;  /* I: where the device manager sends from; -1 until positioned */
    int64_t startOfSegment;  /* I: tStartOfSegment; -1 when none */
    int64_t endOfSegment;    /* I: tEndOfSegment; -1 when none */
    int64_t endOfExtent;     /* I: EndOfExtent */
    int64_t pendingStart;    /* I */
    int64_t pendingEnd;      /* I */
    int64_t readAhead;       /* I: bytes the channel may hold ahead of the reader */
    MsgAddressO* devMgr;     /* o: or null */
    int32_t deviceVersion;   /* i */
    DataChannelO* channel;   /* o: or null */
    int32_t filePosition;    /* i */
    int32_t format;          /* i */
    int32_t ndmpBlockSize;   /* i */
    uint8_t* block;          /* p: head of the received block being read, or null */
    int32_t readingExtent;   /* b: bReadingExtent */
    int32_t pendingSeek;     /* b */
    uint8_t* progress;       /* p: or null */
    int32_t bytesAvailable;  /* i: lBytesAvailable */
    uint8_t* readPointer;    /* p */
    int32_t down;            /* b */
    int32_t forceLocalDrive; /* b */
    ListO* extensions;       /* o */
    int32_t piece;           /* i */
    int32_t decrypting;      /* b */
    tCryptHandle* cipher;    /* p: owned, or null */
    int32_t cipherBlockSize; /* i */
    int32_t leading;         /* i: bytes to drop at the start of the next data */
    int32_t ndmpWindow;      /* b */
    int32_t enableSync;      /* b */
    int32_t havePendingData; /* b */
    int32_t skipOld;         /* i: blocks of an earlier positioning are still to be skipped */
};

typedef struct MedMgrMinimumDeviceVersionO {
    int32_t version; /* i */
    void* object;    /* o: null */
} MedMgrMinimumDeviceVersionO;

typedef struct DevMgrNdmpTransferEndOfWindowRequestO {
    int64_t position; /* I: the stream position wanted */
    void* object;     /* o */
    int32_t value;    /* i */
} DevMgrNdmpTransferEndOfWindowRequestO;

typedef struct DevMgrNdmpTransferEndOfWindowReplyO {
    int32_t serves; /* b */
    void* object;   /* o: null */
} DevMgrNdmpTransferEndOfWindowReplyO;

/* ---- Object, creation and media ---- */
int32_t RestoreStreamCreate(RestoreStreamO** out, const UniqueT* streamId, const UniqueT* sessionId,
                            int32_t format);
int32_t RestoreStreamCreateDuplicate(RestoreStreamO** out, const UniqueT* streamId, const UniqueT* sessionId,
                                     int32_t format);
void RestoreStreamClose(RestoreStreamO** stream);
void RestoreStreamAbort(RestoreStreamO* stream);
int32_t RestoreStreamGetId(UniqueT* out, RestoreStreamO* stream);
int32_t RestoreStreamGetMediaDetails(RestoreStreamO* stream, int32_t* format, int32_t* filePosition);
MsgAddressO* RestoreStreamGetDeviceAddress(RestoreStreamO* stream);
int32_t RestoreStreamProgressTo(RestoreStreamO* stream, PlgMonitorO* monitor);
int32_t RestoreStreamSetCryptHandle(RestoreStreamO* stream, tCryptHandle* handle);
int32_t RestoreStreamForceLocalDrives(RestoreStreamO* stream, int32_t flag);
int32_t RestoreStreamSetPluginExtension(RestoreStreamO* stream, void* item);
int32_t RestoreStreamSetMinimumDeviceVersion(RestoreStreamO* stream, int32_t version);
int32_t RestoreStreamEnableResyncronization(RestoreStreamO* stream);

/* ---- Reading, seeking and NDMP windows ---- */
int32_t RestoreStreamSeek(RestoreStreamO* stream, int64_t first, int64_t last);
int32_t RestoreStreamReadData(RestoreStreamO* stream, void* buffer, int32_t count);
int32_t RestoreStreamGetAvailable(RestoreStreamO* stream, uint8_t** pointer, int32_t* count);
int32_t RestoreStreamAvailableUsed(RestoreStreamO* stream, int32_t count);
int32_t RestoreStreamSpace(RestoreStreamO* stream, int64_t count);
int32_t RestoreStreamSpaceTo(RestoreStreamO* stream, int64_t position);
int32_t RestoreStreamCurrentPosition(RestoreStreamO* stream, int64_t* out);
int32_t RestoreStreamExtentLeft(RestoreStreamO* stream, int64_t* out);
int32_t RestoreStreamNdmpTransferStart(void** addresses, RestoreStreamO* stream, const char* server,
                                       int32_t addressTypes, int64_t first, int64_t length, int32_t flag,
                                       void* object);
int32_t RestoreStreamNdmpSeek(RestoreStreamO* stream, int64_t position, int64_t length);
int32_t RestoreStreamNdmpTransferStop(RestoreStreamO* stream, int64_t value);
int32_t RestoreStreamNdmpTransferAbort(RestoreStreamO* stream);
int32_t RestoreStreamNdmpTransferReset(RestoreStreamO* stream);

#ifdef __cplusplus
}
#endif

#endif
