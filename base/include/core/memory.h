/*
 * NAME
 *      memory - memory pools: zero-filled, guarded blocks with counters
 *
 * SYNOPSIS
 *      void*   MemAllocateFromPool(int64_t bytes, MemPoolId pool);
 *      int32_t MemFreeInternal(void** pointer);
 *      int32_t MemCreatePool(MemPoolId* out, const MemPoolOps* ops, int32_t size);
 *
 * DESCRIPTION
 *      A block of n bytes is n rounded up to 4 (r), behind a two-word header and followed
 *      by a guard word; the caller's pointer is the data. Blocks start zero-filled and
 *      callers rely on it. The free checks the guard, then clears it so that a second free
 *      of the same block is caught. The default pool keeps freed blocks of up to 512 bytes
 *      (header and guard included) for reuse by size class instead of giving them back to
 *      the system; any thread may free any block.
 *
 * BLOCK LAYOUT (process memory only; never stored or sent)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       8     guard pointer: address of the guard word
 *      8       8     pool id the block came from (0: the system allocator)
 *      16      r     data, zero-filled
 *      16+r    4     guard word 0x01020304
 *
 * DIAGNOSTICS
 *      Running out of memory and a corrupt guard on free end the process (ProcCrash(1)).
 */
#ifndef HV_CORE_MEMORY_H
#define HV_CORE_MEMORY_H

#include <stdint.h>

#include "core/context.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MEM_POOL_MAGIC 0x5aa80c31u
#define MEM_GUARD_WORD 0x01020304u
#define MEM_BLOCK_HEAD 16
#define MEM_BLOCK_OVERHEAD (MEM_BLOCK_HEAD + 4)

struct MemPoolT;
typedef struct MemPoolT* MemPoolId;

typedef struct MemPoolOps {
    struct MemPoolT* (*create)(int32_t size, int32_t unit);
    void* (*allocate)(struct MemPoolT* pool, int64_t bytes);
    int32_t (*free)(void* raw);
    int32_t (*release)(struct MemPoolT* pool);
} MemPoolOps;

typedef struct MemPoolT {
    uint32_t magic; /* MEM_POOL_MAGIC */
    const MemPoolOps* ops;
} MemPoolT;

typedef struct MemLogSlotT {
    void* address; /* 0 = empty slot */
    int64_t size;
} MemLogSlotT;

void* MemAllocateFromPool(int64_t bytes, MemPoolId pool);
/* As MemAllocateFromPool, but a block that cannot be had gives null instead of ending the
   process: for sizes taken from a file, a stream or a peer. */
void* MemTryAllocateFromPool(int64_t bytes, MemPoolId pool);
int32_t MemFreeInternal(void** pointer);
MemPoolId MemGetDefaultPoolId(void);
int32_t MemCreatePool(MemPoolId* out, const MemPoolOps* ops, int32_t size);
int32_t MemReleasePool(MemPoolId* pool);
int32_t MemCopy(void* destination, const void* source, int64_t bytes);
void MemZero(void* pointer, int64_t bytes);
void* MemCat(void* first, int64_t firstLength, const void* second, int64_t secondLength);
void MemCheck(const void* data);
void MemRemoveFromLog(const void* data);
void MemLog(void);
int32_t MemLogAllocations(void);
int32_t MemUsedCount(void);
int32_t MemMax(void);
int32_t MemAllocations(void);

/* Typed free of any pool block: MemFree(&p). */
#define MemFree(pp) MemFreeInternal((void**)(pp))

int32_t MemoryInitialize(void);
int32_t MemoryInitializeThread(HvContextT* context);
void MemoryReleaseThread(HvContextT* context);

#ifdef __cplusplus
}
#endif

#endif
