/*
 * NAME
 *      poolobj - objects and strings made in the default memory pool
 *
 * DESCRIPTION
 *      newObject makes an object of a kind in the default pool (null on failure);
 *      poolString copies a text into the default pool; setPoolString frees the string a
 *      field holds and puts a pool copy of the text in its place.
 */
#ifndef HV_DEVMGR_POOLOBJ_H
#define HV_DEVMGR_POOLOBJ_H

#include <stdint.h>

#include <string>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/strbase.h"

namespace devmgr {

template <typename T> T* newObject(uint32_t magic, const char* format) {
    T* made = nullptr;
    return ObjCreate(&made, T, magic, format, MemGetDefaultPoolId()) == 1 ? made : nullptr;
}

inline char* poolString(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

inline void setPoolString(char** field, const std::string& text) {
    MemFree(field);
    *field = poolString(text);
}

} // namespace devmgr

#endif
