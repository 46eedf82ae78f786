/*
 * NAME
 *      standin_jobmgr - the stand-in job manager: records its task, then ends or lingers
 *
 * DESCRIPTION
 *      The record line is appended in one write, so that the lines of job managers that run
 *      at the same time never mix.
 */
#include "standin_jobmgr.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>

#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "core/unique.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"

namespace hvtest {
namespace {

/* SCHED_JOB_INTERFACE_ARGS and the kinds it carries, as the scheduler sends them */
struct InstanceO {
    int32_t jobId, phase, instance;
    void* sessionId;
    int32_t flag;
};
struct OwnerO {
    int32_t uid;
    char* name;
    void* extension;
};
struct ArgsO {
    InstanceO* instance;
    OwnerO* owner;
    void* instructions;
};

std::string& home() {
    static std::string value;
    return value;
}

bool gTaken = false;

std::string describe(void* data) {
    auto* args = static_cast<ArgsO*>(data);
    if (!ObjCheckType(args, SCHED_JOB_INTERFACE_ARGS_MAGIC) ||
        !ObjCheckType(args->instance, JOB_INSTANCE_MAGIC))
        return "bad-args";
    InstanceO* i = args->instance;
    std::string session = i->sessionId != nullptr ? UniqueToString(ObjGetUnique(i->sessionId)) : "-";
    std::string owner = ObjCheckType(args->owner, JOB_OWNER_MAGIC)
                            ? std::to_string(args->owner->uid) + " " +
                                  (args->owner->name != nullptr ? args->owner->name : "-")
                            : "- -";
    std::string extra = args->instructions != nullptr ? ObjNameFromObject(args->instructions) : "-";
    return std::to_string(i->jobId) + " " + std::to_string(i->phase) + " " + std::to_string(i->instance) +
           " " + owner + " " + extra + " " + session;
}

int32_t onTask(MsgMessageO* message, void*) {
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC))
        return eMsgWaitResultNotHandled;
    std::string line = "task " + std::to_string(task->interfaceType) + " " + std::to_string(task->taskId) +
                       " " + describe(task->taskData) + "\n";
    int fd = open((home() + "/standin-jobmgr.rec").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd >= 0) {
        ssize_t written = write(fd, line.data(), line.size());
        (void)written;
        close(fd);
    }
    gTaken = true;
    return eMsgWaitResultHandled;
}

} // namespace

std::string StandinJobManagerProgram(const std::string& script) {
    return "[Job Manager]\nunix=" + script + "\n\n";
}

void SetStandinJobManagerKnobs(const std::string& home, const std::string& knobs) {
    WriteFile(home + "/standin-jobmgr.knobs", knobs);
}

std::vector<std::string> StandinJobManagerTasks(const std::string& home) {
    return LinesStartingWith(home + "/standin-jobmgr.rec", "task ");
}

void ReleaseStandinJobManagers(const std::string& home) {
    WriteFile(home + "/standin-jobmgr.release", "");
}

int RunStandinJobManager(const std::string& id) {
    const char* dir = getenv("HVHOME");
    home() = dir != nullptr ? dir : ".";
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_NEW_STYLE_TASKS, 1,
                            PROC_TAG_WAITS_FOR_TASK, 1, PROC_TAG_TITLE, "Stand-in job manager",
                            PROC_TAG_TRACE_FILE, "standin-jobmgr.log", PROC_TAG_END))
        return 10;
    MsgWaitAddHandler(PMGR_TASK_MSG, onTask, nullptr);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return gTaken ? 1 : 0; }, nullptr, limit);
    ObjRelease(&limit);
    /* "linger" alone on its line: the knob has no words after it. */
    bool linger = ReadFile(home() + "/standin-jobmgr.knobs").find("linger") != std::string::npos;
    if (gTaken && linger) {
        auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (access((home() + "/standin-jobmgr.release").c_str(), F_OK) != 0 &&
               std::chrono::steady_clock::now() < end) {
            TimeTimeoutO* tick = nullptr;
            TimeCreateAndSetTimeout(&tick, 0, 200);
            MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, tick);
            ObjRelease(&tick);
        }
    }
    ProcCleanup(0);
    return 0;
}

} // namespace hvtest
