/*
 * NAME
 *      tree - ordered trees of objects: structure and editing
 *
 * DESCRIPTION
 *      Ownership follows three links only: TREE.first, TREENODE.next and
 *      TREENODE.firstChild. Every edit keeps each node owned by exactly one of them, so
 *      a node taken out of its place (unlinked) is held by the caller's one reference and
 *      releasing it releases its object and its children, nothing beside it. The object
 *      layer releases sibling chains iteratively; only the depth of a tree nests calls.
 *
 *      Copies are built detached first and linked in afterwards. Building them before
 *      anything is removed makes every copy operation safe when source and destination
 *      overlap (a branch replaced by one of its own children, a tree replaced by itself,
 *      a branch added to its own tree's root level) and all or nothing when a node cannot
 *      be made.
 *
 *      A branch is never moved below itself: a move whose reference node lies inside the
 *      moved branch would detach the branch into a ring that nothing owns, so it is
 *      refused. Moving a node to the place it already holds does nothing and succeeds.
 *
 *      Replacing a held reference (a node's object, the cookie) takes the new reference
 *      before the old one is released.
 *
 * DIAGNOSTICS
 *      Wrong kinds of arguments fail quietly; "NULL pointer passed to TreeCreate" and the
 *      two "... - bad args" lines of the add-branch calls are traced at level ALWAYS.
 */
#include <string.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/tree.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("TREE")

namespace {

ObjTemplateT* gTreeTemplate = nullptr;
ObjTemplateT* gNodeTemplate = nullptr;
MemPoolId gDefaultPool = nullptr;

MemPoolId defaultPool() {
    if (gDefaultPool == nullptr)
        gDefaultPool = MemGetDefaultPoolId();
    return gDefaultPool;
}

/* registerTemplates - the TREE and TREENODE templates, made once */
bool registerTemplates() {
    if (gTreeTemplate == nullptr)
        ObjTemplateCreateInternal(&gTreeTemplate, int32_t(sizeof(TreeO)), TREE_MAGIC, TREE_FORMAT, nullptr);
    if (gNodeTemplate == nullptr)
        ObjTemplateCreateInternal(&gNodeTemplate, int32_t(sizeof(TreeNodeO)), TREENODE_MAGIC, TREENODE_FORMAT,
                                  nullptr);
    return gTreeTemplate != nullptr && gNodeTemplate != nullptr;
}

/* poolOf - the pool an object's block was taken from (second word of the block head) */
MemPoolId poolOf(const void* object) {
    const char* block = reinterpret_cast<const char*>(ObjHeaderOf(object));
    MemPoolId pool = nullptr;
    memcpy(&pool, block - MEM_BLOCK_HEAD + sizeof(void*), sizeof pool);
    return pool;
}

bool isValidObject(const void* object) {
    return object != nullptr && ObjHasValidGlobalMagic(object) == 1;
}
bool isTree(const void* object) {
    return object != nullptr && ObjCheckTypeInternal(object, TREE_MAGIC) == 1;
}
bool isNode(const void* object) {
    return object != nullptr && ObjCheckTypeInternal(object, TREENODE_MAGIC) == 1;
}

TreeNodeO* newNode(MemPoolId pool) {
    if (!registerTemplates())
        return nullptr;
    return static_cast<TreeNodeO*>(ObjTemplateNewInstanceFromPool(gNodeTemplate, pool));
}

/* newReference - the object with one more reference, or null when none can be taken */
void* newReference(void* object) {
    return object != nullptr && ObjIncRefCount(object) == 1 ? object : nullptr;
}

/* replaceObject - a new reference to the object in place of the node's */
void replaceObject(TreeNodeO* node, void* object) {
    void* old = node->object;
    node->object = newReference(object);
    ObjRelease(&old);
}

/* levelFirst, levelLast - the variables that hold the ends of a node's level */
TreeNodeO** levelFirst(TreeNodeO* node) {
    return node->parent ? &node->parent->firstChild : &node->tree->first;
}
TreeNodeO** levelLast(TreeNodeO* node) {
    return node->parent ? &node->parent->lastChild : &node->tree->last;
}

/* hasLevel - a node whose level can be edited: below a parent, or at the root of a tree */
bool hasLevel(const TreeNodeO* node) {
    return node->parent != nullptr || isTree(node->tree);
}

/* detach - take a node out of its level; the caller then holds its one reference */
bool detach(TreeNodeO* node) {
    if (!hasLevel(node))
        return false;
    if (node->next != nullptr)
        node->next->previous = node->previous;
    else
        *levelLast(node) = node->previous;
    if (node->previous != nullptr)
        node->previous->next = node->next;
    else
        *levelFirst(node) = node->next;
    node->tree = nullptr;
    node->parent = nullptr;
    node->next = nullptr;
    node->previous = nullptr;
    return true;
}

/* anchorFor - the node that a code places against (the reference itself for 0 to 3) */
TreeNodeO* anchorFor(TreeNodeO* reference, int32_t code) {
    switch (code) {
    case TREE_LAST_OF_LEVEL:
        return *levelLast(reference);
    case TREE_FIRST_OF_LEVEL:
        return *levelFirst(reference);
    default:
        return reference;
    }
}

/* canPlace - whether the code names a place that exists against the reference */
bool canPlace(const TreeNodeO* reference, int32_t code) {
    if (code == TREE_FIRST_CHILD || code == TREE_LAST_CHILD)
        return true;
    return code > TREE_LAST_CHILD && code <= TREE_FIRST_OF_LEVEL && hasLevel(reference);
}

/* placeAfter, placeBefore - link a detached node beside a node */
void placeAfter(TreeNodeO* node, TreeNodeO* at) {
    if (at->next != nullptr)
        at->next->previous = node;
    else
        *levelLast(at) = node;
    node->parent = at->parent;
    node->previous = at;
    node->next = at->next;
    at->next = node;
}

void placeBefore(TreeNodeO* node, TreeNodeO* at) {
    if (at->previous != nullptr)
        at->previous->next = node;
    else
        *levelFirst(at) = node;
    node->parent = at->parent;
    node->next = at;
    node->previous = at->previous;
    at->previous = node;
}

void placeFirstChild(TreeNodeO* node, TreeNodeO* parent) {
    node->parent = parent;
    node->previous = nullptr;
    node->next = parent->firstChild;
    if (parent->firstChild != nullptr)
        parent->firstChild->previous = node;
    parent->firstChild = node;
    if (parent->lastChild == nullptr)
        parent->lastChild = node;
}

void placeLastChild(TreeNodeO* node, TreeNodeO* parent) {
    node->parent = parent;
    node->next = nullptr;
    node->previous = parent->lastChild;
    if (parent->lastChild != nullptr)
        parent->lastChild->next = node;
    parent->lastChild = node;
    if (parent->firstChild == nullptr)
        parent->firstChild = node;
}

/* place - link a detached node by relation code against the reference (canPlace holds) */
void place(TreeNodeO* node, TreeNodeO* reference, int32_t code) {
    TreeNodeO* anchor = anchorFor(reference, code);
    switch (code) {
    case TREE_FIRST_CHILD:
        placeFirstChild(node, reference);
        break;
    case TREE_LAST_CHILD:
        placeLastChild(node, reference);
        break;
    case TREE_BEFORE:
    case TREE_FIRST_OF_LEVEL:
        placeBefore(node, anchor);
        break;
    default:
        placeAfter(node, anchor);
        break;
    }
}

void placeRootFirst(TreeNodeO* node, TreeO* tree) {
    node->parent = nullptr;
    node->previous = nullptr;
    node->next = tree->first;
    if (tree->first != nullptr)
        tree->first->previous = node;
    else
        tree->last = node;
    tree->first = node;
}

/* setTree - the tree field of a node and its whole branch, in pre-order without recursion */
void setTree(TreeNodeO* top, TreeO* tree) {
    TreeNodeO* node = top;
    while (node != nullptr) {
        node->tree = tree;
        if (node->firstChild != nullptr) {
            node = node->firstChild;
            continue;
        }
        while (node != top && node->next == nullptr)
            node = node->parent;
        node = node == top ? nullptr : node->next;
    }
}

/* isWithin - whether the node lies in the branch of top (top included) */
bool isWithin(const TreeNodeO* node, const TreeNodeO* top) {
    for (; node != nullptr; node = node->parent)
        if (node == top)
            return true;
    return false;
}

/* addNode - the add and push operations: a new node holding the given reference */
TreeNodeO* addNode(void* held, TreeNodeO* reference, int32_t code) {
    TreeNodeO* node = newNode(poolOf(reference));
    if (node == nullptr)
        return nullptr;
    place(node, reference, code);
    node->tree = reference->tree;
    node->object = held;
    return node;
}

/*
 * copyChain - detached copies of start (and, when following, of each sibling after it),
 * each with its branch, all from one pool, their tree fields set to tree. The copies
 * form one sibling chain; *tail gets its last node. Null when a node cannot be made
 * (everything made so far is released again).
 */
TreeNodeO* copyChain(TreeNodeO* start, bool following, MemPoolId pool, TreeO* tree, TreeNodeO* parent,
                     TreeNodeO** tail) {
    TreeNodeO* head = nullptr;
    TreeNodeO* previous = nullptr;
    for (TreeNodeO* source = start; source != nullptr; source = following ? source->next : nullptr) {
        TreeNodeO* copy = newNode(pool);
        if (copy == nullptr) {
            ObjRelease(&head);
            return nullptr;
        }
        copy->object = newReference(source->object);
        copy->open = source->open;
        copy->tree = tree;
        copy->parent = parent;
        copy->previous = previous;
        if (previous != nullptr)
            previous->next = copy;
        else
            head = copy;
        previous = copy;
        if (source->firstChild != nullptr) {
            copy->firstChild = copyChain(source->firstChild, true, pool, tree, copy, &copy->lastChild);
            if (copy->firstChild == nullptr) {
                ObjRelease(&head);
                return nullptr;
            }
        }
    }
    *tail = previous;
    return head;
}

/* adoptChildren - a detached chain becomes the children of a childless node */
void adoptChildren(TreeNodeO* parent, TreeNodeO* head, TreeNodeO* tail) {
    for (TreeNodeO* node = head; node != nullptr; node = node->next)
        node->parent = parent;
    parent->firstChild = head;
    parent->lastChild = tail;
}

/* spliceAfter - a detached chain goes in after a node, in order */
void spliceAfter(TreeNodeO* at, TreeNodeO* head, TreeNodeO* tail) {
    for (TreeNodeO* node = head; node != nullptr; node = node->next)
        node->parent = at->parent;
    if (at->next != nullptr)
        at->next->previous = tail;
    else
        *levelLast(at) = tail;
    tail->next = at->next;
    head->previous = at;
    at->next = head;
}

/* addChainToRoot - copies of node (and its following siblings) at the tree's root level */
int32_t addChainToRoot(TreeO* tree, TreeNodeO* node, bool following) {
    TreeNodeO* anchor = tree->first;
    MemPoolId pool = poolOf(anchor != nullptr ? static_cast<void*>(anchor) : static_cast<void*>(tree));
    TreeNodeO* tail = nullptr;
    TreeNodeO* head = copyChain(node, following, pool, tree, nullptr, &tail);
    if (head == nullptr)
        return 0;
    if (anchor == nullptr) {
        tree->first = head;
        tree->last = tail;
    } else {
        spliceAfter(anchor, head, tail);
    }
    return 1;
}

/* pruneRootLevel - release every root-level node of a tree */
void pruneRootLevel(TreeO* tree) {
    while (tree->first != nullptr)
        TreePruneBranch(tree->first);
}

void pruneChildrenPostOrder(TreeNodeO* node);

void pruneBranchPostOrder(TreeNodeO* node) {
    pruneChildrenPostOrder(node);
    detach(node);
    ObjRelease(&node);
}

void pruneChildrenPostOrder(TreeNodeO* node) {
    TreeNodeO* child = node->firstChild;
    while (child != nullptr) {
        TreeNodeO* next = child->next;
        pruneBranchPostOrder(child);
        child = next;
    }
}

} // namespace

extern "C" {

/* ---- Module ---- */

int32_t TreeInitialize(void) {
    defaultPool();
    return registerTemplates() ? 1 : 0;
}

int32_t TreeInitializeThread(HvContextT*) {
    return 1;
}

void TreeReleaseThread(HvContextT*) {}

void TreeCleanup(void) {}

/* ---- Creation ---- */

int32_t TreeCreateFromPool(TreeO** out, MemPoolId pool) {
    if (out == nullptr) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "NULL pointer passed to TreeCreate");
        return 0;
    }
    TreeO* tree = nullptr;
    if (registerTemplates())
        tree = static_cast<TreeO*>(ObjTemplateNewInstanceFromPool(gTreeTemplate, pool));
    if (tree == nullptr)
        return 0;
    *out = tree;
    return 1;
}

TreeO* TreeNewFromPool(MemPoolId pool) {
    TreeO* tree = nullptr;
    return TreeCreateFromPool(&tree, pool) ? tree : nullptr;
}

/* ---- Accessors ---- */

TreeNodeO* TreeFirstNode(TreeO* tree) {
    return isTree(tree) ? tree->first : nullptr;
}

void* TreeFirstObject(TreeO* tree) {
    TreeNodeO* first = TreeFirstNode(tree);
    return first != nullptr ? first->object : nullptr;
}

TreeO* TreeFromNode(TreeNodeO* node) {
    return isNode(node) ? node->tree : nullptr;
}

int32_t TreeNodeHasParent(TreeNodeO* node) {
    return isNode(node) && node->parent != nullptr ? 1 : 0;
}

int32_t TreeNextSibling(TreeNodeO** out, TreeNodeO* node) {
    if (out == nullptr)
        return 0;
    *out = isNode(node) ? node->next : nullptr;
    return *out != nullptr ? 1 : 0;
}

int32_t TreePrevSibling(TreeNodeO** out, TreeNodeO* node) {
    if (out == nullptr)
        return 0;
    *out = isNode(node) ? node->previous : nullptr;
    return *out != nullptr ? 1 : 0;
}

int32_t TreeNodeHasChildren(TreeNodeO* node, int32_t onlyOpen) {
    if (!isNode(node) || node->firstChild == nullptr)
        return 0;
    return !onlyOpen || node->open ? 1 : 0;
}

TreeNodeO* TreeRelativeNode(TreeNodeO* node, int32_t code) {
    if (!isNode(node))
        return nullptr;
    switch (code) {
    case TREE_FIRST_CHILD:
        return node->firstChild;
    case TREE_LAST_CHILD:
        return node->lastChild;
    case TREE_BEFORE:
        return node->previous;
    case TREE_AFTER:
        return node->next;
    case TREE_LAST_OF_LEVEL:
        return hasLevel(node) ? *levelLast(node) : node;
    case TREE_FIRST_OF_LEVEL:
        return hasLevel(node) ? *levelFirst(node) : node;
    case TREE_PARENT:
        return node->parent;
    default:
        return nullptr;
    }
}

int32_t TreeNodeChildCount(TreeNodeO* node) {
    if (!isNode(node))
        return -1;
    int32_t count = 0;
    for (TreeNodeO* child = node->firstChild; child != nullptr; child = child->next)
        ++count;
    return count;
}

int32_t TreeDepthOfNode(TreeNodeO* node) {
    if (!isNode(node))
        return 0;
    int32_t depth = 0;
    for (; node != nullptr; node = node->parent)
        ++depth;
    return depth;
}

int32_t TreeNodeNthChild(TreeNodeO** out, TreeNodeO* node, int32_t n) {
    if (!isNode(node) || n < 1)
        return 0;
    TreeNodeO* child = node->firstChild;
    for (int32_t i = 1; i < n && child != nullptr; ++i)
        child = child->next;
    if (child == nullptr)
        return 0;
    if (out != nullptr)
        *out = child;
    return 1;
}

int32_t TreeNodeOpen(TreeNodeO* node) {
    if (!isNode(node))
        return 0;
    node->open = 1;
    return 1;
}

int32_t TreeNodeClose(TreeNodeO* node) {
    if (!isNode(node))
        return 0;
    node->open = 0;
    return 1;
}

int32_t TreeNodeToggleOpen(TreeNodeO* node) {
    if (!isNode(node))
        return 0;
    node->open = node->open ? 0 : 1;
    return 1;
}

int32_t TreeSetCookie(TreeO* tree, void* cookie) {
    if (!isTree(tree) || (cookie != nullptr && !isValidObject(cookie)))
        return 0;
    void* held = newReference(cookie);
    if (cookie != nullptr && held == nullptr)
        return 0;
    void* old = tree->cookie;
    tree->cookie = held;
    ObjRelease(&old);
    return 1;
}

/* ---- Adding ---- */

TreeNodeO* TreeAddItem(void* object, TreeNodeO* reference, int32_t code) {
    if (!isValidObject(object) || !isNode(reference) || !canPlace(reference, code))
        return nullptr;
    TreeNodeO* node = addNode(nullptr, reference, code);
    if (node != nullptr)
        node->object = newReference(object);
    return node;
}

TreeNodeO* TreePushItem(void** variable, TreeNodeO* reference, int32_t code) {
    if (variable == nullptr || !isValidObject(*variable) || !isNode(reference) || !canPlace(reference, code))
        return nullptr;
    TreeNodeO* node = addNode(*variable, reference, code);
    if (node != nullptr)
        *variable = nullptr;
    return node;
}

TreeNodeO* TreeAddRootItem(void* object, TreeO* tree) {
    if (!isValidObject(object) || !isTree(tree))
        return nullptr;
    TreeNodeO* node = newNode(poolOf(tree));
    if (node == nullptr)
        return nullptr;
    placeRootFirst(node, tree);
    node->tree = tree;
    node->object = newReference(object);
    return node;
}

TreeNodeO* TreePushRootItem(void** variable, TreeO* tree) {
    if (variable == nullptr || !isValidObject(*variable) || !isTree(tree))
        return nullptr;
    TreeNodeO* node = newNode(poolOf(tree));
    if (node == nullptr)
        return nullptr;
    placeRootFirst(node, tree);
    node->tree = tree;
    node->object = *variable;
    *variable = nullptr;
    return node;
}

/* ---- Moving ---- */

int32_t TreeMoveBranch(TreeNodeO* node, TreeNodeO* reference, int32_t code) {
    if (!isNode(node) || !isNode(reference) || !canPlace(reference, code) || !hasLevel(node))
        return 0;
    if (code == TREE_FIRST_CHILD || code == TREE_LAST_CHILD) {
        if (isWithin(reference, node))
            return 0;
        TreeO* tree = reference->tree;
        detach(node);
        place(node, reference, code);
        setTree(node, tree);
        return 1;
    }
    /* The anchor is found before the node leaves: the reference may be the node itself. */
    TreeNodeO* anchor = anchorFor(reference, code);
    if (anchor == node)
        return 1; /* already there */
    if (isWithin(anchor, node))
        return 0;
    TreeO* tree = anchor->tree;
    detach(node);
    if (code == TREE_BEFORE || code == TREE_FIRST_OF_LEVEL)
        placeBefore(node, anchor);
    else
        placeAfter(node, anchor);
    setTree(node, tree);
    return 1;
}

int32_t TreeMove(TreeNodeO* destination, TreeO** variable) {
    if (!isNode(destination) || variable == nullptr || !isTree(*variable))
        return 0;
    TreeO* from = *variable;
    /* Moving a tree below one of its own nodes would leave its nodes owning themselves. */
    if (destination->tree == from)
        return 0;
    while (from->first != nullptr) {
        TreeNodeO* node = from->first;
        detach(node);
        placeLastChild(node, destination);
        setTree(node, destination->tree);
    }
    ObjRelease(variable);
    return 1;
}

/* ---- Replacing and copying ---- */

int32_t TreeReplaceObject(TreeNodeO* node, void* object) {
    if (!isNode(node) || !isValidObject(object))
        return 0;
    replaceObject(node, object);
    return 1;
}

int32_t TreeUpdateNode(TreeNodeO* node, TreeNodeO* from) {
    if (!isNode(node) || !isNode(from))
        return 0;
    replaceObject(node, from->object);
    node->open = from->open;
    return 1;
}

int32_t TreeReplaceBranch(TreeNodeO* node, TreeNodeO* source) {
    if (!isNode(node))
        return 0;
    if (!isNode(source)) {
        TreePruneBranch(node);
        return 0;
    }
    /* Everything is read from the source before anything of the node goes: the source
     * may lie inside the node's branch, or the node inside the source's. */
    TreeNodeO* tail = nullptr;
    TreeNodeO* head = nullptr;
    if (source->firstChild != nullptr) {
        head = copyChain(source->firstChild, true, poolOf(node), node->tree, node, &tail);
        if (head == nullptr)
            return 0;
    }
    void* object = newReference(source->object);
    int32_t open = source->open;

    TreePruneAllChildren(node);
    void* old = node->object;
    node->object = object;
    ObjRelease(&old);
    node->open = open;
    if (head != nullptr)
        adoptChildren(node, head, tail);
    return 1;
}

int32_t TreeReplaceBranchWithTree(TreeNodeO* node, TreeO* tree) {
    if (!isNode(node) || (tree != nullptr && !isTree(tree)))
        return 0;
    return TreeReplaceBranch(node, tree != nullptr ? tree->first : nullptr);
}

int32_t TreeReplaceTreeWithTree(TreeO* tree, TreeO* source) {
    if (!isTree(tree) || (source != nullptr && !isTree(source)))
        return 0;
    TreeNodeO* head = nullptr;
    TreeNodeO* tail = nullptr;
    if (source != nullptr && source->first != nullptr) {
        head = copyChain(source->first, true, poolOf(tree), tree, nullptr, &tail);
        if (head == nullptr)
            return 0;
    }
    pruneRootLevel(tree);
    tree->first = head;
    tree->last = tail;
    return 1;
}

int32_t TreeAddBranchToRoot(TreeO* tree, TreeNodeO* node) {
    if (!isTree(tree) || !isNode(node)) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "TreeAddBranchToRoot(%p,%p) - bad args", static_cast<void*>(tree),
                    static_cast<void*>(node));
        return 0;
    }
    return addChainToRoot(tree, node, true);
}

int32_t TreeAddOnlyBranchToRoot(TreeO* tree, TreeNodeO* node) {
    if (!isTree(tree) || !isNode(node)) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "TreeAddOnlyBranchToRoot(%p,%p) - bad args", static_cast<void*>(tree),
                    static_cast<void*>(node));
        return 0;
    }
    return addChainToRoot(tree, node, false);
}

int32_t TreeFromSubTree(TreeO** out, TreeNodeO* node) {
    if (out == nullptr)
        return 0;
    TreeO* tree = TreeNewFromPool(defaultPool());
    if (tree == nullptr)
        return 0;
    if (isNode(node) && TreeAddBranchToRoot(tree, node) != 1) {
        ObjRelease(&tree);
        return 0;
    }
    *out = tree;
    return 1;
}

/* ---- Removing ---- */

int32_t TreePruneBranch(TreeNodeO* node) {
    if (!isNode(node) || !detach(node))
        return 0;
    ObjRelease(&node);
    return 1;
}

int32_t TreePruneAllChildren(TreeNodeO* node) {
    if (!isNode(node))
        return 0;
    TreeNodeO* children = node->firstChild;
    node->firstChild = nullptr;
    node->lastChild = nullptr;
    return ObjRelease(&children);
}

int32_t TreePruneBranchPostOrder(TreeNodeO* node) {
    if (!isNode(node) || !hasLevel(node))
        return 0;
    pruneBranchPostOrder(node);
    return 1;
}

int32_t TreePruneChildrenPostOrder(TreeNodeO* node) {
    if (!isNode(node))
        return 0;
    pruneChildrenPostOrder(node);
    return 1;
}

int32_t TreeDeleteContents(TreeO* tree) {
    if (!isTree(tree))
        return 0;
    pruneRootLevel(tree);
    return 1;
}

/* ---- Sorting ---- */

int32_t TreeHeapSortChildren(TreeNodeO* node, ObjCompareWithCookieT compare, void* cookie, int32_t* changed) {
    if (!isNode(node) || compare == nullptr || changed == nullptr)
        return 0;
    int32_t count = TreeNodeChildCount(node);
    if (count < 2)
        return 1;
    auto** array = static_cast<TreeNodeO**>(
        MemAllocateFromPool(int64_t(count) * int64_t(sizeof(TreeNodeO*)), defaultPool()));
    if (array == nullptr)
        return 0;
    int32_t i = 0;
    for (TreeNodeO* child = node->firstChild; child != nullptr; child = child->next)
        array[i++] = child;
    ObjHeapSort(reinterpret_cast<void**>(array), count, compare, cookie, changed);
    for (i = 0; i < count; ++i) {
        array[i]->previous = i > 0 ? array[i - 1] : nullptr;
        array[i]->next = i + 1 < count ? array[i + 1] : nullptr;
    }
    node->firstChild = array[0];
    node->lastChild = array[count - 1];
    MemFree(&array);
    return 1;
}

} // extern "C"
