// The real hvjobmgr between a scripted plug-in and the real hvmedmgr, whose standalone
// disk-file drive (a blank medium, labelled by the first backup request) the real hvdevmgr
// serves: what the media manager is asked (read from its trace), what the plug-in is answered,
// a real stream's segments and the backup record they hold back, the pull of the stored index
// into the catalogue, a refusal, an expired request and a bad index that end the job, and the
// device manager told of a failed job; a refusal that does not name its record, from a stand-in
// in the media manager's place. Jobs are given by the probe in the scheduler's place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/backindx.h"
#include "plugin/backindxpack.h"
#include "plugin/backindxread.h"
#include "plugin/plgfilexfer.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgloop.h"
#include "plugin/backstream.h"
#include "realmedmgr.h"
#include "testplugin.h"

namespace {

/* ---- the scripted plug-in "mediaplug" ----
 * It runs $HVHOME/mediaplug/JOB.script, one operation a line, and notes each result in
 * $HVHOME/mediaplug.notes as "JOB OPERATION RESULT ...". Its backup id is the id of the
 * index it made at start, $HVHOME/mediaplug/index-JOB (noted "JOB index PATH ID"). */

struct Plugin {
    std::string home;
    int job = 0;
    int32_t exitCode = 0; /* the exit status returned at the end ("exitcode N") */
    UniqueT stream{}, backup{};
    BackupIndexO* index = nullptr;
    /* the real stream of "stream", its id and end */
    UniqueT written{};
    int64_t end = 0;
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

/* writeStream - a real backup stream of the segments (100,000 bytes each), written through the
 * device manager the media manager assigns; 1 when every step succeeded */
int32_t writeStream(int segments) {
    BackupStreamO* stream = nullptr;
    if (BackupStreamCreate(&stream, nullptr, nullptr) != 1)
        return 0;
    gPlugin.written = BackupStreamGetId(stream);
    std::string bytes(100000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char('a' + i % 26);
    int32_t ok = 1;
    for (int n = 0; n < segments && ok == 1; ++n) {
        ok = BackupStreamSendData(stream, bytes.data(), int32_t(bytes.size()));
        if (ok == 1 && n + 1 < segments)
            ok = BackupStreamEndSegment(stream);
    }
    BackupStreamCurrentPosition(stream, &gPlugin.end);
    BackupStreamClose(&stream);
    return ok;
}

/* storeStream - the index of the written stream (its map names the stream) stored through the
 * job manager, as a backup's plug-in stores it; the index's path */
int32_t storeStream(std::string* path) {
    BackupIndexStreamMapEntryO* entry = nullptr;
    ObjCreate(&entry, BackupIndexStreamMapEntryO, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC,
              BACKUP_INDEX_STREAM_MAP_ENTRY_FORMAT, MemGetDefaultPoolId());
    entry->size = gPlugin.end;
    entry->globalId = gPlugin.written;
    entry->localId = 1;
    entry->newStream = 1;
    entry->format = 1;
    ListO* map = ListNewFromPool(BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC, MemGetDefaultPoolId());
    ListAddLastItem(map, entry);
    ObjRelease(&entry);
    *path = gPlugin.home + "/mediaplug/stream-" + std::to_string(gPlugin.job) + ".idx";
    BackupIndexO* index = nullptr;
    int32_t ok = BackupIndexCreate(&index, path->c_str(), map, nullptr);
    ObjRelease(&map);
    if (ok != 1)
        return -1;
    for (const idxtest::Row& row :
         std::vector<idxtest::Row>{{0, ""}, {1, "etc", 1}, {2, "hosts", 2, 1, 100}, {0, ""}})
        idxtest::AddRow(index, row);
    BackupIndexClose(index);
    ok = PlgJobMgrStoreIndex(index, "tag-1", nullptr, 0);
    BackupIndexRelease(&index);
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
    } else if (op == "stream") {
        int segments = 1;
        in >> segments;
        int32_t ok = writeStream(segments);
        note("stream " + std::to_string(ok) + " " + std::to_string(gPlugin.end));
    } else if (op == "storestream") {
        std::string path;
        note("storestream " + std::to_string(storeStream(&path)) + " " + path);
    } else if (op == "exitcode") {
        in >> gPlugin.exitCode;
    } else if (op == "gate") {
        std::string name;
        in >> name;
        gate(name);
    } else if (op == "store") {
        note("store " + std::to_string(PlgJobMgrStoreIndex(gPlugin.index, "tag-1", nullptr, 0)));
    } else if (op == "storebad") {
        note("storebad " +
             std::to_string(storeUnchecked(gPlugin.home + "/mediaplug/junk-" + std::to_string(gPlugin.job))));
    } else if (op == "backupid") {
        /* the backup the catalogue holds for this job phase: looked up by the job's session */
        UniqueT session{}, got{};
        PlgJobMgrRequestSessionId(&session);
        int32_t ok = PlgJobMgrGetBackupIdFromJobPhase(&got, &session);
        note("backupid " + std::to_string(ok) + (ok == 1 ? " " + std::string(UniqueToString(&got)) : ""));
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
    PlgJobMgrReturnExitStatus(gPlugin.exitCode, "done");
    PlgJobMgrDisconnect();
    BackupIndexRelease(&gPlugin.index);
    ProcCleanup(0);
    return 0;
}

/* ---- "medstandin", process 4 in the media manager's place ----
 * It answers every record to add or replace (6212, 6245) with a 6213 of success 0 and without
 * the record, as the media manager answers a request whose record it could not read, and
 * notes each in $HVHOME/medstandin.notes; it takes no other message. */

std::string gStandinHome;

int32_t onRecord(MsgMessageO* message, void*) {
    hvtest::AppendLine(gStandinHome + "/medstandin.notes", "record " + std::to_string(message->type));
    MedMgrBackupRecordInfoO* info = nullptr;
    if (ObjCreate(&info, MedMgrBackupRecordInfoO, MEDMGR_BACKUP_RECORD_INFO_MAGIC,
                  MEDMGR_BACKUP_RECORD_INFO_FORMAT, MemGetDefaultPoolId())) {
        MsgSendReply(message, MMGR_ADD_BACKUP_RECORD_RETURN_MSG, info);
        ObjRelease(&info);
    }
    return eMsgWaitResultHandled;
}

int runMediaStandin(const hvtest::Role& role) {
    gStandinHome = role.home;
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, role.id.c_str(), PROC_TAG_TITLE,
                            "Stand-in media manager", PROC_TAG_END))
        return 10;
    MsgWaitAddHandler(MMGR_ADD_BACKUP_RECORD_MSG, onRecord, nullptr);
    MsgWaitAddHandler(MMGR_REPLACE_BACKUP_RECORD_MSG, onRecord, nullptr);
    ProcSendSODReady(1);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 600, 0);
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, limit);
    ObjRelease(&limit);
    ProcCleanup(0);
    return 0;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayJobPeerRole();
        if (role.name == "mediaplug")
            _exit(runMediaPlugin(role));
        if (role.name == "medstandin")
            _exit(runMediaStandin(role));
    }
};
RoleHook gRoleHook;

/* ---- the machine and what the test reads ---- */

class JobMediaBroker : public ::testing::Test {
protected:
    /* make - the machine; with a drive, the standalone disk-file drive and its blank medium;
     * with standin, "medstandin" is the media manager */
    void make(bool drive, bool standin = false) {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs =
            hvtest::ProgramStanza("Logging Daemon", hvtest::BuiltProgram("hvlogdaemon")) +
            hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
            hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
            (standin ? hvtest::ProgramStanza("Media Manager", "bin/medstandin.sh") : realmedmgr::Programs()) +
            hvtest::ProgramStanza("mediaplug", "bin/mediaplug.sh");
        options.procmgr = hvtest::LogDaemonStartOfDay(1) + realmedmgr::StartOfDay(3);
        options.roles = {"mediaplug", "medstandin"};
        machine_ = std::make_unique<hvtest::Machine>(options);
        machine_->home.write("mediaplug/.keep", "");
        realmedmgr::PrepareHome(machine_->home.path()); /* db: the auditor's users, the catalogue */
        if (drive) {
            ASSERT_TRUE(realmedmgr::SeedDiskDrive(machine_->home));
        }
    }
    /* start - the machine started; with a drive, until the routine scan found the medium blank */
    void start(bool drive) {
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        if (drive) {
            ASSERT_TRUE(realmedmgr::WaitBlank(machine_->home)) << medmgrTrace();
        }
    }
    void TearDown() override {
        if (machine_ != nullptr)
            machine_->Shutdown();
    }
    void script(int job, const std::string& text) const {
        machine_->home.write("mediaplug/" + std::to_string(job) + ".script", text);
    }
    std::string file(const std::string& name) const { return machine_->home.file(name); }
    /* startJobs - the probe gives the jobs and waits for their final reports, in a child */
    int startJobs(std::vector<hvtest::ProbeJob> jobs) const {
        std::string home = machine_->home.path();
        return hvtest::StartChild([jobs, home] { return hvtest::RunProbeScheduler(jobs, home); });
    }
    std::vector<std::string> said(int job, const std::string& prefix = "") const {
        return hvtest::LinesStartingWith(file("mediaplug.notes"), std::to_string(job) + " " + prefix);
    }
    std::vector<std::string> reports() const {
        return hvtest::LinesStartingWith(file("probe.notes"), "report ");
    }
    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvjobmgr"); }
    std::string medmgrTrace() const { return realmedmgr::MediaManagerTrace(machine_->home); }
    /* the media manager's queue and candidate lines, for a failure's message */
    std::string queueTrace() const {
        std::istringstream in(medmgrTrace());
        std::string out;
        for (std::string line; std::getline(in, line);)
            if (line.find("MEDQUEUE") != std::string::npos || line.find("MEDCANDI") != std::string::npos)
                out += line.substr(0, 200) + "\n";
        return out;
    }
    /* The process id the drive's device manager traced at its start, or -1. */
    int32_t deviceManagerId() const {
        std::string t = hvtest::TraceTextIn(machine_->home.path(), "hvdevmgr");
        size_t at = t.find("HV Process Id '");
        return at == std::string::npos ? -1 : std::stoi(t.substr(at + 15));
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

    std::unique_ptr<hvtest::Machine> machine_;
};

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool reportedFailed(const std::vector<std::string>& reports, int job, const char* kind = "Backup") {
    for (const std::string& r : reports)
        if (r.rfind("report " + std::to_string(job) + " " + kind + " Failed", 0) == 0 && r.back() == '1')
            return true;
    return false;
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

// A backup request reaches the media manager with the job's backup id and the default
// priority of its kind; the allocation of the labelled blank medium reaches the plug-in with
// the drive's device manager, format and stream id, and the brokered answers come back. A
// restore request for a stream no media holds is refused: the plug-in is ended with
// PMGR_KILL_YOURSELF_MSG and its job fails.
TEST_F(JobMediaBroker, ARequestGetsTheDrivesAllocationAndARefusalKillsThePlugin) {
    make(true);
    machine_->home.write("config/scheduler.cfg", "[Default Job Priorities]\nBackup=37\n");
    script(601, "register\nmedia 1\nbackupid\ntruncate 512\nseglist\nstore\nbackupid\n");
    script(602, "media 0\n");
    start(true);
    int pid = startJobs({{601, "1 1 Brokered mediaplug*", ""}, {602, "2 2 Refused mediaplug*", ""}});
    ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(120)), 0)
        << hvtest::ReadFile(file("probe.notes")) << traces() << medmgrTrace();

    std::vector<std::string> got = said(601, "alloc ");
    ASSERT_EQ(got.size(), 1u) << testing::PrintToString(said(601)) << medmgrTrace();
    std::istringstream alloc(got[0]);
    std::string job, word, device, position, format, length, same;
    alloc >> job >> word >> device >> position >> format >> length >> same;
    EXPECT_EQ(device, std::to_string(deviceManagerId())) << "the drive's device manager";
    EXPECT_EQ(format, "1");
    EXPECT_EQ(same, "same");
    std::string t = medmgrTrace();
    EXPECT_TRUE(has(t, "Backup id '" + backupIdOf(601) + "'")) << t;
    EXPECT_TRUE(has(t, "Request priority = 37"));
    // Under the job's session (job 601 = 0x259, instance 1, phase 1), for its owner, the
    // administrator, whom no media quota limits.
    EXPECT_TRUE(has(t, " 00000259 00000001 0001 0000")) << queueTrace();
    EXPECT_TRUE(has(t, "Requesting user ID = '1'"));
    EXPECT_TRUE(has(t, "User allowed any amount of media"));
    // A restore job without priority and without a key of its own: 50.
    EXPECT_TRUE(has(t, "Request priority = 50"));
    // The brokered answers came back to the plug-in; the segment list carries the owner's id.
    // The catalogue knows no backup of the job phase until the plug-in stored its index.
    EXPECT_EQ(said(601, "backupid "),
              (std::vector<std::string>{"601 backupid 0", "601 backupid 1 " + backupIdOf(601)}))
        << testing::PrintToString(said(601));
    EXPECT_TRUE(has(said(601), "601 truncate 1"));
    EXPECT_TRUE(has(said(601), "601 store 1"));
    EXPECT_TRUE(has(said(601), "601 seglist 1 0 uid 1")) << testing::PrintToString(said(601));
    EXPECT_TRUE(has(reports(), "report 601 Backup Completed 0x0 1")) << testing::PrintToString(reports());
    // A job that succeeds tells the device manager of its allocation nothing.
    EXPECT_FALSE(
        has(hvtest::TraceTextIn(machine_->home.path(), "hvdevmgr"), "Got DEVMGR_JOBMGR_EXITING_MSG"));
    // The refused one: no allocation, the plug-in ended, the job failed.
    EXPECT_EQ(said(602, "alloc"), std::vector<std::string>{});
    EXPECT_TRUE(has(said(602), "602 killed")) << testing::PrintToString(said(602));
    EXPECT_TRUE(reportedFailed(reports(), 602, "Restore")) << testing::PrintToString(reports());
}

// The priority of a phase's own "Job Priority" and the target's time-out reach the media
// manager; a restore phase without a priority takes [Default Job Priorities] "Restore". The
// target (no device of it holds media) leaves the backup request waiting until its time-out
// expires: the plug-in is ended and the job fails.
TEST_F(JobMediaBroker, APhasesPriorityAndTargetTimeOutReachTheRequest) {
    make(true);
    machine_->home.write("config/scheduler.cfg", "[Default Job Priorities]\nRestore=21\nBackup=37\n");
    script(621, "media 1\n");
    script(622, "media 0\n");
    start(true);
    hvtest::ProbeJob backup{621, "1 1 Prioritised mediaplug*", ""};
    backup.shape = [](JobRecordO* r) {
        auto* phase = static_cast<PhaseDescriptionO*>(r->description->phases->first->item);
        StnzSetKeywordFromInteger(&phase->schedule, "Job Priority", 70, 1);
        withTimeout(r, 5);
    };
    int pid = startJobs({backup, {622, "2 2 Restoring mediaplug*", ""}});
    ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(120)), 0) << hvtest::ReadFile(file("probe.notes"));
    std::string t = medmgrTrace();
    EXPECT_TRUE(has(t, "Request priority = 70")) << queueTrace();
    EXPECT_TRUE(has(t, "Media request to expire in 5 seconds"));
    EXPECT_TRUE(has(t, "Request priority = 21"));
    EXPECT_FALSE(has(t, "Request priority = 37"));
    EXPECT_TRUE(has(t, "Media Request has timed out")) << queueTrace();
    EXPECT_EQ(said(621, "alloc "), std::vector<std::string>{});
    EXPECT_TRUE(has(said(621), "621 killed")) << testing::PrintToString(said(621));
    EXPECT_TRUE(reportedFailed(reports(), 621)) << testing::PrintToString(reports());
}

// A real stream of two segments: the backup record goes to the media manager only once both
// segments the device manager wrote are confirmed and counted, the index is pulled into the path the
// catalogue gave and checked before the plug-in hears 1517, and the catalogue then holds the backup with both
// segments and a copy of the index equal to the plug-in's.
TEST_F(JobMediaBroker, ARecordOfARealStreamHoldsItsSegmentsAndTheCheckedIndex) {
    make(true);
    script(611, "stream 2\nstorestream\nseglist\n");
    start(true);
    int pid = startJobs({{611, "1 1 Deferred mediaplug*", ""}});
    ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(120)), 0)
        << hvtest::ReadFile(file("probe.notes")) << traces() << medmgrTrace();
    EXPECT_TRUE(has(said(611), "611 stream 1 200000")) << testing::PrintToString(said(611));
    std::vector<std::string> stored = said(611, "storestream ");
    ASSERT_EQ(stored.size(), 1u) << testing::PrintToString(said(611));
    EXPECT_EQ(stored[0].rfind("611 storestream 1 ", 0), 0u) << stored[0];
    const std::string index = stored[0].substr(std::string("611 storestream 1 ").size());
    EXPECT_TRUE(has(said(611), "611 seglist 1 2 uid 1")) << testing::PrintToString(said(611));
    EXPECT_TRUE(has(reports(), "report 611 Backup Completed 0x0 1")) << testing::PrintToString(reports());
    // However the confirmations and the store met (a confirmation before the store waits on the
    // pending list, one after it holds the record back), the record went only once both
    // allocations were matched by their segments.
    std::string t = traces();
    size_t counted = t.find("AllocCount: '2', SegList: '2' Pending 0");
    ASSERT_NE(counted, std::string::npos) << t;
    EXPECT_NE(t.find("SENDING ADD BACKUP RECORD TO MMGR", counted), std::string::npos);
    EXPECT_EQ(t.find("SENDING ADD BACKUP RECORD TO MMGR"),
              t.find("SENDING ADD BACKUP RECORD TO MMGR", counted))
        << "a record went before the segments were counted";
    ASSERT_TRUE(machine_->Shutdown());
    std::vector<std::string> catalogue = realmedmgr::Catalogue(machine_->home.path());
    ASSERT_EQ(catalogue.size(), 1u) << testing::PrintToString(catalogue);
    std::istringstream in(catalogue[0]);
    std::string word, id, title, segments, copy;
    in >> word >> id >> title >> segments >> copy;
    EXPECT_EQ(title, "Deferred");
    EXPECT_EQ(segments, "2");
    // The catalogue's copy is the plug-in's index, byte for byte, and a valid index.
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {index, copy}).status, 0) << copy;
    int check = hvtest::StartChild([copy] {
        ContextInitialize();
        return BackupIndexValidateIndexFile(copy.c_str()) == 1 ? 0 : 1;
    });
    EXPECT_EQ(hvtest::WaitExit(check, std::chrono::seconds(30)), 0);
}

// A job that fails after its plug-in got an allocation tells the device manager the allocation
// named that its job manager is going, once.
TEST_F(JobMediaBroker, AFailedJobTellsItsAllocationsDeviceManagerOnce) {
    make(true);
    script(661, "media 1\nexitcode 2\n");
    start(true);
    int pid = startJobs({{661, "1 1 Failing mediaplug*", ""}});
    ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(90)), 0) << hvtest::ReadFile(file("probe.notes"));
    EXPECT_EQ(said(661, "alloc ").size(), 1u) << testing::PrintToString(said(661)) << queueTrace();
    EXPECT_TRUE(reportedFailed(reports(), 661)) << testing::PrintToString(reports());
    std::string devmgr;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            devmgr = hvtest::TraceTextIn(machine_->home.path(), "hvdevmgr");
            return has(devmgr, "Got DEVMGR_JOBMGR_EXITING_MSG");
        },
        std::chrono::seconds(20)));
    ASSERT_TRUE(machine_->Shutdown());
    devmgr = hvtest::TraceTextIn(machine_->home.path(), "hvdevmgr");
    size_t told = 0;
    for (size_t at = devmgr.find("Got DEVMGR_JOBMGR_EXITING_MSG"); at != std::string::npos;
         at = devmgr.find("Got DEVMGR_JOBMGR_EXITING_MSG", at + 1))
        ++told;
    EXPECT_EQ(told, 1u);
}

// A stored file that fails the index check is never reported stored: the backup is retired
// from the real catalogue and the job fails; a good index of another job stays.
TEST_F(JobMediaBroker, ABadIndexIsRetiredAndItsJobFails) {
    make(false);
    script(621, "register\nstore\n");
    script(622, "register\nstorebad\n");
    start(false);
    int pid = startJobs({{621, "1 1 Checked mediaplug*", ""}, {622, "1 1 Unchecked mediaplug*", ""}});
    ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(90)), 0) << hvtest::ReadFile(file("probe.notes"));
    EXPECT_TRUE(has(said(621), "621 store 1")) << testing::PrintToString(said(621));
    /* The failed result travels on the plug-in's channel and the job's abort to its process, so
     * the plug-in hears the one or ends on the other first; it never hears a success. */
    const bool heard = has(said(622), "622 storebad 0");
    const bool aborted =
        has(hvtest::TraceTextIn(machine_->home.path(), "mediaplug"), "Job Manager is aborting job");
    EXPECT_TRUE(heard || aborted) << testing::PrintToString(said(622));
    EXPECT_FALSE(has(said(622), "622 storebad 1"));
    EXPECT_TRUE(has(traces(), "The backup index has failed validation with error code"));
    EXPECT_TRUE(has(reports(), "report 621 Backup Completed 0x0 1")) << testing::PrintToString(reports());
    EXPECT_TRUE(reportedFailed(reports(), 622)) << testing::PrintToString(reports());
    ASSERT_TRUE(machine_->Shutdown());
    std::vector<std::string> catalogue = realmedmgr::Catalogue(machine_->home.path());
    ASSERT_EQ(catalogue.size(), 1u) << testing::PrintToString(catalogue);
    EXPECT_EQ(catalogue[0].rfind("backup " + backupIdOf(621) + " Checked 0 ", 0), 0u) << catalogue[0];
}

// A refusal that does not name its record (a 6213 without the record) is still the answer to
// the record the job manager sent: the plug-in is told the index was not stored, and the job
// fails, its log saying why first, instead of waiting for ever. The plug-in, which ends with
// a success of its own, does not make the job a success.
TEST_F(JobMediaBroker, ARefusalWithoutItsRecordReachesThePluginAndFailsTheJob) {
    make(false, true);
    script(631, "register\nstore\n");
    start(false);
    int pid = startJobs({{631, "1 1 Unnamed mediaplug*", ""}});
    ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(90)), 0)
        << hvtest::ReadFile(file("probe.notes")) << traces() << machine_->TraceText();
    EXPECT_EQ(hvtest::LinesStartingWith(file("medstandin.notes"), "record "),
              std::vector<std::string>{"record " + std::to_string(MMGR_ADD_BACKUP_RECORD_MSG)});
    EXPECT_TRUE(has(said(631), "631 store 0")) << testing::PrintToString(said(631)) << traces();
    EXPECT_TRUE(reportedFailed(reports(), 631)) << testing::PrintToString(reports());
    /* the report to the scheduler can come before the log daemon has stored the record */
    hvtest::WaitForLogged(machine_->home.path(), [](const std::vector<hvtest::LoggedRecord>& records) {
        return std::any_of(records.begin(), records.end(),
                           [](const hvtest::LoggedRecord& r) { return r.logId == 100063; });
    });
    std::vector<std::string> why;
    for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(machine_->home.path()))
        if (r.logId == 100063)
            why.push_back(r.text);
    /* the first failure of the job is the refusal; the plug-in's own end follows it */
    ASSERT_FALSE(why.empty());
    EXPECT_EQ(why[0], "Fatal error: Media Manager failed to add record");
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
