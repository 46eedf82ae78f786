// The reports plug-in between two machines of the network lab (testhost, machine 0; beta,
// machine 1, where hvplgreport is the "Reports Producer"). An output directory copied to
// beta's agent arrives whole (diff -r), and the agent ends on the requester's 2920. The agent
// answers a make-directory request whose path holds ".." with success 0, and never answers one
// from a process other than its requester. A report-job task from testhost reaches no job
// manager on beta. Table registrations from testhost, or naming a table that cannot stand as a
// registry title, leave beta's reptables.cfg byte for byte as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "netmachines.h"
#include "plugin/plgjobmgr.h"
#include "reports/repoutput.h"
#include "reports/reptables.h"
#include "reports/reptabprov.h"
#include "reports/reputil.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the reports plug-in on one lab machine and talks to it from processes spawned on either.
// Each spawned process joins its machine under a title, sends its requests and returns an exit
// status, where 90 or 91 means that it could not get started. The test body stays outside the
// machines: it waits for those processes, then judges by the files they left, by beta's
// directories and by the number of times a text occurs in beta's traces. Traces can lag behind a
// process's end, so most counts are polled for up to 60 seconds. Marker files in testhost's home
// order the steps of processes that run at the same time.
bool join(const char* title) {
    return ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, title, PROC_TAG_TRACE_FILE, "labtester.log",
                              PROC_TAG_END) == 1;
}

/* makeDir - a 2916 to the agent; "1"/"0" as the reply's success, "none" without a reply */
std::string makeDir(MsgAddressO* agent, const std::vector<std::string>& path, std::chrono::seconds wait) {
    ReppMakeDirRequestO* request = nullptr;
    ObjCreate(&request, ReppMakeDirRequestO, REPP_MAKE_DIR_REQUEST_MAGIC, REPP_MAKE_DIR_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    // The path travels as a list with one string per directory level, so {"lab", ".."} sends two
    // strings and {"a/b"} a single one that holds a slash.
    request->path = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const std::string& part : path) {
        ObjStringO* text = ObjStringNew(part.c_str());
        ListAddLastItem(request->path, text);
        // Drops only this function's reference; the list keeps the string until the request is
        // released.
        ObjRelease(&text);
    }
    MsgSendObject(agent, REPP_MAKE_DIR_REQUEST_MSG, request);
    ObjRelease(&request);
    MsgMessageO* reply = hvtest::AwaitMessage(REPP_MAKE_DIR_REPLY_MSG, wait);
    auto* body = reply != nullptr ? static_cast<ReppAgentReplyO*>(reply->body) : nullptr;
    // A reply of another type counts as "none", like no reply at all. The text is made before the
    // reply is released, because body lies inside it.
    std::string out = ObjCheckType(body, REPP_MAKE_DIR_REPLY_MAGIC) ? std::to_string(body->success) : "none";
    ObjRelease(&reply);
    return out;
}

RepTableInfoO* tableInfo(const char* name, const char* machine) {
    RepTableInfoO* info = nullptr;
    ObjCreate(&info, RepTableInfoO, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT, MemGetDefaultPoolId());
    // The machine is what the entry claims, while registerTable always sends to beta. A test can
    // thus offer beta a table of a process that is said to run on testhost.
    info->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    info->process = StrDuplicateIntoPool("Lab Provider", MemGetDefaultPoolId());
    info->machine = StrDuplicateIntoPool(machine, MemGetDefaultPoolId());
    return info;
}

/* registerTable - one table registered through beta's reports plug-in */
void registerTable(const char* name, const char* machine) {
    ListO* infos = ListNewFromPool(REP_TABLE_INFO_MAGIC, MemGetDefaultPoolId());
    RepTableInfoO* info = tableInfo(name, machine);
    ListAddLastItem(infos, info);
    ObjRelease(&info);
    RepRegisterTablesFromInfos(infos, "beta");
    // The list holds its own reference to info, so releasing the list after the call frees both.
    ObjRelease(&infos);
}

/* the lines of the levels ALWAYS to NORMAL of a trace text */
std::string important(const std::string& traces) {
    // Shortens the text shown when an expectation fails. rfind with position 0 tests the start of
    // the line: "1 text" is kept, "2 text" is dropped, and so is any line that holds "**".
    std::string out;
    std::istringstream in(traces);
    for (std::string line; std::getline(in, line);)
        if ((line.rfind("0 ", 0) == 0 || line.rfind("1 ", 0) == 0) && line.find("**") == std::string::npos)
            out += line + "\n";
    return out;
}

// Gives each test a fresh pair of machines with a reports directory on both. A failed ASSERT in
// SetUp keeps the test body from running, so the tests use source_ and target_ without checks.
class ReportsLab : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lab_.Ok()) << lab_.Error();
        nettest::NetMachineOptions near("testhost"), far("beta");
        // Only beta gets the "Reports Producer" program, so the plug-in processes in these tests
        // run there.
        far.programs = hvtest::ProgramStanza("Reports Producer", hvtest::BuiltProgram("hvplgreport"));
        source_ = std::make_unique<nettest::NetMachine>(lab_, 0, near);
        target_ = std::make_unique<nettest::NetMachine>(lab_, 1, far);
        ASSERT_TRUE(source_->Ok() && target_->Ok());
        for (nettest::NetMachine* m : {source_.get(), target_.get()}) {
            hvtest::WriteFile(m->File("config/security.cfg"), "[Security]\nDisabled=true\n");
            fs::create_directories(m->File("reports/output"));
            // The existing configuration is read while the arguments are evaluated, before
            // WriteFile replaces the file, so the new section is added to the old text. This and
            // the other files are written before Start, so they are there when the machines come
            // up.
            hvtest::WriteFile(m->File("config/configure.cfg"),
                              hvtest::ReadFile(m->File("config/configure.cfg")) +
                                  "\n[Directories]\nReports=" + m->File("reports") + "\n");
        }
        ASSERT_TRUE(source_->Start());
        ASSERT_TRUE(target_->Start());
    }
    /* beta's plug-in traces */
    std::string agentTraces() const { return hvtest::TraceTextIn(target_->Home(), "rptplg"); }
    // Counts occurrences, not lines. The search resumes one character after each hit, so
    // overlapping hits count as well: "aa" occurs twice in "aaa".
    size_t traced(const std::string& text) const {
        const std::string all = agentTraces();
        size_t count = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            count++;
        return count;
    }

    // Declared before the machines, so it is destroyed after them; they hold on to the lab while
    // they live.
    nettest::NetLab lab_{2};
    std::unique_ptr<nettest::NetMachine> source_, target_;
};

// Copies a directory tree to beta, then starts a second agent by hand and lets a foreign process
// write to it while its requester waits. The expected results are gathered in a notes file and
// compared as one text.
TEST_F(ReportsLab, OutputArrivesWholeAndTheAgentServesOnlyItsRequester) {
    const std::string home = source_->Home();
    // The parts directory holds nothing but another directory, so the copy must also create levels
    // that have no files of their own.
    fs::create_directories(source_->File("reports/output/lab/parts/deeper"));
    hvtest::WriteFile(source_->File("reports/output/lab/output.html"), "<html><body>lab</body></html>\n");
    // Eight bytes with a value above 127, a carriage return with line feed and a lone line feed,
    // so a copy that converted text would show up in the diff. The length is given explicitly.
    hvtest::WriteFile(source_->File("reports/output/lab/logo.png"), std::string("\x89PNG\r\n\x1a\n", 8));
    hvtest::WriteFile(source_->File("reports/output/lab/parts/deeper/note.txt"), "deep\n");
    const std::string notes = home + "/agent.notes";
    int pid = source_->Spawn([home, notes] {
        if (!join("Lab tester"))
            return 90;
        std::string out =
            "copy " +
            std::to_string(RepXferOutputToMachine((home + "/reports/output/lab").c_str(), "beta", "lab")) +
            "\n";
        MsgAddressO* agent = nullptr;
        // 17 is REPP_INTERFACE_AGENT. This agent is separate from the one that served the copy
        // above, which is why two agents are expected to end.
        if (RepStartPluginOnMachine(&agent, "beta", 17, nullptr) != 1 || agent == nullptr)
            return 91;
        // The expected reply is "0" and not "none": the agent refuses the path but still answers
        // its requester.
        out += "dotdot " + makeDir(agent, {"lab", ".."}, 30s) + "\n";
        out += "slash " + makeDir(agent, {"a/b"}, 30s) + "\n";
        // Gives the other process what it needs to address the agent, and its appearance tells the
        // test body that the agent is running.
        hvtest::WriteFile(home + "/agent.address",
                          std::string(agent->machineName) + " " + std::to_string(agent->processId) + "\n");
        /* another process asks meanwhile; the agent must stay the requester's */
        hvtest::WaitFor([&] { return fs::exists(home + "/other.done"); }, 60s);
        // Shows that the foreign request neither ended the agent nor took it over: it still
        // creates a directory for its requester.
        out += "after " + makeDir(agent, {"kept"}, 30s) + "\n";
        // Without this the second agent would not get the message that the trace count at the end
        // looks for.
        RepHaltAgent(agent);
        ObjRelease(&agent);
        hvtest::WriteFile(notes, out);
        ProcCleanup(0);
        return 0;
    });
    // Allows 120 seconds because the file appears only after the whole copy, the start of an agent
    // and two requests.
    ASSERT_TRUE(hvtest::WaitFor([&] { return fs::exists(home + "/agent.address"); }, 120s))
        << hvtest::TraceTextIn(home, "labtester");
    int other = source_->Spawn([home] {
        if (!join("Other process"))
            return 90;
        std::string machine;
        int32_t id = 0;
        {
            std::istringstream in(hvtest::ReadFile(home + "/agent.address"));
            in >> machine >> id;
        }
        // The address is built from the machine name and process id alone, so this process reaches
        // the agent without having started it.
        MsgAddressO* agent = nullptr;
        MsgCreateAddress(&agent, machine.c_str(), id);
        /* a bound on the wait for an answer that must not come */
        hvtest::WriteFile(home + "/other.result", makeDir(agent, {"intruder"}, 5s) + "\n");
        ObjRelease(&agent);
        // Written after the result, since it releases the requester, which then goes on to halt
        // the agent.
        hvtest::WriteFile(home + "/other.done", "");
        ProcCleanup(0);
        return 0;
    });
    // This process is awaited first because the requester itself waits for other.done.
    EXPECT_EQ(hvtest::WaitExit(other, 60s), 0);
    EXPECT_EQ(hvtest::WaitExit(pid, 120s), 0);
    // The copy succeeded, both bad paths were answered with 0, and the request after the foreign
    // one succeeded.
    EXPECT_EQ(hvtest::ReadFile(notes), "copy 1\ndotdot 0\nslash 0\nafter 1\n")
        << important(agentTraces()) << "requester:\n"
        << important(hvtest::TraceTextIn(home, "labtester"));
    EXPECT_EQ(hvtest::ReadFile(home + "/other.result"), "none\n");
    // Silence alone would not prove that nothing was done, so the directory is looked for as well.
    EXPECT_FALSE(fs::exists(target_->File("reports/output/intruder")));
    EXPECT_TRUE(fs::is_directory(target_->File("reports/output/kept")));
    // diff -r ends with 0 only when both trees hold the same names and contents, so a missing,
    // extra or altered file fails here.
    hvtest::RunResult diff = hvtest::RunProgram(
        "/usr/bin/diff", {"-r", source_->File("reports/output/lab"), target_->File("reports/output/lab")},
        {});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    // diff does not compare permissions, so the mode of a created directory is checked separately.
    EXPECT_EQ(fs::status(target_->File("reports/output/lab/parts")).permissions() & fs::perms::all,
              fs::perms(0755));
    /* both agents ended on their requester's word */
    EXPECT_TRUE(
        hvtest::WaitFor([&] { return traced("Received 'SHOOT_AGENT' message. Going to exit.") == 2; }, 60s))
        << agentTraces();
    // Exactly one, for the single request of the other process; more would mean that the
    // requester's own messages were turned away too.
    EXPECT_EQ(traced("Error - Make dir msg from unexpected source"), 1u);
}

// Offers beta a registration and a job from testhost, then bad names and a good one from beta
// itself. The registry file is compared after each refusal, and must change only for the last.
TEST_F(ReportsLab, TasksFromAnotherMachineChangeNothingThere) {
    const std::string registry = target_->File("config/reptables.cfg");
    // A registry with one entry makes both kinds of damage visible: something added, and something
    // lost.
    hvtest::WriteFile(registry, "[kept]\nProcess=Lab Provider\nMachine=beta\n");
    const std::string before = target_->File("reptables.before");
    hvtest::WriteFile(before, hvtest::ReadFile(registry));
    // cmp ends with 0 only when the two files are equal byte for byte.
    auto same = [&] { return hvtest::RunProgram("/usr/bin/cmp", {registry, before}).status == 0; };

    /* from testhost: a registration and a report job */
    int pid = source_->Spawn([] {
        if (!join("Remote requester"))
            return 90;
        registerTable("remote", "testhost");
        ProcAddressO* address = nullptr;
        // 18 is REPP_INTERFACE_MAKE_REPORT, so the task reaches RepPRunJobTask, whose requester is
        // then a process of testhost.
        ProcCreateAddress(&address, "beta", "Reports Producer", 18);
        JobInstanceO* job = nullptr;
        // An instance with little more than a job id is enough, because the task is turned down
        // before its data is read.
        ObjCreate(&job, JobInstanceO, JOB_INSTANCE_MAGIC, JOB_INSTANCE_FORMAT, MemGetDefaultPoolId());
        job->jobId = 4;
        int32_t taskId = 0;
        ProcGiveServiceATaskWithID(&taskId, address, nullptr, nullptr, 0, job);
        // Waits for the answer to the hand-over before the process leaves. Its content is not
        // looked at, as the test body judges by beta's traces.
        MsgMessageO* given = hvtest::AwaitMessage(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, 30s);
        ObjRelease(&given);
        ObjRelease(&job);
        ObjRelease(&address);
        ProcCleanup(0);
        return 0;
    });
    EXPECT_EQ(hvtest::WaitExit(pid, 120s), 0);
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return traced("Reject job - not started by local machine process") == 1; }, 60s))
        << agentTraces();
    // Shows that the job was turned down before the connection was tried, and not because the
    // connection failed.
    EXPECT_EQ(traced("Failed to connect to job manager"), 0u);
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return traced("Refuse to register tables for a process of another machine") == 1; }, 60s))
        << agentTraces();
    // Checked only after the refusal was seen in the trace; before that, an unchanged file could
    // simply mean that the request was still under way.
    EXPECT_TRUE(same());

    /* on beta itself: names that cannot stand as a registry title, then one that can */
    for (bool fine : {false, true}) {
        // These processes run on beta and name beta as the machine, so the refusal can only come
        // from the table name.
        int local = target_->Spawn([fine] {
            if (!join("Local provider"))
                return 90;
            if (fine)
                registerTable("fine", "beta");
            else
                for (const char* name : {"a]b", "x\n[forged", "../up", "."})
                    registerTable(name, "beta");
            ProcCleanup(0);
            return 0;
        });
        EXPECT_EQ(hvtest::WaitExit(local, 120s), 0);
        if (!fine) {
            // One trace for each of the four names. "a]b" could close a title early, and
            // "x\n[forged" could start a section of its own on a new line.
            EXPECT_TRUE(hvtest::WaitFor([&] { return traced("not a table name") == 4; }, 60s))
                << agentTraces();
            EXPECT_TRUE(same());
        }
    }
    EXPECT_TRUE(hvtest::WaitFor([&] { return traced("Registered tables successfully") == 1; }, 60s))
        << agentTraces();
    // Read after the success trace, so the new entry is in the file. The old entry must have
    // survived the rewrite next to it.
    const std::string now = hvtest::ReadFile(registry);
    EXPECT_EQ(now.find("a]b"), std::string::npos) << now;
    EXPECT_EQ(now.find("forged"), std::string::npos) << now;
    EXPECT_NE(now.find("[fine]"), std::string::npos) << now;
    EXPECT_NE(now.find("[kept]"), std::string::npos) << now;
}

} // namespace

namespace {

// The numbers lie right beside the handled types: 2 after 1, 16 before 17, 19 between 18 and 20,
// 25 after 24, and 34 and 36 on either side of 35.
TEST_F(ReportsLab, UnknownInterfaceTypesOnlyEndTheProcess) {
    int pid = target_->Spawn([] {
        if (!join("Interface prober"))
            return 90;
        for (int32_t type : {2, 16, 19, 25, 34, 36}) {
            ProcAddressO* address = nullptr;
            ProcCreateAddress(&address, "beta", "Reports Producer", type);
            int32_t taskId = 0;
            // No task data is given, as no handler should get to read it.
            ProcGiveServiceATaskWithID(&taskId, address, nullptr, nullptr, 0, nullptr);
            MsgMessageO* given = hvtest::AwaitMessage(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, 30s);
            ObjRelease(&given);
            ObjRelease(&address);
        }
        ProcCleanup(0);
        return 0;
    });
    EXPECT_EQ(hvtest::WaitExit(pid, 120s), 0);
    // One exit trace for each of the six tasks, since a plug-in process handles a single task.
    // Once they are all there, the traces counted below have been written.
    EXPECT_TRUE(hvtest::WaitFor([&] { return traced("Reports plugin exiting.") == 6; }, 60s))
        << agentTraces();
    // The full stop after the number is part of the searched text, so type 2 does not also match
    // the trace of type 25.
    for (int type : {2, 16, 19, 25, 34, 36})
        EXPECT_EQ(traced("Received unrecognised interface type " + std::to_string(type) + ". Doing nothing."),
                  1u)
            << type;
}

} // namespace
