/*
 * hv/scoped - scope guards and small helpers shared by every component.
 *
 * orNull(text)      the text, or "(null)" for a missing one, as trace lines show it.
 * PoolString        frees a pool string when the scope ends.
 * ScopedStanza      releases a stanza when the scope ends.
 * ScopedObject<T>   releases an object reference when the scope ends; out() gives the place
 *                   for a call that fills or updates it, fresh() releases what it holds first.
 * ScopedStanzaFile  closes a stanza file cursor when the scope ends.
 * Each guard holds its pointer in p; take() (or clearing p) hands the value on. A guard
 * cannot be copied: two copies would release one value twice.
 */
#ifndef HV_HV_SCOPED_H
#define HV_HV_SCOPED_H

#include "core/memory.h"
#include "core/objbase.h"
#include "core/stnz.h"
#include "core/stnzfile.h"

#include <utility>

namespace hv {

inline const char* orNull(const char* text) {
    return text != nullptr ? text : "(null)";
}

struct PoolString {
    char* p = nullptr;
    PoolString() = default;
    explicit PoolString(char* value) : p(value) {}
    PoolString(const PoolString&) = delete;
    PoolString& operator=(const PoolString&) = delete;
    char* take() { return std::exchange(p, nullptr); }
    char** out() { return &p; } /* for a call that fills it */
    ~PoolString() {
        if (p != nullptr)
            MemFree(&p);
    }
};

struct ScopedStanza {
    StnzT* p = nullptr;
    ScopedStanza() = default;
    explicit ScopedStanza(StnzT* value) : p(value) {}
    ScopedStanza(const ScopedStanza&) = delete;
    ScopedStanza& operator=(const ScopedStanza&) = delete;
    StnzT* take() { return std::exchange(p, nullptr); }
    ~ScopedStanza() { StnzRelease(&p); }
};

template <typename T> struct ScopedObject {
    T* p = nullptr;
    ScopedObject() = default;
    explicit ScopedObject(T* value) : p(value) {}
    ScopedObject(const ScopedObject&) = delete;
    ScopedObject& operator=(const ScopedObject&) = delete;
    T* take() { return std::exchange(p, nullptr); }
    T** out() { return &p; }
    T** fresh() {
        if (p != nullptr)
            ObjRelease(&p);
        return &p;
    }
    ~ScopedObject() {
        if (p != nullptr)
            ObjRelease(&p);
    }
};

struct ScopedStanzaFile {
    StnzFileO* p = nullptr;
    ScopedStanzaFile() = default;
    ScopedStanzaFile(const ScopedStanzaFile&) = delete;
    ScopedStanzaFile& operator=(const ScopedStanzaFile&) = delete;
    ~ScopedStanzaFile() {
        if (p != nullptr)
            StnzCloseFile(&p);
    }
};

} // namespace hv

#endif
