/*
 * backindx_fuzz_seeds - writes the seeds of the backup index fuzz target: indexes the
 * library writes (one section and two, with and without extensions), the same compressed,
 * one whose header offsets are lost, and a legacy one. Each seed is the first byte of the
 * target's choice followed by the file (a compressed file without its header).
 */
#include <stdint.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/strbase.h"
#include "fuzzsupport.h"
#include "plugin/backindx.h"
#include "plugin/backindxpack.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

bool add(BackupIndexO* index, int depth, const char* name, int type) {
    BackupIndexEntry e{};
    e.lDepth = depth;
    e.lType = type;
    e.lLocalStreamId = depth > 0 ? 1 : 0;
    e.llStreamEnd = 100;
    e.pszName = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    int32_t ok = BackupIndexAddEntry(index, &e);
    BackupIndexEntryRelease(&e);
    return ok == 1;
}

std::string written(const std::string& path, bool markers, bool extension) {
    BackupIndexO* index = nullptr;
    FuzzCheck(BackupIndexCreate(&index, path.c_str(), nullptr, nullptr) == 1);
    if (extension)
        BackupIndexSetDefaultRename(index, 1);
    if (markers) {
        add(index, 1, "usr", 1);
        add(index, 2, "share", 1);
        add(index, 0, "", 0);
    }
    add(index, 1, "a", 1);
    add(index, 2, "b", 1);
    add(index, 3, "c", 2);
    add(index, 2, "d", 2);
    add(index, 1, "usr", 1);
    add(index, 2, "share", 1);
    add(index, 3, "e", 2);
    if (markers)
        add(index, 0, "", 0);
    FuzzCheck(BackupIndexRelease(&index) == 1);
    return slurp(path);
}

std::vector<uint8_t> seed(uint8_t mode, const std::string& bytes) {
    std::vector<uint8_t> out(bytes.size() + 1);
    out[0] = mode;
    if (!bytes.empty())
        std::memcpy(out.data() + 1, bytes.data(), bytes.size());
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const std::string& home = FuzzStart();
    std::string path = home + "/seed.idx";
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(seed(0, written(path, true, false)));
    seeds.push_back(seed(0, written(path, false, true)));
    std::string two = written(path, true, true);
    seeds.push_back(seed(0, two));
    FuzzCheck(BackupIndexCompress(path.c_str()) == 1);
    std::string packed = slurp(path);
    seeds.push_back(seed(1, packed.substr(BACKUP_INDEX_COMPRESSED_HEADER_SIZE)));
    std::string lost = two;
    for (int at : {108, 112, 116})
        lost.replace(size_t(at), 4, "\xff\xff\xff\xff");
    seeds.push_back(seed(0, lost));
    // A legacy index: id, a null rules list, one record, a marker, no meta-tree.
    std::string legacy(32, '\x5a');
    legacy += std::string("\x01\x00\x00\x00\x00", 5);
    std::string record(49, '\0');
    record[2] = 1;
    record += "a";
    record += std::string(2, '\0');
    record[0] = char(record.size());
    legacy += record;
    std::string marker(51, '\0');
    marker[0] = char(marker.size());
    legacy += marker + std::string("\x00\x00\x00\x00", 4);
    seeds.push_back(seed(0, legacy));
    unlink(path.c_str());
    return FuzzWriteSeeds(argv[1], seeds) ? 0 : 1;
}
