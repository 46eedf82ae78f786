/*
 * NAME
 *      setdlglayout - the modify, delete, load and save set dialogs
 *
 * SYNOPSIS
 *      Widget* create_SET_setModifyShell(Widget parent);  the modify set dialog: 5 handles
 *      Widget* create_SET_setDeleteShell(Widget parent);  the delete set dialog: 4 handles
 *      Widget* create_SET_setLoadShell(Widget parent);  the load set dialog: 5 handles
 *      Widget* create_SET_setSaveShell(Widget parent);  the save set dialog: 6 handles
 *
 * DESCRIPTION
 *      Each create function builds its tree from its table (layout.h) and returns the record;
 *      its free_ companion releases the record only.
 */
#ifndef HV_GUI_MOTIF_SETDLGLAYOUT_H
#define HV_GUI_MOTIF_SETDLGLAYOUT_H

#include "layout.h"

#define SET_MODIFY_WIDGET_COUNT 5
#define SET_DELETE_WIDGET_COUNT 4
#define SET_LOAD_WIDGET_COUNT 5
#define SET_SAVE_WIDGET_COUNT 6

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gSetModifyShellLayout, gSetDeleteShellLayout, gSetLoadShellLayout,
    gSetSaveShellLayout;
extern LayoutUnitT gSetDialogUnit;
void init_SET_setModifyShell_pixmaps(Widget any);

Widget* create_SET_setModifyShell(Widget parent);
void free_SET_setModifyShell(Widget* record);
Widget* create_SET_setDeleteShell(Widget parent);
void free_SET_setDeleteShell(Widget* record);
Widget* create_SET_setLoadShell(Widget parent);
void free_SET_setLoadShell(Widget* record);
Widget* create_SET_setSaveShell(Widget parent);
void free_SET_setSaveShell(Widget* record);

#ifdef __cplusplus
}
#endif

#endif
