/*
 * NAME
 *      plgpath - path components, the backup node of a restore tree and tree-node names
 *
 * DESCRIPTION
 *      Splitting reads the path character by character (double-byte characters as one
 *      unit) and cuts at "/" and "\"; a component is kept whole whatever its length, so no
 *      name is ever cut short. Names shown through "UTF8Display" (kinds 2 and 3) are not
 *      set as the node's own name when they hold a character outside ASCII.
 */
#include "plugin/plgpath.h"

#include <string>

#include "core/memory.h"
#include "core/objkinds.h"
#include "core/path.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

// Converts between path strings and lists of PathComponentO, finds the backup node of a tree and
// sets the names a tree node shows. ConvertPathToComponentList cuts a string into components made
// by PathComponentCreate, and ConvertComponentListToPath joins such a list again. The components
// record names only, not which separator stood between them. The two tree functions are
// independent of the path code and work directly on the objects passed in.
HV_TRACE_MODULE("PLGPATH")

namespace {

using hv::ScopedObject;

bool addComponent(ListO* list, const std::string& name) {
    ScopedObject<PathComponentO> component;
    return PathComponentCreate(component.out(), name.c_str(), 0) && ListAddLastItem(list, component.p) == 1;
}

bool isUtf8Kind(int32_t kind) {
    return kind == 2 || kind == 3;
}

bool setKey(StnzT** stanza, const char* key, const char* value) {
    return StnzSetKeywordFromString(stanza, key, value, 1) == 1;
}

} // namespace

extern "C" {

// Either a complete component is handed out or none: when the name cannot be duplicated, the
// half-built object is released again through out.
int32_t PathComponentCreate(PathComponentO** out, const char* name, int32_t type) {
    int32_t result = 0;
    if (out != nullptr && name != nullptr &&
        ObjCreate(out, PathComponentO, PATH_COMPONENT_MAGIC, PATH_COMPONENT_FORMAT, MemGetDefaultPoolId())) {
        (*out)->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        (*out)->type = type;
        result = (*out)->name != nullptr ? 1 : 0;
        if (!result)
            ObjRelease(out);
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "%s = PathComponentCreate()", result ? "TRUE" : "FALSE");
    return result;
}

// The types must match as well as the names. A null name equals an empty one, and the comparison
// is exact, including letter case.
int32_t PathComponentEqual(PathComponentO* a, PathComponentO* b) {
    if (!ObjCheckType(a, PATH_COMPONENT_MAGIC) || !ObjCheckType(b, PATH_COMPONENT_MAGIC))
        return 0;
    return a->type == b->type && std::string(a->name != nullptr ? a->name : "") ==
                                     std::string(b->name != nullptr ? b->name : "")
               ? 1
               : 0;
}

// Empty names are kept, so a path with n separators gives n + 1 components: "/usr//lib" becomes
// "", "usr", "" and "lib", and an empty path gives one empty component. This is how a leading
// separator survives in the list.
int32_t ConvertPathToComponentList(ListO** out, const char* path) {
    if (out == nullptr || path == nullptr)
        return 0;
    ScopedObject<ListO> list;
    if (!ListCreateFromPool(list.out(), PATH_COMPONENT_MAGIC, MemGetDefaultPoolId()))
        return 0;
    std::string current;
    const char* at = path;
    while (*at != '\0') {
        const char* start = at;
        // Steps over a whole character, because the second byte of a double-byte character can
        // have the value of a backslash and must not be taken for a separator.
        int32_t c = StrGetChar(&at);
        if (at == start) /* never stall on a malformed character */
            ++at;
        if (c == '/' || c == '\\') {
            if (!addComponent(list.p, current))
                return 0;
            current.clear();
        } else {
            current.append(start, size_t(at - start));
        }
    }
    // The text after the last separator has no separator to trigger its own addition, so it is
    // added here, even when empty.
    if (!addComponent(list.p, current))
        return 0;
    *out = list.take();
    return 1;
}

// An empty list, or an object that is not a list, yields an empty path and still returns 1. An
// item that is not a component is joined as an empty name.
int32_t ConvertComponentListToPath(char** out, ListO* list) {
    if (out == nullptr)
        return 0;
    std::string path;
    bool first = true;
    for (ListNodeO* node = ObjCheckType(list, LIST_MAGIC) ? list->first : nullptr; node != nullptr;
         node = node->next) {
        auto* component = static_cast<PathComponentO*>(node->item);
        const char* name =
            ObjCheckType(component, PATH_COMPONENT_MAGIC) && component->name ? component->name : "";
        // The first name is taken unjoined, so no separator is put in front of it. A flag is used
        // because the path may still be empty after an empty first name.
        if (first) {
            path = name;
            first = false;
            continue;
        }
        hv::PoolString joined(PathBuild(path.c_str(), name, static_cast<const char*>(nullptr)));
        // Falls back to a plain slash when PathBuild returns nothing, so no name is lost.
        path = joined.p != nullptr ? joined.p : path + "/" + name;
    }
    *out = StrDuplicateIntoPool(path.c_str(), MemGetDefaultPoolId());
    return 1;
}

int32_t PlgPathBuild(void) {
    return 0;
}

// Walks from the top node down through first children only; siblings are not visited. The match
// nearest the top wins, and out may be null when only the answer matters.
int32_t PlgFindBackupNode(TreeNodeO** out, TreeO* tree) {
    int32_t result = 0;
    for (TreeNodeO* node = ObjCheckType(tree, TREE_MAGIC) ? tree->first : nullptr; node != nullptr && !result;
         node = node->firstChild) {
        /* Every object of the system begins with its first field: read it as 32 bits. */
        const void* object = node->object;
        // The object is validated before its first field is read as a number.
        if (object != nullptr && ObjCheck(object) &&
            *static_cast<const int32_t*>(object) == PLG_BACKUP_NODE_TYPE) {
            if (out != nullptr)
                *out = node;
            result = 1;
        }
    }
    ModuleTrace(2, 0, TRACE_LIBVERBOSE, "%s = PlgFindBackupNode()", result ? "TRUE" : "FALSE");
    return result;
}

// Without a display name, kinds 2 and 3 get a new stanza and other kinds keep theirs untouched.
// With one, the display name becomes the node's text, while the stanza still receives the plain
// name, also under "UTF8Display".
int32_t PlgSetTreeNodeNamesFromIndexEntryDetails(void* treeData, const char* name, int32_t kind,
                                                 const char* displayName) {
    auto* data = static_cast<GuiTreeDataO*>(treeData);
    if (!ObjCheckType(data, GUI_TREE_DATA_MAGIC) || name == nullptr) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "PlgSetTreeNodeNamesFromIndexEntryDetails - bad args (%p %s %d %s)",
                    treeData, hv::orNull(name), kind, hv::orNull(displayName));
        return 0;
    }
    // A reference to the node's own pointer, so that releasing and creating the stanza below
    // updates the node itself.
    StnzT*& stanza = data->view.stanza;
    auto replaceName = [&](const char* text) {
        if (data->view.text != nullptr)
            MemFree(&data->view.text);
        data->view.text = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
    };
    if (displayName == nullptr) {
        if (isUtf8Kind(kind)) {
            // The old stanza goes first, so none of its other keywords remain beside the three set
            // here.
            StnzRelease(&stanza);
            if (!StnzCreate(&stanza, "", "Info", 0) || !setKey(&stanza, "Identifier", name) ||
                !setKey(&stanza, "Label", name) || !setKey(&stanza, "UTF8Display", name))
                return 0;
        }
        // For kind 2 or 3 with a non-ASCII name the node keeps its previous text, and the name is
        // found only in the stanza.
        if (!(isUtf8Kind(kind) && !StrIsAscii(name)))
            replaceName(name);
        return 1;
    }
    replaceName(displayName);
    // An existing stanza is kept and only the keywords below are set in it, unlike the branch
    // above, which starts afresh.
    if (stanza == nullptr && !StnzCreate(&stanza, "", "Info", 0))
        return 0;
    if (!setKey(&stanza, "Identifier", name) || !setKey(&stanza, "Label", name))
        return 0;
    if (isUtf8Kind(kind) && !setKey(&stanza, "UTF8Display", name))
        return 0;
    return 1;
}

} // extern "C"
