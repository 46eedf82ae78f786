/*
 * NAME
 *      devmgmtlayout - the device management window and its device and media tree pages
 *
 * SYNOPSIS
 *      Widget* create_DVM_devMgmntShell(Widget parent);   35 handles; free_DVM_devMgmntShell
 *      Widget* create_deviceTab(Widget parent);   4 handles; free_deviceTab
 *      Widget* create_mediaTab(Widget parent);   4 handles; free_mediaTab
 *      void    init_mediaTab_pixmaps(Widget any);
 *
 * DESCRIPTION
 *      Slot 25 of the window holds the server list's scrolled window (unmapped until the screen
 *      maps it), slot 26 the list. The pages leave their form unmanaged. No callback is installed.
 */
#ifndef HV_GUI_MOTIF_DEVMGMTLAYOUT_H
#define HV_GUI_MOTIF_DEVMGMTLAYOUT_H

#include "layout.h"

#define DVM_DEV_MGMNT_SHELL_WIDGET_COUNT 35
#define DEVICE_TAB_WIDGET_COUNT 4
#define MEDIA_TAB_WIDGET_COUNT 4

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gDevMgmntShellLayout;
extern const LayoutTableT gDeviceTabLayout;
extern const LayoutTableT gMediaTabLayout;
extern LayoutUnitT gMediaTabUnit;

Widget* create_DVM_devMgmntShell(Widget parent);
void free_DVM_devMgmntShell(Widget* record);
Widget* create_deviceTab(Widget parent);
void free_deviceTab(Widget* record);
Widget* create_mediaTab(Widget parent);
void free_mediaTab(Widget* record);
void init_mediaTab_pixmaps(Widget any);

#ifdef __cplusplus
}
#endif

#endif
