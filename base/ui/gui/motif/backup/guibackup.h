/*
 * NAME
 *      guibackup - the backup screens: their table of five slots, opening, the server's logon,
 *                  the reset to a new job, loading a stored job, set management for the
 *                  policy editor, the replies of the screens' requests and closing
 *
 * SYNOPSIS
 *      void    GuiInitBackupScreens(Widget top);
 *      int32_t GuiOpenBackupScreenSlot(int32_t show, int32_t setMode, int32_t keepServer);
 *      void    GuiOpenBackupScreen(Widget widget, XtPointer client, XtPointer call);
 *      void    GuiOpenBackupScreenForJob(int32_t jobId, const char* server);
 *      int32_t GuiOpenBackupScreenForSets(void* ignored, int32_t flag, ListO* sets);
 *      int32_t GuiBackupSetCloseNotify(int32_t slot, GuiBackupCloseNotifyT callback, void* data);
 *      void    GuiBackupClearCloseNotify(int32_t slot);
 *      void    GuiCloseBackupScreenCB(Widget widget, XtPointer client, XtPointer call);
 *      void    GuiCloseAllBackupScreens(void);
 *      void    GuiBackupResetScreen(int32_t slot, int32_t refillTrees, int32_t resetTitle);
 *      void    GuiBackupLoadJob(BackupArgsO* job, int32_t slot);
 *      void    GuiBackupProcessResults(GuiAsyncReturnO* reply);
 *      GuiBackupScreen* GuiBackupScreenAt(int32_t slot);
 *
 * DESCRIPTION
 *      A slot is built once (slot 0 hidden at start-up) and lives as long as the GUI:
 *      opening pops up the first built slot that is not shown, else builds the next; a
 *      sixth open rings the bell and shows "Too many Backup screens open". Every request of
 *      a screen carries GuiBackupProcessResults and an OBJ_INTEGER of its slot as context;
 *      a close cancels only the requests whose context holds its own slot, so the other
 *      screens' busy counts still come down on their replies. The job id the screen holds
 *      is the XmNuserData of its job title field (-1: no stored job).
 *
 * DIAGNOSTICS
 *      Traced under "GUI". Bad slots are traced and ignored.
 */
#ifndef HV_GUI_MOTIF_GUIBACKUP_H
#define HV_GUI_MOTIF_GUIBACKUP_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "guibkadvopts.h"
#include "guibkschedtab.h"
#include "guibktabs.h"
#include "guicoms.h"
#include "jobs/jobrecord.h"
#include "xcontrols/xcontrols.h"

#define GUI_BACKUP_SCREENS 5

/* Handles of create_BK_backupShell used by the screen. */
enum {
    BK_backupShell = 0,
    BK_logo = 2,
    BK_filemenu = 5,
    BK_newmenuButton = 6,
    BK_loadmenuButton = 7,
    BK_savemenuButton = 8,
    BK_closemenuButton = 9,
    BK_viewmenu = 11,
    BK_selectionsmenuButton = 12,
    BK_optionsmenuButton = 13,
    BK_advancedmenuButton = 16,
    BK_acceptcascade = 17,
    BK_acceptmenu = 18,
    BK_submitmenuButton = 19,
    BK_helpmenu = 21,
    BK_helpcurrentmenuButton = 22,
    BK_helpmenuButton = 23,
    BK_toolnewButton = 25,
    BK_toolLoadButton = 26,
    BK_toolSaveButton = 27,
    BK_toolSubmitButton = 28,
    BK_serverSelectionInput = 29,
    BK_serverComboButton = 30,
    BK_jobTitleLab = 31,
    BK_jobTitleInput = 32,
    BK_serverList = 34,
    BK_tabForm = 35,
    BK_menuTipFrame = 37,
    BK_tipBar = 38,
    BK_logonNameLabel = 40,
    BK_timeDate = 42
};

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*GuiBackupCloseNotifyT)(int32_t zero, void* data, void* none);

/* LOAD_JOB_DETAILS "i;s;" */
typedef struct LoadJobDetailsO {
    int32_t jobId; /* i */
    char* server;  /* s */
} LoadJobDetailsO;

/* One backup screen's state. */
typedef struct GuiBackupScreen {
    int32_t slot;  /* its own index, 0 to 4 */
    int32_t built; /* the widgets exist */
    int32_t shown; /* the screen is open */
    Widget* widgets;
    GuiTabsT* tabs;
    GuiComboT* serverCombo;
    int32_t busy;       /* outstanding requests of the screen */
    int32_t dialogBusy; /* the same for its manage dialogs */
    LoadJobDetailsO* jobToLoad;
    int32_t selectionsFromSet;
    char* user;   /* of the last successful logon */
    char* server; /* of the last successful logon */
    int32_t setManagement;
    GuiBackupCloseNotifyT closeNotify;
    void* closeNotifyData;
    ListO* jobExtensions; /* the job's extension list, one reference */
    PlgScreenO* optionsScreen; /* the options screen shown, with the user's choices, one reference */
    char* jobClient;
    ListO* clients;
    int32_t clientsOffered;
    Widget* selectionWidgets; /* the record of create_selectionTab */
    TreeO* selectionTree;     /* the user's ticks: the marked nodes and the ancestors to them */
    TreeO* selectionDisplay;  /* the Selections tab's tree as its holder shows it */
    GuiTreeHolderT* selectionHolder;
    ScheduleTabContext* schedule;    /* the Schedule tab's */
    GuiBackupTargetTab target;       /* the Target tab's */
    void* lastMethods;               /* the body of the last methods reply, one reference */
    GuiBackupAdvTab advanced;        /* the Advanced Options tab's */
    Widget optionsForm;              /* Backup Options: the form the options screen is built on */
    Widget* optionsSetWidgets;       /* the record of the options set row */
    void* optionsCopy;               /* the options screen as its plug-in last sent it, one reference */
    ListO* pluginTypes;              /* the shown options screen's PLUGIN_TYPE_EXTENSION, or empty */
    Widget* manageSchedWidgets;      /* the record of the manage-schedule dialog */
    ScheduleTabContext* dupSchedule; /* its schedule tab */
    Widget* manageTargetWidgets;     /* the record of the manage-target dialog */
    GuiBackupTargetTab manageTarget; /* its target tab */
} GuiBackupScreen;

void GuiInitBackupScreens(Widget top);
int32_t GuiOpenBackupScreenSlot(int32_t show, int32_t setMode, int32_t keepServer);
void GuiOpenBackupScreen(Widget widget, XtPointer client, XtPointer call);
void GuiOpenBackupScreenForJob(int32_t jobId, const char* server);
int32_t GuiOpenBackupScreenForSets(void* ignored, int32_t flag, ListO* sets);
int32_t GuiBackupSetCloseNotify(int32_t slot, GuiBackupCloseNotifyT callback, void* data);
void GuiBackupClearCloseNotify(int32_t slot);
void GuiCloseBackupScreenCB(Widget widget, XtPointer client, XtPointer call);
void GuiCloseAllBackupScreens(void);
void GuiBackupResetScreen(int32_t slot, int32_t refillTrees, int32_t resetTitle);
void GuiBackupLoadJob(BackupArgsO* job, int32_t slot);
void GuiBackupProcessResults(GuiAsyncReturnO* reply);
GuiBackupScreen* GuiBackupScreenAt(int32_t slot);

/* The start-up's initialiser of the backup screens (GuiInitBackupScreens). */
void GuiInitBackupMgmnt(Widget parent);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* GuiJobScreenQuietFailure - true (and traced) for the reply to a request that only fills a backup
   or restore screen's lists: it is shown only where it needs the user */
bool GuiJobScreenQuietFailure(GuiAsyncReturnO* reply);
#endif

#endif
