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
 *
 *      Inside the library, hv::StrFileReadWholeLine reads one line by the same rules into a
 *      string, however long the line is, and hv::StrTakeLine applies them to bytes a reader
 *      already holds in memory.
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

#include <string>

namespace hv {
/* One whole line without its line feed; false when the stream was already at its end. */
bool StrFileReadWholeLine(FileStreamO* stream, std::string& out);

/* The same rules over bytes in memory, given in as many pieces as the reader has: StrTakeLine
 * appends the characters of the line to out and returns the bytes it used, setting ended
 * once it has used the line feed that ends the line; StrEndLine says, at the end of the
 * input, whether a line was read at all. A fresh state (and an emptied out) for each line. */
struct StrLineState {
    bool readAny = false;     /* a character (the line feed included) was read */
    bool ended = false;       /* the line feed that ends the line was used */
    bool pendingLead = false; /* the last piece ended with a lead byte: its trail comes first */
    char lead = 0;
};
size_t StrTakeLine(const char* bytes, size_t count, std::string& out, StrLineState& state);
bool StrEndLine(StrLineState& state);
} // namespace hv
#endif

#endif
