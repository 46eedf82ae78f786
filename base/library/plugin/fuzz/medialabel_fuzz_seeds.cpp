/*
 * medialabel_fuzz_seeds - writes the seeds of the media label fuzz target: the labels this
 * system writes in either format, an earlier Unix label, a foreign "VOL1" label, and a
 * block of neither, each behind the byte that sets the room for the label's data.
 */
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/objbase.h"
#include "fuzzsupport.h"
#include "plugin/hv5label.h"
#include "plugin/tapefmt.h"

namespace {

std::vector<uint8_t> behind(uint8_t room, const std::vector<uint8_t>& block) {
    std::vector<uint8_t> out(block.size() + 1, room);
    std::copy(block.begin(), block.end(), out.begin() + 1);
    return out;
}

std::vector<uint8_t> label(int32_t format) {
    TapeDataO* piece = nullptr;
    const char data[] = "label data of the caller";
    FuzzCheck(TapeCreateLabel(&piece, 1024, "MEDIA01", 0x1234, 2, data, int32_t(sizeof data), format) == 1);
    const auto* p = static_cast<const uint8_t*>(piece->data.data);
    std::vector<uint8_t> out(p, p + piece->data.size);
    ObjRelease(&piece);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    FuzzStart();
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(behind(64, label(TAPE_FORMAT_CPIO)));
    seeds.push_back(behind(255, label(TAPE_FORMAT_CPIO)));
    seeds.push_back(behind(64, label(TAPE_FORMAT_MTF)));
    seeds.push_back(behind(3, label(TAPE_FORMAT_MTF)));
    std::vector<uint8_t> unix(1024, ' ');
    memcpy(unix.data(), HV5_UNIX_LABEL, HV5_UNIX_LABEL_SIZE);
    seeds.push_back(behind(64, unix));
    std::vector<uint8_t> foreign(ASF_LABEL_SIZE, ' ');
    memcpy(foreign.data(), "VOL1ABC123", 10);
    seeds.push_back(behind(64, foreign));
    seeds.push_back(behind(64, std::vector<uint8_t>(1024, 0)));
    return FuzzWriteSeeds(argv[1], seeds) ? 0 : 1;
}
