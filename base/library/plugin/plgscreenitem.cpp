/*
 * NAME
 *      plgscreenitem - the creators of the 27 screen item types
 *
 * SUMMARY
 *      Every creator builds the type part first, so that an item is never placed without
 *      it, then places the item (the tree's node takes its reference), gives it its id and
 *      hands the type part over. A creation that fails leaves the screen and the caller's
 *      id variable as they were (the item counter included).
 *
 * DIAGNOSTICS
 *      Each creator traces its call (PLGLIB, LIBVERBOSE); the texts of the password types
 *      are traced as "(hidden)".
 */
#include "plugin/plgscreenitem.h"

#include <stdarg.h>
#include <stdio.h>

#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("PLGLIB")

namespace {

using hv::ScopedObject;

char* copyText(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

template <typename Part> Part* newPart(uint32_t magic, const char* format) {
    Part* part = nullptr;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&part), int32_t(sizeof(Part)), magic, format, nullptr,
                           MemGetDefaultPoolId()))
        return nullptr;
    return part;
}

/* place - puts a new item of the type, with its type part (taken over, may be null), under
 * the parent; the placed item, borrowed from the tree, or null */
ScreenItemO* place(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t type, void* part,
                   bool counterAsId = false) {
    ScopedObject<void> owned(part);
    if (!ObjCheckType(screen, PLG_SCREEN_MAGIC))
        return nullptr;
    ScopedObject<ScreenItemO> item;
    if (!ObjCreate(item.out(), ScreenItemO, SCREEN_ITEM_MAGIC, SCREEN_ITEM_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    if (PlgAddToScreenTree(screen->tree, item.p, parent) == nullptr) {
        ModuleTrace(401, 1, TRACE_LIBNORMAL, "Failed to add screen item to parent %ld", long(parent));
        return nullptr;
    }
    item.p->type = type;
    if (counterAsId)
        item.p->id = screen->itemCounter;
    PlgAssignId(item.p, id, screen);
    item.p->typePart = owned.take();
    return item.p; /* the tree's node keeps its own reference */
}

int32_t plain(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t type) {
    return place(screen, id, parent, type, nullptr) != nullptr ? 1 : 0;
}

template <typename Part>
int32_t oneText(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t type, uint32_t magic,
                const char* format, const char* text) {
    Part* part = newPart<Part>(magic, format);
    if (part == nullptr)
        return 0;
    part->text = copyText(text);
    return place(screen, id, parent, type, part) != nullptr ? 1 : 0;
}

template <typename Part>
int32_t textAndFlag(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t type, uint32_t magic,
                    const char* format, const char* text, int32_t selected) {
    Part* part = newPart<Part>(magic, format);
    if (part == nullptr)
        return 0;
    part->text = copyText(text);
    part->selected = selected ? 1 : 0;
    return place(screen, id, parent, type, part) != nullptr ? 1 : 0;
}

/* stringList - a LIST of OBJ_STRING from n text arguments */
ListO* stringList(int32_t n, va_list args) {
    ListO* list = nullptr;
    if (!ListCreateFromPool(&list, OBJ_STRING_MAGIC, MemGetDefaultPoolId()))
        return nullptr;
    for (int32_t i = 0; i < n; i++) {
        ObjStringO* text = ObjStringNew(va_arg(args, const char*));
        if (text == nullptr || !ListPushLastItemInternal(list, reinterpret_cast<void**>(&text))) {
            ObjRelease(&text);
            ObjRelease(&list);
            return nullptr;
        }
    }
    return list;
}

/* addEntries - one entry per text of the list (OBJ_STRING items only), without ids */
int32_t addEntries(PlgScreenO* screen, int32_t holderId, ListO* list, bool combo) {
    if (!ObjCheckType(screen, PLG_SCREEN_MAGIC) || !ObjCheckType(list, LIST_MAGIC))
        return 0;
    if (list->itemKind != 0 && list->itemKind != OBJ_STRING_MAGIC)
        return 0;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        if (!ObjCheckType(node->item, OBJ_STRING_MAGIC))
            continue;
        const char* text = ObjGetString(node->item);
        if (combo)
            PlgCreateComboItem(screen, nullptr, holderId, text);
        else
            PlgCreateListItem(screen, nullptr, holderId, text, 0);
    }
    return 1;
}

} // namespace

extern "C" {

int32_t PlgScreenItemTypeIsSecret(int32_t type) {
    return type == PLG_ITEM_CHANGE_PWD || type == PLG_ITEM_GET_PASSWORD || type == PLG_ITEM_ENC_STRING;
}

int32_t PlgCreateGroupBox(PlgScreenO* screen, int32_t* id, int32_t parent, const char* label) {
    ModuleTrace(402, 0, TRACE_LIBVERBOSE, "PlgCreateGroupBox(%p, %p, %ld, %s)", static_cast<void*>(screen),
                static_cast<void*>(id), long(parent), hv::orNull(label));
    GroupBoxO* part = newPart<GroupBoxO>(GROUP_BOX_MAGIC, GROUP_BOX_FORMAT);
    if (part == nullptr)
        return 0;
    part->label = copyText(label);
    return place(screen, id, parent, PLG_ITEM_GROUP_BOX, part) != nullptr ? 1 : 0;
}

int32_t PlgCreateTabMgr(PlgScreenO* screen, int32_t* id, int32_t parent) {
    ModuleTrace(403, 0, TRACE_LIBVERBOSE, "PlgCreateTabMgr(%p, %p, %ld)", static_cast<void*>(screen),
                static_cast<void*>(id), long(parent));
    return plain(screen, id, parent, PLG_ITEM_TAB_MGR);
}

int32_t PlgCreateTabPage(PlgScreenO* screen, int32_t* id, int32_t parent, const char* label) {
    ModuleTrace(404, 0, TRACE_LIBVERBOSE, "PlgCreateTabPage(%p, %p, %ld, %s)", static_cast<void*>(screen),
                static_cast<void*>(id), long(parent), hv::orNull(label));
    TabPageO* part = newPart<TabPageO>(TAB_PAGE_MAGIC, TAB_PAGE_FORMAT);
    if (part == nullptr)
        return 0;
    part->label = copyText(label);
    return place(screen, id, parent, PLG_ITEM_TAB_PAGE, part) != nullptr ? 1 : 0;
}

int32_t PlgCreateComboBox(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t selected, int32_t editable,
                          int32_t width) {
    ModuleTrace(405, 0, TRACE_LIBVERBOSE, "PlgCreateComboBox(%p, %p, %ld, %s, %ld)",
                static_cast<void*>(screen), static_cast<void*>(id), long(selected),
                editable ? "TRUE" : "FALSE", long(width));
    ComboBoxO* part = newPart<ComboBoxO>(COMBO_BOX_MAGIC, COMBO_BOX_FORMAT);
    if (part == nullptr)
        return 0;
    part->selected = selected;
    part->editable = editable ? 1 : 0;
    part->width = width;
    return place(screen, id, parent, PLG_ITEM_COMBO_BOX, part) != nullptr ? 1 : 0;
}

/* PlgCreateComboItem - an entry; the k-th entry of a box created with selected number k
 * becomes the box's selected text */
int32_t PlgCreateComboItem(PlgScreenO* screen, int32_t* id, int32_t parent, const char* text) {
    ModuleTrace(406, 0, TRACE_LIBVERBOSE, "PlgCreateComboItem(%p, %p, %ld, %s)", static_cast<void*>(screen),
                static_cast<void*>(id), long(parent), hv::orNull(text));
    ComboItemO* part = newPart<ComboItemO>(COMBO_ITEM_MAGIC, COMBO_ITEM_FORMAT);
    if (part == nullptr)
        return 0;
    part->text = copyText(text);
    if (place(screen, id, parent, PLG_ITEM_COMBO_ITEM, part) == nullptr)
        return 0;
    TreeNodeO* holder = PlgGetScreenTreeNodeFromId(screen->tree, parent);
    auto* box = holder != nullptr ? static_cast<ScreenItemO*>(holder->object) : nullptr;
    if (box != nullptr && ObjCheckType(box->typePart, COMBO_BOX_MAGIC)) {
        auto* combo = static_cast<ComboBoxO*>(box->typePart);
        if (TreeNodeChildCount(holder) == combo->selected) {
            MemFree(&combo->text);
            combo->text = copyText(text);
        }
    }
    return 1;
}

int32_t PlgCreateListBox(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t multiple) {
    ModuleTrace(407, 0, TRACE_LIBVERBOSE, "PlgCreateListBox(%p, %p, %ld, %ld)", static_cast<void*>(screen),
                static_cast<void*>(id), long(parent), long(multiple));
    ListBoxO* part = newPart<ListBoxO>(LIST_BOX_MAGIC, LIST_BOX_FORMAT);
    if (part == nullptr)
        return 0;
    part->multiple = multiple ? 1 : 0;
    return place(screen, id, parent, PLG_ITEM_LIST_BOX, part) != nullptr ? 1 : 0;
}

int32_t PlgCreateListItem(PlgScreenO* screen, int32_t* id, int32_t parent, const char* text,
                          int32_t selected) {
    ModuleTrace(408, 0, TRACE_LIBVERBOSE, "PlgCreateListItem(%p, %p, %ld, %s, %ld)",
                static_cast<void*>(screen), static_cast<void*>(id), long(parent), hv::orNull(text),
                long(selected));
    return textAndFlag<ListItemO>(screen, id, parent, PLG_ITEM_LIST_ITEM, LIST_ITEM_MAGIC, LIST_ITEM_FORMAT,
                                  text, selected);
}

int32_t PlgCreateTreeHolderItem(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t number, void* tree) {
    ModuleTrace(409, 0, TRACE_LIBVERBOSE, "PlgCreateTreeHolderItem(%p, %p, %ld, %ld, %p)",
                static_cast<void*>(screen), static_cast<void*>(id), long(parent), long(number), tree);
    TreeHolderO* part = newPart<TreeHolderO>(TREE_HOLDER_MAGIC, TREE_HOLDER_FORMAT);
    if (part == nullptr)
        return 0;
    part->number = number;
    if (tree != nullptr && ObjIncRefCount(tree))
        part->tree = tree;
    return place(screen, id, parent, PLG_ITEM_TREE_HOLDER, part) != nullptr ? 1 : 0;
}

int32_t PlgCreateSelectionItem(PlgScreenO* screen, int32_t* id, int32_t parent, const char* text,
                               int32_t selected) {
    ModuleTrace(410, 0, TRACE_LIBVERBOSE, "PlgCreateSelectionItem(%p, %p, %ld, %s, %ld)",
                static_cast<void*>(screen), static_cast<void*>(id), long(parent), hv::orNull(text),
                long(selected));
    return textAndFlag<SelectionItemO>(screen, id, parent, PLG_ITEM_SELECTION, SELECTION_ITEM_MAGIC,
                                       SELECTION_ITEM_FORMAT, text, selected);
}

int32_t PlgCreateRadioMgr(PlgScreenO* screen, int32_t* id, int32_t parent) {
    ModuleTrace(411, 0, TRACE_LIBVERBOSE, "PlgCreateRadioMgr(%p, %p, %ld)", static_cast<void*>(screen),
                static_cast<void*>(id), long(parent));
    return plain(screen, id, parent, PLG_ITEM_RADIO_MGR);
}

int32_t PlgCreateRadioButton(PlgScreenO* screen, int32_t* id, int32_t parent, const char* text,
                             int32_t selected) {
    ModuleTrace(412, 0, TRACE_LIBVERBOSE, "PlgCreateRadioButton(%p, %p, %ld, %s, %ld)",
                static_cast<void*>(screen), static_cast<void*>(id), long(parent), hv::orNull(text),
                long(selected));
    return textAndFlag<RadioButtonO>(screen, id, parent, PLG_ITEM_RADIO_BUTTON, RADIO_BUTTON_MAGIC,
                                     RADIO_BUTTON_FORMAT, text, selected);
}

int32_t PlgCreatePushButton(PlgScreenO* screen, int32_t* id, int32_t parent, const char* label) {
    ModuleTrace(413, 0, TRACE_LIBVERBOSE, "PlgCreatePushButton(%p, %p, %ld, %s)", static_cast<void*>(screen),
                static_cast<void*>(id), long(parent), hv::orNull(label));
    PushButtonO* part = newPart<PushButtonO>(PUSH_BUTTON_MAGIC, PUSH_BUTTON_FORMAT);
    if (part == nullptr)
        return 0;
    part->label = copyText(label);
    return place(screen, id, parent, PLG_ITEM_PUSH_BUTTON, part) != nullptr ? 1 : 0;
}

int32_t PlgCreateEditBox(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t maxLength, int32_t width,
                         int32_t height, const char* text) {
    ModuleTrace(414, 0, TRACE_LIBVERBOSE, "PlgCreateEditBox(%p, %p, %ld, %ld, %ld, %ld, %s)",
                static_cast<void*>(screen), static_cast<void*>(id), long(parent), long(maxLength),
                long(width), long(height), hv::orNull(text));
    EditBoxO* part = newPart<EditBoxO>(EDIT_BOX_MAGIC, EDIT_BOX_FORMAT);
    if (part == nullptr)
        return 0;
    *part = EditBoxO{maxLength, width, height, copyText(text)};
    return place(screen, id, parent, PLG_ITEM_EDIT_BOX, part) != nullptr ? 1 : 0;
}

int32_t PlgCreateNumInputWithRange(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t value,
                                   int32_t maximum, int32_t minimum, int32_t width) {
    ModuleTrace(415, 0, TRACE_LIBVERBOSE, "PlgCreateNumInputWithRange(%p, %p, %ld, %ld, %ld, %ld, %ld)",
                static_cast<void*>(screen), static_cast<void*>(id), long(parent), long(value), long(maximum),
                long(minimum), long(width));
    auto* part =
        newPart<NumericInputWithRangeO>(NUMERIC_INPUT_WITH_RANGE_MAGIC, NUMERIC_INPUT_WITH_RANGE_FORMAT);
    if (part == nullptr)
        return 0;
    *part = NumericInputWithRangeO{value, maximum, minimum, width};
    return place(screen, id, parent, PLG_ITEM_NUM_INPUT, part) != nullptr ? 1 : 0;
}

int32_t PlgCreateWizzyList(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t n, ...) {
    ModuleTrace(416, 0, TRACE_LIBVERBOSE, "PlgCreateWizzyList(%p, %p, %ld, %ld)", static_cast<void*>(screen),
                static_cast<void*>(id), long(parent), long(n));
    WizzyListO* part = newPart<WizzyListO>(WIZZY_LIST_MAGIC, WIZZY_LIST_FORMAT);
    if (part == nullptr)
        return 0;
    va_list args;
    va_start(args, n);
    part->headings = stringList(n, args);
    va_end(args);
    if (part->headings == nullptr) {
        ObjRelease(&part);
        return 0;
    }
    return place(screen, id, parent, PLG_ITEM_WIZZY_LIST, part, true) != nullptr ? 1 : 0;
}

int32_t PlgCreateWizzyRow(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t selected, int32_t n, ...) {
    ModuleTrace(417, 0, TRACE_LIBVERBOSE, "PlgCreateWizzyRow(%p, %p, %ld, %ld, %ld)",
                static_cast<void*>(screen), static_cast<void*>(id), long(parent), long(selected), long(n));
    WizzyRowO* part = newPart<WizzyRowO>(WIZZY_ROW_MAGIC, WIZZY_ROW_FORMAT);
    if (part == nullptr)
        return 0;
    va_list args;
    va_start(args, n);
    part->values = stringList(n, args);
    va_end(args);
    part->selected = selected ? 1 : 0;
    if (part->values == nullptr) {
        ObjRelease(&part);
        return 0;
    }
    return place(screen, id, parent, PLG_ITEM_WIZZY_ROW, part) != nullptr ? 1 : 0;
}

int32_t PlgCreateProgressBar(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t percent) {
    ModuleTrace(418, 0, TRACE_LIBVERBOSE, "PlgCreateProgressBar(%p, %p, %ld, %ld)",
                static_cast<void*>(screen), static_cast<void*>(id), long(parent), long(percent));
    ProgressBarO* part = newPart<ProgressBarO>(PROGRESS_BAR_MAGIC, PROGRESS_BAR_FORMAT);
    if (part == nullptr)
        return 0;
    part->percent = percent;
    return place(screen, id, parent, PLG_ITEM_PROGRESS_BAR, part) != nullptr ? 1 : 0;
}

int32_t PlgCreateBitmap(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t number) {
    ModuleTrace(419, 0, TRACE_LIBVERBOSE, "PlgCreateBitmap(%p, %p, %ld, %ld)", static_cast<void*>(screen),
                static_cast<void*>(id), long(parent), long(number));
    BitmapO* part = newPart<BitmapO>(BITMAP_MAGIC, BITMAP_FORMAT);
    if (part == nullptr)
        return 0;
    part->number = number;
    return place(screen, id, parent, PLG_ITEM_BITMAP, part) != nullptr ? 1 : 0;
}

int32_t PlgCreateLabel(PlgScreenO* screen, int32_t* id, int32_t parent, const char* text) {
    ModuleTrace(420, 0, TRACE_LIBVERBOSE, "PlgCreateLabel(%p, %p, %ld, %s)", static_cast<void*>(screen),
                static_cast<void*>(id), long(parent), hv::orNull(text));
    return oneText<LabelO>(screen, id, parent, PLG_ITEM_LABEL, LABEL_MAGIC, LABEL_FORMAT, text);
}

int32_t PlgCreateIntegerLabel(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t number) {
    char text[24];
    snprintf(text, sizeof text, "%ld", long(number));
    return PlgCreateLabel(screen, id, parent, text);
}

int32_t PlgCreateRowColMgr(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t first, int32_t second) {
    ModuleTrace(421, 0, TRACE_LIBVERBOSE, "PlgCreateRowColMgr(%p, %p, %ld, %ld, %ld)",
                static_cast<void*>(screen), static_cast<void*>(id), long(parent), long(first), long(second));
    RowColO* part = newPart<RowColO>(ROW_COL_MAGIC, ROW_COL_FORMAT);
    if (part == nullptr)
        return 0;
    *part = RowColO{first, second};
    return place(screen, id, parent, PLG_ITEM_ROW_COL, part) != nullptr ? 1 : 0;
}

int32_t PlgCreateDateInput(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t time) {
    ModuleTrace(422, 0, TRACE_LIBVERBOSE, "PlgCreateDateInput(%p, %p, %ld, %ld)", static_cast<void*>(screen),
                static_cast<void*>(id), long(parent), long(time));
    DateInputO* part = newPart<DateInputO>(DATE_INPUT_MAGIC, DATE_INPUT_FORMAT);
    if (part == nullptr)
        return 0;
    part->time = time;
    return place(screen, id, parent, PLG_ITEM_DATE_INPUT, part) != nullptr ? 1 : 0;
}

int32_t PlgCreateTimeInput(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t time) {
    ModuleTrace(423, 0, TRACE_LIBVERBOSE, "PlgCreateTimeInput(%p, %p, %ld, %ld)", static_cast<void*>(screen),
                static_cast<void*>(id), long(parent), long(time));
    TimeInputO* part = newPart<TimeInputO>(TIME_INPUT_MAGIC, TIME_INPUT_FORMAT);
    if (part == nullptr)
        return 0;
    part->time = time;
    return place(screen, id, parent, PLG_ITEM_TIME_INPUT, part) != nullptr ? 1 : 0;
}

int32_t PlgCreateChangePwd(PlgScreenO* screen, int32_t* id, int32_t parent) {
    ModuleTrace(424, 0, TRACE_LIBVERBOSE, "PlgCreateChangePwd(%p, %p, %ld)", static_cast<void*>(screen),
                static_cast<void*>(id), long(parent));
    ChangePwdO* part = newPart<ChangePwdO>(CHANGE_PWD_MAGIC, CHANGE_PWD_FORMAT);
    if (part == nullptr)
        return 0;
    return place(screen, id, parent, PLG_ITEM_CHANGE_PWD, part) != nullptr ? 1 : 0;
}

int32_t PlgCreateGetPasswordBox(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t maxLength,
                                const char* key) {
    ModuleTrace(425, 0, TRACE_LIBVERBOSE, "PlgCreateGetPasswordBox(%p, %p, %ld, %ld, %s)",
                static_cast<void*>(screen), static_cast<void*>(id), long(parent), long(maxLength),
                key != nullptr ? "(hidden)" : "(null)");
    GetPasswordBoxO* part = newPart<GetPasswordBoxO>(GET_PASSWORD_BOX_MAGIC, GET_PASSWORD_BOX_FORMAT);
    if (part == nullptr)
        return 0;
    part->maxLength = maxLength;
    part->key = copyText(key);
    return place(screen, id, parent, PLG_ITEM_GET_PASSWORD, part) != nullptr ? 1 : 0;
}

int32_t PlgCreateStackedTabMgr(PlgScreenO* screen, int32_t* id, int32_t parent) {
    ModuleTrace(426, 0, TRACE_LIBVERBOSE, "PlgCreateStackedTabMgr(%p, %p, %ld)", static_cast<void*>(screen),
                static_cast<void*>(id), long(parent));
    return plain(screen, id, parent, PLG_ITEM_STACKED_TAB_MGR);
}

int32_t PlgCreateListBoxExtended(PlgScreenO* screen, int32_t* id, int32_t parent, int32_t multiple,
                                 int32_t first, int32_t second) {
    ModuleTrace(427, 0, TRACE_LIBVERBOSE, "PlgCreateListBoxExtended(%p, %p, %ld, %ld, %ld, %ld)",
                static_cast<void*>(screen), static_cast<void*>(id), long(parent), long(multiple), long(first),
                long(second));
    ListBoxExtO* part = newPart<ListBoxExtO>(LIST_BOX_EXT_MAGIC, LIST_BOX_EXT_FORMAT);
    if (part == nullptr)
        return 0;
    *part = ListBoxExtO{multiple ? 1 : 0, first, second};
    return place(screen, id, parent, PLG_ITEM_LIST_BOX_EXT, part) != nullptr ? 1 : 0;
}

int32_t PlgCreateEncStringBox(PlgScreenO* screen, int32_t* id, int32_t parent, const char* text) {
    ModuleTrace(428, 0, TRACE_LIBVERBOSE, "PlgCreateEncStringBox(%p, %p, %ld, %s)",
                static_cast<void*>(screen), static_cast<void*>(id), long(parent),
                text != nullptr ? "(hidden)" : "(null)");
    EncStringO* part = newPart<EncStringO>(ENC_STRING_MAGIC, ENC_STRING_FORMAT);
    if (part == nullptr)
        return 0;
    part->text = copyText(text);
    part->confirmation = copyText(text);
    return place(screen, id, parent, PLG_ITEM_ENC_STRING, part) != nullptr ? 1 : 0;
}

int32_t PlgAddComboItemList(PlgScreenO* screen, int32_t comboId, ListO* list) {
    return addEntries(screen, comboId, list, true);
}

int32_t PlgAddListItemList(PlgScreenO* screen, int32_t listId, ListO* list) {
    return addEntries(screen, listId, list, false);
}

} // extern "C"
