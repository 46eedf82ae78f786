// Machine information over the message layer, on a running machine: the process manager
// starts this test program as its network manager (process 3), which plays the network
// manager's part of the details request (1318 -> 1319) and of the ping of a virtual client
// (1322 -> 1323).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>

#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

std::string gLog; /* notes of both children, one line each */

void note(const std::string& line) {
    std::ofstream(gLog, std::ios::app) << line << "\n";
}

/* ---- The network manager's part ---- */

void registerBodies() {
    ObjTemplateT* t = nullptr;
    ObjTemplateCreateInternal(&t, int32_t(sizeof(NmgrGetCurrentMachineDetailsRequestO)),
                              NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MAGIC,
                              NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_FORMAT, nullptr);
    ObjTemplateCreateInternal(&t, int32_t(sizeof(NmgrGetCurrentMachineDetailsResponseO)),
                              NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MAGIC,
                              NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_FORMAT, nullptr);
    ObjTemplateCreateInternal(&t, int32_t(sizeof(NmgrPingRequestO)), NMGR_PING_REQUEST_MAGIC,
                              NMGR_PING_REQUEST_FORMAT, nullptr);
    ObjTemplateCreateInternal(&t, int32_t(sizeof(NmgrPingResponseO)), NMGR_PING_RESPONSE_MAGIC,
                              NMGR_PING_RESPONSE_FORMAT, nullptr);
}

int32_t onDetails(MsgMessageO* message, void*) {
    auto* request = static_cast<NmgrGetCurrentMachineDetailsRequestO*>(message->body);
    std::string name = ObjCheckType(request, NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MAGIC) &&
                               request->machineName != nullptr
                           ? request->machineName
                           : "<bad>";
    note("details " + name);
    NmgrGetCurrentMachineDetailsResponseO* answer = nullptr;
    ObjCreate(&answer, NmgrGetCurrentMachineDetailsResponseO, NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MAGIC,
              NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_FORMAT, MemGetDefaultPoolId());
    answer->found = 1;
    answer->machineName = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    MsgSendReply(message, NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MSG, answer);
    ObjRelease(&answer);
    return eMsgWaitResultHandled;
}

/* vm1 is carried by "realbox"; vm3 is down; vm4 answers success without a machine. */
int32_t onPing(MsgMessageO* message, void*) {
    auto* request = static_cast<NmgrPingRequestO*>(message->body);
    std::string name = ObjCheckType(request, NMGR_PING_REQUEST_MAGIC) && request->virtualName != nullptr
                           ? ObjGetString(request->virtualName)
                           : "<bad>";
    note("ping " + name);
    NmgrPingResponseO* answer = nullptr;
    ObjCreate(&answer, NmgrPingResponseO, NMGR_PING_RESPONSE_MAGIC, NMGR_PING_RESPONSE_FORMAT,
              MemGetDefaultPoolId());
    answer->success = name != "vm3";
    if (name == "vm1")
        answer->realMachine = ObjStringNew("realbox");
    if (name == "vm3")
        answer->reason = ObjStringNew("no real client answers");
    MsgSendReply(message, NMGR_MACHINE_PING_RESPONSE_MSG, answer);
    ObjRelease(&answer);
    return eMsgWaitResultHandled;
}

int32_t forever(int32_t*, void*) {
    return 0;
}

void quickExit(void*, int32_t) {
    MsgQuickExit(1);
}

int32_t onShutdown(MsgMessageO*, void*) {
    return eMsgWaitResultExit;
}

int networkManager() {
    if (!ProcInitializeTags(-2, 7, "3", 3, 1, 9, "Network manager stand-in", -1))
        return 10;
    ProcAddCleanupRoutine(quickExit, nullptr);
    registerBodies();
    MsgWaitAddHandler(NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MSG, onDetails, nullptr);
    MsgWaitAddHandler(NMGR_MACHINE_PING_REQUEST_MSG, onPing, nullptr);
    MsgWaitAddHandler(PMGR_SHUTDOWN_MSG, onShutdown, nullptr);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    note("ready");
    MsgWaitOnCallbackWithTimeout(forever, nullptr, limit);
    ObjRelease(&limit);
    ProcCleanup(0);
    return 99;
}

/* ---- The caller ---- */

std::string realMachine(const char* name) {
    char* out = nullptr;
    int32_t ok = MachInfoGetRealMachine(&out, name);
    std::string text = std::to_string(ok) + " " + (out != nullptr ? out : "<absent>");
    if (out != nullptr)
        MemFree(&out);
    return text;
}

int caller() {
    /* No id of its own: started outside, the process manager adopts it under the next id. */
    if (!ProcInitializeTags(-2, 9, "Machine information caller", -1))
        return 20;
    note("find " + std::to_string(MachInfoFind("peer")));
    note("real vm1 " + realMachine("vm1"));
    note("real vm3 " + realMachine("vm3"));
    note("real vm4 " + realMachine("vm4"));
    note("real peer " + realMachine("peer"));
    ProcCleanup(0);
    return 99;
}

/* The process manager starts bin/nmgr.sh, this program with HVTEST_ROLE=nmgr: it plays the
 * network manager instead of running the tests. */
struct RoleHook {
    RoleHook() {
        if (hvtest::TestRole(nullptr) != "nmgr")
            return;
        const char* home = getenv("HVHOME");
        gLog = std::string(home != nullptr ? home : ".") + "/notes.log";
        _exit(networkManager());
    }
};
RoleHook gRoleHook;

class MachInfoNetworkManager : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.networkManager = "bin/nmgr.sh";
        machine_ = std::make_unique<hvtest::Machine>(options);
        hvtest::RoleScript(machine_->home, "nmgr", "nmgr");
        std::string vm;
        for (const char* name : {"vm1", "vm3", "vm4"})
            vm += std::string("[") + name +
                  "]\nPlugin=oracle\nNetwork=10.0.0.9\nType=3\nClients=a\nPlugin Id=1\n\n";
        machine_->home.write("config/vmachines.cfg", vm);
        gLog = machine_->home.file("notes.log");
        ASSERT_TRUE(machine_->IpcReady()) << "no IPC namespace of the test's own";
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }
    void TearDown() override {
        if (caller_ > 0)
            hvtest::WaitExit(caller_, std::chrono::seconds(10));
        machine_.reset();
    }
    std::string log() const { return hvtest::ReadFile(gLog); }

    std::unique_ptr<hvtest::Machine> machine_;
    int caller_ = -1;
};

TEST_F(MachInfoNetworkManager, DetailsAndPingAreAnsweredByProcessThree) {
    ASSERT_TRUE(hvtest::WaitFor([&] { return log().find("ready") != std::string::npos; })) << log();
    caller_ = hvtest::StartChild(caller);
    EXPECT_EQ(hvtest::WaitExit(caller_, std::chrono::seconds(40)), 0);
    caller_ = -1;
    // The caller's own lines, in order, with the responder's lines between them.
    EXPECT_EQ(log(), "ready\n"
                     "details peer\nfind 1\n"
                     "ping vm1\nreal vm1 1 realbox\n"
                     "ping vm3\nreal vm3 0 <absent>\n"
                     "ping vm4\nreal vm4 0 <absent>\n"
                     "real peer 1 peer\n");
}

} // namespace
