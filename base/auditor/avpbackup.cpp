/*
 * NAME
 *      avpbackup - the backup state of one of the auditor's store files
 *
 * SYNOPSIS
 *      int32_t AudBackupStateForFile(int32_t state, const char* file, const char* copy);
 *
 * DESCRIPTION
 *      A backup of the auditor's files takes a copy of each store file at the start (state
 *      3) and deletes it at the end (4); a restore (1, then 2) replaces the live files from
 *      outside and only traces here. Every store's own state routine calls this with its
 *      file and its copy (full paths). Result 1 or 0 as the table of states says.
 *
 * DIAGNOSTICS
 *      A store file missing at state 3 is logged (100001, Error) as well as traced.
 */
#include <unistd.h>

#include "auditor.h"
#include "core/file.h"
#include "core/log.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("AUDBACKUP")

namespace {

constexpr int32_t kLogError = 96;
constexpr int32_t kLogMissingFile = 100001;

int32_t applyState(int32_t state, const char* file, const char* copy) {
    switch (state) {
    case 1:
        ModuleTrace(1, 0, TRACE_NORMAL, "Start Restore of the '%s' file ", copy);
        return 1;
    case 2:
        ModuleTrace(2, 0, TRACE_NORMAL, "Restored the '%s' file", file);
        return 1;
    case 3:
        if (access(file, F_OK) == 0) {
            ModuleTrace(3, 0, TRACE_NORMAL, "The file '%s' exists so make a copy to backup '%s'", file, copy);
            return FileCopy(file, copy) == 1 ? 1 : 0;
        }
        ModuleTrace(4, 0, TRACE_ALWAYS, "Failed to find file '%s' file to backup", file);
        LogMessage(kLogMissingFile, kLogError, nullptr, "Failed to find file '%s' file to backup", file);
        return 0;
    case 4:
        ModuleTrace(5, 0, TRACE_NORMAL, "Backed-up the '%s' file", file);
        return FileDelete(copy) == 1 ? 1 : 0;
    default:
        ModuleTrace(6, 0, TRACE_ALWAYS, "Set to Invalid backup state '%ld'", long(state));
        return 0;
    }
}

} // namespace

extern "C" {

/* AudBackupStateForFile - one state of a backup or restore applied to one store file */
int32_t AudBackupStateForFile(int32_t state, const char* file, const char* copy) {
    int32_t result = 0;
    if (file != nullptr && copy != nullptr)
        result = applyState(state, file, copy);
    ModuleTrace(7, 0, TRACE_NORMAL, "Changed backup state == %s", result ? "TRUE" : "FALSE");
    return result;
}

} // extern "C"
