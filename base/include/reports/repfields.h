/*
 * NAME
 *      repfields - report fields: the field description, fields files and their loader,
 *      field references in report text, lookups and list operations
 *
 * SYNOPSIS
 *      int32_t RepLoadTableFields(const char* table, ListO* list, int32_t flat);
 *      int32_t RepLoadTableFieldsFromDir(const char* table, const char* directory, ListO* list, int32_t
 * flat); int32_t RepFindField(RepFieldO** field, const char* text, const char** position, int32_t* length,
 *                           ListO* list);
 *      int32_t RepFieldsInString(ListO** out, const char* text, ListO* fields);
 *      ...     (the full list is below)
 *
 * DESCRIPTION
 *      A table's fields live in the stanza file <reports dir>/fields/<table in lower
 *      case>fields. A stanza [field:NAME] describes one field (keys "nicename",
 *      "nicenameid", "description", "descriptionid", "characters", "type", and optionally
 *      "muststartline", "primaryindex", "compactname"/"compactnameid", "group"/"groupid",
 *      "derivedfrom"); a stanza [borrow:TABLE] takes over every field of TABLE's file with
 *      the text of "prepend" put in front of each name (and of each "derivedfrom"), and
 *      borrowing nests. The loaded list holds the primary index field first, then the
 *      file's own fields, then the borrowed ones in borrow order.
 *
 *      Only a leaf name becomes a file name: a table name holding "/" or "\", or that is
 *      "." or "..", is refused before any file is opened. A file that borrows, directly or
 *      through others, from a file that is still being loaded fails the load instead of
 *      recursing.
 *
 *      Report text names a field as "%" and the field's whole name (ASCII letters and
 *      digits, without regard to case), optionally followed by "::" and a width (a width
 *      above 65535 counts as none). "%%",
 *      "%\c", %" and %' are never references.
 *
 *      Lists returned share their field objects with their sources unless a copy is said.
 *      Traces go under "RPTFIELDS".
 */
#ifndef HV_REPORTS_REPFIELDS_H
#define HV_REPORTS_REPFIELDS_H

#include <stdint.h>

#include "core/list.h"
#include "reports/repvalues.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REP_FIELD, format "s;s;s;s;s;i;i;i;i;i;b;b;o;o;": one field of a table. */
typedef struct RepFieldO {
    char* name;            /* s: as written after "%"; letters and digits */
    char* niceName;        /* s: display name */
    char* compactName;     /* s: short display name */
    char* group;           /* s: group display name, or null */
    char* description;     /* s: description */
    int32_t widthInUse;    /* i: width chosen by the last format that named the field; 0 as loaded */
    int32_t characters;    /* i: default output width, never 0 */
    int32_t type;          /* i: REP_TYPE_* */
    int32_t nameLength;    /* i: characters of the name */
    int32_t orderRank;     /* i: 0 as loaded; set by table conversions */
    int32_t mustStartLine; /* b: output of the field begins a line */
    int32_t primaryIndex;  /* b: the table's primary index */
    ListO* derivedFields;  /* o: LIST of REP_FIELD derived from this one, or null */
    void* reserved;        /* o: null */
} RepFieldO;

/* REP_FIELD_TYPE_INFO, format "i;s;o;". */
typedef struct RepFieldTypeInfoO {
    int32_t type;    /* i: type id */
    char* shortName; /* s: short name, own copy */
    void* reserved;  /* o: null */
} RepFieldTypeInfoO;

/* Results of RepFindField and RepFieldsInString. */
#define REP_FIELD_FOUND 1
#define REP_FIELD_BAD 4
#define REP_FIELD_NONE 5

/* Results of RepFieldsAreSame and RepCompareFormats. */
#define REP_FORMATS_SAME 6
#define REP_FORMATS_DIFFERENT 7
#define REP_FORMATS_REORDERED 8
#define REP_FORMATS_UNRELATED 9
#define REP_FORMATS_SECOND_LONGER 10
#define REP_FORMATS_FIRST_LONGER 11

/* ---- Loading ---- */
int32_t RepLoadTableFields(const char* table, ListO* list, int32_t flat);
int32_t RepLoadTableFieldsFromDir(const char* table, const char* directory, ListO* list, int32_t flat);
int32_t RepGetFieldTypeInfo(ListO** out);
int32_t RepGetFieldTypeInfoFromList(RepFieldTypeInfoO** info, ListO* list, int32_t type);
const char* RepGetFieldTypeString(int32_t type);

/* ---- Lookups ---- */
int32_t RepFindFieldInList(RepFieldO** field, const char* name, ListO* list);
int32_t RepFindFieldInListFromNiceName(RepFieldO** field, const char* niceName, ListO* list);
int32_t RepGetFieldIndex(int32_t* index, const char* text, ListO* list);
int32_t RepGetFieldIndexAndType(int32_t* index, int32_t* type, const char* text, ListO* list);
char* RepGetAllFieldsString(ListO* list);

/* ---- Field references in text ---- */
int32_t RepFindField(RepFieldO** field, const char* text, const char** position, int32_t* length,
                     ListO* list);
int32_t RepFieldsInString(ListO** out, const char* text, ListO* fields);
int32_t RepGetFieldChars(const char* position);
const char* RepMoveAfterField(const char* position);
int32_t RepFieldAt(RepFieldO** field, const char* position, ListO* list);
int32_t RepAtFieldName(const char* position, ListO* list);
const char* RepSkipControlSequence(const char* position);
int32_t RepCheckInvalidFields(char** bad, const char* text, ListO* list);

/* ---- List operations ---- */
int32_t RepSortFieldsAlphabetically(ListO** out, ListO* list, int32_t byNiceName);
int32_t RepFieldInsertAlphabetically(ListO* list, RepFieldO* field);
int32_t RepAddAnyNewFields(ListO* result, ListO* have, ListO* source);
int32_t RepCountAbsentFields(ListO* a, ListO* b);
int32_t RepFieldsAreSame(const RepFieldO* a, const RepFieldO* b);
int32_t RepCompareFormats(ListO* a, ListO* b);
int32_t RepExpandDerivedFields(ListO** out, ListO* list);
int32_t RepMergeDerivedFields(ListO* target, ListO* source);

#ifdef __cplusplus
}
#endif

#endif
