/*
 * NAME
 *      guibktabs - the backup screen's job tabs: the selections, the schedule, the target
 *                  and the advanced options, built in the screen's tab set, reset for a new
 *                  job, read into a job and shown again from a stored one
 *
 * SYNOPSIS
 *      void    GuiBackupBuildTabs(int32_t slot);
 *      void    GuiBackupResetTabs(int32_t slot);
 *      void    GuiBackupShowJobTabs(BackupArgsO* job, int32_t slot);
 *      int32_t GuiBackupGetSelections(BackupSelectionsO** out, int32_t slot);
 *      void    GuiBackupShowSelections(BackupSelectionsO* selections, int32_t slot);
 *      int32_t GuiBackupGetScheduleArgs(ScheduleArgsO** out, int32_t slot);
 *      int32_t GuiBackupGetTarget(BackupTargetO** out, GuiBackupTargetTab* tab, int32_t slot);
 *      void    GuiBackupShowTarget(BackupTargetO* target, GuiBackupTargetTab* tab, int32_t slot);
 *      void    GuiBackupResetTarget(GuiBackupTargetTab* tab, int32_t slot);
 *      void    GuiBackupUpdateTargetSensitivity(int32_t slot, int32_t which);
 *      void    GuiBackupBuildTargetTab(GuiBackupTargetTab* tab, Widget page, int32_t kind, int32_t slot);
 *      void    GuiBackupApplyScheduleSet(ScheduleArgsO* schedule, int32_t slot);
 *      void    GuiBackupApplyDupScheduleSet(ScheduleArgsO* schedule, int32_t slot);
 *      void    GuiBackupApplyTargetSet(BackupTargetO* target, int32_t slot);
 *      void    GuiBackupApplyDupTargetSet(BackupTargetO* target, int32_t slot);
 *      int32_t GuiBackupScheduleSetWidgets(ListO** out, int32_t slot);
 *      void    GuiBackupKeepOptionsScreen(PlgScreenO* screen, int32_t slot, void* context);
 *      void    GuiBackupFreeOptionsScreen(int32_t slot);
 *      void    GuiBackupOfferClients(PlgScreenO* screen, int32_t slot);
 *      void    GuiBackupApplyLocalDriveRule(int32_t slot, PlgScreenO** screen);
 *      BackupSelectionsO* GuiBackupTabSelections(int32_t slot);
 *      ScheduleArgsO*     GuiBackupTabSchedule(int32_t slot);
 *      BackupTargetO*     GuiBackupTabTarget(int32_t slot);
 *      AdvOptionsO*       GuiBackupTabAdvOptions(int32_t slot);
 *
 * DESCRIPTION
 *      The four GuiBackupTab* calls hand the job submission one reference to a new object
 *      read from the screen's tabs (null when memory ran out). A target is read with one more reference of
 * the tab's device tree and always carries BACKUP_TARGET_FORCE_LOCAL_DRIVE; the media request timeout
 * (BACKUP_TARGET_MEDIA_TO_EXT, seconds) only for a server of version-and-build 7010000 or later. Reuse is 11
 * never, 12 any, 13 with the same group label; the media choice 1 any not in a group, 2 any, 3 by media ID
 * (field 3), 4 by group label (field 4).
 *
 *      An options screen is kept as the copy its plug-in sent (GuiBackupGetSelections saves
 *      it); the Backup Options tab shows a duplicate of it, where the user's choices are
 *      written. Offering the clients makes the item that a JOB_SPAWN_ON_SELECTED_CLIENT
 *      names a choice of the server's clients; a BACKUP_TARGET_DISALLOW_LOCAL_DRIVE of 1
 *      clears and greys "Local drives only" while no loaded target set is shown.
 *
 *      The Apply calls are the set service's load callbacks: each shows the loaded set in its
 *      tab (the Schedule or Target tab, or the manage dialog's) and unbusies the screen once.
 *
 * DIAGNOSTICS
 *      Traced under "GUI": "Selection set - invalid object", "Target set - invalid object",
 *      "Failed to get server name".
 */
#ifndef HV_GUI_MOTIF_GUIBKTABS_H
#define HV_GUI_MOTIF_GUIBKTABS_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/tree.h"
#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"
#include "xcontrols/xcontrols.h"

/* Tree kinds of the backup screen's holders. */
#define GUI_BACKUP_SELECTION_TREE 1000000
#define GUI_BACKUP_DEVICE_TREE 1000004
#define GUI_BACKUP_MANAGE_DEVICE_TREE 1000022
/* The kinds a shown device tree is refreshed with: the Target tab's, the manage-target dialog's. */
#define GUI_BACKUP_DEVICE_REFRESH 1000021
#define GUI_BACKUP_MANAGE_DEVICE_REFRESH 1000023

/* Handles of create_BKT_targetTab used by the tab. */
enum {
    BKT_targetTree = 1,
    BKT_targetDa = 2,
    BKT_targetVertSb = 3,
    BKT_targetHorizSb = 4,
    BKT_anyDeviceRad = 5,
    BKT_specifyDeviceRad = 6,
    BKT_localDrivesOnlyTog = 7,
    BKT_mediaOpts = 9,
    BKT_targetNoGroupRad = 10,
    BKT_targetAnyRad = 11,
    BKT_targetMidRad = 12,
    BKT_targetGroupRad = 13,
    BKT_midSelectionInput = 14,
    BKT_midComboBut = 15,
    BKT_labelSelectionInput = 16,
    BKT_labelComboBut = 17,
    BKT_midListInput = 19,
    BKT_labelListInput = 21,
    BKT_autoLabelChk = 22,
    BKT_neverReuseRad = 23,
    BKT_anyReuseRad = 24,
    BKT_labelReuseRad = 25,
    BKT_generalOpts = 26,
    BKT_minSpaceToggle = 27,
    BKT_minSpaceInput = 28,
    BKT_minSpaceUpBut = 29,
    BKT_minSpaceDownBut = 30,
    BKT_wpToggle = 31,
    BKT_firstToggle = 32,
    BKT_mediaRequestTimeoutTog = 33,
    BKT_timeoutForm = 34,
    BKT_timeoutHourInput = 35,
    BKT_timeoutMinuteInput = 36,
    BKT_timeoutUpBut = 37,
    BKT_timeoutDownBut = 38,
    BKT_targetSetModifyChk = 44
};

/* Handles of create_selectionTab used by the tab. */
enum { BKT_selectionDa = 3, BKT_selectionVertSb = 4, BKT_selectionHorizSb = 5, BKT_selectionTextView = 6 };

#ifdef __cplusplus
extern "C" {
#endif

/* One target tab: the Target tab itself or the manage-target dialog's. */
typedef struct GuiBackupTargetTab {
    Widget* widgets; /* the record of create_BKT_targetTab */
    GuiComboT* mediaIds;
    GuiComboT* groupLabels;
    GuiNumInputT* minimumSpace; /* megabytes */
    GuiTimeInputT* timeout;     /* the media request timeout */
    GuiTreeHolderT* holder;
    TreeO* devices; /* the tab's device tree, shown by the holder */
    int32_t manage; /* 1 for the manage-target dialog's */
} GuiBackupTargetTab;

void GuiBackupBuildTabs(int32_t slot);
void GuiBackupResetTabs(int32_t slot);
void GuiBackupShowJobTabs(BackupArgsO* job, int32_t slot);
int32_t GuiBackupGetSelections(BackupSelectionsO** out, int32_t slot);
void GuiBackupShowSelections(BackupSelectionsO* selections, int32_t slot);
int32_t GuiBackupGetScheduleArgs(ScheduleArgsO** out, int32_t slot);
int32_t GuiBackupGetTarget(BackupTargetO** out, GuiBackupTargetTab* tab, int32_t slot);
void GuiBackupShowTarget(BackupTargetO* target, GuiBackupTargetTab* tab, int32_t slot);
void GuiBackupResetTarget(GuiBackupTargetTab* tab, int32_t slot);
void GuiBackupUpdateTargetSensitivity(int32_t slot, int32_t which);
void GuiBackupBuildTargetTab(GuiBackupTargetTab* tab, Widget page, int32_t kind, int32_t slot);
void GuiBackupApplyScheduleSet(ScheduleArgsO* schedule, int32_t slot);
void GuiBackupApplyDupScheduleSet(ScheduleArgsO* schedule, int32_t slot);
void GuiBackupApplyTargetSet(BackupTargetO* target, int32_t slot);
void GuiBackupApplyDupTargetSet(BackupTargetO* target, int32_t slot);
int32_t GuiBackupScheduleSetWidgets(ListO** out, int32_t slot);
void GuiBackupKeepOptionsScreen(PlgScreenO* screen, int32_t slot, void* context);
void GuiBackupFreeOptionsScreen(int32_t slot);
void GuiBackupOfferClients(PlgScreenO* screen, int32_t slot);
void GuiBackupApplyLocalDriveRule(int32_t slot, PlgScreenO** screen);

BackupSelectionsO* GuiBackupTabSelections(int32_t slot);
ScheduleArgsO* GuiBackupTabSchedule(int32_t slot);
BackupTargetO* GuiBackupTabTarget(int32_t slot);
AdvOptionsO* GuiBackupTabAdvOptions(int32_t slot);

#ifdef __cplusplus
}
#endif

#endif
