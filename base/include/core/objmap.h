/*
 * NAME
 *      objmap - sorted arrays of references to objects of one kind (kind OBJ_MAP)
 *
 * SYNOPSIS
 *      int32_t ObjMapCreateInternal(ObjMapO** out, uint32_t itemMagic, int32_t growth,
 *                                   ObjMapCompareT objectCompare, ObjMapKeyCompareT keyCompare,
 *                                   ObjMapItemHookT itemHook);
 *      int32_t ObjMapInsert(ObjMapO* map, void* object);
 *      int32_t ObjMapFind(void** out, ObjMapO* map, const void* key);
 *      int32_t ObjMapRelease(ObjMapO** variable);
 *
 * DESCRIPTION
 *      An object map (OBJ_MAP, magic 0xcad3102f, format "i;i;i;i;p;p;p;d;") owns one
 *      reference to each item; every item has the map's item magic. Items are kept in
 *      ascending order of the object compare and no two compare equal. Insert and update
 *      take a new reference; find and search give one; remove, delete and release call the
 *      item hook and then release the item.
 */
#ifndef HV_CORE_OBJMAP_H
#define HV_CORE_OBJMAP_H

#include <stdint.h>

#include "core/objbase.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*ObjMapCompareT)(const void* object, const void* arrayObject);
typedef int32_t (*ObjMapKeyCompareT)(const void* key, const void* arrayObject);
typedef void (*ObjMapItemHookT)(void* item);
typedef int32_t (*ObjMapVisitT)(void* item, void* argument);

typedef struct ObjMapO {
    uint32_t itemMagic;           /* the kind every item has */
    int32_t count;                /* items in use */
    int32_t capacity;             /* items the array can hold */
    int32_t growth;               /* items added when full */
    ObjMapCompareT objectCompare; /* (object, object in the array) */
    ObjMapKeyCompareT keyCompare; /* (key, object in the array) */
    ObjMapItemHookT itemHook;     /* or null */
    ObjDataT items;               /* capacity object pointers */
} ObjMapO;

int32_t ObjMapCreateInternal(ObjMapO** out, uint32_t itemMagic, int32_t growth, ObjMapCompareT objectCompare,
                             ObjMapKeyCompareT keyCompare, ObjMapItemHookT itemHook);
int32_t ObjMapInsert(ObjMapO* map, void* object);
int32_t ObjMapUpdate(ObjMapO* map, void* object);
int32_t ObjMapRemove(ObjMapO* map, void* object);
int32_t ObjMapDelete(ObjMapO* map, const void* key);
int32_t ObjMapFind(void** out, ObjMapO* map, const void* key);
int32_t ObjMapWalk(ObjMapO* map, ObjMapVisitT visit, void* argument);
int32_t ObjMapWalkBackwards(ObjMapO* map, ObjMapVisitT visit, void* argument);
int32_t ObjMapSearch(void** out, ObjMapO* map, ObjMapVisitT predicate, void* argument);
int32_t ObjMapSize(const ObjMapO* map);
int32_t ObjMapReleaseEntries(ObjMapO* map);
int32_t ObjMapRelease(ObjMapO** variable);

int32_t ObjMapInitialize(void);
int32_t ObjMapInitializeThread(HvContextT* context);
void ObjMapReleaseThread(HvContextT* context);

#ifdef __cplusplus
}
#endif

#define ObjMapCreate(out, itemMagic, growth, objectCompare, keyCompare, itemHook)                            \
    ObjMapCreateInternal((out), (itemMagic), (growth), (objectCompare), (keyCompare), (itemHook))

#endif
