/* hvguidisplay started by its foreman on the GUI bench (a server machine, an Xvfb): the
   splash request reaches the foreman as a plug-in request, a proxy failure for the only
   server stops the start-up with its reason, a server whose version cannot be known gets no
   request and its logon starts, and the GUI goes with its foreman. */
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "guibench.h"

namespace {

const char kBox[] = ".failureBox_popup.failureBox";

bool BoxShows(hvtest::GuiBench& bench, const std::string& label) {
    return hvtest::WaitFor(
        [&] {
            hvtest::GuiDump dump = bench.Take();
            return bench.Has(dump, kBox, "label=" + label) && dump[kBox][3] == "viewable";
        },
        std::chrono::seconds(30));
}

} // namespace

TEST(GuiBench, AProxyFailureForTheOnlyServerEndsTheStartUpWithItsReason) {
    hvtest::GuiBench bench({{"testhost"}, "1803 22 0 not allowed here", {}});
    ASSERT_TRUE(bench.Start());
    EXPECT_TRUE(BoxShows(bench, "Unable to contact single server : not allowed here"));
    std::vector<std::string> asked = bench.Foreman("gui> 1801");
    ASSERT_EQ(asked.size(), 1u) << "the splash was not asked for once";
    EXPECT_FALSE(bench.Foreman("gui< 1803").empty());
    bench.x().Screenshot("guistart-proxy-failed");
    /* The OK ends the GUI with status 1, and its foreman with it. */
    hvtest::GuiDump dump = bench.Take();
    const auto& ok = dump[std::string(kBox) + ".OK"];
    ASSERT_GE(ok.size(), 9u);
    int x = std::stoi(ok[5]) + std::stoi(ok[7]) / 2, y = std::stoi(ok[6]) + std::stoi(ok[8]) / 2;
    ASSERT_EQ(bench.x().Tool("xdotool", {"mousemove", "--sync", std::to_string(x), std::to_string(y)}).status,
              0);
    ASSERT_EQ(bench.x().Tool("xdotool", {"key", "Return"}).status, 0);
    EXPECT_EQ(hvtest::WaitExit(bench.guiPid(), std::chrono::seconds(20)), 1);
    bench.forgetGui();
}

TEST(GuiBench, AServerWhoseVersionIsUnknownGetsNoSplashRequestAndItsLogonStarts) {
    hvtest::GuiBench bench({{"nosuchhost"}, "", {}});
    ASSERT_TRUE(bench.Start());
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            hvtest::GuiDump dump = bench.Take();
            return dump.count("") && dump[""][4] == "1" && dump[""][3] == "viewable";
        },
        std::chrono::seconds(30)))
        << "the main window did not become usable";
    EXPECT_TRUE(bench.Foreman("gui> 1801").empty()) << "a splash was asked of an unknown server";
    EXPECT_FALSE(bench.Take().count(kBox));
}

TEST(GuiBench, TheGuiEndsWithItsForeman) {
    hvtest::GuiBench bench({{}, "", {}});
    ASSERT_TRUE(bench.Start());
    ASSERT_TRUE(BoxShows(bench, "No controlling server set"));
    kill(bench.foremanPid(), SIGKILL);
    hvtest::WaitExit(bench.foremanPid(), std::chrono::seconds(10));
    bench.forgetForeman();
    EXPECT_EQ(hvtest::WaitExit(bench.guiPid(), std::chrono::seconds(20)), 1);
    bench.forgetGui();
}
