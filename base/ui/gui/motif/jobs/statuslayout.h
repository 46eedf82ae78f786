/*
 * NAME
 *      statuslayout - the server status window
 *
 * SYNOPSIS
 *      Widget* create_ST_statusShell(Widget parent);  the server status window: 59 handles
 *
 * DESCRIPTION
 *      Each create function builds its tree from its table (layout.h) and returns the record;
 *      its free_ companion releases the record only.
 */
#ifndef HV_GUI_MOTIF_STATUSLAYOUT_H
#define HV_GUI_MOTIF_STATUSLAYOUT_H

#include "layout.h"

#define ST_WIDGET_COUNT 59

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gStatusShellLayout;
extern LayoutUnitT gStatusShellUnit;
void init_ST_statusShell_pixmaps(Widget any);

Widget* create_ST_statusShell(Widget parent);
void free_ST_statusShell(Widget* record);

#ifdef __cplusplus
}
#endif

#endif
