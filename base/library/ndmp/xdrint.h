/*
 * xdrint - state shared by the codec and the channel of the XDR layer, private to libhv6ndmp.
 *
 * Secret strings (passwords, digests) are encoded like any other, but the byte ranges they
 * occupy in the record being built are remembered, so that the hex debug files show them
 * as "**" instead of their bytes. The ranges follow the record into the output queue.
 */
#ifndef HV_NDMP_XDRINT_H
#define HV_NDMP_XDRINT_H

#include <stdint.h>

#include <utility>
#include <vector>

#include "ndmp/xdr.h"

namespace hv::xdr {

using Ranges = std::vector<std::pair<int32_t, int32_t>>; /* [start, end) in the record */

/* The ranges of the record being built in a send buffer. */
Ranges& BuildingSecrets(const XdrSendBufferO* buffer);
/* Hand the building ranges over to a finished record (a queued data field). */
void QueueSecrets(const XdrSendBufferO* buffer, const void* record);
/* Take the ranges of a finished record (empty when it had none). */
Ranges TakeSecrets(const void* record);
/* Forget the ranges of a buffer being discarded. */
void ForgetSecrets(const XdrSendBufferO* buffer);
/* True when the string at this offset of objects of this kind holds a secret. */
bool IsSecretString(uint32_t magic, int32_t offset);

} // namespace hv::xdr

#endif
