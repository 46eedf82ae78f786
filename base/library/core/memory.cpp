/*
 * NAME
 *      memory - memory pools, guarded zero-filled blocks, counters and the allocation log
 *
 * DESCRIPTION
 *      Every block records its guard pointer and its pool in a two-word header; the guard
 *      word 0x01020304 follows the data. The free path checks the guard before giving the
 *      block back and then clears it, so a second free is caught.
 *
 *      Blocks of the default pool (or of no pool) of up to kSmallMax bytes, header and guard
 *      included, are small blocks: size classes of kGranule bytes, a stack of freed blocks
 *      per class and thread, and fresh memory that each thread carves from a run in the order
 *      of its requests, so that blocks made one after the other (an item and its list node)
 *      lie side by side. Runs are cut from large chunks taken from the system once and never
 *      given back; a thread that frees a block keeps it for its own next request of that
 *      class (the last freed first: the likeliest still in the cache), and a thread that ends
 *      leaves its blocks in a depot for the others. Memory carved fresh is zero as the system
 *      gave it; a reused block has its data cleared. A freed small block keeps its header, so
 *      that a second free still meets the cleared guard word. Larger blocks, blocks of other
 *      pools that fall back to the default pool above kSmallMax, and every block under the
 *      address sanitizer (so that it keeps watching each one, leaks included) come from malloc.
 *
 *      The counters (in use, peak, allocations) and the allocation log live in the context
 *      record; the logging switch is process-wide and is decided before the context starts
 *      (MemLogAllocations) or from HVLOGMEMORYALLOCATION at MemoryInitialize.
 *
 * DIAGNOSTICS
 *      Out of memory: "Unable to allocate %ld bytes of memory", ProcCrash(1).
 *      Bad guard on free: "Guard band corrupted at '%p' '%p' (%ld)", ProcCrash(1).
 *      MemCheck reports and calls ProcCrash(0).
 */
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <mutex>

#include "core/context.h"
#include "core/memory.h"
#include "core/procbase.h"
#include "core/shm.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("MEM")

namespace {

bool gLogging = false;

void* defaultAllocate(MemPoolT*, int64_t bytes) {
    void* raw = malloc(size_t(bytes));
    if (raw == nullptr)
        ModuleTrace(1, errno, TRACE_ALWAYS, "Failed to allocate %ld byte: %s", long(bytes), strerror(errno));
    return raw;
}

int32_t defaultFree(void* raw) {
    free(raw);
    return 1;
}

/* ---- Small blocks ---- */

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSmallBlocks = false;
inline bool smallBlocks() {
    return false;
}
#else
constexpr bool kSmallBlocks = true;
/* A sanitizer runtime may be in the process without this file being built for it (a fuzzer
   links the library as it is): its leak check cannot see pointers kept in chunks it did not
   hand out, and its checks see only the blocks that go through malloc. Where its entry
   points resolve, every block goes to malloc. The answer is fixed when the library is
   loaded, so a block is always given back the way it was had. */
extern "C" void __asan_init(void) __attribute__((weak));
extern "C" void __lsan_do_leak_check(void) __attribute__((weak));
inline bool smallBlocks() {
    return &__asan_init == nullptr && &__lsan_do_leak_check == nullptr;
}
#endif
constexpr size_t kGranule = 8; /* the data is 8-aligned: enough for every field type */
constexpr size_t kSmallMax = 512;
constexpr size_t kClasses = kSmallMax / kGranule; /* class c holds blocks of (c + 1) * kGranule */
constexpr size_t kRunBytes = size_t(64) << 10;
constexpr size_t kChunkBytes = size_t(8) << 20;
constexpr size_t kChunkAlign = size_t(2) << 20; /* lets the system back a chunk with large pages */
constexpr size_t kPrefetchDepth = 8;            /* reused blocks asked for ahead of their turn */

/* The blocks of one class that wait for reuse. A stack of addresses rather than a chain
   through the blocks themselves: taking a block then reads nothing of the block, which after
   a mass release is far away in memory, and a freed block keeps its header as it is (so a
   second free still meets the cleared guard word). */
struct FreeStack {
    void** blocks;
    size_t count;
    size_t capacity;
};

bool push(FreeStack& stack, void* block) {
    if (stack.count == stack.capacity) {
        size_t grown = stack.capacity ? stack.capacity * 2 : 256;
        auto* blocks = static_cast<void**>(realloc(stack.blocks, grown * sizeof(void*)));
        if (blocks == nullptr)
            return false;
        stack.blocks = blocks;
        stack.capacity = grown;
    }
    stack.blocks[stack.count++] = block;
    return true;
}

struct ThreadCache {
    FreeStack free[kClasses];
    char* run;    /* fresh memory, never handed out before */
    char* runEnd; /* end of the run */
};

/* Each thread's cache is found through one thread-local pointer of the initial-exec model
   (a fixed offset from the thread pointer, no call per use; one word fits the static TLS
   reserve even should the library be loaded late). The key below hands a thread's free
   blocks to the depot when the thread ends. */
__thread ThreadCache* tCache __attribute__((tls_model("initial-exec")));

std::mutex gSmallLock; /* guards the chunk being carved and the depot */
char* gChunk = nullptr;
char* gChunkEnd = nullptr;
FreeStack gDepot[kClasses];
pthread_key_t gCacheKey;
std::once_flag gCacheKeyOnce;

size_t classOf(size_t total) {
    return (total - 1) / kGranule;
}

/* leaveCache - a thread ends: its free blocks go to the depot, its run is given up */
void leaveCache(void* cache) {
    auto* t = static_cast<ThreadCache*>(cache);
    tCache = nullptr;
    std::lock_guard<std::mutex> hold(gSmallLock);
    for (size_t c = 0; c < kClasses; ++c) {
        FreeStack& mine = t->free[c];
        FreeStack& depot = gDepot[c];
        if (depot.count == 0)
            std::swap(mine, depot);
        while (mine.count > 0 && push(depot, mine.blocks[mine.count - 1]))
            --mine.count;
        free(mine.blocks);
        mine = FreeStack{};
    }
    free(t);
}

/* threadCache - the calling thread's cache, made on its first use; null when even that
   cannot be had */
ThreadCache* threadCache() {
    if (ThreadCache* t = tCache)
        return t;
    auto* t = static_cast<ThreadCache*>(calloc(1, sizeof(ThreadCache)));
    if (t == nullptr)
        return nullptr;
    std::call_once(gCacheKeyOnce, [] {
        pthread_key_create(&gCacheKey, leaveCache);
        /* A child of fork has only the forking thread: the lock must not be left held by
           another one at that moment. */
        pthread_atfork([] { gSmallLock.lock(); }, [] { gSmallLock.unlock(); }, [] { gSmallLock.unlock(); });
    });
    pthread_setspecific(gCacheKey, t);
    tCache = t;
    return t;
}

/* newChunk - a chunk from the system, aligned so that it can be backed by large pages */
char* newChunk() {
    size_t span = kChunkBytes + kChunkAlign;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        ModuleTrace(1, errno, TRACE_ALWAYS, "Failed to allocate %ld byte: %s", long(kChunkBytes),
                    strerror(errno));
        return nullptr;
    }
    auto start = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = (start + kChunkAlign - 1) & ~uintptr_t(kChunkAlign - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    uintptr_t end = aligned + kChunkBytes;
    if (start + span > end)
        munmap(reinterpret_cast<void*>(end), start + span - end);
    madvise(reinterpret_cast<void*>(aligned), kChunkBytes, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}

/* refill - blocks of class c from the depot, or else a new run of fresh memory */
bool refill(ThreadCache& t, size_t c) {
    std::lock_guard<std::mutex> hold(gSmallLock);
    if (gDepot[c].count > 0) {
        std::swap(t.free[c], gDepot[c]);
        return true;
    }
    if (size_t(gChunkEnd - gChunk) < kRunBytes) {
        char* chunk = newChunk();
        if (chunk == nullptr)
            return false;
        gChunk = chunk;
        gChunkEnd = chunk + kChunkBytes;
    }
    t.run = gChunk;
    t.runEnd = gChunk + kRunBytes;
    gChunk += kRunBytes;
    return true;
}

/* smallAllocate - a block of a class when the thread has none freed at hand: from the depot,
   or carved fresh (then fresh is set: its memory is still as the system gave it, zero) */
void* smallAllocate(size_t total, bool& fresh) {
    ThreadCache* cache = threadCache();
    if (cache == nullptr)
        return nullptr;
    ThreadCache& t = *cache;
    size_t c = classOf(total);
    size_t size = (c + 1) * kGranule;
    for (;;) {
        FreeStack& stack = t.free[c];
        if (stack.count > 0) {
            fresh = false;
            return stack.blocks[--stack.count];
        }
        if (size_t(t.runEnd - t.run) >= size) {
            char* block = t.run;
            t.run += size;
            fresh = true;
            return block;
        }
        if (!refill(t, c))
            return nullptr;
    }
}

/* smallFree - keeps the block for the thread's next request of its class; should even the
   stack's own growth fail, the block is given up rather than risked */
void smallFree(void* raw, size_t total) {
    if (ThreadCache* t = threadCache())
        push(t->free[classOf(total)], raw);
}

/* clearWords - zero the whole words of a reused small block's data. Such blocks are a few
   words long, where a call or a string instruction costs more than the stores themselves
   (the empty statements keep the compiler from turning the loops into either). */
inline void clearWords(char* data, size_t bytes) {
    size_t words = bytes / 8;
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= words; i += 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + i * 8), _mm_setzero_si128());
        asm("" : "+r"(i));
    }
#endif
    for (; i < words; ++i) {
        reinterpret_cast<uint64_t*>(data)[i] = 0;
        asm("" : "+r"(i));
    }
}

const MemPoolOps kDefaultOps = {nullptr, defaultAllocate, defaultFree, nullptr};
MemPoolT gDefaultPool = {MEM_POOL_MAGIC, &kDefaultOps};

struct BlockHead {
    uint32_t* guard;
    MemPoolT* pool;
};
static_assert(sizeof(BlockHead) == MEM_BLOCK_HEAD);

BlockHead* headOf(const void* data) {
    return reinterpret_cast<BlockHead*>(const_cast<char*>(static_cast<const char*>(data)) - MEM_BLOCK_HEAD);
}

ContextMemoryT& counters() {
    return gtHvContext.memory;
}

bool validPool(const MemPoolT* pool) {
    return pool != nullptr && pool != reinterpret_cast<MemPoolT*>(intptr_t(-1)) &&
           pool->magic == MEM_POOL_MAGIC && pool->ops != nullptr;
}

void logAdd(void* data, int64_t size) {
    ContextMemoryT& m = counters();
    ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Allocate %ld bytes at %p", long(size), data);
    for (int32_t i = 0; i < m.logCapacity; ++i) {
        if (m.log[i].address == nullptr) {
            m.log[i] = MemLogSlotT{data, size};
            return;
        }
    }
    int32_t grown = m.logCapacity * 2 + 1024;
    auto* table = static_cast<MemLogSlotT*>(calloc(size_t(grown), sizeof(MemLogSlotT)));
    if (table == nullptr)
        return; /* the log is a diagnostic aid; a failure to grow it loses only the entry */
    if (m.log != nullptr)
        memcpy(table, m.log, size_t(m.logCapacity) * sizeof(MemLogSlotT));
    table[m.logCapacity] = MemLogSlotT{data, size};
    free(m.log);
    m.log = table;
    m.logCapacity = grown;
}

void logRemove(const void* data) {
    ContextMemoryT& m = counters();
    for (int32_t i = 0; i < m.logCapacity; ++i) {
        if (m.log[i].address == data) {
            m.log[i].address = nullptr;
            return;
        }
    }
}

void logReport() {
    ContextMemoryT& m = counters();
    ModuleTrace(3, 0, TRACE_VERBOSE, "%ld pieces of memory", long(m.logCapacity));
    for (int32_t i = 0; i < m.logCapacity; ++i)
        if (m.log[i].address != nullptr)
            ModuleTrace(4, 0, TRACE_LIBVERBOSE, "%ld byte piece at %p", long(m.log[i].size),
                        m.log[i].address);
}

/* rawFree - gives back a block of the default pool (or of no pool) */
int32_t rawFree(void* raw, int64_t total) {
    if (smallBlocks() && total <= int64_t(kSmallMax)) {
        smallFree(raw, size_t(total));
        return 1;
    }
    return defaultFree(raw);
}

bool ownPool(const MemPoolT* pool) {
    return validPool(pool) && pool != &gDefaultPool && pool->ops->allocate != nullptr;
}

/* stamp - the header and guard of a new block; the data is cleared by the caller */
inline char* stamp(void* raw, int64_t rounded, MemPoolT* owner) {
    auto* head = static_cast<BlockHead*>(raw);
    char* data = static_cast<char*>(raw) + MEM_BLOCK_HEAD;
    head->guard = reinterpret_cast<uint32_t*>(data + rounded);
    head->pool = owner;
    uint32_t guard = MEM_GUARD_WORD;
    memcpy(head->guard, &guard, sizeof guard);
    return data;
}

/* smallBlock - a small block of the default pool: the thread's last freed block of the
   class when there is one (cleared here), else whatever smallAllocate finds */
inline char* smallBlock(int64_t rounded, size_t total, MemPoolT* owner) {
    size_t c = classOf(total);
    ThreadCache* t = tCache;
    void* raw;
    bool fresh = false;
    if (t != nullptr && t->free[c].count > 0) {
        FreeStack& stack = t->free[c];
        raw = stack.blocks[--stack.count];
    } else {
        raw = smallAllocate(total, fresh);
        if (raw == nullptr)
            return nullptr;
    }
    char* data = static_cast<char*>(raw) + MEM_BLOCK_HEAD;
    if (!fresh)
        clearWords(data, size_t(rounded + 4)); /* the data, and the guard word it may share a word with */
    return stamp(raw, rounded, owner);
}

/* otherBlock - a block from a pool of its own, or from malloc; the default pool stands in
   for a pool that cannot serve */
char* otherBlock(int64_t rounded, int64_t total, MemPoolId pool, MemPoolT* owner) {
    void* raw = nullptr;
    if (ownPool(pool)) {
        raw = pool->ops->allocate(pool, total);
        owner = raw != nullptr ? pool : &gDefaultPool;
    }
    if (raw == nullptr && smallBlocks() && total <= int64_t(kSmallMax))
        return smallBlock(rounded, size_t(total), owner);
    if (raw == nullptr)
        raw = defaultAllocate(&gDefaultPool, total);
    if (raw == nullptr)
        return nullptr;
    char* data = stamp(raw, rounded, owner);
    memset(data, 0, size_t(rounded));
    return data;
}

/* countAllocation - the counters, the slot's copy of them and the log, for a new block */
inline void countAllocation(char* data, int64_t rounded) {
    ContextMemoryT& m = counters();
    m.inUse++;
    if (m.inUse > m.peak)
        m.peak = m.inUse;
    m.allocations++;
    if (ShmSlotT* slot = gtHvContext.process.slot)
        ShmSlotPutCounters(slot, SHM_SLOT_MEMORY_IN_USE, m.inUse, m.peak, m.allocations);
    if (gLogging)
        logAdd(data, rounded);
}

/* allocateAny - every allocation that allocateBlock does not serve from the thread's freed
   blocks. Sizes that came from outside (a stream, a peer) must not end the process when they
   cannot be had, so those callers ask for a plain failure instead. */
__attribute__((noinline)) void* allocateAny(int64_t bytes, MemPoolId pool, bool crashWhenOut) {
    if (bytes < 0 || bytes > INT64_MAX - MEM_BLOCK_OVERHEAD - 3)
        return nullptr;
    int64_t rounded = (bytes + 3) & ~int64_t(3);
    int64_t total = rounded + MEM_BLOCK_OVERHEAD;
    /* The pool word holds the pool the block came from; 0 when none was named. */
    MemPoolT* owner = pool == &gDefaultPool ? &gDefaultPool : nullptr;
    char* data = smallBlocks() && total <= int64_t(kSmallMax) && (owner != nullptr || !ownPool(pool))
                     ? smallBlock(rounded, size_t(total), owner)
                     : otherBlock(rounded, total, pool, owner);
    if (data == nullptr) {
        ModuleTrace(5, 1, TRACE_ALWAYS, "Unable to allocate %ld bytes of memory", long(rounded));
        if (crashWhenOut)
            ProcCrash(1);
        return nullptr;
    }

    countAllocation(data, rounded);
    return data;
}

/* allocateBlock - the one allocation path. A small block of the default pool (or of no pool)
   of a class the thread has freed blocks of is taken here, in few steps: it is what nearly
   every allocation is. */
inline void* allocateBlock(int64_t bytes, MemPoolId pool, bool crashWhenOut) {
    constexpr int64_t kSmallData = int64_t(kSmallMax) - MEM_BLOCK_OVERHEAD;
    ThreadCache* t = tCache;
    if (kSmallBlocks && t != nullptr && bytes >= 0 && bytes <= kSmallData &&
        (pool == &gDefaultPool || pool == nullptr)) {
        int64_t rounded = (bytes + 3) & ~int64_t(3);
        size_t total = size_t(rounded) + MEM_BLOCK_OVERHEAD;
        FreeStack& stack = t->free[classOf(total)];
        if (stack.count > 0) {
            /* The blocks next in line are known already: ask for them now, so that their
               header and data are at hand, not far away in memory, when they are handed out. */
            if (stack.count > kPrefetchDepth) {
                auto* ahead = static_cast<const char*>(stack.blocks[stack.count - 1 - kPrefetchDepth]);
                __builtin_prefetch(ahead, 1, 2);
                __builtin_prefetch(ahead + total - 1, 1, 2);
            }
            void* raw = stack.blocks[--stack.count];
            clearWords(static_cast<char*>(raw) + MEM_BLOCK_HEAD, size_t(rounded) + 4);
            char* data = stamp(raw, rounded, pool); /* the pool word: the default pool, or 0 */
            countAllocation(data, rounded);
            return data;
        }
    }
    return allocateAny(bytes, pool, crashWhenOut);
}

} // namespace

extern "C" {

void* MemAllocateFromPool(int64_t bytes, MemPoolId pool) {
    return allocateBlock(bytes, pool, true);
}

void* MemTryAllocateFromPool(int64_t bytes, MemPoolId pool) {
    return allocateBlock(bytes, pool, false);
}

int32_t MemFreeInternal(void** pointer) {
    if (pointer == nullptr || *pointer == nullptr)
        return 0;
    void* data = *pointer;
    ContextMemoryT& m = counters();
    long before = m.inUse;
    m.inUse--;
    if (ShmSlotT* slot = gtHvContext.process.slot)
        ShmSlotPutCounter(slot, SHM_SLOT_MEMORY_IN_USE, m.inUse);
    if (gLogging) {
        ModuleTrace(6, 0, TRACE_LIBVERBOSE, "Remove memory at %p from log", data);
        logRemove(data);
    }
    BlockHead* head = headOf(data);
    uint32_t guard = 0;
    if (head->guard != nullptr)
        memcpy(&guard, head->guard, sizeof guard);
    if (head->guard == nullptr || guard != MEM_GUARD_WORD) {
        ModuleTrace(7, 1, TRACE_ALWAYS, "Guard band corrupted at '%p' '%p' (%ld)", data,
                    static_cast<void*>(head->guard), before);
        ProcCrash(1);
        return 0;
    }
    guard = 0;
    memcpy(head->guard, &guard, sizeof guard);
    MemPoolT* pool = head->pool;
    int32_t result;
    if (validPool(pool) && pool != &gDefaultPool && pool->ops->free != nullptr)
        result = pool->ops->free(head);
    else
        result = rawFree(head, reinterpret_cast<char*>(head->guard) - static_cast<char*>(data) +
                                   MEM_BLOCK_OVERHEAD);
    *pointer = nullptr;
    return result;
}

MemPoolId MemGetDefaultPoolId(void) {
    return &gDefaultPool;
}

int32_t MemCreatePool(MemPoolId* out, const MemPoolOps* ops, int32_t size) {
    int32_t ok = 0;
    if (out != nullptr && size >= 1) {
        if (ops == nullptr || ops->create == nullptr) {
            *out = nullptr;
            ok = 1;
        } else {
            MemPoolT* pool = ops->create(size, 64);
            if (pool != nullptr) {
                pool->magic = MEM_POOL_MAGIC;
                pool->ops = ops;
                *out = pool;
                ok = 1;
            }
        }
    }
    ModuleTrace(8, 0, TRACE_LIBNORMAL, "MemCreatePool - returning %s", ok ? "TRUE" : "FALSE");
    return ok;
}

int32_t MemReleasePool(MemPoolId* pool) {
    int32_t result = 0;
    if (pool != nullptr && validPool(*pool) && (*pool)->ops->release != nullptr)
        result = (*pool)->ops->release(*pool);
    ModuleTrace(9, 0, TRACE_LIBNORMAL, "MemReleasePool - returning %s", result ? "TRUE" : "FALSE");
    return result;
}

int32_t MemCopy(void* destination, const void* source, int64_t bytes) {
    if (destination == nullptr || source == nullptr || bytes < 0)
        return 0;
    memmove(destination, source, size_t(bytes));
    return 1;
}

void MemZero(void* pointer, int64_t bytes) {
    if (pointer != nullptr && bytes > 0)
        memset(pointer, 0, size_t(bytes));
}

void* MemCat(void* first, int64_t firstLength, const void* second, int64_t secondLength) {
    int64_t a = first ? (firstLength > 0 ? firstLength : 0) : 0;
    int64_t b = second ? (secondLength > 0 ? secondLength : 0) : 0;
    auto* joined = static_cast<char*>(MemAllocateFromPool(a + b, MemGetDefaultPoolId()));
    if (joined == nullptr)
        return nullptr;
    if (a)
        memcpy(joined, first, size_t(a));
    if (b)
        memcpy(joined + a, second, size_t(b));
    if (first)
        MemFreeInternal(&first);
    return joined;
}

void MemCheck(const void* data) {
    if (data == nullptr)
        return;
    if (reinterpret_cast<uintptr_t>(data) <= MEM_BLOCK_HEAD) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Invalid Header pointer '%p'", data);
        ProcCrash(0);
        return;
    }
    BlockHead* head = headOf(data);
    /* A sound header points its guard just behind the data, never before it. */
    if (head->guard == nullptr ||
        reinterpret_cast<const char*>(head->guard) < static_cast<const char*>(data)) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "Header corrupted at '%p'", data);
        ProcCrash(0);
        return;
    }
    uint32_t guard;
    memcpy(&guard, head->guard, sizeof guard);
    if (guard != MEM_GUARD_WORD) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "Guard band corrupted at '%p'", data);
        ProcCrash(0);
    }
}

void MemRemoveFromLog(const void* data) {
    if (gLogging && data != nullptr)
        logRemove(data);
}

void MemLog(void) {
    if (gLogging)
        logReport();
}

int32_t MemLogAllocations(void) {
    int32_t initialised = ContextIsInitialized();
    if (!initialised)
        gLogging = true;
    return initialised;
}

int32_t MemUsedCount(void) {
    return counters().inUse;
}
int32_t MemMax(void) {
    return counters().peak;
}
int32_t MemAllocations(void) {
    return counters().allocations;
}

int32_t MemoryInitialize(void) {
    if (!gLogging) {
        const char* env = getenv("HVLOGMEMORYALLOCATION");
        gLogging = env != nullptr && strcasecmp(env, "TRUE") == 0;
    }
    return 1;
}

int32_t MemoryInitializeThread(HvContextT*) {
    return 1;
}

void MemoryReleaseThread(HvContextT* context) {
    ContextMemoryT& m = context->memory;
    if (gLogging) {
        logReport();
        free(m.log);
        m.log = nullptr;
        m.logCapacity = 0;
    }
    ModuleTrace(13, 0, TRACE_LIBVERBOSE, "MemReleaseThread %ld pieces left", long(m.inUse));
}

} // extern "C"
