/*
 * NAME
 *      logonlayout - the loading screen, logon dialog and password prompt layouts
 *
 * SYNOPSIS
 *      extern Widget gLoadingShell, gLoadingMessage;
 *      void    create_LD_loadingShell(Display* display, char* appName, int argc, char** argv);
 *      Widget* create_LGN_logonShell(Widget parent);      16 handles
 *      void    free_LGN_logonShell(Widget* record);
 *      Widget* create_PW_passwordShell(Widget parent);    7 handles
 *      void    free_PW_passwordShell(Widget* record);
 *      void    init_LD_loadingShell_pixmaps(Widget any);
 *      void    init_LGN_logonShell_pixmaps(Widget any);
 *      void    init_PW_passwordShell_pixmaps(Widget any);
 *
 * DESCRIPTION
 *      The loading screen is an application shell of class "halvoren", 200 x 70 and no
 *      smaller, that does not follow its children (allowShellResize False); it is left
 *      unrealised. The logon dialog is a popup top-level shell left for the logon logic to
 *      pop up; the password prompt a dialog shell whose form (slot 1) the caller manages to
 *      show it. None installs a callback. The free companions release the record only.
 */
#ifndef HV_GUI_MOTIF_LOGONLAYOUT_H
#define HV_GUI_MOTIF_LOGONLAYOUT_H

#include "layout.h"

#define LGN_WIDGET_COUNT 16
#define PW_WIDGET_COUNT 7

#ifdef __cplusplus
extern "C" {
#endif

extern Widget gLoadingShell;
extern Widget gLoadingMessage;
extern const LayoutTableT gLoadingShellLayout;
extern const LayoutTableT gLogonShellLayout;
extern const LayoutTableT gPasswordShellLayout;
extern LayoutUnitT gLoadingShellUnit;
extern LayoutUnitT gLogonShellUnit;
extern LayoutUnitT gPasswordShellUnit;

void create_LD_loadingShell(Display* display, char* appName, int argc, char** argv);
Widget* create_LGN_logonShell(Widget parent);
void free_LGN_logonShell(Widget* record);
Widget* create_PW_passwordShell(Widget parent);
void free_PW_passwordShell(Widget* record);
void init_LD_loadingShell_pixmaps(Widget any);
void init_LGN_logonShell_pixmaps(Widget any);
void init_PW_passwordShell_pixmaps(Widget any);

#ifdef __cplusplus
}
#endif

#endif
