/*
 * diskmedium - the medium of a disk-file drive as the media step tests and the scan
 * benchmark lay it out: a medium file made with truncate in the drive's directory, and
 * segments written onto it after its label as a backup leaves them, in blocks of the size
 * of its label (the last block padded with zeros), through the disk-file driver in this
 * process while the drive's device manager stands idle. The device manager reads the chain
 * afresh from the file when it positions.
 */
#ifndef HV_MEDMGR_TESTS_DISKMEDIUM_H
#define HV_MEDMGR_TESTS_DISKMEDIUM_H

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/strbase.h"
#include "devdiskfile.h"
#include "devmgr.h"
#include "hvtest.h"
#include "messages/msgdevmgr.h"

namespace diskmedium {

/* newMedium - an empty medium file of the size in the drive's directory; true when made */
inline bool newMedium(const std::string& drive, const std::string& size = "64M") {
    return hvtest::RunProgram("/bin/mkdir", {"-p", drive}).status == 0 &&
           hvtest::RunProgram("/usr/bin/truncate", {"-s", size, drive + "/VOL001"}).status == 0;
}

/* writeSegments - the segments from segment `first` on, replacing what followed; DEV_SUCCESS
 * or the driver's first failure */
inline int32_t writeSegments(const std::string& drive, const std::vector<std::string>& segments,
                             int32_t first = 1) {
    DevMgrDevFdO* device = nullptr;
    ObjCreate(&device, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
    device->pszName = StrDuplicateIntoPool(drive.c_str(), MemGetDefaultPoolId());
    device->lType = 6;
    const DevDriverOps& ops = gtDevDiskFileOps;
    int32_t status = ops.OpenDevice(device, nullptr);
    if (status == DEV_SUCCESS)
        status = ops.LoadMedia(device, nullptr);
    if (status == DEV_SUCCESS)
        status = ops.PositionSegment(device, first);
    int32_t b = 0;
    if (status == DEV_SUCCESS)
        status = ops.GetBlockSize(device, &b);
    for (const std::string& bytes : segments) {
        if (status != DEV_SUCCESS)
            break;
        std::vector<uint8_t> block(size_t(b) + DEVMGR_BLOCK_HEADROOM);
        for (size_t at = 0; status == DEV_SUCCESS && at < bytes.size(); at += size_t(b)) {
            std::fill(block.begin(), block.end(), 0);
            size_t n = std::min(size_t(b), bytes.size() - at);
            memcpy(block.data() + DEVMGR_BLOCK_HEADROOM, bytes.data() + at, n);
            status = ops.WriteData(device, block.data(), b);
            if (status == DEV_EOM_WARNING)
                status = DEV_SUCCESS;
        }
        if (status == DEV_SUCCESS)
            status = ops.CloseWriteSegment(device);
    }
    ops.CloseDevice(device);
    ObjRelease(&device);
    return status;
}

} // namespace diskmedium

#endif
