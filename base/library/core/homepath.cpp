/*
 * NAME
 *      homepath - whether a path really lies inside a directory or the home, links resolved
 *
 * DESCRIPTION
 *      The path is resolved by the kernel's own walk (realpath) as far as it exists; the
 *      part that does not exist yet is appended component by component, and refused when a
 *      component is ".." or already names something that realpath could not walk through
 *      (a dangling link, an unreadable entry). The resolved path is inside when it equals
 *      the resolved directory or continues it after a "/".
 *
 * DIAGNOSTICS
 *      A refusal is traced at LIBNORMAL with both paths; the caller reports it.
 */
#include "core/homepath.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/path.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("PATH")

namespace {

/* realPath - the kernel's resolution of an existing path */
bool realPath(const std::string& path, std::string* out) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr)
        return false;
    *out = resolved;
    return true;
}

/* resolve - the path with its links resolved as far as it exists, and the rest appended */
bool resolve(const std::string& path, std::string* out) {
    std::string existing = path;
    std::vector<std::string> missing; /* innermost last */
    std::string resolved;
    while (!realPath(existing, &resolved)) {
        if (errno != ENOENT)
            return false;
        size_t slash = existing.find_last_of('/');
        if (slash == std::string::npos)
            return false;
        missing.insert(missing.begin(), existing.substr(slash + 1));
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
    for (const std::string& name : missing) {
        if (name.empty() || name == ".")
            continue;
        if (name == "..")
            return false;
        std::string next = (resolved == "/" ? "" : resolved) + "/" + name;
        struct stat status {};
        if (lstat(next.c_str(), &status) == 0)
            return false; /* there, yet not walked through: a link to nowhere */
        resolved = next;
    }
    *out = resolved;
    return true;
}

/* within - the resolved path is the directory or lies below it */
bool within(const std::string& directory, const std::string& path) {
    if (directory == "/")
        return true;
    return path == directory ||
           (path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
            path[directory.size()] == '/');
}

} // namespace

extern "C" {

int32_t PathResolvesInside(const char* directory, const char* path) {
    if (directory == nullptr || directory[0] == '\0' || path == nullptr || path[0] == '\0')
        return 0;
    std::string root;
    if (!realPath(directory, &root))
        return 0;
    std::string full = path[0] == '/' ? std::string(path) : std::string(directory) + "/" + path;
    std::string resolved;
    bool inside = resolve(full, &resolved) && within(root, resolved);
    if (!inside)
        ModuleTrace(110, 0, TRACE_LIBNORMAL, "'%s' does not lie inside '%s'", path, directory);
    return inside ? 1 : 0;
}

int32_t PathIsInsideHome(const char* path) {
    char* home = nullptr;
    if (!PathGetHomeDir(&home) || home == nullptr)
        return 0;
    int32_t inside = PathResolvesInside(home, path);
    MemFree(&home);
    return inside;
}

} // extern "C"
