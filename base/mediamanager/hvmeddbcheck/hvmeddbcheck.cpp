/*
 * NAME
 *      hvmeddbcheck - the media database check, run by an operator
 *
 * SYNOPSIS
 *      hvmeddbcheck [MODE]
 *
 * DESCRIPTION
 *      Opens the media database of $HVHOME, which the media manager owns alone: run it with
 *      the media manager down. Runs the consistency check (dbcheck.h) in MODE with its
 *      console flag set, so that every finding and the report's counters are printed on
 *      standard output, and then the check of the tables' indexes. MODE is that of
 *      MedDbCheck: 1 (the default) checks only, 2 compacts after a backup of the database
 *      itself, 3 checks and compacts, 4 lists the compact records.
 *
 * DIAGNOSTICS
 *      Exit status 0 when the database was found sound; 1 when the check found something bad
 *      (a backup whose segments are gone, a segment of no backup, a missing index file, a
 *      faulty index, ...), also when the compaction of mode 2 or 3 then took it away; 2 when
 *      the database could not be opened or a check could not run; 3 for a bad argument.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/context.h"
#include "database.h"
#include "dbcheck.h"
#include "medmgr.h"

namespace {

/* modeOf - the one optional argument, a mode of MedDbCheck; 0 when it is none */
int32_t modeOf(int argc, char** argv) {
    if (argc == 1)
        return MEDDB_CHECK_ONLY;
    if (argc != 2 || strlen(argv[1]) != 1 || argv[1][0] < '1' || argv[1][0] > '4')
        return 0;
    return argv[1][0] - '0';
}

} // namespace

int main(int argc, char** argv) {
    int32_t mode = modeOf(argc, argv);
    if (mode == 0) {
        fprintf(stderr, "usage: hvmeddbcheck [1|2|3|4]\n");
        return 3;
    }
    if (!ContextInitialize() || MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1) {
        fprintf(stderr, "hvmeddbcheck: cannot open the media database\n");
        return 2;
    }
    MedDbCheckSetConsole(1);
    int status = 2;
    if (MedDbCheck(mode, nullptr, nullptr) == 1) {
        int32_t findings = mode == MEDDB_CHECK_LIST ? 0 : MedDbCheckFindings();
        int32_t faults = mode == MEDDB_CHECK_LIST ? 0 : MedDbCheckIndexes();
        if (faults >= 0) {
            if (mode != MEDDB_CHECK_LIST)
                printf("%ld findings, %ld index faults\n", long(findings), long(faults));
            status = findings == 0 && faults == 0 ? 0 : 1;
        }
    }
    fflush(stdout);
    MedDatabaseRelease();
    return status;
}
