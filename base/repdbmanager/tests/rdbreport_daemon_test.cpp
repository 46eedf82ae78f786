// A report job over a gathered table, on one server with the real process manager, auditor,
// log daemon, scheduler, job manager, media manager, reports plug-in, notification plug-in,
// statistics manager and reports database manager: records posted to the statistics manager
// are gathered into table T (GatherFrequency 5, the server its own client), which the reports
// database manager registers in reptables.cfg as its own; a report job whose template lists T
// as CSV then ends Completed, and python3's csv module reads from the completion event's file a
// header row and one row per record posted, with the IDs posted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "auditor/audnottree.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/unique.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "reportjobsubmit.h"
#include "jobs/jobrecord.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "rdbtestkit.h"
#include "reports/reputil.h"
#include "reports/repvalues.h"
#include "scheduler/schedsubmit.h"
#include "stats/statconnect.h"
#include "stats/statrecords.h"
#include "statsmgrlab.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kPosted = 40;
constexpr char kDone[] = "Report Done", kFailed[] = "Report Failed", kClass[] = "Report Job";

char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

/* seed - the global notification profile: the job's completion and failure events run scripts */
int seed(const std::string& home) {
    if (!ContextInitialize())
        return 20;
    ListO* list = ListNewFromPool(AUD_EVENT_NOTIFICATION_MAGIC, MemGetDefaultPoolId());
    for (auto [name, script] : {std::pair{kDone, "copy.sh"}, std::pair{kFailed, "failed.sh"}}) {
        AudEventNotificationO* e = nullptr;
        ObjCreate(&e, AudEventNotificationO, AUD_EVENT_NOTIFICATION_MAGIC, AUD_EVENT_NOTIFICATION_FORMAT,
                  MemGetDefaultPoolId());
        e->eventClass = dup(kClass);
        e->name = dup(name);
        NotMethodInfoO* method = nullptr;
        ObjCreate(&method, NotMethodInfoO, NOT_METHOD_INFO_MAGIC, NOT_METHOD_INFO_FORMAT,
                  MemGetDefaultPoolId());
        method->name = dup(script);
        method->method = dup(script);
        e->method = method;
        ListAddLastItem(list, e);
        ObjRelease(&e);
    }
    const int32_t written = ObjSerializeToFile(list, (home + "/db/globalnotification.bin").c_str());
    ObjRelease(&list);
    return written == 1 ? 0 : 21;
}

struct RoleHook {
    RoleHook() {
        if (const char* home = getenv("HVTEST_RDB_REPORT_SEED"))
            _exit(seed(home));
    }
};
RoleHook gRoleHook;

int32_t storedCount(const hvtest::TempHome& home) {
    int32_t records = 0;
    for (const rdbtest::Entry& e : rdbtest::IndexEntries(home.file("reports/dbmgr/tables/T")))
        records += e.records;
    return records;
}

/* optionScreens - the job's completion (tag 36) and failure (tag 37) events */
ListO* optionScreens() {
    PlgScreenO* screen = nullptr;
    PlgCreateScreen(&screen, 0);
    int32_t id = -1;
    PlgCreateEditBox(screen, &id, 0, 64, 20, 1, kDone);
    PlgAddUserTag(screen, id, 36);
    id = -1;
    PlgCreateEditBox(screen, &id, 0, 64, 20, 1, kFailed);
    PlgAddUserTag(screen, id, 37);
    id = -1;
    PlgCreateSelectionItem(screen, &id, 0, "Keep filtered-out records", 0);
    PlgAddUserTag(screen, id, 39);
    ListO* screens = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(screens, screen);
    ObjRelease(&screen);
    return screens;
}

/* submit - the report job of the template to the schedule manager; its id, or 0 */
int32_t submit(const char* title, const char* templateName) {
    return hvtest::SubmitReportJob(title, {templateName}, false, optionScreens());
}

const std::string kTree = std::string(HV_SOURCE_DIR) + "/config/reports/";

TEST(RdbReportDaemon, AReportJobOverAGatheredTableGivesOneCsvRowPerRecordPosted) {
    hvtest::MachineOptions options;
    options.configureExtra = "[Details]\nServer=TRUE\n";
    options.programs = hvtest::LogDaemonPrograms() +
                       hvtest::ProgramStanza("Schedule Manager", hvtest::BuiltProgram("hvsched")) +
                       hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                       hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr")) +
                       hvtest::ProgramStanza("Reports Producer", "bin/reports.sh") +
                       hvtest::ProgramStanza("Notification Plugin", hvtest::BuiltProgram("hvplgnotify")) +
                       statsmgrlab::Program() +
                       hvtest::ProgramStanza("Reports DB Manager", hvtest::BuiltProgram("hvrepdbmngr"));
    /* a job manager asks the media manager first, whatever its job */
    /* the statistics manager first, so that its well-known id is free; a job manager asks
     * the media manager first, whatever its job */
    options.procmgr = hvtest::LogDaemonStartOfDay(1) + statsmgrlab::StartOfDay(3) +
                      hvtest::StartOfDayStanza("Media Manager", 4, true) +
                      hvtest::StartOfDayStanza("Schedule Manager", 5, true) +
                      hvtest::StartOfDayStanza("Reports DB Manager", 6, true);
    hvtest::Machine machine(options);
    const hvtest::TempHome& home = machine.home;
    hvtest::PrepareLogDaemonHome(home.path());
    home.write("bin/reports.sh", "#!/bin/sh\nexec " + hvtest::BuiltProgram("hvplgreport") + " \"$@\" 2>>" +
                                     home.file("reports.err") + "\n");
    chmod(home.file("bin/reports.sh").c_str(), 0755);
    home.write("config/hookplugs.cfg", "[testhost]\nPlugins=Reports Producer\nAccount=ADMIN\n");
    chmod(home.file("config/hookplugs.cfg").c_str(), 0600);
    home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
    home.write("config/configure.cfg", hvtest::ReadFile(home.file("config/configure.cfg")) +
                                           "\n[Directories]\nReports=" + home.file("reports") + "\n");
    statsmgrlab::SetDirectory(home);
    home.write("config/reports.cfg",
               hvtest::ReadFile(kTree + "reports.cfg") + "EnableStatsCollection=true\nGatherFrequency=5\n");
    home.write("config/clientlist.txt", "testhost\n");
    for (const auto& entry : fs::recursive_directory_iterator(kTree))
        if (entry.is_regular_file() && entry.path().filename() != "reports.cfg")
            home.write("reports/" + fs::relative(entry.path(), kTree).string(),
                       hvtest::ReadFile(entry.path().string()));
    home.write("reports/classes/gathered", "%NICENAME = \"Gathered\"\nSELECT * FROM T\n");
    home.write("reports/templates/rows",
               "%NICENAME \"Rows\"\n%CLASS \"Gathered\"\n%OUTPUTTYPE 2\n%FORMAT \"%ID,%NAME\"\n");
    home.write("scripts/copy.sh", "#!/bin/sh\ncp \"$HVEVENTFILE\" " + home.file("copied.out") + "\n");
    home.write("scripts/failed.sh", "#!/bin/sh\necho failed >>" + home.file("failed.txt") + "\n");
    chmod(home.file("scripts/copy.sh").c_str(), 0755);
    chmod(home.file("scripts/failed.sh").c_str(), 0755);
    ASSERT_EQ(
        hvtest::RunProgram("/usr/bin/env", {"HVHOME=" + home.path(), "HVTEST_RDB_REPORT_SEED=" + home.path(),
                                            hvtest::SelfPath(), "--gtest_list_tests"})
            .status,
        0);
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(home.path()); }, 60s));
    auto trace = [&] { return hvtest::TraceTextIn(home.path(), "hvrepdbmgr"); };
    /* the start of day is over once the reports database manager has set its purge alarm */
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return trace().find("Next purge alarm set for") != std::string::npos; }, 90s))
        << machine.TraceText();

    ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild([] { return rdbtest::PostIds(0, kPosted); }), 120s), 0)
        << hvtest::TraceTextIn(home.path(), "hvstatsmngr");
    ASSERT_TRUE(hvtest::WaitFor([&] { return storedCount(home) == kPosted; }, 90s)) << trace();
    /* the table is the reports database manager's in the reports plug-in's list */
    hvtest::RunResult listed =
        hvtest::RunProgram("/bin/grep", {"-A6", "\\[t\\]", home.file("config/reptables.cfg")});
    EXPECT_NE(listed.out.find("Process=Reports DB Manager"), std::string::npos)
        << hvtest::ReadFile(home.file("config/reptables.cfg"));

    const std::string notes = home.file("submit.notes");
    int pid = hvtest::StartChild([&] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Report submitter", PROC_TAG_END))
            return 90;
        hvtest::WriteFile(notes, std::to_string(submit("Gathered rows", "rows")) + "\n");
        ProcCleanup(0);
        return 0;
    });
    ASSERT_EQ(hvtest::WaitExit(pid, 150s), 0);
    const int32_t id = std::atoi(hvtest::ReadFile(notes).c_str());
    ASSERT_GT(id, 0);
    std::string status;
    hvtest::WaitFor(
        [&] {
            for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(home.path()))
                if (r.logId == 100062 && r.hasSession && UniqueGetSessionJobId(&r.session) == uint32_t(id))
                    status = r.text;
            return !status.empty();
        },
        120s);
    EXPECT_NE(status.find(" Completed"), std::string::npos)
        << status << hvtest::ReadFile(home.file("reports.err")) << hvtest::TraceTextIn(home.path(), "rptplg");
    ASSERT_TRUE(hvtest::WaitFor([&] { return fs::exists(home.file("copied.out")); }, 60s));
    hvtest::RunResult csv = hvtest::RunProgram(
        "/usr/bin/python3", {"-c",
                             "import csv,sys\n"
                             "rows=list(csv.reader(open(sys.argv[1],newline='')))\n"
                             "print(len(rows)); print(sorted(int(r[0].strip()) for r in rows[1:]))\n",
                             home.file("copied.out")});
    EXPECT_EQ(csv.status, 0) << csv.err;
    std::vector<int> ids(kPosted);
    std::iota(ids.begin(), ids.end(), 0);
    std::ostringstream want;
    want << kPosted + 1 << "\n[";
    for (int i = 0; i < kPosted; i++)
        want << (i ? ", " : "") << i;
    want << "]\n";
    EXPECT_EQ(csv.out, want.str()) << hvtest::ReadFile(home.file("copied.out"));
    EXPECT_FALSE(fs::exists(home.file("failed.txt")));
    ASSERT_TRUE(machine.Shutdown());
}

} // namespace
