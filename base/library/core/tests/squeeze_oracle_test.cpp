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
    Compressor(SqueezeO* object, const uint8_t* input, int32_t length, uint8_t* output)
        : sq_(object), in_(input), ip_(input), end_(input + length), out_(output), op_(output + 2),
          limit_(output + length), flagAt_(output), generation_(uint32_t(object->generation) << 24) {}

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

    void item() {
        beginItem();
        uint32_t key = uint32_t(ip_[0]) | uint32_t(ip_[1]) << 8 | uint32_t(ip_[2]) << 16 | generation_;
        uint32_t h = hashOf(key);
        uint16_t* probed = &entry(h);
        if (!holds(*probed, key)) {
            *op_++ = *ip_;
            flags_ <<= 1;
            entry(h) = uint16_t(record(key));
            ip_ += 1;
            return;
        }
        int32_t best = 0;
        uint32_t match = 0;
        search(key, probed, best, match);
        emitMatch(match, best);
        *probed = uint16_t(record(key));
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
            if (!holds(*probed, key))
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

/* Buffers squeezed detached, out of order on several compressors, then joined to a series
 * object in order, give the plain series' results byte for byte and leave its hash table and
 * generation as the plain series does, across generation wraps and kept buffers; a join of a
 * compressor that squeezed another buffer is a plain compression. */
TEST_F(SqueezeOracle, DetachedBuffersJoinedInOrderAreTheSeriesByteForByte) {
    Inputs inputs(99);
    std::vector<Bytes> buffers;
    for (int i = 0; i < 400; i++)
        buffers.push_back(inputs.next(i % 3 == 0 ? 32768 : i % 3 == 1 ? 65536 : 1 + inputs.random_() % 9000));
    constexpr int kDetached = 5;
    SqueezeDetachedT* detached[kDetached] = {};
    for (auto& d : detached)
        ASSERT_EQ(SqueezeDetachedCreate(&d, 65536), 1);
    for (size_t first = 0; first < buffers.size(); first += kDetached) {
        const size_t count = std::min<size_t>(kDetached, buffers.size() - first);
        std::vector<Bytes> outputs(count);
        for (size_t k = count; k-- > 0;) { // the last of the group first
            const Bytes& b = buffers[first + k];
            outputs[k].assign(size_t(SqueezeBuffer(int32_t(b.size()))), 0xee);
            SqueezeDetachedCompress(detached[k], b.data(), int32_t(b.size()), outputs[k].data());
        }
        for (size_t k = 0; k < count; k++) {
            const Bytes& b = buffers[first + k];
            const auto n = int32_t(b.size());
            Bytes plain(size_t(SqueezeBuffer(n)), 0xee);
            const int32_t a = SqueezeCompressBuffer(oracle_, b.data(), n, plain.data());
            const int32_t j = SqueezeDetachedJoin(squeeze_, detached[k], b.data(), n, outputs[k].data());
            ASSERT_EQ(j, a) << "buffer " << first + k;
            if (a < n) {
                ASSERT_EQ(0, memcmp(plain.data(), outputs[k].data(), size_t(a))) << "buffer " << first + k;
            }
            ASSERT_EQ(squeeze_->generation, oracle_->generation);
            ASSERT_EQ(0, memcmp(squeeze_->hashTable, oracle_->hashTable, 65536 * 2))
                << "buffer " << first + k;
        }
    }
    // Joined with a compressor that squeezed something else: a plain compression of the series.
    const Bytes& b = buffers[1];
    Bytes plain(size_t(SqueezeBuffer(int32_t(b.size())))), joined(plain.size());
    SqueezeDetachedCompress(detached[0], buffers[2].data(), int32_t(buffers[2].size()), joined.data());
    const int32_t a = SqueezeCompressBuffer(oracle_, b.data(), int32_t(b.size()), plain.data());
    ASSERT_EQ(SqueezeDetachedJoin(squeeze_, detached[0], b.data(), int32_t(b.size()), joined.data()), a);
    EXPECT_EQ(0, memcmp(plain.data(), joined.data(), size_t(std::min<int32_t>(a, int32_t(b.size())))));
    for (auto& d : detached) {
        SqueezeDetachedRelease(&d);
        EXPECT_EQ(d, nullptr);
    }
}

/* Bare compressors squeezed on two scratches that each serve many of them, in turn and out of
 * order, join to the series byte for byte too and leave its hash table as the plain series
 * does: what a buffer leaves on a scratch never reaches the next buffer squeezed on it. */
TEST_F(SqueezeOracle, BuffersSqueezedOnSharedScratchesJoinAsTheSeries) {
    Inputs inputs(123);
    SqueezeScratchT* scratch[2] = {};
    for (auto& s : scratch)
        ASSERT_EQ(SqueezeScratchCreate(&s), 1);
    constexpr int kDetached = 7;
    SqueezeDetachedT* detached[kDetached] = {};
    for (auto& d : detached)
        ASSERT_EQ(SqueezeDetachedCreateBare(&d, 65536), 1);
    Bytes none(64);
    EXPECT_EQ(SqueezeDetachedCompress(detached[0], none.data(), 64, none.data()), 0)
        << "no tables of its own";
    for (int group = 0; group < 60; group++) {
        std::vector<Bytes> buffers, outputs(kDetached);
        for (int k = 0; k < kDetached; k++)
            buffers.push_back(inputs.next(k % 2 == 0 ? 32768 : 1 + inputs.random_() % 65536));
        for (int k = kDetached; k-- > 0;) {
            outputs[k].assign(size_t(SqueezeBuffer(int32_t(buffers[k].size()))), 0xee);
            SqueezeDetachedCompressOn(scratch[(k + group) % 2], detached[k], buffers[k].data(),
                                      int32_t(buffers[k].size()), outputs[k].data());
        }
        for (int k = 0; k < kDetached; k++) {
            const auto n = int32_t(buffers[k].size());
            Bytes plain(size_t(SqueezeBuffer(n)), 0xee);
            const int32_t a = SqueezeCompressBuffer(oracle_, buffers[k].data(), n, plain.data());
            const int32_t j =
                SqueezeDetachedJoin(squeeze_, detached[k], buffers[k].data(), n, outputs[k].data());
            ASSERT_EQ(j, a) << "group " << group << " buffer " << k;
            if (a < n) {
                ASSERT_EQ(0, memcmp(plain.data(), outputs[k].data(), size_t(a))) << "group " << group;
            }
            ASSERT_EQ(0, memcmp(squeeze_->hashTable, oracle_->hashTable, 65536 * 2)) << "group " << group;
        }
    }
    for (auto& d : detached)
        SqueezeDetachedRelease(&d);
    for (auto& s : scratch) {
        SqueezeScratchRelease(&s);
        EXPECT_EQ(s, nullptr);
    }
}

} // namespace
