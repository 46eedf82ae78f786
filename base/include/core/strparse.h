/*
 * NAME
 *      strparse - skipping white space and alphanumeric tokens in a string
 *
 * SYNOPSIS
 *      char*   StrSkipWhiteSpaceF(const char* pointer);
 *      char*   StrSkipWhiteSpaceB(const char* pointer);
 *      int32_t StrGetTokenCharCount(const char* pointer);
 *      char*   StrSkipTokenF(const char* pointer);
 *
 * DESCRIPTION
 *      Every function returns a pointer into the string it was given; nothing is copied.
 *      White space is a blank or a tab; the ...EOL forms also pass line feeds and carriage
 *      returns. The backward forms test the character at the pointer first and step back a
 *      whole character at a time; the text before the pointer must hold a character that is
 *      not white space, as nothing else bounds the walk. A token is a run of ASCII letters
 *      and digits.
 *
 *      Value lists, joiners and elapsed time are in strwrap.h; character and line I/O on
 *      file streams in strfile.h.
 */
#ifndef HV_CORE_STRPARSE_H
#define HV_CORE_STRPARSE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

char* StrSkipWhiteSpaceF(const char* pointer);
char* StrSkipWhiteSpaceEOLF(const char* pointer);
char* StrSkipWhiteSpaceB(const char* pointer);
char* StrSkipWhiteSpaceEOLB(const char* pointer);
int32_t StrGetTokenCharCount(const char* pointer);
char* StrSkipTokenF(const char* pointer);

#ifdef __cplusplus
}
#endif

#endif
