/*
 * NAME
 *      squeeze - fast dictionary compression of whole memory buffers
 *
 * SUMMARY
 *      A single-pass compressor of the LZ77 family: each position of the input is looked up
 *      by the hash of its first three bytes, and a hit on an earlier position of the same
 *      buffer becomes a match (a copy of earlier output) instead of literal bytes.
 *
 * SYNOPSIS
 *      int32_t SqueezeCreate(SqueezeO** out);
 *      int32_t SqueezeCompressBuffer(SqueezeO* object, const void* input, int32_t length, void* output);
 *      int32_t SqueezeExpandBuffer(SqueezeO* object, void* output, int32_t uncompressedLength,
 *                                  const void* input);
 *      int32_t SqueezeExpandBufferBounded(SqueezeO* object, void* output, int32_t uncompressedLength,
 *                                         const void* input, int32_t inputLength);
 *      int32_t SqueezeBuffer(int32_t length);
 *      int32_t SqueezeScratchCreate(SqueezeScratchT** out, int32_t largest);
 *      int32_t SqueezeAloneCompress(SqueezeScratchT* scratch, const void* input, int32_t length,
 *                                   void* output);
 *      void SqueezeScratchRelease(SqueezeScratchT** scratch);
 *
 * DESCRIPTION
 *      The compressed form is a sequence of items, each a literal byte or a match. Items are
 *      numbered from 0 in each buffer and only the number modulo 8,192 is kept, so the tables
 *      are a ring of the last 8,192 items. A key is the three bytes at a position with the
 *      object's generation in its top byte: advancing the generation for every buffer makes
 *      the previous buffer's table entries miss without clearing anything, and the value
 *      table is cleared only when the generation wraps after 255 buffers. Nothing in a
 *      buffer refers outside it, so buffers expand one by one and in any order.
 *
 *      Before the full pass, a buffer of 4,096 bytes or more is scanned sparsely for repeats;
 *      one with almost none (random or already compressed data) is given back at once with
 *      the result length, as one to keep as it is, its tables untouched. Any buffer the full
 *      pass would bring below its length takes the full pass and compresses as before.
 *
 *      SqueezeAloneCompress squeezes a buffer on tables of a scratch whose every hash-table
 *      entry is marked unwritten: an entry the buffer has not written answers no probe, so
 *      the result depends on the buffer's bytes only, in the same compressed form. Disk
 *      drives squeeze their blocks so, on as many threads as they like.
 *
 *      Nothing in the compressed form records the uncompressed length or carries a check,
 *      so the expander trusts nothing it reads: every item number, match length and input
 *      byte is checked against what has been rebuilt and what was given before it is used.
 *
 * COMPRESSED FORMAT (exact; 16-bit words low byte first)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       2     flag word for the next 16 items: the most significant bit belongs to
 *                    the first item, 1 marks a match, 0 a literal; bits beyond the last
 *                    item of the buffer are 0
 *      2       ...   the 16 items (fewer at the end), each one of:
 *                      literal:      1 byte, the input byte
 *                      short match:  2 bytes, N & 0xff, then (N >> 8) | ((length - 2) << 5),
 *                                    length 3 to 9 (the top three bits 1 to 7)
 *                      long match:   3 bytes, N & 0xff, N >> 8 (top three bits 0), then
 *                                    length - 2, length 10 to 257
 *      ...     2     the next flag word, then its items, and so on
 *
 *      N is the number (below 8,192) of the earlier item whose start the match copies from,
 *      in the output being rebuilt, byte by byte, so a copy may overlap what it produces.
 *
 * DIAGNOSTICS
 *      A wrong object is traced at level ALWAYS and followed by ProcCrash(0). Refused input
 *      is traced at level ALWAYS and gives SQUEEZE_EXPAND_FAILED.
 */
#include <string.h>

#include <algorithm>
#include <array>
#include <new>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/memory.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/squeeze.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("SQUEEZE")

namespace {

constexpr int32_t kHashEntries = 65536;
constexpr int32_t kPositionEntries = 16384;
constexpr int32_t kValueEntries = 16384;
constexpr uint32_t kItemMask = SQUEEZE_ITEM_RING - 1;
constexpr int32_t kMaxGeneration = 255;
/* Bytes compared beyond the three a key covers: a match is at most 3 + 254 = 257 long. */
constexpr int32_t kMaxExtra = 254;
constexpr int32_t kShortMatchMax = 9;
constexpr uint32_t kFlagsFull = 0x80000000u;

ObjTemplateT* gTemplate = nullptr;

/* fault - trace a wrong argument at level ALWAYS, followed by ProcCrash(0) */
void fault(int32_t id, const char* function) {
    ModuleTrace(id, 1, TRACE_ALWAYS, "%s - invalid SQUEEZE object", function);
    ProcCrash(0);
}

bool isSqueeze(const SqueezeO* object) {
    return object != nullptr && ObjCheckType(object, SQUEEZE_MAGIC);
}

void put16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

uint32_t get16(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8;
}

uint32_t hashOf(uint32_t key) {
    return ((key >> 7) ^ key) & 0xffffu;
}

/* literalsDue - how many items in a row are due with room bytes of output below the limit
 * and wordLeft items (1 to 16) left in the current flag word: an item is due while the
 * output before it is below the limit, tested before the next flag word is reserved; the
 * first is due whatever the output. Each later word takes 2 + 16 bytes. */
int64_t literalsDue(int64_t room, int64_t wordLeft) {
    if (room <= wordLeft)
        return std::max<int64_t>(1, room);
    const int64_t d = room - wordLeft;   // below the limit once the current word is full
    const int64_t words = d / 18;        // whole words that fit
    const int64_t tail = d - words * 18; // 0 to 17: the word the limit falls in
    return wordLeft + words * 16 + (tail > 0 ? 1 + std::clamp<int64_t>(tail - 3, 0, 15) : 0);
}

/* equalExtra - bytes equal at a[3...] and b[3...], at most limit of them */
int32_t equalExtra(const uint8_t* a, const uint8_t* b, int32_t limit) {
    int32_t k = 0;
    while (k + 8 <= limit) {
        uint64_t x, y;
        memcpy(&x, a + 3 + k, 8);
        memcpy(&y, b + 3 + k, 8);
        if (x != y)
            return k + (__builtin_ctzll(x ^ y) >> 3); // little-endian: lowest byte first
        k += 8;
    }
    while (k < limit && a[3 + k] == b[3 + k])
        k++;
    return k;
}

bool allZero(const uint8_t* data, int32_t length) {
    return std::all_of(data, data + length, [](uint8_t b) { return b == 0; });
}

/* Shorter buffers take the full pass at once: it costs little, and their results stay exact. */
constexpr int32_t kVerdictMinLength = 4096;
constexpr int kScanBits = 12;
/* Misses in a row before the scan's step grows by one. */
constexpr int kScanSkipShift = 6;

/* cannotShrink - whether a sparse scan finds so few repeats in the buffer that the full pass
 * could not bring it below its length. The scan keeps the last position of each three-byte
 * key in a small table of its own, steps further the longer it misses, and follows each
 * repeat it finds to its end; once the repeats found cover a 64th of the buffer (the full
 * pass needs about an eighth to pay for its flag words) it gives up and the full pass runs.
 * Random and already compressed data meet almost no repeat and are left after a few
 * thousand probes, at a small fraction of the full pass's cost; a block of such data that
 * holds a region of runs or copies meets it on the way, since the step starts again at one
 * after every repeat. */
bool cannotShrink(const uint8_t* in, int32_t length) {
    // The last position of each key's hash. All start at position 0, a real earlier position
    // like any other, so an entry needs no test before its bytes are compared.
    uint32_t table[1 << kScanBits];
    memset(table, 0, sizeof table);
    const uint8_t* const end = in + length;
    const int64_t enough = length / 64;
    int64_t found = 0;
    uint32_t misses = 0;
    const uint8_t* p = in + 1;
    while (end - p >= 4) {
        uint32_t word;
        memcpy(&word, p, 4);
        const uint32_t h = ((word & 0xffffffu) * 2654435761u) >> (32 - kScanBits);
        const uint8_t* const seen = in + table[h];
        table[h] = uint32_t(p - in);
        uint32_t earlier;
        memcpy(&earlier, seen, 4);
        if (((earlier ^ word) & 0xffffffu) != 0) {
            p += 1 + (misses++ >> kScanSkipShift);
            continue;
        }
        const uint8_t* a = p + 3;
        const uint8_t* b = seen + 3;
        while (end - a >= 8) {
            uint64_t x, y;
            memcpy(&x, a, 8);
            memcpy(&y, b, 8);
            if (x != y) {
                a += __builtin_ctzll(x ^ y) >> 3; // little-endian: lowest byte first
                break;
            }
            a += 8;
            b += 8;
        }
        if (end - a < 8)
            while (a < end && *a == *b) {
                a++;
                b++;
            }
        found += a - p;
        if (found >= enough)
            return false;
        p = a;
        misses = 0;
    }
    return true;
}

/* A hash-table entry that a buffer squeezed on its own has not written: items are below
 * 8,192, so a written entry never has these bits. */
constexpr uint16_t kUnwritten = 0xe000u;

/* Form - how a buffer is squeezed: in its series (the object's hash table as the buffers
 * before it left it, SqueezeCompressBuffer), or on its own (SqueezeAloneCompress): its hash
 * table starts with every entry unwritten, a probe that meets one misses, and the entries
 * it writes are logged so that they can be marked unwritten again after it */
enum class Form { kSeries, kAlone };

/* compress - one buffer, in one pass. Everything the loop touches is a local: the tables are
 * reached through pointers that nothing else aliases, and the output cursor, flag
 * accumulator and item counter stay in registers, since a byte stored through the output
 * could otherwise alias any of them. Each turn probes the position it stands on first: in
 * text most matches follow a match, and such a hit goes to the match without setting up a
 * run. After a miss, literals are taken in runs that end at a hit, at the next flag word (or,
 * in data that does not compress, at the last item due below the output limit, however many
 * flag words lie between), at the output limit or where a four-byte load would pass the end
 * of the input, so that they cost no bounds test of their own, and the run's bytes go to the
 * output in 16-byte copies afterwards. Where the longest match fits before the end of the
 * input, matches are compared without end tests, the first 16 bytes with one. The order of
 * table reads and writes is exactly that of the algorithm: what this buffer leaves in the
 * hash table decides some of the next buffer's matches.
 *
 * In the form kAlone the result depends on the buffer's bytes only, whatever buffers the
 * tables served before: an entry it has not written answers no probe. A first probe that
 * meets one misses in the series as well (no item of this buffer has that key yet, or it
 * would have written that entry); a second probe may differ, which changes which matches
 * are found, never what the expander rebuilds. */
template <Form kForm>
int32_t compress(SqueezeO* object, const uint8_t* in, int32_t length, uint8_t* out, uint16_t* slots,
                 int32_t* slotCount) {
    // The alone form's log of written entries, as a local: stores through the output could
    // otherwise alias its cursor.
    [[maybe_unused]] uint16_t* slotAt = slots;
    constexpr bool kAlone = kForm == Form::kAlone;
    uint16_t* __restrict hashes = object->hashTable;
    uint32_t* __restrict positions = object->positionTable;
    uint32_t* __restrict values = object->valueTable;
    const uint32_t generation = uint32_t(object->generation) << 24;
    const uint8_t* ip = in;
    const uint8_t* const end = in + length;
    uint8_t* op = out + 2;
    uint8_t* const limit = out + length; // reaching it means the data did not compress
    uint8_t* flagAt = out;
    uint32_t flags = 0xffffu;  // items shift in from the right; bit 31 set: 16 collected
    uint32_t item = kItemMask; // "-1": the first item is 0
    bool streak = false;       // the last run ended at a bound, not at a match

    while (end - ip >= 3 && op < limit) {
        if (flags & kFlagsFull) { // store the word of the last 16 items, reserve the next
            put16(flagAt, flags);
            flagAt = op;
            op += 2;
            flags = 0xffffu;
        }
        uint32_t key;
        uint16_t* probed;
        uint32_t candidate;
        if (end - ip >= 4) {
            // The hash comes from the loaded word itself: the key's generation byte lies
            // above the 16 bits it keeps (little-endian: ip[0] is the low byte).
            uint32_t word;
            memcpy(&word, ip, 4);
            key = (word & 0xffffffu) | generation;
            probed = &hashes[(word ^ (word >> 7)) & 0xffffu]; // hashOf(key)
            candidate = *probed & kItemMask;
            if (values[candidate] != key) {
                // A run of literals. How many may follow without a test of their own, across
                // flag words: each item is due while the output, before its flag word is
                // reserved, is below the limit (the first one whatever the output), and each
                // position needs a fourth input byte to load. A run that follows a match
                // stays inside its flag word, as runs between matches are short; one that
                // follows a run of literals only may cross words.
                const int64_t wordLeft = __builtin_clz(flags); // 16 minus the items already in the word
                const int64_t due = streak ? literalsDue(limit - op, wordLeft)
                                           : std::min(wordLeft, std::max<int64_t>(1, limit - op));
                const uint8_t* const stop = ip + std::min(due, int64_t(end - ip) - 3);
                const uint8_t* const run = ip;
                bool hit = false;
                {
                    size_t next = item;
                    const uint8_t* p = ip;
                    if (streak) {
                        // Long runs, in data that does not compress: each missed position
                        // is stored, then the next one probed.
                        for (;;) {
                            next = (next + 1) & kItemMask;
                            *probed = uint16_t(next);
                            positions[next] = uint32_t(p - in);
                            values[next] = key;
                            if constexpr (kAlone)
                                *slotAt++ = uint16_t(probed - hashes);
                            if (++p >= stop)
                                break;
                            memcpy(&word, p, 4);
                            key = (word & 0xffffffu) | generation;
                            probed = &hashes[(word ^ (word >> 7)) & 0xffffu];
                            candidate = *probed & kItemMask;
                            if (values[candidate] == key) {
                                hit = true;
                                break;
                            }
                        }
                    } else {
                        // Short runs between matches begin with the position just probed:
                        // it misses again, reading the same entries, and is stored like the rest.
                        for (; p < stop; ++p) {
                            memcpy(&word, p, 4);
                            const uint32_t h = (word ^ (word >> 7)) & 0xffffu;
                            const uint32_t k = (word & 0xffffffu) | generation;
                            const uint32_t c = hashes[h] & kItemMask;
                            if (values[c] == k) {
                                key = k;
                                probed = &hashes[h];
                                candidate = c;
                                hit = true;
                                break;
                            }
                            next = (next + 1) & kItemMask;
                            hashes[h] = uint16_t(next);
                            positions[next] = uint32_t(p - in);
                            values[next] = k;
                            if constexpr (kAlone)
                                *slotAt++ = uint16_t(h);
                        }
                    }
                    item = uint32_t(next);
                    ip = p;
                }
                // The run's literals are its input bytes, a flag word reserved after every 16
                // items. Where the input and the output both have 16 bytes left, 16 are copied
                // at a time: later items and flag words overwrite the excess, or it lies past
                // the result, still inside the input's length of output.
                const uint8_t* from = run;
                int64_t left = ip - run;
                int64_t chunk = std::min(left, wordLeft);
                for (;;) {
                    if (end - from >= 16 && limit - op >= 16)
                        memcpy(op, from, 16);
                    else
                        memcpy(op, from, size_t(chunk));
                    op += chunk;
                    from += chunk;
                    flags <<= chunk;
                    left -= chunk;
                    if (left == 0)
                        break;
                    put16(flagAt, flags);
                    flagAt = op;
                    op += 2;
                    flags = 0xffffu;
                    chunk = std::min<int64_t>(left, 16);
                }
                // A run that ended at a bound, not at a hit: the next turn tests them afresh.
                streak = !hit;
                if (!hit)
                    continue;
                if (flags & kFlagsFull) { // the match begins the next flag word
                    put16(flagAt, flags);
                    flagAt = op;
                    op += 2;
                    flags = 0xffffu;
                }
            }
        } else {
            // The last position that has three bytes: no fourth to load.
            key = uint32_t(ip[0]) | uint32_t(ip[1]) << 8 | uint32_t(ip[2]) << 16 | generation;
            probed = &hashes[hashOf(key)];
            candidate = *probed & kItemMask;
            if (values[candidate] != key) {
                *op++ = *ip;
                flags <<= 1;
                item = (item + 1) & kItemMask;
                *probed = uint16_t(item);
                positions[item] = uint32_t(ip - in);
                values[item] = key;
                if constexpr (kAlone)
                    *slotAt++ = uint16_t(probed - hashes);
                ip++;
                streak = false;
                continue;
            }
        }
        streak = false;
        // The longest match among the first candidate and, for short ones, a second.
        int32_t best;
        uint32_t match;
        if (end - ip > 3 + kMaxExtra) {
            // Room for the longest match: no comparison reaches the end of the input.
            const auto extra = [ip](const uint8_t* from) {
                {
                    // The first 16 bytes with one test: most matches end in them.
                    uint64_t x0, y0, x1, y1;
                    memcpy(&x0, from + 3, 8);
                    memcpy(&y0, ip + 3, 8);
                    memcpy(&x1, from + 11, 8);
                    memcpy(&y1, ip + 11, 8);
                    const uint64_t d0 = x0 ^ y0, d1 = x1 ^ y1;
                    if ((d0 | d1) != 0)
                        return d0 != 0 ? int32_t(__builtin_ctzll(d0) >> 3)
                                       : 8 + int32_t(__builtin_ctzll(d1) >> 3);
                }
                for (int32_t k = 16; k < kMaxExtra - 6; k += 8) {
                    uint64_t x, y;
                    memcpy(&x, from + 3 + k, 8);
                    memcpy(&y, ip + 3 + k, 8);
                    if (x != y)
                        return k + int32_t(__builtin_ctzll(x ^ y) >> 3); // little-endian: lowest byte first
                }
                // The last 6 of the 254 in one word that overlaps two bytes known to be equal.
                uint64_t x, y;
                memcpy(&x, from + 3 + kMaxExtra - 8, 8);
                memcpy(&y, ip + 3 + kMaxExtra - 8, 8);
                return kMaxExtra - 8 + (x != y ? int32_t(__builtin_ctzll(x ^ y) >> 3) : 8);
            };
            best = 3 + extra(in + positions[candidate]);
            match = candidate;
            while (best <= 5) {
                probed = &hashes[((key >> best) ^ ip[best]) & 0xffffu];
                if constexpr (kAlone)
                    if (*probed & kUnwritten)
                        break;
                const uint32_t c = *probed & kItemMask;
                if (values[c] != key)
                    break;
                const int32_t found = 3 + extra(in + positions[c]);
                if (found <= best)
                    break;
                best = found;
                match = c;
            }
        } else {
            const int32_t most = int32_t(end - ip) - 3;
            best = 0;
            match = 0;
            for (;;) {
                const int32_t found = 3 + equalExtra(in + positions[candidate], ip, most);
                if (ip + found == end) { // nothing longer is possible
                    best = found;
                    match = candidate;
                    break;
                }
                if (found <= best)
                    break;
                best = found;
                match = candidate;
                if (best > 5)
                    break;
                probed = &hashes[((key >> best) ^ ip[best]) & 0xffffu];
                if constexpr (kAlone)
                    if (*probed & kUnwritten)
                        break;
                candidate = *probed & kItemMask;
                if (values[candidate] != key)
                    break;
            }
        }
        // Both forms written without a branch: a short match's third byte is overwritten by
        // the next item or lies past the result, within four bytes of the limit.
        const uint32_t isLong = uint32_t(kShortMatchMax - best) >> 31;
        op[0] = uint8_t(match);
        op[1] = uint8_t((match >> 8) | (uint32_t(best - 2) << 5 & (isLong - 1)));
        op[2] = uint8_t(best - 2);
        op += 2 + isLong;
        flags = flags << 1 | 1;
        item = (item + 1) & kItemMask;
        *probed = uint16_t(item); // the entry probed last
        positions[item] = uint32_t(ip - in);
        values[item] = key;
        if constexpr (kAlone)
            *slotAt++ = uint16_t(probed - hashes);
        ip += best;
    }
    while (ip < end && op < limit) { // the last one or two bytes, never looked up
        if (flags & kFlagsFull) {
            put16(flagAt, flags);
            flagAt = op;
            op += 2;
            flags = 0xffffu;
        }
        *op++ = *ip++;
        flags <<= 1;
    }
    while ((flags & kFlagsFull) == 0)
        flags <<= 1;
    put16(flagAt, flags);
    if constexpr (kAlone)
        *slotCount = int32_t(slotAt - slots);
    return int32_t(op - out);
}

/* reversed16 - the 16 low bits of value in the opposite order */
uint32_t reversed16(uint32_t value) {
    static constexpr auto kTable = [] {
        std::array<uint8_t, 256> t{};
        for (uint32_t b = 0; b < 256; b++)
            for (uint32_t k = 0; k < 8; k++)
                t[b] |= uint8_t(((b >> k) & 1) << (7 - k));
        return t;
    }();
    return uint32_t(kTable[value & 0xff]) << 8 | kTable[(value >> 8) & 0xff];
}

/* longForms - bit j set where a match starting at at[j] would be a long one (its second byte
 * below 0x20), for j from 0 to 47: read from 49 bytes at at */
uint64_t longForms(const uint8_t* at) {
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi8(char(0xe0));
    const __m128i zero = _mm_setzero_si128();
    uint64_t mask = 0;
    for (int i = 0; i < 3; i++) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1 + 16 * i));
        mask |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(x, top), zero))))
                << (16 * i);
    }
    return mask;
#else
    uint64_t mask = 0;
    for (int j = 0; j < 48; j++)
        mask |= uint64_t((at[j + 1] & 0xe0) == 0) << j;
    return mask;
#endif
}

/* Expander - rebuilds one buffer, refusing anything that would leave its bounds */
class Expander {
public:
    Expander(SqueezeO* object, uint8_t* output, int32_t length, const uint8_t* input, int64_t inputLength)
        : positions_(object->positionTable), out_(output), op_(output), oend_(output + length), ip_(input),
          iend_(input + inputLength) {}

    /* run - 1 with every byte rebuilt, else 0 with why traced */
    bool run() {
        if (!flagWord() || !wholeWords<false>() || !wholeWords<true>())
            return false;
        while (op_ < oend_) {
            if (mask_ == 0 && !flagWord())
                return false;
            if (!((flags_ & mask_) ? copyMatch() : copyLiteral()))
                return false;
            items_++;
            mask_ >>= 1;
        }
        // Bits past the last item are 0 in anything the compressor made.
        if (mask_ != 0 && (flags_ & ((mask_ << 1) - 1)) != 0)
            return refuse(5, "Flag bits set past the last item");
        return true;
    }

    int64_t consumed(const uint8_t* input) const { return ip_ - input; }

private:
    bool refuse(int32_t id, const char* why) {
        ModuleTrace(id, 1, TRACE_ALWAYS, "Damaged compressed buffer: %s at output byte %ld", why,
                    long(op_ - out_));
        return false;
    }

    /* wholeWords - the flag words whose 16 items lie far from the end of the input, each
     * just read: the items of one word read at most 48 bytes, and copies may run 16 bytes
     * beyond into what later items overwrite. Far from the end of the output too (kNear
     * false), items have no bounds test of their own: they write at most 16 x 257 and copies
     * run at most 32 bytes beyond. Nearer it (kNear true), each item first makes sure that
     * it and its copy's excess fit, and where one does not the word is left at that item,
     * its earlier items' starts in the ring, for the careful per-byte path, which also
     * refuses a match that runs past the end. Only an item number not yet defined is
     * refused here. Ends at a flag word's end with the next one read, or at the item it was
     * left at, as run expects it. */
    template <bool kNear> bool wholeWords() {
        constexpr int64_t kInputFar = 16 * 3 + 16;
        constexpr int64_t kOutputFar = 16 * 257 + 32;
        typedef uint32_t Lanes __attribute__((vector_size(16)));
        uint8_t* op = op_;
        const uint8_t* ip = ip_;
        const uint32_t* const positions = positions_;
        // The starts of this word's items, 16 more for the whole-run stores; the ring takes
        // them when the word is done, so its slots still hold the items 8,192 back until then.
        // Every slot is read, if not used, by the first match: none is left undefined.
        uint32_t starts[32] = {};
        while (iend_ - ip >= kInputFar && (kNear ? oend_ - op >= 48 : oend_ - op >= kOutputFar)) {
            // Items of one word take the 16 ring slots from a multiple of 16 on: they never wrap.
            const uint64_t first = items_;
            const uint32_t base = uint32_t(first & kItemMask);
            // Items below it are defined: the word's own before the match, or, once the ring
            // is full (from a multiple of 16 on, so the word lies all on one side), all.
            const uint32_t defined = first < SQUEEZE_ITEM_RING ? uint32_t(first) : SQUEEZE_ITEM_RING;
            // The word's matches as bits from the lowest up, the first item's lowest, and above
            // the word's last item a bit of its own, so that the literals up to the next match
            // never run past the word. Each match clears its bit, so that from one match to the
            // next the chain is a subtraction and an and; the count of trailing zeros that
            // gives the next one's place lies off it.
            uint32_t matches = reversed16(flags_) | 0x10000u;
            uint32_t done = 0;
            // Which item forms are long, known for every byte of the word at once: the input
            // position then follows from the flags and these bits, not from the bytes it reads.
            const uint8_t* const wordAt = ip;
            const uint64_t longs = longForms(ip);
            for (;;) {
                // The literals up to the next match: their bytes in one 16-byte copy, their
                // starts in four stores, whatever their number, so the input position depends
                // on the matches alone.
                const uint32_t next = uint32_t(__builtin_ctz(matches));
                const uint32_t run = next - done;
                if (kNear && oend_ - op < 16)
                    return leaveAt(starts, first, done, op, ip);
                const uint32_t at = uint32_t(op - out_);
                memcpy(op, ip, 16);
                const Lanes a = {at, at + 1, at + 2, at + 3};
                const Lanes four = {4, 4, 4, 4};
                memcpy(starts + done, &a, 16);
                const Lanes b = a + four;
                memcpy(starts + done + 4, &b, 16);
                const Lanes c = b + four;
                memcpy(starts + done + 8, &c, 16);
                const Lanes d = c + four;
                memcpy(starts + done + 12, &d, 16);
                op += run;
                ip += run;
                done = next;
                if (done == 16)
                    break;
                const uint32_t v = get16(ip);
                const uint32_t source = v & 0x1fffu;
                const uint32_t code = v >> 13;
                const uint32_t third = ip[2]; // a long match's length, read in any case
                const uint32_t count = (code | (third & (0u - uint32_t(code == 0)))) + 2;
                if (kNear && oend_ - op < int64_t(count) + 32)
                    return leaveAt(starts, first, done, op, ip);
                ip += 2 + uint32_t(longs >> (ip - wordAt) & 1);
                if (source >= defined + done) {
                    op_ = op;
                    ip_ = ip;
                    return refuse(9, "Match refers to an item not yet defined");
                }
                // An item of this word already rebuilt is in starts, any other in the ring;
                // the source is read before this item's start is kept: they may be one.
                // Both are read and one is chosen, with no branch: which one varies too much to
                // be foreseen.
                const uint32_t inWord = (source - base) & kItemMask;
                const uint32_t inStarts = starts[inWord & 31];
                const uint32_t inRing = positions[source];
                const uint32_t fromAt = inWord < done ? inStarts : inRing;
                const uint32_t here = uint32_t(op - out_);
                starts[done] = here;
                const uint8_t* const from = out_ + fromAt;
                const uint32_t distance = here - fromAt;
                if (distance >= 16 && count <= 32) {
                    // Two 16-byte copies through a register, the second reading what the first
                    // may have written; what lies past the match is overwritten by later items.
                    uint8_t chunk[16];
                    memcpy(chunk, from, 16);
                    memcpy(op, chunk, 16);
                    memcpy(chunk, from + 16, 16);
                    memcpy(op + 16, chunk, 16);
                } else if (count <= 16 && distance >= count) {
                    uint8_t chunk[16];
                    memcpy(chunk, from, 16);
                    memcpy(op, chunk, 16);
                } else {
                    copyFar(op, from, count);
                }
                op += count;
                done++;
                matches &= matches - 1;
            }
            memcpy(positions_ + base, starts, 16 * sizeof starts[0]);
            items_ = first + 16;
            flags_ = get16(ip); // within the input: the word read at most 48 of 64 bytes
            ip += 2;
            mask_ = 0x8000u;
        }
        op_ = op;
        ip_ = ip;
        return true;
    }

    /* leaveAt - leave the word of item first at its item done, at op and ip, for run: the
     * starts of the items before done go to the ring, and the word's flags stay, at that
     * item's bit */
    bool leaveAt(const uint32_t* starts, uint64_t first, uint32_t done, uint8_t* op, const uint8_t* ip) {
        const uint32_t base = uint32_t(first & kItemMask);
        for (uint32_t k = 0; k < done; k++)
            positions_[base + k] = starts[k];
        items_ = first + done;
        mask_ = 0x8000u >> done;
        op_ = op;
        ip_ = ip;
        return true;
    }

    /* copyFar - count bytes from an earlier point of the output, with count + 15 bytes of room */
    static void copyFar(uint8_t* op, const uint8_t* from, uint32_t count) {
        const size_t distance = size_t(op - from);
        if (distance >= 16) {
            for (uint32_t i = 0; i < count; i += 16)
                memcpy(op + i, from + i, 16);
        } else if (distance >= 8) {
            for (uint32_t i = 0; i < count; i += 8)
                memcpy(op + i, from + i, 8);
        } else {
            // A short period: its first 8 bytes one by one, then words from a whole number
            // of periods back, at least 8, so each word read is already written.
            for (uint32_t i = 0; i < 8; i++)
                op[i] = from[i];
            const size_t back = distance * ((8 + distance - 1) / distance);
            for (uint32_t i = 8; i < count; i += 8)
                memcpy(op + i, op + i - back, 8);
        }
    }

    bool flagWord() {
        if (iend_ - ip_ < 2)
            return refuse(6, "Input ends inside a flag word");
        flags_ = get16(ip_);
        ip_ += 2;
        mask_ = 0x8000u;
        return true;
    }

    bool copyLiteral() {
        if (ip_ >= iend_)
            return refuse(7, "Input ends inside a literal");
        positions_[items_ & kItemMask] = uint32_t(op_ - out_);
        *op_++ = *ip_++;
        return true;
    }

    bool copyMatch() {
        if (iend_ - ip_ < 2)
            return refuse(8, "Input ends inside a match");
        uint32_t v = get16(ip_);
        ip_ += 2;
        uint32_t source = v & 0x1fffu;
        int64_t count = v >> 13;
        if (count == 0) {
            if (ip_ >= iend_)
                return refuse(8, "Input ends inside a match");
            count = *ip_++;
        }
        count += 2;
        if (items_ < SQUEEZE_ITEM_RING && source >= items_)
            return refuse(9, "Match refers to an item not yet defined");
        if (count > oend_ - op_)
            return refuse(10, "Match runs past the uncompressed length");
        // The source is read before this item's own entry is written: when it is the item
        // 8,192 back, both share one ring slot.
        const uint8_t* from = out_ + positions_[source];
        positions_[items_ & kItemMask] = uint32_t(op_ - out_);
        copy(from, count);
        return true;
    }

    /* copy - count bytes from an earlier point of the output, which the copy may overlap */
    void copy(const uint8_t* from, int64_t count) {
        int64_t distance = op_ - from;
        if (distance >= 8 && oend_ - op_ >= count + 8) {
            // Whole words, each read only once the bytes it covers are written; the last
            // word may run up to 7 bytes past the match, still inside the output, where
            // later items write over it.
            for (int64_t i = 0; i < count; i += 8)
                memcpy(op_ + i, from + i, 8);
            op_ += count;
        } else if (distance >= count) {
            memcpy(op_, from, size_t(count));
            op_ += count;
        } else {
            for (int64_t i = 0; i < count; i++) // overlapping: repeats what it has just produced
                *op_++ = from[i];
        }
    }

    uint32_t* positions_;
    uint8_t* out_;
    uint8_t* op_;
    uint8_t* oend_;
    const uint8_t* ip_;
    const uint8_t* iend_;
    uint32_t flags_ = 0;
    uint32_t mask_ = 0;
    uint64_t items_ = 0; // items rebuilt so far
};

/* expand - the two expansion entry points; exact also refuses input left over */
int32_t expand(const char* function, SqueezeO* object, void* output, int32_t length, const void* input,
               int64_t inputLength, bool exact) {
    if (!isSqueeze(object)) {
        fault(3, function);
        return SQUEEZE_EXPAND_FAILED;
    }
    if (length < 0 || inputLength < 0 || (length > 0 && (output == nullptr || input == nullptr))) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "%s - invalid buffer (%ld bytes from %ld)", function, long(length),
                    long(inputLength));
        return SQUEEZE_EXPAND_FAILED;
    }
    if (length == 0)
        return 0; // nothing to rebuild, nothing read
    const auto* in = static_cast<const uint8_t*>(input);
    Expander expander(object, static_cast<uint8_t*>(output), length, in, inputLength);
    if (!expander.run())
        return SQUEEZE_EXPAND_FAILED;
    if (exact && expander.consumed(in) != inputLength) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "Damaged compressed buffer: %ld of %ld input bytes left over",
                    long(inputLength - expander.consumed(in)), long(inputLength));
        return SQUEEZE_EXPAND_FAILED;
    }
    ModuleTrace(13, 0, TRACE_LIBVERBOSE, "Expanded %ld bytes into %ld", long(expander.consumed(in)),
                long(length));
    return length;
}

/* advanceGeneration - the generation of the next buffer; the value table is cleared when it
 * wraps, so that no entry of the new generation is left from an earlier buffer */
void advanceGeneration(SqueezeO* object) {
    if (++object->generation > kMaxGeneration) {
        int32_t entries = std::clamp(object->valueEntries, 0, kValueEntries);
        memset(object->valueTable, 0, size_t(entries) * 4);
        object->generation = 1;
    }
}

/* forgetWritten - the entries a buffer squeezed on its own wrote marked unwritten again,
 * which leaves the table as a fresh one for the next buffer */
void forgetWritten(uint16_t* __restrict table, const uint16_t* slots, int32_t count) {
    for (int32_t k = 0; k < count; k++)
        table[slots[k]] = uint16_t(kUnwritten | 0xe0u);
}

} // namespace

/* SQUEEZE_SCRATCH: the tables buffers are squeezed on, each on its own, every hash-table
 * entry marked unwritten between buffers, and the log of the entries a buffer wrote. */
struct SqueezeScratchT {
    SqueezeO* squeeze = nullptr;
    std::vector<uint16_t> slots; // an entry for each item: at most one a byte
    int32_t largest = 0;         // the longest buffer it takes
};

extern "C" {

/* SqueezeCreate - a new SQUEEZE object with its three tables */
int32_t SqueezeCreate(SqueezeO** out) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (gTemplate == nullptr && !ObjTemplateCreateInternal(&gTemplate, int32_t(sizeof(SqueezeO)),
                                                           SQUEEZE_MAGIC, SQUEEZE_FORMAT, nullptr))
        return 0;
    SqueezeO* object = nullptr;
    MemPoolId pool = MemGetDefaultPoolId();
    if (!ObjTemplateCreateInstanceFromPool(reinterpret_cast<void**>(&object), gTemplate, pool))
        return 0;
    object->hashTable = static_cast<uint16_t*>(MemTryAllocateFromPool(kHashEntries * 2, pool));
    object->positionTable = static_cast<uint32_t*>(MemTryAllocateFromPool(kPositionEntries * 4, pool));
    object->valueTable = static_cast<uint32_t*>(MemTryAllocateFromPool(kValueEntries * 4, pool));
    if (object->hashTable == nullptr || object->positionTable == nullptr || object->valueTable == nullptr) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "SqueezeCreate - no memory for the tables");
        ObjRelease(&object); // frees whichever tables were had
        return 0;
    }
    object->valueEntries = kValueEntries;
    *out = object;
    return 1;
}

/* SqueezeCompressBuffer - compress length bytes; a result >= length means "keep it as it is" */
int32_t SqueezeCompressBuffer(SqueezeO* object, const void* input, int32_t length, void* output) {
    if (!isSqueeze(object)) {
        fault(2, "SqueezeCompressBuffer");
        return 0;
    }
    if (length < 0 || output == nullptr || (length > 0 && input == nullptr)) {
        ModuleTrace(14, 1, TRACE_ALWAYS, "SqueezeCompressBuffer - invalid buffer of %ld bytes", long(length));
        return 0;
    }
    const auto* in = static_cast<const uint8_t*>(input);
    if (object->checkEmpty && allZero(in, length)) {
        ModuleTrace(4, 0, TRACE_LIBVERBOSE, "No need to squeeze empty buffer");
        return 0;
    }
    advanceGeneration(object);
    // A buffer that cannot shrink is given back at once as one to keep as it is, its tables
    // as the previous buffer left them; its generation is used up all the same.
    if (length >= kVerdictMinLength && cannotShrink(in, length)) {
        ModuleTrace(15, 0, TRACE_LIBVERBOSE, "Buffer of %ld bytes kept as it is", long(length));
        return length;
    }
    return compress<Form::kSeries>(object, in, length, static_cast<uint8_t*>(output), nullptr, nullptr);
}

/* SqueezeExpandBuffer - rebuild length bytes, reading at most SqueezeBuffer(length) */
int32_t SqueezeExpandBuffer(SqueezeO* object, void* output, int32_t uncompressedLength, const void* input) {
    return expand("SqueezeExpandBuffer", object, output, uncompressedLength, input,
                  int64_t(uncompressedLength) + SQUEEZE_OVERHEAD, false);
}

/* SqueezeExpandBufferBounded - rebuild length bytes from exactly inputLength bytes */
int32_t SqueezeExpandBufferBounded(SqueezeO* object, void* output, int32_t uncompressedLength,
                                   const void* input, int32_t inputLength) {
    return expand("SqueezeExpandBufferBounded", object, output, uncompressedLength, input, inputLength, true);
}

/* SqueezeScratchCreate - tables to squeeze buffers of up to largest bytes on, each on its own */
int32_t SqueezeScratchCreate(SqueezeScratchT** out, int32_t largest) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (largest < 0 || SqueezeBuffer(largest) == 0)
        return 0;
    auto* made = new (std::nothrow) SqueezeScratchT;
    if (made == nullptr)
        return 0;
    try {
        made->slots.resize(size_t(largest) + 1);
    } catch (const std::bad_alloc&) {
        delete made;
        return 0;
    }
    if (SqueezeCreate(&made->squeeze) != 1) {
        delete made;
        return 0;
    }
    // 0xe0e0: every entry unwritten. Each buffer marks the entries it wrote unwritten again
    // when it ends.
    memset(made->squeeze->hashTable, 0xe0, size_t(kHashEntries) * 2);
    made->largest = largest;
    *out = made;
    return 1;
}

/* SqueezeScratchRelease - the tables freed; null after */
void SqueezeScratchRelease(SqueezeScratchT** scratch) {
    if (scratch == nullptr || *scratch == nullptr)
        return;
    ObjRelease(&(*scratch)->squeeze);
    delete *scratch;
    *scratch = nullptr;
}

/* SqueezeAloneCompress - one buffer squeezed on its own on the scratch's tables, on any
 * thread: the result depends on its bytes only */
int32_t SqueezeAloneCompress(SqueezeScratchT* scratch, const void* input, int32_t length, void* output) {
    if (scratch == nullptr || length < 0 || length > scratch->largest || output == nullptr ||
        (length > 0 && input == nullptr))
        return 0;
    const auto* in = static_cast<const uint8_t*>(input);
    SqueezeO* object = scratch->squeeze;
    advanceGeneration(object);
    if (length >= kVerdictMinLength && cannotShrink(in, length))
        return length;
    int32_t written = 0;
    const int32_t result = compress<Form::kAlone>(object, in, length, static_cast<uint8_t*>(output),
                                                  scratch->slots.data(), &written);
    forgetWritten(object->hashTable, scratch->slots.data(), written);
    return result;
}

/* SqueezeBuffer - the output size to provide for compressing length bytes */
int32_t SqueezeBuffer(int32_t length) {
    if (length < 0 || length > INT32_MAX - SQUEEZE_OVERHEAD)
        return 0;
    return length + SQUEEZE_OVERHEAD;
}

} // extern "C"
