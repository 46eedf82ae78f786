/*
 * NAME
 *      remconflayout - the remote configurator's window
 *
 * SYNOPSIS
 *      Widget* create_WS_winShell(Widget parent);   15 handles; free_WS_winShell
 *
 * DESCRIPTION
 *      A top-level shell, left unmanaged, whose form holds the logo's tool bar, a scrolled
 *      window with WS_contentForm (slot 14) as its work area (slot 13), the bottom form
 *      (slot 12) for the buttons and the status line of tip, logon name and time. The window
 *      has no pictures of its own; the screen installs every callback.
 */
#ifndef HV_GUI_MOTIF_REMCONFLAYOUT_H
#define HV_GUI_MOTIF_REMCONFLAYOUT_H

#include "layout.h"

#define WS_WIDGET_COUNT 15

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gRemoteConfigShellLayout;

Widget* create_WS_winShell(Widget parent);
void free_WS_winShell(Widget* record);

#ifdef __cplusplus
}
#endif

#endif
