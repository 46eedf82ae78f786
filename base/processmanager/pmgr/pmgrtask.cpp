/*
 * NAME
 *      pmgrtask - giving a service a task, and the security check of requests from other
 *      machines
 *
 * SYNOPSIS
 *      int32_t PmgrProcessGiveServiceATask(MsgMessageO* message, void* cookie);
 *      int32_t PmgrCheckSecurity(int32_t* errorCode, int32_t* cookie,
 *                                PmgrGiveServiceATaskExtO* request, const char* machineName);
 *      void    PmgrReturnServiceData(MsgMessageO* requestMessage, PmgrGiveServiceATaskExtO* request,
 *                                    MsgAddressO* processAddress, int32_t errorCode, int32_t cookie);
 *      int32_t PmgrCheckRemoteRequest(MsgMessageO* message, void* credentials, const char* what);
 *
 * DESCRIPTION
 *      A task request (PMGR_GIVE_SERVICE_A_TASK_MSG, extended or old kind) is checked,
 *      then handed to a process of the service that waits for a task (any state for a
 *      well-known one) or to a newly started one. The answer,
 *      PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, goes back at once when the task is refused
 *      or taken by a running process, else when the new process reports ALIVE or dies
 *      first. The requester is always put on the taker's death-notify list.
 *
 *      Security: a request from this machine passes; from another machine it passes by
 *      the agent interface (17) only for a service whose programs.cfg stanza says
 *      "Agent Service" = true, by security being off, by the cookie stored for that
 *      machine, or by a non-empty password that matches the master password or root's.
 *      A good password hands out the machine's cookie, made from the kernel's random
 *      source when it has none. Failed password checks are counted per machine: after
 *      each failure that machine's next password is not even looked at for a while that
 *      doubles with each failure (1 s up to 5 min), so guessing is slow without ever
 *      blocking the single thread. Cookies and passwords are never traced.
 *
 *      PmgrCheckRemoteRequest applies the same check to a server's requests to let this
 *      machine go and to set its description: their trailing object may carry a task
 *      request whose cookie and password are the credentials; a remote request without
 *      them fails.
 *
 * DIAGNOSTICS
 *      Malformed requests are traced and get no answer. Refusals are answered with error
 *      2, 3 or 4 and logged to every server.
 */
#include <string.h>
#include <time.h>

#include <map>
#include <string>

#include "core/cfg.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/task.h"
#include "messages/msgtypes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

#include "pmgr.h"
#include "pmgrprocs.h"

HV_TRACE_MODULE("PMGRTASK")

namespace {

using hv::PoolString;
using hv::ScopedObject;

const char kSecurityFile[] = "security.cfg";
const char kPrograms[] = "programs.cfg";
const char kAgentKey[] = "Agent Service";
const int32_t kMaxHoldOffSeconds = 300;

/* Failed password checks of one machine. */
struct Failures {
    int32_t count = 0;
    time_t heldUntil = 0;
};
std::map<std::string, Failures> gFailures;

bool hasMagic(const void* object, uint32_t magic) {
    return object != nullptr && ObjCheckTypeInternal(object, magic);
}

char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

void* reference(void* object) {
    if (object != nullptr)
        ObjIncRefCount(object);
    return object;
}

const char* serviceOf(const PmgrGiveServiceATaskExtO* request) {
    const ProcAddressO* address = request != nullptr ? request->processAddress : nullptr;
    return address != nullptr && address->serviceName != nullptr ? address->serviceName : "";
}

/* convertOld - the seven fields of the old kind into the extended one, empty context */
PmgrGiveServiceATaskExtO* convertOld(PmgrGiveServiceATaskO* old) {
    PmgrGiveServiceATaskExtO* ext = nullptr;
    if (!ObjCreate(&ext, PmgrGiveServiceATaskExtO, PMGR_GIVE_SERVICE_A_TASK_EXT_MAGIC,
                   PMGR_GIVE_SERVICE_A_TASK_EXT_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    ext->processAddress = static_cast<ProcAddressO*>(reference(old->processAddress));
    ext->localeName = dup(old->localeName);
    ext->cookie = old->cookie;
    ext->password = dup(old->password);
    ext->flag = old->flag;
    ext->taskData = reference(old->taskData);
    ext->taskId = old->taskId;
    TaskContextO* context = nullptr;
    if (TaskCreateContext(&context))
        ext->taskContext = context;
    return ext;
}

/* isAgentService - the service may be reached through the agent interface unchecked */
bool isAgentService(const char* service) {
    int32_t agent = 0;
    CfgGetBoolean(&agent, kPrograms, service, kAgentKey, 0);
    return agent != 0;
}

/* passwordGood - the master password deciphered with the offered one as key, or root's */
bool passwordGood(const char* offered) {
    PoolString stored;
    CfgGetString(&stored.p, kSecurityFile, "Passwords", "Master", nullptr);
    bool good = false;
    if (stored.p != nullptr && stored.p[0] != '\0') {
        PoolString plain;
        if (SecurityDecryptPassword(&plain.p, stored.p, offered) && plain.p != nullptr)
            good = strcmp(plain.p, offered) == 0;
    } else {
        ModuleTrace(1, 0, TRACE_NORMAL, "Have no configured password");
    }
    return good || SecurityCheckRootPassword(offered) == 1;
}

/* heldOff - the machine failed recently: its password is not looked at now */
bool heldOff(const std::string& machine) {
    auto found = gFailures.find(machine);
    return found != gFailures.end() && time(nullptr) < found->second.heldUntil;
}

void countFailure(const std::string& machine) {
    Failures& failures = gFailures[machine];
    failures.count++;
    int32_t wait = 1;
    for (int32_t i = 1; i < failures.count && wait < kMaxHoldOffSeconds; i++)
        wait *= 2;
    failures.heldUntil = time(nullptr) + (wait < kMaxHoldOffSeconds ? wait : kMaxHoldOffSeconds);
    ModuleTrace(2, 1, TRACE_NORMAL, "Password check %ld from '%s' failed; next in %ld seconds",
                long(failures.count), machine.c_str(), long(wait));
}

/* passwordCheck - step 6 of the decision; the cookie to hand out on success */
bool passwordCheck(int32_t* cookie, const PmgrGiveServiceATaskExtO* request, const std::string& machine,
                   const char* service) {
    const char* offered = request->password;
    /* An empty password would pass root's check on a machine whose root has none. */
    if (offered == nullptr || offered[0] == '\0')
        return false;
    if (heldOff(machine)) {
        ModuleTrace(3, 1, TRACE_NORMAL, "Password from '%s' not checked: too many failures", machine.c_str());
        return false;
    }
    if (!passwordGood(offered)) {
        countFailure(machine);
        return false;
    }
    gFailures.erase(machine);
    int32_t stored = SECURITY_NO_COOKIE;
    if (!SecurityGetCookie(&stored, machine.c_str(), service, 0) || stored == SECURITY_NO_COOKIE ||
        stored == 0) {
        if (!SecurityMakeCookie(&stored))
            return false;
        SecurityStoreCookie(machine.c_str(), service, stored, 0);
    }
    *cookie = stored;
    return true;
}

/* findTaker - a process of the service that may take the task now */
PmgrProcControlT* findTaker(const char* service) {
    for (PmgrProcControlT* record : PmgrAllProcesses()) {
        if (record->name == nullptr || StrCompareNoCase(record->name, service) != 0)
            continue;
        if (PmgrGetState(record) == PROC_STATE_WAITING_FOR_TASK ||
            record->processId <= PMGR_LAST_WELL_KNOWN_ID)
            return record;
    }
    return nullptr;
}

/* buildTask - the PMGR_TASK_EXT the service receives */
PmgrTaskExtO* buildTask(MsgMessageO* message, PmgrGiveServiceATaskExtO* request) {
    int32_t interfaceType = request->processAddress != nullptr ? request->processAddress->interfaceType : 0;
    PmgrTaskExtO* task = PmgrMakeTask(message->source, interfaceType, request->taskData);
    if (task == nullptr)
        return nullptr;
    task->taskId = request->taskId;
    if (request->taskContext != nullptr) {
        ObjRelease(&task->taskContext);
        task->taskContext = reference(request->taskContext);
    }
    return task;
}

/* logRefusal - the access-denied notice of a refused request */
void logRefusal(int32_t errorCode, const std::string& machine, const PmgrGiveServiceATaskExtO* request) {
    /* The GUI's foreman tries services without a cookie as a matter of course. */
    if (errorCode == PMGR_ERR_COOKIE && hasMagic(request->taskData, FMAN_REQUEST_PLUGIN_MAGIC))
        return;
    if (errorCode == PMGR_ERR_COOKIE)
        PmgrLogLocaleToAllServers(PMGR_LEVEL_WARNING, 3079, "Access Denied for machine %s to run '%s'",
                                  machine.c_str(), serviceOf(request));
    else if (errorCode == PMGR_ERR_PASSWORD)
        PmgrLogLocaleToAllServers(PMGR_LEVEL_WARNING, 3080, "Access Denied for machine %s - invalid password",
                                  machine.c_str());
}

/* handOver - the task to a running or a new process; false when it could not be placed */
void handOver(MsgMessageO* message, PmgrGiveServiceATaskExtO* request, int32_t cookie) {
    ScopedObject<PmgrTaskExtO> task;
    task.p = buildTask(message, request);
    if (task.p == nullptr)
        return;
    const char* service = serviceOf(request);
    PmgrProcControlT* taker = findTaker(service);
    if (taker != nullptr) {
        PmgrReturnServiceData(message, request, taker->address, PMGR_OK, cookie);
        MsgSendObject(taker->address, PMGR_TASK_MSG, task.p);
        PmgrSetState(taker, PROC_STATE_BUSY);
    } else {
        int32_t result = PmgrStartLocalProcess(&taker, service, request->localeName, task.p, nullptr);
        if (result != PMGR_OK || taker == nullptr) {
            PmgrReturnServiceData(message, request, nullptr, result, 0);
            ModuleTrace(4, 0, TRACE_NORMAL, "PmgrProcessGiveServiceATask return %s", PmgrYesNo(0));
            return;
        }
        ObjRelease(&taker->pendingRequestMessage);
        ObjRelease(&taker->pendingRequest);
        taker->pendingRequestMessage = static_cast<MsgMessageO*>(reference(message));
        taker->pendingRequest = reference(request);
        taker->cookieToReturn = cookie;
    }
    if (!PmgrAddDeathNotify(taker, message->source))
        ModuleTrace(5, 1, TRACE_NORMAL, "Failed to register a notify on death request");
    ModuleTrace(4, 0, TRACE_NORMAL, "PmgrProcessGiveServiceATask return %s", PmgrYesNo(1));
}

} // namespace

extern "C" {

/* PmgrTaskRequestFromBody - the body as an extended request (the old kind converted) */
PmgrGiveServiceATaskExtO* PmgrTaskRequestFromBody(void* body) {
    if (hasMagic(body, PMGR_GIVE_SERVICE_A_TASK_EXT_MAGIC))
        return static_cast<PmgrGiveServiceATaskExtO*>(reference(body));
    if (!hasMagic(body, PMGR_GIVE_SERVICE_A_TASK_MAGIC))
        return nullptr;
    auto* old = static_cast<PmgrGiveServiceATaskO*>(body);
    ModuleTrace(6, 0, TRACE_NORMAL, "Got old style task, interface type %ld. Convert to new style task",
                long(old->processAddress != nullptr ? old->processAddress->interfaceType : 0));
    return convertOld(old);
}

/* PmgrCheckSecurity - may the machine have this task run? */
int32_t PmgrCheckSecurity(int32_t* errorCode, int32_t* cookie, PmgrGiveServiceATaskExtO* request,
                          const char* machineName) {
    *errorCode = PMGR_OK;
    *cookie = 0;
    ModuleTrace(7, 0, TRACE_VERBOSE, "PmgrCheckSecurity - in (%p)", static_cast<void*>(request));
    std::string machine = machineName != nullptr ? machineName : "";
    const char* service = serviceOf(request);
    int32_t pass = 0;
    const char* local = PmgrMachineName();
    int32_t interfaceType = request->processAddress != nullptr ? request->processAddress->interfaceType : 0;
    int32_t stored = SECURITY_NO_COOKIE;
    if (!machine.empty() && local != nullptr && strcmp(machine.c_str(), local) == 0) {
        ModuleTrace(8, 0, TRACE_NORMAL, "PmgrCheckSecurity - Pass, local machine");
        pass = 1;
    } else if (interfaceType == PMGR_INTERFACE_AGENT && isAgentService(service)) {
        ModuleTrace(9, 0, TRACE_NORMAL, "PmgrCheckSecurity - Pass, agent interface");
        pass = 1;
    } else if (SecurityIsOff()) {
        ModuleTrace(10, 0, TRACE_NORMAL, "PmgrCheckSecurity - Pass, no security");
        pass = 1;
    } else if (!machine.empty() && SecurityGetCookie(&stored, machine.c_str(), service, 0) &&
               stored != SECURITY_NO_COOKIE && stored == request->cookie) {
        ModuleTrace(11, 0, TRACE_NORMAL, "PmgrCheckSecurity - Pass, cookie good");
        pass = 1;
    } else {
        ModuleTrace(12, 1, TRACE_NORMAL, "PmgrCheckSecurity - cookie not good");
        *errorCode = PMGR_ERR_COOKIE;
        if (request->password != nullptr && request->password[0] != '\0') {
            if (passwordCheck(cookie, request, machine, service)) {
                ModuleTrace(13, 0, TRACE_NORMAL, "PmgrCheckSecurity - Pass, password good");
                *errorCode = PMGR_OK;
                pass = 1;
            } else {
                ModuleTrace(14, 1, TRACE_NORMAL, "PmgrCheckSecurity - Fail, password not good");
                *errorCode = PMGR_ERR_PASSWORD;
            }
        }
    }
    ModuleTrace(15, 0, TRACE_VERBOSE, "%s = PmgrCheckSecurity", PmgrYesNo(pass));
    return pass;
}

/* PmgrReturnServiceData - builds and sends the task answer */
void PmgrReturnServiceData(MsgMessageO* requestMessage, PmgrGiveServiceATaskExtO* request,
                           MsgAddressO* processAddress, int32_t errorCode, int32_t cookie) {
    ModuleTrace(16, 0, TRACE_VERBOSE, "PmgrReturnServiceData(%p, %p, %ld, %ld)",
                static_cast<void*>(requestMessage), static_cast<void*>(request),
                long(processAddress != nullptr ? processAddress->processId : 0), long(errorCode));
    if (requestMessage == nullptr || request == nullptr)
        return;
    PmgrGiveServiceATaskReturnO* answer = nullptr;
    if (!ObjCreate(&answer, PmgrGiveServiceATaskReturnO, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC,
                   PMGR_GIVE_SERVICE_A_TASK_RETURN_FORMAT, MemGetDefaultPoolId()))
        return;
    answer->success = errorCode == PMGR_OK && processAddress != nullptr ? 1 : 0;
    answer->errorCode = answer->success ? 0 : (errorCode != PMGR_OK ? errorCode : PMGR_ERR_SPAWN_FAILED);
    if (answer->success)
        answer->started = static_cast<MsgAddressO*>(reference(processAddress));
    answer->cookie = answer->success ? cookie : 0;
    answer->flag = request->flag;
    answer->taskId = request->taskId;
    answer->serviceAddress = static_cast<ProcAddressO*>(reference(request->processAddress));
    ModuleTrace(17, 0, TRACE_VERBOSE, "Return task cookie %ld (from task info at %p)", long(request->taskId),
                static_cast<void*>(request));
    MsgSendReply(requestMessage, PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, answer);
    ObjRelease(&answer);
}

/* PmgrAnswerPendingRequest - the answer to the request that started the record */
void PmgrAnswerPendingRequest(PmgrProcControlT* record) {
    if (record == nullptr || record->pendingRequestMessage == nullptr)
        return;
    PmgrReturnServiceData(record->pendingRequestMessage,
                          static_cast<PmgrGiveServiceATaskExtO*>(record->pendingRequest), record->address,
                          PMGR_OK, record->cookieToReturn);
    ObjRelease(&record->pendingRequestMessage);
    ObjRelease(&record->pendingRequest);
}

/* PmgrProcessGiveServiceATask - the handler of PMGR_GIVE_SERVICE_A_TASK_MSG */
int32_t PmgrProcessGiveServiceATask(MsgMessageO* message, void*) {
    ScopedObject<void> body;
    if (!MsgGetObject(&body.p, message, 0) || body.p == nullptr) {
        ModuleTrace(18, 1, TRACE_NORMAL, "Cannot get any object from task msg");
        ModuleTrace(19, 1, TRACE_NORMAL, "Munged object in task request.");
        return 0;
    }
    ScopedObject<PmgrGiveServiceATaskExtO> request;
    request.p = PmgrTaskRequestFromBody(body.p);
    if (request.p == nullptr || !hasMagic(request.p->processAddress, PROC_ADDRESS_MAGIC)) {
        ModuleTrace(20, 1, TRACE_NORMAL, "Munged task object attached to task msg");
        ModuleTrace(19, 1, TRACE_NORMAL, "Munged object in task request.");
        return 0;
    }
    if (message->source == nullptr)
        return 0;
    if (gbShutdown) {
        PmgrReturnServiceData(message, request.p, nullptr, PMGR_ERR_SHUTTING_DOWN, 0);
        return 0;
    }
    std::string machine = PmgrRequesterMachine(message);
    int32_t errorCode = PMGR_OK;
    int32_t cookie = 0;
    if (!PmgrCheckSecurity(&errorCode, &cookie, request.p, machine.c_str())) {
        ModuleTrace(21, 1, TRACE_NORMAL, "Failed security check, sending fail response");
        PmgrReturnServiceData(message, request.p, nullptr, errorCode, 0);
        logRefusal(errorCode, machine, request.p);
        return 0;
    }
    if (cookie != 0) {
        ModuleTrace(22, 0, TRACE_NORMAL, "Access granted for machine '%s'", machine.c_str());
        PmgrLogLocaleToAllServers(PMGR_LEVEL_INFORMATION, 3081,
                                  "Access Granted for machine %s - password correct", machine.c_str());
    }
    ModuleTrace(23, 0, TRACE_NORMAL, "Task cookie is %ld", long(request.p->taskId));
    handOver(message, request.p, cookie);
    return 0;
}

/* PmgrCheckRemoteRequest - the task check for another request of a remote server */
int32_t PmgrCheckRemoteRequest(MsgMessageO* message, void* credentials, const char* what) {
    std::string machine = PmgrRequesterMachine(message);
    const char* local = PmgrMachineName();
    if (!machine.empty() && local != nullptr && strcmp(machine.c_str(), local) == 0)
        return 1;
    ScopedObject<PmgrGiveServiceATaskExtO> request;
    request.p = PmgrTaskRequestFromBody(credentials);
    if (request.p == nullptr) {
        /* No credentials: judged as a request with no cookie and no password. */
        if (!ObjCreate(&request.p, PmgrGiveServiceATaskExtO, PMGR_GIVE_SERVICE_A_TASK_EXT_MAGIC,
                       PMGR_GIVE_SERVICE_A_TASK_EXT_FORMAT, MemGetDefaultPoolId()))
            return 0;
        request.p->cookie = SECURITY_NO_COOKIE;
    }
    /* The cookie is the one the server holds for this machine's process manager tasks. */
    int32_t errorCode = PMGR_OK;
    int32_t cookie = 0;
    ScopedObject<ProcAddressO> saved;
    saved.p = request.p->processAddress;
    request.p->processAddress = nullptr;
    ProcCreateAddress(&request.p->processAddress, local != nullptr ? local : "", "Process Manager", 0);
    int32_t pass = PmgrCheckSecurity(&errorCode, &cookie, request.p, machine.c_str());
    ObjRelease(&request.p->processAddress);
    request.p->processAddress = saved.p;
    saved.p = nullptr;
    if (!pass) {
        ModuleTrace(24, 1, TRACE_NORMAL, "Refusing %s from '%s': failed security check", what,
                    machine.c_str());
        PmgrLogLocaleToAllServers(PMGR_LEVEL_WARNING, 3079, "Access Denied for machine %s to run '%s'",
                                  machine.c_str(), what);
    }
    return pass;
}

/* PmgrSecurityReset - forgets the counted failures */
void PmgrSecurityReset(void) {
    gFailures.clear();
}

} /* extern "C" */

/* PmgrRequesterMachine - the machine of the message's source, or of the peer behind its
 * channel */
std::string PmgrRequesterMachine(const MsgMessageO* message) {
    if (message == nullptr || message->source == nullptr)
        return "";
    if (!MsgIsAChannel(message->source))
        return message->source->machineName != nullptr ? message->source->machineName : "";
    ScopedObject<MsgAddressO> sender;
    if (!MsgGetSender(&sender.p, message) || sender.p == nullptr || sender.p->machineName == nullptr)
        return "";
    return sender.p->machineName;
}
