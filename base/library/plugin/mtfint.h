/*
 * mtfint - what the media format 2 modules share inside the library: the bounded unpacker
 * and total length (every parser passes the bytes it holds), dates, checksums and 16-bit
 * strings. See mtf.h for the templates and layouts.
 */
#ifndef HV_PLUGIN_MTFINT_H
#define HV_PLUGIN_MTFINT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "plugin/mtf.h"

namespace hv::mtf {

/* The unpacker over `held` bytes from `bytes` (the structure's first byte): 1, or 0 for a
 * checksum mismatch, an unknown letter or a field that lies outside what is held. */
int32_t unpackBounded(MtfValueT* values, const uint8_t* bytes, int64_t held, const char* format, int32_t base,
                      int32_t dateMode);
/* Bytes the structure occupies, variable data included; -1 when a field lies outside. */
int64_t totalLengthBounded(const uint8_t* bytes, int64_t held, const char* format, int32_t base);

void packDate(uint8_t* at, int64_t seconds, int32_t dateMode);
int64_t unpackDate(const uint8_t* at, int32_t dateMode);
uint16_t checksum(const uint8_t* bytes, int32_t count);
bool checksumMatches(uint16_t stored, uint16_t computed);

/* The text as 16-bit units (no terminator), and back. */
std::vector<uint8_t> toUnicode(const std::string& text);
std::string fromUnicode(const uint8_t* units, int64_t bytes);

/* value - a slot as a 32-bit number; slot - a number or pointer as a slot */
inline uint32_t value(MtfValueT v) {
    return uint32_t(v);
}
template <typename T> inline MtfValueT slot(T v) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<MtfValueT>(v);
    else
        return MtfValueT(uint32_t(v));
}
template <typename T> inline T* pointer(MtfValueT v) {
    return reinterpret_cast<T*>(v);
}

inline int64_t roundUp4(int64_t n) {
    return (n + 3) & ~int64_t(3);
}

} // namespace hv::mtf

#endif
