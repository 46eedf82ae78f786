/*
 * NAME
 *      schedfilterscreen - the filter screen of a job view and its read-back into a filter
 *
 * SYNOPSIS
 *      int32_t SchedFilterBuildScreen(PlgScreenO** out, SchedJobFilterScreenInfoO* request);
 *      int32_t SchedFilterFromScreen(TreeO* returned);
 *      int32_t SchedFilterAddTag(PlgScreenO* screen, int32_t item, int32_t* counter, ListO* tags);
 *      int32_t SchedFilterAddTimeDateComponent(PlgScreenO* screen, const char* name, int32_t parent,
 *                                              int32_t* counter, ListO* tags,
 *                                              SchedFilterComponentO* edited);
 *      int32_t SchedFilterAddRangeComponent(...same...);
 *      int32_t SchedFilterAddTextComponent(...same...);
 *      int32_t SchedFilterReadTimeDate(TreeO* returned, ListO* tags, int32_t* start, int32_t* end);
 *      int32_t SchedFilterReadRange(TreeO* returned, ListO* tags, int32_t* start, int32_t* end);
 *      int32_t SchedFilterReadText(TreeO* returned, ListO* tags, ListO** patterns);
 *      void*   SchedFilterGetTaggedValue(TreeO* returned, ListNodeO* tag);
 *
 * DESCRIPTION
 *      The screen holds one group of items per column of the view: first the time/date
 *      columns, then (in the status view) the job group, then the text and number columns,
 *      then "Set as default filter" and the OK, Cancel and Reset buttons. A new context is
 *      attached to the screen as its user data, with one component per time/date column
 *      followed by one per text or number column, each holding the user tags of its items;
 *      the GUI hands that context back as the cookie of the returned item tree.
 *
 *      Tags are numbered from 1 in the order the items are made. Items are read back only
 *      through their tags: a check box or radio button gives a boolean, a numeric, date or
 *      time input an integer, an edit box a string. An item that cannot be read leaves its
 *      component inactive or its option as it was; the read-back itself still succeeds.
 *
 *      Build gives 1 with a new screen (one reference), 0 when the view has no columns;
 *      FromScreen gives 1 when the returned tree's context was filled, 0 without a context
 *      or without a component list. A time read back is a local time of the date given,
 *      to the minute: second 0 for a start, 59 for an end.
 */
#ifndef HV_SCHEDULER_SCHEDFILTERSCREEN_H
#define HV_SCHEDULER_SCHEDFILTERSCREEN_H

#include <stdint.h>

#include "core/list.h"
#include "core/tree.h"
#include "plugin/plgscreen.h"
#include "scheduler/schedfilters.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t SchedFilterBuildScreen(PlgScreenO** out, SchedJobFilterScreenInfoO* request);
int32_t SchedFilterFromScreen(TreeO* returned);
int32_t SchedFilterAddTag(PlgScreenO* screen, int32_t item, int32_t* counter, ListO* tags);
int32_t SchedFilterAddTimeDateComponent(PlgScreenO* screen, const char* name, int32_t parent,
                                        int32_t* counter, ListO* tags, SchedFilterComponentO* edited);
int32_t SchedFilterAddRangeComponent(PlgScreenO* screen, const char* name, int32_t parent, int32_t* counter,
                                     ListO* tags, SchedFilterComponentO* edited);
int32_t SchedFilterAddTextComponent(PlgScreenO* screen, const char* name, int32_t parent, int32_t* counter,
                                    ListO* tags, SchedFilterComponentO* edited);
int32_t SchedFilterReadTimeDate(TreeO* returned, ListO* tags, int32_t* start, int32_t* end);
int32_t SchedFilterReadRange(TreeO* returned, ListO* tags, int32_t* start, int32_t* end);
int32_t SchedFilterReadText(TreeO* returned, ListO* tags, ListO** patterns);
void* SchedFilterGetTaggedValue(TreeO* returned, ListNodeO* tag);

#ifdef __cplusplus
}
#endif

#endif
