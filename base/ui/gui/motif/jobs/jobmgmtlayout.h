/*
 * NAME
 *      jobmgmtlayout - the job management window
 *
 * SYNOPSIS
 *      Widget* create_JB_jobShell(Widget parent);  the job management window: 31 handles, 21 the server
 * list's scrolled window
 *
 * DESCRIPTION
 *      Each create function builds its tree from its table (layout.h) and returns the record;
 *      its free_ companion releases the record only.
 */
#ifndef HV_GUI_MOTIF_JOBMGMTLAYOUT_H
#define HV_GUI_MOTIF_JOBMGMTLAYOUT_H

#include "layout.h"

#define JB_WIDGET_COUNT 31

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gJobShellLayout;
extern LayoutUnitT gJobShellUnit;
void init_JB_jobShell_pixmaps(Widget any);

Widget* create_JB_jobShell(Widget parent);
void free_JB_jobShell(Widget* record);

#ifdef __cplusplus
}
#endif

#endif
