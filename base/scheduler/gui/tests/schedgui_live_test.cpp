// The jobs and status views and the GUI's actions on them through the running hvsched, with the
// GUI script client logged on to the real auditor through the real GUI foreman and GUI proxy,
// which pass its logon on to the scheduler's channel. Jobs and their waiting phases are seeded
// into the schedule database while the machine is down; "Maximum Active" 0 keeps a phase that
// falls due queued, so no job manager runs. The script client keeps the trees it was sent and
// takes the rows it acts on from them, as the GUI does; what it was answered is noted line by
// line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "clientgroupseed.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "privseed.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedguimulti.h"
#include "schedactions.h"
#include "schedtaskprobe.h"
#include "schedtest.h"
#include "guiscript.h"

namespace {

using schedtaskprobe::gNotes;
using schedtaskprobe::note;

/* ---- the schedule database, seeded with the machine down ---- */

constexpr int32_t kReportJob = 3;

/* A job to seed: ids count from 1 in seeding order. Its phase 1 waits for a run `due` seconds
 * from now (in the past: it falls due at start and is queued), or none when `due` is 0. */
struct Seed {
    int32_t type;
    const char* title;
    const char* client;
    int32_t due;
    const char* policy = nullptr;    /* a stored policy the job belongs to */
    const char* completed = nullptr; /* the end of its run 1 an hour ago, as the history has it */
};

int32_t nodeKindOf(int32_t type) {
    return type == kReportJob ? 1007005 : 1007001;
}

bool seedOne(const Seed& s) {
    PhaseDescriptionO* phase1 = schedtest::Phase(nullptr);
    phase1->selectionSet = schedtest::dup(s.title); /* a set of its own: no two jobs share an index */
    JobRecordO* job = schedtest::Job(s.type, s.title, {phase1});
    job->description->kind = nodeKindOf(s.type);
    job->description->title = schedtest::dup(s.title);
    job->description->client = schedtest::dup(s.client);
    job->description->plugin = schedtest::dup("Files");
    /* Owned by the administrator, who may run it. */
    job->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
    auto* owner = SCHED_MAKE(JobOwnerO, JOB_OWNER);
    owner->uid = 1;
    owner->name = schedtest::dup("admin");
    ListAddLastItem(job->extensions, owner);
    ObjRelease(&owner);
    if (s.policy != nullptr) {
        auto* name = SCHED_MAKE(PolicyNameExtensionO, POLICY_NAME_EXTENSION);
        name->text1 = schedtest::dup(s.policy);
        SchedDbAddPolicy(name);
        ListAddLastItem(job->extensions, name);
        ObjRelease(&name);
    }
    int32_t id = 0;
    bool ok = SchedDbAddJob(&id, job) == 1;
    ObjRelease(&job);
    if (ok && s.completed != nullptr)
        ok = SchedDbAddChangeAt(id, 1, 1, s.completed, nullptr, int32_t(time(nullptr)) - 3600) == 1;
    if (ok && s.due != 0) {
        SchedPhaseInfoO* phase = nullptr;
        ok = SchedPhaseInfoCreate(&phase, id, 1, 1, int32_t(time(nullptr)) + s.due) == 1 &&
             SchedDbAddScheduledPhase(phase) == 1;
        ObjRelease(&phase);
    }
    return ok;
}

/* ---- what the script client was answered, in its own process ---- */

std::string textOf(const char* text) {
    std::string out = text != nullptr ? text : "(null)";
    std::replace(out.begin(), out.end(), '\n', '|'); /* one note line */
    return out;
}

GuiSchedRowO* rowOfNode(TreeNodeO* node) {
    return node != nullptr ? SchedGuiRowOf(node->object) : nullptr;
}

SchedJobInstanceO* instanceOfRow(GuiSchedRowO* row) {
    auto* context = row != nullptr ? static_cast<SchedGuiRowContextO*>(row->context) : nullptr;
    return ObjCheckType(context, SCHED_GUI_ROW_CONTEXT_MAGIC) ? context->instance : nullptr;
}

std::string lastColumnOf(GuiSchedRowO* row) {
    if (row == nullptr || row->columns == nullptr || row->columns->last == nullptr)
        return "-";
    void* value = row->columns->last->item;
    return ObjCheckType(value, OBJ_STRING_MAGIC) ? textOf(static_cast<ObjStringO*>(value)->text) : "?";
}

/* describe - a reply as a line: "1706 MODE [rows N columns C] [counter K]", "1715 TEXT",
 * "1726 [SUMMARY] [REPORT]", "1474 UPTODATE COOKIE", or the type alone */
std::string describe(int32_t type, void* body) {
    std::string out = std::to_string(type);
    if (ObjCheckType(body, PLUGIN_UPDATE_TREE_MAGIC)) {
        auto* update = static_cast<PluginUpdateTreeO*>(body);
        out += " " + std::to_string(update->action);
        if (update->tree != nullptr) {
            TreeNodeO* root = update->tree->first;
            auto* data = root != nullptr ? static_cast<GuiTreeDataO*>(root->object) : nullptr;
            int32_t columns =
                ObjCheckType(data, GUI_TREE_DATA_MAGIC) && ObjCheckType(data->object2, LIST_MAGIC)
                    ? static_cast<ListO*>(data->object2)->count
                    : -1;
            out += root != nullptr ? " rows " + std::to_string(TreeNodeChildCount(root)) + " columns " +
                                         std::to_string(columns)
                                   : " empty";
        }
        if (ObjCheckType(update->node, OBJ_INTEGER_MAGIC))
            out += " counter " + std::to_string(static_cast<ObjIntegerO*>(update->node)->value);
    } else if (ObjCheckType(body, OBJ_STRING_MAGIC)) {
        out += " " + textOf(static_cast<ObjStringO*>(body)->text);
    } else if (ObjCheckType(body, PLG_MULTI_ITEM_ERROR_MAGIC)) {
        auto* t = static_cast<SchedMultiItemTextO*>(body);
        out += " [" + textOf(t->first) + "] [" + textOf(t->second) + "]";
    } else if (ObjCheckType(body, SCHED_REFRESH_COOKIE_CHECK_MAGIC)) {
        auto* check = static_cast<SchedRefreshCookieCheckO*>(body);
        out += " " + std::to_string(check->upToDate) + " " +
               std::to_string(check->cookie != nullptr ? check->cookie->value : -1);
    }
    return out;
}

/* The trees the script client was sent, by the label of the step that asked, and the counters. */
struct Seen {
    std::map<std::string, TreeO*> trees;
    std::map<std::string, int32_t> counters;
    ~Seen() {
        for (auto& [label, tree] : trees)
            ObjRelease(&tree);
    }
    /* row - the data of the first row of the job in the kept tree, borrowed, or null */
    GuiTreeDataO* row(const std::string& label, int32_t job) const {
        auto found = trees.find(label);
        TreeNodeO* root = found != trees.end() && found->second != nullptr ? found->second->first : nullptr;
        for (TreeNodeO* n = root != nullptr ? root->firstChild : nullptr; n != nullptr; n = n->next)
            if (GuiSchedRowO* r = rowOfNode(n); r != nullptr && r->jobId == job)
                return static_cast<GuiTreeDataO*>(n->object);
        return nullptr;
    }
};
using SeenP = std::shared_ptr<Seen>;

/* noteReply - the reply noted as "LABEL: DESCRIPTION" and, for a tree, one line a row:
 * "LABEL row JOB KIND PHASE STATUS" (phase "-" for a jobs row); the tree and counter kept */
void noteReply(const SeenP& seen, const std::string& label, int32_t type, void* body) {
    note(label + ": " + describe(type, body));
    auto* update = static_cast<PluginUpdateTreeO*>(body);
    if (!ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC))
        return;
    if (ObjCheckType(update->node, OBJ_INTEGER_MAGIC))
        seen->counters[label] = static_cast<ObjIntegerO*>(update->node)->value;
    if (update->tree == nullptr || update->tree->first == nullptr)
        return;
    for (TreeNodeO* n = update->tree->first->firstChild; n != nullptr; n = n->next) {
        GuiSchedRowO* row = rowOfNode(n);
        if (row == nullptr)
            continue;
        SchedJobInstanceO* instance = instanceOfRow(row);
        note(label + " row " + std::to_string(row->jobId) + " " + std::to_string(row->rowKind) + " " +
             (instance != nullptr ? std::to_string(SCHED_PHASE_NUMBER(instance->phase)) : std::string("-")) +
             " " + lastColumnOf(row));
    }
    ObjIncRefCount(update->tree);
    ObjRelease(&seen->trees[label]);
    seen->trees[label] = update->tree;
}

/* ---- the script client's steps ---- */

using schedtest::doAction;
using schedtest::doMultipleAction;

/* Steps share what was seen; each notes its replies under its label. */
struct Script {
    SeenP seen = std::make_shared<Seen>();
    std::vector<hvtest::GuiScriptStep> steps;

    hvtest::GuiScriptStep& add(const std::string& label, int32_t type, std::function<void*()> body,
                               const std::string& cue = "") {
        steps.emplace_back(
            type, [body](void*) { return body(); }, 1, cue);
        hvtest::GuiScriptStep& step = steps.back();
        step.seen = [seen = seen, label](int32_t t, void* b, int64_t ms) {
            note(label + " after " + std::to_string(ms) + " " + std::to_string(t));
            noteReply(seen, label, t, b);
        };
        return step;
    }
    /* refresh - actions 1 (jobs) and 3 (status) of the view id, with the counter kept under
     * the label `with` as the cookie */
    void refresh(const std::string& label, int32_t view, const std::string& with = "",
                 const std::string& cue = "") {
        int32_t action = view == SCHED_VIEW_STATUS || view == SCHED_VIEW_REPORT_STATUS ? 3 : 1;
        add(
            label, PLUGIN_DO_ACTION_MSG,
            [seen = seen, view, action, with] {
                auto counter = seen->counters.find(with);
                return doAction(view, action, nullptr,
                                counter != seen->counters.end() ? counter->second : -1);
            },
            cue);
    }
    /* act - the action on the job's row of the tree kept under `from` */
    void act(const std::string& label, int32_t view, int32_t action, const std::string& from, int32_t job) {
        add(label, PLUGIN_DO_ACTION_MSG,
            [seen = seen, view, action, from, job] { return doAction(view, action, seen->row(from, job)); });
    }
    /* several - the action on the rows of the jobs (in that order) of the tree kept under `from` */
    hvtest::GuiScriptStep& several(const std::string& label, int32_t view, int32_t action,
                                   const std::string& from, const std::vector<int32_t>& jobs) {
        hvtest::GuiScriptStep& step =
            add(label, PLUGIN_DO_MULTIPLE_ACTION_MSG, [seen = seen, view, action, from, jobs] {
                std::vector<GuiTreeDataO*> rows;
                for (int32_t job : jobs)
                    rows.push_back(seen->row(from, job));
                return doMultipleAction(view, action, rows);
            });
        step.interim = {PLUGIN_PROGRESS_MSG};
        return step;
    }
};

/* ---- what a process of the machine outside any channel does ---- */

/* madeStatusRow - the data of a status row of the job's instance 1 phase 1 (one reference) */
GuiTreeDataO* madeStatusRow(int32_t job) {
    auto* data = SCHED_MAKE(GuiTreeDataO, GUI_TREE_DATA);
    data->view.value = 1007001;
    data->view.text = schedtest::dup("testhost");
    auto* row = SCHED_MAKE(GuiSchedRowO, GUI_SCHED_ROW);
    row->jobId = job;
    row->rowKind = SCHED_ROW_SCHEDULED;
    auto* context = SCHED_MAKE(SchedGuiRowContextO, SCHED_GUI_ROW_CONTEXT);
    SchedJobInstanceCreate(&context->instance, job, 1, 1);
    row->context = context;
    data->object2 = row;
    return data;
}

/* askOffChannel - the request sent to the scheduler as a message, not on a channel; the type
 * and text of the answer as describe() has them, or "none" */
std::string askOffChannel(int32_t type, void* body, int32_t answerType) {
    MsgAddressO* to = schedtaskprobe::scheduler();
    bool sent = MsgSendObject(to, type, body) == 1;
    ObjRelease(&to);
    ObjRelease(&body);
    MsgMessageO* answer = sent ? schedtaskprobe::nextOf(answerType, 20) : nullptr;
    std::string out = answer != nullptr ? describe(answer->type, answer->body) : "none";
    ObjRelease(&answer);
    return out;
}

/* statusCookieCheck - a 1473 for the status view with the cookie, as told valid */
void* statusCookieCheck(int32_t cookie) {
    auto* check = SCHED_MAKE(SchedRefreshCookieCheckO, SCHED_REFRESH_COOKIE_CHECK);
    check->view = SCHED_VIEW_STATUS;
    check->cookie = ObjIntegerNew(cookie);
    check->upToDate = 1;
    return check;
}

class SchedGuiLive : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = schedtaskprobe::serverPrograms();
        options.procmgr =
            hvtest::LogDaemonStartOfDay(1) + hvtest::StartOfDayStanza("Schedule Manager", 3, true);
        machine_ = std::make_unique<hvtest::Machine>(options);
        hvtest::TempHome& home = machine_->home;
        mkdir(home.file("db").c_str(), 0700);
        gNotes = home.file("probe.notes");
        ASSERT_TRUE(hvtest::seed(home.path()));
        ASSERT_TRUE(hvtest::SeedClientGroup(home.path()));
        home.write("config/scheduler.cfg", "[Jobs]\nMaximum Active=0\nReports Excluded=TRUE\n");
    }
    void TearDown() override { machine_->Shutdown(); }

    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvsched"); }
    bool traced(const std::string& text) const { return traces().find(text) != std::string::npos; }

    /* start - the jobs seeded, the machine up with the scheduler in its loop */
    void start(const std::vector<Seed>& jobs) {
        ASSERT_EQ(schedtaskprobe::offline(machine_->home.path(),
                                          [jobs] {
                                              for (const Seed& s : jobs)
                                                  if (!seedOne(s))
                                                      return 1;
                                              return 0;
                                          }),
                  0);
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor([&] { return traced("Installed handlers - entering message loop"); },
                                    std::chrono::seconds(60)))
            << traces();
    }

    /* gui - the script played by a script client logged on as the account (none: no logon); its
     * exit status */
    int gui(const Script& script, const std::string& account, const std::string& password, int seconds = 60) {
        return hvtest::WaitExit(startGui(script, account, password, seconds),
                                std::chrono::seconds(seconds + 30));
    }
    int startGui(const Script& script, const std::string& account, const std::string& password,
                 int seconds = 60) {
        hvtest::GuiScript s =
            hvtest::GuiScriptFor("Schedule Manager", gNotes, machine_->home.path(), account, password);
        s.steps = script.steps;
        s.seconds = seconds;
        return hvtest::StartChild([s] { return hvtest::RunGuiScript(s); });
    }

    std::vector<std::string> notes(const std::string& prefix) const {
        return hvtest::LinesStartingWith(gNotes, prefix);
    }
    /* said - what the step of the label was answered (its one reply), or how many lines */
    std::string said(const std::string& label) const {
        std::vector<std::string> lines = notes(label + ": ");
        return lines.size() == 1 ? lines[0].substr(label.size() + 2)
                                 : "lines " + std::to_string(lines.size());
    }
    /* rows - "JOB KIND PHASE STATUS" of the rows of the tree the step of the label was sent */
    std::vector<std::string> rows(const std::string& label) const {
        std::vector<std::string> out;
        for (const std::string& line : notes(label + " row "))
            out.push_back(line.substr(label.size() + 5));
        return out;
    }
    std::string allNotes() const { return hvtest::ReadFile(gNotes); }

    std::unique_ptr<hvtest::Machine> machine_;
};

/* madeJobsRow - the data of a jobs row of the job as the GUI would hold it (one reference) */
GuiTreeDataO* madeJobsRow(int32_t job) {
    auto* data = SCHED_MAKE(GuiTreeDataO, GUI_TREE_DATA);
    data->view.value = 1007001;
    data->view.text = schedtest::dup("testhost");
    auto* row = SCHED_MAKE(GuiSchedRowO, GUI_SCHED_ROW);
    row->jobId = job;
    data->object2 = row;
    return data;
}

// The logon the GUI proxy passes on is what the scheduler's checks see: a hold on a jobs row is
// judged on its row only for a user who may hold, refused for want of the privilege for "ops",
// and for want of a logon on a channel that never had one.
TEST_F(SchedGuiLive, TheChannelCarriesTheGuisLogonIntoTheActionChecks) {
    start({{JOB_TYPE_BACKUP, "Nightly", "testhost", 86400}});
    for (auto [account, password] : {std::pair{"admin", hvtest::kAdminPassword},
                                     std::pair{"ops", hvtest::kOpsPassword}, std::pair{"", ""}}) {
        std::string who = *account != '\0' ? account : "nobody";
        Script script;
        if (*account != '\0') {
            script.refresh(who + " jobs", SCHED_VIEW_JOBS);
            script.act(who + " hold", SCHED_VIEW_JOBS, 7, who + " jobs", 1);
        } else {
            /* Without a logon a refresh is not answered at all: the row is the GUI's own. */
            script.add(who + " hold", PLUGIN_DO_ACTION_MSG, [] {
                GuiTreeDataO* row = madeJobsRow(1);
                void* request = doAction(SCHED_VIEW_JOBS, 7, row);
                ObjRelease(&row);
                return request;
            });
        }
        EXPECT_EQ(gui(script, account, password), 0) << allNotes();
    }
    EXPECT_EQ(notes("logon "), (std::vector<std::string>{"logon 1", "logon 1"})) << allNotes();
    EXPECT_EQ(said("admin jobs").substr(0, 24), "1706 3 rows 1 columns 13") << allNotes();
    EXPECT_EQ(said("admin hold"), "1715 Select a job phase in the status view");
    EXPECT_EQ(said("ops hold"), "1715 Permission denied, 'Delete schdeuled phase' privilege required");
    EXPECT_EQ(said("nobody hold"), "1715 Failed to get channel authorisation");
}

// A user whose client group holds one client sees only that client's rows in the jobs and
// status views; the report-job views are not cut down to the user's clients, and with
// "Reports Excluded" report rows stay out of the jobs and status views for every user (and
// are shown there once it is off).
TEST_F(SchedGuiLive, AUserOfOneClientGroupSeesItsClientsRowsAndTheReportViewsAreNotCutDown) {
    start({{JOB_TYPE_BACKUP, "Alpha", "alpha", 86400},
           {JOB_TYPE_BACKUP, "Local", "testhost", 86400},
           {kReportJob, "Elsewhere", "zeta", 86400}});
    ASSERT_EQ(schedtaskprobe::probe([] { return hvtest::AssignClientToGroup("alpha", 1) ? 0 : 1; }), 0);
    for (auto [account, password] :
         {std::pair{"desk", hvtest::kDeskPassword}, std::pair{"admin", hvtest::kAdminPassword}}) {
        std::string who = account;
        Script script;
        script.refresh(who + " status", SCHED_VIEW_STATUS);
        script.refresh(who + " jobs", SCHED_VIEW_JOBS);
        script.refresh(who + " report status", SCHED_VIEW_REPORT_STATUS);
        script.refresh(who + " report jobs", SCHED_VIEW_REPORT_JOBS);
        EXPECT_EQ(gui(script, account, password), 0) << allNotes();
    }
    auto jobsOf = [&](const std::string& label) {
        std::vector<int> ids;
        for (const std::string& row : rows(label))
            ids.push_back(atoi(row.c_str()));
        std::sort(ids.begin(), ids.end());
        std::string out;
        for (int id : ids)
            out += (out.empty() ? "" : " ") + std::to_string(id);
        return out;
    };
    const struct {
        const char* label;
        const char* jobs;
    } kSeen[] = {
        {"desk status", "1"},         {"desk jobs", "1"},         {"desk report status", "3"},
        {"desk report jobs", "3"},    {"admin status", "1 2"},    {"admin jobs", "1 2"},
        {"admin report status", "3"}, {"admin report jobs", "3"},
    };
    /* The option is read at each refresh: without it the report row is shown as well. */
    machine_->home.write("config/scheduler.cfg", "[Jobs]\nMaximum Active=0\nReports Excluded=FALSE\n");
    Script shown;
    shown.refresh("shown status", SCHED_VIEW_STATUS);
    shown.refresh("shown jobs", SCHED_VIEW_JOBS);
    EXPECT_EQ(gui(shown, "admin", hvtest::kAdminPassword), 0) << allNotes();
    for (const auto& seen : kSeen)
        EXPECT_EQ(jobsOf(seen.label), seen.jobs) << seen.label << "\n" << allNotes();
    EXPECT_EQ(jobsOf("shown status"), "1 2 3");
    EXPECT_EQ(jobsOf("shown jobs"), "1 2 3");
    EXPECT_EQ(said("desk status").substr(0, 24), "1706 3 rows 1 columns 15");
    EXPECT_EQ(said("desk jobs").substr(0, 24), "1706 3 rows 1 columns 13");
}

// One row at a time: a hold sent outside any channel is refused and holds nothing; the GUI's
// hold shows "On Hold" in both views; an abort of a queued phase completes its row "Aborted
// by user" and a second one finds no active job; run now on a jobs row runs phase 1; a job is
// deleted from the jobs view with mode 0 and from the status view with mode 2 and an empty
// tree; a policy job's scheduled phase is not deleted, naming the policy.
TEST_F(SchedGuiLive, ActionsOnOneRowChangeTheViewsOrAreRefusedWithTheirTexts) {
    start({{JOB_TYPE_BACKUP, "Later", "testhost", 86400},
           {JOB_TYPE_BACKUP, "Queued", "testhost", -60},
           {JOB_TYPE_BACKUP, "Stored", "testhost", 0},
           {JOB_TYPE_BACKUP, "Other", "testhost", 0},
           {JOB_TYPE_BACKUP, "Done", "testhost", 0, nullptr, "Backup Completed"},
           {JOB_TYPE_BACKUP, "Governed", "testhost", 86400, "Gold"}});
    ASSERT_EQ(schedtaskprobe::probe([] {
                  note("off channel hold " + askOffChannel(
                                                 PLUGIN_DO_ACTION_MSG,
                                                 [] {
                                                     GuiTreeDataO* row = madeStatusRow(1);
                                                     void* request = doAction(SCHED_VIEW_STATUS, 7, row);
                                                     ObjRelease(&row);
                                                     return request;
                                                 }(),
                                                 PLUGIN_ERROR_MSG));
                  return 0;
              }),
              0);
    Script script;
    script.refresh("status", SCHED_VIEW_STATUS);
    script.refresh("jobs", SCHED_VIEW_JOBS);
    script.act("hold", SCHED_VIEW_STATUS, 7, "status", 1);
    script.act("abort", SCHED_VIEW_STATUS, 5, "status", 2);
    script.act("abort again", SCHED_VIEW_STATUS, 5, "status", 2);
    script.act("run now", SCHED_VIEW_JOBS, 9, "jobs", 3);
    script.act("delete in jobs", SCHED_VIEW_JOBS, 4, "jobs", 4);
    script.act("delete in status", SCHED_VIEW_STATUS, 4, "status", 5);
    script.act("delete policy phase", SCHED_VIEW_STATUS, 6, "status", 6);
    script.refresh("status after", SCHED_VIEW_STATUS);
    script.refresh("jobs after", SCHED_VIEW_JOBS);
    ASSERT_EQ(gui(script, "admin", hvtest::kAdminPassword), 0) << allNotes();

    EXPECT_EQ(
        notes("off channel hold "),
        (std::vector<std::string>{"off channel hold 1715 Delete scheduled phase only allowed on a channel"}));
    std::vector<std::string> before = rows("status");
    EXPECT_NE(std::find(before.begin(), before.end(), "1 1 1 Scheduled"), before.end()) << allNotes();
    EXPECT_EQ(said("hold"), "1706 0");
    EXPECT_EQ(said("abort"), "1715 Aborted Job");
    EXPECT_EQ(said("abort again"), "1715 No such active job");
    EXPECT_EQ(said("run now"), "1706 0");
    EXPECT_EQ(said("delete in jobs"), "1706 0");
    EXPECT_EQ(said("delete in status"), "1706 2 empty");
    EXPECT_EQ(said("delete policy phase"),
              "1715 Failed to delete schedule for job 6. Job is member of policy 'Gold'");

    std::vector<std::string> after = rows("status after");
    auto has = [&](const std::vector<std::string>& in, const std::string& prefix) {
        return std::count_if(in.begin(), in.end(),
                             [&](const std::string& r) { return r.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(has(after, "1 4 1 On Hold"), 1) << allNotes();
    EXPECT_EQ(has(after, "2 3 1 Aborted by user"), 1);
    EXPECT_EQ(has(after, "3 "), 1); /* the run now's new instance of phase 1 */
    EXPECT_EQ(has(after, "3 2 1 "), 1);
    EXPECT_EQ(has(after, "6 1 1 "), 1); /* the policy job's phase stays */
    std::vector<std::string> jobsAfter = rows("jobs after");
    EXPECT_EQ(has(jobsAfter, "1 0 - On Hold"), 1) << allNotes();
    EXPECT_EQ(has(jobsAfter, "4 "), 0);
    EXPECT_EQ(has(jobsAfter, "5 "), 0);
}

// Several rows at once: run now on three rows of which one's job was deleted meanwhile, one
// selected twice, schedules each of the other two once and reports the deleted one; an abort
// of rows none of which is active lists them; both are done within their first second and
// send no progress.
TEST_F(SchedGuiLive, ActionsOnSeveralRowsReportWhatWasLeftUndoneWithoutProgressInTheirFirstSecond) {
    start({{JOB_TYPE_BACKUP, "One", "testhost", 0},
           {JOB_TYPE_BACKUP, "Two", "testhost", 0},
           {JOB_TYPE_BACKUP, "Gone", "testhost", 0},
           {JOB_TYPE_BACKUP, "Waiting", "testhost", 86400}});
    Script script;
    script.refresh("jobs", SCHED_VIEW_JOBS);
    script.refresh("status", SCHED_VIEW_STATUS);
    script.act("delete", SCHED_VIEW_JOBS, 4, "jobs", 3);
    script.several("run now", SCHED_VIEW_JOBS, 9, "jobs", {1, 2, 2, 3});
    script.several("abort", SCHED_VIEW_STATUS, 5, "status", {4});
    script.refresh("status after", SCHED_VIEW_STATUS);
    ASSERT_EQ(gui(script, "admin", hvtest::kAdminPassword), 0) << allNotes();
    EXPECT_EQ(said("delete"), "1706 0");
    EXPECT_EQ(said("run now"),
              "1715 [Failed to run one or more jobs.] [Failed to locate following jobs in database:| 3||]")
        << allNotes();
    EXPECT_EQ(said("abort"), "1715 [Failed to abort one or more jobs.] [Only active jobs can be "
                             "aborted|Following jobs are not running:| 4||]");
    /* Job and kind of every row: the new phases are queued, job 2's once. */
    std::vector<std::string> after;
    for (const std::string& row : rows("status after"))
        after.push_back(row.substr(0, row.find(' ', row.find(' ') + 1)));
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, (std::vector<std::string>{"1 2", "2 2", "4 1"})) << allNotes();
}

/* counterIn - the counter of a noted refresh answer, or -1 */
int32_t counterIn(const std::string& answer) {
    size_t at = answer.find("counter ");
    return at != std::string::npos ? atoi(answer.c_str() + at + 8) : -1;
}

// The first GUI's channel builds the views; a refresh with the counter it was given gets
// nothing until a row changes, then the tree once. A second GUI finds the views as they are
// (not built again: the counter goes on), they outlive the first GUI's leaving, and once the
// last GUI's channel is down they are gone: a cookie check finds no counter.
TEST_F(SchedGuiLive, TheViewsAreBuiltForTheFirstGuiAndReleasedWhenTheLastGuisChannelGoesDown) {
    start({{JOB_TYPE_BACKUP, "Nightly", "testhost", 86400},
           {JOB_TYPE_BACKUP, "Weekly", "testhost", 2 * 86400}});
    Script a;
    a.refresh("A status", SCHED_VIEW_STATUS);
    a.refresh("A again", SCHED_VIEW_STATUS, "A status");
    a.act("A hold", SCHED_VIEW_STATUS, 7, "A status", 1);
    a.refresh("A changed", SCHED_VIEW_STATUS, "A status");
    a.refresh("A still", SCHED_VIEW_STATUS, "A changed");
    a.add(
        "A check", SCHED_REFRESH_COOKIE_CHECK_REQUEST_MSG,
        [seen = a.seen] { return statusCookieCheck(seen->counters["A changed"]); }, "B status: ");
    int first = startGui(a, "admin", hvtest::kAdminPassword);
    ASSERT_TRUE(hvtest::WaitFor([&] { return !notes("A still: ").empty(); }, std::chrono::seconds(60)))
        << allNotes();
    Script b;
    b.refresh("B status", SCHED_VIEW_STATUS);
    b.refresh("B after A", SCHED_VIEW_STATUS, "B status", "A gone");
    int second = startGui(b, "admin", hvtest::kAdminPassword);
    ASSERT_EQ(hvtest::WaitExit(first, std::chrono::seconds(90)), 0) << allNotes();
    int32_t counter = counterIn(said("A changed"));
    ASSERT_EQ(schedtaskprobe::probe([counter] {
                  note("while B " + askOffChannel(SCHED_REFRESH_COOKIE_CHECK_REQUEST_MSG,
                                                  statusCookieCheck(counter),
                                                  SCHED_REFRESH_COOKIE_CHECK_REPLY_MSG));
                  return 0;
              }),
              0);
    hvtest::AppendLine(gNotes, "A gone");
    ASSERT_EQ(hvtest::WaitExit(second, std::chrono::seconds(90)), 0) << allNotes();
    /* The channel's end reaches the scheduler on its own time: asked until the view is gone. */
    ASSERT_EQ(schedtaskprobe::probe([counter] {
                  std::string answer;
                  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                  do
                      answer =
                          askOffChannel(SCHED_REFRESH_COOKIE_CHECK_REQUEST_MSG, statusCookieCheck(counter),
                                        SCHED_REFRESH_COOKIE_CHECK_REPLY_MSG);
                  while (answer != "1474 0 0" && std::chrono::steady_clock::now() < end);
                  note("after B " + answer);
                  return 0;
              }),
              0);

    int32_t built = counterIn(said("A status"));
    EXPECT_EQ(said("A status"), "1706 3 rows 2 columns 15 counter " + std::to_string(built)) << allNotes();
    EXPECT_EQ(said("A again"), "1706 0 counter " + std::to_string(built));
    EXPECT_EQ(said("A hold"), "1706 0");
    EXPECT_GT(counter, built);
    EXPECT_EQ(said("A changed"), "1706 3 rows 2 columns 15 counter " + std::to_string(counter));
    std::vector<std::string> changed = rows("A changed");
    EXPECT_NE(std::find(changed.begin(), changed.end(), "1 4 1 On Hold"), changed.end()) << allNotes();
    EXPECT_EQ(said("A still"), "1706 0 counter " + std::to_string(counter));
    EXPECT_EQ(said("A check"), "1474 1 " + std::to_string(counter));
    EXPECT_EQ(said("B status"), "1706 3 rows 2 columns 15 counter " + std::to_string(counter));
    EXPECT_EQ(said("B after A"), "1706 0 counter " + std::to_string(counter));
    EXPECT_EQ(notes("while B "), (std::vector<std::string>{"while B 1474 1 " + std::to_string(counter)}));
    EXPECT_EQ(notes("after B "), (std::vector<std::string>{"after B 1474 0 0"}));
}

// Run now on a thousand rows: every phase is scheduled once, and progress reaches the GUI
// at most once a second, never in the request's first second.
TEST_F(SchedGuiLive, RunNowOnAThousandRowsShowsProgressAtMostOnceASecond) {
    constexpr int32_t kJobs = 1000;
    std::vector<Seed> jobs;
    std::vector<std::string> titles;
    for (int32_t n = 1; n <= kJobs; ++n)
        titles.push_back("Job " + std::to_string(n));
    for (const std::string& title : titles)
        jobs.push_back({JOB_TYPE_BACKUP, title.c_str(), "testhost", 0});
    start(jobs);
    /* Paused, the phases run now are put aside as they fall due instead of each being started. */
    ASSERT_EQ(schedtaskprobe::probe([] {
                  note("pause " +
                       askOffChannel(SCHED_PAUSE_SCHEDULING_MSG, nullptr, SCHED_PAUSE_SCHEDULING_REPLY_MSG));
                  return 0;
              }),
              0);
    ASSERT_EQ(notes("pause "),
              (std::vector<std::string>{"pause " + std::to_string(SCHED_PAUSE_SCHEDULING_REPLY_MSG)}));
    std::vector<int32_t> ids;
    for (int32_t n = 1; n <= kJobs; ++n)
        ids.push_back(n);
    Script script;
    script.refresh("jobs", SCHED_VIEW_JOBS);
    script.several("run now", SCHED_VIEW_JOBS, 9, "jobs", ids);
    ASSERT_EQ(gui(script, "admin", hvtest::kAdminPassword, 240), 0)
        << hvtest::ReadFile(gNotes).substr(0, 4000);
    EXPECT_EQ(said("jobs").substr(0, 27), "1706 3 rows 1000 columns 13");
    std::vector<int64_t> progress;
    int64_t last = -1;
    for (const std::string& line : notes("run now after ")) {
        int64_t ms = atoll(line.c_str() + 14);
        if (line.substr(line.rfind(' ') + 1) == std::to_string(PLUGIN_PROGRESS_MSG))
            progress.push_back(ms);
        else
            last = ms;
    }
    ASSERT_GE(last, 0) << allNotes();
    EXPECT_EQ(notes("run now: ").back(), "run now: 1706 0");
    /* The throttle is the scheduler's: one second from the request's start, then from each
     * send. Arrival may lag a send a little, so a gap is allowed a tenth of a second. */
    for (size_t k = 0; k < progress.size(); ++k) {
        EXPECT_GE(progress[k], k == 0 ? 1000 : progress[k - 1] + 900) << k;
        EXPECT_LE(progress[k], last);
    }
    EXPECT_LE(int64_t(progress.size()), last / 1000 + 1);
    /* Every phase was scheduled, once: each was put aside once as it fell due. */
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            std::string t = traces();
            size_t count = 0;
            for (size_t at = t.find("Deferring phase (scheduling is paused)"); at != std::string::npos;
                 at = t.find("Deferring phase (scheduling is paused)", at + 1))
                ++count;
            return count == size_t(kJobs);
        },
        std::chrono::seconds(60)));
    RecordProperty("first_reply_ms", int(progress.empty() ? last : progress[0]));
    RecordProperty("progress_messages", int(progress.size()));
    RecordProperty("total_ms", int(last));
}

// The jobs view's Next Run Time sorts by the value each row carries for it: a job that never
// runs first, then a running (here queued) one, a held one, then the waiting ones by their time.
TEST_F(SchedGuiLive, SortedByNextRunTimeTheJobsRowsGoNeverInProgressOnHoldThenByTime) {
    start({{JOB_TYPE_BACKUP, "Later", "testhost", 2 * 86400},
           {JOB_TYPE_BACKUP, "Never", "testhost", 0},
           {JOB_TYPE_BACKUP, "Held", "testhost", 3 * 86400},
           {JOB_TYPE_BACKUP, "Soon", "testhost", 86400},
           {JOB_TYPE_BACKUP, "Queued", "testhost", -60}});
    Script script;
    script.refresh("status", SCHED_VIEW_STATUS);
    script.act("hold", SCHED_VIEW_STATUS, 7, "status", 3);
    script.add("sorted", PLUGIN_DO_ACTION_MSG, [] { return doAction(SCHED_VIEW_JOBS, 1, nullptr); });
    /* the sort values of the jobs rows as the GUI reads them */
    script.steps.back().seen = [](int32_t, void* body, int64_t) {
        auto* update = static_cast<PluginUpdateTreeO*>(body);
        if (!ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC) || update->tree == nullptr ||
            update->tree->first == nullptr)
            return;
        for (TreeNodeO* n = update->tree->first->firstChild; n != nullptr; n = n->next) {
            auto* data = static_cast<GuiTreeDataO*>(n->object);
            int32_t sort = -1;
            StnzGetInteger(data->view.stanza, "sortvalue_13", -1, &sort);
            GuiSchedRowO* row = rowOfNode(n);
            note("sort " + std::to_string(sort) + " " + std::to_string(row != nullptr ? row->jobId : -1) +
                 " " + lastColumnOf(row));
        }
    };
    ASSERT_EQ(gui(script, "admin", hvtest::kAdminPassword), 0) << allNotes();
    EXPECT_EQ(said("hold"), "1706 0");
    std::vector<std::pair<int32_t, std::string>> rows;
    for (const std::string& line : notes("sort ")) {
        size_t value = line.find(' '), job = line.find(' ', value + 1);
        rows.emplace_back(atoi(line.c_str() + value + 1), line.substr(job + 1));
    }
    std::stable_sort(rows.begin(), rows.end());
    std::vector<std::string> order;
    for (const auto& [value, text] : rows)
        order.push_back(text.substr(0, text.find(' ')) + " " +
                        (text.find('/') != std::string::npos ? "time" : text.substr(text.find(' ') + 1)));
    EXPECT_EQ(order, (std::vector<std::string>{"2 Never", "5 In Progress", "3 On Hold", "4 time", "1 time"}))
        << allNotes();
}

} // namespace
