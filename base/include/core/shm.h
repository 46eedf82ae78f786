/*
 * NAME
 *      shm - System V shared-memory segments and the process manager's block
 *
 * SYNOPSIS
 *      int32_t ShmAllocate(int32_t* out, int32_t size);
 *      void    ShmFree(int32_t* id);
 *      int32_t ShmAttach(void** out, int32_t id);
 *      int32_t ShmAttachReadOnly(void** out, int32_t id);
 *      int32_t ShmDetach(void** address);
 *      int32_t ShmCopy(void* destination, const void* source, int32_t count);
 *      void    ShmSetId(int32_t* field, int32_t id);
 *      int32_t ShmInitialize(void);
 *
 * DESCRIPTION
 *      A process creates segments with ShmAllocate, under the IPC keys of ipc.h taken in
 *      turn (index 0 for its first segment, 1 for the next, ...). Every segment it creates
 *      is recorded in its context and removed when it frees it or releases its context,
 *      so a process that ends without ShmFree leaves nothing behind. Segments are created
 *      readable by others only when the process manager creates them (its block and the
 *      process table, which viewers read: mode 0644); any other process's segments are
 *      private to their owner (0600). No segment is writable by other users.
 *
 *      ShmInitialize does work only in the process manager (system process id 1): it
 *      removes segments that an earlier process manager left under its keys, and fails
 *      when one of them is still attached (another process manager is running).
 *
 *      ShmAttach, ShmAttachReadOnly and ShmDetach give 1 or 0; a detached address is set
 *      to SHM_NO_ADDRESS ((void*)-1), and a freed id to -1. ShmCopy reads memory that may
 *      vanish under it (another process's slot): it gives 0 instead of crashing when the
 *      copy meets a segmentation fault.
 *
 * PROCESS MANAGER'S BLOCK (shared memory; little-endian; offsets are handed to processes)
 *      OFFSET       SIZE   DESCRIPTION
 *      0            n * S  process slots, S = trace buffer size + 135 rounded down to 16
 *      n * S        48     time area (timeout.h, TIME_AREA_*)
 *      n * S + 48   c * P  progress buffers, P = progress buffer size rounded up to 16
 *      n = (block size - P * c - 48) / S; 67 slots of 7296 bytes with the defaults.
 *
 * PROCESS SLOT (S bytes)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       80    displayed title, zero-terminated, at most 79 characters
 *      80      4     memory blocks in use
 *      84      4     highest number of memory blocks in use
 *      88      4     memory allocations so far
 *      92      4     objects in use
 *      96      4     highest number of objects in use
 *      100     4     object allocations so far
 *      104     ...   the process's trace ring buffer (trace.h)
 *
 * PROCESS-HANDLE TABLE (a segment of its own, attached read-only by viewers; 4 + 16 * n bytes)
 *      OFFSET       SIZE   DESCRIPTION
 *      0            4      n, the slot count
 *      4 + 16 * i   4      slot i: process id, greater than 0 while the slot is used
 *      8 + 16 * i   4      slot i: process state (PROC_STATE_*)
 *      12 + 16 * i  4      slot i: offset of the slot's process block in the block
 *      16 + 16 * i  4      slot i: real pid, 0 until known
 *
 *      KIND         MAGIC       FORMAT  BODY (ours, 64-bit)
 *      SHM_SEGMENT  0xcf000040  i;      ShmSegmentO  4
 */
#ifndef HV_CORE_SHM_H
#define HV_CORE_SHM_H

#include <stdint.h>

#include "core/context.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The address a detached or never attached segment has. */
#define SHM_NO_ADDRESS ((void*)-1)

/* Layout of the process manager's block, as procmgr.cfg [process table] sizes it. */
#define SHM_DEFAULT_BLOCK_SIZE 512000
#define SHM_DEFAULT_TRACE_BUFFER_SIZE 7168
#define SHM_DEFAULT_PROGRESS_BUFFER_SIZE 1024
#define SHM_DEFAULT_PROGRESS_BUFFER_COUNT 20
#define SHM_TIME_AREA_SIZE 48
#define SHM_SLOT_SIZE(traceBufferSize) ((((traceBufferSize) + 135) / 16) * 16)
#define SHM_PROGRESS_BUFFER_SIZE(size) ((((size) + 15) / 16) * 16)

/* Layout of one process slot. */
#define SHM_SLOT_TITLE_SIZE 80
#define SHM_SLOT_COUNTERS_AT 80
#define SHM_SLOT_TRACE_AT 104

/* Layout of the process-handle table. */
#define SHM_TABLE_COUNT_AT 0
#define SHM_TABLE_ENTRIES_AT 4
#define SHM_TABLE_ENTRY_SIZE 16
#define SHM_TABLE_SIZE(slots) (SHM_TABLE_ENTRIES_AT + SHM_TABLE_ENTRY_SIZE * (slots))
enum {
    SHM_ENTRY_PROCESS_ID = 0,
    SHM_ENTRY_STATE = 4,
    SHM_ENTRY_SLOT_OFFSET = 8,
    SHM_ENTRY_REAL_PID = 12
};

/* The six counters of a slot, in slot order. */
enum {
    SHM_SLOT_MEMORY_IN_USE = 0,
    SHM_SLOT_MEMORY_PEAK = 1,
    SHM_SLOT_MEMORY_ALLOCATIONS = 2,
    SHM_SLOT_OBJECTS_IN_USE = 3,
    SHM_SLOT_OBJECTS_PEAK = 4,
    SHM_SLOT_OBJECT_ALLOCATIONS = 5,
    SHM_SLOT_COUNTER_COUNT = 6
};

/* The head of a process slot; the trace buffer follows at SHM_SLOT_TRACE_AT. The counters
 * are little-endian 32-bit words, written and read only through the helpers below. */
typedef struct ShmSlotT {
    char title[SHM_SLOT_TITLE_SIZE];                    /* displayed title, zero-terminated */
    unsigned char counters[SHM_SLOT_COUNTER_COUNT * 4]; /* six 32-bit counters */
} ShmSlotT;

/* SHM_SEGMENT, format "i;": a segment this process created. */
typedef struct ShmSegmentO {
    int32_t id; /* i: the shared-memory id */
} ShmSegmentO;

/* ShmSlotPutCounter - stores one counter of the slot, little-endian */
static inline void ShmSlotPutCounter(ShmSlotT* slot, int32_t which, int32_t value) {
    unsigned char* p = slot->counters + 4 * which;
    uint32_t v = (uint32_t)value;
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

/* ShmSlotPutCounters - stores a counter triple (in use, peak, allocations) from first on */
static inline void ShmSlotPutCounters(ShmSlotT* slot, int32_t first, int32_t inUse, int32_t peak,
                                      int32_t allocations) {
    ShmSlotPutCounter(slot, first, inUse);
    ShmSlotPutCounter(slot, first + 1, peak);
    ShmSlotPutCounter(slot, first + 2, allocations);
}

/* ShmSlotGetCounter - reads one counter of the slot */
static inline int32_t ShmSlotGetCounter(const ShmSlotT* slot, int32_t which) {
    const unsigned char* p = slot->counters + 4 * which;
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

int32_t ShmAllocate(int32_t* out, int32_t size);
void ShmFree(int32_t* id);
int32_t ShmAttach(void** out, int32_t id);
int32_t ShmAttachReadOnly(void** out, int32_t id);
int32_t ShmDetach(void** address);
int32_t ShmCopy(void* destination, const void* source, int32_t count);
void ShmSetId(int32_t* field, int32_t id);

int32_t ShmInitialize(void);
int32_t ShmInitializeThread(HvContextT* context);
void ShmReleaseThread(HvContextT* context);

#ifdef __cplusplus
}
#endif

#endif
