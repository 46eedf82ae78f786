/*
 * NAME
 *      md5 - the MD5 message digest
 *
 * DESCRIPTION
 *      The published definition: 64-byte blocks, each read as sixteen little-endian words
 *      and mixed into the four state words by four rounds of sixteen steps; the message is
 *      padded with 0x80, zero bytes and its length in bits (64-bit, little-endian). The
 *      bit count is kept in two 32-bit words so that the context has the published shape.
 */
#include "crypt/md5.h"

#include <string.h>

#include "hv/bytes.h"

namespace {

// clang-format off
/* The sine table: floor(abs(sin(i + 1)) * 2^32). */
const uint32_t kSine[64] = {
    0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu,
    0xf57c0fafu, 0x4787c62au, 0xa8304613u, 0xfd469501u,
    0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu,
    0x6b901122u, 0xfd987193u, 0xa679438eu, 0x49b40821u,
    0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau,
    0xd62f105du, 0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u,
    0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu,
    0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au,
    0xfffa3942u, 0x8771f681u, 0x6d9d6122u, 0xfde5380cu,
    0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u,
    0x289b7ec6u, 0xeaa127fau, 0xd4ef3085u, 0x04881d05u,
    0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u,
    0xf4292244u, 0x432aff97u, 0xab9423a7u, 0xfc93a039u,
    0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
    0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u,
    0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu, 0xeb86d391u,
};
// clang-format on

inline uint32_t rotl(uint32_t value, uint32_t count) {
    return (value << count) | (value >> (32u - count));
}

inline uint32_t F(uint32_t b, uint32_t c, uint32_t d) {
    return d ^ (b & (c ^ d));
}
inline uint32_t G(uint32_t b, uint32_t c, uint32_t d) {
    return c ^ (d & (b ^ c));
}
inline uint32_t H(uint32_t b, uint32_t c, uint32_t d) {
    return b ^ c ^ d;
}
inline uint32_t I(uint32_t b, uint32_t c, uint32_t d) {
    return c ^ (b | ~d);
}

/* One step: a = b + ((a + mix(b, c, d) + word + sine) <<< shift). */
template <uint32_t (*Mix)(uint32_t, uint32_t, uint32_t)>
inline void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t word, uint32_t sine,
                 uint32_t shift) {
    a = b + rotl(a + Mix(b, c, d) + word + sine, shift);
}

/* The sixteen steps of a round, the words taken from index, index + stride, ... (mod 16). */
template <uint32_t (*Mix)(uint32_t, uint32_t, uint32_t)>
inline void round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* m, int first,
                  int stride, const uint32_t* sine, const uint8_t* shifts) {
    for (int i = 0; i < 16; i += 4) {
        step<Mix>(a, b, c, d, m[(first + stride * i) & 15], sine[i], shifts[0]);
        step<Mix>(d, a, b, c, m[(first + stride * (i + 1)) & 15], sine[i + 1], shifts[1]);
        step<Mix>(c, d, a, b, m[(first + stride * (i + 2)) & 15], sine[i + 2], shifts[2]);
        step<Mix>(b, c, d, a, m[(first + stride * (i + 3)) & 15], sine[i + 3], shifts[3]);
    }
}

const uint8_t kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    for (int n = 0; n < 16; n++)
        m[n] = hv::GetLe32(block + 4 * n);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    round<F>(a, b, c, d, m, 0, 1, kSine, kShift[0]);
    round<G>(a, b, c, d, m, 1, 5, kSine + 16, kShift[1]);
    round<H>(a, b, c, d, m, 5, 3, kSine + 32, kShift[2]);
    round<I>(a, b, c, d, m, 0, 7, kSine + 48, kShift[3]);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    memset(m, 0, sizeof m);
}

} // namespace

extern "C" {

void MD5Init(MD5_CTX* context) {
    if (context == nullptr)
        return;
    context->state[0] = 0x67452301u;
    context->state[1] = 0xefcdab89u;
    context->state[2] = 0x98badcfeu;
    context->state[3] = 0x10325476u;
    context->count[0] = context->count[1] = 0;
    memset(context->buffer, 0, sizeof context->buffer);
}

void MD5Update(MD5_CTX* context, const void* data, uint32_t length) {
    if (context == nullptr || (data == nullptr && length > 0))
        return;
    const auto* in = static_cast<const uint8_t*>(data);
    uint32_t used = (context->count[0] >> 3) & 63u;
    uint32_t bitsLow = context->count[0] + (length << 3);
    if (bitsLow < context->count[0])
        context->count[1]++;
    context->count[0] = bitsLow;
    context->count[1] += length >> 29;
    uint32_t room = 64u - used;
    uint32_t done = 0;
    if (length >= room) {
        memcpy(context->buffer + used, in, room);
        transform(context->state, context->buffer);
        for (done = room; done + 64 <= length; done += 64)
            transform(context->state, in + done);
        used = 0;
    }
    if (length > done)
        memcpy(context->buffer + used, in + done, length - done);
}

void MD5Final(uint8_t digest[16], MD5_CTX* context) {
    if (context == nullptr)
        return;
    uint8_t bits[8];
    hv::PutLe32(bits, context->count[0]);
    hv::PutLe32(bits + 4, context->count[1]);
    uint32_t used = (context->count[0] >> 3) & 63u;
    static const uint8_t kPadding[64] = {0x80};
    MD5Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
    MD5Update(context, bits, 8);
    if (digest != nullptr)
        for (int n = 0; n < 4; n++)
            hv::PutLe32(digest + 4 * n, context->state[n]);
    memset(context, 0, sizeof *context);
}

} // extern "C"
