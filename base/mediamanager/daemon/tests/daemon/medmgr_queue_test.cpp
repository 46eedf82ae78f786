// The request queue of the real hvmedmgr without devices: test clients send media requests
// as job managers do. A backup with a 5-second time-out is held, logged once as having no
// suitable drive or media over many passes, and then answered FALSE with code 9 as it
// expires; one with a time-out of 0 is never answered and leaves the queue when its client
// is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "mediamanager/medmedia.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "queueclient.h"

namespace {

using namespace std::chrono_literals;

/* client - sends one backup request with the time-out and notes the answer, if any */
int client(const std::string& notes, uint32_t job, int32_t timeout, int waitSeconds) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Media request client", PROC_TAG_END))
        return 90;
    MsgAddressO* medmgr = hvtest::LocalProcess(4);
    queuetest::Backup backup;
    backup.job = job;
    backup.timeout = timeout;
    queuetest::RequestAndNote(medmgr, notes, backup, waitSeconds);
    ObjRelease(&medmgr);
    ProcCleanup(0);
    return 0;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

TEST(MedMgrQueue, HeldRequestsExpireOrLeaveWithTheirClient) {
    hvtest::MachineOptions options;
    options.programs = hvtest::LogDaemonPrograms() +
                       hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr"));
    options.procmgr = hvtest::LogDaemonStartOfDay(1) + hvtest::StartOfDayStanza("Media Manager", 3, true);
    hvtest::Machine machine(options);
    hvtest::PrepareLogDaemonHome(machine.home.path());
    mkdir(machine.home.file("db").c_str(), 0700);
    machine.home.write("config/mediamgr.cfg", "[Timeout]\nRequest Fallback Scan Period=1\n");
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    std::string home = machine.home.path();
    ASSERT_TRUE(hvtest::WaitFor([&] { return machine.Traced("Got start of day reply msg from 4"); }, 60s));

    std::string expiring = machine.home.file("expiring.notes");
    std::string lasting = machine.home.file("lasting.notes");
    int lastingPid = hvtest::StartChild([&] { return client(lasting, 8, 0, 120); });
    int expiringPid = hvtest::StartChild([&] { return client(expiring, 7, 5, 60); });
    EXPECT_EQ(hvtest::WaitExit(expiringPid, 90s), 0);
    std::vector<std::string> got = hvtest::LinesStartingWith(expiring, "");
    ASSERT_EQ(got.size(), 2u) << hvtest::TraceTextIn(home, "hvmedmgr");
    EXPECT_EQ(got[0], "sent");
    EXPECT_EQ(got[1], "answer 0 9 Media request no suitable drive or media");
    EXPECT_EQ(hvtest::LinesStartingWith(lasting, ""), std::vector<std::string>{"sent"})
        << "a time-out of 0 never expires";

    std::string traced = hvtest::TraceTextIn(home, "hvmedmgr");
    EXPECT_GE(count(traced, "Process Media Request Queue (BEGIN)"), 3u)
        << "several passes looked at the queue";
    EXPECT_TRUE(hvtest::WaitFor([&] { return queuetest::Logged(home, 100377) == 1; }, 30s))
        << "the expiry is logged";
    EXPECT_EQ(queuetest::Logged(home, 100364), 2u) << "each held request is logged once, however many passes";
    EXPECT_EQ(queuetest::Logged(home, 100363), 2u);

    /* the client of the lasting request is killed: its request leaves the queue */
    kill(lastingPid, SIGKILL);
    hvtest::WaitExit(lastingPid, 30s);
    EXPECT_TRUE(hvtest::WaitFor([&] { return queuetest::Logged(home, 100360) == 1; }, 60s))
        << "Job died, Aborting Media Request";
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::TraceTextIn(home, "hvmedmgr").find("with result 1") != std::string::npos; },
        30s))
        << "the request is ended as aborted";
    EXPECT_TRUE(machine.Shutdown());
}

} // namespace
