/*
 * NAME
 *      treewalk - stepping, walks, searches and finds over trees
 *
 * DESCRIPTION
 *      Everything here rests on one rule, the pre-order successor of a node: its first
 *      child when it has one that may be entered, otherwise the next sibling of the node
 *      or of its nearest ancestor that has one. Walks to the end of a tree and searches
 *      step by that rule in a loop, so a wide or long tree costs no stack; the branch
 *      walks recurse once per level of depth, as their callbacks' results demand.
 *
 *      A walk that is told to skip a node's children finds the successor as if the node
 *      were closed, without touching its open flag; a node to be removed goes only after
 *      its successor has been found, and that successor never lies in its branch.
 *
 *      The walks share the module tag of the tree module; their trace ids start at 101.
 */
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/tree.h"
#include "core/treewalk.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("TREE")

namespace {

bool isTree(const void* object) {
    return object != nullptr && ObjCheckTypeInternal(object, TREE_MAGIC) == 1;
}
bool isNode(const void* object) {
    return object != nullptr && ObjCheckTypeInternal(object, TREENODE_MAGIC) == 1;
}

const char* truth(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

bool mayEnter(const TreeNodeO* node, bool onlyOpen) {
    return node->firstChild != nullptr && (!onlyOpen || node->open != 0);
}

/* successor - the pre-order successor, or null; depth follows the steps down and up */
TreeNodeO* successor(TreeNodeO* node, bool onlyOpen, bool skipChildren, int32_t* depth) {
    if (!skipChildren && mayEnter(node, onlyOpen)) {
        ++*depth;
        return node->firstChild;
    }
    int32_t level = *depth;
    for (TreeNodeO* current = node; current != nullptr; current = current->parent, --level) {
        if (current->next != nullptr) {
            *depth = level;
            return current->next;
        }
    }
    return nullptr;
}

TreeNodeO* successor(TreeNodeO* node, bool onlyOpen) {
    int32_t depth = 0;
    return successor(node, onlyOpen, false, &depth);
}

/* walkFrom - the pre-order walk to the end of the tree; call(node, depth) is the callback */
template <typename Call> int32_t walkFrom(TreeNodeO* node, int32_t depth, bool onlyOpen, Call call) {
    while (node != nullptr) {
        int32_t result = call(node, depth);
        if (result == TREE_WALK_ABORT)
            return 0;
        bool skip = result == TREE_WALK_PRUNE || result == TREE_WALK_PRUNE_BRANCH;
        TreeNodeO* next = successor(node, onlyOpen, skip, &depth);
        if (result == TREE_WALK_PRUNE_BRANCH)
            TreePruneBranch(node);
        node = next;
    }
    return 1;
}

int32_t walkBranch(TreeNodeO* node, TreeWalkFunctionT function, void* cookie, bool onlyOpen) {
    switch (function(cookie, node)) {
    case TREE_WALK_ABORT:
        ModuleTrace(101, 0, TRACE_LIBVERBOSE, "Been told to abort");
        return 0;
    case TREE_WALK_PRUNE:
        ModuleTrace(102, 0, TRACE_LIBVERBOSE, "Been told to prune");
        return 1;
    case TREE_WALK_PRUNE_BRANCH:
        ModuleTrace(103, 0, TRACE_LIBVERBOSE, "Been told to prune branch");
        TreePruneBranch(node);
        return 1;
    default:
        break;
    }
    if (onlyOpen && node->open == 0)
        return 1;
    TreeNodeO* child = node->firstChild;
    while (child != nullptr) {
        TreeNodeO* next = child->next;
        if (walkBranch(child, function, cookie, onlyOpen) != 1) {
            ModuleTrace(104, 0, TRACE_LIBVERBOSE, "Failed to walk child branch");
            return 0;
        }
        child = next;
    }
    return 1;
}

int32_t walkBranchPostOrder(TreeNodeO* node, TreeWalkFunctionT function, void* cookie) {
    TreeNodeO* child = node->firstChild;
    while (child != nullptr) {
        TreeNodeO* next = child->next;
        int32_t result = walkBranchPostOrder(child, function, cookie);
        if (result != 1)
            return result;
        child = next;
    }
    int32_t result = function(cookie, node);
    if (result == TREE_WALK_ABORT)
        return 0;
    if (result == TREE_WALK_PRUNE_BRANCH)
        TreePruneBranch(node);
    return 1;
}

TreeNodeO* searchBranch(TreeNodeO* node, TreeSearchFunctionT function, void* cookie, bool onlyOpen) {
    if (function(cookie, node->object) == 1)
        return node;
    if (onlyOpen && node->open == 0)
        return nullptr;
    for (TreeNodeO* child = node->firstChild; child != nullptr; child = child->next)
        if (TreeNodeO* found = searchBranch(child, function, cookie, onlyOpen))
            return found;
    return nullptr;
}

/* findFrom - the node holding the object, in pre-order from node; within top's branch when top is set */
TreeNodeO* findFrom(TreeNodeO* node, const void* object, const TreeNodeO* top) {
    while (node != nullptr) {
        if (node->object == object)
            return node;
        if (node->firstChild != nullptr) {
            node = node->firstChild;
            continue;
        }
        while (node != top && node->next == nullptr) {
            node = node->parent;
            if (node == nullptr)
                return nullptr;
        }
        node = node == top ? nullptr : node->next;
    }
    return nullptr;
}

bool validFind(TreeNodeO** out, const void* object) {
    return out != nullptr && object != nullptr && ObjHasValidGlobalMagic(object) == 1;
}

int32_t found(TreeNodeO** out, TreeNodeO* node) {
    if (node == nullptr)
        return 0;
    if (out != nullptr)
        *out = node;
    return 1;
}

} // namespace

extern "C" {

/* ---- Stepping ---- */

int32_t TreeNextNode(TreeNodeO** out, TreeNodeO* node, int32_t onlyOpen) {
    if (out == nullptr)
        return 0;
    *out = isNode(node) ? successor(node, onlyOpen != 0) : nullptr;
    return *out != nullptr ? 1 : 0;
}

int32_t TreeNextNodeWithDepth(TreeNodeO** out, TreeNodeO* node, int32_t onlyOpen, int32_t* depth) {
    if (out == nullptr || node == nullptr || depth == nullptr)
        return 0;
    *out = isNode(node) ? successor(node, onlyOpen != 0, false, depth) : nullptr;
    return *out != nullptr ? 1 : 0;
}

int32_t TreePrevNode(TreeNodeO** out, TreeNodeO* node, int32_t onlyOpen) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!isNode(node) || node->previous == nullptr)
        return 0;
    TreeNodeO* previous = node->previous;
    while (mayEnter(previous, onlyOpen != 0))
        previous = previous->lastChild;
    *out = previous;
    return 1;
}

int32_t TreeNextNodeAndBin(TreeNodeO** out, TreeNodeO* node, int32_t onlyOpen) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!isNode(node))
        return 0;
    if (mayEnter(node, onlyOpen != 0)) {
        *out = node->firstChild;
        return 1;
    }
    /* Climb while the node just removed was the last of its level. */
    for (TreeNodeO* current = node; current != nullptr;) {
        TreeNodeO* next = current->next;
        TreeNodeO* parent = current->parent;
        TreePruneBranch(current);
        if (next != nullptr) {
            *out = next;
            return 1;
        }
        current = parent;
    }
    return 0;
}

/* ---- Walks ---- */

int32_t TreeWalkFromNode(TreeNodeO* node, TreeWalkFunctionT function, void* cookie, int32_t onlyOpen) {
    if (function == nullptr)
        return 0;
    if (node == nullptr)
        return 1;
    if (!isNode(node))
        return 0;
    return walkFrom(node, 0, onlyOpen != 0, [&](TreeNodeO* at, int32_t) { return function(cookie, at); });
}

int32_t TreeWalkFromNodeWithDepth(TreeNodeO* node, int32_t depth, TreeWalkDepthFunctionT function,
                                  void* cookie, int32_t onlyOpen) {
    if (function == nullptr)
        return 0;
    if (node == nullptr)
        return 1;
    if (!isNode(node))
        return 0;
    return walkFrom(node, depth, onlyOpen != 0,
                    [&](TreeNodeO* at, int32_t level) { return function(cookie, at, level); });
}

int32_t TreeWalk(TreeO* tree, TreeWalkFunctionT function, void* cookie, int32_t onlyOpen) {
    int32_t result = 0;
    if (isTree(tree))
        result = TreeWalkFromNode(tree->first, function, cookie, onlyOpen);
    ModuleTrace(105, 0, TRACE_LIBVERBOSE, "%s = TreeWalk(%p, %p, %p, %s)", truth(result),
                static_cast<void*>(tree), reinterpret_cast<void*>(function), cookie, truth(onlyOpen));
    return result;
}

int32_t TreeWalkWithDepth(TreeO* tree, TreeWalkDepthFunctionT function, void* cookie, int32_t onlyOpen) {
    int32_t result = 0;
    if (isTree(tree))
        result = TreeWalkFromNodeWithDepth(tree->first, 0, function, cookie, onlyOpen);
    ModuleTrace(106, 0, TRACE_LIBVERBOSE, "%s = TreeWalkWithDepth(%p, %p, %p, %s)", truth(result),
                static_cast<void*>(tree), reinterpret_cast<void*>(function), cookie, truth(onlyOpen));
    return result;
}

int32_t TreeWalkBranch(TreeNodeO* node, TreeWalkFunctionT function, void* cookie, int32_t onlyOpen) {
    if (function == nullptr)
        return 0;
    if (node == nullptr)
        return 1;
    if (!isNode(node))
        return 0;
    return walkBranch(node, function, cookie, onlyOpen != 0);
}

int32_t TreeWalkBranchPostOrder(TreeNodeO* node, TreeWalkFunctionT function, void* cookie) {
    if (function == nullptr || !isNode(node))
        return 0;
    return walkBranchPostOrder(node, function, cookie);
}

int32_t TreeWalkPostOrder(TreeO* tree, TreeWalkFunctionT function, void* cookie) {
    if (function == nullptr || !isTree(tree))
        return 0;
    TreeNodeO* node = tree->first;
    while (node != nullptr) {
        TreeNodeO* next = node->next;
        if (walkBranchPostOrder(node, function, cookie) != 1)
            return 0;
        node = next;
    }
    return 1;
}

int32_t TreeWalkUpFromNode(TreeNodeO* node, TreeWalkFunctionT function, void* cookie) {
    if (function == nullptr || !isNode(node))
        return 0;
    while (node != nullptr) {
        TreeNodeO* parent = node->parent;
        if (function(cookie, node) != 1)
            return 0;
        node = parent;
    }
    return 1;
}

/* ---- Searches ---- */

int32_t TreeSearchFromNode(TreeNodeO** out, TreeNodeO* node, TreeSearchFunctionT function, void* cookie,
                           int32_t onlyOpen) {
    if (function == nullptr || !isNode(node))
        return 0;
    for (; node != nullptr; node = successor(node, onlyOpen != 0))
        if (function(cookie, node->object) == 1)
            return found(out, node);
    return 0;
}

int32_t TreeSearch(TreeNodeO** out, TreeO* tree, TreeSearchFunctionT function, void* cookie,
                   int32_t onlyOpen) {
    if (!isTree(tree) || tree->first == nullptr)
        return 0;
    return TreeSearchFromNode(out, tree->first, function, cookie, onlyOpen);
}

int32_t TreeSearchBranch(TreeNodeO** out, TreeNodeO* node, TreeSearchFunctionT function, void* cookie,
                         int32_t onlyOpen) {
    ModuleTrace(107, 0, TRACE_LIBVERBOSE, "TreeSearchBranch(%p, %p, %p, %p, %s", static_cast<void*>(out),
                static_cast<void*>(node), reinterpret_cast<void*>(function), cookie, truth(onlyOpen));
    if (function == nullptr || !isNode(node))
        return 0;
    return found(out, searchBranch(node, function, cookie, onlyOpen != 0));
}

/* ---- Finds ---- */

int32_t TreeFindNodeFromNode(TreeNodeO** out, TreeNodeO* node, void* object) {
    if (!validFind(out, object) || !isNode(node))
        return 0;
    return found(out, findFrom(node, object, nullptr));
}

int32_t TreeFindNode(TreeNodeO** out, TreeO* tree, void* object) {
    if (!validFind(out, object) || !isTree(tree) || tree->first == nullptr)
        return 0;
    return found(out, findFrom(tree->first, object, nullptr));
}

int32_t TreeFindNodeInBranch(TreeNodeO** out, TreeNodeO* node, void* object) {
    if (!validFind(out, object) || !isNode(node))
        return 0;
    return found(out, findFrom(node, object, node));
}

} // extern "C"
