// The system-exec plug-in of a client in the namespace lab takes programs from a server of the
// domain and from nobody else: a request from another client runs nothing, and the requester
// learns only that the plug-in ended.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "netmachines.h"
#include "plugin/plgsysexec.h"

namespace {

using namespace std::chrono_literals;

std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* runOnAlpha - the program of alpha's home, from this machine; the result as "KIND VALUE" */
std::string runOnAlpha(const std::string& program, const std::string& mark) {
    ListO* args = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    ObjStringO* word = ObjStringNew(mark.c_str());
    ListAddLastItem(args, word);
    ObjRelease(&word);
    ObjIntegerO* cookie = ObjIntegerNew(1);
    int32_t sent =
        PlgSysExecRemote("alpha", program.c_str(), args, nullptr, nullptr, 0, nullptr, nullptr, cookie);
    ObjRelease(&cookie);
    ObjRelease(&args);
    if (!sent)
        return "not sent";
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 90, 0);
    MsgMessageO* message = nullptr;
    std::string said = "none";
    if (MsgWaitMessageWithTimeout(&message, nullptr, PLG_SYSEXEC_RETURN_MSG, limit) && message != nullptr) {
        auto* r = static_cast<PlgSysExecResultO*>(message->body);
        said = std::to_string(r->kind) + " " + std::to_string(r->value);
    }
    ObjRelease(&message);
    ObjRelease(&limit);
    return said;
}

TEST(SysExecLab, OnlyAServerOfTheDomainRunsProgramsOnAClient) {
    nettest::NetLab lab(3);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions alphaOptions("alpha");
    alphaOptions.server = false;
    alphaOptions.programs = hvtest::ProgramStanza("SysExec Plugin", hvtest::BuiltProgram("hvsysexec"));
    nettest::NetMachineOptions gammaOptions("gamma");
    gammaOptions.server = false;
    nettest::NetMachine alpha(lab, 0, alphaOptions);
    nettest::NetMachine beta(lab, 1, nettest::NetMachineOptions("beta"));
    nettest::NetMachine gamma(lab, 2, gammaOptions);
    ASSERT_TRUE(alpha.Ok() && beta.Ok() && gamma.Ok());
    /* Both may give alpha tasks as far as its process manager goes: each holds a cookie of alpha. */
    hvtest::WriteFile(alpha.File("config/security.cfg"),
                      "[Client In Cookies]\nbeta=418237551\ngamma=518237552\n");
    hvtest::WriteFile(beta.File("config/security.cfg"), "[Client Out Cookies]\nalpha=418237551\n");
    hvtest::WriteFile(gamma.File("config/security.cfg"), "[Client Out Cookies]\nalpha=518237552\n");
    for (nettest::NetMachine* m : {&alpha, &beta, &gamma})
        chmod(m->File("config/security.cfg").c_str(), 0600);
    const std::string program = alpha.File("bin/mark.sh");
    hvtest::WriteFile(program, "#!/bin/sh\ntouch \"$HVHOME/$1\"\n");
    chmod(program.c_str(), 0755);
    gNotes = lab.Dir() + "/notes";
    ASSERT_TRUE(alpha.Start() && beta.Start() && gamma.Start());
    for (nettest::NetMachine* from : {&gamma, &beta}) {
        int requester = from->Spawn([program] {
            if (!nettest::JoinMachine("Sysexec requester") || nettest::WaitMachineId("alpha", 60s) == 0)
                return 20;
            note(std::string(SysLocalMachineName()) + " " +
                 runOnAlpha(program, std::string("from-") + SysLocalMachineName()));
            ProcCleanup(0);
            return 0;
        });
        ASSERT_EQ(hvtest::WaitExit(requester, 150s), 0);
    }
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "gamma "), std::vector<std::string>{"gamma 4 0"})
        << "refused, the plug-in ends without a result";
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "beta "), std::vector<std::string>{"beta 1 0"});
    EXPECT_NE(access(alpha.File("from-beta").c_str(), F_OK), -1);
    EXPECT_EQ(access(alpha.File("from-gamma").c_str(), F_OK), -1);
    EXPECT_NE(hvtest::TraceTextIn(alpha.Home(), "hvsysexec").find("Task from gamma refused"),
              std::string::npos);
}

} // namespace
