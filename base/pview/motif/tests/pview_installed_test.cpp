/* hvpview where run.sh puts it: run.sh names it among the X programs it copies into the home's
   bin, and the copy there, started on a running machine under an Xvfb of the case's own, shows
   its window and ends when it is closed. */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "hvmachine.h"
#include "hvtest.h"
#include "xdisplay.h"

namespace {

namespace fs = std::filesystem;

/* installedPrograms - the words of run.sh's list of the X programs it copies into bin */
std::string installedPrograms() {
    const std::string script = hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/run.sh");
    std::smatch list;
    return std::regex_search(script, list, std::regex("\\nxtools=\\(([^)]*)\\)")) ? " " + list[1].str() + " "
                                                                                  : "";
}

TEST(InstalledViewer, RunShCopiesItIntoBinAndTheCopyShowsItsWindow) {
    EXPECT_NE(installedPrograms().find(" hvpview "), std::string::npos) << installedPrograms();

    /* The machine first: it puts this process into a network of its own, and the X server
       started after it listens there too (its abstract socket is the network's), where the
       viewer started below connects. */
    hvtest::Machine machine{hvtest::MachineOptions{}};
    hvtest::XServer xs;
    ASSERT_TRUE(xs.ok());
    /* Copied as run.sh copies it: a file of its own in the home's bin, not a link to the build. */
    const std::string program = machine.home.file("bin/hvpview");
    fs::create_directories(machine.home.file("bin"));
    fs::copy_file(hvtest::BuiltProgram("hvpview"), program, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(machine.Start()) << machine.TraceText();

    const std::string home = machine.home.path(), output = machine.home.file("pview.out");
    int viewer = hvtest::StartChild([&] {
        int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 1);
        setenv("HVHOME", home.c_str(), 1);
        /* Motif, linked in, keeps its allocations for the life of the process. */
        setenv("ASAN_OPTIONS", "handle_segv=0:detect_leaks=0", 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    ASSERT_GT(viewer, 0);
    std::string windows;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            hvtest::RunResult r = xs.Tool("xdotool", {"search", "--onlyvisible", "--class", "XApplication"});
            windows = r.out;
            return r.status == 0;
        },
        std::chrono::seconds(30)))
        << "the installed viewer showed no window: " << hvtest::ReadFile(output);
    if (!windows.empty()) {
        const std::string window = windows.substr(0, windows.find('\n'));
        EXPECT_NE(xs.Tool("xwininfo", {"-id", window}).out.find("Map State: IsViewable"), std::string::npos);
        xs.Screenshot("pview-installed");
    }
    /* Closed by its window manager's close, as a user closes it; then the machine stops. */
    if (!windows.empty())
        xs.WmClose(windows.substr(0, windows.find('\n')));
    EXPECT_GE(hvtest::WaitExit(viewer, std::chrono::seconds(30)), 0) << "the viewer stayed after its close";
    EXPECT_TRUE(machine.Shutdown()) << machine.TraceText();
}

} // namespace
