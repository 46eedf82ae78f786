/*
 * NAME
 *      mtf_fuzz - fuzz target of the media format 2 unpacker and buffer parsers
 *
 * DESCRIPTION
 *      LLVMFuzzerTestOneInput takes the first byte of an input to choose one of the formats
 *      this system reads and the rest as the bytes of a block. The block is unpacked with that
 *      format through MtfUnpackStructure (from a 1024-byte logical block, as its contract
 *      holds, the input at its start) and handed, exactly as long as it is, to the buffer
 *      parsers: file header, stream header and trailer, saveset trailer and label. Results
 *      must be documented codes and a consumed count may never pass the bytes given; reading
 *      past them is the sanitizers' to find. A fault ends the process with abort().
 */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "fuzzsupport.h"
#include "plugin/mtf.h"
#include "plugin/mtfblocks.h"
#include "plugin/mtfparse.h"

namespace {

constexpr const char* kFormats[] = {
    MTF_DB_HDR_FORMAT,  MTF_STREAM_HDR_FORMAT, "d;d;w;w;w;w;S;S;S;S;w;w;D;b;", "d;w;w;w;w;S;S;S;S;p;L;D;b;d;",
    "d;S;S;S;D;",       "d;D;D;D;D;d;S;",      "d;D;D;D;D;d;d;p;S;",           "d;d;L;L;w;w;D;",
    "d;d;d;d;d;d;d;d;", "d;I;S;A;X;"};
constexpr int kFormatCount = int(sizeof kFormats / sizeof kFormats[0]);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStart();
    if (size < 1)
        return 0;
    const char* format = kFormats[data[0] % kFormatCount];
    int32_t base = (data[0] / kFormatCount) % 2 == 0 ? 0 : MTF_DB_HDR_SIZE;
    std::vector<uint8_t> exact(data + 1, data + size);
    int32_t count = int32_t(exact.size());

    std::vector<uint8_t> block(MTF_LOGICAL_BLOCK, 0);
    if (!exact.empty())
        memcpy(block.data(), exact.data(), std::min<size_t>(exact.size(), block.size()));
    MtfValueT values[64];
    int32_t unpacked = MtfUnpackStructure(values, block.data() + base, format, base, 1);
    FuzzCheck(unpacked == 0 || unpacked == 1);
    MtfReleaseStructure(values, format);
    int32_t total = PackTotalLength(block.data() + base, format, base);
    FuzzCheck(total >= -1);
    FuzzCheck(MtfValidateDblckStructure(block.data()) <= 1);

    char* name = nullptr;
    int64_t length = 0;
    uint8_t status[MTF_FILE_STATUS_SIZE];
    int32_t attributes = 0, consumed = 0, entry = 0, flag = 0;
    int32_t r = MtfParseFileHeader(exact.data(), count, &name, &length, status, &attributes, &consumed,
                                   &entry, &flag);
    FuzzCheck(r == 0 || r == 1);
    FuzzCheck(consumed == -1 || consumed <= std::max(count, MTF_LOGICAL_BLOCK));
    FuzzCheck(r == 0 || consumed != 0 || entry == 0);
    MemFree(&name);

    OsDataO* stream = nullptr;
    int32_t headerLength = 0, padding = 0, trailer = 0;
    r = MtfParseStreamHeader(exact.data(), count, &stream, &headerLength, &length, &padding);
    FuzzCheck(r == 0 || headerLength == -1 || headerLength == MTF_STREAM_HDR_SIZE);
    ObjRelease(&stream);
    FuzzCheck(MtfParseStreamTrailer(exact.data(), count, int64_t(count), &trailer) == 1);
    FuzzCheck(trailer >= -1 && trailer <= 3);
    r = MtfParseSavesetTrailer(exact.data(), count, &consumed);
    FuzzCheck(r == 0 || consumed == -1 || consumed == 0 || consumed == MTF_LOGICAL_BLOCK);
    uint8_t label[MTF_LOGICAL_BLOCK];
    int32_t labelLength = int32_t(sizeof label);
    r = MtfParseLabel(exact.data(), count, label, &labelLength);
    FuzzCheck(r == 0 || (labelLength >= 0 && labelLength <= 1020));
    MtfSetCurrentPath(nullptr);
    return 0;
}
