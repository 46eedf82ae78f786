/*
 * scsiint - state the library's modules share and callers do not see.
 *
 * gScsiLastResidual: bytes of the last data-in transfer that the device did not send (the
 * driver's residue), so page readers can bound a page's own length by what really arrived.
 */
#ifndef HV_SCSI_SCSIINT_H
#define HV_SCSI_SCSIINT_H

#include <stdint.h>

extern int32_t gScsiLastResidual;

#endif
