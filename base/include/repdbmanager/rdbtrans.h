/*
 * NAME
 *      rdbtrans - incoming s-record blocks and the application of transaction files
 *
 * SYNOPSIS
 *      void RDBTransactionsInit(void);
 *      int32_t RDBApplyTableTransactions(RdbTableInfoO* table);
 *      int32_t RDBSRecNewBlock(RepSRecordsInfoO* info, void* cookie, char** dumpName);
 *      int32_t RDBSRecRecord(const void* bytes, int32_t length, void* cookie);
 *      void RDBSRecEnd(int32_t success, void* cookie);
 *
 * DESCRIPTION
 *      Each block of an s-record receive goes straight into its table in a storage run, or,
 *      when the table cannot be write-locked, is written unchanged by the reports library to
 *      the table's next transaction file (writetransfiles/{id}); the transaction becomes
 *      ready when its block has been written whole. The callbacks' cookie is an
 *      RdbSRecReceive; the reports library references its receive cookie as an object, so
 *      a receive passes them through callbacks of its own whose cookie is an object.
 *
 *      RDBTransactionsInit makes RDBApplyTableTransactions the store's transaction applier.
 *      A table's ready transactions are applied oldest first, one at a time, only while the
 *      table is idle: an s-records file is stored one read buffer per RDB_APPLY_TRANS_FILE_MSG
 *      (4501, an OBJ_INTEGER transaction id) that the process sends itself, so that other
 *      requests are served in between; a date purge is handed to the purger set by
 *      RDBSetDatePurger. While quitting an application stops after its current buffer,
 *      ends its storage run, which saves the count of records applied with the table, and
 *      sends RDB_APPLY_TRANS_FILE_OVER_MSG (4503) to the process; the next start goes on
 *      with the same file, skipping the records counted.
 *
 *      A storage run commits its records at every rewrite of the file index, also when it
 *      moves on to another storage file in the middle of an application, so the count of
 *      records applied is saved with each such commit: first noted in {id}.applied beside
 *      the transaction file (the count and the records the index will then list), then the
 *      index, then the table information. A process killed between the index and the
 *      table information starts again from the note, which holds when the index lists the
 *      records it names; so a kill at any point neither loses nor repeats a record.
 *
 *      A transaction file that cannot be read or whose header is bad is deleted. One that
 *      is readable but whose storage run cannot begin is kept, renamed {id}.kept, and its
 *      transaction dropped, so that it no longer holds back the table's later ones. A file
 *      is deleted only after the storage run that took its records has ended and the table
 *      information no longer lists it.
 *
 *      Results are 1 success, 0 failure. Traces go under "RDBSRRCV".
 */
#ifndef HV_REPDBMANAGER_RDBTRANS_H
#define HV_REPDBMANAGER_RDBTRANS_H

#include <stdint.h>

#include "reports/repsrecs.h"
#include "repdbmanager/rdbfiles.h"
#include "repdbmanager/rdbstore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* RDB_SREC_RECEIVE_CHANNEL: what one s-record receive has open. */
typedef struct RdbSRecReceive {
    RdbStoringContextO* run;      /* storage run of the current block, or null */
    RdbTransactionO* transaction; /* transaction file of the current block, or null */
    char* table;                  /* table of that transaction, pool string */
} RdbSRecReceive;

void RDBTransactionsInit(void);
int32_t RDBApplyTableTransactions(RdbTableInfoO* table);
/* How a date purge transaction is carried out (the purge unit); none: it is dropped. */
void RDBSetDatePurger(int32_t (*purger)(RdbTableInfoO* table, int32_t date));
int32_t RDBSRecNewBlock(RepSRecordsInfoO* info, void* cookie, char** dumpName);
int32_t RDBSRecRecord(const void* bytes, int32_t length, void* cookie);
void RDBSRecEnd(int32_t success, void* cookie);

#ifdef __cplusplus
}
#endif

#endif
