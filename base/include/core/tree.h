/*
 * NAME
 *      tree - ordered trees of objects: structure and editing
 *
 * SYNOPSIS
 *      TreeO*     TreeNewFromPool(MemPoolId pool);
 *      TreeNodeO* TreeAddRootItem(void* object, TreeO* tree);
 *      TreeNodeO* TreeAddItem(void* object, TreeNodeO* reference, int32_t code);
 *      int32_t    TreeMoveBranch(TreeNodeO* node, TreeNodeO* reference, int32_t code);
 *      int32_t    TreeReplaceBranch(TreeNodeO* node, TreeNodeO* source);
 *      int32_t    TreePruneBranch(TreeNodeO* node);
 *
 * DESCRIPTION
 *      A tree is an object of the kind TREE whose nodes are objects of the kind TREENODE.
 *      Each node holds one reference to its object, an open (expanded) flag and links to
 *      its tree, parent, siblings and children. Ownership runs only along three links: the
 *      tree owns its first root-level node, every node owns its next sibling and its first
 *      child. The other links own nothing. Releasing the tree (or a node taken out of its
 *      place) releases everything below it.
 *
 *      A new or moved node is placed against a reference node by a relation code
 *      (TREE_FIRST_CHILD .. TREE_FIRST_OF_LEVEL); TreeRelativeNode takes the same codes,
 *      and TREE_PARENT, to name a neighbour. Accessors and walks hand out node pointers
 *      without a reference.
 *
 *      Copies (replace-branch, replace-tree, add-branch) are new nodes holding new
 *      references to the same objects with the same open flags; objects are not copied.
 *
 *      New nodes come from the pool of the node they are placed against (the tree's pool
 *      at root level); trees and scratch arrays the module makes itself come from the
 *      default pool.
 *
 * DIAGNOSTICS
 *      An argument of the wrong kind makes a call fail quietly, except for the few calls
 *      that trace it ("NULL pointer passed to TreeCreate", "... - bad args").
 */
#ifndef HV_CORE_TREE_H
#define HV_CORE_TREE_H

#include <stdint.h>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Relation codes: where a node goes against a reference node, or which neighbour. */
enum {
    TREE_FIRST_CHILD = 0,    /* first child of the reference node */
    TREE_LAST_CHILD = 1,     /* last child of the reference node */
    TREE_BEFORE = 2,         /* immediately before it (as neighbour: previous sibling) */
    TREE_AFTER = 3,          /* immediately after it (as neighbour: next sibling) */
    TREE_LAST_OF_LEVEL = 4,  /* after the last node of its level */
    TREE_FIRST_OF_LEVEL = 5, /* before the first node of its level */
    TREE_PARENT = 6          /* neighbour only: the parent */
};

typedef struct TreeNodeO TreeNodeO;
typedef struct TreeO TreeO;

/* TREE, format "o;o;l;". */
struct TreeO {
    TreeNodeO* first; /* o: first root-level node; owns the root-level chain */
    void* cookie;     /* o: one object held for the owner's use, or null */
    TreeNodeO* last;  /* l: last root-level node */
};

/* TREENODE, format "o;l;l;o;l;o;b;l;". */
struct TreeNodeO {
    void* object;          /* o: the object held, one reference */
    TreeO* tree;           /* l: the tree the node belongs to */
    TreeNodeO* parent;     /* l: parent; null at the root level */
    TreeNodeO* next;       /* o: next sibling, owned */
    TreeNodeO* previous;   /* l: previous sibling */
    TreeNodeO* firstChild; /* o: first child; owns the child chain */
    int32_t open;          /* b: 1 open (expanded), 0 closed */
    TreeNodeO* lastChild;  /* l: last child */
};

/* ---- Module ---- */
int32_t TreeInitialize(void);
int32_t TreeInitializeThread(HvContextT* context);
void TreeReleaseThread(HvContextT* context);
void TreeCleanup(void);

/* ---- Creation ---- */
int32_t TreeCreateFromPool(TreeO** out, MemPoolId pool);
TreeO* TreeNewFromPool(MemPoolId pool);

/* ---- Accessors (no references given) ---- */
TreeNodeO* TreeFirstNode(TreeO* tree);
void* TreeFirstObject(TreeO* tree);
TreeO* TreeFromNode(TreeNodeO* node);
int32_t TreeNodeHasParent(TreeNodeO* node);
int32_t TreeNextSibling(TreeNodeO** out, TreeNodeO* node);
int32_t TreePrevSibling(TreeNodeO** out, TreeNodeO* node);
int32_t TreeNodeHasChildren(TreeNodeO* node, int32_t onlyOpen);
TreeNodeO* TreeRelativeNode(TreeNodeO* node, int32_t code);
int32_t TreeNodeChildCount(TreeNodeO* node);
int32_t TreeDepthOfNode(TreeNodeO* node);
int32_t TreeNodeNthChild(TreeNodeO** out, TreeNodeO* node, int32_t n);
int32_t TreeNodeOpen(TreeNodeO* node);
int32_t TreeNodeClose(TreeNodeO* node);
int32_t TreeNodeToggleOpen(TreeNodeO* node);
int32_t TreeSetCookie(TreeO* tree, void* cookie);

/* ---- Adding ---- */
TreeNodeO* TreeAddItem(void* object, TreeNodeO* reference, int32_t code);
TreeNodeO* TreePushItem(void** variable, TreeNodeO* reference, int32_t code);
TreeNodeO* TreeAddRootItem(void* object, TreeO* tree);
TreeNodeO* TreePushRootItem(void** variable, TreeO* tree);

/* ---- Moving ---- */
int32_t TreeMoveBranch(TreeNodeO* node, TreeNodeO* reference, int32_t code);
int32_t TreeMove(TreeNodeO* destination, TreeO** variable);

/* ---- Replacing and copying ---- */
int32_t TreeReplaceObject(TreeNodeO* node, void* object);
int32_t TreeUpdateNode(TreeNodeO* node, TreeNodeO* from);
int32_t TreeReplaceBranch(TreeNodeO* node, TreeNodeO* source);
int32_t TreeReplaceBranchWithTree(TreeNodeO* node, TreeO* tree);
int32_t TreeReplaceTreeWithTree(TreeO* tree, TreeO* source);
int32_t TreeAddBranchToRoot(TreeO* tree, TreeNodeO* node);
int32_t TreeAddOnlyBranchToRoot(TreeO* tree, TreeNodeO* node);
int32_t TreeFromSubTree(TreeO** out, TreeNodeO* node);

/* ---- Removing ---- */
int32_t TreePruneBranch(TreeNodeO* node);
int32_t TreePruneAllChildren(TreeNodeO* node);
int32_t TreePruneBranchPostOrder(TreeNodeO* node);
int32_t TreePruneChildrenPostOrder(TreeNodeO* node);
int32_t TreeDeleteContents(TreeO* tree);

/* ---- Sorting: compare(child a, child b, cookie) as for ObjHeapSort ---- */
int32_t TreeHeapSortChildren(TreeNodeO* node, ObjCompareWithCookieT compare, void* cookie, int32_t* changed);

#ifdef __cplusplus
}
#endif

#endif
