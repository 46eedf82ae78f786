/*
 * xdisplay - an X server of a test's own.
 * Test tooling, a fixture.
 *
 * XServer      starts Xvfb (1280x1024x24 unless a screen is given, no TCP) on a display it
 *              picks itself (-displayfd), points DISPLAY at it while it lives, and stops that
 *              Xvfb, by its pid, when it goes out of scope.
 * Tool         runs an X tool (xdotool, xwininfo, xprop, import) against that display.
 * Screenshot   keeps the whole screen as <artefacts>/<name>.png, the artefacts directory
 *              being $HV_X_ARTEFACTS or <build>/Testing/artefacts/x11 (ScreenshotPath).
 * PixelAt      the colour of one pixel of a window, "#RRGGBB", read with import.
 * WmClose      the window manager's close of a window (a WM_PROTOCOLS client message holding
 *              WM_DELETE_WINDOW), sent through libX11 to that display.
 */
#ifndef HV_TESTS_XDISPLAY_H
#define HV_TESTS_XDISPLAY_H

#include <string>
#include <vector>

#include "hvtest.h"

namespace hvtest {

class XServer {
public:
    explicit XServer(const std::string& screen = "1280x1024x24");
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool ok() const { return pid_ > 0 && !display_.empty(); }
    const std::string& display() const { return display_; }
    RunResult Tool(const std::string& program, const std::vector<std::string>& args) const;
    bool Screenshot(const std::string& name) const;
    std::string ScreenshotPath(const std::string& name) const; /* where Screenshot keeps it */
    std::string PixelAt(unsigned long window, int x, int y) const;
    bool WmClose(const std::string& window) const;

private:
    void startOnce();
    std::string screen_;
    int pid_ = -1;
    std::string display_;
    std::string oldDisplay_;
    bool hadDisplay_ = false;
};

} // namespace hvtest

#endif
