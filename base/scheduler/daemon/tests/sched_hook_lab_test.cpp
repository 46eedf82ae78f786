// A submission off a channel from a hook plug-in on another machine, between two machines of a
// network namespace lab: the server runs the real auditor, log daemon and hvsched, and its
// hookplugs.cfg trusts the client machine for one plug-in with the administrator's account.
// From the client, a job for itself whose plug-in name carries a ':' part is stored with the
// account's logon; the same job sent from the server's own machine is refused as not coming
// from its client, and one for a plug-in the stanza does not list is refused and logged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "netmachines.h"
#include "scheduler/schedstart.h"
#include "scheduler/schedsubmit.h"
#include "schedtest.h"

namespace {

using namespace std::chrono_literals;

constexpr char kServer[] = "server";
constexpr char kClient[] = "alpha";

/* submit - from a process of the machine, a store-only backup job for the client and plug-in
 * sent to the server's scheduler off a channel; the reply as one line in the notes */
int submit(nettest::NetMachine& on, const std::string& notes, const char* client, const char* plugin) {
    std::string other = on.Name() == kServer ? kClient : kServer;
    std::string from = on.Name();
    int pid = on.Spawn([=] {
        if (!nettest::JoinMachine("Hook plug-in") || nettest::WaitMachineId(other, 60s) == 0)
            return 90;
        JobRecordO* job = schedtest::Job(JOB_TYPE_BACKUP, "Hooked", {schedtest::Phase("Immediate")});
        job->description->title = schedtest::dup("Hooked");
        job->description->client = schedtest::dup(client);
        job->description->plugin = schedtest::dup(plugin);
        auto* submission = SCHED_MAKE(SchedJobSubmissionExtO, SCHED_JOB_SUBMISSION_EXT);
        submission->storeOnly = 1;
        submission->jobRecord = job;
        MsgAddressO* scheduler = nullptr;
        MsgCreateAddress(&scheduler, kServer, 5);
        MsgSendObject(scheduler, SCHED_SUBMIT_JOB_MSG, submission);
        ObjRelease(&submission);
        ObjRelease(&scheduler);
        /* the scheduler asks the auditor up to five times, 20 s each at most */
        MsgMessageO* m = hvtest::AwaitMessage(SCHED_SUBMIT_JOB_REPLY_MSG, 120s);
        auto* r = m != nullptr ? static_cast<SchedSubmitJobReplyO*>(m->body) : nullptr;
        std::string line = "from " + from + " " + client + "/" + plugin + ": ";
        if (!ObjCheckType(r, SCHED_SUBMIT_JOB_REPLY_MAGIC))
            line += "no reply";
        else
            line += std::to_string(r->success) + " " + (r->error != nullptr ? r->error : "-") +
                    (r->jobId > 0 ? " stored" : "");
        hvtest::AppendLine(notes, line);
        ObjRelease(&m);
        ProcCleanup(0);
        return 0;
    });
    return hvtest::WaitExit(pid, 180s);
}

TEST(SchedulerHookLab, ATrustedHookPluginSubmitsForItsOwnMachineOnly) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions clientOptions(kClient);
    clientOptions.server = false;
    nettest::NetMachineOptions serverOptions(kServer);
    serverOptions.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                             hvtest::ProgramStanza("Logging Daemon", hvtest::BuiltProgram("hvlogdaemon")) +
                             hvtest::ProgramStanza("Schedule Manager", hvtest::BuiltProgram("hvsched"));
    serverOptions.procmgr = hvtest::LogDaemonStartOfDay(1) +
                            hvtest::StartOfDayStanza("Schedule Manager", 3, true) +
                            "[End of Day:Schedule Manager]\nRun Order=1\nWait=30\n\n";
    nettest::NetMachine alpha(lab, 0, clientOptions);
    nettest::NetMachine server(lab, 1, serverOptions);
    ASSERT_TRUE(alpha.Ok() && server.Ok());
    const std::string home = server.Home();
    mkdir((home + "/db").c_str(), 0700);
    hvtest::WriteFile(home + "/config/hookplugs.cfg", "[alpha]\nPlugins=Files\nAccount=ADMIN\n");
    chmod((home + "/config/hookplugs.cfg").c_str(), 0600);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(alpha.Start());
    auto traces = [&] { return hvtest::TraceTextIn(home, "hvsched"); };
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return traces().find("Installed handlers - entering message loop") != std::string::npos; },
        60s))
        << traces();

    const std::string notes = lab.Dir() + "/submit.notes";
    EXPECT_EQ(submit(alpha, notes, kClient, "Files:Documents"), 0);
    EXPECT_EQ(submit(server, notes, kClient, "Files"), 0);
    EXPECT_EQ(submit(alpha, notes, kClient, "Mail"), 0);
    EXPECT_EQ(hvtest::LinesStartingWith(notes, "from "),
              (std::vector<std::string>{
                  "from alpha alpha/Files:Documents: 1 - stored",
                  "from server alpha/Files: 0 Got SUBMIT_JOB message from a non-channel source",
                  "from alpha alpha/Mail: 0 Got SUBMIT_JOB message from a non-channel source",
              }))
        << traces();
    std::string t = traces();
    EXPECT_NE(t.find("Legacy hook plugin is trusted"), std::string::npos) << t;
    EXPECT_NE(t.find("Submission not for source client, denied"), std::string::npos) << t;
    EXPECT_NE(t.find("Failed to find entry for plugin 'Mail' from 'alpha'"), std::string::npos) << t;
    EXPECT_TRUE(alpha.Stop());
    ASSERT_TRUE(server.Stop());
    std::vector<int32_t> ids;
    for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(home))
        ids.push_back(r.logId);
    EXPECT_NE(std::find(ids.begin(), ids.end(), 100535), ids.end()) << "the trusted job was submitted";
    EXPECT_NE(std::find(ids.begin(), ids.end(), 100539), ids.end()) << "the unlisted plug-in was logged";
}

} // namespace
