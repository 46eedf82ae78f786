/*
 * NAME
 *      statblocks - the statistics manager's numbered data blocks, their reference counts
 *      and the per-table record caches
 *
 * SYNOPSIS
 *      bool StatBlocksInitialize();
 *      bool StatNewBlock();
 *      bool StatAddRecordToBlock(StatTabReceiving& table, RepRecordO* record);
 *      bool StatFlushTableCache(StatTabReceiving& table, bool forced);
 *      bool StatReleaseBlock(int32_t block);
 *      bool StatAddServerToCurrentBlock(StatRegServerO* server);
 *      void StatAddBlockToServers(int32_t block);
 *      void StatRemoveBlockFromServers(int32_t block);
 *      int32_t StatCurrentBlock();  int32_t StatBlockRecordCount();
 *      std::vector<std::string> StatBlockFilesForServer(int32_t block, const std::string& server);
 *      void StatBlocksRelease();
 *
 * DESCRIPTION
 *      One block is current; records are cached per table and appended to the current
 *      block's table files. A block is finished when the next one is started, and deleted
 *      when no registered server still has to receive it. StatBlocksInitialize runs once,
 *      after the registered servers are loaded, and always starts a fresh block: the block
 *      found on disk keeps the records flushed to it at the last shutdown.
 *
 *      A table whose first field is a primary index keeps its file in ascending index
 *      order: only the third of its cache with the lowest indexes is written at a time, so
 *      that a late record can still be sorted in; a record older than one already on disk
 *      raises "Cache Too Small" and starts a new block.
 *
 *      A write that fails leaves the table file as it was before the write and the records
 *      at the front of the cache, so that the next flush writes them again.
 *
 * FILES (in the statistics directory)
 *      currentblock     text: the current block number in decimal, then "\n"
 *      N/               one block; numbers only grow
 *      N/refcount       4 bytes, signed 32-bit little-endian: servers still to receive N
 *      N/table          records of a table without a server name
 *      N/table_server   records of a table for that server
 *
 * TABLE FILE (all words little-endian)
 *      OFFSET  SIZE    DESCRIPTION
 *      0       4       T: length of the header, these 8 bytes included
 *      4       4       0
 *      8       T-8     REP_SRECORDS_INFO {table, common format, null} serialised
 *      T       ...     record images, each:
 *                        0   4   R: length of the image, these 4 bytes included
 *                        4   4   first-field value (tables with a primary index only)
 *                        4/8 ... the REP_RECORD serialised without a head, to R
 *
 * DIAGNOSTICS
 *      Traces go under "SMBLOCKS". A block number or reference count that cannot be
 *      written fails StatNewBlock, and with it the work that needed the new block.
 */
#ifndef HV_STATSMANAGER_STATBLOCKS_H
#define HV_STATSMANAGER_STATBLOCKS_H

#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "core/list.h"
#include "messages/statsmgr.h"
#include "reports/reptables.h"
#include "reports/repvalues.h"

/* One announcing process of a table. */
struct StatContributor {
    int32_t processId = 0;
    int32_t announceId = 0;
    RepRecordFromRecordPreCalcO* plan = nullptr; /* its format to the table's; one reference */
    ListO* format = nullptr;                     /* as it announced it; one reference */
    int32_t fieldCount = 0;
};

/* A table being received, keyed by (table, server) without regard to case. */
struct StatTabReceiving {
    StatTabReceiving() = default;
    StatTabReceiving(const StatTabReceiving&) = delete;
    StatTabReceiving& operator=(const StatTabReceiving&) = delete;
    ~StatTabReceiving();

    std::string table;
    std::string server;                        /* may be empty */
    ListO* format = nullptr;                   /* common record format; one reference */
    std::vector<StatContributor> contributors; /* each holds its own references */
    int32_t recordsInBlock = 0;                /* only zero or not zero matters */
    bool headerWritten = false;
    bool indexed = false;
    int32_t indexType = 0; /* 0 integer or 13 system time */
    int32_t nextAnnounceId = 100;
    int32_t cacheSize = 0;
    int32_t flushCount = 0;
    std::deque<RepRecordO*> cache; /* not yet on disk; one reference each */
    void* lastWritten = nullptr;   /* index value of the last record on disk in this block */
};

/* Every table being received, for the block code (stattables.cpp). */
std::vector<StatTabReceiving*> StatAllTables();

bool StatBlocksInitialize();
bool StatNewBlock();
bool StatAddRecordToBlock(StatTabReceiving& table, RepRecordO* record);
bool StatFlushTableCache(StatTabReceiving& table, bool forced);
bool StatReleaseBlock(int32_t block);
bool StatAddServerToCurrentBlock(StatRegServerO* server);
void StatAddBlockToServers(int32_t block);
void StatRemoveBlockFromServers(int32_t block);
int32_t StatCurrentBlock();
int32_t StatBlockRecordCount();
/* The path of block N's directory. */
std::string StatBlockPath(int32_t block);
/* The leaf name of a table's file in a block: table, or table "_" server. */
std::string StatTableFileName(const StatTabReceiving& table);
/* The table files of a block that are for the server (table_server files of other servers,
 * names with a "." and the reference count are not). */
std::vector<std::string> StatBlockFilesForServer(int32_t block, const std::string& server);
void StatBlocksRelease();

#endif
