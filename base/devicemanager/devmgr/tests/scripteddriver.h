// A fixture for the device manager's handlers run in process over a scripted driver table: the
// table goes in at the start of each test, the device manager's records are cleared after it, and
// what it answered is read back from the "Manager Msg" trace of each reply.
#ifndef HV_DEVMGR_TESTS_SCRIPTEDDRIVER_H
#define HV_DEVMGR_TESTS_SCRIPTEDDRIVER_H

#include <array>
#include <string>
#include <vector>

#include "core/objbase.h"
#include "core/trace.h"
#include "coretest.h"
#include "devmgr.h"
#include "devmgrclient.h"

namespace hvtest {

class ScriptedDriverTest : public CoreTest {
protected:
    ScriptedDriverTest() {
        checkBlocks_ = false;
        traceLevel_ = TRACE_VERBOSE;
    }
    /* the driver table in place, the device manager in the given state with a fresh transfer */
    static void install(const DevDriverOps& ops, int32_t state) {
        gtDevMgr.driver = ops;
        gtDevMgr.state = state;
        gtTransferContext = DevMgrTransferContextT{};
    }
    void TearDown() override {
        ObjRelease(&gtDevMgr.device);
        ObjRelease(&gtDevMgr.plugin);
        gtDevMgr = DevMgrContextT{};
        CoreTest::TearDown();
    }
    void drive(const std::vector<std::array<const char*, 3>>& options) {
        ObjRelease(&gtDevMgr.device);
        gtDevMgr.device = static_cast<DevMgrDevFdO*>(NullDrive(options));
    }
    /* the "Manager Msg" lines of the answers so far, as "TYPE STATUS 'TEXT'" */
    static std::vector<std::string> answers() {
        std::vector<std::string> found;
        const std::string mark = "Manager Msg ";
        for (const std::string& line : TracedLines()) {
            size_t at = line.find(mark);
            if (at == std::string::npos)
                continue;
            std::string rest = line.substr(at + mark.size());
            if (rest.empty() || rest[0] < '0' || rest[0] > '9')
                continue; /* the begin and end lines */
            size_t request = rest.find(" request=");
            size_t text = rest.find(" text=");
            found.push_back(rest.substr(0, request) + rest.substr(text));
        }
        return found;
    }
};

} // namespace hvtest

#endif
