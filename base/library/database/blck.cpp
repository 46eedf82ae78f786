/*
 * NAME
 *      blck - block files: fixed 16 KB blocks behind one control block
 *
 * SYNOPSIS
 *      BlckFileOpen, BlckFileClose, BlckGetBlock, BlckNewBlock, BlckModifiedBlock,
 *      BlckDiscardBlock, BlckFlushBlock, BlckReleaseAll, BlckBackoutAll, BlckId, BlckSize,
 *      BlckUserData, BlckUserDataLength, BlckUserDataModified, BlckInitialize
 *
 * DESCRIPTION
 *      Every block touched in an operation stays in the file's cache (an OBJ_MAP of
 *      BLCK_BLOCK by number) until the operation ends: BlckReleaseAll writes the modified
 *      blocks once each in ascending order, threads the discarded ones onto the free chain
 *      and writes the control block; BlckBackoutAll drops them all unwritten and puts the
 *      control-block words (allocated count, free-chain head, modified flag) back to what
 *      they were when the operation touched its first block, so block numbers handed out
 *      by a backed-out operation are handed out again. The owner of the file learns of the
 *      three moments through its operation hook and restores its own state with the words.
 *
 *      Writes always move the whole block (a short write is continued); a failed write, or
 *      a failed read of a free block's link, fails the call that needed it.
 *
 * FILE LAYOUT (32-bit little-endian words)
 *      OFFSET            SIZE   DESCRIPTION
 *      0                 4      file magic 0xc9251dd9
 *      4                 4      block size, 16384
 *      8                 4      allocated blocks: the next number never used
 *      12                4      free-chain head, -1 when the chain is empty
 *      16                4      modified flag as held when written (1)
 *      20                4      0 (in memory: the file handle)
 *      24                4      0 (in memory: the block cache)
 *      28                16128  user data of the file's owner
 *      16156             228    never written
 *      16384 * (N + 1)   16384  block N; a free block holds the next free number (-1 ends
 *                               the chain) in its first 4 bytes
 */
#include <errno.h>
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/filesys.h"
#include "core/log.h"
#include "core/objmap.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/tracefile.h"
#include "dbint.h"
#include "journal.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("BLCK");

namespace {

constexpr uint32_t kFileMagic = 0xc9251dd9u;
constexpr int32_t kCacheGrowth = 64;
constexpr int32_t kUserDataAt =
    BLCK_CONTROL_SIZE - BLCK_USER_DATA_SIZE; /* 28: control words before the user data */

/* What an operation may have to undo, and the owner's hook. Kept beside the control
 * object because its body is the fixed image of the file's control block. */
struct FileState {
    int32_t descriptor = -1;
    BlckOperationHookT hook = nullptr;
    void* cookie = nullptr;
    bool inOperation = false;
    int32_t allocated = 0; /* control words when the operation began */
    int32_t freeHead = -1;
    int32_t modified = 0;
    struct ChainTake {
        int32_t number;
        int32_t link;
    };
    std::vector<ChainTake> chainTakes; /* blocks taken off the free chain in this operation */
    std::vector<int32_t> flushed;      /* blocks written early by BlckFlushBlock */

    /* The rollback journal of the operation, and what it holds already. */
    std::string journalPath;
    int32_t directory = -1;                 /* the block file's directory, for its flushes */
    std::vector<unsigned char> diskControl; /* the control block as on disk; empty: none yet */
    DbJournal journal;
    std::set<int32_t> journaled;
    bool controlJournaled = false;
    std::unordered_map<int32_t, std::vector<unsigned char>> pristine; /* old images read in the op */

    /* The records file beside it: its end is kept here, so no add has to ask the system. */
    int32_t recordsFd = -1;
    int64_t recordsEnd = -1;
    int64_t opRecordsStart = -1; /* its length when the operation began */
    bool recordsWritten = false;
    bool recordsPending = false; /* a rolled-back journal still has to put the records back */
    int64_t pendingLength = -1;
    std::vector<DbImage> pendingImages;
    std::set<int32_t> refused; /* blocks found damaged in this operation */
    /* Block objects the cache let go, each holding one reference: the next operation reads
     * into them, so a block read costs no new object (and no zeroing of its 16 KB). */
    std::vector<BlckBlockO*> spare;
};

constexpr size_t kSpareBlocks = 64;

int32_t gJournalMode = DB_JOURNAL_SYNC;
int32_t gCrashCountdown = 0; /* DbSetCrashPoint: changes left before the chosen one */

/* 1 when this change to a file is the chosen one */
bool crashHere() {
    return gCrashCountdown > 0 && --gCrashCountdown == 0;
}

std::unordered_map<const BlckControlO*, FileState>& states() {
    static auto* map = new std::unordered_map<const BlckControlO*, FileState>();
    return *map;
}

FileState* stateOf(const BlckControlO* control) {
    auto it = states().find(control);
    return it == states().end() ? nullptr : &it->second;
}

int64_t blockOffset(int32_t number) {
    return (int64_t(number) + 1) * BLCK_BLOCK_SIZE;
}

bool validControl(const BlckControlO* control) {
    return control != nullptr && ObjCheckType(control, BLCK_CONTROL_MAGIC) && stateOf(control) != nullptr;
}

BlckControlO* checkedControl(BlckControlO* control) {
    if (validControl(control))
        return control;
    ModuleTrace(1, 1, TRACE_ALWAYS, "Invalid oBlck at %p", static_cast<void*>(control));
    return nullptr;
}

/* The block object whose data bytes start at data, or null. */
BlckBlockO* blockOf(void* data) {
    if (data == nullptr)
        return nullptr;
    auto* block =
        reinterpret_cast<BlckBlockO*>(static_cast<unsigned char*>(data) - offsetof(BlckBlockO, data));
    /* Object bodies are aligned like their first member: any other address is no block's. */
    if (reinterpret_cast<uintptr_t>(block) % alignof(BlckBlockO) != 0 ||
        !ObjCheckType(block, BLCK_BLOCK_MAGIC))
        return nullptr;
    return block;
}

BlckBlockO* checkedBlock(void* data, const BlckControlO* control) {
    BlckBlockO* block = blockOf(data);
    if (block == nullptr || block->control != control) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Invalid pData at %p", data);
        return nullptr;
    }
    return block;
}

int32_t compareBlocks(const void* object, const void* arrayObject) {
    int32_t a = static_cast<const BlckBlockO*>(object)->number;
    int32_t b = static_cast<const BlckBlockO*>(arrayObject)->number;
    return a < b ? -1 : a > b ? 1 : 0;
}

int32_t compareNumber(const void* key, const void* arrayObject) {
    int32_t a = *static_cast<const int32_t*>(key);
    int32_t b = static_cast<const BlckBlockO*>(arrayObject)->number;
    return a < b ? -1 : a > b ? 1 : 0;
}

ObjMapO* cacheOf(BlckControlO* control) {
    return static_cast<ObjMapO*>(control->cache);
}

/* The cached block of that number, without keeping a reference (the cache holds one). */
BlckBlockO* cached(BlckControlO* control, int32_t number) {
    void* found = nullptr;
    if (ObjMapSize(cacheOf(control)) == 0 || !ObjMapFind(&found, cacheOf(control), &number))
        return nullptr;
    auto* block = static_cast<BlckBlockO*>(found);
    ObjRelease(&found);
    return block;
}

/* The first block touched opens an operation: remember what a back-out restores. */
void beginOperation(BlckControlO* control, FileState& state) {
    if (state.inOperation)
        return;
    state.inOperation = true;
    state.allocated = control->allocated;
    state.freeHead = control->freeHead;
    state.modified = control->modified;
    state.chainTakes.clear();
    state.flushed.clear();
    state.opRecordsStart = state.recordsEnd;
    state.recordsWritten = false;
    if (state.hook != nullptr)
        state.hook(state.cookie, BLCK_OP_BEGIN);
}

void endOperation(FileState& state, int32_t event) {
    bool was = state.inOperation;
    state.inOperation = false;
    state.chainTakes.clear();
    state.flushed.clear();
    state.journaled.clear();
    state.controlJournaled = false;
    state.pristine.clear();
    state.refused.clear();
    state.opRecordsStart = -1;
    state.recordsWritten = false;
    if (was && state.hook != nullptr)
        state.hook(state.cookie, event);
}

bool syncData(int32_t descriptor) {
    DbCrashPoint();
    int rc;
    do
        rc = fdatasync(descriptor);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

/* The allocated count of the control block on disk: blocks from it on hold nothing yet. */
int32_t diskAllocated(const FileState& state) {
    return state.diskControl.size() == BLCK_CONTROL_SIZE ? DbGetInt32(state.diskControl.data() + 8) : 0;
}

/* oldImage - the bytes of a block as the file holds them now */
bool oldImage(FileState& state, int32_t number, std::vector<unsigned char>* out) {
    auto it = state.pristine.find(number);
    if (it != state.pristine.end()) {
        *out = it->second;
        return true;
    }
    out->assign(BLCK_BLOCK_SIZE, 0);
    int32_t got = 0;
    return DbReadAt(state.descriptor, blockOffset(number), out->data(), BLCK_BLOCK_SIZE, &got) != 0;
}

/* journalBefore - the old images of the blocks (and the control block) about to be written
 * in place reach the journal, and the journal the disk, before any of them is written */
bool journalBefore(FileState& state, const std::vector<int32_t>& numbers, bool control,
                   std::vector<DbImage> extra = {}) {
    if (gJournalMode == DB_JOURNAL_OFF)
        return true;
    std::vector<DbImage> images = std::move(extra);
    int32_t onDisk = diskAllocated(state);
    for (int32_t number : numbers) {
        if (number >= onDisk || state.journaled.count(number) != 0)
            continue;
        DbImage image;
        image.kind = DB_IMAGE_BLOCK;
        image.number = number;
        if (!oldImage(state, number, &image.bytes))
            return false;
        images.push_back(std::move(image));
    }
    if (control && !state.controlJournaled) {
        DbImage image;
        image.kind = DB_IMAGE_CONTROL;
        image.bytes = state.diskControl;
        images.push_back(std::move(image));
    }
    if (images.empty())
        return true;
    if (!state.journal.Active() &&
        !state.journal.Begin(state.journalPath, state.directory, state.opRecordsStart,
                             gJournalMode == DB_JOURNAL_SYNC)) {
        ModuleTrace(22, errno, TRACE_ALWAYS, "Failed to create journal '%s'", state.journalPath.c_str());
        return false;
    }
    if (!state.journal.Append(images)) {
        ModuleTrace(23, errno, TRACE_ALWAYS, "Failed to write journal '%s'", state.journalPath.c_str());
        return false;
    }
    for (const DbImage& image : images) {
        if (image.kind == DB_IMAGE_BLOCK)
            state.journaled.insert(image.number);
        else if (image.kind == DB_IMAGE_CONTROL)
            state.controlJournaled = true;
    }
    return true;
}

/* finishJournal - the operation's writes are on disk: the journal goes */
bool finishJournal(FileState& state) {
    if (!state.journal.Active())
        return true;
    bool ok = true;
    if (gJournalMode == DB_JOURNAL_SYNC) {
        ok = syncData(state.descriptor);
        if (state.recordsWritten && state.recordsFd >= 0)
            ok = syncData(state.recordsFd) && ok;
    }
    if (!ok) {
        /* Not known to be on disk: the journal stays for the next open. */
        state.journal.Abandon();
        return false;
    }
    return state.journal.Finish();
}

/* rollBack - the journal of the open operation played back: the files are as the
 * operation found them. The journal stays on disk when that cannot be done. */
bool rollBack(BlckControlO* control, FileState& state) {
    if (!state.journal.Active())
        return true;
    const std::vector<DbImage>& images = state.journal.Images();
    bool ok = DbJournalRestoreBlocks(state.descriptor, images);
    if (state.recordsFd >= 0) {
        ok = DbJournalRestoreRecords(state.recordsFd, state.journal.RecordsLength(), images) && ok;
        if (state.journal.RecordsLength() >= 0)
            state.recordsEnd = state.journal.RecordsLength();
    }
    for (const DbImage& image : images)
        if (image.kind == DB_IMAGE_CONTROL) {
            state.diskControl = image.bytes;
            if (image.bytes.size() == BLCK_CONTROL_SIZE)
                memcpy(control->userData, image.bytes.data() + kUserDataAt, BLCK_USER_DATA_SIZE);
        }
    ModuleTrace(24, 0, TRACE_ALWAYS, "Rolled back the operation on '%s'%s", state.journalPath.c_str(),
                ok ? "" : " (incomplete: the journal stays)");
    if (ok && gJournalMode == DB_JOURNAL_SYNC) {
        ok = syncData(state.descriptor);
        if (state.recordsFd >= 0)
            ok = syncData(state.recordsFd) && ok;
    }
    if (!ok) {
        state.journal.Abandon();
        return false;
    }
    return state.journal.Finish();
}

void logFailure(int32_t id, const char* text) {
    LogMessage(id, DB_LOG_ERROR, nullptr, "%s", text);
}

/* controlImage - the 16156 bytes of the control block as stored */
void controlImage(const BlckControlO* control, unsigned char* image) {
    memset(image, 0, BLCK_CONTROL_SIZE);
    DbPut32(image + 0, control->fileMagic);
    DbPut32(image + 4, uint32_t(control->blockSize));
    DbPut32(image + 8, uint32_t(control->allocated));
    DbPut32(image + 12, uint32_t(control->freeHead));
    DbPut32(image + 16, uint32_t(control->modified));
    memcpy(image + kUserDataAt, control->userData, BLCK_USER_DATA_SIZE);
}

/* flushControl - write the control block when it is modified and differs from the disk's;
 * 1 when nothing failed. The caller has journaled the old image when journal is false. */
int32_t flushControl(const BlckControlO* control, FileState& state, int32_t* modified, bool journal = true) {
    if (!*modified)
        return 1;
    const char* failure = nullptr;
    std::vector<unsigned char> image(BLCK_CONTROL_SIZE);
    controlImage(control, image.data());
    if (image == state.diskControl) {
        *modified = 0;
        return 1;
    }
    if (state.descriptor < 0)
        failure = "Modified control block has no handle";
    else if (journal && !journalBefore(state, {}, true))
        failure = "Failed to journal the control block";
    else if (!DbWriteAt(state.descriptor, 0, image.data(), BLCK_CONTROL_SIZE))
        failure = "Failed to write control block to file";
    if (failure == nullptr) {
        state.diskControl = std::move(image);
        *modified = 0;
        if (journal && !state.inOperation)
            finishJournal(state);
        return 1;
    }
    ModuleTrace(3, errno, TRACE_ALWAYS, "%s", failure);
    ObjStringO* dump = nullptr;
    TraceDumpToString(&dump, nullptr);
    LogMessageWithContext(100089, DB_LOG_ERROR, nullptr, dump, "Failed to flush a database control block");
    if (dump != nullptr)
        ObjRelease(&dump);
    if (journal && !state.inOperation)
        rollBack(const_cast<BlckControlO*>(control), state);
    return 0;
}

/* writeBlock - the whole block to its place in the file */
int32_t writeBlock(const FileState& state, const BlckBlockO* block) {
    return state.descriptor >= 0 &&
           DbWriteAt(state.descriptor, blockOffset(block->number), block->data, BLCK_BLOCK_SIZE);
}

/* releaseBlock - a block leaving the cache: free it when discarded, write it when modified.
 * A discarded block whose write fails stays off the chain: its link on disk is stale, and a
 * chain through it would hand out a wrong block later. */
bool releaseBlock(BlckControlO* control, FileState& state, BlckBlockO* block) {
    int32_t previousHead = control->freeHead;
    bool discarded = block->discard != 0;
    if (discarded) {
        block->modified = 1;
        DbPut32(block->data, uint32_t(control->freeHead));
        control->freeHead = block->number;
        control->modified = 1;
    }
    bool ok = true;
    if (block->modified) {
        if (!writeBlock(state, block)) {
            ModuleTrace(4, errno, TRACE_ALWAYS, "Failed to write block %ld", long(block->number));
            logFailure(100091, "Failed to discard database block");
            if (discarded)
                control->freeHead = previousHead;
            ok = false;
        }
    }
    block->modified = 0;
    block->discard = 0;
    return ok;
}

/* The block's destructor: a block still marked when its cache goes away is written then. */
void blockDestructor(void* object) {
    auto* block = static_cast<BlckBlockO*>(object);
    if (block->control == nullptr || (!block->modified && !block->discard))
        return;
    FileState* state = stateOf(block->control);
    if (state != nullptr)
        releaseBlock(block->control, *state, block);
}

void dropSpares(FileState& state);

/* The control block's destructor: its fields are gone, its words are not. */
void controlDestructor(void* object) {
    auto* control = static_cast<BlckControlO*>(object);
    FileState* state = stateOf(control);
    if (state == nullptr)
        return;
    flushControl(control, *state, &control->modified);
    state->journal.Close();
    dropSpares(*state);
    if (state->descriptor >= 0)
        FileSysClose(&state->descriptor);
    if (state->directory >= 0)
        close(state->directory);
    states().erase(control);
}

int32_t collectVisit(void* item, void* argument) {
    static_cast<std::vector<BlckBlockO*>*>(argument)->push_back(static_cast<BlckBlockO*>(item));
    return 1;
}

int32_t backoutVisit(void* item, void*) {
    auto* block = static_cast<BlckBlockO*>(item);
    block->modified = 0;
    block->discard = 0;
    return 1;
}

/* readBlock - a new cached block read from the file (bytes past the end read as zero) */
BlckBlockO* readBlock(BlckControlO* control, FileState& state, int32_t number) {
    BlckBlockO* block = nullptr;
    if (!state.spare.empty()) {
        block = state.spare.back();
        state.spare.pop_back();
        block->modified = 0;
        block->discard = 0;
    } else if (!ObjCreateInternal(reinterpret_cast<void**>(&block), int32_t(sizeof(BlckBlockO)),
                                  BLCK_BLOCK_MAGIC, BLCK_BLOCK_FORMAT, blockDestructor,
                                  MemGetDefaultPoolId())) {
        return nullptr;
    }
    block->control = control;
    block->number = number;
    int32_t got = 0;
    if (!DbReadAt(state.descriptor, blockOffset(number), block->data, BLCK_BLOCK_SIZE, &got)) {
        ModuleTrace(5, errno, TRACE_ALWAYS, "Failed to read block %ld", long(number));
        ObjRelease(&block);
        return nullptr;
    }
    if (got < BLCK_BLOCK_SIZE)
        memset(block->data + got, 0, size_t(BLCK_BLOCK_SIZE - got));
    if (!ObjMapInsert(cacheOf(control), block)) {
        ObjRelease(&block);
        return nullptr;
    }
    BlckBlockO* result = block;
    ObjRelease(&block); /* the cache keeps its own reference */
    return result;
}

/* emptyCache - every block leaves the cache; some objects are kept for the next reads */
void emptyCache(BlckControlO* control, FileState& state) {
    std::vector<BlckBlockO*> blocks;
    ObjMapWalk(cacheOf(control), collectVisit, &blocks);
    for (BlckBlockO* block : blocks)
        if (state.spare.size() < kSpareBlocks && !block->modified && !block->discard) {
            ObjIncRefCount(block);
            state.spare.push_back(block);
        }
    ObjMapReleaseEntries(cacheOf(control));
}

void dropSpares(FileState& state) {
    for (BlckBlockO*& block : state.spare)
        ObjRelease(&block);
    state.spare.clear();
}

int32_t controlTranslator(void** variable) {
    void* old = *variable;
    const char* format = ObjGetDescriptor(old);
    if (format != nullptr && strcmp(format, BLCK_CONTROL_FORMAT) == 0)
        return 1;
    if (format == nullptr || strcmp(format, BLCK_CONTROL_LEGACY_FORMAT) != 0) {
        ModuleTrace(6, 1, TRACE_ALWAYS, "BlckControlTranslator - munged format");
        return 0;
    }
    struct LegacyControl {
        int32_t words[5];
        int32_t handle;
        void* cache;
        unsigned char userData[BLCK_USER_DATA_SIZE];
    };
    auto* legacy = static_cast<LegacyControl*>(old);
    BlckControlO* control = nullptr;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&control), int32_t(sizeof(BlckControlO)),
                           BLCK_CONTROL_MAGIC, BLCK_CONTROL_FORMAT, controlDestructor, MemGetDefaultPoolId()))
        return 0;
    control->fileMagic = uint32_t(legacy->words[0]);
    control->blockSize = legacy->words[1];
    control->allocated = legacy->words[2];
    control->freeHead = legacy->words[3];
    control->modified = legacy->words[4];
    control->fileHandle = nullptr;
    control->cache = legacy->cache;
    legacy->cache = nullptr;
    memcpy(control->userData, legacy->userData, BLCK_USER_DATA_SIZE);
    ObjReleaseInternal(variable);
    *variable = control;
    return 2;
}

} // namespace

extern "C" {

/* DbReadAt - read up to length bytes at offset; got tells how many (less only at the end) */
int32_t DbReadAt(int32_t descriptor, int64_t offset, void* buffer, int32_t length, int32_t* got) {
    return DbGuard<int32_t>("DbReadAt", 0, [&]() -> int32_t {
        int32_t done = 0;
        while (done < length) {
            ssize_t n = pread(descriptor, static_cast<char*>(buffer) + done, size_t(length - done),
                              off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                if (got != nullptr)
                    *got = done;
                return 0;
            }
            if (n == 0)
                break;
            done += int32_t(n);
        }
        if (got != nullptr)
            *got = done;
        return 1;
    });
}

/* DbWriteAt - write all length bytes at offset, continuing after short writes */
int32_t DbWriteAt(int32_t descriptor, int64_t offset, const void* buffer, int32_t length) {
    return DbGuard<int32_t>("DbWriteAt", 0, [&]() -> int32_t {
        int32_t done = 0;
        if (crashHere()) {
            if (pwrite(descriptor, buffer, size_t(length / 2), off_t(offset)) < 0)
                done = 0;
            raise(SIGKILL);
        }
        while (done < length) {
            ssize_t n = pwrite(descriptor, static_cast<const char*>(buffer) + done, size_t(length - done),
                               off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n == 0)
                    errno = EIO;
                return 0;
            }
            done += int32_t(n);
        }
        return 1;
    });
}

void DbSetCrashPoint(int32_t step) {
    gCrashCountdown = step > 0 ? step : 0;
}

void DbCrashPoint(void) {
    if (crashHere())
        raise(SIGKILL);
}

/* BlckInitialize - register the translator from the older control-block shape */
int32_t BlckInitialize(void) {
    return DbGuard<int32_t>("BlckInitialize", 0, [&]() -> int32_t {
        return ObjSetTranslatorInternal(int32_t(sizeof(BlckControlO)), BLCK_CONTROL_MAGIC,
                                        BLCK_CONTROL_FORMAT, controlDestructor, controlTranslator);
    });
}

/* BlckFileOpen - open or create a block file */
int32_t BlckFileOpen(BlckControlO** control, const char* path) {
    return DbGuard<int32_t>("BlckFileOpen", 0, [&]() -> int32_t {
        if (control == nullptr || path == nullptr || *path == '\0') {
            ModuleTrace(7, 1, TRACE_ALWAYS, "Invalid argument to BlckFileOpen");
            return 0;
        }
        BlckInitialize();
        int32_t descriptor = -1;
        if (!FileSysOpen(&descriptor, path, FILE_MODE_UPDATE_CREATE)) {
            ModuleTrace(8, errno, TRACE_NORMAL, "Failed to open block file '%s'", path);
            return 0;
        }
        /* A journal beside the file belongs to an operation that never ended: the blocks go
         * back first, the records when the owner attaches its records file. */
        std::string journalPath = std::string(path) + INDX_JOURNAL_SUFFIX;
        std::string parent = journalPath.find('/') == std::string::npos
                                 ? std::string(".")
                                 : journalPath.substr(0, std::max<size_t>(journalPath.rfind('/'), 1));
        int32_t directory = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int64_t pendingLength = -1;
        std::vector<DbImage> pendingImages;
        bool pending = false;
        int32_t found = DbJournalRead(journalPath, &pendingLength, &pendingImages);
        if (found < 0) {
            ModuleTrace(25, 0, TRACE_ALWAYS, "Dropped the torn journal '%s'", journalPath.c_str());
            DbJournalRemove(journalPath, directory, true);
        } else if (found == 0) {
            /* The journal of an operation that ended, left by a process that did not close. */
            if (unlink(journalPath.c_str()) == 0 && directory >= 0)
                fsync(directory);
        } else {
            if (!DbJournalRestoreBlocks(descriptor, pendingImages) || !syncData(descriptor)) {
                ModuleTrace(26, errno, TRACE_ALWAYS, "Failed to roll back '%s' from its journal", path);
                if (directory >= 0)
                    close(directory);
                FileSysClose(&descriptor);
                return 0;
            }
            pending = pendingLength >= 0 ||
                      std::any_of(pendingImages.begin(), pendingImages.end(),
                                  [](const DbImage& i) { return i.kind == DB_IMAGE_RECORDS; });
            ModuleTrace(27, 0, TRACE_ALWAYS, "Rolled back '%s' from its journal", path);
            if (!pending)
                DbJournalRemove(journalPath, directory, true);
        }
        std::vector<unsigned char> image(BLCK_CONTROL_SIZE);
        int32_t got = 0;
        if (!DbReadAt(descriptor, 0, image.data(), BLCK_CONTROL_SIZE, &got)) {
            ModuleTrace(9, errno, TRACE_ALWAYS, "Failed to read control block of '%s'", path);
            if (directory >= 0)
                close(directory);
            FileSysClose(&descriptor);
            return 0;
        }
        if (got != 0 && (got != BLCK_CONTROL_SIZE || DbGet32(image.data()) != kFileMagic)) {
            ModuleTrace(10, 1, TRACE_ALWAYS, "Invalid control block (%ld)",
                        long(got >= 4 ? int32_t(DbGet32(image.data())) : 0));
            if (directory >= 0)
                close(directory);
            FileSysClose(&descriptor);
            return 0;
        }
        BlckControlO* c = nullptr;
        ObjMapO* cache = nullptr;
        ObjFileHandleO* handle = ObjFileHandleNew(descriptor);
        if (handle == nullptr ||
            !ObjCreateInternal(reinterpret_cast<void**>(&c), int32_t(sizeof(BlckControlO)),
                               BLCK_CONTROL_MAGIC, BLCK_CONTROL_FORMAT, controlDestructor,
                               MemGetDefaultPoolId()) ||
            !ObjMapCreate(&cache, BLCK_BLOCK_MAGIC, kCacheGrowth, compareBlocks, compareNumber, nullptr)) {
            if (handle != nullptr)
                ObjRelease(&handle);
            if (c != nullptr)
                ObjRelease(&c);
            if (directory >= 0)
                close(directory);
            FileSysClose(&descriptor);
            return 0;
        }
        if (got == 0) {
            ModuleTrace(11, 0, TRACE_LIBVERBOSE, "Set free chain empty");
            c->fileMagic = kFileMagic;
            c->blockSize = BLCK_BLOCK_SIZE;
            c->allocated = 0;
            c->freeHead = -1;
            c->modified = 1;
        } else {
            c->fileMagic = DbGet32(image.data());
            c->blockSize = DbGetInt32(image.data() + 4);
            c->allocated = DbGetInt32(image.data() + 8);
            c->freeHead = DbGetInt32(image.data() + 12);
            c->modified = DbGetInt32(image.data() + 16);
            memcpy(c->userData, image.data() + kUserDataAt, BLCK_USER_DATA_SIZE);
        }
        c->fileHandle = handle;
        c->cache = cache;
        states().erase(c);
        FileState& state = states()[c];
        state.descriptor = descriptor;
        state.directory = directory;
        state.journalPath = journalPath;
        if (got != 0)
            state.diskControl = std::move(image);
        state.recordsPending = pending;
        state.pendingLength = pendingLength;
        state.pendingImages = std::move(pendingImages);
        *control = c;
        ModuleTrace(12, 0, TRACE_LIBVERBOSE, "Opened block file '%s' with %ld blocks", path,
                    long(c->allocated));
        return 1;
    });
}

/* BlckFileClose - write the control block if modified, close the file, release the handle */
int32_t BlckFileClose(BlckControlO** control) {
    return DbGuard<int32_t>("BlckFileClose", 0, [&]() -> int32_t {
        if (control == nullptr || !validControl(*control)) {
            ModuleTrace(13, 1, TRACE_ALWAYS, "Invalid oBlck at %p",
                        control ? static_cast<void*>(*control) : nullptr);
            return 0;
        }
        BlckControlO* c = *control;
        /* Blocks still cached belong to an operation that never ended: a close does not
         * write them, and the control words go back to where that operation found them. */
        if (stateOf(c)->inOperation || ObjMapSize(cacheOf(c)) > 0)
            BlckBackoutAll(c);
        FileState* state = stateOf(c);
        int32_t ok = flushControl(c, *state, &c->modified);
        /* No operation is open: the journal has nothing to keep. */
        if (!state->journal.Close())
            ok = 0;
        dropSpares(*state);
        /* The owner goes away with the handle: its hook must not be called again. */
        state->hook = nullptr;
        state->cookie = nullptr;
        if (state->descriptor >= 0 && !FileSysClose(&state->descriptor))
            ok = 0;
        state->descriptor = -1;
        if (state->directory >= 0)
            close(state->directory);
        state->directory = -1;
        state->recordsFd = -1;
        if (c->fileHandle != nullptr)
            ObjSetFileHandle(c->fileHandle, -1);
        ObjRelease(control);
        return ok;
    });
}

/* BlckGetBlock - the data address of a block, read from the file unless cached */
int32_t BlckGetBlock(void** data, BlckControlO* control, int32_t number) {
    return DbGuard<int32_t>("BlckGetBlock", 0,
                            [&]() -> int32_t { return BlckGetBlockFresh(data, control, number, nullptr); });
}

/* BlckRefuseBlock - a block found damaged is not given out again in this operation */
void BlckRefuseBlock(BlckControlO* control, int32_t number) {
    DbGuardVoid("BlckRefuseBlock", [&]() {
        if (validControl(control))
            stateOf(control)->refused.insert(number);
    });
}

/* BlckGetBlockFresh - BlckGetBlock telling whether the block was read from the file now */
int32_t BlckGetBlockFresh(void** data, BlckControlO* control, int32_t number, int32_t* fresh) {
    return DbGuard<int32_t>("BlckGetBlockFresh", 0, [&]() -> int32_t {
        if (fresh != nullptr)
            *fresh = 0;
        if (data == nullptr) {
            ModuleTrace(14, 1, TRACE_ALWAYS, "Invalid ppData at %p", static_cast<void*>(data));
            return 0;
        }
        if (checkedControl(control) == nullptr)
            return 0;
        if (number < 0) {
            ModuleTrace(15, 1, TRACE_ALWAYS, "Invalid tId %ld", long(number));
            return 0;
        }
        if (number >= control->allocated) {
            ModuleTrace(16, 1, TRACE_ALWAYS, "Unallocated tId %ld", long(number));
            return 0;
        }
        FileState& state = *stateOf(control);
        if (!state.refused.empty() && state.refused.count(number) != 0)
            return 0;
        BlckBlockO* block = cached(control, number);
        if (block == nullptr) {
            beginOperation(control, state);
            block = readBlock(control, state, number);
            if (block == nullptr)
                return 0;
            if (fresh != nullptr)
                *fresh = 1;
        }
        *data = block->data;
        return 1;
    });
}

/* BlckNewBlock - a zeroed block from the free chain or the end of the file */
int32_t BlckNewBlock(void** data, BlckControlO* control) {
    return DbGuard<int32_t>("BlckNewBlock", -1, [&]() -> int32_t {
        if (data == nullptr || checkedControl(control) == nullptr)
            return -1;
        FileState& state = *stateOf(control);
        beginOperation(control, state);
        int32_t number = -1;
        if (control->freeHead != -1) {
            number = control->freeHead;
            if (number < 0 || number >= control->allocated) {
                ModuleTrace(17, 1, TRACE_ALWAYS, "Free chain head %ld out of range", long(number));
                return -1;
            }
            /* The link must be read from the file: a cached copy (a block discarded in this
             * operation) is not on the chain yet. A block not cached is read whole, once: its
             * image is what the journal keeps of it. */
            unsigned char link[4];
            int32_t got = 0;
            BlckBlockO* fresh =
                cached(control, number) == nullptr ? readBlock(control, state, number) : nullptr;
            if (fresh != nullptr) {
                memcpy(link, fresh->data, 4);
                if (gJournalMode != DB_JOURNAL_OFF)
                    state.pristine[number].assign(fresh->data, fresh->data + BLCK_BLOCK_SIZE);
            } else if (!DbReadAt(state.descriptor, blockOffset(number), link, 4, &got) || got != 4) {
                ModuleTrace(18, errno, TRACE_ALWAYS, "Failed to read free chain link of block %ld",
                            long(number));
                return -1;
            }
            control->freeHead = DbGetInt32(link);
            state.chainTakes.push_back({number, DbGetInt32(link)});
        } else {
            number = control->allocated;
            control->allocated++;
        }
        control->modified = 1;
        BlckBlockO* block = cached(control, number);
        if (block == nullptr)
            block = readBlock(control, state, number);
        if (block == nullptr)
            return -1;
        memset(block->data, 0, BLCK_BLOCK_SIZE);
        block->discard = 0;
        *data = block->data;
        ModuleTrace(19, 0, TRACE_LIBVERBOSE, "New block %ld", long(number));
        return number;
    });
}

/* BlckModifiedBlock - the block is written when the cache is released */
int32_t BlckModifiedBlock(void* data, BlckControlO* control) {
    return DbGuard<int32_t>("BlckModifiedBlock", 0, [&]() -> int32_t {
        if (checkedControl(control) == nullptr)
            return 0;
        BlckBlockO* block = checkedBlock(data, control);
        if (block == nullptr)
            return 0;
        block->modified = 1;
        return 1;
    });
}

/* BlckDiscardBlock - the block joins the free chain when the cache is released */
int32_t BlckDiscardBlock(void* data, BlckControlO* control) {
    return DbGuard<int32_t>("BlckDiscardBlock", 0, [&]() -> int32_t {
        if (checkedControl(control) == nullptr)
            return 0;
        BlckBlockO* block = checkedBlock(data, control);
        if (block == nullptr)
            return 0;
        block->discard = 1;
        return 1;
    });
}

/* BlckFlushBlock - write one block now */
int32_t BlckFlushBlock(BlckControlO* control, void* data) {
    return DbGuard<int32_t>("BlckFlushBlock", 0, [&]() -> int32_t {
        if (checkedControl(control) == nullptr)
            return 0;
        BlckBlockO* block = checkedBlock(data, control);
        if (block == nullptr)
            return 0;
        FileState& state = *stateOf(control);
        beginOperation(control, state);
        if (!journalBefore(state, {block->number}, false) || !writeBlock(state, block)) {
            ModuleTrace(20, errno, TRACE_ALWAYS, "Failed to flush block %ld", long(block->number));
            logFailure(100090, "Failed to flush database block");
            return 0;
        }
        state.flushed.push_back(block->number);
        block->modified = 0;
        return 1;
    });
}

/* BlckReleaseAll - end the operation: free, journal the old images, write, then write the
 * control block. A write that fails puts everything back as the operation found it. */
int32_t BlckReleaseAll(BlckControlO* control) {
    return DbGuard<int32_t>("BlckReleaseAll", 0, [&]() -> int32_t {
        if (checkedControl(control) == nullptr)
            return 0;
        FileState& state = *stateOf(control);
        std::vector<BlckBlockO*> blocks;
        ObjMapWalk(cacheOf(control), collectVisit, &blocks);
        std::vector<int32_t> written;
        for (BlckBlockO* block : blocks) {
            if (block->discard) {
                block->modified = 1;
                DbPut32(block->data, uint32_t(control->freeHead));
                control->freeHead = block->number;
                control->modified = 1;
            }
            if (block->modified)
                written.push_back(block->number);
        }
        bool writeControl = false;
        if (control->modified) {
            std::vector<unsigned char> image(BLCK_CONTROL_SIZE);
            controlImage(control, image.data());
            writeControl = image != state.diskControl;
        }
        if (!journalBefore(state, written, writeControl)) {
            logFailure(100091, "Failed to discard database block");
            BlckBackoutAll(control);
            control->modified = 1;
            return 0;
        }
        bool ok = true;
        for (BlckBlockO* block : blocks) {
            if (block->modified && !writeBlock(state, block)) {
                ModuleTrace(4, errno, TRACE_ALWAYS, "Failed to write block %ld", long(block->number));
                logFailure(100091, "Failed to discard database block");
                ok = false;
            }
            block->modified = 0;
            block->discard = 0;
        }
        emptyCache(control, state);
        if (ok && !flushControl(control, state, &control->modified, false))
            ok = false;
        if (!ok) {
            /* The disk goes back to where the operation began, and so do the words that
             * describe it; the control block is written again at the next flush. */
            rollBack(control, state);
            if (state.inOperation) {
                control->allocated = state.allocated;
                control->freeHead = state.freeHead;
            }
            control->modified = 1;
            endOperation(state, BLCK_OP_BACKOUT);
            return 0;
        }
        if (!finishJournal(state))
            ok = false;
        endOperation(state, BLCK_OP_RELEASE);
        return ok ? 1 : 0;
    });
}

/* BlckBackoutAll - end the operation with nothing written and the control words restored */
int32_t BlckBackoutAll(BlckControlO* control) {
    return DbGuard<int32_t>("BlckBackoutAll", 0, [&]() -> int32_t {
        if (checkedControl(control) == nullptr)
            return 0;
        FileState& state = *stateOf(control);
        ObjMapWalk(cacheOf(control), backoutVisit, nullptr);
        emptyCache(control, state);
        int32_t ok = 1;
        if (state.inOperation) {
            /* A block taken off the chain and flushed early lost its link on disk: put it back,
             * since the restored chain runs through it again. */
            for (const auto& take : state.chainTakes) {
                if (std::find(state.flushed.begin(), state.flushed.end(), take.number) == state.flushed.end())
                    continue;
                unsigned char link[4];
                DbPut32(link, uint32_t(take.link));
                if (!DbWriteAt(state.descriptor, blockOffset(take.number), link, 4))
                    ok = 0;
            }
            control->allocated = state.allocated;
            control->freeHead = state.freeHead;
            control->modified = state.modified;
        }
        /* Whatever the operation wrote in place already goes back too. */
        if (!rollBack(control, state))
            ok = 0;
        endOperation(state, BLCK_OP_BACKOUT);
        return ok;
    });
}

/* BlckId - the block number of a data address */
int32_t BlckId(void* data) {
    return DbGuard<int32_t>("BlckId", -1, [&]() -> int32_t {
        BlckBlockO* block = blockOf(data);
        if (block == nullptr) {
            ModuleTrace(21, 1, TRACE_ALWAYS, "Invalid BlckBlock at %p", data);
            return -1;
        }
        return block->number;
    });
}

int32_t BlckSize(void) {
    return DbGuard<int32_t>("BlckSize", 0, [&]() -> int32_t { return BLCK_BLOCK_SIZE; });
}

void* BlckUserData(BlckControlO* control) {
    return DbGuard<void*>("BlckUserData", nullptr, [&]() -> void* {
        return checkedControl(control) != nullptr ? control->userData : nullptr;
    });
}

int32_t BlckUserDataLength(BlckControlO* control) {
    return DbGuard<int32_t>("BlckUserDataLength", 0, [&]() -> int32_t {
        return checkedControl(control) != nullptr ? BLCK_USER_DATA_SIZE : 0;
    });
}

int32_t BlckUserDataModified(BlckControlO* control) {
    return DbGuard<int32_t>("BlckUserDataModified", 0, [&]() -> int32_t {
        if (checkedControl(control) == nullptr)
            return 0;
        control->modified = 1;
        return 1;
    });
}

/* BlckSetOperationHook - tell the file's owner when an operation begins and ends */
int32_t BlckSetOperationHook(BlckControlO* control, BlckOperationHookT hook, void* cookie) {
    return DbGuard<int32_t>("BlckSetOperationHook", 0, [&]() -> int32_t {
        if (checkedControl(control) == nullptr)
            return 0;
        FileState& state = *stateOf(control);
        state.hook = hook;
        state.cookie = cookie;
        return 1;
    });
}

int32_t BlckInOperation(BlckControlO* control) {
    return DbGuard<int32_t>("BlckInOperation", 0, [&]() -> int32_t {
        if (!validControl(control))
            return 0;
        return stateOf(control)->inOperation ? 1 : 0;
    });
}

int32_t BlckDescriptor(BlckControlO* control) {
    return DbGuard<int32_t>("BlckDescriptor", -1, [&]() -> int32_t {
        if (!validControl(control))
            return -1;
        return stateOf(control)->descriptor;
    });
}

void BlckSetJournalMode(int32_t mode) {
    DbGuardVoid("BlckSetJournalMode", [&]() {
        gJournalMode = mode < DB_JOURNAL_OFF || mode > DB_JOURNAL_SYNC ? DB_JOURNAL_SYNC : mode;
    });
}

int32_t BlckJournalMode(void) {
    return DbGuard<int32_t>("BlckJournalMode", 0, [&]() -> int32_t { return gJournalMode; });
}

/* BlckAttachRecords - the records file that the file's operations write beside it; what a
 * journal found at open saved of it goes back now */
int32_t BlckAttachRecords(BlckControlO* control, int32_t descriptor) {
    return DbGuard<int32_t>("BlckAttachRecords", 0, [&]() -> int32_t {
        if (checkedControl(control) == nullptr || descriptor < 0)
            return 0;
        FileState& state = *stateOf(control);
        state.recordsFd = descriptor;
        state.recordsEnd = -1;
        if (state.recordsPending) {
            if (!DbJournalRestoreRecords(descriptor, state.pendingLength, state.pendingImages) ||
                !syncData(descriptor)) {
                ModuleTrace(28, errno, TRACE_ALWAYS, "Failed to roll back the records of '%s'",
                            state.journalPath.c_str());
                return 0;
            }
            DbJournalRemove(state.journalPath, state.directory, true);
            state.recordsPending = false;
            state.pendingImages.clear();
        }
        struct stat st;
        if (fstat(descriptor, &st) == 0)
            state.recordsEnd = int64_t(st.st_size);
        return 1;
    });
}

/* BlckRecordsEnd - the end of the records file, asked of the system only when not known */
int64_t BlckRecordsEnd(BlckControlO* control) {
    return DbGuard<int64_t>("BlckRecordsEnd", -1, [&]() -> int64_t {
        if (!validControl(control))
            return -1;
        FileState& state = *stateOf(control);
        if (state.recordsEnd < 0 && state.recordsFd >= 0) {
            struct stat st;
            if (fstat(state.recordsFd, &st) == 0)
                state.recordsEnd = int64_t(st.st_size);
        }
        return state.recordsEnd;
    });
}

/* BlckRecordsWritten - bytes of the records file were written in this operation */
void BlckRecordsWritten(BlckControlO* control, int64_t offset, int64_t length) {
    DbGuardVoid("BlckRecordsWritten", [&]() {
        if (!validControl(control))
            return;
        FileState& state = *stateOf(control);
        beginOperation(control, state);
        state.recordsWritten = true;
        if (state.recordsEnd >= 0)
            state.recordsEnd = std::max(state.recordsEnd, offset + length);
    });
}

/* BlckRecordsCut - the records file was cut back to end (-1: its end is not known) */
void BlckRecordsCut(BlckControlO* control, int64_t end) {
    DbGuardVoid("BlckRecordsCut", [&]() {
        if (validControl(control))
            stateOf(control)->recordsEnd = end;
    });
}

/* BlckJournalRecords - the bytes of the records file about to be overwritten in place
 * reach the journal first */
int32_t BlckJournalRecords(BlckControlO* control, int64_t offset, int32_t length) {
    return DbGuard<int32_t>("BlckJournalRecords", 0, [&]() -> int32_t {
        if (checkedControl(control) == nullptr || offset < 0 || length < 0)
            return 0;
        FileState& state = *stateOf(control);
        beginOperation(control, state);
        if (gJournalMode == DB_JOURNAL_OFF)
            return 1;
        int64_t end = BlckRecordsEnd(control);
        if (state.recordsFd < 0 || end < 0)
            return 0;
        DbImage image;
        image.kind = DB_IMAGE_RECORDS;
        image.offset = offset;
        int64_t keep = std::min<int64_t>(length, std::max<int64_t>(end - offset, 0));
        image.bytes.resize(size_t(keep));
        int32_t got = 0;
        if (keep > 0 &&
            (!DbReadAt(state.recordsFd, offset, image.bytes.data(), int32_t(keep), &got) || got != keep))
            return 0;
        std::vector<DbImage> extra;
        extra.push_back(std::move(image));
        return journalBefore(state, {}, false, std::move(extra)) ? 1 : 0;
    });
}

} /* extern "C" */
