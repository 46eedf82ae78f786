/*
 * NAME
 *      guijobmgmt - the job management screens: five slots on a server's scheduler, its
 *                   Status (view 1000006) and Jobs (view 1000008) tabs refreshed on a timer,
 *                   the row methods and the GUI's own row actions
 *
 * SYNOPSIS
 *      void    GuiInitJobMgmntScreens(Widget parent);
 *      void    GuiOpenJobMgmntScreen(Widget parent, XtPointer show, XtPointer call);
 *      void    GuiCloseAllJobMgmntScreens(void);
 *      void    GuiJobMgmntProcessResults(GuiAsyncReturnO* reply);
 *      void    GuiJobMgmntRefreshReply(GuiAsyncReturnO* reply);
 *      void    GuiHandleJobTreeUpdate(GuiAsyncReturnO* reply);
 *      void    GuiJobSaveColumnSettings(int32_t slot);
 *      GuiJobMgmntScreen* GuiJobMgmntScreenAt(int32_t slot);
 *
 * DESCRIPTION
 *      A slot is built once (slot 0 hidden at start-up) and reused: opening shows the first
 *      created slot not in use, else builds the next; a sixth open rings the bell and shows
 *      "Too many Job Management screens open". Every request of a screen carries an
 *      OBJ_INTEGER of its slot as context. A view's list is made from its first tree update;
 *      each update keeps the scheduler's refresh cookie, which goes back with the next
 *      refresh, together with the view's filter id. One refresh time-out a slot, at gui.cfg's
 *      "Job Refresh Rate In Milliseconds", refreshes only the selected tab; it is armed again
 *      by every update of a known view and never doubled.
 *
 *      GuiOpenJobMgmntScreen is a callback: its client data is the show flag.
 *
 * DIAGNOSTICS
 *      Traced under "JOBMGMT". Replies for a slot that is not in use are traced and dropped.
 */
#ifndef HV_GUI_MOTIF_GUIJOBMGMT_H
#define HV_GUI_MOTIF_GUIJOBMGMT_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/objwrappers.h"
#include "core/tree.h"
#include "guicoms.h"
#include "scheduler/schedfilters.h"
#include "xcontrols/xcontrols.h"

#define GUI_JOB_SCREENS 5
#define GUI_VIEW_JOB_STATUS 1000006
#define GUI_VIEW_JOB_DEFINITIONS 1000008

/* Handles of create_JB_jobShell used by the screen. */
enum {
    JB_jobShell = 0,
    JB_logo = 2,
    JB_fileMenu = 5,
    JB_menuCloseButton = 6,
    JB_viewMenu = 8,
    JB_menuStatusBut = 9,
    JB_menuJobsBut = 10,
    JB_menuFilterButton = 11,
    JB_helpMenu = 13,
    JB_menuCurrentButton = 14,
    JB_menuHelpButton = 15,
    JB_toolFilter = 18,
    JB_serverSelectionInput = 19,
    JB_serverComboBut = 20,
    JB_serverListInput = 22,
    JB_tabForm = 23,
    JB_menuTipFrame = 25,
    JB_tipBar = 26,
    JB_logonNameLabel = 28,
    JB_timeDate = 30
};

#ifdef __cplusplus
extern "C" {
#endif

/* One job management screen. */
typedef struct GuiJobMgmntScreen {
    int32_t created, inUse;
    Widget* shell; /* the create_JB_jobShell record */
    GuiComboT* serverCombo;
    GuiTabsT* tabs;
    GuiWizzyT* statusList; /* made on the view's first update */
    GuiWizzyT* jobsList;
    ObjIntegerO* statusCookie; /* the refresh cookie last received, one reference */
    ObjIntegerO* jobsCookie;
    int32_t statusRefilter; /* a filter came since the view's last refresh was sent: the next */
    int32_t jobsRefilter;   /* one goes with the cookie one behind, so the whole view comes */
    TreeO* statusTree; /* the last tree received, one reference */
    TreeO* jobsTree;
    int32_t busy;
    GuiAsyncRequestO* statusRequest; /* the default-method request of the first fill */
    GuiAsyncRequestO* jobsRequest;
    XtIntervalId timer; /* 0: none pending */
    Widget statusForm, jobsForm;
    GuiAsyncReturnO* lastMethods; /* the last methods reply, one reference */
    char* userName;
    char* serverName;
    SchedFilterContextO* statusFilter; /* one reference, or null */
    SchedFilterContextO* jobsFilter;
    int32_t closing;        /* waiting for the scheduler to delete the screen's filters */
    int32_t filtersOffered; /* the server has job view filters */
} GuiJobMgmntScreen;

void GuiInitJobMgmntScreens(Widget parent);
void GuiOpenJobMgmntScreen(Widget parent, XtPointer show, XtPointer call);
void GuiCloseAllJobMgmntScreens(void);
void GuiJobMgmntProcessResults(GuiAsyncReturnO* reply);
void GuiJobMgmntRefreshReply(GuiAsyncReturnO* reply);
void GuiHandleJobTreeUpdate(GuiAsyncReturnO* reply);
void GuiJobSaveColumnSettings(int32_t slot);
GuiJobMgmntScreen* GuiJobMgmntScreenAt(int32_t slot);

/* The start-up's initialiser of the job management screens (GuiInitJobMgmntScreens). */
void GuiInitJobMgmnt(Widget parent);

/* The selected tab's view refreshed now, the pending time-out removed first. */
void GuiJobMgmntRefreshSelected(int32_t slot);

#ifdef __cplusplus
}
#endif

#endif
