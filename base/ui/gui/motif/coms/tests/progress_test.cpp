/* The progress windows of running requests, made by their check program on an Xvfb of the
   case's own from the progress bodies its arguments give: one window per job, details that
   make Cancel insensitive and are appended, Cancel that cancels the job, and the parent's busy
   word given back by every way a window goes. Judged by xdotool, xwininfo, libX11's
   window-manager close, the widget dump and the program's output. */
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "checkkit.h"
#include "hvtest.h"

namespace {

using checkkit::Field;
using checkkit::Line;

// These endings of widget paths pick lines out of the widget dump through Entry. The details text
// sits under its scrolled window, so its ending names both.
const char kShell[] = "PRG_progressShell";
const char kLabel[] = "PRG_progressForm.PRG_progressLabelLab";
const char kCancel[] = "PRG_progressForm.PRG_progressCancelBut";
const char kText[] = "progressErrorDetailsSW.progressErrorDetails";

class Progress : public checkkit::CheckTest {
protected:
    // Starts the check program with the given steps. Files gets a new number for each launch,
    // because one case launches twice, and it runs before dumpFile goes into the arguments.
    bool Start(const std::vector<std::string>& steps) {
        Files("progress" + std::to_string(starts++));
        std::vector<std::string> args = {"--dump", dumpFile};
        args.insert(args.end(), steps.begin(), steps.end());
        return Launch("hvguiprogresscheck", args);
    }

    // A widget missing from the dump gives an empty line and counts as not viewable, so a false
    // result does not tell hidden from absent.
    bool Viewable(const std::string& suffix) const {
        Line l = Entry(suffix);
        return !l.empty() && l[3] == "viewable";
    }

    // xdotool prints one window id per line, so the newlines are the count, and no match gives 0.
    // The anchored pattern keeps longer titles out.
    size_t Windows() const {
        std::string found =
            xs.Tool("xdotool", {"search", "--onlyvisible", "--name", "^Halvoren Progress$"}).out;
        return static_cast<size_t>(std::count(found.begin(), found.end(), '\n'));
    }
};

} // namespace

TEST_F(Progress, TwoTextsOfOneJobUpdateOneWindowAndLaterDetailsAreAppended) {
    ASSERT_TRUE(Start({"text:5:Reading catalogue", "text:5:Copying files", "multi:5:Checking:first error\n",
                       "multi:5:Still checking:second error\n"}));
    ASSERT_TRUE(Until([&] { return Viewable(kShell); }));
    EXPECT_EQ(Windows(), 1u);
    EXPECT_EQ(Field(Entry(kLabel), "label"), "Still checking");
    // The dump writes a newline as a backslash and an n, hence the doubled backslashes. The label
    // above was replaced, while the details were joined in order.
    EXPECT_EQ(Field(Entry(kText), "value"), "first error\\nsecond error\\n");
    EXPECT_TRUE(Viewable("PRG_progressForm.progressErrorDetailsSW"));
    EXPECT_EQ(Entry(kCancel)[4], "0") << "Cancel is sensitive beside details";
    // One busy is the request's own and one the window's. Four bodies for job 5 still add only
    // one.
    EXPECT_TRUE(BusyBecomes("2")) << "the window busies its parent once beside the request";
    xs.Screenshot("guiprogress-details");
}

TEST_F(Progress, DetailsInTheFirstProgressShowAtOnceAndATextAloneHidesThem) {
    ASSERT_TRUE(Start({"multi:3:Scanning:bad block 7", "text:4:Labelling"}));
    ASSERT_TRUE(Until([&] { return Viewable(kShell); }));
    EXPECT_EQ(Windows(), 2u) << "two jobs share a window";
    kill(pid, SIGUSR1);
    std::string dump = hvtest::ReadFile(dumpFile);
    /* One window shows the details, insensitive Cancel; the other neither. */
    EXPECT_NE(dump.find("value=bad block 7"), std::string::npos);
    // Both windows hold widgets of the same paths, so the dump is read line by line and the
    // matches counted rather than looked up by path.
    size_t insensitive = 0, hiddenAreas = 0;
    std::istringstream in(dump);
    std::string text;
    while (std::getline(in, text)) {
        if (text.find("PRG_progressCancelBut\tXmPushButton\t1\tviewable\t0") != std::string::npos)
            insensitive++;
        if (text.find("progressErrorDetailsSW\tXmScrolledWindow\t0\t") != std::string::npos)
            hiddenAreas++;
    }
    EXPECT_EQ(insensitive, 1u);
    EXPECT_EQ(hiddenAreas, 1u);
    // The request's own busy plus one for each of the two job windows makes 3.
    EXPECT_TRUE(BusyBecomes("3"));
}

TEST_F(Progress, CancelCancelsTheJobAndGivesBothBusiesBack) {
    ASSERT_TRUE(Start({"text:7:Copying"}));
    ASSERT_TRUE(Until([&] { return Viewable(kCancel); }));
    EXPECT_TRUE(BusyBecomes("2"));
    Line cancel = Entry(kCancel);
    ASSERT_FALSE(cancel.empty());
    EXPECT_FALSE(Viewable("PRG_progressForm.progressErrorDetailsSW"));
    // Aims at the middle of the button: left edge plus half the width, top edge plus half the
    // height. A button at 100 that is 60 wide is clicked at 130.
    int x = std::stoi(cancel[5]) + std::stoi(cancel[7]) / 2,
        y = std::stoi(cancel[6]) + std::stoi(cancel[8]) / 2;
    ASSERT_EQ(xs.Tool("xdotool", {"mousemove", "--sync", std::to_string(x), std::to_string(y)}).status, 0);
    ASSERT_EQ(xs.Tool("xdotool", {"click", "1"}).status, 0);
    EXPECT_TRUE(hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(out, "cancel job 7").empty(); },
                                std::chrono::seconds(15)));
    // Cancelling gives back the window's busy and the request's as well, where a plain close
    // leaves 1.
    EXPECT_TRUE(BusyBecomes("0"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Windows() == 0; }, std::chrono::seconds(15)));
    EXPECT_EQ(hvtest::LinesStartingWith(out, "cancel job").size(), 1u);
}

TEST_F(Progress, AFinalReplyOrTheWindowManagersCloseGivesOneBusyBack) {
    // The second close finds no window for job 8 and must not give a busy back again, so the count
    // stays at 1.
    ASSERT_TRUE(Start({"text:8:Copying", "close:8", "close:8"}));
    EXPECT_TRUE(BusyBecomes("1")) << "the request keeps its own busy";
    EXPECT_EQ(Windows(), 0u);
    // Ends the first program by hand so that the same case can launch another, and clears pid so
    // that it no longer names the ended one.
    TearDown();
    pid = -1;

    ASSERT_TRUE(Start({"text:9:Copying"}));
    ASSERT_TRUE(Until([&] { return Viewable(kShell); }));
    Line shell = Entry(kShell);
    ASSERT_FALSE(shell.empty());
    ASSERT_TRUE(WmClose(shell[9]));
    EXPECT_TRUE(BusyBecomes("1"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Windows() == 0; }, std::chrono::seconds(15)));
    EXPECT_TRUE(hvtest::LinesStartingWith(out, "cancel job").empty()) << "a close cancelled the job";
}
