/*
 * NAME
 *      scsitransport - carrying one command block to a device
 *
 * SYNOPSIS
 *      int32_t ScsiSgIoTransport(ScsiFdO* handle, ScsiCmdO* command);
 *      int32_t ScsiSgReadWriteTransport(ScsiFdO* handle, ScsiCmdO* command);
 *      int32_t ScsiTapeEmulationTransport(ScsiFdO* handle, ScsiCmdO* command);
 *      int32_t ScsiPassThroughCommand(ScsiFdO* handle, ScsiCmdO* command);
 *
 * DESCRIPTION
 *      SG_IO for generic drivers 30000 and newer; the traditional 36-byte header records
 *      (write one request, read one answer) with its reserved buffer and time-out for older
 *      ones; on tape nodes the common tape commands through the tape driver's operations and
 *      every other command through SCSI_IOCTL_SEND_COMMAND.
 *
 * TRADITIONAL HEADER (host order, 36 bytes, followed by CDB and data)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     packet length: bytes of the record written
 *      4       4     reply length: bytes of the record to read
 *      8       4     pack id
 *      12      4     result (an errno)
 *      16      4     bit 0 twelve-byte, 1-5 target status, 6-13 host, 14-21 driver, 22-31 other
 *      20      16    sense bytes
 *
 * DIAGNOSTICS
 *      0: carried out (status and sense in the block); 257: not delivered, the handle's last
 *      system error says why. Traces carry module CAM.
 */
#ifndef HV_SCSI_SCSITRANSPORT_H
#define HV_SCSI_SCSITRANSPORT_H

#include <stdint.h>

#include "scsi/scsicmd.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t ScsiSgIoTransport(ScsiFdO* handle, ScsiCmdO* command);
int32_t ScsiSgReadWriteTransport(ScsiFdO* handle, ScsiCmdO* command);
int32_t ScsiTapeEmulationTransport(ScsiFdO* handle, ScsiCmdO* command);
int32_t ScsiPassThroughCommand(ScsiFdO* handle, ScsiCmdO* command);

#ifdef __cplusplus
}
#endif

#endif
