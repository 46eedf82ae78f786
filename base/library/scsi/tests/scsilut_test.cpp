// Words for SCSI codes: the built-in rows, the sense texts read from the extra file and
// generic.lut (order, the 1023-entry limit, comments), and the shipped generic.lut itself.
#include <gtest/gtest.h>

#include <string>

#include "hvtest.h"
#include "scsi/scsicmd.h"
#include "scsi/scsilut.h"
#include "scsitest.h"

namespace {

using scsitest::ScsiTest;

class ScsiLut : public ScsiTest {
protected:
    hvtest::TempHome home; /* before the context starts, so the home directory is this one */
};

std::string lines(int count, const char* prefix) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        char line[64];
        snprintf(line, sizeof line, "%02x %02x %s %d\n", i / 256, i % 256, prefix, i);
        s += line;
    }
    return s;
}

TEST_F(ScsiLut, BuiltInRowsAndUnknownCodes) {
    /* Before any load the sense texts are empty: row 4 knows nothing. */
    EXPECT_STREQ(ScsiLookup(0x3A00, 4), "<UNKNOWN>");
    ASSERT_EQ(ScsiInitLookupTables(nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("ScsiInitLookupTables((null))"));
    EXPECT_TRUE(hvtest::Traced("SenseInfoLookup contains 0 entrys"));
    struct Case {
        int32_t key, row;
        const char* text;
    } cases[] = {
        {0x1B, 0, "LOAD/UNLOAD"},
        {0x06, 0, "<UNKNOWN>"},
        {0xE7, 0, "INITIALISE ELEMENT STATUS WITH RANGE"},
        {0x00, 0, "TEST UNIT READY"},
        {3, 5, "<UNKNOWN>"},
        {3, -1, "<UNKNOWN>"},
        {0x18, 1, "RESERVATION CONFLICT"},
        {0x30, 1, "<UNKNOWN>"},
        {8, 2, "Medium changer"},
        {10, 2, "<UNKNOWN>"},
        {15, 3, "RESERVED"},
        {0x3A00, 4, "<UNKNOWN>"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ScsiLookup(c.key, c.row), c.text) << c.key << " row " << c.row;
    EXPECT_STREQ(ScsiFastLookup(5, 3), "ILLEGAL REQUEST");
    EXPECT_STREQ(ScsiFastLookup(0x1B, 0), "LOAD/UNLOAD");
}

TEST_F(ScsiLut, ExtraFileComesFirstAndTheTableHoldsAtMost1023) {
    home.write("devices/generic.lut",
               "# a comment line\n3a 00 Medium not present\n" + lines(1500, "generic"));
    ScsiInitLookupTables(nullptr);
    EXPECT_STREQ(ScsiLookup(0x3A00, 4), "Medium not present");
    EXPECT_TRUE(hvtest::Traced("SenseInfoLookup contains 1023 entrys"));
    /* Entry 1023 of the file (the 1022nd numbered line) is in, the next one is not. */
    EXPECT_STREQ(ScsiLookup(0x03FD, 4), "generic 1021");
    EXPECT_STREQ(ScsiLookup(0x03FE, 4), "<UNKNOWN>");

    home.write("extra.lut", "0x3a 0x00 No cartridge in the drive\r\n" + lines(99, "extra"));
    hvtest::TracedLines().clear();
    ScsiInitLookupTables("extra.lut");
    EXPECT_TRUE(hvtest::Traced("SenseInfoLookup contains 100 entrys"));
    EXPECT_TRUE(hvtest::Traced("SenseInfoLookup contains 1023 entrys"));
    EXPECT_STREQ(ScsiLookup(0x3A00, 4), "No cartridge in the drive");
    EXPECT_STREQ(ScsiLookup(0x0010, 4), "extra 16");
    /* generic.lut's first 923 entries: its 3a 00 and numbered lines 0..921. */
    EXPECT_STREQ(ScsiLookup(0x0399, 4), "generic 921");
    EXPECT_STREQ(ScsiLookup(0x039A, 4), "<UNKNOWN>");

    /* A reload with no file left empties the table in place. */
    unlink(home.file("devices/generic.lut").c_str());
    ScsiInitialiseSenseInfo(nullptr);
    EXPECT_STREQ(ScsiLookup(0x3A00, 4), "<UNKNOWN>");
}

TEST_F(ScsiLut, ShippedGenericLutLoadsStandardTexts) {
    std::string tree = hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/devices/generic.lut");
    ASSERT_FALSE(tree.empty());
    home.write("devices/generic.lut", tree);
    ScsiInitLookupTables(nullptr);
    EXPECT_STREQ(ScsiLookup(0x3A00, 4), "MEDIUM NOT PRESENT");
    EXPECT_STREQ(ScsiLookup(0x2400, 4), "INVALID FIELD IN CDB");
    EXPECT_STREQ(ScsiLookup(0x0001, 4), "FILEMARK DETECTED");
    EXPECT_STREQ(ScsiLookup(0x0005, 4), "END-OF-DATA DETECTED");
}

TEST(ScsiHex, DumpsAndLeafNames) {
    const uint8_t bytes[] = {0x12, 0xAB};
    char text[7] = "xxxxxx";
    HexDumpMem(bytes, 2, text);
    EXPECT_EQ(std::string(text, 7), std::string("12 ab \0", 7));
    std::string out = hvtest::CaptureStdout([&] { HexDump(bytes, 2); });
    EXPECT_EQ(out, "12 ab \n");
    EXPECT_STREQ(removePath("/dev/nst0"), "nst0");
    EXPECT_STREQ(removePath("sg1"), "sg1");
}

} // namespace
