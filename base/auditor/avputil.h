/*
 * NAME
 *      avputil - small helpers the auditor's units share
 *
 * SYNOPSIS
 *      char* avp::copy(const char* text);
 *      std::string avp::dbFile(const char* name);
 *      T* avp::make<T>(uint32_t magic, const char* format);
 *
 * DESCRIPTION
 *      copy duplicates a text into the default pool (null stays null); dbFile is the path of
 *      a store in the database directory, or "" when that is unknown; make creates an object
 *      of the kind in the default pool, or null.
 */
#ifndef HV_AUDITOR_AVPUTIL_H
#define HV_AUDITOR_AVPUTIL_H

#include <stdint.h>

#include <string>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/strbase.h"
#include "database/dbconfig.h"
#include "hv/scoped.h"

namespace avp {

/* copy - the text in the default pool, or null */
inline char* copy(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

/* dbFile - the path of a store in the database directory */
inline std::string dbFile(const char* name) {
    char* dir = nullptr;
    DbGetHomeDir(&dir);
    hv::PoolString owned(dir);
    return dir != nullptr ? std::string(dir) + "/" + name : std::string();
}

/* make - a new object of the kind in the default pool */
template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreate(&object, T, magic, format, MemGetDefaultPoolId());
    return object;
}

} // namespace avp

#endif
