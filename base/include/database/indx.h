/*
 * NAME
 *      indx - databases and table definitions: the database directory, open tables, the
 *      field-names grammar, table versions and the library's sticky error code
 *
 * SYNOPSIS
 *      int32_t IndxOpenDatabase(IndxDatabaseO** database, const char* name, ListO* tableNames);
 *      int32_t IndxOpenTableInternal(IndxTableO** table, IndxDatabaseO* database,
 *                                    const char* tableName, const char* fileName,
 *                                    uint32_t recordKind, const char* format,
 *                                    const char* fieldNames, int32_t keepsSideFiles,
 *                                    int32_t requiredVersion);
 *      int32_t IndxUpdateTable(IndxTableO* table);
 *      int32_t IndxError(void);
 *      ...
 *
 * DESCRIPTION
 *      A database named N is the directory N under the database home with the
 *      subdirectories Indexes, Records, Files and Attributes. A table is one block file
 *      (Indexes/F: its description in the control block's user data, its B-tree nodes in
 *      the blocks) and one records file (Records/F). Every operation that changes a table
 *      ends with IndxUpdateTable or BlckBackoutAll on its block file; a back-out also puts
 *      the fields' tree words (root, first leaf, last leaf, depth) back as they were. IndxError gives the
 * last error code; success never clears it.
 */
#ifndef HV_DATABASE_INDX_H
#define HV_DATABASE_INDX_H

#include <stdint.h>

#include "core/list.h"
#include "core/objbase.h"
#include "database/blck.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Table types of a field, by its format letter. */
enum {
    INDX_TYPE_ID = 1,        /* i named "Id" */
    INDX_TYPE_INTEGER = 2,   /* i */
    INDX_TYPE_INT64 = 3,     /* I */
    INDX_TYPE_STRING = 4,    /* s, cN, nN, case sensitive */
    INDX_TYPE_STRING_NC = 5, /* s, cN, nN, ignoring case */
    INDX_TYPE_STANZA = 6,    /* z */
    INDX_TYPE_DATA = 7,      /* d */
    INDX_TYPE_OBJECT = 8,    /* o, L */
    INDX_TYPE_UNIQUE = 9,    /* u */
    INDX_TYPE_BOOLEAN = 10   /* b */
};

/* Key kinds; kinds with INDX_KEY_HEAP set keep their keys in the node heap. */
#define INDX_KEY_HEAP 0x1000
enum {
    INDX_KEY_ID = 0,
    INDX_KEY_INTEGER = 3,
    INDX_KEY_INT64 = 4,
    INDX_KEY_STRING = 0x1001,
    INDX_KEY_STRING_NC = 0x1002,
    INDX_KEY_UNIQUE = 0x1005
};

#define INDX_LARGEST_KEY 8176 /* (16384 - 32) / 2 */

/* Version words of IndxGetTableVersion and IndxOpenTableInternal. */
#define INDX_VERSION_ANY (-1)
#define INDX_VERSION_NONE (-2)
#define INDX_VERSION_NO_TABLE (-3)

/* Error codes of IndxError. */
enum {
    INDX_ERROR_NO_FIELD = 5,
    INDX_ERROR_NOT_INDEXED = 6,
    INDX_ERROR_SEEK = 12,
    INDX_ERROR_READ = 13,
    INDX_ERROR_WRITE = 14,
    INDX_ERROR_ARGUMENT = 15,
    INDX_ERROR_MAGIC = 18,
    INDX_ERROR_FORMAT_LENGTH = 19,
    INDX_ERROR_FIELDS_LENGTH = 20,
    INDX_ERROR_NULL_FIELD_NAME = 21,
    INDX_ERROR_DUPLICATE_FIELD = 23,
    INDX_ERROR_FIELD_TYPE = 24,
    INDX_ERROR_SHAPE = 25,
    INDX_ERROR_NOT_DIRECTORY = 28,
    INDX_ERROR_MAKE_DIRECTORY = 29,
    INDX_ERROR_EMPTY_ATTRIBUTE = 30,
    INDX_ERROR_UNKNOWN_ATTRIBUTE = 31,
    INDX_ERROR_ID_CHANGED = 33
};

/* INDX_DATABASE, format "s;sl;sl;sl;sl;ol;". */
typedef struct IndxDatabaseO {
    char* name;           /* s: database name */
    char* indexesPath;    /* sl: home/N/Indexes */
    char* recordsPath;    /* sl: home/N/Records */
    char* filesPath;      /* sl: home/N/Files */
    char* attributesPath; /* sl: home/N/Attributes */
    ListO* tables;        /* ol: LIST of INDX_TABLE, the open tables */
} IndxDatabaseO;

/* INDX_TABLE, format "s;o;ol;ol;s;s;i;i;i;i;d;b;b;b;o;". */
typedef struct IndxTableO {
    char* name;              /* s: table name */
    void* recordsFile;       /* o: OBJ_FILE_HANDLE of Records/F, null when not open */
    BlckControlO* indexFile; /* ol: the block file Indexes/F */
    IndxDatabaseO* database; /* ol: owning database */
    char* format;            /* s: field format of the record kind */
    char* fieldNames;        /* s: field-names string of the definition */
    uint32_t recordKind;     /* i: kind magic of the stored objects */
    int32_t highestId;       /* i: highest record id ever given */
    int32_t fixedSize;       /* i: header + fixed part of a record BLOB */
    int32_t idPlace;         /* i: place of the "Id" field in the BLOB */
    ObjDataT indexedFlags;   /* d: one 32-bit word per field, 1 when indexed */
    int32_t variableKeys;    /* b: an indexed field has heap keys */
    int32_t modified;        /* b: the stored description must be rewritten */
    int32_t keepsSideFiles;  /* b: every record owns a side file */
    ListO* fields;           /* o: LIST of INDX_FIELD in format order */
} IndxTableO;

/* INDX_FIELD, format "s;i;i;b;b;b;i;i;i;i;i;i;o;ol;". */
typedef struct IndxFieldO {
    char* name;            /* s: field name */
    int32_t tableType;     /* i: INDX_TYPE_* */
    int32_t place;         /* i: place in the BLOB (ObjFieldT.dbOffset) */
    int32_t indexed;       /* b: has a B-tree */
    int32_t unique;        /* b: equal values are the same key */
    int32_t caseSensitive; /* b: string keys compare with case */
    int32_t largestKey;    /* i: 8176 */
    int32_t root;          /* i: root block, -1 while empty */
    int32_t firstLeaf;     /* i: leftmost leaf, -1 while empty */
    int32_t lastLeaf;      /* i: rightmost leaf, -1 while empty */
    int32_t keyKind;       /* i: INDX_KEY_* */
    int32_t depth;         /* i: levels of the tree, 0 while empty */
    IndxTableO* table;     /* o: the table */
    ListO* cursors;        /* ol: LIST of INDX_CURSOR open on the field (indexed fields) */
} IndxFieldO;

int32_t IndxOpenDatabase(IndxDatabaseO** database, const char* name, ListO* tableNames);
int32_t IndxCloseDatabase(IndxDatabaseO** database);
int32_t IndxOpenTableInternal(IndxTableO** table, IndxDatabaseO* database, const char* tableName,
                              const char* fileName, uint32_t recordKind, const char* format,
                              const char* fieldNames, int32_t keepsSideFiles, int32_t requiredVersion);
int32_t IndxCloseTable(IndxTableO** table);
int32_t IndxReleaseTable(IndxTableO** table);
int32_t IndxLoadTable(IndxTableO** table, IndxDatabaseO* database, const char* fileName,
                      const char* tableName);
int32_t IndxRecordsOpen(IndxTableO* table, const char* fileName);
int32_t IndxUpdateTable(IndxTableO* table);
/* A ListSearchFunctionT: name is a char*, item an OBJ_STRING. */
int32_t IndxFindTableInList(void* name, void* item);
int32_t IndxGetField(IndxFieldO** field, IndxTableO* table, const char* name);
int32_t IndxGetFieldNumber(int32_t* number, IndxTableO* table, const char* name);
int32_t IndxGetFieldTypeByNumber(int32_t* type, IndxTableO* table, int32_t number);
int32_t IndxGetTableVersion(int32_t* version, const char* fileName, IndxDatabaseO* database);
int32_t IndxSetTableVersion(const char* tableName, IndxDatabaseO* database, int32_t version);
char* IndxTableVersionString(int32_t version); /* pool string; the caller frees it */
int32_t IndxError(void);

#ifdef __cplusplus
}
#endif

#endif
