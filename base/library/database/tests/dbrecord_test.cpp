// Database record format: the BLOB's exact bytes, the round trip, damaged BLOBs and the
// typed accessors.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "coretest.h"
#include "database/dbrecord.h"
#include "database/indx.h"

namespace {

// A kind is its magic together with one format and one struct size. SetUp registers these pairings
// and the tests repeat them when they make objects, so a changed format has to be changed in both
// places.
constexpr uint32_t kPairMagic = 0xcffe0001u;  // "i;s;"
constexpr uint32_t kEveryMagic = 0xcffe0002u; // every storable letter
constexpr uint32_t kPointerMagic = 0xcffe0003u;
constexpr uint32_t kBackMagic = 0xcffe0004u;
constexpr uint32_t kInlineMagic = 0xcffe0005u;
constexpr uint32_t kStanzaMagic = 0xcffe0006u;

// Laid out as "i;s;". In the BLOB the number sits at 16, the string's count at 20 and its offset
// at 24, which makes a fixed part of 28 bytes with the text after it.
struct PairO {
    int32_t number;
    char* text;
};

// Members stand in the order of the letters in kEveryFormat, and the two must be changed together.
// The c6 field keeps six bytes in an array of eight.
struct EveryO {
    int32_t flag;           // b
    int32_t number;         // i
    int64_t big;            // I
    unsigned char uid[32];  // u
    char* text;             // s
    void* object;           // o
    ObjDataT data;          // d
    char chars[8];          // c6
    unsigned char bytes[4]; // n4
};
const char kEveryFormat[] = "b;i;I;u;s;o;d;c6;n4;";

// Shared by the formats "i;p;", "i;l;" and "i;z;", which all describe an integer followed by one
// pointer.
struct PointerO {
    int32_t number;
    void* pointer;
};

struct InlineO {
    int32_t number;
    char chars[4];
};

using Bytes = std::vector<unsigned char>;

class DbRecordTest : public hvtest::CoreTest {
protected:
    // Several tests look for a traced message and one requires that none appears, so their results
    // depend on the trace level.
    DbRecordTest() { traceLevel_ = TRACE_LIBVERBOSE; }

    /* A kind's template is made on its first use and kept: make them before counting. */
    void SetUp() override {
        CoreTest::SetUp();
        struct Kind {
            uint32_t magic;
            const char* format;
            int32_t size;
        } kinds[] = {{kPairMagic, "i;s;", int32_t(sizeof(PairO))},
                     {kEveryMagic, kEveryFormat, int32_t(sizeof(EveryO))},
                     {kPointerMagic, "i;p;", int32_t(sizeof(PointerO))},
                     {kBackMagic, "i;l;", int32_t(sizeof(PointerO))},
                     {kInlineMagic, "i;c4;", int32_t(sizeof(InlineO))},
                     {kStanzaMagic, "i;z;", int32_t(sizeof(PointerO))},
                     {DB_RECORD_MAGIC, DB_RECORD_FORMAT, int32_t(sizeof(DbRecordO))},
                     {INDX_FIELD_MAGIC, INDX_FIELD_FORMAT, int32_t(sizeof(IndxFieldO))},
                     {OBJ_STRING_MAGIC, OBJ_STRING_FORMAT, int32_t(sizeof(ObjStringO))}};
        for (const Kind& k : kinds) {
            void* object = nullptr;
            ASSERT_EQ(ObjCreateInternal(&object, k.size, k.magic, k.format, nullptr, MemGetDefaultPoolId()),
                      1);
            ObjRelease(&object);
        }
        // Taken after the loop, so the templates made there are already part of the count. A kind
        // used by a new test belongs in the table above, or its template would be made after this
        // point.
        blocks_ = MemUsedCount();
    }

    // T must match the size registered for the magic in SetUp. The check is an EXPECT because the
    // ASSERT macros return without a value and so cannot stand in a function that returns one; on
    // failure the caller gets null.
    template <typename T> T* make(uint32_t magic, const char* format) {
        void* object = nullptr;
        EXPECT_EQ(
            ObjCreateInternal(&object, int32_t(sizeof(T)), magic, format, nullptr, MemGetDefaultPoolId()), 1);
        return static_cast<T*>(object);
    }

    PairO* pair(int32_t number, const char* text) {
        PairO* p = make<PairO>(kPairMagic, "i;s;");
        p->number = number;
        // Null stays null while "" becomes an allocated string of one zero byte.
        // NullAndEmptyStringsStayApart relies on this difference.
        p->text = text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
        return p;
    }

    // Returns a copy, so a test can alter the bytes without touching the record, and must call
    // this again to see what a setter wrote.
    static Bytes blobOf(const DbRecordO* record) {
        const auto* b = static_cast<const unsigned char*>(record->data.data);
        return Bytes(b, b + record->data.size);
    }

    // A failed conversion is reported but does not stop the test, and the result is then null, so
    // check it before reading the BLOB. The caller releases the record.
    DbRecordO* convert(void* object) {
        DbRecordO* record = nullptr;
        EXPECT_EQ(DbConvertObjectToDbFormat(&record, object), 1);
        return record;
    }

    /* A record of the kind holding exactly these BLOB bytes. */
    DbRecordO* recordWith(uint32_t kind, const char* format, const Bytes& blob) {
        DbRecordO* record = nullptr;
        EXPECT_EQ(ObjCreate(&record, DbRecordO, DB_RECORD_MAGIC, DB_RECORD_FORMAT, MemGetDefaultPoolId()), 1);
        record->kind = kind;
        record->format = StrDuplicateIntoPool(format, MemGetDefaultPoolId());
        record->data.size = int32_t(blob.size());
        record->data.data = MemAllocateFromPool(int64_t(blob.size()), MemGetDefaultPoolId());
        memcpy(record->data.data, blob.data(), blob.size());
        return record;
    }
};

// Reads four bytes, low byte first, with no bounds check: at + 4 must not exceed the size. The top
// byte is widened to unsigned before the shift because a value of 128 or more shifted by 24 does
// not fit a signed int.
uint32_t word(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// Counterpart of word, with the same byte order and the same need for four bytes at the position.
void putWord(Bytes& b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++)
        b[at + size_t(i)] = uint8_t(value >> (8 * i));
}

TEST_F(DbRecordTest, IntegerAndStringGiveTheDocumentedBytes) {
    PairO* p = pair(7, "ab");
    DbRecordO* record = convert(p);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->kind, kPairMagic);
    EXPECT_STREQ(record->format, "i;s;");
    // Sixteen zero header bytes come first. The tail then puts 7 at 16, the count 3 at 20 (two
    // letters and the zero), the offset 28 at 24 and the text at 28, giving 31 bytes. Offsets
    // count from the start of the BLOB, not from the variable part.
    Bytes expected(16, 0);
    Bytes tail = {7, 0, 0, 0, 3, 0, 0, 0, 28, 0, 0, 0, 'a', 'b', 0};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(blobOf(record), expected);
    ObjRelease(&record);
    ObjRelease(&p);
}

TEST_F(DbRecordTest, EveryStorableLetterHasItsSlotAndItsVariableData) {
    EveryO* e = make<EveryO>(kEveryMagic, kEveryFormat);
    e->flag = 1;
    e->number = -2;
    // Eight different byte values, so swapped words or bytes would show in the comparison.
    e->big = 0x0102030405060708LL;
    for (int i = 0; i < 32; i++)
        e->uid[i] = uint8_t(0xa0 + i);
    e->text = StrDuplicateIntoPool("xy", MemGetDefaultPoolId());
    e->data.size = 3;
    e->data.data = MemAllocateFromPool(3, MemGetDefaultPoolId());
    memcpy(e->data.data, "abc", 3);
    // Six bytes take in the terminating zero and fill the c6 field exactly.
    memcpy(e->chars, "hello", 6);
    memcpy(e->bytes, "\x09\x08\x07\x06", 4);
    DbRecordO* record = convert(e);
    ASSERT_NE(record, nullptr);
    Bytes b = blobOf(record);
    ASSERT_EQ(b.size(), 121u); // fixed 104 + 3 + 1 + 3 + 6 + 4

    Bytes uid(32);
    for (int i = 0; i < 32; i++)
        uid[size_t(i)] = uint8_t(0xa0 + i);
    // The rows leave no gap: each starts where the one before ends, and the last covers 17 bytes
    // from 104 to 121. Variable data follows field order, so the offsets run 104, 104 + 3 = 107,
    // 107 + 1 = 108, 108 + 3 = 111 and 111 + 6 = 117. The null object still takes one zero byte.
    struct Row {
        size_t offset;
        Bytes bytes;
    } rows[] = {
        {0, Bytes(16, 0)},                                                              // header left zero
        {16, {1, 0, 0, 0}},                                                             // b
        {20, {0xfe, 0xff, 0xff, 0xff}},                                                 // i
        {24, {8, 7, 6, 5, 4, 3, 2, 1}},                                                 // I, low word first
        {32, uid},                                                                      // u
        {64, {3, 0, 0, 0, 104, 0, 0, 0}},                                               // s: count, offset
        {72, {1, 0, 0, 0, 107, 0, 0, 0}},                                               // o: a null reference
        {80, {3, 0, 0, 0, 108, 0, 0, 0}},                                               // d
        {88, {6, 0, 0, 0, 111, 0, 0, 0}},                                               // c6: N, offset
        {96, {4, 0, 0, 0, 117, 0, 0, 0}},                                               // n4
        {104, {'x', 'y', 0, 0, 'a', 'b', 'c', 'h', 'e', 'l', 'l', 'o', 0, 9, 8, 7, 6}}, // variable part
    };
    // Comparing slice by slice makes a failure name the offset of the slot that moved or changed.
    for (const Row& row : rows)
        EXPECT_EQ(Bytes(b.begin() + long(row.offset), b.begin() + long(row.offset + row.bytes.size())),
                  row.bytes)
            << "at offset " << row.offset;

    void* back = nullptr;
    ASSERT_EQ(DbConvertObjectFromDbFormat(&back, record), 1);
    auto* r = static_cast<EveryO*>(back);
    EXPECT_EQ(r->flag, 1);
    EXPECT_EQ(r->number, -2);
    EXPECT_EQ(r->big, 0x0102030405060708LL);
    EXPECT_EQ(memcmp(r->uid, e->uid, 32), 0);
    EXPECT_STREQ(r->text, "xy");
    EXPECT_EQ(r->object, nullptr);
    ASSERT_EQ(r->data.size, 3);
    EXPECT_EQ(memcmp(r->data.data, "abc", 3), 0);
    EXPECT_STREQ(r->chars, "hello");
    EXPECT_EQ(memcmp(r->bytes, "\x09\x08\x07\x06", 4), 0);
    ObjRelease(&back);
    ObjRelease(&record);
    ObjRelease(&e);
}

TEST_F(DbRecordTest, SubObjectsTravelSerialised) {
    EveryO* e = make<EveryO>(kEveryMagic, kEveryFormat);
    // The new string is handed to e and not released separately here.
    e->object = ObjStringNew("inner");
    DbRecordO* record = convert(e);
    ASSERT_NE(record, nullptr);
    Bytes b = blobOf(record);
    // The o slot starts at 72: its first word is the length of the serialised stream, and the word
    // at 76 is the stream's offset.
    EXPECT_EQ(int32_t(word(b, 72)), ObjSerializedSize(e->object));
    void* back = nullptr;
    ASSERT_EQ(DbConvertObjectFromDbFormat(&back, record), 1);
    EXPECT_STREQ(ObjGetString(static_cast<EveryO*>(back)->object), "inner");
    EXPECT_EQ(static_cast<EveryO*>(back)->text, nullptr);
    ObjRelease(&back);

    // A stream that does not rebuild leaves that field null and keeps the row.
    b[word(b, 76)] = 0x7f;
    // The changed byte is the first of the stream. Count and offset are still valid, so the row
    // passes its bounds checks and just the sub-object fails to rebuild.
    DbRecordO* damaged = recordWith(kEveryMagic, kEveryFormat, b);
    ASSERT_EQ(DbConvertObjectFromDbFormat(&back, damaged), 1);
    EXPECT_EQ(static_cast<EveryO*>(back)->object, nullptr);
    EXPECT_TRUE(hvtest::Traced("Reconstruct failed"));
    ObjRelease(&back);
    ObjRelease(&damaged);
    ObjRelease(&record);
    ObjRelease(&e);
}

TEST_F(DbRecordTest, NullAndEmptyStringsStayApart) {
    // The stored count includes the terminating zero, so "" counts 1 and a null pointer counts 0.
    // That word is what tells them apart when reading back.
    struct Case {
        const char* text;
        uint32_t count;
    } cases[] = {{nullptr, 0}, {"", 1}};
    for (const Case& c : cases) {
        PairO* p = pair(1, c.text);
        DbRecordO* record = convert(p);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(word(blobOf(record), 20), c.count);
        void* back = nullptr;
        ASSERT_EQ(DbConvertObjectFromDbFormat(&back, record), 1);
        if (c.text == nullptr)
            EXPECT_EQ(static_cast<PairO*>(back)->text, nullptr);
        else
            EXPECT_STREQ(static_cast<PairO*>(back)->text, "");
        ObjRelease(&back);
        ObjRelease(&record);
        ObjRelease(&p);
    }
}

TEST_F(DbRecordTest, KindsWithPointersOrBackLinksCannotBeStoredAndSayNothing) {
    PointerO* p = make<PointerO>(kPointerMagic, "i;p;");
    PointerO* l = make<PointerO>(kBackMagic, "i;l;");
    // Cleared after the objects are made, so the search below sees only what the two conversions
    // trace.
    hvtest::TracedLines().clear();
    for (void* object : {static_cast<void*>(p), static_cast<void*>(l)}) {
        DbRecordO* record = nullptr;
        EXPECT_EQ(DbConvertObjectToDbFormat(&record, object), 0);
        EXPECT_EQ(record, nullptr);
    }
    EXPECT_FALSE(hvtest::TracedContaining("DBRECORD"));
    ObjRelease(&p);
    ObjRelease(&l);
}

// Unlike the p and l kinds above, which are refused silently, this refusal must leave a message in
// the trace.
TEST_F(DbRecordTest, StanzaFieldsAreRefusedLoudly) {
    PointerO* z = make<PointerO>(kStanzaMagic, "i;z;");
    DbRecordO* record = nullptr;
    EXPECT_EQ(DbConvertObjectToDbFormat(&record, z), 0); // ProcCrash(0) returns: crashing is off
    EXPECT_EQ(record, nullptr);
    EXPECT_TRUE(hvtest::Traced("Should not get these"));
    ObjRelease(&z);
}

TEST_F(DbRecordTest, DamagedBlobsAreRefusedWhole) {
    PairO* p = pair(7, "ab");
    DbRecordO* good = convert(p);
    ASSERT_NE(good, nullptr);
    const Bytes base = blobOf(good);
    // Position 0 can mean "no change" because no case alters the header. The intact BLOB has 28
    // fixed bytes and 3 of text. A size of 27 cuts the fixed part, a count of 4 from offset 28
    // ends at 32, past 31, and an offset of 29 with count 3 ends at 32 as well.
    struct Case {
        const char* what;
        size_t at;   // word to change, or 0 for none
        uint32_t to; // its new value
        size_t size; // BLOB size to keep
    } cases[] = {
        {"fixed part cut short", 0, 0, 27},
        {"string count past the end", 20, 4, 31},
        {"huge string count", 20, 0x7fffffff, 31},
        {"negative string count", 20, 0xffffffff, 31},
        {"string offset inside the header", 24, 4, 31},
        {"string offset past the end", 24, 29, 31},
        {"negative string offset", 24, 0xfffffff0, 31},
    };
    for (const Case& c : cases) {
        Bytes b = base;
        if (c.at != 0)
            putWord(b, c.at, c.to);
        // Cutting comes after the word is written, while the BLOB still has its full length.
        b.resize(c.size);
        DbRecordO* record = recordWith(kPairMagic, "i;s;", b);
        // A non-null marker that is never dereferenced. Finding it unchanged shows that a refused
        // BLOB leaves the output pointer alone, which a null start could not distinguish from
        // being cleared.
        void* back = reinterpret_cast<void*>(1);
        EXPECT_EQ(DbConvertObjectFromDbFormat(&back, record), 0) << c.what;
        EXPECT_EQ(back, reinterpret_cast<void*>(1)) << c.what;
        ObjRelease(&record);
    }

    // An inline array never takes more than its declared size.
    InlineO* in = make<InlineO>(kInlineMagic, "i;c4;");
    DbRecordO* inlineRecord = convert(in);
    Bytes b = blobOf(inlineRecord);
    // With the extra byte the BLOB is 33 long, so a count of 5 from offset 28 stays within bounds.
    // Only the declared size of 4 is left as a ground for refusal.
    b.push_back('!');
    putWord(b, 20, 5);
    DbRecordO* record = recordWith(kInlineMagic, "i;c4;", b);
    void* back = nullptr;
    EXPECT_EQ(DbConvertObjectFromDbFormat(&back, record), 0);
    EXPECT_EQ(back, nullptr);
    ObjRelease(&record);
    ObjRelease(&inlineRecord);
    ObjRelease(&in);

    // A stored string without its zero ends where its count says.
    b = base;
    // Byte 30 is the string's zero, at 28 + 2. The count of 3 still covers it, and the text must
    // come back as "ab", so the last counted byte is taken as the terminator's place whatever it
    // holds.
    b[30] = 'c';
    record = recordWith(kPairMagic, "i;s;", b);
    ASSERT_EQ(DbConvertObjectFromDbFormat(&back, record), 1);
    EXPECT_STREQ(static_cast<PairO*>(back)->text, "ab");
    ObjRelease(&back);
    ObjRelease(&record);
    ObjRelease(&good);
    ObjRelease(&p);
}

TEST_F(DbRecordTest, AccessorsReadAndWriteOnlyTheirOwnType) {
    EveryO* e = make<EveryO>(kEveryMagic, kEveryFormat);
    DbRecordO* record = convert(e);
    ASSERT_NE(record, nullptr);
    // The setters and getters find a field's type and slot through this template, so it must
    // belong to the kind the BLOB was made from.
    const ObjTemplateT* t = ObjGetTemplateFromObject(e);
    // Points into the record, so the setters change the record's own bytes.
    ObjDataT* blob = &record->data;

    unsigned char uid[32], got[32];
    for (int i = 0; i < 32; i++)
        uid[i] = uint8_t(i * 7);
    EXPECT_EQ(DbFormatSetBoolean(blob, t, 1, 1), 1);
    EXPECT_EQ(DbFormatSetInteger(blob, t, 2, -99), 1);
    // The value needs more than 32 bits, so losing the high word would be noticed.
    EXPECT_EQ(DbFormatSetInt64(blob, t, 3, -5000000000LL), 1);
    EXPECT_EQ(DbFormatSetUnique(blob, t, 4, uid), 1);
    int32_t flag = 0, number = 0;
    int64_t big = 0;
    EXPECT_EQ(DbFormatGetBoolean(&flag, blob, t, 1), 1);
    EXPECT_EQ(DbFormatGetInteger(&number, blob, t, 2), 1);
    EXPECT_EQ(DbFormatGetInt64(&big, blob, t, 3), 1);
    EXPECT_EQ(DbFormatGetUnique(got, blob, t, 4), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(number, -99);
    EXPECT_EQ(big, -5000000000LL);
    EXPECT_EQ(memcmp(got, uid, 32), 0);
    Bytes b = blobOf(record);
    EXPECT_EQ(word(b, 20), uint32_t(-99)); // in place, little-endian

    // Wrong type, field number 0 or past the count: 0 and the output untouched.
    int32_t value = 12345;
    int64_t value64 = 12345;
    for (int32_t field : {0, 1, 3, 5, 10, 11})
        EXPECT_EQ(DbFormatGetInteger(&value, blob, t, field), 0) << field;
    EXPECT_EQ(DbFormatGetBoolean(&value, blob, t, 2), 0);
    EXPECT_EQ(DbFormatGetInt64(&value64, blob, t, 2), 0);
    EXPECT_EQ(DbFormatGetUnique(got, blob, t, 3), 0);
    EXPECT_EQ(DbFormatSetInteger(blob, t, 1, 5), 0);
    EXPECT_EQ(DbFormatSetUnique(blob, t, 5, uid), 0);
    EXPECT_EQ(value, 12345);
    EXPECT_EQ(value64, 12345);

    // A slot outside the BLOB is not touched.
    ObjDataT shortBlob{20, blob->data};
    // The view is 20 bytes long. The integer slot covers 20 to 23 and falls outside, while the
    // boolean slot covers 16 to 19 and just fits.
    EXPECT_EQ(DbFormatGetInteger(&value, &shortBlob, t, 2), 0);
    EXPECT_EQ(DbFormatGetBoolean(&value, &shortBlob, t, 1), 1);
    EXPECT_EQ(value, 1);
    ObjRelease(&record);
    ObjRelease(&e);
}

TEST_F(DbRecordTest, BooleanTableFieldIsWrittenAtItsPlace) {
    IndxFieldO* field = nullptr;
    ASSERT_EQ(ObjCreate(&field, IndxFieldO, INDX_FIELD_MAGIC, INDX_FIELD_FORMAT, MemGetDefaultPoolId()), 1);
    // Type and place are set by hand, so the setter is tested without a table or an open database.
    field->tableType = INDX_TYPE_BOOLEAN;
    field->place = 20;
    Bytes blob(28, 0);
    EXPECT_EQ(DbSetFieldBooleanInBlob(nullptr, blob.data(), field, 1), 1);
    EXPECT_EQ(word(blob, 20), 1u);
    field->tableType = INDX_TYPE_INTEGER;
    // Writes 0 where 1 is stored, so a write that went through despite the wrong type would show
    // in the next check.
    EXPECT_EQ(DbSetFieldBooleanInBlob(nullptr, blob.data(), field, 0), 0);
    EXPECT_EQ(word(blob, 20), 1u);
    ObjRelease(&field);
}

} // namespace
