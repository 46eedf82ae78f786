/*
 * mtf_fuzz_seeds - writes the seeds of the media format 2 fuzz target: each block the create
 * functions build (label, saveset header, volume, directory with an inline and a long name,
 * file, end of set, saveset trailer, file trailer, stream header), behind the format byte
 * that unpacks its common header.
 */
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "fuzzsupport.h"
#include "plugin/mtf.h"
#include "plugin/mtfblocks.h"

namespace {

std::vector<uint8_t> seed(uint8_t selector, TapeDataO* piece) {
    FuzzCheck(piece != nullptr);
    const uint8_t* p = static_cast<const uint8_t*>(piece->data.data);
    std::vector<uint8_t> out(size_t(piece->data.size) + 1, selector);
    std::copy(p, p + piece->data.size, out.begin() + 1);
    ObjRelease(&piece);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    FuzzStart();
    std::vector<std::vector<uint8_t>> seeds;
    TapeDataO* piece = nullptr;
    uint8_t status[MTF_FILE_STATUS_SIZE] = {};
    MtfFileStatusT st{};
    st.mode = 0x81a4;
    st.size = 12345;
    st.modifyTime = 1500000000;
    MtfFileStatusPack(status, &st);
    ListO* parts = nullptr;
    FuzzCheck(ListCreateFromPool(&parts, 0, MemGetDefaultPoolId()) == 1);
    int follows = 1;
    const std::string longName(600, 'n');
    FuzzCheck(MtfCreateLabel(&piece, 1024, "MEDIA", 7, 1, "label", 5) == 1);
    seeds.push_back(seed(0, piece));
    FuzzCheck(MtfCreateSset(&piece, "Saveset", "job", 0, 1) == 1);
    seeds.push_back(seed(3 + 10, piece));
    FuzzCheck(MtfCreateVolumeHeader(&piece, "C:\\", 1, 1) == 1);
    seeds.push_back(seed(4 + 10, piece));
    FuzzCheck(MtfCreateDirHeader(&piece, "dir", parts, status, nullptr, 1, 2, &follows) == 1);
    seeds.push_back(seed(5 + 10, piece));
    FuzzCheck(MtfCreateDirHeader(&piece, longName.c_str(), parts, status, nullptr, 2, 3, nullptr) == 1);
    seeds.push_back(seed(5 + 10, piece));
    FuzzCheck(MtfCreateFileHeader(&piece, "file.txt", 12345, 0, status, nullptr, 1, 1, 4) == 1);
    seeds.push_back(seed(6 + 10, piece));
    FuzzCheck(MtfCreateEset(&piece, 0, 1) == 1);
    seeds.push_back(seed(7 + 10, piece));
    FuzzCheck(MtfCreateSavesetTrailer(&piece) == 1);
    seeds.push_back(seed(0, piece));
    FuzzCheck(MtfCreateFileTrailer(&piece, 1000, 0) == 1);
    seeds.push_back(seed(1, piece));
    FuzzCheck(MtfCreateStreamHeader(&piece, nullptr, 77) == 1);
    seeds.push_back(seed(1, piece));
    ObjRelease(&parts);
    return FuzzWriteSeeds(argv[1], seeds) ? 0 : 1;
}
