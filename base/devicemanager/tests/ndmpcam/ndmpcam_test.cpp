// SCSI handles over NDMP against ndmpfiler, our NDMP server in front of sgsim's tape and
// changer: addresses and the one connection, the 48 internal handles, six-byte-only tapes,
// sense with good status, the emulated MODE SELECT, READ, WRITE, WRITE FILEMARKS and SPACE
// (with a server that lies about residues), and a server that refuses pass-through. The
// server's notes tell what went out on the wire; sgsim's own log and sg_raw read the tape.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "../ndmpfilerrun.h"
#include "../../../library/scsi/tests/scsitest.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/security.h"
#include "core/stnzoption.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"
#include "ndmpcam/ndmpcamint.h"
#include "scsi/scsilut.h"
#include "sgsimrun.h"

namespace {

// The tests drive SCSI handles through the library's own calls and judge both ends: the result and
// sense bytes on the handle, and the server's notes of what reached it. The fixture stacks a
// simulated tape and changer, the server in front of them, and a configuration pointing at that
// server. start() has to come before the first open(), and a test that loops over settings calls
// stop() before the next start(), because handles, connection and server belong to one round.
// TearDown() calls stop() once more, which then finds no handles left.
class NdmpCam : public hvtest::CoreTest {
protected:
    // Set in the constructor, so the values are in place when SetUp() runs.
    NdmpCam() {
        traceLevel_ = TRACE_VERBOSE;
        checkBlocks_ = false;
    }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        hvtest::StartRecordingTrace();
        key_ = ndmpfilerrun::SafeKey("camkey");
        // This process gets the same key that start() hands to WriteNdmpConfig; the two must stay
        // equal.
        NdmpSetPasswordKey(key_.c_str());
        ScsiInitLookupTables(nullptr);
        port_ = hvtest::FreeTcpPort();
    }
    void TearDown() override {
        // Printed before stop(), so the dump ends with the test's own traffic and not with that of
        // closing the handles.
        if (HasFailure()) {
            for (const auto& line : hvtest::TracedLines())
                fprintf(stderr, "trace: %s\n", line.c_str());
            fprintf(stderr, "notes: %s\n", hvtest::ReadFile(home_.file("notes")).c_str());
            fprintf(stderr, "filer: %s\n", hvtest::ReadFile(home_.file("filer.log")).c_str());
        }
        stop();
        hvtest::CoreTest::TearDown();
    }

    /* stop - handles closed, the connection dropped, the server and sgsim stopped */
    void stop() {
        // ScsiClose also meets handles that failed to open or that a test has closed itself, so it
        // has to put up with both.
        for (ScsiFdO*& h : handles_) {
            ScsiClose(h);
            ObjRelease(&h);
        }
        handles_.clear();
        // The order runs from user to used: handles need the session, the session needs the
        // server, and the server needs the simulated devices.
        ndmpcam::ReleaseSession();
        filer_.stopByClosingInput();
        sim_.reset();
    }

    /* start - sgsim with a tape (holding files of blocks) and a changer, ndmpfiler in front
     * of them with extra options, and the configuration naming it "filer1" with these
     * server behaviour settings */
    void start(const std::vector<std::string>& filerOptions = {}, const std::string& settings = "",
               const std::vector<std::vector<uint32_t>>& files = {}) {
        // Notes of an earlier round are removed, so that searches and line counts see only this
        // round's traffic.
        unlink(home_.file("notes").c_str());
        // A new port for each round, so a second start() in one test does not wait for the last
        // server's port to come free.
        port_ = hvtest::FreeTcpPort();
        // The outer list is the tape's files and the inner one the block sizes in each: {{512},
        // {512}} is two files of one 512-byte block, with a mark after the first block.
        scsitest::TapeImage(home_.file("t.img"), files);
        sim_ = std::make_unique<hvsg::SgSim>(
            home_.path(), "tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00001\n"
                          "changer lib0 sg=1 btl=0:0:5:0 serial=LIB00001 slots=4 ports=1 drives=drv0\n"
                          "medium HVT001L5 image=" +
                              home_.file("t.img") + " drive=drv0\n");
        ASSERT_TRUE(sim_->ok()) << sim_->error();
        ASSERT_TRUE(ndmpfilerrun::StartFiler(*sim_, filer_, port_, home_.file("notes"),
                                             home_.file("filer.log"), filerOptions))
            << hvtest::ReadFile(home_.file("filer.log"));
        // Both names lead to the same port, so filer2 could be reached as well; when a handle on
        // it is refused, the name is the reason.
        ASSERT_TRUE(ndmpfilerrun::WriteNdmpConfig(home_.path(), {"filer1", "filer2"}, port_, "NDMPFILER",
                                                  key_.c_str(), settings));
    }

    std::string notes() const { return hvtest::ReadFile(home_.file("notes")); }
    /* The pass-through CDBs the server received, in hex. */
    std::vector<std::string> cdbs() const {
        std::vector<std::string> out;
        // The four characters of the prefix are cut off, so "CDB 1a0000000c00" becomes
        // "1a0000000c00".
        for (const auto& line : hvtest::LinesStartingWith(home_.file("notes"), "CDB "))
            out.push_back(line.substr(4));
        return out;
    }

    /* open - a handle on an address; its open result */
    int32_t open(const std::string& address, ScsiFdO** out = nullptr) {
        ScsiFdO* h = ScsiCreateFdObject(address.c_str(), nullptr);
        // Kept before the open is tried, so stop() releases the handle even when the open fails.
        // Callers must not release it themselves.
        handles_.push_back(h);
        if (out != nullptr)
            *out = h;
        return ScsiOpen(h);
    }

    /* command - one CDB through the handle's transport: ScsiCmd's result */
    int32_t command(ScsiFdO* h, std::vector<uint8_t> cdb, int32_t direction = SCSI_DIR_NONE,
                    void* data = nullptr, int32_t length = 0) {
        // The command block belongs to the handle and is used again for each command. Clearing it
        // drops the old sense bytes, so what a test reads afterwards comes from this command; it
        // has to be read before the next one.
        ScsiCmdO* c = h->command;
        memset(c, 0, sizeof *c);
        c->cdbLength = int32_t(cdb.size());
        // The CDB must fit the fixed array in the command block; nothing here checks its length.
        memcpy(c->cdb, cdb.data(), cdb.size());
        c->direction = direction;
        c->data = data;
        c->dataLength = length;
        c->timeout = 60;
        return ScsiCmd(h, 1);
    }

    hvtest::TempHome home_;
    hvtest::Started filer_;
    std::unique_ptr<hvsg::SgSim> sim_;
    std::vector<ScsiFdO*> handles_;
    int port_ = 0;
    std::string key_;
};

TEST_F(NdmpCam, AddressesOpenOnTheOneServerOnly) {
    start();
    struct Case {
        const char* address;
        int32_t result;
        int32_t type;
    };
    // The order matters: the filer1 rows make the connection that the filer2 row is then refused
    // against. Refused rows leave a handle in handles_ too, so handles_[1] below is the tape of
    // the second row.
    const Case cases[] = {
        {"Tape filer1", 257, 0},             // no colon: not an address
        {"Tape filer1:nrst0a", 0, 0x101},    // tape, identified through NDMP
        {"Device filer1:mc0", 0, 0x108},     // robot
        {"Tape filer2:nrst0a", 257, 0},      // another server than the connection's
        {"Device :mc0", 257, 0},             // empty server
        {"Cartridge filer1:nrst0a", 257, 0}, // neither word
    };
    for (const Case& c : cases) {
        ScsiFdO* h = nullptr;
        EXPECT_EQ(open(c.address, &h), c.result) << c.address;
        if (c.result == 0) {
            EXPECT_EQ(h->deviceType, c.type) << c.address;
        } else {
            EXPECT_EQ(h->descriptor, -1) << c.address;
        }
    }
    /* The tape opened on filer1 as nrst0a; nothing was opened for filer2. */
    EXPECT_NE(notes().find("TAPE_OPEN nrst0a"), std::string::npos);
    // One line in all: neither the refused tape addresses nor the robot may add another.
    EXPECT_EQ(hvtest::LinesStartingWith(home_.file("notes"), "TAPE_OPEN").size(), 1u) << notes();
    EXPECT_TRUE(hvtest::TracedContaining("Device on server 'filer2' but connected to 'filer1'"));
    /* The INQUIRY of the open went to sgsim's drive and changer, whose identities came back. */
    EXPECT_NE(handles_[1]->product, nullptr);
    EXPECT_FALSE(sim_->log("sg0").empty());
    EXPECT_FALSE(sim_->log("sg1").empty());
}

TEST_F(NdmpCam, FortyNinthHandleRunsOutOfInternalDescriptors) {
    start();
    // The same robot is opened again and again; each handle takes an internal descriptor of its
    // own.
    for (int i = 0; i < NDMPCAM_FDS; ++i)
        ASSERT_EQ(open("Device filer1:mc0"), 0) << i;
    // Counted after the loop, when the CDBs of the successful opens are already in the notes, so
    // only the failing open could change the number.
    size_t inquiries = cdbs().size();
    EXPECT_EQ(open("Device filer1:mc0"), 257);
    EXPECT_TRUE(hvtest::Traced("(NDMP) Run out of internal FDs"));
    EXPECT_EQ(cdbs().size(), inquiries) << "the 49th open sends nothing";
    /* A closed handle frees its descriptor for the next open. */
    ASSERT_EQ(ScsiClose(handles_[3]), 0);
    // The freed descriptor is the fourth of the row, so the next open has to find a gap in the
    // middle.
    EXPECT_EQ(open("Device filer1:mc0"), 0);
}

TEST_F(NdmpCam, SixByteOnlyTapeRefusesLongerCommandsWithoutSendingThem) {
    start({}, "Only Six Byte Tape Commands=true");
    ScsiFdO* tape = nullptr;
    ASSERT_EQ(open("Tape filer1:nrst0a", &tape), 0);
    size_t before = cdbs().size();
    uint8_t data[20] = {};
    // Opcode 0x34 has a ten-byte CDB. The refusal is a result of its own, 274, and not a check
    // condition, which would be 2.
    EXPECT_EQ(command(tape, {0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SCSI_DIR_IN, data, 20), 274); // READ POSITION
    EXPECT_EQ(cdbs().size(), before);
    EXPECT_EQ(command(tape, {0x00, 0, 0, 0, 0, 0}), 0); // TEST UNIT READY goes through
    // Twelve hex digits are the six zero bytes of TEST UNIT READY, so the last CDB on the wire is
    // this one and not the refused one.
    EXPECT_EQ(cdbs().back(), "000000000000");
}

TEST_F(NdmpCam, GoodStatusWithSenseIsACheckConditionOnlyWhenAskedFor) {
    struct Case {
        const char* settings;
        int32_t result;
    };
    // The server behaves the same in both rounds; only the client's setting differs, and with it
    // the result, 0 or 2.
    for (const Case& c : {Case{"", 0}, Case{"Check For Sense Data=true", 2}}) {
        start({"sense=00:700006"}, c.settings);
        ScsiFdO* tape = nullptr;
        ASSERT_EQ(open("Tape filer1:nrst0a", &tape), 0);
        EXPECT_EQ(command(tape, {0x00, 0, 0, 0, 0, 0}), c.result) << c.settings;
        if (c.result == 2) {
            // 0x70 is current sense in the fixed format, and key 6 in byte 2 is UNIT ATTENTION.
            EXPECT_EQ(tape->command->sense[0], 0x70);
            EXPECT_EQ(tape->command->sense[2], 0x06);
        }
        stop();
    }
}

TEST_F(NdmpCam, ModeSelectSetsTheFixedBlockSizeThatReadAndModeSenseSee) {
    start();
    ScsiFdO* tape = nullptr;
    ASSERT_EQ(open("Tape filer1:nrst0a", &tape), 0);
    size_t before = cdbs().size();
    // A four-byte header whose last byte gives the length of the block descriptor, 8, and then
    // that descriptor. Its last three bytes, 00 04 00, are the block size: 4 * 256 = 1024.
    uint8_t list[12] = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0x00, 0x04, 0x00};
    EXPECT_EQ(command(tape, {0x15, 0, 0, 0, 12, 0}, SCSI_DIR_OUT, list, 12), 0);
    EXPECT_EQ(cdbs().size(), before) << "MODE SELECT is kept here";
    std::vector<uint8_t> block(512);
    // Bytes 2 to 4 of the CDB are the length: 00 02 00 is 512 bytes, half the block size just set,
    // so the READ is refused.
    EXPECT_EQ(command(tape, {0x08, 0, 0, 0x02, 0, 0}, SCSI_DIR_IN, block.data(), 512), 2);
    EXPECT_EQ(tape->command->sense[2] & 0x0F, 5) << "illegal request";
    uint8_t sense[12] = {};
    EXPECT_EQ(command(tape, {0x1A, 0, 0, 0, 12, 0}, SCSI_DIR_IN, sense, 12), 0);
    EXPECT_EQ(cdbs().back(), "1a0000000c00") << "MODE SENSE goes to the drive";
    // Bytes 9 to 11 are the same block size field as in the list above, high byte first: 00 04 00
    // gives 1024.
    EXPECT_EQ((sense[9] << 16) | (sense[10] << 8) | sense[11], 1024);
}

TEST_F(NdmpCam, WrittenBlocksAndMarkReadBackAndSgRawAgrees) {
    start();
    ScsiFdO* tape = nullptr;
    ASSERT_EQ(open("Tape filer1:nrst0a", &tape), 0);
    std::string record(32768, '\0');
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, so data
    // shifted by less than 256 bytes would not compare equal.
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = char(i * 7);
    // The length 00 80 00 is 0x8000, or 32768 bytes, the size of the record.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(command(tape, {0x0A, 0, 0, 0x80, 0, 0}, SCSI_DIR_OUT, record.data(), 32768), 0);
    // One file mark after the three blocks, then a rewind (opcode 0x01), so the reads below start
    // at the first block.
    ASSERT_EQ(command(tape, {0x10, 0, 0, 0, 1, 0}), 0);
    ASSERT_EQ(command(tape, {0x01, 0, 0, 0, 0, 0}), 0);
    std::string back(32768, '\0');
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(command(tape, {0x08, 0, 0, 0x80, 0, 0}, SCSI_DIR_IN, back.data(), 32768), 0) << i;
        EXPECT_TRUE(back == record) << i;
    }
    // The fourth READ meets the mark instead of a block: check condition, with the FILEMARK bit,
    // 0x80, in sense byte 2.
    EXPECT_EQ(command(tape, {0x08, 0, 0, 0x80, 0, 0}, SCSI_DIR_IN, back.data(), 32768), 2);
    EXPECT_EQ(tape->command->sense[2] & 0x80, 0x80) << "the file mark";
    ASSERT_EQ(ScsiClose(tape), 0);
    // Handle and connection are given up first, so that sg_raw does not share the drive with the
    // NDMP session.
    NdmpCamCloseChannel();
    /* An independent reader of the tape: rewind, then the first block. */
    ASSERT_EQ(sim_->run("sg_raw", {"/dev/sg0", "01", "00", "00", "00", "00", "00"}).status, 0);
    std::string out = home_.file("first.bin");
    // The 32768 bytes asked of sg_raw must match the length in the CDB, 00 80 00.
    auto read =
        sim_->run("sg_raw", {"-r", "32768", "-o", out, "/dev/sg0", "08", "00", "00", "80", "00", "00"});
    ASSERT_EQ(read.status, 0) << read.out << read.err;
    EXPECT_TRUE(hvtest::ReadFile(out) == record);
}

TEST_F(NdmpCam, ReadMeetingAMarkSpacesOverItWhereTheServerDoesNot) {
    struct Case {
        const char* versions;
        const char* settings;
        bool spaces;
    };
    const Case cases[] = {
        {"versions=4", "", true},                             // version 4: always
        {"versions=3", "Does Not Pass Filemarks=true", true}, // older: when told
        {"versions=3", "", false},
    };
    for (const Case& c : cases) {
        // The first READ takes the only block of the first file, so the second one stands at the
        // mark.
        start({c.versions}, c.settings, {{512}, {512}});
        ScsiFdO* tape = nullptr;
        ASSERT_EQ(open("Tape filer1:nrst0a", &tape), 0);
        std::vector<uint8_t> block(512);
        EXPECT_EQ(command(tape, {0x08, 0, 0, 0x02, 0, 0}, SCSI_DIR_IN, block.data(), 512), 0) << c.versions;
        EXPECT_EQ(command(tape, {0x08, 0, 0, 0x02, 0, 0}, SCSI_DIR_IN, block.data(), 512), 2) << c.versions;
        EXPECT_EQ(tape->command->sense[2] & 0x80, 0x80) << "the mark is reported";
        // The note is of one space forward over one mark, sent by the client itself. The caller
        // sees the same check condition in all three cases, so only the notes tell them apart.
        bool spaced = notes().find("MTIO 0 1\n") != std::string::npos;
        EXPECT_EQ(spaced, c.spaces) << c.versions << " " << c.settings;
        stop();
    }
}

TEST_F(NdmpCam, TwoMarksOnAServerThatWritesOneAtCloseWriteOneAndReopenReadOnly) {
    start({}, "Writes Extra Filemarks=true");
    ScsiFdO* tape = nullptr;
    ASSERT_EQ(open("Tape filer1:nrst0a", &tape), 0);
    std::string record(1024, 'w');
    ASSERT_EQ(command(tape, {0x0A, 0, 0, 0x04, 0, 0}, SCSI_DIR_OUT, record.data(), 1024), 0);
    // Two marks are asked for, but only one is sent: closing the tape makes the server write the
    // second, and the client then opens it again.
    ASSERT_EQ(command(tape, {0x10, 0, 0, 0, 2, 0}), 0);
    auto opens = hvtest::LinesStartingWith(home_.file("notes"), "TAPE_OPEN");
    ASSERT_FALSE(opens.empty());
    EXPECT_EQ(opens.back(), "TAPE_OPEN nrst0a 0") << "reopened read-only";
    // The blank after the 5 belongs to the prefix, so an operation number that merely begins with
    // 5 does not count.
    EXPECT_EQ(hvtest::LinesStartingWith(home_.file("notes"), "MTIO 5 ").size(), 1u) << notes();
    EXPECT_NE(notes().find("MTIO 5 1\n"), std::string::npos);
    /* Read back: the block, then the mark we wrote and the one the close wrote. */
    ASSERT_EQ(command(tape, {0x01, 0, 0, 0, 0, 0}), 0);
    std::string back(1024, '\0');
    EXPECT_EQ(command(tape, {0x08, 0, 0, 0x04, 0, 0}, SCSI_DIR_IN, back.data(), 1024), 0);
    EXPECT_TRUE(back == record);
    // Both READs must end at a mark, which proves that the close supplied the second one and that
    // the total is what the caller asked for.
    for (int mark = 0; mark < 2; ++mark) {
        EXPECT_EQ(command(tape, {0x08, 0, 0, 0x04, 0, 0}, SCSI_DIR_IN, back.data(), 1024), 2) << mark;
        EXPECT_EQ(tape->command->sense[2] & 0x80, 0x80) << mark;
    }
}

TEST_F(NdmpCam, SpaceOverMissingMarksReportsTheResidueEvenWhenTheServerDoesNot) {
    struct Case {
        const char* filerResidue;
        const char* settings;
        int32_t result;
        uint8_t flags;
        uint32_t residue;
    };
    // The flags 0x28 are the ILI bit, 0x20, together with key 8, BLANK CHECK. In the row with
    // result 0, flags and residue are not looked at.
    const Case cases[] = {
        {"residue=true", "", 2, 0x28, 2},                           // the server's own residue
        {"residue=zero", "", 0, 0, 0},                              // a lying server is believed
        {"residue=zero", "Gives Invalid Residue=true", 2, 0x28, 2}, // unless told otherwise
        {"residue=zero", "Does Not Give Residue=true", 2, 0x28, 2},
    };
    for (const Case& c : cases) {
        start({c.filerResidue}, c.settings, {{512}, {512}, {512}});
        ScsiFdO* tape = nullptr;
        ASSERT_EQ(open("Tape filer1:nrst0a", &tape), 0);
        // SPACE with code 1 counts file marks. Five are asked for and the image of three files has
        // three, so 5 - 3 = 2 are left over.
        EXPECT_EQ(command(tape, {0x11, 1, 0, 0, 5, 0}), c.result) << c.filerResidue << " " << c.settings;
        if (c.result == 2) {
            const uint8_t* s = tape->command->sense;
            EXPECT_EQ(s[2], c.flags);
            // Sense bytes 3 to 6 hold the residue, high byte first: 00 00 00 02 is 2.
            EXPECT_EQ(uint32_t(s[3] << 24 | s[4] << 16 | s[5] << 8 | s[6]), c.residue);
        }
        stop();
    }
}

TEST_F(NdmpCam, RefusedPassThroughMakesTheTapeDumbAndAnswersInquiryHere) {
    start({"cdb=refuse"});
    ScsiFdO* tape = nullptr;
    // The open succeeds although no CDB gets through, and vendor, product and type are filled in
    // all the same.
    ASSERT_EQ(open("Tape filer1:nrst0a", &tape), 0);
    EXPECT_STREQ(tape->vendor, "Halvoren");
    EXPECT_STREQ(tape->product, "sgsim tape");
    EXPECT_EQ(tape->deviceType, 0x101);
    EXPECT_TRUE(NdmpTapeIsDumb(NdmpCamGetChannel(tape)));
    uint8_t page[64] = {};
    EXPECT_EQ(command(tape, {0x4D, 0, 0x40, 0, 0, 0, 0, 0, 64, 0}, SCSI_DIR_IN, page, 64), 2); // LOG SENSE
    // Key 5 with code 0x20 in byte 12 is ILLEGAL REQUEST, invalid operation code: the caller sees
    // a drive that does not know LOG SENSE, not a broken transport.
    EXPECT_EQ(tape->command->sense[2] & 0x0F, 5);
    EXPECT_EQ(tape->command->sense[12], 0x20);
    /* Data commands still work through NDMP TAPE. */
    std::string record(1024, 'r');
    EXPECT_EQ(command(tape, {0x0A, 0, 0, 0x04, 0, 0}, SCSI_DIR_OUT, record.data(), 1024), 0);
}

TEST_F(NdmpCam, RobotCommandTheServerRefusesIsAnIllegalRequestAndTheHandleGoesOn) {
    // Only opcode 00 is refused, so the INQUIRY of the open and the one at the end still pass.
    start({"refuse=00"});
    ScsiFdO* robot = nullptr;
    ASSERT_EQ(open("Device filer1:mc0", &robot), 0);
    EXPECT_EQ(command(robot, {0x00, 0, 0, 0, 0, 0}), 2); // TEST UNIT READY, refused by the server
    EXPECT_EQ(robot->command->sense[2] & 0x0F, 5);
    EXPECT_EQ(robot->command->sense[12], 0x20);
    EXPECT_EQ(robot->command->sense[13], 0x00);
    uint8_t inquiry[36] = {};
    EXPECT_EQ(command(robot, {0x12, 0, 0, 0, 36, 0}, SCSI_DIR_IN, inquiry, 36), 0)
        << "the next command is served";
    // The low five bits are the device type; 8 is a medium changer.
    EXPECT_EQ(inquiry[0] & 0x1F, 8);
}

// Holds copies of the text, so the list does not depend on a handle outliving its callback.
struct Scanned {
    std::string path;
    int32_t type;
    std::string name, local, tcp, device;
};

// Called by ScsiScanDevices for a device it found; user is the vector passed along with the
// callback.
void report(ScsiFdO* handle, void* user) {
    auto option = [&](const char* category, const char* title) {
        char* text = nullptr;
        // The text is freed here after it has been copied. An option that is not set reads as an
        // empty string, the same as one set to nothing.
        StnzOptionGetString(&text, handle->options, category, title, "");
        std::string out = text != nullptr ? text : "";
        MemFree(&text);
        return out;
    };
    static_cast<std::vector<Scanned>*>(user)->push_back(
        {handle->path, handle->deviceType, option("NDMP", "Name"), option("NDMP", "Does Local"),
         option("NDMP", "Does TCP"), option("Device", "Type")});
}

TEST_F(NdmpCam, ScanListsEveryServersRobotsThenTapesWithTheirTemplates) {
    start();
    // Written before the scan, which takes the tape's "Device", "Type" option from this template.
    home_.write("devices/ndmpdevice.tpl", "[Device:Type]\nValue=NDMP Device\n\n");
    std::vector<Scanned> found;
    ScsiScanDevices(report, &found);
    // Two servers with a robot and a tape each. The number must be right before the loop indexes
    // the list: server i has its robot at 2 * i and its tape at 2 * i + 1.
    ASSERT_EQ(found.size(), 4u);
    const char* const servers[] = {"filer1", "filer2"};
    for (int i = 0; i < 2; ++i) {
        const Scanned& robot = found[size_t(2 * i)];
        const Scanned& tape = found[size_t(2 * i + 1)];
        EXPECT_EQ(robot.path, std::string("Device ") + servers[i] + ":mc0");
        EXPECT_EQ(robot.type, 0x108);
        EXPECT_EQ(robot.name, servers[i]);
        EXPECT_EQ(robot.local, "") << "the drive template is for tapes";
        EXPECT_EQ(tape.path, std::string("Tape ") + servers[i] + ":nrst0a");
        EXPECT_EQ(tape.type, 0x101);
        EXPECT_EQ(tape.name, servers[i]);
        EXPECT_EQ(tape.local, "1");
        EXPECT_EQ(tape.tcp, "1");
        EXPECT_EQ(tape.device, "NDMP Device");
    }
    EXPECT_EQ(NdmpCamChannel(), nullptr) << "a scan leaves no connection behind";
}

} // namespace
