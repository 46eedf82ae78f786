// The session id that index and encryption logs are tied to: a plug-in asks its job manager
// (the real hvjobmgr, given job 7 in the scheduler's place) with JMGR_REQUEST_SESSION_ID_MSG
// and gets the job's session id back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "plgtest.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgloop.h"

namespace {

// Plays a plug-in inside the test binary itself: a script starts the binary again in the role
// "session", and a global object then runs the plug-in before main. The plug-in accepts its job,
// asks for the session id, and notes whether job, instance and phase agree with the accepted id.
// Test and plug-in share the notes file in the machine's home, where the test reads the answer.
std::string gNotes;

int sessionPlugin() {
    plgtest::Argv args;
    if (!PlgInitialize(args.argc(), args.argv(), 0))
        return 3;
    UniqueT accepted{};
    if (!PlgJobMgrAccept(&accepted))
        return 4;
    UniqueT asked{};
    int32_t got = PlgJobMgrRequestSessionId(&asked);
    bool sameJob = UniqueGetSessionJobId(&asked) == UniqueGetSessionJobId(&accepted) &&
                   UniqueGetSessionInstance(&asked) == UniqueGetSessionInstance(&accepted) &&
                   UniqueGetSessionPhase(&asked) == UniqueGetSessionPhase(&accepted);
    hvtest::AppendLine(gNotes, "session " + std::to_string(got) + " job " +
                                   std::to_string(UniqueGetSessionJobId(&asked)) + " same job " +
                                   std::to_string(sameJob));
    PlgJobMgrCompleted(0, 1);
    // This call is expected to end the process with 0; status 5 would show that it returned.
    ProcCleanup(0);
    return 5;
}

// The constructor runs before main, so a process in the role ends here with _exit and reaches no
// test. In other processes it returns at once.
struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name != "session")
            return;
        gNotes = role.home + "/notes.log";
        _exit(sessionPlugin());
    }
};
RoleHook gRoleHook;

TEST(BackupIndexSession, TheJobManagerAnswersTheSessionIdRequest) {
    hvtest::MachineOptions options;
    options.programs = hvtest::ProgramStanza("Session Plugin", "bin/session.sh");
    plgtest::ServeWithMediaManager(options);
    auto machine = std::make_unique<hvtest::Machine>(options);
    hvtest::RoleScript(machine->home, "session", "session");
    plgtest::PrepareJobHome(machine->home.path());
    gNotes = machine->home.file("notes.log");
    ASSERT_TRUE(machine->Start()) << machine->TraceText();
    EXPECT_EQ(plgtest::RunJobOn(machine->home.path(), "Session Plugin", 7, "1 1 Session", gNotes), 0)
        << hvtest::ReadFile(machine->home.file("probe.notes")) << plgtest::JobMgrTraces(machine->home);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "session "),
              std::vector<std::string>{"session 1 job 7 same job 1"});
}

} // namespace
