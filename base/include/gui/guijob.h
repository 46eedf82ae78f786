/*
 * NAME
 *      guijob - checks of backup and restore jobs and saved selection sets before use
 *
 * SYNOPSIS
 *      int32_t GuiValidateJob(void* job, char** text);
 *      int32_t GuiCheckSavedSet(void* set);
 *      int32_t GuiCheckSavedJob(void* job);
 *
 * DESCRIPTION
 *      GuiValidateJob takes a BACKUP_ARGS or a RESTORE_ARGS as the GUI edited it and answers
 *      1 when it may be saved or submitted. A selected check box or radio button of the
 *      plug-in's options screen may carry DEPENDANCY records ("SelectionSet": the job
 *      names a selection set; "TypeArchive": the job archives) that must hold as their
 *      required flag says. A backup's duplication phase needs a target set unless gui.cfg
 *      [Jobs] "Targetless Duplicates" is true, and a plug-in type that may not write to
 *      local drives refuses a target that forces them. On 0 the reason, when there is one,
 *      is a new pool string in *text that the caller frees.
 *
 *      GuiCheckSavedSet accepts a saved BACKUP_SELECTIONS whose tree is one client node with
 *      one plug-in node, converting the file system plug-in types of older releases to
 *      1099000 "File System" where the client's cached table knows that plug-in.
 *
 * DIAGNOSTICS
 *      Trace tag GUILIB. Nothing is logged.
 */
#ifndef HV_GUI_GUIJOB_H
#define HV_GUI_GUIJOB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t GuiValidateJob(void* job, char** text);
int32_t GuiCheckSavedSet(void* set);
int32_t GuiCheckSavedJob(void* job);

#ifdef __cplusplus
}
#endif

#endif
