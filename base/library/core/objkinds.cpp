/*
 * NAME
 *      objkinds - the built-in kind-name table, made from the kind registry
 *
 * DESCRIPTION
 *      One row per row of HV_OBJECT_KINDS, sorted by name when compiled. A magic is looked
 *      up from the start of the table and the first row of it wins, so the primary name of
 *      a magic (SHAPE 0) is the one shown.
 */
#include "core/objkinds.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

#define HV_OBJ_KIND_ROW(name, magic, format, shape) ObjKindT{#name, magic, format, shape},
constexpr ObjKindT kRows[] = {HV_OBJECT_KINDS(HV_OBJ_KIND_ROW)};
#undef HV_OBJ_KIND_ROW

constexpr int32_t kKindCount = int32_t(sizeof(kRows) / sizeof(kRows[0]));

/* The rows sorted by name at compile time: an area's block added at the end of the registry
 * takes its place in name order. Names are unique, so the order is total. */
constexpr std::array<ObjKindT, kKindCount> sortedRows() {
    std::array<ObjKindT, kKindCount> rows{};
    std::copy(std::begin(kRows), std::end(kRows), rows.begin());
    std::sort(rows.begin(), rows.end(), [](const ObjKindT& a, const ObjKindT& b) {
        return std::string_view(a.name) < std::string_view(b.name);
    });
    return rows;
}
constexpr std::array<ObjKindT, kKindCount> kKinds = sortedRows();

} // namespace

/* ObjKindTable - the registry as a table */
extern "C" const ObjKindT* ObjKindTable(int32_t* count) {
    if (count != nullptr)
        *count = kKindCount;
    return kKinds.data();
}

/* ObjKindFind - the first row of a magic */
extern "C" const ObjKindT* ObjKindFind(uint32_t magic) {
    for (const ObjKindT& kind : kKinds)
        if (kind.magic == magic)
            return &kind;
    return nullptr;
}
