/*
 * NAME
 *      guipoledit - the policy editor of a policy management screen: a policy's jobs one at a
 *                   time from the sets the user may use, its clients and its state events,
 *                   saved after the scheduler's check for hand-changed jobs
 *
 * SYNOPSIS
 *      int32_t GuiPolicyEditorCreate(GuiPolicyMgmntScreen* s);
 *      void    GuiPolicyEditorDestroy(GuiPolicyMgmntScreen* s);
 *      void    GuiPolicyEditorOpen(GuiPolicyMgmntScreen* s, SchedPolicyO* policy, int32_t ownWindow);
 *      void    GuiPolicyEditorClose(GuiPolicyMgmntScreen* s);
 *      void    ConfirmUserAction(GuiPolicyMgmntScreen* s, GuiBoxRoutineT callback);
 *      void    SetLabelString(Widget widget, const char* text);
 *      void    OnNewPolicyButton(Widget, XtPointer index, XtPointer);   and the other callbacks
 *      void    GuiPolicyEditorReply(GuiPolicyMgmntScreen* s, GuiAsyncReturnO* reply);
 *      void    GuiPolicyApplyClientsRun(GuiPolicyMgmntScreen* s, const char* text);
 *      void    GuiPolicyRequestClients(GuiPolicyMgmntScreen* s);
 *      void    GuiPolicyRequestEvents(GuiPolicyMgmntScreen* s);
 *
 * DESCRIPTION
 *      The editor shows one policy job ("Job x of n"); the shown job is stored back into the
 *      policy before paging, saving and managing sets. A job is complete when its title and
 *      its five set names are set. A save sends the customised-jobs check (1469) and, unless
 *      the user declines the warning, the save (1450); a failed save puts back the loaded
 *      policy: the copy saved last, the policy as opened, or a new empty one.
 *
 *      The five set lists are fetched as a chain (1416, "BackupSelectionSets" first, asking
 *      for the sets of plug-ins allowed in policies) each time the editor opens and each time
 *      its set manager closes. A selection set's plug-in is the primary plug-in of its data;
 *      the selection options offered are those whose extension names the same plug-in.
 *
 *      From the editor the clients chooser and the events dialog change only the edited
 *      policy; from a tree action (own window 0) the change goes to the scheduler at once.
 *      An apply-clients run sends one 1471 at a time and ends with one summary.
 *
 * DIAGNOSTICS
 *      Traced under "POLICYEDIT".
 */
#ifndef HV_GUI_MOTIF_GUIPOLEDIT_H
#define HV_GUI_MOTIF_GUIPOLEDIT_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "guipolicy.h"
#include "scheduler/schedpolicy.h"
#include "xcontrols/xcontrols.h"

/* Handles of create_PLE_polEditScreen the editor uses. */
enum {
    PLE_polEditScreen = 0,
    PLE_mainForm = 1,
    PLE_newPolButton = 3,
    PLE_loadPolButton = 4,
    PLE_savePolButton = 5,
    PLE_createJobButton = 6,
    PLE_delJobButton = 7,
    PLE_addRemoveClientButton = 8,
    PLE_eventButton = 9,
    PLE_logo = 10,
    PLE_serverSelectedLab = 13,
    PLE_policyNameTxt = 15,
    PLE_jobNameTxt = 20,
    PLE_filterInput = 24,
    PLE_filterButton = 25,
    PLE_filterList = 27,
    PLE_selectionInput = 30,
    PLE_selectionButton = 31,
    PLE_selectionList = 33,
    PLE_optionsInput = 37,
    PLE_optionsButton = 38,
    PLE_optionsList = 39,
    PLE_targetInput = 43,
    PLE_targetButton = 44,
    PLE_targetList = 45,
    PLE_scheduleInput = 49,
    PLE_scheduleButton = 50,
    PLE_scheduleList = 51,
    PLE_advancedInput = 55,
    PLE_advancedButton = 56,
    PLE_advancedList = 57,
    PLE_jobActiveTog = 59,
    PLE_manageSetsButton = 60,
    PLE_previousButton = 61,
    PLE_nextButton = 62,
    PLE_jobCountLabel = 63,
    PLE_newMenuButton = 67,
    PLE_loadMenuButton = 68,
    PLE_saveMenuButton = 69,
    PLE_saveAsMenuButton = 70,
    PLE_closeMenuButton = 71,
    PLE_newJobMenuButton = 74,
    PLE_deletJobMenuButton = 75,
    PLE_addRemoveClientsMenuButton = 76,
    PLE_eventMenuButton = 77,
    PLE_menuCurrentTopicButton = 80,
    PLE_helpMenuButton = 81,
    PLE_menuTipFrame = 83,
    PLE_tipBar = 84,
    PLE_logonNameLabel = 86,
    PLE_timeDate = 88
};

/* Handles of create_PEVT_polEventsShell. */
enum {
    PEVT_polEventsShell = 0,
    PEVT_polEventsForm = 1,
    PEVT_warningTog = 2,
    PEVT_failedTog = 3,
    PEVT_policyNameLabel = 5,
    PEVT_okButton = 6,
    PEVT_cancelButton = 7,
    PEVT_warningsText = 10,
    PEVT_warningsButton = 11,
    PEVT_warningsList = 13,
    PEVT_failedText = 16,
    PEVT_failedButton = 17,
    PEVT_failedList = 19
};

#ifdef __cplusplus
extern "C" {
#endif

/* The policy editor of one screen. */
struct GuiPolicyEditor {
    Widget* widgets;        /* the create_PLE_polEditScreen record */
    GuiComboT* filterCombo; /* the plug-in filter */
    GuiComboT* selectionCombo;
    ListO* selectionSets; /* JOB_GUI_SET_RECORD */
    GuiComboT* optionsCombo;
    ListO* optionsSets; /* JOB_GUI_SET_RECORD */
    GuiComboT* targetCombo;
    GuiComboT* scheduleCombo;
    GuiComboT* advancedCombo;
    SchedPolicyO* loadedPolicy; /* as opened or loaded, or a copy of the one saved; null when new */
    SchedPolicyO* policy;       /* the policy edited */
    int32_t modified;
    int32_t currentJob;      /* from 1 */
    int32_t busy;            /* the editor's busy counter */
    ListO* availableClients; /* SCHED_POLICY_CLIENT the clients chooser offers */
    Widget clientsShell;     /* the clients chooser while it is up */
    GuiListSwitch* clientsSwitch;
    Widget clientsParent; /* the shell the chooser busied */
    int32_t* clientsBusy;
    int32_t saveAsPending; /* the policy list awaited is for Save As */
    int32_t ownWindow;     /* shown as its own window; 0 for a tree action */
    Widget* events;        /* the create_PEVT_polEventsShell record, made on first use */
    GuiComboT* warningCombo;
    GuiComboT* errorCombo;
    int32_t eventsUp;
    int32_t pendingAction;    /* 37 or 55 while the tree action's policy is fetched */
    int32_t up;               /* the editor is shown */
    const char* pendingTable; /* the set table last asked for */
};

int32_t GuiPolicyEditorCreate(GuiPolicyMgmntScreen* s);
void GuiPolicyEditorDestroy(GuiPolicyMgmntScreen* s);
void GuiPolicyEditorOpen(GuiPolicyMgmntScreen* s, SchedPolicyO* policy, int32_t ownWindow);
void GuiPolicyEditorClose(GuiPolicyMgmntScreen* s);
void ConfirmUserAction(GuiPolicyMgmntScreen* s, GuiBoxRoutineT callback);
void SetLabelString(Widget widget, const char* text);

void OnNewPolicyButton(Widget widget, XtPointer index, XtPointer call);
void OnLoadPolicyButton(Widget widget, XtPointer index, XtPointer call);
void OnSavePolicyButton(Widget widget, XtPointer index, XtPointer call);
void OnSaveAsPolicyButton(Widget widget, XtPointer index, XtPointer call);
void OnDeleteJobButton(Widget widget, XtPointer index, XtPointer call);
void OnPreviousButton(Widget widget, XtPointer index, XtPointer call);
void OnNextButton(Widget widget, XtPointer index, XtPointer call);
void OnCreateJobButton(Widget widget, XtPointer index, XtPointer call);
void OnManageSetsButton(Widget widget, XtPointer index, XtPointer call);
void OnAddRemoveClientButton(Widget widget, XtPointer index, XtPointer call);
void OnEventsButton(Widget widget, XtPointer index, XtPointer call);
void ComboUpdated(GuiComboT* combo, int32_t item, const char* text, void* index);

/* The replies of the editor's requests, from GuiPolicyManProcessResults. */
void GuiPolicyEditorReply(GuiPolicyMgmntScreen* s, GuiAsyncReturnO* reply);
void GuiPolicyApplyClientsRun(GuiPolicyMgmntScreen* s, const char* text);
void GuiPolicyApplyClientsReply(GuiPolicyMgmntScreen* s, void* body);
void GuiPolicyRequestClients(GuiPolicyMgmntScreen* s);
void GuiPolicyRequestEvents(GuiPolicyMgmntScreen* s);
void GuiPolicyRequestSetLists(GuiPolicyMgmntScreen* s, const char* table);
/* A chooser of the two lists of a list switch: a transient shell of the title, the logo, a
   line naming what is edited, the switch and OK and Cancel (also the window manager's close),
   each called with the screen's index; made hidden, *shell and *panel given the new ones. */
void GuiPolicyMakeChooser(GuiPolicyMgmntScreen* s, Widget parent, const char* title, const char* line,
                          const char* left, const char* right, Widget* shell, GuiListSwitch** panel,
                          XtCallbackProc ok, XtCallbackProc cancel);
/* The Edit menu's Manage Sets: a set-management backup screen without sets. */
void GuiPolicyManageSetsFromScreen(GuiPolicyMgmntScreen* s);

#ifdef __cplusplus
}
#endif

#endif
