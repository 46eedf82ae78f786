/*
 * NAME
 *      guinotify - notification profiles: the panel of one profile and the global
 *                  notification screens
 *
 * SYNOPSIS
 *      GuiNotificationPanelT* GuiNotificationPanelCreate(Widget form, int32_t index, const char* server,
 *                                                       Widget* shell, int32_t* busy, int32_t userMode,
 *                                                       const char* user, ObjIntegerO* uid);
 *      void    GuiNotificationPanelSetServer(GuiNotificationPanelT* panel, const char* server);
 *      void    GuiNotificationPanelClear(GuiNotificationPanelT** panel);
 *      int32_t GuiNotificationPanelLoad(GuiNotificationPanelT* panel);
 *      int32_t GuiNotificationPanelSave(GuiNotificationPanelT* panel);
 *      void    GuiNotificationPanelReply(GuiAsyncReturnO* reply);
 *      void    GuiInitGlobalNotifications(Widget parent);
 *      void    GuiOpenGlobalNotificationScreen(Widget widget, XtPointer client, XtPointer call);
 *      void    GuiCloseAllNotificationScreens(void);
 *      GuiGlobalNotifScreenT* GuiGlobalNotificationScreen(int32_t number);
 *
 * DESCRIPTION
 *      A panel shows one profile of a server's auditor as the method tree of view 1000031: a
 *      user's (4054/4056) or the global one (4058/4060). Replies find their panel by its index
 *      in the panel list, so a reply after the panel was cleared finds nothing. A user's saved
 *      profile is only traced, or reported to the owner's save callback; a saved global one
 *      says "Successfully saved global notifications". Every refusal shows the auditor's text.
 *
 *      Four global notification screens at most, each a basic screen holding one panel of the
 *      selected server's global profile: closing clears the panel, the next opening shows the
 *      screen again with a new one, and a fifth opening says "Too many Global Notifications
 *      screens open".
 *
 * DIAGNOSTICS
 *      Traced under "NOTIFPANEL" and "GLOBNOT".
 */
#ifndef HV_GUI_MOTIF_GUINOTIFY_H
#define HV_GUI_MOTIF_GUINOTIFY_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/objwrappers.h"
#include "guibasic.h"
#include "guicoms.h"
#include "guipanel.h"
#include "xcontrols/xcontrols.h"

#define GUI_VIEW_NOTIFICATIONS 1000031
#define GUI_GLOBAL_NOTIF_SCREENS 4

#ifdef __cplusplus
extern "C" {
#endif

/* The owner's word on a saved profile: 1 when the auditor took it. */
typedef void (*GuiNotificationSavedT)(int32_t index, int32_t saved);

typedef struct GuiNotificationPanelT {
    GuiTreePanel* panel;
    int32_t userMode; /* 1 a user's profile, 0 the global one */
    char* user;       /* pool copies */
    ObjIntegerO* uid; /* a reference, null for the global profile */
    char* server;
    int32_t index; /* in the panel list */
    Widget* shell; /* the owner's shell variable */
    int32_t* busy; /* the owner's busy count */
    int32_t owner; /* the owner's index, handed to saved */
    GuiNotificationSavedT saved;
    int32_t serial; /* this panel among all made, in its requests beside the index */
    int32_t loaded; /* the profile arrived from the auditor */
} GuiNotificationPanelT;

typedef struct GuiGlobalNotifScreenT {
    GuiBasicScreenT* screen;
    GuiNotificationPanelT* panel;
    GuiTabsT* tabs;
    int32_t number;
} GuiGlobalNotifScreenT;

GuiNotificationPanelT* GuiNotificationPanelCreate(Widget form, int32_t index, const char* server,
                                                  Widget* shell, int32_t* busy, int32_t userMode,
                                                  const char* user, ObjIntegerO* uid);
void GuiNotificationPanelSetServer(GuiNotificationPanelT* panel, const char* server);
void GuiNotificationPanelClear(GuiNotificationPanelT** panel);
int32_t GuiNotificationPanelLoad(GuiNotificationPanelT* panel);
int32_t GuiNotificationPanelSave(GuiNotificationPanelT* panel);
void GuiNotificationPanelReply(GuiAsyncReturnO* reply);
void GuiInitGlobalNotifications(Widget parent);
void GuiOpenGlobalNotificationScreen(Widget widget, XtPointer client, XtPointer call);
void GuiCloseAllNotificationScreens(void);
GuiGlobalNotifScreenT* GuiGlobalNotificationScreen(int32_t number);

#ifdef __cplusplus
}
#endif

#endif
