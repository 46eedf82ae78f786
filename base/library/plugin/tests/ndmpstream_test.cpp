// The backup stream's NDMP path on the real programs: our data plug-in, under the real job
// manager, gets its media from the real media manager, whose one standalone drive is
// hvndmpdevmgr on a tape of ndmjob's test daemon (loopback only). The plug-in's script opens
// a stream, hands it over to an NDMP transfer, and stops, aborts or resets it, or reads it back
// through an NDMP restore window. ndmjob's tape file keeps what the mover wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../../../devicemanager/tests/ndmpfilerrun.h"
#include "../../../mediamanager/tests/real/drivetree.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "ndmp/ndmp.h"
#include "plgtest.h"
#include "streamtest.h"

namespace {

using namespace std::chrono_literals;

constexpr char kNdmjob[] = "/usr/lib/amanda/ndmjob";

class NdmpStream : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(access(kNdmjob, X_OK), 0) << "ndmjob is not installed";
        key_ = ndmpfilerrun::SafeKey("streamkey");
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n\n[NDMP]\nPassword Key=" + key_ + "\n";
        options.programs = hvtest::LogDaemonPrograms() +
                           hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                           hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr")) +
                           hvtest::ProgramStanza("Device Manager", hvtest::BuiltProgram("hvndmpdevmgr")) +
                           hvtest::ProgramStanza("Changer Manager", hvtest::BuiltProgram("hvchgmgr")) +
                           hvtest::ProgramStanza("Data Plugin", hvtest::BuiltProgram("hvdataplugin"));
        options.procmgr = hvtest::LogDaemonStartOfDay(1) + hvtest::StartOfDayStanza("Media Manager", 3, true);
        machine_ = std::make_unique<hvtest::Machine>(options);
        plgtest::PrepareJobHome(home());
        /* ndmjob's tape reads a filemark, not blank tape, after the last one written: the media
         * manager does not ask for the logical end before a transfer */
        hvtest::WriteFile(home() + "/config/mediamgr.cfg",
                          "[Drives]\nSession Release Timeout=2\nCheck For EOD=FALSE\n\n"
                          "[Defaults]\nDrive Retry Interval=2\n");
        mkdir((home() + "/dataplugin").c_str(), 0700);
        hvtest::WriteFile(home() + "/tape1", "");
        hvtest::WriteFile(home() + "/ndmjob.conf",
                          "[password]\npassword ndmp ndmp\n[tape tape1]\ndevice " + home() + "/tape1\n");
        /* the mover writes its marks as marks (ndmjob's tape goes back, at each open, to where it
         * was first closed) */
        ASSERT_TRUE(ndmpfilerrun::WriteNdmpConfig(home(), {"ndmjob", "ndmphost"}, NDMP_DEFAULT_PORT, "NDMJOB",
                                                  key_.c_str(), ""));
        /* the media manager's one drive: standalone, on ndmjob's tape, which names its tapes by
         * their files */
        const std::string tape = home() + "/tape1";
        ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild([tape] {
                                       return realdrive::seedTree([tape] {
                                           TreeNodeO* manual = MedDevTreeAddSimpleDrive();
                                           TreeNodeO* bay = nullptr;
                                           MedDevTreeBayNew(&bay, manual, 1, nullptr, MEDMGR_CLASS_BAY);
                                           auto* fd = static_cast<DevMgrDevFdO*>(ndmpDrive(tape));
                                           MedDevTreeAddDrive(bay, fd, 0);
                                           ObjRelease(&fd);
                                       });
                                   }),
                                   60s),
                  0);
        std::vector<std::string> argv = {kNdmjob, "-o", "test-daemon", "-o",
                                         "config-file=" + home() + "/ndmjob.conf"};
        argv.insert(argv.end(), daemonOptions_.begin(), daemonOptions_.end());
        argv.insert(argv.end(), {"-p", std::to_string(NDMP_DEFAULT_PORT)});
        ASSERT_TRUE(machine_->IpcReady());
        daemon_.start(argv, home() + "/ndmjob.log");
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::Listening(NDMP_DEFAULT_PORT); }, 20s));
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(home()); }));
        /* the routine scan has opened the drive over NDMP and found its tape blank */
        ASSERT_TRUE(hvtest::WaitFor([&] { return medmgrTrace().find("BLANK") != std::string::npos; }, 90s))
            << driveTraces();
    }
    void TearDown() override {
        if (HasFailure() && getenv("HV_NDMP_NOTES") != nullptr)
            hvtest::WriteFile(getenv("HV_NDMP_NOTES"), hvtest::ReadFile(home() + "/dataplugin/notes") +
                                                           "\n----\n" + plgtest::HomeTraces(machine_->home));
        if (machine_ != nullptr)
            machine_->Shutdown();
        daemon_.stopByClosingInput();
    }

    /* The drive as the media manager keeps it: the NDMP address and its server. */
    static void* ndmpDrive(const std::string& tape) {
        auto* fd = static_cast<DevMgrDevFdO*>(
            hvtest::ScsiTapeDrive("Tape ndmjob:" + tape,
                                  {{"NDMP", "Name", "ndmjob"},
                                   {"NDMP", "Does TCP", "TRUE"},
                                   {"Device", "Compression", "Leave Alone"}},
                                  {{"SCSI Tape", "Do not issue Prevent/Allow commands", "TRUE"}}));
        MemFree(&fd->pszMachine);
        fd->pszMachine = StrDuplicateIntoPool("", MemGetDefaultPoolId());
        MemFree(&fd->pszService);
        fd->pszService = StrDuplicateIntoPool("Device Manager", MemGetDefaultPoolId());
        return fd;
    }

    std::string home() const { return machine_->home.path(); }

    /* run - the script as one backup job of the data plug-in (its notes cleared first) */
    void run(const std::vector<std::string>& script) {
        std::string text;
        for (const std::string& line : script)
            text += line + "\n";
        hvtest::WriteFile(home() + "/dataplugin/script", text);
        hvtest::WriteFile(home() + "/dataplugin/notes", "");
        int probe = plgtest::StartJobOn(home(), "Data Plugin", ++job_, "1 1 Ndmp", home() + "/probe.log");
        EXPECT_EQ(hvtest::WaitExit(probe, 300s), 0) << "the job did not reach its final report";
    }
    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++n;
        return n;
    }
    std::vector<std::string> plugin(const std::string& prefix) const {
        return hvtest::LinesStartingWith(home() + "/dataplugin/notes", prefix);
    }
    std::string driveTraces() const { return hvtest::TraceTextIn(home(), "hvndmpdevmgr"); }
    std::string medmgrTrace() const { return hvtest::TraceTextIn(home(), "hvmedmgr"); }
    std::string allTraces() const { return plgtest::HomeTraces(machine_->home); }
    /* whether the text holds the steps in this order */
    static bool inOrder(const std::string& t, const std::vector<std::string>& steps) {
        size_t at = 0;
        for (const std::string& s : steps) {
            size_t found = t.find(s, at);
            if (found == std::string::npos)
                return false;
            at = found + s.size();
        }
        return true;
    }

    std::unique_ptr<hvtest::Machine> machine_;
    hvtest::Started daemon_;
    std::string key_;
    std::vector<std::string> daemonOptions_;
    int32_t job_ = 0;
};

// The start of an NDMP transfer: the stream's start mark goes over the NDMP channel to the
// drive, which says yes (2404) once its mover has taken it; only then does the stream ask the
// drive to start the transfer, whose mover listens and whose addresses come back. A stop then
// takes Position from the drive's results.
TEST_F(NdmpStream, TransferStartWaitsForTheDrivesGoAheadThenStops) {
    const std::string source = home() + "/source.bin";
    streamtest::randomFile(source, 10000, 9);
    run({"backup", "send " + source + " 1 3000", "ndmpstart", "ndmpstop", "close"});
    EXPECT_EQ(plugin("backup "), std::vector<std::string>{"backup 1"});
    EXPECT_EQ(plugin("send "), std::vector<std::string>{"send 1 10000"});
    EXPECT_EQ(plugin("ndmpstart "), std::vector<std::string>{"ndmpstart 1 2"}) << driveTraces();
    /* the 10000 bytes went as one block of the media manager's 32768 */
    EXPECT_EQ(plugin("ndmpstop "), std::vector<std::string>{"ndmpstop 1 32768"}) << driveTraces();
    const std::string traces = allTraces();
    EXPECT_EQ(traces.find("Failed to start NDMP data transfer"), std::string::npos);
    /* as the communications manager passed them: the start mark, the drive's yes, then the start */
    EXPECT_TRUE(inOrder(
        traces, {"Add DATA_CHANNEL_NDMP_TRANSFER_EOD_MSG", "Add DEVMGR_NDMP_TRANSFER_ENABLED_MSG",
                 "Add DEVMGR_NDMP_TRANSFER_START_REQUEST_MSG", "Add DEVMGR_NDMP_TRANSFER_STOP_REQUEST_MSG"}));
    EXPECT_TRUE(inOrder(driveTraces(), {"Process NDMP Transfer Start Message (BEGIN)",
                                        "Process NDMP Transfer Stop Message (BEGIN)"}));
    /* the bytes before the start went through the mover onto ndmjob's tape, after the label */
    const std::string tape = hvtest::ReadFile(home() + "/tape1");
    EXPECT_NE(tape.find(hvtest::ReadFile(source)), std::string::npos) << tape.size();
}

/* An abort or a reset of the stream's NDMP transfer: the plug-in's operation and what the drive
 * traces when it takes the request. */
struct EndCase {
    const char* op;
    const char* drive;
};
const char kAbortTaken[] = "Process NDMP Transfer Abort Message (BEGIN)";
const char kResetTaken[] = "Process NDMP Transfer Reset Message (BEGIN)";
/* what the plug-in traces when a stop finds its stream down */
const char kDowned[] = "Attempted to stop NDMP transfer on a downed stream";

// An abort or a reset of a started NDMP transfer goes to the drive, which ends its mover; the
// stream is down afterwards, so that a later stop fails without reaching the drive. The second
// job appends to the same tape.
TEST_F(NdmpStream, AnAbortOrAResetEndsTheTransferAndLeavesTheStreamDown) {
    const EndCase cases[] = {{"ndmpabort", kAbortTaken}, {"ndmpreset", kResetTaken}};
    const std::string source = home() + "/source.bin";
    streamtest::randomFile(source, 10000, 12);
    for (const auto& c : cases) {
        const size_t stopsBefore = count(driveTraces(), "Process NDMP Transfer Stop Message (BEGIN)");
        const size_t takenBefore = count(driveTraces(), c.drive);
        const size_t downedBefore = count(allTraces(), kDowned);
        run({"backup", "send " + source + " 1 3000", "ndmpstart", c.op, "ndmpstop", "close"});
        EXPECT_EQ(plugin("ndmpstart "), std::vector<std::string>{"ndmpstart 1 2"}) << c.op;
        EXPECT_EQ(plugin(std::string(c.op) + " "), std::vector<std::string>{std::string(c.op) + " 0"});
        EXPECT_EQ(plugin("ndmpstop "), std::vector<std::string>{"ndmpstop 0 32768"}) << c.op;
        EXPECT_EQ(count(driveTraces(), c.drive), takenBefore + 1) << c.op;
        EXPECT_EQ(count(driveTraces(), "Process NDMP Transfer Stop Message (BEGIN)"), stopsBefore) << c.op;
        EXPECT_EQ(count(allTraces(), kDowned), downedBefore + 1) << c.op;
    }
}

// A restore window of the stream on the NDMP drive: the window's start makes the drive's mover
// listen for the NDMP data server, a seek has the mover read the range asked for, and an abort
// or a reset ends the window, leaving the stream down so that a later stop fails without
// reaching the drive. (No NDMP data server connects: the mover reads once the drive has waited
// for one while it listens.)
TEST_F(NdmpStream, ARestoreWindowSeeksAndAnAbortOrAResetEndsIt) {
    const EndCase cases[] = {{"windowabort", kAbortTaken}, {"windowreset", kResetTaken}};
    const std::string source = home() + "/source.bin";
    streamtest::randomFile(source, 100000, 13);
    for (const auto& c : cases) {
        const std::string before = driveTraces();
        const size_t downedBefore = count(allTraces(), kDowned);
        run({"backup", "send " + source + " 1 3000", "close", "storeindex", "restore", "ndmpwindow 0 100000",
             "ndmpseek 40000 1000", c.op, "windowstop", "restoreclose"});
        EXPECT_EQ(plugin("ndmpwindow "), std::vector<std::string>{"ndmpwindow 1"}) << c.op;
        EXPECT_EQ(plugin("ndmpseek "), std::vector<std::string>{"ndmpseek 1"}) << c.op;
        EXPECT_EQ(plugin(std::string(c.op) + " "), std::vector<std::string>{std::string(c.op) + " 0"});
        EXPECT_EQ(plugin("windowstop "), std::vector<std::string>{"windowstop 0"}) << c.op;
        EXPECT_EQ(plugin("restoreclose "), std::vector<std::string>{"restoreclose 1"}) << c.op;
        const std::string now = driveTraces();
        ASSERT_GT(now.size(), before.size()) << c.op;
        const std::string job = now.substr(before.size());
        EXPECT_TRUE(inOrder(job, {"Process NDMP Transfer Start Message (BEGIN)", "NdmpMoverRead(",
                                  ", 40000, 1000)", c.drive}))
            << c.op;
        EXPECT_EQ(count(job, "Process NDMP Transfer Stop Message (BEGIN)"), 0u) << c.op;
        EXPECT_EQ(count(allTraces(), kDowned), downedBefore + 1) << c.op;
    }
}

} // namespace

namespace {

// An ordinary restore from the NDMP drive: the drive's read channel is an NDMP one, so the
// stream tells the channel how much to read, widens the positioning to the mover's records and
// takes the bytes straight from the mover. Extents inside one record, across records, behind the
// last one read and across the end of a segment (into the next tape file) come back as they were
// sent.
TEST_F(NdmpStream, ExtentsAreReadBackStraightFromTheMover) {
    const std::string first = home() + "/first.bin", second = home() + "/second.bin";
    streamtest::randomFile(first, 100000, 14);
    streamtest::randomFile(second, 50000, 15);
    const std::string out = home() + "/extents.bin";
    run({"backup", "send " + first + " 1 3000", "endsegment", "send " + second + " 2 3000", "close",
         "storeindex", "restore", "extent 40000 40999 " + out, "extent 10 65999 " + out,
         "extent 99000 99999 " + out, "extent 98000 140999 " + out, "restoreclose"});
    EXPECT_EQ(plugin("extent "), std::vector<std::string>(4, "extent 1")) << allTraces();
    /* the stream as sent: the end of the segment fills its last record, and the second file
     * follows at the position the stream gave; what fills the record is no file's data */
    const std::vector<std::string> sends = plugin("send ");
    ASSERT_EQ(sends.size(), 2u);
    const size_t secondAt = std::stoul(sends[1].substr(sends[1].rfind(' ') + 1)) - 50000;
    ASSERT_GE(secondAt, 100000u);
    const std::string a = hvtest::ReadFile(first), b = hvtest::ReadFile(second);
    const std::string got = hvtest::ReadFile(out);
    const std::string want = a.substr(40000, 1000) + a.substr(10, 65990) + a.substr(99000, 1000) +
                             a.substr(98000) + std::string(secondAt - 100000, '?') +
                             b.substr(0, 140999 - secondAt + 1);
    ASSERT_EQ(got.size(), want.size());
    const size_t across = 1000 + 65990 + 1000, gap = across + 2000;
    const std::string gotBefore = got.substr(0, gap), wantBefore = want.substr(0, gap);
    const auto differ = std::mismatch(gotBefore.begin(), gotBefore.end(), wantBefore.begin());
    EXPECT_TRUE(gotBefore == wantBefore) << "first difference at byte " << (differ.first - gotBefore.begin());
    EXPECT_TRUE(got.substr(gap + secondAt - 100000) == want.substr(gap + secondAt - 100000))
        << "the next segment's part of the extent differs";
    EXPECT_NE(allTraces().find("gave leading"), std::string::npos);
}

} // namespace
