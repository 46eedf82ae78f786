/*
 * standin_notify - a stand-in notification plug-in: runs the script of its task, or lists a
 * scripts directory (see standin_notify.h). Retired once the real one exists.
 */
#include "standin_notify.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"

namespace hvtest {

namespace {

// The fields must stay in the order of the format string beside them, one letter a field: s a
// string, o an object, i and b each a 32-bit integer. The task's data is cast to this struct once
// its magic matches, so a moved field would be misread without any error.
struct NotNotification { /* NOT_NOTIFICATION "s;o;o;b;i;o;" */
    char* script;
    ListO* environment;
    void* messages;
    int32_t acknowledge;
    int32_t processorId;
    void* extensions;
};

// isNumber picks the field that counts: number when it is set, otherwise text.
struct NotEnvVar { /* NOT_ENV_VAR "s;s;i;b;o;" */
    char* name;
    char* text;
    int32_t number;
    int32_t isNumber;
    void* extensions;
};

struct NotScriptExited { /* NOT_SCRIPT_EXITED "b;i;o;" */
    int32_t success;
    int32_t processorId;
    void* extensions;
};

struct OpMsgReq { /* HV_OP_MSG_REQ "s;o;o;" */
    char* text;
    void* first;
    void* second;
};

struct MethodQuery { /* NOT_METHOD_LIST_QUERY "s;o;o;" */
    char* directory;
    void* context;
    void* extensions;
};

struct MethodResults { /* NOT_METHOD_LIST_RESULTS "o;b;o;o;" */
    void* context;
    int32_t success;
    void* methods;
    void* extensions;
};

struct MethodInfo { /* NOT_METHOD_INFO "s;s;s;" */
    char* name;
    char* method;
    char* comment;
};

// With HVHOME unset the result is empty, and the paths built from it start at the root directory.
std::string home() {
    const char* h = getenv("HVHOME");
    return h != nullptr ? h : "";
}

char* copy(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

// Checks the path one component at a time, so only a whole ".." is refused. For "a/../b" the
// components are "a" and then "..", which ends in false, while "a..b" is one component and passes.
bool safeRelative(const std::string& path) {
    if (path.empty() || path[0] == '/')
        return false;
    size_t start = 0;
    // The bound includes size() itself: for "a/" the last pass has start 2, compares an empty
    // component and moves start to 3, which ends the loop before compare could be given a position
    // past the end.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// Best effort: when the request cannot be created, the text is dropped and the caller is not told.
void tellOperator(const std::string& text) {
    OpMsgReq* request = nullptr;
    if (!ObjCreate(&request, OpMsgReq, HV_OP_MSG_REQ_MAGIC, HV_OP_MSG_REQ_FORMAT, MemGetDefaultPoolId()))
        return;
    request->text = copy(text);
    MsgSendObject(MsgAuditorAddress(), AUD_OPERATOR_MSG_REQ_MSG, request);
    ObjRelease(&request);
}

/* runScript - the script with exactly the variables given; its exit status, -1 when not run */
int runScript(const std::string& path, const NotNotification* task, const std::string& context) {
    // This list becomes the script's whole environment, so nothing is inherited from the plug-in.
    // HVCONTEXT is set even when the task has no messages, and then no file was written under that
    // name.
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "HVCONTEXT=" + context};
    for (ListNodeO* n = task->environment != nullptr ? task->environment->first : nullptr; n != nullptr;
         n = n->next) {
        auto* var = static_cast<NotEnvVar*>(n->item);
        if (!ObjCheckType(var, NOT_ENV_VAR_MAGIC) || var->name == nullptr)
            continue;
        // A number 5 gives "NAME=5"; a null text gives "NAME=" with an empty value.
        env.push_back(
            std::string(var->name) + "=" +
            (var->isNumber ? std::to_string(var->number) : std::string(var->text ? var->text : "")));
    }
    // Tested before the fork so that a script that cannot be started gives -1, apart from the exit
    // status of one that ran.
    if (access(path.c_str(), X_OK) != 0)
        return -1;
    // Pending stdio output is written before the fork, so the child inherits empty buffers and the
    // script's output follows it.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        std::vector<char*> envp;
        // The pointers lead into the strings of env, which must not change or go away before
        // execve.
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string p = path;
        char* argv[] = {p.data(), nullptr};
        execve(p.c_str(), argv, envp.data());
        // Reached only when execve fails. The parent then sees status 127, a failure rather than
        // "could not be run".
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // Death by a signal is kept nonzero: SIGKILL, 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Records the task, runs its script, tells the operator of a failure and last answers the
// requester if asked to.
void notification(MsgAddressO* requester, const NotNotification* task) {
    std::string script = task->script != nullptr ? task->script : "";
    std::string names;
    for (ListNodeO* n = task->environment != nullptr ? task->environment->first : nullptr; n != nullptr;
         n = n->next)
        if (ObjCheckType(n->item, NOT_ENV_VAR_MAGIC))
            names += std::string(" ") +
                     (static_cast<NotEnvVar*>(n->item)->name ? static_cast<NotEnvVar*>(n->item)->name : "");
    AppendLine(home() + "/notify.rec", "27 " + script + " ack " + std::to_string(task->acknowledge) + " id " +
                                           std::to_string(task->processorId) + " vars" + names);
    // The process id keeps plug-ins that run at the same time from sharing a context file.
    std::string context = home() + "/notify-context-" + std::to_string(getpid());
    if (task->messages != nullptr)
        ObjSerializeToFile(task->messages, context.c_str());
    // A refused path takes the same -1 as a script that cannot be run, so both give the same
    // operator text.
    int status = safeRelative(script) ? runScript(home() + "/scripts/" + script, task, context) : -1;
    // runScript has waited for the script by now, so it no longer needs the file.
    unlink(context.c_str());
    if (status != 0)
        tellOperator(status < 0 ? "Notification script '" + script + "' could not be run"
                                : "Notification script '" + script + "' failed with status " +
                                      std::to_string(status));
    if (task->acknowledge != 1 || requester == nullptr)
        return;
    NotScriptExited* exited = nullptr;
    if (!ObjCreate(&exited, NotScriptExited, NOT_SCRIPT_EXITED_MAGIC, NOT_SCRIPT_EXITED_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    exited->success = status == 0 ? 1 : 0;
    exited->processorId = task->processorId;
    MsgSendObject(requester, NOT_SCRIPT_EXITED_MSG, exited);
    ObjRelease(&exited);
}

void methodList(MsgAddressO* requester, const MethodQuery* query) {
    std::string directory = query->directory != nullptr ? query->directory : "";
    AppendLine(home() + "/notify.rec", "28 " + directory);
    MethodResults* results = nullptr;
    if (requester == nullptr || !ObjCreate(&results, MethodResults, NOT_METHOD_LIST_RESULTS_MAGIC,
                                           NOT_METHOD_LIST_RESULTS_FORMAT, MemGetDefaultPoolId()))
        return;
    // The results and the query both refer to this one context. The extra reference is for the
    // results, whose release must not take away the query's.
    if (query->context != nullptr)
        ObjIncRefCount(query->context);
    results->context = query->context;
    ListO* methods = ListNewFromPool(NOT_METHOD_INFO_MAGIC, MemGetDefaultPoolId());
    std::vector<std::string> names;
    // Only a single directory name is opened. For "a/b", ".." or an empty name success is not set,
    // but the requester still gets an answer, with an empty list.
    if (directory.find('/') == std::string::npos && directory != ".." && !directory.empty())
        if (DIR* d = opendir((home() + "/scripts/" + directory).c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            closedir(d);
            results->success = 1;
        }
    // readdir promises no order; sorting makes the answer repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        MethodInfo* info = nullptr;
        if (!ObjCreate(&info, MethodInfo, NOT_METHOD_INFO_MAGIC, NOT_METHOD_INFO_FORMAT,
                       MemGetDefaultPoolId()))
            continue;
        info->name = copy(name);
        // For directory "mail" and file "ops.sh" this is "mail/ops.sh", a form that notification
        // accepts as a script.
        info->method = copy(directory + "/" + name);
        ListAddLastItem(methods, info);
        ObjRelease(&info);
    }
    results->methods = methods;
    MsgSendObject(requester, NOT_METHOD_LIST_RESULTS_MSG, results);
    ObjRelease(&results);
}

} // namespace

// Serves one task and ends. It returns 10 when it cannot join, 11 when no task came in time and 0
// after a task, even if its script failed.
int RunStandinNotify(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "Notification Plugin",
                            PROC_TAG_TRACE_FILE, "notify.log", PROC_TAG_END))
        return 10;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    MsgMessageO* message = nullptr;
    bool got = MsgWaitMessageWithTimeout(&message, nullptr, PMGR_TASK_MSG, limit) && message != nullptr;
    ObjRelease(&limit);
    if (!got) {
        ProcCleanup(0);
        return 11;
    }
    // Read only once the task has arrived, so the process dies holding it. Only the start of the
    // file counts, so a newline after the word does no harm.
    if (ReadFile(home() + "/notify.cue").rfind("die", 0) == 0)
        _exit(9); /* no answer, no clean-up: a crash */
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    if (ObjCheckType(task, PMGR_TASK_EXT_MAGIC)) {
        // The interface type and the magic must agree before the cast; a type 27 with another body
        // is recorded as "unknown task 27".
        if (task->interfaceType == 27 && ObjCheckType(task->taskData, NOT_NOTIFICATION_MAGIC))
            notification(task->requester, static_cast<NotNotification*>(task->taskData));
        else if (task->interfaceType == 28 && ObjCheckType(task->taskData, NOT_METHOD_LIST_QUERY_MAGIC))
            methodList(task->requester, static_cast<MethodQuery*>(task->taskData));
        else
            AppendLine(home() + "/notify.rec", "unknown task " + std::to_string(task->interfaceType));
    }
    // The task and its data are reached through the message, so it is released only after the
    // handlers return.
    ObjRelease(&message);
    ProcCleanup(0);
    return 0;
}

} // namespace hvtest
