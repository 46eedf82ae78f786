/*
 * guitreenodes - the GUI trees the tests and benchmarks build by hand: a node's data of a
 * type and name (with its tick), a node added under its parent or after the tree's last top
 * node, and a part of a search hit's path with the core plug-in's details of it.
 * Test tooling, a fixture.
 */
#ifndef HV_TESTS_GUITREENODES_H
#define HV_TESTS_GUITREENODES_H

#include <stdint.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "gui/guitree.h"
#include "messages/coreplg.h"
#include "plugin/plgpath.h"

namespace hvtest {

/* GuiNodeData - a node's data: the type, a copy of the name (none for null) and the tick */
inline GuiTreeDataO* GuiNodeData(int32_t type, const char* name, int32_t tick = 0) {
    GuiTreeDataO* d = nullptr;
    ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    d->view.value = type;
    d->view.text = name != nullptr ? StrDuplicateIntoPool(name, MemGetDefaultPoolId()) : nullptr;
    d->selection = tick;
    return d;
}

/* AddGuiNode - the data as the last child of parent, or (no parent) after the tree's last top
   node; the tree holds the data then */
inline TreeNodeO* AddGuiNode(TreeO* tree, TreeNodeO* parent, GuiTreeDataO* d) {
    TreeNodeO* node = parent != nullptr       ? TreeAddItem(d, parent, TREE_LAST_CHILD)
                      : tree->last != nullptr ? TreeAddItem(d, tree->last, TREE_AFTER)
                                              : TreeAddRootItem(d, tree);
    ObjRelease(&d);
    return node;
}

/* SearchHitPart - a part of a search hit's path, with the core plug-in's details (encoding 1)
   unless told not to */
inline PathComponentO* SearchHitPart(const char* name, int32_t type, bool details = true) {
    PathComponentO* c = nullptr;
    PathComponentCreate(&c, name, type);
    if (details) {
        CoreSearchComponentDetailsO* d = nullptr;
        ObjCreate(&d, CoreSearchComponentDetailsO, CORE_SEARCH_COMPONENT_DETAILS_MAGIC,
                  CORE_SEARCH_COMPONENT_DETAILS_FORMAT, MemGetDefaultPoolId());
        d->encoding = 1;
        c->object = d;
    }
    return c;
}

} // namespace hvtest

#endif
