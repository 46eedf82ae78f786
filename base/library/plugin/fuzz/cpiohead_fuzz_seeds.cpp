/*
 * cpiohead_fuzz_seeds - writes the seeds of the cpio header fuzz target: headers the cpio
 * writer builds (a file with a parent path, a directory, a long name), each with the
 * trailer padding after it, and the archive trailer, behind the four bytes of file size.
 */
#include <stdint.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "fuzzsupport.h"
#include "hv/bytes.h"
#include "plugin/cpio.h"
#include "plugin/mtf.h"
#include "plugin/plgpath.h"

namespace {

using Bytes = std::vector<uint8_t>;

void append(Bytes& out, TapeDataO*& piece) {
    FuzzCheck(piece != nullptr);
    const auto* p = static_cast<const uint8_t*>(piece->data.data);
    out.insert(out.end(), p, p + piece->data.size);
    ObjRelease(&piece);
}

Bytes entry(const char* name, ListO* parent, uint32_t mode, int64_t size) {
    MtfFileStatusT s = {};
    s.mode = mode;
    s.size = size;
    s.links = 1;
    s.modifyTime = 1500000000;
    uint8_t status[MTF_FILE_STATUS_SIZE];
    MtfFileStatusPack(status, &s);
    Bytes out(4);
    hv::PutLe32(out.data(), uint32_t(size));
    TapeDataO* piece = nullptr;
    FuzzCheck(CpioCreateFileHeader(&piece, name, parent, status) == 1);
    append(out, piece);
    out.insert(out.end(), size_t(size), 'd');
    FuzzCheck(CpioCreateFileTrailer(&piece, size) == 1);
    append(out, piece);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    FuzzStart();
    ListO* parent = nullptr;
    FuzzCheck(ListCreateFromPool(&parent, PATH_COMPONENT_MAGIC, MemGetDefaultPoolId()) == 1);
    for (const char* name : {"home", "user"}) {
        PathComponentO* component = nullptr;
        FuzzCheck(PathComponentCreate(&component, name, 0) == 1);
        FuzzCheck(ListAddLastItem(parent, component) == 1);
        ObjRelease(&component);
    }
    std::vector<Bytes> seeds;
    seeds.push_back(entry("file.txt", parent, 0100644, 5));
    seeds.push_back(entry("dir", nullptr, 040755, 0));
    seeds.push_back(entry(std::string(300, 'n').c_str(), parent, 0100600, 2));
    Bytes trailer(4, 0);
    TapeDataO* piece = nullptr;
    FuzzCheck(CpioCreateSavesetTrailer(&piece) == 1);
    append(trailer, piece);
    seeds.push_back(trailer);
    ObjRelease(&parent);
    return FuzzWriteSeeds(argv[1], seeds) ? 0 : 1;
}
