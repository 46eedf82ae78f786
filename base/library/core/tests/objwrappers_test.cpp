// Value objects and dynamic strings: constructors, kind-checked accessors, ownership of
// texts and blocks, the file-handle close and the growth rules of dynamic strings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/dstring.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/trace.h"
#include "coretest.h"

namespace {

// Fixture for the value-object tests. Objects made through the New and Create forms are checked
// through the accessors, and ownership is followed through block counts, pointer identity and the
// final releases.
class Wrappers : public hvtest::CoreTest {
protected:
    // The dynamic string is made and released before the base class does its own preparation, so
    // the template that outlives the object already exists by then.
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        ObjDStringO* first = ObjDStringNew(nullptr); // its template is made on first use
        ObjRelease(&first);
        CoreTest::SetUp();
    }
};

} // namespace

// Asking for a template with the same magic, size and format as the registered one succeeds and
// hands back the existing template. The signed and unsigned 64-bit kinds share size 8 and format
// "I;", so the magic is what tells them apart. The counts must be 0, so no object of these kinds
// may be alive here.
TEST_F(Wrappers, TheTenKindsAreRegisteredWithTheirFormats) {
    struct {
        uint32_t magic;
        const char* format;
        int32_t size;
    } kinds[] = {
        {OBJ_BOOLEAN_MAGIC, "b;", 4},   {OBJ_INTEGER_MAGIC, "i;", 4},
        {OBJ_INT64_MAGIC, "I;", 8},     {OBJ_UINT64_MAGIC, "I;", 8},
        {OBJ_STRING_MAGIC, "s;", 8},    {OBJ_DATA_FIELD_MAGIC, "d;", 16},
        {OBJ_STANZA_MAGIC, "z;", 8},    {OBJ_UNIQUE_MAGIC, "u;", 32},
        {OBJ_VIEWABLE_MAGIC, "v;", 24}, {OBJ_FILE_HANDLE_MAGIC, "pl;i;o;", 24},
    };
    for (const auto& kind : kinds) {
        ObjTemplateT* t = nullptr;
        ASSERT_EQ(ObjTemplateCreateInternal(&t, kind.size, kind.magic, kind.format, nullptr), 1)
            << kind.format;
        EXPECT_EQ(ObjGetInstanceCount(kind.magic), 0);
        EXPECT_EQ(t->created, 0);
    }
}

// The sample numbers are chosen to reveal a wrong width: -5000000000 does not fit in 32 bits, and
// 18000000000000000000 is above the largest signed 64-bit value. The descriptors 9 and 11 are
// plain numbers; the test opens no file for them.
TEST_F(Wrappers, AccessorsAnswerOnlyForTheirKind) {
    ObjBooleanO* boolean = ObjBooleanNew(1);
    ObjIntegerO* integer = ObjIntegerNew(-7);
    ObjInt64O* big = ObjInt64New(-5000000000LL);
    ObjUInt64O* ubig = ObjUInt64New(18000000000000000000ULL);
    ObjStringO* string = ObjStringNew("text");
    ObjFileHandleO* handle = ObjFileHandleNew(9);

    EXPECT_EQ(ObjGetBoolean(boolean), 1);
    EXPECT_EQ(ObjGetInteger(integer), -7);
    EXPECT_EQ(ObjGetInt64(big), -5000000000LL);
    EXPECT_EQ(ObjGetUInt64(ubig), 18000000000000000000ULL);
    EXPECT_STREQ(ObjGetString(string), "text");
    EXPECT_EQ(ObjGetFileHandle(handle), 9);

    // Every accessor on the wrong kind (and on null) gives its empty answer.
    for (const void* other : {static_cast<const void*>(string), static_cast<const void*>(nullptr)}) {
        EXPECT_EQ(ObjGetInteger(other), 0);
        EXPECT_EQ(ObjGetBoolean(other), 0);
        EXPECT_EQ(ObjGetInt64(other), 0);
        EXPECT_EQ(ObjGetUInt64(other), 0u);
        EXPECT_EQ(ObjGetDataField(other), nullptr);
        EXPECT_EQ(ObjGetDataFieldSize(other), 0);
        EXPECT_EQ(ObjGetDataFieldData(other), nullptr);
        EXPECT_EQ(ObjGetStanza(other), nullptr);
        EXPECT_EQ(ObjGetStanzaPointer(other), nullptr);
        EXPECT_EQ(ObjGetUnique(other), nullptr);
        // The empty answer is -1 here because 0 is a valid descriptor.
        EXPECT_EQ(ObjGetFileHandle(other), -1);
    }
    // The string object was the wrong kind in the loop, so the string accessor needs an object of
    // another kind.
    EXPECT_EQ(ObjGetString(integer), nullptr);
    // A setter on the wrong kind returns 0 and leaves the object alone: the integer still reads -7
    // afterwards.
    EXPECT_EQ(ObjSetInteger(string, 3), 0);
    EXPECT_EQ(ObjSetString(integer, "x"), 0);
    EXPECT_EQ(ObjGetInteger(integer), -7);

    EXPECT_EQ(ObjSetBoolean(boolean, 0), 1);
    EXPECT_EQ(ObjSetInteger(integer, 12), 1);
    EXPECT_EQ(ObjSetInt64(big, 1), 1);
    EXPECT_EQ(ObjSetUInt64(ubig, 2), 1);
    EXPECT_EQ(ObjSetFileHandle(handle, 11), 1);
    EXPECT_EQ(ObjGetBoolean(boolean), 0);
    EXPECT_EQ(ObjGetInteger(integer), 12);
    EXPECT_EQ(ObjGetInt64(big), 1);
    EXPECT_EQ(ObjGetUInt64(ubig), 2u);
    EXPECT_EQ(ObjGetFileHandle(handle), 11);

    // Setting a string frees the old text; the text may even be the object's own.
    int32_t blocks = MemUsedCount();
    // The argument points into the text that is about to be replaced, so that text must not be
    // freed before its characters have been taken; otherwise the copy would read freed memory.
    EXPECT_EQ(ObjSetString(string, ObjGetString(string)), 1);
    EXPECT_STREQ(ObjGetString(string), "text");
    EXPECT_EQ(ObjSetString(string, nullptr), 1);
    EXPECT_EQ(ObjGetString(string), nullptr);
    // Setting the object's own text leaves the number of blocks unchanged, and setting null then
    // gives one text back, so the count ends one below the start.
    EXPECT_EQ(MemUsedCount(), blocks - 1);
    // The block comes from the pool because the object will own it. Four bytes hold "own" and its
    // terminator.
    char* block = static_cast<char*>(MemAllocateFromPool(4, MemGetDefaultPoolId()));
    strcpy(block, "own");
    // The same address comes back, so the text was taken over and not copied. From here on the
    // test must not free the block itself.
    EXPECT_EQ(ObjSetStringNoCopy(string, block), 1);
    EXPECT_EQ(ObjGetString(string), block);

    ObjRelease(&boolean);
    ObjRelease(&integer);
    ObjRelease(&big);
    ObjRelease(&ubig);
    ObjRelease(&string);
    ObjRelease(&handle);
}

TEST_F(Wrappers, StringsAndBlocksAreCopiesOrTakenOver) {
    char text[] = "abc";
    ObjStringO* s = ObjStringNew(text);
    EXPECT_NE(ObjGetString(s), text);
    ObjStringO* nothing = ObjStringNew(nullptr);
    EXPECT_EQ(ObjGetString(nothing), nullptr);
    // The length is an upper limit: with 10 the copy stops at the terminator after "abc", while
    // with 2 it takes "ab" and adds a terminator of its own.
    ObjStringO* ranged = ObjStringNewRanged("abc", 10);
    EXPECT_STREQ(ObjGetString(ranged), "abc");
    ObjStringO* cut = ObjStringNewRanged("abcdef", 2);
    EXPECT_STREQ(ObjGetString(cut), "ab");

    // Data fields carry an explicit size and need no terminator, so the bytes are compared with
    // memcmp.
    ObjDataFieldO* data = ObjDataFieldNew("\x01\x02\x03", 3);
    // This accessor returns the object itself once its kind is confirmed; the bytes come from
    // ObjGetDataFieldData.
    EXPECT_EQ(ObjGetDataField(data), data);
    EXPECT_EQ(ObjGetDataFieldSize(data), 3);
    EXPECT_EQ(memcmp(ObjGetDataFieldData(data), "\x01\x02\x03", 3), 0);
    void* block = MemAllocateFromPool(5, MemGetDefaultPoolId());
    ObjDataFieldO* taken = ObjDataFieldNewNoCopy(block, 5);
    EXPECT_EQ(ObjGetDataFieldData(taken), block);
    // A null pointer with size 0 is accepted and gives an object, not a failure.
    ObjDataFieldO* empty = ObjDataFieldNew(nullptr, 0);
    EXPECT_EQ(ObjGetDataFieldSize(empty), 0);

    ObjViewableO* view = ObjViewableNew(5, "label", nullptr);
    ObjViewInfoT info{};
    ASSERT_EQ(ObjGetViewInfo(&info, view), 1);
    EXPECT_EQ(info.value, 5);
    EXPECT_STREQ(info.text, "label");

    // The loop goes over the addresses of the variables because ObjRelease takes a pointer to the
    // pointer.
    for (ObjStringO** v : {&s, &nothing, &ranged, &cut})
        ObjRelease(v);
    ObjRelease(&data);
    ObjRelease(&taken); // frees the block it took over
    ObjRelease(&empty);
    ObjRelease(&view);
}

TEST_F(Wrappers, StanzaObjectsOwnTheirStanza) {
    StnzT* stanza = nullptr;
    ASSERT_EQ(StnzCreate(&stanza, nullptr, "Title", 0), 1);
    // The object keeps the very pointer it is given, so the stanza belongs to it afterwards and
    // the test does not release it separately.
    ObjStanzaO* object = ObjStanzaNew(stanza);
    EXPECT_EQ(ObjGetStanza(object), stanza);
    EXPECT_EQ(ObjGetStanzaPointer(object), object);
    StnzT* value = nullptr;
    EXPECT_EQ(ObjGetValue(&value, object), 1);
    EXPECT_EQ(value, stanza);
    // A null stanza is refused and the old one stays in place. Creation is more lenient:
    // ObjStanzaCreate accepts null in a later test.
    EXPECT_EQ(ObjSetStanza(object, nullptr), 0);
    EXPECT_EQ(ObjGetStanza(object), stanza);
    ObjViewableO* view = ObjViewableNew(1, nullptr, stanza); // holds a copy
    EXPECT_NE(view->view.stanza, nullptr);
    EXPECT_NE(view->view.stanza, stanza);
    ObjRelease(&view);
    ObjRelease(&object); // releases the stanza
}

// The kind of the object decides how much ObjGetValue writes, so the caller must supply matching
// room: 4 bytes for an integer, 8 for a 64-bit value, a pointer for a string and 32 bytes for a
// unique id.
TEST_F(Wrappers, GetValueCopiesTheValue) {
    ObjIntegerO* integer = ObjIntegerNew(41);
    ObjInt64O* big = ObjInt64New(1LL << 40);
    ObjStringO* string = ObjStringNew("v");
    uint8_t id[32];
    for (int i = 0; i < 32; i++)
        id[i] = uint8_t(i);
    ObjUniqueO* unique = ObjUniqueNewInternal(reinterpret_cast<const UniqueT*>(id));
    ObjDataFieldO* data = ObjDataFieldNew("x", 1);

    int32_t word = 0;
    EXPECT_EQ(ObjGetValue(&word, integer), 1);
    EXPECT_EQ(word, 41);
    int64_t wide = 0;
    EXPECT_EQ(ObjGetValue(&wide, big), 1);
    EXPECT_EQ(wide, 1LL << 40);
    char* text = nullptr;
    EXPECT_EQ(ObjGetValue(&text, string), 1);
    // The string case hands out the address of the object's own text. It is borrowed: the caller
    // must not free it or use it after the release.
    EXPECT_EQ(text, ObjGetString(string));
    uint8_t out[32] = {};
    EXPECT_EQ(ObjGetValue(out, unique), 1);
    EXPECT_EQ(memcmp(out, id, 32), 0);
    // A data field is refused by this call; its bytes and size have accessors of their own.
    EXPECT_EQ(ObjGetValue(out, data), 0);
    EXPECT_EQ(ObjGetValue(nullptr, integer), 0);

    ObjRelease(&integer);
    ObjRelease(&big);
    ObjRelease(&string);
    ObjRelease(&unique);
    ObjRelease(&data);
}

TEST_F(Wrappers, UniqueComparisons) {
    uint8_t id[32] = {};
    for (int i = 0; i < 32; i++)
        id[i] = uint8_t(i + 1);
    ObjUniqueO* a = ObjUniqueNewInternal(reinterpret_cast<const UniqueT*>(id));
    ObjUniqueO* same = ObjUniqueNewInternal(reinterpret_cast<const UniqueT*>(id));
    // Changing the array after objects were made from it also shows that they hold copies; if they
    // shared it, the comparison of a with phase below would find them equal.
    id[29] ^= 0xff; // the phase differs: the same session instance, another id
    ObjUniqueO* phase = ObjUniqueNewInternal(reinterpret_cast<const UniqueT*>(id));
    // Byte 29 stays flipped, so job differs from a in two bytes. As phase shows that byte 29 does
    // not matter for the session, the mismatch must come from byte 20.
    id[20] ^= 0xff; // the job differs
    ObjUniqueO* job = ObjUniqueNewInternal(reinterpret_cast<const UniqueT*>(id));
    ObjIntegerO* integer = ObjIntegerNew(1);

    EXPECT_EQ(ObjUniqueEqual(a, same), 1);
    EXPECT_EQ(ObjUniqueEqual(a, phase), 0);
    EXPECT_EQ(ObjUniqueSameSessionId(a, phase), 1);
    EXPECT_EQ(ObjUniqueSameSessionId(a, job), 0);
    EXPECT_EQ(ObjUniqueEqual(a, integer), 0);
    // The id is read in place at the object's own address, so the pointer is good only as long as
    // the object lives.
    EXPECT_EQ(ObjGetUnique(a), reinterpret_cast<UniqueT*>(a));

    ObjUniqueO* out = nullptr;
    EXPECT_EQ(ObjUniqueCreateInternal(nullptr, nullptr), 0);
    EXPECT_EQ(ObjUniqueCreateInternal(&out, reinterpret_cast<const UniqueT*>(id)), 1);
    // The array still holds the bytes that job was made from, with both flips, hence the match.
    EXPECT_EQ(ObjUniqueEqual(out, job), 1);
    for (ObjUniqueO** v : {&a, &same, &phase, &job, &out})
        ObjRelease(v);
    ObjRelease(&integer);
}

TEST_F(Wrappers, CreateFormsNeedAnOutVariable) {
    EXPECT_EQ(ObjIntegerCreate(nullptr, 1), 0);
    // Just the newest traced line is compared, so this check has to follow its call directly. The
    // wording differs between forms: singular here, plural for the viewable.
    EXPECT_EQ(hvtest::TracedLines().back(), "Invalid Argument");
    EXPECT_EQ(ObjStringCreate(nullptr, "x"), 0);
    EXPECT_EQ(ObjViewableCreate(nullptr, 1, nullptr, nullptr), 0);
    EXPECT_EQ(hvtest::TracedLines().back(), "Invalid Arguments");

    ObjBooleanO* b = nullptr;
    ObjIntegerO* i = nullptr;
    ObjInt64O* l = nullptr;
    ObjUInt64O* u = nullptr;
    ObjStringO* s = nullptr;
    ObjDataFieldO* d = nullptr;
    ObjDataFieldO* dn = nullptr;
    ObjStanzaO* z = nullptr;
    ObjViewableO* v = nullptr;
    EXPECT_EQ(ObjBooleanCreate(&b, 1), 1);
    EXPECT_EQ(ObjIntegerCreate(&i, 2), 1);
    EXPECT_EQ(ObjInt64Create(&l, 3), 1);
    EXPECT_EQ(ObjUInt64Create(&u, 4), 1);
    EXPECT_EQ(ObjStringCreate(&s, "5"), 1);
    EXPECT_EQ(ObjDataFieldCreate(&d, "6", 1), 1);
    // A null block of size 0 can be taken over, just as ObjDataFieldNew accepts null with size 0.
    EXPECT_EQ(ObjDataFieldCreateNoCopy(&dn, nullptr, 0), 1);
    EXPECT_EQ(ObjStanzaCreate(&z, nullptr), 1);
    EXPECT_EQ(ObjViewableCreate(&v, 7, "7", nullptr), 1);
    EXPECT_EQ(ObjGetInteger(i), 2);
    EXPECT_STREQ(ObjGetString(s), "5");
    ObjRelease(&b);
    ObjRelease(&i);
    ObjRelease(&l);
    ObjRelease(&u);
    ObjRelease(&s);
    ObjRelease(&d);
    ObjRelease(&dn);
    ObjRelease(&z);
    ObjRelease(&v);
}

// A pipe supplies a real descriptor, so the close can be observed from outside: F_GETFD fails on a
// descriptor that is no longer open. The write end was not given to the object and is closed by
// hand.
TEST_F(Wrappers, FileHandleCloseClosesAndReleases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    void* handle = ObjFileHandleNew(fds[0]);
    EXPECT_EQ(ObjFileHandleClose(&handle), 1);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1); // closed
    close(fds[1]);

    void* integer = ObjIntegerNew(3);
    // Keeps the address to show that a refused close neither releases the object nor clears the
    // caller's pointer, which is why the integer is still released at the end.
    void* kept = integer;
    EXPECT_EQ(ObjFileHandleClose(&integer), 0);
    EXPECT_EQ(integer, kept);
    EXPECT_EQ(ObjFileHandleClose(nullptr), 0);
    ObjRelease(&integer);
}

// ---- Dynamic strings ----

namespace {
// Copies up to the first terminator, so the result does not depend on spare capacity behind the
// text.
std::string textOf(ObjDStringO* d) {
    return static_cast<const char*>(d->buffer.data);
}
} // namespace

// Follows used bytes and capacity separately. Used bytes include the terminator, and when a text
// does not fit, the new capacity is twice the bytes needed: "ab" needs 3 and gets 6.
TEST_F(Wrappers, DynamicStringsDoubleAsTheyGrow) {
    ObjDStringO* d = ObjDStringNew("ab");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->buffer.size, 6);
    EXPECT_EQ(DStringBytesUsed(d), 3);
    // Three used bytes plus four new ones make 7, which exceeds 6, so the capacity becomes 14.
    DStringAppendSized(d, "cdef", 4);
    EXPECT_EQ(d->buffer.size, 14);
    EXPECT_EQ(DStringBytesUsed(d), 7);
    EXPECT_EQ(textOf(d), "abcdef");
    DStringAppendSized(d, "g", 0); // nothing
    EXPECT_EQ(DStringBytesUsed(d), 7);
    DStringAppendInteger(d, -42);
    DStringAppendInt64(d, 1LL << 40);
    EXPECT_EQ(textOf(d), "abcdef-421099511627776");
    DStringAppendCharNTimes(d, '.', 3);
    EXPECT_EQ(textOf(d), "abcdef-421099511627776...");
    EXPECT_EQ(DStringLastChar(d), '.');
    // The result is 0 although the character is removed, so it must not be read like the 1 that
    // other calls return on success.
    EXPECT_EQ(DStringDeleteLastChar(d), 0);
    EXPECT_EQ(textOf(d), "abcdef-421099511627776..");
    EXPECT_EQ(size_t(DStringBytesUsed(d)), textOf(d).size() + 1);

    // With a null text the size 5 is ignored and the string becomes empty, leaving one used byte
    // for the terminator.
    DStringSetSized(d, nullptr, 5);
    EXPECT_EQ(textOf(d), "");
    EXPECT_EQ(DStringBytesUsed(d), 1);
    EXPECT_EQ(DStringLastChar(d), 0);
    int32_t capacity = d->buffer.size;
    DStringSetSized(d, "xyz", 3);
    EXPECT_EQ(textOf(d), "xyz");
    EXPECT_EQ(d->buffer.size, capacity); // fits: the buffer stays
    std::string longer(100, 'q');
    DStringSetSized(d, longer.data(), 100);
    // 100 characters and the terminator need 101 bytes, and twice that is 202.
    EXPECT_EQ(d->buffer.size, 202);
    EXPECT_EQ(textOf(d), longer);
    DStringSetSized(d, "z", 1);
    EXPECT_EQ(DStringLastChar(d), 'z');

    char* out = nullptr;
    // Surrendering hands the text to the caller and clears the string pointer, so there is no
    // object left to release; the caller frees the text with MemFree.
    EXPECT_EQ(DStringSurrenderString(&d, &out), 1);
    EXPECT_EQ(d, nullptr);
    EXPECT_STREQ(out, "z");
    MemFree(&out);
}

TEST_F(Wrappers, DynamicStringConstruction) {
    ObjDStringO* empty = ObjDStringNew(nullptr);
    EXPECT_EQ(DStringBytesUsed(empty), 1);
    // Even an empty string needs one byte for its terminator, doubled to 2.
    EXPECT_EQ(empty->buffer.size, 2);
    ObjDStringO* sized = ObjDStringNewSized("abc", 100);
    // "abc" needs 4 bytes. A requested capacity of 100 holds them and is used as given; a request
    // of 2 does not, so the doubling rule gives 8.
    EXPECT_EQ(sized->buffer.size, 100);
    ObjDStringO* small = ObjDStringNewSized("abc", 2);
    EXPECT_EQ(small->buffer.size, 8);
    // Appending byte by byte grows the buffer only a logarithmic number of times.
    int grown = 0;
    for (int i = 0; i < 10000; i++) {
        int32_t before = empty->buffer.size;
        DStringAppendSized(empty, "x", 1);
        grown += empty->buffer.size != before;
    }
    EXPECT_EQ(DStringBytesUsed(empty), 10001);
    // By the doubling rule the capacity goes 2, 6, 14, 30 and so on up to 16382, which is 12
    // growths for 10001 bytes; the limit of 14 leaves a little slack.
    EXPECT_LE(grown, 14);
    EXPECT_EQ(DStringBytesUsed(nullptr), 0);
    EXPECT_EQ(DStringAppendSized(nullptr, "x", 1), nullptr);
    ObjIntegerO* notDString = ObjIntegerNew(1);
    // The cast forces an object of another kind through the typed parameter. The kind check has to
    // refuse it before the buffer fields are touched, since an integer object has none.
    EXPECT_EQ(DStringAppendSized(reinterpret_cast<ObjDStringO*>(notDString), "x", 1), nullptr);
    ObjRelease(&notDString);
    ObjRelease(&empty);
    ObjRelease(&sized);
    ObjRelease(&small);
}
