// Report tables between processes on a running machine: a requester child fetches the tables
// of the seeded table provider (a program the process manager starts for each task) as record
// batches over a message channel. sqlite3 judges fetched against generated rows; the
// provider's trace shows the batches; its record shows that Exit ran once for each Init.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "reports/repfilter.h"
#include "core/datachannel.h"
#include "core/procapi.h"
#include "core/timeout.h"
#include "reports/reptabfetch.h"
#include "reports/reptabprov.h"
#include "reports/reptables.h"
#include "reports/repsrecs.h"
#include "reports/reputil.h"
#include "seedtables.h"

namespace {

std::string gHome;

/* One fetch, as the knobs file "fetch" below the home says: TABLE [FILTER]; the rows go to
 * fetched.txt, the result to result.txt. */
int requester() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Table requester", PROC_TAG_TRACE_FILE,
                            "table-requester.log", PROC_TAG_END))
        return 20;
    std::string spec = hvtest::ReadFile(gHome + "/fetch");
    std::string table = spec.substr(0, spec.find(' '));
    std::string filterText = spec.find(' ') != std::string::npos ? spec.substr(spec.find(' ') + 1) : "";
    RepTableInfoO* info = nullptr;
    if (ObjCreate(&info, RepTableInfoO, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT, MemGetDefaultPoolId()) !=
        1)
        return 21;
    info->name = StrDuplicateIntoPool(table.c_str(), MemGetDefaultPoolId());
    info->process = StrDuplicateIntoPool("Seeded Tables", MemGetDefaultPoolId());
    info->machine = StrDuplicateIntoPool("testhost", MemGetDefaultPoolId());
    RepSqlFilterO* filter = nullptr;
    if (!filterText.empty()) {
        ObjCreate(&filter, RepSqlFilterO, REP_SQL_FILTER_MAGIC, REP_SQL_FILTER_FORMAT, MemGetDefaultPoolId());
        filter->text = StrDuplicateIntoPool(filterText.c_str(), MemGetDefaultPoolId());
    }
    ListO* fields = hvtest::SeededFields();
    RepTableO* out = nullptr;
    int32_t result = RepGetTableFromProc(&out, info, fields, nullptr, filter, nullptr, nullptr);
    std::string rows;
    if (out != nullptr)
        for (ListNodeO* node = out->records->first; node != nullptr; node = node->next)
            rows += hvtest::RecordText(static_cast<RepRecordO*>(node->item)) + "\n";
    hvtest::WriteFile(gHome + "/fetched.txt", rows);
    hvtest::WriteFile(gHome + "/result.txt", std::to_string(result));
    ObjRelease(&out);
    ObjRelease(&fields);
    ObjRelease(&filter);
    ObjRelease(&info);
    ProcCleanup(0);
    return 99;
}

/* Gives the get-table task itself, takes the table-is-available reply and never connects;
 * then pings the provider, whose answer can come only after its wait for the connect. */
int silentRequester() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Silent requester", PROC_TAG_END))
        return 20;
    LibRepGetTableO* get = nullptr;
    ProcAddressO* address = nullptr;
    ObjCreate(&get, LibRepGetTableO, LIB_REP_GET_TABLE_MAGIC, LIB_REP_GET_TABLE_FORMAT,
              MemGetDefaultPoolId());
    get->table = StrDuplicateIntoPool("Seeded", MemGetDefaultPoolId());
    get->fields = hvtest::SeededFields();
    ProcCreateAddress(&address, "testhost", "Seeded Tables", PROC_INTERFACE_GET_TABLE);
    int32_t taskId = 0;
    if (!ProcGiveServiceATaskWithID(&taskId, address, nullptr, nullptr, 0, get))
        return 21;
    MsgMessageO* reply = nullptr;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 30, 0);
    if (MsgWaitMessageWithTimeout(&reply, nullptr, LIB_REP_SEND_TABLE_MSG, limit) != 1 || reply == nullptr)
        return 22;
    bool available = ObjCheckType(reply->body, LIB_REP_SEND_TABLE_MAGIC) &&
                     static_cast<LibRepSendTableO*>(reply->body)->success == 1;
    bool answered = hvtest::PingOnce(reply->source, std::chrono::seconds(20));
    hvtest::WriteFile(gHome + "/result.txt", std::string(available ? "available" : "refused") +
                                                 (answered ? " answered" : " silent"));
    ObjRelease(&reply);
    ObjRelease(&limit);
    ObjRelease(&address);
    ObjRelease(&get);
    ProcCleanup(0);
    return 99;
}

int32_t noInit(void**, RepDGParamsO*) {
    return 0;
}

/* Registers two tables with the reports plug-in, then starts it in agent mode and halts it. */
int registrar() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Registrar", PROC_TAG_TRACE_FILE, "registrar.log",
                            PROC_TAG_END))
        return 20;
    const RepDataGrabber grabbers[] = {{"Seeded", "s", "S", noInit, nullptr, nullptr, nullptr},
                                       {"MixedCase", "m", "M", noInit, nullptr, nullptr, nullptr},
                                       {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
    std::string notes =
        "register " + std::to_string(RepRegisterMyTables(grabbers, "Seeded Tables", "testhost"));
    MsgAddressO* agent = nullptr;
    notes += "\nagent " + std::to_string(RepStartPluginOnMachine(&agent, "testhost", 17, nullptr));
    if (agent != nullptr)
        RepHaltAgent(agent);
    ObjRelease(&agent);
    hvtest::WriteFile(gHome + "/result.txt", notes + "\n");
    ProcCleanup(0);
    return 99;
}

/* ---- S-record blocks between two processes of the machine ---- */

/* The s-record stream of the transfer: two blocks of records of many sizes, the same in the
 * sender and in the test. */
std::vector<std::string> transferBlocks(std::vector<std::string>* records) {
    std::vector<std::string> blocks;
    ListO* fields = hvtest::SeededFields();
    for (int b = 0; b < 2; b++) {
        void* bytes = nullptr;
        int32_t size = 0;
        RepSRecordsInfoBytes(&bytes, &size, b == 0 ? "first" : "second", fields);
        std::string block(static_cast<char*>(bytes), size_t(size));
        MemFree(&bytes);
        for (int i = 0; i < 300; i++) {
            std::string body(size_t((i * 37 + b * 11) % 700), char('a' + i % 26));
            uint32_t length = uint32_t(4 + body.size());
            std::string record(4, '\0');
            memcpy(record.data(), &length, 4);
            record += body;
            if (records != nullptr)
                records->push_back(record);
            block += record;
        }
        blocks.push_back(block);
    }
    ObjRelease(&fields);
    return blocks;
}

std::string fnv(const std::vector<std::string>& records) {
    uint64_t h = 1469598103934665603ull;
    for (const std::string& r : records)
        for (unsigned char ch : r)
            h = (h ^ ch) * 1099511628211ull;
    return std::to_string(records.size()) + " " + std::to_string(h);
}

std::vector<std::string> gReceived;
int gEnded = -1;

int32_t onSRecord(const void* bytes, int32_t length, void*) {
    gReceived.emplace_back(static_cast<const char*>(bytes), size_t(length));
    return 1;
}

int32_t onSBlock(RepSRecordsInfoO*, void*, char**) {
    return 1;
}

void onSEnd(int32_t success, void*) {
    gEnded = success;
}

int receiver() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "S-record receiver", PROC_TAG_TRACE_FILE,
                            "srec-receiver.log", PROC_TAG_END))
        return 20;
    hvtest::WriteFile(gHome + "/receiver.id", std::to_string(ProcGetId()) + "\n");
    MsgMessageO* connect = nullptr;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    if (MsgWaitMessageWithTimeout(&connect, nullptr, DATA_CHANNEL_CONNECT_MSG, limit) != 1)
        return 21;
    if (RepInitSRecordsReceive(onSBlock, onSRecord, onSEnd, connect, nullptr) != 1)
        return 22;
    MsgWaitOnCallbackWithTimeout(
        [](int32_t* result, void*) -> int32_t {
            if (gEnded < 0)
                return 0;
            *result = eMsgWaitResultSuccess;
            return 1;
        },
        nullptr, limit);
    hvtest::WriteFile(gHome + "/received.txt", std::to_string(gEnded) + " " + fnv(gReceived) + "\n");
    ObjRelease(&connect);
    ObjRelease(&limit);
    ProcCleanup(0);
    return 99;
}

/* Takes every data block of the transfer off the channel and never confirms the close. */
int silentReceiver() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Silent s-record receiver", PROC_TAG_END))
        return 20;
    hvtest::WriteFile(gHome + "/receiver.id", std::to_string(ProcGetId()) + "\n");
    MsgMessageO* connect = nullptr;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    DataChannelO* channel = nullptr;
    if (MsgWaitMessageWithTimeout(&connect, nullptr, DATA_CHANNEL_CONNECT_MSG, limit) != 1 ||
        DataChannelAcceptConnection(&channel, connect) != DC_OK)
        return 21;
    for (bool end = false; !end;) {
        void* block = nullptr;
        int32_t got = DataChannelGetReceiveBuffer(&block, channel);
        if (got == DC_RETRY) {
            MsgWaitPoll();
            continue;
        }
        if (got != DC_OK)
            return 22;
        int32_t used = 0;
        DataBlockGetBytesUsed(block, &used);
        end = used == 0;
        DataChannelReleaseBuffer(block, channel);
    }
    hvtest::WriteFile(gHome + "/received.txt", "all blocks\n");
    /* holds the channel, unconfirmed, until the sender has given up */
    hvtest::WaitFor([] { return !hvtest::ReadFile(gHome + "/sent.txt").empty(); }, std::chrono::seconds(200));
    DataChannelRelease(&channel);
    ObjRelease(&connect);
    ObjRelease(&limit);
    ProcCleanup(0);
    return 99;
}

std::vector<std::string> gBlocks;
size_t gNextBlock = 0;
int gCompleted = -1;

int32_t nextBuffer(void** buffer, int32_t* size, void*) {
    if (gNextBlock >= gBlocks.size())
        return 6;
    *buffer = gBlocks[gNextBlock].data();
    *size = int32_t(gBlocks[gNextBlock].size());
    gNextBlock++;
    return 7;
}

void onSent(int32_t success, void*) {
    gCompleted = success;
}

int sender() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "S-record sender", PROC_TAG_TRACE_FILE,
                            "srec-sender.log", PROC_TAG_END))
        return 20;
    gBlocks = transferBlocks(nullptr);
    int peerId = -1;
    hvtest::WaitFor([&] { return (peerId = hvtest::NotedNumber(gHome + "/receiver.id", "")) > 0; },
                    std::chrono::seconds(30));
    MsgAddressO* peer = nullptr;
    MsgCreateAddress(&peer, "testhost", peerId);
    int32_t blockSize = std::stoi(hvtest::ReadFile(gHome + "/blocksize"));
    int32_t started = RepInitSRecordsSendFromMemory(peer, nextBuffer, onSent, blockSize, nullptr);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 200, 0);
    if (started == 1)
        MsgWaitOnCallbackWithTimeout(
            [](int32_t* result, void*) -> int32_t {
                if (gCompleted < 0)
                    return 0;
                *result = eMsgWaitResultSuccess;
                return 1;
            },
            nullptr, limit);
    hvtest::WriteFile(gHome + "/sent.txt", std::to_string(started) + " " + std::to_string(gCompleted) + "\n");
    ObjRelease(&limit);
    ObjRelease(&peer);
    ProcCleanup(0);
    return 99;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "seeded")
            _exit(hvtest::RunSeededTables(role.id));
    }
};
RoleHook gRoleHook;

class RepTableFetch : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs = hvtest::SeededTablesProgram() +
                           hvtest::ProgramStanza("Reports Producer", hvtest::BuiltProgram("hvplgreport"));
        options.roles = {"seeded"};
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->IpcReady());
        gHome = machine_->home.path();
        machine_->home.write("config/reports.cfg", "[Reports]\nProvider Connect Timeout=3\n");
        // The provider takes the report "now" from the domain time: this machine serves it.
        machine_->home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }

    /* runs one fetch; the result (0 success) and the fetched rows */
    int fetch(const std::string& spec, const std::string& knobs, std::vector<std::string>* rows) {
        machine_->home.write("seeded.knobs", knobs);
        machine_->home.write("seeded.rec", "");
        machine_->home.write("fetch", spec);
        EXPECT_EQ(0, hvtest::WaitExit(hvtest::StartChild(requester), std::chrono::seconds(120)));
        *rows = hvtest::LinesStartingWith(gHome + "/fetched.txt", "");
        std::string result = hvtest::ReadFile(gHome + "/result.txt");
        return result.empty() ? -1 : std::stoi(result);
    }

    /* the provider's batch sizes, in order, from its traces */
    std::vector<int> batches() const {
        std::vector<int> sizes;
        std::string text = hvtest::TraceTextIn(gHome, "seeded-provider");
        const std::string mark = "Sent record packet of ";
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
            sizes.push_back(std::stoi(text.substr(at + mark.size())));
        return sizes;
    }

    std::vector<std::string> provided() const { return hvtest::LinesStartingWith(gHome + "/seeded.rec", ""); }

    /* rows in a but not in b, by sqlite3 */
    static std::string except(const std::string& a, const std::string& b) {
        hvtest::RunResult r = hvtest::RunProgram(
            "/usr/bin/sqlite3",
            {":memory:", "-cmd", ".separator |", "-cmd", "create table a(id, name, size);", "-cmd",
             "create table b(id, name, size);", "-cmd", ".import " + a + " a", "-cmd", ".import " + b + " b",
             "select count(*) from (select * from a except select * from b);"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(RepTableFetch, TwoHundredFiftyRecordsComeAsThreeBatchesAndMatchTheGeneratedRows) {
    std::vector<std::string> rows;
    ASSERT_EQ(fetch("Seeded", "count 250\nseed 11\n", &rows), 0);
    EXPECT_EQ(batches(), (std::vector<int>{100, 100, 50}));
    EXPECT_NE(hvtest::TraceTextIn(gHome, "seeded-provider")
                  .find("Sent all records for table 'Seeded' succesfully."),
              std::string::npos);
    EXPECT_EQ(provided(), (std::vector<std::string>{"init Seeded", "exit Seeded"}));
    ASSERT_EQ(rows.size(), 250u);
    std::string generated;
    for (int i = 0; i < 250; i++)
        generated += hvtest::SeededRow(11, i) + "\n";
    hvtest::WriteFile(gHome + "/generated.txt", generated);
    EXPECT_EQ(except(gHome + "/fetched.txt", gHome + "/generated.txt"), "0\n");
    EXPECT_EQ(except(gHome + "/generated.txt", gHome + "/fetched.txt"), "0\n");
}

TEST_F(RepTableFetch, FilterThatRejectsEverythingStillSendsABatchEveryHundredCalls) {
    std::vector<std::string> rows;
    ASSERT_EQ(fetch("Seeded %ID = -1", "count 250\n", &rows), 0);
    EXPECT_EQ(batches(), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(rows.empty());
    // A table name in another case finds the table.
    ASSERT_EQ(fetch("sEEDED", "count 0\n", &rows), 0);
    EXPECT_EQ(batches().back(), 0);
    EXPECT_EQ(provided(), (std::vector<std::string>{"init Seeded", "exit Seeded"}));
}

TEST_F(RepTableFetch, GiveRecordFailingHalfwayAbortsTheSendAndExitRunsOnce) {
    std::vector<std::string> rows;
    EXPECT_EQ(fetch("Failing", "count 250\nfail-at 150\n", &rows), 1);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(batches(), (std::vector<int>{100}));
    EXPECT_EQ(provided(), (std::vector<std::string>{"init Failing", "exit Failing"}));
    EXPECT_NE(hvtest::TraceTextIn(gHome, "table-requester")
                  .find("Asked to abort records receive for table 'Failing'"),
              std::string::npos);
}

TEST_F(RepTableFetch, UnknownTableIsRefusedWithoutInit) {
    std::vector<std::string> rows;
    EXPECT_EQ(fetch("Nothing", "", &rows), 1);
    EXPECT_TRUE(provided().empty());
    EXPECT_NE(hvtest::TraceTextIn(gHome, "table-requester").find("Table 'Nothing' not available from proc"),
              std::string::npos);
}

TEST_F(RepTableFetch, RequesterThatNeverConnectsEndsTheSendAfterTheTimeOut) {
    machine_->home.write("seeded.knobs", "count 250\n");
    EXPECT_EQ(0, hvtest::WaitExit(hvtest::StartChild(silentRequester), std::chrono::seconds(120)));
    EXPECT_EQ(hvtest::ReadFile(gHome + "/result.txt"), "available answered");
    EXPECT_EQ(provided(), (std::vector<std::string>{"init Seeded", "exit Seeded"}));
    EXPECT_TRUE(batches().empty());
    // The ping that came during the wait was handled only after it.
    std::string trace = hvtest::TraceTextIn(gHome, "seeded-provider");
    size_t ended = trace.find("did not connect in time");
    size_t ping = trace.find("MSG_PING", trace.find("Wait for channel connect for sending records"));
    ASSERT_NE(ended, std::string::npos);
    ASSERT_NE(ping, std::string::npos);
    EXPECT_LT(ended, trace.find("MSG_PING_MSG eMsgWaitResult", ended)) << trace.substr(ping, 400);
}

TEST_F(RepTableFetch, SRecordBlocksCrossASharedMemoryDataChannelWhole) {
    std::vector<std::string> records;
    transferBlocks(&records);
    for (const char* blockSize : {"1024", "10240", "1048576"}) {
        machine_->home.write("blocksize", blockSize);
        std::remove((gHome + "/receiver.id").c_str());
        int receiving = hvtest::StartChild(receiver);
        int sending = hvtest::StartChild(sender);
        EXPECT_EQ(0, hvtest::WaitExit(sending, std::chrono::seconds(90))) << blockSize;
        EXPECT_EQ(0, hvtest::WaitExit(receiving, std::chrono::seconds(90))) << blockSize;
        EXPECT_EQ(hvtest::ReadFile(gHome + "/sent.txt"), "1 1\n") << blockSize;
        EXPECT_EQ(hvtest::ReadFile(gHome + "/received.txt"), "1 " + fnv(records) + "\n") << blockSize;
    }
}

TEST_F(RepTableFetch, SendWithoutACloseConfirmationFailsAfterTwoMinutes) {
    machine_->home.write("blocksize", "10240");
    std::remove((gHome + "/receiver.id").c_str());
    int receiving = hvtest::StartChild(silentReceiver);
    int sending = hvtest::StartChild(sender);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, hvtest::WaitExit(sending, std::chrono::seconds(240)));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(0, hvtest::WaitExit(receiving, std::chrono::seconds(60)));
    EXPECT_EQ(hvtest::ReadFile(gHome + "/received.txt"), "all blocks\n");
    EXPECT_EQ(hvtest::ReadFile(gHome + "/sent.txt"), "1 0\n");
    EXPECT_GE(waited, std::chrono::seconds(119));
    EXPECT_NE(hvtest::TraceTextIn(gHome, "srec-sender")
                  .find("Emergency data channel clean up handler called. Data channel close not confirmed"),
              std::string::npos);
}

TEST_F(RepTableFetch, TablesAreRegisteredAndTheAgentStartsAndHalts) {
    EXPECT_EQ(0, hvtest::WaitExit(hvtest::StartChild(registrar), std::chrono::seconds(120)));
    EXPECT_EQ(hvtest::LinesStartingWith(gHome + "/result.txt", ""),
              (std::vector<std::string>{"register 1", "agent 1"}));
    ASSERT_TRUE(hvtest::WaitFor(
        [] {
            return hvtest::TraceTextIn(gHome, "rptplg")
                       .find("Received 'SHOOT_AGENT' message. Going to exit.") != std::string::npos;
        },
        std::chrono::seconds(30)));
    /* the reports producer wrote both tables into the registry: "register 1" only says it took
     * the task, and it writes the file after that */
    std::string registry;
    EXPECT_TRUE(hvtest::WaitFor(
        [&registry] {
            registry = hvtest::ReadFile(gHome + "/config/reptables.cfg");
            return registry.find("[seeded]") != std::string::npos &&
                   registry.find("[mixedcase]") != std::string::npos;
        },
        std::chrono::seconds(30)));
    for (const char* title : {"[seeded]", "[mixedcase]"})
        EXPECT_NE(registry.find(title), std::string::npos) << registry;
    EXPECT_NE(registry.find("Seeded Tables"), std::string::npos) << registry;
    EXPECT_NE(hvtest::TraceTextIn(gHome, "registrar").find("Started reports plugin on 'testhost' OK."),
              std::string::npos);
}

} // namespace
