/*
 * NAME
 *      repdggroups - the report table "Groups": one row per client group of clientgroups.bin
 *
 * SYNOPSIS
 *      int32_t RepGroupsInit(void** context, RepDGParamsO* params);
 *      int32_t RepGroupsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
 *      void    RepGroupsExit(void** context, RepDGParamsO* params);
 *      int32_t RepGroupsGiveFields(ListO** fields);
 *      int32_t RepGroupsFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void* context);
 *
 * DESCRIPTION
 *      The operations of the table's provider (tables.h): Init 1 when the context is ready;
 *      GiveRecord 1 a record filled, 2 no more records, 0 abort; GiveFields 1 with the
 *      fields of the table's fields file. The per-field step answers 1 when it filled the
 *      slot (or, where the table says so, left it blank), 0 for a field it does not know.
 *
 *      The rows are what clientgroups.bin holds, read afresh for every request: a change
 *      that failed to be saved does not show.
 *
 *      KIND                FORMAT  FIELDS
 *      REP_GROUPS_CONTEXT  o;o;    rows not yet given, the row being filled
 *
 * DIAGNOSTICS
 *      Traced under "REPDGGRP".
 */
#ifndef HV_AUDITOR_REPDGGROUPS_H
#define HV_AUDITOR_REPDGGROUPS_H

#include <stdint.h>

#include "core/list.h"
#include "reports/reptabprov.h"

extern "C" {

/* REP_GROUPS_CONTEXT "o;o;" */
typedef struct RepGroupsContextO {
    ListO* groups; /* o: AUD_CLIENTGROUP rows not yet given */
    void* current; /* o: the row being filled */
} RepGroupsContextO;

int32_t RepGroupsInit(void** context, RepDGParamsO* params);
int32_t RepGroupsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
void RepGroupsExit(void** context, RepDGParamsO* params);
int32_t RepGroupsGiveFields(ListO** fields);
int32_t RepGroupsFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void* context);

} /* extern "C" */

#endif
