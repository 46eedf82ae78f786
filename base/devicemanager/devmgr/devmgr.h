/*
 * NAME
 *      devmgr - the device manager: one process per drive, its context, its driver table and
 *      the seams between the shared units and the program that links them
 *
 * SYNOPSIS
 *      int DevMgrMain(int argc, char** argv);              the program's whole life
 *      extern DevMgrContextT gtDevMgr;                     the one context of the process
 *      extern DevMgrTransferContextT gtTransferContext;    the per-transfer record
 *      int32_t DevMgrSendManagerMsg(type, status, text, result, withDump);
 *      int32_t DevMgrProcessRequest(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      The media manager gives the process its drive in a type-25 task; from then on every
 *      request (DEVMGR_REQUEST_HEADER) is answered with one DEVMGR_RETURN sent to the task's
 *      requester, which is also the only sender whose requests are served. The drive is
 *      reached only through the active driver table, a copy of the chosen driver's 33
 *      operations; every operation takes the device descriptor first and returns a status
 *      code of messages/msgdevmgr.h.
 *
 *      The variant hooks (DevMgrVariant*) are what the local program supplies to the shared
 *      units; each device-manager program links its own.
 *
 * DIAGNOSTICS
 *      Handlers answer a request made in the wrong state with a failure status and leave the
 *      state alone. Requests from any process but the task's requester are traced and
 *      dropped unanswered.
 */
#ifndef HV_DEVICEMANAGER_DEVMGR_H
#define HV_DEVICEMANAGER_DEVMGR_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/trace.h"
#include "core/unique.h"
#include "mediamanager/mediamgr.h"
#include "messages/msgdevmgr.h"
#include "scsi/scsicmd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Process states. */
enum {
    DEVMGR_STATE_UNINITIALIZED = 0,
    DEVMGR_STATE_IDLE = 1,
    DEVMGR_STATE_OPEN_IDLE = 2,
    DEVMGR_STATE_SEGMENT_IDLE = 3,
    DEVMGR_STATE_EXIT = 4,
    DEVMGR_STATE_DATA_TRANSFER = 5,
    DEVMGR_STATE_DATA_TRANSFER_PENDING = 6
};

/* Driver class codes. */
#define DEV_CLASS_NULL 1005100
#define DEV_CLASS_TAPE 1005110
#define DEV_CLASS_DISK 1005120

/* Task interface types the device manager serves. */
#define DEVMGR_TASK_DEVICE_INTERFACE 25
#define DEVMGR_TASK_DEVICE_SEARCH 45

/* Bytes of head room before the data of every buffer handed to ReadData or WriteData. */
#define DEVMGR_BLOCK_HEADROOM 48

/* DRIVE_FD is DevDriveFdO of messages/msgdevmgr.h. */

/* Called by a driver's device scan for every drive it finds. */
typedef int32_t (*DevMgrAddDeviceT)(DevMgrDevFdO* device, void* context, const char* driverName);

/* The 33 operations of a device driver, in their fixed order. */
typedef struct DevDriverOps {
    const char* name;                                                                            /* 0 */
    int32_t classCode;                                                                           /* 1 */
    int32_t (*OpenDevice)(DevMgrDevFdO* device, ListO* identification);                          /* 2 */
    int32_t (*GetSpaceLeft)(DevMgrDevFdO* device, int64_t* bytes);                               /* 3 */
    int32_t (*GetPhysicalDataWritten)(DevMgrDevFdO* device, int64_t* bytes);                     /* 4 */
    int32_t (*GetMediaReserve)(DevMgrDevFdO* device, int64_t* bytes);                            /* 5 */
    int32_t (*GetSegmentWarning)(DevMgrDevFdO* device, int64_t* bytes);                          /* 6 */
    int32_t (*PositionBlock)(DevMgrDevFdO* device, int32_t blocks);                              /* 7 */
    int32_t (*PositionSegment)(DevMgrDevFdO* device, int32_t segment);                           /* 8 */
    int32_t (*ReadData)(DevMgrDevFdO* device, uint8_t* buffer, int32_t size);                    /* 9 */
    int32_t (*WriteData)(DevMgrDevFdO* device, uint8_t* buffer, int32_t size);                   /* 10 */
    int32_t (*CloseWriteSegment)(DevMgrDevFdO* device);                                          /* 11 */
    int32_t (*CloseDevice)(DevMgrDevFdO* device);                                                /* 12 */
    int32_t (*InitMedia)(DevMgrDevFdO* device, void* first);                                     /* 13 */
    int32_t (*LoadMedia)(DevMgrDevFdO* device, void* body);                                      /* 14 */
    int32_t (*UnloadMedia)(DevMgrDevFdO* device, int32_t eject);                                 /* 15 */
    int32_t (*CheckMedia)(DevMgrDevFdO* device);                                                 /* 16 */
    int32_t (*ReadHeader)(DevMgrDevFdO* device, uint8_t* buffer, int32_t size, int32_t* length); /* 17 */
    int32_t (*WriteHeader)(DevMgrDevFdO* device, const uint8_t* data, int32_t size);             /* 18 */
    int32_t (*GetReadErrors)(DevMgrDevFdO* device, int32_t* count);                              /* 19 */
    int32_t (*GetWriteErrors)(DevMgrDevFdO* device, int32_t* count);                             /* 20 */
    int32_t (*GetMediaString)(DevMgrDevFdO* device, char** text);                                /* 21 */
    int32_t (*GetLengthOfMedia)(DevMgrDevFdO* device, int64_t* bytes);                           /* 22 */
    int32_t (*ScanDevices)(DevMgrAddDeviceT add, void* context);                                 /* 23 */
    int32_t (*GetMediaDiscardThreshold)(DevMgrDevFdO* device, int64_t* bytes);                   /* 24 */
    int32_t (*GetCompression)(DevMgrDevFdO* device, double* ratio);                              /* 25 */
    int32_t (*IsWriteProtected)(DevMgrDevFdO* device, int32_t* on);                              /* 26 */
    int32_t (*SetBlockSize)(DevMgrDevFdO* device, int32_t size);                                 /* 27 */
    int32_t (*GetPosition)(DevMgrDevFdO* device, int32_t* segment, int32_t* block);              /* 28 */
    int32_t (*SetPosition)(DevMgrDevFdO* device, int32_t segment, int32_t block, int32_t flag);  /* 29 */
    int32_t (*GetBlockSize)(DevMgrDevFdO* device, int32_t* size);                                /* 30 */
    int32_t (*IdentifyScsiDevice)(ScsiFdO* scsi, DevMgrAddDeviceT add, void* context);           /* 31 */
    int32_t (*IsWorm)(DevMgrDevFdO* device);                                                     /* 32 */
} DevDriverOps;

/* The drivers of the local program. */
extern const DevDriverOps gtDevNullOps;
extern const DevDriverOps gtDevTapeSysOps;

/* The device manager context. */
typedef struct DevMgrContextT {
    int32_t state;
    int32_t requestId;    /* echoed in every reply */
    UniqueT jobUnique;    /* the log context; invalid while no job holds the device */
    MsgAddressO* manager; /* the task's requester: replies go there, requests come from it */
    DevMgrDevFdO* device; /* the drive as the media manager describes it */
    DevDriverOps driver;  /* the active driver table */
    int32_t haveDriver;   /* driver holds a chosen driver's table */
    void* dataChannel;    /* the current plug-in's data channel */
    MsgAddressO* plugin;  /* the plug-in of the last data transfer request */
    void* ndmpDevice;     /* always none in the local program */
    int32_t ndmpTransferActive;
    int32_t blockSize;
    int32_t forceSockets;
    int32_t generateWriteError;
    int32_t generateReadError;
    int32_t generatePositionError;
    int32_t generateFilemarkError;
    int32_t autoScan;
    int32_t breakWait;
    int32_t ndmpDrive;
    TracePositionT requestStart; /* where the trace dump of a failed reply begins */
    int32_t haveRequestStart;
    int32_t windingUp; /* a transfer's completion is out, its state not yet idle: requests wait */
} DevMgrContextT;

/* The transfer context (the fields the media handlers use; the data paths add theirs). */
typedef struct DevMgrTransferContextT {
    UniqueT unique;
    int64_t llMediaLength;
    int64_t llSegmentLengthLeft;
    int64_t llSegmentDataWritten;
    int64_t llTotalDataRead;
    int64_t llSpaceLeftEstimate;
    int64_t llTotalDataWritten;
    int64_t llSegmentLastByte;
    int64_t llSegmentOffset;
    int64_t llReestimateThreshold;
    int32_t bStop;
    int32_t bAborted;
    int32_t bHardwareError;
    int32_t bChannelError;
    int32_t bNoMoreEstimates;
    int32_t lOpenTime;
    int32_t lStartTime;
    int32_t lBlocksInSegment;
    int32_t lSegmentPosition;
    int32_t bWaitForSync;
    int32_t bTransferFinished;
    int32_t bAtEndOfMedia;
    int32_t bSendSegmentData;    /* segment reports go to the plug-in */
    int32_t bChannelCompression; /* the request's compression flag for the data channel */
    int32_t bGotEndSegment;      /* the plug-in ended the segment */
    int32_t bGotLastBlock;       /* the last block of the segment has arrived */
    int32_t bResetFilemark;      /* the transfer ends with a filemark to rewrite */
    int32_t bMediaError;         /* set with bHardwareError by the media-error marker */
    int32_t bOffsetMismatch;     /* left by an NDMP continue: the segment is already ended */
    int32_t lBlockSize;          /* the transfer's block size */
    void* pBlockBuffer;          /* headroom plus one buffer of blocks */
    int32_t bGotConnectionClose; /* the plug-in closed its side while the transfer ran */
    int32_t bGotEndTransfer;     /* the plug-in marked the end of the whole transfer */
    int32_t lTransferMultiplier; /* device blocks per channel buffer */
    int32_t lBufferSize;         /* lTransferMultiplier x lBlockSize */
} DevMgrTransferContextT;

/* Blocked time of the driver calls of a transfer: bucket 0 for 0 ms, bucket b for 2^(b-1) to
 * 2^b - 1 ms, overRange above 32767 ms. */
typedef struct DevMgrBlockedTimeT {
    int32_t gbGetStatistics; /* [Statistics:Device] of the transfer */
    int64_t callStart;       /* ms */
    int32_t blockedTotal;    /* ms */
    int32_t transfers;
    int32_t buckets[16];
    int32_t overRange;
} DevMgrBlockedTimeT;
extern DevMgrBlockedTimeT gtDevMgrBlocked;

extern DevMgrContextT gtDevMgr;
extern DevMgrTransferContextT gtTransferContext;

/* ---- The daemon (devmgr.cpp) ---- */
int DevMgrMain(int argc, char** argv);
const char* DevMgrStateName(int32_t state);
int32_t DevMgrTaskHandler(MsgMessageO* message, void* cookie);
int32_t DevMgrExitHandler(MsgMessageO* message, void* cookie);
int32_t DevMgrProcessDeathHandler(MsgMessageO* message, void* cookie);
int32_t DevMgrIgnoreHandler(MsgMessageO* message, void* cookie);
void DevMgrCleanup(void* argument, int32_t exitCode);
/* The request is from the task's requester; others are traced and false. */
int32_t DevMgrFromManager(const MsgMessageO* message);

/* ---- The request protocol (devmgrrequest.cpp) ---- */
int32_t DevMgrSendManagerMsg(int32_t type, int32_t status, const char* text, void* result, int32_t withDump);
int32_t DevMgrSendError(MsgMessageO* message, int32_t type, int32_t status, const char* text);
int32_t DevMgrProcessRequest(MsgMessageO* message, void* cookie);
void DevMgrRegisterKinds(void);

/* ---- The media request handlers (devmgrmedia.cpp); each takes the request's body ---- */
int32_t DevMgrProcessOpen(void* body);
int32_t DevMgrProcessLoad(void* body);
int32_t DevMgrProcessUnload(void* body);
int32_t DevMgrProcessClose(void* body);
int32_t DevMgrProcessReadHeader(void* body);
int32_t DevMgrProcessWriteHeader(void* body);
int32_t DevMgrProcessInit(void* body);
int32_t DevMgrProcessCheckMedia(void* body);
int32_t DevMgrProcessPosition(void* body);
int32_t DevMgrProcessGetPosition(void* body);
int32_t DevMgrProcessReadBlock(void* body);
int32_t DevMgrProcessWriteEndSegment(void* body);
int32_t DevMgrCheckSerialNumber(int32_t* status, ListO* identification);
int32_t DevMgrGenerateTransferInfo(DevMgrDataTransferCompleteO** out, int32_t mode);
int32_t DevMgrMediaKind(void);
/* The control messages around a transfer (message handlers). */
int32_t DevMgrProcessAbortDataTransfer(MsgMessageO* message, void* cookie);
int32_t DevMgrResetStreamOffset(MsgMessageO* message, void* cookie);
int32_t DevMgrConnectionClose(MsgMessageO* message, void* cookie);
int32_t DevMgrJobMgrExiting(MsgMessageO* message, void* cookie);
int32_t DevMgrEomWarningReply(MsgMessageO* message, void* cookie);
int32_t DevMgrGenerateWriteError(MsgMessageO* message, void* cookie);
int32_t DevMgrGenerateReadError(MsgMessageO* message, void* cookie);
int32_t DevMgrGeneratePositionError(MsgMessageO* message, void* cookie);
int32_t DevMgrGenerateFilemarkError(MsgMessageO* message, void* cookie);
/* Marks a failed transfer (bStop with one of the three flags). */
void DevMgrChannelError(void);
void DevMgrMediaError(void);
void DevMgrTransferAborted(void);
/* The driver's own words for the media failure it is about to report ("Unexpected error
 * writing to media: Input/output error"): the next media error of the transfer logs them for
 * the job (100003), so that the job's log names what the system said. */
void DevMgrNoteMediaFault(const char* reason);
/* The plug-in died while the transfer waited for it: one 2556 with status 257. */
void DevMgrPluginGoneWhilePending(void);

/* ---- Transfer assignment, estimates and completion (devmgrtransfer.cpp) ---- */
#define DEVMGR_XFER_WRITE 1
#define DEVMGR_XFER_READ 2
int32_t DevMgrProcessDataTransfer(void* body);
int32_t DoDataTransfer(int32_t moverState, DevMgrDataTransferO* request);
int32_t DevMgrGetSpaceLeft(int64_t* out, int32_t firstEstimate);
/* The space left as a value (DevMgrGetSpaceLeft always succeeds). */
int64_t DevMgrSpaceLeft(int32_t firstEstimate);
int64_t DevMgrEndOfSegmentCalc(int32_t send);
void DevMgrSendSpaceLeft(int32_t infinite);
int32_t DevMgrCanReachPlugin(DevMgrDataTransferO* request);
int32_t DevMgrEndTransfer(int32_t mode);
void DevMgrDataChannelClose(int32_t mode);
/* The opening of a connect request from the plug-in: 1 when the message is from the assigned
 * plug-in and a transfer is waiting (the state moves to the transfer itself); else 0, the refusal
 * sent (the wrong-state refusal as stateErrorType) and *handlerResult what the handler returns. */
int32_t DevMgrAcceptConnect(MsgMessageO* message, int32_t mode, int32_t stateErrorType,
                            int32_t* handlerResult);
/* The write path (devmgrwrite.cpp). */
int32_t DevMgrWriteConnect(MsgMessageO* message, void* cookie);
int32_t DevMgrSegmentEnd(MsgMessageO* message, void* cookie);
int32_t DevMgrWriteDataOut(uint8_t* buffer);
void DevMgrCloseWriteDataOut(void);
void DevMgrSendSegmentData(void);
int32_t DevMgrGenerateSegmentInfo(void** out);
void DevMgrWriteData(void);
int32_t DevMgrWriteTransfer(void);
/* The read path (devmgrread.cpp). */
int32_t DevMgrReadConnect(MsgMessageO* message, void* cookie);
int32_t DevMgrOffsetPosition(MsgMessageO* message, void* cookie);
int32_t DevMgrTruncate(MsgMessageO* message, void* cookie);
int32_t DevMgrDoReadPosition(void);
int32_t DevMgrReadData(void);
int32_t DevMgrReadBuffer(int32_t* offset, int32_t* length, uint8_t* data);
int32_t DevMgrReadOutsideSegment(int64_t offset);
/* Timing of one driver call: start, then stop with the call done. */
void DevMgrBlockedStart(void);
void DevMgrBlockedStop(void);
void DevMgrBlockedAdd(int32_t ms);
void DevMgrBlockedReset(void);

/* ---- The local program's variant (devmgrvariant.cpp) ---- */
const DevDriverOps* const* DevMgrVariantGetDriverList(void);
int32_t DevMgrVariantSetupDevice(void);
void DevMgrVariantLogFileName(char* out, int32_t size, const char* firstArgument);
int32_t DevMgrVariantOpenWithPosition(void* body);
int32_t DevMgrVariantOpenDeviceNdmp(void* body);
int32_t DevMgrVariantGetNdmpDevice(void** out);
void DevMgrVariantInitialize(void);
void DevMgrVariantCleanup(void);
int32_t DevMgrVariantCheckDeviceChanged(void* body);
int32_t DevMgrVariantChannelDown(MsgMessageO* message, void* cookie);

/* DevMgrReadLogPageValue - one counter of a SCSI log page, as the options name it */
typedef struct DevMgrLogPageValueT {
    int64_t value;
    int64_t multiplier;
    int64_t divisor;
} DevMgrLogPageValueT;
int32_t DevMgrReadLogPageValue(DevMgrLogPageValueT* out, ListO* options, const char* prefix, ScsiFdO* scsi);

/* ---- Driver helpers (devdriver.cpp, devnull.cpp) ---- */
/* The slot that holds an open device's driver context (made on first use). */
void** DevMgrDriverContextSlot(DevMgrDevFdO* device);
/* The object kinds of the null driver (its context and the scanned drive). */
void DevNullRegisterKinds(void);
/* A new descriptor of a drive the SCSI scan found: its DRIVE_FD has the handle's options,
 * path, vendor and product, the name is "PATH (VENDOR PRODUCT)" on the local machine. */
DevMgrDevFdO* DevMgrNewScannedDevice(ScsiFdO* handle, int32_t type, const char* service);

#ifdef __cplusplus
}
#endif

#endif
