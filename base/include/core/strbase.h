/*
 * NAME
 *      strbase - string primitives: double-byte aware characters, compare, copy,
 *      search, duplicate, numbers, tokeniser, wildcard patterns, bounded formatting
 *
 * DESCRIPTION
 *      Strings are NUL-terminated byte strings in the encoding of the current locale.
 *      A character is a 32-bit value: a byte that is not a lead byte is itself (1..255);
 *      a lead byte L followed by a non-zero byte T is L * 256 + T; a lead byte followed
 *      by the terminator is L alone; the terminator reads as 0. Lead bytes exist only
 *      while the locale's lead-byte state (gtHvContext.locale.leadByteState) is on: then
 *      every byte of 0x80 and above is one. Every walk goes a whole character at a time.
 *
 *      A null string reads as an empty one unless a function says otherwise. Sizes count
 *      bytes including the terminator; ...NoTerm sizes exclude it. Range arguments count
 *      bytes of the source; a character is taken whole or not at all.
 *
 *      Functions whose names contain IntoPool allocate from the caller's pool; every
 *      other allocating function uses the process's default pool. Blocks start zero-filled;
 *      the caller frees each returned block with MemFree.
 *
 *      StrToken and the two ...Inline conversions keep their state in the "strings"
 *      group of the context record: one tokenisation at a time, and the inline result is
 *      overwritten by the next inline call.
 */
#ifndef HV_CORE_STRBASE_H
#define HV_CORE_STRBASE_H

#include <stdarg.h>
#include <stdint.h>

#include "core/context.h"
#include "core/memory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Module start-up. */
int32_t StrBaseInitialize(void);
int32_t StrBaseInitializeThread(HvContextT* context);
void StrBaseReleaseThread(HvContextT* context);

/* Characters. */
int32_t StrIsDBCSLeadByte(int32_t byte);
int32_t StrCharIsAscii(int32_t character);
int32_t StrIsAscii(const char* string);
int32_t StrGetChar(const char** pointer);
int32_t StrGetCharAtPointer(const char* pointer);
int32_t StrGetCharAfterPointer(const char* pointer, int32_t n);
char* StrForwardNChars(const char* pointer, int32_t n);
/* *pointer must not be the first byte of its buffer: the byte before it is read. */
int32_t StrPrevChar(const char** pointer);
int32_t StrPutChar(char** pointer, int32_t character);
int32_t StrCharCount(const char* string);
char* StrTerminatorPosition(const char* string);

/* Sizes. */
int32_t StrSize(const char* string);
int32_t StrSizeNoTerm(const char* string);
int32_t StrSizeRangeNoTerm(const char* string, int32_t n);
int32_t StrSizeRange(const char* string, int32_t n);

/* Comparison: -1, 0, 1 (the ...RangeExact forms return the difference of the values). */
int32_t StrCompare(const char* a, const char* b);
int32_t StrCompareNoCase(const char* a, const char* b);
int32_t StrCompareRange(const char* a, const char* b, int32_t n);
int32_t StrCompareRangeNoCase(const char* a, const char* b, int32_t n);
int32_t StrCompareRangeExact(const char* a, const char* b, int32_t n);
int32_t StrCompareRangeExactNoCase(const char* a, const char* b, int32_t n);

/* Copying and appending. */
char* StrCopy(char* destination, const char* source);
int32_t StrCopySized(char* destination, int32_t size, const char* source);
char* StrCopyRange(char* destination, const char* source, int32_t n);
int32_t StrCopyRangeSized(char* destination, int32_t size, const char* source, int32_t n);
char* StrAppend(char* destination, const char* source);
int32_t StrAppendSized(char* destination, int32_t size, const char* source);
char* StrAppendRange(char* destination, const char* source, int32_t n);
int32_t StrAppendRangeSized(char* destination, int32_t size, const char* source, int32_t n);
char* StrConvertChar(char* destination, const char* source, int32_t newCharacter, int32_t oldCharacter);
char* StrPad(char* pointer, int32_t n, int32_t character);
char* StrTerminate(char* string, const char* set);

/* New strings (the caller frees them). */
char* StrDuplicateIntoPool(const char* string, MemPoolId pool);
char* StrDuplicateIntoPoolNullIfEmpty(const char* string, MemPoolId pool);
char* StrDuplicateRangeIntoPool(const char* string, MemPoolId pool, int32_t n);
char* StrDuplicateToChar(const char* string, int32_t character);
char* StrDuplicateToCharWithTerm(const char* string, int32_t character);
char* StrDuplicateToLastChar(const char* string, int32_t character);
char* StrDuplicateToLastCharWithTerm(const char* string, int32_t character);
char* StrDuplicateToVariableDelimChar(const char* string, const int32_t* characters, int32_t count);
char* StrDuplicateToSubString(const char* string, const char* sub);
char* StrDuplicateToSubStringNoCase(const char* string, const char* sub);
/* The arguments end with a null pointer. */
char* StrCat(const char* first, ...) __attribute__((sentinel));
char* StrJoin(char** string, const char* other);
int32_t StrConvertToLower(char** out, const char* string);
int32_t StrConvertToUpper(char** out, const char* string);
char* StrReplaceChar(const char* string, int32_t oldCharacter, int32_t newCharacter);
int32_t StrBuildRegExpLiteral(char** out, const char* pattern, int32_t anchored);
int32_t StrBuildRegExp(char** out, const char* pattern);

/* Searching: pointers into the string, null when nothing is found. */
char* StrNextCharMatch(const char* string, int32_t character);
char* StrNextCharMatchNoCase(const char* string, int32_t character);
char* StrNextCharMatchRange(const char* string, int32_t character, int32_t n);
char* StrLastCharMatch(const char* string, int32_t character);
char* StrFindSubString(const char* string, const char* sub);
char* StrFindSubStringNoCase(const char* string, const char* sub);
char* StrFindVariableDelimiter(const char* string, const int32_t* characters, int32_t count);
char* StrToken(char* string, const char* delimiters);

/* Number and boolean texts. */
int32_t StrToBoolean(const char* string, int32_t* out);
int32_t StrToInteger(const char* string, int32_t* out);
int32_t StrToInt64(const char* string, int64_t* out);
int32_t StrFromBoolean(char** out, int32_t boolean);
int32_t StrFromInteger(char** out, int32_t integer);
int32_t StrFromInt64(char** out, int64_t integer);
int32_t StrHexFromInteger(char** out, int32_t integer);
int32_t StrHexFromInt64(char** out, int64_t integer);
char* StrFromIntegerInline(int32_t integer);
char* StrHexFromIntegerInline(int32_t integer);
/* address: most significant byte first, as in "192.168.0.1". */
int32_t StrFromIpAddr(char** out, uint32_t address);

/* 16-bit character arrays: each unit is two bytes, low byte first. */
int32_t StrToUnicode(void* array, const char* string, int32_t maximum);
int32_t StrFromUnicode(char** out, const void* array, int32_t size);

/* Bounded formatting into the caller's buffer; length gets bytes including the terminator. */
int32_t StrFormat(char* buffer, int32_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int32_t StrFormatVa(char* buffer, int32_t size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));
int32_t StrFormatWithSize(int32_t* length, char* buffer, int32_t size, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int32_t StrFormatVaWithSize(int32_t* length, char* buffer, int32_t size, const char* format,
                            va_list arguments) __attribute__((format(printf, 4, 0)));

#ifdef __cplusplus
}
#endif

#endif
