/*
 * NAME
 *      objmap - sorted arrays of references to objects of one kind (kind OBJ_MAP)
 *
 * DESCRIPTION
 *      The map owns one reference to each item; the items array (the d field) holds the
 *      object pointers in ascending order of the object compare. When the map dies the
 *      object layer calls the item hook and releases each item, then frees the array.
 *
 * DIAGNOSTICS
 *      An equal object already present: "Object is already in map" (ALWAYS). A call on
 *      something that is not an OBJ_MAP, or with a wrong kind of item, returns 0.
 */
#include <string.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objmap.h"
#include "hv/sortedsearch.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("OBJMAP")

namespace {

constexpr int32_t kDefaultGrowth = 64;

typedef int32_t (*CompareT)(const void* a, const void* arrayObject);

bool isObjMap(const ObjMapO* map) {
    return map != nullptr && ObjCheckTypeInternal(map, OBJ_MAP_MAGIC);
}

void** items(ObjMapO* map) {
    return static_cast<void**>(map->items.data);
}

bool search(ObjMapO* map, const void* key, CompareT compare, int32_t* index) {
    return hv::SortedSearch(
        map->count, [&](int32_t i) { return compare(key, items(map)[i]); }, index);
}

bool grow(ObjMapO* map) {
    int64_t capacity = int64_t(map->capacity) + map->growth;
    int64_t bytes = capacity * int64_t(sizeof(void*));
    if (bytes > INT32_MAX)
        return false;
    void* grown = MemAllocateFromPool(bytes, MemGetDefaultPoolId());
    if (grown == nullptr) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "ObjMapIsert: failed MemAllocate of %ld", long(bytes));
        return false;
    }
    if (map->count > 0)
        memcpy(grown, map->items.data, size_t(map->count) * sizeof(void*));
    MemFree(&map->items.data);
    map->items.data = grown;
    map->items.size = int32_t(bytes);
    map->capacity = int32_t(capacity);
    return true;
}

/* insertAt - store a new reference to object at index */
bool insertAt(ObjMapO* map, int32_t index, void* object) {
    if (map->count == map->capacity && !grow(map))
        return false;
    if (!ObjIncRefCount(object))
        return false;
    void** place = items(map) + index;
    memmove(place + 1, place, size_t(map->count - index) * sizeof(void*));
    *place = object;
    map->count++;
    return true;
}

void removeAt(ObjMapO* map, int32_t index) {
    void** place = items(map) + index;
    void* item = *place;
    memmove(place, place + 1, size_t(map->count - index - 1) * sizeof(void*));
    map->count--;
    if (map->itemHook != nullptr)
        map->itemHook(item);
    ObjReleaseInternal(&item);
}

bool rightKind(const ObjMapO* map, const void* object) {
    return object != nullptr && ObjCheckTypeInternal(object, map->itemMagic);
}

} // namespace

extern "C" {

/* ObjMapCreateInternal - a new empty object map for items of one kind */
int32_t ObjMapCreateInternal(ObjMapO** out, uint32_t itemMagic, int32_t growth, ObjMapCompareT objectCompare,
                             ObjMapKeyCompareT keyCompare, ObjMapItemHookT itemHook) {
    ModuleTrace(2, 0, TRACE_LIBVERBOSE, "ObjMapCreate(%p, %lx, %ld, %p, %p, %p)", static_cast<void*>(out),
                static_cast<unsigned long>(itemMagic), long(growth), reinterpret_cast<void*>(objectCompare),
                reinterpret_cast<void*>(keyCompare), reinterpret_cast<void*>(itemHook));
    int32_t ok = 0;
    if (out != nullptr && OBJ_MAGIC_IS_VALID(itemMagic) && growth >= 0 && objectCompare != nullptr) {
        *out = nullptr;
        if (growth == 0)
            growth = kDefaultGrowth;
        ObjMapO* map = nullptr;
        int64_t bytes = int64_t(growth) * int64_t(sizeof(void*));
        if (bytes <= INT32_MAX &&
            ObjCreateInternal(reinterpret_cast<void**>(&map), int32_t(sizeof(ObjMapO)), OBJ_MAP_MAGIC,
                              OBJ_MAP_FORMAT, nullptr, MemGetDefaultPoolId())) {
            map->itemMagic = itemMagic;
            map->growth = growth;
            map->objectCompare = objectCompare;
            map->keyCompare =
                keyCompare != nullptr ? keyCompare : reinterpret_cast<ObjMapKeyCompareT>(objectCompare);
            map->itemHook = itemHook;
            map->items.data = MemAllocateFromPool(bytes, MemGetDefaultPoolId());
            if (map->items.data != nullptr) {
                map->items.size = int32_t(bytes);
                map->capacity = growth;
            }
            *out = map;
            ok = 1;
        } else {
            ModuleTrace(3, 1, TRACE_LIBVERBOSE, "Failed to create OBJ_MAP object");
        }
    }
    ModuleTrace(4, 0, TRACE_LIBVERBOSE, "%s = MapCreate(%p, %lx, %ld, %p, %p, %p)", ok ? "TRUE" : "FALSE",
                static_cast<void*>(out), static_cast<unsigned long>(itemMagic), long(growth),
                reinterpret_cast<void*>(objectCompare), reinterpret_cast<void*>(keyCompare),
                reinterpret_cast<void*>(itemHook));
    return ok;
}

/* ObjMapInsert - store a new reference in its place; an equal object refuses it */
int32_t ObjMapInsert(ObjMapO* map, void* object) {
    ModuleTrace(5, 0, TRACE_LIBVERBOSE, "ObjMapInsert(%p, %p)", static_cast<void*>(map), object);
    int32_t ok = 0;
    int32_t index = 0;
    if (isObjMap(map) && rightKind(map, object)) {
        if (search(map, object, map->objectCompare, &index))
            ModuleTrace(6, 1, TRACE_ALWAYS, "Object is already in map");
        else
            ok = insertAt(map, index, object);
    }
    ModuleTrace(7, 0, TRACE_LIBVERBOSE, "%s = ObjMapInsert(%p, %p)", ok ? "TRUE" : "FALSE",
                static_cast<void*>(map), object);
    return ok;
}

/* ObjMapUpdate - put the object in place of an equal one, or insert it */
int32_t ObjMapUpdate(ObjMapO* map, void* object) {
    if (!isObjMap(map) || !rightKind(map, object))
        return 0;
    int32_t index = 0;
    if (!search(map, object, map->objectCompare, &index))
        return insertAt(map, index, object);
    void*& place = items(map)[index];
    if (place == object)
        return 1;
    if (!ObjIncRefCount(object))
        return 0;
    void* old = place;
    place = object;
    if (map->itemHook != nullptr)
        map->itemHook(old);
    ObjReleaseInternal(&old);
    return 1;
}

int32_t ObjMapRemove(ObjMapO* map, void* object) {
    int32_t index = 0;
    if (!isObjMap(map) || object == nullptr || !search(map, object, map->objectCompare, &index))
        return 0;
    removeAt(map, index);
    return 1;
}

int32_t ObjMapDelete(ObjMapO* map, const void* key) {
    int32_t index = 0;
    if (!isObjMap(map) || key == nullptr || !search(map, key, map->keyCompare, &index))
        return 0;
    removeAt(map, index);
    return 1;
}

/* ObjMapFind - the item matching a key, with one more reference */
int32_t ObjMapFind(void** out, ObjMapO* map, const void* key) {
    int32_t index = 0;
    int32_t found = isObjMap(map) && key != nullptr && search(map, key, map->keyCompare, &index);
    void* item = found ? items(map)[index] : nullptr;
    if (found && out != nullptr) {
        ObjIncRefCount(item);
        *out = item;
    }
    ModuleTrace(8, 0, TRACE_LIBVERBOSE, "%s = ObjMapFind(%p, %p, %p) %p", found ? "TRUE" : "FALSE",
                static_cast<void*>(out), static_cast<void*>(map), key, item);
    return found;
}

int32_t ObjMapWalk(ObjMapO* map, ObjMapVisitT visit, void* argument) {
    if (!isObjMap(map) || visit == nullptr)
        return 0;
    int32_t result = 1;
    for (int32_t i = 0; i < map->count && result != 0; i++)
        result = visit(items(map)[i], argument);
    return result;
}

int32_t ObjMapWalkBackwards(ObjMapO* map, ObjMapVisitT visit, void* argument) {
    if (!isObjMap(map) || visit == nullptr)
        return 0;
    int32_t result = 1;
    for (int32_t i = map->count - 1; i >= 0 && result != 0; i--)
        result = visit(items(map)[i], argument);
    return result;
}

/* ObjMapSearch - the first item the predicate accepts, with one more reference */
int32_t ObjMapSearch(void** out, ObjMapO* map, ObjMapVisitT predicate, void* argument) {
    if (!isObjMap(map) || predicate == nullptr)
        return 0;
    for (int32_t i = 0; i < map->count; i++)
        if (predicate(items(map)[i], argument)) {
            if (out != nullptr) {
                ObjIncRefCount(items(map)[i]);
                *out = items(map)[i];
            }
            return 1;
        }
    return 0;
}

int32_t ObjMapSize(const ObjMapO* map) {
    return isObjMap(map) ? map->count : -1;
}

/* ObjMapReleaseEntries - hook and release every item, in order */
int32_t ObjMapReleaseEntries(ObjMapO* map) {
    if (!isObjMap(map))
        return 0;
    for (int32_t i = 0; i < map->count; i++) {
        if (map->itemHook != nullptr)
            map->itemHook(items(map)[i]);
        ObjReleaseInternal(&items(map)[i]);
    }
    map->count = 0;
    return 1;
}

int32_t ObjMapRelease(ObjMapO** variable) {
    if (variable == nullptr || !isObjMap(*variable))
        return 0;
    ObjMapReleaseEntries(*variable);
    return ObjReleaseInternal(reinterpret_cast<void**>(variable));
}

int32_t ObjMapInitialize(void) {
    ObjTemplateT* t = nullptr;
    return ObjTemplateCreateInternal(&t, int32_t(sizeof(ObjMapO)), OBJ_MAP_MAGIC, OBJ_MAP_FORMAT, nullptr);
}

int32_t ObjMapInitializeThread(HvContextT*) {
    return 1;
}

void ObjMapReleaseThread(HvContextT*) {}

} // extern "C"
