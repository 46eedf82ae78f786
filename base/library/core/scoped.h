/*
 * scoped - small helpers shared by the core modules' sources.
 *
 * orNull(text)      the text, or "(null)" for a missing one, as trace lines show it.
 * PoolString        frees a pool string when the scope ends.
 * ScopedStanza      releases a stanza when the scope ends.
 * ScopedObject<T>   releases an object reference when the scope ends.
 * Each guard holds its pointer in p; clearing p hands the value on.
 */
#ifndef HV_CORE_SCOPED_H
#define HV_CORE_SCOPED_H

#include "core/memory.h"
#include "core/objbase.h"
#include "core/stnz.h"

namespace hv {

inline const char* orNull(const char* text) {
    return text != nullptr ? text : "(null)";
}

struct PoolString {
    char* p = nullptr;
    ~PoolString() {
        if (p != nullptr)
            MemFree(&p);
    }
};

struct ScopedStanza {
    StnzT* p = nullptr;
    ~ScopedStanza() { StnzRelease(&p); }
};

template <typename T> struct ScopedObject {
    T* p = nullptr;
    ~ScopedObject() {
        if (p != nullptr)
            ObjRelease(&p);
    }
};

} // namespace hv

#endif
