/*
 * devopticalscsi - the SCSI optical driver ("Scsi Optical", class 1005120, device type 3):
 * DVD-RAM discs in MMC drives that the SCSI device scan finds, in the disk media format.
 *
 * The slots are those of devdisk.h for the format and devoptical.cpp's shared operations
 * for the drive. A load answers 0 once the disc is ready, locked in and measured, whatever
 * the positioning to segment 0 found. The scan claims a device of peripheral type 5 only
 * when MODE SENSE of the capabilities page (0x2A, 50 bytes) sets both DVD-RAM bits:
 *   OFFSET  SIZE  DESCRIPTION
 *   0       4     mode parameter header (no block descriptors)
 *   4       1     page code 0x2A
 *   6       1     bit 5 (0x20): DVD-RAM read
 *   7       1     bit 5 (0x20): DVD-RAM write
 * Traces go under "OPTSCSI".
 */
#include <string.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "devoptical.h"
#include "hv/tracemodule.h"
#include "scsi/scsicdb.h"
#include "scsi/scsilut.h"
#include "scsi/scsiopen.h"

HV_TRACE_MODULE("OPTSCSI")

namespace {

const devopt::Flavour kScsi = {kModuleTag, DevOptScsiRead, DevOptScsiWrite};

constexpr int32_t kCapabilitiesLength = 50;

/* dvdRamCapable - the capabilities page asked until it answers without a unit attention */
bool dvdRamCapable(ScsiFdO* handle) {
    uint8_t d[kCapabilitiesLength];
    for (;;) {
        ScsiCmdO* c = hvscsi::Prepare(handle, 6, handle->shortTimeout);
        c->cdb[0] = 0x1A;
        c->cdb[1] = 0x08;
        c->cdb[2] = 0x2A;
        c->cdb[4] = kCapabilitiesLength;
        memset(d, 0, sizeof d);
        hvscsi::SetData(c, d, sizeof d, SCSI_DIR_IN);
        int32_t result = ScsiCmd(handle, 0);
        if (result == 0)
            return (d[6] & 0x20) != 0 && (d[7] & 0x20) != 0;
        if (result != 2)
            return false;
        int32_t key = handle->command->sense[2] & 0x0F;
        int32_t code = int32_t(handle->command->sense[12]) << 8 | handle->command->sense[13];
        if (key != 6) {
            const char* name = ScsiLookup(key, 3);
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected sense %s, ASC 0x%04x",
                        name != nullptr ? name : "", unsigned(code));
            return false;
        }
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unit attention, ASC 0x%04x", unsigned(code));
    }
}

} // namespace

int32_t DevOptScsiOpenDevice(DevMgrDevFdO* device, ListO*) {
    return devopt::Open(kScsi, device);
}

int32_t DevOptScsiCloseDevice(DevMgrDevFdO* device) {
    return devopt::Close(kScsi, device);
}

int32_t DevOptScsiCloseWriteSegment(DevMgrDevFdO* device) {
    return devopt::CloseWriteSegment(kScsi, device);
}

int32_t DevOptScsiLoadMedia(DevMgrDevFdO* device, void*) {
    int32_t position = 0;
    return devopt::Load(kScsi, device, &position);
}

int32_t DevOptScsiUnloadMedia(DevMgrDevFdO* device, int32_t eject) {
    return devopt::Unload(kScsi, device, eject);
}

int32_t DevOptScsiCheckMedia(DevMgrDevFdO* device) {
    return devopt::Check(kScsi, device);
}

int32_t DevOptScsiGetLengthOfMedia(DevMgrDevFdO* device, int64_t* capacity) {
    return devopt::Capacity(kScsi, device, capacity);
}

int32_t DevOptScsiIsWriteProtected(DevMgrDevFdO* device, int32_t* on) {
    return devopt::WriteProtected(kScsi, device, on);
}

int32_t DevOptScsiGetReadErrors(DevMgrDevFdO* device, int32_t* count) {
    return devopt::ErrorCount(device, "Read", count, false);
}

int32_t DevOptScsiGetWriteErrors(DevMgrDevFdO* device, int32_t* count) {
    return devopt::ErrorCount(device, "Write", count, true);
}

int32_t DevOptScsiGetMediaString(DevMgrDevFdO*, char** text) {
    if (text != nullptr)
        *text = StrDuplicateIntoPool("Optical", MemGetDefaultPoolId());
    return DEV_SUCCESS;
}

int32_t DevOptScsiGetMediaType(DevMgrDevFdO*) {
    return DEV_MEDIA_KIND_OPTICAL;
}

int32_t DevOptScsiRead(DevMgrDevFdO* device, int64_t position, uint8_t* buffer, int32_t length,
                       int32_t quiet) {
    return devopt::Transfer(kScsi, device, position, buffer, length, quiet, false);
}

int32_t DevOptScsiWrite(DevMgrDevFdO* device, int64_t position, uint8_t* buffer, int32_t length,
                        int32_t quiet) {
    return devopt::Transfer(kScsi, device, position, buffer, length, quiet, true);
}

int32_t DevOptScsiIdentifyScsiDevice(ScsiFdO* handle, DevMgrAddDeviceT add, void* cookie) {
    if (handle == nullptr || handle->command == nullptr || (handle->deviceType & 0xFF) != 5 ||
        !dvdRamCapable(handle))
        return 0;
    ScsiClose(handle);
    DevMgrDevFdO* device = DevMgrNewScannedDevice(handle, 3, "Device Manager");
    if (device == nullptr)
        return 0;
    /* The drive keeps the scan's handle as its local context. */
    ObjIncRefCount(handle);
    static_cast<DevDriveFdO*>(device->oDeviceFd)->localContext = handle;
    if (add != nullptr)
        add(device, cookie, gtDevOptScsiOps.name);
    ObjRelease(&device);
    return 1;
}

const DevDriverOps gtDevOptScsiOps = {
    "Scsi Optical",
    DEV_CLASS_DISK,
    DevOptScsiOpenDevice,
    DevDiskGetSpaceLeft,
    DevDiskGetPhysicalDataWritten,
    DevDiskGetMediaReserve,
    DevDiskGetSegmentWarning,
    DevDiskPositionBlock,
    DevDiskPositionSegment,
    DevDiskReadData,
    DevDiskWriteData,
    DevOptScsiCloseWriteSegment,
    DevOptScsiCloseDevice,
    DevDiskInitMedia,
    DevOptScsiLoadMedia,
    DevOptScsiUnloadMedia,
    DevOptScsiCheckMedia,
    DevDiskReadHeader,
    DevDiskWriteHeader,
    DevOptScsiGetReadErrors,
    DevOptScsiGetWriteErrors,
    DevOptScsiGetMediaString,
    DevOptScsiGetLengthOfMedia,
    devopt::NoScan,
    DevDiskGetMediaDiscardThreshold,
    nullptr,
    DevOptScsiIsWriteProtected,
    DevDiskSetBlockSize,
    DevDiskGetPosition,
    DevDiskSetPosition,
    DevDiskGetBlockSize,
    DevOptScsiIdentifyScsiDevice,
    DevOptScsiGetMediaType,
};
