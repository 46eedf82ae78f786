// Tasks and process states end to end on a running machine: a requester process (adopted
// by the process manager) gives tasks through the communications manager to the process
// manager (1002 -> 1003), which starts the configured "Job Manager" (this test program in
// a role) with the task, and asks for process states (1007 -> 1008). For a machine that
// goes down, two machines of the network lab, each with the real daemons: the network
// manager (process 3, which takes every packet for another machine) carries the task to
// "downbox", whose process manager starts the service and waits for it; then downbox's
// link is cut. The network manager gives up on the silent connection and tells the
// communications manager that it dropped; the communications manager announces
// CMGR_MACHINE_DOWN_MSG to every process, and the requester's message layer then answers
// the lost task itself.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/procstart.h"
#include "core/strbase.h"
#include "core/task.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "netmachines.h"

namespace {

std::string gNotes; /* one line per fact of the children */
std::string gIds;   /* "requester ID", "job ID", the task the job got and what the network
                     * manager routed: the lines of other processes than the requester */

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* ---- The requester ---- */

/* The next task answer, as "answer SUCCESS ERROR TASKID FLAG STARTED-PID SERVICE", or "none". */
std::string nextAnswer() {
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 30, 0);
    MsgMessageO* reply = nullptr;
    std::string text = "none";
    if (MsgWaitMessageWithTimeout(&reply, nullptr, PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, limit) &&
        reply != nullptr && ObjCheckType(reply->body, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC)) {
        auto* a = static_cast<PmgrGiveServiceATaskReturnO*>(reply->body);
        text = "answer " + std::to_string(a->success) + " " + std::to_string(a->errorCode) + " " +
               std::to_string(a->taskId) + " " + std::to_string(a->flag) + " " +
               std::to_string(a->started != nullptr ? a->started->processId : -1) + " " +
               (a->serviceAddress != nullptr && a->serviceAddress->serviceName != nullptr
                    ? a->serviceAddress->serviceName
                    : "-");
        if (!a->success)
            text += std::string(" / ") + ProcErrorString(a->errorCode);
    }
    ObjRelease(&reply);
    ObjRelease(&limit);
    return text;
}

bool giveTask(const char* machine, const char* service, int32_t taskId) {
    ProcAddressO* address = nullptr;
    if (!ProcCreateAddress(&address, machine, service, 1))
        return false;
    ObjStringO* data = ObjStringNew("task data");
    bool sent = ProcGiveServiceATask(address, "English", nullptr, 1, data, taskId) == 1;
    ObjRelease(&data);
    ObjRelease(&address);
    return sent;
}

/* The body of a requester child, adopted by the process manager under the next id;
 * ProcCleanup ends it with 0. */
int asRequester(const char* title, const std::function<void()>& work) {
    if (!ProcInitializeTags(-2, 9, title, -1))
        return 20;
    hvtest::AppendLine(gIds, "requester " + std::to_string(ProcGetId()));
    work();
    ProcCleanup(0);
    return 99;
}

int localRequester() {
    return asRequester("Task requester", [] {
        note("sent " + std::to_string(giveTask("testhost", "Job Manager", 42)));
        note(nextAnswer());
        note("sent " + std::to_string(giveTask("testhost", "No Such Service", 43)));
        note(nextAnswer());
        note("running 1 " + std::to_string(ProcIsProcessRunning(1, "testhost")));
        note("running self " + std::to_string(ProcIsProcessRunning(ProcGetId(), "testhost")));
        note("running 4321 " + std::to_string(ProcIsProcessRunning(4321, "testhost")));
    });
}

int oldStyleRequester() {
    return asRequester("Old-style task requester", [] {
        note("sent " + std::to_string(giveTask("testhost", "Job Manager", 5)));
        note(nextAnswer());
    });
}

/* Adopted on this machine, waits until downbox is known and its process manager answers
 * (the network managers' connection is then up): "ready". */
int downboxConnector() {
    return asRequester("Connector", [] {
        bool up =
            nettest::WaitMachineId("downbox", std::chrono::seconds(60)) != 0 &&
            hvtest::WaitFor([] { return ProcIsProcessRunning(1, "downbox") == 1; }, std::chrono::seconds(60));
        note(up ? "ready" : "downbox did not answer");
    });
}

int remoteRequester() {
    return asRequester("Remote task requester", [] {
        note("sent " + std::to_string(giveTask("downbox", "Job Manager", 77)));
        note(nextAnswer());
    });
}

/* ---- The configured service: takes one task and says what it got ---- */

/* PMGR_TASK_EXT as it arrives, laid out as its format "o;i;o;i;o;". */
struct TaskView {
    MsgAddressO* requester;
    int32_t interfaceType;
    void* data;
    int32_t taskId;
    void* context;
};

/* "task INTERFACE TASKID REQUESTER ORIGINATOR DATA": ORIGINATOR the context's server name */
int32_t onJob(MsgMessageO* message, void*) {
    auto* task = static_cast<TaskView*>(message->body);
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC))
        return eMsgWaitResultNotHandled;
    const char* server = nullptr;
    if (ObjCheckType(task->context, TASK_CONTEXT_MAGIC))
        server = static_cast<TaskContextO*>(task->context)->serverName;
    const char* data = ObjCheckType(task->data, OBJ_STRING_MAGIC) ? ObjGetString(task->data) : nullptr;
    hvtest::AppendLine(
        gIds, "task " + std::to_string(task->interfaceType) + " " + std::to_string(task->taskId) + " " +
                  std::to_string(task->requester != nullptr ? task->requester->processId : -1) + " " +
                  (server != nullptr && *server != '\0' ? server : "-") + " " +
                  (data != nullptr ? data : "-"));
    return eMsgWaitResultHandled;
}

int jobManager(const std::string& id) {
    if (!ProcInitializeTags(-2, 7, id.c_str(), 3, 1, 2, 1, 9, "Job manager role", -1))
        return 10;
    hvtest::AppendLine(gIds, "job " + std::to_string(ProcGetId()));
    MsgWaitAddHandler(PMGR_TASK_MSG, onJob, nullptr);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, limit);
    ObjRelease(&limit);
    ProcCleanup(0);
    return 0;
}

/* downbox's service: notes that it was started and then never joins, until the test lets
 * it end (a minute at most), so downbox's process manager holds the task unanswered. */
int slowJobManager(const std::string& home) {
    hvtest::AppendLine(home + "/farjob.log", "far job started");
    hvtest::WaitFor([&] { return !hvtest::ReadFile(home + "/job.go").empty(); }, std::chrono::seconds(60));
    return 0;
}

/* The process manager starts this program in a role (HVTEST_ROLE) with the id it gives as
 * argument: the service that takes the tasks, or downbox's that never comes up. */
struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name.empty())
            return;
        gNotes = role.home + "/notes.log";
        gIds = role.home + "/ids.log";
        _exit(role.name == "job"       ? jobManager(role.id)
              : role.name == "slowjob" ? slowJobManager(role.home)
                                       : 30);
    }
};
RoleHook gRoleHook;

/* ---- The test ---- */

class ProcApiProcessManager : public ::testing::Test {
protected:
    /* A server of version 7.40, which sends tasks in the extended form, and one known
     * machine besides, which never answers. */
    void start(const std::string& version = "7040") {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.machines =
            std::string("[downbox]\nId=5\nHVVersion=7040\nNetworks=") + hvtest::kUnreachableNetwork + "\n";
        options.programs = hvtest::ProgramStanza("Job Manager", "bin/job.sh");
        machine_ = std::make_unique<hvtest::Machine>(options);
        machine_->home.write("config/version.cfg", "[Details]\nHVVersion=" + version + "\n");
        hvtest::RoleScript(machine_->home, "job", "job");
        gNotes = machine_->home.file("notes.log");
        gIds = machine_->home.file("ids.log");
        ASSERT_TRUE(machine_->IpcReady()) << "no IPC namespace of the test's own";
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }
    /* The same server, testhost, as machine 0 of a lab and downbox, of version 7.40 too,
     * as machine 1, both with the real daemons, downbox with security off. Their network
     * managers send a keep-alive every second and end a connection that has been silent
     * for five. */
    void startLab() {
        lab_ = std::make_unique<nettest::NetLab>(2);
        ASSERT_TRUE(lab_->Ok()) << lab_->Error();
        nettest::NetMachineOptions near("testhost"), far("downbox");
        near.programs = hvtest::ProgramStanza("Job Manager", "bin/job.sh");
        far.programs = hvtest::ProgramStanza("Job Manager", "bin/slowjob.sh");
        near_ = std::make_unique<nettest::NetMachine>(*lab_, 0, near);
        far_ = std::make_unique<nettest::NetMachine>(*lab_, 1, far);
        ASSERT_TRUE(near_->Ok() && far_->Ok());
        for (nettest::NetMachine* m : {near_.get(), far_.get()}) {
            hvtest::WriteFile(m->File("config/version.cfg"), "[Details]\nHVVersion=7040\nHVBuildLevel=1\n\n");
            hvtest::WriteFile(m->File("config/hvnmgr.cfg"),
                              "[Timeouts]\nBroadcast=5\nConnect=5\nDisconnect=5\nKeep Alive=1\n\n"
                              "[Network]\nDo not resolve=true\n\n");
        }
        hvtest::RoleScript(near_->Home(), "job", "job");
        hvtest::RoleScript(far_->Home(), "slowjob", "slowjob");
        /* downbox takes tasks from other machines without a cookie or password */
        hvtest::WriteFile(far_->File("config/security.cfg"), "[Security]\nDisabled=true\n");
        gNotes = near_->File("notes.log");
        gIds = near_->File("ids.log");
        ASSERT_TRUE(near_->Start()) << near_->PmgrTrace();
        ASSERT_TRUE(far_->Start()) << far_->PmgrTrace();
    }
    void TearDown() override {
        if (far_ != nullptr)
            hvtest::WriteFile(far_->File("job.go"), "go");
        machine_.reset();
        near_.reset();
        far_.reset();
        lab_.reset();
    }
    void run(int (*body)()) {
        EXPECT_EQ(0, hvtest::WaitExit(hvtest::StartChild(body), std::chrono::seconds(90)))
            << notes(); /* ProcCleanup ends it */
    }
    std::string notes() const { return hvtest::ReadFile(gNotes); }
    static std::vector<std::string> tasks() { return hvtest::LinesStartingWith(gIds, "task "); }
    static int id(const char* who) { return hvtest::NotedNumber(gIds, std::string(who) + " "); }
    /* the id a started process notes once it runs, which may come after the answer */
    static int startedId(const char* who) {
        int found = -1;
        hvtest::WaitFor([&] { return (found = id(who)) >= 0; });
        return found;
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::unique_ptr<nettest::NetLab> lab_;
    std::unique_ptr<nettest::NetMachine> near_, far_;
};

/* The tasks the capture saw testhost's network manager carry towards downbox, one line
 * each ("routed FORM MACHINE:PROCESS", FORM from the body's kind on the wire): a frame sent
 * again carries the sequence number of the first. */
std::vector<std::string> routedTasks(const nettest::NetLab& lab) {
    auto carries = [](const std::vector<uint8_t>& frame, uint32_t magic) {
        const uint8_t word[4] = {uint8_t(magic), uint8_t(magic >> 8), uint8_t(magic >> 16),
                                 uint8_t(magic >> 24)};
        return frame.size() > 192 &&
               std::search(frame.begin() + 192, frame.end(), word, word + 4) != frame.end();
    };
    std::vector<std::string> routed;
    std::set<int32_t> sequences;
    for (const nettest::CapturedFrame& f : lab.Frames()) {
        if (!f.header.valid || f.header.messageType != PMGR_GIVE_SERVICE_A_TASK_MSG ||
            f.source != lab.Address(0) || !sequences.insert(f.header.sequence).second)
            continue;
        const char* form = carries(f.bytes, PMGR_GIVE_SERVICE_A_TASK_EXT_MAGIC) ? "ext"
                           : carries(f.bytes, PMGR_GIVE_SERVICE_A_TASK_MAGIC)   ? "old"
                                                                                : "other";
        routed.push_back(std::string("routed ") + form + " " +
                         (f.destination == lab.Address(1) ? "downbox" : f.destination) + ":" +
                         std::to_string(f.header.destinationProcess));
    }
    return routed;
}

TEST_F(ProcApiProcessManager, LocalTaskIsTheExtendedRequestAndItsAnswerComesBack) {
    start();
    run(localRequester);
    // The process manager started the known service for the task (its id in the answer);
    // a service programs.cfg does not name gets error 15 and starts nothing.
    int job = startedId("job"), requester = id("requester");
    ASSERT_GE(job, 100) << notes();
    ASSERT_GE(requester, 100);
    EXPECT_EQ(notes(), "sent 1\n"
                       "answer 1 0 42 1 " +
                           std::to_string(job) +
                           " Job Manager\n"
                           "sent 1\n"
                           "answer 0 15 43 1 -1 No Such Service / Failed to resolve name of process\n"
                           "running 1 1\n"
                           "running self 1\n"
                           "running 4321 0\n");
    // The service got the task in extended form with the requester's task context, made
    // on this server, and the requester's data.
    ASSERT_TRUE(hvtest::WaitFor([&] { return !tasks().empty(); }));
    EXPECT_EQ(tasks(),
              std::vector<std::string>{"task 1 42 " + std::to_string(requester) + " testhost task data"});
    EXPECT_FALSE(machine_->Traced("Got old style task")) << "the request came in the extended form";
    EXPECT_EQ(hvtest::LinesStartingWith(gIds, "job ").size(), 1u) << "one process for the one task";
}

TEST_F(ProcApiProcessManager, MachineOfVersionSixGetsTheOldForm) {
    start("6003");
    run(oldStyleRequester);
    int job = startedId("job"), requester = id("requester");
    ASSERT_GE(job, 100) << notes();
    EXPECT_EQ(notes(), "sent 1\nanswer 1 0 5 1 " + std::to_string(job) + " Job Manager\n");
    // The old form carries no task context: the process manager gives the task its own.
    ASSERT_TRUE(hvtest::WaitFor([&] { return !tasks().empty(); }));
    EXPECT_EQ(tasks(),
              std::vector<std::string>{"task 1 5 " + std::to_string(requester) + " testhost task data"});
    EXPECT_TRUE(machine_->Traced("Got old style task, interface type 1")) << machine_->TraceText();
}

TEST_F(ProcApiProcessManager, TaskForAMachineThatGoesDownReturnsError9) {
    startLab();
    ASSERT_TRUE(lab_->StartCapture());
    EXPECT_EQ(0, hvtest::WaitExit(near_->Spawn(downboxConnector), std::chrono::seconds(150))) << notes();
    ASSERT_TRUE(hvtest::WaitFor([&] { return notes().find("ready") != std::string::npos; })) << notes();
    int requester = near_->Spawn(remoteRequester);
    // downbox has the task and waits for its service; then it is gone from the network.
    ASSERT_TRUE(hvtest::WaitFor([&] { return !hvtest::ReadFile(far_->File("farjob.log")).empty(); },
                                std::chrono::seconds(60)))
        << notes();
    ASSERT_TRUE(lab_->Cut(1));
    EXPECT_EQ(0, hvtest::WaitExit(requester, std::chrono::seconds(90))) << notes(); /* ProcCleanup ends it */
    ASSERT_TRUE(lab_->StopCapture());
    EXPECT_EQ(notes(), "ready\n"
                       "sent 1\n"
                       "answer 0 9 77 0 -1 Job Manager / The remote machine is unavailable\n");
    EXPECT_EQ(routedTasks(*lab_), std::vector<std::string>{"routed ext downbox:1"});
    EXPECT_NE(near_->NmgrTrace().find("Connection has timed out"), std::string::npos);
    auto traced = [](const nettest::NetMachine& m, const char* text) {
        return m.PmgrTrace().find(text) != std::string::npos;
    };
    EXPECT_FALSE(traced(*near_, "Task cookie is 77")) << "this machine's process manager saw no task";
    EXPECT_TRUE(traced(*far_, "Task cookie is 77")) << "downbox went down holding the task";
    EXPECT_EQ(id("job"), -1) << "nothing was started";
    EXPECT_TRUE(tasks().empty());
}

} // namespace
