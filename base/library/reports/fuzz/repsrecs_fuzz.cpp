/*
 * NAME
 *      repsrecs_fuzz - fuzz target of the s-record parser
 *
 * DESCRIPTION
 *      The input's first two bytes choose how the rest is cut into data blocks: byte 0 the
 *      size of the first cut, byte 1 that of the others (each at least 1); a data block
 *      starts a new s-record block when the byte at its start is odd in a third of the
 *      inputs (byte 0 divisible by 3), else only the first does. Every record handed out
 *      must lie inside the data that came in, and its length word must equal the length
 *      given. Nothing may crash, read past a data block or grow the scratch area past the
 *      limits set here.
 */
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "core/objbase.h"
#include "fuzzsupport.h"
#include "reports/repsrecs.h"

namespace {

constexpr int32_t kLimit = 1 << 16;

int32_t onBlock(RepSRecordsInfoO*, void*, char**) {
    return 1;
}

int32_t onRecord(const void* bytes, int32_t length, void*) {
    FuzzCheck(length >= 4 && length <= kLimit);
    int32_t word = 0;
    memcpy(&word, bytes, 4);
    FuzzCheck(word == length);
    /* Touch every byte, so that a record reaching past its buffer is seen by the sanitizers. */
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < length; i++)
        sum = uint8_t(sum + static_cast<const uint8_t*>(bytes)[i]);
    return sum == 0xff ? 0 : 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStart();
    if (size < 2)
        return 0;
    RepSetSRecordsLimits(kLimit, kLimit);
    size_t first = std::max<size_t>(1, data[0]);
    size_t rest = std::max<size_t>(1, data[1]);
    bool flagByData = data[0] % 3 == 0;
    RepSRecordsReceiveContextO* context = nullptr;
    FuzzCheck(RepSRecordsReceiveContextCreate(&context, onBlock, onRecord, nullptr, nullptr) == 1);
    size_t at = 2;
    bool firstBlock = true;
    while (at < size) {
        size_t n = std::min(firstBlock ? first : rest, size - at);
        /* a private copy, so that a read past the data block is a read past an allocation */
        auto* block = new uint8_t[n];
        memcpy(block, data + at, n);
        int32_t fresh = firstBlock || (flagByData && (block[0] & 1)) ? 1 : 0;
        RepSRecordsParseBuffer(context, fresh, block, int32_t(n));
        delete[] block;
        FuzzCheck(context->state >= 0 && context->state <= 6);
        FuzzCheck(context->scratch.size <= kLimit && context->scratchCount <= context->scratch.size);
        at += n;
        firstBlock = false;
    }
    ObjRelease(&context);
    return 0;
}
