// The "Scsi Tape" driver inside the real hvdevmgr, started by the process manager of a test
// machine whose programs all run under the SCSI shim. On a tape LUN of tgt, reached through
// sgsim's iSCSI back-end, a protocol client labels the tape, ends three segments, moves to
// segment 2 and back and reads the label; sg_raw, run under the same shim afterwards, reads
// the label block from the tape on its own. On sgsim's own tape the serial-number check
// refuses a drive that reports another serial than the one configured.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/objbase.h"
#include "core/objwrappers.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "sgsimrun.h"

namespace {

using namespace std::chrono_literals;
using hvsg::FindProgram;
using hvsg::SgSim;
using hvsg::Tgt;

const char kTarget[] = "iqn.2026-12.org.halvoren.test:tapedrive";
constexpr int32_t kBlock = 32768;

std::string gHome;

void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/notes", line);
}

/* "STATUS 'TEXT'" of a reply, or "none" */
std::string describe(const hvtest::DevMgrReply& r) {
    return r.got ? std::to_string(r.status) + " '" + r.text + "'" : "none";
}

/* The label block: a text, then zeros up to the block size. */
std::string labelBlock() {
    std::string block = "HVLABEL HVT001L5 written by the tape driver";
    block.resize(kBlock, '\0');
    return block;
}

class TapeScsiProcess : public ::testing::Test {
protected:
    /* The machine (in a network namespace of its own) with hvdevmgr and, when asked, the
     * log daemon; not started yet. */
    void makeMachine(bool logDaemon) {
        hvtest::MachineOptions options;
        /* hvdevmgr alone runs under the shim, through a script written once sgsim is up. */
        options.programs = hvtest::ProgramStanza("Device Manager", "bin/hvdevmgr-shim.sh");
        if (logDaemon) {
            options.programs += hvtest::LogDaemonPrograms();
            options.procmgr = hvtest::LogDaemonStartOfDay(1);
        }
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->IpcReady());
        gHome = machine_->home.path();
        if (logDaemon)
            hvtest::PrepareLogDaemonHome(gHome);
    }
    /* sgsim on the table, then the machine started under its shim. */
    void startUnderShim(const std::string& table) {
        sim_ = std::make_unique<SgSim>(gHome, table);
        ASSERT_TRUE(sim_->ok()) << sim_->error();
        ASSERT_TRUE(sim_->WriteWrapper(gHome + "/bin/hvdevmgr-shim.sh", hvtest::BuiltProgram("hvdevmgr")));
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }
    void TearDown() override {
        machine_.reset();
        sim_.reset();
    }
    void client(const std::function<void(hvtest::DevMgrClient&)>& steps) {
        int status = hvtest::RunDevMgrClient(steps, 120s);
        EXPECT_EQ(status, 0) << hvtest::ReadFile(gHome + "/notes") << "\n" << devmgrTrace();
    }
    std::vector<std::string> notes() const { return hvtest::LinesStartingWith(gHome + "/notes", ""); }
    std::string devmgrTrace() const { return hvtest::TraceTextIn(gHome, "hvdevmgr"); }

    std::unique_ptr<hvtest::Machine> machine_;
    std::unique_ptr<SgSim> sim_;
};

TEST_F(TapeScsiProcess, LabelWrittenOnTgtTapeReadsBackThroughTheDriverAndSgRaw) {
    for (const char* tool : {"tgtd", "tgtadm", "tgtimg", "sg_raw", "sg_vpd"})
        if (FindProgram(tool).empty())
            FAIL() << tool << " is not installed (scripts/setup.sh installs it)";
    makeMachine(false);
    Tgt tgt(gHome);
    ASSERT_TRUE(tgt.up()) << tgt.log();
    ASSERT_EQ(tgt.AddTapeAndChanger(kTarget, gHome + "/tape.img", gHome + "/smc"), "");
    startUnderShim(hvsg::IscsiTable(kTarget));
    /* The serial as the tape LUN reports it (tgt pads it with leading blanks). */
    auto vpd = sim_->run("sg_vpd", {"--page=0x80", "/dev/sg0"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(vpd.out, m, std::regex("Unit serial number: (.*)\n")))
        << vpd.out << vpd.err;
    const std::string name = "SL_" + m[1].str();

    client([&](hvtest::DevMgrClient& c) {
        /* tgt's tape has no PREVENT/ALLOW, compression page, log pages or density report. */
        void* drive = hvtest::ScsiTapeDrive(name, {{"Device", "Compression", "Leave Alone"}},
                                            {{"SCSI Tape", "Do not issue Prevent/Allow commands", "TRUE"}});
        note("task " + std::to_string(c.GiveDrive(drive, 5)));
        note("open " + describe(c.Request(DEVMGR_OPEN_DEVICE_MSG, 1, nullptr)));
        note("load " + describe(c.Request(DEVMGR_LOAD_MEDIA_MSG, 2, ObjBooleanNew(0))));
        note("label " + describe(c.Request(DEVMGR_WRITE_HEADER_MSG, 3, hvtest::HeaderWith(labelBlock()))));
        for (int32_t id : {4, 5, 6})
            note("end " + describe(c.Request(DEVMGR_WRITE_END_SEGMENT_MSG, id, nullptr)));
        note("to 2 " + describe(c.Request(DEVMGR_POSITION_MEDIA_MSG, 7, ObjIntegerNew(2))));
        note("to 0 " + describe(c.Request(DEVMGR_POSITION_MEDIA_MSG, 8, ObjIntegerNew(0))));
        hvtest::DevMgrReply read = c.Request(DEVMGR_READ_HEADER_MSG, 9, nullptr);
        auto* got = static_cast<DevMgrHeaderO*>(read.result);
        bool same = ObjCheckType(got, DEVMGR_HEADER_MAGIC) && got->data.size == kBlock &&
                    std::string(static_cast<char*>(got->data.data), size_t(got->data.size)) == labelBlock();
        note("read " + describe(read) + (same ? " same" : " different"));
        note("close " + describe(c.Request(DEVMGR_CLOSE_DEVICE_MSG, 10, nullptr)));
    });
    EXPECT_EQ(notes(), (std::vector<std::string>{"task 0", "open 0 ''", "load 0 ''", "label 0 ''", "end 0 ''",
                                                 "end 0 ''", "end 0 ''", "to 2 0 ''", "to 0 0 ''",
                                                 "read 0 '' same", "close 0 ''"}))
        << devmgrTrace();

    /* An independent reader: rewind, then one variable-length READ(6) of 32768 bytes. */
    auto rewind = sim_->run("sg_raw", {"/dev/sg0", "01", "00", "00", "00", "00", "00"});
    ASSERT_EQ(rewind.status, 0) << rewind.out << rewind.err;
    std::string out = gHome + "/label.bin";
    auto read =
        sim_->run("sg_raw", {"-r", "32768", "-o", out, "/dev/sg0", "08", "00", "00", "80", "00", "00"});
    ASSERT_EQ(read.status, 0) << read.out << read.err;
    EXPECT_TRUE(hvtest::ReadFile(out) == labelBlock()) << hvtest::ReadFile(out).size() << " bytes";
}

TEST_F(TapeScsiProcess, ChangedSerialNumberRefusesTheOpenAndClosesTheDrive) {
    makeMachine(true);
    std::string image = gHome + "/t.img";
    hvtest::WriteFile(image, "");
    startUnderShim("tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00002\nmedium HV0001L5 image=" + image +
                   " drive=drv0\n");
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(gHome); }));
    client([](hvtest::DevMgrClient& c) {
        void* drive = hvtest::ScsiTapeDrive(
            "/dev/sg0",
            {{"Scsi Tape", "Check Serial Number", "TRUE"}, {"Device", "Serial Number", "DRV00001"}}, {});
        note("task " + std::to_string(c.GiveDrive(drive, 5)));
        note("open " + describe(c.Request(DEVMGR_OPEN_DEVICE_MSG, 1, nullptr)));
        /* Closed again: the manager is idle, and a close finds no position. */
        hvtest::DevMgrReply close = c.Request(DEVMGR_CLOSE_DEVICE_MSG, 2, nullptr);
        auto* position = static_cast<DevMgrPositionO*>(close.result);
        note("close " + describe(close) +
             (ObjCheckType(position, DEVMGR_POSITION_MAGIC) && !position->valid ? " idle" : " open"));
    });
    EXPECT_EQ(notes(), (std::vector<std::string>{"task 0", "open 290 'Failed to open'", "close 0 '' idle"}))
        << devmgrTrace();
    std::string trace = devmgrTrace();
    EXPECT_NE(trace.find("Check the serial number"), std::string::npos);
    EXPECT_NE(trace.find("Close Device"), std::string::npos) << "the refused drive is closed";
    std::vector<hvtest::LoggedRecord> records;
    bool logged = hvtest::WaitFor([&] {
        records = hvtest::ReadSentRecords(gHome);
        for (const auto& r : records)
            if (r.logId == 100567)
                return true;
        return false;
    });
    ASSERT_TRUE(logged);
    for (const auto& r : records) {
        if (r.logId == 100567) {
            EXPECT_NE(r.text.find("/dev/sg0: has changed serial number from 'DRV00001' to 'DRV00002'"),
                      std::string::npos)
                << r.text;
        }
    }
}

} // namespace
