/*
 * layoutfixture - the layout tests' case: the check program shown on a layout, its dump read
 * by path, its printed lines and its window's properties.
 */
#ifndef HV_GUI_MOTIF_TESTS_LAYOUTFIXTURE_H
#define HV_GUI_MOTIF_TESTS_LAYOUTFIXTURE_H

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "checkkit.h"
#include "hvtest.h"

namespace layoutfixture {

using checkkit::Field;
using Dump = std::map<std::string, std::vector<std::string>>;

class Layouts : public checkkit::CheckTest {
protected:
    void TearDown() override {
        for (int pid : pids) {
            kill(pid, SIGTERM);
            hvtest::WaitExit(pid, std::chrono::seconds(10));
        }
    }

    /* Show - starts the check program on a layout; its window once ready */
    std::string Show(const std::string& layout, const std::vector<std::string>& options = {}) {
        Files(layout + std::to_string(pids.size()));
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--dump", dumpFile, layout});
        EXPECT_TRUE(Launch("hvguilayoutcheck", args)) << layout << " was not shown";
        pids.push_back(pid);
        pid = -1;
        std::string ready = Ready();
        return ready.empty() ? "" : ready.substr(6);
    }

    Dump Read() const {
        Dump dump;
        for (std::vector<std::string>& fields : DumpLines())
            dump[fields[0]] = fields;
        return dump;
    }

    /* Printed - the value after a prefix in the program's output */
    std::string Printed(const std::string& prefix) const {
        std::vector<std::string> lines = hvtest::LinesStartingWith(out, prefix);
        return lines.empty() ? "(none)" : lines[0].substr(prefix.size());
    }

    std::string Prop(const std::string& window, const std::string& name) const {
        return xs.Tool("xprop", {"-id", window, name}).out;
    }

    using CheckTest::Entry;

    /* The suffix of a dump path that names one widget, whatever the shell's name */
    static const std::vector<std::string>& Entry(const Dump& dump, const std::string& suffix) {
        static const std::vector<std::string> none;
        for (const auto& [path, line] : dump)
            if (checkkit::EndsWith(path, suffix))
                return line;
        ADD_FAILURE() << suffix << " is not in the dump";
        return none;
    }

    std::vector<int> pids;
};

} // namespace layoutfixture

#endif
