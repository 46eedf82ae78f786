/*
 * NAME
 *      dbconfig - the database home directory
 *
 * DESCRIPTION
 *      Every database is a directory under one home, which a site may move with
 *      configure.cfg [Directories] "database"; without that key it is db under the
 *      product's home directory. The setting is read on every call, so a change reaches
 *      the next database opened.
 */
#include "core/cfg.h"
#include "core/memory.h"
#include "core/path.h"
#include "database/dbconfig.h"
#include "dbint.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("DBCONFIG")

extern "C" {

int32_t DbGetHomeDir(char** path) {
    return DbGuard<int32_t>("DbGetHomeDir", 0, [&]() -> int32_t {
        if (path == nullptr)
            return 1;
        char* home = nullptr;
        PathGetHomeDir(&home);
        char* fallback = PathBuild(home != nullptr ? home : "", "db", nullptr);
        CfgGetString(path, "configure.cfg", "Directories", "database", fallback);
        MemFree(&fallback);
        if (home != nullptr)
            MemFree(&home);
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Db home dir is %s", *path != nullptr ? *path : "(null)");
        return 1;
    });
}

} // extern "C"
