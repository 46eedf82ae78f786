/*
 * NAME
 *      memory - memory pools, guarded zero-filled blocks, counters and the allocation log
 *
 * DESCRIPTION
 *      Every block records its guard pointer and its pool in a two-word header; the guard
 *      word 0x01020304 follows the data. The free path checks the guard before giving the
 *      block back and then clears it, so a second free is caught.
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
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/context.h"
#include "core/memory.h"
#include "core/procbase.h"
#include "core/shm.h"
#include "tracemodule.h"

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

/* The one allocation path. Sizes that came from outside (a stream, a peer) must not end the
   process when they cannot be had, so those callers ask for a plain failure instead. */
void* allocateBlock(int64_t bytes, MemPoolId pool, bool crashWhenOut) {
    if (bytes < 0 || bytes > INT64_MAX - MEM_BLOCK_OVERHEAD - 3)
        return nullptr;
    int64_t rounded = (bytes + 3) & ~int64_t(3);
    int64_t total = rounded + MEM_BLOCK_OVERHEAD;
    void* raw = nullptr;
    MemPoolT* owner = nullptr;
    if (validPool(pool) && pool->ops->allocate != nullptr) {
        raw = pool->ops->allocate(pool, total);
        owner = pool;
        if (raw == nullptr) {
            raw = defaultAllocate(&gDefaultPool, total);
            owner = &gDefaultPool;
        }
    } else {
        raw = defaultAllocate(&gDefaultPool, total);
    }
    if (raw == nullptr) {
        ModuleTrace(5, 1, TRACE_ALWAYS, "Unable to allocate %ld bytes of memory", long(rounded));
        if (crashWhenOut)
            ProcCrash(1);
        return nullptr;
    }

    auto* head = static_cast<BlockHead*>(raw);
    char* data = static_cast<char*>(raw) + MEM_BLOCK_HEAD;
    head->guard = reinterpret_cast<uint32_t*>(data + rounded);
    head->pool = owner;
    memset(data, 0, size_t(rounded));
    uint32_t guard = MEM_GUARD_WORD;
    memcpy(head->guard, &guard, sizeof guard);

    ContextMemoryT& m = counters();
    m.inUse++;
    if (m.inUse > m.peak)
        m.peak = m.inUse;
    m.allocations++;
    if (ShmSlotT* slot = gtHvContext.process.slot)
        ShmSlotPutCounters(slot, SHM_SLOT_MEMORY_IN_USE, m.inUse, m.peak, m.allocations);
    if (gLogging)
        logAdd(data, rounded);
    return data;
}

} // namespace

extern "C" {

void* MemAllocateFromPool(int64_t bytes, MemPoolId pool) { return allocateBlock(bytes, pool, true); }

void* MemTryAllocateFromPool(int64_t bytes, MemPoolId pool) { return allocateBlock(bytes, pool, false); }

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
    if (validPool(pool) && pool->ops->free != nullptr)
        result = pool->ops->free(head);
    else
        result = defaultFree(head);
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
