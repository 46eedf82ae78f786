/*
 * NAME
 *      stattables - the tables being received: announces, the common record format, posts
 *
 * SYNOPSIS
 *      void StatTablesInitialize(int32_t minCache);
 *      bool StatPrepareForRecords(int32_t* announceId, const char* table, const char* server,
 *                                 ListO* format, int32_t cacheSize, const MsgAddressO* from);
 *      void StatPostRecord(const StatPostRecordO* post, const MsgAddressO* from);
 *      void StatProcessDied(int32_t processId);
 *      ListO* StatBuildProvidedTables(const char* server);
 *      void StatTablesRelease();
 *
 * DESCRIPTION
 *      Tables are keyed by (table name, server name), both without regard to case, and kept
 *      in the order they were first announced. A table's common format only grows: a
 *      process that announces fields the table lacks starts a new block first, so that the
 *      records of the old format stay in earlier blocks, and every contributor's conversion
 *      is computed again for the new format. Names become file names of a block and must be
 *      leaf names; an announce with another is refused.
 *
 *      Tables live only in memory: daemons announce again after a restart.
 *
 * DIAGNOSTICS
 *      Traces go under "HVSTATMG". A refused announce raises "Cannot Accept Records" to every
 *      server; a refused post is traced and dropped.
 */
#ifndef HV_STATSMANAGER_STATTABLES_H
#define HV_STATSMANAGER_STATTABLES_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "stats/statrecords.h"

void StatTablesInitialize(int32_t minCache);
bool StatPrepareForRecords(int32_t* announceId, const char* table, const char* server, ListO* format,
                           int32_t cacheSize, const MsgAddressO* from);
void StatPostRecord(const StatPostRecordO* post, const MsgAddressO* from);
void StatProcessDied(int32_t processId);
ListO* StatBuildProvidedTables(const char* server);
void StatTablesRelease();

#endif
