/*
 * NAME
 *      domainlayout - the domain management window
 *
 * SYNOPSIS
 *      Widget* create_SR_serverMgmntShell(Widget parent);   29 handles; free_SR_serverMgmntShell
 *      void    init_SR_serverMgmntShell_pixmaps(Widget any);
 *
 * DESCRIPTION
 *      The drawing areas are in slots 14 and 17, each followed by its horizontal and vertical
 *      scroll bar; the find field and button in slots 20 and 21. The New tool button is managed
 *      but unmapped. No callback is installed.
 */
#ifndef HV_GUI_MOTIF_DOMAINLAYOUT_H
#define HV_GUI_MOTIF_DOMAINLAYOUT_H

#include "layout.h"

#define SR_SERVER_MGMNT_SHELL_WIDGET_COUNT 29

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gServerMgmntShellLayout;
extern LayoutUnitT gServerMgmntShellUnit;

Widget* create_SR_serverMgmntShell(Widget parent);
void free_SR_serverMgmntShell(Widget* record);
void init_SR_serverMgmntShell_pixmaps(Widget any);

#ifdef __cplusplus
}
#endif

#endif
