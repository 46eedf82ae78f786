// The data connection to a device manager: a plug-in under the real hvjobmgr (given job 7 in
// the scheduler's place) gets media from the real hvmedmgr, whose one standalone disk-file drive
// (a blank medium, labelled by the first request) the real hvdevmgr serves and assigns to the
// plug-in; the plug-in connects (the device manager offers shared memory to a plug-in that sends
// its connection options), sends blocks, positions, truncates and disconnects. A plug-in that
// connects to the drive another job's plug-in was given is refused; a device manager killed by
// pid before the connect ends it. The log daemon keeps the statistics report.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/datachannel.h"
#include "core/log.h"
#include "core/memory.h"
#include "realmedmgr.h"
#include "devmgrclient.h"
#include "plgtest.h"
#include "plugin/plgdevmgr.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgloop.h"
#include "logread.h"

namespace {

std::string gNotes, gHome;
bool gSawDeath = false;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* Older than the connect's own handler: sees a death only once that one is gone or passes. */
int32_t sawDeath(MsgMessageO* message, void*) {
    if (ObjCheckType(message->body, PMGR_PROCESS_DIED_MAGIC))
        gSawDeath = true;
    return eMsgWaitResultNotHandled;
}

template <typename F> int32_t settled(F call) {
    int32_t r = DC_RETRY;
    for (int i = 0; i < 400 && r == DC_RETRY; i++)
        r = call();
    return r;
}

int sendBlocks(DataChannelO* channel) {
    int sent = 0;
    for (int i = 0; i < 3; i++) {
        void* block = nullptr;
        if (settled([&] { return DataChannelGetSendBuffer(&block, channel); }) != DC_OK)
            break;
        memset(static_cast<uint8_t*>(block) + DATA_BLOCK_HEADER_AREA, 'a' + i, 1000);
        DataBlockSetBytesUsed(block, 1000);
        if (settled([&] { return DataChannelSendBuffer(&block, channel); }) != DC_OK)
            break;
        sent++;
    }
    return sent;
}

int devicePlugin(const std::string& scenario) {
    plgtest::Argv args;
    if (!PlgInitialize(args.argc(), args.argv(), 0))
        return 3;
    UniqueT session{};
    if (!PlgJobMgrAccept(&session) || LogSetAddress(MsgLocalAddress()) != 1)
        return 4;
    UniqueT stream{}, backup{};
    UniqueCreate(&stream);
    UniqueCreate(&backup);
    MsgMessageO* media = nullptr;
    JmgrMediaAllocationO* allocation = nullptr;
    if (scenario == "refuse") {
        /* No media of its own: the allocation of the holder's drive, whose device manager the
         * holder noted in HOME/held. */
        if (!hvtest::WaitFor([] { return access((gHome + "/held").c_str(), F_OK) == 0; },
                             std::chrono::seconds(60)))
            return 7;
        ObjCreate(&allocation, JmgrMediaAllocationO, JMGR_MEDIA_ALLOCATION_MAGIC,
                  JMGR_MEDIA_ALLOCATION_FORMAT, MemGetDefaultPoolId());
        allocation->devMgr = hvtest::LocalProcess(std::stoi(hvtest::ReadFile(gHome + "/held")));
    } else {
        if (!PlgJobMgrMediaRequest(&stream, 0, 0, 0, 1, 0, &backup, 0, nullptr) ||
            !PlgJobMgrMsgWait(&media, JMGR_MEDIA_ALLOCATION_MSG) || media == nullptr)
            return 5;
        allocation = static_cast<JmgrMediaAllocationO*>(media->body);
        ObjIncRefCount(allocation);
    }
    note("allocated");
    if (scenario == "hold") { /* keeps its drive until HOME/unhold exists */
        hvtest::WriteFile(gHome + "/held", std::to_string(allocation->devMgr->processId));
        ObjRelease(&allocation);
        ObjRelease(&media);
        if (!hvtest::WaitFor([] { return access((gHome + "/unhold").c_str(), F_OK) == 0; },
                             std::chrono::seconds(90)))
            return 8;
        PlgJobMgrCompleted(0, 1);
        ProcCleanup(0);
        return 6;
    }
    if (scenario == "die" && !hvtest::WaitFor([] { return access((gHome + "/connect").c_str(), F_OK) == 0; },
                                              std::chrono::seconds(60)))
        return 7;
    DevMgrDataConnectionOptionsO* options = nullptr;
    ObjCreate(&options, DevMgrDataConnectionOptionsO, DEVMGR_DATA_CONNECTION_OPTIONS_MAGIC,
              DEVMGR_DATA_CONNECTION_OPTIONS_FORMAT, MemGetDefaultPoolId());
    options->value = DEVMGR_DATA_CONNECTION_OPTIONS_VALUE;
    MsgWaitAddHandler(PMGR_PROCESS_DIED_MSG, sawDeath, nullptr);
    DataChannelO* channel = nullptr;
    ObjStringO* notAllocation = ObjStringNew("media");
    note("bad object " + std::to_string(PlgDevMgrConnectForWrite(
                             &channel, reinterpret_cast<JmgrMediaAllocationO*>(notAllocation), options)));
    ObjRelease(&notAllocation);
    int32_t connected = PlgDevMgrConnectForWrite(&channel, allocation, options);
    note("connect " + std::to_string(connected));
    if (connected) {
        note("sent " + std::to_string(sendBlocks(channel)));
        MsgAddressO* devMgr = allocation->devMgr;
        ObjIncRefCount(devMgr);
        PlgDevMgrOffsetPosition(devMgr, 100, 200, nullptr);
        PlgDevMgrOffsetPosition(devMgr, 100, 200, &session);
        PlgDevMgrTruncateRead(devMgr);
        static int sentinel;
        void* movers = &sentinel;
        int32_t started =
            PlgDevMgrNdmpTransferStart(&movers, devMgr, 0, 0, nullptr, "ndmphost", 3, 1, nullptr);
        note("ndmp " + std::to_string(started) + " " +
             (movers == &sentinel                ? "unchanged"
              : ObjCheckType(movers, LIST_MAGIC) ? "list"
                                                 : "other"));
        if (movers != &sentinel)
            ObjRelease(&movers);
        int32_t result = PlgDevMgrDisconnect(&devMgr, &channel);
        note("disconnect " + std::to_string(result) + " " +
             (devMgr == nullptr && channel == nullptr ? "cleared" : "kept"));
    } else {
        /* Every later wait goes on normally, also when the device manager's death arrives
         * after the connect (a refusal); a death during the connect ended the connect. */
        bool waits = true;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        UniqueT id{};
        while (scenario == "refuse" && !gSawDeath && std::chrono::steady_clock::now() < deadline)
            waits = PlgJobMgrRequestSessionId(&id) == 1 && waits;
        waits = PlgJobMgrRequestSessionId(&id) == 1 && waits;
        note(std::string("later ") + (waits ? "1" : "0") + (gSawDeath ? " seen" : " not seen"));
    }
    MsgAddressO* none = nullptr;
    note("disconnect none " + std::to_string(PlgDevMgrDisconnect(&none, &channel)));
    LogMessage(100001, 16, &session, "marker");
    ObjRelease(&options);
    ObjRelease(&allocation);
    ObjRelease(&media);
    PlgJobMgrCompleted(0, 1);
    ProcCleanup(0);
    return 6;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name.empty())
            return;
        gHome = role.home;
        gNotes = role.home + "/plugin.log";
        _exit(devicePlugin(role.name));
    }
};
RoleHook gRoleHook;

std::string printable(const std::string& raw) {
    std::string text;
    for (char ch : raw)
        text += ch >= ' ' && ch < 127 ? ch : '.';
    return text;
}

const char* const kScenarios[] = {"shm", "plain", "refuse", "die", "hold"};

class PlgDevMgr : public ::testing::Test {
protected:
    void SetUp() override {}
    /* The machine, its drive's options (the data channel's statistics) given, until the routine
     * scan found the blank medium. */
    void begin(bool stats) {
        hvtest::MachineOptions options;
        for (const char* s : kScenarios)
            options.programs +=
                hvtest::ProgramStanza(std::string("DevicePlugin-") + s, std::string("bin/") + s + ".sh");
        plgtest::ServeWithMediaManager(options);
        machine_ = std::make_unique<hvtest::Machine>(options);
        plgtest::PrepareJobHome(machine_->home.path());
        ASSERT_TRUE(seedDrive(stats));
        for (const char* s : kScenarios)
            hvtest::RoleScript(machine_->home, s, s);
        gNotes = machine_->home.file("plugin.log");
        records_ = machine_->home.path();
        ASSERT_TRUE(machine_->IpcReady());
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(records_); }));
        ASSERT_TRUE(realmedmgr::WaitBlank(machine_->home)) << realmedmgr::MediaManagerTrace(machine_->home);
    }
    /* The standalone disk-file drive <home>/drive with a blank 256 MiB medium, its options
     * keeping the data channel's statistics when asked, saved as the DeviceTree record. */
    bool seedDrive(bool stats) {
        const std::string dir = realmedmgr::DriveDirectory(machine_->home), home = machine_->home.path();
        mkdir(dir.c_str(), 0755);
        if (hvtest::RunProgram("/usr/bin/truncate", {"-s", "256M", realmedmgr::Medium(machine_->home)})
                .status != 0)
            return false;
        int pid = hvtest::StartChild([home, dir, stats] {
            setenv("HVHOME", home.c_str(), 1);
            return realdrive::seedTree([dir, stats] {
                TreeNodeO* manual = MedDevTreeAddSimpleDrive();
                TreeNodeO* bay = nullptr;
                MedDevTreeBayNew(&bay, manual, 1, nullptr, MEDMGR_CLASS_BAY);
                DevMgrDevFdO* fd = realdrive::diskDrive(dir);
                if (stats)
                    fd->oOptions = hvtest::DriveOptions({{"Statistics", "Data Channel", "TRUE"}});
                MedDevTreeAddDrive(bay, fd, 0);
                ObjRelease(&fd);
            });
        });
        return hvtest::WaitExit(pid, std::chrono::seconds(60)) == 0;
    }
    void TearDown() override {
        if (machine_ != nullptr)
            machine_->Shutdown();
    }

    /* Job 7 for the scenario's plug-in, its media on the drive the media manager assigns (with a
     * holder, job 6 for the hold plug-in first); during runs while the jobs do. */
    void run(const std::string& scenario, const std::function<void()>& during = nullptr,
             bool holder = false) {
        std::vector<plgtest::RunningJob> jobs;
        if (holder)
            jobs.push_back({6, "DevicePlugin-hold", "1 1 Holder", "holder "});
        jobs.push_back({7, "DevicePlugin-" + scenario, "1 1 Devices", "plugin "});
        int probe = plgtest::StartJobsOn(records_, jobs, gNotes);
        if (during)
            during();
        EXPECT_EQ(hvtest::WaitExit(probe, std::chrono::seconds(120)), 0)
            << plgtest::HomeTraces(machine_->home);
    }

    std::vector<std::string> plugin(const std::string& prefix) {
        std::vector<std::string> lines;
        for (const std::string& l : hvtest::LinesStartingWith(gNotes, prefix))
            if (l.rfind("plugin ", 0) != 0 && l.rfind("holder ", 0) != 0 && l != "allocated")
                lines.push_back(l);
        return lines;
    }
    std::string devTraces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvdevmgr"); }
    bool devTraced(const std::string& text) const { return devTraces().find(text) != std::string::npos; }
    std::vector<int> deviceManagers() const {
        return hvtest::DescendantPids(hvtest::BuiltProgram("hvdevmgr"));
    }

    /* The statistics reports logged up to the plug-in's closing marker (the data channel
     * logs its connections as well). */
    std::vector<hvtest::LoggedRecord> logged() {
        std::vector<hvtest::LoggedRecord> records;
        hvtest::WaitFor([&] {
            records = hvtest::ReadSentRecords(records_);
            /* the job manager's records of the job and the device manager's own are left out */
            records.erase(std::remove_if(records.begin(), records.end(),
                                         [](const hvtest::LoggedRecord& r) {
                                             return r.recordClass == "Jobs" || r.recordClass == "Media";
                                         }),
                          records.end());
            return !records.empty() && records.back().logId == 100001;
        });
        if (records.empty() || records.back().logId != 100001)
            ADD_FAILURE() << "the plug-in's closing marker was not logged";
        std::vector<hvtest::LoggedRecord> reports;
        for (const hvtest::LoggedRecord& r : records)
            if (r.logId == 100060)
                reports.push_back(r);
        return reports;
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string records_; /* the home, whose log daemon keeps the records */
};

TEST_F(PlgDevMgr, ConnectPositionTruncateAndDisconnect) {
    begin(true);
    run("shm");
    EXPECT_TRUE(devTraced("Got message type DEVMGR_DATA_TRANSFER_MSG"))
        << "the media manager assigned the drive";
    EXPECT_EQ(plugin(""), (std::vector<std::string>{"bad object 0", "connect 1", "sent 3", "ndmp 0 unchanged",
                                                    "disconnect 1 cleared", "disconnect none 1"}))
        << devTraces();
    // What the device manager got, in order: the connect, both positions, the truncation, the
    // NDMP start it could not serve on this machine, and the close that ended the transfer.
    const std::string traces = devTraces();
    size_t at = 0;
    for (const char* step :
         {"Got 'DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG' in state 'DataTransferPending'",
          "Got TRUNCATE_TRANSFER message", "Process NDMP Transfer Start Message (BEGIN)",
          "Failed to get listen addresses", "Got DEVMGR_DATA_CONNECTION_CLOSE_MSG in state 'DataTransfer'",
          "Connection closed before the last block"}) {
        size_t found = traces.find(step, at);
        EXPECT_NE(found, std::string::npos) << step;
        at = found == std::string::npos ? at : found;
    }
    std::vector<hvtest::LoggedRecord> records = logged();
    ASSERT_EQ(records.size(), 1u) << plgtest::HomeTraces(machine_->home);
    EXPECT_EQ(records[0].logId, 100060);
    EXPECT_EQ(records[0].level, 16);
    EXPECT_EQ(records[0].text, "Data channel send statistics");
    EXPECT_TRUE(records[0].hasSession);
    EXPECT_EQ(UniqueGetSessionJobId(&records[0].session), 7u) << "filed under the channel's session";
    for (const char* row : {"Times requested buffer", "Total times blocked", "Time Blocked (msec)",
                            "Data transferred", "Shared memory buffer size"})
        EXPECT_NE(records[0].raw.find(row), std::string::npos) << row << " in " << printable(records[0].raw);
    EXPECT_EQ(records[0].raw.find("Network compression"), std::string::npos);
}

TEST_F(PlgDevMgr, WithoutStatisticsNothingIsLoggedAndARefusedNdmpStartKeepsThePlace) {
    begin(false);
    run("plain");
    EXPECT_EQ(plugin("ndmp "), std::vector<std::string>{"ndmp 0 unchanged"})
        << "a refused NDMP start keeps the place";
    EXPECT_EQ(plugin("disconnect "), (std::vector<std::string>{"disconnect 1 cleared", "disconnect none 1"}));
    EXPECT_TRUE(logged().empty());
}

TEST_F(PlgDevMgr, ARefusalOrADeathEndsTheConnectAndLeavesLaterWaitsAlone) {
    // A drive assigned to another job's plug-in refuses; its device manager, killed by pid after
    // the refusal, is seen dying by the plug-in's later waits.
    begin(false);
    run(
        "refuse",
        [&] {
            ASSERT_TRUE(
                hvtest::WaitFor([&] { return !plugin("connect ").empty(); }, std::chrono::seconds(60)));
            for (int pid : deviceManagers())
                kill(pid, SIGKILL);
            machine_->home.write("unhold", "");
        },
        true);
    EXPECT_EQ(plugin(""),
              (std::vector<std::string>{"bad object 0", "connect 0", "later 1 seen", "disconnect none 1"}));
    EXPECT_TRUE(devTraced("Connection write request from wrong plugin")) << devTraces();
    EXPECT_TRUE(logged().empty());

    // A device manager killed by pid between the allocation and the connect ends the connect,
    // whose own handler takes the death; the media manager's word of the death also reaches
    // the job manager, which may end the plug-in at any step after that.
    hvtest::WriteFile(gNotes, "");
    run("die", [&] {
        ASSERT_TRUE(hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(gNotes, "allocated").empty(); },
                                    std::chrono::seconds(60)));
        for (int pid : deviceManagers())
            kill(pid, SIGKILL);
        machine_->home.write("connect", "");
    });
    const std::vector<std::string> seen = plugin("");
    const std::vector<std::string> whole{"bad object 0", "connect 0", "later 1 not seen",
                                         "disconnect none 1"};
    ASSERT_FALSE(seen.empty());
    ASSERT_LE(seen.size(), whole.size());
    EXPECT_TRUE(std::equal(seen.begin(), seen.end(), whole.begin())) << ::testing::PrintToString(seen);
    if (seen.size() < whole.size()) {
        std::vector<hvtest::LoggedRecord> records;
        bool told = hvtest::WaitFor([&] {
            records = hvtest::ReadSentRecords(records_);
            return std::any_of(records.begin(), records.end(), [](const hvtest::LoggedRecord& r) {
                return r.text.find("died during the data transfer") != std::string::npos;
            });
        });
        EXPECT_TRUE(told) << "the plug-in was ended early with no word of the death: "
                          << ::testing::PrintToString(seen);
    }
}

} // namespace
