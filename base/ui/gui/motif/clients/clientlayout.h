/*
 * NAME
 *      clientlayout - the client management window, its clients page and the machine details
 *                     dialog
 *
 * SYNOPSIS
 *      Widget* create_CL_clientMgmntShell(Widget parent);   32 handles; free_CL_clientMgmntShell
 *      Widget* create_CL_clientForm(Widget parent);   9 handles; free_CL_clientForm
 *      Widget* create_MD_machineDetailsShell(Widget parent);   4 handles; free_MD_machineDetailsShell
 *      void    init_CL_clientForm_pixmaps(Widget any);
 *      void    init_MD_machineDetailsShell_pixmaps(Widget any);
 *
 * DESCRIPTION
 *      Slot 22 of the window holds the server list's scrolled window (unmapped until the screen
 *      maps it), slot 23 the list. The clients page leaves its form unmanaged; the details dialog
 *      is shown by managing machineDetailsDialog (slot 1). No callback is installed.
 */
#ifndef HV_GUI_MOTIF_CLIENTLAYOUT_H
#define HV_GUI_MOTIF_CLIENTLAYOUT_H

#include "layout.h"

#define CL_CLIENT_MGMNT_SHELL_WIDGET_COUNT 32
#define CL_CLIENT_FORM_WIDGET_COUNT 9
#define MD_MACHINE_DETAILS_SHELL_WIDGET_COUNT 4

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gClientMgmntShellLayout;
extern const LayoutTableT gClientFormLayout;
extern const LayoutTableT gMachineDetailsShellLayout;
extern LayoutUnitT gClientFormUnit;
extern LayoutUnitT gMachineDetailsShellUnit;

Widget* create_CL_clientMgmntShell(Widget parent);
void free_CL_clientMgmntShell(Widget* record);
Widget* create_CL_clientForm(Widget parent);
void free_CL_clientForm(Widget* record);
Widget* create_MD_machineDetailsShell(Widget parent);
void free_MD_machineDetailsShell(Widget* record);
void init_CL_clientForm_pixmaps(Widget any);
void init_MD_machineDetailsShell_pixmaps(Widget any);

#ifdef __cplusplus
}
#endif

#endif
