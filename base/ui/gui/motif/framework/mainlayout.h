/*
 * NAME
 *      mainlayout - the administration GUI's main window layout
 *
 * SYNOPSIS
 *      extern Widget gMainWindowWidgets[66];
 *      void create_MN_mainShell(Display* display, char* appName, int argc, char** argv);
 *      void init_MN_mainShell_pixmaps(Widget any);
 *      extern const LayoutTableT gMainShellLayout;
 *
 * DESCRIPTION
 *      create_MN_mainShell makes the application shell (class "halvoren", the application
 *      name as its resource name) with its menu bar, toolbar, launch panel and status bar,
 *      and stores the 66 kept handles into gMainWindowWidgets in entry order (0 the shell,
 *      1 `form`, ... 65 `MN_timeDate`). Everything is managed but the shell and the five
 *      pulldown menus; nothing is realised and no callback is installed.
 *
 *      init_MN_mainShell_pixmaps makes the window's 25 pictures on its first call only.
 */
#ifndef HV_GUI_MOTIF_MAINLAYOUT_H
#define HV_GUI_MOTIF_MAINLAYOUT_H

#include "layout.h"

#define MN_WIDGET_COUNT 66

#ifdef __cplusplus
extern "C" {
#endif

extern Widget gMainWindowWidgets[MN_WIDGET_COUNT];
extern const LayoutTableT gMainShellLayout;
extern LayoutUnitT gMainShellUnit;

void create_MN_mainShell(Display* display, char* appName, int argc, char** argv);
void init_MN_mainShell_pixmaps(Widget any);

#ifdef __cplusplus
}
#endif

#endif
