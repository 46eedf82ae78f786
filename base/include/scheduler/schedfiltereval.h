/*
 * NAME
 *      schedfiltereval - the rows a job view keeps: row-type exclusions by view, the filter
 *      a view request names, and the test of each row against that filter
 *
 * SYNOPSIS
 *      int32_t SchedFilterJobTree(TreeO** out, int32_t* filtered, TreeO* view,
 *                                 MsgMessageO* request, int32_t viewId);
 *      int32_t SchedFilterFindForView(void** out, MsgMessageO* request);
 *      int32_t SchedFilterGetRowTypeExclusions(ListO** out, int32_t viewId);
 *      int32_t SchedFilterRowTypeAllowed(void* row, ListO* exclusions);
 *      int32_t SchedFilterRowPasses(void* context, void* rowData);
 *      int32_t SchedFilterString(void* component, void* value);
 *      int32_t SchedFilterNumber(void* component, void* value);
 *      int32_t SchedFilterTimeDate(void* component, void* value);
 *      int32_t SchedFilterCompileRegex(regex_t* out, const char* pattern);
 *
 * DESCRIPTION
 *      JobTree gives a new flat tree (one reference): the view's root data, then as its
 *      children the data of every row of the view, in pre-order, whose type the view does
 *      not exclude and which passes the filter the request names; *filtered is 1 when it was
 *      made. Without a usable filter and without an exclusion list it makes nothing.
 *
 *      FindForView gives (one reference) the stored filter the request's PLUGIN_DO_ACTION
 *      names, only when it was made for the requested view and its components match the
 *      view's columns one for one, by type. Exclusions (scheduler.cfg, read each time):
 *
 *      VIEW                      LEFT OUT
 *      1000006 to 1000008        1007005, 1007006 with [Jobs] "Reports Excluded" (default true)
 *      1000051                   1007005, 1007006 with [Policies] "Reports Excluded";
 *                                1007002 with [Policies] "Restore Jobs Excluded" (both true)
 *      1000052 to 1000054        1007001, 1007002
 *
 *      A text pattern matches the whole value without regard to case: "*" any run of
 *      characters, "?" any one, every other character itself; an empty pattern matches
 *      everything, "ANY" everything but "n/a". A range takes -1 as open at either end.
 */
#ifndef HV_SCHEDULER_SCHEDFILTEREVAL_H
#define HV_SCHEDULER_SCHEDFILTEREVAL_H

#include <regex.h>
#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/tree.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t SchedFilterJobTree(TreeO** out, int32_t* filtered, TreeO* view, MsgMessageO* request, int32_t viewId);
int32_t SchedFilterFindForView(void** out, MsgMessageO* request);
int32_t SchedFilterGetRowTypeExclusions(ListO** out, int32_t viewId);
int32_t SchedFilterRowTypeAllowed(void* row, ListO* exclusions);
int32_t SchedFilterRowPasses(void* context, void* rowData);
int32_t SchedFilterString(void* component, void* value);
int32_t SchedFilterNumber(void* component, void* value);
int32_t SchedFilterTimeDate(void* component, void* value);
int32_t SchedFilterCompileRegex(regex_t* out, const char* pattern);

#ifdef __cplusplus
}
#endif

#endif
