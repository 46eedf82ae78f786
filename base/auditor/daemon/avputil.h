/*
 * NAME
 *      avputil - small helpers the auditor's units share
 *
 * SYNOPSIS
 *      char* avp::copy(const char* text);
 *      std::string avp::dbFile(const char* name);
 *      T* avp::make<T>(uint32_t magic, const char* format);
 *      ssize_t avp::readAt(int fd, void* data, size_t size, off_t at);
 *      bool avp::writeAt(int fd, const void* data, size_t size, off_t at);
 *
 * DESCRIPTION
 *      copy duplicates a text into the default pool (null stays null); dbFile is the path of
 *      a store in the database directory, or "" when that is unknown; make creates an object
 *      of the kind in the default pool, or null. readAt and writeAt go on after short
 *      transfers and interrupted calls: readAt gives the bytes read (fewer only at the end of
 *      the file) or -1 on an error, writeAt whether every byte was written.
 */
#ifndef HV_AUDITOR_AVPUTIL_H
#define HV_AUDITOR_AVPUTIL_H

#include <errno.h>
#include <stdint.h>
#include <unistd.h>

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

/* readAt - up to size bytes from the offset; fewer only at the end of the file, -1 on an error */
inline ssize_t readAt(int fd, void* data, size_t size, off_t at) {
    auto* p = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, p + done, size - done, at + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

/* writeAt - every byte at the offset, or false */
inline bool writeAt(int fd, const void* data, size_t size, off_t at) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
        at += n;
    }
    return true;
}

} // namespace avp

#endif
