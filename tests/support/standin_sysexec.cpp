/*
 * standin_sysexec - a stand-in system-exec plug-in: runs the program of its task and
 * reports how it ended (see standin_sysexec.h). Retired once the real one exists.
 */
#include "standin_sysexec.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "messages/msgtypes.h"
#include "plugin/plgloop.h"
#include "plugin/plgsysexec.h"

namespace hvtest {

namespace {

struct TaskView { /* the leading fields of a PMGR_TASK / PMGR_TASK_EXT */
    MsgAddressO* requester;
    int32_t interfaceType;
    void* data;
};

void report(MsgAddressO* to, int32_t kind, int32_t value) {
    PlgSysExecExitO* body = nullptr;
    if (to == nullptr || !ObjCreate(&body, PlgSysExecExitO, PLG_SYSEXEC_EXIT_MAGIC, PLG_SYSEXEC_EXIT_FORMAT,
                                    MemGetDefaultPoolId()))
        return;
    body->kind = kind;
    body->value = value;
    MsgSendObject(to, PLG_SYSEXEC_EXIT_MSG, body);
    ObjRelease(&body);
}

std::vector<std::string> strings(ListO* list) {
    std::vector<std::string> out;
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, OBJ_STRING_MAGIC))
            out.push_back(ObjGetString(n->item));
    return out;
}

/* run - the program in a child; its exit status, or -1 when it could not be started */
int run(const PlgSysExecSpecO* spec) {
    std::vector<std::string> args{spec->program};
    for (const std::string& a : strings(spec->arguments))
        args.push_back(a);
    std::vector<std::string> env = strings(spec->environment);
    env.push_back("HV_JOBID=" + std::to_string(spec->jobId));
    if (ObjCheckType(spec->requester, MSG_ADDRESS_MAGIC)) {
        env.push_back(std::string("HV_PARENT_MACHINE=") +
                      (spec->requester->machineName ? spec->requester->machineName : ""));
        env.push_back("HV_PARENT_PROCID=" + std::to_string(spec->requester->processId));
    }
    if (ObjCheckType(spec->logAddress, MSG_ADDRESS_MAGIC)) {
        env.push_back(std::string("HV_LOGGING_MACHINE=") +
                      (spec->logAddress->machineName ? spec->logAddress->machineName : ""));
        env.push_back("HV_LOGGING_PROCID=" + std::to_string(spec->logAddress->processId));
    }
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (spec->outputFile != nullptr) {
            int fd = open(spec->outputFile, O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
                close(fd);
            }
        }
        if (spec->inputFile != nullptr) {
            int fd = open(spec->inputFile, O_RDONLY);
            if (fd >= 0) {
                dup2(fd, 0);
                close(fd);
            }
        }
        if (spec->directory != nullptr && chdir(spec->directory) != 0)
            _exit(126);
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(spec->program, argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int ServeSysExec(int argc, char** argv, SysExecCue cue) {
    if (!PlgInitialize(argc, argv, 0))
        return 3;
    MsgMessageO* task = nullptr;
    if (!MsgWaitMessageWithTimeout(&task, nullptr, PMGR_TASK_MSG, nullptr) || task == nullptr)
        return 4;
    if (cue == SysExecCue::DieOnTask)
        _exit(9); /* no report, no clean-up: a crash */
    auto* view = static_cast<TaskView*>(task->body);
    bool known = ObjCheckType(view, PMGR_TASK_MAGIC) || ObjCheckType(view, PMGR_TASK_EXT_MAGIC);
    auto* spec = known ? static_cast<PlgSysExecSpecO*>(view->data) : nullptr;
    MsgAddressO* to = spec != nullptr && ObjCheckType(spec, PLG_SYSEXEC_SPEC_MAGIC) &&
                              ObjCheckType(spec->requester, MSG_ADDRESS_MAGIC)
                          ? spec->requester
                          : (known ? view->requester : nullptr);
    if (spec == nullptr || !ObjCheckType(spec, PLG_SYSEXEC_SPEC_MAGIC) || spec->program == nullptr)
        report(to, PLG_SYSEXEC_NOT_RUN, PLG_SYSEXEC_MALFORMED_TASK);
    else if (access(spec->program, X_OK) != 0)
        report(to, PLG_SYSEXEC_NOT_RUN, PLG_SYSEXEC_NOT_ACCESSIBLE);
    else {
        int status = run(spec);
        if (status < 0)
            report(to, PLG_SYSEXEC_NOT_RUN, PLG_SYSEXEC_FORK_FAILED);
        else
            report(to, PLG_SYSEXEC_ENDED, status);
    }
    ObjRelease(&task);
    ProcCleanup(0);
    return 0;
}

} // namespace hvtest
