// Object walker: shared objects once, skipping, releasing, replacing, stopping, and the
// removal of list nodes and pruning of tree nodes on the visitor's word.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwalk.h"
#include "core/objwrappers.h"
#include "core/tree.h"

namespace {

constexpr uint32_t kTripleMagic = 0xcfff0101u; // "o;o;o;"
constexpr uint32_t kHolderMagic = 0xcfff0102u; // "i;o;s;"

struct TripleO {
    void* a;
    void* b;
    void* c;
};
struct HolderO {
    int32_t n;
    void* object;
    char* text;
};

template <typename T> T* make(uint32_t magic, const char* format) {
    void* object = nullptr;
    EXPECT_EQ(ObjCreateInternal(&object, int32_t(sizeof(T)), magic, format, nullptr, MemGetDefaultPoolId()),
              1);
    return static_cast<T*>(object);
}

uint32_t magicOf(const void* object) {
    uint32_t magic = 0;
    ObjGetMagic(object, &magic);
    return magic;
}

bool isNode(const void* object) {
    uint32_t magic = magicOf(object);
    return magic == LISTNODE_MAGIC || magic == TREENODE_MAGIC;
}

// A visitor driven by a table: the result for each kind (default 1), and a log of what it saw.
struct Script {
    std::map<uint32_t, int32_t> results;
    int32_t nodeResult = 1;
    std::vector<const void*> seen;
    int32_t calls = 0;
};

int32_t scripted(void* argument, void** variable) {
    auto* script = static_cast<Script*>(argument);
    ++script->calls;
    script->seen.push_back(*variable);
    if (isNode(*variable))
        return script->nodeResult;
    auto found = script->results.find(magicOf(*variable));
    return found == script->results.end() ? 1 : found->second;
}

ListO* listOf(const std::vector<void*>& items) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (void* item : items) {
        void* variable = item;
        ListPushLastItemInternal(list, &variable);
    }
    return list;
}

class Walk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        objects_ = ObjCount();
    }
    void expectNothingLeft() { EXPECT_EQ(ObjCount(), objects_); }
    int32_t objects_ = 0;
};

} // namespace

TEST_F(Walk, SharedObjectIsSeenOnce) {
    auto* triple = make<TripleO>(kTripleMagic, "o;o;o;");
    void* shared = ObjStringNew("shared");
    for (void** field : {&triple->a, &triple->b, &triple->c}) {
        ObjIncRefCount(shared);
        *field = shared;
    }
    ObjRelease(&shared);
    Script script;
    void* root = triple;
    EXPECT_EQ(ObjWalk(&root, scripted, &script, 0), 1);
    ASSERT_EQ(script.seen.size(), 2u);
    EXPECT_EQ(script.seen[0], triple);
    EXPECT_EQ(script.seen[1], triple->a);
    ObjRelease(&triple);
    expectNothingLeft();
}

TEST_F(Walk, ReleasingStringItemsEmptiesThemFromTheList) {
    ListO* list = listOf({ObjStringNew("x"), ObjIntegerNew(1), ObjStringNew("y"), ObjIntegerNew(2)});
    void* cookie = ObjStringNew("cookie");
    ListSetCookie(list, cookie);
    ObjRelease(&cookie);
    int32_t before = ObjCount();

    Script script;
    script.results[OBJ_STRING_MAGIC] = OBJ_WALK_RELEASE;
    void* root = list;
    EXPECT_EQ(ObjWalk(&root, scripted, &script, 0), 1);
    // The cookie went too (it is a string); the two string items with their nodes.
    EXPECT_EQ(list->cookie, nullptr);
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(ObjGetInteger(list->first->item), 1);
    EXPECT_EQ(ObjGetInteger(list->last->item), 2);
    EXPECT_EQ(ObjCount(), before - 5);
    ObjRelease(&list);
    expectNothingLeft();
}

TEST_F(Walk, NodeResultsRemoveSkipOrStop) {
    struct Case {
        const char* name;
        int32_t nodeResult;
        int32_t walkResult; // what ObjWalk returns
        int32_t countAfter; // items left in the list
        int32_t calls;      // visitor calls: the list, then per node (and item when entered)
    };
    const Case cases[] = {
        {"enter", OBJ_WALK_ENTER, 1, 3, 1 + 3 * 2},
        {"skip", OBJ_WALK_SKIP, 1, 3, 1 + 3},
        {"remove", OBJ_WALK_RELEASE, 1, 0, 1 + 3},
        {"stop with 0", OBJ_WALK_STOP, 0, 3, 2},
        {"stop with 7", 7, 1, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListO* list = listOf({ObjIntegerNew(1), ObjIntegerNew(2), ObjIntegerNew(3)});
        Script script;
        script.nodeResult = c.nodeResult;
        void* root = list;
        EXPECT_EQ(ObjWalk(&root, scripted, &script, 0), c.walkResult);
        EXPECT_EQ(list->count, c.countAfter);
        EXPECT_EQ(script.calls, c.calls);
        ObjRelease(&list);
    }
    expectNothingLeft();
}

TEST_F(Walk, SkippingTheRootVisitsNothingElse) {
    ListO* list = listOf({ObjIntegerNew(1)});
    Script script;
    script.results[LIST_MAGIC] = OBJ_WALK_SKIP;
    void* root = list;
    EXPECT_EQ(ObjWalk(&root, scripted, &script, 0), 1);
    EXPECT_EQ(script.calls, 1);
    ObjRelease(&list);
}

TEST_F(Walk, BadArgumentsCallNoVisitor) {
    void* object = ObjIntegerNew(1);
    Script script;
    EXPECT_EQ(ObjWalk(&object, scripted, &script, 1), 0);
    EXPECT_EQ(ObjWalk(nullptr, scripted, &script, 0), 0);
    EXPECT_EQ(ObjWalk(&object, nullptr, &script, 0), 0);
    EXPECT_EQ(script.calls, 0);
    void* nothing = nullptr;
    EXPECT_EQ(ObjWalk(&nothing, scripted, &script, 0), 1); // a null root: nothing to do
    EXPECT_EQ(script.calls, 0);
    ObjRelease(&object);
}

namespace {

struct Swap {
    void* from;
    void* to;
};

// Puts another object in place of one, then walks into the new one.
int32_t swapInto(void* argument, void** variable) {
    auto* swap = static_cast<Swap*>(argument);
    if (*variable == swap->from) {
        ObjRelease(variable);
        ObjIncRefCount(swap->to);
        *variable = swap->to;
    }
    return OBJ_WALK_ENTER;
}

// Releases every integer itself and says it has dealt with it.
int32_t handleIntegers(void* argument, void** variable) {
    if (magicOf(*variable) != OBJ_INTEGER_MAGIC)
        return OBJ_WALK_ENTER;
    ++*static_cast<int32_t*>(argument);
    ObjRelease(variable);
    return OBJ_WALK_HANDLED;
}

} // namespace

TEST_F(Walk, VisitorMayReplaceOrDealWithAReference) {
    auto* holder = make<HolderO>(kHolderMagic, "i;o;s;");
    holder->object = ObjIntegerNew(1);
    auto* inner = make<HolderO>(kHolderMagic, "i;o;s;");
    inner->object = ObjIntegerNew(2);

    // Replace the integer in holder->object by `inner`; the walk goes into inner.
    Swap swap{holder->object, inner};
    void* root = holder;
    EXPECT_EQ(ObjWalk(&root, swapInto, &swap, 0), 1);
    EXPECT_EQ(holder->object, inner);
    ObjRelease(&inner);

    int32_t handled = 0;
    EXPECT_EQ(ObjWalk(&root, handleIntegers, &handled, 0), 1);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(static_cast<HolderO*>(holder->object)->object, nullptr);
    ObjRelease(&holder);
    expectNothingLeft();
}

TEST_F(Walk, TreeNodesArePrunedOnTheVisitorsWord) {
    // A(B, C), D: release the object of B (its node goes), prune D's node outright.
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    void* item = ObjStringNew("D");
    TreePushRootItem(&item, tree);
    item = ObjStringNew("A");
    TreeNodeO* a = TreePushRootItem(&item, tree);
    item = ObjIntegerNew(2); // B
    TreeNodeO* b = TreePushItem(&item, a, 0);
    item = ObjStringNew("C");
    TreePushItem(&item, b, 3);

    struct Plan {
        std::vector<std::string> seen;
    } plan;
    auto visitor = [](void* argument, void** variable) -> int32_t {
        auto* p = static_cast<Plan*>(argument);
        uint32_t magic = magicOf(*variable);
        if (magic == TREENODE_MAGIC) {
            const char* text = ObjGetString(static_cast<TreeNodeO*>(*variable)->object);
            p->seen.push_back(text ? std::string("node ") + text : "node ?");
            return text && std::string(text) == "D" ? OBJ_WALK_RELEASE : OBJ_WALK_ENTER;
        }
        if (magic == OBJ_INTEGER_MAGIC)
            return OBJ_WALK_RELEASE;
        if (magic == OBJ_STRING_MAGIC)
            p->seen.push_back(ObjGetString(*variable));
        return OBJ_WALK_ENTER;
    };
    void* root = tree;
    EXPECT_EQ(ObjWalk(&root, visitor, &plan, 0), 1);
    EXPECT_EQ(plan.seen, (std::vector<std::string>{"node A", "A", "node ?", "node C", "C", "node D"}));
    ASSERT_EQ(tree->first, a);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(tree->last, a);
    ASSERT_NE(a->firstChild, nullptr);
    EXPECT_STREQ(ObjGetString(a->firstChild->object), "C");
    EXPECT_EQ(a->firstChild, a->lastChild);
    ObjRelease(&tree);
    expectNothingLeft();
}

TEST_F(Walk, SkippingATreeNodeSkipsItsSubtree) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    void* item = ObjStringNew("A");
    TreeNodeO* a = TreePushRootItem(&item, tree);
    item = ObjStringNew("B");
    TreePushItem(&item, a, 0);
    Script script;
    script.nodeResult = OBJ_WALK_SKIP;
    void* root = tree;
    EXPECT_EQ(ObjWalk(&root, scripted, &script, 0), 1);
    EXPECT_EQ(script.calls, 2); // the tree and node A
    ObjRelease(&tree);
    expectNothingLeft();
}

TEST_F(Walk, BackwardLinkInsideAnObjectStopsTheWalk) {
    // A LISTNODE entered directly stops at once, without following 100000 next nodes.
    std::vector<void*> items;
    for (int32_t i = 0; i < 100000; ++i)
        items.push_back(ObjIntegerNew(i));
    ListO* list = listOf(items);
    void* node = list->first;
    Script script;
    EXPECT_EQ(ObjWalk(&node, scripted, &script, 0), 0);
    EXPECT_EQ(script.calls, 1);
    ObjRelease(&list);
    expectNothingLeft();
}

TEST_F(Walk, VisitedMapRecordsAndForgets) {
    ObjWalkMapT* map = ObjWalkMapNew();
    ASSERT_NE(map, nullptr);
    void* object = ObjIntegerNew(1);
    EXPECT_EQ(ObjWalkMapAddObject(map, object), 1);
    EXPECT_EQ(ObjWalkMapAddObject(map, object), 1); // an update: harmless
    EXPECT_EQ(ObjWalkMapRemoveObject(map, object), 1);
    EXPECT_EQ(ObjWalkMapRemoveObject(map, object), 0);
    ObjWalkMapRelease(&map);
    EXPECT_EQ(map, nullptr);
    ObjWalkMapRelease(&map);
    ObjRelease(&object);
}
