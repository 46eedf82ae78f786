/*
 * xdisplay - an Xvfb of a test's own, and the X tools run against it.
 * Test tooling, a fixture.
 *
 * Xvfb writes the display number it took on the -displayfd pipe once it accepts clients, so
 * the wait is on that line (with a deadline); a server that ends without a number (two started
 * at once chose the same display) is started again.
 */
#include "xdisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace hvtest {

XServer::XServer(const std::string& screen) : screen_(screen) {
    if (const char* old = getenv("DISPLAY")) {
        hadDisplay_ = true;
        oldDisplay_ = old;
    }
    /* Two servers started at the same moment can choose the same free display; the one that
     * loses ends at once without a number, and is started again. */
    for (int attempt = 0; attempt < 5 && display_.empty(); attempt++)
        startOnce();
    if (display_.empty())
        return;
    setenv("DISPLAY", display_.c_str(), 1);
}

/* startOnce - one Xvfb; display_ holds its display once it accepts clients, else it is reaped */
void XServer::startOnce() {
    int fds[2];
    if (pipe(fds) != 0)
        return;
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        /* A case that dies on an X error (Xt exits the process) takes its server with it. */
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen_.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            WaitExit(pid_, std::chrono::seconds(10));
        }
        pid_ = -1;
        return;
    }
    /* The number says the server took the display; a client's connection says it is the one
     * that answers there (a server of the same number that was ending may have taken its
     * socket away with it). */
    const std::string display = ":" + number;
    Display* probe = XOpenDisplay(display.c_str());
    if (probe == nullptr) {
        kill(pid_, SIGTERM);
        WaitExit(pid_, std::chrono::seconds(10));
        pid_ = -1;
        return;
    }
    XCloseDisplay(probe);
    display_ = display;
}

XServer::~XServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (WaitExit(pid_, std::chrono::seconds(10)) < 0)
            WaitExit(pid_);
    }
    if (hadDisplay_)
        setenv("DISPLAY", oldDisplay_.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

RunResult XServer::Tool(const std::string& program, const std::vector<std::string>& args) const {
    /* RunProgram takes a path; env finds the tool on PATH. */
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = RunProgram("/usr/bin/env", argv, {{"DISPLAY", display_}});
    /* A search walks every window; one that goes away under it (a box popped down, a screen
       closed) ends the walk on an X error, which says nothing of the windows looked for: the
       search is made again. */
    for (int again = 0; again < 5 && program == "xdotool" && !args.empty() && args[0] == "search" &&
                        r.err.find("X Error of failed request") != std::string::npos;
         again++)
        r = RunProgram("/usr/bin/env", argv, {{"DISPLAY", display_}});
    return r;
}

std::string XServer::ScreenshotPath(const std::string& name) const {
    const char* dir = getenv("HV_X_ARTEFACTS");
    std::string base =
        dir != nullptr && *dir != '\0' ? dir : std::string(HV_BUILD_DIR) + "/Testing/artefacts/x11";
    return base + "/" + name + ".png";
}

bool XServer::Screenshot(const std::string& name) const {
    const std::string path = ScreenshotPath(name);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return Tool("import", {"-window", "root", path}).status == 0;
}

std::string XServer::PixelAt(unsigned long window, int x, int y) const {
    char id[32], crop[64];
    snprintf(id, sizeof id, "0x%lx", window);
    snprintf(crop, sizeof crop, "1x1+%d+%d", x, y);
    /* ImageMagick of 16 bits a channel writes #RRRRGGGGBBBB unless told the depth. */
    RunResult r = Tool("import", {"-window", id, "-crop", crop, "-depth", "8", "txt:-"});
    /* "# ImageMagick pixel enumeration: ..." then "0,0: (r,g,b)  #RRGGBB  name". */
    size_t hash = r.out.find('#', r.out.find('\n'));
    return hash == std::string::npos ? "" : r.out.substr(hash, 7);
}

/* WmClose - libX11, like the programs and the X tools, reaches this server by its abstract
   socket, in this network namespace; python's Xlib takes the file system's socket of the display
   number first, which a server of the same number in another namespace sharing /tmp may hold,
   with no such window there or another program's. A window that is gone is a false, not the end
   of the test (libX11's own error handler exits). */
namespace {
bool gSendFailed = false;
int NoteSendError(Display*, XErrorEvent*) {
    gSendFailed = true;
    return 0;
}
} // namespace

bool XServer::WmClose(const std::string& window) const {
    Display* display = XOpenDisplay(display_.c_str());
    if (display == nullptr)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window, nullptr, 0);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    gSendFailed = false;
    XErrorHandler old = XSetErrorHandler(NoteSendError);
    bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
    XSync(display, False);
    XSetErrorHandler(old);
    XCloseDisplay(display);
    return sent && !gSendFailed;
}

} // namespace hvtest
