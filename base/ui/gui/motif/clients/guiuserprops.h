/*
 * NAME
 *      guiuserprops - the user properties screens: a user's details, group memberships,
 *                     privileges and quotas loaded from the server's auditor and saved to it
 *
 * SYNOPSIS
 *      void    GuiInitUserPropertiesMgmnt(Widget parent);
 *      int32_t GuiOpenUserPropertiesScreen(const char* server, const char* user, int32_t uid, int32_t popup);
 *      void    GuiCloseAllUserPropertiesScreens(void);
 *      void    GuiUserPropertiesProcessResults(GuiAsyncReturnO* reply);
 *      GuiUserPropsScreenT* GuiUserPropertiesScreen(int32_t index);
 *
 * DESCRIPTION
 *      Five screens at most, kept for reuse once closed; a sixth opening while five are shown
 *      rings the bell and says "Too many User Properties screens open". Each opening loads
 *      three chains from the "Auditor": the details (4009); the client groups, media groups
 *      and then the user's memberships (4019, 4021, 4013); the privileges and then the
 *      user's (4023, 4025). Every request carries the screen's index and the load it belongs
 *      to, so that a reply to an earlier user's load is dropped.
 *
 *      Closing empties every field and list, clears the notification panel and lets go of the
 *      loaded objects. Save sends, in order, the details (4011), memberships (4015), privileges
 *      (4027) and the notification profile (4056), each only when that tab loaded for the user
 *      shown: the first tab that did not load stops
 *      the save with "Failed to save user". "Saved User" shows once every save sent was
 *      answered with success; a refusal shows its own dialog instead.
 *
 *      Privilege presets are loaded into or saved from a tab whose privileges loaded; a
 *      loaded preset replaces the granted privileges and keeps the flags and quotas.
 *
 *      GuiUserPropertiesScreen gives the record of a screen (tests).
 *
 * DIAGNOSTICS
 *      Traced under "GUIUSERPROPERTIES".
 */
#ifndef HV_GUI_MOTIF_GUIUSERPROPS_H
#define HV_GUI_MOTIF_GUIUSERPROPS_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "guicoms.h"
#include "guinotify.h"
#include "guixlist.h"
#include "xcontrols/xcontrols.h"

#define GUI_USER_PROPS_SCREENS 5

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GuiUserPropsScreenT {
    int32_t shown;
    Widget* widgets; /* create_UP_userPropsShell's record; its slot 1 the main form's */
    Widget shell;
    int32_t index;   /* in the holder; every request's context */
    Widget* details; /* the four pages' records */
    Widget* groups;
    Widget* privs;
    Widget* notify;
    int32_t busy;
    GuiTabsT* tabs;
    char* server; /* pool copies */
    char* user;
    int32_t uid;
    ListO* clientGroups;    /* the server's, AUD_CLIENTGROUP_MEMBERSHIP */
    ListO* mediaGroups;     /* the server's, OBJ_STRING */
    void* memberships;      /* AUD_USER_MEMBERSHIPS */
    GuiXList* clientMember; /* over clientGrpMemberList and the three others */
    GuiXList* clientOther;
    GuiXList* mediaMember;
    GuiXList* mediaOther;
    ListO* denied;        /* the privileges not granted, AUD_PRIVILEGE_SPEC */
    ListO* allPrivileges; /* the server's, a deep copy */
    void* privileges;     /* AUD_USER_PRIVILEGES */
    GuiXList* grantedList;
    GuiXList* deniedList;
    GuiNumInputT* mediaQuota;
    GuiNumInputT* jobQuota;
    GuiNotificationPanelT* notifPanel; /* the user's notification profile */
    int32_t load;                      /* the load the screen shows; replies of others are dropped */
    int32_t detailsLoaded;             /* the tabs' chains succeeded for this load */
    int32_t membershipsLoaded;
    int32_t privilegesLoaded;
    int32_t presetMode;  /* the presets' dialog: 1 save, 0 load */
    int32_t savesOut;    /* saves sent and not yet answered */
    int32_t saveRefused; /* one of them was refused */
} GuiUserPropsScreenT;

void GuiInitUserPropertiesMgmnt(Widget parent);
int32_t GuiOpenUserPropertiesScreen(const char* server, const char* user, int32_t uid, int32_t popup);
void GuiCloseAllUserPropertiesScreens(void);
void GuiUserPropertiesProcessResults(GuiAsyncReturnO* reply);
GuiUserPropsScreenT* GuiUserPropertiesScreen(int32_t index);

#ifdef __cplusplus
}
#endif

#endif
