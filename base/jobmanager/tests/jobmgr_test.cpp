// The real hvjobmgr, started by the real hvsched through the process manager for phases that
// fell due while the scheduler was down: the frame (arguments, the kill before a task), the
// plug-ins' tasks, exit codes and deaths turned into the final status the scheduler records,
// the sets a restore job reads, and the end when the scheduler goes away. Plug-ins are the
// scripted test plug-ins; the media manager is the real hvmedmgr with no drive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/timeout.h"
#include "core/msgbase.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tree.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"
#include "logread.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "messages/jobfetch.h"
#include "messages/jobstatus.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plgjobmgr.h"
#include "scheduler/schedcomplete.h"
#include "scheduler/schedjobs.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedlists.h"
#include "jobmgr.h"
#include "jobmgrprobe.h"
#include "realmedmgr.h"
#include "testplugin.h"

namespace {

/* ---- the schedule database, written before the machine starts and read after it stopped ---- */

MemPoolId pool() {
    return MemGetDefaultPoolId();
}

char* dup(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), pool());
}

void addSet(const char* table, const std::string& name, void* object) {
    auto* record = jobMgrMake<JobGuiSetRecordO>(JOB_GUI_SET_RECORD_MAGIC, JOB_GUI_SET_RECORD_FORMAT);
    record->name = dup(name);
    record->object = object;
    SchedDbAddSet(nullptr, nullptr, record, table);
    ObjRelease(&record);
}

GuiTreeDataO* treeNode(int32_t type, const std::string& name) {
    auto* data = jobMgrMake<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
    data->view.value = type;
    data->view.text = dup(name);
    return data;
}

/* A backup job's own selection set (no two jobs share an index): the client, the primary below. */
void addBackupSelections(const std::string& title, const std::string& primary, PhaseDescriptionO* phase) {
    auto* selections = jobMgrMake<BackupSelectionsO>(BACKUP_SELECTIONS_MAGIC, BACKUP_SELECTIONS_FORMAT);
    selections->tree = TreeNewFromPool(pool());
    GuiTreeDataO* client = treeNode(1001, SysLocalMachineName());
    GuiTreeDataO* plugin = treeNode(2001, primary);
    TreeAddItem(plugin, TreeAddRootItem(client, selections->tree), TREE_LAST_CHILD);
    ObjRelease(&client);
    ObjRelease(&plugin);
    addSet("BackupSelectionSets", title, selections);
    phase->selectionSet = dup(title);
}

/* The sets of a restore job named after its title, one in each table it reads. */
void addRestoreSets(const std::string& title, PhaseDescriptionO* phase, JobDescriptionO* description) {
    addSet("RestoreAdOptsSets", title, jobMgrMake<AdvOptionsO>(ADVOPTIONS_MAGIC, ADVOPTIONS_FORMAT));
    auto* selections = jobMgrMake<RestoreSelectionsO>(RESTORE_SELECTIONS_MAGIC, RESTORE_SELECTIONS_FORMAT);
    selections->tree = TreeNewFromPool(pool());
    addSet("RestoreSelectionSets", title, selections);
    addSet("BackupSelOptionsSets", title, jobMgrMake<PlgScreenO>(PLG_SCREEN_MAGIC, PLG_SCREEN_FORMAT));
    addSet("RestoreTargetClientSets", title,
           jobMgrMake<BackupSelectionsO>(BACKUP_SELECTIONS_MAGIC, BACKUP_SELECTIONS_FORMAT));
    description->optionsSet = dup(title);
    phase->selectionSet = dup(title);
    phase->targetSet = dup(title);
    auto* options =
        jobMgrMake<SelectionOptionsSetO>(SELECTION_OPTIONS_SET_MAGIC, SELECTION_OPTIONS_SET_FORMAT);
    options->name = dup(title);
    ListO* extensions = ListNewFromPool(0, pool());
    ListAddLastItem(extensions, options);
    ObjRelease(&options);
    phase->plugins->cookie = extensions;
}

/* seedJob - the job of buildJob with its sets, and its phase due an hour ago; "job ID" */
bool seedJob(std::istringstream& in, std::ostringstream& out) {
    std::string primary;
    JobRecordO* record = hvtest::BuildProbeJob(in, primary);
    if (record == nullptr)
        return false;
    auto* phase = static_cast<PhaseDescriptionO*>(record->description->phases->first->item);
    if (record->type == JOB_TYPE_RESTORE)
        addRestoreSets(record->title, phase, record->description);
    else
        addBackupSelections(record->title, primary, phase);
    int32_t id = 0;
    bool ok = SchedDbAddJob(&id, record) == 1;
    SchedPhaseInfoO* due = nullptr;
    ok = ok && SchedPhaseInfoCreate(&due, id, 1, 1, int32_t(time(nullptr) - 3600)) &&
         SchedDbAddScheduledPhase(due);
    ObjRelease(&due);
    ObjRelease(&record);
    if (ok)
        out << "job " << id << "\n";
    return ok;
}

int32_t noEvent(const char*, const char*, const char*) {
    return 1;
}
char* noUser(void*) {
    return nullptr;
}

/* scheduleDatabase - the seed (input lines "job ...") or the read-back ("history" and
 * "status JOB") of the home's schedule database, in a child of the test; output to a file */
int scheduleDatabase(bool seed, const std::string& input, const std::string& output) {
    std::istringstream commands(input);
    std::ostringstream out;
    ContextInitialize();
    SchedDbSetEventSink(noEvent);
    SchedDbSetUserNameSource(noUser);
    if (SchedJobListInitialize() != 1 || SchedDbInitialize() != 1)
        return 2;
    for (std::string line; std::getline(commands, line);) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (seed && word == "job" && !seedJob(in, out))
            return 1;
        int32_t job = 0, status = -1;
        if (!seed && word == "status" && in >> job) {
            SchedJobGetCompletionStatus(&status, job, 1, 1);
            out << "status " << job << " " << status << "\n";
        }
        if (!seed && word == "history") {
            ListO* list = nullptr;
            SchedDbGetHistory(&list);
            for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
                auto* c = static_cast<SchedChangesO*>(n->item);
                out << "history " << c->jobId << " " << (c->message != nullptr ? c->message : "") << "\n";
            }
            ObjRelease(&list);
        }
    }
    SchedDbClose();
    hvtest::WriteFile(output, out.str());
    return 0;
}

struct RoleHook {
    RoleHook() { hvtest::PlayJobPeerRole(); }
};
RoleHook gRoleHook;

const char* const kPlugins[] = {"plugA", "plugB", "plugC"};

class JobManager : public ::testing::Test {
protected:
    void make(const std::string& extraStartOfDay = "") {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::ProgramStanza("Logging Daemon", hvtest::BuiltProgram("hvlogdaemon")) +
                           hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("Schedule Manager", hvtest::BuiltProgram("hvsched")) +
                           hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                           hvtest::ProgramStanza("Script Plugin", hvtest::BuiltProgram("hvplgscript")) +
                           realmedmgr::Programs();
        for (const char* p : kPlugins)
            options.programs += hvtest::ProgramStanza(p, std::string("bin/") + p + ".sh");
        options.procmgr = hvtest::LogDaemonStartOfDay(1) + realmedmgr::StartOfDay(3) +
                          hvtest::StartOfDayStanza("Schedule Manager", 4, true) + extraStartOfDay;
        options.roles = {"plugA", "plugB", "plugC"};
        machine_ = std::make_unique<hvtest::Machine>(options);
        /* The scripts a plug-in asks for: their user parameter is their exit status. */
        machine_->home.write("scripts/exit.sh", "#!/bin/sh\nexit \"$HV_USER_ARG\"\n");
        chmod(machine_->home.file("scripts/exit.sh").c_str(), 0755);
        realmedmgr::PrepareHome(machine_->home.path());
        machine_->home.write("config/scheduler.cfg", "[Jobs]\nMaximum Active=20\n");
    }
    void TearDown() override {
        if (machine_ != nullptr) {
            hvtest::WriteFile(machine_->home.file("testplugin.release"), "");
            machine_->Shutdown();
        }
    }

    /* database - runs this program on the home's schedule database; its standard output */
    std::vector<std::string> database(bool seed, const std::string& input) const {
        std::string home = machine_->home.path(), output = machine_->home.file("db-output.txt");
        int pid = hvtest::StartChild([&] {
            setenv("HVHOME", home.c_str(), 1);
            return scheduleDatabase(seed, input, output);
        });
        EXPECT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(60)), 0);
        std::vector<std::string> lines;
        std::istringstream out(hvtest::ReadFile(output));
        for (std::string line; std::getline(out, line);)
            lines.push_back(line);
        return lines;
    }
    /* seed - the jobs' ids, in order */
    std::vector<int> seed(const std::vector<std::string>& jobs) const {
        std::string input;
        for (const std::string& j : jobs)
            input += "job " + j + "\n";
        std::vector<int> ids;
        for (const std::string& line : database(true, input))
            if (line.rfind("job ", 0) == 0)
                ids.push_back(std::stoi(line.substr(4)));
        EXPECT_EQ(ids.size(), jobs.size());
        return ids;
    }
    /* The last history text of the job and its completion status, after the machine stopped. */
    std::pair<std::string, int> result(int job) const {
        std::string last;
        int status = -1;
        for (const std::string& line : database(false, "history\nstatus " + std::to_string(job) + "\n")) {
            std::string prefix = "history " + std::to_string(job) + " ";
            if (line.rfind(prefix, 0) == 0)
                last = line.substr(prefix.size());
            if (line.rfind("status " + std::to_string(job) + " ", 0) == 0)
                status = std::stoi(line.substr(line.rfind(' ') + 1));
        }
        return {last, status};
    }
    void knobs(const std::string& plugin, int job, const std::string& text) const {
        hvtest::SetTestPluginKnobs(machine_->home.path(), plugin, job, text);
    }
    std::vector<int32_t> logged() const {
        std::vector<int32_t> ids;
        for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(machine_->home.path()))
            ids.push_back(r.logId);
        return ids;
    }
    size_t loggedCount(int32_t id) const {
        std::vector<int32_t> ids = logged();
        return size_t(std::count(ids.begin(), ids.end(), id));
    }
    bool waitLogged(int32_t id, size_t count, int seconds = 45) const {
        return hvtest::WaitFor([&] { return loggedCount(id) >= count; }, std::chrono::seconds(seconds));
    }
    std::string jobmgrTraces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvjobmgr"); }
    std::vector<std::string> notes(const std::string& prefix) const {
        return hvtest::TestPluginNotes(machine_->home.path(), prefix);
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

/* askPmgrToKill - an adopted child has the process manager end the process (mode 0: its
 * PMGR_KILL_YOURSELF_MSG, 1: a hard kill); the child's exit status */
int askPmgrToKill(int32_t id, int32_t mode) {
    int pid = hvtest::StartChild([id, mode] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Kill probe", PROC_TAG_END))
            return 90;
        MsgAddressO* target = nullptr;
        MsgCreateAddress(&target, SysLocalMachineName(), id);
        int result = ProcKillProcess(target, mode) ? 0 : 91;
        ObjRelease(&target);
        ProcCleanup(0);
        return result;
    });
    return hvtest::WaitExit(pid, std::chrono::seconds(30));
}

/* The process id the first job manager traced at its start, or -1. */
int32_t jobManagerId(const std::string& traces) {
    size_t at = traces.find("HV Process Id '");
    return at == std::string::npos ? -1 : std::stoi(traces.substr(at + 15));
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(JobManagerFrame, AnyArgumentCountButOneIsRefusedWithoutALogFile) {
    const std::vector<std::vector<std::string>> cases = {{}, {"12", "13"}};
    for (const std::vector<std::string>& args : cases) {
        hvtest::TempHome home;
        hvtest::RunResult r =
            hvtest::RunProgram(hvtest::BuiltProgram("hvjobmgr"), args, {{"HVHOME", home.path()}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Must be started by the Process Manager\n");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
            EXPECT_EQ(entry.path().filename().string().find("hvjobmgr"), std::string::npos) << entry.path();
    }
}

TEST_F(JobManager, AKillBeforeTheTaskEndsItWithTheUnknownReasonRecord) {
    make(hvtest::StartOfDayStanza("Job Manager", 5, false));
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return jobmgrTraces().find("Entering message loop") != std::string::npos; },
                        std::chrono::seconds(60)))
        << jobmgrTraces();
    ASSERT_EQ(askPmgrToKill(jobManagerId(jobmgrTraces()), 0), 0);
    EXPECT_TRUE(waitLogged(100034, 1, 30)) << jobmgrTraces();
    EXPECT_NE(jobmgrTraces().find("Message loop completed"), std::string::npos);
    EXPECT_EQ(loggedCount(100033), 0u);
}

// Each row: the job (type, phase type, title, plug-ins), each plug-in's knobs, and what the
// scheduler keeps of the phase: the final report's text and the completion status.
TEST_F(JobManager, PluginExitCodesBecomeTheStatusTheSchedulerRecords) {
    struct Case {
        const char* job;
        std::vector<std::pair<const char*, const char*>> knobs;
        const char* history;
        int completion;
    };
    const std::vector<Case> cases = {
        {"1 1 Plain plugA*", {{"plugA", "exit 0\n"}}, "Backup Completed", SCHED_COMPLETION_SUCCESS},
        {"1 1 Flagged plugA*",
         {{"plugA", "exit 257\n"}},
         "Backup Completed with warnings",
         SCHED_COMPLETION_WARNINGS},
        {"1 1 Scripted plugA plugB* plugC+",
         {{"plugA", "exit 0\n"}, {"plugB", "exit 2\n"}, {"plugC", "exit 0\n"}},
         "Backup Failed",
         SCHED_COMPLETION_FAILED},
        {"1 1 Trailing plugA* plugB",
         {{"plugA", "exit 0\n"}, {"plugB", "exit 2\n"}},
         "Backup Completed with warnings",
         SCHED_COMPLETION_WARNINGS},
        {"1 1 Unknown plugA*", {{"plugA", "exit 9\n"}}, "Backup Failed", SCHED_COMPLETION_FAILED},
        {"1 1 Dying plugA* plugB", {{"plugA", "die\n"}}, "Backup Failed", SCHED_COMPLETION_FAILED},
        {"2 2 Restoring plugA*", {{"plugA", "exit 0\n"}}, "Restore Completed", SCHED_COMPLETION_SUCCESS},
        // A plug-in that cannot be started is logged and skipped to the one that runs after failures.
        {"1 1 Missing plugA* plugX plugB plugC+",
         {{"plugA", "exit 0\n"}, {"plugC", "exit 0\n"}},
         "Backup Completed",
         SCHED_COMPLETION_SUCCESS},
        // Scripts a plug-in asks for: a clean end is success, an exit status that is not 0 is not.
        {"1 1 Scripting plugA*",
         {{"plugA", "script exit.sh 0\nscript exit.sh 2\nexit 0\n"}},
         "Backup Completed",
         SCHED_COMPLETION_SUCCESS},
    };
    make();
    std::vector<std::string> jobs;
    for (const Case& c : cases)
        jobs.push_back(c.job);
    std::vector<int> ids = seed(jobs);
    ASSERT_EQ(ids.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        for (const auto& [plugin, text] : cases[i].knobs)
            knobs(plugin, ids[i], text);
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(waitLogged(100033, cases.size())) << jobmgrTraces();
    std::vector<std::string> tasks = notes("task ");
    ASSERT_TRUE(machine_->Shutdown());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].job);
        auto [history, completion] = result(ids[i]);
        EXPECT_EQ(history, cases[i].history);
        EXPECT_EQ(completion, cases[i].completion);
    }
    const std::string job = std::to_string(ids[0]);
    // The first plug-in task of each job manager has the first task id and the JOB_INSTANCE.
    EXPECT_TRUE(has(tasks, "task plugA 2 314159 " + job + " 1 1 1 JOB_INSTANCE"))
        << testing::PrintToString(tasks);
    EXPECT_TRUE(has(tasks, "task plugA 3 314159 " + std::to_string(ids[6]) + " 1 1 1 JOB_INSTANCE"));
    // Only the post-script runs after the primary failed, told that it did.
    const std::string scripted = std::to_string(ids[2]);
    EXPECT_TRUE(has(tasks, "task plugC 2 314161 " + scripted + " 1 1 0 JOB_INSTANCE"));
    // The plug-in after one that died never runs.
    for (const std::string& t : tasks)
        EXPECT_NE(t.rfind("task plugB 2 314160 " + std::to_string(ids[5]), 0), 0u) << t;
    // The flags of 257 travel with every later report; 1545 after the exit status is answered.
    std::string traces = jobmgrTraces();
    EXPECT_NE(traces.find("Status 'Backup Completed with warnings' value 0x101 final 1"), std::string::npos);
    EXPECT_NE(traces.find("Status 'Backup Completed with warnings' value 0x1 final 1"), std::string::npos);
    EXPECT_TRUE(has(notes("disconnected "), "disconnected plugA"));
    // A restore reads its sets from the restore tables, its options set from the backup one.
    for (const char* table :
         {"RestoreAdOptsSets", "RestoreSelectionSets", "BackupSelOptionsSets", "RestoreTargetClientSets"})
        EXPECT_NE(traces.find("Request set 'Restoring' from table '" + std::string(table) + "'"),
                  std::string::npos)
            << table;
    EXPECT_GE(loggedCount(100062), cases.size());
    // The missing plug-in's start failed with its error logged; plugB after it never ran.
    const std::string missing = std::to_string(ids[7]);
    EXPECT_TRUE(has(tasks, "task plugC 2 314161 " + missing + " 1 1 0 JOB_INSTANCE"))
        << testing::PrintToString(tasks);
    size_t startErrors = 0;
    for (int32_t id = 100038; id <= 100050; ++id)
        startErrors += loggedCount(id);
    EXPECT_EQ(startErrors, 1u);
    EXPECT_EQ(notes("script plugA"), (std::vector<std::string>{"script plugA 1", "script plugA 0"}));
    EXPECT_EQ(loggedCount(100490), 2u) << "each script's end is logged by the script plug-in";
}

// Abort and stop, as the scheduler passes them on for a monitor: a plug-in that obeys the
// abort ends the job at once, one that ignores it is killed after 30 seconds; a stop is
// reported and passed to the plug-in, whose own exit status ends the job. An exit status
// from a process that is no child changes nothing. A phase given in resume mode (14) runs
// as its resumed type.
TEST_F(JobManager, AbortAndStopEndTheJobWithTheirReports) {
    make();
    knobs("plugA", 901, "linger\n");
    knobs("plugA", 902, "ignoreabort\nlinger\n");
    knobs("plugA", 903, "linger\nexit 4\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    std::vector<hvtest::ProbeJob> jobs = {{901, "1 1 Obeying plugA*", "abort"},
                                          {902, "1 1 Stubborn plugA*", "abort"},
                                          {903, "1 1 Stopped plugA*", "stop"},
                                          {904, "1 1 Resumed plugA*", ""}};
    jobs[3].interfaceType = 14;
    std::string home = machine_->home.path();
    int pid = hvtest::StartChild([&] { return hvtest::RunProbeScheduler(jobs, home); });
    ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(120)), 0) << hvtest::ReadFile(home + "/probe.notes");
    std::vector<std::string> reports = hvtest::LinesStartingWith(home + "/probe.notes", "report ");
    for (const char* line :
         {"report 901 Aborting 0x2 0", "report 901 Backup Aborted 0x3 1", "report 902 Aborting 0x2 0",
          "report 902 Backup Aborted 0x3 1", "report 903 Stopping 0x4 0", "report 903 Backup Stopped 0x4 1",
          "report 904 Resumed Backup Completed 0x0 1"})
        EXPECT_TRUE(has(reports, line)) << line << "\n" << testing::PrintToString(reports);
    // The one that ignored the abort is told to end once the 30 seconds are over; the job
    // manager reports the end without waiting for it, so its note may come after the report.
    EXPECT_TRUE(hvtest::WaitFor([&] { return has(notes(""), "kill plugA"); }, std::chrono::seconds(60)))
        << testing::PrintToString(notes(""));
    std::vector<std::string> said = notes("");
    EXPECT_EQ(std::count(said.begin(), said.end(), "abort plugA"), 2) << testing::PrintToString(said);
    EXPECT_TRUE(has(said, "stop plugA")) << testing::PrintToString(said);
    std::string traces = jobmgrTraces();
    EXPECT_NE(traces.find("Exit status received from an alien"), std::string::npos);
    EXPECT_NE(traces.find("Waiting 30 seconds"), std::string::npos);
    // Each job manager logs its end after the scheduler's last answer; the log daemon stores it later.
    EXPECT_TRUE(waitLogged(100033, 4, 60)) << testing::PrintToString(logged());
    EXPECT_EQ(loggedCount(100033), 4u);
    // A resumed backup phase runs as phase type 6: its plug-in on interface 15, no media rights asked.
    EXPECT_TRUE(has(said, "task plugA 15 314159 904 1 1 1 JOB_INSTANCE")) << testing::PrintToString(said);
    EXPECT_EQ(loggedCount(100058), 1u);
    EXPECT_NE(traces.find("Changing phase type to BACKUP RESUME"), std::string::npos);
}

// The media manager's death (hvmedmgr killed by its pid) fails the job: its plug-in is asked
// to abort and the final report follows; with a keep-alive of one second the alarm runs while
// the plug-in works.
TEST_F(JobManager, TheMediaManagersDeathFailsTheJob) {
    make();
    machine_->home.write("config/jobmgr.cfg", "[Timeouts]\nJob Keep Alive=1\n");
    std::vector<int> ids = seed({"1 1 Unserved plugA*"});
    ASSERT_EQ(ids.size(), 1u);
    knobs("plugA", ids[0], "linger\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(hvtest::WaitFor([&] { return !notes("task plugA").empty(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            std::string t = jobmgrTraces();
            size_t first = t.find("JobMgrJobKeepAliveAction");
            return first != std::string::npos &&
                   t.find("JobMgrJobKeepAliveAction", first + 1) != std::string::npos;
        },
        std::chrono::seconds(20)));
    ASSERT_TRUE(realmedmgr::KillMediaManager());
    ASSERT_TRUE(waitLogged(100033, 1, 30)) << jobmgrTraces();
    ASSERT_TRUE(machine_->Shutdown());
    EXPECT_EQ(result(ids[0]).first, "Backup Failed");
    EXPECT_TRUE(has(notes("abort "), "abort plugA"));
    EXPECT_NE(jobmgrTraces().find("Fatal error: Media Manager died"), std::string::npos);
}

// The scheduler's death fails the job: its plug-in is asked to abort, the failure is logged
// as the job's end, and the job manager exits without a report to any scheduler; the
// scheduler, started again, records the run as cut off.
TEST_F(JobManager, TheSchedulersDeathFailsTheJobWithoutAReport) {
    make();
    std::vector<int> ids = seed({"1 1 Orphan plugA*"});
    ASSERT_EQ(ids.size(), 1u);
    knobs("plugA", ids[0], "linger\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(hvtest::WaitFor([&] { return !notes("task plugA").empty(); }, std::chrono::seconds(60)));
    ASSERT_EQ(askPmgrToKill(5, 1), 0);
    EXPECT_TRUE(waitLogged(100053, 1, 30)) << jobmgrTraces();
    EXPECT_TRUE(
        hvtest::WaitFor([&] { return jobmgrTraces().find("Scheduler has exited bail") != std::string::npos; },
                        std::chrono::seconds(10)));
    EXPECT_TRUE(
        hvtest::WaitFor([&] { return has(notes("abort "), "abort plugA"); }, std::chrono::seconds(30)));
    ASSERT_TRUE(waitLogged(100033, 1, 60)) << jobmgrTraces();
    EXPECT_TRUE(
        hvtest::WaitFor([&] { return hvtest::DescendantPids(hvtest::BuiltProgram("hvjobmgr")).empty(); },
                        std::chrono::seconds(30)));
    std::vector<std::string> status;
    for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(machine_->home.path()))
        if (r.logId == 100062)
            status.push_back(r.text);
    EXPECT_EQ(status, std::vector<std::string>{"Job Status: Backup Failed"});
    ASSERT_TRUE(machine_->Shutdown());
    EXPECT_EQ(jobmgrTraces().find("Report job status to schedule manager"), std::string::npos);
    EXPECT_EQ(result(ids[0]), std::make_pair(std::string("Scheduler aborted whilst job running"), 0));
}

// Connect-back: a plug-in named "name:machine:id" already runs; the job manager opens a new
// channel to it and sends 1547 on it, and the plug-in's exit status ends the job. A name
// without the process id fails the job with its report instead.
TEST_F(JobManager, AConnectBackPluginGetsTheInstanceOnANewChannel) {
    make();
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    knobs("plugK", 0, "connectback\nexit 0\n");
    std::string home = machine_->home.path();
    int plugin = hvtest::StartChild([home] {
        setenv("HVHOME", home.c_str(), 1);
        return hvtest::RunTestPlugin({"plugK", "", home});
    });
    ASSERT_TRUE(hvtest::WaitFor([&] { return !notes("pid plugK ").empty(); }, std::chrono::seconds(30)));
    const std::string id = notes("pid plugK ")[0].substr(10);
    const std::string machine = SysLocalMachineName();
    std::vector<hvtest::ProbeJob> jobs = {{911, "1 1 Joined plugK:" + machine + ":" + id + "*", ""},
                                          {912, "1 1 Unnamed plugK:" + machine + "*", ""}};
    int pid = hvtest::StartChild([&] { return hvtest::RunProbeScheduler(jobs, home); });
    ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(100)), 0) << hvtest::ReadFile(home + "/probe.notes");
    EXPECT_EQ(hvtest::WaitExit(plugin, std::chrono::seconds(30)), 0);
    EXPECT_EQ(notes("info "), std::vector<std::string>{"info plugK"});
    std::vector<std::string> reports = hvtest::LinesStartingWith(home + "/probe.notes", "report ");
    EXPECT_TRUE(has(reports, "report 911 Backup Completed 0x0 1")) << testing::PrintToString(reports);
    EXPECT_TRUE(has(reports, "report 912 Backup Failed 0x2 1")) << testing::PrintToString(reports);
    std::string traces = jobmgrTraces();
    EXPECT_NE(traces.find("Connected back to '" + machine + ":" + id + "'"), std::string::npos);
    EXPECT_NE(traces.find("Failed to parse client process id"), std::string::npos);
    EXPECT_NE(traces.find("Fatal error: Failed to start plugin"), std::string::npos);
}

/* startPlugK - the connect-back test plug-in plugK, started alone; its process id, or "" */
std::string startPlugK(const std::string& home, int* pid) {
    *pid = hvtest::StartChild([home] {
        setenv("HVHOME", home.c_str(), 1);
        return hvtest::RunTestPlugin({"plugK", "", home});
    });
    if (!hvtest::WaitFor([&] { return !hvtest::TestPluginNotes(home, "pid plugK ").empty(); },
                         std::chrono::seconds(30)))
        return "";
    return hvtest::TestPluginNotes(home, "pid plugK ")[0].substr(10);
}

/* refusedSlots - how often the process manager found no slot */
size_t refusedSlots(const std::string& home) {
    std::string traces = hvtest::TraceTextIn(home, "hvpmgr");
    size_t count = 0;
    for (size_t at = traces.find("Can't get any more process slots"); at != std::string::npos;
         at = traces.find("Can't get any more process slots", at + 1))
        ++count;
    return count;
}

/* fillProcessTable - adopted processes until the process manager has no slot left (each
 * waits for HOME/testplugin.unhold); how many joined. The one refused is ended. */
int fillProcessTable(const std::string& home) {
    const std::string joined = home + "/hogs.notes";
    const size_t refused = refusedSlots(home);
    for (int n = 0; n < 40; ++n) {
        int pid = hvtest::StartChild([home, joined] {
            setenv("HVHOME", home.c_str(), 1);
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Slot hog", PROC_TAG_END))
                return 90;
            hvtest::AppendLine(joined, "joined");
            hvtest::WaitFor([&] { return access((home + "/testplugin.unhold").c_str(), F_OK) == 0; },
                            std::chrono::seconds(60));
            ProcCleanup(0);
            return 0;
        });
        hvtest::WaitFor(
            [&] {
                return refusedSlots(home) > refused ||
                       hvtest::LinesStartingWith(joined, "joined").size() > size_t(n);
            },
            std::chrono::seconds(20));
        if (refusedSlots(home) > refused) {
            kill(pid, SIGKILL);
            hvtest::WaitExit(pid, std::chrono::seconds(10));
            return n;
        }
    }
    return -1;
}

// The process manager has no slot for a non-primary plug-in (task error 12): log 100045,
// and the plug-in that runs after failures starts, here a connect-back one that needs no
// slot. The primary holds its own slot after its exit status.
TEST_F(JobManager, ATaskErrorForANonPrimaryPluginRunsTheOneAfterFailures) {
    make("[process table]\nshared memory size=137264\n"); /* 16 slots */
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    std::string home = machine_->home.path();
    knobs("plugK", 0, "connectback\nexit 0\n");
    knobs("plugA", 921, "linger\nexit 0\nhold\n");
    int plugin = 0;
    const std::string id = startPlugK(home, &plugin);
    ASSERT_FALSE(id.empty());
    std::vector<hvtest::ProbeJob> jobs = {
        {921, "1 1 Crowded plugA* plugB plugK:" + std::string(SysLocalMachineName()) + ":" + id + "+", ""}};
    int probe = hvtest::StartChild([&] { return hvtest::RunProbeScheduler(jobs, home); });
    ASSERT_TRUE(hvtest::WaitFor([&] { return !notes("task plugA").empty(); }, std::chrono::seconds(30)));
    EXPECT_GT(fillProcessTable(home), 0);
    hvtest::WriteFile(home + "/testplugin.release", "");
    EXPECT_EQ(hvtest::WaitExit(probe, std::chrono::seconds(60)), 0)
        << hvtest::ReadFile(home + "/probe.notes");
    hvtest::WriteFile(home + "/testplugin.unhold", "");
    EXPECT_EQ(hvtest::WaitExit(plugin, std::chrono::seconds(30)), 0);
    EXPECT_TRUE(waitLogged(100045, 1, 10)) << jobmgrTraces();
    EXPECT_NE(jobmgrTraces().find("Failed to start process (error 12)"), std::string::npos);
    EXPECT_EQ(notes("info "), std::vector<std::string>{"info plugK"});
    EXPECT_TRUE(notes("task plugB").empty());
    std::vector<std::string> reports = hvtest::LinesStartingWith(home + "/probe.notes", "report 921 ");
    EXPECT_TRUE(has(reports, "report 921 Backup Completed 0x0 1")) << testing::PrintToString(reports);
}

} // namespace
