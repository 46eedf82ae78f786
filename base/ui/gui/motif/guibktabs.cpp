/*
 * guibktabs - the new-job objects of the backup screen's four job tabs (see guibktabs.h).
 */
#include "guibktabs.h"

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/tree.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("GUI")

extern "C" {

/* GuiBackupTabSelections - an empty selection tree */
BackupSelectionsO* GuiBackupTabSelections(int32_t) {
    BackupSelectionsO* selections = nullptr;
    if (!ObjCreate(&selections, BackupSelectionsO, BACKUP_SELECTIONS_MAGIC, BACKUP_SELECTIONS_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    selections->tree = TreeNewFromPool(MemGetDefaultPoolId());
    return selections;
}

/* GuiBackupTabSchedule - run once, at once */
ScheduleArgsO* GuiBackupTabSchedule(int32_t) {
    ScheduleArgsO* schedule = nullptr;
    if (!ObjCreate(&schedule, ScheduleArgsO, SCHEDULE_ARGS_MAGIC, SCHEDULE_ARGS_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    schedule->type = JOB_SCHEDULE_IMMEDIATE;
    return schedule;
}

/* GuiBackupTabTarget - any device */
BackupTargetO* GuiBackupTabTarget(int32_t) {
    BackupTargetO* target = nullptr;
    if (!ObjCreate(&target, BackupTargetO, BACKUP_TARGET_MAGIC, BACKUP_TARGET_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    target->anyDevice = 1;
    return target;
}

/* GuiBackupTabAdvOptions - an archive with no option chosen */
AdvOptionsO* GuiBackupTabAdvOptions(int32_t) {
    AdvOptionsO* options = nullptr;
    if (!ObjCreate(&options, AdvOptionsO, ADVOPTIONS_MAGIC, ADVOPTIONS_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    options->kind = 1;
    return options;
}

} // extern "C"
