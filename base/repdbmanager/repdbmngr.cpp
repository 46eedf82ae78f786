/*
 * NAME
 *      repdbmngr - the reports database manager's process-wide state
 *
 * DESCRIPTION
 *      The database directory, the quitting flag and the diagnostic flag, set by the
 *      process's start-up and quit sequence and read by the units of the store.
 */
#include "repdbmanager/repdbmngr.h"

#include <string>

namespace {

std::string gDatabaseDir;
int32_t gQuitting = 0;
int32_t gDiagnostic = 0;

} // namespace

extern "C" {

/* RDBGetDatabaseDir - {reports}/dbmgr, or null before it is set */
const char* RDBGetDatabaseDir(void) {
    return gDatabaseDir.empty() ? nullptr : gDatabaseDir.c_str();
}

int32_t RDBSetDatabaseDir(const char* path) {
    gDatabaseDir = path != nullptr ? path : "";
    return 1;
}

int32_t RDBIsQuitting(void) {
    return gQuitting;
}

void RDBSetQuitting(int32_t quitting) {
    gQuitting = quitting != 0;
}

int32_t RDBDiagnosticTracing(void) {
    return gDiagnostic;
}

void RDBSetDiagnosticTracing(int32_t on) {
    gDiagnostic = on != 0;
}

} // extern "C"
