// Trees: placement by relation code, accessors, moves, copies, pruning, sorting children,
// pre-order stepping, walks, searches and finds, and a flat million-node tree under a
// small stack.
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/trace.h"
#include "core/tree.h"
#include "core/treewalk.h"
#include "coretest.h"

namespace {

class Tree : public hvtest::CoreTest {
protected:
    Tree() { checkBlocks_ = false; } // a kind's template is made on its first use and kept
};

// Reads the count in the header that belongs to the object, so a test can tell a shared object
// from one with a sole owner. The object must still be alive: after its last release there is no
// header left to read.
int32_t refs(const void* object) {
    return ObjHeaderOf(object)->refCount;
}

/* A node's object as its name: every test tree holds OBJ_STRING objects. */
std::string name(const TreeNodeO* node) {
    // The cast is unchecked, so name and whatever is built on it (shape, expectSound, visit,
    // byName) must not be used on the trees of integers further down.
    return static_cast<ObjStringO*>(node->object)->text;
}

/* The tree in pre-order as text: "A(B,C),D". */
std::string shape(const TreeNodeO* first) {
    // Siblings are handled by the loop and children by a call, so the recursion is as deep as the
    // tree, not as long as a level. For A(B,C),D the loop writes "A", the call returns "B,C" to go
    // between brackets, then "," and "D" follow. An empty level gives "".
    std::string out;
    for (const TreeNodeO* node = first; node != nullptr; node = node->next) {
        if (!out.empty())
            out += ",";
        out += name(node);
        if (node->firstChild != nullptr)
            out += "(" + shape(node->firstChild) + ")";
    }
    return out;
}

std::string shape(const TreeO* tree) {
    return shape(tree->first);
}

/* Checks every link of a level and below against the invariants. */
void expectSound(const TreeNodeO* first, const TreeNodeO* last, const TreeNodeO* parent, const TreeO* tree) {
    // Trails one node behind the loop, so each back link is compared with the node really walked
    // before it; the first node of a level must have a null one.
    const TreeNodeO* previous = nullptr;
    for (const TreeNodeO* node = first; node != nullptr; node = node->next) {
        EXPECT_EQ(node->previous, previous) << name(node);
        EXPECT_EQ(node->parent, parent) << name(node);
        EXPECT_EQ(node->tree, tree) << name(node);
        // Childless nodes are checked too: with a null firstChild the loop below does not run and
        // lastChild must then be null as well.
        expectSound(node->firstChild, node->lastChild, node, tree);
        previous = node;
    }
    // The last node reached through the next links must be the one the owner records as last. On
    // an empty level both are null.
    EXPECT_EQ(last, previous);
}

void expectSound(const TreeO* tree) {
    expectSound(tree->first, tree->last, nullptr, tree);
}

/* Adds a node holding a new string (the node holds the only reference). */
TreeNodeO* add(const char* text, TreeNodeO* reference, int32_t code) {
    // The push takes the address of the variable because it hands over the caller's reference; a
    // plain add would leave a second one to be released here.
    ObjStringO* object = ObjStringNew(text);
    TreeNodeO* node = TreePushItem(reinterpret_cast<void**>(&object), reference, code);
    EXPECT_NE(node, nullptr);
    return node;
}

// Each new root goes in front of the existing ones, so roots have to be added in reverse: "D" then
// "A" gives A,D.
TreeNodeO* addRoot(const char* text, TreeO* tree) {
    ObjStringO* object = ObjStringNew(text);
    TreeNodeO* node = TreePushRootItem(reinterpret_cast<void**>(&object), tree);
    EXPECT_NE(node, nullptr);
    return node;
}

/* The tree A(B, C), D with every node closed. */
struct Abcd {
    // The initializers run in declaration order, and the tree depends on it: the tree comes first,
    // D before A because roots are pushed to the front, and A before the children placed against
    // it.
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* d = addRoot("D", tree);
    TreeNodeO* a = addRoot("A", tree);
    TreeNodeO* b = add("B", a, TREE_LAST_CHILD);
    TreeNodeO* c = add("C", a, TREE_LAST_CHILD);
    // Releasing the tree releases its nodes too, so a, b, c and d are valid only while this struct
    // lives, and only until a test prunes or replaces the branch they are in.
    ~Abcd() { ObjRelease(&tree); }
};

} // namespace

TEST_F(Tree, RootItemsAndRelationCodes) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* b = addRoot("B", tree);
    TreeNodeO* a = addRoot("A", tree);
    addRoot("N", tree); // in front of the existing ones
    EXPECT_EQ(shape(tree), "N,A,B");
    // The reference only selects the level. A and B are inner nodes here, yet L goes to the far
    // end and F to the very front.
    add("L", a, TREE_LAST_OF_LEVEL);
    add("F", b, TREE_FIRST_OF_LEVEL);
    EXPECT_EQ(shape(tree), "F,N,A,B,L");

    TreeNodeO* only = add("x", a, TREE_FIRST_CHILD); // a childless node: first and last child
    EXPECT_EQ(a->firstChild, only);
    EXPECT_EQ(a->lastChild, only);
    // Step by step the children of A become x,y then w,x,y then w,x,y,z then v,w,x,y,z and finally
    // v,w,x,y,z,q. The pushes at either end must also move firstChild and lastChild, which is
    // checked below.
    add("y", a, TREE_LAST_CHILD);
    add("w", only, TREE_BEFORE);
    add("z", a->lastChild, TREE_AFTER);
    add("v", a, TREE_FIRST_CHILD);
    add("q", only, TREE_LAST_OF_LEVEL);
    EXPECT_EQ(shape(tree), "F,N,A(v,w,x,y,z,q),B,L");
    EXPECT_EQ(name(a->firstChild), "v");
    EXPECT_EQ(name(a->lastChild), "q");
    EXPECT_EQ(name(tree->last), "L");
    expectSound(tree);

    // Codes that name no place create nothing and take no reference.
    ObjStringO* object = ObjStringNew("no");
    for (int32_t code : {6, 7, -1})
        EXPECT_EQ(TreeAddItem(object, a, code), nullptr) << code;
    // A refused push leaves both the variable and the count alone, so the caller still owns the
    // reference and has to release it.
    void* variable = object;
    EXPECT_EQ(TreePushItem(&variable, a, 6), nullptr);
    EXPECT_EQ(variable, object);
    EXPECT_EQ(refs(object), 1);
    // A tree passed as a node, or a node passed as a tree, is refused with null instead of being
    // read as the other type.
    EXPECT_EQ(TreeAddItem(object, reinterpret_cast<TreeNodeO*>(tree), TREE_AFTER), nullptr);
    EXPECT_EQ(TreeAddRootItem(object, reinterpret_cast<TreeO*>(a)), nullptr);

    // Add takes a new reference; the caller keeps its own.
    TreeNodeO* added = TreeAddItem(object, a, TREE_AFTER);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(refs(object), 2);
    EXPECT_EQ(added->tree, tree);
    EXPECT_EQ(added->open, 0);
    // Drops the test's own reference; the one taken by the node goes with the tree on the next
    // line.
    ObjRelease(&object);
    ObjRelease(&tree);
}

TEST_F(Tree, Accessors) {
    Abcd t;
    EXPECT_EQ(TreeFirstNode(t.tree), t.a);
    EXPECT_EQ(TreeFirstObject(t.tree), t.a->object);
    EXPECT_EQ(TreeFromNode(t.c), t.tree);
    EXPECT_EQ(TreeNodeHasParent(t.b), 1);
    EXPECT_EQ(TreeNodeHasParent(t.a), 0);

    struct Relative {
        TreeNodeO* node;
        int32_t code;
        TreeNodeO* expected;
    };
    // The null results are the edges: B has no earlier sibling, A is a root and so has no parent,
    // and 7 names no relation.
    for (const Relative& r : {Relative{t.a, TREE_FIRST_CHILD, t.b}, Relative{t.a, TREE_LAST_CHILD, t.c},
                              Relative{t.c, TREE_BEFORE, t.b}, Relative{t.b, TREE_AFTER, t.c},
                              Relative{t.b, TREE_BEFORE, nullptr}, Relative{t.a, TREE_LAST_OF_LEVEL, t.d},
                              Relative{t.d, TREE_FIRST_OF_LEVEL, t.a}, Relative{t.b, TREE_PARENT, t.a},
                              Relative{t.a, TREE_PARENT, nullptr}, Relative{t.a, 7, nullptr}})
        EXPECT_EQ(TreeRelativeNode(r.node, r.code), r.expected) << name(r.node) << " code " << r.code;

    TreeNodeO* sibling = nullptr;
    // At the end of a level the result is 0 and the out variable is set to null, so the old
    // sibling does not linger in it.
    EXPECT_EQ(TreeNextSibling(&sibling, t.a), 1);
    EXPECT_EQ(sibling, t.d);
    EXPECT_EQ(TreeNextSibling(&sibling, t.d), 0);
    EXPECT_EQ(sibling, nullptr);
    EXPECT_EQ(TreePrevSibling(&sibling, t.c), 1);
    EXPECT_EQ(sibling, t.b);

    EXPECT_EQ(TreeNodeChildCount(t.a), 2);
    EXPECT_EQ(TreeNodeChildCount(t.d), 0);
    // -1 tells something that is not a node from a childless node, which gives 0.
    EXPECT_EQ(TreeNodeChildCount(reinterpret_cast<TreeNodeO*>(t.tree)), -1);
    // Depth counts from 1 here: a root is 1, its child 2, and 0 means the argument is not a node.
    // The walks with depth further down start their roots at 0 instead.
    EXPECT_EQ(TreeDepthOfNode(t.a), 1);
    EXPECT_EQ(TreeDepthOfNode(t.c), 2);
    EXPECT_EQ(TreeDepthOfNode(reinterpret_cast<TreeNodeO*>(t.tree)), 0);

    TreeNodeO* child = nullptr;
    // Children are numbered from 1, so 2 is C, while 0 and 3 are out of range. A null out pointer
    // is accepted and turns the call into a plain test for existence.
    EXPECT_EQ(TreeNodeNthChild(&child, t.a, 2), 1);
    EXPECT_EQ(child, t.c);
    EXPECT_EQ(TreeNodeNthChild(nullptr, t.a, 1), 1);
    EXPECT_EQ(TreeNodeNthChild(&child, t.a, 3), 0);
    EXPECT_EQ(TreeNodeNthChild(&child, t.a, 0), 0);

    // With a last argument of 1, a closed node counts as having no children, even though B and C
    // are still there.
    EXPECT_EQ(TreeNodeHasChildren(t.a, 0), 1);
    EXPECT_EQ(TreeNodeHasChildren(t.a, 1), 0); // closed
    TreeNodeOpen(t.a);
    EXPECT_EQ(TreeNodeHasChildren(t.a, 1), 1);
    TreeNodeToggleOpen(t.a);
    EXPECT_EQ(t.a->open, 0);
    TreeNodeToggleOpen(t.a);
    EXPECT_EQ(t.a->open, 1);
    TreeNodeClose(t.a);
    EXPECT_EQ(t.a->open, 0);
    EXPECT_EQ(TreeNodeHasChildren(t.d, 0), 0);

    ObjIntegerO* cookie = ObjIntegerNew(1);
    // The tree takes its own reference (1 to 2) and gives it back when the cookie is replaced by
    // null (2 to 1). After the third call the test can let go, as the tree keeps the object alive.
    EXPECT_EQ(TreeSetCookie(t.tree, cookie), 1);
    EXPECT_EQ(refs(cookie), 2);
    EXPECT_EQ(TreeSetCookie(t.tree, nullptr), 1);
    EXPECT_EQ(refs(cookie), 1);
    EXPECT_EQ(TreeSetCookie(t.tree, cookie), 1);
    ObjRelease(&cookie); // released with the tree

    TreeO* none = nullptr;
    EXPECT_EQ(TreeCreateFromPool(nullptr, MemGetDefaultPoolId()), 0);
    EXPECT_TRUE(hvtest::Traced("NULL pointer passed to TreeCreate"));
    EXPECT_EQ(TreeCreateFromPool(&none, MemGetDefaultPoolId()), 1);
    EXPECT_EQ(TreeFirstNode(none), nullptr);
    EXPECT_EQ(TreeFirstObject(none), nullptr);
    ObjRelease(&none);
}

TEST_F(Tree, MoveBranchIntoAnotherTree) {
    Abcd t;
    // E sits below the node that moves, so the checks can show that the owning tree is updated for
    // the whole branch and not just for its top node.
    TreeNodeO* e = add("E", t.b, TREE_FIRST_CHILD);
    TreeO* other = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* x = addRoot("X", other);
    EXPECT_EQ(TreeMoveBranch(t.b, x, TREE_LAST_CHILD), 1);
    EXPECT_EQ(shape(t.tree), "A(C),D");
    EXPECT_EQ(t.a->firstChild, t.c); // the old parent's ends are rejoined
    EXPECT_EQ(t.a->lastChild, t.c);
    EXPECT_EQ(shape(other), "X(B(E))");
    EXPECT_EQ(t.b->tree, other);
    EXPECT_EQ(e->tree, other);
    expectSound(t.tree);
    expectSound(other);

    // Back again, before the first root-level node.
    EXPECT_EQ(TreeMoveBranch(t.b, t.d, TREE_FIRST_OF_LEVEL), 1);
    EXPECT_EQ(shape(t.tree), "B(E),A(C),D");
    EXPECT_EQ(e->tree, t.tree);
    // A node may be its own reference: B selects its own level and goes to the end of it.
    EXPECT_EQ(TreeMoveBranch(t.b, t.b, TREE_LAST_OF_LEVEL), 1);
    EXPECT_EQ(shape(t.tree), "A(C),D,B(E)");
    // From A(C),D,B(E) this gives D,A(C),B(E). The next two moves name the place the node already
    // has; they succeed and leave the order alone.
    EXPECT_EQ(TreeMoveBranch(t.d, t.a, TREE_BEFORE), 1);
    EXPECT_EQ(TreeMoveBranch(t.d, t.d, TREE_AFTER), 1); // its own place: nothing changes
    EXPECT_EQ(TreeMoveBranch(t.b, t.b, TREE_LAST_OF_LEVEL), 1);
    EXPECT_EQ(shape(t.tree), "D,A(C),B(E)");
    EXPECT_EQ(TreeMoveBranch(t.c, t.a, 6), 0);
    expectSound(t.tree);
    ObjRelease(&other);
}

TEST_F(Tree, ABranchIsNeverMovedBelowItself) {
    Abcd t;
    TreeNodeO* e = add("E", t.b, TREE_FIRST_CHILD);
    // Compared at the end to show that the refused moves neither created nor released an object.
    int32_t objects = ObjCount();
    EXPECT_EQ(TreeMoveBranch(t.a, t.a, TREE_FIRST_CHILD), 0);
    EXPECT_EQ(TreeMoveBranch(t.a, t.b, TREE_LAST_CHILD), 0);
    EXPECT_EQ(TreeMoveBranch(t.a, e, TREE_AFTER), 0);
    // The code names no child, but E's level lies inside A's branch. What counts is where the
    // place is, not whether the reference is a child of the moved node.
    EXPECT_EQ(TreeMoveBranch(t.a, e, TREE_FIRST_OF_LEVEL), 0);
    EXPECT_EQ(shape(t.tree), "A(B(E),C),D");
    expectSound(t.tree);

    // C belongs to the tree being moved, so its contents would end up below themselves. The
    // refusal leaves the caller's variable set, unlike a successful TreeMove, which clears it.
    TreeO* same = t.tree;
    EXPECT_EQ(TreeMove(t.c, &same), 0);
    EXPECT_EQ(same, t.tree);
    EXPECT_EQ(shape(t.tree), "A(B(E),C),D");
    EXPECT_EQ(ObjCount(), objects);
}

TEST_F(Tree, MoveEmptiesAndReleasesTheSourceTree) {
    Abcd t;
    TreeO* source = TreeNewFromPool(MemGetDefaultPoolId());
    addRoot("Q", source);
    TreeNodeO* p = addRoot("P", source);
    add("R", p, TREE_FIRST_CHILD);
    // The call clears the variable it is given and releases the tree, so source itself must not be
    // used afterwards.
    TreeO* variable = source;
    EXPECT_EQ(TreeMove(t.d, &variable), 1);
    EXPECT_EQ(variable, nullptr);
    // The source's roots become children of D in their old order, P before Q, and R stays under P.
    EXPECT_EQ(shape(t.tree), "A(B,C),D(P(R),Q)");
    expectSound(t.tree);
}

TEST_F(Tree, ReplaceObjectAndUpdateNode) {
    Abcd t;
    ObjStringO* object = ObjStringNew("N");
    EXPECT_EQ(TreeReplaceObject(t.b, object), 1);
    EXPECT_EQ(refs(object), 2);
    EXPECT_EQ(TreeReplaceObject(t.b, nullptr), 0);
    // Replacing an object by itself when the node holds its only reference.
    ObjRelease(&object);
    // The count is 1 at this point. Releasing the old object before taking the new reference would
    // bring it to 0 and free the very object that is about to be stored.
    EXPECT_EQ(TreeReplaceObject(t.b, t.b->object), 1);
    EXPECT_EQ(name(t.b), "N");

    TreeNodeOpen(t.d);
    // C takes over D's object and its open state; the object is shared, not duplicated, hence the
    // count of 2.
    EXPECT_EQ(TreeUpdateNode(t.c, t.d), 1);
    EXPECT_EQ(t.c->object, t.d->object);
    EXPECT_EQ(t.c->open, 1);
    EXPECT_EQ(refs(t.d->object), 2);
    EXPECT_EQ(shape(t.tree), "A(N,D),D");
}

TEST_F(Tree, ReplaceBranchCopiesTheSourcesChildren) {
    Abcd t;
    TreeO* other = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* s = addRoot("S", other);
    TreeNodeO* s1 = add("s1", s, TREE_LAST_CHILD);
    add("s2", s, TREE_LAST_CHILD);
    add("s11", s1, TREE_FIRST_CHILD);
    TreeNodeOpen(s);
    TreeNodeOpen(s1);
    // The node itself stays in place and takes the source's object, open state and copied
    // children. The old children are gone, so t.b and t.c are dead from here on.
    EXPECT_EQ(TreeReplaceBranch(t.a, s), 1);
    EXPECT_EQ(shape(t.tree), "S(s1(s11),s2),D");
    EXPECT_EQ(t.a->object, s->object);
    EXPECT_EQ(t.a->open, 1);
    EXPECT_EQ(t.a->firstChild->open, 1);
    EXPECT_NE(t.a->firstChild, s1); // copies, holding the same objects
    EXPECT_EQ(t.a->firstChild->object, s1->object);
    EXPECT_EQ(refs(s1->object), 2);
    expectSound(t.tree);
    expectSound(other);

    EXPECT_EQ(TreeReplaceBranchWithTree(t.d, other), 1);
    EXPECT_EQ(shape(t.tree), "S(s1(s11),s2),S(s1(s11),s2)");
    expectSound(t.tree);

    // A null source prunes the node.
    EXPECT_EQ(TreeReplaceBranch(t.d, nullptr), 0);
    EXPECT_EQ(shape(t.tree), "S(s1(s11),s2)");
    TreeO* empty = TreeNewFromPool(MemGetDefaultPoolId());
    EXPECT_EQ(TreeReplaceBranchWithTree(t.a, empty), 0);
    EXPECT_EQ(t.tree->first, nullptr);
    ObjRelease(&empty);
    ObjRelease(&other);
}

TEST_F(Tree, ReplaceBranchWhenSourceAndNodeOverlap) {
    // The source lies inside the node's branch: its children must be copied before the
    // node's children (which hold the source) are released.
    Abcd t;
    add("E", t.b, TREE_FIRST_CHILD);
    EXPECT_EQ(TreeReplaceBranch(t.a, t.b), 1);
    EXPECT_EQ(shape(t.tree), "B(E),D");
    expectSound(t.tree);

    // The node lies inside the source's branch.
    TreeNodeO* e = t.a->firstChild;
    // The node takes the object "B" and one copy of the source's children as they were before the
    // call, that is a single E. If the copy followed its own output it would never end.
    EXPECT_EQ(TreeReplaceBranch(e, t.a), 1);
    EXPECT_EQ(shape(t.tree), "B(B(E)),D");
    expectSound(t.tree);

    // A branch replaced by itself stays as it was.
    EXPECT_EQ(TreeReplaceBranch(t.a, t.a), 1);
    EXPECT_EQ(shape(t.tree), "B(B(E)),D");
    expectSound(t.tree);
}

TEST_F(Tree, AddBranchToRootCopiesAfterTheFirstRootNode) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    addRoot("B", tree);
    addRoot("A", tree);
    TreeO* other = TreeNewFromPool(MemGetDefaultPoolId());
    // Pushing M and then N makes the root level N,M, so M is the sibling that follows n.
    TreeNodeO* m = addRoot("M", other);
    TreeNodeO* n = addRoot("N", other);
    add("n1", n, TREE_FIRST_CHILD);
    // The siblings after the given node are copied as well: N(n1) and M both go in after A. The
    // copies share the objects, so each count rises to 2.
    EXPECT_EQ(TreeAddBranchToRoot(tree, n), 1);
    EXPECT_EQ(shape(tree), "A,N(n1),M,B");
    EXPECT_EQ(refs(n->object), 2);
    EXPECT_EQ(refs(m->object), 2);
    EXPECT_EQ(refs(n->firstChild->object), 2);
    expectSound(tree);

    // This variant copies only the named branch. Although B follows in the target and other has
    // more roots, just M goes in after A.
    EXPECT_EQ(TreeAddOnlyBranchToRoot(tree, m), 1);
    EXPECT_EQ(shape(tree), "A,M,N(n1),M,B");
    EXPECT_EQ(TreeAddBranchToRoot(tree, reinterpret_cast<TreeNodeO*>(other)), 0);
    // The trace holds the addresses of the two arguments, which differ from run to run, so the
    // expected text is put together here.
    char expected[80];
    snprintf(expected, sizeof expected, "TreeAddBranchToRoot(%p,%p) - bad args", static_cast<void*>(tree),
             static_cast<void*>(other));
    EXPECT_TRUE(hvtest::Traced(expected));

    TreeO* empty = TreeNewFromPool(MemGetDefaultPoolId());
    // With no first root to insert after, the copies simply become the root level.
    EXPECT_EQ(TreeAddBranchToRoot(empty, n), 1);
    EXPECT_EQ(shape(empty), "N(n1),M");
    expectSound(empty);

    TreeO* sub = nullptr;
    EXPECT_EQ(TreeFromSubTree(&sub, n), 1);
    EXPECT_EQ(shape(sub), "N(n1),M");
    ObjRelease(&sub);
    // A null node gives an empty tree and counts as success; a null out pointer is the failure.
    EXPECT_EQ(TreeFromSubTree(&sub, nullptr), 1);
    EXPECT_EQ(sub->first, nullptr);
    ObjRelease(&sub);
    EXPECT_EQ(TreeFromSubTree(nullptr, m), 0);

    // Copying a tree's own root level into it ends, with one copy of each node.
    EXPECT_EQ(TreeAddBranchToRoot(other, other->first), 1);
    EXPECT_EQ(shape(other), "N(n1),N(n1),M,M");
    expectSound(other);

    for (TreeO* t : {tree, other, empty})
        ObjRelease(&t);
}

TEST_F(Tree, ReplaceTreeWithTree) {
    Abcd t;
    TreeO* other = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* x = addRoot("X", other);
    add("Y", x, TREE_FIRST_CHILD);
    EXPECT_EQ(TreeReplaceTreeWithTree(t.tree, other), 1);
    EXPECT_EQ(shape(t.tree), "X(Y)");
    expectSound(t.tree);
    // The old contents are also the source, so they must not be lost before they have been copied.
    EXPECT_EQ(TreeReplaceTreeWithTree(t.tree, t.tree), 1); // itself: the same contents
    EXPECT_EQ(shape(t.tree), "X(Y)");
    expectSound(t.tree);
    // Null empties the tree and returns 1, whereas TreeReplaceBranch returns 0 for a null source.
    EXPECT_EQ(TreeReplaceTreeWithTree(t.tree, nullptr), 1);
    EXPECT_EQ(t.tree->first, nullptr);
    EXPECT_EQ(t.tree->last, nullptr);
    EXPECT_EQ(TreeReplaceTreeWithTree(t.tree, reinterpret_cast<TreeO*>(x)), 0);
    ObjRelease(&other);
}

TEST_F(Tree, PruningReleasesBranches) {
    // Taken before the inner block so that the struct's destructor has run by the time the counts
    // are compared.
    int32_t before = ObjCount();
    {
        Abcd t;
        add("E", t.b, TREE_FIRST_CHILD);
        ObjStringO* held = static_cast<ObjStringO*>(t.b->object);
        // An extra reference keeps the string alive past its node. The count of 1 after the prune
        // then proves that the node gave up its own.
        ObjIncRefCount(held);
        EXPECT_EQ(TreePruneBranch(t.b), 1);
        EXPECT_EQ(shape(t.tree), "A(C),D");
        EXPECT_EQ(refs(held), 1);
        ObjRelease(&held);
        expectSound(t.tree);

        add("F", t.c, TREE_FIRST_CHILD);
        EXPECT_EQ(TreePruneAllChildren(t.a), 1);
        EXPECT_EQ(t.a->firstChild, nullptr);
        EXPECT_EQ(t.a->lastChild, nullptr);
        EXPECT_EQ(TreePruneAllChildren(t.a), 0); // nothing to release

        add("G", t.d, TREE_FIRST_CHILD);
        add("H", t.d->firstChild, TREE_FIRST_CHILD);
        add("I", t.d, TREE_LAST_CHILD);
        EXPECT_EQ(TreePruneChildrenPostOrder(t.d), 1);
        EXPECT_EQ(shape(t.tree), "A,D");
        add("J", t.a, TREE_FIRST_CHILD);
        EXPECT_EQ(TreePruneBranchPostOrder(t.a), 1);
        EXPECT_EQ(shape(t.tree), "D");
        expectSound(t.tree);
        EXPECT_EQ(TreeDeleteContents(t.tree), 1);
        EXPECT_EQ(t.tree->first, nullptr);
        EXPECT_EQ(t.tree->last, nullptr);
        EXPECT_EQ(TreePruneBranch(reinterpret_cast<TreeNodeO*>(t.tree)), 0);
    }
    EXPECT_EQ(ObjCount(), before);
}

namespace {

// The sort passes nodes, not their objects. The result of compare can have any size, so it is
// reduced to -1, 0 or 1.
int32_t byName(void* a, void* b, void*) {
    int order = name(static_cast<TreeNodeO*>(a)).compare(name(static_cast<TreeNodeO*>(b)));
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

} // namespace

TEST_F(Tree, HeapSortChildren) {
    Abcd t;
    // An arbitrary mark: still finding 7 after the sorts of no child and of one child shows that
    // the flag was not written.
    int32_t changed = 7;
    EXPECT_EQ(TreeHeapSortChildren(t.d, byName, nullptr, &changed), 1); // no children
    add("x", t.d, TREE_LAST_CHILD);
    EXPECT_EQ(TreeHeapSortChildren(t.d, byName, nullptr, &changed), 1);
    EXPECT_EQ(changed, 7); // one child: untouched

    // Each goes to the front, so A's children start as a,q,c,k,B,C. Capitals compare lower than
    // small letters, which puts B and C first after sorting.
    for (const char* text : {"k", "c", "q", "a"})
        add(text, t.a, TREE_FIRST_CHILD);
    changed = 0;
    EXPECT_EQ(TreeHeapSortChildren(t.a, byName, nullptr, &changed), 1);
    EXPECT_EQ(shape(t.tree), "A(B,C,a,c,k,q),D(x)");
    EXPECT_EQ(changed, 1);
    expectSound(t.tree);
    EXPECT_EQ(TreeHeapSortChildren(t.a, nullptr, nullptr, &changed), 0);
    EXPECT_EQ(TreeHeapSortChildren(t.a, byName, nullptr, nullptr), 0);
}

TEST_F(Tree, NodesComeFromThePoolOfWhatTheyArePlacedAgainst) {
    MemPoolId pool = nullptr;
    ASSERT_EQ(MemCreatePool(&pool, &hvtest::kCountingPoolOps, 1), 1);
    TreeO* tree = TreeNewFromPool(pool);
    ObjIntegerO* object = ObjIntegerNew(1);
    TreeNodeO* root = TreeAddRootItem(object, tree);
    TreeAddItem(object, root, TREE_FIRST_CHILD);
    TreeAddItem(object, root, TREE_AFTER);
    // One tree and three nodes. The integer was made without this pool and is not counted.
    EXPECT_EQ(hvtest::CountingPoolAllocations(), 4);
    TreeAddBranchToRoot(tree, root); // copies of three nodes, placed against the first
    EXPECT_EQ(hvtest::CountingPoolAllocations(), 7);
    TreeO* sub = nullptr;
    TreeFromSubTree(&sub, root); // a tree of the module's own: the default pool
    EXPECT_EQ(hvtest::CountingPoolAllocations(), 7);
    ObjRelease(&sub);
    ObjRelease(&tree);
    ObjRelease(&object);
}

/* ---- Stepping, walks, searches and finds ---- */

TEST_F(Tree, NextAndPreviousNode) {
    Abcd t;
    struct Step {
        TreeNodeO* from;
        int32_t onlyOpen;
        TreeNodeO* to;
    };
    for (const Step& s : {Step{t.a, 1, t.d}, Step{t.a, 0, t.b}, Step{t.b, 0, t.c}, Step{t.c, 0, t.d},
                          Step{t.d, 0, nullptr}}) {
        // Starts out non-null, so that finding null after the step from D proves the call wrote
        // it.
        TreeNodeO* out = t.tree->first;
        EXPECT_EQ(TreeNextNode(&out, s.from, s.onlyOpen), s.to ? 1 : 0) << name(s.from);
        EXPECT_EQ(out, s.to) << name(s.from);
    }
    EXPECT_EQ(TreeNextNode(nullptr, t.a, 0), 0);

    // The depth is the caller's own number and is only adjusted: B to C stays level (5), C to D
    // climbs one (4), A to B goes down one (5). It need not match the node's real depth.
    int32_t depth = 5;
    TreeNodeO* out = nullptr;
    EXPECT_EQ(TreeNextNodeWithDepth(&out, t.b, 0, &depth), 1);
    EXPECT_EQ(depth, 5);
    EXPECT_EQ(TreeNextNodeWithDepth(&out, t.c, 0, &depth), 1);
    EXPECT_EQ(out, t.d);
    EXPECT_EQ(depth, 4);
    EXPECT_EQ(TreeNextNodeWithDepth(&out, t.a, 0, &depth), 1);
    EXPECT_EQ(depth, 5);
    EXPECT_EQ(TreeNextNodeWithDepth(&out, t.a, 0, nullptr), 0);

    EXPECT_EQ(TreePrevNode(&out, t.c, 0), 1);
    EXPECT_EQ(out, t.b);
    EXPECT_EQ(TreePrevNode(&out, t.b, 0), 0); // never steps up to the parent
    EXPECT_EQ(out, nullptr);
    // Stepping back from D enters A's branch and lands on its last node, C. With only open nodes
    // wanted, the closed A is not entered and is itself the result.
    EXPECT_EQ(TreePrevNode(&out, t.d, 0), 1);
    EXPECT_EQ(out, t.c);
    EXPECT_EQ(TreePrevNode(&out, t.d, 1), 1);
    EXPECT_EQ(out, t.a); // closed
    TreeNodeOpen(t.a);
    EXPECT_EQ(TreePrevNode(&out, t.d, 1), 1);
    EXPECT_EQ(out, t.c);
}

namespace {

struct Visits {
    std::vector<std::string> seen;
    std::string target;
    int32_t result = 1; /* returned for the target; 1 for every other node */
};

// The result steers a pre-order walk: 1 goes on, 0 stops it, 2 skips the node's children and 3
// prunes its branch. The name is recorded before returning, since after a 3 the node no longer
// exists. An empty target matches none of the named nodes.
int32_t visit(void* cookie, TreeNodeO* node) {
    auto* v = static_cast<Visits*>(cookie);
    v->seen.push_back(name(node));
    return name(node) == v->target ? v->result : 1;
}

int32_t visitDepth(void* cookie, TreeNodeO* node, int32_t depth) {
    static_cast<Visits*>(cookie)->seen.push_back(name(node) + std::to_string(depth));
    return 1;
}

std::vector<std::string> walk(int32_t (*walker)(TreeO*, TreeWalkFunctionT, void*, int32_t), TreeO* tree,
                              const char* target, int32_t result, int32_t onlyOpen, int32_t* returned) {
    Visits v;
    v.target = target;
    v.result = result;
    *returned = walker(tree, visit, &v, onlyOpen);
    return v.seen;
}

using Seen = std::vector<std::string>;

} // namespace

TEST_F(Tree, PreOrderWalks) {
    Abcd t;
    int32_t returned = -1;
    EXPECT_EQ(walk(TreeWalk, t.tree, "", 1, 0, &returned), (Seen{"A", "B", "C", "D"}));
    EXPECT_EQ(returned, 1);
    EXPECT_EQ(walk(TreeWalk, t.tree, "", 1, 1, &returned), (Seen{"A", "D"})); // A is closed
    // A result of 2 leaves out B and C for this walk only; the open flag and the tree stay as they
    // were.
    EXPECT_EQ(walk(TreeWalk, t.tree, "A", 2, 0, &returned), (Seen{"A", "D"}));
    EXPECT_EQ(t.a->open, 0);
    EXPECT_EQ(shape(t.tree), "A(B,C),D");
    EXPECT_EQ(walk(TreeWalk, t.tree, "B", 0, 0, &returned), (Seen{"A", "B"}));
    EXPECT_EQ(returned, 0);
    // The walk has to get from A to D although A is released on the way. Pruning is not an abort,
    // so it still returns 1. Only t.d may be used after this.
    EXPECT_EQ(walk(TreeWalk, t.tree, "A", 3, 0, &returned), (Seen{"A", "D"}));
    EXPECT_EQ(returned, 1);
    EXPECT_EQ(shape(t.tree), "D"); // A's branch is gone
    expectSound(t.tree);

    TreeO* empty = TreeNewFromPool(MemGetDefaultPoolId());
    // An empty tree is a successful walk of nothing; a missing function or an argument of the
    // wrong kind returns 0.
    EXPECT_EQ(walk(TreeWalk, empty, "", 1, 0, &returned), Seen{});
    EXPECT_EQ(returned, 1);
    EXPECT_EQ(TreeWalk(empty, nullptr, nullptr, 0), 0);
    EXPECT_EQ(TreeWalk(reinterpret_cast<TreeO*>(t.d), visit, nullptr, 0), 0);
    ObjRelease(&empty);
}

TEST_F(Tree, WalksFromANodeAndWithDepth) {
    Abcd t;
    add("E", t.c, TREE_FIRST_CHILD);
    Visits v;
    // Starting at a node does not confine the walk to its branch: after E it climbs out and goes
    // on to D. TreeWalkBranch is the confined one.
    EXPECT_EQ(TreeWalkFromNode(t.c, visit, &v, 0), 1); // to the end of the tree
    EXPECT_EQ(v.seen, (Seen{"C", "E", "D"}));
    EXPECT_EQ(TreeWalkFromNode(nullptr, visit, &v, 0), 1);
    EXPECT_EQ(TreeWalkFromNode(t.c, nullptr, &v, 0), 0);

    Visits d;
    EXPECT_EQ(TreeWalkWithDepth(t.tree, visitDepth, &d, 0), 1);
    EXPECT_EQ(d.seen, (Seen{"A0", "B1", "C1", "E2", "D0"}));
    Visits from;
    // The given depth is that of the starting node, and the rest is relative to it: E is one below
    // C (11) and D one above B (9).
    EXPECT_EQ(TreeWalkFromNodeWithDepth(t.b, 10, visitDepth, &from, 0), 1);
    EXPECT_EQ(from.seen, (Seen{"B10", "C10", "E11", "D9"}));
    EXPECT_EQ(TreeWalkWithDepth(reinterpret_cast<TreeO*>(t.a), visitDepth, &d, 0), 0);
}

TEST_F(Tree, BranchAndPostOrderWalks) {
    Abcd t;
    Visits branch;
    EXPECT_EQ(TreeWalkBranch(t.a, visit, &branch, 0), 1);
    EXPECT_EQ(branch.seen, (Seen{"A", "B", "C"})); // never D
    Visits closed;
    EXPECT_EQ(TreeWalkBranch(t.a, visit, &closed, 1), 1);
    EXPECT_EQ(closed.seen, Seen{"A"});
    Visits abort;
    abort.target = "B";
    abort.result = 0;
    EXPECT_EQ(TreeWalkBranch(t.a, visit, &abort, 0), 0);
    EXPECT_EQ(abort.seen, (Seen{"A", "B"}));
    Visits pruneB;
    pruneB.target = "B";
    pruneB.result = 3;
    EXPECT_EQ(TreeWalkBranch(t.a, visit, &pruneB, 0), 1);
    EXPECT_EQ(pruneB.seen, (Seen{"A", "B", "C"}));
    EXPECT_EQ(shape(t.tree), "A(C),D");
    // The pruning released the node behind t.b, so a new B is added to restore the order that the
    // next walks expect.
    add("B", t.a, TREE_FIRST_CHILD);

    Visits post;
    // There is no flag for open nodes here: A is closed, and its children are visited all the
    // same, before A itself.
    EXPECT_EQ(TreeWalkBranchPostOrder(t.a, visit, &post), 1);
    EXPECT_EQ(post.seen, (Seen{"B", "C", "A"}));
    Visits all;
    EXPECT_EQ(TreeWalkPostOrder(t.tree, visit, &all), 1);
    EXPECT_EQ(all.seen, (Seen{"B", "C", "A", "D"}));
    Visits pruneA;
    pruneA.target = "A";
    pruneA.result = 3;
    EXPECT_EQ(TreeWalkPostOrder(t.tree, visit, &pruneA), 1);
    EXPECT_EQ(pruneA.seen, (Seen{"B", "C", "A", "D"}));
    EXPECT_EQ(shape(t.tree), "D");
    EXPECT_EQ(TreeWalkBranchPostOrder(t.d, nullptr, nullptr), 0);
    EXPECT_EQ(TreeWalkPostOrder(reinterpret_cast<TreeO*>(t.d), visit, &all), 0);

    TreeNodeO* g = add("G", t.d, TREE_FIRST_CHILD);
    Visits up;
    EXPECT_EQ(TreeWalkUpFromNode(g, visit, &up), 1);
    EXPECT_EQ(up.seen, (Seen{"G", "D"}));
    Visits stop;
    stop.target = "G";
    stop.result = 2;
    // Going up, a 2 ends the walk with 0; there are no children to skip in this direction.
    EXPECT_EQ(TreeWalkUpFromNode(g, visit, &stop), 0);
    EXPECT_EQ(stop.seen, Seen{"G"});
}

namespace {

struct Wanted {
    std::string text;
    int32_t match = 1;
};

// Search functions receive the node's object, while walk functions receive the node.
int32_t isNamed(void* cookie, void* object) {
    auto* w = static_cast<Wanted*>(cookie);
    return w->text == static_cast<ObjStringO*>(object)->text ? w->match : 0;
}

} // namespace

TEST_F(Tree, SearchesAndFinds) {
    Abcd t;
    TreeNodeO* out = nullptr;
    Wanted c{"C"};
    EXPECT_EQ(TreeSearch(&out, t.tree, isNamed, &c, 0), 1);
    EXPECT_EQ(out, t.c);
    out = nullptr;
    EXPECT_EQ(TreeSearch(&out, t.tree, isNamed, &c, 1), 0); // under a closed node
    EXPECT_EQ(TreeSearchBranch(&out, t.a, isNamed, &c, 0), 1);
    EXPECT_EQ(out, t.c);
    EXPECT_EQ(TreeSearchBranch(&out, t.a, isNamed, &c, 1), 0);
    Wanted d{"D"};
    EXPECT_EQ(TreeSearchBranch(&out, t.a, isNamed, &d, 0), 0); // D is not in A's branch
    // Like the walk from a node, this search runs on past the branch, so it finds D from C.
    EXPECT_EQ(TreeSearchFromNode(&out, t.c, isNamed, &d, 0), 1);
    EXPECT_EQ(out, t.d);
    Wanted two{"C", 2};
    EXPECT_EQ(TreeSearch(&out, t.tree, isNamed, &two, 0), 0); // only 1 is a match
    // A search accepts a null out pointer and just reports whether there is a match; TreeFindNode,
    // below, returns 0 for it.
    EXPECT_EQ(TreeSearch(nullptr, t.tree, isNamed, &c, 0), 1);

    EXPECT_EQ(TreeFindNode(&out, t.tree, t.c->object), 1); // under a closed parent
    EXPECT_EQ(out, t.c);
    EXPECT_EQ(TreeFindNodeFromNode(&out, t.b, t.d->object), 1);
    EXPECT_EQ(out, t.d);
    EXPECT_EQ(TreeFindNodeInBranch(&out, t.a, t.d->object), 0);
    EXPECT_EQ(TreeFindNodeInBranch(&out, t.a, t.c->object), 1);
    EXPECT_EQ(TreeFindNodeInBranch(&out, t.b, t.c->object), 0);
    ObjStringO* stranger = ObjStringNew("C");
    EXPECT_EQ(TreeFindNode(&out, t.tree, stranger), 0); // identity, not value
    EXPECT_EQ(TreeFindNode(nullptr, t.tree, t.c->object), 0);
    ObjRelease(&stranger);
}

TEST_F(Tree, NextNodeAndBinConsumesTheTree) {
    // Counted before the struct is built, which is why one object, the emptied tree, remains at
    // the end.
    int32_t before = ObjCount();
    Abcd t;
    add("E", t.b, TREE_FIRST_CHILD);
    std::vector<std::string> seen;
    TreeNodeO* node = t.tree->first;
    while (node != nullptr) {
        // The name has to be read first, because the step releases the node it leaves.
        seen.push_back(name(node));
        TreeNodeO* next = nullptr;
        // The step from D returns 0 as there is no next node, yet D has been released too: the
        // tree is empty after the loop.
        if (!TreeNextNodeAndBin(&next, node, 0))
            break;
        node = next;
    }
    EXPECT_EQ(seen, (Seen{"A", "B", "E", "C", "D"}));
    EXPECT_EQ(t.tree->first, nullptr);
    EXPECT_EQ(t.tree->last, nullptr);
    EXPECT_EQ(ObjCount(), before + 1); // only the tree itself is left
}

namespace {

// Runs the body on a thread with 256 KiB of stack. That is 262144 bytes, less than one byte per
// node for a million siblings, so code that recurses along a level would overflow.
void onSmallStack(void (*body)()) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    // A failed assertion returns from this function at once, so a thread that was never created is
    // not joined.
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      reinterpret_cast<void (*)()>(arg)();
                      return nullptr;
                  },
                  reinterpret_cast<void*>(body)),
              0);
    // Waits for the body, so its checks are finished before the test ends.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

int32_t countNode(void* cookie, TreeNodeO*) {
    ++*static_cast<int32_t*>(cookie);
    return 1;
}

int32_t findLast(void* cookie, void* object) {
    return static_cast<ObjIntegerO*>(object)->value == *static_cast<int32_t*>(cookie) ? 1 : 0;
}

} // namespace

TEST_F(Tree, AFlatMillionNodesUnderASmallStack) {
    onSmallStack([] {
        int32_t before = ObjCount();
        TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
        TreeNodeO* first = nullptr;
        // The first node serves as a fixed reference for appending at the end. Pushing roots
        // instead would put each one in front and leave 0, not 999999, in the last node.
        for (int32_t i = 0; i < 1000000; ++i) {
            ObjIntegerO* object = ObjIntegerNew(i);
            TreeNodeO* node =
                first == nullptr ? TreePushRootItem(reinterpret_cast<void**>(&object), tree)
                                 : TreePushItem(reinterpret_cast<void**>(&object), first, TREE_LAST_OF_LEVEL);
            if (first == nullptr)
                first = node;
        }
        int32_t seen = 0;
        EXPECT_EQ(TreeWalk(tree, countNode, &seen, 0), 1);
        EXPECT_EQ(seen, 1000000);
        // The value of the last node, so the search has to pass over all the others before it
        // matches.
        int32_t wanted = 999999;
        TreeNodeO* found = nullptr;
        EXPECT_EQ(TreeSearch(&found, tree, findLast, &wanted, 0), 1);
        EXPECT_EQ(found, tree->last);
        TreeO* copy = nullptr;
        EXPECT_EQ(TreeFromSubTree(&copy, tree->first), 1);
        // The copy's nodes hold references to the same integers, so these outlive the first tree
        // and go with the second. Both releases run on the small stack too.
        ObjRelease(&tree);
        ObjRelease(&copy);
        EXPECT_EQ(ObjCount(), before);
        EXPECT_EQ(ObjGetInstanceCount(TREENODE_MAGIC), 0);
        EXPECT_EQ(ObjGetInstanceCount(OBJ_INTEGER_MAGIC), 0);
    });
}
