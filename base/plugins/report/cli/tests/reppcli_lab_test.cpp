// A report of the command-line session for a tool on another machine of the network lab: the
// GUI script client, a tool on testhost (machine 0) through its command-line proxy, asks for a
// report for beta (machine 1) without naming a directory. The report arrives on beta in the "clireport..."
// directory the reply names, equal (diff -r) to the same report generated on testhost for itself, and
// testhost keeps no copy of what it sent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "cli/clisession.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "netmachines.h"
#include "privseed.h"
#include "reports/repouttypes.h"
#include "reports/repparams.h"
#include "guiscript.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The trailing slash lets file names be appended directly, and fs::relative accepts it as the base
// when the tree is copied.
const std::string kTree = std::string(HV_SOURCE_DIR) + "/config/reports/";

// The pool copy outlives the std::string it came from, so a request can carry the pointer out of
// the function that filled it in.
char* text(const std::string& value) {
    return StrDuplicateIntoPool(value.c_str(), MemGetDefaultPoolId());
}

/* generate - the templates listing as comma separated values for the machine, into the
 * directory named (none: the session chooses) */
void* generate(const std::string& machine, const std::string& directory) {
    ReppCliGenerateReportRequestO* r = nullptr;
    ObjCreate(&r, ReppCliGenerateReportRequestO, REPP_CLI_GENERATE_REPORT_REQUEST_MAGIC,
              REPP_CLI_GENERATE_REPORT_REQUEST_FORMAT, MemGetDefaultPoolId());
    r->machine = text(machine);
    // A null directory, not an empty string, is what leaves the choice of name to the session.
    r->directory = directory.empty() ? nullptr : text(directory);
    r->reportTitle = text("Template list");
    RepParamsO* params = RepParamsAlloc();
    RepParamsSetClass(params, "Templates");
    // The same type number must be used here and in the RepOutputTypeInfoFromID call below, so
    // that the options belong to the output type asked for.
    RepParamsSetOutputType(params, 2);
    RepParamsSetFormat(params, "%name,%classname,%outputtype");
    RepOutputTypeInfoO* info = nullptr;
    ListO* options = nullptr;
    // The options are attached only when both lookups succeed; otherwise the request goes out
    // without them.
    if (RepOutputTypeInfoFromID(&info, 2) == 1 &&
        RepCreateDefaultParamInstances(&options, info->options) == 1)
        RepParamsSetOutputOptions(params, options, 0);
    // The options are built from info->options, so both references are given up only now, when
    // params has been given the list.
    ObjRelease(&options);
    ObjRelease(&info);
    // The params are not released here, because the request carries them to the caller.
    r->params = params;
    return r;
}

hvtest::GuiScriptStep step(const std::string& notes, const std::string& label,
                           std::function<void*(void*)> body) {
    hvtest::GuiScriptStep s(REPP_CLI_GENERATE_REPORT_REQUEST_MSG, std::move(body), 1);
    // Notes and label are captured by value: the callback runs when the script is played, long
    // after step has returned.
    s.seen = [notes, label](int32_t, void* b, int64_t) {
        // The cast proves nothing by itself. Fields are read only after ObjCheckType has matched
        // the magic, and another body is noted as "no reply". A success in directory "ref" is
        // noted as "local: 1 ref (null)".
        auto* r = static_cast<ReppCliGenerateReportReplyO*>(b);
        hvtest::AppendLine(notes, label + ": " +
                                      (ObjCheckType(r, REPP_CLI_GENERATE_REPORT_REPLY_MAGIC)
                                           ? std::to_string(r->success) + " " + hv::orNull(r->directory) +
                                                 " " + hv::orNull(r->error)
                                           : std::string("no reply")));
    };
    return s;
}

/* put - a file with its directories */
void put(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    hvtest::WriteFile(path, content);
}

std::set<std::string> entries(const std::string& directory) {
    std::set<std::string> names;
    // A missing directory gives an empty set, so the test reports a mismatch instead of ending in
    // a filesystem exception. The set also makes the comparison independent of the order in which
    // the directory is read.
    if (fs::is_directory(directory))
        for (const auto& entry : fs::directory_iterator(directory))
            names.insert(entry.path().filename());
    return names;
}

// The same report is asked for twice, first for beta and then for testhost itself. The local one,
// in "ref", is the reference against which the delivered one is compared.
TEST(CliSessionLab, AReportForAnotherMachineArrivesThereAndLeavesNoCopyOnTheServer) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    // Only testhost needs the auditor and the command-line proxy. On beta the reports plug-in is
    // enough, since that machine just takes the output.
    nettest::NetMachineOptions near("testhost"), far("beta");
    near.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                    hvtest::ProgramStanza("Reports Producer", hvtest::BuiltProgram("hvplgreport")) +
                    hvtest::CliProxyStanza();
    near.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    far.programs = hvtest::ProgramStanza("Reports Producer", hvtest::BuiltProgram("hvplgreport"));
    nettest::NetMachine source(lab, 0, near), target(lab, 1, far);
    ASSERT_TRUE(source.Ok() && target.Ok());
    /* the agent on beta is given its task by testhost's plug-in as a machine of the domain */
    for (nettest::NetMachine* m : {&source, &target})
        put(m->File("config/security.cfg"), "[Security]\nDisabled=true\n");
    const std::string home = source.Home();
    put(source.File("config/timeserver.cfg"), "[Time Synch]\nAm Time Server=true\n");
    // The file already has content from the machine's setup, so it is read back and written again
    // with the Reports directory added at its end.
    put(source.File("config/configure.cfg"), hvtest::ReadFile(source.File("config/configure.cfg")) +
                                                 "\n[Directories]\nReports=" + home + "/reports\n");
    put(source.File("config/reports.cfg"), hvtest::ReadFile(kTree + "reports.cfg"));
    put(source.File("config/reptables.cfg"),
        "[reporttemplates]\nProcess=Reports Producer\nMachine=testhost\n");
    // The rest of the tree keeps its relative paths below reports. The file reports.cfg is left
    // out because it has just gone to the config directory.
    for (const auto& entry : fs::recursive_directory_iterator(kTree))
        if (entry.is_regular_file() && entry.path().filename() != "reports.cfg")
            put(home + "/reports/" + fs::relative(entry.path(), kTree).string(),
                hvtest::ReadFile(entry.path().string()));
    put(source.File("reports/classes/templates"),
        "%NICENAME = \"Templates\"\nSELECT * FROM ReportTemplates\n");
    put(source.File("reports/templates/listing"),
        "%NICENAME \"Template list\"\n%CLASS \"Templates\"\n%OUTPUTTYPE 2\n");
    put(source.File("reports/templates/plain"), "%NICENAME Plain\n%CLASS \"Templates\"\n%OUTPUTTYPE 0\n");
    // The agent's own mkdir makes a single level, "output", and relies on the reports directory
    // above it; this call makes both.
    fs::create_directories(target.File("reports/output"));
    mkdir(source.File("db").c_str(), 0700);
    // The privilege is put into the home before the machine starts, and the client logs on only
    // after AuditorStarted has confirmed the auditor.
    ASSERT_TRUE(hvtest::seed(home, "all", "VIEW_RUN_REPORTS"));
    ASSERT_TRUE(source.Start());
    ASSERT_TRUE(target.Start());
    ASSERT_TRUE(hvtest::AuditorStarted(home));
    const std::string notes = home + "/cli.notes";
    // The script runs in a process of its own, so its results come back through the notes file and
    // the exit status, not through variables captured here.
    const int pid = source.Spawn([&] {
        hvtest::GuiScript script =
            hvtest::GuiScriptFor("Reports Producer", notes, home, "admin", hvtest::kAdminPassword);
        script.cli = eCliSessionReports;
        script.seconds = 150;
        script.steps = {step(notes, "remote", [](void*) { return generate("beta", ""); }),
                        step(notes, "local", [](void*) { return generate("testhost", "ref"); })};
        return hvtest::RunGuiScript(script);
    });
    // The wait of 200 seconds is longer than the 150 given to the script, so a slow script can end
    // by itself and leave its notes.
    EXPECT_EQ(hvtest::WaitExit(pid, 200s), 0) << hvtest::TraceTextIn(home, "rptplg");
    const std::string remote = hvtest::NotedOnce(notes, "remote");
    // This has to be an ASSERT, because the next line cuts the directory name out of this text.
    ASSERT_EQ(remote.rfind("1 clireport", 0), 0u) << remote << hvtest::TraceTextIn(home, "rptplg");
    // The name starts after "1 " and ends at the next space. For "1 clireport7 (null)" the space
    // is at 12, so 10 characters from position 2 give "clireport7".
    const std::string name = remote.substr(2, remote.find(' ', 2) - 2);
    EXPECT_EQ(hvtest::NotedOnce(notes, "local"), "1 ref (null)");
    // Whole sets are compared, so a leftover working directory on either machine fails the test as
    // surely as a missing report.
    EXPECT_EQ(entries(target.File("reports/output")), std::set<std::string>{name});
    EXPECT_EQ(entries(source.File("reports/output")), std::set<std::string>{"ref"}) << "no copy of " << name;
    // With -r, diff ends with 0 only if both trees hold the same names with the same contents.
    hvtest::RunResult diff = hvtest::RunProgram(
        "/usr/bin/diff", {"-r", source.File("reports/output/ref"), target.File("reports/output/" + name)},
        {});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    // Two empty directories would also be equal to diff, so the report file itself is checked for.
    EXPECT_TRUE(fs::exists(target.File("reports/output/" + name + "/output.txt")));
}

} // namespace
