/*
 * NAME
 *      chgscsi - the changer driver for SCSI medium changers (SMC): geometry, element status
 *      with barcodes, moves, the entry/exit port, the VLS align and drive serial numbers
 *
 * SYNOPSIS
 *      extern const ChgOps gtChgScsiOps;                   the ten operations, library type 5
 *      int32_t ChgScsiCmd(ChgScsiContextO* context);       one command of the handle's block
 *      int32_t GchScsiGetGeometry(ChgScsiContextO* context, int32_t counts[8]);
 *      int32_t ChmGetElementsStatus(ChgScsiContextO* context, int32_t type, int32_t first,
 *                                   int32_t count, ListO* list);
 *      int32_t ChgScsiParseElement(ChgScsiContextO* context, ListO* list, int32_t type,
 *                                  const uint8_t* descriptor, int32_t length, int32_t volumeTags,
 *                                  int32_t* reread);
 *      int32_t ChmDriveSerial(StnzKeyT** key, ChgScsiContextO* context, int32_t first,
 *                             int32_t count, ListO* templateOptions);
 *      void    ChgScsiGoOffline(DevMgrDevFdO* device, ChgScsiContextO* context);
 *      void    ChgScsiRegisterKinds(void);
 *
 * DESCRIPTION
 *      The context (CHG_SCSI_CONTEXT) hangs on the library's CHG_FD from ChgScsiOpen to
 *      ChgScsiClose. It holds the SCSI handle, the options read once at creation, the state
 *      flags (attention, needs online, online, port open) and the element address ranges of
 *      the geometry. While the attention flag is set no command is sent: each ends with 273
 *      until StatusChanged or Check clears it.
 *
 *      Element status answers are walked only within the bytes received; a descriptor too
 *      short for its fields fails the read. BUSY, ignored unit attentions and the wait for
 *      the library after the port closes end after the handle's medium time-out; the library
 *      is then taken offline.
 */
#ifndef HV_DEVICEMANAGER_CHGSCSI_H
#define HV_DEVICEMANAGER_CHGSCSI_H

#include <stdint.h>

#include "chgmgr.h"
#include "core/list.h"
#include "core/stnz.h"
#include "scsi/scsicmd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* CHG_SCSI_CONTEXT "o;b;...;b;i;i;i;i;i;i;i;i;o;": 26 flags, 8 address bounds, the prefixes. */
typedef struct ChgScsiContextO {
    ScsiFdO* handle;                  /* o */
    int32_t bAttention;               /* b: a unit attention was not ignored */
    int32_t bNeedsOnline;             /* b */
    int32_t bOnline;                  /* b: geometry and inventory read */
    int32_t bSuppressBarcodes;        /* b */
    int32_t bSuppressVolumeTags;      /* b */
    int32_t bPreventMediaRemoval;     /* b */
    int32_t bEEPortExtends;           /* b */
    int32_t bHasInitializeWithRange;  /* b */
    int32_t bDoesAutoInitialize;      /* b */
    int32_t bInitializeOnCloseEEPort; /* b */
    int32_t bEEPortLocksArm;          /* b: traced only */
    int32_t bIgnoreEEPortAccesses;    /* b */
    int32_t bPortOpen;                /* b: the port is open for the operator */
    int32_t bNeedsArmAddress;         /* b */
    int32_t bIgnoreEEPorts;           /* b */
    int32_t bIgnoreInPorts;           /* b */
    int32_t bIgnoreOutPorts;          /* b */
    int32_t bIgnoreAccessBitOnDrives; /* b */
    int32_t bIgnoreAccessBitOnPorts;  /* b */
    int32_t bUseHomeAddress;          /* b */
    int32_t bDoNotOverlapCommands;    /* b */
    int32_t bIgnoreGoingReady;        /* b */
    int32_t bIgnoreMediaChange;       /* b */
    int32_t bReadElementStatusInit;   /* b */
    int32_t bNoBarcodeInEEPort;       /* b */
    int32_t bIgnoreModeChange;        /* b */
    int32_t lFirstArm, lLastArm;      /* i i */
    int32_t lFirstDrive, lLastDrive;  /* i i */
    int32_t lFirstSlot, lLastSlot;    /* i i */
    int32_t lFirstPort, lLastPort;    /* i i */
    ListO* oCleanPrefixes;            /* o: strings */
} ChgScsiContextO;

extern const ChgOps gtChgScsiOps;

int32_t ChgScsiOpen(DevMgrDevFdO* device);
int32_t ChgScsiClose(DevMgrDevFdO* device);
int32_t ChgScsiCheck(DevMgrDevFdO* device);
int32_t ChgScsiScanDevices(void* search);
int32_t ChgScsiMoveMedia(DevMgrDevFdO* device, DevMgrMoveMediaO* request, DevMgrMoveMediaResultO* result,
                         char** text);
int32_t ChgScsiAllowEntryExit(DevMgrDevFdO* device);
int32_t ChgScsiPreventEntryExit(DevMgrDevFdO* device, ListO* ports);
int32_t ChgScsiStatusChanged(DevMgrDevFdO* device);
int32_t ChgScsiAlign(DevMgrDevFdO* device, DevMgrMoveMediaO* request, DevMgrMoveMediaResultO* result,
                     char** text);
int32_t ChgScsiIsReady(DevMgrDevFdO* device);

int32_t ChgScsiCmd(ChgScsiContextO* context);
/* counts: first and number of arms, slots, ports, drives, in the page's order. */
int32_t GchScsiGetGeometry(ChgScsiContextO* context, int32_t counts[8]);
int32_t ChmGetElementsStatus(ChgScsiContextO* context, int32_t type, int32_t first, int32_t count,
                             ListO* list);
int32_t ChgScsiParseElement(ChgScsiContextO* context, ListO* list, int32_t type, const uint8_t* descriptor,
                            int32_t length, int32_t volumeTags, int32_t* reread);
ChgElementStatusResultO* ChgScsiElementFromAddress(ChgScsiContextO* context, int32_t address);
int32_t ChmDriveSerial(StnzKeyT** key, ChgScsiContextO* context, int32_t first, int32_t count,
                       ListO* templateOptions);
void ChgScsiGoOffline(DevMgrDevFdO* device, ChgScsiContextO* context);
/* The context of a library's CHG_FD, or null. */
ChgScsiContextO* ChgScsiContextOf(DevMgrDevFdO* device);
void ChgScsiRegisterKinds(void);

#ifdef __cplusplus
}
#endif

#endif
