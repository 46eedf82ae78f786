/*
 * NAME
 *      repdgaudit - the report table "Audit": one row per entry of audit.bin, oldest first
 *
 * SYNOPSIS
 *      int32_t RepAuditInit(void** context, RepDGParamsO* params);
 *      int32_t RepAuditGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
 *      void    RepAuditExit(void** context, RepDGParamsO* params);
 *      int32_t RepAuditGiveFields(ListO** fields);
 *      int32_t RepAuditFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void* context);
 *
 * DESCRIPTION
 *      The operations of the table's provider (tables.h): Init 1 when the context is ready;
 *      GiveRecord 1 a record filled, 2 no more records, 0 abort; GiveFields 1 with the
 *      fields of the table's fields file. The per-field step answers 1 when it filled the
 *      slot (or, where the table says so, left it blank), 0 for a field it does not know.
 *
 *      Nothing is held open between records: each GiveRecord opens audit.bin (its path
 *      looked up at Init) read-only, reads the entry at the context's offset (its 2-byte
 *      big-endian length, then the serialised AUDIT record), moves the offset behind it and
 *      closes the file. A length
 *      that runs past the end of the file is a damaged entry and aborts the table.
 *
 *      KIND               FORMAT  FIELDS
 *      REP_AUDIT_CONTEXT  I;      offset of the next entry
 *
 * DIAGNOSTICS
 *      Traced under "REPDGAUD".
 */
#ifndef HV_AUDITOR_REPDGAUDIT_H
#define HV_AUDITOR_REPDGAUDIT_H

#include <stdint.h>

#include "core/list.h"
#include "reports/reptabprov.h"

extern "C" {

/* REP_AUDIT_CONTEXT "I;" */
typedef struct RepAuditContextO {
    int64_t offset; /* I: of the next entry of audit.bin, 0 at the start */
} RepAuditContextO;

int32_t RepAuditInit(void** context, RepDGParamsO* params);
int32_t RepAuditGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
void RepAuditExit(void** context, RepDGParamsO* params);
int32_t RepAuditGiveFields(ListO** fields);
int32_t RepAuditFillRecordNode(RepRecordFieldO* slot, const char* field, void* row, void* context);

} /* extern "C" */

#endif
