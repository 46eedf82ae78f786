/*
 * devtapesys - the system tape driver: tape drives reached through the operating system's
 * own tape interface. It supports nothing: every operation answers 266 (unsupported) and
 * leaves its arguments as they were, and its device scan reports no drive. Tape drives are
 * served by the SCSI tape driver. Traces go under "TAPESYS".
 */
#include "devmgr.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("TAPESYS")

namespace {

/* unsupported - the one answer of every operation, whatever its arguments */
template <typename... Args> int32_t unsupported(DevMgrDevFdO*, Args...) {
    return DEV_UNSUPPORTED;
}

int32_t tapeOpen(DevMgrDevFdO*, ListO*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevTapeOpen() unsupported");
    return DEV_UNSUPPORTED;
}

int32_t tapeScan(DevMgrAddDeviceT, void*) {
    return DEV_SUCCESS;
}

} // namespace

const DevDriverOps gtDevTapeSysOps = {
    "System Tape",
    DEV_CLASS_TAPE,
    tapeOpen,
    unsupported<int64_t*>,
    unsupported<int64_t*>,
    unsupported<int64_t*>,
    unsupported<int64_t*>,
    unsupported<int32_t>,
    unsupported<int32_t>,
    unsupported<uint8_t*, int32_t>,
    unsupported<uint8_t*, int32_t>,
    unsupported<>,
    unsupported<>,
    unsupported<void*>,
    unsupported<void*>,
    unsupported<int32_t>,
    unsupported<>,
    unsupported<uint8_t*, int32_t, int32_t*>,
    unsupported<const uint8_t*, int32_t>,
    unsupported<int32_t*>,
    unsupported<int32_t*>,
    unsupported<char**>,
    unsupported<int64_t*>,
    tapeScan,
    unsupported<int64_t*>,
    unsupported<double*>,
    unsupported<int32_t*>,
    unsupported<int32_t>,
    unsupported<int32_t*, int32_t*>,
    unsupported<int32_t, int32_t, int32_t>,
    unsupported<int32_t*>,
    nullptr,
    nullptr,
};
