/*
 * NAME
 *      guibktabs - what the backup screen's four job tabs give for a new job: the selections,
 *                  the schedule, the target and the advanced options
 *
 * SYNOPSIS
 *      BackupSelectionsO* GuiBackupTabSelections(int32_t slot);
 *      ScheduleArgsO*     GuiBackupTabSchedule(int32_t slot);
 *      BackupTargetO*     GuiBackupTabTarget(int32_t slot);
 *      AdvOptionsO*       GuiBackupTabAdvOptions(int32_t slot);
 *
 * DESCRIPTION
 *      Each hands the caller one reference to a new object, or null when memory ran out.
 *      The tabs' own widgets are not read here yet: every call answers the object a tab
 *      shows after a reset (no selection, run immediately, any device, an archive with no
 *      option chosen), so that a job saved from the screen carries those defaults.
 */
#ifndef HV_GUI_MOTIF_GUIBKTABS_H
#define HV_GUI_MOTIF_GUIBKTABS_H

#include <stdint.h>

#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"

#ifdef __cplusplus
extern "C" {
#endif

BackupSelectionsO* GuiBackupTabSelections(int32_t slot);
ScheduleArgsO* GuiBackupTabSchedule(int32_t slot);
BackupTargetO* GuiBackupTabTarget(int32_t slot);
AdvOptionsO* GuiBackupTabAdvOptions(int32_t slot);

#ifdef __cplusplus
}
#endif

#endif
