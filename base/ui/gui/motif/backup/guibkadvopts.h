/*
 * NAME
 *      guibkadvopts - the backup screen's Advanced Options tab: backup life, compression,
 *                     verification, duplication with its schedule and target sets, scripts,
 *                     events and the life of the backup index
 *
 * SYNOPSIS
 *      void    GuiBackupBuildAdvOptions(int32_t slot);
 *      void    GuiBackupResetAdvOptions(GuiBackupAdvTab* tab, int32_t slot);
 *      int32_t GuiBackupGetAdvOptions(AdvOptionsO** out, int32_t slot);
 *      void    GuiBackupShowAdvOptions(AdvOptionsO* options, int32_t slot);
 *      void    GuiBackupUpdateAdvSensitivity(int32_t slot);
 *      void    GuiBackupRequestSetList(int32_t slot, const char* setClass);
 *      void    GuiBackupRequestEvents(int32_t slot);
 *      void    GuiBackupRequestAdvLists(int32_t slot);
 *      int32_t GuiBackupHandleAdvReply(GuiAsyncReturnO* reply, int32_t slot);
void GuiBackupBuildManageDialogs(int32_t slot);
void GuiBackupManageScheduleCB(Widget widget, XtPointer client, XtPointer call);
void GuiBackupManageTargetCB(Widget widget, XtPointer client, XtPointer call);
void GuiBackupDupScheduleOkCB(Widget widget, XtPointer client, XtPointer call);
void GuiBackupDupScheduleCancelCB(Widget widget, XtPointer client, XtPointer call);
void GuiBackupDupTargetOkCB(Widget widget, XtPointer client, XtPointer call);
void GuiBackupDupTargetCancelCB(Widget widget, XtPointer client, XtPointer call);
 *      void    GuiBackupBuildManageDialogs(int32_t slot);
 *      void    GuiBackupManageScheduleCB(Widget widget, XtPointer client, XtPointer call);
 *      void    GuiBackupManageTargetCB(Widget widget, XtPointer client, XtPointer call);
 *      void    GuiBackupDupScheduleOkCB(Widget widget, XtPointer client, XtPointer call);
 *      void    GuiBackupDupScheduleCancelCB(Widget widget, XtPointer client, XtPointer call);
 *      void    GuiBackupDupTargetOkCB(Widget widget, XtPointer client, XtPointer call);
 *      void    GuiBackupDupTargetCancelCB(Widget widget, XtPointer client, XtPointer call);
 *
 * DESCRIPTION
 *      Units of the life counts are 1 days, 2 weeks, 4 years. The duplication schedule set
 *      combo's first entry is "Immediate", the target set combo's "Any Device" (both read
 *      as a null set name); the duplication client combo's first two are "Server" and
 *      "Original Client" (DUPLICATION_TARGET_EXTENSION fields 0 and 1, field 2 any other
 *      client). The index life (BACKUP_INDEX_LIFE_EXT) is written only for a server of
 *      version-and-build 7010000 or later, in days when weeks are chosen.
 *
 *      GuiBackupRequestSetList asks the scheduler for the names of one class of sets (1416);
 *      GuiBackupRequestEvents asks the auditor for the user-defined job events (4062), but
 *      not a server of the earlier release family. GuiBackupRequestAdvLists asks for the
 *      "ScheduleSets" and "BackupTargetSets" lists and the events;
 *      GuiBackupHandleAdvReply takes their replies (1417, 4063), answering 1 for one it took.
 *
 *      The manage dialogs edit the duplication's schedule and target sets in a second schedule
 *      tab and a second target tab; each is shown by managing its form and busies its screen
 *      with the dialog busy count until OK or Cancel (the window manager's close is Cancel).
 *      The callbacks' client data is the slot.
 *
 * DIAGNOSTICS
 *      Traced under "GUI": "Advanced options set - invalid object", "Failed to get server
 *      name", "Use NULL for the duplication schedule set", "Failed, use Immediate".
 */
#ifndef HV_GUI_MOTIF_GUIBKADVOPTS_H
#define HV_GUI_MOTIF_GUIBKADVOPTS_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "guicoms.h"
#include "jobs/jobstanza.h"
#include "xcontrols/xcontrols.h"

/* Handles of create_BKT_manageSchedShell and create_BKT_manageTargetShell. */
enum {
    BKT_manageShell = 0,
    BKT_manageDialog = 1,
    BKT_manageHolder = 2,
    BKT_manageOkButton = 3,
    BKT_manageCancelButton = 4
};

/* Handles of create_BKT_adOptsTab used by the tab. */
enum {
    BKT_backupRad = 2,
    BKT_archiveRad = 3,
    BKT_discardBackupChk = 4,
    BKT_discardFrame = 5,
    BKT_numBackupsInput = 6,
    BKT_numBackupsUpBut = 7,
    BKT_numBackupsDownBut = 8,
    BKT_discardTimeChk = 10,
    BKT_numDwyInput = 11,
    BKT_numDwyUpBut = 12,
    BKT_numDwyDownBut = 13,
    BKT_daysRad = 14, /* then weeks, years */
    BKT_offlineIndexAfterTog = 17,
    BKT_offlineIndexInput = 20,
    BKT_offlineIndexUpBut = 21,
    BKT_offlineIndexDownBut = 22,
    BKT_offlineIndexRadBox = 23,
    BKT_offlineIndexDaysRad = 24, /* then weeks, years */
    BKT_nwCompressChk = 28,
    BKT_verifyChk = 30,
    BKT_duplicationForm = 32,
    BKT_duplicateTog = 33,
    BKT_runDupOnInput = 34,
    BKT_runDupOnComboBut = 35,
    BKT_runDupOnListInput = 36,
    BKT_scheduleSelectionInput = 37,
    BKT_scheduleComboBut = 38,
    BKT_scheduleListInput = 39,
    BKT_manageScheduleBut = 40,
    BKT_targetSelectionInput = 41,
    BKT_targetComboBut = 42,
    BKT_targetListInput = 43,
    BKT_manageTargetBut = 44,
    BKT_MigrateTog = 45,
    BKT_origLifeRad = 46,
    BKT_newLifeRad = 47,
    BKT_newDwyFrame = 48,
    BKT_newNumDwyInput = 49,
    BKT_newNumDwyUpBut = 50,
    BKT_newNumDwyDownBut = 51,
    BKT_newDaysRad = 52, /* then weeks, years */
    BKT_usePreLab = 56,
    BKT_preNameInput = 57,
    BKT_preUserEntryTextInput = 58,
    BKT_usePostLab = 59,
    BKT_postNameInput = 60,
    BKT_postUserEntryTextImput = 61,
    BKT_jobSuccessTog = 63, /* then warnings, failure */
    BKT_jobSuccessEdit = 78,
    BKT_jobSuccessBut = 79,
    BKT_jobSuccessList = 81,
    BKT_jobWarningEdit = 84,
    BKT_jobWarningBut = 85,
    BKT_jobWarningList = 87,
    BKT_jobFailEdit = 90,
    BKT_jobFailBut = 91,
    BKT_jobFailList = 93
};

#ifdef __cplusplus
extern "C" {
#endif

/* The Advanced Options tab of one backup screen. */
typedef struct GuiBackupAdvTab {
    Widget* widgets; /* the record of create_BKT_adOptsTab */
    GuiNumInputT* fullBackups;
    GuiNumInputT* discardCount;
    GuiNumInputT* offlineIndex;
    GuiNumInputT* copyLife;
    GuiComboT* dupClient;
    GuiComboT* dupSchedule;
    GuiComboT* dupTarget;
    GuiComboT* events[3]; /* success, warnings, failure */
    int32_t offlineIndexOn;
} GuiBackupAdvTab;

void GuiBackupBuildAdvOptions(int32_t slot);
void GuiBackupResetAdvOptions(GuiBackupAdvTab* tab, int32_t slot);
int32_t GuiBackupGetAdvOptions(AdvOptionsO** out, int32_t slot);
void GuiBackupShowAdvOptions(AdvOptionsO* options, int32_t slot);
void GuiBackupUpdateAdvSensitivity(int32_t slot);
void GuiBackupRequestSetList(int32_t slot, const char* setClass);
void GuiBackupRequestEvents(int32_t slot);
void GuiBackupRequestAdvLists(int32_t slot);
int32_t GuiBackupHandleAdvReply(GuiAsyncReturnO* reply, int32_t slot);
void GuiBackupBuildManageDialogs(int32_t slot);
void GuiBackupManageScheduleCB(Widget widget, XtPointer client, XtPointer call);
void GuiBackupManageTargetCB(Widget widget, XtPointer client, XtPointer call);
void GuiBackupDupScheduleOkCB(Widget widget, XtPointer client, XtPointer call);
void GuiBackupDupScheduleCancelCB(Widget widget, XtPointer client, XtPointer call);
void GuiBackupDupTargetOkCB(Widget widget, XtPointer client, XtPointer call);
void GuiBackupDupTargetCancelCB(Widget widget, XtPointer client, XtPointer call);

#ifdef __cplusplus
}
#endif

#endif
