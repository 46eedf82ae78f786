/*
 * NAME
 *      userpropslayout - the user properties window and its four pages
 *
 * SYNOPSIS
 *      Widget* create_UP_userPropsShell(Widget parent);        2 handles; free_UP_userPropsShell
 *      Widget* create_UP_mainPropsForm(Widget parent);         27 handles; free_UP_mainPropsForm
 *      Widget* create_UPTU_userDetailsForm(Widget page);       37 handles; free_UPTU_userDetailsForm
 *      Widget* create_UPTG_groupMembershipFormX(Widget page);  26 handles; free_UPTG_groupMembershipFormX
 *      Widget* create_UPTP_privilegesForm(Widget page);        37 handles; free_UPTP_privilegesForm
 *      Widget* create_UPTN_notifProfileForm(Widget page);      1 handle;   free_UPTN_notifProfileForm
 *
 * DESCRIPTION
 *      The shell stays unmanaged; its slot 1 holds the main form's record, the form itself
 *      managed. Each page returns its top form unmanaged and everything under it managed. A
 *      scrolled list's slot is preceded by the slot of the scrolled window its creator made.
 *      free_UP_userPropsShell frees the main form's record and then its own; every free_
 *      companion does nothing for a null record. No function installs a callback.
 */
#ifndef HV_GUI_MOTIF_USERPROPSLAYOUT_H
#define HV_GUI_MOTIF_USERPROPSLAYOUT_H

#include "layout.h"

#define UP_WIDGET_COUNT 2
#define UP_MAIN_WIDGET_COUNT 27
#define UPTU_WIDGET_COUNT 37
#define UPTG_WIDGET_COUNT 26
#define UPTP_WIDGET_COUNT 37
#define UPTN_WIDGET_COUNT 1

#ifdef __cplusplus
extern "C" {
#endif

extern LayoutUnitT gUserPropsShellUnit;
extern const LayoutTableT gUserPropsShellLayout, gMainPropsFormLayout, gUserDetailsFormLayout,
    gGroupMembershipFormLayout, gPrivilegesFormLayout, gNotifProfileFormLayout;

void init_UP_userPropsShell_pixmaps(Widget any);
Widget* create_UP_userPropsShell(Widget parent);
void free_UP_userPropsShell(Widget* record);
Widget* create_UP_mainPropsForm(Widget parent);
void free_UP_mainPropsForm(Widget* record);
Widget* create_UPTU_userDetailsForm(Widget page);
void free_UPTU_userDetailsForm(Widget* record);
Widget* create_UPTG_groupMembershipFormX(Widget page);
void free_UPTG_groupMembershipFormX(Widget* record);
Widget* create_UPTP_privilegesForm(Widget page);
void free_UPTP_privilegesForm(Widget* record);
Widget* create_UPTN_notifProfileForm(Widget page);
void free_UPTN_notifProfileForm(Widget* record);

#ifdef __cplusplus
}
#endif

#endif
