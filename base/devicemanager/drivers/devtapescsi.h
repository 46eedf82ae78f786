/*
 * NAME
 *      devtapescsi - the SCSI tape driver ("Scsi Tape", class 1005110)
 *
 * SYNOPSIS
 *      extern const DevDriverOps gtDevTapeScsiOps;
 *      void DevTapeScsiRegisterKinds(void);
 *
 * DESCRIPTION
 *      The driver's operations and the command routines they are built from. Every command
 *      routine clears the handle's command block, fills it and sends it through
 *      DevTapeScsiCmd, which treats RECOVERED ERROR as NO SENSE and drops sense data that
 *      carries neither a key nor a flag. Results are those of ScsiCmd (0, 2 CHECK
 *      CONDITION, 257, 272); the operations return device codes of msgdevmgr.h.
 */
#ifndef HV_DEVICEMANAGER_DEVTAPESCSI_H
#define HV_DEVICEMANAGER_DEVTAPESCSI_H

#include <stdint.h>

#include "devmgr.h"
#include "scsi/scsicmd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* SCSI_TAPE_CONTEXT "o;i;i;b;b;b;b;b;b;b;": one open drive. */
typedef struct ScsiTapeContextO {
    ScsiFdO* handle;            /* o: the drive's SCSI handle */
    int32_t lSegment;           /* i: current segment */
    int32_t lBlock;             /* i: block within the segment, -1 at the end of data */
    int32_t bLostPosition;      /* b: reads, writes and block moves refused until positioned */
    int32_t bAtEOM;             /* b: a write has met the early warning */
    int32_t bAllowResize;       /* b: a transfer of another size may change the block size */
    int32_t bManageCompression; /* b: compression is set at every positioning */
    int32_t bCompressionOn;     /* b: the compression wanted */
    int32_t bModeSelectPF;      /* b: the drive wants PF on the block-size MODE SELECT */
    int32_t bCleaningTape;      /* b: a cleaning cartridge is loaded */
} ScsiTapeContextO;

extern const DevDriverOps gtDevTapeScsiOps;
void DevTapeScsiRegisterKinds(void);

/* Command routines. */
int32_t DevTapeScsiCmd(ScsiFdO* handle);
int32_t DevTapeScsiTestUnitReady(ScsiFdO* handle);
int32_t DevTapeScsiLoadUnload(ScsiFdO* handle, int32_t flags);
int32_t DevTapeScsiRewind(ScsiFdO* handle);
int32_t DevTapeScsiSpace(ScsiFdO* handle, int32_t code, int32_t count);
int32_t DevTapeScsiWriteFilemarks(ScsiFdO* handle, int32_t flags, int32_t count);
int32_t DevTapeScsiPreventAllow(ScsiFdO* handle, int32_t prevent);
int32_t DevTapeScsiRequestSense(ScsiFdO* handle, uint8_t* buffer, int32_t length);
int32_t DevTapeScsiLogSense(ScsiFdO* handle, int32_t page, uint8_t* buffer, int32_t length);
int32_t DevTapeScsiSenseBlockSize(ScsiFdO* handle, int32_t* size);
int32_t DevTapeScsiSenseWriteProtect(ScsiFdO* handle, int32_t* on);
int32_t DevTapeScsiSenseDensity(ScsiFdO* handle, int32_t* density);
int32_t DevTapeScsiSenseMediaType(ScsiFdO* handle, int32_t* type);
int32_t DevTapeScsiIsWormMedia(ScsiFdO* handle);
int32_t DevTapeScsiSetDataCompression(ScsiFdO* handle, int32_t on);
int32_t DevTapeScsiModeSelectBlockSize(DevMgrDevFdO* device, int32_t size);
int32_t DevTapeScsiSetCompression(DevMgrDevFdO* device, int32_t on);
int32_t DevTapeScsiResetLogs(DevMgrDevFdO* device);
int32_t DevTapeScsiFlushFileMark(ScsiFdO* handle, DevDriveFdO* drive);

/* Driver operations. */
int32_t DevTapeScsiOpenDevice(DevMgrDevFdO* device, ListO* identification);
int32_t DevTapeScsiCloseDevice(DevMgrDevFdO* device);
int32_t DevTapeScsiPositionBlock(DevMgrDevFdO* device, int32_t count);
int32_t DevTapeScsiPositionSegment(DevMgrDevFdO* device, int32_t segment);
int32_t DevTapeScsiSetBlockSize(DevMgrDevFdO* device, int32_t size);
int32_t DevTapeScsiGetBlockSize(DevMgrDevFdO* device, int32_t* size);
int32_t DevTapeScsiGetPosition(DevMgrDevFdO* device, int32_t* segment, int32_t* block);
int32_t DevTapeScsiSetPosition(DevMgrDevFdO* device, int32_t segment, int32_t block, int32_t wait);
int32_t DevTapeScsiIsWriteProtected(DevMgrDevFdO* device, int32_t* on);
int32_t DevTapeScsiReadData(DevMgrDevFdO* device, uint8_t* buffer, int32_t size);
int32_t DevTapeScsiWriteData(DevMgrDevFdO* device, uint8_t* buffer, int32_t size);
int32_t DevTapeScsiReadHeader(DevMgrDevFdO* device, uint8_t* buffer, int32_t size, int32_t* length);
int32_t DevTapeScsiWriteHeader(DevMgrDevFdO* device, const uint8_t* data, int32_t size);
int32_t DevTapeScsiCloseWriteSegment(DevMgrDevFdO* device);
int32_t DevTapeScsiInitMedia(DevMgrDevFdO* device, void* first);
int32_t DevTapeScsiGetSpaceLeft(DevMgrDevFdO* device, int64_t* bytes);
int32_t DevTapeScsiGetMediaReserve(DevMgrDevFdO* device, int64_t* bytes);
int32_t DevTapeScsiGetSegmentWarning(DevMgrDevFdO* device, int64_t* bytes);
int32_t DevTapeScsiGetMediaDiscardThreshold(DevMgrDevFdO* device, int64_t* bytes);
int32_t DevTapeScsiGetPhysicalDataWritten(DevMgrDevFdO* device, int64_t* bytes);
int32_t DevTapeScsiGetReadErrors(DevMgrDevFdO* device, int32_t* count);
int32_t DevTapeScsiGetWriteErrors(DevMgrDevFdO* device, int32_t* count);
int32_t DevTapeScsiIsWorm(DevMgrDevFdO* device);
int32_t DevTapeScsiGetLengthOfMedia(DevMgrDevFdO* device, int64_t* bytes);
int32_t DevTapeScsiGetMediaString(DevMgrDevFdO* device, char** text);
/* The ratio of the data written to the tape used; not in the table (its slot has one argument). */
int32_t DevTapeScsiGetCompression(DevMgrDevFdO* device, int64_t mediaLength, int64_t dataWritten,
                                  double* ratio);
int32_t DevTapeScsiIdentifyScsiDevice(ScsiFdO* handle, DevMgrAddDeviceT add, void* user);
ScsiFdO* DevTapeScsiGetHandle(DevMgrDevFdO* device);
int32_t DevTapeScsiLoadMedia(DevMgrDevFdO* device, void* body);
int32_t DevTapeScsiUnloadMedia(DevMgrDevFdO* device, int32_t eject);
int32_t DevTapeScsiDoLoad(DevMgrDevFdO* device, int32_t forLoad);
int32_t DevTapeScsiBruteForceClean(DevMgrDevFdO* device);
int32_t DevTapeScsiIsStopCode(int32_t code, const char* stopCode);
int32_t DevTapeScsiCheckMedia(DevMgrDevFdO* device);

#ifdef __cplusplus
}
#endif

#endif
