// Events across two machines: the server alpha runs the real auditor, beta is a client whose
// time server never answers. Register, inform and launch requests from a probe on beta get
// result 0 and change nothing; a probe on alpha that asked to be informed of "Time Server Not
// Responding" ("Ostrale Time") hears it once beta's process manager gives up waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "netmachines.h"

namespace {

using namespace std::chrono_literals;

// Path of the one file that both probes append to and the test body reads back. The probe lambdas
// capture nothing and reach it through this global, so it has to be set before either Spawn.
std::string gNotes;

// The leading words of a line act as its key: the test picks lines out by prefix, so "beta"
// selects all four results of the remote probe and "alpha heard" just the event line.
void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

TEST(AuditorEventsLab, RequestsFromAnotherMachineChangeNothingAndATimeServerGoneSilentIsHeard) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions alphaOptions("alpha");
    alphaOptions.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp"));
    alphaOptions.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    nettest::NetMachine alpha(lab, 0, alphaOptions);
    nettest::NetMachine beta(lab, 1, nettest::NetMachineOptions("beta"));
    ASSERT_TRUE(alpha.Ok() && beta.Ok());
    mkdir(alpha.File("db").c_str(), 0755);
    hvtest::WriteFile(alpha.File("config/timeserver.cfg"), "[Time Synch]\nAm Time Server=true\n");
    /* beta's time server is a machine that does not exist: no answer ever comes */
    hvtest::WriteFile(beta.File("config/timeserver.cfg"),
                      "[Time Synch]\nSource Time Server=ghost\nSynchronization refresh frequency=600\n");
    hvtest::WriteFile(beta.File("config/servers.cfg"), "[ostrale servers]\nall servers=alpha\n");
    gNotes = lab.Dir() + "/notes";
    ASSERT_TRUE(alpha.Start());
    // The listener connects as soon as it is spawned, so the auditor must have traced its start
    // first.
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(alpha.Home(), "hvavp").find("Auditor started OK.") !=
                   std::string::npos;
        },
        60s));

    // Exit code 20 means the probe could not join or connect. WaitExit expects 0, so a failed
    // setup is told apart from a wrong answer, which shows up in the notes instead.
    int listener = alpha.Spawn([] {
        if (!nettest::JoinMachine("Time listener") || !AudConnect(SysLocalMachineName()))
            return 20;
        note("alpha inform " +
             std::to_string(AudInformOnEvent("Time Server Not Responding", "Ostrale Time")));
        MsgMessageO* message = hvtest::AwaitMessage(AUD_EVENT_RAISED_MSG, 200s);
        // A timeout leaves message null, and raised, objects and text stay null with it. The note
        // then reads "alpha heard nothing" and the comparison below fails with a readable line.
        auto* raised = message != nullptr ? static_cast<AudEventRaisedO*>(message->body) : nullptr;
        const AudEventMsgO* text = nullptr;
        auto* objects = raised != nullptr ? static_cast<ListO*>(raised->objects) : nullptr;
        // List items are untyped, so the magic is checked before the cast; only the first item is
        // looked at.
        if (objects != nullptr && objects->first != nullptr &&
            ObjCheckType(objects->first->item, AUD_EVENT_MSG_MAGIC))
            text = static_cast<AudEventMsgO*>(objects->first->item);
        note(raised != nullptr
                 ? std::string("alpha heard ") + raised->name + " / " + raised->eventClass + " / " +
                       (text != nullptr && text->text != nullptr ? text->text : "no text")
                 : "alpha heard nothing");
        // raised and text point into the message, so the note has to be built before this release.
        ObjRelease(&message);
        // The same four arguments as beta's check: the expected answer is 9 here and 0 from beta,
        // so the difference comes from where the caller runs.
        note("alpha check " + std::to_string(AudCheckRegisteredForLaunch(
                                  "Time Server Not Responding", "Ostrale Time", "Event Role", "beta")));
        ProcCleanup(0);
        return 0;
    });
    // This line is written once AudInformOnEvent has returned. Starting beta earlier could let its
    // event be raised before the listener had asked for it.
    ASSERT_TRUE(
        hvtest::WaitFor([] { return !hvtest::LinesStartingWith(gNotes, "alpha inform").empty(); }, 60s));

    ASSERT_TRUE(beta.Start());
    int probe = beta.Spawn([] {
        // The order matters: join first, then wait until alpha has a nonzero machine id, and only
        // then connect to it by name.
        if (!nettest::JoinMachine("Remote probe") || nettest::WaitMachineId("alpha", 60s) == 0 ||
            !AudConnect("alpha"))
            return 20;
        note("beta register " + std::to_string(AudRegisterEventType("Remote Type", 0, "Remote", 0, "d", 0)));
        note("beta inform " + std::to_string(AudInformOnEvent("Time Server Not Responding", "Ostrale Time")));
        note("beta launch " + std::to_string(AudLaunchOnEvent("Time Server Not Responding", "Ostrale Time",
                                                              "Event Role", "beta")));
        note("beta check " + std::to_string(AudCheckRegisteredForLaunch(
                                 "Time Server Not Responding", "Ostrale Time", "Event Role", "beta")));
        ProcCleanup(0);
        return 0;
    });
    // Once the probe has exited, its four notes are complete and can be compared in call order.
    EXPECT_EQ(hvtest::WaitExit(probe, 150s), 0);
    EXPECT_EQ(
        hvtest::LinesStartingWith(gNotes, "beta"),
        (std::vector<std::string>{"beta register 0", "beta inform 0", "beta launch 0", "beta check 0"}));
    // Longer than the listener's own 200s wait, so a listener that hears nothing can still write
    // its note and exit.
    EXPECT_EQ(hvtest::WaitExit(listener, 240s), 0);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "alpha heard"),
              std::vector<std::string>{"alpha heard Time Server Not Responding / Ostrale Time / Time server "
                                       "for 'beta' is not responding!"})
        << hvtest::TraceTextIn(alpha.Home(), "hvavp");
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "alpha check"), std::vector<std::string>{"alpha check 9"});
    // A result of 0 does not show what the auditor did, so its trace is searched too: the launch
    // refusal must be present and the registration of 'Remote Type' absent.
    std::string t = hvtest::TraceTextIn(alpha.Home(), "hvavp");
    EXPECT_NE(t.find("Will not serve AUD_LAUNCH_ON_EVENT from this source"), std::string::npos);
    EXPECT_EQ(t.find("Registered new event type 'Remote Type'"), std::string::npos);
}

} // namespace
