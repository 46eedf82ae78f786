/* The trace-file request the process viewer sends, between two machines of the namespace lab:
   a process of the tracing program's own machine has it trace into the named file; the same
   request from a process of another machine changes nothing and is traced as ignored. */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/msgpacket.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "netmachines.h"

using namespace std::chrono_literals;

namespace {

/* The tracing program is the first counter id of a fresh machine. */
constexpr int32_t kTracerId = 100;

/* sendTraceFile - from a process joined to the machine it runs on, 2714 with the name to the
 * tracer on the named machine (another one when remote); 0 once sent */
int sendTraceFile(const std::string& machine, const std::string& name, bool remote) {
    if (!remote && !nettest::JoinMachine("PV Sender"))
        return 80;
    if (int reached = remote ? nettest::JoinAndReach("PV Sender", machine, 60s) : 0; reached != 0)
        return reached;
    MsgAddressO* tracer = nullptr;
    ObjStringO* body = ObjStringNew(name.c_str());
    MsgAddressO* manager = nullptr;
    /* The process manager's answer to a ping sent after it shows the request has left. */
    bool sent = MsgCreateAddress(&tracer, machine.c_str(), kTracerId) &&
                MsgSendObject(tracer, MSG_SET_TRACE_FILE_MSG, body) &&
                MsgCreateAddress(&manager, machine.c_str(), MSG_PROCMGR_PROCESS_ID) &&
                hvtest::PingOnce(manager, 30s);
    ObjRelease(&body);
    ObjRelease(&tracer);
    ObjRelease(&manager);
    ProcCleanup(0);
    return sent ? 0 : 90;
}

} // namespace

TEST(ViewerLab, ATraceFileRequestFromAnotherMachineChangesNothing) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions alphaOptions("alpha");
    alphaOptions.programs =
        "[PV Tracer]\nunix=" + hvtest::BuiltProgram("pvtracer") + "\nTrace to File=pvtracer\n\n";
    alphaOptions.procmgr = hvtest::StartOfDayStanza("PV Tracer", 1, false);
    nettest::NetMachine alpha(lab, 0, alphaOptions);
    nettest::NetMachine beta(lab, 1, nettest::NetMachineOptions("beta"));
    ASSERT_TRUE(alpha.Ok() && beta.Ok());
    ASSERT_TRUE(alpha.Start()) << alpha.PmgrTrace();
    ASSERT_TRUE(beta.Start()) << beta.PmgrTrace();
    const std::string tracerTrace = alpha.File("trace/pvtracer100.log");
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return hvtest::ReadFile(tracerTrace).find("tick") != std::string::npos; }, 30s))
        << "the tracing program does not trace";

    int remote = beta.Spawn([] { return sendTraceFile("alpha", "remote.log", true); });
    ASSERT_EQ(hvtest::WaitExit(remote, 150s), 0);
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::ReadFile(tracerTrace).find("Ignoring control message 2714 from") !=
                   std::string::npos;
        },
        30s))
        << "the remote request did not arrive";
    /* nor did the network manager of the sender's machine, which only forwarded it */
    EXPECT_FALSE(std::filesystem::exists(beta.File("trace/remote.log")));
    EXPECT_FALSE(std::filesystem::exists(alpha.File("trace/remote.log")));

    int local = alpha.Spawn([] { return sendTraceFile("alpha", "local.log", false); });
    ASSERT_EQ(hvtest::WaitExit(local, 150s), 0);
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::ReadFile(alpha.File("trace/local.log")).find("tick") != std::string::npos; },
        30s));
    EXPECT_FALSE(std::filesystem::exists(alpha.File("trace/remote.log")));
}
