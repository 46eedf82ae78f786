/*
 * NAME
 *      records - the records of a table in its records file, their keys in every index, and
 *      the records' side files
 *
 * DESCRIPTION
 *      Only the B-trees locate records: the "Id" index maps every live record id to the
 *      offset of its BLOB in Records/F. A record is appended when added and when it grows
 *      (unless the table's only record ever is id 1, which is rewritten where it is), and
 *      rewritten in place otherwise; deleting removes its keys and leaves its bytes. So the
 *      file only grows, and compaction gives the space back.
 *
 *      Keys go into the trees before the BLOB is written, so a failed write is backed out
 *      with the operation (BlckBackoutAll) and the bytes already appended are cut off
 *      again: no index ever points at a record that is not wholly in the file.
 *
 *      Everything read back is checked before use: the length word against the table's
 *      fixed part and against the end of the file, and every (count, offset) that a partial
 *      read follows against the record's own length.
 *
 *      Side files are created empty through "name.new", fsync and rename, so a crash leaves
 *      the old file or the empty one, never a torn one.
 *
 * RECORDS FILE (Records/F; no file header; little-endian)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     length L of the whole BLOB (at least the table's fixed size)
 *      4       12    zero
 *      16      ...   fixed part of the record kind; the "Id" slot holds the record id
 *      F       ...   variable part (see dbrecord.cpp)
 *      L       ...   the next record, or dead bytes of a deleted or moved one
 *
 * SIDE FILES
 *      Files/T/AAAA/BB/CC for record R: AAAA = R >> 16 ("%04lx"), BB = bits 8-15 and
 *      CC = bits 0-7 ("%02lx"), so record 0x12345 of T has Files/T/0001/23/45.
 *
 * DIAGNOSTICS
 *      Failures are traced at ALWAYS and set the error code of IndxError; write failures
 *      are also logged with class Error, read failures with class Warning.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/dirscan.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "database/cursor.h"
#include "database/dbrecord.h"
#include "database/indx.h"
#include "database/records.h"
#include "dbint.h"
#include "recordsint.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("RECORDS")

namespace {

MemPoolId pool() {
    static MemPoolId id = MemGetDefaultPoolId();
    return id;
}

bool isTable(const IndxTableO* table) {
    return ObjCheckType(table, INDX_TABLE_MAGIC) != 0;
}

bool isCursor(const IndxCursorO* cursor) {
    return ObjCheckType(cursor, INDX_CURSOR_MAGIC) != 0;
}

int32_t fail(int32_t code) {
    IndxSetError(code);
    return 0;
}

/* The error of a failed key update: a damaged node met on the way is a read error. */
int32_t keyFailure(int32_t damagedBefore) {
    return fail(IndxDamagedNodes() != damagedBefore ? INDX_ERROR_READ : INDX_ERROR_WRITE);
}

/* backout - end a failed operation: the cached nodes and the tree words go back */
void backout(IndxTableO* table) {
    BlckBackoutAll(table->indexFile);
}

int32_t descriptorOf(const IndxTableO* table) {
    const auto* handle = static_cast<const ObjFileHandleO*>(table->recordsFile);
    return ObjCheckType(handle, OBJ_FILE_HANDLE_MAGIC) ? handle->descriptor : -1;
}

/* The fields of a table, in format order (the list owns them). */
std::vector<IndxFieldO*> fieldsOf(const IndxTableO* table) {
    std::vector<IndxFieldO*> fields;
    if (table->fields != nullptr)
        for (ListNodeO* node = table->fields->first; node != nullptr; node = node->next)
            fields.push_back(static_cast<IndxFieldO*>(node->item));
    return fields;
}

/* Fields whose slot is a (count, offset) pair. */
bool hasVariableData(const IndxFieldO* field) {
    switch (field->tableType) {
    case INDX_TYPE_STRING:
    case INDX_TYPE_STRING_NC:
    case INDX_TYPE_DATA:
    case INDX_TYPE_OBJECT:
        return true;
    default:
        return false;
    }
}

/* Guards for the pool blocks and references of one call. */
struct Blob {
    ObjDataT d{0, nullptr};
    ~Blob() {
        if (d.data != nullptr)
            MemFree(&d.data);
    }
};

struct Cursor {
    IndxCursorO* p = nullptr;
    ~Cursor() {
        if (p != nullptr)
            IndxReleaseCursor(&p);
    }
};

/* fileEnd - the end of the table's records file (kept beside its block file); -1 when it
 * cannot be known */
int64_t fileEnd(const IndxTableO* table) {
    return descriptorOf(table) < 0 ? -1 : BlckRecordsEnd(table->indexFile);
}

/* ---- the keys of one record in every index ---- */

enum class KeyOp { Insert, Delete };

/* keys - insert or remove the record's key in every indexed field, in field order */
bool keys(IndxTableO* table, KeyOp op, const ObjDataT* blob, int32_t offset) {
    for (IndxFieldO* field : fieldsOf(table)) {
        if (!field->indexed)
            continue;
        Cursor cursor;
        if (!IndxGetCursor(&cursor.p, field))
            return false;
        int32_t ok =
            op == KeyOp::Insert ? IndxInsertKey(cursor.p, offset, blob) : IndxDeleteKey(cursor.p, blob);
        if (!ok)
            return false;
    }
    return true;
}

/* ---- reading ---- */

void readWarning(int32_t id, const char* format, int32_t offset, const char* table) {
    LogMessage(id, DB_LOG_WARNING, nullptr, format, long(offset), table);
}

/* Bytes read at once from the start of a record: most records need no second read. */
constexpr int32_t kFirstRead = 1024;

/* readStart - the first bytes of the record at offset (at least its header) and its length
 * word, checked against the table's fixed part and, beyond what was read, the end of the
 * file, so that a damaged length is never allocated */
bool readStart(IndxTableO* table, int32_t offset, unsigned char* first, int32_t* got, int32_t* length) {
    int32_t descriptor = descriptorOf(table);
    if (offset < 0 || descriptor < 0) {
        ModuleTrace(1, errno, TRACE_ALWAYS, "Failed to seek to record at %ld", long(offset));
        readWarning(100096, "Failed to seek to record at %ld in table '%s'", offset, table->name);
        return fail(INDX_ERROR_SEEK);
    }
    if (!DbReadAt(descriptor, offset, first, kFirstRead, got) || *got < DB_RECORD_HEADER_SIZE) {
        ModuleTrace(2, errno, TRACE_ALWAYS, "Failed to read record header at %ld", long(offset));
        readWarning(100095, "Failed to retrive record header at %ld from table '%s'", offset, table->name);
        return fail(INDX_ERROR_READ);
    }
    *length = DbGetInt32(first);
    bool fits = *length >= std::max(table->fixedSize, DB_RECORD_HEADER_SIZE) &&
                (*length <= *got || offset + int64_t(*length) <= fileEnd(table));
    if (!fits) {
        ModuleTrace(3, 0, TRACE_ALWAYS, "Record at %ld of table '%s' has a damaged length %ld", long(offset),
                    table->name, long(*length));
        readWarning(100095, "Failed to retrive record header at %ld from table '%s'", offset, table->name);
        return fail(INDX_ERROR_READ);
    }
    return true;
}

/* readWhole - the whole BLOB at offset into blob (a new pool block) */
bool readWhole(ObjDataT* blob, IndxTableO* table, int32_t offset) {
    unsigned char first[kFirstRead];
    int32_t got = 0, length = 0;
    if (!readStart(table, offset, first, &got, &length))
        return false;
    auto* bytes = static_cast<unsigned char*>(MemAllocateFromPool(length, pool()));
    int32_t have = std::min(got, length), rest = 0;
    memcpy(bytes, first, size_t(have));
    if (have < length &&
        (!DbReadAt(descriptorOf(table), int64_t(offset) + have, bytes + have, length - have, &rest) ||
         rest != length - have)) {
        ModuleTrace(4, errno, TRACE_ALWAYS, "Failed to read %ld byte record at %ld", long(length),
                    long(offset));
        LogMessage(100094, DB_LOG_WARNING, nullptr,
                   "Failed to retrive %ld byte record at %ld from table '%s'", long(length), long(offset),
                   table->name);
        MemFree(&bytes);
        return fail(INDX_ERROR_READ);
    }
    blob->size = length;
    blob->data = bytes;
    return true;
}

/* readPartial - the fixed part and the selected variable data of the record at offset. The
 * result's slots point into it; unselected fields read back as null (count 0). */
bool readPartial(ObjDataT* blob, IndxTableO* table, int32_t offset, const int32_t* selection) {
    unsigned char first[kFirstRead];
    int32_t got = 0, length = 0;
    if (!readStart(table, offset, first, &got, &length))
        return false;
    int32_t descriptor = descriptorOf(table);
    int32_t fixed = table->fixedSize;
    std::vector<unsigned char> bytes(static_cast<size_t>(fixed));
    int32_t have = std::min(got, fixed), rest = 0;
    memcpy(bytes.data(), first, size_t(have));
    if (have < fixed &&
        (!DbReadAt(descriptor, int64_t(offset) + have, bytes.data() + have, fixed - have, &rest) ||
         rest != fixed - have)) {
        ModuleTrace(5, errno, TRACE_ALWAYS, "Failed to read fixed part of record");
        LogMessage(100098, DB_LOG_ERROR, nullptr, "Faiedl to read record from table '%s'", table->name);
        return fail(INDX_ERROR_READ);
    }
    std::vector<IndxFieldO*> fields = fieldsOf(table);
    int64_t wanted = 0;
    for (size_t i = 0; i < fields.size(); i++) {
        IndxFieldO* field = fields[i];
        if (!hasVariableData(field) || field->place < DB_RECORD_HEADER_SIZE || field->place + 8 > fixed)
            continue;
        unsigned char* slot = bytes.data() + field->place;
        int32_t count = DbGetInt32(slot), at = DbGetInt32(slot + 4);
        bool selected = selection != nullptr && selection[i] != 0;
        if (!selected || count == 0) {
            DbPut32(slot, 0);
            DbPut32(slot + 4, 0);
            continue;
        }
        if (count < 0 || at < fixed || int64_t(at) + count > length) {
            ModuleTrace(6, 0, TRACE_ALWAYS, "Field '%s' holds %ld bytes at %ld of a %ld byte record",
                        field->name, long(count), long(at), long(length));
            LogMessage(100097, DB_LOG_ERROR, nullptr, "Failed to retrive record field from table '%s'",
                       table->name);
            return fail(INDX_ERROR_READ);
        }
        ModuleTrace(7, 0, TRACE_LIBVERBOSE, "Read %ld byte field", long(count));
        size_t place = bytes.size();
        bytes.resize(place + size_t(count));
        slot = bytes.data() + field->place;
        int32_t read = 0;
        if (int64_t(at) + count <= got)
            memcpy(bytes.data() + place, first + at, size_t(count));
        else if (!DbReadAt(descriptor, int64_t(offset) + at, bytes.data() + place, count, &read) ||
                 read != count) {
            ModuleTrace(8, errno, TRACE_ALWAYS, "Failed to read %ld bytes", long(count));
            LogMessage(100097, DB_LOG_ERROR, nullptr, "Failed to retrive record field from table '%s'",
                       table->name);
            return fail(INDX_ERROR_READ);
        }
        DbPut32(slot + 4, uint32_t(place));
        wanted += count;
    }
    ModuleTrace(9, 0, TRACE_LIBVERBOSE, "There are %ld bytes of variable data", long(wanted));
    blob->size = int32_t(bytes.size());
    blob->data = MemAllocateFromPool(blob->size, pool());
    memcpy(blob->data, bytes.data(), bytes.size());
    return true;
}

/* newRecord - a DB_RECORD of the table's kind that takes over the BLOB */
DbRecordO* newRecord(const IndxTableO* table, ObjDataT* blob) {
    DbRecordO* record = nullptr;
    if (!ObjCreate(&record, DbRecordO, DB_RECORD_MAGIC, DB_RECORD_FORMAT, pool()))
        return nullptr;
    record->kind = table->recordKind;
    record->format = StrDuplicateIntoPool(table->format, pool());
    record->data = *blob;
    *blob = ObjDataT{0, nullptr};
    return record;
}

/* The key a cursor stands on: status 3 (on a key) with its key info. */
const IndxKeyInfoO* keyAtCursor(const IndxCursorO* cursor) {
    if (!isCursor(cursor) || cursor->status != INDX_STATUS_ON_KEY || cursor->keyInfo == nullptr ||
        !ObjCheckType(cursor->field, INDX_FIELD_MAGIC) || !isTable(cursor->field->table))
        return nullptr;
    return cursor->keyInfo;
}

/* A selection of the indexed fields with variable data (the keys a modify or delete needs). */
std::vector<int32_t> keySelection(const IndxTableO* table) {
    std::vector<int32_t> selection;
    for (IndxFieldO* field : fieldsOf(table))
        selection.push_back(table->variableKeys && field->indexed && hasVariableData(field) ? 1 : 0);
    return selection;
}

/* ---- adding ---- */

/* cutBack - give back bytes a failed append left at the end of the file */
void cutBack(const IndxTableO* table, int32_t descriptor, int64_t end) {
    DbCrashPoint();
    int rc;
    do
        rc = ftruncate(descriptor, off_t(end));
    while (rc != 0 && errno == EINTR);
    BlckRecordsCut(table->indexFile, rc == 0 ? end : -1);
}

/* createEmptySideFile - an empty side file in place of any old one: "x.new", fsync, rename,
 * then fsync of the directory, so that a crash never leaves a torn file */
bool createEmptySideFile(const char* path) {
    std::string target = path, fresh = target + ".new";
    int descriptor = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return false;
    bool ok = fsync(descriptor) == 0;
    ok = close(descriptor) == 0 && ok;
    if (ok)
        ok = rename(fresh.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(fresh.c_str());
        return false;
    }
    return DbSyncPath(target.substr(0, target.rfind('/')), true);
}

/* addInternal - append the record and insert its keys; the operation stays open */
int32_t addInternal(int32_t recordId, IndxTableO* table, ObjDataT* blob, bool sideFile) {
    if (!isTable(table) || blob == nullptr || blob->data == nullptr || recordId < 1 ||
        blob->size < std::max(table->fixedSize, DB_RECORD_HEADER_SIZE) ||
        table->idPlace < DB_RECORD_HEADER_SIZE || table->idPlace + 4 > blob->size) {
        ModuleTrace(10, 0, TRACE_ALWAYS, "Invalid argument to add record %ld", long(recordId));
        return fail(INDX_ERROR_ARGUMENT);
    }
    auto* bytes = static_cast<unsigned char*>(blob->data);
    DbPut32(bytes, uint32_t(blob->size));
    DbPut32(bytes + table->idPlace, uint32_t(recordId));

    int32_t descriptor = descriptorOf(table);
    int64_t end = fileEnd(table);
    if (end < 0 || end + blob->size > INT32_MAX) {
        ModuleTrace(11, errno, TRACE_ALWAYS, "Failed to seek to record");
        return fail(INDX_ERROR_SEEK);
    }
    int32_t damaged = IndxDamagedNodes();
    if (!keys(table, KeyOp::Insert, blob, int32_t(end))) {
        ModuleTrace(12, 0, TRACE_ALWAYS, "Failed to insert key");
        ModuleTrace(13, 0, TRACE_ALWAYS, "Failed to update indices");
        return keyFailure(damaged);
    }
    if (!DbWriteAt(descriptor, end, bytes, blob->size)) {
        ModuleTrace(14, errno, TRACE_ALWAYS, "Failed to write record");
        LogMessage(100093, DB_LOG_ERROR, nullptr, "Failed to write record in table '%s'", table->name);
        cutBack(table, descriptor, end);
        return fail(INDX_ERROR_WRITE);
    }
    BlckRecordsWritten(table->indexFile, end, blob->size);
    if (sideFile && table->keepsSideFiles) {
        char* path = nullptr;
        if (!IndxGetFilePath(&path, table, recordId)) {
            ModuleTrace(15, 0, TRACE_ALWAYS, "Failed to create file name");
            cutBack(table, descriptor, end);
            return fail(INDX_ERROR_WRITE);
        }
        bool made = createEmptySideFile(path);
        if (!made)
            ModuleTrace(16, errno, TRACE_ALWAYS, "Failed to create file");
        MemFree(&path);
        if (!made) {
            cutBack(table, descriptor, end);
            return fail(INDX_ERROR_WRITE);
        }
    }
    return 1;
}

/* addAndEnd - add under an id and end the operation either way */
int32_t addAndEnd(int32_t recordId, IndxTableO* table, DbRecordO* record) {
    if (addInternal(recordId, table, &record->data, true) && IndxUpdateTable(table))
        return 1;
    backout(table);
    /* The id stays used: store the description (nothing else is cached after the back-out). */
    IndxUpdateTable(table);
    return 0;
}

bool recordFits(const IndxTableO* table, const DbRecordO* record, const char* text) {
    if (!isTable(table) || !ObjCheckType(record, DB_RECORD_MAGIC)) {
        ModuleTrace(17, 0, TRACE_ALWAYS, "Invalid argument");
        return fail(INDX_ERROR_ARGUMENT);
    }
    if (record->kind != table->recordKind) {
        ModuleTrace(18, 0, TRACE_ALWAYS, text, static_cast<unsigned long>(record->kind),
                    static_cast<unsigned long>(table->recordKind));
        return fail(INDX_ERROR_MAGIC);
    }
    return true;
}

/* ---- side files ---- */

bool makeDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0)
        return true;
    struct stat st;
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string filesDirectory(const IndxTableO* table) {
    return std::string(table->database != nullptr && table->database->filesPath != nullptr
                           ? table->database->filesPath
                           : "") +
           "/" + table->name;
}

/* hexName - the value of a name of exactly width hex digits, -1 otherwise */
int32_t hexName(const char* name, size_t width) {
    if (strlen(name) != width)
        return -1;
    int32_t value = 0;
    for (size_t i = 0; i < width; i++) {
        char c = name[i];
        int32_t digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

struct FileScan {
    ListO* list;
    int32_t level;  /* 0 the table's directory, 1 AAAA, 2 BB */
    int32_t prefix; /* id bits gathered from the levels above */
};

/* IndxFindFiles - one entry of the side-file tree: descend two levels, collect at the third */
int32_t IndxFindFiles(const char* directory, const char* name, void* cookie) {
    auto* scan = static_cast<FileScan*>(cookie);
    int32_t value = -1;
    if (scan->level == 0) {
        value = hexName(name, 4);
        if (value < 0)
            value = hexName(name, 2);
    } else {
        value = hexName(name, 2);
    }
    if (value < 0)
        return 1;
    std::string path = std::string(directory) + "/" + name;
    if (scan->level < 2) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return 1;
        FileScan below{scan->list, scan->level + 1,
                       scan->level == 0 ? value * 65536 : scan->prefix + value * 256};
        DirScanDirect(path.c_str(), IndxFindFiles, &below);
        return 1;
    }
    int32_t id = scan->prefix + value;
    ObjIntegerO* item = ObjIntegerNew(id);
    ListAddLastItem(scan->list, item);
    ObjRelease(&item);
    return 1;
}

/* objectAtCursor - the object under the cursor, checked against the cursor's record id */
int32_t objectAtCursor(void** object, IndxCursorO* cursor, const int32_t* selection, bool partial) {
    if (object == nullptr)
        return fail(INDX_ERROR_ARGUMENT);
    DbRecordO* record = nullptr;
    int32_t ok = partial ? IndxGetPartialRecordAtCursor(&record, cursor, selection)
                         : IndxGetRecordAtCursor(&record, cursor);
    if (!ok)
        return 0;
    IndxTableO* table = cursor->field->table;
    int32_t storedId = DbGetInt32(static_cast<unsigned char*>(record->data.data) + table->idPlace);
    if (storedId != cursor->keyInfo->recordId) {
        ModuleTrace(26, 0, TRACE_ALWAYS,
                    "Table %s: Cursor Key id %ld does not match record at %ld with id %ld", table->name,
                    long(cursor->keyInfo->recordId), long(cursor->keyInfo->recordOffset), long(storedId));
        ProcCrash(0);
        ObjRelease(&record);
        return fail(INDX_ERROR_READ);
    }
    ok = DbConvertObjectFromDbFormat(object, record);
    ObjRelease(&record);
    return ok;
}

} // namespace

extern "C" {

/* ---- adding ---- */

int32_t IndxAddRecord(int32_t recordId, IndxTableO* table, ObjDataT* blob) {
    return DbGuard<int32_t>("IndxAddRecord", 0,
                            [&]() -> int32_t { return addInternal(recordId, table, blob, true); });
}

int32_t IndxAddRecordOnly(int32_t recordId, IndxTableO* table, ObjDataT* blob) {
    return DbGuard<int32_t>("IndxAddRecordOnly", 0,
                            [&]() -> int32_t { return addInternal(recordId, table, blob, false); });
}

int32_t IndxAddRecordToTable(int32_t* recordId, IndxTableO* table, DbRecordO* record) {
    return DbGuard<int32_t>("IndxAddRecordToTable", 0, [&]() -> int32_t {
        if (!recordFits(table, record, "Magic %lx does not match %lx"))
            return 0;
        if (table->highestId == INT32_MAX) {
            ModuleTrace(19, 0, TRACE_ALWAYS, "No record id left in table '%s'", table->name);
            return fail(INDX_ERROR_WRITE);
        }
        table->highestId++;
        table->modified = 1;
        ModuleTrace(20, 0, TRACE_LIBVERBOSE, "New record id is %ld", long(table->highestId));
        int32_t id = table->highestId;
        if (!addAndEnd(id, table, record))
            return 0;
        if (recordId != nullptr)
            *recordId = id;
        return 1;
    });
}

int32_t IndxSetRecordInTable(int32_t recordId, IndxTableO* table, DbRecordO* record) {
    return DbGuard<int32_t>("IndxSetRecordInTable", 0, [&]() -> int32_t {
        if (!recordFits(table, record, "Magic %lx for record to set does not match %lx"))
            return 0;
        if (recordId > table->highestId) {
            table->highestId = recordId;
            table->modified = 1;
        }
        return addAndEnd(recordId, table, record);
    });
}

int32_t IndxAddObjectToTable(int32_t* recordId, IndxTableO* table, void* object) {
    return DbGuard<int32_t>("IndxAddObjectToTable", 0, [&]() -> int32_t {
        if (!isTable(table))
            return fail(INDX_ERROR_ARGUMENT);
        uint32_t magic = 0;
        if (!ObjGetMagic(object, &magic) || magic != table->recordKind) {
            ModuleTrace(21, 0, TRACE_ALWAYS, "Incorrect object type (%s)",
                        object != nullptr ? ObjNameFromObject(object) : "(null)");
            ModuleTrace(22, 0, TRACE_ALWAYS, "Table holds type (%s)", ObjNameFromMagic(table->recordKind));
            ProcCrash(0);
            return fail(INDX_ERROR_MAGIC);
        }
        DbRecordO* record = nullptr;
        if (!DbConvertObjectToDbFormat(&record, object)) {
            ModuleTrace(23, 0, TRACE_ALWAYS, "Failed to convert object to db format");
            return fail(INDX_ERROR_ARGUMENT);
        }
        int32_t ok = IndxAddRecordToTable(recordId, table, record);
        ObjRelease(&record);
        return ok;
    });
}

int32_t IndxNextId(IndxTableO* table) {
    return DbGuard<int32_t>("IndxNextId", 0,
                            [&]() -> int32_t { return isTable(table) ? table->highestId + 1 : 0; });
}

/* ---- reading ---- */

int32_t IndxRetriveRecord(ObjDataT* blob, IndxTableO* table, int32_t offset) {
    return DbGuard<int32_t>("IndxRetriveRecord", 0, [&]() -> int32_t {
        if (blob == nullptr || !isTable(table))
            return fail(INDX_ERROR_ARGUMENT);
        return readWhole(blob, table, offset) ? 1 : 0;
    });
}

int32_t IndxGetRecord(DbRecordO** record, IndxTableO* table, int32_t offset) {
    return DbGuard<int32_t>("IndxGetRecord", 0, [&]() -> int32_t {
        if (record == nullptr || !isTable(table))
            return fail(INDX_ERROR_ARGUMENT);
        Blob blob;
        if (!readWhole(&blob.d, table, offset))
            return 0;
        *record = newRecord(table, &blob.d);
        return *record != nullptr;
    });
}

int32_t IndxGetPartialRecord(DbRecordO** record, IndxTableO* table, int32_t offset,
                             const int32_t* selection) {
    return DbGuard<int32_t>("IndxGetPartialRecord", 0, [&]() -> int32_t {
        if (record == nullptr || !isTable(table))
            return fail(INDX_ERROR_ARGUMENT);
        Blob blob;
        if (!readPartial(&blob.d, table, offset, selection))
            return 0;
        *record = newRecord(table, &blob.d);
        return *record != nullptr;
    });
}

int32_t IndxGetRecordAtCursor(DbRecordO** record, IndxCursorO* cursor) {
    return DbGuard<int32_t>("IndxGetRecordAtCursor", 0, [&]() -> int32_t {
        const IndxKeyInfoO* key = keyAtCursor(cursor);
        if (record == nullptr || key == nullptr) {
            ModuleTrace(24, 0, TRACE_ALWAYS, "Cursor does not stand on a key");
            return fail(INDX_ERROR_ARGUMENT);
        }
        return IndxGetRecord(record, cursor->field->table, key->recordOffset);
    });
}

int32_t IndxGetPartialRecordAtCursor(DbRecordO** record, IndxCursorO* cursor, const int32_t* selection) {
    return DbGuard<int32_t>("IndxGetPartialRecordAtCursor", 0, [&]() -> int32_t {
        const IndxKeyInfoO* key = keyAtCursor(cursor);
        if (record == nullptr || key == nullptr) {
            ModuleTrace(25, 0, TRACE_ALWAYS, "Cursor does not stand on a key");
            return fail(INDX_ERROR_ARGUMENT);
        }
        return IndxGetPartialRecord(record, cursor->field->table, key->recordOffset, selection);
    });
}

int32_t IndxGetObjectAtCursor(void** object, IndxCursorO* cursor) {
    return DbGuard<int32_t>("IndxGetObjectAtCursor", 0,
                            [&]() -> int32_t { return objectAtCursor(object, cursor, nullptr, false); });
}

int32_t IndxGetPartialObjectAtCursor(void** object, IndxCursorO* cursor, const int32_t* selection) {
    return DbGuard<int32_t>("IndxGetPartialObjectAtCursor", 0,
                            [&]() -> int32_t { return objectAtCursor(object, cursor, selection, true); });
}

int32_t IndxGetSelected(int32_t** selection, IndxTableO* table, ListO* fieldNames) {
    return DbGuard<int32_t>("IndxGetSelected", 0, [&]() -> int32_t {
        if (selection == nullptr || !isTable(table) || !ObjCheckType(fieldNames, LIST_MAGIC) ||
            fieldNames->count < 1) {
            ModuleTrace(27, 0, TRACE_ALWAYS, "Invalid argument");
            return fail(INDX_ERROR_ARGUMENT);
        }
        std::vector<IndxFieldO*> fields = fieldsOf(table);
        auto* words = static_cast<int32_t*>(MemAllocateFromPool(
            int64_t(std::max<size_t>(fields.size(), 1)) * int64_t(sizeof(int32_t)), pool()));
        for (ListNodeO* node = fieldNames->first; node != nullptr; node = node->next) {
            const char* name = ObjGetString(node->item);
            int32_t number = 0;
            if (name == nullptr || !IndxGetFieldNumber(&number, table, name) || number < 1 ||
                size_t(number) > fields.size()) {
                ModuleTrace(28, 0, TRACE_ALWAYS, "No field '%s' in table '%s'",
                            name != nullptr ? name : "(null)", table->name);
                MemFree(&words);
                return fail(INDX_ERROR_NO_FIELD);
            }
            words[number - 1] = 1;
        }
        *selection = words;
        return 1;
    });
}

int32_t IndxGetSelectedByName(int32_t** selection, IndxDatabaseO* database, const char* tableName,
                              ListO* fieldNames) {
    return DbGuard<int32_t>("IndxGetSelectedByName", 0, [&]() -> int32_t {
        if (!ObjCheckType(database, INDX_DATABASE_MAGIC) || tableName == nullptr ||
            database->tables == nullptr)
            return fail(INDX_ERROR_ARGUMENT);
        for (ListNodeO* node = database->tables->first; node != nullptr; node = node->next) {
            auto* table = static_cast<IndxTableO*>(node->item);
            if (isTable(table) && table->name != nullptr && StrCompareNoCase(table->name, tableName) == 0)
                return IndxGetSelected(selection, table, fieldNames);
        }
        ModuleTrace(29, 0, TRACE_ALWAYS, "No table '%s'", tableName);
        return fail(INDX_ERROR_ARGUMENT);
    });
}

/* ---- changing ---- */

int32_t IndxModifyRecordInTable(IndxTableO* table, int32_t offset, DbRecordO* record) {
    return DbGuard<int32_t>("IndxModifyRecordInTable", 0, [&]() -> int32_t {
        if (!recordFits(table, record, "Magic %lx for record to set does not match %lx"))
            return 0;
        ObjDataT* fresh = &record->data;
        if (fresh->data == nullptr || fresh->size < std::max(table->fixedSize, DB_RECORD_HEADER_SIZE) ||
            table->idPlace < DB_RECORD_HEADER_SIZE || table->idPlace + 4 > fresh->size) {
            ModuleTrace(30, 0, TRACE_ALWAYS, "Invalid argument");
            return fail(INDX_ERROR_ARGUMENT);
        }
        std::vector<int32_t> selection = keySelection(table);
        Blob old;
        if (!readPartial(&old.d, table, offset, selection.data()))
            return 0;
        auto* bytes = static_cast<unsigned char*>(fresh->data);
        int32_t oldLength = DbGetInt32(old.d.data);
        int32_t oldId = DbGetInt32(static_cast<unsigned char*>(old.d.data) + table->idPlace);
        int32_t newId = DbGetInt32(bytes + table->idPlace);
        if (newId != 0 && newId != oldId) {
            ModuleTrace(31, 0, TRACE_ALWAYS, "Old Id %ld does not match new Id %ld", long(oldId),
                        long(newId));
            return fail(INDX_ERROR_ID_CHANGED);
        }
        DbPut32(bytes, uint32_t(fresh->size));
        DbPut32(bytes + table->idPlace, uint32_t(oldId));

        int32_t descriptor = descriptorOf(table);
        int64_t end = fileEnd(table);
        bool append = fresh->size > oldLength && table->highestId != 1;
        int64_t at = append ? end : offset;
        if (end < 0 || at + fresh->size > INT32_MAX) {
            ModuleTrace(32, errno, TRACE_ALWAYS,
                        append ? "Error failed to seek to end of file"
                               : "Error failed to seek to write position");
            return fail(INDX_ERROR_SEEK);
        }
        int32_t damaged = IndxDamagedNodes();
        for (IndxFieldO* field : fieldsOf(table)) {
            if (!field->indexed)
                continue;
            Cursor cursor;
            if (!IndxGetCursor(&cursor.p, field) || !IndxDeleteKey(cursor.p, &old.d)) {
                ModuleTrace(33, 0, TRACE_ALWAYS, "Error failed to delete old key");
                backout(table);
                return keyFailure(damaged);
            }
            if (!IndxInsertKey(cursor.p, int32_t(at), fresh)) {
                ModuleTrace(34, 0, TRACE_ALWAYS, "Error failed to insert new key");
                backout(table);
                return keyFailure(damaged);
            }
        }
        /* Bytes overwritten in place are journaled first, so a crash puts the old record back. */
        if (!append && !BlckJournalRecords(table->indexFile, at, fresh->size)) {
            ModuleTrace(46, errno, TRACE_ALWAYS, "Failed to journal the record at %ld", long(at));
            backout(table);
            return fail(INDX_ERROR_WRITE);
        }
        if (!DbWriteAt(descriptor, at, bytes, fresh->size)) {
            ModuleTrace(35, errno, TRACE_ALWAYS, "Error writing out modified record");
            LogMessage(100099, DB_LOG_ERROR, nullptr, "Failed to write modified record in table '%s'",
                       table->name);
            if (append)
                cutBack(table, descriptor, end);
            backout(table);
            return fail(INDX_ERROR_WRITE);
        }
        BlckRecordsWritten(table->indexFile, at, fresh->size);
        if (!IndxUpdateTable(table))
            return fail(INDX_ERROR_WRITE);
        return 1;
    });
}

int32_t IndxModifyObjectAtCursor(IndxCursorO* cursor, void* object) {
    return DbGuard<int32_t>("IndxModifyObjectAtCursor", 0, [&]() -> int32_t {
        const IndxKeyInfoO* key = keyAtCursor(cursor);
        if (key == nullptr) {
            ModuleTrace(36, 0, TRACE_ALWAYS, "Cursor does not stand on a key");
            return fail(INDX_ERROR_ARGUMENT);
        }
        DbRecordO* record = nullptr;
        if (!DbConvertObjectToDbFormat(&record, object)) {
            ModuleTrace(37, 0, TRACE_ALWAYS, "Failed to convert object to db format");
            return fail(INDX_ERROR_ARGUMENT);
        }
        int32_t ok = IndxModifyRecordInTable(cursor->field->table, key->recordOffset, record);
        ObjRelease(&record);
        return ok;
    });
}

int32_t IndxDeleteRecord(IndxCursorO* cursor) {
    return DbGuard<int32_t>("IndxDeleteRecord", 0, [&]() -> int32_t {
        if (!isCursor(cursor) || cursor->keyInfo == nullptr ||
            (cursor->status != INDX_STATUS_ON_KEY && cursor->status != INDX_STATUS_UNTRUSTED) ||
            !ObjCheckType(cursor->field, INDX_FIELD_MAGIC) || !isTable(cursor->field->table)) {
            ModuleTrace(38, 0, TRACE_ALWAYS, "NULL cursor - no record to delete");
            return fail(INDX_ERROR_ARGUMENT);
        }
        IndxTableO* table = cursor->field->table;
        int32_t recordId = cursor->keyInfo->recordId;
        int32_t offset = cursor->keyInfo->recordOffset;
        /* The record under an untrusted cursor may have moved since: the Id index knows where. */
        if (cursor->status == INDX_STATUS_UNTRUSTED) {
            Cursor byId;
            if (!IndxGetFieldCursor(&byId.p, table, "Id") ||
                IndxFindKey(byId.p, recordId, nullptr) != INDX_RESULT_FOUND || byId.p->keyInfo == nullptr) {
                ModuleTrace(45, 0, TRACE_ALWAYS, "Lost record");
                return fail(INDX_ERROR_READ);
            }
            offset = byId.p->keyInfo->recordOffset;
        }
        std::vector<int32_t> selection = keySelection(table);
        Blob old;
        if (!readPartial(&old.d, table, offset, selection.data()) ||
            DbGetInt32(static_cast<unsigned char*>(old.d.data) + table->idPlace) != recordId) {
            ModuleTrace(39, 0, TRACE_ALWAYS, "Lost record");
            return fail(INDX_ERROR_READ);
        }
        int32_t damaged = IndxDamagedNodes();
        if (!keys(table, KeyOp::Delete, &old.d, 0)) {
            ModuleTrace(40, 0, TRACE_ALWAYS, "Failed to delete key");
            ModuleTrace(41, 0, TRACE_ALWAYS, "Could not delete keys for record");
            backout(table);
            return keyFailure(damaged);
        }
        return IndxUpdateTable(table);
    });
}

/* ---- side files ---- */

int32_t IndxGetFilePath(char** path, IndxTableO* table, int32_t recordId) {
    return DbGuard<int32_t>("IndxGetFilePath", 0, [&]() -> int32_t {
        if (path == nullptr || !isTable(table) || recordId < 1) {
            ModuleTrace(42, 0, TRACE_ALWAYS, "Invalid argument (id is %ld)", long(recordId));
            return 0;
        }
        std::string directory = filesDirectory(table);
        std::string leaf = IndxSideFileName(table, recordId);
        /* Files/T, then AAAA, then BB: each one level of the name below the table's directory. */
        for (size_t at = directory.size(); at != std::string::npos; at = leaf.find('/', at + 1)) {
            directory = leaf.substr(0, at);
            if (!makeDirectory(directory)) {
                ModuleTrace(43, errno, TRACE_ALWAYS, "Failed to create directory '%s'", directory.c_str());
                return 0;
            }
        }
        *path = StrDuplicateIntoPool(leaf.c_str(), pool());
        return *path != nullptr;
    });
}

int32_t IndxGetFileList(ListO** list, IndxTableO* table) {
    return DbGuard<int32_t>("IndxGetFileList", 0, [&]() -> int32_t {
        if (list == nullptr)
            return 0;
        *list = nullptr;
        if (!isTable(table)) {
            ModuleTrace(44, 0, TRACE_ALWAYS, "Not a valid table");
            return 0;
        }
        *list = ListNewFromPool(OBJ_INTEGER_MAGIC, pool());
        FileScan scan{*list, 0, 0};
        std::string directory = filesDirectory(table);
        DirScanDirect(directory.c_str(), IndxFindFiles, &scan);
        return 0;
    });
}

} // extern "C"

std::string IndxSideFileName(const IndxTableO* table, int32_t recordId) {
    char tail[32];
    auto id = uint32_t(recordId);
    snprintf(tail, sizeof tail, "/%04lx/%02lx/%02lx", static_cast<unsigned long>(id >> 16),
             static_cast<unsigned long>((id >> 8) & 0xff), static_cast<unsigned long>(id & 0xff));
    return filesDirectory(table) + tail;
}

bool DbSyncPath(const std::string& path, bool directory) {
    return DbGuard<bool>("DbSyncPath", false, [&]() -> bool {
        int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
        if (descriptor < 0)
            return false;
        bool ok = fsync(descriptor) == 0;
        close(descriptor);
        return ok;
    });
}
