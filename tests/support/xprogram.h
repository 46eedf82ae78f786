/*
 * xprogram - an X program of the system run by a test in the test's own Xvfb, read through its
 * widget dump and driven with xdotool.
 * Test tooling, a fixture.
 *
 * XProgram::Start  starts the built program with HVGUI_DUMP set and its output in a file, and
 *                  waits until a window of its class is shown (the program arms its dump
 *                  before it shows one, so no SIGUSR1 reaches it unhandled).
 * Take             asks for the dump (SIGUSR1) and reads it: one Widget per line, by path.
 * Find             the first widget whose path ends in ".name" (or is name), shown or not.
 * WaitShown        waits until a widget of that name is viewable; false at the deadline.
 * Click            presses button 1 where the dump places the widget (at its centre unless told).
 * Type             types text with xdotool into the focused window.
 * WaitDump         waits until a dump meets a condition; WaitField until a field reads a text.
 * DumpedLabel      a text as a label showing it on several lines reads in the dump.
 * Field            a key=value field of a widget ("label", "value", ...), "" when it has none.
 * Adopt            takes a process started by the program (its child) to read and drive.
 * End              the program's exit status within a deadline (-1 when it did not end).
 */
#ifndef HV_TESTS_XPROGRAM_H
#define HV_TESTS_XPROGRAM_H

#include <signal.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hvtest.h"
#include "xdisplay.h"

namespace hvtest {

struct Widget {
    std::vector<std::string> fields; /* path class managed map sensitive x y w h window key=value... */
    bool found() const { return fields.size() >= 10; }
    const std::string& path() const { return fields[0]; }
    bool viewable() const { return found() && fields[3] == "viewable"; }
    bool managed() const { return found() && fields[2] == "1"; }
    /* a managed gadget (no window of its own: map "none") placed on the screen */
    bool shownGadget() const { return managed() && fields[3] == "none" && fields[7] != "0"; }
    std::string Field(const std::string& key) const {
        for (size_t i = 10; i < fields.size(); i++)
            if (fields[i].compare(0, key.size() + 1, key + "=") == 0)
                return Unescape(fields[i].substr(key.size() + 1));
        return "";
    }
    static std::string Unescape(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); i++) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                char c = text[++i];
                out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
            } else {
                out += text[i];
            }
        }
        return out;
    }
};

/* DumpedLabel - a label's text as the dump gives it: a text shown on several lines is made of
   segments and separators, and the dump writes the segments joined */
inline std::string DumpedLabel(std::string text) {
    std::erase(text, '\n');
    return text;
}

class XProgram {
public:
    XProgram(const XServer& xs, const TempHome& home, const std::string& name) : xs_(xs), name_(name) {
        dumpFile_ = home.file(name + ".dump");
        outFile_ = home.file(name + ".out");
    }
    ~XProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            WaitExit(pid_, std::chrono::seconds(10));
        }
    }
    XProgram(const XProgram&) = delete;
    XProgram& operator=(const XProgram&) = delete;

    bool Start(const std::string& program, const std::string& className,
               const std::vector<std::string>& args = {}) {
        setenv("HVGUI_DUMP", dumpFile_.c_str(), 1);
        pid_ = StartProgram(program, args, outFile_);
        unsetenv("HVGUI_DUMP");
        return pid_ > 0 &&
               WaitFor(
                   [&] {
                       return xs_.Tool("xdotool", {"search", "--onlyvisible", "--class", className}).status ==
                              0;
                   },
                   std::chrono::seconds(20));
    }
    int pid() const { return pid_; }
    /* Adopt - reads and drives a process this object did not start (a program's child that
       shares its dump file); -1 lets it go without a signal */
    void Adopt(int pid) { pid_ = pid; }
    std::string Output() const { return ReadFile(outFile_); }

    std::vector<Widget> Take() {
        std::vector<Widget> dump;
        std::filesystem::remove(dumpFile_);
        if (pid_ <= 0 || kill(pid_, SIGUSR1) != 0)
            return dump;
        if (!WaitFor([&] { return std::filesystem::exists(dumpFile_); }, std::chrono::seconds(10)))
            return dump;
        std::istringstream in(ReadFile(dumpFile_));
        std::string line;
        while (std::getline(in, line)) {
            Widget w;
            std::istringstream parts(line);
            std::string part;
            while (std::getline(parts, part, '\t'))
                w.fields.push_back(part);
            if (w.found())
                dump.push_back(w);
        }
        return dump;
    }

    static Widget Find(const std::vector<Widget>& dump, const std::string& name) {
        for (const Widget& w : dump) {
            const std::string& p = w.path();
            if (p == name ||
                (p.size() > name.size() && p.compare(p.size() - name.size(), name.size(), name) == 0 &&
                 p[p.size() - name.size() - 1] == '.'))
                return w;
        }
        return {};
    }
    Widget Find(const std::string& name) { return Find(Take(), name); }

    /* WaitShown - waits until the named widget is viewable; the dump it was seen in */
    bool WaitShown(const std::string& name, std::vector<Widget>* seen = nullptr,
                   std::chrono::milliseconds deadline = std::chrono::seconds(15)) {
        std::vector<Widget> dump;
        bool shown = WaitFor(
            [&] {
                dump = Take();
                return Find(dump, name).viewable();
            },
            deadline);
        if (seen != nullptr)
            *seen = dump;
        return shown;
    }

    /* WaitDump - waits until a dump meets the condition */
    bool WaitDump(const std::function<bool(const std::vector<Widget>&)>& condition,
                  std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        return hvtest::WaitFor([&] { return condition(Take()); }, deadline);
    }

    /* WaitField - waits until the named widget's field reads the text */
    bool WaitField(const std::string& name, const std::string& key, const std::string& text,
                   std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        return WaitFor([&] { return Find(name).Field(key) == text; }, deadline);
    }

    /* Click - button 1 on the widget, at the fraction of its width from its left (in a text
       field, 0.95 puts the cursor after its text) */
    void Click(const std::string& name, double across = 0.5) {
        Widget w;
        ASSERT_TRUE(WaitFor([&] { return (w = Find(name)).viewable() || w.shownGadget(); }))
            << name << " is not shown";
        int x = std::stoi(w.fields[5]) + int(std::stoi(w.fields[7]) * across);
        int y = std::stoi(w.fields[6]) + std::stoi(w.fields[8]) / 2;
        /* A button shown where the pointer already rests (a new page's, under the last click)
           gets no entry, so the pointer comes in from beside it; the move is then real motion,
           which --sync waits for. */
        RunResult r =
            xs_.Tool("xdotool", {"mousemove", std::to_string(x - 3), std::to_string(y - 3), "mousemove",
                                 "--sync", std::to_string(x), std::to_string(y), "click", "1"});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    void Type(const std::string& text) {
        RunResult r = xs_.Tool("xdotool", {"type", "--delay", "15", text});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    int End(std::chrono::milliseconds deadline = std::chrono::seconds(15)) {
        int status = WaitExit(pid_, deadline);
        pid_ = -1;
        return status;
    }

private:
    const XServer& xs_;
    std::string name_;
    std::string dumpFile_, outFile_;
    int pid_ = -1;
};

} // namespace hvtest

#endif
