/*
 * NAME
 *      accesslayout - the user access control window, its Users page and the user level
 *                     dialog
 *
 * SYNOPSIS
 *      Widget* create_AC_userAccessShell(Widget parent);   23 handles; free_AC_userAccessShell
 *      Widget* create_ACTU_usersTab(Widget page);          5 handles; free_ACTU_usersTab
 *      void    create_UL_userLevelShell(Widget parent);    the eight UL_ globals below
 *
 * DESCRIPTION
 *      The access control window's shell stays unmanaged and the scrolled window of its
 *      server list (slot 13; slot 14 the list comboInput) unmapped until the combo drops it
 *      down. The user level dialog keeps its widgets in globals, each call overwriting
 *      them; its form userLevelDialog stays unmanaged (shown by managing it) and its four
 *      toggles sit in one radio box.
 */
#ifndef HV_GUI_MOTIF_ACCESSLAYOUT_H
#define HV_GUI_MOTIF_ACCESSLAYOUT_H

#include "layout.h"

#define AC_WIDGET_COUNT 23
#define ACTU_WIDGET_COUNT 5

#ifdef __cplusplus
extern "C" {
#endif

extern Widget UL_userLevelShell, userLevelDialog, UL_userRad, UL_operatorRad, UL_administratorRad,
    UL_engineerRad, UL_userLevelOkBut, UL_userLevelCancelBut;
extern const LayoutTableT gUserAccessShellLayout, gUsersTabLayout, gUserLevelShellLayout;

Widget* create_AC_userAccessShell(Widget parent);
void free_AC_userAccessShell(Widget* record);
void init_AC_userAccessShell_pixmaps(Widget any);
Widget* create_ACTU_usersTab(Widget page);
void free_ACTU_usersTab(Widget* record);
void create_UL_userLevelShell(Widget parent);
void init_UL_userLevelShell_pixmaps(Widget any);

#ifdef __cplusplus
}
#endif

#endif
