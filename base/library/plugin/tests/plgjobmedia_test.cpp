// Media, index and backup-record requests against the stand-in job manager, which pulls and
// writes index files by file transfer while the plug-in waits; the log stand-in keeps what
// the plug-in logs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "backindxtest.h"
#include "core/log.h"
#include "core/memory.h"
#include "fakejobmgr.h"
#include "plgtest.h"
#include "plugin/backindx.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgloop.h"
#include "logread.h"

namespace {

std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

const std::vector<idxtest::Row> kRows = {
    {0, ""}, {1, "etc", 1}, {2, "hosts", 2, 1, 100}, {2, "passwd", 2, 1, 400}, {0, ""}};

/* An index of the rows, left open; null on failure. */
BackupIndexO* openIndex(const std::string& path) {
    BackupIndexO* index = nullptr;
    if (BackupIndexCreate(&index, path.c_str(), nullptr, nullptr) != 1)
        return nullptr;
    for (const idxtest::Row& row : kRows)
        idxtest::AddRow(index, row);
    BackupIndexClose(index);
    return index;
}

void encryption(const std::string& home, const std::string& lines) {
    hvtest::WriteFile(home + "/config/encryption.cfg", "[Client]\n" + lines);
}

int storeScenario(const std::string& home) {
    BackupIndexO* index = openIndex(home + "/idx/store.idx");
    note("store " + std::to_string(PlgJobMgrStoreIndex(index, "text", nullptr, 0)));
    BackupIndexRelease(&index);
    return 0;
}

int limitScenario(const std::string& home) {
    hvtest::WriteFile(home + "/config/jobmgr.cfg", "[Index File Size GB]\nLimit=1\n");
    const std::string path = home + "/idx/big.idx";
    BackupIndexO* index = openIndex(path);
    if (index == nullptr || truncate(path.c_str(), (int64_t(1) << 30) + 4096) != 0)
        return 7;
    note("limit " + std::to_string(PlgJobMgrStoreIndex(index, "text", nullptr, 0)));
    BackupIndexRelease(&index);
    return 0;
}

/* The index the job manager sends is made here, under the first pass phrase (or none); the
 * check runs under the second. */
int xferScenario(const std::string& home, const std::string& made, const std::string& current,
                 const char* label) {
    encryption(home, made);
    if (!idxtest::WriteIndex(home + "/idx/send.idx", kRows))
        return 7;
    encryption(home, current);
    UniqueT backup{};
    UniqueCreate(&backup);
    void* response = nullptr;
    int32_t got = BackupIndexXferRequest(&response, &backup, (home + "/idx/got.idx").c_str(), 1, nullptr,
                                         nullptr, 0, 0);
    note(std::string(label) + " " + std::to_string(got) + " " +
         (ObjCheckType(response, BACKUP_INDEX_XFER_RESPONSE_MAGIC) ? "response" : "none") + " " +
         (access((home + "/idx/got.idx").c_str(), F_OK) == 0 ? "written" : "missing"));
    ObjRelease(&response);
    return 0;
}

void* refusedRetireInfo() {
    JmgrRetireInfoO* info = nullptr;
    ObjCreate(&info, JmgrRetireInfoO, JMGR_RETIRE_INFO_MAGIC, JMGR_RETIRE_INFO_FORMAT, MemGetDefaultPoolId());
    ObjCreate(&info->info, MedMgrRetireInfoO, MEDMGR_RETIRE_INFO_MAGIC, MEDMGR_RETIRE_INFO_FORMAT,
              MemGetDefaultPoolId());
    info->success = 0;
    info->info->Generations = 5;
    info->info->RetireTime = 99;
    return info;
}

int mediaScenario() {
    UniqueT stream{}, backup{};
    UniqueCreate(&stream);
    UniqueCreate(&backup);
    for (int64_t end : {int64_t(0), int64_t(5000)}) {
        note("request " +
             std::to_string(PlgJobMgrMediaRequest(&stream, 100, end, 0, 1, 0, &backup, 0, nullptr)));
        MsgMessageO* allocation = nullptr;
        PlgJobMgrMsgWait(&allocation, JMGR_MEDIA_ALLOCATION_MSG);
        auto* body = allocation != nullptr ? static_cast<JmgrMediaAllocationO*>(allocation->body) : nullptr;
        note("allocated " + std::to_string(ObjCheckType(body, JMGR_MEDIA_ALLOCATION_MAGIC) &&
                                                   ObjCheckType(body->devMgr, MSG_ADDRESS_MAGIC)
                                               ? body->devMgr->processId
                                               : -1));
        ObjRelease(&allocation);
    }
    note("truncate " + std::to_string(PlgJobMgrTruncateStream(&stream, 123456789012LL)));
    int32_t retire = -1, generations = -1;
    int32_t updated = PlgJobMgrUpdateBackupRecordWithReply(&retire, &generations, &backup);
    note("retire " + std::to_string(updated) + " " + std::to_string(retire) + " " +
         std::to_string(generations));
    ObjStringO* notAnAddress = ObjStringNew("devmgr");
    note("written " +
         std::to_string(PlgJobMgrIndexWritten(&backup, reinterpret_cast<MsgAddressO*>(notAnAddress), 1, 10)) +
         " " + std::to_string(PlgJobMgrIndexWritten(nullptr, MsgLocalAddress(), 1, 10)) + " " +
         std::to_string(PlgJobMgrIndexWritten(&backup, MsgLocalAddress(), 1, 10)));
    ObjRelease(&notAnAddress);
    return 0;
}

int mediaPlugin(const std::string& scenario, const std::string& home) {
    plgtest::Argv args;
    if (!PlgInitialize(args.argc(), args.argv(), 0))
        return 3;
    UniqueT session{};
    if (!PlgJobMgrAccept(&session))
        return 4;
    if (LogSetAddress(MsgLocalAddress()) != 1)
        return 5;
    mkdir((home + "/idx").c_str(), 0700);
    int result = 6;
    if (scenario == "store")
        result = storeScenario(home);
    else if (scenario == "limit")
        result = limitScenario(home);
    else if (scenario == "foreign")
        result = xferScenario(home, "Is Secure=TRUE\nKey String=alpha\n", "Is Secure=TRUE\nKey String=beta\n",
                              "foreign");
    else if (scenario == "plain")
        result = xferScenario(home, "", "Is Secure=TRUE\nKey String=beta\n", "plain");
    else if (scenario == "media")
        result = mediaScenario();
    PlgJobMgrCompleted(0, 1);
    ProcCleanup(0);
    return result;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name.empty())
            return;
        gNotes = role.home + "/notes.log";
        _exit(mediaPlugin(role.name, role.home));
    }
};
RoleHook gRoleHook;

const char* const kScenarios[] = {"store", "limit", "foreign", "plain", "media"};

class PlgJobMedia : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::LogDaemonPrograms();
        options.procmgr = hvtest::LogDaemonStartOfDay(1);
        for (const char* s : kScenarios)
            options.programs +=
                hvtest::ProgramStanza(std::string("Media Plugin ") + s, std::string("bin/") + s + ".sh");
        machine_ = std::make_unique<hvtest::Machine>(options);
        hvtest::PrepareLogDaemonHome(machine_->home.path());
        for (const char* s : kScenarios)
            hvtest::RoleScript(machine_->home, s, s);
        gNotes = machine_->home.file("notes.log");
        records_ = machine_->home.path();
        ASSERT_TRUE(machine_->IpcReady());
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(records_); }));
    }

    int run(const std::string& scenario, int32_t devMgrId = 0) {
        hvtest::FakeJobMgrScript script;
        script.service = "Media Plugin " + scenario;
        script.notes = gNotes;
        script.indexCopy = machine_->home.file("copy.idx");
        script.indexToSend = machine_->home.file("idx/send.idx");
        script.devMgrId = devMgrId;
        script.answers = {{JMGR_UPDATE_BACKUP_RECORD_MSG, JMGR_BACKUP_RECORD_UPDATED_MSG, refusedRetireInfo}};
        int child = hvtest::StartChild([script] { return hvtest::RunFakeJobMgr(script); });
        return hvtest::WaitExit(child, std::chrono::seconds(120));
    }

    std::vector<std::string> noted(const std::string& prefix) {
        return hvtest::LinesStartingWith(gNotes, prefix);
    }

    std::vector<hvtest::LoggedRecord> logged(size_t atLeast) {
        std::vector<hvtest::LoggedRecord> records;
        hvtest::WaitFor([&] {
            records = hvtest::ReadSentRecords(records_);
            return records.size() >= atLeast;
        });
        return records;
    }

    std::string sha256(const std::string& path) {
        hvtest::RunResult r = hvtest::RunProgram("sha256sum", {path});
        return r.status == 0 ? r.out.substr(0, 64) : "failed: " + r.err;
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string records_; /* the home, whose log daemon keeps the records */
};

TEST_F(PlgJobMedia, AStoredIndexIsPulledDuringTheWaitAndArrivesWhole) {
    EXPECT_EQ(run("store"), 0);
    EXPECT_EQ(noted("store "), std::vector<std::string>{"store 1"}) << plgtest::HomeTraces(machine_->home);
    EXPECT_EQ(noted("pulled "),
              std::vector<std::string>{"pulled " + std::to_string(JMGR_STORE_INDEX_MSG) + " 1"});
    const std::string original = machine_->home.file("idx/store.idx");
    EXPECT_EQ(sha256(machine_->home.file("copy.idx")), sha256(original));
    EXPECT_TRUE(plgtest::HomeTraced(machine_->home, "Transferring index to Job Manager"));
}

TEST_F(PlgJobMedia, AnIndexOverTheLimitIsLoggedAndNeverOffered) {
    EXPECT_EQ(run("limit"), 0);
    EXPECT_EQ(noted("limit "), std::vector<std::string>{"limit 0"});
    EXPECT_TRUE(noted("got " + std::to_string(JMGR_STORE_INDEX_MSG)).empty()) << "no 1515 was sent";
    EXPECT_TRUE(noted("pulled ").empty());
    std::vector<hvtest::LoggedRecord> records = logged(1);
    ASSERT_EQ(records.size(), 1u) << plgtest::HomeTraces(machine_->home);
    EXPECT_EQ(records[0].logId, 100566);
    EXPECT_EQ(records[0].level, 112);
    EXPECT_TRUE(records[0].hasSession);
    EXPECT_EQ(UniqueGetSessionJobId(&records[0].session), 7u);
    EXPECT_EQ(records[0].text, "The backup index has exceeded the maximum size, so this backup will fail. "
                               "Please split the backup job");
    EXPECT_TRUE(plgtest::HomeTraced(
        machine_->home,
        "The backup index has failed validation with error code 6, so this backup will fail"));
}

TEST_F(PlgJobMedia, AReceivedIndexIsCheckedAgainstTheCurrentPassPhrase) {
    EXPECT_EQ(run("foreign"), 0);
    EXPECT_EQ(noted("foreign "), std::vector<std::string>{"foreign 0 response written"})
        << "refused, the written file left where it is";
    EXPECT_EQ(noted("wrote "),
              std::vector<std::string>{"wrote " + std::to_string(JMGR_INDEX_XFER_REQUEST_MSG) + " 1"});
    std::vector<hvtest::LoggedRecord> records = logged(1);
    ASSERT_EQ(records.size(), 1u) << plgtest::HomeTraces(machine_->home);
    EXPECT_EQ(records[0].logId, 100113);
    EXPECT_EQ(records[0].level, 96);
    EXPECT_EQ(records[0].text, "Encrypted backup cannot be decrypted with the current  key phrase");
    EXPECT_TRUE(plgtest::HomeTraced(machine_->home,
                                    "BackupIndexXferRequest(): Backup encrypted with unknown password"));

    hvtest::WriteFile(gNotes, "");
    EXPECT_EQ(run("plain"), 0);
    EXPECT_EQ(noted("plain "), std::vector<std::string>{"plain 1 response written"});
    EXPECT_TRUE(plgtest::HomeTraced(machine_->home, "BackupIndexXferRequest(): Backup is unencrypted"));
    EXPECT_EQ(logged(2).size(), 1u) << "an unencrypted index is not checked, nothing more is logged";
}

TEST_F(PlgJobMedia, MediaRequestsTruncationAndBackupRecordAnswers) {
    EXPECT_EQ(run("media", 4242), 0);
    EXPECT_EQ(noted("request "), (std::vector<std::string>{"request 1", "request 1"}));
    EXPECT_EQ(noted("media "), (std::vector<std::string>{"media 100 0 0 1", "media 100 5000 0 1"}));
    EXPECT_EQ(noted("allocated "), (std::vector<std::string>{"allocated 4242", "allocated 4242"}));
    std::string traces = plgtest::HomeTraces(machine_->home);
    EXPECT_NE(traces.find("Requesting media from position 100"), std::string::npos);
    EXPECT_NE(traces.find("to position 5000"), std::string::npos);
    EXPECT_EQ(traces.find("to position 0"), std::string::npos) << "no end position, no trace of one";
    EXPECT_EQ(noted("truncate "), (std::vector<std::string>{"truncate 123456789012", "truncate 1"}));
    EXPECT_EQ(noted("retire "), std::vector<std::string>{"retire 0 -1 -1"})
        << "a clear flag leaves the places";
    EXPECT_EQ(noted("written "), std::vector<std::string>{"written 0 0 1"});
    EXPECT_EQ(noted("got " + std::to_string(JMGR_INDEX_WRITTEN_MSG)).size(), 1u);
}

} // namespace
