// The ready-made commands: identification stanzas from the serial-number and identification
// pages (with page lengths that claim more than the device sent), compression, request sense
// limits, mode sense outputs and the log page decoder.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "core/objwrappers.h"
#include "core/stnzlist.h"
#include "hvtest.h"
#include "scsi/scsicmd.h"
#include "scsi/scsicmdset.h"
#include "scsi/scsilut.h"
#include "scsi/scsiopen.h"
#include "scsitest.h"

namespace {

using hvsg::SgSim;
using scsitest::InShimChild;
using scsitest::Passed;
using scsitest::RunSelf;

// Checks the bytes that the ready-made commands send and the values they take from the answers.
// Most cases replace the handle's transport with a scripted function that records each CDB and
// lets the test's lambda answer, so no device is opened. The identification case opens a simulated
// changer in a child process, while the parent queues the raw INQUIRY answers and judges the
// child's result. gDevice and gSent are shared by the scripted cases, so a test sets the first
// before sending and clears the second before counting.
std::string stanzaKey(ListO* list, const char* title, const char* key) {
    char* text = nullptr;
    if (StnzListGetString(&text, list, "Device", title, key, "") != 1 || text == nullptr)
        return "";
    std::string s = text;
    MemFree(&text);
    return s;
}

/* A device played by the test: answers each command block it is given. */
std::function<int32_t(ScsiCmdO*)> gDevice;
// Holds only the cdbLength bytes in use, so comparing an entry checks the CDB's length as well as
// its contents.
std::vector<std::vector<uint8_t>> gSent;

// Has the shape of a transport and passes on the lambda's return value: 0 for carried out, with
// the SCSI result in the block's status.
int32_t scripted(ScsiFdO*, ScsiCmdO* c) {
    gSent.emplace_back(c->cdb, c->cdb + c->cdbLength);
    return gDevice(c);
}

class ScsiCmdSetTest : public scsitest::ScsiTest {
protected:
    void SetUp() override {
        scsitest::ScsiTest::SetUp();
        ScsiInitLookupTables(nullptr);
        h_ = ScsiCreateFdObject("/dev/sg0", nullptr);
        // Replaces the transport on a handle that is never opened, so commands reach the script
        // without a descriptor.
        h_->transport = scripted;
        gSent.clear();
    }
    void TearDown() override {
        ObjRelease(&h_);
        scsitest::ScsiTest::TearDown();
    }
    ScsiFdO* h_ = nullptr;
};

/* reply - a data-in answer of these bytes */
int32_t reply(ScsiCmdO* c, const std::vector<uint8_t>& bytes) {
    // Copies no more than the shorter of answer and buffer. Bytes past a short answer keep what
    // the command had put there.
    if (c->data != nullptr && c->dataLength > 0)
        memcpy(c->data, bytes.data(), std::min<size_t>(bytes.size(), size_t(c->dataLength)));
    c->status = 0;
    return 0;
}

// Each row gives the drive's compression byte, the wanted state and the number of commands
// expected. In byte 14, 0x40 means the drive can compress and 0x80 means compression is on, so
// turning it on changes 0x40 to 0xC0.
TEST_F(ScsiCmdSetTest, CompressionIsSetOnlyWhereTheDriveCanAndMustChange) {
    struct Case {
        uint8_t byte14;
        int32_t on;
        size_t commands;  /* MODE SENSE, and MODE SELECT when one is sent */
        uint8_t selected; /* byte 14 sent back */
    } cases[] = {
        {0x00, 1, 1, 0},    /* DCC clear: the drive cannot compress */
        {0xC0, 1, 1, 0},    /* already on */
        {0x40, 1, 2, 0xC0}, /* capable and off: switched on */
        {0xC0, 0, 2, 0x40}, /* on: switched off */
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(int(k.byte14));
        gSent.clear();
        std::vector<uint8_t> selected;
        gDevice = [&](ScsiCmdO* c) {
            if (c->cdb[0] == 0x15) {
                selected.assign(static_cast<uint8_t*>(c->data),
                                static_cast<uint8_t*>(c->data) + c->dataLength);
                return 0;
            }
            // The 28 bytes are a 4-byte mode header, an 8-byte block descriptor and the 16-byte
            // page 0x0F starting at byte 12. Byte 0 is 27 because the length does not count
            // itself.
            std::vector<uint8_t> page(28, 0);
            page[0] = 27;
            page[4] = 0x42;
            page[12] = 0x0F;
            page[14] = k.byte14;
            return reply(c, page);
        };
        // Starting from -1, a value neither output should take, shows that both were written.
        int32_t capable = -1, on = -1;
        ASSERT_EQ(ScsiGetTapeCompression(h_, &capable, &on), 0);
        EXPECT_EQ(capable, (k.byte14 & 0x40) ? 1 : 0);
        EXPECT_EQ(on, (k.byte14 & 0x80) ? 1 : 0);
        // Drops the MODE SENSE of the query above, so the count below covers
        // ScsiSetTapeCompression alone.
        gSent.clear();
        EXPECT_EQ(ScsiSetTapeCompression(h_, k.on), 0);
        ASSERT_EQ(gSent.size(), k.commands);
        if (k.commands == 2) {
            EXPECT_EQ(gSent[1], (std::vector<uint8_t>{0x15, 0x10, 0, 0, 28, 0}));
            ASSERT_EQ(selected.size(), 28u);
            // The sensed page is sent back with changes: the length byte is zeroed, as it is
            // reserved in MODE SELECT, and the density 0x42 becomes 0x7F, the code for no change.
            EXPECT_EQ(selected[0], 0);
            EXPECT_EQ(selected[4], 0x7F);
            EXPECT_EQ(selected[14], k.selected);
        }
    }
}

TEST_F(ScsiCmdSetTest, OutputsAreWrittenOnlyOnSuccess) {
    // One answer serves all four queries: byte 1 is the medium type 0x26, bit 7 of byte 2 is write
    // protection, byte 4 is the density, and bytes 9 to 11 are the block length 00 02 00, or 512.
    gDevice = [](ScsiCmdO* c) { return reply(c, {11, 0x26, 0x80, 8, 0x44, 0, 0, 0, 0, 0, 0x02, 0x00}); };
    int32_t size = -1, wp = -1, density = -1, type = -1;
    EXPECT_EQ(ScsiGetTapeBlockSize(h_, &size), 0);
    EXPECT_EQ(ScsiTapeIsWriteProtected(h_, &wp), 0);
    EXPECT_EQ(ScsiGetTapeDensity(h_, &density), 0);
    EXPECT_EQ(ScsiGetTapeMediaType(h_, &type), 0);
    EXPECT_EQ(size, 512);
    EXPECT_EQ(wp, 1);
    EXPECT_EQ(density, 0x44);
    EXPECT_EQ(type, 0x26);
    // The transport succeeds but the device reports a check condition. The command must return
    // that status of 2 and leave the output at -1.
    gDevice = [](ScsiCmdO* c) {
        c->status = 2;
        c->sense[0] = 0x70;
        c->sense[2] = 2;
        return 0;
    };
    size = -1;
    EXPECT_EQ(ScsiGetTapeBlockSize(h_, &size), 2);
    EXPECT_EQ(size, -1);

    /* REQUEST SENSE of 256 bytes or more is refused before anything is sent. */
    gSent.clear();
    gDevice = [](ScsiCmdO* c) { return reply(c, {0x70}); };
    std::vector<uint8_t> buffer(256);
    // The allocation length is a single CDB byte, so 255 is the largest that fits.
    EXPECT_EQ(ScsiRequestSense(h_, buffer.data(), 256), -1);
    EXPECT_TRUE(gSent.empty());
    EXPECT_EQ(ScsiRequestSense(h_, buffer.data(), 255), 0);
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0], (std::vector<uint8_t>{0x03, 0, 0, 0, 255, 0}));
    /* The other fixed CDBs. */
    gSent.clear();
    // Only the CDBs matter from here on, so the return values are not looked at. The count -2 must
    // appear as FF FF FE.
    ScsiPositionMedia(h_, 1, -2);
    ScsiWriteFilemarks(h_, 1, 3);
    // Arguments wider than their field are narrowed: 7 is sent as 3 here, and the 5 on the next
    // line as 1.
    ScsiLoad(h_, 7);
    ScsiPreventMediaRemoval(h_, 5);
    // Page 0x2E is sent as 0x6E because 0x40 in the same byte asks for cumulative values.
    ScsiLogSense(h_, 0x2E, buffer.data(), 64);
    ScsiResetLogPages(h_);
    // The CDB shows only the 12-byte parameter length; the block size travels in the data, which
    // this test does not compare.
    ScsiSetTapeBlockSize(h_, 0x12345);
    EXPECT_EQ(gSent, (std::vector<std::vector<uint8_t>>{{0x11, 1, 0xFF, 0xFF, 0xFE, 0},
                                                        {0x10, 1, 0, 0, 3, 0},
                                                        {0x1B, 0, 0, 0, 3, 0},
                                                        {0x1E, 0, 0, 0, 1, 0},
                                                        {0x4D, 0, 0x6E, 0, 0, 0, 0, 0, 64, 0},
                                                        {0x4C, 2, 0, 0, 0, 0, 0, 0, 0, 0},
                                                        {0x15, 0, 0, 0, 12, 0}}));
}

TEST_F(ScsiCmdSetTest, LogPagesDecodeWithinWhatIsThere) {
    /* Page 0x2E: parameter 1 of 6 bytes, parameter 2 of 2 bytes. */
    std::vector<uint8_t> page = {0x2E, 0,    0,    16,   0, 1, 0x40, 6, 0x01, 0x02,
                                 0x03, 0x04, 0x05, 0x06, 0, 2, 0x40, 2, 0x12, 0x34};
    int64_t wide = 0;
    int32_t narrow = 0;
    // All six bytes of parameter 1 fit the 64-bit result. The 32-bit decoder below keeps the last
    // four of them, 03 04 05 06.
    EXPECT_EQ(ScsiDecodeLogSenseInt64(page.data(), int32_t(page.size()), 1, &wide), 0);
    EXPECT_EQ(wide, 0x010203040506LL);
    EXPECT_EQ(ScsiDecodeLogSense(page.data(), int32_t(page.size()), 1, &narrow), 0);
    EXPECT_EQ(narrow, 0x03040506);
    EXPECT_EQ(ScsiDecodeLogSense(page.data(), int32_t(page.size()), 2, &narrow), 0);
    EXPECT_EQ(narrow, 0x1234);
    // A known value shows that a missing parameter returns -1 without touching the output.
    narrow = 7;
    EXPECT_EQ(ScsiDecodeLogSense(page.data(), int32_t(page.size()), 3, &narrow), -1);
    EXPECT_EQ(narrow, 7);
    // Three bytes are less than the 4-byte page header, so there is nothing to decode.
    EXPECT_EQ(ScsiDecodeLogSense(page.data(), 3, 1, &narrow), -1);

    /* A header claiming 200 bytes, decoded with 100: a shortfall of 104, and the 96 there. */
    std::vector<uint8_t> big(100, 0);
    big[0] = 0x0C;
    big[3] = 200;
    // Twelve parameters of 8 bytes fill the 96 bytes after the header exactly; the last value byte
    // is at 4 + 88 + 7 = 99. Parameter 11 therefore holds 111 and must still be found.
    for (int p = 0; p < 12; ++p) {
        big[4 + p * 8 + 1] = uint8_t(p);
        big[4 + p * 8 + 3] = 4;
        big[4 + p * 8 + 7] = uint8_t(100 + p);
    }
    hvtest::TracedLines().clear();
    EXPECT_EQ(ScsiDecodeLogSense(big.data(), 100, 11, &narrow), 0);
    EXPECT_EQ(narrow, 111);
    // The page claims 4 + 200 = 204 bytes and 100 were given, which leaves 104.
    EXPECT_TRUE(hvtest::Traced("Log page need to read 104 more bytes"));
    // Parameter 12 would start at byte 100, just past the buffer, so the search must stop there
    // although the header claims more.
    EXPECT_EQ(ScsiDecodeLogSense(big.data(), 100, 12, &narrow), -1);

    /* Through the device: LOG SENSE of 4096 bytes, then the decoder. */
    gDevice = [&](ScsiCmdO* c) { return reply(c, page); };
    EXPECT_EQ(ScsiGetLogEntry(h_, 0x2E, 2, &narrow), 0);
    EXPECT_EQ(narrow, 0x1234);
    EXPECT_EQ(ScsiGetLogEntry(h_, 0x2E, 9, &narrow), -1);
    EXPECT_TRUE(hvtest::Traced("GETLOGENTRY NO CODE 9 IN LOG PAGE 2e"));
}

/* Identification through sgsim, whose fault scripts answer the three INQUIRYs in turn. */
class ScsiIdentTest : public scsitest::ScsiTest {
protected:
    scsitest::Home home_;
};

// Gives two lowercase digits per byte, the form in which the answers are written into the sgsim
// fault scripts; b has room for the two digits and the terminator.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[3];
    for (uint8_t x : bytes) {
        snprintf(b, sizeof b, "%02x", x);
        s += b;
    }
    return s;
}

// Builds a 36-byte answer whose text fields are padded with spaces, which the child expects to be
// trimmed. Byte 4 is 31, the bytes after it; 0x80 in byte 1 marks removable media, and 0x30 in
// byte 7 sets the wide and synchronous bits.
std::vector<uint8_t> standardInquiry(uint8_t type) {
    std::vector<uint8_t> d(36, ' ');
    d[0] = type;
    d[1] = 0x80;
    d[2] = 5;
    d[3] = 2;
    d[4] = 31;
    d[5] = d[6] = 0;
    d[7] = 0x30;
    memcpy(&d[8], "ACME", 4);
    memcpy(&d[16], "ROBOT", 5);
    memcpy(&d[32], "0100", 4);
    return d;
}

// The same test body runs twice: the parent starts sgsim and queues the answers, then RunSelf runs
// it again as the child, which takes the first branch.
TEST_F(ScsiIdentTest, PagesBecomeStanzasWithinTheBytesSent) {
    if (InShimChild()) {
        ScsiInitLookupTables(nullptr);
        ScsiFdO* h = ScsiCreateFdObject("/dev/sg0", nullptr);
        ASSERT_EQ(ScsiOpen(h), 0);
        EXPECT_STREQ(h->vendor, "ACME");
        EXPECT_STREQ(h->product, "ROBOT");
        EXPECT_STREQ(h->revision, "0100");
        EXPECT_EQ(h->deviceType, 8);
        EXPECT_EQ(h->removable, 1);
        EXPECT_EQ(h->synchronous, 1);
        EXPECT_EQ(h->wide, 1);
        // Trailing spaces of the serial number are removed but leading ones are kept.
        EXPECT_EQ(stanzaKey(h->options, "Serial Number", "Value"), "  SN42");
        EXPECT_EQ(stanzaKey(h->options, "Identification", "EUI-64"), "50060B0000C26200");
        /* The descriptor that claims more than was sent adds nothing. */
        EXPECT_EQ(stanzaKey(h->options, "Identification", "FC-PH"), "");
        /* Both stanzas were put in front of what the list held. */
        ASSERT_EQ(h->options->count, 2);
        EXPECT_STREQ(ObjGetStanza(h->options->first->item)->title, "Identification");
        ScsiClose(h);
        ObjRelease(&h);
        return;
    }
    SgSim sim(home_.path(), "changer lib0 sg=0 btl=0:0:5:0 serial=LIB00001 slots=2\n");
    ASSERT_TRUE(sim.ok()) << sim.error();
    // Header of page 0x80 for device type 8, with a length of 8 that matches the padded text added
    // below.
    std::vector<uint8_t> serial = {0x08, 0x80, 0x00, 0x08};
    for (char ch : std::string("  SN42  "))
        serial.push_back(uint8_t(ch));
    /* Page length 0xF0, an EUI-64, then an FC-PH descriptor of 0xE0 bytes of which none came. */
    std::vector<uint8_t> ident = {0x08, 0x83, 0x00, 0xF0, 0x01, 0x02, 0x00, 0x08, 0x50, 0x06,
                                  0x0B, 0x00, 0x00, 0xC2, 0x62, 0x00, 0x01, 0x03, 0x00, 0xE0};
    // Each script answers one INQUIRY, so the order must follow the open: standard data, then the
    // serial number page, then the identification page.
    ASSERT_EQ(sim.control("fault sg0 op=12 count=1 data=" + hex(standardInquiry(8))), 0);
    ASSERT_EQ(sim.control("fault sg0 op=12 count=1 data=" + hex(serial)), 0);
    ASSERT_EQ(sim.control("fault sg0 op=12 count=1 data=" + hex(ident)), 0);
    auto r = RunSelf(sim, home_.path());
    // The child's assertions reach the parent only through this result, and its output is shown
    // when it fails.
    EXPECT_TRUE(Passed(r)) << r.out << r.err;
}

} // namespace
