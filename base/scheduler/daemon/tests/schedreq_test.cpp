// The scheduler's smaller requests, pause and resume, the purge and the command-line requests,
// in a probe of a server that plays the scheduler with its own modules and handler table, with
// the real auditor answering for seeded accounts and the real hvjobmgr running the phases
// (its plug-in the scripted test plug-in). Requests that come on a GUI's or a tool's channel
// arrive on a channel of the probe that carries the account's logon; the others come from
// the probe's own address, or one named for another machine. The purge's own timer runs in
// the real hvsched under a sped-up clock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "auditor.h"
#include "auditor/audconnect.h"
#include "auditor/audlogon.h"
#include "core/context.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobmgrprobe.h"
#include "logonchannel.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "scheduler/schedcalc.h"
#include "scheduler/schedcli.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedguimulti.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedpurge.h"
#include "scheduler/schedreq.h"
#include "scheduler/schedstart.h"
#include "scheduler/schedsubmit.h"
#include "schedjobmachine.h"
#include "schedtest.h"
#include "testplugin.h"

namespace {

using schedtest::dup;

/* ---- the home, seeded before the machine starts ---- */

/* Accounts beside the administrator: name and privileges. */
struct Account {
    const char* name;
    std::vector<const char*> privileges;
};
const Account kAccounts[] = {
    {"backupviewer", {"VIEW_BACKUP_JOBS"}},
    {"aborter", {"ABORT_JOB"}},
    {"operator", {"VIEW_BACKUP_JOBS", "DELETE_JOB"}},
};

bool seedUsers() {
    if (!AudLoadUsers())
        return false;
    for (const Account& a : kAccounts) {
        void* object = nullptr;
        AudNewUser(&object);
        auto* user = static_cast<AudUserO*>(object);
        MemFree(&user->account);
        user->account = dup(a.name);
        for (const char* p : a.privileges) {
            auto* spec = SCHED_MAKE(AudPrivilegeSpecO, AUD_PRIVILEGE_SPEC);
            spec->name = dup(p);
            ListAddLastItem(static_cast<ListO*>(user->privileges), spec);
            ObjRelease(&spec);
        }
        bool added = AudAddUser(nullptr, user) == 1;
        ObjRelease(&object);
        if (!added)
            return false;
    }
    return true;
}

/* A job of BuildProbeJob's line with a selection set of its own; in a policy when named. */
bool seedJob(std::istringstream& in, const std::string& policy) {
    std::string primary;
    JobRecordO* record = hvtest::BuildProbeJob(in, primary);
    if (record == nullptr)
        return false;
    auto* phase = static_cast<PhaseDescriptionO*>(record->description->phases->first->item);
    BackupSelectionsO* selections = schedtest::Selections(SysLocalMachineName(), primary.c_str(), 2001);
    JobGuiSetRecordO* set = schedtest::Set(record->title, selections);
    SchedDbAddSet(nullptr, nullptr, set, "BackupSelectionSets");
    ObjRelease(&set);
    phase->selectionSet = dup(record->title);
    if (!policy.empty()) {
        auto* name = SCHED_MAKE(PolicyNameExtensionO, POLICY_NAME_EXTENSION);
        name->text1 = dup(policy.c_str());
        SchedDbAddPolicy(name);
        ListAddLastItem(record->extensions, name);
        ObjRelease(&name);
    }
    int32_t id = 0;
    bool ok = SchedDbAddJob(&id, record) == 1;
    ObjRelease(&record);
    return ok;
}

int32_t noEvent(const char*, const char*, const char*) {
    return 1;
}
char* noUser(void*) {
    return nullptr;
}

/* seedHome - the accounts, then one command a line:
 *     job LINE                   BuildProbeJob's line (ids count from 1 in order)
 *     policyjob POLICY LINE      the same, member of the stored policy
 *     started JOB DAYSAGO        a "Job Started" record of instance 1 phase 1
 *     waiting JOB                a phase of the job waiting for a run a week from now */
int seedHome(const std::string& commands) {
    if (!ContextInitialize() || !seedUsers())
        return 20;
    SchedDbSetEventSink(noEvent);
    SchedDbSetUserNameSource(noUser);
    if (SchedJobListInitialize() != 1 || SchedDbInitialize() != 1)
        return 21;
    std::istringstream lines(commands);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string word, policy;
        int32_t job = 0, days = 0;
        in >> word;
        bool ok = true;
        if (word == "job" || word == "policyjob") {
            if (word == "policyjob")
                in >> policy;
            ok = seedJob(in, policy);
        } else if (word == "started" && in >> job >> days) {
            ok = SchedDbAddChangeAt(job, 1, 1, "Job Started", nullptr,
                                    int32_t(time(nullptr) - days * 86400)) == 1;
        } else if (word == "waiting" && in >> job) {
            SchedPhaseInfoO* phase = nullptr;
            ok = SchedPhaseInfoCreate(&phase, job, 1, 1, int32_t(time(nullptr) + 7 * 86400)) &&
                 SchedDbAddScheduledPhase(phase);
            ObjRelease(&phase);
        }
        if (!ok)
            return 22;
    }
    SchedDbClose();
    return 0;
}

struct RoleHook {
    RoleHook() { hvtest::PlayJobPeerRole(); }
};
RoleHook gRoleHook;

/* ---- what the probe notes ---- */

std::string gNotes;
/* note - one line of the notes; a line break inside the text is written as '|' */
void note(std::string line) {
    std::replace(line.begin(), line.end(), '\n', '|');
    hvtest::AppendLine(gNotes, line);
}
int32_t noteEvent(const char* name, const char*, const char* text) {
    note(std::string("event ") + name + ": " + (text != nullptr ? text : ""));
    return 1;
}
int32_t noteLog(void*, int32_t, void* record) {
    note("log " + std::to_string(LogGetLogId(record)));
    return 1;
}

void* logon(const char* account) {
    void* cookie = nullptr;
    return AudValidateLogon(account, nullptr, &cookie) == 1 ? cookie : nullptr;
}

/* tick - an alarm every fifth of a second while a pump runs, so that a condition that no
 * message of this process changes (a file another process writes) is looked at again */
bool gTicking = false;
void tick(void*) {
    if (!gTicking)
        return;
    TimeOffsetO* offset = nullptr;
    if (TimeCreateOffset(&offset, 0, 200) == 1)
        TimrSetAlarmRelative(tick, nullptr, offset);
    ObjRelease(&offset);
}

/* pump - serves messages and alarms until the condition holds or the seconds pass */
bool pump(const std::function<bool()>& done, int seconds = 60) {
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, seconds, 0);
    static std::function<bool()> test;
    test = done;
    gTicking = true;
    tick(nullptr);
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return test() ? 1 : 0; }, nullptr, limit);
    gTicking = false;
    TimrResetAlarm(tick, nullptr);
    ObjRelease(&limit);
    return done();
}

using schedtest::Asked;

/* From this probe itself: a process of this machine outside a proxy. Replies come back to it. */
void askLocally(MsgWaitHandlerT handler, int32_t type, void* body) {
    Asked asked(MsgLocalAddress(), type, body);
    handler(asked.message, nullptr);
}

/* The next reply of the type to this probe (others are served meanwhile); one reference. */
MsgMessageO* localReply(int32_t type, int seconds = 10) {
    MsgMessageO* got = nullptr;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, seconds, 0);
    MsgWaitExclusiveWithTimeout(&got, MsgLocalAddress(), type, limit);
    ObjRelease(&limit);
    return got;
}

/* On the channel: the handler serves the request; the replies it sent back. */
std::vector<hvtest::ChannelReply> askOn(hvtest::LogonChannel& channel, MsgWaitHandlerT handler, int32_t type,
                                        void* body, size_t replies = 1) {
    MsgMessageO* request = channel.Request(type, body);
    ObjRelease(&body);
    handler(request, nullptr);
    ObjRelease(&request);
    return channel.Replies(replies, replies > 0 ? 5000 : 200);
}

std::string titles(ListO* jobs) {
    std::string out;
    for (ListNodeO* n = jobs != nullptr ? jobs->first : nullptr; n != nullptr; n = n->next)
        out += (out.empty() ? "" : ",") + schedtest::Text(static_cast<JobRecordO*>(n->item)->title);
    return out;
}

ListO* integers(std::vector<int32_t> values) {
    ListO* list = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
    for (int32_t v : values) {
        ObjIntegerO* i = ObjIntegerNew(v);
        ListAddLastItem(list, i);
        ObjRelease(&i);
    }
    return list;
}

/* cliReply - "ok TEXT kind more" of a CLI_REPLY */
std::string cliReply(const hvtest::ChannelReply& r) {
    auto* reply = static_cast<CliReplyO*>(r.body);
    if (r.type != SCHED_CLI_REPLY_MSG || !ObjCheckType(reply, CLI_REPLY_MAGIC))
        return "not a CLI reply";
    auto* text = static_cast<ObjStringO*>(reply->text);
    return std::to_string(reply->success) + " [" +
           (ObjCheckType(text, OBJ_STRING_MAGIC) ? schedtest::Text(text->text) : "-") + "] " +
           std::to_string(reply->code) + " " + std::to_string(reply->flag);
}

/* A CLI_REQUEST of the kind on a row of the job. */
CliRequestO* cliRequest(int32_t kind, int32_t jobId, bool wait = false) {
    auto* request = SCHED_MAKE(CliRequestO, CLI_REQUEST);
    request->code = kind;
    request->wait = wait ? 1 : 0;
    auto* row = SCHED_MAKE(GuiSchedRowO, GUI_SCHED_ROW);
    row->jobId = jobId;
    request->request = row;
    return request;
}

/* The testplugin's tasks: the job ids, in order. */
std::vector<int> pluginTasks(const std::string& home) {
    std::vector<int> jobs;
    for (const std::string& line : hvtest::TestPluginNotes(home, "task plugA ")) {
        std::istringstream in(line);
        std::string word, name, iface, task;
        int job = 0;
        in >> word >> name >> iface >> task >> job;
        jobs.push_back(job);
    }
    return jobs;
}

class SchedRequests : public ::testing::Test {
protected:
    void make(const std::string& seed, const std::string& schedulerCfg = "[Jobs]\nMaximum Active=20\n") {
        machine_ = std::make_unique<hvtest::Machine>(schedtest::JobMachineOptions());
        ASSERT_TRUE(schedtest::SeedMediaHome(machine_->home.path()));
        machine_->home.write("config/scheduler.cfg", schedulerCfg);
        std::string home = machine_->home.path();
        int pid = hvtest::StartChild([&] {
            setenv("HVHOME", home.c_str(), 1);
            return seedHome(seed);
        });
        ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(60)), 0);
        gNotes = machine_->home.file("probe.notes");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }
    void TearDown() override {
        if (machine_ != nullptr) {
            hvtest::WriteFile(machine_->home.file("testplugin.release"), "");
            machine_->Shutdown();
        }
    }

    /* probe - the work in a child of the machine that plays the scheduler; its status */
    static int probe(const std::function<int()>& work) {
        int pid = hvtest::StartChild([work] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Scheduler probe", PROC_TAG_TRACE_FILE,
                                    "schedprobe.log", PROC_TAG_END))
                return 90;
            if (AudConnect(SysLocalMachineName()) != 1)
                return 89;
            LogSetSendCallback(noteLog);
            SchedSetJobEventSink(noteEvent);
            SchedGuiInitialize();
            SchedJobListInitialize();
            if (SchedDbInitialize() != 1 || SchedInstallHandlers() != 1)
                return 91;
            int result = work();
            SchedRemoveHandlers();
            SchedActiveListRelease();
            SchedDbClose();
            SchedJobListRelease();
            ProcCleanup(0);
            return result;
        });
        return hvtest::WaitExit(pid, std::chrono::seconds(180));
    }
    std::vector<std::string> notes(const std::string& prefix) const {
        return hvtest::LinesStartingWith(gNotes, prefix);
    }
    /* The probe's own notes, without the log records and events it saw. */
    std::vector<std::string> said() const {
        std::vector<std::string> lines = notes("");
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::string& l) {
                                       return l.rfind("log ", 0) == 0 || l.rfind("event ", 0) == 0;
                                   }),
                    lines.end());
        return lines;
    }
    void knobs(int job, const std::string& text) const {
        hvtest::SetTestPluginKnobs(machine_->home.path(), "plugA", job, text);
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

const char kSeedLists[] = "job 1 1 Nightly plugA*\n"
                          "job 2 2 Recover plugA*\n"
                          "job 1 1 Weekly plugA*\n"
                          "started 1 1\n"
                          "started 2 1\n";

// The view privileges: a user who may view backup jobs only gets backup jobs from the
// several-types list, is refused the restore type and the restore search, and sees only
// the backup run in the status list; off a channel there is no user, and the searches and
// the status list are served as asked. A search without a match succeeds with an empty
// list; a malformed list request still gets its (empty) reply.
TEST_F(SchedRequests, JobListsAndSearchesFollowTheChannelUsersViewRights) {
    make(kSeedLists);
    ASSERT_EQ(
        probe([] {
            void* viewer = logon("backupviewer");
            hvtest::LogonChannel channel;
            note(std::string("logon ") + (channel.RecordLogon(viewer) ? "recorded" : "missing"));
            auto* v2 = SCHED_MAKE(SchedGetJobListV2RequestO, SCHED_GET_JOB_LIST_V2_REQUEST);
            v2->types = integers({1, 2});
            for (hvtest::ChannelReply& r :
                 askOn(channel, SchedGetJobListV2Handler, SCHED_GET_JOB_LIST_V2_REQUEST_MSG, v2)) {
                auto* reply = static_cast<SchedGetJobListV2ReplyO*>(r.body);
                note("v2 " + std::to_string(reply->success) + " " + titles(reply->jobs));
            }
            for (int32_t type : {1, 2}) {
                auto* one = SCHED_MAKE(SchedGetJobListRequestO, SCHED_GET_JOB_LIST_REQUEST);
                one->tag = 40 + type;
                one->type = type;
                for (hvtest::ChannelReply& r :
                     askOn(channel, SchedGetJobListHandler, SCHED_GET_JOB_LIST_REQUEST_MSG, one)) {
                    auto* reply = static_cast<SchedGetJobListReplyO*>(r.body);
                    note("list " + std::to_string(reply->tag) + " " + std::to_string(reply->type) + " " +
                         std::to_string(reply->success) + " " + titles(reply->jobs));
                }
            }
            // Searches: on the channel, then off it.
            struct Search {
                int32_t type;
                const char* title;
            };
            for (Search s : {Search{1, "NIGHTLY"}, Search{1, "No such job"}, Search{2, "recover"}}) {
                auto* search = SCHED_MAKE(SchedDoesNamedJobExistRequestO, SCHED_DOES_NAMED_JOB_EXIST_REQUEST);
                search->tag = 7;
                search->type = s.type;
                search->title = dup(s.title);
                for (hvtest::ChannelReply& r : askOn(channel, SchedDoesNamedJobExistHandler,
                                                     SCHED_DOES_NAMED_JOB_EXIST_REQUEST_MSG, search)) {
                    auto* reply = static_cast<SchedTaggedListReplyO*>(r.body);
                    note(std::string("search ") + s.title + " " + std::to_string(reply->tag) + " " +
                         std::to_string(reply->success) + " [" + titles(reply->list) + "]");
                }
            }
            auto* search = SCHED_MAKE(SchedDoesNamedJobExistRequestO, SCHED_DOES_NAMED_JOB_EXIST_REQUEST);
            search->type = 2;
            search->title = dup("recover");
            askLocally(SchedDoesNamedJobExistHandler, SCHED_DOES_NAMED_JOB_EXIST_REQUEST_MSG, search);
            if (MsgMessageO* m = localReply(SCHED_DOES_NAMED_JOB_EXIST_REPLY_MSG)) {
                auto* reply = static_cast<SchedTaggedListReplyO*>(m->body);
                note("local search " + std::to_string(reply->success) + " [" + titles(reply->list) + "]");
                ObjRelease(&m);
            }
            // The status list: the backup run only on the channel, both runs off it.
            auto statusJobs = [](void* body) {
                auto* reply = static_cast<SchedTaggedListReplyO*>(body);
                std::string jobs;
                for (ListNodeO* n = reply->list != nullptr ? reply->list->first : nullptr; n != nullptr;
                     n = n->next)
                    jobs += " " + std::to_string(static_cast<SchedInstStatusO*>(n->item)->jobId);
                return std::to_string(reply->tag) + " " + std::to_string(reply->success) + jobs;
            };
            auto* status = SCHED_MAKE(SchedGetStatusListRequestO, SCHED_GET_STATUS_LIST_REQUEST);
            status->tag = 9;
            for (hvtest::ChannelReply& r :
                 askOn(channel, SchedGetStatusListHandler, SCHED_GET_STATUS_LIST_REQUEST_MSG, status))
                note("status channel " + statusJobs(r.body));
            status = SCHED_MAKE(SchedGetStatusListRequestO, SCHED_GET_STATUS_LIST_REQUEST);
            status->tag = 10;
            askLocally(SchedGetStatusListHandler, SCHED_GET_STATUS_LIST_REQUEST_MSG, status);
            if (MsgMessageO* m = localReply(SCHED_GET_STATUS_LIST_REPLY_MSG)) {
                note("status local " + statusJobs(m->body));
                ObjRelease(&m);
            }
            // A body of another kind: the empty reply.
            askLocally(SchedGetJobListHandler, SCHED_GET_JOB_LIST_REQUEST_MSG, ObjStringNew("junk"));
            if (MsgMessageO* m = localReply(SCHED_GET_JOB_LIST_REPLY_MSG)) {
                auto* reply = static_cast<SchedGetJobListReplyO*>(m->body);
                note("malformed " + std::to_string(reply->tag) + " " + std::to_string(reply->success) + " [" +
                     titles(reply->jobs) + "]");
                ObjRelease(&m);
            }
            ObjRelease(&viewer);
            return 0;
        }),
        0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(said(), (std::vector<std::string>{
                          "logon recorded",
                          "v2 1 Nightly,Weekly",
                          "list 41 1 1 Nightly,Weekly",
                          "list 42 2 0 ",
                          "search NIGHTLY 7 1 [Nightly]",
                          "search No such job 7 1 []",
                          "search recover 7 0 []",
                          "local search 1 [Recover]",
                          "status channel 9 1 1",
                          "status local 10 1 1 2",
                          "malformed 0 0 []",
                      }));
}

/* startNow - a run of phase 1 of the job now, as the job views make one */
void startNow(int32_t jobId) {
    SchedCreateScheduledPhase(nullptr, jobId, -1, 1, SchedServerTime(), -1, 0, 0, nullptr, nullptr, nullptr,
                              nullptr);
}

bool has(const std::vector<int>& v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Deleting five jobs of which one runs, one does not exist and one belongs to a policy
// lists each refusal in a block of its own and deletes the other two in one operation, with
// one log record and one audit event naming both. The single-job request deletes only for a
// channel user holding DELETE_JOB and does nothing off a channel.
TEST_F(SchedRequests, DeletingSeveralJobsListsEveryRefusalAndDeletesTheRestAtOnce) {
    make("job 1 1 Running plugA*\n"
         "job 1 1 Spare plugA*\n"
         "policyjob Gold 1 1 Gold plugA*\n"
         "job 1 1 Old plugA*\n"
         "job 1 1 Extra plugA*\n");
    knobs(1, "linger\n");
    std::string home = machine_->home.path();
    ASSERT_EQ(
        probe([home] {
            startNow(1);
            note(std::string("running ") +
                 (pump([&] { return has(pluginTasks(home), 1); }) && SchedJobIsActive(1) ? "yes" : "no"));
            SchedProgressContextO* progress = nullptr;
            SchedProgressCreate(&progress);
            char* text = nullptr;
            ListO* ids = integers({99, 4, 3, 1, 2});
            note("result " +
                 std::to_string(SchedDeleteJobs(&text, progress, MsgLocalAddress(), ids, "admin")));
            note("text " + schedtest::Text(text));
            MemFree(&text);
            ObjRelease(&ids);
            ObjRelease(&progress);
            for (int32_t id : {1, 2, 3, 4, 5}) {
                JobRecordO* record = nullptr;
                bool stored = SchedDbGetJob(&record, id) == 1 && record != nullptr;
                ObjRelease(&record);
                note("job " + std::to_string(id) + (stored ? " stored" : " gone") +
                     (SchedFindJobInList(id) != nullptr ? " listed" : ""));
            }
            // The single-job request, off a channel, by a user without the right, by one with it.
            auto request = [] {
                auto* body = SCHED_MAKE(SchedDeleteJobO, SCHED_DELETE_JOB);
                body->ids = integers({5});
                return body;
            };
            askLocally(SchedDeleteJobHandler, SCHED_DELETE_JOB_MSG, request());
            note(std::string("off channel ") + (SchedFindJobInList(5) != nullptr ? "kept" : "deleted"));
            for (const char* account : {"backupviewer", "operator"}) {
                void* cookie = logon(account);
                hvtest::LogonChannel channel;
                channel.RecordLogon(cookie);
                std::vector<hvtest::ChannelReply> replies =
                    askOn(channel, SchedDeleteJobHandler, SCHED_DELETE_JOB_MSG, request(),
                          std::string(account) == "operator" ? 0 : 1);
                for (hvtest::ChannelReply& r : replies)
                    note(std::string(account) + " reply " + std::to_string(r.type) + " " +
                         (ObjCheckType(r.body, OBJ_STRING_MAGIC)
                              ? schedtest::Text(static_cast<ObjStringO*>(r.body)->text)
                              : "?"));
                note(std::string(account) + (SchedFindJobInList(5) != nullptr ? " kept" : " deleted"));
                ObjRelease(&cookie);
            }
            hvtest::WriteFile(home + "/testplugin.release", "");
            pump([] { return SchedActivePhaseCount() == 0; });
            return 0;
        }),
        0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(notes("running "), std::vector<std::string>{"running yes"});
    EXPECT_EQ(notes("result "), std::vector<std::string>{"result 1"});
    EXPECT_EQ(notes("text "),
              std::vector<std::string>{"text Following jobs are active:| 1||"
                                       "Failed to locate following jobs in database:| 99||"
                                       "Following jobs are part of some policy:| 3 (Policy 'Gold')||"});
    EXPECT_EQ(notes("job "),
              (std::vector<std::string>{"job 1 stored listed", "job 2 gone", "job 3 stored listed",
                                        "job 4 gone", "job 5 stored listed"}));
    EXPECT_EQ(notes("off channel "), std::vector<std::string>{"off channel kept"});
    EXPECT_EQ(notes("backupviewer"),
              (std::vector<std::string>{"backupviewer reply " + std::to_string(PLUGIN_ERROR_MSG) +
                                            " Permission denied - 'Delete job' privilege required",
                                        "backupviewer kept"}));
    EXPECT_EQ(notes("operator"), std::vector<std::string>{"operator deleted"});
    std::vector<std::string> logs = notes("log ");
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "log 100721"), 1);
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "log 100507"), 1) << "the single deletion";
    EXPECT_EQ(
        notes("event Job Deleted"),
        (std::vector<std::string>{
            "event Job Deleted: Following jobs deleted from database by user 'admin':| Job 'Spare' (id 2)| "
            "Job 'Old' (id 4)|",
            "event Job Deleted: Job 'Extra' Deleted (job id 5) from database by user 'operator'"}));
}

/* ownerOf - "uid name" of the stored (or the listed) job's JOB_OWNER */
std::string ownerOf(int32_t jobId, bool listed = false) {
    JobRecordO* record = nullptr;
    void* owner = nullptr;
    std::string out = "none";
    if (listed && (record = SchedFindJobInList(jobId)) != nullptr)
        ObjIncRefCount(record);
    if ((record != nullptr || SchedDbGetJob(&record, jobId) == 1) && record != nullptr &&
        ListGetExtensionItem(&owner, record->extensions, JOB_OWNER_MAGIC) == 1 && owner != nullptr)
        out = std::to_string(static_cast<JobOwnerO*>(owner)->uid) + " " +
              schedtest::Text(static_cast<JobOwnerO*>(owner)->name);
    ObjRelease(&owner);
    ObjRelease(&record);
    return out;
}

// A removed user's jobs go to the new owner only when this machine's auditor asks.
TEST_F(SchedRequests, OwnersAreReassignedOnlyForThisMachinesAuditor) {
    make("job 1 1 First plugA*\njob 1 1 Second plugA*\n");
    ASSERT_EQ(
        probe([] {
            struct Sender {
                const char* machine;
                int32_t process;
            };
            for (Sender s : {Sender{"otherhost", MSG_AUDITOR_PROCESS_ID}, Sender{SysLocalMachineName(), 30},
                             Sender{SysLocalMachineName(), MSG_AUDITOR_PROCESS_ID}}) {
                MsgAddressO* from = nullptr;
                MsgCreateAddress(&from, s.machine, s.process);
                auto* body = SCHED_MAKE(SchedReassignOwnersO, SCHED_REASSIGN_JOB_OWNERS);
                body->oldUid = 1;
                body->newUid = 7;
                body->newName = dup("heir");
                Asked asked(from, SCHED_REASSIGN_JOB_OWNERS_MSG, body);
                SchedReassignJobOwnersHandler(asked.message, nullptr);
                ObjRelease(&from);
                note(std::string("from ") + (std::string(s.machine) == "otherhost" ? "other" : "local") +
                     " " + std::to_string(s.process) + ": " + ownerOf(1) + ", " + ownerOf(2) + "; listed " +
                     ownerOf(1, true));
            }
            return 0;
        }),
        0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(notes("from "), (std::vector<std::string>{"from other 8: 1 admin, 1 admin; listed 1 admin",
                                                        "from local 30: 1 admin, 1 admin; listed 1 admin",
                                                        "from local 8: 7 heir, 7 heir; listed 7 heir"}));
}

// Paused, a phase that falls due is deferred and starts right after the resume; a second
// pause is answered and changes nothing; a channel user without USER_ADMIN is answered and
// resumes nothing. Run now is refused on a channel and served for a process of this machine.
TEST_F(SchedRequests, PausedPhasesWaitForTheResumeWhichOnlyLocalProcessesOrAdministratorsGive) {
    make("job 1 1 Paused plugA*\n");
    std::string home = machine_->home.path();
    ASSERT_EQ(
        probe([home] {
            for (int n = 1; n <= 2; ++n) {
                askLocally(PauseScheduling, SCHED_PAUSE_SCHEDULING_MSG, nullptr);
                MsgMessageO* m = localReply(SCHED_PAUSE_SCHEDULING_REPLY_MSG);
                note("pause " + std::to_string(n) + (m != nullptr ? " answered" : " unanswered") +
                     " paused " + std::to_string(SchedSchedulingIsPaused()));
                ObjRelease(&m);
            }
            void* cookie = logon("operator");
            hvtest::LogonChannel channel;
            channel.RecordLogon(cookie);
            for (hvtest::ChannelReply& r :
                 askOn(channel, ResumeScheduling, SCHED_RESUME_SCHEDULING_MSG, nullptr))
                note("operator resume " + std::to_string(r.type) + " paused " +
                     std::to_string(SchedSchedulingIsPaused()));
            auto runNow = [](int32_t job) {
                auto* body = SCHED_MAKE(SchedRunJobNowRequestO, SCHED_RUN_JOB_NOW_REQUEST);
                body->jobId = job;
                return body;
            };
            for (hvtest::ChannelReply& r :
                 askOn(channel, SchedRunJobNowHandler, SCHED_RUN_JOB_NOW_REQUEST_MSG, runNow(1))) {
                auto* reply = static_cast<SchedRunJobNowReplyO*>(r.body);
                note("channel run now " + std::to_string(reply->success) + " " +
                     std::to_string(reply->jobId) + " waiting " + std::to_string(SchedScheduledPhaseCount()));
            }
            ObjRelease(&cookie);
            askLocally(SchedRunJobNowHandler, SCHED_RUN_JOB_NOW_REQUEST_MSG, runNow(1));
            if (MsgMessageO* m = localReply(SCHED_RUN_JOB_NOW_REPLY_MSG)) {
                auto* reply = static_cast<SchedRunJobNowReplyO*>(m->body);
                note("run now " + std::to_string(reply->success) + " " + std::to_string(reply->jobId));
                ObjRelease(&m);
            }
            bool deferred = pump(
                [] {
                    return SchedScheduledPhaseCount() == 0 && SchedActivePhaseCount() == 0 &&
                           SchedJobIsActiveOrQueued(1) == 1;
                },
                20);
            note(std::string("deferred ") + (deferred ? "yes" : "no") + " tasks " +
                 std::to_string(pluginTasks(home).size()));
            askLocally(ResumeScheduling, SCHED_RESUME_SCHEDULING_MSG, nullptr);
            MsgMessageO* m = localReply(SCHED_RESUME_SCHEDULING_REPLY_MSG);
            note(std::string("resume ") + (m != nullptr ? "answered" : "unanswered") + " paused " +
                 std::to_string(SchedSchedulingIsPaused()));
            ObjRelease(&m);
            note(std::string("started ") + (pump([&] { return has(pluginTasks(home), 1); }) ? "yes" : "no"));
            pump([] { return SchedActivePhaseCount() == 0; });
            return 0;
        }),
        0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(said(),
              (std::vector<std::string>{"pause 1 answered paused 1", "pause 2 answered paused 1",
                                        "operator resume " +
                                            std::to_string(SCHED_RESUME_SCHEDULING_REPLY_MSG) + " paused 1",
                                        "channel run now 0 1 waiting 0", "run now 1 1",
                                        "deferred yes tasks 0", "resume answered paused 0", "started yes"}))
        << hvtest::TraceTextIn(machine_->home.path(), "schedprobe");
}

// The command-line requests: a run with the wait flag answers at once (ok 1, more 1) and
// again when the job manager of the new phase ends; an unknown job, a user without the CLI
// tools right, a row without an instance, an object that is no row and a request off a channel
// are refused with their texts; a set submission that holds no set is not saved; a job
// submission is stored.
TEST_F(SchedRequests, CommandLineRequestsAreAnsweredOnTheirChannel) {
    make("job 1 1 Waited plugA*\n");
    std::string home = machine_->home.path();
    ASSERT_EQ(probe([home] {
                  void* admin = logon("ADMIN");
                  void* aborter = logon("aborter");
                  hvtest::LogonChannel channel, limited;
                  channel.RecordLogon(admin);
                  limited.RecordLogon(aborter);
                  for (hvtest::ChannelReply& r :
                       askOn(channel, SchedHandleCliRequest, SCHED_CLI_REQUEST_MSG, cliRequest(17, 1, true)))
                      note("run first " + cliReply(r));
                  static std::vector<hvtest::ChannelReply> later;
                  static hvtest::LogonChannel* waiting = &channel;
                  pump([] {
                      for (hvtest::ChannelReply& r : waiting->Replies(1, 10))
                          later.push_back(std::move(r));
                      return !later.empty();
                  });
                  for (hvtest::ChannelReply& r : later)
                      note("run second " + cliReply(r));
                  later.clear();
                  note(std::string("ran ") + (has(pluginTasks(home), 1) ? "yes" : "no"));
                  for (hvtest::ChannelReply& r : askOn(channel, SchedHandleCliRequest, SCHED_CLI_REQUEST_MSG,
                                                       cliRequest(17, 999, true)))
                      note("unknown " + cliReply(r));
                  for (hvtest::ChannelReply& r :
                       askOn(limited, SchedHandleCliRequest, SCHED_CLI_REQUEST_MSG, cliRequest(15, 1)))
                      note("no cli " + cliReply(r));
                  for (hvtest::ChannelReply& r :
                       askOn(channel, SchedHandleCliRequest, SCHED_CLI_REQUEST_MSG, cliRequest(15, 1)))
                      note("no instance " + cliReply(r));
                  // A tool's abort whose object is no schedule row at all.
                  auto* bare = cliRequest(15, 1);
                  ObjRelease(&bare->request);
                  bare->request = ObjIntegerNew(15);
                  for (hvtest::ChannelReply& r :
                       askOn(channel, SchedHandleCliRequest, SCHED_CLI_REQUEST_MSG, bare))
                      note("no row " + cliReply(r));
                  for (hvtest::ChannelReply& r :
                       askOn(channel, SchedHandleCliRequest, SCHED_CLI_REQUEST_MSG, cliRequest(19, 0)))
                      note("set " + cliReply(r));
                  // A submission as the command-line tool makes one.
                  auto* submit = cliRequest(18, 0);
                  ObjRelease(&submit->request);
                  auto* submission = SCHED_MAKE(SchedJobSubmissionExtO, SCHED_JOB_SUBMISSION_EXT);
                  std::istringstream line("1 1 Submitted plugA*");
                  std::string primary;
                  JobRecordO* job = hvtest::BuildProbeJob(line, primary);
                  static_cast<PhaseDescriptionO*>(job->description->phases->first->item)->selectionSet =
                      dup("Submitted");
                  submission->jobRecord = job;
                  submit->request = submission;
                  for (hvtest::ChannelReply& r :
                       askOn(channel, SchedHandleCliRequest, SCHED_CLI_REQUEST_MSG, submit)) {
                      auto* reply = static_cast<CliReplyO*>(r.body);
                      JobRecordO* stored = SchedFindJobInList(reply->jobId);
                      note("submit " + cliReply(r) + " " +
                           (stored != nullptr ? schedtest::Text(stored->title) : std::string("not listed")));
                  }
                  ObjRelease(&admin);
                  ObjRelease(&aborter);
                  // Off a channel: answered without text.
                  askLocally(SchedHandleCliRequest, SCHED_CLI_REQUEST_MSG, cliRequest(15, 1));
                  if (MsgMessageO* m = localReply(SCHED_CLI_REPLY_MSG)) {
                      hvtest::ChannelReply r(m->type, m->body);
                      m->body = nullptr;
                      note("off channel " + cliReply(r));
                      ObjRelease(&m);
                  }
                  pump([] { return SchedActivePhaseCount() == 0; });
                  return 0;
              }),
              0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(
        said(),
        (std::vector<std::string>{
            "run first 1 [-] 17 1", "run second 1 [Job finished] 17 0", "ran yes",
            "unknown 0 [Failed to find job. It has been either been deleted or was a|policy job that has "
            "been made inactive or removed from the policy] 17 0",
            "no cli 0 [Permission denied - 'CLI tools' privilege required] 15 0",
            "no instance 0 [Corrupted request] 15 0", "no row 0 [Corrupted request] 15 0", "set 0 [Failed to save set to scheduler database] 19 0",
            "submit 1 [] 18 0 Submitted", "off channel 0 [-] 15 0"}));
}

// "Max Job Age" 0 deletes nothing; 30 deletes the job last started 31 days ago that has
// nothing to come, and keeps the one waiting for a run and the one started ten days ago.
TEST_F(SchedRequests, ThePurgeDeletesJobsNotRunForLongerThanTheMaximumAgeOnly) {
    make("job 1 1 Ancient plugA*\njob 1 1 Queued plugA*\njob 1 1 Recent plugA*\n"
         "started 1 31\nstarted 2 31\nstarted 3 10\nwaiting 2\n",
         "[Purge]\nMax Job Age=0\n");
    std::string cfg = machine_->home.file("config/scheduler.cfg");
    ASSERT_EQ(probe([cfg] {
                  for (const char* age : {"0", "30"}) {
                      hvtest::WriteFile(cfg, std::string("[Purge]\nMax Job Age=") + age + "\n");
                      SchedPurgeAlarm(nullptr);
                      std::string listed;
                      for (int32_t id : {1, 2, 3})
                          listed += SchedFindJobInList(id) != nullptr ? " " + std::to_string(id) : "";
                      note(std::string("age ") + age + ":" + listed);
                  }
                  return 0;
              }),
              0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(notes("age "), (std::vector<std::string>{"age 0: 1 2 3", "age 30: 2 3"}));
}

/* purgeTimes - the trace times (seconds of the day) of the scheduler's purge runs */
std::vector<int> purgeTimes(const std::string& home) {
    std::vector<int> times;
    std::istringstream traces(hvtest::TraceTextIn(home, "hvsched"));
    for (std::string line; std::getline(traces, line);) {
        if (line.find("Time to purge history and status screen") == std::string::npos)
            continue;
        // "LEVEL SCHEDMGR:PID ID ERROR HHMMSS text"
        std::istringstream in(line);
        std::string level, module, id, err, hhmmss;
        in >> level >> module >> id >> err >> hhmmss;
        if (hhmmss.size() == 6)
            times.push_back(std::stoi(hhmmss.substr(0, 2)) * 3600 + std::stoi(hhmmss.substr(2, 2)) * 60 +
                            std::stoi(hhmmss.substr(4, 2)));
    }
    return times;
}

// The purge alarm re-arms itself: with "Check Interval" 1 the real hvsched purges at
// start-up and then once an hour of its clock. The clock is the preloaded fake-time
// library's; it runs true during the start-up (the auditor's answer must come within
// seconds of it) and then 360 times as fast, an hour in ten seconds.
TEST(SchedPurgeTimer, CheckIntervalOneRunsThePurgeEveryHour) {
    if (access("/usr/bin/faketime", X_OK) != 0)
        GTEST_SKIP() << "faketime is not installed";
    hvtest::MachineOptions options;
    options.configureExtra = "[Details]\nServer=TRUE\n";
    options.programs = hvtest::ProgramStanza("Logging Daemon", hvtest::BuiltProgram("hvlogdaemon")) +
                       hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                       hvtest::ProgramStanza("Schedule Manager", "bin/fastsched.sh");
    options.procmgr = hvtest::LogDaemonStartOfDay(1) + hvtest::StartOfDayStanza("Schedule Manager", 3, true);
    hvtest::Machine machine(options);
    mkdir(machine.home.file("db").c_str(), 0700);
    machine.home.write("config/scheduler.cfg", "[Purge]\nCheck Interval=1\n");
    const std::string clock = machine.home.file("fakeclock");
    hvtest::WriteFile(clock, "+0\n");
    // The library the faketime tool preloads, set directly so that the process keeps its pid;
    // the clock's setting is read from the file at every call.
    machine.home.write("bin/fastsched.sh",
                       "#!/bin/sh\n"
                       "export LD_PRELOAD='/usr/$LIB/faketime/libfaketime.so.1' FAKETIME_TIMESTAMP_FILE='" +
                           clock +
                           "' FAKETIME_NO_CACHE=1\n"
                           "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"\n"
                           "exec " +
                           hvtest::BuiltProgram("hvsched") + " \"$@\"\n");
    chmod(machine.home.file("bin/fastsched.sh").c_str(), 0755);
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(machine.home.path(), "hvsched").find("entering message loop") !=
                   std::string::npos;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(purgeTimes(machine.home.path()).size(), 1u) << "the start-up's run";
    // Sped up, the clock leaps ahead by the seconds it has run so far: the second run may
    // come early, the third an hour after it.
    hvtest::WriteFile(clock, "+0 x360\n");
    // The wait it is in was begun on the true clock: a message ends it, and the next wait is
    // measured on the fast one.
    int pinger = hvtest::StartChild([] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Clock probe", PROC_TAG_END))
            return 90;
        MsgAddressO* scheduler = hvtest::LocalProcess(5);
        bool answered = hvtest::PingOnce(scheduler, std::chrono::seconds(10));
        ObjRelease(&scheduler);
        ProcCleanup(0);
        return answered ? 0 : 91;
    });
    ASSERT_EQ(hvtest::WaitExit(pinger, std::chrono::seconds(30)), 0);
    ASSERT_TRUE(hvtest::WaitFor([&] { return purgeTimes(machine.home.path()).size() >= 3; },
                                std::chrono::seconds(90)))
        << hvtest::TraceTextIn(machine.home.path(), "hvsched");
    std::vector<int> times = purgeTimes(machine.home.path());
    int gap = (times[2] - times[1] + 86400) % 86400;
    EXPECT_NEAR(gap, 3600, 120);
    hvtest::WriteFile(clock, "+0\n");
    machine.Shutdown();
}

} // namespace
