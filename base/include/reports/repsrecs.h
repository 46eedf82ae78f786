/*
 * NAME
 *      repsrecs - s-record blocks over a data channel: sender, receiver and index values
 *
 * SYNOPSIS
 *      int32_t RepInitSRecordsSend(MsgAddressO* peer, RepSRecNextFileT nextFile,
 *                                  RepSRecCompletionT completion, void* cookie);
 *      int32_t RepInitSRecordsSendFromMemory(MsgAddressO* peer, RepSRecNextBufferT nextBuffer,
 *                                            RepSRecCompletionT completion, int32_t blockSize,
 *                                            void* cookie);
 *      int32_t RepInitSRecordsReceive(RepSRecNewBlockT newBlock, RepSRecRecordT record,
 *                                     RepSRecEndT end, MsgMessageO* connect, void* cookie);
 *      int32_t RepHandleTransmitSRecordsMsg(MsgMessageO* message, void* context);
 *      int32_t RepGetSRecordsIndexSize(int32_t indexType);
 *      void RepCreateIndexObject(ObjIntegerO** out, int32_t indexType);
 *      void RepEncodeRecordIndex(const void* bytes, ObjIntegerO* index, int32_t indexType);
 *
 * DESCRIPTION
 *      A transfer moves s-record blocks (one file, or a run of memory buffers, per block)
 *      from a sender to one receiver as data blocks of a data channel, one data block per
 *      turn of each side's message loop: every turn is started by a message the process
 *      sends itself (3305 sending, 3307 receiving) carrying the transfer's handler id, so
 *      several transfers interleave and other messages are handled between turns. Flag
 *      byte 7 of a data block is 0 when it starts an s-record block, 1 when it continues
 *      one; a data block with 0 bytes used ends the transfer. The receiver confirms the end
 *      with 3306 to the sender, which fails the send when no confirmation comes within
 *      120 seconds.
 *
 * S-RECORD BLOCK (all words little-endian)
 *      OFFSET  SIZE    DESCRIPTION
 *      0       4       T: length of the block info, these 8 bytes included
 *      4       4       0
 *      8       T-8     the REP_SRECORDS_INFO {table, field list} in object serialisation
 *      T       ...     s-records back to back, each:
 *                        0   4   R: signed length of the s-record, these 4 bytes included
 *                        4   4   index value (only for tables indexed by type 0 or 13)
 *                        4/8 ... the serialised REP_RECORD, to R
 *
 *      The receiver's parser cuts the stream back into blocks and records whatever the data
 *      block boundaries. States: 0 next record here, 1 record length split, 2 record body
 *      split, 3 skip to the next block, 4 dump the block to a file, 5 block info split,
 *      6 block info head split. A record length below 4 or above the record limit, and a
 *      block info length below 8 or above the info limit, are damage: the parser goes to
 *      state 3 without growing its scratch area (RepSetSRecordsLimits; 16 MB each by
 *      default).
 *
 *      Callback answers: next file 1 (a name, freed here) or 4 (no more); next buffer 7 (a
 *      new block), 1 (continues) or 6 (no more); new block 1 (records), 5 (dump to the
 *      named file), other (skip); record 1 (accept), other (skip the rest of the block).
 *
 *      Traces go under "REPSRECS".
 */
#ifndef HV_REPORTS_REPSRECS_H
#define HV_REPORTS_REPSRECS_H

#include <stdint.h>

#include "core/datachannel.h"
#include "core/filestream.h"
#include "core/list.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*RepSRecNextFileT)(char** name, void* cookie);
typedef int32_t (*RepSRecNextBufferT)(void** buffer, int32_t* size, void* cookie);
typedef void (*RepSRecCompletionT)(int32_t success, void* cookie);
struct RepSRecordsInfoO;
typedef int32_t (*RepSRecNewBlockT)(struct RepSRecordsInfoO* info, void* cookie, char** dumpName);
typedef int32_t (*RepSRecRecordT)(const void* bytes, int32_t length, void* cookie);
typedef void (*RepSRecEndT)(int32_t success, void* cookie);

/* Parser states. */
enum {
    eRepSRecNewObject = 0,
    eRepSRecSplitHeader = 1,
    eRepSRecSplitBody = 2,
    eRepSRecError = 3,
    eRepSRecDumping = 4,
    eRepSRecSplitInfo = 5,
    eRepSRecSplitInfoHead = 6
};

/* REP_SRECORDS_INFO, format "s;o;o;": what a block holds. */
typedef struct RepSRecordsInfoO {
    char* table;    /* s: table name */
    ListO* fields;  /* o: LIST of REP_FIELD of the block's records */
    void* reserved; /* o: null */
} RepSRecordsInfoO;

/* REP_SRECORDS_SEND_CONTEXT, format "p;o;o;i;i;b;i;i;p;p;p;o;o;": one send. */
typedef struct RepSRecordsSendContextO {
    RepSRecCompletionT completion; /* p */
    MsgAddressO* peer;             /* o: the receiving process */
    DataChannelO* channel;         /* o */
    int32_t blockSize;             /* i: bytes */
    int32_t handlerId;             /* i: the send's number */
    int32_t fromMemory;            /* b */
    int32_t sourceSize;            /* i: bytes of the current file or buffer */
    int32_t sourceOffset;          /* i: bytes of it sent */
    RepSRecNextBufferT nextBuffer; /* p */
    void* buffer;                  /* p: the caller's current buffer */
    RepSRecNextFileT nextFile;     /* p */
    FileStreamO* stream;           /* o: the current file */
    void* cookie;                  /* o: the caller's, one reference */
} RepSRecordsSendContextO;

/* REP_SRECORDS_RECEIVE_CONTEXT, format "b;p;p;p;o;o;o;o;i;o;d;i;i;s;o;i;i;i;": one receive. */
typedef struct RepSRecordsReceiveContextO {
    int32_t dump;              /* b: the current block goes to a dump file */
    RepSRecNewBlockT newBlock; /* p */
    RepSRecRecordT record;     /* p */
    RepSRecEndT end;           /* p */
    DataChannelO* channel;     /* o */
    void* cookie;              /* o: the caller's, one reference */
    ObjIntegerO* handlerId;    /* o: the receive's number */
    MsgAddressO* sender;       /* o: source of the connect message */
    int32_t state;             /* i: parser state */
    RepSRecordsInfoO* info;    /* o: the current block's info */
    ObjDataT scratch;          /* d: split pieces; grows, never shrinks */
    int32_t scratchCount;      /* i: bytes held in scratch */
    int32_t infoSize;          /* i: T-8 of the current block info */
    char* dumpName;            /* s */
    FileStreamO* dumpStream;   /* o */
    int32_t missingLength;     /* i: length bytes of a split s-record still to come */
    int32_t missingBody;       /* i: body bytes of a split s-record still to come */
    int32_t records;           /* i: records handed to the record callback */
} RepSRecordsReceiveContextO;

/* ---- Sending and receiving ---- */
int32_t RepInitSRecordsSend(MsgAddressO* peer, RepSRecNextFileT nextFile, RepSRecCompletionT completion,
                            void* cookie);
int32_t RepInitSRecordsSendFromMemory(MsgAddressO* peer, RepSRecNextBufferT nextBuffer,
                                      RepSRecCompletionT completion, int32_t blockSize, void* cookie);
int32_t RepInitSRecordsReceive(RepSRecNewBlockT newBlock, RepSRecRecordT record, RepSRecEndT end,
                               MsgMessageO* connect, void* cookie);
int32_t RepHandleTransmitSRecordsMsg(MsgMessageO* message, void* context);

/* ---- Index values ---- */
int32_t RepGetSRecordsIndexSize(int32_t indexType);
void RepCreateIndexObject(ObjIntegerO** out, int32_t indexType);
void RepEncodeRecordIndex(const void* bytes, ObjIntegerO* index, int32_t indexType);

/* ---- The parser, for the receive turn, the fuzz target and tests ---- */
/* A zero-filled receive context (state 0) with the callbacks and the cookie (referenced). */
int32_t RepSRecordsReceiveContextCreate(RepSRecordsReceiveContextO** out, RepSRecNewBlockT newBlock,
                                        RepSRecRecordT record, RepSRecEndT end, void* cookie);
/* Parses the n payload bytes of one data block; newBlock is 1 when its flag byte 7 is 0. */
void RepSRecordsParseBuffer(RepSRecordsReceiveContextO* context, int32_t newBlock, const void* data,
                            int32_t n);
/* The largest s-record and block info the parser accepts (bytes, their length words
 * included); 0 keeps a limit as it is. */
void RepSetSRecordsLimits(int32_t maxRecord, int32_t maxInfo);

/* ---- Writing blocks (providers of s-record tables) ---- */
/* A new pool block (MemFree) holding the block info of the table and fields, and its size. */
int32_t RepSRecordsInfoBytes(void** out, int32_t* size, const char* table, ListO* fields);
/* A new pool block holding one s-record of the record, with the 4 index bytes in front of
 * the serialised record when indexBytes is not null. */
int32_t RepSRecordsRecordBytes(void** out, int32_t* size, void* record, const void* indexBytes);

#ifdef __cplusplus
}
#endif

#endif
