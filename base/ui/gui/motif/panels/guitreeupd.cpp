/*
 * guitreeupd - tree updates from plug-ins (see guitreeupd.h).
 */
#include "guitreeupd.h"

#include <vector>

#include "core/list.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "gui/guisel.h"
#include "gui/guitree.h"
#include "hv/tracemodule.h"
#include "messages/plgaction.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"

HV_TRACE_MODULE("GUIUTIL")

namespace {

GuiTreeDataO* DataOf(TreeNodeO* node) {
    return node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
               ? static_cast<GuiTreeDataO*>(node->object)
               : nullptr;
}

/* PrivateOf - a node's private data, or null */
GuiPrivateInfoO* PrivateOf(TreeNodeO* node) {
    GuiTreeDataO* data = DataOf(node);
    return data != nullptr && ObjCheckType(data->object1, GUI_PRIVATE_INFO_MAGIC)
               ? static_cast<GuiPrivateInfoO*>(data->object1)
               : nullptr;
}

/* GivePrivate - a zeroed private data for a node whose data lacks one and has room for it */
void GivePrivate(TreeNodeO* node) {
    GuiTreeDataO* data = DataOf(node);
    if (data == nullptr || data->object1 != nullptr)
        return;
    auto* info =
        ObjNew(GuiPrivateInfoO, GUI_PRIVATE_INFO_MAGIC, GUI_PRIVATE_INFO_FORMAT, MemGetDefaultPoolId());
    if (info == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Allocate private data for %s bTicked set to %s",
                GuiGetNodeRealName(data) != nullptr ? GuiGetNodeRealName(data) : "(null)",
                data->flag2 ? "TRUE" : "FALSE");
    data->object1 = info;
}

void GiveBranchPrivate(TreeNodeO* node) {
    GivePrivate(node);
    for (TreeNodeO* child = node->firstChild; child != nullptr; child = child->next)
        GiveBranchPrivate(child);
}

/* MarkBranch - private data on every node of a branch, its top node's flagged */
void MarkBranch(TreeNodeO* node) {
    if (node == nullptr)
        return;
    GiveBranchPrivate(node);
    if (GuiPrivateInfoO* info = PrivateOf(node))
        info->top = 1;
}

/* MarkTree - as MarkBranch over every root-level branch, the first one's top node flagged */
void MarkTree(TreeO* tree) {
    if (tree == nullptr)
        return;
    for (TreeNodeO* node = tree->first; node != nullptr; node = node->next)
        GiveBranchPrivate(node);
    if (GuiPrivateInfoO* info = PrivateOf(tree->first))
        info->top = 1;
}

/* ReleasePrivate - drops a node's private data */
void ReleasePrivate(TreeNodeO* node) {
    GuiTreeDataO* data = DataOf(node);
    if (data != nullptr && ObjCheckType(data->object1, GUI_PRIVATE_INFO_MAGIC))
        ObjRelease(&data->object1);
}

TreeNodeO* FirstShown(const GuiTreeControlT* control) {
    TreeO* tree = control->tree != nullptr ? control->tree(control->control) : nullptr;
    return tree != nullptr ? tree->first : nullptr;
}

/* Merge - the selection merged into the shown nodes from one of them */
void Merge(TreeO* selection, TreeNodeO* node, int32_t ticks) {
    if (node == nullptr)
        return;
    if (ticks)
        GuiMergeSelectionAndDisplayTree(selection, node);
    else
        GuiMergeSelectionAndDisplayTreeNoTicks(selection, node);
}

/* TakeSelection - a selection carried back by the plug-in replaces the screen's */
void TakeSelection(TreeO* tree, TreeO** selection) {
    if (tree == nullptr || selection == nullptr || !ObjCheckType(tree->cookie, LIST_MAGIC))
        return;
    void* found = nullptr;
    if (ListGetExtensionItem(&found, static_cast<ListO*>(tree->cookie), GUI_SELECTION_TREE_EXTENSION_MAGIC) !=
            1 ||
        found == nullptr)
        return;
    auto* extension = static_cast<GuiSelectionTreeExtensionO*>(found);
    if (ObjCheckType(extension->selection, TREE_MAGIC)) {
        if (*selection == nullptr)
            *selection = TreeNewFromPool(MemGetDefaultPoolId());
        if (*selection != nullptr && *selection != extension->selection &&
            TreeReplaceTreeWithTree(*selection, extension->selection))
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Replaced selection tree from plugin");
    }
    ObjRelease(&found);
}

/* KeepOpenState - the shown nodes' open flags onto the new nodes of the same paths */
void KeepOpenState(TreeO* fresh, TreeO* shown) {
    if (fresh == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Updating tree with gui open and close got null tree");
        return;
    }
    if (!ObjCheckType(fresh, TREE_MAGIC) || !ObjCheckType(shown, TREE_MAGIC)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Updating tree with gui open and close got bad args");
        return;
    }
    /* Leaves are not paired: their open flag shows nothing, and pairing every child of a wide
       level with every other is quadratic. */
    GuiTreeUpdateOpsT ops{CompareNodePathNameCB, NodeUpdateOpenAttCB, 0, 0};
    if (!TreeUpdateTreeFromTree(fresh, shown, &ops))
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Gui failed to update tree from display tree");
}

/* Promote - action 8 or 9: the node's nth child takes the node's place */
void Promote(const GuiTreeControlT* control, TreeO* selection, TreeNodeO* node, int32_t nth, int32_t ticks) {
    TreeNodeO* child = nullptr;
    if (!TreeNodeNthChild(&child, node, nth))
        return;
    ObjIntegerO* zero = ObjIntegerNew(0);
    TreeNodeO* holder = TreeAddItem(zero, node, TREE_BEFORE);
    ObjRelease(&zero);
    if (holder == nullptr)
        return;
    if (TreeReplaceBranch(holder, child)) {
        TreePruneBranch(node);
        Merge(selection, holder, ticks);
        if (control->refresh != nullptr)
            control->refresh(control->control);
    } else {
        TreePruneBranch(holder);
    }
}

/* InsertAbove - action 7: the new first node goes above the node, which becomes its first child */
void InsertAbove(TreeO* fresh, TreeO* selection, TreeNodeO* node, int32_t ticks) {
    ObjIntegerO* zero = ObjIntegerNew(0);
    TreeNodeO* holder = TreeAddItem(zero, node, TREE_BEFORE);
    ObjRelease(&zero);
    if (holder == nullptr)
        return;
    if (!TreeReplaceBranchWithTree(holder, fresh)) {
        TreePruneBranch(holder);
        return;
    }
    TreeMoveBranch(node, holder, TREE_FIRST_CHILD);
    Merge(selection, node, ticks);
}

/* AddFreshChildren - the new first node's children under the node; one the node already shows
   (a selected item put there from the selection) takes the new object and keeps its marks, so
   no item is shown twice */
void AddFreshChildren(TreeNodeO* node, TreeNodeO* source) {
    /* Only the children shown before can match: the new ones are the plug-in's, each once. */
    std::vector<TreeNodeO*> before;
    for (TreeNodeO* shown = node->firstChild; shown != nullptr; shown = shown->next)
        before.push_back(shown);
    for (TreeNodeO* child = source->firstChild; child != nullptr; child = child->next) {
        TreeNodeO* shown = nullptr;
        for (TreeNodeO* candidate : before)
            if (CompareNodePathNameCB(candidate, child)) {
                shown = candidate;
                break;
            }
        if (shown == nullptr) {
            TreeAddItem(child->object, node, TREE_LAST_CHILD);
            continue;
        }
        GuiTreeDataO* from = DataOf(shown);
        GuiTreeDataO* to = DataOf(child);
        if (from != nullptr && to != nullptr && from != to) {
            to->flag1 = from->flag1;
            to->flag2 = from->flag2;
            to->flag3 = from->flag3;
            to->selection = from->selection;
        }
        TreeUpdateNode(shown, child);
    }
}

/* AddChildren - actions 4 and 6 */
void AddChildren(TreeO* fresh, TreeO* selection, TreeNodeO* node, bool withSelection, int32_t ticks) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Add children to current node");
    TreeNodeOpen(node);
    if (withSelection)
        GuiAddSelectionItemsToDisplayNode(node, selection);
    AddFreshChildren(node, fresh->first);
    TreeUpdateNode(node, fresh->first);
    MarkBranch(node);
    Merge(selection, node, ticks);
}

/* ApplyAction - one action of the table, on the top of the tree or on the target node */
void ApplyAction(int32_t action, TreeO* fresh, TreeNodeO* node, bool top, const GuiTreeControlT* control,
                 TreeO** selectionVar, int32_t ticks) {
    TreeO* selection = selectionVar != nullptr ? *selectionVar : nullptr;
    const bool hasFresh = fresh != nullptr && fresh->first != nullptr;
    const bool freshHasData = hasFresh && DataOf(fresh->first) != nullptr;
    switch (action) {
    case 1:
        if (top) {
            if (freshHasData && control->show != nullptr) {
                MarkTree(fresh);
                control->show(control->control, fresh);
            }
        } else if (node != nullptr) {
            GuiProcessRename(selection, hasFresh ? fresh->first : nullptr, node);
            ReleasePrivate(node);
            if (!hasFresh) {
                Merge(selection, FirstShown(control), ticks);
            } else {
                TreeUpdateNode(node, fresh->first);
                MarkBranch(node);
                Merge(selection, node, ticks);
            }
        }
        break;
    case 11:
        if (!top && node != nullptr && selection != nullptr)
            if (TreeNodeO* chosen = GuiFindNodeInTree(selection, node, 0))
                TreePruneBranch(chosen);
        [[fallthrough]];
    case 2:
        if (top) {
            if (fresh == nullptr || control->show == nullptr)
                break;
            if (freshHasData)
                MarkTree(fresh);
            control->show(control->control, fresh);
            Merge(selection, FirstShown(control), ticks);
        } else if (node != nullptr) {
            if (!hasFresh) {
                TreeReplaceBranchWithTree(node, nullptr);
                Merge(selection, FirstShown(control), ticks);
            } else if (TreeReplaceBranchWithTree(node, fresh)) {
                MarkBranch(node);
                Merge(selection, node, ticks);
            }
        }
        break;
    case 4:
    case 6:
        if (!top && node != nullptr && hasFresh)
            AddChildren(fresh, selection, node, action == 4, ticks);
        break;
    case 5:
        if (!top && node != nullptr) {
            TreeNodeOpen(node);
            GuiAddSelectionItemsToDisplayNode(node, selection);
        }
        break;
    case 7:
        if (!top && node != nullptr && hasFresh)
            InsertAbove(fresh, selection, node, ticks);
        break;
    case 8:
    case 9:
        if (!top && node != nullptr)
            Promote(control, selection, node, action == 8 ? 1 : 2, ticks);
        break;
    case 10:
        if (hasFresh && control->tree != nullptr &&
            GuiTreeUpdateNodesInPath(control->tree(control->control), fresh) == 1)
            Merge(selection, FirstShown(control), ticks);
        break;
    default:
        break;
    }
}

/* The holder as a tree control. */
TreeO* HolderTree(void* control) {
    return GuiTreeHolderTree(static_cast<GuiTreeHolderT*>(control));
}
int32_t HolderShow(void* control, TreeO* tree) {
    return GuiAddTreeToHolder(static_cast<GuiTreeHolderT*>(control), tree);
}
int32_t HolderSelect(void* control, TreeNodeO* node) {
    return GuiSelectNode(static_cast<GuiTreeHolderT*>(control), node);
}
void HolderRefresh(void* control) {
    GuiTreeRefresh(static_cast<GuiTreeHolderT*>(control));
}

GuiTreeControlT HolderControl(GuiTreeHolderT* holder) {
    return GuiTreeControlT{holder, HolderTree, HolderShow, HolderSelect, HolderRefresh};
}

} // namespace

extern "C" {

/* GuiApplyTreeUpdate - applies a tree update reply to a tree control: 1, or 0 for a reply of
   the wrong shape */
int32_t GuiApplyTreeUpdate(GuiAsyncReturnO* reply, const GuiTreeControlT* control, TreeO** selection,
                           TreeNodeO* select, int32_t ticks, int32_t keepOpen) {
    if (reply == nullptr || control == nullptr || !ObjCheckType(reply->body, PLUGIN_UPDATE_TREE_MAGIC))
        return 0;
    /* The node to select and the target stay alive while the tree changes under them. */
    if (select != nullptr)
        ObjIncRefCount(select);
    auto* update = static_cast<PluginUpdateTreeO*>(reply->body);
    TreeO* fresh = ObjCheckType(update->tree, TREE_MAGIC) ? update->tree : nullptr;
    GuiAsyncRequestO* request = reply->request;
    TreeNodeO* node = request != nullptr && ObjCheckType(request->context2, TREENODE_MAGIC)
                          ? static_cast<TreeNodeO*>(request->context2)
                          : nullptr;
    const bool top = request == nullptr || !ObjCheckType(request->body, PLUGIN_DO_ACTION_MAGIC) ||
                     static_cast<PluginDoActionO*>(request->body)->path == nullptr;
    if (node != nullptr)
        ObjIncRefCount(node);

    if (keepOpen && update->action == 2)
        KeepOpenState(fresh, control->tree != nullptr ? control->tree(control->control) : nullptr);
    TakeSelection(fresh, selection);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "GUI got plugin update tree msg with action %ld",
                static_cast<long>(update->action));
    GuiPrintTree(fresh);

    ApplyAction(update->action, fresh, node, top, control, selection, ticks);

    if (select != nullptr && control->select != nullptr)
        control->select(control->control, select);
    if (update->action != 0 && control->refresh != nullptr)
        control->refresh(control->control);
    if (node != nullptr)
        ObjRelease(&node);
    if (select != nullptr)
        ObjRelease(&select);
    return 1;
}

/* GuiInitNodeDisplayData - a node's display data, for a tree the GUI made or took whole */
int32_t GuiInitNodeDisplayData(void*, TreeNodeO* node) {
    GivePrivate(node);
    return 1;
}

/* GuiAddTreeToHolder - the holder shows a copy of a tree's nodes in its own tree */
int32_t GuiAddTreeToHolder(GuiTreeHolderT* holder, TreeO* tree) {
    TreeO* shown = GuiTreeHolderTree(holder);
    if (shown == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Tree holder has no tree to show a new tree in");
        return 0;
    }
    if (shown != tree && !TreeReplaceTreeWithTree(shown, tree))
        return 0;
    GuiTreeHolderSetTree(holder, shown);
    return 1;
}

/* GuiHandleTreeUpdate - applies a reply to a holder, merging the selection with ticks */
void GuiHandleTreeUpdate(GuiAsyncReturnO* reply, GuiTreeHolderT* holder, TreeO** selection,
                         TreeNodeO* select) {
    const GuiTreeControlT control = HolderControl(holder);
    GuiApplyTreeUpdate(reply, &control, selection, select, 1, 0);
}

/* GuiHandleTreeUpdateNoTicks - the same, merging without ticks */
void GuiHandleTreeUpdateNoTicks(GuiAsyncReturnO* reply, GuiTreeHolderT* holder, TreeO** selection,
                                TreeNodeO* select) {
    const GuiTreeControlT control = HolderControl(holder);
    GuiApplyTreeUpdate(reply, &control, selection, select, 0, 0);
}

/* GuiUpdateTreeWithOpenClose - the same, an action 2 keeping the shown nodes' open state */
void GuiUpdateTreeWithOpenClose(GuiAsyncReturnO* reply, GuiTreeHolderT* holder, TreeO** selection,
                                TreeNodeO* select, int32_t ticks) {
    const GuiTreeControlT control = HolderControl(holder);
    GuiApplyTreeUpdate(reply, &control, selection, select, ticks == 1 ? 1 : 0, 1);
}

} // extern "C"
