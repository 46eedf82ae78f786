/*
 * NAME
 *      objkinds - the built-in kind-name table, made from the kind registry
 *
 * DESCRIPTION
 *      One row per row of HV_OBJECT_KINDS, in the registry's name order. A magic is looked
 *      up from the start of the table and the first row of it wins, so the primary name of
 *      a magic (SHAPE 0) is the one shown.
 */
#include "core/objkinds.h"

namespace {

#define HV_OBJ_KIND_ROW(name, magic, format, shape) {#name, magic, format, shape},
const ObjKindT kKinds[] = {HV_OBJECT_KINDS(HV_OBJ_KIND_ROW)};
#undef HV_OBJ_KIND_ROW

constexpr int32_t kKindCount = int32_t(sizeof(kKinds) / sizeof(kKinds[0]));

} // namespace

/* ObjKindTable - the registry as a table */
extern "C" const ObjKindT* ObjKindTable(int32_t* count) {
    if (count != nullptr)
        *count = kKindCount;
    return kKinds;
}

/* ObjKindFind - the first row of a magic */
extern "C" const ObjKindT* ObjKindFind(uint32_t magic) {
    for (const ObjKindT& kind : kKinds)
        if (kind.magic == magic)
            return &kind;
    return nullptr;
}
