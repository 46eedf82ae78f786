/*
 * backindxtest - what the backup index tests share: writing an index from (depth, name,
 * type) rows, reading every record back, and walking a cursor's callbacks into vectors.
 */
#ifndef HV_PLUGIN_TESTS_BACKINDXTEST_H
#define HV_PLUGIN_TESTS_BACKINDXTEST_H

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/strbase.h"
#include "plugin/backindx.h"
#include "plugin/backindxread.h"

namespace idxtest {

struct Row {
    int32_t depth; /* 0 writes a marker */
    std::string name;
    int32_t type = 2;
    int32_t stream = 1;
    int64_t end = 0;
};

inline bool AddRow(BackupIndexO* index, const Row& row) {
    BackupIndexEntry e{};
    e.lDepth = row.depth;
    e.lType = row.type;
    e.lLocalStreamId = row.stream;
    e.llStreamStart = row.end > 0 ? row.end - 1 : 0;
    e.llStreamEnd = row.end;
    e.pszName = StrDuplicateIntoPool(row.name.c_str(), MemGetDefaultPoolId());
    int32_t ok = BackupIndexAddEntry(index, &e);
    BackupIndexEntryRelease(&e);
    return ok == 1;
}

/* A closed index at path holding the rows; false when any step failed. */
inline bool WriteIndex(const std::string& path, const std::vector<Row>& rows, ListO* map = nullptr) {
    BackupIndexO* index = nullptr;
    if (BackupIndexCreate(&index, path.c_str(), map, nullptr) != 1)
        return false;
    bool ok = true;
    for (const Row& row : rows)
        ok = AddRow(index, row) && ok;
    return BackupIndexRelease(&index) == 1 && ok;
}

struct Seen {
    int32_t depth;
    std::string name;
    int32_t type;
    int32_t offset;
    int32_t link;
    int32_t stream;
    int64_t start, end;
};

inline Seen SeenOf(const BackupIndexEntry& e) {
    return {e.lDepth,        e.pszName != nullptr ? e.pszName : "",
            e.lType,         e.lRecordOffset,
            e.lNextSibling,  e.lLocalStreamId,
            e.llStreamStart, e.llStreamEnd};
}

/* Every record of an index, in file order (markers too). */
inline std::vector<Seen> ReadAll(const std::string& path) {
    std::vector<Seen> out;
    BackupIndexO* index = nullptr;
    if (BackupIndexOpen(&index, path.c_str(), nullptr) != 1)
        return out;
    BackupIndexEntry e{};
    while (BackupIndexReadEntry(index, &e) == 1) {
        out.push_back(SeenOf(e));
        BackupIndexEntryRelease(&e);
    }
    BackupIndexRelease(&index);
    return out;
}

inline int32_t Collect(BackupIndexEntry* entry, void* argument) {
    static_cast<std::vector<Seen>*>(argument)->push_back(SeenOf(*entry));
    return 1;
}

inline std::vector<Seen> Children(BackupIndexCursorO* cursor) {
    std::vector<Seen> out;
    BackupIndexCursorGetChildren(cursor, Collect, &out, 0);
    return out;
}

inline std::vector<Seen> Descendants(BackupIndexCursorO* cursor) {
    std::vector<Seen> out;
    BackupIndexCursorGetDecendents(cursor, Collect, &out, 1);
    return out;
}

inline std::vector<std::string> Names(const std::vector<Seen>& seen) {
    std::vector<std::string> names;
    for (const Seen& s : seen)
        names.push_back(s.name);
    return names;
}

/* Finds a path ("a/b/c") component by component from the beginning. */
inline bool Find(BackupIndexCursorO* cursor, const std::string& path, int32_t mode = 0) {
    if (BackupIndexCursorSetToBOI(cursor) != 1)
        return false;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        std::string name = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        PathComponentO* component = nullptr;
        if (PathComponentCreate(&component, name.c_str(), 0) != 1)
            return false;
        int32_t found = BackupIndexCursorFindComponentTyped(cursor, component, mode);
        ObjRelease(&component);
        if (found != 1)
            return false;
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    return true;
}

} // namespace idxtest

#endif
