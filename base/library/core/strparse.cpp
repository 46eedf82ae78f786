/*
 * NAME
 *      strparse - skipping white space and alphanumeric tokens
 *
 * SYNOPSIS
 *      char*   StrSkipWhiteSpaceF(const char* pointer);
 *      char*   StrSkipWhiteSpaceEOLF(const char* pointer);
 *      char*   StrSkipWhiteSpaceB(const char* pointer);
 *      char*   StrSkipWhiteSpaceEOLB(const char* pointer);
 *      int32_t StrGetTokenCharCount(const char* pointer);
 *      char*   StrSkipTokenF(const char* pointer);
 *
 * DESCRIPTION
 *      Pointers into the caller's string; nothing is copied. White space is a blank or a
 *      tab, and with the EOL forms also a line feed or a carriage return. The backward
 *      walks step a whole character at a time and rely on the caller's text holding a
 *      character that is not white space before the pointer: they have no other bound.
 *      A null pointer gives a null pointer (or a count of 0).
 */
#include <stdint.h>

#include "core/strbase.h"
#include "core/strparse.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("STRPARSE")

namespace {

int32_t IsBlank(int32_t character) {
    return character == ' ' || character == '\t';
}

int32_t IsBlankOrEol(int32_t character) {
    return IsBlank(character) || character == '\n' || character == '\r';
}

int32_t IsTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char* SkipForward(const char* pointer, int32_t (*skip)(int32_t)) {
    if (pointer == nullptr) {
        return nullptr;
    }
    while (skip((unsigned char)*pointer)) {
        pointer++;
    }
    return const_cast<char*>(pointer);
}

/* SkipBackward - the character at the pointer is tested first; the terminator stops at once */
char* SkipBackward(const char* pointer, int32_t (*skip)(int32_t)) {
    if (pointer == nullptr) {
        return nullptr;
    }
    while (skip(StrGetCharAtPointer(pointer))) {
        StrPrevChar(&pointer);
    }
    return const_cast<char*>(pointer);
}

} // namespace

/* StrSkipWhiteSpaceF - first position at or after the pointer that is no blank or tab */
extern "C" char* StrSkipWhiteSpaceF(const char* pointer) {
    return SkipForward(pointer, IsBlank);
}

/* StrSkipWhiteSpaceEOLF - the same, also passing line feeds and carriage returns */
extern "C" char* StrSkipWhiteSpaceEOLF(const char* pointer) {
    return SkipForward(pointer, IsBlankOrEol);
}

/* StrSkipWhiteSpaceB - last position at or before the pointer that is no blank or tab */
extern "C" char* StrSkipWhiteSpaceB(const char* pointer) {
    return SkipBackward(pointer, IsBlank);
}

/* StrSkipWhiteSpaceEOLB - the same, also passing line feeds and carriage returns */
extern "C" char* StrSkipWhiteSpaceEOLB(const char* pointer) {
    return SkipBackward(pointer, IsBlankOrEol);
}

/* StrGetTokenCharCount - the run of ASCII letters and digits at the pointer */
extern "C" int32_t StrGetTokenCharCount(const char* pointer) {
    int32_t count = 0;
    if (pointer != nullptr) {
        while (IsTokenChar(pointer[count])) {
            count++;
        }
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Token char count = '%ld'", (long)count);
    return count;
}

/* StrSkipTokenF - the position after the run of letters and digits */
extern "C" char* StrSkipTokenF(const char* pointer) {
    if (pointer == nullptr) {
        return nullptr;
    }
    return const_cast<char*>(pointer) + StrGetTokenCharCount(pointer);
}
