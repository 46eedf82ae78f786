/*
 * NAME
 *      policylayout - the policy editor window and the policy events dialog
 *
 * SYNOPSIS
 *      Widget* create_PLE_polEditScreen(Widget parent);   89 handles; free_PLE_polEditScreen
 *      Widget* create_PEVT_polEventsShell(Widget parent);   20 handles; free_PEVT_polEventsShell
 *      void    init_PLE_polEditScreen_pixmaps(Widget any);
 *      void    init_PEVT_polEventsShell_pixmaps(Widget any);
 *
 * DESCRIPTION
 *      The editor's six combo lists are managed while their scrolled windows stay unmapped; slots
 *      26 and 32 hold two of those windows. The events dialog is 500 by 155 and fixed; it is
 *      shown by managing polEventsForm (slot 1). No callback is installed.
 */
#ifndef HV_GUI_MOTIF_POLICYLAYOUT_H
#define HV_GUI_MOTIF_POLICYLAYOUT_H

#include "layout.h"

#define PLE_POL_EDIT_SCREEN_WIDGET_COUNT 89
#define PEVT_POL_EVENTS_SHELL_WIDGET_COUNT 20

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gPolEditScreenLayout;
extern const LayoutTableT gPolEventsShellLayout;
extern LayoutUnitT gPolEditScreenUnit;
extern LayoutUnitT gPolEventsShellUnit;

Widget* create_PLE_polEditScreen(Widget parent);
void free_PLE_polEditScreen(Widget* record);
Widget* create_PEVT_polEventsShell(Widget parent);
void free_PEVT_polEventsShell(Widget* record);
void init_PLE_polEditScreen_pixmaps(Widget any);
void init_PEVT_polEventsShell_pixmaps(Widget any);

#ifdef __cplusplus
}
#endif

#endif
