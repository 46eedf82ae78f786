/*
 * NAME
 *      guipolicy - the policy management screens: up to four, each a server's policy tree in
 *                  one of three views beside the list of policy jobs its selection narrows,
 *                  kept current by a cheap cookie check, and the tree's own actions
 *
 * SYNOPSIS
 *      void    GuiInitPolicyMgmnt(Widget top);
 *      void    GuiOpenPolicyMgmntScreen(Widget widget, XtPointer client, XtPointer call);
 *      void    GuiCloseAllPolicyMgmntScreens(void);
 *      void    GuiPolicyManProcessResults(GuiAsyncReturnO* reply);
 *      void    guipolicy::GuiDoOwnAction(GuiAsyncRequestO* request, PitMethodO* method, void* index);
 *      void    GuiPolicyManOwnActionResults(GuiAsyncReturnO* reply);
 *      GuiPolicyMgmntScreen* GuiPolicyMgmntScreenAt(int32_t index);
 *      int32_t GuiPolicySend(GuiPolicyMgmntScreen* s, GuiAsyncCallbackT callback, const char* service,
 *                            int32_t type, void* body, int32_t busy);
 *
 * DESCRIPTION
 *      A screen is named by its index in the list of policy screens (capacity 4): it is the
 *      client data of every callback and, as an OBJ_INTEGER, the context of every request.
 *      The refresh cycle is one chain a screen: a time-out sends the cookie check (1473);
 *      a cookie no longer current leads to the tree check (1464) of the displayed tree; each
 *      reply arms the next time-out, replacing a pending one. Before the first tree is shown
 *      no tree check is sent. Selecting a node sends the policy filter (1456) and drops the
 *      cookie; the filter is deleted (1442) on a view change, a server change and closing,
 *      and a screen closed with a filter stays in the list until the deletion is answered.
 *
 *      GuiDoOwnAction is the action handler of both panels: the method's number picks the
 *      action, on the first selected node. GuiPolicySend sends a request of the screen to a
 *      service on its server, busying the basic screen when busy is set.
 *
 * DIAGNOSTICS
 *      Traced under "POLICYMGMT". Replies for a screen that no longer exists are traced and
 *      dropped.
 */
#ifndef HV_GUI_MOTIF_GUIPOLICY_H
#define HV_GUI_MOTIF_GUIPOLICY_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "core/objwrappers.h"
#include "guibasic.h"
#include "guicoms.h"
#include "guilistswitch.h"
#include "guipanel.h"
#include "scheduler/schedfilters.h"
#include "xcontrols/xcontrols.h"

#define GUI_POLICY_SCREENS 4
#define GUI_POLICY_VIEW_POLICIES 1000036
#define GUI_POLICY_VIEW_CLIENTS 1000037
#define GUI_POLICY_VIEW_DOMAIN 1000038
#define GUI_POLICY_JOB_VIEW 1000051

/* Node kinds of the scheduler's policy tree the screen relies on. */
#define GUI_POLNODE_JOB 1007004
#define GUI_POLNODE_FOLDER 1007007
#define GUI_POLNODE_POLICY 1007008
#define GUI_POLNODE_CLIENT 1007014
#define GUI_POLNODE_POLICY_JOB 1007015
#define GUI_POLNODE_DOMAIN 1007016
#define GUI_POLNODE_GROUP 1007017

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GuiPolicyEditor GuiPolicyEditor;

/* One policy management screen. */
typedef struct GuiPolicyMgmntScreen {
    GuiPolicyEditor* editor;     /* made with the screen */
    int32_t index;               /* in the list of policy screens */
    GuiBasicScreenT* basic;      /* the frame */
    GuiTreePanel* tree;          /* the policy tree */
    int32_t viewKind;            /* GUI_POLICY_VIEW_* */
    GuiTreePanel* jobView;       /* the policy job view, a list */
    int32_t jobViewKind;         /* GUI_POLICY_JOB_VIEW */
    GuiComboT* viewCombo;        /* "By Policy", "By Client", "By Domain" */
    char* viewNames[3];          /* pool copies in the combo's order */
    int32_t editorShown;         /* the editor is up */
    SchedFilterContextO* filter; /* the scheduler's context of the tree selection, or null */
    ListO* policyList;           /* the last policy list, for Save As */
    int32_t closing;             /* closing has begun */
    char* chooserClient;         /* the client policies chooser's client */
    ListO* selectedPolicies;     /* the chooser's lists */
    ListO* unselectedPolicies;
    ListO* pendingUpdates; /* SCHED_POLICY still to send in an apply-clients run */
    Widget chooserShell;   /* the client policies chooser while it is up */
    GuiListSwitch* chooserSwitch;
    char* server;              /* the server the screen talks to */
    XtIntervalId refreshTimer; /* 0: none pending */
    int32_t treeInterval;      /* ms */
    int32_t refreshEnabled;
    ObjIntegerO* cookie; /* the last refresh cookie, or null */
    void* pluginType;    /* SET_SEARCH_DETAILS_EXTENSION of the chosen selection set */
    int32_t setManagerOpen;
    int32_t setManagerSlot; /* -1: none */
    char* saveAsName;
    int32_t severalPolicies; /* an apply-clients run over more than one policy */
    int32_t allSucceeded;
    int32_t editRequested;   /* the Edit Policy list request is out */
    int32_t jobViewInterval; /* ms */
    Widget viewItems[3];     /* View menu items: domain, policy, client */
    const char* allText;     /* "All", the plug-in filter's first entry */
} GuiPolicyMgmntScreen;

void GuiInitPolicyMgmnt(Widget top);
void GuiOpenPolicyMgmntScreen(Widget widget, XtPointer client, XtPointer call);
void GuiCloseAllPolicyMgmntScreens(void);
void GuiPolicyManProcessResults(GuiAsyncReturnO* reply);
void GuiPolicyManOwnActionResults(GuiAsyncReturnO* reply);
GuiPolicyMgmntScreen* GuiPolicyMgmntScreenAt(int32_t index);
int32_t GuiPolicySend(GuiPolicyMgmntScreen* s, GuiAsyncCallbackT callback, const char* service, int32_t type,
                      void* body, int32_t busy);
/* The top-level widget given at start-up: parent of unparented boxes, display of the bell. */
Widget GuiPolicyTopWidget(void);

#ifdef __cplusplus
}

/* The access control screens already export a C GuiDoOwnAction of their own; the policy
   screens' action handler keeps its name in a namespace of its own. */
namespace guipolicy {
void GuiDoOwnAction(GuiAsyncRequestO* request, PitMethodO* method, void* index);
}
#endif

#endif
