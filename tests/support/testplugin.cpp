/*
 * NAME
 *      testplugin - the scripted test plug-in
 *      Test tooling, a fixture: plug-ins of the tests' own, with failure knobs.
 *
 * DESCRIPTION
 *      Each record line is appended in one write, so that plug-ins running side by side
 *      never mix their lines.
 */
#include "testplugin.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hvtest.h"
#include "messages/msgjobmgr.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgloop.h"

namespace hvtest {

namespace {

std::string gName, gHome;
MsgAddressO* gManager = nullptr; /* the job manager that gave the task */
bool gStopped = false;
bool gIgnoreAbort = false;

void note(const std::string& line) {
    AppendLine(gHome + "/testplugin.rec", line);
}

int32_t onAbort(MsgMessageO*, void*) {
    note("abort " + gName);
    return gIgnoreAbort ? eMsgWaitResultHandled : eMsgWaitResultNotHandled;
}

int32_t onStop(MsgMessageO*, void*) {
    note("stop " + gName);
    gStopped = true;
    return eMsgWaitResultHandled;
}

int32_t onKill(MsgMessageO*, void*) {
    note("kill " + gName);
    return eMsgWaitResultExit;
}

std::string instanceText(void* data) {
    auto* i = static_cast<JobInstanceV2O*>(data); /* the first five fields are the JOB_INSTANCE's */
    return std::to_string(i->jobId) + " " + std::to_string(i->phase) + " " + std::to_string(i->instance) +
           " " + std::to_string(i->flag);
}

int jobOf(void* data) {
    return ObjCheckType(data, JOB_INSTANCE_MAGIC) || ObjCheckType(data, JOB_INSTANCE_V2_MAGIC)
               ? static_cast<JobInstanceV2O*>(data)->jobId
               : 0;
}

std::string knobsFor(int job) {
    std::string specific = gHome + "/testplugin/" + gName + "-" + std::to_string(job) + ".knobs";
    if (access(specific.c_str(), F_OK) == 0)
        return ReadFile(specific);
    return ReadFile(gHome + "/testplugin/" + gName + ".knobs");
}

/* joinJobManager - the task and a channel to its requester, or the job manager's channel */
int joinJobManager(bool connectBack) {
    if (connectBack) {
        /* the process id a job manager names it by: "NAME:MACHINE:ID" */
        MsgAddressO* self = MsgLocalAddress();
        note("pid " + gName + " " + std::to_string(self != nullptr ? self->processId : 0));
        UniqueT session;
        if (!PlgJobMgrAccept(&session))
            return -1;
        note("info " + gName);
        return 0;
    }
    MsgMessageO* task = nullptr;
    PmgrTaskExtO* body = WaitPluginTask(&task);
    if (body == nullptr) {
        ObjRelease(&task);
        return -1;
    }
    const char* kind = body->taskData != nullptr ? ObjNameFromObject(body->taskData) : "-";
    note("task " + gName + " " + std::to_string(body->interfaceType) + " " + std::to_string(body->taskId) +
         " " + instanceText(body->taskData) + " " + (kind != nullptr ? kind : "-"));
    int job = jobOf(body->taskData);
    if (body->requester != nullptr) {
        ObjIncRefCount(body->requester);
        gManager = body->requester;
    }
    bool connected = PlgJobMgrConnect(body->requester) == 1;
    ObjRelease(&task);
    return connected ? job : -1;
}

void runScript(const std::string& line) {
    std::istringstream in(line);
    std::string word, script, arguments;
    in >> word >> script;
    std::getline(in >> std::ws, arguments);
    JmgrRunScriptO* request = nullptr;
    ObjCreate(&request, JmgrRunScriptO, JMGR_RUN_SCRIPT_MAGIC, JMGR_RUN_SCRIPT_FORMAT, MemGetDefaultPoolId());
    request->script = StrDuplicateIntoPool(script.c_str(), MemGetDefaultPoolId());
    request->arguments = StrDuplicateIntoPool(arguments.c_str(), MemGetDefaultPoolId());
    request->flag = 1;
    PlgJobMgrSendObject(JMGR_RUN_SCRIPT_MSG, request);
    ObjRelease(&request);
    MsgMessageO* reply = nullptr;
    PlgJobMgrMsgWait(&reply, JMGR_RUN_SCRIPT_RESULT_MSG);
    bool ok =
        reply != nullptr && ObjCheckType(reply->body, OBJ_BOOLEAN_MAGIC) && ObjGetBoolean(reply->body) != 0;
    note("script " + gName + " " + (ok ? "1" : "0"));
    ObjRelease(&reply);
}

/* killManager - has the process manager end the job manager at once, as a crash would */
void killManager() {
    bool asked = gManager != nullptr && ProcKillProcess(gManager, 1);
    note("killmanager " + gName + " " + (asked ? "1" : "0"));
}

/* linger - serves messages until the file exists, a stop came or a minute passed */
void linger(const char* file = "testplugin.release") {
    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!gStopped && access((gHome + "/" + file).c_str(), F_OK) != 0 &&
           std::chrono::steady_clock::now() < end) {
        TimeTimeoutO* tick = nullptr;
        TimeCreateAndSetTimeout(&tick, 0, 100);
        MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, tick);
        ObjRelease(&tick);
    }
}

} // namespace

PmgrTaskExtO* WaitPluginTask(MsgMessageO** task) {
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 30, 0);
    *task = nullptr;
    MsgWaitMessageWithTimeout(task, nullptr, PMGR_TASK_MSG, limit);
    ObjRelease(&limit);
    /* A plug-in gets the task in its old shape, whose first four fields are the new one's. */
    auto* body = *task != nullptr ? static_cast<PmgrTaskExtO*>((*task)->body) : nullptr;
    if (!(ObjCheckType(body, PMGR_TASK_EXT_MAGIC) || ObjCheckType(body, PMGR_TASK_MAGIC)))
        return nullptr;
    return body;
}

Role PlayJobPeerRole() {
    Role role = PlayedRole();
    if (IsTestPluginRole(role))
        _exit(RunTestPlugin(role));
    return role;
}

bool IsTestPluginRole(const Role& role) {
    return role.name.rfind("plug", 0) == 0;
}

int RunTestPlugin(const Role& role) {
    gName = role.name;
    gHome = role.home;
    std::string general = ReadFile(gHome + "/testplugin/" + gName + ".knobs");
    bool connectBack = general.find("connectback") != std::string::npos;
    std::string program = gName;
    char* argv[] = {program.data(), const_cast<char*>(role.id.empty() ? "0" : role.id.c_str()), nullptr};
    if (!connectBack && !PlgInitialize(2, argv, 0))
        return 10;
    if (connectBack && !ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Test plug-in", PROC_TAG_END))
        return 10;
    int job = joinJobManager(connectBack);
    if (job < 0)
        return 11;
    std::string knobs = knobsFor(job);
    gIgnoreAbort = knobs.find("ignoreabort") != std::string::npos;
    MsgWaitAddHandler(JMGR_ABORT_JOB_MSG, onAbort, nullptr);
    MsgWaitAddHandler(JMGR_STOP_JOB_MSG, onStop, nullptr);
    MsgWaitAddHandler(PMGR_KILL_YOURSELF_MSG, onKill, nullptr);
    int exitCode = 0;
    std::istringstream lines(knobs);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("script ", 0) == 0)
            runScript(line);
        else if (line == "linger")
            linger();
        else if (line == "die")
            _exit(3);
        else if (line == "killmanager")
            killManager();
        else if (line.rfind("exit ", 0) == 0)
            exitCode = atoi(line.c_str() + 5);
    }
    PlgJobMgrReturnExitStatus(exitCode, ("exit code " + std::to_string(exitCode)).c_str());
    if (knobs.find("nodisconnect") == std::string::npos) {
        PlgJobMgrDisconnect();
        note("disconnected " + gName);
    }
    if (knobs.find("hold") != std::string::npos)
        linger("testplugin.unhold");
    ObjRelease(&gManager);
    ProcCleanup(0);
    return 0;
}

void SetTestPluginKnobs(const std::string& home, const std::string& name, int job, const std::string& knobs) {
    mkdir((home + "/testplugin").c_str(), 0755);
    WriteFile(home + "/testplugin/" + name + (job != 0 ? "-" + std::to_string(job) : "") + ".knobs", knobs);
}

void NotePluginRunning(const std::string& home, const std::string& name, int job) {
    AppendLine(home + "/testplugin.rec", "task " + name + " 2 0 " + std::to_string(job) + " 1 1 1 -");
}

std::vector<std::string> TestPluginNotes(const std::string& home, const std::string& prefix) {
    return LinesStartingWith(home + "/testplugin.rec", prefix);
}

} // namespace hvtest
