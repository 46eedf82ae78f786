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
#include <stddef.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/filesys.h"
#include "core/log.h"
#include "core/objmap.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/tracefile.h"
#include "dbint.h"
#include "tracemodule.h"

HV_TRACE_MODULE("BLCK");

namespace {

constexpr uint32_t kFileMagic = 0xc9251dd9u;
constexpr int32_t kCacheGrowth = 64;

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
};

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
    if (state.hook != nullptr)
        state.hook(state.cookie, BLCK_OP_BEGIN);
}

void endOperation(FileState& state, int32_t event) {
    bool was = state.inOperation;
    state.inOperation = false;
    state.chainTakes.clear();
    state.flushed.clear();
    if (was && state.hook != nullptr)
        state.hook(state.cookie, event);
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
    memcpy(image + 28, control->userData, BLCK_USER_DATA_SIZE);
}

/* flushControl - write the control block when it is modified; 1 when nothing failed */
int32_t flushControl(const BlckControlO* control, FileState& state, int32_t* modified) {
    if (!*modified)
        return 1;
    const char* failure = nullptr;
    std::vector<unsigned char> image(BLCK_CONTROL_SIZE);
    controlImage(control, image.data());
    if (state.descriptor < 0)
        failure = "Modified control block has no handle";
    else if (!DbWriteAt(state.descriptor, 0, image.data(), BLCK_CONTROL_SIZE))
        failure = "Failed to write control block to file";
    if (failure == nullptr) {
        *modified = 0;
        return 1;
    }
    ModuleTrace(3, errno, TRACE_ALWAYS, "%s", failure);
    ObjStringO* dump = nullptr;
    TraceDumpToString(&dump, nullptr);
    LogMessageWithContext(100089, DB_LOG_ERROR, nullptr, dump, "Failed to flush a database control block");
    if (dump != nullptr)
        ObjRelease(&dump);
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

/* The control block's destructor: its fields are gone, its words are not. */
void controlDestructor(void* object) {
    auto* control = static_cast<BlckControlO*>(object);
    FileState* state = stateOf(control);
    if (state == nullptr)
        return;
    flushControl(control, *state, &control->modified);
    if (state->descriptor >= 0)
        FileSysClose(&state->descriptor);
    states().erase(control);
}

struct ReleaseWalk {
    BlckControlO* control;
    FileState* state;
    bool ok;
};

int32_t releaseVisit(void* item, void* argument) {
    auto* walk = static_cast<ReleaseWalk*>(argument);
    if (!releaseBlock(walk->control, *walk->state, static_cast<BlckBlockO*>(item)))
        walk->ok = false;
    return 1;
}

int32_t backoutVisit(void* item, void*) {
    auto* block = static_cast<BlckBlockO*>(item);
    block->modified = 0;
    block->discard = 0;
    return 1;
}

/* readBlock - a new cached block read from the file (bytes past the end read as zero) */
BlckBlockO* readBlock(BlckControlO* control, const FileState& state, int32_t number) {
    BlckBlockO* block = nullptr;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&block), int32_t(sizeof(BlckBlockO)), BLCK_BLOCK_MAGIC,
                           BLCK_BLOCK_FORMAT, blockDestructor, MemGetDefaultPoolId()))
        return nullptr;
    block->control = control;
    block->number = number;
    int32_t got = 0;
    if (!DbReadAt(state.descriptor, blockOffset(number), block->data, BLCK_BLOCK_SIZE, &got)) {
        ModuleTrace(5, errno, TRACE_ALWAYS, "Failed to read block %ld", long(number));
        ObjRelease(&block);
        return nullptr;
    }
    if (!ObjMapInsert(cacheOf(control), block)) {
        ObjRelease(&block);
        return nullptr;
    }
    BlckBlockO* result = block;
    ObjRelease(&block); /* the cache keeps its own reference */
    return result;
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
    int32_t done = 0;
    while (done < length) {
        ssize_t n =
            pread(descriptor, static_cast<char*>(buffer) + done, size_t(length - done), off_t(offset + done));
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
}

/* DbWriteAt - write all length bytes at offset, continuing after short writes */
int32_t DbWriteAt(int32_t descriptor, int64_t offset, const void* buffer, int32_t length) {
    int32_t done = 0;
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
}

/* BlckInitialize - register the translator from the older control-block shape */
int32_t BlckInitialize(void) {
    return ObjSetTranslatorInternal(int32_t(sizeof(BlckControlO)), BLCK_CONTROL_MAGIC, BLCK_CONTROL_FORMAT,
                                    controlDestructor, controlTranslator);
}

/* BlckFileOpen - open or create a block file */
int32_t BlckFileOpen(BlckControlO** control, const char* path) {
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
    std::vector<unsigned char> image(BLCK_CONTROL_SIZE);
    int32_t got = 0;
    if (!DbReadAt(descriptor, 0, image.data(), BLCK_CONTROL_SIZE, &got)) {
        ModuleTrace(9, errno, TRACE_ALWAYS, "Failed to read control block of '%s'", path);
        FileSysClose(&descriptor);
        return 0;
    }
    if (got != 0 && (got != BLCK_CONTROL_SIZE || DbGet32(image.data()) != kFileMagic)) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Invalid control block (%ld)",
                    long(got >= 4 ? int32_t(DbGet32(image.data())) : 0));
        FileSysClose(&descriptor);
        return 0;
    }
    BlckControlO* c = nullptr;
    ObjMapO* cache = nullptr;
    ObjFileHandleO* handle = ObjFileHandleNew(descriptor);
    if (handle == nullptr ||
        !ObjCreateInternal(reinterpret_cast<void**>(&c), int32_t(sizeof(BlckControlO)), BLCK_CONTROL_MAGIC,
                           BLCK_CONTROL_FORMAT, controlDestructor, MemGetDefaultPoolId()) ||
        !ObjMapCreate(&cache, BLCK_BLOCK_MAGIC, kCacheGrowth, compareBlocks, compareNumber, nullptr)) {
        if (handle != nullptr)
            ObjRelease(&handle);
        if (c != nullptr)
            ObjRelease(&c);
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
        memcpy(c->userData, image.data() + 28, BLCK_USER_DATA_SIZE);
    }
    c->fileHandle = handle;
    c->cache = cache;
    FileState& state = states()[c];
    state = FileState();
    state.descriptor = descriptor;
    *control = c;
    ModuleTrace(12, 0, TRACE_LIBVERBOSE, "Opened block file '%s' with %ld blocks", path, long(c->allocated));
    return 1;
}

/* BlckFileClose - write the control block if modified, close the file, release the handle */
int32_t BlckFileClose(BlckControlO** control) {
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
    /* The owner goes away with the handle: its hook must not be called again. */
    state->hook = nullptr;
    state->cookie = nullptr;
    if (state->descriptor >= 0 && !FileSysClose(&state->descriptor))
        ok = 0;
    state->descriptor = -1;
    if (c->fileHandle != nullptr)
        ObjSetFileHandle(c->fileHandle, -1);
    ObjRelease(control);
    return ok;
}

/* BlckGetBlock - the data address of a block, read from the file unless cached */
int32_t BlckGetBlock(void** data, BlckControlO* control, int32_t number) {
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
    BlckBlockO* block = cached(control, number);
    if (block == nullptr) {
        beginOperation(control, state);
        block = readBlock(control, state, number);
        if (block == nullptr)
            return 0;
    }
    *data = block->data;
    return 1;
}

/* BlckNewBlock - a zeroed block from the free chain or the end of the file */
int32_t BlckNewBlock(void** data, BlckControlO* control) {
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
         * operation) is not on the chain yet. */
        unsigned char link[4];
        int32_t got = 0;
        if (!DbReadAt(state.descriptor, blockOffset(number), link, 4, &got) || got != 4) {
            ModuleTrace(18, errno, TRACE_ALWAYS, "Failed to read free chain link of block %ld", long(number));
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
}

/* BlckModifiedBlock - the block is written when the cache is released */
int32_t BlckModifiedBlock(void* data, BlckControlO* control) {
    if (checkedControl(control) == nullptr)
        return 0;
    BlckBlockO* block = checkedBlock(data, control);
    if (block == nullptr)
        return 0;
    block->modified = 1;
    return 1;
}

/* BlckDiscardBlock - the block joins the free chain when the cache is released */
int32_t BlckDiscardBlock(void* data, BlckControlO* control) {
    if (checkedControl(control) == nullptr)
        return 0;
    BlckBlockO* block = checkedBlock(data, control);
    if (block == nullptr)
        return 0;
    block->discard = 1;
    return 1;
}

/* BlckFlushBlock - write one block now */
int32_t BlckFlushBlock(BlckControlO* control, void* data) {
    if (checkedControl(control) == nullptr)
        return 0;
    BlckBlockO* block = checkedBlock(data, control);
    if (block == nullptr)
        return 0;
    FileState& state = *stateOf(control);
    if (!writeBlock(state, block)) {
        ModuleTrace(20, errno, TRACE_ALWAYS, "Failed to flush block %ld", long(block->number));
        logFailure(100090, "Failed to flush database block");
        return 0;
    }
    state.flushed.push_back(block->number);
    block->modified = 0;
    return 1;
}

/* BlckReleaseAll - end the operation: write, free, then write the control block */
int32_t BlckReleaseAll(BlckControlO* control) {
    if (checkedControl(control) == nullptr)
        return 0;
    FileState& state = *stateOf(control);
    ReleaseWalk walk{control, &state, true};
    ObjMapWalk(cacheOf(control), releaseVisit, &walk);
    ObjMapReleaseEntries(cacheOf(control));
    if (!flushControl(control, state, &control->modified))
        walk.ok = false;
    endOperation(state, BLCK_OP_RELEASE);
    return walk.ok ? 1 : 0;
}

/* BlckBackoutAll - end the operation with nothing written and the control words restored */
int32_t BlckBackoutAll(BlckControlO* control) {
    if (checkedControl(control) == nullptr)
        return 0;
    FileState& state = *stateOf(control);
    ObjMapWalk(cacheOf(control), backoutVisit, nullptr);
    ObjMapReleaseEntries(cacheOf(control));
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
    endOperation(state, BLCK_OP_BACKOUT);
    return ok;
}

/* BlckId - the block number of a data address */
int32_t BlckId(void* data) {
    BlckBlockO* block = blockOf(data);
    if (block == nullptr) {
        ModuleTrace(21, 1, TRACE_ALWAYS, "Invalid BlckBlock at %p", data);
        return -1;
    }
    return block->number;
}

int32_t BlckSize(void) {
    return BLCK_BLOCK_SIZE;
}

void* BlckUserData(BlckControlO* control) {
    return checkedControl(control) != nullptr ? control->userData : nullptr;
}

int32_t BlckUserDataLength(BlckControlO* control) {
    return checkedControl(control) != nullptr ? BLCK_USER_DATA_SIZE : 0;
}

int32_t BlckUserDataModified(BlckControlO* control) {
    if (checkedControl(control) == nullptr)
        return 0;
    control->modified = 1;
    return 1;
}

/* BlckSetOperationHook - tell the file's owner when an operation begins and ends */
int32_t BlckSetOperationHook(BlckControlO* control, BlckOperationHookT hook, void* cookie) {
    if (checkedControl(control) == nullptr)
        return 0;
    FileState& state = *stateOf(control);
    state.hook = hook;
    state.cookie = cookie;
    return 1;
}

int32_t BlckInOperation(BlckControlO* control) {
    if (!validControl(control))
        return 0;
    return stateOf(control)->inOperation ? 1 : 0;
}

int32_t BlckDescriptor(BlckControlO* control) {
    if (!validControl(control))
        return -1;
    return stateOf(control)->descriptor;
}

} /* extern "C" */
