/*
 * NAME
 *      notscript - notification scripts: running one for an event, listing a directory of them
 *
 * SYNOPSIS
 *      See notscript.h.
 *
 * DESCRIPTION
 *      The event's variables are set in this process before the script starts; the process
 *      ends after one task, so no notification ever sees another's values. The script is
 *      executed as the file it names (no shell reads its name), so no character of a user's
 *      script name can act as command syntax. The context file is left in the temporary
 *      area after the script: the script may hand its name on.
 *
 *      Marker texts are read line by line in lines of at most 1024 bytes and collected into
 *      at most 4096 bytes; what lies beyond that is cut.
 */
#include "notscript.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "core/dirscan.h"
#include "core/file.h"
#include "core/filetmp.h"
#include "core/pathwrappers.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/path.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"

HV_TRACE_MODULE("NOTSCRPT")

namespace {

using hv::PoolString;
using hv::ScopedObject;

constexpr int32_t kLogScriptFailed = 100424;
constexpr int32_t kLevelWarning = 96;
constexpr int kLineSize = 1024;
constexpr size_t kTextSize = 4096;

char* poolCopy(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

/* scriptsDir - "scripts" under the home directory, a new pool string */
char* scriptsDir() {
    return PathHomeBuild("scripts", nullptr);
}

/* insideScripts - the script's real path lies below the real scripts directory */
bool insideScripts(const char* relative, const char* path) {
    if (relative == nullptr || relative[0] == '/' || !PathIsDescending(relative))
        return false;
    PoolString dir(scriptsDir());
    char realDir[PATH_MAX];
    char realScript[PATH_MAX];
    if (dir.p == nullptr || realpath(dir.p, realDir) == nullptr || realpath(path, realScript) == nullptr)
        return false;
    size_t n = strlen(realDir);
    return strncmp(realScript, realDir, n) == 0 && realScript[n] == '/';
}

void tellOperator(const std::string& text) {
    ScopedObject<HvOpMsgReqO> request;
    MsgAddressO* auditor = MsgAuditorAddress();
    if (auditor == nullptr) {
        ModuleTrace(1, 0, TRACE_NORMAL, "Failed to create auditor address");
    } else if (ObjCreate(request.out(), HvOpMsgReqO, HV_OP_MSG_REQ_MAGIC, HV_OP_MSG_REQ_FORMAT,
                         MemGetDefaultPoolId())) {
        request.p->text = poolCopy(text.c_str());
        MsgSendObject(auditor, AUD_OPERATOR_MSG_REQ_MSG, request.p);
    }
    LogMessage(kLogScriptFailed, kLevelWarning, nullptr, "'%s'", text.c_str());
}

/* setContext - the event context serialised to a unique temporary file named by HVCONTEXT */
void setContext(void* context) {
    char* path = nullptr;
    if (!FileTmpCreateUniquePath(&path, ProcGetId()) || path == nullptr) {
        ModuleTrace(2, 0, TRACE_NORMAL,
                    "Failed to create unique temp area path for serializing context object");
        return;
    }
    PoolString held(path);
    if (!ObjSerializeToFile(context, path)) {
        ModuleTrace(3, 0, TRACE_NORMAL, "Failed to serialize event context object to file '%s'", path);
        return;
    }
    ModuleTrace(4, 0, TRACE_VERBOSE, "Have serialized context info to '%s'", path);
    SysSetEnvString("HVCONTEXT", path);
}

/* setVariables - the notification's variables in list order; the loader's own are refused */
void setVariables(ListO* environment) {
    for (ListNodeO* n = ObjCheckType(environment, LIST_MAGIC) ? environment->first : nullptr; n != nullptr;
         n = n->next) {
        auto* var = static_cast<NotEnvVarO*>(n->item);
        if (!ObjCheckType(var, NOT_ENV_VAR_MAGIC) || var->name == nullptr || var->name[0] == '\0' ||
            strchr(var->name, '=') != nullptr)
            continue;
        if (strncmp(var->name, "LD_", 3) == 0) {
            ModuleTrace(5, 0, TRACE_NORMAL, "Not setting loader variable '%s'", var->name);
            continue;
        }
        ModuleTrace(6, 0, TRACE_NORMAL, "Setting env '%s'", var->name);
        if (var->isNumber)
            SysSetEnvInteger(var->name, var->number);
        else
            SysSetEnvString(var->name, var->text != nullptr ? var->text : "");
    }
}

/* runScript - the script executed directly, waited for; its wait status, -1 when not started */
int runScript(const char* path) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        char* argv[] = {const_cast<char*>(path), nullptr};
        execv(path, argv);
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

void reply(MsgAddressO* requester, int32_t success, int32_t value) {
    ScopedObject<NotScriptExitedO> exited;
    if (requester == nullptr || !ObjCreate(exited.out(), NotScriptExitedO, NOT_SCRIPT_EXITED_MAGIC,
                                           NOT_SCRIPT_EXITED_FORMAT, MemGetDefaultPoolId()))
        return;
    exited.p->success = success;
    exited.p->replyValue = value;
    MsgSendObject(requester, NOT_SCRIPT_EXITED_MSG, exited.p);
}

/* ---- listing ---- */

struct ListContext {
    std::string directory; /* the query's directory, as the infos name it */
    ListO* list;
};

int32_t onEntry(const char* directory, const char* name, void* cookie) {
    auto* context = static_cast<ListContext*>(cookie);
    if (!NotIsScriptName(name)) {
        ModuleTrace(20, 0, TRACE_VERBOSE, "Ignoring non-script '%s' in directory '%s'", name, directory);
        return 1;
    }
    ScopedObject<NotMethodInfoO> info;
    if (!ObjCreate(info.out(), NotMethodInfoO, NOT_METHOD_INFO_MAGIC, NOT_METHOD_INFO_FORMAT,
                   MemGetDefaultPoolId()))
        return 1;
    info.p->method =
        context->directory.empty() ? poolCopy(name) : PathBuild(context->directory.c_str(), name, nullptr);
    PoolString file(PathBuild(directory, name, nullptr));
    if (!NotGetTextBetweenMarkers(&info.p->name, file.p, "HVNAMESTART", "HVNAMEEND", 0)) {
        info.p->name = poolCopy(name);
        ModuleTrace(21, 0, TRACE_VERBOSE,
                    "Failed to get nice name for script '%s', so falling back to file name", name);
    }
    char* comment = nullptr;
    if (NotGetTextBetweenMarkers(&comment, file.p, "HVCOMMENTSTART", "HVCOMMENTEND", 1)) {
        int32_t number = 0;
        if (NotGetNumFromScript(&number, file.p, "HVCOMMENTID")) {
            info.p->comment = poolCopy(LocaleGetStaticString(comment, number));
            MemFree(&comment);
        } else {
            info.p->comment = comment;
        }
    } else {
        info.p->comment = poolCopy(LocaleGetStaticString("No comment", 2752));
        ModuleTrace(22, 0, TRACE_VERBOSE, "Failed to get comment string for script '%s'", name);
    }
    ListAddLastItem(context->list, info.p);
    ModuleTrace(23, 0, TRACE_VERBOSE, "Added script '%s' to list in callback", name);
    return 1;
}

/* readLine - the next line without its line feed, in pieces of at most kLineSize - 1 bytes */
bool readLine(FILE* in, char* line) {
    if (fgets(line, kLineSize, in) == nullptr)
        return false;
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n')
        line[n - 1] = '\0';
    return true;
}

void appendCut(std::string& text, const char* part) {
    if (text.size() < kTextSize - 1)
        text.append(part, std::min(strlen(part), kTextSize - 1 - text.size()));
}

} // namespace

extern "C" {

/* NotIsScriptName - the name ends in ".sh", its first ".sh" */
int32_t NotIsScriptName(const char* name) {
    if (name == nullptr)
        return 0;
    const char* first = strstr(name, ".sh");
    return first != nullptr && first[3] == '\0' ? 1 : 0;
}

/* NotGetTextBetweenMarkers - the text between the two markers, a new pool string */
int32_t NotGetTextBetweenMarkers(char** out, const char* file, const char* start, const char* end,
                                 int32_t multiLine) {
    FILE* in = file != nullptr ? fopen(file, "r") : nullptr;
    if (in == nullptr) {
        ModuleTrace(30, 0, TRACE_VERBOSE, "Failed to open script '%s'", hv::orNull(file));
        return 0;
    }
    char line[kLineSize];
    std::string text;
    bool begun = false;
    int32_t found = 0;
    for (;;) {
        if (!readLine(in, line)) {
            ModuleTrace(31, 0, TRACE_VERBOSE,
                        "Failed to read line from script while getting text between '%s' and '%s'", start,
                        end);
            break;
        }
        if (!begun) {
            const char* at = strstr(line, start);
            if (at == nullptr)
                continue;
            text.clear();
            appendCut(text, at + strlen(start));
            begun = true;
        } else {
            if (line[0] != '#') {
                ModuleTrace(32, 0, TRACE_VERBOSE,
                            "Hit end of comment block while looking for end marker '%s'", end);
                break;
            }
            appendCut(text, line + 1);
        }
        size_t stop = text.find(end);
        if (stop != std::string::npos) {
            *out = poolCopy(text.substr(0, stop).c_str());
            found = 1;
            break;
        }
        if (multiLine)
            appendCut(text, "\n");
    }
    fclose(in);
    return found;
}

/* NotGetNumFromScript - the first decimal number after the marker, on the marker's line */
int32_t NotGetNumFromScript(int32_t* out, const char* file, const char* marker) {
    FILE* in = file != nullptr ? fopen(file, "r") : nullptr;
    if (in == nullptr)
        return 0;
    char line[kLineSize];
    const char* at = nullptr;
    while (at == nullptr) {
        if (!readLine(in, line)) {
            ModuleTrace(40, 0, TRACE_VERBOSE, "Failed to read numeric value marked by '%s' from script",
                        marker);
            fclose(in);
            return 0;
        }
        at = strstr(line, marker);
    }
    fclose(in);
    at += strlen(marker);
    while (*at != '\0' && (*at < '0' || *at > '9'))
        ++at;
    if (*at == '\0') {
        ModuleTrace(41, 0, TRACE_VERBOSE, "NotGetNumFromScript(): marker '%s' not followed by numeric value",
                    marker);
        return 0;
    }
    *out = int32_t(strtol(at, nullptr, 10));
    return 1;
}

/* NotRunNotification - the notification's script with its environment; 1 when it exited 0 */
int32_t NotRunNotification(const NotNotificationO* notification, MsgAddressO* requester) {
    PoolString dir(scriptsDir());
    const char* relative = notification->script != nullptr ? notification->script : "";
    PoolString path(PathBuild(dir.p != nullptr ? dir.p : "scripts", relative, nullptr));
    ModuleTrace(50, 0, TRACE_NORMAL, "Going to run script '%s'", hv::orNull(path.p));
    std::string failure;
    int32_t success = 0;
    if (path.p == nullptr || !FileExists(path.p)) {
        failure = LocaleGetStaticString("Script file does not exist : ", 2751);
    } else if (!FileHaveAccess(path.p, FILE_ACCESS_EXECUTE)) {
        failure = LocaleGetStaticString("Script file not executable : ", 2750);
    } else if (!insideScripts(relative, path.p)) {
        ModuleTrace(51, 0, TRACE_NORMAL, "Script '%s' lies outside the scripts directory", path.p);
        failure = "Script file is outside the scripts directory : ";
    } else {
        setContext(notification->context);
        setVariables(notification->environment);
        int status = runScript(path.p);
        if (status == 0) {
            ModuleTrace(52, 0, TRACE_NORMAL, "Ran script '%s' successfully", path.p);
            success = 1;
        } else {
            failure = "Notification script failed with error code " +
                      std::to_string(status < 0 ? -1 : (status >> 8) & 0xff) + " : ";
        }
    }
    if (!success)
        tellOperator(failure + (path.p != nullptr ? path.p : relative));
    if (notification->replyWanted == 1)
        reply(requester, success, notification->replyValue);
    return success;
}

/* NotListScripts - the scripts of the query's directory, answered to the requester */
void NotListScripts(const void* query, MsgAddressO* requester) {
    ScopedObject<NotMethodListResultsO> results;
    if (!ObjCreate(results.out(), NotMethodListResultsO, NOT_METHOD_LIST_RESULTS_MAGIC,
                   NOT_METHOD_LIST_RESULTS_FORMAT, MemGetDefaultPoolId()))
        return;
    auto* q = static_cast<const NotMethodListQueryO*>(query);
    if (!ObjCheckType(q, NOT_METHOD_LIST_QUERY_MAGIC)) {
        ModuleTrace(60, 0, TRACE_NORMAL, "Munged get script list object.");
    } else {
        if (q->context != nullptr)
            ObjIncRefCount(q->context);
        results.p->context = q->context;
        PoolString dir(scriptsDir());
        const char* below = q->directory != nullptr ? q->directory : "";
        /* Only directories below the scripts directory are listed. */
        PoolString scan(below[0] != '\0' ? PathBuild(dir.p, below, nullptr) : poolCopy(dir.p));
        ListContext context{below, ListNewFromPool(NOT_METHOD_INFO_MAGIC, MemGetDefaultPoolId())};
        bool scanned = below[0] != '/' && PathIsDescending(below) && scan.p != nullptr &&
                       context.list != nullptr && DirScan(scan.p, onEntry, &context) == 1;
        if (scanned) {
            int32_t count = 0;
            ListGetItemCount(context.list, &count);
            ModuleTrace(61, 0, TRACE_NORMAL, "Found %ld valid scripts in directory '%s'", long(count),
                        scan.p);
            results.p->methods = context.list;
            results.p->success = 1;
        } else {
            ModuleTrace(62, 0, TRACE_NORMAL, "Failed to scan script directory '%s'", hv::orNull(scan.p));
            ObjRelease(&context.list);
        }
    }
    if (requester != nullptr)
        MsgSendObject(requester, NOT_METHOD_LIST_RESULTS_MSG, results.p);
    ModuleTrace(63, 0, TRACE_NORMAL, "Sent script list reply msg. Job done.");
}

} // extern "C"
