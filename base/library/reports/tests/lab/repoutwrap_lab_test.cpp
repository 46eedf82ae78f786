// Several stored reports output together for another machine of the network lab: a process on
// testhost (machine 0) stores a plain-text and an HTML report and outputs them once for itself
// and once for the reports plug-in's agent on beta (hvplgreport) (machine 1). diff -r finds the copy
// on beta equal to the local output, and the local copy of the copied output is gone. A copy
// that beta's agent refuses fails and leaves nothing on either machine.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "netmachines.h"
#include "reports/repoutwrap.h"
#include "reports/repparams.h"
#include "../repstore.h"
#include "../reptest.h"

namespace {

namespace fs = std::filesystem;

/* Stores a report of the type and format; its name, or "" when it could not be stored. */
std::string storeReport(ListO* classes, int32_t type, const char* format, const std::vector<int>& numbers) {
    RepControlO* control = reptest::StoreTest::makeControl(numbers);
    RepParamsSetOutputType(control->params, type);
    RepParamsSetFormat(control->params, format);
    RepParamsSetHeaderName(control->params, "");
    RepParamsSetFooterName(control->params, "");
    RepParamsSetHeaderText(control->params, "Report %reporttitle\n");
    char* name = nullptr;
    const std::string out = RepSerialiseProducedReport(&name, "Lab", control, classes, 0) == 1 ? name : "";
    MemFree(&name);
    ObjRelease(&control);
    return out;
}

struct Outputs {
    ListO* reports;
    ListO* fields;
    ListO* reportFields;
    ListO* cookies;
    ObjStringO* title;
    std::string header;
    std::string footer;
};

/* One output of the list for the machine; "ok NAME" or "failed". */
std::string outputFor(const Outputs& o, const char* machine) {
    char* name = nullptr;
    const int32_t ok = RepOutputReportsToMachine(&name, o.reports, machine, o.header.c_str(),
                                                 o.footer.c_str(), 0, reptest::FillTitle, o.fields, o.title,
                                                 reptest::FillTitle, o.reportFields, o.cookies);
    const std::string out = ok == 1 && name != nullptr ? std::string("ok ") + name : "failed";
    MemFree(&name);
    return out;
}

ListO* stringList(const std::vector<const char*>& texts) {
    ListO* list = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const char* text : texts) {
        ObjStringO* item = ObjStringNew(text);
        ListPushLastItem(list, &item);
    }
    return list;
}

ListO* fieldList(const char* name) {
    ListO* list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    RepFieldO* field = replang::NewField(name, REP_TYPE_STRING);
    ListPushLastItem(list, &field);
    return list;
}

/* Stores two reports and outputs them three times: for testhost, for beta, and for beta while
 * beta's output area is a plain file. The results go to result.txt, a line each. */
int outputter(const std::string& home, const std::string& targetOutput) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Reports outputter", PROC_TAG_TRACE_FILE,
                            "outputter.log", PROC_TAG_END))
        return 20;
    ListO* classes = ListNewFromPool(REP_CLASS_INFO_MAGIC, MemGetDefaultPoolId());
    reptest::AddClass(classes, "backups", "Backups");
    Outputs o{ListNewFromPool(REP_REPORT_TO_OUTPUT_MAGIC, MemGetDefaultPoolId()),
              fieldList("jobtitle"),
              fieldList("reporttitle"),
              stringList({"plain one", "html two"}),
              ObjStringNew("Lab set"),
              home + "/reports/headers/Overall",
              home + "/reports/footers/Overall"};
    for (const std::string& name : {storeReport(classes, 0, "%N::3 %T::4", {3, 1, 2}),
                                    storeReport(classes, 1, "<tr><td>%N</td><td>%T</td></tr>", {7, 8})}) {
        RepReportToOutputO* entry = name.empty() ? nullptr : reptest::ReportToOutput(name);
        if (entry == nullptr)
            return 21;
        ListPushLastItem(o.reports, &entry);
    }
    if (nettest::WaitMachineId("beta", std::chrono::seconds(60)) == 0)
        return 22;
    std::string notes = "local " + outputFor(o, "TESTHOST") + "\n";
    notes += "remote " + outputFor(o, "beta") + "\n";
    /* beta's agent cannot make the top directory where a file stands for its output area */
    fs::rename(targetOutput, targetOutput + ".kept");
    hvtest::WriteFile(targetOutput, "not a directory");
    notes += "refused " + outputFor(o, "beta") + "\n";
    fs::remove(targetOutput);
    fs::rename(targetOutput + ".kept", targetOutput);
    hvtest::WriteFile(home + "/result.txt", notes);
    for (ListO** list : {&o.reports, &o.fields, &o.reportFields, &o.cookies, &classes})
        ObjRelease(list);
    ObjRelease(&o.title);
    ProcCleanup(0);
    return 99;
}

std::set<std::string> entries(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename());
    return names;
}

TEST(RepOutWrapLab, ReportsOutputForAnotherMachineArriveWholeAndLeaveNoLocalCopy) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions near("testhost"), far("beta");
    far.programs = hvtest::ProgramStanza("Reports Producer", hvtest::BuiltProgram("hvplgreport"));
    nettest::NetMachine source(lab, 0, near), target(lab, 1, far);
    ASSERT_TRUE(source.Ok() && target.Ok());
    for (nettest::NetMachine* m : {&source, &target})
        hvtest::WriteFile(m->File("config/security.cfg"), "[Security]\nDisabled=true\n");
    const std::string home = source.Home();
    /* testhost keeps the domain time, which storing a report needs */
    hvtest::WriteFile(source.File("config/timeserver.cfg"), "[Time Synch]\nAm Time Server=true\n");
    reptest::InstallOutputConfig(home);
    hvtest::WriteFile(source.File("reports/classes/backups"), "%NICENAME = \"Backups\"\nselect x\n");
    fs::create_directories(source.File("reports/headers/Overall/images"));
    hvtest::WriteFile(source.File("reports/headers/Overall/content"),
                      "<!DOCTYPE html>\n<html><head><title>%jobtitle</title></head><body>\n");
    hvtest::WriteFile(source.File("reports/headers/Overall/images/logo.png"),
                      std::string("\x89PNG\r\n\x1a\n", 8));
    fs::create_directories(source.File("reports/footers/Overall"));
    hvtest::WriteFile(source.File("reports/footers/Overall/content"),
                      "<p>end of %jobtitle</p></body></html>\n");
    fs::create_directories(target.File("reports/output"));
    ASSERT_TRUE(source.Start());
    ASSERT_TRUE(target.Start());
    const std::string targetOutput = target.File("reports/output");
    int pid = source.Spawn([home, targetOutput] { return outputter(home, targetOutput); });
    EXPECT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(200)), 0); /* ProcCleanup ends it with 0 */
    const std::vector<std::string> lines = reptest::Lines(hvtest::ReadFile(home + "/result.txt"));
    ASSERT_EQ(lines.size(), 3u) << hvtest::TraceTextIn(home, "outputter");
    ASSERT_EQ(lines[0].rfind("local ok multireports", 0), 0u) << lines[0];
    ASSERT_EQ(lines[1].rfind("remote ok multireports", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "refused failed");
    const std::string local = lines[0].substr(9), remote = lines[1].substr(10);
    EXPECT_NE(local, remote);

    /* Only the local output stays on testhost; beta holds only the copied one. */
    EXPECT_EQ(entries(source.File("reports/output")), std::set<std::string>{local});
    EXPECT_EQ(entries(target.File("reports/output")), std::set<std::string>{remote});
    hvtest::RunResult diff = hvtest::RunProgram(
        "/usr/bin/diff",
        {"-r", source.File("reports/output/" + local), target.File("reports/output/" + remote)}, {});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    const std::string arrived = target.File("reports/output/" + remote + "/output.html");
    hvtest::RunResult lint = hvtest::RunProgram("/usr/bin/xmllint", {"--html", "--noout", arrived}, {});
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.err, "") << hvtest::ReadFile(arrived);
    EXPECT_TRUE(fs::exists(target.File("reports/output/" + remote + "/logo.png")));
    const std::string trace = hvtest::TraceTextIn(home, "outputter");
    EXPECT_NE(trace.find("Transferred report output directory '" + home + "/reports/output/" + remote +
                         "' to non-local machine 'beta'"),
              std::string::npos);
    EXPECT_NE(trace.find("Failed to make top level output dir '"), std::string::npos); /* the refusal */
    EXPECT_NE(trace.find("Failed to transfer report output directory '"), std::string::npos);
    /* every agent ended: the two of the copies */
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            const std::string all = hvtest::TraceTextIn(target.Home(), "rptplg");
            size_t count = 0;
            for (size_t at = all.find("Received 'SHOOT_AGENT'"); at != std::string::npos;
                 at = all.find("Received 'SHOOT_AGENT'", at + 1))
                count++;
            return count == 2;
        },
        std::chrono::seconds(60)));
}

} // namespace
