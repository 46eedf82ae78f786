/*
 * NAME
 *      cursor - cursors on an indexed field: search by value, both ends, steps both ways
 *
 * SYNOPSIS
 *      int32_t IndxGetCursor(IndxCursorO** cursor, IndxFieldO* field);
 *      int32_t IndxFindKey(IndxCursorO* cursor, int32_t recordId, void* value);
 *      int32_t IndxNextKey(IndxCursorO* cursor);
 *      int32_t IndxReleaseCursor(IndxCursorO** cursor);
 *      ...
 *
 * DESCRIPTION
 *      A cursor remembers the key it stands on. Any insert into or removal from its field's
 *      tree makes it untrusted (status 4); the next step searches the remembered key again,
 *      so a caller may delete or modify records while it walks. The positioning operations
 *      return the result word (INDX_RESULT_*). A positioning call that starts with an empty
 *      block cache ends its own operation (BlckReleaseAll); inside an open operation it
 *      leaves the cache to the operation.
 */
#ifndef HV_DATABASE_CURSOR_H
#define HV_DATABASE_CURSOR_H

#include <stdint.h>

#include "database/btree.h"
#include "database/indx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Cursor status. */
enum {
    INDX_STATUS_NEW = 0,      /* not positioned */
    INDX_STATUS_BOI = 1,      /* before the first key */
    INDX_STATUS_EOI = 2,      /* after the last key */
    INDX_STATUS_ON_KEY = 3,   /* on a key */
    INDX_STATUS_UNTRUSTED = 4 /* was on a key, the tree has changed since */
};

/* Cursor results. */
enum {
    INDX_RESULT_NULL_STRING = 1,    /* null search string or null indexed string */
    INDX_RESULT_TOO_LONG = 2,       /* longer than the largest key */
    INDX_RESULT_NEGATIVE = 3,       /* a record's string count is negative */
    INDX_RESULT_NOT_SEARCHABLE = 5, /* the key kind cannot be searched */
    INDX_RESULT_FOUND = 6,          /* on a key (equal value after a search) */
    INDX_RESULT_NOT_FOUND = 7,      /* no equal key / next value differs */
    INDX_RESULT_NOTHING = 8,        /* empty index, or a step ran off an end */
    INDX_RESULT_NOT_POSITIONED = 9, /* stepped while status 0 */
    INDX_RESULT_NOT_CURSOR = 11,    /* the argument is not a cursor */
    INDX_RESULT_WRONG_VALUE = 12    /* the search value is not of the field's kind */
};

/* INDX_CURSOR, format "i;i;i;i;o;o;". */
struct IndxCursorO {
    int32_t status;        /* i: INDX_STATUS_* */
    int32_t result;        /* i: INDX_RESULT_* of the last positioning */
    int32_t block;         /* i: node the cursor stands on */
    int32_t position;      /* i: entry in that node */
    IndxKeyInfoO* keyInfo; /* o: the key it stands on, while it has one */
    IndxFieldO* field;     /* o: the indexed field */
};

int32_t IndxGetCursor(IndxCursorO** cursor, IndxFieldO* field);
int32_t IndxGetFieldCursor(IndxCursorO** cursor, IndxTableO* table, const char* fieldName);
int32_t IndxReleaseCursor(IndxCursorO** cursor);
int32_t IndxFindKey(IndxCursorO* cursor, int32_t recordId, void* value);
int32_t IndxFirstKey(IndxCursorO* cursor);
int32_t IndxLastKey(IndxCursorO* cursor);
int32_t IndxNextKey(IndxCursorO* cursor);
int32_t IndxPreviousKey(IndxCursorO* cursor);
int32_t IndxNextMatchingKey(IndxCursorO* cursor);
int32_t IndxCurrentKey(IndxCursorO* cursor);
int32_t IndxCursorBOI(IndxCursorO* cursor);
int32_t IndxCursorEOI(IndxCursorO* cursor);
int32_t IndxCursorStatus(IndxCursorO* cursor);
int32_t IndxCursorResult(IndxCursorO* cursor);
/* Sets id to the record id of the cursor's key when it has one; always returns 0. */
int32_t IndxCursorGetId(int32_t* id, IndxCursorO* cursor);

#ifdef __cplusplus
}
#endif

#endif
