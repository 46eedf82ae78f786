/*
 * NAME
 *      schedobj - the scheduler's one way of making a kind object of its own structure
 *
 * SYNOPSIS
 *      #include "schedobj.h"
 *      T* object = sched::create<T>(T_MAGIC, T_FORMAT);
 *
 * DESCRIPTION
 *      create() makes an object of the kind, sized for T, from the default pool; null when the
 *      pool is out of memory. The caller owns the reference and releases it with ObjRelease.
 */
#ifndef HV_SCHEDULER_SCHEDOBJ_H
#define HV_SCHEDULER_SCHEDOBJ_H

#include <stdint.h>

#include "core/memory.h"
#include "core/objbase.h"

namespace sched {

/* create - a new object of the kind, sized for T, or null */
template <typename T> T* create(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}

} // namespace sched

#endif
