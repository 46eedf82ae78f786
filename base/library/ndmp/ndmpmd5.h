/*
 * ndmpmd5 - MD5 (RFC 1321) for the NDMP MD5 authentication, private to libhv6ndmp.
 *
 * A stand-in until the plug-in library's cipher module offers MD5Init, MD5Update and
 * MD5Final; the names and the context follow those so that the switch is a rename.
 */
#ifndef HV_NDMP_NDMPMD5_H
#define HV_NDMP_NDMPMD5_H

#include <stddef.h>
#include <stdint.h>

namespace hv::ndmp {

struct Md5Context {
    uint32_t state[4];
    uint64_t bytes;
    uint8_t block[64];
};

void Md5Init(Md5Context* context);
void Md5Update(Md5Context* context, const void* data, size_t length);
void Md5Final(uint8_t digest[16], Md5Context* context);

} // namespace hv::ndmp

#endif
