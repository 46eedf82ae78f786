/*
 * NAME
 *      rdbpurge - purging of stored tables
 *
 * SYNOPSIS
 *      int32_t RDBDatePurge(RdbTableInfoO* table, int32_t date);
 *
 * DESCRIPTION
 *      RDBDatePurge deletes, under the table's write lock, every storage file whose index
 *      entry was last written before the date (seconds), and keeps the table's oldest file
 *      time and bytes used in step with the files left. The file index is rewritten before
 *      the files go, so that it never lists a deleted file. It is the store's date purger
 *      for date-purge transactions (RDBSetDatePurger).
 *
 *      The space purges and the purge alarm are not built.
 *
 *      Results are 1 success, 0 failure. Traces go under "RDBPURGE".
 */
#ifndef HV_REPDBMANAGER_RDBPURGE_H
#define HV_REPDBMANAGER_RDBPURGE_H

#include <stdint.h>

#include "repdbmanager/rdbstore.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t RDBDatePurge(RdbTableInfoO* table, int32_t date);

#ifdef __cplusplus
}
#endif

#endif
