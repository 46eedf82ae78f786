/*
 * devopticalsys - the system optical driver ("Sys Optical", class 1005120, device type 4): a
 * DVD-RAM drive configured by hand, with the same disc format, commands, options, waits and
 * messages as the SCSI optical driver (devoptical.cpp holds them). It differs in two ways: a
 * load answers the status of its positioning to segment 0 (0 for a labelled disc, 269 for a
 * blank one, which the request handlers take as blank media), and the SCSI scan never claims
 * a drive for it. Traces go under "OPTSYS".
 */
#include "core/memory.h"
#include "core/strbase.h"
#include "devoptical.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("OPTSYS")

namespace {

const devopt::Flavour kSys = {kModuleTag, DevOptSysRead, DevOptSysWrite};

} // namespace

DevDiskContextO* DevOptSysCreateContext(DevMgrDevFdO* device) {
    return devopt::CreateContext(kSys, device);
}

int32_t DevOptSysOpenDevice(DevMgrDevFdO* device, ListO*) {
    return devopt::Open(kSys, device);
}

int32_t DevOptSysCloseDevice(DevMgrDevFdO* device) {
    return devopt::Close(kSys, device);
}

int32_t DevOptSysCloseWriteSegment(DevMgrDevFdO* device) {
    return devopt::CloseWriteSegment(kSys, device);
}

int32_t DevOptSysLoadMedia(DevMgrDevFdO* device, void*) {
    int32_t position = DEV_FAILED;
    int32_t result = devopt::Load(kSys, device, &position);
    return result == DEV_SUCCESS ? position : result;
}

int32_t DevOptSysUnloadMedia(DevMgrDevFdO* device, int32_t eject) {
    return devopt::Unload(kSys, device, eject);
}

int32_t DevOptSysCheckMedia(DevMgrDevFdO* device) {
    return devopt::Check(kSys, device);
}

int32_t DevOptSysGetLengthOfMedia(DevMgrDevFdO* device, int64_t* capacity) {
    return devopt::Capacity(kSys, device, capacity);
}

int32_t DevOptSysIsWriteProtected(DevMgrDevFdO* device, int32_t* on) {
    return devopt::WriteProtected(kSys, device, on);
}

int32_t DevOptSysGetReadErrors(DevMgrDevFdO* device, int32_t* count) {
    return devopt::ErrorCount(device, "Read", count, false);
}

int32_t DevOptSysGetWriteErrors(DevMgrDevFdO* device, int32_t* count) {
    return devopt::ErrorCount(device, "Write", count, true);
}

int32_t DevOptSysGetMediaString(DevMgrDevFdO* device, char** text) {
    return DevOptScsiGetMediaString(device, text);
}

int32_t DevOptSysGetMediaType(DevMgrDevFdO*) {
    return DEV_MEDIA_KIND_OPTICAL;
}

int32_t DevOptSysIdentifyScsiDevice(ScsiFdO*, DevMgrAddDeviceT, void*) {
    return 0;
}

int32_t DevOptSysRead(DevMgrDevFdO* device, int64_t position, uint8_t* buffer, int32_t length,
                      int32_t quiet) {
    return devopt::Transfer(kSys, device, position, buffer, length, quiet, false);
}

int32_t DevOptSysWrite(DevMgrDevFdO* device, int64_t position, uint8_t* buffer, int32_t length,
                       int32_t quiet) {
    return devopt::Transfer(kSys, device, position, buffer, length, quiet, true);
}

const DevDriverOps gtDevOptSysOps = {
    "Sys Optical",
    DEV_CLASS_DISK,
    DevOptSysOpenDevice,
    DevDiskGetSpaceLeft,
    DevDiskGetPhysicalDataWritten,
    DevDiskGetMediaReserve,
    DevDiskGetSegmentWarning,
    DevDiskPositionBlock,
    DevDiskPositionSegment,
    DevDiskReadData,
    DevDiskWriteData,
    DevOptSysCloseWriteSegment,
    DevOptSysCloseDevice,
    DevDiskInitMedia,
    DevOptSysLoadMedia,
    DevOptSysUnloadMedia,
    DevOptSysCheckMedia,
    DevDiskReadHeader,
    DevDiskWriteHeader,
    DevOptSysGetReadErrors,
    DevOptSysGetWriteErrors,
    DevOptSysGetMediaString,
    DevOptSysGetLengthOfMedia,
    devopt::NoScan,
    DevDiskGetMediaDiscardThreshold,
    nullptr,
    DevOptSysIsWriteProtected,
    DevDiskSetBlockSize,
    DevDiskGetPosition,
    DevDiskSetPosition,
    DevDiskGetBlockSize,
    DevOptSysIdentifyScsiDevice,
    DevOptSysGetMediaType,
};
