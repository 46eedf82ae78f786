/*
 * NAME
 *      retire - retirement of backups and media
 *
 * SYNOPSIS
 *      void    MediaMgrRetireOldBackups(int32_t* nextRetireTime);
 *      void    MediaMgrRetireOldGenerations(MedMgrBackupRecordO* record);
 *      void    MediaMgrRetireSessions(ListO* sessionIds);
 *      int32_t MediaMgrRetireMedia(const UniqueT* mid, int32_t holder, int32_t log);
 *      void    MediaMgrRetireBackup(MedMgrBackupRecordO* record);
 *      void    MediaMgrRetireCleanSegments(void);
 *      int32_t MediaMgrMarkMediaReusable(MedMgrMediaO* media, int32_t log);
 *      int32_t MedMgrBackupDisplayName(char** out, MedMgrBackupRecordO* record);
 *
 * DESCRIPTION
 *      A backup lives while its RetireList holds an entry; each entry's session owns the
 *      segments it wrote. Every pass decides which sessions died (by date, generations, a
 *      forced reuse of their media, a request, or the loss of data they need), deletes
 *      their segments and index records, deletes backups left without a session, follows
 *      the loss to every backup whose streams are no longer held whole by living segments
 *      (the cascade), and marks media that hold nothing living as reusable.
 *
 *      The coverage cut takes from each lost range what a living segment of the same
 *      stream still holds; what is left is data no segment holds any more.
 */
#ifndef HV_MEDIAMANAGER_RETIRE_H
#define HV_MEDIAMANAGER_RETIRE_H

#include <stdint.h>

#include "core/list.h"
#include "database.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MedMgrRetireContextT MedMgrRetireContextT;

void MediaMgrRetireOldBackups(int32_t* nextRetireTime);
void MediaMgrRetireOldGenerations(MedMgrBackupRecordO* record);
void MediaMgrRetireSessions(ListO* sessionIds);
int32_t MediaMgrRetireMedia(const UniqueT* mid, int32_t holder, int32_t log);
void MediaMgrRetireBackup(MedMgrBackupRecordO* record);
void MediaMgrRetireCleanSegments(void);
int32_t RetireBackups(MedMgrRetireContextT* context);
int32_t FindReusableMedia(MedMgrMediaO* media, void* context); /* the scan callback of D */
int32_t MediaMgrMarkMediaReusable(MedMgrMediaO* media, int32_t log);
int32_t MedMgrBackupDisplayName(char** out, MedMgrBackupRecordO* record); /* pool string */

/* The routine clean-up starts afresh: next time 0, its time-out released. */
void MediaMgrRetireCleanReset(void);

#ifdef __cplusplus
}
#endif

#endif
