/*
 * NAME
 *      medrepmedia - the report table Media: every Media record of the media database
 *
 * SYNOPSIS
 *      int32_t RepMediaInit(void** context, RepDGParamsO* params);
 *      int32_t RepMediaGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
 *      void    RepMediaExit(void** context, RepDGParamsO* params);
 *      int32_t RepMediaGiveFields(ListO** list);
 *      int32_t RepMediaExpiry(const MedMgrMediaO* media);
 *
 * DESCRIPTION
 *      Init reads every Media record in Mid order into the snapshot, so media that are
 *      offline or exported are listed too. Per record, the media's device-tree node and its
 *      expiry are looked up at most once, when a field first asks for them. The first expiry
 *      a report asks for reads the retire entries of every backup in one walk of the Backup
 *      table, which the expiries of the report's media then take their segments' backups
 *      from, instead of finding each backup by its id; once the Backup table has been written
 *      since that walk, each backup is found by its id again until the last Media report ends.
 *
 *      RepMediaExpiry is the latest retire time, by time alone (generations -1), of the
 *      sessions whose segments the media holds; 0 (Never) when it holds no segments, when
 *      none of its sessions retires by time, or when any of its sessions' entries never
 *      retires (retire time 0 or -1): a session kept for ever keeps the media for ever.
 *
 * DIAGNOSTICS
 *      Traced under "MEDREPME".
 */
#ifndef HV_MEDIAMANAGER_MEDREPMEDIA_H
#define HV_MEDIAMANAGER_MEDREPMEDIA_H

#include <stdint.h>

#include "core/list.h"
#include "devices/medmgrdatabase.h"
#include "reports/reptabprov.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REP_MEDIA_CONTEXT "o;o;o;": the snapshot, the record being filled, a third field kept null
 * (records are taken out of the snapshot instead of walked by node). */
typedef struct RepMediaContextO {
    ListO* snapshot;
    void* current;
    void* last;
} RepMediaContextO;

int32_t RepMediaInit(void** context, RepDGParamsO* params);
int32_t RepMediaGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
void RepMediaExit(void** context, RepDGParamsO* params);
int32_t RepMediaGiveFields(ListO** list);
int32_t RepMediaExpiry(const MedMgrMediaO* media);

#ifdef __cplusplus
}
#endif

#endif
