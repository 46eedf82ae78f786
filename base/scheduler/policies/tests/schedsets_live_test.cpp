// The named sets through the running hvsched, played by the GUI script client logged on
// through the real auditor, which answers the privilege checks and the client filter: who may
// list, read, change and delete sets, what a listing keeps for a user of one client group and
// for a policy, the set submission of the command-line tools, the events and log record of a
// deletion, and the next runs of the jobs that use a changed schedule set, judged by GNU date.
// Sets and jobs are seeded into the schedule database while the machine is down.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "auditor.h"
#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "clientgroupseed.h"
#include "clientgroups.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tree.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"
#include "privseed.h"
#include "scheduler/schedcli.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/schedsets.h"
#include "schedtaskprobe.h"
#include "schedtest.h"
#include "guiscript.h"

namespace {

using schedtaskprobe::gNotes;
using schedtaskprobe::note;

const char kViewerPassword[] = "Sets-View-5";

/* Started with HVTEST_SETS_VIEWER_SEED set (after the client group seed), the program adds
 * "viewer": VIEW_SETS only, a member of the group "Servers" (GID 1) only; then it ends. */
struct ViewerSeedRole {
    ViewerSeedRole() {
        if (getenv("HVTEST_SETS_VIEWER_SEED") == nullptr)
            return;
        if (!ContextInitialize() || !AudLoadUsers() || !AudLoadClientGroups())
            _exit(20);
        if (!hvtest::AddGroupUser("viewer", 1, {"VIEW_SETS"}, kViewerPassword))
            _exit(22);
        _exit(0);
    }
};
ViewerSeedRole gViewerSeedRole;

/* ---- what is seeded ---- */

/* BACKUP_SELECTIONS with a root a client, each with its plug-in below it ("" for none). */
BackupSelectionsO* selections(const std::vector<std::pair<const char*, const char*>>& clients) {
    auto* s = SCHED_MAKE(BackupSelectionsO, BACKUP_SELECTIONS);
    s->tree = TreeNewFromPool(MemGetDefaultPoolId());
    for (auto [client, plugin] : clients) {
        GuiTreeDataO* root = schedtest::Node(1001, client);
        TreeNodeO* node = TreeAddRootItem(root, s->tree);
        ObjRelease(&root);
        if (*plugin != '\0') {
            GuiTreeDataO* child = schedtest::Node(2001, plugin);
            TreeAddItem(child, node, TREE_LAST_CHILD);
            ObjRelease(&child);
        }
    }
    return s;
}

/* searchDetails - a SET_SEARCH_DETAILS_EXTENSION naming the plug-in */
SetSearchDetailsExtensionO* searchDetails(const char* plugin) {
    auto* details = SCHED_MAKE(SetSearchDetailsExtensionO, SET_SEARCH_DETAILS_EXTENSION);
    details->details = ObjStringNew(plugin);
    return details;
}

/* addSet - the set stored, with search details naming the plug-in when one is given */
bool addSet(const char* table, const char* name, void* data, const char* searched = nullptr) {
    JobGuiSetRecordO* set = schedtest::Set(name, data);
    if (searched != nullptr) {
        set->extension = ListNewFromPool(0, MemGetDefaultPoolId());
        SetSearchDetailsExtensionO* details = searchDetails(searched);
        ListAddLastItem(set->extension, details);
        ObjRelease(&details);
    }
    bool ok = SchedDbAddSet(nullptr, nullptr, set, table) == 1;
    ObjRelease(&set);
    return ok;
}

/* A backup job whose one phase runs by the schedule set, waiting for a run in three days. */
bool addJobOfSet(const char* title, const char* scheduleSet) {
    JobRecordO* job = schedtest::Job(JOB_TYPE_BACKUP, title, {schedtest::Phase(nullptr, scheduleSet)});
    int32_t id = 0;
    bool ok = SchedDbAddJob(&id, job) == 1;
    ObjRelease(&job);
    SchedPhaseInfoO* phase = nullptr;
    ok = ok && SchedPhaseInfoCreate(&phase, id, 1, 1, int32_t(time(nullptr)) + 3 * 86400) == 1 &&
         SchedDbAddScheduledPhase(phase) == 1;
    ObjRelease(&phase);
    return ok;
}

int seedAll() {
    bool ok = addSet("ScheduleSets", "Weekly", schedtest::Schedule(6, 0)) &&
              addSet("ScheduleSets", "Nightly", schedtest::Schedule(21, 30)) &&
              addSet("ScheduleSets", "Daily", schedtest::Schedule(12, 0)) &&
              addSet("BackupSelectionSets", "Local", selections({{"testhost", "Files"}}), "Files") &&
              addSet("BackupSelectionSets", "Alpha", selections({{"alpha", "files"}})) &&
              addSet("BackupSelectionSets", "Mixed", selections({{"alpha", "Files"}, {"zeta", "Files"}})) &&
              addSet("BackupSelectionSets", "Bare", selections({{"testhost", ""}})) &&
              addSet("BackupSelectionSets", "Other", selections({{"testhost", "Oracle"}})) &&
              addJobOfSet("Uses Nightly", "Nightly") && addJobOfSet("Uses Daily", "Daily");
    return ok ? 0 : 1;
}

/* ---- the requests ---- */

char* dup(const char* text) {
    return schedtest::dup(text);
}

void* listRequest(const char* table) {
    auto* r = SCHED_MAKE(SchedGetSetListRequestO, SCHED_GET_SET_LIST_REQUEST);
    r->reference = 11;
    r->table = dup(table);
    return r;
}

/* listV2 - a V2 listing of the table, of the policy-ready sets or of those whose search
 * details name the plug-in */
void* listV2(const char* table, bool policyReady, const char* searched = nullptr) {
    auto* r = SCHED_MAKE(SchedGetSetListRequestV2O, SCHED_GET_SET_LIST_REQUEST_V2);
    r->reference = 12;
    r->table = dup(table);
    r->extension = ListNewFromPool(0, MemGetDefaultPoolId());
    auto* permitted = SCHED_MAKE(SchedPolicyPermittedSetsExtensionO, SCHED_POLICY_PERMITTED_SETS_EXTENSION);
    permitted->permitted = policyReady ? 1 : 0;
    ListAddLastItem(r->extension, permitted);
    ObjRelease(&permitted);
    if (searched != nullptr) {
        SetSearchDetailsExtensionO* details = searchDetails(searched);
        ListAddLastItem(r->extension, details);
        ObjRelease(&details);
    }
    return r;
}

void* getRequest(const char* table, const char* name) {
    auto* r = SCHED_MAKE(SchedGetSetRequestO, SCHED_GET_SET_REQUEST);
    r->reference = 13;
    r->table = dup(table);
    r->name = dup(name);
    return r;
}

void* deleteRequest(const char* table, const char* name) {
    auto* r = SCHED_MAKE(SchedDeleteSetRequestO, SCHED_DELETE_SET_REQUEST);
    r->reference = 14;
    r->table = dup(table);
    r->name = dup(name);
    return r;
}

SchedSaveSetRequestO* saveRequest(const char* table, JobGuiSetRecordO* record) {
    auto* r = SCHED_MAKE(SchedSaveSetRequestO, SCHED_SAVE_SET_REQUEST);
    r->reference = 15;
    r->table = dup(table);
    r->record = record;
    return r;
}

/* readSet - the record of the last 1419 (one reference), its schedule moved when hour >= 0 */
JobGuiSetRecordO* readSet(void* last, int32_t hour = -1, int32_t minute = 0) {
    auto* reply = static_cast<SchedGetSetReplyO*>(last);
    if (!ObjCheckType(reply, SCHED_GET_SET_REPLY_MAGIC) ||
        !ObjCheckType(reply->record, JOB_GUI_SET_RECORD_MAGIC))
        return nullptr;
    auto* record = static_cast<JobGuiSetRecordO*>(reply->record);
    ObjIncRefCount(record);
    if (hour >= 0 && ObjCheckType(record->object, SCHEDULE_ARGS_MAGIC)) {
        static_cast<ScheduleArgsO*>(record->object)->hour = hour;
        static_cast<ScheduleArgsO*>(record->object)->minute = minute;
    }
    return record;
}

CliRequestO* cliRequest(void* request) {
    auto* r = SCHED_MAKE(CliRequestO, CLI_REQUEST);
    r->code = 19;
    r->request = request;
    return r;
}

/* A new set record of a schedule, to add. */
JobGuiSetRecordO* newSchedule(const char* name, int32_t hour, int32_t minute) {
    return schedtest::Set(name, schedtest::Schedule(hour, minute));
}

/* ---- what was answered ---- */

std::string textOf(const char* text) {
    return text != nullptr ? text : "-";
}

std::string namesOf(ListO* sets) {
    if (sets == nullptr)
        return "(none)";
    std::string out;
    for (ListNodeO* n = sets->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, JOB_GUI_SET_RECORD_MAGIC))
            out += (out.empty() ? "" : " ") + textOf(static_cast<JobGuiSetRecordO*>(n->item)->name);
    return out.empty() ? "(empty)" : out;
}

/* describe - a reply as one line; record ids are left out (compared on their own) */
std::string describe(int32_t type, void* body) {
    std::string out = std::to_string(type);
    if (auto* l = static_cast<SchedGetSetListReplyO*>(body);
        ObjCheckType(l, SCHED_GET_SET_LIST_REPLY_MAGIC)) {
        out += " " + std::to_string(l->reference) + " " + std::to_string(l->success) + " [" +
               textOf(l->error) + "] " + namesOf(l->sets);
    } else if (auto* g = static_cast<SchedGetSetReplyO*>(body); ObjCheckType(g, SCHED_GET_SET_REPLY_MAGIC)) {
        auto* record = static_cast<JobGuiSetRecordO*>(g->record);
        out += " " + std::to_string(g->success) + " [" + textOf(g->error) + "] " +
               (ObjCheckType(record, JOB_GUI_SET_RECORD_MAGIC) ? textOf(record->name) : "(none)");
    } else if (auto* s = static_cast<SchedSaveSetReplyO*>(body);
               ObjCheckType(s, SCHED_SAVE_SET_REPLY_MAGIC)) {
        out += " " + std::to_string(s->success) + " [" + textOf(s->error) + "]";
    } else if (auto* d = static_cast<SchedDeleteSetReplyO*>(body);
               ObjCheckType(d, SCHED_DELETE_SET_REPLY_MAGIC)) {
        out += " " + std::to_string(d->success) + " [" + textOf(d->error) + "]";
    } else if (auto* c = static_cast<CliReplyO*>(body); ObjCheckType(c, CLI_REPLY_MAGIC)) {
        auto* said = static_cast<ObjStringO*>(c->text);
        out += " " + std::to_string(c->success) + " [" +
               (ObjCheckType(said, OBJ_STRING_MAGIC) ? textOf(said->text) : std::string("null")) + "] " +
               std::to_string(c->code) + " " + std::to_string(c->flag);
    } else if (auto* b = static_cast<SchedBackupSelectionSetListReplyO*>(body);
               ObjCheckType(b, SCHED_BACKUP_SELECTION_SET_LIST_REPLY_MAGIC)) {
        out += " " + std::to_string(b->reference) + " " +
               (b->sets != nullptr ? std::to_string(b->sets->count) + " sets" : std::string("no list"));
    }
    return out;
}

/* The id of a set record in a reply, noted apart: "LABEL id N". */
int32_t idOf(void* body) {
    if (auto* g = static_cast<SchedGetSetReplyO*>(body); ObjCheckType(g, SCHED_GET_SET_REPLY_MAGIC))
        return ObjCheckType(g->record, JOB_GUI_SET_RECORD_MAGIC)
                   ? static_cast<JobGuiSetRecordO*>(g->record)->id
                   : -1;
    if (auto* s = static_cast<SchedSaveSetReplyO*>(body); ObjCheckType(s, SCHED_SAVE_SET_REPLY_MAGIC))
        return s->id;
    return -1;
}

struct Script {
    std::vector<hvtest::GuiScriptStep> steps;
    void add(const std::string& label, int32_t type, std::function<void*(void*)> body) {
        steps.emplace_back(type, std::move(body), 1);
        steps.back().seen = [label](int32_t t, void* b, int64_t) {
            note(label + ": " + describe(t, b));
            if (idOf(b) >= 0)
                note(label + " id " + std::to_string(idOf(b)));
        };
    }
};

/* ---- a process of the machine off any channel ---- */

std::string askOffChannel(int32_t type, void* body, int32_t answerType) {
    MsgAddressO* to = schedtaskprobe::scheduler();
    bool sent = MsgSendObject(to, type, body) == 1;
    ObjRelease(&to);
    ObjRelease(&body);
    MsgMessageO* answer = sent ? schedtaskprobe::nextOf(answerType, 30) : nullptr;
    std::string out = answer != nullptr ? describe(answer->type, answer->body) : "none";
    ObjRelease(&answer);
    return out;
}

/* dateSays - GNU date's moment of the time of day: today, or tomorrow once it has passed */
int64_t dateSays(const std::string& at) {
    for (const char* day : {"", "tomorrow "}) {
        hvtest::RunResult r = hvtest::RunProgram("/bin/date", {"-d", std::string(day) + at, "+%s"}, {});
        int64_t moment = r.status == 0 ? atoll(r.out.c_str()) : -1;
        if (moment > time(nullptr))
            return moment;
    }
    return -1;
}

class SchedSetsLive : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = schedtaskprobe::serverPrograms();
        options.procmgr =
            hvtest::LogDaemonStartOfDay(1) + hvtest::StartOfDayStanza("Schedule Manager", 3, true);
        options.procmgr += "[End of Day:Schedule Manager]\nRun Order=1\nWait=30\n\n";
        machine_ = std::make_unique<hvtest::Machine>(options);
        hvtest::TempHome& home = machine_->home;
        mkdir(home.file("db").c_str(), 0700);
        gNotes = home.file("probe.notes");
        ASSERT_TRUE(hvtest::seed(home.path()));
        ASSERT_TRUE(hvtest::SeedClientGroup(home.path()));
        ASSERT_EQ(hvtest::RunProgram("/usr/bin/env", {"HVHOME=" + home.path(), "HVTEST_SETS_VIEWER_SEED=1",
                                                      hvtest::SelfPath(), "--gtest_list_tests"})
                      .status,
                  0);
        config(true);
        ASSERT_EQ(schedtaskprobe::offline(home.path(), seedAll), 0);
    }
    void TearDown() override { machine_->Shutdown(); }

    void config(bool permitted) {
        machine_->home.write(
            "config/scheduler.cfg",
            std::string("[Jobs]\nMaximum Active=0\n") +
                (permitted ? "[Policy Permitted Plugins]\nNames=FILES\n" : "[Policy Permitted Plugins]\n"));
    }

    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvsched"); }

    void start() {
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return traces().find("Installed handlers - entering message loop") != std::string::npos; },
            std::chrono::seconds(60)))
            << traces();
    }

    /* gui - the script played by a script client logged on as the account ("" for no logon) */
    int gui(const Script& script, const std::string& account, const std::string& password) {
        hvtest::GuiScript s =
            hvtest::GuiScriptFor("Schedule Manager", gNotes, machine_->home.path(), account, password);
        s.steps = script.steps;
        return hvtest::PlayGuiScript(s);
    }

    /* said - what the step of the label was answered */
    std::string said(const std::string& label) const { return hvtest::NotedOnce(gNotes, label); }
    std::string idSaid(const std::string& label) const {
        std::vector<std::string> lines = hvtest::LinesStartingWith(gNotes, label + " id ");
        return lines.size() == 1 ? lines[0].substr(label.size() + 4) : "none";
    }
    std::string allNotes() const { return hvtest::ReadFile(gNotes); }

    /* nextRuns - "TITLE NEXT" of the waiting phases, read from the database with the machine down */
    std::vector<std::string> nextRuns() {
        std::string file = machine_->home.file("runs.notes");
        EXPECT_EQ(schedtaskprobe::offline(machine_->home.path(),
                                          [file] {
                                              for (int32_t n = 0; SchedScheduledPhaseAt(n) != nullptr; ++n) {
                                                  SchedPhaseInfoO* p = SchedScheduledPhaseAt(n);
                                                  JobRecordO* job = SchedFindJobInList(p->instance->jobId);
                                                  hvtest::AppendLine(
                                                      file, schedtest::Text(job ? job->title : nullptr) +
                                                                " " + std::to_string(p->nextRunTime));
                                              }
                                              return 0;
                                          }),
                  0);
        std::vector<std::string> runs = hvtest::LinesStartingWith(file, "");
        std::sort(runs.begin(), runs.end());
        return runs;
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

// Who may do what with the schedule sets, as the auditor answers for each user's logon; the
// changes of the administrator: a modify keeps the id and moves the next run of the job that
// uses the set, a command-line submission or an add of the set as it stands changes nothing
// and one that changes it rewrites it under its id (moving its job's next run as well), and
// the deletion is raised as an event and logged. What is stored is listed again the same after a restart.
TEST_F(SchedSetsLive, EachUsersSetRequestsAreAnsweredAsTheirPrivilegesAllowAndChangesFollowThrough) {
    start();
    // The events of the changes, as the auditor passes them to a process that asked for them.
    std::string events = machine_->home.file("events.notes");
    int watcher = hvtest::StartChild([events] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Set event watcher", PROC_TAG_END) ||
            AudConnect(SysLocalMachineName()) != 1)
            return 90;
        for (const char* name : {"Set Modified", "Set Deleted"}) {
            AudRegisterEventType(name, 0, "Job", 0, name, 0);
            if (AudInformOnEvent(name, "Job") != 1)
                return 91;
        }
        hvtest::AppendLine(events, "ready");
        for (int seen = 0; seen < 4;) {
            MsgMessageO* m = hvtest::AwaitMessage(AUD_EVENT_RAISED_MSG, std::chrono::seconds(180));
            if (m == nullptr)
                return 92;
            auto* raised = static_cast<AudEventRaisedO*>(m->body);
            if (ObjCheckType(raised, AUD_EVENT_RAISED_MAGIC)) {
                std::string text;
                auto* objects = static_cast<ListO*>(raised->objects);
                for (ListNodeO* n = ObjCheckType(objects, LIST_MAGIC) ? objects->first : nullptr; n;
                     n = n->next)
                    if (ObjCheckType(n->item, AUD_EVENT_MSG_MAGIC))
                        text = textOf(static_cast<AudEventMsgO*>(n->item)->text);
                hvtest::AppendLine(events,
                                   textOf(raised->name) + "|" + textOf(raised->eventClass) + "|" + text);
                AudAcknowledgeEvent(raised);
                seen++;
            }
            ObjRelease(&m);
        }
        ProcCleanup(0);
        return 0;
    });
    ASSERT_TRUE(hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(events, "ready").empty(); },
                                std::chrono::seconds(60)));

    Script admin;
    admin.add("admin list", SCHED_GET_SET_LIST_REQUEST_MSG,
              [](void*) { return listRequest("ScheduleSets"); });
    admin.add("admin get", SCHED_GET_SET_REQUEST_MSG,
              [](void*) { return getRequest("ScheduleSets", "Nightly"); });
    admin.add("admin modify", SCHED_MODIFY_SET_REQUEST_MSG,
              [](void* last) { return saveRequest("ScheduleSets", readSet(last, 23, 15)); });
    admin.add("admin get weekly", SCHED_GET_SET_REQUEST_MSG,
              [](void*) { return getRequest("ScheduleSets", "Weekly"); });
    admin.add("admin cli same", SCHED_CLI_REQUEST_MSG,
              [](void* last) { return cliRequest(saveRequest("ScheduleSets", readSet(last))); });
    admin.add("admin get daily", SCHED_GET_SET_REQUEST_MSG,
              [](void*) { return getRequest("ScheduleSets", "Daily"); });
    admin.add("admin cli changed", SCHED_CLI_REQUEST_MSG,
              [](void* last) { return cliRequest(saveRequest("ScheduleSets", readSet(last, 4, 45))); });
    admin.add("admin get weekly again", SCHED_GET_SET_REQUEST_MSG,
              [](void*) { return getRequest("ScheduleSets", "Weekly"); });
    admin.add("admin add same", SCHED_ADD_SET_REQUEST_MSG,
              [](void* last) { return saveRequest("ScheduleSets", readSet(last)); });
    admin.add("admin add changed", SCHED_ADD_SET_REQUEST_MSG,
              [](void*) { return saveRequest("ScheduleSets", newSchedule("Weekly", 7, 30)); });
    admin.add("admin delete", SCHED_DELETE_SET_REQUEST_MSG,
              [](void*) { return deleteRequest("ScheduleSets", "Nightly"); });
    admin.add("admin list after", SCHED_GET_SET_LIST_REQUEST_MSG,
              [](void*) { return listRequest("ScheduleSets"); });
    admin.add("admin get daily after", SCHED_GET_SET_REQUEST_MSG,
              [](void*) { return getRequest("ScheduleSets", "Daily"); });
    admin.add("admin get weekly after", SCHED_GET_SET_REQUEST_MSG,
              [](void*) { return getRequest("ScheduleSets", "Weekly"); });
    ASSERT_EQ(gui(admin, "admin", hvtest::kAdminPassword), 0) << allNotes();

    Script ops;
    ops.add("ops list", SCHED_GET_SET_LIST_REQUEST_MSG, [](void*) { return listRequest("ScheduleSets"); });
    ops.add("ops add", SCHED_ADD_SET_REQUEST_MSG,
            [](void*) { return saveRequest("ScheduleSets", newSchedule("Hourly", 1, 0)); });
    ops.add("ops modify", SCHED_MODIFY_SET_REQUEST_MSG,
            [](void*) { return saveRequest("ScheduleSets", newSchedule("Weekly", 1, 0)); });
    ops.add("ops delete", SCHED_DELETE_SET_REQUEST_MSG,
            [](void*) { return deleteRequest("ScheduleSets", "Weekly"); });
    ops.add("ops cli", SCHED_CLI_REQUEST_MSG,
            [](void*) { return cliRequest(saveRequest("ScheduleSets", newSchedule("Weekly", 1, 0))); });
    ASSERT_EQ(gui(ops, "ops", hvtest::kOpsPassword), 0) << allNotes();

    Script desk;
    desk.add("desk list", SCHED_GET_SET_LIST_REQUEST_MSG, [](void*) { return listRequest("ScheduleSets"); });
    ASSERT_EQ(gui(desk, "desk", hvtest::kDeskPassword), 0) << allNotes();
    Script nobody;
    nobody.add("nobody list", SCHED_GET_SET_LIST_REQUEST_MSG,
               [](void*) { return listRequest("ScheduleSets"); });
    ASSERT_EQ(gui(nobody, "", ""), 0) << allNotes();

    const struct {
        const char* label;
        const char* reply;
    } kTable[] = {
        {"admin list", "1417 11 1 [-] Daily Nightly Weekly"},
        {"admin get", "1419 1 [-] Nightly"},
        {"admin modify", "1423 1 [-]"},
        {"admin cli same", "1461 1 [null] 19 0"},
        {"admin cli changed", "1461 1 [null] 19 0"},
        {"admin add same", "1421 1 [-]"},
        {"admin add changed", "1421 1 [-]"},
        {"admin delete", "1425 1 [-]"},
        {"admin list after", "1417 11 1 [-] Daily Weekly"},
        {"ops list", "1417 11 1 [-] Daily Weekly"}, /* after the deletion */
        {"ops add", "1421 0 [Permission denied - 'Administer Sets' privilege required]"},
        {"ops modify", "1423 0 [Permission denied - 'Administer Sets' privilege required]"},
        {"ops delete", "1425 0 [Permission denied - 'Administer Sets' privilege required]"},
        {"ops cli", "1461 0 [Permission denied - 'CLI tools' privilege required] 19 0"},
        {"desk list", "1417 11 0 [Permission denied - 'View Sets' privilege required] (none)"},
        {"nobody list", "1417 11 0 [Permission denied - Failed to determine privileges] (none)"},
    };
    for (const auto& row : kTable)
        EXPECT_EQ(said(row.label), row.reply) << row.label << "\n" << allNotes();
    // The modify keeps the id the set was read with, and so does the changed submission.
    EXPECT_EQ(idSaid("admin modify"), idSaid("admin get")) << allNotes();
    EXPECT_NE(idSaid("admin get"), "none");
    EXPECT_EQ(idSaid("admin get daily after"), idSaid("admin get daily")) << allNotes();
    EXPECT_EQ(idSaid("admin get weekly after"), idSaid("admin get weekly")) << allNotes();
    // Off a channel the submission is refused, and the selection set search without any logon
    // is answered without a list.
    ASSERT_EQ(
        schedtaskprobe::probe([] {
            note("off cli: " + askOffChannel(SCHED_CLI_REQUEST_MSG,
                                             cliRequest(saveRequest("ScheduleSets", newSchedule("X", 1, 0))),
                                             SCHED_CLI_REPLY_MSG));
            auto* search =
                SCHED_MAKE(SchedBackupSelectionSetListRequestO, SCHED_BACKUP_SELECTION_SET_LIST_REQUEST);
            search->reference = 21;
            note("off search: " + askOffChannel(SCHED_BACKUP_SELECTION_SET_LIST_REQUEST_MSG, search,
                                                SCHED_BACKUP_SELECTION_SET_LIST_REPLY_MSG));
            return 0;
        }),
        0);
    EXPECT_EQ(said("off cli"), "1461 0 [Got SUBMIT_SET message from a non-channel source] 19 0");
    EXPECT_EQ(said("off search"), "1440 21 no list");

    ASSERT_EQ(hvtest::WaitExit(watcher, std::chrono::seconds(60)), 0) << hvtest::ReadFile(events);
    EXPECT_EQ(hvtest::LinesStartingWith(events, "Set "),
              (std::vector<std::string>{
                  "Set Modified|Job|Schedule set 'Nightly' has been modified by user 'admin'",
                  "Set Modified|Job|Schedule set 'Daily' has been modified by user 'admin'",
                  "Set Modified|Job|Schedule set 'Weekly' has been modified by user 'admin'",
                  "Set Deleted|Job|Schedule set 'Nightly' has been deleted by user 'admin'"}));

    ASSERT_TRUE(machine_->Shutdown());
    bool logged = false;
    for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(machine_->home.path()))
        logged = logged || (r.logId == 100544 && r.text == "Set 'Nightly' deleted" && r.level == 32);
    EXPECT_TRUE(logged) << "100544 Set 'Nightly' deleted";
    // The jobs' next runs are the set's new time of day, as GNU date has it.
    EXPECT_EQ(nextRuns(), (std::vector<std::string>{"Uses Daily " + std::to_string(dateSays("04:45")),
                                                    "Uses Nightly " + std::to_string(dateSays("23:15"))}));

    start();
    Script again;
    again.add("restarted list", SCHED_GET_SET_LIST_REQUEST_MSG,
              [](void*) { return listRequest("ScheduleSets"); });
    again.add("restarted get daily", SCHED_GET_SET_REQUEST_MSG,
              [](void*) { return getRequest("ScheduleSets", "Daily"); });
    ASSERT_EQ(gui(again, "admin", hvtest::kAdminPassword), 0) << allNotes();
    EXPECT_EQ(said("restarted list"), "1417 11 1 [-] Daily Weekly");
    EXPECT_EQ(idSaid("restarted get daily"), idSaid("admin get daily"));
}

// A listing of selection sets for a user of one client group keeps a set only when every
// client at the root of its tree is the user's (a set whose second client is not is missing),
// leaves schedule sets alone, and gives the administrator every set; a policy-ready listing
// keeps the sets of a permitted plug-in in any case of its name, drops one without a plug-in
// node and one of another plug-in, and keeps nothing once the permitted names are gone; one
// with search details keeps the sets whose own details are equal. The selection set search
// on a channel is served to a user who may view sets.
TEST_F(SchedSetsLive, ListingsKeepTheSetsOfTheUsersClientsAndThePolicyReadyOnes) {
    start();
    ASSERT_EQ(schedtaskprobe::probe([] { return hvtest::AssignClientToGroup("alpha", 1) ? 0 : 1; }), 0);
    Script viewer;
    viewer.add("viewer selections", SCHED_GET_SET_LIST_REQUEST_MSG,
               [](void*) { return listRequest("BackupSelectionSets"); });
    viewer.add("viewer schedules", SCHED_GET_SET_LIST_REQUEST_MSG,
               [](void*) { return listRequest("ScheduleSets"); });
    ASSERT_EQ(gui(viewer, "viewer", kViewerPassword), 0) << allNotes();
    Script admin;
    admin.add("admin selections", SCHED_GET_SET_LIST_REQUEST_MSG,
              [](void*) { return listRequest("BackupSelectionSets"); });
    admin.add("admin policy ready", SCHED_GET_SET_LIST_REQUEST_MSG,
              [](void*) { return listV2("BackupSelectionSets", true); });
    admin.add("admin searched files", SCHED_GET_SET_LIST_REQUEST_MSG,
              [](void*) { return listV2("BackupSelectionSets", false, "Files"); });
    admin.add("admin searched oracle", SCHED_GET_SET_LIST_REQUEST_MSG,
              [](void*) { return listV2("BackupSelectionSets", false, "Oracle"); });
    admin.add("admin search", SCHED_BACKUP_SELECTION_SET_LIST_REQUEST_MSG, [](void*) {
        auto* search =
            SCHED_MAKE(SchedBackupSelectionSetListRequestO, SCHED_BACKUP_SELECTION_SET_LIST_REQUEST);
        search->reference = 22;
        return search;
    });
    ASSERT_EQ(gui(admin, "admin", hvtest::kAdminPassword), 0) << allNotes();
    config(false);
    Script unpermitted;
    unpermitted.add("admin no names", SCHED_GET_SET_LIST_REQUEST_MSG,
                    [](void*) { return listV2("BackupSelectionSets", true); });
    ASSERT_EQ(gui(unpermitted, "admin", hvtest::kAdminPassword), 0) << allNotes();

    const struct {
        const char* label;
        const char* reply;
    } kTable[] = {
        {"viewer selections", "1417 11 1 [-] Alpha"},
        {"viewer schedules", "1417 11 1 [-] Daily Nightly Weekly"},
        {"admin selections", "1417 11 1 [-] Alpha Bare Local Mixed Other"},
        {"admin policy ready", "1417 12 1 [-] Alpha Local Mixed"},
        {"admin searched files", "1417 12 1 [-] Local"},
        {"admin searched oracle", "1417 12 1 [-] (empty)"},
        {"admin search", "1440 22 5 sets"},
        {"admin no names", "1417 12 1 [-] (empty)"},
    };
    for (const auto& row : kTable)
        EXPECT_EQ(said(row.label), row.reply) << row.label << "\n" << allNotes();
    std::string t = traces();
    EXPECT_NE(t.find("Remove 'Bare' Plugin 'None'"), std::string::npos);
    EXPECT_NE(t.find("Remove 'Other' Plugin 'Oracle'"), std::string::npos);
    EXPECT_NE(t.find("No policy ready plugin found!"), std::string::npos);

    /* With the auditor stopped after the logon, the privilege to view sets is asked first and
     * gets no answer: the listing is refused with its text, never an unfiltered list. */
    std::vector<int> auditor = hvtest::DescendantPids(hvtest::BuiltProgram("hvavp"));
    ASSERT_EQ(auditor.size(), 1u);
    Script stopped;
    stopped.add("viewer auditor stopped", SCHED_GET_SET_LIST_REQUEST_MSG, [pid = auditor[0]](void*) {
        kill(pid, SIGSTOP);
        return listRequest("BackupSelectionSets");
    });
    int ran = gui(stopped, "viewer", kViewerPassword);
    kill(auditor[0], SIGCONT);
    ASSERT_EQ(ran, 0) << allNotes();
    const std::string refused = said("viewer auditor stopped");
    EXPECT_EQ(refused.rfind("1417 11 0 [", 0), 0u) << refused;
    EXPECT_EQ(refused.find("Alpha"), std::string::npos) << refused;
}

} // namespace
