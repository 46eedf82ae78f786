/* hvguidisplay started by its foreman on the GUI bench (a server machine with its GUI proxy
   and core plug-in, an Xvfb): the server's splash stands centred for its linger and its file
   goes after, a truncated one gives no splash, a proxy failure for the only server stops the
   start-up with its reason, a server whose version cannot be known gets no request and its
   logon starts, and the GUI goes with its foreman. A start-up held where it opens its foreman
   channel shows its loading screen as it stands then. */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <sstream>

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

/* Said - the foreman's lines, for a failure's message */
std::string Said(hvtest::GuiBench& bench) {
    std::string all;
    for (const std::string& line : bench.Foreman(""))
        all += line + "\n";
    return all;
}

/* SplashWindow - the id of a shown window of 320 x 200 at (480, 412), or "" */
std::string SplashWindow(hvtest::GuiBench& bench) {
    hvtest::RunResult found = bench.x().Tool("xdotool", {"search", "--onlyvisible", "--class", "halvoren"});
    std::istringstream ids(found.out);
    std::string id;
    while (ids >> id) {
        std::string info = bench.x().Tool("xwininfo", {"-id", id}).out;
        if (info.find("Width: 320") != std::string::npos && info.find("Height: 200") != std::string::npos &&
            info.find("Absolute upper-left X:  480") != std::string::npos &&
            info.find("Absolute upper-left Y:  412") != std::string::npos)
            return id;
    }
    return "";
}

size_t SplashFiles(hvtest::GuiBench& bench) {
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(bench.machine().home.file("tmp")))
        files += entry.path().filename().string().rfind("hvsplash", 0) == 0 ? 1 : 0;
    return files;
}

/* WriteSplash - oem.cfg naming a BMP that convert wrote naming a BMP that convert wrote (cut short when
 * asked) */
void WriteSplash(hvtest::GuiBench& bench, bool truncated) {
    std::string bmp = bench.machine().home.file("art/splash.bmp");
    std::filesystem::create_directories(bench.machine().home.file("art"));
    ASSERT_EQ(
        hvtest::RunProgram("/usr/bin/convert", {"-size", "320x200", "xc:#3060a0", "BMP3:" + bmp}).status, 0);
    if (truncated)
        std::filesystem::resize_file(bmp, 100);
    bench.machine().home.write("config/oem.cfg", "[GUI Startup]\nsplash=art/splash.bmp\nlinger=5\n");
}

} // namespace

TEST(GuiBench, TheServersSplashStandsCentredForItsLingerAndItsFileGoesAfter) {
    hvtest::GuiBench bench({{"testhost"}, "", {}});
    WriteSplash(bench, false);
    ASSERT_TRUE(bench.Start());
    std::string window;
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return !(window = SplashWindow(bench)).empty(); }, std::chrono::seconds(60)))
        << "no splash of 320 x 200 at (480, 412); the foreman said:\n"
        << Said(bench) << "the core plug-in traced:\n"
        << hvtest::TraceTextIn(bench.machine().home.path(), "hvcoreplg");
    auto shown = std::chrono::steady_clock::now();
    EXPECT_EQ(SplashFiles(bench), 1u);
    bench.x().Screenshot("guistart-splash");
    ASSERT_TRUE(hvtest::WaitFor([&] { return SplashWindow(bench).empty(); }, std::chrono::seconds(30)));
    EXPECT_GE(std::chrono::steady_clock::now() - shown, std::chrono::milliseconds(4500))
        << "the splash left early";
    EXPECT_FALSE(bench.Foreman("gui> 1801").empty());
    EXPECT_TRUE(hvtest::WaitFor([&] { return SplashFiles(bench) == 0; }))
        << "the splash file was left behind";
}

TEST(GuiBench, ATruncatedSplashGivesNoSplashAndTheStartUpGoesOn) {
    hvtest::GuiBench bench({{"testhost"}, "", {}});
    WriteSplash(bench, true);
    ASSERT_TRUE(bench.Start());
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            hvtest::GuiDump dump = bench.Take();
            return dump.count(".form.MN_bb") && dump[""][4] == "1";
        },
        std::chrono::seconds(60)))
        << "the main window did not become usable";
    EXPECT_FALSE(bench.Foreman("gui> 1801").empty());
    EXPECT_TRUE(SplashWindow(bench).empty());
    EXPECT_EQ(SplashFiles(bench), 0u);
}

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

TEST(GuiBench, TheLoadingScreenOfAHeldStartUpReadsLoadingOverInitializingAndThenGoesOn) {
    hvtest::GuiBenchOptions options;
    options.hold = true;
    hvtest::GuiBench bench(options);
    ASSERT_TRUE(bench.Start());
    hvtest::GuiDump dump = bench.Take();
    const char kTitle[] = ".form1.LD_loadingHalvorenLab", kMessage[] = ".form1.LD_loadingMessage";
    ASSERT_TRUE(dump.count(kTitle) && dump.count(kMessage) && dump.count("")) << "no loading screen";
    EXPECT_TRUE(bench.Has(dump, kTitle, "label=Loading Halvoren Gui"));
    EXPECT_TRUE(bench.Has(dump, kMessage, "label=Initializing"));
    EXPECT_LT(std::stoi(dump[kTitle][6]), std::stoi(dump[kMessage][6]))
        << "the message is not under the title";
    std::string info = bench.x().Tool("xwininfo", {"-id", dump[""][9]}).out;
    EXPECT_NE(info.find("Width: 200"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 70"), std::string::npos) << info;
    bench.x().Screenshot("guistart-loading");
    /* Still the same screen: the hold, not the test's speed, kept it. */
    EXPECT_TRUE(bench.Has(bench.Take(), kMessage, "label=Initializing"));
    bench.Release();
    EXPECT_TRUE(BoxShows(bench, "No controlling server set")) << Said(bench);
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
