// The optical drivers inside the real hvdevmgr, started by the process manager of a test
// machine whose device manager runs under the SCSI shim, on sgsim's MMC DVD-RAM drives. A
// protocol client has a "Scsi Optical" drive (type 3) load a blank disc (its load answers 0,
// so the reply does not call it blank), label it, end two segments, move to segment 2 and
// back and read the label; sg_raw, run under the same shim afterwards, reads the label block
// from the disc on its own with READ(10). A "Sys Optical" drive (type 4) answers the load of
// a blank disc as blank media, and its check finds the disc present.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/objbase.h"
#include "core/objwrappers.h"
#include "devmgr.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "sgsimrun.h"

namespace {

using namespace std::chrono_literals;
using hvsg::FindProgram;
using hvsg::SgSim;

constexpr int32_t kBlock = 32768;

std::string gHome;

void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/notes", line);
}

/* "STATUS 'TEXT'" of a reply, or "none" */
std::string describe(const hvtest::DevMgrReply& r) {
    return r.got ? std::to_string(r.status) + " '" + r.text + "'" : "none";
}

/* "load STATUS blank B kind K" */
std::string describeLoad(const hvtest::DevMgrReply& r) {
    auto* loaded = static_cast<DevMgrLoadMediaResultO*>(r.result);
    std::string line = describe(r);
    if (ObjCheckType(loaded, DEVMGR_LOAD_MEDIA_RESULT_MAGIC))
        line += " blank " + std::to_string(loaded->blank) + " kind " + std::to_string(loaded->mediaKind);
    return line;
}

std::string labelBlock() {
    std::string block = "HVLABEL HVD001 written by the optical driver";
    block.resize(kBlock, '\0');
    return block;
}

/* An optical drive's descriptor of interface type 3 or 4 on a generic node. */
void* opticalDrive(const std::string& node, int32_t type) {
    auto* device = static_cast<DevMgrDevFdO*>(
        hvtest::ScsiTapeDrive(node, {{"Device", "End of Media Warning", "1024"}}, {}));
    device->lType = type;
    return device;
}

class OpticalProcess : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Device Manager", "bin/hvdevmgr-shim.sh");
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->IpcReady());
        gHome = machine_->home.path();
        std::string table;
        for (int n : {0, 1})
            table += "mmc dvd" + std::to_string(n) + " sg=" + std::to_string(n) +
                     " btl=0:0:" + std::to_string(n + 1) + ":0 serial=DVD0000" + std::to_string(n) +
                     " image=" + gHome + "/dvd" + std::to_string(n) + ".img size=16M\n";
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

TEST_F(OpticalProcess, DiscLabelledThroughHvdevmgrReadsBackWithSgRaw) {
    if (FindProgram("sg_raw").empty())
        FAIL() << "sg_raw is not installed (scripts/setup.sh installs it)";
    client([&](hvtest::DevMgrClient& c) {
        note("task " + std::to_string(c.GiveDrive(opticalDrive("/dev/sg0", 3), 5)));
        note("open " + describe(c.Request(DEVMGR_OPEN_DEVICE_MSG, 1, nullptr)));
        note("load " + describeLoad(c.Request(DEVMGR_LOAD_MEDIA_MSG, 2, ObjBooleanNew(0))));
        note("label " + describe(c.Request(DEVMGR_WRITE_HEADER_MSG, 3, hvtest::HeaderWith(labelBlock()))));
        for (int32_t id : {4, 5})
            note("end " + describe(c.Request(DEVMGR_WRITE_END_SEGMENT_MSG, id, nullptr)));
        note("to 2 " + describe(c.Request(DEVMGR_POSITION_MEDIA_MSG, 6, ObjIntegerNew(2))));
        note("to 0 " + describe(c.Request(DEVMGR_POSITION_MEDIA_MSG, 7, ObjIntegerNew(0))));
        hvtest::DevMgrReply read = c.Request(DEVMGR_READ_HEADER_MSG, 8, nullptr);
        auto* got = static_cast<DevMgrHeaderO*>(read.result);
        bool same = ObjCheckType(got, DEVMGR_HEADER_MAGIC) && got->data.size == kBlock &&
                    std::string(static_cast<char*>(got->data.data), size_t(got->data.size)) == labelBlock();
        note("read " + describe(read) + (same ? " same" : " different"));
        note("close " + describe(c.Request(DEVMGR_CLOSE_DEVICE_MSG, 9, nullptr)));
    });
    EXPECT_EQ(notes(), (std::vector<std::string>{"task 0", "open 0 ''", "load 0 '' blank 0 kind 1005230",
                                                 "label 0 ''", "end 0 ''", "end 0 ''", "to 2 0 ''",
                                                 "to 0 0 ''", "read 0 '' same", "close 0 ''"}))
        << devmgrTrace();

    /* An independent reader: segment 0's data, the label block, stands at 2B (LBA 32). */
    std::string out = gHome + "/label.bin";
    auto read = sim_->run("sg_raw", {"-r", "32768", "-o", out, "/dev/sg0", "28", "00", "00", "00", "00", "20",
                                     "00", "00", "10", "00"});
    ASSERT_EQ(read.status, 0) << read.out << read.err;
    EXPECT_TRUE(hvtest::ReadFile(out) == labelBlock()) << hvtest::ReadFile(out).size() << " bytes";
}

TEST_F(OpticalProcess, SystemOpticalDriveAnswersABlankDiscAsBlankMedia) {
    client([&](hvtest::DevMgrClient& c) {
        note("task " + std::to_string(c.GiveDrive(opticalDrive("/dev/sg1", 4), 5)));
        note("open " + describe(c.Request(DEVMGR_OPEN_DEVICE_MSG, 1, nullptr)));
        note("load " + describeLoad(c.Request(DEVMGR_LOAD_MEDIA_MSG, 2, ObjBooleanNew(0))));
        note("check " + describe(c.Request(DEVMGR_CHECK_MEDIA_MSG, 3, nullptr)));
        note("close " + describe(c.Request(DEVMGR_CLOSE_DEVICE_MSG, 4, nullptr)));
    });
    EXPECT_EQ(notes(), (std::vector<std::string>{"task 0", "open 0 ''", "load 0 '' blank 1 kind 1005230",
                                                 "check 265 ''", "close 0 ''"}))
        << devmgrTrace();
    EXPECT_NE(devmgrTrace().find("OPTSYS"), std::string::npos);
}

} // namespace
