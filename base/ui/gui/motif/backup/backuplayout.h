/*
 * NAME
 *      backuplayout - the backup window, the backup options set row and the set dialogs
 *
 * SYNOPSIS
 *      Widget* create_BK_backupShell(Widget parent);  the backup window: 43 handles, 33 the server list's
 * scrolled window Widget* create_BKT_backupSetForm(Widget parent);  the backup options set row: 7 handles
 *      Widget* create_BKT_manageSchedShell(Widget parent);  the schedule sets dialog: 5 handles
 *      Widget* create_BKT_manageTargetShell(Widget parent);  the target sets dialog: 5 handles
 *
 * DESCRIPTION
 *      Each create function builds its tree from its table (layout.h) and returns the record;
 *      its free_ companion releases the record only.
 */
#ifndef HV_GUI_MOTIF_BACKUPLAYOUT_H
#define HV_GUI_MOTIF_BACKUPLAYOUT_H

#include "layout.h"

#define BK_WIDGET_COUNT 43
#define BKT_SET_WIDGET_COUNT 7
#define BKT_SCHED_WIDGET_COUNT 5
#define BKT_TARGETDLG_WIDGET_COUNT 5

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gBackupShellLayout, gBackupSetFormLayout, gManageSchedShellLayout,
    gManageTargetShellLayout;
extern LayoutUnitT gBackupShellUnit;
void init_BK_backupShell_pixmaps(Widget any);
extern LayoutUnitT gBackupTabsUnit;
void init_BKT_backupSetForm_pixmaps(Widget any);
extern Widget backupPixmaps;
void create_backupPixmaps(Widget parent);

Widget* create_BK_backupShell(Widget parent);
void free_BK_backupShell(Widget* record);
Widget* create_BKT_backupSetForm(Widget parent);
void free_BKT_backupSetForm(Widget* record);
Widget* create_BKT_manageSchedShell(Widget parent);
void free_BKT_manageSchedShell(Widget* record);
Widget* create_BKT_manageTargetShell(Widget parent);
void free_BKT_manageTargetShell(Widget* record);

#ifdef __cplusplus
}
#endif

#endif
