/*
 * NAME
 *      scsicmdset - ready-made SCSI commands and device identification
 *
 * SYNOPSIS
 *      int32_t ScsiInquiryWithIdentification(ScsiFdO* h, uint8_t* buffer, int32_t length, ListO* list);
 *      int32_t ScsiReady(ScsiFdO* h);   ... and the other commands below
 *      int32_t ScsiDecodeLogSense(const uint8_t* data, int32_t length, int32_t code, int32_t* value);
 *
 * DESCRIPTION
 *      Each command clears the handle's block, fills it, copies its time-out class (INQUIRY
 *      always 5 s) and returns the ScsiCmd result; outputs are written only on 0. The
 *      standard INQUIRY fills the handle's identity; with an identification list the unit
 *      serial number page (0x80) and, for tapes and changers, the identification page (0x83)
 *      become the "Device" / "Serial Number" and "Device" / "Identification" option stanzas
 *      at the front of the list.
 *
 * MODE SENSE(6) DATA (12 bytes, 28 with the compression page)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       1     mode data length
 *      1       1     medium type
 *      2       1     device specific: bit 7 write protect
 *      3       1     block descriptor length (8)
 *      4       1     density code
 *      5       3     number of blocks
 *      9       3     block length
 *      12      16    page 0x0F: byte 14 bit 7 DCE, bit 6 DCC
 *
 * DIAGNOSTICS
 *      Page and descriptor lengths from the device are bounded by what it returned.
 */
#ifndef HV_SCSI_SCSICMDSET_H
#define HV_SCSI_SCSICMDSET_H

#include <stdint.h>

#include "core/list.h"
#include "scsi/scsicmd.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t ScsiInquiry(ScsiFdO* handle, uint8_t* buffer, int32_t length);
int32_t ScsiInquiryWithIdentification(ScsiFdO* handle, uint8_t* buffer, int32_t length, ListO* list);
int32_t ScsiReady(ScsiFdO* handle);
int32_t ScsiLoad(ScsiFdO* handle, int32_t flags);
int32_t ScsiRewind(ScsiFdO* handle);
int32_t ScsiPositionMedia(ScsiFdO* handle, int32_t code, int32_t count);
int32_t ScsiWriteFilemarks(ScsiFdO* handle, int32_t flags, int32_t count);
int32_t ScsiPreventMediaRemoval(ScsiFdO* handle, int32_t prevent);
int32_t ScsiRequestSense(ScsiFdO* handle, uint8_t* buffer, int32_t length);
int32_t ScsiSetTapeBlockSize(ScsiFdO* handle, int32_t size);
int32_t ScsiGetTapeBlockSize(ScsiFdO* handle, int32_t* size);
int32_t ScsiTapeIsWriteProtected(ScsiFdO* handle, int32_t* flag);
int32_t ScsiGetTapeDensity(ScsiFdO* handle, int32_t* code);
int32_t ScsiGetTapeMediaType(ScsiFdO* handle, int32_t* type);
int32_t ScsiGetTapeCompression(ScsiFdO* handle, int32_t* capable, int32_t* on);
int32_t ScsiSetTapeCompression(ScsiFdO* handle, int32_t on);
int32_t ScsiLogSense(ScsiFdO* handle, int32_t page, uint8_t* buffer, int32_t length);
int32_t ScsiResetLogPages(ScsiFdO* handle);
int32_t ScsiGetLogEntry(ScsiFdO* handle, int32_t page, int32_t code, int32_t* value);
int32_t ScsiDecodeLogSense(const uint8_t* data, int32_t length, int32_t code, int32_t* value);
int32_t ScsiDecodeLogSenseInt64(const uint8_t* data, int32_t length, int32_t code, int64_t* value);

#ifdef __cplusplus
}
#endif

#endif
