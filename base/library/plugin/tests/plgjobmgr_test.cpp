// The job-manager conversation against the real hvjobmgr, given each job by the probe in the
// scheduler's place: a test plug-in (this program in a role) runs and the job manager opens the
// command channel to it (or it connects to the job manager named in its task); what the plug-in
// did is read back from its notes, what the job manager got from its traces and the reports.
// Media requests go to the real media manager: without a drive a backup request stays queued
// where a plug-in must be caught in a wait, a busy drive holds it until the job holding the
// drive ends, and a restore of a stream no media holds is refused; the job manager itself is
// stopped or killed by pid where its channel must go quiet or go down.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "realmedmgr.h"
#include "plgtest.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgloop.h"

namespace {

std::string gNotes, gHome;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

void cleanupNote(void*, int32_t) {
    note("cleanup ran");
}

int32_t otherChannelDown(MsgMessageO*, void*) {
    note("other channel down");
    PlgJobMgrSetState("other channel down");
    return eMsgWaitResultNotHandled;
}

/* Waits, without serving messages, until the file of the home exists (up to a minute). */
bool gate(const std::string& name) {
    return hvtest::WaitFor([&] { return access((gHome + "/" + name).c_str(), F_OK) == 0; },
                           std::chrono::seconds(60));
}

/* The job's title, asked of the job manager: "title RESULT TEXT". */
void askTitle() {
    char* title = nullptr;
    int32_t got = PlgJobMgrRequestTitle(&title);
    note("title " + std::to_string(got) + " " + (title != nullptr ? title : "-"));
    MemFree(&title);
}

/* A backup media request for a new stream, and the wait for its allocation: "LABEL RESULT". */
void awaitMedia(const std::string& label = "allocation") {
    UniqueT stream{}, backup{};
    UniqueCreate(&stream);
    UniqueCreate(&backup);
    PlgJobMgrMediaRequest(&stream, 0, 0, 0, 1, 0, &backup, 0, nullptr);
    MsgMessageO* got = nullptr;
    int32_t result = PlgJobMgrMsgWait(&got, JMGR_MEDIA_ALLOCATION_MSG);
    note(label + " " + std::to_string(result));
    ObjRelease(&got);
}

/* The plug-in that is started for its job and connects to the job manager named in its task. */
int connectingPlugin(const std::string& variant) {
    MsgMessageO* task = nullptr;
    PmgrTaskExtO* body = hvtest::WaitPluginTask(&task);
    if (body == nullptr || body->requester == nullptr)
        return 6;
    note("plugin " + std::to_string(MsgLocalAddress()->processId));
    note("connected " + std::to_string(PlgJobMgrConnect(body->requester)));
    ObjRelease(&task);
    askTitle();
    if (variant == "kill") { /* a refused allocation (a restore of a stream no media holds): the job
                              * manager answers with a kill, on the channel */
        UniqueT stream{}, backup{};
        UniqueCreate(&stream);
        PlgJobMgrMediaRequest(&stream, 0, 0, 0, 0, 0, &backup, 0, nullptr);
    }
    note("ready to disconnect");
    if (!gate("disconnect"))
        return 7;
    PlgJobMgrDisconnect();
    note("disconnected");
    /* With no channel left, a request is refused at once. */
    char* title = nullptr;
    note("after disconnect " + std::to_string(PlgJobMgrRequestTitle(&title)));
    MemFree(&title);
    ProcCleanup(0);
    return 5;
}

int jobPlugin(const std::string& scenario) {
    plgtest::Argv args;
    if (!PlgInitialize(args.argc(), args.argv(), 0))
        return 3;
    ProcAddCleanupRoutine(cleanupNote, nullptr);
    if (scenario.rfind("connect", 0) == 0)
        return connectingPlugin(scenario.substr(7));
    UniqueT session{};
    if (!PlgJobMgrAccept(&session))
        return 4;
    note("accepted " + std::string(UniqueIsInvalid(&session) ? "no session" : "session"));
    if (scenario == "failed") {
        PlgJobMgrCompleted(0x102, 7);
    } else if (scenario == "unknown") {
        PlgJobMgrCompleted(9, 1);
    } else if (scenario == "holder") { /* keeps the only drive busy until HOME/unhold exists */
        awaitMedia("held allocation");
        hvtest::WriteFile(gHome + "/held", "");
        if (!gate("unhold"))
            return 8;
        PlgJobMgrCompleted(0, 1);
    } else {
        if (scenario == "other")
            MsgWaitAddHandler(MSG_CHANNEL_DOWN_MSG, otherChannelDown, nullptr);
        hvtest::NotePluginRunning(gHome, scenario, 7);
        if (scenario == "other" && !gate("held")) /* its request comes after the holder's */
            return 9;
        awaitMedia();
        PlgJobMgrCompleted(0, 1);
    }
    ProcCleanup(0);
    return 5;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name.empty())
            return;
        gHome = role.home;
        gNotes = role.home + "/notes.log";
        _exit(jobPlugin(role.name));
    }
};
RoleHook gRoleHook;

const char* const kScenarios[] = {"failed", "unknown", "abort", "other", "lost", "connect", "connectkill", "holder"};

class PlgJobMgr : public ::testing::Test {
protected:
    void SetUp() override { begin(false); }
    /* The machine; with a drive, the media manager's one standalone disk-file drive with a
     * blank medium, found by its routine scan before the test goes on. */
    void begin(bool drive) {
        if (machine_ != nullptr)
            machine_->Shutdown();
        machine_.reset();
        hvtest::MachineOptions options;
        for (const char* s : kScenarios)
            options.programs +=
                hvtest::ProgramStanza(std::string("JobPlugin-") + s, std::string("bin/") + s + ".sh");
        plgtest::ServeWithMediaManager(options);
        machine_ = std::make_unique<hvtest::Machine>(options);
        for (const char* s : kScenarios)
            hvtest::RoleScript(machine_->home, s, s);
        plgtest::PrepareJobHome(machine_->home.path());
        if (drive) {
            ASSERT_TRUE(realmedmgr::SeedDiskDrive(machine_->home));
        }
        gHome = machine_->home.path();
        gNotes = machine_->home.file("notes.log");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        if (drive) {
            ASSERT_TRUE(realmedmgr::WaitBlank(machine_->home)) << realmedmgr::MediaManagerTrace(machine_->home);
        }
    }
    void TearDown() override {
        for (int pid : hvtest::DescendantPids(hvtest::BuiltProgram("hvjobmgr")))
            kill(pid, SIGCONT);
        if (machine_ != nullptr)
            machine_->Shutdown();
    }

    /* Gives job 7 to the job manager with the scenario's plug-in already running; the job
     * manager opens the channel to it. The probe's exit status once the job ended. */
    int run(const std::string& scenario, const std::string& cue = "") {
        return plgtest::RunJobOn(gHome, "JobPlugin-" + scenario, 7, "1 1 Conversation", gNotes, cue);
    }
    /* Gives job 7 to the job manager, which starts the scenario's plug-in by a task (in a child). */
    int startJob(const std::string& scenario) {
        std::string home = gHome;
        return hvtest::StartChild([home, scenario] {
            return hvtest::RunProbeScheduler({{7, "1 1 Conversation JobPlugin-" + scenario + "*", ""}}, home);
        });
    }

    /* Job 8 with the holder plug-in and job 7 with the scenario's, both running before their jobs
     * are given, served by one probe (in an adopted child); its exit status is the probe's. The
     * scenario's plug-in is noted "plugin ID", the holder "holder ID". */
    int startWithHolder(const std::string& service) {
        return plgtest::StartJobsOn(gHome,
                                    {{8, "JobPlugin-holder", "1 1 Conversation", "holder "},
                                     {7, service, "1 1 Conversation", "plugin "}},
                                    gNotes);
    }
    /* How many media requests the job managers forwarded. */
    size_t forwarded() const {
        std::string t = traces();
        size_t n = 0;
        for (size_t at = t.find("Forward request to media manager"); at != std::string::npos;
             at = t.find("Forward request to media manager", at + 1))
            ++n;
        return n;
    }

    bool noted(const std::string& line) { return !hvtest::LinesStartingWith(gNotes, line).empty(); }
    bool awaitNoted(const std::string& line) {
        return hvtest::WaitFor([&] { return noted(line); }, std::chrono::seconds(60));
    }
    std::string traces() const { return plgtest::JobMgrTraces(machine_->home); }
    bool jobMgrTraced(const std::string& text) const { return traces().find(text) != std::string::npos; }
    bool awaitTraced(const std::string& text) const {
        return hvtest::WaitFor([&] { return jobMgrTraced(text); }, std::chrono::seconds(30));
    }
    std::vector<std::string> reports() const {
        return hvtest::LinesStartingWith(machine_->home.file("probe.notes"), "report ");
    }
    std::vector<int> jobManagers() const { return hvtest::DescendantPids(hvtest::BuiltProgram("hvjobmgr")); }

    bool exitedWithZero() {
        int id = hvtest::NotedNumber(gNotes, "plugin ");
        return id > 0 &&
               hvtest::WaitFor(
                   [&] {
                       return machine_->Traced("Process " + std::to_string(id) + " exited with status 0");
                   },
                   std::chrono::seconds(30));
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(PlgJobMgr, CompletionTextsAndTheWholeStatusWord) {
    struct Case {
        const char* scenario;
        const char* state;
        const char* exit;
        const char* report;
    };
    for (const Case& c :
         {Case{"failed", "Plugin is now in state Job Failed",
               "Plugin exited: \"Plugin failed\" status 2 flags 0x100", "report 7 Backup Failed 0x102 1"},
          Case{"unknown", "Plugin is now in state Job Unknown State",
               "Plugin exited: \"Backup completed\" status 9 flags 0x0", "report 7 Backup Failed 0x2 1"}}) {
        SCOPED_TRACE(c.scenario);
        hvtest::WriteFile(gNotes, "");
        hvtest::WriteFile(machine_->home.file("probe.notes"), "");
        EXPECT_EQ(run(c.scenario), 0) << traces();
        EXPECT_TRUE(noted("accepted session"));
        EXPECT_TRUE(jobMgrTraced(c.state)) << traces();
        EXPECT_TRUE(jobMgrTraced(c.exit)) << traces();
        EXPECT_TRUE(has(reports(), c.report)) << testing::PrintToString(reports());
    }
}

// The scheduler's abort reaches the plug-in while it waits for media the media manager holds.
TEST_F(PlgJobMgr, AbortDuringAWaitEndsThePluginAfterItsCleanUp) {
    EXPECT_EQ(run("abort", "abort"), 0) << traces();
    EXPECT_TRUE(noted("cleanup ran"));
    EXPECT_FALSE(noted("allocation"));
    EXPECT_FALSE(jobMgrTraced("Plugin exited: ")) << "no exit status came";
    EXPECT_TRUE(exitedWithZero());
    EXPECT_TRUE(plgtest::HomeTraced(machine_->home, "Job Manager is aborting job"));
}

// The job manager killed by pid while the plug-in waits: its channel goes down.
TEST_F(PlgJobMgr, LossOfTheCommandChannelEndsThePlugin) {
    int probe = plgtest::StartJobOn(gHome, "JobPlugin-lost", 7, "1 1 Conversation", gNotes);
    ASSERT_TRUE(hvtest::WaitFor([&] { return !hvtest::TestPluginNotes(gHome, "task lost").empty(); },
                                std::chrono::seconds(60)))
        << traces();
    ASSERT_TRUE(awaitTraced("Forward request to media manager")) << traces();
    std::vector<int> managers = jobManagers();
    ASSERT_EQ(managers.size(), 1u);
    kill(managers[0], SIGKILL);
    EXPECT_TRUE(exitedWithZero()) << plgtest::HomeTraces(machine_->home);
    EXPECT_TRUE(noted("cleanup ran"));
    EXPECT_FALSE(noted("allocation"));
    EXPECT_TRUE(plgtest::HomeTraced(machine_->home, "Job Manager is channel down") ||
                plgtest::HomeTraced(machine_->home, "Job Manager has died"));
    kill(probe, SIGKILL); /* its job manager is gone: no final report will come */
    hvtest::WaitExit(probe, std::chrono::seconds(30));
}

// Another channel of the plug-in opened and closed by a third process while it waits: the
// wait goes on and the held allocation, released only after the state change, still comes.
// It is held by the only drive, busy with job 8's allocation until that job ends.
TEST_F(PlgJobMgr, ChannelDownOfAnotherChannelLeavesTheWaitGoing) {
    begin(true);
    int probe = startWithHolder("JobPlugin-other");
    ASSERT_TRUE(hvtest::WaitFor([&] { return !hvtest::TestPluginNotes(gHome, "task other").empty(); },
                                std::chrono::seconds(60)));
    ASSERT_TRUE(awaitNoted("held allocation 1")) << realmedmgr::MediaManagerTrace(machine_->home);
    ASSERT_TRUE(hvtest::WaitFor([&] { return forwarded() >= 2; }, std::chrono::seconds(30))) << traces();
    int id = hvtest::NotedNumber(gNotes, "plugin ");
    int opener = plgtest::Requester("Other channel", [id] {
        MsgAddressO* plugin = hvtest::LocalProcess(id);
        MsgAddressO* other = nullptr;
        bool opened = MsgChannelOpenInternal(&other, plugin, nullptr, nullptr, 1, 1, 1) && other != nullptr;
        if (opened)
            MsgChannelClose(&other);
        ObjRelease(&plugin);
        return opened ? 0 : 40;
    });
    EXPECT_EQ(hvtest::WaitExit(opener, std::chrono::seconds(60)), 0);
    ASSERT_TRUE(awaitTraced("Plugin is now in state other channel down")) << traces();
    EXPECT_FALSE(noted("allocation")) << "held while the drive is busy";
    machine_->home.write("unhold", "");
    EXPECT_EQ(hvtest::WaitExit(probe, std::chrono::seconds(120)), 0)
        << traces() << realmedmgr::MediaManagerTrace(machine_->home);
    std::string text = hvtest::ReadFile(gNotes);
    size_t down = text.find("other channel down");
    size_t got = text.find("\nallocation 1"); /* this plug-in's, not the holder's */
    ASSERT_NE(down, std::string::npos);
    ASSERT_NE(got, std::string::npos) << text;
    EXPECT_LT(down, got);
    EXPECT_TRUE(jobMgrTraced("Plugin exited: \"Backup completed\" status 0")) << traces();
}

// A plug-in started by its job's task connects to the job manager named there and says goodbye.
TEST_F(PlgJobMgr, ConnectToAGivenJobManagerAndSayGoodbye) {
    int probe = startJob("connect");
    ASSERT_TRUE(awaitNoted("ready to disconnect")) << traces();
    machine_->home.write("disconnect", "");
    EXPECT_EQ(hvtest::WaitExit(probe, std::chrono::seconds(120)), 0) << traces();
    EXPECT_TRUE(noted("connected 1"));
    EXPECT_TRUE(noted("title 1 Conversation"));
    EXPECT_TRUE(awaitNoted("disconnected"));
    EXPECT_TRUE(noted("after disconnect 0"));
    EXPECT_TRUE(jobMgrTraced("Plugin exited (no exit status)")) << traces();
    EXPECT_TRUE(plgtest::HomeTraced(machine_->home, "Close old command channel to Job Manager"));
}

/* A kill request that comes during the goodbye is swallowed when the job manager sent it (on the
 * channel: its answer to a refused allocation, sent before the goodbye was read), and ends the
 * plug-in as ever when the process manager did (the job manager stopped by pid meanwhile, so the
 * goodbye waits). */
TEST_F(PlgJobMgr, KillDuringDisconnectIsSwallowedOnlyFromTheJobManager) {
    begin(true);
    int probe = startJob("connectkill");
    ASSERT_TRUE(awaitNoted("ready to disconnect")) << traces();
    ASSERT_TRUE(awaitTraced("Forward media allocation")) << traces();
    machine_->home.write("disconnect", "");
    EXPECT_EQ(hvtest::WaitExit(probe, std::chrono::seconds(120)), 0) << traces();
    EXPECT_TRUE(awaitNoted("disconnected"));
    EXPECT_TRUE(noted("after disconnect 0"));
    std::string all = plgtest::HomeTraces(machine_->home);
    EXPECT_NE(all.find("Ignore Message 'PMGR_KILL_YOURSELF_MSG'"), std::string::npos);
    EXPECT_EQ(all.find("Been asked to die"), std::string::npos);

    hvtest::WriteFile(gNotes, "");
    unlink(machine_->home.file("disconnect").c_str());
    probe = startJob("connect");
    ASSERT_TRUE(awaitNoted("ready to disconnect"));
    std::vector<int> managers = jobManagers();
    ASSERT_EQ(managers.size(), 1u);
    kill(managers[0], SIGSTOP); /* the goodbye gets no answer while the process manager's kill comes */
    int id = hvtest::NotedNumber(gNotes, "plugin ");
    int killer = plgtest::Requester("Killer", [id] {
        MsgAddressO* plugin = hvtest::LocalProcess(id);
        int32_t asked = ProcKillProcess(plugin, 0);
        ObjRelease(&plugin);
        return asked ? 0 : 41;
    });
    EXPECT_EQ(hvtest::WaitExit(killer, std::chrono::seconds(60)), 0);
    machine_->home.write("disconnect", "");
    /* The kill is taken in the goodbye's wait; the rest of the plug-in's end (closing its channel)
     * waits for the job manager to run again. */
    EXPECT_TRUE(hvtest::WaitFor([&] { return plgtest::HomeTraced(machine_->home, "Been asked to die"); },
                                std::chrono::seconds(30)));
    kill(managers[0], SIGCONT);
    EXPECT_TRUE(exitedWithZero()) << plgtest::HomeTraces(machine_->home);
    EXPECT_EQ(hvtest::WaitExit(probe, std::chrono::seconds(120)), 0) << traces();
    EXPECT_TRUE(noted("title 1 Conversation"));
    EXPECT_FALSE(noted("disconnected"));
    EXPECT_TRUE(noted("cleanup ran"));
}

TEST(PlgJobMgrStatus, StatusLevelOnlyRises) {
    struct Case {
        int32_t word, level, expected;
    };
    for (const Case& c : {Case{2, 1, 2}, Case{1, 3, 3}, Case{0x102, 0x3, 0x3}, Case{0x003, 0x102, 0x003}}) {
        int32_t word = c.word;
        EXPECT_EQ(PlgJobMgrSetStatusLevel(&word, c.level), 1);
        EXPECT_EQ(word, c.expected) << c.word << " " << c.level;
    }
    EXPECT_EQ(PlgJobMgrSetStatusLevel(nullptr, 1), 0);
}

} // namespace
