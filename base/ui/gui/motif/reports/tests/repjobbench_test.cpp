/* The report job editor on the GUI bench with the real reports plug-in and scheduler: key F3
   on the main window opens a "Reporting Job Editor" logged on to the default server, which
   asks the plug-in for its output types and job options and then shows its three permanent
   tabs and an option tab for each option screen the plug-in offers; F5 opens the "Reports"
   management screen on its Status tab; F4 opens the "Historic reports view", whose tabs are
   built once the plug-in has sent its output types. The component "Six", found in the
   editor's tree of available components by class, is saved as the job "R6", run and shown in
   the browser stub; tidy judges the page, and the window manager's close of the launcher
   removes the report's directory. */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include <sys/stat.h>

#include "core/objkinds.h"
#include "core/objwrappers.h" /* before avptest.h, which uses it */
#include "avptest.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "hvmachine.h"
#include "reportshome.h"

namespace {

const char kAdminPassword[] = "abcd";
const bool gSeedAdmin = hvtest::SeedAdminAtStart("HVTEST_REPJOBBENCH_SEED");

/* The component "Six" as the plug-in's template save stores a template. */
const char kSix[] = "%CLASS \"Templates\"\n%CONDITIONHITS \"1\"\n%FORMAT \"%name,%classname\"\n"
                    "%NICENAME \"Six\"\n%OUTPUTTYPE 1\n";

const char kTitleField[] =
    ".DEF_BasicDefsShell.DEF_BasicDefsForm.DEF_comboJobTitleForm.DEF_jobTitleForm.DEF_jobTitleEdit";

hvtest::GuiBenchOptions Options() {
    hvtest::GuiBenchOptions options;
    options.servers = {"testhost"};
    options.scheduler = true;
    options.mediaManager = true; /* a job manager asks the media manager first, whatever its job */
    options.programs = hvtest::ProgramStanza("Reports Producer", "bin/reports.sh") +
                       hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr"));
    options.files = {
        {"config/privileges.cfg", hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg")},
        {"etc/machines.dat", "[testhost]\nHVVersion=7010\n"},
        {"config/gui.cfg", "[Servers]\nNames=testhost\n\n[Browser]\nUnix default web browser=" +
                               hvtest::BuiltProgram("hvguibrowserstub") + "\n"}};
    return options;
}

class RepJobBench : public ::testing::Test {
protected:
    void SetUp() override {
        bench_ = std::make_unique<hvtest::GuiBench>(Options());
        const hvtest::TempHome& home = bench_->machine().home;
        hvtest::PrepareReportsHome(home, "hvplgreport");
        home.write("reports/templates/six", kSix);
        home.write("config/hookplugs.cfg", "[testhost]\nPlugins=Reports Producer\nAccount=ADMIN\n");
        chmod(home.file("config/hookplugs.cfg").c_str(), 0600);
        mkdir(home.file("reports/output").c_str(), 0755);
        ASSERT_TRUE(avptest::SeedHome(home.path(), "HVTEST_REPJOBBENCH_SEED", kAdminPassword));
        /* The browser stub says what it was started on, and holds while the hold file exists. */
        setenv("HVSTUB_OUT", home.file("stub.out").c_str(), 1);
        setenv("HVSTUB_HOLD", home.file("stub.hold").c_str(), 1);
        const bool started = bench_->Start();
        unsetenv("HVSTUB_OUT");
        unsetenv("HVSTUB_HOLD");
        ASSERT_TRUE(started);
        ASSERT_TRUE(hvtest::LogOnThroughDialog(*bench_, "admin", kAdminPassword))
            << hvtest::TraceTextIn(home.path(), "hvguidisplay");
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return !(main_ = hvtest::MainWindowId(*bench_, "Reporting Job Editor")).empty(); }));
    }
    void TearDown() override {
        if (bench_ && HasFailure())
            bench_->x().Screenshot(std::string("repjobbench-failed-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    /* TabTitles - the titles of the editor's tab bar in the widget dump, or "" */
    std::string TabTitles() {
        for (const auto& [path, fields] : bench_->Take()) {
            if (path.find("Reporting Job Editor") == std::string::npos &&
                path.find("tabBar") == std::string::npos)
                continue;
            for (const std::string& field : fields)
                if (field.rfind("tab_titles=Components|", 0) == 0)
                    return field.substr(std::string("tab_titles=").size());
        }
        return "";
    }

    static std::string Tail(const std::string& text) {
        return text.size() > 6000 ? text.substr(text.size() - 6000) : text;
    }

    /* EditorArea - the dump line of the editor's available components tree, or with historic
       that of the historic reports screen's produced reports */
    std::vector<std::string> EditorArea(bool historic = false) {
        for (const auto& [path, fields] : bench_->Take())
            if (hvtest::EndsWith(path, ".TreePanelDa") &&
                (path.find("RCT_") != std::string::npos) != historic &&
                path.find(".tabForm1.") != std::string::npos && fields.size() > 8 && fields[3] == "viewable")
                return fields;
        return {};
    }

    /* Nodes - the node paths of a tree's dump line */
    static std::vector<std::string> Nodes(const std::vector<std::string>& area) {
        std::vector<std::string> paths;
        for (const hvtest::TreeNode& n : hvtest::TreeNodes(area))
            paths.push_back(n.path);
        return paths;
    }

    /* Paths - the shown tree's node paths, "+" after an open one */
    static std::string Paths(const std::vector<std::string>& area) {
        std::string out;
        for (const hvtest::TreeNode& n : hvtest::TreeNodes(area))
            out += (out.empty() ? "" : " ") + n.path + (n.open ? "+" : "");
        return out;
    }

    /* DoublePress - the default method of a shown node of the editor's (or historic) tree */
    bool DoublePress(const std::string& node, bool historic = false) {
        int x = 0, y = 0;
        return hvtest::TreeNodePoint(EditorArea(historic), node, &x, &y) &&
               hvtest::Xdo(*bench_, {"mousemove", "0", "0"}) &&
               hvtest::Xdo(*bench_, {"mousemove", "--sync", std::to_string(x), std::to_string(y)}) &&
               hvtest::Xdo(*bench_, {"click", "--repeat", "2", "--delay", "80", "1"});
    }

    /* PressEditor - a click on the editor's (or a dialog's) widget ending so, once it shows and
       takes input */
    bool PressEditor(const std::string& tail) {
        std::string path;
        return hvtest::WaitFor([&] {
                   path.clear();
                   for (const auto& [p, fields] : bench_->Take())
                       if (hvtest::EndsWith(p, tail) && p.find("BK_backupShell") == std::string::npos &&
                           p.find("RS_restoreShell") == std::string::npos && fields.size() > 8 &&
                           fields[3] == "viewable" && fields[4] == "1")
                           path = p;
                   return !path.empty();
               }) &&
               hvtest::ClickWidget(*bench_, path);
    }

    /* EditorField - a named field of the editor's widget ending so, "" when none */
    std::string EditorField(const std::string& tail, const std::string& name) {
        for (const auto& [p, fields] : bench_->Take())
            if (hvtest::EndsWith(p, tail) && p.find(".DEF_BasicDefsShell.") == 0)
                return hvtest::DumpField(bench_->Take(), p, name);
        return "";
    }

    size_t Count(const char* program, const std::string& text) const {
        const std::string trace = Trace(program);
        size_t n = 0;
        for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1))
            n++;
        return n;
    }

    std::string Trace(const char* program) const {
        return hvtest::TraceTextIn(bench_->machine().home.path(), program);
    }

    std::unique_ptr<hvtest::GuiBench> bench_;
    std::string main_;
};

TEST_F(RepJobBench, F3OpensAReportingJobEditorFilledFromTheReportsPlugin) {
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"key", "--window", main_, "F3"}));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::Xdo(*bench_, {"search", "--onlyvisible", "--name", "^Reporting Job Editor$"});
        },
        std::chrono::seconds(30)))
        << hvtest::TraceTextIn(bench_->machine().home.path(), "hvguidisplay");
    std::string titles;
    EXPECT_TRUE(hvtest::WaitFor([&] { return !(titles = TabTitles()).empty(); }, std::chrono::seconds(30)))
        << "the tabs are built once the plug-in gave its output types and job options";
    EXPECT_EQ(titles.rfind("Components|Header/footer|Schedule", 0), 0u) << titles;
    bench_->x().Screenshot("repjob-editor-open");
}

TEST_F(RepJobBench, SixSavedRunAndViewedAsANewUserWould) {
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"key", "--window", main_, "F3"}));
    ASSERT_TRUE(hvtest::WaitFor([&] { return !TabTitles().empty(); }, std::chrono::seconds(30)))
        << Trace("hvguidisplay");
    /* The available components by class: the plug-in's classes, then Six below its class. */
    std::string shown;
    ASSERT_TRUE(hvtest::WaitFor([&] { return (shown = Paths(EditorArea())) == "/Templates"; },
                                std::chrono::seconds(60)))
        << shown << "\n"
        << Trace("hvguidisplay");
    ASSERT_TRUE(DoublePress("/Templates"));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return (shown = Paths(EditorArea())).rfind("/Templates+ /Templates/Six", 0) == 0; },
        std::chrono::seconds(60)))
        << shown;
    bench_->x().Screenshot("repjob-six-available");
    ASSERT_TRUE(DoublePress("/Templates/Six"));
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return hvtest::FieldEndingIn(bench_->Take(), ".RCT_selectedContentForm.wizzy", "row0") ==
               "Six|Templates|HTML Text/0/0";
    })) << "the component is chosen with its class and output type 1";
    /* The field runs past the window's right edge at its natural width: pressed near its left. */
    const std::vector<std::string> field = bench_->Take()[kTitleField];
    ASSERT_GT(field.size(), 8u);
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"mousemove", "--sync", std::to_string(std::stoi(field[5]) + 20),
                                      std::to_string(std::stoi(field[6]) + std::stoi(field[8]) / 2)}));
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"click", "1"}));
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"key", "End"}));
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"key", "--repeat", "20", "BackSpace"}));
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"type", "--delay", "30", "R6"}));
    std::string title;
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return (title = hvtest::FieldEndingIn(bench_->Take(), ".DEF_jobTitleEdit", "value")) == "R6";
    })) << title;
    /* The Header/footer tab's trees tick the job's "Default" header and footer. */
    ASSERT_TRUE(hvtest::WaitFor([&] {
        int ticked = 0;
        for (const auto& [path, fields] : bench_->Take())
            if (hvtest::EndsWith(path, ".TreePanelDa") && path.find(".DEF_contentForm.tabForm2.") != std::string::npos)
                for (const std::string& f : fields)
                    ticked += f.rfind("node=/Default/tick=2/", 0) == 0 ? 1 : 0;
        return ticked == 2;
    })) << "the header and footer trees show the job's names ticked";
    bench_->x().Screenshot("repjob-six-chosen");
    hvtest::WriteFile(bench_->machine().home.file("stub.hold"), "");
    std::string button;
    for (const auto& [path, fields] : bench_->Take())
        if (hvtest::EndsWith(path, ".runAndViewButton") && fields.size() > 8 && fields[3] == "viewable")
            button = path;
    ASSERT_FALSE(button.empty());
    ASSERT_TRUE(hvtest::ClickWidget(*bench_, button));
    /* The browser is started on the report's page, which exists while the browser shows it. */
    const std::string stub = bench_->machine().home.file("stub.out");
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::ReadFile(stub).find("pid ") != std::string::npos; },
                                std::chrono::seconds(120)))
        << Tail(Trace("hvguidisplay")) << hvtest::ReadFile(bench_->machine().home.file("reports.err"));
    std::smatch page;
    const std::string argv = hvtest::ReadFile(stub);
    ASSERT_TRUE(std::regex_search(
        argv, page,
        std::regex("\n(" + bench_->machine().home.file("reports/output") + "/[^/\n]+)/output\\.html\n")))
        << argv;
    const std::string directory = page[1];
    ASSERT_TRUE(std::filesystem::exists(directory + "/output.html"));
    const hvtest::RunResult tidy =
        hvtest::RunProgram("/usr/bin/tidy", {"-q", "-e", directory + "/output.html"});
    /* The job's default header and footer frame the component: a whole page, clean to tidy. */
    EXPECT_EQ(tidy.status, 0) << tidy.out << tidy.err;
    bench_->x().Screenshot("repjob-six-shown");

    /* The plug-in vetted the job before the scheduler stored it, then ran it. */
    const std::string gui = Trace("hvguidisplay");
    const size_t vetted = gui.find("Sending message 2940 to Reports Producer");
    const size_t answered = gui.find("Got a REPP_PRE_SUBMIT_JOB_CHECK_REPLY_MSG message from plugin");
    const size_t submitted = gui.find("Sending message 1401 to Schedule Manager");
    const size_t stored = gui.find("Got a SCHED_SUBMIT_JOB_REPLY_MSG message from plugin");
    ASSERT_NE(vetted, std::string::npos);
    EXPECT_LT(vetted, answered);
    EXPECT_LT(answered, submitted) << "1401 goes only once the plug-in answered 2940";
    EXPECT_LT(submitted, stored);
    EXPECT_NE(Trace("rptplg").find("Got a REPP_PRE_SUBMIT_JOB_CHECK_REQUEST_MSG"), std::string::npos);
    EXPECT_NE(Trace("hvsched").find("Got a SCHED_SUBMIT_JOB_MSG"), std::string::npos);
    EXPECT_NE(Trace("rptplg").find("Got a REPP_RUN_JOB_REQUEST_MSG"), std::string::npos);

    /* The window manager's close of the launcher removes the report's directory. */
    hvtest::WindowManager manager(*bench_);
    ASSERT_GT(manager.pid, 0);
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return bench_->x().Tool("wmctrl", {"-l"}).out.find("Browser sub window") != std::string::npos;
    })) << "the window manager did not list the launcher";
    std::remove(bench_->machine().home.file("stub.hold").c_str());
    ASSERT_TRUE(hvtest::WaitFor([&] {
        for (const auto& [path, fields] : bench_->Take())
            if (hvtest::EndsWith(path, ".buttonform.Close") && fields.size() > 4)
                return fields[4] == "1";
        return false;
    })) << "the launcher takes its close once the browser ended";
    ASSERT_EQ(bench_->x().Tool("wmctrl", {"-c", "Browser sub window"}).status, 0);
    EXPECT_TRUE(hvtest::WaitFor([&] { return !std::filesystem::exists(directory); }))
        << "the report's directory stays after its window closed";
    EXPECT_TRUE(std::filesystem::exists(bench_->machine().home.file("reports/output")));

    /* The past job in the historic reports screen: its day, the run, its produced component,
       which a double press chooses. */
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"key", "--window", main_, "F4"}));
    std::vector<std::string> nodes;
    ASSERT_TRUE(hvtest::WaitFor([&] { return (nodes = Nodes(EditorArea(true))).size() == 1; },
                                std::chrono::seconds(60)))
        << Tail(Trace("hvguidisplay"));
    const std::string day = nodes[0];
    ASSERT_TRUE(DoublePress(day, true));
    ASSERT_TRUE(hvtest::WaitFor([&] { return (nodes = Nodes(EditorArea(true))).size() == 2; },
                                std::chrono::seconds(60)));
    const std::string run = nodes[1];
    EXPECT_EQ(run.rfind(day + "/R6 (", 0), 0u) << run;
    ASSERT_TRUE(DoublePress(run, true));
    ASSERT_TRUE(hvtest::WaitFor([&] { return (nodes = Nodes(EditorArea(true))).size() == 3; },
                                std::chrono::seconds(60)));
    EXPECT_EQ(nodes[2].rfind(run + "/Six (", 0), 0u) << nodes[2];
    bench_->x().Screenshot("rephist-past-job");
    ASSERT_TRUE(DoublePress(nodes[2], true));
    std::string row;
    EXPECT_TRUE(hvtest::WaitFor([&] {
        for (const auto& [path, fields] : bench_->Take())
            if (hvtest::EndsWith(path, ".wizzy") && path.find("RCT_") == std::string::npos &&
                path.find(".tabForm1.") != std::string::npos)
                for (const std::string& f : fields)
                    if (f.rfind("row0=", 0) == 0)
                        return (row = f).rfind("row0=Six|Templates|", 0) == 0 &&
                               row.find("|HTML Text/") != std::string::npos;
        return false;
    })) << row;
    bench_->x().Screenshot("rephist-chosen");

    /* The Reports screen's Status view, served by the scheduler, lists the run of R6. */
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"key", "--window", main_, "F5"}));
    std::string rows;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            rows.clear();
            for (const auto& [path, fields] : bench_->Take())
                if (path.find(".histForm.") != std::string::npos && hvtest::EndsWith(path, ".wizzy"))
                    for (const std::string& f : fields)
                        if (std::regex_match(f, std::regex("row\\d+=.*")))
                            rows += f + "\n";
            return rows.find("|R6|") != std::string::npos;
        },
        std::chrono::seconds(60)))
        << rows;
    bench_->x().Screenshot("repman-status-r6");
}

TEST_F(RepJobBench, TheScheduleTabsSetRowSavesAndDeletesAScheduleSetOfTheScheduler) {
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"key", "--window", main_, "F3"}));
    ASSERT_TRUE(hvtest::WaitFor([&] { return !TabTitles().empty(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(PressEditor(".tabBar.tab3"));
    ASSERT_TRUE(PressEditor(".SHT_scheduleSetSaveBut"));
    ASSERT_TRUE(PressEditor(".SET_saveSetNameInput"));
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"type", "--delay", "30", "Nightly"}));
    ASSERT_TRUE(PressEditor(".SET_saveOkButton"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return EditorField(".SHT_scheduleSetNameTxt", "label") == "Nightly"; },
                                std::chrono::seconds(30)))
        << EditorField(".SHT_scheduleSetNameTxt", "label");
    EXPECT_EQ(Count("hvsched", "Got a message 1420 "), 1u) << "the scheduler stored the set";
    bench_->x().Screenshot("repjob-schedule-set-saved");
    /* Modify, with the admin's "ADMINISTER_SETS": the Modify Set dialog, whose Modify greys the
       box while the set is being modified. */
    ASSERT_TRUE(PressEditor(".SHT_scheduleSetModifyChk"));
    ASSERT_TRUE(PressEditor(".SET_modifyButton"));
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            for (const auto& [p, fields] : bench_->Take())
                if (hvtest::EndsWith(p, ".SHT_scheduleSetModifyChk") && p.find(".DEF_BasicDefsShell.") == 0)
                    return fields[4] == "0";
            return false;
        },
        std::chrono::seconds(30)))
        << "the auditor granted the privilege and the set is being modified";
    ASSERT_TRUE(PressEditor(".SHT_scheduleSetDeleteBut"));
    ASSERT_TRUE(PressEditor(".SET_deleteOkButton"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Count("hvsched", "Got a message 1424 ") == 1; },
                                std::chrono::seconds(30)));
    EXPECT_TRUE(hvtest::WaitFor([&] { return EditorField(".SHT_scheduleSetNameTxt", "label").empty(); },
                                std::chrono::seconds(30)))
        << "the row is emptied once the scheduler deleted the set";
}

TEST_F(RepJobBench, F5OpensTheReportsScreenOnItsStatusTab) {
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"key", "--window", main_, "F5"}));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::Xdo(*bench_, {"search", "--onlyvisible", "--name", "^Reports$"});
        },
        std::chrono::seconds(30)))
        << hvtest::TraceTextIn(bench_->machine().home.path(), "hvguidisplay");
    EXPECT_TRUE(hvtest::WaitFor([&] {
        for (const auto& [path, fields] : bench_->Take())
            for (const std::string& field : fields)
                if (field == "tab_current=1" && path.find("tabBar") != std::string::npos) {
                    for (const std::string& other : fields)
                        if (other == "tab_titles=Status|Jobs")
                            return true;
                }
        return false;
    })) << "the Status tab is selected";
    bench_->x().Screenshot("repman-open");
}

TEST_F(RepJobBench, F4OpensTheHistoricReportsScreenBuiltFromThePluginsOutputTypes) {
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"key", "--window", main_, "F4"}));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::Xdo(*bench_, {"search", "--onlyvisible", "--name", "^Historic reports view$"});
        },
        std::chrono::seconds(30)))
        << hvtest::TraceTextIn(bench_->machine().home.path(), "hvguidisplay");
    EXPECT_TRUE(hvtest::WaitFor([&] {
        for (const auto& [path, fields] : bench_->Take())
            for (const std::string& field : fields)
                if (field == "tab_titles=Components|Header/footer")
                    return true;
        return false;
    })) << hvtest::TraceTextIn(bench_->machine().home.path(), "hvguidisplay");
    bench_->x().Screenshot("rephist-open");
}

} // namespace
