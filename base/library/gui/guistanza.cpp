/*
 * NAME
 *      guistanza - settings screens from option stanzas and their read-back
 *
 * DESCRIPTION
 *      The read-back checks every entry before it writes any, so a mistyped confirmation
 *      leaves the whole stanza list as it was and the user can correct the screen. Items
 *      are found by the user tag the screen builder gave them, which is the stanza's
 *      number in list order; a stanza without an item (not shown at the caller's access
 *      level) is passed over in both passes.
 *
 *      Passwords and encrypted strings are read through the plug-in framework's value
 *      readers, which give a value only when the entry equals its confirmation; nothing of
 *      them reaches the trace.
 */
#include "gui/guistanza.h"

#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "core/stnz.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"
#include "plugin/plgstnzscreen.h"

HV_TRACE_MODULE("GUI")

namespace {

using hv::ScopedObject;

/* The last validation failure of the process. */
std::string gError = "Unknown error";

bool typeIs(const std::string& type, const char* name) {
    return strcasecmp(type.c_str(), name) == 0;
}

std::string typeOf(const StnzT* stanza) {
    char* text = nullptr;
    StnzGetString(stanza, "Type", "", &text);
    std::string type = text != nullptr ? text : "";
    MemFree(&text);
    return type;
}

/* optionStanzas - the option stanzas of the list, in order, as slots that can be rewritten */
std::vector<StnzT**> optionStanzas(ListO* list, ScopedObject<ListO>& holder) {
    std::vector<StnzT**> out;
    if (!ListCreateFromPool(holder.out(), 0, MemGetDefaultPoolId()) || !StnzOptionGetAll(holder.p, list))
        return out;
    for (ListNodeO* node = holder.p->first; node != nullptr; node = node->next)
        if (ObjCheckType(node->item, OBJ_STANZA_MAGIC) &&
            static_cast<ObjStanzaO*>(node->item)->stanza != nullptr)
            out.push_back(&static_cast<ObjStanzaO*>(node->item)->stanza);
    return out;
}

bool blank(const char* text) {
    return text == nullptr || *text == '\0';
}

/* unentered - nothing typed in either field: an entry the user left alone matches, since
 * the framework's reader gives no value for it */
bool unentered(TreeNodeO* node) {
    auto* item = node != nullptr && ObjCheckType(node->object, SCREEN_ITEM_MAGIC)
                     ? static_cast<ScreenItemO*>(node->object)
                     : nullptr;
    if (item == nullptr)
        return false;
    if (ObjCheckType(item->typePart, CHANGE_PWD_MAGIC)) {
        auto* part = static_cast<ChangePwdO*>(item->typePart);
        return blank(part->password) && blank(part->confirmation);
    }
    if (ObjCheckType(item->typePart, ENC_STRING_MAGIC)) {
        auto* part = static_cast<EncStringO*>(item->typePart);
        return blank(part->text) && blank(part->confirmation);
    }
    return false;
}

/* checkEntry - false, with the reason kept, when a confirmed entry does not match */
bool checkEntry(const std::string& type, TreeNodeO* node) {
    const char* reason = nullptr;
    int32_t id = 0;
    if (typeIs(type, "NewPassword")) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Check the new password entry is good");
        reason = "Confirm new password does not match password";
        id = 812;
    } else if (typeIs(type, "EncString")) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Check the new encryptable string matches");
        reason = "Encrypted string does not match";
        id = 813;
    } else {
        return true;
    }
    ScopedObject<void> value;
    if (unentered(node) || (PlgGetScreenItemValueFromNode(value.out(), node, 1) == 1 && value.p != nullptr))
        return true;
    gError = LocaleGetStaticString(reason, id);
    return false;
}

/* writeEntry - the item's value into the stanza's "Value"; a value that cannot be read
 * leaves the stanza as it is */
void writeEntry(StnzT** stanza, const std::string& type, TreeNodeO* node) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Update type %s", type.c_str());
    ScopedObject<void> value;
    bool read = PlgGetScreenItemValueFromNode(value.out(), node, 1) == 1 && value.p != nullptr;
    if (typeIs(type, "Combo") || typeIs(type, "String")) {
        if (read && ObjCheckType(value.p, OBJ_STRING_MAGIC))
            StnzSetKeywordFromString(stanza, "Value", ObjGetString(value.p) ? ObjGetString(value.p) : "", 1);
    } else if (typeIs(type, "Range")) {
        if (!read || !ObjCheckType(value.p, OBJ_INTEGER_MAGIC))
            return;
        int32_t multiplier = 1;
        StnzGetInteger(*stanza, "Multiplier", 1, &multiplier);
        int64_t stored = int64_t(ObjGetInteger(value.p)) * (multiplier > 1 ? multiplier : 1);
        /* A product that does not fit the key's 32 bits would store a different number. */
        if (stored >= INT32_MIN && stored <= INT32_MAX)
            StnzSetKeywordFromInteger(stanza, "Value", int32_t(stored), 1);
    } else if (typeIs(type, "CheckBox")) {
        if (!read || !ObjCheckType(value.p, OBJ_BOOLEAN_MAGIC))
            return;
        int32_t checked = ObjGetBoolean(value.p) ? 1 : 0;
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "CheckBox value is %s", checked ? "TRUE" : "FALSE");
        StnzSetKeywordFromBoolean(stanza, "Value", checked, 1);
    } else if (typeIs(type, "NewPassword")) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Set the new password");
        if (!read || !ObjCheckType(value.p, OBJ_STRING_MAGIC)) {
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Password entry failed, confirm not correct");
            return;
        }
        const char* password = ObjGetString(value.p);
        if (password == nullptr || *password == '\0')
            return;
        char* stored = nullptr;
        if (SecurityEncryptPassword(&stored, password, password) == 1 && stored != nullptr)
            StnzSetKeywordFromString(stanza, "Value", stored, 1);
        MemFree(&stored);
    } else if (typeIs(type, "GetPassword")) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Get the password");
        if (!read || !ObjCheckType(value.p, OBJ_STRING_MAGIC))
            return;
        const char* entered = ObjGetString(value.p);
        if (entered != nullptr && *entered != '\0')
            StnzSetKeywordFromString(stanza, "Value", entered, 1);
    } else if (typeIs(type, "EncString")) {
        if (read && ObjCheckType(value.p, OBJ_STRING_MAGIC) && ObjGetString(value.p) != nullptr)
            StnzSetKeywordFromString(stanza, "Value", ObjGetString(value.p), 1);
    }
}

const char* defaultLabel(int32_t i) {
    switch (i) {
    case 0:
        return LocaleGetStaticString("  OK  ", 808);
    case 1:
        return LocaleGetStaticString("Cancel", 809);
    case 2:
        return LocaleGetStaticString("Defaults", 810);
    default:
        return "-";
    }
}

/* labelAt - the i-th text of the caller's labels, or the default of that place */
const char* labelAt(ListO* labels, int32_t i) {
    if (ObjCheckType(labels, LIST_MAGIC)) {
        ListNodeO* node = labels->first;
        for (int32_t n = 0; node != nullptr && n < i; ++n)
            node = node->next;
        if (node != nullptr && ObjCheckType(node->item, OBJ_STRING_MAGIC) &&
            static_cast<ObjStringO*>(node->item)->text != nullptr)
            return static_cast<ObjStringO*>(node->item)->text;
    }
    return defaultLabel(i);
}

/* attachBottom - side 4 of the item's position, keeping its other sides */
void attachBottom(PlgScreenO* screen, int32_t id, int32_t type, int32_t value, int32_t target,
                  int32_t offset) {
    ScreenItemO* item = PlgGetScreenItem(screen, id);
    if (item == nullptr)
        return;
    if (item->position != nullptr) {
        PlgSetPosition(item->position, PLG_SIDE_BOTTOM, type, value, target, offset);
        return;
    }
    PositionO* position = nullptr;
    if (PlgCreatePosition(&position, screen, id) == 1)
        PlgSetPosition(position, PLG_SIDE_BOTTOM, type, value, target, offset);
    ObjRelease(&position);
}

} // namespace

extern "C" {

/* GuiCreateScreenFromStnzList - a screen with one item per option stanza */
int32_t GuiCreateScreenFromStnzList(PlgScreenO** out, ListO* stanzas, int32_t access, int32_t* lastId) {
    if (out == nullptr || stanzas == nullptr)
        return 0;
    *out = nullptr;
    if (PlgCreateScreen(out, PLG_SCREEN_DISPLAY) != 1 || *out == nullptr)
        return 0;
    PlgSetUserData(*out, stanzas);
    int32_t tags = 0;
    int32_t container = -1;
    int32_t result = PlgAddStnzListToContainer(&container, &tags, *out, stanzas, access, 0, 0);
    if (lastId != nullptr)
        *lastId = container;
    return result;
}

/* GuiAddButtonsToStanzaScreen - a row of push buttons under the anchor item */
int32_t GuiAddButtonsToStanzaScreen(PlgScreenO* screen, int32_t anchor, int32_t count, ListO* labels) {
    if (count < 1 || !ObjCheckType(screen, PLG_SCREEN_MAGIC) || anchor == -1)
        return 0;
    int32_t manager = GUI_STANZA_FIRST_BUTTON_ID - count;
    if (PlgCreateRowColMgr(screen, &manager, 0, count, 0) == 1) {
        PositionO* position = nullptr;
        if (PlgCreatePosition(&position, screen, manager) == 1) {
            PlgSetPosition(position, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
            PlgSetPosition(position, PLG_SIDE_BOTTOM, PLG_ATTACH_PERCENT, 100, 0, 5);
        }
        ObjRelease(&position);
    }
    if (PlgGetScreenItem(screen, anchor) != nullptr)
        attachBottom(screen, anchor, PLG_ATTACH_ITEM, 0, manager, 5);
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = GUI_STANZA_FIRST_BUTTON_ID - i;
        if (PlgCreatePushButton(screen, &id, manager, labelAt(labels, i)) == 1)
            PlgAddAction(screen, id, GUI_STANZA_FIRST_BUTTON_ID - i, PLG_ACTION_CALLBACK);
    }
    return 1;
}

/* GuiUpdateStnzListFromScreen - the entries of a stanza screen back into its stanza list */
int32_t GuiUpdateStnzListFromScreen(PlgScreenO* screen, char** error) {
    if (!ObjCheckType(screen, PLG_SCREEN_MAGIC))
        return 0;
    int32_t counter = 0;
    return GuiUpdateStnzListFromUserData(error, &counter, screen->tree, PlgGetScreenTreeNodeFromUserTag,
                                         static_cast<ListO*>(screen->userData));
}

/* GuiUpdateStnzListFromTree - the same from an item tree shown inside another screen */
int32_t GuiUpdateStnzListFromTree(char** error, int32_t* counter, ListO* stanzas, TreeO* tree) {
    if (!ObjCheckType(stanzas, LIST_MAGIC)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Stanza List invalid");
        return 0;
    }
    if (!ObjCheckType(tree, TREE_MAGIC)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Display tree invalid");
        return 0;
    }
    return GuiUpdateStnzListFromUserData(error, counter, tree, PlgGetScreenTreeNodeFromUserTag, stanzas);
}

/* GuiUpdateStnzListFromUserData - check every entry, then write them all */
int32_t GuiUpdateStnzListFromUserData(char** error, int32_t* counter, TreeO* items, GuiUserTagLookupT lookup,
                                      ListO* stanzas) {
    if (lookup == nullptr || !ObjCheckType(items, TREE_MAGIC) || !ObjCheckType(stanzas, LIST_MAGIC))
        return 0;
    ScopedObject<ListO> holder;
    std::vector<StnzT**> options = optionStanzas(stanzas, holder);
    const int32_t start = counter != nullptr ? *counter : 0;

    int32_t tag = start;
    for (StnzT** stanza : options) {
        ++tag;
        gError = LocaleGetStaticString("Unknown error", 811);
        TreeNodeO* node = lookup(items, tag);
        if (node == nullptr)
            continue;
        if (!checkEntry(typeOf(*stanza), node)) {
            if (error != nullptr)
                *error = StrDuplicateIntoPool(gError.c_str(), MemGetDefaultPoolId());
            return 0;
        }
    }

    tag = start;
    for (StnzT** stanza : options) {
        TreeNodeO* node = lookup(items, ++tag);
        if (node != nullptr)
            writeEntry(stanza, typeOf(*stanza), node);
    }
    if (counter != nullptr)
        *counter = tag;
    return 1;
}

} // extern "C"
