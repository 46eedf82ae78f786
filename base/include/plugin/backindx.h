/*
 * NAME
 *      backindx - the backup index: its file format, its handle and its writer
 *
 * SYNOPSIS
 *      int32_t BackupIndexCreate(BackupIndexO** out, const char* path, ListO* streamMap,
 *                                ListO* delimiterRules);
 *      int32_t BackupIndexCreateNoCrypto(BackupIndexO** out, const char* path, ListO* streamMap,
 *                                        ListO* delimiterRules);
 *      int32_t BackupIndexAppend(BackupIndexO** out, const char* path, ListO* streamMap,
 *                                ListO* delimiterRules, const UniqueT* backupId);
 *      int32_t BackupIndexAddEntry(BackupIndexO* index, BackupIndexEntry* entry);
 *      int32_t BackupIndexWriteMarker(BackupIndexO* index);
 *      int32_t BackupIndexClose(BackupIndexO* index);
 *      int32_t BackupIndexRelease(BackupIndexO** index);
 *      int32_t BackupIndexReleaseFull(BackupIndexO** index, int32_t install);
 *
 * DESCRIPTION
 *      One index file per backup lists every item saved, in tree order. A writer adds one
 *      record per item (and markers, depth 0, between the path-information section and the
 *      real entries); closing writes the final header block, then reopens the file and
 *      writes skip links into the records and a meta-tree of the top levels at the end, so
 *      that readers (backindxread.h) browse it as a tree.
 *      The handle keeps a reference to the backup's stream map (backindxmap.h) and an
 *      extension list (one object per kind: the key-hash block of an encrypted backup, a
 *      default rename type, ...). BackupIndexCreate runs the encryption set-up of the
 *      index (PlgSetBackupIndexCrypto, plgcrypt.h) before anything is written, and does
 *      not examine its result.
 *      Writes that fail fail the call: a create whose preamble, header block or delimiter
 *      rules cannot be written leaves no handle and no file behind.
 *      Entries are caller-owned records: BackupIndexNullEntry clears one,
 *      BackupIndexEntryRelease frees its name and releases its two objects.
 *
 * FILE FORMAT (version 2; integers little-endian)
 *      OFFSET  SIZE  CONTENT
 *      0       32    zero (a legacy file holds its valid backup id here)
 *      32      32    "BACKUPINDEX -------- BACKUPINDEX"
 *      64      32    backup id
 *      96      4     version, 2
 *      100     4     delimiter rules offset (120)
 *      104     4     first record offset
 *      108     4     meta-tree offset
 *      112     4     extensions offset (0: none)
 *      116     4     end of records offset
 *      120     ...   delimiter-rules list, serialised (a null reference when none)
 *      first   ...   records: path information, marker, real entries, marker
 *      end     ...   extensions list, serialised, when there is one
 *      meta    ...   the meta-tree, serialised
 *      Header offsets are the low 32 bits of the position; 0xFFFFFFFF marks a position the
 *      writer could not obtain. Until the index is closed the five offsets hold 0.
 *
 * RECORD (version 2)
 *      OFFSET  SIZE  CONTENT
 *      0       3     record length, whole record
 *      3       2     depth (0: marker)
 *      5       4     skip link to the next sibling (offset from the first record; 0 none)
 *      9       8     stream start       17  8  stream end       25  8  plug-in value (64)
 *      33      4     type               37  2  local stream id  39  4  plug-in value (32)
 *      43      1     plug-in byte       44  1  component info 1 45  1  component info 2
 *      46      1     plug-in flag 0/1   47  1  sort level
 *      48      2     name length with its zero byte
 *      50      1     name-match mode
 *      51      n     name and zero byte, then the options list and the plug-in data, serialised
 *      The legacy layout (version 0) has a 49-byte fixed part: 16-bit length at 0, depth 2,
 *      link 4, the three 64-bit values at 8, type 32, stream id 36, plug-in value 38,
 *      plug-in byte 42, component infos 43 and 44, flag 45, options size 46 (2 bytes, 0
 *      none), sort level 48; then the name with its zero byte, the options (when their size
 *      is not 0) and the plug-in data. A legacy file begins with its backup id and a 4-byte
 *      size of the delimiter rules, and ends with its meta-tree and a 4-byte count of the
 *      bytes from the meta-tree to that count.
 *
 * DIAGNOSTICS
 *      Traced under "BACKINDX"; results are 1 for success and 0 for failure.
 */
#ifndef HV_PLUGIN_BACKINDX_H
#define HV_PLUGIN_BACKINDX_H

#include <stdint.h>
#include <stdio.h>

#include "core/list.h"
#include "core/objbase.h"
#include "core/tree.h"
#include "core/unique.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BACKUP_INDEX_MAGIC_TEXT "BACKUPINDEX -------- BACKUPINDEX"
#define BACKUP_INDEX_VERSION 2
#define BACKUP_INDEX_LEGACY_VERSION 0
#define BACKUP_INDEX_HEADER_SIZE 120        /* preamble and header block */
#define BACKUP_INDEX_RECORD_FIXED 51        /* fixed part of a version 2 record */
#define BACKUP_INDEX_LEGACY_RECORD_FIXED 49 /* fixed part of a legacy record */
#define BACKUP_INDEX_BAD_OFFSET 0xFFFFFFFFu /* a position the writer could not obtain */
#define BACKUP_INDEX_ROOT_NAME "Virtual root item"

/* BACKUP_INDEX "u;I;I;I;I;I;I;I;b;p;s;o;i;b;o;b;i;i;o;i;" */
typedef struct BackupIndexO {
    UniqueT backupId;       /* u: written into the file */
    int64_t currentRecord;  /* I: offset of the next record, from the first record */
    int64_t firstRecord;    /* I: absolute offset of the first record */
    int64_t nextRecord;     /* I: absolute offset of the next record to read */
    int64_t realEntries;    /* I: offset (from the first record) of the real entries */
    int64_t delimRules;     /* I: absolute offset of the delimiter rules */
    int64_t endOfRecords;   /* I: absolute offset just past the last record */
    int64_t metaTreeOffset; /* I: absolute offset of the meta-tree */
    int32_t readOnly;       /* b: opened for reading */
    FILE* file;             /* p: the open file, closed when the handle goes */
    char* path;             /* s: the index file's name */
    ListO* oStreamIdMap;    /* o: the stream map */
    int32_t entriesWritten; /* i: records added */
    int32_t endOfFile;      /* b: a read met the end of the file */
    TreeO* metaTree;        /* o: the meta-tree */
    int32_t needsFixups;    /* b: closing runs the fix-up pass */
    int32_t version;        /* i: 2, or 0 for the legacy layout */
    int32_t markersWritten; /* i: markers added */
    ListO* extensions;      /* o: extension list */
    int32_t last;           /* i: 0 */
} BackupIndexO;

/* One entry, owned by the caller. */
typedef struct BackupIndexEntry {
    int64_t llStreamStart;  /* start of the item's data in its stream */
    int64_t llStreamEnd;    /* end of the item's data in its stream */
    int64_t llPluginValue;  /* the plug-in's own */
    int32_t lType;          /* item type; 0 matches any in typed searches */
    char* pszName;          /* one path component (pool string) */
    void* oPluginData;      /* plug-in data object, one reference */
    int32_t lLocalStreamId; /* stored as 16 bits; 0 marks a placeholder */
    int32_t lDepth;         /* stored as 16 bits; 1 top level, 0 marker */
    int32_t lPluginValue;   /* the plug-in's own */
    int32_t bPluginFlag;    /* stored as 0 or 1 */
    int32_t lPluginByte;    /* stored as 8 bits */
    char cComponentInfo1;   /* carried into path components */
    char cComponentInfo2;
    char SortLevel;
    char cNameMatch;       /* name comparison mode */
    int32_t lRecordOffset; /* on reading: offset of the record from the first record */
    int32_t lNextSibling;  /* on reading: the stored skip link */
    ListO* oOptions;       /* extension list of option objects, one reference */
} BackupIndexEntry;

/* BACKUP_INDEX_DELIM_RULE "s;b;b;" */
typedef struct BackupIndexDelimRuleO {
    char* delimiter; /* s */
    int32_t flag1;   /* b: meaning given by the writing plug-in */
    int32_t flag2;   /* b */
} BackupIndexDelimRuleO;

/* BACKUP_INDEX_RENAME_TYPE "i;" */
typedef struct BackupIndexRenameTypeO {
    int32_t type; /* i: 1 to 3 have meaning to browsers */
} BackupIndexRenameTypeO;

/* BACKUP_INDEX_CRYPT_HASH "d;" */
typedef struct BackupIndexCryptHashO {
    ObjDataT block; /* d: the key-hash block */
} BackupIndexCryptHashO;

/* BACKUP_INDEX_TREE_ENTRY "I;I;I;s;i;i;o;i;i;i;b;i;i;": one node of the meta-tree */
typedef struct BackupIndexTreeEntryO {
    int64_t llStreamStart; /* I */
    int64_t llStreamEnd;   /* I */
    int64_t llPluginValue; /* I */
    char* name;            /* s */
    int32_t type;          /* i */
    int32_t recordOffset;  /* i: its record, from the first record (-1: the root) */
    ListO* positions;      /* o: LIST of OBJ_INTEGER: offset of its first child record */
    int32_t localStreamId; /* i */
    int32_t lPluginValue;  /* i */
    int32_t sortLevel;     /* i */
    int32_t bPluginFlag;   /* b */
    int32_t nameMatch;     /* i: always 0 */
    int32_t last;          /* i: 0 */
} BackupIndexTreeEntryO;

/* BACKUP_INDEX_META_TREE_VERSION "i;i;": {1, 1} in the meta-tree's extension list */
typedef struct BackupIndexMetaTreeVersionO {
    int32_t major; /* i */
    int32_t minor; /* i */
} BackupIndexMetaTreeVersionO;

/* BACKUP_INDEX_STACK_ENTRY "i;p;": a step of the fix-up pass (never stored) */
typedef struct BackupIndexStackEntryO {
    int32_t recordOffset; /* i */
    TreeNodeO* node;      /* p */
} BackupIndexStackEntryO;

int32_t BackupIndexCreate(BackupIndexO** out, const char* path, ListO* streamMap, ListO* delimiterRules);
int32_t BackupIndexCreateNoCrypto(BackupIndexO** out, const char* path, ListO* streamMap,
                                  ListO* delimiterRules);
int32_t BackupIndexAppend(BackupIndexO** out, const char* path, ListO* streamMap, ListO* delimiterRules,
                          const UniqueT* backupId);
int32_t BackupIndexAddEntry(BackupIndexO* index, BackupIndexEntry* entry);
int32_t BackupIndexWriteMarker(BackupIndexO* index);
int32_t BackupIndexMarkerEntry(BackupIndexEntry* entry);
int32_t BackupIndexClose(BackupIndexO* index);
int32_t BackupIndexRelease(BackupIndexO** index);
int32_t BackupIndexReleaseFull(BackupIndexO** index, int32_t install);

void BackupIndexNullEntry(BackupIndexEntry* entry);
void BackupIndexEntryRelease(BackupIndexEntry* entry);

int32_t BackupIndexAddDelimiterRule(ListO** list, const char* delimiter, int32_t flag1, int32_t flag2);
int32_t BackupIndexAddExtensionObject(BackupIndexO* index, void* object);
int32_t BackupIndexSetDefaultRename(BackupIndexO* index, int32_t type);
int32_t BackupIndexEntrySetRename(BackupIndexEntry* entry, int32_t type);
int32_t BackupIndexEntrySetOption(BackupIndexEntry* entry, void* object);
int32_t BackupIndexEntryGetOptionInternal(void** out, BackupIndexEntry* entry, uint32_t kind);

int32_t BackupIndexConsolidateFixup(BackupIndexO* index);
int32_t BackupIndexConsolidateStreamIdMap(BackupIndexO* index);

#ifdef __cplusplus
}
#endif

#define BackupIndexEntryGetOption(out, entry, kind)                                                          \
    BackupIndexEntryGetOptionInternal((void**)(out), (entry), (kind))

#endif
