// Media, index and backup-record requests against the real hvjobmgr (given job 7 in the
// scheduler's place), which pulls and writes index files by file transfer while the plug-in
// waits and asks the real media manager for the rest (its one standalone disk-file drive, a
// blank medium, serves the media requests; its catalogue keeps the backups stored by earlier
// jobs, read back once the machine is down); the log daemon keeps what the plug-in logs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "realmedmgr.h"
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

/* An earlier backup to restore from: the index made under the encryption of HOME/made.cfg (its
 * lines; none when empty) and stored, its id written to HOME/backup.id. */
int keepScenario(const std::string& home) {
    encryption(home, hvtest::ReadFile(home + "/made.cfg"));
    BackupIndexO* index = openIndex(home + "/idx/send.idx");
    if (index == nullptr)
        return 7;
    UniqueT id{};
    BackupIndexId(&id, index);
    hvtest::WriteFile(home + "/backup.id", UniqueToString(&id));
    note("keep " + std::to_string(PlgJobMgrStoreIndex(index, "text", nullptr, 0)));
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

/* The index the job manager sends is the stored one of the earlier backup (HOME/backup.id); the
 * check runs under the pass phrase given. */
int xferScenario(const std::string& home, const std::string& current, const char* label) {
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

/* A backup media request from position 100 to the end given (0: none); with an end, then the
 * truncation, the record update and the index reports. */
int mediaScenario(int64_t end) {
    UniqueT stream{}, backup{};
    UniqueCreate(&stream);
    UniqueCreate(&backup);
    {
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
    if (end == 0)
        return 0;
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
        result = xferScenario(home, "Is Secure=TRUE\nKey String=beta\n", "foreign");
    else if (scenario == "plain")
        result = xferScenario(home, "Is Secure=TRUE\nKey String=beta\n", "plain");
    else if (scenario == "keep")
        result = keepScenario(home);
    else if (scenario == "media")
        result = mediaScenario(5000);
    else if (scenario == "openmedia")
        result = mediaScenario(0);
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

const char* const kScenarios[] = {"store", "limit", "foreign", "plain", "media", "openmedia", "keep"};

class PlgJobMedia : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        for (const char* s : kScenarios)
            options.programs +=
                hvtest::ProgramStanza(std::string("MediaPlugin-") + s, std::string("bin/") + s + ".sh");
        plgtest::ServeWithMediaManager(options);
        machine_ = std::make_unique<hvtest::Machine>(options);
        plgtest::PrepareJobHome(machine_->home.path());
        ASSERT_TRUE(realmedmgr::SeedDiskDrive(machine_->home));
        for (const char* s : kScenarios)
            hvtest::RoleScript(machine_->home, s, s);
        gNotes = machine_->home.file("notes.log");
        records_ = machine_->home.path();
        ASSERT_TRUE(machine_->IpcReady());
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(records_); }));
        ASSERT_TRUE(realmedmgr::WaitBlank(machine_->home)) << medmgrTrace();
    }
    void TearDown() override {
        if (machine_ != nullptr)
            machine_->Shutdown();
    }

    /* A backup job (7 unless given) for the scenario's plug-in; the probe's exit status. */
    int run(const std::string& scenario, int32_t job = 7) {
        return plgtest::RunJobOn(records_, "MediaPlugin-" + scenario, job, "1 1 Media", gNotes);
    }
    /* A backup job (6) that stores an index made under the encryption lines, then a restore job
     * (7) of that backup for the scenario's plug-in; the restore's probe exit status. */
    int restore(const std::string& scenario, const std::string& made) {
        machine_->home.write("made.cfg", made);
        if (plgtest::RunJobOn(records_, "MediaPlugin-keep", 6, "1 1 Media", gNotes) != 0 ||
            noted("keep ") != std::vector<std::string>{"keep 1"})
            return 90;
        const std::string id = hvtest::ReadFile(machine_->home.file("backup.id"));
        return plgtest::RunJobOn(
            records_, "MediaPlugin-" + scenario, 7, "2 2 Media", gNotes, "",
            [id](JobRecordO* record) { hvtest::AddProbeBackupNode(record, id.c_str(), nullptr); });
    }
    std::string medmgrTrace() const { return realmedmgr::MediaManagerTrace(machine_->home); }
    /* How often the media manager processed a message of the type. */
    size_t processed(const std::string& type) const {
        const std::string t = medmgrTrace(), line = "Process message type " + type + "\n";
        size_t n = 0;
        for (size_t at = t.find(line); at != std::string::npos; at = t.find(line, at + 1))
            ++n;
        return n;
    }
    /* The catalogue's backups ("backup ID JOBNAME SEGMENTS INDEXPATH"), once the machine is down. */
    std::vector<std::string> catalogue() {
        machine_->Shutdown();
        return realmedmgr::Catalogue(machine_->home.path());
    }
    std::string jobMgrTraces() const { return plgtest::JobMgrTraces(machine_->home); }

    std::vector<std::string> noted(const std::string& prefix) {
        return hvtest::LinesStartingWith(gNotes, prefix);
    }

    /* What the plug-in logged: the job manager's records of the job (class "Jobs") and the media
     * and device managers' own ("Media") left out. */
    std::vector<hvtest::LoggedRecord> logged(size_t atLeast) {
        std::vector<hvtest::LoggedRecord> records;
        hvtest::WaitFor([&] {
            records.clear();
            for (hvtest::LoggedRecord& r : hvtest::ReadSentRecords(records_))
                if (r.recordClass != "Jobs" && r.recordClass != "Media")
                    records.push_back(r);
            return records.size() >= atLeast;
        });
        return records;
    }

    std::string sha256(const std::string& path) {
        hvtest::RunResult r = hvtest::RunProgram("sha256sum", {path});
        return r.status == 0 ? r.out.substr(0, 64) : "failed: " + r.err;
    }

    /* The process id the drive's device manager traced at its start, or -1. */
    int32_t deviceManagerId() const {
        std::string t = hvtest::TraceTextIn(machine_->home.path(), "hvdevmgr");
        size_t at = t.find("HV Process Id '");
        return at == std::string::npos ? -1 : std::stoi(t.substr(at + 15));
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string records_; /* the home, whose log daemon keeps the records */
};

TEST_F(PlgJobMedia, AStoredIndexIsPulledDuringTheWaitAndArrivesWhole) {
    EXPECT_EQ(run("store"), 0) << jobMgrTraces();
    EXPECT_EQ(noted("store "), std::vector<std::string>{"store 1"}) << plgtest::HomeTraces(machine_->home);
    EXPECT_TRUE(plgtest::HomeTraced(machine_->home, "Transferring index to Job Manager"));
    // One record added, with the index pulled into the path the catalogue gave it.
    std::vector<std::string> backups = catalogue();
    ASSERT_EQ(backups.size(), 1u) << testing::PrintToString(backups);
    std::istringstream in(backups[0]);
    std::string word, id, title, segments, path;
    in >> word >> id >> title >> segments >> path;
    EXPECT_EQ(sha256(path), sha256(machine_->home.file("idx/store.idx"))) << backups[0];
}

TEST_F(PlgJobMedia, AnIndexOverTheLimitIsLoggedAndNeverOffered) {
    EXPECT_EQ(run("limit"), 0) << jobMgrTraces();
    EXPECT_EQ(noted("limit "), std::vector<std::string>{"limit 0"});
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
    EXPECT_EQ(processed("MMGR_ADD_BACKUP_RECORD_MSG"), 0u) << "no 1515 was sent, so no record was asked for";
    EXPECT_EQ(catalogue(), std::vector<std::string>{});
}

TEST_F(PlgJobMedia, AReceivedIndexIsCheckedAgainstTheCurrentPassPhrase) {
    // The stored backup's index was made under another pass phrase: the catalogue finds it (the
    // job manager sends it) and the check refuses it.
    EXPECT_EQ(restore("foreign", "Is Secure=TRUE\nKey String=alpha\n"), 0) << jobMgrTraces();
    EXPECT_EQ(noted("foreign "), std::vector<std::string>{"foreign 0 response written"})
        << "refused, the written file left where it is";
    std::vector<hvtest::LoggedRecord> records = logged(1);
    ASSERT_EQ(records.size(), 1u) << plgtest::HomeTraces(machine_->home);
    EXPECT_EQ(records[0].logId, 100113);
    EXPECT_EQ(records[0].level, 96);
    EXPECT_EQ(records[0].text, "Encrypted backup cannot be decrypted with the current  key phrase");
    EXPECT_TRUE(plgtest::HomeTraced(machine_->home,
                                    "BackupIndexXferRequest(): Backup encrypted with unknown password"));

    hvtest::WriteFile(gNotes, "");
    EXPECT_EQ(restore("plain", ""), 0) << jobMgrTraces();
    EXPECT_EQ(noted("plain "), std::vector<std::string>{"plain 1 response written"});
    EXPECT_TRUE(plgtest::HomeTraced(machine_->home, "BackupIndexXferRequest(): Backup is unencrypted"));
    EXPECT_EQ(logged(2).size(), 1u) << "an unencrypted index is not checked, nothing more is logged";
}

// Backup requests (one job's without an end, the next one's with) get the drive's device
// manager; the truncation and the update of a backup the catalogue does not hold reach the
// media manager, and the update fails.
TEST_F(PlgJobMedia, MediaRequestsTruncationAndBackupRecordAnswers) {
    EXPECT_EQ(run("openmedia", 6), 0) << jobMgrTraces();
    EXPECT_EQ(run("media"), 0) << jobMgrTraces() << medmgrTrace();
    EXPECT_EQ(noted("request "), (std::vector<std::string>{"request 1", "request 1"}));
    EXPECT_EQ(processed("MMGR_MEDIA_REQUEST_MSG"), 2u) << medmgrTrace();
    const std::string devmgr = std::to_string(deviceManagerId());
    EXPECT_EQ(noted("allocated "), (std::vector<std::string>{"allocated " + devmgr, "allocated " + devmgr}));
    std::string traces = plgtest::HomeTraces(machine_->home);
    EXPECT_NE(traces.find("Requesting media from position 100"), std::string::npos);
    EXPECT_NE(traces.find("to position 5000"), std::string::npos);
    EXPECT_EQ(traces.find("to position 0"), std::string::npos) << "no end position, no trace of one";
    EXPECT_EQ(processed("MMGR_TRUNCATE_STREAM_MSG"), 1u);
    EXPECT_EQ(noted("truncate "), std::vector<std::string>{"truncate 1"});
    EXPECT_EQ(processed("MMGR_UPDATE_BACKUP_RECORD_MSG"), 1u);
    EXPECT_EQ(noted("retire "), std::vector<std::string>{"retire 0 -1 -1"})
        << "a clear flag leaves the places";
    EXPECT_EQ(noted("written "), std::vector<std::string>{"written 0 0 1"});
    // Only the well-formed report was sent; its device manager was never this job's.
    const std::string jm = jobMgrTraces(), unused = "Index written on a device manager this job did not use";
    size_t first = jm.find(unused);
    EXPECT_NE(first, std::string::npos) << jm;
    EXPECT_EQ(jm.find(unused, first + 1), std::string::npos);
    EXPECT_EQ(processed("MMGR_INDEX_WRITTEN_MSG"), 0u);
}

} // namespace
