/*
 * NAME
 *      list - doubly linked lists of objects
 *
 * DESCRIPTION
 *      The list object (LIST) owns its chain of LISTNODE objects through its first field
 *      and each node's next field; previous and last are plain links. Every node owns one
 *      reference to its item. Nothing here releases a chain recursively: the object layer
 *      releases a node's following nodes iteratively, so a list of a million items is
 *      released in a loop, not in a million nested calls.
 *
 *      Invariants: count equals the number of nodes reachable from first; the first
 *      node's previous and the last node's next are null; every node's list field names
 *      its list; when the item kind is not 0 every item carries that kind's magic. The
 *      operations that put items into a list all keep the last one: an object of another
 *      kind is refused, so code that reads a typed list's items may trust their kind.
 *
 *      Replacing a held reference (an item, the cookie) takes the new reference before the
 *      old one is released, so replacing an object by itself never frees it on the way.
 *
 *      Sorting reorders the items inside the existing nodes: the items go into an array,
 *      the array is sorted, and the items are written back in order. No node is made or
 *      freed, so a sort cannot lose an item to an allocation failure.
 *
 * DIAGNOSTICS
 *      Wrong arguments are traced at level ALWAYS with code 1 and, where callers must
 *      hear about it, followed by ProcCrash(0), which ends the process only when crashing
 *      is switched on. The call then fails and changes nothing. A null list fails quietly.
 */
#include <stdarg.h>
#include <string.h>

#include <utility>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/trace.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("LIST")

namespace {

ObjTemplateT* gListTemplate = nullptr;
ObjTemplateT* gNodeTemplate = nullptr;
MemPoolId gDefaultPool = nullptr;

/* fault - trace a wrong argument at level ALWAYS, optionally followed by ProcCrash(0) */
__attribute__((format(printf, 3, 4))) void fault(int32_t id, bool crash, const char* format, ...) {
    va_list args;
    va_start(args, format);
    TraceMessageVa(nullptr, kModuleTag, id, 1, TRACE_ALWAYS, format, args);
    va_end(args);
    if (crash)
        ProcCrash(0);
}

/* defaultPool - the process's default pool, looked up once */
MemPoolId defaultPool() {
    if (gDefaultPool == nullptr)
        gDefaultPool = MemGetDefaultPoolId();
    return gDefaultPool;
}

/* registerTemplates - the LIST and LISTNODE templates, made once */
bool registerTemplates() {
    if (gListTemplate == nullptr)
        ObjTemplateCreateInternal(&gListTemplate, int32_t(sizeof(ListO)), LIST_MAGIC, LIST_FORMAT, nullptr);
    if (gNodeTemplate == nullptr)
        ObjTemplateCreateInternal(&gNodeTemplate, int32_t(sizeof(ListNodeO)), LISTNODE_MAGIC, LISTNODE_FORMAT,
                                  nullptr);
    return gListTemplate != nullptr && gNodeTemplate != nullptr;
}

/* poolOf - the pool an object's block was taken from (second word of the block head) */
MemPoolId poolOf(const void* object) {
    const char* block = reinterpret_cast<const char*>(ObjHeaderOf(object));
    MemPoolId pool = nullptr;
    memcpy(&pool, block - MEM_BLOCK_HEAD + sizeof(void*), sizeof pool);
    return pool;
}

/* ofKind - ObjCheckTypeInternal(object, magic) == 1 for an object that is not null. Every
 * push and pop asks it, so an intact object of the kind (start and end magic both the
 * kind's, which passes the magic rule) is answered here; anything else goes to the check
 * of the object module. */
inline bool ofKind(const void* object, uint32_t magic) {
    const ObjHeaderT* h = ObjHeaderOf(object);
    if (OBJ_MAGIC_IS_VALID(magic) && h->magic == magic && h->endMagic != nullptr && *h->endMagic == magic)
        return true;
    return ObjCheckTypeInternal(object, magic) == 1;
}

bool isList(const void* object) {
    return object != nullptr && ofKind(object, LIST_MAGIC);
}
bool isNode(const void* object) {
    return object != nullptr && ofKind(object, LISTNODE_MAGIC);
}

/* fits - the kind check: the list's item kind, or any valid object for kind 0 */
bool fits(const ListO* list, const void* object) {
    if (object == nullptr)
        return false;
    if (list->itemKind != 0)
        return ofKind(object, list->itemKind);
    return ObjHasValidGlobalMagic(object) == 1;
}

/* kindOf - an item's kind for the by-kind operations; a null item has its own kind */
uint32_t kindOf(const void* item) {
    if (item == nullptr)
        return LIST_NULL_ITEM_KIND;
    uint32_t magic = 0;
    ObjGetMagic(item, &magic);
    return magic;
}

/* newNode - an empty node from the pool */
ListNodeO* newNode(MemPoolId pool) {
    ListNodeO* node = nullptr;
    if (registerTemplates())
        node = static_cast<ListNodeO*>(ObjTemplateNewInstanceFromPool(gNodeTemplate, pool));
    if (node == nullptr)
        ModuleTrace(1, 1, TRACE_ALWAYS, "failed to create list node");
    return node;
}

/* nodeHolding - a new node holding a new reference to the object */
ListNodeO* nodeHolding(MemPoolId pool, void* object) {
    ListNodeO* node = newNode(pool);
    if (node != nullptr && ObjIncRefCount(object) == 1)
        node->item = object;
    return node;
}

void linkFirst(ListO* list, ListNodeO* node) {
    node->list = list;
    node->previous = nullptr;
    node->next = list->first;
    if (list->first != nullptr)
        list->first->previous = node;
    else
        list->last = node;
    list->first = node;
    ++list->count;
}

void linkLast(ListO* list, ListNodeO* node) {
    node->list = list;
    node->next = nullptr;
    node->previous = list->last;
    if (list->last != nullptr)
        list->last->next = node;
    else
        list->first = node;
    list->last = node;
    ++list->count;
}

void linkBefore(ListNodeO* at, ListNodeO* node) {
    ListO* list = at->list;
    node->list = list;
    node->next = at;
    node->previous = at->previous;
    if (at->previous != nullptr)
        at->previous->next = node;
    else
        list->first = node;
    at->previous = node;
    ++list->count;
}

void linkAfter(ListNodeO* at, ListNodeO* node) {
    ListO* list = at->list;
    node->list = list;
    node->previous = at;
    node->next = at->next;
    if (at->next != nullptr)
        at->next->previous = node;
    else
        list->last = node;
    at->next = node;
    ++list->count;
}

/* detach - take the node out of its list; the caller then holds the node's one reference */
void detach(ListNodeO* node) {
    ListO* list = node->list;
    if (node->previous != nullptr)
        node->previous->next = node->next;
    else
        list->first = node->next;
    if (node->next != nullptr)
        node->next->previous = node->previous;
    else
        list->last = node->previous;
    --list->count;
    node->next = nullptr;
    node->previous = nullptr;
    node->list = nullptr;
}

/* dropNode - unlink the node and release it with its item */
void dropNode(ListNodeO* node) {
    detach(node);
    ObjRelease(&node);
}

/* popNode - unlink and release the node, handing its item's reference to the caller */
void* popNode(ListNodeO* node) {
    void* item = node->item;
    node->item = nullptr;
    dropNode(node);
    return item;
}

ListNodeO* firstOfKind(ListO* list, uint32_t kind) {
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        if (kindOf(node->item) == kind)
            return node;
    return nullptr;
}

/* nthNode - the n-th node (1 <= n <= count), from whichever end is nearer */
ListNodeO* nthNode(ListO* list, int32_t n) {
    ListNodeO* node;
    if (n <= list->count / 2) {
        node = list->first;
        for (int32_t i = 1; i < n && node != nullptr; ++i)
            node = node->next;
    } else {
        node = list->last;
        for (int32_t i = list->count; i > n && node != nullptr; --i)
            node = node->previous;
    }
    return node;
}

/* replaceItem - a new reference to the object in place of the node's item */
void replaceItem(ListNodeO* node, void* object) {
    void* old = node->item;
    node->item = ObjIncRefCount(object) == 1 ? object : nullptr;
    ObjRelease(&old);
}

/* addAt - the add and insert operations: a new node holding a new reference, linked by link */
template <typename Link> int32_t addAt(MemPoolId pool, void* object, Link link) {
    ListNodeO* node = nodeHolding(pool, object);
    if (node == nullptr)
        return 0;
    link(node);
    return 1;
}

/* pushAt - a new node taking over the caller's reference */
template <typename Link> int32_t pushAt(MemPoolId pool, void** variable, Link link) {
    ListNodeO* node = newNode(pool);
    if (node == nullptr)
        return 0;
    node->item = *variable;
    *variable = nullptr;
    link(node);
    return 1;
}

/* removeAllOfKind - the core of ListAddObject: drop every item of the object's kind */
void removeAllOfKind(ListO* list, uint32_t kind) {
    ListNodeO* node = list->first;
    while (node != nullptr) {
        ListNodeO* next = node->next;
        if (kindOf(node->item) == kind)
            dropNode(node);
        node = next;
    }
}

/* gatherItems - the items in list order into the array; false when the chain and the count disagree */
bool gatherItems(ListO* list, void** array) {
    int32_t i = 0;
    ListNodeO* node = list->first;
    for (; node != nullptr && i < list->count; node = node->next)
        array[i++] = node->item;
    return node == nullptr && i == list->count;
}

void scatterItems(ListO* list, void** array) {
    int32_t i = 0;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        node->item = array[i++];
}

/*
 * sortThreeWay - quick sort on a median-of-three pivot with a three-way partition.
 * Keys equal to the pivot are settled in the pass that meets them, and the median of the
 * first, middle and last items splits ordered and reversed runs in half, so runs in order,
 * reversed, or of few distinct keys (a type, a state) sort in n log n comparisons, not n^2.
 * The smaller part is sorted by recursion and the larger one by the loop, which bounds the
 * depth by log2 n. A comparison result outside -1, 0 and 1 stops the sort, as it always has.
 */
bool sortThreeWay(void** a, int32_t low, int32_t high, ObjCompareWithCookieT compare, void* cookie) {
    auto cmp = [&](void* x, void* y, int32_t& r) {
        r = compare(x, y, cookie);
        return r >= -1 && r <= 1;
    };
    /* median - the index of the median of a[x], a[y], a[z] */
    auto median = [&](int32_t x, int32_t y, int32_t z, int32_t& out) {
        int32_t xy = 0, yz = 0, xz = 0;
        if (!cmp(a[x], a[y], xy) || !cmp(a[y], a[z], yz))
            return false;
        if ((xy <= 0 && yz <= 0) || (xy >= 0 && yz >= 0)) {
            out = y;
            return true;
        }
        if (!cmp(a[x], a[z], xz))
            return false;
        if (xy < 0) /* y is the largest: the median is the larger of x and z */
            out = xz <= 0 ? z : x;
        else /* y is the smallest: the median is the smaller of x and z */
            out = xz <= 0 ? x : z;
        return true;
    };
    while (high > low) {
        if (high - low >= 2) {
            /* The pivot is the median of the first, middle and last items; on long runs the
               median of three such medians, so organ-pipe shapes split evenly too. */
            int32_t mid = low + (high - low) / 2, first = low, last = high;
            if (high - low >= 40) {
                int32_t step = (high - low) / 8;
                if (!median(low, low + step, low + 2 * step, first) ||
                    !median(mid - step, mid, mid + step, mid) ||
                    !median(high - 2 * step, high - step, high, last))
                    return false;
            }
            int32_t chosen = mid;
            if (!median(first, mid, last, chosen))
                return false;
            std::swap(a[low], a[chosen]);
        }
        /* Bentley-McIlroy partition: keys equal to the pivot gather at both ends while the
           scans run, and are swapped into the middle afterwards. */
        void* pivot = a[low];
        int32_t i = low, j = high + 1, p = low, q = high + 1;
        for (;;) {
            int32_t ci = 0, cj = 0;
            while (++i <= high) {
                if (!cmp(a[i], pivot, ci))
                    return false;
                if (ci >= 0)
                    break;
            }
            while (--j > low) {
                if (!cmp(a[j], pivot, cj))
                    return false;
                if (cj <= 0)
                    break;
            }
            if (i > high)
                i = high + 1, ci = 1;
            if (i == j && ci == 0)
                std::swap(a[++p], a[i]);
            if (i >= j)
                break;
            std::swap(a[i], a[j]);
            if (cj == 0)
                std::swap(a[++p], a[i]);
            if (ci == 0)
                std::swap(a[--q], a[j]);
        }
        i = j + 1;
        for (int32_t k = low; k <= p; k++)
            std::swap(a[k], a[j--]);
        for (int32_t k = high; k >= q; k--)
            std::swap(a[k], a[i++]);
        /* a[low..j] < pivot, a[j+1..i-1] equal to it, a[i..high] > pivot */
        if (j - low < high - i) {
            if (!sortThreeWay(a, low, j, compare, cookie))
                return false;
            low = i;
        } else {
            if (!sortThreeWay(a, i, high, compare, cookie))
                return false;
            high = j;
        }
    }
    return true;
}

/* sortItems - the shared body of the sorts: gather, order, write back */
template <typename Order> int32_t sortItems(ListO* list, const char* mungedMessage, int32_t id, Order order) {
    int64_t bytes = int64_t(list->count) * int64_t(sizeof(void*));
    ModuleTrace(id, 0, TRACE_LIBVERBOSE, "Create an array of %ld entries", long(list->count));
    auto** array = static_cast<void**>(MemAllocateFromPool(bytes, defaultPool()));
    if (array == nullptr)
        return 0;
    int32_t result = 1;
    if (gatherItems(list, array)) {
        order(array);
        scatterItems(list, array);
    } else {
        fault(id + 1, true, "%s", mungedMessage);
        result = 0;
    }
    MemFree(&array);
    return result;
}

} // namespace

extern "C" {

/* ---- Module ---- */

int32_t ListInitialize(void) {
    defaultPool();
    return registerTemplates() ? 1 : 0;
}

int32_t ListInitializeThread(HvContextT*) {
    return 1;
}

void ListReleaseThread(HvContextT*) {}

void ListCleanup(void) {
    ModuleTrace(2, 0, TRACE_LIBVERBOSE, "ListCleanup");
}

/* ---- Creation ---- */

int32_t ListCreateFromPool(ListO** out, uint32_t itemKind, MemPoolId pool) {
    ListO* list = nullptr;
    if (out != nullptr && registerTemplates())
        list = static_cast<ListO*>(ObjTemplateNewInstanceFromPool(gListTemplate, pool));
    if (list != nullptr) {
        list->itemKind = itemKind;
        list->count = 0;
        list->first = nullptr;
        list->last = nullptr;
        *out = list;
    }
    ModuleTrace(3, 0, TRACE_LIBVERBOSE, "%s = ListCreateFromPool(%p, %ld, %p)", list ? "TRUE" : "FALSE",
                static_cast<void*>(out), long(itemKind), static_cast<void*>(pool));
    return list != nullptr ? 1 : 0;
}

ListO* ListNewFromPool(uint32_t itemKind, MemPoolId pool) {
    ListO* list = nullptr;
    return ListCreateFromPool(&list, itemKind, pool) ? list : nullptr;
}

/* ---- Adding ---- */

int32_t ListAddFirstItem(ListO* list, void* object) {
    if (list == nullptr)
        return 0;
    if (!isList(list)) {
        fault(4, true, "Not a list");
        return 0;
    }
    if (!fits(list, object)) {
        fault(5, true, "Invalid Object %s", ObjNameFromObject(object));
        return 0;
    }
    return addAt(poolOf(list), object, [list](ListNodeO* node) { linkFirst(list, node); });
}

int32_t ListAddLastItem(ListO* list, void* object) {
    if (list == nullptr)
        return 0;
    if (!isList(list)) {
        fault(6, true, "Not a list");
        return 0;
    }
    if (!fits(list, object)) {
        fault(7, true, "Invalid Object %s", ObjNameFromObject(object));
        return 0;
    }
    return addAt(poolOf(list), object, [list](ListNodeO* node) { linkLast(list, node); });
}

int32_t ListPushFirstItemInternal(ListO* list, void** variable) {
    ModuleTrace(8, 0, TRACE_LIBVERBOSE, "ListPushFirstItem(%p, %p) %p", static_cast<void*>(list),
                static_cast<void*>(variable), variable ? *variable : nullptr);
    if (list == nullptr)
        return 0;
    if (!isList(list)) {
        fault(9, true, "Not a list");
        return 0;
    }
    if (variable == nullptr) {
        fault(10, true, "Not an object pointer");
        return 0;
    }
    if (!fits(list, *variable)) {
        fault(11, true, "Invalid Object '%s' not '%s'", ObjNameFromObject(*variable),
              ObjNameFromMagic(list->itemKind));
        return 0;
    }
    return pushAt(poolOf(list), variable, [list](ListNodeO* node) { linkFirst(list, node); });
}

int32_t ListPushLastItemInternal(ListO* list, void** variable) {
    ModuleTrace(12, 0, TRACE_LIBVERBOSE, "ListPushLastItem(%p, %p) %p", static_cast<void*>(list),
                static_cast<void*>(variable), variable ? *variable : nullptr);
    if (list == nullptr)
        return 0;
    if (!isList(list)) {
        fault(13, true, "Not a list");
        return 0;
    }
    if (variable == nullptr) {
        fault(14, true, "Not an object pointer");
        return 0;
    }
    if (!fits(list, *variable)) {
        fault(15, true, "Invalid Object %s", ObjNameFromObject(*variable));
        return 0;
    }
    return pushAt(poolOf(list), variable, [list](ListNodeO* node) { linkLast(list, node); });
}

int32_t ListAddUniqueItem(ListO* list, ListMatchFunctionT compare, void* object) {
    if (list == nullptr)
        return 0;
    if (!isList(list)) {
        fault(16, true, "Not a list");
        return 0;
    }
    if (compare == nullptr) {
        fault(17, true, "No compare function");
        return 0;
    }
    if (!fits(list, object)) {
        fault(18, true, "Invalid Object %s", ObjNameFromObject(object));
        return 0;
    }
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        if (compare(object, node->item) != 0)
            return 1;
    ModuleTrace(19, 0, TRACE_LIBVERBOSE, "Item added");
    return ListAddLastItem(list, object);
}

int32_t ListInsertBefore(ListNodeO* node, void* object) {
    if (node == nullptr)
        return 0;
    if (!isNode(node) || !isList(node->list)) {
        fault(20, true, "ListInsertBefore - not a list");
        return 0;
    }
    if (!fits(node->list, object)) {
        fault(21, true, "ListInsertBefore - invalid item type");
        return 0;
    }
    return addAt(poolOf(node), object, [node](ListNodeO* added) { linkBefore(node, added); });
}

int32_t ListInsertAfter(ListNodeO* node, void* object) {
    if (node == nullptr)
        return 0;
    if (!isNode(node) || !isList(node->list)) {
        fault(22, true, "ListInsertAfter - not a list");
        return 0;
    }
    if (!fits(node->list, object)) {
        fault(23, true, "ListInsertAfter - invalid item type");
        return 0;
    }
    return addAt(poolOf(node), object, [node](ListNodeO* added) { linkAfter(node, added); });
}

int32_t ListAddObject(ListO* list, void* object) {
    if (list == nullptr)
        return 0;
    if (!isList(list) || list->itemKind != 0 || object == nullptr || ObjHasValidGlobalMagic(object) != 1) {
        fault(24, true, "ListAddObject - bad argument(s)");
        return 0;
    }
    /* The caller's reference keeps the object alive even when the list held it. */
    removeAllOfKind(list, kindOf(object));
    return addAt(poolOf(list), object, [list](ListNodeO* node) { linkLast(list, node); });
}

int32_t ListPushObjectInternal(ListO* list, void** variable) {
    if (list == nullptr)
        return 0;
    if (!isList(list) || list->itemKind != 0 || variable == nullptr) {
        fault(25, true, "ListPushObject - bad argument(s)");
        return 0;
    }
    if (*variable == nullptr || ObjHasValidGlobalMagic(*variable) != 1) {
        fault(26, true, "ListPushAddObject - invailid object");
        return 0;
    }
    removeAllOfKind(list, kindOf(*variable));
    return pushAt(poolOf(list), variable, [list](ListNodeO* node) { linkLast(list, node); });
}

/* ---- Removing ---- */

int32_t ListRemoveFirstItem(ListO* list) {
    if (list == nullptr)
        return 0;
    if (!isList(list)) {
        fault(27, true, "Not a list");
        return 0;
    }
    if (list->first == nullptr)
        return 0;
    dropNode(list->first);
    return 1;
}

int32_t ListRemoveLastItem(ListO* list) {
    if (list == nullptr)
        return 0;
    if (!isList(list)) {
        fault(28, true, "Not a list");
        return 0;
    }
    if (list->last == nullptr)
        return 0;
    dropNode(list->last);
    return 1;
}

int32_t ListRemoveItem(ListNodeO* node) {
    if (node == nullptr)
        return 0;
    if (!isNode(node) || !isList(node->list)) {
        fault(29, true, "ListRemoveItem - not a listnode");
        return 0;
    }
    dropNode(node);
    return 1;
}

int32_t ListPopFirstItemInternal(ListO* list, void** out) {
    if (list == nullptr)
        return 0;
    if (!isList(list) || out == nullptr) {
        fault(30, true, "ListPopFirstItem - Invalid arguments");
        return 0;
    }
    if (list->first == nullptr)
        return 0;
    *out = popNode(list->first);
    return 1;
}

int32_t ListPopLastItemInternal(ListO* list, void** out) {
    if (list == nullptr)
        return 0;
    if (!isList(list) || out == nullptr) {
        fault(31, true, "ListPopLastItem - Invalid arguments");
        return 0;
    }
    if (list->last == nullptr)
        return 0;
    *out = popNode(list->last);
    return 1;
}

int32_t ListReleaseAll(ListO* list) {
    if (list == nullptr)
        return 0;
    if (!isList(list)) {
        fault(32, true, "ListReleaseAll - Invalid arguments");
        return 0;
    }
    while (list->first != nullptr)
        dropNode(list->first);
    list->count = 0;
    return 1;
}

int32_t ListRemoveObjectInternal(ListO* list, uint32_t kind) {
    if (list == nullptr)
        return 0;
    if (!isList(list)) {
        fault(33, true, "ListRemoveObject - bad argument(s)");
        return 0;
    }
    ListNodeO* node = firstOfKind(list, kind);
    if (node == nullptr)
        return 0;
    dropNode(node);
    return 1;
}

int32_t ListPopObjectInternal(void** out, ListO* list, uint32_t kind) {
    if (list == nullptr)
        return 0;
    if (!isList(list)) {
        fault(34, true, "ListPopObject - bad argument(s)");
        return 0;
    }
    ListNodeO* node = firstOfKind(list, kind);
    if (node == nullptr)
        return 0;
    void* item = popNode(node);
    if (out != nullptr)
        *out = item;
    else
        ObjRelease(&item);
    return 1;
}

/* ---- Copies and merges ---- */

int32_t ListAppend(ListO* to, ListO* from) {
    if (to == nullptr || from == nullptr)
        return 0;
    /* Appending a list to itself would chase its own growing tail for ever. */
    if (!isList(to) || !isList(from) || to == from || (to->itemKind != 0 && to->itemKind != from->itemKind)) {
        fault(35, true, "Invalid or mismatched lists");
        return 0;
    }
    int32_t before = to->count;
    MemPoolId pool = poolOf(to);
    int32_t result = 1;
    for (ListNodeO* node = from->first; node != nullptr && result == 1; node = node->next)
        result = addAt(pool, node->item, [to](ListNodeO* added) { linkLast(to, added); });
    /* All or nothing: a node that cannot be made takes back what was appended. */
    while (result == 0 && to->count > before)
        dropNode(to->last);
    ModuleTrace(36, 0, TRACE_LIBVERBOSE, "ListAppend - returning %s", result ? "TRUE" : "FALSE");
    return result;
}

void ListJoin(ListO* to, ListO* from) {
    if (!isList(to) || !isList(from))
        return;
    if (from->count == 0 || from->first == nullptr) {
        ModuleTrace(37, 0, TRACE_LIBVERBOSE, "ListJoin - Doing nothing as 'JoinFrom' list  has no entries");
        return;
    }
    /* Joining a list to itself would close its chain into a ring. */
    if (to == from) {
        fault(38, false, "ListJoin - cannot join a list to itself");
        return;
    }
    /* A typed list keeps its promise about its items' kind. */
    if (to->itemKind != 0 && to->itemKind != from->itemKind) {
        for (ListNodeO* node = from->first; node != nullptr; node = node->next) {
            if (!fits(to, node->item)) {
                fault(39, false, "ListJoin - item '%s' does not belong in a list of '%s'",
                      ObjNameFromObject(node->item), ObjNameFromMagic(to->itemKind));
                return;
            }
        }
    }
    for (ListNodeO* node = from->first; node != nullptr; node = node->next)
        node->list = to;
    if (to->last != nullptr)
        to->last->next = from->first;
    else
        to->first = from->first;
    from->first->previous = to->last;
    to->last = from->last;
    to->count += from->count;
    from->first = nullptr;
    from->last = nullptr;
    from->count = 0;
}

int32_t ListClone(ListO** out, ListO* list) {
    if (out == nullptr || !isList(list)) {
        fault(40, false, "ListClone(%p,%p) - invalid arguments", static_cast<void*>(out),
              static_cast<void*>(list));
        return 0;
    }
    *out = nullptr;
    ListO* clone = ListNewFromPool(0, defaultPool());
    if (clone == nullptr)
        return 0;
    if (ListAppend(clone, list) != 1)
        ObjRelease(&clone);
    *out = clone;
    return 0;
}

int32_t ListDuplicateRange(ListO** out, ListO* list, int32_t n) {
    if (list == nullptr)
        return 0;
    if (!isList(list) || out == nullptr) {
        fault(41, true, "ListDuplicateRange - Invalid arguments");
        return 0;
    }
    if (n < 0 || n > list->count)
        return 0;
    ListO* copy = ListNewFromPool(list->itemKind, defaultPool());
    if (copy == nullptr)
        return 0;
    MemPoolId pool = poolOf(copy);
    ListNodeO* node = list->first;
    for (int32_t i = 0; i < n && node != nullptr; ++i, node = node->next)
        if (!addAt(pool, node->item, [copy](ListNodeO* added) { linkLast(copy, added); }))
            break;
    if (copy->count != n) {
        ObjRelease(&copy);
        return 0;
    }
    *out = copy;
    return 1;
}

int32_t ListDuplicate(ListO** out, ListO* list) {
    if (list == nullptr)
        return 0;
    if (!isList(list) || out == nullptr) {
        fault(42, true, "ListDuplicate - Invalid arguments");
        return 0;
    }
    return ListDuplicateRange(out, list, list->count);
}

/* ---- Walking and searching ---- */

int32_t ListWalk(ListO* list, ListWalkFunctionT function, void* cookie) {
    if (list == nullptr)
        return 0;
    if (!isList(list) || function == nullptr) {
        fault(43, true, "ListWalk - bad argument(s)");
        return 0;
    }
    int32_t result = 1;
    ListNodeO* node = list->first;
    while (node != nullptr && result == 1) {
        ListNodeO* next = node->next; /* the callback may remove the node it is given */
        result = function(cookie, node);
        node = next;
    }
    return result;
}

int32_t ListWalkBackwards(ListO* list, ListWalkFunctionT function, void* cookie) {
    if (list == nullptr)
        return 0;
    if (!isList(list) || function == nullptr) {
        fault(44, true, "Bad argument(s)");
        return 0;
    }
    int32_t result = 1;
    ListNodeO* node = list->last;
    while (node != nullptr && result == 1) {
        ListNodeO* previous = node->previous;
        result = function(cookie, node);
        node = previous;
    }
    return result;
}

int32_t ListSearch(ListO* list, ListSearchFunctionT function, void* cookie, ListNodeO** out) {
    if (list == nullptr)
        return 0;
    if (!isList(list) || function == nullptr) {
        fault(45, true, "ListSearch - bad argument(s)");
        return 0;
    }
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        if (function(cookie, node->item) != 0) {
            if (out != nullptr)
                *out = node;
            return 1;
        }
    }
    return 0;
}

int32_t ListSearchBackwards(ListO* list, ListSearchFunctionT function, void* cookie, ListNodeO** out) {
    if (list == nullptr)
        return 0;
    if (!isList(list) || function == nullptr) {
        fault(46, true, "ListSearchBackwards - bad argument(s)");
        return 0;
    }
    for (ListNodeO* node = list->last; node != nullptr; node = node->previous) {
        if (function(cookie, node->item) != 0) {
            if (out != nullptr)
                *out = node;
            return 1;
        }
    }
    return 0;
}

int32_t ListFindNode(ListNodeO** out, ListO* list, void* object) {
    if (list == nullptr) {
        fault(47, false, "ListFindNode - invalid arguments");
        return 0;
    }
    if (!isList(list)) {
        fault(48, true, "ListFindNode - not a list");
        return 0;
    }
    if (!fits(list, object)) {
        fault(49, true, "ListFindNode - wrong item type for this list");
        return 0;
    }
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        if (node->item == object) {
            if (out != nullptr)
                *out = node;
            return 1;
        }
    }
    return 0;
}

int32_t ListFindObjectInternal(void** out, ListO* list, uint32_t kind) {
    if (list == nullptr)
        return 0;
    if (!isList(list)) {
        fault(50, true, "ListFindObject - bad argument(s)");
        return 0;
    }
    ListNodeO* node = firstOfKind(list, kind);
    if (node != nullptr && out != nullptr)
        *out = ObjIncRefCount(node->item) == 1 ? node->item : nullptr;
    ModuleTrace(51, 0, TRACE_LIBVERBOSE, "%s = ListFindObject(%p, %p, %lx)", node ? "TRUE" : "FALSE",
                static_cast<void*>(out), static_cast<void*>(list), static_cast<unsigned long>(kind));
    return node != nullptr ? 1 : 0;
}

/* ---- Positions ---- */

int32_t ListGetNthItem(void** out, ListO* list, int32_t n) {
    if (list == nullptr)
        return 0;
    if (!isList(list) || out == nullptr) {
        fault(52, true, "ListGetNthItem - Invalid arguments");
        return 0;
    }
    if (n < 1 || n > list->count)
        return 0;
    ListNodeO* node = nthNode(list, n);
    if (node == nullptr)
        return 0;
    *out = ObjIncRefCount(node->item) == 1 ? node->item : nullptr;
    return 1;
}

int32_t ListGetNthNode(ListNodeO** out, ListO* list, int32_t n) {
    if (list == nullptr)
        return 0;
    if (!isList(list) || out == nullptr) {
        fault(53, true, "ListGetNthNode - Invalid arguments");
        return 0;
    }
    ListNodeO* node = n >= 1 && n <= list->count ? nthNode(list, n) : nullptr;
    if (node == nullptr) {
        fault(54, false, "ListGetNthNode - Index out of range");
        return 0;
    }
    *out = node;
    return 1;
}

int32_t ListSetNthItem(void* object, ListO* list, int32_t n) {
    if (list == nullptr)
        return 0;
    /* A typed list takes only its own kind here too, as every other way in. */
    if (!isList(list) || object == nullptr || ObjHasValidGlobalMagic(object) != 1 || !fits(list, object)) {
        fault(55, false, "ListSetNthItem(%p, %p, %ld) - bad params", object, static_cast<void*>(list),
              long(n));
        return 0;
    }
    if (n > list->count) {
        fault(56, false, "ListSetNthItem - Index out of range (Index %ld, list has %ld items)", long(n),
              long(list->count));
        return 0;
    }
    if (n < 1)
        return 0;
    ListNodeO* node = nthNode(list, n);
    if (node == nullptr)
        return 0;
    replaceItem(node, object);
    return 1;
}

int32_t ListGetItemIndex(ListNodeO* node) {
    if (!isNode(node))
        return -1;
    int32_t index = 0;
    for (ListNodeO* before = node->previous; before != nullptr; before = before->previous)
        ++index;
    return index;
}

int32_t ListNodeReplaceObject(ListNodeO* node, void* object) {
    if (!isNode(node) || !isList(node->list))
        return 0;
    if (!fits(node->list, object)) {
        fault(57, true, "Invalid Object %s", ObjNameFromObject(object));
        return 0;
    }
    replaceItem(node, object);
    return 1;
}

void ListGetItemCount(ListO* list, int32_t* out) {
    int32_t count = 0;
    if (list != nullptr) {
        if (isList(list))
            count = list->count;
        else
            fault(58, true, "ListGetItemCount - not a list");
    }
    if (out != nullptr)
        *out = count;
}

/* ---- Other operations ---- */

int32_t ListRotate(void** out, ListO* list) {
    if (list == nullptr)
        return 0;
    if (!isList(list)) {
        fault(59, false, "ListRotate - not a list!");
        return 0;
    }
    if (list->first == nullptr) {
        ModuleTrace(60, 1, TRACE_LIBNORMAL, "ListRotate - empty list!");
        return 0;
    }
    if (list->first != list->last) {
        ListNodeO* node = list->first;
        detach(node);
        linkLast(list, node);
    }
    if (out != nullptr)
        *out = ObjIncRefCount(list->last->item) == 1 ? list->last->item : nullptr;
    return 1;
}

int32_t ListSetCookie(ListO* list, void* cookie) {
    if (!isList(list))
        return 0;
    if (cookie != nullptr && ObjIncRefCount(cookie) != 1)
        return 0;
    void* old = list->cookie;
    list->cookie = cookie;
    ObjRelease(&old);
    return 1;
}

int32_t ListVerify(ListO* list) {
    if (list == nullptr)
        return 0;
    if (!isList(list)) {
        fault(61, false, "Invalid list header");
        return 0;
    }
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        if (!isNode(node)) {
            fault(62, false, "Corrupt node in list");
            return 0;
        }
        if (!fits(list, node->item)) {
            fault(63, false, "Corrupt item in list");
            return 0;
        }
    }
    return 1;
}

/* ---- Extension lists ---- */

int32_t ListSetExtensionItem(ListO** variable, void* object) {
    if (variable == nullptr || object == nullptr)
        return 0;
    if (*variable == nullptr) {
        ModuleTrace(64, 0, TRACE_LIBVERBOSE, "Created new extension list");
        *variable = ListNewFromPool(0, defaultPool());
    }
    ListO* list = *variable;
    if (!isList(list)) {
        fault(65, false, "Extension object is not a list!");
        return 0;
    }
    ListNodeO* present = firstOfKind(list, kindOf(object));
    if (present != nullptr) {
        ModuleTrace(66, 0, TRACE_LIBVERBOSE, "Extension item already present, removing");
        /* The caller's reference keeps the object alive if it was the one present. */
        dropNode(present);
    }
    return ListAddLastItem(list, object);
}

int32_t ListGetExtensionItem(void** out, ListO* list, uint32_t kind) {
    if (!isList(list))
        return 0;
    ListNodeO* node = firstOfKind(list, kind);
    if (node == nullptr)
        return 0;
    ModuleTrace(67, 0, TRACE_LIBVERBOSE, "Found specified extension item");
    if (out != nullptr)
        *out = ObjIncRefCount(node->item) == 1 ? node->item : nullptr;
    return 1;
}

int32_t ListRemoveExtensionItem(ListO* list, uint32_t kind) {
    if (!isList(list))
        return 0;
    ListNodeO* node = firstOfKind(list, kind);
    if (node == nullptr)
        return 0;
    ModuleTrace(68, 0, TRACE_LIBVERBOSE, "Found specified extension item");
    dropNode(node);
    return 1;
}

/* ---- Sorting ---- */

int32_t ListSort(ListO* list, ObjCompareT compare) {
    if (list == nullptr)
        return 0;
    if (!isList(list) || compare == nullptr) {
        fault(69, true, "ListSort - Invalid arguments");
        return 0;
    }
    if (list->count < 0) {
        fault(70, false, "ListSort - List has negative itemcount(!)");
        return 0;
    }
    if (list->count < 2)
        return 1;
    int32_t last = list->count - 1;
    return sortItems(list, "ListSort - munged your list, sorry", 71,
                     [=](void** array) { ObjQuickSort(array, last, compare); });
}

int32_t ListSortWithCookie(ListO* list, ObjCompareWithCookieT compare, void* cookie) {
    if (list == nullptr)
        return 0;
    if (!isList(list) || compare == nullptr) {
        fault(73, true, "ListSort - Invalid arguments");
        return 0;
    }
    if (list->count < 0) {
        fault(74, false, "ListSort - List has negative itemcount(!)");
        return 0;
    }
    if (list->count < 2)
        return 1;
    int32_t last = list->count - 1;
    return sortItems(list, "ListSort - munged your list, sorry", 75,
                     [=](void** array) { sortThreeWay(array, 0, last, compare, cookie); });
}

int32_t ListHeapSort(ListO* list, ObjCompareWithCookieT compare, void* cookie, int32_t* changed) {
    if (list == nullptr)
        return 0;
    if (!isList(list) || compare == nullptr || changed == nullptr) {
        fault(77, false, "One or more invalid arguments passed to ListHeapSort");
        return 0;
    }
    if (list->count < 0) {
        fault(78, false, "ListHeapSort got list with negative count of nodes!");
        return 0;
    }
    if (list->count < 2)
        return 1;
    int32_t count = list->count;
    return sortItems(list, "ListHeapSort - munged your list, sorry", 79,
                     [=](void** array) { ObjHeapSort(array, count, compare, cookie, changed); });
}

} // extern "C"
