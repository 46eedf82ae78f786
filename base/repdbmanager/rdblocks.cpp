/*
 * NAME
 *      rdblocks - table locks, queued read-lock requests and record retrieval
 *
 * DESCRIPTION
 *      The table keeps its read locks in a list and its write lock in a field; the holder
 *      keeps a reference to the same RDB_LOCK and gives it back to RDBReleaseLock. A
 *      queued request holds its time-out context, which holds the table: the table's
 *      pending list is emptied (RDBDropPendingReadLocks) before a table is let go, so the
 *      cycle never outlives it. A request leaves the queue exactly once, granted by a
 *      write-lock release or refused by its alarm; the alarm of a granted one is reset.
 */
#include "repdbmanager/rdblocks.h"

#include <string.h>

#include <string>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "repdbmanager/repdbmngr.h"

// A table is held by many readers or by one writer, and giving a lock back is what moves waiting
// work along. Releasing a write lock first lets ready transactions run, then wakes queued readers
// or lets a waiting purge go on. Retrievals are built on this: the start takes the read lock at
// once or through the delayed handler, each next-file call steps through the file index, and the
// end returns the lock. Callbacks and follow-up work run inside these calls, so lists and lock
// fields are updated before control passes on.
HV_TRACE_MODULE("RDBLOCKS")

using hv::ScopedObject;

namespace {

// Lock ids come from one counter for all tables, and RDBReleaseLock matches locks by id, so two
// live locks must not share one. Pending requests are numbered separately.
int32_t gLockIds = 0;
int32_t gPendingIds = 0;

MemPoolId pool() {
    return MemGetDefaultPoolId();
}

/* makeLock - a new RDB_LOCK of the table */
RdbLockO* makeLock(RdbTableInfoO* table, int32_t write) {
    RdbLockO* lock = nullptr;
    if (ObjCreate(&lock, RdbLockO, RDB_LOCK_MAGIC, RDB_LOCK_FORMAT, pool()) != 1)
        return nullptr;
    lock->write = write;
    lock->id = gLockIds++;
    // The lock keeps the table's name and no reference to the table, so an outstanding lock does
    // not keep the table alive; RDBReleaseLock looks the table up again by this name.
    lock->table = StrDuplicateIntoPool(table->info->name, pool());
    return lock;
}

/* continueGlobalPurge - the global space purge waiting for this table goes on */
void continueGlobalPurge(RdbTableInfoO* table) {
    if (!table->globalPurgeWaiting)
        return;
    ModuleTrace(1, 0, TRACE_NORMAL, "Send global space purge continuation msg to self");
    MsgSendObjectToSelf(RDB_GLOBAL_SPACE_PURGE_MSG, nullptr);
    // Clearing the flag makes this one message per wait: later releases return at the test above
    // until the flag is set again.
    table->globalPurgeWaiting = 0;
}

/* grantPending - every queued read-lock request of the table, from the front */
void grantPending(RdbTableInfoO* table) {
    ModuleTrace(2, 0, TRACE_NORMAL, "Grant %ld pending read locks", long(table->pendingReadLocks->count));
    RdbPendingReadLockO* request = nullptr;
    // Requests are taken off the list before their callbacks run, so a callback may queue or
    // release on the same table without meeting its own request again. The loop runs until the
    // list is empty, which includes requests added meanwhile.
    while (ListPopFirstItem(table->pendingReadLocks, &request) == 1 && request != nullptr) {
        ModuleTrace(3, 0, TRACE_NORMAL, "About to wake pending read lock %ld for table '%s'",
                    long(request->id), table->info->name);
        // The alarm is identified by the same function and context that were given to
        // TimrSetAlarm, so both must match here.
        TimrResetAlarm(RDBReadLockTimedOut, request->timeout);
        // The 1 only says that the table came free. The callback still has to call
        // RDBReadLockTable, which can refuse if an earlier callback led to a new write lock.
        request->callback(1, request->data);
        ObjRelease(&request);
    }
}

/* sameLockId - list search on the lock id */
int32_t sameLockId(void* cookie, void* item) {
    return static_cast<RdbLockO*>(item)->id == *static_cast<int32_t*>(cookie);
}

/* lessThan - a < b for two index values that are both set */
bool lessThan(ObjIntegerO* a, ObjIntegerO* b) {
    // A missing value on either side gives false, so an index entry without a first or last value
    // is never skipped or cut on that side.
    return a != nullptr && b != nullptr && a->value < b->value;
}

/* newRetrieval - an empty RDB_RETRIEVAL_CONTEXT */
RdbRetrievalContextO* newRetrieval() {
    RdbRetrievalContextO* retrieval = nullptr;
    if (ObjCreate(&retrieval, RdbRetrievalContextO, RDB_RETRIEVAL_CONTEXT_MAGIC, RDB_RETRIEVAL_CONTEXT_FORMAT,
                  pool()) != 1)
        return nullptr;
    return retrieval;
}

/* dropRetrieval - lets a retrieval go that holds no lock */
void dropRetrieval(RdbRetrievalContextO** variable) {
    if (*variable == nullptr)
        return;
    (*variable)->position = nullptr;
    ObjRelease(variable);
}

/* fill - the retrieval's table, bounds and file index once its read lock is held */
void fill(RdbRetrievalContextO* retrieval, RdbTableInfoO* table, ListO* index, ObjIntegerO* lower,
          ObjIntegerO* upper) {
    // The retrieval takes its own references to the table and the bounds, but takes over the
    // caller's reference to the index.
    ObjIncRefCount(table);
    retrieval->table = table;
    retrieval->index = index;
    // Bounds count only as a pair; with just one of them given, the retrieval covers the whole
    // table.
    if (lower != nullptr && upper != nullptr) {
        ObjIncRefCount(lower);
        ObjIncRefCount(upper);
        retrieval->lower = lower;
        retrieval->upper = upper;
    }
}

} // namespace

/* RDBReadLockTable - a read lock unless the table is write-locked */
int32_t RDBReadLockTable(RdbLockO** out, RdbTableInfoO* table) {
    // Only a held write lock refuses a reader. Transactions that are ready but not yet being
    // written do not, so new readers can still join existing ones.
    if (table->writeLock != nullptr) {
        ModuleTrace(10, 0, TRACE_NORMAL, "Cannot read lock '%s' - currently write locked", table->info->name);
        return RDB_LOCK_REFUSED_READ;
    }
    RdbLockO* lock = makeLock(table, 0);
    if (lock == nullptr)
        return RDB_LOCK_REFUSED_READ;
    ListAddLastItem(table->readLocks, lock);
    ModuleTrace(11, 0, TRACE_NORMAL, "Made read lock for table '%s'. Now %ld read locks.", table->info->name,
                long(table->readLocks->count));
    *out = lock;
    return RDB_LOCK_GRANTED;
}

/* RDBWriteLockTable - the write lock when the table has no lock at all */
int32_t RDBWriteLockTable(RdbLockO** out, RdbTableInfoO* table) {
    // Readers are not asked to leave: a writer is refused while even one read lock is out, and has
    // to try again after a later release.
    if (table->readLocks->count > 0) {
        ModuleTrace(20, 0, TRACE_NORMAL, "Cannot get write lock. %ld read locks outstanding",
                    long(table->readLocks->count));
        return RDB_LOCK_REFUSED_WRITE;
    }
    if (table->writeLock != nullptr) {
        ModuleTrace(21, 0, TRACE_NORMAL, "Cannot get write lock. Table is allready write locked");
        return RDB_LOCK_REFUSED_WRITE;
    }
    RdbLockO* lock = makeLock(table, 1);
    if (lock == nullptr)
        return RDB_LOCK_REFUSED_WRITE;
    // One reference is for the table's field and one for the caller; RDBReleaseLock gives back
    // both.
    ObjIncRefCount(lock);
    table->writeLock = lock;
    *out = lock;
    return RDB_LOCK_GRANTED;
}

/* RDBReleaseLock - releases the lock and starts the table's waiting work */
int32_t RDBReleaseLock(RdbLockO** variable) {
    if (variable == nullptr || *variable == nullptr)
        return 0;
    RdbLockO* lock = *variable;
    ScopedObject<RdbTableInfoO> table;
    // The table found here is held until the function returns, since the callbacks and
    // transactions started below may drop other references to it.
    if (!RDBFindTable(table.out(), lock->table)) {
        ModuleTrace(30, 1, TRACE_ALWAYS, "Cannot release lock id %ld - unknown table '%s'", long(lock->id),
                    hv::orNull(lock->table));
        return 0;
    }
    if (lock->write) {
        // The id must match the current write lock, so a stale lock cannot free a newer holder's.
        // On refusal the caller's variable is left as it was.
        if (table.p->writeLock == nullptr || table.p->writeLock->id != lock->id) {
            ModuleTrace(31, 1, TRACE_ALWAYS, "Wrong write lock ID for table '%s' - wont release",
                        table.p->info->name);
            return 0;
        }
        ModuleTrace(32, 0, TRACE_NORMAL, "Releasing write lock on table '%s'", table.p->info->name);
        // The field has to be empty before any waiting work starts, because RDBReadLockTable and
        // RDBWriteLockTable both refuse while it is set.
        ObjRelease(&table.p->writeLock);
        ObjRelease(variable);
        // Transactions go before queued readers; otherwise a steady flow of readers could keep the
        // write lock from being obtained.
        if (RDBTableHasWork(table.p)) {
            /* the application takes the write lock again; its release grants the readers */
            RDBApplyTransactions(table.p);
            // Everything is tested again because applying can finish at once or continue later. If
            // it still holds the write lock or has work left, the readers stay queued for a later
            // release or RDBTableWorkDone.
            if (!RDBTableHasWork(table.p) && table.p->writeLock == nullptr && !RDBIsQuitting() &&
                table.p->pendingReadLocks->count > 0)
                grantPending(table.p);
            return 1;
        }
        if (RDBIsQuitting())
            return 1;
        ModuleTrace(33, 0, TRACE_NORMAL, "Write lock released.");
        if (table.p->pendingReadLocks->count > 0)
            grantPending(table.p);
        else
            continueGlobalPurge(table.p);
        return 1;
    }
    // The id is copied because the search needs its address and the trace after the removal still
    // prints it, when the lock itself should no longer be relied on.
    int32_t id = lock->id;
    ListNodeO* node = nullptr;
    if (ListSearch(table.p->readLocks, sameLockId, &id, &node) != 1 || node == nullptr) {
        ModuleTrace(34, 1, TRACE_ALWAYS, "Cannot find read lock id %ld for table '%s' - wont release",
                    long(id), table.p->info->name);
        return 0;
    }
    ListRemoveItem(node);
    ModuleTrace(35, 0, TRACE_NORMAL, "Releasing read lock %ld on table '%s' - %ld read locks left", long(id),
                table.p->info->name, long(table.p->readLocks->count));
    ObjRelease(variable);
    // Only the last reader starts waiting work. With three read locks out, the first two releases
    // leave counts of 2 and 1 and do nothing more; the third reaches 0.
    if (table.p->readLocks->count == 0 && !RDBIsQuitting()) {
        if (RDBTableHasWork(table.p))
            RDBApplyTransactions(table.p);
        else
            continueGlobalPurge(table.p);
    }
    return 1;
}

/* RDBTableIsIdle - no read lock and no write lock */
int32_t RDBTableIsIdle(RdbTableInfoO* table) {
    return table->readLocks->count == 0 && table->writeLock == nullptr;
}

/* RDBTableHasWork - a transaction is being applied or a ready one waits */
int32_t RDBTableHasWork(RdbTableInfoO* table) {
    // A running application counts as work even when no listed transaction is ready, which keeps
    // readers queued between its steps.
    if (table->applying)
        return 1;
    ListO* list = table->info->transactions;
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next)
        if (static_cast<RdbTransactionO*>(node->item)->ready)
            return 1;
    return 0;
}

/* RDBTableWorkDone - the readers that waited for the table's transactions go on */
void RDBTableWorkDone(RdbTableInfoO* table) {
    // If a write lock is still held, nothing is done here, since its release makes the same checks
    // itself.
    if (!ObjCheckType(table, RDB_TABLE_INFO_MAGIC) || RDBIsQuitting() || table->writeLock != nullptr ||
        RDBTableHasWork(table))
        return;
    if (table->pendingReadLocks->count > 0)
        grantPending(table);
    else if (table->readLocks->count == 0)
        continueGlobalPurge(table);
}

/* RDBAddPendingReadLock - queues a read-lock request with its time-out alarm */
int32_t RDBAddPendingReadLock(RdbTableInfoO* table, RdbLockCallbackT callback, void* data, int32_t seconds) {
    ScopedObject<RdbPendingReadLockO> request;
    ScopedObject<RdbReadLockTimeoutContextO> context;
    if (ObjCreate(request.out(), RdbPendingReadLockO, RDB_PENDING_READ_LOCK_MAGIC,
                  RDB_PENDING_READ_LOCK_FORMAT, pool()) != 1 ||
        ObjCreate(context.out(), RdbReadLockTimeoutContextO, RDB_READ_LOCK_TIMEOUT_CONTEXT_MAGIC,
                  RDB_READ_LOCK_TIMEOUT_CONTEXT_FORMAT, pool()) != 1)
        return 0;
    request.p->id = gPendingIds++;
    request.p->callback = callback;
    // The request keeps its own reference to the data, because the callback may run long after the
    // caller has returned.
    if (data != nullptr)
        ObjIncRefCount(data);
    request.p->data = data;
    ObjIncRefCount(table);
    context.p->table = table;
    // The context carries the request's id and not a pointer to it, so the alarm has to find the
    // request in the queue and does nothing if it has already left.
    context.p->pendingId = request.p->id;
    request.p->timeout = context.p;
    ObjIncRefCount(context.p);
    ScopedObject<TimeTimeoutO> due;
    // The request is queued only after its alarm is set, so no entry can wait without a time
    // limit. A return of 0 means nothing was queued and the callback will not run; the caller must
    // give the answer.
    if (TimeCreateAndSetTimeout(due.out(), seconds, 0) != 1 ||
        TimrSetAlarm(RDBReadLockTimedOut, context.p, due.p) != 1)
        return 0;
    ListAddLastItem(table->pendingReadLocks, request.p);
    return 1;
}

/* RDBReadLockTimedOut - refuses the queued request whose time ran out */
void RDBReadLockTimedOut(void* cookie) {
    auto* context = static_cast<RdbReadLockTimeoutContextO*>(cookie);
    if (!ObjCheckType(context, RDB_READ_LOCK_TIMEOUT_CONTEXT_MAGIC) || context->table == nullptr)
        return;
    // The scoped object gives back one reference at the end, matched by the increment below. It
    // keeps the table alive even if the callback leads to the context being released.
    ScopedObject<RdbTableInfoO> table(context->table);
    ObjIncRefCount(table.p);
    for (ListNodeO* node = table.p->pendingReadLocks->first; node != nullptr; node = node->next) {
        auto* request = static_cast<RdbPendingReadLockO*>(node->item);
        if (request->id != context->pendingId)
            continue;
        ModuleTrace(40, 0, TRACE_NORMAL, "Read lock id %ld timed out for table '%s'", long(request->id),
                    table.p->info->name);
        // The extra reference keeps the request and its data usable after the list lets it go.
        // Removal comes before the callback so that a release made inside it cannot grant the same
        // request.
        ScopedObject<RdbPendingReadLockO> held(request);
        ObjIncRefCount(request);
        ListRemoveItem(node);
        held.p->callback(0, held.p->data);
        // The node has been removed, so the loop must stop here and not read its next pointer.
        return;
    }
}

/* RDBDropPendingReadLocks - forgets the table's queued requests and their alarms */
void RDBDropPendingReadLocks(RdbTableInfoO* table) {
    if (!ObjCheckType(table, RDB_TABLE_INFO_MAGIC) || table->pendingReadLocks == nullptr)
        return;
    RdbPendingReadLockO* request = nullptr;
    // The callbacks are not called, so whoever waits gets no answer. Resetting each alarm keeps it
    // from firing later for a dropped request.
    while (ListPopFirstItem(table->pendingReadLocks, &request) == 1 && request != nullptr) {
        TimrResetAlarm(RDBReadLockTimedOut, request->timeout);
        ObjRelease(&request);
    }
}

/* RDBRecordRetrievalInit - starts a retrieval; the callback runs now or at the table's release */
int32_t RDBRecordRetrievalInit(const char* name, ObjIntegerO* lower, ObjIntegerO* upper,
                               RdbRetrievalCallbackT callback, void* user, int32_t seconds) {
    // The outcome reaches the caller through the callback, which may run before this function
    // returns; the return value is 1 on every path.
    ScopedObject<RdbTableInfoO> table;
    if (!RDBFindTable(table.out(), name)) {
        callback(RDB_RETRIEVAL_FAILED, nullptr, user);
        return 1;
    }
    RdbRetrievalContextO* retrieval = newRetrieval();
    if (retrieval == nullptr) {
        callback(RDB_RETRIEVAL_FAILED, nullptr, user);
        return 1;
    }
    if (RDBReadLockTable(&retrieval->lock, table.p) == RDB_LOCK_GRANTED) {
        int32_t result = RDB_RETRIEVAL_READY;
        ListO* index = nullptr;
        if (RDBReadFileIndex(&index, table.p->info->name) == 1) {
            ModuleTrace(50, 0, TRACE_VERBOSE, "At init, start ind is %p", static_cast<void*>(index->first));
            fill(retrieval, table.p, index, lower, upper);
        } else {
            ModuleTrace(51, 1, TRACE_ALWAYS, "Failed to get index for read locked table");
            // The lock goes back before the retrieval is dropped, as dropRetrieval does not
            // release locks and the table would stay read-locked.
            RDBReleaseLock(&retrieval->lock);
            dropRetrieval(&retrieval);
            result = RDB_RETRIEVAL_FAILED;
        }
        ModuleTrace(52, 0, TRACE_NORMAL, "Call being retrieval callback immediately. Success  = '%s'",
                    result == RDB_RETRIEVAL_READY ? "TRUE" : "FALSE");
        callback(result, retrieval, user);
        // A count of 1 means the callback kept no reference, so the retrieval is ended here and
        // its lock freed. If the callback took one, the count is 2: only this function's share is
        // released, and the keeper must call RDBRecordRetrievalEnd.
        if (retrieval != nullptr && ObjHeaderOf(retrieval)->refCount == 1)
            RDBRecordRetrievalEnd(&retrieval);
        else
            ObjRelease(&retrieval);
        return 1;
    }
    // Nothing of this retrieval is kept while waiting; the wait object carries the arguments, and
    // RDBDelayedReadLockHandler makes a new retrieval from them.
    dropRetrieval(&retrieval);
    ScopedObject<RdbRecordRetrieveWaitLockO> wait;
    if (ObjCreate(wait.out(), RdbRecordRetrieveWaitLockO, RDB_RECORD_RETRIEVE_WAIT_LOCK_MAGIC,
                  RDB_RECORD_RETRIEVE_WAIT_LOCK_FORMAT, pool()) != 1) {
        callback(RDB_RETRIEVAL_FAILED, nullptr, user);
        return 1;
    }
    wait.p->callback = callback;
    if (user != nullptr)
        ObjIncRefCount(user);
    wait.p->user = user;
    if (lower != nullptr && upper != nullptr) {
        ObjIncRefCount(lower);
        ObjIncRefCount(upper);
        wait.p->lower = lower;
        wait.p->upper = upper;
    }
    ObjIncRefCount(table.p);
    wait.p->table = table.p;
    ModuleTrace(53, 0, TRACE_NORMAL, "Failed to get read lock on table '%s'. Wait for %ld seconds for lock",
                table.p->info->name, long(seconds));
    // From here the request holds the wait object, and the callback comes later from the handler.
    // If queueing fails, no handler will run, so the refusal is reported directly.
    if (RDBAddPendingReadLock(table.p, RDBDelayedReadLockHandler, wait.p, seconds) != 1) {
        callback(RDB_RETRIEVAL_FAILED, nullptr, user);
        return 1;
    }
    return 1;
}

/* RDBDelayedReadLockHandler - a queued retrieval's answer: the table became free, or not */
void RDBDelayedReadLockHandler(int32_t available, void* data) {
    auto* wait = static_cast<RdbRecordRetrieveWaitLockO*>(data);
    if (!ObjCheckType(wait, RDB_RECORD_RETRIEVE_WAIT_LOCK_MAGIC))
        return;
    ModuleTrace(60, 0, TRACE_NORMAL,
                "Record retrieval delayed table read lock handler called. Table is avail = '%s'",
                available ? "TRUE" : "FALSE");
    RdbRetrievalContextO* retrieval = newRetrieval();
    // This result stands for a time-out, a failed allocation and a lock refused after waking. Only
    // an unreadable index changes it to RDB_RETRIEVAL_FAILED.
    int32_t result = RDB_RETRIEVAL_UNAVAILABLE;
    if (available && retrieval != nullptr) {
        // Being woken gives no lock, so it is requested now like any other read lock.
        if (RDBReadLockTable(&retrieval->lock, wait->table) == RDB_LOCK_GRANTED) {
            ListO* index = nullptr;
            if (RDBReadFileIndex(&index, wait->table->info->name) == 1) {
                fill(retrieval, wait->table, index, wait->lower, wait->upper);
                ModuleTrace(61, 0, TRACE_NORMAL, "Have now got delayed table read lock.");
                result = RDB_RETRIEVAL_READY;
            } else {
                ModuleTrace(62, 1, TRACE_ALWAYS,
                            "Failed to get index for table. Cannot give read lock after all");
                RDBReleaseLock(&retrieval->lock);
                result = RDB_RETRIEVAL_FAILED;
            }
        } else {
            ModuleTrace(63, 1, TRACE_ALWAYS, "Failed to lock table after all. Shame.");
        }
    }
    // Dropping the retrieval also clears the variable, which the null tests after the callback
    // depend on.
    if (result != RDB_RETRIEVAL_READY)
        dropRetrieval(&retrieval);
    wait->callback(result, result == RDB_RETRIEVAL_READY ? retrieval : nullptr, wait->user);
    // The same ownership rule as in RDBRecordRetrievalInit: a retrieval the callback did not keep
    // is ended, and one it kept stays locked until its keeper ends it.
    if (retrieval != nullptr && ObjHeaderOf(retrieval)->refCount == 1)
        RDBRecordRetrievalEnd(&retrieval);
    else if (retrieval != nullptr)
        ObjRelease(&retrieval);
}

/* RDBRecordRetrievalNextFile - the next storage file of the retrieval and its bounds */
int32_t RDBRecordRetrievalNextFile(const char** path, ObjIntegerO** lower, ObjIntegerO** upper,
                                   RdbRetrievalContextO* retrieval) {
    *lower = nullptr;
    *upper = nullptr;
    if (!ObjCheckType(retrieval, RDB_RETRIEVAL_CONTEXT_MAGIC) || retrieval->index == nullptr)
        return RDB_RETRIEVAL_NO_MORE_FILES;
    const bool bounded = retrieval->lower != nullptr && retrieval->upper != nullptr;
    // No current entry means the walk starts at the front. This is also the state after the last
    // file, so a caller should stop at the first RDB_RETRIEVAL_NO_MORE_FILES or the walk begins
    // again.
    if (retrieval->current == nullptr) {
        // The path buffer is made once and reused. The directory part stays, and each call
        // overwrites only the name from nameAt on, so a returned path is valid only until the next
        // call.
        if (retrieval->path.data == nullptr) {
            const std::string dir = RDBTableDir(retrieval->table) + "/";
            const int32_t size = int32_t(dir.size()) + 1 + 19 + 256;
            retrieval->path.data = MemAllocateFromPool(size, pool());
            if (retrieval->path.data == nullptr)
                return RDB_RETRIEVAL_NO_MORE_FILES;
            retrieval->path.size = size;
            memcpy(retrieval->path.data, dir.c_str(), dir.size() + 1);
            retrieval->nameAt = int32_t(dir.size());
        }
        ListNodeO* node = retrieval->index->first;
        if (!bounded) {
            ModuleTrace(70, 0, TRACE_VERBOSE, "No first index, so supply whole table.");
        } else {
            // Files that end before the lower bound are skipped. With bounds 25 to 45 and files
            // 1-20, 21-40, 41-60 and 61-80, the first is passed over because 20 < 25, and 21-40 is
            // chosen.
            while (node != nullptr &&
                   lessThan(static_cast<RdbIndexEntryO*>(node->item)->last, retrieval->lower))
                node = node->next;
            if (node != nullptr) {
                ModuleTrace(71, 0, TRACE_VERBOSE, "Found index limited first file to send");
                auto* entry = static_cast<RdbIndexEntryO*>(node->item);
                // A bound is handed out only when it cuts into this file. For 21-40 with bounds 25
                // to 45, lower is set as 21 < 25, and upper stays null as 45 is not below 40. The
                // pointers are borrowed from the retrieval.
                if (lessThan(entry->first, retrieval->lower))
                    *lower = retrieval->lower;
                if (lessThan(retrieval->upper, entry->last))
                    *upper = retrieval->upper;
                // The range can fall into a gap between files: with bounds 25 to 45 and a next
                // file of 50-60, nothing matches. The upper bound set just above is cleared again
                // at the end of the walk.
                if (lessThan(retrieval->upper, entry->first))
                    node = nullptr;
            }
        }
        retrieval->position = node;
        if (node != nullptr) {
            ObjIncRefCount(node->item);
            retrieval->current = static_cast<RdbIndexEntryO*>(node->item);
        }
    } else {
        // The position points into the index list, which the retrieval keeps, so it stays usable
        // when the current entry is released.
        ListNodeO* node = retrieval->position != nullptr ? retrieval->position->next : nullptr;
        ObjRelease(&retrieval->current);
        // Later files need no lower check, as the first file already reached that bound. With an
        // upper bound of 45, file 41-60 is returned with upper set, and 61-80 ends the walk
        // because 45 < 61. This relies on the index being in ascending order.
        if (node != nullptr && bounded) {
            auto* entry = static_cast<RdbIndexEntryO*>(node->item);
            if (lessThan(retrieval->upper, entry->first))
                node = nullptr;
            else if (lessThan(retrieval->upper, entry->last))
                *upper = retrieval->upper;
        }
        retrieval->position = node;
        if (node != nullptr) {
            ObjIncRefCount(node->item);
            retrieval->current = static_cast<RdbIndexEntryO*>(node->item);
        }
    }
    if (retrieval->current == nullptr) {
        ModuleTrace(72, 0, TRACE_NORMAL, "Return no more files to retrieve");
        *lower = nullptr;
        *upper = nullptr;
        return RDB_RETRIEVAL_NO_MORE_FILES;
    }
    const char* name = retrieval->current->name;
    // One byte is kept for the terminator, because strncpy adds none when the name fills the room.
    // For a directory part of 6 characters the size is 282, so the room is 275 and the last byte,
    // at 281, is always the zero.
    const size_t room = size_t(retrieval->path.size - retrieval->nameAt - 1);
    char* buffer = static_cast<char*>(retrieval->path.data);
    strncpy(buffer + retrieval->nameAt, name, room);
    buffer[retrieval->path.size - 1] = '\0';
    *path = buffer;
    ModuleTrace(73, 0, TRACE_NORMAL, "Return retrieval file of '%s'", buffer);
    return 1;
}

/* RDBRecordRetrievalEnd - gives back the retrieval's read lock and lets it go */
void RDBRecordRetrievalEnd(RdbRetrievalContextO** variable) {
    if (variable == nullptr || *variable == nullptr)
        return;
    RdbRetrievalContextO* retrieval = *variable;
    // Releasing the lock can start transactions or the purge at once, while the retrieval still
    // holds its own reference to the table.
    if (retrieval->lock != nullptr)
        RDBReleaseLock(&retrieval->lock);
    // The position is a plain pointer into the index with no reference of its own, so it is
    // cleared and not released.
    retrieval->position = nullptr;
    ObjRelease(&retrieval->current);
    ObjRelease(variable);
}
