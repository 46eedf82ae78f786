/*
 * dbint - what the modules of the database library share and nobody outside uses.
 *
 * Little-endian access   DbGet32/DbPut32/DbGet64/DbPut64 on byte addresses: every stored
 *                        word of block files, nodes and records goes through these.
 * Whole transfers        DbReadAt/DbWriteAt: positioned reads and writes that repeat until
 *                        the whole length moved (a short write is completed, never counted
 *                        as done); 1 on success, 0 on failure (errno kept).
 * Error code             IndxSetError sets the sticky code that IndxError returns.
 * Kinds                  IndxRegisterKinds registers the library's templates once.
 * Journal                every operation that writes in place journals the old images first
 *                        (journal.cpp); the records file's end is kept beside the block file.
 * Operation hook         the table layer learns when an operation on its block file begins
 *                        (first block touched), is backed out or is released, so a back-out
 *                        also restores the fields' tree words.
 * Node access            the B-tree node helpers shared by btree.cpp and cursor.cpp.
 * Entry guard            DbGuard/DbGuardVoid run the body of every extern "C" entry point:
 *                        an exception never leaves the library; it is traced, the error
 *                        code becomes the read error, and the entry point returns its
 *                        failure value (guard.cpp).
 */
#ifndef HV_DATABASE_DBINT_H
#define HV_DATABASE_DBINT_H

#include <stdint.h>
#include <string.h>

#include "core/objbase.h"
#include "database/blck.h"
#include "hv/bytes.h"
#include "database/btree.h"
#include "database/cursor.h"
#include "database/indx.h"

/* ---- little-endian words ---- */
inline uint32_t DbGet32(const void* at) {
    return hv::GetLe32(at);
}
inline void DbPut32(void* at, uint32_t value) {
    hv::PutLe32(at, value);
}
inline int32_t DbGetInt32(const void* at) {
    return int32_t(DbGet32(at));
}
inline uint64_t DbGet64(const void* at) {
    return hv::GetLe64(at);
}
inline void DbPut64(void* at, uint64_t value) {
    hv::PutLe64(at, value);
}

/* ---- entry guard ---- */
/* An exception stopped the entry point: trace it, set the read error. */
void DbCaught(const char* entry) noexcept;

template <typename R, typename F> R DbGuard(const char* entry, R failure, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        DbCaught(entry);
        return failure;
    }
}

template <typename F> void DbGuardVoid(const char* entry, F&& body) noexcept {
    try {
        body();
    } catch (...) {
        DbCaught(entry);
    }
}

/* Warning levels of the library's log records. */
#define DB_LOG_WARNING 80
#define DB_LOG_ERROR 96

extern "C" {

/* ---- whole positioned transfers ---- */
int32_t DbReadAt(int32_t descriptor, int64_t offset, void* buffer, int32_t length, int32_t* got);
int32_t DbWriteAt(int32_t descriptor, int64_t offset, const void* buffer, int32_t length);

/* ---- a crash at a chosen moment (for the crash tests) ---- */
/* The process kills itself (SIGKILL) at the step-th change it makes to a database file from
 * now on: a write (which is torn first: half its bytes go out), a flush, a cut or a removal.
 * 0 turns it off. */
void DbSetCrashPoint(int32_t step);
/* Counts one change other than a write; the chosen one kills the process. */
void DbCrashPoint(void);

/* ---- error code ---- */
void IndxSetError(int32_t code);

/* The name of a block file's rollback journal: the block file's name and this. */
#define INDX_JOURNAL_SUFFIX "-journal"
int32_t IndxIsJournalName(const char* name);

/* 1 for null or a LIST of OBJ_STRING items (a list of table names). */
int32_t IndxIsNameList(ListO* names);

/* ---- kinds: INDX_DATABASE, INDX_TABLE, INDX_FIELD, INDX_CURSOR, INDX_KEY_INFO, DB_RECORD ---- */
int32_t IndxRegisterKinds(void);

/* ---- operation hook of a block file ---- */
enum { BLCK_OP_BEGIN = 0, BLCK_OP_BACKOUT = 1, BLCK_OP_RELEASE = 2 };
typedef void (*BlckOperationHookT)(void* cookie, int32_t event);
int32_t BlckSetOperationHook(BlckControlO* control, BlckOperationHookT hook, void* cookie);
/* 1 while an operation holds blocks in the cache. */
int32_t BlckInOperation(BlckControlO* control);
/* BlckGetBlock that tells whether the block was read from the file now (1) or cached (0). */
int32_t BlckGetBlockFresh(void** data, BlckControlO* control, int32_t number, int32_t* fresh);
/* A block found damaged: refused by every later get of the operation. */
void BlckRefuseBlock(BlckControlO* control, int32_t number);
/* How many damaged nodes were refused so far (the record layer reports them as read errors). */
int32_t IndxDamagedNodes(void);

/* The file descriptor of an open block file, -1 when none. */
int32_t BlckDescriptor(BlckControlO* control);

/* ---- the rollback journal and the records file beside a block file ---- */
/* 0 no journal, 1 journal without flushes to disk, 2 journal flushed (the default). */
void BlckSetJournalMode(int32_t mode);
int32_t BlckJournalMode(void);
/* The records file the operations write; rolls back what an interrupted one left. */
int32_t BlckAttachRecords(BlckControlO* control, int32_t descriptor);
/* The records file's end, kept in memory; -1 when it cannot be known. */
int64_t BlckRecordsEnd(BlckControlO* control);
void BlckRecordsWritten(BlckControlO* control, int64_t offset, int64_t length);
void BlckRecordsCut(BlckControlO* control, int64_t end);
/* Journal the records bytes [offset, offset + length) before they are overwritten in place. */
int32_t BlckJournalRecords(BlckControlO* control, int64_t offset, int32_t length);

/* ---- B-tree nodes (layout in btree.cpp) ---- */
#define INDX_NODE_HEAD 28
#define INDX_ENTRY_SIZE 16
enum {
    INDX_NODE_PARENT = 0,
    INDX_NODE_RIGHT = 4,
    INDX_NODE_LEFT = 8,
    INDX_NODE_LEAF = 12,
    INDX_NODE_VARIABLE = 16,
    INDX_NODE_COUNT = 20
};
int32_t IndxGetNode(unsigned char** node, IndxFieldO* field, int32_t block);
int32_t IndxNewNode(unsigned char** node, IndxFieldO* field, int32_t* block);
int32_t IndxReleaseNode(unsigned char* node, IndxFieldO* field, int32_t modified);
int32_t IndxDiscardNode(unsigned char* node, IndxFieldO* field);
/* Value order of two key infos of the field, record ids aside: <0, 0, >0. */
int32_t IndxCompareKeyValues(const IndxFieldO* field, const IndxKeyInfoO* a, const IndxKeyInfoO* b);
/* Builds a new key info from entry position of a node. */
int32_t IndxKeyInfoFromEntry(IndxKeyInfoO** key, const IndxFieldO* field, const unsigned char* node,
                             int32_t position);
int32_t IndxKeyInfoCreate(IndxKeyInfoO** key, int32_t keyKind);

/* ---- cursors ---- */
int32_t IndxUpdateCursor(IndxCursorO* cursor, int32_t status, int32_t block, int32_t position);
int32_t IndxInvalidateCursors(IndxFieldO* field);

} /* extern "C" */

#endif
