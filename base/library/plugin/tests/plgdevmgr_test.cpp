// The data connection to a device manager: a plug-in under the stand-in job manager gets
// media naming the stand-in device manager, connects over a socket or shared-memory
// channel, sends blocks, positions, truncates and disconnects; a device manager that
// refuses or dies ends the connect. The log stand-in keeps the statistics report.
#include <gtest/gtest.h>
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
#include "fakedevmgr.h"
#include "fakejobmgr.h"
#include "plgtest.h"
#include "plugin/plgdevmgr.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgloop.h"
#include "logread.h"

namespace {

std::string gNotes;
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
    if (!PlgJobMgrMediaRequest(&stream, 0, 0, 0, 1, 0, &backup, 0, nullptr) ||
        !PlgJobMgrMsgWait(&media, JMGR_MEDIA_ALLOCATION_MSG) || media == nullptr)
        return 5;
    auto* allocation = static_cast<JmgrMediaAllocationO*>(media->body);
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

const char* const kScenarios[] = {"tcp", "shm", "plain", "refuse", "die"};

class PlgDevMgr : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::LogDaemonPrograms();
        options.procmgr = hvtest::LogDaemonStartOfDay(1);
        for (const char* s : kScenarios)
            options.programs +=
                hvtest::ProgramStanza(std::string("Device Plugin ") + s, std::string("bin/") + s + ".sh");
        machine_ = std::make_unique<hvtest::Machine>(options);
        hvtest::PrepareLogDaemonHome(machine_->home.path());
        for (const char* s : kScenarios)
            hvtest::RoleScript(machine_->home, s, s);
        gNotes = machine_->home.file("plugin.log");
        devNotes_ = machine_->home.file("devmgr.log");
        records_ = machine_->home.path();
        ASSERT_TRUE(machine_->IpcReady());
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(records_); }));
    }

    void run(const std::string& scenario, int32_t type, bool statistics, hvtest::FakeDevMgrCue cue) {
        hvtest::FakeDevMgrScript dev;
        dev.notes = devNotes_;
        dev.channelType = type;
        dev.statistics = statistics;
        dev.cue = cue;
        dev.ndmpAccepts = scenario != "plain";
        int devChild = hvtest::StartChild([dev] { return hvtest::RunFakeDevMgr(dev); });
        int devMgrId = -1;
        ASSERT_TRUE(
            hvtest::WaitFor([&] { return (devMgrId = hvtest::NotedNumber(devNotes_, "devmgr ")) > 0; }));
        hvtest::FakeJobMgrScript job;
        job.service = "Device Plugin " + scenario;
        job.notes = machine_->home.file("jobmgr.log");
        job.devMgrId = devMgrId;
        int jobChild = hvtest::StartChild([job] { return hvtest::RunFakeJobMgr(job); });
        EXPECT_EQ(hvtest::WaitExit(jobChild, std::chrono::seconds(120)), 0)
            << plgtest::HomeTraces(machine_->home);
        EXPECT_EQ(hvtest::WaitExit(devChild, std::chrono::seconds(60)), 0);
    }

    std::vector<std::string> plugin(const std::string& prefix) {
        return hvtest::LinesStartingWith(gNotes, prefix);
    }
    std::vector<std::string> device() { return hvtest::LinesStartingWith(devNotes_, ""); }

    /* The statistics reports logged up to the plug-in's closing marker (the data channel
     * logs its connections as well). */
    std::vector<hvtest::LoggedRecord> logged() {
        std::vector<hvtest::LoggedRecord> records;
        hvtest::WaitFor([&] {
            records = hvtest::ReadSentRecords(records_);
            records.erase(records.begin(), records.begin() + std::min(seen_, records.size()));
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
    std::string devNotes_, records_; /* records_: the home, whose log daemon keeps the records */
    size_t seen_ = 0;                /* records stored before the case at hand */
};

TEST_F(PlgDevMgr, ConnectPositionTruncateAndDisconnectOverBothChannelTypes) {
    struct Case {
        const char* scenario;
        int32_t type;
        const char* bufferRow;
        const char* data; /* shared memory counts whole 4096-byte blocks */
    };
    for (const Case& c : {Case{"tcp", DATA_CHANNEL_TCP, "Network buffer size", "2.93 Kbytes"},
                          Case{"shm", DATA_CHANNEL_SHMEM, "Shared memory buffer size", "12 Kbytes"}}) {
        SCOPED_TRACE(c.scenario);
        for (const std::string& f : {gNotes, devNotes_})
            hvtest::WriteFile(f, "");
        seen_ = hvtest::ReadSentRecords(records_).size();
        run(c.scenario, c.type, true, hvtest::FakeDevMgrCue::None);
        EXPECT_EQ(plugin(""), (std::vector<std::string>{"bad object 0", "connect 1", "sent 3", "ndmp 1 list",
                                                        "disconnect 1 cleared", "disconnect none 1"}));
        EXPECT_EQ(device(), (std::vector<std::string>{
                                "devmgr " + std::to_string(hvtest::NotedNumber(devNotes_, "devmgr ")),
                                "connect write 2", "offered 1", "position 100 200 zero",
                                "position 100 200 set", "truncate", "ndmp 0 0 ndmphost 3 zero", "close"}));
        std::vector<hvtest::LoggedRecord> records = logged();
        ASSERT_EQ(records.size(), 1u) << plgtest::HomeTraces(machine_->home);
        EXPECT_EQ(records[0].logId, 100060);
        EXPECT_EQ(records[0].level, 16);
        EXPECT_EQ(records[0].text, "Data channel send statistics");
        EXPECT_TRUE(records[0].hasSession);
        EXPECT_EQ(UniqueGetSessionJobId(&records[0].session), 7u) << "filed under the channel's session";
        for (const char* row : {"Times requested buffer", "Total times blocked", "Time Blocked (msec)",
                                "Data transferred", c.data, c.bufferRow})
            EXPECT_NE(records[0].raw.find(row), std::string::npos)
                << row << " in " << printable(records[0].raw);
        EXPECT_EQ(records[0].raw.find("Network compression"), std::string::npos);
    }
}

TEST_F(PlgDevMgr, WithoutStatisticsNothingIsLoggedAndARefusedNdmpStartKeepsThePlace) {
    run("plain", DATA_CHANNEL_TCP, false, hvtest::FakeDevMgrCue::None);
    EXPECT_EQ(plugin("ndmp "), std::vector<std::string>{"ndmp 0 unchanged"})
        << "a refused NDMP start keeps the place";
    EXPECT_EQ(plugin("disconnect "), (std::vector<std::string>{"disconnect 1 cleared", "disconnect none 1"}));
    EXPECT_TRUE(logged().empty());
}

TEST_F(PlgDevMgr, ARefusalOrADeathEndsTheConnectAndLeavesLaterWaitsAlone) {
    struct Case {
        const char* scenario;
        hvtest::FakeDevMgrCue cue;
        const char* later;
    };
    for (const Case& c : {Case{"refuse", hvtest::FakeDevMgrCue::Refuse, "later 1 seen"},
                          Case{"die", hvtest::FakeDevMgrCue::Die, "later 1 not seen"}}) {
        SCOPED_TRACE(c.scenario);
        for (const std::string& f : {gNotes, devNotes_})
            hvtest::WriteFile(f, "");
        seen_ = hvtest::ReadSentRecords(records_).size();
        run(c.scenario, DATA_CHANNEL_TCP, true, c.cue);
        EXPECT_EQ(plugin(""),
                  (std::vector<std::string>{"bad object 0", "connect 0", c.later, "disconnect none 1"}));
        EXPECT_EQ(hvtest::LinesStartingWith(devNotes_, "connect "),
                  std::vector<std::string>{"connect write 2"});
        EXPECT_TRUE(logged().empty());
    }
}

} // namespace
