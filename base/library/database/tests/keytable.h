/*
 * keytable - the fixture of the block, index and cursor tests: a fresh home with one
 * database, a table whose indexes are fed record BLOBs built here (no records file is
 * written: the keys point at made-up offsets), and the B-tree checker.
 *
 * A row is (id, Num, Big, Name, Uid); addKeys inserts its key into every indexed field and
 * ends the operation as the record layer does: IndxUpdateTable when every insert worked,
 * BlckBackoutAll on the first failure.
 */
#ifndef HV_DATABASE_TESTS_KEYTABLE_H
#define HV_DATABASE_TESTS_KEYTABLE_H

#include <gtest/gtest.h>
#include <string.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "../dbint.h"
#include "btreecheck.h"
#include "core/list.h"
#include "core/objbase.h"
#include "coretest.h"
#include "database/blck.h"
#include "database/btree.h"
#include "database/cursor.h"
#include "database/indx.h"
#include "hvtest.h"

namespace dbtest {

constexpr uint32_t kKeyKind = 0xcffe0201u;
constexpr char kKeyFormat[] = "i;i;I;s;u;";

struct Row {
    int32_t id = 0;
    int32_t num = 0;
    int64_t big = 0;
    std::optional<std::string> name; /* null when absent */
    std::array<unsigned char, 32> uid{};
};

inline Row MakeRow(int32_t id, int32_t num = 0, std::optional<std::string> name = std::string("x"),
                   int64_t big = 0) {
    Row r;
    r.id = id;
    r.num = num;
    r.big = big;
    r.name = std::move(name);
    for (int i = 0; i < 32; i++)
        r.uid[size_t(i)] = (unsigned char)((id * 131 + i * 7) & 0xff);
    return r;
}

class KeyTable : public hvtest::CoreTest {
protected:
    KeyTable() { checkBlocks_ = false; } /* templates stay registered for the process */

    void TearDown() override {
        close();
        CoreTest::TearDown();
    }

    bool open(const char* fieldNames, const char* tableName = "Keys") {
        names_ = fieldNames;
        if (db_ == nullptr && !IndxOpenDatabase(&db_, "KeyDatabase", nullptr))
            return false;
        return IndxOpenTableInternal(&table_, db_, tableName, tableName, kKeyKind, kKeyFormat, fieldNames, 0,
                                     INDX_VERSION_ANY) == 1;
    }

    void close() {
        if (table_ != nullptr)
            IndxReleaseTable(&table_);
        if (db_ != nullptr)
            IndxCloseDatabase(&db_);
    }

    void reopen() {
        close();
        ASSERT_TRUE(open(names_.c_str()));
    }

    /* A field of the table; the table keeps the reference. */
    IndxFieldO* field(const char* name) {
        IndxFieldO* f = nullptr;
        EXPECT_EQ(IndxGetField(&f, table_, name), 1) << name;
        IndxFieldO* borrowed = f;
        if (f != nullptr)
            ObjRelease(&f);
        return borrowed;
    }

    std::vector<unsigned char> blob(const Row& row) {
        std::vector<unsigned char> b(size_t(table_->fixedSize), 0);
        for (ListNodeO* n = table_->fields->first; n != nullptr; n = n->next) {
            auto* f = static_cast<IndxFieldO*>(n->item);
            unsigned char* at = b.data() + f->place;
            switch (f->tableType) {
            case INDX_TYPE_ID:
                DbPut32(at, uint32_t(row.id));
                break;
            case INDX_TYPE_INTEGER:
                DbPut32(at, uint32_t(row.num));
                break;
            case INDX_TYPE_INT64:
                DbPut64(at, uint64_t(row.big));
                break;
            case INDX_TYPE_STRING:
            case INDX_TYPE_STRING_NC:
                if (row.name) {
                    DbPut32(at, uint32_t(row.name->size() + 1));
                    DbPut32(at + 4, uint32_t(b.size()));
                    b.insert(b.end(), row.name->begin(), row.name->end());
                    b.push_back(0);
                }
                break;
            case INDX_TYPE_UNIQUE:
                memcpy(at, row.uid.data(), 32);
                break;
            default:
                break;
            }
        }
        return b;
    }

    /* One key operation on every indexed field; result of the cursor on failure in failed. */
    bool eachIndex(const Row& row, bool insert, int32_t offset, std::string* failed = nullptr,
                   int32_t* result = nullptr) {
        std::vector<unsigned char> bytes = blob(row);
        ObjDataT data{int32_t(bytes.size()), bytes.data()};
        for (ListNodeO* n = table_->fields->first; n != nullptr; n = n->next) {
            auto* f = static_cast<IndxFieldO*>(n->item);
            if (!f->indexed)
                continue;
            IndxCursorO* c = nullptr;
            if (!IndxGetCursor(&c, f))
                return false;
            int32_t ok = insert ? IndxInsertKey(c, offset, &data) : IndxDeleteKey(c, &data);
            int32_t r = c->result;
            IndxReleaseCursor(&c);
            if (!ok) {
                if (failed != nullptr)
                    *failed = f->name;
                if (result != nullptr)
                    *result = r;
                BlckBackoutAll(table_->indexFile);
                return false;
            }
        }
        return IndxUpdateTable(table_) == 1;
    }

    bool addKeys(const Row& row, std::string* failed = nullptr, int32_t* result = nullptr) {
        return eachIndex(row, true, row.id * 100, failed, result);
    }
    bool removeKeys(const Row& row, std::string* failed = nullptr, int32_t* result = nullptr) {
        return eachIndex(row, false, 0, failed, result);
    }

    /* The checker on every indexed field; the error of the first that fails. */
    std::string checkAll(int64_t expectedKeys = -1) {
        for (ListNodeO* n = table_->fields->first; n != nullptr; n = n->next) {
            auto* f = static_cast<IndxFieldO*>(n->item);
            if (!f->indexed)
                continue;
            std::string error;
            int64_t keys = 0;
            if (!BtreeCheck(f, &error, &keys))
                return std::string(f->name) + ": " + error;
            if (expectedKeys >= 0 && keys != expectedKeys)
                return std::string(f->name) + ": " + std::to_string(keys) + " keys, expected " +
                       std::to_string(expectedKeys);
        }
        return "";
    }

    /* Record ids of a field's leaf keys in tree order. */
    std::vector<int32_t> ids(const char* name) {
        std::vector<int32_t> out;
        for (const CheckedKey& k : BtreeLeafKeys(field(name)))
            out.push_back(k.recordId);
        return out;
    }

    std::string indexFile(const char* table = "Keys") const {
        return home_.path() + "/db/KeyDatabase/Indexes/" + table;
    }

    hvtest::TempHome home_;
    IndxDatabaseO* db_ = nullptr;
    IndxTableO* table_ = nullptr;
    std::string names_;
};

} // namespace dbtest

#endif
