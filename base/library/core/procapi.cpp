/*
 * NAME
 *      procapi - giving a service a task, death notices and other process-manager requests
 *
 * DESCRIPTION
 *      Builds the task request in its old form (peers of major version 6 and older, and
 *      machines not known) or its extended form carrying the task context, and sends it to
 *      process 1 of the target machine. Any failure here is answered locally with a
 *      PMGR_GIVE_SERVICE_A_TASK_RETURN sent to this process, so the requester learns every
 *      outcome through the same message. The smaller requests (death notices, killing,
 *      leaving the ready state, setting a peer's process-context object) are sent as they
 *      stand.
 */
#include "core/procapi.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "core/context.h"
#include "core/locale.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/task.h"
#include "messages/msgtypes.h"
#include "modules.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("PROCAPI")

namespace {

int32_t gTaskIdCounter = 0;
char gUnknownBuffer[128];

bool is(const void* object, uint32_t magic) {
    uint32_t m = 0;
    return object != nullptr && ObjGetMagic(object, &m) && m == magic;
}

/* Holds one object reference and releases it at scope end. */
template <typename T> bool create(T** out, int32_t size, uint32_t magic, const char* format) {
    return ObjCreateInternal(reinterpret_cast<void**>(out), size, magic, format, nullptr,
                             MemGetDefaultPoolId()) != 0;
}

char* dup(const char* s) {
    return s != nullptr ? StrDuplicateIntoPool(s, MemGetDefaultPoolId()) : nullptr;
}

void* ref(void* object) {
    if (object != nullptr)
        ObjIncRefCount(object);
    return object;
}

/* The local answer to a request that never left this process. */
void answerLocally(ProcAddressO* address, int32_t taskId, int32_t code) {
    hv::ScopedObject<PmgrGiveServiceATaskReturnO> answer;
    if (!create(answer.out(), int32_t(sizeof(PmgrGiveServiceATaskReturnO)),
                PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC, "b;i;o;i;b;i;o;"))
        return;
    answer.p->success = 0;
    answer.p->errorCode = code;
    answer.p->taskId = taskId;
    answer.p->serviceAddress =
        is(address, PROC_ADDRESS_MAGIC) ? static_cast<ProcAddressO*>(ref(address)) : nullptr;
    MsgSendObjectToSelf(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, answer.p);
}

/* The task context for an extended request: one new reference, or null. */
void* taskContextFor(void* contextObject) {
    void* own = gtHvContext.process.taskContext;
    void* result = nullptr;
    if (contextObject != nullptr) {
        ModuleTrace(3, 0, TRACE_VERBOSE, "Have context object");
        if (own != nullptr) {
            if (!ObjDuplicate(&result, own)) {
                ModuleTrace(4, 0, TRACE_ALWAYS, "Error, Object duplication failed");
                result = nullptr;
            }
        } else {
            TaskContextO* made = nullptr;
            if (TaskCreateContext(&made))
                result = made;
            ModuleTrace(5, 0, TRACE_VERBOSE, "Created new task context object");
        }
        if (result != nullptr && !TaskSetContextObject(static_cast<TaskContextO*>(result), contextObject))
            ModuleTrace(6, 0, TRACE_ALWAYS, "Failed to set task context object");
    } else {
        ModuleTrace(7, 0, TRACE_VERBOSE, "Have no context object");
        if (own != nullptr) {
            result = ref(own);
        } else {
            TaskContextO* made = nullptr;
            if (TaskCreateContext(&made))
                result = made;
        }
    }
    return result;
}

/* Process 1 on the machine of an address. */
bool managerOf(MsgAddressO** out, const char* machine) {
    return machine != nullptr && MsgCreateAddress(out, machine, 1) != 0;
}

} // namespace

extern "C" {

int32_t ProcApiInitialize(void) {
    struct Kind {
        int32_t size;
        uint32_t magic;
        const char* format;
        int code;
    };
    const Kind kinds[] = {
        {int32_t(sizeof(PmgrGiveServiceATaskO)), PMGR_GIVE_SERVICE_A_TASK_MAGIC, "o;s;i;s;b;o;i;", 45},
        {int32_t(sizeof(ProcAddressO)), PROC_ADDRESS_MAGIC, "s;s;i;", 46},
        {int32_t(sizeof(PmgrKillProcessO)), PMGR_KILL_PROCESS_MAGIC, "o;i;", 47},
        {int32_t(sizeof(PmgrNotifyOnDeathO)), PMGR_NOTIFY_ON_DEATH_MAGIC, "o;", 48},
    };
    for (const Kind& kind : kinds) {
        ObjTemplateT* t = nullptr;
        if (!ObjTemplateCreateInternal(&t, kind.size, kind.magic, kind.format, nullptr)) {
            printf("ProcAPI %d\n", kind.code);
            return 0;
        }
    }
    return 1;
}

int32_t ProcApiInitializeThread(HvContextT*) {
    return 1;
}

void ProcApiReleaseThread(HvContextT*) {}

int32_t ProcCreateAddress(ProcAddressO** out, const char* machineName, const char* serviceName,
                          int32_t interfaceType) {
    if (out == nullptr || machineName == nullptr || serviceName == nullptr)
        return 0;
    ProcAddressO* address = nullptr;
    if (!create(reinterpret_cast<void**>(&address), int32_t(sizeof(ProcAddressO)), PROC_ADDRESS_MAGIC,
                "s;s;i;"))
        return 0;
    address->machineName = dup(machineName);
    address->serviceName = dup(serviceName);
    address->interfaceType = interfaceType;
    if (address->machineName == nullptr || address->serviceName == nullptr) {
        ObjRelease(&address);
        return 0;
    }
    *out = address;
    return 1;
}

char* ProcGetProcessNameFromAddress(const ProcAddressO* address) {
    return is(address, PROC_ADDRESS_MAGIC) ? address->serviceName : nullptr;
}

int32_t ProcGetInterfaceTypeFromAddress(const ProcAddressO* address) {
    if (!is(address, PROC_ADDRESS_MAGIC))
        return -1;
    return int32_t(int8_t(uint8_t(address->interfaceType & 0xff)));
}

int32_t ProcAddressEqual(const ProcAddressO* a, const ProcAddressO* b) {
    if (!is(a, PROC_ADDRESS_MAGIC) || !is(b, PROC_ADDRESS_MAGIC))
        return 0;
    auto same = [](const char* x, const char* y) {
        if (x == nullptr || y == nullptr)
            return x == y;
        return strcasecmp(x, y) == 0;
    };
    return a->interfaceType == b->interfaceType && same(a->machineName, b->machineName) &&
           same(a->serviceName, b->serviceName);
}

int32_t ProcGiveServiceATaskExt(ProcAddressO* address, const char* localeName, const char* password,
                                int32_t flag, void* taskData, int32_t taskId, void* contextObject) {
    if (!is(address, PROC_ADDRESS_MAGIC) || address->serviceName == nullptr ||
        address->machineName == nullptr) {
        answerLocally(address, taskId, 7);
        return 0;
    }
    int32_t cookie = -1;
    if (!SecurityGetCookie(&cookie, address->machineName, address->serviceName, 1))
        cookie = -1;

    hv::ScopedObject<void> request;
    bool extended = MachInfoFind(address->machineName) && MachInfoHVVersionMajor(address->machineName) > 6;
    if (extended) {
        if (!create(request.out(), int32_t(sizeof(PmgrGiveServiceATaskExtO)),
                    PMGR_GIVE_SERVICE_A_TASK_EXT_MAGIC, "o;s;i;s;b;o;i;o;o;")) {
            answerLocally(address, taskId, 19);
            return 0;
        }
        auto* ext = static_cast<PmgrGiveServiceATaskExtO*>(request.p);
        ModuleTrace(1, 0, TRACE_VERBOSE, "Send new task out");
        ext->taskContext = taskContextFor(contextObject);
        ModuleTrace(8, 0, TRACE_VERBOSE, "Task context is %p", ext->taskContext);
        ext->processAddress = static_cast<ProcAddressO*>(ref(address));
        ext->localeName = dup(localeName);
        ext->cookie = cookie;
        ext->password = dup(password);
        ext->flag = flag;
        ext->taskData = ref(taskData);
        ext->taskId = taskId;
    } else {
        if (!create(request.out(), int32_t(sizeof(PmgrGiveServiceATaskO)), PMGR_GIVE_SERVICE_A_TASK_MAGIC,
                    "o;s;i;s;b;o;i;")) {
            answerLocally(address, taskId, 19);
            return 0;
        }
        ModuleTrace(2, 0, TRACE_VERBOSE, "Send old task out");
        auto* old = static_cast<PmgrGiveServiceATaskO*>(request.p);
        old->processAddress = static_cast<ProcAddressO*>(ref(address));
        old->localeName = dup(localeName);
        old->cookie = cookie;
        old->password = dup(password);
        old->flag = flag;
        old->taskData = ref(taskData);
        old->taskId = taskId;
    }

    hv::ScopedObject<MsgAddressO> manager;
    if (!managerOf(&manager.p, address->machineName)) {
        answerLocally(address, taskId, 18);
        return 0;
    }
    if (!MsgSendObject(manager.p, PMGR_GIVE_SERVICE_A_TASK_MSG, request.p)) {
        answerLocally(address, taskId, 19);
        return 0;
    }
    return 1;
}

int32_t ProcGiveServiceATask(ProcAddressO* address, const char* localeName, const char* password,
                             int32_t flag, void* taskData, int32_t taskId) {
    return ProcGiveServiceATaskExt(address, localeName, password, flag, taskData, taskId, nullptr);
}

int32_t ProcGiveServiceATaskWithID(int32_t* taskId, ProcAddressO* address, const char* localeName,
                                   const char* password, int32_t flag, void* taskData) {
    int32_t id = gTaskIdCounter++;
    ModuleTrace(9, 0, TRACE_VERBOSE, "Giving task with unique id %ld", long(id));
    int32_t ok = ProcGiveServiceATask(address, localeName, password, flag, taskData, id);
    if (ok && taskId != nullptr)
        *taskId = id;
    return ok;
}

int32_t ProcGiveServiceATaskTags(void* ignored, ...) {
    (void)ignored;
    ProcGiveTaskArgsO* args = nullptr;
    if (!create(reinterpret_cast<void**>(&args), int32_t(sizeof(ProcGiveTaskArgsO)),
                PROC_GIVE_TASK_ARGS_MAGIC, "s;s;b;o;i;"))
        return 0;
    va_list list;
    va_start(list, ignored);
    ObjSetFromTagsVAListInternal(args, list);
    va_end(list);
    ObjRelease(&args);
    return 0;
}

const char* ProcErrorString(int32_t code) {
    static const char* const texts[] = {"Unknown Error",
                                        "No Error",
                                        "Error Starting Process",
                                        "Error Shutting down process",
                                        "Security Access Failed",
                                        "Password Error",
                                        "Progress Unavailable",
                                        "Cancelled",
                                        "Invalid Arguments",
                                        "GUI Proxy Died",
                                        "The remote machine is unavailable",
                                        "No GUI Connection",
                                        "Unsupported interface",
                                        "No more processes permitted",
                                        "Service already running",
                                        "Failed to spawn new process",
                                        "Failed to resolve name of process",
                                        "Failed to adopt process",
                                        "The remote machine is unreachable",
                                        "The remote machine is unknown",
                                        "Transmission failure",
                                        "The remote machine cannot be remotely controlled",
                                        "A plugin died unexpectedly"};
    if (code >= -1 && code <= 21)
        return LocaleGetStaticString(texts[code + 1], 709 + code);
    snprintf(gUnknownBuffer, sizeof gUnknownBuffer, "%s - %ld", LocaleGetStaticString("Unknown Error", 731),
             long(code));
    return gUnknownBuffer;
}

int32_t ProcInformOnDeath(MsgAddressO* address) {
    hv::ScopedObject<MsgAddressO> watched;
    if (!MsgGetSenderFromSource(&watched.p, address) || watched.p == nullptr)
        return 0;
    ModuleTrace(10, 0, TRACE_VERBOSE, "Ask to be notified if %s:%ld dies",
                watched.p->machineName != nullptr ? watched.p->machineName : "(null)",
                long(watched.p->processId));
    hv::ScopedObject<PmgrNotifyOnDeathO> request;
    hv::ScopedObject<MsgAddressO> manager;
    if (!create(request.out(), int32_t(sizeof(PmgrNotifyOnDeathO)), PMGR_NOTIFY_ON_DEATH_MAGIC, "o;") ||
        !managerOf(&manager.p, watched.p->machineName))
        return 0;
    request.p->address = static_cast<MsgAddressO*>(ref(watched.p));
    return MsgSendObject(manager.p, PMGR_NOTIFY_ON_DEATH_MSG, request.p);
}

int32_t ProcCancelInformOnDeath(MsgAddressO* address) {
    hv::ScopedObject<MsgAddressO> watched;
    if (!MsgGetSenderFromSource(&watched.p, address) || watched.p == nullptr) {
        ModuleTrace(11, 0, TRACE_ALWAYS, "Cannot get address for canceling inform on death");
        return 0;
    }
    ModuleTrace(12, 0, TRACE_VERBOSE, "Cancel notification of death if %s:%ld dies",
                watched.p->machineName != nullptr ? watched.p->machineName : "(null)",
                long(watched.p->processId));
    hv::ScopedObject<PmgrCancelNotifyOnDeathO> request;
    hv::ScopedObject<MsgAddressO> manager;
    if (!create(request.out(), int32_t(sizeof(PmgrCancelNotifyOnDeathO)), PMGR_CANCEL_NOTIFY_ON_DEATH_MAGIC,
                "o;o;") ||
        !managerOf(&manager.p, watched.p->machineName))
        return 0;
    request.p->address = static_cast<MsgAddressO*>(ref(watched.p));
    return MsgSendObject(manager.p, PMGR_CANCEL_NOTIFY_ON_DEATH_MSG, request.p);
}

int32_t ProcKillProcess(MsgAddressO* address, int32_t mode) {
    if (!is(address, MSG_ADDRESS_MAGIC))
        return 0;
    hv::ScopedObject<PmgrKillProcessO> request;
    hv::ScopedObject<MsgAddressO> manager;
    if (!create(request.out(), int32_t(sizeof(PmgrKillProcessO)), PMGR_KILL_PROCESS_MAGIC, "o;i;") ||
        !managerOf(&manager.p, address->machineName))
        return 0;
    request.p->address = static_cast<MsgAddressO*>(ref(address));
    request.p->mode = mode;
    return MsgSendObject(manager.p, PMGR_KILL_PROCESS_MSG, request.p);
}

int32_t ProcChangeFromReady(void) {
    MsgAddressO* local = MsgLocalAddress();
    if (local == nullptr)
        return 0;
    hv::ScopedObject<MsgAddressO> manager;
    if (!managerOf(&manager.p, local->machineName))
        return 0;
    return MsgSendObject(manager.p, PMGR_CHANGE_FROM_READY_MSG, nullptr);
}

int32_t ProcSetProcessContextObject(MsgAddressO* address, void* object) {
    if (!is(address, MSG_ADDRESS_MAGIC))
        return 0;
    const char* machine = address->machineName != nullptr ? address->machineName : "(null)";
    if (address->machineName == nullptr || !MachInfoFind(address->machineName) ||
        MachInfoHVVersionMajor(address->machineName) <= 6) {
        ModuleTrace(13, 0, TRACE_ALWAYS, "Wont send set-process-context to old machine '%s'", machine);
        return 0;
    }
    hv::ScopedObject<SetProcessContextRequestO> request;
    if (!create(request.out(), int32_t(sizeof(SetProcessContextRequestO)), SET_PROCESS_CONTEXT_REQUEST_MAGIC,
                "o;o;"))
        return 0;
    request.p->object = ref(object);
    int32_t ok = MsgSendObject(address, MSG_SET_PROCESS_CONTEXT_REQUEST_MSG, request.p);
    if (ok)
        ModuleTrace(14, 0, TRACE_VERBOSE, "Sent set-process-context msg to machine '%s'", machine);
    else
        ModuleTrace(15, 0, TRACE_ALWAYS, "Failed to send set-process-context msg to machine '%s'", machine);
    return ok;
}

} // extern "C"
