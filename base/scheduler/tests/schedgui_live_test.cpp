// The jobs and status views and the GUI's actions on them through the running hvsched, with the
// headless GUI stand-in logged on through the real auditor and passing its logon on to the
// scheduler's channel. Jobs and their waiting phases are seeded into the schedule database
// while the machine is down; "Maximum Active" 0 keeps a phase that falls due queued, so no job
// manager runs. The stand-in keeps the trees it was sent and takes the rows it acts on from
// them, as the GUI does; what it was answered is noted line by line.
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

#include "auditor.h"
#include "clientgroups.h"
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
#include "schedtaskprobe.h"
#include "schedtest.h"
#include "standin_gui.h"

namespace {

using schedtaskprobe::gNotes;
using schedtaskprobe::note;

const char kDeskPassword[] = "Desk-Sched-5";

/* Started with HVTEST_SCHEDGUI_SEED set, this program adds to $HVHOME's auditor the client
 * group "Servers" (GID 1) and the user "desk", a member of it only, and ends. */
struct DeskSeedRole {
    DeskSeedRole() {
        if (getenv("HVTEST_SCHEDGUI_SEED") == nullptr)
            return;
        if (!ContextInitialize() || !AudLoadUsers() || !AudLoadClientGroups())
            _exit(20);
        AudAddClientGroupRequestO* group = nullptr;
        ObjCreate(&group, AudAddClientGroupRequestO, AUD_ADD_CLIENTGROUP_REQUEST_MAGIC,
                  AUD_ADD_CLIENTGROUP_REQUEST_FORMAT, MemGetDefaultPoolId());
        group->name = StrDuplicateIntoPool("Servers", MemGetDefaultPoolId());
        if (!AudAddClientGroup(group, nullptr))
            _exit(21);
        ObjRelease(&group);
        void* user = nullptr;
        AudNewUser(&user);
        auto* u = static_cast<AudUserO*>(user);
        MemFree(&u->account);
        u->account = StrDuplicateIntoPool("desk", MemGetDefaultPoolId());
        u->allClientGroups = 0;
        ListO* memberships = ListNewFromPool(AUD_CLIENTGROUP_MEMBERSHIP_MAGIC, MemGetDefaultPoolId());
        AudClientGroupMembershipO* m = nullptr;
        ObjCreate(&m, AudClientGroupMembershipO, AUD_CLIENTGROUP_MEMBERSHIP_MAGIC,
                  AUD_CLIENTGROUP_MEMBERSHIP_FORMAT, MemGetDefaultPoolId());
        m->gid = 1;
        ListPushLastItemInternal(memberships, reinterpret_cast<void**>(&m));
        ObjRelease(&u->clientGroups);
        u->clientGroups = memberships;
        std::string form = hvtest::boxForm(kDeskPassword, "desk");
        if (!AudAddUser(nullptr, user) ||
            !AudSetUserPassword(nullptr, u->uid, nullptr, form.c_str(), form.c_str()))
            _exit(22);
        ObjRelease(&user);
        _exit(0);
    }
};
DeskSeedRole gDeskSeedRole;

/* ---- the schedule database, seeded with the machine down ---- */

constexpr int32_t kReportJob = 3;

/* A job to seed: ids count from 1 in seeding order. Its phase 1 waits for a run `due` seconds
 * from now (in the past: it falls due at start and is queued), or none when `due` is 0. */
struct Seed {
    int32_t type;
    const char* title;
    const char* client;
    int32_t due;
    const char* policy = nullptr; /* a stored policy the job belongs to */
};

int32_t nodeKindOf(int32_t type) {
    return type == kReportJob ? 1007005 : 1007001;
}

bool seedOne(const Seed& s) {
    JobRecordO* job = schedtest::Job(s.type, s.title, {schedtest::Phase(nullptr)});
    job->description->kind = nodeKindOf(s.type);
    job->description->title = schedtest::dup(s.title);
    job->description->client = schedtest::dup(s.client);
    job->description->plugin = schedtest::dup("Files");
    if (s.policy != nullptr) {
        auto* name = SCHED_MAKE(PolicyNameExtensionO, POLICY_NAME_EXTENSION);
        name->text1 = schedtest::dup(s.policy);
        SchedDbAddPolicy(name);
        if (job->extensions == nullptr)
            job->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
        ListAddLastItem(job->extensions, name);
        ObjRelease(&name);
    }
    int32_t id = 0;
    bool ok = SchedDbAddJob(&id, job) == 1;
    ObjRelease(&job);
    if (ok && s.due != 0) {
        SchedPhaseInfoO* phase = nullptr;
        ok = SchedPhaseInfoCreate(&phase, id, 1, 1, int32_t(time(nullptr)) + s.due) == 1 &&
             SchedDbAddScheduledPhase(phase) == 1;
        ObjRelease(&phase);
    }
    return ok;
}

/* ---- what the stand-in was answered, in its own process ---- */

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

/* The trees the stand-in was sent, by the label of the step that asked, and the counters. */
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

/* ---- the stand-in's steps ---- */

void* doAction(int32_t method, int32_t action, GuiTreeDataO* node, int32_t cookie = -1) {
    auto* request = SCHED_MAKE(SchedDoActionO, PLUGIN_DO_ACTION);
    request->method = method;
    request->action = action;
    if (cookie >= 0)
        request->cookie = ObjIntegerNew(cookie);
    if (node != nullptr && ObjIncRefCount(node) == 1)
        request->node = node;
    return request;
}

/* PLUGIN_DO_ACTION_EXT "i;i;o;o;i;o;o;i;", as the GUI sends several selected rows */
struct DoActionExtBody {
    int32_t field1, method;
    void *filter, *cookie;
    int32_t action;
    ListO* selection;
    void* node;
    int32_t field8;
};

void* doMultipleAction(int32_t method, int32_t action, const std::vector<GuiTreeDataO*>& rows) {
    auto* request = SCHED_MAKE(DoActionExtBody, PLUGIN_DO_ACTION_EXT);
    request->method = method;
    request->action = action;
    request->selection = ListNewFromPool(0, MemGetDefaultPoolId());
    for (GuiTreeDataO* row : rows) {
        auto* item = SCHED_MAKE(SchedOriginalInstanceO, SCHED_ORIGINAL_INSTANCE);
        if (row != nullptr && ObjIncRefCount(row) == 1)
            item->extension = row;
        ListAddLastItem(request->selection, item);
        ObjRelease(&item);
    }
    return request;
}

/* Steps share what was seen; each notes its replies under its label. */
struct Script {
    SeenP seen = std::make_shared<Seen>();
    std::vector<hvtest::GuiStandinStep> steps;

    hvtest::GuiStandinStep& add(const std::string& label, int32_t type, std::function<void*()> body,
                                const std::string& cue = "") {
        steps.emplace_back(
            type, [body](void*) { return body(); }, 1, cue);
        hvtest::GuiStandinStep& step = steps.back();
        step.seen = [seen = seen, label](int32_t t, void* b, int64_t) { noteReply(seen, label, t, b); };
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
    hvtest::GuiStandinStep& several(const std::string& label, int32_t view, int32_t action,
                                    const std::string& from, const std::vector<int32_t>& jobs) {
        hvtest::GuiStandinStep& step =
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
        ASSERT_EQ(hvtest::RunProgram("/usr/bin/env", {"HVHOME=" + home.path(), "HVTEST_SCHEDGUI_SEED=1",
                                                      hvtest::SelfPath(), "--gtest_list_tests"})
                      .status,
                  0);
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

    /* gui - the script played by a stand-in logged on as the account (none: no logon); its
     * exit status */
    int gui(const Script& script, const std::string& account, const std::string& password, int seconds = 60) {
        return hvtest::WaitExit(startGui(script, account, password, seconds),
                                std::chrono::seconds(seconds + 30));
    }
    int startGui(const Script& script, const std::string& account, const std::string& password,
                 int seconds = 60) {
        hvtest::GuiStandinScript s;
        s.service = "Schedule Manager";
        s.notes = gNotes;
        s.replies = machine_->home.path();
        s.steps = script.steps;
        s.seconds = seconds;
        s.account = account;
        s.password = password;
        s.passLogon = !account.empty();
        return hvtest::StartChild([s] { return hvtest::RunGuiStandin(s); });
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

// The logon the stand-in passes on is what the scheduler's checks see: a hold on a jobs row is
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

} // namespace
