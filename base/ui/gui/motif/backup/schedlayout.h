/*
 * NAME
 *      schedlayout - the schedule page of the job screens
 *
 * SYNOPSIS
 *      Widget* create_scheduleTab(Widget page);  the schedule page: 109 handles
 *
 * DESCRIPTION
 *      Each create function builds its tree from its table (layout.h) and returns the record;
 *      its free_ companion releases the record only.
 */
#ifndef HV_GUI_MOTIF_SCHEDLAYOUT_H
#define HV_GUI_MOTIF_SCHEDLAYOUT_H

#include "layout.h"

#define SHT_WIDGET_COUNT 109

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gScheduleTabLayout;
extern LayoutUnitT gScheduleTabUnit;
void init_scheduleTab_pixmaps(Widget any);
extern Widget SHT_schedulePixmaps;
void create_SHT_schedulePixmaps(Widget parent);

Widget* create_scheduleTab(Widget page);
void free_scheduleTab(Widget* record);

#ifdef __cplusplus
}
#endif

#endif
