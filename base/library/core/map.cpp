/*
 * NAME
 *      map - sorted arrays of fixed-size entries copied in by value (kind MAP)
 *
 * DESCRIPTION
 *      Entries live in one pool block (the map's d field) in ascending order of the entry
 *      compare; finding, inserting and removing cost a binary search and one block move.
 *      The array grows by the growth step when an insertion finds it full. The MAP
 *      template's release hook runs the entry release over every entry while the array
 *      still exists; the object layer frees the array afterwards.
 *
 * DIAGNOSTICS
 *      A call on something that is not a MAP, or with null arguments, returns 0 (-1 for
 *      MapSize) and changes nothing.
 */
#include <string.h>

#include "core/map.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "hv/sortedsearch.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("MAP")

namespace {

constexpr int32_t kDefaultGrowth = 64;

typedef int32_t (*CompareT)(const void* a, const void* arrayEntry);

bool isMap(const MapO* map) {
    return map != nullptr && ObjCheckTypeInternal(map, MAP_MAGIC);
}

char* entryAt(MapO* map, int32_t index) {
    return static_cast<char*>(map->entries.data) + int64_t(index) * map->entrySize;
}

/* search - binary search; index gets the match or the insertion point */
bool search(MapO* map, const void* key, CompareT compare, int32_t* index) {
    return hv::SortedSearch(
        map->count, [&](int32_t i) { return compare(key, entryAt(map, i)); }, index);
}

bool grow(MapO* map) {
    int64_t capacity = int64_t(map->capacity) + map->growth;
    int64_t bytes = capacity * map->entrySize;
    if (capacity > INT32_MAX || bytes > INT32_MAX)
        return false;
    void* grown = MemAllocateFromPool(bytes, MemGetDefaultPoolId());
    if (grown == nullptr)
        return false;
    if (map->count > 0)
        memcpy(grown, map->entries.data, size_t(int64_t(map->count) * map->entrySize));
    MemFree(&map->entries.data);
    map->entries.data = grown;
    map->entries.size = int32_t(bytes);
    map->capacity = int32_t(capacity);
    return true;
}

bool insertAt(MapO* map, int32_t index, const void* entry) {
    if (map->count == map->capacity && !grow(map))
        return false;
    char* place = entryAt(map, index);
    memmove(place + map->entrySize, place, size_t(int64_t(map->count - index) * map->entrySize));
    memcpy(place, entry, size_t(map->entrySize));
    map->count++;
    return true;
}

void removeAt(MapO* map, int32_t index) {
    char* place = entryAt(map, index);
    if (map->entryRelease != nullptr)
        map->entryRelease(place);
    memmove(place, place + map->entrySize, size_t(int64_t(map->count - index - 1) * map->entrySize));
    map->count--;
}

void releaseAll(MapO* map) {
    if (map->entryRelease != nullptr && map->entries.data != nullptr)
        for (int32_t i = 0; i < map->count; i++)
            map->entryRelease(entryAt(map, i));
    map->count = 0;
}

/* releaseHook - the entries go while the array still exists (the object is already
 * marked dead, so no kind check here) */
void releaseHook(void* object) {
    releaseAll(static_cast<MapO*>(object));
}

} // namespace

extern "C" {

/* MapCreate - a new empty map */
int32_t MapCreate(MapO** out, int32_t entrySize, int32_t growth, MapEntryCompareT entryCompare,
                  MapKeyCompareT keyCompare, MapEntryReleaseT entryRelease) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "MapCreate(%p, %ld, %ld, %p, %p, %p)", static_cast<void*>(out),
                long(entrySize), long(growth), reinterpret_cast<void*>(entryCompare),
                reinterpret_cast<void*>(keyCompare), reinterpret_cast<void*>(entryRelease));
    int32_t ok = 0;
    if (out != nullptr && entrySize >= 1 && growth >= 0 && entryCompare != nullptr) {
        *out = nullptr;
        if (growth == 0)
            growth = kDefaultGrowth;
        MapO* map = nullptr;
        int64_t bytes = int64_t(growth) * entrySize;
        if (bytes <= INT32_MAX &&
            ObjCreateInternal(reinterpret_cast<void**>(&map), int32_t(sizeof(MapO)), MAP_MAGIC, MAP_FORMAT,
                              releaseHook, MemGetDefaultPoolId())) {
            map->entrySize = entrySize;
            map->growth = growth;
            map->entryCompare = entryCompare;
            map->keyCompare =
                keyCompare != nullptr ? keyCompare : reinterpret_cast<MapKeyCompareT>(entryCompare);
            map->entryRelease = entryRelease;
            map->entries.data = MemAllocateFromPool(bytes, MemGetDefaultPoolId());
            if (map->entries.data != nullptr) {
                map->entries.size = int32_t(bytes);
                map->capacity = growth;
            }
            *out = map;
            ok = 1;
        } else {
            ModuleTrace(2, 1, TRACE_LIBVERBOSE, "Failed to create MAP object");
        }
    }
    ModuleTrace(3, 0, TRACE_LIBVERBOSE, "%s = MapCreate(%p, %ld, %ld, %p, %p, %p)", ok ? "TRUE" : "FALSE",
                static_cast<void*>(out), long(entrySize), long(growth), reinterpret_cast<void*>(entryCompare),
                reinterpret_cast<void*>(keyCompare), reinterpret_cast<void*>(entryRelease));
    return ok;
}

/* MapInsertEntry - copy an entry into its place; an equal one present refuses it */
int32_t MapInsertEntry(MapO* map, const void* entry) {
    ModuleTrace(4, 0, TRACE_LIBVERBOSE, "MapInsertEntry(%p, %p)", static_cast<void*>(map), entry);
    int32_t ok = 0;
    int32_t index = 0;
    if (isMap(map) && entry != nullptr) {
        if (search(map, entry, map->entryCompare, &index))
            ModuleTrace(5, 0, TRACE_LIBVERBOSE, "Entry is already in map");
        else
            ok = insertAt(map, index, entry);
    }
    ModuleTrace(6, 0, TRACE_LIBVERBOSE, "%s = MapInsertEntry(0x%p, 0x%p)", ok ? "TRUE" : "FALSE",
                static_cast<void*>(map), entry);
    return ok;
}

/* MapUpdateEntry - overwrite an equal entry (after its release), or insert */
int32_t MapUpdateEntry(MapO* map, const void* entry) {
    if (!isMap(map) || entry == nullptr)
        return 0;
    int32_t index = 0;
    if (!search(map, entry, map->entryCompare, &index))
        return insertAt(map, index, entry);
    char* place = entryAt(map, index);
    if (map->entryRelease != nullptr)
        map->entryRelease(place);
    memcpy(place, entry, size_t(map->entrySize));
    return 1;
}

int32_t MapRemoveEntry(MapO* map, const void* entry) {
    int32_t index = 0;
    if (!isMap(map) || entry == nullptr || !search(map, entry, map->entryCompare, &index))
        return 0;
    removeAt(map, index);
    return 1;
}

int32_t MapDeleteEntry(MapO* map, const void* key) {
    int32_t index = 0;
    if (!isMap(map) || key == nullptr || !search(map, key, map->keyCompare, &index))
        return 0;
    removeAt(map, index);
    return 1;
}

/* MapFindEntry - the address of the entry matching a key, valid until the map changes */
int32_t MapFindEntry(void** out, MapO* map, const void* key) {
    int32_t index = 0;
    if (!isMap(map) || key == nullptr || !search(map, key, map->keyCompare, &index))
        return 0;
    if (out != nullptr)
        *out = entryAt(map, index);
    return 1;
}

int32_t MapFindAndCopyEntry(void* out, MapO* map, const void* key) {
    void* entry = nullptr;
    if (out == nullptr || !MapFindEntry(&entry, map, key))
        return 0;
    memcpy(out, entry, size_t(map->entrySize));
    return 1;
}

/* MapWalk - call a function on each entry in order until it returns 0 */
int32_t MapWalk(MapO* map, MapVisitT visit, void* argument) {
    if (!isMap(map) || visit == nullptr)
        return 0;
    int32_t result = 1;
    for (int32_t i = 0; i < map->count && result != 0; i++)
        result = visit(entryAt(map, i), argument);
    return result;
}

/* MapSearch - the first entry in order that the predicate accepts */
int32_t MapSearch(void** out, MapO* map, MapVisitT predicate, void* argument) {
    if (!isMap(map) || predicate == nullptr)
        return 0;
    for (int32_t i = 0; i < map->count; i++)
        if (predicate(entryAt(map, i), argument)) {
            if (out != nullptr)
                *out = entryAt(map, i);
            return 1;
        }
    return 0;
}

int32_t MapSize(const MapO* map) {
    return isMap(map) ? map->count : -1;
}

/* MapReleaseEntries - run the entry release over every entry and empty the map */
int32_t MapReleaseEntries(MapO* map) {
    if (!isMap(map))
        return 0;
    releaseAll(map);
    return 1;
}

int32_t MapInitialize(void) {
    ObjTemplateT* t = nullptr;
    return ObjTemplateCreateInternal(&t, int32_t(sizeof(MapO)), MAP_MAGIC, MAP_FORMAT, releaseHook);
}

int32_t MapInitializeThread(HvContextT*) {
    return 1;
}

void MapReleaseThread(HvContextT*) {}

} // extern "C"
