// The real hvndmpdevmgr, started by the process manager of a test machine, driving a tape
// of ndmjob's test daemon (which refuses SCSI pass-through) in the machine's own network
// namespace: the tape opens dumb and the process stays up; a protocol client labels it,
// ends three segments, moves between them and reads the label back; the tape file that
// ndmjob keeps holds the label where the client put it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../ndmpfilerrun.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "ndmp/ndmp.h"

namespace {

using namespace std::chrono_literals;

constexpr char kNdmjob[] = "/usr/lib/amanda/ndmjob";
constexpr int32_t kBlock = 32768;

std::string gHome;

void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/notes", line);
}

std::string describe(const hvtest::DevMgrReply& r) {
    return r.got ? std::to_string(r.status) + " '" + r.text + "'" : "none";
}

std::string labelBlock() {
    std::string block = "HVLABEL HVN001L5 written through NDMP";
    block.resize(kBlock, '\0');
    return block;
}

/* The drive as the media manager describes it: the NDMP address (ndmjob names its tapes by
 * their files) and its server. */
void* ndmpDrive() {
    return hvtest::ScsiTapeDrive("Tape ndmjob:" + gHome + "/tape1",
                                 {{"NDMP", "Name", "ndmjob"}, {"Device", "Compression", "Leave Alone"}},
                                 {{"SCSI Tape", "Do not issue Prevent/Allow commands", "TRUE"}});
}

class NdmpDriveOnNdmjob : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(access(kNdmjob, X_OK), 0) << "ndmjob (amanda-common) is not installed";
        key_ = ndmpfilerrun::SafeKey("drivekey");
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Device Manager", hvtest::BuiltProgram("hvndmpdevmgr"));
        options.configureExtra = "[NDMP]\nPassword Key=" + key_ + "\n";
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->IpcReady());
        gHome = machine_->home.path();
        hvtest::WriteFile(gHome + "/tape1", "");
        hvtest::WriteFile(gHome + "/ndmjob.conf",
                          "[password]\npassword ndmp ndmp\n[tape tape1]\ndevice " + gHome + "/tape1\n");
        ASSERT_TRUE(ndmpfilerrun::WriteNdmpConfig(gHome, {"ndmjob"}, NDMP_DEFAULT_PORT, "NDMJOB",
                                                  key_.c_str(), "Writes Extra Filemarks=true"));
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        daemon_.start({kNdmjob, "-o", "test-daemon", "-o", "config-file=" + gHome + "/ndmjob.conf", "-p",
                       std::to_string(NDMP_DEFAULT_PORT)},
                      gHome + "/ndmjob.log");
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::Listening(NDMP_DEFAULT_PORT); }, 20s));
    }
    void TearDown() override {
        machine_.reset();
        daemon_.stopByClosingInput();
    }
    void client(const std::function<void(hvtest::DevMgrClient&)>& steps) {
        int status = hvtest::RunDevMgrClient(steps, 120s);
        EXPECT_EQ(status, 0) << hvtest::ReadFile(gHome + "/notes") << "\n" << trace();
    }
    std::vector<std::string> notes() const { return hvtest::LinesStartingWith(gHome + "/notes", ""); }
    std::string trace() const { return hvtest::TraceTextIn(gHome, "hvndmpdevmgr"); }

    std::unique_ptr<hvtest::Machine> machine_;
    hvtest::Started daemon_;
    std::string key_;
};

TEST_F(NdmpDriveOnNdmjob, DumbTapeOpensAndLabelsAndSegmentsReadBack) {
    client([](hvtest::DevMgrClient& c) {
        note("task " + std::to_string(c.GiveDrive(ndmpDrive(), 5)));
        note("open " + describe(c.Request(DEVMGR_OPEN_DEVICE_NDMP_MSG, 1, ndmpDrive(),
                                          DEVMGR_OPEN_DEVICE_NDMP_RETURN_MSG, 60s)));
        note("load " + describe(c.Request(DEVMGR_LOAD_MEDIA_MSG, 2, ObjBooleanNew(0), 0, 60s)));
        note("label " +
             describe(c.Request(DEVMGR_WRITE_HEADER_MSG, 3, hvtest::HeaderWith(labelBlock()), 0, 60s)));
        for (int32_t id : {4, 5, 6})
            note("end " + describe(c.Request(DEVMGR_WRITE_END_SEGMENT_MSG, id, nullptr, 0, 60s)));
        note("to 2 " + describe(c.Request(DEVMGR_POSITION_MEDIA_MSG, 7, ObjIntegerNew(2), 0, 60s)));
        note("to 0 " + describe(c.Request(DEVMGR_POSITION_MEDIA_MSG, 8, ObjIntegerNew(0), 0, 60s)));
        hvtest::DevMgrReply read = c.Request(DEVMGR_READ_HEADER_MSG, 9, nullptr, 0, 60s);
        auto* got = static_cast<DevMgrHeaderO*>(read.result);
        bool same = ObjCheckType(got, DEVMGR_HEADER_MAGIC) && got->data.size == kBlock &&
                    std::string(static_cast<char*>(got->data.data), size_t(got->data.size)) == labelBlock();
        note("read " + describe(read) + (same ? " same" : " different"));
        note("close " + describe(c.Request(DEVMGR_CLOSE_DEVICE_MSG, 10, nullptr, 0, 60s)));
    });
    EXPECT_EQ(notes(), (std::vector<std::string>{"task 0", "open 0 ''", "load 0 ''", "label 0 ''", "end 0 ''",
                                                 "end 0 ''", "end 0 ''", "to 2 0 ''", "to 0 0 ''",
                                                 "read 0 '' same", "close 0 ''"}))
        << trace();
    std::string t = trace();
    EXPECT_NE(t.find("Server refuses pass-through: tape is dumb"), std::string::npos);
    EXPECT_NE(t.find("Open device NDMP SUCCESS"), std::string::npos);
    /* ndmjob's tape file holds the label block as written. */
    EXPECT_NE(hvtest::ReadFile(gHome + "/tape1").find(labelBlock().substr(0, 40)), std::string::npos);
}

} // namespace
