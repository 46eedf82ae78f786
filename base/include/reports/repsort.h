/*
 * NAME
 *      repsort - sort specifications: %NAME+ and %NAME- keys into a list of REP_SORT, and
 *      sorting report records by them
 *
 * SYNOPSIS
 *      int32_t RepBuildSortSpec(ListO** spec, ListO* fields, const char* text);
 *      int32_t RepSort(RepControlO* control, RepProgressCallbackT callback, void* cookie);
 *      int32_t RepSort(RepControlO* control, RepProgressCallbackT callback, void* cookie);
int32_t RepApplySortToRecords(ListO* spec, ListO* records);
 *      int32_t RepSortRecordsWithProgress(ListO* spec, ListO* records, RepProgressCallbackT callback,
 *                                         void* cookie);
 *      int32_t RepGetFieldsInSort(ListO** list, ListO* fields, const char* text);
 *
 * DESCRIPTION
 *      Every field reference of the text is a key, the first ranking highest; "-" right
 *      after the name means descending, anything else ascending. References to unknown
 *      fields are skipped. Values in state Normal compare by value; a value sorts before
 *      N/A, Unknown, Never and Unlimited, in that order, whatever the key's direction.
 *      Records whose keys all compare equal end in no defined order.
 *
 *      RepSort sorts the class table of a report being produced by its parameter set's sort
 *      text, in place; nothing is sorted when the text names no known field or the table has
 *      no fields. It and RepSortRecordsWithProgress call callback(cookie, 0) after every
 *      5000th comparison. Traces go under "RPTSORT".
 */
#ifndef HV_REPORTS_REPSORT_H
#define HV_REPORTS_REPSORT_H

#include <stdint.h>

#include "core/list.h"
#include "reports/repcontrol.h"
#include "reports/reptables.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REP_SORT, format "i;i;b;": one key. */
typedef struct RepSortO {
    int32_t type;      /* i: field type */
    int32_t index;     /* i: 0-based field index */
    int32_t ascending; /* b */
} RepSortO;

/* REP_SORT_CALLBACK_CONTEXT, format "o;p;p;i;": the state of one sort. */
typedef struct RepSortCallbackContextO {
    ListO* spec;                   /* o */
    RepProgressCallbackT callback; /* p: or null */
    void* cookie;                  /* p */
    int32_t comparisons;           /* i: since the last callback */
} RepSortCallbackContextO;

int32_t RepBuildSortSpec(ListO** spec, ListO* fields, const char* text);
int32_t RepSort(RepControlO* control, RepProgressCallbackT callback, void* cookie);
int32_t RepApplySortToRecords(ListO* spec, ListO* records);
int32_t RepSortRecordsWithProgress(ListO* spec, ListO* records, RepProgressCallbackT callback, void* cookie);
int32_t RepGetFieldsInSort(ListO** list, ListO* fields, const char* text);

#ifdef __cplusplus
}
#endif

#endif
