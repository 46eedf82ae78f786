// The s-record parser fed data blocks cut at every offset and in chunks of many sizes, a block
// dumped to a file (judged by cmp), refused records and blocks, damaged lengths, and the
// index value helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "hvtest.h"
#include "reports/repfields.h"
#include "reports/repsrecs.h"
#include "reptest.h"

namespace {

using Bytes = std::string;

// Shifting an unsigned copy keeps negative values well defined, so the tests can build damaged
// lengths: le32(-8) gives F8 FF FF FF and le32(4) gives 04 00 00 00.
Bytes le32(int32_t v) {
    Bytes b(4, '\0');
    for (int i = 0; i < 4; i++)
        b[size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xff);
    return b;
}

/* An s-record of total length 4 + body.size(), its body bytes given. */
Bytes srecord(const Bytes& body) {
    // The length word counts itself, so an empty body still gives length 4, the smallest
    // well-formed record. The parser hands over the length word along with the body, which is why
    // tests compare received records with this whole string.
    return le32(int32_t(4 + body.size())) + body;
}

// Neighbouring bytes differ by 31 modulo 256, so a lost, doubled or shifted byte shows up in a
// comparison. patterned(3, 1) gives 7, 38, 69, and the same arguments give the same bytes again.
Bytes patterned(size_t n, int seed) {
    Bytes b(n, '\0');
    for (size_t i = 0; i < n; i++)
        b[i] = char((i * 31 + size_t(seed) * 7) & 0xff);
    return b;
}

// Holds both the orders for one parser run and what the run delivered. The orders are read inside
// the callbacks, so they may be changed between two feeds, as the dump test does.
struct Received {
    std::vector<Bytes> records;
    std::vector<std::string> tables;
    int refuseRecord = -1;   /* refuse the record with this number (0-based, over the whole run) */
    std::string refuseTable; /* skip blocks of this table */
    std::string dumpTo;      /* dump every block to this file */
    int seen = 0;
};

Received* gReceived = nullptr; /* the parser callbacks write here */

// The return value steers the parser: 1 reads the block's records, 3 skips the block, and 5 writes
// it to the file named through dumpName. A dump order wins over refuseTable.
int32_t onBlock(RepSRecordsInfoO* info, void* cookie, char** dumpName) {
    (void)cookie;
    Received* r = gReceived;
    std::string table = info != nullptr && info->table != nullptr ? info->table : "";
    r->tables.push_back(table);
    if (!r->dumpTo.empty()) {
        *dumpName = StrDuplicateIntoPool(r->dumpTo.c_str(), MemGetDefaultPoolId());
        return 5;
    }
    return table == r->refuseTable ? 3 : 1;
}

int32_t onRecord(const void* bytes, int32_t length, void* cookie) {
    (void)cookie;
    Received* r = gReceived;
    // The increment comes after the comparison, so numbers start at 0 and a refused record is
    // counted in seen but not stored. The default of -1 matches no record.
    if (r->seen++ == r->refuseRecord)
        return 0;
    r->records.emplace_back(static_cast<const char*>(bytes), size_t(length));
    return 1;
}

class RepSRecords : public reptest::ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        // This layout goes into each block info that info() builds. Its contents don't matter to
        // the record tests, whose bodies are plain byte patterns.
        fields_ = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
        for (auto [name, type] : {std::pair{"ID", REP_TYPE_INTEGER}, std::pair{"LABEL", REP_TYPE_STRING}}) {
            RepFieldO* f = nullptr;
            ASSERT_EQ(ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId()), 1);
            f->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
            f->type = type;
            f->characters = 8;
            ListPushLastItem(fields_, &f);
        }
    }
    void TearDown() override {
        ObjRelease(&context_);
        ObjRelease(&fields_);
        gReceived = nullptr;
        // The limits belong to the process and not to the context, so a test that lowers them
        // would otherwise change the tests that run after it.
        RepSetSRecordsLimits(16 * 1024 * 1024, 16 * 1024 * 1024);
        ReportsTest::TearDown();
    }

    // Gives the bytes that open a block: the info's own length word, a second word and the encoded
    // table name and fields. The buffer from the library is copied and then freed here.
    Bytes info(const char* table) {
        void* bytes = nullptr;
        int32_t size = 0;
        EXPECT_EQ(RepSRecordsInfoBytes(&bytes, &size, table, fields_), 1);
        Bytes out(static_cast<char*>(bytes), size_t(size));
        MemFree(&bytes);
        return out;
    }

    void start(Received* received) {
        // Dropping the previous context first lets a loop call start() once per pass, each time
        // with a parser that remembers nothing of the last one. The Received must stay alive until
        // the last feed() that uses it.
        ObjRelease(&context_);
        gReceived = received;
        ASSERT_EQ(RepSRecordsReceiveContextCreate(&context_, onBlock, onRecord, nullptr, nullptr), 1);
    }

    /* feeds the stream as data blocks: each piece flagged new when it starts a block */
    void feed(const std::vector<std::pair<Bytes, bool>>& pieces) {
        // The parser's result isn't looked at here; tests judge a feed by the context's state and
        // by what the callbacks stored.
        for (const auto& [bytes, fresh] : pieces)
            RepSRecordsParseBuffer(context_, fresh ? 1 : 0, bytes.data(), int32_t(bytes.size()));
    }

    /* cuts one block into pieces of chunk bytes, the first flagged new */
    static std::vector<std::pair<Bytes, bool>> chunks(const Bytes& block, size_t chunk) {
        // chunk must be above 0, or the loop would not advance. A block of 10 bytes with chunk 4
        // gives pieces of 4, 4 and 2 bytes, the first flagged new.
        std::vector<std::pair<Bytes, bool>> pieces;
        for (size_t at = 0; at < block.size(); at += chunk)
            pieces.emplace_back(block.substr(at, chunk), at == 0);
        return pieces;
    }

    ListO* fields_ = nullptr;
    RepSRecordsReceiveContextO* context_ = nullptr;
};

TEST_F(RepSRecords, RecordsSurviveEveryDataBlockBoundary) {
    // The records come to 4, 5, 37, 304 and 9 bytes. The first is a bare length word, and 304
    // needs the second byte of its length word, so a cut inside that word can't pass by luck.
    const std::vector<Bytes> bodies = {"", patterned(1, 1), patterned(33, 2), patterned(300, 3),
                                       patterned(5, 4)};
    std::vector<Bytes> sent;
    Bytes block = info("media");
    for (const Bytes& body : bodies) {
        sent.push_back(srecord(body));
        block += sent.back();
    }
    // Both pieces are non-empty for each cut, and the cuts fall inside the block info, inside
    // length words, inside bodies and exactly between two records.
    for (size_t cut = 1; cut < block.size(); cut++) {
        Received received;
        start(&received);
        feed({{block.substr(0, cut), true}, {block.substr(cut), false}});
        EXPECT_EQ(received.records, sent) << "cut at " << cut;
        EXPECT_EQ(received.tables, std::vector<std::string>{"media"});
        // After the last byte the parser must be waiting for a new record with nothing left in
        // scratch; leftovers would mean that it misjudged where a record ends.
        EXPECT_EQ(context_->state, eRepSRecNewObject) << "cut at " << cut;
        EXPECT_EQ(context_->scratchCount, 0);
        EXPECT_EQ(context_->records, int32_t(sent.size()));
    }
    // Chunks of at least 4 bytes split no length word over more than two data blocks; the
    // block info may be cut anywhere, also its head.
    for (size_t chunk : {4u, 5u, 7u, 16u, 64u, 1024u}) {
        Received received;
        start(&received);
        Bytes second = info("media2") + srecord(patterned(70, 9));
        auto pieces = chunks(block, chunk);
        // The second block is cut on its own, so its first piece is flagged new and shares no data
        // block with the tail of the first.
        auto more = chunks(second, chunk);
        pieces.insert(pieces.end(), more.begin(), more.end());
        feed(pieces);
        std::vector<Bytes> expected = sent;
        expected.push_back(srecord(patterned(70, 9)));
        EXPECT_EQ(received.records, expected) << "chunk " << chunk;
        EXPECT_EQ(received.tables, (std::vector<std::string>{"media", "media2"}));
    }
}

TEST_F(RepSRecords, DumpedBlockIsIdenticalToItsFile) {
    Bytes block = info("media") + srecord(patterned(40, 1)) + srecord(patterned(900, 2));
    std::string original = home_.file("block.orig");
    hvtest::WriteFile(original, block);
    for (size_t chunk : {3u, 8u, 10u, 100u, 5000u}) {
        Received received;
        const std::string dump = home_.file("dump" + std::to_string(chunk));
        received.dumpTo = dump;
        start(&received);
        feed(chunks(block, chunk));
        EXPECT_EQ(context_->state, eRepSRecDumping);
        // The next block, read normally, closes the dump file; no record was handed out.
        received.dumpTo.clear();
        feed({{info("other"), true}});
        EXPECT_TRUE(received.records.empty());
        // cmp exits with 0 only for identical files, so the dump must hold the block info as well
        // as the records, without gaps at the chunk borders.
        hvtest::RunResult cmp = hvtest::RunProgram("/usr/bin/cmp", {original, dump});
        EXPECT_EQ(cmp.status, 0) << "chunk " << chunk << ": " << cmp.out << " sizes " << block.size() << " "
                                 << hvtest::ReadFile(dump).size();
    }
}

TEST_F(RepSRecords, RefusedRecordOrBlockSkipsToTheNextBlock) {
    const Bytes a1 = srecord(patterned(10, 1)), a2 = srecord(patterned(600, 2)),
                a3 = srecord(patterned(3, 3));
    const Bytes b1 = srecord(patterned(20, 4));
    Bytes first = info("media") + a1 + a2 + a3;
    Bytes second = info("later") + b1;
    for (int refused : {0, 1, 2}) {
        Received received;
        received.refuseRecord = refused;
        start(&received);
        // a2 is 604 bytes long and so spans several pieces. Skipping must go on over piece borders
        // until a piece flagged new arrives.
        auto pieces = chunks(first, 128);
        auto more = chunks(second, 128);
        pieces.insert(pieces.end(), more.begin(), more.end());
        feed(pieces);
        const std::vector<Bytes> all = {a1, a2, a3};
        // With refused = 1, a1 is kept, a2 is refused, a3 is passed over without reaching
        // onRecord, and b1 of the next block is kept. The count is then 3: a1, a2 and b1.
        std::vector<Bytes> kept(all.begin(), all.begin() + refused);
        kept.push_back(b1);
        EXPECT_EQ(received.records, kept) << "refused " << refused;
        EXPECT_EQ(context_->records, refused + 2) << "the count includes the refused record";
    }
    Received received;
    received.refuseTable = "media";
    start(&received);
    // The second piece belongs to the refused block but isn't flagged new, so the refusal has to
    // be remembered from one call to the next.
    feed({{first.substr(0, 50), true}, {first.substr(50), false}, {second, true}});
    EXPECT_EQ(received.records, std::vector<Bytes>{b1});
    EXPECT_TRUE(hvtest::Traced("New block callback has instructed abort of s-records receive"));
}

TEST_F(RepSRecords, DamagedLengthsSkipTheBlockWithoutGrowingTheScratchArea) {
    RepSetSRecordsLimits(4096, 4096);
    const Bytes good = srecord(patterned(8, 1));
    struct Case {
        const char* what;
        Bytes block;
        size_t cut; /* 0: one data block */
    };
    // A cut at head.size() + 2 splits the record's length word in half, so the check must also
    // work on a word joined from two data blocks. Record lengths under 4 can't cover their own
    // word, and info lengths under 8 can't cover the two words in front.
    const Bytes head = info("media");
    const std::vector<Case> cases = {
        {"record length 3", head + le32(3) + patterned(20, 2), 0},
        {"record length 0", head + le32(0) + patterned(20, 2), 0},
        {"negative record length", head + le32(-100) + patterned(20, 2), 0},
        {"record length past the limit", head + le32(1 << 30) + patterned(20, 2), 0},
        {"split record length past the limit", head + le32(1 << 30) + patterned(20, 2), head.size() + 2},
        {"split record length 2", head + le32(2) + patterned(20, 2), head.size() + 1},
        {"info length 4", le32(4) + le32(0) + patterned(40, 3), 0},
        {"info length past the limit", le32(1 << 30) + le32(0) + patterned(40, 3), 0},
        {"split info head past the limit", le32(1 << 30) + le32(0) + patterned(40, 3), 3},
        {"negative info length", le32(-8) + le32(0) + patterned(40, 3), 0},
    };
    for (const Case& c : cases) {
        Received received;
        start(&received);
        if (c.cut == 0)
            feed({{c.block, true}});
        else
            feed({{c.block.substr(0, c.cut), true}, {c.block.substr(c.cut), false}});
        EXPECT_EQ(context_->state, eRepSRecError) << c.what;
        // Eight bytes are room for the two leading words of a block info. A claimed length of 1 <<
        // 30 must be refused before memory is reserved for it.
        EXPECT_LE(context_->scratch.size, 8) << c.what;
        EXPECT_TRUE(received.records.empty()) << c.what;
        // The next block is read afresh.
        feed({{info("next") + good, true}});
        // The same context is used on purpose: an error ends with the damaged block and must not
        // spoil the next one.
        EXPECT_EQ(received.records, std::vector<Bytes>{good}) << c.what;
    }
}

TEST_F(RepSRecords, InfoOfAnotherKindOrUnreadableIsSkipped) {
    Bytes garbage = patterned(30, 5);
    // The length is right, 8 + 30 = 38, so it is the content that gets the info refused. The block
    // callback must then not run, although a well-formed record follows.
    Bytes block = le32(int32_t(8 + garbage.size())) + le32(0) + garbage + srecord("abc");
    Received received;
    start(&received);
    feed({{block, true}});
    EXPECT_EQ(context_->state, eRepSRecError);
    EXPECT_TRUE(received.tables.empty());
    EXPECT_TRUE(hvtest::TracedContaining("Ignore this block."));
}

TEST_F(RepSRecords, IndexValues) {
    EXPECT_EQ(RepGetSRecordsIndexSize(0), 4);
    EXPECT_EQ(RepGetSRecordsIndexSize(13), 4);
    EXPECT_EQ(RepGetSRecordsIndexSize(5), 0);
    EXPECT_TRUE(hvtest::Traced("Bad index type"));
    ObjIntegerO* index = nullptr;
    // An unsupported type leaves the pointer null, which the next call relies on to show that it
    // made the object itself.
    RepCreateIndexObject(&index, 7);
    EXPECT_EQ(index, nullptr);
    EXPECT_TRUE(hvtest::Traced("UNSUPPORTED"));
    RepCreateIndexObject(&index, 13);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->value, 0);
    const Bytes bytes = le32(-2);
    // Decoding fills the existing object. The bytes FE FF FF FF must come back as -2, which checks
    // the sign; the next value has four different bytes and so checks their order.
    RepEncodeRecordIndex(bytes.data(), index, 13);
    EXPECT_EQ(index->value, -2);
    RepEncodeRecordIndex(le32(0x12345678).data(), index, 0);
    EXPECT_EQ(index->value, 0x12345678);
    ObjRelease(&index);
}

} // namespace
