/*
 * NAME
 *      plgutil - utility tasks: temporary files on another machine through the utility
 *      plug-in
 *
 * DESCRIPTION
 *      The start gives the task with an identifier of its own and takes, among the task
 *      answers that arrive meanwhile, only the one with that identifier and the utility
 *      plug-in's service address; answers to other tasks go on to the process's other
 *      handlers. A transfer's completion routine tells this process itself
 *      (UTILITY_XFER_COMPLETE_MSG), and the task waits for that message from itself.
 *
 * DIAGNOSTICS
 *      Every failure is traced at ALWAYS and the task returns 0; a utility plug-in that was
 *      started is always sent UTILITY_FINISH_MSG.
 */
#include "plugin/plgutil.h"

#include "core/file.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "messages/msgtypes.h"
#include "plugin/plgfilexfer.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("PLGUTIL")

namespace {

using hv::PoolString;
using hv::ScopedObject;

/* The task answer awaited by the start in progress (the process is single-threaded). */
struct Awaited {
    int32_t taskId = 0;
    ProcAddressO* service = nullptr;
    PmgrGiveServiceATaskReturnO* answer = nullptr; /* one reference once it came */
};
Awaited* gAwaited = nullptr;

int32_t onTaskReturn(MsgMessageO* message, void*) {
    auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(message->body);
    if (gAwaited == nullptr || gAwaited->answer != nullptr ||
        !ObjCheckType(answer, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC) || answer->taskId != gAwaited->taskId ||
        !ObjCheckType(answer->serviceAddress, PROC_ADDRESS_MAGIC) ||
        !ProcAddressEqual(answer->serviceAddress, gAwaited->service))
        return eMsgWaitResultNotHandled;
    ObjIncRefCount(answer);
    gAwaited->answer = answer;
    return eMsgWaitResultHandled;
}

int32_t answered(int32_t* result, void*) {
    if (gAwaited == nullptr || gAwaited->answer == nullptr)
        return 0;
    *result = eMsgWaitResultSuccess;
    return 1;
}

/* startUtility - the address of the utility plug-in started on the client, or null */
MsgAddressO* startUtility(const char* client) {
    ScopedObject<ProcAddressO> service;
    if (!ProcCreateAddress(service.out(), client, PLG_UTILITY_SERVICE, 17)) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "Failed to create process address");
        return nullptr;
    }
    Awaited awaited;
    awaited.service = service.p;
    Awaited* outer = gAwaited;
    gAwaited = &awaited;
    MsgWaitAddHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, onTaskReturn, nullptr);
    MsgAddressO* started = nullptr;
    if (!ProcGiveServiceATaskWithID(&awaited.taskId, service.p, nullptr, nullptr, 0, nullptr)) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to give service a task");
    } else if (MsgWaitOnCallbackWithTimeout(answered, nullptr, nullptr) != eMsgWaitResultSuccess) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "Failed to get return message");
    } else if (!awaited.answer->success || awaited.answer->started == nullptr) {
        ModuleTrace(4, 1, TRACE_ALWAYS, "GiveServiceATask failed (code = '%ld')",
                    long(awaited.answer->errorCode));
    } else {
        started = awaited.answer->started;
        ObjIncRefCount(started);
    }
    MsgWaitRemoveHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, onTaskReturn, nullptr);
    ObjRelease(&awaited.answer);
    gAwaited = outer;
    return started;
}

void finish(MsgAddressO* utility) {
    MsgSendObject(utility, UTILITY_FINISH_MSG, nullptr);
}

/* ask - send the request and wait for the answer type from the utility plug-in */
bool ask(void** out, MsgAddressO* utility, int32_t type, void* body, int32_t answer, uint32_t kind) {
    if (!MsgWaitInterchangeInternal(out, utility, type, body, answer, kind)) {
        ModuleTrace(5, 1, TRACE_ALWAYS, "Failed to get response message");
        return false;
    }
    return true;
}

char* tempDir(MsgAddressO* utility) {
    ScopedObject<ObjStringO> dir;
    if (!ask(reinterpret_cast<void**>(dir.out()), utility, UTILITY_GET_TEMP_DIR_MSG, nullptr,
             UTILITY_TEMP_DIR_MSG, OBJ_STRING_MAGIC) ||
        dir.p->text == nullptr)
        return nullptr;
    ModuleTrace(6, 0, TRACE_LIBNORMAL, "GetRemoteTempDir = '%s'", dir.p->text);
    return StrDuplicateIntoPool(dir.p->text, MemGetDefaultPoolId());
}

void transferDone(int32_t status, int32_t, void*) {
    if (status != 1)
        ModuleTrace(7, 1, TRACE_ALWAYS, "File xfer failed (code = '%ld')", long(status));
    ScopedObject<ObjBooleanO> done(ObjBooleanNew(status == 1));
    MsgSendObjectToSelf(UTILITY_XFER_COMPLETE_MSG, done.p);
}

/* transfer - one GET or PUT with the utility plug-in, waited for; its success */
bool transfer(MsgAddressO* utility, const char* operation, const char* remote, const char* local,
              void* cookie) {
    if (PlgFileXferRequest(utility, operation, remote, local, transferDone, cookie) != 1) {
        ModuleTrace(8, 1, TRACE_ALWAYS, "Failed to send xfer request");
        return false;
    }
    ScopedObject<MsgMessageO> done;
    if (!MsgWaitMessageWithTimeout(done.out(), MsgLocalAddress(), UTILITY_XFER_COMPLETE_MSG, nullptr) ||
        done.p == nullptr) {
        ModuleTrace(9, 1, TRACE_ALWAYS, "Failed to get completion message");
        return false;
    }
    return ObjGetBoolean(done.p->body) == 1;
}

/* withUtility - start the utility plug-in, run the work with it, end it */
template <typename Work> int32_t withUtility(const char* client, Work work) {
    ScopedObject<MsgAddressO> utility(startUtility(client));
    if (utility.p == nullptr) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Failed to start utility plugin");
        return 0;
    }
    int32_t result = work(utility.p) ? 1 : 0;
    finish(utility.p);
    return result;
}

} // namespace

extern "C" {

int32_t PlgUtilPutTempFile(const char* client, const char* localFile, const char* remoteName) {
    ModuleTrace(11, 0, TRACE_LIBNORMAL, "PlgUtilPutTempFile(%s,%s,%s)", hv::orNull(client),
                hv::orNull(localFile), hv::orNull(remoteName));
    if (client == nullptr || localFile == nullptr || remoteName == nullptr) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "PlgUtilPutTempFile - Bad arguments!");
        return 0;
    }
    return withUtility(client, [&](MsgAddressO* utility) {
        PlgFileXferAllowPeer(utility);
        PoolString dir(tempDir(utility));
        bool ok = false;
        if (dir.p != nullptr) {
            PoolString remote(PathBuild(dir.p, remoteName, static_cast<const char*>(nullptr)));
            ModuleTrace(13, 0, TRACE_LIBNORMAL, "Will xfer from '%s' to '%s' on '%s'", localFile, remote.p,
                        client);
            int32_t size = 0;
            if (!FileSize(&size, localFile)) {
                ModuleTrace(14, 1, TRACE_ALWAYS, "Can't xfer file '%s' - it doesn't exist or is zero size",
                            localFile);
            } else {
                ScopedObject<ObjIntegerO> cookie(ObjIntegerNew(size));
                ok = transfer(utility, "PUT", remote.p, localFile, cookie.p);
            }
        }
        PlgFileXferDisallowPeer(utility);
        return ok;
    });
}

int32_t PlgUtilGetTempFile(const char* client, const char* remoteName, const char* localFile) {
    if (client == nullptr || localFile == nullptr || remoteName == nullptr) {
        ModuleTrace(15, 1, TRACE_ALWAYS, "PlgUtilGetTempFile - Bad arguments!");
        return 0;
    }
    return withUtility(client, [&](MsgAddressO* utility) {
        PlgFileXferAllowPeer(utility);
        PoolString dir(tempDir(utility));
        bool ok = false;
        if (dir.p != nullptr) {
            PoolString remote(PathBuild(dir.p, remoteName, static_cast<const char*>(nullptr)));
            ModuleTrace(16, 0, TRACE_LIBNORMAL, "Will xfer from '%s' on '%s' to '%s'", remote.p, client,
                        localFile);
            ok = transfer(utility, "GET", remote.p, localFile, nullptr);
        }
        PlgFileXferDisallowPeer(utility);
        return ok;
    });
}

int32_t PlgUtilGetRemoteTempDir(char** out, const char* client) {
    if (out == nullptr || client == nullptr)
        return 0;
    return withUtility(client, [&](MsgAddressO* utility) { return (*out = tempDir(utility)) != nullptr; });
}

int32_t PlgUtilDeleteTempFile(const char* fileName, const char* client) {
    if (fileName == nullptr || client == nullptr)
        return 0;
    return withUtility(client, [&](MsgAddressO* utility) {
        ScopedObject<ObjStringO> name(ObjStringNew(fileName));
        return MsgSendObject(utility, UTILITY_DELETE_TEMP_FILE_MSG, name.p) == 1;
    });
}

int32_t PlgUtilGetClientList(ListO** out, const char* client) {
    if (out == nullptr || client == nullptr)
        return 0;
    int32_t result = withUtility(client, [&](MsgAddressO* utility) {
        return ask(reinterpret_cast<void**>(out), utility, UTILITY_GET_CLIENT_LIST_MSG, nullptr,
                   UTILITY_CLIENT_LIST_MSG, LIST_MAGIC);
    });
    if (result)
        ModuleTrace(17, 0, TRACE_LIBNORMAL, "GetClientList = 'TRUE'");
    return result;
}

} // extern "C"
