/*
 * medidxcompress - the queues of index compression work, the periodic scan for indexes not
 * read for "Compress Indexes" days, and the talk with the compressor. See medidxcompress.h.
 *
 * Every entry is in exactly one of the four lists: pending (not yet sent) or in progress
 * (sent, waiting for the compressor's reply), for each direction. Entries leave the in-
 * progress lists with the compressor's reply or with its death; pending entries survive a
 * compressor's death and are sent to the next one.
 */
#include "medidxcompress.h"

#include <string.h>
#include <time.h>

#include <string>

#include "auditor/audevent.h"
#include "core/file.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "database.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medmgr.h"
#include "medsend.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "plugin/backindxpack.h"
#include "plugin/plggui.h"
#include "retire.h"

// Turns paths of index files into numbered entries, sends them to a separate compressor process
// and matches its replies to the entries by number. The queue functions only add to the pending
// lists; nothing goes out until MedCompressSendRequests runs, which sends the work, has a
// compressor started, or ends an idle one. MedCompressIndexScan feeds the same queue from the
// backups table and starts a send pass itself when it found something. The reply handlers take the
// entry out, report the outcome and answer the asker. Lists, compressor state and timers are
// file-level variables without locking, so the functions rely on running one at a time.
HV_TRACE_MODULE("COMPRESS")

namespace {

constexpr int32_t kIdleSeconds = 300; /* an idle compressor is stopped this long after its last activity */

ListO* gPendingCompress = nullptr;
ListO* gCompressing = nullptr;
ListO* gPendingUncompress = nullptr;
ListO* gUncompressing = nullptr;
MedCompressorStateT gCompressor{};
// One counter serves both directions, so a compress and an uncompress entry do not share a number.
// MedCompressRelease leaves it running, so a late reply to work from before a release does not
// match a newer entry.
int32_t gNextNumber = 0;
// Server time at which the next table walk is due. Zero makes the first call of
// MedCompressIndexScan walk at once.
int32_t gNextScan = 0;
TimeTimeoutO* gScanTimeout = nullptr;
TimeTimeoutO* gIdleTimeout = nullptr;

// The four lists are created together and released together, so the first one stands for them all.
bool initialized() {
    return gPendingCompress != nullptr;
}

ListO* newList() {
    return ListNewFromPool(0, MemGetDefaultPoolId());
}

const char* text(const char* english, int32_t id) {
    return LocaleGetStaticString(english, id);
}

/* makeEntry - a new entry of the kind for the paths; the record is read again by its BackupId */
MedCompressEntryO* makeEntry(uint32_t magic, const char* format, MsgMessageO* message, int32_t replyType,
                             void* replyObject, MedMgrBackupRecordO* record, ListO* paths) {
    MedCompressEntryO* e = nullptr;
    if (!ObjCreate(&e, MedCompressEntryO, magic, format, MemGetDefaultPoolId()))
        return nullptr;
    // The number is what the compressor sends back, and takeInProgress finds the entry by it.
    e->lNumber = gNextNumber++;
    // The entry gets its own list with new string objects, so the caller may release or change its
    // list as soon as the entry is queued. A null list gives an entry without paths.
    e->oPaths = newList();
    for (ListNodeO* n = paths != nullptr ? paths->first : nullptr; n != nullptr; n = n->next) {
        ObjStringO* s = ObjStringNew(hv::orNull(ObjGetString(n->item)));
        ListPushLastItemInternal(e->oPaths, reinterpret_cast<void**>(&s));
    }
    // The entry keeps the record found by this lookup, not the caller's object: the scan's record
    // belongs to the table walk. If the lookup finds nothing, displayName later yields an empty
    // job name.
    if (record != nullptr)
        MedDbFindBackup(&e->oRecord, &record->backupId);
    // Work of the scan comes without a message. Its entry has no reply address, and answer() then
    // sends nothing.
    if (message != nullptr) {
        MsgGetSender(&e->oReplyAddress, message);
        e->lReplyType = replyType;
        if (replyObject != nullptr) {
            // The caller keeps its own reference to the reply, so the entry needs one of its own
            // until the answer is sent, possibly much later.
            ObjIncRefCount(replyObject);
            e->oReply = replyObject;
        }
    }
    return e;
}

// Takes over the caller's reference in both branches: the list gets it, or it is released when
// there is no list. Callers must not release the entry afterwards.
void push(ListO* list, MedCompressEntryO* entry) {
    if (list != nullptr && entry != nullptr)
        ListPushLastItemInternal(list, reinterpret_cast<void**>(&entry));
    else
        ObjRelease(&entry);
}

// Wraps one path in a list, so that single paths and lists go through the same makeEntry. A null
// path becomes an empty string. The caller owns the list.
ListO* pathList(const char* path) {
    ListO* paths = newList();
    ObjStringO* s = ObjStringNew(path != nullptr ? path : "");
    ListPushLastItemInternal(paths, reinterpret_cast<void**>(&s));
    return paths;
}

// Compares the text exactly, so two spellings of one file count as different paths. An entry can
// hold several paths, hence the inner loop.
bool holdsPath(ListO* list, const char* path) {
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
        auto* e = static_cast<MedCompressEntryO*>(n->item);
        for (ListNodeO* p = e->oPaths != nullptr ? e->oPaths->first : nullptr; p != nullptr; p = p->next)
            if (strcmp(hv::orNull(ObjGetString(p->item)), path) == 0)
                return true;
    }
    return false;
}

void noteActivity() {
    gCompressor.lLastActivity = MedUtilTimeNow();
}

/* sendAll - moves every pending entry to its in-progress list and sends it */
void sendAll(ListO* pending, ListO* inProgress, int32_t type) {
    // Taking from the front and adding at the back keeps the order in which the work was queued.
    while (pending->first != nullptr) {
        void* item = nullptr;
        ListPopFirstItemInternal(pending, &item);
        auto* e = static_cast<MedCompressEntryO*>(item);
        hv::ScopedObject<CoreCompressIndexesO> body;
        if (ObjCreate(body.out(), CoreCompressIndexesO, CORE_COMPRESS_INDEXES_MAGIC,
                      CORE_COMPRESS_INDEXES_FORMAT, MemGetDefaultPoolId())) {
            body.p->lNumber = e->lNumber;
            // The message body and the entry share one path list. Without the extra reference,
            // releasing the body at the end of this round would take the list away from the entry,
            // where holdsPath still reads it.
            ObjIncRefCount(e->oPaths);
            body.p->oPaths = e->oPaths;
            if (MedSendTo(gCompressor.oAddress, type, body.p) != 1)
                ModuleTrace(1, 1, TRACE_ALWAYS, "Failed to send request %ld to the compressor",
                            long(e->lNumber));
        }
        // Sending counts as activity, so the 300 idle seconds start again with each request.
        noteActivity();
        push(inProgress, e);
    }
}

void stopCompressor() {
    ModuleTrace(2, 0, TRACE_NORMAL, "Stopping the idle compressor");
    // The message has to go out before the address is released, since it is the only way to reach
    // the process. With address and running flag cleared, the next send pass that has work starts
    // a new compressor.
    MedSendTo(gCompressor.oAddress, PMGR_KILL_YOURSELF_MSG, nullptr);
    ObjRelease(&gCompressor.oAddress);
    gCompressor.bRunning = 0;
}

/* takeInProgress - the in-progress entry with the reply's number, removed from the list */
MedCompressEntryO* takeInProgress(ListO* list, MsgMessageO* message, int32_t* result) {
    // Checks the kind before the cast, so a body of another kind is not read as a reply. The
    // result is written only on a match; callers look at it only when they got an entry.
    if (message == nullptr || !ObjCheckType(message->body, CORE_COMPRESSED_INDEXES_MAGIC))
        return nullptr;
    auto* reply = static_cast<CoreCompressedIndexesO*>(message->body);
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
        auto* e = static_cast<MedCompressEntryO*>(n->item);
        if (e->lNumber != reply->lNumber)
            continue;
        // The list's reference goes with the removed node, so one is taken first for the caller,
        // who must release the entry.
        ObjIncRefCount(e);
        ListRemoveItem(n);
        *result = reply->lResult;
        noteActivity();
        return e;
    }
    ModuleTrace(3, 0, TRACE_NORMAL, "No request %ld in progress, reply ignored", long(reply->lNumber));
    return nullptr;
}

// Copies the name into a std::string so the allocated one can be freed here. Without a record the
// result is empty, and the message reads "for job ''".
std::string displayName(MedCompressEntryO* e) {
    char* name = nullptr;
    if (e->oRecord != nullptr)
        MedMgrBackupDisplayName(&name, e->oRecord);
    std::string out = hv::orNull(name);
    MemFree(&name);
    return out;
}

/* outcome - the event and the log of one reply */
void outcome(const char* event, const std::string& message, int32_t logId, int32_t level) {
    AudRaiseEventWithMsg(event, "Media Database", message.c_str());
    // The text goes in as an argument, not as the format, because a job name may contain a percent
    // sign.
    LogMessage(logId, level, nullptr, "%s", message.c_str());
}

/* answer - the asker gets the prepared reply, or the error text for a failed GUI node action */
void answer(MedCompressEntryO* e, bool failed, const char* error) {
    if (e->oReplyAddress == nullptr)
        return;
    // The prepared reply describes a success, which a GUI tree update must not show after a
    // failure. Other reply types get their prepared object in both cases.
    if (failed && e->lReplyType == PLUGIN_UPDATE_TREE_MSG)
        MedSendGuiError(e->oReplyAddress, error);
    else
        MedSendTo(e->oReplyAddress, e->lReplyType, e->oReply);
}

void armIdleTimeout() {
    if (gIdleTimeout == nullptr || gCompressor.oAddress == nullptr)
        return;
    // Seconds left of the idle time. With the last activity at 1000 and the time now 1100, 1000 +
    // 300 - 1100 leaves 200; a negative rest becomes 0, so the timer is due at once.
    int32_t left = gCompressor.lLastActivity + kIdleSeconds - MedUtilTimeNow();
    TimeSetTimeout(gIdleTimeout, left > 0 ? left : 0);
    MedMgrSetNextEvent(gIdleTimeout, "Compressor idle");
}

void releaseList(ListO** list) {
    ObjRelease(list);
}

} // namespace

MedCompressCounts MedCompressQueueCounts() {
    // A list that does not exist yet counts as 0, so the counts can be asked for before
    // initialisation.
    auto count = [](ListO* l) { return l != nullptr ? l->count : 0; };
    return {count(gPendingCompress), count(gCompressing), count(gPendingUncompress), count(gUncompressing)};
}

extern "C" {

// Hands out the live state, not a copy: what the start-up batch writes there is what the next send
// pass reads.
MedCompressorStateT* MedCompressorState(void) {
    return &gCompressor;
}

void MedCompressInitialize(void) {
    // Makes repeated calls harmless, which the queue functions and the scan use by calling this
    // each time. Creating the lists again would lose queued work.
    if (initialized())
        return;
    gPendingCompress = newList();
    gCompressing = newList();
    gPendingUncompress = newList();
    gUncompressing = newList();
}

void MedCompressRelease(void) {
    for (ListO** l : {&gPendingCompress, &gCompressing, &gPendingUncompress, &gUncompressing})
        releaseList(l);
    ObjRelease(&gCompressor.oAddress);
    gCompressor = MedCompressorStateT{};
    gNextScan = 0;
    ObjRelease(&gScanTimeout);
    ObjRelease(&gIdleTimeout);
}

void MedCompressQueueIndex(MsgMessageO* message, int32_t replyType, void* replyObject,
                           MedMgrBackupRecordO* record, const char* path) {
    MedCompressInitialize();
    hv::ScopedObject<ListO> paths;
    paths.p = pathList(path);
    push(gPendingCompress, makeEntry(MEDMGR_COMPRESS_ENTRY_MAGIC, MEDMGR_COMPRESS_ENTRY_FORMAT, message,
                                     replyType, replyObject, record, paths.p));
}

void MedCompressQueueUncompressList(MsgMessageO* message, int32_t replyType, void* replyObject,
                                    MedMgrBackupRecordO* record, ListO* paths) {
    MedCompressInitialize();
    push(gPendingUncompress, makeEntry(MEDMGR_UNCOMPRESS_ENTRY_MAGIC, MEDMGR_UNCOMPRESS_ENTRY_FORMAT, message,
                                       replyType, replyObject, record, paths));
}

void MedCompressQueueUncompress(MsgMessageO* message, int32_t replyType, void* replyObject,
                                MedMgrBackupRecordO* record, const char* path) {
    hv::ScopedObject<ListO> paths;
    paths.p = pathList(path);
    MedCompressQueueUncompressList(message, replyType, replyObject, record, paths.p);
}

int32_t MedCompressIndexIsQueued(const char* path) {
    if (path == nullptr)
        return 0;
    // Looks at both compress lists first and then at the file itself, so an index that is already
    // compressed also gives 1. The scan relies on this to avoid queueing an index twice.
    if (holdsPath(gPendingCompress, path) || holdsPath(gCompressing, path))
        return 1;
    return BackupIndexIsCompressed(path, 1) == 1 ? 1 : 0;
}

void MedCompressIndexScan(void) {
    if (gScanTimeout == nullptr)
        TimeCreateTimeout(&gScanTimeout);
    const MedMgrConfigT& c = gtMedMgrConfig;
    if (c.compressIndexesScan < 1 || c.compressIndexes < 1)
        return;
    MedCompressInitialize();
    int64_t unit = c.compressInMinutes ? 60 : 86400;
    // The cutoff uses the system clock, as it is compared with access times of files. A setting of
    // 30 in days gives now minus 30 * 86400 = 2592000 seconds; the calculation is in 64 bits so
    // that the product does not overflow.
    int32_t cutoff = int32_t(int64_t(time(nullptr)) - int64_t(c.compressIndexes) * unit);
    if (c.compressInMinutes)
        ModuleTrace(4, 0, TRACE_NORMAL, "TEST MODE! Compress time = '%ld'", long(cutoff));
    int32_t now = MedUtilTimeNow();
    // The walk runs only when due, but the timer below is set on every call that gets this far.
    if (gNextScan <= now) {
        int64_t every = c.compressScanInMinutes ? 60 : 3600;
        // Counts from now, not from the missed time, so a long pause leads to one walk and not to
        // several in a row. A setting of 24 hours adds 24 * 3600 = 86400 seconds.
        gNextScan = int32_t(now + int64_t(c.compressIndexesScan) * every);
        if (c.compressScanInMinutes)
            ModuleTrace(5, 0, TRACE_NORMAL, "TEST MODE! Next index scan at '%ld'", long(gNextScan));
        struct Walk {
            int32_t cutoff;
            long added;
        } walk{cutoff, 0};
        ScanBackupsTable(
            [](void* item, void* context) -> int32_t {
                auto* w = static_cast<Walk*>(context);
                // Returning 1 goes on with the next record, so an item of another kind or an index
                // without a readable file does not end the walk.
                if (!ObjCheckType(item, MEDMGR_BACKUP_RECORD_MAGIC))
                    return 1;
                auto* record = static_cast<MedMgrBackupRecordO*>(item);
                char* path = nullptr;
                SysStatT status{};
                if (MedDbGetIndexFilePath(&path, record->id) == 1 && path != nullptr &&
                    FileStat(&status, path, 1) == 1 && status.accessTime <= w->cutoff &&
                    !MedCompressIndexIsQueued(path)) {
                    MedCompressQueueIndex(nullptr, 0, nullptr, record, path);
                    ++w->added;
                }
                MemFree(&path);
                return 1;
            },
            &walk);
        if (walk.added > 0) {
            MedCompressSendRequests();
            LogMessage(100294, 32, nullptr, "Index scan identified %ld indexes for compression", walk.added);
        }
    }
    TimeSetTimeout(gScanTimeout, gNextScan > now ? gNextScan - now : 0);
    MedMgrSetNextEvent(gScanTimeout, "Compress Index Scan");
    armIdleTimeout(); /* the routine work reset the next event */
}

void MedCompressSendRequests(void) {
    // While a start-up batch is under way the work stays pending, which keeps a second compressor
    // from being started.
    if (!initialized() || gCompressor.bStarting)
        return;
    if (gPendingCompress->count > 0 || gPendingUncompress->count > 0) {
        if (gCompressor.bRunning && gCompressor.oAddress != nullptr) {
            sendAll(gPendingCompress, gCompressing, CORE_PLG_COMPRESS_INDEXES_MSG);
            sendAll(gPendingUncompress, gUncompressing, CORE_PLG_UNCOMPRESS_INDEXES_MSG);
        } else {
            ModuleTrace(6, 0, TRACE_NORMAL, "Starting the compressor");
            MedBatchCompressorStartup();
            return;
        }
    }
    // Reached with nothing left to send. Work still in progress rules out stopping the compressor,
    // however long ago the last activity was.
    if (gCompressor.oAddress == nullptr || gCompressing->count > 0 || gUncompressing->count > 0)
        return;
    // With the last activity at 1000, the time 1299 still arms the timer, as 1000 > 999; at 1300
    // the compressor is stopped.
    if (gCompressor.lLastActivity > MedUtilTimeNow() - kIdleSeconds) {
        if (gIdleTimeout == nullptr)
            TimeCreateTimeout(&gIdleTimeout);
        armIdleTimeout();
        return;
    }
    stopCompressor();
}

void MedCompressHandleCompressedMsg(MsgMessageO* message) {
    int32_t result = 0;
    hv::ScopedObject<MedCompressEntryO> e;
    e.p = takeInProgress(gCompressing, message, &result);
    if (e.p == nullptr)
        return;
    std::string name = displayName(e.p);
    // Any result other than 1 is a failure here; the case of a full disk is told apart only for
    // decompression.
    bool failed = result != 1;
    if (!failed)
        outcome("Index Compressed", "Index Compressed for job '" + name + "'", 100060, 32);
    else
        outcome("Index compression failure", "Failed to compress index for job '" + name + "'", 100060, 96);
    answer(e.p, failed, text("Failed to compress index", 1387));
}

void MedCompressHandleUncompressedMsg(MsgMessageO* message) {
    int32_t result = 0;
    hv::ScopedObject<MedCompressEntryO> e;
    e.p = takeInProgress(gUncompressing, message, &result);
    if (e.p == nullptr)
        return;
    std::string name = displayName(e.p);
    if (result == 1)
        outcome("Index Uncompressed", "Index Uncompressed for job '" + name + "'", 100060, 32);
    else if (result == 2)
        outcome("Index decompression failure", "Insufficient free disk space for index decompression", 100035,
                96);
    else
        outcome("Index decompression failure", "Failed to decompress index for job '" + name + "'", 100060,
                96);
    // Result 2 also counts as failed, so a GUI asker gets the general text while the event and the
    // log name the disk space.
    answer(e.p, result != 1, text("Failed to decompress index", 1388));
}

void MedCompressDropRequestsFrom(MsgAddressO* address) {
    if (!initialized() || address == nullptr)
        return;
    auto drop = [](ListO* list, auto match) {
        for (ListNodeO* n = list->first; n != nullptr;) {
            // Read before the removal, because the node must not be used once it is out of the
            // list.
            ListNodeO* next = n->next;
            auto* e = static_cast<MedCompressEntryO*>(n->item);
            if (match(e)) {
                ListRemoveItem(n);
            }
            n = next;
        }
    };
    // Drops the dead asker's own work first, so the compressor branch below does not answer it. A
    // later reply for such an entry finds no match and is ignored.
    drop(gUncompressing, [&](MedCompressEntryO* e) {
        return e->oReplyAddress != nullptr && MsgAddressIsFrom(address, e->oReplyAddress) == 1;
    });
    if (gCompressor.oAddress == nullptr || MsgAddressIsFrom(address, gCompressor.oAddress) != 1)
        return;
    ModuleTrace(7, 0, TRACE_NORMAL, "The compressor has died");
    drop(gCompressing, [](MedCompressEntryO*) { return true; });
    /* The work was not done: a GUI node action hears so rather than the prepared success. */
    drop(gUncompressing, [](MedCompressEntryO* e) {
        answer(e, true, text("Failed to decompress index", 1388));
        return true;
    });
    // Pending entries are left alone. With the address gone, the next send pass starts a new
    // compressor for them.
    ObjRelease(&gCompressor.oAddress);
    gCompressor.bRunning = 0;
}

} /* extern "C" */
