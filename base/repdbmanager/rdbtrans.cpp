/*
 * NAME
 *      rdbtrans - incoming s-record blocks and the application of transaction files
 *
 * DESCRIPTION
 *      An application's order of commitment: the storage run ends first (the note of the
 *      count applied, the file index, then the table information with that count), then
 *      the transaction leaves the table information, and only then are its file and note
 *      deleted. A process ended between two of those steps finds the transaction still
 *      listed and every record counted (by the note when the table information missed the
 *      last commit), so its next start skips them all and deletes the file. The same three
 *      steps come at each commit in the middle of the run.
 */
#include "repdbmanager/rdbtrans.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "repdbmanager/rdblocks.h"
#include "repdbmanager/repdbmngr.h"

HV_TRACE_MODULE("RDBSRRCV")

using hv::ScopedObject;

namespace {

constexpr int32_t kBufferSize = 200000;
/* a record image larger than this is damage, not a record */
constexpr int32_t kLargestImage = 64 * 1024 * 1024;

int32_t (*gPurger)(RdbTableInfoO*, int32_t) = nullptr;

struct ApplyContext;
/* the file being applied of each table; a handler's cookie must be an object, so the
 * handler is bound to the table and finds its application here */
std::map<RdbTableInfoO*, ApplyContext*> gApplications;

MemPoolId pool() {
    return MemGetDefaultPoolId();
}

/* RDB_APPLY_TRANS_FILE_CONTEXT: one transaction file being applied. */
struct ApplyContext {
    RdbTableInfoO* table = nullptr; /* one reference */
    int32_t id = 0;                 /* the transaction's id */
    RdbStoringContextO* run = nullptr;
    std::vector<char> buffer;
    RdbFileBuffer* reader = nullptr;
    int32_t bufferBytes = 0;
    int32_t processed = 0;
    int32_t skip = 0;
};

RdbTransactionO* applyingOf(RdbTableInfoO* table) {
    return static_cast<RdbTransactionO*>(table->info->applying);
}

RdbWriteTransactionFileO* fileOf(RdbTransactionO* transaction) {
    return transaction != nullptr && ObjCheckType(transaction->payload, RDB_WRITE_TRANSACTION_FILE_MAGIC)
               ? static_cast<RdbWriteTransactionFileO*>(transaction->payload)
               : nullptr;
}

/* dropApplying - the table no longer lists the transaction being applied */
void dropApplying(RdbTableInfoO* table) {
    void* applying = table->info->applying;
    table->info->applying = nullptr;
    ObjRelease(&applying);
    RDBSaveTableInfo(table);
}

bool fromSelf(MsgMessageO* message) {
    return message->source != nullptr && MsgIsLocalMachine(message->source) == 1 &&
           message->source->processId == ProcGetId();
}

int32_t onApplyMessage(MsgMessageO* message, void* cookie);
std::string progressPath(const std::string& transactionPath);

/* stopApplication - closes the file, ends the run and lets the context go */
void stopApplication(ApplyContext* c) {
    RDBFileBufferClose(&c->reader);
    if (c->run != nullptr)
        RDBEndRecordStorage(&c->run);
    MsgWaitRemoveHandler(RDB_APPLY_TRANS_FILE_MSG, onApplyMessage, c->table);
    gApplications.erase(c->table);
    RDBSetApplying(c->table, 0);
    ObjRelease(&c->table);
    delete c;
}

/* finishApplication - the file applied (or given up): run ended, transaction dropped, file
 * deleted, then the table's next transactions */
void finishApplication(ApplyContext* c) {
    ScopedObject<RdbTableInfoO> table(c->table);
    ObjIncRefCount(table.p);
    std::string path;
    if (RdbWriteTransactionFileO* file = fileOf(applyingOf(table.p));
        file != nullptr && file->path != nullptr)
        path = file->path;
    stopApplication(c);
    dropApplying(table.p);
    if (!path.empty() && unlink(path.c_str()) != 0)
        ModuleTrace(1, 1, TRACE_ALWAYS, "Cannot delete applied transaction file '%s'", path.c_str());
    if (!path.empty())
        unlink(progressPath(path).c_str());
    RDBApplyTransactions(table.p);
    /* the run's release found the application still under way and granted no reader */
    RDBTableWorkDone(table.p);
}

/* progressPath - where an application notes, before each index commit, what it applied */
std::string progressPath(const std::string& transactionPath) {
    return transactionPath + ".applied";
}

/* indexRecords - the records an index lists */
int64_t indexRecords(ListO* index) {
    int64_t records = 0;
    for (ListNodeO* node = index != nullptr ? index->first : nullptr; node != nullptr; node = node->next)
        records += static_cast<RdbIndexEntryO*>(node->item)->records;
    return records;
}

/* writeProgress - "{applied} {records}" through path.new, fsync and rename; true when stored */
bool writeProgress(const std::string& path, int32_t applied, int64_t records) {
    const std::string temp = path + ".new";
    FILE* stream = fopen(temp.c_str(), "w");
    if (stream == nullptr)
        return false;
    bool ok = fprintf(stream, "%ld %lld\n", long(applied), static_cast<long long>(records)) > 0;
    ok = fflush(stream) == 0 && ok;
    ok = fsync(fileno(stream)) == 0 && ok;
    ok = fclose(stream) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    const size_t slash = path.rfind('/');
    const int dir = open(slash == std::string::npos ? "." : path.substr(0, slash).c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

/* readProgress - the note writeProgress left; false when there is none or it is damaged */
bool readProgress(const std::string& path, int32_t* applied, int64_t* records) {
    FILE* stream = fopen(path.c_str(), "r");
    if (stream == nullptr)
        return false;
    long a = -1;
    long long r = -1;
    const bool ok = fscanf(stream, "%ld %lld", &a, &r) == 2 && a >= 0 && a <= INT32_MAX && r >= 0;
    fclose(stream);
    *applied = int32_t(a);
    *records = r;
    return ok;
}

/* beforeIndexCommit - a run applying a transaction file is about to commit records: the
 * count applied goes to disk first, with the records the index will hold once written */
void beforeIndexCommit(RdbTableInfoO* table, ListO* index) {
    if (gApplications.find(table) == gApplications.end())
        return;
    RdbWriteTransactionFileO* file = fileOf(applyingOf(table));
    if (file == nullptr || file->path == nullptr)
        return;
    if (!writeProgress(progressPath(file->path), file->applied, indexRecords(index)))
        ModuleTrace(13, 1, TRACE_ALWAYS, "Cannot note records applied from transaction file '%s'",
                    file->path);
}

/* afterIndexCommit - the records are committed: the table information counts them too */
void afterIndexCommit(RdbTableInfoO* table) {
    if (gApplications.find(table) != gApplications.end())
        RDBSaveTableInfo(table);
}

/* resumeCount - a process killed between an index commit and the save of the table
 * information left a count that is too low: the note holds the right one when the index
 * lists as many records as the note says it would */
void resumeCount(RdbTableInfoO* table, RdbWriteTransactionFileO* file) {
    int32_t applied = 0;
    int64_t records = 0;
    if (!readProgress(progressPath(file->path), &applied, &records) || applied == file->applied)
        return;
    ListO* index = nullptr;
    if (RDBReadFileIndex(&index, table->info->name) != 1)
        return;
    const int64_t held = indexRecords(index);
    ObjRelease(&index);
    if (held != records)
        return;
    ModuleTrace(14, 1, TRACE_ALWAYS,
                "Transaction file '%s' had %ld records applied when its application was cut off, not %ld",
                file->path, long(applied), long(file->applied));
    file->applied = applied;
    RDBSaveTableInfo(table);
}

/* postStep - the next buffer's step, as a message to the process itself. What a process
 * sends itself is taken before its sockets are read again, so the messages that came
 * meanwhile are read into the queue first (one select that does not wait): they are
 * served before the next buffer, not only once the whole file is applied. */
bool postStep(int32_t id) {
    ScopedObject<TimeTimeoutO> now;
    if (TimeCreateAndSetTimeout(now.out(), 0, 0) == 1)
        MsgUpdateReceiveList(now.p);
    ScopedObject<ObjIntegerO> body(ObjIntegerNew(id));
    return body.p != nullptr && MsgSendObjectToSelf(RDB_APPLY_TRANS_FILE_MSG, body.p) == 1;
}

/* storeBuffer - every whole record image of the buffer; false when a store fails */
bool storeBuffer(ApplyContext* c, RdbWriteTransactionFileO* file) {
    for (;;) {
        const int32_t left = c->bufferBytes - c->processed;
        if (left < 5)
            return true;
        const char* at = c->buffer.data() + c->processed;
        const int32_t length = int32_t(hv::GetLe32(at));
        if (length < 5 || length > kLargestImage) {
            ModuleTrace(10, 1, TRACE_ALWAYS, "Bad record image of %ld bytes in transaction file",
                        long(length));
            return false;
        }
        if (length > left) {
            if (length > int32_t(c->buffer.size())) {
                /* the whole image must fit once the tail has moved to the front */
                c->buffer.resize(size_t(length));
                c->reader->buffer = c->buffer.data();
                c->reader->size = int32_t(c->buffer.size());
            }
            return true;
        }
        if (c->skip > 0) {
            c->skip--;
            ModuleTrace(11, 0, TRACE_VERBOSE, "Fast forward to recrod. %ld more to go", long(c->skip));
        } else {
            if (RDBStoreRecord(c->run, at, length) != 1) {
                ModuleTrace(12, 1, TRACE_ALWAYS,
                            "Failed to store record in table when applying transaction file");
                return false;
            }
            file->applied++;
        }
        c->processed += length;
    }
}

/* onApplyMessage - RDB_APPLY_TRANS_FILE_MSG: one buffer of the file */
int32_t onApplyMessage(MsgMessageO* message, void* cookie) {
    auto found = gApplications.find(static_cast<RdbTableInfoO*>(cookie));
    if (found == gApplications.end())
        return eMsgWaitResultNotHandled;
    ApplyContext* c = found->second;
    auto* body = static_cast<ObjIntegerO*>(message->body);
    if (!ObjCheckType(body, OBJ_INTEGER_MAGIC)) {
        ModuleTrace(20, 1, TRACE_ALWAYS, "Bad object attached to apply transaction file msg");
        return eMsgWaitResultHandled;
    }
    if (body->value != c->id || !fromSelf(message))
        return eMsgWaitResultNotHandled;
    if (RDBIsQuitting()) {
        ModuleTrace(21, 0, TRACE_NORMAL,
                    "Currently quiting, so will not apply any more of srecords transaction file");
        stopApplication(c);
        MsgSendObjectToSelf(RDB_APPLY_TRANS_FILE_OVER_MSG, nullptr);
        return eMsgWaitResultHandled;
    }
    RdbWriteTransactionFileO* file = fileOf(applyingOf(c->table));
    if (file == nullptr || !storeBuffer(c, file)) {
        finishApplication(c);
        return eMsgWaitResultHandled;
    }
    const int32_t next = RDBFileBufferNext(&c->bufferBytes, c->reader, c->processed);
    if (next == 1) {
        c->processed = 0;
        ModuleTrace(22, 0, TRACE_VERBOSE,
                    "Got next buffer of trans file. Post msg to self to continue process");
        if (postStep(c->id))
            return eMsgWaitResultHandled;
        ModuleTrace(23, 1, TRACE_ALWAYS, "Cannot post msg to self to continue applying transaction file");
    } else if (next == RDB_BUFFER_ALL_READ) {
        if (c->bufferBytes - c->processed != 0)
            ModuleTrace(24, 1, TRACE_ALWAYS, "Transaction file ends in %ld bytes of an incomplete record",
                        long(c->bufferBytes - c->processed));
        ModuleTrace(25, 0, TRACE_NORMAL, "Finished processing transaction file succesfully");
    } else {
        ModuleTrace(26, 1, TRACE_ALWAYS, "Error getting next buffer from transaction file");
    }
    finishApplication(c);
    return eMsgWaitResultHandled;
}

/* setAside - a readable file that could not be applied keeps its records under {id}.kept */
void setAside(RdbTableInfoO* table, const std::string& path) {
    const std::string kept = path + ".kept";
    if (rename(path.c_str(), kept.c_str()) == 0)
        ModuleTrace(30, 1, TRACE_ALWAYS,
                    "Transaction file '%s' of table '%s' could not be applied - kept as '%s'", path.c_str(),
                    table->info->name, kept.c_str());
    else
        ModuleTrace(31, 1, TRACE_ALWAYS, "Transaction file '%s' of table '%s' could not be applied - kept",
                    path.c_str(), table->info->name);
}

/* startFile - opens the transaction file being applied and posts its first step; 1/0 */
int32_t startFile(RdbTableInfoO* table, RdbTransactionO* transaction) {
    RdbWriteTransactionFileO* file = fileOf(transaction);
    if (file == nullptr || file->path == nullptr) {
        ModuleTrace(40, 1, TRACE_ALWAYS, "Transaction without file for table '%s'", table->info->name);
        return 0;
    }
    const std::string path = file->path;
    resumeCount(table, file);
    auto* c = new ApplyContext;
    c->table = table;
    ObjIncRefCount(table);
    c->id = transaction->id;
    c->skip = file->applied;
    c->buffer.assign(kBufferSize, 0);
    auto discard = [&](const char* text) {
        ModuleTrace(41, 1, TRACE_ALWAYS, "%s", text);
        RDBFileBufferClose(&c->reader);
        ObjRelease(&c->table);
        delete c;
        ModuleTrace(42, 1, TRACE_ALWAYS, "Delete halucinated transaction file '%s'", path.c_str());
        unlink(path.c_str());
        unlink(progressPath(path).c_str());
        return 0;
    };
    if (RDBFileBufferOpen(&c->reader, path.c_str(), c->buffer.data(), kBufferSize) != 1)
        return discard("Cannot init read buffer for transaction file");
    if (RDBFileBufferNext(&c->bufferBytes, c->reader, 0) != 1 || c->bufferBytes < 8)
        return discard("Cannot get first buffer from transaction file");
    const int32_t header = int32_t(hv::GetLe32(c->buffer.data()));
    if (header < 8 || header > c->bufferBytes) {
        ModuleTrace(43, 1, TRACE_ALWAYS, "Bad srecord header length of %ld bytes in trans file",
                    long(header));
        return discard("Transaction file has no header");
    }
    void* object = nullptr;
    if (ObjReconstructObjectFromMemory(&object, c->buffer.data() + 8, header - 8, REP_SRECORDS_INFO_MAGIC) !=
            1 ||
        object == nullptr)
        return discard("Cannot reconstruct srecord info object from transaction file");
    ScopedObject<RepSRecordsInfoO> info(static_cast<RepSRecordsInfoO*>(object));
    c->processed = header;
    if (RDBBeginRecordStorage(&c->run, table->info->name, info.p->fields) != 1) {
        ModuleTrace(44, 1, TRACE_ALWAYS,
                    "Could not begin storage of trans file to apparently lockable table '%s'",
                    table->info->name);
        c->run = nullptr;
        RDBFileBufferClose(&c->reader);
        ObjRelease(&c->table);
        delete c;
        setAside(table, path);
        return 0;
    }
    gApplications[table] = c;
    MsgWaitAddHandler(RDB_APPLY_TRANS_FILE_MSG, onApplyMessage, table);
    if (!postStep(c->id)) {
        ModuleTrace(45, 1, TRACE_ALWAYS, "Cannot post msg to self to apply transaction file");
        stopApplication(c);
        return 1; /* the transaction stays the one being applied, for the next start */
    }
    RDBSetApplying(table, 1);
    return 1;
}

/* endBlock - ends the previous block's storage run or marks its transaction file ready */
void endBlock(RdbSRecReceive* r) {
    if (r->run != nullptr)
        RDBEndRecordStorage(&r->run);
    if (r->transaction != nullptr)
        RDBTransactionFileReady(&r->transaction, r->table);
    MemFree(&r->table);
}

} // namespace

extern "C" {

void RDBSetDatePurger(int32_t (*purger)(RdbTableInfoO* table, int32_t date)) {
    gPurger = purger;
}

/* RDBTransactionsInit - the store applies transactions through this unit */
void RDBTransactionsInit(void) {
    RDBSetTransactionApplier(RDBApplyTableTransactions);
    RDBSetIndexCommitHooks(beforeIndexCommit, afterIndexCommit);
}

/* RDBApplyTableTransactions - applies the table's ready transactions in order */
int32_t RDBApplyTableTransactions(RdbTableInfoO* table) {
    if (!ObjCheckType(table, RDB_TABLE_INFO_MAGIC))
        return 0;
    for (;;) {
        RdbPersistentTableInfoO* info = table->info;
        if (!RDBTableIsIdle(table) || RDBIsQuitting() || table->applying) {
            ModuleTrace(
                50, 0, TRACE_VERBOSE,
                "Table '%s' not currently lockable or quit in progress, so dont apply %ld transactions",
                info->name, long(info->transactions != nullptr ? info->transactions->count : 0));
            return 1;
        }
        if (info->applying == nullptr) {
            ListNodeO* first = info->transactions != nullptr ? info->transactions->first : nullptr;
            if (first == nullptr) {
                ModuleTrace(51, 0, TRACE_VERBOSE, "No transactions to apply for table '%s'", info->name);
                return 1;
            }
            auto* oldest = static_cast<RdbTransactionO*>(first->item);
            if (!oldest->ready) {
                ModuleTrace(52, 0, TRACE_NORMAL,
                            "First transaction file for table '%s' not ready, so dont apply it", info->name);
                return 1;
            }
            ObjIncRefCount(oldest);
            info->applying = oldest;
            ListRemoveItem(first);
            RDBSaveTableInfo(table);
        } else {
            ModuleTrace(53, 0, TRACE_NORMAL, "Allready applying transaction, so continue with that.");
        }
        auto* transaction = applyingOf(table);
        if (transaction->type == 0) {
            if (startFile(table, transaction) == 1)
                return 1;
            dropApplying(table);
            ModuleTrace(54, 0, TRACE_NORMAL, "Apply any other transaction files...");
            continue;
        }
        if (transaction->type == 1 && ObjCheckType(transaction->payload, RDB_DATE_PURGE_TRANSACTION_MAGIC)) {
            const int32_t date = static_cast<RdbDatePurgeTransactionO*>(transaction->payload)->date;
            RDBSetApplying(table, 1);
            if (gPurger == nullptr || gPurger(table, date) != 1)
                ModuleTrace(55, 1, TRACE_ALWAYS, "Date purge of table '%s' not done", info->name);
            RDBSetApplying(table, 0);
            dropApplying(table);
            continue;
        }
        ModuleTrace(56, 1, TRACE_ALWAYS, "Bad transaction type %ld. Bin it.", long(transaction->type));
        dropApplying(table);
        return 1;
    }
}

/* RDBSRecNewBlock - a new block: into its table, or dumped while the table is busy */
int32_t RDBSRecNewBlock(RepSRecordsInfoO* info, void* cookie, char** dumpName) {
    auto* r = static_cast<RdbSRecReceive*>(cookie);
    endBlock(r);
    if (!ObjCheckType(info, REP_SRECORDS_INFO_MAGIC) || info->table == nullptr)
        return 1; /* no run: the block's records are skipped */
    const int32_t begun = RDBBeginRecordStorage(&r->run, info->table, info->fields);
    if (begun == 1) {
        ModuleTrace(60, 0, TRACE_NORMAL, "Setup storage of records in this block, will store in their table");
        return 1;
    }
    r->run = nullptr;
    if (begun == RDB_STORAGE_TABLE_BUSY) {
        if (RDBGetTransactionFile(&r->transaction, info->table) == 1) {
            RdbWriteTransactionFileO* file = fileOf(r->transaction);
            r->table = StrDuplicateIntoPool(info->table, pool());
            *dumpName = StrDuplicateIntoPool(file->path, pool());
            ModuleTrace(61, 0, TRACE_NORMAL,
                        "Table currently locked, dump block of records to transaction log file '%s'",
                        file->path);
            return 5;
        }
        ModuleTrace(62, 1, TRACE_ALWAYS, "Cannot get transaction log dump file for busy table '%s'",
                    info->table);
        return 1;
    }
    ModuleTrace(63, 1, TRACE_ALWAYS, "Failed to setup storage of records in block. Ignore block.");
    return 1;
}

/* RDBSRecRecord - one record of a block that goes straight into its table */
int32_t RDBSRecRecord(const void* bytes, int32_t length, void* cookie) {
    auto* r = static_cast<RdbSRecReceive*>(cookie);
    if (r->run == nullptr || RDBStoreRecord(r->run, bytes, length) != 1) {
        ModuleTrace(70, 1, TRACE_ALWAYS, "Failed to store record");
        return 0;
    }
    return 1;
}

/* RDBSRecEnd - the end of the receive closes what its last block has open */
void RDBSRecEnd(int32_t, void* cookie) {
    endBlock(static_cast<RdbSRecReceive*>(cookie));
}

} // extern "C"
