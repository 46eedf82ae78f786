/*
 * indexedlist - the GUI's handle tables (see indexedlist.h). One search serves every
 * operation: by index (used or free), or, with -2, for the first free item.
 */
#include "indexedlist.h"

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("GUIINDEXEDLIST")

namespace {

constexpr int32_t kFirstFree = -2;

/* Search - the first item that is free (kFirstFree) or has the index; null when none */
IndexedListItemO* Search(IndexedListO* list, int32_t index) {
    if (list == nullptr || list->items == nullptr || list->items->first == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Indexed list is empty");
        return nullptr;
    }
    for (ListNodeO* node = list->items->first; node != nullptr; node = node->next) {
        auto* item = static_cast<IndexedListItemO*>(node->item);
        if (item == nullptr) {
            ModuleTrace(1, 0, TRACE_ALWAYS, "Error, Indexed list contains null IndexedListItem");
            continue;
        }
        if (index == kFirstFree ? !item->used : item->index == index)
            return item;
    }
    return nullptr;
}

/* Find - the item of an index, tracing a search that fails */
IndexedListItemO* Find(IndexedListO* list, int32_t index) {
    IndexedListItemO* item = Search(list, index);
    if (item == nullptr)
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "List search for index %ld failed", static_cast<long>(index));
    return item;
}

} // namespace

extern "C" {

/* GuiIndexedListCreate - a new, empty, unbounded list, or null */
IndexedListO* GuiIndexedListCreate(void) {
    IndexedListO* list = nullptr;
    if (!ObjCreate(&list, IndexedListO, INDEXED_LIST_MAGIC, INDEXED_LIST_FORMAT, MemGetDefaultPoolId())) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create unique list");
        return nullptr;
    }
    list->items = ListNewFromPool(INDEXED_LIST_ITEM_MAGIC, MemGetDefaultPoolId());
    if (list->items == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "List creation failed in indexedlist");
        ObjRelease(&list);
        return nullptr;
    }
    list->capacity = -1;
    return list;
}

/* GuiIndexedListSetCapacity - sets the most items the list may hold, -1 for no bound */
void GuiIndexedListSetCapacity(IndexedListO* list, int32_t capacity) {
    if (list != nullptr)
        list->capacity = capacity;
}

/* GuiIndexedListAddItem - stores a pointer under the first free index; the index, or -1 */
int32_t GuiIndexedListAddItem(IndexedListO* list, void* pointer) {
    if (list == nullptr)
        return -1;
    if (IndexedListItemO* item = Search(list, kFirstFree)) {
        item->used = 1;
        item->pointer = pointer;
        return item->index;
    }
    int32_t count = GuiIndexedListGetCount(list);
    if (static_cast<uint32_t>(list->capacity) != UINT32_MAX &&
        static_cast<uint32_t>(count) >= static_cast<uint32_t>(list->capacity)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Indexed list has reached maximum capacity");
        return -1;
    }
    IndexedListItemO* item = nullptr;
    if (list->items == nullptr || !ObjCreate(&item, IndexedListItemO, INDEXED_LIST_ITEM_MAGIC,
                                             INDEXED_LIST_ITEM_FORMAT, MemGetDefaultPoolId())) {
        ModuleTrace(1, 0, TRACE_ALWAYS,
                    "Failed to add item to indexed list, unable to create indexed list node");
        return -1;
    }
    item->used = 1;
    item->index = count + 1;
    item->pointer = pointer;
    int32_t index = item->index;
    if (!ListPushLastItemInternal(list->items, reinterpret_cast<void**>(&item))) {
        ObjRelease(&item);
        ModuleTrace(1, 0, TRACE_ALWAYS,
                    "Failed to add item to indexed list, unable to create indexed list node");
        return -1;
    }
    return index;
}

/* GuiIndexedListGetItem - the pointer under an index, or null when none or free */
void* GuiIndexedListGetItem(IndexedListO* list, int32_t index) {
    IndexedListItemO* item = Find(list, index);
    return item != nullptr && item->used ? item->pointer : nullptr;
}

/* GuiIndexedListRemoveItem - frees an index's item: 1 when the item exists */
int32_t GuiIndexedListRemoveItem(IndexedListO* list, int32_t index) {
    if (list == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Attempt to get item from null indexed list");
        return 0;
    }
    IndexedListItemO* item = Find(list, index);
    if (item == nullptr)
        return 0;
    item->used = 0;
    item->pointer = nullptr;
    return 1;
}

/* GuiIndexedListTakeItem - the pointer under an index, whose item becomes free */
void* GuiIndexedListTakeItem(IndexedListO* list, int32_t index) {
    IndexedListItemO* item = Find(list, index);
    if (item == nullptr)
        return nullptr;
    void* pointer = item->used ? item->pointer : nullptr;
    item->used = 0;
    item->pointer = nullptr;
    return pointer;
}

/* GuiIndexedListGetCount - the number of items, used and free */
int32_t GuiIndexedListGetCount(IndexedListO* list) {
    if (list == nullptr || list->items == nullptr)
        return 0;
    int32_t count = 0;
    ListGetItemCount(list->items, &count);
    return count;
}

/* GuiIndexedListGetFreeCapacity - capacity minus the number of items */
int32_t GuiIndexedListGetFreeCapacity(IndexedListO* list) {
    if (list == nullptr)
        return 0;
    return list->capacity - GuiIndexedListGetCount(list);
}

/* GuiIndexedListDestroy - releases the list and its items, not the stored pointers */
void GuiIndexedListDestroy(IndexedListO** list) {
    if (list != nullptr && *list != nullptr)
        ObjRelease(list);
}

} // extern "C"
