/*
 * NAME
 *      hvsvdldevmgr - the device manager of one drive of a virtual disk library
 *
 * SYNOPSIS
 *      hvsvdldevmgr [INSTANCE]
 *
 * DESCRIPTION
 *      The shared device-manager units (devmgr.h) with one driver, "SVDL channel" (devsvdl.cpp),
 *      and this program's own variant hooks. The hooks are the DevMgrVariant* functions the
 *      shared units call; defined here, in the program, they take the place of the local
 *      program's set in the device-manager library (the dynamic linker binds the library's
 *      calls to the program's definitions). NdmpMoverState likewise answers from the local
 *      mover in place of the NDMP library's.
 *
 *      Only device type 6 is served; the log file is "hvsvdldevmgr%s.log".
 */
#include <stdio.h>

#include <string>

#include "core/context.h"
#include "core/msgchannel.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "devmgr.h"
#include "devmgrstats.h"
#include "devmover.h"
#include "hv/tracemodule.h"
#include "ndmp/ndmp.h"

HV_TRACE_MODULE("DEVRAW")

extern "C" const DevDriverOps gtDevRawOps;

extern "C" {

/* ---- The hooks under their own names ---- */

const DevDriverOps* const* DevRawGetDriverList(void) {
    static const DevDriverOps* const list[] = {&gtDevRawOps, nullptr};
    return list;
}

int32_t DevRawSetupDevice(void) {
    DevMgrDevFdO* device = gtDevMgr.device;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Setup FD at %p", static_cast<void*>(device));
    if (device == nullptr || device->lType != 6) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got unexpected device interface type (%ld)",
                    long(device != nullptr ? device->lType : -1));
        return 0;
    }
    std::string title = gtDevMgr.manager != nullptr && gtDevMgr.manager->machineName != nullptr
                            ? gtDevMgr.manager->machineName
                            : "";
    title += std::string(": Disk File (") + (device->pszName != nullptr ? device->pszName : "") + ")";
    ProcSetTitle(title.c_str());
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Raw drive '%s' found",
                device->pszName != nullptr ? device->pszName : "");
    gtDevMgr.driver = gtDevRawOps;
    gtDevMgr.haveDriver = 1;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Found a device interface for type %ld", long(device->lType));
    DevMgrStatsReadConfig();
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Change from state '%s' to 'Idle'",
                DevMgrStateName(gtDevMgr.state));
    gtDevMgr.state = DEVMGR_STATE_IDLE;
    return 1;
}

void DevRawLogFileName(char* out, int32_t size, const char* instance) {
    snprintf(out, size_t(size), "hvsvdldevmgr%s.log", instance != nullptr ? instance : "(null)");
}

/* DevRawOpenWithPosition - the shared open with position (devmgrmedia.cpp) serves this drive as
 * it is: open, then block size and position when the request's position is valid. */
int32_t DevRawOpenWithPosition(void* body) {
    return DevMgrVariantOpenWithPosition(body);
}

int32_t DevRawOpenDeviceNdmp(void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevMgrOpenDeviceNdmp not supported");
    return -1;
}

int32_t DevRawMoverListen(ListO** out, int32_t addressTypes, const char*, int64_t streamOffset,
                          ListO* extensions) {
    return CommonMoverListen(out, addressTypes, nullptr, streamOffset, extensions);
}

int32_t DevRawGetNdmpDevice(void** out) {
    if (out != nullptr)
        *out = nullptr;
    return 1;
}

void DevRawInitialize(void) {
    CommonMoverSetIdle();
    gtDevMgr.ndmpTransferActive = 0;
    gtDevMgr.ndmpDrive = 0;
}

int32_t DevRawTraceTapeState(const char* label) {
    return DevMgrTraceNdmpTapeState(nullptr, label);
}

int32_t DevRawCheckTape(void) {
    return 1;
}

int32_t DevRawUpdateTapeState(void) {
    return 1;
}

void DevRawCleanup(void) {}

int32_t DevRawCheckDeviceChanged(void*) {
    return 1;
}

/* ---- The shared units' names for them ---- */

const DevDriverOps* const* DevMgrVariantGetDriverList(void) {
    return DevRawGetDriverList();
}
int32_t DevMgrVariantSetupDevice(void) {
    return DevRawSetupDevice();
}
void DevMgrVariantLogFileName(char* out, int32_t size, const char* instance) {
    DevRawLogFileName(out, size, instance);
}
int32_t DevMgrVariantOpenDeviceNdmp(void* body) {
    return DevRawOpenDeviceNdmp(body);
}
int32_t DevMgrVariantGetNdmpDevice(void** out) {
    return DevRawGetNdmpDevice(out);
}
void DevMgrVariantInitialize(void) {
    DevRawInitialize();
}
void DevMgrVariantCleanup(void) {
    DevRawCleanup();
}
int32_t DevMgrVariantCheckDeviceChanged(void* body) {
    return DevRawCheckDeviceChanged(body);
}
int32_t DevMgrVariantMoverListen(ListO** out, int32_t addressTypes, const char* server, int64_t streamOffset,
                                 ListO* extensions) {
    return DevRawMoverListen(out, addressTypes, server, streamOffset, extensions);
}
int32_t DevMgrVariantCheckTape(void) {
    return DevRawCheckTape();
}
int32_t DevMgrVariantTraceTapeState(const char* label) {
    return DevRawTraceTapeState(label);
}
int32_t DevMgrVariantUpdateTapeState(void) {
    return DevRawUpdateTapeState();
}

int32_t DevMgrVariantChannelDown(MsgMessageO* message, void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Received a Command channel down");
    if (message != nullptr && message->source != nullptr) {
        MsgAddressO* channel = message->source;
        ObjIncRefCount(channel);
        MsgChannelClose(&channel);
        ObjRelease(&channel);
    }
    return 0;
}

int32_t DevMgrNdmpRelease(void* cookie) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevMgrNdmpRelease(%p)", cookie);
    return DevMgrMoverStop();
}

/* NdmpMoverState - the local mover's state, in the NDMP reply's form */
int32_t NdmpMoverState(NdmpMoverGetStateReplyO** out, NdmpChannelO*) {
    int32_t ok = out != nullptr ? CommonMoverState(out) : 0;
    if (ok && *out != nullptr) {
        (*out)->error = 0;
        (*out)->mode = 0;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s = NdmpMoverState(%p)", ok ? "TRUE" : "FALSE",
                static_cast<void*>(out));
    return ok;
}

} // extern "C"

int main(int argc, char** argv) {
    ContextInitialize();
    return DevMgrMain(argc, argv);
}
