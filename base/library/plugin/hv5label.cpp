/*
 * NAME
 *      hv5label - recognising the earlier release's labels and foreign "VOL1" labels
 *
 * DIAGNOSTICS
 *      Traced under "HV5".
 */
#include <string.h>

#include <string>
#include <vector>

#include "hv/tracemodule.h"
#include "mtfint.h"
#include "plugin/hv5label.h"
#include "plugin/mtf.h"

// Three independent label checks answer 1 or 0 for a block read from a medium. Two compare leading
// bytes, while the NT check unpacks the block's common header and tape body and compares the
// software name found there. A null or too short block gives 0 in each, because those tests run
// before any byte is read.
HV_TRACE_MODULE("HV5")

namespace {

constexpr const char* kTapeBody = "d;d;w;w;w;w;S;S;S;S;w;w;D;b;";
// The six d and w fields fill slots 0 to 5 and each S takes two, so the strings start at 6, 8, 10
// and 12. Changing kTapeBody moves this index.
constexpr int kSoftwareNameSlot = 12; /* the fourth tape-address string: pointer, then length */

/* Unpacked structure values, released with the structure */
struct Values {
    explicit Values(const char* f) : format(f), v(64, 0) {}
    ~Values() {
        // Stays false after a failed unpack, so early returns release only what was filled.
        if (unpacked)
            MtfReleaseStructure(v.data(), format);
    }
    const char* format;
    std::vector<MtfValueT> v;
    bool unpacked = false;
};

bool ntForm(const uint8_t* block, int32_t length) {
    if (block == nullptr || length < MTF_LOGICAL_BLOCK || !MtfValidateDblckStructure(block))
        return false;
    Values header(MTF_DB_HDR_FORMAT), body(kTapeBody);
    header.unpacked = MtfUnpackStructure(header.v.data(), block, MTF_DB_HDR_FORMAT, 0, 1) == 1;
    if (!header.unpacked || header.v[MTF_HDR_TYPE] != MtfId("TAPE"))
        return false;
    // The body starts right after the packed header.
    int32_t at = MtfPackLength(MTF_DB_HDR_FORMAT);
    body.unpacked = MtfUnpackStructure(body.v.data(), block + at, kTapeBody, at, 1) == 1;
    if (!body.unpacked || body.v[kSoftwareNameSlot] == 0)
        return false;
    std::string name = hv::mtf::fromUnicode(hv::mtf::pointer<const uint8_t>(body.v[kSoftwareNameSlot]),
                                            int64_t(hv::mtf::value(body.v[kSoftwareNameSlot + 1])));
    return name == HV5_NT_SOFTWARE_NAME;
}

} // namespace

extern "C" {

int32_t Hv5UnixParseLabel(const uint8_t* block, int32_t length) {
    return block != nullptr && length >= HV5_UNIX_LABEL_SIZE &&
                   memcmp(block, HV5_UNIX_LABEL, HV5_UNIX_LABEL_SIZE) == 0
               ? 1
               : 0;
}

int32_t Hv5NTParseLabel(const uint8_t* block, int32_t length) {
    int32_t result = ntForm(block, length) ? 1 : 0;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "%s = Hv5NTParseLabel()", result ? "TRUE" : "FALSE");
    return result;
}

int32_t AsfParseLabel(const uint8_t* block, int32_t length) {
    // Only four bytes are compared, but a full label's length is required.
    return block != nullptr && length >= ASF_LABEL_SIZE && memcmp(block, "VOL1", 4) == 0 ? 1 : 0;
}

} // extern "C"
