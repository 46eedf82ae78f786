/*
 * NAME
 *      guiclients - the client management screen: a server's clients and the available
 *                   machines it knows, finding a machine, adding and removing clients, their
 *                   access check, details, properties and configuration, software installed
 *                   from a distribution file, client groups and the virtual client install
 *
 * SYNOPSIS
 *      void    GuiInitClientMgmnt(Widget parent);
 *      void    GuiOpenClientMgmntScreen(Widget widget, XtPointer client, XtPointer call);
 *      void    GuiCloseAllClientMgmntScreens(void);
 *      void    GuiClientMgmntProcessResults(GuiAsyncReturnO* reply);
 *      void    GuiClientMgmntSetup(void);
 *      void    GuiClientRequestMachines(void);
 *      void    GuiClientLogonDone(const char* user, const char* server, void* data);
 *      void    GuiClientMethodSelectedCB(PitMethodO* method, void* data);
 *      int32_t GuiClientReadDistribution(const char* path, void** out);
 *      GuiClientMgmntScreen* GuiClientMgmntScreenRecord(void);
 *
 * DESCRIPTION
 *      One screen, built hidden at start-up and shown by the main window and the status
 *      screen. Every logon (and every virtual client install reply) sets it up: the clients
 *      view comes from its default method on the server's "Core Plugin", and every clients
 *      tree update fetches the available machines (2119), which leave out the clients, so the
 *      two trees stay apart. Requests carry no screen index: there is one screen.
 *
 *      GuiClientReadDistribution reads a distribution file: its first serialised object is
 *      the distribution (DISTRIBUTION_MODULE or DISTRIBUTION_MODULE_EX); a second object, when
 *      the file holds one, becomes the cookie of the distribution's sixth (list) field, a new
 *      LIST being made when the field is empty. Results: 1 read (*out a new reference), 0 the
 *      file cannot be opened, -1 it holds no distribution.
 *
 * DIAGNOSTICS
 *      Traced under "CLIENTMGMNT". Failures are shown in the screen's boxes with their
 *      catalogue texts; a bad distribution file sends nothing.
 */
#ifndef HV_GUI_MOTIF_GUICLIENTS_H
#define HV_GUI_MOTIF_GUICLIENTS_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/tree.h"
#include "gui/guitree.h"
#include "guicoms.h"
#include "guipanel.h"
#include "guiremotecfg.h"
#include "xcontrols/xcontrols.h"

#define GUI_VIEW_CLIENTS 1000009
#define GUI_VIEW_AVAILABLE_MACHINES 1000011
#define GUI_VIEW_CLIENT_GROUPS 1000029

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GuiClientMgmntScreen {
    Widget* widgets;       /* create_CL_clientMgmntShell */
    Widget* clientWidgets; /* create_CL_clientForm */
    int32_t busy;          /* outstanding requests and dialogs of the window */
    TreeO* clientsTree;    /* view 1000009 */
    GuiTreeHolderT* clientsHolder;
    TreeO* machinesTree; /* available machines, view 1000011 */
    GuiTreeHolderT* machinesHolder;
    GuiComboT* serverCombo;
    void* methodsReply;  /* the last DBPLG_METHODS_MSG reply, one reference */
    Widget fileDialog;   /* "filesb" */
    char* installTarget; /* the client software goes to or comes from */
    char* user;          /* logged on to the selected server */
    char* server;        /* the screen was last set up for */
    GuiTabsT* tabs;
    Widget addGroupButton; /* "Add Client Group" */
    Widget groupsForm;     /* "clientGroupTabForm" */
    Widget groupTabForm;   /* "clientGroupForm" */
    GuiTreePanel* groupsPanel;
    GuiRemoteConfigT* configureScreen;
    int32_t built;
} GuiClientMgmntScreen;

void GuiInitClientMgmnt(Widget parent);
void GuiOpenClientMgmntScreen(Widget widget, XtPointer client, XtPointer call);
void GuiCloseAllClientMgmntScreens(void);
void GuiClientMgmntProcessResults(GuiAsyncReturnO* reply);
void GuiClientMgmntSetup(void);
void GuiClientRequestMachines(void);
void GuiClientLogonDone(const char* user, const char* server, void* data);
void GuiClientMethodSelectedCB(PitMethodO* method, void* data);
int32_t GuiClientReadDistribution(const char* path, void** out);
GuiClientMgmntScreen* GuiClientMgmntScreenRecord(void);

#ifdef __cplusplus
}
#endif

#endif
