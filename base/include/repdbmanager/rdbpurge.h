/*
 * NAME
 *      rdbpurge - purging of stored tables
 *
 * SYNOPSIS
 *      int32_t RDBDatePurge(RdbTableInfoO* table, int32_t date);
 *      int32_t RDBNewDatePurgeTransaction(RdbTableInfoO* table, int32_t date);
 *      void RDBReadPurgeSettings(RdbTableInfoO* table);
 *      void RDBPurgeSettingsScreen(const char* name);
 *      int32_t RDBDatePurgeCheck(RdbTableInfoO* table, const TimeBreakdownT* local);
 *      void RDBPurgeTablesByDate(int32_t now);
 *      void RDBUpdateTableUsage(RdbTableInfoO* table, ListO* index, int32_t time);
 *      int32_t RDBSingleSpacePurge(RdbTableInfoO* table, int32_t time, ListO* index);
 *      int32_t RDBGlobalSpacePurgeStep(int32_t now);
 *      int32_t RDBGlobalSpacePurgeHandler(MsgMessageO* message, void* cookie);
 *      int32_t RDBSetPurgeAlarm(void);
 *      void RDBCancelPurgeAlarm(void);
 *      void RDBPurgeAlarm(void* cookie);
 *
 * DESCRIPTION
 *      RDBDatePurge deletes, under the table's write lock, every storage file whose index
 *      entry was last written before the date (seconds), and keeps the table's oldest file
 *      time and bytes used in step with the files left. The file index is rewritten before
 *      the files go, so that it never lists a deleted file. It is the store's date purger
 *      for date-purge transactions (RDBSetDatePurger).
 *
 *      RDBNewDatePurgeTransaction queues a ready date purge of a table that is busy: it
 *      appends the transaction, writes the table information and applies the table's
 *      transactions; 1 when queued.
 *
 *      RDBReadPurgeSettings sets a table's purge method and limit from tables.cfg [Tables]:
 *      TABLEPurgeMethod "By space used" (method 1, limit TABLEPurgeSpace megabytes, default
 *      15) or "By date" (method 0, limit TABLEPurgeTime days, default 31); anything else
 *      follows "GlobalPurgeMethod": "By space used" gives method 2, anything else method 0
 *      with "GlobalPurgeTime" days (default 31). The words are compared ignoring case. The
 *      store reads them whenever it finds or creates a table.
 *
 *      RDBDatePurgeCheck purges a table whose oldest file time lies before the local time
 *      moved back by its limit in calendar days: at once when the table is idle, else as a
 *      date-purge transaction that runs when its locks go. RDBPurgeTablesByDate runs the
 *      check, at the time given, for every table purged by date, in table-list order.
 *
 *      RDBUpdateTableUsage sets the oldest file time (the smallest entry time, or the time
 *      given when it is smaller or the index is empty; a time of 0 takes the entries') and
 *      the bytes used (the sum of the entries' sizes).
 *
 *      The global space purge works on the tables of method 2: while their bytes used sum
 *      to the "GlobalPurgeSpace" limit or more, each RDBGlobalSpacePurgeStep deletes from
 *      the table with the oldest file time its first storage file, in index order, that is
 *      not newer than that time, and gives 1; 0 when nothing is to be done, or when that
 *      table is locked: it is then marked, and its last lock's release asks again. The
 *      handler of RDB_GLOBAL_SPACE_PURGE_MSG (4504) takes the message only from this
 *      process and sends it to itself again after each file, so other work is served
 *      between two deletions.
 *
 *      RDBSetPurgeAlarm sets the purge alarm tables.cfg [Tables] "TimeCheckFrequency"
 *      hours from now (default 24, at least 1); RDBCancelPurgeAlarm removes it. The alarm,
 *      RDBPurgeAlarm, runs the date checks at the system time, sends
 *      RDB_GLOBAL_SPACE_PURGE_MSG to the process and sets itself again; not while quitting.
 *
 *      RDBSingleSpacePurge, for a table of method 1 under the write lock of the storage run
 *      that has just ended (its file index given), deletes while the table's bytes used are
 *      at least its limit in megabytes every storage file of the oldest time, then of the
 *      next oldest, stopping as soon as the bytes used fall below the limit; the index is
 *      written before the files go and the usage recomputed, the caller saves the table
 *      information. A limit below 1 MB purges nothing. The store calls it, and
 *      RDBDatePurgeCheck for a table of method 0, at the end of every storage run.
 *
 *      RDBPurgeSettingsScreen writes, when the store creates a table, the three option
 *      stanzas of its purge settings into tables.cfg, [Tables:TABLEPurgeMethod] (a "Combo"
 *      of the three methods), [Tables:TABLEPurgeSpace] and [Tables:TABLEPurgeTime] (each a
 *      "Range" 1 to 32000), each replacing a stanza of its name. Their values are the new
 *      table's settings: the method "Use global policy" when [Tables] "GroupingDefault" is
 *      TRUE, else "TableDefaultPurgeMethod" ("By date"), and "TableDefaultPurgeSpace" and
 *      "TableDefaultPurgeTime" (10 each), except that a setting of the table that tables.cfg
 *      already holds is kept as the value; the table's settings are then read from them.
 *
 *      Results are 1 success, 0 failure. Traces go under "RDBPURGE".
 */
#ifndef HV_REPDBMANAGER_RDBPURGE_H
#define HV_REPDBMANAGER_RDBPURGE_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgwait.h"
#include "core/timeconv.h"
#include "repdbmanager/rdbstore.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t RDBDatePurge(RdbTableInfoO* table, int32_t date);
int32_t RDBNewDatePurgeTransaction(RdbTableInfoO* table, int32_t date);
void RDBReadPurgeSettings(RdbTableInfoO* table);
void RDBPurgeSettingsScreen(const char* name);
int32_t RDBDatePurgeCheck(RdbTableInfoO* table, const TimeBreakdownT* local);
void RDBPurgeTablesByDate(int32_t now);
void RDBUpdateTableUsage(RdbTableInfoO* table, ListO* index, int32_t time);
int32_t RDBSingleSpacePurge(RdbTableInfoO* table, int32_t time, ListO* index);
int32_t RDBGlobalSpacePurgeStep(int32_t now);
int32_t RDBGlobalSpacePurgeHandler(MsgMessageO* message, void* cookie);
int32_t RDBSetPurgeAlarm(void);
void RDBCancelPurgeAlarm(void);
void RDBPurgeAlarm(void* cookie);

#ifdef __cplusplus
}
#endif

#endif
