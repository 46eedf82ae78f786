/*
 * NAME
 *      guiaccess - the user access control screens: a server's users as a tree, Add User and
 *                  the methods of the users view
 *
 * SYNOPSIS
 *      void    GuiInitAccessCtrlMgmnt(Widget parent);
 *      void    GuiOpenAccessCtrlScreen(Widget widget, XtPointer client, XtPointer call);
 *      int32_t GuiAccessCtrlShow(int32_t show, int32_t fill);
 *      void    GuiCloseAllUserAccessScreens(void);
 *      void    GuiRefreshAllUserAccessScreens(void);
 *      void    GuiAccessCtrlRequestMethods(TreeNodeO* node, int32_t viewType, int32_t slot, int32_t x,
 *                                          int32_t y, int32_t action);
 *      void    GuiAccessCtrlProcessResults(GuiAsyncReturnO* reply);
 *      void    GuiAccessCtrlMethodChosen(PitMethodO* method, void* data);
 *      void    GuiDoOwnAction(GuiAsyncRequestO* request, PitMethodO* method);
 *      GuiAccessScreenT* GuiAccessCtrlSlot(int32_t slot);
 *
 * DESCRIPTION
 *      Five slots, used in order and never freed: the start-up creates the first one hidden,
 *      and an opening pops up every created screen that is not shown, or creates the next
 *      one, or, with all five in use, rings the bell and says "Too many User Access screens
 *      open" over the last one's shell. Close only pops a screen down. Choosing a server
 *      logs on to it when the GUI has no logon there, then refreshes: the users tree is
 *      emptied and the Core Plugin asked for the default method of the users view (node
 *      kind 1000028). Add User (4005 to the server's "Auditor") is sensitive only while the
 *      auditor says the logged-on user holds "USER_ADMIN"; the auditor decides every request.
 *      The GUI's own action 31 on a user opens its user properties screen. Every request
 *      carries the slot as its context; GuiAccessCtrlSlot gives a slot's record (tests).
 *
 * DIAGNOSTICS
 *      Traced under "GUIUSERACCESS".
 */
#ifndef HV_GUI_MOTIF_GUIACCESS_H
#define HV_GUI_MOTIF_GUIACCESS_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/tree.h"
#include "gui/guitree.h"
#include "guicoms.h"
#include "xcontrols/xcontrols.h"

#define GUI_ACCESS_SLOTS 5
#define GUI_VIEW_USERS 1000028
#define GUI_OWN_ACTION_USER_PROPERTIES 31

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GuiAccessScreenT {
    int32_t created;
    int32_t shown;
    Widget* widgets;        /* create_AC_userAccessShell's 23 handles; 0 the shell */
    GuiComboT* combo;       /* the server combo */
    int32_t index;          /* the slot */
    Widget* users;          /* create_ACTU_usersTab's 5 handles */
    GuiTreeHolderT* holder; /* the users tree's holder */
    TreeO* tree;            /* the users tree */
    int32_t busy;           /* the window's busy count */
    GuiTabsT* tabs;         /* the one page "Users" */
    char* user;             /* the logged-on user (pool) */
    char* server;           /* the server of that logon (pool) */
} GuiAccessScreenT;

void GuiInitAccessCtrlMgmnt(Widget parent);
void GuiOpenAccessCtrlScreen(Widget widget, XtPointer client, XtPointer call);
int32_t GuiAccessCtrlShow(int32_t show, int32_t fill);
void GuiCloseAllUserAccessScreens(void);
void GuiRefreshAllUserAccessScreens(void);
void GuiAccessCtrlRequestMethods(TreeNodeO* node, int32_t viewType, int32_t slot, int32_t x, int32_t y,
                                 int32_t action);
void GuiAccessCtrlProcessResults(GuiAsyncReturnO* reply);
void GuiAccessCtrlMethodChosen(PitMethodO* method, void* data);
void GuiDoOwnAction(GuiAsyncRequestO* request, PitMethodO* method);
GuiAccessScreenT* GuiAccessCtrlSlot(int32_t slot);

/* The user properties screen's opener: the screen's index, or -1. */
int32_t GuiOpenUserPropertiesScreen(const char* server, const char* user, int32_t uid, int32_t popup);

#ifdef __cplusplus
}
#endif

#endif
