// A NOTIFY task given to a machine's notification plug-in from another machine of the namespace
// lab, even a server that its process manager takes tasks from, runs nothing: only the local
// auditor chooses which script runs with which variables.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "netmachines.h"
#include "notscript.h"

namespace {

using namespace std::chrono_literals;

// Starts two machines of a network lab, has a process on beta hand alpha's plug-in a task naming
// an existing script, and then judges by alpha's traces and files. The configuration and the
// script are in place before either machine starts. The giver must end with 0 before anything is
// checked, so a task stopped on its way cannot pass for one the plug-in turned down.
TEST(NotificationLab, ANotifyTaskFromAnotherMachineRunsNothing) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions alphaOptions("alpha");
    alphaOptions.server = false;
    alphaOptions.programs = hvtest::ProgramStanza("Notification Plugin", hvtest::BuiltProgram("hvplgnotify"));
    nettest::NetMachine alpha(lab, 0, alphaOptions);
    nettest::NetMachine beta(lab, 1, nettest::NetMachineOptions("beta"));
    ASSERT_TRUE(alpha.Ok() && beta.Ok());
    // Each machine names the other and both entries hold the same number, alpha's for what comes
    // in and beta's for what goes out. Change them together.
    hvtest::WriteFile(alpha.File("config/security.cfg"), "[Client In Cookies]\nbeta=418237551\n");
    hvtest::WriteFile(beta.File("config/security.cfg"), "[Client Out Cookies]\nalpha=418237551\n");
    chmod(alpha.File("config/security.cfg").c_str(), 0600);
    chmod(beta.File("config/security.cfg").c_str(), 0600);
    hvtest::WriteFile(alpha.File("scripts/users/probe.sh"), "#!/bin/sh\ntouch \"$HVHOME/probe.ran\"\n");
    chmod(alpha.File("scripts/users/probe.sh").c_str(), 0755);
    ASSERT_TRUE(alpha.Start() && beta.Start());
    int giver = beta.Spawn([] {
        if (!nettest::JoinMachine("Notify giver") || nettest::WaitMachineId("alpha", 60s) == 0)
            return 20;
        NotNotificationO* task = nullptr;
        ObjCreate(&task, NotNotificationO, NOT_NOTIFICATION_MAGIC, NOT_NOTIFICATION_FORMAT,
                  MemGetDefaultPoolId());
        task->script = StrDuplicateIntoPool("users/probe.sh", MemGetDefaultPoolId());
        ProcAddressO* service = nullptr;
        ProcCreateAddress(&service, "alpha", "Notification Plugin", 27);
        int32_t given = ProcGiveServiceATask(service, nullptr, nullptr, 27, task, 1);
        ObjRelease(&service);
        ObjRelease(&task);
        MsgMessageO* answer = hvtest::AwaitMessage(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, 60s);
        auto* r = answer != nullptr ? static_cast<PmgrGiveServiceATaskReturnO*>(answer->body) : nullptr;
        // 0 needs both the call's own 1 and a reply reporting success. No reply within 60 seconds
        // counts as 21, while 20 means the giver never got as far as asking.
        int result = given == 1 && r != nullptr && r->success ? 0 : 21;
        ObjRelease(&answer);
        ProcCleanup(0);
        return result;
    });
    ASSERT_EQ(hvtest::WaitExit(giver, 150s), 0) << "alpha's process manager took the task";
    // Nothing can be concluded from a missing file while the plug-in may still be working, so its
    // exit line is awaited first. The search is for this exact spelling.
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(alpha.Home(), "notplg").find("Notifcation plugin exiting.") !=
                   std::string::npos;
        },
        60s));
    std::string t = hvtest::TraceTextIn(alpha.Home(), "notplg");
    // Shows that the task did reach the plug-in; without it the two checks below would also hold
    // if nothing had arrived.
    EXPECT_NE(t.find("Task for beta:"), std::string::npos) << t;
    EXPECT_EQ(t.find("Going to run script"), std::string::npos) << t;
    EXPECT_EQ(access(alpha.File("probe.ran").c_str(), F_OK), -1);
}

} // namespace
