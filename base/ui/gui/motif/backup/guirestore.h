/*
 * NAME
 *      guirestore - the restore screens: their table of five slots, opening, the server's
 *                   logon, the reset to a new job, loading a saved restore job, the
 *                   schedule and advanced options set rows, the replies of the screens'
 *                   requests and closing
 *
 * SYNOPSIS
 *      void    GuiInitRestoreScreens(Widget parent);
 *      void    GuiInitRestoreMgmnt(Widget parent);
 *      void    GuiOpenRestoreScreen(Widget widget, XtPointer client, XtPointer call);
 *      int32_t GuiOpenRestoreScreenSlot(int32_t show, int32_t notify, int32_t keepServer);
 *      void    GuiOpenRestoreScreenForJob(int32_t jobId, const char* server);
 *      void    GuiCloseAllRestoreScreens(void);
 *      void    GuiRestoreProcessResults(GuiAsyncReturnO* reply);
 *      void    GuiRestoreResetScreen(int32_t slot);
 *      void    GuiRestoreLoadJob(RestoreArgsO* job, int32_t slot);
 *      void    GuiRestoreSaveModifiedSets(int32_t slot);
 *      AdvOptionsO* GuiRestoreBuildAdvOptions(int32_t slot);
 *      void    GuiRestoreApplyAdvOptions(AdvOptionsO* options, int32_t slot);
 *
 * DESCRIPTION
 *      A slot is built once (slot 0 hidden at start-up) and lives as long as the GUI: opening
 *      pops up the first built slot that is not shown, else builds the next; a sixth open
 *      rings the bell and shows "Too many restore screens open". Every request of a screen
 *      carries GuiRestoreProcessResults and an OBJ_INTEGER of its slot as context; a close
 *      cancels only the requests whose context holds its own slot. The job id is the
 *      XmNuserData of the job title field (-1: a new job).
 *
 *      A reset gives the title "No Title", tab Selections, "By Date Range" cleared with both
 *      date inputs greyed, the from date two days (172800 s) before the to date, today; the
 *      schedule tab reset; the advanced options without compression or scripts (their text
 *      fields emptied and greyed) and "Restore from selected backup"; the three set rows
 *      without a set. Unticking a script's toggle greys its inputs and keeps their text.
 *
 *      The advanced options the screen builds carry compression, the scripts' ticks and texts
 *      and, for "Restore from latest backup", one RESTORE_LATEST_EXT of 1 in their extension
 *      list (none otherwise); the other fields stay 0 or null. Loaded options without that
 *      extension leave the restore type as it is. The selection row saves the Selections
 *      tab's RESTORE_SELECTIONS in "RestoreSelectionSets" and covers the selection method, the
 *      filter, the Target Client tab and the restore options form; after a save both trees are
 *      shown again with every node open, after a delete the selection tree's top is fetched
 *      again, after Modify Set both trees' tops. The schedule row saves "ScheduleSets", the
 *      advanced options row "RestoreAdOptsSets"; Modify asks for "ADMINISTER_SETS" first. A
 *      loaded job's named sets are fetched by name, else its own objects are shown.
 *
 * DIAGNOSTICS
 *      Traced under "GUI". Bad slots are traced and ignored.
 */
#ifndef HV_GUI_MOTIF_GUIRESTORE_H
#define HV_GUI_MOTIF_GUIRESTORE_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "guibkschedtab.h"
#include "guicoms.h"
#include "jobs/jobrecord.h"
#include "xcontrols/xcontrols.h"

#define GUI_RESTORE_SCREENS 5

/* Handles of create_RS_restoreShell used by the screen. */
enum {
    RS_restoreShell = 0,
    RS_logo = 2,
    RS_fileMenu = 5,
    RS_menuNewButton = 6,
    RS_menuLoadButton = 7,
    RS_menuSaveButton = 8,
    RS_menuCloseButton = 9,
    RS_viewMenu = 11,
    RS_menuSelectionsButton = 12, /* then options, target, schedule, advanced options */
    RS_acceptMenu = 18,
    RS_menuSubmitRestoreButton = 19,
    RS_helpMenu = 21,
    RS_menuCurrentTopicButton = 22,
    RS_menuHelpButton = 23,
    RS_toolNewButton = 25,
    RS_toolLoadButton = 26,
    RS_toolSaveButton = 27,
    RS_toolSubmitButton = 28,
    RS_serverSelectionInput = 29,
    RS_serverComboBut = 30,
    RS_jobTitleInput = 31,
    RS_serverList = 33,
    RS_tabForm = 34,
    RS_menuTipFrame = 36,
    RS_tipBar = 37,
    RS_logonNameLabel = 39,
    RS_timeDate = 41
};

/* Handles of create_RS_renameShell. */
enum {
    RS_renameShell = 0,
    RS_renameDialog = 1,
    RS_renameChk = 2,
    RS_relocateChk = 3,
    RS_newNameInput = 4,
    RS_newLocationInput = 5,
    RS_renameOkBut = 6,
    RS_renameCancelBut = 7
};

/* Handles of create_RS_searchShell. */
enum {
    RS_searchShell = 0,
    RS_searchDialog = 1,
    RS_searchStringInput = 2,
    RS_regexSearchChk = 3,
    RS_caseSensitiveChk = 4,
    RS_searchOkBut = 5,
    RS_searchCancelBut = 6
};

/* Handles of create_restoSelectionTab and create_restoAdOptsTab used by the screen. */
enum {
    RST_selectionSetNameTxt = 2, /* then Load, Save As, Delete, Modify */
    RST_methodSelectionInput = 8,
    RST_methodComboBut = 9,
    RST_methodList = 10,
    RST_selectionDa = 11,
    RST_selectionVertSb = 12,
    RST_selectionHorizSb = 13,
    RST_filterOpts = 14,
    RST_byDateChk = 15,
    RST_fromDateForm = 16,
    RST_fromDayInput = 17,
    RST_fromMonthInput = 18,
    RST_fromYearInput = 19,
    RST_fromUpButton = 20,
    RST_fromDownButton = 21,
    RST_toDateForm = 22,
    RST_toDayInput = 23,
    RST_toMonthInput = 24,
    RST_toYearInput = 25,
    RST_toUpBut = 26,
    RST_toDownBut = 27,
    RST_showOnlineStateChk = 28,
    RST_applyFilterBut = 29,
    RST_targetClientDa = 1,
    RST_targetVertSb = 2,
    RST_targetHorizSb = 3,
    RST_nwCompressChk = 2,
    RST_usePreChk = 4,
    RST_preNameInput = 5,
    RST_preUserEntryTextInput = 6,
    RST_usePostChk = 7,
    RST_postNameInput = 8,
    RST_postUserEntryTextInput = 9,
    RST_compressionFrame = 1,
    RST_scriptsFrame = 3,
    RST_restoreTypeFrame = 10,
    RST_restoreSelectedRad = 11,
    RST_restoreLatestRad = 12,
    RST_adOptsSetNameTxt = 13 /* then Load, Save As, Delete, Modify */
};

#ifdef __cplusplus
extern "C" {
#endif

/* One restore screen's state. */
typedef struct GuiRestoreScreen {
    int32_t created; /* the widgets exist */
    int32_t inUse;   /* the screen is shown */
    Widget* shell;   /* the record of create_RS_restoreShell */
    Widget* renameDialog;
    Widget* searchDialog;
    ScheduleTabContext* scheduleTab;
    Widget* selectionsTab;
    Widget* targetTab;
    Widget* advOptsTab;
    GuiTabsT* tabs;
    GuiComboT* serverCombo;
    int32_t index;
    int32_t busy;
    Widget optionsForm; /* Restore Options: the form inside the scrolled window "sw" */
    GuiDateInputT* fromDate;
    GuiDateInputT* toDate;
    void* pendingLoad; /* LOAD_JOB_DETAILS of a saved job to load after the logon, or null */
    char* userName;
    char* serverName;
    /* the Selections tab */
    GuiComboT* methodCombo;           /* "Selection Method": the media manager's views */
    ListO* views;                     /* LIST of RESTORE_VIEW as received, or null */
    int32_t viewId;                   /* the view shown */
    TreeO* selectionTree;             /* the ticked backups, which the job carries */
    TreeO* selectionDisplay;          /* the tree the selection holder shows */
    GuiTreeHolderT* selectionHolder;
    TreeO* targetTree;                /* the target client tree */
    TreeO* targetDisplay;
    GuiTreeHolderT* targetHolder;
    void* lastMethods;                /* the last methods reply */
    ListO* reopen;                    /* the nodes Apply Filter opens again, or null */
    TreeNodeO* renameNode;            /* the shown node the rename dialog is open for (held), or null */
    TreeNodeO* searchNode;            /* the node the search dialog is open for (held), or null */
    PlgScreenO* optionsScreen;        /* the restore options screen shown, or null */
} GuiRestoreScreen;

/* Tree types of the restore screen */
#define GUI_RESTORE_SELECTION_TREE 1000001
#define GUI_RESTORE_TARGET_TREE 1000017
#define GUI_RESTORE_SEARCH_VIEW 1000024

void GuiInitRestoreScreens(Widget parent);
void GuiInitRestoreMgmnt(Widget parent);
void GuiOpenRestoreScreen(Widget widget, XtPointer client, XtPointer call);
int32_t GuiOpenRestoreScreenSlot(int32_t show, int32_t notify, int32_t keepServer);
void GuiOpenRestoreScreenForJob(int32_t jobId, const char* server);
void GuiCloseAllRestoreScreens(void);
void GuiRestoreProcessResults(GuiAsyncReturnO* reply);
void GuiRestoreResetScreen(int32_t slot);
void GuiRestoreLoadJob(RestoreArgsO* job, int32_t slot);
/* Save and Submit: the set of every row whose Modify toggle is ticked stored under its name and
   id, selections, schedule, then advanced options, before the job is built */
void GuiRestoreSaveModifiedSets(int32_t slot);
GuiRestoreScreen* GuiRestoreScreenAt(int32_t slot);
AdvOptionsO* GuiRestoreBuildAdvOptions(int32_t slot);
void GuiRestoreApplyAdvOptions(AdvOptionsO* options, int32_t slot);

/* The Selections tab and the job's submission (guirestoresel.cpp) */
void GuiRestoreBuildSelectionTab(int32_t slot);
void GuiRestoreResetSelections(int32_t slot);
void GuiRestoreQueryViews(int32_t slot);
void GuiRestoreRequestTreeRoot(int32_t slot, int32_t treeType);
RestoreSelectionsO* GuiRestoreBuildSelections(int32_t slot);
void GuiRestoreApplySelections(RestoreSelectionsO* selections, int32_t slot);
int32_t GuiRestoreHandleSelectionReply(GuiAsyncReturnO* reply, int32_t slot);
int32_t GuiRestoreRequestSlot(GuiAsyncRequestO* request);
void GuiRestoreSaveCB(Widget widget, XtPointer slot, XtPointer call);
void GuiRestoreSubmitCB(Widget widget, XtPointer slot, XtPointer call);
void GuiRestoreSubmitJob(int32_t slot, int32_t saveOnly);
void GuiRestoreDateRange(int32_t slot, int32_t* from, int32_t* to);

/* The search and the Restore Options tab (guirestoresearch.cpp) */
void GuiRestoreBuildSearchDialog(int32_t slot);
void GuiRestoreOpenSearch(int32_t slot, TreeNodeO* node);
void GuiRestoreCloseSearch(int32_t slot);
void GuiRestoreSearchReply(int32_t slot, void* body);
void GuiRestoreLeaveSearch(int32_t slot, const char* chosen);
void GuiRestoreShowOptionsScreen(int32_t slot, PlgScreenO* screen);
void GuiRestoreFreeOptionsScreen(int32_t slot);
void GuiRestoreTakeOptionsFromSearch(int32_t slot);

#ifdef __cplusplus
}
#endif

#endif
