/*
 * devdriver - what the device drivers share: the slot of an open device's driver context.
 *
 * A driver keeps its per-device state in the last word of the descriptor's DRIVE_FD, a
 * process-local pointer that is never sent. A descriptor that came without a DRIVE_FD gets
 * an empty one on first use; one whose driver object is of another kind keeps its context
 * in a side table instead, so that the media manager's object is never reshaped.
 *
 * The descriptor of a drive the SCSI scan found is made here for every driver that claims one.
 */
#include <map>
#include <string>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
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

DevMgrDevFdO* DevMgrNewScannedDevice(ScsiFdO* handle, int32_t type, const char* service) {
    MemPoolId pool = MemGetDefaultPoolId();
    DevDriveFdO* drive = nullptr;
    DevMgrDevFdO* device = nullptr;
    if (handle == nullptr || ObjCreate(&drive, DevDriveFdO, DRIVE_FD_MAGIC, DRIVE_FD_FORMAT, pool) != 1 ||
        ObjCreate(&device, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, pool) != 1) {
        ObjRelease(&drive);
        return nullptr;
    }
    const char* vendor = handle->vendor != nullptr ? handle->vendor : "";
    const char* product = handle->product != nullptr ? handle->product : "";
    const char* path = handle->path != nullptr ? handle->path : "";
    drive->options = handle->options;
    if (drive->options != nullptr)
        ObjIncRefCount(drive->options);
    drive->name = StrDuplicateIntoPool(path, pool);
    drive->vendor = StrDuplicateIntoPool(vendor, pool);
    drive->product = StrDuplicateIntoPool(product, pool);
    device->oOptions = handle->options;
    if (device->oOptions != nullptr)
        ObjIncRefCount(device->oOptions);
    std::string name = std::string(path) + " (" + vendor + " " + product + ")";
    device->pszName = StrDuplicateIntoPool(name.c_str(), pool);
    device->pszService = StrDuplicateIntoPool(service, pool);
    device->lType = type;
    device->pszMachine = StrDuplicateIntoPool(SysLocalMachineName(), pool);
    device->oDeviceFd = drive;
    return device;
}
