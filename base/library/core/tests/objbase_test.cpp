// Object kinds, templates, field formats and the object lifecycle: layouts, the registry,
// shapes, names, reference counts, release of long chains, deep copy, set from tags,
// counts, the monitor, logging and the two sorts.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/trace.h"
#include "coretest.h"

namespace {

// Drives the object library through its calls and checks return values, object headers, field
// contents and the traced messages. The helper create makes an object from a bare format string,
// and at reaches a field by its index through the offsets in the template, so tests can fill
// objects without a C structure. Registered kinds outlive a test and keep their shape, so the
// tests take separate offsets from kTestMagic, and a new test needs an unused one. Live objects
// are measured relative to objects_ from the base fixture, not as absolute numbers. The two ObjLog
// tests stay outside the fixture because logging must be chosen before ContextInitialize runs.
class Obj : public hvtest::CoreTest {
protected:
    // Templates live for the whole process, so only objects are counted here.
    Obj() {
        traceLevel_ = TRACE_LIBVERBOSE;
        checkBlocks_ = false;
    }
};

// Reads the count straight from the header, so looking at it does not add a reference and disturb
// the value under test.
int32_t refs(const void* object) {
    return ObjHeaderOf(object)->refCount;
}

/* Test kinds take magics from a range the registry does not use. */
constexpr uint32_t kTestMagic = 0xce7f0000u;

// The caller owns the single reference of the returned object. A failure is recorded with EXPECT
// because the ASSERT macros need a function returning void; the test then goes on with a null
// pointer.
void* create(uint32_t magic, const char* format, int32_t size = OBJ_SIZE_UNSPECIFIED) {
    void* object = nullptr;
    EXPECT_EQ(ObjCreateInternal(&object, size, magic, format, nullptr, MemGetDefaultPoolId()), 1) << format;
    return object;
}

// The offset comes from the object's own template, so the index counts the components of its
// format from 0. T must match the component's type and the index must be below the field count,
// since neither is checked here. The object must be valid too, because ObjGetDbData returns null
// for a null or damaged one.
template <class T> T& at(void* object, int32_t field) {
    const ObjDbDataT* db = ObjGetDbData(object);
    return *reinterpret_cast<T*>(static_cast<char*>(object) + db->fields[field].offset);
}

} // namespace

// ---- Layouts ----

struct LayoutCase {
    const char* format;
    int32_t objectSize;             // ours, 64-bit
    std::vector<int32_t> offsets;   // in the body
    std::vector<int32_t> dbOffsets; // database form, exact
    int32_t dbSize;
    // 1 in the rows made only of numbers, inline bytes and l links, 0 as soon as a row holds an s,
    // o, d, v or z component.
    int32_t plain;
    // 1 in the rows with an l component or the local modifier. Those fields take no room in the
    // database form: in "b;l;" the b fills bytes 16 to 20 and the total stays 20.
    int32_t dbUnusable;
};

TEST_F(Obj, TemplatesCarryMemoryAndDatabaseLayouts) {
    // Database offsets start at 16 and are packed without alignment. For "i;s;o;" memory pads the
    // 4-byte i so that s starts at 8, while the database form puts i at 16, s at 20 and o at 28
    // and ends at 36. Inline bytes are rounded up in memory: c5 takes 8, so the next i sits at 8.
    // An n32 keeps its 32 bytes in memory but only 8 in the database form.
    const LayoutCase cases[] = {
        {"i;s;o;", 24, {0, 8, 16}, {16, 20, 28}, 36, 0, 0},
        {"c5;i;", 12, {0, 8}, {16, 24}, 28, 1, 0},
        {"b;l;", 16, {0, 8}, {16, 20}, 20, 1, 1},
        {"pl;i;o;", 24, {0, 8, 16}, {16, 16, 20}, 28, 0, 1},
        {"d;i;o;", 32, {0, 16, 24}, {16, 24, 28}, 36, 0, 0},
        {"v;i", 32, {0, 24}, {16, 16}, 20, 0, 0},
        {"u;i;", 36, {0, 32}, {16, 48}, 52, 1, 0},
        {"I;I;i;i;i;i;i;i;i;i;i;i;i;i;", 64, {0, 8, 16, 20}, {16, 24, 32, 36}, 80, 1, 0},
        {"i;n32;b;", 40, {0, 4, 36}, {16, 20, 28}, 32, 1, 0},
        {"z;", 8, {0}, {16}, 24, 0, 0},
    };
    // Each row registers a kind of its own, because a magic that already has a shape would refuse
    // the next format. The rows use kTestMagic + 1 upwards in table order.
    uint32_t magic = kTestMagic + 1;
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.format);
        ObjTemplateT* t = nullptr;
        ASSERT_EQ(ObjTemplateCreateInternal(&t, c.objectSize, magic++, c.format, nullptr), 1);
        EXPECT_EQ(t->objectSize, c.objectSize);
        EXPECT_EQ(t->db.blockSize, c.objectSize + OBJ_BLOCK_OVERHEAD);
        EXPECT_EQ(t->db.dbSize, c.dbSize);
        EXPECT_EQ(t->plain, c.plain);
        EXPECT_EQ(t->db.dbUnusable, c.dbUnusable);
        EXPECT_STREQ(ObjGetFormat(t), c.format);
        for (size_t i = 0; i < c.offsets.size(); i++) {
            EXPECT_EQ(t->db.fields[i].offset, c.offsets[i]) << "field " << i;
            EXPECT_EQ(t->db.fields[i].dbOffset, c.dbOffsets[i]) << "field " << i;
        }
    }
    // The fourth row registered kTestMagic + 4 with this same format, so this asks for that kind
    // again. The order of the table and this number must change together.
    ObjTemplateT* t = ObjTemplateNewInternal(-1, kTestMagic + 4, "pl;i;o;", nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->db.fields[0].local, 1);
    EXPECT_EQ(t->db.fields[1].local, 0);
}

TEST_F(Obj, StructuresOfTheCoreMatchTheirFormats) {
    // A template made with a definite size refuses a structure that does not match.
    struct Mixed {
        int32_t a;
        char* s;
        ObjDataT d;
        int32_t i;
        ObjViewInfoT v;
        int64_t big;
        char inlineBytes[8];
    };
    // The explicit sizeof makes the library compare its computed layout with the compiler's. The
    // c7 component matches an 8-byte array because inline sizes are rounded up to a multiple of
    // four.
    ObjTemplateT* t = nullptr;
    EXPECT_EQ(
        ObjTemplateCreateInternal(&t, int32_t(sizeof(Mixed)), kTestMagic + 20, "i;s;d;i;v;I;c7;", nullptr),
        1);
    EXPECT_EQ(t->db.fields[2].offset, int32_t(offsetof(Mixed, d)));
    EXPECT_EQ(t->db.fields[4].offset, int32_t(offsetof(Mixed, v)));
    EXPECT_EQ(t->db.fields[6].offset, int32_t(offsetof(Mixed, inlineBytes)));
}

TEST_F(Obj, FormatPositionsAndModifiers) {
    const char* format = "c13;sl;q;i;";
    EXPECT_EQ(ObjFirstComponent(format), format);
    EXPECT_EQ(ObjComponentDatatype(format), OBJ_FIELD_INLINE);
    // The size written in the format and the room reserved for it differ: 13 bytes are in use and
    // 16 are set aside.
    EXPECT_EQ(ObjInlineSizeUsed(format), 13);
    EXPECT_EQ(ObjInlineSize(format), 16);
    const char* second = ObjNextComponent(format);
    EXPECT_STREQ(second, "sl;q;i;");
    // The l after s is a modifier here, not a component. A letter counts as a component only at
    // the start of a format or after a semicolon.
    EXPECT_EQ(ObjComponentModifiers(second), OBJ_MODIFIER_LOCAL);
    EXPECT_EQ(ObjComponentModifiers(format), 0);
    EXPECT_EQ(ObjComponentDatatype(ObjNextComponent(second)), OBJ_FIELD_END);
    EXPECT_TRUE(hvtest::Traced("Invalid component q"));
    EXPECT_EQ(ObjComponentDatatype(""), OBJ_FIELD_END);
    EXPECT_STREQ(ObjNextComponent("i"), ""); // the last ";" may be missing

    // An unknown letter ends the format; an unknown modifier is skipped.
    ObjTemplateT* t = ObjTemplateNewInternal(-1, kTestMagic + 30, "ix;s;q;o;", nullptr);
    ASSERT_NE(t, nullptr);
    // Only i and s count. The unknown q ends the format, so the valid o behind it is dropped as
    // well, while the unknown x on the first component costs nothing but a trace line.
    EXPECT_EQ(t->db.fieldCount, 2);
    EXPECT_TRUE(hvtest::Traced("Unknown component modifier 'x'"));
}

TEST_F(Obj, TemplateRequestsThatAreRefused) {
    ObjTemplateT* t = nullptr;
    // The computed size is 4 for i, 4 of padding, 8 for s and 8 for o, which makes 24 and not the
    // 12 passed in.
    EXPECT_EQ(ObjTemplateCreateInternal(&t, 12, kTestMagic + 40, "i;s;o;", nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("Object Template Error, computed size 24 given 12 for \"i;s;o;\""));
    EXPECT_EQ(ObjGetInstanceCount(kTestMagic + 40), -1); // nothing was registered

    // The count below covers the whole recorded trace, so earlier lines must go first. The three
    // calls fail on a magic outside the valid range, a missing result pointer and a missing
    // format.
    hvtest::TracedLines().clear();
    EXPECT_EQ(ObjTemplateCreateInternal(&t, -1, 0x12345678u, "i;", nullptr), 0);
    EXPECT_EQ(ObjTemplateCreateInternal(nullptr, -1, kTestMagic + 41, "i;", nullptr), 0);
    EXPECT_EQ(ObjTemplateCreateInternal(&t, -1, kTestMagic + 41, nullptr, nullptr), 0);
    EXPECT_EQ(std::count(hvtest::TracedLines().begin(), hvtest::TracedLines().end(), "Invalid parameters"),
              3);

    // A registered kind refuses a structure of another size.
    ASSERT_EQ(ObjTemplateCreateInternal(&t, 4, kTestMagic + 43, "i;", nullptr), 1);
    hvtest::TracedLines().clear();
    EXPECT_EQ(ObjTemplateCreateInternal(&t, 8, kTestMagic + 43, "i;", nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("Object Template Error, computed size 4 given 8 for \"i;\""));
    // An unspecified size skips the size comparison, so the same kind that refused 8 is still
    // found by its format.
    EXPECT_EQ(ObjTemplateCreateInternal(&t, -1, kTestMagic + 43, "i;", nullptr), 1);

    // A hostile inline size from a received format does not become a giant allocation.
    EXPECT_EQ(ObjTemplateCreateInternal(&t, -1, kTestMagic + 42, "n2000000000;", nullptr), 0);
    // Twenty digits do not fit in 64 bits either, so this covers a number that overflows while it
    // is parsed, whereas the two billion above still fits in 32 bits.
    EXPECT_EQ(ObjTemplateCreateInternal(&t, -1, kTestMagic + 42, "n99999999999999999999;", nullptr), 0);
}

TEST_F(Obj, AnotherShapeWithoutTranslatorIsRefused) {
    void* first = create(kTestMagic + 50, "i;");
    ASSERT_NE(first, nullptr);
    hvtest::TracedLines().clear();
    // A value that is not null shows that the failing call itself clears the result.
    void* second = reinterpret_cast<void*>(1);
    EXPECT_EQ(ObjCreateInternal(&second, -1, kTestMagic + 50, "i;i;", nullptr, MemGetDefaultPoolId()), 0);
    EXPECT_EQ(second, nullptr);
    // The message names the requested shape first and the registered one second, so "from" refers
    // to the new request. The magic ends in 32 because 50 is 0x32.
    EXPECT_TRUE(
        hvtest::TracedStartingWith("Object 'Unknown object magic 0xce7f0032' ce7f0032 has changed shape from "
                                   "'i;i;' to 'i;'"));
    EXPECT_TRUE(hvtest::Traced("Failed to get a template, die horribly"));
    EXPECT_TRUE(hvtest::Traced("ObjCreate() failed"));
    EXPECT_EQ(ObjNewInternal(-1, kTestMagic + 50, "s;", nullptr, MemGetDefaultPoolId()), nullptr);
    EXPECT_TRUE(hvtest::Traced("ObjNew() failed"));
    ObjRelease(&first);
}

namespace {
// Reports success and leaves the object alone. These tests only compare which translator is
// stored, so the address matters and not the work done.
int32_t keepShape(void**) {
    return 1;
}
// A second function is needed so that its address differs from keepShape; passing the same
// translator again is accepted.
int32_t otherTranslator(void**) {
    return 1;
}
} // namespace

TEST_F(Obj, ShapesWithATranslatorShareOneTemplateEach) {
    const uint32_t magic = kTestMagic + 60;
    // The translator is set before the first object of this kind exists, because the library does
    // not let it change afterwards.
    ASSERT_EQ(ObjSetTranslatorInternal(8, magic, "i;i;", nullptr, keepShape), 1);
    ObjTemplateT* current = ObjTemplateNewInternal(8, magic, "i;i;", nullptr);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->translator, keepShape);
    EXPECT_EQ(ObjSetTranslatorInternal(8, magic, "i;i;", nullptr, keepShape), 1); // the same again

    // An older shape read from a stream (size unspecified) gets its own template with the
    // translator, and every later object of that shape shares it.
    ObjTemplateT* old1 = ObjTemplateNewInternal(-1, magic, "i;", nullptr);
    ObjTemplateT* old2 = ObjTemplateNewInternal(-1, magic, "i;", nullptr);
    ASSERT_NE(old1, nullptr);
    EXPECT_EQ(old1, old2);
    EXPECT_NE(old1, current);
    EXPECT_EQ(old1->translator, keepShape);
    // Asking for older shapes must not displace the current one. Lookups go by magic and format
    // together, so both templates stay reachable.
    EXPECT_EQ(ObjTemplateNewInternal(8, magic, "i;i;", nullptr), current); // still the registered one

    // Two definite sizes for two shapes conflict.
    hvtest::TracedLines().clear();
    // The size 4 is right for "b;", so the refusal is not about a wrong size. It comes from a
    // second definite size for a magic whose registered shape already has the definite size 8.
    EXPECT_EQ(ObjTemplateNewInternal(4, magic, "b;", nullptr), nullptr);
    EXPECT_TRUE(hvtest::Traced("Conflicting object formats"));

    // A definite shape takes the place of a registered unspecified one.
    const uint32_t other = kTestMagic + 61;
    // This order matters: the loose shape is registered with no size, then gets a translator, and
    // only then does the sized shape arrive. The sized one becomes the head and links the loose
    // one through nextShape, so a lookup by either format still finds its own template.
    ObjTemplateT* loose = ObjTemplateNewInternal(-1, other, "i;", nullptr);
    ASSERT_EQ(ObjSetTranslatorInternal(-1, other, "i;", nullptr, keepShape), 1);
    ObjTemplateT* firm = ObjTemplateNewInternal(8, other, "I;", nullptr);
    ASSERT_NE(firm, nullptr);
    EXPECT_EQ(firm->nextShape, loose);
    EXPECT_EQ(ObjTemplateNewInternal(-1, other, "I;", nullptr), firm);
    EXPECT_EQ(ObjTemplateNewInternal(-1, other, "i;", nullptr), loose);

    void* object = create(magic, "i;i;", 8);
    EXPECT_EQ(ObjGetTranslator(object), keepShape);
    ObjRelease(&object);
}

TEST_F(Obj, TranslatorCannotChangeOnceObjectsExist) {
    const uint32_t magic = kTestMagic + 62;
    void* object = create(magic, "i;");
    // The statement runs in a child process, so the parent keeps a working object to release. The
    // trace has to go to the standard error stream there, because that is the text the pattern is
    // matched against. If the call returned, _exit(0) would end the child normally and the signal
    // check would fail.
    EXPECT_EXIT(
        {
            TraceSetCallback(TraceToStdErr);
            ObjSetTranslatorInternal(-1, magic, "i;", nullptr, otherTranslator);
            _exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "Cannot set translator after objects have been created");
    ObjRelease(&object);
}

TEST_F(Obj, RegistryGrowsAndFindsEveryKind) {
    // 1680 kinds fill the first 1679 slots and need a second step; insertion order is
    // scrambled so that every insertion shifts entries.
    std::vector<uint32_t> magics(1680);
    for (uint32_t i = 0; i < magics.size(); i++)
        magics[i] = 0xcd000000u + i * 7;
    // The fixed seed gives the same insertion order in each run with the same library, so a
    // failure can be repeated.
    std::mt19937 random(42);
    std::shuffle(magics.begin(), magics.end(), random);
    for (uint32_t magic : magics) {
        ObjTemplateT* t = nullptr;
        ASSERT_EQ(ObjTemplateCreateInternal(&t, 4, magic, "i;", nullptr), 1);
    }
    // A count of 0 proves that the kind was found, since an unregistered magic gives -1.
    for (uint32_t magic : magics)
        ASSERT_EQ(ObjGetInstanceCount(magic), 0) << std::hex << magic;
    ObjCountsT* counts = nullptr;
    ASSERT_EQ(ObjGetObjectCounts(&counts), 1);
    // Strictly rising magics show two things at once: the registry stayed sorted through the
    // scrambled insertions, and no kind was entered twice.
    for (int32_t i = 1; i < counts->count; i++)
        ASSERT_LT(counts->pairs[i - 1].objTemplate->magic, counts->pairs[i].objTemplate->magic);
    MemFree(&counts);
}

TEST_F(Obj, KindNames) {
    void* list = create(LIST_MAGIC, LIST_FORMAT);
    EXPECT_STREQ(ObjNameFromObject(list), "LIST");
    EXPECT_STREQ(ObjNameFromMagic(LIST_MAGIC), "LIST");
    ObjRelease(&list);
    EXPECT_STREQ(ObjNameFromMagic(0), "No Magic");
    EXPECT_STREQ(ObjNameFromMagic(0x12345678u), "Invalid Magic");
    // This must come before the kind is registered below. An unregistered magic in the valid range
    // gives "Unknown Object"; once a template exists the name contains the magic, here 0x46 for
    // 70.
    EXPECT_STREQ(ObjNameFromMagic(kTestMagic + 70), "Unknown Object");
    EXPECT_STREQ(ObjNameFromObject(nullptr), "NULL Object");

    ObjTemplateNewInternal(-1, kTestMagic + 70, "i;", nullptr);
    std::string name = ObjNameFromMagic(kTestMagic + 70);
    EXPECT_EQ(name, "Unknown object magic 0xce7f0046");
    // Checks the general pattern, eight lower-case hexadecimal digits, through the shell. A return
    // of 0 means that grep found a match.
    EXPECT_EQ(system(("echo '" + name + "' | grep -Eq '^Unknown object magic 0x[0-9a-f]{8}$'").c_str()), 0);

    // A run-time name replaces the template's and is refused for named magics.
    EXPECT_EQ(ObjSetObjName(kTestMagic + 70, "TEST_KIND"), 1);
    EXPECT_STREQ(ObjNameFromMagic(kTestMagic + 70), "TEST_KIND");
    // A run-time name can be given once per magic, so the second attempt fails and TEST_KIND
    // stays.
    EXPECT_EQ(ObjSetObjName(kTestMagic + 70, "AGAIN"), 0);
    EXPECT_EQ(ObjSetObjName(LIST_MAGIC, "MINE"), 0);
    EXPECT_EQ(ObjSetObjName(kTestMagic + 71, ""), 0);
    EXPECT_EQ(ObjSetObjName(0x12345678u, "BAD"), 0);
    // The name is given before the kind exists and is picked up when the template is created on
    // the next line. The refused empty name above did not use up the single chance.
    EXPECT_EQ(ObjSetObjName(kTestMagic + 71, "LATER"), 1);
    ObjTemplateNewInternal(-1, kTestMagic + 71, "i;", nullptr);
    EXPECT_STREQ(ObjNameFromMagic(kTestMagic + 71), "LATER");
}

// ---- Creation, references, release ----

TEST_F(Obj, NewObjectsAreZeroedCountedAndReleasedOnce) {
    // ObjAllocations counts creations and does not fall on release, so its rise of one is checked
    // again after the object is gone.
    int32_t created = ObjAllocations();
    void* object = create(kTestMagic + 80, "i;s;o;I;n16;");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(refs(object), 1);
    for (int i = 0; i < 48; i++)
        ASSERT_EQ(static_cast<unsigned char*>(object)[i], 0);
    EXPECT_EQ(ObjCount(), objects_ + 1);
    EXPECT_EQ(ObjAllocations(), created + 1);
    // The highest count may come from an earlier moment, so only a lower bound can be checked.
    EXPECT_GE(ObjMax(), objects_ + 1);
    EXPECT_EQ(ObjGetInstanceCount(kTestMagic + 80), 1);
    uint32_t magic = 0;
    EXPECT_EQ(ObjGetMagic(object, &magic), 1);
    EXPECT_EQ(magic, kTestMagic + 80);
    EXPECT_EQ(ObjCheckTypeInternal(object, kTestMagic + 80), 1);
    EXPECT_EQ(ObjCheckTypeInternal(object, kTestMagic + 81), 0);
    EXPECT_EQ(ObjCheck(object), 1);

    // The result 1 means success and is not the new count, which is 2 at this point.
    EXPECT_EQ(ObjIncRefCount(object), 1);
    void* second = object;
    // The release clears the variable it is given even though the object lives on. That is why a
    // second variable is used and object still holds the address.
    EXPECT_EQ(ObjRelease(&second), 1);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(ObjCount(), objects_ + 1); // still alive
    EXPECT_EQ(ObjRelease(&object), 1);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(ObjGetInstanceCount(kTestMagic + 80), 0);
    EXPECT_EQ(ObjAllocations(), created + 1);

    EXPECT_EQ(ObjRelease(&object), 0); // null variable: nothing
    EXPECT_EQ(ObjIncRefCount(nullptr), 0);
    hvtest::TracedLines().clear();
    EXPECT_EQ(ObjReleaseInternal(nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("ObjRelease - Invalid pointer to Object"));
}

TEST_F(Obj, ReleaseFreesOwnedFieldsAndCallsTheHook) {
    // The hook is a plain function pointer, so its lambda cannot capture a local variable. A
    // static one is reachable without capture but keeps its value between runs, hence the reset
    // below.
    static int hookCalls;
    hookCalls = 0;
    ObjReleaseHookT hook = [](void* object) {
        hookCalls++;
        EXPECT_EQ(ObjHeaderOf(object)->magic, 0u); // already marked dead
    };
    void* inner = create(kTestMagic + 90, "i;");
    void* outer = nullptr;
    ASSERT_EQ(ObjCreateInternal(&outer, -1, kTestMagic + 91, "s;o;d;v;L;", hook, MemGetDefaultPoolId()), 1);
    at<char*>(outer, 0) = static_cast<char*>(MemAllocateFromPool(6, MemGetDefaultPoolId()));
    // No reference is added, so the only reference to inner passes to outer. Releasing inner here
    // as well would release it twice.
    at<void*>(outer, 1) = inner;
    at<ObjDataT>(outer, 2) = {10, MemAllocateFromPool(10, MemGetDefaultPoolId())};
    at<ObjViewInfoT>(outer, 3).text = static_cast<char*>(MemAllocateFromPool(3, MemGetDefaultPoolId()));
    at<void*>(outer, 4) = create(kTestMagic + 90, "i;");
    EXPECT_EQ(ObjRelease(&outer), 1);
    EXPECT_EQ(hookCalls, 1);
    // Both inner objects are gone, one held through an o field and the other through an L field,
    // so either letter owns its object.
    EXPECT_EQ(ObjGetInstanceCount(kTestMagic + 90), 0);
}

TEST_F(Obj, CorruptAndInvalidObjectsAreRefused) {
    void* object = create(kTestMagic + 100, "i;");
    ObjHeaderT* h = ObjHeaderOf(object);
    // The start and end of an object carry the same magic, so this one saved value later restores
    // both.
    uint32_t saved = *h->endMagic;
    *h->endMagic = 0xc8000001u;
    // A value other than 0 shows that a failed call resets the result.
    uint32_t magic = 1;
    EXPECT_EQ(ObjGetMagic(object, &magic), 0);
    EXPECT_EQ(magic, 0u);
    EXPECT_TRUE(hvtest::Traced("Start/end magic disagree - object is corrupt ce7f0064 c8000001"));
    // A separate variable takes the release attempts, so object keeps the address even if a
    // release were to clear its argument.
    void* variable = object;
    EXPECT_EQ(ObjRelease(&variable), 0);
    EXPECT_EQ(variable, object); // left as it was
    EXPECT_TRUE(hvtest::TracedStartingWith("ObjRelease - Corrupt object at"));
    EXPECT_EQ(ObjCheck(object), 0);
    EXPECT_TRUE(hvtest::TracedStartingWith("ObjCheck - Corrupt object at"));
    *h->endMagic = saved;

    // The end magic is whole again here, so the library reaches the check for a valid range
    // instead of reporting that the two disagree.
    h->magic = 0x12345678u;
    EXPECT_EQ(ObjGetMagic(object, &magic), 0);
    EXPECT_TRUE(hvtest::Traced("Magic number is present but invalid"));
    EXPECT_EQ(ObjRelease(&variable), 0);
    EXPECT_TRUE(hvtest::TracedStartingWith("ObjRelease - Invalid Magic for object at"));
    EXPECT_EQ(ObjIncRefCount(object), 0);
    EXPECT_STREQ(ObjNameFromObject(object), "Invalid Object");
    EXPECT_EQ(ObjGetDbData(object), nullptr);
    EXPECT_EQ(ObjGetDescriptor(object), nullptr);
    h->magic = saved;
    EXPECT_EQ(ObjGetMagic(nullptr, &magic), 0);
    EXPECT_EQ(ObjGetMagic(object, nullptr), 0);

    // A count driven below zero is reported and nothing is freed.
    h->refCount = 0;
    hvtest::TracedLines().clear();
    EXPECT_EQ(ObjRelease(&variable), 0);
    EXPECT_TRUE(hvtest::TracedStartingWith("ObjRelease - object at"));
    // Puts back the one real reference, so the last release can free the object in the normal way.
    h->refCount = 1;
    EXPECT_EQ(ObjRelease(&variable), 1);
}

namespace {

/* A list built straight from its kinds: LIST "i;i;L;l;o;", LISTNODE "L;l;L;l;". */
void* longList(int32_t n) {
    void* list = create(LIST_MAGIC, LIST_FORMAT);
    void* last = nullptr;
    for (int32_t i = 0; i < n; i++) {
        void* node = create(LISTNODE_MAGIC, LISTNODE_FORMAT);
        at<void*>(node, 2) = ObjIntegerNew(i);
        at<void*>(node, 3) = list;
        at<void*>(node, 1) = last;
        if (last != nullptr)
            at<void*>(last, 0) = node;
        else
            at<void*>(list, 2) = node;
        last = node;
    }
    at<void*>(list, 3) = last;
    at<int32_t>(list, 1) = n;
    return list;
}

/* A tree "o;o;l;" whose root level is a chain of n nodes "o;l;l;o;l;o;b;l;", each with
 * one child. */
void* wideTree(int32_t n) {
    void* tree = create(TREE_MAGIC, TREE_FORMAT);
    void* previous = nullptr;
    for (int32_t i = 0; i < n; i++) {
        void* node = create(TREENODE_MAGIC, TREENODE_FORMAT);
        at<void*>(node, 0) = ObjIntegerNew(i);
        at<void*>(node, 1) = tree;
        at<void*>(node, 4) = previous;
        // The flag alternates, so a copy that lost or misplaced this field would show up in the
        // tree copy test.
        at<int32_t>(node, 6) = i % 2;
        void* child = create(TREENODE_MAGIC, TREENODE_FORMAT);
        at<void*>(child, 0) = ObjStringNew("leaf");
        at<void*>(child, 1) = tree;
        at<void*>(child, 2) = node;
        at<void*>(node, 5) = child;
        at<void*>(node, 7) = child;
        if (previous != nullptr)
            at<void*>(previous, 3) = node;
        else
            at<void*>(tree, 0) = node;
        previous = node;
    }
    at<void*>(tree, 2) = previous;
    return tree;
}

} // namespace

TEST_F(Obj, LongListsAndSiblingChainsReleaseWithoutNesting) {
    // Recursion per node would need far more stack than a thread has at this length.
    void* list = longList(300000);
    // One list, plus a node and an integer for each of the 300000 entries, makes 600001 objects.
    EXPECT_EQ(ObjCount(), objects_ + 1 + 2 * 300000);
    EXPECT_EQ(ObjRelease(&list), 1);
    EXPECT_EQ(ObjCount(), objects_);

    void* tree = wideTree(150000);
    EXPECT_EQ(ObjRelease(&tree), 1);
    EXPECT_EQ(ObjCount(), objects_);
}

TEST_F(Obj, ANodeHeldElsewhereKeepsTheRestOfItsChain) {
    void* list = longList(5);
    // Two steps along the next link from the head lead to the node with value 2.
    void* third = at<void*>(at<void*>(at<void*>(list, 2), 0), 0);
    // The count is now 2, so the release that works along the chain lowers it to 1 and has to stop
    // there. Nodes 0 and 1 go; nodes 2, 3 and 4 stay with their integers, which makes the six
    // objects checked below.
    ObjIncRefCount(third);
    EXPECT_EQ(ObjRelease(&list), 1);
    // The third node and everything after it stay reachable and alive.
    EXPECT_EQ(ObjCount(), objects_ + 3 * 2);
    EXPECT_EQ(ObjGetInteger(at<void*>(at<void*>(third, 0), 2)), 3);
    EXPECT_EQ(ObjRelease(&third), 1);
    EXPECT_EQ(ObjCount(), objects_);
}

// ---- Copy and compare ----

TEST_F(Obj, DeepCopyKeepsSharingAndCopiesEveryField) {
    const uint32_t magic = kTestMagic + 110;
    void* shared = ObjStringNew("shared");
    void* source = create(magic, "o;o;s;d;I;u;c6;b;ol;p;");
    at<void*>(source, 0) = shared;
    // The first field took over the reference from creation. The second field needs its own,
    // because releasing source gives back one for each.
    ObjIncRefCount(shared);
    at<void*>(source, 1) = shared;
    at<char*>(source, 2) = static_cast<char*>(MemAllocateFromPool(4, MemGetDefaultPoolId()));
    strcpy(at<char*>(source, 2), "abc");
    // Three bytes with no terminator, so the copy has to rely on the stored size and not on a
    // string length.
    at<ObjDataT>(source, 3) = {3, MemAllocateFromPool(3, MemGetDefaultPoolId())};
    memcpy(at<ObjDataT>(source, 3).data, "xyz", 3);
    at<int64_t>(source, 4) = 0x123456789abcdefLL;
    memset(&at<char>(source, 5), 0x5a, 32);
    memcpy(&at<char>(source, 6), "inline", 6);
    at<int32_t>(source, 7) = 1;
    at<void*>(source, 8) = ObjIntegerNew(9);
    // A p field is carried over as a bare address and not followed, so any pointer that outlives
    // the copy will do here.
    at<void*>(source, 9) = &hvtest::TracedLines();

    void* copy = nullptr;
    ASSERT_EQ(ObjDuplicateInternal(&copy, source, 0), 1);
    ASSERT_NE(copy, source);
    void* first = at<void*>(copy, 0);
    EXPECT_NE(first, shared);
    EXPECT_EQ(first, at<void*>(copy, 1)); // one copy, referenced twice
    // Exactly two: the copy made for the first field is reused for the second, and nothing else
    // keeps a reference to it.
    EXPECT_EQ(refs(first), 2);
    EXPECT_STREQ(ObjGetString(first), "shared");
    EXPECT_NE(at<char*>(copy, 2), at<char*>(source, 2));
    EXPECT_STREQ(at<char*>(copy, 2), "abc");
    EXPECT_EQ(at<ObjDataT>(copy, 3).size, 3);
    EXPECT_NE(at<ObjDataT>(copy, 3).data, at<ObjDataT>(source, 3).data);
    EXPECT_EQ(memcmp(at<ObjDataT>(copy, 3).data, "xyz", 3), 0);
    EXPECT_EQ(at<int64_t>(copy, 4), 0x123456789abcdefLL);
    EXPECT_EQ(memcmp(&at<char>(copy, 5), &at<char>(source, 5), 32), 0);
    EXPECT_EQ(memcmp(&at<char>(copy, 6), "inline", 6), 0);
    EXPECT_EQ(at<int32_t>(copy, 7), 1);
    EXPECT_EQ(at<void*>(copy, 8), nullptr); // local: left out
    EXPECT_EQ(at<void*>(copy, 9), &hvtest::TracedLines());
    ObjRelease(&copy);

    // The last argument decides about fields with the local modifier: 0 leaves them null in the
    // copy, 1 copies them too.
    ASSERT_EQ(ObjDuplicateInternal(&copy, source, 1), 1);
    EXPECT_EQ(ObjGetInteger(at<void*>(copy, 8)), 9); // asked for: copied
    ObjRelease(&copy);
    ObjRelease(&source);

    EXPECT_EQ(ObjDuplicateInternal(nullptr, shared, 0), 0);
    EXPECT_EQ(ObjDuplicateInternal(&copy, nullptr, 0), 0);
}

TEST_F(Obj, DeepCopyOfListsAndTrees) {
    void* list = longList(1000);
    void* cookie = ObjStringNew("cookie");
    // The list takes over the reference, so the cookie goes away together with the list.
    at<void*>(list, 4) = cookie;
    void* copy = nullptr;
    ASSERT_EQ(ObjDuplicateInternal(&copy, list, 0), 1);
    EXPECT_EQ(at<int32_t>(copy, 1), 1000);
    EXPECT_STREQ(ObjGetString(at<void*>(copy, 4)), "cookie");
    int32_t i = 0;
    void* previous = nullptr;
    for (void* node = at<void*>(copy, 2); node != nullptr; node = at<void*>(node, 0), i++) {
        ASSERT_EQ(ObjGetInteger(at<void*>(node, 2)), i);
        ASSERT_NE(at<void*>(node, 2), nullptr);
        // The previous links of the copy must lead to nodes of the copy, not of the source.
        // Comparing with the node just visited shows that they were rebuilt and not carried over
        // as addresses.
        ASSERT_EQ(at<void*>(node, 1), previous);
        ASSERT_EQ(at<void*>(node, 3), copy);
        previous = node;
    }
    EXPECT_EQ(i, 1000);
    EXPECT_EQ(at<void*>(copy, 3), previous);
    ObjRelease(&copy);
    ObjRelease(&list);

    void* tree = wideTree(3);
    ASSERT_EQ(ObjDuplicateInternal(&copy, tree, 0), 1);
    i = 0;
    previous = nullptr;
    for (void* node = at<void*>(copy, 0); node != nullptr; node = at<void*>(node, 3), i++) {
        EXPECT_EQ(ObjGetInteger(at<void*>(node, 0)), i);
        EXPECT_EQ(at<int32_t>(node, 6), i % 2);
        EXPECT_EQ(at<void*>(node, 1), copy);
        EXPECT_EQ(at<void*>(node, 2), nullptr);
        EXPECT_EQ(at<void*>(node, 4), previous);
        void* child = at<void*>(node, 5);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(at<void*>(node, 7), child);
        EXPECT_EQ(at<void*>(child, 2), node);
        EXPECT_STREQ(ObjGetString(at<void*>(child, 0)), "leaf");
        previous = node;
    }
    EXPECT_EQ(i, 3);
    EXPECT_EQ(at<void*>(copy, 2), previous);
    ObjRelease(&copy);
    ObjRelease(&tree);
}

TEST_F(Obj, DeepCopyRefusesBackLinksOutsideListsAndTrees) {
    // The back links of this lone node are null, so the refusal comes from the kind of field and
    // not from where a link points. The same node kind is copied without trouble as part of a
    // whole list.
    void* node = create(LISTNODE_MAGIC, LISTNODE_FORMAT);
    void* copy = reinterpret_cast<void*>(1);
    EXPECT_EQ(ObjDuplicateInternal(&copy, node, 0), 0);
    EXPECT_EQ(copy, nullptr);
    EXPECT_TRUE(hvtest::Traced("ERROR: Unknown type to reconstruct 5"));
    ObjRelease(&node);
}

TEST_F(Obj, CompareAndDuplicateThroughTheLocalForm) {
    void* a = ObjStringNew("alpha");
    void* b = ObjStringNew("beta");
    EXPECT_EQ(ObjCompare(a, a), 1);
    EXPECT_EQ(ObjCompare(a, b), 0);
    EXPECT_EQ(ObjCompare(a, nullptr), 0);
    // A comparison must leave the counts as it found them; otherwise the releases at the end would
    // not free the strings.
    EXPECT_EQ(refs(a), 1); // the extra references are given back
    void* copy = nullptr;
    ASSERT_EQ(ObjDuplicate(&copy, a), 1);
    EXPECT_STREQ(ObjGetString(copy), "alpha");
    EXPECT_EQ(ObjCompare(a, copy), 1);
    ObjRelease(&copy);
    ObjRelease(&a);
    ObjRelease(&b);
}

// ---- Set from tags ----

TEST_F(Obj, SetFromTags) {
    void* object = create(kTestMagic + 120, "i;s;b;o;");
    // Gives the string field an old value before the blocks are counted, so a replacement that
    // frees one block and allocates one leaves the total unchanged.
    at<char*>(object, 1) = static_cast<char*>(MemAllocateFromPool(8, MemGetDefaultPoolId()));
    int32_t blocks = MemUsedCount();
    // A tag list starts with -2 and ends with -1. Between them stand pairs of field index and
    // value, here 42 for field 0, a string for field 1 and 1 for field 2.
    EXPECT_EQ(ObjSetFromTagsVA(object, -2, 0, 42, 1, "value", 2, 1, -1), 1);
    EXPECT_EQ(at<int32_t>(object, 0), 42);
    EXPECT_STREQ(at<char*>(object, 1), "value");
    EXPECT_EQ(at<int32_t>(object, 2), 1);
    EXPECT_EQ(MemUsedCount(), blocks); // the old string was freed, the copy took its place

    // A list that starts with 0 counts as empty and fails without reading further arguments.
    EXPECT_EQ(ObjSetFromTagsVA(object, 0), 0);
    EXPECT_EQ(ObjSetFromTagsVA(object, 7, 0, 1, -1), 0);
    EXPECT_TRUE(hvtest::Traced(
        "Bad tags list for object type 'Unknown object magic 0xce7f0078', starting with tag value 7"));
    // Index 3 exists but is an o field, which cannot be set through tags. Index 9 below fails for
    // a different reason, as the format has only four fields.
    EXPECT_EQ(ObjSetFromTagsVA(object, -2, 3, nullptr, -1), 0);
    EXPECT_TRUE(hvtest::Traced(
        "Unsupported field type for tag. Tag value 3, field type 4, obj type 'Unknown object magic "
        "0xce7f0078'"));
    EXPECT_EQ(ObjSetFromTagsVA(object, -2, 9, 1, -1), 0); // no such field

    HvContextT* context = ContextGet();
    // The stepper form has no object argument and takes the target from the context, so it must be
    // set before the call. It is cleared again before the release, so that the context does not
    // keep the address of a freed object.
    context->setFromTags.stepper = object;
    EXPECT_EQ(ObjSetFromTagsStepperInternal(-2, 0, 7, -1), 1);
    EXPECT_EQ(at<int32_t>(object, 0), 7);
    context->setFromTags.stepper = nullptr;
    ObjRelease(&object);
}

// ---- Counts and monitor ----

TEST_F(Obj, CountsTraceWhatGrew) {
    const uint32_t magic = kTestMagic + 130;
    // The kind must be registered before the baseline is taken, so that both snapshots contain an
    // entry for it.
    ObjTemplateNewInternal(-1, magic, "i;", nullptr);
    ObjSetObjName(magic, "COUNTED");
    ObjCountsT* baseline = nullptr;
    ASSERT_EQ(ObjGetObjectCounts(&baseline), 1);
    void* a = create(magic, "i;");
    void* b = create(magic, "i;");
    ObjCountsT* now = nullptr;
    ASSERT_EQ(ObjGetObjectCounts(&now), 1);
    hvtest::TracedLines().clear();
    // The newer snapshot comes first and the baseline second. The printed number is the
    // difference, 2 objects, and the total covers the listed lines only.
    ObjTraceCounts(TRACE_NORMAL, now, baseline);
    EXPECT_TRUE(hvtest::Traced("     2 COUNTED"));
    EXPECT_TRUE(hvtest::Traced("     2 Total Objects listed"));

    ObjCountsT* copy = nullptr;
    ASSERT_EQ(ObjCopyObjectCounts(&copy, now), 1);
    // Subtracts in place, which is why a copy is used: now is needed unchanged for the trace
    // further down. Kinds other than the tested one must come out as 0, so no other object may be
    // created between the snapshots.
    ObjSubtractObjectCounts(copy, baseline);
    for (int32_t i = 0; i < copy->count; i++)
        EXPECT_EQ(copy->pairs[i].live, copy->pairs[i].objTemplate->magic == magic ? 2 : 0);
    MemFree(&copy);
    EXPECT_EQ(ObjCopyObjectCounts(&copy, nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("Error allocating memory for object counts"));

    ObjCountsT* zeroed = nullptr;
    // The return value is 0 although the table is delivered, so the pointer is what tells whether
    // there is one. The caller frees it.
    EXPECT_EQ(ObjGetZeroedObjectCounts(&zeroed), 0);
    ASSERT_NE(zeroed, nullptr);
    for (int32_t i = 0; i < zeroed->count; i++)
        EXPECT_EQ(zeroed->pairs[i].live, 0);

    // A fall is not listed.
    ObjRelease(&a);
    ObjRelease(&b);
    hvtest::TracedLines().clear();
    // The arguments are swapped, so the tested kind comes out at -2. Falls are left out, and with
    // nothing to list the total line is left out too.
    ObjTraceCounts(TRACE_NORMAL, baseline, now);
    EXPECT_TRUE(hvtest::TracedLines().empty());
    MemFree(&baseline);
    MemFree(&now);
    MemFree(&zeroed);
}

TEST_F(Obj, MonitorReportsAtOnceThenWaitsItsInterval) {
    EXPECT_EQ(ObjMonitor(), 0); // off
    EXPECT_EQ(ObjSetMonitor(0, 0), 0);
    ASSERT_EQ(ObjSetMonitor(TRACE_NORMAL, 5), 1);
    // The interval is given in minutes and stored in seconds: 5 becomes 300.
    EXPECT_EQ(ContextGet()->objects.monitorInterval, 300);
    hvtest::TracedLines().clear();
    EXPECT_EQ(ObjMonitor(), 1);
    EXPECT_TRUE(hvtest::TracedStartingWith("Objects: Count "));
    EXPECT_TRUE(hvtest::TracedStartingWith("Memory: Count "));
    EXPECT_EQ(ObjMonitor(), 0);
    // The bound is 299 and not 300 because the clock may move on by a second between the report
    // and this line.
    EXPECT_GE(ContextGet()->objects.monitorNext, int64_t(time(nullptr)) + 299);
    ObjClearMonitor();
    EXPECT_EQ(ObjMonitor(), 0);
}

TEST_F(Obj, MonitorObjectCountsWhatIsReachable) {
    // The list comes first so that the integer kind is registered before the zeroed table is made;
    // the table holds entries for registered kinds.
    void* list = longList(4);
    ObjCountsT* counts = nullptr;
    EXPECT_EQ(ObjGetZeroedObjectCounts(&counts), 0);
    EXPECT_EQ(ObjMonitorObject(list, counts, 0), 1);
    for (int32_t i = 0; i < counts->count; i++)
        if (counts->pairs[i].objTemplate->magic == OBJ_INTEGER_MAGIC) {
            EXPECT_EQ(counts->pairs[i].live, 4);
        }
    EXPECT_EQ(ObjMonitorObject(list, nullptr, 0), 0);
    MemFree(&counts);
    ObjRelease(&list);
}

// ---- Logging (decided before the context starts, so no fixture) ----

TEST(ObjLog, LoggingReportsWhatIsLeftAtRelease) {
    // Must come before ContextInitialize, because the choice is fixed when the context starts.
    ASSERT_EQ(ObjLogAllocations(), 1);
    ASSERT_EQ(ContextInitialize(), 1);
    hvtest::StartRecordingTrace();
    ObjIntegerO* kept = ObjIntegerNew(1);
    EXPECT_TRUE(hvtest::TracedStartingWith("Create a OBJ_INTEGER at"));
    ObjIntegerO* gone = ObjIntegerNew(2);
    ObjIncRefCount(gone);
    EXPECT_TRUE(hvtest::TracedStartingWith("Add Reference to OBJ_INTEGER at"));
    // A release clears its variable, so the extra reference is given back through a second one.
    // The first release only lowers the count, the second removes the object, and each leaves a
    // different message.
    ObjIntegerO* extra = gone;
    ObjRelease(&extra);
    EXPECT_TRUE(hvtest::TracedStartingWith("Remove Reference to OBJ_INTEGER at"));
    ObjRelease(&gone);
    EXPECT_TRUE(hvtest::TracedStartingWith("Remove OBJ_INTEGER at"));
    // The lines from creation are dropped, so the expected line can only come from
    // ObjReleaseThread. At that point kept is the one integer still alive, with a count of 1.
    hvtest::TracedLines().clear();
    ObjReleaseThread(ContextGet());
    char expected[64];
    snprintf(expected, sizeof expected, "OBJ_INTEGER (1) at %p", static_cast<void*>(kept));
    EXPECT_TRUE(hvtest::Traced(expected));
    hvtest::StopRecordingTrace();
    ObjRelease(&kept);
}

TEST(ObjLog, TheEnvironmentSwitchesLoggingOn) {
    // The variable has to be in place before ContextInitialize; setting it afterwards would not
    // switch logging on for this context.
    setenv("HVLOGOBJECTALLOCATION", "true", 1);
    ASSERT_EQ(ContextInitialize(), 1);
    hvtest::StartRecordingTrace();
    ObjStringO* s = ObjStringNew("x");
    EXPECT_TRUE(hvtest::TracedStartingWith("Create a OBJ_STRING at"));
    ObjRelease(&s);
    EXPECT_TRUE(hvtest::TracedStartingWith("Remove OBJ_STRING at"));
    hvtest::StopRecordingTrace();
}

// ---- Sorting ----

namespace {

// Compares instead of subtracting. A 64-bit difference may not fit the result, and ObjQuickSort
// stops on a value such as 2, which 5 minus 3 would give.
int32_t byValue(void* a, void* b) {
    auto x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The count shows that the cookie reaches the compare function unchanged on each call.
int32_t byValueCookie(void* a, void* b, void* cookie) {
    ++*static_cast<int*>(cookie);
    return byValue(a, b);
}

// Stores the numbers themselves in the pointers. They are compared as integers and must not be
// followed.
std::vector<void*> values(const std::vector<intptr_t>& numbers) {
    std::vector<void*> out;
    for (intptr_t n : numbers)
        out.push_back(reinterpret_cast<void*>(n));
    return out;
}

} // namespace

TEST_F(Obj, QuickSortSortsAndStopsOnABadCompare) {
    std::mt19937 random(7);
    for (int n : {1, 2, 3, 17, 1000}) {
        std::vector<intptr_t> numbers(static_cast<size_t>(n));
        for (auto& x : numbers)
            x = intptr_t(random() % 50);
        std::vector<void*> array = values(numbers);
        // The second argument is the index of the last element, not the length; ObjHeapSort
        // further down takes the length. For one element it is 0.
        ASSERT_EQ(ObjQuickSort(array.data(), n - 1, byValue), 1);
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(array, values(numbers)) << n;
    }
    // Already ordered and reversed input (the worst case for a first-element pivot).
    std::vector<intptr_t> numbers(3000);
    std::iota(numbers.begin(), numbers.end(), 0);
    std::vector<void*> up = values(numbers);
    std::vector<void*> down(up.rbegin(), up.rend());
    int calls = 0;
    ASSERT_EQ(ObjQuickSortWithCookie(up.data(), int32_t(up.size()) - 1, byValueCookie, &calls), 1);
    ASSERT_EQ(ObjQuickSort(down.data(), int32_t(down.size()) - 1, byValue), 1);
    EXPECT_EQ(up, values(numbers));
    EXPECT_EQ(down, values(numbers));
    EXPECT_GT(calls, 0);

    std::vector<void*> array = values({5, 3, 9, 1});
    // Only -1, 0 and 1 are accepted from a compare function. A 2 stops the sort with a failure,
    // and the array may then be in some other order but still holds the same four values.
    EXPECT_EQ(ObjQuickSort(array.data(), 3, [](void*, void*) -> int32_t { return 2; }), 0);
    std::vector<void*> sorted = array;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, values({1, 3, 5, 9})); // permuted, nothing lost
    EXPECT_EQ(ObjQuickSort(nullptr, 3, byValue), 0);
}

TEST_F(Obj, HeapSortSortsAndReportsChange) {
    std::mt19937 random(11);
    for (int n : {1, 2, 5, 64, 999}) {
        std::vector<intptr_t> numbers(static_cast<size_t>(n));
        for (auto& x : numbers)
            x = intptr_t(random() % 100);
        std::vector<void*> array = values(numbers);
        int calls = 0;
        // Starts at -1, which the sort does not report, so the check below proves that the flag
        // was written even when a random array happened to be in order.
        int32_t changed = -1;
        ObjHeapSort(array.data(), n, byValueCookie, &calls, &changed);
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(array, values(numbers)) << n;
        EXPECT_NE(changed, -1);
    }
    // With equal elements there is nothing to exchange. The flag must then be 0, although a heap
    // sort usually moves elements even in ordered input.
    std::vector<void*> same = values({4, 4, 4, 4});
    int32_t changed = -1;
    int calls = 0;
    ObjHeapSort(same.data(), 4, byValueCookie, &calls, &changed);
    EXPECT_EQ(changed, 0); // every compare said equal

    hvtest::TracedLines().clear();
    ObjHeapSort(nullptr, 4, byValueCookie, nullptr, &changed);
    EXPECT_TRUE(hvtest::Traced("One or more invalid arguments passed to ObjHeapSort"));
}

// ---- Descriptions ----

TEST_F(Obj, ViewInfoAndDescriptions) {
    void* view = create(kTestMagic + 140, "v;i;");
    at<ObjViewInfoT>(view, 0).value = 12;
    ObjViewInfoT info{};
    EXPECT_EQ(ObjGetViewInfo(&info, view), 1);
    EXPECT_EQ(info.value, 12);
    // The v must be the first component to be found. Here it comes second, so the call fails and
    // also resets info, wiping the 12 left by the successful call above.
    void* plain = create(kTestMagic + 141, "i;v;");
    EXPECT_EQ(ObjGetViewInfo(&info, plain), 0);
    EXPECT_EQ(info.value, -1);
    EXPECT_EQ(info.text, nullptr);
    EXPECT_STREQ(ObjGetDescriptor(plain), "i;v;");
    EXPECT_EQ(ObjGetTemplateFromObject(plain)->magic, kTestMagic + 141);
    // The database data is a member of the template and not a copy, so objects sharing a template
    // share the offsets that at relies on.
    EXPECT_EQ(ObjGetDbData(plain), &ObjGetTemplateFromObject(plain)->db);
    EXPECT_EQ(ObjGetDbData(nullptr), nullptr);
    ObjRelease(&view);
    ObjRelease(&plain);
}
