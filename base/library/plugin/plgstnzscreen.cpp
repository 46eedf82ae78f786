/*
 * NAME
 *      plgstnzscreen - option stanzas as screen rows, and the write-back of edited values
 *
 * SUMMARY
 *      Two walks over the same options: the first collects the tab names (in the order of
 *      their first visible option) and makes one tab page and layout per tab, or a single
 *      layout; the second numbers every option and adds the rows of the shown ones. The
 *      write-back numbers the options the same way, which is how it finds each entry.
 *
 *      The two builders differ only as the Variant table says: encrypted strings, the upper
 *      limit of a Range without its own, the text shown when nothing is, and the use of an
 *      existing tab manager.
 *
 * DIAGNOSTICS
 *      Trace lines only (STNZSCRN).
 */
#include "plugin/plgstnzscreen.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "core/stnz.h"
#include "core/stnzoption.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"

HV_TRACE_MODULE("STNZSCRN")

namespace {

using hv::ScopedObject;

struct Variant {
    bool encStrings;      /* "EncString" options are shown */
    int32_t rangeMaximum; /* upper limit of a Range without two values */
    bool scaleMaximum;    /* that limit is divided by the multiplier */
    const char* nothing;  /* the label when nothing is shown */
    int32_t nothingId;
    bool existingTabMgr; /* the parent may be a tab manager to use */
};

constexpr Variant kFirst{true, 2147483647, true, "Nothing to configure", 959, true};
constexpr Variant kSecond{false, 100, false, "No Options", 940, false};

struct Tab {
    std::string name;
    int32_t page;
    int32_t layout;
};

std::optional<std::string> text(const StnzT* stanza, const char* keyword) {
    StnzKeyT* key = nullptr;
    if (!StnzGetKey(&key, stanza, keyword) || key == nullptr || key->valueCount < 1)
        return std::nullopt;
    const char* value = StnzKeyValue(key, 1);
    return std::string(value != nullptr ? value : "");
}

int32_t integer(const StnzT* stanza, const char* keyword, int32_t dflt) {
    int32_t value = dflt;
    StnzGetInteger(stanza, keyword, dflt, &value);
    return value;
}

std::vector<std::string> values(const StnzT* stanza, const char* keyword) {
    std::vector<std::string> out;
    StnzKeyT* key = nullptr;
    if (!StnzGetKey(&key, stanza, keyword) || key == nullptr)
        return out;
    for (int32_t i = 1; i <= key->valueCount; i++) {
        const char* value = StnzKeyValue(key, i);
        out.emplace_back(value != nullptr ? value : "");
    }
    return out;
}

std::string localised(const StnzT* stanza, const char* textKey, const char* idKey, const char* dflt) {
    std::string fallback = text(stanza, textKey).value_or(dflt);
    int32_t id = integer(stanza, idKey, 0);
    if (id <= 0)
        return fallback;
    const char* found = LocaleGetStaticString(fallback.c_str(), id);
    return found != nullptr ? found : fallback;
}

std::optional<std::string> tabName(const StnzT* stanza) {
    if (!text(stanza, "Tab Name"))
        return std::nullopt;
    return localised(stanza, "Tab Name", "Tab Name Id", "");
}

bool typeIs(const std::string& type, const char* name) {
    return strcasecmp(type.c_str(), name) == 0;
}

bool knownType(const std::string& type, const Variant& variant) {
    for (const char* name : {"Combo", "Range", "String", "CheckBox", "NewPassword", "GetPassword"})
        if (typeIs(type, name))
            return true;
    return variant.encStrings && typeIs(type, "EncString");
}

bool secretType(const std::string& type) {
    return typeIs(type, "NewPassword") || typeIs(type, "GetPassword") || typeIs(type, "EncString");
}

void attach(PlgScreenO* screen, int32_t id, std::initializer_list<std::array<int32_t, 5>> sides) {
    PositionO* position = nullptr;
    if (!PlgCreatePosition(&position, screen, id))
        return;
    for (const auto& s : sides)
        PlgSetPosition(position, s[0], s[1], s[2], s[3], s[4]);
    ObjRelease(&position);
}

/* attachFill - the four sides at the parent's edges with a margin of 5 */
void attachFill(PlgScreenO* screen, int32_t id, bool bottom) {
    if (bottom)
        attach(screen, id, {{1, 2, 0, 0, 5}, {2, 2, 100, 0, 5}, {3, 2, 0, 0, 5}, {4, 2, 100, 0, 5}});
    else
        attach(screen, id, {{1, 2, 0, 0, 5}, {2, 2, 100, 0, 5}, {3, 2, 0, 0, 5}});
}

std::vector<StnzT**> optionsOf(ListO* list, ScopedObject<ListO>& holder) {
    std::vector<StnzT**> out;
    if (!ListCreateFromPool(holder.out(), 0, MemGetDefaultPoolId()) || !StnzOptionGetAll(holder.p, list))
        return out;
    for (ListNodeO* node = holder.p->first; node != nullptr; node = node->next)
        if (ObjCheckType(node->item, OBJ_STANZA_MAGIC) &&
            static_cast<ObjStanzaO*>(node->item)->stanza != nullptr)
            out.push_back(&static_cast<ObjStanzaO*>(node->item)->stanza);
    return out;
}

/* addEntry - the option's entry in the container; its id, or 0 when none was made */
int32_t addEntry(PlgScreenO* screen, int32_t container, const StnzT* option, const std::string& type,
                 const std::string& label, const Variant& variant) {
    int32_t id = -1;
    if (typeIs(type, "String")) {
        std::string value = text(option, "Value").value_or(text(option, "Default").value_or(""));
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Create edit box with text %s", value.c_str());
        return PlgCreateEditBox(screen, &id, container, 1000, integer(option, "Width", 40),
                                integer(option, "Height", 1), value.c_str())
                   ? id
                   : 0;
    }
    if (typeIs(type, "Combo")) {
        std::optional<std::string> value = text(option, "Value");
        if (!value)
            value = text(option, "Default");
        std::vector<std::string> range = values(option, "Range");
        if (!value || range.empty()) {
            ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Create empty Combo box");
            PlgCreateComboBox(screen, &id, container, 1, 0, integer(option, "Width", 40));
            return 0; /* untagged */
        }
        int32_t selected = 1;
        while (size_t(selected - 1) < range.size() && range[size_t(selected - 1)] != *value)
            selected++;
        ModuleTrace(3, 0, TRACE_LIBVERBOSE, "Create combo box with %ld item selected", long(selected));
        if (!PlgCreateComboBox(screen, &id, container, selected, 0, integer(option, "Width", 40)))
            return 0;
        for (const std::string& entry : range)
            PlgCreateComboItem(screen, nullptr, id, entry.c_str());
        return id;
    }
    if (typeIs(type, "Range")) {
        int32_t value = integer(option, "Value", -1);
        if (value == -1)
            value = integer(option, "Default", -1);
        int32_t multiplier = integer(option, "Multiplier", 1);
        if (multiplier > 1)
            value /= multiplier;
        else
            multiplier = 1;
        std::vector<std::string> range = values(option, "Range");
        int32_t minimum = 0;
        int32_t maximum = variant.scaleMaximum ? variant.rangeMaximum / multiplier : variant.rangeMaximum;
        if (range.size() == 2) {
            minimum = int32_t(strtol(range[0].c_str(), nullptr, 10) / multiplier);
            maximum = int32_t(strtol(range[1].c_str(), nullptr, 10) / multiplier);
        }
        ModuleTrace(4, 0, TRACE_LIBVERBOSE, "Create Num Input with value %ld, min %ld, max %ld", long(value),
                    long(minimum), long(maximum));
        return PlgCreateNumInputWithRange(screen, &id, container, value, maximum, minimum,
                                          integer(option, "Width", 4))
                   ? id
                   : 0;
    }
    if (typeIs(type, "CheckBox")) {
        int32_t checked = 0;
        StnzGetBoolean(option, "Value", 0, &checked);
        if (!PlgCreateSelectionItem(screen, &id, container, label.c_str(), checked))
            return 0;
        PlgCreateLabel(screen, nullptr, container, " ");
        return id;
    }
    if (typeIs(type, "NewPassword"))
        return PlgCreateChangePwd(screen, &id, container) ? id : 0;
    if (typeIs(type, "GetPassword"))
        return PlgCreateGetPasswordBox(screen, &id, container, 32, nullptr) ? id : 0;
    if (typeIs(type, "EncString")) {
        char* plain = nullptr;
        std::optional<std::string> stored = text(option, "Value");
        if (stored && !stored->empty())
            PlgDecryptEncString(&plain, stored->c_str());
        int32_t made = PlgCreateEncStringBox(screen, &id, container, plain != nullptr ? plain : "");
        if (plain != nullptr) {
            explicit_bzero(plain, strlen(plain));
            MemFree(&plain);
        }
        return made ? id : 0;
    }
    return 0;
}

/* tagEntry - the new entry is among the last rows of its container: tag it there rather
 * than searching the whole screen for its id, which would make a long list quadratic */
void tagEntry(PlgScreenO* screen, std::map<int32_t, TreeNodeO*>& holders, int32_t container, int32_t entry,
              int32_t tag) {
    auto known = holders.find(container);
    TreeNodeO* holder = known != holders.end()
                            ? known->second
                            : (holders[container] = PlgGetScreenTreeNodeFromId(screen->tree, container));
    int32_t looked = 0;
    for (TreeNodeO* row = holder != nullptr ? holder->lastChild : nullptr; row != nullptr && looked < 3;
         row = row->previous, looked++) {
        auto* item = static_cast<ScreenItemO*>(row->object);
        if (item->id == entry) {
            item->userTag = tag;
            return;
        }
    }
    PlgAddUserTag(screen, entry, tag);
}

int32_t build(int32_t* containerId, int32_t* tags, PlgScreenO* screen, ListO* list, int32_t viewLevel,
              int32_t parent, bool useTabMgr, const Variant& variant) {
    if (!ObjCheckType(screen, PLG_SCREEN_MAGIC) || !ObjCheckType(list, LIST_MAGIC))
        return 0;
    ScopedObject<ListO> holder;
    std::vector<StnzT**> options = optionsOf(list, holder);

    std::vector<Tab> tabs;
    for (StnzT** option : options) {
        std::optional<std::string> name = tabName(*option);
        if (!name || integer(*option, "View Level", 0) > viewLevel)
            continue;
        bool known = false;
        for (const Tab& tab : tabs)
            known = known || tab.name == *name;
        if (!known)
            tabs.push_back(Tab{*name, 0, 0});
    }

    int32_t first = 0;
    if (!tabs.empty()) {
        int32_t manager = -1;
        ScreenItemO* given = variant.existingTabMgr && useTabMgr ? PlgGetScreenItem(screen, parent) : nullptr;
        if (given != nullptr && (given->type == PLG_ITEM_TAB_MGR || given->type == PLG_ITEM_STACKED_TAB_MGR))
            manager = given->id;
        else if (PlgCreateTabMgr(screen, &manager, parent))
            attachFill(screen, manager, containerId == nullptr);
        if (containerId != nullptr)
            *containerId = manager;
        for (Tab& tab : tabs) {
            tab.page = -1;
            tab.layout = -1;
            if (!PlgCreateTabPage(screen, &tab.page, manager, tab.name.c_str()) ||
                !PlgCreateRowColMgr(screen, &tab.layout, tab.page, 2, 1)) {
                tab.layout = 0;
                continue;
            }
            attachFill(screen, tab.layout, true);
        }
        first = tabs.front().layout;
    } else {
        int32_t layout = -1;
        if (PlgCreateRowColMgr(screen, &layout, parent, 2, 1)) {
            attachFill(screen, layout, containerId == nullptr);
            first = layout;
        }
        if (containerId != nullptr)
            *containerId = first;
    }

    int32_t counter = tags != nullptr ? *tags : 0;
    bool shown = false;
    std::map<int32_t, TreeNodeO*> holders; /* container id -> its node, for this build only */
    for (StnzT** slot : options) {
        const StnzT* option = *slot;
        int32_t tag = ++counter;
        ModuleTrace(5, 0, TRACE_LIBVERBOSE, "User tag Id allocated  '%ld'", long(tag));
        std::string type = text(option, "Type").value_or("");
        if (integer(option, "View Level", 0) > viewLevel || !knownType(type, variant))
            continue;
        shown = true;
        int32_t container = first;
        if (std::optional<std::string> name = tabName(option))
            for (const Tab& tab : tabs)
                if (tab.name == *name && tab.layout != 0) {
                    container = tab.layout;
                    break;
                }
        std::string label = localised(option, "Label", "Label Id", " ");
        if (!typeIs(type, "CheckBox"))
            PlgCreateLabel(screen, nullptr, container, label.c_str());
        if (viewLevel < integer(option, "Edit Level", 0)) {
            std::string value = text(option, "Value").value_or(text(option, "Default").value_or(" "));
            PlgCreateLabel(screen, nullptr, container,
                           secretType(type) ? PLG_STNZ_SECRET_MASK : value.c_str());
            continue;
        }
        int32_t entry = addEntry(screen, container, option, type, label, variant);
        if (entry != 0)
            tagEntry(screen, holders, container, entry, tag);
    }
    if (!shown)
        PlgCreateLabel(screen, nullptr, first, LocaleGetStaticString(variant.nothing, variant.nothingId));
    if (tags != nullptr)
        *tags = counter;
    return 1;
}

/* writeBack - one option's value from its entry in the returned tree */
void writeBack(StnzT** option, TreeNodeO* node, int32_t returned) {
    std::string type = text(*option, "Type").value_or("");
    ModuleTrace(6, 0, TRACE_LIBVERBOSE, "Update type %s", type.c_str());
    ScopedObject<void> value;
    if (!PlgGetScreenItemValueFromNode(value.out(), node, returned))
        return;
    if ((typeIs(type, "Combo") || typeIs(type, "String")) && ObjCheckType(value.p, OBJ_STRING_MAGIC)) {
        StnzSetKeywordFromString(option, "Value", ObjGetString(value.p), 1);
    } else if (typeIs(type, "Range") && ObjCheckType(value.p, OBJ_INTEGER_MAGIC)) {
        int32_t multiplier = integer(*option, "Multiplier", 1);
        int64_t stored = int64_t(ObjGetInteger(value.p)) * (multiplier > 1 ? multiplier : 1);
        if (stored >= INT32_MIN && stored <= INT32_MAX)
            StnzSetKeywordFromInteger(option, "Value", int32_t(stored), 1);
    } else if (typeIs(type, "CheckBox") && ObjCheckType(value.p, OBJ_BOOLEAN_MAGIC)) {
        StnzSetKeywordFromBoolean(option, "Value", ObjGetBoolean(value.p), 1);
    } else if (typeIs(type, "NewPassword") && ObjCheckType(value.p, OBJ_STRING_MAGIC)) {
        const char* password = ObjGetString(value.p);
        if (password == nullptr || password[0] == '\0')
            return;
        ModuleTrace(7, 0, TRACE_LIBVERBOSE, "Set the new password");
        char* stored = nullptr;
        if (SecurityEncryptPassword(&stored, password, password))
            StnzSetKeywordFromString(option, "Value", stored, 1);
        MemFree(&stored);
    } else if (typeIs(type, "GetPassword") && ObjCheckType(value.p, OBJ_STRING_MAGIC)) {
        const char* stored = ObjGetString(value.p);
        if (stored != nullptr && stored[0] != '\0')
            StnzSetKeywordFromString(option, "Value", stored, 1);
    }
}

} // namespace

extern "C" {

int32_t PlgAddStnzListToContainer(int32_t* containerId, int32_t* tags, PlgScreenO* screen, ListO* options,
                                  int32_t viewLevel, int32_t parent, int32_t useTabMgr) {
    return build(containerId, tags, screen, options, viewLevel, parent, useTabMgr == 1, kFirst);
}

int32_t PlgScreenAddStanzaListToContainer(int32_t* containerId, int32_t* tags, PlgScreenO* screen,
                                          ListO* options, int32_t viewLevel, int32_t parent) {
    return build(containerId, tags, screen, options, viewLevel, parent, false, kSecond);
}

int32_t PlgScreenUpdateStanzaListFromDisplayTree(int32_t* tags, TreeO* tree, ListO* options,
                                                 int32_t returned) {
    if (!ObjCheckType(tree, TREE_MAGIC) || !ObjCheckType(options, LIST_MAGIC))
        return 0;
    ScopedObject<ListO> holder;
    int32_t counter = tags != nullptr ? *tags : 0;
    for (StnzT** option : optionsOf(options, holder)) {
        TreeNodeO* node = PlgGetScreenTreeNodeFromUserTag(tree, ++counter);
        if (node != nullptr)
            writeBack(option, node, returned);
    }
    if (tags != nullptr)
        *tags = counter;
    return 1;
}

} // extern "C"
