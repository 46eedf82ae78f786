/*
 * NAME
 *      backuprecords - uncommitted segments, their commit into backup records, and the
 *      backup-record messages of job managers and plug-ins
 *
 * SYNOPSIS
 *      int32_t MedDbAddUncommittedSegment(MedMgrSegmentInfoO* segment, MsgAddressO* requester);
 *      void    MedDbDiscardUncommittedSegments(MsgAddressO* address);
 *      int32_t MediaMgrMediaInUse(const UniqueT* mid, int32_t holder);
 *      void    MedDbHandleAddBackupRecordMsg(MsgMessageO* message);   (6212 and 6245)
 *      void    MedDbHandleUpdateBackupRecordMsg(MsgMessageO* message); (6232)
 *      ...
 *
 * DESCRIPTION
 *      A segment a drive reports stays in the uncommitted list (in memory, oldest first)
 *      until the record of its backup is stored, its stream is truncated, or its requester
 *      is lost. Storing a record first checks that every new stream of its stream map is
 *      covered without gap by the session's uncommitted segments; only then are record and
 *      segments written, and a failure of the second write undoes the first, so no segment
 *      is ever committed for a session that no RetireList names.
 *
 *      Every operation that stores a Backup record lowers the next retire time to the
 *      smallest RetireTime of its RetireList that is neither 0 nor -1.
 *
 *      The handlers that change the catalogue (6212, 6245, 6232, 6260, 6241, 6298) serve
 *      local senders only, where job managers run.
 *
 *      MedDbSetReplySink lets a test program see the replies instead of sending them.
 */
#ifndef HV_MEDIAMANAGER_BACKUPRECORDS_H
#define HV_MEDIAMANAGER_BACKUPRECORDS_H

#include <stdint.h>

#include "core/msgbase.h"
#include "database.h"
#include "messages/msgmed.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t MedDbAddUncommittedSegment(MedMgrSegmentInfoO* segment, MsgAddressO* requester);
void MedDbDiscardUncommittedSegments(MsgAddressO* address);
int32_t MediaMgrMediaInUse(const UniqueT* mid, int32_t holder);
void MedDbLowerNextRetireTime(MedMgrBackupRecordO* record);

void MedDbHandleBackupIdRequestMsg(MsgMessageO* message);
void MedDbHandleBackupFileRequestMsg(MsgMessageO* message);
void MedDbHandleAddBackupRecordMsg(MsgMessageO* message);
void MedDbHandleUpdateBackupRecordMsg(MsgMessageO* message);
void MedDbHandleRetireSessionMsg(MsgMessageO* message);
void MedDbHandleIncrIndexRequestMsg(MsgMessageO* message);
void MedDbHandleTruncateStreamMsg(MsgMessageO* message);
void MedDbHandleSegmentListRequestMsg(MsgMessageO* message);
void MedDbHandleGetSegmentsMsg(MsgMessageO* message);
void MedDbHandleBackupsUsingTagMsg(MsgMessageO* message);
void MedDbIndexWritten(MsgMessageO* message);

/* Registers the body kinds of these messages and of the catalogue. */
int32_t MedDbRegisterCatalogKinds(void);

typedef void (*MedDbReplySinkT)(int32_t type, void* body);
void MedDbSetReplySink(MedDbReplySinkT sink); /* null sends again */
/* The reply to the message, or the sink's when one is set. */
void MedDbReply(MsgMessageO* message, int32_t type, void* body);

#ifdef __cplusplus
}
#endif

#endif
