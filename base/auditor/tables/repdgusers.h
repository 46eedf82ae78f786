/*
 * NAME
 *      repdgusers - the report table "Users": one row per account of users.bin
 *
 * SYNOPSIS
 *      int32_t RepUsersInit(void** context, RepDGParamsO* params);
 *      int32_t RepUsersGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
 *      void    RepUsersExit(void** context, RepDGParamsO* params);
 *      int32_t RepUsersGiveFields(ListO** fields);
 *      int32_t RepUsersFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void* context);
 *
 * DESCRIPTION
 *      The operations of the table's provider (tables.h): Init 1 when the context is ready;
 *      GiveRecord 1 a record filled, 2 no more records, 0 abort; GiveFields 1 with the
 *      fields of the table's fields file. The per-field step answers 1 when it filled the
 *      slot (or, where the table says so, left it blank), 0 for a field it does not know.
 *
 *      Rows are read afresh from users.bin for every request. When "mediaused" is asked
 *      for, Init asks the media manager of this machine (process 4) for every user's usage
 *      (6296) and waits at most 20 seconds for its answer (6297); no answer, or one that is
 *      not a list, fails the request.
 *
 *      KIND               FORMAT   FIELDS
 *      REP_USERS_CONTEXT  o;o;o;   rows not yet given, media usage list or null, the row
 *                                  being filled
 *
 * DIAGNOSTICS
 *      Traced under "REPDGUSR".
 */
#ifndef HV_AUDITOR_REPDGUSERS_H
#define HV_AUDITOR_REPDGUSERS_H

#include <stdint.h>

#include "core/list.h"
#include "reports/reptabprov.h"

extern "C" {

/* REP_USERS_CONTEXT "o;o;o;" */
typedef struct RepUsersContextO {
    ListO* users;  /* o: AUD_USER rows not yet given */
    ListO* usage;  /* o: MEDMGR_USER_SPACE_USED items, or null */
    void* current; /* o: the row being filled */
} RepUsersContextO;

int32_t RepUsersInit(void** context, RepDGParamsO* params);
int32_t RepUsersGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
void RepUsersExit(void** context, RepDGParamsO* params);
int32_t RepUsersGiveFields(ListO** fields);
int32_t RepUsersFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void* context);

} /* extern "C" */

#endif
