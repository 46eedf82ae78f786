/*
 * NAME
 *      standin_scriptplugin - the stand-in script plug-in
 */
#include "standin_scriptplugin.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <string>

#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgloop.h"
#include "testplugin.h"

namespace hvtest {

namespace {

/* scriptSpec - the JOB_SCRIPT_SPEC at the root of the job manager's tree, or "" */
bool scriptSpec(std::string& name, std::string& arguments) {
    if (!PlgJobMgrSendObject(JMGR_REQUEST_SELECTION_TREE_MSG, nullptr))
        return false;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 20, 0);
    MsgMessageO* reply = nullptr;
    MsgWaitMessageWithTimeout(&reply, nullptr, JMGR_SELECTION_TREE_MSG, limit);
    ObjRelease(&limit);
    bool found = false;
    if (reply != nullptr && ObjCheckType(reply->body, TREE_MAGIC)) {
        TreeNodeO* root = static_cast<TreeO*>(reply->body)->first;
        auto* spec = root != nullptr ? static_cast<JobScriptSpecO*>(root->object) : nullptr;
        if (ObjCheckType(spec, JOB_SCRIPT_SPEC_MAGIC) && spec->name != nullptr) {
            name = spec->name;
            arguments = spec->arguments != nullptr ? spec->arguments : "";
            found = true;
        }
    }
    ObjRelease(&reply);
    return found;
}

} // namespace

int RunStandinScriptPlugin(const std::string& id) {
    std::string program = "scriptplugin";
    char* argv[] = {program.data(), const_cast<char*>(id.c_str()), nullptr};
    if (!PlgInitialize(2, argv, 0))
        return 10;
    const char* dir = getenv("HVHOME");
    std::string home = dir != nullptr ? dir : ".";
    MsgMessageO* task = nullptr;
    PmgrTaskExtO* body = hvtest::WaitPluginTask(&task);
    if (body == nullptr || !PlgJobMgrConnect(body->requester)) {
        ObjRelease(&task);
        return 11;
    }
    ObjRelease(&task);
    std::string name, arguments;
    int code = 2;
    if (scriptSpec(name, arguments)) {
        std::string command = "cd \"$HVHOME\" && " + name + " " + arguments;
        int status = system(command.c_str());
        code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : 2;
    }
    AppendLine(home + "/scriptplugin.rec", "script " + name + " " + arguments + " " + std::to_string(code));
    PlgJobMgrReturnExitStatus(code, "Script finished");
    PlgJobMgrDisconnect();
    ProcCleanup(0);
    return 0;
}

} // namespace hvtest
