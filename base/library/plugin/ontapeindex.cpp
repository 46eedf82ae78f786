/*
 * NAME
 *      ontapeindex - the on-tape index's dummy saveset, built and recognised, and its parts
 *      found in a segment
 *
 * DESCRIPTION
 *      The layout is tabled in ontapeindex.h. The saveset is built and parsed by the tape
 *      family (tapefmt.h), so that it is whatever the backup's format makes of a saveset
 *      holding one empty file. Locating the parts reads sizes from the media: each is
 *      checked against the bytes held before it is trusted.
 *
 * DIAGNOSTICS
 *      Traced under "OTI"; failures are results of 0.
 */
#include "plugin/ontapeindex.h"

#include <string.h>

#include "core/memory.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/tapefmt.h"

// Makes the dummy saveset that precedes an on-tape index, recognises it again in bytes read back,
// and works out where the index parts lie behind it. Recognition runs a fixed table of steps over
// one Cursor; each step calls a tape family parser and the cursor moves by what was consumed.
// OnTapeIndexLocate builds on OnTapeIndexParse: the length that reports, rounded up to a whole
// block, is where the tagged records begin. The parse keeps three outcomes apart: an index, too
// few bytes to tell, and something else.
HV_TRACE_MODULE("OTI")

namespace {

/* Step - the outcome of one step of the parse. */
enum class Step { Done, Short, Failed };

/* The bytes of the buffer not yet consumed, and what the steps took. */
struct Cursor {
    const uint8_t* buffer;
    int32_t length;
    int32_t at = 0;
    const uint8_t* here() const { return buffer + at; }
    int32_t left() const { return length - at; }
    // A negative count from a parser means the bytes held end too early; the cursor then stays
    // where it was.
    Step took(int32_t consumed) {
        if (consumed < 0)
            return Step::Short;
        at += consumed;
        return Step::Done;
    }
};

Step fail(const char* why) {
    ModuleTrace(1, 0, TRACE_ALWAYS, "%s", why);
    return Step::Failed;
}

Step savesetHeader(Cursor& c, TapeFormatO* t) {
    int32_t consumed = 0;
    if (TapeParseSavesetHeader(c.here(), c.left(), &consumed, t) != 1)
        return fail("Saveset header not found");
    return c.took(consumed);
}

Step fileHeader(Cursor& c, TapeFormatO* t) {
    char* name = nullptr;
    int64_t size = 0;
    int32_t flags = 0, consumed = 0;
    if (TapeParseFileHeader(c.here(), c.left(), &name, nullptr, nullptr, &size, &flags, &consumed, t) != 1)
        return fail("File header not found");
    if (consumed < 0)
        return Step::Short;
    // The saveset passes for an index only when its file has the exact name, no bytes and no
    // flags. The name is compared with regard to case, and a null name is a mismatch.
    bool index = name != nullptr && strcmp(name, ON_TAPE_INDEX_FILE) == 0 && size == 0 && flags == 0;
    if (!index)
        ModuleTrace(2, 0, TRACE_ALWAYS, "%s %lld %ld not index file", name != nullptr ? name : "(null)",
                    static_cast<long long>(size), static_cast<long>(flags));
    MemFree(&name);
    return index ? c.took(consumed) : Step::Failed;
}

Step streamHeader(Cursor& c, TapeFormatO* t) {
    OsDataO* stream = nullptr;
    int64_t size = 0;
    int32_t consumed = 0;
    if (TapeParseStreamHeader(c.here(), c.left(), &stream, &size, &consumed, t) != 1)
        return fail("Failed to read stream header (for SPAD) in index file");
    // An empty file has no stream, so success here is a parser that finds nothing: null stream,
    // size 0, 0 bytes consumed. The cursor stays put, and the stream trailer step reads from the
    // same place.
    bool streams = stream != nullptr || size != 0 || consumed > 0;
    ObjRelease(&stream);
    if (consumed < 0)
        return Step::Short;
    return streams ? fail("Index file shouldn't contain streams") : Step::Done;
}

template <int32_t (*Parse)(const uint8_t*, int32_t, int32_t*, TapeFormatO*)>
Step trailer(Cursor& c, TapeFormatO* t, const char* why) {
    int32_t consumed = 0;
    if (Parse(c.here(), c.left(), &consumed, t) != 1)
        return fail(why);
    return c.took(consumed);
}

/* parse - the six steps in turn; the length of what they consumed, -1 short, -2 not an index */
int32_t parse(const uint8_t* buffer, int32_t length, int32_t format) {
    hv::ScopedObject<TapeFormatO> t;
    if (TapeFormatInitialise(format, t.out()) != 1) {
        ModuleTrace(3, 0, TRACE_ALWAYS, "Failed to initialise Tape API");
        return -2;
    }
    Cursor c{buffer, length};
    Step (*const steps[])(Cursor&, TapeFormatO*) = {
        savesetHeader,
        fileHeader,
        streamHeader,
        [](Cursor& c, TapeFormatO* t) { return trailer<TapeParseStreamTrailer>(c, t, "Bad stream trailer"); },
        [](Cursor& c, TapeFormatO* t) { return trailer<TapeParseFileTrailer>(c, t, "Bad file trailer"); },
        [](Cursor& c, TapeFormatO* t) {
            return trailer<TapeParseSavesetTrailer>(c, t, "Bad saveset trailer");
        },
    };
    // The table follows the order on the media, since each step starts where the one before
    // stopped. With headers of 200 and 150 bytes and trailers of 0, 30 and 120, c.at ends at 500.
    for (auto step : steps) {
        Step s = step(c, t.p);
        if (s == Step::Short)
            return -1;
        if (s == Step::Failed)
            return -2;
    }
    return c.at;
}

} // namespace

extern "C" {

int32_t OnTapeIndexBuild(TapeDataO** data, TapeDataO** endOfSet, int32_t format, int32_t segment) {
    return TapeCreateDummySaveset(data, endOfSet, format, segment, ON_TAPE_INDEX_SAVESET, ON_TAPE_INDEX_FILE);
}

int32_t OnTapeIndexParse(const uint8_t* buffer, int32_t length, int32_t* headerLength, int32_t format) {
    ModuleTrace(10, 0, TRACE_LIBNORMAL, "OnTapeIndexParse(%p, %ld, %p, %d)", static_cast<const void*>(buffer),
                static_cast<long>(length), static_cast<void*>(headerLength), format);
    int32_t found =
        buffer != nullptr && length >= 0 && headerLength != nullptr ? parse(buffer, length, format) : -2;
    // A short buffer counts as success too: 500 gives 1 with *headerLength 500, -1 gives 1 with
    // *headerLength -1, and -2 gives 0 with *headerLength untouched. A caller must test for -1
    // before using the length.
    int32_t result = found >= -1 ? 1 : 0;
    if (result == 1)
        *headerLength = found;
    ModuleTrace(11, 0, TRACE_LIBNORMAL, "%s=BackupStreamParseIndex, length %ld", result ? "TRUE" : "FALSE",
                static_cast<long>(found));
    return result;
}

int32_t OnTapeIndexLocate(OnTapeIndexPartsT* parts, const uint8_t* segment, int64_t length, int32_t blockSize,
                          int32_t format) {
    // Each record's place is stored as soon as it is found, so parts may be half filled when 0 is
    // returned; it is meaningful only after a 1.
    if (parts == nullptr || segment == nullptr || length <= 0 || blockSize <= 0)
        return 0;
    int32_t header = -1;
    // The parser takes a 32-bit length, so a longer segment is offered to it only up to INT32_MAX;
    // the offsets below still use the full length.
    int32_t held = int32_t(length < INT32_MAX ? length : INT32_MAX);
    if (OnTapeIndexParse(segment, held, &header, format) != 1 || header < 0)
        return 0;
    // The writer flushes to a block boundary after the header, so the records start at the next
    // multiple of blockSize: a header of 1300 with blocks of 512 gives 1536, and one of 1024 stays
    // at 1024.
    int64_t at = (int64_t(header) + blockSize - 1) / blockSize * blockSize;
    struct Tagged {
        uint32_t tag;
        int64_t* place;
        int32_t* size;
    } tagged[] = {{ON_TAPE_INDEX_RECORD_TAG, &parts->recordAt, &parts->recordSize},
                  {ON_TAPE_INDEX_SEGMENTS_TAG, &parts->segmentsAt, &parts->segmentsSize}};
    for (const Tagged& t : tagged) {
        // Rounding up can carry at beyond the segment; the difference is then negative and fails
        // this test before a byte is read.
        if (length - at < 8 || hv::GetLe32(segment + at) != t.tag) {
            ModuleTrace(12, 0, TRACE_ALWAYS, "No record tagged 0x%lx at %lld",
                        static_cast<unsigned long>(t.tag), static_cast<long long>(at));
            return 0;
        }
        uint32_t size = hv::GetLe32(segment + at + 4);
        if (int64_t(size) > length - at - 8) {
            ModuleTrace(13, 0, TRACE_ALWAYS, "Record of %lu bytes runs past the segment",
                        static_cast<unsigned long>(size));
            return 0;
        }
        *t.place = at + 8;
        *t.size = int32_t(size);
        at += 8 + int64_t(size);
    }
    if (length - at < 8)
        return 0;
    uint64_t size = hv::GetLe64(segment + at);
    // The difference is at least 0 after the test above, so the cast is exact, and comparing
    // unsigned keeps a size with its top bit set from passing as negative.
    if (size > uint64_t(length - at - 8)) {
        ModuleTrace(14, 0, TRACE_ALWAYS, "Index of %llu bytes runs past the segment",
                    static_cast<unsigned long long>(size));
        return 0;
    }
    parts->headerLength = header;
    parts->indexAt = at + 8;
    parts->indexSize = int64_t(size);
    return 1;
}

} // extern "C"
