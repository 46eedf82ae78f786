/* The assistant over the device configuration assistant's five pages, driven by the check
   program on an Xvfb of the case's own: xdotool clicks its buttons, python3-xlib sends the
   window manager's closes, and the program's callback lines and widget dump judge. */
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "checkkit.h"
#include "hvtest.h"

namespace {

using checkkit::Line;
using checkkit::WmClose;

class Assistant : public checkkit::CheckTest {
protected:
    /* Start - the check program shown; false when it did not get ready */
    bool Start(const std::vector<std::string>& options = {}) {
        Files("assist" + std::to_string(starts++));
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--dump", dumpFile});
        if (!Launch("hvguiassistcheck", args))
            return false;
        std::istringstream words(Ready());
        std::string word;
        words >> word >> assistant >> parent;
        return true;
    }

    /* Shown - the viewable dump line whose path ends with a suffix, after a fresh dump */
    Line Shown(const std::string& suffix) const {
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
        Line w;
        if (!Until([&] { return !(w = Shown("ADC_buttonForm." + button)).empty(); }))
            return false;
        int x = std::stoi(w[5]) + std::stoi(w[7]) / 2, y = std::stoi(w[6]) + std::stoi(w[8]) / 2;
        return xs.Tool("xdotool", {"mousemove", "0", "0"}).status == 0 &&
               xs.Tool("xdotool", {"mousemove", "--sync", std::to_string(x), std::to_string(y)}).status ==
                   0 &&
               xs.Tool("xdotool", {"click", "1"}).status == 0;
    }

    size_t Said(const std::string& line) const {
        size_t n = 0;
        for (const std::string& l : hvtest::LinesStartingWith(out, line))
            n += l == line ? 1 : 0;
        return n;
    }

    bool SaysOnce(const std::string& line) const {
        return hvtest::WaitFor([&] { return Said(line) >= 1; }, std::chrono::seconds(15)) && Said(line) == 1;
    }

    bool AssistantGone() const { return Gone(assistant); }

    std::string assistant, parent;
};

} // namespace

TEST_F(Assistant, RefusesFewerThanTwoPanelsAndStartsOnTheFirstWithCancelAndNext) {
    ASSERT_TRUE(Start());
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

TEST_F(Assistant, BackPassesOverASkippedPanelAndFinishLeavesTheWindowOpen) {
    ASSERT_TRUE(Start({"--skip", "2"}));
    ASSERT_TRUE(PageShown("ADC_firstPageForm"));
    ASSERT_TRUE(Click("nextButton"));
    ASSERT_TRUE(PageShown("ADC_secondPageForm"));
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
    EXPECT_TRUE(SaysOnce("back 3"));
    EXPECT_TRUE(Shown("ADC_detailsForm.ADC_fourthPageForm").empty());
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
    EXPECT_EQ(Said("cancel"), 0u);
    xs.Screenshot("guiassist-last");
}

TEST_F(Assistant, StopThenNextCancelsOnceAndALaterCloseDoesNothing) {
    ASSERT_TRUE(Start({"--stop-at", "1"}));
    ASSERT_TRUE(Click("nextButton"));
    ASSERT_TRUE(PageShown("ADC_secondPageForm"));
    ASSERT_TRUE(Click("nextButton"));
    EXPECT_TRUE(SaysOnce("next 1"));
    EXPECT_TRUE(SaysOnce("cancel"));
    EXPECT_TRUE(AssistantGone());
    EXPECT_EQ(Said("enter 2"), 0u) << "a stopped assistant entered the next panel";
    /* The parent's close no longer reaches the cleaned-up assistant. */
    ASSERT_TRUE(WmClose(parent));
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
        kill(pid, SIGTERM);
        hvtest::WaitExit(pid, std::chrono::seconds(10));
        pid = -1;
    }
}
