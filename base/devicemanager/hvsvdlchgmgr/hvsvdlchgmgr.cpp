/*
 * NAME
 *      hvsvdlchgmgr - the changer manager of one virtual disk library
 *
 * SYNOPSIS
 *      hvsvdlchgmgr [INSTANCE]
 *
 * DESCRIPTION
 *      The shared changer-manager daemon (chgmgr.h) with the virtual-disk-library table
 *      (chgsvdl.cpp) and this program's six hooks. Defined here, in the program, the hooks take
 *      the place of hvchgmgr's set in the device-manager library (the dynamic linker binds the
 *      library's calls to the program's definitions).
 *
 *      Library type 7 only; title ": SVDL Library Manager ("; root "SVDL Robotic Libraries";
 *      log "hvsvdlchgmgr%s.log". Messages that arrive while an operation waits inside the core
 *      wait loop are held and received first, oldest first.
 */
#include <stdio.h>

#include <deque>
#include <string>

#include "chgmgr.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"

HV_TRACE_MODULE("CHGMGR")

extern "C" const ChgOps gtChgRawOps;

namespace {

std::deque<MsgMessageO*> gHeld;

int32_t exitWait(MsgMessageO*, void*) {
    gtChgMgr.exit = 1;
    return 2;
}

int32_t serveTask(MsgMessageO* message, void*) {
    ChgMgrDispatch(message);
    return 0;
}

int32_t channelDown(MsgMessageO* message, void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Received a Command channel down");
    MsgAddressO* self = MsgLocalAddress();
    if (message != nullptr && message->source != nullptr && self != nullptr &&
        MsgAddressEqual(message->source, self)) {
        MsgAddressO* channel = message->source;
        ObjIncRefCount(channel);
        MsgChannelClose(&channel);
        ObjRelease(&channel);
    }
    return 0;
}

int32_t hold(MsgMessageO* message, void*) {
    ObjIncRefCount(message);
    gHeld.push_back(message);
    return 0;
}

} // namespace

extern "C" {

const ChgOps* const* ChgMgrGetOpsList(void) {
    static const ChgOps* const list[] = {&gtChgRawOps, nullptr};
    return list;
}

int32_t ChgMgrSetDevice(MsgAddressO* manager, DevMgrDevFdO* device, ChgOps* ops) {
    if (device == nullptr || !ObjCheckType(device, DEVMGR_DEVFD_MAGIC) || ops == nullptr) {
        ModuleTrace(__LINE__, 1, TRACE_NORMAL, "ChgMgrSetDevice: bad oDevFd passed.");
        return 0;
    }
    std::string title =
        std::string(manager != nullptr && manager->machineName != nullptr ? manager->machineName : "") +
        ": SVDL Library Manager (" + (device->pszName != nullptr ? device->pszName : "") + ")";
    ProcSetTitle(title.c_str());
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "set title to %s", title.c_str());
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "oDevFd %p Type %ld", static_cast<void*>(device),
                long(device->lType));
    if (device->lType != CHG_LIBRARY_DISK) {
        ModuleTrace(__LINE__, 1, TRACE_NORMAL, "ChgMgrSetDevice: cannot handle type %ld",
                    long(device->lType));
        return 0;
    }
    *ops = gtChgRawOps;
    return 1;
}

const char* ChgMgrRootName(void) {
    return "SVDL Robotic Libraries";
}

void ChgMgrLogFileName(char* buffer, int32_t size, const char* instance) {
    if (buffer != nullptr && size > 0)
        snprintf(buffer, size_t(size), "hvsvdlchgmgr%s.log", instance != nullptr ? instance : "");
}

int32_t ChgMgrReceive(MsgMessageO** out, TimeTimeoutO* timeout) {
    if (!gHeld.empty()) {
        *out = gHeld.front();
        gHeld.pop_front();
        return 1;
    }
    return MsgReceive(out, timeout) == 1 && *out != nullptr ? 1 : 0;
}

void ChgMgrInitialize(void) {
    static const struct {
        int32_t type;
        MsgWaitHandlerT handler;
    } kHandlers[] = {
        {1000, exitWait}, {3, exitWait},    {4, exitWait},    {5, exitWait},     {6, exitWait},
        {2707, exitWait}, {1025, exitWait}, {1006, exitWait}, {1010, serveTask}, {2705, channelDown},
        {2563, hold},     {2565, hold},     {2567, hold},     {2569, hold},      {2571, hold},
        {2592, hold},     {2593, hold},     {1103, hold},     {-1, nullptr},
    };
    for (int i = 0; kHandlers[i].type != -1; ++i)
        MsgWaitAddHandler(kHandlers[i].type, kHandlers[i].handler, nullptr);
}

} // extern "C"

int main(int argc, char** argv) {
    return ChgMgrMain(argc, argv);
}
