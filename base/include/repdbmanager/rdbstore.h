/*
 * NAME
 *      rdbstore - the report table store: tables, table information and file index
 *
 * SYNOPSIS
 *      int32_t RDBStorageInit(void);
 *      void RDBStorageShutdown(void);
 *      ListO* RDBGetTableList(void);
 *      int32_t RDBFindTable(RdbTableInfoO** out, const char* name);
 *      int32_t RDBCreateTable(RdbTableInfoO** out, const char* name, ListO* fields, int32_t time);
 *      int32_t RDBCreateStatsProvidedTables(ListO* tables);
 *      int32_t RDBSaveTableInfo(RdbTableInfoO* table);
 *      void RDBSaveAllTableInfo(void);
 *      int32_t RDBReadFileIndex(ListO** out, const char* table);
 *      void RDBWriteFileIndex(RdbTableInfoO* table, ListO* index);
 *      int32_t RDBBeginRecordStorage(RdbStoringContextO** out, const char* table, ListO* fields);
 *      int32_t RDBStoreRecord(RdbStoringContextO* run, const void* image, int32_t length);
 *      void RDBEndRecordStorage(RdbStoringContextO** variable);
 *      int32_t RDBGetTransactionFile(RdbTransactionO** out, const char* table);
 *      int32_t RDBTransactionFileReady(RdbTransactionO** variable, const char* table);
 *      void RDBApplyAllTransactions(void);
 *      int32_t RDBApplyTransactions(RdbTableInfoO* table);
 *      int32_t RDBAddDatePurgeTransaction(const char* table, int32_t date);
 *      int32_t RDBTransactionsApplying(void);
 *      int32_t RDBTableNameIsUsable(const char* name);
 *      void RDBSetTimeSource(int32_t (*source)(int32_t* out));
 *      void RDBSetIndexCommitHooks(void (*before)(RdbTableInfoO*, ListO*), void (*after)(RdbTableInfoO*));
 *
 * DESCRIPTION
 *      Below the database directory, "tables" holds one directory per table, named as the
 *      table: "tableinfo.bin" (one RDB_PERSISTENT_TABLE_INFO), "fileindex.bin" (a LIST of
 *      RDB_INDEX_ENTRY, one per storage file), "writetransfiles" and the storage files
 *      "0", "1", ... Both .bin files are the object serialisation without head, and both
 *      are rewritten safely (".new", fsync, rename, fsync of the directory), so a crash
 *      leaves the old or the new file, never a torn one.
 *
 *      Table names come from s-record headers and statistics managers: only names that
 *      are leaf names and can stand as a stanza key of reptables.cfg are taken (no "/",
 *      "\", "[", "]", "=", CR, LF or control character; not "." or ".."; 1 to 255
 *      bytes). A table is found by its name without regard to case.
 *
 *      A storage run (RDBBeginRecordStorage to RDBEndRecordStorage) holds the table's
 *      write lock; its records go into the storage files as rdbfiles places them. A record
 *      is stored for good once its run has ended: the file index is the commit point, and
 *      the records written after its last rewrite are cut off again when the index is
 *      next read (see rdbfiles).
 *
 *      The purge settings, the transaction files' application and the serving and backup
 *      requests belong to other units; until they are built, purge method 0 with limit 0
 *      holds for every table, RDBApplyTransactions hands the table to the applier set by
 *      RDBSetTransactionApplier (rdbtrans in the daemon; none, so nothing is applied,
 *      until it is set); the serving, names, backup and restore requests are handled by
 *      rdbserve and rdbbackup.
 *
 *      Results are 1 success, 0 failure unless given otherwise. Traces go under "RDBSTORE".
 *
 * TABLEINFO.BIN: RDB_PERSISTENT_TABLE_INFO "s;o;o;o;i;b;i;i;i;i;i;i;I;o;i;" (magic 0xc9e2fccc)
 * FILEINDEX.BIN: LIST of RDB_INDEX_ENTRY "o;o;i;i;i;i;s;o;" (magic 0xc9e0930d)
 */
#ifndef HV_REPDBMANAGER_RDBSTORE_H
#define HV_REPDBMANAGER_RDBSTORE_H

#include <stdint.h>

#include "core/list.h"
#include "core/objwrappers.h"

#ifdef __cplusplus
extern "C" {
#endif

struct RdbLockO;

/* RDB_PERSISTENT_TABLE_INFO, format "s;o;o;o;i;b;i;i;i;i;i;i;I;o;i;": tableinfo.bin. */
typedef struct RdbPersistentTableInfoO {
    char* name;              /* s: table name */
    ListO* fields;           /* o: LIST of REP_FIELD, the union of every stored format */
    ListO* transactions;     /* o: LIST of RDB_TRANSACTION, oldest first */
    void* applying;          /* o: RDB_TRANSACTION being applied, or null */
    int32_t unused1;         /* i: 0 */
    int32_t indexed;         /* b: the first field is a primary index field */
    int32_t indexType;       /* i: REP_FIELD type of that field (0 or 13) */
    int32_t indexSize;       /* i: 4 for a primary-indexed table, else 0 */
    int32_t headerSize;      /* i: index size + 4 */
    int32_t nextFile;        /* i: next storage file number */
    int32_t oldestTime;      /* i: seconds of tarn time */
    int32_t nextTransaction; /* i: next transaction id */
    int64_t bytesUsed;       /* I: sum of the storage files' sizes */
    void* unused2;           /* o: null */
    int32_t unused3;         /* i: 0 */
} RdbPersistentTableInfoO;

/* RDB_TABLE_INFO, format "o;o;o;i;i;o;b;b;": one table, in memory only. */
typedef struct RdbTableInfoO {
    ListO* readLocks;              /* o: LIST of RDB_LOCK */
    struct RdbLockO* writeLock;    /* o: RDB_LOCK, or null */
    ListO* pendingReadLocks;       /* o: LIST of RDB_PENDING_READ_LOCK, in the order queued */
    int32_t purgeMethod;           /* i: 0 date, 1 own space limit, 2 global space */
    int32_t purgeLimit;            /* i: days or megabytes */
    RdbPersistentTableInfoO* info; /* o: the object of tableinfo.bin */
    int32_t applying;              /* b: a transaction of the table is being applied */
    int32_t globalPurgeWaiting;    /* b: the global space purge waits for the table */
} RdbTableInfoO;

/* RDB_TRANSACTION, format "i;b;i;o;o;". */
typedef struct RdbTransactionO {
    int32_t id;     /* i */
    int32_t ready;  /* b */
    int32_t type;   /* i: 0 s-records file, 1 date purge */
    void* payload;  /* o: RDB_WRITE_TRANSACTION_FILE or RDB_DATE_PURGE_TRANSACTION */
    void* reserved; /* o: null */
} RdbTransactionO;

/* RDB_WRITE_TRANSACTION_FILE, format "s;i;o;". */
typedef struct RdbWriteTransactionFileO {
    char* path;      /* s: {database}/tables/{table}/writetransfiles/{id} */
    int32_t applied; /* i: records already applied */
    void* reserved;  /* o: null */
} RdbWriteTransactionFileO;

/* RDB_DATE_PURGE_TRANSACTION, format "i;o;". */
typedef struct RdbDatePurgeTransactionO {
    int32_t date;   /* i: seconds */
    void* reserved; /* o: null */
} RdbDatePurgeTransactionO;

/* RDB_INDEX_ENTRY, format "o;o;i;i;i;i;s;o;": one storage file. */
typedef struct RdbIndexEntryO {
    ObjIntegerO* first; /* o: index of the first record, or null */
    ObjIntegerO* last;  /* o: index of the last record, or null */
    int32_t records;    /* i: records in the file */
    int32_t largest;    /* i: bytes of the largest record image */
    int32_t time;       /* i: tarn time of the run that last wrote the file */
    int32_t size;       /* i: bytes of the file, header included */
    char* name;         /* s: the storage file number in decimal */
    void* reserved;     /* o: null */
} RdbIndexEntryO;

/* One storage run (rdbfiles.h). */
typedef struct RdbStoringContextO RdbStoringContextO;

/* Results of RDBBeginRecordStorage besides 1 and 0. */
#define RDB_STORAGE_TABLE_BUSY 3

int32_t RDBStorageInit(void);
void RDBStorageShutdown(void);
ListO* RDBGetTableList(void);
/* The tables under the global space policy (purge method 2), in the order found. */
ListO* RDBGetGlobalSpaceList(void);
/* tables.cfg [Tables] "GlobalPurgeSpace" as bytes, read at start. */
int64_t RDBGetGlobalPurgeSpace(void);
int32_t RDBFindTable(RdbTableInfoO** out, const char* name);
int32_t RDBCreateTable(RdbTableInfoO** out, const char* name, ListO* fields, int32_t time);
int32_t RDBCreateStatsProvidedTables(ListO* tables);
int32_t RDBSaveTableInfo(RdbTableInfoO* table);
void RDBSaveAllTableInfo(void);
int32_t RDBReadFileIndex(ListO** out, const char* table);
void RDBWriteFileIndex(RdbTableInfoO* table, ListO* index);
int32_t RDBBeginRecordStorage(RdbStoringContextO** out, const char* table, ListO* fields);
int32_t RDBStoreRecord(RdbStoringContextO* run, const void* image, int32_t length);
void RDBEndRecordStorage(RdbStoringContextO** variable);
int32_t RDBGetTransactionFile(RdbTransactionO** out, const char* table);
int32_t RDBTransactionFileReady(RdbTransactionO** variable, const char* table);
void RDBApplyAllTransactions(void);
int32_t RDBApplyTransactions(RdbTableInfoO* table);
int32_t RDBAddDatePurgeTransaction(const char* table, int32_t date);
int32_t RDBTransactionsApplying(void);

/* The unit that applies a table's ready transactions (taking and releasing its write
 * lock); none until it is built, and RDBApplyTransactions then applies nothing. */
void RDBSetTransactionApplier(int32_t (*applier)(RdbTableInfoO* table));
/* Called before and (when it was written) after every rewrite of a file index through
 * RDBWriteFileIndex, which is a storage run's commit point even in the middle of the run;
 * the applier keeps its count of records applied in step with it. None by default. */
void RDBSetIndexCommitHooks(void (*before)(RdbTableInfoO* table, ListO* index),
                            void (*after)(RdbTableInfoO* table));
/* Sets or clears the table's applying flag, keeping RDBTransactionsApplying's count. */
void RDBSetApplying(RdbTableInfoO* table, int32_t on);

/* Whether the name may name a table (a leaf name that can stand as a stanza key). */
int32_t RDBTableNameIsUsable(const char* name);
/* How a new table is registered with the local reports plug-in; RepRegisterTablesFromInfos
 * unless a test sets another. */
void RDBSetTableRegistrar(int32_t (*registrar)(ListO* infos, const char* machine));
/* The clock of storage runs and table creation; TarnTime unless a test sets another. */
void RDBSetTimeSource(int32_t (*source)(int32_t* out));
/* The time of that clock; 1, or 0 when it cannot be had. */
int32_t RDBCurrentTime(int32_t* out);

/* The table's directory, {database}/tables/{name} (internal helper for the other units). */
#ifdef __cplusplus
}
#include <string>
std::string RDBTableDir(const RdbTableInfoO* table);
/* Writes the object to path through path.new, fsync and rename; 1/0. */
int32_t RDBSafeSerializeToFile(void* object, const std::string& path);
#endif

#endif
