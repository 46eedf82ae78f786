/*
 * NAME
 *      adddevlayout - the add device and add stand-alone device windows and the add device
 *                     pages
 *
 * SYNOPSIS
 *      Widget* create_AD_addDevShell(Widget parent);   30 handles; free_AD_addDevShell
 *      Widget* create_librayTab(Widget parent);   10 handles; free_librayTab
 *      Widget* create_drivesTab(Widget parent);   22 handles; free_drivesTab
 *      Widget* create_ADT_overviewTab(Widget parent);   5 handles; free_ADT_overviewTab
 *      Widget* create_ASD_addSimpleDevShell(Widget parent);   32 handles; free_ASD_addSimpleDevShell
 *      void    init_AD_addDevShell_pixmaps(Widget any);
 *      void    create_addDevPixmaps(Widget parent);
 *      void    init_ADT_overviewTab_pixmaps(Widget any);
 *      void    init_ASD_addSimpleDevShell_pixmaps(Widget any);
 *
 * DESCRIPTION
 *      The two windows are TopLevelShell popups; their shells and pulldown menus stay unmanaged and
 *      no callback is installed. The pages (library, drives, overview) leave their top form
 *      unmanaged and call no loader: their arrows show only once create_addDevPixmaps, the
 *      start-up preload, has loaded the pages' pictures. A list of a drop-down combination is
 *      managed while its scrolled window stays unmapped; the library page keeps that window in slot
 *      7, the stand-alone window keeps its list in slot 22.
 *
 *      create_addDevPixmaps(parent) makes the DialogShell "addDevPixmaps", keeps it in the global
 *      addDevPixmaps and loads the pages' pictures with it.
 */
#ifndef HV_GUI_MOTIF_ADDDEVLAYOUT_H
#define HV_GUI_MOTIF_ADDDEVLAYOUT_H

#include "layout.h"

#define AD_ADD_DEV_SHELL_WIDGET_COUNT 30
#define LIBRAY_TAB_WIDGET_COUNT 10
#define DRIVES_TAB_WIDGET_COUNT 22
#define ADT_OVERVIEW_TAB_WIDGET_COUNT 5
#define ASD_ADD_SIMPLE_DEV_SHELL_WIDGET_COUNT 32

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gAddDevShellLayout;
extern const LayoutTableT gLibrayTabLayout;
extern const LayoutTableT gDrivesTabLayout;
extern const LayoutTableT gOverviewTabLayout;
extern const LayoutTableT gAddSimpleDevShellLayout;
extern LayoutUnitT gAddDevShellUnit;
extern LayoutUnitT gOverviewTabUnit;
extern LayoutUnitT gAddSimpleDevShellUnit;

Widget* create_AD_addDevShell(Widget parent);
void free_AD_addDevShell(Widget* record);
Widget* create_librayTab(Widget parent);
void free_librayTab(Widget* record);
Widget* create_drivesTab(Widget parent);
void free_drivesTab(Widget* record);
Widget* create_ADT_overviewTab(Widget parent);
void free_ADT_overviewTab(Widget* record);
Widget* create_ASD_addSimpleDevShell(Widget parent);
void free_ASD_addSimpleDevShell(Widget* record);
void init_AD_addDevShell_pixmaps(Widget any);

extern Widget addDevPixmaps; /* the preload's holder shell */
void create_addDevPixmaps(Widget parent);
void init_ADT_overviewTab_pixmaps(Widget any);
void init_ASD_addSimpleDevShell_pixmaps(Widget any);

#ifdef __cplusplus
}
#endif

#endif
