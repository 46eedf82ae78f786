/*
 * checkkit - what the tests of the GUI's check programs share: a fixture with an Xvfb and a
 * home of the case's own (C locale, UTC, no app-defaults on the Xt search path), the check
 * program started on files of its own and stopped by pid, the widget dump it writes on
 * SIGUSR1 read as lines of tab-separated fields, and the program's busy word.
 *
 *      Files("screens0");                   out and dumpFile of a start
 *      Launch("hvguiplgscreencheck", args); started; true once it said "ready "
 *      DumpLines();                         the dump's lines of ten fields or more
 *      Entry(".Halvoren");                  the dump line whose path ends so, or none
 */
#ifndef HV_UI_GUI_MOTIF_TESTS_CHECKKIT_H
#define HV_UI_GUI_MOTIF_TESTS_CHECKKIT_H

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "hvtest.h"
#include "xdisplay.h"

namespace checkkit {

using Line = std::vector<std::string>;

/* Fields - a dump line split at its tabs */
inline Line Fields(const std::string& text) {
    Line fields;
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, '\t'))
        fields.push_back(part);
    return fields;
}

/* EndsWith - whether a widget path ends with a suffix */
inline bool EndsWith(const std::string& path, const std::string& suffix) {
    return path.size() >= suffix.size() &&
           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

/* Field - a key=value field of a dump line, or "(none)" */
inline std::string Field(const Line& line, const std::string& key) {
    for (size_t i = 10; i < line.size(); i++)
        if (line[i].rfind(key + "=", 0) == 0)
            return line[i].substr(key.size() + 1);
    return "(none)";
}

class CheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xs.ok()) << "Xvfb did not start";
        setenv("LANG", "C", 1);
        setenv("LC_ALL", "C", 1);
        setenv("TZ", "UTC", 1);
        /* No app-defaults of ours on the Xt search path: only the fallback table speaks. */
        setenv("XFILESEARCHPATH", home.file("none/%N").c_str(), 1);
        setenv("XUSERFILESEARCHPATH", home.file("none/%N").c_str(), 1);
        setenv("HOME", home.path().c_str(), 1);
    }

    void TearDown() override { Stop(); }

    /* Stop - the program of the last start ended, by its pid */
    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            hvtest::WaitExit(pid, std::chrono::seconds(10));
        }
        pid = -1;
    }

    /* Files - out and dumpFile of a start; files of their own, as a signal before the new
       program arms its dump would end it */
    void Files(const std::string& tag) {
        out = home.file(tag + ".out");
        dumpFile = home.file(tag + ".dump");
    }

    /* Launch - the built program started on out; false when it did not say "ready " */
    bool Launch(const std::string& program, const std::vector<std::string>& args) {
        pid = hvtest::StartProgram(hvtest::BuiltProgram(program), args, out);
        return hvtest::WaitFor([&] { return !Ready().empty(); }, std::chrono::seconds(30));
    }

    /* Ready - the program's first "ready " line, or "" */
    std::string Ready() const {
        std::vector<std::string> ready = hvtest::LinesStartingWith(out, "ready ");
        return ready.empty() ? "" : ready[0];
    }

    /* DumpLines - the dump's lines of ten fields or more */
    std::vector<Line> DumpLines() const {
        std::vector<Line> lines;
        std::istringstream in(hvtest::ReadFile(dumpFile));
        std::string text;
        while (std::getline(in, text)) {
            Line fields = Fields(text);
            if (fields.size() >= 10)
                lines.push_back(std::move(fields));
        }
        return lines;
    }

    /* Entry - the dump line whose path ends with a suffix, or none */
    Line Entry(const std::string& suffix) const {
        for (Line& fields : DumpLines())
            if (EndsWith(fields[0], suffix))
                return fields;
        return {};
    }

    /* Until - the dump rewritten until a condition on it holds */
    bool Until(const std::function<bool()>& condition) const {
        return hvtest::WaitFor(
            [&] {
                kill(pid, SIGUSR1);
                return condition();
            },
            std::chrono::seconds(30));
    }

    /* WmClose - the window manager's close sent to a window of the case's own server */
    bool WmClose(const std::string& window) const { return xs.WmClose(window); }

    /* Busy - the parent's busy word as last said */
    std::string Busy() const {
        std::vector<std::string> said = hvtest::LinesStartingWith(out, "busy ");
        return said.empty() ? "(none)" : said.back().substr(5);
    }

    bool BusyBecomes(const std::string& value) const {
        return hvtest::WaitFor([&] { return Busy() == value; }, std::chrono::seconds(30));
    }

    /* Gone - whether xwininfo stops finding the window */
    bool Gone(const std::string& window) const {
        return hvtest::WaitFor(
            [&] {
                return xs.Tool("xwininfo", {"-id", window}).status != 0;
            },
            std::chrono::seconds(30));
    }

    hvtest::XServer xs;
    hvtest::TempHome home;
    int pid = -1, starts = 0;
    std::string out, dumpFile;
};

} // namespace checkkit

#endif
