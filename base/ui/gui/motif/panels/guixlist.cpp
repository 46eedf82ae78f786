/*
 * guixlist - extended lists (see guixlist.h).
 */
#include "guixlist.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <Xm/List.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("GUIXLIST")

namespace {

Widget WidgetOf(GuiXList* list) {
    return list != nullptr && list->listWidget != nullptr ? *list->listWidget : nullptr;
}

/* Empty - a new empty attachment */
ObjDataFieldO* Empty() {
    return ObjDataFieldNew(nullptr, 0);
}

/* RemoveAttachment - drops attachment position (valid) */
int32_t RemoveAttachment(GuiXList* list, int32_t position) {
    ListNodeO* node = nullptr;
    if (!ListGetNthNode(&node, list->attachments, position) || node == nullptr)
        return 0;
    return ListRemoveItem(node);
}

} // namespace

extern "C" {

/* GuiXListCreate - a new extended list over a screen's list widget variable */
int32_t GuiXListCreate(GuiXList** out, Widget* listWidget) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    auto* list = static_cast<GuiXList*>(calloc(1, sizeof(GuiXList)));
    if (list == nullptr)
        return 0;
    list->listWidget = listWidget;
    list->attachments = ListNewFromPool(0, MemGetDefaultPoolId());
    if (list->attachments == nullptr) {
        free(list);
        return 0;
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "created new extended list");
    *out = list;
    return 1;
}

/* GuiXListDestroy - releases the attachments and the record; the widget is left alone */
void GuiXListDestroy(GuiXList* list) {
    if (list == nullptr)
        return;
    ObjRelease(&list->attachments);
    free(list);
}

/* GuiXListDeleteAll - every row and attachment goes */
int32_t GuiXListDeleteAll(GuiXList* list) {
    if (list == nullptr)
        return 0;
    ObjRelease(&list->attachments);
    list->attachments = ListNewFromPool(0, MemGetDefaultPoolId());
    if (Widget w = WidgetOf(list))
        XmListDeleteAllItems(w);
    return list->attachments != nullptr ? 1 : 0;
}

/* GuiXListCount - the number of rows */
int32_t GuiXListCount(GuiXList* list) {
    int32_t count = 0;
    if (list != nullptr && list->attachments != nullptr)
        ListGetItemCount(list->attachments, &count);
    return count;
}

/* GuiXListIsValidPosition - 1 for a position of a row */
int32_t GuiXListIsValidPosition(GuiXList* list, int32_t position) {
    return list != nullptr && position >= 1 && position <= GuiXListCount(list) ? 1 : 0;
}

/* GuiXListAddItem - appends a row with an empty attachment */
int32_t GuiXListAddItem(GuiXList* list, XmString item) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "In GuiXListAddItem");
    return GuiXListAddItemAtPosition(list, item, 0);
}

/* GuiXListAddString - GuiXListAddItem from a text */
int32_t GuiXListAddString(GuiXList* list, const char* text) {
    return GuiXListAddStringAtPosition(list, text, 0);
}

/* GuiXListAddItemAtPosition - inserts a row at a position (0 or count + 1 appends) */
int32_t GuiXListAddItemAtPosition(GuiXList* list, XmString item, int32_t position) {
    Widget w = WidgetOf(list);
    const int32_t count = GuiXListCount(list);
    if (w == nullptr || position < 0 || position > count + 1)
        return 0;
    ObjDataFieldO* attachment = Empty();
    if (attachment == nullptr)
        return 0;
    int32_t result = 0;
    if (position == 0 || position == count + 1) {
        result = ListAddLastItem(list->attachments, attachment);
    } else {
        ListNodeO* before = nullptr;
        if (ListGetNthNode(&before, list->attachments, position) && before != nullptr)
            result = ListInsertBefore(before, attachment);
    }
    ObjRelease(&attachment);
    if (result != 1) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Falied to add new extended list attachment");
        return 0;
    }
    XmListAddItemUnselected(w, item, position == count + 1 ? 0 : position);
    return result;
}

/* GuiXListAddStringAtPosition - the same from a text */
int32_t GuiXListAddStringAtPosition(GuiXList* list, const char* text, int32_t position) {
    XmString item = XmStringCreateLocalized(const_cast<char*>(text != nullptr ? text : ""));
    const int32_t result = GuiXListAddItemAtPosition(list, item, position);
    XmStringFree(item);
    return result;
}

/* GuiXListSetData - a row's attachment becomes a copy of size bytes (position 0: the last row) */
int32_t GuiXListSetData(GuiXList* list, const void* data, int32_t size, int32_t position) {
    const int32_t count = GuiXListCount(list);
    if (list == nullptr || position < 0 || position > count || count == 0 || size < 0 ||
        (data == nullptr && size > 0))
        return 0;
    ListNodeO* node = nullptr;
    if (!ListGetNthNode(&node, list->attachments, position == 0 ? count : position) || node == nullptr)
        return 0;
    ObjDataFieldO* attachment = ObjDataFieldNew(data, size);
    if (attachment == nullptr)
        return 0;
    const int32_t result = ListInsertBefore(node, attachment);
    ObjRelease(&attachment);
    if (result != 1)
        return 0;
    ListRemoveItem(node);
    return 1;
}

/* GuiXListAddItemWithData - appends a row with a copy of size bytes */
int32_t GuiXListAddItemWithData(GuiXList* list, XmString item, const void* data, int32_t size) {
    if (!GuiXListAddItem(list, item))
        return 0;
    return GuiXListSetData(list, data, size, 0);
}

/* GuiXListAddStringWithData - the same from a text */
int32_t GuiXListAddStringWithData(GuiXList* list, const char* text, const void* data, int32_t size) {
    XmString item = XmStringCreateLocalized(const_cast<char*>(text != nullptr ? text : ""));
    const int32_t result = GuiXListAddItemWithData(list, item, data, size);
    XmStringFree(item);
    return result;
}

/* GuiXListDeletePosition - removes a row and its attachment */
int32_t GuiXListDeletePosition(GuiXList* list, int32_t position) {
    Widget w = WidgetOf(list);
    if (w == nullptr || !GuiXListIsValidPosition(list, position) || !RemoveAttachment(list, position))
        return 0;
    XmListDeletePos(w, position);
    return 1;
}

/* GuiXListDeleteItem - removes the row showing an item and its attachment */
int32_t GuiXListDeleteItem(GuiXList* list, XmString item) {
    Widget w = WidgetOf(list);
    if (w == nullptr)
        return 0;
    const int position = XmListItemPos(w, item);
    return position > 0 ? GuiXListDeletePosition(list, position) : 0;
}

/* GuiXListGetData - a new reference to a row's attachment */
int32_t GuiXListGetData(ObjDataFieldO** out, GuiXList* list, int32_t position) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!GuiXListIsValidPosition(list, position)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Unable to get list attachment at bad index %ld",
                    static_cast<long>(position));
        return 0;
    }
    void* item = nullptr;
    if (!ListGetNthItem(&item, list->attachments, position) || item == nullptr)
        return 0;
    *out = static_cast<ObjDataFieldO*>(item);
    return 1;
}

/* GuiXListGetSelections - the selected positions (the caller's, XtFree) and items (the widget's) */
int32_t GuiXListGetSelections(GuiXList* list, int** positions, XmString** items, int32_t* count) {
    Widget w = WidgetOf(list);
    if (w == nullptr || positions == nullptr || count == nullptr)
        return 0;
    *positions = nullptr;
    *count = 0;
    int found = 0;
    if (!XmListGetSelectedPos(w, positions, &found) || found <= 0) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "No items selected");
        return 0;
    }
    *count = found;
    if (items == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got selected list positions but no strings");
        return 0;
    }
    int itemCount = 0;
    XtVaGetValues(w, XmNselectedItems, items, XmNselectedItemCount, &itemCount, nullptr);
    if (itemCount != found) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "List widget positions count and strings count do not match");
        return 0;
    }
    return 1;
}

/* GuiXListMoveSelected - appends the given rows with their data to another list, and with
   deleteFromSource 1 removes from the source exactly the rows that were moved */
int32_t GuiXListMoveSelected(GuiXList* source, GuiXList* destination, XmString* items, int* positions,
                             int32_t count, int32_t deleteFromSource) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Number of selection is %d", count);
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Source list length is %ld",
                static_cast<long>(GuiXListCount(source)));
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Destination list length is %ld",
                static_cast<long>(GuiXListCount(destination)));
    if (source == nullptr || destination == nullptr || count < 0 ||
        (count > 0 && (items == nullptr || positions == nullptr)))
        return 0;
    std::vector<int> moved;
    int32_t result = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!GuiXListIsValidPosition(source, positions[i])) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "got bad source list index %d", positions[i]);
            continue;
        }
        ObjDataFieldO* attachment = nullptr;
        if (!GuiXListGetData(&attachment, source, positions[i]) || attachment == nullptr) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Unable to get list attachment at index %d", positions[i]);
            continue;
        }
        const int32_t added =
            GuiXListAddItemWithData(destination, items[i], attachment->data, attachment->size);
        ObjRelease(&attachment);
        if (!added) {
            ModuleTrace(1, 0, TRACE_ALWAYS, "failed to add to destination list");
            result = 0;
            break;
        }
        result = 1;
        moved.push_back(positions[i]);
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "added to end of destination list");
    }
    if (deleteFromSource != 1) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Not deleting source list nodes");
        return result;
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Deleting source list nodes");
    /* Highest first, so the lower positions stay valid whatever order they were given in. */
    std::sort(moved.begin(), moved.end());
    moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
    for (auto at = moved.rbegin(); at != moved.rend(); ++at) {
        if (!GuiXListDeletePosition(source, *at)) {
            ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to delete listnode from source list");
            result = 0;
            continue;
        }
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "removed source list item at position %d", *at);
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "list length is %d", GuiXListCount(source));
    }
    return result;
}

} // extern "C"
