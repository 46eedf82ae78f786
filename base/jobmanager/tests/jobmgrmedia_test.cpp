// The real hvjobmgr between a scripted plug-in and the stand-in media manager: what the media
// manager is asked (read from its record), what the plug-in is answered, the segment count
// that holds back a backup record, the pull of the stored index and the failures that end
// the job. Jobs are given by the probe in the scheduler's place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../library/plugin/tests/backindxtest.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "core/unique.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobmgr.h"
#include "jobmgrprobe.h"
#include "jobs/jobrecord.h"
#include "logread.h"
#include "messages/msgjobmgr.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/backindx.h"
#include "plugin/backindxpack.h"
#include "plugin/backindxread.h"
#include "plugin/plgfilexfer.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgloop.h"
#include "standin_medmgr.h"
#include "testplugin.h"

namespace {

/* ---- the scripted plug-in "mediaplug" ----
 * It runs $HVHOME/mediaplug/JOB.script, one operation a line, and notes each result in
 * $HVHOME/mediaplug.notes as "JOB OPERATION RESULT ...". Its backup id is the id of the
 * index it made at start, $HVHOME/mediaplug/index-JOB (noted "JOB index PATH ID"). */

struct Plugin {
    std::string home;
    int job = 0;
    UniqueT stream{}, backup{};
    BackupIndexO* index = nullptr;
};
Plugin gPlugin;

void note(const std::string& line) {
    hvtest::AppendLine(gPlugin.home + "/mediaplug.notes", std::to_string(gPlugin.job) + " " + line);
}

int32_t onKill(MsgMessageO*, void*) {
    note("killed");
    _exit(0);
}

/* waitFor - serves messages until the reply of the type comes over the command channel */
MsgMessageO* reply(int32_t type) {
    MsgMessageO* got = nullptr;
    PlgJobMgrMsgWait(&got, type);
    return got;
}

void gate(const std::string& name) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (access((gPlugin.home + "/" + name).c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < end) {
        TimeTimeoutO* tick = nullptr;
        TimeCreateAndSetTimeout(&tick, 0, 100);
        MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, tick);
        ObjRelease(&tick);
    }
}

/* storeUnchecked - a store request for a file that is no index, as a faulty plug-in sends it */
int32_t storeUnchecked(const std::string& path) {
    hvtest::WriteFile(path, "this is not a backup index\n");
    MsgAddressO* channel = nullptr;
    PlgJobMgrGetChannelAddress(&channel);
    PlgFileXferAllow(path.c_str());
    PlgFileXferAllowPeer(channel);
    JmgrStoreIndexO* body = nullptr;
    ObjCreate(&body, JmgrStoreIndexO, JMGR_STORE_INDEX_MAGIC, JMGR_STORE_INDEX_FORMAT, MemGetDefaultPoolId());
    body->path = StrDuplicateIntoPool(path.c_str(), MemGetDefaultPoolId());
    body->indexId = gPlugin.backup;
    PlgJobMgrSendObject(JMGR_STORE_INDEX_MSG, body);
    ObjRelease(&body);
    MsgMessageO* got = reply(JMGR_INDEX_STORED_MSG);
    auto* result = got != nullptr ? static_cast<JmgrResultO*>(got->body) : nullptr;
    int32_t ok = ObjCheckType(result, JMGR_RESULT_MAGIC) ? result->success : -1;
    ObjRelease(&got);
    ObjRelease(&channel);
    return ok;
}

void runOperation(const std::string& line) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "register") {
        note("register " + std::to_string(PlgJobMgrRegisterIndex(&gPlugin.backup)));
    } else if (op == "media") {
        int32_t type = 1;
        in >> type;
        PlgJobMgrMediaRequest(&gPlugin.stream, 0, 0, 0, type, 0, &gPlugin.backup, 0, nullptr);
        MsgMessageO* got = reply(JMGR_MEDIA_ALLOCATION_MSG);
        auto* a = got != nullptr ? static_cast<JmgrMediaAllocationO*>(got->body) : nullptr;
        if (ObjCheckType(a, JMGR_MEDIA_ALLOCATION_MAGIC))
            note("alloc " + std::to_string(a->devMgr != nullptr ? a->devMgr->processId : -1) + " " +
                 std::to_string(a->filePosition) + " " + std::to_string(a->format) + " " +
                 std::to_string(a->segmentLength) + " " +
                 (UniqueEqual(&a->id, &gPlugin.stream) ? "same" : "other"));
        else
            note("alloc none");
        ObjRelease(&got);
    } else if (op == "increment") {
        PlgJobMgrSendObject(JMGR_INCREMENT_MEDIA_ALLOCATION_MSG, nullptr);
        MsgMessageO* got = reply(JMGR_MEDIA_ALLOCATION_INCREMENTED_MSG);
        note(got != nullptr ? "incremented" : "increment failed");
        ObjRelease(&got);
    } else if (op == "waitsegment") {
        /* PlgJobMgrWaitForSegment reads a backup stream's first two fields: backup, then stream id. */
        JmgrInformOnSegmentO* ids = nullptr;
        ObjCreate(&ids, JmgrInformOnSegmentO, JMGR_INFORM_ON_SEGMENT_MAGIC, JMGR_INFORM_ON_SEGMENT_FORMAT,
                  MemGetDefaultPoolId());
        ids->streamId = gPlugin.backup;
        ids->backupId = gPlugin.stream;
        note("segment " + std::to_string(PlgJobMgrWaitForSegment(ids)));
        ObjRelease(&ids);
    } else if (op == "cue") {
        std::string rest;
        std::getline(in >> std::ws, rest);
        hvtest::AppendLine(gPlugin.home + "/standin-medmgr.cue", rest);
    } else if (op == "gate") {
        std::string name;
        in >> name;
        gate(name);
    } else if (op == "store") {
        note("store " + std::to_string(PlgJobMgrStoreIndex(gPlugin.index, "tag-1", nullptr, 0)));
    } else if (op == "storebad") {
        note("storebad " +
             std::to_string(storeUnchecked(gPlugin.home + "/mediaplug/junk-" + std::to_string(gPlugin.job))));
    } else if (op == "indexwritten") {
        int32_t id = 0;
        in >> id;
        MsgAddressO* device = nullptr;
        MsgCreateAddress(&device, SysLocalMachineName(), id);
        note("indexwritten " + std::to_string(PlgJobMgrIndexWritten(&gPlugin.backup, device, 3, 4096)));
        ObjRelease(&device);
    } else if (op == "backupid") {
        UniqueT got{};
        note("backupid " + std::to_string(PlgJobMgrGetBackupIdFromJobPhase(&got, &gPlugin.backup)));
    } else if (op == "truncate") {
        int64_t length = 0;
        in >> length;
        note("truncate " + std::to_string(PlgJobMgrTruncateStream(&gPlugin.stream, length)));
    } else if (op == "seglist") {
        ListO* list = nullptr;
        int32_t ok = PlgJobMgrRequestSegmentList(&list);
        void* uid = nullptr;
        bool owner = list != nullptr &&
                     ListGetExtensionItem(&uid, static_cast<ListO*>(list->cookie), OBJ_INTEGER_MAGIC);
        note("seglist " + std::to_string(ok) + " " + std::to_string(list != nullptr ? list->count : -1) +
             " uid " + (owner ? std::to_string(ObjGetInteger(uid)) : "none"));
        ObjRelease(&uid);
        ObjRelease(&list);
    }
}

int runMediaPlugin(const hvtest::Role& role) {
    gPlugin.home = role.home;
    std::string program = "mediaplug";
    char* argv[] = {program.data(), const_cast<char*>(role.id.empty() ? "0" : role.id.c_str()), nullptr};
    if (!PlgInitialize(2, argv, 0))
        return 10;
    MsgMessageO* task = nullptr;
    PmgrTaskExtO* body = hvtest::WaitPluginTask(&task);
    if (body == nullptr)
        return 11;
    gPlugin.job = static_cast<JobInstanceV2O*>(body->taskData)->jobId;
    if (PlgJobMgrConnect(body->requester) != 1)
        return 12;
    ObjRelease(&task);
    MsgWaitAddHandler(PMGR_KILL_YOURSELF_MSG, onKill, nullptr);
    std::string path = gPlugin.home + "/mediaplug/index-" + std::to_string(gPlugin.job);
    if (BackupIndexCreateNoCrypto(&gPlugin.index, path.c_str(), nullptr, nullptr) != 1)
        return 13;
    for (const idxtest::Row& row :
         std::vector<idxtest::Row>{{0, ""}, {1, "etc", 1}, {2, "hosts", 2, 1, 100}, {0, ""}})
        idxtest::AddRow(gPlugin.index, row);
    BackupIndexClose(gPlugin.index);
    BackupIndexId(&gPlugin.backup, gPlugin.index);
    UniqueCreate(&gPlugin.stream);
    note("index " + path + " " + UniqueToString(&gPlugin.backup) + " stream " +
         UniqueToString(&gPlugin.stream));
    std::istringstream lines(
        hvtest::ReadFile(gPlugin.home + "/mediaplug/" + std::to_string(gPlugin.job) + ".script"));
    for (std::string line; std::getline(lines, line);)
        runOperation(line);
    PlgJobMgrReturnExitStatus(0, "done");
    PlgJobMgrDisconnect();
    BackupIndexRelease(&gPlugin.index);
    ProcCleanup(0);
    return 0;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayJobPeerRole();
        if (role.name == "mediaplug")
            _exit(runMediaPlugin(role));
    }
};
RoleHook gRoleHook;

/* ---- the machine and what the test reads ---- */

/* The fields of one record line ("word key=value ..."), by key; the leading words as "0", "1". */
std::map<std::string, std::string> fields(const std::string& line) {
    std::map<std::string, std::string> out;
    std::istringstream in(line);
    int n = 0;
    for (std::string word; in >> word;) {
        size_t eq = word.find('=');
        if (eq == std::string::npos)
            out[std::to_string(n++)] = word;
        else
            out[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return out;
}

class JobMediaBroker : public ::testing::Test {
protected:
    void make(const std::string& medmgrKnobs = "") {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::ProgramStanza("Logging Daemon", hvtest::BuiltProgram("hvlogdaemon")) +
                           hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                           hvtest::StandinMediaManagerProgram() +
                           hvtest::ProgramStanza("mediaplug", "bin/mediaplug.sh");
        options.procmgr = hvtest::LogDaemonStartOfDay(1) + hvtest::StandinMediaManagerStartOfDay(3);
        options.roles = {"medmgr", "mediaplug"};
        machine_ = std::make_unique<hvtest::Machine>(options);
        machine_->home.write("standin-medmgr.knobs", medmgrKnobs);
        machine_->home.write("mediaplug/.keep", "");
        mkdir(machine_->home.file("db").c_str(), 0700); /* the auditor's users */
    }
    void TearDown() override {
        if (machine_ != nullptr)
            machine_->Shutdown();
    }
    void script(int job, const std::string& text) const {
        machine_->home.write("mediaplug/" + std::to_string(job) + ".script", text);
    }
    std::string file(const std::string& name) const { return machine_->home.file(name); }
    /* runJobs - the probe gives the jobs and waits for their final reports, in a child */
    int startJobs(std::vector<hvtest::ProbeJob> jobs) const {
        std::string home = machine_->home.path();
        return hvtest::StartChild([jobs, home] { return hvtest::RunProbeScheduler(jobs, home); });
    }
    std::vector<std::string> record(const std::string& prefix) const {
        return hvtest::LinesStartingWith(file("standin-medmgr.rec"), prefix);
    }
    std::vector<std::string> said(int job, const std::string& prefix = "") const {
        return hvtest::LinesStartingWith(file("mediaplug.notes"), std::to_string(job) + " " + prefix);
    }
    std::vector<std::string> reports() const {
        return hvtest::LinesStartingWith(file("probe.notes"), "report ");
    }
    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvjobmgr"); }
    bool waitTrace(const std::string& text, int seconds = 30) const {
        return hvtest::WaitFor([&] { return traces().find(text) != std::string::npos; },
                               std::chrono::seconds(seconds));
    }
    /* The value of the key in the plug-in's "index" note: its backup id. */
    std::string backupIdOf(int job) const {
        std::vector<std::string> lines = said(job, "index ");
        if (lines.empty())
            return "";
        std::istringstream in(lines[0]);
        std::string word, path, id;
        in >> word >> word >> path >> id;
        return id;
    }
    std::string indexPathOf(int job) const {
        std::vector<std::string> lines = said(job, "index ");
        if (lines.empty())
            return "";
        std::istringstream in(lines[0]);
        std::string word, path;
        in >> word >> word >> path;
        return path;
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Requests in a table: each 6201 as the stand-in recorded it, for a backup job with two
// backup requests and a restore request, and for a restore job.
TEST_F(JobMediaBroker, RequestsCarryTheJobsSessionRightsPriorityAndMediaUsed) {
    make();
    machine_->home.write("config/scheduler.cfg", "[Default Job Priorities]\nBackup=37\n");
    script(601, "register\nmedia 1\ngate second\nmedia 1\nmedia 0\nmedia 1\nindexwritten 4\nindexwritten 77\n"
                "backupid\ntruncate 512\nseglist\n");
    script(602, "media 0\nmedia 0\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    int pid = startJobs({{601, "1 1 Brokered mediaplug*", ""}, {602, "2 2 Restoring mediaplug*", ""}});
    ASSERT_TRUE(hvtest::WaitFor([&] { return !said(601, "alloc ").empty(); }, std::chrono::seconds(60)))
        << traces();
    // The priority is read once: a later change of the file does not reach request 2.
    machine_->home.write("config/scheduler.cfg", "[Default Job Priorities]\nBackup=99\n");
    machine_->home.write("second", "");
    ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(90)), 0) << hvtest::ReadFile(file("probe.notes"));

    std::vector<std::map<std::string, std::string>> backup, restore;
    for (const std::string& line : record("request ")) {
        auto f = fields(line);
        (f["job"] == "601" ? backup : restore).push_back(f);
    }
    ASSERT_EQ(backup.size(), 4u) << testing::PrintToString(record(""));
    ASSERT_EQ(restore.size(), 2u);
    std::vector<std::string> allocs = record("alloc ");
    const std::string id = backupIdOf(601);
    struct Row {
        size_t at;
        const char* number;
        const char* type;
        const char* prio;
        std::string jobmedia;
    };
    // Allocation order: 601's first, then either job; find 601's media ids by its requests' order.
    std::vector<std::string> mids601, positions601;
    for (const std::string& a : allocs)
        if (fields(a)["backup"] == id) {
            mids601.push_back(fields(a)["mid"]);
            positions601.push_back(fields(a)["1"]);
        }
    ASSERT_GE(mids601.size(), 3u);
    const std::vector<Row> rows = {
        {0, "1", "1", "37", "none"},
        {1, "2", "1", "37", mids601[0]},
        {2, "3", "0", "37", "none"},
        // The restore allocation between them left the list as it was.
        {3, "4", "1", "37", mids601[1] + "," + mids601[0]},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.number);
        auto& f = backup[r.at];
        EXPECT_EQ(f["1"], r.number);
        EXPECT_EQ(f["type"], r.type);
        EXPECT_EQ(f["prio"], r.prio);
        EXPECT_EQ(f["jobmedia"], r.jobmedia);
        EXPECT_EQ(f["backup"], id);
        // The sender is the plug-in's process, the source the channel it spoke on.
        EXPECT_EQ(f["plugin"].rfind("channel:", 0), 0u) << f["plugin"];
        EXPECT_EQ(f["sender"].rfind(std::string(SysLocalMachineName()) + ":", 0), 0u) << f["sender"];
        EXPECT_EQ(f["timeout"], "none"); // no target set with a media time-out
        EXPECT_EQ(f["session"], backup[0]["session"]);
        // The owner is the administrator: in every media group, no quota.
        EXPECT_EQ(f["groups"], "0");
        EXPECT_EQ(f["quota"], "0");
    }
    // A restore job without priority and without a key of its own: 50, numbered from 1.
    EXPECT_EQ(restore[0]["prio"], "50");
    EXPECT_EQ(restore[0]["1"], "1");
    EXPECT_EQ(restore[1]["1"], "2");
    EXPECT_EQ(restore[1]["jobmedia"], "none");

    // Allocations reach the plug-in with the device manager, position, format and stream id.
    std::vector<std::string> got = said(601, "alloc ");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "601 alloc 4 " + positions601[0] + " 1 1048576 same");
    // Both backup allocations were on device manager 4: one entry, with the latest media id.
    std::vector<std::string> written = record("indexwritten ");
    ASSERT_EQ(written.size(), 1u) << "a device manager the job never used is not reported";
    EXPECT_EQ(fields(written[0])["2"], mids601[3]);
    EXPECT_EQ(fields(written[0])["3"], "3");
    // The brokered answers came back to the plug-in; the segment list carries the owner's id.
    EXPECT_TRUE(has(said(601), "601 backupid 1"));
    EXPECT_TRUE(has(said(601), "601 truncate 1"));
    EXPECT_TRUE(has(record("truncate "), "truncate 512"));
    EXPECT_TRUE(has(said(601), "601 seglist 1 0 uid 1")) << testing::PrintToString(said(601));
    // Jobs that succeed tell their device managers nothing.
    EXPECT_EQ(record("exiting"), std::vector<std::string>{});
    EXPECT_TRUE(has(reports(), "report 601 Backup Completed 0x0 1")) << testing::PrintToString(reports());
}

} // namespace

namespace {

// A backup record waits until every announced segment is confirmed; on the media manager's
// answer the index is pulled into the path it gave and checked before the plug-in hears 1517.
TEST_F(JobMediaBroker, ARecordWaitsForEveryAnnouncedSegmentThenTheIndexIsPulledAndChecked) {
    make();
    script(611, "register\nmedia 1\nincrement\nmedia 1\nincrement\ncue segment 1\nstore\nseglist\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    int pid = startJobs({{611, "1 1 Deferred mediaplug*", ""}});
    ASSERT_TRUE(waitTrace("Waiting for segments before adding the backup record", 60)) << traces();
    ASSERT_TRUE(waitTrace("AllocCount: '2', SegList: '1' Pending 0")) << traces();
    EXPECT_TRUE(record("record ").empty()) << "the record went before the second confirmation";
    hvtest::AppendLine(file("standin-medmgr.cue"), "segment 2");
    ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(90)), 0) << hvtest::ReadFile(file("probe.notes"));

    EXPECT_TRUE(has(said(611), "611 store 1")) << testing::PrintToString(said(611));
    std::vector<std::string> records = record("record ");
    ASSERT_EQ(records.size(), 1u);
    auto f = fields(records[0]);
    EXPECT_EQ(f["1"], "6212");
    EXPECT_EQ(f["backup"], backupIdOf(611));
    EXPECT_EQ(f["tag"], "tag-1");
    EXPECT_EQ(f["title"], "Deferred");
    EXPECT_EQ(f["incremental"], "0");
    EXPECT_EQ(f["gens"], "-1"); // no "Generations" in the job options
    EXPECT_EQ(f["life"], "none");
    // The stored copy is the plug-in's index, byte for byte, and a valid index.
    const std::string stored = file("serverindex/index-1");
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {indexPathOf(611), stored}).status, 0);
    int check = hvtest::StartChild([stored] {
        ContextInitialize();
        return BackupIndexValidateIndexFile(stored.c_str()) == 1 ? 0 : 1;
    });
    EXPECT_EQ(hvtest::WaitExit(check, std::chrono::seconds(30)), 0);
    EXPECT_TRUE(has(said(611), "611 seglist 1 2 uid 1")) << testing::PrintToString(said(611));
    EXPECT_TRUE(has(reports(), "report 611 Backup Completed 0x0 1")) << testing::PrintToString(reports());
}

// Without 1536 a confirmation waits on the pending list and the record goes at the store; a
// stored file that fails the index check is never reported stored: the backup is retired and
// the job fails.
TEST_F(JobMediaBroker, UnannouncedSegmentsWaitPendingAndABadIndexIsRetired) {
    make();
    script(621, "register\nmedia 1\ncue segment 1\ngate pending\nstore\nwaitsegment\n");
    script(622, "register\nstorebad\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    int pid = startJobs({{621, "1 1 Pending mediaplug*", ""}, {622, "1 1 Unchecked mediaplug*", ""}});
    ASSERT_TRUE(waitTrace("AllocCount: '0', SegList: '0' Pending 1", 60)) << traces();
    machine_->home.write("pending", "");
    ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(90)), 0) << hvtest::ReadFile(file("probe.notes"));

    EXPECT_TRUE(has(said(621), "621 store 1")) << testing::PrintToString(said(621));
    EXPECT_TRUE(has(said(621), "621 segment 1"));
    EXPECT_NE(traces().find("Have matching segment info on pending list"), std::string::npos);
    std::vector<std::string> titles;
    for (const std::string& r : record("record "))
        titles.push_back(fields(r)["title"]);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Pending", "Unchecked"}));

    EXPECT_TRUE(has(said(622), "622 storebad 0")) << testing::PrintToString(said(622));
    EXPECT_EQ(record("retire "), (std::vector<std::string>{"retire " + backupIdOf(622)}));
    EXPECT_NE(traces().find("The backup index has failed validation with error code"), std::string::npos);
    EXPECT_TRUE(has(reports(), "report 621 Backup Completed 0x0 1")) << testing::PrintToString(reports());
    bool failed = false;
    for (const std::string& r : reports())
        failed = failed || r.rfind("report 622 Backup Failed", 0) == 0;
    EXPECT_TRUE(failed) << testing::PrintToString(reports());
}

bool reportedFailed(const std::vector<std::string>& reports, int job) {
    for (const std::string& r : reports)
        if (r.rfind("report " + std::to_string(job) + " Backup Failed", 0) == 0 && r.back() == '1')
            return true;
    return false;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

/* withTimeout - the phase's media requirements carry a target time-out of the seconds */
void withTimeout(JobRecordO* r, int32_t seconds) {
    auto* phase = static_cast<PhaseDescriptionO*>(r->description->phases->first->item);
    MedMgrWriteMediaReqInfoO* media = nullptr;
    ObjCreate(&media, MedMgrWriteMediaReqInfoO, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC,
              MEDMGR_WRITE_MEDIA_REQ_INFO_FORMAT, MemGetDefaultPoolId());
    TreeCreateFromPool(&media->devices, MemGetDefaultPoolId());
    BackupTargetMediaToExtO* limit = nullptr;
    ObjCreate(&limit, BackupTargetMediaToExtO, BACKUP_TARGET_MEDIA_TO_EXT_MAGIC,
              BACKUP_TARGET_MEDIA_TO_EXT_FORMAT, MemGetDefaultPoolId());
    limit->value = seconds;
    ListO* extensions = nullptr;
    ListSetExtensionItem(&extensions, limit);
    ObjRelease(&limit);
    TreeSetCookie(media->devices, extensions);
    ObjRelease(&extensions);
    phase->media = media;
}

// The priority of a phase's own "Job Priority" and the target's time-out reach 6201; a restore
// phase without a priority takes [Default Job Priorities] "Restore".
TEST_F(JobMediaBroker, APhasesPriorityAndTargetTimeOutReachTheRequest) {
    make();
    machine_->home.write("config/scheduler.cfg", "[Default Job Priorities]\nRestore=21\nBackup=37\n");
    script(621, "media 1\n");
    script(622, "media 0\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    hvtest::ProbeJob backup{621, "1 1 Prioritised mediaplug*", ""};
    backup.shape = [](JobRecordO* r) {
        auto* phase = static_cast<PhaseDescriptionO*>(r->description->phases->first->item);
        StnzSetKeywordFromInteger(&phase->schedule, "Job Priority", 70, 1);
        withTimeout(r, 120);
    };
    int pid = startJobs({backup, {622, "2 2 Restoring mediaplug*", ""}});
    ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(90)), 0) << hvtest::ReadFile(file("probe.notes"));
    std::map<std::string, std::map<std::string, std::string>> byJob;
    for (const std::string& line : record("request "))
        byJob[fields(line)["job"]] = fields(line);
    ASSERT_EQ(byJob.size(), 2u) << testing::PrintToString(record(""));
    EXPECT_EQ(byJob["621"]["prio"], "70");
    EXPECT_EQ(byJob["621"]["timeout"], "120");
    EXPECT_EQ(byJob["622"]["prio"], "21");
    EXPECT_EQ(byJob["622"]["timeout"], "none"); // a restore request carries no target time-out
}

// A refused allocation ends the plug-in with PMGR_KILL_YOURSELF_MSG.
TEST_F(JobMediaBroker, ARefusedAllocationKillsThePlugin) {
    make("refuse\n");
    script(631, "media 1\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    int pid = startJobs({{631, "1 1 Refused mediaplug*", ""}});
    ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(90)), 0) << hvtest::ReadFile(file("probe.notes"));
    EXPECT_EQ(said(631, "alloc"), std::vector<std::string>{});
    EXPECT_TRUE(has(said(631), "631 killed")) << testing::PrintToString(said(631));
    EXPECT_TRUE(reportedFailed(reports(), 631)) << testing::PrintToString(reports());
}

// 6238 while no plug-in waits for that stream fails the job instead of leaving it hanging; a
// second failure during the abort adds no second fatal error.
TEST_F(JobMediaBroker, AFailedStreamNobodyAwaitsFailsTheJobOnce) {
    make();
    script(641, "media 1\ncue fail 1\ncue badsegment 1\ngate never\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    int pid = startJobs({{641, "1 1 Broken mediaplug*", ""}});
    ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(90)), 0) << hvtest::ReadFile(file("probe.notes"));
    std::string t = traces();
    EXPECT_EQ(occurrences(t, "Fatal error: Failed to write segment"), 1u) << t;
    EXPECT_EQ(occurrences(t, "Fatal error:"), 1u);
    EXPECT_NE(t.find("Segment failed while the job is aborting"), std::string::npos);
    // The failed job tells the device manager its allocation named, once.
    EXPECT_TRUE(hvtest::WaitFor([&] { return !record("exiting").empty(); }));
    EXPECT_EQ(record("exiting").size(), 1u);
    EXPECT_TRUE(reportedFailed(reports(), 641)) << testing::PrintToString(reports());
}

// Retention times against the server time (here the local clock: no server answers).
TEST(RetirementTimeFromKey, NumberAndUnitFromNow) {
    ContextInitialize();
    struct Case {
        std::vector<const char*> values;
        int64_t delta; /* -1: the result is 0 */
    };
    const std::vector<Case> cases = {
        {{"3", "Weeks"}, 1814400},  {{"12", "Months"}, 31622400}, {{"13", "months"}, 31622400 + 31 * 86400},
        {{"1", "Years"}, 31622400}, {{"2", "Days"}, 172800},      {{"41", "Years"}, -1},
        {{"40", "Years"}, -1}, // below the bound, but past 2038
        {{"50000", "Days"}, -1},    {{"0", "Days"}, -1},          {{"3"}, -1},
        {{"3", "Fortnights"}, -1},  {{"x", "Days"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.values.begin(), c.values.end())));
        StnzKeyT* key = nullptr;
        ASSERT_EQ(StnzCreateKey(&key, "Keep For", 2), 1);
        for (const char* v : c.values)
            StnzAddValueToKey(&key, v);
        int64_t before = time(nullptr);
        int64_t got = RetirementTimeFromKey(key);
        int64_t after = time(nullptr);
        StnzReleaseKey(&key);
        if (c.delta < 0) {
            EXPECT_EQ(got, 0);
        } else {
            EXPECT_GE(got, before + c.delta);
            EXPECT_LE(got, after + c.delta);
        }
    }
}

} // namespace
