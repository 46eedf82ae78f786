/*
 * NAME
 *      strfile - characters, lines and strings on file streams
 *
 * SYNOPSIS
 *      int32_t StrFileReadChar(FileStreamO* stream, int32_t* out);
 *      int32_t StrFileReadLine(FileStreamO* stream, char* buffer, int32_t size);
 *      int32_t StrFileWriteChar(FileStreamO* stream, int32_t character);
 *      int32_t StrFileWriteString(FileStreamO* stream, const char* string);
 *
 * DESCRIPTION
 *      Reading takes a whole character
 *      at a time: under a double-byte locale a lead byte and the byte after it form one
 *      character, lead * 256 + trail, so a trail byte is never taken for a line feed.
 *      Carriage returns are dropped wherever they stand.
 *
 *      StrFileReadLine stores what fits in size - 1 bytes (a double-byte character whole or
 *      not at all), reads and drops the rest of the line, always terminates the buffer and
 *      never stores the line feed. It returns the bytes stored, or -1 when the stream was
 *      already at its end.
 */
#ifndef HV_CORE_STRFILE_H
#define HV_CORE_STRFILE_H

#include <stdint.h>

#include "core/filestream.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t StrFileReadChar(FileStreamO* stream, int32_t* out);
int32_t StrFileReadLine(FileStreamO* stream, char* buffer, int32_t size);
int32_t StrFileWriteChar(FileStreamO* stream, int32_t character);
int32_t StrFileWriteString(FileStreamO* stream, const char* string);

#ifdef __cplusplus
}
#endif

#endif
