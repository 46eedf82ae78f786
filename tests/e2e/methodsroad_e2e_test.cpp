// The methods an operator finds on a server set up as ./run.sh sets one up: the home holds only
// what scripts/machine-defaults.sh writes for a new server named testhost. A backup is made the
// way the README tells (bin/hvbackupdriver), then the real GUI logs on as the admin a new auditor
// makes. Button 3 on the job's row in the job management screen's Status view shows the row's
// methods, and its "Log" opens the log screen filtered on the job; button 3 on one of that
// screen's rows shows its menu, whose "Set Event" brings the log daemon's screen. The medium the
// backup labelled is in the media management screen's tree; button 3 on it shows what can be
// done to a medium, and "Details" puts its details into the screen's details area.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "backuproad.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "operatorroad.h"

namespace {

using namespace std::chrono_literals;
using operatorroad::Field;
using operatorroad::RowHolding;

const char kJobTitle[] = "^Halvoren Job Management$";
const char kLogTitle[] = "^Halvoren Logs$";
const char kMediaTitle[] = "^Halvoren Media Management$";

class MethodsRoad : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::GuiBenchOptions options;
        options.servers = {"testhost"};
        bench = std::make_unique<hvtest::GuiBench>(options);
        hvtest::Machine& m = bench->machine();
        ASSERT_TRUE(backuproad::SeedPlugin(m));
        defaults = operatorroad::ServerDefaults(m);
        ASSERT_NE(defaults, "") << "scripts/machine-defaults.sh failed";
        ASSERT_TRUE(bench->Start()) << defaults;
        /* The README's backup of a directory, before the GUI looks. */
        hvtest::RunResult backup =
            hvtest::RunProgram(hvtest::BuiltProgram("hvbackupdriver"),
                               {"backup", "Nightly", Home() + "/data/src"}, {{"HVHOME", Home()}});
        std::smatch job;
        ASSERT_TRUE(std::regex_search(backup.out, job, std::regex("(^|\n)job ([0-9]+)\n")))
            << backup.out << backup.err;
        jobId = job[2];
        ASSERT_NE(backup.out.find("status "), std::string::npos) << backup.out;
        ASSERT_TRUE(hvtest::LogOnThroughDialog(*bench, "admin", "")) << Gui();
        ASSERT_TRUE(
            hvtest::WaitFor([&] { return !(main = hvtest::MainWindowId(*bench, "Halvoren Job")).empty(); }));
        ASSERT_TRUE(hvtest::MainWindowUnbusied(*bench, 60s)) << Gui();
    }
    void TearDown() override {
        if (bench && HasFailure())
            bench->x().Screenshot(std::string("methods-road-failed-") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    std::string Home() const { return bench->machine().home.path(); }
    std::string Gui() const {
        const std::string text = hvtest::TraceTextIn(Home(), "hvguidisplay");
        return text.size() > 8000 ? text.substr(text.size() - 8000) : text;
    }

    /* Open - a key on the main window, and the window of the title on show */
    bool Open(const char* key, const char* title) {
        return hvtest::Xdo(*bench, {"key", "--window", main, key}) &&
               hvtest::WaitFor(
                   [&] {
                       return !hvtest::XdoOut(*bench, {"search", "--onlyvisible", "--name", title}).empty();
                   },
                   30s);
    }

    /* List - the dump line of the viewable list (XmList) whose path holds all the parts */
    std::vector<std::string> List(const std::vector<std::string>& parts) const {
        for (const auto& [path, fields] : bench->Take()) {
            bool all = hvtest::EndsWith(path, ".wizzyList") && fields.size() > 8 && fields[3] == "viewable";
            for (const std::string& part : parts)
                all = all && path.find(part) != std::string::npos;
            if (all)
                return fields;
        }
        return {};
    }

    /* PressOnRow - button 3 held on the list's row, as operatorroad's own */
    bool PressOnRow(const std::vector<std::string>& list, int row) {
        return operatorroad::PressOnRow(*bench, list, row);
    }

    /* Menu - the labels of the methods menu on show, waited for ("" when none came) */
    std::string Menu() {
        std::string labels;
        hvtest::WaitFor([&] { return !(labels = hvtest::MethodsMenu(*bench)).empty(); }, 30s);
        return labels;
    }

    /* Viewable - the dump line of a viewable widget whose path ends so, empty for none */
    std::vector<std::string> Viewable(const std::string& tail) const {
        for (const auto& [path, fields] : bench->Take())
            if (hvtest::EndsWith(path, tail) && fields.size() > 3 && fields[3] == "viewable")
                return fields;
        return {};
    }

    std::unique_ptr<hvtest::GuiBench> bench;
    std::string defaults, main, jobId;
};

TEST_F(MethodsRoad, AJobRowsLogRowsAndAMediumOfferTheirMethodsAndTheyRun) {
    /* ---- a row of the Status view: the completed job ---- */
    ASSERT_TRUE(Open("j", kJobTitle)) << Gui();
    std::vector<std::string> status;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return RowHolding(status = List({".JB_jobShell.", ".tabForm1."}), "Nightly") != 0;
        },
        60s))
        << Field(status, "items") << Gui();
    ASSERT_TRUE(PressOnRow(status, RowHolding(status, "Nightly")));
    const std::string rowMenu = Menu();
    bench->x().Screenshot("methods-road-job-row");
    EXPECT_EQ(rowMenu, "Run Now,Log,Edit") << Gui();
    ASSERT_TRUE(hvtest::ChooseMethod(*bench, "Log")) << rowMenu;

    /* Its Log: the log screen, filtered on the job, shows the job's entries. */
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return !hvtest::XdoOut(*bench, {"search", "--onlyvisible", "--name", kLogTitle}).empty();
        },
        30s))
        << Gui();
    std::vector<std::string> logs;
    ASSERT_TRUE(hvtest::WaitFor([&] { return RowHolding(logs = List({".LG_logShell."}), jobId) != 0; }, 60s))
        << Field(logs, "items") << Gui();
    for (const auto& [path, fields] : bench->Take()) {
        if (hvtest::EndsWith(path, ".LG_filterOnJobChk")) {
            EXPECT_EQ(Field(fields, "set"), "1") << path;
        }
    }
    bench->x().Screenshot("methods-road-job-log");

    /* ---- a log row: its menu, and Set Event answered by the log daemon's screen ---- */
    ASSERT_TRUE(PressOnRow(logs, RowHolding(logs, jobId)));
    ASSERT_TRUE(hvtest::WaitFor([&] { return !Viewable(".LG_setEventButton").empty(); }, 30s)) << Gui();
    EXPECT_FALSE(Viewable(".LG_knowledgeBaseButton").empty());
    bench->x().Screenshot("methods-road-log-row");
    const std::vector<std::string> setEvent = Viewable(".LG_setEventButton");
    ASSERT_TRUE(hvtest::Xdo(*bench, {"mousemove", "--sync", std::to_string(std::stoi(setEvent[5]) + 10),
                                     std::to_string(std::stoi(setEvent[6]) + std::stoi(setEvent[8]) / 2)}) &&
                hvtest::Xdo(*bench, {"mouseup", "3"}));
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            const std::string trace = hvtest::TraceTextIn(Home(), "hvlogdaemon");
            return trace.find("Got a message 2612 ") != std::string::npos;
        },
        30s))
        << Gui();

    /* ---- the medium the backup labelled, in the media screen ---- */
    ASSERT_TRUE(Open("m", kMediaTitle)) << Gui();
    std::vector<hvtest::TreeNode> media;
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return !(media = hvtest::TreeNodes(Viewable(".MED_mediaDa"))).empty(); }, 60s))
        << Gui();
    const std::string medium = media.front().path;
    ASSERT_TRUE(hvtest::PressOnNode(*bench, Viewable(".MED_mediaDa"), medium)) << medium;
    const std::string mediumMenu = Menu();
    bench->x().Screenshot("methods-road-medium");
    EXPECT_EQ(mediumMenu, "Details,Label,Retire,Scan,Blank,Delete") << medium << "\n" << Gui();
    ASSERT_TRUE(hvtest::ChooseMethod(*bench, "Details")) << mediumMenu;
    /* The media manager's details of the medium, in the screen's details area. */
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            for (const auto& [path, fields] : bench->Take())
                if (path.find(".mediaTabForm.") != std::string::npos && fields.size() > 3 &&
                    fields[3] == "viewable" && Field(fields, "label") == "Details")
                    return true;
            return false;
        },
        30s))
        << Gui();
    bench->x().Screenshot("methods-road-medium-details");
}

} // namespace
