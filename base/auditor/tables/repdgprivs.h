/*
 * NAME
 *      repdgprivs - the report table "Privileges": one row per privilege a user holds
 *
 * SYNOPSIS
 *      int32_t RepPrivilegesInit(void** context, RepDGParamsO* params);
 *      int32_t RepPrivilegesGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
 *      void    RepPrivilegesExit(void** context, RepDGParamsO* params);
 *      int32_t RepPrivilegesGiveFields(ListO** fields);
 *      int32_t RepPrivilegesFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void*
 * context);
 *
 * DESCRIPTION
 *      The operations of the table's provider (tables.h): Init 1 when the context is ready;
 *      GiveRecord 1 a record filled, 2 no more records, 0 abort; GiveFields 1 with the
 *      fields of the table's fields file. The per-field step answers 1 when it filled the
 *      slot (or, where the table says so, left it blank), 0 for a field it does not know.
 *
 *      Users in the order of users.bin: a user who holds every privilege gives an "ALL" row
 *      first, then one row per entry of its privilege list.
 *
 *      KIND               FORMAT  FIELDS
 *      REP_PRIVS_CONTEXT  o;o;    REP_PRIV rows not yet given, the row being filled
 *      REP_PRIV           i;s;    UID, privilege name
 *
 * DIAGNOSTICS
 *      Traced under "REPDGPRV".
 */
#ifndef HV_AUDITOR_REPDGPRIVS_H
#define HV_AUDITOR_REPDGPRIVS_H

#include <stdint.h>

#include "core/list.h"
#include "reports/reptabprov.h"

extern "C" {

/* REP_PRIVS_CONTEXT "o;o;" */
typedef struct RepPrivsContextO {
    ListO* rows;   /* o: REP_PRIV rows not yet given */
    void* current; /* o: the row being filled */
} RepPrivsContextO;

/* REP_PRIV "i;s;" */
typedef struct RepPrivO {
    int32_t uid;     /* i */
    char* privilege; /* s */
} RepPrivO;

int32_t RepPrivilegesInit(void** context, RepDGParamsO* params);
int32_t RepPrivilegesGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
void RepPrivilegesExit(void** context, RepDGParamsO* params);
int32_t RepPrivilegesGiveFields(ListO** fields);
int32_t RepPrivilegesFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void* context);

} /* extern "C" */

#endif
