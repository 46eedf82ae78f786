/*
 * NAME
 *      dbfiles_fuzz - fuzz target of the database opened on damaged table files
 *
 * DESCRIPTION
 *      A table of media-like records ("Barcode;index;unique;case sensitive,Status,
 *      Mid;index,Id;index,Extension") is built once per process in four versions: empty, a
 *      few records, enough records for a tree of more than one level, and one with records
 *      deleted. The input picks a version and damages its two files, the block file of the
 *      indexes and the records file; they are written as the table's files and the table is
 *      opened, every index is walked both ways, records are fetched by id and by key, one is
 *      added and one deleted, and the table is closed and opened again. Input layout:
 *
 *      OFFSET  SIZE  DESCRIPTION
 *      0       1     the version (low two bits)
 *      1       ...   edits, each:
 *                    1 byte   bit 0: 0 the block file, 1 the records file;
 *                             bit 1: 1 cut the file at the offset instead of writing
 *                    4 bytes  offset (little-endian), taken modulo the file's length + 1
 *                    1 byte   n, the count of bytes that follow and overwrite the file
 *                             from the offset (the file grows when they pass its end)
 *
 *      The journal is written unflushed (no fdatasync), so a run costs CPU, not disk waits.
 *
 *      Whatever the bytes, no call may crash, read or write outside its buffers, or throw;
 *      a table that cannot be opened is refused, and an operation on a damaged node fails.
 */
#include <stdint.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "database/cursor.h"
#include "database/indexwrappers.h"
#include "database/indx.h"
#include "database/records.h"
#include "dbint.h"
#include "fuzzsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kMediaMagic = 0xcffe0101u;
constexpr char kMediaFormat[] = "s;i;i;i;s;";
constexpr char kMediaFields[] = "Barcode;index;unique;case sensitive,Status,Mid;index,Id;index,Extension";
constexpr const char* kTable = "Media";
constexpr const char* kIndexes[] = {"Id", "Barcode", "Mid"};

struct MediaO {
    char* barcode;   /* s */
    int32_t status;  /* i */
    int32_t mid;     /* i */
    int32_t id;      /* i */
    char* extension; /* s */
};

struct Version {
    Bytes blocks;
    Bytes records;
};

IndxDatabaseO* gDatabase = nullptr;
std::string gBlockPath, gRecordsPath;
std::vector<Version> gVersions;

MediaO* media(const std::string& barcode, int32_t status, int32_t mid, const char* extension) {
    MediaO* m = nullptr;
    FuzzCheck(ObjCreateInternal(reinterpret_cast<void**>(&m), int32_t(sizeof(MediaO)), kMediaMagic,
                                kMediaFormat, nullptr, MemGetDefaultPoolId()) == 1);
    m->barcode = StrDuplicateIntoPool(barcode.c_str(), MemGetDefaultPoolId());
    m->status = status;
    m->mid = mid;
    m->extension = extension != nullptr ? StrDuplicateIntoPool(extension, MemGetDefaultPoolId()) : nullptr;
    return m;
}

int32_t openTable(IndxTableO** table) {
    return IndxOpenTableInternal(table, gDatabase, kTable, kTable, kMediaMagic, kMediaFormat, kMediaFields, 0,
                                 INDX_VERSION_ANY);
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void removeFiles() {
    unlink(gBlockPath.c_str());
    unlink(gRecordsPath.c_str());
}

/* build - one version of the table, made through the library itself */
Version build(int32_t records, int32_t deleteEvery) {
    removeFiles();
    IndxTableO* table = nullptr;
    FuzzCheck(openTable(&table) == 1);
    for (int32_t i = 0; i < records; i++) {
        // Long barcodes fill the heap of the Barcode nodes, so that trees grow levels soon.
        std::string barcode = "BARCODE-" + std::to_string(100000 + i * 7919 % 100000) + std::string(40, 'x');
        MediaO* m = media(barcode, i % 3, i % 7, i % 5 == 0 ? "extension" : nullptr);
        int32_t id = 0;
        FuzzCheck(IndxAddObjectToTable(&id, table, m) == 1);
        ObjRelease(&m);
    }
    for (int32_t id = 1; deleteEvery > 0 && id <= records; id += deleteEvery)
        FuzzCheck(IndxDeleteObjectFromTable(table, "Id", id, nullptr) == 1);
    FuzzCheck(IndxCloseTable(&table) == 1);
    Version v{readFile(gBlockPath), readFile(gRecordsPath)};
    FuzzCheck(!v.blocks.empty());
    return v;
}

void ready() {
    if (gDatabase != nullptr)
        return;
    FuzzStart();
    // Journals are written and rolled back as always, but not flushed: a flush per operation
    // would spend the run on the disk and find nothing the bytes do not.
    BlckSetJournalMode(1);
    FuzzCheck(IndxOpenDatabase(&gDatabase, "FuzzDatabase", nullptr) == 1);
    gBlockPath = std::string(gDatabase->indexesPath) + "/" + kTable;
    gRecordsPath = std::string(gDatabase->recordsPath) + "/" + kTable;
    gVersions = {build(0, 0), build(4, 0), build(400, 0), build(60, 3)};
    removeFiles();
}

void applyEdits(FuzzReader& in, Version& v) {
    while (in.size >= 6) {
        uint8_t what = in.byte();
        Bytes& file = (what & 1) ? v.records : v.blocks;
        size_t at = in.word() % (file.size() + 1);
        std::string bytes = in.take(in.byte());
        if (what & 2) {
            file.resize(at);
            continue;
        }
        if (file.size() < at + bytes.size())
            file.resize(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), file.begin() + long(at));
    }
}

int32_t countRecord(void*, void* count, int32_t) {
    ++*static_cast<int32_t*>(count);
    return 1;
}

/* exercise - everything a reader of the table does, on whatever the files hold */
void exercise(IndxTableO* table) {
    for (const char* field : kIndexes) {
        int32_t count = 0;
        IndxWalkTableWithRecordId(table, field, countRecord, &count);
        IndxCursorO* cursor = nullptr;
        if (IndxGetFieldCursor(&cursor, table, field) == 1) {
            int32_t steps = 0;
            for (int32_t ok = IndxFirstKey(cursor); ok == 1 && steps < 2000;
                 ok = IndxNextKey(cursor), steps++) {
                int32_t id = 0;
                IndxCursorGetId(&id, cursor);
            }
            for (int32_t ok = IndxLastKey(cursor); ok == 1 && steps < 4000;
                 ok = IndxPreviousKey(cursor), steps++) {
            }
            IndxReleaseCursor(&cursor);
        }
    }
    for (int32_t id : {1, 2, 3, 50, 399}) {
        void* object = nullptr;
        IndxGetObjectFromTable(&object, table, "Id", id, nullptr);
        ObjRelease(&object);
    }
    ObjStringO* key =
        ObjStringNew(("BARCODE-" + std::to_string(100000 + 7919) + std::string(40, 'x')).c_str());
    void* found = nullptr;
    IndxGetObjectFromTable(&found, table, "Barcode", 0, key);
    ObjRelease(&found);
    ObjRelease(&key);
    MediaO* added = media("ADDED-BY-THE-FUZZER", 1, 2, "x");
    int32_t id = 0;
    IndxAddObjectToTable(&id, table, added);
    ObjRelease(&added);
    IndxDeleteObjectFromTable(table, "Id", 2, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ready();
    if (size == 0 || size > (1u << 16))
        return 0;
    FuzzReader in{data, size};
    Version v = gVersions[in.byte() & 3];
    applyEdits(in, v);
    FuzzCheck(FuzzWrite(gBlockPath, v.blocks.data(), v.blocks.size()));
    FuzzCheck(FuzzWrite(gRecordsPath, v.records.data(), v.records.size()));
    IndxTableO* table = nullptr;
    if (openTable(&table) == 1) {
        exercise(table);
        IndxCloseTable(&table);
        // Whatever the damage did, what the library left behind opens or is refused again.
        if (openTable(&table) == 1) {
            exercise(table);
            IndxCloseTable(&table);
        }
    }
    if (table != nullptr)
        IndxReleaseTable(&table);
    removeFiles();
    return 0;
}
