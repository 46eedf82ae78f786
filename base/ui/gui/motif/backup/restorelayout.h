/*
 * NAME
 *      restorelayout - the restore window, its search and rename dialogs and its pages
 *
 * SYNOPSIS
 *      Widget* create_RS_restoreShell(Widget parent);  the restore window: 42 handles, 32 the server list's
 * scrolled window Widget* create_RS_searchShell(Widget parent);  the restore search dialog: 7 handles Widget*
 * create_RS_renameShell(Widget parent);  the rename and relocate dialog: 8 handles Widget*
 * create_restoSelectionTab(Widget page);  the restore selections page: 30 handles Widget*
 * create_restoTargetTab(Widget page);  the target client page: 4 handles Widget* create_restoAdOptsTab(Widget
 * page);  the restore advanced options page: 18 handles
 *
 * DESCRIPTION
 *      Each create function builds its tree from its table (layout.h) and returns the record;
 *      its free_ companion releases the record only.
 */
#ifndef HV_GUI_MOTIF_RESTORELAYOUT_H
#define HV_GUI_MOTIF_RESTORELAYOUT_H

#include "layout.h"

#define RS_WIDGET_COUNT 42
#define RS_SEARCH_WIDGET_COUNT 7
#define RS_RENAME_WIDGET_COUNT 8
#define RST_SELECTION_WIDGET_COUNT 30
#define RST_TARGET_WIDGET_COUNT 4
#define RST_ADOPTS_WIDGET_COUNT 18

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gRestoreShellLayout, gRestoreSearchShellLayout, gRestoreRenameShellLayout,
    gRestoreSelectionTabLayout, gRestoreTargetTabLayout, gRestoreAdOptsTabLayout;
extern LayoutUnitT gRestoreShellUnit;
void init_RS_searchShell_pixmaps(Widget any);
extern LayoutUnitT gRestoreTabsUnit;
void init_restoAdOptsTab_pixmaps(Widget any);
extern Widget restorePixmaps;
void create_restorePixmaps(Widget parent);

Widget* create_RS_restoreShell(Widget parent);
void free_RS_restoreShell(Widget* record);
Widget* create_RS_searchShell(Widget parent);
void free_RS_searchShell(Widget* record);
Widget* create_RS_renameShell(Widget parent);
void free_RS_renameShell(Widget* record);
Widget* create_restoSelectionTab(Widget page);
void free_restoSelectionTab(Widget* record);
Widget* create_restoTargetTab(Widget page);
void free_restoTargetTab(Widget* record);
Widget* create_restoAdOptsTab(Widget page);
void free_restoAdOptsTab(Widget* record);

#ifdef __cplusplus
}
#endif

#endif
