// Login and configuration queries against a real NDMP server, ndmjob's test daemon, in a
// network namespace of the test's own (the daemon listens on every interface): version
// agreement and caps, MD5 authentication, a refused password with exactly one attempt on
// the wire, the server's identity and devices, and tshark's NDMP dissector judging every
// frame of the capture.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/msgsend.h"
#include "core/security.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"
#include "ndmp/ndmp.h"
#include "ndmptest.h"

namespace {

constexpr char kNdmjob[] = "/usr/lib/amanda/ndmjob";
constexpr char kKey[] = "testkeyabcd";

class NdmjobTest : public hvtest::CoreTest {
protected:
    NdmjobTest() {
        checkBlocks_ = false;
        traceLevel_ = TRACE_LIBNORMAL;
    }
    void SetUp() override {
        // scripts/setup.sh installs it: a machine without it must fail, not skip.
        ASSERT_EQ(access(kNdmjob, X_OK), 0) << "ndmjob (amanda-common) is not installed";
        // A namespace of our own: nothing here reaches beyond its loopback.
        ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "needs root for a network namespace";
        ASSERT_EQ(hvtest::RunProgram("/usr/sbin/ip", {"link", "set", "lo", "up"}).status, 0);
        hvtest::CoreTest::SetUp();
        hvtest::StartRecordingTrace();
        NdmpSetPasswordKey(kKey);
        // The namespace is ours alone, so the daemon takes the standard NDMP port (the one
        // tshark's dissector knows by itself).
        port_ = NDMP_DEFAULT_PORT;
        ASSERT_EQ(NdmpInitialize(&session_, nullptr), 1);
    }
    void TearDown() override {
        if (HasFailure()) // the library's own account of what happened
            for (const auto& line : hvtest::TracedLines())
                fprintf(stderr, "trace: %s\n", line.c_str());
        if (channel_ != nullptr) {
            NdmpConnectClose(channel_);
            NdmpChannelDisconnect(&channel_);
        }
        capture_.stopBySignal(SIGINT);
        daemon_.stopByClosingInput();
        if (session_ != nullptr) {
            MsgHandlerRemove(NdmpSessionPoll, session_);
            ObjRelease(&session_);
        }
        hvtest::CoreTest::TearDown();
    }

    void startCapture() {
        capture_.start({"/usr/bin/dumpcap", "-q", "-i", "lo", "-w", home_.file("cap.pcapng")},
                       home_.file("dumpcap.log"));
        ASSERT_TRUE(hvtest::WaitFor(
            [&] {
                return hvtest::ReadFile(home_.file("dumpcap.log")).find("Capturing on") != std::string::npos;
            },
            std::chrono::seconds(20)));
        bool capturing = captureGrows();
        ASSERT_TRUE(capturing) << hvtest::ReadFile(home_.file("dumpcap.log"));
    }
    bool captureGrows() { return hvtest::CaptureHolds(home_.file("cap.pcapng")); }
    void startDaemon() {
        // The daemon's own configuration: its account and the devices it reports.
        home_.write("ndmjob.conf", "[password]\npassword ndmp ndmp\n"
                                   "[tape tape1]\ndevice /dev/nst7\n[tape tape2]\ndevice /dev/nst8\n"
                                   "[scsi robot1]\ndevice /dev/sg9\n");
        daemon_.start({kNdmjob, "-o", "test-daemon", "-o", "config-file=" + home_.file("ndmjob.conf"), "-p",
                       std::to_string(port_)},
                      home_.file("ndmjob.log"));
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::Listening(port_); }, std::chrono::seconds(20)));
    }
    void writeServerFile(const char* password, bool withPort = true) {
        char* encrypted = nullptr;
        ASSERT_EQ(SecurityEncryptPassword(&encrypted, password, kKey), 1);
        home_.write("config/ndmp.cfg",
                    std::string("[ndmjob]\nAccount=ndmp\nPassword=") + encrypted + "\nAddresses=127.0.0.1\n" +
                        (withPort ? "Port=" + std::to_string(port_) + "\n" : std::string()) + "\n");
        MemFree(&encrypted);
    }
    /* tshark's reading of the capture: one line per NDMP frame, "protocols<TAB>messages" */
    std::vector<std::string> dissect(const std::string& fields) {
        EXPECT_TRUE(captureGrows());
        capture_.stopBySignal(SIGINT);
        auto run = hvtest::RunProgram(
            "/usr/bin/tshark",
            {"-r", home_.file("cap.pcapng"), "-d", "tcp.port==" + std::to_string(port_) + ",ndmp", "-Y",
             "tcp.len > 0", "-T", "fields", "-E", "separator=/t", "-e", "frame.protocols", "-e", fields});
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> lines;
        std::istringstream in(run.out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    hvtest::TempHome home_;
    int port_ = 0;
    hvtest::Started daemon_, capture_;
    NdmpO* session_ = nullptr;
    NdmpChannelO* channel_ = nullptr;
};

TEST_F(NdmjobTest, LoginAgreesVersionFourWithMd5AndReadsTheServer) {
    writeServerFile("ndmp");
    startCapture();
    startDaemon();
    ASSERT_EQ(NdmpConnectLogin(&channel_, session_, "NDMJOB", 0, 0, "ndmpversions.cfg", "ndmp.cfg"), 1);
    EXPECT_EQ(NdmpVersion(channel_), 4);
    EXPECT_EQ(channel_->authenticated, 1);
    EXPECT_NE(channel_->authMask & NDMP_AUTH_MASK_MD5, 0);
    EXPECT_STREQ(NdmpConfigGetVendor(channel_), "PublicDomain");
    EXPECT_STREQ(NdmpConfigGetProduct(channel_), "NDMJOB");
    int32_t types = 0;
    ASSERT_EQ(NdmpConfigGetConnectionTypes(&types, channel_), 1);
    EXPECT_EQ(types & (NDMP_ADDR_MASK_LOCAL | NDMP_ADDR_MASK_TCP), NDMP_ADDR_MASK_LOCAL | NDMP_ADDR_MASK_TCP);
    ListO* tapes = nullptr;
    ListO* scsi = nullptr;
    EXPECT_EQ(NdmpConfigGetTapeInfo(&tapes, channel_), 1);
    EXPECT_EQ(NdmpConfigGetScsiInfo(&scsi, channel_), 1);
    auto names = [](ListO* list) {
        std::vector<std::string> out;
        for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
            out.push_back(static_cast<ObjStringO*>(n->item)->text);
        return out;
    };
    // The devices the daemon's configuration file lists, in its order.
    EXPECT_EQ(names(tapes), (std::vector<std::string>{"/dev/nst7", "/dev/nst8"}));
    EXPECT_EQ(names(scsi), (std::vector<std::string>{"/dev/sg9"}));
    ObjRelease(&tapes);
    ObjRelease(&scsi);
    EXPECT_EQ(NdmpConfigGetFsInfo(channel_), 1);
    NdmpConnectClose(channel_);
    NdmpChannelDisconnect(&channel_);

    auto frames = dissect("ndmp.msg");
    ASSERT_FALSE(frames.empty());
    bool sawAuth = false;
    for (const auto& frame : frames) {
        EXPECT_NE(frame.find(":ndmp"), std::string::npos) << frame;
        EXPECT_EQ(frame.find("malformed"), std::string::npos) << frame;
        sawAuth = sawAuth || frame.find("0x00000901") != std::string::npos;
    }
    EXPECT_TRUE(sawAuth);
}

TEST_F(NdmjobTest, AVersionCapIsHonouredAndTheStandardPortIsTheDefault) {
    writeServerFile("ndmp", false); // no "Port": 10000, where the daemon listens
    startDaemon();
    for (int32_t cap : {3, 2}) {
        ASSERT_EQ(NdmpConnectLogin(&channel_, session_, "ndmjob", 0, cap, "ndmpversions.cfg", "ndmp.cfg"), 1)
            << cap;
        EXPECT_EQ(NdmpVersion(channel_), cap);
        if (cap == 3) {
            EXPECT_STREQ(NdmpConfigGetVendor(channel_), "PublicDomain");
        }
        NdmpConnectClose(channel_);
        NdmpChannelDisconnect(&channel_);
    }
}

TEST_F(NdmjobTest, AWrongPasswordFailsAfterExactlyOneAttempt) {
    writeServerFile("wrong-password");
    startCapture();
    startDaemon();
    EXPECT_EQ(NdmpConnectLogin(&channel_, session_, "ndmjob", 0, 0, "ndmpversions.cfg", "ndmp.cfg"), 0);
    EXPECT_EQ(channel_, nullptr);
    EXPECT_TRUE(hvtest::Traced("Failed to get authorized by server 'ndmjob'"));
    int attempts = 0;
    for (const auto& frame : dissect("ndmp.msg")) {
        EXPECT_EQ(frame.find("malformed"), std::string::npos) << frame;
        for (size_t at = 0; (at = frame.find("0x00000901", at)) != std::string::npos; ++at)
            ++attempts;
    }
    // One request and its reply.
    EXPECT_EQ(attempts, 2);
}

} // namespace
