/*
 * NAME
 *      strbase - string primitives of the core library
 *
 * SYNOPSIS
 *      #include "core/strbase.h"
 *
 * DESCRIPTION
 *      Every walk over a text goes one character at a time through readChar below, so a
 *      double-byte character (a lead byte and a non-zero trail byte) is never split and a
 *      trail byte is never mistaken for a delimiter, a quote or a letter. Lead bytes exist
 *      only while the locale group's lead-byte state is on; the locale module owns that
 *      switch and this module only reads it, so both always agree.
 *
 *      A character read is a 32-bit value: 0 for the terminator, 1..255 for a single byte,
 *      L * 256 + T for a lead byte L and trail byte T. Anything above 255 is written back as
 *      two bytes, high byte first, so charBytes(c) is the width a character occupies.
 *
 *      Blocks come from the memory pools and start zero-filled; several functions rely on
 *      the zero fill for their terminator. Allocating functions without a pool argument use
 *      the default pool, looked up once.
 *
 *      State kept in the context record ("strings" group): the tokeniser's position and the
 *      delimiter it cut, and a 20-byte buffer for the inline number conversions.
 *
 * 16-BIT CHARACTER ARRAYS (StrToUnicode / StrFromUnicode)
 *      OFFSET  SIZE  DESCRIPTION
 *      2*i     1     low byte of character i (the trail byte of a double-byte character)
 *      2*i+1   1     high byte of character i (the lead byte, 0 for a single byte)
 *      No terminator is stored; the count of bytes travels beside the array.
 *
 * DIAGNOSTICS
 *      Bad arguments are reported by results (0, -1 or null), except a null argument of
 *      StrDuplicateToSubString[NoCase] (traced, ProcCrash(0)) and a format that did not
 *      fit its buffer (cut, ProcCrash(0)).
 */
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/context.h"
#include "core/memory.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("STRING")

namespace {

MemPoolId gDefaultPool = nullptr;

MemPoolId defaultPool() {
    if (gDefaultPool == nullptr)
        gDefaultPool = MemGetDefaultPoolId();
    return gDefaultPool;
}

char* allocate(int64_t bytes, MemPoolId pool) {
    return static_cast<char*>(MemAllocateFromPool(bytes, pool));
}

char* allocate(int64_t bytes) {
    return allocate(bytes, defaultPool());
}

inline bool isLead(unsigned char byte) {
    return gtHvContext.locale.leadByteState != 0 && (byte & 0x80) != 0;
}

const char* orEmpty(const char* string) {
    return string != nullptr ? string : "";
}

// readChar - the character at p; p moves past it (not past the terminator)
inline int32_t readChar(const char*& p) {
    const unsigned char lead = static_cast<unsigned char>(*p);
    if (lead == 0)
        return 0;
    const unsigned char trail = static_cast<unsigned char>(p[1]);
    if (isLead(lead) && trail != 0) {
        p += 2;
        return int32_t(lead) * 256 + trail;
    }
    p += 1;
    return lead;
}

inline int32_t charBytes(int32_t character) {
    return character == 0 ? 0 : (character > 255 ? 2 : 1);
}

inline int32_t fold(int32_t character) {
    return character >= 'a' && character <= 'z' ? character - ('a' - 'A') : character;
}

inline int32_t sign(int32_t difference) {
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

// putChar - stores a non-zero character at out and returns the position after it
inline char* putChar(char* out, int32_t character) {
    if (character > 255)
        *out++ = char((character >> 8) & 0xff);
    *out++ = char(character & 0xff);
    return out;
}

bool inSet(const char* set, int32_t character) {
    return StrNextCharMatch(set, character) != nullptr;
}

bool inValues(const int32_t* values, int32_t count, int32_t character) {
    for (int32_t i = 0; i < count; ++i)
        if (values[i] == character)
            return true;
    return false;
}

// compareWhole - StrCompare with an optional ASCII case fold
int32_t compareWhole(const char* a, const char* b, bool noCase) {
    const char* p = orEmpty(a);
    const char* q = orEmpty(b);
    for (;;) {
        int32_t ca = readChar(p);
        int32_t cb = readChar(q);
        if (noCase) {
            ca = fold(ca);
            cb = fold(cb);
        }
        if (ca != cb)
            return sign(ca - cb);
        if (ca == 0)
            return 0;
    }
}

// compareBytes - compares until the characters read from a cover n bytes
int32_t compareBytes(const char* a, const char* b, int32_t n, bool noCase) {
    const char* p = orEmpty(a);
    const char* q = orEmpty(b);
    int32_t covered = 0;
    while (covered < n) {
        int32_t ca = readChar(p);
        int32_t cb = readChar(q);
        if (noCase) {
            ca = fold(ca);
            cb = fold(cb);
        }
        if (ca != cb)
            return sign(ca - cb);
        if (ca == 0)
            return 0;
        covered += charBytes(ca);
    }
    return 0;
}

// compareChars - compares n characters; a's further character decides a tie
int32_t compareChars(const char* a, const char* b, int32_t n, bool noCase) {
    if (n < 1)
        return 0;
    const char* p = orEmpty(a);
    const char* q = orEmpty(b);
    for (int32_t i = 0; i < n; ++i) {
        int32_t ca = readChar(p);
        int32_t cb = readChar(q);
        if (noCase) {
            ca = fold(ca);
            cb = fold(cb);
        }
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            return 0;
    }
    return *p != 0 ? 1 : 0;
}

// copyFitting - whole characters of source that begin before limit and fit in room bytes
int32_t copyFitting(char* destination, int32_t room, const char* source, int32_t limit) {
    const char* p = orEmpty(source);
    int32_t written = 0;
    while (*p != 0 && written < limit) {
        const char* next = p;
        readChar(next);
        const int32_t width = int32_t(next - p);
        if (written + width > room)
            break;
        memcpy(destination + written, p, size_t(width));
        written += width;
        p = next;
    }
    destination[written] = 0;
    return written;
}

char* duplicateBytes(const char* string, size_t length, MemPoolId pool) {
    char* copy = allocate(int64_t(length) + 1, pool);
    if (copy != nullptr)
        memcpy(copy, string, length);
    return copy;
}

// lastMatch - the last position of character in string, or null
const char* lastMatch(const char* string, int32_t character) {
    const char* found = nullptr;
    const char* p = orEmpty(string);
    while (*p != 0) {
        const char* at = p;
        if (readChar(p) == character)
            found = at;
    }
    return found;
}

char* findSubString(const char* string, const char* sub, bool noCase) {
    if (string == nullptr || sub == nullptr || *sub == 0)
        return nullptr;
    const int32_t first = noCase ? fold(StrGetCharAtPointer(sub)) : StrGetCharAtPointer(sub);
    const int32_t length = int32_t(strlen(sub));
    const char* p = string;
    while (*p != 0) {
        const char* at = p;
        int32_t c = readChar(p);
        if (noCase)
            c = fold(c);
        if (c == first && compareBytes(at, sub, length, noCase) == 0)
            return const_cast<char*>(at);
    }
    return nullptr;
}

char* duplicateToSubString(const char* string, const char* sub, bool noCase, int32_t traceId,
                           const char* name) {
    if (string == nullptr || sub == nullptr) {
        ModuleTrace(traceId, 1, TRACE_ALWAYS, "%s(%p, %p) - bad args", name, static_cast<const void*>(string),
                    static_cast<const void*>(sub));
        ProcCrash(0);
        return nullptr;
    }
    const char* found = findSubString(string, sub, noCase);
    return found != nullptr ? duplicateBytes(string, size_t(found - string), defaultPool()) : nullptr;
}

int32_t convertCase(char** out, const char* string, bool toUpper) {
    if (out == nullptr)
        return 0;
    const char* p = orEmpty(string);
    char* copy = allocate(int64_t(strlen(p)) + 1);
    if (copy == nullptr)
        return 0;
    char* w = copy;
    while (*p != 0) {
        int32_t c = readChar(p);
        if (toUpper)
            c = fold(c);
        else if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        w = putChar(w, c);
    }
    *out = copy;
    return 1;
}

// formatted - a new block of the given size holding the printf text
__attribute__((format(printf, 3, 4))) int32_t formatted(char** out, int32_t size, const char* format, ...) {
    if (out == nullptr)
        return 0;
    char* block = allocate(size);
    if (block == nullptr)
        return 0;
    va_list args;
    va_start(args, format);
    vsnprintf(block, size_t(size), format, args);
    va_end(args);
    *out = block;
    return 1;
}

// parseDecimal - a decimal number filling the whole text (as "%lld%c" reads it), within range
bool parseDecimal(const char* string, long long minimum, long long maximum, long long* value) {
    char* end = nullptr;
    errno = 0;
    const long long parsed = strtoll(string, &end, 10);
    // No digit leaves end at the start; anything after the digits, a blank included, fails.
    if (end == string || *end != 0 || errno == ERANGE)
        return false;
    // Out of range is refused rather than clamped or cut to the width.
    if (parsed < minimum || parsed > maximum)
        return false;
    *value = parsed;
    return true;
}

} // namespace

/* ---- module start-up ---------------------------------------------------------------------- */

int32_t StrBaseInitialize(void) {
    gDefaultPool = MemGetDefaultPoolId();
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "TRUE == StrBaseInitialize()");
    return 1;
}

int32_t StrBaseInitializeThread(HvContextT*) {
    return 1;
}

void StrBaseReleaseThread(HvContextT*) {}

/* ---- characters --------------------------------------------------------------------------- */

// StrIsDBCSLeadByte - the locale's lead-byte test
int32_t StrIsDBCSLeadByte(int32_t byte) {
    return isLead(static_cast<unsigned char>(byte)) ? 1 : 0;
}

// StrCharIsAscii - 1 for a character value below 128
int32_t StrCharIsAscii(int32_t character) {
    return uint32_t(character) < 128 ? 1 : 0;
}

// StrIsAscii - 1 when no byte has its high bit set
int32_t StrIsAscii(const char* string) {
    for (const char* p = orEmpty(string); *p != 0; ++p)
        if ((static_cast<unsigned char>(*p) & 0x80) != 0)
            return 0;
    return 1;
}

// StrGetChar - the character at *pointer, advancing past it
int32_t StrGetChar(const char** pointer) {
    if (pointer == nullptr || *pointer == nullptr)
        return 0;
    return readChar(*pointer);
}

// StrGetCharAtPointer - the character at pointer
int32_t StrGetCharAtPointer(const char* pointer) {
    if (pointer == nullptr)
        return 0;
    return readChar(pointer);
}

// StrGetCharAfterPointer - the character n characters on
int32_t StrGetCharAfterPointer(const char* pointer, int32_t n) {
    return StrGetCharAtPointer(StrForwardNChars(pointer, n));
}

// StrForwardNChars - pointer moved n characters, stopping at the terminator
char* StrForwardNChars(const char* pointer, int32_t n) {
    if (pointer == nullptr)
        return nullptr;
    for (int32_t i = 0; i < n && *pointer != 0; ++i)
        readChar(pointer);
    return const_cast<char*>(pointer);
}

// StrPrevChar - the character ending at *pointer, moving to the byte before it
int32_t StrPrevChar(const char** pointer) {
    if (pointer == nullptr || *pointer == nullptr)
        return 0;
    const char* p = *pointer;
    const unsigned char last = static_cast<unsigned char>(*p);
    if (last == 0)
        return 0;
    const unsigned char before = static_cast<unsigned char>(p[-1]);
    if (isLead(before)) {
        *pointer = p - 2;
        return int32_t(before) * 256 + last;
    }
    *pointer = p - 1;
    return last;
}

// StrPutChar - stores a character (0 stores a terminator without advancing)
int32_t StrPutChar(char** pointer, int32_t character) {
    if (pointer == nullptr || *pointer == nullptr)
        return -1;
    if (character == 0) {
        **pointer = 0;
        return 0;
    }
    char* start = *pointer;
    *pointer = putChar(start, character);
    return int32_t(*pointer - start);
}

// StrCharCount - number of characters
int32_t StrCharCount(const char* string) {
    int32_t count = 0;
    for (const char* p = orEmpty(string); readChar(p) != 0;)
        ++count;
    return count;
}

// StrTerminatorPosition - the terminating byte
char* StrTerminatorPosition(const char* string) {
    // A lead byte before the terminator reads as one byte, so the character walk always
    // lands on the first zero byte.
    return string != nullptr ? const_cast<char*>(string + strlen(string)) : nullptr;
}

/* ---- sizes -------------------------------------------------------------------------------- */

int32_t StrSize(const char* string) {
    return string != nullptr ? int32_t(strlen(string)) + 1 : 0;
}

int32_t StrSizeNoTerm(const char* string) {
    return string != nullptr ? int32_t(strlen(string)) : 0;
}

// StrSizeRangeNoTerm - bytes of the first n characters
int32_t StrSizeRangeNoTerm(const char* string, int32_t n) {
    if (string == nullptr)
        return 0;
    return int32_t(StrForwardNChars(string, n) - string);
}

// StrSizeRange - bytes of the first n + 1 characters (at least one)
int32_t StrSizeRange(const char* string, int32_t n) {
    return StrSizeRangeNoTerm(string, n < 1 ? 1 : n + 1);
}

/* ---- comparison --------------------------------------------------------------------------- */

int32_t StrCompare(const char* a, const char* b) {
    return compareWhole(a, b, false);
}

int32_t StrCompareNoCase(const char* a, const char* b) {
    return compareWhole(a, b, true);
}

int32_t StrCompareRange(const char* a, const char* b, int32_t n) {
    return compareBytes(a, b, n, false);
}

int32_t StrCompareRangeNoCase(const char* a, const char* b, int32_t n) {
    return compareBytes(a, b, n, true);
}

int32_t StrCompareRangeExact(const char* a, const char* b, int32_t n) {
    return compareChars(a, b, n, false);
}

int32_t StrCompareRangeExactNoCase(const char* a, const char* b, int32_t n) {
    return compareChars(a, b, n, true);
}

/* ---- copying and appending ---------------------------------------------------------------- */

// StrCopy - copies source with its terminator; returns the destination's terminator
char* StrCopy(char* destination, const char* source) {
    if (destination == nullptr)
        return nullptr;
    // Characters are copied whole by copying bytes up to the first zero byte.
    const size_t length = strlen(orEmpty(source));
    memmove(destination, orEmpty(source), length + 1);
    return destination + length;
}

// StrCopySized - whole characters that fit in size - 1 bytes, then the terminator
int32_t StrCopySized(char* destination, int32_t size, const char* source) {
    if (destination == nullptr || size < 1)
        return -1;
    return copyFitting(destination, size - 1, source, INT32_MAX);
}

// StrCopyRange - the characters lying within the first n bytes of source
char* StrCopyRange(char* destination, const char* source, int32_t n) {
    if (destination == nullptr)
        return nullptr;
    const char* p = orEmpty(source);
    int32_t used = 0;
    for (;;) {
        if (*p == 0) {
            if (used < n)
                destination[used] = 0;
            break;
        }
        const char* next = p;
        readChar(next);
        const int32_t width = int32_t(next - p);
        if (used + width > n)
            break;
        memcpy(destination + used, p, size_t(width));
        used += width;
        p = next;
    }
    return destination + used;
}

// StrCopyRangeSized - characters beginning within n bytes of source that fit in size - 1
int32_t StrCopyRangeSized(char* destination, int32_t size, const char* source, int32_t n) {
    if (destination == nullptr || size < 1)
        return -1;
    return copyFitting(destination, size - 1, source, n);
}

char* StrAppend(char* destination, const char* source) {
    if (destination == nullptr)
        return nullptr;
    return StrCopy(StrTerminatorPosition(destination), source);
}

// appendTarget - the destination's terminator within its first size - 1 bytes, or null
static char* appendTarget(char* destination, int32_t size) {
    if (destination == nullptr || size < 1)
        return nullptr;
    return static_cast<char*>(memchr(destination, 0, size_t(size - 1)));
}

int32_t StrAppendSized(char* destination, int32_t size, const char* source) {
    char* end = appendTarget(destination, size);
    if (end == nullptr)
        return -1;
    return StrCopySized(end, size - int32_t(end - destination), source);
}

char* StrAppendRange(char* destination, const char* source, int32_t n) {
    if (destination == nullptr)
        return nullptr;
    return StrCopyRange(StrTerminatorPosition(destination), source, n);
}

int32_t StrAppendRangeSized(char* destination, int32_t size, const char* source, int32_t n) {
    char* end = appendTarget(destination, size);
    if (end == nullptr)
        return -1;
    return StrCopyRangeSized(end, size - int32_t(end - destination), source, n);
}

// StrConvertChar - copies source, replacing oldCharacter by newCharacter
char* StrConvertChar(char* destination, const char* source, int32_t newCharacter, int32_t oldCharacter) {
    if (destination == nullptr)
        return nullptr;
    char* w = destination;
    for (const char* p = orEmpty(source); *p != 0;) {
        int32_t c = readChar(p);
        StrPutChar(&w, c == oldCharacter ? newCharacter : c);
    }
    *w = 0;
    return w;
}

// StrPad - stores character until the pointer has advanced n bytes; no terminator
char* StrPad(char* pointer, int32_t n, int32_t character) {
    // A zero character would never advance the pointer.
    if (pointer == nullptr || character == 0)
        return pointer;
    char* end = pointer;
    while (end - pointer < n)
        end = putChar(end, character);
    return end;
}

// StrTerminate - cuts off the trailing run of characters found in set
char* StrTerminate(char* string, const char* set) {
    if (string == nullptr || *string == 0 || set == nullptr || *set == 0)
        return string;
    const char* run = nullptr;
    for (const char* p = string; *p != 0;) {
        const char* at = p;
        if (inSet(set, readChar(p))) {
            if (run == nullptr)
                run = at;
        } else {
            run = nullptr;
        }
    }
    if (run != nullptr)
        string[run - string] = 0;
    return string;
}

/* ---- new strings -------------------------------------------------------------------------- */

char* StrDuplicateIntoPool(const char* string, MemPoolId pool) {
    return string != nullptr ? duplicateBytes(string, strlen(string), pool) : nullptr;
}

char* StrDuplicateIntoPoolNullIfEmpty(const char* string, MemPoolId pool) {
    return string != nullptr && *string != 0 ? StrDuplicateIntoPool(string, pool) : nullptr;
}

// StrDuplicateRangeIntoPool - n + 1 bytes holding the characters within the first n bytes
char* StrDuplicateRangeIntoPool(const char* string, MemPoolId pool, int32_t n) {
    if (string == nullptr || n < 0)
        return nullptr;
    char* copy = allocate(int64_t(n) + 1, pool);
    if (copy != nullptr)
        StrCopyRange(copy, string, n);
    return copy;
}

char* StrDuplicateToChar(const char* string, int32_t character) {
    if (string == nullptr)
        return nullptr;
    const char* found = StrNextCharMatch(string, character);
    const size_t length = found != nullptr ? size_t(found - string) : strlen(string);
    return duplicateBytes(string, length, defaultPool());
}

char* StrDuplicateToCharWithTerm(const char* string, int32_t character) {
    if (string == nullptr)
        return nullptr;
    const char* found = StrNextCharMatch(string, character);
    const size_t length =
        found != nullptr ? size_t(found - string) + size_t(charBytes(character)) : strlen(string);
    return duplicateBytes(string, length, defaultPool());
}

char* StrDuplicateToLastChar(const char* string, int32_t character) {
    const char* found = lastMatch(string, character);
    return found != nullptr ? duplicateBytes(string, size_t(found - string), defaultPool()) : nullptr;
}

char* StrDuplicateToLastCharWithTerm(const char* string, int32_t character) {
    const char* found = lastMatch(string, character);
    if (found == nullptr)
        return nullptr;
    return duplicateBytes(string, size_t(found - string) + size_t(charBytes(character)), defaultPool());
}

char* StrDuplicateToVariableDelimChar(const char* string, const int32_t* characters, int32_t count) {
    const char* found = StrFindVariableDelimiter(string, characters, count);
    return found != nullptr ? duplicateBytes(string, size_t(found - string), defaultPool()) : nullptr;
}

char* StrDuplicateToSubString(const char* string, const char* sub) {
    return duplicateToSubString(string, sub, false, 2, "StrDuplicateToSubString");
}

char* StrDuplicateToSubStringNoCase(const char* string, const char* sub) {
    return duplicateToSubString(string, sub, true, 3, "StrDuplicateToSubStringNoCase");
}

// StrCat - the concatenation of the arguments up to the first null
char* StrCat(const char* first, ...) {
    va_list args;
    va_start(args, first);
    va_list again;
    va_copy(again, args);
    int64_t total = 1;
    for (const char* s = first; s != nullptr; s = va_arg(args, const char*))
        total += int64_t(strlen(s));
    va_end(args);
    char* result = allocate(total);
    if (result != nullptr) {
        char* w = result;
        for (const char* s = first; s != nullptr; s = va_arg(again, const char*)) {
            const size_t length = strlen(s);
            memcpy(w, s, length);
            w += length;
        }
    }
    va_end(again);
    return result;
}

// StrJoin - replaces *string by the concatenation of it and other
char* StrJoin(char** string, const char* other) {
    if (string == nullptr)
        return nullptr;
    // An unset variable joins as an empty text: the first piece is not lost.
    char* joined = StrCat(orEmpty(*string), other, static_cast<const char*>(nullptr));
    if (joined == nullptr)
        return nullptr;
    MemFree(string);
    *string = joined;
    return joined;
}

int32_t StrConvertToLower(char** out, const char* string) {
    return convertCase(out, string, false);
}

int32_t StrConvertToUpper(char** out, const char* string) {
    return convertCase(out, string, true);
}

// StrReplaceChar - a copy with every oldCharacter replaced; room for every character to double
char* StrReplaceChar(const char* string, int32_t oldCharacter, int32_t newCharacter) {
    if (string == nullptr)
        return nullptr;
    char* copy = allocate(2 * int64_t(StrSize(string)));
    if (copy != nullptr)
        StrConvertChar(copy, string, newCharacter, oldCharacter);
    return copy;
}

// StrBuildRegExpLiteral - a POSIX regular expression matching the wildcard pattern
int32_t StrBuildRegExpLiteral(char** out, const char* pattern, int32_t anchored) {
    if (out == nullptr)
        return 0;
    // Every character grows to at most two bytes; "^", "$" and the terminator add three.
    char* result = allocate(2 * int64_t(StrSize(pattern)) + 3);
    if (result == nullptr)
        return 0;
    char* w = result;
    if (anchored == 1)
        *w++ = '^';
    for (const char* p = orEmpty(pattern); *p != 0;) {
        const int32_t c = readChar(p);
        if (c < 36 || c > 125) {
            w = putChar(w, c);
        } else if (c == '*') {
            *w++ = '.';
            *w++ = '*';
        } else if (c == '?') {
            *w++ = '.';
        } else if (c == '\\' || strchr("$()+.[]^{|}", c) != nullptr) {
            *w++ = '\\';
            *w++ = char(c);
        } else {
            *w++ = char(c);
        }
    }
    if (anchored == 1)
        *w++ = '$';
    *w = 0;
    *out = result;
    return 1;
}

int32_t StrBuildRegExp(char** out, const char* pattern) {
    return StrBuildRegExpLiteral(out, pattern, 0);
}

/* ---- searching ---------------------------------------------------------------------------- */

char* StrNextCharMatch(const char* string, int32_t character) {
    for (const char* p = orEmpty(string); *p != 0;) {
        const char* at = p;
        if (readChar(p) == character)
            return const_cast<char*>(at);
    }
    return nullptr;
}

char* StrNextCharMatchNoCase(const char* string, int32_t character) {
    const int32_t wanted = fold(character);
    for (const char* p = orEmpty(string); *p != 0;) {
        const char* at = p;
        if (fold(readChar(p)) == wanted)
            return const_cast<char*>(at);
    }
    return nullptr;
}

// StrNextCharMatchRange - first occurrence among the characters ending within n bytes
char* StrNextCharMatchRange(const char* string, int32_t character, int32_t n) {
    const char* start = orEmpty(string);
    for (const char* p = start; *p != 0;) {
        const char* at = p;
        const int32_t c = readChar(p);
        if (p - start > n)
            break;
        if (c == character)
            return const_cast<char*>(at);
    }
    return nullptr;
}

char* StrLastCharMatch(const char* string, int32_t character) {
    return const_cast<char*>(lastMatch(string, character));
}

char* StrFindSubString(const char* string, const char* sub) {
    return findSubString(string, sub, false);
}

char* StrFindSubStringNoCase(const char* string, const char* sub) {
    return findSubString(string, sub, true);
}

char* StrFindVariableDelimiter(const char* string, const int32_t* characters, int32_t count) {
    if (characters == nullptr || count < 1)
        return nullptr;
    for (const char* p = orEmpty(string); *p != 0;) {
        const char* at = p;
        if (inValues(characters, count, readChar(p)))
            return const_cast<char*>(at);
    }
    return nullptr;
}

// StrToken - the next token; the delimiter cut last time is put back first
char* StrToken(char* string, const char* delimiters) {
    ContextStringsT& state = gtHvContext.strings;
    if (string != nullptr) {
        state.tokenPosition = string;
    } else if (state.tokenPosition != nullptr) {
        char* p = state.tokenPosition;
        StrPutChar(&p, state.tokenDelimiter);
        state.tokenPosition = p;
    }
    if (state.tokenPosition == nullptr)
        return nullptr;
    char* start = state.tokenPosition;
    for (const char* p = start;;) {
        const char* at = p;
        const int32_t c = readChar(p);
        state.tokenDelimiter = c;
        if (c == 0) {
            state.tokenPosition = nullptr;
            return start;
        }
        if (inSet(delimiters, c)) {
            char* cut = start + (at - start);
            *cut = 0;
            state.tokenPosition = cut;
            return start;
        }
    }
}

/* ---- number and boolean texts ------------------------------------------------------------- */

int32_t StrToBoolean(const char* string, int32_t* out) {
    if (out == nullptr || string == nullptr)
        return 0;
    if (StrCompareNoCase(string, "TRUE") == 0) {
        *out = 1;
        return 1;
    }
    if (StrCompareNoCase(string, "FALSE") == 0) {
        *out = 0;
        return 1;
    }
    return 0;
}

// StrToInteger - a decimal number that fills the whole text and fits 32 bits
int32_t StrToInteger(const char* string, int32_t* out) {
    if (out == nullptr)
        return 0;
    if (string == nullptr) {
        *out = 0;
        return 1;
    }
    long long value = 0;
    if (!parseDecimal(string, INT32_MIN, INT32_MAX, &value))
        return 0;
    *out = int32_t(value);
    return 1;
}

// StrToInt64 - a decimal number that fills the whole text and fits 64 bits
int32_t StrToInt64(const char* string, int64_t* out) {
    if (out == nullptr)
        return 0;
    if (string == nullptr) {
        *out = 0;
        return 1;
    }
    long long value = 0;
    if (!parseDecimal(string, INT64_MIN, INT64_MAX, &value))
        return 0;
    *out = int64_t(value);
    return 1;
}

int32_t StrFromBoolean(char** out, int32_t boolean) {
    return formatted(out, 6, "%s", boolean != 0 ? "TRUE" : "FALSE");
}

int32_t StrFromInteger(char** out, int32_t integer) {
    return formatted(out, 12, "%ld", long(integer));
}

int32_t StrFromInt64(char** out, int64_t integer) {
    return formatted(out, 24, "%lld", static_cast<long long>(integer));
}

// The hexadecimal forms show the 32- or 64-bit pattern: -1 is 0xffffffff, not 64 bits of f.
int32_t StrHexFromInteger(char** out, int32_t integer) {
    return formatted(out, 14, "0x%lx", static_cast<unsigned long>(uint32_t(integer)));
}

int32_t StrHexFromInt64(char** out, int64_t integer) {
    return formatted(out, 26, "%llx", static_cast<unsigned long long>(integer));
}

char* StrFromIntegerInline(int32_t integer) {
    char* buffer = gtHvContext.strings.numberBuffer;
    snprintf(buffer, sizeof gtHvContext.strings.numberBuffer, "%ld", long(integer));
    return buffer;
}

char* StrHexFromIntegerInline(int32_t integer) {
    char* buffer = gtHvContext.strings.numberBuffer;
    snprintf(buffer, sizeof gtHvContext.strings.numberBuffer, "%lx",
             static_cast<unsigned long>(uint32_t(integer)));
    return buffer;
}

int32_t StrFromIpAddr(char** out, uint32_t address) {
    return formatted(out, 32, "%ld.%ld.%ld.%ld", long((address >> 24) & 0xff), long((address >> 16) & 0xff),
                     long((address >> 8) & 0xff), long(address & 0xff));
}

/* ---- 16-bit character arrays -------------------------------------------------------------- */

// StrToUnicode - at most maximum characters as 16-bit units, low byte first
int32_t StrToUnicode(void* array, const char* string, int32_t maximum) {
    if (array == nullptr)
        return 0;
    unsigned char* w = static_cast<unsigned char*>(array);
    int32_t units = 0;
    for (const char* p = orEmpty(string); units < maximum && *p != 0; ++units) {
        const int32_t c = readChar(p);
        w[2 * units] = static_cast<unsigned char>(c & 0xff);
        w[2 * units + 1] = static_cast<unsigned char>((c >> 8) & 0xff);
    }
    return 2 * units;
}

// StrFromUnicode - the text of size bytes of 16-bit units (an odd last byte is ignored)
int32_t StrFromUnicode(char** out, const void* array, int32_t size) {
    if (out == nullptr || array == nullptr || size < 0)
        return -1;
    char* text = allocate(int64_t(size) + 2);
    if (text == nullptr)
        return -1;
    const unsigned char* units = static_cast<const unsigned char*>(array);
    char* w = text;
    for (int32_t i = 0; i + 1 < size; i += 2) {
        if (units[i + 1] != 0)
            *w++ = char(units[i + 1]);
        *w++ = char(units[i]);
    }
    *w = 0;
    *out = text;
    return int32_t(w - text);
}

/* ---- bounded formatting ------------------------------------------------------------------- */

// StrFormatVaWithSize - printf into buffer; a text that does not fit is cut and reported
int32_t StrFormatVaWithSize(int32_t* length, char* buffer, int32_t size, const char* format,
                            va_list arguments) {
    if (buffer == nullptr || format == nullptr || size < 2)
        return 0;
    const int result = vsnprintf(buffer, size_t(size), format, arguments);
    int32_t stored;
    if (result >= 0 && result < size) {
        buffer[result] = 0;
        stored = result + 1;
    } else {
        buffer[size - 1] = 0;
        stored = StrSize(buffer);
        ProcCrash(0);
    }
    if (length != nullptr)
        *length = stored;
    return 1;
}

int32_t StrFormatVa(char* buffer, int32_t size, const char* format, va_list arguments) {
    return StrFormatVaWithSize(nullptr, buffer, size, format, arguments);
}

int32_t StrFormat(char* buffer, int32_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t result = StrFormatVaWithSize(nullptr, buffer, size, format, args);
    va_end(args);
    return result;
}

int32_t StrFormatWithSize(int32_t* length, char* buffer, int32_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t result = StrFormatVaWithSize(length, buffer, size, format, args);
    va_end(args);
    return result;
}
