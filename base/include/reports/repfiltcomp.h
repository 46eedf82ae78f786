/*
 * NAME
 *      repfiltcomp - filter component lists (the flat rows of the simple filter editor), the
 *      editor's filter tree into a filter tree, and the filtering of a report's records
 *
 * SYNOPSIS
 *      int32_t RepFilterToCompList(ListO** list, const char* text);
 *      int32_t RepFilterToCompListBrutal(ListO** list, const char* text);
 *      int32_t RepFilterFromCompList(char** text, ListO* list);
 *      int32_t RepGuiFilterTreeToFilterTree(TreeO** tree, TreeO* guiTree);
 *      int32_t RepBuildFilterSpec(RepControlO* control);
 *      int32_t RepFilterRecords(RepControlO* control, int32_t useCondition, int32_t keepFiltered,
 *                               RepProgressCallbackT callback, void* cookie);
 *      int32_t RepApplyFilterBinNonMatching(TreeO* tree, ListO* records);
 *      int32_t RepApplyFilterBinMatching(TreeO* tree, ListO* records);
 *      int32_t RepFilterRecord(RepRecordO* record, RepControlO* control);
 *
 * DESCRIPTION
 *      A flat filter is "%FIELD OP CONSTANT" rows joined by "AND " or "OR " (any case),
 *      without brackets. A row's constant runs to the first blank, tab, ")" or the end,
 *      except that a quote starts a run that ends just after the next quote of its kind;
 *      it is kept exactly as written. The brutal split ignores the keywords and takes a row
 *      at every "%", each joined by AND.
 *
 *      The editor's tree carries, in the thirteenth field of each node object, the filter
 *      node (REP_FILTER_BOOL or REP_FILTER_EXPRESSION) that the new tree shares.
 *
 *      A report's filters are compiled against its needed fields, which lead the class
 *      table's fields in the same order. Filtering removes what the include tree does not
 *      pass, then what the exclude tree passes, then (when asked) what the condition tree
 *      does not pass; with keep filtered the removed records move, in order, to the
 *      control's filtered-out list. The progress callback is called after every 5000
 *      records examined.
 *
 *      Splitters and the join return 1 on success (the brutal split 5 for an unreadable
 *      row) and leave the out-argument null on failure. Traces go under "REPFILT".
 */
#ifndef HV_REPORTS_REPFILTCOMP_H
#define HV_REPORTS_REPFILTCOMP_H

#include <stdint.h>

#include "core/list.h"
#include "core/tree.h"
#include "reports/repcontrol.h"
#include "reports/reptables.h"
#include "reports/repvalues.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result of the brutal split for a row it cannot read. */
#define REP_COMP_BAD_COMPONENT 5

/* REP_FILTER_COMPONENT, format "s;i;s;i;o;": one row of a flat filter. */
typedef struct RepFilterComponentO {
    char* field;     /* s: the letters and digits after "%" */
    int32_t op;      /* i: REP_OP_* */
    char* constant;  /* s: as written, quotes and prefixes included */
    int32_t boolean; /* i: REP_BOOL_AND or REP_BOOL_OR joining it to the row before; -1 first */
    void* reserved;  /* o: null */
} RepFilterComponentO;

int32_t RepFilterToCompList(ListO** list, const char* text);
int32_t RepFilterToCompListBrutal(ListO** list, const char* text);
int32_t RepFilterFromCompList(char** text, ListO* list);
int32_t RepGuiFilterTreeToFilterTree(TreeO** tree, TreeO* guiTree);
int32_t RepBuildFilterSpec(RepControlO* control);
int32_t RepFilterRecords(RepControlO* control, int32_t useCondition, int32_t keepFiltered,
                         RepProgressCallbackT callback, void* cookie);
int32_t RepApplyFilterBinNonMatching(TreeO* tree, ListO* records);
int32_t RepApplyFilterBinMatching(TreeO* tree, ListO* records);
int32_t RepFilterRecord(RepRecordO* record, RepControlO* control);

#ifdef __cplusplus
}
#endif

#endif
