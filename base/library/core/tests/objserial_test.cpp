// Object serialisation: the exact bytes of the stream, round trips, sharing, local fields,
// lists, trees, stanzas, shapes and translators, buffers, and refusal of damaged input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/trace.h"
#include "core/tree.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Test kinds; their magics keep the magic rule and stay clear of the registry's.
constexpr uint32_t kPairMagic = 0xcfff0001u;       // "o;o;"
// Magics are written low byte first, so 0xcfff0004 appears as "04 00 ff cf" in the hex streams
// below. Changing one of these numbers means changing those strings as well.
constexpr uint32_t kLocalMagic = 0xcfff0002u;      // "o;ol;"
constexpr uint32_t kEveryMagic = 0xcfff0003u;      // every field type that travels
constexpr uint32_t kBoxMagic = 0xcfff0004u;        // "o;"
constexpr uint32_t kShapeMagic = 0xcfff0005u;      // "i;" then a second shape
constexpr uint32_t kTranslatedMagic = 0xcfff0006u; // registered "i;i;", old shape "i;"

// Two object references side by side: the smallest kind that can hold one object twice, which is
// what the sharing tests need.
struct PairO {
    void* first;
    void* second;
};
// Both fields hold objects, but the "ol" one is written as a null tag in the normal form and in
// full in the local form.
struct LocalO {
    void* carried;
    void* local;
};
// One reference and nothing else, so boxes can be chained to any depth to test the nesting bound.
struct BoxO {
    void* inside;
};
// The fields stand in the order of kEveryFormat, which is what tells the library where each one
// lies; change the two together.
struct EveryO {
    int32_t flag;         // b
    int32_t number;       // i
    char* text;           // s
    void* object;         // o
    ObjDataT data;        // d
    char inlined[8];      // c5
    ObjViewInfoT view;    // v
    int64_t big;          // I
    unsigned char id[32]; // u
    void* pointer;        // p
};
struct OneO {
    int32_t a;
};
struct TwoO {
    int32_t a;
    int32_t b;
};

// "c5" declares five bytes, while the struct gives the array eight: the size is rounded up in
// memory but not in the stream.
const char kEveryFormat[] = "b;i;s;o;d;c5;v;I;u;p;";

// Text of the trace entries since the last clear, one per line. A test that looks for a message
// from one particular call clears it just before that call.
std::string gTraced;

// The entry's text starts TRACE_ENTRY_HEAD bytes into it and is read up to its NUL.
int32_t recordTrace(const TraceEntryT* entry, int32_t, int32_t) {
    gTraced += reinterpret_cast<const char*>(entry) + TRACE_ENTRY_HEAD;
    gTraced += '\n';
    return 1;
}

std::string hex(const Bytes& bytes) {
    std::string out;
    // Room for two digits, the space and the NUL that snprintf adds.
    char two[4];
    for (unsigned char b : bytes) {
        snprintf(two, sizeof two, "%02x ", b);
        out += two;
    }
    // The trailing space goes, so that results compare equal to the literals in the tests; an
    // empty string has no last character to remove.
    if (!out.empty())
        out.pop_back();
    return out;
}

// The inverse of hex(). Each "%2x" takes up to two digits and "%n" tells how far to step, so the
// digits may also run together: 64 zeros give 32 bytes. Reading stops at the end of the text or at
// the first thing that is not a hex digit.
Bytes fromHex(const std::string& text) {
    Bytes out;
    unsigned value;
    int used;
    const char* p = text.c_str();
    while (sscanf(p, "%2x%n", &value, &used) == 1) {
        out.push_back(static_cast<unsigned char>(value));
        p += used;
        while (*p == ' ')
            ++p;
    }
    return out;
}

// Writes with a capacity of exactly the counted size. A failed count of -1 becomes an empty
// vector, because size_t(-1) would ask for an impossible length.
Bytes serialize(void* object) {
    int32_t size = ObjSerializedSize(object);
    EXPECT_GT(size, 0);
    Bytes out(size_t(size > 0 ? size : 0));
    EXPECT_EQ(ObjSerializeToMemorySized(object, out.data(), size), size);
    return out;
}

// Expects the whole input to be used up, so stray bytes at the end fail the test. The caller owns
// the object; on failure the result is whatever the reader left in object, which starts as null.
void* reconstruct(const Bytes& bytes) {
    void* object = nullptr;
    EXPECT_EQ(ObjReconstructFromMemorySized(&object, bytes.data(), int32_t(bytes.size())),
              int32_t(bytes.size()));
    return object;
}

// The format must describe T field by field, since only its size is taken from the type. The first
// object made of a magic also registers that kind's template.
template <typename T> T* make(uint32_t magic, const char* format) {
    void* object = nullptr;
    EXPECT_EQ(ObjCreateInternal(&object, int32_t(sizeof(T)), magic, format, nullptr, MemGetDefaultPoolId()),
              1);
    return static_cast<T*>(object);
}

int32_t refs(const void* object) {
    return ObjHeaderOf(object)->refCount;
}

// Text fields are freed along with their object, so they need a block from the pool; a string
// literal could not be given back.
char* poolString(const char* text) {
    size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(MemAllocateFromPool(int64_t(n), MemGetDefaultPoolId()));
    memcpy(copy, text, n);
    return copy;
}

// A stanza [category:title] with one key "Port" holding "7000" and an empty value.
StnzT* makeStanza(const char* category, const char* title) {
    // Room for two keys, of which one is used, and room for four values, of which two are used:
    // count and capacity differ, so a stream that mixed them up would show it.
    StnzT* stanza = nullptr;
    EXPECT_EQ(StnzCreate(&stanza, category, title, 2), 1);
    StnzKeyT* key = nullptr;
    EXPECT_EQ(StnzCreateKey(&key, "Port", 4), 1);
    EXPECT_EQ(StnzAddValueToKey(&key, "7000"), 1);
    // A null value is a legal entry and counts as one: the key ends with two values.
    EXPECT_EQ(StnzAddValueToKey(&key, nullptr), 1);
    // Key and stanza are passed by address: the key now belongs to the stanza, and nothing here
    // frees it.
    EXPECT_EQ(StnzAddKeyToStanza(&stanza, &key), 1);
    return stanza;
}

// Templates live as long as the process: make them before counting what a test leaves.
void registerKinds() {
    // Releasing these at once leaves the templates behind. The object and text fields were not
    // set, so this relies on new objects starting with null pointers.
    void* object = make<PairO>(kPairMagic, "o;o;");
    ObjRelease(&object);
    object = make<LocalO>(kLocalMagic, "o;ol;");
    ObjRelease(&object);
    object = make<EveryO>(kEveryMagic, kEveryFormat);
    ObjRelease(&object);
    object = make<BoxO>(kBoxMagic, "o;");
    ObjRelease(&object);
}

class Serial : public ::testing::Test {
protected:
    // The order matters: kinds are registered before the two counts are taken, as their templates
    // keep memory blocks that would otherwise look like leaks. The callback is set after
    // registration, so gTraced starts empty for the test itself.
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        registerKinds();
        gTraced.clear();
        TraceSetCallback(recordTrace);
        objects_ = ObjCount();
        blocks_ = MemUsedCount();
    }
    // Takes recordTrace out again, so nothing is collected once the test is over.
    void TearDown() override { TraceSetCallback(nullptr); }
    // Everything the test made has been released again.
    void expectNothingLeft() {
        // Objects and memory blocks are counted separately: a block such as a string can be left
        // behind when every object is gone. Tests that register further kinds compare the object
        // count alone, because the new templates keep blocks.
        EXPECT_EQ(ObjCount(), objects_);
        EXPECT_EQ(MemUsedCount(), blocks_);
    }
    // A substring search through all lines collected since the last clear, so a fragment of a
    // message is enough.
    bool traced(const std::string& text) const { return gTraced.find(text) != std::string::npos; }

    int32_t objects_ = 0;
    int32_t blocks_ = 0;
};

// The layout of a plain object in 16 bytes: tag 01, four bytes of magic, the format's length 3
// with its NUL, "i;" and the NUL, then the value 7 as a little-endian word.
const char kInteger7[] = "01 2a f2 6c c9 03 00 00 00 69 3b 00 07 00 00 00";

} // namespace

// ---- The exact bytes ----

struct ByteCase {
    const char* name;
    // Called inside the loop, so each object is made just before it is written and released before
    // the next case.
    std::function<void*()> build;
    std::string bytes;
};

TEST_F(Serial, StreamsHaveTheirExactBytes) {
    // Magic and format of an integer, without tag and value, so that a case can put tag 01 or tag
    // 02 and a number before it.
    const std::string integer = "2a f2 6c c9 03 00 00 00 69 3b 00 ";
    const std::vector<ByteCase> cases = {
        {"null", [] { return nullptr; }, "00"},
        {"integer 7", [] { return ObjIntegerNew(7); }, kInteger7},
        {"null string", [] { return ObjStringNew(nullptr); },
         "01 6f ec 6c c9 03 00 00 00 73 3b 00 00 00 00 00"},
        {"empty string", [] { return ObjStringNew(""); },
         "01 6f ec 6c c9 03 00 00 00 73 3b 00 01 00 00 00 00"},
        {"shared object: tag 2, then tag 3",
         [] {
             // The first meeting writes tag 02, the number 1 and the whole integer; the second
             // writes tag 03 and the number alone. The reference count is raised because each of
             // the two fields releases its own reference.
             auto* pair = make<PairO>(kPairMagic, "o;o;");
             pair->first = ObjIntegerNew(5);
             ObjIncRefCount(pair->first);
             pair->second = pair->first;
             return pair;
         },
         "01 01 00 ff cf 05 00 00 00 6f 3b 6f 3b 00 02 01 00 00 00 " + integer +
             "05 00 00 00 03 01 00 00 00"},
        {"list of three integers",
         [] {
             // After the list's magic come the item kind, the count 3 and a null tag for the
             // missing cookie. The magic is repeated after the last item, as a check that reader
             // and writer are still in step.
             ListO* list = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
             for (int32_t v = 1; v <= 3; ++v) {
                 void* item = ObjIntegerNew(v);
                 ListPushLastItemInternal(list, &item);
             }
             return list;
         },
         "01 b9 f9 a2 c8 2a f2 6c c9 03 00 00 00 00 01 " + integer + "01 00 00 00 01 " + integer +
             "02 00 00 00 01 " + integer + "03 00 00 00 b9 f9 a2 c8"},
        {"tree with one open root node",
         [] {
             // The tree, too, closes with its own magic. Opening the node matters here, because
             // the open flag is part of the bytes.
             TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
             void* item = ObjIntegerNew(7);
             TreeNodeO* node = TreePushRootItem(&item, tree);
             TreeNodeOpen(node);
             return tree;
         },
         std::string("01 a1 f9 a2 c8 00 01 01 ") + kInteger7 + " 00 00 a1 f9 a2 c8"},
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        void* object = c.build();
        Bytes bytes = serialize(object);
        EXPECT_EQ(hex(bytes), c.bytes);
        // Reading gives back an object that writes the very same bytes.
        void* again = reconstruct(bytes);
        // The null case has nothing to write again: its one byte 00 reads back as a null pointer.
        if (object != nullptr) {
            ASSERT_NE(again, nullptr);
            // For the shared pair this also shows that the rebuilt integer has two references;
            // with one it would be written under tag 01.
            EXPECT_EQ(hex(serialize(again)), c.bytes);
        }
        ObjRelease(&again);
        ObjRelease(&object);
    }
    expectNothingLeft();
}

TEST_F(Serial, SharedObjectIsRebuiltOnceWithTwoReferences) {
    auto* pair = make<PairO>(kPairMagic, "o;o;");
    pair->first = ObjStringNew("shared");
    // Two fields, two references: without this, releasing the pair would release the string once
    // too often.
    ObjIncRefCount(pair->first);
    pair->second = pair->first;
    Bytes bytes = serialize(pair);
    // The original goes before the read, so the equal pointers found below can belong to nothing
    // but the copy.
    ObjRelease(&pair);

    auto* copy = static_cast<PairO*>(reconstruct(bytes));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->first, copy->second);
    // Exactly two: one fewer would free the string too early when the copy is released, one more
    // would leave it behind.
    EXPECT_EQ(refs(copy->first), 2);
    EXPECT_STREQ(ObjGetString(copy->first), "shared");
    ObjRelease(&copy);
    expectNothingLeft();
}

TEST_F(Serial, EveryFieldTypeSurvivesARoundTrip) {
    auto* every = make<EveryO>(kEveryMagic, kEveryFormat);
    every->flag = 42; // any non-zero is written and read back as 1
    every->number = -5;
    every->text = poolString("hello");
    every->object = ObjIntegerNew(9);
    // A data field is a size and a block. The block comes from the pool, as the object frees it.
    every->data.size = 3;
    every->data.data = MemAllocateFromPool(3, MemGetDefaultPoolId());
    memcpy(every->data.data, "\x01\x02\x03", 3);
    // Five characters and no NUL fill the declared size; the other three bytes of the array are
    // not part of the stream.
    memcpy(every->inlined, "abcde", 5);
    every->view.value = 77;
    every->view.text = poolString("view");
    // Negative and wider than 32 bits, so losing the high half or the sign would show.
    every->big = -0x123456789abLL;
    // The largest value is 31 * 7 = 217, so all 32 bytes are different and fit without wrapping.
    for (int i = 0; i < 32; ++i)
        every->id[i] = static_cast<unsigned char>(i * 7);
    // Any address that is not null will do: the point is that the copy gets null and not this
    // value.
    every->pointer = every;

    Bytes bytes = serialize(every);
    // c5 is written as its declared size 5, not the rounded 8; p as one word.
    EXPECT_NE(hex(bytes).find("05 00 00 00 61 62 63 64 65"), std::string::npos);
    auto* copy = static_cast<EveryO*>(reconstruct(bytes));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->flag, 1);
    EXPECT_EQ(copy->number, -5);
    EXPECT_STREQ(copy->text, "hello");
    EXPECT_EQ(ObjGetInteger(copy->object), 9);
    ASSERT_EQ(copy->data.size, 3);
    EXPECT_EQ(memcmp(copy->data.data, "\x01\x02\x03", 3), 0);
    EXPECT_EQ(memcmp(copy->inlined, "abcde", 5), 0);
    EXPECT_EQ(copy->view.value, 77);
    EXPECT_STREQ(copy->view.text, "view");
    // The view's stanza was not set, and its absence has to survive as well.
    EXPECT_EQ(copy->view.stanza, nullptr);
    EXPECT_EQ(copy->big, -0x123456789abLL);
    EXPECT_EQ(memcmp(copy->id, every->id, 32), 0);
    // A pointer of the writing process means nothing here: it is not brought back.
    EXPECT_EQ(copy->pointer, nullptr);
    ObjRelease(&copy);
    ObjRelease(&every);
    expectNothingLeft();
}

TEST_F(Serial, StanzaIsWrittenAsCategoryColonTitleWithItsKeys) {
    StnzT* stanza = makeStanza("Machine", "alpha");
    // The holder takes the stanza over, so releasing the holder is all the cleanup needed.
    ObjStanzaO* holder = ObjStanzaNew(stanza);
    ASSERT_NE(holder, nullptr);
    Bytes bytes = serialize(holder);
    // Sizes of texts include the NUL: 0e is 14, the 13 characters of "Machine:alpha" and one more.
    // "Port" and "7000" give 5 each, and the null value is a bare size of 0 with no bytes after
    // it.
    const std::string expected =
        "01 d4 ee 6c c9 03 00 00 00 7a 3b 00 "
        "01 0e 00 00 00 4d 61 63 68 69 6e 65 3a 61 6c 70 68 61 00 " // "Machine:alpha"
        "01 00 00 00 02 00 00 00 "                                  // keys 1, room 2
        "05 00 00 00 50 6f 72 74 00 02 00 00 00 04 00 00 00 "       // "Port", 2 values
        "05 00 00 00 37 30 30 30 00 00 00 00 00";                   // "7000", empty
    EXPECT_EQ(hex(bytes), expected);

    auto* copy = static_cast<ObjStanzaO*>(reconstruct(bytes));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->stanza, nullptr);
    // The single text of the stream is split again at the colon into category and title.
    EXPECT_STREQ(copy->stanza->category, "Machine");
    EXPECT_STREQ(copy->stanza->title, "alpha");
    ASSERT_EQ(copy->stanza->keyCount, 1);
    EXPECT_EQ(copy->stanza->keyCapacity, 2);
    StnzKeyT* key = copy->stanza->keys[0];
    EXPECT_STREQ(key->keyword, "Port");
    ASSERT_EQ(key->valueCount, 2);
    EXPECT_STREQ(key->values[0], "7000");
    // Size 0 comes back as a null pointer, not as an empty string, which would have size 1.
    EXPECT_EQ(key->values[1], nullptr);
    EXPECT_EQ(hex(serialize(copy)), expected);
    ObjRelease(&copy);
    ObjRelease(&holder);
    expectNothingLeft();
}

TEST_F(Serial, StanzaWithoutCategoryIsOnlyItsTitle) {
    ObjStanzaO* holder = ObjStanzaNew(makeStanza(nullptr, "alpha"));
    Bytes bytes = serialize(holder);
    // 6 is "alpha" and its NUL: without a category there is no colon either.
    EXPECT_NE(hex(bytes).find("01 06 00 00 00 61 6c 70 68 61 00"), std::string::npos);
    auto* copy = static_cast<ObjStanzaO*>(reconstruct(bytes));
    ASSERT_NE(copy, nullptr);
    // Null, as it was given, and not an empty string.
    EXPECT_EQ(copy->stanza->category, nullptr);
    EXPECT_STREQ(copy->stanza->title, "alpha");
    ObjRelease(&copy);
    ObjRelease(&holder);
    expectNothingLeft();
}

TEST_F(Serial, LocalFieldTravelsOnlyInLocalForm) {
    auto* local = make<LocalO>(kLocalMagic, "o;ol;");
    local->carried = ObjIntegerNew(1);
    local->local = ObjIntegerNew(2);

    Bytes normal = serialize(local);
    // The same reader serves both forms: the tag in the stream tells it whether the local field
    // holds an object.
    auto* fromNormal = static_cast<LocalO*>(reconstruct(normal));
    ASSERT_NE(fromNormal, nullptr);
    EXPECT_EQ(ObjGetInteger(fromNormal->carried), 1);
    // The field is left out of the normal form, although the original object holds a value there.
    EXPECT_EQ(fromNormal->local, nullptr);

    int32_t size = ObjSerializedSizeLocal(local);
    // An integer of 16 bytes replaces a null tag of 1 byte, hence 16 - 1 = 15.
    ASSERT_EQ(size, int32_t(normal.size()) + 15); // the null tag became a 16-byte integer
    Bytes full(size_t(size) + 10);
    // In and out: the capacity goes in, here ten bytes more than needed, and the size written
    // comes out.
    int32_t inOut = int32_t(full.size());
    ASSERT_EQ(ObjSerializeLocal(local, full.data(), &inOut), 1);
    EXPECT_EQ(inOut, size);
    // The spare bytes must go, because reconstruct() expects the input to end where the stream
    // does.
    full.resize(size_t(size));
    auto* fromLocal = static_cast<LocalO*>(reconstruct(full));
    ASSERT_NE(fromLocal, nullptr);
    ASSERT_NE(fromLocal->local, nullptr);
    // A different address proves that the object itself was sent, and not its pointer.
    EXPECT_NE(fromLocal->local, local->local);
    EXPECT_EQ(ObjGetInteger(fromLocal->local), 2);

    inOut = size - 1; // the capacity bounds the local form too
    EXPECT_EQ(ObjSerializeLocal(local, full.data(), &inOut), 0);

    ObjRelease(&fromLocal);
    ObjRelease(&fromNormal);
    ObjRelease(&local);
    expectNothingLeft();
}

TEST_F(Serial, TreeKeepsOrderOpenFlagsAndCookie) {
    // A(B, C), D with A open and a cookie on the tree.
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    // Root items are pushed at the front: D goes in first and A second, yet A ends up as the first
    // root.
    void* item = ObjStringNew("D");
    TreePushRootItem(&item, tree);
    // item can be used again at once, since the push has taken over the reference it held.
    item = ObjStringNew("A");
    TreeNodeO* a = TreePushRootItem(&item, tree);
    TreeNodeOpen(a);
    item = ObjStringNew("B");
    // With 0 the new node becomes a child of the given node.
    TreeNodeO* b = TreePushItem(&item, a, 0);
    item = ObjStringNew("C");
    // Here the given node is b, and with 3 the new node lands beside it: C follows B under A and
    // is not a child of B.
    TreePushItem(&item, b, 3);
    void* cookie = ObjIntegerNew(99);
    TreeSetCookie(tree, cookie);
    // The tree keeps a reference of its own to the cookie, unlike the pushes, which take over the
    // caller's; this one has to be released.
    ObjRelease(&cookie);

    Bytes bytes = serialize(tree);
    auto* copy = static_cast<TreeO*>(reconstruct(bytes));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ObjGetInteger(copy->cookie), 99);
    TreeNodeO* ca = copy->first;
    ASSERT_NE(ca, nullptr);
    EXPECT_STREQ(ObjGetString(ca->object), "A");
    EXPECT_EQ(ca->open, 1);
    ASSERT_NE(ca->firstChild, nullptr);
    EXPECT_STREQ(ObjGetString(ca->firstChild->object), "B");
    EXPECT_EQ(ca->firstChild->open, 0);
    ASSERT_NE(ca->firstChild->next, nullptr);
    EXPECT_STREQ(ObjGetString(ca->firstChild->next->object), "C");
    // The chain of next links alone would not show a wrong lastChild or parent, so those are
    // checked on their own.
    EXPECT_EQ(ca->lastChild, ca->firstChild->next);
    EXPECT_EQ(ca->firstChild->next->parent, ca);
    ASSERT_NE(ca->next, nullptr);
    EXPECT_STREQ(ObjGetString(ca->next->object), "D");
    EXPECT_EQ(copy->last, ca->next);
    EXPECT_EQ(hex(serialize(copy)), hex(bytes));
    ObjRelease(&copy);
    ObjRelease(&tree);
    expectNothingLeft();
}

// ---- Damaged and hostile input ----

TEST_F(Serial, DamagedListEndIsRefused) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    void* item = ObjIntegerNew(1);
    ListPushLastItemInternal(list, &item);
    Bytes bytes = serialize(list);
    ObjRelease(&list);
    // The last byte belongs to the list magic that closes the stream: c8 becomes c9, while
    // everything before it stays valid. The item has already been rebuilt when the error is found
    // and must be released again.
    bytes[bytes.size() - 1] ^= 0x01;
    gTraced.clear();
    // A value that is not null, so the null found afterwards shows that the reader clears the
    // pointer on failure.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(ObjReconstructFromMemorySized(&out, bytes.data(), int32_t(bytes.size())), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(traced("Failed to validate end of list (")) << gTraced;
    EXPECT_TRUE(traced("ObjReconstruct failed"));
    expectNothingLeft();
}

TEST_F(Serial, EveryTruncationOfEveryKindOfStreamIsRefused) {
    std::vector<std::pair<const char*, void*>> objects;
    objects.push_back({"integer", ObjIntegerNew(7)});
    objects.push_back({"string", ObjStringNew("text")});
    {
        // Flag, number, the inline array and some others keep their initial values; the fields set
        // here are those that own memory, which a read cut short has to give back.
        auto* every = make<EveryO>(kEveryMagic, kEveryFormat);
        every->text = poolString("t");
        every->object = ObjStringNew("o");
        every->data.size = 2;
        every->data.data = MemAllocateFromPool(2, MemGetDefaultPoolId());
        every->view.text = poolString("v");
        objects.push_back({"every field", every});
    }
    {
        auto* pair = make<PairO>(kPairMagic, "o;o;");
        pair->first = ObjIntegerNew(3);
        // A cut after the first field leaves a half-built pair whose integer is also known by
        // number, so both ways of reaching it must be undone correctly.
        ObjIncRefCount(pair->first);
        pair->second = pair->first;
        objects.push_back({"shared", pair});
    }
    {
        ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
        for (int32_t v = 0; v < 3; ++v) {
            void* item = ObjIntegerNew(v);
            ListPushLastItemInternal(list, &item);
        }
        objects.push_back({"list", list});
    }
    {
        TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
        void* item = ObjStringNew("root");
        TreeNodeO* root = TreePushRootItem(&item, tree);
        item = ObjStringNew("child");
        TreePushItem(&item, root, 0);
        objects.push_back({"tree", tree});
    }
    objects.push_back({"stanza", ObjStanzaNew(makeStanza("C", "T"))});

    // Counted again here, since the sample objects stay alive during the loop and the fixture's
    // counts would be too low.
    int32_t live = ObjCount();
    int32_t blocks = MemUsedCount();
    for (auto& [name, object] : objects) {
        SCOPED_TRACE(name);
        Bytes bytes = serialize(object);
        // Starts at 1, because empty input is a case of its own elsewhere, and ends one byte
        // before the full length.
        for (size_t cut = 1; cut < bytes.size(); ++cut) {
            void* out = nullptr;
            // An assertion and not an expectation: after one bad cut the counts would be off for
            // all later ones.
            ASSERT_EQ(ObjReconstructFromMemorySized(&out, bytes.data(), int32_t(cut)), -1)
                << "cut at " << cut;
            ASSERT_EQ(out, nullptr);
            ASSERT_EQ(ObjCount(), live) << "cut at " << cut;
            ASSERT_EQ(MemUsedCount(), blocks) << "cut at " << cut;
        }
        // The uncut stream must still read, or the refusals above would prove nothing.
        void* whole = reconstruct(bytes);
        EXPECT_NE(whole, nullptr);
        ObjRelease(&whole);
    }
    for (auto& entry : objects)
        ObjRelease(&entry.second);
    expectNothingLeft();
}

struct HostileCase {
    const char* name;
    std::string bytes;
    // Null where the result and the counts are enough and no wording is asked for.
    const char* message; // expected in the trace, or null
};

TEST_F(Serial, HostileStreamsAreRefusedWithoutLeavingAnything) {
    // A string object up to its size word; each case adds a size and some bytes. "f0 ff ff 7f" is
    // 0x7ffffff0, far beyond the two bytes that follow, and "00 00 00 80" is the lowest negative
    // number.
    const std::string string0 = "01 6f ec 6c c9 03 00 00 00 73 3b 00 ";
    const std::string data0 = "01 0d 12 99 c9 03 00 00 00 64 3b 00 ";
    // One box without its content, 12 bytes long. Repeated, each box is the content of the one
    // before.
    const std::string box = "01 04 00 ff cf 03 00 00 00 6f 3b 00 ";
    // An object under tag 02 gets its number before its fields are read, so a field with tag 03
    // can name the object still being built. Such a cycle would hold itself alive for ever under
    // reference counting. Where substr(3) is used, it drops the leading "01 " of kInteger7 so that
    // tag 02 and a number can take its place.
    const std::vector<HostileCase> cases = {
        {"empty input is no lead byte", "", nullptr},
        {"unknown tag", "07", "Impossible scenario, location type 7"},
        {"back reference to nothing", "03 01 00 00 00", "Fatal error - entry not in map"},
        {"string larger than the input", string0 + "f0 ff ff 7f 41 00", nullptr},
        {"string with a negative size", string0 + "00 00 00 80 41 00", nullptr},
        {"string without its NUL", string0 + "02 00 00 00 41 42", nullptr},
        {"data block larger than the input", data0 + "f0 ff ff 7f 01 02", nullptr},
        {"list count larger than the input", "01 b9 f9 a2 c8 00 00 00 00 ff ff ff 0f 00 00",
         "Failed to reconstruct item count"},
        {"list item of the wrong kind",
         "01 b9 f9 a2 c8 6f ec 6c c9 01 00 00 00 00 " + std::string(kInteger7) + " b9 f9 a2 c8",
         "Failed to push list item"},
        {"tree without its end mark", "01 a1 f9 a2 c8 00 00 00 00 00 00", "Synchronisation failure"},
        {"an object that contains itself", "02 01 00 00 00 04 00 ff cf 03 00 00 00 6f 3b 00 03 01 00 00 00",
         "refers back to itself"},
        {"a list that contains itself",
         "02 01 00 00 00 b9 f9 a2 c8 00 00 00 00 01 00 00 00 00 03 01 00 00 00 b9 f9 a2 c8",
         "refers back to itself"},
        {"one number given twice",
         "01 01 00 ff cf 05 00 00 00 6f 3b 6f 3b 00 02 01 00 00 00 " + std::string(kInteger7).substr(3) +
             " 02 01 00 00 00 " + std::string(kInteger7).substr(3),
         "is used twice"},
        {"a map rebuilt from outside",
         "01 27 e0 38 c9 11 00 00 00 69 3b 69 3b 69 3b 69 3b 70 3b 70 3b 70 3b 64 3b 00",
         "Refusing to reconstruct"},
        {"a box nested too deep",
         [&] {
             std::string s;
             // Five levels past the bound; the null tag added at the end closes the innermost box,
             // so depth is the one thing wrong with the stream.
             for (int i = 0; i < OBJ_SERIAL_MAX_DEPTH + 5; ++i)
                 s += box;
             return s + "00";
         }(),
         "nested deeper"},
        {"an inline array of another size",
         "01 a5 97 f0 ca 05 00 00 00 6e 33 32 3b 00 10 00 00 00 " + std::string(64, '0'),
         "Failed to reconstruct simple object"},
    };
    // Kinds named in the streams must exist before they are read.
    auto* box0 = make<BoxO>(kBoxMagic, "o;");
    ObjRelease(&box0);
    // The inline array case needs this kind registered: its format says 32 bytes, the stream says
    // 10 hex, which is 16, and that difference is what gets refused.
    void* address = ObjNewInternal(OBJ_SIZE_UNSPECIFIED, NET_ADDRESS_MAGIC, NET_ADDRESS_FORMAT, nullptr,
                                   MemGetDefaultPoolId());
    ObjRelease(&address);

    // Taken after the registrations above, whose templates stay; this is why the test compares
    // with these counts and not with the fixture's.
    int32_t objects = ObjCount();
    int32_t blocks = MemUsedCount();
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, or a message left by an earlier one could satisfy this one.
        gTraced.clear();
        Bytes bytes = fromHex(c.bytes);
        void* out = nullptr;
        // data() of an empty vector may be null. The literal gives a valid pointer with size 0, so
        // it is the missing lead byte that is tested and not a null argument.
        int32_t result = bytes.empty()
                             ? ObjReconstructFromMemorySized(&out, "", 0)
                             : ObjReconstructFromMemorySized(&out, bytes.data(), int32_t(bytes.size()));
        EXPECT_EQ(result, -1);
        EXPECT_EQ(out, nullptr);
        if (c.message != nullptr) {
            EXPECT_TRUE(traced(c.message)) << gTraced;
        }
        EXPECT_EQ(ObjCount(), objects);
        EXPECT_EQ(MemUsedCount(), blocks);
    }
}

TEST_F(Serial, NestingJustInsideTheBoundIsRead) {
    // A chain of boxes written by us reads back while it stays within the bound.
    void* chain = nullptr;
    // Built from the inside out: the first box holds null and each new one wraps the chain so far,
    // so chain ends as the outermost of OBJ_SERIAL_MAX_DEPTH - 1 boxes.
    for (int i = 0; i < OBJ_SERIAL_MAX_DEPTH - 1; ++i) {
        auto* box = make<BoxO>(kBoxMagic, "o;");
        box->inside = chain;
        chain = box;
    }
    Bytes bytes = serialize(chain);
    void* copy = reconstruct(bytes);
    EXPECT_NE(copy, nullptr);
    ObjRelease(&copy);
    ObjRelease(&chain);
    expectNothingLeft();
}

// ---- Shapes and translators ----

TEST_F(Serial, SecondShapeWithoutTranslatorIsRefused) {
    // Making one object registers "i;" as the shape of this magic; the stream below then disagrees
    // with it.
    auto* one = make<OneO>(kShapeMagic, "i;");
    one->a = 1;
    ObjRelease(&one);
    // The same magic with the format "i;i;": a sender of another shape.
    Bytes bytes = fromHex("01 05 00 ff cf 05 00 00 00 69 3b 69 3b 00 01 00 00 00 02 00 00 00");
    gTraced.clear();
    void* out = nullptr;
    EXPECT_EQ(ObjReconstructFromMemorySized(&out, bytes.data(), int32_t(bytes.size())), -1);
    // The objects' fields, 1 and 2, are well formed; the format alone is the reason for the
    // refusal.
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(traced("has changed shape")) << gTraced;
    EXPECT_TRUE(traced("Failed to create new object"));
    EXPECT_EQ(ObjCount(), objects_); // the new templates stay, as templates do
}

namespace {

// Counts calls, so a test can tell one translation per object from one per reference. Tests set it
// to 0 before they read.
int32_t gTranslations = 0;

// Turns an object of the old shape "i;" into the registered "i;i;" (b = a * 10).
int32_t translateTwo(void** variable) {
    ++gTranslations;
    // An object that already has the registered shape is left alone: 1 reports no change, 2
    // reports that *variable now holds another object.
    if (strcmp(ObjGetDescriptor(*variable), "i;i;") == 0)
        return 1;
    // Copied out before the old object is released below.
    int32_t a = *static_cast<int32_t*>(*variable);
    auto* fresh = make<TwoO>(kTranslatedMagic, "i;i;");
    fresh->a = a;
    fresh->b = a * 10;
    // The old object is released through variable first and the new one stored after that; the
    // other way round, the new object would be the one released.
    ObjReleaseInternal(variable);
    *variable = fresh;
    return 2;
}

} // namespace

TEST_F(Serial, TranslatorTurnsTheOldShapeIntoTheRegisteredOne) {
    // Registers the new shape with its translator before the stream with the old shape is read.
    ASSERT_EQ(
        ObjSetTranslatorInternal(int32_t(sizeof(TwoO)), kTranslatedMagic, "i;i;", nullptr, translateTwo), 1);
    // Old shape, shared twice inside a pair: both references must end on the new object.
    const std::string old = "06 00 ff cf 03 00 00 00 69 3b 00 04 00 00 00";
    // Tag 02 introduces the old object as number 1 and tag 03 refers to it. The second reference
    // is resolved after the translation, so the number has to lead to the replacement by then.
    Bytes bytes =
        fromHex("01 01 00 ff cf 05 00 00 00 6f 3b 6f 3b 00 02 01 00 00 00 " + old + " 03 01 00 00 00");
    gTranslations = 0;
    auto* pair = static_cast<PairO*>(reconstruct(bytes));
    ASSERT_NE(pair, nullptr);
    // Once for the object, although two fields refer to it.
    EXPECT_EQ(gTranslations, 1);
    ASSERT_EQ(pair->first, pair->second);
    EXPECT_STREQ(ObjGetDescriptor(pair->first), "i;i;");
    EXPECT_EQ(static_cast<TwoO*>(pair->first)->a, 4);
    // The stream carries a = 4, and the translator adds b = 4 * 10.
    EXPECT_EQ(static_cast<TwoO*>(pair->first)->b, 40);
    // Both references moved to the new object, one for each field; releasing the pair then frees
    // it.
    EXPECT_EQ(refs(pair->first), 2);
    ObjRelease(&pair);
    EXPECT_EQ(ObjCount(), objects_); // the new templates stay, as templates do
}

namespace {

// Neither 1 for unchanged nor 2 for replaced: the reader takes this result as a failure.
int32_t refuseTranslation(void**) {
    return 3;
}

} // namespace

TEST_F(Serial, TranslatorThatFailsFailsTheRead) {
    // A magic of its own, so the refusing translator cannot affect a kind that another test uses.
    constexpr uint32_t kRefusedMagic = 0xcfff0008u;
    ASSERT_EQ(
        ObjSetTranslatorInternal(int32_t(sizeof(OneO)), kRefusedMagic, "i;", nullptr, refuseTranslation), 1);
    // The stream has the registered shape "i;", so the translator is asked even when the shapes
    // agree, and its refusal still fails the read.
    Bytes bytes = fromHex("01 08 00 ff cf 03 00 00 00 69 3b 00 04 00 00 00");
    void* out = nullptr;
    EXPECT_EQ(ObjReconstructFromMemorySized(&out, bytes.data(), int32_t(bytes.size())), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(traced("Failed to translate simple object"));
    EXPECT_EQ(ObjCount(), objects_);
}

// ---- Memory entry points ----

TEST_F(Serial, MemoryEntryPoints) {
    void* seven = ObjIntegerNew(7);
    Bytes expected = fromHex(kInteger7);
    Bytes out(expected.size());

    // Starts at -1, so the right size afterwards can have come from nowhere but the call.
    int32_t size = -1;
    // This call reports success as 1 or 0 and the size through the pointer, whereas the sized one
    // returns the size itself, or -1.
    EXPECT_EQ(ObjSerializeToMemory(seven, out.data(), &size), 1);
    EXPECT_EQ(size, int32_t(expected.size()));
    EXPECT_EQ(out, expected);
    EXPECT_EQ(ObjSerializeToMemory(seven, nullptr, &size), 0);

    // One byte short, no room at all, and no buffer: each gives -1.
    EXPECT_EQ(ObjSerializeToMemorySized(seven, out.data(), int32_t(expected.size()) - 1), -1);
    EXPECT_EQ(ObjSerializeToMemorySized(seven, out.data(), 0), -1);
    EXPECT_EQ(ObjSerializeToMemorySized(seven, nullptr, 100), -1);

    // Bytes after the stream are not consumed.
    Bytes longer = expected;
    longer.push_back(0xee);
    void* copy = nullptr;
    // 17 bytes go in and 16 are reported as used, so a caller can find where the next data begins.
    EXPECT_EQ(ObjReconstructFromMemorySized(&copy, longer.data(), int32_t(longer.size())),
              int32_t(expected.size()));
    EXPECT_EQ(ObjGetInteger(copy), 7);
    ObjRelease(&copy);
    // Without a length the stream alone decides where reading stops, so the caller must know that
    // it is complete.
    EXPECT_EQ(ObjReconstructFromMemory(&copy, expected.data()), 1);
    EXPECT_EQ(ObjGetInteger(copy), 7);
    ObjRelease(&copy);
    EXPECT_EQ(ObjReconstructFromMemory(nullptr, expected.data()), 0);
    EXPECT_EQ(ObjReconstructFromMemorySized(&copy, expected.data(), 0), -1);

    // Checks the kind as well: the bytes must hold an object with the given magic.
    EXPECT_EQ(
        ObjReconstructObjectFromMemory(&copy, expected.data(), int32_t(expected.size()), OBJ_INTEGER_MAGIC),
        1);
    EXPECT_EQ(ObjGetInteger(copy), 7);
    ObjRelease(&copy);
    gTraced.clear();
    EXPECT_EQ(
        ObjReconstructObjectFromMemory(&copy, expected.data(), int32_t(expected.size()), OBJ_STRING_MAGIC),
        0);
    EXPECT_TRUE(traced("Wrong type"));
    Bytes shared = expected;
    // Changes the tag from single to shared. This entry point takes single objects only and
    // refuses by the tag, before the bytes that no longer fit it could matter.
    shared[0] = 2;
    EXPECT_EQ(ObjReconstructObjectFromMemory(&copy, shared.data(), int32_t(shared.size()), OBJ_INTEGER_MAGIC),
              0);
    EXPECT_TRUE(traced("Not full object"));
    // None of the refused calls may leave an object behind.
    EXPECT_EQ(copy, nullptr);

    ObjRelease(&seven);
    expectNothingLeft();
}

TEST_F(Serial, ListNodeCannotBeWrittenDirectly) {
    // Refused at once, not after following the chain of next nodes down 100000 levels.
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    // Enough nodes that a writer going one level deeper for each next link would run out of stack.
    for (int32_t i = 0; i < 100000; ++i) {
        void* item = ObjIntegerNew(i);
        ListPushLastItemInternal(list, &item);
    }
    EXPECT_EQ(ObjSerializedSize(list->first), -1);
    // Names the kind of link that stopped the write, which shows that the refusal comes from the
    // node's own fields and not from the depth bound.
    EXPECT_TRUE(traced("Invalid component: BackwardLink"));
    EXPECT_TRUE(traced("Failed to get serialized size of object at"));
    ObjRelease(&list);
    expectNothingLeft();
}

TEST_F(Serial, StanzaCountsFromTheStreamAreBounded) {
    // A stanza without category, titled "T", up to the point where two words follow: the number of
    // keys and the room for keys.
    const std::string head = "01 d4 ee 6c c9 03 00 00 00 7a 3b 00 01 02 00 00 00 54 00 ";
    struct Case {
        const char* name;
        std::string counts;
        bool accepted;
    };
    // Both words come from the stream and must not be used for allocation unchecked. "ff ff ff 0f"
    // claims 268435455 keys with no input left to hold them; the last case claims room for
    // 2147483647 keys but has none, which is valid.
    const Case cases[] = {
        {"key count beyond the input", "ff ff ff 0f ff ff ff 0f", false},
        {"capacity below the count", "01 00 00 00 00 00 00 00", false},
        {"negative count", "00 00 00 80 00 00 00 80", false},
        {"huge capacity for no key: kept small", "00 00 00 00 ff ff ff 7f", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = fromHex(head + c.counts);
        void* out = nullptr;
        int32_t used = ObjReconstructFromMemorySized(&out, bytes.data(), int32_t(bytes.size()));
        if (c.accepted) {
            ASSERT_EQ(used, int32_t(bytes.size()));
            // The stanza still belongs to out and is gone once out is released.
            StnzT* stanza = ObjGetStanza(out);
            ASSERT_NE(stanza, nullptr);
            EXPECT_STREQ(stanza->title, "T");
            EXPECT_EQ(stanza->keyCount, 0);
            // The claimed capacity is not taken over: a stanza without keys gets room for one.
            EXPECT_EQ(stanza->keyCapacity, 1);
        } else {
            EXPECT_EQ(used, -1);
            EXPECT_EQ(out, nullptr);
        }
        ObjRelease(&out);
    }
    expectNothingLeft();
}

TEST_F(Serial, AddressMapComparesByAddress) {
    // Both addresses lie in one array, so their order is defined by the language.
    char two[2];
    // The numbers run against the addresses, 7 on the lower and 1 on the higher, so a comparison
    // by number would give the opposite sign.
    ObjAddressEntryT low{7, &two[0]}, high{1, &two[1]};
    EXPECT_LT(ObjMapAddressLocate(&low, &high), 0);
    EXPECT_GT(ObjMapAddressLocate(&high, &low), 0);
    EXPECT_EQ(ObjMapAddressLocate(&low, &low), 0);
    // This one compares a bare address with an entry, for lookups where no entry has been made
    // yet.
    EXPECT_EQ(ObjMapAddressFind(&two[1], &high), 0);
    EXPECT_LT(ObjMapAddressFind(&two[0], &high), 0);
}

// ---- Buffers ----

TEST_F(Serial, BufferHeadOfANullObject) {
    ObjBufferDescriptorT* descriptor = nullptr;
    // No buffer and no capacity: the descriptor allocates its own when the first bytes are added.
    ASSERT_EQ(ObjBufferDescriptorCreate(&descriptor, nullptr, 0, 0), 1);
    ASSERT_EQ(ObjSerializeToBuffer(nullptr, 5, descriptor), 1);
    void* buffer = nullptr;
    int32_t used = 0;
    ASSERT_EQ(ObjBufferDescriptorGetBuffer(&buffer, &used, descriptor), 1);
    // 9 is the whole length including its own word: 4 for the length, 4 for the type 5, and 1 for
    // the null tag.
    EXPECT_EQ(hex(Bytes(static_cast<unsigned char*>(buffer), static_cast<unsigned char*>(buffer) + used)),
              "09 00 00 00 05 00 00 00 00");
    int32_t length = 0, type = 0;
    EXPECT_EQ(ObjBufferAnalyze(buffer, &length, &type), 1);
    // Analysing takes the 8 bytes of the head off again: 9 - 8 = 1.
    EXPECT_EQ(length, 1);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(ObjBufferSerializedObjectSize(buffer), 1);
    EXPECT_EQ(ObjBufferMsgType(buffer), 5);
    // With no buffer, both questions give -1, which differs from the valid answers above.
    EXPECT_EQ(ObjBufferSerializedObjectSize(nullptr), -1);
    EXPECT_EQ(ObjBufferMsgType(nullptr), -1);
    EXPECT_EQ(ObjBufferDescriptorFree(&descriptor), 1);
    EXPECT_EQ(descriptor, nullptr);
    expectNothingLeft();
}

TEST_F(Serial, DescriptorGrowsOutOfTheCallersBuffer) {
    unsigned char caller[16] = {0};
    ObjBufferDescriptorT* descriptor = nullptr;
    ASSERT_EQ(ObjBufferDescriptorCreate(&descriptor, caller, 16, 0), 1);
    unsigned char forty[40];
    for (int i = 0; i < 40; ++i)
        forty[i] = static_cast<unsigned char>(i);
    // 40 bytes do not fit into 16, so the descriptor has to leave the caller's buffer.
    ASSERT_EQ(ObjBufferInsertBytes(40, forty, descriptor), 1);
    EXPECT_NE(descriptor->buffer, static_cast<void*>(caller));
    // 1096 in all: room beyond the 40 bytes, so that small appends that follow need not move the
    // buffer again.
    EXPECT_EQ(descriptor->capacity, 40 + 0 + 32 + 1024);
    EXPECT_EQ(descriptor->used, 40);
    // From here on the descriptor frees its buffer itself; the caller's array was not its own.
    EXPECT_EQ(descriptor->owned, 1);
    EXPECT_EQ(memcmp(descriptor->buffer, forty, 40), 0);

    // Reset goes back to the bytes used when the descriptor was made.
    EXPECT_EQ(ObjBufferDescriptorReset(descriptor), 1);
    EXPECT_EQ(descriptor->used, 0);
    EXPECT_EQ(ObjBufferDescriptorFree(&descriptor), 1); // frees the owned buffer, not the caller's
    expectNothingLeft();
}

TEST_F(Serial, AppendsFollowTheBytesAlreadyThere) {
    unsigned char caller[64];
    // A fill pattern that makes any write before the append position visible.
    memset(caller, 0xaa, sizeof caller);
    ObjBufferDescriptorT* descriptor = nullptr;
    // Three bytes count as used already, so the first append has to start at offset 3.
    ASSERT_EQ(ObjBufferDescriptorCreate(&descriptor, caller, 64, 3), 1);
    void* seven = ObjIntegerNew(7);

    int32_t size = 0;
    ASSERT_EQ(ObjSerializeToBufferNoHead(&size, seven, descriptor), 1);
    // The size of this object alone, without the three bytes before it.
    EXPECT_EQ(size, 16);
    EXPECT_EQ(descriptor->buffer, static_cast<void*>(caller)); // it fitted
    EXPECT_EQ(hex(Bytes(caller + 3, caller + 19)), kInteger7);
    EXPECT_EQ(caller[2], 0xaa);

    // Custom head with a length word: length counts from the length word to the end.
    ASSERT_EQ(ObjSerializeToBufferCustomHead(seven, descriptor, 2, "AB", 1), 1);
    // 3 + 16 = 19 is where the second append began. The pointer is taken from the descriptor
    // again, since an append may move the buffer.
    const unsigned char* at = static_cast<unsigned char*>(descriptor->buffer) + 19;
    // 16 hex is 22: the length word's 4, the 2 bytes of the head and the 16 of the object.
    EXPECT_EQ(hex(Bytes(at, at + 6)), "16 00 00 00 41 42");
    EXPECT_EQ(hex(Bytes(at + 6, at + 22)), kInteger7);
    EXPECT_EQ(descriptor->used, 19 + 22);
    ASSERT_EQ(ObjSerializeToBufferCustomHead(seven, descriptor, 0, nullptr, 0), 1);
    // No length word and no head: the object alone brings the total to 57, which still fits into
    // 64.
    EXPECT_EQ(descriptor->used, 19 + 22 + 16);

    // The head of ObjSerializeToBuffer, appended behind everything so far (it grows).
    ASSERT_EQ(ObjSerializeToBuffer(seven, 1040, descriptor), 1);
    // 57 + 24 = 81 is more than 64, so this append moved everything to a buffer owned by the
    // descriptor.
    at = static_cast<unsigned char*>(descriptor->buffer) + 57;
    // 18 hex is 24, the 8 bytes of the head and the 16 of the object; 1040 is 0x410, written as 10
    // 04 00 00.
    EXPECT_EQ(hex(Bytes(at, at + 8)), "18 00 00 00 10 04 00 00");
    EXPECT_EQ(descriptor->owned, 1);
    // The bytes written before the move were copied along, and the caller's array still holds them
    // too.
    EXPECT_EQ(memcmp(descriptor->buffer, caller, 57), 0);

    // Bad parameters are refused.
    EXPECT_EQ(ObjSerializeToBufferCustomHead(nullptr, descriptor, 0, nullptr, 1), 0);
    // Head length and head pointer must agree: a length without bytes and bytes without a length
    // are both refused.
    EXPECT_EQ(ObjSerializeToBufferCustomHead(seven, descriptor, 2, nullptr, 1), 0);
    EXPECT_EQ(ObjSerializeToBufferCustomHead(seven, descriptor, 0, "AB", 1), 0);
    EXPECT_TRUE(traced("ObjSerializeToBufferCustomHead() - bad params"));
    EXPECT_EQ(ObjBufferInsertBytes(0, "x", descriptor), 0);
    EXPECT_EQ(ObjBufferInsertBytes(1, nullptr, descriptor), 0);
    EXPECT_TRUE(traced("ObjBufferInsertBytes() - bad params"));
    // The refused calls changed nothing: still 57 + 24.
    EXPECT_EQ(descriptor->used, 57 + 24);

    ObjBufferDescriptorT* lying = nullptr;
    // 17 bytes used of 16 cannot be true, so no descriptor is made.
    EXPECT_EQ(ObjBufferDescriptorCreate(&lying, caller, 16, 17), 0);
    EXPECT_EQ(ObjBufferDescriptorCreate(nullptr, caller, 16, 0), 0);

    ObjRelease(&seven);
    ObjBufferDescriptorFree(&descriptor);
    expectNothingLeft();
}

TEST_F(Serial, GrowthThatCannotBeHadEmptiesTheDescriptor) {
    // A descriptor that claims 1 GiB, all used: the next buffer would pass 2 GiB.
    unsigned char caller[8] = {0};
    ObjBufferDescriptorT* descriptor = nullptr;
    // The array has 8 bytes, so the claimed gigabyte cannot be read; the test depends on growth
    // failing before any old bytes are copied.
    ASSERT_EQ(ObjBufferDescriptorCreate(&descriptor, caller, 1 << 30, 1 << 30), 1);
    EXPECT_EQ(ObjBufferInsertBytes(1, "x", descriptor), 0);
    EXPECT_TRUE(traced("ObjBufferInsertBytes() - failed to write to buffer"));
    EXPECT_EQ(descriptor->buffer, nullptr);
    EXPECT_EQ(descriptor->capacity, 0);
    EXPECT_EQ(descriptor->used, 0);
    // Buffer, sizes and ownership are cleared together, so a later free has nothing to release and
    // the caller's array is left alone.
    EXPECT_EQ(descriptor->owned, 0);
    // An emptied descriptor grows again from nothing.
    EXPECT_EQ(ObjSerializeToBuffer(nullptr, 5, descriptor), 1);
    // The same 9 bytes as for a fresh descriptor: head of 8 and the null tag.
    EXPECT_EQ(descriptor->used, 9);
    ObjBufferDescriptorFree(&descriptor);
    expectNothingLeft();
}

TEST_F(Serial, BufferStreamReadsBack) {
    ObjBufferDescriptorT* descriptor = nullptr;
    ASSERT_EQ(ObjBufferDescriptorCreate(&descriptor, nullptr, 0, 0), 1);
    void* text = ObjStringNew("message body");
    ASSERT_EQ(ObjSerializeToBuffer(text, 2704, descriptor), 1);
    int32_t length = 0, type = 0;
    ASSERT_EQ(ObjBufferAnalyze(descriptor->buffer, &length, &type), 1);
    EXPECT_EQ(type, 2704);
    // The string takes 12 bytes up to its format, 4 for the size and 13 for the text with its NUL,
    // so length is 29 and used is 37.
    EXPECT_EQ(length, descriptor->used - 8);
    void* copy = nullptr;
    // Reading starts behind the 8 bytes of the head, which are not part of the object stream, and
    // must use up exactly the length the head promised.
    EXPECT_EQ(ObjReconstructFromMemorySized(&copy, static_cast<char*>(descriptor->buffer) + 8, length),
              length);
    EXPECT_STREQ(ObjGetString(copy), "message body");
    ObjRelease(&copy);
    ObjRelease(&text);
    ObjBufferDescriptorFree(&descriptor);
    expectNothingLeft();
}
