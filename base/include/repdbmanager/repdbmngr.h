/*
 * NAME
 *      repdbmngr - the reports database manager's process-wide state
 *
 * SYNOPSIS
 *      const char* RDBGetDatabaseDir(void);
 *      int32_t RDBSetDatabaseDir(const char* path);
 *      int32_t RDBIsQuitting(void);
 *      void RDBSetQuitting(int32_t quitting);
 *      int32_t RDBDiagnosticTracing(void);
 *      void RDBSetDiagnosticTracing(int32_t on);
 *
 * DESCRIPTION
 *      hvrepdbmngr (process 10, "Reports DB Manager") keeps its report tables below the
 *      database directory, "dbmgr" of the reports directory. The quitting flag is set once
 *      the process manager asks the process to end; while it is set the store starts no
 *      new work of its own. The diagnostic flag is tables.cfg [Tables] "DiagnosticTracing".
 *      The process is single-threaded: this state is plain globals.
 */
#ifndef HV_REPDBMANAGER_REPDBMNGR_H
#define HV_REPDBMANAGER_REPDBMNGR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

const char* RDBGetDatabaseDir(void);
int32_t RDBSetDatabaseDir(const char* path);
int32_t RDBIsQuitting(void);
void RDBSetQuitting(int32_t quitting);
int32_t RDBDiagnosticTracing(void);
void RDBSetDiagnosticTracing(int32_t on);

#ifdef __cplusplus
}
#endif

#endif
