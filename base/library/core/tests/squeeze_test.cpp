// Buffer compression: the exact compressed bytes, round trips of a real corpus, and an expander
// that refuses damaged input without ever writing outside its output.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/trace.h"
#include "core/squeeze.h"
#include "../fuzz/squeeze_sample.h"
#include "coretest.h"
#include "hvtest.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

class Squeeze : public hvtest::CoreTest {
protected:
    Squeeze() { traceLevel_ = TRACE_LIBVERBOSE; }
    void SetUp() override {
        CoreTest::SetUp();
        // The kind's template is made once per process and stays: not a leak of the test.
        ASSERT_EQ(SqueezeCreate(&squeeze_), 1);
        ObjRelease(&squeeze_);
        blocks_ = MemUsedCount();
        ASSERT_EQ(SqueezeCreate(&squeeze_), 1);
    }
    void TearDown() override {
        ObjRelease(&squeeze_);
        CoreTest::TearDown();
    }

    /* compress - the result and the bytes of the output it counts */
    Bytes compress(const Bytes& input, int32_t* result = nullptr, SqueezeO* with = nullptr) {
        Bytes out(size_t(SqueezeBuffer(int32_t(input.size()))));
        int32_t n = SqueezeCompressBuffer(with != nullptr ? with : squeeze_, input.data(),
                                          int32_t(input.size()), out.data());
        if (result != nullptr)
            *result = n;
        out.resize(size_t(std::max(n, 0)));
        return out;
    }

    /* expand - through the bounded form, into an output with exactly length bytes */
    Bytes expand(const Bytes& packed, int32_t length, int32_t* result, SqueezeO* with = nullptr) {
        Bytes out(static_cast<size_t>(length));
        *result = SqueezeExpandBufferBounded(with != nullptr ? with : squeeze_, out.data(), length,
                                             packed.data(), int32_t(packed.size()));
        return out;
    }

    SqueezeO* squeeze_ = nullptr;
};

TEST_F(Squeeze, CreateGivesTheDocumentedObject) {
    uint32_t magic = 0;
    ASSERT_EQ(ObjGetMagic(squeeze_, &magic), 1);
    EXPECT_EQ(magic, 0xc86f0d71u);
    EXPECT_STREQ(ObjGetFormat(ObjGetTemplateFromObject(squeeze_)), "s;s;s;i;i;b;");
    EXPECT_NE(squeeze_->hashTable, nullptr);
    EXPECT_NE(squeeze_->positionTable, nullptr);
    EXPECT_NE(squeeze_->valueTable, nullptr);
    EXPECT_EQ(squeeze_->valueEntries, 16384);
    EXPECT_EQ(squeeze_->generation, 0);
    EXPECT_EQ(squeeze_->checkEmpty, 0);
    EXPECT_EQ(SqueezeBuffer(65536), 65568);
    EXPECT_EQ(SqueezeCreate(nullptr), 0);
}

// Exact compressed bytes from a fresh object, and the way back.
TEST_F(Squeeze, ExactFormsAndBack) {
    struct Case {
        const char* name;
        Bytes input;
        int32_t result;
        Bytes packed; // empty: the result alone is checked (the data did not compress)
    };
    const Case cases[] = {
        // a literal, then item 0 copied 9 bytes over its own output: flag word 0x4000
        {"ten a", bytesOf("aaaaaaaaaa"), 5, {0x00, 0x40, 0x61, 0x00, 0xe0}},
        // the same run at 30 bytes needs the long form: N 0, length 29 stored as 27
        {"thirty a", Bytes(30, 'a'), 6, {0x00, 0x40, 0x61, 0x00, 0x00, 0x1b}},
        // three literals, then "abcabcabc" from item 0: flag word 0x1000
        {"abc run", bytesOf("abcabcabcabc"), 7, {0x00, 0x10, 0x61, 0x62, 0x63, 0x00, 0xe0}},
        // the output limit is reached by the flag word alone
        {"one byte", bytesOf("x"), 2, {}},
        {"two bytes", bytesOf("xy"), 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SqueezeO* fresh = nullptr;
        ASSERT_EQ(SqueezeCreate(&fresh), 1);
        int32_t result = 0;
        Bytes packed = compress(c.input, &result, fresh);
        EXPECT_EQ(result, c.result);
        if (!c.packed.empty()) {
            EXPECT_EQ(packed, c.packed);
            Bytes back = expand(packed, int32_t(c.input.size()), &result, fresh);
            EXPECT_EQ(result, int32_t(c.input.size()));
            EXPECT_EQ(back, c.input);
        } else {
            EXPECT_GE(result, int32_t(c.input.size()));
        }
        ObjRelease(&fresh);
    }
}

TEST_F(Squeeze, CheckEmptySkipsBuffersOfZeros) {
    Bytes zeros(4096, 0);
    int32_t result = -1;
    compress(zeros, &result);
    EXPECT_LT(result, 100); // off: zeros compress like any run
    EXPECT_GT(result, 0);
    squeeze_->checkEmpty = 1;
    Bytes out(size_t(SqueezeBuffer(4096)), 0xee);
    EXPECT_EQ(SqueezeCompressBuffer(squeeze_, zeros.data(), 4096, out.data()), 0);
    EXPECT_EQ(out, Bytes(out.size(), 0xee)); // nothing written
    EXPECT_TRUE(hvtest::TracedContaining("No need to squeeze empty buffer"));
    zeros[4095] = 1; // not all zero: compressed as usual
    compress(zeros, &result);
    EXPECT_GT(result, 0);
}

TEST_F(Squeeze, RandomDataDoesNotCompress) {
    std::mt19937 rng(7);
    for (size_t size : {size_t(3), size_t(100), size_t(32768), size_t(65536)}) {
        Bytes data(size);
        for (auto& b : data)
            b = uint8_t(rng());
        int32_t result = 0;
        compress(data, &result);
        EXPECT_GE(result, int32_t(size)) << size;
        EXPECT_LE(result, SqueezeBuffer(int32_t(size))) << size;
    }
}

// A buffer packed by a well-used object expands with a fresh one, and the generation wraps
// after 255 buffers without harm.
TEST_F(Squeeze, BuffersStandAloneAcrossGenerations) {
    SqueezeO* fresh = nullptr;
    ASSERT_EQ(SqueezeCreate(&fresh), 1);
    for (int i = 1; i <= 300; i++) {
        Bytes text =
            SqueezeSampleText(size_t(2000 + (i * 37) % 3000), uint32_t(i % 5)); // repeats across buffers
        int32_t result = 0;
        Bytes packed = compress(text, &result);
        ASSERT_LT(result, int32_t(text.size())) << i;
        EXPECT_EQ(squeeze_->generation, i <= 255 ? i : i - 255);
        Bytes back = expand(packed, int32_t(text.size()), &result, fresh);
        ASSERT_EQ(result, int32_t(text.size())) << i;
        ASSERT_EQ(back, text) << i;
    }
    ObjRelease(&fresh);
}

// Item numbers are kept modulo 8,192: a match may name the item exactly 8,192 back, whose
// ring slot the new item takes. The source must be the old item's start (real data meets
// this case: the corpus round trip fails without it).
TEST_F(Squeeze, AMatchMayNameTheItemThatSharesItsSlot) {
    Bytes packed;
    Bytes expected;
    for (int word = 0; word < 512; word++) { // 8,192 literals
        packed.push_back(0);
        packed.push_back(0);
        for (int i = 0; i < 16; i++) {
            uint8_t b = uint8_t((word * 16 + i) * 7 + 1);
            packed.push_back(b);
            expected.push_back(b);
        }
    }
    packed.insert(packed.end(), {0x00, 0x80, 0x00, 0x20}); // a match: item 0, length 3
    expected.insert(expected.end(), expected.begin(), expected.begin() + 3);
    int32_t result = 0;
    Bytes back = expand(packed, int32_t(expected.size()), &result);
    EXPECT_EQ(result, int32_t(expected.size()));
    EXPECT_EQ(back, expected);
}

// Damaged and truncated input is refused as a whole: never a partial result given as success.
TEST_F(Squeeze, DamagedInputIsRefused) {
    struct Case {
        const char* name;
        Bytes packed;
        int32_t length;
        int32_t bounded;   // result of the bounded form
        int32_t unbounded; // result of the plain form (it cannot see the end of the input)
    };
    const int32_t F = SQUEEZE_EXPAND_FAILED;
    const Case cases[] = {
        {"intact", {0x00, 0x40, 0x61, 0x00, 0xe0}, 10, 10, 10},
        {"no flag word", {}, 1, F, F},
        {"half a flag word", {0x00}, 1, F, F},
        {"match cut short", {0x00, 0x40, 0x61, 0x00}, 10, F, -2},
        {"long match cut short", {0x00, 0x40, 0x61, 0x00, 0x00}, 30, F, -2},
        {"match past the end", {0x00, 0x40, 0x61, 0x00, 0xe0}, 9, F, F},
        {"more wanted than given", {0x00, 0x40, 0x61, 0x00, 0xe0}, 11, F, -2},
        {"item not yet defined", {0x00, 0x40, 0x61, 0x01, 0xe0}, 10, F, F},
        {"first item a match", {0x00, 0x80, 0x00, 0x20}, 3, F, F},
        {"far item number", {0x00, 0x40, 0x61, 0xff, 0xff}, 10, F, F},
        {"stray flag bit", {0x00, 0x60, 0x61, 0x00, 0xe0}, 10, F, F},
        {"bytes left over", {0x00, 0x40, 0x61, 0x00, 0xe0, 0x61}, 10, F, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t result = 0;
        Bytes back = expand(c.packed, c.length, &result);
        EXPECT_EQ(result, c.bounded);
        if (c.unbounded != -2) { // -2: the plain form would read past this short input
            Bytes input = c.packed;
            input.resize(size_t(SqueezeBuffer(c.length)), 0x61);
            Bytes out(size_t(c.length));
            EXPECT_EQ(SqueezeExpandBuffer(squeeze_, out.data(), c.length, input.data()), c.unbounded);
        }
    }
    EXPECT_TRUE(hvtest::TracedContaining("Damaged compressed buffer"));
    int32_t result = 0;
    expand({}, 0, &result);
    EXPECT_EQ(result, 0); // nothing to rebuild
}

/* expandGuarded - expand into an output fenced by guard bytes; false when a guard changed */
bool expandGuarded(SqueezeO* squeeze, const Bytes& packed, int32_t length, int32_t* result) {
    constexpr size_t kGuard = 64;
    Bytes area(kGuard + size_t(length) + kGuard, 0xa5);
    *result = SqueezeExpandBufferBounded(squeeze, area.data() + kGuard, length, packed.data(),
                                         int32_t(packed.size()));
    for (size_t i = 0; i < kGuard; i++)
        if (area[i] != 0xa5 || area[area.size() - 1 - i] != 0xa5)
            return false;
    return true;
}

// In a long buffer, whose items are taken a flag word at a time, one match among literals
// names an item: before the ring is full only an item already rebuilt may be named (one of
// its own word or of an earlier one); once it is full, every number names the last item in
// its slot, 8,192 back when the slot is not yet taken again.
TEST_F(Squeeze, AMatchAmongLiteralsNamesOnlyRebuiltItems) {
    struct Case {
        uint32_t at;     // the match's item
        uint32_t source; // the item number it names
        bool accepted;
    };
    const Case cases[] = {
        {100, 99, true},    {100, 96, true},    {100, 0, true},    {100, 100, false},
        {100, 101, false},  {100, 8191, false}, {4095, 4094, true}, {4095, 4095, false},
        {8200, 8199 % 8192, true}, {8200, 8, true}, {8200, 10, true}, {8200, 8191, true},
    };
    constexpr uint32_t kItems = 13000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "match " << c.at << " names " << c.source);
        Bytes packed, expected;
        size_t flagAt = 0;
        for (uint32_t item = 0; item < kItems; item++) {
            if (item % 16 == 0) {
                flagAt = packed.size();
                packed.insert(packed.end(), {0, 0});
            }
            if (item == c.at) {
                // A short match of 3: the last item before it with the named slot.
                uint32_t named = c.source;
                while (named + SQUEEZE_ITEM_RING < item)
                    named += SQUEEZE_ITEM_RING;
                const uint32_t bit = 0x8000u >> (item % 16);
                packed[flagAt + 1] = uint8_t(packed[flagAt + 1] | bit >> 8);
                packed[flagAt] = uint8_t(packed[flagAt] | (bit & 0xff));
                packed.push_back(uint8_t(c.source));
                packed.push_back(uint8_t(c.source >> 8 | 1 << 5));
                for (int k = 0; k < 3; k++) // literals until the match: item n starts at byte n
                    expected.push_back(named < item ? expected[named + size_t(k)] : 0);
                continue;
            }
            const uint8_t b = uint8_t(item * 13 + item / 251);
            packed.push_back(b);
            expected.push_back(b);
        }
        int32_t result = 0;
        ASSERT_TRUE(expandGuarded(squeeze_, packed, int32_t(expected.size()), &result));
        if (c.accepted) {
            ASSERT_EQ(result, int32_t(expected.size()));
            EXPECT_EQ(expand(packed, int32_t(expected.size()), &result), expected);
        } else {
            EXPECT_EQ(result, SQUEEZE_EXPAND_FAILED);
        }
    }
    EXPECT_TRUE(hvtest::TracedContaining("Match refers to an item not yet defined"));
}

// Random bytes, and real compressed blocks with bytes flipped or cut off: the expander gives
// the length or refuses, and the guards around its output stay as they were.
TEST_F(Squeeze, RandomAndDamagedInputNeverEscapesTheOutput) {
    std::mt19937 rng(2026);
    int refused = 0;
    for (int i = 0; i < 3000; i++) {
        Bytes junk(rng() % 300);
        for (auto& b : junk)
            b = uint8_t(rng());
        int32_t result = 0;
        ASSERT_TRUE(expandGuarded(squeeze_, junk, int32_t(rng() % 2000), &result)) << i;
        refused += result == SQUEEZE_EXPAND_FAILED;
    }
    EXPECT_GT(refused, 2500);
    Bytes text = SqueezeSampleText(20000, 3);
    int32_t result = 0;
    Bytes packed = compress(text, &result);
    ASSERT_LT(result, int32_t(text.size()));
    for (int i = 0; i < 3000; i++) {
        Bytes damaged = packed;
        if (i % 3 == 0) {
            damaged.resize(rng() % damaged.size());
        } else {
            for (uint32_t k = 0; k < 1 + rng() % 4; k++)
                damaged[rng() % damaged.size()] ^= uint8_t(1 + rng() % 255);
        }
        ASSERT_TRUE(expandGuarded(squeeze_, damaged, int32_t(text.size()), &result)) << i;
        EXPECT_TRUE(result == SQUEEZE_EXPAND_FAILED || result == int32_t(text.size())) << i;
        if (i % 3 == 0) {
            EXPECT_EQ(result, SQUEEZE_EXPAND_FAILED) << "a truncated buffer was accepted";
        }
    }
}

// The last few KB of a buffer take checked items, and its very last bytes the careful
// path: wherever the hand-over falls (every length over a range, data of long and short
// matches and short periods), a buffer comes back whole, and one told a length a little
// short or long of its own is refused, nothing written outside the output.
TEST_F(Squeeze, TheEndOfABufferIsMetExactly) {
    Bytes periods;
    for (uint32_t period = 1; periods.size() < 12000; period = period % 23 + 1)
        for (int i = 0; i < 40; i++)
            periods.push_back(uint8_t('a' + i % period));
    const Bytes kinds[] = {SqueezeSampleText(12000, 7), periods};
    for (const Bytes& kind : kinds) {
        for (size_t n = 4000; n <= 4700; n += 1 + n % 5) {
            SCOPED_TRACE(n);
            const Bytes data(kind.begin(), kind.begin() + ptrdiff_t(n));
            int32_t result = 0;
            const Bytes packed = compress(data, &result);
            ASSERT_LT(result, int32_t(n));
            ASSERT_TRUE(expandGuarded(squeeze_, packed, int32_t(n), &result));
            ASSERT_EQ(result, int32_t(n));
            EXPECT_EQ(expand(packed, int32_t(n), &result), data);
            for (int32_t off : {-300, -33, -32, -16, -2, -1, 1, 2, 40}) {
                ASSERT_TRUE(expandGuarded(squeeze_, packed, int32_t(n) + off, &result)) << off;
                EXPECT_EQ(result, SQUEEZE_EXPAND_FAILED) << off;
            }
        }
    }
}

TEST_F(Squeeze, WrongObjectsAreRefused) {
    uint8_t in[16] = {0}, out[64] = {0};
    EXPECT_EQ(SqueezeCompressBuffer(nullptr, in, 16, out), 0);
    EXPECT_EQ(SqueezeExpandBuffer(nullptr, out, 16, in), SQUEEZE_EXPAND_FAILED);
    EXPECT_EQ(SqueezeExpandBufferBounded(nullptr, out, 16, in, 16), SQUEEZE_EXPAND_FAILED);
    EXPECT_EQ(SqueezeCompressBuffer(squeeze_, in, -1, out), 0);
    EXPECT_EQ(SqueezeExpandBufferBounded(squeeze_, out, -1, in, 16), SQUEEZE_EXPAND_FAILED);
    EXPECT_EQ(SqueezeBuffer(-1), 0);
    EXPECT_EQ(SqueezeBuffer(INT32_MAX), 0);
}

// A tar of /usr/include, compressed and expanded block by block at the data-channel block
// sizes, comes back byte for byte (cmp judges the rebuilt file).
TEST_F(Squeeze, CorpusRoundTripsByteForByte) {
    hvtest::TempHome home;
    std::string tarFile = home.file("include.tar");
    hvtest::RunResult tar = hvtest::RunProgram("/usr/bin/tar", {"-cf", tarFile, "-C", "/usr", "include"});
    ASSERT_TRUE(tar.status == 0 || tar.status == 1)
        << tar.status << tar.out << tar.err; // 1: a file changed while read
    std::string corpus = hvtest::ReadFile(tarFile);
    ASSERT_GT(corpus.size(), size_t(1) << 20);
    for (int32_t block : {32 * 1024, 64 * 1024, 256 * 1024}) {
        SCOPED_TRACE(block);
        std::string rebuilt;
        rebuilt.reserve(corpus.size());
        Bytes packed(size_t(SqueezeBuffer(block)));
        Bytes out(static_cast<size_t>(block));
        int64_t onWire = 0;
        for (size_t at = 0; at < corpus.size(); at += size_t(block)) {
            int32_t n = int32_t(std::min(corpus.size() - at, size_t(block)));
            const char* data = corpus.data() + at;
            int32_t result = SqueezeCompressBuffer(squeeze_, data, n, packed.data());
            ASSERT_GE(result, 0);
            if (result >= n) { // stays as it is, as a data channel sends it
                rebuilt.append(data, size_t(n));
                onWire += n;
                continue;
            }
            onWire += result;
            ASSERT_EQ(SqueezeExpandBufferBounded(squeeze_, out.data(), n, packed.data(), result), n) << at;
            rebuilt.append(reinterpret_cast<const char*>(out.data()), size_t(n));
        }
        EXPECT_LT(onWire, int64_t(corpus.size()) / 2); // headers are text: well below half
        std::string back = home.file("rebuilt.tar");
        hvtest::WriteFile(back, rebuilt);
        hvtest::RunResult cmp = hvtest::RunProgram("/usr/bin/cmp", {tarFile, back});
        EXPECT_EQ(cmp.status, 0) << cmp.out << cmp.err;
    }
}

/* Blocks compressed by an earlier form of the compressor, kept in data/squeeze/blocks.bin as
 * (uncompressed length, compressed length, both 32-bit little-endian, compressed bytes) for
 * each block in turn, all through one object. Whatever the compressor now does, media hold
 * these forms and they expand to the same bytes. */
/* fixtureBlocks - the inputs of the stored blocks: made from fixed seeds, so they are the same
 * bytes on every machine */
std::vector<std::vector<uint8_t>> fixtureBlocks() {
    static const char* words[] = {"int ",       "return ", "static ",   "const ", "struct ", "(",
                                  ") ",         "{\n",     "}\n",       "; ",     "length",  "buffer ",
                                  "= ",         "+ 1",     "if ",       "else ",  "\t",      "/* the ",
                                  "block */\n", "0x",      "uint32_t ", "for ",   "while ",  "# "};
    std::mt19937_64 rng(90210);
    std::vector<std::vector<uint8_t>> blocks;
    auto text = [&](size_t size) {
        std::vector<uint8_t> b;
        while (b.size() < size) {
            const char* w = words[rng() % (sizeof words / sizeof *words)];
            b.insert(b.end(), w, w + strlen(w));
            if (rng() % 5 == 0) // names and numbers that repeat less
                for (int k = int(rng() % 6); k >= 0; k--)
                    b.push_back(uint8_t('a' + rng() % 26));
        }
        b.resize(size);
        return b;
    };
    // Text: long enough that items wrap the 8,192-entry ring.
    blocks.push_back(text(32768));
    // Records of small little-endian numbers, a counter and a stray byte: binary that compresses.
    {
        std::vector<uint8_t> b;
        for (uint32_t i = 0; b.size() < 16384; i++) {
            uint32_t fields[4] = {i, uint32_t(rng() % 300), 0x00010000u,
                                  uint32_t(rng() % 4 == 0 ? rng() : 7)};
            const auto* p = reinterpret_cast<const uint8_t*>(fields);
            b.insert(b.end(), p, p + sizeof fields);
        }
        b.resize(16384);
        blocks.push_back(b);
    }
    // Runs and short periods: copies that overlap what they produce, at every distance below 16.
    {
        std::vector<uint8_t> b;
        while (b.size() < 12288) {
            size_t period = 1 + rng() % 15, count = 3 + rng() % 400;
            std::vector<uint8_t> unit(period);
            for (auto& x : unit)
                x = uint8_t(rng());
            for (size_t k = 0; k < count; k++)
                b.push_back(unit[k % period]);
        }
        b.resize(12288);
        blocks.push_back(b);
    }
    // Random bytes, then text: a block that compresses only in its second half.
    {
        std::vector<uint8_t> b(8192);
        for (auto& x : b)
            x = uint8_t(rng());
        std::vector<uint8_t> t = text(8192);
        b.insert(b.end(), t.begin(), t.end());
        blocks.push_back(b);
    }
    // A random pattern repeated with scattered changes: matches far back in the ring.
    {
        std::vector<uint8_t> pattern(3000), b(49152);
        for (auto& x : pattern)
            x = uint8_t(rng());
        for (size_t i = 0; i < b.size(); i++)
            b[i] = rng() % 97 == 0 ? uint8_t(rng()) : pattern[i % pattern.size()];
        blocks.push_back(b);
    }
    // Text again, through the same object: what the earlier blocks left in its tables shapes it.
    blocks.push_back(text(20000));
    return blocks;
}

TEST_F(Squeeze, BlocksOfAnEarlierCompressorStillExpand) {
    const std::string stored =
        hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/base/library/core/tests/data/squeeze/blocks.bin");
    const auto blocks = fixtureBlocks();
    SqueezeO* fresh = nullptr;
    ASSERT_EQ(SqueezeCreate(&fresh), 1);
    size_t at = 0;
    for (size_t i = 0; i < blocks.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_LE(at + 8, stored.size());
        uint32_t length, packed;
        memcpy(&length, stored.data() + at, 4);
        memcpy(&packed, stored.data() + at + 4, 4);
        at += 8;
        ASSERT_EQ(length, blocks[i].size());
        ASSERT_LE(at + packed, stored.size());
        const Bytes form(stored.begin() + long(at), stored.begin() + long(at + packed));
        at += packed;
        int32_t result = 0;
        EXPECT_EQ(expand(form, int32_t(length), &result, fresh), blocks[i]);
        EXPECT_EQ(result, int32_t(length));
        // The unbounded form too, from a buffer of the size it may read.
        Bytes padded = form;
        padded.resize(size_t(SqueezeBuffer(int32_t(length))));
        Bytes out(length);
        EXPECT_EQ(SqueezeExpandBuffer(squeeze_, out.data(), int32_t(length), padded.data()), int32_t(length));
        EXPECT_EQ(out, blocks[i]);
        // And what the compressor makes of the block now also expands to it.
        int32_t now = 0;
        Bytes again = compress(blocks[i], &now);
        ASSERT_LT(now, int32_t(length));
        EXPECT_EQ(expand(again, int32_t(length), &result, fresh), blocks[i]);
    }
    EXPECT_EQ(at, stored.size());
    ObjRelease(&fresh);
}

} // namespace
