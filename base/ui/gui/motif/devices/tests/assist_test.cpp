/* The assistant over the device configuration assistant's five pages, driven by the check
   program on an Xvfb of the case's own: xdotool clicks its buttons, libX11 sends the window
   manager's closes, and the program's callback lines and widget dump judge. */
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "checkkit.h"
#include "hvtest.h"

namespace {

using checkkit::Line;

// Runs the check program and compares two views of it: the widget dump says what is on screen, the
// printed lines say which callbacks ran. Start comes first, because it fills in the window ids and
// the output that the other helpers read. The program is a separate process, so PageShown, Click
// and SaysOnce poll until a change arrives, while Shown and Said look just once. A check that
// something is absent therefore has to follow a wait for something that comes later.
class Assistant : public checkkit::CheckTest {
protected:
    /* Start - the check program shown; false when it did not get ready */
    bool Start(const std::vector<std::string>& options = {}) {
        // The number grows with every start, so a case that launches the program twice passes a
        // different name each time.
        Files("assist" + std::to_string(starts++));
        std::vector<std::string> args = options;
        // The program reads its options as pairs of name and value, so --dump and its file go in
        // together after the case's own pairs.
        args.insert(args.end(), {"--dump", dumpFile});
        if (!Launch("hvguiassistcheck", args))
            return false;
        // The line is "ready 0xASSISTANT 0xPARENT". The first word is dropped, and the ids stay
        // text because xprop and xwininfo take them in that form.
        std::istringstream words(Ready());
        std::string word;
        words >> word >> assistant >> parent;
        return true;
    }

    /* Shown - the viewable dump line whose path ends with a suffix, after a fresh dump */
    Line Shown(const std::string& suffix) const {
        // Field 0 is the widget's path, 3 its map state, 5 and 6 its position on the screen, 7 and
        // 8 its width and height. The first match wins, and an empty Line means that nothing
        // viewable matched.
        for (Line& fields : DumpLines())
            if (fields[3] == "viewable" && checkkit::EndsWith(fields[0], suffix))
                return fields;
        return {};
    }

    bool PageShown(const std::string& page) const {
        return Until([&] { return !Shown("ADC_detailsForm." + page).empty(); });
    }

    /* Click - a click in the middle of the shown button of that name */
    bool Click(const std::string& button) const {
        // The lambda assigns w on every try, so after the wait it holds the geometry from the dump
        // that first showed the button.
        Line w;
        if (!Until([&] { return !(w = Shown("ADC_buttonForm." + button)).empty(); }))
            return false;
        // A button at x 100 with a width of 60 is clicked at x 130.
        int x = std::stoi(w[5]) + std::stoi(w[7]) / 2, y = std::stoi(w[6]) + std::stoi(w[8]) / 2;
        // Going to the corner first makes the second move a real one even when the last click was
        // on the same spot, as with Next twice running. --sync holds the click back until the
        // pointer has moved.
        return xs.Tool("xdotool", {"mousemove", "0", "0"}).status == 0 &&
               xs.Tool("xdotool", {"mousemove", "--sync", std::to_string(x), std::to_string(y)}).status ==
                   0 &&
               xs.Tool("xdotool", {"click", "1"}).status == 0;
    }

    // The search is by prefix, so the full comparison is what keeps "next 1" from counting a
    // longer line that merely begins with it.
    size_t Said(const std::string& line) const {
        size_t n = 0;
        for (const std::string& l : hvtest::LinesStartingWith(out, line))
            n += l == line ? 1 : 0;
        return n;
    }

    // The count is taken again as soon as the line has appeared. A repeat printed later goes
    // unnoticed here, so a case that expects one must provoke it, wait, and ask Said.
    bool SaysOnce(const std::string& line) const {
        return hvtest::WaitFor([&] { return Said(line) >= 1; }, std::chrono::seconds(15)) && Said(line) == 1;
    }

    bool AssistantGone() const { return Gone(assistant); }

    std::string assistant, parent;
};

} // namespace

TEST_F(Assistant, RefusesFewerThanTwoPanelsAndStartsOnTheFirstWithCancelAndNext) {
    ASSERT_TRUE(Start());
    // Both results are printed before the ready line that Start waits for, so they can be read
    // without polling. The 0 after each count is the refusal.
    EXPECT_EQ(hvtest::LinesStartingWith(out, "create "),
              (std::vector<std::string>{"create 0 0", "create 1 0"}));
    EXPECT_TRUE(SaysOnce("start"));
    EXPECT_TRUE(SaysOnce("enter 0"));
    ASSERT_TRUE(PageShown("ADC_firstPageForm"));
    EXPECT_NE(xs.Tool("xprop", {"-id", assistant, "WM_NAME"}).out.find("\"Device Configuration\""),
              std::string::npos);
    EXPECT_FALSE(Shown("ADC_buttonForm.cancelButton").empty());
    EXPECT_FALSE(Shown("ADC_buttonForm.nextButton").empty());
    EXPECT_TRUE(Shown("ADC_buttonForm.backButton").empty()) << "the first panel offers Back";
    /* Cancel to the right of Next. */
    EXPECT_GT(std::stoi(Shown("ADC_buttonForm.cancelButton")[5]),
              std::stoi(Shown("ADC_buttonForm.nextButton")[5]));
    xs.Screenshot("guiassist-first");
}

// Panels count from 0 while the page names count from first, so the skipped panel 2 is
// ADC_thirdPageForm and panel 3 is ADC_fourthPageForm.
TEST_F(Assistant, BackPassesOverASkippedPanelAndFinishLeavesTheWindowOpen) {
    ASSERT_TRUE(Start({"--skip", "2"}));
    ASSERT_TRUE(PageShown("ADC_firstPageForm"));
    ASSERT_TRUE(Click("nextButton"));
    ASSERT_TRUE(PageShown("ADC_secondPageForm"));
    // The next callback is given the panel being left, not the one reached.
    EXPECT_TRUE(SaysOnce("next 0"));
    EXPECT_FALSE(Shown("ADC_buttonForm.backButton").empty());
    EXPECT_TRUE(Shown("ADC_buttonForm.cancelButton").empty()) << "a middle panel offers Cancel";

    /* Panel 2 skips itself as it is entered: Next lands on panel 3. */
    ASSERT_TRUE(Click("nextButton"));
    ASSERT_TRUE(PageShown("ADC_fourthPageForm"));
    EXPECT_TRUE(SaysOnce("enter 2"));
    EXPECT_TRUE(SaysOnce("enter 3"));
    EXPECT_TRUE(Shown("ADC_detailsForm.ADC_thirdPageForm").empty());

    ASSERT_TRUE(Click("backButton"));
    ASSERT_TRUE(PageShown("ADC_secondPageForm"));
    // Back also reports the panel it leaves: 3, although panel 1 is now shown.
    EXPECT_TRUE(SaysOnce("back 3"));
    EXPECT_TRUE(Shown("ADC_detailsForm.ADC_fourthPageForm").empty());
    // The one "enter 1" dates from the first Next; going back shows the panel without running its
    // enter callback.
    EXPECT_EQ(Said("enter 1"), 1u) << "Back entered the panel again";

    ASSERT_TRUE(Click("nextButton"));
    ASSERT_TRUE(PageShown("ADC_fourthPageForm"));
    ASSERT_TRUE(Click("nextButton"));
    ASSERT_TRUE(PageShown("ADC_fifthPageForm"));
    /* The last panel: Finish and nothing else. */
    EXPECT_FALSE(Shown("ADC_buttonForm.finishButton").empty());
    for (const char* other : {"nextButton", "backButton", "cancelButton", "optionalButton"})
        EXPECT_TRUE(Shown(std::string("ADC_buttonForm.") + other).empty()) << other;
    ASSERT_TRUE(Click("finishButton"));
    EXPECT_TRUE(SaysOnce("finish"));
    EXPECT_TRUE(PageShown("ADC_fifthPageForm")) << "Finish closed the window";
    // Finish and cancel are separate ends, and finishing must not run the cancel callback as well.
    EXPECT_EQ(Said("cancel"), 0u);
    xs.Screenshot("guiassist-last");
}

// The stop is made inside panel 1's next callback, so "next 1" is still printed, and the cancel
// callback then runs in place of panel 2's enter callback.
TEST_F(Assistant, StopThenNextCancelsOnceAndALaterCloseDoesNothing) {
    ASSERT_TRUE(Start({"--stop-at", "1"}));
    ASSERT_TRUE(Click("nextButton"));
    ASSERT_TRUE(PageShown("ADC_secondPageForm"));
    ASSERT_TRUE(Click("nextButton"));
    EXPECT_TRUE(SaysOnce("next 1"));
    EXPECT_TRUE(SaysOnce("cancel"));
    EXPECT_TRUE(AssistantGone());
    // Zero means something only here, after the cancel line and the window's end have been waited
    // for.
    EXPECT_EQ(Said("enter 2"), 0u) << "a stopped assistant entered the next panel";
    /* The parent's close no longer reaches the cleaned-up assistant. */
    ASSERT_TRUE(WmClose(parent));
    // An empty suffix fits any path, so any viewable widget will do. The parent ignores its close
    // (XmDO_NOTHING) and stays up, and a dump obtained after the close shows the program still
    // running before cancels are counted again.
    ASSERT_TRUE(Until([&] { return !Shown("").empty(); }));
    EXPECT_EQ(Said("cancel"), 1u);
}

TEST_F(Assistant, ClosingTheParentOrTheAssistantCancelsIt) {
    for (const char* which : {"parent", "assistant"}) {
        SCOPED_TRACE(which);
        ASSERT_TRUE(Start());
        ASSERT_TRUE(PageShown("ADC_firstPageForm"));
        ASSERT_TRUE(WmClose(std::string(which) == "parent" ? parent : assistant));
        EXPECT_TRUE(SaysOnce("cancel"));
        EXPECT_TRUE(AssistantGone());
        // Cancelling ends the assistant but not the program, which loops until it is signalled, so
        // it is stopped here before the next round launches another.
        kill(pid, SIGTERM);
        hvtest::WaitExit(pid, std::chrono::seconds(10));
        // The number of an ended process may be given to another one, so it is not kept.
        pid = -1;
    }
}

TEST_F(Assistant, AnOptionalButtonStandsRightmostOnAMiddlePanelAndCallsItsCallback) {
    /* The first call's count is below the assistant's: its labels still cover every panel. */
    ASSERT_TRUE(Start({"--optional", "2:3", "--optional", "0:5", "--optional", "4:5"}));
    // Only panel 2 accepts a button. Panel 0 is the first and panel 4 the last of the five, and
    // both give 0. The lines follow the order of the options.
    EXPECT_EQ(hvtest::LinesStartingWith(out, "add-optional "),
              (std::vector<std::string>{"add-optional 2 1", "add-optional 0 0", "add-optional 4 0"}));
    ASSERT_TRUE(PageShown("ADC_firstPageForm"));
    EXPECT_TRUE(Shown("ADC_buttonForm.optionalButton").empty()) << "the first panel has one";
    ASSERT_TRUE(Click("nextButton"));
    ASSERT_TRUE(PageShown("ADC_secondPageForm"));
    EXPECT_TRUE(Shown("ADC_buttonForm.optionalButton").empty()) << "a panel without one has one";
    ASSERT_TRUE(Click("nextButton"));
    ASSERT_TRUE(PageShown("ADC_thirdPageForm"));
    Line optional = Shown("ADC_buttonForm.optionalButton");
    ASSERT_FALSE(optional.empty());
    EXPECT_EQ(checkkit::Field(optional, "label"), "Scan");
    EXPECT_GT(std::stoi(optional[5]), std::stoi(Shown("ADC_buttonForm.nextButton")[5]));
    ASSERT_TRUE(Click("optionalButton"));
    EXPECT_TRUE(SaysOnce("optional 2"));
    EXPECT_TRUE(PageShown("ADC_thirdPageForm")) << "the optional button changed the panel";
    xs.Screenshot("guiassist-optional");
    ASSERT_TRUE(Click("nextButton"));
    ASSERT_TRUE(PageShown("ADC_fourthPageForm"));
    EXPECT_TRUE(Shown("ADC_buttonForm.optionalButton").empty());
    /* The labels go with the assistant. */
    ASSERT_TRUE(WmClose(assistant));
    EXPECT_TRUE(SaysOnce("cancel"));
    EXPECT_TRUE(AssistantGone());
}

// The waiting state is set in panel 1's next callback. Panel 2's enter callback runs at once all
// the same; only the showing of its page is put off.
TEST_F(Assistant, ANextThatSetsWaitingShowsTheNewPanelOnlyWhenTheWaitEnds) {
    ASSERT_TRUE(Start({"--wait-at", "1"}));
    ASSERT_TRUE(Click("nextButton"));
    ASSERT_TRUE(PageShown("ADC_secondPageForm"));
    ASSERT_TRUE(Click("nextButton"));
    EXPECT_TRUE(SaysOnce("next 1"));
    EXPECT_TRUE(SaysOnce("enter 2"));
    /* The previous panel went, the new one is held back. */
    EXPECT_TRUE(Until([&] { return Shown("ADC_detailsForm.ADC_secondPageForm").empty(); }));
    EXPECT_TRUE(Shown("ADC_detailsForm.ADC_thirdPageForm").empty()) << "shown while waiting";
    xs.Screenshot("guiassist-waiting");
    // The handler only notes the signal with XtNoticeSignal; the Xt loop then calls EndWait, which
    // prints the line and ends the waiting.
    kill(pid, SIGUSR2);
    EXPECT_TRUE(SaysOnce("end waiting"));
    EXPECT_TRUE(PageShown("ADC_thirdPageForm"));
    // Ending the wait shows the page without entering the panel a second time.
    EXPECT_EQ(Said("enter 2"), 1u);
}

TEST_F(Assistant, PicturesStandBesideThePanelsAndAnOptionalOneWidensTheWindow) {
    std::string splash = home.file("splash.bmp"), side = home.file("side.bmp");
    // The two pictures differ in size and colour, so a width of 60 or 40 and a pixel's colour each
    // tell which one a label holds.
    ASSERT_EQ(
        hvtest::RunProgram("/usr/bin/convert", {"-size", "60x80", "xc:#3060a0", "BMP3:" + splash}).status, 0);
    ASSERT_EQ(hvtest::RunProgram("/usr/bin/convert", {"-size", "40x50", "xc:#a03060", "BMP3:" + side}).status,
              0);
    ASSERT_TRUE(Start({"--picture", splash, "--optional-picture", "0:" + side}));
    EXPECT_EQ(hvtest::LinesStartingWith(out, "picture "), std::vector<std::string>{"picture 1"});
    std::vector<std::string> widened = hvtest::LinesStartingWith(out, "optional-picture ");
    ASSERT_EQ(widened.size(), 1u);
    // The widths are the master form's around the call. With a picture 40 wide, a growth of 30 is
    // enough, which leaves up to 10 for the empty label it replaces: 500 to 535 passes, 500 to 525
    // does not.
    int result = 0, before = 0, after = 0;
    ASSERT_EQ(std::sscanf(widened[0].c_str(), "optional-picture %d %d %d", &result, &before, &after), 3);
    EXPECT_EQ(result, 1);
    /* The form grows by the picture, less the empty label it replaced, and keeps it whole. */
    EXPECT_GE(after, before + 30) << widened[0];
    ASSERT_TRUE(PageShown("ADC_firstPageForm"));
    Line picture = Shown("ADC_splashForm.ADC_splashLabel");
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(picture[7], "60");
    Line optional = Shown("ADC_optPicForm.ADC_optPicLab");
    ASSERT_FALSE(optional.empty());
    EXPECT_EQ(optional[7], "40");
    // Should xwininfo print neither value, the right edge comes to -2 and the check below fails
    // instead of passing by chance.
    int left = -1, width = -1;
    std::istringstream info(xs.Tool("xwininfo", {"-id", assistant}).out);
    for (std::string line; std::getline(info, line);) {
        if (line.find("Absolute upper-left X:") != std::string::npos)
            left = std::stoi(line.substr(line.find(':') + 1));
        // The capital W matters: xwininfo also prints a "Border width:" line, which must not be
        // taken for the window's width.
        if (line.find("Width:") != std::string::npos)
            width = std::stoi(line.substr(line.find(':') + 1));
    }
    // With the window at 100 and 500 wide the edge is 600, so a picture starting at 560 just fits
    // and one at 561 is cut.
    EXPECT_LE(std::stoi(optional[5]) + 40, left + width) << "the optional picture is cut";
    xs.Screenshot("guiassist-pictures");
    /* ImageMagick judges the pixels: each picture's colour stands inside its label. */
    auto pixel = [&](const Line& w) {
        std::string at = std::to_string(std::stoi(w[5]) + std::stoi(w[7]) / 2) + "," +
                         std::to_string(std::stoi(w[6]) + std::stoi(w[8]) / 2);
        return xs
            .Tool("/bin/sh",
                  {"-c", "import -window root png:- | convert png:- -format '%[pixel:p{" + at + "}]' info:"})
            .out;
    };
    // The expected colour goes through the same convert format as the screen's pixel, so both come
    // out in the same notation and can be compared as text.
    auto colour = [&](const std::string& c) {
        return hvtest::RunProgram("/usr/bin/convert", {"xc:" + c, "-format", "%[pixel:p{0,0}]", "info:"}).out;
    };
    EXPECT_EQ(pixel(picture), colour("#3060a0"));
    EXPECT_EQ(pixel(optional), colour("#a03060"));
}

TEST_F(Assistant, AMissingPictureIsRefusedAndLeavesEveryPanelWithoutOne) {
    ASSERT_TRUE(
        Start({"--picture", home.file("none.bmp"), "--optional-picture", "0:" + home.file("none.bmp")}));
    EXPECT_EQ(hvtest::LinesStartingWith(out, "picture "), std::vector<std::string>{"picture 0"});
    std::vector<std::string> widened = hvtest::LinesStartingWith(out, "optional-picture ");
    ASSERT_EQ(widened.size(), 1u);
    // The 19 characters take in the blank after the 0, so the whole result is compared and not
    // just its first digit.
    EXPECT_EQ(widened[0].substr(0, 19), "optional-picture 0 ");
    int result = 0, before = 0, after = 0;
    ASSERT_EQ(std::sscanf(widened[0].c_str(), "optional-picture %d %d %d", &result, &before, &after), 3);
    EXPECT_EQ(after, before) << "a missing picture widened the window";
    ASSERT_TRUE(PageShown("ADC_firstPageForm"));
    Line picture = Entry("ADC_splashForm.ADC_splashLabel");
    ASSERT_FALSE(picture.empty());
    /* No picture: the label is no wider than its own margins (Motif gives no widget 0). */
    EXPECT_LT(std::stoi(picture[7]), 10) << "the splash label kept a width";
}
