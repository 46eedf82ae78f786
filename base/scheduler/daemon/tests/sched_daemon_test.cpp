// The real hvsched in a server's start of day, after the real auditor and the real log
// daemon, which keeps the log records: its tables opened on a fresh home and again on a
// restart, no start (and no database) without an auditor, the recovery of a seeded home,
// task messages that arrive during start-up served first, the kill taken only from the
// process manager, set reads of local processes and set adds refused without a logged-on
// channel, and the scheduler's privilege checks answered by the real auditor for a probe
// logged on with 4007, and job lists answered while a thousand phases that fell due together
// are started.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audlogon.h"
#include "auditor/audusers.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "database/indexwrappers.h"
#include "database/indx.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/schedreq.h"
#include "scheduler/schedsubmit.h"
#include "schedtest.h"
#include "logread.h"
#include "schedmedia.h"

namespace {

std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

const char* const kTables[] = {"InstanceNumbers",
                               "Jobs",
                               "Scheduled Phases",
                               "Changes",
                               "InstanceData",
                               "ScheduleSets",
                               "BackupSelectionSets",
                               "BackupTargetSets",
                               "BackupAdOptsSets",
                               "RestoreSelectionSets",
                               "RestoreTargetClientSets",
                               "RestoreAdOptsSets",
                               "BackupSelOptionsSets",
                               "Policies"};

struct Layout {
    bool auditor = true;
    bool jobManager = false;      /* the real "Job Manager" and the media manager it watches */
    bool schedulerFirst = false;  /* the scheduler before the auditor: its start-up waits for it */
    bool schedulerNoWait = false; /* the start of day goes on without the scheduler's readiness */
};

class SchedulerMachine : public ::testing::Test {
protected:
    void make(const Layout& layout) {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::ProgramStanza("Logging Daemon", hvtest::BuiltProgram("hvlogdaemon")) +
                           hvtest::ProgramStanza("Schedule Manager", hvtest::BuiltProgram("hvsched"));
        /* The log daemon waits for the auditor's answer; without an auditor it gives up. */
        options.procmgr = hvtest::StartOfDayStanza("Logging Daemon", 1, false);
        if (layout.auditor)
            options.programs += hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp"));
        if (layout.jobManager) {
            options.programs += hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                                schedtest::MediaManagerPrograms();
        }
        if (layout.schedulerFirst) {
            options.procmgr = hvtest::StartOfDayStanza("Schedule Manager", 1, false) +
                              hvtest::StartOfDayStanza("Logging Daemon", 2, false) +
                              hvtest::StartOfDayStanza("Auditor", 3, false);
        } else {
            if (layout.auditor)
                options.procmgr = hvtest::LogDaemonStartOfDay(1);
            /* The media manager is process 4, as the job manager expects. */
            if (layout.jobManager)
                options.procmgr += schedtest::MediaManagerStartOfDay(3);
            options.procmgr += hvtest::StartOfDayStanza("Schedule Manager", layout.jobManager ? 4 : 3,
                                                        !layout.schedulerNoWait);
        }
        /* The scheduler stops on its own before the general kill of the shutdown, so that its
         * last log record reaches a log daemon that still runs. */
        options.procmgr += "[End of Day:Schedule Manager]\nRun Order=1\nWait=30\n\n";
        machine_ = std::make_unique<hvtest::Machine>(options);
        mkdir(machine_->home.file("db").c_str(), 0700);
        if (layout.jobManager) {
            ASSERT_TRUE(schedtest::SeedMediaHome(machine_->home.path()));
        }
        gNotes = machine_->home.file("client.notes");
    }

    /* seed - the commands to hvschedseed, run on the home before the machine starts */
    void seed(const std::string& commands) {
        machine_->home.write("seed.txt", commands);
        hvtest::RunResult r =
            hvtest::RunProgram("/bin/sh",
                               {"-c", "exec \"$0\" < \"$1\"", hvtest::BuiltProgram("hvschedseed"),
                                machine_->home.file("seed.txt")},
                               {{"HVHOME", machine_->home.path()}});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvsched"); }
    bool traced(const std::string& text) const { return traces().find(text) != std::string::npos; }
    bool running() {
        return hvtest::WaitFor([&] { return traced("Installed handlers - entering message loop"); },
                               std::chrono::seconds(60));
    }
    std::vector<int32_t> logged() const {
        std::vector<int32_t> ids;
        for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(machine_->home.path()))
            ids.push_back(r.logId);
        return ids;
    }
    bool loggedId(int32_t id) const {
        std::vector<int32_t> ids = logged();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

/* runClient - the work in a child adopted by the machine; its exit status, or -1 when it
 * was still at work after the deadline */
int runClient(const std::function<int()>& work, std::chrono::seconds deadline = std::chrono::seconds(120)) {
    int pid = hvtest::StartChild([work] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Scheduler probe", PROC_TAG_END))
            return 90;
        int result = work();
        ProcCleanup(0);
        return result;
    });
    return hvtest::WaitExit(pid, deadline);
}

/* The replies of the types, as they arrive within the deadline. */
std::vector<MsgMessageO*> replies(std::vector<int32_t> types, size_t wanted, int seconds = 30) {
    types.push_back(-1);
    std::vector<MsgMessageO*> out;
    TimeTimeoutO* timeout = nullptr;
    TimeCreateAndSetTimeout(&timeout, seconds, 0);
    while (out.size() < wanted) {
        MsgMessageO* m = nullptr;
        int32_t result = MsgWaitMultipleMessagesWithTimeout(&m, nullptr, types.data(), timeout);
        if (m != nullptr)
            out.push_back(m);
        if (m == nullptr && (result == eMsgWaitResultTimeout || TimeTimeoutHasExpired(timeout)))
            break; /* other results: a message the wait handled itself, and it goes on */
    }
    ObjRelease(&timeout);
    return out;
}

void askForSet(MsgAddressO* scheduler, int32_t reference, const char* name) {
    SchedGetSetRequestO* request = nullptr;
    ObjCreate(&request, SchedGetSetRequestO, SCHED_GET_SET_REQUEST_MAGIC, SCHED_GET_SET_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    request->reference = reference;
    request->table = StrDuplicateIntoPool("ScheduleSets", MemGetDefaultPoolId());
    request->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    MsgSendObject(scheduler, SCHED_GET_SET_REQUEST_MSG, request);
    ObjRelease(&request);
}

std::string describeSetReply(MsgMessageO* m) {
    auto* reply = static_cast<SchedGetSetReplyO*>(m->body);
    if (!ObjCheckType(reply, SCHED_GET_SET_REPLY_MAGIC))
        return "malformed";
    auto* record = static_cast<JobGuiSetRecordO*>(reply->record);
    return "set " + std::to_string(reply->reference) + " " + (reply->success ? "found" : "not found") +
           (ObjCheckType(record, JOB_GUI_SET_RECORD_MAGIC) ? std::string(" ") + record->name : "");
}

TEST_F(SchedulerMachine, OpensItsTablesOnAFreshHomeAgainOnARestartAndStopsOnThePmgrsKill) {
    make({});
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(running()) << traces();
    for (const char* t : kTables)
        EXPECT_TRUE(exists(machine_->home.file(std::string("db/ScheduleDatabase/Indexes/") + t))) << t;
    ASSERT_TRUE(machine_->Shutdown());
    EXPECT_TRUE(machine_->Traced("Process 5 exited with status 0")) << machine_->TraceText();
    // The restart writes a trace of its own: the first run's is set aside.
    std::vector<std::filesystem::path> firstRun;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(machine_->home.path()))
        if (entry.path().filename().string().rfind("hvsched", 0) == 0)
            firstRun.push_back(entry.path());
    for (const auto& path : firstRun)
        std::filesystem::rename(path, path.string() + ".first");
    ASSERT_FALSE(traced("Installed handlers"));
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(running()) << traces();
    EXPECT_FALSE(traced("Failed to open table"));
    ASSERT_TRUE(machine_->Shutdown());
    EXPECT_TRUE(loggedId(100504)) << "Schedule Manager Starting";
    EXPECT_TRUE(loggedId(100534)) << "Stopped Schedule Manager";
}

TEST_F(SchedulerMachine, WithoutAnAuditorReportsStartOfDayZeroAndMakesNoDatabase) {
    make({.auditor = false});
    machine_->Start(); /* the start of day is aborted: the result does not matter here */
    ASSERT_TRUE(hvtest::WaitFor([&] { return traced("Failed to connect to local Auditor"); },
                                std::chrono::seconds(60)))
        << traces();
    /* The process manager aborts the start of day on the scheduler's answer 0 or, where the
     * scheduler's exit overtakes that answer, on its death. */
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return machine_->Traced("Process had an error starting up") ||
                   machine_->Traced("Start of day process 'Schedule Manager' has died");
        },
        std::chrono::seconds(30)))
        << machine_->TraceText();
    EXPECT_FALSE(exists(machine_->home.file("db/ScheduleDatabase")));
    EXPECT_FALSE(traced("Opening table"));
}

TEST_F(SchedulerMachine, ASeededHomeIsRecoveredAtStartUp) {
    make({});
    // Recent runs: the purge at start-up keeps them.
    const std::string started = std::to_string(time(nullptr) - 7200),
                      ended = std::to_string(time(nullptr) - 3600);
    seed("job 1 Nightly\n"
         "job 1 Weekly\n"
         "change 1 1 1 " +
         started +
         " Job Started\n"
         "change 2 1 1 " +
         started +
         " Job Started\n"
         "change 2 1 1 " +
         ended +
         " Job completed successfully\n"
         "phase 1 1 1 1900000500\n"
         "phase 1 1 2 1900000100\n"
         "phase 2 1 3 1900000200\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(running()) << traces();
    ASSERT_TRUE(machine_->Shutdown());
    EXPECT_TRUE(traced("NOT rescheduling phase for job 1 - already scheduled"));

    // The tables as the scheduler left them, read with the database library alone.
    ASSERT_EQ(ContextInitialize(), 1);
    IndxDatabaseO* db = nullptr;
    ASSERT_EQ(IndxOpenDatabase(&db, SCHED_DATABASE_NAME, nullptr), 1);
    IndxTableO* changes = nullptr;
    ASSERT_EQ(
        IndxOpenTableInternal(&changes, db, "Changes", "Changes", SCHED_CHANGES_MAGIC, SCHED_CHANGES_FORMAT,
                              "Id;index,JobId,InstanceId,PhaseId,Date;index,Message,SessionId,Extension", 0,
                              INDX_VERSION_ANY),
        1);
    std::vector<std::string> history;
    IndxWalkTable(
        changes, "Id",
        [](void* object, void* cookie) -> int32_t {
            auto* c = static_cast<SchedChangesO*>(object);
            static_cast<std::vector<std::string>*>(cookie)->push_back(std::to_string(c->jobId) + "/" +
                                                                      std::to_string(c->instanceId) + " " +
                                                                      (c->message ? c->message : ""));
            return 1;
        },
        &history);
    EXPECT_EQ(history, (std::vector<std::string>{"1/1 Job Started", "2/1 Job Started",
                                                 "2/1 Job completed successfully",
                                                 "1/1 Scheduler aborted whilst job running"}));
    IndxTableO* phases = nullptr;
    ASSERT_EQ(IndxOpenTableInternal(&phases, db, "Scheduled Phases", "Scheduled Phases",
                                    SCHED_PHASE_INFO_MAGIC, SCHED_PHASE_INFO_FORMAT,
                                    "Id,InstanceInfo,JobManager,TaskCookie,NextRunTime,LastRunTime,Harvested,"
                                    "CompletionStatus,OnHold,Extension",
                                    0, INDX_VERSION_ANY),
              1);
    std::vector<int32_t> next;
    IndxWalkTable(
        phases, "Id",
        [](void* object, void* cookie) -> int32_t {
            static_cast<std::vector<int32_t>*>(cookie)->push_back(
                static_cast<SchedPhaseInfoO*>(object)->nextRunTime);
            return 1;
        },
        &next);
    EXPECT_EQ(next, (std::vector<int32_t>{1900000500, 1900000200}));
    IndxTableO* jobs = nullptr;
    ASSERT_EQ(IndxOpenTableInternal(&jobs, db, "Jobs", "Jobs", JOB_RECORD_MAGIC, JOB_RECORD_FORMAT,
                                    "Id;index,Type,ModTime,Title,Description,TabContents,Extension", 0,
                                    INDX_VERSION_ANY),
              1);
    void* object = nullptr;
    ASSERT_EQ(IndxGetObjectFromTable(&object, jobs, "Id", 1, nullptr), 1);
    void* states = nullptr;
    ASSERT_EQ(ListGetExtensionItem(&states, static_cast<JobRecordO*>(object)->extensions,
                                   COMPLETION_STATES_EXTENSION_MAGIC),
              1);
    ListO* results = static_cast<CompletionStatesExtensionO*>(states)->results;
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->count, 1);
    EXPECT_EQ(static_cast<JobPhaseCompletionStatusO*>(results->first->item)->status, 0);
    ObjRelease(&states);
    ObjRelease(&object);
    for (IndxTableO* t : {changes, phases, jobs})
        IndxReleaseTable(&t);
    IndxCloseDatabase(&db);
}

TEST_F(SchedulerMachine, TasksOfTheStartUpAreServedFirstAndOnlyThePmgrMayStopIt) {
    /* The auditor is up first (the scheduler's connect tries it for six seconds only, which a
     * loaded machine can take to start it), and the start of day does not wait for the scheduler,
     * so the requests below come while it opens its database. */
    make({.schedulerNoWait = true});
    seed("set ScheduleSets Daily 21:30\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    /* Messages to process 5 reach it once the process manager has registered it (its alive
     * status): from then on it is starting up. */
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return machine_->TracedMatching("Process 5 in slot [0-9]+ set to state 1$"); },
                        std::chrono::seconds(60)))
        << machine_->TraceText();
    ASSERT_EQ(runClient([] {
                  MsgAddressO* scheduler = hvtest::LocalProcess(5);
                  // Sent, as a rule, while the scheduler is still starting; either way the task is served by
                  // the scheduler's own task handler (the wait's default handling does not answer interface
                  // 7) and its answer comes before that of the request sent after it.
                  PmgrTaskExtO* task = nullptr;
                  ObjCreate(&task, PmgrTaskExtO, PMGR_TASK_EXT_MAGIC, PMGR_TASK_EXT_FORMAT,
                            MemGetDefaultPoolId());
                  task->requester = MsgLocalAddress();
                  ObjIncRefCount(task->requester);
                  task->interfaceType = 7;
                  MsgSendObject(scheduler, PMGR_TASK_MSG, task);
                  ObjRelease(&task);
                  askForSet(scheduler, 1, "Daily");
                  for (MsgMessageO* m : replies({MSG_CONNECT_MSG, SCHED_GET_SET_REPLY_MSG}, 2, 60)) {
                      note(m->type == MSG_CONNECT_MSG ? "connect error" : describeSetReply(m));
                      ObjRelease(&m);
                  }
                  askForSet(scheduler, 2, "Missing");
                  for (MsgMessageO* m : replies({SCHED_GET_SET_REPLY_MSG}, 1)) {
                      note(describeSetReply(m));
                      ObjRelease(&m);
                  }
                  // A kill from anyone but the process manager changes nothing: the next
                  // request is still answered.
                  MsgSendObject(scheduler, PMGR_KILL_YOURSELF_MSG, nullptr);
                  // Adding a set needs a logged-on channel.
                  SchedSaveSetRequestO* save = nullptr;
                  ObjCreate(&save, SchedSaveSetRequestO, SCHED_SAVE_SET_REQUEST_MAGIC,
                            SCHED_SAVE_SET_REQUEST_FORMAT, MemGetDefaultPoolId());
                  save->reference = 3;
                  save->table = StrDuplicateIntoPool("ScheduleSets", MemGetDefaultPoolId());
                  JobGuiSetRecordO* record = nullptr;
                  ObjCreate(&record, JobGuiSetRecordO, JOB_GUI_SET_RECORD_MAGIC, JOB_GUI_SET_RECORD_FORMAT,
                            MemGetDefaultPoolId());
                  record->name = StrDuplicateIntoPool("Weekly", MemGetDefaultPoolId());
                  save->record = record;
                  MsgSendObject(scheduler, SCHED_ADD_SET_REQUEST_MSG, save);
                  ObjRelease(&save);
                  for (MsgMessageO* m : replies({SCHED_ADD_SET_REPLY_MSG}, 1)) {
                      auto* reply = static_cast<SchedSaveSetReplyO*>(m->body);
                      note(std::string("add ") + std::to_string(reply->reference) + " " +
                           (reply->success ? "done" : "refused") + " " + (reply->error ? reply->error : ""));
                      ObjRelease(&m);
                  }
                  ObjRelease(&scheduler);
                  return 0;
              }),
              0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, ""),
              (std::vector<std::string>{"connect error", "set 1 found Daily", "set 2 not found",
                                        "add 3 refused Permission denied - Failed to determine privileges"}));
    ASSERT_TRUE(machine_->Shutdown());
    EXPECT_TRUE(machine_->Traced("Process 5 exited with status 0"));
    EXPECT_TRUE(loggedId(100534));
}

/* logonCookie - a logon of the account to the auditor of this machine; its cookie or null */
void* logonCookie(const char* account) {
    AudLogonRequestO* request = nullptr;
    ObjCreate(&request, AudLogonRequestO, AUD_LOGON_REQUEST_MAGIC, AUD_LOGON_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    request->account = StrDuplicateIntoPool(account, MemGetDefaultPoolId());
    MsgSendObject(MsgAuditorAddress(), AUD_LOGON_REQUEST_MSG, request);
    ObjRelease(&request);
    void* cookie = nullptr;
    for (MsgMessageO* m : replies({AUD_LOGON_RESPONSE_MSG}, 1)) {
        auto* r = static_cast<AudLogonResponseO*>(m->body);
        if (ObjCheckType(r, AUD_LOGON_RESPONSE_MAGIC) && r->success && r->result != nullptr) {
            ObjIncRefCount(r->result);
            cookie = r->result;
        }
        ObjRelease(&m);
    }
    return cookie;
}

TEST_F(SchedulerMachine, PrivilegeChecksAreTheRealAuditorsAnswerForTheLoggedOnUser) {
    make({});
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(running()) << traces();
    ASSERT_EQ(runClient([] {
                  note(std::string("connect ") + std::to_string(AudConnect(SysLocalMachineName())));
                  void* cookie = logonCookie("ADMIN");
                  note(std::string("logon ") + (cookie != nullptr ? "cookie" : "none"));
                  // The checks the set handlers make, asked of the auditor exactly as the
                  // scheduler asks them. The administrator holds every privilege there is;
                  // a check without a logon, or with a cookie the auditor never gave, holds none.
                  struct Case {
                      bool withCookie;
                      const char* privilege;
                  };
                  const Case cases[] = {{true, "ADMINISTER_SETS"},
                                        {true, "VIEW_SETS"},
                                        {true, "NO_SUCH_PRIVILEGE"},
                                        {false, "ADMINISTER_SETS"}};
                  for (const Case& c : cases)
                      note(std::string(c.withCookie ? "cookie " : "none ") + c.privilege + " " +
                           std::to_string(SchedCheckPrivilege(c.withCookie ? cookie : nullptr, c.privilege)));
                  // A cookie the auditor never gave grants nothing.
                  ObjStringO* forged = ObjStringNew("forged");
                  note("forged " + std::to_string(SchedCheckPrivilege(forged, "ADMINISTER_SETS")));
                  ObjRelease(&forged);
                  // The name a set event carries is the auditor's account name of the cookie.
                  AudUserIdResponseO* user = nullptr;
                  if (cookie != nullptr && AudGetUser(nullptr, &user, cookie) == 1 && user != nullptr)
                      note(std::string("user ") + (user->account ? user->account : ""));
                  ObjRelease(&user);
                  ObjRelease(&cookie);
                  return 0;
              }),
              0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, ""),
              (std::vector<std::string>{"connect 1", "logon cookie", "cookie ADMINISTER_SETS 1",
                                        "cookie VIEW_SETS 1", "cookie NO_SUCH_PRIVILEGE 1",
                                        "none ADMINISTER_SETS 0", "forged 0", "user admin"}));
    ASSERT_TRUE(machine_->Shutdown());
}

TEST_F(SchedulerMachine, SubmissionsAndTriggersOffAChannelAreRefusedAndAnswered) {
    make({});
    // A hook plug-in file that others may read is not trusted, whatever it says.
    machine_->home.write("config/hookplugs.cfg", "[testhost]\nPlugins=Files\nAccount=ADMIN\n");
    chmod(machine_->home.file("config/hookplugs.cfg").c_str(), 0644);
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(running()) << traces();
    ASSERT_EQ(runClient([] {
                  MsgAddressO* scheduler = hvtest::LocalProcess(5);
                  JobRecordO* job =
                      schedtest::Job(JOB_TYPE_BACKUP, "Nightly", {schedtest::Phase("Immediate")});
                  job->description->title = schedtest::dup("Nightly");
                  job->description->client = schedtest::dup("testhost");
                  job->description->plugin = schedtest::dup("Files");
                  auto* submission = SCHED_MAKE(SchedJobSubmissionExtO, SCHED_JOB_SUBMISSION_EXT);
                  submission->jobRecord = job;
                  MsgSendObject(scheduler, SCHED_SUBMIT_JOB_MSG, submission);
                  ObjRelease(&submission);
                  for (MsgMessageO* m : replies({SCHED_SUBMIT_JOB_REPLY_MSG}, 1)) {
                      auto* r = static_cast<SchedSubmitJobReplyO*>(m->body);
                      if (ObjCheckType(r, SCHED_SUBMIT_JOB_REPLY_MAGIC))
                          note("submit " + std::to_string(r->success) + " " + schedtest::Text(r->error) +
                               " | " + schedtest::Text(r->title));
                      ObjRelease(&m);
                  }
                  for (int32_t type : {SCHED_ACTIVATE_TRIGGER_MSG, SCHED_ACTIVATE_TRIGGER_AND_WAIT_MSG}) {
                      ObjStringO* name = ObjStringNew("go");
                      MsgSendObject(scheduler, type, name);
                      ObjRelease(&name);
                      for (MsgMessageO* m : replies({SCHED_ACTIVATE_TRIGGER_REPLY_MSG}, 1)) {
                          auto* r = static_cast<SchedTriggerReplyO*>(m->body);
                          if (ObjCheckType(r, SCHED_TRIGGER_REPLY_MAGIC))
                              note("trigger " + std::to_string(r->success) + " " + schedtest::Text(r->error));
                          ObjRelease(&m);
                      }
                  }
                  ObjRelease(&scheduler);
                  return 0;
              }),
              0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, ""),
              (std::vector<std::string>{"submit 0 Got SUBMIT_JOB message from a non-channel source | (null)",
                                        "trigger 0 Got TRIGGER message from a non-channel source",
                                        "trigger 0 Got TRIGGER message from a non-channel source"}));
    ASSERT_TRUE(machine_->Shutdown());
    EXPECT_TRUE(loggedId(100540)) << "no trusted entry for the client";
    EXPECT_TRUE(loggedId(100542)) << "no submission looked at";
}

TEST_F(SchedulerMachine, AWaitingPhaseThatFellDueWhileItWasDownStartsAJobManager) {
    make({.jobManager = true});
    // Due an hour ago; the owner is the administrator. Its selection set is missing, so the
    // job manager fails the phase after loading the job, and the scheduler releases it.
    seed("runjob 1 admin testhost Nightly\n"
         "phase 1 1 1 " +
         std::to_string(time(nullptr) - 3600) + "\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(running()) << traces();
    auto jobmgr = [&] { return hvtest::TraceTextIn(machine_->home.path(), "hvjobmgr"); };
    ASSERT_TRUE(hvtest::WaitFor([&] { return loggedId(100033); }, std::chrono::seconds(60))) << jobmgr();
    // The task: interface 7, the first task id, the phase's JOB_INSTANCE and its owner.
    EXPECT_NE(jobmgr().find("Task 1000 on interface 7: job 1 phase 1 instance 1 owner 1 'admin'"),
              std::string::npos)
        << jobmgr();
    EXPECT_NE(jobmgr().find("Title : 'Nightly'"), std::string::npos);
    EXPECT_NE(jobmgr().find("Request set 'Nightly' from table 'BackupSelectionSets'"), std::string::npos);
    ASSERT_TRUE(machine_->Shutdown());
    EXPECT_TRUE(loggedId(100524)) << "Starting phase 1 on testhost";
    EXPECT_TRUE(loggedId(100063)) << "the job manager's fatal error";
}

/* A thousand phases fall due together at the start: the alarm checks them pass by pass while
 * the job managers are asked for (none is configured here, so each start fails and frees its
 * slot for the next), and job-list requests sent meanwhile are answered as they come. The
 * worst answer time is printed; its bound is only a bound on a hang. The machine's trace is
 * at its most detailed level (a hundred megabytes here), so the figure is a pessimistic one. */
TEST_F(SchedulerMachine, AThousandPhasesDueAtOnceLeaveJobListRequestsAnswered) {
    constexpr int kPhases = 1000;
    make({});
    std::string commands = "job 3 Weekly report\njob 3 Monthly report\n";
    const std::string due = std::to_string(time(nullptr) - 3600);
    for (int i = 1; i <= kPhases; ++i)
        commands += "runjob 1 admin testhost Nightly " + std::to_string(i) + "\n";
    for (int i = 1; i <= kPhases; ++i)
        commands += "phase " + std::to_string(i + 2) + " 1 1 " + due + "\n";
    seed(commands);
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(running()) << traces();
    const std::string home = machine_->home.path();
    ASSERT_EQ(runClient(
                  [home] {
                      /* checked - the phases the scheduler has looked at so far, read from what
                       * its trace gained since the last look (it grows by megabytes a second) */
                      std::map<std::string, std::streamoff> read;
                      int seen = 0;
                      auto checked = [&] {
                          const std::string mark = "Time to run phase";
                          for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
                              const std::string path = entry.path().string();
                              if (entry.path().filename().string().rfind("hvsched", 0) != 0)
                                  continue;
                              std::ifstream in(path, std::ios::binary);
                              in.seekg(read[path]);
                              std::string text((std::istreambuf_iterator<char>(in)),
                                               std::istreambuf_iterator<char>());
                              /* Only whole lines: a mark cut at the end is counted on the next look. */
                              size_t whole = text.rfind('\n');
                              if (whole == std::string::npos)
                                  continue;
                              text.resize(whole + 1);
                              read[path] += std::streamoff(text.size());
                              for (size_t at = text.find(mark); at != std::string::npos;
                                   at = text.find(mark, at + 1))
                                  ++seen;
                          }
                          return seen;
                      };
                      MsgAddressO* scheduler = hvtest::LocalProcess(5);
                      /* One request after another, until one is sent after every phase was checked. */
                      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
                      for (int32_t tag = 1; std::chrono::steady_clock::now() < end; ++tag) {
                          int before = checked();
                          auto* request = SCHED_MAKE(SchedGetJobListRequestO, SCHED_GET_JOB_LIST_REQUEST);
                          request->tag = tag;
                          request->type = 3; /* reports: no privilege is needed, the table is walked */
                          auto sent = std::chrono::steady_clock::now();
                          MsgSendObject(scheduler, SCHED_GET_JOB_LIST_REQUEST_MSG, request);
                          ObjRelease(&request);
                          for (MsgMessageO* m : replies({SCHED_GET_JOB_LIST_REPLY_MSG}, 1, 120)) {
                              auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - sent)
                                            .count();
                              auto* reply = static_cast<SchedGetJobListReplyO*>(m->body);
                              if (ObjCheckType(reply, SCHED_GET_JOB_LIST_REPLY_MAGIC))
                                  note("answer " + std::to_string(reply->tag) + " " +
                                       std::to_string(reply->success) + " " +
                                       std::to_string(reply->jobs != nullptr ? reply->jobs->count : -1) +
                                       " " + std::to_string(ms) + " " +
                                       (before < kPhases ? "during" : "after"));
                              ObjRelease(&m);
                          }
                          if (before >= kPhases)
                              break;
                      }
                      ObjRelease(&scheduler);
                      return 0;
                  },
                  std::chrono::seconds(330)),
              0)
        << hvtest::ReadFile(gNotes);
    std::vector<std::string> answers = hvtest::LinesStartingWith(gNotes, "answer ");
    int during = 0, tag = 0;
    long worst = 0;
    for (const std::string& line : answers) {
        std::istringstream in(line.substr(strlen("answer ")));
        int got = 0, success = 0, jobs = 0;
        long ms = 0;
        std::string when;
        in >> got >> success >> jobs >> ms >> when;
        EXPECT_EQ(got, ++tag) << line;
        EXPECT_EQ(success, 1) << line;
        EXPECT_EQ(jobs, 2) << line;
        if (when == "during") {
            ++during;
            worst = std::max(worst, ms);
        }
    }
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.back().substr(answers.back().rfind(' ') + 1), "after") << "every phase was checked";
    /* Several answers came while the phases were being checked and started. */
    EXPECT_GE(during, 3) << hvtest::ReadFile(gNotes);
    EXPECT_LT(worst, 10000) << hvtest::ReadFile(gNotes);
    EXPECT_TRUE(traced("Alarm pass leaves"));
    std::cout << "[ note     ] " << during << " job lists answered while " << kPhases
              << " phases were checked, the slowest in " << worst << " ms\n";
    ASSERT_TRUE(machine_->Shutdown());
}

} // namespace
