/*
 * hv/bytes - little-endian words in byte buffers: the one place that reads and writes them
 *
 * GetLe16(at), GetLe32(at), GetLe64(at)
 *                      the 16-, 32- or 64-bit word at `at`, least significant byte first
 * PutLe16(at, value), PutLe32(at, value), PutLe64(at, value)
 *                      write `value` there the same way
 *
 * Formats on disk, on the wire and in shared memory are written field by field through
 * these, never by copying structures, so the layout does not depend on the host.
 */
#ifndef HV_HV_BYTES_H
#define HV_HV_BYTES_H

#include <stdint.h>

namespace hv {

inline uint16_t GetLe16(const void* at) {
    const auto* b = static_cast<const uint8_t*>(at);
    return uint16_t(b[0] | b[1] << 8);
}

inline void PutLe16(void* at, uint16_t value) {
    auto* b = static_cast<uint8_t*>(at);
    b[0] = uint8_t(value);
    b[1] = uint8_t(value >> 8);
}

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

inline uint64_t GetLe64(const void* at) {
    const auto* b = static_cast<const uint8_t*>(at);
    return uint64_t(GetLe32(b)) | uint64_t(GetLe32(b + 4)) << 32;
}

inline void PutLe64(void* at, uint64_t value) {
    auto* b = static_cast<uint8_t*>(at);
    PutLe32(b, uint32_t(value));
    PutLe32(b + 4, uint32_t(value >> 32));
}

} // namespace hv

#endif
