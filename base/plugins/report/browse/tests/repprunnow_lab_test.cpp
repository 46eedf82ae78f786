// A report job run now for a GUI on another machine of the network lab: the GUI script client on
// testhost (machine 0), where the real scheduler, job manager and auditor run the job, asks for
// the output on beta (machine 1). The output directory the reply names arrives on beta through
// its "Reports Producer" agent, python3's csv reads its report there, and testhost keeps none.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/unique.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "netmachines.h"
#include "privseed.h"
#include "repprunnow.h"
#include "repprunnowkit.h"
#include "reports/reputil.h"
#include "scheduler/schedsubmit.h"
#include "guiscript.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using runnowkit::describe;
using runnowkit::dup;
using runnowkit::runRequest;
using runnowkit::submit;

const std::string kTree = std::string(HV_SOURCE_DIR) + "/config/reports/";

/* put - a file with its directories */
void put(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    hvtest::WriteFile(path, content);
}

std::set<std::string> entries(const std::string& directory) {
    std::set<std::string> names;
    if (fs::is_directory(directory))
        for (const auto& entry : fs::directory_iterator(directory))
            names.insert(entry.path().filename());
    return names;
}

size_t statuses(const std::string& home, int32_t id) {
    size_t n = 0;
    for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(home))
        if (r.logId == 100062 && r.hasSession && UniqueGetSessionJobId(&r.session) == uint32_t(id))
            n++;
    return n;
}

TEST(RunNowLab, TheOutputOfAJobRunForAGuiOnAnotherMachineArrivesThereAndStaysNowhereElse) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions near("testhost"), far("beta");
    near.programs = hvtest::LogDaemonPrograms() +
                    hvtest::ProgramStanza("Schedule Manager", hvtest::BuiltProgram("hvsched")) +
                    hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                    hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr")) +
                    hvtest::ProgramStanza("Reports Producer", hvtest::BuiltProgram("hvplgreport")) +
                    hvtest::GuiProxyStanza();
    near.procmgr = hvtest::LogDaemonStartOfDay(1) + hvtest::StartOfDayStanza("Media Manager", 3, true) +
                   hvtest::StartOfDayStanza("Schedule Manager", 4, true);
    far.programs = hvtest::ProgramStanza("Reports Producer", hvtest::BuiltProgram("hvplgreport"));
    nettest::NetMachine source(lab, 0, near), target(lab, 1, far);
    ASSERT_TRUE(source.Ok() && target.Ok());
    /* the agent on beta is given its task by testhost's plug-in as a machine of the domain */
    for (nettest::NetMachine* m : {&source, &target})
        put(m->File("config/security.cfg"), "[Security]\nDisabled=true\n");
    const std::string home = source.Home();
    hvtest::PrepareLogDaemonHome(home);
    put(source.File("config/hookplugs.cfg"), "[testhost]\nPlugins=Reports Producer\nAccount=ADMIN\n");
    chmod(source.File("config/hookplugs.cfg").c_str(), 0600);
    put(source.File("config/timeserver.cfg"), "[Time Synch]\nAm Time Server=true\n");
    put(source.File("config/configure.cfg"), hvtest::ReadFile(source.File("config/configure.cfg")) +
                                                 "\n[Directories]\nReports=" + home + "/reports\n");
    put(source.File("config/reports.cfg"), hvtest::ReadFile(kTree + "reports.cfg"));
    put(source.File("config/reptables.cfg"),
        "[reporttemplates]\nProcess=Reports Producer\nMachine=testhost\n");
    for (const auto& entry : fs::recursive_directory_iterator(kTree))
        if (entry.is_regular_file() && entry.path().filename() != "reports.cfg")
            put(home + "/reports/" + fs::relative(entry.path(), kTree).string(),
                hvtest::ReadFile(entry.path().string()));
    put(source.File("reports/classes/templates"),
        "%NICENAME = \"Templates\"\nSELECT * FROM ReportTemplates\n");
    put(source.File("reports/templates/listing"),
        "%NICENAME \"Template list\"\n%CLASS \"Templates\"\n%OUTPUTTYPE 2\n"
        "%FORMAT \"%name,%classname,%outputtype\"\n");
    fs::create_directories(target.File("reports/output"));
    mkdir(source.File("db").c_str(), 0700);
    /* the administrator without a password: the hook plug-in's trust logs on as it */
    ASSERT_TRUE(hvtest::seed(home, "ops"));
    ASSERT_TRUE(source.Start());
    ASSERT_TRUE(target.Start());
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(home); }, 60s));
    ASSERT_TRUE(hvtest::AuditorStarted(home));
    const std::string submitted = home + "/submit.notes";
    const int submitter = source.Spawn([&] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Report submitter", PROC_TAG_END))
            return 90;
        hvtest::WriteFile(submitted, std::to_string(submit("Listing for beta", {"listing"})) + "\n");
        ProcCleanup(0);
        return 0;
    });
    ASSERT_EQ(hvtest::WaitExit(submitter, 150s), 0);
    const int32_t id = std::atoi(hvtest::ReadFile(submitted).c_str());
    ASSERT_GT(id, 0);
    ASSERT_TRUE(hvtest::WaitFor([&] { return statuses(home, id) >= 1; }, 120s));
    const std::string notes = home + "/gui.notes";
    const int pid = source.Spawn([&] {
        hvtest::GuiScript script = hvtest::GuiScriptFor("Reports Producer", notes, home, "admin", "");
        script.seconds = 150;
        hvtest::GuiScriptStep run(
            REPP_RUN_JOB_REQUEST_MSG, [id](void*) { return runRequest(id, "beta", 1); }, 1);
        run.seen = [notes](int32_t t, void* b, int64_t) {
            hvtest::AppendLine(notes, "run: " + describe(t, b));
        };
        script.steps = {run};
        return hvtest::RunGuiScript(script);
    });
    EXPECT_EQ(hvtest::WaitExit(pid, 200s), 0) << hvtest::TraceTextIn(home, "rptplg");
    const std::string reply = hvtest::NotedOnce(notes, "run");
    const std::string head = "reply 1 0 [] 0 [";
    ASSERT_EQ(reply.rfind(head, 0), 0u) << reply << hvtest::TraceTextIn(home, "rptplg");
    const std::string name = reply.substr(head.size(), reply.find(']', head.size()) - head.size());
    EXPECT_EQ(reply, head + name + "] [Listing for beta]");
    EXPECT_EQ(entries(target.File("reports/output")), std::set<std::string>{name});
    EXPECT_TRUE(hvtest::WaitFor([&] { return entries(source.File("reports/output")).empty(); }, 30s))
        << "no copy of " << name << " stays on testhost";
    const std::string output = target.File("reports/output/" + name + "/output.txt");
    hvtest::RunResult csv =
        hvtest::RunProgram("/usr/bin/python3", {"-c",
                                                "import csv,sys\n"
                                                "rows=list(csv.reader(open(sys.argv[1],newline='')))\n"
                                                "print(sorted(r[0].strip() for r in rows[1:]))\n",
                                                output});
    EXPECT_EQ(csv.out, "['listing']\n") << csv.err << hvtest::ReadFile(output);
}

} // namespace
