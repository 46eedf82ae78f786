/*
 * NAME
 *      repsql - the class statement language: SELECT ... FROM ... WHERE texts into an
 *      operation list of table requests
 *
 * SYNOPSIS
 *      int32_t RepSQLTextToOpList(RepSqlOpListO** list, const char* text);
 *
 * DESCRIPTION
 *      Statement: SELECT select-list [result-name] FROM table-list [WHERE clause
 *      {AND clause}], where a clause is a merge clause T1.F1 = T2.F2, a filter clause
 *      IN T FILTER IS (filter) or a restriction IN T RESTRICT F TO (lower, upper). Lines
 *      whose first non-blank character is "%" are passed over before each statement.
 *      Keywords match their letters without regard to case and without a word end.
 *
 *      Results (unlike most of the library): 0 success with a new operation list, 1 an
 *      invalid statement, 3 a second statement that produces "result". A filter clause
 *      nested deeper, or holding more expressions, than the filter limits (repfilter.h)
 *      is refused. Traces go under "REPSQL".
 */
#ifndef HV_REPORTS_REPSQL_H
#define HV_REPORTS_REPSQL_H

#include <stdint.h>

#include "core/list.h"

#ifdef __cplusplus
extern "C" {
#endif

#define REP_SQL_OK 0
#define REP_SQL_INVALID 1
#define REP_SQL_TWO_RESULTS 3

/* REP_SQL_SELECT_FIELD, format "s;s;i;". */
typedef struct RepSqlSelectFieldO {
    char* table;      /* s: "*" for the lone "*"; null for a bare field */
    char* field;      /* s: "*" for table.*; null for the lone "*" */
    int32_t position; /* i: 0 as parsed */
} RepSqlSelectFieldO;

/* REP_SQL_TABLE_REQUEST, format "o;o;o;o;o;s;o;": one statement. */
typedef struct RepSqlTableRequestO {
    ListO* select;       /* o: LIST of REP_SQL_SELECT_FIELD */
    ListO* tables;       /* o: LIST of OBJ_STRING, FROM order */
    ListO* merges;       /* o: one LIST of REP_SQL_MERGE_FIELDS per table after the first */
    ListO* filters;      /* o: LIST of REP_SQL_FILTER per table; null without WHERE */
    ListO* restrictions; /* o: one LIST of REP_RESTRICTION per table; null without WHERE */
    char* result;        /* s: result name, "result" by default */
    void* reserved;      /* o: null */
} RepSqlTableRequestO;

/* REP_SQL_OP_LIST, format "o;o;". */
typedef struct RepSqlOpListO {
    ListO* requests; /* o: LIST of REP_SQL_TABLE_REQUEST, text order */
    void* reserved;  /* o: null */
} RepSqlOpListO;

int32_t RepSQLTextToOpList(RepSqlOpListO** list, const char* text);

#ifdef __cplusplus
}
#endif

#endif
