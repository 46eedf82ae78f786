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
 *      Lines are taken from the stream in pieces of up to 4 KiB that end at a line feed
 *      (one check and one lock of the stream per piece, not per byte) and split in memory;
 *      they follow exactly the rules of StrFileReadChar. StrFileReadLine holds no more than
 *      one piece of a line, however long the line is.
 *
 * DIAGNOSTICS
 *      A lead byte at the very end of the stream is traced and ends the read with 0. Stream
 *      failures give 0; nothing is retried.
 */
#include <stdint.h>
#include <string.h>

#include <string>

#include "core/filestream.h"
#include "core/strbase.h"
#include "core/strfile.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("STRING")

namespace {

constexpr int32_t kLineFeed = 10;
constexpr int32_t kCarriageReturn = 13;
constexpr size_t kPieceSize = 4096; /* bytes taken from the stream at a time */

/* IsLead - a byte below 0x80 is plain ASCII in every double-byte code page, so only the
   others need the locale's test */
bool IsLead(unsigned char byte) {
    return (byte & 0x80) != 0 && StrIsDBCSLeadByte(byte);
}

/* Special - a byte that does not simply stand for itself in a line */
bool Special(unsigned char byte) {
    return byte == kLineFeed || byte == kCarriageReturn || IsLead(byte);
}

/* PlainRun - how many bytes from p stand for themselves (no line feed, no carriage return,
   no lead byte). Most lines are plain ASCII throughout, so eight bytes are passed at a time
   while none of them is a line feed, a carriage return or 0x80 and above; the bytes from
   the first word that holds one are tested one by one. */
size_t PlainRun(const char* p, size_t count) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    auto hasByte = [](uint64_t word, uint8_t byte) {
        uint64_t x = word ^ (kOnes * byte);
        return ((x - kOnes) & ~x & kHighs) != 0;
    };
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word = 0;
        memcpy(&word, p + i, sizeof word);
        if ((word & kHighs) != 0 || hasByte(word, kLineFeed) || hasByte(word, kCarriageReturn)) {
            break;
        }
    }
    while (i < count && !Special((unsigned char)p[i])) {
        i++;
    }
    return i;
}

} // namespace

/* hv::StrTakeLine - the characters of StrFileReadChar from the bytes into out, up to the
   line feed that ends the line. A lead byte that ends the bytes takes the first of the next
   ones as its trail, even a carriage return or a line feed. */
size_t hv::StrTakeLine(const char* bytes, size_t count, std::string& out, StrLineState& state) {
    size_t i = 0;
    if (state.pendingLead && count > 0) {
        out += state.lead;
        out += bytes[0];
        state.pendingLead = false;
        state.readAny = true;
        i = 1;
    }
    while (i < count) {
        size_t run = i + PlainRun(bytes + i, count - i);
        if (run > i) {
            out.append(bytes + i, run - i);
            state.readAny = true;
            i = run;
            continue;
        }
        unsigned char byte = (unsigned char)bytes[i];
        if (byte == kCarriageReturn) {
            i++;
        } else if (byte == kLineFeed) {
            state.readAny = true;
            state.ended = true;
            return i + 1;
        } else if (i + 1 < count) {
            out.append(bytes + i, 2);
            state.readAny = true;
            i += 2;
        } else {
            state.pendingLead = true;
            state.lead = (char)byte;
            i++;
        }
    }
    return i;
}

/* hv::StrEndLine - the input has ended: a lead byte still waiting for its trail is dropped */
bool hv::StrEndLine(StrLineState& state) {
    if (state.pendingLead) {
        ModuleTrace(101, 1, TRACE_LIBNORMAL, "Failed to read byte from stream");
        state.pendingLead = false;
    }
    return state.readAny;
}

/* hv::StrFileReadWholeLine - one line, taken from the stream in pieces that end at its line feed */
bool hv::StrFileReadWholeLine(FileStreamO* stream, std::string& out) {
    out.clear();
    StrLineState state;
    char piece[kPieceSize];
    size_t count = 0;
    while (FileStreamReadThroughLineFeed(stream, piece, sizeof piece, &count)) {
        StrTakeLine(piece, count, out, state);
        if (state.ended) {
            return true;
        }
    }
    return StrEndLine(state);
}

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
        ModuleTrace(101, 1, TRACE_LIBNORMAL, "Failed to read byte from stream");
        return 0;
    }
    *out = (int32_t)byte * 256 + trail;
    return 1;
}

/* StrFileReadLine - one line into the buffer, cut to size - 1 bytes; -1 at the end. The line
   is read a piece at a time, so however long it is, only a piece is held. */
extern "C" int32_t StrFileReadLine(FileStreamO* stream, char* buffer, int32_t size) {
    if (buffer == nullptr || size < 1) {
        return -1;
    }
    const size_t room = (size_t)size - 1;
    size_t stored = 0;
    bool full = false;
    hv::StrLineState state;
    char piece[kPieceSize];
    size_t count = 0;
    std::string characters; /* whole characters of one piece: a pending lead waits in state */
    while (!state.ended && FileStreamReadThroughLineFeed(stream, piece, sizeof piece, &count)) {
        characters.clear();
        hv::StrTakeLine(piece, count, characters, state);
        /* Whole characters while they fit; once one does not, the rest is read and dropped. */
        for (size_t i = 0; !full && i < characters.size();) {
            size_t bytes = i + 1 < characters.size() && IsLead((unsigned char)characters[i]) ? 2 : 1;
            if (stored + bytes > room) {
                full = true;
                break;
            }
            memcpy(buffer + stored, characters.data() + i, bytes);
            stored += bytes;
            i += bytes;
        }
    }
    bool readAny = state.ended || hv::StrEndLine(state);
    buffer[stored] = '\0';
    return readAny ? (int32_t)stored : -1;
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
