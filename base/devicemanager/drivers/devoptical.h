/*
 * NAME
 *      devoptical - the optical drivers: rewritable DVD-RAM discs in MMC drives, in the disk
 *      media format of devdisk.h, found by the SCSI scan ("Scsi Optical", type 3) or
 *      configured by hand ("Sys Optical", type 4); both class 1005120
 *
 * SYNOPSIS
 *      extern const DevDriverOps gtDevOptScsiOps;
 *      extern const DevDriverOps gtDevOptSysOps;
 *      int32_t DevOptScsiLoadMedia(DevMgrDevFdO* device, void* body);
 *      int32_t DevOptScsiIdentifyScsiDevice(ScsiFdO* handle, DevMgrAddDeviceT add, void* cookie);
 *      DevDiskContextO* DevOptSysCreateContext(DevMgrDevFdO* device);
 *      ... (the full list below)
 *
 * DESCRIPTION
 *      The disk context's device object is the drive's SCSI handle; P is the disc's logical
 *      block length from READ CAPACITY. Raw transfers are one READ(10) or WRITE(10) of whole
 *      logical blocks: 0, 269 on BLANK CHECK (an unrecorded area), 257 on another sense
 *      (the position is lost), else the SCSI library's result unchanged. Loading waits for
 *      the disc ("No Media Timeout", "Not Ready Timeout" of category "SCSI Optical"), locks
 *      it in, reads the capacity, sets the write cache ("Disable Write Cache") and forced
 *      write verification ("Force Write Verify"), and positions to segment 0. The two
 *      drivers differ only in their trace class ("OPTSCSI", "OPTSYS"), in the result of a
 *      load (the SCSI driver answers 0, the system driver the status of the positioning:
 *      269 for a blank disc) and in the scan: only the SCSI driver claims drives, those of
 *      peripheral type 5 whose capabilities page (0x2A) says DVD-RAM read and write.
 *      devoptical.cpp holds what both share; devopticalscsi.cpp and devopticalsys.cpp each
 *      its table and entry points.
 *
 * DIAGNOSTICS
 *      A check of a drive that is open goes through the open device's handle and leaves it
 *      open and usable; a closed drive is checked through a temporary context and handle.
 */
#ifndef HV_DEVICEMANAGER_DEVOPTICAL_H
#define HV_DEVICEMANAGER_DEVOPTICAL_H

#include <stdint.h>

#include "devdisk.h"
#include "devmgr.h"
#include "scsi/scsicmd.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const DevDriverOps gtDevOptScsiOps;
extern const DevDriverOps gtDevOptSysOps;

int32_t DevOptScsiOpenDevice(DevMgrDevFdO* device, ListO* identification);
int32_t DevOptScsiCloseDevice(DevMgrDevFdO* device);
int32_t DevOptScsiCloseWriteSegment(DevMgrDevFdO* device);
int32_t DevOptScsiLoadMedia(DevMgrDevFdO* device, void* body);
int32_t DevOptScsiUnloadMedia(DevMgrDevFdO* device, int32_t eject);
int32_t DevOptScsiCheckMedia(DevMgrDevFdO* device);
int32_t DevOptScsiGetLengthOfMedia(DevMgrDevFdO* device, int64_t* capacity);
int32_t DevOptScsiIsWriteProtected(DevMgrDevFdO* device, int32_t* on);
int32_t DevOptScsiGetReadErrors(DevMgrDevFdO* device, int32_t* count);
int32_t DevOptScsiGetWriteErrors(DevMgrDevFdO* device, int32_t* count);
int32_t DevOptScsiGetMediaString(DevMgrDevFdO* device, char** text);
int32_t DevOptScsiGetMediaType(DevMgrDevFdO* device);
int32_t DevOptScsiIdentifyScsiDevice(ScsiFdO* handle, DevMgrAddDeviceT add, void* cookie);
int32_t DevOptScsiRead(DevMgrDevFdO* device, int64_t position, uint8_t* buffer, int32_t length,
                       int32_t quiet);
int32_t DevOptScsiWrite(DevMgrDevFdO* device, int64_t position, uint8_t* buffer, int32_t length,
                        int32_t quiet);

/* The disk context and SCSI handle of a drive, made for opening and checking alike. */
DevDiskContextO* DevOptSysCreateContext(DevMgrDevFdO* device);
int32_t DevOptSysOpenDevice(DevMgrDevFdO* device, ListO* identification);
int32_t DevOptSysCloseDevice(DevMgrDevFdO* device);
int32_t DevOptSysCloseWriteSegment(DevMgrDevFdO* device);
int32_t DevOptSysLoadMedia(DevMgrDevFdO* device, void* body);
int32_t DevOptSysUnloadMedia(DevMgrDevFdO* device, int32_t eject);
int32_t DevOptSysCheckMedia(DevMgrDevFdO* device);
int32_t DevOptSysGetLengthOfMedia(DevMgrDevFdO* device, int64_t* capacity);
int32_t DevOptSysIsWriteProtected(DevMgrDevFdO* device, int32_t* on);
int32_t DevOptSysGetReadErrors(DevMgrDevFdO* device, int32_t* count);
int32_t DevOptSysGetWriteErrors(DevMgrDevFdO* device, int32_t* count);
int32_t DevOptSysGetMediaString(DevMgrDevFdO* device, char** text);
int32_t DevOptSysGetMediaType(DevMgrDevFdO* device);
int32_t DevOptSysIdentifyScsiDevice(ScsiFdO* handle, DevMgrAddDeviceT add, void* cookie);
int32_t DevOptSysRead(DevMgrDevFdO* device, int64_t position, uint8_t* buffer, int32_t length, int32_t quiet);
int32_t DevOptSysWrite(DevMgrDevFdO* device, int64_t position, uint8_t* buffer, int32_t length,
                       int32_t quiet);

#ifdef __cplusplus
}

/* What the two drivers share, told apart by their flavour. */
namespace devopt {

struct Flavour {
    const char* tag; /* trace class, padded with eight blanks */
    DevDiskRawT read;
    DevDiskRawT write;
};

/* The SCSI handle of a device's disk context, or null. */
ScsiFdO* HandleOf(DevDiskContextO* context);
DevDiskContextO* CreateContext(const Flavour& f, DevMgrDevFdO* device);
int32_t Open(const Flavour& f, DevMgrDevFdO* device);
int32_t Close(const Flavour& f, DevMgrDevFdO* device);
/* CloseWriteSegment - the disk format's segment end, then the drive's cache flushed to the disc */
int32_t CloseWriteSegment(const Flavour& f, DevMgrDevFdO* device);
/* 0 loaded (positioning tried, its status in *position), 257 not ready, or READ CAPACITY's failure. */
int32_t Load(const Flavour& f, DevMgrDevFdO* device, int32_t* position);
int32_t Unload(const Flavour& f, DevMgrDevFdO* device, int32_t eject);
int32_t Check(const Flavour& f, DevMgrDevFdO* device);
int32_t Capacity(const Flavour& f, DevMgrDevFdO* device, int64_t* capacity);
int32_t WriteProtected(const Flavour& f, DevMgrDevFdO* device, int32_t* on);
int32_t ErrorCount(DevMgrDevFdO* device, const char* prefix, int32_t* count, bool withoutContext);
int32_t Transfer(const Flavour& f, DevMgrDevFdO* device, int64_t position, uint8_t* buffer, int32_t length,
                 int32_t quiet, bool write);
/* The empty device scan both tables carry. */
int32_t NoScan(DevMgrAddDeviceT add, void* cookie);

} // namespace devopt

#endif

#endif
