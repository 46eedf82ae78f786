/*
 * NAME
 *      statblocks - the numbered data blocks, reference counts and table caches
 *
 * DESCRIPTION
 *      The block number only grows. A block started during this run that received no
 *      record is retired by deletion and leaves every server's list; the block found at
 *      start-up is not, since it holds what the last run flushed at its shutdown.
 *
 *      A flush appends one buffer to the table file. Before the write the file's length
 *      is taken; a write that fails truncates the file back to it, so that no half record
 *      stays behind, and the records stay cached for the next flush.
 *
 *      The layout of the files is in statblocks.h.
 */
#include "statblocks.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "auditor/audevent.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/repsrecs.h"
#include "statservers.h"

HV_TRACE_MODULE("SMBLOCKS")

using hv::ScopedObject;

namespace {

int32_t gCurrent = -1;        /* the current block */
int32_t gRecords = 0;         /* records stored in the current block, all tables */
bool gStartedThisRun = false; /* the current block was made by this run */
ObjBufferDescriptorT* gBuffer = nullptr;

std::string currentBlockPath() {
    return StatDirectory() + "/currentblock";
}

std::string refCountPath(int32_t block) {
    return StatBlockPath(block) + "/refcount";
}

bool isDirectory(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

/* number - the whole text as a decimal integer */
bool number(const char* text, int32_t* out) {
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return false;
    *out = int32_t(value);
    return true;
}

/* readRefCount - the block's count; false when the file cannot be opened or read */
bool readRefCount(int32_t block, int32_t* count) {
    int fd = open(refCountPath(block).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "Failed to open ref count file for block %ld", long(block));
        return false;
    }
    unsigned char bytes[4];
    ssize_t got = read(fd, bytes, sizeof bytes);
    close(fd);
    if (got != ssize_t(sizeof bytes)) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to read ref count for block %ld", long(block));
        return false;
    }
    *count = int32_t(hv::GetLe32(bytes));
    return true;
}

bool writeRefCount(int32_t block, int32_t count) {
    unsigned char bytes[4];
    hv::PutLe32(bytes, uint32_t(count));
    return StatWriteFileSafely(refCountPath(block), bytes, sizeof bytes);
}

void deleteBlock(int32_t block) {
    std::error_code error;
    std::filesystem::remove_all(StatBlockPath(block), error);
    if (error)
        ModuleTrace(3, 1, TRACE_ALWAYS, "Warning - failed to delete block directory '%s'",
                    StatBlockPath(block).c_str());
}

/* firstValue - the value of the record's first field, or null */
void* firstValue(RepRecordO* record) {
    if (record == nullptr || record->values == nullptr || record->values->first == nullptr)
        return nullptr;
    auto* field = static_cast<RepRecordFieldO*>(record->values->first->item);
    return ObjCheckType(field, REP_RECORD_FIELD_MAGIC) ? field->value : nullptr;
}

/* compareIndex - RepCompareData of two records' indexes; a missing value sorts first */
int32_t compareIndex(RepRecordO* a, void* b, int32_t type) {
    void* x = firstValue(a);
    if (x == nullptr || b == nullptr)
        return x == nullptr ? (b == nullptr ? 0 : -1) : 1;
    return RepCompareData(x, b, type);
}

/* raiseToServers - an event of class "Stats Collection" to every server, with a text */
void raiseToServers(const char* name, const std::string& text) {
    AudEventMsgO* message = nullptr;
    if (AudCreateEventMsg(&message, text.c_str()) != 1)
        return;
    AudRaiseEventVa(name, "Stats Collection", 1, 0, nullptr, message, nullptr);
    ObjRelease(&message);
}

std::string localeText(const char* dflt, int32_t id) {
    hv::PoolString text(LocaleGetString(dflt, id));
    return text.p != nullptr ? text.p : dflt;
}

/* cacheTooSmall - the event that tells an administrator to enlarge the cache */
void cacheTooSmall(const StatTabReceiving& table) {
    ModuleTrace(4, 1, TRACE_ALWAYS,
                "Warning - received record with index before record already written to disk for table '%s'. "
                "ENLARGE CACHE.",
                table.table.c_str());
    raiseToServers(
        "Cache Too Small",
        localeText("Cache of ", 3487) + std::to_string(table.cacheSize) + localeText(" for table '", 3488) +
            table.table +
            localeText("' is too small. The Stats Manager will be working slowly. Consider enlarging "
                       "the minimum table cache size.",
                       3489));
}

/* appendToFile - the bytes at the end of the file; on failure the file keeps its old length */
bool appendToFile(const std::string& path, const void* bytes, int32_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        ModuleTrace(5, 1, TRACE_ALWAYS, "Failed to open table file in current block ('%s')", path.c_str());
        return false;
    }
    struct stat info;
    bool ok = fstat(fd, &info) == 0;
    const off_t before = ok ? info.st_size : 0;
    for (int32_t done = 0; ok && done < size;) {
        ssize_t n = write(fd, static_cast<const char*>(bytes) + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? int32_t(n) : 0;
    }
    if (!ok) {
        if (ftruncate(fd, before) != 0)
            ModuleTrace(6, 1, TRACE_ALWAYS, "Cannot cut '%s' back after a failed write", path.c_str());
        ModuleTrace(7, 1, TRACE_ALWAYS, "Failed to write serialised records to file '%s'", path.c_str());
    }
    close(fd);
    return ok;
}

} // namespace

StatTabReceiving::~StatTabReceiving() {
    for (StatContributor& c : contributors) {
        ObjRelease(&c.plan);
        ObjRelease(&c.format);
    }
    for (RepRecordO*& record : cache)
        ObjRelease(&record);
    ObjRelease(&lastWritten);
    ObjRelease(&format);
}

std::string StatBlockPath(int32_t block) {
    return StatDirectory() + "/" + std::to_string(block);
}

std::string StatTableFileName(const StatTabReceiving& table) {
    return table.server.empty() ? table.table : table.table + "_" + table.server;
}

int32_t StatCurrentBlock() {
    return gCurrent;
}

int32_t StatBlockRecordCount() {
    return gRecords;
}

/* StatBlocksInitialize - the current block from disk, then a fresh one */
bool StatBlocksInitialize() {
    gCurrent = -1;
    gRecords = 0;
    gStartedThisRun = false;
    bool found = false;
    if (FILE* stream = fopen(currentBlockPath().c_str(), "r")) {
        char line[101] = "";
        if (fgets(line, sizeof line, stream) != nullptr) {
            line[strcspn(line, "\r\n")] = '\0';
            int32_t block = 0;
            if (number(line, &block) && block >= 0 && isDirectory(StatBlockPath(block))) {
                gCurrent = block;
                found = true;
            }
        }
        fclose(stream);
    }
    if (!found) {
        DIR* dir = opendir(StatDirectory().c_str());
        if (dir == nullptr) {
            ModuleTrace(10, 1, TRACE_ALWAYS, "Cannot figure out current block. Give up.");
            return false;
        }
        while (struct dirent* entry = readdir(dir)) {
            int32_t block = 0;
            if (number(entry->d_name, &block) && block > gCurrent &&
                isDirectory(StatDirectory() + "/" + entry->d_name))
                gCurrent = block;
        }
        closedir(dir);
    }
    if (!StatNewBlock()) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "Cannot start new block. Data block init failed");
        return false;
    }
    if (gBuffer == nullptr && ObjBufferDescriptorCreate(&gBuffer, nullptr, 0, 0) != 1) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "Failed to alloc buffer descriptor for record serialise buffer");
        return false;
    }
    return true;
}

/* StatNewBlock - every cache to the current block, the block retired, the next one made */
bool StatNewBlock() {
    for (StatTabReceiving* table : StatAllTables()) {
        StatFlushTableCache(*table, true);
        table->recordsInBlock = 0;
        table->headerWritten = false;
        ObjRelease(&table->lastWritten);
    }
    if (gCurrent >= 0 && isDirectory(StatBlockPath(gCurrent))) {
        int32_t count = 0;
        if (readRefCount(gCurrent, &count) && count == 0) {
            deleteBlock(gCurrent);
        } else if (gRecords == 0 && gStartedThisRun) {
            StatRemoveBlockFromServers(gCurrent);
            deleteBlock(gCurrent);
        }
    }
    gRecords = 0;
    int32_t next = gCurrent;
    for (;;) {
        if (next == INT32_MAX)
            return false;
        next++;
        if (mkdir(StatBlockPath(next).c_str(), 0755) == 0)
            break;
        if (errno != EEXIST) {
            ModuleTrace(13, 1, TRACE_ALWAYS,
                        "Cannot create block directory '%s'. Is not allready a file sys item there. Abort.",
                        StatBlockPath(next).c_str());
            return false;
        }
    }
    gCurrent = next;
    gStartedThisRun = true;
    std::string text = std::to_string(next) + "\n";
    if (!StatWriteFileSafely(currentBlockPath(), text.data(), text.size())) {
        ModuleTrace(14, 1, TRACE_ALWAYS, "StatNewBlock - Cannot store new current block number on disk");
        return false;
    }
    ListO* servers = StatServers();
    if (!writeRefCount(next, servers != nullptr ? servers->count : 0)) {
        ModuleTrace(15, 1, TRACE_ALWAYS, "Cannot create block - cannot write ref count");
        return false;
    }
    StatAddBlockToServers(next);
    ModuleTrace(16, 0, TRACE_NORMAL, "Started block %ld", long(next));
    return true;
}

/* StatAddRecordToBlock - one converted record into its table's cache (the reference is taken) */
bool StatAddRecordToBlock(StatTabReceiving& table, RepRecordO* record) {
    if (record == nullptr)
        return false;
    if (table.indexed && table.recordsInBlock != 0) {
        auto at = table.cache.end();
        while (at != table.cache.begin() && compareIndex(*(at - 1), firstValue(record), table.indexType) > 0)
            --at;
        if (at == table.cache.begin() && table.lastWritten != nullptr &&
            compareIndex(record, table.lastWritten, table.indexType) < 0) {
            cacheTooSmall(table);
            if (!StatNewBlock()) {
                ModuleTrace(20, 1, TRACE_ALWAYS, "Failed to start new block when adding record to block");
                ObjRelease(&record);
                return false;
            }
            table.cache.push_front(record);
            table.recordsInBlock = 1;
            gRecords++;
            return true;
        }
        table.cache.insert(at, record);
    } else {
        table.cache.push_back(record);
    }
    table.recordsInBlock++;
    gRecords++;
    return StatFlushTableCache(table, false);
}

/* StatFlushTableCache - the due records of the cache appended to the table file */
bool StatFlushTableCache(StatTabReceiving& table, bool forced) {
    size_t n = table.cache.size();
    if (!forced) {
        if (n < size_t(table.cacheSize)) {
            ModuleTrace(21, 0, TRACE_VERBOSE,
                        "Dont flush cache of table '%s' - %ld records in cache of max size %ld",
                        table.table.c_str(), long(n), long(table.cacheSize));
            return true;
        }
        n = size_t(table.flushCount);
    }
    if (n == 0)
        return true;
    if (gBuffer == nullptr && ObjBufferDescriptorCreate(&gBuffer, nullptr, 0, 0) != 1)
        return false;
    ObjBufferDescriptorReset(gBuffer);
    bool ok = true;
    if (!table.headerWritten) {
        ScopedObject<RepSRecordsInfoO> info;
        ok = ObjCreate(info.out(), RepSRecordsInfoO, REP_SRECORDS_INFO_MAGIC, REP_SRECORDS_INFO_FORMAT,
                       MemGetDefaultPoolId()) == 1;
        if (ok) {
            info.p->table = StrDuplicateIntoPool(table.table.c_str(), MemGetDefaultPoolId());
            info.p->fields = table.format;
            ObjIncRefCount(table.format);
            ok = ObjSerializeToBuffer(info.p, 0, gBuffer) == 1;
        }
        if (!ok)
            ModuleTrace(22, 1, TRACE_ALWAYS, "Failed to serialise header of table '%s'", table.table.c_str());
    }
    for (size_t i = 0; ok && i < n; i++) {
        RepRecordO* record = table.cache[i];
        if (table.indexed) {
            if (table.indexType != REP_TYPE_INTEGER && table.indexType != REP_TYPE_SYSTIME) {
                ModuleTrace(23, 1, TRACE_ALWAYS, "UNSUPPORTED index type");
                ok = false;
                break;
            }
            void* value = firstValue(record);
            unsigned char head[4];
            hv::PutLe32(head, uint32_t(ObjCheckType(value, OBJ_INTEGER_MAGIC) ? ObjGetInteger(value) : 0));
            ok = ObjSerializeToBufferCustomHead(record, gBuffer, 4, head, 1) == 1;
        } else {
            ok = ObjSerializeToBufferCustomHead(record, gBuffer, 0, nullptr, 1) == 1;
        }
    }
    void* bytes = nullptr;
    int32_t used = 0;
    const std::string path = StatBlockPath(gCurrent) + "/" + StatTableFileName(table);
    if (ok)
        ok = ObjBufferDescriptorGetBuffer(&bytes, &used, gBuffer) == 1 && appendToFile(path, bytes, used);
    if (!ok) {
        /* The records stay at the front of the cache; the next flush writes them. */
        ModuleTrace(24, 1, TRACE_ALWAYS, "Failed to write serialised records to file '%s'", path.c_str());
        return false;
    }
    if (table.indexed) {
        ObjRelease(&table.lastWritten);
        table.lastWritten = firstValue(table.cache[n - 1]);
        if (table.lastWritten != nullptr)
            ObjIncRefCount(table.lastWritten);
    }
    for (size_t i = 0; i < n; i++) {
        ObjRelease(&table.cache.front());
        table.cache.pop_front();
    }
    table.headerWritten = true;
    table.recordsInBlock++;
    return true;
}

/* StatReleaseBlock - one server no longer needs the block */
bool StatReleaseBlock(int32_t block) {
    int32_t count = 0;
    if (!readRefCount(block, &count)) {
        ModuleTrace(30, 1, TRACE_ALWAYS, "Cannot release block ref. Cannot read count for block %ld",
                    long(block));
        return false;
    }
    if (count > 0)
        count--;
    if (count != 0)
        return writeRefCount(block, count);
    if (block != gCurrent) {
        deleteBlock(block);
        ModuleTrace(31, 0, TRACE_NORMAL, "Removed zero reference block %ld", long(block));
        return true;
    }
    ModuleTrace(32, 0, TRACE_NORMAL, "Wont delete zero-ref block yet as its the current block");
    return writeRefCount(block, 0);
}

/* StatAddServerToCurrentBlock - a newly registered server also has to receive the current block */
bool StatAddServerToCurrentBlock(StatRegServerO* server) {
    ScopedObject<ObjIntegerO> number(ObjIntegerNew(gCurrent));
    if (server == nullptr || number.p == nullptr || ListAddLastItem(server->unsent, number.p) != 1)
        return false;
    if (!StatSaveServers())
        return false;
    int32_t count = 0;
    return readRefCount(gCurrent, &count) && writeRefCount(gCurrent, count + 1);
}

/* StatAddBlockToServers - the block at the end of every server's unsent list */
void StatAddBlockToServers(int32_t block) {
    ListO* servers = StatServers();
    if (servers == nullptr)
        return;
    for (ListNodeO* node = servers->first; node != nullptr; node = node->next) {
        auto* server = static_cast<StatRegServerO*>(node->item);
        ScopedObject<ObjIntegerO> number(ObjIntegerNew(block));
        if (number.p != nullptr)
            ListAddLastItem(server->unsent, number.p);
    }
    StatSaveServers();
}

/* StatRemoveBlockFromServers - the newest entry of the block leaves every server's list */
void StatRemoveBlockFromServers(int32_t block) {
    ListO* servers = StatServers();
    if (servers == nullptr)
        return;
    for (ListNodeO* node = servers->first; node != nullptr; node = node->next) {
        auto* server = static_cast<StatRegServerO*>(node->item);
        for (ListNodeO* entry = server->unsent->last; entry != nullptr; entry = entry->previous)
            if (ObjGetInteger(entry->item) == block) {
                ListRemoveItem(entry);
                break;
            }
    }
    if (StatSaveServers())
        ModuleTrace(33, 0, TRACE_NORMAL, "Wrote servers list after removing block %ld from all servers",
                    long(block));
}

/* StatBlockFilesForServer - the names in the block directory that are for the server, in scan
 * order: no name with a ".", not "refcount", and a name with "_" only when the text after its
 * last "_" is the server's name */
std::vector<std::string> StatBlockFilesForServer(int32_t block, const std::string& server) {
    std::vector<std::string> names;
    DIR* dir = opendir(StatBlockPath(block).c_str());
    if (dir == nullptr)
        return names;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.find('.') != std::string::npos || StrCompareNoCase(name.c_str(), "refcount") == 0)
            continue;
        size_t under = name.rfind('_');
        if (under != std::string::npos && StrCompareNoCase(name.c_str() + under + 1, server.c_str()) != 0)
            continue;
        names.push_back(name);
    }
    closedir(dir);
    return names;
}

void StatBlocksRelease() {
    if (gBuffer != nullptr)
        ObjBufferDescriptorFree(&gBuffer);
}
