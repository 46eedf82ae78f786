/*
 * chgmgrvariant - the hooks of hvchgmgr: the libraries it serves (SCSI media changers, type
 * 5, and disk-file libraries, type 7), its process title, root name and log file name, and
 * a plain receive with time-out.
 */
#include <stdio.h>
#include <string>

#include "chgmgr.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("CHGMGR")

/* The driver tables of the library types this program serves. Each is defined by its driver
 * unit; a program linked without a driver has no table for that type. */
extern "C" const ChgOps gtChgScsiOps __attribute__((weak));
extern "C" const ChgOps gtChgDiskOps __attribute__((weak));

namespace {

const ChgOps* tableFor(int32_t type) {
    return type == CHG_LIBRARY_SCSI ? &gtChgScsiOps : type == CHG_LIBRARY_DISK ? &gtChgDiskOps : nullptr;
}

} // namespace

extern "C" {

const ChgOps* const* ChgMgrGetOpsList(void) {
    static const ChgOps* list[3];
    int n = 0;
    for (const ChgOps* ops : {&gtChgScsiOps, &gtChgDiskOps})
        if (ops != nullptr)
            list[n++] = ops;
    list[n] = nullptr;
    return list;
}

int32_t ChgMgrSetDevice(MsgAddressO* manager, DevMgrDevFdO* device, ChgOps* ops) {
    if (device == nullptr || !ObjCheckType(device, DEVMGR_DEVFD_MAGIC) || ops == nullptr)
        return 0;
    std::string title =
        std::string(manager != nullptr && manager->machineName != nullptr ? manager->machineName : "") +
        ": Library Manager (" + (device->pszName != nullptr ? device->pszName : "") + ")";
    ProcSetTitle(title.c_str());
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "set title to %s", title.c_str());
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "oDevFd %p Type %ld", static_cast<void*>(device),
                long(device->lType));
    const ChgOps* table = tableFor(device->lType);
    if (table == nullptr)
        return 0;
    *ops = *table;
    return 1;
}

const char* ChgMgrRootName(void) {
    return "Robotic Libraries";
}

void ChgMgrLogFileName(char* buffer, int32_t size, const char* instance) {
    if (buffer != nullptr && size > 0)
        snprintf(buffer, size_t(size), "hvchgmgr%s.log", instance != nullptr ? instance : "");
}

int32_t ChgMgrReceive(MsgMessageO** out, TimeTimeoutO* timeout) {
    return MsgReceive(out, timeout) == 1 && *out != nullptr ? 1 : 0;
}

void ChgMgrInitialize(void) {}

} // extern "C"
