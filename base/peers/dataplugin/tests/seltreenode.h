// A selection-tree node for the plug-in's tests: the child of parent (a root of tree when parent
// is null) with that name, made with the node type and selection value when it is not there yet.
#ifndef HV_PEERS_DATAPLUGIN_TESTS_SELTREENODE_H
#define HV_PEERS_DATAPLUGIN_TESTS_SELTREENODE_H

#include <string>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "plugin/plgpath.h"

/* AddSelTreeNode - the named child, found or made; selection 0 leaves the new node's value as made */
inline TreeNodeO* AddSelTreeNode(TreeO* tree, TreeNodeO* parent, int32_t type, const std::string& name,
                                 int32_t selection = 0) {
    for (TreeNodeO* c = parent != nullptr ? parent->firstChild : tree->first; c != nullptr; c = c->next)
        if (static_cast<GuiTreeDataO*>(c->object)->view.text == name)
            return c;
    GuiTreeDataO* d = nullptr;
    ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    d->view.value = type;
    d->view.text = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    if (selection != 0)
        d->selection = selection;
    TreeNodeO* node = parent != nullptr ? TreeAddItem(d, parent, TREE_LAST_CHILD) : TreeAddRootItem(d, tree);
    ObjRelease(&d);
    return node;
}

#endif
