// The compressor's output, byte for byte, against a reference encoder kept here as it was
// written first: a plain item-by-item form of the same algorithm, slow and easy to check.
// Both run side by side over one long series of buffers through one object each (so the
// hash table that one buffer leaves to the next is compared too), across generation wraps,
// on text, binaries, random bytes, runs, few-symbol data and lengths around every bound. A
// buffer the compressor keeps as it is without its full pass is one the reference does not
// compress either.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/squeeze.h"
#include "coretest.h"
#include "hvtest.h"

namespace reference {

constexpr uint32_t kItemMask = SQUEEZE_ITEM_RING - 1;
constexpr int32_t kMaxExtra = 254;
constexpr int32_t kShortMatchMax = 9;
constexpr uint32_t kFlagsFull = 0x80000000u;

void put16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

uint32_t hashOf(uint32_t key) {
    return ((key >> 7) ^ key) & 0xffffu;
}

int32_t equalExtra(const uint8_t* a, const uint8_t* b, int32_t limit) {
    int32_t k = 0;
    while (k < limit && a[3 + k] == b[3 + k])
        k++;
    return k;
}

/* Compressor - one buffer: the output cursor, the pending flag word and the item ring */
class Compressor {
public:
    /* written: null for a buffer of a series; else the buffer is squeezed on its own, and an
     * entry it has not written (false in written) answers no probe */
    Compressor(SqueezeO* object, const uint8_t* input, int32_t length, uint8_t* output,
               std::vector<bool>* written = nullptr)
        : written_(written), sq_(object), in_(input), ip_(input), end_(input + length), out_(output),
          op_(output + 2), limit_(output + length), flagAt_(output),
          generation_(uint32_t(object->generation) << 24) {}

    int32_t run() {
        while (end_ - ip_ >= 3 && op_ < limit_)
            item();
        while (ip_ < end_ && op_ < limit_) { // the last one or two bytes, never looked up
            beginItem();
            *op_++ = *ip_++;
            flags_ <<= 1;
        }
        while ((flags_ & kFlagsFull) == 0)
            flags_ <<= 1;
        put16(flagAt_, flags_);
        return int32_t(op_ - out_);
    }

private:
    /* beginItem - after 16 items the flag word is complete: store it, reserve the next */
    void beginItem() {
        if (flags_ & kFlagsFull) {
            put16(flagAt_, flags_);
            flagAt_ = op_;
            op_ += 2;
            flags_ = 0xffffu;
        }
    }

    /* record - the next item starts at the current position with this key */
    uint32_t record(uint32_t key) {
        item_ = (item_ + 1) & kItemMask;
        sq_->positionTable[item_] = uint32_t(ip_ - in_);
        sq_->valueTable[item_] = key;
        return item_;
    }

    uint16_t& entry(uint32_t hash) { return sq_->hashTable[hash]; }
    bool holds(uint32_t item, uint32_t key) const { return sq_->valueTable[item & kItemMask] == key; }
    /* answers - whether the entry leads to an item of this key */
    bool answers(const uint16_t* slot, uint32_t key) const {
        if (written_ != nullptr && !(*written_)[size_t(slot - sq_->hashTable)])
            return false;
        return holds(*slot, key);
    }
    /* store - the entry now names item */
    void store(uint16_t* slot, uint32_t item) {
        *slot = uint16_t(item);
        if (written_ != nullptr)
            (*written_)[size_t(slot - sq_->hashTable)] = true;
    }

    void item() {
        beginItem();
        uint32_t key = uint32_t(ip_[0]) | uint32_t(ip_[1]) << 8 | uint32_t(ip_[2]) << 16 | generation_;
        uint32_t h = hashOf(key);
        uint16_t* probed = &entry(h);
        if (!answers(probed, key)) {
            *op_++ = *ip_;
            flags_ <<= 1;
            store(&entry(h), record(key));
            ip_ += 1;
            return;
        }
        int32_t best = 0;
        uint32_t match = 0;
        search(key, probed, best, match);
        emitMatch(match, best);
        store(probed, record(key));
        ip_ += best;
    }

    /* search - the longest match among the first candidate and, for short ones, a second */
    void search(uint32_t key, uint16_t*& probed, int32_t& best, uint32_t& match) {
        int32_t limit = std::min(int32_t(end_ - ip_) - 3, kMaxExtra);
        for (;;) {
            uint32_t candidate = *probed & kItemMask;
            int32_t length = 3 + equalExtra(in_ + sq_->positionTable[candidate], ip_, limit);
            if (ip_ + length == end_) { // nothing longer is possible
                best = length;
                match = candidate;
                return;
            }
            if (length <= best)
                return;
            best = length;
            match = candidate;
            if (best > 5)
                return;
            probed = &entry(((key >> best) ^ ip_[best]) & 0xffffu);
            if (!answers(probed, key))
                return;
        }
    }

    void emitMatch(uint32_t match, int32_t length) {
        op_[0] = uint8_t(match);
        if (length <= kShortMatchMax) {
            op_[1] = uint8_t((match >> 8) | uint32_t(length - 2) << 5);
            op_ += 2;
        } else {
            op_[1] = uint8_t(match >> 8);
            op_[2] = uint8_t(length - 2);
            op_ += 3;
        }
        flags_ = flags_ << 1 | 1;
    }

    std::vector<bool>* written_;
    SqueezeO* sq_;
    const uint8_t* in_;
    const uint8_t* ip_;
    const uint8_t* end_;
    uint8_t* out_;
    uint8_t* op_;
    uint8_t* limit_; // output + input length: reaching it means the data did not compress
    uint8_t* flagAt_;
    uint32_t generation_;
    uint32_t flags_ = 0xffffu;
    uint32_t item_ = kItemMask; // "-1": the first item is 0
};

/* compressBuffer - the whole call: empty check, generation, wrap, one buffer */
int32_t compressBuffer(SqueezeO* object, const uint8_t* in, int32_t length, uint8_t* out) {
    if (object->checkEmpty && std::all_of(in, in + length, [](uint8_t b) { return b == 0; }))
        return 0;
    if (++object->generation > 255) {
        memset(object->valueTable, 0, size_t(object->valueEntries) * 4);
        object->generation = 1;
    }
    return Compressor(object, in, length, out).run();
}

/* compressAlone - one buffer squeezed on its own: on a fresh object, no entry written */
int32_t compressAlone(const uint8_t* in, int32_t length, uint8_t* out) {
    SqueezeO* object = nullptr;
    if (SqueezeCreate(&object) != 1)
        return -1;
    object->generation = 1;
    std::vector<bool> written(65536, false);
    const int32_t n = Compressor(object, in, length, out, &written).run();
    ObjRelease(&object);
    return n;
}

} // namespace reference

namespace {

using Bytes = std::vector<uint8_t>;

/* The inputs: each a kind of data that takes a different path through the compressor. */
class Inputs {
public:
    explicit Inputs(uint64_t seed) : random_(seed) {
        for (const char* path : {"/usr/include/stdio.h", "/usr/include/unistd.h", "/usr/include/signal.h",
                                 "/usr/include/elf.h", "/usr/bin/ls", "/usr/bin/tar"}) {
            std::string text = hvtest::ReadFile(path);
            files_.emplace_back(text.begin(), text.end());
        }
    }

    Bytes next(size_t length) {
        Bytes b(length);
        switch (kind_++ % 7) {
        case 0: // text and binaries, from a varying point
        case 1: {
            const Bytes& f = files_[random_() % files_.size()];
            if (f.empty())
                break;
            size_t at = random_() % f.size();
            for (size_t i = 0; i < length; i++)
                b[i] = f[(at + i) % f.size()];
            break;
        }
        case 2: // random bytes: nothing to find
            for (auto& x : b)
                x = uint8_t(random_());
            break;
        case 3: { // few symbols: many short matches and second probes
            uint32_t symbols = 2 + uint32_t(random_() % 6);
            for (auto& x : b)
                x = uint8_t('a' + random_() % symbols);
            break;
        }
        case 4: { // runs of one byte, of every length about the short/long bound
            size_t i = 0;
            while (i < length) {
                size_t run = 1 + random_() % 300;
                uint8_t v = uint8_t(random_() % 3);
                for (size_t k = 0; k < run && i < length; k++)
                    b[i++] = v;
            }
            break;
        }
        case 5: { // a pattern repeated with scattered changes: matches far back in the ring
            Bytes pattern(1 + random_() % 9000);
            for (auto& x : pattern)
                x = uint8_t(random_());
            for (size_t i = 0; i < length; i++)
                b[i] = random_() % 97 == 0 ? uint8_t(random_()) : pattern[i % pattern.size()];
            break;
        }
        default: // zeros, then random: compressible start, data that stops it
            for (size_t i = length / 2; i < length; i++)
                b[i] = uint8_t(random_());
            break;
        }
        return b;
    }

    std::mt19937_64 random_;

private:
    std::vector<Bytes> files_;
    uint32_t kind_ = 0;
};

class SqueezeOracle : public hvtest::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // The kind's template is made once per process and stays: not a leak of the test.
        ASSERT_EQ(SqueezeCreate(&squeeze_), 1);
        ObjRelease(&squeeze_);
        blocks_ = MemUsedCount();
        ASSERT_EQ(SqueezeCreate(&squeeze_), 1);
        ASSERT_EQ(SqueezeCreate(&oracle_), 1);
    }
    void TearDown() override {
        ObjRelease(&squeeze_);
        ObjRelease(&oracle_);
        CoreTest::TearDown();
    }

    /* same - one buffer through both; the result, the output it counts and the tables agree,
     * except for a buffer the compressor keeps as it is without a full pass: the reference
     * must not have compressed it either, and it goes on from the compressor's tables, which
     * that buffer left as they were */
    void same(const Bytes& input, size_t index) {
        const auto n = int32_t(input.size());
        Bytes mine(size_t(SqueezeBuffer(n)), 0xee), theirs(size_t(SqueezeBuffer(n)), 0xee);
        const std::vector<uint16_t> hashes(squeeze_->hashTable, squeeze_->hashTable + 65536);
        const std::vector<uint32_t> positions(squeeze_->positionTable, squeeze_->positionTable + 8192);
        int32_t a = SqueezeCompressBuffer(squeeze_, input.data(), n, mine.data());
        int32_t b = reference::compressBuffer(oracle_, input.data(), n, theirs.data());
        const bool kept = n >= 3 && a == n && memcmp(hashes.data(), squeeze_->hashTable, 65536 * 2) == 0 &&
                          memcmp(positions.data(), squeeze_->positionTable, 8192 * 4) == 0;
        if (kept) {
            ASSERT_GE(b, n) << "buffer " << index << " of " << n << " bytes compresses, yet was kept";
            ASSERT_EQ(oracle_->generation, squeeze_->generation);
            memcpy(oracle_->hashTable, squeeze_->hashTable, 65536 * 2);
            memcpy(oracle_->valueTable, squeeze_->valueTable, 16384 * 4);
            memcpy(oracle_->positionTable, squeeze_->positionTable, 16384 * 4);
            kept_++;
            return;
        }
        ASSERT_EQ(b, a) << "buffer " << index << " of " << n << " bytes";
        ASSERT_EQ(0, memcmp(theirs.data(), mine.data(), size_t(std::max(a, 0))))
            << "buffer " << index << " of " << n << " bytes";
        ASSERT_EQ(oracle_->generation, squeeze_->generation);
        // What the next buffer will find in the tables.
        ASSERT_EQ(0, memcmp(oracle_->hashTable, squeeze_->hashTable, 65536 * 2)) << "buffer " << index;
        ASSERT_EQ(0, memcmp(oracle_->valueTable, squeeze_->valueTable, 16384 * 4)) << "buffer " << index;
        ASSERT_EQ(0, memcmp(oracle_->positionTable, squeeze_->positionTable, 8192 * 4)) << "buffer " << index;
    }

    SqueezeO* squeeze_ = nullptr;
    SqueezeO* oracle_ = nullptr;
    int kept_ = 0; // buffers kept as they are without a full pass
};

TEST_F(SqueezeOracle, LongSeriesOfVariedBuffersMatchesTheReferenceByteForByte) {
    Inputs inputs(20240607);
    // Lengths about every bound: none, the one- and two-byte tails, the four-byte load at the
    // end, one flag word of items and its neighbours, the longest match, block sizes.
    const size_t edges[] = {0,  1,  2,  3,   4,   5,   15,  16,  17,  18,   19,   31,    32,    33,
                            34, 63, 64, 256, 257, 258, 259, 260, 511, 4096, 8191, 32768, 65536, 65537};
    size_t index = 0;
    for (size_t length : edges)
        for (int k = 0; k < 7; k++)
            ASSERT_NO_FATAL_FAILURE(same(inputs.next(length), index++));
    // Over 255 buffers more: the generation wraps and the value table is cleared at least once.
    for (int i = 0; i < 300; i++) {
        size_t length = i % 5 == 0 ? 65536 : 1 + inputs.random_() % 20000;
        ASSERT_NO_FATAL_FAILURE(same(inputs.next(length), index++));
    }
    EXPECT_GT(kept_, 0) << "no random buffer was kept without a full pass";
}

/* Blocks of mostly random bytes with a little that repeats, about the point where the full
 * pass starts to compress: each one the full pass compresses must come out the same. */
TEST_F(SqueezeOracle, BlocksThatBarelyCompressAreNotGivenUp) {
    std::mt19937_64 random(4242);
    const auto noise = [&random](Bytes* b, size_t from, size_t to) {
        for (size_t i = from; i < to; i++)
            (*b)[i] = uint8_t(random());
    };
    std::vector<std::pair<const char*, Bytes>> cases;
    for (size_t percent : {8, 12, 16, 25}) { // random, then zeros at the end
        Bytes b(65536, 0);
        noise(&b, 0, 65536 * (100 - percent) / 100);
        cases.emplace_back("zeros at the end", b);
    }
    for (size_t gap : {300, 600, 1200}) { // 100-byte runs of zeros among random bytes
        Bytes b(65536, 0);
        for (size_t at = 0; at < b.size(); at += gap + 100)
            noise(&b, at, std::min(b.size(), at + gap));
        cases.emplace_back("scattered runs", b);
    }
    for (size_t chunk : {2048, 7000, 20000}) { // one random chunk, repeated
        Bytes b(65536);
        noise(&b, 0, chunk);
        for (size_t i = chunk; i < b.size(); i++)
            b[i] = b[i % chunk];
        cases.emplace_back("repeated chunk", b);
    }
    for (uint32_t symbols : {12, 16, 24, 32, 64}) { // few symbols: short matches only
        Bytes b(65536);
        for (auto& x : b)
            x = uint8_t('0' + random() % symbols);
        cases.emplace_back("few symbols", b);
    }
    { // random, but each byte twice
        Bytes b(65536);
        for (size_t i = 0; i < b.size(); i += 2)
            b[i] = b[i + 1] = uint8_t(random());
        cases.emplace_back("doubled bytes", b);
    }
    size_t index = 0;
    for (const auto& [what, b] : cases) {
        SCOPED_TRACE(what);
        ASSERT_NO_FATAL_FAILURE(same(b, index++));
    }
}

TEST_F(SqueezeOracle, CheckEmptyAndAFreshObjectAgreeToo) {
    squeeze_->checkEmpty = 1;
    oracle_->checkEmpty = 1;
    Inputs inputs(7);
    ASSERT_NO_FATAL_FAILURE(same(Bytes(4096, 0), 0));
    ASSERT_NO_FATAL_FAILURE(same(inputs.next(4096), 1));
    ASSERT_NO_FATAL_FAILURE(same(Bytes(10, 'a'), 2));
}

/* Buffers squeezed each on its own, on two scratches in turn, so that each finds tables that
 * other buffers used, give what the reference gives the buffer on tables of its own, byte for
 * byte, and expand to their input: lengths about every bound, varied data, over 255 buffers
 * a scratch so that its generation wraps. A buffer kept as it is without a full pass is one
 * the reference does not compress either. */
TEST_F(SqueezeOracle, BuffersSqueezedAloneAreTheReferenceWhateverCameBefore) {
    Inputs inputs(99);
    std::vector<size_t> lengths = {0,  1,  2,  3,   4,   5,   15,  16,  17,  18,   19,   31,    32,   33,
                                   34, 63, 64, 256, 257, 258, 259, 260, 511, 4096, 8191, 32768, 65536};
    for (int i = 0; i < 600; i++)
        lengths.push_back(i % 3 == 0 ? 32768 : i % 3 == 1 ? 65536 : 1 + inputs.random_() % 9000);
    SqueezeScratchT* scratch[2] = {};
    for (auto& s : scratch)
        ASSERT_EQ(SqueezeScratchCreate(&s, 65536), 1);
    int kept = 0;
    for (size_t i = 0; i < lengths.size(); i++) {
        const Bytes b = inputs.next(lengths[i]);
        const auto n = int32_t(b.size());
        Bytes mine(size_t(SqueezeBuffer(n)), 0xee), theirs(size_t(SqueezeBuffer(n)), 0xee);
        const int32_t a = SqueezeAloneCompress(scratch[i % 2], b.data(), n, mine.data());
        const int32_t r = reference::compressAlone(b.data(), n, theirs.data());
        if (n >= 3 && a == n && r >= n) {
            kept++;
            continue;
        }
        ASSERT_EQ(a, r) << "buffer " << i << " of " << n << " bytes";
        if (a >= n)
            continue;
        ASSERT_EQ(0, memcmp(theirs.data(), mine.data(), size_t(a))) << "buffer " << i << " of " << n;
        Bytes back(b.size() + 1, 0xee);
        ASSERT_EQ(SqueezeExpandBufferBounded(squeeze_, back.data(), n, mine.data(), a), n) << "buffer " << i;
        ASSERT_EQ(0, memcmp(back.data(), b.data(), b.size())) << "buffer " << i;
    }
    EXPECT_GT(kept, 0) << "no random buffer was kept without a full pass";
    for (auto& s : scratch) {
        SqueezeScratchRelease(&s);
        EXPECT_EQ(s, nullptr);
    }
}

/* The alone form takes almost every match the series takes: over a stream of text and
 * binaries it stores at most a hundredth more than the series does. */
TEST_F(SqueezeOracle, BuffersSqueezedAloneShrinkAsTheSeriesDoes) {
    Inputs inputs(5);
    SqueezeScratchT* scratch = nullptr;
    ASSERT_EQ(SqueezeScratchCreate(&scratch, 32768), 1);
    int64_t alone = 0, series = 0;
    Bytes out(size_t(SqueezeBuffer(32768)));
    for (int i = 0; i < 300; i++) {
        Bytes b = inputs.next(32768);
        const int32_t a = SqueezeAloneCompress(scratch, b.data(), 32768, out.data());
        const int32_t s = SqueezeCompressBuffer(squeeze_, b.data(), 32768, out.data());
        alone += std::min(a, 32768);
        series += std::min(s, 32768);
    }
    EXPECT_LE(alone, series + series / 100) << alone << " against " << series;
    EXPECT_LT(series, 300 * 32768 * 9 / 10) << "the stream hardly compresses";
    SqueezeScratchRelease(&scratch);
}

/* Wrong calls give 0 and touch no output: no scratch, a buffer over the scratch's largest, a
 * negative length; a scratch for a negative largest is not made. */
TEST_F(SqueezeOracle, AloneFormRefusesWhatItCannotTake) {
    SqueezeScratchT* scratch = nullptr;
    EXPECT_EQ(SqueezeScratchCreate(&scratch, -1), 0);
    EXPECT_EQ(scratch, nullptr);
    ASSERT_EQ(SqueezeScratchCreate(&scratch, 4096), 1);
    Bytes in(8192, 'a'), out(size_t(SqueezeBuffer(8192)), 0xee);
    EXPECT_EQ(SqueezeAloneCompress(nullptr, in.data(), 64, out.data()), 0);
    EXPECT_EQ(SqueezeAloneCompress(scratch, in.data(), 4097, out.data()), 0);
    EXPECT_EQ(SqueezeAloneCompress(scratch, in.data(), -1, out.data()), 0);
    EXPECT_EQ(out[0], 0xee);
    EXPECT_GT(SqueezeAloneCompress(scratch, in.data(), 4096, out.data()), 0);
    SqueezeScratchRelease(&scratch);
    SqueezeScratchRelease(&scratch); // twice: nothing left to free
}

} // namespace
