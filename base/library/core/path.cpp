/*
 * NAME
 *      path - the installation's home directory, path helpers, directory locks and mounts
 *
 * DESCRIPTION
 *      The home directory is chosen once, at start-up, and kept in one process-wide string
 *      outside the allocation log: HVHOME (even empty), else the first line of
 *      /etc/.hv6_home (up to the first line feed, at most 1023 bytes) when it is not empty,
 *      else /usr/hv. A first line longer than 1023 bytes names no supported home directory
 *      and is ignored, as if the file were missing.
 *
 *      Directory removal decides what an entry is from the entry itself (lstat), so a
 *      symbolic link, even one to a directory, is deleted as a link and the tree it points
 *      to is never entered. A root that is itself a symbolic link is refused.
 *
 *      A directory lock holds an open descriptor of D.lck with a record lock on it; closing
 *      the descriptor releases the lock, so PathUnLock is just the close. POSIX record
 *      locks belong to the process: a second lock of the same directory taken by the same
 *      process does not wait, and closing either releases both.
 *
 * FILES
 *      /etc/.hv6_home   first line: the home directory
 *      /etc/mtab        mount table: device, directory, type, options, two numbers
 */
#include <errno.h>
#include <mntent.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/dirscan.h"
#include "core/file.h"
#include "core/filesys.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "modules.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("PATH")

namespace {

const char kHomeFile[] = "/etc/.hv6_home";
const char kDefaultHome[] = "/usr/hv";
const char kMountTable[] = "/etc/mtab";
constexpr size_t kHomeLineMax = 1023;

/* The process's home directory; null until PathInitialize has run. */
char* gHome = nullptr;

/* copyOut - a new default-pool copy of text of length bytes */
char* copyOut(const char* text, size_t length) {
    char* block = static_cast<char*>(MemAllocateFromPool(int64_t(length) + 1, MemGetDefaultPoolId()));
    if (block == nullptr)
        return nullptr;
    memcpy(block, text, length);
    block[length] = '\0';
    return block;
}

char* copyOut(const std::string& text) {
    return copyOut(text.data(), text.size());
}

/* firstLine - the first line of a file, false when there is none worth having */
bool firstLine(const char* file, std::string& out) {
    FILE* stream = fopen(file, "re");
    if (stream == nullptr)
        return false;
    std::string line;
    int c;
    bool tooLong = false;
    while ((c = fgetc(stream)) != EOF && c != '\n') {
        if (line.size() == kHomeLineMax) {
            tooLong = true;
            break;
        }
        line.push_back(char(c));
    }
    fclose(stream);
    if (tooLong || line.empty())
        return false;
    out = line;
    return true;
}

/* registeredHome - steps 1 and 2 of the home rule */
bool registeredHome(const char* homeFile, std::string& out) {
    const char* fromEnvironment = getenv("HVHOME");
    if (fromEnvironment != nullptr) {
        out = fromEnvironment;
        return true;
    }
    return firstLine(homeFile, out);
}

std::string homeByRule(const char* homeFile) {
    std::string home;
    if (!registeredHome(homeFile, home))
        home = kDefaultHome;
    return home;
}

/* lastSlash - the last "/" of a path, or null */
const char* lastSlash(const char* path) {
    return strrchr(path, '/');
}

/* isDirectoryEntry - true for a real directory, false for anything else, links included */
bool isDirectoryEntry(const char* path) {
    SysStatT status;
    return FileStat(&status, path, 0) && S_ISDIR(mode_t(status.mode));
}

/* The two flavours of recursive removal differ only in their calls and traces. */
struct Removal {
    int32_t (*deleteFile)(const char*);
    int32_t (*deleteDirectory)(const char*);
    const char* fileTrace;
    const char* directoryTrace;
    const char* badArgsTrace;
    int32_t fileTraceId;
    int32_t directoryTraceId;
    int32_t badArgsTraceId;
};

const Removal kRemove = {FileDelete,
                         FileDirDelete,
                         "DELETING FILE '%s'",
                         "DELETING DIR: '%s'",
                         "Bad args to PathRemoveDirectory",
                         20,
                         21,
                         22};
const Removal kDestroy = {FileDestroy,
                          FileDirDestroy,
                          "Deleting file '%s'",
                          "Deleting dir: '%s'",
                          "Bad args to PathDestroyDirectory",
                          23,
                          24,
                          25};

int32_t removeTree(const char* directory, const Removal& how);

struct RemovalStep {
    const Removal* how;
};

/* removeEntry - one entry of a directory being removed; false stops the scan */
int32_t removeEntry(const char* directory, const char* name, void* cookie) {
    const Removal& how = *static_cast<RemovalStep*>(cookie)->how;
    std::string path = std::string(directory) + "/" + name;
    if (isDirectoryEntry(path.c_str()))
        return removeTree(path.c_str(), how);
    ModuleTrace(how.fileTraceId, 0, TRACE_LIBVERBOSE, how.fileTrace, path.c_str());
    return how.deleteFile(path.c_str()) ? 1 : 0;
}

int32_t removeTree(const char* directory, const Removal& how) {
    if (directory == nullptr || !isDirectoryEntry(directory)) {
        ModuleTrace(how.badArgsTraceId, 0, TRACE_LIBNORMAL, "%s", how.badArgsTrace);
        return 0;
    }
    RemovalStep step{&how};
    if (!DirScan(directory, removeEntry, &step))
        return 0;
    ModuleTrace(how.directoryTraceId, 0, TRACE_LIBVERBOSE, how.directoryTrace, directory);
    return how.deleteDirectory(directory) ? 1 : 0;
}

/* mountKind - the kind of a file-system type; types compare exactly */
int32_t mountKind(const char* type) {
    static const char* const network[] = {"nfs", "smbfs"};
    static const char* const pseudo[] = {"proc",   "swap", "devpts", "cachefs",
                                         "autofs", "fd",   "shm",    "usbdevfs"};
    for (const char* name : network)
        if (strcmp(type, name) == 0)
            return PATH_MOUNT_NETWORK;
    for (const char* name : pseudo)
        if (strcmp(type, name) == 0)
            return PATH_MOUNT_PSEUDO;
    return PATH_MOUNT_LOCAL;
}

PathUnixMountPointO* newMountPoint(const char* directory, int32_t kind) {
    PathUnixMountPointO* point = nullptr;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&point), int32_t(sizeof(PathUnixMountPointO)),
                           PATH_UNIX_MOUNT_POINT_MAGIC, PATH_UNIX_MOUNT_POINT_FORMAT, nullptr,
                           MemGetDefaultPoolId()))
        return nullptr;
    point->directory = StrDuplicateIntoPool(directory, MemGetDefaultPoolId());
    point->kind = kind;
    return point;
}

bool isPathLock(const void* object) {
    uint32_t magic = 0;
    return object != nullptr && ObjHasValidGlobalMagic(object) && ObjGetMagic(object, &magic) &&
           magic == PATH_LOCK_MAGIC;
}

} // namespace

namespace hv::path {

char* HomeFromRule(const char* homeFile) {
    return copyOut(homeByRule(homeFile));
}

int32_t MountPointsFrom(ListO** out, const char* table) {
    if (out == nullptr || table == nullptr)
        return 0;
    FILE* stream = setmntent(table, "re");
    if (stream == nullptr) {
        ModuleTrace(30, errno, TRACE_LIBNORMAL, "Failed to open mount table '%s'", table);
        return 0;
    }
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    if (list == nullptr) {
        endmntent(stream);
        return 0;
    }
    struct mntent entry;
    char buffer[4096];
    while (getmntent_r(stream, &entry, buffer, sizeof buffer) != nullptr) {
        if (strcmp(entry.mnt_type, "ignore") == 0)
            continue;
        PathUnixMountPointO* point = newMountPoint(entry.mnt_dir, mountKind(entry.mnt_type));
        if (point == nullptr || !ListPushLastItem(list, &point)) {
            ObjRelease(&point);
            ObjRelease(&list);
            endmntent(stream);
            return 0;
        }
    }
    endmntent(stream);
    *out = list;
    return 1;
}

} // namespace hv::path

extern "C" {

/* ---- Module ---- */

int32_t PathInitialize(void) {
    char* home = copyOut(homeByRule(kHomeFile));
    if (home == nullptr)
        return 0;
    /* Kept for the life of the process: not a leak worth reporting. */
    MemRemoveFromLog(home);
    char* old = gHome;
    gHome = home;
    MemFree(&old);
    return 1;
}

int32_t PathInitializeThread(HvContextT*) {
    return 1;
}

void PathReleaseThread(HvContextT*) {}

/* ---- Home ---- */

int32_t PathGetRegisteredHomeDir(char** out) {
    std::string home;
    if (out == nullptr || !registeredHome(kHomeFile, home))
        return 0;
    *out = copyOut(home);
    return *out != nullptr ? 1 : 0;
}

int32_t PathGetHomeDir(char** out) {
    if (out == nullptr)
        return 0;
    if (gHome == nullptr && !PathInitialize())
        return 0;
    *out = copyOut(gHome, strlen(gHome));
    return *out != nullptr ? 1 : 0;
}

/* ---- Building and splitting ---- */

char* PathBuildVAList(const char* first, va_list arguments) {
    /* Sized in advance: every component plus one separator each. */
    size_t total = 0;
    va_list sizing;
    va_copy(sizing, arguments);
    for (const char* part = first; part != nullptr; part = va_arg(sizing, const char*))
        total += strlen(part) + 1;
    va_end(sizing);

    std::string built;
    built.reserve(total);
    const char* previous = nullptr;
    for (const char* part = first; part != nullptr; part = va_arg(arguments, const char*)) {
        /* The separator is judged by the component before, so an empty one still counts. */
        size_t length = previous != nullptr ? strlen(previous) : 0;
        if (previous != nullptr && (length == 0 || previous[length - 1] != '/'))
            built.push_back('/');
        built.append(part);
        previous = part;
    }
    return copyOut(built);
}

char* PathBuild(const char* component, ...) {
    va_list arguments;
    va_start(arguments, component);
    char* built = PathBuildVAList(component, arguments);
    va_end(arguments);
    return built;
}

int32_t PathAddDir(char** out, const char* directory, const char* name) {
    if (out == nullptr || directory == nullptr || name == nullptr)
        return 0;
    *out = copyOut(std::string(directory) + "/" + name);
    return *out != nullptr ? 1 : 0;
}

int32_t PathAddFilename(char** out, const char* directory, const char* name) {
    return PathAddDir(out, directory, name);
}

char* PathSplit(const char* path) {
    if (path == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Warning - PathSplit() passed NULL path.");
        return nullptr;
    }
    const char* slash = lastSlash(path);
    if (slash == nullptr || slash == path)
        return copyOut("", 0);
    return copyOut(path, size_t(slash - path));
}

int32_t PathLastComponent(char** out, const char* path) {
    if (path == nullptr) {
        ModuleTrace(2, 0, TRACE_LIBNORMAL, "Warning - PathLastComponent() passed NULL path.");
        return 0;
    }
    const char* slash = lastSlash(path);
    if (out == nullptr || slash == nullptr)
        return 0;
    *out = copyOut(slash + 1, strlen(slash + 1));
    return *out != nullptr ? 1 : 0;
}

int32_t PathLeaf(char** out, const char* path) {
    if (path == nullptr) {
        ModuleTrace(3, 0, TRACE_LIBNORMAL, "Warning - PathLeaf() passed NULL path.");
        return 0;
    }
    if (out == nullptr)
        return 0;
    const char* slash = lastSlash(path);
    const char* leaf = slash != nullptr ? slash + 1 : path;
    *out = copyOut(leaf, strlen(leaf));
    return *out != nullptr ? 1 : 0;
}

int32_t PathIsDescending(const char* path) {
    if (path == nullptr)
        return 0;
    for (const char* at = strstr(path, ".."); at != nullptr; at = strstr(at + 1, "..")) {
        bool startsComponent = at == path || at[-1] == '/';
        bool endsComponent = at[2] == '\0' || at[2] == '/';
        if (startsComponent && endsComponent) {
            ModuleTrace(4, 0, TRACE_LIBNORMAL, "Detected relative path '%s'", path);
            return 0;
        }
    }
    return 1;
}

int32_t PathToComponentList(ListO** out, const char* path) {
    if (out == nullptr || path == nullptr) {
        ModuleTrace(5, 0, TRACE_ALWAYS, "PathToComponentList(%p,%s) - bad args", static_cast<void*>(out),
                    path != nullptr ? path : "(null)");
        ProcCrash(0);
        return 0;
    }
    ModuleTrace(6, 0, TRACE_LIBVERBOSE, "PathToComponentList(%p,%s)", static_cast<void*>(out), path);
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    int32_t result = list != nullptr ? 1 : 0;
    const char* at = path;
    if (result && *at == '/') {
        ObjStringO* root = ObjStringNew("/");
        if (root == nullptr || !ListPushLastItem(list, &root)) {
            ObjRelease(&root);
            result = 0;
        }
        ++at;
    }
    while (result && *at != '\0') {
        const char* end = strchr(at, '/');
        size_t length = end != nullptr ? size_t(end - at) : strlen(at);
        if (length == 0) {
            ModuleTrace(7, 0, TRACE_LIBNORMAL, "Bad path '%s' - zero length component", path);
            result = 0;
            break;
        }
        ObjStringO* component = ObjStringNewRanged(at, int32_t(length));
        if (component == nullptr || !ListPushLastItem(list, &component)) {
            ObjRelease(&component);
            result = 0;
            break;
        }
        at += length;
        if (*at == '/')
            ++at;
    }
    if (result)
        *out = list;
    else
        ObjRelease(&list);
    ModuleTrace(8, 0, TRACE_LIBVERBOSE, "%s = PathToComponentList(%p,%s)", result ? "TRUE" : "FALSE",
                static_cast<void*>(out), path);
    return result;
}

int32_t PathFromComponentList(char** out, ListO* list) {
    uint32_t magic = 0;
    if (out == nullptr || list == nullptr || !ObjHasValidGlobalMagic(list) || !ObjGetMagic(list, &magic) ||
        magic != LIST_MAGIC) {
        ModuleTrace(9, 0, TRACE_ALWAYS, "PathFromComponentList(%p,%p) - bad args", static_cast<void*>(out),
                    static_cast<void*>(list));
        ProcCrash(0);
        return 0;
    }
    ModuleTrace(10, 0, TRACE_LIBVERBOSE, "PathFromComponentList(%p,%p)", static_cast<void*>(out),
                static_cast<void*>(list));
    std::string joined;
    bool first = true;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        uint32_t itemMagic = 0;
        if (node->item == nullptr || !ObjGetMagic(node->item, &itemMagic) || itemMagic != OBJ_STRING_MAGIC)
            continue;
        const char* text = ObjGetString(node->item);
        if (!first)
            joined.push_back('/');
        joined.append(text != nullptr ? text : "");
        first = false;
    }
    *out = copyOut(joined);
    int32_t result = *out != nullptr ? 1 : 0;
    ModuleTrace(11, 0, TRACE_LIBVERBOSE, "%s = PathFromComponentList(%p,%p)", result ? *out : "(null)",
                static_cast<void*>(out), static_cast<void*>(list));
    return result;
}

/* ---- Directories ---- */

int32_t PathSetDirectory(const char* path) {
    if (path == nullptr) {
        ModuleTrace(12, 0, TRACE_LIBNORMAL, "Error: asked to change to (null) directory");
        return 0;
    }
    int rc;
    do
        rc = chdir(path);
    while (rc == -1 && errno == EINTR);
    if (rc != 0) {
        int saved = errno;
        ModuleTrace(13, saved, TRACE_LIBNORMAL, "PathBuild: chdir gave error: %s", strerror(saved));
        errno = saved;
        return 0;
    }
    return 1;
}

int32_t PathCreateDirectory(const char* path) {
    if (path == nullptr) {
        ModuleTrace(14, 0, TRACE_LIBNORMAL, "Error: asked to create (null) directory");
        return 0;
    }
    umask(0);
    int rc;
    do
        rc = mkdir(path, 0700);
    while (rc == -1 && errno == EINTR);
    if (rc != 0) {
        int saved = errno;
        ModuleTrace(15, saved, TRACE_LIBNORMAL, "Failed to created directory '%s'", path);
        errno = saved;
        return 0;
    }
    return 1;
}

int32_t PathIsADirectory(const char* path) {
    return FileIsDir(path);
}

int32_t PathGetCurrentDirectory(char** out) {
    if (out == nullptr)
        return 0;
    char buffer[PATH_CURRENT_DIRECTORY_MAX + 1];
    if (getcwd(buffer, sizeof buffer) == nullptr)
        return 0;
    *out = copyOut(buffer, strlen(buffer));
    return *out != nullptr ? 1 : 0;
}

int32_t PathRemoveDirectory(const char* directory) {
    return removeTree(directory, kRemove);
}

int32_t PathDestroyDirectory(const char* directory) {
    return removeTree(directory, kDestroy);
}

/* ---- Locks ---- */

int32_t PathLock(PathLockO** out, const char* directory, int32_t type) {
    ModuleTrace(16, 0, TRACE_LIBVERBOSE, "PathLock(%p, %s, %ld)", static_cast<void*>(out),
                directory != nullptr ? directory : "(null)", long(type));
    if (out == nullptr || directory == nullptr || (type != FILE_LOCK_SHARED && type != FILE_LOCK_EXCLUSIVE)) {
        ModuleTrace(17, 0, TRACE_LIBNORMAL, "PathLockSharedRaed(%p, %s) - bad params",
                    static_cast<void*>(out), directory != nullptr ? directory : "(null)");
        return 0;
    }
    if (!FileIsDir(directory)) {
        ModuleTrace(18, 0, TRACE_LIBNORMAL, "Cannot lock - '%s' is not a directory", directory);
        return 2;
    }
    PathLockO* lock = nullptr;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&lock), int32_t(sizeof(PathLockO)), PATH_LOCK_MAGIC,
                           PATH_LOCK_FORMAT, nullptr, MemGetDefaultPoolId()))
        return 0;
    lock->descriptor = -1;
    lock->path = copyOut(std::string(directory) + ".lck");
    int32_t descriptor = -1;
    if (lock->path == nullptr || !FileSysOpen(&descriptor, lock->path, FILE_MODE_LOCKFILE)) {
        ModuleTrace(19, errno, TRACE_LIBNORMAL, "Failed to open lock file '%s'",
                    lock->path != nullptr ? lock->path : directory);
        ObjRelease(&lock);
        return 0;
    }
    lock->descriptor = descriptor;
    if (!FileLockSet(descriptor, type)) {
        ModuleTrace(26, errno, TRACE_LIBNORMAL, "Failed to set lock on directory lock file");
        FileSysClose(&descriptor);
        ObjRelease(&lock);
        return 0;
    }
    ModuleTrace(27, 0, TRACE_LIBVERBOSE, "Locked directory '%s'", directory);
    *out = lock;
    return 1;
}

int32_t PathUnLock(PathLockO** variable) {
    ModuleTrace(28, 0, TRACE_LIBVERBOSE, "PathUnLock(%p)", static_cast<void*>(variable));
    if (variable == nullptr || !isPathLock(*variable)) {
        ModuleTrace(29, 0, TRACE_LIBNORMAL, "PathUnLock() - munged lock object");
        return 0;
    }
    PathLockO* lock = *variable;
    if (lock->descriptor != -1) {
        int32_t descriptor = int32_t(lock->descriptor);
        FileSysClose(&descriptor);
        lock->descriptor = -1;
    }
    ModuleTrace(31, 0, TRACE_LIBVERBOSE, "Released directory lock '%s'",
                lock->path != nullptr ? lock->path : "");
    ObjRelease(variable);
    return 1;
}

/* ---- Mount points ---- */

int32_t PathUnixMountPoints(ListO** out) {
    return hv::path::MountPointsFrom(out, kMountTable);
}

} // extern "C"
