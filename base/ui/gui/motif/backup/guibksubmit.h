/*
 * NAME
 *      guibksubmit - Save and Submit of a backup screen: the job form from the tabs, its
 *                    validation and conversion, the request to the scheduler and its reply
 *
 * SYNOPSIS
 *      void GuiBackupSaveCB(Widget widget, XtPointer slot, XtPointer call);
 *      void GuiBackupSubmitCB(Widget widget, XtPointer slot, XtPointer call);
 *      void GuiBackupConfirmOverwriteCB(void* context);
 *      void GuiBackupSubmitJob(int32_t slot, int32_t saveOnly);
 *      void GuiBackupSaveModifiedSets(int32_t slot);
 *      void GuiHandleSubmitJobReply(void* body, int32_t* busy, Widget shell, Widget title);
 *      void GuiResetJobIdCB(Widget widget, XtPointer client, XtPointer call);
void GuiShowPluginOptionsScreen(void* object, PlgScreenO** holder, Widget form, void* context);
 *      void GuiShowPluginOptionsScreen(void* object, PlgScreenO** holder, Widget form, void* context);
 *
 * DESCRIPTION
 *      The job id a screen holds is the XmNuserData of its title field; -1 (no stored job)
 *      sends at once, any other id first asks whether to overwrite (Save) or modify
 *      (Submit) the stored job, and Cancel sends nothing. GuiBackupSubmitJob builds
 *      BACKUP_ARGS, validates it with GuiValidateJob (a failure is shown and nothing is
 *      sent), converts it to a JOB_RECORD and sends SCHED_SUBMIT_JOB_MSG (1401) to the
 *      server's "Schedule Manager" with the slot as context; the screen is busy until the
 *      reply. GuiHandleSubmitJobReply, shared with the restore screen, shows the outcome and
 *      on success puts the stored job's id into the title field. An edit of the title makes
 *      the id -1, so that an edited job is saved as a new one.
 *
 *      GuiShowPluginOptionsScreen, shared by the Backup Options tab and the restore screen,
 *      shows a PLG_SCREEN on a form: the screen the holder held loses its widgets and the
 *      holder's reference, the form shrinks to 1 by 1 so that it takes the new screen's size,
 *      and the holder keeps one reference of the new screen, built on the form with the
 *      context given (the job number of the screen's plug-in job, or null). Another object
 *      or no holder changes nothing.
 *
 * DIAGNOSTICS
 *      Traced under "GUI". Replies of another kind are ignored.
 */
#ifndef HV_GUI_MOTIF_GUIBKSUBMIT_H
#define HV_GUI_MOTIF_GUIBKSUBMIT_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "plugin/plgscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

/* CONFIRM_JOB_OVERWRITE_CONTEXT "i;b;" */
typedef struct ConfirmJobOverwriteContextO {
    int32_t slot;     /* i */
    int32_t saveOnly; /* b */
} ConfirmJobOverwriteContextO;

void GuiBackupSaveCB(Widget widget, XtPointer slot, XtPointer call);
void GuiBackupSubmitCB(Widget widget, XtPointer slot, XtPointer call);
void GuiBackupConfirmOverwriteCB(void* context);
void GuiBackupSubmitJob(int32_t slot, int32_t saveOnly);
void GuiBackupSaveModifiedSets(int32_t slot);
void GuiHandleSubmitJobReply(void* body, int32_t* busy, Widget shell, Widget title);
void GuiResetJobIdCB(Widget widget, XtPointer client, XtPointer call);
void GuiShowPluginOptionsScreen(void* object, PlgScreenO** holder, Widget form, void* context);

#ifdef __cplusplus
}
#endif

#endif
