/*
 * names - small checks and conversions of names that every component shares.
 *
 * IsLeafName(name): true when the name can stand as one file name below a directory: not
 * null or empty, not "." or "..", and holding neither "/" nor "\".
 * HomeDir(): the home directory (PathGetHomeDir), or an empty string when it is unknown.
 */
#ifndef HV_HV_NAMES_H
#define HV_HV_NAMES_H

#include <string.h>

#include <string>

#include "core/memory.h"
#include "core/path.h"

namespace hv {

inline bool IsLeafName(const char* name) {
    return name != nullptr && name[0] != '\0' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 &&
           strpbrk(name, "/\\") == nullptr;
}

inline std::string HomeDir() {
    char* home = nullptr;
    if (!PathGetHomeDir(&home) || home == nullptr)
        return std::string();
    std::string text(home);
    MemFree(&home);
    return text;
}

} // namespace hv

#endif
