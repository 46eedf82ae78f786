// The script plug-in under the real job manager: a test plug-in's job asks for a script, the job
// manager starts hvplgscript, and what the script prints, how it ends and what it is called
// reach the job's log records and the job manager's answer to the plug-in. A termination sent
// by the process manager while the script runs gives the script SIGTERM.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tree.h"
#include "core/unique.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobmgrprobe.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "jobs/jobrecord.h"
#include "messages/msgjobmgr.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "realmedmgr.h"
#include "servicetask.h"
#include "testplugin.h"

namespace {

using namespace std::chrono_literals;

struct RoleHook {
    RoleHook() { hvtest::PlayJobPeerRole(); }
};
RoleHook gRoleHook;

class ScriptPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::LogDaemonPrograms() +
                           hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                           hvtest::ProgramStanza("Script Plugin", hvtest::BuiltProgram("hvplgscript")) +
                           realmedmgr::Programs() + hvtest::ProgramStanza("plugA", "bin/plugA.sh");
        options.procmgr = hvtest::LogDaemonStartOfDay(1) + realmedmgr::StartOfDay(3);
        options.roles = {"plugA"};
        machine_ = std::make_unique<hvtest::Machine>(options);
        hvtest::PrepareLogDaemonHome(home());
        realmedmgr::PrepareHome(home());
        script("three.sh", "#!/bin/sh\necho one\necho two\necho three\nenv > \"$HV_HOME/script-env.txt\"\n");
        script("long.sh", "#!/bin/sh\nprintf '%0150d\\n' 0\nprintf 'no line end'\n");
        script("killed.sh", "#!/bin/sh\nkill -KILL $$\n");
        script("exit3.sh", "#!/bin/sh\nexit 3\n");
        script(
            "linger.sh",
            "#!/bin/sh\ntrap 'echo termed > \"$HV_HOME/termed\"; exit 9' TERM\n"
            "env > \"$HV_HOME/linger-env.txt\"\ntouch \"$HV_HOME/lingering\"\nwhile :; do sleep 1; done\n");
        machine_->home.write("scripts/plain.sh", "#!/bin/sh\n");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }
    void TearDown() override {
        if (machine_ != nullptr)
            machine_->Shutdown();
    }

    void script(const std::string& name, const std::string& text) {
        machine_->home.write("scripts/" + name, text);
        chmod(machine_->home.file("scripts/" + name).c_str(), 0755);
    }
    std::string home() const { return machine_->home.path(); }
    std::string traces() const { return hvtest::TraceTextIn(home(), ""); }

    /* start - the probe scheduler in a child, each job's plug-in asking for its script */
    int start(const std::map<int, std::string>& scripts) {
        std::vector<hvtest::ProbeJob> jobs;
        for (const auto& [job, line] : scripts) {
            hvtest::SetTestPluginKnobs(home(), "plugA", job, "script " + line + "\nexit 0\n");
            jobs.push_back({job, "1 1 Scripted" + std::to_string(job) + " plugA*", ""});
        }
        std::string dir = home();
        return hvtest::StartChild([jobs, dir] { return hvtest::RunProbeScheduler(jobs, dir); });
    }

    /* texts - the texts of the log records of the id, in order */
    std::vector<std::string> texts(int32_t id) const {
        std::vector<std::string> out;
        for (const hvtest::LoggedRecord& r : hvtest::ReadSentRecords(home()))
            if (r.logId == id)
                out.push_back(r.text);
        return out;
    }
    std::string allRecords() const {
        std::string out;
        for (const hvtest::LoggedRecord& r : hvtest::ReadSentRecords(home()))
            out += std::to_string(r.logId) + " " + r.text + "\n";
        return out;
    }
    size_t count(int32_t id, const std::string& text) const {
        std::vector<std::string> all = texts(id);
        return size_t(std::count(all.begin(), all.end(), text));
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(ScriptPlugin, OutputLinesEndsAndRefusedNamesReachTheJobsLogAndTheJobManager) {
    const std::map<int, std::string> scripts = {
        {11, "three.sh hello there"},
        {12, "long.sh"},
        {13, "killed.sh"},
        {14, "exit3.sh"},
        {15, "../x"},
        {16, "a/.."},
        {17, "plain.sh"},
        {18, "missing.sh"},
    };
    int probe = start(scripts);
    ASSERT_EQ(hvtest::WaitExit(probe, 150s), 0) << traces();
    ASSERT_TRUE(hvtest::WaitFor([&] { return texts(100484).size() == 2 && texts(100490).size() == 3; }, 60s))
        << allRecords();
    /* the killed script's and the unrunnable ones' records come from jobs of their own */
    hvtest::WaitFor([&] { return !texts(100491).empty() && texts(100481).size() >= 2; }, 30s);

    /* What the jobs' plug-in was told of each script: true only for a clean end. */
    std::vector<std::string> told = hvtest::TestPluginNotes(home(), "script plugA ");
    EXPECT_EQ(std::count(told.begin(), told.end(), "script plugA 1"), 2) << testing::PrintToString(told);
    EXPECT_EQ(told.size(), scripts.size());

    EXPECT_EQ(count(100060, "one") + count(100060, "two") + count(100060, "three"), 3u);
    EXPECT_EQ(count(100490, "Script finished with exit status of 0"), 2u);
    EXPECT_EQ(count(100490, "Script finished with exit status of 3"), 1u);
    /* A 150-character line is cut at 99; the unfinished last line is logged when the output ends. */
    EXPECT_EQ(count(100488, std::string(99, '0') + "..."), 1u) << testing::PrintToString(texts(100488));
    EXPECT_EQ(count(100488, "no line end..."), 1u);
    EXPECT_EQ(count(100491, "Script finished abnormally"), 1u);
    EXPECT_EQ(count(100484, "Failed to run script - Invalid path"), 2u) << "both ../x and a/.. are refused";
    EXPECT_EQ(count(100481, "Failed to find runable script " + home() + "/scripts/plain.sh"), 1u);
    EXPECT_EQ(count(100481, "Failed to find runable script " + home() + "/scripts/missing.sh"), 1u);
    EXPECT_EQ(count(100479, "Starting Script '" + home() + "/scripts/three.sh'"), 1u);
    EXPECT_EQ(access((home() + "/x").c_str(), F_OK), -1);

    std::string env = "\n" + hvtest::ReadFile(home() + "/script-env.txt");
    /* A script a plug-in asks for comes with the job's plain instance: no job id, title or client. */
    for (const std::string& line :
         {std::string("HV_USER_ARG=hello there"), std::string("HV_SERVERNAME=testhost"), "HV_HOME=" + home(),
          std::string("HV_STATUS=SUCCEEDED")})
        EXPECT_NE(env.find("\n" + line), std::string::npos) << line << env;
    EXPECT_NE(env.find("\nHV_SESSIONID="), std::string::npos);
}

TEST_F(ScriptPlugin, ATerminationWhileTheScriptRunsGivesItSigterm) {
    int probe = start({{21, "linger.sh"}});
    ASSERT_TRUE(hvtest::WaitFor([&] { return access((home() + "/lingering").c_str(), F_OK) == 0; }, 60s))
        << traces();
    /* The plug-in's own id, from its trace. */
    std::smatch m;
    std::string t = hvtest::TraceTextIn(home(), "hvplgscript");
    ASSERT_TRUE(std::regex_search(t, m, std::regex("Entering state machine \\(([0-9]+)\\)"))) << t;
    int32_t id = std::stoi(m[1]);
    int killer = hvtest::StartChild([id] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Killer", PROC_TAG_END))
            return 90;
        MsgAddressO* plugin = hvtest::LocalProcess(id);
        int32_t sent = ProcKillProcess(plugin, 0);
        ObjRelease(&plugin);
        ProcCleanup(0);
        return sent == 1 ? 0 : 91;
    });
    ASSERT_EQ(hvtest::WaitExit(killer, 60s), 0);
    EXPECT_EQ(hvtest::WaitExit(probe, 120s), 0) << traces();
    EXPECT_TRUE(hvtest::WaitFor([&] { return hvtest::ReadFile(home() + "/termed") == "termed\n"; }, 30s));
    EXPECT_TRUE(hvtest::WaitFor([&] { return count(100487, "Script Aborted") == 1; }, 30s)) << traces();
    EXPECT_EQ(hvtest::TestPluginNotes(home(), "script plugA "), std::vector<std::string>{"script plugA 0"});
}

/* labels - the texts of the labels of a screen's item tree, in tree order */
void labels(TreeNodeO* node, std::vector<std::string>& out) {
    for (; node != nullptr; node = node->next) {
        auto* item = static_cast<ScreenItemO*>(node->object);
        if (ObjCheckType(item, SCREEN_ITEM_MAGIC) && item->type == PLG_ITEM_LABEL &&
            item->typePart != nullptr)
            out.push_back(
                static_cast<LabelO*>(item->typePart)->text ? static_cast<LabelO*>(item->typePart)->text : "");
        labels(node->firstChild, out);
    }
}

TEST_F(ScriptPlugin, TheProgressModeShowsTheWatchedScriptAndItsTimeUntilAborted) {
    int probe = start({{31, "linger.sh"}});
    ASSERT_TRUE(hvtest::WaitFor([&] { return access((home() + "/lingering").c_str(), F_OK) == 0; }, 60s))
        << traces();
    std::smatch m;
    std::string t = hvtest::TraceTextIn(home(), "hvplgscript");
    ASSERT_TRUE(std::regex_search(t, m, std::regex("Entering state machine \\(([0-9]+)\\)"))) << t;
    int32_t watched = std::stoi(m[1]);
    std::string notes = home() + "/monitor.notes";
    int monitor = hvtest::StartChild([watched, notes] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Monitor", PROC_TAG_END))
            return 90;
        JobMgrPluginMonitorO* watch = nullptr;
        ObjCreate(&watch, JobMgrPluginMonitorO, PLUGIN_MONITOR_MAGIC, PLUGIN_MONITOR_FORMAT,
                  MemGetDefaultPoolId());
        watch->watched = hvtest::LocalProcess(watched);
        watch->lowest = 6000;
        watch->highest = 6099;
        watch->refresh = 300;
        MsgAddressO* plugin = hvtest::StartService(SysLocalMachineName(), "Script Plugin", 9, watch);
        ObjRelease(&watch);
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 30, 0);
        MsgAddressO* channel = plugin != nullptr ? hvtest::AcceptChannelFrom(plugin, limit) : nullptr;
        ObjRelease(&limit);
        if (channel == nullptr)
            return 91;
        for (int32_t type :
             {JMGR_JOB_PROGRESS_SCREEN_MSG, JMGR_JOB_PROGRESS_UPDATE_MSG, JMGR_JOB_PROGRESS_UPDATE_MSG}) {
            MsgMessageO* screen = hvtest::AwaitMessage(type, 30s);
            std::vector<std::string> texts;
            if (screen != nullptr && ObjCheckType(screen->body, PLG_SCREEN_MAGIC))
                labels(static_cast<PlgScreenO*>(screen->body)->tree->first, texts);
            std::string line = std::to_string(type);
            for (const std::string& text : texts)
                line += "|" + text;
            hvtest::AppendLine(notes, line);
            ObjRelease(&screen);
        }
        MsgSendObject(channel, JMGR_ABORT_JOB_MSG, nullptr);
        MsgMessageO* status = hvtest::AwaitMessage(JMGR_RETURN_EXIT_STATUS_MSG, 30s);
        auto* body = status != nullptr ? static_cast<JmgrReturnExitStatusO*>(status->body) : nullptr;
        hvtest::AppendLine(notes, body != nullptr ? "status " + std::to_string(body->status) + " " +
                                                        (body->text != nullptr ? body->text : "")
                                                  : std::string("no status"));
        ObjRelease(&status);
        ObjRelease(&channel);
        ObjRelease(&plugin);
        ProcCleanup(0);
        return 0;
    });
    EXPECT_EQ(hvtest::WaitExit(monitor, 120s), 0) << traces();
    std::vector<std::string> seen = hvtest::LinesStartingWith(notes, "");
    ASSERT_EQ(seen.size(), 4u) << hvtest::ReadFile(notes) << traces();
    EXPECT_EQ(seen[0], "1521|Plugin Type:|Script|Script||Elapsed Time|");
    EXPECT_TRUE(
        std::regex_match(seen[1], std::regex("1522\\|00:00:[0-9]{2}\\|" + home() + "/scripts/linger.sh")))
        << seen[1];
    EXPECT_EQ(seen[3], "status 2 Script completed");
    /* The watched script's own plug-in is ended as the other test ends it. */
    int killer = hvtest::StartChild([watched] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Killer", PROC_TAG_END))
            return 90;
        MsgAddressO* plugin = hvtest::LocalProcess(watched);
        ProcKillProcess(plugin, 0);
        ObjRelease(&plugin);
        ProcCleanup(0);
        return 0;
    });
    EXPECT_EQ(hvtest::WaitExit(killer, 60s), 0);
    EXPECT_EQ(hvtest::WaitExit(probe, 120s), 0) << traces();
}

/* A job manager of the test's own: the job's instance in its newer form, the selections, and an
 * abort from the channel while the script runs. */
TEST_F(ScriptPlugin, AnAbortFromTheJobManagerGivesTheScriptSigterm) {
    std::string dir = home(), notes = home() + "/manager.notes";
    int manager = hvtest::StartChild([dir, notes] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Job manager of the test", PROC_TAG_END))
            return 90;
        JobInstanceV2O* instance = nullptr;
        ObjCreate(&instance, JobInstanceV2O, JOB_INSTANCE_V2_MAGIC, JOB_INSTANCE_V2_FORMAT,
                  MemGetDefaultPoolId());
        instance->jobId = 77;
        instance->flag = 0;
        UniqueT session{};
        UniqueCreateSessionId(&session, 77, 1, 1);
        instance->sessionId = ObjUniqueNewInternal(&session);
        instance->client = StrDuplicateIntoPool("testhost", MemGetDefaultPoolId());
        instance->title = StrDuplicateIntoPool("Nightly scripts", MemGetDefaultPoolId());
        MsgAddressO* plugin = hvtest::StartService(SysLocalMachineName(), "Script Plugin", 2, instance);
        ObjRelease(&instance);
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 30, 0);
        MsgAddressO* channel = plugin != nullptr ? hvtest::AcceptChannelFrom(plugin, limit) : nullptr;
        ObjRelease(&limit);
        MsgMessageO* asked =
            channel != nullptr ? hvtest::AwaitMessage(JMGR_REQUEST_SELECTION_TREE_MSG, 30s) : nullptr;
        if (asked == nullptr)
            return 91;
        ObjRelease(&asked);
        JobScriptSpecO* spec = nullptr;
        ObjCreate(&spec, JobScriptSpecO, JOB_SCRIPT_SPEC_MAGIC, JOB_SCRIPT_SPEC_FORMAT,
                  MemGetDefaultPoolId());
        spec->name = StrDuplicateIntoPool("linger.sh", MemGetDefaultPoolId());
        spec->arguments = StrDuplicateIntoPool("nightly", MemGetDefaultPoolId());
        TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
        TreeAddRootItem(spec, tree);
        ObjRelease(&spec);
        MsgSendObject(channel, JMGR_SELECTION_TREE_MSG, tree);
        ObjRelease(&tree);
        if (!hvtest::WaitFor([&] { return access((dir + "/lingering").c_str(), F_OK) == 0; }, 60s))
            return 92;
        MsgSendObject(channel, JMGR_ABORT_JOB_MSG, nullptr);
        MsgMessageO* status = hvtest::AwaitMessage(JMGR_RETURN_EXIT_STATUS_MSG, 30s);
        auto* body = status != nullptr ? static_cast<JmgrReturnExitStatusO*>(status->body) : nullptr;
        hvtest::AppendLine(notes, body != nullptr ? "status " + std::to_string(body->status) + " " +
                                                        (body->text != nullptr ? body->text : "")
                                                  : std::string("no status"));
        ObjRelease(&status);
        ObjRelease(&channel);
        ObjRelease(&plugin);
        ProcCleanup(0);
        return 0;
    });
    ASSERT_EQ(hvtest::WaitExit(manager, 120s), 0) << traces();
    EXPECT_EQ(hvtest::LinesStartingWith(notes, "status "),
              std::vector<std::string>{"status 2 Script aborted"});
    EXPECT_TRUE(hvtest::WaitFor([&] { return hvtest::ReadFile(home() + "/termed") == "termed\n"; }, 30s));
    EXPECT_TRUE(hvtest::WaitFor([&] { return count(100487, "Script Aborted") == 1; }, 30s)) << allRecords();
    std::string env = "\n" + hvtest::ReadFile(home() + "/linger-env.txt");
    for (const char* line : {"HV_JOBID=77", "HV_JOBTITLE=Nightly scripts", "HV_JOBCLIENT=testhost",
                             "HV_USER_ARG=nightly", "HV_STATUS=FAILED"})
        EXPECT_NE(env.find(std::string("\n") + line + "\n"), std::string::npos) << line << env;
}

} // namespace
