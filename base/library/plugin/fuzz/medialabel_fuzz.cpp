/*
 * NAME
 *      medialabel_fuzz - fuzz target of the media label readers: this system's labels in
 *      either format, the earlier release's Unix and NT labels and foreign "VOL1" labels
 *
 * DESCRIPTION
 *      LLVMFuzzerTestOneInput takes the first byte of an input for the room the caller gives
 *      for the label's data (0 to 1020 bytes, or no room at all) and the rest as the first
 *      block read from a medium. The block goes, exactly as long as it is, to TapeParseLabel
 *      and to each format's reader. Results must be documented codes and formats, and the
 *      data handed back must fit the room given; reading past the block or writing past the
 *      room is the sanitizers' to find. A fault ends the process with abort().
 */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzzsupport.h"
#include "plugin/cpio.h"
#include "plugin/hv5label.h"
#include "plugin/mtfparse.h"
#include "plugin/tapefmt.h"

namespace {

bool knownFormat(int32_t format) {
    return format == TAPE_FORMAT_CPIO || format == TAPE_FORMAT_MTF || format == TAPE_FORMAT_HV5_UNIX ||
           format == TAPE_FORMAT_HV5_NT || format == TAPE_FORMAT_FOREIGN;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStart();
    if (size < 1 || size > (1u << 20))
        return 0;
    const bool noRoom = data[0] == 0xff;
    const int32_t room = noRoom ? 0 : int32_t(data[0]) * 4;
    std::vector<uint8_t> block(data + 1, data + size);
    const int32_t length = int32_t(block.size());
    /* The room exactly as large as promised, so that a write past it is caught. */
    std::vector<uint8_t> out(static_cast<size_t>(room));
    void* into = noRoom || room == 0 ? nullptr : out.data();

    int32_t format = -7;
    int32_t dataLength = room;
    int32_t r = TapeParseLabel(&format, block.data(), length, into, noRoom ? nullptr : &dataLength);
    FuzzCheck(r == 0 || r == 1);
    FuzzCheck(r == 0 ? format == -7 : knownFormat(format));
    FuzzCheck(dataLength >= 0 && dataLength <= room);
    if (r == 1 && format > TAPE_FORMAT_MTF)
        FuzzCheck(dataLength == 0);

    dataLength = room;
    r = CpioParseLabel(block.data(), length, into, noRoom ? nullptr : &dataLength);
    FuzzCheck(r == 0 || r == 1);
    FuzzCheck(dataLength >= 0 && dataLength <= room && (r == 0 || dataLength <= CPIO_LABEL_DATA_MAX));
    dataLength = room;
    r = MtfParseLabel(block.data(), length, into, noRoom ? nullptr : &dataLength);
    FuzzCheck(r == 0 || r == 1);
    FuzzCheck(dataLength >= 0 && dataLength <= room);
    FuzzCheck(Hv5UnixParseLabel(block.data(), length) <= 1);
    FuzzCheck(Hv5NTParseLabel(block.data(), length) <= 1);
    FuzzCheck(AsfParseLabel(block.data(), length) <= 1);
    return 0;
}
