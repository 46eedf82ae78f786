/*
 * NAME
 *      guistatus - the status screens: a server's devices, clients, jobs and operator messages
 *                  at a glance, refreshed on timers, and a launcher of the other screens
 *
 * SYNOPSIS
 *      void GuiInitStatusMgmnt(Widget parent);
 *      void GuiOpenStatusScreen(Widget widget, XtPointer show, XtPointer call);
 *      void GuiCloseAllStatusScreens(void);
 *      void GuiCloseStatusScreen(int32_t index);
 *      void GuiStatusProcessResults(GuiAsyncReturnO* reply);
 *      void GuiStatusLogonDone(const char* user, const char* server, void* index);
 *      void GuiStatusSetupForServer(int32_t index);
 *      void GuiStatusMethodSelectedCB(PitMethodO* method, void* reply);
 *      GuiStatusScreen* GuiStatusScreenAt(int32_t index);
 *
 * DESCRIPTION
 *      A fixed table of five records; a record is built once and kept, a closed screen is
 *      popped down and reused by the next open; a sixth open rings the bell and warns "Too
 *      many Status Management screens open". Every request carries GuiStatusProcessResults
 *      and an OBJ_INTEGER of the record's index.
 *
 *      The device (1000019), client (1000018) and job status (1000006) views come from their
 *      default methods on the server's "Core Plugin"; each reply of a view arms that view's
 *      one time-out while the screen is shown, so at most one refresh per view is out. The
 *      device and client trees take no update while a node's methods menu is pending, nor one
 *      for a server other than the selected one. Operator messages follow the server's major
 *      version: above 6 the messages panel (view 1000040) on its own timer at gui.cfg [Config]
 *      "Operator Messages Refresh Rate In Milliseconds"; otherwise the live operator entries
 *      of the server's "Logging Daemon" in the log form.
 *
 * DIAGNOSTICS
 *      Traced under "STATUSMGMNT". Replies for a closed screen are dropped.
 */
#ifndef HV_GUI_MOTIF_GUISTATUS_H
#define HV_GUI_MOTIF_GUISTATUS_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/tree.h"
#include "gui/guitree.h"
#include "guicoms.h"
#include "guipanel.h"
#include "xcontrols/xcontrols.h"

#define GUI_STATUS_SCREENS 5
#define GUI_VIEW_JOB_STATUS 1000006
#define GUI_VIEW_CLIENT_STATUS 1000018
#define GUI_VIEW_DEVICE_STATUS 1000019
#define GUI_VIEW_OPERATOR_MESSAGES 1000040

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GuiStatusScreen {
    int32_t built;
    int32_t shown;
    Widget* widgets; /* create_ST_statusShell */
    int32_t busy;
    GuiComboT* serverCombo;
    GuiTreeHolderT* deviceHolder;
    TreeO* deviceTree;
    void* deviceContext; /* the node of the last device tree reply, one reference */
    GuiTreeHolderT* clientHolder;
    TreeO* clientTree;
    void* clientContext;
    GuiWizzyT* jobList; /* made on the first job tree reply */
    TreeO* jobTree;     /* one reference */
    void* jobContext;
    void* logList;                                                /* the log list of operator entries */
    GuiAsyncRequestO *deviceRequest, *clientRequest, *jobRequest; /* default-method requests, kept */
    XtIntervalId deviceTimer, clientTimer, jobTimer;
    int32_t menuPending;
    int32_t logJob; /* request job of the operator log, 0 for none */
    void* methodsReply;
    char* user;
    char* server;
    Widget logForm;      /* "logform" */
    Widget messagesForm; /* "opmsgsform" */
    GuiTreePanel* messagesPanel;
    int32_t index;
} GuiStatusScreen;

void GuiInitStatusMgmnt(Widget parent);
void GuiOpenStatusScreen(Widget widget, XtPointer show, XtPointer call);
void GuiCloseAllStatusScreens(void);
void GuiCloseStatusScreen(int32_t index);
void GuiStatusProcessResults(GuiAsyncReturnO* reply);
void GuiStatusLogonDone(const char* user, const char* server, void* index);
void GuiStatusSetupForServer(int32_t index);
void GuiStatusMethodSelectedCB(PitMethodO* method, void* reply);
GuiStatusScreen* GuiStatusScreenAt(int32_t index);

#ifdef __cplusplus
}
#endif

#endif
