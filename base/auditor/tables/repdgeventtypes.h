/*
 * NAME
 *      repdgeventtypes - the report table "EventTypes": one row per event type
 *
 * SYNOPSIS
 *      int32_t RepEventTypesInit(void** context, RepDGParamsO* params);
 *      int32_t RepEventTypesGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
 *      void    RepEventTypesExit(void** context, RepDGParamsO* params);
 *      int32_t RepEventTypesGiveFields(ListO** fields);
 *      int32_t RepEventTypesFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void*
 * context);
 *
 * DESCRIPTION
 *      The operations of the table's provider (tables.h): Init 1 when the context is ready;
 *      GiveRecord 1 a record filled, 2 no more records, 0 abort; GiveFields 1 with the
 *      fields of the table's fields file. The per-field step answers 1 when it filled the
 *      slot (or, where the table says so, left it blank), 0 for a field it does not know.
 *
 *      KIND                    FORMAT  FIELDS
 *      REP_EVENTTYPES_CONTEXT  o;o;    AUD_EVENT_INFO rows not yet given, the row being filled
 *
 * DIAGNOSTICS
 *      Traced under "REPDGEVEN".
 */
#ifndef HV_AUDITOR_REPDGEVENTTYPES_H
#define HV_AUDITOR_REPDGEVENTTYPES_H

#include <stdint.h>

#include "core/list.h"
#include "reports/reptabprov.h"

extern "C" {

/* REP_EVENTTYPES_CONTEXT "o;o;" */
typedef struct RepEventTypesContextO {
    ListO* types;  /* o: AUD_EVENT_INFO rows not yet given */
    void* current; /* o: the row being filled */
} RepEventTypesContextO;

int32_t RepEventTypesInit(void** context, RepDGParamsO* params);
int32_t RepEventTypesGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
void RepEventTypesExit(void** context, RepDGParamsO* params);
int32_t RepEventTypesGiveFields(ListO** fields);
int32_t RepEventTypesFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void* context);

} /* extern "C" */

#endif
