/*
 * devdriver - what the device drivers share: the slot of an open device's driver context.
 *
 * A driver keeps its per-device state in the last word of the descriptor's DRIVE_FD, a
 * process-local pointer that is never sent. A descriptor that came without a DRIVE_FD gets
 * an empty one on first use; one whose driver object is of another kind keeps its context
 * in a side table instead, so that the media manager's object is never reshaped.
 */
#include <map>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "devmgr.h"

namespace {

std::map<const DevMgrDevFdO*, void*>& sideContexts() {
    static std::map<const DevMgrDevFdO*, void*> contexts;
    return contexts;
}

} // namespace

void** DevMgrDriverContextSlot(DevMgrDevFdO* device) {
    if (device == nullptr)
        return nullptr;
    if (device->oDeviceFd == nullptr) {
        DevDriveFdO* drive = nullptr;
        if (ObjCreate(&drive, DevDriveFdO, DRIVE_FD_MAGIC, DRIVE_FD_FORMAT, MemGetDefaultPoolId()) != 1)
            return nullptr;
        device->oDeviceFd = drive;
    }
    if (ObjCheckType(device->oDeviceFd, DRIVE_FD_MAGIC))
        return &static_cast<DevDriveFdO*>(device->oDeviceFd)->localContext;
    return &sideContexts()[device];
}
