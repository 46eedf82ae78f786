/*
 * NAME
 *      cpiohead_fuzz - fuzz target of the cpio header, file trailer and archive trailer readers
 *
 * DESCRIPTION
 *      LLVMFuzzerTestOneInput takes the first four bytes of an input as the size of the file
 *      before the trailer (for its padding) and the rest as bytes read from an archive. They
 *      go, exactly as long as they are, to CpioParseFileHeader, then (past the header it
 *      took) to CpioParseFileTrailer, and from the start to CpioParseSavesetTrailer. Results
 *      must be documented codes; a consumed count is -1 or no more than the bytes given, a
 *      name comes with a status record whose size fits what the header says. Reading past
 *      the bytes given is the sanitizers' to find. A fault ends the process with abort().
 */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "fuzzsupport.h"
#include "plugin/cpio.h"
#include "plugin/mtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStart();
    if (size > (1u << 20))
        return 0;
    FuzzReader in{data, size};
    const int64_t fileSize = int64_t(in.word());
    std::string rest = in.rest();
    std::vector<uint8_t> bytes(rest.begin(), rest.end());
    const int32_t length = int32_t(bytes.size());
    const uint8_t* at = bytes.data();

    char* name = nullptr;
    ListO* parent = nullptr;
    uint8_t status[MTF_FILE_STATUS_SIZE];
    int32_t consumed = -7, trailer = -7;
    int32_t r = CpioParseFileHeader(at, length, &name, &parent, status, &consumed, &trailer);
    FuzzCheck(r == 0 || r == 1);
    if (r == 1) {
        FuzzCheck(consumed == -1 || (consumed >= CPIO_HEADER_SIZE && consumed <= length));
        FuzzCheck(consumed == -1 || trailer == 0 || trailer == 1);
        if (consumed > 0 && trailer == 0) {
            FuzzCheck(name != nullptr);
            MtfFileStatusT st{};
            MtfFileStatusUnpack(&st, status);
            FuzzCheck(st.size >= 0);
        }
    }
    MemFree(&name);
    ObjRelease(&parent);
    if (r == 1 && consumed > 0) {
        int32_t pad = -7;
        r = CpioParseFileTrailer(at + consumed, length - consumed, fileSize, &pad);
        FuzzCheck(r == 1);
        FuzzCheck(pad == -1 || (pad >= 0 && pad <= 3 && pad <= length - consumed));
    }
    consumed = -7;
    r = CpioParseSavesetTrailer(at, length, &consumed);
    FuzzCheck(r == 0 || r == 1);
    FuzzCheck(r == 0 || consumed == -1 || consumed == CPIO_TRAILER_BLOCK);
    return 0;
}
