// Media format 2 in memory: the template packer against hand vectors of the published field
// tables (lengths, dates, checksums, tape addresses), the blocks the create functions build,
// and the buffer parsers reading them back, including damaged and short input.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"
#include "hv/bytes.h"
#include "plugin/mtf.h"
#include "plugin/mtfblocks.h"
#include "plugin/mtfparse.h"
#include "plugin/plgpath.h"
#include "tapetest.h"

namespace {

using Bytes = std::vector<uint8_t>;
using hv::GetLe16;
using hv::GetLe32;
using hv::GetLe64;
using hv::PutLe16;
using hv::PutLe32;
using tapetest::take;

// Packs values into tape structures, unpacks them again and compares both directions with fixed
// numbers. The tests climb from single fields through descriptor blocks to the parsers, which read
// blocks made by the create functions and then altered or cut short. Parsers share a current path
// that outlives a call: a volume sets its first component, a directory replaces what lies below,
// and a file leaves it alone. Order therefore matters within a test, and the path is cleared after
// each one.
class Mtf : public hvtest::CoreTest {
protected:
    Mtf() {
        traceLevel_ = TRACE_LIBVERBOSE;
        checkBlocks_ = false; /* templates are made on first use; ASan's leak check runs at exit */
    }
    // The current path belongs to the library, not to the fixture. Left set, it would leak into
    // the next test: the root directory test expects "/" as its first path, which holds only while
    // no volume has been met.
    void TearDown() override {
        MtfSetCurrentPath(nullptr);
        hvtest::CoreTest::TearDown();
    }
};

// Each byte becomes two digits and a space, and the last space is cut off. With n at 0 the size
// minus one wraps to the largest size_t, so substr still returns an empty string.
std::string hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%02X ", p[i]);
        s += b;
    }
    return s.substr(0, s.size() - 1);
}

// Copies the names out before the list is released, so the result stays valid when a later parse
// changes the path. A failed call gives an empty vector, which compares unequal to any expected
// path.
std::vector<std::string> currentPath() {
    ListO* list = nullptr;
    if (MtfGetCurrentPath(&list) != 1)
        return {};
    std::vector<std::string> out = tapetest::namesOf(list);
    ObjRelease(&list);
    return out;
}

// The caller owns the returned list and must release it. No parts gives an empty list rather than
// null, which is how the root directory is expressed.
ListO* pathList(const std::vector<std::string>& parts) {
    ListO* list = nullptr;
    ListCreateFromPool(&list, PATH_COMPONENT_MAGIC, MemGetDefaultPoolId());
    for (const std::string& p : parts) {
        PathComponentO* c = nullptr;
        PathComponentCreate(&c, p.c_str(), 0);
        ListAddLastItem(list, c);
        // The list keeps its own hold on the component, so only the local one is dropped here.
        ObjRelease(&c);
    }
    return list;
}

TEST_F(Mtf, FixedLengthsOfTheThreeTemplatesAndAnUnknownLetter) {
    EXPECT_EQ(MtfPackLength(MTF_DB_HDR_FORMAT), 52);
    EXPECT_EQ(MtfPackLength(MTF_STREAM_HDR_FORMAT), 22);
    // By hand: two d are 8 bytes, four w are 8, four S are 16, two more w are 4, D is 5 and b is
    // 1, together 42.
    EXPECT_EQ(MtfPackLength("d;d;w;w;w;w;S;S;S;S;w;w;D;b;"), 42);
    EXPECT_EQ(MtfPackLength(nullptr), 0);
    EXPECT_EQ(MtfPackLength(""), 0);
    // Measuring skips an unknown letter and carries on: 4 for d, nothing for Q, 2 for w. Packing
    // the same letter fails instead, so a length alone does not prove a format usable.
    EXPECT_EQ(MtfPackLength("d;Q;w;"), 6);
    EXPECT_TRUE(hvtest::TracedContaining("Unrecognised field in MTF structure format stream: Q;w;"));
    uint8_t out[8];
    MtfValueT v[2] = {1, 2};
    EXPECT_EQ(PackStructure(out, v, "d;Q;", nullptr, 0, 1), 0);
    EXPECT_TRUE(hvtest::TracedContaining("Invalid pack structure format character 'Q' 81"));
    EXPECT_EQ(PackStructure(nullptr, v, "d;", nullptr, 0, 1), 0);
    EXPECT_TRUE(hvtest::Traced("PackStructure: invalid arguments"));
}

// A date is 40 bits, highest first: year in 14, month plus 1 in 4, day minus 1 in 5, hour in 5,
// minute and second in 6 each. For the first case that is 1999, 13, 30, 23, 59, 59, giving 1F 3F
// 7D 7E FB. The epoch is 1970, 2, 0 and zeros, giving 1E C8 80 00 00. A time of -1 packs as the
// epoch too, so it comes back as 0.
TEST_F(Mtf, DatesPackToTheHandVectorsAndReadBack) {
    struct Case {
        int64_t seconds;
        const char* bytes;
        int64_t back;
    } cases[] = {
        {946684799, "1F 3F 7D 7E FB", 946684799}, /* 31 December 1999 23:59:59 UTC */
        {0, "1E C8 80 00 00", 0},
        {-1, "1E C8 80 00 00", 0},
        {1709251200, nullptr, 1709251200}, /* 1 March 2024, after a leap day */
    };
    for (const Case& c : cases) {
        uint8_t out[5] = {};
        // The slot is wider than the time, so the value passes through uint32_t to stop -1 from
        // being sign-extended; it arrives as 0xFFFFFFFF.
        MtfValueT v[1] = {MtfValueT(uint32_t(int32_t(c.seconds)))};
        ASSERT_EQ(PackStructure(out, v, "D;", nullptr, 0, 1), 1);
        if (c.bytes != nullptr) {
            EXPECT_EQ(hex(out, 5), c.bytes) << c.seconds;
        }
        MtfValueT back[1] = {};
        ASSERT_EQ(MtfUnpackStructure(back, out, "D;", 0, 1), 1);
        EXPECT_EQ(int32_t(uint32_t(back[0])), c.back) << c.seconds;
    }
}

TEST_F(Mtf, DatesBeyond2038KeepTheirYearAsDateReadsThem) {
    // 2147483647 is the last second a signed 32-bit time can hold and 2147483648 the first beyond
    // it. Seconds are unsigned in the slot, which is why the result is compared through uint32_t
    // and not int32_t as in the test before.
    for (int64_t seconds : {int64_t(2147483647), int64_t(2147483648), int64_t(2208988800) /* 2040 */,
                            int64_t(4273603200) /* 2105 */, int64_t(1709251200)}) {
        SCOPED_TRACE(seconds);
        uint8_t out[5] = {};
        MtfValueT v[1] = {MtfValueT(uint32_t(seconds))};
        ASSERT_EQ(PackStructure(out, v, "D;", nullptr, 0, 1), 1);
        // Gathers the five bytes, first byte highest, into one number so that fields can be
        // shifted out without using the unpacker. Month and day have their stored offsets undone,
        // and the system's date program supplies the expected text, so an error shared by packer
        // and unpacker would still show.
        uint64_t bits = 0;
        for (uint8_t b : out)
            bits = bits << 8 | b;
        char fields[32];
        snprintf(fields, sizeof fields, "%04d %02d %02d %02d %02d %02d", int(bits >> 26),
                 int((bits >> 22) & 0xf) - 1, int((bits >> 17) & 0x1f) + 1, int((bits >> 12) & 0x1f),
                 int((bits >> 6) & 0x3f), int(bits & 0x3f));
        auto date = hvtest::RunProgram("/usr/bin/date",
                                       {"-u", "-d", "@" + std::to_string(seconds), "+%Y %m %d %H %M %S"});
        ASSERT_EQ(date.status, 0) << date.err;
        EXPECT_EQ(std::string(fields) + "\n", date.out);
        MtfValueT back[1] = {};
        ASSERT_EQ(MtfUnpackStructure(back, out, "D;", 0, 1), 1);
        EXPECT_EQ(int64_t(uint32_t(back[0])), seconds);
    }
}

TEST_F(Mtf, ChecksumsAcceptSwappedBytesAndRefuseAChangedHeader) {
    TapeDataO* label = nullptr;
    ASSERT_EQ(MtfCreateLabel(&label, 1024, "TAPE01", 77, 2, "x", 1), 1);
    Bytes block = take(label);
    ASSERT_EQ(block.size(), 1024u);
    EXPECT_EQ(MtfValidateDblckStructure(block.data()), 1);
    MtfValueT v[MTF_HDR_SLOTS];
    ASSERT_EQ(MtfUnpackStructure(v, block.data(), MTF_DB_HDR_FORMAT, 0, 1), 1);
    EXPECT_EQ(uint32_t(v[MTF_HDR_FIRST_EVENT]), 1024u);
    EXPECT_EQ(uint32_t(v[MTF_HDR_OS_ID]), 14u);
    EXPECT_EQ(uint32_t(v[MTF_HDR_STRING_TYPE]), 2u);
    // Unpacking copies the data behind tape addresses into memory of its own, so the slots must be
    // released before v is filled again.
    MtfReleaseStructure(v, MTF_DB_HDR_FORMAT);

    Bytes swapped = block;
    // The checksum fills bytes 50 and 51, after the 25 words it covers. The assertion that the two
    // bytes differ matters: if they were equal, the swap would change nothing and the check would
    // prove nothing.
    std::swap(swapped[50], swapped[51]);
    ASSERT_NE(swapped[50], swapped[51]);
    EXPECT_EQ(MtfValidateDblckStructure(swapped.data()), 1);
    EXPECT_EQ(MtfUnpackStructure(v, swapped.data(), MTF_DB_HDR_FORMAT, 0, 1), 1);
    MtfReleaseStructure(v, MTF_DB_HDR_FORMAT);

    Bytes changed = block;
    // Byte 11 lies among the 50 covered bytes, so the stored sum no longer matches in either byte
    // order. Unpacking then returns 0 but still fills the other slots and marks the checksum slot
    // with -1; that is why v is released after this failure as well.
    changed[11] ^= 0x01; /* the OS version */
    EXPECT_EQ(MtfValidateDblckStructure(changed.data()), 0);
    EXPECT_EQ(MtfUnpackStructure(v, changed.data(), MTF_DB_HDR_FORMAT, 0, 1), 0);
    EXPECT_EQ(v[MTF_HDR_CHECKSUM], MtfValueT(-1));
    EXPECT_EQ(uint32_t(v[MTF_HDR_FIRST_EVENT]), 1024u) << "the rest is still unpacked";
    MtfReleaseStructure(v, MTF_DB_HDR_FORMAT);
    EXPECT_TRUE(hvtest::TracedStartingWith("Checksum mis-match ("));

    Bytes foreign = block;
    memcpy(foreign.data(), "ABCD", 4);
    EXPECT_EQ(MtfValidateDblckStructure(foreign.data()), 0);
    EXPECT_TRUE(hvtest::Traced("Invalid DBLK signature"));
    EXPECT_EQ(MtfValidateDblckStructure(nullptr), 0);
    EXPECT_EQ(MtfTypeIs(block.data(), 4, "TAPE"), 1);
    // A type is four letters, so three bytes are refused even though they match as far as they go.
    EXPECT_EQ(MtfTypeIs(block.data(), 3, "TAPE"), 0);
    EXPECT_EQ(MtfTypeIs(block.data(), 1024, "SSET"), 0);
}

// Tape addresses: a null S is four zero bytes and leaves the variable area alone; a present
// one is counted from the block (base) and copied back; one that reaches past the bytes
// held is refused before any copy, leaving nothing to free.
TEST_F(Mtf, TapeAddressesAreWrittenFromTheBaseAndBoundedOnReading) {
    uint8_t out[64] = {};
    // Filling with 0xee first shows that the null address is really written as zeros and not just
    // left untouched.
    memset(out, 0xee, sizeof out);
    const char text[] = "name";
    // An S takes two slots, pointer then size, so the six values serve d, S, S and d. The fixed
    // part is 4 + 4 + 4 + 4 = 16 bytes and the text follows at 16. With a base of 100 its stored
    // offset is 116, or 0x74, and the end is 16 + 4 = 20.
    MtfValueT v[6] = {7, 0, 0, MtfValueT(text), 4, 9};
    int32_t end = 0;
    ASSERT_EQ(PackStructure(out, v, "d;S;S;d;", &end, 100, 1), 1);
    EXPECT_EQ(hex(out + 4, 4), "00 00 00 00");
    EXPECT_EQ(hex(out + 8, 4), "04 00 74 00") << "size 4 at offset 100 + 16";
    EXPECT_EQ(end, 20);
    EXPECT_EQ(memcmp(out + 16, "name", 4), 0);

    MtfValueT back[6];
    ASSERT_EQ(MtfUnpackStructure(back, out, "d;S;S;d;", 100, 1), 1);
    EXPECT_EQ(back[1], 0u);
    ASSERT_NE(back[3], 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back[3]), 4), "name");
    EXPECT_EQ(back[4], 4u);
    EXPECT_EQ(back[5], 9u);
    MtfReleaseStructure(back, "d;S;S;d;");
    EXPECT_EQ(PackTotalLength(out, "d;S;S;d;", 100), 20);

    PutLe16(out + 8, 2000); /* a size past the logical block */
    EXPECT_EQ(MtfUnpackStructure(back, out, "d;S;S;d;", 100, 1), 0);
    EXPECT_EQ(back[3], 0u);
    MtfReleaseStructure(back, "d;S;S;d;");
    // The size is put back first so that the next refusal can come only from the offset: 50 is
    // below the base of 100 and would point in front of the structure.
    PutLe16(out + 8, 4);
    PutLe16(out + 10, 50); /* an offset before the structure */
    EXPECT_EQ(MtfUnpackStructure(back, out, "d;S;S;d;", 100, 1), 0);
    MtfReleaseStructure(back, "d;S;S;d;");
}

TEST_F(Mtf, BlockNumbersTruncateTowardZero) {
    struct {
        int64_t position;
        int32_t offset, block;
    } cases[] = {{2048, 100, 2}, {-1, 0, 0}, {0, 0, 0}, {1023, 1, 1}, {int64_t(5) << 30, 0, 5 << 20}};
    for (const auto& c : cases)
        EXPECT_EQ(MtfBlockNumber(c.position, c.offset), c.block) << c.position << " " << c.offset;
}

TEST_F(Mtf, SavesetHeadersAndEndOfSetNumberTheDataSet) {
    struct {
        // In these cases the number is first plus 1, whatever the segment: 5 with segment 4 gives
        // 6. The header stores it at offset 62 and the end of set at 78, and both must agree for
        // one data set.
        int32_t first, segment, number;
    } cases[] = {{0, 1, 1}, {5, 4, 6}, {1, 3, 2}, {0, 0, 1}};
    for (const auto& c : cases) {
        TapeDataO* sset = nullptr;
        ASSERT_EQ(MtfCreateSset(&sset, "Set", "job", c.first, c.segment), 1);
        Bytes b = take(sset);
        ASSERT_EQ(b.size(), 1024u);
        EXPECT_EQ(MtfTypeIs(b.data(), 1024, "SSET"), 1);
        EXPECT_EQ(GetLe32(b.data() + 4), 0x100u);
        EXPECT_EQ(GetLe16(b.data() + 62), c.number) << c.first << " " << c.segment;
        TapeDataO* eset = nullptr;
        ASSERT_EQ(MtfCreateEset(&eset, c.first, c.segment), 1);
        Bytes e = take(eset);
        EXPECT_EQ(GetLe16(e.data() + 78), c.number);
        EXPECT_EQ(MtfTypeIs(e.data() + 88, 4, "SPAD"), 1);
        int32_t headerLength = 0, padding = 0;
        int64_t length = -1;
        // Just the 22 bytes of the stream header are offered, which is enough for the parser. The
        // null argument means no stream object is asked for, so none has to be released.
        EXPECT_EQ(MtfParseStreamHeader(e.data() + 88, 22, nullptr, &headerLength, &length, &padding), 1);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(padding, 1);
    }
    TapeDataO* sset = nullptr;
    ASSERT_EQ(MtfCreateSset(&sset, "Set", std::string(80, 'x').c_str(), 0, 1), 1);
    Bytes b = take(sset);
    MtfValueT v[20];
    // The fields begin after the 52-byte common header, but their tape addresses count from the
    // start of the block, hence the base of 52. The first five letters use slots 0 to 4 and the
    // first S slots 5 and 6, so the description's pointer and size are in 7 and 8.
    ASSERT_EQ(MtfUnpackStructure(v, b.data() + 52, "d;w;w;w;w;S;S;S;S;p;L;D;b;d;", 52, 1), 1);
    std::string description(reinterpret_cast<const char*>(v[7]), size_t(v[8]));
    // Sizes are in bytes: 10 characters of prefix and 50 of the name, two bytes each, make 120,
    // although the name given has 80 characters.
    EXPECT_EQ(description.size(), 2 * (10 + 50u)) << "Backup of and at most 50 characters";
    EXPECT_EQ(description.substr(0, 6), std::string("B\0a\0c\0", 6));
    MtfReleaseStructure(v, "d;w;w;w;w;S;S;S;S;p;L;D;b;d;");
}

TEST_F(Mtf, FileTrailersPadToTheNextBoundary) {
    struct {
        int64_t position;
        size_t length;
    } cases[] = {{1000, 24}, {1010, 1038}, {0, 1024}, {2048 + 1000, 24}, {(int64_t(1) << 32) + 1, 1023}};
    for (const auto& c : cases) {
        TapeDataO* t = nullptr;
        ASSERT_EQ(MtfCreateFileTrailer(&t, uint32_t(c.position), uint32_t(c.position >> 32)), 1);
        Bytes b = take(t);
        ASSERT_EQ(b.size(), c.length) << c.position;
        EXPECT_EQ((c.position + int64_t(b.size())) % 1024, 0);
        EXPECT_EQ(MtfTypeIs(b.data(), int32_t(b.size()), "SPAD"), 1);
        EXPECT_EQ(GetLe64(b.data() + 8), c.length - 22);
        EXPECT_EQ(std::count(b.begin() + 22, b.end(), 0), ptrdiff_t(c.length - 22));
    }
    TapeDataO* t = nullptr;
    // Stream data is padded to a multiple of 4: 5 needs 3 bytes. At 8 nothing is needed, and the
    // call still succeeds with an empty piece.
    ASSERT_EQ(MtfCreateStreamTrailer(&t, 5), 1);
    EXPECT_EQ(take(t).size(), 3u);
    ASSERT_EQ(MtfCreateStreamTrailer(&t, 8), 1);
    EXPECT_EQ(take(t).size(), 0u);
}

// Our label data sits before the big-endian length at 1020. With the 16-bit strings of a
// two-letter media name and our software name the room after the strings is 892 bytes: 890
// fit, 900 do not.
TEST_F(Mtf, LabelsCarryOurDataAndRefuseWhatIsNotOurs) {
    Bytes data(900);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = uint8_t(i * 7);
    TapeDataO* label = nullptr;
    ASSERT_EQ(MtfCreateLabel(&label, 2048, "M1", 0, 0, data.data(), 890), 1);
    Bytes b = take(label);
    ASSERT_EQ(b.size(), 2048u);
    EXPECT_EQ(GetLe16(b.data() + 60), 1u) << "sequence 1 with a family id of 0";
    // 0x37A is 890. The label is 2048 bytes here, yet our data and its length stay inside the
    // first 1024, which is all the parser is given below.
    EXPECT_EQ(hex(b.data() + 1020, 4), "00 00 03 7A");
    Bytes back(1000);
    // The length goes in as the capacity of the buffer and comes out as the bytes copied, so it
    // has to be set again before a call that needs a different capacity. Too small a capacity is
    // no error: 10 bytes are copied and the call returns 1, without telling that 890 were stored.
    int32_t length = 1000;
    ASSERT_EQ(MtfParseLabel(b.data(), 1024, back.data(), &length), 1);
    ASSERT_EQ(length, 890);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 890, back.begin()));
    length = 10;
    ASSERT_EQ(MtfParseLabel(b.data(), 1024, back.data(), &length), 1);
    EXPECT_EQ(length, 10) << "no more than the capacity";
    length = 1000;
    EXPECT_EQ(MtfParseLabel(b.data(), 1023, back.data(), &length), 0);

    EXPECT_EQ(MtfCreateLabel(&label, 1024, "M1", 5, 1, data.data(), 900), 0);
    EXPECT_TRUE(hvtest::Traced("No room for halvoren data, only 892"));
    EXPECT_EQ(label, nullptr);
    // 438 characters more than "M1" take 876 bytes, and 892 - 876 leaves 16.
    std::string longName(440, 'n'); /* leaves 16 bytes */
    EXPECT_EQ(MtfCreateLabel(&label, 1024, longName.c_str(), 5, 1, data.data(), 100), 0);
    EXPECT_TRUE(hvtest::Traced("No room for halvoren data, only 16"));

    // Another program's label: our software name changed by one character.
    ASSERT_EQ(MtfCreateLabel(&label, 1024, "M1", 9, 3, nullptr, 0), 1);
    Bytes empty = take(label);
    length = 100;
    ASSERT_EQ(MtfParseLabel(empty.data(), 1024, back.data(), &length), 1);
    // Our label without data succeeds with length 0, while a label of another program returns 0.
    // Callers must look at the result, not the length, to tell them apart.
    EXPECT_EQ(length, 0);
    Bytes foreign = empty;
    // The length is given because the text has zero bytes inside: eight letters with seven zeros
    // between them make 15. The final zero is left out of the search.
    const std::string ours("H\0a\0l\0v\0o\0r\0e\0n", 15);
    auto at = std::search(foreign.begin(), foreign.end(), ours.begin(), ours.end());
    ASSERT_NE(at, foreign.end());
    *at = 'X';
    EXPECT_EQ(MtfParseLabel(foreign.data(), 1024, back.data(), &length), 0);

    // A stored length larger than the room after the strings.
    Bytes lying = empty;
    // The bytes written are 00 00 03 00, which fit in the 892 bytes of room. The next value, 00 00
    // 04 00, does not, and must be refused before the data's start is worked out from it.
    PutLe32(lying.data() + 1020, 0x00030000u); /* big-endian 768 */
    EXPECT_EQ(MtfParseLabel(lying.data(), 1024, back.data(), &length), 1);
    PutLe32(lying.data() + 1020, 0x00040000u); /* big-endian 1024 */
    EXPECT_EQ(MtfParseLabel(lying.data(), 1024, back.data(), &length), 0);
}

// The three times are set apart on purpose. Access is 5 and change 9 seconds after modification,
// so a test can tell which of them ended up in a block.
Bytes statusRecord(uint32_t mode, int64_t size, uint32_t user, uint32_t links, int32_t mtime) {
    MtfFileStatusT st{};
    st.device = 0x801;
    st.inode = 123456789;
    st.mode = mode;
    st.links = links;
    st.user = user;
    st.group = 100;
    st.specialDevice = 0;
    st.size = size;
    st.accessTime = mtime + 5;
    st.modifyTime = mtime;
    st.changeTime = mtime + 9;
    Bytes b(MTF_FILE_STATUS_SIZE);
    MtfFileStatusPack(b.data(), &st);
    return b;
}

// The create forms, read back by the buffer parser: the volume sets the current path's
// first component, a directory block rebuilds the path and carries this system's status
// fields, a file block its name, size and (16-bit) user and links.
TEST_F(Mtf, CreatedEntriesParseBackWithTheirPathAndStatus) {
    TapeDataO* piece = nullptr;
    // The volume comes first because its parse supplies "C:", which the directories below are
    // joined to. It is no entry of its own, so entry comes back 0 and the whole block is consumed.
    ASSERT_EQ(MtfCreateVolumeHeader(&piece, "C:\\", 3, 1), 1);
    Bytes volb = take(piece);
    ASSERT_EQ(volb.size(), 1024u);
    EXPECT_EQ(GetLe32(volb.data() + 52), 4u);
    int32_t consumed = 0, entry = -1, flag = -1, attributes = 0;
    char* name = nullptr;
    int64_t size = -1;
    Bytes status(MTF_FILE_STATUS_SIZE);
    ASSERT_EQ(MtfParseFileHeader(volb.data(), 1024, &name, &size, status.data(), &attributes, &consumed,
                                 &entry, &flag),
              1);
    EXPECT_EQ(consumed, 1024);
    EXPECT_EQ(entry, 0);
    EXPECT_EQ(flag, 0);

    ListO* parts = pathList({"home", "anne"});
    Bytes dirStatus = statusRecord(0x41ed, 4096, 1000, 3, 1700000000);
    // A non-null pointer here says that a file follows, and the parsed flag is 0. Passing null
    // further down marks a directory that stands alone, and the flag is 1.
    int follows = 1;
    ASSERT_EQ(MtfCreateDirHeader(&piece, "docs", parts, dirStatus.data(), nullptr, 2, 7, &follows), 1);
    Bytes dirb = take(piece);
    ASSERT_EQ(MtfParseFileHeader(dirb.data(), int32_t(dirb.size()), &name, &size, status.data(), &attributes,
                                 &consumed, &entry, &flag),
              1);
    EXPECT_STREQ(name, "docs");
    MemFree(&name);
    EXPECT_EQ(consumed, int32_t(dirb.size()));
    EXPECT_EQ(entry, 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(currentPath(), (std::vector<std::string>{"C:", "home", "anne", "docs"}));
    MtfFileStatusT st;
    MtfFileStatusUnpack(&st, status.data());
    EXPECT_EQ(st.mode, 0x41edu);
    EXPECT_EQ(st.inode, 123456789u);
    EXPECT_EQ(st.device, 0x801u);
    EXPECT_EQ(st.links, 3u);
    EXPECT_EQ(st.modifyTime, 1700000000);
    // The record held 1700000009 as its change time, so equality with the modification time shows
    // that the block does not carry the original.
    EXPECT_EQ(st.changeTime, 1700000000) << "the create form writes the modification time thrice";

    // No file follows: bit 31 set, and the data ends on a logical block boundary.
    ASSERT_EQ(MtfCreateDirHeader(&piece, nullptr, parts, dirStatus.data(), nullptr, 3, 8, nullptr), 1);
    Bytes alone = take(piece);
    EXPECT_EQ(alone.size() % 1024, 0u);
    ASSERT_EQ(MtfParseFileHeader(alone.data(), int32_t(alone.size()), &name, &size, status.data(),
                                 &attributes, &consumed, &entry, &flag),
              1);
    EXPECT_STREQ(name, "anne");
    MemFree(&name);
    EXPECT_EQ(flag, 1);
    ObjRelease(&parts);

    Bytes fileStatus = statusRecord(0x81a4, 5000000000LL, 0x12345, 0x10002, 1600000000);
    ASSERT_EQ(MtfCreateFileHeader(&piece, "report.txt", uint32_t(5000000000LL), uint32_t(5000000000LL >> 32),
                                  fileStatus.data(), nullptr, 2, 9, 10),
              1);
    Bytes file = take(piece);
    EXPECT_EQ(file.size() % 4, 0u);
    ASSERT_EQ(MtfParseFileHeader(file.data(), int32_t(file.size()), &name, &size, status.data(), &attributes,
                                 &consumed, &entry, &flag),
              1);
    EXPECT_STREQ(name, "report.txt");
    MemFree(&name);
    EXPECT_EQ(size, 5000000000LL);
    MtfFileStatusUnpack(&st, status.data());
    // 5000000000 is 4294967296 + 705032704, so the status record returns 705032704. The full size
    // comes only from the separate size argument. User and links are cut to 16 bits in the same
    // way: 0x12345 becomes 0x2345 and 0x10002 becomes 2.
    EXPECT_EQ(st.size, int64_t(uint32_t(5000000000LL))) << "the low half of the displayable size";
    EXPECT_EQ(st.user, 0x2345u);
    EXPECT_EQ(st.links, 2u);
    EXPECT_EQ(st.mode, 0x81a4u);
    EXPECT_EQ(st.accessTime, 1600000000);
    // This is the path of the second directory block: "docs" from the first one is gone, since
    // each directory block replaces everything below the volume.
    EXPECT_EQ(currentPath(), (std::vector<std::string>{"C:", "home", "anne"})) << "a file leaves the path";

    // Short input asks for more; the end of set is passed over.
    ASSERT_EQ(MtfParseFileHeader(file.data(), 40, &name, &size, status.data(), &attributes, &consumed, &entry,
                                 &flag),
              1);
    // A result of 1 with -1 consumed means "give me more bytes", not failure. Callers have to test
    // both values before moving forward. Four bytes missing from the end have the same effect as a
    // cut in the fixed header.
    EXPECT_EQ(consumed, -1);
    ASSERT_EQ(MtfParseFileHeader(file.data(), int32_t(file.size()) - 4, &name, &size, status.data(),
                                 &attributes, &consumed, &entry, &flag),
              1);
    EXPECT_EQ(consumed, -1);
    ASSERT_EQ(MtfCreateEset(&piece, 0, 1), 1);
    Bytes eset = take(piece);
    ASSERT_EQ(MtfParseFileHeader(eset.data(), 1024, &name, &size, status.data(), &attributes, &consumed,
                                 &entry, &flag),
              1);
    EXPECT_EQ(consumed, 1024);
    EXPECT_EQ(entry, 0);
    ASSERT_EQ(MtfCreateSavesetTrailer(&piece), 1);
    Bytes espb = take(piece);
    // The block that closes a saveset is an error for this parser; MtfParseSavesetTrailer is the
    // one that accepts it.
    EXPECT_EQ(MtfParseFileHeader(espb.data(), 1024, &name, &size, status.data(), &attributes, &consumed,
                                 &entry, &flag),
              0);
    EXPECT_TRUE(hvtest::Traced("Unexpected MTF block type encountered"));
}

TEST_F(Mtf, ARootDirectoryLeavesOnlyTheVolumeAndLongNamesMoveToAStream) {
    ListO* none = pathList({});
    TapeDataO* piece = nullptr;
    int follows = 1;
    ASSERT_EQ(MtfCreateDirHeader(&piece, nullptr, none, nullptr, nullptr, 1, 1, &follows), 1);
    Bytes root = take(piece);
    EXPECT_EQ(GetLe16(root.data() + 80), 2u) << "the name is one 16-bit zero";
    char* name = nullptr;
    int32_t consumed = 0, entry = 0, flag = 0, attributes = 0;
    int64_t size = 0;
    ASSERT_EQ(MtfParseFileHeader(root.data(), int32_t(root.size()), &name, &size, nullptr, &attributes,
                                 &consumed, &entry, &flag),
              1);
    EXPECT_STREQ(name, "");
    MemFree(&name);
    EXPECT_EQ(currentPath(), std::vector<std::string>{"/"}) << "no volume met yet";

    // For a share the first two parts together form the volume. Parsing the same root block again
    // then drops "dir" and keeps both parts as one component.
    ListO* leap = pathList({"server", "share", "dir"});
    ASSERT_EQ(MtfSetCurrentPath(leap), 1);
    EXPECT_TRUE(hvtest::Traced("mtf leap - Volume set to '\\\\server\\share'"));
    ObjRelease(&leap);
    ASSERT_EQ(MtfParseFileHeader(root.data(), int32_t(root.size()), &name, &size, nullptr, &attributes,
                                 &consumed, &entry, &flag),
              1);
    MemFree(&name);
    EXPECT_EQ(currentPath(), std::vector<std::string>{"\\\\server\\share"});

    ASSERT_EQ(
        MtfCreateDirHeader(&piece, std::string(2000, 'd').c_str(), none, nullptr, nullptr, 1, 1, &follows),
        1);
    Bytes longer = take(piece);
    EXPECT_EQ(GetLe32(longer.data() + 52) & MTF_ATTR_NAME_IN_STREAM, MTF_ATTR_NAME_IN_STREAM);
    // The name's tape address is empty when the name sits in a stream, so a reader must test the
    // attribute bit before using the address.
    EXPECT_EQ(GetLe32(longer.data() + 80), 0u);
    int32_t first = GetLe16(longer.data() + 8);
    ASSERT_LE(first, 1024);
    EXPECT_EQ(MtfTypeIs(longer.data() + first, 4, "PNAM"), 1);
    // 2000 characters and the closing zero, two bytes each, make 4002.
    EXPECT_EQ(GetLe64(longer.data() + first + 8), 4002u);
    /* the parser takes the name from the stream: the block alone asks for more bytes, a
     * stream of another kind there is refused, the whole gives the name and the path */
    ASSERT_EQ(MtfParseFileHeader(longer.data(), first + 22 + 4001, &name, &size, nullptr, &attributes,
                                 &consumed, &entry, &flag),
              1);
    EXPECT_EQ(consumed, -1);
    MemFree(&name);
    ASSERT_EQ(MtfParseFileHeader(longer.data(), int32_t(longer.size()), &name, &size, nullptr, &attributes,
                                 &consumed, &entry, &flag),
              1);
    // Although the name has been read, its stream is not consumed. The caller meets it again as
    // the first stream and has to step over it.
    EXPECT_EQ(consumed, first) << "the name's stream is the block's first";
    EXPECT_EQ(entry, 1);
    EXPECT_STREQ(name, std::string(2000, 'd').c_str());
    MemFree(&name);
    EXPECT_EQ(currentPath(), (std::vector<std::string>{"\\\\server\\share", std::string(2000, 'd')}));
    Bytes other = longer;
    memcpy(other.data() + first, "FNAM", 4);
    // The checksum is made good again for the new type, as the exclusive or of the ten words
    // before it. Otherwise the refusal could come from the bad sum and would say nothing about the
    // kind of stream.
    PutLe16(other.data() + first + 20, 0);
    uint16_t sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum ^= GetLe16(other.data() + first + i);
    PutLe16(other.data() + first + 20, sum);
    EXPECT_EQ(MtfParseFileHeader(other.data(), int32_t(other.size()), &name, &size, nullptr, &attributes,
                                 &consumed, &entry, &flag),
              0);
    MemFree(&name);
    ObjRelease(&none);
}

TEST_F(Mtf, StreamHeadersAndTrailersFromBytes) {
    TapeDataO* piece = nullptr;
    ASSERT_EQ(MtfCreateStreamHeader(&piece, nullptr, 5000), 1);
    Bytes stan = take(piece);
    ASSERT_EQ(stan.size(), 22u);
    OsDataO* stream = nullptr;
    // Padding starts at 1 so that the 0 expected later must have been written by the parser.
    int32_t headerLength = 0, padding = 1;
    int64_t length = 0;
    ASSERT_EQ(MtfParseStreamHeader(stan.data(), 21, &stream, &headerLength, &length, &padding), 1);
    EXPECT_EQ(headerLength, -1);
    ASSERT_EQ(MtfParseStreamHeader(stan.data(), 22, &stream, &headerLength, &length, &padding), 1);
    EXPECT_EQ(headerLength, 22);
    EXPECT_EQ(length, 5000);
    EXPECT_EQ(padding, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(GetLe32(stream->data.data), 1u);
    ObjRelease(&stream);
    // One changed bit in the header breaks its checksum, so a complete 22-byte header is refused
    // outright, unlike the short one, which asked for more.
    stan[3] ^= 0x20;
    EXPECT_EQ(MtfParseStreamHeader(stan.data(), 22, &stream, &headerLength, &length, &padding), 0);
    EXPECT_TRUE(hvtest::Traced("Failed to unpack MTF_STREAM_DESC_LAYOUT"));

    MediaFormatDataStreamO* named = nullptr;
    ASSERT_EQ(MtfDataStreamCreate(&named), 1);
    // A named stream puts a 4-byte length and the name in front of its data: 22 + 4 + 6 = 32.
    named->nameLength = 6;
    ASSERT_EQ(MtfCreateStreamHeader(&piece, named, 100), 1);
    EXPECT_EQ(take(piece).size(), 32u);
    ObjRelease(&named);

    struct {
        int64_t position;
        int32_t count, length;
    } trailers[] = {{1026, 4, 2}, {1026, 1, -1}, {1024, 0, 0}, {7, 0, -1}, {7, 1, 1}};
    for (const auto& t : trailers) {
        int32_t got = 99;
        EXPECT_EQ(MtfParseStreamTrailer(stan.data(), t.count, t.position, &got), 1);
        EXPECT_EQ(got, t.length) << t.position << " " << t.count;
    }

    ASSERT_EQ(MtfCreateSavesetTrailer(&piece), 1);
    Bytes espb = take(piece);
    int32_t consumed = 0;
    EXPECT_EQ(MtfParseSavesetTrailer(espb.data(), 1024, &consumed), 1);
    EXPECT_EQ(consumed, 1024);
    EXPECT_EQ(MtfParseSavesetTrailer(espb.data(), 1000, &consumed), 1);
    EXPECT_EQ(consumed, -1);
    Bytes zero(1024, 0);
    EXPECT_EQ(MtfParseSavesetTrailer(zero.data(), 1024, &consumed), 1);
    // A block of zeros is accepted with nothing consumed, so the caller stays where it is. A valid
    // block of another type is refused instead.
    EXPECT_EQ(consumed, 0);
    ASSERT_EQ(MtfCreateSset(&piece, "s", "b", 0, 1), 1);
    Bytes sset = take(piece);
    EXPECT_EQ(MtfParseSavesetTrailer(sset.data(), 1024, &consumed), 0);
}

TEST_F(Mtf, ContextsAndTheirRelease) {
    MtfContextO* context = nullptr;
    ASSERT_EQ(MtfInitializeContext(&context), 1);
    EXPECT_EQ(context->legacy, 0);
    EXPECT_EQ(context->directoryId, 0);
    EXPECT_EQ(MtfReleaseContext(&context), 1);
    EXPECT_EQ(context, nullptr);
    ASSERT_EQ(MtfInitializeContextLegacy(&context), 1);
    EXPECT_EQ(context->legacy, 1);
    MtfReleaseContext(&context);
    EXPECT_EQ(MtfInitializeContext(nullptr), 0);
    TapeDataO* piece = nullptr;
    ASSERT_EQ(MtfTapeDataCreate(&piece, 4), 1);
    // Release checks the kind of the object before touching it. The refused piece still belongs to
    // the test, which frees it in the usual way.
    EXPECT_EQ(MtfReleaseContext(reinterpret_cast<MtfContextO**>(&piece)), 0);
    ObjRelease(&piece);
}

} // namespace
