/*
 * NAME
 *      reptables - the report table registry (reptables.cfg), report tables, table
 *      extraction and merge, and record conversion between field layouts
 *
 * SYNOPSIS
 *      int32_t RepRegisterProcessTables(ListO* tables);
 *      int32_t RepGetTableList(ListO** out);
 *      int32_t RepGetProcessForTable(char** process, char** machine, const char* table, ListO* list);
 *      int32_t RepFindTableInfo(RepTableInfoO** info, ListO* list, const char* table);
 *      int32_t RepFindTableFieldIndex(int32_t* position, const char* name, RepTableO* table);
 *      int32_t RepTableFromTable(RepTableO** out, RepTableO* source, ListO* wanted, ListO* order,
 *                                int32_t copyRecords, RepProgressCallbackT callback, void* cookie);
 *      int32_t RepMergeTables(RepTableO* target, RepTableO* merged, ListO* wanted, ListO* order,
 *                             ListO* conditions, int32_t copyRecords, RepProgressCallbackT callback,
 *                             void* cookie);
 *      int32_t RepRecordFromRecordPreCalc(RepRecordFromRecordPreCalcO** plan, ListO* target,
 *                                         ListO* source, int32_t expandDerived);
 *      int32_t RepRecordFromRecord(RepRecordO** out, RepRecordFromRecordPreCalcO* plan, RepRecordO* source);
 *
 * DESCRIPTION
 *      reptables.cfg (config directory) holds one stanza per registered table, titled with
 *      the table name in lower case:
 *
 *          KEY                   WRITTEN             READ AS (DEFAULT)
 *          "Process"             service name        string (none: entry skipped)
 *          "Machine"             machine name        string (the local machine)
 *          "Serialized Records"  "TRUE" / "FALSE"    boolean (false)
 *          "Indexed"             "TRUE" / "FALSE"    boolean (false)
 *          "Index Type"          decimal             integer (0)
 *
 *      Registering rewrites the whole file safely; nothing is kept in memory.
 *
 *      Wanted-field and order lists hold any objects whose first field is a name (a
 *      REP_FIELD, a string object, ...). A field's order rank is its 1-based position in the
 *      order list, 2147483647 when the list lacks it; fields are placed by rank, equal ranks
 *      in the order placed.
 *
 *      PLACEMENT ENTRY (three 32-bit words)   kind (0 first, 1 last, 2 before position,
 *                                             3 already there: replace), position, rank
 *      COPY ENTRY (four 32-bit words)         source position (1-based), parent type,
 *                                             derived number (0 the field itself), derived type
 *
 *      Merging is a nested scan: each target record takes its values from the first merged
 *      record whose key fields are all Normal and equal; without one its new fields are
 *      Unknown. Traces go under "REPTABLL".
 */
#ifndef HV_REPORTS_REPTABLES_H
#define HV_REPORTS_REPTABLES_H

#include <stdint.h>

#include "core/list.h"
#include "core/objwrappers.h"
#include "reports/repfields.h"
#include "reports/repvalues.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Rank of a field the order list does not name. */
#define REP_RANK_UNLISTED 2147483647

/* Called as callback(cookie, 0) every 5000 records. */
typedef void (*RepProgressCallbackT)(void* cookie, int32_t value);

/* REP_TABLE_INFO, format "s;s;s;b;b;i;o;": one registry entry. */
typedef struct RepTableInfoO {
    char* name;         /* s: table name (lower case as registered) */
    char* process;      /* s: service name of the provider */
    char* machine;      /* s: machine the provider runs on */
    int32_t serialised; /* b: records come as serialised record blocks */
    int32_t indexed;    /* b: the stored table carries a record index */
    int32_t indexType;  /* i: kind of that index; 0 when not indexed */
    void* reserved;     /* o: null */
} RepTableInfoO;

/* REP_TABLE, format "s;o;o;o;". */
typedef struct RepTableO {
    char* name;     /* s: table name, or null */
    ListO* fields;  /* o: LIST of REP_FIELD */
    ListO* records; /* o: LIST of REP_RECORD */
    void* reserved; /* o: null */
} RepTableO;

/* REP_SQL_MERGE_FIELDS, format "s;s;s;s;": one merge clause of a class statement. */
typedef struct RepSqlMergeFieldsO {
    char* firstTable;  /* s */
    char* secondTable; /* s */
    char* firstField;  /* s: a field of the target table */
    char* secondField; /* s: a field of the merged table */
} RepSqlMergeFieldsO;

/* REP_RECORD_FROM_RECORD_PRE_CALC, format "o;o;o;i;o;i;b;o;": a conversion plan. */
typedef struct RepRecordFromRecordPreCalcO {
    ListO* sourceLayout;       /* o: fields of the records to convert */
    ListO* baseLayout;         /* o: target fields the source cannot supply */
    ObjDataFieldO* placements; /* o: placementCount entries of three 32-bit words */
    int32_t placementCount;    /* i */
    ObjDataFieldO* copies;     /* o: copyCount entries of four 32-bit words */
    int32_t copyCount;         /* i: equal to placementCount */
    int32_t identical;         /* b: same fields in the same order */
    void* reserved;            /* o: null */
} RepRecordFromRecordPreCalcO;

/* ---- Registry ---- */
int32_t RepRegisterProcessTables(ListO* tables);
int32_t RepGetTableList(ListO** out);
int32_t RepGetProcessForTable(char** process, char** machine, const char* table, ListO* list);
int32_t RepFindTableInfo(RepTableInfoO** info, ListO* list, const char* table);

/* ---- Tables ---- */
int32_t RepFindTableFieldIndex(int32_t* position, const char* name, RepTableO* table);
int32_t RepTableFromTable(RepTableO** out, RepTableO* source, ListO* wanted, ListO* order,
                          int32_t copyRecords, RepProgressCallbackT callback, void* cookie);
int32_t RepMergeTables(RepTableO* target, RepTableO* merged, ListO* wanted, ListO* order, ListO* conditions,
                       int32_t copyRecords, RepProgressCallbackT callback, void* cookie);

/* ---- Records ---- */
int32_t RepRecordFromRecordPreCalc(RepRecordFromRecordPreCalcO** plan, ListO* target, ListO* source,
                                   int32_t expandDerived);
int32_t RepRecordFromRecord(RepRecordO** out, RepRecordFromRecordPreCalcO* plan, RepRecordO* source);

#ifdef __cplusplus
}
#endif

#endif
