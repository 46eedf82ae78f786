// The request queue of the real hvmedmgr as its peers see it: the real auditor, the
// statistics manager (hvstatsmngr) and job managers sending 6201. A user
// with a 1 GB quota who owns segments of exactly 1 GB is answered "User exceeds media quota"
// and nothing is queued; a backup that expires raises "Media Request Timeout Expired" at the
// auditor, which an informed process hears with the job and phase; both requests leave their
// "mediarequests" records with the statistics manager (Received, Rejected, Completed for the
// refused one; Received, Aborted, Completed for the expired one). From another machine of a
// lab the same request is refused as "Invalid media request object".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "../../../tests/daemonlab.h"
#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "database.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "../../../tests/medfixture.h"
#include "logread.h"
#include "medmgr.h"
#include "netmachines.h"
#include "queueclient.h"
#include "statsmgrlab.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t kUser = 42;
constexpr uint32_t kRefusedJob = 9, kExpiringJob = 7;

/* seedSegments - before the daemon starts: segments of the user totalling exactly 1 GB, and
 * 1 GB of another user's, written into the home's media database */
int seedSegments() {
    if (!ContextInitialize() || PathInitialize() != 1 || MedMgrRegisterKinds() != 1 ||
        MedDatabaseInitialize() != 1)
        return 80;
    const int64_t half = int64_t(1) << 29;
    for (auto [uid, length] :
         {std::pair<int32_t, int64_t>{kUser, half}, {kUser, half}, {kUser + 1, 2 * half}}) {
        MedMgrSegmentInfoO* s = nullptr;
        ObjCreate(&s, MedMgrSegmentInfoO, MEDMGR_SEGMENT_INFO_MAGIC, MEDMGR_SEGMENT_INFO_FORMAT,
                  MemGetDefaultPoolId());
        UniqueCreate(&s->SegmentId);
        UniqueCreate(&s->MidId);
        s->Length = length;
        s->Extension = ListNewFromPool(0, MemGetDefaultPoolId());
        ObjIntegerO* owner = ObjIntegerNew(uid);
        ListPushLastItemInternal(s->Extension, reinterpret_cast<void**>(&owner));
        bool added = MedDbAddSegment(s) == 1;
        ObjRelease(&s);
        if (!added)
            return 81;
    }
    return MedDatabaseRelease() == 1 ? 0 : 82;
}

/* The job manager of this machine: one backup request, its answer noted. */
int client(const std::string& notes, const queuetest::Backup& backup, int waitSeconds) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Media request client", PROC_TAG_END))
        return 90;
    MsgAddressO* medmgr = hvtest::LocalProcess(4);
    queuetest::RequestAndNote(medmgr, notes, backup, waitSeconds);
    ObjRelease(&medmgr);
    ProcCleanup(0);
    return 0;
}

/* The informed process: registers the event type as an operator would, asks to be told of
 * it and notes what it hears: "heard NAME/CLASS: TEXT". */
int informed(const std::string& notes) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Event probe", PROC_TAG_END) ||
        !AudConnect(SysLocalMachineName()))
        return 90;
    AudRegisterEventType("Media Request Timeout Expired", 0, "Media", 0, "A media request expired", 0);
    hvtest::AppendLine(notes, "inform " +
                                  std::to_string(AudInformOnEvent("Media Request Timeout Expired", "Media")));
    MsgMessageO* message = hvtest::AwaitMessage(AUD_EVENT_RAISED_MSG, 120s);
    auto* raised = message != nullptr ? static_cast<AudEventRaisedO*>(message->body) : nullptr;
    std::string heard = "heard nothing";
    if (ObjCheckType(raised, AUD_EVENT_RAISED_MAGIC)) {
        heard = std::string("heard ") + raised->name + "/" + raised->eventClass + ":";
        auto* objects = static_cast<ListO*>(raised->objects);
        for (ListNodeO* n = ObjCheckType(objects, LIST_MAGIC) ? objects->first : nullptr; n != nullptr;
             n = n->next)
            if (ObjCheckType(n->item, AUD_EVENT_MSG_MAGIC))
                heard += std::string(" ") + static_cast<AudEventMsgO*>(n->item)->text;
    }
    hvtest::AppendLine(notes, heard);
    ObjRelease(&message);
    ProcCleanup(0);
    return 0;
}

/* The events of the job's "mediarequests" records in the statistics manager's blocks (read
 * after the shutdown, which flushes its cache), in the order they were posted. The values are
 * "time|session|job|instance|number|event" (the session id shows as "?"). */
std::vector<std::string> requestEvents(const std::string& home, uint32_t job) {
    std::vector<std::string> events;
    for (const std::vector<std::string>& v :
         statsmgrlab::BlockRecords(home + "/stats", "mediarequests_" + std::string(SysLocalMachineName())))
        if (v.size() == 6 && v[2] == std::to_string(job))
            events.push_back(v[1] + " " + v[3] + " " + v[4] + " " + v[5]);
    return events;
}

TEST(MedMgrQueuePeers, QuotaRefusalExpiryEventAndStatisticsRecords) {
    hvtest::MachineOptions options;
    options.programs = hvtest::LogDaemonPrograms() + statsmgrlab::Program() +
                       hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr"));
    options.procmgr = statsmgrlab::StartOfDay(1) + hvtest::LogDaemonStartOfDay(2) +
                      hvtest::StartOfDayStanza("Media Manager", 4, true);
    hvtest::Machine machine(options);
    ASSERT_TRUE(machine.IpcReady());
    statsmgrlab::SetDirectory(machine.home);
    std::string home = machine.home.path();
    hvtest::PrepareLogDaemonHome(home);
    machine.home.write("config/reports.cfg", "[Reports]\nEnableStatsCollection=true\n");
    /* the sweep of segments without a backup record is off: the seeded segments stay */
    machine.home.write("config/mediamgr.cfg",
                       "[Timeout]\nRequest Fallback Scan Period=1\n\n[Scanning]\nRetire Interval=0\n");
    mkdir(machine.home.file("db").c_str(), 0700);
    ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild(seedSegments), 60s), 0);
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    ASSERT_TRUE(hvtest::WaitFor([&] { return machine.Traced("Got start of day reply msg from 4"); }, 60s));

    EXPECT_TRUE(hvtest::WaitFor([&] { return statsmgrlab::Announced(home).size() >= 3; }, 30s));
    std::vector<std::string> announced = statsmgrlab::Announced(home);
    ASSERT_EQ(announced.size(), 3u) << hvtest::TraceTextIn(home, "hvmedmgr");
    const std::string server = " " + std::string(SysLocalMachineName()) + " ";
    EXPECT_EQ(announced[0], "mediarequests" + server + "6 50");
    EXPECT_EQ(announced[1], "mediatransfers" + server + "9 50");
    EXPECT_EQ(announced[2], "mediacapacities" + server + "5 50");

    std::string probeNotes = machine.home.file("probe.notes");
    int probe = hvtest::StartChild([&] { return informed(probeNotes); });
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(probeNotes, "inform ").empty(); }, 60s));
    ASSERT_EQ(hvtest::LinesStartingWith(probeNotes, "inform "), std::vector<std::string>{"inform 1"});

    /* At the quota: refused at once, never queued. */
    std::string refusedNotes = machine.home.file("refused.notes");
    queuetest::Backup atQuota;
    atQuota.job = kRefusedJob;
    atQuota.userId = kUser;
    atQuota.quotaApplies = true;
    atQuota.quotaGb = 1;
    atQuota.requestNumber = 3;
    EXPECT_EQ(hvtest::WaitExit(hvtest::StartChild([&] { return client(refusedNotes, atQuota, 60); }), 90s),
              0);
    EXPECT_EQ(hvtest::LinesStartingWith(refusedNotes, ""),
              (std::vector<std::string>{"sent", "answer 0 0 User exceeds media quota"}));
    std::string traced = hvtest::TraceTextIn(home, "hvmedmgr");
    EXPECT_NE(traced.find("User has used '1' gigabytes and '0' bytes"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("Added media request to queue"), std::string::npos) << "nothing was queued";

    /* A backup that expires after 5 seconds. */
    std::string expiringNotes = machine.home.file("expiring.notes");
    queuetest::Backup expiring;
    expiring.job = kExpiringJob;
    expiring.timeout = 5;
    EXPECT_EQ(hvtest::WaitExit(hvtest::StartChild([&] { return client(expiringNotes, expiring, 60); }), 90s),
              0);
    EXPECT_EQ(hvtest::LinesStartingWith(expiringNotes, ""),
              (std::vector<std::string>{"sent", "answer 0 9 Media request no suitable drive or media"}));
    EXPECT_EQ(hvtest::WaitExit(probe, 60s), 0);
    EXPECT_EQ(hvtest::LinesStartingWith(probeNotes, "heard"),
              std::vector<std::string>{"heard Media Request Timeout Expired/Media: Job 7 phase 1 failed to "
                                       "obtain media within the specified timeout"});
    EXPECT_NE(hvtest::TraceTextIn(home, "hvmedmgr").find("Insert Media Request 0 with Priority"),
              std::string::npos)
        << "the refused request took no request id";
    EXPECT_TRUE(hvtest::WaitFor([&] { return queuetest::Logged(home, 100377) == 1; }, 30s));
    EXPECT_EQ(queuetest::Logged(home, 100363), 1u) << "only the queued request was received into the queue";

    /* The statistics records of both requests, in order, once the media manager has posted the
     * six of them. */
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            std::string t = hvtest::TraceTextIn(home, "hvmedmgr");
            const std::string posted = "Posted stats mngr a record for table 'mediarequests'";
            size_t n = 0;
            for (size_t at = t.find(posted); at != std::string::npos; at = t.find(posted, at + 1))
                ++n;
            return n >= 6;
        },
        30s));
    EXPECT_TRUE(machine.Shutdown());
    EXPECT_EQ(requestEvents(home, kRefusedJob),
              (std::vector<std::string>{"? 1 3 Received", "? 1 3 Rejected", "? 1 3 Completed"}));
    EXPECT_EQ(requestEvents(home, kExpiringJob),
              (std::vector<std::string>{"? 1 1 Received", "? 1 1 Aborted", "? 1 1 Completed"}));
}

TEST(MedMgrQueueLab, ARequestFromAnotherMachineIsRefused) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions alphaOptions("alpha");
    alphaOptions.programs = daemonlab::Programs();
    alphaOptions.procmgr = daemonlab::StartOfDay();
    nettest::NetMachine alpha(lab, 0, alphaOptions);
    nettest::NetMachine beta(lab, 1, nettest::NetMachineOptions("beta"));
    ASSERT_TRUE(alpha.Ok() && beta.Ok());
    mkdir(alpha.File("db").c_str(), 0700);
    ASSERT_TRUE(alpha.Start());
    ASSERT_TRUE(beta.Start());
    ASSERT_TRUE(medtest::MediaManagerStarted(alpha.Home()));

    std::string notes = lab.Dir() + "/remote.notes";
    int pid = beta.Spawn([notes] {
        if (!nettest::JoinMachine("Remote job manager") || nettest::WaitMachineId("alpha", 60s) == 0)
            return 90;
        MsgAddressO* medmgr = nullptr;
        MsgCreateAddress(&medmgr, "alpha", 4);
        queuetest::Backup backup;
        queuetest::RequestAndNote(medmgr, notes, backup, 60);
        ObjRelease(&medmgr);
        ProcCleanup(0);
        return 0;
    });
    EXPECT_EQ(hvtest::WaitExit(pid, 180s), 0);
    std::string traced = hvtest::TraceTextIn(alpha.Home(), "hvmedmgr");
    EXPECT_EQ(hvtest::LinesStartingWith(notes, ""),
              (std::vector<std::string>{"sent", "answer 0 2 Invalid media request object"}))
        << traced;
    EXPECT_NE(traced.find("Media request from another machine"), std::string::npos);
    EXPECT_EQ(traced.find("Added media request to queue"), std::string::npos);
    EXPECT_TRUE(alpha.Stop());
    EXPECT_TRUE(beta.Stop());
}

} // namespace
