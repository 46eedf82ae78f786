/*
 * jobutil - helpers the modules of the job library share, and the library's reader of the
 * "Phase Options" stanza (which nothing outside the library calls).
 *
 * NewOf<T>(KIND)     a new zero-filled object of the kind, one reference (null on failure).
 * Copy(text)         a pool copy of a text, or null.
 * SetText(field, t)  frees the field's text and puts a copy of t there.
 * HasText(text)      the text is present and not empty (an empty set name counts as none).
 * FindExt(list, k)   the extension list's item of kind k, no reference given, or null.
 * TreeData(node)     the node's GUI_TREE_DATA, or null.
 */
#ifndef HV_JOBS_JOBUTIL_H
#define HV_JOBS_JOBUTIL_H

#include <stdint.h>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "jobs/jobstanza.h"
#include "plugin/plgpath.h"

extern "C" {
/* JobReadOptionsStanza - fills the advanced options from a "Phase Options" stanza; 0 for a
 * wrong kind or no stanza. Script, verify and duplication fields are left as they are. */
int32_t JobReadOptionsStanza(AdvOptionsO* options, const StnzT* stanza);
}

namespace hvjobs {

template <typename T> T* NewObject(uint32_t magic, const char* format) {
    return static_cast<T*>(ObjNewInternal(int32_t(sizeof(T)), magic, format, nullptr, MemGetDefaultPoolId()));
}
#define NewOf(T, KIND) hvjobs::NewObject<T>(KIND##_MAGIC, KIND##_FORMAT)

inline char* Copy(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

inline void SetText(char*& field, const char* text) {
    char* copy = Copy(text);
    if (field != nullptr)
        MemFree(&field);
    field = copy;
}

inline bool HasText(const char* text) {
    return text != nullptr && text[0] != '\0';
}

inline void* FindExt(const void* list, uint32_t kind) {
    if (!ObjCheckType(list, LIST_MAGIC))
        return nullptr;
    for (ListNodeO* node = static_cast<const ListO*>(list)->first; node != nullptr; node = node->next)
        if (ObjCheckType(node->item, kind))
            return node->item;
    return nullptr;
}

inline GuiTreeDataO* TreeData(const TreeNodeO* node) {
    if (node == nullptr || !ObjCheckType(node->object, GUI_TREE_DATA_MAGIC))
        return nullptr;
    return static_cast<GuiTreeDataO*>(node->object);
}

inline TreeNodeO* FirstRoot(const void* tree) {
    return ObjCheckType(tree, TREE_MAGIC) ? static_cast<const TreeO*>(tree)->first : nullptr;
}

} // namespace hvjobs

#endif
