// Which writer a label block came from: this system's two formats, the earlier release's
// two forms and foreign "VOL1" labels, tried in that order.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/trace.h"
#include "coretest.h"
#include "tapetest.h"
#include "hv/bytes.h"
#include "plugin/cpio.h"
#include "plugin/hv5label.h"
#include "plugin/mtf.h"
#include "plugin/mtfblocks.h"
#include "plugin/tapefmt.h"

namespace {

using Bytes = std::vector<uint8_t>;

using tapetest::take;

// Label blocks are built by TapeCreateLabel, or made by hand where it cannot write the form, and
// TapeParseLabel must then name the right format number. The hand-made ones are either plain text
// padded with spaces or a built format-2 block with one size field altered. The last test turns to
// the builder alone and checks which formats it refuses and what it traces.
class TapeLabel : public tapetest::Traced {};

Bytes created(int32_t format, const std::string& data = "record") {
    TapeDataO* piece = nullptr;
    EXPECT_EQ(TapeCreateLabel(&piece, 1024, "MEDIA01", 0x1234, 1, data.data(), int32_t(data.size()), format),
              1);
    return take(piece);
}

/* ntLabel - a format-2 TAPE block whose software name is cut to its first word, "Halvoren" */
Bytes ntLabel() {
    Bytes b = created(TAPE_FORMAT_MTF);
    const int softwareSize = 52 + 16 + 3 * 4; /* the fourth tape address of the TAPE body */
    // Checks that offset 80 (52 + 16 + 12) really holds the name's size, at two bytes a character,
    // before it is overwritten.
    EXPECT_EQ(hv::GetLe16(b.data() + softwareSize), 2 * strlen(MTF_SOFTWARE_NAME));
    // Only the size shrinks, to 16 bytes for eight letters; the name's characters stay where they
    // are.
    hv::PutLe16(b.data() + softwareSize, uint16_t(2 * strlen("Halvoren")));
    // The header checksum is the exclusive or of the 25 little-endian words in bytes 0 to 49, kept
    // in the word at 50.
    uint16_t sum = 0;
    for (int i = 0; i < 50; i += 2)
        sum ^= hv::GetLe16(b.data() + i);
    hv::PutLe16(b.data() + 50, sum);
    return b;
}

// A refused block gives 0. The -1 set at the start shows up as a mismatch if the parser succeeds
// without storing a format.
int32_t formatOf(const Bytes& block, int32_t length = -1) {
    int32_t format = -1;
    char data[1024];
    int32_t dataLength = sizeof data;
    if (!TapeParseLabel(&format, block.data(), length < 0 ? int32_t(block.size()) : length, data,
                        &dataLength))
        return 0;
    return format;
}

// Text longer than the size is cut, which is how the 36-byte case is made.
Bytes text(const std::string& s, size_t size) {
    Bytes out(size, ' ');
    memcpy(out.data(), s.data(), std::min(s.size(), size));
    return out;
}

TEST_F(TapeLabel, EachKindOfBlockIsTold) {
    Bytes cpioAlsoVol1 = created(TAPE_FORMAT_CPIO);
    // Matches both the cpio and the VOL1 test, so the answer 1 depends on cpio being tried first.
    memcpy(cpioAlsoVol1.data(), "VOL1", 4);
    struct Case {
        const char* what;
        Bytes block;
        int32_t format;
    } cases[] = {
        {"cpio label", created(TAPE_FORMAT_CPIO), 1},
        {"cpio label that also begins VOL1", cpioAlsoVol1, 1},
        {"MTF label", created(TAPE_FORMAT_MTF), 2},
        {"earlier Unix form, 37 bytes", text(HV5_UNIX_LABEL, 37), 4},
        {"earlier Unix form, 36 bytes", text(HV5_UNIX_LABEL, 36), 0},
        {"earlier Unix form in 80 bytes", text(HV5_UNIX_LABEL, 80), 4},
        {"earlier NT form", ntLabel(), 5},
        {"VOL1, 80 bytes", text("VOL1ABCDEF", 80), 6},
        {"VOL1, 79 bytes", text("VOL1ABCDEF", 79), 0},
        {"blank block", Bytes(1024, 0), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatOf(c.block), c.format) << c.what;
    EXPECT_EQ(Hv5NTParseLabel(created(TAPE_FORMAT_MTF).data(), 1024), 0) << "another software name";
    // One byte less than the 1024-byte block is enough to be refused.
    EXPECT_EQ(Hv5NTParseLabel(ntLabel().data(), 1023), 0);
}

TEST_F(TapeLabel, OnlyThisSystemsLabelsGiveBackTheirData) {
    for (int32_t format : {TAPE_FORMAT_CPIO, TAPE_FORMAT_MTF}) {
        Bytes block = created(format, "the label record");
        int32_t found = 0;
        char data[100] = {};
        // In: the room in data, here exactly the record's 16 characters; out: the bytes stored.
        int32_t length = 16;
        ASSERT_EQ(TapeParseLabel(&found, block.data(), int32_t(block.size()), data, &length), 1);
        EXPECT_EQ(found, format);
        EXPECT_EQ(std::string(data, size_t(length)), "the label record");
    }
    Bytes vol1 = text("VOL1XYZ", 80);
    int32_t found = 0, length = 50;
    char data[100];
    ASSERT_EQ(TapeParseLabel(&found, vol1.data(), 80, data, &length), 1);
    EXPECT_EQ(found, 6);
    // A foreign label is recognised but carries no record, so the 50 passed in comes back as 0.
    EXPECT_EQ(length, 0);
}

TEST_F(TapeLabel, CreatingRefusesFormatsItCannotWrite) {
    struct Case {
        int32_t format;
        const char* traced;
    } cases[] = {{0, "No Format sepecified"},
                 {3, "No Format sepecified"},
                 {4, "Invalid Format sepecified"},
                 {5, "Invalid Format sepecified"},
                 {6, nullptr}};
    for (const Case& c : cases) {
        TapeDataO* piece = nullptr;
        // Format 6 must trace no "sepecified", yet the four cases before it do, so their text has
        // to be taken out first.
        traces();
        EXPECT_EQ(TapeCreateLabel(&piece, 1024, "M", 1, 1, "x", 1, c.format), 0) << c.format;
        std::string out = traces();
        EXPECT_EQ(piece, nullptr);
        if (c.traced != nullptr)
            EXPECT_NE(out.find(c.traced), std::string::npos) << c.format << ": " << out;
        else
            EXPECT_EQ(out.find("sepecified"), std::string::npos) << out;
    }
}

} // namespace
