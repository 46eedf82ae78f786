// Media, index and backup-record requests against the real hvjobmgr (given job 7 in the
// scheduler's place), which pulls and writes index files by file transfer while the plug-in
// waits and asks the stand-in media manager for the rest; the log daemon keeps what the plug-in
// logs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "backindxtest.h"
#include "core/log.h"
#include "core/memory.h"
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
    if (!UniqueFromString(&backup, hvtest::ReadFile(home + "/backup.id").c_str()))
        return 8;
    void* response = nullptr;
    int32_t got = BackupIndexXferRequest(&response, &backup, (home + "/idx/got.idx").c_str(), 1, nullptr,
                                         nullptr, 0, 0);
    note(std::string(label) + " " + std::to_string(got) + " " +
         (ObjCheckType(response, BACKUP_INDEX_XFER_RESPONSE_MAGIC) ? "response" : "none") + " " +
         (access((home + "/idx/got.idx").c_str(), F_OK) == 0 ? "written" : "missing"));
    ObjRelease(&response);
    return 0;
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
        plgtest::PlayJobPeers(role);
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
        for (const char* s : kScenarios)
            options.programs +=
                hvtest::ProgramStanza(std::string("MediaPlugin-") + s, std::string("bin/") + s + ".sh");
        plgtest::ServeWithJobManager(options);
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

    /* A backup job for the scenario's plug-in; the probe's exit status. */
    int run(const std::string& scenario) {
        return plgtest::RunJobOn(records_, "MediaPlugin-" + scenario, 7, "1 1 Media", gNotes);
    }
    /* A restore job of the stored backup whose index is idx/send.idx (the media manager's
     * catalogue names it), for the scenario's plug-in. */
    int restore(const std::string& scenario) {
        UniqueT backup{};
        UniqueCreate(&backup);
        const std::string id = UniqueToString(&backup);
        machine_->home.write("backup.id", id);
        machine_->home.write("standin-medmgr.catalogue",
                             "backup " + id + " " + machine_->home.file("idx/send.idx") + " Media Set\n");
        return plgtest::RunJobOn(
            records_, "MediaPlugin-" + scenario, 7, "2 2 Media", gNotes, "",
            [id](JobRecordO* record) { hvtest::AddProbeBackupNode(record, id.c_str(), nullptr); });
    }
    /* What the media manager was asked, from its record. */
    std::vector<std::string> asked(const std::string& prefix) const {
        return hvtest::LinesStartingWith(machine_->home.file("standin-medmgr.rec"), prefix);
    }
    std::string jobMgrTraces() const { return plgtest::JobMgrTraces(machine_->home); }

    std::vector<std::string> noted(const std::string& prefix) {
        return hvtest::LinesStartingWith(gNotes, prefix);
    }

    /* What the plug-in logged: the job manager's own records of the job (class "Jobs") left out. */
    std::vector<hvtest::LoggedRecord> logged(size_t atLeast) {
        std::vector<hvtest::LoggedRecord> records;
        hvtest::WaitFor([&] {
            records.clear();
            for (hvtest::LoggedRecord& r : hvtest::ReadSentRecords(records_))
                if (r.recordClass != "Jobs")
                    records.push_back(r);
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
    EXPECT_EQ(run("store"), 0) << jobMgrTraces();
    EXPECT_EQ(noted("store "), std::vector<std::string>{"store 1"}) << plgtest::HomeTraces(machine_->home);
    EXPECT_EQ(asked("record ").size(), 1u) << "one record added, with the index pulled into its path";
    const std::string original = machine_->home.file("idx/store.idx");
    EXPECT_EQ(sha256(machine_->home.file("serverindex/index-1")), sha256(original));
    EXPECT_TRUE(plgtest::HomeTraced(machine_->home, "Transferring index to Job Manager"));
}

TEST_F(PlgJobMedia, AnIndexOverTheLimitIsLoggedAndNeverOffered) {
    EXPECT_EQ(run("limit"), 0) << jobMgrTraces();
    EXPECT_EQ(noted("limit "), std::vector<std::string>{"limit 0"});
    EXPECT_TRUE(asked("record ").empty()) << "no 1515 was sent, so no record was asked for";
    EXPECT_FALSE(plgtest::HomeTraced(machine_->home, "Transferring index to Job Manager"));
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
    EXPECT_EQ(restore("foreign"), 0) << jobMgrTraces();
    EXPECT_EQ(noted("foreign "), std::vector<std::string>{"foreign 0 response written"})
        << "refused, the written file left where it is";
    EXPECT_EQ(asked("backupfile "),
              std::vector<std::string>{"backupfile " + hvtest::ReadFile(machine_->home.file("backup.id")) +
                                       " found"});
    std::vector<hvtest::LoggedRecord> records = logged(1);
    ASSERT_EQ(records.size(), 1u) << plgtest::HomeTraces(machine_->home);
    EXPECT_EQ(records[0].logId, 100113);
    EXPECT_EQ(records[0].level, 96);
    EXPECT_EQ(records[0].text, "Encrypted backup cannot be decrypted with the current  key phrase");
    EXPECT_TRUE(plgtest::HomeTraced(machine_->home,
                                    "BackupIndexXferRequest(): Backup encrypted with unknown password"));

    hvtest::WriteFile(gNotes, "");
    EXPECT_EQ(restore("plain"), 0) << jobMgrTraces();
    EXPECT_EQ(noted("plain "), std::vector<std::string>{"plain 1 response written"});
    EXPECT_TRUE(plgtest::HomeTraced(machine_->home, "BackupIndexXferRequest(): Backup is unencrypted"));
    EXPECT_EQ(logged(2).size(), 1u) << "an unencrypted index is not checked, nothing more is logged";
}

TEST_F(PlgJobMedia, MediaRequestsTruncationAndBackupRecordAnswers) {
    machine_->home.write("standin-medmgr.knobs", "devmgr 4242\nupdatefail\n");
    EXPECT_EQ(run("media"), 0) << jobMgrTraces();
    EXPECT_EQ(noted("request "), (std::vector<std::string>{"request 1", "request 1"}));
    std::vector<std::string> requests = asked("request ");
    ASSERT_EQ(requests.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        std::string line = requests[i];
        EXPECT_EQ(line.substr(line.find(" type=")).substr(0, 7), " type=1") << line;
        EXPECT_EQ(line.substr(line.find(" start=")),
                  i == 0 ? " start=100 end=0 size=0" : " start=100 end=5000 size=0");
    }
    EXPECT_EQ(noted("allocated "), (std::vector<std::string>{"allocated 4242", "allocated 4242"}));
    std::string traces = plgtest::HomeTraces(machine_->home);
    EXPECT_NE(traces.find("Requesting media from position 100"), std::string::npos);
    EXPECT_NE(traces.find("to position 5000"), std::string::npos);
    EXPECT_EQ(traces.find("to position 0"), std::string::npos) << "no end position, no trace of one";
    EXPECT_EQ(asked("truncate "), std::vector<std::string>{"truncate 123456789012"});
    EXPECT_EQ(noted("truncate "), std::vector<std::string>{"truncate 1"});
    EXPECT_EQ(asked("update ").size(), 1u);
    EXPECT_EQ(noted("retire "), std::vector<std::string>{"retire 0 -1 -1"})
        << "a clear flag leaves the places";
    EXPECT_EQ(noted("written "), std::vector<std::string>{"written 0 0 1"});
    // Only the well-formed report was sent; its device manager was never this job's.
    const std::string jm = jobMgrTraces(), unused = "Index written on a device manager this job did not use";
    size_t first = jm.find(unused);
    EXPECT_NE(first, std::string::npos) << jm;
    EXPECT_EQ(jm.find(unused, first + 1), std::string::npos);
    EXPECT_TRUE(asked("indexwritten ").empty());
}

} // namespace
