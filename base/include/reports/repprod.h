/*
 * NAME
 *      repprod - report production: the report control object made from a parameter set,
 *      and the production of its records (needed fields, filters, class table, filtering
 *      and sorting)
 *
 * SYNOPSIS
 *      RepControlO* RepControlAlloc(RepParamsO* params);
 *      int32_t RepControlProduceReport(char** error, RepControlO* control, int32_t applyCondition,
 *                                      RepProgressCallbackT callback, void* cookie);
 *      RepParamsO* RepControlGetParams(RepControlO* control);
 *      char*   RepControlGetFieldString(RepControlO* control);
 *      int32_t RepGiveNumRecords(RepControlO* control);
 *      int32_t RepReProcessProducedReport(RepControlO* control, const char* name,
 *                                         int32_t applyCondition);
 *
 * DESCRIPTION
 *      Production fixes the report's "now" from the domain time, works out the fields the
 *      report needs (those of its format, then further ones of its sort, include, exclude
 *      and condition texts, in that order), compiles the filters against them, builds the
 *      class table with their records, filters and sorts it. The condition filter is always
 *      compiled and applied only with applyCondition 1. The callback, which may be null,
 *      is called as callback(cookie, 0) from inside the fetch, merge, filter and sort
 *      loops and once after the fetch and once after the filtering.
 *
 *      On failure the error text (a new pool string, the caller frees it) is one of the
 *      catalogue texts:
 *          1029 "Failed to get raw report data from Halvoren"      the class table
 *          1030 "Invalid filters"                                  a filter text
 *          1031 "Failed to work out fields required by report (" + reason + ")"
 *               1044 "No fields specified for report"
 *               1045 ... 1048 a condition, exclude, include or sort text names an unknown field
 *               1049 "Cannot interpret fields required to output report"
 *          1032 "Cannot set current time"                          the report "now"
 *          1033 "Cannot get current time"                          the domain time
 *      and the control keeps what was built; the caller releases it.
 *
 *      RepReProcessProducedReport filters and sorts again the records of a stored report,
 *      read back into the control, for the control's new parameter set, with the report
 *      "now" set to the stored production time. Without filtered-out records only a changed
 *      filter is applied again; with them any changed filter brings them back and every
 *      filter is applied to the whole set. A filter or sort text that does not compile fails.
 *
 *      RepControlProduceReport returns 1 on success and 0 on failure. Traces go under
 *      "RPTMAIN".
 */
#ifndef HV_REPORTS_REPPROD_H
#define HV_REPORTS_REPPROD_H

#include <stdint.h>

#include "reports/repcontrol.h"
#include "reports/repparams.h"
#include "reports/reptables.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REP_PROD_REP_PROGRESS_CONTEXT, format "p;p;": the caller's progress callback and cookie. */
typedef struct RepProdRepProgressContextO {
    RepProgressCallbackT callback; /* p: or null */
    void* cookie;                  /* p */
} RepProdRepProgressContextO;

RepControlO* RepControlAlloc(RepParamsO* params);
int32_t RepControlProduceReport(char** error, RepControlO* control, int32_t applyCondition,
                                RepProgressCallbackT callback, void* cookie);
RepParamsO* RepControlGetParams(RepControlO* control);
char* RepControlGetFieldString(RepControlO* control);
int32_t RepGiveNumRecords(RepControlO* control);
int32_t RepReProcessProducedReport(RepControlO* control, const char* name, int32_t applyCondition);

#ifdef __cplusplus
}
#endif

#endif
