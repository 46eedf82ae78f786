/*
 * damage_test - damaged copies of a table: bytes of the stored description, of B-tree node
 * heads and entries, and random bytes anywhere in the index file. No copy may crash the
 * library (the sanitizers watch every access); each either opens and then answers every
 * call, or refuses to open with an error code.
 */
#include <random>
#include <stdexcept>

#include "dbfixture.h"
#include "dbint.h"
#include "layout.h"

namespace {

using dbtest::DbTest;
using dbtest::MediaO;

constexpr int kRecords = 1200;

class DamageTest : public DbTest {
protected:
    /* Uses the damaged table as a daemon would; every call must come back. */
    void exercise() {
        for (const char* field : {"Id", "Barcode", "Mid"}) {
            IndxCursorO* cursor = nullptr;
            if (!IndxGetFieldCursor(&cursor, table_, field))
                continue;
            /* A damaged sibling chain may run in a circle: the walk is bounded here. */
            int steps = 0;
            for (int32_t r = IndxFirstKey(cursor); r == INDX_RESULT_FOUND && steps < 4 * kRecords;
                 r = IndxNextKey(cursor), steps++) {
                if (steps % 97 == 0) {
                    void* object = nullptr;
                    if (IndxGetObjectAtCursor(&object, cursor) && object != nullptr)
                        ObjRelease(&object);
                }
            }
            IndxLastKey(cursor);
            IndxPreviousKey(cursor);
            IndxReleaseCursor(&cursor);
        }
        for (int32_t id : {1, 7, kRecords / 2, kRecords, kRecords + 5}) {
            MediaO* m = byId(id);
            if (m != nullptr)
                ObjRelease(&m);
        }
        MediaO* found = byBarcode("BC00042");
        if (found != nullptr)
            ObjRelease(&found);
        MediaO* m = dbtest::Media("BC-new", 3, 4, "new");
        if (!IndxAddObjectToTable(nullptr, table_, m)) {
            EXPECT_NE(IndxError(), 0);
        }
        ObjRelease(&m);
        m = dbtest::Media("BC00010", 3, 9, "a longer extension than before", 10);
        IndxModifyObject(table_, m);
        ObjRelease(&m);
        IndxDeleteObjectFromTable(table_, "Id", 20, nullptr);
    }

    /* One damaged copy: written over the table's files, opened and used. */
    void tryCopy(const std::string& index, const std::string& records, const std::string& what) {
        SCOPED_TRACE(what);
        hvtest::WriteFile(indexPath(), index);
        hvtest::WriteFile(recordsFile(), records);
        IndxSetError(0);
        if (!IndxOpenDatabase(&db_, "TestDatabase", nullptr)) {
            EXPECT_NE(IndxError(), 0);
            return;
        }
        if (IndxOpenTableInternal(&table_, db_, "Media", "Media", dbtest::kMediaMagic, dbtest::kMediaFormat,
                                  dbtest::kMediaFields, 0, INDX_VERSION_ANY) != 1) {
            EXPECT_NE(IndxError(), 0) << "a table that does not open says why";
        } else {
            exercise();
        }
        close();
    }

    std::string indexPath() const { return dir("Indexes") + "/Media"; }
};

TEST_F(DamageTest, NoDamagedCopyOfATableCrashesTheLibrary) {
    char barcode[32];
    for (int i = 1; i <= kRecords; i++) {
        snprintf(barcode, sizeof barcode, "BC%05d", i);
        add(barcode, i % 5, i % 17, "ext");
    }
    close();
    const std::string index = hvtest::ReadFile(indexPath()), records = hvtest::ReadFile(recordsFile());
    ASSERT_GT(index.size(), size_t(4 * BLCK_BLOCK_SIZE));
    const int32_t blocks = int32_t(index.size() / BLCK_BLOCK_SIZE) - 1;
    std::mt19937 random(4103);
    auto word = [](std::string& text, size_t at, uint32_t value) { DbPut32(&text[at], value); };
    /* Values that break sizes and places: zero, small, negative, huge. */
    const uint32_t nasty[] = {0,
                              1,
                              15,
                              16,
                              17,
                              0x7fffffff,
                              0x80000000,
                              0xffffffff,
                              uint32_t(dbtest::kBlockBytes),
                              uint32_t(dbtest::kNodeRoom),
                              uint32_t(dbtest::kLargestKey + 1)};

    /* The stored description: one or two words or bytes of its first few hundred bytes. */
    for (int copy = 0; copy < 80; copy++) {
        std::string damaged = index;
        size_t at = dbtest::kControlHead + random() % 700;
        if (copy % 2 == 0)
            word(damaged, at, nasty[random() % std::size(nasty)]);
        else
            damaged[at] = char(random());
        tryCopy(damaged, records, "description byte " + std::to_string(at));
    }
    /* Node heads and entries: counts, heap flags, leaf flags, links and cumulative sizes. */
    for (int copy = 0; copy < 80; copy++) {
        std::string damaged = index;
        int32_t block = int32_t(random() % uint32_t(blocks));
        size_t base = size_t(block + 1) * BLCK_BLOCK_SIZE;
        size_t at = copy % 3 == 0 ? base + 4 * (random() % 7)
                                  : base + dbtest::kNodeHead + dbtest::kEntryBytes * (random() % 64) +
                                        4 * (random() % 4);
        word(damaged, at, nasty[random() % std::size(nasty)]);
        tryCopy(damaged, records, "node " + std::to_string(block) + " word at " + std::to_string(at - base));
    }
    /* Random bytes anywhere in the index file, and in the records file. */
    for (int copy = 0; copy < 30; copy++) {
        std::string damaged = index, rec = records;
        for (int i = 0; i < 8; i++)
            damaged[random() % damaged.size()] = char(random());
        if (copy % 3 == 0)
            for (int i = 0; i < 8; i++)
                rec[random() % rec.size()] = char(random());
        tryCopy(damaged, rec, "random bytes, copy " + std::to_string(copy));
    }
    /* The undamaged table still opens and holds every record. */
    hvtest::WriteFile(indexPath(), index);
    hvtest::WriteFile(recordsFile(), records);
    ASSERT_TRUE(open());
    EXPECT_EQ(order("Id").size(), size_t(kRecords));
}

/* A description whose places run past the record is refused with the read error. */
TEST_F(DamageTest, AnImpossibleDescriptionRefusesToOpen) {
    add("BC1", 1, 2);
    int32_t idPlace = table_->idPlace;
    close();
    std::string index = hvtest::ReadFile(indexPath());
    /* Find the stored Id place (a word equal to it right after the fixed size) and break it. */
    size_t at = std::string::npos;
    for (size_t i = dbtest::kControlHead; i + 8 < dbtest::kControlHead + 2000; i++)
        if (DbGetInt32(&index[i]) == dbtest::kIdPlace + 0 && DbGetInt32(&index[i - 4]) > idPlace) {
            at = i;
            break;
        }
    ASSERT_NE(at, std::string::npos);
    DbPut32(&index[at], 100000);
    hvtest::WriteFile(indexPath(), index);
    ASSERT_EQ(IndxOpenDatabase(&db_, "TestDatabase", nullptr), 1);
    IndxSetError(0);
    EXPECT_EQ(IndxOpenTableInternal(&table_, db_, "Media", "Media", dbtest::kMediaMagic, dbtest::kMediaFormat,
                                    dbtest::kMediaFields, 0, INDX_VERSION_ANY),
              0);
    EXPECT_EQ(IndxError(), INDX_ERROR_READ);
    EXPECT_TRUE(hvtest::TracedContaining("has a damaged description (Id place)"));
}

/* An exception inside an entry point never reaches the caller: the entry point returns its
 * failure value and the error code is the read error. */
TEST_F(DamageTest, AnExceptionStopsAtTheEntryPointAsTheReadError) {
    IndxSetError(0);
    EXPECT_EQ(
        DbGuard<int32_t>("IntEntry", 0, []() -> int32_t { throw std::length_error("vector::reserve"); }), 0);
    EXPECT_EQ(IndxError(), INDX_ERROR_READ);
    IndxSetError(0);
    EXPECT_EQ(DbGuard<int64_t>("WideEntry", -1, []() -> int64_t { throw std::bad_alloc(); }), -1);
    EXPECT_EQ(IndxError(), INDX_ERROR_READ);
    IndxSetError(0);
    EXPECT_EQ(DbGuard<void*>("PointerEntry", nullptr, []() -> void* { throw 7; }), nullptr);
    EXPECT_EQ(IndxError(), INDX_ERROR_READ);
    IndxSetError(0);
    bool ran = false;
    DbGuardVoid("VoidEntry", [&] {
        ran = true;
        throw std::runtime_error("x");
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(IndxError(), INDX_ERROR_READ);
    /* A body that returns is untouched. */
    IndxSetError(0);
    EXPECT_EQ(DbGuard<int32_t>("PlainEntry", 0, [] { return int32_t(5); }), 5);
    EXPECT_EQ(IndxError(), 0);
}

} // namespace
