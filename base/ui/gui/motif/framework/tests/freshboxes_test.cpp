/* The first steps of a new user on a new server, as ./run.sh makes one, with the real GUI
   logged on as the admin a new auditor makes: the first opening of the restore and device
   screens raises no box, since nothing went wrong, and a second media screen shows its logon
   as the first does. */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "guibench.h"
#include "guibenchsteps.h"
#include "hvtest.h"
#include "operatorroad.h"

namespace {

using namespace std::chrono_literals;

class FreshServerBoxes : public operatorroad::FreshGui {
protected:
    FreshServerBoxes() : FreshGui("fresh-boxes") {}

    /* Boxes - the labels of the message boxes on show */
    std::string Boxes() const {
        std::string labels;
        for (const auto& [path, fields] : bench_->Take())
            if (fields.size() > 3 && fields[1] == "XmMessageBox" && fields[3] == "viewable")
                for (const std::string& f : fields)
                    if (f.rfind("label=", 0) == 0 && f.size() > 6)
                        labels += path + " " + f + "\n";
        return labels;
    }

    /* Trace - the program's trace lines of its own modules, the last of them, for a failure */
    std::string Trace(const char* program = "hvguidisplay") const {
        std::istringstream in(hvtest::TraceTextIn(bench_->machine().home.path(), program));
        std::string kept;
        for (std::string line; std::getline(in, line);)
            if (line.size() > 10 && line[0] <= '1' && line.find("MESSAGE") == std::string::npos &&
                line.find("NET ") == std::string::npos)
                kept += line + "\n";
        return kept.size() > 8000 ? kept.substr(kept.size() - 8000) : kept;
    }
};

TEST_F(FreshServerBoxes, TheRestoreScreensFirstOpenShowsNoBox) {
    ASSERT_TRUE(Open("r", "^Halvoren Restore$"));
    /* The screen logs on, asks the media manager for its views and then the top of both trees
       (a plug-in action, 1701, each); it is done once both have ended, or a box shows. */
    auto treesDone = [&] {
        const std::string text = GuiTrace();
        const size_t opened = text.find("GuiOpenRestoreScreen 1");
        size_t n = 0;
        for (size_t at = text.find("(1701) from list", opened);
             opened != std::string::npos && at != std::string::npos;
             at = text.find("(1701) from list", at + 1))
            n++;
        return n >= 2;
    };
    ASSERT_TRUE(hvtest::WaitFor([&] { return !Boxes().empty() || treesDone(); }, 60s)) << Trace();
    EXPECT_EQ(Boxes(), "") << Trace();
}

TEST_F(FreshServerBoxes, TheDeviceScreensFirstOpenShowsNoBox) {
    ASSERT_TRUE(Open("d", "^Halvoren Device Management$"));
    /* The screen's first opening scans the server for libraries; the scan's answer goes on to
       the media manager's filter, or its failure shows a box. */
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return !Boxes().empty() || GuiTrace().find("Request 6274 to Media Manager") != std::string::npos;
        },
        60s))
        << Trace();
    std::string failed;
    for (const std::string& line : bench_->Foreman("failed"))
        failed += line + "\n";
    EXPECT_EQ(Boxes(), "") << failed << Trace();
}

/* A second media screen, opened while the first is up, is built anew and logs on like the
   first: both show the logon's user, never the label's widget name. */
TEST_F(FreshServerBoxes, ASecondMediaScreenShowsItsLogonLikeTheFirst) {
    auto labels = [&] {
        std::vector<std::string> seen;
        for (const std::vector<std::string>& fields : bench_->TakeAll())
            if (!fields.empty() && hvtest::EndsWith(fields[0], ".MED_logonNameLabel"))
                for (const std::string& f : fields)
                    if (f.rfind("label=", 0) == 0)
                        seen.push_back(f);
        return seen;
    };
    ASSERT_TRUE(Open("m", "^Halvoren Media Management$"));
    ASSERT_TRUE(hvtest::Xdo(*bench_, {"key", "--window", main_, "m"}));
    const std::vector<std::string> both = {"label=Logon : admin", "label=Logon : admin"};
    EXPECT_TRUE(hvtest::WaitFor([&] { return labels() == both; }, 30s)) << ::testing::PrintToString(labels());
}

} // namespace
