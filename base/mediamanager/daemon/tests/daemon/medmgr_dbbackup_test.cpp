// The real hvmedmgr's media database backed up to the backup agent (hvdbagent) and restored
// by it: two backups are backed up, one is deleted while the machine is down, the agent's
// restore (task 13) brings it back after the media manager's restart; a backup asked for off
// a channel is refused with DB_DATABASE_ERROR_MSG. While one restore runs a second one is
// refused (DB_RESTORE_START FALSE), a backup asked for on a channel is answered
// DB_DATABASE_BUSY_MSG and another request waits for its end; a restore whose
// stream breaks leaves the database as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../../tests/daemonlab.h"
#include "../../../tests/catalogfixture.h"
#include "backupqueries.h"
#include "core/context.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/timeout.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "database.h"
#include "database/records.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "medmgr.h"
#include "messages/msgtypes.h"
#include "scheduler/schedtasks.h"

namespace {

using namespace std::chrono_literals;

std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* offline - the work on the home's media database while the machine is down, in a child */
int offline(const std::string& home, const std::function<int()>& work) {
    int pid = hvtest::StartChild([home, work] {
        setenv("HVHOME", home.c_str(), 1);
        ContextInitialize();
        if (MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
            return 80;
        int result = work();
        MedDatabaseRelease();
        return result;
    });
    return hvtest::WaitExit(pid, 60s);
}

/* noteBackups - the jobs of the backups, in list order, as one line "backups J1 J2 ..." */
int noteBackups() {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    MedDbGetBackupList(list, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0);
    std::string line = "backups";
    for (ListNodeO* n = list->first; n != nullptr; n = n->next) {
        auto* b = static_cast<MedMgrBackupRecordO*>(n->item);
        line += std::string(" ") + (b->jobName != nullptr ? b->jobName : "?");
    }
    ObjRelease(&list);
    note(line);
    return 0;
}

/* awaitOnWait - the next message of the type, taken through the wait loop so that the channel
 * the media manager opens to this process is completed meanwhile */
MsgMessageO* awaitOnWait(int32_t type, int32_t seconds) {
    const int32_t types[] = {type, -1};
    TimeTimeoutO* limit = nullptr;
    MsgMessageO* message = nullptr;
    if (TimeCreateAndSetTimeout(&limit, seconds, 0))
        MsgWaitMultipleMessagesWithTimeout(&message, nullptr, types, limit);
    ObjRelease(&limit);
    return message;
}

/* restoreTask - task 13 given to the media manager; the flag of its DB_RESTORE_START (-1 none)
 * and, when it started, the channel it came on */
int32_t restoreTask(MsgAddressO** channel) {
    ProcAddressO* address = nullptr;
    bool given = ProcCreateAddress(&address, "testhost", "Media Manager", 13) &&
                 ProcGiveServiceATask(address, nullptr, nullptr, 0, nullptr, 0) == 1;
    ObjRelease(&address);
    MsgMessageO* start = given ? awaitOnWait(DB_RESTORE_START_MSG, 30) : nullptr;
    auto* flag = start != nullptr ? static_cast<SchedDbRestoreFlagO*>(start->body) : nullptr;
    int32_t started = ObjCheckType(flag, DB_RESTORE_START_MAGIC) ? flag->flag : -1;
    if (channel != nullptr && start != nullptr) {
        ObjIncRefCount(start->source);
        *channel = start->source;
    }
    ObjRelease(&start);
    return started;
}

/* The catalogue fixture's record builders. */
struct Records : cattest::CatalogTest {
    using CatalogTest::record;
    using CatalogTest::session;
};

/* deleteJob - the backup of the job leaves the database */
bool deleteJob(const char* job) {
    UniqueT id;
    UniqueInvalidate(&id);
    MedDbWalk(MEDDB_TABLE_BACKUP, "BackupId", [&](void* object) {
        auto* b = static_cast<MedMgrBackupRecordO*>(object);
        if (b->jobName == nullptr || strcmp(b->jobName, job) != 0)
            return 1;
        id = b->backupId;
        return 0;
    });
    return !UniqueIsInvalid(&id) && MedDbDeleteBackup(&id) == 1;
}

class MedMgrDbBackup : public ::testing::Test {
protected:
    static constexpr char kHold[] = "medmgr.hold";

    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("Media Manager", "bin/medmgr.sh") +
                           hvtest::ProgramStanza("Database Agent", "bin/agent.sh");
        options.procmgr = daemonlab::StartOfDay();
        machine_ = std::make_unique<hvtest::Machine>(options);
        hvtest::TempHome& home = machine_->home;
        mkdir(home.file("db").c_str(), 0700);
        mkdir(home.file("store").c_str(), 0700);
        home.write("bin/agent.sh", "#!/bin/sh\necho $$ > '" + home.file("agent.pid") + "'\nexec '" +
                                       hvtest::BuiltProgram("hvdbagent") + "' \"$1\" '" + home.file("store") +
                                       "' >> '" + home.file("agent.out") + "' 2>&1\n");
        chmod(home.file("bin/agent.sh").c_str(), 0755);
        /* The media manager, held before it starts while medmgr.hold exists (a minute at most):
         * a media manager started within the same minute begins the trace file of the one
         * before anew, so a test that reads what the one before traced holds its restart. */
        home.write("bin/medmgr.sh", "#!/bin/sh\ntries=0\nwhile [ -e '" + home.file(kHold) +
                                        "' ] && [ $tries -lt 6000 ]; do\n    tries=$((tries + 1))\n"
                                        "    sleep 0.01\ndone\nexec '" +
                                        hvtest::BuiltProgram("hvmedmgr") + "' \"$@\"\n");
        chmod(home.file("bin/medmgr.sh").c_str(), 0755);
        gNotes = home.file("probe.notes");
    }
    void TearDown() override {
        unlink(machine_->home.file(kHold).c_str());
        std::string pid = hvtest::ReadFile(machine_->home.file("agent.pid"));
        if (!pid.empty() && kill(atoi(pid.c_str()), 0) == 0)
            kill(atoi(pid.c_str()), SIGTERM);
        machine_->Shutdown();
    }

    bool start() { return machine_->Start() && answering(); }
    /* answering - the media manager answers (asked until it is reachable) */
    static bool answering() {
        return client([] { return daemonlab::MediaManagerAnswers() ? 0 : 1; }) == 0;
    }
    std::string agentOut() const { return hvtest::ReadFile(machine_->home.file("agent.out")); }

    /* agent - the agent is given a task of the interface naming what to do; true once its
     * output has the line */
    bool agent(int32_t interfaceType, const std::string& what, const std::string& line) {
        int status = client([interfaceType, what] {
            ProcAddressO* address = nullptr;
            ObjStringO* data = ObjStringNew(what.c_str());
            bool given = ProcCreateAddress(&address, "testhost", "Database Agent", interfaceType) &&
                         ProcGiveServiceATask(address, nullptr, nullptr, 0, data, 0) == 1;
            ObjRelease(&data);
            ObjRelease(&address);
            return given ? 0 : 1;
        });
        return status == 0 &&
               hvtest::WaitFor([&] { return agentOut().find(line) != std::string::npos; }, 60s);
    }

    static int client(const std::function<int()>& work) {
        int pid = hvtest::StartChild([work] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Media manager probe", PROC_TAG_END))
                return 90;
            int result = work();
            ProcCleanup(0);
            return result;
        });
        return hvtest::WaitExit(pid, 120s);
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(MedMgrDbBackup, TheAgentsRestoreBringsBackADeletedBackup) {
    const std::string home = machine_->home.path();
    ASSERT_EQ(offline(home,
                      [] {
                          uint32_t number = 1;
                          for (const char* job : {"Nightly", "Weekly"}) {
                              /* kept for a year past the clock: rotation at start leaves them */
                              MedMgrBackupRecordO* b =
                                  Records::record(medtest::newId(), Records::session(number++, 1), {}, -1,
                                                  int32_t(time(nullptr)) + 365 * 86400);
                              MemFree(&b->jobName);
                              b->jobName = medtest::dup(job);
                              int32_t record = 0;
                              if (IndxAddObjectToTable(&record, MedDbTable(MEDDB_TABLE_BACKUP), b) != 1)
                                  return 1;
                              ObjRelease(&b);
                          }
                          return noteBackups();
                      }),
              0);
    ASSERT_TRUE(start()) << machine_->TraceText();
    ASSERT_TRUE(agent(12, "Media Manager", "backup MediaDatabase over channel type")) << agentOut();
    EXPECT_NE(agentOut().find(": stored"), std::string::npos) << agentOut();

    /* off a channel the request is refused */
    EXPECT_EQ(client([] {
                  MsgAddressO* medmgr = hvtest::LocalProcess(4);
                  UniqueT id = medtest::newId();
                  ObjUniqueO* body = ObjUniqueNewInternal(&id);
                  MsgSendObject(medmgr, DB_BACKUP_REQUEST_MSG, body);
                  ObjRelease(&body);
                  MsgMessageO* refused = hvtest::AwaitMessage(DB_DATABASE_ERROR_MSG, 30s);
                  ObjRelease(&medmgr);
                  bool ok = refused != nullptr;
                  ObjRelease(&refused);
                  return ok ? 0 : 1;
              }),
              0);

    ASSERT_TRUE(machine_->Shutdown());
    ASSERT_EQ(offline(home, [] { return deleteJob("Weekly") ? noteBackups() : 1; }), 0)
        << hvtest::ReadFile(gNotes);
    ASSERT_TRUE(start()) << machine_->TraceText();
    /* the media manager restarts after the restore: held until its trace has been read */
    machine_->home.write(kHold, "");
    ASSERT_TRUE(agent(13, "MediaDatabase:Media Manager", "restore MediaDatabase")) << agentOut();
    EXPECT_NE(agentOut().find("restore MediaDatabase status 1"), std::string::npos) << agentOut();
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(home, "hvmedmgr").find("Restored the database") != std::string::npos;
        },
        30s));
    unlink(machine_->home.file(kHold).c_str());
    EXPECT_TRUE(answering()) << "the process manager started the media manager again";
    ASSERT_TRUE(machine_->Shutdown());
    ASSERT_EQ(offline(home, noteBackups), 0);
    EXPECT_EQ(
        hvtest::LinesStartingWith(gNotes, "backups"),
        (std::vector<std::string>{"backups Nightly Weekly", "backups Nightly", "backups Nightly Weekly"}));
}

TEST_F(MedMgrDbBackup, ASecondRestoreWhileOneRunsGetsFalseAndOtherRequestsWait) {
    const std::string home = machine_->home.path();
    ASSERT_EQ(offline(home,
                      [] {
                          MedMgrBackupRecordO* b =
                              Records::record(medtest::newId(), Records::session(1, 1), {}, -1,
                                              int32_t(time(nullptr)) + 365 * 86400);
                          MemFree(&b->jobName);
                          b->jobName = medtest::dup("Kept");
                          int32_t record = 0;
                          int32_t added = IndxAddObjectToTable(&record, MedDbTable(MEDDB_TABLE_BACKUP), b);
                          ObjRelease(&b);
                          return added == 1 ? noteBackups() : 1;
                      }),
              0);
    ASSERT_TRUE(start()) << machine_->TraceText();
    const std::string second = home + "/second.done";
    /* A requester whose channel to the media manager is open before the restore starts, as a
     * database restore takes no channel opens while it runs. */
    int busy = hvtest::StartChild([] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Database backup probe", PROC_TAG_END))
            return 90;
        MsgAddressO* medmgr = hvtest::LocalProcess(4);
        MsgAddressO* channel = nullptr;
        bool open =
            MsgChannelOpenInternal(&channel, medmgr, nullptr, nullptr, 1, 1, 1) == 1 && channel != nullptr;
        ObjRelease(&medmgr);
        note(open ? "busy channel open" : "busy no channel");
        bool started =
            open &&
            hvtest::WaitFor(
                [] { return hvtest::ReadFile(gNotes).find("first started") != std::string::npos; }, 60s);
        if (started) {
            UniqueT id = medtest::newId();
            ObjUniqueO* body = ObjUniqueNewInternal(&id);
            MsgSendObject(channel, DB_BACKUP_REQUEST_MSG, body);
            ObjRelease(&body);
            const int32_t answers[] = {DB_DATABASE_BUSY_MSG, DB_DATABASE_ERROR_MSG, DATA_CHANNEL_CONNECT_MSG,
                                       -1};
            TimeTimeoutO* limit = nullptr;
            MsgMessageO* answer = nullptr;
            if (TimeCreateAndSetTimeout(&limit, 30, 0))
                MsgWaitMultipleMessagesWithTimeout(&answer, channel, answers, limit);
            ObjRelease(&limit);
            note(answer == nullptr                       ? "busy unanswered"
                 : answer->type == DB_DATABASE_BUSY_MSG  ? "busy answered busy"
                 : answer->type == DB_DATABASE_ERROR_MSG ? "busy answered error"
                                                         : "busy answered with a stream");
            ObjRelease(&answer);
        }
        if (channel != nullptr)
            MsgChannelClose(&channel);
        ObjRelease(&channel);
        ProcCleanup(0);
        return started ? 0 : 1;
    });
    ASSERT_TRUE(hvtest::WaitFor(
        [] { return hvtest::ReadFile(gNotes).find("busy channel open") != std::string::npos; }, 60s))
        << hvtest::ReadFile(gNotes);
    int first = hvtest::StartChild([second] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "First restore", PROC_TAG_END))
            return 90;
        MsgAddressO* channel = nullptr;
        note("first started " + std::to_string(restoreTask(&channel)));
        /* the restore is held open until the second requester has had its answer */
        bool waited = hvtest::WaitFor([&] { return !hvtest::ReadFile(second).empty(); }, 60s);
        /* a message the restore stream cannot hold breaks it off */
        MsgSendObject(channel, DB_DATABASE_ERROR_MSG, nullptr);
        MsgMessageO* status = awaitOnWait(DB_RESTORE_STATUS_MSG, 30);
        auto* flag = status != nullptr ? static_cast<SchedDbRestoreFlagO*>(status->body) : nullptr;
        note("first status " + std::to_string(ObjCheckType(flag, DB_RESTORE_STATUS_MAGIC) ? flag->flag : -1));
        ObjRelease(&status);
        ObjRelease(&channel);
        ProcCleanup(0);
        return waited ? 0 : 1;
    });
    ASSERT_TRUE(hvtest::WaitFor(
        [] { return hvtest::ReadFile(gNotes).find("first started") != std::string::npos; }, 60s));
    /* a backup of the database asked for on a channel while the restore runs: busy */
    EXPECT_EQ(hvtest::WaitExit(busy, 90s), 0);
    EXPECT_EQ(client([second] {
                  note("second started " + std::to_string(restoreTask(nullptr)));
                  MsgAddressO* medmgr = hvtest::LocalProcess(4);
                  MsgSendObject(medmgr, MMGR_NDMP_SERVER_LIST_REQUEST_MSG, nullptr);
                  hvtest::AppendLine(second, "asked");
                  MsgMessageO* answer = awaitOnWait(MMGR_NDMP_SERVER_LIST_REPLY_MSG, 60);
                  note(answer != nullptr ? "request answered after the restore" : "request lost");
                  ObjRelease(&answer);
                  ObjRelease(&medmgr);
                  return 0;
              }),
              0);
    EXPECT_EQ(hvtest::WaitExit(first, 60s), 0);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "first"),
              (std::vector<std::string>{"first started 1", "first status 0"}));
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "second"), std::vector<std::string>{"second started 0"});
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "busy"),
              (std::vector<std::string>{"busy channel open", "busy answered busy"}));
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "request"),
              std::vector<std::string>{"request answered after the restore"});
    EXPECT_TRUE(answering());
    ASSERT_TRUE(machine_->Shutdown());
    ASSERT_EQ(offline(home, noteBackups), 0);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "backups"),
              (std::vector<std::string>{"backups Kept", "backups Kept"}))
        << "the broken restore left the database as it was";
}

} // namespace
