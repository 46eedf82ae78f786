/*
 * NAME
 *      repdgnotify - the report table "Notifications": every user's notification entries, then the global
 * ones
 *
 * SYNOPSIS
 *      int32_t RepNotificationsInit(void** context, RepDGParamsO* params);
 *      int32_t RepNotificationsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
 *      void    RepNotificationsExit(void** context, RepDGParamsO* params);
 *      int32_t RepNotificationsGiveFields(ListO** fields);
 *      int32_t RepNotificationsFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void*
 * context);
 *
 * DESCRIPTION
 *      The operations of the table's provider (tables.h): Init 1 when the context is ready;
 *      GiveRecord 1 a record filled, 2 no more records, 0 abort; GiveFields 1 with the
 *      fields of the table's fields file. The per-field step answers 1 when it filled the
 *      slot (or, where the table says so, left it blank), 0 for a field it does not know.
 *
 *      KIND                FORMAT  FIELDS
 *      REP_NOTIFY_CONTEXT  o;o;    REP_NOTIFY_INFO rows not yet given, the row being filled
 *
 * DIAGNOSTICS
 *      Traced under "REPDGNOT".
 */
#ifndef HV_AUDITOR_REPDGNOTIFY_H
#define HV_AUDITOR_REPDGNOTIFY_H

#include <stdint.h>

#include "core/list.h"
#include "reports/reptabprov.h"

extern "C" {

/* REP_NOTIFY_CONTEXT "o;o;" */
typedef struct RepNotifyContextO {
    ListO* rows;   /* o: REP_NOTIFY_INFO rows not yet given */
    void* current; /* o: the row being filled */
} RepNotifyContextO;

int32_t RepNotificationsInit(void** context, RepDGParamsO* params);
int32_t RepNotificationsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
void RepNotificationsExit(void** context, RepDGParamsO* params);
int32_t RepNotificationsGiveFields(ListO** fields);
int32_t RepNotificationsFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void* context);

} /* extern "C" */

#endif
