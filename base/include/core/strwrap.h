/*
 * NAME
 *      strwrap - value lists: joining lists of value objects into one text, splitting a
 *      comma-separated text into a list, sorted insertion, elapsed-time text
 *
 * SYNOPSIS
 *      int32_t StrFromStrList(char** out, ListO* list);
 *      int32_t StrValueListFromString(ListO** out, const char* text);
 *      int32_t StrInsertInList(ListO* list, const char* text);
 *      char*   StrFromInt64Time(int64_t milliseconds);
 *
 * DESCRIPTION
 *      A value list is a LIST of item kind 0 holding OBJ_STRING items (a string list) or
 *      OBJ_INTEGER items (numbers, or IPv4 addresses most significant byte first). Its text
 *      form is the values separated by single commas, white space around each value
 *      trimmed; there is no quoting, so a value cannot hold a comma. The joiners write the
 *      values joined by ", " (or a delimiter the caller gives) and skip items of other kinds.
 *
 *      Every returned string or list is new, from the default pool; the caller frees or
 *      releases it. A joiner leaves its out-argument untouched when it returns 0.
 */
#ifndef HV_CORE_STRWRAP_H
#define HV_CORE_STRWRAP_H

#include <stdint.h>

#include "core/list.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t StrFromStrList(char** out, ListO* list);
int32_t StrFromStrListWithDelimiter(char** out, ListO* list, const char* delimiter);
int32_t StrFromValueList(char** out, ListO* list);
int32_t StrFromIpList(char** out, ListO* list);

int32_t StrValueListFromString(ListO** out, const char* text);
int32_t StrInsertInList(ListO* list, const char* text);

/* "hh:mm:ss" of a count of milliseconds; hours are not limited. */
char* StrFromInt64Time(int64_t milliseconds);

#ifdef __cplusplus
}
#endif

#endif
