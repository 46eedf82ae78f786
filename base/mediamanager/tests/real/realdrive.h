/*
 * realdrive - what the tests of the media manager on the real device and changer managers
 * share: a machine whose process manager starts the auditor and the media manager
 * (hvmedmgr_driven, process 4) at start of day, with hvdevmgr as "Device Manager" and
 * hvchgmgr as "Changer Manager" (or, through setUpMachine, another built media manager and
 * other programs, as the ACSLS library's test has them); the device tree seeded into the home's media
 * database before the start; the operator's orders and the media manager's state (the files of
 * drivenmedmgr.cpp); a wake-up of its main loop; and the disk-format walker.
 */
#ifndef HV_MEDMGR_TESTS_REALDRIVE_H
#define HV_MEDMGR_TESTS_REALDRIVE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../../devicemanager/drivers/tests/diskwalk.h"
#include "drivetree.h"
#include "core/context.h"
#include "core/msgbase.h"
#include "core/path.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/memory.h"
#include "database.h"
#include "devmgrclient.h"
#include "devtree.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "medmgr.h"

namespace realdrive {

using namespace std::chrono_literals;

class RealDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        setUpMachine("hvmedmgr_driven",
                     hvtest::ProgramStanza("Changer Manager", hvtest::BuiltProgram("hvchgmgr")));
    }

    /* setUpMachine - the machine of the auditor and the built media manager program at start
     * of day, hvdevmgr as "Device Manager" and the other programs' stanzas; db and tmp made
     * in its home */
    void setUpMachine(const std::string& medmgr, const std::string& programs) {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram(medmgr)) +
                           hvtest::DevMgrProgramStanza() + hvtest::GuiProxyStanza() + programs;
        options.procmgr =
            hvtest::StartOfDayStanza("Auditor", 1, true) + hvtest::StartOfDayStanza("Media Manager", 2, true);
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->IpcReady());
        home_ = machine_->home.path();
        mkdir((home_ + "/db").c_str(), 0700);
        mkdir((home_ + "/tmp").c_str(), 0700);
    }

    /* start - the tree seeded, then the machine started */
    void start(const std::function<void()>& build) {
        ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild([&] { return seedTree(build); }), 60s), 0);
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }

    /* order - an operator's request for the media manager, and a message to wake it */
    void order(const std::string& line) {
        hvtest::AppendLine(home_ + "/orders", line);
        wake();
    }

    void wake() {
        int pid = hvtest::StartChild([] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Wake-up", PROC_TAG_END))
                return 90;
            MsgAddressO* medmgr = hvtest::LocalProcess(4);
            bool answered = hvtest::PingOnce(medmgr, 10s);
            ObjRelease(&medmgr);
            ProcCleanup(0);
            return answered ? 0 : 91;
        });
        EXPECT_EQ(hvtest::WaitExit(pid, 30s), 0);
    }

    std::vector<std::string> state() const { return hvtest::LinesStartingWith(home_ + "/medstate", ""); }

    /* whether a line of the media manager's state starts with each of the prefixes */
    bool stateHas(const std::vector<std::string>& prefixes) const {
        std::vector<std::string> lines = state();
        for (const std::string& p : prefixes) {
            bool found = false;
            for (const std::string& l : lines)
                found = found || l.rfind(p, 0) == 0;
            if (!found)
                return false;
        }
        return true;
    }

    /* waitState - until the state has every prefix and no batch or request is left */
    bool waitState(const std::vector<std::string>& prefixes, std::chrono::seconds deadline = 90s) {
        std::vector<std::string> all = prefixes;
        all.push_back("requests 0");
        all.push_back("batches 0");
        return hvtest::WaitFor([&] { return stateHas(all); }, deadline);
    }

    std::string stateText() const {
        std::string text;
        for (const std::string& l : state())
            text += l + "\n";
        return text;
    }

    std::string medmgrTrace() const { return hvtest::TraceTextIn(home_, "hvmedmgr"); }

    /* the last lines of the media manager's trace, its configuration reading left out */
    std::string traceTail(size_t count = 120) const {
        std::vector<std::string> kept;
        std::string line;
        for (char c : medmgrTrace()) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line.find(" STANZA ") == std::string::npos && line.find(" CFGUTIL ") == std::string::npos)
                kept.push_back(line.substr(0, 240));
            line.clear();
        }
        std::string text;
        for (size_t i = kept.size() > count ? kept.size() - count : 0; i < kept.size(); ++i)
            text += kept[i] + "\n";
        return text;
    }

    /* the running processes of a built program */
    size_t running(const std::string& program) const {
        return hvtest::DescendantPids(hvtest::BuiltProgram(program)).size();
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string home_;
};

} // namespace realdrive

#endif
