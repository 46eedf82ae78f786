/*
 * NAME
 *      scsicdb - filling a handle's command block: the helpers every command builder shares
 *
 * SYNOPSIS
 *      ScsiCmdO* hvscsi::Prepare(ScsiFdO* handle, int32_t cdbLength, int32_t timeout);
 *      void      hvscsi::SetData(ScsiCmdO* c, void* buffer, int32_t length, int32_t direction);
 *      void      hvscsi::PutBe16(uint8_t* p, int32_t value);
 *      void      hvscsi::PutBe24(uint8_t* p, int32_t value);
 *      int32_t   hvscsi::GetBe16(const uint8_t* p);
 *      int32_t   hvscsi::GetBe24(const uint8_t* p);
 *      int32_t   hvscsi::SetTapeCompression(ScsiFdO* handle, int32_t on, int32_t (*send)(ScsiFdO*));
 *
 * DESCRIPTION
 *      Prepare clears the handle's one command block and sets the CDB length, no data and the
 *      time-out; the caller fills the CDB bytes. SetData hangs a buffer on the block. CDB and
 *      page fields are big-endian, as the SCSI command sets define them.
 *
 *      SetTapeCompression senses the data compression page (0x0F) and, when the drive's
 *      setting differs and it can compress, selects the page again with the DCE bit changed;
 *      every command goes through send, so a driver keeps its own sense handling.
 *
 *      C++ only: these are helpers of the SCSI library and its drivers, not exported names.
 */
#ifndef HV_SCSI_SCSICDB_H
#define HV_SCSI_SCSICDB_H

#include <stdint.h>
#include <string.h>

#include "scsi/scsicmd.h"

#ifdef __cplusplus

namespace hvscsi {

inline ScsiCmdO* Prepare(ScsiFdO* handle, int32_t cdbLength, int32_t timeout) {
    ScsiCmdO* c = handle->command;
    memset(c, 0, sizeof *c);
    c->cdbLength = cdbLength;
    c->direction = SCSI_DIR_NONE;
    c->timeout = timeout;
    return c;
}

inline void SetData(ScsiCmdO* c, void* buffer, int32_t length, int32_t direction) {
    c->data = buffer;
    c->dataLength = length;
    c->direction = direction;
}

inline void PutBe16(uint8_t* p, int32_t value) {
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}

inline void PutBe24(uint8_t* p, int32_t value) {
    p[0] = uint8_t(value >> 16);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value);
}

inline int32_t GetBe16(const uint8_t* p) {
    return int32_t(p[0]) << 8 | p[1];
}

inline int32_t GetBe24(const uint8_t* p) {
    return int32_t(p[0]) << 16 | int32_t(p[1]) << 8 | p[2];
}

int32_t SetTapeCompression(ScsiFdO* handle, int32_t on, int32_t (*send)(ScsiFdO*));

} // namespace hvscsi

#endif

#endif
