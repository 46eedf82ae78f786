// ScsiCmd against sgsim's fault scripts: busy retry and its bound, what quiet commands trace,
// sense decoding with the sense-key specific field pointer, unopened and closed handles, and
// a transport failure with and without the switch that ends the process.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/log.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "hvtest.h"
#include "scsi/scsicmd.h"
#include "scsi/scsicmdset.h"
#include "scsi/scsilut.h"
#include "scsi/scsiopen.h"
#include "scsitest.h"

namespace {

using hvsg::SgSim;
using scsitest::Count;
using scsitest::InShimChild;
using scsitest::Passed;
using scsitest::RunSelf;

class ScsiCmdTest : public scsitest::ScsiTest {
protected:
    void TearDown() override {
        if (handle_ != nullptr)
            ObjRelease(&handle_);
        scsitest::ScsiTest::TearDown();
    }
    /* The parent's half: sgsim with one loaded tape drive. */
    void startSim() {
        scsitest::TapeImage(home_.file("t.img"), {{1024}});
        sim_ = std::make_unique<SgSim>(home_.path(), "tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00001\n"
                                                     "medium HV0001L5 image=" +
                                                         home_.file("t.img") + " drive=drv0\n");
        ASSERT_TRUE(sim_->ok()) << sim_->error();
    }
    /* The child's half: the drive's generic node, open. */
    void openDrive() {
        handle_ = ScsiCreateFdObject("/dev/sg0", nullptr);
        ASSERT_EQ(ScsiOpen(handle_), 0);
        hvtest::TracedLines().clear();
    }
    scsitest::Home home_;
    std::unique_ptr<SgSim> sim_;
    ScsiFdO* handle_ = nullptr;
};

TEST_F(ScsiCmdTest, UnopenedHandleRefusesEveryCommandWithoutASystemCall) {
    ScsiInitLookupTables(nullptr);
    handle_ = ScsiCreateFdObject("/dev/sg0", nullptr);
    EXPECT_EQ(handle_->descriptor, -1);
    EXPECT_EQ(handle_->shortTimeout, 300);
    EXPECT_EQ(handle_->mediumTimeout, 900);
    EXPECT_EQ(handle_->longTimeout, 10800);
    hvtest::TracedLines().clear();
    EXPECT_EQ(ScsiReady(handle_), 257);
    EXPECT_EQ(hvtest::TracedLines(), std::vector<std::string>{"CMD RETURN VALUE 257"});
    /* Closing it touches no slot. */
    EXPECT_EQ(ScsiClose(handle_), 257);
}

TEST_F(ScsiCmdTest, TimeoutClassesComeFromTheScsiOptions) {
    ListO* options = ListNewFromPool(0, MemGetDefaultPoolId());
    for (auto [title, value] : {std::pair{"Short Timeout", "0"}, std::pair{"Long Timeout", "50"}}) {
        StnzT* stanza = nullptr;
        ASSERT_EQ(StnzCreate(&stanza, "SCSI", title, 1), 1);
        StnzSetKeywordFromString(&stanza, "Value", value, 0);
        ObjStanzaO* item = ObjStanzaNew(stanza);
        ListAddLastItem(options, item);
        ObjRelease(&item);
    }
    handle_ = ScsiCreateFdObject("SL_X", options);
    /* The handle holds the caller's very list. */
    EXPECT_EQ(handle_->options, options);
    ASSERT_EQ(ScsiSetTimeouts(handle_), 1);
    EXPECT_EQ(handle_->shortTimeout, 300); /* 0 means the default */
    EXPECT_EQ(handle_->mediumTimeout, 900);
    EXPECT_EQ(handle_->longTimeout, 50);
    ObjRelease(&options);
}

TEST_F(ScsiCmdTest, BusyIsRetriedASecondApartWithinTheTimeout) {
    if (InShimChild()) {
        ScsiInitLookupTables(nullptr);
        openDrive();
        auto start = std::chrono::steady_clock::now();
        if (scsitest::Case() == "twice") {
            EXPECT_EQ(ScsiReady(handle_), 0);
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
            EXPECT_EQ(Count("CMD BUSY RETRY"), 2);
            EXPECT_EQ(Count("CMD RETURN VALUE 0"), 1);
        } else {
            /* A device that never stops being busy: given up after the command's 2 seconds. */
            handle_->shortTimeout = 2;
            EXPECT_EQ(ScsiReady(handle_), 8);
            EXPECT_EQ(Count("CMD BUSY RETRY"), 2);
            EXPECT_EQ(Count("CMD RETURN VALUE 8"), 1);
            EXPECT_TRUE(hvtest::Traced("CMD BUSY for 2 seconds, giving up"));
        }
        return;
    }
    startSim();
    ASSERT_EQ(sim_->control("fault sg0 op=00 status=08 count=2"), 0);
    sim_->clearLog("sg0");
    auto r = RunSelf(*sim_, home_.path(), "twice");
    EXPECT_TRUE(Passed(r)) << r.out << r.err;
    ASSERT_EQ(sim_->control("clearfaults sg0"), 0);
    ASSERT_EQ(sim_->control("fault sg0 op=00 status=08 count=-1"), 0);
    r = RunSelf(*sim_, home_.path(), "forever");
    EXPECT_TRUE(Passed(r)) << r.out << r.err;
}

TEST_F(ScsiCmdTest, QuietCommandsTraceOnlyWhenTheyFail) {
    if (InShimChild()) {
        ScsiInitLookupTables(nullptr);
        openDrive();
        ScsiCmdO* c = handle_->command;
        memset(c, 0, sizeof *c);
        c->cdbLength = 6;
        c->direction = SCSI_DIR_NONE;
        c->timeout = handle_->shortTimeout;
        EXPECT_EQ(ScsiCmd(handle_, 1), 0);
        EXPECT_EQ(hvtest::TracedLines(), std::vector<std::string>{});

        memset(c, 0, sizeof *c);
        c->cdbLength = 6;
        c->cdb[0] = 0x01;
        c->direction = SCSI_DIR_NONE;
        c->timeout = handle_->mediumTimeout;
        EXPECT_EQ(ScsiCmd(handle_, 1), 2);
        EXPECT_EQ(c->sense[12], 0x24);
        EXPECT_TRUE(hvtest::Traced("CMD REZERO/REWIND [ 01 00 00 00 00 00  ]"));
        EXPECT_TRUE(hvtest::Traced("CMD SENSE KEY 'ILLEGAL REQUEST   ' [5] - ASC 24 ASCQ 00"));
        EXPECT_TRUE(hvtest::Traced("CMD SENSE INFO 'INVALID FIELD IN CDB'"));
        EXPECT_TRUE(hvtest::Traced("Command at bit 3 of byte 4 is in error"));
        EXPECT_FALSE(hvtest::TracedStartingWith("CMD STATUS"));
        EXPECT_FALSE(hvtest::TracedStartingWith("CMD RETURN VALUE"));

        /* Traced, the same failure also names its status; the field pointer without BPV. */
        EXPECT_EQ(ScsiRewind(handle_), 2);
        EXPECT_TRUE(hvtest::Traced("CMD STATUS 'CHECK CONDITION' [2] "));
        EXPECT_TRUE(hvtest::Traced("CMD SENSE KEY 'MEDIUM ERROR FMK EOM ILI' [3] - ASC 11 ASCQ 00"));
        EXPECT_TRUE(hvtest::Traced("Data at byte 258 is in error"));
        EXPECT_TRUE(hvtest::Traced("CMD RETURN VALUE 2"));
        return;
    }
    startSim();
    home_.write("devices/generic.lut", "24 00 INVALID FIELD IN CDB\n");
    /* ILLEGAL REQUEST, ASC 24, SKSV + C/D + BPV with bit 3 of byte 4; then MEDIUM ERROR with
     * FMK, EOM and ILI, SKSV alone with byte 258. */
    ASSERT_EQ(sim_->control("fault sg0 op=01 status=02 count=1 sense=700005000000000a00000000240000cb0004"),
              0);
    ASSERT_EQ(sim_->control("fault sg0 op=01 status=02 count=1 sense=7000e3000000000a00000000110000800102"),
              0);
    auto r = RunSelf(*sim_, home_.path());
    EXPECT_TRUE(Passed(r)) << r.out << r.err;
}

TEST_F(ScsiCmdTest, TransportFailureIs272OrEndsTheProcessWithItsLog) {
    if (InShimChild()) {
        ScsiInitLookupTables(nullptr);
        if (scsitest::Case() == "switch") {
            LogUnsetAddress(); /* no log daemon here: the record goes to the direct log */
            ScsiCleanupOnDevOSFailed(1);
        }
        openDrive();
        EXPECT_EQ(ScsiReady(handle_), 272);
        EXPECT_TRUE(hvtest::Traced("CMD failed: errno 5"));
        /* A closed handle is refused by its transport: a transport failure too. */
        ASSERT_EQ(ScsiClose(handle_), 0);
        EXPECT_EQ(ScsiClose(handle_), 257);
        EXPECT_EQ(ScsiReady(handle_), 272);
        EXPECT_TRUE(hvtest::Traced("Invalid Scsi FD: -1"));
        return;
    }
    startSim();
    ASSERT_EQ(sim_->control("fault sg0 op=00 eio=1 count=-1"), 0);
    auto r = RunSelf(*sim_, home_.path(), "noswitch");
    EXPECT_TRUE(Passed(r)) << r.out << r.err;

    /* With the switch the first failure never returns: logged, then exit code 0. */
    r = RunSelf(*sim_, home_.path(), "switch", {{"ASAN_OPTIONS", "detect_leaks=0"}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("[  PASSED  ]"), std::string::npos) << r.out;
    std::string log = hvtest::ReadFile(home_.file("logs/direct-log"));
    EXPECT_NE(log.find("Command failed, re-initializing driver"), std::string::npos);
    const char id[] = {char(100116 & 0xFF), char((100116 >> 8) & 0xFF), char(100116 >> 16), 0};
    EXPECT_NE(log.find(std::string(id, 4)), std::string::npos) << "message number 100116";
}

} // namespace
