// Object streams of long lists: every list comes out with the bytes its parts have on their
// own, whatever its items (one kind or mixed, shared or single, fixed-size fields of every
// type) and however it is written (memory, sized memory, counting, growing buffers); a list
// whose count or links disagree is refused, never written out of order; and a reader that
// has met a kind many times still checks each object's format against it.
#include <gtest/gtest.h>

#include <cstdlib>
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
#include "core/trace.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint32_t kFixedMagic = 0xcfff0101u;    // every fixed-size field type
constexpr uint32_t kShapeMagic = 0xcfff0102u;    // "i;", then a stream with "i;i;"
constexpr uint32_t kOldShapeMagic = 0xcfff0103u; // registered "i;i;", translated from "i;"
const char kFixedFormat[] = "b;i;I;u;c5;p;";

struct FixedO {
    int32_t flag;         // b
    int32_t number;       // i
    int64_t big;          // I
    unsigned char id[32]; // u
    char inlined[8];      // c5
    void* pointer;        // p
};
struct OneO {
    int32_t a;
};
struct TwoO {
    int32_t a;
    int32_t b;
};

/* The stream's layout, written out by hand: what each part is on its own. */
struct Encoder {
    Bytes out;
    Encoder& byte(unsigned v) {
        out.push_back((unsigned char)v);
        return *this;
    }
    Encoder& word(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back((unsigned char)(v >> (8 * i)));
        return *this;
    }
    Encoder& text(const char* s) {
        word(uint32_t(strlen(s) + 1));
        out.insert(out.end(), s, s + strlen(s) + 1);
        return *this;
    }
    Encoder& raw(const void* p, size_t n) {
        out.insert(out.end(), (const unsigned char*)p, (const unsigned char*)p + n);
        return *this;
    }
    Encoder& integer(int32_t v) {
        return byte(OBJ_TAG_SINGLE).word(OBJ_INTEGER_MAGIC).text("i;").word(uint32_t(v));
    }
    Encoder& string(const char* s) { return byte(OBJ_TAG_SINGLE).word(OBJ_STRING_MAGIC).text("s;").text(s); }
    Encoder& fixed(const FixedO& f) {
        byte(OBJ_TAG_SINGLE).word(kFixedMagic).text(kFixedFormat);
        byte(f.flag != 0)
            .word(uint32_t(f.number))
            .word(uint32_t(uint64_t(f.big)))
            .word(uint32_t(uint64_t(f.big) >> 32));
        raw(f.id, 32).word(5).raw(f.inlined, 5).word(uint32_t(uintptr_t(f.pointer)));
        return *this;
    }
};

template <typename T> T* make(uint32_t magic, const char* format) {
    void* object = nullptr;
    EXPECT_EQ(ObjCreateInternal(&object, int32_t(sizeof(T)), magic, format, nullptr, MemGetDefaultPoolId()),
              1);
    return static_cast<T*>(object);
}

FixedO fixedValue(int32_t i) {
    FixedO f{};
    f.flag = i % 3 == 0 ? 7 : 0; /* any non-zero flag is written as 1 */
    f.number = -i;
    f.big = int64_t(0x0123456789abcdefLL) * i;
    for (int k = 0; k < 32; ++k)
        f.id[k] = (unsigned char)(i + k);
    memcpy(f.inlined, "abcde", 5);
    return f;
}

void* newFixed(int32_t i) {
    auto* f = make<FixedO>(kFixedMagic, kFixedFormat);
    FixedO v = fixedValue(i);
    memcpy(f, &v, sizeof v);
    return f;
}

std::string hex(const Bytes& bytes) {
    std::string out;
    char two[4];
    for (unsigned char b : bytes) {
        snprintf(two, sizeof two, "%02x ", b);
        out += two;
    }
    return out;
}

/* Every way of writing: sized memory, unsized memory, the counted size and a growing buffer. */
void expectWrittenAs(void* object, const Bytes& expected) {
    EXPECT_EQ(ObjSerializedSize(object), int32_t(expected.size()));
    Bytes sized(expected.size());
    ASSERT_EQ(ObjSerializeToMemorySized(object, sized.data(), int32_t(sized.size())),
              int32_t(expected.size()));
    EXPECT_TRUE(sized == expected) << "sized memory\n got " << hex(sized) << "\nwant " << hex(expected);
    /* Unsized memory is trusted to hold the stream and no more: exactly that is given, so
     * that a write past the stream's end is caught. */
    auto* unsized = static_cast<unsigned char*>(malloc(expected.size() + 1));
    int32_t size = 0;
    ASSERT_EQ(ObjSerializeToMemory(object, unsized, &size), 1);
    EXPECT_EQ(size, int32_t(expected.size()));
    EXPECT_TRUE(Bytes(unsized, unsized + size) == expected) << "memory";
    free(unsized);
    ObjBufferDescriptorT* descriptor = nullptr;
    ASSERT_EQ(ObjBufferDescriptorCreate(&descriptor, nullptr, 0, 0), 1);
    int32_t streamSize = 0;
    ASSERT_EQ(ObjSerializeToBufferNoHead(&streamSize, object, descriptor), 1);
    void* buffer = nullptr;
    int32_t used = 0;
    ObjBufferDescriptorGetBuffer(&buffer, &used, descriptor);
    Bytes grown((unsigned char*)buffer, (unsigned char*)buffer + used);
    EXPECT_TRUE(grown == expected) << "buffer";
    ObjBufferDescriptorFree(&descriptor);
    /* One byte short of room: refused, whatever path the items take. */
    EXPECT_EQ(ObjSerializeToMemorySized(object, sized.data(), int32_t(sized.size()) - 1), -1);
}

class SerialLists : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        void* f = newFixed(0);
        ObjRelease(&f);
        objects_ = ObjCount();
    }
    int32_t objects_ = 0;
};

} // namespace

TEST_F(SerialLists, ListsHaveTheBytesOfTheirParts) {
    struct Case {
        const char* name;
        int32_t count;
        /* the item at index i, and its bytes; a null item ends the build */
        std::function<void*(int32_t)> item;
        std::function<void(Encoder&, int32_t, std::vector<void*>&)> expect;
        bool cookie = false;
    };
    auto integers = [](int32_t i) -> void* { return ObjIntegerNew(i * 7 - 3); };
    auto integerBytes = [](Encoder& e, int32_t i, std::vector<void*>&) { e.integer(i * 7 - 3); };
    std::vector<Case> cases;
    for (int32_t count : {0, 1, 2, 15, 16, 17, 18, 1000, 1001})
        cases.push_back({"integers", count, integers, integerBytes});
    cases.push_back({"fixed fields of every type", 101, [](int32_t i) { return newFixed(i); },
                     [](Encoder& e, int32_t i, std::vector<void*>&) { e.fixed(fixedValue(i)); }});
    cases.push_back({"integers with a cookie", 40, integers, integerBytes, true});
    /* Smaller items between two integers: the stream is shorter than the ends suggest. */
    cases.push_back({"booleans between two integers", 40,
                     [](int32_t i) -> void* {
                         return i == 0 || i == 39 ? (void*)ObjIntegerNew(i) : ObjBooleanNew(i % 2);
                     },
                     [](Encoder& e, int32_t i, std::vector<void*>&) {
                         if (i == 0 || i == 39)
                             e.integer(i);
                         else
                             e.byte(OBJ_TAG_SINGLE).word(OBJ_BOOLEAN_MAGIC).text("b;").byte(unsigned(i % 2));
                     }});
    /* One item that is not like the others, at the head, the middle, either side of the
     * middle and the tail. */
    for (int32_t odd : {0, 19, 20, 21, 39}) {
        cases.push_back(
            {"a string among integers", 40,
             [=](int32_t i) -> void* { return i == odd ? (void*)ObjStringNew("odd") : ObjIntegerNew(i); },
             [=](Encoder& e, int32_t i, std::vector<void*>&) {
                 if (i == odd)
                     e.string("odd");
                 else
                     e.integer(i);
             }});
        cases.push_back({"a shared integer among single ones", 40,
                         [=](int32_t i) -> void* {
                             ObjIntegerO* item = ObjIntegerNew(i);
                             if (i == odd)
                                 ObjIncRefCount(item); /* the test keeps the other reference */
                             return item;
                         },
                         [=](Encoder& e, int32_t i, std::vector<void*>&) {
                             if (i == odd)
                                 e.byte(OBJ_TAG_SHARED_FIRST)
                                     .word(1)
                                     .word(OBJ_INTEGER_MAGIC)
                                     .text("i;")
                                     .word(uint32_t(i));
                             else
                                 e.integer(i);
                         }});
        cases.push_back(
            {"a smaller fixed item among integers", 40,
             [=](int32_t i) -> void* { return i == odd ? (void*)ObjBooleanNew(1) : ObjIntegerNew(i); },
             [=](Encoder& e, int32_t i, std::vector<void*>&) {
                 if (i == odd)
                     e.byte(OBJ_TAG_SINGLE).word(OBJ_BOOLEAN_MAGIC).text("b;").byte(1);
                 else
                     e.integer(i);
             }});
        cases.push_back({"a fixed item among integers", 40,
                         [=](int32_t i) -> void* { return i == odd ? newFixed(i) : ObjIntegerNew(i); },
                         [=](Encoder& e, int32_t i, std::vector<void*>&) {
                             if (i == odd)
                                 e.fixed(fixedValue(i));
                             else
                                 e.integer(i);
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.count) + " items");
        ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
        std::vector<void*> kept;
        Encoder e;
        e.byte(OBJ_TAG_SINGLE).word(LIST_MAGIC).word(0).word(uint32_t(c.count));
        if (c.cookie) {
            ObjIntegerO* cookie = ObjIntegerNew(99);
            ListSetCookie(list, cookie);
            ObjRelease(&cookie);
            e.integer(99);
        } else {
            e.byte(OBJ_TAG_NULL);
        }
        for (int32_t i = 0; i < c.count; ++i) {
            void* item = c.item(i);
            if (ObjHeaderOf(item)->refCount == 2)
                kept.push_back(item);
            ASSERT_EQ(ListPushLastItemInternal(list, &item), 1);
            c.expect(e, i, kept);
        }
        e.word(LIST_MAGIC);
        expectWrittenAs(list, e.out);

        /* What is read back writes the same bytes (the reader's kind cache included); a
         * rebuilt item that was shared has only the list's reference, so it is single. */
        void* again = nullptr;
        ASSERT_EQ(ObjReconstructFromMemorySized(&again, e.out.data(), int32_t(e.out.size())),
                  int32_t(e.out.size()));
        if (kept.empty()) {
            Bytes rewritten(e.out.size());
            EXPECT_EQ(ObjSerializeToMemorySized(again, rewritten.data(), int32_t(rewritten.size())),
                      int32_t(e.out.size()));
            EXPECT_TRUE(rewritten == e.out);
        }
        ObjRelease(&again);
        ObjRelease(&list);
        for (void* item : kept)
            ObjRelease(&item);
    }
    EXPECT_EQ(ObjCount(), objects_);
}

TEST_F(SerialLists, AListWhoseCountOrLinksDisagreeIsNeverWrittenOutOfOrder) {
    for (int32_t count : {17, 1000}) {
        SCOPED_TRACE(count);
        ListO* list = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
        Encoder e;
        e.byte(OBJ_TAG_SINGLE)
            .word(LIST_MAGIC)
            .word(OBJ_INTEGER_MAGIC)
            .word(uint32_t(count))
            .byte(OBJ_TAG_NULL);
        for (int32_t i = 0; i < count; ++i) {
            void* item = ObjIntegerNew(i);
            ListPushLastItemInternal(list, &item);
            e.integer(i);
        }
        e.word(LIST_MAGIC);
        Bytes out(e.out.size() + 64);

        /* A count that disagrees with the chain of next links fails the write. */
        for (int32_t wrong : {count - 1, count + 1}) {
            list->count = wrong;
            EXPECT_EQ(ObjSerializeToMemorySized(list, out.data(), int32_t(out.size())), -1) << wrong;
            EXPECT_EQ(ObjSerializedSize(list), -1) << wrong;
        }
        list->count = count;

        /* A previous link that points elsewhere: the items still go in the order of the next
         * links, which is the list's order. */
        ListNodeO* middle = list->first;
        for (int32_t i = 0; i < count / 2 + 1; ++i)
            middle = middle->next;
        ListNodeO* saved = middle->previous;
        middle->previous = list->first;
        EXPECT_EQ(ObjSerializeToMemorySized(list, out.data(), int32_t(out.size())), int32_t(e.out.size()));
        EXPECT_TRUE(Bytes(out.begin(), out.begin() + long(e.out.size())) == e.out);
        middle->previous = saved;
        ObjRelease(&list);
    }
    EXPECT_EQ(ObjCount(), objects_);
}

namespace {

int32_t gTranslations = 0;

/* "i;" becomes the registered "i;i;" with b = a * 10. */
int32_t translateOld(void** variable) {
    ++gTranslations;
    if (strcmp(ObjGetDescriptor(*variable), "i;i;") == 0)
        return 1;
    auto* fresh = make<TwoO>(kOldShapeMagic, "i;i;");
    fresh->a = *static_cast<int32_t*>(*variable);
    fresh->b = fresh->a * 10;
    ObjReleaseInternal(variable);
    *variable = fresh;
    return 2;
}

Bytes listOf(uint32_t magic, const std::vector<const char*>& formats) {
    Encoder e;
    e.byte(OBJ_TAG_SINGLE).word(LIST_MAGIC).word(0).word(uint32_t(formats.size())).byte(OBJ_TAG_NULL);
    int32_t v = 0;
    for (const char* format : formats) {
        e.byte(OBJ_TAG_SINGLE).word(magic).text(format);
        for (const char* p = format; *p != '\0'; ++p)
            if (*p == 'i')
                e.word(uint32_t(++v));
    }
    e.word(LIST_MAGIC);
    return e.out;
}

} // namespace

TEST_F(SerialLists, EveryObjectsFormatIsCheckedAgainstItsKind) {
    /* Twenty objects of the registered shape, then one of another: still refused. */
    auto* one = make<OneO>(kShapeMagic, "i;");
    ObjRelease(&one);
    std::vector<const char*> formats(20, "i;");
    formats.push_back("i;i;");
    Bytes bytes = listOf(kShapeMagic, formats);
    void* out = nullptr;
    EXPECT_EQ(ObjReconstructFromMemorySized(&out, bytes.data(), int32_t(bytes.size())), -1);
    EXPECT_EQ(out, nullptr);

    /* Old and new shapes mixed: each object is built from its own shape and translated. */
    ASSERT_EQ(ObjSetTranslatorInternal(int32_t(sizeof(TwoO)), kOldShapeMagic, "i;i;", nullptr, translateOld),
              1);
    formats.assign(20, "i;");
    formats.push_back("i;i;");
    formats.push_back("i;");
    bytes = listOf(kOldShapeMagic, formats);
    gTranslations = 0;
    ASSERT_EQ(ObjReconstructFromMemorySized(&out, bytes.data(), int32_t(bytes.size())),
              int32_t(bytes.size()));
    EXPECT_EQ(gTranslations, 22);
    auto* list = static_cast<ListO*>(out);
    ASSERT_EQ(list->count, 22);
    int32_t v = 0;
    int32_t index = 0;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next, ++index) {
        SCOPED_TRACE(index);
        EXPECT_STREQ(ObjGetDescriptor(node->item), "i;i;");
        auto* two = static_cast<TwoO*>(node->item);
        if (index == 20) {
            EXPECT_EQ(two->a, v + 1);
            EXPECT_EQ(two->b, v + 2);
            v += 2;
        } else {
            EXPECT_EQ(two->a, ++v);
            EXPECT_EQ(two->b, v * 10);
        }
    }
    ObjRelease(&out);
    EXPECT_EQ(ObjCount(), objects_);
}

/* A list rebuilt from a long run of like items is linked as pushes link it, both ways, and
 * keeps its item kind: an item of another kind, or one whose fixed fields do not read as
 * the kind's, fails the read wherever it stands in the run, and leaves nothing behind. */
TEST_F(SerialLists, RebuiltRunsAreLinkedBothWaysAndCheckedItemByItem) {
    constexpr int32_t kCount = 60;
    struct Case {
        const char* name;
        uint32_t itemKind;
        int32_t odd;   /* index of the item unlike the others; -1: none */
        bool accepted; /* whether the list is rebuilt */
    };
    const Case cases[] = {
        {"integers in a list of any kind", 0, -1, true},
        {"integers in a list of integers", OBJ_INTEGER_MAGIC, -1, true},
        {"fixed items in a list of their kind", kFixedMagic, -1, true},
        {"integers in a list of fixed items", kFixedMagic, -1, false},
        /* the cookie, read first, leaves the reader knowing integers before any item */
        {"integers after an integer cookie in a list of fixed items", kFixedMagic, -1, false},
        {"a fixed item late in a list of integers", OBJ_INTEGER_MAGIC, 41, false},
        {"a fixed item first in a list of integers", OBJ_INTEGER_MAGIC, 0, false},
        {"a fixed item whose inline array has another size", kFixedMagic, 41, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool fixedItems = c.itemKind == kFixedMagic && c.accepted;
        const bool badInline = std::string(c.name).find("inline") != std::string::npos;
        Encoder e;
        e.byte(OBJ_TAG_SINGLE).word(LIST_MAGIC).word(c.itemKind).word(uint32_t(kCount));
        if (std::string(c.name).find("cookie") != std::string::npos)
            e.integer(7);
        else
            e.byte(OBJ_TAG_NULL);
        for (int32_t i = 0; i < kCount; ++i) {
            if (badInline && i == c.odd) {
                FixedO f = fixedValue(i);
                e.byte(OBJ_TAG_SINGLE).word(kFixedMagic).text(kFixedFormat);
                e.byte(f.flag != 0).word(uint32_t(f.number)).word(0).word(0);
                e.raw(f.id, 32).word(4).raw(f.inlined, 5).word(0); /* 4 where the kind has 5 */
            } else if (fixedItems || badInline || i == c.odd) {
                e.fixed(fixedValue(i));
            } else {
                e.integer(i * 3);
            }
        }
        e.word(LIST_MAGIC);
        void* out = nullptr;
        int32_t read = ObjReconstructFromMemorySized(&out, e.out.data(), int32_t(e.out.size()));
        if (!c.accepted) {
            EXPECT_EQ(read, -1);
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(ObjCount(), objects_);
            continue;
        }
        ASSERT_EQ(read, int32_t(e.out.size()));
        auto* list = static_cast<ListO*>(out);
        ASSERT_EQ(list->count, kCount);
        EXPECT_EQ(list->itemKind, c.itemKind);
        EXPECT_EQ(ListVerify(list), 1);
        const ListNodeO* previous = nullptr;
        int32_t index = 0;
        for (const ListNodeO* node = list->first; node != nullptr; node = node->next, ++index) {
            ASSERT_LT(index, kCount);
            EXPECT_EQ(node->previous, previous) << index;
            EXPECT_EQ(node->list, list) << index;
            EXPECT_EQ(ObjHeaderOf(node->item)->refCount, 1) << index;
            if (fixedItems)
                EXPECT_EQ(static_cast<FixedO*>(node->item)->number, -index);
            else
                EXPECT_EQ(*static_cast<int32_t*>(node->item), index * 3);
            previous = node;
        }
        EXPECT_EQ(index, kCount);
        EXPECT_EQ(list->last, previous);
        /* More items go on where the rebuilt ones end. */
        void* more = fixedItems ? newFixed(kCount) : ObjIntegerNew(kCount * 3);
        ASSERT_EQ(ListPushLastItemInternal(list, &more), 1);
        EXPECT_EQ(list->last->previous, previous);
        EXPECT_EQ(list->count, kCount + 1);
        ObjRelease(&out);
        EXPECT_EQ(ObjCount(), objects_);
    }
}
