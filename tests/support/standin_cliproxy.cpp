/*
 * NAME
 *      standin_cliproxy - the stand-in command-line proxy: takes its one task and records
 *      the arguments the auditor gave it
 */
#include "standin_cliproxy.h"

#include <stdint.h>
#include <stdlib.h>

#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"

namespace hvtest {
namespace {

struct CliProxyTaskArgs { /* CLI_PROXY_TASK_ARGS "i;o;o;" */
    int32_t number;
    MsgAddressO* origin;
    void* spare;
};

std::string recordPath() {
    const char* h = getenv("HVHOME");
    return std::string(h != nullptr ? h : ".") + "/cliproxy.rec";
}

std::string describe(const PmgrTaskExtO* task) {
    auto* args = static_cast<CliProxyTaskArgs*>(task->taskData);
    if (task->interfaceType != 34 || !ObjCheckType(args, CLI_PROXY_TASK_ARGS_MAGIC))
        return "unknown task " + std::to_string(task->interfaceType);
    std::string origin = "none";
    if (args->origin != nullptr) {
        const char* machine = MsgGetMachineName(args->origin);
        origin = std::string(machine != nullptr ? machine : "") + ":" +
                 std::to_string(MsgGetProcessId(args->origin));
    }
    return "34 " + std::to_string(args->number) + " " + origin;
}

} // namespace

int RunStandinCliProxy(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "Cli Proxy", PROC_TAG_TRACE_FILE,
                            "cliproxy.log", PROC_TAG_END))
        return 10;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    MsgMessageO* message = nullptr;
    bool got = MsgWaitMessageWithTimeout(&message, nullptr, PMGR_TASK_MSG, limit) && message != nullptr;
    ObjRelease(&limit);
    if (got && ObjCheckType(message->body, PMGR_TASK_EXT_MAGIC))
        AppendLine(recordPath(), describe(static_cast<PmgrTaskExtO*>(message->body)));
    ObjRelease(&message);
    ProcCleanup(0);
    return got ? 0 : 11;
}

std::vector<std::string> StandinCliProxyTasks(const std::string& home) {
    return LinesStartingWith(home + "/cliproxy.rec", "");
}

} // namespace hvtest
