/*
 * NAME
 *      guisetsbackup - the set rows of the backup screen and its saved jobs, through the set
 *                      service (guisets.h)
 *
 * SYNOPSIS
 *      void    GuiBackupHookSetRows(int32_t slot);
 *      void    GuiBackupClearSetRows(int32_t slot);
 *      GuiSetLoadO* GuiBackupMakeSetLoad(int32_t kind, int32_t slot);
 *      void    GuiBackupSetLoadCB(Widget w, XtPointer client, XtPointer call);
 *      void    GuiBackupSetSaveCB(Widget w, XtPointer client, XtPointer call);
 *      void    GuiBackupSaveModifiedRows(int32_t slot);
 *      void    GuiBackupSetDeleteCB(Widget w, XtPointer client, XtPointer call);
 *      void    GuiBackupSetModifyCB(Widget w, XtPointer client, XtPointer call);
 *      void    GuiBackupSetModifyAllowed(int32_t slot, int32_t allowed, const char* ignored, void* check);
 *      void    GuiBackupUncheckModifyCB(void* check);
 *      int32_t GuiBackupSelectionSetWidgets(ListO** out, int32_t slot);
 *      int32_t GuiBackupTargetSetWidgets(ListO** out, int32_t slot);
int32_t GuiBackupAdvSetWidgets(ListO** out, int32_t slot);
 *      int32_t GuiBackupAdvSetWidgets(ListO** out, int32_t slot);
 *      void    GuiBackupRefreshSelectionDisplay(int32_t success, void* slot);
 *      void    GuiBackupSelectionDeletedCB(int32_t success, void* slot);
 *      void    GuiBackupTargetDeletedCB(int32_t success, void* slot);
 *      void    GuiBackupSelectionModifiedCB(void* slot);
 *      void    GuiBackupTargetModifiedCB(void* slot);
 *      void    GuiBackupAskJobList(int32_t slot);
 *      void    GuiBackupAskJob(int32_t slot, int32_t jobId, const char* server);
 *
 * DESCRIPTION
 *      Rows of set kind 1 ("BackupSelectionSets", Selections tab), 3 ("ScheduleSets",
 *      Schedule tab), 4 ("BackupTargetSets", Target tab) and 5 ("BackupAdOptsSets", Advanced
 *      Options tab): each row's Load, Save As, Delete
 *      and Modify are hooked once when the slot is built, with the slot as client data; the
 *      kind is found by the widget. Modify asks the server's "Auditor" for "ADMINISTER_SETS"
 *      first; a refusal shows the refusal and clears the check. A reset brings every row to
 *      the no-set state. Save and Submit store the set of every row whose Modify check is
 *      on under the name and id the row holds (a modify request) before the job is built.
 *      The saved job chooser and a stored job by id load into the screen
 *      through GuiBackupLoadJob.
 *      Once a selection set is saved, GuiBackupRefreshSelectionDisplay shows the selection
 *      tree in the tab's holder again, every node open.
 *
 * DIAGNOSTICS
 *      Traced under "GUI": the save's "Save the set to a user defined name", a modified row's
 *      "Save the set to the name %s".
 */
#ifndef HV_GUI_MOTIF_GUISETSBACKUP_H
#define HV_GUI_MOTIF_GUISETSBACKUP_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "guisets.h"

#ifdef __cplusplus
extern "C" {
#endif

void GuiBackupHookSetRows(int32_t slot);
void GuiBackupClearSetRows(int32_t slot);
GuiSetLoadO* GuiBackupMakeSetLoad(int32_t kind, int32_t slot);
void GuiBackupSetLoadCB(Widget w, XtPointer client, XtPointer call);
void GuiBackupSetSaveCB(Widget w, XtPointer client, XtPointer call);
void GuiBackupSaveModifiedRows(int32_t slot);
void GuiBackupSetDeleteCB(Widget w, XtPointer client, XtPointer call);
void GuiBackupSetModifyCB(Widget w, XtPointer client, XtPointer call);
void GuiBackupSetModifyAllowed(int32_t slot, int32_t allowed, const char* ignored, void* check);
void GuiBackupUncheckModifyCB(void* check);
int32_t GuiBackupSelectionSetWidgets(ListO** out, int32_t slot);
int32_t GuiBackupTargetSetWidgets(ListO** out, int32_t slot);
int32_t GuiBackupAdvSetWidgets(ListO** out, int32_t slot);
void GuiBackupRefreshSelectionDisplay(int32_t success, void* slot);
void GuiBackupSelectionDeletedCB(int32_t success, void* slot);
void GuiBackupTargetDeletedCB(int32_t success, void* slot);
void GuiBackupSelectionModifiedCB(void* slot);
void GuiBackupTargetModifiedCB(void* slot);
void GuiBackupAskJobList(int32_t slot);
void GuiBackupAskJob(int32_t slot, int32_t jobId, const char* server);

#ifdef __cplusplus
}
#endif

#endif
