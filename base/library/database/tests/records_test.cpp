// Records, side files and table versions: where records land in the records file, how
// modify and delete move keys, what a failed add leaves behind, side-file paths and lists,
// partial reads, and records damaged on disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/procbase.h"
#include "database/cursor.h"
#include "database/records.h"
#include "dbfixture.h"

using dbtest::DbTest;
using dbtest::FileBytes;
using dbtest::Media;
using dbtest::MediaO;

namespace {

// Gives an empty string unless the whole range lies inside the file, so a short read shows up as a
// failed comparison. The sign of the offset is tested before the cast to size_t, which would turn
// -1 into a huge number.
std::string bytesAt(const std::string& path, int64_t offset, size_t length) {
    std::string all = hvtest::ReadFile(path);
    return offset >= 0 && size_t(offset) + length <= all.size() ? all.substr(size_t(offset), length) : "";
}

// Puts the word together low byte first. Where four bytes are not there it gives 0xffffffff, which
// a stored word of that value would give too.
uint32_t wordAt(const std::string& path, int64_t offset) {
    std::string b = bytesAt(path, offset, 4);
    if (b.size() != 4)
        return 0xffffffffu;
    // The top byte is widened to uint32_t before the shift: a uint8_t is promoted to int, and 0x80
    // << 24 does not fit a signed int.
    return uint8_t(b[0]) | uint8_t(b[1]) << 8 | uint8_t(b[2]) << 16 | uint32_t(uint8_t(b[3])) << 24;
}

/* A file below the test's home, its directories made first. */
void writeFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    hvtest::WriteFile(path, content);
}

// Overwrites four bytes in place, low byte first, the order wordAt reads. The file must exist, as
// open gets no O_CREAT, and its other bytes stay as they are. A failing ASSERT leaves this helper
// but not the test that called it.
void putWordAt(const std::string& path, int64_t offset, uint32_t value) {
    unsigned char b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, b, 4, offset), 4);
    close(fd);
}

/* "BC1" with extension "x": 44 fixed + 4 + 2 bytes. */
constexpr int32_t kShortLength = 50;

// Two records of 50 bytes each must lie at 0 and 50 in a file of 100 bytes, with no gap or
// padding. The words are read from the file itself, so the test fixes the layout on disk and not
// just what the library reads back.
TEST_F(DbTest, RecordsAreAppendedBackToBackWithTheirHeader) {
    // Asking for the next id does not use it up: the add that follows still gets 1.
    EXPECT_EQ(IndxNextId(table_), 1);
    EXPECT_EQ(add("BC1", 1, 7, "x"), 1);
    EXPECT_EQ(add("BC2", 1, 7, "x"), 2);
    EXPECT_EQ(offsetOf(1), 0);
    EXPECT_EQ(offsetOf(2), kShortLength);
    std::string file = recordsFile();
    EXPECT_EQ(FileBytes(file), 2 * kShortLength);
    struct Word {
        int64_t at;
        uint32_t value;
    } words[] = {
        {0, kShortLength},
        {4, 0},
        {8, 0},
        {12, 0},                      // header: length, then zero
        {dbtest::kIdPlace, 1},        // the record id in the Id slot
        {kShortLength, kShortLength}, // second record
        {kShortLength + dbtest::kIdPlace, 2},
    };
    for (const Word& w : words)
        EXPECT_EQ(wordAt(file, w.at), w.value) << "at " << w.at;
    // The first string starts right behind the 44 fixed bytes. The length 4 given to std::string
    // keeps the closing zero byte in the comparison.
    EXPECT_EQ(bytesAt(file, 44, 4), std::string("BC1\0", 4));
    EXPECT_EQ(IndxNextId(table_), 3);
    EXPECT_EQ(IndxNextId(nullptr), 0);

    MediaO* m = byId(2);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->barcode, "BC2");
    EXPECT_EQ(m->id, 2);
    ObjRelease(&m);
}

// Deleting takes the record's key out of the three indexes, while the records file keeps its size.
// The cursor that did the delete can still be stepped on from where it stood.
TEST_F(DbTest, DeleteRemovesEveryKeyAndLeavesTheBytes) {
    add("BC1", 1, 7);
    add("BC2", 1, 7);
    int64_t size = FileBytes(recordsFile());
    IndxCursorO* cursor = nullptr;
    ASSERT_EQ(IndxGetFieldCursor(&cursor, table_, "Id"), 1);
    ASSERT_EQ(IndxFindKey(cursor, 1, nullptr), INDX_RESULT_FOUND);
    EXPECT_EQ(IndxDeleteRecord(cursor), 1);
    // The key under the cursor is gone, so its status changes, yet the next step must neither skip
    // record 2 nor start over.
    EXPECT_EQ(IndxCursorStatus(cursor), INDX_STATUS_UNTRUSTED);
    EXPECT_EQ(IndxNextKey(cursor), INDX_RESULT_FOUND); // the walk goes on with record 2
    EXPECT_EQ(cursor->keyInfo->recordId, 2);
    IndxReleaseCursor(&cursor);

    EXPECT_EQ(FileBytes(recordsFile()), size);
    EXPECT_EQ(byBarcode("BC1"), nullptr);
    EXPECT_EQ(order("Id"), std::vector<int32_t>{2});
    EXPECT_EQ(order("Mid"), std::vector<int32_t>{2});
    EXPECT_EQ(order("Barcode"), std::vector<int32_t>{2});

    // A cursor set before the first key stands on no record. Delete must refuse it with an
    // argument error and not take the nearest key.
    IndxCursorO* boi = nullptr;
    ASSERT_EQ(IndxGetFieldCursor(&boi, table_, "Id"), 1);
    IndxCursorBOI(boi);
    EXPECT_EQ(IndxDeleteRecord(boi), 0);
    EXPECT_EQ(IndxError(), INDX_ERROR_ARGUMENT);
    IndxReleaseCursor(&boi);
}

// The cursor is placed first and the record is then changed behind its back through the table. The
// delete has to work from the record as it is now: with the old Mid 7 it would miss the key for
// Mid 8 and leave it in that index.
TEST_F(DbTest, DeleteAtAnUntrustedCursorFindsTheRecordWhereItMoved) {
    add("BC1", 1, 7, "x");
    add("BC2", 1, 7, "x");
    ObjStringO* value = ObjStringNew("BC1");
    IndxCursorO* cursor = nullptr;
    ASSERT_EQ(IndxGetFieldCursor(&cursor, table_, "Barcode"), 1);
    ASSERT_EQ(IndxFindKey(cursor, 0, value), INDX_RESULT_FOUND);
    // The new form takes 44 + 4 + 28 = 76 bytes against the old 50, and record 2 lies right
    // behind, so it cannot stay at offset 0.
    MediaO* m = Media("BC1", 1, 8, "grown, and with another Mid", 1);
    ASSERT_EQ(IndxModifyObject(table_, m), 1);
    ObjRelease(&m);
    ASSERT_EQ(IndxCursorStatus(cursor), INDX_STATUS_UNTRUSTED);
    EXPECT_EQ(IndxDeleteRecord(cursor), 1);
    IndxReleaseCursor(&cursor);
    ObjRelease(&value);
    EXPECT_EQ(order("Id"), std::vector<int32_t>{2});
    EXPECT_EQ(order("Mid"), std::vector<int32_t>{2});
    EXPECT_EQ(order("Barcode"), std::vector<int32_t>{2});
}

// A record that outgrows its place is written at the end of the file, and the keys in the indexes
// must then lead to the new offset. The old barcode must no longer be found.
TEST_F(DbTest, ModifyMovesAGrownRecordToTheEndAndEveryIndexFollows) {
    add("BC1", 1, 7, "x");
    add("BC2", 1, 8, "x");
    // Two records of 50 bytes put the end at 100. The new form needs 44 + 11 + 17 = 72 bytes, too
    // many for the 50 at offset 0, so record 1 should turn up at 100.
    int64_t end = FileBytes(recordsFile());
    MediaO* m = Media("BC1-longer", 2, 9, "longer extension");
    // IndxModifyObject finds the record by the id inside the object, so an object without an id
    // changes nothing. The same object works once its id is set to 1.
    ASSERT_EQ(IndxModifyObject(table_, m), 0) << "Id 0 names no record";
    m->id = 1;
    ASSERT_EQ(IndxModifyObject(table_, m), 1);
    ObjRelease(&m);
    EXPECT_EQ(offsetOf(1), end);
    EXPECT_GT(FileBytes(recordsFile()), end);
    EXPECT_EQ(byBarcode("BC1"), nullptr);
    m = byBarcode("BC1-longer");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->id, 1);
    EXPECT_STREQ(m->extension, "longer extension");
    ObjRelease(&m);
    // Before the change the Mid values 7 and 8 gave the order 1, 2. Record 1 now has 9 and moves
    // behind record 2.
    EXPECT_EQ(order("Mid"), (std::vector<int32_t>{2, 1}));

    // A shorter record is rewritten where it is.
    m = Media("B", 2, 9, nullptr, 1);
    ASSERT_EQ(IndxModifyObject(table_, m), 1);
    ObjRelease(&m);
    // The offset is still the one from the first move, so shrinking neither appends again nor goes
    // back to the old place.
    EXPECT_EQ(offsetOf(1), end);
}

// Here the cursor says which record is meant, so the new object carries no id. Record 2 must keep
// its id and take over the other values.
TEST_F(DbTest, ModifyAtACursorReplacesTheRecordUnderIt) {
    add("BC1", 1, 7, "x");
    add("BC2", 1, 8, "x");
    ObjStringO* value = ObjStringNew("BC2");
    IndxCursorO* cursor = nullptr;
    ASSERT_EQ(IndxGetFieldCursor(&cursor, table_, "Barcode"), 1);
    ASSERT_EQ(IndxFindKey(cursor, 0, value), INDX_RESULT_FOUND);
    MediaO* m = Media("BC2b", 4, 8, "y");
    EXPECT_EQ(IndxModifyObjectAtCursor(cursor, m), 1);
    ObjRelease(&m);
    EXPECT_EQ(IndxCursorStatus(cursor), INDX_STATUS_UNTRUSTED);
    // Past the last key there is no record to replace, so the call must fail and the table stay as
    // the first change left it.
    IndxCursorEOI(cursor);
    m = Media("BC3", 0, 0);
    EXPECT_EQ(IndxModifyObjectAtCursor(cursor, m), 0) << "the cursor stands on no key";
    ObjRelease(&m);
    IndxReleaseCursor(&cursor);
    ObjRelease(&value);
    m = byId(2);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->barcode, "BC2b");
    EXPECT_EQ(m->status, 4);
    ObjRelease(&m);
    EXPECT_EQ(order("Barcode"), (std::vector<int32_t>{1, 2}));
}

// With nothing stored behind it, the record can grow from 50 to 44 + 4 + 36 = 84 bytes at offset
// 0. Nothing is appended, so the file size equals the length word of that one record.
TEST_F(DbTest, TheOnlyRecordEverIsRewrittenInPlaceEvenWhenItGrows) {
    add("BC1", 1, 7, "x");
    MediaO* m = Media("BC1", 1, 7, "a much longer extension than before", 1);
    ASSERT_EQ(IndxModifyObject(table_, m), 1);
    ObjRelease(&m);
    EXPECT_EQ(offsetOf(1), 0);
    EXPECT_EQ(FileBytes(recordsFile()), int64_t(wordAt(recordsFile(), 0)));
}

// A modify may leave the id 0 or repeat the stored one, and record 2 stays record 2 in both cases.
// Any other id is refused, as it would make the record clash with the key that leads to it.
TEST_F(DbTest, ModifyKeepsTheStoredIdAndRefusesAnother) {
    add("BC1", 1, 7);
    add("BC2", 1, 7);
    struct Case {
        int32_t newId;
        // The refused case has to stay last: IndxError is read after the loop and must still tell
        // of the changed id.
        int32_t result;
    } cases[] = {{0, 1}, {2, 1}, {1, 0}};
    for (const Case& c : cases) {
        MediaO* m = Media("BC2", 3, 7, nullptr, c.newId);
        DbRecordO* record = nullptr;
        ASSERT_EQ(DbConvertObjectToDbFormat(&record, m), 1);
        // The record is named by its place in the file, not by an id. The offset is looked up anew
        // on each pass, so the test does not depend on the record staying put.
        EXPECT_EQ(IndxModifyRecordInTable(table_, offsetOf(2), record), c.result) << c.newId;
        ObjRelease(&record);
        ObjRelease(&m);
    }
    EXPECT_EQ(IndxError(), INDX_ERROR_ID_CHANGED);
    MediaO* m = byId(2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->id, 2);
    EXPECT_EQ(m->status, 3);
    ObjRelease(&m);
    m = byId(1);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->barcode, "BC1");
    ObjRelease(&m);
}

// Both adds fail for a reason in an index, not in the file. Afterwards the file size, the Id keys
// and the Mid keys are as before, but the ids handed out are not given again.
TEST_F(DbTest, AFailedAddLeavesNoKeyAndNoBytesButUsesItsId) {
    add("BC1", 1, 7);
    add("bc1", 1, 8); // the field is case sensitive: not a clash
    int64_t size = FileBytes(recordsFile());
    struct Case {
        const char* barcode;
        const char* what;
    } cases[] = {{"BC1", "unique clash"}, {nullptr, "null indexed string"}};
    for (const Case& c : cases) {
        MediaO* m = Media(c.barcode, 1, 99);
        // The out parameter starts at -1 to show that a failed add does not write to it, even
        // though an id was used up inside.
        int32_t id = -1;
        EXPECT_EQ(IndxAddObjectToTable(&id, table_, m), 0) << c.what;
        EXPECT_EQ(id, -1);
        EXPECT_EQ(IndxError(), INDX_ERROR_WRITE) << c.what;
        ObjRelease(&m);
        EXPECT_EQ(FileBytes(recordsFile()), size) << c.what;
    }
    EXPECT_EQ(order("Id"), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(order("Mid"), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(add("BC3", 1, 9), 5) << "ids 3 and 4 were used by the failed adds";
    reopen();
    EXPECT_EQ(order("Id"), (std::vector<int32_t>{1, 2, 5}));
    // After the table is opened again the count goes on above the highest id in use, 5, and does
    // not fall back to the gap at 3 and 4.
    EXPECT_EQ(IndxNextId(table_), 6);
}

/* A unique clash on the last index after the keys of the earlier ones went in. */
TEST_F(DbTest, AClashOnALaterIndexTakesBackTheEarlierKeys) {
    constexpr uint32_t kNameMagic = 0xcffe0102u;
    // The member order has to match the format string "i;s;": an integer, then a string.
    struct NameO {
        int32_t id;
        char* name;
    };
    IndxTableO* names = nullptr;
    // Id stands before Name in the field list, so its key goes in first. The unique test on Name
    // can then fail with an Id key already in place, which is the state this test needs.
    ASSERT_EQ(IndxOpenTableInternal(&names, db_, "Names", "Names", kNameMagic, "i;s;",
                                    "Id;index,Name;index;unique", 0, INDX_VERSION_ANY),
              1);
    // The fixture's order() works on table_, so the names table takes its place for the length of
    // the test. It is swapped back before the release, or the fixture would be left with the wrong
    // table.
    std::swap(names, table_);
    auto addName = [&](const char* text) {
        NameO* n = nullptr;
        EXPECT_EQ(ObjCreateInternal(reinterpret_cast<void**>(&n), int32_t(sizeof(NameO)), kNameMagic, "i;s;",
                                    nullptr, MemGetDefaultPoolId()),
                  1);
        n->name = dbtest::dup(text);
        int32_t ok = IndxAddObjectToTable(nullptr, table_, n);
        ObjRelease(&n);
        return ok;
    };
    // Enough names that the Id tree splits its root before the clash.
    for (int i = 0; i < 1100; i++)
        ASSERT_EQ(addName(("name" + std::to_string(i)).c_str()), 1);
    // This add uses id 1101 and clashes with "name7". Its Id key must be taken out again, so the
    // walk still ends at 1100 and the next good add gets 1102.
    EXPECT_EQ(addName("NAME7"), 0) << "the field ignores case";
    std::vector<int32_t> ids = order("Id");
    ASSERT_EQ(ids.size(), 1100u);
    EXPECT_EQ(ids.back(), 1100);
    EXPECT_EQ(order("Name").size(), 1100u);
    EXPECT_EQ(addName("another"), 1);
    EXPECT_EQ(order("Id").back(), 1102);
    std::swap(names, table_);
    IndxReleaseTable(&names);
}

/* The records file's descriptor made read-only while the guard lives: every write fails. */
struct ReadOnlyRecords {
    // The descriptor number the table goes on using. It has to be declared before saved, whose
    // initializer duplicates it, as members are set up in the order of declaration.
    int descriptor;
    // A second descriptor for the writable file, which keeps it open while the number above stands
    // for the read-only one.
    int saved;
    // Swaps the file behind the number and leaves the table's own handle object alone: dup2 puts a
    // read-only opening of the same file under the same number. Reads still work and writes fail,
    // as on a file that may not be written.
    ReadOnlyRecords(IndxTableO* table, const std::string& path)
        : descriptor(static_cast<ObjFileHandleO*>(table->recordsFile)->descriptor), saved(dup(descriptor)) {
        int readOnly = open(path.c_str(), O_RDONLY);
        dup2(readOnly, descriptor);
        close(readOnly);
    }
    // Puts the writable file back under the old number, which also closes the read-only one, and
    // then drops the spare descriptor.
    ~ReadOnlyRecords() {
        dup2(saved, descriptor);
        close(saved);
    }
};

// Neither a failed add nor a failed modify may leave a key behind or change what is read back. The
// checks run once after the guard is gone and again after a reopen, so both the open table and its
// files are covered.
TEST_F(DbTest, AFailedWriteIsAFailureAndNoIndexPointsAtIt) {
    add("BC1", 1, 7, "x");
    int64_t size = FileBytes(recordsFile());
    {
        // The braces around this block matter: the guard has to end before the checks below, and
        // before reopen() and the last add, which must write again.
        ReadOnlyRecords guard(table_, recordsFile());
        MediaO* m = Media("BC2", 1, 8, "x");
        EXPECT_EQ(IndxAddObjectToTable(nullptr, table_, m), 0);
        EXPECT_EQ(IndxError(), INDX_ERROR_WRITE);
        EXPECT_TRUE(hvtest::Traced("Failed to write record"));
        ObjRelease(&m);
        m = Media("BC1", 2, 9, "a longer extension that must be appended", 1);
        EXPECT_EQ(IndxModifyObject(table_, m), 0);
        EXPECT_TRUE(hvtest::Traced("Error writing out modified record"));
        ObjRelease(&m);
    }
    EXPECT_EQ(FileBytes(recordsFile()), size);
    EXPECT_EQ(order("Id"), std::vector<int32_t>{1});
    EXPECT_EQ(order("Mid"), std::vector<int32_t>{1});
    EXPECT_EQ(byBarcode("BC2"), nullptr);
    MediaO* m = byId(1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mid, 7);
    EXPECT_STREQ(m->extension, "x");
    ObjRelease(&m);
    reopen();
    EXPECT_EQ(order("Barcode"), std::vector<int32_t>{1});
    // Id 2 went to the add that failed, and that survives closing the table: the next record gets
    // 3.
    EXPECT_EQ(add("BC2", 1, 8), 3);
}

// A string object can be turned into a record, but its kind is not the table's. Add and set must
// both refuse it before they write, so the records file is still empty at the end.
TEST_F(DbTest, RecordsOfAnotherKindAreRefused) {
    DbRecordO* record = nullptr;
    ObjStringO* other = ObjStringNew("not media");
    ASSERT_EQ(DbConvertObjectToDbFormat(&record, other), 1);
    EXPECT_EQ(IndxAddRecordToTable(nullptr, table_, record), 0);
    EXPECT_EQ(IndxError(), INDX_ERROR_MAGIC);
    EXPECT_TRUE(hvtest::TracedContaining("does not match"));
    EXPECT_EQ(IndxSetRecordInTable(4, table_, record), 0);
    EXPECT_EQ(IndxAddObjectToTable(nullptr, table_, other), 0); // ProcCrash(0) returns: crashing is off
    EXPECT_TRUE(hvtest::TracedContaining("Incorrect object type"));
    ObjRelease(&record);
    ObjRelease(&other);
    EXPECT_EQ(FileBytes(recordsFile()), 0);
}

// The caller chooses the id here, and the table's count must follow: after 10 the next free id is
// 11. If it stayed at 1, later adds would sooner or later run into the record stored by hand.
TEST_F(DbTest, SetRecordUsesTheGivenIdAndRaisesTheHighest) {
    MediaO* m = Media("BC10", 1, 1);
    DbRecordO* record = nullptr;
    ASSERT_EQ(DbConvertObjectToDbFormat(&record, m), 1);
    EXPECT_EQ(IndxSetRecordInTable(10, table_, record), 1);
    ObjRelease(&record);
    ObjRelease(&m);
    EXPECT_EQ(IndxNextId(table_), 11);
    EXPECT_EQ(add("BC11"), 11);
    reopen();
    EXPECT_EQ(order("Id"), (std::vector<int32_t>{10, 11}));
}

// A selection says which strings are read besides the fixed part. With none given the strings come
// back null, while plain numbers such as the status and the id are always filled in.
TEST_F(DbTest, PartialReadsKeepOnlyTheSelectedVariableData) {
    add("BC1", 4, 7, "ext");
    IndxCursorO* cursor = nullptr;
    ASSERT_EQ(IndxGetFieldCursor(&cursor, table_, "Id"), 1);
    ASSERT_EQ(IndxFindKey(cursor, 1, nullptr), INDX_RESULT_FOUND);

    void* object = nullptr;
    ASSERT_EQ(IndxGetPartialObjectAtCursor(&object, cursor, nullptr), 1);
    auto* m = static_cast<MediaO*>(object);
    EXPECT_EQ(m->barcode, nullptr);
    EXPECT_EQ(m->extension, nullptr);
    EXPECT_EQ(m->status, 4);
    EXPECT_EQ(m->id, 1);
    ObjRelease(&object);

    DbRecordO* record = nullptr;
    ASSERT_EQ(IndxGetPartialRecordAtCursor(&record, cursor, nullptr), 1);
    EXPECT_EQ(record->data.size, 44) << "the fixed part alone";
    // One byte is enough to read the length word, as 52 fits in its lowest byte. It still tells
    // the full length on disk although 44 bytes were read.
    EXPECT_EQ(*static_cast<uint8_t*>(record->data.data), 44 + 4 + 4)
        << "the length word tells the stored length";
    ObjRelease(&record);

    // The last argument is an offset in the records file, not an id: the first record starts at 0.
    ASSERT_EQ(IndxGetRecord(&record, table_, 0), 1);
    EXPECT_EQ(record->data.size, 52);
    EXPECT_EQ(record->kind, dbtest::kMediaMagic);
    EXPECT_STREQ(record->format, dbtest::kMediaFormat);
    ObjRelease(&record);

    // Field names are matched without regard to case, as "extension" here and "BARCODE" below
    // show. The table name "MEDIA" is treated the same way.
    ListO* wanted = dbtest::Names({"extension"});
    int32_t* selection = nullptr;
    ASSERT_EQ(IndxGetSelected(&selection, table_, wanted), 1);
    ASSERT_EQ(IndxGetPartialRecord(&record, table_, 0, selection), 1);
    // 44 fixed bytes and "ext" with its closing zero. The barcode is left out, so the record is 4
    // bytes shorter than the full 52.
    EXPECT_EQ(record->data.size, 44 + 4);
    ObjRelease(&record);
    ASSERT_EQ(IndxGetPartialObjectAtCursor(&object, cursor, selection), 1);
    m = static_cast<MediaO*>(object);
    EXPECT_EQ(m->barcode, nullptr);
    EXPECT_STREQ(m->extension, "ext");
    ObjRelease(&object);
    MemFree(&selection);
    ObjRelease(&wanted);

    ListO* unknown = dbtest::Names({"Nothing"});
    EXPECT_EQ(IndxGetSelected(&selection, table_, unknown), 0);
    EXPECT_EQ(IndxGetSelectedByName(&selection, db_, "MEDIA", unknown), 0);
    ObjRelease(&unknown);
    // An empty list is refused like an unknown name. To ask for no strings a caller passes a null
    // selection instead.
    ListO* empty = dbtest::Names({});
    EXPECT_EQ(IndxGetSelected(&selection, table_, empty), 0);
    ObjRelease(&empty);
    ListO* barcode = dbtest::Names({"BARCODE"});
    ASSERT_EQ(IndxGetSelectedByName(&selection, db_, "MEDIA", barcode), 1);
    EXPECT_EQ(selection[0], 1);
    EXPECT_EQ(selection[4], 0);
    MemFree(&selection);
    ObjRelease(&barcode);
    IndxReleaseCursor(&cursor);
}

// Each case overwrites one word of the second record, which starts at 50. The Id index is intact,
// so the key is still found and the failure has to come from checking the record as it is read.
TEST_F(DbTest, DamagedRecordsOnDiskAreReadFailures) {
    add("BC1", 1, 7, "x");
    add("BC2", 1, 7, "x");
    std::string file = recordsFile();
    struct Case {
        int64_t at;
        uint32_t value;
        const char* what;
    } cases[] = {
        {kShortLength, 5, "length below the fixed part"},
        {kShortLength, 0x7fffffff, "length past the end of the file"},
        {kShortLength, 0x80000000u, "negative length"},
        {kShortLength + 16, 1000, "string count past the record"},
        {kShortLength + 20, 4, "string offset inside the header"},
    };
    for (const Case& c : cases) {
        uint32_t saved = wordAt(file, c.at);
        putWordAt(file, c.at, c.value);
        void* object = nullptr;
        IndxCursorO* cursor = nullptr;
        ASSERT_EQ(IndxGetFieldCursor(&cursor, table_, "Id"), 1);
        ASSERT_EQ(IndxFindKey(cursor, 2, nullptr), INDX_RESULT_FOUND);
        EXPECT_EQ(IndxGetObjectAtCursor(&object, cursor), 0) << c.what;
        EXPECT_EQ(object, nullptr) << c.what;
        ListO* wanted = dbtest::Names({"Barcode"});
        int32_t* selection = nullptr;
        // The barcode is asked for on purpose: the last two cases damage the count and the offset
        // of a string, and a partial read must notice them as well.
        ASSERT_EQ(IndxGetSelected(&selection, table_, wanted), 1);
        EXPECT_EQ(IndxGetPartialObjectAtCursor(&object, cursor, selection), 0) << c.what;
        EXPECT_EQ(object, nullptr);
        MemFree(&selection);
        ObjRelease(&wanted);
        IndxReleaseCursor(&cursor);
        // The old word goes back before the next case, so one damage never hides another and
        // record 2 can be read after the loop.
        putWordAt(file, c.at, saved);
    }
    MediaO* m = byId(2);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->barcode, "BC2");
    ObjRelease(&m);
    ObjDataT blob{0, nullptr};
    // Offset 100 is the end of the file, where no length word can be read. The negative offset on
    // the next line fails as a seek error.
    EXPECT_EQ(IndxRetriveRecord(&blob, table_, 2 * kShortLength), 0) << "nothing at the end of the file";
    EXPECT_EQ(IndxRetriveRecord(&blob, table_, -1), 0);
    EXPECT_EQ(IndxError(), INDX_ERROR_SEEK);
    ASSERT_EQ(IndxRetriveRecord(&blob, table_, kShortLength), 1);
    EXPECT_EQ(blob.size, kShortLength);
    MemFree(&blob.data);
}

// This table is opened with side files switched on, the 1 after the field list. As above, it
// stands in for table_ while the test runs, so that add() works on it.
TEST_F(DbTest, SideFilesArePlacedByIdAndListed) {
    IndxTableO* files = nullptr;
    ASSERT_EQ(IndxOpenTableInternal(&files, db_, "Tapes", "Tapes", dbtest::kMediaMagic, dbtest::kMediaFormat,
                                    dbtest::kMediaFields, 1, INDX_VERSION_ANY),
              1);
    std::swap(files, table_);
    std::string base = dir("Files") + "/Tapes";
    ASSERT_EQ(add("T1"), 1);
    EXPECT_EQ(FileBytes(base + "/0000/00/01"), 0);
    writeFile(base + "/0000/00/01", "old contents");
    ASSERT_EQ(add("T2"), 2);

    // The id is written as eight hex digits and cut after the fourth and the sixth: 0x12345 is
    // 00012345 and becomes /0001/23/45.
    struct Path {
        int32_t id;
        const char* tail;
    } paths[] = {
        {1, "/0000/00/01"}, {0x10203, "/0001/02/03"}, {0x12345, "/0001/23/45"}, {0x7fffffff, "/7fff/ff/ff"}};
    for (const Path& p : paths) {
        char* path = nullptr;
        ASSERT_EQ(IndxGetFilePath(&path, table_, p.id), 1);
        EXPECT_EQ(std::string(path), base + p.tail);
        MemFree(&path);
    }
    char* path = nullptr;
    EXPECT_EQ(IndxGetFilePath(&path, table_, 0), 0);
    EXPECT_EQ(path, nullptr);

    // Only names of the right shape count: the record ids of existing side files.
    writeFile(base + "/0001/02/03", "");
    // "zz" is not hex, "033" has a digit too many and "notes" is no four-digit directory, so none
    // of the three may turn up as an id.
    writeFile(base + "/0001/02/zz", "");
    writeFile(base + "/0001/02/033", "");
    writeFile(base + "/notes/00/01", "");
    ListO* list = nullptr;
    // The result is 0 here although a list is handed over, so the test goes by the list. Its order
    // is not relied on, hence the sort below.
    EXPECT_EQ(IndxGetFileList(&list, table_), 0);
    ASSERT_NE(list, nullptr);
    std::vector<int32_t> ids;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        ids.push_back(ObjGetInteger(node->item));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 0x10203}));
    ObjRelease(&list);

    // Adding over an old side file leaves it empty; adding "only" leaves side files alone.
    writeFile(base + "/0000/00/05", "kept");
    MediaO* m = Media("T5", 0, 0);
    DbRecordO* record = nullptr;
    ASSERT_EQ(DbConvertObjectToDbFormat(&record, m), 1);
    ASSERT_EQ(IndxAddRecordOnly(5, table_, &record->data), 1);
    ASSERT_EQ(IndxUpdateTable(table_), 1);
    EXPECT_EQ(hvtest::ReadFile(base + "/0000/00/05"), "kept");
    EXPECT_EQ(FileBytes(base + "/0000/00/05.new"), -1);
    ObjRelease(&record);
    ObjRelease(&m);

    IndxCursorO* cursor = nullptr;
    ASSERT_EQ(IndxGetFieldCursor(&cursor, table_, "Id"), 1);
    IndxCursorBOI(cursor);
    EXPECT_EQ(IndxGetFilePathAtCursor(&path, cursor), 0);
    ASSERT_EQ(IndxFindKey(cursor, 2, nullptr), INDX_RESULT_FOUND);
    ASSERT_EQ(IndxGetFilePathAtCursor(&path, cursor), 1);
    EXPECT_EQ(std::string(path), base + "/0000/00/02");
    MemFree(&path);
    IndxReleaseCursor(&cursor);
    std::swap(files, table_);
    IndxReleaseTable(&files);
}

// A version given when a table is opened is stored with it and must match on later openings,
// unless the caller takes any version. The test ends by opening the fixture's database again, so
// that clean-up finds what it expects.
TEST_F(DbTest, TableVersionsAreKeptInAttributes) {
    IndxTableO* t = nullptr;
    ASSERT_EQ(IndxOpenTableInternal(&t, db_, "Versioned", "Versioned", dbtest::kMediaMagic,
                                    dbtest::kMediaFormat, dbtest::kMediaFields, 0, 3),
              1);
    IndxReleaseTable(&t);
    int32_t version = 0;
    ASSERT_EQ(IndxGetTableVersion(&version, "Versioned", db_), 1);
    EXPECT_EQ(version, 3);
    EXPECT_TRUE(hvtest::RunProgram("/bin/grep", {"-qiE", "^[[:space:]]*Version[[:space:]]*=[[:space:]]*3",
                                                 dir("Attributes") + "/Versioned"})
                    .status == 0);
    close();
    ASSERT_EQ(IndxOpenDatabase(&db_, "TestDatabase", nullptr), 1);
    // The stored version is 3, so asking for 4 must fail after the database was closed and opened
    // again.
    EXPECT_EQ(IndxOpenTableInternal(&t, db_, "Versioned", "Versioned", dbtest::kMediaMagic,
                                    dbtest::kMediaFormat, dbtest::kMediaFields, 0, 4),
              0);
    ASSERT_EQ(IndxOpenTableInternal(&t, db_, "Versioned", "Versioned", dbtest::kMediaMagic,
                                    dbtest::kMediaFormat, dbtest::kMediaFields, 0, INDX_VERSION_ANY),
              1);
    IndxReleaseTable(&t);
    ASSERT_EQ(IndxGetTableVersion(&version, "Media", db_), 1);
    EXPECT_EQ(version, INDX_VERSION_NONE);
    // Asking about a table that does not exist is not an error: the call succeeds and the answer
    // is in the version.
    ASSERT_EQ(IndxGetTableVersion(&version, "Missing", db_), 1);
    EXPECT_EQ(version, INDX_VERSION_NO_TABLE);
    IndxCloseDatabase(&db_);
    ASSERT_TRUE(open());
}

} // namespace
