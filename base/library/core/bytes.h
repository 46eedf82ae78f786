/*
 * bytes - little-endian words in byte buffers: the one place that reads and writes them
 *
 * GetLe32(at)          the 32-bit word at `at`, least significant byte first
 * PutLe32(at, value)   writes `value` there the same way
 *
 * Formats on disk, on the wire and in shared memory are written field by field through
 * these, never by copying structures, so the layout does not depend on the host.
 */
#ifndef HV_CORE_BYTES_H
#define HV_CORE_BYTES_H

#include <stdint.h>

namespace hv {

inline uint32_t GetLe32(const void* at) {
    const auto* b = static_cast<const uint8_t*>(at);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

inline void PutLe32(void* at, uint32_t value) {
    auto* b = static_cast<uint8_t*>(at);
    b[0] = uint8_t(value);
    b[1] = uint8_t(value >> 8);
    b[2] = uint8_t(value >> 16);
    b[3] = uint8_t(value >> 24);
}

} // namespace hv

#endif
