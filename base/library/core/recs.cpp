/*
 * NAME
 *      recs - record files written and read through one buffer, and their merge sort
 *
 * DESCRIPTION
 *      A record file is bulk intermediate data: records are appended into the buffer and
 *      the buffer goes to disk only when it is full, flushed or closed, so a memory-write
 *      file that stays small never touches the disk until it is closed. A read file that
 *      fits its maximum buffer is read whole and its descriptor closed at once.
 *
 *      The buffer in read mode holds the bytes of the file from (position - offset) on:
 *      offset is where the next record starts and free how many unread bytes follow it.
 *      In the write modes offset counts the used bytes and free the rest of the buffer.
 *
 *      A file too large for its buffer is sorted by splitting it into sorted segments of
 *      one buffer-full each, then merging up to ten at a time into new segments until one
 *      is left; it replaces the input. Segment files are named "%05ldmerge%010lu" of the
 *      process id and the segment number in the temporary directory, so processes that
 *      sort at the same time never share a name. Every segment file is removed at the end.
 *
 * FILE FORMAT (no header; little-endian)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     signed length L of the record, its own four bytes included (L >= 4)
 *      4       L-4   the caller's data
 *      L       0-7   zero padding up to R = L rounded up to a multiple of 8
 *      R       ...   further records, one after another
 *      end     4     end mark: a 32-bit 0 after the last record
 *
 * DIAGNOSTICS
 *      I/O failures and damaged lengths met while reading put the file into the failed
 *      state, in which every operation but RecsClose answers RECS_FAILED_STATE. Errors
 *      are traced at level ALWAYS, progress at LIBVERBOSE.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/filesys.h"
#include "core/filetmp.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/recs.h"
#include "hv/bytes.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("RECS")

namespace {

constexpr int32_t kNoHandle = -1;
/* At most this many segments are merged in one pass. */
constexpr int32_t kMergeWidth = 10;

MemPoolId pool() {
    static MemPoolId id = MemGetDefaultPoolId();
    return id;
}

/* The record heads hold signed 32-bit words. */
int32_t get32(const void* at) {
    return int32_t(hv::GetLe32(at));
}

void put32(void* at, int32_t value) {
    hv::PutLe32(at, uint32_t(value));
}

/* rounded - the bytes a record of length L occupies in the file */
int64_t rounded(int32_t length) {
    return (int64_t(length) + 7) & ~int64_t(7);
}

bool isRecs(const RecsO* file) {
    return file != nullptr && ObjCheckType(file, RECS_MAGIC);
}

char* bufferData(RecsO* file) {
    return static_cast<char*>(file->buffer.data);
}

/* held - read mode: the bytes of the file now in the buffer */
int32_t held(const RecsO* file) {
    return file->offset + file->free;
}

int32_t fd(const RecsO* file) {
    return int32_t(file->handle);
}

void closeHandle(RecsO* file) {
    if (file->handle != kNoHandle) {
        int32_t descriptor = fd(file);
        FileSysClose(&descriptor);
        file->handle = kNoHandle;
    }
}

/* releaseHook - a file released without RecsClose still gives its descriptor back */
void releaseHook(void* object) {
    closeHandle(static_cast<RecsO*>(object));
}

int32_t fail(RecsO* file, int32_t code) {
    file->failed = 1;
    return code;
}

/* replaceBuffer - a new zero-filled buffer of size bytes, or false (the old one stays) */
bool replaceBuffer(RecsO* file, int64_t size, int32_t keep) {
    void* data = MemTryAllocateFromPool(std::max<int64_t>(size, 8), pool());
    if (data == nullptr)
        return false;
    if (keep > 0)
        memcpy(data, file->buffer.data, size_t(keep));
    MemFree(&file->buffer.data);
    file->buffer.data = data;
    file->buffer.size = int32_t(size);
    return true;
}

bool writeAll(int32_t descriptor, const char* data, int32_t length) {
    while (length > 0) {
        int32_t done = 0;
        if (!FileSysWrite(&done, descriptor, data, length) || done <= 0)
            return false;
        data += done;
        length -= done;
    }
    return true;
}

/* readUpTo - reads until length bytes or the end of the file; the count, or -1 */
int32_t readUpTo(int32_t descriptor, char* data, int32_t length) {
    int32_t total = 0;
    while (total < length) {
        int32_t done = 0;
        if (!FileSysRead(&done, descriptor, data + total, length - total))
            return -1;
        if (done == 0)
            break;
        total += done;
    }
    return total;
}

/* fill - read mode: unread bytes to the front of the buffer, the rest filled from disk */
bool fill(RecsO* file) {
    char* data = bufferData(file);
    if (file->offset > 0 && file->free > 0)
        memmove(data, data + file->offset, size_t(file->free));
    file->offset = 0;
    file->atStart = 0;
    if (file->atEnd || file->handle == kNoHandle)
        return true;
    int32_t got = readUpTo(fd(file), data + file->free, file->buffer.size - file->free);
    if (got < 0)
        return false;
    file->free += got;
    return true;
}

/* createForWrite - a memory-write file's disk file, made when it is first needed */
int32_t createForWrite(RecsO* file) {
    int32_t descriptor = kNoHandle;
    if (!FileSysOpen(&descriptor, file->path, FILE_MODE_WRITE)) {
        ModuleTrace(1, errno, TRACE_ALWAYS, "Failed to open '%s'", file->path);
        return fail(file, RECS_OPEN_FAILED);
    }
    file->handle = descriptor;
    ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Opened %s for write", file->path);
    return RECS_OK;
}

/* spill - write modes: the used bytes to disk, the whole buffer free again */
int32_t spill(RecsO* file) {
    if (file->handle == kNoHandle) {
        int32_t result = createForWrite(file);
        if (result != RECS_OK)
            return result;
    }
    if (!writeAll(fd(file), bufferData(file), file->offset)) {
        ModuleTrace(3, errno, TRACE_ALWAYS, "error writing %ld bytes", long(file->offset));
        return fail(file, RECS_WRITE_FAILED);
    }
    file->offset = 0;
    file->free = file->buffer.size;
    file->atStart = 0;
    return RECS_OK;
}

/* loadForRead - read mode over the open descriptor: the whole file when it fits */
int32_t loadForRead(RecsO* file) {
    int64_t size = 0;
    if (!FileSysSize(&size, fd(file)) || size < 0 || size > INT32_MAX) {
        ModuleTrace(4, errno, TRACE_ALWAYS, "Failed to find the size of '%s'", file->path);
        return RECS_SIZE_UNKNOWN;
    }
    bool whole = size <= file->maximumBuffer;
    if (!replaceBuffer(file, whole ? size : file->maximumBuffer, 0))
        return RECS_TOO_LONG;
    file->mode = RECS_MODE_READ;
    file->offset = 0;
    file->free = 0;
    file->position = 0;
    file->recordsRead = 0;
    file->atEnd = 0;
    file->allInMemory = 0;
    if (!fill(file)) {
        ModuleTrace(5, errno, TRACE_ALWAYS, "Error reading in data");
        return RECS_READ_FAILED;
    }
    file->atStart = 1;
    if (whole) {
        file->allInMemory = 1;
        closeHandle(file);
    }
    return RECS_OK;
}

int32_t openForRead(RecsO* file) {
    int32_t descriptor = kNoHandle;
    if (!FileSysOpen(&descriptor, file->path, FILE_MODE_READ)) {
        ModuleTrace(6, errno, TRACE_ALWAYS, "Failed to open '%s'", file->path);
        return RECS_OPEN_FAILED;
    }
    file->handle = descriptor;
    return loadForRead(file);
}

/* nextLength - read mode: makes sure a whole record (or the end mark) is in the buffer */
int32_t nextLength(RecsO* file, int32_t* length) {
    bool refill = file->free < 4;
    if (!refill) {
        int32_t l = get32(bufferData(file) + file->offset);
        if (l < 0) {
            ModuleTrace(7, 0, TRACE_ALWAYS, "Invalid length");
            return fail(file, RECS_INVALID_LENGTH);
        }
        refill = rounded(l) > file->free;
    }
    if (refill && file->allInMemory) {
        if (file->free == 0) {
            *length = 0; // a rewound memory-write file has no end mark in its buffer
            return RECS_OK;
        }
        if (file->free < 4)
            return fail(file, RECS_SHORT_LENGTH_WORD);
    } else if (refill) {
        if (!fill(file)) {
            ModuleTrace(8, errno, TRACE_ALWAYS, "Error reading in data");
            return fail(file, RECS_READ_FAILED);
        }
        if (file->free < 4)
            return fail(file, RECS_SHORT_LENGTH_WORD);
    }
    int32_t l = get32(bufferData(file) + file->offset);
    if (l < 0) {
        ModuleTrace(9, 0, TRACE_ALWAYS, "Invalid length");
        return fail(file, RECS_INVALID_LENGTH);
    }
    if (rounded(l) > file->free) {
        ModuleTrace(10, 0, TRACE_ALWAYS, "Record too long left %ld length %ld read %ld", long(file->free),
                    long(l), long(file->recordsRead));
        return fail(file, RECS_TOO_LONG);
    }
    *length = l;
    return RECS_OK;
}

/* ---- the sort ---- */

struct Order {
    RecsCompareT compare;
    void* cookie;
    int32_t operator()(const void* a, const void* b) const { return compare(cookie, a, b); }
};

void siftDown(std::vector<const char*>& items, size_t start, size_t count, const Order& order) {
    const char* sifted = items[start];
    size_t i = start;
    for (;;) {
        size_t c = 2 * i + 1;
        if (c >= count)
            break;
        if (c + 1 < count && order(items[c], items[c + 1]) < 0)
            ++c;
        if (order(items[c], sifted) <= 0)
            break;
        items[i] = items[c];
        i = c;
    }
    items[i] = sifted;
}

/* heapSort - ascending, in place */
void heapSort(std::vector<const char*>& items, const Order& order) {
    size_t n = items.size();
    for (size_t i = n / 2; i-- > 0;)
        siftDown(items, i, n, order);
    for (size_t end = n; end > 1; --end) {
        std::swap(items[0], items[end - 1]);
        siftDown(items, 0, end - 1, order);
    }
}

/* collect - the complete records in the buffer from the offset; their bytes. Sets at end
 * on the end mark; *invalid on a length from 1 to 3 or below 0. */
int64_t collect(RecsO* file, std::vector<const char*>& items, bool* invalid) {
    const char* data = bufferData(file);
    int64_t at = file->offset, end = held(file);
    *invalid = false;
    items.clear();
    while (at + 4 <= end) {
        int32_t l = get32(data + at);
        if (l == 0) {
            file->atEnd = 1;
            break;
        }
        if (l < 4) {
            *invalid = true;
            break;
        }
        if (at + rounded(l) > end)
            break;
        items.push_back(data + at);
        at += rounded(l);
    }
    return at - file->offset;
}

int32_t sortInMemory(RecsO* file, const Order& order) {
    std::vector<const char*> items;
    bool invalid = false;
    collect(file, items, &invalid);
    heapSort(items, order);
    void* sorted = MemTryAllocateFromPool(std::max(file->buffer.size, 8), pool());
    if (sorted == nullptr)
        return RECS_TOO_LONG;
    char* out = static_cast<char*>(sorted);
    for (const char* record : items) {
        memcpy(out, record, size_t(get32(record)));
        out += rounded(get32(record));
    }
    memcpy(file->buffer.data, sorted, size_t(file->buffer.size));
    MemFree(&sorted);
    file->atEnd = 0;
    return RECS_OK;
}

std::string segmentPath(int64_t number) {
    char name[64];
    snprintf(name, sizeof name, "%05ldmerge%010lu", long(ProcGetId()), static_cast<unsigned long>(number));
    char* path = FileTmpBuildPath(name);
    std::string result = path != nullptr ? path : "";
    MemFree(&path);
    return result;
}

/* writeSegment - one sorted buffer-full into segment file number */
int32_t writeSegment(const std::vector<const char*>& items, int64_t bytes, int64_t number) {
    RecsO* out = nullptr;
    std::string path = segmentPath(number);
    int32_t result = RecsOpen(&out, path.c_str(), RECS_MODE_WRITE, int32_t(bytes), int32_t(bytes));
    for (size_t i = 0; result == RECS_OK && i < items.size(); ++i)
        result = RecsWrite(out, items[i]);
    if (out != nullptr && !RecsClose(&out) && result == RECS_OK)
        result = RECS_CLOSE_FAILED;
    return result;
}

/* split - each buffer-full of the input becomes one sorted segment; the segment count */
int32_t split(RecsO* file, const Order& order, int64_t* segments) {
    std::vector<const char*> items;
    *segments = 0;
    for (;;) {
        bool invalid = false;
        int64_t bytes = collect(file, items, &invalid);
        ModuleTrace(11, 0, TRACE_LIBVERBOSE, "%ld entries in %ld byte buffer %ld Left", long(items.size()),
                    long(bytes), long(held(file) - bytes));
        if (!items.empty()) {
            heapSort(items, order);
            int32_t result = writeSegment(items, bytes, *segments);
            if (result != RECS_OK)
                return result;
            ++*segments;
        }
        file->offset += int32_t(bytes);
        file->free -= int32_t(bytes);
        file->position += int32_t(bytes);
        if (file->atEnd)
            break;
        if (invalid) {
            ModuleTrace(12, 0, TRACE_ALWAYS, "Invalid length");
            return fail(file, RECS_INVALID_LENGTH);
        }
        int32_t length = 0;
        int32_t result = nextLength(file, &length);
        if (result != RECS_OK)
            return result;
        if (length == 0)
            break;
    }
    ModuleTrace(13, 0, TRACE_LIBNORMAL, "File split into %ld sorted segments", long(*segments));
    return RECS_OK;
}

struct MergeEntry {
    RecsO* segment;
    const void* record;
};

/* merge - segments first .. first+count-1 into segment number output */
int32_t merge(RecsO* file, const Order& order, int64_t first, int64_t count, int64_t output) {
    ModuleTrace(14, 0, TRACE_LIBNORMAL, "RecsMerge(%p, %p, %p, %ld, %ld, %ld)", static_cast<void*>(file),
                reinterpret_cast<void*>(order.compare), order.cookie, long(first), long(count), long(output));
    std::vector<MergeEntry> entries;
    int32_t result = RECS_OK;
    for (int64_t s = first; result == RECS_OK && s < first + count; ++s) {
        RecsO* segment = nullptr;
        std::string path = segmentPath(s);
        result = RecsOpen(&segment, path.c_str(), RECS_MODE_READ, file->maximumBuffer, file->maximumBuffer);
        if (result != RECS_OK)
            break;
        RecsDeleteOnRelease(segment, 1);
        void* record = nullptr;
        int32_t read = RecsRead(&record, segment);
        if (read == RECS_OK)
            entries.push_back({segment, record});
        else
            RecsClose(&segment);
        if (read != RECS_OK && read != RECS_END_OF_FILE)
            result = RECS_READ_FAILED;
    }
    RecsO* out = nullptr;
    if (result == RECS_OK) {
        std::string path = segmentPath(output);
        result = RecsOpen(&out, path.c_str(), RECS_MODE_WRITE, file->maximumBuffer, file->maximumBuffer);
    }
    if (result == RECS_OK) {
        // Descending order: the smallest record is always the last entry.
        for (size_t pass = 0; pass < entries.size(); ++pass)
            for (size_t i = 0; i + 1 < entries.size(); ++i)
                if (order(entries[i].record, entries[i + 1].record) < 0)
                    std::swap(entries[i], entries[i + 1]);
    }
    while (result == RECS_OK && !entries.empty()) {
        MergeEntry& last = entries.back();
        result = RecsWrite(out, last.record);
        if (result != RECS_OK)
            break;
        void* record = nullptr;
        int32_t read = RecsRead(&record, last.segment);
        if (read == RECS_END_OF_FILE) {
            RecsClose(&last.segment);
            entries.pop_back();
            continue;
        }
        if (read != RECS_OK) {
            result = RECS_READ_FAILED;
            break;
        }
        last.record = record;
        for (size_t i = entries.size() - 1; i > 0 && order(entries[i - 1].record, entries[i].record) < 0; --i)
            std::swap(entries[i - 1], entries[i]);
    }
    for (MergeEntry& entry : entries)
        RecsClose(&entry.segment);
    if (out != nullptr && !RecsClose(&out) && result == RECS_OK)
        result = RECS_CLOSE_FAILED;
    return result;
}

/* adopt - the last segment replaces the input, which is then read from its start */
int32_t adopt(RecsO* file, int64_t segment) {
    // Renaming over the input replaces it in one step: a failed rename keeps the input.
    closeHandle(file);
    std::string path = segmentPath(segment);
    if (!FileRenameAndMove(path.c_str(), file->path)) {
        ModuleTrace(15, errno, TRACE_ALWAYS, "Failed to rename '%s' to '%s'", path.c_str(), file->path);
        return fail(file, RECS_WRITE_FAILED);
    }
    int32_t result = openForRead(file);
    return result == RECS_OK ? RECS_OK : fail(file, result);
}

int32_t diskSort(RecsO* file, const Order& order) {
    int64_t n = 0;
    int32_t result = split(file, order, &n);
    int64_t m = 0;
    while (result == RECS_OK && m < n) {
        if (n - m == 1) {
            result = adopt(file, m);
            break;
        }
        int64_t count = std::min<int64_t>(kMergeWidth, n - m);
        result = merge(file, order, m, count, n);
        ++n;
        m += count;
    }
    for (int64_t s = 0; s <= n; ++s) {
        std::string path = segmentPath(s);
        if (FileExists(path.c_str()))
            FileDelete(path.c_str());
    }
    if (result == RECS_OK && n == 0)
        result = RecsRewind(file); // no records: the input stays as it is
    return result;
}

} // namespace

extern "C" {

int32_t RecsOpen(RecsO** out, const char* path, int32_t mode, int32_t bufferSize, int32_t maximumBuffer) {
    if (out == nullptr || path == nullptr) {
        ModuleTrace(16, 0, TRACE_ALWAYS, "Failed to open '%s'", path != nullptr ? path : "(null)");
        return path == nullptr ? RECS_OPEN_FAILED : RECS_INVALID_ARGUMENT;
    }
    if (mode < RECS_MODE_READ || mode > RECS_MODE_WRITE_AT)
        return RECS_INVALID_ARGUMENT;
    RecsO* file = nullptr;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&file), int32_t(sizeof(RecsO)), RECS_MAGIC, RECS_FORMAT,
                           releaseHook, pool()))
        return RECS_TOO_LONG;
    file->handle = kNoHandle;
    file->path = static_cast<char*>(MemAllocateFromPool(int64_t(strlen(path)) + 1, pool()));
    memcpy(file->path, path, strlen(path));
    file->maximumBuffer = maximumBuffer;
    file->mode = mode;
    file->atStart = 1;
    int32_t result = RECS_OK;
    if (mode == RECS_MODE_READ) {
        result = openForRead(file);
    } else {
        if (mode != RECS_MODE_MEMORY_WRITE) {
            int32_t descriptor = kNoHandle;
            if (FileSysOpen(&descriptor, path,
                            mode == RECS_MODE_WRITE ? FILE_MODE_WRITE : FILE_MODE_UPDATE)) {
                file->handle = descriptor;
            } else {
                ModuleTrace(17, errno, TRACE_ALWAYS, "Failed to open '%s'", path);
                result = RECS_OPEN_FAILED;
            }
        }
        if (result == RECS_OK && (bufferSize <= 0 || !replaceBuffer(file, bufferSize, 0)))
            replaceBuffer(file, 8, 0);
        file->free = file->buffer.size;
    }
    if (result != RECS_OK) {
        closeHandle(file);
        ObjRelease(&file);
        return result;
    }
    *out = file;
    return RECS_OK;
}

int32_t RecsWrite(RecsO* file, const void* record) {
    if (!isRecs(file) || record == nullptr)
        return RECS_INVALID_ARGUMENT;
    if (file->failed)
        return RECS_FAILED_STATE;
    if (file->mode == RECS_MODE_READ)
        return RECS_WRONG_MODE;
    int32_t length = get32(record);
    if (length < 4)
        return RECS_INVALID_LENGTH;
    int64_t size = rounded(length);
    while (file->atStart && file->free < size && file->buffer.size < file->maximumBuffer) {
        int64_t grown = std::min<int64_t>(2 * (size + file->buffer.size), file->maximumBuffer);
        int32_t used = file->offset;
        if (!replaceBuffer(file, grown, used))
            break;
        file->free = file->buffer.size - used;
        ModuleTrace(18, 0, TRACE_LIBVERBOSE, "Extend buffer to %ld bytes", long(grown));
    }
    if (size > file->buffer.size)
        return RECS_TOO_LONG;
    if (file->free < size) {
        int32_t result = spill(file);
        if (result != RECS_OK)
            return result;
    }
    char* at = bufferData(file) + file->offset;
    memcpy(at, record, size_t(length));
    memset(at + length, 0, size_t(size - length));
    file->offset += int32_t(size);
    file->position += int32_t(size);
    file->free -= int32_t(size);
    file->recordsWritten++;
    return RECS_OK;
}

int32_t RecsRead(void** record, RecsO* file) {
    if (record == nullptr || !isRecs(file))
        return RECS_INVALID_ARGUMENT;
    if (file->failed)
        return RECS_FAILED_STATE;
    if (file->mode != RECS_MODE_READ)
        return RECS_WRONG_MODE;
    if (file->atEnd)
        return RECS_END_OF_FILE;
    int32_t length = 0;
    int32_t result = nextLength(file, &length);
    if (result != RECS_OK)
        return result;
    if (length == 0) {
        ModuleTrace(19, 0, TRACE_LIBVERBOSE, "Reached end of file");
        file->atEnd = 1;
        return RECS_END_OF_FILE;
    }
    if (length < 4) {
        ModuleTrace(20, 0, TRACE_ALWAYS, "Invalid length");
        return fail(file, RECS_INVALID_LENGTH);
    }
    int32_t size = int32_t(rounded(length));
    *record = bufferData(file) + file->offset;
    file->offset += size;
    file->position += size;
    file->free -= size;
    file->recordsRead++;
    return RECS_OK;
}

int32_t RecsSeek(RecsO* file, int32_t position) {
    if (!isRecs(file))
        return RECS_INVALID_ARGUMENT;
    if (file->failed)
        return RECS_FAILED_STATE;
    if (position < 0)
        return RECS_SEEK_FAILED;
    int64_t bufferStart = int64_t(file->position) - file->offset;
    switch (file->mode) {
    case RECS_MODE_READ:
        if (file->allInMemory) {
            if (position > held(file))
                return RECS_SEEK_FAILED;
            int32_t total = held(file);
            file->offset = position;
            file->free = total - position;
        } else if (position >= bufferStart && int64_t(position) + 4 <= bufferStart + held(file)) {
            int32_t total = held(file);
            file->offset = int32_t(position - bufferStart);
            file->free = total - file->offset;
            if (get32(bufferData(file) + file->offset) < 0) {
                ModuleTrace(21, 0, TRACE_ALWAYS, "Invalid length");
                return fail(file, RECS_INVALID_LENGTH);
            }
        } else {
            if (!FileSysSeek(fd(file), position))
                return fail(file, RECS_SEEK_FAILED);
            file->offset = 0;
            file->free = 0;
            file->atEnd = 0;
            if (!fill(file)) {
                ModuleTrace(22, errno, TRACE_ALWAYS, "Error reading in data");
                return fail(file, RECS_READ_FAILED);
            }
        }
        file->position = position;
        file->atEnd = 0;
        return RECS_OK;
    case RECS_MODE_WRITE:
    case RECS_MODE_MEMORY_WRITE:
        if (position > file->position)
            return RECS_SEEK_FAILED;
        file->repositioned = 1;
        if (position >= bufferStart) {
            file->offset = int32_t(position - bufferStart);
        } else {
            if (!FileSysSeek(fd(file), position))
                return fail(file, RECS_SEEK_FAILED);
            file->offset = 0;
        }
        file->free = file->buffer.size - file->offset;
        file->position = position;
        return RECS_OK;
    case RECS_MODE_WRITE_AT:
        if (file->position != 0)
            return RECS_SEEK_FAILED;
        if (position != 0) {
            if (!FileSysSeek(fd(file), position))
                return fail(file, RECS_SEEK_FAILED);
            file->atStart = 0;
            file->allInMemory = 0;
            file->repositioned = 1;
            file->position = position;
        }
        return RECS_OK;
    default:
        return RECS_INVALID_ARGUMENT;
    }
}

int32_t RecsPosition(RecsO* file) {
    if (!isRecs(file)) {
        ModuleTrace(23, 0, TRACE_ALWAYS, "Invalid argument");
        return -1;
    }
    if (file->mode < RECS_MODE_READ || file->mode > RECS_MODE_WRITE_AT) {
        ModuleTrace(24, 0, TRACE_ALWAYS, "Invalid mode");
        return -1;
    }
    return file->position;
}

int32_t RecsFlush(RecsO* file) {
    if (!isRecs(file))
        return RECS_INVALID_ARGUMENT;
    if (file->failed)
        return RECS_FAILED_STATE;
    if (file->mode == RECS_MODE_READ) {
        if (!file->allInMemory || held(file) == 0)
            return RECS_OK;
        // A memory-write file turned into a read file holds no end mark: add one, so the
        // file on disk is complete.
        std::vector<const char*> items;
        bool invalid = false;
        int32_t saved = file->offset, savedFree = file->free, savedEnd = file->atEnd;
        file->free = held(file);
        file->offset = 0;
        file->atEnd = 0;
        int64_t bytes = collect(file, items, &invalid);
        bool needsMark = !invalid && !file->atEnd && bytes == held(file);
        file->offset = saved;
        file->free = savedFree;
        file->atEnd = savedEnd;
        static const char kEndMark[4] = {0, 0, 0, 0};
        int32_t descriptor = kNoHandle;
        bool ok = FileSysOpen(&descriptor, file->path, FILE_MODE_WRITE) &&
                  writeAll(descriptor, bufferData(file), held(file)) &&
                  (!needsMark || writeAll(descriptor, kEndMark, 4));
        if (descriptor != kNoHandle && !FileSysClose(&descriptor))
            ok = false;
        if (!ok) {
            ModuleTrace(25, errno, TRACE_ALWAYS, "Error flushing data fo file");
            return fail(file, RECS_WRITE_FAILED);
        }
        ModuleTrace(26, 0, TRACE_NORMAL, "Flushed %ld bytes of in-memory file to disk", long(held(file)));
        return RECS_OK;
    }
    if (file->mode < RECS_MODE_WRITE || file->mode > RECS_MODE_WRITE_AT)
        return RECS_OK;
    if (file->handle == kNoHandle) {
        int32_t result = createForWrite(file);
        if (result != RECS_OK)
            return result;
    }
    if (!writeAll(fd(file), bufferData(file), file->offset)) {
        ModuleTrace(27, errno, TRACE_ALWAYS, "Error flushing data fo file");
        return fail(file, RECS_WRITE_FAILED);
    }
    file->offset = 0;
    file->free = file->buffer.size;
    file->atStart = 0;
    char mark[4];
    put32(mark, 0);
    if (!writeAll(fd(file), mark, 4)) {
        ModuleTrace(28, errno, TRACE_ALWAYS, "Error writing end of file mark");
        return fail(file, RECS_WRITE_FAILED);
    }
    if (!FileSysSeekRelative(fd(file), -4)) {
        ModuleTrace(29, errno, TRACE_ALWAYS, "Error failed to seek to before file mark");
        return fail(file, RECS_SEEK_FAILED);
    }
    return RECS_OK;
}

int32_t RecsRewind(RecsO* file) {
    if (!isRecs(file)) {
        ModuleTrace(30, 0, TRACE_ALWAYS, "Invalid handle");
        return RECS_INVALID_ARGUMENT;
    }
    if (file->failed) {
        ModuleTrace(31, 0, TRACE_ALWAYS, "Had an error");
        return RECS_FAILED_STATE;
    }
    // A write file keeps its place: only memory-write and read files can go back.
    if (file->mode == RECS_MODE_WRITE || file->mode == RECS_MODE_WRITE_AT)
        return RECS_WRONG_MODE;
    if (file->mode == RECS_MODE_MEMORY_WRITE) {
        if (file->handle == kNoHandle) {
            file->mode = RECS_MODE_READ;
            file->allInMemory = 1;
            file->atStart = 1;
            file->free = file->offset; // the used bytes become the unread bytes
            file->offset = 0;
        } else {
            int32_t result = RecsFlush(file);
            if (result != RECS_OK)
                return result;
            int32_t descriptor = fd(file);
            file->handle = kNoHandle;
            if (!FileSysClose(&descriptor))
                return fail(file, RECS_CLOSE_FAILED);
            if (!FileSysOpen(&descriptor, file->path, FILE_MODE_READ)) {
                ModuleTrace(32, errno, TRACE_ALWAYS, "Failed to open '%s'", file->path);
                return fail(file, RECS_OPEN_FAILED);
            }
            file->handle = descriptor;
            file->mode = RECS_MODE_READ;
            file->atStart = 0;
            file->offset = 0;
            file->free = 0;
        }
    }
    file->position = 0;
    file->atEnd = 0;
    file->recordsRead = 0;
    if (file->atStart) {
        file->free += file->offset;
        file->offset = 0;
        return RECS_OK;
    }
    if (!FileSysSeekStart(fd(file))) {
        ModuleTrace(33, errno, TRACE_ALWAYS, "Failed to seek to start of file");
        return fail(file, RECS_SEEK_FAILED);
    }
    file->offset = 0;
    file->free = 0;
    if (!fill(file)) {
        ModuleTrace(34, errno, TRACE_ALWAYS, "Failed to read first buffer");
        return fail(file, RECS_READ_FAILED);
    }
    file->atStart = 1;
    return RECS_OK;
}

int32_t RecsEntryCount(int32_t* count, RecsO* file) {
    if (count == nullptr || !isRecs(file))
        return RECS_INVALID_ARGUMENT;
    if (file->failed)
        return RECS_FAILED_STATE;
    if ((file->mode != RECS_MODE_WRITE && file->mode != RECS_MODE_MEMORY_WRITE) || file->repositioned)
        return RECS_WRONG_MODE;
    *count = file->recordsWritten;
    return RECS_OK;
}

const char* RecsPath(RecsO* file) {
    return isRecs(file) ? file->path : nullptr;
}

int32_t RecsDeleteOnRelease(RecsO* file, int32_t flag) {
    if (!isRecs(file))
        return 0;
    file->deleteOnRelease = flag != 0;
    return 1;
}

int32_t RecsClose(RecsO** variable) {
    if (variable == nullptr || !isRecs(*variable))
        return 0;
    RecsO* file = *variable;
    *variable = nullptr;
    bool ok = !file->failed;
    bool memoryKept = file->mode == RECS_MODE_MEMORY_WRITE && !file->deleteOnRelease;
    if (ok && memoryKept && file->handle == kNoHandle)
        ok = spill(file) == RECS_OK;
    if (ok && (file->mode == RECS_MODE_WRITE || file->mode == RECS_MODE_WRITE_AT || memoryKept))
        ok = RecsFlush(file) == RECS_OK;
    if (file->handle != kNoHandle) {
        int32_t descriptor = fd(file);
        file->handle = kNoHandle;
        if (!FileSysClose(&descriptor))
            ok = false;
    }
    if (file->deleteOnRelease && FileExists(file->path))
        FileDelete(file->path);
    ObjRelease(&file);
    return ok ? 1 : 0;
}

int32_t RecsSort(RecsO* file, RecsCompareT compare, void* cookie) {
    if (!isRecs(file) || compare == nullptr)
        return RECS_INVALID_ARGUMENT;
    if (file->failed)
        return RECS_FAILED_STATE;
    int32_t result = RecsRewind(file);
    if (result != RECS_OK) {
        ModuleTrace(35, 0, TRACE_ALWAYS, "Failed to rewind file");
        return result;
    }
    Order order{compare, cookie};
    return file->allInMemory ? sortInMemory(file, order) : diskSort(file, order);
}

} // extern "C"
