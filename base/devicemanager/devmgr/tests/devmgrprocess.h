/*
 * devmgrprocess - a test machine that runs hvdevmgr for a protocol client: gHome is the
 * machine's home and note appends a line to its "notes"; the fixture starts the machine,
 * client runs the steps in a client (a failure shows the notes and hvdevmgr's trace), notes
 * are the noted lines that start with the prefix.
 */
#ifndef HV_DEVMGR_TESTS_DEVMGRPROCESS_H
#define HV_DEVMGR_TESTS_DEVMGRPROCESS_H

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"

namespace devmgrprocess {

inline std::string gHome;

inline void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/notes", line);
}

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs = hvtest::DevMgrProgramStanza();
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->IpcReady());
        gHome = machine_->home.path();
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }

    /* runs the steps in a protocol client; its exit code */
    int client(const std::function<void(hvtest::DevMgrClient&)>& steps,
               std::chrono::seconds limit = std::chrono::seconds(90)) {
        int status = hvtest::RunDevMgrClient(steps, limit);
        if (status != 0)
            ADD_FAILURE() << "client " << status << "\n"
                          << hvtest::ReadFile(gHome + "/notes") << "\n"
                          << devmgrTrace();
        return status;
    }

    std::vector<std::string> notes(const std::string& prefix = "") const {
        return hvtest::LinesStartingWith(gHome + "/notes", prefix);
    }

    std::string devmgrTrace() const { return hvtest::TraceTextIn(gHome, "hvdevmgr"); }

    std::unique_ptr<hvtest::Machine> machine_;
};

} // namespace devmgrprocess

#endif
