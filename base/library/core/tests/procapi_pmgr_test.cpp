// Tasks and process states end to end on a running machine: a requester process (adopted
// by the process manager) gives tasks through the communications manager to the process
// manager (1002 -> 1003), which starts the configured "Job Manager" (this test program in
// a role) with the task, and asks for process states (1007 -> 1008). For a machine that
// goes down, the network manager (process 3, which takes every packet for another
// machine; here this program in a role) tells the communications manager that its
// connection to that machine dropped; the communications manager announces
// CMGR_MACHINE_DOWN_MSG to every process, and the requester's message layer then answers
// the lost task itself.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <memory>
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

/* ---- The network manager's part: details of machines, and the loss of "downbox" ---- */

void registerBodies() {
    ObjTemplateT* t = nullptr;
    ObjTemplateCreateInternal(&t, int32_t(sizeof(NmgrGetCurrentMachineDetailsRequestO)),
                              NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MAGIC,
                              NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_FORMAT, nullptr);
    ObjTemplateCreateInternal(&t, int32_t(sizeof(NmgrGetCurrentMachineDetailsResponseO)),
                              NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MAGIC,
                              NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_FORMAT, nullptr);
}

int32_t onDetails(MsgMessageO* message, void*) {
    auto* request = static_cast<NmgrGetCurrentMachineDetailsRequestO*>(message->body);
    if (!ObjCheckType(request, NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MAGIC) ||
        request->machineName == nullptr)
        return eMsgWaitResultHandled;
    NmgrGetCurrentMachineDetailsResponseO* answer = nullptr;
    ObjCreate(&answer, NmgrGetCurrentMachineDetailsResponseO, NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MAGIC,
              NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_FORMAT, MemGetDefaultPoolId());
    answer->found = 1;
    answer->machineName = StrDuplicateIntoPool(request->machineName, MemGetDefaultPoolId());
    MsgSendReply(message, NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MSG, answer);
    ObjRelease(&answer);
    return eMsgWaitResultHandled;
}

/* NMGR_CONNECTION_DROPPED "s;" */
struct ConnectionDroppedO {
    char* machineName;
};

/* A task for another machine reaches the network manager; its connection to that machine
 * drops, and the communications manager tells every process that the machine is down. */
int32_t onTask(MsgMessageO* message, void*) {
    const char* form = ObjCheckType(message->body, PMGR_GIVE_SERVICE_A_TASK_EXT_MAGIC) ? "ext"
                       : ObjCheckType(message->body, PMGR_GIVE_SERVICE_A_TASK_MAGIC)   ? "old"
                                                                                       : "other";
    const char* machine = MsgGetMachineName(message->destination);
    hvtest::AppendLine(gIds, std::string("routed ") + form + " " + (machine != nullptr ? machine : "-") +
                                 ":" + std::to_string(MsgGetProcessId(message->destination)));
    ConnectionDroppedO* dropped = nullptr;
    ObjCreate(&dropped, ConnectionDroppedO, NMGR_CONNECTION_DROPPED_MAGIC, NMGR_CONNECTION_DROPPED_FORMAT,
              MemGetDefaultPoolId());
    dropped->machineName = StrDuplicateIntoPool("downbox", MemGetDefaultPoolId());
    MsgSendObject(MsgCommMgrAddress(), NMGR_CONNECTION_DROPPED_MSG, dropped);
    ObjRelease(&dropped);
    return eMsgWaitResultHandled;
}

int networkManager(const std::string& id) {
    registerBodies();
    return hvtest::ServeMessages(
        id.c_str(), "Network manager stand-in",
        {{NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MSG, onDetails},
         {PMGR_GIVE_SERVICE_A_TASK_MSG, onTask},
         {PMGR_SHUTDOWN_MSG, [](MsgMessageO*, void*) { return int32_t(eMsgWaitResultExit); }}},
        [] { note("ready"); });
}

/* The process manager starts this program in a role (HVTEST_ROLE) with the id it gives as
 * argument: the network manager, or the service that takes the tasks. */
struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name.empty())
            return;
        gNotes = role.home + "/notes.log";
        gIds = role.home + "/ids.log";
        _exit(role.name == "nmgr" ? networkManager(role.id) : role.name == "job" ? jobManager(role.id) : 30);
    }
};
RoleHook gRoleHook;

/* ---- The test ---- */

class ProcApiProcessManager : public ::testing::Test {
protected:
    /* A server of version 7.40, which sends tasks in the extended form, and one known
     * machine besides, which never answers; the network manager is the built hvnmgr unless
     * a test plays it. */
    void start(const std::string& version = "7040", bool playNetworkManager = false) {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.machines =
            std::string("[downbox]\nId=5\nHVVersion=7040\nNetworks=") + hvtest::kUnreachableNetwork + "\n";
        options.programs = hvtest::ProgramStanza("Job Manager", "bin/job.sh");
        if (playNetworkManager)
            options.networkManager = "bin/nmgr.sh";
        machine_ = std::make_unique<hvtest::Machine>(options);
        machine_->home.write("config/version.cfg", "[Details]\nHVVersion=" + version + "\n");
        hvtest::RoleScript(machine_->home, "job", "job");
        hvtest::RoleScript(machine_->home, "nmgr", "nmgr");
        gNotes = machine_->home.file("notes.log");
        gIds = machine_->home.file("ids.log");
        ASSERT_TRUE(machine_->IpcReady()) << "no IPC namespace of the test's own";
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }
    void TearDown() override { machine_.reset(); }
    void run(int (*body)()) {
        EXPECT_EQ(0, hvtest::WaitExit(hvtest::StartChild(body), std::chrono::seconds(90)))
            << notes(); /* ProcCleanup ends it */
    }
    std::string notes() const { return hvtest::ReadFile(gNotes); }
    static std::vector<std::string> tasks() { return hvtest::LinesStartingWith(gIds, "task "); }
    static int id(const char* who) { return hvtest::NotedNumber(gIds, std::string(who) + " "); }

    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(ProcApiProcessManager, LocalTaskIsTheExtendedRequestAndItsAnswerComesBack) {
    start();
    run(localRequester);
    // The process manager started the known service for the task (its id in the answer);
    // a service programs.cfg does not name gets error 15 and starts nothing.
    int job = id("job"), requester = id("requester");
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
    int job = id("job"), requester = id("requester");
    ASSERT_GE(job, 100) << notes();
    EXPECT_EQ(notes(), "sent 1\nanswer 1 0 5 1 " + std::to_string(job) + " Job Manager\n");
    // The old form carries no task context: the process manager gives the task its own.
    ASSERT_TRUE(hvtest::WaitFor([&] { return !tasks().empty(); }));
    EXPECT_EQ(tasks(),
              std::vector<std::string>{"task 1 5 " + std::to_string(requester) + " testhost task data"});
    EXPECT_TRUE(machine_->Traced("Got old style task, interface type 1")) << machine_->TraceText();
}

TEST_F(ProcApiProcessManager, TaskForAMachineThatGoesDownReturnsError9) {
    start("7040", true);
    ASSERT_TRUE(hvtest::WaitFor([&] { return notes().find("ready") != std::string::npos; })) << notes();
    run(remoteRequester);
    EXPECT_EQ(notes(), "ready\n"
                       "sent 1\n"
                       "answer 0 9 77 0 -1 Job Manager / The remote machine is unavailable\n");
    EXPECT_EQ(hvtest::LinesStartingWith(gIds, "routed "), std::vector<std::string>{"routed ext downbox:1"});
    EXPECT_FALSE(machine_->Traced("Task cookie is 77")) << "this machine's process manager saw no task";
    EXPECT_EQ(id("job"), -1) << "nothing was started";
    EXPECT_TRUE(tasks().empty());
}

} // namespace
