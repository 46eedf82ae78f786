// Compressed indexes (cmp-identical after expansion, bounded expansion of damaged files),
// the validation codes on crafted files, repair, and damaged records refused as corrupt.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "backindxtest.h"
#include "core/squeeze.h"
#include "coretest.h"
#include "hv/bytes.h"
#include "hvtest.h"
#include "plugin/backindx.h"
#include "plugin/backindxpack.h"
#include "plugin/backindxread.h"

namespace {

using idxtest::Row;

// Builds indexes on disk, packs or damages them byte by byte, and checks what compression,
// opening, validation and repair make of them. The fixture supplies a temporary home, larger
// indexes through bigIndex() and, through copyOf(), the name under which this process finds its
// expanded copy. Hand-built files come from packedFile() for the compressed form and header() for
// the plain one, while breakOffsets() damages a real index in place. Damage goes into closed
// files, and the tests then compare result codes, file contents and the presence of side files
// such as ".new" and ".needsrepair".
class BackupIndexPack : public hvtest::CoreTest {
protected:
    BackupIndexPack() { checkBlocks_ = false; }
    /* A decompressed copy is deleted by a clean-up routine when the process ends: those
     * routines (each a node of the process's list) stay registered past the test. */
    void TearDown() override {
        // A registered routine counts as two objects, itself and its list node, so three routines
        // add 6. The sum has to be in objects_ before the base class's TearDown runs.
        objects_ += 2 * ObjGetInstanceCount(PROC_CLEANUP_MAGIC);
        hvtest::CoreTest::TearDown();
    }
    hvtest::TempHome home;
    std::string path(const std::string& name) const { return home.file(name); }
    // The expanded copy lies beside the index with the process id as its suffix: process 812
    // expands big.idx to big.idx.812. The name therefore fits only copies made by the calling
    // process.
    std::string copyOf(const std::string& file) const { return file + "." + std::to_string(getpid()); }

    /* An index of n entries in a few directories. */
    std::string bigIndex(const std::string& name, int n) {
        // Depth-0 rows are the markers around the entries. A new directory begins at every 50th
        // file, so n = 3000 gives dir0 to dir59, and file 351 falls into dir7 because 351 / 50 is
        // 7.
        std::vector<Row> rows = {{0, ""}};
        for (int i = 0; i < n; i++) {
            if (i % 50 == 0)
                rows.push_back({1, "dir" + std::to_string(i / 50), 1});
            rows.push_back({2, "file-with-a-name-" + std::to_string(i), 2, 1, 100 + i});
        }
        rows.push_back({0, ""});
        std::string file = path(name);
        EXPECT_TRUE(idxtest::WriteIndex(file, rows));
        return file;
    }
};

bool cmp(const std::string& a, const std::string& b) {
    return hvtest::RunProgram("/usr/bin/cmp", {a, b}).status == 0;
}

// The two lengths at the head of a block: its size once expanded and the number of bytes that
// follow the head. Equal lengths mark a block kept uncompressed.
struct Block {
    uint32_t plain, stored;
};

std::vector<Block> blocksOf(const std::string& compressed) {
    std::vector<Block> blocks;
    // Blocks start at 44, after 40 bytes of header text and the 4-byte total length. A stored
    // length of 100 puts the next head at 44 + 8 + 100 = 152; the walk ends when fewer than 8
    // bytes remain.
    for (size_t at = 44; at + 8 <= compressed.size();) {
        Block b{hv::GetLe32(compressed.data() + at), hv::GetLe32(compressed.data() + at + 4)};
        blocks.push_back(b);
        at += 8 + b.stored;
    }
    return blocks;
}

TEST_F(BackupIndexPack, CompressionThenOpeningGivesACmpIdenticalCopy) {
    std::string file = bigIndex("big.idx", 3000);
    std::string original = path("big.orig");
    // Compression replaces the index under its own name, so the plain bytes have to be set aside
    // before it.
    ASSERT_EQ(hvtest::RunProgram("/bin/cp", {file, original}).status, 0);
    EXPECT_EQ(BackupIndexIsCompressed(file.c_str(), 1), 0);
    ASSERT_EQ(BackupIndexCompress(file.c_str()), 1);
    EXPECT_EQ(BackupIndexIsCompressed(file.c_str(), 0), 1);
    EXPECT_FALSE(hvtest::ReadFile(file + ".new").size()) << "no .new left";
    struct stat packed;
    ASSERT_EQ(stat(file.c_str(), &packed), 0);
    struct stat plain;
    ASSERT_EQ(stat(original.c_str(), &plain), 0);
    EXPECT_LT(packed.st_size, plain.st_size);
    EXPECT_EQ(BackupIndexCompress(file.c_str()), 0) << "already compressed";

    BackupIndexCursorO* cursor = nullptr;
    ASSERT_EQ(BackupIndexCursorCreate(&cursor, file.c_str(), nullptr), 1);
    EXPECT_TRUE(cmp(copyOf(file), original));
    EXPECT_TRUE(idxtest::Find(cursor, "dir7/file-with-a-name-351"));
    struct stat first;
    ASSERT_EQ(stat(copyOf(file).c_str(), &first), 0);
    // A second opening in this process takes the copy as it is.
    BackupIndexO* again = nullptr;
    ASSERT_EQ(BackupIndexOpen(&again, file.c_str(), nullptr), 1);
    struct stat second;
    ASSERT_EQ(stat(copyOf(file).c_str(), &second), 0);
    // The same inode rules out a new file in the copy's place, and the unchanged time speaks
    // against a rewrite of the existing one.
    EXPECT_EQ(first.st_ino, second.st_ino);
    EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);
    BackupIndexRelease(&again);
    BackupIndexCursorRelease(&cursor);
    // Released with installation: the copy takes the index's name by a rename.
    ASSERT_EQ(BackupIndexOpen(&again, file.c_str(), nullptr), 1);
    ASSERT_EQ(BackupIndexReleaseFull(&again, 1), 1);
    EXPECT_EQ(access(copyOf(file).c_str(), F_OK), -1);
    EXPECT_TRUE(cmp(file, original));
    // The inode recorded while the cursor was open must still match after the installation. That
    // holds only if the plain releases left the copy in place, the next open reused it, and the
    // rename moved it.
    EXPECT_EQ(second.st_ino, [&] {
        struct stat now;
        stat(file.c_str(), &now);
        return now.st_ino;
    }()) << "renamed over, not copied";

    // Released without: the copy goes, the compressed file stays.
    ASSERT_EQ(BackupIndexCompress(file.c_str()), 1);
    // The installation above left a plain index under this name, which is why it could be
    // compressed again; this open makes a new copy for the release to remove.
    ASSERT_EQ(BackupIndexOpen(&again, file.c_str(), nullptr), 1);
    ASSERT_EQ(BackupIndexReleaseFull(&again, 0), 1);
    EXPECT_EQ(access(copyOf(file).c_str(), F_OK), -1);
    EXPECT_EQ(BackupIndexIsCompressed(file.c_str(), 0), 1);
}

TEST_F(BackupIndexPack, BlocksAreWholeAndUnshrinkableOnesAreKeptAsTheyAre) {
    // A file of exactly two blocks: the first compresses, the second (random) does not.
    std::string data(32768, 'a');
    memset(data.data(), 0, 32);
    std::mt19937 random(7);
    for (int i = 0; i < 32768; i++)
        data.push_back(char(random()));
    std::string file = path("two.blocks");
    hvtest::WriteFile(file, data);
    // These bytes form no valid index, yet the result is 1: compression works on raw bytes in
    // steps of 32768.
    ASSERT_EQ(BackupIndexCompress(file.c_str()), 1);
    std::string packed = hvtest::ReadFile(file);
    EXPECT_EQ(packed.substr(0, 40), "Halvoren - Compressed Index - Halvoren L");
    EXPECT_EQ(hv::GetLe32(packed.data() + 40), 65536u);
    std::vector<Block> blocks = blocksOf(packed);
    ASSERT_EQ(blocks.size(), 2u) << "no empty last block";
    EXPECT_EQ(blocks[0].plain, 32768u);
    EXPECT_LT(blocks[0].stored, 32768u);
    EXPECT_EQ(blocks[1].plain, 32768u);
    EXPECT_EQ(blocks[1].stored, 32768u);
    EXPECT_EQ(packed.substr(packed.size() - 32768), data.substr(32768));

    // Fewer than 40 bytes: neither compressed nor compressible.
    std::string small = path("small");
    // The 21 bytes are the beginning of the compressed header, so a check that compared just what
    // is there would take the file for compressed.
    hvtest::WriteFile(small, "Halvoren - Compressed");
    EXPECT_EQ(BackupIndexIsCompressed(small.c_str(), 0), 0);
    EXPECT_EQ(BackupIndexCompress(small.c_str()), 0);
    EXPECT_EQ(hvtest::ReadFile(small), "Halvoren - Compressed");
}

/* A compressed form built by hand: header, stated length, then the given blocks. */
std::string packedFile(uint32_t length,
                       const std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::string>>& blocks) {
    std::string out = "Halvoren - Compressed Index - Halvoren L";
    char word[4];
    hv::PutLe32(word, length);
    out.append(word, 4);
    for (auto& [lengths, bytes] : blocks) {
        // Neither length is checked against the bytes given, which lets a caller state a block
        // that contradicts its contents.
        hv::PutLe32(word, lengths.first);
        out.append(word, 4);
        hv::PutLe32(word, lengths.second);
        out.append(word, 4);
        out += bytes;
    }
    return out;
}

TEST_F(BackupIndexPack, DamagedCompressedFilesFailTheOpenWithCodeTwoAndLeaveNoCopy) {
    std::string index = hvtest::ReadFile(bigIndex("small.idx", 10));
    // The index has to fit into one block, since the cases below store it whole with plain length
    // n.
    ASSERT_LT(index.size(), 32768u);
    uint32_t n = uint32_t(index.size());
    std::string over(40000, 'x');
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The cases keep the rest consistent, so that one rule at a time is broken. The block of 40000
    // really has 40000 bytes and matches the stated length, so its size alone is wrong; with
    // stored length n + 1 the extra byte is present. "abc" follows a complete index, three bytes
    // where a block head needs eight.
    std::vector<Case> cases = {
        {"block above 32768", packedFile(40000, {{{40000, 40000}, over}})},
        {"stored longer than the block", packedFile(n, {{{n, n + 1}, index + "x"}})},
        {"expansion of garbage", packedFile(n, {{{n, 20}, std::string(20, '\x7f')}})},
        {"blocks short of the length", packedFile(n + 10, {{{n, n}, index}})},
        {"blocks beyond the length", packedFile(n - 10, {{{n, n}, index}})},
        {"head cut short", packedFile(n, {{{n, n}, index}}) + "abc"},
        {"no length", std::string("Halvoren - Compressed Index - Halvoren L") + "\x01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = path("damaged.idx");
        hvtest::WriteFile(file, c.bytes);
        BackupIndexO* opened = nullptr;
        EXPECT_EQ(BackupIndexOpenIndex(&opened, file.c_str(), nullptr, nullptr), 2);
        EXPECT_EQ(opened, nullptr);
        EXPECT_EQ(access(copyOf(file).c_str(), F_OK), -1);
        EXPECT_EQ(hvtest::ReadFile(file), c.bytes) << "the compressed file is untouched";
    }
    // The same index whole opens.
    std::string file = path("whole.idx");
    // The same helper with true lengths must give a file that opens; otherwise the refusals above
    // could come from the hand-built form rather than from the damage.
    hvtest::WriteFile(file, packedFile(n, {{{n, n}, index}}));
    BackupIndexO* opened = nullptr;
    ASSERT_EQ(BackupIndexOpenIndex(&opened, file.c_str(), nullptr, nullptr), 1);
    BackupIndexRelease(&opened);
}

/* ---- Validation ---- */

std::string header(uint32_t meta, uint32_t extensions, uint32_t end) {
    // Lays out 32 zero bytes, the 32-byte magic, a 32-byte id and six little-endian words from
    // offset 96 up to 120, then one zero byte: 121 bytes in all. The word at 104 holds 121, the
    // offset of the first record; the three parameters land at 108, 112 and 116.
    std::string out(32, '\0');
    out += "BACKUPINDEX -------- BACKUPINDEX";
    out += std::string(32, '\x11');
    char block[24];
    hv::PutLe32(block, 2);
    hv::PutLe32(block + 4, 120);
    hv::PutLe32(block + 8, 121);
    hv::PutLe32(block + 12, meta);
    hv::PutLe32(block + 16, extensions);
    hv::PutLe32(block + 20, end);
    out.append(block, 24);
    out.push_back('\0');
    return out;
}

TEST_F(BackupIndexPack, ValidationGivesEachCodeOnCraftedFiles) {
    std::string good = bigIndex("good.idx", 5);
    UniqueT id;
    UniqueCreate(&id);
    // A legacy file has its id in the first 32 bytes, where the newer form has zeros; 40 more
    // bytes make it 72 long.
    std::string legacy(reinterpret_cast<const char*>(id.bytes), 32);
    legacy += std::string(40, '\0');
    std::string bad = header(0xFFFFFFFFu, 0, 200);
    struct Case {
        const char* what;
        std::string bytes; /* empty: no file */
        int32_t code;
        int64_t size = 0; /* a sparse file of this size, when not 0 */
    };
    // An empty string means no file at all, so the single byte 1 stands for a file of length 0.
    // The pair with offsets -1 shows the order of the checks: 5 is given even above the size
    // limit. The short header has 100 of its 120 bytes, and an end of 5000 lies beyond the 121
    // bytes that header() makes.
    std::vector<Case> cases = {
        {"legacy", legacy, 0},
        {"wrong magic", std::string(32, '\0') + std::string(40, 'm'), 0},
        {"valid", hvtest::ReadFile(good), 1},
        {"never closed", header(0, 0, 0), 1},
        {"missing", "", 2},
        {"empty", "\x01", 2},
        {"short id", std::string(32, '\0') + "BACKUPINDEX -------- BACKUPINDEX" + "0123456789", 3},
        {"short header",
         std::string(32, '\0') + "BACKUPINDEX -------- BACKUPINDEX" + std::string(32, 'i') + "0123", 4},
        {"offsets -1", bad, 5},
        {"offsets -1 above the limit", bad, 5, (int64_t(1) << 30) + 4096},
        {"above the limit", header(130, 0, 130), 6, (int64_t(1) << 30) + 4096},
        {"end beyond the file", header(130, 0, 5000), 7},
    };
    home.write("config/jobmgr.cfg", "[Index File Size GB]\nLimit=1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = path("v.idx");
        // A file from the previous case would spoil the case that needs none.
        unlink(file.c_str());
        if (!c.bytes.empty())
            hvtest::WriteFile(file, c.bytes == "\x01" ? "" : c.bytes);
        // Growing the file after its bytes are written keeps the header and adds a hole, so the
        // gigabytes take hardly any disk space.
        if (c.size > 0) {
            ASSERT_EQ(truncate(file.c_str(), c.size), 0);
        }
        EXPECT_EQ(BackupIndexValidateIndexFile(file.c_str()), c.code);
    }
    EXPECT_EQ(BackupIndexValidateIndexFile(nullptr), 0);
    // The limit counts as at most 4 GB whatever is configured.
    home.write("config/jobmgr.cfg", "[Index File Size GB]\nLimit=64\n");
    std::string file = path("v.idx");
    hvtest::WriteFile(file, header(130, 0, 130));
    // One byte more than 4 GB is far below the configured 64, so code 6 can come only from the
    // cap.
    ASSERT_EQ(truncate(file.c_str(), (int64_t(4) << 30) + 1), 0);
    EXPECT_EQ(BackupIndexValidateIndexFile(file.c_str()), 6);
    unlink(file.c_str());
}

/* ---- Repair ---- */

void breakOffsets(const std::string& file) {
    // Sets the meta-tree, extension and end offsets to -1 and leaves the first-record offset at
    // 104 as it was. The records and the file length do not change, and validation then gives code
    // 5.
    std::string bytes = hvtest::ReadFile(file);
    for (int at : {108, 112, 116})
        hv::PutLe32(bytes.data() + at, 0xFFFFFFFFu);
    hvtest::WriteFile(file, bytes);
}

TEST_F(BackupIndexPack, RepairRebuildsAnIndexWhoseWriterLostItsOffsets) {
    std::string file = path("repair.idx");
    BackupIndexO* index = nullptr;
    ASSERT_EQ(BackupIndexCreate(&index, file.c_str(), nullptr, nullptr), 1);
    ASSERT_EQ(BackupIndexSetDefaultRename(index, 2), 1);
    for (const Row& row : std::vector<Row>{{0, ""}, {1, "a", 1}, {2, "b", 2}, {1, "c", 2}, {0, ""}})
        ASSERT_TRUE(idxtest::AddRow(index, row));
    ASSERT_EQ(BackupIndexRelease(&index), 1);
    breakOffsets(file);
    // Read after the damage, since the .needsrepair file must hold the damaged bytes and not the
    // sound ones.
    std::string damaged = hvtest::ReadFile(file);
    EXPECT_EQ(BackupIndexValidateIndexFile(file.c_str()), 5);
    EXPECT_EQ(BackupIndexOpenIndex(&index, file.c_str(), nullptr, nullptr), 5);
    EXPECT_EQ(index, nullptr);

    ASSERT_EQ(BackupIndexRepair(file.c_str()), 1);
    EXPECT_EQ(BackupIndexValidateIndexFile(file.c_str()), 1);
    EXPECT_EQ(hvtest::ReadFile(file + ".needsrepair"), damaged);
    EXPECT_EQ(access((file + ".new").c_str(), F_OK), -1);
    BackupIndexCursorO* cursor = nullptr;
    ASSERT_EQ(BackupIndexCursorCreate(&cursor, file.c_str(), nullptr), 1);
    EXPECT_EQ(idxtest::Names(idxtest::Children(cursor)), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(idxtest::Find(cursor, "a/b"));
    void* rename = nullptr;
    ASSERT_EQ(BackupIndexCursorGetExtensionObject(&rename, cursor, BACKUP_INDEX_RENAME_TYPE_MAGIC), 1);
    EXPECT_EQ(static_cast<BackupIndexRenameTypeO*>(rename)->type, 2) << "the extensions were carried over";
    ObjRelease(&rename);
    BackupIndexCursorRelease(&cursor);
    // Result 1 thus means that the index is sound, not that a rebuild took place.
    EXPECT_EQ(BackupIndexRepair(file.c_str()), 1) << "a sound index needs nothing";
}

TEST_F(BackupIndexPack, RepairOfAnIndexWithOneMarkerFailsAndLeavesNoNewFile) {
    std::string file = path("onemarker.idx");
    ASSERT_TRUE(idxtest::WriteIndex(file, {{0, ""}, {1, "a", 1}, {2, "b", 2}, {0, ""}}));
    // The offsets in Seen count from the first record, so the header's word at 104 has to be added
    // to get file positions. They are read while the index is still whole.
    std::vector<idxtest::Seen> all = idxtest::ReadAll(file);
    ASSERT_EQ(all.size(), 4u);
    std::string bytes = hvtest::ReadFile(file);
    uint32_t first = hv::GetLe32(bytes.data() + 104);
    bytes.resize(first + size_t(all[3].offset)); /* cut before the second marker */
    hvtest::WriteFile(file, bytes);
    breakOffsets(file);
    std::string before = hvtest::ReadFile(file);
    EXPECT_EQ(BackupIndexRepair(file.c_str()), 0);
    EXPECT_EQ(access((file + ".new").c_str(), F_OK), -1);
    EXPECT_EQ(access((file + ".needsrepair").c_str(), F_OK), -1);
    EXPECT_EQ(hvtest::ReadFile(file), before);
    EXPECT_EQ(BackupIndexRepair(path("nothing-here").c_str()), 0);
}

/* ---- Damaged records ---- */

TEST_F(BackupIndexPack, DamagedRecordLengthsAndLinksFailTheReadInsteadOfLooping) {
    std::string file = path("records.idx");
    ASSERT_TRUE(
        idxtest::WriteIndex(file, {{0, ""}, {1, "a", 1}, {2, "b", 2}, {2, "c", 2}, {1, "d", 2}, {0, ""}}));
    std::vector<idxtest::Seen> all = idxtest::ReadAll(file);
    ASSERT_EQ(all.size(), 6u);
    const std::string sound = hvtest::ReadFile(file);
    uint32_t first = hv::GetLe32(sound.data() + 104);
    // A record starts with its length in 24 bits, low byte first: 0x000134 is written as 34 01 00.
    auto setLength = [&](std::string& bytes, int record, uint32_t length) {
        char* p = bytes.data() + first + all[size_t(record)].offset;
        p[0] = char(length);
        p[1] = char(length >> 8);
        p[2] = char(length >> 16);
    };
    struct Case {
        const char* what;
        uint32_t length;
        size_t readable; /* records read before the damaged one stops the reading */
    };
    // The three lengths damage record 2, b, so a reader gets the marker and a and then stops: 2
    // records. A length of 0 would otherwise hold it at the same offset for ever, and 0xFFFFFF is
    // the largest value the field can take.
    for (const Case& c : {Case{"length 0", 0, 2}, Case{"below the fixed part and name", 52, 2},
                          Case{"past the end of the records", 0xFFFFFF, 2}}) {
        SCOPED_TRACE(c.what);
        std::string bytes = sound;
        setLength(bytes, 2, c.length);
        hvtest::WriteFile(file, bytes);
        EXPECT_EQ(idxtest::ReadAll(file).size(), c.readable);
        BackupIndexCursorO* cursor = nullptr;
        ASSERT_EQ(BackupIndexCursorCreate(&cursor, file.c_str(), nullptr), 1);
        ASSERT_TRUE(idxtest::Find(cursor, "a"));
        EXPECT_TRUE(idxtest::Children(cursor).empty());
        EXPECT_EQ(idxtest::Names(idxtest::Descendants(cursor)).size(), 0u);
        BackupIndexCursorRelease(&cursor);
    }
    // A name length that runs the name past its record, and a link that points back.
    std::string bytes = sound;
    // The 16-bit name length lies at 48 in the record; 200 is far more than the one-letter name of
    // b needs.
    hv::PutLe16(bytes.data() + first + all[2].offset + 48, 200);
    hvtest::WriteFile(file, bytes);
    EXPECT_EQ(idxtest::ReadAll(file).size(), 2u);
    bytes = sound;
    // The link lies at 5 in the record. c now points back to b, which precedes it; a walk that
    // followed this link would list b and c without end.
    hv::PutLe32(bytes.data() + first + all[3].offset + 5, uint32_t(all[2].offset));
    hvtest::WriteFile(file, bytes);
    BackupIndexCursorO* cursor = nullptr;
    ASSERT_EQ(BackupIndexCursorCreate(&cursor, file.c_str(), nullptr), 1);
    ASSERT_TRUE(idxtest::Find(cursor, "a"));
    EXPECT_EQ(idxtest::Names(idxtest::Children(cursor)), (std::vector<std::string>{"b", "c"}));
    // A search without a match has to end too, although it goes through the children up to the
    // backward link.
    EXPECT_FALSE(idxtest::Find(cursor, "a/zz"));
    BackupIndexCursorRelease(&cursor);
}

} // namespace
