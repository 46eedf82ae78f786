/*
 * NAME
 *      filewrap - whole files to and from memory, and the comparison of two files
 *
 * DESCRIPTION
 *      A load trusts nothing it did not read: the block is sized from the file's size, the
 *      read must return exactly that many bytes, and a further byte found after them (the
 *      file grew between the size query and the read) fails the load too, so the caller
 *      never takes a cut file for a whole one.
 *
 *      Saves write the whole length in one write; a shorter write fails. They create or
 *      empty the file in place: callers that share a file use the file streams' safe
 *      rewrite instead.
 */
#include <errno.h>
#include <string.h>

#include <vector>

#include "core/file.h"
#include "core/filesys.h"
#include "core/filewrap.h"
#include "core/memory.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("FILEWRAP")

namespace {

/* Descriptor that closes itself. */
struct Descriptor {
    int32_t fd = -1;
    Descriptor() = default;
    ~Descriptor() {
        if (fd != -1)
            FileSysClose(&fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

/* The texts of one load flavour. */
struct LoadTraces {
    const char* badParams;
    const char* noSize;
    const char* noOpen;
    const char* noRead;
    int32_t firstId;
};

const LoadTraces kTextLoad = {
    "LoadTextFile - bad params.", "Load text file - failed to get file siez of '%s'",
    "LoadTextFile - couldn't open file '%s'", "LoadTextFile - failed to read contents of file '%s'", 1};
const LoadTraces kBinaryLoad = {
    "LoadBinaryFile - bad params.", "LoadBinaryFile - failed to get file siez of '%s'",
    "LoadBinaryFile - couldn't open file '%s'", "LoadBinaryFile - failed to read contents of file '%s'", 6};

/* load - the whole file into a new block of size + extra bytes; size gets the file's size */
void* load(const char* path, int32_t extra, int32_t* size, const LoadTraces& traces) {
    int32_t length = 0;
    if (!FileSize(&length, path) || length < 0 || length > INT32_MAX - extra) {
        ModuleTrace(traces.firstId + 1, errno, TRACE_LIBNORMAL, traces.noSize, path);
        return nullptr;
    }
    Descriptor file;
    if (!FileSysOpen(&file.fd, path, FILE_MODE_READ)) {
        ModuleTrace(traces.firstId + 2, errno, TRACE_LIBNORMAL, traces.noOpen, path);
        return nullptr;
    }
    char* block = static_cast<char*>(MemAllocateFromPool(int64_t(length) + extra, MemGetDefaultPoolId()));
    if (block == nullptr) {
        ModuleTrace(11, 0, TRACE_LIBNORMAL, "Failed to alloc memory to hold file '%s'", path);
        return nullptr;
    }
    int32_t got = 0;
    bool whole = FileSysRead(&got, file.fd, block, length) && got == length;
    if (whole) {
        /* One byte more would mean the file grew after its size was taken. */
        char probe;
        int32_t more = 0;
        whole = FileSysRead(&more, file.fd, &probe, 1) && more == 0;
    }
    if (!whole) {
        ModuleTrace(traces.firstId + 3, errno, TRACE_LIBNORMAL, traces.noRead, path);
        MemFree(&block);
        return nullptr;
    }
    ModuleTrace(12, 0, TRACE_LIBVERBOSE, "Successfully read contents of file '%s' to memory", path);
    *size = length;
    return block;
}

/* The texts of one save flavour. */
struct SaveTraces {
    const char* badParams;
    const char* noOpen;
    const char* noWrite;
    int32_t firstId;
};

const SaveTraces kBinarySave = {"FileSaveBinary - bad params.", "FileSaveBinary - couldn't open file '%s'",
                                "FileSaveBinary - failed to write memory contents to file '%s'", 13};
const SaveTraces kTextSave = {"FileSaveText - bad params.", "FileSaveText - couldn't open file '%s'",
                              "FileSaveText - failed to write memory contents to file '%s'", 16};

int32_t save(const void* block, int32_t length, const char* path, const SaveTraces& traces) {
    if (block == nullptr || length <= 0 || path == nullptr) {
        ModuleTrace(traces.firstId, 0, TRACE_LIBNORMAL, "%s", traces.badParams);
        return 0;
    }
    Descriptor file;
    if (!FileSysOpen(&file.fd, path, FILE_MODE_WRITE)) {
        ModuleTrace(traces.firstId + 1, errno, TRACE_LIBNORMAL, traces.noOpen, path);
        return 0;
    }
    int32_t put = 0;
    if (!FileSysWrite(&put, file.fd, block, length) || put != length) {
        ModuleTrace(traces.firstId + 2, errno, TRACE_LIBNORMAL, traces.noWrite, path);
        return 0;
    }
    ModuleTrace(19, 0, TRACE_LIBVERBOSE, "Successfully written memory contents to file '%s' ", path);
    return 1;
}

} // namespace

extern "C" {

int32_t LoadTextFile(char** out, const char* path) {
    if (out == nullptr || path == nullptr) {
        ModuleTrace(kTextLoad.firstId, 0, TRACE_LIBNORMAL, "%s", kTextLoad.badParams);
        return 0;
    }
    int32_t size = 0;
    /* The block is one byte larger and zero-filled: the text is terminated. */
    char* text = static_cast<char*>(load(path, 1, &size, kTextLoad));
    if (text == nullptr)
        return 0;
    *out = text;
    return 1;
}

int32_t LoadBinaryFile(void** out, int32_t* size, const char* path) {
    if (out == nullptr || size == nullptr || path == nullptr) {
        ModuleTrace(kBinaryLoad.firstId, 0, TRACE_LIBNORMAL, "%s", kBinaryLoad.badParams);
        return 0;
    }
    int32_t length = 0;
    void* block = load(path, 0, &length, kBinaryLoad);
    if (block == nullptr)
        return 0;
    *out = block;
    *size = length;
    return 1;
}

int32_t FileSaveBinary(const void* block, int32_t length, const char* path) {
    return save(block, length, path, kBinarySave);
}

int32_t FileSaveText(const char* text, int32_t length, const char* path) {
    return save(text, length, path, kTextSave);
}

int32_t FilesMatch(const char* path, const char* otherPath) {
    Descriptor one, other;
    if (path == nullptr || otherPath == nullptr || !FileSysOpen(&one.fd, path, FILE_MODE_READ) ||
        !FileSysOpen(&other.fd, otherPath, FILE_MODE_READ)) {
        ModuleTrace(20, errno, TRACE_LIBNORMAL, "FilesMatch(): could not open files\n");
        return 0;
    }
    int64_t size = 0, otherSize = 0;
    if (!FileSysSize(&size, one.fd) || !FileSysSize(&otherSize, other.fd) || size != otherSize)
        return 0;
    std::vector<char> a(FILES_MATCH_BLOCK), b(FILES_MATCH_BLOCK);
    for (int64_t done = 0; done < size;) {
        int32_t gotA = 0, gotB = 0;
        if (!FileSysRead(&gotA, one.fd, a.data(), FILES_MATCH_BLOCK) ||
            !FileSysRead(&gotB, other.fd, b.data(), FILES_MATCH_BLOCK))
            return 0;
        if (gotA != gotB || gotA == 0 || memcmp(a.data(), b.data(), size_t(gotA)) != 0)
            return 0;
        done += gotA;
    }
    return 1;
}

} // extern "C"
