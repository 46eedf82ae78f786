/*
 * NAME
 *      tapeset_fuzz - fuzz target of the saveset walk in either tape format
 *
 * DESCRIPTION
 *      LLVMFuzzerTestOneInput takes the first byte of an input to choose the format (cpio or
 *      MTF) and the rest as the bytes of a saveset read from a medium. They are walked as a
 *      restore walks them: the saveset header, then per entry the file header, its streams
 *      (each header, its data and its trailer), the file trailer, up to the saveset trailer;
 *      then the same bytes go to the on-tape index's parse and locate. Results must be
 *      documented codes, a consumed count is -1 or no more than the bytes left, and a stream
 *      never claims a negative length; reading past the bytes given and arithmetic that
 *      overflows are the sanitizers' to find. A fault ends the process with abort().
 */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "fuzzsupport.h"
#include "plugin/mtf.h"
#include "plugin/mtfparse.h"
#include "plugin/ontapeindex.h"
#include "plugin/tapefmt.h"

namespace {

constexpr int kMostEntries = 64; /* a bound on the walk, not a limit of the format */
constexpr int kMostStreams = 16;

/* Walk - the bytes not yet consumed */
struct Walk {
    const uint8_t* bytes;
    int32_t total;
    int32_t at = 0;
    const uint8_t* here() const { return bytes + at; }
    int32_t left() const { return total - at; }
    /* took - a parser's consumed count (by reference: read once the parser has set it);
     * false when the walk cannot go on */
    bool took(int32_t result, const int32_t& consumed) {
        FuzzCheck(result == 0 || result == 1);
        if (result != 1) /* a failure leaves the count as it was */
            return false;
        FuzzCheck(consumed >= -1 && consumed <= left());
        if (consumed < 0)
            return false;
        at += consumed;
        return true;
    }
};

/* streams - an entry's streams up to its file trailer; false when the walk ends here */
bool streams(Walk& w, TapeFormatO* t) {
    for (int n = 0; n < kMostStreams; n++) {
        OsDataO* stream = nullptr;
        int64_t length = -1;
        int32_t used = 0;
        int32_t r = TapeParseStreamHeader(w.here(), w.left(), &stream, &length, &used, t);
        bool found = stream != nullptr;
        ObjRelease(&stream);
        if (!w.took(r, used))
            return false;
        if (!found)
            return true;
        FuzzCheck(length >= 0);
        if (length > w.left()) { /* the data runs past what was read: its trailer comes after it */
            int32_t r = TapeParseStreamTrailer(w.here() + w.left(), 0, &used, t);
            FuzzCheck(r == 0 || r == 1);
            return false;
        }
        w.at += int32_t(length);
        if (!w.took(TapeParseStreamTrailer(w.here(), w.left(), &used, t), used))
            return false;
    }
    return false;
}

void walk(const uint8_t* bytes, int32_t total, int32_t format) {
    TapeFormatO* t = nullptr;
    FuzzCheck(TapeFormatInitialise(format, &t) == 1);
    Walk w{bytes, total};
    int32_t used = 0;
    if (w.took(TapeParseSavesetHeader(w.here(), w.left(), &used, t), used)) {
        for (int n = 0; n < kMostEntries; n++) {
            if (format == TAPE_FORMAT_MTF && MtfTypeIs(w.here(), w.left(), "ESPB") == 1)
                break;
            char* name = nullptr;
            ListO* parent = nullptr;
            uint8_t status[MTF_FILE_STATUS_SIZE];
            int64_t size = 0;
            int32_t flags = 0;
            int32_t r =
                TapeParseFileHeader(w.here(), w.left(), &name, &parent, status, &size, &flags, &used, t);
            bool named = name != nullptr;
            MemFree(&name);
            ObjRelease(&parent);
            if (!w.took(r, used) || used == 0 || !named)
                break;
            if (!streams(w, t))
                break;
            if (!w.took(TapeParseFileTrailer(w.here(), w.left(), &used, t), used))
                break;
        }
        w.took(TapeParseSavesetTrailer(w.here(), w.left(), &used, t), used);
    }
    ObjRelease(&t);
    MtfSetCurrentPath(nullptr);

    int32_t header = 0;
    int32_t r = OnTapeIndexParse(bytes, total, &header, format);
    FuzzCheck(r == 0 || r == 1);
    FuzzCheck(r == 0 || (header >= -1 && header <= total));
    OnTapeIndexPartsT parts{};
    r = OnTapeIndexLocate(&parts, bytes, total, 1024, format);
    FuzzCheck(r == 0 || r == 1);
    if (r == 1) { /* the parts it found lie within the segment it was given */
        FuzzCheck(parts.recordAt >= 0 && parts.recordSize >= 0 && parts.recordAt + parts.recordSize <= total);
        FuzzCheck(parts.segmentsAt >= 0 && parts.segmentsSize >= 0 &&
                  parts.segmentsAt + parts.segmentsSize <= total);
        FuzzCheck(parts.indexAt >= 0 && parts.indexSize >= 0 && parts.indexAt <= total &&
                  parts.indexSize <= total - parts.indexAt);
    }
    MtfSetCurrentPath(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStart();
    if (size < 1 || size > (1u << 24))
        return 0;
    int32_t format = data[0] % 2 == 0 ? TAPE_FORMAT_CPIO : TAPE_FORMAT_MTF;
    /* An exact copy: whatever is read past its end is caught. */
    std::vector<uint8_t> exact(data + 1, data + size);
    walk(exact.data(), int32_t(exact.size()), format);
    return 0;
}
