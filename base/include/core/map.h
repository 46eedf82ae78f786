/*
 * NAME
 *      map - sorted arrays of fixed-size entries copied in by value (kind MAP)
 *
 * SYNOPSIS
 *      int32_t MapCreate(MapO** out, int32_t entrySize, int32_t growth, MapEntryCompareT entryCompare,
 *                        MapKeyCompareT keyCompare, MapEntryReleaseT entryRelease);
 *      int32_t MapInsertEntry(MapO* map, const void* entry);
 *      int32_t MapFindEntry(void** out, MapO* map, const void* key);
 *
 * DESCRIPTION
 *      A map is an object (MAP, magic 0xc938e027, format "i;i;i;i;p;p;p;d;") holding a
 *      sorted array of entries, found by binary search. Entries are kept in ascending order
 *      of the entry compare and no two compare equal. The entry compare orders two entries
 *      (insert, update, remove); the key compare matches a key against an entry (find,
 *      delete). The entry release, when set, is called on an entry before it is overwritten
 *      or removed, and on every entry while the array still exists when the map dies.
 *      An address from MapFindEntry stays valid only until the map changes.
 */
#ifndef HV_CORE_MAP_H
#define HV_CORE_MAP_H

#include <stdint.h>

#include "core/objbase.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*MapKeyCompareT)(const void* key, const void* entry);
typedef int32_t (*MapEntryCompareT)(const void* entry, const void* arrayEntry);
typedef void (*MapEntryReleaseT)(void* entry);
typedef int32_t (*MapVisitT)(void* entry, void* argument);

typedef struct MapO {
    int32_t entrySize;             /* bytes per entry, at least 1 */
    int32_t count;                 /* entries in use */
    int32_t capacity;              /* entries the array can hold */
    int32_t growth;                /* entries added when full */
    MapKeyCompareT keyCompare;     /* (key, entry) */
    MapEntryCompareT entryCompare; /* (entry, entry in the array) */
    MapEntryReleaseT entryRelease; /* or null */
    ObjDataT entries;              /* capacity * entrySize bytes */
} MapO;

int32_t MapCreate(MapO** out, int32_t entrySize, int32_t growth, MapEntryCompareT entryCompare,
                  MapKeyCompareT keyCompare, MapEntryReleaseT entryRelease);
int32_t MapInsertEntry(MapO* map, const void* entry);
int32_t MapUpdateEntry(MapO* map, const void* entry);
int32_t MapRemoveEntry(MapO* map, const void* entry);
int32_t MapDeleteEntry(MapO* map, const void* key);
int32_t MapFindEntry(void** out, MapO* map, const void* key);
int32_t MapFindAndCopyEntry(void* out, MapO* map, const void* key);
int32_t MapWalk(MapO* map, MapVisitT visit, void* argument);
int32_t MapSearch(void** out, MapO* map, MapVisitT predicate, void* argument);
int32_t MapSize(const MapO* map);
int32_t MapReleaseEntries(MapO* map);

int32_t MapInitialize(void);
int32_t MapInitializeThread(HvContextT* context);
void MapReleaseThread(HvContextT* context);

#ifdef __cplusplus
}
#endif

#endif
