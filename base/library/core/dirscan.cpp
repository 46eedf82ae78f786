/*
 * NAME
 *      dirscan - call a function for every entry of a directory or a directory tree
 *
 * DESCRIPTION
 *      Every unit that walks a directory goes through here, so the handling of a read that
 *      fails part-way lives in one place: an interrupted read is repeated, a read refused
 *      for lack of a resource waits a second and is repeated, any other error ends the scan.
 *
 *      DirScan works on a snapshot: one pass adds up the sizes of the names, a block of
 *      that total plus 2048 bytes is taken, a second pass copies the names in (a name that
 *      appeared in between and no longer fits is left out), and only then is the function
 *      called, so it may create and delete entries freely.
 *
 *      The recursive scan keeps its pending directories as a tree of DIR_SCAN_DIR objects
 *      below one root node and consumes it in pre-order with TreeNextNodeAndBin: the
 *      directories met while scanning a node become its last children, and a finished node
 *      is removed, so memory holds only the directories not yet scanned. The path of the
 *      directory being scanned is composed in a buffer of 20000 bytes: the root and "/",
 *      then each name on the way down and "/"; a name that does not fit is cut. An entry is
 *      entered only when it is itself a directory (lstat): a symbolic link is reported and
 *      never followed, so a link loop cannot make the scan endless.
 */
#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "core/dirscan.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tree.h"
#include "core/treewalk.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("DIRSCAN")

namespace {

constexpr int64_t kSnapshotSlack = 2048;
constexpr size_t kRootMax = DIR_SCAN_PATH_BUFFER - 2;

/* Directory handle that closes itself. */
struct DirHandle {
    DIR* dir;
    explicit DirHandle(const char* path) : dir(opendir(path)) {}
    ~DirHandle() {
        if (dir != nullptr)
            closedir(dir);
    }
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;
};

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

/* readEntry - the next entry; null at the end (error false) or on a read error (error true) */
struct dirent* readEntry(DIR* dir, bool* error) {
    *error = false;
    for (;;) {
        errno = 0;
        struct dirent* entry = readdir(dir);
        if (entry != nullptr || errno == 0)
            return entry;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == ENOMEM || errno == ENFILE || errno == EMFILE) {
            SysSleep(1);
            continue;
        }
        int saved = errno;
        ModuleTrace(1, saved, TRACE_LIBNORMAL, "Error reading directory: %s", strerror(saved));
        *error = true;
        errno = saved;
        return nullptr;
    }
}

/* eachName - calls visit(name) for every entry but "." and ".."; false on error or stop */
template <typename Visit> bool eachName(const char* directory, Visit visit) {
    DirHandle handle(directory);
    if (handle.dir == nullptr) {
        int saved = errno;
        ModuleTrace(2, saved, TRACE_LIBNORMAL, "Failed to open directory '%s': %s", directory,
                    strerror(saved));
        return false;
    }
    bool error = false;
    for (struct dirent* entry = readEntry(handle.dir, &error); entry != nullptr;
         entry = readEntry(handle.dir, &error)) {
        if (isDotOrDotDot(entry->d_name))
            continue;
        if (!visit(entry->d_name))
            return false;
    }
    return !error;
}

bool isRealDirectory(const char* path) {
    struct stat status;
    return lstat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

/* ---- Recursive scan ---- */

struct Recursive {
    char buffer[DIR_SCAN_PATH_BUFFER]; /* root, "/", subpath; always terminated */
    size_t rootLength;                 /* bytes of the root and its "/" */
    bool relative;
    DirScanRecursiveContextO* context;
};

/* appendCut - appends as much of text as fits before the final "/" and then "/" */
size_t appendCut(char* buffer, size_t at, const char* text) {
    size_t room = DIR_SCAN_PATH_BUFFER - 2 - at; /* keep one byte for "/" and one for the end */
    size_t length = strnlen(text, room);
    memcpy(buffer + at, text, length);
    at += length;
    buffer[at++] = '/';
    buffer[at] = '\0';
    return at;
}

/* composePath - the buffer for a node: the root and the names from below the root down */
void composePath(Recursive& scan, TreeNodeO* node) {
    std::vector<TreeNodeO*> chain;
    for (TreeNodeO* at = node; at != nullptr && at->parent != nullptr; at = at->parent)
        chain.push_back(at);
    size_t at = scan.rootLength;
    scan.buffer[at] = '\0';
    for (auto down = chain.rbegin(); down != chain.rend() && at < DIR_SCAN_PATH_BUFFER - 2; ++down) {
        const DirScanDirO* dir = static_cast<const DirScanDirO*>((*down)->object);
        at = appendCut(scan.buffer, at, dir->name != nullptr ? dir->name : "");
    }
}

/* scanNode - one directory of the tree; 1 scanned, 2 stopped, 0 failed */
int32_t scanNode(Recursive& scan, TreeNodeO* node) {
    DirScanRecursiveContextO* context = scan.context;
    context->node = node;
    composePath(scan, node);
    const char* text = scan.relative ? scan.buffer + scan.rootLength : scan.buffer;
    MemFree(&context->directory);
    context->directory = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
    if (context->directory == nullptr)
        return 0;

    bool failed = false;
    bool ok = eachName(scan.buffer, [&](const char* name) {
        std::string entryPath = std::string(scan.buffer) + name;
        if (isRealDirectory(entryPath.c_str())) {
            DirScanDirO* dir = nullptr;
            if (!ObjCreateInternal(reinterpret_cast<void**>(&dir), int32_t(sizeof(DirScanDirO)),
                                   DIR_SCAN_DIR_MAGIC, DIR_SCAN_DIR_FORMAT, nullptr, MemGetDefaultPoolId())) {
                failed = true;
                return false;
            }
            dir->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
            if (dir->name == nullptr ||
                TreePushItem(reinterpret_cast<void**>(&dir), node, TREE_LAST_CHILD) == nullptr) {
                ObjRelease(&dir);
                failed = true;
                return false;
            }
        }
        if (!context->function(context->directory, name, context->cookie)) {
            ModuleTrace(3, 0, TRACE_LIBVERBOSE,
                        "Stopping recursive directory sacn as user callback returned FALSE.");
            context->stop = 1;
            return false;
        }
        return true;
    });
    if (context->stop)
        return 2;
    return ok && !failed ? 1 : 0;
}

} // namespace

extern "C" {

int32_t DirScanDirect(const char* directory, DirScanFunctionT function, void* cookie) {
    ModuleTrace(4, 0, TRACE_LIBVERBOSE, "DirScanDirect(%s, %p, %p)",
                directory != nullptr ? directory : "(null)", reinterpret_cast<void*>(function), cookie);
    if (directory == nullptr || function == nullptr)
        return 0;
    return eachName(directory, [&](const char* name) { return function(directory, name, cookie) != 0; }) ? 1
                                                                                                         : 0;
}

int32_t DirScan(const char* directory, DirScanFunctionT function, void* cookie) {
    ModuleTrace(5, 0, TRACE_LIBVERBOSE, "DirScan(%s)", directory != nullptr ? directory : "(null)");
    if (directory == nullptr || function == nullptr)
        return 0;
    int64_t total = 0;
    if (!eachName(directory, [&](const char* name) {
            total += int64_t(strlen(name)) + 1;
            return true;
        }))
        return 0;

    int64_t capacity = total + kSnapshotSlack;
    char* names = static_cast<char*>(MemAllocateFromPool(capacity, MemGetDefaultPoolId()));
    if (names == nullptr)
        return 0;
    int64_t used = 0;
    bool ok = eachName(directory, [&](const char* name) {
        int64_t size = int64_t(strlen(name)) + 1;
        if (used + size <= capacity) {
            memcpy(names + used, name, size_t(size));
            used += size;
        }
        return true;
    });
    for (int64_t at = 0; ok && at < used; at += int64_t(strlen(names + at)) + 1) {
        ModuleTrace(6, 0, TRACE_LIBVERBOSE, "Process '%s'", names + at);
        ok = function(directory, names + at, cookie) != 0;
    }
    MemFree(&names);
    return ok ? 1 : 0;
}

int32_t DirGetContentsSize(int64_t* total, const char* directory) {
    if (total == nullptr || directory == nullptr)
        return 0;
    return eachName(directory,
                    [&](const char* name) {
                        std::string path = std::string(directory) + "/" + name;
                        struct stat status;
                        if (lstat(path.c_str(), &status) == 0)
                            *total += int64_t(status.st_size);
                        return true;
                    })
               ? 1
               : 0;
}

int32_t DirScanDirectRecursive(const char* root, DirScanFunctionT function, void* cookie, int32_t relative) {
    ModuleTrace(7, 0, TRACE_LIBVERBOSE, "DirScanDirectRecursive(%s %p %p %s)",
                root != nullptr ? root : "(null)", reinterpret_cast<void*>(function), cookie,
                relative ? "TRUE" : "FALSE");
    if (root == nullptr || function == nullptr)
        return DIR_SCAN_ERROR;

    /* The buffer is large: keep it off the stack. */
    std::unique_ptr<Recursive> scan(new Recursive());
    scan->relative = relative != 0;
    size_t rootLength = strnlen(root, kRootMax);
    memcpy(scan->buffer, root, rootLength);
    scan->buffer[rootLength] = '/';
    scan->buffer[rootLength + 1] = '\0';
    scan->rootLength = rootLength + 1;

    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    DirScanRecursiveContextO* context = nullptr;
    DirScanDirO* top = nullptr;
    bool made = tree != nullptr &&
                ObjCreateInternal(reinterpret_cast<void**>(&context),
                                  int32_t(sizeof(DirScanRecursiveContextO)), DIR_SCAN_RECURSIVE_CONTEXT_MAGIC,
                                  DIR_SCAN_RECURSIVE_CONTEXT_FORMAT, nullptr, MemGetDefaultPoolId()) &&
                ObjCreateInternal(reinterpret_cast<void**>(&top), int32_t(sizeof(DirScanDirO)),
                                  DIR_SCAN_DIR_MAGIC, DIR_SCAN_DIR_FORMAT, nullptr, MemGetDefaultPoolId());
    if (made) {
        top->name = StrDuplicateIntoPool(root, MemGetDefaultPoolId());
        made = top->name != nullptr && TreePushRootItem(reinterpret_cast<void**>(&top), tree) != nullptr;
    }
    int32_t result = made ? DIR_SCAN_COMPLETE : DIR_SCAN_ERROR;
    if (made) {
        context->function = function;
        context->cookie = cookie;
        scan->context = context;
        TreeNodeO* node = TreeFirstNode(tree);
        while (node != nullptr) {
            int32_t step = scanNode(*scan, node);
            if (step != 1) {
                if (step == 0)
                    ModuleTrace(8, 0, TRACE_LIBNORMAL, "Error when scanning directory '%s'", root);
                result = step == 2 ? DIR_SCAN_STOPPED : DIR_SCAN_ERROR;
                break;
            }
            TreeNodeO* next = nullptr;
            if (!TreeNextNodeAndBin(&next, node, 0))
                next = nullptr;
            node = next;
        }
        /* The context names a node but holds no reference to it. */
        context->node = nullptr;
    }
    ObjRelease(&top);
    ObjRelease(&context);
    ObjRelease(&tree);
    return result;
}

} // extern "C"
