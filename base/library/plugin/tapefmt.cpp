/*
 * NAME
 *      tapefmt - media labels dispatched on the format code
 *
 * DIAGNOSTICS
 *      Traced under "TAPEFMAT".
 */
#include "hv/tracemodule.h"
#include "plugin/cpio.h"
#include "plugin/hv5label.h"
#include "plugin/mtfblocks.h"
#include "plugin/mtfparse.h"
#include "plugin/tapefmt.h"

HV_TRACE_MODULE("TAPEFMAT")

namespace {
const char* verdict(int32_t result) {
    return result ? "TRUE" : "FALSE";
}
} // namespace

extern "C" {

int32_t TapeCreateLabel(TapeDataO** out, int32_t blockSize, const char* mediaName, uint32_t familyId,
                        int32_t sequence, const void* data, int32_t length, int32_t format) {
    int32_t result = 0;
    switch (format) {
    case TAPE_FORMAT_CPIO:
        result = CpioCreateLabel(out, blockSize, data, length);
        break;
    case TAPE_FORMAT_MTF:
        result = MtfCreateLabel(out, blockSize, mediaName, familyId, sequence, data, length);
        break;
    case TAPE_FORMAT_NONE:
    case TAPE_FORMAT_NONE_TOO:
        ModuleTrace(1, 0, TRACE_ALWAYS, "No Format sepecified");
        break;
    case TAPE_FORMAT_HV5_UNIX:
    case TAPE_FORMAT_HV5_NT:
        ModuleTrace(2, 0, TRACE_ALWAYS, "Invalid Format sepecified");
        break;
    default:
        break;
    }
    ModuleTrace(3, 0, TRACE_LIBNORMAL, "%s = TapeCreateLabel", verdict(result));
    return result;
}

int32_t TapeParseLabel(int32_t* format, const uint8_t* buffer, int32_t length, void* data,
                       int32_t* dataLength) {
    int32_t found = TAPE_FORMAT_NONE;
    if (format != nullptr && buffer != nullptr && length > 0) {
        int32_t asked = dataLength != nullptr ? *dataLength : 0;
        if (CpioParseLabel(buffer, length, data, dataLength)) {
            found = TAPE_FORMAT_CPIO;
        } else {
            if (dataLength != nullptr)
                *dataLength = asked;
            if (MtfParseLabel(buffer, length, data, dataLength))
                found = TAPE_FORMAT_MTF;
            else if (Hv5UnixParseLabel(buffer, length))
                found = TAPE_FORMAT_HV5_UNIX;
            else if (Hv5NTParseLabel(buffer, length))
                found = TAPE_FORMAT_HV5_NT;
            else if (AsfParseLabel(buffer, length))
                found = TAPE_FORMAT_FOREIGN;
            if (found > TAPE_FORMAT_MTF && dataLength != nullptr)
                *dataLength = 0;
        }
        if (found != TAPE_FORMAT_NONE)
            *format = found;
    }
    int32_t result = found != TAPE_FORMAT_NONE ? 1 : 0;
    ModuleTrace(4, 0, TRACE_LIBNORMAL, "%s = TapeParseLabel", verdict(result));
    return result;
}

} // extern "C"
