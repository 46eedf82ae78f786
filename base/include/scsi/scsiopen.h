/*
 * NAME
 *      scsiopen - naming, opening, closing and scanning SCSI devices on Linux
 *
 * SYNOPSIS
 *      int32_t ScsiOpen(ScsiFdO* handle);
 *      int32_t ScsiOpenWithIdentification(ScsiFdO* handle, ListO* identification);
 *      int32_t ScsiClose(ScsiFdO* handle);
 *      void    ScsiScanDevices(ScsiReportT report, void* user);
 *
 * DESCRIPTION
 *      Names: "%d-%d.%d.%d" (host, channel, id, lun: the generic node of that address),
 *      "SL_" + unit serial number (the generic node reporting it), "/dev/sg..." (that node),
 *      anything else a tape node opened through the tape driver with command emulation.
 *      Generic nodes take one of the 48 slots of ScsiFdTable; the handle's descriptor holds
 *      the slot index. The generic driver's version, read once, picks the SG_IO transport
 *      (30000 and newer) or the traditional read/write one.
 *
 *      ScsiScanDevices reports every generic node once per SCSI address (under its "SL_"
 *      name, or its BTL name when it has no serial number or scsi.cfg [SCSI] "Use BTL
 *      naming" is true); when no generic node of a driver newer than 20135 was usable, the
 *      tape nodes are reported too, each with the "Allow Resize" option stanza.
 *
 * DIAGNOSTICS
 *      Opens and closes return 0 or 257 with trace lines (module CAM).
 */
#ifndef HV_SCSI_SCSIOPEN_H
#define HV_SCSI_SCSIOPEN_H

#include <stdint.h>

#include "core/list.h"
#include "scsi/scsicmd.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SCSI_FD_SLOTS 48

typedef struct ScsiFdSlotT {
    int32_t inUse;             /* 1 while a handle owns the slot */
    int32_t descriptor;        /* the node's descriptor */
    int32_t timeout;           /* hundredths of a second last set; 0 not yet */
    int32_t reservedSize;      /* the driver's reserved buffer as last read */
    int32_t reserveAdjustable; /* 1 when reading the reserve worked */
} ScsiFdSlotT;

extern ScsiFdSlotT ScsiFdTable[SCSI_FD_SLOTS];
/* The generic driver's version; -1 until read. */
extern int32_t giScsiSgVersion;

/* SCSI_DEVICE, format "i;i;i;i;". */
typedef struct ScsiDeviceO {
    int32_t host;
    int32_t channel;
    int32_t id;
    int32_t lun;
} ScsiDeviceO;

typedef void (*ScsiReportT)(ScsiFdO* handle, void* user);

int32_t ScsiOpen(ScsiFdO* handle);
int32_t ScsiOpenWithIdentification(ScsiFdO* handle, ListO* identification);
int32_t ScsiClose(ScsiFdO* handle);
void ScsiScanDevices(ScsiReportT report, void* user);

int32_t ScsiGetCamId(int32_t descriptor, ScsiDeviceO* address);
/* *text is a new pool string on 1. */
int32_t ScsiGetSerialNumber(int32_t descriptor, char** text);
/* The driver's version read from a descriptor (once per process); -1 when it cannot be read. */
int32_t ScsiReadSgVersion(int32_t descriptor);

#ifdef __cplusplus
}
#endif

#endif
