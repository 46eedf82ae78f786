/*
 * chgmgrndmpvariant - the hooks of hvndmpchgmgr: SCSI media changers (library type 5)
 * reached through an NDMP server, with the SCSI changer driver over the NDMP handles of
 * ndmpcam. These definitions take the place of hvchgmgr's hooks in this program.
 *
 * Library operations here wait inside the core wait loop for NDMP replies. Meanwhile the
 * wait handlers registered at start-up end the process on kill and loss messages, serve a
 * task, and hold the media manager's library requests in a list of our own; the receive
 * hook hands held requests out, oldest first, before it takes anything new from the queue.
 */
#include <stdio.h>

#include <string>

#include "chgmgr.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "ndmpcam/ndmpcam.h"

HV_TRACE_MODULE("CHGMGR")

extern "C" const ChgOps gtChgScsiOps;

namespace {

ListO* gHeld = nullptr; /* library requests that arrived during an NDMP exchange, oldest first */

int32_t endWait(MsgMessageO* message, void*) {
    if (message->type == PMGR_KILL_YOURSELF_MSG && MsgWaitSenderIsEntitled(message) != 1)
        return eMsgWaitResultHandled; /* only the process manager or the process itself may end it */
    gtChgMgr.exit = 1;
    return 2;
}

int32_t serveTask(MsgMessageO* message, void*) {
    ChgMgrDispatch(message);
    return eMsgWaitResultHandled;
}

int32_t channelDown(MsgMessageO* message, void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Received a Command channel down");
    NdmpChannelO* ndmp = NdmpCamChannel();
    if (ndmp != nullptr && NdmpMessageIsFromChannel(ndmp, message))
        NdmpCamCloseChannel();
    if (message->source != nullptr) {
        MsgAddressO* channel = message->source;
        ObjIncRefCount(channel);
        MsgChannelClose(&channel);
        ObjRelease(&channel);
    }
    return eMsgWaitResultHandled;
}

int32_t hold(MsgMessageO* message, void*) {
    ObjIncRefCount(message);
    ListAddLastItem(gHeld, message);
    ObjRelease(&message);
    return eMsgWaitResultHandled;
}

struct WaitHandler {
    int32_t type;
    MsgWaitHandlerT handler;
};

const WaitHandler kWaitHandlers[] = {
    {1000, endWait}, {3, endWait},    {4, endWait},    {5, endWait},      {6, endWait},
    {2707, endWait}, {1025, endWait}, {1006, endWait}, {1010, serveTask}, {2705, channelDown},
    {2563, hold},    {2565, hold},    {2567, hold},    {2569, hold},      {2571, hold},
    {2592, hold},    {2593, hold},    {1103, hold},    {-1, nullptr},
};

} // namespace

extern "C" {

const ChgOps* const* ChgMgrGetOpsList(void) {
    static const ChgOps* const list[] = {&gtChgScsiOps, nullptr};
    return list;
}

int32_t ChgMgrSetDevice(MsgAddressO* manager, DevMgrDevFdO* device, ChgOps* ops) {
    if (device == nullptr || !ObjCheckType(device, DEVMGR_DEVFD_MAGIC) || ops == nullptr)
        return 0;
    std::string title =
        std::string(manager != nullptr && manager->machineName != nullptr ? manager->machineName : "") +
        ": NDMP Library Manager (" + (device->pszName != nullptr ? device->pszName : "") + ")";
    ProcSetTitle(title.c_str());
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "set title to %s", title.c_str());
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "goDevFd %p Type %ld", static_cast<void*>(device),
                long(device->lType));
    if (device->lType != CHG_LIBRARY_SCSI)
        return 0;
    *ops = gtChgScsiOps;
    return 1;
}

const char* ChgMgrRootName(void) {
    return "NDMP Robotic Libraries";
}

void ChgMgrLogFileName(char* buffer, int32_t size, const char* instance) {
    if (buffer != nullptr && size > 0)
        snprintf(buffer, size_t(size), "hvndmpchgmgr%s.log", instance != nullptr ? instance : "");
}

int32_t ChgMgrReceive(MsgMessageO** out, TimeTimeoutO* timeout) {
    if (gHeld != nullptr && gHeld->first != nullptr) {
        auto* message = static_cast<MsgMessageO*>(gHeld->first->item);
        ObjIncRefCount(message);
        ListRemoveItem(gHeld->first);
        *out = message;
        return 1;
    }
    return MsgReceive(out, timeout) == 1 && *out != nullptr ? 1 : 0;
}

void ChgMgrInitialize(void) {
    if (gHeld == nullptr)
        gHeld = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const WaitHandler* h = kWaitHandlers; h->type != -1; ++h)
        MsgWaitAddHandler(h->type, h->handler, nullptr);
}

} // extern "C"
