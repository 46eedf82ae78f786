/*
 * NAME
 *      plgscreenvalue - reading and setting the values of screen items; encrypted strings
 *
 * SUMMARY
 *      One table-free rule per item type gives its value (see plgscreenvalue.h). A combo box
 *      read from a tree the GUI returned gives its selected text; read from a screen object
 *      it gives the text of the child whose number is its selected number, since only the
 *      number is kept up to date by the process itself.
 *
 *      The machine identifier is fetched once per process and kept; it never reaches a trace
 *      line, and nor does any password, typed text of a password item or encrypted string.
 *
 * DIAGNOSTICS
 *      Failures are traced (PLGLIB) and returned.
 */
#include "plugin/plgscreenvalue.h"

#include <string.h>

#include <string>

#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plgscreenitem.h"

HV_TRACE_MODULE("PLGLIB")

namespace {

using hv::PoolString;
using hv::ScopedObject;

constexpr const char kHidden[] = "(hidden)";

char* copyText(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

bool sameText(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcmp(a, b) == 0;
}

ScreenItemO* itemAt(TreeNodeO* node) {
    return node != nullptr && ObjCheckType(node->object, SCREEN_ITEM_MAGIC)
               ? static_cast<ScreenItemO*>(node->object)
               : nullptr;
}

bool isCallback(const void* object) {
    return ObjCheckType(object, PLUGIN_SCREEN_CALLBACK_MAGIC) != 0;
}

bool isScreen(const void* object) {
    return ObjCheckType(object, PLG_SCREEN_MAGIC) != 0;
}

/* wipe - clears a secret text before it goes back to the pool */
void wipe(char*& text) {
    if (text != nullptr) {
        explicit_bzero(text, strlen(text));
        MemFree(&text);
    }
}

/* preOrderNext - the node after this one in a pre-order walk, or null at the end */
TreeNodeO* preOrderNext(TreeNodeO* node) {
    if (node->firstChild != nullptr)
        return node->firstChild;
    for (TreeNodeO* up = node; up != nullptr; up = up->parent)
        if (up->next != nullptr)
            return up->next;
    return nullptr;
}

/* nodeOfItem - the node that holds the item in the tree (by object, not by id) */
TreeNodeO* nodeOfItem(TreeO* tree, ScreenItemO* item) {
    if (!ObjCheckType(tree, TREE_MAGIC))
        return nullptr;
    for (TreeNodeO* node = tree->first; node != nullptr; node = preOrderNext(node))
        if (node->object == item)
            return node;
    return nullptr;
}

const std::string& machineId() {
    static std::string id;
    if (id.empty()) {
        char* text = nullptr;
        if (SecurityGetMachineIdentifier(&text) && text != nullptr)
            id = text;
        wipe(text);
    }
    return id;
}

/* encStringKey - the library's key text followed by the machine identifier */
std::string encStringKey(const std::string& id) {
    char* key = nullptr;
    SecurityGetEncStringKey(&key);
    std::string text = std::string(key != nullptr ? key : SECURITY_ENC_STRING_KEY_DEFAULT) + id;
    wipe(key);
    return text;
}

/* comboText - the combo box's value under the rule of the tree it is read from */
ObjStringO* comboValue(ScreenItemO* item, TreeNodeO* node, int32_t returned) {
    auto* combo = static_cast<ComboBoxO*>(item->typePart);
    if (!ObjCheckType(combo, COMBO_BOX_MAGIC))
        return nullptr;
    if (returned)
        return combo->text != nullptr ? ObjStringNew(combo->text) : nullptr;
    TreeNodeO* child = nullptr;
    if (node == nullptr || combo->selected < 1 || !TreeNodeNthChild(&child, node, combo->selected))
        return nullptr;
    ScreenItemO* entry = itemAt(child);
    if (entry == nullptr || !ObjCheckType(entry->typePart, COMBO_ITEM_MAGIC))
        return nullptr;
    const char* text = static_cast<ComboItemO*>(entry->typePart)->text;
    return text != nullptr ? ObjStringNew(text) : nullptr;
}

template <typename Part> ObjBooleanO* flagValue(ScreenItemO* item, uint32_t magic) {
    if (!ObjCheckType(item->typePart, magic))
        return nullptr;
    return ObjBooleanNew(static_cast<Part*>(item->typePart)->selected);
}

ObjStringO* encStringValue(ScreenItemO* item) {
    auto* part = static_cast<EncStringO*>(item->typePart);
    if (!ObjCheckType(part, ENC_STRING_MAGIC) || part->text == nullptr ||
        !sameText(part->text, part->confirmation))
        return nullptr;
    char* stored = nullptr;
    if (!PlgEncryptEncString(&stored, part->text))
        return nullptr;
    ObjStringO* value = ObjStringNew(stored);
    MemFree(&stored);
    return value;
}

/* valueOf - the item's value as a new object, or null; node is the item's node (for the
 * children of a combo box read from a screen object) */
void* valueOf(ScreenItemO* item, TreeNodeO* node, int32_t returned) {
    void* part = item->typePart;
    switch (item->type) {
    case PLG_ITEM_COMBO_BOX:
        return comboValue(item, node, returned);
    case PLG_ITEM_LIST_ITEM:
        return flagValue<ListItemO>(item, LIST_ITEM_MAGIC);
    case PLG_ITEM_SELECTION:
        return flagValue<SelectionItemO>(item, SELECTION_ITEM_MAGIC);
    case PLG_ITEM_RADIO_BUTTON:
        return flagValue<RadioButtonO>(item, RADIO_BUTTON_MAGIC);
    case PLG_ITEM_WIZZY_ROW:
        return flagValue<WizzyRowO>(item, WIZZY_ROW_MAGIC);
    case PLG_ITEM_EDIT_BOX:
        return ObjCheckType(part, EDIT_BOX_MAGIC) && static_cast<EditBoxO*>(part)->text != nullptr
                   ? ObjStringNew(static_cast<EditBoxO*>(part)->text)
                   : nullptr;
    case PLG_ITEM_NUM_INPUT:
        return ObjCheckType(part, NUMERIC_INPUT_WITH_RANGE_MAGIC)
                   ? ObjIntegerNew(static_cast<NumericInputWithRangeO*>(part)->value)
                   : nullptr;
    case PLG_ITEM_DATE_INPUT:
        return ObjCheckType(part, DATE_INPUT_MAGIC) ? ObjIntegerNew(static_cast<DateInputO*>(part)->time)
                                                    : nullptr;
    case PLG_ITEM_TIME_INPUT:
        return ObjCheckType(part, TIME_INPUT_MAGIC) ? ObjIntegerNew(static_cast<TimeInputO*>(part)->time)
                                                    : nullptr;
    case PLG_ITEM_CHANGE_PWD: {
        auto* pwd = static_cast<ChangePwdO*>(part);
        return ObjCheckType(pwd, CHANGE_PWD_MAGIC) && sameText(pwd->password, pwd->confirmation)
                   ? ObjStringNew(pwd->password)
                   : nullptr;
    }
    case PLG_ITEM_GET_PASSWORD: {
        auto* box = static_cast<GetPasswordBoxO*>(part);
        return ObjCheckType(box, GET_PASSWORD_BOX_MAGIC) && box->stored != nullptr ? ObjStringNew(box->stored)
                                                                                   : nullptr;
    }
    case PLG_ITEM_ENC_STRING:
        return encStringValue(item);
    case PLG_ITEM_LIST_BOX:
        ModuleTrace(501, 1, TRACE_VERBOSE, "WARNING: Get value of ListBox - list boxes have no value!Y");
        return nullptr;
    case PLG_ITEM_RADIO_MGR:
        ModuleTrace(502, 1, TRACE_VERBOSE,
                    "WARNING: Get value of RadioManager - RadioManagers  have no value!Y");
        return nullptr;
    case PLG_ITEM_WIZZY_LIST:
        ModuleTrace(503, 1, TRACE_VERBOSE, "WARNING: Get value of WizzyLista - WizzyLIsts have no value");
        return nullptr;
    case PLG_ITEM_GROUP_BOX:
    case PLG_ITEM_TAB_MGR:
    case PLG_ITEM_TAB_PAGE:
    case PLG_ITEM_COMBO_ITEM:
    case PLG_ITEM_TREE_HOLDER:
    case PLG_ITEM_PUSH_BUTTON:
    case PLG_ITEM_PROGRESS_BAR:
    case PLG_ITEM_BITMAP:
    case PLG_ITEM_LABEL:
    case PLG_ITEM_ROW_COL:
    case PLG_ITEM_STACKED_TAB_MGR:
        ModuleTrace(504, 1, TRACE_VERBOSE, "Value unavailable for item Id %ld", long(item->id));
        return nullptr;
    default:
        ModuleTrace(505, 1, TRACE_VERBOSE, "unknown screen item");
        return nullptr;
    }
}

/* valueByTag - the value of the item with the tag in the tree; null when there is none */
void* valueByTag(TreeO* tree, int32_t tag, int32_t returned, ScreenItemO** found = nullptr) {
    TreeNodeO* node = PlgGetScreenTreeNodeFromUserTag(tree, tag);
    ScreenItemO* item = itemAt(node);
    if (found != nullptr)
        *found = item;
    return item != nullptr ? valueOf(item, node, returned) : nullptr;
}

TreeO* callbackTree(PluginScreenCallbackO* callback) {
    return isCallback(callback) ? callback->tree : nullptr;
}

/* Typed takers: 1 with the result when the value has the kind, else 0. */
int32_t takeBoolean(int32_t* out, void* value) {
    ScopedObject<void> held(value);
    if (out == nullptr || !ObjCheckType(value, OBJ_BOOLEAN_MAGIC))
        return 0;
    *out = ObjGetBoolean(value);
    return 1;
}

int32_t takeInteger(int32_t* out, void* value) {
    ScopedObject<void> held(value);
    if (out == nullptr || !ObjCheckType(value, OBJ_INTEGER_MAGIC))
        return 0;
    *out = ObjGetInteger(value);
    return 1;
}

int32_t takeString(char** out, void* value) {
    ScopedObject<void> held(value);
    if (out == nullptr || !ObjCheckType(value, OBJ_STRING_MAGIC) || ObjGetString(value) == nullptr)
        return 0;
    *out = copyText(ObjGetString(value));
    return *out != nullptr ? 1 : 0;
}

/* decryptWith - the stored form of a password turned back under the key text */
int32_t decryptWith(char** out, void* value, const char* key) {
    ScopedObject<void> held(value);
    if (out == nullptr || !ObjCheckType(value, OBJ_STRING_MAGIC))
        return 0;
    return SecurityDecryptPassword(out, ObjGetString(value), key);
}

/* fromScreen - a screen reader's value, traced the way the screen readers trace */
void* fromScreen(PlgScreenO* screen, int32_t tag, ScreenItemO** found) {
    *found = nullptr;
    if (!isScreen(screen) || PlgGetScreenNodeFromUserTag(screen, tag) == nullptr) {
        ModuleTrace(506, 1, TRACE_VERBOSE, "User tag %ld not found", long(tag));
        return nullptr;
    }
    void* value = valueByTag(screen->tree, tag, 0, found);
    if (value == nullptr)
        ModuleTrace(507, 1, TRACE_VERBOSE, "Failed to get screen item value for user tag %ld", long(tag));
    return value;
}

/* itemByTag - the item with the tag in a screen object, and its node */
ScreenItemO* itemByTag(PlgScreenO* screen, int32_t tag, TreeNodeO** node = nullptr) {
    TreeNodeO* at = PlgGetScreenNodeFromUserTag(screen, tag);
    if (node != nullptr)
        *node = at;
    return itemAt(at);
}

int32_t positionAmongSiblings(TreeNodeO* node) {
    int32_t position = 1;
    for (TreeNodeO* p = node->previous; p != nullptr; p = p->previous)
        position++;
    return position;
}

} // namespace

extern "C" {

/* ---- Readers from a screen callback ---- */

int32_t PlgGetBooleanByUserTag(int32_t* out, PluginScreenCallbackO* callback, int32_t tag) {
    return takeBoolean(out, valueByTag(callbackTree(callback), tag, 1));
}

int32_t PlgGetIntegerByUserTag(int32_t* out, PluginScreenCallbackO* callback, int32_t tag) {
    return takeInteger(out, valueByTag(callbackTree(callback), tag, 1));
}

int32_t PlgGetStringByUserTag(char** out, PluginScreenCallbackO* callback, int32_t tag) {
    return takeString(out, valueByTag(callbackTree(callback), tag, 1));
}

int32_t PlgGetPasswordByUserTag(char** out, PluginScreenCallbackO* callback, int32_t tag, const char* key) {
    int32_t result = decryptWith(out, valueByTag(callbackTree(callback), tag, 1), key);
    ModuleTrace(508, 0, TRACE_VERBOSE, "tag %ld value %s", long(tag), result ? kHidden : "(none)");
    return result;
}

/* ---- Readers from a screen object ---- */

int32_t PlgGetIntegerFromScreen(int32_t* out, PlgScreenO* screen, int32_t tag) {
    ScreenItemO* item = nullptr;
    int32_t result = takeInteger(out, fromScreen(screen, tag, &item));
    if (result)
        ModuleTrace(509, 0, TRACE_VERBOSE, "tag %ld value %ld", long(tag), long(*out));
    return result;
}

int32_t PlgGetStringFromScreen(char** out, PlgScreenO* screen, int32_t tag) {
    ScreenItemO* item = nullptr;
    int32_t result = takeString(out, fromScreen(screen, tag, &item));
    if (result)
        ModuleTrace(510, 0, TRACE_VERBOSE, "tag %ld value %s", long(tag),
                    item != nullptr && PlgScreenItemTypeIsSecret(item->type) ? kHidden : *out);
    return result;
}

int32_t PlgGetBooleanFromScreen(int32_t* out, PlgScreenO* screen, int32_t tag) {
    ScreenItemO* item = nullptr;
    int32_t result = takeBoolean(out, fromScreen(screen, tag, &item));
    if (result)
        ModuleTrace(511, 0, TRACE_VERBOSE, "tag %ld value %ld", long(tag), long(*out));
    return result;
}

int32_t PlgGetPasswordFromScreen(char** out, PlgScreenO* screen, int32_t tag, const char* key) {
    ScreenItemO* item = nullptr;
    int32_t result = decryptWith(out, fromScreen(screen, tag, &item), key);
    if (result)
        ModuleTrace(512, 0, TRACE_VERBOSE, "tag %ld value %s", long(tag), kHidden);
    return result;
}

/* ---- General readers ---- */

int32_t PlgGetScreenItemValueFromTree(void** out, ScreenItemO* item, TreeO* tree, int32_t returned) {
    if (out == nullptr || !ObjCheckType(item, SCREEN_ITEM_MAGIC) || !ObjCheckType(tree, TREE_MAGIC))
        return 0;
    *out = valueOf(item, nodeOfItem(tree, item), returned);
    return *out != nullptr ? 1 : 0;
}

int32_t PlgGetScreenItemValue(void** out, ScreenItemO* item, PlgScreenO* screen) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!isScreen(screen)) {
        ModuleTrace(513, 1, TRACE_VERBOSE, "Screen object is invalid '%p'", static_cast<void*>(screen));
        return 0;
    }
    return PlgGetScreenItemValueFromTree(out, item, screen->tree, 0);
}

int32_t PlgGetScreenTreeItemValue(void** out, ScreenItemO* item, TreeO* tree) {
    return PlgGetScreenItemValueFromTree(out, item, tree, 1);
}

int32_t PlgGetScreenItemValueTheRevenge(void** out, ScreenItemO* item, PlgScreenO* screen, int32_t returned) {
    if (out == nullptr || !isScreen(screen) || !ObjCheckType(item, SCREEN_ITEM_MAGIC)) {
        ModuleTrace(514, 1, TRACE_VERBOSE, "Bad params to PlgGetScreenItemValueTheRevenge (%p, %p, %p, %s)",
                    static_cast<void*>(out), static_cast<void*>(item), static_cast<void*>(screen),
                    returned ? "TRUE" : "FALSE");
        return 0;
    }
    return PlgGetScreenItemValueFromTree(out, item, screen->tree, returned);
}

int32_t PlgGetScreenItemValueFromNode(void** out, TreeNodeO* node, int32_t returned) {
    if (out == nullptr || !ObjCheckType(node, TREENODE_MAGIC)) {
        ModuleTrace(515, 1, TRACE_VERBOSE, "Munged tree node, lamer");
        return 0;
    }
    ScreenItemO* item = itemAt(node);
    if (item == nullptr)
        return 0;
    *out = valueOf(item, node, returned);
    return *out != nullptr ? 1 : 0;
}

int32_t PlgGetScreenItemValueFromUserTag(void** out, PlgScreenO* screen, int32_t tag, int32_t returned) {
    TreeNodeO* node = nullptr;
    ScreenItemO* item = itemByTag(screen, tag, &node);
    if (out == nullptr || item == nullptr) {
        ModuleTrace(516, 1, TRACE_VERBOSE, "Failed to get screen item with tag %ld", long(tag));
        return 0;
    }
    *out = valueOf(item, node, returned);
    if (*out == nullptr) {
        ModuleTrace(517, 1, TRACE_VERBOSE, "Faailed to get item value from screen item for user tag %ld",
                    long(tag));
        return 0;
    }
    return 1;
}

int32_t PlgGetScreenTreeItemValueFromUserTag(void** out, TreeO* tree, int32_t tag) {
    TreeNodeO* node = PlgGetScreenTreeNodeFromUserTag(tree, tag);
    ScreenItemO* item = itemAt(node);
    if (out == nullptr || item == nullptr) {
        ModuleTrace(518, 1, TRACE_VERBOSE, "Failed to get screen tree item value for item of tag %ld",
                    long(tag));
        return 0;
    }
    ModuleTrace(519, 0, TRACE_LIBVERBOSE, "User tag %ld has id %ld of type %ld", long(tag), long(item->id),
                long(item->type));
    *out = valueOf(item, node, 1);
    if (*out == nullptr) {
        ModuleTrace(520, 1, TRACE_VERBOSE, "Failed to get screen tree item value for item of tag %ld",
                    long(tag));
        return 0;
    }
    return 1;
}

/* PlgGetValueByTagFromList - the first screen of the list that has the tag decides */
int32_t PlgGetValueByTagFromList(void** out, ListO* screens, int32_t tag) {
    if (out == nullptr || !ObjCheckType(screens, LIST_MAGIC))
        return 0;
    for (ListNodeO* node = screens->first; node != nullptr; node = node->next) {
        auto* screen = static_cast<PlgScreenO*>(node->item);
        if (!isScreen(screen) || PlgGetScreenNodeFromUserTag(screen, tag) == nullptr)
            continue;
        *out = valueByTag(screen->tree, tag, 1);
        if (*out == nullptr)
            return 0;
        ModuleTrace(521, 0, TRACE_VERBOSE, "Succesfully extracted value for tag %ld", long(tag));
        return 1;
    }
    return 0;
}

int32_t PlgGetScreenListItem(ScreenItemO** out, TreeO* tree, int32_t listId, int32_t n) {
    TreeNodeO* holder = PlgGetScreenTreeNodeFromId(tree, listId);
    TreeNodeO* child = nullptr;
    if (out == nullptr || holder == nullptr || n < 0 || !TreeNodeNthChild(&child, holder, n + 1))
        return 0;
    *out = itemAt(child);
    return *out != nullptr ? 1 : 0;
}

/* ---- Setters ---- */

int32_t PlgSetBooleanInScreen(PlgScreenO* screen, int32_t tag, int32_t value) {
    TreeNodeO* node = nullptr;
    ScreenItemO* item = itemByTag(screen, tag, &node);
    if (item == nullptr)
        return 0;
    void* part = item->typePart;
    switch (item->type) {
    case PLG_ITEM_LIST_ITEM:
        if (!ObjCheckType(part, LIST_ITEM_MAGIC))
            return 0;
        static_cast<ListItemO*>(part)->selected = value ? 1 : 0;
        return 1;
    case PLG_ITEM_SELECTION:
        if (!ObjCheckType(part, SELECTION_ITEM_MAGIC))
            return 0;
        static_cast<SelectionItemO*>(part)->selected = value ? 1 : 0;
        return 1;
    case PLG_ITEM_WIZZY_ROW:
        if (!ObjCheckType(part, WIZZY_ROW_MAGIC))
            return 0;
        static_cast<WizzyRowO*>(part)->selected = value ? 1 : 0;
        return 1;
    case PLG_ITEM_COMBO_ITEM: {
        ScreenItemO* box = itemAt(node->parent);
        if (!value || box == nullptr || !ObjCheckType(box->typePart, COMBO_BOX_MAGIC) ||
            !ObjCheckType(part, COMBO_ITEM_MAGIC))
            return 0;
        auto* combo = static_cast<ComboBoxO*>(box->typePart);
        char* text = copyText(static_cast<ComboItemO*>(part)->text);
        MemFree(&combo->text);
        combo->text = text;
        combo->selected = positionAmongSiblings(node);
        return 1;
    }
    case PLG_ITEM_RADIO_BUTTON: {
        if (!value || !ObjCheckType(part, RADIO_BUTTON_MAGIC))
            return 0;
        TreeNodeO* first = node->parent != nullptr ? node->parent->firstChild : screen->tree->first;
        for (TreeNodeO* sibling = first; sibling != nullptr; sibling = sibling->next) {
            ScreenItemO* other = itemAt(sibling);
            if (other != nullptr && other->type == PLG_ITEM_RADIO_BUTTON &&
                ObjCheckType(other->typePart, RADIO_BUTTON_MAGIC))
                static_cast<RadioButtonO*>(other->typePart)->selected = 0;
        }
        static_cast<RadioButtonO*>(part)->selected = 1;
        return 1;
    }
    default:
        return 0;
    }
}

int32_t PlgSetStringInScreen(PlgScreenO* screen, int32_t tag, const char* value) {
    TreeNodeO* node = nullptr;
    ScreenItemO* item = itemByTag(screen, tag, &node);
    if (item == nullptr)
        return 0;
    ModuleTrace(522, 0, TRACE_LIBVERBOSE, "Set string of tag %ld to %s", long(tag),
                PlgScreenItemTypeIsSecret(item->type) ? kHidden : hv::orNull(value));
    void* part = item->typePart;
    auto replace = [](char*& field, const char* text) {
        char* copy = copyText(text);
        MemFree(&field);
        field = copy;
    };
    switch (item->type) {
    case PLG_ITEM_EDIT_BOX:
        if (!ObjCheckType(part, EDIT_BOX_MAGIC))
            return 0;
        replace(static_cast<EditBoxO*>(part)->text, value);
        return 1;
    case PLG_ITEM_CHANGE_PWD:
        if (!ObjCheckType(part, CHANGE_PWD_MAGIC))
            return 0;
        replace(static_cast<ChangePwdO*>(part)->password, value);
        replace(static_cast<ChangePwdO*>(part)->confirmation, value);
        return 1;
    case PLG_ITEM_ENC_STRING:
        if (!ObjCheckType(part, ENC_STRING_MAGIC))
            return 0;
        replace(static_cast<EncStringO*>(part)->text, value);
        replace(static_cast<EncStringO*>(part)->confirmation, value);
        return 1;
    case PLG_ITEM_COMBO_BOX: {
        if (!ObjCheckType(part, COMBO_BOX_MAGIC))
            return 0;
        auto* combo = static_cast<ComboBoxO*>(part);
        replace(combo->text, value);
        combo->selected = 0;
        int32_t position = 1;
        for (TreeNodeO* child = node->firstChild; child != nullptr; child = child->next, position++) {
            ScreenItemO* entry = itemAt(child);
            if (entry != nullptr && ObjCheckType(entry->typePart, COMBO_ITEM_MAGIC) &&
                sameText(static_cast<ComboItemO*>(entry->typePart)->text, value)) {
                combo->selected = position;
                break;
            }
        }
        return 1;
    }
    default:
        return 0;
    }
}

int32_t PlgSetIntegerInScreen(PlgScreenO* screen, int32_t tag, int32_t value) {
    ScreenItemO* item = itemByTag(screen, tag);
    if (item == nullptr)
        return 0;
    void* part = item->typePart;
    if (item->type == PLG_ITEM_NUM_INPUT && ObjCheckType(part, NUMERIC_INPUT_WITH_RANGE_MAGIC)) {
        auto* input = static_cast<NumericInputWithRangeO*>(part);
        if (value < input->minimum || value > input->maximum)
            return 0;
        input->value = value;
        return 1;
    }
    if (item->type == PLG_ITEM_DATE_INPUT && ObjCheckType(part, DATE_INPUT_MAGIC)) {
        static_cast<DateInputO*>(part)->time = value;
        return 1;
    }
    if (item->type == PLG_ITEM_TIME_INPUT && ObjCheckType(part, TIME_INPUT_MAGIC)) {
        static_cast<TimeInputO*>(part)->time = value;
        return 1;
    }
    return 0;
}

int32_t PlgSetPasswordInScreen(PlgScreenO* screen, int32_t tag, const char* password) {
    ScreenItemO* item = itemByTag(screen, tag);
    if (item == nullptr || item->type != PLG_ITEM_GET_PASSWORD ||
        !ObjCheckType(item->typePart, GET_PASSWORD_BOX_MAGIC))
        return 0;
    auto* box = static_cast<GetPasswordBoxO*>(item->typePart);
    if (box->key == nullptr)
        return 0;
    char* stored = nullptr;
    if (!SecurityEncryptPassword(&stored, password, box->key))
        return 0;
    MemFree(&box->stored);
    box->stored = stored;
    return 1;
}

/* PlgSetComboItems - refills the first combo box with the tag: entries that are in the list
 * stay (and leave the list), the others go, what is left of the list is added in order */
int32_t PlgSetComboItems(PlgScreenO* screen, int32_t tag, ListO* texts, const char* select) {
    TreeNodeO* holder = nullptr;
    if (isScreen(screen))
        for (TreeNodeO* at = screen->tree->first; at != nullptr && holder == nullptr; at = preOrderNext(at)) {
            ScreenItemO* item = itemAt(at);
            if (item != nullptr && item->type == PLG_ITEM_COMBO_BOX && item->userTag == tag)
                holder = at;
        }
    ScreenItemO* box = itemAt(holder);
    if (box == nullptr || !ObjCheckType(box->typePart, COMBO_BOX_MAGIC) || !ObjCheckType(texts, LIST_MAGIC)) {
        ModuleTrace(523, 1, TRACE_VERBOSE, "Cannot find combo box to set children of");
        return 0;
    }
    for (TreeNodeO* child = holder->firstChild; child != nullptr;) {
        TreeNodeO* next = child->next;
        ScreenItemO* entry = itemAt(child);
        const char* text = entry != nullptr && ObjCheckType(entry->typePart, COMBO_ITEM_MAGIC)
                               ? static_cast<ComboItemO*>(entry->typePart)->text
                               : nullptr;
        ListNodeO* match = nullptr;
        for (ListNodeO* n = texts->first; n != nullptr && match == nullptr; n = n->next)
            if (ObjCheckType(n->item, OBJ_STRING_MAGIC) && sameText(ObjGetString(n->item), text))
                match = n;
        if (match != nullptr)
            ListRemoveItem(match);
        else
            TreePruneBranch(child);
        child = next;
    }
    for (ListNodeO* n = texts->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, OBJ_STRING_MAGIC))
            PlgCreateComboItem(screen, nullptr, box->id, ObjGetString(n->item));
    auto* combo = static_cast<ComboBoxO*>(box->typePart);
    int32_t position = 1;
    for (TreeNodeO* child = holder->firstChild; child != nullptr; child = child->next, position++) {
        ScreenItemO* entry = itemAt(child);
        if (entry != nullptr && ObjCheckType(entry->typePart, COMBO_ITEM_MAGIC) &&
            sameText(static_cast<ComboItemO*>(entry->typePart)->text, select)) {
            char* copy = copyText(select);
            MemFree(&combo->text);
            combo->text = copy;
            combo->selected = position;
            return 1;
        }
    }
    return 0;
}

/* ---- Encrypted strings ---- */

int32_t PlgEncryptEncString(char** text, const char* plain) {
    const std::string& id = machineId();
    if (text == nullptr || plain == nullptr || id.empty())
        return 0;
    char* salted = copyText((id + plain).c_str());
    if (salted == nullptr || !SecuritySaltString(&salted)) {
        wipe(salted);
        return 0;
    }
    char* stored = nullptr;
    int32_t result = SecurityEncryptPassword(&stored, salted, encStringKey(id).c_str());
    wipe(salted);
    if (!result || stored == nullptr)
        return 0;
    MemFree(text);
    *text = stored;
    return 1;
}

int32_t PlgDecryptEncString(char** text, const char* stored) {
    const std::string& id = machineId();
    if (text == nullptr || stored == nullptr || stored[0] == '\0' || id.empty())
        return 0;
    char* salted = nullptr;
    if (!SecurityDecryptPassword(&salted, stored, encStringKey(id).c_str()))
        return 0;
    char* plain = nullptr;
    int32_t desalted = SecurityDesaltString(&plain, salted);
    wipe(salted);
    if (!desalted || plain == nullptr || strncmp(plain, id.c_str(), id.size()) != 0) {
        wipe(plain);
        return 0;
    }
    char* value = copyText(plain + id.size());
    wipe(plain);
    if (value == nullptr)
        return 0;
    MemFree(text);
    *text = value;
    return 1;
}

} // extern "C"
