/*
 * tapeset_fuzz_seeds - writes the seeds of the saveset walk's fuzz target: in each format a
 * saveset the tape family builds (a directory, a file with data, an empty file), the dummy
 * saveset of the on-tape index, and that saveset followed by the index's tagged records,
 * each behind the byte that chooses its format.
 */
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "fuzzsupport.h"
#include "hv/bytes.h"
#include "plugin/mtf.h"
#include "plugin/ontapeindex.h"
#include "plugin/plgpath.h"
#include "plugin/tapefmt.h"

namespace {

using Bytes = std::vector<uint8_t>;

void append(Bytes& out, TapeDataO*& piece) {
    FuzzCheck(piece != nullptr);
    const auto* p = static_cast<const uint8_t*>(piece->data.data);
    out.insert(out.end(), p, p + piece->data.size);
    ObjRelease(&piece);
}

Bytes status(uint32_t mode, int64_t size) {
    MtfFileStatusT s = {};
    s.mode = mode;
    s.size = size;
    s.links = 1;
    s.modifyTime = 1500000000;
    Bytes out(MTF_FILE_STATUS_SIZE);
    MtfFileStatusPack(out.data(), &s);
    return out;
}

/* saveset - a directory, a file of data and an empty file, as the tape family writes them */
Bytes saveset(int32_t format) {
    TapeFormatO* c = nullptr;
    FuzzCheck(TapeFormatInitialise(format, &c) == 1);
    TapeSavesetO* s = nullptr;
    FuzzCheck(ObjCreate(&s, TapeSavesetO, TAPE_SAVESET_MAGIC, TAPE_SAVESET_FORMAT, MemGetDefaultPoolId()));
    s->name = StrDuplicateIntoPool("set", MemGetDefaultPoolId());
    ListO* parent = nullptr;
    FuzzCheck(ListCreateFromPool(&parent, PATH_COMPONENT_MAGIC, MemGetDefaultPoolId()) == 1);
    PathComponentO* component = nullptr;
    FuzzCheck(PathComponentCreate(&component, "home", 0) == 1);
    FuzzCheck(ListAddLastItem(parent, component) == 1);
    ObjRelease(&component);
    Bytes out;
    TapeDataO* piece = nullptr;
    FuzzCheck(TapeCreateSavesetHeader(s, &piece, c) == 1);
    append(out, piece);
    struct Entry {
        const char* name;
        uint32_t mode;
        std::string data;
    } entries[] = {{"dir", 0x41ed, ""}, {"file.txt", 0x81a4, std::string(700, 'd')}, {"empty", 0x81a4, ""}};
    for (const Entry& e : entries) {
        int64_t size = int64_t(e.data.size());
        FuzzCheck(TapeCreateFileHeader(e.name, parent, status(e.mode, size).data(), size, 0, &piece, c) == 1);
        append(out, piece);
        if ((e.mode & 0xf000) != 0x4000) {
            int32_t headerSize = 0;
            FuzzCheck(TapeCreateStreamHeader(MTF_STREAM_TYPE_STANDARD, size, &piece, &headerSize, c) == 1);
            append(out, piece);
            out.insert(out.end(), e.data.begin(), e.data.end());
            FuzzCheck(TapeCreateStreamTrailer(&piece, c) == 1);
            append(out, piece);
        }
        FuzzCheck(TapeCreateFileTrailer(&piece, c) == 1);
        append(out, piece);
    }
    TapeDataO* end = nullptr;
    FuzzCheck(TapeCreateSavesetTrailer(&piece, &end, c) == 1);
    append(out, piece);
    ObjRelease(&end);
    ObjRelease(&parent);
    ObjRelease(&s);
    ObjRelease(&c);
    return out;
}

/* indexSegment - the on-tape index's saveset, padded to the block, and its tagged records */
Bytes indexSegment(int32_t format) {
    TapeDataO* data = nullptr;
    TapeDataO* end = nullptr;
    FuzzCheck(OnTapeIndexBuild(&data, &end, format, 1) == 1);
    Bytes out;
    append(out, data);
    ObjRelease(&end);
    out.resize((out.size() + 1023) / 1024 * 1024, 0);
    for (uint32_t tag : {ON_TAPE_INDEX_RECORD_TAG, ON_TAPE_INDEX_SEGMENTS_TAG}) {
        uint8_t head[8];
        hv::PutLe32(head, tag);
        hv::PutLe32(head + 4, 16);
        out.insert(out.end(), head, head + 8);
        out.insert(out.end(), 16, uint8_t(tag));
    }
    out.insert(out.end(), 64, 'i');
    return out;
}

Bytes behind(uint8_t selector, const Bytes& bytes) {
    Bytes out(bytes.size() + 1, selector);
    std::copy(bytes.begin(), bytes.end(), out.begin() + 1);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    FuzzStart();
    std::vector<Bytes> seeds;
    const struct {
        uint8_t selector;
        int32_t format;
    } formats[] = {{0, TAPE_FORMAT_CPIO}, {1, TAPE_FORMAT_MTF}};
    for (const auto& f : formats) {
        seeds.push_back(behind(f.selector, saveset(f.format)));
        seeds.push_back(behind(f.selector, indexSegment(f.format)));
    }
    return FuzzWriteSeeds(argv[1], seeds) ? 0 : 1;
}
