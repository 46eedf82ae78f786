/*
 * dbfixture - the fixture of the record, walk and compaction tests: a fresh home with its
 * database directory, and a media-like table ("Barcode;index;unique;case sensitive,Status,
 * Mid;index,Id;index,Extension") with small helpers to add, fetch and look at its files.
 */
#ifndef HV_DATABASE_TESTS_DBFIXTURE_H
#define HV_DATABASE_TESTS_DBFIXTURE_H

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "btreecheck.h"
#include "coretest.h"
#include "database/cursor.h"
#include "database/dbrecord.h"
#include "database/indexwrappers.h"
#include "database/indx.h"
#include "database/records.h"
#include "hvtest.h"
#include "journalmode.h"

namespace dbtest {

constexpr uint32_t kMediaMagic = 0xcffe0101u;
constexpr char kMediaFormat[] = "s;i;i;i;s;";
constexpr char kMediaFields[] = "Barcode;index;unique;case sensitive,Status,Mid;index,Id;index,Extension";
constexpr int32_t kIdPlace = 32; /* 16 + Barcode 8 + Status 4 + Mid 4 */

struct MediaO {
    char* barcode;   /* s */
    int32_t status;  /* i */
    int32_t mid;     /* i */
    int32_t id;      /* i: the record id */
    char* extension; /* s */
};

inline char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

inline MediaO* Media(const char* barcode, int32_t status, int32_t mid, const char* extension = nullptr,
                     int32_t id = 0) {
    MediaO* m = nullptr;
    EXPECT_EQ(ObjCreateInternal(reinterpret_cast<void**>(&m), int32_t(sizeof(MediaO)), kMediaMagic,
                                kMediaFormat, nullptr, MemGetDefaultPoolId()),
              1);
    m->barcode = dup(barcode);
    m->status = status;
    m->mid = mid;
    m->id = id;
    m->extension = dup(extension);
    return m;
}

/* A LIST of OBJ_STRING, as table and field lists are given. */
inline ListO* Names(std::initializer_list<const char*> list) {
    ListO* out = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const char* name : list) {
        ObjStringO* s = ObjStringNew(name);
        ListAddLastItem(out, s);
        ObjRelease(&s);
    }
    return out;
}

inline int64_t FileBytes(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

class DbTest : public hvtest::CoreTest {
protected:
    DbTest() { checkBlocks_ = false; } // templates and the kind registry are kept for the process

    void SetUp() override {
        CoreTest::SetUp();
        ASSERT_TRUE(open());
    }

    void TearDown() override {
        close();
        CoreTest::TearDown();
    }

    bool open(bool sideFiles = false, const char* tableName = "Media") {
        if (!IndxOpenDatabase(&db_, "TestDatabase", nullptr))
            return false;
        return IndxOpenTableInternal(&table_, db_, tableName, tableName, kMediaMagic, kMediaFormat,
                                     kMediaFields, sideFiles ? 1 : 0, INDX_VERSION_ANY) == 1;
    }

    void close() {
        if (table_ != nullptr)
            IndxReleaseTable(&table_);
        if (db_ != nullptr)
            IndxCloseDatabase(&db_);
    }

    void reopen(bool sideFiles = false) {
        close();
        ASSERT_TRUE(open(sideFiles));
    }

    int32_t add(const char* barcode, int32_t status = 0, int32_t mid = 0, const char* extension = nullptr) {
        MediaO* m = Media(barcode, status, mid, extension);
        int32_t id = 0;
        EXPECT_EQ(IndxAddObjectToTable(&id, table_, m), 1) << barcode;
        ObjRelease(&m);
        return id;
    }

    /* The object of a record id, or null. */
    MediaO* byId(int32_t id) {
        void* object = nullptr;
        IndxGetObjectFromTable(&object, table_, "Id", id, nullptr);
        return static_cast<MediaO*>(object);
    }

    MediaO* byBarcode(const char* barcode) {
        ObjStringO* value = ObjStringNew(barcode);
        void* object = nullptr;
        IndxGetObjectFromTable(&object, table_, "Barcode", 0, value);
        ObjRelease(&value);
        return static_cast<MediaO*>(object);
    }

    /* The records file offset of a record id, -1 when the Id index has no such key. */
    int32_t offsetOf(int32_t id) {
        IndxCursorO* cursor = nullptr;
        EXPECT_EQ(IndxGetFieldCursor(&cursor, table_, "Id"), 1);
        int32_t offset = -1;
        if (IndxFindKey(cursor, id, nullptr) == INDX_RESULT_FOUND && cursor->keyInfo != nullptr)
            offset = cursor->keyInfo->recordOffset;
        IndxReleaseCursor(&cursor);
        return offset;
    }

    /* Record ids in the key order of a field, forwards or backwards. */
    std::vector<int32_t> order(const char* field, bool backwards = false) {
        std::vector<int32_t> ids;
        IndxCursorO* cursor = nullptr;
        EXPECT_EQ(IndxGetFieldCursor(&cursor, table_, field), 1);
        if (cursor == nullptr)
            return ids;
        int32_t result = backwards ? IndxLastKey(cursor) : IndxFirstKey(cursor);
        while (result == INDX_RESULT_FOUND) {
            ids.push_back(cursor->keyInfo->recordId);
            result = backwards ? IndxPreviousKey(cursor) : IndxNextKey(cursor);
        }
        IndxReleaseCursor(&cursor);
        return ids;
    }

    /* The B-tree checker over a field's tree: true when it passes with keys leaf keys. */
    bool treeHolds(const char* field, int64_t keys) {
        IndxFieldO* f = nullptr;
        if (!IndxGetField(&f, table_, field))
            return false;
        std::string error;
        int64_t found = -1;
        bool ok = dbtest::BtreeCheck(f, &error, &found);
        ObjRelease(&f);
        EXPECT_TRUE(ok) << field << ": " << error;
        EXPECT_EQ(found, keys) << field;
        return ok && found == keys;
    }

    std::string dir(const char* leaf) const { return home_.path() + "/db/TestDatabase/" + leaf; }
    std::string recordsFile(const char* table = "Media") const { return dir("Records") + "/" + table; }

    hvtest::TempHome home_;
    IndxDatabaseO* db_ = nullptr;
    IndxTableO* table_ = nullptr;
};

} // namespace dbtest

#endif
