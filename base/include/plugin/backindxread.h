/*
 * NAME
 *      backindxread - reading a backup index, and browsing it as a tree with cursors
 *
 * SYNOPSIS
 *      int32_t BackupIndexOpenIndex(BackupIndexO** out, const char* path, ListO* streamMap,
 *                                   const UniqueT* session);
 *      int32_t BackupIndexReadEntry(BackupIndexO* index, BackupIndexEntry* entry);
 *      int32_t BackupIndexCursorCreate(BackupIndexCursorO** out, const char* path, ListO* streamMap);
 *      int32_t BackupIndexCursorFindComponentTyped(BackupIndexCursorO* cursor,
 *                                                  PathComponentO* component, int32_t mode);
 *      int32_t BackupIndexCursorGetChildren(BackupIndexCursorO* cursor, BackupIndexEntryCallbackT callback,
 *                                           void* argument, int32_t fullRead);
 *      int32_t BackupIndexCursorOutputDecendents(BackupIndexCursorO* cursor, BackupIndexO* index);
 *
 * DESCRIPTION
 *      Opening decompresses a compressed index into a copy beside it (backindxpack.h) and
 *      reads the header. Records are read one by one; every length, offset and object in
 *      a record is checked against the record and the file before it is used, so a damaged
 *      file fails the read as corrupt instead of being walked past its end. Skip links are
 *      only ever followed forward, so no walk can loop.
 *      A cursor stands on a node of the meta-tree (the top levels, in memory) or on a
 *      record found in the file. Finds move one level down; children and descendant walks
 *      call back per entry, 0 from the callback stops them. Copies go into a write index
 *      made by the cursor: records as stored, with skip links of their own.
 *      Open codes: 1 opened, 0 bad arguments or unreadable, 2 decompression failed,
 *      3 corrupt, 4 offline (missing or empty, and an empty file is deleted), 5 header
 *      offsets 0xFFFFFFFF (the writer failed while closing).
 */
#ifndef HV_PLUGIN_BACKINDXREAD_H
#define HV_PLUGIN_BACKINDXREAD_H

#include <stdint.h>

#include "plugin/backindx.h"
#include "plugin/plgpath.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    BACKUP_INDEX_OPEN_FAILED = 0,
    BACKUP_INDEX_OPEN_OK = 1,
    BACKUP_INDEX_OPEN_DECOMPRESS_FAILED = 2,
    BACKUP_INDEX_OPEN_CORRUPT = 3,
    BACKUP_INDEX_OPEN_OFFLINE = 4,
    BACKUP_INDEX_OPEN_BAD_OFFSETS = 5
};

/* Name comparison modes. */
enum { BACKUP_INDEX_MATCH_EXACT = 0, BACKUP_INDEX_MATCH_NOCASE = 1 };

/* BACKUP_INDEX_CURSOR "o;i;b;i;p;i;" */
typedef struct BackupIndexCursorO {
    BackupIndexO* index;    /* o: open for reading */
    int32_t lastMetaRecord; /* i: largest record offset of any meta-tree node */
    int32_t bInMetaTree;    /* b: on a meta-tree node */
    int32_t depth;          /* i: components matched since the beginning */
    TreeNodeO* psTreeNode;  /* p: the current meta-tree node */
    int32_t currentRecord;  /* i: offset of the record under the cursor, -1 none */
} BackupIndexCursorO;

/* Returns 0 to stop the walk. */
typedef int32_t (*BackupIndexEntryCallbackT)(BackupIndexEntry* entry, void* argument);

int32_t BackupIndexOpenIndex(BackupIndexO** out, const char* path, ListO* streamMap, const UniqueT* session);
int32_t BackupIndexOpen(BackupIndexO** out, const char* path, ListO* streamMap);
int32_t BackupIndexReadEntry(BackupIndexO* index, BackupIndexEntry* entry);
int32_t BackupIndexReadSearchEntry(BackupIndexO* index, BackupIndexEntry* entry);
int32_t BackupIndexAtEndOfFile(BackupIndexO* index);
int32_t BackupIndexSeek(BackupIndexO* index, int64_t offset);
int32_t BackupIndexGetDelimiterRules(ListO** out, BackupIndexO* index);
const char* BackupIndexPathname(BackupIndexO* index);
int32_t BackupIndexId(UniqueT* out, BackupIndexO* index);
int32_t BackupIndexGetMetaTree(TreeO** out, BackupIndexO* index);
int32_t BackupIndexGetExtensionObject(void** out, BackupIndexO* index, uint32_t kind);
int32_t BackupIndexCopyExtensions(BackupIndexO* from, BackupIndexO* to);

int32_t BackupIndexCursorCreate(BackupIndexCursorO** out, const char* path, ListO* streamMap);
int32_t BackupIndexCursorRelease(BackupIndexCursorO** cursor);
int32_t BackupIndexCursorDuplicate(BackupIndexCursorO** out, BackupIndexCursorO* cursor);
BackupIndexO* BackupIndexCursorGetIndex(BackupIndexCursorO* cursor);
int32_t BackupIndexCursorReturnIndex(BackupIndexO** out, BackupIndexCursorO* cursor);
const char* BackupIndexCursorPathname(BackupIndexCursorO* cursor);
int32_t BackupIndexCursorSetToBOI(BackupIndexCursorO* cursor);
int32_t BackupIndexCursorFindComponentTyped(BackupIndexCursorO* cursor, PathComponentO* component,
                                            int32_t mode);
int32_t BackupIndexCursorFindComponent(BackupIndexCursorO* cursor, PathComponentO* component);
int32_t BackupIndexCursorFindNodeTyped(BackupIndexCursorO* cursor, ListO* components, int32_t mode);
int32_t BackupIndexCursorFindNode(BackupIndexCursorO* cursor, ListO* components);
int32_t BackupIndexCursorChildOffset(int32_t* out, BackupIndexCursorO* cursor);
int32_t BackupIndexCursorGetChildren(BackupIndexCursorO* cursor, BackupIndexEntryCallbackT callback,
                                     void* argument, int32_t fullRead);
int32_t BackupIndexCursorGetDecendents(BackupIndexCursorO* cursor, BackupIndexEntryCallbackT callback,
                                       void* argument, int32_t fullRead);
int32_t BackupIndexCursorSetOffset(BackupIndexCursorO* cursor, int32_t offset, int32_t depth);
int32_t BackupIndexCursorGetEntry(BackupIndexEntry* entry, BackupIndexCursorO* cursor, int32_t offset);
int32_t BackupIndexCursorGetEntryAtCursor(BackupIndexEntry* entry, BackupIndexCursorO* cursor);
int32_t BackupIndexCursorCreateWriteIndex(BackupIndexO** out, BackupIndexCursorO* cursor);
int32_t BackupIndexCursorCopyEntry(BackupIndexCursorO* cursor, BackupIndexO* index);
int32_t BackupIndexCursorOutputDecendents(BackupIndexCursorO* cursor, BackupIndexO* index);
int32_t BackupIndexCursorUpdateEntry(BackupIndexCursorO* cursor, int32_t offset, BackupIndexEntry* entry);
int32_t BackupIndexCursorGetExtensionObject(void** out, BackupIndexCursorO* cursor, uint32_t kind);
int32_t BackupIndexCursorCopyExtensions(BackupIndexCursorO* cursor, BackupIndexO* index);

#ifdef __cplusplus
}
#endif

#endif
