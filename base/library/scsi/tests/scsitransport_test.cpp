// The three transports on sgsim: tape commands emulated on a tape node (short reads, filemarks,
// end of data, SPACE backwards, block size, pass-through), the traditional interface's reserve,
// time-out and headroom records, and SG_IO's host statuses and headroom.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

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

/* command - a cleared block with a CDB and a data description */
ScsiCmdO* command(ScsiFdO* h, std::vector<uint8_t> cdb, void* data, int32_t length, int32_t direction) {
    ScsiCmdO* c = h->command;
    memset(c, 0, sizeof *c);
    c->cdbLength = int32_t(cdb.size());
    std::copy(cdb.begin(), cdb.end(), c->cdb);
    c->data = data;
    c->dataLength = length;
    c->direction = direction;
    c->timeout = h->mediumTimeout;
    return c;
}

int32_t residue(const ScsiCmdO* c) {
    return int32_t(uint32_t(c->sense[3]) << 24 | uint32_t(c->sense[4]) << 16 | uint32_t(c->sense[5]) << 8 |
                   c->sense[6]);
}

class ScsiTransportTest : public scsitest::ScsiTest {
protected:
    void TearDown() override {
        if (h_ != nullptr) {
            ScsiClose(h_);
            ObjRelease(&h_);
        }
        scsitest::ScsiTest::TearDown();
    }
    void startSim() {
        scsitest::TapeImage(home_.file("t.img"), {{1024}, {2048}});
        std::string disk(1 << 20, 'D');
        hvtest::WriteFile(home_.file("disk.img"), disk);
        sim_ = std::make_unique<SgSim>(home_.path(),
                                       "tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00001\n"
                                       "medium HV0001L5 image=" +
                                           home_.file("t.img") +
                                           " drive=drv0\n"
                                           "disk d0 sg=2 btl=1:2:6:3 serial=DISK0001 loop=0 image=" +
                                           home_.file("disk.img") + "\n");
        ASSERT_TRUE(sim_->ok()) << sim_->error();
    }
    void open(const char* path) {
        ScsiInitLookupTables(nullptr);
        h_ = ScsiCreateFdObject(path, nullptr);
        ASSERT_EQ(ScsiOpen(h_), 0);
        hvtest::TracedLines().clear();
    }
    /* A headroom read of one 512-byte sector: data lands behind 48 bytes that come back. */
    void headroomRead() {
        std::vector<uint8_t> buffer(48 + 512, 0);
        for (int i = 0; i < 48; ++i)
            buffer[i] = uint8_t(i + 1);
        command(h_, {0x28, 0, 0, 0, 0, 4, 0, 0, 1, 0}, buffer.data(), 512, SCSI_DIR_IN_HEADROOM);
        EXPECT_EQ(ScsiCmd(h_, 1), 0);
        for (int i = 0; i < 48; ++i)
            ASSERT_EQ(buffer[i], uint8_t(i + 1)) << "headroom byte " << i;
        EXPECT_EQ(std::count(buffer.begin() + 48, buffer.end(), 'D'), 512);
    }
    bool logged(const std::string& node, const std::string& line) {
        auto log = sim_->log(node);
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    scsitest::Home home_;
    std::unique_ptr<SgSim> sim_;
    ScsiFdO* h_ = nullptr;
};

TEST_F(ScsiTransportTest, TapeCommandsAreEmulatedOnTheTapeNode) {
    if (InShimChild()) {
        open("/dev/nst0");
        std::vector<uint8_t> data(32768);
        /* Variable mode: a 1024-byte block meets a 32768-byte read. */
        ScsiCmdO* c = command(h_, {0x08, 0x00, 0x00, 0x80, 0x00, 0x00}, data.data(), 32768, SCSI_DIR_IN);
        EXPECT_EQ(ScsiCmd(h_, 1), 2);
        EXPECT_EQ(c->sense[2], 0x20);
        EXPECT_EQ(residue(c), 31744);
        /* Then the filemark. */
        c = command(h_, {0x08, 0x00, 0x00, 0x80, 0x00, 0x00}, data.data(), 32768, SCSI_DIR_IN);
        EXPECT_EQ(ScsiCmd(h_, 0), 2);
        EXPECT_EQ(c->sense[2], 0x80);
        EXPECT_TRUE(hvtest::Traced("At end of file"));
        /* Forward over the second filemark to the end of recorded data. */
        EXPECT_EQ(ScsiPositionMedia(h_, 1, 1), 0);
        c = command(h_, {0x08, 0x00, 0x00, 0x80, 0x00, 0x00}, data.data(), 32768, SCSI_DIR_IN);
        EXPECT_EQ(ScsiCmd(h_, 0), 2);
        EXPECT_EQ(c->sense[2] & 0x0F, 8);
        EXPECT_TRUE(hvtest::Traced("At end of recorded data"));
        /* Back over both filemarks: the count 0xFFFFFE is -2. */
        EXPECT_EQ(ScsiPositionMedia(h_, 1, -2), 0);
        EXPECT_TRUE(hvtest::Traced("Space -2 (EMULATED)"));
        /* Spacing to the end of recorded data is the driver's own operation, not a record count. */
        EXPECT_EQ(ScsiPositionMedia(h_, 3, 0), 0);
        EXPECT_EQ(ScsiRewind(h_), 0);
        /* A MODE SELECT with PF goes to the drive; the plain block-size one is the driver's. */
        uint8_t params[12] = {0, 0, 0x10, 8, 0, 0, 0, 0, 0, 0, 2, 0};
        command(h_, {0x15, 0x10, 0, 0, 12, 0}, params, 12, SCSI_DIR_OUT);
        ScsiCmd(h_, 0);
        EXPECT_TRUE(hvtest::Traced("Unemulated command 0x15"));
        EXPECT_EQ(ScsiSetTapeBlockSize(h_, 512), 0);
        EXPECT_TRUE(hvtest::Traced("Set Block Size to 512 (EMULATED)"));
        EXPECT_EQ(ScsiWriteFilemarks(h_, 0, 1), 0);
        EXPECT_TRUE(hvtest::Traced("Write 1 Filemark(s) (EMULATED)"));
        /* LOAD goes to the drive and is followed by the driver's rewind; UNLOAD is the driver's. */
        EXPECT_EQ(ScsiLoad(h_, 1), 0);
        EXPECT_TRUE(hvtest::Traced("Unemulated command 0x1b"));
        EXPECT_EQ(ScsiPreventMediaRemoval(h_, 1), 0);
        EXPECT_EQ(ScsiPreventMediaRemoval(h_, 0), 0);
        EXPECT_EQ(ScsiLoad(h_, 0), 0);
        return;
    }
    startSim();
    sim_->clearLog("nst0");
    auto r = RunSelf(*sim_, home_.path());
    EXPECT_TRUE(Passed(r)) << r.out << r.err;
    EXPECT_TRUE(logged("nst0", "MT MTBSF 2"));
    EXPECT_TRUE(logged("nst0", "MT MTFSF 1"));
    EXPECT_TRUE(logged("nst0", "MT MTEOM 1"));
    EXPECT_TRUE(logged("nst0", "MT MTSETBLK 512"));
    EXPECT_TRUE(logged("nst0", "MT MTWEOF 1"));
    EXPECT_TRUE(logged("nst0", "CDB 1b 00 00 00 01 00"));
    for (const char* op : {"MT MTREW 1", "MT MTLOCK 1", "MT MTUNLOCK 1", "MT MTUNLOAD 1"})
        EXPECT_TRUE(logged("nst0", op)) << op;
    /* Only the PF MODE SELECT reached the drive as a CDB. */
    auto log = sim_->log("nst0");
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("CDB 15", 0) == 0; }),
        1);
}

TEST_F(ScsiTransportTest, TraditionalInterfaceGrowsTheReserveAndSetsTheTimeout) {
    if (InShimChild()) {
        open("/dev/sg2");
        EXPECT_TRUE(giScsiSgVersion == 20135);
        std::vector<uint8_t> data(200000);
        /* 390 sectors asked into a 200000-byte transfer. */
        ScsiCmdO* c = command(h_, {0x28, 0, 0, 0, 0, 0, 0, 0x01, 0x86, 0}, data.data(), 200000, SCSI_DIR_IN);
        c->timeout = 0;
        EXPECT_EQ(ScsiCmd(h_, 0), 0);
        EXPECT_TRUE(hvtest::Traced("Set Reserve to 200704"));
        EXPECT_TRUE(hvtest::Traced("Reserve set to 200704"));
        EXPECT_EQ(std::count(data.begin(), data.begin() + 199680, 'D'), 199680);
        EXPECT_EQ(ScsiFdTable[h_->descriptor].timeout, 60000);
        headroomRead();
        /* A CHECK CONDITION arrives with its sense bytes. */
        EXPECT_EQ(ScsiReady(h_), 2);
        EXPECT_EQ(h_->command->sense[12], 0x3A);
        return;
    }
    startSim();
    ASSERT_EQ(sim_->control("version 20135"), 0);
    ASSERT_EQ(sim_->control("fault sg2 op=00 status=02 key=2 asc=3a ascq=00"), 0);
    auto r = RunSelf(*sim_, home_.path());
    EXPECT_TRUE(Passed(r)) << r.out << r.err;
    EXPECT_TRUE(logged("sg2", "SG_SET_RESERVED_SIZE 200704"));
    EXPECT_TRUE(logged("sg2", "SG_SET_TIMEOUT 60000"));
}

TEST_F(ScsiTransportTest, SgIoTakesDidErrorWithGoodAsSuccess) {
    if (InShimChild()) {
        open("/dev/sg2");
        EXPECT_EQ(ScsiReady(h_), 0);
        EXPECT_TRUE(hvtest::Traced("Ignoring DID_ERROR"));
        /* Another host status with a GOOD status byte makes no sense: a transport failure. */
        EXPECT_EQ(ScsiReady(h_), 272);
        EXPECT_TRUE(hvtest::Traced("Unexpected status"));
        headroomRead();
        return;
    }
    startSim();
    ASSERT_EQ(sim_->control("fault sg2 op=00 host=7 count=1"), 0);
    ASSERT_EQ(sim_->control("fault sg2 op=00 host=1 count=1"), 0);
    auto r = RunSelf(*sim_, home_.path());
    EXPECT_TRUE(Passed(r)) << r.out << r.err;
}

} // namespace
