/*
 * NAME
 *      repcontrol - the report control object: one report being produced
 *
 * DESCRIPTION
 *      Report production fills a REP_CONTROL and every stage after it (filters, sorting,
 *      output) reads what it needs from it: the parameter set, the class's and the needed
 *      fields, the class table with its records, the filtered-out records, the compiled
 *      filters and the report's "now". The control owns every object it holds.
 */
#ifndef HV_REPORTS_REPCONTROL_H
#define HV_REPORTS_REPCONTROL_H

#include <stdint.h>

#include "core/list.h"
#include "reports/repparams.h"
#include "reports/reptables.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REP_CONTROL, format "o;o;o;o;o;o;o;o;i;o;". */
typedef struct RepControlO {
    RepParamsO* params;     /* o: a copy of the caller's REP_PARAMS */
    ListO* possibleFields;  /* o: LIST of REP_FIELD, the class's fields */
    ListO* neededFields;    /* o: LIST of REP_FIELD the report needs (output, sort, filters) */
    RepTableO* classTable;  /* o: the class table with its records, after production */
    ListO* filteredOut;     /* o: LIST of REP_RECORD removed by the filters, when kept */
    void* includeFilter;    /* o: compiled include filter tree */
    void* excludeFilter;    /* o: compiled exclude filter tree */
    void* conditionFilter;  /* o: compiled condition filter tree */
    int32_t productionTime; /* i: the report's "now", seconds of the domain time */
    void* reserved;         /* o: null */
} RepControlO;

#ifdef __cplusplus
}
#endif

#endif
