// Tasks and process states end to end: a requester process gives tasks through the
// communications-manager stand-in to the process-manager stand-in (1002 -> 1003) and asks
// for process states (1007 -> 1008). For a machine that goes down, a small responder
// registered as process 3 (the network manager, which takes every packet for another
// machine) announces CMGR_MACHINE_DOWN_MSG for it, as the communications manager does when
// a machine is lost; the requester's message layer then answers the lost task itself.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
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
#include "core/timeout.h"
#include "hvtest.h"
#include "standins.h"
#include "messages/msgtypes.h"

namespace {

std::string gNotes; /* one line per fact of the children */

void note(const std::string& line) {
    std::ofstream(gNotes, std::ios::app) << line << "\n";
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

/* The body of a requester child registered under id; ProcCleanup ends it with 0. */
int asRequester(const char* id, const char* title, const std::function<void()>& work) {
    if (!ProcInitializeTags(-2, 7, id, 9, title, -1))
        return 20;
    work();
    ProcCleanup(0);
    return 99;
}

int localRequester() {
    return asRequester("102", "Task requester", [] {
        note("sent " + std::to_string(giveTask("testhost", "Job Manager", 42)));
        note(nextAnswer());
        note("sent " + std::to_string(giveTask("testhost", "No Such Service", 43)));
        note(nextAnswer());
        note("running 1 " + std::to_string(ProcIsProcessRunning(1, "testhost")));
        note("running 102 " + std::to_string(ProcIsProcessRunning(102, "testhost")));
        note("running 4321 " + std::to_string(ProcIsProcessRunning(4321, "testhost")));
    });
}

int oldStyleRequester() {
    return asRequester("104", "Old-style task requester", [] {
        note("sent " + std::to_string(giveTask("testhost", "Job Manager", 5)));
        note(nextAnswer());
    });
}

int remoteRequester() {
    return asRequester("103", "Remote task requester", [] {
        note("sent " + std::to_string(giveTask("downbox", "Job Manager", 77)));
        note(nextAnswer());
    });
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

/* CMGR_MACHINE_DOWN "s;" */
struct MachineDownO {
    char* machineName;
};

/* A task for another machine reaches the network manager; that machine is lost. */
int32_t onTask(MsgMessageO* message, void*) {
    const char* form = ObjCheckType(message->body, PMGR_GIVE_SERVICE_A_TASK_EXT_MAGIC) ? "ext"
                       : ObjCheckType(message->body, PMGR_GIVE_SERVICE_A_TASK_MAGIC)   ? "old"
                                                                                       : "other";
    const char* machine = MsgGetMachineName(message->destination);
    note(std::string("routed ") + form + " " + (machine != nullptr ? machine : "-") + ":" +
         std::to_string(MsgGetProcessId(message->destination)));
    MachineDownO* down = nullptr;
    ObjCreate(&down, MachineDownO, CMGR_MACHINE_DOWN_MAGIC, CMGR_MACHINE_DOWN_FORMAT, MemGetDefaultPoolId());
    down->machineName = StrDuplicateIntoPool("downbox", MemGetDefaultPoolId());
    MsgSendObject(message->source, CMGR_MACHINE_DOWN_MSG, down);
    ObjRelease(&down);
    return eMsgWaitResultHandled;
}

int networkManager() {
    registerBodies();
    return hvtest::ServeMessages(
        "3", "Network manager stand-in",
        {{NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MSG, onDetails}, {PMGR_GIVE_SERVICE_A_TASK_MSG, onTask}},
        [] { note("ready"); });
}

/* ---- The test ---- */

class ProcApiProcessManager : public ::testing::Test {
protected:
    void SetUp() override {
        // A server of version 7.40, which sends tasks in the extended form, and one known
        // machine besides.
        ASSERT_TRUE(standIns_.start("[Details]\nServer=TRUE\n", {"--service", "job manager"}));
        standIns_.home.write("config/version.cfg", "[Details]\nHVVersion=7040\n");
        standIns_.home.write("etc/machines.dat", "[downbox]\nId=5\nHVVersion=7040\n");
        gNotes = standIns_.home.file("notes.log");
    }
    void run(int (*body)()) {
        EXPECT_EQ(0, standIns_.Wait(standIns_.StartChild(body))) << notes(); /* ProcCleanup ends it */
    }
    std::string notes() const { return hvtest::ReadFile(gNotes); }

    hvtest::StandIns standIns_;
};

TEST_F(ProcApiProcessManager, LocalTaskIsTheExtendedRequestAndItsAnswerComesBack) {
    run(localRequester);
    // The known service is "started" as made-up process 5000; the unknown one gets error 15.
    EXPECT_EQ(notes(), "sent 1\n"
                       "answer 1 0 42 1 5000 Job Manager\n"
                       "sent 1\n"
                       "answer 0 15 43 1 -1 No Such Service / Failed to resolve name of process\n"
                       "running 1 1\n"
                       "running 102 1\n"
                       "running 4321 0\n");
    // Both requests came in extended form with the requester's task context, made on this
    // server, and the cookie 0 that a machine holds for itself.
    EXPECT_EQ(standIns_.reportLines("task "), (std::vector<std::string>{
                                                  "task ext 102 42 1 0 testhost ok 5000 Job Manager",
                                                  "task ext 102 43 1 0 testhost error 15 No Such Service",
                                              }));
    EXPECT_EQ(standIns_.reportLines("state "),
              (std::vector<std::string>{"state 1 3", "state 102 3", "state 4321 -1"}));
}

TEST_F(ProcApiProcessManager, MachineOfVersionSixGetsTheOldForm) {
    standIns_.home.write("config/version.cfg", "[Details]\nHVVersion=6003\n");
    run(oldStyleRequester);
    EXPECT_EQ(notes(), "sent 1\nanswer 1 0 5 1 5000 Job Manager\n");
    EXPECT_EQ(standIns_.reportLines("task "),
              std::vector<std::string>{"task old 104 5 1 0 - ok 5000 Job Manager"});
}

TEST_F(ProcApiProcessManager, TaskForAMachineThatGoesDownReturnsError9) {
    standIns_.StartChild(networkManager);
    ASSERT_TRUE(hvtest::WaitFor([&] { return notes().find("ready") != std::string::npos; })) << notes();
    run(remoteRequester);
    EXPECT_EQ(notes(), "ready\n"
                       "sent 1\n"
                       "routed ext downbox:1\n"
                       "answer 0 9 77 0 -1 Job Manager / The remote machine is unavailable\n");
    EXPECT_TRUE(standIns_.reportLines("task ").empty()) << hvtest::ReadFile(standIns_.report());
}

} // namespace
