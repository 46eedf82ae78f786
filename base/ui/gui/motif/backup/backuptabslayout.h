/*
 * NAME
 *      backuptabslayout - the advanced options, target and selection pages of the backup window
 *
 * SYNOPSIS
 *      Widget* create_BKT_adOptsTab(Widget page);  the advanced options page: 94 handles, 80, 86 and 92 the
 * event lists' scrolled windows Widget* create_BKT_targetTab(Widget page);  the target page: 45 handles, 18
 * and 20 the media lists' scrolled windows Widget* create_selectionTab(Widget page);  the selection page: 12
 * handles
 *
 * DESCRIPTION
 *      Each create function builds its tree from its table (layout.h) and returns the record;
 *      its free_ companion releases the record only.
 */
#ifndef HV_GUI_MOTIF_BACKUPTABSLAYOUT_H
#define HV_GUI_MOTIF_BACKUPTABSLAYOUT_H

#include "backuplayout.h"

#define BKT_ADOPTS_WIDGET_COUNT 94
#define BKT_TARGET_WIDGET_COUNT 45
#define BKT_SELECTION_WIDGET_COUNT 12

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gBackupAdOptsTabLayout, gBackupTargetTabLayout, gBackupSelectionTabLayout;

Widget* create_BKT_adOptsTab(Widget page);
void free_BKT_adOptsTab(Widget* record);
Widget* create_BKT_targetTab(Widget page);
void free_BKT_targetTab(Widget* record);
Widget* create_selectionTab(Widget page);
void free_selectionTab(Widget* record);

#ifdef __cplusplus
}
#endif

#endif
