/*
 * NAME
 *      guiactions - method requests, the methods menu, and plug-in actions on the selected
 *                   items of a tree or list
 *
 * SYNOPSIS
 *      int32_t GuiBuildMethodRequest(GuiAsyncRequestO** out, ListO* nodes, int32_t type, int32_t index,
 *                                    int32_t x, int32_t y, int32_t isDefault, const char* server,
 *                                    GuiAsyncCallbackT callback);
 *      int32_t GuiBuildDefaultMethodRequest(GuiAsyncRequestO** out, int32_t type, GuiAsyncCallbackT callback,
 *                                           const char* server, void* context);
 *      Widget  GuiPopupMethodsMenu(GuiAsyncReturnO* reply, Widget parent, GuiMethodRoutineT chosen);
 *      Widget  GuiAddOpenCloseMethods(GuiAsyncReturnO* reply, Widget parent, GuiMethodRoutineT chosen);
 *      int32_t GuiDoPluginMethod(GuiAsyncRequestO* methods, PitMethodO* method, const char* server,
 *                                GuiAsyncCallbackT callback, void* first, void* second, Widget parent,
 *                                int32_t* busy, TreeO* selection);
 *      void    GuiSendPluginAction(Widget widget, XtPointer context, XtPointer call);
 *      int32_t GuiBuildPluginAction(GuiAsyncRequestO** out, SendActionContextO* context);
 *      int32_t GuiForcePitUpdate(const char* server, const char* machine, GuiAsyncCallbackT callback,
 *                                void* context);
 *      void    GuiShowMethodsHelpCB(Widget widget, XtPointer methods, XtPointer call);
 *      void    GuiShowPluginHelpCB(Widget widget, XtPointer name, XtPointer call);
 *      char*   GuiPluginHelpPage(const char* name);
 *
 * DESCRIPTION
 *      A methods request (1901, or 1900 for the default method) goes to the "Core Plugin" of
 *      the server, interface 1, on the machine of the first selected node; its context is a
 *      GUI_POPUP_CLIENT_DATA {screen index, x, y} and its second object the first selected
 *      tree node. The builders only build; the caller sends with GuiGetInfo.
 *
 *      The methods menu shows the methods reply's LIST of PIT_METHOD at the request's pointer
 *      position, each item's userData its PIT_METHOD; the reply is referenced while the menu
 *      is up. GuiAddOpenCloseMethods puts "Open" (a closed node) or "Close" (an open one),
 *      method 30 for the GUI itself, first when the request's node has children.
 *
 *      A chosen method whose confirmation flag is set is sent only after OK of the question
 *      "Are you sure you wish to perform the method "<name in lower case>" on the selected
 *      item(s)?"; Cancel sends nothing. One selected node makes a PLUGIN_DO_ACTION (1701),
 *      any other count a PLUGIN_DO_ACTION_EXT (1728); either carries the selection tree in a
 *      GUI_SELECTION_TREE_EXTENSION (for one node, in the extension list that is the cookie
 *      of the node's path list). The action goes to the method's process address on the
 *      server, its context an OBJ_INTEGER of the screen index, and busies the parent window
 *      while it runs.
 *
 *      Help pages: the methods page from GetMethodsHelpPage; a plug-in's page is
 *      "plugins/<name>", and only for a name that is one component: not empty, no "/", not
 *      "." or "..". GuiPluginHelpPage gives that name in a new pool string, or null.
 *
 * DIAGNOSTICS
 *      Traced under "GUIUTIL".
 */
#ifndef HV_GUI_MOTIF_GUIACTIONS_H
#define HV_GUI_MOTIF_GUIACTIONS_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "core/tree.h"
#include "gui/guitree.h"
#include "guicoms.h"
#include "xcontrols/xcontrols.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GUI_OPEN_CLOSE_METHOD 30

/* DBPLG_GET_METHODS and DBPLG_GET_DEFAULT_METHOD "i;o;" */
typedef struct DbplgGetMethodsO {
    int32_t type; /* i: the caller's type code */
    ListO* nodes; /* o: LIST of GUI_SELECTED_NODE_INFO */
} DbplgGetMethodsO;

/* GUI_POPUP_CLIENT_DATA "i;i;i;" */
typedef struct GuiPopupClientDataO {
    int32_t index; /* i: the requesting screen's or panel's index */
    int32_t x;     /* i: the pointer on the root window */
    int32_t y;     /* i */
} GuiPopupClientDataO;

/* SEND_ACTION_CONTEXT "o;o;s;p;o;o;p;p;o;" */
typedef struct SendActionContextO {
    GuiAsyncRequestO* request;  /* o: the methods request that made the menu */
    PitMethodO* method;         /* o: the chosen method */
    char* server;               /* s */
    GuiAsyncCallbackT callback; /* p: the action's reply callback */
    void* first;                /* o: passed to the plug-in, or null */
    void* second;               /* o: passed to the plug-in, or null */
    Widget parent;              /* p: for boxes and busying */
    int32_t* busy;              /* p: the parent's busy counter */
    TreeO* selection;           /* o: the selection tree, or null */
} SendActionContextO;

int32_t GuiBuildMethodRequest(GuiAsyncRequestO** out, ListO* nodes, int32_t type, int32_t index, int32_t x,
                              int32_t y, int32_t isDefault, const char* server, GuiAsyncCallbackT callback);
int32_t GuiBuildDefaultMethodRequest(GuiAsyncRequestO** out, int32_t type, GuiAsyncCallbackT callback,
                                     const char* server, void* context);
Widget GuiPopupMethodsMenu(GuiAsyncReturnO* reply, Widget parent, GuiMethodRoutineT chosen);
Widget GuiAddOpenCloseMethods(GuiAsyncReturnO* reply, Widget parent, GuiMethodRoutineT chosen);
int32_t GuiDoPluginMethod(GuiAsyncRequestO* methods, PitMethodO* method, const char* server,
                          GuiAsyncCallbackT callback, void* first, void* second, Widget parent, int32_t* busy,
                          TreeO* selection);
void GuiSendPluginAction(Widget widget, XtPointer context, XtPointer call);
int32_t GuiBuildPluginAction(GuiAsyncRequestO** out, SendActionContextO* context);
int32_t GuiForcePitUpdate(const char* server, const char* machine, GuiAsyncCallbackT callback, void* context);
void GuiShowMethodsHelpCB(Widget widget, XtPointer methods, XtPointer call);
void GuiShowPluginHelpCB(Widget widget, XtPointer name, XtPointer call);
char* GuiPluginHelpPage(const char* name);

#ifdef __cplusplus
}
#endif

#endif
