// Lists: ownership of items and nodes, every list operation, the kind check, the sorts,
// extension lists and a million-item list under a small stack.
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/trace.h"
#include "coretest.h"

namespace {

/* Trace lines at level ALWAYS, as the process writes them. */
class List : public hvtest::CoreTest {
protected:
    List() { checkBlocks_ = false; } // a kind's template is made on its first use and kept
};

// The new object has a reference count of 1. The caller must release that reference or push it
// into a list.
ObjIntegerO* integer(int32_t value) {
    return ObjIntegerNew(value);
}

// The count is kept in the object's header, so this works for an object of any kind, including one
// held as a void pointer.
int32_t refs(const void* object) {
    return ObjHeaderOf(object)->refCount;
}

/* A list of item kind `kind` holding new integers with the given values (the list holds
   the only references). */
ListO* listOf(const std::vector<int32_t>& values, uint32_t kind = OBJ_INTEGER_MAGIC) {
    // The item kind is fixed when the list is made; passing 0 for it gives a list that accepts any
    // kind.
    ListO* list = ListNewFromPool(kind, MemGetDefaultPoolId());
    for (int32_t v : values) {
        ObjIntegerO* item = integer(v);
        // The push takes over the reference and clears the local variable, so there is nothing to
        // release in the loop and each item ends with a count of 1.
        EXPECT_EQ(ListPushLastItem(list, &item), 1);
    }
    return list;
}

// Follows the links and ignores the count field, so it still shows the real chain when a test has
// damaged the count. The cast is unchecked: use it only on lists that hold integers.
std::vector<int32_t> values(ListO* list) {
    std::vector<int32_t> out;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        out.push_back(static_cast<ObjIntegerO*>(node->item)->value);
    return out;
}

/* Walks the chain both ways and checks every invariant the list promises. */
void expectSound(ListO* list) {
    int32_t count = 0;
    ListNodeO* previous = nullptr;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        // The variable previous trails one node behind, which makes it null for the first node, as
        // that node's own back link must be.
        EXPECT_EQ(node->previous, previous);
        // Each node points back to its list, so an operation that moves nodes between lists has to
        // update this link in every one of them.
        EXPECT_EQ(node->list, list);
        previous = node;
        ++count;
    }
    // After the loop previous is the last node reached, or null for an empty list, and in both
    // cases it must equal the last pointer.
    EXPECT_EQ(list->last, previous);
    EXPECT_EQ(list->count, count);
    EXPECT_EQ(ListVerify(list), 1);
}

// Compares instead of subtracting, because a difference such as 1 minus the smallest int32_t would
// overflow.
int32_t compareValues(void* a, void* b) {
    int32_t x = static_cast<ObjIntegerO*>(a)->value, y = static_cast<ObjIntegerO*>(b)->value;
    return x < y ? -1 : x > y ? 1 : 0;
}

// The cookie points to 1 for ascending or -1 for descending order. With -1, comparing 3 and 5
// gives -1 * -1 = 1, so 3 sorts after 5. The product cannot overflow because compareValues returns
// only -1, 0 or 1.
int32_t compareValuesReversed(void* a, void* b, void* cookie) {
    int32_t order = compareValues(a, b) * *static_cast<int32_t*>(cookie);
    return order;
}

// Returns 1 for equal values, not 0 as an ordering function does; ListAddUniqueItem takes that as
// "already present".
int32_t sameValue(void* object, void* item) {
    return static_cast<ObjIntegerO*>(object)->value == static_cast<ObjIntegerO*>(item)->value;
}

} // namespace

TEST_F(List, AddAndPushTakeReferencesAsDocumented) {
    ListO* list = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->itemKind, OBJ_INTEGER_MAGIC);
    ObjIntegerO* one = integer(1);
    ObjIntegerO* two = integer(2);
    ObjIntegerO* zero = integer(0);
    EXPECT_EQ(ListAddLastItem(list, one), 1);
    EXPECT_EQ(refs(one), 2); // the caller keeps its own
    EXPECT_EQ(ListPushLastItem(list, &two), 1);
    EXPECT_EQ(two, nullptr); // taken over
    EXPECT_EQ(ListAddFirstItem(list, zero), 1);
    EXPECT_EQ(values(list), (std::vector<int32_t>{0, 1, 2}));
    expectSound(list);

    void* popped = nullptr;
    EXPECT_EQ(ListPopFirstItem(list, &popped), 1);
    EXPECT_EQ(popped, zero);
    EXPECT_EQ(refs(zero), 2); // the list's reference moved to the caller
    ObjRelease(&popped);
    EXPECT_EQ(ListPopLastItem(list, &popped), 1);
    EXPECT_EQ(static_cast<ObjIntegerO*>(popped)->value, 2);
    // This item was pushed, so the list held its only reference, and that reference is now the
    // caller's. The item popped above had been added, which is why its count was 2.
    EXPECT_EQ(refs(popped), 1);
    ObjRelease(&popped);
    expectSound(list);

    ObjRelease(&list); // releases the node and its reference to `one`
    EXPECT_EQ(refs(one), 1);
    ObjRelease(&one);
    ObjRelease(&zero);
}

TEST_F(List, ReleasingTheListReleasesNodesItemsAndCookie) {
    int32_t before = ObjCount();
    ListO* list = listOf({1, 2, 3});
    ObjStringO* cookie = ObjStringNew("owner");
    EXPECT_EQ(ListSetCookie(list, cookie), 1);
    // From here on only the list keeps the cookie alive, so the counts below also show that the
    // list holds a reference to it.
    ObjRelease(&cookie);
    // The additions are the list, its three nodes, its three integers and the cookie, 8 in all.
    // Nodes are counted objects like the items.
    EXPECT_EQ(ObjCount(), before + 1 + 3 + 3 + 1);
    ObjRelease(&list);
    EXPECT_EQ(ObjCount(), before);
}

TEST_F(List, TheKindCheckGuardsEveryWayIn) {
    ListO* typed = listOf({1});
    ObjStringO* text = ObjStringNew("x");
    void* variable = text;

    // An Add call takes the object itself and a Push call takes the address of the variable
    // holding it. Both forms must apply the kind check.
    EXPECT_EQ(ListAddLastItem(typed, text), 0);
    EXPECT_TRUE(hvtest::Traced("Invalid Object OBJ_STRING"));
    EXPECT_EQ(ListAddFirstItem(typed, text), 0);
    EXPECT_EQ(ListPushFirstItem(typed, &variable), 0);
    EXPECT_TRUE(hvtest::Traced("Invalid Object 'OBJ_STRING' not 'OBJ_INTEGER'"));
    EXPECT_EQ(variable, text); // the caller still holds it
    EXPECT_EQ(ListPushLastItem(typed, &variable), 0);
    EXPECT_EQ(variable, text);
    EXPECT_EQ(ListInsertBefore(typed->first, text), 0);
    EXPECT_TRUE(hvtest::Traced("ListInsertBefore - invalid item type"));
    EXPECT_EQ(ListInsertAfter(typed->first, text), 0);
    EXPECT_TRUE(hvtest::Traced("ListInsertAfter - invalid item type"));
    EXPECT_EQ(ListNodeReplaceObject(typed->first, text), 0);
    EXPECT_EQ(ListSetNthItem(text, typed, 1), 0);
    EXPECT_EQ(values(typed), std::vector<int32_t>{1});
    // Still 1 after all the refused calls: none of them took a reference or released the caller's.
    EXPECT_EQ(refs(text), 1);
    expectSound(typed);

    // Item kind 0 takes any kind and the by-kind operations tell them apart.
    ListO* mixed = ListNewFromPool(0, MemGetDefaultPoolId());
    ObjIntegerO* number = integer(5);
    EXPECT_EQ(ListAddLastItem(mixed, text), 1);
    EXPECT_EQ(ListAddLastItem(mixed, number), 1);
    void* found = nullptr;
    EXPECT_EQ(ListFindObject(&found, mixed, OBJ_INTEGER_MAGIC), 1);
    EXPECT_EQ(found, number);
    // The find handed out a reference of its own, separate from the one in number, so it has to be
    // released.
    ObjRelease(&found);
    EXPECT_EQ(ListFindObject(&found, mixed, OBJ_BOOLEAN_MAGIC), 0);
    // Item kind 0 lifts the kind check but still does not admit a null item.
    EXPECT_EQ(ListAddLastItem(mixed, nullptr), 0);

    // Something that is not a list at all.
    auto* notList = reinterpret_cast<ListO*>(number);
    // A live integer object is passed as a list, so the call has to recognise the wrong kind
    // before it uses any list field.
    EXPECT_EQ(ListAddLastItem(notList, text), 0);
    EXPECT_TRUE(hvtest::Traced("Not a list"));
    EXPECT_EQ(ListPushLastItem(typed, static_cast<void**>(nullptr)), 0);
    EXPECT_TRUE(hvtest::Traced("Not an object pointer"));

    ObjRelease(&typed);
    ObjRelease(&mixed);
    ObjRelease(&text);
    ObjRelease(&number);
}

TEST_F(List, NullListsFailQuietly) {
    ObjIntegerO* item = integer(1);
    void* variable = item;
    void* out = nullptr;
    EXPECT_EQ(ListAddLastItem(nullptr, item), 0);
    EXPECT_EQ(ListPushFirstItem(nullptr, &variable), 0);
    EXPECT_EQ(ListRemoveFirstItem(nullptr), 0);
    EXPECT_EQ(ListPopLastItem(nullptr, &out), 0);
    EXPECT_EQ(ListWalk(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ListGetNthItem(&out, nullptr, 1), 0);
    EXPECT_EQ(ListAppend(nullptr, nullptr), 0);
    ListJoin(nullptr, nullptr);
    // The 99 shows that the call writes a 0 for a null list instead of leaving the variable alone.
    int32_t count = 99;
    ListGetItemCount(nullptr, &count);
    EXPECT_EQ(count, 0);
    // For these calls a null list is an ordinary failure without a trace line, whereas an object
    // of the wrong kind is reported.
    EXPECT_TRUE(hvtest::TracedLines().empty());
    // A push that fails leaves ownership with the caller, so item can still be released below.
    EXPECT_EQ(variable, item);
    ObjRelease(&item);
}

TEST_F(List, UniqueAddInsertAndAddObject) {
    ListO* list = listOf({1, 3});
    ObjIntegerO* three = integer(3);
    // The result is 1 although nothing is added, so a caller cannot tell from it whether the item
    // went in. The unchanged count and the reference count of 1 show that it did not.
    EXPECT_EQ(ListAddUniqueItem(list, sameValue, three), 1);
    EXPECT_EQ(list->count, 2); // an equal item is present
    EXPECT_EQ(refs(three), 1);
    ObjIntegerO* four = integer(4);
    EXPECT_EQ(ListAddUniqueItem(list, sameValue, four), 1);
    EXPECT_EQ(values(list), (std::vector<int32_t>{1, 3, 4}));
    EXPECT_EQ(ListAddUniqueItem(list, nullptr, four), 0);
    EXPECT_TRUE(hvtest::Traced("No compare function"));

    // Inserting at either end moves first and last.
    ObjIntegerO* zero = integer(0);
    ObjIntegerO* two = integer(2);
    ObjIntegerO* five = integer(5);
    EXPECT_EQ(ListInsertBefore(list->first, zero), 1);
    // The list is 0, 1, 3, 4 at this point. Its second node holds 1, so the new item lands between
    // 1 and 3.
    EXPECT_EQ(ListInsertAfter(list->first->next, two), 1);
    EXPECT_EQ(ListInsertAfter(list->last, five), 1);
    EXPECT_EQ(values(list), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    // Inserting takes a reference of its own, as adding does: one for the list and one for the
    // test.
    EXPECT_EQ(refs(five), 2);
    expectSound(list);
    // A list is passed where a node is expected; the insert must refuse it instead of following
    // its fields as links.
    EXPECT_EQ(ListInsertBefore(reinterpret_cast<ListNodeO*>(list), zero), 0);
    EXPECT_TRUE(hvtest::Traced("ListInsertBefore - not a list"));

    // One item of each kind: three integers go, the new one is appended last.
    ListO* mixed = ListNewFromPool(0, MemGetDefaultPoolId());
    ObjStringO* text = ObjStringNew("s");
    ListAddLastItem(mixed, zero);
    ListAddLastItem(mixed, text);
    ListAddLastItem(mixed, two);
    ListAddLastItem(mixed, five);
    EXPECT_EQ(ListAddObject(mixed, three), 1);
    ASSERT_EQ(mixed->count, 2);
    EXPECT_EQ(mixed->first->item, text);
    EXPECT_EQ(mixed->last->item, three);
    // The test's reference to this item moves into variable for the push. Clearing four keeps it
    // from being used again, and the item is absent from the release loop at the end for the same
    // reason.
    void* variable = four;
    four = nullptr;
    EXPECT_EQ(ListPushObject(mixed, &variable), 1);
    EXPECT_EQ(variable, nullptr);
    EXPECT_EQ(mixed->count, 2);
    // The pushed integer has replaced the one added just before, so the count stays at 2 with the
    // string still first.
    EXPECT_EQ(static_cast<ObjIntegerO*>(mixed->last->item)->value, 4);
    EXPECT_EQ(ListAddObject(list, text), 0); // only lists of item kind 0
    EXPECT_TRUE(hvtest::Traced("ListAddObject - bad argument(s)"));
    expectSound(mixed);

    // The loop variable is a copy, so the release does not clear zero, two, three and five
    // themselves. They must not be used after this.
    for (auto* object : {zero, two, three, five})
        ObjRelease(&object);
    ObjRelease(&text);
    ObjRelease(&list);
    ObjRelease(&mixed);
}

TEST_F(List, RemovingAndPopping) {
    ListO* list = listOf({1, 2, 3, 4, 5});
    EXPECT_EQ(ListRemoveFirstItem(list), 1);
    EXPECT_EQ(ListRemoveLastItem(list), 1);
    // With both ends gone the list is 2, 3, 4, so this removes the 3 from the middle and its
    // neighbours must be linked to each other.
    EXPECT_EQ(ListRemoveItem(list->first->next), 1);
    EXPECT_EQ(values(list), (std::vector<int32_t>{2, 4}));
    expectSound(list);
    EXPECT_EQ(ListRemoveItem(reinterpret_cast<ListNodeO*>(list)), 0);
    EXPECT_TRUE(hvtest::Traced("ListRemoveItem - not a listnode"));

    void* out = nullptr;
    EXPECT_EQ(ListPopFirstItemInternal(list, nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("ListPopFirstItem - Invalid arguments"));
    // Takes the first item of the given kind, here the 2, and leaves only the 4 for the removals
    // by kind that follow.
    EXPECT_EQ(ListPopObject(&out, list, OBJ_INTEGER_MAGIC), 1);
    EXPECT_EQ(static_cast<ObjIntegerO*>(out)->value, 2);
    EXPECT_EQ(refs(out), 1); // the caller holds the list's former reference
    ObjRelease(&out);
    // No string is in the list, so the call fails and the integer stays for the next line.
    EXPECT_EQ(ListRemoveObject(list, OBJ_STRING_MAGIC), 0);
    EXPECT_EQ(ListRemoveObject(list, OBJ_INTEGER_MAGIC), 1);
    expectSound(list);

    // Empty now: everything that takes from it fails and leaves the out-argument alone.
    out = list;
    EXPECT_EQ(ListRemoveFirstItem(list), 0);
    EXPECT_EQ(ListRemoveLastItem(list), 0);
    EXPECT_EQ(ListPopFirstItem(list, &out), 0);
    EXPECT_EQ(ListPopLastItem(list, &out), 0);
    EXPECT_EQ(out, list);

    ObjRelease(&list);
}

TEST_F(List, ReleaseAllEmptiesButKeepsTheCookie) {
    ListO* list = listOf({1, 2, 3});
    ObjIntegerO* cookie = integer(9);
    ListSetCookie(list, cookie);
    EXPECT_EQ(ListReleaseAll(list), 1);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->first, nullptr);
    EXPECT_EQ(list->last, nullptr);
    // The cookie belongs to the list, not to its items, so it outlives them until it is replaced
    // or the list is released.
    EXPECT_EQ(list->cookie, cookie);
    EXPECT_EQ(ListReleaseAll(reinterpret_cast<ListO*>(cookie)), 0);
    EXPECT_TRUE(hvtest::Traced("ListReleaseAll - Invalid arguments"));

    // Replacing the cookie releases the old one; null is allowed.
    EXPECT_EQ(ListSetCookie(list, nullptr), 1);
    // Back to 1 from 2: the list has given up its reference and the test's own remains.
    EXPECT_EQ(refs(cookie), 1);
    ObjRelease(&cookie);
    ObjRelease(&list);
}

TEST_F(List, AppendSharesItemsAndRefusesMismatches) {
    ListO* to = listOf({1});
    ListO* from = listOf({2, 3});
    void* shared = from->first->item;
    EXPECT_EQ(ListAppend(to, from), 1);
    EXPECT_EQ(values(to), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(values(from), (std::vector<int32_t>{2, 3}));
    // One reference per list. Appending makes new nodes in the target but shares the items, so the
    // source keeps its chain and its order.
    EXPECT_EQ(refs(shared), 2);
    expectSound(to);
    expectSound(from);

    // A typed list takes only a list of its own kind; a list never appends itself.
    ListO* mixed = ListNewFromPool(0, MemGetDefaultPoolId());
    // The mixed list is empty, so no single item could cause this refusal: the kinds of the two
    // lists are compared, not their contents.
    EXPECT_EQ(ListAppend(to, mixed), 0);
    EXPECT_TRUE(hvtest::Traced("Invalid or mismatched lists"));
    EXPECT_EQ(ListAppend(mixed, to), 1); // item kind 0 takes any list
    EXPECT_EQ(mixed->count, 3);
    // The same message was already traced for the mixed list. Without the clearing, the next check
    // would find that older line and prove nothing.
    hvtest::TracedLines().clear();
    EXPECT_EQ(ListAppend(to, to), 0);
    EXPECT_TRUE(hvtest::Traced("Invalid or mismatched lists"));
    EXPECT_EQ(to->count, 3);

    ObjRelease(&to);
    ObjRelease(&from);
    ObjRelease(&mixed);
}

TEST_F(List, JoinMovesNodesWithoutTouchingReferences) {
    ListO* to = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
    ListO* from = listOf({1, 2, 3});
    // The node addresses are kept so that the checks after the join can tell moved nodes from
    // copies with equal values.
    ListNodeO* first = from->first;
    ListNodeO* last = from->last;
    void* item = first->item;
    ListJoin(to, from);
    EXPECT_EQ(to->first, first);
    EXPECT_EQ(to->last, last);
    EXPECT_EQ(to->count, 3);
    EXPECT_EQ(from->first, nullptr);
    EXPECT_EQ(from->last, nullptr);
    EXPECT_EQ(from->count, 0);
    // The item came along inside its node, so its count is unchanged, unlike after ListAppend,
    // where it rises to 2.
    EXPECT_EQ(refs(item), 1);
    // Includes the check that the moved nodes now name the target as their list.
    expectSound(to);

    ListO* more = listOf({4, 5});
    // This time the target is not empty, so its last node has to be linked to the first node of
    // the other list in both directions.
    ListJoin(to, more);
    EXPECT_EQ(values(to), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    expectSound(to);
    ListJoin(to, from); // nothing to move
    ListJoin(to, to);   // would close the chain into a ring
    EXPECT_EQ(to->count, 5);
    expectSound(to);

    // A list of item kind 0 may be joined into a typed list only when its items fit.
    ListO* strings = ListNewFromPool(0, MemGetDefaultPoolId());
    ObjStringO* text = ObjStringNew("s");
    ListPushLastItem(strings, &text);
    ListJoin(to, strings);
    // The refused join is all or nothing: the target keeps its 5 items and the source keeps its
    // string. ListJoin gives no result to the caller, so the counts are the only sign.
    EXPECT_EQ(to->count, 5);
    EXPECT_EQ(strings->count, 1);
    expectSound(to);
    // This list also has item kind 0, but the integer in it fits the typed target, so the join
    // goes through.
    ListO* numbers = listOf({6}, 0);
    ListJoin(to, numbers);
    EXPECT_EQ(to->count, 6);

    // A join empties its source without releasing it, so all five lists are still the test's to
    // release.
    for (ListO* list : {to, from, more, strings, numbers})
        ObjRelease(&list);
}

TEST_F(List, CloneAndDuplicate) {
    ListO* source = listOf({1, 2, 3});
    ListO* clone = nullptr;
    EXPECT_EQ(ListClone(&clone, source), 0); // the result carries no status
    // Since the call returns 0 even when it works, only the pointer tells a caller whether there
    // is a clone.
    ASSERT_NE(clone, nullptr);
    // The clone takes any kind, although its source accepts only integers. ListDuplicate below
    // keeps the source's kind.
    EXPECT_EQ(clone->itemKind, 0u);
    EXPECT_EQ(values(clone), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(refs(source->first->item), 2);
    EXPECT_EQ(ListClone(nullptr, source), 0);
    char expected[80];
    // The traced line contains the address of the source, which differs from run to run, so the
    // expected text has to be built here.
    snprintf(expected, sizeof expected, "ListClone(%p,%p) - invalid arguments", nullptr,
             static_cast<void*>(source));
    EXPECT_TRUE(hvtest::Traced(expected));

    ListO* copy = nullptr;
    EXPECT_EQ(ListDuplicate(&copy, source), 1);
    EXPECT_EQ(copy->itemKind, OBJ_INTEGER_MAGIC);
    EXPECT_EQ(values(copy), (std::vector<int32_t>{1, 2, 3}));
    ObjRelease(&copy);

    struct Case {
        int32_t n;
        int32_t result;
        std::vector<int32_t> values;
    };
    // The source has 3 items, so 0 to 3 are valid and 4 and -1 are refused. Asking for none gives
    // an empty list, not a failure.
    for (const Case& c :
         {Case{0, 1, {}}, Case{2, 1, {1, 2}}, Case{3, 1, {1, 2, 3}}, Case{4, 0, {}}, Case{-1, 0, {}}}) {
        // Taken anew for each case. A success must return to this number once the range is
        // released, and a refusal must not leave a partly built list behind.
        int32_t objects = ObjCount();
        ListO* range = nullptr;
        EXPECT_EQ(ListDuplicateRange(&range, source, c.n), c.result) << c.n;
        if (c.result) {
            ASSERT_NE(range, nullptr);
            EXPECT_EQ(range->itemKind, OBJ_INTEGER_MAGIC);
            EXPECT_EQ(values(range), c.values);
            ObjRelease(&range);
        } else {
            EXPECT_EQ(range, nullptr);
        }
        EXPECT_EQ(ObjCount(), objects) << "nothing lasting for n = " << c.n;
    }
    ObjRelease(&clone);
    ObjRelease(&source);
}

namespace {

// Cookie for visitNode. The default stopAt of -1 matches none of the values in these tests, so a
// walk runs to its end unless a test sets it.
struct Visit {
    std::vector<int32_t> seen;
    int32_t stopAt = -1;
    bool removeEach = false;
};

int32_t visitNode(void* cookie, ListNodeO* node) {
    auto* visit = static_cast<Visit*>(cookie);
    // The value must be read before the node is removed, since the list may hold the last
    // reference to the item.
    int32_t value = static_cast<ObjIntegerO*>(node->item)->value;
    visit->seen.push_back(value);
    if (visit->removeEach)
        ListRemoveItem(node);
    // 1 means go on. The 2 is an arbitrary other value that the walk must stop at and pass back to
    // its caller.
    return value == visit->stopAt ? 2 : 1;
}

int32_t isValue(void* cookie, void* item) {
    return static_cast<ObjIntegerO*>(item)->value == *static_cast<int*>(cookie);
}

} // namespace

TEST_F(List, WalksAndSearches) {
    ListO* list = listOf({1, 2, 3, 2});
    Visit forward;
    EXPECT_EQ(ListWalk(list, visitNode, &forward), 1);
    EXPECT_EQ(forward.seen, (std::vector<int32_t>{1, 2, 3, 2}));
    Visit backward;
    EXPECT_EQ(ListWalkBackwards(list, visitNode, &backward), 1);
    EXPECT_EQ(backward.seen, (std::vector<int32_t>{2, 3, 2, 1}));
    Visit stopping;
    stopping.stopAt = 2;
    EXPECT_EQ(ListWalk(list, visitNode, &stopping), 2); // any value but 1 stops, and is returned
    EXPECT_EQ(stopping.seen, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(ListWalk(list, nullptr, nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("ListWalk - bad argument(s)"));

    // The value 2 is in the second and the fourth node, so the forward and the backward search
    // must return different nodes.
    int wanted = 2;
    ListNodeO* node = nullptr;
    EXPECT_EQ(ListSearch(list, isValue, &wanted, &node), 1);
    EXPECT_EQ(node, list->first->next);
    EXPECT_EQ(ListSearchBackwards(list, isValue, &wanted, &node), 1);
    EXPECT_EQ(node, list->last);
    wanted = 7;
    // The node argument may be null when a caller only wants to know whether there is a match.
    EXPECT_EQ(ListSearch(list, isValue, &wanted, nullptr), 0);

    // Finding by identity, not by value.
    void* third = list->last->item;
    EXPECT_EQ(ListFindNode(&node, list, third), 1);
    EXPECT_EQ(node, list->last);
    ObjIntegerO* equal = integer(2);
    EXPECT_EQ(ListFindNode(&node, list, equal), 0);
    EXPECT_EQ(ListFindNode(&node, nullptr, equal), 0);
    EXPECT_TRUE(hvtest::Traced("ListFindNode - invalid arguments"));
    ObjRelease(&equal);

    // A callback may remove the node it is given; every node is still visited once.
    Visit removing;
    removing.removeEach = true;
    // Each node goes away inside its callback, so the walk must not need anything from that node
    // afterwards to reach the next one.
    EXPECT_EQ(ListWalk(list, visitNode, &removing), 1);
    EXPECT_EQ(removing.seen, (std::vector<int32_t>{1, 2, 3, 2}));
    EXPECT_EQ(list->count, 0);
    Visit none;
    // Walking an empty list succeeds without any callback, while walking a null list gives 0.
    EXPECT_EQ(ListWalk(list, visitNode, &none), 1); // empty
    ObjRelease(&list);
}

TEST_F(List, PositionsCountFromOne) {
    ListO* list = listOf({10, 20, 30, 40, 50});
    void* out = nullptr;
    for (int32_t n = 1; n <= 5; ++n) {
        ASSERT_EQ(ListGetNthItem(&out, list, n), 1);
        EXPECT_EQ(static_cast<ObjIntegerO*>(out)->value, n * 10);
        // The getter adds a reference for the caller, so each pass has to release it; otherwise
        // the items would outlive the list.
        EXPECT_EQ(refs(out), 2);
        ObjRelease(&out);
        ListNodeO* node = nullptr;
        ASSERT_EQ(ListGetNthNode(&node, list, n), 1);
        // Positions start at 1 but the index starts at 0: the node fetched at position 3 reports
        // index 2.
        EXPECT_EQ(ListGetItemIndex(node), n - 1);
    }
    // The failure value is -1 because 0 is the valid index of the first node.
    EXPECT_EQ(ListGetItemIndex(reinterpret_cast<ListNodeO*>(list)), -1);
    EXPECT_EQ(ListGetNthItem(&out, list, 0), 0);
    EXPECT_EQ(ListGetNthItem(&out, list, 6), 0);
    // Asking for an item out of range fails without a trace, whereas asking for a node out of
    // range, as below, is traced.
    EXPECT_TRUE(hvtest::TracedLines().empty());
    ListNodeO* node = nullptr;
    EXPECT_EQ(ListGetNthNode(&node, list, 0), 0);
    EXPECT_TRUE(hvtest::Traced("ListGetNthNode - Index out of range"));
    // Both ends of the range give the same message, so the line from position 0 has to go before
    // position 6 is tried.
    hvtest::TracedLines().clear();
    EXPECT_EQ(ListGetNthNode(&node, list, 6), 0);
    EXPECT_TRUE(hvtest::Traced("ListGetNthNode - Index out of range"));

    ObjIntegerO* other = integer(99);
    EXPECT_EQ(ListSetNthItem(other, list, 6), 0);
    EXPECT_TRUE(hvtest::Traced("ListSetNthItem - Index out of range (Index 6, list has 5 items)"));
    EXPECT_EQ(ListSetNthItem(other, list, 0), 0);
    void* old = list->first->next->next->item;
    // The additional reference keeps the old item alive through the replacement, so that its count
    // can still be read afterwards.
    ObjIncRefCount(old);
    EXPECT_EQ(ListSetNthItem(other, list, 3), 1);
    EXPECT_EQ(refs(old), 1); // released by the list
    EXPECT_EQ(refs(other), 2);
    EXPECT_EQ(values(list), (std::vector<int32_t>{10, 20, 99, 40, 50}));
    ObjRelease(&old);
    EXPECT_EQ(ListNodeReplaceObject(list->first, other), 1);
    // One reference is the test's, one is for position 3 and one is for the first node: the same
    // object may be in a list more than once.
    EXPECT_EQ(refs(other), 3);

    // Replacing an item by itself must not free it when the list holds its only reference.
    ObjRelease(&other);
    // The list holds the only reference to this item. Releasing the old item before taking a
    // reference to the new one would free the very object being stored.
    ListSetNthItem(list->last->item, list, 5);
    EXPECT_EQ(ObjHasValidGlobalMagic(list->last->item), 1);
    EXPECT_EQ(static_cast<ObjIntegerO*>(list->last->item)->value, 50);
    ListNodeReplaceObject(list->last, list->last->item);
    EXPECT_EQ(static_cast<ObjIntegerO*>(list->last->item)->value, 50);

    int32_t count = 0;
    ListGetItemCount(list, &count);
    EXPECT_EQ(count, 5);
    ListGetItemCount(reinterpret_cast<ListO*>(list->first), &count);
    EXPECT_TRUE(hvtest::Traced("ListGetItemCount - not a list"));
    expectSound(list);
    ObjRelease(&list);
}

TEST_F(List, Rotate) {
    ListO* one = listOf({7});
    ListNodeO* node = one->first;
    void* out = nullptr;
    EXPECT_EQ(ListRotate(&out, one), 1);
    EXPECT_EQ(static_cast<ObjIntegerO*>(out)->value, 7);
    // With one item, rotating leaves the same node in place and only hands out a reference to its
    // item.
    EXPECT_EQ(one->first, node);
    ObjRelease(&out);

    ListO* three = listOf({1, 2, 3});
    EXPECT_EQ(ListRotate(&out, three), 1);
    // The caller gets the item that was first. It also stays in the list, now at the end, so out
    // is a further reference to be released.
    EXPECT_EQ(static_cast<ObjIntegerO*>(out)->value, 1);
    EXPECT_EQ(values(three), (std::vector<int32_t>{2, 3, 1}));
    expectSound(three);
    ObjRelease(&out);
    // A null out-argument is allowed: the list still turns, but no reference is handed out.
    EXPECT_EQ(ListRotate(nullptr, three), 1);

    ListReleaseAll(three);
    EXPECT_EQ(ListRotate(&out, three), 0);
    EXPECT_EQ(ListRotate(&out, reinterpret_cast<ListO*>(node)), 0);
    EXPECT_TRUE(hvtest::Traced("ListRotate - not a list!"));
    // Both failing calls must leave out null, so there is nothing to release.
    EXPECT_EQ(out, nullptr);
    ObjRelease(&one);
    ObjRelease(&three);
}

TEST_F(List, VerifyFindsForeignNodesAndItems) {
    ListO* list = listOf({1, 2});
    EXPECT_EQ(ListVerify(list), 1);
    EXPECT_EQ(ListVerify(reinterpret_cast<ListO*>(list->first)), 0);
    EXPECT_TRUE(hvtest::Traced("Invalid list header"));

    // An item of the wrong kind smuggled in behind the list's back.
    ObjStringO* text = ObjStringNew("t");
    void* saved = list->last->item;
    // Writing the field directly bypasses the kind check and the reference counts. The saved item
    // has to go back before the list is released, or the list would release the string instead of
    // its own integer.
    list->last->item = text;
    EXPECT_EQ(ListVerify(list), 0);
    EXPECT_TRUE(hvtest::Traced("Corrupt item in list"));
    list->last->item = saved;

    // A node that is not a node.
    ListNodeO* second = list->first->next;
    // The string object now stands where a node should be, so the check must test its kind before
    // it follows any link from it. The real node is put back below so that the final release sees
    // a whole chain.
    list->first->next = reinterpret_cast<ListNodeO*>(text);
    EXPECT_EQ(ListVerify(list), 0);
    EXPECT_TRUE(hvtest::Traced("Corrupt node in list"));
    list->first->next = second;
    EXPECT_EQ(ListVerify(list), 1);

    ObjRelease(&text);
    ObjRelease(&list);
}

TEST_F(List, ExtensionListsHoldOneItemPerKind) {
    ListO* extension = nullptr;
    ObjIntegerO* first = integer(1);
    ObjIntegerO* second = integer(2);
    ObjStringO* text = ObjStringNew("t");
    // The extension pointer is null at first, and the first set creates the list and stores it
    // there.
    EXPECT_EQ(ListSetExtensionItem(&extension, first), 1);
    ASSERT_NE(extension, nullptr);
    EXPECT_EQ(extension->itemKind, 0u);
    EXPECT_EQ(ListSetExtensionItem(&extension, text), 1);
    EXPECT_EQ(ListSetExtensionItem(&extension, second), 1); // replaces the first integer
    EXPECT_EQ(extension->count, 2);
    // Replacing the item released the list's reference to the first integer and left only the
    // test's.
    EXPECT_EQ(refs(first), 1);
    // The new integer is now after the string, so a replacement does not keep the old item's
    // position.
    EXPECT_EQ(extension->last->item, second);

    void* out = nullptr;
    EXPECT_EQ(ListGetExtensionItem(&out, extension, OBJ_INTEGER_MAGIC), 1);
    EXPECT_EQ(out, second);
    ObjRelease(&out);
    // With a null out-argument the call only tells whether an item of that kind is present.
    EXPECT_EQ(ListGetExtensionItem(nullptr, extension, OBJ_STRING_MAGIC), 1);
    EXPECT_EQ(ListGetExtensionItem(&out, extension, OBJ_BOOLEAN_MAGIC), 0);
    EXPECT_EQ(ListGetExtensionItem(&out, nullptr, OBJ_STRING_MAGIC), 0);
    EXPECT_EQ(ListRemoveExtensionItem(extension, OBJ_STRING_MAGIC), 1);
    EXPECT_EQ(ListRemoveExtensionItem(extension, OBJ_STRING_MAGIC), 0);
    EXPECT_EQ(refs(text), 1);

    // Setting the very object again keeps it alive.
    EXPECT_EQ(ListSetExtensionItem(&extension, second), 1);
    EXPECT_EQ(extension->count, 1);
    // One reference is the test's and one the list's, the same as before the repeated set.
    EXPECT_EQ(refs(second), 2);

    // A pointer that is set but does not lead to a list must be refused, not treated as an empty
    // extension and overwritten.
    void* notList = first;
    EXPECT_EQ(ListSetExtensionItem(reinterpret_cast<ListO**>(&notList), text), 0);
    EXPECT_TRUE(hvtest::Traced("Extension object is not a list!"));
    EXPECT_EQ(ListSetExtensionItem(&extension, nullptr), 0);

    ObjRelease(&extension);
    ObjRelease(&first);
    ObjRelease(&second);
    ObjRelease(&text);
}

TEST_F(List, SortsOrderTheItems) {
    ListO* list = listOf({5, 3, 9, 1, 3, 7});
    EXPECT_EQ(ListSort(list, compareValues), 1);
    EXPECT_EQ(values(list), (std::vector<int32_t>{1, 3, 3, 5, 7, 9}));
    expectSound(list);

    int32_t descending = -1;
    EXPECT_EQ(ListSortWithCookie(list, compareValuesReversed, &descending), 1);
    EXPECT_EQ(values(list), (std::vector<int32_t>{9, 7, 5, 3, 3, 1}));
    expectSound(list);

    int32_t changed = 0;
    int32_t ascending = 1;
    EXPECT_EQ(ListHeapSort(list, compareValuesReversed, &ascending, &changed), 1);
    EXPECT_EQ(values(list), (std::vector<int32_t>{1, 3, 3, 5, 7, 9}));
    // The list came in descending from the sort above, so it had to be reordered and the flag must
    // change from 0 to 1.
    EXPECT_EQ(changed, 1);
    expectSound(list);
    // The flag is a required argument; a caller with no use for it still has to pass a variable.
    EXPECT_EQ(ListHeapSort(list, compareValuesReversed, &ascending, nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("One or more invalid arguments passed to ListHeapSort"));
    EXPECT_EQ(ListSort(list, nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("ListSort - Invalid arguments"));

    // Lists of 0 and 1 items are sorted without allocating anything.
    ListO* small = listOf({4});
    // Read after the one-item list has been built, so that only allocations made by the two sorts
    // would change it. The release in between brings the list from 1 item to 0.
    int32_t allocations = MemAllocations();
    EXPECT_EQ(ListSort(small, compareValues), 1);
    ListReleaseAll(small);
    EXPECT_EQ(ListSort(small, compareValues), 1);
    EXPECT_EQ(MemAllocations(), allocations);

    ObjRelease(&small);
    ObjRelease(&list);
}

TEST_F(List, SortRefusesAChainThatDisagreesWithTheCount) {
    ListO* list = listOf({3, 1, 2});
    // The chain has 3 nodes. A sort that trusted a count of 5 would run off its end, and with the
    // count of 2 set below it would leave a node out.
    list->count = 5; // damaged
    EXPECT_EQ(ListSort(list, compareValues), 0);
    EXPECT_TRUE(hvtest::Traced("ListSort - munged your list, sorry"));
    list->count = 2; // damaged the other way
    EXPECT_EQ(ListSort(list, compareValues), 0);
    list->count = -1;
    EXPECT_EQ(ListSort(list, compareValues), 0);
    EXPECT_TRUE(hvtest::Traced("ListSort - List has negative itemcount(!)"));
    // The true count is put back so that the list is consistent again when it is released.
    list->count = 3;
    EXPECT_EQ(values(list), (std::vector<int32_t>{3, 1, 2})); // untouched
    ObjRelease(&list);
}

TEST_F(List, NodesComeFromTheListsPool) {
    MemPoolId pool = nullptr;
    ASSERT_EQ(MemCreatePool(&pool, &hvtest::kCountingPoolOps, 1), 1);
    ListO* list = ListNewFromPool(0, pool);
    // The list object itself is the first allocation from the counting pool.
    ASSERT_EQ(hvtest::CountingPoolAllocations(), 1);
    ObjIntegerO* item = integer(1); // from the default pool
    ListAddLastItem(list, item);
    ListAddFirstItem(list, item);
    ListInsertAfter(list->first, item);
    // The list and its three nodes. The item came from the default pool and is shared by all three
    // nodes, so it adds nothing.
    EXPECT_EQ(hvtest::CountingPoolAllocations(), 4);
    ListO* clone = nullptr;
    ListClone(&clone, list); // the module's own lists use the default pool
    // The clone and its three nodes would have raised this to 8 if they had followed the source's
    // pool.
    EXPECT_EQ(hvtest::CountingPoolAllocations(), 4);
    ObjRelease(&clone);
    ObjRelease(&list);
    ObjRelease(&item);
}

namespace {

/* Runs body on a thread with a 256 KB stack, as a process started with ulimit -s 256. */
void onSmallStack(void (*body)()) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    // ASSERT_EQ leaves the function when the thread cannot be created, so the join below is never
    // reached with an unset thread.
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      // The function pointer travels as the thread's void argument and is cast
                      // back here. This is why body has to be a plain function or a lambda without
                      // captures.
                      reinterpret_cast<void (*)()>(arg)();
                      return nullptr;
                  },
                  reinterpret_cast<void*>(body)),
              0);
    // The join makes the caller wait, so everything body checks is recorded before the test ends.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

int32_t countNode(void* cookie, ListNodeO*) {
    ++*static_cast<int32_t*>(cookie);
    // Returning 1 keeps the walk going to the last node.
    return 1;
}

} // namespace

TEST_F(List, AMillionItemsUnderASmallStack) {
    // The stack has 262144 bytes, about a quarter of a byte for each node, so a walk, duplication
    // or release that recursed once per node would overflow it.
    onSmallStack([] {
        int32_t before = ObjCount();
        ListO* list = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
        for (int32_t i = 0; i < 1000000; ++i) {
            ObjIntegerO* item = ObjIntegerNew(i);
            ListPushLastItem(list, &item);
        }
        EXPECT_EQ(list->count, 1000000);
        int32_t seen = 0;
        EXPECT_EQ(ListWalk(list, countNode, &seen), 1);
        EXPECT_EQ(seen, 1000000);
        ListO* copy = nullptr;
        EXPECT_EQ(ListDuplicate(&copy, list), 1);
        ObjRelease(&list);
        // The original list and its nodes are gone. What remains is the copy, its million nodes
        // and the million items that both lists shared.
        EXPECT_EQ(ObjCount(), before + 1 + 2 * 1000000);
        ObjRelease(&copy);
        EXPECT_EQ(ObjCount(), before);
        // These two counts are expected to be 0 outright, not compared with a number taken before,
        // so they also require that no node or integer is alive from elsewhere.
        EXPECT_EQ(ObjGetInstanceCount(LISTNODE_MAGIC), 0);
        EXPECT_EQ(ObjGetInstanceCount(OBJ_INTEGER_MAGIC), 0);
    });
}

namespace {

// Passed as the sort's cookie. Counting calls of the comparison gives the same answer on any
// machine, which a time limit would not.
struct CountingOrder {
    int64_t comparisons = 0;
};

int32_t countedCompare(void* a, void* b, void* cookie) {
    static_cast<CountingOrder*>(cookie)->comparisons++;
    return compareValues(a, b);
}

} // namespace

// The cookie sort once pivoted on the first item and put every key equal to it on one
// side: ordered, reversed and few-valued runs took n^2 comparisons. Each shape below must
// now come out sorted in fewer than 2 n log2 n comparisons.
TEST_F(List, CookieSortStaysNLogNOnOrderedReversedAndFewValuedRuns) {
    const int32_t n = 20000;
    struct Shape {
        const char* name;
        // Gives the key for position i of n. It is a plain function pointer, so the lambdas in the
        // table cannot capture and get the length as an argument.
        int32_t (*value)(int32_t i, int32_t n);
    };
    // The organ pipe rises to 10000 in the middle and falls again: positions 9999 and 10001 both
    // give 9999. The random keys are the same in each run: the unsigned product wraps, and the
    // shift by 8 leaves 24 bits, so no key is negative. Position 1 gives 10368889.
    const Shape shapes[] = {
        {"in order", [](int32_t i, int32_t) { return i; }},
        {"reversed", [](int32_t i, int32_t count) { return count - i; }},
        {"one key", [](int32_t, int32_t) { return 7; }},
        {"three keys", [](int32_t i, int32_t) { return i % 3; }},
        {"organ pipe", [](int32_t i, int32_t count) { return i < count / 2 ? i : count - i; }},
        {"random", [](int32_t i, int32_t) { return int32_t((uint32_t(i) * 2654435761u) >> 8); }},
    };
    // log2 of 20000 is about 14.29, so the limit is about 571,500 comparisons, far below the
    // 400,000,000 of n^2.
    const double bound = 2.0 * n * std::log2(double(n));
    for (const Shape& shape : shapes) {
        std::vector<int32_t> input(n);
        for (int32_t i = 0; i < n; i++)
            input[size_t(i)] = shape.value(i, n);
        ListO* list = listOf(input);
        // A new counter for each shape, since the bound applies to a single sort.
        CountingOrder order;
        EXPECT_EQ(ListSortWithCookie(list, countedCompare, &order), 1);
        // std::sort on a copy supplies the expected order. Only values are compared, so the order
        // among items with equal keys is not tested.
        std::vector<int32_t> expected = input;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(values(list), expected) << shape.name;
        EXPECT_LT(double(order.comparisons), bound) << shape.name;
        expectSound(list);
        ObjRelease(&list);
    }
}
