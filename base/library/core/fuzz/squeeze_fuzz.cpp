/*
 * NAME
 *      squeeze_fuzz - fuzz target of the buffer compressor and expander
 *
 * DESCRIPTION
 *      LLVMFuzzerTestOneInput takes one input and, by its first byte, does one of:
 *
 *      even    expand: bytes 1-2 (little-endian) are the uncompressed length, the rest is
 *              the compressed form. It is expanded by the bounded form into a heap block of
 *              exactly that length, and by the plain form from a copy padded to
 *              SqueezeBuffer(length). Either gives the length or refuses; anything else,
 *              or a write outside the block, is a fault.
 *      odd     round trip: the rest is compressed by a long-lived object (so generations
 *              advance and wrap) and, when it compresses, expanded by another object; the
 *              bytes must come back equal and the result must fit SqueezeBuffer.
 *
 *      A fault ends the process with abort(), which the fuzzer reports with the input.
 *      The target is built two ways: into a libFuzzer binary with clang, and into the
 *      plain driver squeeze_fuzz_driver, which feeds it generated and mutated inputs.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "core/context.h"
#include "core/objbase.h"
#include "core/squeeze.h"

namespace {

SqueezeO* gPacker = nullptr;
SqueezeO* gExpander = nullptr;

void check(bool condition) {
    if (!condition)
        abort();
}

void ready() {
    if (gPacker != nullptr)
        return;
    check(ContextInitialize() == 1);
    check(SqueezeCreate(&gPacker) == 1);
    check(SqueezeCreate(&gExpander) == 1);
}

void expandOne(const uint8_t* data, size_t size) {
    if (size < 3)
        return;
    int32_t length = int32_t(data[1] | data[2] << 8);
    const uint8_t* packed = data + 3;
    int32_t packedSize = int32_t(size - 3);
    // Exactly length bytes each, so that a write past the end is caught by the sanitizer.
    std::vector<uint8_t> out(static_cast<size_t>(length));
    int32_t result = SqueezeExpandBufferBounded(gExpander, out.data(), length, packed, packedSize);
    check(result == length || result == SQUEEZE_EXPAND_FAILED);

    std::vector<uint8_t> padded(packed, packed + packedSize);
    padded.resize(static_cast<size_t>(SqueezeBuffer(length)));
    std::vector<uint8_t> again(static_cast<size_t>(length));
    int32_t plain = SqueezeExpandBuffer(gExpander, again.data(), length, padded.data());
    check(plain == length || plain == SQUEEZE_EXPAND_FAILED);
    // What the bounded form accepts within the plain form's reach, the plain form rebuilds
    // the same way (a crafted all-literal form can be longer than that reach).
    if (result == length && packedSize <= SqueezeBuffer(length))
        check(plain == length && again == out);
}

void roundTrip(const uint8_t* data, size_t size) {
    int32_t n = int32_t(size);
    std::vector<uint8_t> packed(static_cast<size_t>(SqueezeBuffer(n)));
    int32_t result = SqueezeCompressBuffer(gPacker, data, n, packed.data());
    check(result >= 0 && result <= SqueezeBuffer(n));
    if (result >= n)
        return; // did not compress: the caller keeps the data
    std::vector<uint8_t> back(size);
    check(SqueezeExpandBufferBounded(gExpander, back.data(), n, packed.data(), result) == n);
    check(memcmp(back.data(), data, size) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ready();
    if (size == 0 || size > (1u << 20))
        return 0;
    if ((data[0] & 1) == 0)
        expandOne(data, size);
    else
        roundTrip(data + 1, size - 1);
    return 0;
}
