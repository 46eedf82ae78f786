/*
 * NAME
 *      leastforms - the least forms of what the GUI's start-up calls before those screens
 *                   exist: the screen managers' initialisers, the clock and the four
 *                   pixmap preloads
 *
 * SYNOPSIS
 *      void GuiInitMainMgmnt(Widget parent);   and the other initialisers of the start-up
 *      void create_SHT_schedulePixmaps(Widget parent);   and the backup, restore and add
 *                                                        device preloads
 *
 * DESCRIPTION
 *      Each keeps its parent and traces its name under "GUI", so that the start-up runs its
 *      every step. A preload makes its holder shell (a DialogShell named after the unit) and
 *      stores it in the unit's global handle, which the start-up destroys at once.
 */
#ifndef HV_GUI_MOTIF_LEASTFORMS_H
#define HV_GUI_MOTIF_LEASTFORMS_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "guicoms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern Widget SHT_schedulePixmaps, backupPixmaps, restorePixmaps, addDevPixmaps;
extern Widget gLeastFormsParent; /* the parent the initialisers were given */

void GuiInitMainMgmnt(Widget parent);
void GuiMainLoadHideButtons(void);
void KeyboardShortCutCB(Widget w, XEvent* event, String* params, Cardinal* count);
void GuiInitBackupMgmnt(Widget parent);
void GuiInitRestoreMgmnt(Widget parent);
void GuiInitDevMgmnt(Widget parent);
void GuiInitAddDevMgmnt(Widget parent);
void GuiInitAddSimpleDevMgmnt(Widget parent);
void GuiInitClientMgmnt(Widget parent);
void GuiInitServerMgmnt(Widget parent);
void GuiInitStatusMgmnt(Widget parent);
void GuiInitLogMgmnt(Widget parent);
void GuiInitJobMgmnt(Widget parent);
void GuiInitMediaMgmnt(Widget parent);
void GuiInitAccessCtrlMgmnt(Widget parent);
void GuiInitUserPropertiesMgmnt(Widget parent);
void GuiInitGlobalNotifications(Widget parent);
void GuiInitReportJobEditor(Widget parent);
void GuiInitReportEditor(Widget parent);
void GuiInitHistoricReports(Widget parent);
void GuiInitPolicyMgmnt(Widget parent);
void GuiInitReportsMgmnt(Widget parent);

void create_SHT_schedulePixmaps(Widget parent);
void create_backupPixmaps(Widget parent);
void create_restorePixmaps(Widget parent);
void create_addDevPixmaps(Widget parent);

void GuiStartClock(void);
void GuiPluginScreenClosed(int32_t job, void* flag);

#ifdef __cplusplus
}
#endif

#endif
