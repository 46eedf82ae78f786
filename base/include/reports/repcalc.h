/*
 * NAME
 *      repcalc - summary calculations: the total and average rows of a report
 *
 * SYNOPSIS
 *      int32_t RepMakeSummaryFields(ListO** out, ListO* fields);
 *      int32_t RepCalculate(RepTableO* table, ListO* summaryFields, int32_t wantTotal,
 *                           int32_t wantAverage, RepRecordO** total, RepRecordO** average);
 *
 * DESCRIPTION
 *      Summary fields are a deep copy of a field list in which every integer field (type 0)
 *      is a large integer (type 12), so that a total cannot overflow 32 bits.
 *
 *      A field position is summable when at least one record holds an OBJ_INTEGER or
 *      OBJ_INT64 value there in state Normal. Its total is the 64-bit sum of those values;
 *      its average the total divided by the number of records with a Normal value there,
 *      truncated toward zero. The rows are records of the summary fields in which the
 *      summable positions are Normal and every other position N/A. A row is made only when
 *      it is wanted, its out pointer is given and the table has records. RepCalculate
 *      always returns 1. Traces go under "RPTCALC".
 */
#ifndef HV_REPORTS_REPCALC_H
#define HV_REPORTS_REPCALC_H

#include <stdint.h>

#include "core/list.h"
#include "reports/reptables.h"
#include "reports/repvalues.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t RepMakeSummaryFields(ListO** out, ListO* fields);
int32_t RepCalculate(RepTableO* table, ListO* summaryFields, int32_t wantTotal, int32_t wantAverage,
                     RepRecordO** total, RepRecordO** average);

#ifdef __cplusplus
}
#endif

#endif
