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
 *      Text files are read a whole character at a time so that, under a double-byte
 *      locale, the trail byte of a character is never mistaken for a line feed or any other
 *      special byte. Carriage returns are dropped so that files written with CR LF line
 *      ends read exactly like files without them.
 *
 *      A read character is a byte (1..255, or 0 for a NUL in the file) or, for a lead byte
 *      and the byte after it, lead * 256 + trail.
 *
 * DIAGNOSTICS
 *      A lead byte at the very end of the stream is traced and ends the read with 0. Stream
 *      failures give 0; nothing is retried.
 */
#include <stdint.h>

#include "core/filestream.h"
#include "core/strbase.h"
#include "core/strfile.h"
#include "tracemodule.h"

HV_TRACE_MODULE("STRING")

namespace {

constexpr int32_t kLineFeed = 10;
constexpr int32_t kCarriageReturn = 13;

/* StoredSize - the bytes a read character takes in a buffer */
int32_t StoredSize(int32_t character) {
    return character > 0xff ? 2 : 1;
}

} // namespace

/* StrFileReadChar - the next character of the stream, carriage returns skipped */
extern "C" int32_t StrFileReadChar(FileStreamO* stream, int32_t* out) {
    if (out == nullptr) {
        return 0;
    }
    uint8_t byte = 0;
    do {
        if (!FileStreamReadByte(stream, &byte)) {
            return 0;
        }
    } while (byte == kCarriageReturn);
    if (!StrIsDBCSLeadByte(byte)) {
        *out = byte;
        return 1;
    }
    uint8_t trail = 0;
    if (!FileStreamReadByte(stream, &trail)) {
        ModuleTrace(1, 1, TRACE_LIBNORMAL, "Failed to read byte from stream");
        return 0;
    }
    *out = (int32_t)byte * 256 + trail;
    return 1;
}

/* StrFileReadLine - one line into the buffer, cut to size - 1 bytes; -1 at the end */
extern "C" int32_t StrFileReadLine(FileStreamO* stream, char* buffer, int32_t size) {
    if (buffer == nullptr || size < 1) {
        return -1;
    }
    int32_t stored = 0;
    int32_t readAny = 0;
    int32_t full = 0;
    int32_t character = 0;
    while (StrFileReadChar(stream, &character)) {
        readAny = 1;
        if (character == kLineFeed) {
            break;
        }
        int32_t bytes = StoredSize(character);
        /* Once a character does not fit, the rest of the line is read and dropped. */
        if (full || stored + bytes > size - 1) {
            full = 1;
            continue;
        }
        if (bytes == 2) {
            buffer[stored++] = (char)(character >> 8);
        }
        buffer[stored++] = (char)(character & 0xff);
    }
    buffer[stored] = '\0';
    return readAny ? stored : -1;
}

/* StrFileWriteChar - one byte, or the high then the low byte of a double-byte character */
extern "C" int32_t StrFileWriteChar(FileStreamO* stream, int32_t character) {
    if (character > 0xff) {
        if (!FileStreamWriteByte(stream, (uint8_t)((character >> 8) & 0xff))) {
            return 0;
        }
    }
    return FileStreamWriteByte(stream, (uint8_t)(character & 0xff));
}

/* StrFileWriteString - the bytes of the string, stopping at the first failed write */
extern "C" int32_t StrFileWriteString(FileStreamO* stream, const char* string) {
    if (string == nullptr) {
        return 0;
    }
    int32_t result = 1;
    for (const char* p = string; *p != '\0' && result; p++) {
        result = FileStreamWriteByte(stream, (uint8_t)*p);
    }
    return result;
}
