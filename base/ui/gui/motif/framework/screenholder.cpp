/*
 * screenholder - the fixed-capacity holders of open screens (see screenholder.h). The
 * capacity is the array's size: setScreenHolderCapacity never grows the array, so it is
 * clamped to what was allocated, and a count is kept within 0 and the capacity, so no
 * position past the array is ever read or written.
 */
#include "screenholder.h"

#include "core/memory.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("GUISCREENHOLDER")

namespace {

int32_t Allocated(const ScreenHolder* holder) {
    return holder->screens != nullptr ? holder->capacity : 0;
}

} // namespace

extern "C" {

/* newScreenHolder - an empty holder of a capacity: 1, or 0 when its array cannot be had */
int32_t newScreenHolder(ScreenHolder* holder, int32_t capacity) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "in newScreenHolder");
    if (holder == nullptr || capacity < 0)
        return 0;
    holder->count = 0;
    holder->capacity = 0;
    holder->screens = static_cast<void**>(MemTryAllocateFromPool(
        static_cast<int64_t>(sizeof(void*)) * (capacity > 0 ? capacity : 1), MemGetDefaultPoolId()));
    if (holder->screens == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Memory allocation failed in newScreenHolder");
        return 0;
    }
    for (int32_t i = 0; i < capacity; i++)
        holder->screens[i] = nullptr;
    holder->capacity = capacity;
    return 1;
}

/* addScreenToHolder - holds one more screen: 1, or 0 when the holder is full */
int32_t addScreenToHolder(ScreenHolder* holder, void* screen) {
    if (holder == nullptr || holder->count >= Allocated(holder))
        return 0;
    holder->screens[holder->count++] = screen;
    return 1;
}

/* roomInScreenHolder - whether one more screen fits */
int32_t roomInScreenHolder(ScreenHolder* holder) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "checking for room for more screens in screenholder");
    return holder != nullptr && holder->count < holder->capacity ? 1 : 0;
}

/* getScreenFromHolder - the screen at a position, null past the count */
void* getScreenFromHolder(ScreenHolder* holder, int32_t position) {
    if (holder == nullptr || position < 0 || position >= holder->count || position >= Allocated(holder))
        return nullptr;
    return holder->screens[position];
}

int32_t getScreenHolderCapacity(ScreenHolder* holder) {
    return holder != nullptr ? holder->capacity : 0;
}

/* setScreenHolderCapacity - lowers the capacity; the array is never grown, so no more */
void setScreenHolderCapacity(ScreenHolder* holder, int32_t capacity) {
    if (holder == nullptr || capacity < 0 || holder->screens == nullptr)
        return;
    if (capacity < holder->capacity)
        holder->capacity = capacity;
    if (holder->count > holder->capacity)
        holder->count = holder->capacity;
}

int32_t getScreenHolderCount(ScreenHolder* holder) {
    return holder != nullptr ? holder->count : 0;
}

/* setScreenHolderCount - sets the count, within 0 and the capacity */
void setScreenHolderCount(ScreenHolder* holder, int32_t count) {
    if (holder != nullptr && count >= 0 && count <= Allocated(holder))
        holder->count = count;
}

void incScreenHolderCount(ScreenHolder* holder) {
    if (holder != nullptr && holder->count < Allocated(holder))
        holder->count++;
}

void decScreenHolderCount(ScreenHolder* holder) {
    if (holder != nullptr && holder->count > 0)
        holder->count--;
}

/* deleteScreenHolder - frees the array; the screens are the owner's */
void deleteScreenHolder(ScreenHolder* holder) {
    if (holder == nullptr)
        return;
    MemFree(&holder->screens);
    holder->capacity = 0;
    holder->count = 0;
}

} // extern "C"
