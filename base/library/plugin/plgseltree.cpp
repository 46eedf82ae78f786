/*
 * NAME
 *      plgseltree - selection trees into selection sets
 *
 * DESCRIPTION
 *      One pre-order walk of the selection tree makes a set at every included node. Below
 *      it, a walk of the node's branch collects the exclusions: an excluded node, or a node
 *      given a new name or location (which is also ticked, so that the outer walk, reaching
 *      it later, makes it a set of its own), is added to the exclusions tree and its branch
 *      is not entered. The exclusions tree mirrors the paths from the set's node down to
 *      each excluded item, every shared stretch of path once; the plug-in's compare routine
 *      decides whether an item is already there.
 *
 *      Restore targets are worked out once every set exists: a node's path is its own new
 *      location, or else its parent's path, followed by its (new) name. A set-path routine
 *      that fails ends the whole call: no list is handed out.
 *
 *      The set's node field is a plain pointer into the selection tree, which the list
 *      keeps alive by holding the tree as its cookie.
 */
#include "plugin/plgseltree.h"

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/tree.h"
#include "core/treewalk.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("SELTREE")

namespace {

using hv::orNull;
using hv::ScopedObject;

struct Routines {
    void* cookie;
    PlgSelTreeResetT reset;
    PlgSelTreeSetPathT setPath;
    PlgSelTreeAppendT append;
    PlgSelTreeCurrentPathT currentPath;
    PlgSelTreeCompareT compare;
};

GuiTreeDataO* dataOf(const TreeNodeO* node) {
    if (node == nullptr || !ObjCheckType(node->object, GUI_TREE_DATA_MAGIC))
        return nullptr;
    return static_cast<GuiTreeDataO*>(node->object);
}

const char* nameOf(const TreeNodeO* node) {
    const GuiTreeDataO* data = dataOf(node);
    return data != nullptr ? data->view.text : nullptr;
}

GuiRelocateNodeO* renameOf(const GuiTreeDataO* data) {
    if (data == nullptr || !ObjCheckType(data->rename, GUI_RELOCATE_NODE_MAGIC))
        return nullptr;
    return static_cast<GuiRelocateNodeO*>(data->rename);
}

bool hasText(const char* text) {
    return text != nullptr && text[0] != '\0';
}

const char* newName(const GuiTreeDataO* data) {
    const GuiRelocateNodeO* rename = renameOf(data);
    return rename != nullptr && hasText(rename->newName) ? rename->newName : nullptr;
}

const char* newLocation(const GuiTreeDataO* data) {
    const GuiRelocateNodeO* rename = renameOf(data);
    return rename != nullptr && hasText(rename->newLocation) ? rename->newLocation : nullptr;
}

PathComponentO* componentOf(const TreeNodeO* node) {
    const GuiTreeDataO* data = dataOf(node);
    PathComponentO* component = nullptr;
    PathComponentCreate(&component, data != nullptr && data->view.text != nullptr ? data->view.text : "",
                        data != nullptr ? data->view.value : 0);
    return component;
}

PlgSelTreeSelectionSetO* asSet(void* set) {
    return ObjCheckType(set, PLG_SEL_TREE_SELECTION_SET_MAGIC) ? static_cast<PlgSelTreeSelectionSetO*>(set)
                                                               : nullptr;
}

/* ---- Exclusions ---- */

struct BranchWalk {
    const Routines* routines;
    TreeNodeO* selected;
    TreeO* exclusions;
    bool failed;
};

/* addExclusion - the exclusions-tree node of an item below the selected node, made as needed */
TreeNodeO* addExclusion(BranchWalk& walk, TreeNodeO* item) {
    ModuleTrace(10, 0, TRACE_LIBVERBOSE, "PlgSelTreeAddExclusion(%p, %p, %p) %s %p",
                static_cast<void*>(walk.exclusions), static_cast<void*>(walk.selected),
                static_cast<void*>(item), orNull(nameOf(item)), static_cast<void*>(item->parent));
    TreeNodeO* place =
        item->parent == walk.selected ? walk.exclusions->first : addExclusion(walk, item->parent);
    if (place == nullptr)
        return nullptr;
    const GuiTreeDataO* data = dataOf(item);
    ModuleTrace(11, 0, TRACE_LIBVERBOSE, "Add %ld:%s to tree", long(data != nullptr ? data->view.value : 0),
                orNull(nameOf(item)));
    ScopedObject<PathComponentO> component(componentOf(item));
    if (component.p == nullptr)
        return nullptr;
    for (TreeNodeO* child = place->firstChild; child != nullptr; child = child->next)
        if (walk.routines->compare(walk.routines->cookie, child->object, component.p) == 1)
            return child;
    return TreeAddItem(component.p, place, TREE_LAST_CHILD);
}

int32_t lookBelow(void* cookie, TreeNodeO* node) {
    auto& walk = *static_cast<BranchWalk*>(cookie);
    if (node == walk.selected)
        return TREE_WALK_CONTINUE;
    GuiTreeDataO* data = dataOf(node);
    if (data == nullptr)
        return TREE_WALK_CONTINUE;
    if (data->excluded == 1) {
        ModuleTrace(12, 0, TRACE_LIBVERBOSE, "Exclude '%s'", orNull(data->view.text));
        if (addExclusion(walk, node) == nullptr) {
            walk.failed = true;
            return TREE_WALK_ABORT;
        }
        return TREE_WALK_PRUNE;
    }
    if (data->rename != nullptr && data->selection == 0) {
        if (newName(data) != nullptr || newLocation(data) != nullptr) {
            /* Ticked here, so that the outer walk makes it a set with its own target. */
            data->selection = 1;
            if (addExclusion(walk, node) == nullptr) {
                walk.failed = true;
                return TREE_WALK_ABORT;
            }
            return TREE_WALK_PRUNE;
        }
        ObjRelease(&data->rename);
    }
    return TREE_WALK_CONTINUE;
}

/* ---- Sets ---- */

int32_t addParent(void* cookie, TreeNodeO* node) {
    ScopedObject<PathComponentO> component(componentOf(node));
    return component.p != nullptr && ListAddFirstItem(static_cast<ListO*>(cookie), component.p) == 1 ? 1 : 0;
}

PlgSelTreeSelectionSetO* makeSet(const Routines& routines, TreeNodeO* node) {
    ModuleTrace(20, 0, TRACE_LIBVERBOSE, "%s ticked mark selected", orNull(nameOf(node)));
    ScopedObject<PlgSelTreeSelectionSetO> set(
        ObjNew(PlgSelTreeSelectionSetO, PLG_SEL_TREE_SELECTION_SET_MAGIC, PLG_SEL_TREE_SELECTION_SET_FORMAT,
               MemGetDefaultPoolId()));
    if (set.p == nullptr || (set.p->component = componentOf(node)) == nullptr ||
        (set.p->exclusions = TreeNewFromPool(MemGetDefaultPoolId())) == nullptr)
        return nullptr;
    ScopedObject<ObjStringO> root(ObjStringNew(set.p->component->name));
    if (root.p == nullptr || TreeAddRootItem(root.p, set.p->exclusions) == nullptr)
        return nullptr;

    ModuleTrace(21, 0, TRACE_LIBVERBOSE, "Find exclusion below '%s' at %p", orNull(nameOf(node)),
                static_cast<void*>(node));
    BranchWalk walk{&routines, node, set.p->exclusions, false};
    TreeWalkBranch(node, lookBelow, &walk, 0);
    if (walk.failed)
        return nullptr;
    if (set.p->exclusions->first->firstChild == nullptr) {
        ModuleTrace(22, 0, TRACE_LIBVERBOSE, "No exclusions found");
        ObjRelease(&set.p->exclusions);
    }

    set.p->node = node;
    if ((set.p->parents = ListNewFromPool(PATH_COMPONENT_MAGIC, MemGetDefaultPoolId())) == nullptr)
        return nullptr;
    if (node->parent != nullptr && !TreeWalkUpFromNode(node->parent, addParent, set.p->parents))
        return nullptr;
    set.p->depth = set.p->parents->count + 1;
    ModuleTrace(23, 0, TRACE_LIBVERBOSE, "Created selection set: '%s' -> '%ld'",
                orNull(set.p->component->name), long(set.p->depth));
    return set.take();
}

struct OuterWalk {
    const Routines* routines;
    ListO* list;
    bool failed;
};

int32_t visitNode(void* cookie, TreeNodeO* node) {
    auto& walk = *static_cast<OuterWalk*>(cookie);
    const GuiTreeDataO* data = dataOf(node);
    if (data == nullptr || data->selection != 1)
        return TREE_WALK_CONTINUE;
    ScopedObject<PlgSelTreeSelectionSetO> set(makeSet(*walk.routines, node));
    if (set.p == nullptr || ListAddLastItem(walk.list, set.p) != 1) {
        walk.failed = true;
        return TREE_WALK_ABORT;
    }
    return TREE_WALK_CONTINUE;
}

/* ---- Restore targets ---- */

/* computeRename - builds the path of a node: its new location, or its parent's path, then its name */
int32_t computeRename(const Routines& routines, TreeNodeO* node) {
    ModuleTrace(30, 0, TRACE_LIBVERBOSE, "PlgSelTreeComputeRename(%p, %p)", routines.cookie,
                static_cast<void*>(node));
    if (node == nullptr)
        return 1;
    const GuiTreeDataO* data = dataOf(node);
    ModuleTrace(31, 0, TRACE_LIBVERBOSE, "Process '%s'", orNull(nameOf(node)));
    int32_t result = 0;
    if (const char* location = newLocation(data)) {
        ModuleTrace(32, 0, TRACE_LIBVERBOSE, "Reset path to '%s'", location);
        result = routines.setPath(routines.cookie, 0, location);
    } else {
        result = computeRename(routines, node->parent);
    }
    if (result == 1) {
        const char* name = newName(data) != nullptr ? newName(data) : nameOf(node);
        routines.append(routines.cookie, data != nullptr ? data->view.value : 0, name != nullptr ? name : "");
        ModuleTrace(33, 0, TRACE_LIBVERBOSE, "Restore path: '%s'",
                    orNull(routines.currentPath(routines.cookie)));
    }
    return result;
}

int32_t setRestoreTarget(const Routines& routines, PlgSelTreeSelectionSetO* set) {
    const GuiTreeDataO* data = dataOf(set->node);
    if (const char* location = newLocation(data)) {
        int32_t result = routines.setPath(routines.cookie, 0, location);
        if (result != 1)
            return result;
    } else {
        routines.reset(routines.cookie);
        int32_t result = computeRename(routines, set->node->parent);
        if (result != 1)
            return result;
    }
    set->restorePath = StrDuplicateIntoPool(routines.currentPath(routines.cookie), MemGetDefaultPoolId());
    const char* name = newName(data) != nullptr ? newName(data) : set->component->name;
    set->restoreName = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    return 1;
}

/* ---- Showing ---- */

int32_t showExclusion(void*, TreeNodeO* node, int32_t depth) {
    const char* leaf = node->firstChild == nullptr ? "TRUE" : "FALSE";
    if (ObjCheckType(node->object, PATH_COMPONENT_MAGIC)) {
        const auto* component = static_cast<PathComponentO*>(node->object);
        ModuleTrace(40, 0, TRACE_ALWAYS, "Exclude: '%ld:%s' %ld leaf %s", long(component->type),
                    orNull(component->name), long(depth), leaf);
    } else if (ObjCheckType(node->object, OBJ_STRING_MAGIC)) {
        ModuleTrace(41, 0, TRACE_ALWAYS, "Exclude: '%s' %ld leaf %s", orNull(ObjGetString(node->object)),
                    long(depth), leaf);
    } else {
        ModuleTrace(42, 0, TRACE_ALWAYS, "Bad Node %s", orNull(ObjNameFromObject(node->object)));
    }
    return TREE_WALK_CONTINUE;
}

void showSet(const PlgSelTreeSelectionSetO* set) {
    ModuleTrace(43, 0, TRACE_ALWAYS, "SELECTION SET:");
    ModuleTrace(44, 0, TRACE_ALWAYS, "Component = '%s'",
                orNull(set->component != nullptr ? set->component->name : nullptr));
    ModuleTrace(45, 0, TRACE_ALWAYS, "Depth     = '%ld'", long(set->depth));
    if (set->exclusions != nullptr)
        TreeWalkWithDepth(set->exclusions, showExclusion, nullptr, 0);
    for (ListNodeO* node = set->parents != nullptr ? set->parents->first : nullptr; node != nullptr;
         node = node->next)
        ModuleTrace(46, 0, TRACE_ALWAYS, "Parent: '%s'",
                    orNull(static_cast<PathComponentO*>(node->item)->name));
    if (set->restorePath != nullptr)
        ModuleTrace(47, 0, TRACE_ALWAYS, "Restore Path = '%s'", set->restorePath);
    if (set->restoreName != nullptr)
        ModuleTrace(48, 0, TRACE_ALWAYS, "Restore Name = '%s'", set->restoreName);
}

} // namespace

extern "C" {

/* PlgSelTreeGetSelections - one selection set per included node of the selection tree */
int32_t PlgSelTreeGetSelections(ListO** out, TreeO* tree, void* cookie, PlgSelTreeResetT reset,
                                PlgSelTreeSetPathT setPath, PlgSelTreeAppendT append,
                                PlgSelTreeCurrentPathT currentPath, PlgSelTreeCompareT compare) {
    int32_t result = 0;
    Routines routines{cookie, reset, setPath, append, currentPath, compare};
    ScopedObject<ListO> list;
    if (out != nullptr && ObjCheckType(tree, TREE_MAGIC) && reset != nullptr && setPath != nullptr &&
        append != nullptr && currentPath != nullptr && compare != nullptr &&
        ListCreateFromPool(list.out(), PLG_SEL_TREE_SELECTION_SET_MAGIC, MemGetDefaultPoolId()) &&
        ListSetCookie(list.p, tree)) {
        OuterWalk walk{&routines, list.p, false};
        TreeWalk(tree, visitNode, &walk, 0);
        result = walk.failed ? 0 : 1;
        for (ListNodeO* node = list.p->first; result == 1 && node != nullptr; node = node->next)
            result =
                setRestoreTarget(routines, static_cast<PlgSelTreeSelectionSetO*>(node->item)) == 1 ? 1 : 0;
        if (result == 1)
            *out = list.take();
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "%s = PlgSelTreeGetSelections()", result ? "TRUE" : "FALSE");
    return result;
}

PathComponentO* PlgSelTreeGetComponent(void* set) {
    PlgSelTreeSelectionSetO* s = asSet(set);
    return s != nullptr ? s->component : nullptr;
}

ListO* PlgSelTreeGetParents(void* set) {
    PlgSelTreeSelectionSetO* s = asSet(set);
    return s != nullptr ? s->parents : nullptr;
}

TreeO* PlgSelTreeGetExclusions(void* set) {
    PlgSelTreeSelectionSetO* s = asSet(set);
    return s != nullptr ? s->exclusions : nullptr;
}

int32_t PlgSelTreeGetDepth(void* set) {
    PlgSelTreeSelectionSetO* s = asSet(set);
    return s != nullptr ? s->depth : 0;
}

TreeNodeO* PlgSelTreeGetTreeNode(void* set) {
    PlgSelTreeSelectionSetO* s = asSet(set);
    return s != nullptr ? s->node : nullptr;
}

char* PlgSelTreeGetRestorePath(void* set) {
    PlgSelTreeSelectionSetO* s = asSet(set);
    return s != nullptr ? s->restorePath : nullptr;
}

char* PlgSelTreeGetRestoreName(void* set) {
    PlgSelTreeSelectionSetO* s = asSet(set);
    return s != nullptr ? s->restoreName : nullptr;
}

/* PlgSelTreeShowSelectionSets - traces every set of a list */
void PlgSelTreeShowSelectionSets(ListO* list) {
    if (!ObjCheckType(list, LIST_MAGIC) ||
        (list->itemKind != 0 && list->itemKind != PLG_SEL_TREE_SELECTION_SET_MAGIC))
        return;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        if (const PlgSelTreeSelectionSetO* set = asSet(node->item))
            showSet(set);
}

} // extern "C"
