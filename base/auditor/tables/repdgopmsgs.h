/*
 * NAME
 *      repdgopmsgs - the report table "OpMsgs": one row per stored operator message
 *
 * SYNOPSIS
 *      int32_t RepOpMsgsInit(void** context, RepDGParamsO* params);
 *      int32_t RepOpMsgsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
 *      void    RepOpMsgsExit(void** context, RepDGParamsO* params);
 *      int32_t RepOpMsgsGiveFields(ListO** fields);
 *      int32_t RepOpMsgsFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void* context);
 *
 * DESCRIPTION
 *      The operations of the table's provider (tables.h): Init 1 when the context is ready;
 *      GiveRecord 1 a record filled, 2 no more records, 0 abort; GiveFields 1 with the
 *      fields of the table's fields file. The per-field step answers 1 when it filled the
 *      slot (or, where the table says so, left it blank), 0 for a field it does not know.
 *
 *      The rows come from an enumeration of the message store held open for the life of
 *      the request. A field the table does not know is left blank.
 *
 *      KIND                FORMAT  FIELDS
 *      REP_OPMSGS_CONTEXT  o;      the enumeration
 *
 * DIAGNOSTICS
 *      Traced under "REPDGOPMSG".
 */
#ifndef HV_AUDITOR_REPDGOPMSGS_H
#define HV_AUDITOR_REPDGOPMSGS_H

#include <stdint.h>

#include "core/list.h"
#include "reports/reptabprov.h"
#include "operatormessages.h"

extern "C" {

/* REP_OPMSGS_CONTEXT "o;" */
typedef struct RepOpMsgsContextO {
    OpMsgEnumO* enumeration; /* o */
} RepOpMsgsContextO;

int32_t RepOpMsgsInit(void** context, RepDGParamsO* params);
int32_t RepOpMsgsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
void RepOpMsgsExit(void** context, RepDGParamsO* params);
int32_t RepOpMsgsGiveFields(ListO** fields);
int32_t RepOpMsgsFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void* context);

} /* extern "C" */

#endif
