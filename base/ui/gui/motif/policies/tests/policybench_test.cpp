/* The policy management screen and its policy editor on the GUI bench with the real
   scheduler, auditor and core plug-in. The schedule database is seeded, with the machine
   down, with the four default sets, a selection set of the FILES plug-in on c1 with its
   options set, and a selection set of another plug-in; the client list names c1 and c2.
   Key p opens "Halvoren Policy Management"; its Submit button opens "Halvoren Policy Editor".
   What the GUI sent is read from its trace ("Send message N to plugin"), what the scheduler
   stored from its database once the machine is down again. */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/objkinds.h"
#include "core/objwrappers.h" /* before avptest.h, which uses it */
#include "avptest.h"
#include "benchpit.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "listlook.h"
#include "policysteps.h"
#include "jobs/jobstanza.h"
#include "privseed.h"
#include "reportshome.h"
#include "messages/msgtypes.h"
#include "schedtaskprobe.h"
#include "schedtest.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedpoljobs.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/schedsets.h"

namespace {

const char kAdminPassword[] = "abcd";
using policysteps::ComboWidgets;
using policysteps::kAdvanced;
using policysteps::kClients;
using policysteps::kEditor;
using policysteps::kJobName;
using policysteps::kName;
using policysteps::kOptions;
using policysteps::kSave;
using policysteps::kSchedule;
using policysteps::kScreen;
using policysteps::kSelection;
using policysteps::kTarget;

const bool gSeedAdmin = hvtest::SeedAdminAtStart("HVTEST_POLICYBENCH_SEED");

/* The editor's widgets, by the end of their dump paths, besides the steps' own. */
const char kNext[] = ".PLE_nextButton";
const char kJobCount[] = ".PLE_jobCountLabel";
const ComboWidgets kFilter{".PLE_selectionSetFilterComboButton", ".PLE_selectionSetFilterComboList"};

/* ---- The seed ---- */

JobGuiSetRecordO* Set(const char* name, void* data, void* extension = nullptr) {
    JobGuiSetRecordO* set = schedtest::Set(name, data);
    if (extension != nullptr) {
        set->extension = ListNewFromPool(0, MemGetDefaultPoolId());
        ListAddLastItem(set->extension, extension);
        ObjRelease(&extension);
    }
    return set;
}

/* PluginOf - the options sets' mark of their plug-in, as the backup screen stores it */
void* PluginOf(const char* plugin, int32_t id) {
    auto* type = SCHED_MAKE(SetSearchDetailsExtensionO, SET_SEARCH_DETAILS_EXTENSION);
    auto* named = SCHED_MAKE(PluginTypeExtensionO, PLUGIN_TYPE_EXTENSION);
    named->name = StrDuplicateIntoPool(plugin, MemGetDefaultPoolId());
    named->id = id;
    ListO* details = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(details, named);
    ObjRelease(&named);
    type->details = details;
    return type;
}

bool Add(const char* table, JobGuiSetRecordO* set) {
    bool ok = SchedDbAddSet(nullptr, nullptr, set, table) == 1;
    ObjRelease(&set);
    return ok;
}

int SeedSets() {
    auto* target = SCHED_MAKE(BackupTargetO, BACKUP_TARGET);
    target->anyDevice = 1;
    target->devices = TreeNewFromPool(MemGetDefaultPoolId());
    auto* advanced = SCHED_MAKE(AdvOptionsO, ADVOPTIONS);
    const bool ok =
        Add("BackupTargetSets", Set("Default Backup Target Options", target)) &&
        Add("BackupAdOptsSets", Set("Default Advanced Backup Options", advanced)) &&
        Add("ScheduleSets", Set("Weekdays 11pm", schedtest::Schedule(23, 0))) &&
        Add("ScheduleSets", Set("Saturdays 11pm", schedtest::Schedule(23, 0))) &&
        Add("BackupSelectionSets", Set("c1 files", schedtest::Selections("c1", "FILES", 2001))) &&
        Add("BackupSelectionSets", Set("c1 mail", schedtest::Selections("c1", "MAIL", 3001))) &&
        Add("BackupSelOptionsSets", Set("Files options", ObjStringNew("files"), PluginOf("FILES", 2001))) &&
        Add("BackupSelOptionsSets",
            Set("Default Backup Options", ObjStringNew("any"), PluginOf("MAIL", 3001)));
    return ok ? 0 : 30;
}

/* SeedCustomised - the sets, and policy P1 of c1 whose one real job was changed by hand: its
   schedule is no longer the policy job's */
int SeedCustomised() {
    if (SeedSets() != 0)
        return 30;
    SchedPolicyO* policy = SCHED_MAKE(SchedPolicyO, SCHED_POLICY);
    policy->name = schedtest::dup("P1");
    policy->warningEvent = schedtest::dup("Old warning"); /* an event the auditor does not list */
    policy->jobs = ListNewFromPool(SCHED_QUASI_JOB_MAGIC, MemGetDefaultPoolId());
    policy->clients = ListNewFromPool(SCHED_POLICY_CLIENT_MAGIC, MemGetDefaultPoolId());
    auto* quasi = SCHED_MAKE(SchedQuasiJobO, SCHED_QUASI_JOB);
    quasi->name = schedtest::dup("Nightly");
    quasi->policy = schedtest::dup("P1");
    quasi->selectionSet = schedtest::dup("c1 files");
    quasi->optionsSet = schedtest::dup("Files options");
    quasi->targetSet = schedtest::dup("Default Backup Target Options");
    quasi->scheduleSet = schedtest::dup("Weekdays 11pm");
    quasi->advancedSet = schedtest::dup("Default Advanced Backup Options");
    auto* client = SCHED_MAKE(SchedPolicyClientO, SCHED_POLICY_CLIENT);
    client->name = schedtest::dup("c1");
    client->status = SCHED_POLICY_OK;
    ListAddLastItem(policy->clients, client);
    ObjRelease(&client);
    JobRecordO* job = nullptr;
    int32_t id = 0;
    bool ok = SchedPolicyBuildJob(&job, quasi, "c1", nullptr) == 1 && job != nullptr;
    if (ok) {
        auto* phase = static_cast<PhaseDescriptionO*>(job->description->phases->first->item);
        MemFree(&phase->scheduleSet);
        phase->scheduleSet = schedtest::dup("Saturdays 11pm");
        ok = SchedDbAddJob(&id, job) == 1;
    }
    ObjRelease(&job);
    auto* made = SCHED_MAKE(SchedPolicyJobO, SCHED_POLICY_JOB);
    made->jobId = id;
    made->policy = schedtest::dup("P1");
    made->job = schedtest::dup("Nightly");
    made->client = schedtest::dup("c1");
    quasi->made = ListNewFromPool(SCHED_POLICY_JOB_MAGIC, MemGetDefaultPoolId());
    ListAddLastItem(quasi->made, made);
    ObjRelease(&made);
    ListAddLastItem(policy->jobs, quasi);
    ObjRelease(&quasi);
    ok = ok && SchedDbAddPolicy(policy) == 1;
    ObjRelease(&policy);
    return ok ? 0 : 31;
}

/* SeedThreePolicies - the sets, and PA holding c1, PB and PC holding c2 */
int SeedThreePolicies() {
    if (SeedSets() != 0)
        return 30;
    for (const char* name : {"PA", "PB", "PC"}) {
        SchedPolicyO* policy = SCHED_MAKE(SchedPolicyO, SCHED_POLICY);
        policy->name = schedtest::dup(name);
        policy->jobs = ListNewFromPool(SCHED_QUASI_JOB_MAGIC, MemGetDefaultPoolId());
        policy->clients = ListNewFromPool(SCHED_POLICY_CLIENT_MAGIC, MemGetDefaultPoolId());
        auto* quasi = SCHED_MAKE(SchedQuasiJobO, SCHED_QUASI_JOB);
        quasi->name = schedtest::dup("Nightly");
        quasi->policy = schedtest::dup(name);
        quasi->selectionSet = schedtest::dup("c1 files");
        quasi->optionsSet = schedtest::dup("Files options");
        quasi->targetSet = schedtest::dup("Default Backup Target Options");
        quasi->scheduleSet = schedtest::dup("Weekdays 11pm");
        quasi->advancedSet = schedtest::dup("Default Advanced Backup Options");
        quasi->inactive = 1; /* no real jobs: only the clients change */
        ListAddLastItem(policy->jobs, quasi);
        ObjRelease(&quasi);
        auto* client = SCHED_MAKE(SchedPolicyClientO, SCHED_POLICY_CLIENT);
        client->name = schedtest::dup(std::string(name) == "PA" ? "c1" : "c2");
        client->status = SCHED_POLICY_OK;
        ListAddLastItem(policy->clients, client);
        ObjRelease(&client);
        const bool ok = SchedDbAddPolicy(policy) == 1;
        ObjRelease(&policy);
        if (!ok)
            return 32;
    }
    return 0;
}

/* SeedRegular - P1 as SeedCustomised leaves it, and three regular jobs of c2, a backup, a
   restore and a report; each job has a phase due, so a row in the status view that the policy job view shows
 */
/* Scheduled - the job's first phase due in a day: its row in the status view */
bool Scheduled(int32_t jobId) {
    SchedPhaseInfoO* phase = nullptr;
    const bool ok = SchedPhaseInfoCreate(&phase, jobId, 1, 1, int32_t(time(nullptr)) + 86400) == 1 &&
                    SchedDbAddScheduledPhase(phase) == 1;
    ObjRelease(&phase);
    return ok;
}

int SeedRegular() {
    if (SeedCustomised() != 0 || !Scheduled(1)) /* P1's real job for c1 is job 1 */
        return 31;
    const std::pair<int32_t, const char*> jobs[] = {
        {JOB_TYPE_BACKUP, "Weekly c2"}, {JOB_TYPE_RESTORE, "Restore c2"}, {3, "Weekly report"}};
    for (const auto& [type, title] : jobs) {
        JobRecordO* job = schedtest::Job(type, title, {schedtest::Phase(nullptr)});
        job->description->client = schedtest::dup("c2");
        job->description->kind = 1007000 + (type == 3 ? 5 : type); /* its rows' node type */
        int32_t id = 0;
        const bool ok = SchedDbAddJob(&id, job) == 1;
        ObjRelease(&job);
        if (!ok || !Scheduled(id))
            return 33;
    }
    return 0;
}

/* CountMadeJobs - the real jobs the scheduler keeps for a policy, from its database */
int CountMadeJobs(const char* policy) {
    void* found = nullptr;
    if (SchedDbGetPolicy(&found, policy) != 1 || !ObjCheckType(found, SCHED_POLICY_MAGIC))
        return 100;
    int made = 0;
    auto* p = static_cast<SchedPolicyO*>(found);
    for (ListNodeO* n = p->jobs != nullptr ? p->jobs->first : nullptr; n != nullptr; n = n->next) {
        auto* quasi = static_cast<SchedQuasiJobO*>(n->item);
        made += quasi->made != nullptr ? quasi->made->count : 0;
    }
    ObjRelease(&found);
    return made;
}

hvtest::GuiBenchOptions Options(int32_t treeRefreshMs = 0, bool restoreRows = false, bool media = false) {
    hvtest::GuiBenchOptions options;
    options.servers = {"testhost"};
    options.scheduler = true;
    options.files = {
        {"config/privileges.cfg", hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg")},
        {"config/clientlist.txt", "testhost\nc1\nc2\n"},
        {"config/scheduler.cfg",
         std::string("[Jobs]\nMaximum Active=0\n[Policy Permitted Plugins]\nNames=FILES,MAIL\n") +
             (restoreRows ? "[Policies]\nRestore Jobs Excluded=False\nReports Excluded=False\n" : "")}};
    /* The set management screen fills its trees from the media manager and the command relay. */
    options.cliProxy = media;
    options.mediaManager = media;
    if (restoreRows) /* the report row's editor asks the reports plug-in first */
        options.programs = hvtest::ProgramStanza("Reports Producer", "bin/reports.sh");
    if (treeRefreshMs > 0)
        options.files["config/gui.cfg"] =
            "[Servers]\nNames=testhost\n\n[Config]\nPolicy Tree Refresh Rate In Milliseconds=" +
            std::to_string(treeRefreshMs) + "\n";
    return options;
}

/* kCustomisedAsOps: the seed of kCustomised, the GUI logged on as "ops", who may view policies
   and sets of every client but not change policies; kRegularAsOps: the seed of kRegular, "ops"
   viewing policies and restore jobs but not backup jobs */
enum Seed { kSets, kCustomised, kThreePolicies, kRegular, kCustomisedAsOps, kRegularAsOps, kSetsWithMedia };

template <int32_t RefreshMs = 0, Seed Seeded = kSets> class PolicyBench : public ::testing::Test {
protected:
    void SetUp() override {
        const bool regular = Seeded == kRegular || Seeded == kRegularAsOps;
        const bool ops = Seeded == kCustomisedAsOps || Seeded == kRegularAsOps;
        bench_ = std::make_unique<hvtest::GuiBench>(Options(RefreshMs, regular, Seeded == kSetsWithMedia));
        const std::string home = bench_->machine().home.path();
        if (regular)
            hvtest::PrepareReportsHome(bench_->machine().home, "hvplgreport");
        if (ops)
            ASSERT_TRUE(hvtest::seed(
                home, "all",
                Seeded == kRegularAsOps ? "VIEW_POLICY,VIEW_RESTORE_JOBS" : "VIEW_POLICY,VIEW_SETS", true));
        else
            ASSERT_TRUE(avptest::SeedHome(home, "HVTEST_POLICYBENCH_SEED", kAdminPassword));
        ASSERT_EQ(schedtaskprobe::offline(home, Seeded == kCustomised || Seeded == kCustomisedAsOps
                                                    ? SeedCustomised
                                                : Seeded == kThreePolicies ? SeedThreePolicies
                                                : regular                  ? SeedRegular
                                                                           : SeedSets),
                  0);
        if (Seeded != kSets && Seeded != kSetsWithMedia) {
            /* A client node offers the GUI's own "Client Policies" (action 39), a policy job
               node its "View Job" (action 8), and the rows of the policy job view their own
               "View Job" (8) and "View Restore Job" (9). */
            ASSERT_TRUE(benchpit::Seed(home, {{1000037, 1007014, "Client Policies", "GUI", 39, 0},
                                              {1000037, 1007015, "View Job", "GUI", 8, 0},
                                              {1000037, 1007008, "Policy Events", "GUI", 55, 0},
                                              {1000051, 1007001, "View Job", "GUI", 8, 0},
                                              {1000051, 1007002, "View Restore Job", "GUI", 9, 0},
                                              {1000051, 1007005, "Edit Report Job", "GUI", 46, 0}}));
        }
        ASSERT_TRUE(bench_->Start());
        if (ops)
            ASSERT_TRUE(hvtest::LogOnThroughDialog(*bench_, "ops", hvtest::kOpsPassword)) << Trace();
        else
            ASSERT_TRUE(hvtest::LogOnThroughDialog(*bench_, "admin", kAdminPassword)) << Trace();
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return !(main_ = hvtest::MainWindowId(*bench_, "Halvoren Policy Management")).empty(); }));
        ASSERT_TRUE(hvtest::MainWindowUnbusied(*bench_));
    }
    void TearDown() override {
        if (bench_ && HasFailure())
            bench_->x().Screenshot(std::string("policybench-failed-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string Trace() const { return hvtest::TraceTextIn(bench_->machine().home.path(), "hvguidisplay"); }

    /* Sent - how many requests of a message type the GUI sent */
    size_t Sent(int type) const { return Count("Send message " + std::to_string(type) + " to plugin"); }

    /* Count - the GUI's trace lines that hold the text */
    size_t Count(const std::string& line) const {
        const std::string text = Trace();
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            n++;
        return n;
    }

    size_t Windows(const char* title) { return policysteps::Windows(*bench_, title); }

    void OpenScreen() {
        const size_t before = Windows(kScreen);
        ASSERT_TRUE(hvtest::Xdo(*bench_, {"key", "--window", main_, "p"}));
        ASSERT_TRUE(hvtest::WaitFor([&] { return Windows(kScreen) == before + 1; }, std::chrono::seconds(20)))
            << Trace();
    }

    /* OpenEditor - the screen's New policy button, and the editor filled from the set lists */
    void OpenEditor() {
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::ClickViewable(*bench_, ".DEF_toolSubmitButton"); }));
        ASSERT_TRUE(hvtest::WaitFor([&] { return Windows(kEditor) == 1; }, std::chrono::seconds(20)))
            << Trace();
        ASSERT_NO_FATAL_FAILURE(WaitForSetLists());
    }

    /* WaitForSetLists - the editor's set lists filled: every advanced options set is offered */
    void WaitForSetLists() {
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return Items(kAdvanced).find("Default Advanced Backup Options") != std::string::npos; },
            std::chrono::seconds(30)))
            << Trace();
    }

    void Type(const char* field, const std::string& text) {
        ASSERT_TRUE(policysteps::Type(*bench_, field, text)) << field;
    }

    void Choose(const ComboWidgets& combo, const std::string& text) {
        ASSERT_TRUE(policysteps::Choose(*bench_, combo, text))
            << combo.list << " " << text << " in " << Items(combo) << ", chosen " << Chosen(combo);
    }

    std::string Items(const ComboWidgets& combo) { return policysteps::Items(*bench_, combo); }

    /* ClickSelectedFirstRow - the first row of a list switch's Selected list */
    bool ClickSelectedFirstRow() {
        hvtest::GuiDump dump = bench_->Take();
        std::vector<std::string> label = hvtest::ViewableEndingIn(dump, ".leftlabel");
        std::vector<std::string> right = hvtest::ViewableEndingIn(dump, ".BK_serverSelectionInput");
        const std::string rows = hvtest::FieldEndingIn(dump, ".BK_serverSelectionInput", "rows");
        int x = 0, y = 0, w = 0, h = 0;
        if (label.empty() || right.empty() || sscanf(rows.c_str(), "1:%d,%d,%d,%d", &x, &y, &w, &h) != 4)
            return false;
        return hvtest::PointAndClick(*bench_, std::stoi(label[5]) + 15, std::stoi(right[6]) + y + h / 2);
    }

    bool ClickInAnyList(const std::string& tail, const std::string& text) {
        return policysteps::ClickInAnyList(*bench_, tail, text);
    }

    /* ClickLabelled - a click on the viewable widget that shows the label */
    bool ClickLabelled(const std::string& label) {
        for (const auto& [path, fields] : bench_->Take())
            if (fields.size() > 8 && fields[3] == "viewable" &&
                std::find(fields.begin(), fields.end(), "label=" + label) != fields.end())
                return hvtest::PointAndClick(*bench_, std::stoi(fields[5]) + std::stoi(fields[7]) / 2,
                                             std::stoi(fields[6]) + std::stoi(fields[8]) / 2);
        return false;
    }

    /* ClickFirstTreeRow - button 1 on the first row of the tree holder of a view */
    bool ClickFirstTreeRow(int32_t view) { return ClickTreeRow(view, 0, 1); }

    /* ReleaseOn - the held button 3 let go on the menu item that shows the label */
    bool ReleaseOn(const std::string& label) {
        for (const auto& [path, fields] : bench_->Take())
            if (fields.size() > 8 && fields[3] == "viewable" &&
                std::find(fields.begin(), fields.end(), "label=" + label) != fields.end())
                return hvtest::Xdo(*bench_,
                                   {"mousemove", "--sync",
                                    std::to_string(std::stoi(fields[5]) + std::stoi(fields[7]) / 2),
                                    std::to_string(std::stoi(fields[6]) + std::stoi(fields[8]) / 2)}) &&
                       hvtest::Xdo(*bench_, {"mouseup", "3"});
        return false;
    }

    /* ClickTreeRow - a button on row n (from 0) of the tree holder of a view; button 3 is
       only pressed, the methods menu then chosen from with it held (ReleaseOn) */
    bool ClickTreeRow(int32_t view, int n, int button) {
        for (const auto& [path, fields] : bench_->Take()) {
            if (fields.size() < 9 || fields[3] != "viewable" ||
                std::find(fields.begin(), fields.end(), "tree_view=" + std::to_string(view)) == fields.end())
                continue;
            int row = 0, top = 0;
            for (const std::string& f : fields)
                if (f.rfind("tree_row=", 0) == 0)
                    sscanf(f.c_str() + 9, "%d,%d", &row, &top);
            const int x = std::stoi(fields[5]) + 50, y = std::stoi(fields[6]) + n * row + row / 2 - top;
            return row > 0 && hvtest::Xdo(*bench_, {"mousemove", "0", "0"}) &&
                   hvtest::Xdo(*bench_, {"mousemove", "--sync", std::to_string(x), std::to_string(y)}) &&
                   hvtest::Xdo(*bench_, {button == 3 ? "mousedown" : "click", std::to_string(button)});
        }
        return false;
    }

    /* JobRows - the rows of the policy job view, one line each */
    std::vector<std::string> JobRows() {
        std::vector<std::string> rows;
        for (const auto& [path, fields] : bench_->Take())
            if (hvtest::EndsWith(path, ".treelistform.wizzyframe.wizzyForm.wizzy"))
                for (const std::string& f : fields)
                    if (f.rfind("row", 0) == 0 && f.size() > 3 && isdigit(static_cast<unsigned char>(f[3])))
                        rows.push_back(f.substr(f.find('=') + 1));
        return rows;
    }

    bool RowsHold(const std::string& text) {
        for (const std::string& row : JobRows())
            if (row.find(text) != std::string::npos)
                return true;
        return false;
    }

    /* PressRow - button 3 held down on the job view's row that shows the text */
    bool PressRow(const std::string& text) {
        hvtest::GuiDump dump = bench_->Take();
        std::vector<std::string> list = hvtest::ViewableEndingIn(dump, ".wizzyList");
        const std::string items = hvtest::FieldEndingIn(dump, ".wizzyList", "items");
        const std::string rows = hvtest::FieldEndingIn(dump, ".wizzyList", "rows");
        if (list.empty())
            return false;
        int row = 1;
        for (size_t from = 0;; row++) {
            const size_t to = items.find("\\n", from);
            if (items.substr(from, to == std::string::npos ? std::string::npos : to - from).find(text) !=
                std::string::npos)
                break;
            if (to == std::string::npos)
                return false;
            from = to + 2;
        }
        const std::string key = std::to_string(row) + ":";
        const size_t at = rows.find(key) == 0 ? 0 : rows.find(";" + key);
        int x = 0, y = 0, w = 0, h = 0;
        if (at == std::string::npos ||
            sscanf(rows.c_str() + at + (at == 0 ? 0 : 1) + key.size(), "%d,%d,%d,%d", &x, &y, &w, &h) != 4)
            return false;
        return hvtest::Xdo(*bench_, {"mousemove", "0", "0"}) &&
               hvtest::Xdo(*bench_, {"mousemove", "--sync", std::to_string(std::stoi(list[5]) + x + 30),
                                     std::to_string(std::stoi(list[6]) + y + h / 2)}) &&
               hvtest::Xdo(*bench_, {"mousedown", "3"});
    }

    /* MenuMethod - a method chosen from the methods menu that press pops up, pressed again
       until the menu offers it */
    bool MenuMethod(const std::function<bool()>& press, const std::string& method) {
        return hvtest::WaitFor(
            [&] {
                if (!press())
                    return false;
                if (hvtest::WaitFor([&] { return ReleaseOn(method); }, std::chrono::seconds(5)))
                    return true;
                hvtest::Xdo(*bench_, {"mouseup", "3"});
                return false;
            },
            std::chrono::seconds(30));
    }

    /* RowMethod - a method chosen from the methods menu of the row that shows the text */
    bool RowMethod(const std::string& text, const std::string& method) {
        return MenuMethod([&] { return PressRow(text); }, method);
    }

    /* FilterRegularJobs - the policy view's "Regular Jobs" folder selected, and the job view
       holding only the jobs of no policy */
    void FilterRegularJobs() {
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::ClickViewable(*bench_, ".DEF_toolLoadButton"); }));
        /* The policy view's rows are "Policies" and "Regular Jobs". */
        ASSERT_TRUE(hvtest::WaitFor(
            [&] {
                for (const auto& [path, fields] : bench_->Take())
                    for (const hvtest::TreeNode& n : hvtest::TreeNodes(fields))
                        if (n.path == "/Regular Jobs")
                            return true;
                return false;
            },
            std::chrono::seconds(30)))
            << Trace();
        const size_t filters = Count("Got a SCHED_APPLY_POLICY_FILTER_REPLY_MSG message");
        ASSERT_TRUE(hvtest::WaitFor([&] { return ClickTreeRow(1000038, 1, 1) && Sent(1456) >= 1; },
                                    std::chrono::seconds(20)))
            << Trace();
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return Count("Got a SCHED_APPLY_POLICY_FILTER_REPLY_MSG message") > filters; },
            std::chrono::seconds(30)))
            << Trace();
        /* Status rows: type and job id in columns 3 and 4; P1's job 1 is not a regular one. */
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return RowsHold("|Backup|2|") && RowsHold("|Restore|3|") && RowsHold("|Report|4|"); },
            std::chrono::seconds(30)))
            << Trace();
        EXPECT_FALSE(RowsHold("|Backup|1|"));
        EXPECT_EQ(JobRows().size(), 3u);
    }

    /* EditP1 - Edit Policy, P1 chosen, and the editor showing it */
    void EditP1() {
        ASSERT_TRUE(hvtest::WaitFor([&] { return ClickLabelled("Edit"); }));
        ASSERT_TRUE(hvtest::WaitFor([&] { return ClickLabelled("Edit Policy"); }));
        ASSERT_TRUE(hvtest::WaitFor([&] { return ClickInAnyList(".input", "P1"); }, std::chrono::seconds(20)))
            << Trace();
        ASSERT_TRUE(hvtest::ClickWidget(*bench_, ".stringChooseShell.stringChooseDialog.OK") ||
                    ClickLabelled("OK"));
        ASSERT_TRUE(hvtest::WaitFor([&] { return Windows(kEditor) == 1; }, std::chrono::seconds(20)))
            << Trace();
        ASSERT_TRUE(
            hvtest::WaitFor([&] { return Chosen(kSchedule) == "Weekdays 11pm"; }, std::chrono::seconds(30)))
            << Chosen(kSchedule);
    }

    std::string Field(const char* tail) { return hvtest::FieldEndingIn(bench_->Take(), tail, "value"); }

    /* OpenClientRows - the client view, and its first rows (c1, its "Policies" folder, P1) each
       opened by a double press, the rows below moving down */
    void OpenClientRows(int rows) {
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::ClickViewable(*bench_, ".DEF_toolSaveButton"); }));
        for (int row = 0; row < rows; row++) {
            const size_t opens = Count("got a 1706 message for screen Policy Tree");
            ASSERT_TRUE(hvtest::WaitFor(
                [&] {
                    return ClickTreeRow(1000038, row, 1) && hvtest::Xdo(*bench_, {"click", "1"}) &&
                           hvtest::WaitFor(
                               [&] { return Count("got a 1706 message for screen Policy Tree") > opens; },
                               std::chrono::seconds(3));
                },
                std::chrono::seconds(30)))
                << row << "\n"
                << Trace();
        }
    }

    /* TreeRowMethod - a method chosen from the methods menu of a tree row */
    bool TreeRowMethod(int row, const std::string& method) {
        return MenuMethod([&] { return ClickTreeRow(1000038, row, 3); }, method);
    }

    /* ClickLabelledIn - a click on the viewable widget under a path part that shows the label */
    bool ClickLabelledIn(const std::string& part, const std::string& label) {
        for (const auto& [path, fields] : bench_->Take())
            if (path.find(part) != std::string::npos && fields.size() > 8 && fields[3] == "viewable" &&
                std::find(fields.begin(), fields.end(), "label=" + label) != fields.end())
                return hvtest::PointAndClick(*bench_, std::stoi(fields[5]) + std::stoi(fields[7]) / 2,
                                             std::stoi(fields[6]) + std::stoi(fields[8]) / 2);
        return false;
    }

    /* SaveAs - the editor's File menu, "Save Policy As", and the name typed into its dialog */
    void SaveAs(const std::string& name) {
        ASSERT_TRUE(hvtest::WaitFor([&] { return ClickLabelledIn("PLE_", "File"); }));
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::ClickViewable(*bench_, ".PLE_saveAsMenuButton"); }));
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return !hvtest::ViewableEndingIn(bench_->Take(), ".savePolicyDialog.Text").empty(); },
            std::chrono::seconds(20)))
            << Trace();
        ASSERT_NO_FATAL_FAILURE(Type(".savePolicyDialog.Text", name));
        /* Its buttons are gadgets: Return in the text field is its OK. */
        ASSERT_TRUE(hvtest::Xdo(*bench_, {"key", "Return"}));
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return hvtest::ViewableEndingIn(bench_->Take(), ".savePolicyDialog.Text").empty(); }));
    }

    std::string Chosen(const ComboWidgets& combo) { return policysteps::Chosen(*bench_, combo); }

    /* FillJob - the shown job made complete */
    void FillJob(const std::string& title) {
        ASSERT_NO_FATAL_FAILURE(Type(kJobName, title));
        ASSERT_NO_FATAL_FAILURE(Choose(kSelection, "c1 files"));
        ASSERT_NO_FATAL_FAILURE(Choose(kOptions, "Files options"));
        ASSERT_NO_FATAL_FAILURE(Choose(kTarget, "Default Backup Target Options"));
        ASSERT_NO_FATAL_FAILURE(Choose(kSchedule, "Weekdays 11pm"));
        ASSERT_NO_FATAL_FAILURE(Choose(kAdvanced, "Default Advanced Backup Options"));
    }

    std::string Box(const std::string& text) { return policysteps::Box(*bench_, text); }

    void Answer(const std::string& text, const std::string& button) {
        ASSERT_TRUE(policysteps::Answer(*bench_, text, button)) << text << " " << button << "\n" << Trace();
    }

    std::unique_ptr<hvtest::GuiBench> bench_;
    std::string main_;
};

using PolicyEditor = PolicyBench<>;
using PolicyRefresh = PolicyBench<1000>;
using PolicyCustomised = PolicyBench<0, kCustomised>;
using ClientPolicies = PolicyBench<0, kThreePolicies>;
using RegularJobs = PolicyBench<0, kRegular>;
using PolicyAsOps = PolicyBench<0, kCustomisedAsOps>;
using RegularJobsAsOps = PolicyBench<0, kRegularAsOps>;
using PolicySets = PolicyBench<0, kSetsWithMedia>;

TEST_F(PolicyEditor, APolicySavedWithTwoClientsHasARealJobForEachAndTheSchedulersReplyShows) {
    ASSERT_NO_FATAL_FAILURE(OpenEditor());
    bench_->x().Screenshot("policy-editor-open");
    ASSERT_NO_FATAL_FAILURE(Type(kName, "P1"));
    ASSERT_NO_FATAL_FAILURE(FillJob("Nightly"));

    /* The clients chooser offers c1 and c2; both move to the policy. */
    ASSERT_TRUE(hvtest::ClickViewable(*bench_, kClients));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows("^Halvoren Policy Clients Manager$") == 1; },
                                std::chrono::seconds(20)))
        << Trace();
    for (const char* client : {"c1", "c2"}) {
        ASSERT_TRUE(hvtest::WaitFor([&] { return ClickInAnyList(".BK_serverSelectionInput", client); }))
            << client;
        /* "<-" moves the chosen row of Available into Selected. */
        ASSERT_TRUE(hvtest::ClickViewable(*bench_, ".<-"));
    }
    bench_->x().Screenshot("policy-editor-clients");
    ASSERT_TRUE(hvtest::ClickViewable(*bench_, ".OK"));
    ASSERT_NO_FATAL_FAILURE(
        Answer("Note that the policy must be saved before the changes will come into effect", "OK"));

    const size_t saves = Sent(1450);
    ASSERT_TRUE(hvtest::ClickViewable(*bench_, kSave));
    std::string box;
    ASSERT_TRUE(hvtest::WaitFor([&] { return !(box = Box("Successfully created policy P1")).empty(); },
                                std::chrono::seconds(30)))
        << Trace();
    bench_->x().Screenshot("policy-editor-saved");
    EXPECT_EQ(Sent(1469), 1u) << "the customised-jobs check before the save";
    EXPECT_EQ(Sent(1450), saves + 1);

    bench_->machine().Shutdown();
    EXPECT_EQ(schedtaskprobe::offline(bench_->machine().home.path(), [] { return CountMadeJobs("P1"); }), 2)
        << "one real job for each of c1 and c2";
}

/* A table of the editor's refusals and questions: each row leaves the editor as it was. */
TEST_F(PolicyEditor, TheEditorRefusesIncompletePoliciesAndAsksBeforeAddingAJob) {
    ASSERT_NO_FATAL_FAILURE(OpenEditor());
    struct Row {
        const char* what;
        std::function<void()> step;
        const char* text;
        const char* button;
    };
    const std::vector<Row> rows = {
        {"an empty name", [&] { ASSERT_TRUE(hvtest::ClickViewable(*bench_, kSave)); },
         "No name has been assigned to the policy", "OK"},
        {"a job without sets",
         [&] {
             ASSERT_NO_FATAL_FAILURE(Type(kName, "P2"));
             ASSERT_TRUE(hvtest::ClickViewable(*bench_, kSave));
         },
         "The job specification is incomplete", "OK"},
        {"next on the last job", [&] { ASSERT_TRUE(hvtest::ClickViewable(*bench_, kNext)); },
         "Create new job in this policy?", "Cancel"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(row.step());
        ASSERT_NO_FATAL_FAILURE(Answer(row.text, row.button));
    }
    EXPECT_EQ(Sent(1469), 0u);
    EXPECT_EQ(Sent(1450), 0u) << "nothing is sent for a refused save";
    EXPECT_EQ(hvtest::FieldEndingIn(bench_->Take(), kJobCount, "label"), "Job 1 of 1")
        << "Cancel adds no job";

    /* Deleting the only job clears it: still one job, its title gone. */
    ASSERT_NO_FATAL_FAILURE(Type(kJobName, "Doomed"));
    ASSERT_TRUE(hvtest::ClickViewable(*bench_, ".PLE_delJobButton"));
    ASSERT_NO_FATAL_FAILURE(Answer("Are you sure you wish to delete this job from the policy", "OK"));
    EXPECT_TRUE(
        hvtest::WaitFor([&] { return hvtest::FieldEndingIn(bench_->Take(), kJobName, "value").empty(); }));
    EXPECT_EQ(hvtest::FieldEndingIn(bench_->Take(), kJobCount, "label"), "Job 1 of 1");

    /* Job 2 incomplete while job 1 is shown: the save shows job 2. */
    ASSERT_NO_FATAL_FAILURE(FillJob("First"));
    ASSERT_TRUE(hvtest::ClickViewable(*bench_, kNext));
    ASSERT_NO_FATAL_FAILURE(Answer("Create new job in this policy?", "OK"));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::FieldEndingIn(bench_->Take(), kJobCount, "label") == "Job 2 of 2"; }));
    ASSERT_TRUE(hvtest::ClickViewable(*bench_, ".PLE_previousButton"));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::FieldEndingIn(bench_->Take(), kJobCount, "label") == "Job 1 of 2"; }));
    ASSERT_TRUE(hvtest::ClickViewable(*bench_, kSave));
    ASSERT_NO_FATAL_FAILURE(Answer("The job specification is incomplete", "OK"));
    EXPECT_EQ(hvtest::FieldEndingIn(bench_->Take(), kJobCount, "label"), "Job 2 of 2");
    EXPECT_EQ(Sent(1450), 0u);

    /* The plug-in filter on MAIL offers only MAIL's selection set; choosing it puts the options
       choice on the default options. */
    ASSERT_NO_FATAL_FAILURE(Choose(kFilter, "MAIL"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Items(kSelection) == "c1 mail"; })) << Items(kSelection);
    ASSERT_NO_FATAL_FAILURE(Choose(kSelection, "c1 mail"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Chosen(kOptions) == "Default Backup Options"; }))
        << Chosen(kOptions);
    bench_->x().Screenshot("policy-editor-filter");
}

TEST_F(PolicyCustomised, SavingAPolicyWithAHandChangedJobWarnsAndCancelSendsNoSave) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen());
    /* Edit Policy lists the server's policies; P1 opens in the editor. */
    ASSERT_NO_FATAL_FAILURE(EditP1());
    const size_t saves = Sent(1450);
    ASSERT_TRUE(hvtest::ClickViewable(*bench_, kSave));
    std::string box;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return !(box = Box("Policy 'P1' contains the following custom jobs")).empty(); },
        std::chrono::seconds(30)))
        << Trace();
    EXPECT_NE(hvtest::DumpField(bench_->Take(), box, "label").find("Job: 'Nightly' Client: 'c1'"),
              std::string::npos)
        << hvtest::DumpField(bench_->Take(), box, "label");
    bench_->x().Screenshot("policy-customised");
    ASSERT_NO_FATAL_FAILURE(Answer("Policy 'P1' contains the following custom jobs", "Cancel"));
    EXPECT_EQ(Sent(1469), 1u);
    EXPECT_EQ(Sent(1450), saves) << "Cancel keeps the custom job: no save";

    /* The policy's warning event is no longer the auditor's: the events dialog still shows it,
       its toggle set. */
    ASSERT_TRUE(hvtest::ClickViewable(*bench_, ".PLE_eventButton"));
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return !hvtest::ViewableEndingIn(bench_->Take(), ".PEVT_warningTog").empty(); },
                        std::chrono::seconds(20)))
        << Trace();
    EXPECT_EQ(hvtest::FieldEndingIn(bench_->Take(), ".PEVT_warningTog", "set"), "1");
    EXPECT_EQ(hvtest::FieldEndingIn(bench_->Take(), ".PEVT_warningsComboText", "value"), "Old warning");
    EXPECT_EQ(hvtest::FieldEndingIn(bench_->Take(), ".PEVT_failedTog", "set"), "0");
    EXPECT_EQ(Sent(4062), 1u);
    bench_->x().Screenshot("policy-events");
}

/* Action 8 on the policy job under c1 in the client view opens c1's real job of it. */
TEST_F(PolicyCustomised, ViewJobOnAPolicyJobUnderAClientOpensThatClientsRealJob) {
    ASSERT_NO_FATAL_FAILURE(OpenClientRows(3));
    bench_->x().Screenshot("policy-tree-open");
    ASSERT_TRUE(TreeRowMethod(3, "View Job")) << Trace();
    EXPECT_TRUE(hvtest::WaitFor([&] { return Windows("^Halvoren Backup") >= 1; }, std::chrono::seconds(30)))
        << Trace();
    /* c1's real job of P1 is job 1, the only stored job: the backup screen is opened on it. (On
       this bench the backup screen's own loading stops at a service the machine lacks.) */
    EXPECT_NE(Trace().find("Policy job 'Nightly' of client 'c1': real job 1\n"), std::string::npos);
    bench_->x().Screenshot("policy-view-job");
}

/* "Policy Events" on P1 in the tree: the policy fetched (1452), the events dialog over the
   screen; its OK with the warning event unticked stores the events alone (1476). */
TEST_F(PolicyCustomised, EventsChangedFromTheTreeAreStoredWithoutTheEditor) {
    ASSERT_NO_FATAL_FAILURE(OpenClientRows(2));
    ASSERT_TRUE(TreeRowMethod(2, "Policy Events")) << Trace();
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return !hvtest::ViewableEndingIn(bench_->Take(), ".PEVT_warningTog").empty(); },
                        std::chrono::seconds(30)))
        << Trace();
    EXPECT_EQ(Sent(1452), 1u);
    EXPECT_EQ(Windows(kEditor), 0u) << "the editor stays down";
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::FieldEndingIn(bench_->Take(), ".PEVT_warningTog", "set") == "1"; }));
    ASSERT_TRUE(hvtest::ClickViewable(*bench_, ".PEVT_warningTog"));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::FieldEndingIn(bench_->Take(), ".PEVT_warningTog", "set") == "0"; }));
    bench_->x().Screenshot("policy-tree-events");
    ASSERT_TRUE(hvtest::ClickViewable(*bench_, ".PEVT_okButton"));
    ASSERT_NO_FATAL_FAILURE(Answer("Successfully updated policy", "OK"));
    EXPECT_EQ(Sent(1476), 1u);
    EXPECT_EQ(Sent(1450), 0u) << "only the events are stored";

    bench_->machine().Shutdown();
    EXPECT_EQ(schedtaskprobe::offline(bench_->machine().home.path(),
                                      [] {
                                          void* found = nullptr;
                                          if (SchedDbGetPolicy(&found, "P1") != 1)
                                              return 100;
                                          auto* p = static_cast<SchedPolicyO*>(found);
                                          const int stored =
                                              p->warningEvent != nullptr && *p->warningEvent ? 1 : 0;
                                          ObjRelease(&found);
                                          return stored;
                                      }),
              0)
        << "P1 keeps no warning event";
}

TEST_F(PolicyEditor, AScreenClosedAfterAFilterLeavesTheListOnlyWhenTheSchedulerDeletedTheFilter) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen());
    ASSERT_TRUE(hvtest::WaitFor([&] { return ClickFirstTreeRow(1000038); }, std::chrono::seconds(20)));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Sent(1456) == 1; }, std::chrono::seconds(20))) << Trace();
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return Count("Got a SCHED_APPLY_POLICY_FILTER_REPLY_MSG message") == 1; },
                        std::chrono::seconds(20)));
    /* Another view deletes the filter; its answer gives the screen back. */
    ASSERT_TRUE(hvtest::ClickViewable(*bench_, ".DEF_toolLoadButton"));
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return Count("Got a SCHED_DELETE_JOB_FILTERS_REPLY_MSG message") == 1; },
                        std::chrono::seconds(20)))
        << Trace();
    EXPECT_EQ(Sent(1442), 1u);
    EXPECT_TRUE(hvtest::WaitFor([&] { return ClickFirstTreeRow(1000038) && Sent(1456) == 2; },
                                std::chrono::seconds(20)))
        << "the screen takes clicks again";
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return Count("Got a SCHED_APPLY_POLICY_FILTER_REPLY_MSG message") == 2; },
                        std::chrono::seconds(20)));
    ASSERT_TRUE(ClickLabelled("File"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return ClickLabelled("Close"); }));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows(kScreen) == 0; }, std::chrono::seconds(20)));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return Trace().find("leaves the list of policy screens") != std::string::npos; },
        std::chrono::seconds(20)))
        << Trace();
    const std::string trace = Trace();
    const size_t deletion = trace.rfind("Send message 1442 to plugin");
    const size_t deleted = trace.rfind("Got a SCHED_DELETE_JOB_FILTERS_REPLY_MSG message");
    const size_t left = trace.find("leaves the list of policy screens");
    ASSERT_NE(deletion, std::string::npos);
    ASSERT_NE(deleted, std::string::npos);
    EXPECT_LT(deletion, deleted);
    EXPECT_LT(deleted, left) << "the record stays until the scheduler confirms";
}

/* The client policies chooser of c1: PA (its policy) out, PB and PC in. */
TEST_F(ClientPolicies, MovingAClientIntoTwoPoliciesAndOutOfOneSendsThreeUpdatesAndOneSummary) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen());
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::ClickViewable(*bench_, ".DEF_toolSaveButton"); }));
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return Trace().find("Send message 1701 to plugin") != std::string::npos; }));
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass == 0 ? "no change" : "three changes");
        const size_t sent = Sent(1471);
        ASSERT_TRUE(hvtest::WaitFor(
            [&] {
                /* The tree holder keeps the view it was made with (the domain view). */
                if (!ClickTreeRow(1000038, 0, 3))
                    return false;
                if (hvtest::WaitFor([&] { return ReleaseOn("Client Policies"); }, std::chrono::seconds(5)))
                    return true;
                hvtest::Xdo(*bench_, {"mouseup", "3"});
                return false;
            },
            std::chrono::seconds(30)))
            << Trace();
        ASSERT_TRUE(hvtest::WaitFor([&] { return Windows("^Halvoren Client Policies Manager$") == 1; },
                                    std::chrono::seconds(20)))
            << Trace();
        if (pass == 1) {
            /* Both lists of a switch have one name, so the dump keeps one of them (Available):
               Selected's first row is where Available's first row is, under its own label. */
            ASSERT_TRUE(ClickSelectedFirstRow());
            ASSERT_TRUE(hvtest::ClickViewable(*bench_, ".->"));
            for (const char* policy : {"PB", "PC"}) {
                ASSERT_TRUE(
                    hvtest::WaitFor([&] { return ClickInAnyList(".BK_serverSelectionInput", policy); }));
                ASSERT_TRUE(hvtest::ClickViewable(*bench_, ".<-"));
            }
            bench_->x().Screenshot("policy-client-policies");
        }
        ASSERT_TRUE(ClickLabelled("OK"));
        ASSERT_NO_FATAL_FAILURE(Answer("Policy(s) Saved", "OK"));
        EXPECT_EQ(Sent(1471), sent + (pass == 0 ? 0 : 3));
    }
    /* One request at a time: each 1471 is answered before the next goes. */
    int outstanding = 0, most = 0;
    for (const std::string& line : hvtest::TextLines(Trace())) {
        if (line.find("Send message 1471 to plugin") != std::string::npos)
            most = std::max(most, ++outstanding);
        else if (line.find("Got a SCHED_POLICY_APPLY_CLIENTS_REPLY_MSG message from plugin") !=
                 std::string::npos)
            outstanding--;
    }
    EXPECT_EQ(most, 1);
}

/* Manage Sets opens the set management screen on the editor's choices; a schedule set saved there
   through its Save Set dialog is offered in the editor once that screen closes. */
TEST_F(PolicySets, ASetSavedInTheSetManagerIsOfferedWhenItCloses) {
    ASSERT_NO_FATAL_FAILURE(OpenEditor());
    ASSERT_NO_FATAL_FAILURE(Choose(kSchedule, "Weekdays 11pm"));
    ASSERT_TRUE(hvtest::ClickViewable(*bench_, ".PLE_manageSetsButton"));
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return Windows("^Halvoren Set Management$") == 1; }, std::chrono::seconds(30)))
        << Trace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::ClickViewable(*bench_, ".tabBar.tab3"); }));
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::ClickViewable(*bench_, ".SHT_scheduleSetSaveBut"); },
                                std::chrono::seconds(30)))
        << Trace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::ClickViewable(*bench_, ".SET_saveSetNameInput"); }))
        << Trace();
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"type", "--delay", "30", "Sundays 1am"}));
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return hvtest::FieldEndingIn(bench_->Take(), ".SET_saveSetNameInput", "value") == "Sundays 1am";
    }));
    ASSERT_TRUE(hvtest::ClickViewable(*bench_, ".SET_saveOkButton"));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::FieldEndingIn(bench_->Take(), ".SHT_scheduleSetNameTxt", "label") == "Sundays 1am";
        },
        std::chrono::seconds(30)))
        << Trace();
    bench_->x().Screenshot("policy-set-manager");
    EXPECT_EQ(Items(kSchedule).find("Sundays 1am"), std::string::npos) << "not before the manager closes";
    /* The set management screen's File menu, Close. */
    ASSERT_TRUE(hvtest::WaitFor([&] { return ClickLabelledIn("BK_", "File"); }));
    ASSERT_TRUE(hvtest::WaitFor([&] { return ClickLabelledIn("BK_", "Close"); }));
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return Windows("^Halvoren Set Management$") == 0; }, std::chrono::seconds(30)));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Items(kSchedule).find("Sundays 1am") != std::string::npos; },
                                std::chrono::seconds(30)))
        << Items(kSchedule);
    bench_->x().Screenshot("policy-sets-again");
}

TEST_F(PolicyEditor, AFifthScreenRingsTheBellAndIsRefused) {
    for (int i = 0; i < 4; i++)
        ASSERT_NO_FATAL_FAILURE(OpenScreen()) << i;
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"key", "--window", main_, "p"}));
    EXPECT_TRUE(hvtest::WaitFor([&] { return !Box("Too many policy management screens open").empty(); }))
        << Trace();
    EXPECT_EQ(Windows(kScreen), 4u);
    bench_->x().Screenshot("policy-fifth-screen");
}

TEST_F(PolicyRefresh, WithNothingChangedEachCycleIsOneCookieCheckAndTheShownViewAgainChecksTheTree) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen());
    /* A cycle that finds no tree shown yet (its first fill still on its way) drops the cookie,
     * and the first cycle after the tree shows then checks the tree once: two cookie checks
     * after the last such cycle, the cookie is current. */
    auto checksSinceTheTreeShowed = [&] {
        const std::string text = Trace();
        size_t at = text.rfind("No policy tree shown yet");
        size_t n = 0;
        for (at = text.find("Send message 1473 to plugin", at == std::string::npos ? 0 : at);
             at != std::string::npos; at = text.find("Send message 1473 to plugin", at + 1))
            n++;
        return n;
    };
    ASSERT_TRUE(hvtest::WaitFor([&] { return checksSinceTheTreeShowed() >= 2; }, std::chrono::seconds(30)))
        << Trace();
    const size_t checks = Sent(1464);
    const size_t cycles = Sent(1473);
    ASSERT_TRUE(hvtest::WaitFor([&] { return Sent(1473) >= cycles + 4; }, std::chrono::seconds(30)));
    EXPECT_EQ(Sent(1464), checks) << "a current cookie sends no tree check";
    /* The view shown chosen again: the tree is checked at once, without a cookie. */
    ASSERT_TRUE(hvtest::ClickViewable(*bench_, ".DEF_toolNewButton"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Sent(1464) == checks + 1; }, std::chrono::seconds(10)))
        << Trace();
    bench_->x().Screenshot("policy-refresh");
}

/* "Regular Jobs" filters the job view on jobs of no policy ("n/a"); a report row's "Edit Report
   Job" opens the report job editor, a restore row's own "View Restore Job" the restore screen
   once the auditor has confirmed the privilege. */
TEST_F(RegularJobs, TheRegularJobsFolderListsOnlyJobsOfNoPolicyAndItsReportAndRestoreRowsOpenTheirScreens) {
    ASSERT_NO_FATAL_FAILURE(FilterRegularJobs());
    bench_->x().Screenshot("policy-regular-jobs");
    ASSERT_TRUE(RowMethod("Restore", "View Restore Job")) << Trace();
    EXPECT_TRUE(hvtest::WaitFor([&] { return Windows("^Halvoren Restore") >= 1; }, std::chrono::seconds(30)))
        << Trace();
    bench_->x().Screenshot("policy-restore-row");
    /* The restore screen opened over the screen: the screen comes to the top again. */
    const std::vector<std::string> screens =
        hvtest::TextLines(hvtest::XdoOut(*bench_, {"search", "--onlyvisible", "--name", kScreen}));
    ASSERT_EQ(screens.size(), 1u);
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"windowraise", screens[0]}));
    /* A report row's "Edit Report Job" opens the report job editor on it (its tab bar shows). */
    ASSERT_TRUE(RowMethod("Report", "Edit Report Job")) << Trace();
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            for (const auto& [path, fields] : bench_->Take())
                for (const std::string& f : fields)
                    if (f.rfind("tab_titles=Components|", 0) == 0)
                        return true;
            return false;
        },
        std::chrono::seconds(30)))
        << Trace();
    EXPECT_TRUE(hvtest::WaitFor([&] { return Count("Policy screen action 46 on") == 1; })) << Trace();
    bench_->x().Screenshot("policy-report-row");
}

/* The Details list reads as a table: every title stands over its own column with room after
   it, the cells of the shown rows start under their titles, and tesseract reads the titles as
   separate words; made wider with its window, the list still reads so. */
TEST_F(RegularJobs, ThePolicyDetailsListsTitlesStandOverTheirColumnsAtAnyWidth) {
    ASSERT_NO_FATAL_FAILURE(FilterRegularJobs());
    const std::string tail = ".treelistform.wizzyframe.wizzyForm.wizzy";
    auto field = [](const std::vector<std::string>& line, const std::string& key) {
        for (const std::string& f : line)
            if (f.rfind(key + "=", 0) == 0)
                return f.substr(key.size() + 1);
        return std::string();
    };
    std::vector<std::string> line, clip;
    int shown = 0;
    std::string misplaced;
    EXPECT_TRUE(hvtest::WaitFor([&] {
        hvtest::GuiDump dump = bench_->Take();
        line = hvtest::ViewableEndingIn(dump, tail);
        clip = hvtest::ViewableEndingIn(dump, tail + ".wizzyTitleClip");
        misplaced = hvtest::MisplacedCells(field(line, "heads"), field(line, "cells"), &shown);
        return misplaced.empty() && shown >= 3;
    })) << misplaced
        << "\nheads " << field(line, "heads") << "\ncells " << field(line, "cells") << "\nwidths "
        << field(line, "widths");
    /* Each column is at least as wide as its title's text in the list's font ("fixed", six
       pixels a character) with a blank after it. */
    const std::vector<std::string> spans = hvtest::SplitAt(field(line, "heads"), ',');
    const char* const titles[] = {"Time", "Job Title", "Policy", "Type", "Id"};
    ASSERT_GE(spans.size(), std::size(titles));
    for (size_t c = 0; c < std::size(titles); c++) {
        const int x0 = std::stoi(spans[c]), x1 = std::stoi(spans[c].substr(spans[c].find('-') + 1));
        EXPECT_GE(x1 - x0, 6 * static_cast<int>(std::strlen(titles[c]) + 1))
            << titles[c] << " in " << spans[c];
    }
    bench_->x().Screenshot("policy-details-titles");
    ASSERT_GE(clip.size(), 9u);
    const std::string read =
        hvtest::ReadOff(bench_->x().ScreenshotPath("policy-details-titles"), std::stoi(clip[5]),
                        std::stoi(clip[6]), std::stoi(clip[7]), std::stoi(clip[8]));
    for (const char* word : {"Time", "Job", "Title", "Policy", "Type"})
        EXPECT_NE(read.find(word), std::string::npos) << word << " not read in: " << read;
    EXPECT_EQ(read.find("TimeJob"), std::string::npos) << read;
    EXPECT_EQ(read.find("PolicyType"), std::string::npos) << read;

    /* A wider window widens the list, and the cells still stand under their titles. */
    const std::vector<std::string> windows =
        hvtest::TextLines(hvtest::XdoOut(*bench_, {"search", "--onlyvisible", "--name", kScreen}));
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_GT(line.size(), 8u);
    const int before = std::stoi(line[7]);
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"windowsize", "--sync", windows[0], "1200", "700"}));
    EXPECT_TRUE(hvtest::WaitFor([&] {
        line = hvtest::ViewableEndingIn(bench_->Take(), tail);
        misplaced = hvtest::MisplacedCells(field(line, "heads"), field(line, "cells"), &shown);
        return line.size() > 8 && std::stoi(line[7]) > before + 100 && misplaced.empty() && shown >= 3;
    })) << "list "
        << (line.size() > 8 ? line[7] : "?") << " wide, at first " << before << "\n"
        << misplaced;
    bench_->x().Screenshot("policy-details-wider");
}

/* "ops" may not change policies: the scheduler refuses each save. A policy opened and not saved
   since keeps its edits; a new one never saved makes way for a new empty policy. */
TEST_F(PolicyAsOps, ARefusedSaveKeepsAnOpenedPolicysEditsAndEmptiesANeverSavedOne) {
    const char refused[] = "Permission denied - 'Administer Policies' privilege required";
    ASSERT_NO_FATAL_FAILURE(OpenScreen());
    ASSERT_NO_FATAL_FAILURE(EditP1());
    ASSERT_EQ(Field(kJobName), "Nightly");
    ASSERT_NO_FATAL_FAILURE(Type(kJobName, "Renamed"));
    ASSERT_TRUE(hvtest::ClickViewable(*bench_, kSave));
    /* P1 holds a hand-changed job: the warning first. */
    ASSERT_NO_FATAL_FAILURE(Answer("Policy 'P1' contains the following custom jobs", "OK"));
    ASSERT_NO_FATAL_FAILURE(Answer(refused, "OK"));
    EXPECT_EQ(Field(kJobName), "Renamed");
    EXPECT_EQ(Field(kName), "P1");
    EXPECT_EQ(hvtest::FieldEndingIn(bench_->Take(), kJobCount, "label"), "Job 1 of 1");
    bench_->x().Screenshot("policy-refused-saved");

    /* A new policy, never saved, refused: the editor starts again empty. */
    ASSERT_TRUE(hvtest::ClickViewable(*bench_, ".PLE_newPolButton"));
    /* (A typed title does not mark the editor modified: New asks nothing.) */
    ASSERT_TRUE(hvtest::WaitFor([&] { return Field(kName).empty(); })) << Field(kName);
    /* New asks for the set lists again: every choice is offered. */
    ASSERT_NO_FATAL_FAILURE(WaitForSetLists());
    ASSERT_NO_FATAL_FAILURE(Type(kName, "P9"));
    ASSERT_NO_FATAL_FAILURE(FillJob("Fresh"));
    const size_t saves = Sent(1450);
    ASSERT_TRUE(hvtest::ClickViewable(*bench_, kSave));
    ASSERT_NO_FATAL_FAILURE(Answer(refused, "OK"));
    EXPECT_EQ(Sent(1450), saves + 1);
    EXPECT_TRUE(hvtest::WaitFor([&] { return Field(kName).empty() && Field(kJobName).empty(); }))
        << Field(kName) << " / " << Field(kJobName);
    EXPECT_EQ(hvtest::FieldEndingIn(bench_->Take(), kJobCount, "label"), "Job 1 of 1");
    bench_->x().Screenshot("policy-refused-new");
}

/* A saved policy is a job change of the scheduler's: it costs one tree check (1464), then the
   cycle goes back to cookie checks only. Save As under a new name stores a second policy; onto a
   stored name it asks first, and Cancel sends nothing. */
TEST_F(PolicyRefresh, ASaveCostsOneTreeCheckAndSaveAsStoresUnderTheNewName) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen());
    ASSERT_TRUE(hvtest::WaitFor([&] { return Sent(1473) >= 2; }, std::chrono::seconds(30))) << Trace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::ClickViewable(*bench_, ".DEF_toolSubmitButton"); }));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows(kEditor) == 1; }, std::chrono::seconds(20))) << Trace();
    ASSERT_NO_FATAL_FAILURE(WaitForSetLists());
    ASSERT_NO_FATAL_FAILURE(Type(kName, "P1"));
    ASSERT_NO_FATAL_FAILURE(FillJob("Nightly"));
    const size_t checks = Sent(1464);
    ASSERT_TRUE(hvtest::ClickViewable(*bench_, kSave));
    ASSERT_NO_FATAL_FAILURE(Answer("Successfully created policy P1", "OK"));
    /* The scheduler's cookie moved: one tree check, then cookie checks only. */
    ASSERT_TRUE(hvtest::WaitFor([&] { return Sent(1464) == checks + 1; }, std::chrono::seconds(30)))
        << Trace();
    const size_t cookies = Sent(1473);
    ASSERT_TRUE(hvtest::WaitFor([&] { return Sent(1473) >= cookies + 4; }, std::chrono::seconds(30)));
    EXPECT_EQ(Sent(1464), checks + 1) << "one tree check for one change";

    ASSERT_NO_FATAL_FAILURE(SaveAs("P2"));
    ASSERT_NO_FATAL_FAILURE(Answer("Successfully created policy P2", "OK"));
    EXPECT_EQ(Field(kName), "P2");
    EXPECT_EQ(Sent(1450), 2u);
    EXPECT_EQ(Sent(1469), 1u) << "Save As makes no customised-jobs check";
    bench_->x().Screenshot("policy-save-as");

    /* A stored name: the overwrite question, and Cancel keeps what is stored. */
    ASSERT_NO_FATAL_FAILURE(SaveAs("P1"));
    ASSERT_NO_FATAL_FAILURE(Answer("Current policy Exists.", "Cancel"));
    EXPECT_EQ(Sent(1450), 2u);

    bench_->machine().Shutdown();
    EXPECT_EQ(schedtaskprobe::offline(bench_->machine().home.path(),
                                      [] { return CountMadeJobs("P1") * 10 + CountMadeJobs("P2"); }),
              0)
        << "both stored (a policy without clients has no real jobs)";
}

/* "ops" may not view backup jobs: "View Job" on a row is refused in the permission box, and no
   backup screen opens. */
TEST_F(RegularJobsAsOps, ViewJobOnARowWithoutTheBackupJobsPrivilegeShowsThePermissionBox) {
    ASSERT_NO_FATAL_FAILURE(FilterRegularJobs());
    ASSERT_TRUE(RowMethod("Backup", "View Job")) << Trace();
    ASSERT_NO_FATAL_FAILURE(Answer("Permission denied - 'View backup jobs' privilege required", "OK"));
    bench_->x().Screenshot("policy-row-denied");
    EXPECT_EQ(Windows("^Halvoren Backup"), 0u);
}

} // namespace
