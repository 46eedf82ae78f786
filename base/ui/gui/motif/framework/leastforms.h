/*
 * NAME
 *      leastforms - the least forms of what the GUI's start-up calls before those screens
 *                   exist: the screen managers' initialisers, the screens' openers and the
 *                   four pixmap preloads' declarations (the preloads are their layouts')
 *
 * SYNOPSIS
 *      void GuiInitPolicyMgmnt(Widget parent);   and the other initialisers of the start-up
 *      void GuiOpenPolicyMgmntScreen(Widget w, XtPointer client, XtPointer call);   and the other openers
 *      void create_SHT_schedulePixmaps(Widget parent);   and the backup, restore and add
 *                                                        device preloads, declared only
 *
 * DESCRIPTION
 *      Each keeps its parent and traces its name under "GUI", so that the start-up runs its
 *      every step. An opener traces its name and client data under "GUI". The four preloads
 *      are their layouts' (schedlayout, backuplayout, restorelayout, adddevlayout); a preload
 *      makes its holder shell (a DialogShell named after the unit), stores it in the unit's
 *      global handle, which the start-up destroys at once, and loads the unit's pictures.
 */
#ifndef HV_GUI_MOTIF_LEASTFORMS_H
#define HV_GUI_MOTIF_LEASTFORMS_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "guibackup.h" /* the backup screens' initialiser and opener are their own */
#include "guirestore.h" /* and the restore screens' */
#include "guijobmgmt.h" /* and the job management screens' */
#include "guicoms.h"
#include "guiclients.h" /* the client, domain and status screens are their own */
#include "guidomain.h"
#include "guistatus.h"
#include "guirepjob.h" /* and the report job editor and reports management screens */
#include "guirepman.h"
#include "guipolicy.h" /* and the policy management screens */
#include "guirepcomp.h" /* the report component editor is its own */

#ifdef __cplusplus
extern "C" {
#endif

extern Widget SHT_schedulePixmaps, backupPixmaps, restorePixmaps, addDevPixmaps;
extern Widget gLeastFormsParent; /* the parent the initialisers were given */

void GuiInitDevMgmnt(Widget parent);
void GuiInitAddDevMgmnt(Widget parent);
void GuiInitAddSimpleDevMgmnt(Widget parent);
void GuiInitLogMgmnt(Widget parent);
void GuiInitMediaMgmnt(Widget parent);
void GuiInitHistoricReports(Widget parent);

/* The openers of the screens the main window starts. */
void GuiOpenMediaMgmntScreen(Widget widget, XtPointer client, XtPointer call);
void GuiOpenLogScreen(Widget widget, XtPointer client, XtPointer call);
void GuiOpenDevMgmntScreen(Widget widget, XtPointer client, XtPointer call);

void create_SHT_schedulePixmaps(Widget parent);
void create_backupPixmaps(Widget parent);
void create_restorePixmaps(Widget parent);
void create_addDevPixmaps(Widget parent);

#ifdef __cplusplus
}
#endif

#endif
