/*
 * NAME
 *      medidxcompress - compressing old backup indexes through the compressor process
 *
 * SYNOPSIS
 *      void    MedCompressInitialize(void);
 *      void    MedCompressQueueIndex(MsgMessageO* message, int32_t replyType, void* replyObject,
 *                                    MedMgrBackupRecordO* record, const char* path);
 *      void    MedCompressQueueUncompress(MsgMessageO* message, int32_t replyType, void* replyObject,
 *                                         MedMgrBackupRecordO* record, const char* path);
 *      void    MedCompressQueueUncompressList(MsgMessageO* message, int32_t replyType, void* replyObject,
 *                                             MedMgrBackupRecordO* record, ListO* paths);
 *      int32_t MedCompressIndexIsQueued(const char* path);
 *      void    MedCompressIndexScan(void);
 *      void    MedCompressSendRequests(void);
 *      void    MedCompressHandleCompressedMsg(MsgMessageO* message);      2163
 *      void    MedCompressHandleUncompressedMsg(MsgMessageO* message);    2165
 *      void    MedCompressDropRequestsFrom(MsgAddressO* address);
 *
 * DESCRIPTION
 *      Work waits in a pending list until the compressor ("Core Plugin", started by the
 *      start-up batch MedBatchCompressorStartup) reports that it is ready; a send pass then
 *      moves it to the in-progress list of its direction and sends it. The compressor's
 *      reply raises an event, logs, and answers the asker with the reply it prepared (or,
 *      for a failed GUI node action, with the error text). A compressor that has had nothing
 *      in progress for 300 seconds since its last request or reply is told to end.
 *
 *      KIND                      FORMAT
 *      MEDMGR_COMPRESS_ENTRY     i;o;o;o;i;o;   number, paths, record, reply address, type, object
 *      MEDMGR_UNCOMPRESS_ENTRY   i;o;o;o;i;o;
 *      CORE_COMPRESS_INDEXES     i;o;o;         number, LIST of OBJ_STRING paths, empty
 *      CORE_COMPRESSED_INDEXES   i;i;o;         number, result (1 done, 2 no disk space), third
 *
 *      The start-up batch reads and sets the compressor's state through MedCompressorState.
 *
 * DIAGNOSTICS
 *      A reply whose number matches no entry in progress is ignored; a failure is an event
 *      and an error log, never a retry: a later scan may pick the index again.
 */
#ifndef HV_MEDIAMANAGER_MEDIDXCOMPRESS_H
#define HV_MEDIAMANAGER_MEDIDXCOMPRESS_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "devices/medmgrdatabase.h"
#include "messages/coreplg.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MedCompressEntryO {
    int32_t lNumber;              /* i: request number */
    ListO* oPaths;                /* o: OBJ_STRING index file paths */
    MedMgrBackupRecordO* oRecord; /* o: the Backup record, read again */
    MsgAddressO* oReplyAddress;   /* o: the asker; null for the scan's work */
    int32_t lReplyType;           /* i */
    void* oReply;                 /* o: the prepared reply, held by reference */
} MedCompressEntryO;

/* The compressor's state, shared with its start-up batch. */
typedef struct MedCompressorStateT {
    MsgAddressO* oAddress; /* the running compressor, null when none */
    int32_t bRunning;      /* it reported that it is ready */
    int32_t bStarting;     /* a start-up batch is under way */
    int32_t lLastActivity; /* server time of the last request sent or reply taken */
} MedCompressorStateT;

MedCompressorStateT* MedCompressorState(void);

void MedCompressInitialize(void);
void MedCompressRelease(void);
void MedCompressQueueIndex(MsgMessageO* message, int32_t replyType, void* replyObject,
                           MedMgrBackupRecordO* record, const char* path);
void MedCompressQueueUncompress(MsgMessageO* message, int32_t replyType, void* replyObject,
                                MedMgrBackupRecordO* record, const char* path);
void MedCompressQueueUncompressList(MsgMessageO* message, int32_t replyType, void* replyObject,
                                    MedMgrBackupRecordO* record, ListO* paths);
int32_t MedCompressIndexIsQueued(const char* path);
void MedCompressIndexScan(void);
void MedCompressSendRequests(void);
void MedCompressHandleCompressedMsg(MsgMessageO* message);
void MedCompressHandleUncompressedMsg(MsgMessageO* message);
void MedCompressDropRequestsFrom(MsgAddressO* address);

/* Built by the batch engine; clears the running flag, sets the starting flag. */
void MedBatchCompressorStartup(void);

#ifdef __cplusplus
}

/* The four lists, for the daemon's trace and the tests. */
struct MedCompressCounts {
    int32_t pendingCompress, compressing, pendingUncompress, uncompressing;
};
MedCompressCounts MedCompressQueueCounts();
#endif

#endif
