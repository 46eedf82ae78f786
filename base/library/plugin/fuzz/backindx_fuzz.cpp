/*
 * NAME
 *      backindx_fuzz - fuzz target of the backup index reader, cursors and expansion
 *
 * DESCRIPTION
 *      LLVMFuzzerTestOneInput writes one input as a file and, by its first byte, takes the
 *      rest as:
 *      even    an index file as it is;
 *      odd     the blocks of a compressed index: the compressed header is put in front, so
 *              the input reaches the expansion of every block.
 *      The file is then opened and read record by record, browsed by a cursor (children,
 *      descendants, finds, a copy of the descendants), validated and repaired. Every
 *      result must be one of the documented codes, and no walk may call back more often
 *      than the file has bytes for records: each record is at least 50 bytes long, so a
 *      walk that goes on longer is going round. A fault ends the process with abort().
 */
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "core/objbase.h"
#include "fuzzsupport.h"
#include "plugin/backindx.h"
#include "plugin/backindxpack.h"
#include "plugin/backindxread.h"
#include "plugin/plgpath.h"

namespace {

struct Budget {
    size_t calls = 0;
    size_t limit = 0;
};

int32_t count(BackupIndexEntry*, void* argument) {
    auto* budget = static_cast<Budget*>(argument);
    budget->calls++;
    FuzzCheck(budget->calls <= budget->limit);
    return 1;
}

void find(BackupIndexCursorO* cursor, const char* name) {
    PathComponentO* component = nullptr;
    if (PathComponentCreate(&component, name, 0) == 1) {
        BackupIndexCursorFindComponentTyped(cursor, component, 1);
        ObjRelease(&component);
    }
}

void browse(const std::string& path, size_t size) {
    BackupIndexCursorO* cursor = nullptr;
    if (BackupIndexCursorCreate(&cursor, path.c_str(), nullptr) != 1)
        return;
    Budget budget{0, size / 50 + 2};
    BackupIndexCursorGetDecendents(cursor, count, &budget, 1);
    budget.calls = 0;
    BackupIndexCursorGetChildren(cursor, count, &budget, 0);
    for (const char* name : {"a", "b", "usr", "share"}) {
        find(cursor, name);
        budget.calls = 0;
        BackupIndexCursorGetChildren(cursor, count, &budget, 1);
    }
    BackupIndexO* copy = nullptr;
    if (BackupIndexCursorCreateWriteIndex(&copy, cursor) == 1) {
        BackupIndexCursorSetToBOI(cursor);
        BackupIndexCursorOutputDecendents(cursor, copy);
        std::string copyPath = BackupIndexPathname(copy);
        BackupIndexRelease(&copy);
        unlink(copyPath.c_str());
    }
    BackupIndexCursorRelease(&cursor);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& home = FuzzStart();
    if (size < 1)
        return 0;
    const std::string path = home + "/fuzz.idx";
    const std::string copy = path + "." + std::to_string(getpid());
    unlink(copy.c_str());
    std::string bytes;
    if (data[0] & 1)
        bytes = BACKUP_INDEX_COMPRESSED_HEADER;
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
    FuzzCheck(FuzzWrite(path, bytes));

    BackupIndexO* index = nullptr;
    int32_t code = BackupIndexOpenIndex(&index, path.c_str(), nullptr, nullptr);
    FuzzCheck(code >= 0 && code <= 5);
    FuzzCheck((code == 1) == (index != nullptr));
    if (index != nullptr) {
        size_t records = 0;
        BackupIndexEntry entry{};
        while (BackupIndexReadEntry(index, &entry) == 1) {
            BackupIndexEntryRelease(&entry);
            FuzzCheck(++records <= bytes.size() / 50 + 2);
        }
        ListO* rules = nullptr;
        BackupIndexGetDelimiterRules(&rules, index);
        ObjRelease(&rules);
        BackupIndexRelease(&index);
    }
    if (code == 2)
        FuzzCheck(access(copy.c_str(), F_OK) != 0);
    browse(path, bytes.size());
    int32_t valid = BackupIndexValidateIndexFile(path.c_str());
    FuzzCheck(valid >= 0 && valid <= 8);
    BackupIndexRepair(path.c_str());
    unlink((path + ".new").c_str());
    unlink((path + ".needsrepair").c_str());
    unlink(copy.c_str());
    unlink(path.c_str());
    return 0;
}
