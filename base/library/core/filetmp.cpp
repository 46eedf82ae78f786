/*
 * NAME
 *      filetmp - the process's temporary directory, unique temporary names and their removal
 *
 * DESCRIPTION
 *      The directory is configure.cfg [directories] "tmp", by default <home>/tmp. The copy
 *      FileTmpBuildPath keeps for the life of the process is taken out of the allocation
 *      log, so it is not reported as a leak.
 *
 *      Names given by callers are checked before they are joined to the directory: only
 *      A-Z, a-z, 0-9 and ".", and never "." or "..", so no name climbs out of it.
 *
 *      The directory is shared by all processes of the installation. FileTmpDeleteAll
 *      therefore removes only what is the process's own: the names this process opened for
 *      output or was given as unique names, and unique names that carry its system id when
 *      it has one (a restarted service clears what its predecessor left). Everything else
 *      belongs to somebody else and stays.
 *
 *      A unique name is chosen only where no entry of any kind exists, a dangling symbolic
 *      link included, so writing the new file never follows a link left in its place.
 *
 * UNIQUE NAME (20 characters, "%05ld%05ld%010lu")
 *      OFFSET  SIZE  DESCRIPTION
 *      0       5     owner number, decimal, leading zeros
 *      5       5     system process id (ProcGetId), decimal, leading zeros
 *      10      10    per-process counter, decimal, leading zeros, increased before each try
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "core/cfg.h"
#include "core/context.h"
#include "core/dirscan.h"
#include "core/file.h"
#include "core/filesys.h"
#include "core/filetmp.h"
#include "core/memory.h"
#include "core/path.h"
#include "core/pathwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("FILETMP")

namespace {

const char kConfigFile[] = "configure.cfg";
const char kDirectoriesStanza[] = "directories";
const char kTmpKey[] = "tmp";

/* The directory as FileTmpBuildPath first read it; kept for the process's life. */
char* gTmpDir = nullptr;
/* Counter of unique names, increased before each attempt. */
unsigned long gUniqueCounter = 0;
/* Names this process created or was handed, for FileTmpDeleteAll. */
std::set<std::string>& ownNames() {
    static std::set<std::string> names;
    return names;
}

char* poolCopy(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

int32_t systemProcessId() {
    return ProcGetId();
}

/* readTmpDir - the configured directory, or <home>/tmp */
char* readTmpDir() {
    char* fallback = PathHomeBuild(kTmpKey, nullptr);
    char* directory = nullptr;
    CfgGetString(&directory, kConfigFile, kDirectoriesStanza, kTmpKey, fallback);
    MemFree(&fallback);
    return directory;
}

const char* tmpDir() {
    if (gTmpDir == nullptr) {
        gTmpDir = readTmpDir();
        if (gTmpDir != nullptr)
            MemRemoveFromLog(gTmpDir);
    }
    return gTmpDir;
}

/* validName - only letters, digits and "."; never "." or ".." */
bool validName(const char* name) {
    if (name == nullptr || name[0] == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    for (const char* c = name; *c != '\0'; ++c) {
        bool letter = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z');
        bool digit = *c >= '0' && *c <= '9';
        if (!letter && !digit && *c != '.')
            return false;
    }
    return true;
}

bool entryExists(const char* path) {
    struct stat status;
    return lstat(path, &status) == 0;
}

bool isRealDirectory(const char* path) {
    struct stat status;
    return lstat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

/* uniqueParts - the three numbers of a unique name, false unless it is exactly one */
bool uniqueParts(const char* name, long* owner, long* process, unsigned long* counter) {
    int used = 0;
    if (sscanf(name, "%5ld%5ld%10lu%n", owner, process, counter, &used) != 3)
        return false;
    return name[used] == '\0';
}

int32_t openNamed(FileTmpT** out, const char* name, int32_t code) {
    if (out == nullptr || !validName(name)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Invalid temporary file name '%s'",
                    name != nullptr ? name : "(null)");
        return 0;
    }
    char* path = FileTmpBuildPath(name);
    FILE* stream = nullptr;
    bool opened = path != nullptr && FileSysFOpen(&stream, path, code);
    MemFree(&path);
    if (!opened)
        return 0;
    auto* handle = static_cast<FileTmpT*>(MemAllocateFromPool(sizeof(FileTmpT), MemGetDefaultPoolId()));
    handle->stream = stream;
    handle->name = poolCopy(name);
    *out = handle;
    return 1;
}

/* deleteEntry - removes one entry of the temporary directory, file or directory */
void deleteEntry(const char* directory, const char* name) {
    std::string path = std::string(directory) + "/" + name;
    if (isRealDirectory(path.c_str())) {
        ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Delete directory \"%s\"", path.c_str());
        PathDestroyDirectory(path.c_str());
    } else {
        ModuleTrace(3, 0, TRACE_LIBVERBOSE, "Delete file \"%s\"", path.c_str());
        FileDelete(path.c_str());
    }
}

int32_t deleteIfOwn(const char* directory, const char* name, void*) {
    long owner = 0, process = 0;
    unsigned long counter = 0;
    int32_t self = systemProcessId();
    bool ours = ownNames().count(name) != 0 ||
                (self != 0 && uniqueParts(name, &owner, &process, &counter) && process == long(self));
    if (ours) {
        deleteEntry(directory, name);
        ownNames().erase(name);
    }
    return 1;
}

int32_t deleteIfOwnedBy(const char* directory, const char* name, void* cookie) {
    long owner = 0, process = 0;
    unsigned long counter = 0;
    if (uniqueParts(name, &owner, &process, &counter) && owner == *static_cast<long*>(cookie)) {
        std::string path = std::string(directory) + "/" + name;
        ModuleTrace(4, 0, TRACE_LIBVERBOSE, "Delete file \"%s\"", path.c_str());
        FileDelete(path.c_str());
        ownNames().erase(name);
    }
    return 1;
}

} // namespace

extern "C" {

char* FileTmpBuildPath(const char* name) {
    const char* directory = tmpDir();
    if (directory == nullptr)
        return nullptr;
    if (name == nullptr)
        return poolCopy(directory);
    return PathBuild(directory, name, nullptr);
}

char* FileGetTmpDir(void) {
    return readTmpDir();
}

int32_t FileTmpOpenOutput(FileTmpT** out, const char* name) {
    int32_t result = openNamed(out, name, FILE_MODE_BINARY | FILE_MODE_WRITE);
    if (result)
        ownNames().insert(name);
    return result;
}

int32_t FileTmpOpenInput(FileTmpT** out, const char* name) {
    return openNamed(out, name, FILE_MODE_BINARY | FILE_MODE_READ);
}

int32_t FileTmpOpenUnique(void) {
    return 0;
}

int32_t FileTmpClose(FileTmpT** variable) {
    if (variable == nullptr || *variable == nullptr)
        return 0;
    FileTmpT* handle = *variable;
    int32_t result = handle->stream != nullptr ? FileSysFClose(&handle->stream) : 0;
    MemFree(&handle->name);
    MemFree(variable);
    return result;
}

int32_t FileTmpWriteString(FileTmpT* handle, const char* text) {
    if (handle == nullptr || handle->stream == nullptr || text == nullptr)
        return 0;
    fputs(text, handle->stream);
    return 1;
}

int32_t FileTmpReadString(FileTmpT* handle, char* buffer, int32_t* size) {
    if (handle == nullptr || handle->stream == nullptr || buffer == nullptr || size == nullptr || *size < 1)
        return 0;
    size_t got = fread(buffer, 1, size_t(*size - 1), handle->stream);
    buffer[got] = '\0';
    *size = int32_t(got) + 1;
    return ferror(handle->stream) ? 0 : 1;
}

int32_t FileTmpDelete(const char* name) {
    if (!validName(name)) {
        ModuleTrace(5, 0, TRACE_LIBNORMAL, "Invalid temporary file name '%s'",
                    name != nullptr ? name : "(null)");
        return 0;
    }
    char* path = FileTmpBuildPath(name);
    int32_t result = path != nullptr && FileDelete(path) ? 1 : 0;
    MemFree(&path);
    if (result)
        ownNames().erase(name);
    return result;
}

int32_t FileTmpDeleteAll(void) {
    char* directory = FileTmpBuildPath(nullptr);
    if (directory != nullptr)
        DirScan(directory, deleteIfOwn, nullptr);
    MemFree(&directory);
    return 1;
}

int32_t FileTmpCreateUniqueName(char** out, int32_t owner) {
    if (out == nullptr)
        return 0;
    const char* directory = tmpDir();
    if (directory == nullptr)
        return 0;
    for (;;) {
        ++gUniqueCounter;
        char name[64];
        snprintf(name, sizeof name, "%05ld%05ld%010lu", long(owner), long(systemProcessId()), gUniqueCounter);
        std::string path = std::string(directory) + "/" + name;
        if (!entryExists(path.c_str())) {
            *out = poolCopy(name);
            if (*out == nullptr)
                return 0;
            ownNames().insert(name);
            return 1;
        }
    }
}

int32_t FileTmpCreateUniquePath(char** out, int32_t owner) {
    char* name = nullptr;
    if (out == nullptr || !FileTmpCreateUniqueName(&name, owner))
        return 0;
    *out = FileTmpBuildPath(name);
    MemFree(&name);
    return *out != nullptr ? 1 : 0;
}

int32_t FileTmpDeleteOwnedFiles(int32_t owner) {
    if (owner < FILE_TMP_OWNER_MIN || owner > FILE_TMP_OWNER_MAX)
        return 0;
    char* directory = FileTmpBuildPath(nullptr);
    long wanted = owner;
    int32_t result = directory != nullptr ? DirScan(directory, deleteIfOwnedBy, &wanted) : 0;
    MemFree(&directory);
    return result;
}

} // extern "C"
