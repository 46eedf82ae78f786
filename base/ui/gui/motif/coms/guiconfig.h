/*
 * NAME
 *      guiconfig - configure dialogs: screens a GUI screen asks the user to fill in with OK
 *                  and Cancel
 *
 * SYNOPSIS
 *      void GuiDisplayConfigScreen(Widget parent, PlgScreenO* definition, int32_t* busy);
 *      void GuiConfigScreenOkCB(Widget w, XtPointer client, XtPointer call);
 *      void GuiConfigScreenCancelCB(Widget w, XtPointer client, XtPointer call);
 *
 * DESCRIPTION
 *      The definition is a stanza screen (its user data the stanza list). The dialog busies
 *      its parent while it is open. OK writes the items' values back into the stanza list,
 *      where the screen that opened the dialog reads them; an entry whose confirmation does
 *      not match leaves every stanza as it was. Cancel and the window manager's close write
 *      nothing. Either way the parent is unbusied and the dialog goes.
 *
 * DIAGNOSTICS
 *      Traces under "GUIUTIL".
 */
#ifndef HV_GUI_MOTIF_GUICONFIG_H
#define HV_GUI_MOTIF_GUICONFIG_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "plugin/plgscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

/* GUI_CONFIG_SCREEN "p;i;p;p;o;" */
typedef struct GuiConfigScreenO {
    Widget parent;          /* p: the window that asked */
    int32_t spare;          /* i: 0 */
    Widget shell;           /* p: the dialog shell */
    int32_t* busy;          /* p: the parent's busy word */
    PlgScreenO* definition; /* o: the screen, a reference */
} GuiConfigScreenO;

void GuiDisplayConfigScreen(Widget parent, PlgScreenO* definition, int32_t* busy);
void GuiConfigScreenOkCB(Widget w, XtPointer client, XtPointer call);
void GuiConfigScreenCancelCB(Widget w, XtPointer client, XtPointer call);

#ifdef __cplusplus
}
#endif

#endif
