// Table walks and object access by key: order, stopping, callbacks that change the table,
// partial walks, fetch/delete/modify by key, and the database home.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/trace.h"
#include "database/dbconfig.h"
#include "database/indexwrappers.h"
#include "dbfixture.h"

using dbtest::DbTest;
using dbtest::Media;
using dbtest::MediaO;

namespace {

// What the callbacks note down and how they should behave. The table pointer has to be set when
// deleteEach or growEach is, since the callback changes the table through it.
struct Seen {
    std::vector<int32_t> ids;
    std::vector<std::string> barcodes;
    std::vector<std::string> extensions;
    int32_t stopAt = 0; // callback result 0 on this call (1-based), 0 for never
    IndxTableO* table = nullptr;
    bool deleteEach = false; // delete the record handed over
    bool growEach = false;   // modify the record handed over into a longer one
};

// Notes the object first and changes the table afterwards, so the lists show what the walk handed
// over and not what the callback made of it. A null string is noted as "(null)", which lets
// partial walks be compared as text.
int32_t remember(void* object, void* data) {
    auto* seen = static_cast<Seen*>(data);
    auto* m = static_cast<MediaO*>(object);
    seen->ids.push_back(m->id);
    seen->barcodes.push_back(m->barcode != nullptr ? m->barcode : "(null)");
    seen->extensions.push_back(m->extension != nullptr ? m->extension : "(null)");
    if (seen->deleteEach) {
        EXPECT_EQ(IndxDeleteObjectFromTable(seen->table, "Id", m->id, nullptr), 1);
    }
    if (seen->growEach) {
        // The new object repeats the barcode, status, Mid and id and differs in its extension, so
        // the record moves in the file but its keys keep their place in the order.
        MediaO* longer =
            Media(m->barcode, m->status, m->mid, "a long extension that moves the record", m->id);
        EXPECT_EQ(IndxModifyObject(seen->table, longer), 1);
        ObjRelease(&longer);
    }
    // The id was added above, so the size is the number of this call: with stopAt 3 the third call
    // gives 0.
    return seen->stopAt != 0 && int32_t(seen->ids.size()) == seen->stopAt ? 0 : 1;
}

// The id passed beside the object must be the one inside it.
int32_t rememberWithId(void* object, void* data, int32_t recordId) {
    EXPECT_EQ(static_cast<MediaO*>(object)->id, recordId);
    return remember(object, data);
}

class Walk : public DbTest {
protected:
    // The base class comes first, as it sets up the table the adds go into. D, B, A and C get the
    // ids 1 to 4 in that order, and the tests below rely on this.
    void SetUp() override {
        DbTest::SetUp();
        // Barcode order, Mid order (non-unique) and id order all differ.
        add("D", 0, 20, "d");
        add("B", 0, 10, "b");
        add("A", 0, 20, "a");
        add("C", 0, 5, "c");
    }
};

// Mid shows how equal values are ordered: 5 is record 4, 10 is record 2, and 20 belongs to 1 and
// 3, which follow by id. Backwards the whole order is turned round, so 3 comes before 1.
TEST_F(Walk, EachIndexGivesItsOwnOrderForwardsAndBackwards) {
    struct Case {
        const char* field;
        std::vector<int32_t> ids;
    } cases[] = {{"Id", {1, 2, 3, 4}}, {"Barcode", {3, 2, 4, 1}}, {"Mid", {4, 2, 1, 3}}};
    for (const Case& c : cases) {
        Seen seen;
        EXPECT_EQ(IndxWalkTable(table_, c.field, remember, &seen), 1);
        EXPECT_EQ(seen.ids, c.ids) << c.field;
        std::vector<int32_t> reversed(c.ids.rbegin(), c.ids.rend());
        EXPECT_EQ(order(c.field, true), reversed) << c.field;
        Seen withId;
        EXPECT_EQ(IndxWalkTableWithRecordId(table_, c.field, rememberWithId, &withId), 1);
        EXPECT_EQ(withId.ids, c.ids) << c.field;
    }
}

// A missing table, field or callback, a field without an index and an unknown field all give 0
// without a single callback.
TEST_F(Walk, BadArgumentsAndFieldsWithoutIndexEndAtOnce) {
    Seen seen;
    EXPECT_EQ(IndxWalkTable(nullptr, "Id", remember, &seen), 0);
    EXPECT_EQ(IndxWalkTable(table_, nullptr, remember, &seen), 0);
    EXPECT_EQ(IndxWalkTable(table_, "Id", nullptr, &seen), 0);
    EXPECT_EQ(IndxWalkTable(table_, "Status", remember, &seen), 0);
    EXPECT_EQ(IndxWalkTable(table_, "Nothing", remember, &seen), 0);
    EXPECT_EQ(IndxWalkTableWithRecordId(table_, nullptr, rememberWithId, &seen), 0);
    EXPECT_TRUE(hvtest::Traced("Munged args to IndxWalkCallbackWithRecordId"));
    EXPECT_TRUE(seen.ids.empty());
}

// The object that ends the walk has still been handed over, so three ids are noted and the fourth
// is not reached.
TEST_F(Walk, ACallbackThatSaysZeroEndsTheWalkWithZero) {
    Seen seen;
    seen.stopAt = 3;
    EXPECT_EQ(IndxWalkTable(table_, "Id", remember, &seen), 0);
    EXPECT_EQ(seen.ids, (std::vector<int32_t>{1, 2, 3}));
}

// The callback changes the very record the walk stands on. The walk has to find its way to the
// next key by itself, without skipping a record or meeting one twice.
TEST_F(Walk, ACallbackMayDeleteOrMoveWhatItIsGiven) {
    Seen grow;
    grow.table = table_;
    grow.growEach = true;
    EXPECT_EQ(IndxWalkTable(table_, "Barcode", remember, &grow), 1);
    EXPECT_EQ(grow.ids, (std::vector<int32_t>{3, 2, 4, 1})) << "every record once, though each moved";

    // This runs on the records the first walk made longer, so the extension check below also shows
    // that those changes were stored.
    Seen removed;
    removed.table = table_;
    removed.deleteEach = true;
    EXPECT_EQ(IndxWalkTable(table_, "Mid", remember, &removed), 1);
    EXPECT_EQ(removed.ids, (std::vector<int32_t>{4, 2, 1, 3}));
    EXPECT_EQ(removed.extensions[0], "a long extension that moves the record");

    // Reaching the end counts as success even when no object was handed over; a 0 is kept for bad
    // arguments and stopped walks.
    Seen after;
    EXPECT_EQ(IndxWalkTable(table_, "Id", remember, &after), 1) << "an empty table walks to its end";
    EXPECT_TRUE(after.ids.empty());
    EXPECT_TRUE(order("Barcode").empty());
}

TEST_F(Walk, PartialWalksCarryOnlyTheSelection) {
    ListO* names = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    ObjStringO* name = ObjStringNew("Extension");
    ListAddLastItem(names, name);
    ObjRelease(&name);
    int32_t* selection = nullptr;
    ASSERT_EQ(IndxGetSelected(&selection, table_, names), 1);
    Seen seen;
    // The walk is in barcode order although the barcode is missing from each object: the order
    // comes from the index and not from what is read.
    EXPECT_EQ(IndxWalkTableWithPartialRecords(table_, selection, "Barcode", remember, &seen), 1);
    EXPECT_EQ(seen.ids, (std::vector<int32_t>{3, 2, 4, 1}));
    EXPECT_EQ(seen.barcodes, (std::vector<std::string>(4, "(null)")));
    EXPECT_EQ(seen.extensions, (std::vector<std::string>{"a", "b", "c", "d"}));
    Seen bare;
    // With a null selection not even the extension is read.
    EXPECT_EQ(IndxWalkTableWithPartialRecords(table_, nullptr, "Id", remember, &bare), 1);
    EXPECT_EQ(bare.extensions, (std::vector<std::string>(4, "(null)")));
    MemFree(&selection);
    ObjRelease(&names);
}

// A key is a value and a record id together. Id 0 leaves the id open, while another id has to
// belong to a record with that value.
TEST_F(Walk, OneObjectByKey) {
    ObjIntegerO* twenty = ObjIntegerNew(20);
    void* object = nullptr;
    ASSERT_EQ(IndxGetObjectFromTable(&object, table_, "Mid", 0, twenty), 1);
    EXPECT_EQ(static_cast<MediaO*>(object)->id, 1) << "value alone: the smallest record id";
    ObjRelease(&object);
    ASSERT_EQ(IndxGetObjectFromTable(&object, table_, "Mid", 3, twenty), 1);
    EXPECT_EQ(static_cast<MediaO*>(object)->id, 3);
    ObjRelease(&object);
    EXPECT_EQ(IndxGetObjectFromTable(&object, table_, "Mid", 2, twenty), 0) << "record 2 has another Mid";
    EXPECT_EQ(object, nullptr);

    DbRecordO* record = nullptr;
    // Unlike the object call above, this one is not stopped by an id that fits no record: with 99
    // it still gives the first record with Mid 20, which is record 1.
    ASSERT_EQ(IndxGetRecordFromTable(&record, table_, "Mid", 99, twenty), 1);
    EXPECT_EQ(record->kind, dbtest::kMediaMagic);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(static_cast<char*>(record->data.data) + dbtest::kIdPlace), 1);
    ObjRelease(&record);

    EXPECT_EQ(IndxDeleteObjectFromTable(table_, "Mid", 3, twenty), 1);
    // The same delete again finds no key and says so in the trace. Record 1, which has the same
    // Mid, must not be taken in its place.
    EXPECT_EQ(IndxDeleteObjectFromTable(table_, "Mid", 3, twenty), 0);
    EXPECT_TRUE(hvtest::Traced("Could not find key"));
    EXPECT_EQ(IndxDeleteObjectFromTable(table_, "Status", 0, twenty), 0);
    EXPECT_TRUE(hvtest::TracedContaining("Failed to get cursor on 'Status'"));
    ObjRelease(&twenty);
    EXPECT_EQ(order("Id"), (std::vector<int32_t>{1, 2, 4}));
}

// A modify never adds: with id 42 unknown, the walk afterwards shows the four old barcodes and no
// "Z".
TEST_F(Walk, ModifyByIdChangesNothingForAnUnknownId) {
    MediaO* m = Media("Z", 9, 9, "z", 42);
    EXPECT_EQ(IndxModifyObject(table_, m), 0);
    ObjRelease(&m);
    EXPECT_EQ(IndxModifyObject(table_, nullptr), 0);
    Seen seen;
    EXPECT_EQ(IndxWalkTable(table_, "Barcode", remember, &seen), 1);
    EXPECT_EQ(seen.barcodes, (std::vector<std::string>{"A", "B", "C", "D"}));
}

class Home : public hvtest::CoreTest {
protected:
    // Set in the constructor, which runs before the test body, so that the trace line about the
    // home directory is there to be checked.
    Home() { traceLevel_ = TRACE_LIBNORMAL; }
    hvtest::TempHome home_;
};

// The default is the directory db below the home. The setting is written between two calls in the
// same process and the second call already follows it, so the first answer must not be kept.
TEST_F(Home, IsDbUnderTheHomeUnlessConfigured) {
    char* path = nullptr;
    EXPECT_EQ(DbGetHomeDir(&path), 1);
    EXPECT_EQ(std::string(path), home_.path() + "/db");
    MemFree(&path);
    home_.write("config/configure.cfg", "[Directories]\ndatabase=/elsewhere/databases\n");
    EXPECT_EQ(DbGetHomeDir(&path), 1);
    EXPECT_EQ(std::string(path), "/elsewhere/databases");
    EXPECT_TRUE(hvtest::Traced("Db home dir is /elsewhere/databases"));
    MemFree(&path);
}

} // namespace
