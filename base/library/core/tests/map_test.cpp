// Maps of entries by value and object maps of references: order, growth, refusals,
// the release callbacks and what releasing the containers does to their contents.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/map.h"
#include "core/memory.h"
#include "core/objmap.h"
#include "core/objwrappers.h"
#include "core/trace.h"
#include "coretest.h"

namespace {

class Maps : public hvtest::CoreTest {
protected:
    // The trace level is raised because some tests look for the text that a refused insertion
    // leaves in the trace.
    Maps() { traceLevel_ = TRACE_LIBVERBOSE; }
};

/* Entries of (key, payload); ordered by key. */
struct Pair {
    int32_t key;
    // Takes no part in the ordering, so it tells apart two entries the map considers equal, such
    // as {1, 100} and {1, 999}.
    int32_t payload;
};

// The sign of the difference gives the order. The subtraction needs keys whose difference fits in
// int32_t, which holds for the small keys used here.
int32_t pairCompare(const void* a, const void* b) {
    return static_cast<const Pair*>(a)->key - static_cast<const Pair*>(b)->key;
}

// The bare key comes first and the stored entry second. The sign must agree with pairCompare, or a
// lookup would search the sorted entries in the wrong direction.
int32_t keyCompare(const void* key, const void* entry) {
    return *static_cast<const int32_t*>(key) - static_cast<const Pair*>(entry)->key;
}

// The release callback receives nothing but the entry, so its record has to be global. A test that
// counts releases must clear it first, because it outlives the fixture.
std::vector<Pair> gReleased;

// Stores a copy, since the entry lies in the map's own storage and cannot be relied on after the
// release.
void releasePair(void* entry) {
    gReleased.push_back(*static_cast<Pair*>(entry));
}

// Returns the keys in walk order, which shows the sorting. The lambda captures nothing so that it
// can be passed as a plain function pointer; the vector therefore travels through the argument,
// and returning 1 keeps the walk going.
std::vector<int32_t> keys(MapO* map) {
    std::vector<int32_t> out;
    MapWalk(
        map,
        [](void* entry, void* argument) -> int32_t {
            static_cast<std::vector<int32_t>*>(argument)->push_back(static_cast<Pair*>(entry)->key);
            return 1;
        },
        &out);
    return out;
}

} // namespace

TEST_F(Maps, EntriesStaySortedAndGrowByTheStep) {
    MapO* map = nullptr;
    // A step of 0 selects the default of 64 entries.
    ASSERT_EQ(MapCreate(&map, int32_t(sizeof(Pair)), 0, pairCompare, keyCompare, nullptr), 1);
    EXPECT_EQ(map->capacity, 64);
    // Odd keys descending, then even keys ascending: every insertion lands mid-array.
    for (int32_t k = 127; k >= 1; k -= 2) {
        Pair p{k, k * 10};
        ASSERT_EQ(MapInsertEntry(map, &p), 1);
    }
    EXPECT_EQ(map->capacity, 64);
    Pair p{0, 0};
    // The 65th entry is the one that forces growth, by one step: 64 + 64 = 128.
    ASSERT_EQ(MapInsertEntry(map, &p), 1);
    EXPECT_EQ(map->capacity, 128);
    // The even keys 2 to 126 add 63 entries, so 64 + 1 + 63 = 128 fills the array again.
    for (int32_t k = 2; k < 128; k += 2) {
        Pair q{k, k * 10};
        ASSERT_EQ(MapInsertEntry(map, &q), 1);
    }
    EXPECT_EQ(MapSize(map), 128);
    std::vector<int32_t> expected(128);
    for (int32_t i = 0; i < 128; i++)
        expected[size_t(i)] = i;
    EXPECT_EQ(keys(map), expected);

    void* found = nullptr;
    // As the map has a key compare, a plain int32_t is enough to look up an entry.
    int32_t key = 77;
    ASSERT_EQ(MapFindEntry(&found, map, &key), 1);
    EXPECT_EQ(static_cast<Pair*>(found)->payload, 770);
    Pair copy{};
    ASSERT_EQ(MapFindAndCopyEntry(&copy, map, &key), 1);
    EXPECT_EQ(copy.payload, 770);
    key = 500;
    EXPECT_EQ(MapFindEntry(&found, map, &key), 0);
    // Without a place for the result the search is refused. ObjMapFind differs: there a null
    // output is allowed.
    EXPECT_EQ(MapFindEntry(nullptr, map, &key), 0);
    ObjRelease(&map);
}

TEST_F(Maps, InsertRefusesEqualEntriesUpdateReplaces) {
    gReleased.clear();
    MapO* map = nullptr;
    ASSERT_EQ(MapCreate(&map, int32_t(sizeof(Pair)), 4, pairCompare, nullptr, releasePair), 1);
    Pair a{1, 100}, b{2, 200}, again{1, 999};
    ASSERT_EQ(MapInsertEntry(map, &a), 1);
    ASSERT_EQ(MapInsertEntry(map, &b), 1);
    // The refused entry has an equal key but payload 999; the lookup below still finds 100, so
    // nothing was overwritten.
    EXPECT_EQ(MapInsertEntry(map, &again), 0);
    EXPECT_TRUE(hvtest::Traced("Entry is already in map"));
    EXPECT_EQ(MapSize(map), 2);
    void* found = nullptr;
    ASSERT_EQ(MapFindEntry(&found, map, &a), 1); // no key compare: the entry compare serves
    EXPECT_EQ(static_cast<Pair*>(found)->payload, 100);

    ASSERT_EQ(MapUpdateEntry(map, &again), 1);
    ASSERT_EQ(gReleased.size(), 1u);
    EXPECT_EQ(gReleased[0].payload, 100); // the old entry, released once
    ASSERT_EQ(MapFindEntry(&found, map, &a), 1);
    EXPECT_EQ(static_cast<Pair*>(found)->payload, 999);
    Pair c{3, 300};
    ASSERT_EQ(MapUpdateEntry(map, &c), 1); // absent: inserted
    EXPECT_EQ(MapSize(map), 3);
    EXPECT_EQ(MapUpdateEntry(nullptr, &c), 0);
    EXPECT_EQ(MapUpdateEntry(map, nullptr), 0);

    // Remove is given an entry and Delete a key. This map has no key compare, so pairCompare
    // receives the address of the plain integer and reads only the key, the first member of Pair.
    EXPECT_EQ(MapRemoveEntry(map, &b), 1);
    int32_t three = 3;
    EXPECT_EQ(MapDeleteEntry(map, &three), 1);
    EXPECT_EQ(MapDeleteEntry(map, &three), 0);
    // One release came from the update, one from the removal and one from the first deletion. The
    // second deletion found nothing and released nothing.
    EXPECT_EQ(gReleased.size(), 3u);
    EXPECT_EQ(keys(map), std::vector<int32_t>{1});
    ObjRelease(&map);
}

TEST_F(Maps, WalkSearchAndSize) {
    MapO* map = nullptr;
    ASSERT_EQ(MapCreate(&map, int32_t(sizeof(Pair)), 0, pairCompare, keyCompare, nullptr), 1);
    for (int32_t k : {5, 1, 3}) {
        Pair p{k, 0};
        MapInsertEntry(map, &p);
    }
    int visits = 0;
    auto stopAtThree = [](void* entry, void* argument) -> int32_t {
        ++*static_cast<int*>(argument);
        return static_cast<Pair*>(entry)->key == 3 ? 0 : 1;
    };
    // The walk goes 1, 3, 5. The callback returns 0 at 3, which ends the walk after two visits and
    // becomes its result.
    EXPECT_EQ(MapWalk(map, stopAtThree, &visits), 0);
    EXPECT_EQ(visits, 2);
    void* found = nullptr;
    auto aboveOne = [](void* entry, void*) -> int32_t { return static_cast<Pair*>(entry)->key > 1; };
    ASSERT_EQ(MapSearch(&found, map, aboveOne, nullptr), 1);
    // Both 3 and 5 satisfy the condition; the search gives the first match in key order.
    EXPECT_EQ(static_cast<Pair*>(found)->key, 3);
    // Empties the map but leaves it usable, as the calls that follow show.
    EXPECT_EQ(MapReleaseEntries(map), 1);
    EXPECT_EQ(MapSize(map), 0);
    EXPECT_EQ(MapWalk(map, stopAtThree, &visits), 1); // empty: 1

    // An object of another type stands in for the map. The calls must notice this before touching
    // any map fields: the size is -1, which cannot be mistaken for an empty map, and the integer
    // keeps its value.
    ObjIntegerO* notAMap = ObjIntegerNew(1);
    EXPECT_EQ(MapSize(reinterpret_cast<MapO*>(notAMap)), -1);
    Pair p{1, 1};
    EXPECT_EQ(MapInsertEntry(reinterpret_cast<MapO*>(notAMap), &p), 0);
    EXPECT_EQ(ObjGetInteger(notAMap), 1);
    ObjRelease(&notAMap);
    ObjRelease(&map);

    MapO* bad = nullptr;
    // Refused in turn: an entry size of 0, a negative step, no entry compare, and no place to
    // store the map.
    EXPECT_EQ(MapCreate(&bad, 0, 0, pairCompare, nullptr, nullptr), 0);
    EXPECT_EQ(MapCreate(&bad, 8, -1, pairCompare, nullptr, nullptr), 0);
    EXPECT_EQ(MapCreate(&bad, 8, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(MapCreate(nullptr, 8, 0, pairCompare, nullptr, nullptr), 0);
}

TEST_F(Maps, ReleasingAMapReleasesEachEntryOnceWhileTheArrayExists) {
    gReleased.clear();
    MapO* map = nullptr;
    // With a step of 2, nine entries make the array grow several times. Moving entries to a larger
    // array must not release them, or the count below would exceed nine.
    ASSERT_EQ(MapCreate(&map, int32_t(sizeof(Pair)), 2, pairCompare, keyCompare, releasePair), 1);
    for (int32_t k = 0; k < 9; k++) {
        Pair p{k, k + 1000};
        MapInsertEntry(map, &p);
    }
    ObjRelease(&map);
    EXPECT_EQ(map, nullptr);
    ASSERT_EQ(gReleased.size(), 9u);
    // The entries are released in ascending key order, so position k holds payload k + 1000.
    for (int32_t k = 0; k < 9; k++)
        EXPECT_EQ(gReleased[size_t(k)].payload, k + 1000); // read from live storage (ASan watches)
}

// ---- Object maps ----

namespace {

int32_t byText(const void* a, const void* b) {
    return strcmp(ObjGetString(a), ObjGetString(b));
}

// Lets a map of string objects be searched with a plain C string. The order must match byText.
int32_t byTextKey(const void* key, const void* item) {
    return strcmp(static_cast<const char*>(key), ObjGetString(item));
}

// Global for the same reason as gReleased; each test that counts hook calls sets it to 0 first.
int gHookCalls;

void countHook(void*) {
    gHookCalls++;
}

// Reads the count from the object's header, so the tests can check exactly who holds a reference.
int32_t refs(const void* object) {
    return ObjHeaderOf(object)->refCount;
}

} // namespace

TEST_F(Maps, ObjectMapsHoldOneReferencePerItem) {
    gHookCalls = 0;
    ObjMapO* map = nullptr;
    // The magic number fixes the type of object the map accepts; anything else is refused on
    // insertion and on update.
    ASSERT_EQ(ObjMapCreateInternal(&map, OBJ_STRING_MAGIC, 0, byText, byTextKey, countHook), 1);
    ObjStringO* b = ObjStringNew("B");
    ObjStringO* a = ObjStringNew("A");
    ObjStringO* c = ObjStringNew("C");
    EXPECT_EQ(ObjMapInsert(map, b), 1);
    EXPECT_EQ(ObjMapInsert(map, a), 1);
    EXPECT_EQ(ObjMapInsert(map, c), 1);
    // One reference is the test's own from ObjStringNew, the other was added by the map.
    EXPECT_EQ(refs(a), 2);
    EXPECT_EQ(ObjMapInsert(map, a), 0);
    EXPECT_TRUE(hvtest::Traced("Object is already in map"));
    ObjIntegerO* wrong = ObjIntegerNew(4);
    EXPECT_EQ(ObjMapInsert(map, wrong), 0);
    EXPECT_EQ(ObjMapInsert(map, nullptr), 0);
    EXPECT_EQ(ObjMapUpdate(map, wrong), 0);
    // Neither refused call may keep a reference, so only the test's own is left.
    EXPECT_EQ(refs(wrong), 1);
    ObjRelease(&wrong);
    EXPECT_EQ(ObjMapSize(map), 3);

    std::string order;
    auto append = [](void* item, void* argument) -> int32_t {
        *static_cast<std::string*>(argument) += ObjGetString(item);
        return 1;
    };
    EXPECT_EQ(ObjMapWalk(map, append, &order), 1);
    EXPECT_EQ(order, "ABC");
    order.clear();
    EXPECT_EQ(ObjMapWalkBackwards(map, append, &order), 1);
    EXPECT_EQ(order, "CBA");

    void* found = nullptr;
    ASSERT_EQ(ObjMapFind(&found, map, "B"), 1);
    EXPECT_EQ(found, b);
    // A successful find gives the caller a reference of its own: the test's, the map's and this
    // one make 3. It has to be released, as on the next line.
    EXPECT_EQ(refs(b), 3);
    ObjRelease(&found);
    // With a null output the call only tells whether the key is present and adds no reference.
    EXPECT_EQ(ObjMapFind(nullptr, map, "B"), 1);
    EXPECT_EQ(refs(b), 2);
    EXPECT_EQ(ObjMapFind(&found, map, "Z"), 0);
    auto isC = [](void* item, void*) -> int32_t { return ObjGetString(item)[0] == 'C'; };
    ASSERT_EQ(ObjMapSearch(&found, map, isC, nullptr), 1);
    EXPECT_EQ(found, c);
    ObjRelease(&found);

    // Update replaces an equal item: the hook runs on the old one, which loses the map's
    // reference.
    ObjStringO* b2 = ObjStringNew("B");
    EXPECT_EQ(ObjMapUpdate(map, b2), 1);
    EXPECT_EQ(gHookCalls, 1);
    // Only the test's reference to the old item is left, while the new one is held by both the
    // test and the map.
    EXPECT_EQ(refs(b), 1);
    EXPECT_EQ(refs(b2), 2);

    EXPECT_EQ(ObjMapRemove(map, a), 1);
    EXPECT_EQ(gHookCalls, 2);
    EXPECT_EQ(refs(a), 1);
    // Deletes by text through byTextKey, while Remove above was given the object itself.
    EXPECT_EQ(ObjMapDelete(map, "C"), 1);
    EXPECT_EQ(ObjMapDelete(map, "C"), 0);
    // Of the three items, A and C are gone; only b2, which took the place of b, remains.
    EXPECT_EQ(ObjMapSize(map), 1);

    ObjRelease(&a);
    ObjRelease(&b);
    ObjRelease(&c);
    // This drops just the test's reference. The map still holds b2 until it is released itself.
    ObjRelease(&b2);
    EXPECT_EQ(ObjMapRelease(&map), 1);
    EXPECT_EQ(map, nullptr);
    // The variable is null by now, and a null map has size -1, not 0.
    EXPECT_EQ(ObjMapSize(map), -1);
}

TEST_F(Maps, ReleasingAnObjectMapHooksEveryItemOnce) {
    gHookCalls = 0;
    ObjMapO* map = nullptr;
    // A step of 2 makes the map grow while it takes in five items, which must not run the hook.
    ASSERT_EQ(ObjMapCreateInternal(&map, OBJ_STRING_MAGIC, 2, byText, nullptr, countHook), 1);
    for (const char* text : {"d", "a", "c", "b", "e"}) {
        ObjStringO* s = ObjStringNew(text);
        ASSERT_EQ(ObjMapInsert(map, s), 1);
        ObjRelease(&s); // the map holds the only reference now
    }
    ObjRelease(&map); // the object layer releases the items
    EXPECT_EQ(gHookCalls, 5);

    ObjMapO* bad = nullptr;
    // Refused in turn: a magic number that is not accepted, a negative step, and a missing item
    // compare.
    EXPECT_EQ(ObjMapCreateInternal(&bad, 0x12345678u, 0, byText, nullptr, nullptr), 0);
    EXPECT_EQ(ObjMapCreateInternal(&bad, OBJ_STRING_MAGIC, -1, byText, nullptr, nullptr), 0);
    EXPECT_EQ(ObjMapCreateInternal(&bad, OBJ_STRING_MAGIC, 0, nullptr, nullptr, nullptr), 0);
}

TEST_F(Maps, ObjectMapReleaseEntriesEmptiesTheMap) {
    gHookCalls = 0;
    ObjMapO* map = nullptr;
    ASSERT_EQ(ObjMapCreateInternal(&map, OBJ_STRING_MAGIC, 0, byText, nullptr, countHook), 1);
    ObjStringO* s = ObjStringNew("x");
    ObjMapInsert(map, s);
    EXPECT_EQ(ObjMapReleaseEntries(map), 1);
    EXPECT_EQ(gHookCalls, 1);
    // The map has given up its reference and the test's own keeps the string alive, so reading the
    // count here is valid.
    EXPECT_EQ(refs(s), 1);
    EXPECT_EQ(ObjMapSize(map), 0);
    ObjRelease(&s);
    ObjRelease(&map);
}
